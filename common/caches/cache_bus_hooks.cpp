// The caches' bus table with the defaults of a machine without a bus model.
#include "common/caches/cache_bus_hooks.h"

namespace {

int bus_standin_register_cache(CacheImp_s*, uint32_t) { return 0; }
uint32_t bus_standin_outstanding(const void*) { return 0; }
uint64_t bus_standin_snoop_ticks(const void*) { return 0; }

}  // namespace

constexpr CacheBusHooks Cache_Bus_Hooks_Standins = {
    bus_standin_register_cache, nullptr, nullptr, nullptr, nullptr, bus_standin_outstanding,
    bus_standin_snoop_ticks,
};
constinit CacheBusHooks Cache_Bus_Hooks = Cache_Bus_Hooks_Standins;
