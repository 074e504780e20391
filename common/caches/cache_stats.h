// The report lines of one cache's statistics, the status dump of its
// queues and gates, and the delay of a job by cycles of a clock.
#pragma once

#include <cstdint>

#include "common/caches/cache_records.h"

struct time_domain;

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
// Samples the queue's length (its units in use plus the one about to be
// taken) into its maximum, maximum-reached, sample and length-sum counts,
// while the MCM's statistics are on.
void Set_Cache_Queue_Stat(CacheImp_s* cache, int kind);
// Delays the current job by the cycles of the clock.
void Cache_delay_cycles(uint64_t cycles, const time_domain* clock);
// Samples the length of the queue of the kind (0 read-claim, 1 castout,
// 2 push) before a request joins it.
void Set_Cache_Queue_Stat(CacheImp_s* cache, int kind);
