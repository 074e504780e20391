// Queue primitives and helpers shared by the kernel's own sources. Hot: the
// dispatcher and every wait and release go through them, so they are inline.
#pragma once

#include "common/tsim/src/tsim.h"

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/common_interface_defs.h>
#endif

// Stack switches, told to AddressSanitizer so that it knows which stack runs
// (its checks of the stack and its unwinding before a call that does not
// return depend on it); they cost nothing in other builds. Before a switch:
// stack_switch_leave with the stack switched to (nothing when it is the one
// running); on arrival: stack_switch_arrive with the stack now running.
inline tsim_stack_note* stack_switch_running() {
  return tsim_globals.stack_now ? tsim_globals.stack_now : &tsim_globals.thread_stack;
}

inline void stack_switch_leave(tsim_stack_note* to) {
#if defined(__SANITIZE_ADDRESS__)
  tsim_stack_note* from = stack_switch_running();
  if (from == to) return;
  // A stack that is never resumed gives its fake frames back.
  __sanitizer_start_switch_fiber(tsim_globals.stack_ending ? nullptr : &from->fake_stack, to->bottom, to->size);
  tsim_globals.stack_left = from;
  tsim_globals.stack_now = to;
  tsim_globals.stack_ending = 0;
  tsim_globals.stack_switching = 1;
#else
  (void)to;
#endif
}

inline void stack_switch_arrive(tsim_stack_note* here) {
#if defined(__SANITIZE_ADDRESS__)
  if (!tsim_globals.stack_switching) return;  // it never left
  tsim_globals.stack_switching = 0;
  const void* bottom = nullptr;
  size_t size = 0;
  __sanitizer_finish_switch_fiber(here->fake_stack, &bottom, &size);
  here->fake_stack = nullptr;
  tsim_stack_note* left = tsim_globals.stack_left;
  if (left && !left->size) {  // the stack tsim_run was called on, first left
    left->bottom = bottom;
    left->size = size;
  }
#else
  (void)here;
#endif
}

// The running stack is left for good (its job has ended).
inline void stack_switch_ending() { tsim_globals.stack_ending = 1; }

// Inserts behind every entry of equal or higher priority: higher priorities
// first, equal priorities in order of arrival. The walk starts at the tail,
// so the common case (equal priorities) costs nothing.
inline void jobq_insert_prio(jobq* q, jobq_entry* e) {
  jobq_entry* p = q->tail;
  while (p && p->priority < e->priority) p = p->prev;
  e->prev = p;
  if (p) {
    e->next = p->next;
    p->next = e;
  } else {
    e->next = q->head;
    q->head = e;
  }
  if (e->next) e->next->prev = e;
  else q->tail = e;
  e->queue = q;
  e->queued = 1;
}

inline void jobq_insert_head(jobq* q, jobq_entry* e) {
  e->prev = nullptr;
  e->next = q->head;
  if (q->head) q->head->prev = e;
  else q->tail = e;
  q->head = e;
  e->queue = q;
  e->queued = 1;
}

inline void jobq_append(jobq* q, jobq_entry* e) {
  e->next = nullptr;
  e->prev = q->tail;
  if (q->tail) q->tail->next = e;
  else q->head = e;
  q->tail = e;
  e->queue = q;
  e->queued = 1;
}

// Keyed order: larger keys first, equal keys in order of arrival.
inline void jobq_insert_keyed(jobq* q, jobq_entry* e) {
  jobq_entry* p = q->head;
  while (p && p->key >= e->key) p = p->next;
  if (!p) {
    jobq_append(q, e);
    return;
  }
  e->next = p;
  e->prev = p->prev;
  if (p->prev) p->prev->next = e;
  else q->head = e;
  p->prev = e;
  e->queue = q;
  e->queued = 1;
}

inline void jobq_unlink(jobq_entry* e) {
  jobq* q = e->queue;
  if (q) {
    if (e->prev) e->prev->next = e->next;
    else q->head = e->next;
    if (e->next) e->next->prev = e->prev;
    else q->tail = e->prev;
  }
  e->next = nullptr;
  e->prev = nullptr;
  e->queue = nullptr;
  e->queued = 0;
}

inline jobq_entry* jobq_pop(jobq* q) {
  jobq_entry* e = q->head;
  if (e) jobq_unlink(e);
  return e;
}

// Takes the head entry out of its queue (jobq_unlink for the head).
inline void jobq_unlink_head(jobq* q, jobq_entry* e) {
  q->head = e->next;
  if (e->next) e->next->prev = nullptr;
  else q->tail = nullptr;
  e->next = nullptr;
  e->queue = nullptr;
  e->queued = 0;
}

// The slot of time t in the instance's direct look-up of pending buckets
// (multiplicative hashing: times a cycle apart fall into different slots
// whatever the cycle's length).
inline unsigned tsim_bucket_slot(uint64_t t) {
  static_assert((TSIM_BUCKET_SLOTS & (TSIM_BUCKET_SLOTS - 1)) == 0, "a power of two");
  constexpr int kShift = 64 - __builtin_ctz(TSIM_BUCKET_SLOTS);
  return static_cast<unsigned>((t * 0x9e3779b97f4a7c15ull) >> kShift);
}

// The pending bucket of time t when the direct look-up knows it, else none.
// A slot's bucket whose time hashes to the slot is pending (its slot is
// cleared when it is retired), and no two pending buckets share a time.
inline tsim_bucket* tsim_bucket_known(const tsim* sim, uint64_t t) {
  tsim_bucket* b = sim->bucket_slots[tsim_bucket_slot(t)];
  return b && b->q.time == t ? b : nullptr;
}

// The bucket of time t (see tsim_kernel.cpp); none only when the heap fails.
tsim_bucket* tsim_bucket_for(tsim* sim, uint64_t t);

// The first non-empty bucket; empty buckets met at the head are retired to
// the free-bucket list on the way.
inline tsim_bucket* tsim_ready_bucket(tsim* sim) {
  tsim_bucket* b = sim->buckets;
  while (b && !b->q.head) {
    sim->buckets = b->next;
    b->next = sim->free_buckets;
    sim->free_buckets = b;
    tsim_bucket** slot = &sim->bucket_slots[tsim_bucket_slot(b->q.time)];
    if (*slot == b) *slot = nullptr;
    b = sim->buckets;
  }
  return b;
}

// Queues an entry, Ready, in the bucket of its time (no earlier than now).
// The bucket of a time already pending comes from the direct look-up.
void tsim_ready_insert_slow(tsim* sim, jobq_entry* e);
inline void tsim_ready_insert(tsim* sim, jobq_entry* e) {
  if (e->time < sim->now) e->time = sim->now;
  e->state = TSIM_JOB_READY;
  if (tsim_bucket* b = tsim_bucket_known(sim, e->time)) jobq_insert_prio(&b->q, e);
  else tsim_ready_insert_slow(sim, e);
}

// Makes ready an entry that is in no queue: a job with further entries
// has them released first, and goes in with its only entry.
inline void tsim_ready_unlinked(jobq_entry* e) {
  if (!e->sole && e->job) e = &job_release_entries(e)->entry;
  tsim_ready_insert(e->sim, e);
}

// The end of a time-out of the given length; a length that would wrap waits
// for ever rather than firing at once.
inline uint64_t tsim_time_after(uint64_t now, uint64_t ticks) {
  uint64_t t = now + ticks;
  return t < now ? TSIM_NEVER : t;
}

// The priority of the active entry, 1 when there is none (timed waits
// without an explicit priority use it).
inline int32_t tsim_active_priority() {
  return tsim_globals.active ? tsim_globals.active->priority : TSIM_PRIORITY_DEFAULT;
}

// True when the job has an entry in some queue.
inline bool job_is_queued(const tsim_job* job) {
  for (const jobq_entry* e = job->entries; e; e = e->next_entry)
    if (e->queue) return true;
  return false;
}

// The current job waits in the queue until released; returns its wake value.
// The caller has checked that a job is current. A job whose primary entry is
// free (the common case) waits with it; a job that also waits elsewhere
// takes a further entry (tsim_wait_in_further).
uint64_t tsim_wait_in_further(tsim_job* job, jobq* queue, uint64_t wake);
inline uint64_t tsim_wait_in(tsim_job* job, jobq* queue, uint64_t wake) {
  jobq_entry* e = &job->entry;
  if (e->queue) [[unlikely]]
    return tsim_wait_in_further(job, queue, wake);
  e->state = TSIM_JOB_BLOCKED;
  e->wake = wake;
  jobq_insert_prio(queue, e);
  dispatch(job->sim);
  return e->wake;
}

// Releases every entry of a queue, head first, as job_make_ready does.
inline void jobq_release_all(jobq* q) {
  while (jobq_entry* e = q->head) {
    jobq_unlink_head(q, e);
    tsim_ready_unlinked(e);
  }
}

// Takes every entry out of a queue without making it ready (object cleanup).
void jobq_forget_all(jobq* q);

// Stack helpers of the job set-up and teardown (tsim_stack.cpp).
uint32_t tsim_stack_round(const tsim* sim, uint32_t requested);
void tsim_stack_cache_unmap_all(tsim* sim);
void tsim_fault_handler_install();
// Called by the dispatcher when a signal handler marked alarms as due.
void tsim_alarms_deliver(tsim* sim);

// A current job is needed by every blocking operation; without one the
// caller is told and nothing waits.
tsim_job* tsim_need_current(const char* operation);
