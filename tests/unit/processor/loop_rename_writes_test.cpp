// Result writes of XER and CR field 0, functional and through rename slots,
// and the SPR overrides of embedders.
#include <memory>

#include "common/processor/core/decode/iopdesc.h"
#include "common/processor/core/registers/msr.h"
#include "common/processor/core/processor.h"
#include "common/processor/core/registers/reg_override.h"
#include "common/processor/core/registers/spr.h"
#include "common/utils/cmdline_options.h"
#include "tests/unit/processor/loop_test_support.h"

using loop_test::MessageCapture;

namespace {

// A bare thread with its processor and one instruction record.
struct Bare {
  // The thread points to the processor and the record to the thread. Members are destroyed in
  // reverse order, so what is pointed to outlives what points to it.
  std::unique_ptr<ProcessorState> processor = std::make_unique<ProcessorState>();
  std::unique_ptr<ThreadState> thread = std::make_unique<ThreadState>();
  IOPDesc record{};
  Bare() {
    thread->processor = processor.get();
    record.thread = thread.get();
  }
};

// Writing 1 sets both bits; writing 0 clears OV but leaves SO. The record keeps its own copy of
// SO, which a later CR0 write by the same instruction uses.
TEST(RenameXer, SoIsStickyAndOvFollowsEachWrite) {
  Bare b;
  ThreadState* t = b.thread.get();
  Write_XER_OV(&b.record, 1);
  EXPECT_EQ(t->XER.value, XER_SO | XER_OV);
  EXPECT_EQ(b.record.so, 1);
  Write_XER_OV(&b.record, 0);
  EXPECT_EQ(t->XER.value, XER_SO);
}

// Without the option, the OC argument is ignored and the old bit stays, as in the third row, where
// CA is cleared and OC survives although 1 is passed.
TEST(RenameXer, OcChangesOnlyWithTheOcBehaviour) {
  struct Case {
    bool oc_behaviour;
    uint64_t before;
    int ca;
    int oc;
    uint64_t after;
  } cases[] = {
      {false, 0, 1, 1, XER_CA},
      {false, XER_OC, 0, 0, XER_OC},
      {false, XER_OC | XER_CA, 0, 1, XER_OC},
      {true, 0, 1, 1, XER_CA | XER_OC},
      {true, XER_OC | XER_CA, 0, 0, 0},
  };
  for (const Case& c : cases) {
    Bare b;
    b.processor->options[PROC_OPT_XER_OC_BEHAVIOR] = c.oc_behaviour;
    // SO is set before and expected after in each case, which shows that the CA and OC write
    // leaves it alone.
    b.thread->XER.value = c.before | XER_SO;
    Write_XER_CA_OC(&b.record, c.ca, c.oc);
    EXPECT_EQ(b.thread->XER.value, c.after | XER_SO) << c.oc_behaviour << " ca " << c.ca << " oc " << c.oc;
  }
  Bare b;
  b.thread->XER.value = XER_OC;
  // This variant sets OV, SO and CA but leaves OC as it was; the CA write after it clears that one
  // bit only.
  Write_XER_OV_CA_Keep_OC(&b.record, 1, 1);
  EXPECT_EQ(b.thread->XER.value, XER_SO | XER_OV | XER_CA | XER_OC);
  Write_XER_CA(&b.record, 0);
  EXPECT_EQ(b.thread->XER.value, XER_SO | XER_OV | XER_OC);
}

// The field is LT 8, GT 4, EQ 2 and SO 1. With MSR_SF clear, only the low word is compared with
// zero, so the same result can be EQ in one mode and LT in the other.
TEST(RenameCr0, SignOfTheResultByMode) {
  struct Case {
    uint64_t msr;
    uint64_t result;
    bool so;
    uint32_t field;
  } cases[] = {
      {0, 0xFFFFFFFF00000000ull, false, 2},  // 32-bit: the low word is 0
      {0, 0x0000000080000000ull, false, 8},  // 32-bit: negative
      {MSR_SF, 0xFFFFFFFF00000000ull, false, 8},
      {MSR_SF, 0x0000000080000000ull, false, 4},
      {MSR_SF, 0, true, 3},  // EQ with SO
  };
  for (const Case& c : cases) {
    Bare b;
    ThreadState* t = b.thread.get();
    t->MSR.value = c.msr;
    t->XER.value = c.so ? XER_SO : 0;
    // The top digit starts as 0 and the other seven are distinct, so damage to another field
    // shows: field 2 must give 0x21234567.
    t->CR.value = 0x01234567;
    Record_CR0(&b.record, c.result);
    EXPECT_EQ(t->CR.value, (c.field << 28) | 0x01234567u) << std::hex << c.result;
  }
}

// The result 5 is positive, so the code is GT, 4, placed from bit 24 upwards. With one option off,
// the result 0 would have given 2 there, so the remaining 4 proves that nothing was written.
TEST(RenameCr0, FxccGoesToXerWhenBothOptionsAreOn) {
  Bare b;
  b.processor->options[PROC_OPT_FXCC_FIELD_IN_XER] = 1;
  b.processor->options[PROC_OPT_FXCC_ALWAYS_SET] = 1;
  b.thread->MSR.value = MSR_SF;
  Record_CR0(&b.record, 5);
  EXPECT_EQ(b.thread->XER.value & XER_FXCC, 4ull << 24);
  b.processor->options[PROC_OPT_FXCC_ALWAYS_SET] = 0;
  Record_CR0(&b.record, 0);
  EXPECT_EQ(b.thread->XER.value & XER_FXCC, 4ull << 24);  // unchanged
}

// A renamed instruction writes its results to its own slots, and the thread's CR stays 0. The
// other seven digits of the CR slot are kept; the top digit is LT 8 plus SO 1, which makes 9.
TEST(RenameSlots, WritesGoToTheDestinationsExceptTheStickySo) {
  Bare b;
  ThreadState* t = b.thread.get();
  IOPDesc* r = &b.record;
  r->renamed = 1;
  r->xer_dest.has = 1;
  r->cr_dest.has = 1;
  r->cr_dest.value = 0x0ABCDEF0;
  t->MSR.value = MSR_SF;
  Write_XER_OV_CA(r, 1, 1, 0);
  EXPECT_EQ(r->xer_dest.value, XER_OV | XER_CA);
  EXPECT_EQ(t->XER.value, XER_SO);  // SO also in the thread's XER
  Record_CR0(r, static_cast<uint64_t>(-1));
  EXPECT_EQ(r->cr_dest.value, 0x9ABCDEF0u);  // LT, and the record's own SO
  EXPECT_EQ(t->CR.value, 0u);
}

// The record is marked as renamed but has no XER slot, so the write has nowhere to go and must
// stop the program. The statement runs in a child process, so the redirected stream does not
// affect other tests.
TEST(RenameSlotsDeathTest, AWriteWithoutADestinationIsAnInternalError) {
  Bare b;
  b.record.renamed = 1;
  EXPECT_DEATH(
      {
        Sim_OutputStream = stderr;  // the report goes where the death test reads
        Write_XER_OV(&b.record, 1);
      },
      "writing to un-renamed XER-0");
}

// Rotating by 0 is worth its own check, since a complementary shift by 64 would be undefined in
// C++. Masks count bits from the most significant end, so MASK32(30, 1) covers bits 30, 31, 0 and
// 1.
TEST(RenameHelpers, RotateAndMasks) {
  EXPECT_EQ(PPC_ROTL64(0x8000000000000001ull, 0), 0x8000000000000001ull);
  EXPECT_EQ(PPC_ROTL64(0x8000000000000001ull, 1), 0x0000000000000003ull);
  EXPECT_EQ(PPC_ROTL64(0x1ull, 63), 0x8000000000000000ull);
  EXPECT_EQ(PPC_MASK64(0, 0), 0x8000000000000000ull);
  EXPECT_EQ(PPC_MASK32(30, 1), 0xC0000003u);  // wraps
}

// ---------------------------------------------------------------------------
// SPR overrides on a real processor.

uint64_t Alternative_Read(void* argument, ThreadState*, int, int) { return *static_cast<uint64_t*>(argument); }

uint64_t g_written = 0;
void Alternative_Write(void*, ThreadState*, int, uint64_t value, int) { g_written = value; }

// The override answers the instruction's read, while the direct read still gives the stored value.
// The callback reads through the registered pointer, so value must stay alive as long as the
// override is used.
TEST(RegOverride, AnAlternativeReadTakesMfsprButNotTheRawRead) {
  loop_test::Rig rig;
  ThreadState* t = rig.thread();
  ProcessorState* p = rig.cpu();
  const uint64_t pvr = SPR_Read_Direct(t, SPR_PVR, 0);
  uint64_t value = 0x1234;
  MessageCapture out;
  Register_Alternative_Read_SPR(p, SPR_PVR, &Alternative_Read, &value);
  EXPECT_TRUE(out.contains("Register_Alternative_Read_SPR (287): rdte->alternative_read_spr = <")) << out.text();
  EXPECT_EQ(SPR_Read(t->iop, SPR_PVR), 0x1234u);
  EXPECT_EQ(SPR_Read_Direct(t, SPR_PVR, 0), pvr);
}

TEST(RegOverride, UndefinedNumbersBecomeBogusSprs) {
  loop_test::Rig rig;
  ProcessorState* p = rig.cpu();
  const int n = 700;
  // The rest means something only if the number starts out undefined.
  ASSERT_FALSE(SPR_Is_Defined(p, n));
  MessageCapture out;
  // Registering an override on an unused number creates an entry for it, with a generated name and
  // both access levels 0.
  Register_Alternative_Write_SPR(p, n, &Alternative_Write, nullptr);
  EXPECT_TRUE(SPR_Is_Defined(p, n));
  EXPECT_STREQ(SPR_Get_Name(p, n), "bogus_spr_700");
  reg_desc_table_entry* d = SPR_Get_ValidRtde(p, n);
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(d->alternative_write_spr, &Alternative_Write);
  EXPECT_EQ(d->read_level, 0u);
  EXPECT_EQ(d->write_level, 0u);

  out.clear();
  // SPR numbers have ten bits, so 1024 is the first one out of range; it is reported instead of
  // getting an entry.
  Register_Alternative_Write_SPR(p, 1024, &Alternative_Write, nullptr);
  EXPECT_TRUE(out.contains("Register_Alternative_Write_SPR number 1024 is not a known spr for 0:0")) << out.text();
}

}  // namespace
