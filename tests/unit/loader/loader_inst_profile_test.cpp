// The instruction profile: entries and their counts, the per-processor
// reference history and the charging of late miss reports through it.
#include <gtest/gtest.h>

#include <string>

#include "common/ppc-shared/inst_profile.h"
#include "common/ppc-shared/process_tree.h"
#include "common/utils/tracked_alloc.h"
#include "tests/support/message_capture.h"
#include "tests/support/sim_startup.h"

namespace {

// A profile table of its own (no machine: entries are stamped 0 after the
// kernel's fatal message, caught here).
class InstProfileTest : public ::testing::Test {
 protected:
  // The hash table must be set up before the first profile call; the rest of t starts as zeros
  // from its initializer.
  void SetUp() override { HASH2_Init(&t.table); }
  void TearDown() override {
    // Entries are freed along the insertion list, and the next pointer is read first because the
    // entry holding it is gone after the free.
    for (HASH2_Entry* e = t.table.first; e;) {
      HASH2_Entry* next = e->order_next;
      Tracked_Free(e, __FILE__, __LINE__);
      e = next;
    }
    // The history is a separate page allocation with its own free function, and it is null in
    // tests that never needed it.
    if (t.history) Tracked_Free_Pages(t.history, __FILE__, __LINE__);
  }
  // The cast relies on the hash entry being at the start of the profile entry. An address without
  // an entry gives null.
  IProfile_Entry* entry(uint64_t ea) { return reinterpret_cast<IProfile_Entry*>(HASH2_Find(&t.table, ea, 0)); }

  // Declared first and so destroyed last: the simulator is still there when TearDown frees the
  // entries and when the capture ends.
  pell_test::Simulator sim;
  pell_test::MessageCapture quiet;
  IProfile_Table t{};
};

TEST_F(InstProfileTest, FetchStartLeavesTheRealAddressUnknownUntilResolved) {
  INST_PROF_inst_fetch_start(&t, 0, 0x1000);
  ASSERT_NE(entry(0x1000), nullptr);
  EXPECT_EQ(entry(0x1000)->real_address, ~0ull);
  EXPECT_EQ(entry(0x1000)->encoding, 0xFFFFFFFFu);
  INST_PROF_inst_fetch_addr_resolved(&t, 0, 0x1000, 0x9000);
  EXPECT_EQ(entry(0x1000)->real_address, 0x9000u);
  // Or the execution supplies it.
  INST_PROF_inst_fetch_start(&t, 0, 0x2000);
  // One call fills in what the fetch left open: the real address, the encoding, and the last
  // argument, 5, as created.
  INST_PROF_inst(&t, 0, 0xA000, 0x2000, 1, 0x60000000, 5);
  EXPECT_EQ(entry(0x2000)->real_address, 0xA000u);
  EXPECT_EQ(entry(0x2000)->encoding, 0x60000000u);
  EXPECT_EQ(entry(0x2000)->created, 5u);
  // Counts addresses, not calls: four calls have touched only 0x1000 and 0x2000.
  EXPECT_EQ(t.unique, 2u);
}

TEST_F(InstProfileTest, ANewEncodingKeepsOneEntryAndCountsByMode) {
  INST_PROF_inst(&t, 1, 0x9000, 0x1000, 1, 0x38600001, 1);
  // The entry is found by its effective address, so a changed encoding overwrites the old one
  // instead of adding an entry. The argument before the encoding is the mode: 1, 0, 1 over the
  // three calls gives two 64-bit counts and one 32-bit count.
  INST_PROF_inst(&t, 1, 0x9000, 0x1000, 0, 0x38600002, 2);
  INST_PROF_inst(&t, 1, 0x9000, 0x1000, 1, 0x38600002, 3);
  IProfile_Entry* e = entry(0x1000);
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(t.unique, 1u);
  EXPECT_EQ(e->encoding, 0x38600002u);
  EXPECT_EQ(e->counts[IPROF_TOTAL], 3u);
  EXPECT_EQ(e->counts[IPROF_BIT64], 2u);
  EXPECT_EQ(e->counts[IPROF_BIT32], 1u);
  EXPECT_EQ(t.counts[IPROF_TOTAL], 3u);
  EXPECT_EQ(t.counts[IPROF_BIT32], 1u);
}

TEST_F(InstProfileTest, HistorySearchIncludesTheUpperBound) {
  INST_PROF_inst(&t, 0, 0x9000, 0x500, 1, 0xE8630000, 0);
  INST_PROF_inst_ref(&t, 0, 0x500, 0x9000, 0x1000, 8, 0);
  // The reference covers 8 bytes from 0x1000, and the search accepts 0x1000 to 0x1008 with both
  // ends included; 0x1009 is the first address that misses.
  DataRef_t* r = DRH_FindEA(IProfile_History(&t, 0), 0x1008, 0, "test");
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r->effective_address, 0x1000u);
  EXPECT_EQ(r->instruction, entry(0x500));
  EXPECT_NE(entry(0x500)->mark & IPROFILE_MARK_DATA_REF, 0u);
  EXPECT_EQ(DRH_FindEA(IProfile_History(&t, 0), 0x1009, 0, "test"), nullptr);
  EXPECT_EQ(DRH_FindEA(IProfile_History(&t, 3), 0x1000, 0, "test"), nullptr);  // another processor's ring
  // A ring no reference has reached is empty, whatever it is asked (its
  // zeroed records would match address 0); its first record goes at 0.
  EXPECT_EQ(DRH_FindEA(IProfile_History(&t, 5), 0, 0, "test"), nullptr);
  INST_PROF_inst_ref(&t, 5, 0x500, 0x9000, 0x40, 4, 0);
  EXPECT_EQ(IProfile_History(&t, 5)->oldest, 0);
  EXPECT_EQ(IProfile_History(&t, 5)->next, 1);
  // Any address inside the reference finds it, and the real address is stored as given: 0x7004,
  // not moved back to the start at 0x7000.
  INST_PROF_inst_ref_addr_resolved(&t, 0, 0x1004, 0x7004);
  EXPECT_EQ(r->real_address, 0x7004u);
  EXPECT_EQ(r->resolved, 1u);
}

TEST_F(InstProfileTest, AMissAfterTheRingHasTurnedOnlyCountsTheTotal) {
  INST_PROF_inst(&t, 0, 0x9000, 0x500, 1, 0xE8630000, 0);
  INST_PROF_inst_ref(&t, 0, 0x500, 0x9000, 0x40000, 8, 0);
  // DRH_RING further references fill every slot and overwrite the one to 0x40000. Their addresses
  // start at 0x100000, so none of them can match the miss.
  for (int i = 0; i < DRH_RING; ++i) INST_PROF_inst_ref(&t, 0, 0x500, 0x9000, 0x100000 + 64 * i, 8, 0);
  INST_PROF_l1d_miss(&t, 0, 0, 0x40000, 128);
  EXPECT_EQ(t.counts[IPROF_L1D], 1u);
  EXPECT_EQ(entry(0x500)->counts[IPROF_L1D], 0u);
  EXPECT_NE(quiet.text().find("INST_PROF_l1d_miss: No Instruction Found in Hash Table (EA:0x0000000000040000)"),
            std::string::npos);
}

TEST_F(InstProfileTest, TouchMissesAreCountedApartFromLoads) {
  struct Case {
    // All kinds count as L1D misses; 4 and 5 also count in the touch and flush column, while 0
    // does not.
    int kind;
    uint64_t touch_flush;
  } cases[] = {{0, 0}, {4, 1}, {5, 1}};
  uint64_t ea = 0x600;
  for (const Case& c : cases) {
    INST_PROF_inst(&t, 0, 0x9000 + ea, ea, 1, 0x7C0000AC, 0);
    // Data addresses are 64 bytes apart (0x8000, 0x8040, 0x8080), so the 8-byte references do not
    // overlap and the miss at +4 finds only its own instruction.
    INST_PROF_inst_ref(&t, 0, ea, 0x9000 + ea, 0x2000 + ea * 16, 8, c.kind);
    INST_PROF_l1d_miss(&t, 0, 0, 0x2000 + ea * 16 + 4, 128);
    EXPECT_EQ(entry(ea)->counts[IPROF_L1D], 1u) << c.kind;
    EXPECT_EQ(entry(ea)->counts[IPROF_L1D_TOUCH_FLUSH], c.touch_flush) << c.kind;
    ea += 4;
  }
  EXPECT_EQ(t.counts[IPROF_L1D], 3u);
  EXPECT_EQ(t.counts[IPROF_L1D_TOUCH_FLUSH], 2u);
}

TEST_F(InstProfileTest, TlbAndPageTableMissesFindTheirInstruction) {
  INST_PROF_inst(&t, 0, 0x9000, 0x700, 1, 0xE8630000, 0);
  INST_PROF_inst_ref(&t, 0, 0x700, 0x9000, 0x30000, 8, 0);
  INST_PROF_tlb_miss(&t, 0, 0x30000, 0);
  // With the last argument 1 the address is the instruction's own, so the entry is looked up
  // directly and not through the reference history.
  INST_PROF_tlb_miss(&t, 0, 0x700, 1);
  INST_PROF_tlb_miss(&t, 0, 0x99999, 0);  // not in the history: the totals only
  EXPECT_EQ(entry(0x700)->counts[IPROF_DTLB], 1u);
  EXPECT_EQ(entry(0x700)->counts[IPROF_ITLB], 1u);
  EXPECT_EQ(entry(0x700)->counts[IPROF_TLB], 2u);
  EXPECT_EQ(t.counts[IPROF_TLB], 3u);
  EXPECT_EQ(t.counts[IPROF_DTLB], 2u);
  // The page-table entry load of the miss belongs to the same instruction,
  // and an L1D miss on it counts as a page-table miss.
  INST_PROF_page_table_ref_faulting_ea(&t, 0, 0x5000, 8, 1, 0x30000);
  INST_PROF_l1d_miss(&t, 0, 0x5000, 0x5000, 128);
  EXPECT_EQ(entry(0x700)->counts[IPROF_L1D_PAGE_TABLE], 1u);
  EXPECT_EQ(t.counts[IPROF_L1D_PAGE_TABLE], 1u);
  INST_PROF_l2_miss(&t, 0, 0x9000, 0x700, 1, 128);
  // 0x30004 lies inside the 8-byte reference at 0x30000, so the data miss goes to the instruction
  // that made it.
  INST_PROF_l2_miss(&t, 0, 0, 0x30004, 0, 128);
  EXPECT_EQ(entry(0x700)->counts[IPROF_L2_INST], 1u);
  EXPECT_EQ(entry(0x700)->counts[IPROF_L2_DATA], 1u);
  INST_PROF_l1i_miss(&t, 0, 0x9000, 0x700);
  EXPECT_EQ(entry(0x700)->counts[IPROF_L1I], 1u);
}

TEST_F(InstProfileTest, ProcessorNumbersAreCheckedBeforeAnyHistoryIsUsed) {
  // Valid numbers are 0 to 63, so these are the first one above the range and the one just below
  // it. A refused call must leave no trace: no totals and no new entry.
  for (int cpu : {IPROFILE_MAX_PROCESSORS, -1}) {
    INST_PROF_inst(&t, cpu, 0x9000, 0x800, 1, 0, 0);
    INST_PROF_inst_ref(&t, cpu, 0x800, 0x9000, 0x1000, 8, 0);
    INST_PROF_l1i_miss(&t, cpu, 0, 0x800);
    INST_PROF_tlb_miss(&t, cpu, 0x800, 1);
  }
  EXPECT_EQ(t.counts[IPROF_TOTAL], 0u);
  EXPECT_EQ(t.counts[IPROF_L1I], 0u);
  EXPECT_EQ(t.counts[IPROF_TLB], 0u);
  EXPECT_EQ(entry(0x800), nullptr);
  EXPECT_NE(quiet.text().find("ISTAT_processor_id_check: procid=64 is greater than the maximum of 64"),
            std::string::npos);
}

}  // namespace
