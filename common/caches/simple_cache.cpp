// The simple tag-only cache.
#include "common/caches/simple_cache.h"

#include "common/utils/sim_error.h"
#include "common/utils/tracked_alloc.h"

namespace {

// One counter for every simple cache of the program.
uint64_t Simple_Use_Counter = 1;

// A power of two shares no bit with the number below it, as 8 & 7 == 0. Zero would pass that test
// too, so it is excluded first.
bool PowerOfTwo(uint32_t value) { return value != 0 && (value & (value - 1)) == 0; }

uint32_t Log2(uint32_t value) {
  uint32_t n = 0;
  while ((value >>= 1) != 0) ++n;
  return n;
}

simple_cache_tag_t* SetOf(simple_cache_t* cache, uint64_t address) {
  const uint64_t set = (address >> cache->log2_line_size) & cache->set_mask;
  return cache->tags + (set << cache->log2_associativity);
}

bool Lookup(simple_cache_t* cache, uint64_t address, bool write) {
  // The tag is the whole line number, set bits included, so Fill can rebuild a victim's address by
  // shifting it back.
  const uint64_t tag = address >> cache->log2_line_size;
  simple_cache_tag_t* set = SetOf(cache, address);
  for (uint32_t i = 0; i < cache->associativity; ++i) {
    simple_cache_tag_t& entry = set[i];
    // A stamp of 0 marks an empty entry. The use counter starts at 1, so a filled entry gets a
    // nonzero stamp, and a smaller stamp means a less recent use.
    if (entry.stamp != 0 && entry.tag == tag) {
      entry.stamp = Simple_Use_Counter++;
      if (write) entry.dirty = 1;
      return true;
    }
  }
  return false;
}

void Fill(simple_cache_t* cache, uint64_t address, bool write) {
  const uint64_t tag = address >> cache->log2_line_size;
  simple_cache_tag_t* set = SetOf(cache, address);
  simple_cache_tag_t* victim = nullptr;
  for (uint32_t i = 0; i < cache->associativity; ++i) {
    simple_cache_tag_t& entry = set[i];
    if (entry.stamp != 0 && entry.tag == tag) {
      entry.stamp = Simple_Use_Counter++;
      if (write) entry.dirty = 1;
      return;
    }
    // The first empty way wins and is not displaced afterwards; otherwise the smallest stamp does.
    // Stamps 9, 4, 0, 7 select the third way, and 9, 4, 6, 7 the second.
    if (entry.stamp == 0) {
      if (!victim || victim->stamp != 0) victim = &entry;
    } else if (!victim || (victim->stamp != 0 && entry.stamp < victim->stamp)) {
      victim = &entry;
    }
  }
  // A dirty victim is written to the next level before its tag is overwritten, as its address
  // exists only there.
  if (victim->stamp != 0 && victim->dirty) {
    ++cache->cast_outs;
    if (cache->next_level) simple_cache_write(cache->next_level, victim->tag << cache->log2_line_size);
  }
  victim->tag = tag;
  victim->stamp = Simple_Use_Counter++;
  victim->dirty = write ? 1 : 0;
}

// Returns 1 for a hit and 0 for a miss or a null cache. A miss is filled for writes as well as
// reads.
int Access(simple_cache_t* cache, uint64_t address, bool write) {
  if (!cache) return 0;
  const bool hit = Lookup(cache, address, write);
  if (hit) {
    ++(write ? cache->write_hits : cache->read_hits);
  } else {
    ++(write ? cache->write_misses : cache->read_misses);
    Fill(cache, address, write);
    // The missing line is fetched as a read even when the access is a write; the next level sees
    // writes only for dirty victims. Any such cast-out from Fill reaches it before this read.
    if (cache->next_level) simple_cache_read(cache->next_level, address);
  }
  if (cache->trace)
    std::fprintf(cache->trace, write ? "w 0x%016llX %d\n" : "r 0x%016llX %d\n",
                 static_cast<unsigned long long>(address), hit ? 1 : 0);
  return hit ? 1 : 0;
}

}  // namespace

simple_cache_t* simple_cache_new(const char* name, uint32_t size, uint32_t associativity, uint32_t line_size,
                                 uint32_t unused) {
  if (!PowerOfTwo(size) || !PowerOfTwo(associativity) || !PowerOfTwo(line_size)) return nullptr;
  const uint32_t log2_size = Log2(size);
  const uint32_t log2_line = Log2(line_size);
  const uint32_t log2_assoc = Log2(associativity);
  // A size below one set would give a negative set-mask exponent.
  if (log2_size < log2_line + log2_assoc) return nullptr;
  // Zeroed memory gives zero counters, no next level and no trace; the zeroed tags below likewise
  // start as empty entries.
  auto* cache = static_cast<simple_cache_t*>(
      Tracked_Calloc(sizeof(simple_cache_t), sizeof(simple_cache_t), "simple_cache_t", __FILE__, __LINE__));
  if (!cache) return nullptr;
  cache->name = Tracked_Strdup(name ? name : "", __FILE__, __LINE__);
  cache->size = size;
  cache->associativity = associativity;
  cache->line_size = line_size;
  cache->unused = unused;
  cache->log2_line_size = log2_line;
  // 32 KB with 64-byte lines and 2 ways gives 15 - 6 - 1 = 8 set bits, so the mask is 255 and
  // there are 512 entries.
  cache->set_mask = (uint32_t{1} << (log2_size - log2_line - log2_assoc)) - 1;
  cache->log2_associativity = log2_assoc;
  const size_t entries = size >> log2_line;
  cache->tags = static_cast<simple_cache_tag_t*>(Tracked_Calloc(entries * sizeof(simple_cache_tag_t),
                                                                sizeof(simple_cache_tag_t), "simple_cache_tag_t",
                                                                __FILE__, __LINE__));
  if (!cache->tags) {
    simple_cache_free(cache);
    return nullptr;
  }
  return cache;
}

int simple_cache_read(simple_cache_t* cache, uint64_t address) { return Access(cache, address, false); }

int simple_cache_write(simple_cache_t* cache, uint64_t address) { return Access(cache, address, true); }

void SimpleCache_print_stats(const simple_cache_t* cache) {
  if (!cache) return;
  MESSAGE("Simple Cache Statistics for %s\n", cache->name);
  MESSAGE("  Read Hits:      %16lld\n", static_cast<long long>(cache->read_hits));
  MESSAGE("  Read Misses:    %16lld\n", static_cast<long long>(cache->read_misses));
  MESSAGE("  Write Hits:     %16lld\n", static_cast<long long>(cache->write_hits));
  MESSAGE("  Write Misses:   %16lld\n", static_cast<long long>(cache->write_misses));
  MESSAGE("  Cast Outs:      %16lld\n", static_cast<long long>(cache->cast_outs));
}

// Reports each differing byte with its own address and changes nothing. If either buffer is null,
// no comparison is made.
void simple_cache_compare(const uint8_t* cache_bytes, const uint8_t* memory_bytes, uint64_t address,
                          uint32_t length) {
  if (!cache_bytes || !memory_bytes) return;
  for (uint32_t i = 0; i < length; ++i)
    if (cache_bytes[i] != memory_bytes[i])
      MESSAGE("DIFF:0x%016llX, cache=0x%X, mem=0x%X\n", static_cast<unsigned long long>(address + i),
              static_cast<unsigned>(cache_bytes[i]), static_cast<unsigned>(memory_bytes[i]));
}

// Closes the trace file along with the cache, so its opener must not close it again. The next
// level is not freed, and a cache whose tags were never allocated is accepted.
void simple_cache_free(simple_cache_t* cache) {
  if (!cache) return;
  if (cache->trace) std::fclose(cache->trace);
  if (cache->name) Tracked_Free(cache->name, __FILE__, __LINE__);
  if (cache->tags) Tracked_Free(cache->tags, __FILE__, __LINE__);
  Tracked_Free(cache, __FILE__, __LINE__);
}
