// The short road of the scalar arithmetic (fp_fast.h).
//
// Every routine first finds R, the host's double result rounded to nearest
// (the host's default rounding), and s, the sign of (exact - R): from the
// exact error of a TwoSum for a sum, of Dekker's product (Veltkamp's split,
// which needs no fused multiply-add from the host) for a product, and for a
// quotient or a square root from the remainder a - q*b or b - q*q, whose
// exact product makes the subtraction exact. Deliver_Double and
// Deliver_Single then take R and s to the result in the thread's mode.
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

inline int Sign(double d) { return (d > 0) - (d < 0); }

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

// The result in the mode from R and s: one step of the last bit away from
// or toward zero when the mode asks for it. FR: the delivered magnitude is
// above the exact one.
inline void Deliver_Double(uint64_t R, int s, uint32_t mode, FPFastResult* out) {
  if (s == 0) {
    out->value = R;
    out->flags = 0;
    return;
  }
  const bool negative = (R >> 63) != 0;
  const bool away = (s > 0) != negative;  // the exact magnitude is above |R|
  bool up = false, down = false;
  switch (mode) {
    case FP_ROUND_TOWARD_ZERO: down = !away; break;
    case FP_ROUND_TOWARD_PLUS_INF: up = away && !negative; down = !away && negative; break;
    case FP_ROUND_TOWARD_MINUS_INF: up = away && negative; down = !away && !negative; break;
    default: break;
  }
  out->value = R + (up ? 1 : 0) - (down ? 1 : 0);
  out->flags = FP160_EXC_INEXACT | ((up || (!down && !away)) ? uint32_t{FP160_EXC_ROUND_UP} : 0u);
}

// A single result from R and s: R rounded to odd (an inexact R with an even
// last bit steps toward the exact value), then that double rounded to 24
// bits in the mode. Rounding to odd keeps the exact value's side of every
// single-precision boundary and midpoint, so the second rounding is the one
// correct rounding.
inline void Deliver_Single(uint64_t R, int s, uint32_t mode, FPFastResult* out) {
  const bool negative = (R >> 63) != 0;
  uint64_t odd = R;
  if (s != 0 && !(R & 1)) odd += ((s > 0) != negative) ? 1 : static_cast<uint64_t>(-1);
  constexpr uint64_t kLow = (1ull << 29) - 1;  // the double's bits below a single's last
  constexpr uint64_t kHalf = 1ull << 28;
  const uint64_t low = odd & kLow;
  const uint64_t truncated = odd & ~kLow;
  if (low == 0) {
    out->value = odd;
    out->flags = 0;
    return;
  }
  bool up;
  switch (mode) {
    case FP_ROUND_TOWARD_ZERO: up = false; break;
    case FP_ROUND_TOWARD_PLUS_INF: up = !negative; break;
    case FP_ROUND_TOWARD_MINUS_INF: up = negative; break;
    default: up = low > kHalf || (low == kHalf && (truncated & (kLow + 1))); break;
  }
  out->value = up ? truncated + (kLow + 1) : truncated;
  out->flags = FP160_EXC_INEXACT | (up ? uint32_t{FP160_EXC_ROUND_UP} : 0u);
}

inline bool Deliver(uint64_t R, int s, uint32_t mode, bool single, FPFastResult* out) {
  if (!Result(R, single)) return false;
  if (single) {
    Deliver_Single(R, s, mode, out);
  } else {
    Deliver_Double(R, s, mode, out);
  }
  return true;
}

}  // namespace

bool FPFast_Add(uint64_t a, uint64_t b, uint32_t mode, bool single, FPFastResult* result) {
  if (!Term(a) || !Term(b) || !Host_Default()) return false;
  const double x = Dbl(a), y = Dbl(b);
  const double sum = x + y;
  return Deliver(Bits(sum), Sign(TwoSum_Error(x, y, sum)), mode, single, result);
}

bool FPFast_Multiply(uint64_t a, uint64_t c, uint32_t mode, bool single, FPFastResult* result) {
  if (!Operand(a) || !Operand(c) || Exp(a) + Exp(c) < kProductMin || !Host_Default()) return false;
  const double x = Dbl(a), y = Dbl(c);
  const double p = x * y;
  return Deliver(Bits(p), Sign(TwoProduct_Error(x, y, p)), mode, single, result);
}

bool FPFast_Divide(uint64_t a, uint64_t b, uint32_t mode, bool single, FPFastResult* result) {
  if (!Operand(a) || !Operand(b) || !Host_Default()) return false;
  const double x = Dbl(a), y = Dbl(b);
  const double q = x / y;
  const uint64_t Q = Bits(q);
  if (!Result(Q, single) || Exp(Q) + Exp(b) < kProductMin) return false;
  // q x y lies within a factor of two of x, so x - ph is exact (Sterbenz).
  const double ph = q * y;
  const double remainder = (x - ph) - TwoProduct_Error(q, y, ph);
  return Deliver(Q, Sign(remainder) * Sign(y), mode, single, result);
}

bool FPFast_Sqrt(uint64_t b, uint32_t mode, bool single, FPFastResult* result) {
  if (!Operand(b) || (b >> 63) || !Host_Default()) return false;
  const double y = Dbl(b);
  const double q = std::sqrt(y);
  const uint64_t Q = Bits(q);
  if (2 * Exp(Q) < kProductMin) return false;
  const double ph = q * q;
  const double remainder = (y - ph) - TwoProduct_Error(q, q, ph);
  return Deliver(Q, Sign(remainder), mode, single, result);
}

bool FPFast_MultiplyAdd(uint64_t a, uint64_t c, uint64_t b, uint32_t mode, bool single, FPFastResult* result) {
  if (!Operand(a) || !Term(b) || !Operand(c) || Exp(a) + Exp(c) < kProductMin || !Host_Default()) return false;
  const double x = Dbl(a), y = Dbl(c), z = Dbl(b);
  const double ph = x * y;
  if (!Operand(Bits(ph))) return false;
  // x*y + z = ph + pl + z = s + e + pl = s + t + t_err = R + r1 + t_err,
  // each step exact.
  const double pl = TwoProduct_Error(x, y, ph);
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
  // two). The sum rounded to nearest is below that only when the exact one
  // is, and keeps its sign.
  const double rest = r1 + t_err;
  const uint64_t frac = RB & 0xFFFFFFFFFFFFFull;
  const double half_gap = Dbl(static_cast<uint64_t>(Exp(RB) - (frac ? 53 : 54)) << 52);
  if (!(std::fabs(rest) < half_gap)) return false;
  return Deliver(RB, Sign(rest), mode, single, result);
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
  const int s = magnitude == rounded ? 0 : ((magnitude > rounded) == (v > 0) ? 1 : -1);
  return Deliver(Bits(R), s, mode, false, result);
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
