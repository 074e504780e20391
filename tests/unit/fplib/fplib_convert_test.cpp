// Conversion out of FP160 (rounding, denormals, overflow, wrap, graph mode),
// the field setters, and the pinned cases of the four operations.
#include <gtest/gtest.h>

#include "common/fplib/fp160.h"
#include "fplib_test_support.h"

using namespace fptest;

namespace {

// Builds exactly 2^e: the exponent is biased by 0x7FFFFFFF and the significand is just its integer
// bit. The sum is formed in 64 bits so that a negative e works before the result is narrowed; Init
// comes first because the two assignments overwrite its fields.
FP160 Pow2(int e) {
  FP160 fp;
  FP160_Init(&fp, "p2");
  fp.exponent = static_cast<uint32_t>(0x7FFFFFFFLL + e);
  fp.sig_hi = FP160_INTEGER_BIT;
  return fp;
}

TEST(FplibConvert64, PinnedCases) {
  struct Case {
    const char* what;
    FP160 in;
    // 0 rounds to nearest with ties to even, 1 toward zero, 2 toward plus infinity and 3 toward
    // minus infinity.
    uint32_t mode;
    // With 0 an exponent that is too large keeps only its low 11 bits; with 2 it overflows to
    // infinity. For 2^1100 the biased exponent 2123 wraps to 75.
    int no_wrap;
    uint64_t out;
    uint32_t flags;  // Overflow, Underflow, Inexact, Round-Up as marked
  };
  const uint32_t OV = FP160_EXC_OVERFLOW, UN = FP160_EXC_UNDERFLOW, IN = FP160_EXC_INEXACT,
                 RU = FP160_EXC_ROUND_UP;
  FP160 ones = FromD(1.0);
  ones.sig_hi = 0x7FFFFFFFFFFFFE00ULL;  // 53 ones and a set guard bit
  FP160 ones_max = ones;
  // The same significand in the highest binade of a double: rounding carries it to 2^1024, so the
  // overflow arises only from the rounding.
  ones_max.exponent = 0x7FFFFFFFu + 1023u;
  // Half the smallest denormal, 2^-1075, still takes part in rounding, but at 2^-1076 the result
  // is 0 in mode 2 as well, with Underflow and without Inexact. Likewise an operand that starts
  // out too large gives Overflow and Round-Up without Inexact, while a carry into overflow gives
  // all three.
  const Case cases[] = {
      {"smallest denormal is exact", FromDP(1), 0, 2, 0x1, UN},
      {"half the smallest denormal ties to even", Pow2(-1075), 0, 2, 0x0, UN | IN},
      {"half the smallest denormal rounds up", Pow2(-1075), 2, 2, 0x1, UN | IN | RU},
      {"a quarter is not rounded", Pow2(-1076), 2, 2, 0x0, UN},
      {"a quarter is not rounded toward zero either", Pow2(-1076), 1, 2, 0x0, UN},
      {"carry out of the significand", ones, 0, 2, 0x4000000000000000ULL, IN | RU},
      {"carry into the overflow", ones_max, 0, 2, 0x7FF0000000000000ULL, OV | IN | RU},
      {"wrapped exponent", Pow2(1100), 0, 0, (static_cast<uint64_t>((1100 + 1023) & 0x7FF)) << 52, 0},
      {"no wrap overflows", Pow2(1100), 0, 2, 0x7FF0000000000000ULL, OV | RU},
      {"overflow ignores the mode", Pow2(1100), 1, 2, 0x7FF0000000000000ULL, OV | RU},
      {"largest denormal is exact", FromDP(0x000FFFFFFFFFFFFFULL), 0, 2, 0x000FFFFFFFFFFFFFULL, UN},
  };
  for (const Case& c : cases) {
    // Conversion records its exceptions in the operand, so each case works on a copy of the const
    // table entry.
    FP160 fp = c.in;
    uint64_t out = 0xDEAD;
    uint64_t r = FP160_Convert64(&fp, c.mode, &out, c.no_wrap);
    EXPECT_EQ(out, c.out) << c.what;
    EXPECT_EQ(r, c.out) << c.what;
    EXPECT_EQ(fp.exceptions & (OV | UN | IN | RU), c.flags) << c.what;
  }
  // The denormal path restores the value it shifted.
  FP160 tiny = Pow2(-1060);
  // Sets the lowest bit of sig_hi, the first to be lost in the right shift for a denormal; an
  // operand left shifted, or shifted back without it, would differ from the copy.
  tiny.sig_hi |= 1;
  FP160 copy = tiny;
  uint64_t out;
  FP160_Convert64(&tiny, 0, &out, 2);
  EXPECT_EQ(tiny.exponent, copy.exponent);
  EXPECT_EQ(tiny.sig_hi, copy.sig_hi);
}

TEST(FplibConvert64, DenormalRoundingCarriesToTheSmallestNormal) {
  // Just below 2^-1022: every bit of the denormal set and a guard bit.
  FP160 fp = Pow2(-1023);
  fp.sig_hi = 0x7FFFFFFFFFFFFF00ULL;
  uint64_t out;
  FP160_Convert64(&fp, 0, &out, 2);
  // The fraction 0x000FFFFFFFFFFFFF plus one carries into the exponent field, which yields the
  // smallest normal number without further adjustment. Underflow is still reported, as the operand
  // was below the normal range.
  EXPECT_EQ(out, 0x0010000000000000ULL);
  EXPECT_TRUE(fp.exceptions & FP160_EXC_UNDERFLOW);
  EXPECT_TRUE(fp.exceptions & FP160_EXC_ROUND_UP);
}

TEST(FplibConvert32, PinnedCases) {
  struct Case {
    const char* what;
    FP160 in;
    uint32_t mode;
    // Listed here as graph, then flush, while FP160_Convert32_Flush takes flush before graph.
    int graph, flush;
    uint32_t out;
    // 1 when the operand falls in the denormal range, whether or not it is flushed; 0 otherwise,
    // including a value too small even for that range.
    int ret;
    uint32_t flags;
  };
  const uint32_t OV = FP160_EXC_OVERFLOW, UN = FP160_EXC_UNDERFLOW;
  // 2^-130 is 2^19 times the smallest single denormal 2^-149, hence 0x00080000. In graph mode the
  // exponent 255 is an ordinary one, so 2^128 encodes as 0x7F800000, and larger values saturate at
  // 0x7FFFFFFF without an Overflow flag.
  const Case cases[] = {
      {"graph mode saturates", Pow2(200), 0, 1, 0, 0x7FFFFFFF, 0, 0},
      {"overflow outside graph mode", Pow2(200), 0, 0, 0, 0x7F800000, 0, OV},
      {"flush of a denormal keeps the sign", Pow2(-130), 0, 0, 1, 0x00000000, 1, UN},
      {"denormal without flush", Pow2(-130), 0, 0, 0, 0x00080000, 1, UN},
      {"graph flushes denormals", Pow2(-130), 0, 1, 0, 0x00000000, 1, UN},
      {"graph exponent 255 is finite", Pow2(128), 0, 1, 0, 0x7F800000, 0, 0},
      {"too small", Pow2(-151), 2, 0, 0, 0x00000000, 0, UN},
      {"one", FromD(1.0), 0, 0, 0, 0x3F800000, 0, 0},
      {"infinity in graph mode is the largest value", FromDP(0x7FF0000000000000ULL), 0, 1, 0, 0x7FFFFFFF, 0, 0},
      {"NaN keeps its top payload", FromDP(0x7FF8000000000001ULL), 0, 0, 0, 0x7FC00000, 0, 0},
  };
  for (const Case& c : cases) {
    FP160 fp = c.in;
    // A marker in the upper half, to show that only the low 32 bits are written.
    uint64_t out = 0xABCD000000000000ULL;
    int r = FP160_Convert32_Flush(&fp, c.mode, &out, c.flush, c.graph);
    EXPECT_EQ(static_cast<uint32_t>(out), c.out) << c.what;
    EXPECT_EQ(out >> 32, 0xABCD0000ULL) << c.what << ": the high word is not touched";
    EXPECT_EQ(r, c.ret) << c.what;
    EXPECT_EQ(fp.exceptions & (OV | UN), c.flags) << c.what;
  }
  // The flush row in the table is positive, so the sign is checked separately here: a flushed
  // negative denormal must give -0.
  FP160 neg = Pow2(-130);
  neg.sign = 1;
  uint64_t out = 0;
  FP160_Convert32_Flush(&neg, 0, &out, 1, 0);
  EXPECT_EQ(out, 0x80000000ULL);
}

TEST(FplibConvert, FieldSetters) {
  uint64_t d = 0x8000000000000000ULL;
  DP_SetExponent(&d, 0x3FF);
  DP_SetFraction(&d, 0x8000000000000ULL);
  EXPECT_EQ(d, 0xBFF8000000000000ULL);
  DP_SetInf(&d);
  EXPECT_EQ(d, 0xFFF0000000000000ULL);
  // The single lives in the low word: its sign stays, its fraction is cleared, and the unrelated
  // high word must survive.
  uint64_t c = 0x12345678FFC00001ULL;
  SP_SetInf(&c);
  EXPECT_EQ(c, 0x12345678FF800000ULL);
  uint32_t w = 0;
  EXPECT_EQ(SP_SetBits(&w, 1, 8, 0xFF), 0x7F800000u);
  EXPECT_EQ(w, 0x7F800000u);
  // The two positions are the first and last bit, counted from the most significant. The return
  // value is the mask of that range, not the new word: here it is all ones while w becomes 1. In
  // the call above, bits 1 to 8 make both equal.
  EXPECT_EQ(SP_SetBits(&w, 0, 31, 0x1), 0xFFFFFFFFu);
  EXPECT_EQ(w, 1u);
}

TEST(FplibArith, AddSignsOfZero) {
  struct Case {
    double a, b;
    uint32_t mode;
    // Compared as bits, since 0.0 and -0.0 are equal as doubles.
    uint64_t out;
  };
  // Operands that cancel exactly, or zeros of opposite sign, give +0 except in mode 3, where the
  // result is -0. Two negative zeros stay -0.
  const Case cases[] = {
      {1.0, -1.0, 0, D(0.0)},  {1.0, -1.0, 1, D(0.0)},  {1.0, -1.0, 2, D(0.0)},
      {1.0, -1.0, 3, D(-0.0)}, {-0.0, -0.0, 0, D(-0.0)}, {0.0, -0.0, 0, D(0.0)},
      {0.0, -0.0, 3, D(-0.0)}, {-0.0, 0.0, 2, D(0.0)},  {0.0, 5.0, 0, D(5.0)},
  };
  for (const Case& c : cases) {
    FP160 a = FromD(c.a), b = FromD(c.b);
    FP160_Add(&a, &b, c.mode);
    EXPECT_EQ(ToDP(a), c.out) << c.a << " + " << c.b << " mode " << c.mode;
    EXPECT_EQ(a.op_kind, FP160_OP_ADD);
  }
}

TEST(FplibArith, AddAlignment) {
  FP160 a = FromD(1.0), b = Pow2(-200);
  FP160_Add(&a, &b, 0);
  EXPECT_TRUE(a.exceptions & FP160_EXC_INEXACT);
  EXPECT_EQ(a.sig_lo & 1, 0u);  // same signs: no sticky bit
  EXPECT_EQ(ToDP(a, 0), D(1.0));
  // Even with that low bit clear, rounding up must reach the next double, 1 + 2^-52, so the lost
  // addend still counts.
  EXPECT_EQ(ToDP(a, 2), 0x3FF0000000000001ULL);

  FP160 s = FromD(1.0), t = Pow2(-200);
  t.sign = 1;
  FP160_Add(&s, &t, 0);
  EXPECT_EQ(ToDP(s, 0), D(1.0));
  // The exact value is a hair below 1.0, so modes 1 and 3 step down to 1 - 2^-53 while nearest
  // returns 1.0.
  EXPECT_EQ(ToDP(s, 1), 0x3FEFFFFFFFFFFFFFULL);
  EXPECT_EQ(ToDP(s, 3), 0x3FEFFFFFFFFFFFFFULL);

  // A shift within the width that drops bits of the subtrahend: the exact
  // difference lies just below 1.0, so rounding toward zero must step down.
  FP160 x = FromDP(0x3FF0000000000001ULL);  // 1 + 2^-52
  FP160 y = Pow2(-52);
  y.sign = 1;
  y.sig_lo = 1ULL << 46;  // a bit that falls off the end after a shift by 52
  FP160_Add(&x, &y, 0);
  EXPECT_TRUE(x.exceptions & FP160_EXC_INEXACT);
  EXPECT_EQ(ToDP(x, 1), 0x3FEFFFFFFFFFFFFFULL);
  EXPECT_EQ(ToDP(x, 0), D(1.0));
}

TEST(FplibArith, SpecialOperands) {
  FP160 pinf = FromDP(0x7FF0000000000000ULL), ninf = FromDP(0xFFF0000000000000ULL);
  FP160 a = pinf;
  FP160_Add(&a, &ninf, 0);
  EXPECT_EQ(ToDP(a), 0x7FF8000000000000ULL);
  EXPECT_EQ(a.invalid_detail, FP160_INV_INF_MINUS_INF);
  a = pinf;
  // With the last argument 1, infinity minus infinity is +0 rather than a NaN; the multiplication
  // below treats zero times infinity the same way.
  FP160_Add_GMode(&a, &ninf, 0, 1);
  EXPECT_TRUE(FP160_IsZero(&a));
  EXPECT_EQ(a.sign, 0u);

  FP160 zero = FromD(0.0);
  a = zero;
  FP160_Multiply(&a, &pinf);
  EXPECT_EQ(ToDP(a), 0x7FF8000000000000ULL);
  EXPECT_EQ(a.invalid_detail, FP160_INV_ZERO_TIMES_INF);
  a = zero;
  FP160_Multiply_GMode(&a, &pinf, 1);
  EXPECT_TRUE(FP160_IsZero(&a));

  FP160 p = FromDP(0x3FF0000000000001ULL), q = FromDP(0x3FF0000000000001ULL);
  FP160_Multiply(&p, &q);
  // Two 53-bit significands give at most 106 bits, here 1 + 2^-51 + 2^-104, so nothing is rounded
  // until conversion.
  EXPECT_EQ(p.exceptions, 0u);  // the exact product fits
  EXPECT_EQ(p.op_kind, FP160_OP_MULTIPLY);

  struct Div {
    double a, b;
    uint64_t out;
    uint32_t flags;
  };
  // Flags are compared exactly: 0/0 reports only the invalid operation, and a zero divide is
  // reported for a non-zero dividend.
  const Div divs[] = {
      {5.0, 0.0, 0x7FF0000000000000ULL, FP160_EXC_ZERO_DIVIDE},
      {0.0, 5.0, D(0.0), 0},
      {-0.0, 5.0, D(-0.0), 0},
      {0.0, 0.0, 0x7FF8000000000000ULL, FP160_EXC_INVALID},
      {-1.0, 0.0, 0xFFF0000000000000ULL, FP160_EXC_ZERO_DIVIDE},
  };
  for (const Div& d : divs) {
    FP160 x = FromD(d.a), y = FromD(d.b);
    FP160_Quotient(&x, &y);
    EXPECT_EQ(ToDP(x), d.out) << d.a << "/" << d.b;
    EXPECT_EQ(x.exceptions, d.flags) << d.a << "/" << d.b;
  }
  FP160 x = FromD(0.0), y = FromD(0.0);
  // Here 0/0 takes the other path: with the last argument 1 it gives infinity and a zero divide,
  // not the NaN expected from FP160_Quotient above.
  FP160_Divide(&x, &y, 1);
  EXPECT_TRUE(FP160_IsInf(&x));
  EXPECT_TRUE(x.exceptions & FP160_EXC_ZERO_DIVIDE);

  // A NaN operand is returned quiet with its own sign; an SNaN second
  // operand is still reported.
  FP160 qn = FromDP(0xFFF8000000000007ULL), sn = FromDP(0x7FF0000000000001ULL);
  FP160 n = qn;
  FP160_Divide(&n, &sn, 0);
  EXPECT_EQ(ToDP(n), 0xFFF8000000000007ULL);
  EXPECT_EQ(n.exceptions, FP160_EXC_QNAN | FP160_EXC_SNAN);
}

TEST(FplibArith, DivisionAndRoot) {
  FP160 a = FromD(1.0), b = FromD(3.0);
  FP160_Quotient(&a, &b);
  FP160 c = a;
  EXPECT_EQ(ToDP(c, 0), 0x3FD5555555555555ULL);
  uint64_t out;
  FP160_Convert64(&c, 0, &out, 2);
  EXPECT_TRUE(c.exceptions & FP160_EXC_INEXACT);

  // A quotient just below 2, whose partial remainders come close to 2^63.
  FP160 m = FromDP(0x3FFFFFFFFFFFFFFFULL), n = FromDP(0x3FF0000000000001ULL);
  FP160_Quotient(&m, &n);
  // The expected value comes from the host's own double division, which rounds to nearest.
  EXPECT_EQ(ToDP(m), D(ToD(0x3FFFFFFFFFFFFFFFULL) / ToD(0x3FF0000000000001ULL)));

  FP160 four = FromD(4.0);
  FP160_Sqrt(&four);
  EXPECT_EQ(ToDP(four), D(2.0));
  // An exact root leaves no remainder, so the sticky bit must stay clear; the root of 2 never ends
  // and must set it.
  EXPECT_EQ(four.sig_lo, 0u);
  FP160 two = FromD(2.0);
  FP160_Sqrt(&two);
  EXPECT_EQ(two.sig_lo, 1u);  // sticky
  EXPECT_EQ(two.sig_hi & 0x7F, 0u);  // 56 root bits
  EXPECT_EQ(ToDP(two), 0x3FF6A09E667F3BCDULL);
  FP160 neg = FromD(-0.25);
  FP160_Sqrt(&neg);
  EXPECT_EQ(ToDP(neg), D(0.5));
}

}  // namespace
