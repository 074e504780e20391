// What the memory maps ask of the layers above them: the machine's memory
// latency estimate, the processor's reservations, the effective-address
// map's tables and the translator's flush of stale code. Each record is
// filled at start-up by the module named in it; until then its slots are the
// least stand-ins: no latency, no reservation, no table, nothing to flush.
#pragma once

#include <cstdint>

struct GenericMachine;
struct IPT;
struct MMAPIentry_s;
struct MCM;
struct MemoryClient;
struct MemoryMap;
struct segtab;

// The machine framework.
struct MemMapMachineHooks {
  // The latency estimate of a timed access, in cycles.
  int64_t (*memory_latency)(GenericMachine* machine, int is_write);
};

// The processor: reservations of the functional modes.
struct MemMapProcessorHooks {
  // Revokes every other requester's reservation on the address's 128-byte granule.
  void (*reservation_kill_others)(MCM* mcm, MemoryClient* client, uint64_t physical_address);
};

// The effective-address map's tables of a memory map.
struct MemMapEaMapHooks {
  segtab* (*segtab_new)();              // a segment-table pool, on the program's list
  IPT* (*ipt_new)(MemoryMap* owner);    // the inverted page table of translated frames
  void (*ipt_free)(IPT* table);         // drops every frame and releases the table
};

// The translator: drops the translated code of the physical page that holds
// the address.
struct MemMapTurboHooks {
  void (*flush_pa)(uint64_t physical_address, IPT* table, MemoryMap* map);
};

// The plug-in devices: told of every element whose device's quit ran (a
// delete command, a machine's teardown), so that a device class counts only
// the devices that still exist.
struct MemMapPluginHooks {
  void (*element_quit)(MMAPIentry_s* mmapi);
};

struct MemMapHooks {
  MemMapMachineHooks machine;
  MemMapProcessorHooks processor;
  MemMapEaMapHooks ea_map;
  MemMapTurboHooks turbo;
  MemMapPluginHooks plugin;
};

extern MemMapHooks MemMap_Hooks;
// What the record holds before its modules fill it: the stand-ins.
extern const MemMapHooks MemMap_Hooks_Standins;
