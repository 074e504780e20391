// Per-line local-store access counters of one SPU: 64-byte buckets of
// fetched, loaded, stored, DMA-written and DMA-read bytes.
#pragma once

#include <cstdint>

#include "zem/apu/apu_record.h"

struct Tcl_Interp;

constexpr uint32_t LS_STAT_BUCKET_BYTES = 64;
enum LsStatCounter : int {
  LS_STAT_FETCH = 0,
  LS_STAT_LOAD = 1,
  LS_STAT_STORE = 2,
  LS_STAT_DMA_IN = 3,
  LS_STAT_DMA_OUT = 4,
};

void LS_STATS(LS_STATS_t* stats, uint32_t ls_size);
void LS_STATS_AllocBuckets(LS_STATS_t* stats);
void LS_STATS_Free(LS_STATS_t* stats);
// Adds bytes to one counter of the bucket of address (allocating first).
inline void LS_STATS_Count(LS_STATS_t* stats, uint32_t address, int counter, uint32_t bytes) {
  if (!stats->allocated) LS_STATS_AllocBuckets(stats);
  const uint32_t bucket = address / LS_STAT_BUCKET_BYTES;
  if (stats->buckets && bucket < static_cast<uint32_t>(stats->bucket_count)) stats->buckets[bucket].counter[counter] += bytes;
}
// DMA transfers of 1 to 16384 bytes: the bytes inside the local store are
// counted; a transfer running past its end is reported once.
void LS_DMA_In(LS_STATS_t* stats, uint32_t address, uint32_t size);
void LS_DMA_Out(LS_STATS_t* stats, uint32_t address, uint32_t size);
// The local_store_indices words: 0 the bucket addresses, 1 to 5 a counter.
int LS_STATS_Print(Tcl_Interp* interp, LS_STATS_t* stats, uint32_t index);
