// FastMalloc pools: creation, growth, walks and teardown.
#include "common/utils/fast_malloc.h"

#include <algorithm>
#include <cstddef>
#include <vector>

#include "common/utils/sim_error.h"
#include "common/utils/tracked_alloc.h"

namespace {

const char* Pool_Name(const FastMalloc* pool) { return pool->name ? pool->name : "(null)"; }

// Slots of one chunk, in address order.
char* Slot(const FMChunk* chunk, const FastMalloc* pool, uint32_t i) {
  return static_cast<char*>(chunk->memory) + static_cast<size_t>(i) * pool->stride;
}

}  // namespace

void FastMalloc_Init(FastMalloc* pool, const char* name, int elem_size, int elems_per_chunk, int max_chunks,
                     int header_size) {
  if (elems_per_chunk <= 0 || elem_size <= 0)
    INTERNAL_ERROR(__FILE__, __LINE__, "FastMalloc(%s): chunk_size=%d, elem_size=%d", name ? name : "(null)",
                   elems_per_chunk, elem_size);
  pool->header_size = header_size ? FASTMALLOC_ALIGNED_HEADER : 0;
  pool->stride = ((static_cast<uint32_t>(elem_size) + 7u) & ~7u) + pool->header_size;
  pool->elems_per_chunk = static_cast<uint32_t>(elems_per_chunk);
  pool->max_chunks = (max_chunks <= 0 || static_cast<uint32_t>(max_chunks) > FASTMALLOC_MAX_CHUNKS)
                         ? FASTMALLOC_MAX_CHUNKS
                         : static_cast<uint32_t>(max_chunks);
  pool->name = Tracked_Strdup(name, __FILE__, __LINE__);
  pool->chunk_count = 0;
  pool->chunks = nullptr;
  pool->free_head = nullptr;
  pool->free_tail = nullptr;
  pool->constructor = nullptr;
  pool->constructor_arg = nullptr;
  pool->destructor = nullptr;
  pool->destructor_arg = nullptr;
}

static FastMalloc* New_Pool(const char* name, int elem_size, int elems_per_chunk, int max_chunks,
                            int header_size) {
  FastMalloc* pool = static_cast<FastMalloc*>(
      Tracked_Malloc(sizeof(FastMalloc), sizeof(FastMalloc), "FastMalloc", __FILE__, __LINE__));
  if (!pool) return nullptr;
  FastMalloc_Init(pool, name, elem_size, elems_per_chunk, max_chunks, header_size);
  return pool;
}

FastMalloc* FastMalloc_New(const char* name, int elem_size, int elems_per_chunk, int max_chunks) {
  return New_Pool(name, elem_size, elems_per_chunk, max_chunks, 0);
}

FastMalloc* FastMalloc_New_Aligned(const char* name, int elem_size, int elems_per_chunk, int max_chunks) {
  return New_Pool(name, elem_size, elems_per_chunk, max_chunks, FASTMALLOC_ALIGNED_HEADER);
}

void FastMalloc_SetConstructor(FastMalloc* pool, FastMalloc_ElemFn function, void* argument) {
  pool->constructor = function;
  pool->constructor_arg = argument;
}

void FastMalloc_SetDestructor(FastMalloc* pool, FastMalloc_ElemFn function, void* argument) {
  pool->destructor = function;
  pool->destructor_arg = argument;
}

void FastMalloc_Grow(FastMalloc* pool) {
  // Past the maximum the pool warns once and keeps growing.
  if (pool->chunk_count++ >= pool->max_chunks) {
    WARNING(2, "FastMalloc(%s): too many chunks (%d)", Pool_Name(pool), static_cast<int>(pool->chunk_count));
    pool->max_chunks = FASTMALLOC_MAX_CHUNKS;
  }
  const size_t bytes = static_cast<size_t>(pool->elems_per_chunk) * pool->stride;
  void* memory = Tracked_Calloc(bytes, pool->stride, "char", __FILE__, __LINE__);
  FMChunk* chunk =
      static_cast<FMChunk*>(Tracked_Malloc(sizeof(FMChunk), sizeof(FMChunk), "FMChunk", __FILE__, __LINE__));
  if (!memory || !chunk) INTERNAL_ERROR(__FILE__, __LINE__, "FastMalloc(%s): Ran out of space.", Pool_Name(pool));
  chunk->memory = memory;
  chunk->next = pool->chunks;
  pool->chunks = chunk;

  if (pool->constructor)
    for (uint32_t i = 0; i < pool->elems_per_chunk; i++)
      pool->constructor(pool->constructor_arg, Slot(chunk, pool, i) + pool->header_size);

  // Link the new slots in address order. They go behind any slots still
  // free, so an explicit grow loses none of those.
  const uint32_t n = pool->elems_per_chunk;
  for (uint32_t i = 0; i + 1 < n; i++)
    *reinterpret_cast<void**>(Slot(chunk, pool, i)) = Slot(chunk, pool, i + 1);
  void* first = Slot(chunk, pool, 0);
  void* last = Slot(chunk, pool, n - 1);
  *static_cast<void**>(last) = nullptr;
  if (pool->free_tail) *static_cast<void**>(pool->free_tail) = first;
  else pool->free_head = first;
  pool->free_tail = last;
}

static uint32_t Free_Length(const FastMalloc* pool) {
  uint32_t n = 0;
  for (void* slot = pool->free_head; slot; slot = *static_cast<void**>(slot)) {
    n++;
    if (slot == pool->free_tail) break;
  }
  return n;
}

uint32_t FastMalloc_InUse(const FastMalloc* pool) {
  return pool->chunk_count * pool->elems_per_chunk - Free_Length(pool);
}

void FastMalloc_ForEachInUse(const FastMalloc* pool, FastMalloc_ElemFn function, void* argument) {
  // One sorted copy of the free list instead of a search of the list per slot.
  std::vector<const void*> free_slots;
  free_slots.reserve(Free_Length(pool));
  for (void* slot = pool->free_head; slot; slot = *static_cast<void**>(slot)) {
    free_slots.push_back(slot);
    if (slot == pool->free_tail) break;
  }
  std::sort(free_slots.begin(), free_slots.end());
  for (const FMChunk* chunk = pool->chunks; chunk; chunk = chunk->next)
    for (uint32_t i = 0; i < pool->elems_per_chunk; i++) {
      char* slot = Slot(chunk, pool, i);
      if (!std::binary_search(free_slots.begin(), free_slots.end(), static_cast<const void*>(slot)))
        function(argument, slot + pool->header_size);
    }
}

void FastMalloc_Destroy(FastMalloc* pool) {
  if (!pool) return;
  FMChunk* chunk = pool->chunks;
  while (chunk) {
    FMChunk* next = chunk->next;
    if (pool->destructor)
      for (uint32_t i = 0; i < pool->elems_per_chunk; i++)
        pool->destructor(pool->destructor_arg, Slot(chunk, pool, i) + pool->header_size);
    Tracked_Free(chunk->memory, __FILE__, __LINE__);
    Tracked_Free(chunk, __FILE__, __LINE__);
    chunk = next;
  }
  Tracked_Free(pool->name, __FILE__, __LINE__);
  // Left empty, so a second destroy or a late walk finds nothing.
  pool->name = nullptr;
  pool->chunks = nullptr;
  pool->chunk_count = 0;
  pool->free_head = nullptr;
  pool->free_tail = nullptr;
}

void FastMalloc_Delete(FastMalloc* pool) {
  if (!pool) return;
  FastMalloc_Destroy(pool);
  Tracked_Free(pool, __FILE__, __LINE__);
}
