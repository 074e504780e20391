// The per-SPR accessors: stored bits, traces, side effects on the
// translation epoch, and the breakpoint matches.
#include <string>

#include "common/processor/core/interrupts/exceptions.h"
#include "common/processor/core/registers/spr_accessors.h"
#include "tests/unit/processor/regs_test_support.h"

using pell_test::MessageCapture;
using regs_test::Contains;
using regs_test::Flags;
using regs_test::Keys;
using regs_test::Machine;
using regs_test::Mfspr;
using regs_test::Msr_For;
using regs_test::Mtspr;
using regs_test::Record;

namespace {

class Accessors : public ::testing::Test {
 protected:
  Accessors() : machine_(Keys{{"processor/number_of_threads", "2"}}) {
    p()->options[PROC_OPT_UNKNOWN_SPR_BIT10] = 0;
    p()->options[PROC_OPT_UNKNOWN_SPR_BOOKE] = 0;
    p()->options[PROC_OPT_UNKNOWN_SPR_ERROR] = 0;
  }
  ThreadState* t() { return machine_.thread(); }
  ProcessorState* p() { return machine_.cpu(0); }

  // mtspr in hypervisor state.
  void Mt(int spr, uint64_t value) {
    t()->MSR.value = Msr_For(regs_test::HYPERVISOR);
    t()->GPR[4].value = value;
    Record r(t(), Mtspr(spr, 4));
    EXPECT_EQ(micro_mtspr(r.get()), 1) << spr;
    Exception_DiscardPending(r.get(), 0);
  }
  uint64_t Mf(int spr) {
    t()->MSR.value = Msr_For(regs_test::HYPERVISOR);
    Record r(t(), Mfspr(4, spr));
    EXPECT_EQ(micro_mfspr(r.get()), 1) << spr;
    return t()->GPR[4].value;
  }

  Machine machine_;
};

TEST_F(Accessors, XerKeepsItsFxccFieldUnlessBothOptionsAreOn) {
  p()->XER_mask = ~0ull;
  t()->XER.value = 0x0A000000;
  Mt(SPR_XER, 0xE0000000);
  EXPECT_EQ(t()->XER.value, 0xEA000000u);
  Mt(SPR_XER, 0xFFFFFFFF);
  EXPECT_EQ(t()->XER.value, 0xFAFFFFFFu);
  p()->options[PROC_OPT_FXCC_FIELD_IN_XER] = 1;
  p()->options[PROC_OPT_FXCC_ALWAYS_SET] = 1;
  Mt(SPR_XER, 0x05000000);
  EXPECT_EQ(t()->XER.value, 0x05000000u);
  // The XER mask applies before the field is kept.
  p()->options[PROC_OPT_FXCC_ALWAYS_SET] = 0;
  p()->XER_mask = 0xE000FF7F;
  Mt(SPR_XER, ~0ull);
  EXPECT_EQ(t()->XER.value, 0xE500FF7Fu);
}

TEST_F(Accessors, TraceReadsAStateCode) {
  const uint64_t stored[] = {0, 1, 2, 3, 4, 5};
  const uint64_t code[] = {0, 1, 2, 4, 0, 0};
  for (int i = 0; i < 6; i++) {
    Mt(SPR_TRACE, stored[i]);
    EXPECT_EQ(t()->TRACE.value, stored[i]);
    EXPECT_EQ(Mf(SPR_TRACE), code[i]) << stored[i];
  }
}

TEST_F(Accessors, StoredBitsOfMaskedWrites) {
  struct Case {
    int spr;
    uint32_t chip;
    uint64_t value;
    uint64_t stored;
  } cases[] = {
      {SPR_TDABRX, CHIP_DD3_0, ~0ull, 0xF},
      {SPR_HID7, CHIP_DD1_1, ~0ull, 0xFFFFFFFF00000000ull},
      {SPR_HID7, CHIP_DD2_0, ~0ull, ~0ull},
      {SPR_HID6, CHIP_DD2_0, ~0ull, 0xFFE1F03C00000000ull},
      {SPR_HID6, CHIP_DD1_0, ~0ull, 0xFFFFF03C00000000ull},
      {SPR_HID4, CHIP_DD2_0, ~0ull, 0x3FFFFFFF00000000ull},
      {SPR_HID4, CHIP_DD1_1, ~0ull, 0xFFFFFFFF00000000ull},
      {SPR_HID5, CHIP_DD3_0, ~0ull, 0xFFFFFFFF00000000ull},
      {SPR_HID0, CHIP_DD3_0, ~0ull, 0xFFFFFFFF00000000ull},
  };
  for (const Case& c : cases) {
    p()->chip_version = c.chip;
    Mt(c.spr, c.value);
    uint64_t v = SPR_Read_Direct(t(), c.spr, 0);
    uint64_t mask = p()->spr_table[c.spr].description->mask;
    EXPECT_EQ(v, c.stored & mask) << c.spr << " chip " << std::hex << c.chip;
  }
}

TEST_F(Accessors, ReplacementManagementMasksAndDecodedForm) {
  p()->RSR_mask = p()->RMR_mask = p()->CIDR_mask = ~0ull;
  Mt(953, ~0ull);  // DRMR0
  EXPECT_EQ(t()->RMR[1][0], 0xFFFFF000ull);
  EXPECT_EQ(t()->rmr_copy[1][0], 0xFFFFF000ull);
  Mt(955, ~0ull);  // DRSR1
  EXPECT_EQ(t()->RSR[1][1], 0xFFFFFFFFFFFFF003ull);
  EXPECT_EQ(t()->rsr_base[1][1], 0xFFFFFFFFFFFFF000ull);
  EXPECT_EQ(t()->rsr_flag1[1][1], 1u);
  EXPECT_EQ(t()->rsr_flag2[1][1], 1u);
  Mt(978, 0x2D);  // ICIDR0
  EXPECT_EQ(t()->CIDR[0][0], 0x2Dull);
  EXPECT_EQ(t()->cidr_class[0][0], 5u);
  EXPECT_EQ(Mf(978), 0x2Dull);
  // The raw set stores the value unmasked and leaves the decoded form alone.
  SPR_Write_Direct(t(), 955, 0x1234, 0);
  EXPECT_EQ(t()->RSR[1][1], 0x1234ull);
  EXPECT_EQ(t()->rsr_base[1][1], 0xFFFFFFFFFFFFF000ull);
  // The processor's masks apply after the fixed ones.
  p()->RMR_mask = 0x000FF000;
  Mt(977, ~0ull);  // IRMR0
  EXPECT_EQ(t()->RMR[0][0], 0x000FF000ull);
}

TEST_F(Accessors, TranslationEpochGrowsOnTranslationWrites) {
  struct Case {
    int spr;
    bool grows;
  } cases[] = {{SPR_ASR, true},  {SPR_SDR1, true},  {SPR_PID_DEFAULT, true}, {SPR_RMOR, true},
               {SPR_HRMOR, true}, {SPR_LPIDR, true}, {SPR_IABR, true},        {SPR_DABR, true},
               {SPR_DABRX, true}, {SPR_TDABRX, true}, {SPR_ACCR, true},       {SPR_HID1, true},
               {SPR_HID5, false}, {SPR_HID7, false}, {SPR_SPRG0, false},      {SPR_CTR, false}};
  for (const Case& c : cases) {
    for (int repeat = 0; repeat < 2; repeat++) {  // the same value again still counts
      uint64_t before = Translation_Epoch;
      Mt(c.spr, 0x10);
      EXPECT_EQ(Translation_Epoch > before, c.grows) << c.spr << " write " << repeat;
    }
  }
  uint64_t before = Translation_Epoch;
  SPR_Write_Direct(t(), SPR_PID_DEFAULT, 3, 0);
  EXPECT_GT(Translation_Epoch, before);
}

TEST_F(Accessors, Srr1HypervisorLineOnlyUnderTrace2) {
  p()->SRR1_mask = ~0ull;
  MessageCapture capture;
  Mt(SPR_SRR1, 0);  // MSR has HV: they differ
  EXPECT_FALSE(Contains(capture.texts(MSG_KIND_DEBUG_MESSAGE), "Potential MSR Hypervisor Bit changed by write to srr1"));
  {
    Flags flags({DEBUG_TRACE2});
    Mt(SPR_SRR1, 0);
  }
  EXPECT_TRUE(Contains(capture.texts(MSG_KIND_DEBUG_MESSAGE), "Potential MSR Hypervisor Bit changed by write to srr1"));
  capture.clear();
  {
    Flags flags({DEBUG_TRACE2});
    Mt(SPR_SRR1, MSR_HV);  // same HV: no line
  }
  EXPECT_FALSE(Contains(capture.texts(MSG_KIND_DEBUG_MESSAGE), "Potential MSR"));
  EXPECT_EQ(t()->SRR1.value, MSR_HV & p()->SRR1_mask);
}

TEST_F(Accessors, ReadOnlyRegistersAreLeftAlone) {
  MessageCapture capture;
  // PVR has no write function without WRITE_ONLY_SPR_IGNORE: nothing changes.
  uint32_t pvr = p()->PVR.value;
  Mt(SPR_PVR, 0x1234);
  EXPECT_EQ(p()->PVR.value, pvr);
  EXPECT_TRUE(capture.warnings().empty());
}

TEST_F(Accessors, IarIsTheNextInstructionAddress) {
  t()->PC.value = 0x4000;
  Record r(t(), Mfspr(4, SPR_IAR));
  EXPECT_EQ(SPR_Acc_IAR.read(r.get()), 0x4004u);
}

TEST_F(Accessors, TraceLinesUnderGpr) {
  MessageCapture capture;
  Flags flags({DEBUG_GPR});
  Mt(SPR_LR, 0x1234);
  Mf(SPR_DSISR);
  std::vector<std::string> lines = capture.texts(MSG_KIND_DEBUG_MESSAGE);
  EXPECT_TRUE(Contains(lines, "LR <- 0x0000000000001234"));
  EXPECT_TRUE(Contains(lines, "DSISR -> 0x00000000"));
  EXPECT_TRUE(Contains(lines, "gpr[4] -> 0x0000000000001234"));
  EXPECT_TRUE(Contains(lines, "mtspr(8 [LR])"));
}

TEST_F(Accessors, IncrementPcCutsTo32BitsOutsideSixtyFourBitMode) {
  t()->PC.value = 0xFFFFFFFCull;
  t()->MSR.value = 0;
  Record r(t(), 0x60000000);
  Increment_PC(r.get());
  EXPECT_EQ(t()->PC.value, 0u);
  EXPECT_EQ(t()->next_pc, 0u);
  t()->PC.value = 0xFFFFFFFCull;
  t()->MSR.value = MSR_SF;
  Increment_PC(r.get());
  EXPECT_EQ(t()->PC.value, 0x100000000ull);
  r.iop.replay = 1;  // a replayed record leaves the PC alone
  Increment_PC(r.get());
  EXPECT_EQ(t()->PC.value, 0x100000000ull);
}

class Breakpoints : public Accessors {
 protected:
  // The data breakpoint with DABR, DABRX, MSR, an access; 1 on a match.
  int Dabr(uint64_t dabr, uint64_t dabrx, uint64_t msr, uint64_t address, int kind, uint32_t size) {
    t()->DABR.value = dabr;
    t()->DABRX.value = dabrx;
    t()->MSR.value = msr;
    Record r(t(), 0x60000000);
    int hit = DABR_Check_Match(r.get(), address, kind, size);
    bool posted = r.iop.exceptions != nullptr;
    Exception_DiscardPending(r.get(), 0);
    EXPECT_EQ(posted, hit == 1);
    return hit;
  }
};

TEST_F(Breakpoints, DataAddressBreakpoint) {
  const uint64_t HV = MSR_SF | MSR_HV, OS = MSR_SF, PR = MSR_SF | MSR_PR;
  struct Case {
    uint64_t dabr, dabrx, msr, address;
    int kind;
    uint32_t size;
    int hit;
  } cases[] = {
      {0x1000 | 0x2, 0x4, HV, 0x1000, MEM_ACCESS_STORE, 8, 1},
      {0x1000 | 0x2, 0x4, HV, 0x1007, MEM_ACCESS_STORE, 1, 1},
      {0x1000 | 0x2, 0x4, HV, 0x1008, MEM_ACCESS_STORE, 1, 0},
      {0x1000, 0x4, HV, 0x1000, MEM_ACCESS_STORE, 8, 0},           // bits 0x3 clear: never
      {0x1000, 0x7, HV, 0x1000, MEM_ACCESS_LOAD, 8, 0},
      {0x1000 | 0x1, 0x4, HV, 0x1000, MEM_ACCESS_STORE, 8, 0},     // store needs 0x2
      {0x1000 | 0x1, 0x4, HV, 0x1000, MEM_ACCESS_LOAD, 8, 1},
      {0x1000 | 0x3, 0x4, HV, 0x1000, MEM_ACCESS_FETCH, 4, 0},     // other kinds never
      {0x1008 | 0x2, 0x4, HV, 0x100F, MEM_ACCESS_STORE, 16, 1},    // 16 bytes: the 16-byte block
      {0x1008 | 0x2, 0x4, HV, 0x1000, MEM_ACCESS_STORE, 16, 1},
      {0x1008 | 0x2, 0x4, HV, 0x1010, MEM_ACCESS_STORE, 16, 0},
      {0x1000 | 0x2, 0x2, OS, 0x1000, MEM_ACCESS_STORE, 8, 1},     // privileged non-hypervisor
      {0x1000 | 0x2, 0x2, HV, 0x1000, MEM_ACCESS_STORE, 8, 0},
      {0x1000 | 0x2, 0x1, PR, 0x1000, MEM_ACCESS_STORE, 8, 1},     // problem state
      {0x1000 | 0x2, 0x1, OS, 0x1000, MEM_ACCESS_STORE, 8, 0},
      {0x1000 | 0x6, 0x4, HV, 0x1000, MEM_ACCESS_STORE, 8, 0},     // translation bit must match DR
      {0x1000 | 0x6, 0x4, HV | MSR_DR, 0x1000, MEM_ACCESS_STORE, 8, 1},
      {0x1000 | 0x6, 0xC, HV, 0x1000, MEM_ACCESS_STORE, 8, 1},     // unless DABRX 0x8
  };
  for (const Case& c : cases)
    EXPECT_EQ(Dabr(c.dabr, c.dabrx, c.msr, c.address, c.kind, c.size), c.hit)
        << std::hex << "dabr " << c.dabr << " dabrx " << c.dabrx << " msr " << c.msr << " address " << c.address
        << " size " << std::dec << c.size;
}

TEST_F(Breakpoints, InstructionAddressBreakpoint) {
  struct Case {
    uint64_t iabr, msr, address;
    int kind;
    int hit;
  } cases[] = {
      {0x2000 | 0x1, 0, 0x2000, MEM_ACCESS_FETCH, 1},
      {0x2000 | 0x1, 0, 0x2003, MEM_ACCESS_FETCH, 1},
      {0x2000 | 0x1, 0, 0x2004, MEM_ACCESS_FETCH, 0},
      {0x2000, 0, 0x2000, MEM_ACCESS_FETCH, 0},               // not enabled
      {0x2000 | 0x1, 0, 0x2000, MEM_ACCESS_LOAD, 0},          // fetches only
      {0x2000 | 0x3, 0, 0x2000, MEM_ACCESS_FETCH, 0},         // translation bit must match IR
      {0x2000 | 0x3, MSR_IR, 0x2000, MEM_ACCESS_FETCH, 1},
  };
  for (const Case& c : cases) {
    t()->IABR.value = c.iabr;
    t()->MSR.value = c.msr;
    Record r(t(), 0x60000000);
    EXPECT_EQ(IABR_Check_Match(r.get(), c.address, c.kind), c.hit) << std::hex << c.iabr << " " << c.address;
    Exception_DiscardPending(r.get(), 0);
  }
}

}  // namespace
