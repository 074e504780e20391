// A cache's events in the accounting centres and its counters.
#include "common/caches/cache_events.h"

#include <cstring>

#include "common/common/runtime/stats_control.h"
#include "common/common/runtime/zorva_stats.h"
#include "common/machines/record/machine_record.h"
#include "common/processor/config/mcm_record.h"
#include "common/processor/core/emitter/emitter.h"
#include "common/processor/core/decode/iopdesc.h"
#include "common/processor/core/registers/reg_override.h"
#include "common/tsim/src/tsim.h"
#include "common/utils/debug_flags.h"
#include "common/utils/sim_error.h"
#include "tools/emit_reader/emit_data.h"

namespace {

using ll = long long;

// Charges what happens in a cache to accounting centres, as plain counts or as spans of simulated
// time between a start and a stop. Registration turns the two name tables into ids kept in the
// cache, and counting uses such an id directly as a slot index in the centre that
// Cache_stats_centre picks. A cache therefore has to be registered before its events are counted.
// Miss records take a separate path into the emitter's event stream and leave the centres alone.
const char* const kServiceNames[CACHE_SERVICE_EVENTS] = {"CACHE_SERVICE", "RC_MACHINE_STALL", "BUS_STALL",
                                                         "CO_MACHINE_ACQUIRE"};
// The position ties three lists together: index 20 is READ_HIT here, CACHE_EV_READ_HIT in the enum
// and read_hits in Cache_stat_counters. An entry added to one list alone shifts the labels of all
// that follow.
const char* const kStatNames[CACHE_STAT_EVENTS] = {
    "MISS_TIME",          "CASTOUT_DIRTY",        "CASTOUT_CLEAN",        "RC_QUEUE_MAX",
    "RC_QUEUE_MAX_COUNT", "RC_QUEUE_COUNT",       "RC_QUEUE_LENGTH",      "PUSH_QUEUE_MAX",
    "PUSH_QUEUE_MAX_COUNT", "PUSH_QUEUE_COUNT",   "PUSH_QUEUE_LENGTH",    "CO_QUEUE_MAX",
    "CO_QUEUE_MAX_COUNT", "CO_QUEUE_COUNT",       "CO_QUEUE_LENGTH",      "ACCEPTED_CASTOUT",
    "SNOOP_PUSH_COUNT",   "SNOOP_INVALIDATE_COUNT", "SNOOP_INTERVENTION_COUNT", "SNOOP_COUNT",
    "READ_HIT",           "READ_MISS",            "EVICT_HIT",            "EVICT_MISS",
    "WRITE_HIT",          "WRITE_MISS",
};


const char* CentreName(const ST_AC_s* centre) { return centre && centre->name ? centre->name : "<null AC>"; }

}  // namespace

const char* Cache_stat_event_name(int index) {
  return index >= 0 && index < CACHE_STAT_EVENTS ? kStatNames[index] : "";
}

void Cache_register_events(CacheImp_s* cache, uint64_t parent) {
  if (!cache) return;
  for (int i = 0; i < CACHE_SERVICE_EVENTS; i++) cache->service_events[i] = ST_RegisterEvent(kServiceNames[i], parent);
  for (int i = 0; i < CACHE_STAT_EVENTS; i++) cache->stat_events[i] = ST_RegisterEvent(kStatNames[i], parent);
}

// A job without a centre of its own falls through to the root. The result is still null when
// ST_Root is, so the callers test it.
ST_AC_s* Cache_stats_centre(ST_AC_s* centre) {
  if (centre) return centre;
  if (tsim_job* job = tsim_current_job())
    if (auto* own = reinterpret_cast<ST_AC_s*>(ST_Module_Data(job))) return own;
  return ST_Root;
}

void ST_EVENT_Start(ST_AC_s* centre, uint64_t id) {
  // Traced before the Stats_Enabled test, so the line appears with statistics off too. It names
  // the centre as passed, so a null argument shows as "<null AC>" even when the job's centre is
  // charged.
  if (DebugFlag_IsOn(DEBUG_STATISTICS))
    DEBUG_MESSAGE("STATISTICS", nullptr, nullptr, "start event %lld for accounting center %s", static_cast<ll>(id),
                  CentreName(centre));
  if (!Stats_Enabled) return;
  ST_AC_s* c = Cache_stats_centre(centre);
  if (!c) return;
  if (id >= c->slot_count) {
    WARNING(2, "4: ST_EVENT: invalid event id %lld", static_cast<ll>(id));
    return;
  }
  ST_EVENT_STAT& slot = c->slots[id];
  // A nonzero start_job marks a running span. With starts at 100 and 140 and a stop at 200, the
  // slot gains 100 ticks, not 60.
  if (slot.start_job) return;
  tsim_job* job = tsim_current_job();
  slot.start_time = job && job->sim ? tsim_now(job->sim) : ~uint64_t{0};
  // Without a current job this stores 0, so the slot stays idle and a later stop does nothing.
  slot.start_job = reinterpret_cast<uintptr_t>(job);
}

void ST_EVENT_Stop(ST_AC_s* centre, uint64_t id) {
  if (DebugFlag_IsOn(DEBUG_STATISTICS))
    DEBUG_MESSAGE("STATISTICS", nullptr, nullptr, "stop event %lld for accounting center %s", static_cast<ll>(id),
                  CentreName(centre));
  if (!Stats_Enabled) return;
  ST_AC_s* c = Cache_stats_centre(centre);
  if (!c) return;
  if (id >= c->slot_count) {
    WARNING(2, "5: ST_EVENT: invalid event id %lld", static_cast<ll>(id));
    return;
  }
  ST_EVENT_STAT& slot = c->slots[id];
  tsim_job* job = tsim_current_job();
  if (!slot.start_job || slot.start_job != reinterpret_cast<uintptr_t>(job)) return;
  slot.start_job = 0;
  slot.count++;
  // A job without a simulator has no clock; the span is then counted but adds 0 ticks.
  const uint64_t now = job && job->sim ? tsim_now(job->sim) : slot.start_time;
  slot.ticks += now - slot.start_time;
}

// Relies on Cache_count_event for a non-null cache and an index in range. The slot grows by one
// per call whatever the amount: an amount of 5 adds 5 to the store's counter and 1 here.
void Cache_count_event_centre(CacheImp_s* cache, int index) {
  const uint64_t id = cache->stat_events[index];
  if (DebugFlag_IsOn(DEBUG_STATISTICS))
    DEBUG_MESSAGE("STATISTICS", nullptr, nullptr, "event %lld for accounting center %s", static_cast<ll>(id),
                  CentreName(Cache_stats_centre(nullptr)));
  // The caller also comes here for the trace alone, so the switch is tested again.
  if (!Stats_Enabled) return;
  ST_AC_s* c = Cache_stats_centre(nullptr);
  if (!c) return;
  if (id < c->slot_count)
    c->slots[id].count++;
  else
    WARNING(2, "1: ST_EVENT: invalid event id %lld", static_cast<ll>(id));
}

void EmitMiss(CacheImp_s* cache, const MemAccess* access, uint32_t word_a, uint32_t word_b, int read) {
  int tag;
  switch (cache->level) {
    case 0: tag = TAG_L1_ICACHE_MISS; break;
    case 1:
    case 2: tag = TAG_L1_DCACHE_MISS; break;
    case 3:
    case 4: tag = TAG_L2_CACHE_MISS; break;
    default: WARNING(2, "UNKNOWN CACHE TYPE IN EmitMiss"); return;
  }
  // Leaving here also skips the MESSAGE at the end, so miss messages appear only while the stream
  // takes this tag.
  if (!Emitter_Tag_Enabled(tag) || !access) return;
  emit_data* record = emitter_next_record();
  if (!record) return;
  // An access without an owning thread gets its header from the cache's MCM instead.
  ThreadState* thread = access->owner ? access->owner->thread : nullptr;
  if (thread)
    emitter_fill_header(record, tag, thread);
  else
    emitter_fill_header_mcm(record, tag, cache->mcm);
  emit_cache_miss miss{};
  miss.ea = access->ea;
  miss.origin_ea = access->origin_ea;
  miss.ra = access->ra;
  miss.length = static_cast<uint32_t>(static_cast<uint16_t>(access->length));
  miss.word_a = word_a;
  miss.word_b = word_b;
  miss.zero = 0;
  // An instruction miss carries 0 whatever the caller passed; for the others any nonzero value
  // becomes 1.
  miss.read = tag == TAG_L1_ICACHE_MISS ? 0 : (read ? 1 : 0);
  miss.pad = 0;
  std::memcpy(&record->payload.miss, &miss, sizeof miss);
  Emitter_Publish(record);
  const GenericMachine* machine = thread ? thread->machine : (cache->mcm ? cache->mcm->machine : nullptr);
  if (machine && machine->cache_miss_messages) {
    const char* level = tag == TAG_L1_ICACHE_MISS ? "L1I" : tag == TAG_L1_DCACHE_MISS ? "L1D" : "L2";
    MESSAGE("%s MISS effective 0x%016llX real 0x%016llX\n", level, static_cast<unsigned long long>(access->ea),
            static_cast<unsigned long long>(access->ra));
  }
}
