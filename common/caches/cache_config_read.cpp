// Reading an MCM's cache configuration and making the geometry
// descriptors of its levels.
#include "common/caches/cache_config.h"

#include "common/caches/cache_hierarchy.h"

#include <cstring>

#include "common/processor/config/config_object.h"
#include "common/processor/core/mcm.h"
#include "common/utils/sim_error.h"
#include "common/utils/tracked_alloc.h"

namespace {

// Turns an MCM's configuration keys into the numbers its cache models use, and packs one level's
// geometry into a descriptor. Cache_read_config fills the CacheConfig held inside the MCM's
// hierarchy, creating that hierarchy on first use; Cache_config lends out a pointer to it and
// Caches_Quit releases it. CacheDescr_new stands apart from that state: it takes plain numbers,
// checks them and keeps sizes as base-2 logarithms.
bool IsPowerOfTwo(uint32_t v) { return (v & (v - 1)) == 0; }
// A line size or associativity: 0 is none.
bool IsNonzeroPowerOfTwo(uint32_t v) { return v != 0 && IsPowerOfTwo(v); }

// Counts the shifts needed to bring v down to 1, so 128 gives 7. Both 0 and 1 give 0, and a value
// between powers rounds down: 100 gives 6.
uint32_t Log2(uint32_t v) {
  uint32_t n = 0;
  while (v > 1) {
    v >>= 1;
    n++;
  }
  return n;
}

// Binds the MCM number and config object so that each lookup needs only its key. Size and Int
// narrow their result to 32 bits; U64 keeps the full width and serves the delays.
struct Reader {
  int mcm;
  ConfigObject* config;
  uint32_t Size(const char* key) const {
    return static_cast<uint32_t>(MCM_Config_GetScaled(mcm, config, key, 1024));
  }
  uint32_t Int(const char* key) const { return static_cast<uint32_t>(MCM_Config_GetU64(mcm, config, key)); }
  uint64_t U64(const char* key) const { return MCM_Config_GetU64(mcm, config, key); }
  uint32_t Replacement(const char* key) const {
    return static_cast<uint32_t>(MCM_Config_GetReplacement(mcm, config, key));
  }
};

}  // namespace

void Cache_read_config(MCM* mcm, ConfigObject* config) {
  if (!mcm) return;
  // A second call finds the hierarchy in place and overwrites its config, so pointers from
  // Cache_config stay valid and stats_on keeps its current value.
  if (!mcm->caches) {
    mcm->caches = static_cast<CacheHierarchy*>(
        Tracked_Calloc(sizeof(CacheHierarchy), sizeof(CacheHierarchy), "CacheHierarchy", __FILE__, __LINE__));
    mcm->caches->stats_on = 1;
  }
  CacheConfig& c = mcm->caches->config;
  const Reader r{mcm->number, config};
  // These lists fill fields by position, so their order must match the struct declarations. L1D
  // has an eighth value, index_type, and L2 puts its slice count before the size.
  c.l1d = {r.Size("cache/L1D/size_in_bytes"),  r.Int("cache/L1D/associativity"),
           r.Int("cache/L1D/line_size"),       r.Int("cache/L1D/block_size"),
           r.Int("cache/L1D/rc_co_queue_size"), r.Int("cache/L1D/push_queue_size"),
           r.Replacement("cache/L1D/rep_mode"),
           static_cast<uint32_t>(MCM_Config_GetBool(mcm->number, config, "cache/L1D/index_type"))};
  c.l1i = {r.Size("cache/L1I/size_in_bytes"),  r.Int("cache/L1I/associativity"),
           r.Int("cache/L1I/line_size"),       r.Int("cache/L1I/block_size"),
           r.Int("cache/L1I/rc_co_queue_size"), r.Int("cache/L1I/push_queue_size"),
           r.Replacement("cache/L1I/rep_mode")};
  c.l2 = {r.Int("cache/L2/NUM_SLICES"),       r.Size("cache/L2/size_in_bytes"),
          r.Int("cache/L2/associativity"),    r.Int("cache/L2/line_size"),
          r.Int("cache/L2/block_size"),       r.Int("cache/L2/rc_co_queue_size"),
          r.Int("cache/L2/push_queue_size"),  r.Replacement("cache/L2/rep_mode")};
  // The closing 1 is a constant, not a configured value.
  c.l3 = {r.Size("cache/L3/size_in_bytes"),  r.Int("cache/L3/associativity"),
          r.Int("cache/L3/line_size"),       r.Int("cache/L3/rc_co_queue_size"),
          r.Int("cache/L3/push_queue_size"), r.Replacement("cache/L3/rep_mode"),
          1};
  c.l1i_tag_delay = r.U64("cache/L1I/tag_delay");
  c.l1i_data_delay = r.U64("cache/L1I/data_delay");
  c.l1d_tag_delay = r.U64("cache/L1D/tag_delay");
  c.l1d_data_delay = r.U64("cache/L1D/data_delay");
  c.l2_tag_delay = r.U64("cache/L2/tag_delay");
  c.l2_data_delay = r.U64("cache/L2/data_delay");
  c.l3_tag_delay = r.U64("cache/L3/tag_delay");
  c.l3_data_delay = r.U64("cache/L3/data_delay");
  c.bus_send_cmd_cycles = r.U64("cache/Bus_send_cmd_cycles");
  c.no_bus_delay = r.U64("cache/No_bus_delay");
  c.l1s_per_l2 = r.Int("cache/L1sPerL2");
  c.cpus_per_l1 = r.Int("cache/CPUsPerL1");
  c.sharing_word = 1;
}

// The pointer is into the hierarchy itself, so it must not be used after Caches_Quit.
const CacheConfig* Cache_config(const MCM* mcm) { return mcm && mcm->caches ? &mcm->caches->config : nullptr; }

void Caches_Quit(MCM* mcm) {
  if (!mcm) return;
  // The hierarchy's contents go before the block that holds them. Clearing the pointer afterwards
  // makes Cache_config return null and lets Cache_read_config allocate afresh.
  Cache_hierarchy_free(mcm->caches);
  Tracked_Free(mcm->caches, __FILE__, __LINE__);
  mcm->caches = nullptr;
}

// The caller owns the result and releases it with CacheDescr_free; a rejected value gives null.
// For example, 1048576 bytes in 2 slices, with 128-byte lines and 8 ways, gives logarithms 19, 7
// and 3.
CacheDescr_s* CacheDescr_new(const char* name, uint32_t slices, uint32_t size, uint32_t line_size,
                             uint32_t associativity, uint32_t index_type) {
  auto* d = static_cast<CacheDescr_s*>(
      Tracked_Calloc(sizeof(CacheDescr_s), sizeof(CacheDescr_s), "CacheDescr_s", __FILE__, __LINE__));
  d->slices = slices;
  const int count = static_cast<int>(slices);
  // This test must precede the division by slices below. Being signed, it also rejects counts of
  // 0x80000000 and above.
  if (count < 1) {
    FATAL_ERROR(__FILE__, __LINE__, "%s Cache slice count (%d) must be > 0!", name, count);
    CacheDescr_free(d);
    return nullptr;
  }
  // More than 8 slices only warns; construction goes on.
  if (count > 8) WARNING(2, "%s Cache slice count (%d) seems out of range!", name, count);
  const uint32_t slice_size = size / slices;
  if (!IsPowerOfTwo(slice_size)) {
    FATAL_ERROR(__FILE__, __LINE__, "%s Cache (slice) size (%d) must be a power of 2!", name,
                static_cast<int>(slice_size));
    CacheDescr_free(d);
    return nullptr;
  }
  d->log2_slice_size = Log2(slice_size);
  if (!IsNonzeroPowerOfTwo(line_size)) {
    FATAL_ERROR(__FILE__, __LINE__, "%s Line size (%d) must be a power of 2!", name, static_cast<int>(line_size));
    CacheDescr_free(d);
    return nullptr;
  }
  d->log2_line_size = Log2(line_size);
  if (!IsNonzeroPowerOfTwo(associativity)) {
    FATAL_ERROR(__FILE__, __LINE__, "%s Associativity (%d) must be a power of 2!", name,
                static_cast<int>(associativity));
    CacheDescr_free(d);
    return nullptr;
  }
  d->log2_associativity = Log2(associativity);
  // Stored as given, without a check.
  d->index_type = index_type;
  return d;
}

void CacheDescr_free(CacheDescr_s* descr) { Tracked_Free(descr, __FILE__, __LINE__); }
