// Jobs: creation on a fresh stack, the first entry onto that stack, ending,
// deletion and recycling, and scheduling one job from another.
#include <cstdlib>
#include <cstring>

#include "common/tsim/src/tsim.h"
#include "common/tsim/src/tsim_internal.h"
#include "common/utils/debug_flags.h"

namespace {

void dynamic_push(tsim* sim, tsim_job* job) {
  job->dyn_prev = nullptr;
  job->dyn_next = sim->dynamic_jobs;
  if (sim->dynamic_jobs) sim->dynamic_jobs->dyn_prev = job;
  sim->dynamic_jobs = job;
  job->on_dynamic = 1;
}

void dynamic_unlink(tsim* sim, tsim_job* job) {
  if (!job->on_dynamic) return;
  if (job->dyn_prev) job->dyn_prev->dyn_next = job->dyn_next;
  else sim->dynamic_jobs = job->dyn_next;
  if (job->dyn_next) job->dyn_next->dyn_prev = job->dyn_prev;
  job->dyn_next = job->dyn_prev = nullptr;
  job->on_dynamic = 0;
}

void static_push(tsim* sim, tsim_job* job) {
  job->static_prev = nullptr;
  job->static_next = sim->static_jobs;
  if (sim->static_jobs) sim->static_jobs->static_prev = job;
  sim->static_jobs = job;
  job->on_static = 1;
}

void static_unlink(tsim* sim, tsim_job* job) {
  if (!job->on_static) return;
  if (job->static_prev) job->static_prev->static_next = job->static_next;
  else sim->static_jobs = job->static_next;
  if (job->static_next) job->static_next->static_prev = job->static_prev;
  job->static_next = job->static_prev = nullptr;
  job->on_static = 0;
}

void free_record_push(tsim* sim, tsim_job* job) {
  job->dyn_next = sim->free_jobs;
  sim->free_jobs = job;
}

// A new job's first context: resuming it enters real_job_entry at the top of
// the job's stack. Nothing of the job runs before the dispatcher resumes it.
void job_start_context(tsim_job* job, tsim_job_fn function, void* argument) {
  job->function = function;
  job->argument = argument;
  tsim_context_prepare(&job->context, job->stack_base + job->stack_size);
}

// The set-up shared by every constructor (the record is already taken).
bool job_setup(tsim_job* job, tsim* sim, const char* name, tsim_counter* done, tsim_job_fn function,
               void* argument, uint32_t stack_size, bool is_static) {
  const uint32_t rounded = tsim_stack_round(sim, stack_size);
  std::memset(job, 0, sizeof *job);
  tsim_job* creator = tsim_globals.current_job;
  job->base_priority = creator ? creator->base_priority : TSIM_PRIORITY_DEFAULT;
  jobq_entry* e = &job->entry;
  e->sole = 1;
  e->priority = job->base_priority;
  e->state = TSIM_JOB_CREATING;
  e->job = job;
  e->sim = sim;
  job->entries = e;
  job->sim = sim;
  if (rounded < 2 * sim->page_size) {
    tsim_error("stack size too small %s", name ? name : "");
    return false;
  }
  job->name = tsim_strdup(sim, name ? name : "");
  if (!job->name) return false;
  uint32_t grow_pages = 0;
  void* base = stack_acquire(sim, stack_size, &job->stack_size, &grow_pages);
  if (!base) return false;
  job->stack_base = static_cast<char*>(base);
  job->stack_note = {base, job->stack_size, nullptr};
  job->stack_pages_faulted = grow_pages;
  job->id = sim->next_job_id++;
  job->done = done;
  if (done) counter_increment(done);
  buffer_init(&job->modules, sim->heap, 0);
  counter_init(&job->internal, sim, "internal counter");
  e->time = sim->now;
  e->state = TSIM_JOB_READY;
  job_start_context(job, function, argument);
  tsim_ready_insert(sim, e);
  if (is_static) static_push(sim, job);
  else dynamic_push(sim, job);
  return true;
}

// What a failed set-up leaves behind is given back.
void job_setup_failed(tsim* sim, tsim_job* job) {
  if (job->entry.queue) jobq_unlink(&job->entry);
  if (job->done) {
    counter_decrement(job->done);
    job->done = nullptr;
  }
  if (job->internal.sim) counter_cleanup(&job->internal);
  if (job->stack_base) stack_release(sim, job);
  if (job->name) tsim_free(sim, job->name);
  job->name = nullptr;
  job->entry.state = TSIM_JOB_TERMINATED;
}

}  // namespace

// ---------------------------------------------------------------------------
// Construction

tsim_job* job_new_exec(tsim* sim, const char* name, tsim_counter* done, tsim_job_fn function, void* argument,
                       uint32_t stack_size) {
  if (!sim) {
    tsim_error("no tsim while creating job");
    return nullptr;
  }
  tsim_job* job = sim->free_jobs;
  if (job) {
    sim->free_jobs = job->dyn_next;
  } else {
    job = static_cast<tsim_job*>(tsim_alloc(sim, sizeof(tsim_job), __FILE__, __LINE__));
    if (!job) {
      tsim_error("can't allocate job structure");
      return nullptr;
    }
  }
  job->on_dynamic = 0;
  if (!job_setup(job, sim, name, done, function, argument, stack_size, false)) {
    job_setup_failed(sim, job);
    tsim_error("job_new_exec failure for %s", name ? name : "???");
    free_record_push(sim, job);
    return nullptr;
  }
  return job;
}

tsim_job* job_new(tsim* sim, const char* name, tsim_counter* done, tsim_job_fn function, void* argument) {
  return job_new_exec(sim, name, done, function, argument, TSIM_DEFAULT_STACK);
}

tsim_job* job_new_stack(tsim* sim, const char* name, tsim_job_fn function, void* argument, uint32_t stack_size) {
  return job_new_exec(sim, name, nullptr, function, argument, stack_size);
}

tsim_job* job_new_port(tsim* sim, const char* name, tsim_job_fn function, void* argument) {
  return job_new_exec(sim, name, nullptr, function, argument, TSIM_DEFAULT_STACK);
}

int job_init_static(tsim_job* job, tsim* sim, const char* name, tsim_counter* done, tsim_job_fn function,
                    void* argument) {
  if (!job) {
    tsim_error("no job while creating %s", name ? name : "");
    return 0;
  }
  if (!sim) {
    tsim_error("no sim while creating %s", name ? name : "");
    return 0;
  }
  if (!job_setup(job, sim, name, done, function, argument, TSIM_DEFAULT_STACK, true)) {
    job_setup_failed(sim, job);
    return 0;
  }
  return 1;
}

// Copying a job's frames needs a frame chain that this host's code does not
// keep; nothing in the simulator forks jobs.
tsim_job* job_new_fork(tsim* sim, const char* name) {
  tsim_error("Failure to create a new job in job_new_fork()!");
  tsim_message("job_new_fork (%s): forking a running job is not supported on this host\n", name ? name : "");
  return nullptr;
}

// The first code on a new job's stack (entered from the bottom frame that
// tsim_context_prepare sets up).
extern "C" void real_job_entry() {
  tsim_job* job = tsim_globals.current_job;
  job->stack_entered = 1;
  stack_switch_arrive(&job->stack_note);
  job->function(job->argument);
  current_done();
}

// ---------------------------------------------------------------------------
// Ending and deletion

void job_cleanup_internal(tsim_job* job) {
  tsim* sim = job->sim;
  if (sim->deferred_delete && sim->deferred_delete != job) {
    tsim_job* d = sim->deferred_delete;
    sim->deferred_delete = nullptr;
    job_delete(d);
  }
  if (job->entry.state != TSIM_JOB_TERMINATED) {
    job_release_entries(&job->entry);
    if (job->done) {
      tsim_counter* done = job->done;
      job->done = nullptr;
      counter_decrement(done);
    }
    job->entry.state = TSIM_JOB_TERMINATED;
    module_job_teardown(job);
    buffer_free(&job->modules);
    job->module_count = 0;
    counter_cleanup(&job->internal);
    // The record is reused: jobs still waiting on its counter must not keep
    // pointers into it.
    jobq_forget_all(&job->internal.queue);
  }
  const bool current = job == tsim_globals.current_job;
  if (job->stack_base && !current) stack_release(sim, job);
  if (job->self_delete) {
    if (!current) return;
    sim->deferred_delete = job;
  }
  if (current) {
    tsim_globals.current_job = nullptr;
    tsim_globals.active = nullptr;
    stack_switch_ending();  // the dispatcher goes on, on this stack, and never comes back
    dispatch(sim);
  }
}

void current_done() {
  tsim_job* job = tsim_globals.current_job;
  if (job) {
    job_cleanup_internal(job);
    tsim_error("current_done is returning after job_cleanup_internal!");
  }
  tsim_error("current_done is returning!");
  std::abort();
}

// The name outlives the job's end: the listings and the stack statistics of
// an ended job still name it. It goes with the record.
static void free_name(tsim* sim, tsim_job* job) {
  if (job->name) tsim_free(sim, job->name);
  job->name = nullptr;
}

void job_delete(tsim_job* job) {
  // A record on no list has been given back already.
  if (!job || (!job->on_dynamic && !job->on_static)) return;
  if (job->on_static) {
    // An embedded record is not the kernel's to recycle.
    job_destroy(job);
    return;
  }
  tsim* sim = job->sim;
  if (sim->deferred_delete == job) sim->deferred_delete = nullptr;
  job_cleanup_internal(job);
  dynamic_unlink(sim, job);
  free_name(sim, job);
  free_record_push(sim, job);
}

void job_destroy(tsim_job* job) {
  if (!job) return;
  tsim* sim = job->sim;
  if (sim->deferred_delete == job) sim->deferred_delete = nullptr;
  job_cleanup_internal(job);
  static_unlink(sim, job);
  free_name(sim, job);
}

// ---------------------------------------------------------------------------
// Names and ids

const char* job_name(const tsim_job* job) { return job && job->name ? job->name : ""; }
int32_t job_id(const tsim_job* job) { return job ? job->id : -1; }
int32_t current_job_id() { return job_id(tsim_globals.current_job); }

// ---------------------------------------------------------------------------
// Scheduling another job

namespace {

__attribute__((noinline, cold)) void report_scheduling_self() { tsim_error("Cannot schedule yourself explicitly"); }

// Rescheduling a job that also waits elsewhere: its further entries go back
// to the pool first. Out of line: few jobs have further entries.
__attribute__((noinline)) void reschedule_released(tsim_job* job, uint64_t time) {
  jobq_entry* p = &job->entry;
  job_release_entries(p);
  p->time = time;
  tsim_ready_insert(job->sim, p);
}

inline void reschedule(tsim_job* job, uint64_t time) {
  jobq_entry* p = &job->entry;
  if (!p->sole) {
    reschedule_released(job, time);
    return;
  }
  // What job_release_entries leaves in a job's only entry, written here:
  // rescheduling a job with its only entry skips the pool's walk.
  if (p->queue) jobq_unlink(p);
  p->priority = job->base_priority;
  p->next = p->prev = nullptr;
  p->callback = 0;
  p->key = 0;
  p->time = time;
  tsim_ready_insert(job->sim, p);
}

}  // namespace

// Both leave alone what may not be scheduled: the current job (reported)
// and a job that has ended (its context is gone).
void job_schedule_by(tsim_job* job, uint64_t time) {
  if (!job) return;
  if (job == tsim_globals.current_job) {
    report_scheduling_self();
    return;
  }
  const jobq_entry& e = job->entry;
  if (e.state == TSIM_JOB_TERMINATED) return;
  if (e.state == TSIM_JOB_READY && e.queue && e.time <= time) return;
  reschedule(job, time);
}

void job_schedule_in(tsim_job* job, uint64_t delay) {
  if (!job) return;
  job_schedule_by(job, tsim_time_after(job->sim->now, delay));
}

void job_schedule_at(tsim_job* job, uint64_t time) {
  if (!job) return;
  if (job == tsim_globals.current_job) {
    report_scheduling_self();
    return;
  }
  const jobq_entry& e = job->entry;
  if (e.state == TSIM_JOB_TERMINATED) return;
  if (e.state == TSIM_JOB_READY && e.queue && e.time == time) return;
  reschedule(job, time);
}

void job_apply_counter(tsim_job* job) {
  if (!job || job->entry.state == TSIM_JOB_TERMINATED) return;
  if (job->internal.value > 0) {
    // Frozen: out of every queue, suspended where it is.
    if (!job_is_queued(job)) return;
    const int32_t state = job->entry.state;
    job_release_entries(&job->entry);
    job->entry.state = state;
    return;
  }
  // Thawed: a job in no queue runs again at its time. The current job is
  // running, not suspended, and is left alone.
  if (job == tsim_globals.current_job || job_is_queued(job)) return;
  tsim_ready_insert(job->sim, &job->entry);
}
