// Result delivery: enabled and disabled overflow and underflow, invalid
// operations, NaN operands, zero divide, the sign rule of the negated forms,
// FI, FR and FPRF, and the processor-option variants.
#include <gtest/gtest.h>

#include <cmath>

#include "common/fplib/fpscr.h"
#include "fplib_test_support.h"

using namespace fptest;

namespace {

// Builds the exact value 2^e with a lone integer bit. The exponent bias is 0x7FFFFFFF, and the sum
// is done in 64 bits before the cast so that negative exponents work too: e = 1100 gives
// 0x8000044B. Exponents far outside the double range are fine, which is how the tests below
// provoke overflow and underflow.
FP160 Pow2(int e, uint32_t sign = 0) {
  FP160 fp;
  FP160_Init(&fp, "p2");
  fp.sign = sign;
  fp.exponent = static_cast<uint32_t>(0x7FFFFFFFLL + e);
  fp.sig_hi = FP160_INTEGER_BIT;
  return fp;
}

// Takes the five result-class bits 12 to 16 of the FPSCR, so 0x00011000 gives 0x11, the class of a
// quiet NaN.
uint32_t Fprf(uint32_t fpscr) { return (fpscr >> 12) & 0x1F; }

// The status is 1 when dest is in the format asked for, 2 when a single-precision call leaves a
// scaled result in double format, and 0 when an enabled invalid operation or zero divide stops the
// delivery.
struct Delivery {
  int status;
  uint64_t dest;
  uint32_t fpscr;
};

// Precision 0 asks for a single and 2 for a double. The value is taken by copy, so a test can
// deliver one FP160 several times, but FPSCR bits stay in the environment; the tests therefore
// build a fresh FpEnv for each delivery. The rounding mode comes from that FPSCR, not from the
// caller.
Delivery Deliver(FpEnv& env, FP160 fp, int precision, int negate = 0) {
  uint64_t dest = 0;
  uint32_t mode = env.fpscr() & FPSCR_RN;
  int s = FP_Convert_ExceptionHandler(&env.record, &fp, &dest, negate, precision, mode, precision == 0);
  return {s, dest, env.fpscr()};
}

TEST(FplibDeliver, DisabledOverflow) {
  struct Case {
    uint32_t mode;
    uint32_t sign;
    uint64_t dest;
    uint32_t fprf;
  };
  // 2^1100 is beyond the largest double. Infinity is expected when the mode rounds to nearest or
  // away from zero for that sign, and the largest finite number otherwise: mode 2 gives +infinity
  // for the positive value but the finite 0xFFEF... for the negative one. The FPRF class has to
  // follow the delivered value, 0x05 or 0x04 for positive and 0x09 or 0x08 for negative.
  const Case cases[] = {
      {0, 0, 0x7FF0000000000000ULL, 0x05}, {1, 0, 0x7FEFFFFFFFFFFFFFULL, 0x04},
      {2, 0, 0x7FF0000000000000ULL, 0x05}, {3, 0, 0x7FEFFFFFFFFFFFFFULL, 0x04},
      {0, 1, 0xFFF0000000000000ULL, 0x09}, {1, 1, 0xFFEFFFFFFFFFFFFFULL, 0x08},
      {2, 1, 0xFFEFFFFFFFFFFFFFULL, 0x08}, {3, 1, 0xFFF0000000000000ULL, 0x09},
  };
  for (const Case& c : cases) {
    FpEnv env(c.mode);
    Delivery d = Deliver(env, Pow2(1100, c.sign), 2);
    EXPECT_EQ(d.status, 1);
    EXPECT_EQ(d.dest, c.dest) << "mode " << c.mode << " sign " << c.sign;
    // FR is expected in all eight rows, also where the result is cut back to the largest finite
    // number.
    const uint32_t want = FPSCR_FX | FPSCR_OX | FPSCR_XX | FPSCR_FI | FPSCR_FR;
    EXPECT_EQ(d.fpscr & want, want) << FPSCR_ToString(d.fpscr);
    EXPECT_EQ(Fprf(d.fpscr), c.fprf) << "mode " << c.mode << " sign " << c.sign;
  }
  // A single-precision instruction clears FR with the option.
  FpEnv env(1);
  env.Option(FPOPT_FP_OVF_OE0_CLEAR_FR_COND);
  env.record.attributes = FPINSTR_ATTR_SINGLE;
  Delivery d = Deliver(env, Pow2(200), 0);
  EXPECT_EQ(static_cast<uint32_t>(d.dest), 0x7F7FFFFFu);
  EXPECT_EQ(d.fpscr & FPSCR_FR, 0u);
  EXPECT_TRUE(d.fpscr & FPSCR_FI);
  // A double instruction keeps it.
  FpEnv dbl(1);
  dbl.Option(FPOPT_FP_OVF_OE0_CLEAR_FR_COND);
  EXPECT_TRUE(Deliver(dbl, Pow2(1100), 2).fpscr & FPSCR_FR);
}

TEST(FplibDeliver, EnabledOverflowAndUnderflowScale) {
  // With the overflow enable set, the exponent is lowered by 1536 for a double: 1100 - 1536 + 1023
  // = 587, the 0x24B at the top of dest. The scaling is exact, so FI, FR and XX stay clear.
  FpEnv oe(FPSCR_OE);
  Delivery d = Deliver(oe, Pow2(1100), 2);
  EXPECT_EQ(d.status, 1);
  EXPECT_EQ(d.dest, 0x24B0000000000000ULL);
  EXPECT_EQ(d.fpscr & (FPSCR_FX | FPSCR_OX | FPSCR_FEX), FPSCR_FX | FPSCR_OX | FPSCR_FEX);
  EXPECT_EQ(d.fpscr & (FPSCR_FI | FPSCR_XX | FPSCR_FR), 0u);

  // A single is scaled by 192 instead: 200 - 192 = 8, and 1023 + 8 is 0x407. Dest holds this in
  // double format, which status 2 tells the caller.
  FpEnv oes(FPSCR_OE);
  d = Deliver(oes, Pow2(200), 0);
  EXPECT_EQ(d.status, 2);
  EXPECT_EQ(d.dest, 0x4070000000000000ULL);
  EXPECT_EQ(Fprf(d.fpscr), 0x04u);

  // Enabled underflow scales upward: the smallest denormal 2^-1074 becomes 2^462, exponent field
  // 0x5CD. UX is set although the result is exact, unlike in the disabled case below.
  FpEnv ue(FPSCR_UE);
  d = Deliver(ue, FromDP(1), 2);
  EXPECT_EQ(d.status, 1);
  EXPECT_EQ(d.dest, 0x5CD0000000000000ULL);
  EXPECT_EQ(d.fpscr & (FPSCR_UX | FPSCR_FEX), FPSCR_UX | FPSCR_FEX);
  EXPECT_EQ(d.fpscr & FPSCR_FI, 0u);

  FpEnv ues(FPSCR_UE);
  d = Deliver(ues, Pow2(-140), 0);
  EXPECT_EQ(d.status, 2);
  EXPECT_EQ(d.dest, static_cast<uint64_t>(-140 + 192 + 1023) << 52);
  EXPECT_TRUE(d.fpscr & FPSCR_UX);
}

TEST(FplibDeliver, DisabledUnderflowReportsOnlyInexactResults) {
  FpEnv exact;
  Delivery d = Deliver(exact, FromDP(1), 2);
  EXPECT_EQ(d.dest, 0x1u);
  EXPECT_EQ(Fprf(d.fpscr), 0x14u);
  EXPECT_EQ(d.fpscr & (FPSCR_UX | FPSCR_XX | FPSCR_FI | FPSCR_FX), 0u);

  // The extra bit lies far below the last place of a denormal at 2^-1074, so rounding to nearest
  // drops it. The result is the same 0x1 as above, but now inexact, and FR stays clear because
  // nothing was added.
  FP160 lossy = Pow2(-1074);
  lossy.sig_hi |= 1ULL << 40;
  FpEnv env;
  d = Deliver(env, lossy, 2);
  EXPECT_EQ(d.dest, 0x1u);
  EXPECT_EQ(d.fpscr & (FPSCR_UX | FPSCR_XX | FPSCR_FI | FPSCR_FX),
            FPSCR_UX | FPSCR_XX | FPSCR_FI | FPSCR_FX);
  EXPECT_EQ(d.fpscr & FPSCR_FR, 0u);

  // Far below the denormals: rounded once at the denormal position.
  FpEnv up(2);
  d = Deliver(up, Pow2(-1200), 2);
  EXPECT_EQ(d.dest, 0x1u);
  EXPECT_EQ(d.fpscr & (FPSCR_UX | FPSCR_FR | FPSCR_FI), FPSCR_UX | FPSCR_FR | FPSCR_FI);
  FpEnv down(0);
  d = Deliver(down, Pow2(-1200, 1), 2);
  EXPECT_EQ(d.dest, 0x8000000000000000ULL);
  EXPECT_EQ(Fprf(d.fpscr), 0x12u);

  // Single: the smallest denormal and half of it.
  FpEnv s;
  d = Deliver(s, Pow2(-149), 0);
  EXPECT_EQ(static_cast<uint32_t>(d.dest), 0x00000001u);
  EXPECT_EQ(d.fpscr & FPSCR_UX, 0u);
  // 2^-150 is half the smallest single denormal. Rounding to nearest would tie to even and give
  // zero, so mode 2 is used to get the denormal.
  FpEnv s2(2);
  d = Deliver(s2, Pow2(-150), 0);
  EXPECT_EQ(static_cast<uint32_t>(d.dest), 0x00000001u);
  EXPECT_TRUE(d.fpscr & FPSCR_UX);
}

TEST(FplibDeliver, StaleUnderflowMarkKeepsTheValue) {
  // A value that arrives with an Underflow mark but is not tiny.
  FP160 fp = FromD(1.5);
  // Tininess has to be judged from the value, so this mark alone must not send 1.5 down the
  // denormal path or set UX.
  fp.exceptions = FP160_EXC_UNDERFLOW;
  FpEnv env;
  Delivery d = Deliver(env, fp, 2);
  EXPECT_EQ(d.dest, D(1.5));
  EXPECT_EQ(d.fpscr & (FPSCR_UX | FPSCR_FI), 0u);
}

TEST(FplibDeliver, NonIeeeSquash) {
  FpEnv env(FPSCR_NI);
  env.Option(FPOPT_SUPPORT_NON_IEEE_MODE);
  env.Option(FPOPT_NI_SQUASH_UNDERFLOW);
  // 2^-1060 is an exact denormal with bit 14 set, since 1074 - 1060 = 14, and would raise nothing
  // if delivered. The squash turns it into a zero that keeps its sign and reports UX and FI.
  Delivery d = Deliver(env, Pow2(-1060, 1), 2);
  EXPECT_EQ(d.dest, 0x8000000000000000ULL);
  EXPECT_EQ(d.fpscr & (FPSCR_UX | FPSCR_FI), FPSCR_UX | FPSCR_FI);
  // Without NI in the FPSCR the denormal is delivered.
  FpEnv off;
  off.Option(FPOPT_SUPPORT_NON_IEEE_MODE);
  off.Option(FPOPT_NI_SQUASH_UNDERFLOW);
  EXPECT_EQ(Deliver(off, Pow2(-1060), 2).dest, 1ULL << 14);
}

TEST(FplibDeliver, InvalidOperations) {
  // The dividend is negative so that a sign wrongly carried into the default NaN would show as
  // 0xFFF8....
  FP160 a = FromD(-0.0), b = FromD(0.0);
  FP160_Quotient(&a, &b);
  FpEnv env;
  Delivery d = Deliver(env, a, 2);
  EXPECT_EQ(d.status, 1);
  EXPECT_EQ(d.dest, 0x7FF8000000000000ULL);
  EXPECT_EQ(d.fpscr & (FPSCR_VXZDZ | FPSCR_VX | FPSCR_FX), FPSCR_VXZDZ | FPSCR_VX | FPSCR_FX);
  EXPECT_EQ(Fprf(d.fpscr), 0x11u);

  // FPRF starts as 0x11 so that a handler which clears or rewrites it on the trapped path can be
  // told from one that leaves it alone.
  FpEnv ve(FPSCR_VE | 0x00011000);
  d = Deliver(ve, a, 2);
  EXPECT_EQ(d.status, 0);
  EXPECT_TRUE(d.fpscr & FPSCR_FEX);
  EXPECT_EQ(Fprf(d.fpscr), 0x11u) << "FPRF is left alone";

  // A default NaN is positive even for the negated forms.
  FP160 p = FromDP(0x7FF0000000000000ULL), n = FromDP(0xFFF0000000000000ULL);
  FP160_Add(&p, &n, 0);
  FpEnv neg;
  d = Deliver(neg, p, 2, 1);
  EXPECT_EQ(d.dest, 0x7FF8000000000000ULL);
  EXPECT_TRUE(d.fpscr & FPSCR_VXISI);

  FpCapture cap;
  FP160 odd = FromD(1.0);
  Mark_Exception(&odd, FP160_EXC_INVALID, 0x1, "test", "unknown");
  FpEnv w;
  Deliver(w, odd, 2);
  EXPECT_TRUE(cap.contains("1: FPInvOp: Unknown Exception Description: 0x00000001"));
}

TEST(FplibDeliver, NaNOperands) {
  FP160 s = FromDP(0xFFF0000000000009ULL), one = FromD(1.0);
  FP160_Add(&s, &one, 0);
  FpEnv env;
  Delivery d = Deliver(env, s, 2, 1);
  EXPECT_EQ(d.dest, 0xFFF8000000000009ULL) << "quieted, own sign, not negated";
  EXPECT_EQ(d.fpscr & (FPSCR_FX | FPSCR_VX | FPSCR_VXSNAN), FPSCR_FX | FPSCR_VX | FPSCR_VXSNAN);
  EXPECT_EQ(Fprf(d.fpscr), 0x11u);
  FpEnv ve(FPSCR_VE);
  EXPECT_EQ(Deliver(ve, s, 2).status, 0);
  EXPECT_EQ(Fprf(ve.fpscr()), 0u);

  FpCapture cap;
  DebugFlag_Set(DEBUG_HELPFUL, 1);
  FP160 q = FromDP(0x7FF8000000000000ULL);
  FP160_Multiply(&q, &one);
  FpEnv qe;
  qe.thread.pc = 0x1234;
  d = Deliver(qe, q, 2);
  EXPECT_EQ(d.status, 1);
  EXPECT_EQ(d.fpscr, 0x00011000u);
  EXPECT_TRUE(cap.contains("FPInvOp: QNaN Operand(s) at PC = 0x0000000000001234"));
}

TEST(FplibDeliver, ZeroDivide) {
  struct Case {
    double a;
    bool ze;
    int status;
    uint64_t dest;
    uint32_t fprf;
  };
  // The last row has status 0 and an untouched FPRF, yet dest already holds the infinity, so
  // status and not dest tells whether the result counts.
  const Case cases[] = {
      {5.0, false, 1, 0x7FF0000000000000ULL, 0x05},
      {-5.0, false, 1, 0xFFF0000000000000ULL, 0x09},
      {5.0, true, 0, 0x7FF0000000000000ULL, 0x00},
  };
  for (const Case& c : cases) {
    FP160 a = FromD(c.a), z = FromD(0.0);
    FP160_Quotient(&a, &z);
    FpEnv env(c.ze ? FPSCR_ZE : 0u);
    Delivery d = Deliver(env, a, 2);
    EXPECT_EQ(d.status, c.status) << c.a;
    EXPECT_EQ(d.dest, c.dest) << c.a;
    EXPECT_EQ(Fprf(d.fpscr), c.fprf) << c.a;
    EXPECT_TRUE(d.fpscr & FPSCR_ZX);
    EXPECT_EQ((d.fpscr & FPSCR_FEX) != 0, c.ze);
  }
  FP160 a = FromD(-5.0), z = FromD(0.0);
  FP160_Quotient(&a, &z);
  FpEnv s;
  EXPECT_EQ(static_cast<uint32_t>(Deliver(s, a, 0).dest), 0xFF800000u);
}

// The negated multiply-add forms invert every non-NaN result, exact zeros
// included: -(+0) is -0 in modes 0..2, and the -0 sum of mode 3 becomes +0.
TEST(FplibDeliver, NegatedZeroSums) {
  struct Case {
    uint32_t mode;
    uint64_t dest;
    uint32_t fprf;
  };
  const Case cases[] = {
      {0, 0x8000000000000000ULL, 0x12},
      {1, 0x8000000000000000ULL, 0x12},
      {2, 0x8000000000000000ULL, 0x12},
      {3, 0x0000000000000000ULL, 0x02},
  };
  for (const Case& c : cases) {
    FP160 p = FromD(2.0), three = FromD(3.0), b = FromD(-6.0);
    FP160_Multiply(&p, &three);
    // The mode is needed twice: the addition picks the sign of the exact zero 2 x 3 - 6 from it,
    // and the delivery reads it again from the FPSCR.
    FP160_Add(&p, &b, c.mode);
    FpEnv env(c.mode);
    Delivery d = Deliver(env, p, 2, 1);
    EXPECT_EQ(d.dest, c.dest) << "mode " << c.mode;
    EXPECT_EQ(Fprf(d.fpscr), c.fprf) << "mode " << c.mode;
  }
  // A negated single result flips the sign of the low word.
  FpEnv env;
  EXPECT_EQ(static_cast<uint32_t>(Deliver(env, FromD(1.5), 0, 1).dest), 0xBFC00000u);
}

TEST(FplibDeliver, FiDeterminedAfterRounding) {
  // 1.5 x 2^-1074 is exact, but its first, unscaled conversion is not. With
  // UE set the scaled value is exact, so FI depends on which conversion
  // decides it.
  FP160 fp = Pow2(-1074);
  fp.sig_hi |= FP160_QUIET_BIT;
  FpEnv before(FPSCR_UE);
  Delivery d = Deliver(before, fp, 2);
  EXPECT_EQ(d.dest, static_cast<uint64_t>(-1074 + 1536 + 1023) << 52 | (1ULL << 51));
  EXPECT_EQ(d.fpscr & FPSCR_FI, 0u);
  FpEnv after(FPSCR_UE);
  after.Option(FPOPT_FP_FI_BIT_DETERMINED_AFTER_ROUNDING);
  EXPECT_TRUE(Deliver(after, fp, 2).fpscr & FPSCR_FI);
}

}  // namespace
