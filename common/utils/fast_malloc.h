// FastMalloc pools: fixed-size records of the hot models, kept on chunked
// free lists. Taking and giving back an element is a few pointer moves at
// the call site; only an empty free list costs a call (a new chunk).
#pragma once

#include <cstdint>

// Constructor or destructor of the pool's elements: (argument, element).
typedef void (*FastMalloc_ElemFn)(void* argument, void* element);

// One chunk of slots (tag "FMChunk").
struct FMChunk {
  FMChunk* next;
  void* memory;
};

// Pools made with FastMalloc_New_Aligned keep an 8-byte header in front of
// each element, so the free-list link never overlays the user's data.
constexpr uint16_t FASTMALLOC_ALIGNED_HEADER = 8;
constexpr uint32_t FASTMALLOC_MAX_CHUNKS = 0x100000;

// Pool header (tag "FastMalloc"). A slot is `stride` bytes; the element
// handed out starts `header_size` bytes into it; free slots are linked
// through their first word, oldest-freed first.
struct FastMalloc {
  char* name;
  uint16_t header_size;  // 0, or 8 for aligned pools
  // Element size rounded up to 8, plus the header. Wider than the 16 bits
  // such headers traditionally use, so big records cannot wrap it.
  uint32_t stride;
  uint32_t elems_per_chunk;
  uint32_t max_chunks;
  uint32_t chunk_count;
  FMChunk* chunks;  // newest first
  void* free_head;
  void* free_tail;
  FastMalloc_ElemFn constructor;
  void* constructor_arg;
  FastMalloc_ElemFn destructor;
  void* destructor_arg;
};

FastMalloc* FastMalloc_New(const char* name, int elem_size, int elems_per_chunk, int max_chunks);
FastMalloc* FastMalloc_New_Aligned(const char* name, int elem_size, int elems_per_chunk, int max_chunks);
// Fills a header in place; a non-positive size or count is an internal error.
void FastMalloc_Init(FastMalloc* pool, const char* name, int elem_size, int elems_per_chunk, int max_chunks,
                     int header_size);
void FastMalloc_SetConstructor(FastMalloc* pool, FastMalloc_ElemFn function, void* argument);
void FastMalloc_SetDestructor(FastMalloc* pool, FastMalloc_ElemFn function, void* argument);
// Adds one chunk; its slots join the tail of the free list.
void FastMalloc_Grow(FastMalloc* pool);
// Elements not on the free list.
uint32_t FastMalloc_InUse(const FastMalloc* pool);
// function(argument, element) for every element not on the free list:
// chunks newest first, elements of a chunk in address order.
void FastMalloc_ForEachInUse(const FastMalloc* pool, FastMalloc_ElemFn function, void* argument);
// Frees the chunks (running the destructor on every element) and the name.
void FastMalloc_Destroy(FastMalloc* pool);
// FastMalloc_Destroy, then the header.
void FastMalloc_Delete(FastMalloc* pool);

// Takes an element: the head of the free list, growing the pool when it is
// empty. The slot's link word is cleared.
inline void* FastMalloc_Alloc(FastMalloc* pool) {
  if (!pool->free_head) FastMalloc_Grow(pool);
  void** slot = static_cast<void**>(pool->free_head);
  if (slot == pool->free_tail) {
    pool->free_head = nullptr;
    pool->free_tail = nullptr;
  } else {
    pool->free_head = *slot;
  }
  *slot = nullptr;
  return reinterpret_cast<char*>(slot) + pool->header_size;
}

// Gives an element back at the tail of the free list.
inline void FastMalloc_Free(FastMalloc* pool, void* element) {
  if (!element) return;
  void** slot = reinterpret_cast<void**>(static_cast<char*>(element) - pool->header_size);
  *slot = nullptr;
  if (pool->free_tail) *static_cast<void**>(pool->free_tail) = slot;
  else pool->free_head = slot;
  pool->free_tail = slot;
}
