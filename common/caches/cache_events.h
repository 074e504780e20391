// Where a cache's time goes and what happened in it: its events in the
// accounting centres, its counters, and the statistics report of every
// processor's caches.
#pragma once

#include <cstdint>

#include "common/caches/cache_records.h"
#include "common/common/runtime/stats_control.h"
#include "common/processor/config/mcm_record.h"
#include "common/utils/debug_flags.h"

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

// The miss record of one access in the event stream (L1I, L1D or L2 by the
// cache's level), when the stream takes records of that kind. Read is 1 for
// a read miss, 0 for a write miss.
void EmitMiss(CacheImp_s* cache, const MemAccess* access, uint32_t word_a, uint32_t word_b, int read);
// The store's counters in event order.
inline constexpr uint64_t cs_CacheStats_s::* Cache_stat_counters[CACHE_STAT_EVENTS] = {
    &cs_CacheStats_s::miss_service_time,  &cs_CacheStats_s::castouts_dirty,
    &cs_CacheStats_s::castouts_clean,     &cs_CacheStats_s::rc_queue_max,
    &cs_CacheStats_s::rc_queue_at_max,    &cs_CacheStats_s::rc_queue_samples,
    &cs_CacheStats_s::rc_queue_total,     &cs_CacheStats_s::push_queue_max,
    &cs_CacheStats_s::push_queue_at_max,  &cs_CacheStats_s::push_queue_samples,
    &cs_CacheStats_s::push_queue_total,   &cs_CacheStats_s::co_queue_max,
    &cs_CacheStats_s::co_queue_at_max,    &cs_CacheStats_s::co_queue_samples,
    &cs_CacheStats_s::co_queue_total,     &cs_CacheStats_s::castouts_accepted,
    &cs_CacheStats_s::snoop_pushes,       &cs_CacheStats_s::snoop_invalidates,
    &cs_CacheStats_s::snoop_interventions, &cs_CacheStats_s::snoop_total,
    &cs_CacheStats_s::read_hits,          &cs_CacheStats_s::read_misses,
    &cs_CacheStats_s::eviction_hits,      &cs_CacheStats_s::eviction_misses,
    &cs_CacheStats_s::write_hits,         &cs_CacheStats_s::write_misses,
};

// The counter of the index in the store.
inline uint64_t& Cache_stat_counter(cs_CacheStats_s& stats, int index) { return stats.*Cache_stat_counters[index]; }

// The trace line and the centre's count of one occurrence whose counter
// has grown (Cache_count_event).
void Cache_count_event_centre(CacheImp_s* cache, int index);

// One occurrence of the statistics event: the store's counter grows by the
// amount and the centre counts it, while the MCM's statistics are on.
// Inline: the callers name the event, so the counter is a fixed field.
[[gnu::always_inline]] inline void Cache_count_event(CacheImp_s* cache, int index, uint64_t amount) {
  if (!cache || index < 0 || index >= CACHE_STAT_EVENTS) return;
  if (!cache->mcm || !cache->mcm->caches || !cache->mcm->caches->stats_on) return;
  Cache_stat_counter(cache->store->stats, index) += amount;
  if (DebugFlag_IsOn(DEBUG_STATISTICS) || Stats_Enabled) Cache_count_event_centre(cache, index);
}
