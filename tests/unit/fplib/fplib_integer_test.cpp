// Rounding to integral values, integer extraction and the instruction-level
// conversions to integers; the single <-> double storage conversions.
#include <gtest/gtest.h>

#include <cmath>

#include "common/fplib/fp_storage.h"
#include "common/fplib/fpscr.h"
#include "fplib_test_support.h"

using namespace fptest;

namespace {

// Tables of inputs with known answers drive the tests, and results are compared as bit patterns
// where the sign of zero or a NaN payload matters. The rounding tests unpack a double into an
// FP160, run one operation on it in place, then read both the value and the exception flags that
// operation left behind. The instruction-level tests start from raw double bits and a chosen FPSCR
// in an FpEnv, and check the return code, destination and status bits together. The storage tests
// move bits between formats.
TEST(FplibIntegral, MakeIntegral) {
  struct Case {
    double in;
    // Modes 0 to 3 are nearest-even, toward zero, up and down. The table also pins two tie rules:
    // 4 takes 2.5 to 3 but 1.5 to 1, so ties go to the odd neighbour, while 5 takes 2.5 to 3.
    uint32_t mode;
    uint64_t out;
    bool round_up;
  };
  const Case cases[] = {
      {2.5, 0, D(2.0), false},   {2.5, 5, D(3.0), true},    {2.5, 4, D(3.0), true},
      {2.5, 1, D(2.0), false},   {-2.5, 3, D(-3.0), true},  {3.5, 0, D(4.0), true},
      {0.3, 2, D(1.0), true},    {-0.3, 2, D(-0.0), false}, {0.5, 0, D(0.0), false},
      {0.75, 0, D(1.0), true},   {-0.75, 1, D(-0.0), false}, {1.5, 4, D(1.0), false},
      {std::ldexp(1.0, -200), 2, D(1.0), true},
      {std::ldexp(1.0, 52) + 0.5, 0, D(std::ldexp(1.0, 52)), false},
      {std::ldexp(1.0, 53) - 1.0, 2, D(std::ldexp(1.0, 53) - 1.0), false},
      // Rounding up carries out of the significand.
      {std::ldexp(1.0, 52) - 0.5, 2, D(std::ldexp(1.0, 52)), true},
  };
  for (const Case& c : cases) {
    FP160 fp = FromD(c.in);
    FP160_MakeIntegral(&fp, c.mode, 0);
    EXPECT_EQ(ToDP(fp), c.out) << c.in << " mode " << c.mode;
    // Exactness is judged on the stored double, not the literal. Doubles at 2^52 are 1 apart, so
    // 2^52 + 0.5 is already 2^52 before the call and must raise nothing, while 2^52 - 0.5 is
    // representable and must be inexact.
    bool exact = std::floor(c.in) == c.in;
    EXPECT_EQ((fp.exceptions & FP160_EXC_INEXACT) != 0, !exact) << c.in;
    EXPECT_EQ((fp.exceptions & FP160_EXC_ROUND_UP) != 0, c.round_up) << c.in << " mode " << c.mode;
  }
  // Reads the FP160 fields directly: a fraction rounded away to zero must leave exponent 0 and
  // keep its sign.
  FP160 neg = FromD(-0.3);
  FP160_MakeIntegral(&neg, 2, 0);
  EXPECT_EQ(neg.exponent, 0u);
  EXPECT_EQ(neg.sign, 1u);

  FpCapture cap;
  DebugFlag_Set(DEBUG_FP_EXCEPT, 1);
  FP160 tiny = FromD(std::ldexp(1.0, -200));
  FP160_MakeIntegral(&tiny, 2, 0);
  EXPECT_TRUE(cap.contains("Right-shift for exponent (-200) discards bits"));

  // With a last argument of 1 the signalling NaN stays signalling and only its own flag is raised.
  // The second call reuses the same object with 0 and must quiet it, so the order of the two calls
  // matters.
  FP160 snan = FromDP(0x7FF0000000000001ULL);
  FP160_MakeIntegral(&snan, 0, 1);
  EXPECT_TRUE(FP160_IsSNaN(&snan));
  EXPECT_EQ(snan.exceptions, FP160_EXC_SNAN);
  FP160_MakeIntegral(&snan, 0, 0);
  EXPECT_TRUE(FP160_IsQNaN(&snan));
}

// The 32-bit extractions take no mode and truncate, so -2147483648.9 still fits as INT32_MIN. The
// 64-bit ones round by mode 0 first: -3.5 gives -4, and -1.5 becomes -2, which an unsigned result
// clamps to 0 with both inexact and overflow set. Out-of-range values saturate at the nearer
// limit.
TEST(FplibIntegral, Extraction) {
  struct Case {
    double in;
    int kind;  // 0 Int32, 1 UInt32, 2 Int64 (mode 0), 3 UInt64 (mode 0)
    // Unsigned 64-bit results are held as the same bits in a signed value, so saturation to 2^64 -
    // 1 appears as -1.
    int64_t out;
    bool inexact, overflow;
  };
  const Case cases[] = {
      {-2147483648.9, 0, INT32_MIN, true, false},
      {2147483648.0, 0, INT32_MAX, false, true},
      {-2147483649.0, 0, INT32_MIN, false, true},
      {-7.9, 0, -7, true, false},
      {4294967295.7, 1, 0xFFFFFFFF, true, false},
      {4294967296.0, 1, 0xFFFFFFFF, false, true},
      {-0.5, 1, 0, true, false},
      {-1.0, 1, 0, false, true},
      {1e30, 1, 0xFFFFFFFF, false, true},
      {-9223372036854775808.0, 2, INT64_MIN, false, false},
      {9223372036854775808.0, 2, INT64_MAX, false, true},
      {-3.5, 2, -4, true, false},
      {18446744073709549568.0, 3, static_cast<int64_t>(0xFFFFFFFFFFFFF800ULL), false, false},
      {18446744073709551616.0, 3, -1, false, true},
      {-0.4, 3, 0, true, false},
      {-1.5, 3, 0, true, true},
  };
  for (const Case& c : cases) {
    FP160 fp = FromD(c.in);
    int64_t v = 0;
    switch (c.kind) {
      case 0: v = FP160_Make_Int32(&fp); break;
      case 1: v = FP160_Make_UInt32(&fp); break;
      case 2: v = FP160_Make_Int64(&fp, 0); break;
      default: v = static_cast<int64_t>(FP160_Make_UInt64(&fp, 0)); break;
    }
    EXPECT_EQ(v, c.out) << c.in << " kind " << c.kind;
    EXPECT_EQ((fp.exceptions & FP160_EXC_INEXACT) != 0, c.inexact) << c.in << " kind " << c.kind;
    EXPECT_EQ((fp.exceptions & FP160_EXC_OVERFLOW) != 0, c.overflow) << c.in << " kind " << c.kind;
  }
}

// The range check follows rounding: 2147483647.5 rounds to 2^31 and is invalid, while
// -2147483648.5 truncates to -2^31 and is merely inexact. An invalid conversion returns 1 with a
// saturated value, or 0 when VE is set. A signed NaN input yields the most negative integer.
TEST(FplibIntegral, InstructionConversions) {
  struct Case {
    const char* what;
    bool is_signed;
    uint64_t in;
    uint32_t mode;
    int width;
    // Some rows start with FI or FR already set, to show that an invalid conversion clears stale
    // bits.
    uint32_t fpscr_in;
    uint64_t out;
    int ret;
    // Bits in neither mask are not checked; for -0.3, for example, FR is left open.
    uint32_t expect_set, expect_clear;
  };
  const uint32_t VXCVI = FPSCR_VXCVI, FI = FPSCR_FI, FR = FPSCR_FR;
  const Case cases[] = {
      {"signed 32 of 2147483647.5 rounds out of range", true, D(2147483647.5), 0, 32, 0,
       0x000000007FFFFFFFULL, 1, VXCVI, FI | FR},
      {"signed 32 of -2147483648.5 truncates in", true, D(-2147483648.5), 1, 32, 0,
       0xFFFFFFFF80000000ULL, 1, FI, VXCVI | FR},
      {"signed 32 of -3.5 rounds to -4", true, D(-3.5), 0, 32, 0, 0xFFFFFFFFFFFFFFFCULL, 1, FI | FR, VXCVI},
      {"unsigned of -0.3 is 0 and inexact", false, D(-0.3), 0, 64, 0, 0, 1, FI, VXCVI},
      {"unsigned of -1.0 is invalid", false, D(-1.0), 0, 64, FI | FR, 0, 1, VXCVI, FI | FR},
      {"unsigned 32 of 2^32 saturates", false, D(4294967296.0), 0, 32, 0, 0xFFFFFFFFULL, 1, VXCVI, FI},
      {"unsigned 32 of 2^40 saturates", false, D(1099511627776.0), 0, 32, 0, 0xFFFFFFFFULL, 1, VXCVI, FI},
      {"unsigned 64 of +inf", false, 0x7FF0000000000000ULL, 0, 64, 0, 0xFFFFFFFFFFFFFFFFULL, 1, VXCVI, FI},
      {"signed 64 of -2^63 is exact", true, D(-9223372036854775808.0), 0, 64, 0, 0x8000000000000000ULL, 1,
       0, VXCVI | FI},
      {"signed 64 of 2^63 saturates", true, D(9223372036854775808.0), 0, 64, 0, 0x7FFFFFFFFFFFFFFFULL, 1,
       VXCVI, FI},
      {"signed 64 of -inf", true, 0xFFF0000000000000ULL, 0, 64, 0, 0x8000000000000000ULL, 1, VXCVI, FI},
      {"signed QNaN", true, 0x7FF8000000000000ULL, 0, 64, FI | FR, 0x8000000000000000ULL, 1, VXCVI,
       FI | FR | FPSCR_VXSNAN},
      {"signed 32 QNaN", true, 0x7FF8000000000000ULL, 0, 32, 0, 0xFFFFFFFF80000000ULL, 1, VXCVI, 0},
      {"signed SNaN with VE", true, 0x7FF0000000000001ULL, 0, 32, FPSCR_VE | FI, 0, 0,
       VXCVI | FPSCR_VXSNAN | FPSCR_FEX, FI | FR},
      {"unsigned SNaN with VE", false, 0xFFF0000000000001ULL, 0, 64, FPSCR_VE, 0, 0,
       VXCVI | FPSCR_VXSNAN, FI | FR},
      {"signed 32 of 2^31 with VE", true, D(2147483648.0), 0, 32, FPSCR_VE, 0, 0, VXCVI | FPSCR_FEX, FI},
  };
  for (const Case& c : cases) {
    FpEnv env(c.fpscr_in);
    uint64_t out = 0;
    int ret = c.is_signed ? FloatConvertToSignedInteger(&env.record, &out, c.in, c.mode, c.width, "cvt")
                          : FloatConvertToUnsignedInteger(&env.record, &out, c.in, c.mode, c.width, "cvt");
    EXPECT_EQ(out, c.out) << c.what;
    EXPECT_EQ(ret, c.ret) << c.what;
    EXPECT_EQ(env.fpscr() & c.expect_set, c.expect_set) << c.what << ": " << FPSCR_ToString(env.fpscr());
    EXPECT_EQ(env.fpscr() & c.expect_clear, 0u) << c.what << ": " << FPSCR_ToString(env.fpscr());
  }
}

// With the option on, a 32-bit result carries 0xFFF80000 in its high word, or 0xFFF80001 when the
// input is -0.0, which keeps the sign an integer zero would lose. -5.0 gives 0xFFFFFFFB in the low
// word.
TEST(FplibIntegral, HighWordPatternOnlyForWordResults) {
  struct Case {
    uint64_t in;
    int width;
    uint64_t out;
  };
  const Case cases[] = {
      {D(-0.0), 32, 0xFFF8000100000000ULL},
      {D(0.0), 32, 0xFFF8000000000000ULL},
      {D(-5.0), 32, 0xFFF80000FFFFFFFBULL},
      // A doubleword result keeps every bit.
      {D(-5.0), 64, 0xFFFFFFFFFFFFFFFBULL},
      {D(1099511627776.0), 64, 0x0000010000000000ULL},
  };
  for (const Case& c : cases) {
    FpEnv env;
    env.Option(FPOPT_MARLWEN_FLOAT);
    uint64_t out = 0;
    FloatConvertToSignedInteger(&env.record, &out, c.in, 1, c.width, "cvt");
    EXPECT_EQ(out, c.out) << std::hex << c.in << " width " << c.width;
  }
}

// Widening is exact, and denormal singles become normal doubles: word 1 is 2^-149, so the exponent
// field is 1023 - 149 = 0x36A. NaN payloads move across unchanged; 0x7FA00000 stays signalling.
TEST(FplibStorage, SingleToDouble) {
  struct Case {
    uint32_t word;
    uint64_t out;
  };
  const Case cases[] = {
      {0x00000001, 0x36A0000000000000ULL}, {0x00400000, 0x3800000000000000ULL},
      {0x7F800000, 0x7FF0000000000000ULL}, {0x7FA00000, 0x7FF4000000000000ULL},
      {0x80000000, 0x8000000000000000ULL}, {0x3F800000, 0x3FF0000000000000ULL},
      {0x007FFFFF, 0x380FFFFFC0000000ULL}, {0x00800000, 0x3810000000000000ULL},
      {0x7F7FFFFF, 0x47EFFFFFE0000000ULL}, {0xFFC00001, 0xFFF8000020000000ULL},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(SP_To_DP_Bits(c.word), c.out) << std::hex << c.word;
    EXPECT_EQ(FP_Load_Single(nullptr, c.word), c.out) << std::hex << c.word;
  }
  // Every single widens to the double of the same value.
  for (uint32_t w = 0; w < 0xFF800000u; w += 0x00012345u) {
    // Infinities and NaNs are left to the table above, because a host float-to-double cast may
    // quiet a signalling NaN. Denormals stay in the sweep.
    if (((w >> 23) & 0xFF) == 0xFF) continue;
    EXPECT_EQ(SP_To_DP_Bits(w), D(static_cast<double>(ToF(w)))) << std::hex << w;
  }
}

// Narrowing drops low bits: 1 + 2^-40 becomes 1.0 even in round-up mode, and 2^-150, half the
// smallest single denormal, becomes a signed zero.
TEST(FplibStorage, DoubleToSingle) {
  struct Case {
    uint64_t in;
    uint32_t store, conv;
  };
  const Case cases[] = {
      {0x3800000000000000ULL, 0x00400000, 0x00400000},
      {0x36A0000000000000ULL, 0x00000001, 0x00000001},
      {0x3690000000000000ULL, 0x00000000, 0x00000000},
      {0xB690000000000000ULL, 0x80000000, 0x80000000},
      {0x7FF8000000000001ULL, 0x7FC00000, 0x7FC00000},
      {D(1.0 + std::ldexp(1.0, -40)), 0x3F800000, 0x3F800000},
      {0x0000000000000001ULL, 0x00000000, 0x00000000},
      {0x8000000000000000ULL, 0x80000000, 0x80000000},
      {0x380FFFFFFFFFFFFFULL, 0x007FFFFF, 0x007FFFFF},  // truncated, not rounded
      {0x47F0000000000000ULL, 0x7F800000, 0x7F800000},  // bit selection past the range
  };
  for (const Case& c : cases) {
    FpEnv env(2);  // round toward +infinity must not matter
    EXPECT_EQ(store_single_float(&env.record, c.in), c.store) << std::hex << c.in;
    EXPECT_EQ(ConvDPtoSP(c.in), c.conv) << std::hex << c.in;
    EXPECT_EQ(env.fpscr(), 2u) << "a store changes no FPSCR bit";
  }
}

TEST(FplibStorage, FlushAndDebugValue) {
  struct Case {
    uint64_t in;
    // Kind 0 flushes a single held in the low word and keeps the high word. Kind 1 flushes doubles
    // below the smallest normal single, 2^-126, so 2^-127 goes to zero. Kind 2 flushes just double
    // denormals, and 7 changes nothing. The sign survives a flush.
    int kind;
    uint64_t out;
  };
  const Case cases[] = {
      {0x3800000000000000ULL, 1, 0x0},         {0x3800000000000000ULL, 2, 0x3800000000000000ULL},
      {0xB800000000000000ULL, 1, 0x8000000000000000ULL}, {0x8000000000000001ULL, 2, 0x8000000000000000ULL},
      {0x1234567880000001ULL, 0, 0x1234567880000000ULL}, {0x000000003F800000ULL, 0, 0x3F800000ULL},
      {0x3810000000000000ULL, 1, 0x3810000000000000ULL}, {0x0000000000000001ULL, 7, 0x1},
  };
  for (const Case& c : cases) {
    uint64_t v = c.in;
    FP_FlushDenormal(&v, c.kind);
    EXPECT_EQ(v, c.out) << std::hex << c.in << " kind " << c.kind;
  }
  const uint64_t values[] = {D(1.5), D(-0.0), 0x0000000000000001ULL, 0x7FF0000000000000ULL, D(1e300)};
  for (uint64_t bits : values) {
    // Comparing bits rather than values catches a lost sign on -0.0.
    EXPECT_EQ(D(FPR_ConvertFloat(bits)), bits);
  }
}

}  // namespace
