// The cache models' configuration keys and the geometry descriptors built
// from them.
#pragma once

#include <cstdint>

struct ConfigObject;
struct MCM;

// Defines the cache keys under the prefix, each with the processor-specific
// default of the object's processor type.
void Cache_define_config(ConfigObject* object, const char* prefix);

// Fills the hooks through which the layers below reach the cache models.
// Start-up calls it once.
void Caches_FillHooks();

// One MCM's cache configuration, read once when the MCM is made.
struct CacheConfig {
  struct {
    uint32_t size, associativity, line_size, block_size, rc_co_queue_size, push_queue_size, rep_mode,
        index_type;
  } l1d;
  struct {
    uint32_t size, associativity, line_size, block_size, rc_co_queue_size, push_queue_size, rep_mode;
  } l1i;
  struct {
    uint32_t slices, size, associativity, line_size, block_size, rc_co_queue_size, push_queue_size, rep_mode;
  } l2;
  struct {
    uint32_t size, associativity, line_size, rc_co_queue_size, push_queue_size, rep_mode, slices;
  } l3;
  uint64_t l1i_tag_delay, l1i_data_delay, l1d_tag_delay, l1d_data_delay, l2_tag_delay, l2_data_delay,
      l3_tag_delay, l3_data_delay, bus_send_cmd_cycles, no_bus_delay;
  uint32_t l1s_per_l2, cpus_per_l1, sharing_word;
};

// The caches' part of an MCM (the MCM holds it opaquely): its configuration
// now, its built caches once caching is switched on.
struct CacheDescr_s;
struct CacheImp_s;
struct cache_s;
struct CacheHierarchy {
  CacheConfig config;
  // Built once caching is first on: the level descriptors (L1I, L1D, L2,
  // L3; none for an absent level), every cache in the order made, and one
  // handle per CPU of the MCM.
  CacheDescr_s* descr[4];
  CacheImp_s** caches;
  int32_t cache_count;
  cache_s* handles;
  uint32_t handle_count;
  // The "caches stats on|off" switch: caches count only while it is set.
  uint32_t stats_on;
};

// Reads every cache key through the MCM lookup into the MCM's hierarchy
// record (made on the first call): sizes scaled by 1024, replacement modes
// by name, the L1D index type as a boolean, an absent key 0.
void Cache_read_config(MCM* mcm, ConfigObject* config);
// The MCM's configuration, or none before it was read.
const CacheConfig* Cache_config(const MCM* mcm);
// The teardown of an MCM's caches.
void Caches_Quit(MCM* mcm);

// Geometry of one cache level, kept by the cache it describes.
struct CacheDescr_s {
  uint32_t slices;
  uint32_t log2_slice_size;
  uint32_t log2_line_size;
  uint32_t log2_associativity;
  uint32_t index_type;  // nonzero: indexed by real address
};

// A new descriptor, or none after its fatal message.
CacheDescr_s* CacheDescr_new(const char* name, uint32_t slices, uint32_t size, uint32_t line_size,
                             uint32_t associativity, uint32_t index_type);
void CacheDescr_free(CacheDescr_s* descr);
