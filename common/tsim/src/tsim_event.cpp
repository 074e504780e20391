// Events, wait sets, event sets and versioned values.
#include <cstdio>
#include <cstring>

#include "common/tsim/src/tsim.h"
#include "common/tsim/src/tsim_internal.h"

namespace {

// ---------------------------------------------------------------------------
// Events

int64_t event_take(tsim_event* event, jobq* queue, bool timed, uint64_t ticks, int32_t priority,
                   const char* operation) {
  // A kept signal is consumed here and reported as 0, before a current job is needed. A caller
  // that really blocked gets a wake value instead, so 0 means "did not wait".
  if (event->set) {
    event->set = 0;
    return 0;
  }
  tsim_job* job = tsim_need_current(operation);
  if (!job) return TSIM_WAKE_TIMEOUT;
  if (!timed) return static_cast<int64_t>(tsim_wait_in(job, queue, 0));
  // The queue entry carries the satisfied value and the timeout entry carries the timeout value.
  // Both must be in place before dispatch gives up control, and the wake value read afterwards
  // tells which one resumed the job.
  job_enqueue(job, queue, TSIM_JOB_BLOCKED, static_cast<uint64_t>(TSIM_WAKE_SATISFIED));
  // The ticks are relative to the current simulated time, and the priority goes to the timeout
  // entry, not to the wait in the queue.
  job_add_timeout(job, tsim_time_after(job->sim->now, ticks), priority, static_cast<uint64_t>(TSIM_WAKE_TIMEOUT));
  dispatch(job->sim);
  return static_cast<int64_t>(job->entry.wake);
}

// Follows the contract waitset_wait and waitset_add rely on: 0 means the signal was taken and the
// job is not queued, 1 means the job now sits in the queue with the argument as its wake value.
// Because a success clears the flag, one kept signal satisfies one test.
int event_test(tsim_event* event, jobq* queue, tsim_job* job, uint64_t argument) {
  if (event->set) {
    event->set = 0;
    return 0;
  }
  job_enqueue(job, queue, TSIM_JOB_BLOCKED, argument);
  return 1;
}

// An event shows two waitable faces over one flag. This one queues the job among the waiters,
// which a signal releases together; event_queuer_test queues it where a signal releases one job at
// a time.
int event_waiter_test(tsim_waitable* header, tsim_job* job, uint64_t argument) {
  auto* event = static_cast<tsim_event*>(header->object);
  return event_test(event, &event->waiters, job, argument);
}

int event_queuer_test(tsim_waitable* header, tsim_job* job, uint64_t argument) {
  auto* event = static_cast<tsim_event*>(header->object);
  return event_test(event, &event->queuers, job, argument);
}

// Undoes the queueing half of event_waiter_test; waitset_remove_all calls it through the header
// for each job waiting in the set.
void event_waiter_remove(tsim_waitable* header, tsim_job* job) {
  job_remove_from_queue(job, &static_cast<tsim_event*>(header->object)->waiters);
}

void event_queuer_remove(tsim_waitable* header, tsim_job* job) {
  job_remove_from_queue(job, &static_cast<tsim_event*>(header->object)->queuers);
}

// An empty queue is fine: the pop yields null and nothing is made ready.
void release_first(jobq* q) {
  if (jobq_entry* e = jobq_pop(q)) job_make_ready(e);
}

// Member records of every wait set come from one process-wide pool.
tsim_waitset_member* member_get() {
  // The pool is created by the first waitset_init, so before that there is nothing to take from
  // and the caller gets null.
  if (!tsim_globals.waitset_members) return nullptr;
  auto* m = static_cast<tsim_waitset_member*>(pool_get(tsim_globals.waitset_members));
  // Pool records can be used ones, so the old contents are cleared.
  if (m) std::memset(m, 0, sizeof *m);
  return m;
}

char* set_name(tsim* sim, const char* format, const char* name) {
  // Text beyond 511 characters is cut off by snprintf. The result is a copy on the simulation's
  // heap that the caller has to free.
  char text[512];
  std::snprintf(text, sizeof text, format, name ? name : "");
  return tsim_strdup(sim, text);
}

// ---------------------------------------------------------------------------
// Versioned values: the per-instance pools of the "aval" module.

struct AvalPools {
  tsim_pool values;
  tsim_pool readers;
};

// Both pools draw on the heap of the simulation that owns the module data, so records of one
// simulation never come from another's pools.
void* aval_module_init(tsim_module*, void* owner, void* data) {
  auto* sim = static_cast<tsim*>(owner);
  auto* pools = static_cast<AvalPools*>(data);
  pool_init(&pools->values, sim->heap, sizeof(tsim_aval));
  pool_init(&pools->readers, sim->heap, sizeof(tsim_aval_reader));
  return pools;
}

void aval_module_fini(tsim_module*, void*, void* data) {
  auto* pools = static_cast<AvalPools*>(data);
  pool_destroy(&pools->values);
  pool_destroy(&pools->readers);
}

tsim_module aval_module = {-1, sizeof(AvalPools), aval_module_init, aval_module_fini, 0, nullptr, nullptr};

AvalPools* aval_pools(tsim* sim) { return static_cast<AvalPools*>(module_tsim_data(&aval_module, sim)); }

}  // namespace

void event_init(tsim_event* event, tsim* sim, const char* name) {
  // Each header points back at the event itself, so an initialized event must stay at its address:
  // a byte copy would still lead the tests to the old one.
  event->waiter_header = {event_waiter_test, event_waiter_remove, event};
  event->queuer_header = {event_queuer_test, event_queuer_remove, event};
  event->sim = sim;
  event->set = 0;
  event->name = name ? tsim_strdup(sim, name) : nullptr;
  jobq_init(&event->waiters, "Event Waiters", 0);
  jobq_init(&event->queuers, "Event Queuers", 0);
}

tsim_event* event_new(tsim* sim, const char* name) {
  auto* event = static_cast<tsim_event*>(tsim_alloc(sim, sizeof(tsim_event), __FILE__, __LINE__));
  if (!event) {
    tsim_error("can't allocate event");
    return nullptr;
  }
  event_init(event, sim, name);
  return event;
}

void event_cleanup(tsim_event* event) {
  jobq_forget_all(&event->waiters);
  jobq_forget_all(&event->queuers);
  if (event->name) tsim_free(event->sim, event->name);
  // Cleared so that a repeated cleanup does not free the name twice.
  event->name = nullptr;
}

void event_delete(tsim_event* event) {
  if (!event) return;
  // Cleanup leaves the sim pointer intact, which the free below still needs.
  event_cleanup(event);
  tsim_free(event->sim, event);
}

void event_rename(tsim_event* event, const char* name) {
  if (event->name) tsim_free(event->sim, event->name);
  event->name = name ? tsim_strdup(event->sim, name) : nullptr;
}

// The flag is set only when both queues are empty, and it does not count. With three waiters and
// two queuers, the first signal releases all three waiters and one queuer, the second releases the
// other queuer, the third sets the flag, and a fourth changes nothing.
void event_signal(tsim_event* event) {
  if (event->set) return;
  if (event->waiters.head) {
    jobq_release_all(&event->waiters);
    release_first(&event->queuers);
    event->set = 0;
  } else if (event->queuers.head) {
    release_first(&event->queuers);
    event->set = 0;
  } else {
    event->set = 1;
  }
}

int64_t event_wait(tsim_event* event) { return event_take(event, &event->waiters, false, 0, 0, "event_wait"); }

int64_t event_timed_wait(tsim_event* event, uint64_t ticks, int32_t priority) {
  return event_take(event, &event->waiters, true, ticks, priority, "event_timed_wait");
}

int64_t event_queue(tsim_event* event) { return event_take(event, &event->queuers, false, 0, 0, "event_queue"); }

int64_t event_timed_queue(tsim_event* event, uint64_t ticks, int32_t priority) {
  return event_take(event, &event->queuers, true, ticks, priority, "event_timed_queue");
}

// Never blocks and needs no job. A successful try uses up the signal, so a second try fails until
// the next one is kept.
int event_try_wait(tsim_event* event) {
  if (!event->set) return 0;
  event->set = 0;
  return 1;
}

void event_reset(tsim_event* event) { event->set = 0; }
// Yields -3 rather than 1 for a set flag, so test the result against zero.
int event_is_set(const tsim_event* event) { return event->set ? -3 : 0; }
int event_waiting(const tsim_event* event) { return jobq_length(&event->waiters); }
int event_queued(const tsim_event* event) { return jobq_length(&event->queuers); }

// ---------------------------------------------------------------------------
// Wait sets

int waitset_init(tsim_waitset* set, tsim* sim, const char* name) {
  // The member pool is shared by wait sets of all simulations, hence the default heap instead of
  // the one of this simulation. On failure the set has not been touched.
  if (!tsim_globals.waitset_members) {
    tsim_globals.waitset_members = heap_new(tsim_default_heap(), sizeof(tsim_waitset_member));
    if (!tsim_globals.waitset_members) return 0;
  }
  set->sim = sim;
  set->name = name ? tsim_strdup(sim, name) : nullptr;
  set->head = set->tail = nullptr;
  jobq_init(&set->waiting, "Wait Set Waiters", 0);
  return 1;
}

tsim_waitset* waitset_new(tsim* sim, const char* name) {
  auto* set = static_cast<tsim_waitset*>(tsim_alloc(sim, sizeof(tsim_waitset), __FILE__, __LINE__));
  // waitset_init fails before it copies the name, so freeing the bare structure is enough here.
  if (!set || !waitset_init(set, sim, name)) {
    if (set) tsim_free(sim, set);
    tsim_error("can't allocate waitset");
    return nullptr;
  }
  return set;
}

void waitset_add(tsim_waitset* set, tsim_waitable* header, uint64_t argument) {
  // The record is taken first, so a failed allocation leaves the set and its waiting jobs as they
  // were.
  tsim_waitset_member* m = member_get();
  if (!m) {
    tsim_error("can't allocate waitset");
    return;
  }
  // Jobs already waiting in the set try the new member at once.
  jobq_entry* e = set->waiting.head;
  while (e) {
    // Read ahead, because a successful test unlinks this entry.
    jobq_entry* next = e->next;
    // A test that fails queues the job on the new member, just as if the member had been there
    // when the job began to wait. If an event with a kept signal is added while two jobs wait, the
    // first takes the signal and the second is queued on the event.
    if (header->test(header, e->job, argument) == 0) {
      // The entry was queued with wake value 0; the argument replaces it so that waitset_wait
      // returns the member that became ready.
      e->wake = argument;
      jobq_unlink(e);
      job_make_ready(e);
    }
    e = next;
  }
  m->header = header;
  m->argument = argument;
  m->next = nullptr;
  if (set->tail) set->tail->next = m;
  else set->head = m;
  set->tail = m;
}

// Returns the argument of the member that ended the wait, or the timeout value. With members of
// arguments 1 and 2, a signal on the second gives 2. Arguments should therefore differ from each
// other and from -1 if the caller has to tell the cases apart.
int64_t waitset_wait(tsim_waitset* set, int with_timeout, uint64_t ticks, int32_t priority) {
  tsim_job* job = tsim_need_current("waitset_wait");
  if (!job) return TSIM_WAKE_TIMEOUT;
  // Queued on the set before the members are tested, so that a later waitset_add or
  // waitset_remove_all finds the job there.
  job_enqueue(job, &set->waiting, TSIM_JOB_BLOCKED, 0);
  // Members are tried in the order they were added, so the earliest ready one wins. Each one that
  // is not ready leaves an entry for the job in its own queue.
  for (tsim_waitset_member* m = set->head; m; m = m->next) {
    if (m->header->test(m->header, job, m->argument) == 0) {
      // Ready now: the waits queued so far are withdrawn.
      job_release_entries(&job->entry);
      // The job never gave up control, so it is marked ready again by hand and returns without a
      // dispatch.
      job->entry.state = TSIM_JOB_READY;
      return static_cast<int64_t>(m->argument);
    }
  }
  if (with_timeout)
    job_add_timeout(job, tsim_time_after(job->sim->now, ticks), priority, static_cast<uint64_t>(TSIM_WAKE_TIMEOUT));
  dispatch(job->sim);
  return static_cast<int64_t>(job->entry.wake);
}

// Takes out the members but not the jobs: these lose their entries in the members' queues and stay
// in the set's waiting queue, where members added later can still wake them.
void waitset_remove_all(tsim_waitset* set) {
  tsim_waitset_member* m = set->head;
  while (m) {
    // The record goes back to the pool below, so its link is saved first.
    tsim_waitset_member* next = m->next;
    for (jobq_entry* e = set->waiting.head; e; e = e->next) m->header->remove(m->header, e->job);
    pool_put(tsim_globals.waitset_members, m);
    m = next;
  }
  set->head = set->tail = nullptr;
}

void waitset_cleanup(tsim_waitset* set) {
  // The waiters' other entries are withdrawn while they are still known.
  waitset_remove_all(set);
  jobq_forget_all(&set->waiting);
  if (set->name) tsim_free(set->sim, set->name);
  set->name = nullptr;
}

int waitset_count(const tsim_waitset* set) { return jobq_length(&set->waiting); }

void waitset_delete(tsim_waitset* set) {
  if (!set) return;
  waitset_cleanup(set);
  tsim_free(set->sim, set);
}

// ---------------------------------------------------------------------------
// Event sets

int eventset_init(tsim_eventset* set, tsim* sim, const char* name) {
  set->sim = sim;
  set->name = name ? tsim_strdup(sim, name) : nullptr;
  char* waiters = set_name(sim, "ws for waiters on es %s", name);
  char* queuers = set_name(sim, "ws for queuers on es %s", name);
  // waitset_init copies the names, which is why the temporary ones are freed below whether or not
  // it succeeded.
  const int ok = waitset_init(&set->waiters, sim, waiters) && waitset_init(&set->queuers, sim, queuers);
  if (waiters) tsim_free(sim, waiters);
  if (queuers) tsim_free(sim, queuers);
  return ok;
}

tsim_eventset* eventset_new(tsim* sim, const char* name) {
  auto* set = static_cast<tsim_eventset*>(tsim_alloc(sim, sizeof(tsim_eventset), __FILE__, __LINE__));
  if (!set || !eventset_init(set, sim, name)) {
    if (set) tsim_free(sim, set);
    tsim_error("can't allocate eventset");
    return nullptr;
  }
  return set;
}

void eventset_add(tsim_eventset* set, tsim_event* event, uint64_t argument) {
  // Both faces are registered under the same argument. The waiters' set comes first, so if the
  // event holds a signal, a job already in eventset_wait takes it ahead of one in eventset_queue.
  waitset_add(&set->waiters, &event->waiter_header, argument);
  waitset_add(&set->queuers, &event->queuer_header, argument);
}

int64_t eventset_wait(tsim_eventset* set, int with_timeout, uint64_t ticks, int32_t priority) {
  return waitset_wait(&set->waiters, with_timeout, ticks, priority);
}

int64_t eventset_queue(tsim_eventset* set, int with_timeout, uint64_t ticks, int32_t priority) {
  return waitset_wait(&set->queuers, with_timeout, ticks, priority);
}

void eventset_cleanup(tsim_eventset* set) {
  waitset_cleanup(&set->waiters);
  waitset_cleanup(&set->queuers);
  if (set->name) tsim_free(set->sim, set->name);
  set->name = nullptr;
}

void eventset_delete(tsim_eventset* set) {
  if (!set) return;
  eventset_cleanup(set);
  tsim_free(set->sim, set);
}

// ---------------------------------------------------------------------------
// Versioned values

tsim_aval* aval_new(tsim* sim, void* data, size_t size) {
  // A value without data is refused in the same way as missing pools.
  AvalPools* pools = data ? aval_pools(sim) : nullptr;
  if (!pools) {
    tsim_error("can't get per tsim data for aval");
    return nullptr;
  }
  auto* value = static_cast<tsim_aval*>(pool_get(&pools->values));
  if (!value) {
    tsim_error("can't allocate aval");
    return nullptr;
  }
  std::memset(value, 0, sizeof *value);
  value->sim = sim;
  // The buffer is borrowed, not copied. It must outlive the value's reads and publishes, since
  // both copy from it, and aval_delete does not free it.
  value->data = data;
  value->size = size;
  return value;
}

// The first call returns 1. From then on aval_read is not satisfied until that version, or a newer
// one, is published.
uint64_t aval_next_version(tsim_aval* value) { return ++value->asked; }

// Returns 1 if the data was current and copied at once, otherwise 0. With version 2 asked for and
// 1 published, the read is recorded for version 2. A null destination waits without copying, and a
// null counter makes this a plain poll that records nothing.
int aval_read(tsim_aval* value, tsim_counter* done, void* destination) {
  if (value->published >= value->asked) {
    if (destination) std::memcpy(destination, value->data, value->size);
    return 1;
  }
  if (!done) return 0;
  AvalPools* pools = aval_pools(value->sim);
  auto* reader = pools ? static_cast<tsim_aval_reader*>(pool_get(&pools->readers)) : nullptr;
  if (!reader) {
    tsim_error("can't allocate aval");
    return 0;
  }
  reader->done = done;
  reader->destination = destination;
  // Fixed at the time of the read: versions asked for later do not delay this reader.
  reader->version = value->asked;
  reader->next = nullptr;
  tsim_aval_reader** link = &value->readers;
  while (*link) link = &(*link)->next;
  *link = reader;
  // Paired with the decrement in aval_publish, so one counter can collect several pending reads.
  // The destination has to stay valid until then.
  counter_increment(done);
  return 0;
}

void aval_publish(tsim_aval* value, uint64_t version) {
  AvalPools* pools = aval_pools(value->sim);
  tsim_aval_reader** link = &value->readers;
  while (tsim_aval_reader* r = *link) {
    // Only an exact match completes a reader. Publishing 3 leaves a reader of version 2 in the
    // list until 2 itself is published.
    if (r->version != version) {
      link = &r->next;
      continue;
    }
    // The data is copied before the counter drops, so whoever waits on the counter finds the
    // destination filled.
    if (r->destination) std::memcpy(r->destination, value->data, value->size);
    *link = r->next;
    // Saved because the record returns to the pool before the counter is touched.
    tsim_counter* done = r->done;
    if (pools) pool_put(&pools->readers, r);
    counter_decrement(done);
  }
  // Versions may be published out of order: 3 followed by 2 leaves 3 as the newest.
  if (version > value->published) value->published = version;
}

void aval_delete(tsim_aval* value) {
  if (!value) return;
  // Reported, but the deletion goes on.
  if (value->readers) tsim_error("aval has readers");
  AvalPools* pools = aval_pools(value->sim);
  // Readers still waiting are dropped with the value: their records go back.
  while (tsim_aval_reader* r = value->readers) {
    value->readers = r->next;
    if (pools) pool_put(&pools->readers, r);
  }
  if (pools) pool_put(&pools->values, value);
}
