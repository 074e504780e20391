// Instance links.
#include "common/processor/config/instance_link.h"

#include "common/processor/config/config_hooks.h"
#include "common/utils/debug_flags.h"
#include "common/utils/sim_error.h"
#include "common/utils/tracked_alloc.h"

// Assigns every member itself instead of counting on the allocation being cleared, so a member
// added to InstanceLink must be set here too.
InstanceLink* InstanceLink__New(GenericMachine* machine, tsim* kernel, MCM* mcm,
                                InstanceLink_MemMapDefineFn define) {
  auto* link = static_cast<InstanceLink*>(
      Tracked_Malloc(sizeof(InstanceLink), sizeof(InstanceLink), "InstanceLink", __FILE__, __LINE__));
  if (link == nullptr) {
    FATAL_ERROR(__FILE__, __LINE__, "InstanceLink__New failed to allocate space");
    return nullptr;
  }
  link->machine = machine;
  link->tsim = kernel;
  link->mcm = mcm;
  link->memmap_define = define;
  return link;
}

// Makes a separate record holding the same pointers; the machine, kernel and MCM are shared, not
// duplicated. A new member has to be passed through this call as well.
InstanceLink* InstanceLink__Copy(const InstanceLink* link) {
  if (link == nullptr) return nullptr;
  return InstanceLink__New(link->machine, link->tsim, link->mcm, link->memmap_define);
}

// A null link yields null and is reported only while DEBUG_INSTANCE_LINKS is on, so callers must
// check the result. InstanceLink__GetTsim and InstanceLink__GetMcm follow the same pattern.
GenericMachine* InstanceLink__GetMachine(const InstanceLink* link) {
  if (link == nullptr) {
    if (DebugFlag_IsOn(DEBUG_INSTANCE_LINKS))
      DEBUG_MESSAGE("INSTANCE_LINKS", nullptr, nullptr, "InstanceLink__GetMachine: failed.  Passing in link was NULL");
    return nullptr;
  }
  return link->machine;
}

tsim* InstanceLink__GetTsim(const InstanceLink* link) {
  if (link == nullptr) {
    if (DebugFlag_IsOn(DEBUG_INSTANCE_LINKS))
      DEBUG_MESSAGE("INSTANCE_LINKS", nullptr, nullptr, "InstanceLink__GetTsim: failed.  Passing in link was NULL");
    return nullptr;
  }
  return link->tsim;
}

MCM* InstanceLink__GetMcm(const InstanceLink* link) {
  if (link == nullptr) {
    if (DebugFlag_IsOn(DEBUG_INSTANCE_LINKS))
      DEBUG_MESSAGE("INSTANCE_LINKS", nullptr, nullptr, "InstanceLink__GetMcm: failed.  Passing in link was NULL");
    return nullptr;
  }
  return link->mcm;
}

void* InstanceLink__MemMap_Define(InstanceLink* link, const char* name, MMAPIentry_s* mmapi, uint64_t start,
                                  uint64_t end, void* private_data) {
  // Unlike in the getters, the warning here does not depend on a debug flag.
  if (link == nullptr || link->memmap_define == nullptr) {
    WARNING(2, "InstanceLink__MemMap_Define: mem map define function ptr not setup");
    return nullptr;
  }
  return link->memmap_define(link->mcm, name, mmapi, start, end, private_data);
}

// Fetches the machine and also counts the use through the count_io hook, which must be set before
// a call that finds a machine. A null link or machine returns null uncounted.
GenericMachine* InstanceLink__CountRef(InstanceLink* link) {
  GenericMachine* machine = InstanceLink__GetMachine(link);
  if (machine != nullptr) Config_Hooks.machine.count_io(machine);
  return machine;
}
