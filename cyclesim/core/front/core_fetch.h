// Fetch-side support of the cycle-level core: the per-thread block states
// that keep a thread from being picked, the fetch and decode thread pickers
// of a fetch unit, and its instruction-cache miss queue. (The SMT priority
// of a thread, with the decode step sizes it gives, is core_state.h's
// CycleThread_set_priority.)
#pragma once

#include <cstdint>

struct CycleThreadState;
struct IDUInfo;
struct IFetchUnit;
struct IFU_ICInfo;
struct MemAccess;

// Decode-block state by reason (14, 15, 16 → 1, 2, 3, else 0); reason 1
// also moves the fetch resume time two core cycles later.
void CycleThread_set_block_state(CycleThreadState* thread, int reason);
void CycleThread_set_fetch_stall(CycleThreadState* thread, uint8_t code);
void CycleThread_clear_block_state(CycleThreadState* thread);

// Fetch pickers: the thread to fetch for now, or none.
CycleThreadState* IFU_pick_only_thread(IFetchUnit* unit, uint64_t now);
CycleThreadState* IFU_pick_round_robin(IFetchUnit* unit, uint64_t now);
CycleThreadState* IFU_pick_random_of_two(IFetchUnit* unit, uint64_t now);

// Decode pickers: the thread to decode for now, or none.
CycleThreadState* IDU_pick_only_thread(CycleThreadState** thread, uint64_t now);
// Keeps the position only on success.
CycleThreadState* IDU_pick_round_robin(IDUInfo* unit, uint64_t now);
// Advances the position at every step.
CycleThreadState* IDU_pick_round_robin_stepping(IDUInfo* unit, uint64_t now);
CycleThreadState* IDU_pick_by_priority(IDUInfo* unit, uint64_t now);

// The fetch unit's instruction-cache request: 1 when the cache took it. The
// pipeline installs it; none, and every miss is queued.
typedef int (*ICache_RequestFn)(CycleThreadState* thread, const MemAccess* request);
extern ICache_RequestFn ICache_request_hook;
// Offers an instruction-cache miss: through the hook when one is installed,
// else on the L1I's port when the thread reaches its caches. 1 accepted, 0
// refused (offer it again), -1 nothing to offer it to.
int ICache_offer_miss(CycleThreadState* thread, const MemAccess* request);

// Queues a fetch request that missed (see the queue's rules in the .cpp).
void ICache_miss_enqueue(CycleThreadState* thread, IFU_ICInfo* info, const MemAccess* request);
// Frees the queue's entries, its job and the record.
void ICache_miss_queue_free(IFU_ICInfo* info);
