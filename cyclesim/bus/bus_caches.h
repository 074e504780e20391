// The caches' side of the bus: each bus-bottom cache (the L2s) registers as
// a core agent of its bus and makes, sends and releases its transactions
// through the caches' bus table, which this fills.
#pragma once

#include <cstdint>

struct CacheImp_s;

int Bus_cache_register(CacheImp_s* cache, uint32_t bus);
// Fills Cache_Bus_Hooks.
void Bus_caches_fill_hooks();
