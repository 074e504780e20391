// Exception marks and their texts, the FPSCR text, the instruction's FPSCR
// path in its three settings, the per-bit update rules, FPRF and the integer
// overflow setters.
#include <gtest/gtest.h>

#include <string>

#include "common/fplib/fpscr.h"
#include "fplib_test_support.h"

using namespace fptest;

namespace {

TEST(FplibFlags, Describe) {
  struct Case {
    uint32_t flags, detail;
    const char* text;
  };
  const Case cases[] = {
      {0, 0, "None"},
      {0x15, 0x02, "Overflow,Inexact,Invalid(Inf-Inf)"},
      {FP160_EXC_INVALID, 0, "Invalid()"},
      {FP160_EXC_INVALID, 0x3FE, "Invalid(Inf-Inf,Inf/Inf,0/0,0*Inf,SQRT(Neg),SQRT(-Inf),Compare,Convert,Software)"},
      {0x1EF, 0, "Overflow,Underflow,Inexact,Round-Up,Zero-Divide,QNaN,SNaN,Inexact-RE"},
      {FP160_EXC_ZERO_DIVIDE, 0xFF, "Zero-Divide"},  // a detail without Invalid is not shown
  };
  for (const Case& c : cases) {
    char buf[1024];
    Describe_FP_Exceptions(buf, sizeof buf, c.flags, c.detail);
    EXPECT_STREQ(buf, c.text) << std::hex << c.flags;
  }
  // A small buffer is filled and terminated, never overrun.
  char small[8];
  std::memset(small, 'x', sizeof small);
  Describe_FP_Exceptions(small, 6, 0x15, 0x02);
  EXPECT_STREQ(small, "Overf");
  EXPECT_EQ(small[6], 'x');
}

TEST(FplibFlags, MarkAndUnmarkTraces) {
  FpCapture cap;
  DebugFlag_Set(DEBUG_FP_EXCEPT, 1);
  FP160 fp;
  FP160_Init(&fp, "lbl");
  Mark_Exception(&fp, FP160_EXC_INVALID | FP160_EXC_INEXACT, FP160_INV_ZERO_DIV_ZERO, "who", "text %d", 7);
  EXPECT_EQ(fp.exceptions, FP160_EXC_INVALID | FP160_EXC_INEXACT);
  EXPECT_EQ(fp.invalid_detail, FP160_INV_ZERO_DIV_ZERO);
  EXPECT_TRUE(cap.contains("who::Marking Exception(s): lbl[Inexact,Invalid(0/0)] -> text 7"));
  UnMark_Exception(&fp, FP160_EXC_INEXACT, "who", "gone");
  EXPECT_EQ(fp.exceptions, FP160_EXC_INVALID);
  EXPECT_TRUE(cap.contains("who::Un-Marking Exception(s): lbl[Inexact] -> gone"));
  FP160_Init(&fp, nullptr);
  Mark_Exception(&fp, FP160_EXC_INVALID, 0, "who", "x");
  EXPECT_TRUE(cap.contains("Mark_Exception: Missing Exception Description"));
  EXPECT_TRUE(cap.contains("who::Marking Exception(s): [Invalid()] -> x"));
  // A detail is only kept with the Invalid flag.
  Mark_Exception(&fp, FP160_EXC_OVERFLOW, FP160_INV_SOFTWARE, "who", "x");
  EXPECT_EQ(fp.invalid_detail, 0u);
}

TEST(FplibFpscr, ToString) {
  EXPECT_STREQ(FPSCR_ToString(0xA0000104), "0xA0000104 FX VX VXCVI NI");
  EXPECT_STREQ(FPSCR_ToString(0x00000001), "0x00000001 RN(0)");
  EXPECT_STREQ(FPSCR_ToString(0x00000802), "0x00000802 RN(+)");
  EXPECT_STREQ(FPSCR_ToString(0x0001F003), "0x0001F003 C FL FG FE FU RN(-)");
  EXPECT_STREQ(FPSCR_ToString(0xFFFFF7FC),
               "0xFFFFF7FC FX FEX VX OX UX ZX XX VXSNAN VXISI VXIDI VXZDZ VXIMZ VXVC FR FI C FL FG FE FU "
               "VXSOFT VXSQRT VXCVI VE OE UE ZE XE NI");
}

struct TriggerLog {
  int reads = 0, writes = 0;
  uint32_t last_old = 0, last_new = 0;
};
TriggerLog g_triggers;
void FireRead(FPInstr*, uint32_t) { g_triggers.reads++; }
void FireWrite(FPInstr*, uint32_t o, uint32_t n) {
  g_triggers.writes++;
  g_triggers.last_old = o;
  g_triggers.last_new = n;
}
std::string g_internal_error;
void CycleError(FPInstr*, const char* text) { g_internal_error = text; }

TEST(FplibFpscr, ThreeSettingsOfReadAndWrite) {
  FpEnv env(0x00000010);
  env.thread.fpscr_writable_mask = 0xFFFFF7FF;
  env.thread.fpscr_read_triggers = 1;
  env.thread.fpscr_write_triggers = 1;
  env.thread.fire_fpscr_read_triggers = FireRead;
  env.thread.fire_fpscr_write_triggers = FireWrite;
  env.thread.cycle_internal_error = CycleError;
  g_triggers = {};

  // Functional: triggers fire, the writable mask applies.
  EXPECT_EQ(FP_Read_FPSCR(&env.record), 0x10u);
  FP_Write_FPSCR(&env.record, 0x00000811);
  EXPECT_EQ(env.fpscr(), 0x11u);
  EXPECT_EQ(g_triggers.reads, 1);
  EXPECT_EQ(g_triggers.writes, 1);
  EXPECT_EQ(g_triggers.last_old, 0x10u);

  // Replayed: the triggers are owed, not fired.
  env.record.replay = 1;
  FP_Read_FPSCR(&env.record);
  FP_Write_FPSCR(&env.record, 0x12);
  EXPECT_EQ(g_triggers.reads, 1);
  EXPECT_EQ(g_triggers.writes, 1);
  EXPECT_EQ(env.record.deferred_triggers, FPINSTR_DEFER_READ_TRIGGER | FPINSTR_DEFER_WRITE_TRIGGER);
  env.record.replay = 0;

  // Cached: nothing reaches the thread; a masked bit stays visible.
  env.record.fpscr_cache.valid = 1;
  env.record.fpscr_cache.value = 0x55;
  EXPECT_EQ(FP_Read_FPSCR(&env.record), 0x55u);
  FP_Write_FPSCR(&env.record, 0x800);
  EXPECT_EQ(env.record.fpscr_cache.value, 0x800u);
  EXPECT_EQ(env.fpscr(), 0x12u);
  env.record.fpscr_cache.valid = 0;

  // Renamed: the operand slot must have been delivered.
  env.record.rename = 1;
  env.record.fpscr_operand = 0x77;
  g_internal_error.clear();
  FP_Read_FPSCR(&env.record);
  EXPECT_EQ(g_internal_error, "reading to un-read FPSCR-0\n");
  env.record.operands_delivered = FPINSTR_OPERAND_FPSCR;
  g_internal_error.clear();
  EXPECT_EQ(FP_Read_FPSCR(&env.record), 0x77u);
  EXPECT_TRUE(g_internal_error.empty());
  FP_Write_FPSCR(&env.record, 0x800);
  EXPECT_EQ(env.record.fpscr_result, 0x800u);
  // A renamed instruction's later reads see its own write; the thread's
  // FPSCR is untouched.
  EXPECT_EQ(FP_Read_FPSCR(&env.record), 0x800u);
  EXPECT_EQ(env.fpscr(), 0x12u);
  EXPECT_EQ(g_triggers.reads, 1);
}

TEST(FplibFpscr, UpdateRules) {
  struct Case {
    const char* what;
    uint32_t before, bits;
    int set;
    bool force_fx, vxcvi_clears;
    uint32_t mask;
    uint32_t after;
  };
  const uint32_t all = 0xFFFFFFFF;
  const Case cases[] = {
      {"OX again leaves FX as it was", 0x10000000, FPSCR_OX, 1, false, false, all, 0x10000000},
      {"OX again with FORCE_FX sets FX", 0x10000000, FPSCR_OX, 1, true, false, all, 0x90000000},
      {"first OX sets FX", 0, FPSCR_OX, 1, false, false, all, 0x90000000},
      {"OX enabled sets FEX", FPSCR_OE, FPSCR_OX, 1, false, false, all, 0xD0000040},
      {"FI implies XX and FX", 0, FPSCR_FI, 1, false, false, all, FPSCR_FX | FPSCR_XX | FPSCR_FI},
      {"FI with XX already set", FPSCR_XX, FPSCR_FI, 1, false, false, all, FPSCR_XX | FPSCR_FI},
      {"FI outside the mask still sets XX", 0, FPSCR_FI, 1, false, false, FPSCR_XX | FPSCR_FX,
       FPSCR_XX | FPSCR_FX},
      {"clearing FI keeps VX and FEX", FPSCR_VXSNAN | FPSCR_VE | FPSCR_FI, FPSCR_FI, 0, false, false, all,
       FPSCR_VXSNAN | FPSCR_VE | FPSCR_VX | FPSCR_FEX},
      {"VXCVI clears FR and FI", FPSCR_FR | FPSCR_FI, FPSCR_VXCVI, 1, false, true, all,
       FPSCR_FX | FPSCR_VX | FPSCR_VXCVI},
      {"VXCVI keeps FR and FI without the option", FPSCR_FR | FPSCR_FI, FPSCR_VXCVI, 1, false, false, all,
       FPSCR_FX | FPSCR_VX | FPSCR_VXCVI | FPSCR_FR | FPSCR_FI},
      {"bit outside the mask is not set", 0, FPSCR_ZX, 1, false, false, 0x9B87F000, 0},
      {"bit outside the mask is not cleared", FPSCR_ZX, FPSCR_ZX, 0, false, false, 0x9B87F000, FPSCR_ZX},
      {"FX not in the mask", 0, FPSCR_OX, 1, false, false, FPSCR_OX, FPSCR_OX},
      {"stale VX is recomputed", FPSCR_VX, FPSCR_FR, 0, false, false, all, 0},
      {"VXSOFT makes VX but not FX", 0, FPSCR_VXSOFT, 1, false, false, all, FPSCR_VX | FPSCR_VXSOFT},
  };
  for (const Case& c : cases) {
    FpEnv env(c.before, c.mask);
    env.Option(FPOPT_FP_EXCEPTIONS_FORCE_FX, c.force_fx);
    env.Option(FPOPT_VXCVI_SETS_FR_FI_ZERO, c.vxcvi_clears);
    Update_FPSCR_Exceptions(&env.record, c.bits, c.set);
    EXPECT_EQ(env.fpscr(), c.after) << c.what << ": " << FPSCR_ToString(env.fpscr());
    EXPECT_EQ(env.record.fpscr_modified & (FPSCR_VX | FPSCR_FEX), FPSCR_VX | FPSCR_FEX) << c.what;
  }
}

TEST(FplibFpscr, SpecialEventsCountOverflowAndUnderflowUpdates) {
  FpEnv env;
  uint64_t before = FP_Special_Event_Count;
  Update_FPSCR_Exceptions(&env.record, FPSCR_OX, 1);
  Update_FPSCR_Exceptions(&env.record, FPSCR_UX, 1);
  Update_FPSCR_Exceptions(&env.record, FPSCR_XX, 1);
  EXPECT_EQ(FP_Special_Event_Count - before, 2u);
}

TEST(FplibFpscr, ResultClasses) {
  struct Case {
    uint64_t value;
    int kind;
    uint32_t code;
  };
  const Case cases[] = {
      {0x7FF8000000000000ULL, 2, 0x11}, {0xFFF0000000000000ULL, 2, 0x09},
      {0x7FF0000000000000ULL, 2, 0x05}, {0xBFF0000000000000ULL, 2, 0x08},
      {0x3FF0000000000000ULL, 2, 0x04}, {0x8000000000000000ULL, 2, 0x12},
      {0x0000000000000000ULL, 2, 0x02}, {0x8000000000000001ULL, 2, 0x18},
      {0x0000000000000001ULL, 2, 0x14}, {0x3800000000000000ULL, 3, 0x14},
      {0x3800000000000000ULL, 1, 0x14}, {0x3680000000000000ULL, 1, 0x04},
      {0x3690000000000000ULL, 1, 0x14}, {0x3810000000000000ULL, 1, 0x04},
      {0x0010000000000000ULL, 3, 0x14}, {0x3810000000000000ULL, 3, 0x04},
      {0x0000000000000001ULL, 1, 0x14}, {0xFFFFFFFF00400000ULL, 0, 0x14},
      {0x0000000080000000ULL, 0, 0x12}, {0x000000007FC00000ULL, 0, 0x11},
      {0x00000000FF800000ULL, 0, 0x09}, {0x000000003F800000ULL, 0, 0x04},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(SetFPSCR_ResultBits(&c.value, c.kind), c.code) << std::hex << c.value << " kind " << c.kind;
  }
  FpCapture cap;
  uint64_t snan = 0x7FF0000000000001ULL;
  EXPECT_EQ(SetFPSCR_ResultBits(&snan, 2), 0u);
  uint64_t snan_sp = 0x7F800001ULL;
  EXPECT_EQ(SetFPSCR_ResultBits(&snan_sp, 0), 0u);
  EXPECT_EQ(cap.count(MSG_KIND_FATAL_ERROR), 2);
  EXPECT_TRUE(cap.contains("ERROR: SetFPSCR_ResultBits(): SNaN result"));
}

TEST(FplibFpscr, SetFprfOnlyWhenTheInstructionOwnsIt) {
  FpEnv env(0x0001F000 | FPSCR_FX);
  uint64_t v = 0x0000000000000001ULL;
  Set_FPSCR_FPRF(&env.record, &v, 2);
  EXPECT_EQ(env.fpscr(), 0x00014000u | FPSCR_FX);
  EXPECT_EQ(env.record.fpscr_modified, FPSCR_FPRF);
  FpEnv none(0x00002000, 0x9B000000);  // no FPRF bit in the instruction's word
  Set_FPSCR_FPRF(&none.record, &v, 2);
  EXPECT_EQ(none.fpscr(), 0x00002000u);
}

TEST(FplibFpscr, IntegerOverflowSetters) {
  struct Case {
    bool is_signed;
    int negative;
    bool ve;
    int ret;
    uint64_t result;
  };
  const uint64_t untouched = 0x1234;
  const Case cases[] = {
      {true, 0, false, 1, 0x7FFFFFFFFFFFFFFFULL}, {true, 1, false, 1, 0x8000000000000000ULL},
      {false, 0, false, 1, 0xFFFFFFFFFFFFFFFFULL}, {false, 1, false, 1, 0},
      {true, 1, true, 0, untouched},               {false, 0, true, 0, untouched},
  };
  for (const Case& c : cases) {
    FpEnv env(c.ve ? FPSCR_VE : 0u);
    uint64_t r = untouched;
    uint64_t before = FP_Special_Event_Count;
    int ret = c.is_signed ? Set_Signed_Integer_Overflow(&env.record, &r, c.negative)
                          : Set_Unsigned_Integer_Overflow(&env.record, &r, c.negative);
    EXPECT_EQ(ret, c.ret);
    EXPECT_EQ(r, c.result);
    EXPECT_EQ(FP_Special_Event_Count - before, 1u);
    EXPECT_TRUE(env.fpscr() & FPSCR_VXCVI);
    EXPECT_EQ((env.fpscr() & FPSCR_FEX) != 0, c.ve);
  }
}

TEST(FplibFpscr, CurrentPc) {
  FpEnv env;
  env.thread.pc = 0x1000;
  env.record.pc = 0x2000;
  EXPECT_EQ(FP_Current_PC(&env.record), 0x1000u);
  env.record.replay = 1;
  EXPECT_EQ(FP_Current_PC(&env.record), 0x2000u);
  EXPECT_EQ(FP_Current_PC(nullptr), 0u);
}

TEST(FplibRound, IncrementDecision) {
  struct Case {
    uint32_t mode, sign, lsb, grx;
    int incr;
  };
  const Case cases[] = {
      {0, 0, 1, 4, 1}, {0, 0, 0, 4, 0}, {4, 0, 1, 4, 0}, {4, 0, 0, 4, 1}, {5, 0, 0, 4, 1},
      {5, 0, 1, 4, 1}, {0, 0, 0, 3, 0}, {0, 1, 0, 5, 1}, {2, 1, 0, 7, 0}, {2, 0, 0, 1, 1},
      {3, 1, 0, 1, 1}, {3, 0, 1, 7, 0}, {1, 0, 1, 7, 0}, {2, 0, 0, 0, 0}, {0, 0, 1, 0, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(FP_Round_Incr_Fract(c.mode, c.sign, c.lsb, c.grx), c.incr)
        << c.mode << " " << c.sign << " " << c.lsb << " " << c.grx;
  }
  FpCapture cap;
  EXPECT_EQ(FP_Round_Incr_Fract(6, 0, 1, 7), 0);
  EXPECT_TRUE(cap.contains("FP_Round_Incr_Fract::Unknown rounding mode: 0x00000006"));
  EXPECT_EQ(FP_Round_Incr_Fract(0, 0, 1, 8), 0);
  EXPECT_TRUE(cap.contains("FP_Round_Incr_Fract::Bad GRX value: 0x8 (range is [0..7])"));
}

}  // namespace
