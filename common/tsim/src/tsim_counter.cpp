// Counters: jobs wait while the value is above 0 and are all released, in
// queue order, by an operation that leaves it at 0 or below. Releases never
// switch jobs; the releasing job keeps running.
#include "common/tsim/src/tsim.h"
#include "common/tsim/src/tsim_internal.h"

namespace {

// Counters and 64-bit counters share everything but the value's width.
template <typename C>
void release_all(C* c) {
  // Does not look at the value; callers decide whether the counter is open, and counter_release
  // calls it even while the value is positive.
  jobq_release_all(&c->queue);
}

// Each waiter leaves the head and is made ready at the time, as
// job_make_ready does. The operations that release at a time call it only
// when jobs wait, so that a release without waiters ends in the caller.
template <typename C>
__attribute__((noinline)) void release_all_at(C* c, uint64_t time) {
  // The head is read afresh on each pass, so the loop ends only because the unlink moves it on.
  // The time is set after the unlink and before the entry is handed to the ready side.
  while (jobq_entry* e = c->queue.head) {
    jobq_unlink_head(&c->queue, e);
    e->time = time;
    tsim_ready_unlinked(e);
  }
}

// Callback for waits made through the waitable header. 0 means the counter is open and the job was
// not queued; 1 means the job now sits in the queue as blocked, with the caller's argument stored
// for its wake-up.
template <typename C>
int test_ready(tsim_waitable* header, tsim_job* job, uint64_t argument) {
  C* c = static_cast<C*>(header->object);
  if (c->value < 1) return 0;
  job_enqueue(job, &c->queue, TSIM_JOB_BLOCKED, argument);
  return 1;
}

// Counterpart of test_ready: takes a job that it queued back out of the same queue.
template <typename C>
void remove_waiter(tsim_waitable* header, tsim_job* job) {
  C* c = static_cast<C*>(header->object);
  job_remove_from_queue(job, &c->queue);
}

// An open counter returns before the current job is looked up, so that path needs no running job.
// The value is not tested again after the wait: a released job goes on even if the counter was
// raised in the meantime.
template <typename C>
void wait_while_positive(C* c, const char* operation) {
  if (c->value <= 0) return;
  tsim_job* job = tsim_need_current(operation);
  if (!job) return;
  tsim_wait_in(job, &c->queue, 0);
}

// Returns 1 at once when the counter is open, and 0 when there is no current job. Otherwise the
// job is queued with 1 and its timeout is added with 0, and the result is the wake value found in
// the job's entry afterwards.
template <typename C>
int wait_timeout(C* c, uint64_t ticks, int32_t priority, const char* operation) {
  if (c->value < 1) return 1;
  tsim_job* job = tsim_need_current(operation);
  if (!job) return 0;
  job_enqueue(job, &c->queue, TSIM_JOB_BLOCKED, 1);
  job_add_timeout(job, tsim_time_after(job->sim->now, ticks), priority, 0);
  // The queue entry and the timeout must both be in place before control is given up here; the
  // wake value is meaningful only once the job runs again.
  dispatch(job->sim);
  return static_cast<int>(job->entry.wake);
}

template <typename C>
void init(C* c, tsim* sim, const char* name, const char* queue_name) {
  c->header.test = test_ready<C>;
  c->header.remove = remove_waiter<C>;
  // The callbacks get back to the counter through this pointer, so an initialised counter must
  // stay at its address.
  c->header.object = c;
  c->sim = sim;
  // A new counter is open: waits pass straight through until something raises the value above 0.
  c->value = 0;
  c->name = name ? tsim_strdup(sim, name) : nullptr;
  jobq_init(&c->queue, queue_name, 0);
}

// Waiting jobs are reported but not taken off the queue. The name is cleared after it is freed, so
// a second cleanup does not free it again.
template <typename C>
void cleanup(C* c, const char* report) {
  if (c->queue.head) tsim_error("%s", report);
  if (c->name) tsim_free(c->sim, c->name);
  c->name = nullptr;
}

}  // namespace

// ---------------------------------------------------------------------------
// 32-bit counters

void counter_init(tsim_counter* counter, tsim* sim, const char* name) {
  init(counter, sim, name, "counter queue");
}

tsim_counter* counter_new(tsim* sim, const char* name) {
  auto* c = static_cast<tsim_counter*>(tsim_alloc(sim, sizeof(tsim_counter), __FILE__, __LINE__));
  if (!c) {
    tsim_error("can't allocate counter");
    return nullptr;
  }
  counter_init(c, sim, name);
  return c;
}

void counter_cleanup(tsim_counter* counter) { cleanup(counter, "counter has waiting jobs"); }

void counter_cleanup_force(tsim_counter* counter) {
  // Emptying the queue first keeps the cleanup that follows from reporting waiting jobs.
  jobq_forget_all(&counter->queue);
  counter_cleanup(counter);
}

void counter_delete(tsim_counter* counter) {
  if (!counter) return;
  // Cleanup must come before the free, since it reads the queue and the name inside the counter;
  // it leaves the sim pointer intact for the next line.
  counter_cleanup(counter);
  tsim_free(counter->sim, counter);
}

void counter_delete_force(tsim_counter* counter) {
  if (!counter) return;
  counter_cleanup_force(counter);
  tsim_free(counter->sim, counter);
}

int32_t counter_increment(tsim_counter* counter) { return ++counter->value; }

void counter_release(tsim_counter* counter) { release_all(counter); }

// The value drops at once and only the start of the waiters is set to the given time. From 1 the
// value becomes 0 and the waiters are released; from 3 it becomes 2 and they stay.
int32_t counter_decrement_at(tsim_counter* counter, uint64_t time) {
  const int32_t value = --counter->value;
  if (value <= 0 && counter->queue.head) release_all_at(counter, time);
  return value;
}

// Only a negative n can release. With the value at 3, adding -3 gives 0 and wakes the queue, while
// adding -2 leaves 1 and wakes nobody.
int32_t counter_add(tsim_counter* counter, int32_t n) {
  const int32_t value = counter->value += n;
  if (n < 0 && value <= 0) release_all(counter);
  return value;
}

void counter_clear_at(tsim_counter* counter, uint64_t time) {
  counter->value = 0;
  if (counter->queue.head) release_all_at(counter, time);
}

void counter_clear_after(tsim_counter* counter, uint64_t ticks) {
  counter->value = 0;
  if (counter->queue.head) release_all_at(counter, tsim_time_after(counter->sim->now, ticks));
}

void counter_wait_blocking(tsim_counter* counter) { wait_while_positive(counter, "counter_wait"); }

// Waits whatever the value was. The value is overwritten with 1, so a counter at 5 needs just one
// decrement to release this job. Without a current job the counter is left untouched.
void counter_block(tsim_counter* counter) {
  tsim_job* job = tsim_need_current("counter_block");
  if (!job) return;
  counter->value = 1;
  tsim_wait_in(job, &counter->queue, 0);
}

int counter_wait_timeout(tsim_counter* counter, uint64_t ticks, int32_t priority) {
  return wait_timeout(counter, ticks, priority, "counter_wait_timeout");
}

// Same wait as counter_wait_timeout, with the timeout queued at the currently active priority.
int counter_timed_wait(tsim_counter* counter, uint64_t ticks) {
  return wait_timeout(counter, ticks, tsim_active_priority(), "counter_timed_wait");
}

// ---------------------------------------------------------------------------
// 64-bit counters

void counter64_init(tsim_counter64* counter, tsim* sim, const char* name) {
  init(counter, sim, name, "counter64 queue");
}

tsim_counter64* counter64_new(tsim* sim, const char* name) {
  auto* c = static_cast<tsim_counter64*>(tsim_alloc(sim, sizeof(tsim_counter64), __FILE__, __LINE__));
  if (!c) {
    tsim_error("can't allocate counter64");
    return nullptr;
  }
  counter64_init(c, sim, name);
  return c;
}

void counter64_cleanup(tsim_counter64* counter) { cleanup(counter, "counter64 has waiting jobs"); }

void counter64_delete(tsim_counter64* counter) {
  if (!counter) return;
  counter64_cleanup(counter);
  tsim_free(counter->sim, counter);
}

int64_t counter64_increment(tsim_counter64* counter) { return ++counter->value; }

// A positive value leaves jobs already in the queue waiting; 0 or a negative one releases them at
// once.
void counter64_set(tsim_counter64* counter, int64_t value) {
  counter->value = value;
  if (value <= 0) release_all(counter);
}

int64_t counter64_add(tsim_counter64* counter, int64_t n) {
  const int64_t value = counter->value += n;
  if (n < 0 && value <= 0) release_all(counter);
  return value;
}

int64_t counter64_decrement(tsim_counter64* counter) {
  const int64_t value = --counter->value;
  if (value <= 0) release_all(counter);
  return value;
}

void counter64_wait(tsim_counter64* counter) { wait_while_positive(counter, "counter64_wait"); }

int counter64_wait_timeout(tsim_counter64* counter, uint64_t ticks, int32_t priority) {
  return wait_timeout(counter, ticks, priority, "counter64_wait_timeout");
}

int counter64_timed_wait(tsim_counter64* counter, uint64_t ticks) {
  return wait_timeout(counter, ticks, tsim_active_priority(), "counter64_timed_wait");
}
