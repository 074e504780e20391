// What the memory-map and RAM code reads of the machine and MCM records,
// gathered in one place so that a change of those records touches only this
// header. Inline: the mapped access path reads them on every access. Not for
// other folders.
#pragma once

#include <cstdint>

#include "common/machines/record/machine_record.h"
#include "common/mmdevice/maps/mmdevice_hooks.h"
#include "common/processor/config/mcm_record.h"
#include "common/processor/config/time_domain.h"

inline GenericMachine* MemMap_McmMachine(MCM* mcm) { return mcm->machine; }
inline const char* MemMap_McmName(MCM* mcm) { return mcm->name; }
inline MemoryMap* MemMap_McmMap(MCM* mcm) { return mcm->memory_map; }
inline uint64_t* MemMap_McmPhantom(MCM* mcm) { return &mcm->phantom_value; }
// MCM_QualifyName; a table without an MCM keeps its plain name.
inline const char* MemMap_QualifyName(MCM* mcm, const char* name) { return mcm ? MCM_QualifyName(mcm, name) : name; }

inline int MemMap_MachineMode(GenericMachine* machine) { return machine->mode; }
inline int MemMap_MachinePhantomMmio(GenericMachine* machine) { return machine->phantom_mmio; }
inline tsim* MemMap_MachineTsim(GenericMachine* machine) { return machine->sim; }
// Head of the machine's MemoryMap_List.
inline MemoryMap** MemMap_MachineMapList(GenericMachine* machine) { return &machine->memory_maps; }
// The MCM attachment "shared".
inline int MemMap_MachineSharedMaps(GenericMachine* machine) { return machine->mcm_attachment == 1; }
inline ConfigObject* MemMap_MachineConfig(GenericMachine* machine) { return machine->config; }
inline GLOBAL_CONFIG* MemMap_MachineGlobalConfig(GenericMachine* machine) { return machine->global_config; }

// RAM regions.
inline int MemMap_MachineRegionCount(GenericMachine* machine) { return machine->memory_regions; }
inline uint32_t MemMap_MachineRegionShift(GenericMachine* machine) { return machine->region_shift; }
inline uint64_t MemMap_MachineRegionStart(GenericMachine* machine, int region) {
  return region >= 0 && region < MACHINE_MAX_RAM_REGIONS ? machine->regions[region].start : 0;
}
inline uint64_t MemMap_MachineAllocSize(GenericMachine* machine) { return machine->memory_alloc_size; }

// The memory latency estimate in cycles.
inline uint64_t MemMap_MachineLatency(GenericMachine* machine, int is_write) {
  int64_t cycles = MemMap_Hooks.machine.memory_latency(machine, is_write);
  return cycles > 0 ? static_cast<uint64_t>(cycles) : 0;
}
// Ticks per cycle of the base clock domain (1 before it is declared).
inline uint64_t MemMap_MachineBaseTicksPerCycle(GenericMachine* machine) {
  return machine->base_domain ? machine->base_domain->scale : 1;
}
// Cycles of the base domain at the tsim's current time.
inline uint64_t MemMap_MachineBaseCycles(GenericMachine* machine) {
  if (!machine->sim) return 0;
  if (!machine->base_domain) return tsim_now(machine->sim);
  return TimeDomain_TicksToCycles(tsim_now(machine->sim), machine->base_domain);
}
