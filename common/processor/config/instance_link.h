// Instance links: the one shared record through which a component reaches
// its machine, simulation kernel and MCM, and defines memory-map ranges
// without knowing which map is its own. Owned by the MCM.
#pragma once

#include <cstdint>

struct GenericMachine;
struct tsim;
struct MCM;
struct MMAPIentry_s;

// The signature of MemMap_Define: (MCM, name, device interface, start, end,
// private data) -> private data.
typedef void* (*InstanceLink_MemMapDefineFn)(MCM* mcm, const char* name, MMAPIentry_s* mmapi, uint64_t start,
                                            uint64_t end, void* private_data);

struct InstanceLink {
  GenericMachine* machine;
  struct tsim* tsim;  // the machine's simulation kernel
  MCM* mcm;
  InstanceLink_MemMapDefineFn memmap_define;
};

InstanceLink* InstanceLink__New(GenericMachine* machine, tsim* kernel, MCM* mcm,
                                InstanceLink_MemMapDefineFn define);
InstanceLink* InstanceLink__Copy(const InstanceLink* link);
GenericMachine* InstanceLink__GetMachine(const InstanceLink* link);
tsim* InstanceLink__GetTsim(const InstanceLink* link);
MCM* InstanceLink__GetMcm(const InstanceLink* link);
void* InstanceLink__MemMap_Define(InstanceLink* link, const char* name, MMAPIentry_s* mmapi, uint64_t start,
                                  uint64_t end, void* private_data);
GenericMachine* InstanceLink__CountRef(InstanceLink* link);

