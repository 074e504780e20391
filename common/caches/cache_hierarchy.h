// Building one MCM's caches from its configuration.
#pragma once

#include "common/caches/cache_records.h"

// Builds the MCM's caches unless they are built; the flag is set first, so
// a failed build is not repeated.
void Cache_hierarchy_init_once(MCM* mcm);
// Prints the size line, checks the configuration and makes the caches of
// the MCM's recipe. A configuration the caches cannot serve is a fatal
// error that builds nothing and puts the machine back in mode 6.
void Cache_hierarchy_build(MCM* mcm);
// The handle of the MCM's CPU (0 up within the MCM), or none.
cache_s* Cache_handle(MCM* mcm, uint32_t cpu);
// Frees what the build made.
void Cache_hierarchy_free(CacheHierarchy* h);
