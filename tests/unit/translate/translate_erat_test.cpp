// The ERAT model: fill and lookup, the store rule, MSR tags, sharing between
// threads, replacement, large pages and invalidation.
#include <gtest/gtest.h>

#include "tests/unit/translate/translate_test_support.h"

namespace {

using xlate_test::Keys;
using xlate_test::Machine;
using xlate_test::MessageCapture;

// An ERAT of its own on the test machine's processor.
struct Erat {
  Erat(Machine& m, int rows, int columns, int instruction_side = 0) : m_(m) {
    ERAT_Init(m.cpu(), 7, &erat, rows, columns, instruction_side);
  }
  ~Erat() { ERAT_Free(&erat); }
  // Fills the entry of a translation of EA to RA (page shift s) by `kind`.
  void fill(ThreadState* t, uint64_t ea, uint64_t ra, int kind = MEM_ACCESS_LOAD, int s = 12) {
    MemAccess a = MemAccess_Template;
    a.ea = ea;
    a.ra = ra;
    a.kind = static_cast<uint16_t>(kind);
    a.page_shift = static_cast<uint8_t>(s);
    ERAT_AddMapping(t, &erat, &a, ea, s, 0x11, 0x22);
  }
  ERAT_Struct erat{};
  Machine& m_;
};

TEST(TranslateErat, CreationNamesAndGeometry) {
  Machine m;
  Erat e(m, 16, 4, 1);
  EXPECT_STREQ(e.erat.name, "0:0_iERAT.7");
  EXPECT_STREQ(e.erat.entries[5].name, "0:0_iERAT.7[5]");
  EXPECT_EQ(e.erat.log2_rows, 4);
  EXPECT_EQ(e.erat.log2_columns, 2);
  EXPECT_EQ(e.erat.base_page_shift, 12);
  EXPECT_EQ(e.erat.large_page_shift, 12);
  ERAT_Struct bad{};
  MessageCapture msgs;
  ERAT_Init(m.cpu(), 0, &bad, 0, 2, 0);
  EXPECT_TRUE(msgs.contains("bad ERAT size: rows = 0, cols = 2")) << msgs.text();
  EXPECT_EQ(bad.entries, nullptr);
}

TEST(TranslateErat, LoadFillDoesNotServeAStoreUntilAStoreFills) {
  Machine m;
  Erat e(m, 32, 2);
  ThreadState* t = m.thread();
  e.fill(t, 0x10005123, 0x7000);
  ERAT_Entry* hit = ERAT_Lookup(t, &e.erat, 0x10005FFF, MEM_ACCESS_LOAD);
  ASSERT_NE(hit, nullptr);
  EXPECT_EQ(hit->access.ea, 0x10005000u);
  EXPECT_EQ(hit->access.ra, 0x7000u);
  {
    xlate_test::Flags flags({DEBUG_ERATS});
    MessageCapture msgs;
    EXPECT_EQ(ERAT_Lookup(t, &e.erat, 0x10005000, MEM_ACCESS_STORE), nullptr);
    EXPECT_TRUE(msgs.contains("Almost matched 0x0000000010005000 (p=12) but STORE")) << msgs.text();
  }
  e.fill(t, 0x10005000, 0x7000, MEM_ACCESS_STORE);
  const int row = (0x10005000 >> 12) & 31;
  EXPECT_EQ(e.erat.row_counts[row], 1);  // the same slot, refilled in place
  EXPECT_NE(ERAT_Lookup(t, &e.erat, 0x10005000, MEM_ACCESS_STORE), nullptr);
  EXPECT_NE(ERAT_Lookup(t, &e.erat, 0x10005000, MEM_ACCESS_LOAD), nullptr);
}

TEST(TranslateErat, MsrBitsTagEntries) {
  {
  Machine m;
  m.cpu()->derat_msr_mask = 0x9000000000004010ull;
  Erat e(m, 32, 2);
  ThreadState* t = m.thread();
  m.msr(xlate_test::kMsrRelocated);
  e.fill(t, 0x3000, 0x9000);
  EXPECT_NE(ERAT_Lookup(t, &e.erat, 0x3000, MEM_ACCESS_LOAD), nullptr);
  m.msr(xlate_test::kMsrRelocated | MSR_PR);
  EXPECT_EQ(ERAT_Lookup(t, &e.erat, 0x3000, MEM_ACCESS_LOAD), nullptr);
  m.msr(xlate_test::kMsrRelocated | MSR_EE);  // EE is not in the mask
  EXPECT_NE(ERAT_Lookup(t, &e.erat, 0x3000, MEM_ACCESS_LOAD), nullptr);
  }
  // With mask 0 no MSR bit matters (one machine at a time).
  Machine n;
  n.cpu()->derat_msr_mask = 0;
  Erat plain(n, 32, 2);
  n.msr(xlate_test::kMsrRelocated);
  plain.fill(n.thread(), 0x3000, 0x9000);
  n.msr(xlate_test::kMsrRelocated | MSR_PR);
  EXPECT_NE(ERAT_Lookup(n.thread(), &plain.erat, 0x3000, MEM_ACCESS_LOAD), nullptr);
}

TEST(TranslateErat, ThreadsSharingAnEratFillTheirOwnSlots) {
  Machine m(Keys{{"processor/number_of_threads", "2"}});
  ASSERT_EQ(m.cpu()->thread_count, 2);
  ThreadState* t0 = &m.cpu()->threads[0];
  ThreadState* t1 = &m.cpu()->threads[1];
  Erat e(m, 32, 2);
  e.fill(t0, 0x4000, 0x1000);
  e.fill(t1, 0x4000, 0x2000);
  const int row = 4;
  EXPECT_EQ(e.erat.row_counts[row], 2);
  EXPECT_EQ(ERAT_Lookup(t0, &e.erat, 0x4000, MEM_ACCESS_LOAD)->access.ra, 0x1000u);
  EXPECT_EQ(ERAT_Lookup(t1, &e.erat, 0x4000, MEM_ACCESS_LOAD)->access.ra, 0x2000u);
  // With one ERAT per side both threads use number 0.
  EXPECT_EQ(ERAT_For_Thread(t0, MEM_ACCESS_LOAD), ERAT_For_Thread(t1, MEM_ACCESS_LOAD));
}

TEST(TranslateErat, FullRowEvictsTheLeastRecentlyUsed) {
  Machine m;
  Erat e(m, 32, 2);
  ThreadState* t = m.thread();
  const uint64_t stride = 32 << 12;  // same row
  e.fill(t, 0x1000, 0xA000);
  e.fill(t, 0x1000 + stride, 0xB000);
  // Equal times: the lowest index goes.
  e.fill(t, 0x1000 + 2 * stride, 0xC000);
  EXPECT_EQ(ERAT_Lookup(t, &e.erat, 0x1000, MEM_ACCESS_LOAD), nullptr);
  EXPECT_NE(ERAT_Lookup(t, &e.erat, 0x1000 + stride, MEM_ACCESS_LOAD), nullptr);
  // Otherwise the oldest last use.
  ERAT_Entry* row = &e.erat.entries[1 * 2];
  row[0].last_use = 50;  // 0x1000 + 2 * stride
  row[1].last_use = 10;  // 0x1000 + stride
  e.fill(t, 0x1000 + 3 * stride, 0xD000);
  EXPECT_EQ(ERAT_Lookup(t, &e.erat, 0x1000 + stride, MEM_ACCESS_LOAD), nullptr);
  EXPECT_NE(ERAT_Lookup(t, &e.erat, 0x1000 + 2 * stride, MEM_ACCESS_LOAD), nullptr);
  EXPECT_EQ(ERAT_Pick_Victim(&e.erat, 0), 0);  // a row with fewer than two entries
}

TEST(TranslateErat, LargePagesUnderTheMappedLargePageSize) {
  Machine m;
  m.cpu()->DERAT_mapped_large_page = 0x1000000;  // 16 MB
  Erat e(m, 32, 2);
  ThreadState* t = m.thread();
  EXPECT_EQ(e.erat.large_page_shift, 24);
  // A 16 MB page: one entry under shift 24.
  e.fill(t, 0x23456789, 0x45456789 & ~0xFFFull, MEM_ACCESS_LOAD, 24);
  ERAT_Entry* big = ERAT_Lookup(t, &e.erat, 0x23FFFFFF, MEM_ACCESS_LOAD);
  ASSERT_NE(big, nullptr);
  EXPECT_EQ(big->mapping_shift, 24);
  EXPECT_EQ(big->access.ea, 0x23000000u);
  EXPECT_EQ(big->access.ra, 0x45000000u);
  // A 64 KB page: 4 KB entries, one per piece filled.
  e.fill(t, 0x50012000, 0x80012000, MEM_ACCESS_LOAD, 16);
  ERAT_Entry* piece = ERAT_Lookup(t, &e.erat, 0x50012FFF, MEM_ACCESS_LOAD);
  ASSERT_NE(piece, nullptr);
  EXPECT_EQ(piece->mapping_shift, 12);
  EXPECT_EQ(piece->page_shift, 16);
  EXPECT_EQ(ERAT_Lookup(t, &e.erat, 0x50013000, MEM_ACCESS_LOAD), nullptr);
}

TEST(TranslateErat, InvalidationEmptiesEveryEratOfTheProcessor) {
  Machine m;
  ThreadState* t = m.thread();
  ERAT_Struct* d = ERAT_For_Thread(t, MEM_ACCESS_LOAD);
  ERAT_Struct* i = ERAT_For_Thread(t, MEM_ACCESS_FETCH);
  ASSERT_NE(d, nullptr);
  ASSERT_NE(i, nullptr);
  MemAccess a = MemAccess_Template;
  a.ea = 0x1000;
  a.ra = 0x2000;
  ERAT_AddMapping(t, d, &a, 0x1000, 12, 0, 0);
  a.kind = MEM_ACCESS_FETCH;
  ERAT_AddMapping(t, i, &a, 0x1000, 12, 0, 0);
  ERAT_Invalidate_Processor(t, ERAT_REASON_TLBIE, "test");
  EXPECT_EQ(ERAT_Lookup(t, d, 0x1000, MEM_ACCESS_LOAD), nullptr);
  EXPECT_EQ(ERAT_Lookup(t, i, 0x1000, MEM_ACCESS_FETCH), nullptr);
}

}  // namespace
