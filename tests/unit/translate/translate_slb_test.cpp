// The SLB: the entry index, the two words, slbie and slbia, the registers
// SLBE<n>/SLBV<n> and the privilege of the segment instructions.
#include <gtest/gtest.h>

#include "common/processor/core/decode/decoder.h"
#include "common/processor/core/registers/registers.h"
#include "tests/unit/translate/translate_test_support.h"

namespace {

using xlate_test::Machine;
using xlate_test::MessageCapture;

TEST(TranslateSlb, IndexBeyondTheEntryCountWrapsWithAWarning) {
  Machine m;
  ThreadState* t = m.thread();
  ASSERT_EQ(t->slb_count, 64);
  MessageCapture msgs;
  // The index field holds 70, and 70 - 64 = 6, so the entry lands in slot 6 after the warning.
  // Both reads below wrap their index in the same way.
  micro_slbmte(t, 0x123000, 0x30000000 | SLB_E_VALID | 70);
  EXPECT_TRUE(msgs.contains("slbmte: slb_index=70 (0x046), should be less than 64")) << msgs.text();
  EXPECT_TRUE(t->slb[6].valid);
  EXPECT_EQ(t->slb[6].esid, 0x30000000u);
  msgs.clear();
  EXPECT_EQ(micro_slbmfee(t, 70, nullptr), 0x30000000u | SLB_E_VALID);
  EXPECT_TRUE(msgs.contains("slbmfee: slb_index=70, should be less than 64")) << msgs.text();
  msgs.clear();
  micro_slbmfev(t, 70, nullptr);
  EXPECT_TRUE(msgs.contains("slbmfev: slb_index=70, should be less than 64")) << msgs.text();
}

TEST(TranslateSlb, WordsAreRebuiltFromTheDecodedFields) {
  Machine m;
  ThreadState* t = m.thread();
  // RS bits above bit 48 are dropped; 0x40, 0x20 and 0x8-0x1 carry nothing.
  micro_slbmte(t, 0xFFFE000000000000ull | 0x0001ABCDE0000000ull | 0xFFF, 0x1234567890000000ull | SLB_E_VALID | 2);
  const SLB_Entry& e = t->slb[2];
  EXPECT_EQ(e.vsid_field, 0x0001ABCDE0000000ull);
  // Six bits of the written 0xFFF survive and each of the six fields reads 1, hence the sum. Put
  // back together they give 0x800 + 0x400 + 0x200 + 0x100 + 0x80 + 0x10 = 0xF90, the tail of the
  // word read next.
  EXPECT_EQ(e.Ks + e.Kp + e.N + e.L + e.C + e.LP, 6);
  EXPECT_EQ(micro_slbmfev(t, 2, nullptr), 0x0001ABCDE0000F90ull);
  EXPECT_EQ(micro_slbmfee(t, 2, nullptr), 0x1234567890000000ull | SLB_E_VALID);
}

TEST(TranslateSlb, InvalidEntriesReadBackByOption) {
  Machine m;
  ThreadState* t = m.thread();
  micro_slbmte(t, 0x5000, 0x70000000 | 3);  // V clear
  // The option changes only the ESID word of an invalid entry: off, the stored ESID comes back
  // without the valid bit; on, the word reads as zero. The VSID word is the same either way.
  m.option(PROC_OPT_INVALID_SLB_IS_ZERO, false);
  EXPECT_EQ(micro_slbmfee(t, 3, nullptr), 0x70000000u);
  EXPECT_EQ(micro_slbmfev(t, 3, nullptr), 0x5000u);
  m.option(PROC_OPT_INVALID_SLB_IS_ZERO, true);
  EXPECT_EQ(micro_slbmfee(t, 3, nullptr), 0u);
  EXPECT_EQ(micro_slbmfev(t, 3, nullptr), 0x5000u);
}

TEST(TranslateSlb, SlbieMatchesEsidAndClassAndEmptiesTheErats) {
  Machine m;
  ThreadState* t = m.thread();
  micro_slbmte(t, 0x1000 | SLB_V_C, 0x40000000 | SLB_E_VALID | 1);
  micro_slbmte(t, 0x2000, 0x50000000 | SLB_E_VALID | 2);
  ERAT_Struct* d = ERAT_For_Thread(t, MEM_ACCESS_LOAD);
  MemAccess a = MemAccess_Template;
  a.ea = 0x40001000;
  // The mapping goes straight into the ERAT, with no table walk. Without it the lookup after the
  // first slbie would come back empty in any case and prove nothing about the flush.
  ERAT_AddMapping(t, d, &a, a.ea, 12, 0, 0);
  const uint64_t epoch = Translation_Epoch;
  micro_slbie(t, 0x40000000);  // class 0 against the entry's class 1
  EXPECT_TRUE(t->slb[1].valid);
  // The ERAT is emptied and the epoch moves on even though the class mismatch left the SLB entry
  // in place.
  EXPECT_EQ(ERAT_Lookup(t, d, 0x40001000, MEM_ACCESS_LOAD), nullptr);
  EXPECT_GT(Translation_Epoch, epoch);
  // In the slbie operand the bit with the value of SLB_E_VALID is the class, not a valid flag.
  micro_slbie(t, 0x40000000 | SLB_E_VALID);  // class 1
  EXPECT_FALSE(t->slb[1].valid);
  // Invalidation drops the valid bit from the stored word too, but keeps the ESID.
  EXPECT_EQ(t->slb[1].esid_word.value, 0x40000000u);
  EXPECT_TRUE(t->slb[2].valid);
}

TEST(TranslateSlb, SlbiaKeepsEntryZero) {
  Machine m;
  ThreadState* t = m.thread();
  // The loop counter is both the segment number and the entry index, so the four entries never
  // share a segment.
  for (int i = 0; i < 4; ++i) micro_slbmte(t, 0x1000, (static_cast<uint64_t>(i) << 28) | SLB_E_VALID | i);
  micro_slbia(t);
  EXPECT_TRUE(t->slb[0].valid);
  for (int i = 1; i < 4; ++i) EXPECT_FALSE(t->slb[i].valid) << i;
}

TEST(TranslateSlb, SearchTakesTheLowerOfTwoEntriesOfOneSegment) {
  Machine m;
  ThreadState* t = m.thread();
  // Entry 9 is filled before entry 4, so being written first does not decide the match. 0x6FFFFFFF
  // is the last byte of the segment and must still hit.
  micro_slbmte(t, 0xAA000, 0x60000000 | SLB_E_VALID | 9);
  micro_slbmte(t, 0xBB000, 0x60000000 | SLB_E_VALID | 4);
  SLB_Entry* e = PPC_MMU_Search_SLB(t, 0x6FFFFFFF, nullptr);
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->vsid_field, 0xBB000u);
  // Segments are 256 MB.
  EXPECT_EQ(PPC_MMU_Search_SLB(t, 0x70000000, nullptr), nullptr);
}

TEST(TranslateSlb, RegistersWriteThroughTheDecodedFields) {
  Machine m;
  ThreadState* t = m.thread();
  Register_File_Entry* e = Register_File_Find(t->register_file, "SLBE5");
  Register_File_Entry* v = Register_File_Find(t->register_file, "SLBV5");
  ASSERT_NE(e, nullptr);
  ASSERT_NE(v, nullptr);
  // This is the valid bit alone: entry 5 becomes valid for segment 0, and the register reads back
  // without index bits.
  Register_Generic_Write(e, 0x8000000, 0);
  EXPECT_TRUE(t->slb[5].valid);
  EXPECT_EQ(t->slb[5].esid, 0u);
  EXPECT_EQ(Register_Generic_Get(e), 0x8000000u);
  Register_Generic_Write(v, 0xFFF, 0);
  EXPECT_EQ(t->slb[5].vsid_field, 0u);
  EXPECT_EQ(Register_Generic_Get(v), 0xF90u);
  uint64_t result = 0;
  const uint64_t value = 0x20000000 | SLB_E_VALID;
  // The setter hands the value now held back through its last argument.
  SetSLB_E(t, 5, &value, &result);
  EXPECT_EQ(result, value);
  EXPECT_EQ(t->slb[5].esid, 0x20000000u);
}

TEST(TranslateSlb, ResetClearsEveryEntry) {
  Machine m;
  ThreadState* t = m.thread();
  // Both words are made nonzero first, so the zeros after the reset mean something.
  micro_slbmte(t, 0xFFF, 0x10000000 | SLB_E_VALID | 1);
  SLB_Reset(t);
  EXPECT_FALSE(t->slb[1].valid);
  EXPECT_EQ(t->slb[1].esid_word.value, 0u);
  EXPECT_EQ(t->slb[1].vsid_word.value, 0u);
}

// The semantic routines: problem state schedules the privileged-instruction
// interrupt and leaves the SLB alone.
TEST(TranslateSlb, SemanticRoutinesArePrivileged) {
  Machine m;
  ThreadState* t = m.thread();
  IOPDesc* r = m.record();
  t->GPR[4].value = 0xCC000;                          // RS
  t->GPR[5].value = 0x30000000 | SLB_E_VALID | 8;     // RB
  r->word = (31u << 26) | (4u << 21) | (5u << 11) | (402u << 1);  // slbmte r4,r5
  m.msr(MSR_SF | MSR_PR);
  EXPECT_EQ(semantic_slbmte(r), 0);
  ASSERT_NE(m.pending(), nullptr);
  EXPECT_EQ(m.pending()->kind, INTERRUPT_PROGRAM);
  EXPECT_EQ(m.pending()->srr1_set, 0x40000u);
  EXPECT_FALSE(t->slb[8].valid);
  m.discard();
  m.msr(MSR_SF | MSR_HV);
  // A completed instruction returns 1 and moves the PC by the record's pc_step of 4, while a
  // refused one returns 0.
  const uint64_t pc = t->PC.value;
  EXPECT_EQ(semantic_slbmte(r), 1);
  EXPECT_TRUE(t->slb[8].valid);
  EXPECT_EQ(t->PC.value, pc + 4);
  r->word = (31u << 26) | (6u << 21) | (5u << 11) | (915u << 1);  // slbmfee r6,r5
  EXPECT_EQ(semantic_slbmfee(r), 1);
  EXPECT_EQ(t->GPR[6].value, 0x30000000u | SLB_E_VALID);
  r->word = (31u << 26) | (7u << 21) | (5u << 11) | (851u << 1);  // slbmfev r7,r5
  EXPECT_EQ(semantic_slbmfev(r), 1);
  EXPECT_EQ(t->GPR[7].value, 0xCC000u);
  // The class bit is clear here and 0xCC000 gave the entry class 0, so the two match.
  t->GPR[9].value = 0x30000000;
  r->word = (31u << 26) | (9u << 11) | (434u << 1);  // slbie r9
  EXPECT_EQ(semantic_slbie(r), 1);
  EXPECT_FALSE(t->slb[8].valid);
}

}  // namespace
