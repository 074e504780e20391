// The short road of the scalar arithmetic (fp_fast.h).
//
// Every routine first finds R, the host's double result rounded to nearest
// (the host's default rounding), and the sign of (exact - R): from the
// exact error of a TwoSum for a sum, of the exact product for a product,
// and for a quotient or a square root from the remainder a - q*b or b - q*q.
// On a host with a fused multiply-add, one of its roundings gives a
// product's error exactly and a remainder's sign; elsewhere Dekker's product
// (Veltkamp's split) gives the error, and the remainder exactly by a
// subtraction the exact product makes exact. A multiply-add takes the
// host's fused result as R on the first road, and the sum of the exact
// terms, tested for being the nearest double, on the second. Both roads
// give the library's answers, in the same windows; the second leaves a few
// more multiply-adds (those its test cannot decide) to the library.
// Deliver_Double and Deliver_Single then take R and that sign to the
// result in the thread's mode, without a branch on either.
//
// The windows keep every error term exact: no operand beyond 2^994 (the
// split of a product), every product's last bit at or above 2^-910 (its
// error term is no denormal), and every result so far from the ends of the
// range that neither the result nor the exact value can be tiny or overflow.
#include "common/fplib/fp_fast.h"

#include <xmmintrin.h>

#include <cmath>
#include <cstring>

#include "common/fplib/fp160.h"

namespace {

// The host runs fused multiply-adds (the routines built for them are
// chosen while the tests have not turned them off).
bool Host_Has_Fma() {
  __builtin_cpu_init();
  return __builtin_cpu_supports("fma");
}
const bool kHostFma = Host_Has_Fma();
bool use_fma = kHostFma;

inline double Dbl(uint64_t bits) {
  double d;
  std::memcpy(&d, &bits, sizeof d);
  return d;
}
inline uint64_t Bits(double d) {
  uint64_t b;
  std::memcpy(&b, &d, sizeof b);
  return b;
}
inline uint32_t Exp(uint64_t d) { return static_cast<uint32_t>(d >> 52) & 0x7FF; }
inline bool Within(uint32_t e, uint32_t lo, uint32_t hi) { return e - lo <= hi - lo; }

// Biased exponents of operands: normal, and small enough to split.
constexpr uint32_t kOperandMin = 1;
constexpr uint32_t kOperandMax = 0x3FF + 994;
// Biased exponents of the double R, for a double and for a single result.
constexpr uint32_t kDoubleMin = 0x3FF - 900, kDoubleMax = 0x3FF + 900;
constexpr uint32_t kSingleMin = 0x3FF - 120, kSingleMax = 0x3FF + 120;
// The sum of the biased exponents of two factors whose product's error is
// exact: the product's last bit is at or above 2^-910.
constexpr uint32_t kProductMin = 2 * 0x3FF + 104 - 910;

inline bool Operand(uint64_t d) { return Within(Exp(d), kOperandMin, kOperandMax); }
// A term of a sum may also be a zero: the sum is then the other term, and
// the sign rules of zeros matter only when that is a zero too, which the
// result window refuses.
inline bool Term(uint64_t d) { return (d << 1) == 0 || Operand(d); }
inline bool Result(uint64_t R, bool single) {
  return single ? Within(Exp(R), kSingleMin, kSingleMax) : Within(Exp(R), kDoubleMin, kDoubleMax);
}

// The host rounds to nearest with every exception masked, and keeps
// denormals (MXCSR: no FTZ, no DAZ).
inline bool Host_Default() { return (_mm_getcsr() & 0xFFC0u) == 0x1F80u; }


// a + b = s + TwoSum_Error(a, b, s) exactly, s = a + b rounded to nearest.
inline double TwoSum_Error(double a, double b, double s) {
  const double bb = s - a;
  return (a - (s - bb)) + (b - bb);
}

// a = hi + lo, each half of 26 bits at most (Veltkamp).
inline void Split(double a, double* hi, double* lo) {
  const double t = 134217729.0 * a;  // 2^27 + 1
  *hi = t - (t - a);
  *lo = a - *hi;
}

// a x b = p + TwoProduct_Error(a, b, p) exactly, p = a x b rounded to
// nearest (Dekker).
inline double TwoProduct_Error(double a, double b, double p) {
  double ah, al, bh, bl;
  Split(a, &ah, &al);
  Split(b, &bh, &bl);
  return ((ah * bh - p) + ah * bl + al * bh) + al * bl;
}

// The exact error of p = a x b rounded to nearest, for a product whose
// error is no denormal: one fused multiply-add (kFma, inlined only into a
// routine built for the instruction) or Dekker's product.
template <bool kFma>
[[gnu::always_inline]] inline double Product_Error(double a, double b, double p) {
  if constexpr (kFma) {
    return __builtin_fma(a, b, -p);
  } else {
    return TwoProduct_Error(a, b, p);
  }
}

// x - q*y, or a double of its sign and zeroness (the remainder of a quotient or square root q rounded
// to nearest) where q*y lies within a factor of two of x and its last bit
// is at or above 2^-910: the fused multiply-add rounds the exact remainder,
// which keeps its sign as it is far from the denormals; without it x - ph is
// exact (Sterbenz) and so is the rest.
template <bool kFma>
[[gnu::always_inline]] inline uint64_t Remainder(double x, double q, double y) {
  if constexpr (kFma) {
    return Bits(__builtin_fma(-q, y, x));
  } else {
    const double ph = q * y;
    return Bits((x - ph) - TwoProduct_Error(q, y, ph));
  }
}

// The facts of an inexact R the rounding needs: the error (exact - R) is
// not 0, and the exact magnitude lies above |R| (the error has R's sign).
// `e` holds the error's sign and whether it is 0 as a double's bits do.
struct Error_Facts {
  uint32_t inexact, negative, away;
};
[[gnu::always_inline]] inline Error_Facts Facts(uint64_t R, uint64_t e) {
  const uint32_t inexact = (e << 1) != 0;
  const uint32_t negative = static_cast<uint32_t>(R >> 63);
  return {inexact, negative, inexact & static_cast<uint32_t>((e >> 63) == negative)};
}

// Whether a rounding in the mode delivers a magnitude above the exact one
// (FR), by bit mode * 4 + negative * 2 + away: to nearest when the exact
// magnitude lies below |R|, toward zero never, toward +infinity for a
// positive value, toward -infinity for a negative one.
constexpr uint32_t kRoundsUp = 0xC305;

// The result in the mode from R and its error, without a branch on either:
// R itself when it lies on the mode's side of the exact value, else the
// next double in magnitude up (FR and the exact one above |R|) or down (no
// FR and the exact one below).
[[gnu::always_inline]] inline void Deliver_Double(uint64_t R, uint64_t e, uint32_t mode, FPFastResult* out) {
  const Error_Facts f = Facts(R, e);
  // To nearest R is the result, above the exact magnitude unless away.
  if (mode == FP_ROUND_NEAREST_EVEN) {
    out->value = R;
    out->flags = f.inexact * uint32_t{FP160_EXC_INEXACT} | (f.inexact & (f.away ^ 1)) * uint32_t{FP160_EXC_ROUND_UP};
    return;
  }
  const uint32_t up = (kRoundsUp >> (mode * 4 + f.negative * 2 + f.away)) & f.inexact;
  out->value = R + up + f.away - f.inexact;
  out->flags = f.inexact * uint32_t{FP160_EXC_INEXACT} | up * uint32_t{FP160_EXC_ROUND_UP};
}

// The directed modes' choice of the larger magnitude, by bit mode * 2 +
// negative: toward +infinity for a positive value, toward -infinity for a
// negative one.
constexpr uint32_t kDirectedUp = 0x90;

// A single result from R and its error: R rounded to odd (truncated toward
// zero, then its last bit set when inexact), then that double rounded to 24
// bits in the mode. Rounding to odd keeps the exact value's side of every
// single-precision boundary and midpoint, so the second rounding is the one
// correct rounding.
[[gnu::always_inline]] inline void Deliver_Single(uint64_t R, uint64_t e, uint32_t mode, FPFastResult* out) {
  const Error_Facts f = Facts(R, e);
  const uint64_t odd = (R - (f.inexact & (f.away ^ 1))) | f.inexact;
  constexpr uint64_t kLow = (1ull << 29) - 1;  // the double's bits below a single's last
  constexpr uint64_t kHalf = 1ull << 28;
  const uint64_t low = odd & kLow;
  const uint64_t truncated = odd & ~kLow;
  const uint32_t inexact = low != 0;
  // To nearest, ties to even: the low bits plus just under a half carry
  // into the single's last bit when above a half, or at one with an odd
  // last bit.
  const uint32_t nearest = static_cast<uint32_t>((low + (kHalf - 1) + ((odd >> 29) & 1)) >> 29);
  const uint32_t up = mode == FP_ROUND_NEAREST_EVEN ? nearest : (kDirectedUp >> (mode * 2 + f.negative)) & inexact;
  out->value = truncated + (static_cast<uint64_t>(up) << 29);
  out->flags = inexact * uint32_t{FP160_EXC_INEXACT} | up * uint32_t{FP160_EXC_ROUND_UP};
}

[[gnu::always_inline]] inline bool Deliver(uint64_t R, uint64_t e, uint32_t mode, bool single, FPFastResult* out) {
  if (!Result(R, single)) return false;
  if (single) {
    Deliver_Single(R, e, mode, out);
  } else {
    Deliver_Double(R, e, mode, out);
  }
  return true;
}

}  // namespace

bool FPFast_Add(uint64_t a, uint64_t b, uint32_t mode, bool single, FPFastResult* result) {
  if (!Term(a) || !Term(b) || !Host_Default()) return false;
  const double x = Dbl(a), y = Dbl(b);
  const double sum = x + y;
  return Deliver(Bits(sum), Bits(TwoSum_Error(x, y, sum)), mode, single, result);
}

namespace {

template <bool kFma>
[[gnu::always_inline]] inline bool Multiply(uint64_t a, uint64_t c, uint32_t mode, bool single,
                                            FPFastResult* result) {
  if (!Operand(a) || !Operand(c) || Exp(a) + Exp(c) < kProductMin || !Host_Default()) return false;
  const double x = Dbl(a), y = Dbl(c);
  const double p = x * y;
  return Deliver(Bits(p), Bits(Product_Error<kFma>(x, y, p)), mode, single, result);
}

template <bool kFma>
[[gnu::always_inline]] inline bool Divide(uint64_t a, uint64_t b, uint32_t mode, bool single,
                                          FPFastResult* result) {
  if (!Operand(a) || !Operand(b) || !Host_Default()) return false;
  const double x = Dbl(a), y = Dbl(b);
  const double q = x / y;
  const uint64_t Q = Bits(q);
  if (!Result(Q, single) || Exp(Q) + Exp(b) < kProductMin) return false;
  // The quotient's error has the remainder's sign times the divisor's.
  return Deliver(Q, Remainder<kFma>(x, q, y) ^ (b & (1ull << 63)), mode, single, result);
}

template <bool kFma>
[[gnu::always_inline]] inline bool Square_Root(uint64_t b, uint32_t mode, bool single, FPFastResult* result) {
  if (!Operand(b) || (b >> 63) || !Host_Default()) return false;
  const double y = Dbl(b);
  const double q = std::sqrt(y);
  const uint64_t Q = Bits(q);
  if (2 * Exp(Q) < kProductMin) return false;
  return Deliver(Q, Remainder<kFma>(y, q, q), mode, single, result);
}

template <bool kFma>
[[gnu::always_inline]] inline bool Multiply_Add(uint64_t a, uint64_t c, uint64_t b, uint32_t mode, bool single,
                                                FPFastResult* result) {
  if (!Operand(a) || !Term(b) || !Operand(c) || Exp(a) + Exp(c) < kProductMin || !Host_Default()) return false;
  const double x = Dbl(a), y = Dbl(c), z = Dbl(b);
  const double ph = x * y;
  if (!Operand(Bits(ph))) return false;
  const double pl = Product_Error<kFma>(x, y, ph);
  if constexpr (kFma) {
    // R, the host's own fused result, is the nearest double; the exact
    // error of it (Boldo and Muller's ErrFma): x*y + z = ph + pl + z =
    // ph + a1 + a2 = b1 + b2 + a2, so x*y + z - R = (b1 - R) + b2 + a2,
    // where b1 - R and its sum with b2 are exact, and the last sum, rounded
    // to nearest, keeps the sign of the exact one.
    const double R = __builtin_fma(x, y, z);
    const uint64_t RB = Bits(R);
    if (!Result(RB, single)) return false;
    const double a1 = z + pl;
    const double a2 = TwoSum_Error(z, pl, a1);
    const double b1 = ph + a1;
    const double b2 = TwoSum_Error(ph, a1, b1);
    const double g = (b1 - R) + b2;
    return Deliver(RB, Bits(g + a2), mode, single, result);
  } else {
    // x*y + z = ph + pl + z = s + e + pl = s + t + t_err = R + r1 + t_err,
    // each step exact.
    const double s = ph + z;
    const double e = TwoSum_Error(ph, z, s);
    const double t = e + pl;
    const double t_err = TwoSum_Error(e, pl, t);
    const double R = s + t;
    const double r1 = TwoSum_Error(s, t, R);
    const uint64_t RB = Bits(R);
    if (!Result(RB, single)) return false;
    // R is the nearest double when the rest, r1 + t_err, is below half the
    // smaller gap beside R (half its last bit, or a quarter at a power of
    // two). The sum rounded to nearest is below that only when the exact
    // one is, and keeps its sign.
    const double rest = r1 + t_err;
    const uint64_t frac = RB & 0xFFFFFFFFFFFFFull;
    const double half_gap = Dbl(static_cast<uint64_t>(Exp(RB) - (frac ? 53 : 54)) << 52);
    if (!(std::fabs(rest) < half_gap)) return false;
    return Deliver(RB, Bits(rest), mode, single, result);
  }
}

// The routines built for the host's fused multiply-add.
[[gnu::target("fma")]] bool Multiply_Fma(uint64_t a, uint64_t c, uint32_t mode, bool single, FPFastResult* result) {
  return Multiply<true>(a, c, mode, single, result);
}
[[gnu::target("fma")]] bool Divide_Fma(uint64_t a, uint64_t b, uint32_t mode, bool single, FPFastResult* result) {
  return Divide<true>(a, b, mode, single, result);
}
[[gnu::target("fma")]] bool Square_Root_Fma(uint64_t b, uint32_t mode, bool single, FPFastResult* result) {
  return Square_Root<true>(b, mode, single, result);
}
[[gnu::target("fma")]] bool Multiply_Add_Fma(uint64_t a, uint64_t c, uint64_t b, uint32_t mode, bool single,
                                             FPFastResult* result) {
  return Multiply_Add<true>(a, c, b, mode, single, result);
}

}  // namespace

bool FPFast_Use_Host_Fma(bool on) {
  use_fma = on && kHostFma;
  return use_fma;
}

bool FPFast_Multiply(uint64_t a, uint64_t c, uint32_t mode, bool single, FPFastResult* result) {
  if (use_fma) return Multiply_Fma(a, c, mode, single, result);
  return Multiply<false>(a, c, mode, single, result);
}

bool FPFast_Divide(uint64_t a, uint64_t b, uint32_t mode, bool single, FPFastResult* result) {
  if (use_fma) return Divide_Fma(a, b, mode, single, result);
  return Divide<false>(a, b, mode, single, result);
}

bool FPFast_Sqrt(uint64_t b, uint32_t mode, bool single, FPFastResult* result) {
  if (use_fma) return Square_Root_Fma(b, mode, single, result);
  return Square_Root<false>(b, mode, single, result);
}

bool FPFast_MultiplyAdd(uint64_t a, uint64_t c, uint64_t b, uint32_t mode, bool single, FPFastResult* result) {
  if (use_fma) return Multiply_Add_Fma(a, c, b, mode, single, result);
  return Multiply_Add<false>(a, c, b, mode, single, result);
}

bool FPFast_RoundToSingle(uint64_t b, uint32_t mode, FPFastResult* result) {
  return Deliver(b, 0, mode, true, result);
}

bool FPFast_FromInt64(int64_t v, uint32_t mode, FPFastResult* result) {
  if (v == 0) {
    *result = {0, 0};
    return true;
  }
  if (!Host_Default()) return false;
  const double R = static_cast<double>(v);
  const uint64_t magnitude = v < 0 ? 0 - static_cast<uint64_t>(v) : static_cast<uint64_t>(v);
  // |R| is at most 2^63, which an unsigned word holds.
  const uint64_t rounded = static_cast<uint64_t>(std::fabs(R));
  if (magnitude == rounded) return Deliver(Bits(R), 0, mode, false, result);
  // The error: 1 with the sign of the amount the integer lies above R.
  const uint64_t e = (magnitude > rounded) == (v > 0) ? 1 : (1ull << 63) | 1;
  return Deliver(Bits(R), e, mode, false, result);
}

bool FPFast_ToInteger(uint64_t b, uint32_t mode, int width, FPFastResult* result) {
  const uint32_t E = Exp(b);
  // 2^-64 <= |b| < 2^62: the integer fits 64 bits, and its fraction a word.
  if (E < 0x3FF - 64 || E >= 0x3FF + 62) return false;
  using u128 = unsigned __int128;
  const bool negative = (b >> 63) != 0;
  const uint64_t m = (b & 0xFFFFFFFFFFFFFull) | (1ull << 52);
  // The integer part and the fraction's first 64 bits. Below 1 the fraction
  // keeps the value's leading bit, which decides the rounding: the bits it
  // drops (for |b| < 2^-12) never make a tie, nor an exact value.
  uint64_t magnitude, fraction;
  if (E >= 1075) {
    magnitude = m << (E - 1075);
    fraction = 0;
  } else {
    const u128 q = (static_cast<u128>(m) << 64) >> (1075 - E);  // a shift of 1..116
    magnitude = static_cast<uint64_t>(q >> 64);
    fraction = static_cast<uint64_t>(q);
  }
  const bool inexact = fraction != 0;
  bool up = false;
  switch (mode) {
    case FP_ROUND_TOWARD_ZERO: break;
    case FP_ROUND_TOWARD_PLUS_INF: up = inexact && !negative; break;
    case FP_ROUND_TOWARD_MINUS_INF: up = inexact && negative; break;
    default: {
      constexpr uint64_t kHalf = 1ull << 63;
      up = fraction > kHalf || (fraction == kHalf && (magnitude & 1));
      break;
    }
  }
  magnitude += up ? 1 : 0;
  const uint64_t limit = width == 32 ? (negative ? 0x80000000ull : 0x7FFFFFFFull)
                                     : (negative ? 0x8000000000000000ull : 0x7FFFFFFFFFFFFFFFull);
  if (magnitude > limit) return false;
  result->value = negative ? 0 - magnitude : magnitude;
  result->flags = (inexact ? uint32_t{FP160_EXC_INEXACT} : 0u) | (up ? uint32_t{FP160_EXC_ROUND_UP} : 0u);
  return true;
}
