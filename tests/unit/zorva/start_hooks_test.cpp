// The hook records after start-up: every slot holds the function of the
// module that fills it, not the stand-in the record starts with, but for
// the slots listed below that keep their fallback on purpose.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <set>
#include <string>
#include <utility>

#include "common/caches/cache_adapter.h"
#include "common/caches/cache_bus_hooks.h"
#include "common/caches/cache_chip_hooks.h"
#include "common/common/runtime/common_hooks.h"
#include "common/emat/emat_hooks.h"
#include "common/loaders/loader/loader_hooks.h"
#include "common/machines/machine/machine_hooks.h"
#include "common/mmdevice/devices/devices_hooks.h"
#include "common/mmdevice/maps/mmdevice_hooks.h"
#include "common/processor/config/config_hooks.h"
#include "common/processor/core/processor_hooks.h"
#include "common/tcl/core/triggers.h"
#include "common/utils/utils_hooks.h"
#include "cyclesim/traces/vorbel_loader.h"
#include "zem/apu/apusim/spu_host_hooks.h"
#include "zem/ppu/cyclesim_ppu.h"
#include "zem/chip/zem_hooks.h"

namespace {

using Slot = void (*)();

// A record as its slots: every member of a hook record is a function
// pointer, so the record is an array of them.
struct Record {
  const char* name;
  const void* live;
  const void* standins;
  size_t slots;
};

template <typename T>
Record Of(const char* name, const T& live, const T& standins) {
  static_assert(sizeof(T) % sizeof(Slot) == 0, "a hook record holds function pointers only");
  return {name, &live, &standins, sizeof(T) / sizeof(Slot)};
}

Slot At(const void* record, size_t slot) {
  Slot value;
  std::memcpy(&value, static_cast<const char*>(record) + slot * sizeof(Slot), sizeof value);
  return value;
}

// Records that start empty: their callers test each slot before a call.
const CacheAdapterHooks kNoCacheAdapter{};
const PpuCoreHooks kNoPpuCore{};

// The slots that still hold their stand-in after start-up, on purpose.
struct Fallback {
  const char* record;
  size_t offset;
  const char* slot;
  const char* reason;
};
#define KEEPS(record, type, member, reason) {record, offsetof(type, member), #member, reason}
const Fallback kFallbacks[] = {
    // The caches have no routine of their own for these two yet: the
    // stand-ins do nothing, which leaves a cycle-level eieio or tlbsync
    // without the cache kind (20, 18) the core sends it by.
    KEEPS("Processor_Hooks", ProcessorHooks, caches.eieio, "no cache routine for eieio exists"),
    KEEPS("Processor_Hooks", ProcessorHooks, caches.tlbsync, "no cache routine for tlbsync exists"),
};
#undef KEEPS

TEST(StartHooks, EverySlotHoldsItsModulesFunctionButTheListedFallbacks) {
  const Record records[] = {
      Of("Utils_Hooks", Utils_Hooks, Utils_Hooks_Standins),
      Of("Trigger_Hooks", Trigger_Hooks, Trigger_Hooks_Standins),
      Of("Common_Hooks", Common_Hooks, Common_Hooks_Standins),
      Of("Config_Hooks", Config_Hooks, Config_Hooks_Standins),
      Of("MemMap_Hooks", MemMap_Hooks, MemMap_Hooks_Standins),
      Of("Machine_Hooks", Machine_Hooks, Machine_Hooks_Standins),
      Of("Devices_Hooks", Devices_Hooks, Devices_Hooks_Standins),
      Of("Processor_Hooks", Processor_Hooks, Processor_Hooks_Standins),
      Of("Emat_Hooks", Emat_Hooks, Emat_Hooks_Standins),
      Of("Zem_Hooks", Zem_Hooks, Zem_Hooks_Standins),
      Of("SPU_Host_Hooks", SPU_Host_Hooks, SPU_Host_Hooks_Standins),
      Of("Cache_Bus_Hooks", Cache_Bus_Hooks, Cache_Bus_Hooks_Standins),
      Of("Cache_Chip_Hooks", Cache_Chip_Hooks, Cache_Chip_Hooks_Standins),
      Of("Loader_Hooks", Loader_Hooks, Loader_Hooks_Standins),
      Of("Vorbel_CoreHooks", Vorbel_CoreHooks, Vorbel_CoreHooks_Standins),
      Of("CacheAdapter_Hooks", CacheAdapter_Hooks, kNoCacheAdapter),
      Of("PPU_Core_Hooks", PPU_Core_Hooks, kNoPpuCore),
  };
  std::set<std::pair<std::string, size_t>> kept;
  for (const Fallback& f : kFallbacks) kept.insert({f.record, f.offset / sizeof(Slot)});
  for (const Record& r : records)
    for (size_t i = 0; i < r.slots; ++i) {
      const bool filled = At(r.live, i) != At(r.standins, i);
      const bool listed = kept.count({r.name, i}) != 0;
      if (!filled && !listed)
        ADD_FAILURE() << r.name << " slot " << i << " (offset " << i * sizeof(Slot) << ") still holds its stand-in";
      if (filled && listed)
        ADD_FAILURE() << r.name << " slot " << i << " is filled now: take it off the list of fallbacks";
    }
}

}  // namespace
