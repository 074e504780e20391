/*
 * Checks the setup, release and small arithmetic of plain-struct containers: statistics
 * accumulators, a circular queue index, an index table and two kinds of fifo. Structs on the stack
 * are first filled with 0xA5, so a field that the setup function leaves alone shows up as a wrong
 * value.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "common/utils/containers.h"
#include "common/utils/fifo.h"

namespace {

TEST(UtilsStatAccum, ResetAndAdd) {
  Stat_Accum a;
  std::memset(&a, 0xA5, sizeof a);
  Stat_Accum_Reset(&a);
  EXPECT_EQ(a.sum, 0u);
  EXPECT_EQ(a.count, 0u);
  EXPECT_EQ(a.max, 0u);
  EXPECT_EQ(a.min, 0x7fffffff);

  const Stat_Accum src = {100, 4, 60, 3};
  Stat_Accum_Add(&a, &src);
  Stat_Accum_Add(&a, &src);
  EXPECT_EQ(a.sum, 200u);
  EXPECT_EQ(a.count, 8u);
  EXPECT_EQ(a.max, 0u);  // only sum and count are combined
  EXPECT_EQ(a.min, 0x7fffffff);
  // A null on either side is ignored, so the sum is still 200 afterwards.
  Stat_Accum_Add(&a, nullptr);
  Stat_Accum_Add(nullptr, &src);
  Stat_Accum_Reset(nullptr);
  EXPECT_EQ(a.sum, 200u);

  Stat_WideAccum w;
  std::memset(&w, 0xA5, sizeof w);
  Stat_WideAccum_Reset(&w);
  EXPECT_EQ(w.min, 0x7fffffffu);  // the largest i32, held in 64 bits
  EXPECT_EQ(w.max, 0u);
  const Stat_WideAccum wsrc = {1ull << 40, 3, 0, 0};
  Stat_WideAccum_Add(&w, &wsrc);
  EXPECT_EQ(w.sum, 1ull << 40);
  EXPECT_EQ(w.count, 3u);
}

TEST(UtilsCircQ, IndexWrapsAtCapacity) {
  const CircQ_Header q = {3, 4, 2};  // three elements from slot 2
  struct Case { int32_t i, index; };
  // The slot is (2 + i) modulo 4, so element 2 is in slot 0. An i outside 0..2 gives -1, even
  // though slot 1 exists.
  const Case cases[] = {{0, 2}, {1, 3}, {2, 0}, {3, -1}, {-1, -1}};
  for (const Case& c : cases) EXPECT_EQ(CircQ_Index(&q, c.i), c.index) << c.i;
  const CircQ_Header empty = {0, 4, 1};
  EXPECT_EQ(CircQ_Index(&empty, 0), -1);
}

TEST(UtilsIndexTable, FreeIndicesCountDown) {
  IndexTable t;
  std::memset(&t, 0xA5, sizeof t);
  Table_Init(&t, 5);
  ASSERT_NE(t.slots, nullptr);
  ASSERT_NE(t.free_indices, nullptr);
  EXPECT_EQ(t.capacity, 5);
  EXPECT_EQ(t.used, 0);
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(t.slots[i], nullptr) << i;
    // The list holds 4, 3, 2, 1, 0, so taking from its end hands out index 0 first.
    EXPECT_EQ(t.free_indices[i], 4 - i) << i;
  }
  Table_Free(&t);
  EXPECT_EQ(t.slots, nullptr);
  EXPECT_EQ(t.free_indices, nullptr);
  Table_Free(&t);  // a second release finds nothing to free
}

TEST(UtilsFifo, QueuesStartEmpty) {
  // A capacity of 0 still gives a valid queue object, but without a slot array.
  FifoQ* none = FifoQ_New(0);
  ASSERT_NE(none, nullptr);
  EXPECT_EQ(none->slots, nullptr);
  EXPECT_EQ(none->capacity, 0);
  FifoQ_Delete(none);

  FifoQ q;
  std::memset(&q, 0xA5, sizeof q);
  FifoQ_Init(&q, 8);
  ASSERT_NE(q.slots, nullptr);
  EXPECT_EQ(q.capacity, 8);
  EXPECT_EQ(q.head, 0);
  EXPECT_EQ(q.tail, 0);
  EXPECT_EQ(q.count, 0);
  q.slots[7] = &q;  // the whole array is usable
  FifoQ_Free(&q);
  EXPECT_EQ(q.slots, nullptr);

  TFifoQ t;
  std::memset(&t, 0xA5, sizeof t);
  // The returned pointer is the queue's own array, so TFifoQ_Free releases it and the test does
  // not.
  TFifoE* elements = TFifoQ_Init(&t, 4);
  ASSERT_NE(elements, nullptr);
  EXPECT_EQ(t.elements, elements);
  EXPECT_EQ(t.capacity, 4);
  EXPECT_EQ(t.head + t.tail + t.count, 0);
  elements[3].word[1] = 42;
  TFifoQ_Free(&t);

  TFifoQ* tq = TFifoQ_New(2);
  ASSERT_NE(tq, nullptr);
  EXPECT_EQ(tq->capacity, 2);
  TFifoQ_Delete(tq);
}

}  // namespace
