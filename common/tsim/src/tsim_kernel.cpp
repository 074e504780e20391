// The kernel instance, its time buckets and queues, the dispatcher and its
// run loop, context switching and the time operations of the current job.
#include <cstring>

#include "common/tsim/src/tsim.h"
#include "common/tsim/src/tsim_internal.h"
#include "common/utils/utils_hooks.h"

tsim_globals_t tsim_globals;

namespace {

// The stop word of a run started without one: it stays 0.
const volatile uint32_t kNoStop = 0;

// A bucket from the heap, when no retired one is left to reuse.
__attribute__((noinline)) tsim_bucket* bucket_new(tsim* sim) {
  auto* b = static_cast<tsim_bucket*>(tsim_alloc(sim, sizeof(tsim_bucket), __FILE__, __LINE__));
  if (!b) {
    tsim_error("can't allocate jobq");
    return nullptr;
  }
  jobq_init(&b->q, "readyq", 0);
  return b;
}

inline tsim_bucket* bucket_take(tsim* sim, uint64_t t) {
  tsim_bucket* b = sim->free_buckets;
  if (b) {
    sim->free_buckets = b->next;
  } else {
    b = bucket_new(sim);
    if (!b) return nullptr;
  }
  // A bucket is retired only once empty, so its queue is empty already;
  // the caller links it.
  b->q.time = t;
  return b;
}

// Runs a JobProxy callback with the proxy as the active entry and no current
// job; the job that was current is kept in the proxy.
jobq_entry* proxy_call(jobq_entry* proxy) {
  tsim_job* saved_job = tsim_globals.current_job;
  jobq_entry* saved_active = tsim_globals.active;
  tsim_globals.active = proxy;
  tsim_globals.current_job = nullptr;
  proxy->saved_job = saved_job;
  jobq_entry* r = proxy->function(proxy, proxy->argument);
  tsim_globals.current_job = saved_job;
  tsim_globals.active = saved_active;
  return r;
}

bool nothing_before(tsim* sim, uint64_t t) {
  // Asynchronous wake-ups count as due now: a job that never switches must
  // not keep them (the display refresh, alarms) waiting for ever.
  if (sim->async_pending) return false;
  tsim_bucket* b = tsim_ready_bucket(sim);
  return !b || b->q.time > t;
}

}  // namespace

// ---------------------------------------------------------------------------
// Queues and buckets

void jobq_init(jobq* queue, const char* name, int keyed) {
  queue->time = 0;
  queue->keyed = keyed;
  queue->name = name;
  queue->head = nullptr;
  queue->tail = nullptr;
}

void jobq_proxy_init(jobq_entry* proxy, tsim* sim, void* owner, int32_t priority) {
  std::memset(proxy, 0, sizeof *proxy);
  proxy->callback = 1;
  proxy->priority = priority;
  proxy->owner = owner;
  proxy->sim = sim;
}

void jobq_forget_all(jobq* q) {
  while (jobq_entry* e = q->head) {
    if (e->job) job_remove_from_queue(e->job, q);
    else jobq_unlink(e);
  }
}

int jobq_length(const jobq* queue) {
  int n = 0;
  for (const jobq_entry* e = queue->head; e; e = e->next) ++n;
  return n;
}

tsim_job* jobq_next_job(const jobq* queue, jobq_entry** cursor) {
  jobq_entry* e = *cursor ? (*cursor)->next : queue->head;
  *cursor = e;
  return e ? e->job : nullptr;
}

namespace {

// The bucket of time t from the ordered list: the one of that time, else an
// emptied neighbour relabelled, else a new one between them.
tsim_bucket* bucket_walk(tsim* sim, uint64_t t) {
  tsim_bucket* first = sim->buckets;
  if (!first || t < first->q.time) {
    tsim_bucket* b = bucket_take(sim, t);
    if (!b) return nullptr;
    b->next = first;
    sim->buckets = b;
    return b;
  }
  if (first->q.time == t) return first;
  // a: the last bucket earlier than t; b: the one after it.
  tsim_bucket* a = first;
  tsim_bucket* b = first->next;
  while (b && b->q.time < t) {
    a = b;
    b = b->next;
  }
  if (b && b->q.time == t) return b;
  if (!a->q.head) {
    a->q.time = t;
    return a;
  }
  if (b && !b->q.head) {
    b->q.time = t;
    return b;
  }
  tsim_bucket* nb = bucket_take(sim, t);
  if (!nb) return nullptr;
  nb->next = b;
  a->next = nb;
  return nb;
}

}  // namespace

// A time already pending is found in the direct look-up; the walk of the
// list finds (or makes) any other, and its bucket takes the time's slot.
tsim_bucket* tsim_bucket_for(tsim* sim, uint64_t t) {
  if (tsim_bucket* b = tsim_bucket_known(sim, t)) return b;
  tsim_bucket* b = bucket_walk(sim, t);
  if (b) sim->bucket_slots[tsim_bucket_slot(t)] = b;
  return b;
}

namespace {

[[noreturn]] __attribute__((noinline, cold)) void no_bucket(const tsim* sim) {
  // Without a bucket the entry would be lost; the scheduler cannot go on.
  INTERNAL_ERROR(__FILE__, __LINE__, "tsim %s: no memory for a time bucket", sim->name ? sim->name : "");
}

// The entry's time is not in the direct look-up: the walk finds or makes its
// bucket, which takes the time's slot.
inline void ready_insert_walked(tsim* sim, jobq_entry* e) {
  tsim_bucket* b = bucket_walk(sim, e->time);
  if (!b) no_bucket(sim);
  sim->bucket_slots[tsim_bucket_slot(e->time)] = b;
  jobq_insert_prio(&b->q, e);
}

// ready_insert_walked for an entry due after `a`, a pending bucket: the same
// walk from there on. A bucket it finds for the time may hold entries; one
// it relabels or takes from the retired ones is empty, and the entry becomes
// its only one. False, with nothing changed, when a bucket is to be made and
// none is retired: the caller takes the general walk instead. Walking from
// a pending bucket rather than from the list's start keeps a delay among
// many jobs a fifth cheaper (bench/tsim_switch).
inline bool ready_insert_after(tsim* sim, tsim_bucket* a, jobq_entry* e) {
  const uint64_t t = e->time;
  tsim_bucket* b = a->next;
  while (b && b->q.time < t) {
    a = b;
    b = b->next;
  }
  tsim_bucket** slot = &sim->bucket_slots[tsim_bucket_slot(t)];
  if (b && b->q.time == t) {
    *slot = b;
    jobq_insert_prio(&b->q, e);
    return true;
  }
  tsim_bucket* nb;
  if (!a->q.head) {
    nb = a;
  } else if (b && !b->q.head) {
    nb = b;
  } else {
    nb = sim->free_buckets;
    if (!nb) [[unlikely]]
      return false;
    sim->free_buckets = nb->next;
    nb->next = b;
    a->next = nb;
  }
  nb->q.time = t;
  *slot = nb;
  e->prev = e->next = nullptr;
  nb->q.head = nb->q.tail = e;
  e->queue = &nb->q;
  e->queued = 1;
  return true;
}

__attribute__((noinline)) void ready_insert_walked_call(tsim* sim, jobq_entry* e) { ready_insert_walked(sim, e); }

}  // namespace

// A call wherever it is reached: the inline insertion (tsim_ready_insert)
// takes it only for a time outside the direct look-up.
__attribute__((noinline)) void tsim_ready_insert_slow(tsim* sim, jobq_entry* e) {
  tsim_bucket* first = sim->buckets;
  if (first && first->q.time < e->time && ready_insert_after(sim, first, e)) return;
  ready_insert_walked_call(sim, e);
}

tsim_bucket* tsim_first_bucket(tsim* sim) { return sim ? tsim_ready_bucket(sim) : nullptr; }

uint64_t tsim_ticks_to_next_event() {
  tsim* sim = tsim_active();
  if (!sim) return TSIM_NEVER;
  tsim_bucket* b = tsim_ready_bucket(sim);
  if (!b) return TSIM_NEVER;
  return b->q.time - sim->now;
}

// ---------------------------------------------------------------------------
// Entries of waiting jobs

jobq_entry* job_wait_entry(tsim_job* job, int32_t state, uint64_t wake) {
  jobq_entry* primary = &job->entry;
  if (!primary->queue) {
    primary->state = state;
    primary->wake = wake;
    return primary;
  }
  tsim* sim = job->sim;
  auto* e = static_cast<jobq_entry*>(pool_get(&sim->entry_pool));
  if (!e) INTERNAL_ERROR(__FILE__, __LINE__, "tsim %s: no memory for a queue entry", sim->name ? sim->name : "");
  std::memset(e, 0, sizeof *e);
  e->priority = job->base_priority;
  e->state = state;
  e->wake = wake;
  e->job = job;
  e->sim = sim;
  e->next_entry = job->entries;
  job->entries = e;
  primary->sole = 0;
  return e;
}

void job_enqueue(tsim_job* job, jobq* queue, int32_t state, uint64_t wake) {
  jobq_entry* e = job_wait_entry(job, state, wake);
  jobq_insert_prio(queue, e);
}

__attribute__((noinline)) uint64_t tsim_wait_in_further(tsim_job* job, jobq* queue, uint64_t wake) {
  job_enqueue(job, queue, TSIM_JOB_BLOCKED, wake);
  dispatch(job->sim);
  return job->entry.wake;
}

void job_enqueue_keyed(tsim_job* job, jobq* queue, int32_t state, uint64_t wake, uint32_t key) {
  jobq_entry* e = job_wait_entry(job, state, wake);
  e->key = key;
  jobq_insert_keyed(queue, e);
}

void job_add_timeout(tsim_job* job, uint64_t time, int32_t priority, uint64_t wake) {
  jobq_entry* e = job_wait_entry(job, TSIM_JOB_READY, wake);
  e->priority = priority;
  e->time = time;
  tsim_ready_insert(job->sim, e);
}

tsim_job* job_release_entries(jobq_entry* entry) {
  tsim_job* job = entry->job;
  if (!job) return nullptr;
  const uint64_t time = entry->time;
  const uint64_t wake = entry->wake;
  tsim* sim = job->sim;
  jobq_entry* e = job->entries;
  while (e) {
    jobq_entry* next = e->next_entry;
    if (e->queue) jobq_unlink(e);
    if (e != &job->entry) pool_put(&sim->entry_pool, e);
    e = next;
  }
  jobq_entry* p = &job->entry;
  p->sole = 1;
  p->priority = job->base_priority;
  p->queue = nullptr;
  p->next = p->prev = nullptr;
  p->queued = 0;
  p->callback = 0;
  p->state = TSIM_JOB_CREATING;
  p->key = 0;
  p->next_entry = nullptr;
  p->time = time;
  p->wake = wake;
  job->entries = p;
  return job;
}

void job_remove_from_queue(tsim_job* job, jobq* queue) {
  jobq_entry* prev = nullptr;
  for (jobq_entry* e = job->entries; e; prev = e, e = e->next_entry) {
    if (e->queue != queue) continue;
    jobq_unlink(e);
    if (e != &job->entry) {
      if (prev) prev->next_entry = e->next_entry;
      else job->entries = e->next_entry;
      pool_put(&job->sim->entry_pool, e);
      if (job->entries == &job->entry) job->entry.sole = 1;
    }
    return;
  }
}

void job_make_ready(jobq_entry* entry) {
  if (entry->queue) jobq_unlink(entry);
  tsim_ready_unlinked(entry);
}

void job_proxy_schedule(jobq_entry* proxy, tsim_proxy_fn function, void* argument, uint64_t time) {
  if (proxy->queue) jobq_unlink(proxy);
  proxy->callback = 1;
  proxy->function = function;
  proxy->argument = argument;
  proxy->time = time;
  tsim_ready_insert(proxy->sim, proxy);
}

void tsim_on_empty(tsim* sim, jobq_entry* entry, tsim_proxy_fn function, void* argument) {
  if (entry->queue) jobq_unlink(entry);
  jobq_proxy_init(entry, sim, entry->owner, TSIM_PRIORITY_DEFAULT);
  entry->function = function;
  entry->argument = argument;
  jobq_insert_prio(&sim->readyq_empty, entry);
}

tsim_job* tsim_need_current(const char* operation) {
  tsim_job* job = tsim_globals.current_job;
  if (!job) tsim_error("%s called outside a job", operation);
  return job;
}

// ---------------------------------------------------------------------------
// Context switching and the dispatcher

namespace {

// Resumes the target job; the current one, if any, is saved and goes on
// from here when it is resumed in turn.
inline void resume_job(tsim* sim, tsim_job* target) {
  tsim_job* cur = tsim_globals.current_job;
  if (target == cur) {
    tsim_globals.active = &cur->entry;
    return;
  }
  tsim_globals.current_job = target;
  tsim_globals.active = &target->entry;
  ++sim->job_switches;
  stack_switch_leave(&target->stack_note);
  if (cur) {
    tsim_context_swap(&cur->context, &target->context, 1);
    stack_switch_arrive(&cur->stack_note);
    return;
  }
  tsim_longjmp(&target->context, 1);
}

}  // namespace

void context_start(tsim* sim, tsim_job* target) {
  if (target) {
    resume_job(sim, target);
    return;
  }
  tsim_job* cur = tsim_globals.current_job;
  // Back to the run loop; the job that was current stays recorded there.
  stack_switch_leave(&sim->dispatcher_stack);
  if (cur) {
    tsim_context_swap(&cur->context, &sim->dispatcher_context, 1);
    stack_switch_arrive(&cur->stack_note);
    return;
  }
  tsim_longjmp(&sim->dispatcher_context, 1);
}

namespace {

// The dispatcher's loop: everything that is not the common pick below (a
// stop, asynchronous wake-ups, callbacks, further entries, waits that begin
// at arrival, nothing ready).
__attribute__((noinline)) void dispatch_loop(tsim* sim) {
  for (;;) {
    if (*sim->stop) {
      sim->running = 0;
      context_start(sim, nullptr);
      return;
    }
    if (sim->async_pending) {
      // Cleared first: a signal arriving meanwhile is kept for the next pick.
      sim->async_pending = 0;
      while (jobq_entry* e = sim->async_pool.head) {
        jobq_unlink(e);
        job_make_ready(e);
      }
      tsim_alarms_deliver(sim);
      continue;
    }
    tsim_bucket* b = tsim_ready_bucket(sim);
    if (b) {
      jobq_entry* e = b->q.head;
      jobq_unlink_head(&b->q, e);
      if (e->callback) {
        sim->now = e->time;
        jobq_entry* r = proxy_call(e);
        if (!r) continue;
        r->time = sim->now;
        tsim_job* job = job_release_entries(r);
        job->entry.state = TSIM_JOB_READY;
        sim->now = job->entry.time;
        resume_job(sim, job);
        return;
      }
      tsim_job* job = e->job;
      if (e->sole) {
        e->priority = job->base_priority;
        sim->now = e->time;
      } else {
        job_release_entries(e);
        job->entry.state = TSIM_JOB_READY;
        sim->now = job->entry.time;
      }
      if (tsim_counter* c = job->arrival_wait) {
        // Its delay ends in a counter wait: when that would wait, the job
        // waits now, as if it had been resumed and called counter_wait.
        job->arrival_wait = nullptr;
        if (c->value > 0 && (!job->arrival_check || job->arrival_check(job->arrival_argument))) {
          job->arrival_waited = sim->now;
          job_enqueue(job, &c->queue, TSIM_JOB_BLOCKED, 0);
          continue;
        }
      }
      resume_job(sim, job);
      return;
    }
    // Nothing is ready: the "readyq_empty" callbacks may make something so.
    jobq_entry* list = sim->readyq_empty.head;
    sim->readyq_empty.head = sim->readyq_empty.tail = nullptr;
    while (list) {
      jobq_entry* next = list->next;
      list->next = list->prev = nullptr;
      list->queue = nullptr;
      list->queued = 0;
      proxy_call(list);
      list = next;
    }
    if (sim->async_pending || tsim_ready_bucket(sim)) continue;
    context_start(sim, nullptr);
    return;
  }
}

// A job taken from the head whose delay ends in a counter wait (see the
// loop): it waits now when the wait would, and the dispatcher picks again;
// else it is resumed. Out of line: few delays end in a wait.
__attribute__((noinline)) void resume_or_wait_at_arrival(tsim* sim, tsim_job* job) {
  tsim_counter* c = job->arrival_wait;
  job->arrival_wait = nullptr;
  if (c->value > 0 && (!job->arrival_check || job->arrival_check(job->arrival_argument))) {
    job->arrival_waited = sim->now;
    // The primary entry has just left its bucket: the job waits with it.
    jobq_entry* e = &job->entry;
    e->state = TSIM_JOB_BLOCKED;
    e->wake = 0;
    jobq_insert_prio(&c->queue, e);
    dispatch(sim);
    return;
  }
  resume_job(sim, job);
}

// What the loop does with the head of the first pending bucket when it is a
// job's only entry: the job is resumed, or waits at its arrival. Anything
// else goes to the loop, which finds the same head. The stop word is read
// here unless the caller has just read it.
template <bool kReadStop>
inline void resume_head_or_loop(tsim* sim, tsim_bucket* first) {
  jobq_entry* e = first->q.head;
  if ((kReadStop && *sim->stop) || e->callback || !e->sole) {
    dispatch_loop(sim);
    return;
  }
  jobq_unlink_head(&first->q, e);
  tsim_job* next = e->job;
  e->priority = next->base_priority;
  sim->now = e->time;
  if (next->arrival_wait) {
    resume_or_wait_at_arrival(sim, next);
    return;
  }
  resume_job(sim, next);
}

}  // namespace

// The common pick: the head of the first pending bucket, a job's only
// entry, is resumed. The switch is the last call, so the resumed job
// returns straight to its caller.
void dispatch(tsim* sim) {
  if (!*sim->stop && !sim->async_pending) {
    if (tsim_bucket* b = tsim_ready_bucket(sim)) {
      resume_head_or_loop<false>(sim, b);
      return;
    }
  }
  dispatch_loop(sim);
}

// ---------------------------------------------------------------------------
// The instance

int tsim_init(tsim* sim, const char* name, tsim_heap_s* heap) {
  std::memset(sim, 0, sizeof *sim);
  sim->heap = heap ? heap : tsim_default_heap();
  sim->stop = &kNoStop;
  sim->page_size = tsim_page_size();
  sim->page_mask = sim->page_size - 1;
  while ((1u << sim->page_shift) < sim->page_size) ++sim->page_shift;
  jobq_init(&sim->readyq_empty, "readyq_empty", 0);
  jobq_init(&sim->async_pool, "async jobq pool", 0);
  jobq_init(&sim->port_pool, "port jobq pool", 0);
  pool_init(&sim->entry_pool, sim->heap, sizeof(jobq_entry));
  pool_init(&sim->bucket_pool, sim->heap, sizeof(tsim_bucket));
  buffer_init(&sim->modules, sim->heap, 0);
  const char* text = name ? name : "";
  sim->name = tsim_strdup(sim, text);
  if (!sim->name) {
    tsim_error("can't allocate space for name (%d)", static_cast<int>(std::strlen(text) + 1));
    tsim_cleanup(sim);
    return 0;
  }
  tsim_fault_handler_install();
  return 1;
}

tsim* tsim_new(const char* name, tsim_heap_s* heap) {
  if (!heap) heap = tsim_default_heap();
  auto* sim = static_cast<tsim*>(tsim_heap_alloc(heap, sizeof(tsim), __FILE__, __LINE__));
  if (!sim) {
    tsim_error("can't allocate space for tsim");
    return nullptr;
  }
  if (!tsim_init(sim, name, heap)) {
    tsim_heap_free(sim);
    return nullptr;
  }
  return sim;
}

tsim* tsim_new_default(const char* name) { return tsim_new(name, tsim_default_heap()); }

void tsim_cleanup(tsim* sim) {
  sim->tearing_down = 1;
  alarms_cancel_for(sim);
  module_tsim_teardown(sim);
  tsim_ready_bucket(sim);
  while (tsim_job* job = sim->dynamic_jobs) job_delete(job);
  while (tsim_job* job = sim->static_jobs) job_destroy(job);
  if (sim->name) tsim_free(sim, sim->name);
  sim->name = nullptr;
  tsim_stack_cache_unmap_all(sim);
  while (tsim_job* job = sim->free_jobs) {
    sim->free_jobs = job->dyn_next;
    tsim_free(sim, job);
  }
  if (sim->stack_stats.gathered) {
    tsim_message(
        "STACK Utilization. Total Stack Pages Used: %u, Observed Job Count: %u, Biggest Stack Size: %u (by Job: "
        "'%s'), (Exec) Stack Pages: %d, Page Size: %d\n",
        sim->stack_stats.total_pages, sim->stack_stats.jobs, sim->stack_stats.biggest,
        sim->stack_stats.biggest_name, static_cast<int>(TSIM_DEFAULT_STACK / sim->page_size),
        static_cast<int>(sim->page_size));
  }
  // Every bucket, pending or retired, goes through the bucket pool back to
  // the heap.
  for (tsim_bucket* lists[2] = {sim->buckets, sim->free_buckets}; tsim_bucket* b : lists) {
    while (b) {
      tsim_bucket* next = b->next;
      pool_put(&sim->bucket_pool, b);
      b = next;
    }
  }
  sim->buckets = sim->free_buckets = nullptr;
  for (tsim_bucket*& slot : sim->bucket_slots) slot = nullptr;
  pool_destroy(&sim->bucket_pool);
  pool_destroy(&sim->entry_pool);
  buffer_free(&sim->modules);
}

void tsim_delete(tsim* sim) {
  if (!sim) return;
  tsim_heap_s* heap = sim->heap;
  tsim_cleanup(sim);
  if (heap) tsim_heap_free(sim);
}

int tsim_run(tsim* sim, const volatile uint32_t* stop) {
  if (sim->running) {
    tsim_error("%s is already running", sim->name ? sim->name : "");
    return 0;
  }
  sim->stop = stop ? stop : &kNoStop;
  sim->running = 1;
  tsim_globals.runs = tsim_globals.runs + 1;
  sim->call.function = nullptr;
  // A run may start from inside a job of another instance; its scheduling
  // state comes back when this run ends.
  tsim_job* const outer_job = tsim_globals.current_job;
  jobq_entry* const outer_active = tsim_globals.active;
  // The jobs switch back to the stack this call runs on.
  tsim_stack_note* const outer_stack = stack_switch_running();
  sim->dispatcher_stack = {outer_stack->bottom, outer_stack->size, nullptr};
  tsim_globals.stack_now = &sim->dispatcher_stack;
  if (tsim_setjmp(&sim->dispatcher_context) == 0) {
    tsim_globals.current_job = nullptr;
    tsim_globals.active = nullptr;
    dispatch(sim);
    tsim_error("dispatch should never return");
    tsim_globals.current_job = outer_job;
    tsim_globals.active = outer_active;
    tsim_globals.stack_now = outer_stack;
    sim->running = 0;
    tsim_globals.runs = tsim_globals.runs - 1;
    return 1;
  }
  stack_switch_arrive(&sim->dispatcher_stack);
  if (sim->call.function) {
    // A job left a call to run on this stack; it is resumed afterwards.
    tsim_dispatcher_call call = sim->call;
    sim->call.function = nullptr;
    tsim_job* job = tsim_globals.current_job;
    tsim_globals.current_job = nullptr;
    tsim_globals.active = nullptr;
    call.function(job, call.a1, call.a2, call.a3, call.a4);
    tsim_globals.current_job = job;
    tsim_globals.active = &job->entry;
    ++sim->job_switches;
    stack_switch_leave(&job->stack_note);
    tsim_longjmp(&job->context, 1);
  }
  tsim_job* was = tsim_globals.current_job;
  tsim_globals.current_job = nullptr;
  tsim_globals.active = nullptr;
  if (was && was->entry.state != TSIM_JOB_TERMINATED && !job_is_queued(was)) {
    // It was running when the stop came: it runs first in the next run.
    was->entry.time = sim->now;
    was->entry.state = TSIM_JOB_READY;
    tsim_bucket* b = tsim_bucket_for(sim, sim->now);
    if (b) jobq_insert_head(&b->q, &was->entry);
  }
  sim->running = 0;
  tsim_globals.runs = tsim_globals.runs - 1;
  tsim_globals.current_job = outer_job;
  tsim_globals.active = outer_active;
  if (!outer_stack->size) {  // learnt while the jobs ran
    outer_stack->bottom = sim->dispatcher_stack.bottom;
    outer_stack->size = sim->dispatcher_stack.size;
  }
  tsim_globals.stack_now = outer_stack;
  return 1;
}

tsim_word tsim_call_on_dispatcher(tsim_dispatcher_fn function, tsim_word a1, tsim_word a2, tsim_word a3,
                                  tsim_word a4) {
  tsim_job* job = tsim_globals.current_job;
  tsim* sim = job ? job->sim : nullptr;
  if (!job || !sim || !sim->running) return function(nullptr, a1, a2, a3, a4);
  sim->call = {function, a1, a2, a3, a4};
  context_start(sim, nullptr);
  return 1;
}

// ---------------------------------------------------------------------------
// Time operations of the current job

void current_yield() {
  tsim_job* job = tsim_globals.current_job;
  if (!job) return;
  tsim* sim = job->sim;
  job->entry.time = sim->now;
  if (nothing_before(sim, sim->now)) return;
  tsim_ready_insert(sim, &job->entry);
  dispatch(sim);
}

namespace {

// The delay's rare turns, out of line so that the common one stays short.
// Asynchronous wake-ups count as due now (see nothing_before).
__attribute__((noinline)) void delay_switch_async(tsim* sim, jobq_entry* self) {
  tsim_ready_insert(sim, self);
  dispatch(sim);
}

// delay_switch_new_bucket when a bucket is to be made and none is retired:
// the general walk, with its call.
__attribute__((noinline)) void delay_switch_walked(tsim* sim, jobq_entry* self, tsim_bucket* first) {
  ready_insert_walked(sim, self);
  resume_head_or_loop<true>(sim, first);
}

// The job's time is not in the direct look-up: the walk finds or makes its
// bucket behind the first pending bucket, which is due earlier and keeps its
// head.
__attribute__((noinline)) void delay_switch_new_bucket(tsim* sim, jobq_entry* self, tsim_bucket* first) {
  if (!ready_insert_after(sim, first, self)) [[unlikely]] {
    delay_switch_walked(sim, self, first);
    return;
  }
  resume_head_or_loop<true>(sim, first);
}

}  // namespace

void current_delay_switch(tsim_job* job, uint64_t wake) {
  tsim* sim = job->sim;
  jobq_entry* self = &job->entry;
  self->time = wake;
  if (sim->async_pending) {
    delay_switch_async(sim, self);
    return;
  }
  tsim_bucket* first = tsim_ready_bucket(sim);
  if (!first || first->q.time > wake) {
    sim->now = wake;
    return;
  }
  // The first pending bucket is due by the wake time: the job joins it when
  // it is the bucket of that time, else a later one, and the bucket's head
  // is the entry the dispatcher would take next. The wake time is later
  // than now, so the ready insertion's clamp to now has nothing to do: the
  // insertion is written out here, which keeps a delay among 100 to 10,000
  // jobs a sixth to a half cheaper than tsim_ready_insert, in the
  // profile-guided build as well (bench/tsim_switch).
  self->state = TSIM_JOB_READY;
  if (first->q.time == wake) {
    jobq_insert_prio(&first->q, self);
  } else if (tsim_bucket* b = tsim_bucket_known(sim, wake)) {
    jobq_insert_prio(&b->q, self);
  } else {
    delay_switch_new_bucket(sim, self, first);
    return;
  }
  resume_head_or_loop<true>(sim, first);
}

void current_delay_ticks_slow(uint64_t ticks) {
  jobq_entry* active = tsim_globals.active;
  tsim_job* job = tsim_globals.current_job;
  if (!active || !active->sim || !job) return;
  tsim* sim = job->sim;
  if (job->chunked) {
    tsim_error("current_delay_ticks. chunky job #%d[%s] called current_delay_ticks rather than Thread_delay_cycles.",
               job->id, job_name(job));
    current_job_trace();
    return;
  }
  // A stop ends the run here; the delay goes on when the next run resumes us.
  if (*sim->stop) dispatch(sim);
  if (ticks == 0) {
    current_yield();
    return;
  }
  uint64_t wake = sim->now + ticks;
  if (wake < sim->now) {
    tsim_error("time has overflowed: now=%lld, delay by %lld give %lld", static_cast<long long>(sim->now),
               static_cast<long long>(ticks), static_cast<long long>(wake));
  }
  current_delay_switch(job, wake);
}

bool current_delay_then_wait(uint64_t ticks, tsim_counter* counter, int (*check)(void* argument), void* argument,
                             uint64_t* due) {
  tsim_job* job = tsim_globals.current_job;
  if (!job || !counter || !ticks) {
    current_delay_ticks(ticks);
    return false;
  }
  job->arrival_wait = counter;
  job->arrival_check = check;
  job->arrival_argument = argument;
  job->arrival_waited = 0;
  current_delay_ticks(ticks);
  // Still set: the delay ended without the dispatcher, or another path
  // resumed the job; it takes its next step itself.
  job->arrival_wait = nullptr;
  const uint64_t waited = job->arrival_waited;
  job->arrival_waited = 0;
  if (!waited) return false;
  if (due) *due = waited;
  return true;
}

void current_wait_until_slow(uint64_t time) {
  jobq_entry* active = tsim_globals.active;
  tsim_job* job = tsim_globals.current_job;
  if (!active || !active->sim || !job) return;
  tsim* sim = job->sim;
  if (*sim->stop) dispatch(sim);
  if (time == sim->now) {
    current_yield();
    return;
  }
  if (time < sim->now) {
    current_job_trace();
    tsim_error("qTSIM going backward\n");
    time = sim->now;
  }
  current_delay_switch(job, time);
}

void current_delay_on_earliest(tsim_reservation* reservation, uint64_t ticks) {
  if (!reservation || reservation->count == 0 || !reservation->times) {
    current_delay_ticks(ticks);
    return;
  }
  tsim* sim = tsim_active();
  if (!sim) return;
  uint64_t* earliest = &reservation->times[0];
  for (uint32_t i = 1; i < reservation->count; ++i)
    if (reservation->times[i] < *earliest) earliest = &reservation->times[i];
  if (*earliest >= sim->now) {
    *earliest += ticks;
    current_wait_until(*earliest);
  } else {
    *earliest = sim->now + ticks;
    current_delay_ticks(ticks);
  }
}

uint64_t current_block_on(jobq* queue, uint64_t wake) {
  tsim_job* job = tsim_need_current("current_block_on");
  if (!job) return wake;
  return tsim_wait_in(job, queue, wake);
}

// ---------------------------------------------------------------------------
// Priorities

int32_t job_set_priority(tsim_job* job, int32_t priority) {
  const int32_t previous = job->base_priority;
  job->base_priority = priority;
  tsim* sim = job->sim;
  for (jobq_entry* e = job->entries; e; e = e->next_entry) {
    e->priority = priority;
    jobq* q = e->queue;
    if (!q || q->keyed) continue;
    jobq_unlink(e);
    if (e->state == TSIM_JOB_READY) tsim_ready_insert(sim, e);
    else jobq_insert_prio(q, e);
  }
  return previous;
}

namespace {

JobDebugStyle kernel_job_style() {
  const tsim_job* job = tsim_current_job();
  if (!job) return {false, nullptr, 'k'};
  return {(job->debug_flags & 1) != 0, job->debug_prefix, job->colour ? job->colour : 'k'};
}

uint64_t kernel_now() {
  const tsim* sim = tsim_active();
  return sim ? tsim_now(sim) : ~0ull;
}

}  // namespace

void tsim_fill_hooks() {
  Utils_Hooks.kernel.current_job_style = kernel_job_style;
  Utils_Hooks.kernel.now = kernel_now;
}
