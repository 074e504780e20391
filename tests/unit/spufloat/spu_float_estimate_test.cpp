// The estimates refined by fi, and the integer conversions at every scale,
// against GNU MPFR.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include <mpfr.h>

#include "common/utils/guest_endian.h"
#include "zem/apu/apusim/spu_float.h"

namespace {

// Exponent field 0 gives plus zero whatever the fraction or sign, and 255 is scaled like any other
// field. The significand is taken as an integer, hence 150 = 127 + 23: 0x3F800000 has field 127
// and gives 0x800000 * 2^-23 = 1. The result is exact as long as x holds at least 24 bits.
void SetSingle(mpfr_t x, uint32_t w) {
  const uint32_t e = (w >> 23) & 255;
  if (e == 0) {
    mpfr_set_zero(x, 1);
    return;
  }
  mpfr_set_ui_2exp(x, 0x800000u | (w & 0x7FFFFF), static_cast<long>(e) - 150, MPFR_RNDN);
  if (w >> 31) mpfr_neg(x, x, MPFR_RNDN);
}

// Relative error of y against 1/x or 1/sqrt(x), both SPU singles with
// non-zero exponent fields, from the exact integer product y*x or y*y*x.
long double RelativeError(bool rsqrt, uint32_t x, uint32_t y) {
  // my * my * mx can reach 72 bits, too wide for uint64_t, so the integers are 128 bits and the
  // first rounding is the conversion to long double.
  const unsigned __int128 mx = 0x800000u | (x & 0x7FFFFF);
  const unsigned __int128 my = 0x800000u | (y & 0x7FFFFF);
  const int ex = static_cast<int>((x >> 23) & 255) - 150;
  const int ey = static_cast<int>((y >> 23) & 255) - 150;
  if (!rsqrt) {
    // y*x = my*mx * 2^(ex+ey), which must be near 1.
    const long double t = std::ldexp(static_cast<long double>(my * mx), ex + ey);
    return std::fabs(t - 1.0L);
  }
  // The root of y*y*x is y*sqrt(x), the ratio of y to 1/sqrt(x), so both branches return an error
  // relative to the true value.
  const long double t = std::ldexp(static_cast<long double>(my * my * mx), ex + 2 * ey);
  return std::fabs(std::sqrt(t) - 1.0L);
}

// The same against MPFR's 1/x or 1/sqrt(x).
double MpfrRelativeError(bool rsqrt, uint32_t x, uint32_t y) {
  mpfr_t mx, q, r;
  // At 64 bits the rounding here is far below the 1e-15 the caller allows. The argument list of
  // mpfr_inits2 and mpfr_clears must end in a null mpfr_ptr.
  mpfr_inits2(64, mx, q, r, static_cast<mpfr_ptr>(nullptr));
  SetSingle(mx, x);
  if (rsqrt)
    mpfr_rec_sqrt(q, mx, MPFR_RNDN);
  else
    mpfr_ui_div(q, 1, mx, MPFR_RNDN);
  SetSingle(r, y);
  mpfr_sub(r, r, q, MPFR_RNDN);
  mpfr_div(r, r, q, MPFR_RNDN);
  const double rel = std::fabs(mpfr_get_d(r, MPFR_RNDN));
  mpfr_clears(mx, q, r, static_cast<mpfr_ptr>(nullptr));
  return rel;
}

// Largest relative error of fi(x, estimate(x)) over every fraction at the
// exponent field `e`, as log2; every 61st fraction is checked against MPFR
// as well.
double WorstRefinedError(bool rsqrt, uint32_t e) {
  long double worst = 0;
  for (uint32_t f = 0; f < 0x800000; ++f) {
    const uint32_t x = (e << 23) | f;
    const uint32_t b = rsqrt ? SPU_RsqrtEstimate(x) : SPU_ReciprocalEstimate(x);
    const uint32_t y = SPU_FP_FiModel(x, b).word;
    const long double rel = RelativeError(rsqrt, x, y);
    if (rel > worst) worst = rel;
    // 61 is odd, so the samples run through all patterns of the low fraction bits; about 137,500
    // of the 2^23 fractions get the slower check.
    if (f % 61 == 0) {
      const double m = MpfrRelativeError(rsqrt, x, y);
      EXPECT_NEAR(m, static_cast<double>(rel), 1e-15) << std::hex << x;
    }
  }
  // A result of -12 stands for a worst error of 1/4096.
  return static_cast<double>(std::log2(worst));
}

TEST(SpuFloatEstimates, RefinedReciprocalWithin2ToMinus12) {
  // Fields 127, 3 and 200 put x at 1, 2^-124 and 2^73 and up, so the bound is tried near one and
  // towards both ends of the range.
  for (uint32_t e : {127u, 3u, 200u}) {
    const double worst = WorstRefinedError(false, e);
    EXPECT_LT(worst, -12.0) << "exponent field " << e;
    RecordProperty("frest_worst_log2_e" + std::to_string(e), std::to_string(worst));
  }
}

TEST(SpuFloatEstimates, RefinedRsqrtWithin2ToMinus12) {
  // Both parities of the exponent pick different halves of the table.
  for (uint32_t e : {127u, 128u, 20u}) {
    const double worst = WorstRefinedError(true, e);
    EXPECT_LT(worst, -12.0) << "exponent field " << e;
    RecordProperty("frsqest_worst_log2_e" + std::to_string(e), std::to_string(worst));
  }
}

// ---- conversions at every scale ----

struct Reg {
  // Tests set and read whole words while the conversion under test sees only the 16 bytes; set and
  // w must use the same byte order.
  uint8_t b[16] = {};
  void set(unsigned i, uint32_t w) { guest::st32(b + 4 * i, w); }
  uint32_t w(unsigned i) const { return guest::ld32(b + 4 * i); }
};

// The SPU single of an exact value truncated to 24 bits, with its FPSCR bits.
void PackTruncated(mpfr_t v, uint32_t* word, uint32_t* fpscr_bits) {
  *fpscr_bits = 0;
  if (mpfr_zero_p(v)) {
    *word = 0;
    return;
  }
  // MPFR keeps its significand in [0.5, 1), so one is taken off to get the exponent of the 1.f
  // form: the value 1 has MPFR exponent 1, e = 0 and field 127.
  const long e = mpfr_get_exp(v) - 1;
  // With the integers converted here this needs magnitude 1 at scale 127, which is 2^-127; 2 at
  // that scale is 2^-126 and still packs. Values stay below 2^32, so there is no overflow case.
  if (e < -126) {
    *word = 0;
    *fpscr_bits = 3;  // underflow, non-IEEE
    return;
  }
  mpfr_t t;
  mpfr_init2(t, 24);
  mpfr_abs(t, v, MPFR_RNDZ);
  // Scales the magnitude into [2^23, 2^24), where it is an integer and mpfr_get_ui loses nothing;
  // the leading one is masked off when the word is built.
  mpfr_mul_2si(t, t, 23 - e, MPFR_RNDZ);
  const uint32_t sig = static_cast<uint32_t>(mpfr_get_ui(t, MPFR_RNDZ));
  mpfr_clear(t);
  *word = (mpfr_signbit(v) ? 0x80000000u : 0u) | (static_cast<uint32_t>(e + 127) << 23) | (sig & 0x7FFFFF);
}

TEST(SpuFloatConversions, IntegerToSingleEveryScale) {
  std::vector<uint32_t> ints = {0,          1,          2,          3,          7,          0x7FFFFF,
                                0xFFFFFF,   0x1000000,  0x1000001,  0x1FFFFFF,  0x7FFFFFFF, 0x80000000,
                                0x80000001, 0xFFFFFFFF, 0xFFFFFFFE, 0xFF000001, 0x40000001};
  std::mt19937 rng(155);
  for (int i = 0; i < 40; ++i) ints.push_back(static_cast<uint32_t>(rng()) >> (rng() % 32));
  mpfr_t v;
  // The 24-bit precision does the truncation when an integer is loaded: 0x1000001 becomes
  // 0x1000000. The division by 2^scale is then exact.
  mpfr_init2(v, 24);
  int failures = 0;
  for (uint32_t scale = 0; scale < 128; ++scale) {
    const uint32_t i8 = (155 - scale) & 255;
    ASSERT_EQ(SPU_IntToFloatScale(i8), scale);
    for (size_t k = 0; k < ints.size(); k += 4) {
      Reg in;
      // The 57 integers do not fill the last register, so its spare slots hold zero.
      for (unsigned i = 0; i < 4; ++i) in.set(i, k + i < ints.size() ? ints[k + i] : 0);
      for (bool is_signed : {true, false}) {
        uint32_t fpscr[4] = {};
        Reg out;
        SPU_ConvertExact(is_signed ? SPU_COP_CSFLT : SPU_COP_CUFLT, out.b, in.b, i8, fpscr);
        for (unsigned i = 0; i < 4; ++i) {
          const uint32_t n = in.w(i);
          if (is_signed)
            mpfr_set_si(v, static_cast<int32_t>(n), MPFR_RNDZ);
          else
            mpfr_set_ui(v, n, MPFR_RNDZ);
          mpfr_div_2ui(v, v, scale, MPFR_RNDZ);
          uint32_t word, bits;
          PackTruncated(v, &word, &bits);
          if (out.w(i) == word && fpscr[i] == bits) continue;
          if (++failures <= 10)
            ADD_FAILURE() << (is_signed ? "csflt " : "cuflt ") << std::hex << n << " scale " << std::dec << scale
                          << std::hex << " = " << out.w(i) << "/" << fpscr[i] << ", want " << word << "/" << bits;
        }
      }
    }
  }
  mpfr_clear(v);
  EXPECT_EQ(failures, 0);
}

TEST(SpuFloatConversions, SingleToIntegerEveryScale) {
  std::vector<uint32_t> singles;
  // At scale 0, fields 157, 158 and 159 start at 2^30, 2^31 and 2^32, around both saturation
  // limits.
  for (uint32_t e : {0u, 1u, 96u, 120u, 126u, 127u, 128u, 150u, 157u, 158u, 159u, 200u, 254u, 255u})
    for (uint32_t f : {0u, 1u, 0x400000u, 0x7FFFFFu})
      for (uint32_t s : {0u, 1u}) singles.push_back((s << 31) | (e << 23) | f);
  std::mt19937 rng(173);
  for (int i = 0; i < 60; ++i) singles.push_back(static_cast<uint32_t>(rng()));
  mpfr_t v;
  mpfr_init2(v, 64);
  int failures = 0;
  for (uint32_t scale = 0; scale < 128; ++scale) {
    const uint32_t i8 = (173 - scale) & 255;
    ASSERT_EQ(SPU_FloatToIntScale(i8), scale);
    for (size_t k = 0; k < singles.size(); k += 4) {
      Reg in;
      for (unsigned i = 0; i < 4; ++i) in.set(i, k + i < singles.size() ? singles[k + i] : 0);
      for (bool is_signed : {true, false}) {
        uint32_t fpscr[4] = {};
        Reg out;
        SPU_ConvertExact(is_signed ? SPU_COP_CFLTS : SPU_COP_CFLTU, out.b, in.b, i8, fpscr);
        // No flags are expected from this direction, even when a value saturates or loses its
        // fraction.
        EXPECT_EQ(fpscr[0] | fpscr[1] | fpscr[2] | fpscr[3], 0u);
        for (unsigned i = 0; i < 4; ++i) {
          const uint32_t w = in.w(i);
          SetSingle(v, w);
          mpfr_mul_2ui(v, v, scale, MPFR_RNDZ);
          mpfr_trunc(v, v);
          uint32_t want;
          if (is_signed) {
            // Clamping comes before mpfr_get_si, so the cast to int32_t is always in range. At
            // scale 0, 0x4F000000 is 2^31 and gives 0x7FFFFFFF.
            if (mpfr_cmp_si_2exp(v, 1, 31) >= 0)
              want = 0x7FFFFFFF;
            else if (mpfr_cmp_si_2exp(v, -1, 31) <= 0)
              want = 0x80000000;
            else
              want = static_cast<uint32_t>(static_cast<int32_t>(mpfr_get_si(v, MPFR_RNDZ)));
          } else {
            // Negative input clamps to 0. At scale 0, 0x4F800000 is 2^32 and gives 0xFFFFFFFF,
            // while 0x4F7FFFFF just below it gives 0xFFFFFF00.
            if (mpfr_sgn(v) <= 0 || (w >> 31))
              want = 0;
            else if (mpfr_cmp_ui_2exp(v, 1, 32) >= 0)
              want = 0xFFFFFFFF;
            else
              want = static_cast<uint32_t>(mpfr_get_ui(v, MPFR_RNDZ));
          }
          if (out.w(i) == want) continue;
          if (++failures <= 10)
            ADD_FAILURE() << (is_signed ? "cflts " : "cfltu ") << std::hex << w << " scale " << std::dec << scale
                          << std::hex << " = " << out.w(i) << ", want " << want;
        }
      }
    }
  }
  mpfr_clear(v);
  EXPECT_EQ(failures, 0);
}

}  // namespace
