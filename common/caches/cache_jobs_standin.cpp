// TEMPORARY least stand-ins of the caches' own jobs: the read-claim
// machine, the eviction job and the castout and push jobs. Their ports are
// made with each cache, but nothing sends to them yet.
#include "common/caches/cache_jobs.h"

void* RC_port_func(tsim_port*, void*) { return nullptr; }
void* Evict_port_func(tsim_port*, void*) { return nullptr; }
void* CO_port_func(tsim_port*, void*) { return nullptr; }
void* Cache_push_job(tsim_port*, void*) { return nullptr; }
