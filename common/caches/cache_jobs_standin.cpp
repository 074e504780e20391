// TEMPORARY least stand-ins of the caches' own jobs: the read-claim
// machine and the eviction job. Their ports are made with each cache, but
// nothing sends to them yet.
#include "common/caches/cache_jobs.h"

void* RC_port_func(tsim_port*, void*) { return nullptr; }
void* Evict_port_func(tsim_port*, void*) { return nullptr; }
