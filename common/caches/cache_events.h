// Where a cache's time goes and what happened in it: its events in the
// accounting centres, its counters, and the statistics report of every
// processor's caches.
#pragma once

#include <cstdint>

#include "common/caches/cache_records.h"

struct GenericMachine;
struct ST_AC_s;
struct MemAccess;

// Counter indexes of the statistics events, in the store's counter order.
enum CacheStatEvent : int {
  CACHE_EV_MISS_TIME = 0,
  CACHE_EV_CASTOUT_DIRTY,
  CACHE_EV_CASTOUT_CLEAN,
  CACHE_EV_RC_QUEUE_MAX,
  CACHE_EV_RC_QUEUE_MAX_COUNT,
  CACHE_EV_RC_QUEUE_COUNT,
  CACHE_EV_RC_QUEUE_LENGTH,
  CACHE_EV_PUSH_QUEUE_MAX,
  CACHE_EV_PUSH_QUEUE_MAX_COUNT,
  CACHE_EV_PUSH_QUEUE_COUNT,
  CACHE_EV_PUSH_QUEUE_LENGTH,
  CACHE_EV_CO_QUEUE_MAX,
  CACHE_EV_CO_QUEUE_MAX_COUNT,
  CACHE_EV_CO_QUEUE_COUNT,
  CACHE_EV_CO_QUEUE_LENGTH,
  CACHE_EV_ACCEPTED_CASTOUT,
  CACHE_EV_SNOOP_PUSH_COUNT,
  CACHE_EV_SNOOP_INVALIDATE_COUNT,
  CACHE_EV_SNOOP_INTERVENTION_COUNT,
  CACHE_EV_SNOOP_COUNT,
  CACHE_EV_READ_HIT,
  CACHE_EV_READ_MISS,
  CACHE_EV_EVICT_HIT,
  CACHE_EV_EVICT_MISS,
  CACHE_EV_WRITE_HIT,
  CACHE_EV_WRITE_MISS,
};

// The service events' indexes.
enum CacheServiceEvent : int {
  CACHE_EV_CACHE_SERVICE = 0,
  CACHE_EV_RC_MACHINE_STALL,
  CACHE_EV_BUS_STALL,
  CACHE_EV_CO_MACHINE_ACQUIRE,
};

// The name of the statistics event of the index ("MISS_TIME" ...).
const char* Cache_stat_event_name(int index);

// Registers the cache's 30 events under the parent and keeps their ids.
void Cache_register_events(CacheImp_s* cache, uint64_t parent);

// The centre to charge: the one given, else the current job's, else the
// root centre.
ST_AC_s* Cache_stats_centre(ST_AC_s* centre);
// A span of simulated time in the centre (none: the current one); a slot
// already started keeps its first start, and only the job that started it
// ends it.
void ST_EVENT_Start(ST_AC_s* centre, uint64_t id);
void ST_EVENT_Stop(ST_AC_s* centre, uint64_t id);

// One occurrence of the statistics event: the store's counter grows by the
// amount and the centre counts it, while the MCM's statistics are on.
void Cache_count_event(CacheImp_s* cache, int index, uint64_t amount);
// The miss record of one access in the event stream (L1I, L1D or L2 by the
// cache's level), when the stream takes records of that kind. Read is 1 for
// a read miss, 0 for a write miss.
void EmitMiss(CacheImp_s* cache, const MemAccess* access, uint32_t word_a, uint32_t word_b, int read);
// The counter of the index in the store.
uint64_t& Cache_stat_counter(cs_CacheStats_s& stats, int index);
