/*
 * Checks a hash table with two 64-bit keys whose links live inside the user's records. A record
 * can be on three lists at once: its bucket chain, the order of insertion, and the sorted list
 * that HASH2_SortValues builds. The fixture owns the table and the records and turns each list
 * into a vector, so a test compares whole lists and a lost or doubled entry shows.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "common/utils/hash2.h"
#include "tests/support/message_capture.h"

namespace {

using pell_test::MessageCapture;

// A user record: the table's words first, then the user's data (word 6).
struct Breakpoint {
  // Must stay the first member: the table hands back HASH2_Entry pointers that are cast to
  // Breakpoint, and the sort finds count by its word position from the start of the record.
  HASH2_Entry entry;
  uint64_t count;
};

struct Fixture {
  std::unique_ptr<HASH2_Table> table = std::make_unique<HASH2_Table>();
  // Records are held by pointer because the table links to their addresses; a vector of plain
  // records would move them when it grows.
  std::vector<std::unique_ptr<Breakpoint>> records;
  Fixture() { HASH2_Init(table.get()); }
  Breakpoint* Add(uint64_t k1, uint64_t k2, uint64_t count = 0) {
    records.push_back(std::make_unique<Breakpoint>());
    Breakpoint* b = records.back().get();
    // The keys must be set before the insert, which picks the bucket from them.
    b->entry.key1 = k1;
    b->entry.key2 = k2;
    b->count = count;
    HASH2_Insert(table.get(), &b->entry);
    return b;
  }
  std::vector<HASH2_Entry*> Chain(uint32_t bucket) const {
    std::vector<HASH2_Entry*> out;
    for (HASH2_Entry* e = table->heads[bucket]; e; e = e->chain_next) out.push_back(e);
    return out;
  }
  std::vector<HASH2_Entry*> Order() const {
    std::vector<HASH2_Entry*> out;
    for (HASH2_Entry* e = table->first; e; e = e->order_next) out.push_back(e);
    return out;
  }
  std::vector<HASH2_Entry*> Sorted() const {
    std::vector<HASH2_Entry*> out;
    for (HASH2_Entry* e = table->sorted_first; e; e = e->sorted_next) out.push_back(e);
    return out;
  }
};

TEST(UtilsHash2, HashFormula) {
  struct Case { uint64_t k1, k2; uint32_t bucket; };
  // With a = k1 >> 2 and b = k2 >> 2, the bucket is the low 16 bits of ((a << 3) ^ (a << 1) ^ b)
  // >> 1. For k2 = 8, b is 2 and the bucket 1.
  const Case cases[] = {
      {0, 0, 0},
      {4, 0, 5},           // a = 1: (8 ^ 2) >> 1
      {0, 4, 0},           // b = 1 falls off with the shift
      {0, 8, 1},
      {1ull << 40, 0, 0},  // the shifted key 1 lies beyond the 32 bits kept
      {0x100000, 0x40000, 0x8000},  // (0x200000 ^ 0x10000 ^ 0x80000) >> 1, low 16 bits
  };
  for (const Case& c : cases) EXPECT_EQ(HASH2_Hash(c.k1, c.k2), c.bucket) << c.k1 << "," << c.k2;
  // Keys that differ only in their two low bits share a bucket.
  for (uint64_t base : {0x1000ull, 0xFFFFFFFFFFFF0000ull, 0x123456789ABCDEF0ull}) {
    // The bases and the XOR constant have their two low bits clear, so the ORs below change
    // nothing but those bits.
    const uint32_t h = HASH2_Hash(base, base ^ 0x5555000);
    for (uint64_t d1 = 0; d1 < 4; ++d1) {
      for (uint64_t d2 = 0; d2 < 4; ++d2) EXPECT_EQ(HASH2_Hash(base | d1, (base ^ 0x5555000) | d2), h);
    }
  }
}

TEST(UtilsHash2, InsertFindRemove) {
  Fixture f;
  Breakpoint* a = f.Add(0x1000, 0x2000);
  Breakpoint* b = f.Add(0x1004, 0x2000);
  Breakpoint* c = f.Add(0x1000, 0x3000);
  EXPECT_EQ(f.table->count, 3u);
  EXPECT_EQ(HASH2_Find(f.table.get(), 0x1000, 0x2000), &a->entry);
  EXPECT_EQ(HASH2_Find(f.table.get(), 0x1000, 0x3000), &c->entry);
  EXPECT_EQ(HASH2_Find(f.table.get(), 0x1000, 0x2001), nullptr);  // same bucket, other key
  EXPECT_EQ(f.Order(), (std::vector<HASH2_Entry*>{&a->entry, &b->entry, &c->entry}));

  EXPECT_EQ(HASH2_Remove(f.table.get(), 0x1004, 0x2000), &b->entry);  // from the middle
  EXPECT_EQ(HASH2_Remove(f.table.get(), 0x1004, 0x2000), nullptr);
  EXPECT_EQ(f.Order(), (std::vector<HASH2_Entry*>{&a->entry, &c->entry}));
  // Removing a middle entry must join its neighbours and leave the end of the list alone.
  EXPECT_EQ(f.Order().back(), f.table->last);
  EXPECT_EQ(f.table->count, 3u);  // entries ever added
  EXPECT_EQ(HASH2_Find(f.table.get(), 0x1004, 0x2000), nullptr);
  EXPECT_EQ(HASH2_Find(f.table.get(), 0x1000, 0x3000), &c->entry);
  // Unlike count, bucket_count goes down on removal; this entry was alone in its bucket.
  EXPECT_EQ(f.table->bucket_count[HASH2_Hash(0x1004, 0x2000)], 0u);
}

TEST(UtilsHash2, RemovingTheOnlyEntryEmptiesTheOrderList) {
  Fixture f;
  f.Add(0x40, 0x80);
  ASSERT_NE(HASH2_Remove(f.table.get(), 0x40, 0x80), nullptr);
  EXPECT_EQ(f.table->first, nullptr);
  // Both ends have to be cleared, or last would still point to a record that its owner may free.
  EXPECT_EQ(f.table->last, nullptr);
  EXPECT_EQ(f.table->count, 1u);
  EXPECT_EQ(f.table->heads[HASH2_Hash(0x40, 0x80)], nullptr);
}

TEST(UtilsHash2, MoveToFrontOnlyInLongChains) {
  // The two sizes lie on either side of the limit: a lookup leaves a chain of 5 as it is and
  // reorders a chain of 6. The sixth record has the keys 0x1001 and 0x2001, so all pairs differ
  // while the bucket stays the same.
  for (int size : {5, 6}) {
    Fixture f;
    // Keys differing in their low bits all fall into one bucket; the last
    // inserted heads the chain, the first inserted is at its tail.
    for (int i = 0; i < size; ++i) f.Add(0x1000 | (i & 3), 0x2000 | (i >> 2));
    const uint32_t h = HASH2_Hash(0x1000, 0x2000);
    ASSERT_EQ(f.table->bucket_count[h], static_cast<uint32_t>(size));
    const std::vector<HASH2_Entry*> before = f.Chain(h);
    HASH2_Entry* last = before.back();
    EXPECT_EQ(HASH2_Find(f.table.get(), last->key1, last->key2), last);
    const std::vector<HASH2_Entry*> after = f.Chain(h);
    if (size == 5) {
      EXPECT_EQ(after, before) << "short chains keep their order";
    } else {
      std::vector<HASH2_Entry*> moved = before;
      moved.pop_back();
      moved.insert(moved.begin(), last);
      EXPECT_EQ(after, moved) << "the found entry becomes the head";
    }
    // The head itself is never moved.
    EXPECT_EQ(HASH2_Find(f.table.get(), after[0]->key1, after[0]->key2), after[0]);
    EXPECT_EQ(f.Chain(h), after);
  }
}

TEST(UtilsHash2, SortValuesCountsWhereEachWalkStarts) {
  Fixture f;
  // Key-1 values 5, 3, 5 in three rising buckets, so they are visited in
  // that order.
  Breakpoint* first5 = f.Add(5, 32);
  Breakpoint* three = f.Add(3, 16);
  Breakpoint* second5 = f.Add(5, 48);
  ASSERT_LT(HASH2_Hash(5, 32), HASH2_Hash(3, 16));
  ASSERT_LT(HASH2_Hash(3, 16), HASH2_Hash(5, 48));
  MessageCapture capture;
  HASH2_SortValues(f.table.get(), 0);
  // The first 5 enters an empty list and is not counted. 3 is smaller and goes to the front. The
  // second 5 starts its walk at the 3, the last one inserted, and stops before the first 5, so of
  // equal values the later one comes first.
  EXPECT_EQ(f.Sorted(), (std::vector<HASH2_Entry*>{&three->entry, &second5->entry, &first5->entry}));
  EXPECT_EQ(f.table->sorted_last_inserted, &second5->entry);
  const auto msgs = capture.texts(MSG_KIND_MESSAGE);
  ASSERT_EQ(msgs.size(), 1u);
  EXPECT_EQ(msgs[0], "HASH2_SortValues results stick_at_front=1, start_at_last=1, start_at_front=0\n");
}

TEST(UtilsHash2, SortValuesByUserWordIsAscending) {
  Fixture f;
  // A fixed nonzero start makes the shifts below produce the same keys on every run. 300 records
  // share at most 50 counts, so ties are certain.
  uint64_t x = 0x9E3779B97F4A7C15ull;
  for (int i = 0; i < 300; ++i) {
    x ^= x << 13;
    x ^= x >> 7;
    x ^= x << 17;
    f.Add(x, ~x, (x >> 3) % 50);  // many equal counts
  }
  MessageCapture capture;  // keeps the counts line off the console
  HASH2_SortValues(f.table.get(), 6);
  const auto sorted = f.Sorted();
  ASSERT_EQ(sorted.size(), 300u);
  std::vector<uint64_t> got, want;
  for (HASH2_Entry* e : sorted) got.push_back(reinterpret_cast<Breakpoint*>(e)->count);
  for (const auto& r : f.records) want.push_back(r->count);
  std::sort(want.begin(), want.end());
  // Only the counts are compared, so the order among equal ones is left open here.
  EXPECT_EQ(got, want);
}

TEST(UtilsHash2, PrintBucketsListsRuns) {
  {
    Fixture f;
    // The three keys differ in their low two bits alone: 16 >> 2 is 4, and the final shift makes
    // it bucket 2.
    for (uint64_t k2 : {16, 17, 18}) f.Add(0, k2);  // bucket 2, three entries
    ASSERT_EQ(HASH2_Hash(0, 16), 2u);
    MessageCapture capture;
    HASH2_PrintBuckets(f.table.get());
    // The second number of an empty run is one past its last bucket: "0 - 2" covers buckets 0 and
    // 1, and "3 - 65536" runs to the end of the table.
    EXPECT_EQ(capture.texts(MSG_KIND_MESSAGE),
              (std::vector<std::string>{"Entries Added     : 3\n", "Value Buckets:\n", "0 - 2 were 0\n", "(2) 3\n",
                                        "3 - 65536 were 0\n"}));
  }
  {
    Fixture f;
    f.Add(0, 0);        // bucket 0
    f.Add(0, 0x7FFF8);  // b = 0x1FFFE: bucket 65535, so no run closes the list
    ASSERT_EQ(HASH2_Hash(0, 0x7FFF8), 65535u);
    MessageCapture capture;
    HASH2_PrintBuckets(f.table.get());
    // With both end buckets in use, no run is printed before the first or after the last.
    EXPECT_EQ(capture.texts(MSG_KIND_MESSAGE),
              (std::vector<std::string>{"Entries Added     : 2\n", "Value Buckets:\n", "(0) 1\n", "1 - 65535 were 0\n",
                                        "(65535) 1\n"}));
  }
}

}  // namespace
