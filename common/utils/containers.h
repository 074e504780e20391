// Statistic accumulators, the circular-queue index, the index table and the
// tracked free helpers.
#pragma once

#include <cstdint>

// Samples added up: sum and count, a third value (the largest sample, kept by
// the owner) and the smallest.
struct Stat_Accum {
  uint64_t sum;
  uint64_t count;
  uint32_t max;
  int32_t min;
};

// The same with every field 64 bits wide.
struct Stat_WideAccum {
  uint64_t sum;
  uint64_t count;
  uint64_t max;
  uint64_t min;
};

// sum 0, count 0, third value 0, minimum 0x7fffffff (nothing for none).
void Stat_Accum_Reset(Stat_Accum* acc);
// Adds source's sum and count into acc when both are given.
void Stat_Accum_Add(Stat_Accum* acc, const Stat_Accum* source);
void Stat_WideAccum_Reset(Stat_WideAccum* acc);
void Stat_WideAccum_Add(Stat_WideAccum* acc, const Stat_WideAccum* source);

// Tail of a circular queue's header (the queues belong to their owners, who
// embed this).
struct CircQ_Header {
  int32_t count;
  int32_t capacity;
  int32_t head;
};

// Storage index of the i-th element, -1 when there is no such element.
inline int32_t CircQ_Index(const CircQ_Header* q, int32_t i) {
  if (!q || i < 0 || i >= q->count) return -1;
  int32_t k = q->head + i;
  if (k >= q->capacity) k -= q->capacity;
  return k;
}

// Pointer slots with a stack of free slot indices; the owner takes and
// returns indices.
struct IndexTable {
  void** slots;
  uint16_t capacity;
  uint16_t used;
  uint16_t* free_indices;
};

// Slots all none, free indices n-1, n-2, ..., 0 from the first element on.
void Table_Init(IndexTable* table, uint16_t n);
// Frees both arrays (not the header).
void Table_Free(IndexTable* table);

// Release a record through the tracking calls.
void Mist_Free(void* record);
void Tracked_FreeAt(void* pointer, const char* file, int line);
