// The non-cacheable unit of the L2s (the cache-inhibited reads and writes
// that reach a cache with flag 1) and the sync of the data caches.
#include "common/caches/cache_access.h"
#include "common/caches/cache_events.h"
#include "common/caches/cache_ops.h"
#include "common/caches/cache_ops_later.h"
#include "common/machines/record/machine_record.h"
#include "common/mmdevice/maps/memory_map.h"
#include "common/processor/config/mcm_record.h"
#include "common/processor/core/decode/iopdesc.h"
#include "common/tsim/src/tsim.h"
#include "common/tsim/src/tsim_gate.h"
#include "common/utils/sim_error.h"

namespace {

using ull = unsigned long long;

// Gives null for a cache without an MCM. Cache_in_simulated_memory answers false for null, so such
// a cache's accesses take the mapped-register path.
GenericMachine* MachineOf(const CacheImp_s* cache) { return cache->mcm ? cache->mcm->machine : nullptr; }

// Times one service from construction to the end of the scope, so every return path stops the
// event it started. Copying is deleted because a second destructor would stop the same event
// twice.
class ServiceSpan {
 public:
  explicit ServiceSpan(CacheImp_s* cache) : id_(cache->service_events[CACHE_EV_CACHE_SERVICE]) {
    ST_EVENT_Start(nullptr, id_);
  }
  ~ServiceSpan() { ST_EVENT_Stop(nullptr, id_); }
  ServiceSpan(const ServiceSpan&) = delete;
  ServiceSpan& operator=(const ServiceSpan&) = delete;

 private:
  uint64_t id_;
};

// The state of the cache's copy of the access's line (0 when it has none).
uint32_t HeldState(CacheImp_s* cache, const MemAccess* access) {
  if (!cache->store) return cs_State_Invalid;
  uint32_t state = cs_State_Invalid;
  // The real address is first rounded down to its line: with 128-byte lines, 0x1234 is looked up
  // as 0x1200.
  if (cs_find_real(cache->store, cs_line_base(cache->store, access->ra), &state, nullptr) == -1)
    return cs_State_Invalid;
  return state;
}

// A coherent access first sends a modified copy of the line down with the
// cache's own flush.
void FlushModified(CacheImp_s* cache, CacheOpArgs* args) {
  MemAccess flush = *args->access;
  flush.wimg &= ~static_cast<uint32_t>(MEM_WIMG_I);
  CacheOpArgs down{};
  down.client = args->client;
  down.access = &flush;
  // The flush lives on this stack frame, so the operation may use it only until it returns. Its
  // result is not passed on.
  Cache_dispatch(cache, SLOT_Cache_dcbf, &down);
}

}  // namespace

bool Cache_in_simulated_memory(const GenericMachine* machine, uint64_t address) {
  if (!machine || machine->memory_regions <= 0 || !machine->region_memory) return false;
  // Shifting a 64-bit value by 64 or more is undefined in C++, so such a shift means one region,
  // index 0. With a shift of 28, address 0x23456789 gives index 2.
  const uint64_t index = machine->region_shift >= 64 ? 0 : address >> machine->region_shift;
  // The comparison is made in 64 bits, so a very high address cannot wrap round to a valid index.
  if (index >= static_cast<uint64_t>(machine->memory_regions)) return false;
  if (!machine->region_memory[index]) return false;
  const MachineRamRegion& region = machine->regions[index];
  // A region may fill only part of its slot, so its bounds are checked as well; the end address is
  // part of the region.
  return address >= region.start && address <= region.end;
}

int PA_Read_Cached_Memory_Data(CacheImp_s* cache, CacheOpArgs* args) {
  MemAccess* a = args->access;
  if (!a) return CACHE_ACCESS_FAILED;
  ServiceSpan span(cache);
  if (!(a->wimg & MEM_WIMG_I)) FATAL_ERROR(__FILE__, __LINE__, "NCU called with cachable Sized_Read");
  const uint32_t state = HeldState(cache, a);
  // With M set, a dirty copy is flushed before memory is read, or the read would miss the newest
  // bytes. With M clear, the access only warns and goes on to memory.
  if (a->wimg & MEM_WIMG_M) {
    if (cs_state_is_dirty(state)) FlushModified(cache, args);
  } else if (cs_state_is_dirty(state)) {
    WARNING(2, "NCU Read for M=0 found in cache with state Modified for EA 0x%016llX, PA 0x%016llX",
            static_cast<ull>(a->ea), static_cast<ull>(a->ra));
  }
  uint64_t scratch = 0;
  // A caller that wants no value may leave value_out null; the read is still carried out into the
  // scratch word.
  uint64_t* value = args->value_out ? args->value_out : &scratch;
  if (Cache_in_simulated_memory(MachineOf(cache), a->ra)) {
    // An address of simulated memory always has its bytes.
    CacheOpArgs down = *args;
    down.value_out = value;
    Cache_dispatch(cache, SLOT_CO_NC_Sized_Read_bottom, &down);
    return 0;
  }
  // Outside simulated memory the address is tried as a mapped register, which needs a client; a
  // missing client counts as a failed access.
  if (!args->client || !Read_Memory_Reg(args->client, a->ra, a->length, value, 0, 0)) {
    FATAL_ERROR(__FILE__, __LINE__, "PA_Read_Cached_Memory_Data attempt to access illegal memory!");
    // The failure reaches the storage layer, which raises its machine check.
    return CACHE_ACCESS_FAILED;
  }
  return 0;
}

int PA_Write_Cached_Memory_Data(CacheImp_s* cache, CacheOpArgs* args) {
  MemAccess* a = args->access;
  if (!a) return CACHE_ACCESS_FAILED;
  ServiceSpan span(cache);
  if (!(a->wimg & MEM_WIMG_I)) FATAL_ERROR(__FILE__, __LINE__, "NCU called with cachable Sized_Write");
  const uint32_t state = HeldState(cache, a);
  if (a->wimg & MEM_WIMG_M) {
    // The flush has to precede the write, or the older bytes of the dirty line could later
    // overwrite the new ones.
    if (cs_state_is_dirty(state)) FlushModified(cache, args);
  } else if (cs_state_is_dirty(state)) {
    WARNING(2, "NCU Write for M=0 found in cache with state Modified for EA 0x%016llX, PA 0x%016llX",
            static_cast<ull>(a->ea), static_cast<ull>(a->ra));
  } else if (state != cs_State_Invalid) {
    WARNING(3, "NCU Write for M=0 found in cache with (non-Modified) state %d for EA 0x%016llX, PA 0x%016llX",
            static_cast<int>(state), static_cast<ull>(a->ea), static_cast<ull>(a->ra));
  }
  if (Cache_in_simulated_memory(MachineOf(cache), a->ra)) {
    // Args go down unchanged, since the value to write is already in them.
    Cache_dispatch(cache, SLOT_CO_NC_Sized_Write_bottom, args);
    return 0;
  }
  if (!args->client || !Write_Mapped_Memory_Reg(args->client, a->ra, a->length, args->value, 0, 0)) {
    FATAL_ERROR(__FILE__, __LINE__, "PA_Write_Cached_Memory_Data attempt to access illegal memory!");
    return CACHE_ACCESS_FAILED;
  }
  return 0;
}

int CO_Sync_imp(CacheImp_s* cache, CacheOpArgs* args) {
  ServiceSpan span(cache);
  // Outside a job nothing is in flight and nothing may wait.
  if (tsim_current_job()) {
    // Touch_line passes through this same gate, so touches are held back while the queued pushes
    // drain.
    gate_enter(&cache->touch_gate);
    counter_wait(&cache->push_queue.counter);
    gate_leave(&cache->touch_gate);
    // Every read-claim machine working on a set finishes first.
    const uint32_t sets = cache->store ? cs_set_count(cache->store) : 0;
    for (uint32_t set = 0; set < sets; set++) {
      tsim_gate* gate = pgatebox_gate(&cache->gatebox, static_cast<int>(set));
      gate_enter(gate);
      // Each gate is entered only to be left again: getting in shows that its earlier holder is
      // gone. The set's gate is taken before the main one and released after it, and no set's gate
      // is held while waiting for the next.
      pgate_enter(pgatebox_main(&cache->gatebox), 2);
      pgate_leave(pgatebox_main(&cache->gatebox));
      gate_leave(gate);
    }
  }
  // The slot is optional: Cache_fill_operations leaves it empty for a write-back cache above
  // another cache. Dispatching it unchecked would then raise an internal error.
  if (Cache_has_operation(cache, SLOT_CO_Sync_bottom)) Cache_dispatch(cache, SLOT_CO_Sync_bottom, args);
  return 0;
}
