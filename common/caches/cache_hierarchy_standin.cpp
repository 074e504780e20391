// TEMPORARY least stand-ins for the cache models' machine calls: no cache
// hierarchy is built, so processor accesses go straight to memory in every
// mode. Ordinary definitions, so a real definition clashes with its stand-in
// at link time until the stand-in is removed.
#include "common/caches/cache_hierarchy.h"

#include "common/processor/mcm.h"

void Cache_hierarchy_init_once(MCM* mcm) {
  if (mcm) mcm->caches_built = 1;
}

void Cache_read_config(MCM*, ConfigObject*) {}

void Cache_switch_mode(GenericMachine*, int) {}

void Caches_Quit(MCM*) {}
