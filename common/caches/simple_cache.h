// A small stand-alone cache of tags only: set-associative, write-allocate,
// write-back, true LRU by one use counter shared by every simple cache of the
// program, with an optional next level and an optional text trace of every
// access. The MFC's statistics report prints the ones an MFC holds.
#pragma once

#include <cstdint>
#include <cstdio>

struct simple_cache_tag_t {
  uint64_t tag;    // address >> log2 line size
  uint64_t stamp;  // 0: empty; else the use counter at its last use
  uint32_t dirty;
};

// Tracking tag "simple_cache_t".
struct simple_cache_t {
  char* name;
  uint32_t size;
  uint32_t associativity;
  uint32_t line_size;
  uint32_t unused;  // kept from creation, read by nothing
  uint32_t log2_line_size;
  uint32_t set_mask;
  uint32_t log2_associativity;
  simple_cache_t* next_level;  // none at creation
  FILE* trace;                 // none at creation; "r"/"w" lines when open
  uint64_t read_hits;
  uint64_t read_misses;
  uint64_t write_hits;
  uint64_t write_misses;
  uint64_t cast_outs;
  simple_cache_tag_t* tags;  // size >> log2 line size entries
};

// None when a size, the associativity or the line size is not a power of 2,
// or the size holds fewer than one set.
simple_cache_t* simple_cache_new(const char* name, uint32_t size, uint32_t associativity, uint32_t line_size,
                                 uint32_t unused);
// 1 on a hit, 0 on a miss (which fills the line and asks the next level).
int simple_cache_read(simple_cache_t* cache, uint64_t address);
int simple_cache_write(simple_cache_t* cache, uint64_t address);
void SimpleCache_print_stats(const simple_cache_t* cache);
// One "DIFF:" line for every byte where the two copies differ.
void simple_cache_compare(const uint8_t* cache_bytes, const uint8_t* memory_bytes, uint64_t address,
                          uint32_t length);
void simple_cache_free(simple_cache_t* cache);
