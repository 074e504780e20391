// Heaps, pools, growable buffers and word arrays of the kernel.
//
// The default heap passes every block through the tracking allocation calls
// with a four-word header in front. A region heap carves blocks out of
// memory the caller supplies: first fit over a free list, constant-time
// frees, and merging of adjacent free blocks only when an allocation fails.
#include <cstring>

#include "common/tsim/src/tsim.h"
#include "common/utils/tracked_alloc.h"

namespace {

// Turns requests for blocks, pool elements, buffer bytes and words into memory from one of two
// kinds of heap. Pools, buffers and word arrays get their storage through tsim_heap_alloc and give
// it back through tsim_heap_free, which reads the owning heap from the header in front of the
// block. A block must therefore be freed by the exact pointer handed out. Failures are reported
// through tsim_error in most places and returned as null or 0, so callers have to test results.
constexpr size_t kHeader = sizeof(tsim_block_header);
constexpr size_t kRegionRecord = sizeof(tsim_heap_s);
// A free block is split only when the rest can hold a header and a little.
constexpr uint64_t kSplitSlack = 36;

inline tsim_block_header* header_of(void* block) {
  return reinterpret_cast<tsim_block_header*>(static_cast<char*>(block) - kHeader);
}

inline char* region_start(tsim_heap_s* heap) { return reinterpret_cast<char*>(heap) + kRegionRecord; }

// Expects `need` to include the header and to be a multiple of 8, which keeps the remainder of a
// split block aligned. `link` points at whichever pointer leads to the current block, so the list
// head needs no special case.
void* region_first_fit(tsim_heap_s* heap, uint64_t need) {
  tsim_block_header** link = &heap->free_list;
  for (tsim_block_header* b = *link; b; link = &b->link, b = b->link) {
    if (b->size < need) continue;
    // For a request of 100 bytes need is 136: a free block of 200 is split into 136 and 64, while
    // one of 168 falls short of 172 and is handed out whole.
    if (b->size >= need + kSplitSlack) {
      auto* rest = reinterpret_cast<tsim_block_header*>(reinterpret_cast<char*>(b) + need);
      rest->free = 1;
      rest->size = b->size - need;
      rest->heap = heap;
      // The remainder takes the block's place in the list, so the order of the other free blocks
      // is unchanged.
      rest->link = b->link;
      *link = rest;
      b->size = need;
    } else {
      *link = b->link;
    }
    b->free = 0;
    b->heap = heap;
    b->link = nullptr;
    return reinterpret_cast<char*>(b) + kHeader;
  }
  return nullptr;
}

// Merges every run of adjacent free blocks and rebuilds the free list in
// address order.
void region_compact(tsim_heap_s* heap) {
  // The walk goes from block to block by size and ignores the old list. It relies on the size of
  // every block, in use or free, covering header and slack, so that the last one ends at `end`.
  char* p = region_start(heap);
  tsim_block_header* tail = nullptr;
  heap->free_list = nullptr;
  while (p + kHeader <= heap->end) {
    auto* b = reinterpret_cast<tsim_block_header*>(p);
    if (b->size < kHeader) break;  // a region too short for any block
    if (b->free) {
      char* q = p + b->size;
      while (q + kHeader <= heap->end) {
        auto* n = reinterpret_cast<tsim_block_header*>(q);
        if (!n->free || n->size < kHeader) break;
        // The absorbed header becomes plain payload of the growing block; its link is not needed
        // because the list is being rebuilt.
        b->size += n->size;
        q += n->size;
      }
      b->link = nullptr;
      if (tail) tail->link = b;
      else heap->free_list = b;
      tail = b;
    }
    p += b->size;
  }
}

}  // namespace

tsim_heap_s* tsim_default_heap() { return &tsim_globals.default_heap; }

// The heap record lives inside the caller's memory, so that memory must stay in place as long as
// the heap or any of its blocks is used.
tsim_heap_s* heap_region_init(void* memory, size_t length) {
  if (length < kRegionRecord) {
    tsim_error("%d is too small, need at least %d", static_cast<int>(length), static_cast<int>(kRegionRecord));
    return nullptr;
  }
  // Blocks are word aligned: the record starts on an 8-byte boundary.
  const uintptr_t start = reinterpret_cast<uintptr_t>(memory);
  const uintptr_t aligned = (start + 7) & ~static_cast<uintptr_t>(7);
  char* end = static_cast<char*>(memory) + length;
  // Alignment can cost up to 7 bytes, so a length that passed the first test may still be too
  // short here.
  if (reinterpret_cast<char*>(aligned) + kRegionRecord > end) {
    tsim_error("%d is too small, need at least %d", static_cast<int>(length), static_cast<int>(kRegionRecord));
    return nullptr;
  }
  auto* heap = reinterpret_cast<tsim_heap_s*>(aligned);
  heap->free_list = nullptr;
  heap->second_list = nullptr;
  heap->end = end;
  char* first = region_start(heap);
  // A region with no room for a block header has no block at all.
  if (first + kHeader <= end) {
    // The region begins as one free block reaching exactly to `end`; later splits and merges only
    // divide or rejoin that span.
    auto* b = reinterpret_cast<tsim_block_header*>(first);
    b->free = 1;
    b->size = static_cast<uint64_t>(end - first);
    b->heap = heap;
    b->link = nullptr;
    heap->free_list = b;
  }
  return heap;
}

// A null heap means the default one. The contents of the block are not cleared on either path.
void* tsim_heap_alloc(tsim_heap_s* heap, size_t size, const char* file, int line) {
  if (!heap) heap = tsim_default_heap();
  if (heap == tsim_default_heap()) {
    auto* b = static_cast<tsim_block_header*>(Tracked_Malloc(size + kHeader, 1, "char", file, line));
    if (!b) {
      tsim_error("can't allocate %d bytes from default heap", static_cast<int>(size));
      return nullptr;
    }
    b->free = 0;
    b->size = size;
    b->heap = heap;
    b->link = nullptr;
    return reinterpret_cast<char*>(b) + kHeader;
  }
  // The header and the size rounded up to 8; an empty request still gets 8.
  uint64_t need = (static_cast<uint64_t>(size) + kHeader + 7) & ~static_cast<uint64_t>(7);
  // A request of 0 bytes rounds to 32, the header alone, and is raised to 40; a request of 1 byte
  // already gives 40.
  if (need < kHeader + 8) need = kHeader + 8;
  // Compaction walks the whole region, so it runs only after a failed search; the second search
  // then sees the merged blocks, and its null is final.
  if (void* p = region_first_fit(heap, need)) return p;
  region_compact(heap);
  return region_first_fit(heap, need);
}

// Null is ignored. The default heap gets back the header's address, since that is what the
// tracking call returned.
void tsim_heap_free(void* block) {
  if (!block) return;
  tsim_block_header* b = header_of(block);
  tsim_heap_s* heap = b->heap;
  if (!heap || heap == tsim_default_heap()) {
    Tracked_Free(b, __FILE__, __LINE__);
    return;
  }
  if (b->free) {
    // Pushing it again would loop the free list: the block is left as it is.
    tsim_error("put, avail = %d\n", b->free);
    return;
  }
  b->free = 1;
  // The block goes to the front of the list, so a recently freed block is tried first until a
  // compaction restores address order.
  b->link = heap->free_list;
  heap->free_list = b;
}

void* tsim_alloc(tsim* sim, size_t size, const char* file, int line) {
  return tsim_heap_alloc(sim ? sim->heap : nullptr, size, file, line);
}

// The instance is not consulted, because the block's header names its heap.
void tsim_free(tsim*, void* block) { tsim_heap_free(block); }

// The copy belongs to the caller, who gives it back with tsim_free; null text gives null without
// an error.
char* tsim_strdup(tsim* sim, const char* text) {
  if (!text) return nullptr;
  const size_t n = std::strlen(text) + 1;
  auto* copy = static_cast<char*>(tsim_alloc(sim, n, __FILE__, __LINE__));
  if (!copy) {
    tsim_error("can't allocate %d bytes for name", static_cast<int>(n));
    return nullptr;
  }
  std::memcpy(copy, text, n);
  return copy;
}

tsim_heap_s* tsim_heap(tsim* sim) { return sim->heap; }

// ---------------------------------------------------------------------------
// Pools

void pool_init(tsim_pool* pool, tsim_heap_s* parent, size_t elem_size) {
  pool->parent = parent;
  // A free element stores the list link in its first word, so it must have room for a pointer.
  pool->elem_size = elem_size < 8 ? 8 : elem_size;
  pool->free_count = 0;
  pool->free_list = nullptr;
}

// A reused element still holds old data, with its first word overwritten by the link, so callers
// must initialise what they get.
void* pool_get(tsim_pool* pool) {
  if (void* e = pool->free_list) {
    pool->free_list = *static_cast<void**>(e);
    pool->free_count--;
    return e;
  }
  return tsim_heap_alloc(pool->parent, pool->elem_size, __FILE__, __LINE__);
}

void pool_put(tsim_pool* pool, void* element) {
  if (!element) return;
  *static_cast<void**>(element) = pool->free_list;
  pool->free_list = element;
  pool->free_count++;
}

void pool_destroy(tsim_pool* pool) {
  if (pool->parent) {
    while (void* e = pool->free_list) {
      // The link is read before the element is freed, as it lies inside that element. Elements
      // still handed out are not on this list and are left alone.
      pool->free_list = *static_cast<void**>(e);
      tsim_heap_free(e);
    }
  }
  pool->parent = nullptr;
  pool->free_list = nullptr;
  pool->free_count = 0;
}

tsim_pool* heap_new(tsim_heap_s* parent, size_t elem_size) {
  auto* pool = static_cast<tsim_pool*>(tsim_heap_alloc(parent, sizeof(tsim_pool), __FILE__, __LINE__));
  if (!pool) {
    tsim_error("Can't allocate heap");
    return nullptr;
  }
  pool_init(pool, parent, elem_size);
  return pool;
}

void heap_delete(tsim_pool* pool) {
  if (!pool) return;
  // Clearing the pool's parent here does not hinder the next call, which finds the heap through
  // the block header.
  pool_destroy(pool);
  tsim_heap_free(pool);
}

// ---------------------------------------------------------------------------
// Buffers

void buffer_init(tsim_buffer* buffer, tsim_heap_s* heap, uintptr_t word) {
  buffer->data = nullptr;
  buffer->capacity = 0;
  buffer->heap = heap;
  buffer->word = word;
}

// Growth moves the data, so pointers obtained earlier from the buffer become invalid. On failure
// the old data and capacity stay as they were.
int buffer_reserve(tsim_buffer* buffer, size_t size) {
  if (buffer->capacity >= size) return 1;
  // The spare 128 bytes save moves on small extensions: a first request for 100 gives 228, and
  // later ones up to 228 return at once.
  const size_t grown = size + 128;
  auto* data = static_cast<char*>(tsim_heap_alloc(buffer->heap, grown, __FILE__, __LINE__));
  if (!data) {
    tsim_error("can't allocate %d bytes\n", static_cast<int>(grown));
    return 0;
  }
  if (buffer->data) std::memcpy(data, buffer->data, buffer->capacity);
  // Bytes beyond the old capacity start as zero, so a caller can tell an element never written
  // from a used one if zero is not a valid value.
  std::memset(data + buffer->capacity, 0, grown - buffer->capacity);
  if (buffer->data) tsim_heap_free(buffer->data);
  buffer->data = data;
  buffer->capacity = grown;
  return 1;
}

void* buffer_at(tsim_buffer* buffer, size_t offset, size_t length) {
  if (!buffer_reserve(buffer, offset + length)) return nullptr;
  return buffer->data + offset;
}

void* buffer_element(tsim_buffer* buffer, size_t elem_size, size_t index) {
  return buffer_at(buffer, index * elem_size, elem_size);
}

// The heap and the owner's word are kept, so the buffer can be filled again without another
// buffer_init.
void buffer_free(tsim_buffer* buffer) {
  if (buffer->data) tsim_heap_free(buffer->data);
  buffer->data = nullptr;
  buffer->capacity = 0;
}

// ---------------------------------------------------------------------------
// Word arrays

int nat_init(tsim_nat* nat, tsim* sim, uint32_t words) {
  nat->sim = sim;
  nat->size = 0;
  nat->capacity = 0;
  nat->words = nullptr;
  // Zero words is a valid empty array with no block; nat_resize can grow it later.
  if (words == 0) return 1;
  const size_t bytes = static_cast<size_t>(words) * 8;
  nat->words = static_cast<uint64_t*>(tsim_alloc(sim, bytes, __FILE__, __LINE__));
  if (!nat->words) {
    tsim_error("Can't allocate %d bytes for NAT", static_cast<int>(bytes));
    return 0;
  }
  std::memset(nat->words, 0, bytes);
  nat->size = nat->capacity = words;
  return 1;
}

tsim_nat* nat_new(tsim* sim, uint32_t words) {
  auto* nat = static_cast<tsim_nat*>(tsim_alloc(sim, sizeof(tsim_nat), __FILE__, __LINE__));
  if (!nat) {
    tsim_error("can't allocate nat");
    return nullptr;
  }
  if (!nat_init(nat, sim, words)) {
    tsim_free(sim, nat);
    return nullptr;
  }
  return nat;
}

// Words gained are zero on both paths, and words kept hold their values. Growing past the capacity
// moves the array, so earlier pointers into it become invalid.
int nat_resize(tsim_nat* nat, uint32_t words) {
  if (words > nat->capacity) {
    auto* grown = static_cast<uint64_t*>(tsim_alloc(nat->sim, static_cast<size_t>(words) * 8, __FILE__, __LINE__));
    if (!grown) {
      tsim_error("Can't resize NAT from %d to %d", static_cast<int>(nat->size), static_cast<int>(words));
      return 0;
    }
    if (nat->words) std::memcpy(grown, nat->words, static_cast<size_t>(nat->size) * 8);
    std::memset(grown + nat->size, 0, static_cast<size_t>(words - nat->size) * 8);
    if (nat->words) tsim_free(nat->sim, nat->words);
    nat->words = grown;
    nat->capacity = words;
  } else if (words > nat->size) {
    // Shrinking leaves old values in the block. Going from 8 words to 3 and then to 6 clears words
    // 3 to 5 here, so the old values do not reappear.
    std::memset(nat->words + nat->size, 0, static_cast<size_t>(words - nat->size) * 8);
  }
  nat->size = words;
  return 1;
}

void nat_cleanup(tsim_nat* nat) {
  if (nat->words) tsim_free(nat->sim, nat->words);
  nat->words = nullptr;
  nat->size = nat->capacity = 0;
}

void nat_delete(tsim_nat* nat) {
  if (!nat) return;
  // nat_cleanup leaves the `sim` field set, which the next line still reads.
  nat_cleanup(nat);
  tsim_free(nat->sim, nat);
}
