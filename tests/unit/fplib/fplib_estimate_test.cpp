// Reciprocal and reciprocal-square-root estimates (pinned values, tables,
// precision, special operands), the precision cut, the log2/exp2 estimates
// and the word adder.
#include <gtest/gtest.h>

#include <cmath>

#include "common/fplib/fp_estimate.h"
#include "common/fplib/fpscr.h"
#include "fplib_test_support.h"

using namespace fptest;

namespace {

// Estimators that fill an FP160 are compared through this one conversion, while routines that
// write a double themselves are compared on their own output.
uint64_t Result(const FP160& fp) { return ToDP(fp, 1); }

TEST(FplibEstimate, TablesKeepTheirPinnedRows) {
  const uint8_t rsqrt16[16] = {241, 216, 192, 168, 152, 136, 128, 112, 96, 76, 60, 48, 32, 24, 16, 8};
  for (int i = 0; i < 16; i++) EXPECT_EQ(Frsqrte_16_Table[i], rsqrt16[i]) << i;
  struct Row16 {
    int i;
    uint16_t v;
  };
  for (Row16 r : {Row16{0, 0xFE0}, {1, 0xFA1}, {63, 0x560}, {64, 0x540}, {126, 0x20}, {127, 0x000}}) {
    EXPECT_EQ(DP_Recip_128x12_Table[r.i], r.v) << r.i;
  }
  struct Row {
    int i;
    uint32_t base, slope;
  };
  for (Row r : {Row{0, 0x3FFF8, 252}, {1, 0x3F037, 244}, {31, 0x2B1D8, 115}, {32, 0x2AAA8, 113},
                {62, 0x2081F, 65}, {63, 0x20407, 64}}) {
    EXPECT_EQ(Ostrel_Recip_Base[r.i], r.base) << r.i;
    EXPECT_EQ(Ostrel_Recip_Slope[r.i], r.slope) << r.i;
  }
  // Rows 0 and 64 start the two halves, which use different scales. Row 0 serves 1.0 as 0x3FFFC /
  // 2^18, about 0.99998, and row 64 serves 2.0 as 0xB504 / 2^16, about 0.70709.
  for (Row r : {Row{0, 0x3FFFC, 126}, {1, 0x3F815, 124}, {63, 0x2D6EE, 46}, {64, 0xB504, 179},
                {65, 0xB39F, 175}, {127, 0x8080, 64}}) {
    EXPECT_EQ(Frsqrte_128_Base[r.i], r.base) << r.i;
    EXPECT_EQ(Frsqrte_128_Slope[r.i], r.slope) << r.i;
  }
  for (Row r : {Row{0, 0x7FFC, 0x3E1}, {1, 0x7C1C, 0x3A7}, {31, 0x4106, 0x106}}) {
    EXPECT_EQ(VMX_Recip_Est_Base[r.i], r.base) << r.i;
    EXPECT_EQ(VMX_Recip_Est_Slope[r.i], r.slope) << r.i;
  }
  for (Row r : {Row{0, 0xB4FD, 0x568}, {15, 0x820B, 0x20B}, {16, 0x7FFA, 0x3D2}, {31, 0x5BF4, 0x173}}) {
    EXPECT_EQ(VMX_RSqrt_Est_Base[r.i], r.base) << r.i;
    EXPECT_EQ(VMX_RSqrt_Est_Slope[r.i], r.slope) << r.i;
  }
  // Non-increasing, each half of the square-root tables on its own.
  for (int i = 0; i + 1 < 128; i++) EXPECT_GE(DP_Recip_128x12_Table[i], DP_Recip_128x12_Table[i + 1]) << i;
  for (int i = 0; i + 1 < 64; i++) {
    EXPECT_GE(Ostrel_Recip_Base[i], Ostrel_Recip_Base[i + 1]) << i;
    EXPECT_GE(Ostrel_Recip_Slope[i], Ostrel_Recip_Slope[i + 1]) << i;
    // The pair of rows 63 and 64 is left out because the slope rises there from 46 to 179. With i
    // ending at 62, the last pairs checked are 62 with 63 and 126 with 127.
    for (int h : {0, 64}) {
      EXPECT_GE(Frsqrte_128_Base[h + i], Frsqrte_128_Base[h + i + 1]) << h + i;
      EXPECT_GE(Frsqrte_128_Slope[h + i], Frsqrte_128_Slope[h + i + 1]) << h + i;
    }
  }
}

// The table rows can be read back from the results. The reciprocal of 1.0 has 0xFE0, row 0 of its
// table, as the top fraction bits; the 16-entry root of 1.0 has 241 = 0xF1 from row 0, and that of
// 2.0 has 96 = 0x60 from row 8. The reciprocal of 2^-1030 exceeds the double range and becomes
// infinity.
TEST(FplibEstimate, PinnedEstimates) {
  struct Case {
    const char* what;
    int estimator;  // 0 128x12, 1 rsqrt16, 2 rsqrt128
    uint64_t in, out;
  };
  const Case cases[] = {
      {"recip 1.0", 0, D(1.0), 0x3FEFE00000000000ULL},
      {"recip 2^1023", 0, 0x7FE0000000000000ULL, 0x0007F00000000000ULL},
      {"recip largest", 0, 0x7FEFFFFFFFFFFFFFULL, 0x0000000000000000ULL},
      {"recip 2^-1030", 0, D(std::ldexp(1.0, -1030)), 0x7FF0000000000000ULL},
      {"recip -1.0", 0, D(-1.0), 0xBFEFE00000000000ULL},
      {"rsqrt16 1.0", 1, D(1.0), 0x3FEF100000000000ULL},
      {"rsqrt16 4.0", 1, D(4.0), 0x3FDF100000000000ULL},
      {"rsqrt16 2.0", 1, D(2.0), 0x3FE6000000000000ULL},
      {"rsqrt128 1.0", 2, D(1.0), 0x3FEFFFE000000000ULL},
      {"rsqrt128 2.0", 2, D(2.0), 0x3FE6A08000000000ULL},
  };
  for (const Case& c : cases) {
    FP160 fp;
    if (c.estimator == 0) {
      DP_Reciprocal_Estimate_128x12(&c.in, &fp);
    } else if (c.estimator == 1) {
      // The first argument is null here and in the precision test, so the path to a plain estimate
      // must not depend on it.
      frsqrte_Estimate16(nullptr, &fp, c.in);
    } else {
      frsqrte_Estimate128(nullptr, &fp, c.in);
    }
    // The denormal result is kept as the estimator formed it.
    EXPECT_EQ(Result(fp), c.out) << c.what;
  }
}

TEST(FplibEstimate, OstrelReciprocal) {
  struct Case {
    uint64_t in;
    uint32_t mode;
    uint64_t out;
    uint32_t fpscr_set;
  };
  // The reciprocal of 2^-1030 overflows, and the mode and sign choose between infinity and the
  // largest finite number: -2^-1030 gives the finite one in mode 2 and -infinity in mode 3. In the
  // rows at the bottom of the range 1 - 2^-15 is scaled without losing a bit, so UX must stay
  // clear although two of the results are denormal.
  const Case cases[] = {
      {D(1.0), 0, 0x3FEFFFC000000000ULL, 0},
      {D(std::ldexp(1.0, -1030)), 1, 0x7FEFFFFFFFFFFFFFULL, FPSCR_OX | FPSCR_FI},
      {D(std::ldexp(1.0, -1030)), 0, 0x7FF0000000000000ULL, FPSCR_OX | FPSCR_FI},
      {D(-std::ldexp(1.0, -1030)), 2, 0xFFEFFFFFFFFFFFFFULL, FPSCR_OX | FPSCR_FI},
      {D(-std::ldexp(1.0, -1030)), 3, 0xFFF0000000000000ULL, FPSCR_OX | FPSCR_FI},
      // Results at the bottom of the range: denormal and smallest normal.
      {D(std::ldexp(1.0, 1023)), 0, 0x0007FFF000000000ULL, 0},
      {D(std::ldexp(1.0, 1022)), 0, 0x000FFFE000000000ULL, 0},
      {D(std::ldexp(1.0, 1021)), 0, 0x001FFFC000000000ULL, 0},
  };
  for (const Case& c : cases) {
    FpEnv env(c.mode);
    FP160 fp;
    uint64_t out = 0;
    Ostrel_RecipEst_DP(&env.record, &fp, &out, &c.in);
    EXPECT_EQ(out, c.out) << std::hex << c.in << " mode " << c.mode;
    EXPECT_EQ(env.fpscr() & (FPSCR_OX | FPSCR_FI | FPSCR_UX), c.fpscr_set) << std::hex << c.in;
    EXPECT_EQ((fp.exceptions & FP160_EXC_OVERFLOW) != 0, (c.fpscr_set & FPSCR_OX) != 0);
  }
  // Every segment keeps its implicit bit from the start to the end.
  for (int i = 0; i < 64; i++) {
    for (uint64_t m : {0ULL, 2047ULL}) {
      uint64_t est = ((static_cast<uint64_t>(Ostrel_Recip_Base[i]) << 7) - Ostrel_Recip_Slope[i] * m) << 28;
      EXPECT_EQ(est >> 52, 1u) << i << " " << m;
    }
  }
}

TEST(FplibEstimate, RoundFraction) {
  struct Case {
    uint32_t sign;
    uint64_t frac;
    int nbits;
    uint32_t mode;
    uint64_t out;
    int exp_delta, inexact;
  };
  // All 53 bits are set. Keeping 51 fraction bits drops one bit, which is a tie with an odd last
  // place, so the value rounds up and carries out of the top. The fraction must then come back as
  // 1 << 52 with the exponent raised by one.
  const uint64_t top = (1ULL << 53) - 1;
  const Case cases[] = {
      {0, (1ULL << 52) | 0x2, 51, 0, (1ULL << 52) | 0x2, 0, 0},
      {0, (1ULL << 52) | 0x1, 51, 0, 1ULL << 52, 0, 1},
      {0, (1ULL << 52) | 0x3, 51, 0, (1ULL << 52) | 0x4, 0, 1},
      {0, (1ULL << 52) | 0x1, 51, 2, (1ULL << 52) | 0x2, 0, 1},
      {1, (1ULL << 52) | 0x1, 51, 2, 1ULL << 52, 0, 1},
      {1, (1ULL << 52) | 0x1, 51, 3, (1ULL << 52) | 0x2, 0, 1},
      {0, (1ULL << 52) | 0x3, 50, 1, 1ULL << 52, 0, 1},
      {0, top, 51, 0, 1ULL << 52, 1, 1},
  };
  for (const Case& c : cases) {
    // The exponent starts at 0, so what is read back is the change itself. The sign matters in the
    // directed modes: for a negative number mode 2 truncates the magnitude and mode 3 increments
    // it.
    int32_t e = 0;
    uint64_t f = c.frac;
    int inexact = 0;
    DP_RoundFraction(c.sign, &e, &f, c.nbits, c.mode, &inexact);
    EXPECT_EQ(f, c.out) << std::hex << c.frac << " mode " << c.mode;
    EXPECT_EQ(e, c.exp_delta);
    EXPECT_EQ(inexact, c.inexact);
  }
}

TEST(FplibEstimate, Precision) {
  // Relative errors over each significand range: 1/256 for the 128x12
  // reciprocal, 1/32 for the 16-entry root, well within 2^-12 for the
  // interpolated ones.
  double worst[4] = {0, 0, 0, 0};
  for (int k = 0; k < 40000; k++) {
    double x = 1.0 + k / 40000.0;
    // Scales 0 and 1 cover [1, 2) and [2, 4). The root tables use one half for each parity of the
    // exponent, so a single scale would leave half of their rows untested. The 40000 steps put
    // about 312 samples in each of 128 equal segments.
    for (int scale : {0, 1}) {
      uint64_t in = D(std::ldexp(x, scale));
      FpEnv env;
      FP160 fp;
      uint64_t out;
      double v = ToD(in);
      DP_Reciprocal_Estimate_128x12(&in, &fp);
      worst[0] = std::fmax(worst[0], std::fabs(ToD(Result(fp)) * v - 1));
      Ostrel_RecipEst_DP(&env.record, &fp, &out, &in);
      worst[1] = std::fmax(worst[1], std::fabs(ToD(out) * v - 1));
      frsqrte_Estimate16(nullptr, &fp, in);
      worst[2] = std::fmax(worst[2], std::fabs(ToD(Result(fp)) * std::sqrt(v) - 1));
      frsqrte_Estimate128(nullptr, &fp, in);
      worst[3] = std::fmax(worst[3], std::fabs(ToD(Result(fp)) * std::sqrt(v) - 1));
    }
  }
  // The bound is reached at 1.0, whose estimate 0.99609375 is exactly 1 - 1/256; the small slack
  // keeps the comparison from hanging on the last bit.
  EXPECT_LE(worst[0], 1.0 / 256 + 1e-9);
  EXPECT_LE(worst[1], std::ldexp(1.0, -12));
  EXPECT_LE(worst[2], 1.0 / 32 + 1e-9);
  EXPECT_LE(worst[3], std::ldexp(1.0, -12));
}

TEST(FplibEstimate, ReciprocalSqrtFrame) {
  struct Case {
    const char* what;
    uint64_t in;
    uint32_t fpscr_in;
    int single;
    int ok;
    uint64_t out;
    uint32_t fpscr_set;
  };
  // A row with ok = 0 is an enabled exception, for which out is not compared. The listed FPSCR
  // bits must be set, while other bits are not checked. In the single SNaN row the quiet bit is
  // added and the low 29 of the 52 fraction bits are cleared, so ...E0000001 becomes ...E0000000.
  const Case cases[] = {
      {"-0 gives -inf", D(-0.0), 0, 0, 1, 0xFFF0000000000000ULL, FPSCR_ZX | FPSCR_FX},
      {"-0 with ZE", D(-0.0), FPSCR_ZE, 0, 0, 0, FPSCR_ZX | FPSCR_FEX},
      {"-4 is invalid", D(-4.0), 0, 0, 1, 0x7FF8000000000000ULL, FPSCR_VXSQRT | FPSCR_VX},
      {"-4 with VE", D(-4.0), FPSCR_VE, 0, 0, 0, FPSCR_VXSQRT | FPSCR_FEX},
      {"-inf is invalid", 0xFFF0000000000000ULL, 0, 0, 1, 0x7FF8000000000000ULL, FPSCR_VXSQRT},
      {"+inf gives +0", 0x7FF0000000000000ULL, 0, 0, 1, 0, 0},
      {"SNaN is quieted", 0x7FF0000000000001ULL, 0, 0, 1, 0x7FF8000000000001ULL, FPSCR_VXSNAN},
      {"SNaN with VE", 0x7FF0000000000001ULL, FPSCR_VE, 0, 0, 0, FPSCR_VXSNAN | FPSCR_FEX},
      {"single SNaN keeps 23 payload bits", 0x7FF00000E0000001ULL, 0, 1, 1, 0x7FF80000E0000000ULL, FPSCR_VXSNAN},
      {"4.0", D(4.0), 0, 0, 1, 0x3FDF100000000000ULL, 0},
      {"4.0 single", D(4.0), 0, 1, 1, 0x3FDF100000000000ULL, 0},
  };
  for (const Case& c : cases) {
    FpEnv env(c.fpscr_in);
    FP160 fp;
    uint64_t out = 0;
    int ok = core_frsqrte_emul(&env.record, &fp, &out, &c.in, c.single);
    EXPECT_EQ(ok, c.ok) << c.what;
    if (c.ok) {
      EXPECT_EQ(out, c.out) << c.what;
    }
    EXPECT_EQ(env.fpscr() & c.fpscr_set, c.fpscr_set) << c.what << ": " << FPSCR_ToString(env.fpscr());
  }
  FpEnv env;
  // The option moves the core from the 16-entry table to the 128-entry one. The operand 2.0 tells
  // them apart: 0x3FE6000000000000 from the first, 0x3FE6A08000000000 from the second.
  env.Option(FPOPT_FP_RE_SARNEL6_LIKE);
  FP160 fp;
  uint64_t out = 0, in = D(2.0);
  core_frsqrte_emul(&env.record, &fp, &out, &in, 0);
  EXPECT_EQ(out, 0x3FE6A08000000000ULL);
  FpEnv neg;
  uint64_t m4 = D(-4.0);
  core_frsqrte_emul(&neg.record, &fp, &out, &m4, 0);
  EXPECT_EQ(fp.invalid_detail, FP160_INV_SQRT_NEG);
}

TEST(FplibEstimate, ReciprocalFrame) {
  struct Case {
    const char* what;
    uint64_t in;
    uint32_t fpscr_in;
    int single;
    int status;
    uint64_t out;
    uint32_t fpscr_set;
  };
  // Zero and infinity keep the sign of the operand, so -0 gives -infinity and -infinity gives -0.
  // A QNaN passes unchanged, while an SNaN is quieted and, for a single, loses its low 29 fraction
  // bits. With status 0 the output is not compared.
  const Case cases[] = {
      {"1.0", D(1.0), 0, 0, 1, 0x3FEFE00000000000ULL, 0},
      {"zero", D(-0.0), 0, 0, 1, 0xFFF0000000000000ULL, FPSCR_ZX},
      {"zero with ZE", D(0.0), FPSCR_ZE, 0, 0, 0, FPSCR_ZX | FPSCR_FEX},
      {"infinity", 0xFFF0000000000000ULL, 0, 0, 1, 0x8000000000000000ULL, 0},
      {"QNaN", 0x7FF8000000000003ULL, 0, 0, 1, 0x7FF8000000000003ULL, 0},
      {"SNaN single", 0xFFF0000020000001ULL, 0, 1, 1, 0xFFF8000020000000ULL, FPSCR_VXSNAN},
      {"SNaN with VE", 0x7FF0000000000001ULL, FPSCR_VE, 0, 0, 0, FPSCR_VXSNAN},
      // Single results round once: 1.0's estimate fits a single exactly.
      {"1.0 single", D(1.0), 0, 1, 1, 0x3FEFE00000000000ULL, 0},
  };
  for (const Case& c : cases) {
    FpEnv env(c.fpscr_in);
    FP160 fp;
    uint64_t out = 0;
    int status = FPEst_Reciprocal(&env.record, &fp, &out, &c.in, c.single);
    EXPECT_EQ(status, c.status) << c.what;
    if (c.status) {
      EXPECT_EQ(out, c.out) << c.what;
    }
    EXPECT_EQ(env.fpscr() & c.fpscr_set, c.fpscr_set) << c.what << ": " << FPSCR_ToString(env.fpscr());
  }
}

TEST(FplibEstimate, Fp160Estimates) {
  FP160 fp;
  // The return value is the inexact bit, here 0. The estimate is row 0 of the table, 0x7FFC /
  // 0x8000 = 0.9998779296875. The roots below start at two different rows: 2.0 uses row 0, 0xB4FD
  // / 0x10000, and 1.0 uses row 16, 0x7FFA / 0x8000.
  EXPECT_EQ(FP160_Reciprocal_Estimate_DP(D(1.0), &fp), 0u);
  EXPECT_EQ(Result(fp), 0x3FEFFF0000000000ULL);
  EXPECT_EQ(ToD(Result(fp)), 0.9998779296875);
  FP160_Reciprocal_Sqrt_Estimate_DP(D(2.0), &fp, 0);
  EXPECT_EQ(Result(fp), 0x3FE69FA000000000ULL);
  FP160_Reciprocal_Sqrt_Estimate_DP(D(1.0), &fp, 1);
  EXPECT_EQ(Result(fp), 0x3FEFFE8000000000ULL);
  EXPECT_EQ(ToD(Result(fp)), 0.99981689453125);

  FP160_Reciprocal_Estimate_SP(0x00000001, &fp);
  EXPECT_TRUE(fp.exceptions & FP160_EXC_OVERFLOW);
  FpCapture cap;
  DebugFlag_Set(DEBUG_FP_EXCEPT, 1);
  // The call is repeated because the message can be seen only with the capture in place and the
  // debug flag set. The reciprocal of 2^-149 lies just under 2^149, so its biased exponent is 148
  // + 127 = 275.
  FP160_Reciprocal_Estimate_SP(0x00000001, &fp);
  EXPECT_TRUE(cap.contains("Exponent (275) greater than SP maximum"));
  // Zero raises nothing at this level and gets row 0 with exponent 126. The same fp held an
  // overflow just before, so this also shows that the estimator clears old marks. The significand
  // is left unnormalized, with the top bit of sig_hi clear.
  FP160_Reciprocal_Estimate_SP(0x00000000, &fp);
  EXPECT_EQ(fp.exceptions, 0u);
  EXPECT_EQ(fp.exponent, 0x7FFFFFFFu + 126u);
  EXPECT_EQ(fp.sig_hi, static_cast<uint64_t>(0x7FFC) << 48);
  FP160_Reciprocal_Estimate_DP(D(std::ldexp(1.0, -1074)), &fp);
  EXPECT_TRUE(fp.exceptions & FP160_EXC_OVERFLOW);

  // Single forms agree with the double forms on values both represent.
  for (float x : {1.0f, 1.7f, 3.1f, 0.01f, 1e30f, 1e-30f}) {
    FP160 s, d;
    FP160_Reciprocal_Sqrt_Estimate_SP(F(x), &s);
    FP160_Reciprocal_Sqrt_Estimate_DP(D(x), &d, 1);
    EXPECT_EQ(Result(s), Result(d)) << x;
    EXPECT_NEAR(ToD(Result(s)) * std::sqrt(static_cast<double>(x)), 1.0, 1.0 / 4096) << x;
    FP160_Reciprocal_Estimate_SP(F(x), &s);
    EXPECT_NEAR(ToD(Result(s)) * x, 1.0, 1.0 / 4096) << x;
  }
  // The inexact bit of the reciprocal is bit 28 of the estimate.
  uint64_t odd = D(1.0) | (1ULL << 37);  // m = 1: slope x 1 << 28 leaves bit 28 set
  // The first slope, 0x3E1, is odd, which is why one step of m leaves bit 28 set; an even slope
  // would give 0 here.
  EXPECT_EQ(FP160_Reciprocal_Estimate_DP(odd, &fp), 1u);
}

TEST(FplibEstimate, TruncateEstimate) {
  struct Case {
    int32_t p;
    uint64_t mask;
  };
  // The mask covers the low 51 - p bits: p = 12 clears 39 of them, p = 51 or more clears none. At
  // p = -13 the count reaches 64, where a plain shift of a 64-bit value is undefined, so the full
  // mask needs its own case.
  const Case cases[] = {{51, 0}, {60, 0}, {12, (1ULL << 39) - 1}, {0, (1ULL << 51) - 1}, {-13, ~0ULL}};
  for (const Case& c : cases) {
    FPThread t{};
    t.estimate_precision = c.p;
    // The operand has all its low bits set so that each cleared bit shows, and mask starts at 1 so
    // that a mask of 0 must really have been written.
    uint64_t v = 0x3FFFFFFFFFFFFFFFULL, mask = 1;
    DP_TruncateEstimate(&t, &v, &mask);
    EXPECT_EQ(mask, c.mask) << c.p;
    EXPECT_EQ(v, 0x3FFFFFFFFFFFFFFFULL & ~c.mask) << c.p;
  }
}

TEST(FplibLog2Exp2, PinnedValues) {
  struct Case {
    float in;
    uint32_t log2, exp2;
  };
  const Case log_cases[] = {
      {1.0f, 0x00000000, 0}, {2.0f, 0x3F800000, 0}, {0.5f, 0xBF800000, 0}, {1.5f, 0x3F160000, 0},
      {3.0f, 0x3FCB0000, 0}, {1.25f, 0x3EA40000, 0},
  };
  for (const Case& c : log_cases) EXPECT_EQ(Log2_Estimate_Core(F(c.in)), c.log2) << c.in;
  // The smallest denormal is normalized first and gives its true logarithm, -149. A zero word is
  // simply read as exponent -127 with an empty fraction, so the core has no infinity for it;
  // FPEst_Log2 supplies that below.
  EXPECT_EQ(Log2_Estimate_Core(0x00000001), 0xC3150000u);
  EXPECT_EQ(Log2_Estimate_Core(0x00000000), 0xC2FE0000u);  // -127

  struct ECase {
    uint32_t in, out;
  };
  // Adding 1 to the word of -126.0 gives the next number further from zero, which is already below
  // the smallest normal result and yields 0 rather than a denormal. Near zero the estimate is cut
  // downward: 2^-15 still gives 1.0, but -2^-15 gives 1 - 2^-12.
  const ECase exp_cases[] = {
      {F(0.5f), 0x3FB50000},          {F(-0.5f), 0x3F350000},  {F(127.0f), 0x7F000000},
      {F(128.0f), 0x7F800000},        {F(-126.0f), 0x00800000}, {F(-126.0f) + 1, 0x00000000},
      {F(std::ldexp(1.0f, -15)), 0x3F800000}, {F(-std::ldexp(1.0f, -15)), 0x3F7FF000},
      {F(std::ldexp(1.0f, -16)), 0x3F800000}, {F(1.0f), 0x40000000},
  };
  for (const ECase& c : exp_cases) EXPECT_EQ(Exp2_Estimate_Core(c.in), c.out) << std::hex << c.in;
}

TEST(FplibLog2Exp2, SpecialFrames) {
  struct Case {
    uint32_t in;
    int raw;
    uint32_t log2, exp2;
  };
  // Raw mode skips the special cases of the logarithm. The sign is ignored, so -1.0 gives log2(1)
  // = 0 instead of a NaN, and -infinity reads as 2^128 and gives 128.0 (0x43000000). For the
  // exponential, a NaN is quieted in normal mode, while in raw mode 0x7FC00000 counts as a huge
  // number and gives infinity.
  const Case cases[] = {
      {F(-1.0f), 0, 0x7FC00000, 0x3F000000}, {F(-1.0f), 1, 0x00000000, 0x3F000000},
      {0x80000000, 0, 0xFF800000, 0x3F800000}, {0x80000000, 1, 0xFFFFFFFF, 0x3F800000},
      {0x00000000, 0, 0xFF800000, 0x3F800000}, {0x7F800000, 0, 0x7F800000, 0x7F800000},
      {0xFF800000, 0, 0x7FC00000, 0x00000000}, {0x7F800001, 0, 0x7FC00001, 0x7FC00001},
      {0xFF800000, 1, 0x43000000, 0x00000000}, {0x7FC00000, 1, 0, 0x7F800000},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(FPEst_Exp2(c.in, c.raw), c.exp2) << std::hex << c.in << " raw " << c.raw;
    if (c.in == 0x7FC00000) continue;  // log2 of a NaN pattern in raw mode: checked below
    EXPECT_EQ(FPEst_Log2(c.in, c.raw), c.log2) << std::hex << c.in << " raw " << c.raw;
  }
  // Raw mode treats a NaN pattern as a number with e = 128.
  EXPECT_EQ(FPEst_Log2(0x7FC00000, 1), Log2_Estimate_Core(0x7FC00000));
}

TEST(FplibAdd128, Flags) {
  struct Case {
    uint64_t a_hi, a_lo, b_hi, b_lo;
    uint32_t carry;
    int words;
    uint64_t r_hi, r_lo;
    uint32_t flags;
  };
  const uint64_t M = ~0ULL;
  // The words argument counts 32-bit words from the low end. With one word the carry shows in the
  // flags but not in the next word, and with none the flags are 0. A carry-in of 1 must act like
  // adding 1, so the first and fifth rows expect the same sum and flags.
  const Case cases[] = {
      {0, 0xFFFFFFFF, 0, 1, 0, 4, 0, 0x100000000ULL, 0x0005},
      {0, 0x7FFFFFFF, 0, 1, 0, 4, 0, 0x80000000ULL, 0x0022},
      {M, M, 0, 1, 0, 4, 0, 0, 0x680D},
      {0x8000000000000000ULL, 0, 0x8000000000000000ULL, 0, 0, 4, 0, 0, 0x3C00},
      {0, 0xFFFFFFFF, 0, 0, 1, 4, 0, 0x100000000ULL, 0x0005},
      {0, 0x7FFFFFFF80000000ULL, 0, 0x0000000080000000ULL, 0, 4, 0, 0x8000000000000000ULL, 0x0090 | 0x0005 | 0x0042},
      {0x123, 0xFFFFFFFF, 0x456, 0x1, 0, 1, 0xAAA, 0xBBBBBBBB00000000ULL, 0x0005},
      {0x123, 0xFFFFFFFF, 0x456, 0x1, 0, 0, 0xAAA, 0xBBBBBBBBCCCCCCCCULL, 0},
  };
  for (const Case& c : cases) {
    // Element 0 is the high half and element 1 the low half of each 128-bit number.
    uint64_t a[2] = {c.a_hi, c.a_lo}, b[2] = {c.b_hi, c.b_lo};
    // The pattern makes untouched words visible: after a one-word addition 0xAAA and 0xBBBBBBBB
    // must still be there.
    uint64_t r[2] = {0xAAA, 0xBBBBBBBBCCCCCCCCULL};
    uint32_t flags = Add128_Flags(r, a, b, c.carry, c.words);
    EXPECT_EQ(flags, c.flags) << std::hex << c.a_lo << " words " << c.words;
    EXPECT_EQ(r[0], c.r_hi) << std::hex << c.a_lo << " words " << c.words;
    EXPECT_EQ(r[1], c.r_lo) << std::hex << c.a_lo << " words " << c.words;
  }
}

}  // namespace
