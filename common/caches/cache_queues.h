// The castout, push and read-claim queues of a cache and the ways a line
// leaves it: a castout (the line goes, its data below), a push (its data
// below while it leaves or changes state here), the eviction of the copies
// in the store-through caches above, and abandoning a line outright.
#pragma once

#include <cstdint>

#include "common/caches/cache_records.h"

// The entry whose line is the address, -1 when none; with lock set the
// caller then holds that entry's gate.
int CacheQueue_find(CacheQueue* queue, uint64_t line_address, int lock);
// The first free entry takes the address (its found mark cleared); its
// index. None free is the fatal error "Did not find slot in queue!" and -1.
int CacheQueue_take_slot(CacheQueue* queue, uint64_t line_address);
// Frees the entry holding the address; none holding it is the fatal error
// "Did not find mem_block in queue!".
void CacheQueue_release_slot(CacheQueue* queue, uint64_t line_address);
// The end of an entry's request: its unfinished count drops and, unless the
// entry is kept, the entry is freed, the queue's slot gate left and its
// counter decremented.
void CacheQueue_release_entry(CacheQueue* queue, CacheQueueEntry_s* entry);
// Marks the entry of the line found first in the RC, castout, push and
// second RC queues; its index or -1.
int CacheQueue_mark(CacheImp_s* cache, uint64_t address);
// The same in the cache and in every store-in data cache above it.
void CacheQueue_mark_all(CacheImp_s* cache, uint64_t address);
// The castout, push or second RC queue's entry for the line, or none.
CacheQueueEntry_s* CacheQueue_pending_entry(CacheImp_s* cache, uint64_t address);
// The RC queue's entry for the line, or none.
CacheQueueEntry_s* CacheQueue_rc_entry(CacheImp_s* cache, uint64_t address);

// Castout of a line of this cache; the caller holds the castout queue's
// slot gate and has counted the request. Gives the port message.
void* schedule_CastOut_Line(CacheImp_s* cache, CacheImp_s* requester, int line, uint64_t address,
                            int64_t sequence);
// Push of a line of this cache: a nonzero new state keeps the line in that
// state, 0 abandons it. The caller holds the push queue's slot gate and has
// counted the request. Gives the port message.
void* Cache_schedule_push(CacheImp_s* cache, uint64_t address, int line, uint32_t new_state);

// Evicts the line (by its tag, all ones when invalid) from every
// store-through cache above other than the excepted one.
void Cache_evict_from_uppers(CacheImp_s* cache, CacheImp_s* except, int line);
// The line leaves the cache and the store-through caches above; its data
// goes to the buffer when one is given. Gives the old state.
uint32_t AbandonLine(CacheImp_s* cache, int line, uint64_t address, uint8_t* buffer, int64_t sequence);
// Abandons every copy of the real line (an effectively indexed cache may
// hold it under several colours).
void Cache_abandon_all(CacheImp_s* cache, uint64_t address, int64_t sequence);
// The line becomes invalid here only; its old state, or -1 when the cache
// does not hold it (or there is no cache).
int Cache_invalidate_line(CacheImp_s* cache, uint64_t address);
