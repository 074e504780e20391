// One MCM's caches: the checks of its configuration, the descriptors, and
// the L2s with their L1 pairs and the CPUs' handles.
#include "common/caches/cache_hierarchy.h"

#include <cstdio>

#include "common/caches/cache_adapter.h"
#include "common/caches/cache_chip_hooks.h"
#include "common/caches/cache_events.h"
#include "common/caches/cache_ops.h"
#include "common/common/runtime/zorva_stats.h"
#include "common/machines/machine/generic_machine.h"
#include "common/mmdevice/maps/device_mgr.h"
#include "common/mmdevice/maps/memory_map.h"
#include "common/processor/core/processor.h"
#include "common/processor/core/mcm.h"
#include "common/utils/debug_flags.h"
#include "common/utils/sim_error.h"
#include "common/utils/tracked_alloc.h"

namespace {

// Builds one MCM's caches from its configuration, gives each CPU its view of them and frees them
// again. The build goes from descriptors through checks, the event tree and the handle array to
// the caches themselves, and ends by passing the handles to processors and threads. An L2 is made
// before its L1s because they take it as their lower cache, while the L3 and the L2s are attached
// to buses. The caches made are listed in h->caches in creation order, and the free walks that
// list backwards.
enum { kL1I = 0, kL1D = 1, kL2 = 2, kL3 = 3 };
const char* const kLevelNames[4] = {"L1I", "L1D", "L2", "L3"};

// Refuses the build: the message, the machine back in mode 6.
bool Refuse(MCM* mcm, const char* text) {
  FATAL_ERROR(__FILE__, __LINE__, "%s", text);
  if (GenericMachine* machine = mcm->machine) {
    machine->mode = 6;
    // A switch under way ends in mode 6 as well.
    if (machine->pending_mode) machine->pending_mode = 6;
  }
  // The fixed result lets a check report and fail in one statement, as in ok = Refuse(...).
  return false;
}

// What the line store and the queues could not serve, found before any
// cache is made.
bool CheckLevel(MCM* mcm, const char* name, const CacheDescr_s* d, int32_t rc_co_size) {
  char text[256];
  // A level of size 0 has no descriptor and passes unchecked.
  if (!d) return true;
  // A slice must hold at least two lines: 128-byte lines (log2 7) in a 128-byte slice are refused.
  // This also keeps the unsigned subtraction below from wrapping.
  if (d->log2_line_size >= d->log2_slice_size) return Refuse(mcm, "ERROR: Cache Size must allow for multiple lines!");
  uint32_t log2_lines = d->log2_slice_size - d->log2_line_size;
  // A set cannot have more ways than the slice has lines. A 32 KB slice of 128-byte lines gives 15
  // - 7 = 8, so 256 lines and at most 256 ways.
  if (d->log2_associativity > log2_lines) {
    snprintf(text, sizeof text, "ERROR: log of line_count_per_slice (%d) is less than log of associativity (%d)",
             1 << log2_lines, 1 << d->log2_associativity);
    return Refuse(mcm, text);
  }
  // The castout queue and both RC queues take this size, and CacheQueue_init makes neither entries
  // nor a slot gate for a size below 1.
  if (rc_co_size < 1) {
    snprintf(text, sizeof text, "%s Cache RC/CO queue size (%d) must be > 0!", name, rc_co_size);
    return Refuse(mcm, text);
  }
  return true;
}

// Each processor of the MCM gets its CPU's handle, and each of its threads
// with a memory client a copy owned by that client.
void GiveHandles(MCM* mcm) {
  CacheHierarchy* h = mcm->caches;
  GenericMachine* machine = mcm->machine;
  if (!machine || !machine->devices) return;
  const int major = DeviceMgr__GetDeviceMajorNum(machine->devices, "Processor");
  if (major < 0) return;
  uint32_t cpu = 0;
  for (int n = 0;; n++) {
    auto* p = static_cast<ProcessorState*>(DeviceMgr__GetDevice(machine->devices, major, n));
    if (!p) break;
    // cpu counts this MCM's processors only, so it can differ from the device number: if devices 0
    // to 3 belong to another MCM, device 4 gets handle 0.
    if (p->mcm != mcm) continue;
    if (cpu >= h->handle_count) break;
    cache_s* handle = &h->handles[cpu++];
    // Points into h->handles itself, not at a copy, so it is good only until Cache_hierarchy_free.
    p->cache_config = reinterpret_cast<uint64_t*>(handle);
    for (int32_t i = 0; i < p->thread_count; i++) {
      ThreadState* t = &p->threads[i];
      if (!t->memory_client) continue;
      // A record left from before is reused and overwritten, so a thread has at most one.
      if (!t->cache_record) {
        t->cache_record = static_cast<uint64_t*>(
            Tracked_Calloc(sizeof(cache_s), sizeof(cache_s), "cache_s", __FILE__, __LINE__));
        if (!t->cache_record) {
          FATAL_ERROR(__FILE__, __LINE__, "2: Can not allocate main cache data structure");
          return;
        }
      }
      auto* copy = reinterpret_cast<cache_s*>(t->cache_record);
      *copy = *handle;
      // Set after the structure copy, which would otherwise overwrite it with the shared handle's
      // owner.
      copy->owner = t->memory_client;
      t->memory_client->caches = copy;
    }
  }
}

// Takes ownership of the cache. The order of calls matters, since Cache_hierarchy_free relies on a
// lower cache being listed ahead of the caches it serves.
void Keep(CacheHierarchy* h, CacheImp_s* c) {
  h->caches = static_cast<CacheImp_s**>(Tracked_Realloc(h->caches, sizeof(CacheImp_s*) * (h->cache_count + 1),
                                                        sizeof(CacheImp_s*), "CacheImp_s*", __FILE__, __LINE__));
  h->caches[h->cache_count++] = c;
}

}  // namespace

void Cache_hierarchy_init_once(MCM* mcm) {
  if (!mcm || mcm->caches_built) return;
  mcm->caches_built = 1;
  Cache_hierarchy_build(mcm);
  // The build returns no result, so this hook runs after a refused configuration too.
  Cache_Chip_Hooks.register_events(mcm);
}

// The hierarchy record with its configuration must already hang on the MCM, or nothing happens. A
// refused configuration frees the new descriptors and leaves h as it was. A failed handle
// allocation comes later, when h already owns the descriptors, and they stay there for
// Cache_hierarchy_free.
void Cache_hierarchy_build(MCM* mcm) {
  if (!mcm || !mcm->caches) return;
  CacheHierarchy* h = mcm->caches;
  const CacheConfig& c = h->config;
  if (DebugFlag_IsOn(DEBUG_CACHES)) DEBUG_MESSAGE("CACHES", nullptr, nullptr, "turning caching on");
  MESSAGE("Cache sizes ==> L1D is %d bytes, L1I is %d bytes, L2 is %d bytes, L3 is %d bytes\n",
          static_cast<int>(c.l1d.size), static_cast<int>(c.l1i.size), static_cast<int>(c.l2.size),
          static_cast<int>(c.l3.size));
  if (!c.l1d.size && !c.l1i.size && !c.l2.size && !c.l3.size) {
    Refuse(mcm, "1: No caches configured.  Can't turn on caching mode!");
    return;
  }
  if (c.l1d.line_size != c.l1i.line_size)
    FATAL_ERROR(__FILE__, __LINE__, "L1 Data and Instruction cache line sizes must be equal!");

  CacheDescr_s* d[4] = {};
  // The L1I is made with the data cache's line size, so l1d.line_size must be set even when only
  // an L1I is configured.
  if (c.l1i.size) d[kL1I] = CacheDescr_new("L1 Instruction", 1, c.l1i.size, c.l1d.line_size, c.l1i.associativity, 1);
  if (c.l1d.size)
    d[kL1D] = CacheDescr_new("L1 Data", 1, c.l1d.size, c.l1d.line_size, c.l1d.associativity, c.l1d.index_type);
  if (c.l2.size) d[kL2] = CacheDescr_new("L2", c.l2.slices, c.l2.size, c.l2.line_size, c.l2.associativity, 1);
  if (c.l3.size) d[kL3] = CacheDescr_new("L3", 1, c.l3.size, c.l3.line_size, c.l3.associativity, 1);
  // Until the descriptors are stored in h->descr they belong to this function, and a refusal has
  // to free them here.
  auto drop = [&d]() {
    for (CacheDescr_s*& x : d) {
      CacheDescr_free(x);
      x = nullptr;
    }
  };

  const uint32_t cpus = static_cast<uint32_t>(mcm->cpus);
  const uint32_t cpus_per_l2 = c.l1s_per_l2 * c.cpus_per_l1;
  GenericMachine* machine = mcm->machine;
  const int32_t mcms = machine && machine->mcm_count > 0 ? machine->mcm_count : 1;
  const int32_t chips = machine ? machine->number_of_chips : 1;
  const uint32_t chips_per_mcm = static_cast<uint32_t>(chips > 0 ? chips / mcms : 1);
  // Rounds up so that leftover CPUs get an L2 too: 6 CPUs at 4 per L2 give (6 + 3) / 4 = 2, the
  // second serving two. A zero divisor is only sidestepped here and refused below.
  const uint32_t l2_count = cpus_per_l2 ? (cpus + cpus_per_l2 - 1) / cpus_per_l2 : 0;
  // chips / mcms comes out 0 when there are fewer chips than MCMs, such as 2 for 4. All L2s then
  // count as one chip's and get bus index 0.
  const uint32_t l2s_per_chip = chips_per_mcm ? l2_count / chips_per_mcm : l2_count;

  // Everything the caches could not serve is refused before any is made.
  char text[256];
  // The first failure ends the chain, and each later check needs ok, so one refusal is reported
  // per build.
  bool ok = CheckLevel(mcm, "L1 Instruction", d[kL1I], static_cast<int32_t>(c.l1i.rc_co_queue_size)) &&
            CheckLevel(mcm, "L1 Data", d[kL1D], static_cast<int32_t>(c.l1d.rc_co_queue_size)) &&
            CheckLevel(mcm, "L2", d[kL2], static_cast<int32_t>(c.l2.rc_co_queue_size)) &&
            CheckLevel(mcm, "L3", d[kL3], static_cast<int32_t>(c.l3.rc_co_queue_size));
  if (ok && cpus_per_l2 == 0) ok = Refuse(mcm, "L1sPerL2 and CPUsPerL1 must be > 0!");
  // l2s_per_chip divides the L2's number further down, so 0 must not get through; 2 L2s for 4
  // chips would give it.
  if (ok && d[kL2] && l2s_per_chip == 0) {
    snprintf(text, sizeof text, "Fewer L2 caches (%u) than chips per MCM (%u)!", l2_count, chips_per_mcm);
    ok = Refuse(mcm, text);
  }
  if (ok && d[kL2] && (d[kL1I] || d[kL1D]) && c.l2.line_size != c.l1d.line_size)
    ok = Refuse(mcm, "L2 and L1 cache line sizes must be equal!");
  // The L3 takes the L2s' castouts and hands lines back whole.
  if (ok && d[kL3] && d[kL2] && c.l3.line_size != c.l2.line_size)
    ok = Refuse(mcm, "L3 and L2 cache line sizes must be equal!");
  // A fetch copies its instruction line into a buffer of bounded words. (A
  // fetch an L2 serves with longer lines is refused when it is made.)
  if (ok && d[kL1I] && c.l1d.line_size / 4 > static_cast<uint32_t>(MAX_WORDS_PER_ICACHE_LINE)) {
    snprintf(text, sizeof text, "ICache line size %d (ints) is larger that MAX_WORDS_PER_ICACHE_LINE %d",
             static_cast<int>(c.l1d.line_size / 4), MAX_WORDS_PER_ICACHE_LINE);
    ok = Refuse(mcm, text);
  }
  if (!ok) {
    drop();
    return;
  }
  // From here the hierarchy owns the descriptors and drop must not be called.
  for (int i = 0; i < 4; i++) h->descr[i] = d[i];

  // The event tree: "Cache" with a child per level, an event per cache
  // under its level and the cache's own events under that.
  const uint64_t root = ST_RegisterEvent("Cache", 0);
  uint64_t level_event[4];
  for (int i : {kL1I, kL1D, kL2, kL3}) level_event[i] = ST_RegisterEvent(kLevelNames[i], root);
  auto events = [&level_event](CacheImp_s* cache, int level) {
    if (!cache) return;
    Cache_register_events(cache, ST_RegisterEvent(cache->store->name, level_event[level]));
  };

  // With no CPUs, cpus - 1 would wrap to the largest unsigned value. The cpu < cpus test is then
  // what keeps the loops from running.
  const uint32_t first_cpu = 0, last_cpu = cpus ? cpus - 1 : 0;
  h->handle_count = cpus;
  if (cpus) {
    h->handles = static_cast<cache_s*>(
        Tracked_Calloc(sizeof(cache_s) * cpus, sizeof(cache_s), "cache_s", __FILE__, __LINE__));
    if (!h->handles) {
      FATAL_ERROR(__FILE__, __LINE__, "1: Can not allocate main cache data structure");
      // Keeps Cache_handle from indexing an array that does not exist.
      h->handle_count = 0;
      return;
    }
  }
  // One L3 per MCM, on the first bus; its events hang directly under "L3".
  CacheImp_s* l3 = nullptr;
  if (d[kL3]) {
    l3 = CommonCache_new(mcm, 0, d[kL3], CACHE_BOTTOM_BUS, nullptr, 0, 45, static_cast<int32_t>(c.l3.rc_co_queue_size),
                         static_cast<int32_t>(c.l3.push_queue_size), c.l3_tag_delay, c.l3_data_delay, "L3",
                         CACHE_LEVEL_L3, c.l3.rep_mode);
    if (l3) {
      Keep(h, l3);
      Cache_register_events(l3, level_event[kL3]);
    }
  }
  // Depends on the L3 having been made, not just configured.
  const uint32_t l2_flags = l3 ? 77 : 13;
  uint32_t cpu = first_cpu;
  char name[32];
  for (uint32_t i = 0; i < l2_count; i++) {
    CacheImp_s* l2 = nullptr;
    if (d[kL2]) {
      if (l2_count == 1)
        snprintf(name, sizeof name, "L2");
      else
        snprintf(name, sizeof name, "L2-%u", i);
      // The bus index is the L2's chip: with 4 L2s on 2 chips, L2-0 and L2-1 get 0, L2-2 and L2-3
      // get 1. The L2 counts as a top cache as soon as one L1 kind is missing, since nothing lies
      // above it for that kind.
      l2 = CommonCache_new(mcm, i / l2s_per_chip, d[kL2], CACHE_BOTTOM_BUS, nullptr, !d[kL1I] || !d[kL1D], l2_flags,
                           static_cast<int32_t>(c.l2.rc_co_queue_size), static_cast<int32_t>(c.l2.push_queue_size),
                           c.l2_tag_delay, c.l2_data_delay, name, CACHE_LEVEL_L2, c.l2.rep_mode);
      if (l2) {
        Keep(h, l2);
        Cache_adapter_port_init(l2, l2->sim);
      }
      events(l2, kL2);
    }
    // Without an L2 the L1s go to memory, even where there is an L3.
    const uint32_t bottom = l2 ? CACHE_BOTTOM_CACHE : CACHE_BOTTOM_MEMORY;
    const bool plain = l2_count == 1 && cpus <= 1;
    for (uint32_t j = 0; j < c.l1s_per_l2 && cpu <= last_cpu && cpu < cpus; j++) {
      // Numbers the L1 pairs across the whole MCM: with 2 per L2, pair 1 under L2-1 is 1 + 2 * 1 =
      // 3, hence "L1D-3".
      const uint32_t l1 = j + c.l1s_per_l2 * i;
      CacheImp_s *l1i = nullptr, *l1d = nullptr;
      if (d[kL1I]) {
        if (plain)
          snprintf(name, sizeof name, "L1I");
        else
          snprintf(name, sizeof name, "L1I-%u", l1);
        l1i = CommonCache_new(mcm, 0, d[kL1I], bottom, l2, 1, 4, static_cast<int32_t>(c.l1i.rc_co_queue_size),
                              static_cast<int32_t>(c.l1i.push_queue_size), c.l1i_tag_delay, c.l1i_data_delay, name,
                              CACHE_LEVEL_L1I, c.l1i.rep_mode);
        if (l1i) {
          Keep(h, l1i);
          Cache_adapter_port_init_instruction(l1i, l1i->sim);
        }
        events(l1i, kL1I);
      }
      if (d[kL1D]) {
        if (plain)
          snprintf(name, sizeof name, "L1D");
        else
          snprintf(name, sizeof name, "L1D-%u", l1);
        l1d = CommonCache_new(mcm, 0, d[kL1D], bottom, l2, 1, 26, static_cast<int32_t>(c.l1d.rc_co_queue_size),
                              static_cast<int32_t>(c.l1d.push_queue_size), c.l1d_tag_delay, c.l1d_data_delay, name,
                              CACHE_LEVEL_L1D, c.l1d.rep_mode);
        if (l1d) {
          Keep(h, l1d);
          Cache_adapter_port_init(l1d, l1d->sim);
        }
        events(l1d, kL1D);
      }
      // CPUs sharing an L1 pair get equal handles, with null for a level that was not made. The
      // enclosing loop runs without any L1 too, because this is where cpu advances and the handles
      // are filled.
      for (uint32_t k = 0; k < c.cpus_per_l1 && cpu <= last_cpu && cpu < cpus; k++, cpu++)
        h->handles[cpu] = {nullptr, l1i, l1d, l2, l3};
    }
  }
  // Has to come last: threads get copies of the handles, which later changes to h->handles would
  // not reach.
  GiveHandles(mcm);
}

cache_s* Cache_handle(MCM* mcm, uint32_t cpu) {
  if (!mcm || !mcm->caches || cpu >= mcm->caches->handle_count) return nullptr;
  return &mcm->caches->handles[cpu];
}

void Cache_hierarchy_free(CacheHierarchy* h) {
  if (!h) return;
  // Upper caches first: each L2 goes after the L1s it serves.
  for (int32_t i = h->cache_count - 1; i >= 0; i--) CommonCache_free(h->caches[i]);
  Tracked_Free(h->caches, __FILE__, __LINE__);
  Tracked_Free(h->handles, __FILE__, __LINE__);
  // Descriptors go after the caches, which keep pointers to them.
  for (CacheDescr_s*& d : h->descr) {
    CacheDescr_free(d);
    d = nullptr;
  }
  // The record itself stays allocated, with its configuration. With the count at 0, Cache_handle
  // returns null for every CPU.
  h->caches = nullptr;
  h->cache_count = 0;
  h->handles = nullptr;
  h->handle_count = 0;
}
