// Fetch-side support: block states, the thread pickers and the
// instruction-cache miss queue.
#include "cyclesim/core/front/core_fetch.h"

#include "common/caches/cache_core_ports.h"
#include "common/processor/core/decode/iopdesc.h"
#include "common/tsim/src/tsim.h"
#include "common/utils/tracked_alloc.h"
#include "cyclesim/core/core_config.h"
#include "cyclesim/core/front/core_fetch_stage.h"
#include "cyclesim/core/core_state.h"
#include "cyclesim/core/core_stats.h"
#include "cyclesim/core/core_units.h"

// Picks which hardware thread fetches and which decodes at a given time, and keeps the list of
// instruction-cache misses waiting for service. The fetch pickers pass over threads with a fetch
// stall, a resume time still ahead or a full buffer. The decode pickers look for an unblocked
// thread whose oldest buffered entry is ready. The block-state setters write the per-thread fields
// that these pickers read, and the pickers keep their rotation state in the fetch and decode units
// between calls.
ICache_RequestFn ICache_request_hook = nullptr;

// Returns 1 if the request was taken, 0 if it was refused and -1 if the thread has no route to the
// caches. An installed hook decides alone, even for a null thread.
int ICache_offer_miss(CycleThreadState* thread, const MemAccess* request) {
  if (ICache_request_hook) return ICache_request_hook(thread, request) ? 1 : 0;
  ThreadState* owner = thread ? thread->thread : nullptr;
  if (!owner || !CacheCore_reaches_caches(owner)) return -1;
  // ICache_request takes a non-const pointer, so it gets a copy and the caller's request stays
  // unchanged.
  MemAccess fetch = *request;
  return ICache_request(owner, &fetch) ? 1 : 0;
}

namespace {

bool HasReadyEntry(const CycleThreadState* t, uint64_t now) {
  const IFetchBuffer* f = t->ifb;
  // The used count is tested first, because the head slot of an empty ring holds no valid entry.
  return f && f->used && f->ring && f->ring[f->head].ready_time <= now;
}

bool Fetchable(const CycleThreadState* t, uint64_t now) {
  return t->resume_time <= now && !(t->ifb && t->ifb->full);
}

void MarkAllStalled(IFetchUnit* u, const CycleThreadState* t) {
  const CycleCoreConfig* c = t ? t->config : nullptr;
  if (u->not_all_stalled) counter_set(u->not_all_stalled, c && c->dispatch_can_stall ? 1 : 0);
}

}  // namespace

void CycleThread_set_block_state(CycleThreadState* t, int reason) {
  // Reasons 14, 15 and 16 become decode blocks 1, 2 and 3; any other reason clears the block.
  t->decode_block = reason == 14 ? 1 : reason == 15 ? 2 : reason == 16 ? 3 : 0;
  if (reason == 1) {
    const uint64_t two = 2 * (t->config ? CycleCore_ticks_per_cycle(t->config) : 1);
    // Pushes fetch back two cycles, then rounds down to an even tick: at one tick per cycle, 7
    // becomes 9 and then 8.
    t->resume_time = (t->resume_time + two) & ~1ull;
    CycleThread_fetch_may_change(t);
  }
}

void CycleThread_set_fetch_stall(CycleThreadState* t, uint8_t code) { t->fetch_stall = code; }

void CycleThread_clear_block_state(CycleThreadState* t) { t->decode_block = 0; }

// ---------------------------------------------------------------------------
// Fetch pickers.

CycleThreadState* IFU_pick_only_thread(IFetchUnit* u, uint64_t now) {
  CycleThreadState* t = u->first_thread;
  if (!t) return nullptr;
  // An explicit stall updates the stall counter, while a thread that is merely delayed or has a
  // full buffer leaves it alone.
  if (t->fetch_stall) {
    MarkAllStalled(u, t);
    return nullptr;
  }
  return Fetchable(t, now) ? t : nullptr;
}

CycleThreadState* IFU_pick_round_robin(IFetchUnit* u, uint64_t now) {
  if (!u->fetch_slots || !u->first_thread) return nullptr;
  uint32_t stalled = 0;
  for (uint32_t step = 0; step < u->fetch_slots; ++step) {
    // The position moves before each look, so the last thread tried comes last next time. The mask
    // does the wrapping: with mask 3, position 3 goes to 0.
    u->rr_position = static_cast<uint16_t>((u->rr_position + 1) & u->thread_mask);
    CycleThreadState* t = u->first_thread + u->rr_position;
    if (t->fetch_stall) {
      ++stalled;
      continue;
    }
    if (Fetchable(t, now)) return t;
  }
  if (stalled > u->thread_mask) MarkAllStalled(u, u->first_thread);
  return nullptr;
}

CycleThreadState* IFU_pick_random_of_two(IFetchUnit* u, uint64_t now) {
  if (!u->first_thread) return nullptr;
  bool tried[2] = {false, false};
  while (!tried[0] || !tried[1]) {
    // Refilling at zero keeps the loop finite: the low bits of 0xDD22 are 0 and then 1, so both
    // threads come up within two draws.
    if (u->random_bits == 0) u->random_bits = 0xDD22;
    const uint32_t n = u->random_bits & 1u;
    u->random_bits = static_cast<uint16_t>(u->random_bits >> 1);
    if (tried[n]) continue;
    tried[n] = true;
    CycleThreadState* t = u->first_thread + n;
    if (!t->fetch_stall && Fetchable(t, now)) {
      u->last_choice = static_cast<uint16_t>(n);
      return t;
    }
  }
  return nullptr;
}

// ---------------------------------------------------------------------------
// Decode pickers.

CycleThreadState* IDU_pick_only_thread(CycleThreadState** slot, uint64_t now) {
  CycleThreadState* t = slot ? *slot : nullptr;
  if (!t || t->decode_block || !HasReadyEntry(t, now)) return nullptr;
  return t;
}

CycleThreadState* IDU_pick_round_robin(IDUInfo* d, uint64_t now) {
  if (!d->first_thread) return nullptr;
  // Starting at 1 and running to mask + 1 looks at the last picked thread last. The position
  // changes only on a successful pick.
  for (uint32_t k = 1; k <= d->thread_mask + 1; ++k) {
    const uint32_t i = static_cast<uint32_t>(d->position + k) & d->thread_mask;
    CycleThreadState* t = d->first_thread + i;
    if (!t->decode_block && HasReadyEntry(t, now)) {
      d->position = i;
      return t;
    }
  }
  return nullptr;
}

CycleThreadState* IDU_pick_round_robin_stepping(IDUInfo* d, uint64_t now) {
  if (!d->first_thread) return nullptr;
  for (uint32_t k = 0; k <= d->thread_mask; ++k) {
    // Here the position moves on every look, but a fruitless full pass brings it back to its
    // start: with mask 3, 1 goes through 2, 3, 0 and 1.
    d->position = (d->position + 1) & d->thread_mask;
    CycleThreadState* t = d->first_thread + d->position;
    if (!t->decode_block && HasReadyEntry(t, now)) return t;
  }
  return nullptr;
}

CycleThreadState* IDU_pick_by_priority(IDUInfo* d, uint64_t now) {
  CycleThreadState* first = d->first_thread;
  if (!first) return nullptr;
  const uint32_t count = d->thread_mask + 1;
  // The candidate list lasts across calls, with position indexing it rather than the threads. It
  // is rebuilt only once used up.
  if (d->position >= d->candidate_count) {
    d->candidate_count = 0;
    for (uint32_t i = 0; i < count; ++i) {
      CycleThreadState* t = first + i;
      // Counts down one per rebuild, so a thread with step size 4 gets a turn on every fourth
      // rebuild.
      if (t->step_count) --t->step_count;
      if (t->step_count == 0) {
        t->step_count = t->step_size;
        if (t->bucket && t->priority < 7) ++t->bucket->c.smt_priority[t->priority];
        // A blocked thread whose turn comes is still counted and has its step reloaded, but it
        // loses this turn.
        if (!t->decode_block) d->candidates[d->candidate_count++] = t;
      }
    }
    d->position = 0;
    if (d->candidate_count == 0) {
      // Nobody's turn came: unless a thread is at the top priority, raise
      // the threads above 1 and halve the steps.
      const uint32_t top = first->core ? first->core->top_priority : 6;
      for (uint32_t i = 0; i < count; ++i)
        if (first[i].priority == top) return nullptr;
      for (uint32_t i = 0; i < count; ++i) {
        CycleThreadState* t = first + i;
        if (t->priority > 1) ++t->priority;
        // Integer halving takes 5 to 2 and 1 to 0; a step of 0 gives a turn on every rebuild.
        t->step_size = t->step_count = t->step_size / 2;
      }
      return nullptr;
    }
  }
  for (uint32_t checks = 0; checks < count && d->position < d->candidate_count; ++checks) {
    // The position advances before the readiness test, so a candidate with nothing ready forfeits
    // its turn until a later rebuild.
    CycleThreadState* t = d->candidates[d->position++];
    if (HasReadyEntry(t, now)) return t;
  }
  return nullptr;
}

// ---------------------------------------------------------------------------
// The instruction-cache miss queue.

void ICache_miss_enqueue(CycleThreadState* thread, IFU_ICInfo* q, const MemAccess* r) {
  const uint16_t uc = (r->flags & 4u) ? 1 : 0;
  if (q->head) {
    // The search skips the head, and a thread's waiting entry is overwritten by its newer miss, so
    // a thread has at most one entry behind the head.
    for (ICMissQElm* e = q->head->next; e; e = e->next)
      if (e->thread == thread) {
        e->ea = r->ea;
        e->ra = r->ra;
        e->flags = r->flags;
        e->uc = uc;
        e->length = static_cast<uint16_t>(r->length);
        return;
      }
    // A miss on the same real address as the head adds no entry.
    if (q->head->ra == r->ra) return;
  } else if (!uc && ICache_offer_miss(thread, r) == 1) {
    return;
  }
  ICMissQElm* e = q->free_list;
  if (e) q->free_list = e->next;
  else e = static_cast<ICMissQElm*>(Tracked_Malloc(sizeof(ICMissQElm), sizeof(ICMissQElm), "ICMissQElm", __FILE__, __LINE__));
  e->next = nullptr;
  e->thread = thread;
  e->ea = r->ea;
  e->ra = r->ra;
  e->length = static_cast<uint16_t>(r->length);
  e->uc = uc;
  e->flags = r->flags;
  if (!q->head) {
    q->head = q->tail = e;
    // The job counter is reset only when the queue goes from empty to occupied; later arrivals
    // leave it running.
    if (q->job) counter_set(job_counter(q->job), 0);
  } else {
    q->tail->next = e;
    q->tail = e;
  }
}

void ICache_miss_queue_free(IFU_ICInfo* q) {
  if (!q) return;
  // An element is on either the free list or the queue, so walking both releases each one once.
  for (ICMissQElm* lists[2] = {q->free_list, q->head}; ICMissQElm* l : lists)
    while (l) {
      // The link must be read before the element holding it is freed.
      ICMissQElm* next = l->next;
      Tracked_Free(l, __FILE__, __LINE__);
      l = next;
    }
  if (q->job) job_delete(q->job);
  Tracked_Free(q, __FILE__, __LINE__);
}
