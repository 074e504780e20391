// FP160 format: bit helpers, normalisation, denormalisation, NaN operand
// checks, conversions in and the value trace.
#include <gtest/gtest.h>

#include "common/fplib/fp160.h"
#include "fplib_test_support.h"

using namespace fptest;

namespace {

TEST(FplibBits128, FieldsStraddleTheWords) {
  uint64_t hi = 0, lo = 0;
  Bits128_Set(&hi, &lo, 60, 67, 0xA5);
  EXPECT_EQ(hi, 0xAULL);
  EXPECT_EQ(lo, 0x5000000000000000ULL);
  EXPECT_EQ(Bits128_Get(hi, lo, 60, 67), 0xA5u);
  EXPECT_EQ(Bits128_Get(hi, lo, 62, 63), 0x2u);
  Bits128_SetBit(&hi, &lo, 0, 1);
  Bits128_SetBit(&hi, &lo, 127, 1);
  EXPECT_EQ(Bits128_GetBit(hi, lo, 0), 1);
  EXPECT_EQ(Bits128_GetBit(hi, lo, 127), 1);
  EXPECT_EQ(lo & 1, 1u);
  Bits128_SetBit(&hi, &lo, 127, 0);
  EXPECT_EQ(Bits128_GetBit(hi, lo, 127), 0);
  // A full 64-bit field across the boundary.
  Bits128_Set(&hi, &lo, 32, 95, 0x0123456789ABCDEFULL);
  EXPECT_EQ(Bits128_Get(hi, lo, 32, 95), 0x0123456789ABCDEFULL);
}

TEST(FplibBits128, Shifts) {
  struct Case {
    bool left;
    int n;
    uint64_t hi, lo;
  };
  const Case cases[] = {
      {true, 0, 0x1, 0x8000000000000000ULL},  {true, -3, 0x1, 0x8000000000000000ULL},
      {true, 1, 0x3, 0x0},                    {true, 64, 0x8000000000000000ULL, 0},
      {true, 128, 0, 0},                      {true, 500, 0, 0},
      {false, 1, 0x0, 0xC000000000000000ULL}, {false, 65, 0, 0},
  };
  for (const Case& c : cases) {
    uint64_t hi = 0x1, lo = 0x8000000000000000ULL;
    if (c.left) {
      Bits128_ShiftLeft(&hi, &lo, c.n);
    } else {
      Bits128_ShiftRight(&hi, &lo, c.n);
    }
    EXPECT_EQ(hi, c.hi) << c.left << " " << c.n;
    EXPECT_EQ(lo, c.lo) << c.left << " " << c.n;
  }
}

TEST(FplibFormat, FromDoubleClasses) {
  struct Case {
    uint64_t bits;
    uint32_t sign, exponent;
    uint64_t sig_hi;
    uint64_t special_events;
  };
  const Case cases[] = {
      // Smallest denormal: 0x7FFFFC01 before normalising, 52 shifts after.
      {0x0000000000000001ULL, 0, 0x7FFFFC01 - 52, 0x4000000000000000ULL, 1},
      {0x0000000000000000ULL, 0, 0, 0, 0},
      {0x8000000000000000ULL, 1, 0, 0, 0},
      {0x7FF0000000000000ULL, 0, 0xFFFFFFFF, 0, 0},
      {0x3FF0000000000000ULL, 0, 0x7FFFFFFF, 0x4000000000000000ULL, 0},
      {0xC008000000000000ULL, 1, 0x80000000, 0x6000000000000000ULL, 0},
      // SNaN: the quiet bit stays clear.
      {0x7FF0000000000001ULL, 0, 0xFFFFFFFF, 0x400, 0},
      {0x000FFFFFFFFFFFFFULL, 0, 0x7FFFFC00, 0x7FFFFFFFFFFFF800ULL, 1},
  };
  for (const Case& c : cases) {
    uint64_t before = FP_Special_Event_Count;
    FP160 fp = FromDP(c.bits);
    EXPECT_EQ(fp.sign, c.sign) << std::hex << c.bits;
    EXPECT_EQ(fp.exponent, c.exponent) << std::hex << c.bits;
    EXPECT_EQ(fp.sig_hi, c.sig_hi) << std::hex << c.bits;
    EXPECT_EQ(fp.sig_lo, 0u);
    EXPECT_EQ(FP_Special_Event_Count - before, c.special_events) << std::hex << c.bits;
  }
  FP160 snan = FromDP(0x7FF0000000000001ULL);
  EXPECT_TRUE(FP160_IsSNaN(&snan));
}

TEST(FplibFormat, FromSingle) {
  struct Case {
    uint32_t word;
    int flush_a, flush_b;
    uint32_t sign, exponent;
    uint64_t sig_hi;
  };
  const Case cases[] = {
      {0x3F800000, 0, 0, 0, 0x7FFFFFFF, 0x4000000000000000ULL},
      {0x00000001, 0, 0, 0, 0x7FFFFF81 - 23, 0x4000000000000000ULL},
      {0x80000001, 1, 0, 1, 0, 0},
      {0x00400000, 0, 1, 0, 0, 0},
      {0x7F800000, 0, 0, 0, 0xFFFFFFFF, 0},
      // With flush_b, 255 is an ordinary exponent.
      {0x7F800000, 0, 1, 0, 255u + 0x7FFFFF80u, 0x4000000000000000ULL},
      {0x7FC00000, 0, 0, 0, 0xFFFFFFFF, 0x2000000000000000ULL},
  };
  for (const Case& c : cases) {
    uint64_t container = 0xDEADBEEF00000000ULL | c.word;
    FP160 fp;
    FP160_From_SP(&fp, &container, c.flush_a, c.flush_b, "sp");
    EXPECT_EQ(fp.sign, c.sign) << std::hex << c.word;
    EXPECT_EQ(fp.exponent, c.exponent) << std::hex << c.word;
    EXPECT_EQ(fp.sig_hi, c.sig_hi) << std::hex << c.word;
  }
}

TEST(FplibFormat, FromIntegers) {
  FP160 fp;
  FP160_From_SI64(&fp, INT64_MIN, "i");
  EXPECT_EQ(fp.sign, 1u);
  EXPECT_EQ(fp.exponent, 0x8000003Eu);
  EXPECT_EQ(fp.sig_hi, 0x4000000000000000ULL);
  FP160_From_SI64(&fp, -3, "i");
  EXPECT_EQ(ToDP(fp), D(-3.0));
  FP160_From_SI64(&fp, 0, "i");
  EXPECT_TRUE(FP160_IsZero(&fp));
  FP160_From_UI64(&fp, 0xFFFFFFFFFFFFFFFFULL, "u");
  EXPECT_EQ(fp.exponent, 0x8000003Eu);
  EXPECT_EQ(fp.sig_hi, 0x7FFFFFFFFFFFFFFFULL);
  EXPECT_EQ(fp.sig_lo, 0x8000000000000000ULL);
  EXPECT_EQ(ToDP(fp), D(18446744073709551616.0));
  FP160_From_UI64(&fp, 1, "u");
  EXPECT_EQ(ToDP(fp), D(1.0));
  FP160_From_SI32(&fp, static_cast<int64_t>(INT32_MIN), "i");
  EXPECT_EQ(ToDP(fp), D(-2147483648.0));
  FP160_From_SI32(&fp, 0, "i");
  EXPECT_EQ(fp.exponent, 0u);
  FP160_From_UI32(&fp, 0xFFFFFFFFu, "u");
  EXPECT_EQ(ToDP(fp), D(4294967295.0));
}

TEST(FplibFormat, NormalizeStopsAtZeroAndSkipsSpecials) {
  FP160 fp;
  FP160_Init(&fp, "n");
  fp.exponent = 3;
  fp.sig_lo = 1;  // far below the integer bit
  FP160_Normalize(&fp);
  EXPECT_EQ(fp.exponent, 0u);
  EXPECT_EQ(fp.sig_lo, 8u);
  FP160_Init(&fp, "n");
  fp.exponent = 0xFFFFFFFF;
  fp.sig_lo = 1;
  FP160_Normalize(&fp);
  EXPECT_EQ(fp.exponent, 0xFFFFFFFFu);
  EXPECT_EQ(fp.sig_lo, 1u);
  // Zero significand: exponent 0, sign kept; the carry position is ignored.
  FP160_Init(&fp, "n");
  fp.sign = 1;
  fp.exponent = 77;
  fp.sig_hi = 0x8000000000000000ULL;
  FP160_Normalize(&fp);
  EXPECT_EQ(fp.exponent, 0u);
  EXPECT_EQ(fp.sign, 1u);
}

TEST(FplibFormat, Denormalize) {
  struct Case {
    uint32_t n;
    uint64_t hi, lo;  // significand before
    uint64_t out_hi, out_lo;
    bool lost;
  };
  const Case cases[] = {
      {0, 0x4000000000000001ULL, 0, 0x4000000000000001ULL, 0, false},
      {1, 0x4000000000000000ULL, 0, 0x2000000000000000ULL, 0, false},
      {64, 0x4000000000000000ULL, 1, 0, 0x4000000000000000ULL, true},
      {65, 0x4000000000000000ULL, 0, 0, 0x2000000000000000ULL, false},
      {126, 0x4000000000000000ULL, 0, 0, 1, false},
      {126, 0x6000000000000000ULL, 0, 0, 1, true},
      {127, 0x4000000000000000ULL, 0, 0, 0, true},
      {300, 0x4000000000000000ULL, 0, 0, 0, true},
  };
  for (const Case& c : cases) {
    FP160 fp;
    FP160_Init(&fp, "d");
    fp.exponent = 0x7FFFFF00;
    fp.sig_hi = c.hi;
    fp.sig_lo = c.lo;
    FP160_Denormalize(&fp, c.n);
    EXPECT_EQ(fp.sig_hi, c.out_hi) << c.n;
    EXPECT_EQ(fp.sig_lo, c.out_lo) << c.n;
    EXPECT_EQ(fp.exponent, 0x7FFFFF00u + c.n) << c.n;
    EXPECT_EQ(fp.denorm_loss, c.lost ? 1u : 0u) << c.n;
    EXPECT_EQ((fp.exceptions & FP160_EXC_INEXACT) != 0, c.lost) << c.n;
  }
  // A zero significand only raises the exponent.
  FP160 z;
  FP160_Init(&z, "z");
  z.exponent = 5;
  FP160_Denormalize(&z, 1000);
  EXPECT_EQ(z.exponent, 1005u);
  EXPECT_EQ(z.exceptions, 0u);
}

TEST(FplibFormat, NaNOperandChecks) {
  FP160 q = FromDP(0xFFF8000000000123ULL, "qnan");
  FP160 s = FromDP(0x7FF0000000000005ULL, "snan");
  FP160 one = FromD(1.0);
  FP160 r;
  FP160_Init(&r, "r");
  EXPECT_EQ(FP160_CheckNaN_Operand(&r, &one), 0);
  EXPECT_STREQ(r.label, "r");
  EXPECT_EQ(FP160_CheckNaN_Operand(&r, &s), 1);
  EXPECT_STREQ(r.label, "snan");
  EXPECT_TRUE(FP160_IsQNaN(&r));
  EXPECT_EQ(r.exceptions, FP160_EXC_SNAN);
  EXPECT_EQ(ToDP(r), 0x7FF8000000000005ULL);
  FP160 t = one;
  EXPECT_EQ(FP160_CheckSNaN_Operand(&t, &q), 1);
  EXPECT_EQ(t.exceptions, FP160_EXC_QNAN);
  EXPECT_EQ(t.exponent, one.exponent);  // the value is not touched
  EXPECT_EQ(FP160_CheckSNaN_Operand(&t, &one), 0);
}

TEST(FplibFormat, TraceLines) {
  FpCapture cap;
  DebugFlag_Set(DEBUG_FP, 1);
  FromD(1.5);
  EXPECT_TRUE(cap.contains(
      "test:[s=0(+), e=0x7FFFFFFF(0), f=0x6000000000000000_0000000000000000]-> 1.5 {+Norm(DP,SP)}: "
      "'Converted from DP 0x3FF8000000000000'"));
  cap.clear();
  uint64_t denorm = 0x00000001;
  FP160 fp;
  FP160_From_SP(&fp, &denorm, 1, 0, "sp");
  EXPECT_TRUE(cap.lines().empty());  // a flushed denormal is not traced
  FP160_From_SP(&fp, &denorm, 0, 0, "sp");
  EXPECT_TRUE(cap.contains("{+Norm(DP),Denorm(SP)}: 'Converted from SP 0x00000001'"));
  cap.clear();
  FromDP(0x8000000000000001ULL);
  EXPECT_TRUE(cap.contains("{-Denorm(DP),Under(SP)}"));
  FromDP(0xFFF0000000000000ULL);
  EXPECT_TRUE(cap.contains("{-Inf}"));
  FromDP(0x0000000000000000ULL);
  EXPECT_TRUE(cap.contains("{+Zero}"));
  FP160 big;
  FP160_Init(&big, nullptr);
  big.exponent = 0x7FFFFFFFu + 2000u;
  big.sig_hi = FP160_INTEGER_BIT;
  FP160_Print(&big, nullptr, nullptr);
  EXPECT_TRUE(cap.contains("[s=0(+), e=0x800007CF(2000), f=0x4000000000000000_0000000000000000]-> inf {+Over(DP,SP)}"));
  DebugFlag_Set(DEBUG_FP, 0);
  cap.clear();
  FromD(2.0);
  EXPECT_TRUE(cap.lines().empty());
}

}  // namespace
