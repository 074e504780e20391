/*
 * Resets and merges sample accumulators, builds and frees the two arrays of an index table, and
 * passes frees on to the tracked allocator. Tracked calls carry this file's name and line, except
 * in Tracked_FreeAt, which hands on its caller's.
 */
#include "common/utils/containers.h"

#include "common/utils/tracked_alloc.h"

void Stat_Accum_Reset(Stat_Accum* acc) {
  if (!acc) return;
  acc->sum = 0;
  acc->count = 0;
  acc->max = 0;
  acc->min = 0x7fffffff;
}

void Stat_Accum_Add(Stat_Accum* acc, const Stat_Accum* source) {
  if (!acc || !source) return;
  // max and min are not merged; they stay as acc had them.
  acc->sum += source->sum;
  acc->count += source->count;
}

void Stat_WideAccum_Reset(Stat_WideAccum* acc) {
  if (!acc) return;
  acc->sum = 0;
  acc->count = 0;
  acc->max = 0;
  acc->min = 0x7fffffff;
}

void Stat_WideAccum_Add(Stat_WideAccum* acc, const Stat_WideAccum* source) {
  if (!acc || !source) return;
  acc->sum += source->sum;
  acc->count += source->count;
}

void Table_Init(IndexTable* table, uint16_t n) {
  if (!table) return;
  table->slots = static_cast<void**>(Tracked_Calloc(sizeof(void*) * n, sizeof(void*), "VOID *", __FILE__, __LINE__));
  table->free_indices = static_cast<uint16_t*>(
      Tracked_Malloc(sizeof(uint16_t) * n, sizeof(uint16_t), "uint16", __FILE__, __LINE__));
  table->capacity = n;
  table->used = 0;
  if (table->free_indices) {
    // The last element holds index 0, so taking from the end hands out 0 first: n = 4 gives 3, 2,
    // 1, 0.
    for (uint16_t i = 0; i < n; ++i) table->free_indices[i] = static_cast<uint16_t>(n - 1 - i);
  }
}

void Table_Free(IndexTable* table) {
  if (!table) return;
  if (table->slots) Tracked_Free(table->slots, __FILE__, __LINE__);
  if (table->free_indices) Tracked_Free(table->free_indices, __FILE__, __LINE__);
  // With both pointers cleared, a second call frees nothing.
  table->slots = nullptr;
  table->free_indices = nullptr;
}

void Mist_Free(void* record) { Tracked_Free(record, __FILE__, __LINE__); }

void Tracked_FreeAt(void* pointer, const char* file, int line) { Tracked_Free(pointer, file, line); }
