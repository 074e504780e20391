// Configuration defaults of the cache models: each cache key takes the
// processor-specific default of its processor type.
#include "common/caches/cache_config.h"

#include <cstdio>
#include <cstring>

#include "common/caches/cache_access.h"
#include "common/caches/cache_block_ops.h"
#include "common/caches/cache_hierarchy.h"
#include "common/caches/cache_mode.h"
#include "common/machines/machine/machine_hooks.h"
#include "common/processor/config/config_hooks.h"
#include "common/processor/config/config_object.h"
#include "common/processor/config/psv_defaults.h"
#include "common/processor/core/processor_hooks.h"

namespace {

// The cache keys under the prefix; their defaults are the processor-specific
// values of "cache/<key>" for the object's processor type.
const char* const kCacheKeys[] = {
    "L1D/size_in_bytes", "L1D/associativity", "L1D/line_size", "L1D/block_size",
    "L1D/rc_co_queue_size", "L1D/push_queue_size", "L1D/rep_mode", "L1D/index_type",
    "L1D/tag_delay", "L1D/data_delay",
    "L1I/size_in_bytes", "L1I/associativity", "L1I/line_size", "L1I/block_size",
    "L1I/rc_co_queue_size", "L1I/push_queue_size", "L1I/rep_mode",
    "L1I/tag_delay", "L1I/data_delay",
    "L2/num_slices", "L2/size_in_bytes", "L2/associativity", "L2/line_size", "L2/block_size",
    "L2/rc_co_queue_size", "L2/push_queue_size", "L2/rep_mode", "L2/tag_delay", "L2/data_delay",
    "L3/size_in_bytes", "L3/associativity", "L3/line_size",
    "L3/rc_co_queue_size", "L3/push_queue_size", "L3/rep_mode", "L3/tag_delay", "L3/data_delay",
    "Bus_send_cmd_cycles", "No_bus_delay", "L1sPerL2", "CPUsPerL1",
};

// Compares the whole last component, slash included. L2/tag_delay matches, while No_bus_delay has
// no slash and is rejected before the comparison, so it is not taken for a cache level's delay.
bool IsDelayKey(const char* key) {
  const char* last = strrchr(key, '/');
  return last && (strcmp(last, "/tag_delay") == 0 || strcmp(last, "/data_delay") == 0);
}

}  // namespace

void Cache_define_config(ConfigObject* object, const char* prefix) {
  // The processor type is read first because each default below is looked up by it, so it must
  // already be set in the object.
  const char* type = ConfigObject__Query(object, "processor/type");
  for (const char* key : kCacheKeys) {
    char full[CONFIG_KEY_BUFFER];
    // The lookup name is the prefix and key joined, such as cache/L2/tag_delay. A null prefix
    // counts as cache here, while the define call below gets it unchanged. A name too long for the
    // buffer would be cut and looked up under the shorter name.
    snprintf(full, sizeof full, "%s/%s", prefix ? prefix : "cache", key);
    ConfigObject__Define(object, prefix, key, Search_PSV_Value(type, full), nullptr);
  }
  // Only the eight tag and data delay keys stay listed.
  for (const char* key : kCacheKeys)
    if (!IsDelayKey(key)) ConfigObject__ClearUserSet(object, prefix, key);
}

// Only stores function pointers in the configuration, processor and machine hook records; no cache
// is built and no key is read here. The order of the assignments does not matter, but they must be
// made before the layers below use the hooks. The keys have to be defined through define_config
// before read_config can find their defaults.
void Caches_FillHooks() {
  Config_Hooks.caches.define_config = Cache_define_config;
  Processor_Hooks.caches.read_config = Cache_read_config;
  Processor_Hooks.caches.quit = Caches_Quit;
  Processor_Hooks.caches.hierarchy_init_once = Cache_hierarchy_init_once;
  Processor_Hooks.caches.flush_range = Cache_dcbf_range;
  Processor_Hooks.caches.read_newest = Cache_processor_read_newest;
  Processor_Hooks.caches.write_back = Cache_write_back_modified;
  Processor_Hooks.caches.reload_from_memory = Cache_reload_from_memory;
  // The mode switch belongs to the machine's record, unlike its neighbours, which the processor
  // layer calls.
  Machine_Hooks.caches.switch_mode = Cache_switch_mode;
  Processor_Hooks.caches.read_cached = Cache_processor_read;
  Processor_Hooks.caches.write_cached = Cache_processor_write;
  Processor_Hooks.caches.fetch_cached = Cache_processor_fetch;
  Processor_Hooks.caches.dcbz = Cache_dcbz;
  Processor_Hooks.caches.dcbst = Cache_dcbst;
  Processor_Hooks.caches.dcbf = Cache_dcbf;
  Processor_Hooks.caches.icbi = Cache_icbi;
  Processor_Hooks.caches.dcbt = Cache_dcbt;
  Processor_Hooks.caches.dcbtst = Cache_dcbtst;
  Processor_Hooks.caches.sync = Cache_sync_barrier;
  Processor_Hooks.caches.isync = Cache_isync;
}
