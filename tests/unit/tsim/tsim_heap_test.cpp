// Kernel heaps, pools, buffers and word arrays.
#include <cstring>
#include <vector>

#include "tests/unit/tsim/tsim_test_util.h"

namespace {

TEST(TsimHeap, ARegionShorterThanItsRecordIsRefused) {
  MessageCapture messages;
  // Sizes 23 and 40 straddle two limits: a region needs 24 bytes for its own record, and each
  // block needs a 32-byte header besides its payload. With 40 bytes, 16 remain after the record,
  // so even a request for 0 bytes has to fail.
  alignas(8) char memory[64];
  EXPECT_EQ(heap_region_init(memory, 23), nullptr);
  EXPECT_TRUE(messages.contains("23 is too small, need at least 24"));
  // Long enough for the record but not for a block: nothing can be taken.
  tsim_heap_s* h = heap_region_init(memory, 40);
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(tsim_heap_alloc(h, 0, __FILE__, __LINE__), nullptr);
}

TEST(TsimHeap, RegionBlocksAreRoundedAndSplit) {
  alignas(8) char memory[1024];
  tsim_heap_s* h = heap_region_init(memory, sizeof memory);
  char* a = static_cast<char*>(tsim_heap_alloc(h, 1, __FILE__, __LINE__));
  char* b = static_cast<char*>(tsim_heap_alloc(h, 9, __FILE__, __LINE__));
  // A request for 0 bytes still gets a block and a non-null address, so a null result can be read
  // as failure.
  char* c = static_cast<char*>(tsim_heap_alloc(h, 0, __FILE__, __LINE__));
  ASSERT_TRUE(a && b && c);
  // Headers are equal in size, so the distance between two payloads is the full size of the lower
  // block.
  EXPECT_EQ(b - a, 40);  // header 32 + 1 rounded up to 8
  EXPECT_EQ(c - b, 48);  // header 32 + 9 rounded up to 16
  EXPECT_EQ(reinterpret_cast<uintptr_t>(a) % 8, 0u);
  tsim_heap_free(b);
  EXPECT_EQ(tsim_heap_alloc(h, 16, __FILE__, __LINE__), b);  // first fit takes the freed block
}

TEST(TsimHeap, AFailingFirstFitMergesAdjacentFreeBlocks) {
  // The record and three blocks of 32 + 64 bytes use up all 312 bytes, so no unsplit tail can
  // satisfy the later requests.
  alignas(8) char memory[24 + 3 * 96];
  tsim_heap_s* h = heap_region_init(memory, sizeof memory);
  void* blocks[3];
  for (void*& p : blocks) {
    p = tsim_heap_alloc(h, 64, __FILE__, __LINE__);  // 96-byte blocks fill the region
    ASSERT_NE(p, nullptr);
  }
  EXPECT_EQ(tsim_heap_alloc(h, 8, __FILE__, __LINE__), nullptr);
  tsim_heap_free(blocks[0]);
  // Merged, the two blocks give 192 bytes, or 160 after one header. That holds 150 rounded up to
  // 152, while one block alone offers 64.
  tsim_heap_free(blocks[1]);
  // 150 bytes fit neither freed block alone, but their merger.
  void* big = tsim_heap_alloc(h, 150, __FILE__, __LINE__);
  EXPECT_EQ(big, blocks[0]);
}

TEST(TsimHeap, FreeingARegionBlockTwiceReportsAndKeepsTheListSound) {
  MessageCapture messages;
  alignas(8) char memory[512];
  tsim_heap_s* h = heap_region_init(memory, sizeof memory);
  void* a = tsim_heap_alloc(h, 16, __FILE__, __LINE__);
  void* b = tsim_heap_alloc(h, 16, __FILE__, __LINE__);
  tsim_heap_free(a);
  tsim_heap_free(a);
  EXPECT_TRUE(messages.contains("put, avail = 1\n"));
  // The block is handed out once, not twice.
  void* x = tsim_heap_alloc(h, 16, __FILE__, __LINE__);
  // Were the block on the free list twice, this second request would get the address of a again.
  void* y = tsim_heap_alloc(h, 16, __FILE__, __LINE__);
  EXPECT_EQ(x, a);
  EXPECT_NE(y, a);
  EXPECT_NE(y, b);
}

TEST(TsimHeap, DefaultHeapBlocksCarryTheirHeader) {
  void* p = tsim_heap_alloc(tsim_default_heap(), 100, __FILE__, __LINE__);
  ASSERT_NE(p, nullptr);
  auto* header = reinterpret_cast<tsim_block_header*>(static_cast<char*>(p) - 32);
  // The header records the size as requested; 100 is not rounded up to a multiple of 8.
  EXPECT_EQ(header->size, 100u);
  EXPECT_EQ(header->free, 0);
  EXPECT_EQ(header->heap, tsim_default_heap());
  tsim_heap_free(p);
}

TEST(TsimHeap, StrdupIntoTheInstancesHeap) {
  Kernel k;
  char* copy = tsim_strdup(k.sim, "name");
  EXPECT_STREQ(copy, "name");
  EXPECT_EQ(tsim_strdup(k.sim, nullptr), nullptr);
  tsim_free(k.sim, copy);
  EXPECT_EQ(tsim_heap(k.sim), tsim_default_heap());
}

TEST(TsimPool, ElementsAreReusedAndAtLeastAWord) {
  tsim_pool pool;
  pool_init(&pool, tsim_default_heap(), 3);
  EXPECT_EQ(pool.elem_size, 8u);
  void* a = pool_get(&pool);
  void* b = pool_get(&pool);
  pool_put(&pool, a);
  pool_put(&pool, b);
  EXPECT_EQ(pool.free_count, 2u);
  EXPECT_EQ(pool_get(&pool), b);  // last in, first out
  EXPECT_EQ(pool_get(&pool), a);
  // Both elements go back first, so the pool is destroyed with a filled free list.
  pool_put(&pool, a);
  pool_put(&pool, b);
  pool_destroy(&pool);
  EXPECT_EQ(pool.free_list, nullptr);
  EXPECT_EQ(pool.parent, nullptr);
  tsim_pool* p = heap_new(tsim_default_heap(), 24);
  ASSERT_NE(p, nullptr);
  pool_put(p, pool_get(p));
  heap_delete(p);
}

TEST(TsimBuffer, ReserveGrowsBySizePlus128Zeroed) {
  tsim_buffer buf;
  buffer_init(&buf, tsim_default_heap(), 7);
  EXPECT_EQ(buffer_capacity(&buf), 0u);
  ASSERT_EQ(buffer_reserve(&buf, 10), 1);
  EXPECT_EQ(buffer_capacity(&buf), 138u);
  EXPECT_EQ(std::vector<char>(buffer_data(&buf), buffer_data(&buf) + 138), std::vector<char>(138, 0));
  std::memcpy(buffer_data(&buf), "keep", 4);
  // Element 100 of four bytes ends at byte 404, so reaching it grows the buffer to 404 + 128 = 532
  // bytes. The text written before must survive that growth.
  auto* slot = static_cast<uint32_t*>(buffer_element(&buf, sizeof(uint32_t), 100));  // beyond 138
  ASSERT_NE(slot, nullptr);
  EXPECT_EQ(*slot, 0u);
  EXPECT_EQ(buffer_capacity(&buf), 404u + 128u);
  EXPECT_EQ(std::memcmp(buffer_data(&buf), "keep", 4), 0);
  EXPECT_EQ(buffer_reserve(&buf, 20), 1);  // covered: unchanged
  EXPECT_EQ(buffer_capacity(&buf), 532u);
  buffer_free(&buf);
  EXPECT_EQ(buffer_capacity(&buf), 0u);
}

TEST(TsimNat, ResizeZeroesWhatComesBack) {
  Kernel k;
  tsim_nat* nat = nat_new(k.sim, 4);
  ASSERT_NE(nat, nullptr);
  // Nonzero values in all four words make a stale word visible after the resizes below.
  for (uint32_t i = 0; i < 4; ++i) nat->words[i] = 100 + i;
  ASSERT_EQ(nat_resize(nat, 2), 1);
  EXPECT_EQ(nat->size, 2u);
  EXPECT_EQ(nat->capacity, 4u);
  // Growing within the kept capacity must clear words 2 and 3, which still held 102 and 103 when
  // the array shrank.
  ASSERT_EQ(nat_resize(nat, 4), 1);
  EXPECT_EQ(nat->words[0], 100u);
  EXPECT_EQ(nat->words[1], 101u);
  EXPECT_EQ(nat->words[2], 0u);
  EXPECT_EQ(nat->words[3], 0u);
  ASSERT_EQ(nat_resize(nat, 9), 1);
  // Growth past the capacity takes exactly the 9 words asked for, without the slack that a buffer
  // adds.
  EXPECT_EQ(nat->capacity, 9u);
  EXPECT_EQ(nat->words[1], 101u);
  EXPECT_EQ(nat->words[8], 0u);
  nat_delete(nat);
}

}  // namespace
