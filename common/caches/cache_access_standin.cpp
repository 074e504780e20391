// TEMPORARY least stand-ins of the cache models' entry points for the
// layers above the processor: no cache is modelled yet, so there is nothing
// to flush and no statistics to print or reset.
#include "common/caches/cache_access.h"

void Cache_dcbf_range(GenericMachine*, uint64_t, uint64_t) {}
void Cache_print_all_stats(MCM*) {}
void Cache_reset_all_stats(MCM*) {}
