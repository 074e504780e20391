// Per-line local-store access counters.
#include "zem/apu/apusim/ls_stats.h"

#include <tcl.h>

#include <cstdio>
#include <string>

#include "common/utils/sim_error.h"
#include "common/utils/tracked_alloc.h"

namespace {

// Counts byte by byte, so a transfer across a bucket edge is split between the buckets: 32 bytes
// at address 48 add 16 to bucket 0 and 16 to bucket 1.
void DmaCount(LS_STATS_t* stats, uint32_t address, uint32_t size, int counter, const char* who) {
  if (!stats->allocated) LS_STATS_AllocBuckets(stats);
  // The allocated flag says only that allocation was tried; buckets can still be null, so it is
  // tested as well.
  if (!stats->buckets) return;
  // The end is kept in 64 bits so that an address near 0xFFFFFFFF does not wrap round to the start
  // of the store.
  const uint64_t end = static_cast<uint64_t>(address) + size;
  const uint64_t limit = static_cast<uint64_t>(stats->bucket_count) * LS_STAT_BUCKET_BYTES;
  for (uint64_t a = address; a < end && a < limit; ++a) stats->buckets[a / LS_STAT_BUCKET_BYTES].counter[counter] += 1;
  if (end > limit) {
    // Names the first byte that was not counted: the limit for a transfer that starts inside, its
    // own address for one that starts beyond.
    const uint64_t first = address >= limit ? address : limit;
    FATAL_ERROR(__FILE__, __LINE__, "%s: ls_addr:%d bucket#%d exceeds maximum of %d\n", who, static_cast<int>(first),
                static_cast<int>(first / LS_STAT_BUCKET_BYTES), stats->bucket_count);
  }
}

}  // namespace

// Only sizes are set here; the buckets are allocated at the first count or print. A local store of
// 262144 bytes gives 4096 buckets.
void LS_STATS(LS_STATS_t* stats, uint32_t ls_size) {
  stats->bucket_count = static_cast<int32_t>(ls_size / LS_STAT_BUCKET_BYTES);
  stats->ls_size = ls_size;
  stats->allocated = 0;
  if (ls_size % LS_STAT_BUCKET_BYTES)
    FATAL_ERROR(__FILE__, __LINE__, "LS_STATS: bucket_size of %d is not evenly divisible into LS Size of %d\n",
                static_cast<int>(LS_STAT_BUCKET_BYTES), static_cast<int>(ls_size));
}

void LS_STATS_AllocBuckets(LS_STATS_t* stats) {
  // The flag is set before the size test, so a store too small for one bucket is not tried again
  // on each access.
  stats->allocated = 1;
  if (stats->bucket_count <= 0) return;
  const size_t bytes = sizeof(LS_STAT_BUCKET) * static_cast<size_t>(stats->bucket_count);
  stats->buckets = static_cast<LS_STAT_BUCKET*>(Tracked_Calloc(bytes, sizeof(LS_STAT_BUCKET), "LS_STAT_BUCKET", __FILE__, __LINE__));
}

// Clearing the flag lets the next count allocate again; bucket_count is kept, so no new LS_STATS
// call is needed for that.
void LS_STATS_Free(LS_STATS_t* stats) {
  if (stats->allocated && stats->buckets) Tracked_Free(stats->buckets, __FILE__, __LINE__);
  stats->buckets = nullptr;
  stats->allocated = 0;
}

void LS_DMA_In(LS_STATS_t* stats, uint32_t address, uint32_t size) {
  DmaCount(stats, address, size, LS_STAT_DMA_IN, "LS_DMA_In");
}

void LS_DMA_Out(LS_STATS_t* stats, uint32_t address, uint32_t size) {
  DmaCount(stats, address, size, LS_STAT_DMA_OUT, "LS_DMA_Out");
}

int LS_STATS_Print(Tcl_Interp* interp, LS_STATS_t* stats, uint32_t index) {
  if (!stats->allocated) LS_STATS_AllocBuckets(stats);
  char word[32];
  if (index > 5) {
    std::snprintf(word, sizeof word, "%d", static_cast<int>(index));
    Tcl_AppendResult(interp, "Error: loadstore stat_index ", word, " > max stat_index", nullptr);
    return TCL_ERROR;
  }
  std::string text;
  for (int32_t b = 0; b < stats->bucket_count; ++b) {
    if (b) text += ' ';
    // Index 0 prints where the bucket starts, 128 for bucket 2. Other indexes are one above the
    // counter's number, so index 3 prints counter[2], the stored bytes. Without buckets each count
    // prints as 0.
    if (index == 0)
      std::snprintf(word, sizeof word, "%ld", static_cast<long>(b) * LS_STAT_BUCKET_BYTES);
    else
      std::snprintf(word, sizeof word, "%lld",
                    static_cast<long long>(stats->buckets ? stats->buckets[b].counter[index - 1] : 0));
    text += word;
  }
  Tcl_AppendResult(interp, text.c_str(), nullptr);
  return TCL_OK;
}
