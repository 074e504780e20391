// The report lines of one cache's statistics, the status dump of its
// queues and gates, and the delay of a job by cycles of a clock.
#pragma once

#include <cstdint>

#include "common/caches/cache_events.h"
#include "common/caches/cache_records.h"

// The statistics lines of the cache, each beginning with the prefix; a
// quotient of a zero divisor prints 0.00.
void Cache_print_stats(CacheImp_s* cache, const char* prefix);
// "Status for cache <name>", then the asynchronous and gate status lines.
void Cache_print_status(CacheImp_s* cache);
void Cache_print_async_status(CacheImp_s* cache);
void Cache_print_gate_status(CacheImp_s* cache);
// The queues whose length is sampled before a request joins them.
enum CacheQueueKind : int {
  CACHE_QUEUE_RC = 0,    // read-claim machines in use
  CACHE_QUEUE_CO = 1,    // castout slots in use
  CACHE_QUEUE_PUSH = 2,  // push slots in use
};
// The events a queue kind's samples go to, by kind.
struct CacheQueueStatEvents {
  int max, max_count, count, length;
};
inline constexpr CacheQueueStatEvents Cache_queue_stat_events[] = {
    {CACHE_EV_RC_QUEUE_MAX, CACHE_EV_RC_QUEUE_MAX_COUNT, CACHE_EV_RC_QUEUE_COUNT, CACHE_EV_RC_QUEUE_LENGTH},
    {CACHE_EV_CO_QUEUE_MAX, CACHE_EV_CO_QUEUE_MAX_COUNT, CACHE_EV_CO_QUEUE_COUNT, CACHE_EV_CO_QUEUE_LENGTH},
    {CACHE_EV_PUSH_QUEUE_MAX, CACHE_EV_PUSH_QUEUE_MAX_COUNT, CACHE_EV_PUSH_QUEUE_COUNT, CACHE_EV_PUSH_QUEUE_LENGTH},
};
// The fatal message of a queue kind that is none of the three.
void Cache_queue_stat_unknown(int kind);
// Samples the queue's length (its units in use plus the one about to be
// taken) into its maximum, maximum-reached, sample and length-sum counts,
// while the MCM's statistics are on; the kind is 0 read-claim, 1 castout,
// 2 push. Inline: the callers name the kind, so the counters are fixed
// fields.
[[gnu::always_inline]] inline void Set_Cache_Queue_Stat(CacheImp_s* cache, int kind) {
  if (kind < CACHE_QUEUE_RC || kind > CACHE_QUEUE_PUSH) {
    Cache_queue_stat_unknown(kind);
    return;
  }
  if (!cache || !cache->store || !cache->mcm || !cache->mcm->caches || !cache->mcm->caches->stats_on) return;
  const uint64_t in_use = kind == CACHE_QUEUE_RC   ? pgatebox_main(&cache->gatebox)->in_use
                          : kind == CACHE_QUEUE_CO ? cache->castout_queue.slots.in_use
                                                   : cache->push_queue.slots.in_use;
  const CacheQueueStatEvents& k = Cache_queue_stat_events[kind];
  const uint64_t length = in_use + 1;
  cs_CacheStats_s& stats = cache->store->stats;
  // The units in use grow one at a time, so a new maximum is one above the
  // old.
  if (length > Cache_stat_counter(stats, k.max)) Cache_count_event(cache, k.max, 1);
  if (length == Cache_stat_counter(stats, k.max)) Cache_count_event(cache, k.max_count, 1);
  Cache_count_event(cache, k.length, length);
  Cache_count_event(cache, k.count, 1);
}
// Delays the current job by the cycles of the clock.
inline void Cache_delay_cycles(uint64_t cycles, const time_domain* clock) {
  current_delay_ticks(cycles * clock->scale);
}
