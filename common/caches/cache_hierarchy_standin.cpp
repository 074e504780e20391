// TEMPORARY least stand-ins for the cache models' machine calls: no cache
// hierarchy is built, so processor accesses go straight to memory in every
// mode. Weak, so the cache models' own definitions replace them.
#include "common/caches/cache_hierarchy.h"

#include "common/processor/mcm.h"

__attribute__((weak)) void Cache_hierarchy_init_once(MCM* mcm) {
  if (mcm) mcm->caches_built = 1;
}

__attribute__((weak)) void Cache_read_config(MCM*, ConfigObject*) {}

__attribute__((weak)) void Cache_switch_mode(GenericMachine*, int) {}

__attribute__((weak)) void Caches_Quit(MCM*) {}
