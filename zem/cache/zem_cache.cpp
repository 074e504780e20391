// The SPEs' atomic caches: construction, the DMA hook and the helpers.
#include "zem/cache/zem_cache.h"

#include <algorithm>
#include <cstdio>
#include <vector>

#include "common/caches/cache_access.h"
#include "common/caches/cache_bus_trans.h"
#include "common/caches/cache_chip_hooks.h"
#include "common/caches/cache_config.h"
#include "common/caches/cache_events.h"
#include "common/caches/cache_mode.h"
#include "common/caches/cache_ops.h"
#include "common/caches/cache_queues.h"
#include "common/caches/cache_records.h"
#include "common/caches/cache_report.h"
#include "common/caches/cache_reservations.h"
#include "common/caches/cache_snoop.h"
#include "common/caches/cache_stats.h"
#include "common/caches/simple_cache.h"
#include "common/caches/cache_store.h"
#include "common/caches/victim_cache.h"
#include "common/common/runtime/zorva_stats.h"
#include "common/machines/machine/generic_machine.h"
#include "common/mmdevice/maps/memory_map.h"
#include "common/processor/config/mcm_record.h"
#include "common/processor/core/decode/iopdesc.h"
#include "common/processor/core/processor_hooks.h"
#include "common/processor/core/storage/reservation.h"
#include "common/tsim/src/tsim.h"
#include "common/utils/debug_flags.h"
#include "common/utils/guest_endian.h"
#include "common/utils/sim_error.h"
#include "common/utils/tracked_alloc.h"
#include "zem/cache/cache_biu.h"
#include "zem/chip/mfc/mfc.h"
#include "zem/chip/mfc/mfc_biu.h"
#include "zem/chip/vorn_chip.h"
#include "zem/chip/zem_hooks.h"

const ZemAtomicCacheSettings Zem_Atomic_Cache = {
    .descr_name = "SPU-L1",
    .slices = 1,
    .size = 1024,
    .associativity = 8,
    .line_size = 128,
    .rc_co_queue = 2,
    .push_queue = 2,
    .tag_delay = 6,
    .data_delay = 18,
    .replacement = 0,
};

namespace {

constexpr const char* kSource = "zem/cache/zem_cache";

using ull = unsigned long long;

template <typename Fn>
void ForEachAtomic(MCM* mcm, Fn fn) {
  ZEM_VORN* chip = mcm ? mcm->chip : nullptr;
  for (int i = 0; i < ZEM_VORN_SPE_Count(chip); i++) {
    SPUComplexData* mfc = chip->spes[i].mfc;
    if (!mfc || !mfc->atomic_cache || !mfc->atomic_cache->store) continue;
    if (!fn(&chip->spes[i], mfc->atomic_cache)) return;
  }
}

const time_domain* BaseClock(const MCM* mcm) {
  return mcm && mcm->machine ? mcm->machine->base_domain : nullptr;
}

// The bytes of the access inside the line that holds them; none when the
// atomic cache does not hold the line or the access crosses it.
uint8_t* HeldBytes(CacheImp_s* cache, const MemAccess* access) {
  uint32_t state = 0;
  const int line = cs_find_real(cache->store, access->ra, &state, nullptr);
  if (line < 0 || state == cs_State_Invalid) return nullptr;
  const uint64_t offset = access->ra & cache->store->line_offset_mask;
  if (offset + static_cast<uint64_t>(access->length) > cache->line_size) return nullptr;
  return cs_line_data(cache->store, line) + offset;
}

}  // namespace

void zem_cache_enable(SPE_t* spe) {
  if (Zem_Atomic_Cache.size == 0) {
    FATAL_ERROR(kSource, __LINE__, "2: No caches configured.  Can't turn on caching mode!");
    return;
  }
  zem_cache_create(spe && spe->chip ? spe->chip->machine : nullptr, spe);
}

void zem_cache_create(GenericMachine*, SPE_t* spe) {
  SPUComplexData* mfc = spe ? spe->mfc : nullptr;
  MemoryClient* client = mfc ? mfc->dmaq.client : nullptr;
  MCM* mcm = spe && spe->chip ? spe->chip->mcm : nullptr;
  // 1. Once per SPE.
  if (!client || !mcm || client->caches) return;
  // 2. The handle.
  if (DebugFlag_IsOn(DEBUG_CACHES))
    DEBUG_MESSAGE("CACHES", nullptr, nullptr, "%s: Initializing caches", MFC_PrintName(mfc));
  auto* handle = static_cast<cache_s*>(Tracked_Calloc(sizeof(cache_s), sizeof(cache_s), "cache_s", __FILE__, __LINE__));
  if (!handle) {
    FATAL_ERROR(kSource, __LINE__, "2: Can not allocate main cache data structure");
    return;
  }
  // 3. The descriptor and the cache.
  const ZemAtomicCacheSettings& s = Zem_Atomic_Cache;
  CacheDescr_s* descr = CacheDescr_new(s.descr_name, s.slices, s.size, s.line_size, s.associativity, 1);
  char name[64];
  std::snprintf(name, sizeof name, "%s Atomic", MFC_PrintName(mfc));
  CacheImp_s* cache =
      descr ? CommonCache_new(mcm, 0, descr, CACHE_BOTTOM_CREATOR, nullptr, 1, ZEM_ATOMIC_CACHE_FLAGS, s.rc_co_queue,
                              s.push_queue, s.tag_delay, s.data_delay, name, ZEM_ATOMIC_CACHE_LEVEL,
                              s.replacement)
            : nullptr;
  if (!cache) {
    if (descr) CacheDescr_free(descr);
    Tracked_Free(handle, __FILE__, __LINE__);
    return;
  }
  // 4. Its own bottoms, and the SPE's bus interface unit, when that is on
  // a bus.
  Cache_install_biu_operations(cache);
  if (SPUBiu* unit = mfc->biu; unit && unit->on_bus) {
    cache->bus = unit->bus;
    cache->bus_agent = unit->agent_id;
    cache->bus_id = static_cast<uint16_t>(unit->bus_number);
  }
  cache->bus_agent_record = spe;
  mfc->atomic_cache = cache;
  mfc->biu_cache = cache;
  mfc->bus_requests = 0;
  // 5. The handle holds it as L1D alone.
  handle->owner = nullptr;
  handle->l1d = cache;
  client->caches = handle;
  // 6. Its events, at once when the MCM's caches are built, else when they
  // are: event ids last as long as the program, and a machine that never
  // enters a cache mode takes none.
  if (mcm->caches_built) zem_cache_register_events(mcm);
}

void zem_cache_register_events(MCM* mcm) {
  ForEachAtomic(mcm, [](SPE_t*, CacheImp_s* cache) {
    if (cache->service_events[0] != 0) return true;
    const uint64_t root = ST_RegisterEvent("Cache", 0);
    const uint64_t atomic = ST_RegisterEvent("Atomic", root);
    Cache_register_events(cache, ST_RegisterEvent(cache->store->name, atomic));
    return true;
  });
}

void zem_cache_release(SPE_t* spe) {
  SPUComplexData* mfc = spe ? spe->mfc : nullptr;
  if (!mfc) return;
  for (simple_cache_t*& simple : mfc->simple_caches) {
    simple_cache_free(simple);
    simple = nullptr;
  }
  if (!mfc->atomic_cache) return;
  CacheImp_s* cache = mfc->atomic_cache;
  MemoryClient* client = mfc->dmaq.client;
  if (client && client->caches && client->caches->l1d == cache) {
    Tracked_Free(client->caches, __FILE__, __LINE__);
    client->caches = nullptr;
  }
  CacheDescr_s* descr = cache->descr;
  CommonCache_free(cache);
  if (descr) CacheDescr_free(descr);
  mfc->atomic_cache = mfc->biu_cache = nullptr;
}

void cacheHook(GenericMachine* machine, uint64_t pa, uint64_t length, int kind) {
  // 1. The functional modes reach memory only.
  if (!machine || machine->mode < 7) return;
  // 2. Every processor's L2, each once: a line that any of them holds
  // modified must reach memory before the MFC reads it, and no copy may
  // outlive the MFC's write.
  std::vector<CacheImp_s*> l2s;
  Cache_for_each_handle(
      machine,
      [](cache_s* h, void* context) {
        auto* list = static_cast<std::vector<CacheImp_s*>*>(context);
        if (h->l2 && h->l2->store && std::find(list->begin(), list->end(), h->l2) == list->end())
          list->push_back(h->l2);
      },
      &l2s);
  if (l2s.empty()) return;
  uint32_t snoop_type = 0;
  if (kind == 0) {
    snoop_type = SNOOP_RWNITC;
  } else if (kind == 1) {
    snoop_type = SNOOP_WRITE_W_FLUSH;
  } else {
    INTERNAL_ERROR(kSource, __LINE__, "cacheHook(): Unexpected Snoop type %d", kind);
  }
  // 3. Every line of the range, cut to simulated memory.
  if (length == 0) return;
  const MachineRamRegion* region = nullptr;
  for (int32_t r = 0; r < machine->memory_regions && r < MACHINE_MAX_RAM_REGIONS; r++)
    if (pa >= machine->regions[r].start && pa <= machine->regions[r].end) region = &machine->regions[r];
  if (!region) return;
  if (length - 1 > region->end - pa) length = region->end - pa + 1;
  for (CacheImp_s* l2 : l2s) {
    const uint64_t last = cs_line_base(l2->store, pa + length - 1);
    for (uint64_t line = cs_line_base(l2->store, pa);; line += l2->line_size) {
      snoopCache(l2, snoop_type, line);
      if (line >= last) break;
    }
  }
  // The L3 holds the L2s' castouts newer than memory: it writes them back
  // and gives them up, so that the MFC reads the newest bytes and no old
  // copy comes back by intervention over what the MFC writes.
  bool l3_pushed = false;
  if (CacheImp_s* l3 = Cache_victim_of(l2s[0]); l3 && l3->store) {
    const uint64_t last = cs_line_base(l3->store, pa + length - 1);
    for (uint64_t line = cs_line_base(l3->store, pa);; line += l3->line_size) {
      if (cs_find_real(l3->store, line, nullptr, nullptr) != -1) {
        Cache_victim_untimed(l3, SNOOP_FLUSH, line, nullptr);
        l3_pushed = true;
      }
      if (line >= last) break;
    }
    l2s.push_back(l3);
  }
  // 4. A job waits for the pushes it started.
  MCM* mcm = machine->mcms && machine->mcm_count > 0 ? machine->mcms[0] : nullptr;
  const time_domain* clock = mcm ? BaseClock(mcm) : nullptr;
  auto pending = [&l2s] {
    for (CacheImp_s* l2 : l2s)
      if (counter_value(&l2->push_queue.counter) > 0) return true;
    return false;
  };
  if (!tsim_current_job() || !clock || (!pending() && !l3_pushed)) return;
  while (pending()) Cache_delay_cycles(1, clock);
  Cache_delay_cycles(2000, clock);
}

void zem_cache_print_stats(MCM* mcm) {
  ForEachAtomic(mcm, [](SPE_t*, CacheImp_s* cache) {
    Cache_print_stats(cache, cache->store->name);
    return true;
  });
}

void zem_cache_reset_stats(MCM* mcm) {
  ForEachAtomic(mcm, [](SPE_t*, CacheImp_s* cache) {
    cache->store->stats = cs_CacheStats_s{};
    return true;
  });
}

void zem_cache_invalidate_line(MCM* mcm, uint64_t line_address) {
  ForEachAtomic(mcm, [line_address](SPE_t*, CacheImp_s* cache) {
    const uint64_t base = cs_line_base(cache->store, line_address);
    for (int line; (line = cs_find_real(cache->store, base, nullptr, nullptr)) != -1;)
      cs_replace_state(cache->store, line, base, nullptr, cs_State_Invalid);
    return true;
  });
}

void zem_cache_noeffect_write(MCM* mcm, MemAccess* access, uint64_t value) {
  if (!access || access->length < 1 || access->length > 8) return;
  ForEachAtomic(mcm, [access, value](SPE_t*, CacheImp_s* cache) {
    if (uint8_t* bytes = HeldBytes(cache, access)) guest::st(bytes, static_cast<unsigned>(access->length), value);
    return true;
  });
}

int zem_cache_noeffect_read(MCM* mcm, MemAccess* access, uint64_t* value) {
  if (!access || !value || access->length < 1 || access->length > 8) return 3;
  int status = 3;
  ForEachAtomic(mcm, [&](SPE_t*, CacheImp_s* cache) {
    const uint8_t* bytes = HeldBytes(cache, access);
    if (!bytes) return true;
    *value = guest::ld(bytes, static_cast<unsigned>(access->length));
    status = 0;
    return false;
  });
  return status;
}

void zem_cache_write_back(MCM* mcm) {
  GenericMachine* machine = mcm ? mcm->machine : nullptr;
  ForEachAtomic(mcm, [machine](SPE_t*, CacheImp_s* cache) {
    Cache_write_back_all_lines(machine, cache);
    return true;
  });
}

void zem_cache_quiesce(MCM* mcm) {
  const time_domain* clock = BaseClock(mcm);
  if (!clock || !tsim_current_job()) return;
  ForEachAtomic(mcm, [clock](SPE_t* spe, CacheImp_s*) {
    while (spe->mfc->bus_requests > 0) Cache_delay_cycles(2, clock);
    return true;
  });
}

bool zem_cache_untimed_snoop(MCM* mcm, uint64_t line_address, bool claim) {
  bool kept = false;
  ForEachAtomic(mcm, [&](SPE_t*, CacheImp_s* cache) {
    cs_CacheStore_s* cs = cache->store;
    const uint64_t base = cs_line_base(cs, line_address);
    // A claim takes the reservations first: a conditional store of the
    // atomic cache retried on the bus meanwhile then gives up.
    if (claim)
      for (Reservation_Info_s* r = cache->reservations; r; r = r->next) Reservation_Revoke(r->record, base);
    // A request of the atomic cache in flight on the line's set finishes
    // first, as the bus would have ordered the two: its fill is snooped
    // too. Its castouts and pushes of the line reach memory first.
    tsim_gate* set = nullptr;
    if (tsim_current_job()) {
      set = pgatebox_gate(&cache->gatebox, static_cast<int32_t>(cs_request_set(cs, base, base)));
      gate_enter(set);
      Cache_wait_line_free(cache, base);
    }
    uint32_t state = 0;
    const int line = cs_find_real(cs, base, &state, nullptr);
    if (line != -1) {
      Cache_count_event(cache, CACHE_EV_SNOOP_COUNT, 1);
      if (cs_state_is_dirty(state)) {
        MemoryClient client{};
        client.mcm = cache->mcm;
        PA_copy_buffer_directly_to(&client, base, cs_line_data(cs, line), static_cast<int64_t>(cache->line_size), 0);
        Cache_count_event(cache, CACHE_EV_SNOOP_INTERVENTION_COUNT, 1);
      }
      if (claim) {
        AbandonLine(cache, line, base, nullptr, 0);
        Cache_count_event(cache, CACHE_EV_SNOOP_INVALIDATE_COUNT, 1);
      } else {
        cs_set_state(cs, line, base, cs_State_S);
        kept = true;
      }
    }
    if (set) gate_leave(set);
    return true;
  });
  return kept;
}

void zem_cache_revoke_reservations(MCM* mcm, uint64_t real_address) {
  ZEM_VORN* chip = mcm ? mcm->chip : nullptr;
  for (int i = 0; i < ZEM_VORN_SPE_Count(chip); i++) {
    SPUComplexData* mfc = chip->spes[i].mfc;
    MemoryClient* client = mfc ? mfc->dmaq.client : nullptr;
    if (!client) continue;
    // A reservation its atomic cache keeps goes when that cache snoops a
    // claim of the line; the claim the SPE's own conditional store makes
    // must not take it on the way.
    if (mfc->atomic_cache && Cache_find_reservation(mfc->atomic_cache, client)) continue;
    Reservation_Revoke(client, real_address);
  }
}

namespace {

int StoreOrFlushLine(MemoryClient* client, MemAccess* access, bool flush) {
  MCM* mcm = client ? client->mcm : nullptr;
  GenericMachine* machine = mcm ? mcm->machine : nullptr;
  if (!machine || machine->mode < 7 || !access || access->length <= 0) return 0;
  if (!Cache_in_simulated_memory(machine, access->ra)) return 0;
  CacheImp_s* atomic = client->caches ? client->caches->l1d : nullptr;
  const uint64_t length = static_cast<uint64_t>(access->length);
  if (atomic && Cache_biu_takes_the_bus(atomic)) {
    // Each line's new state here, then its store or flush on the bus (the
    // common caches' own step: it leaves the directory gate it is given).
    // A coherence block may hold more than one line.
    std::vector<uint8_t> data(atomic->line_size);
    int status = 0;
    const uint64_t last = cs_line_base(atomic->store, access->ra + length - 1);
    for (uint64_t line = cs_line_base(atomic->store, access->ra);; line += atomic->line_size) {
      gate_enter(&atomic->dir_cpu_gate);
      const int done = flush ? CO_snoop_flush_line(atomic, client, line, data.data())
                             : CO_snoop_store_line(atomic, client, line, line, data.data());
      if (status == 0) status = done;
      if (line >= last) break;
    }
    return status;
  }
  if (flush)
    Cache_flush_range_no_job(mcm, access->ra, length);
  else
    Cache_write_back_range(mcm, access->ra, length);
  return 0;
}

}  // namespace

int zem_cache_dcbst(MemoryClient* client, MemAccess* access) { return StoreOrFlushLine(client, access, false); }

int zem_cache_dcbf(MemoryClient* client, MemAccess* access) { return StoreOrFlushLine(client, access, true); }

void ZemCache_FillHooks() {
  Zem_Hooks.cache.dcbst = zem_cache_dcbst;
  Zem_Hooks.cache.dcbf = zem_cache_dcbf;
  Zem_Hooks.cache.enable = zem_cache_enable;
  Zem_Hooks.cache.release = zem_cache_release;
  Zem_Hooks.cache.dma_access = cacheHook;
  Zem_Hooks.cache.simple_print_stats = SimpleCache_print_stats;
  Zem_Hooks.cache.read_line = PA_Read_Memory_Bytes;
  Zem_Hooks.cache.write_line = PA_Write_Memory_Cached;
  Processor_Hooks.chip.mfc_revoke_reservations = zem_cache_revoke_reservations;
  Zem_Hooks.cache.snoop_response = zem_cache_snoop_response;
  Zem_Hooks.cache.process_cresp = zem_cache_process_cresp;
  Zem_Hooks.cache.recv_notice = zem_cache_recv_notice;
  Zem_Hooks.cache.done_notice = zem_cache_done_notice;
  Cache_Chip_Hooks.register_events = zem_cache_register_events;
  Cache_Chip_Hooks.print_stats = zem_cache_print_stats;
  Cache_Chip_Hooks.reset_stats = zem_cache_reset_stats;
  Cache_Chip_Hooks.invalidate_line = zem_cache_invalidate_line;
  Cache_Chip_Hooks.noeffect_write = zem_cache_noeffect_write;
  Cache_Chip_Hooks.noeffect_read = zem_cache_noeffect_read;
  Cache_Chip_Hooks.write_back = zem_cache_write_back;
  Cache_Chip_Hooks.quiesce = zem_cache_quiesce;
  Cache_Chip_Hooks.untimed_snoop = zem_cache_untimed_snoop;
}
