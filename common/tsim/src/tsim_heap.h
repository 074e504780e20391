// Kernel heaps, pools, growable buffers, word arrays and modules: where a
// kernel instance takes its memory from, and the extension data that kernel
// facilities keep per job and per instance.
#pragma once

#include <cstddef>
#include <cstdint>

struct tsim;
struct tsim_job;

// Every block a heap hands out is preceded by this header (four words).
struct tsim_block_header {
  int32_t free;               // 0 in use, 1 free
  uint64_t size;              // region heap: whole block with header; default heap: size asked for
  struct tsim_heap_s* heap;   // the heap the block belongs to
  tsim_block_header* link;    // next block of a region heap's free list
};
static_assert(sizeof(tsim_block_header) == 32, "the block header is four words");

// A heap is either the process's default heap (allocation through the
// tracking calls) or a region heap laid over caller-supplied memory, whose
// blocks follow this record contiguously up to `end`.
struct tsim_heap_s {
  tsim_block_header* free_list;
  tsim_block_header* second_list;  // kept for the record layout; unused
  char* end;
};

// Fixed-size pool (the kernel's "heap_new"): freed elements are kept on a
// list linked through their first word and reused before the parent heap
// is asked again.
struct tsim_pool {
  tsim_heap_s* parent;
  size_t elem_size;   // at least 8
  uint32_t free_count;
  void* free_list;
};

// Growable byte buffer taken from a heap.
struct tsim_buffer {
  char* data;
  size_t capacity;
  tsim_heap_s* heap;
  uintptr_t word;  // the owner's; the kernel does not read it
};

// Word array ("NAT").
struct tsim_nat {
  tsim* sim;
  uint32_t size;      // in words
  uint32_t capacity;  // in words
  uint64_t* words;
};

// A module: a kernel facility that keeps extension data per instance and
// per job. The descriptor is static; the kernel gives it an index at its
// first use. Initialisers return the data to keep.
struct tsim_module;
typedef void* (*tsim_module_init_fn)(tsim_module* module, void* owner, void* data);
typedef void (*tsim_module_fini_fn)(tsim_module* module, void* owner, void* data);
struct tsim_module {
  int32_t index;  // -1 until first use
  size_t tsim_size;
  tsim_module_init_fn tsim_init;
  tsim_module_fini_fn tsim_fini;
  size_t job_size;
  tsim_module_init_fn job_init;
  tsim_module_fini_fn job_fini;
};

// Heaps.
tsim_heap_s* tsim_default_heap();
// Lays a region heap over the memory; none when it is shorter than 24 bytes.
tsim_heap_s* heap_region_init(void* memory, size_t length);
void* tsim_heap_alloc(tsim_heap_s* heap, size_t size, const char* file, int line);
void tsim_heap_free(void* block);
void* tsim_alloc(tsim* sim, size_t size, const char* file, int line);
void tsim_free(tsim* sim, void* block);
char* tsim_strdup(tsim* sim, const char* text);
tsim_heap_s* tsim_heap(tsim* sim);

// Pools.
void pool_init(tsim_pool* pool, tsim_heap_s* parent, size_t elem_size);
void* pool_get(tsim_pool* pool);
void pool_put(tsim_pool* pool, void* element);
void pool_destroy(tsim_pool* pool);
tsim_pool* heap_new(tsim_heap_s* parent, size_t elem_size);
void heap_delete(tsim_pool* pool);

// Buffers.
void buffer_init(tsim_buffer* buffer, tsim_heap_s* heap, uintptr_t word);
inline char* buffer_data(tsim_buffer* buffer) { return buffer->data; }
inline size_t buffer_capacity(const tsim_buffer* buffer) { return buffer->capacity; }
int buffer_reserve(tsim_buffer* buffer, size_t size);
void* buffer_at(tsim_buffer* buffer, size_t offset, size_t length);
void* buffer_element(tsim_buffer* buffer, size_t elem_size, size_t index);
void buffer_free(tsim_buffer* buffer);

// Word arrays.
int nat_init(tsim_nat* nat, tsim* sim, uint32_t words);
tsim_nat* nat_new(tsim* sim, uint32_t words);
int nat_resize(tsim_nat* nat, uint32_t words);
void nat_cleanup(tsim_nat* nat);
void nat_delete(tsim_nat* nat);

// Modules.
int32_t module_index(tsim_module* module);
void* module_job_data(tsim_module* module, tsim_job* job);
void* module_tsim_data(tsim_module* module, tsim* sim);
void module_job_teardown(tsim_job* job);
void module_tsim_teardown(tsim* sim);
