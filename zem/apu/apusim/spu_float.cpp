// SPU floating point: exact single- and double-precision arithmetic, the
// estimates, the conversions, the compares and the host-arithmetic variants.
//
// Exactness comes from a 128-bit working magnitude: every sum, product and
// fused product-plus-addend of these formats fits in it, except that an
// operand far below the other is folded into a sticky bit at bit 0, well
// below any bit the rounding looks at.
#include "zem/apu/apusim/spu_float.h"

#include <bit>
#include <cmath>

#include "common/utils/guest_endian.h"
#include "common/utils/sim_error.h"

namespace {

using u128 = unsigned __int128;

constexpr uint32_t kSign32 = 0x80000000u;
constexpr uint64_t kSign64 = 0x8000000000000000ull;
constexpr uint64_t kDefaultNaN = 0x7FF8000000000000ull;
constexpr uint64_t kQuiet64 = 0x0008000000000000ull;
constexpr uint64_t kInfinity64 = 0x7FF0000000000000ull;
constexpr uint64_t kMaxFinite64 = 0x7FEFFFFFFFFFFFFFull;

// value = mag * 2^lsb.
struct Term {
  uint32_t sign;
  u128 mag;
  int lsb;
};

int BitLength(u128 v) {
  const uint64_t hi = static_cast<uint64_t>(v >> 64);
  if (hi) return 128 - std::countl_zero(hi);
  const uint64_t lo = static_cast<uint64_t>(v);
  return lo ? 64 - std::countl_zero(lo) : 0;
}

// Exponent of the leading bit of a non-zero term.
int LeadExponent(const Term& t) { return t.lsb + BitLength(t.mag) - 1; }

// Exact sum; a zero sum takes the sign of equal-signed zero operands, else
// minus only when rounding toward minus infinity.
Term AddTerms(const Term& a, const Term& b, uint32_t mode) {
  if (a.mag == 0 && b.mag == 0) {
    const uint32_t sign = a.sign == b.sign ? a.sign : (mode == SPU_ROUND_MINUS ? 1u : 0u);
    return Term{sign, 0, 0};
  }
  if (a.mag == 0) return b;
  if (b.mag == 0) return a;
  const int top_a = a.lsb + BitLength(a.mag);
  const int top_b = b.lsb + BitLength(b.mag);
  const int frame = (top_a > top_b ? top_a : top_b) - 126;
  auto align = [frame](const Term& x) -> u128 {
    const int shift = x.lsb - frame;
    if (shift >= 0) return x.mag << shift;
    const int right = -shift;
    if (right >= 128) return 1;
    u128 v = x.mag >> right;
    if ((v << right) != x.mag) v |= 1;
    return v;
  };
  const u128 ma = align(a);
  const u128 mb = align(b);
  if (a.sign == b.sign) return Term{a.sign, ma + mb, frame};
  if (ma == mb) return Term{mode == SPU_ROUND_MINUS ? 1u : 0u, 0, 0};
  if (ma > mb) return Term{a.sign, ma - mb, frame};
  return Term{b.sign, mb - ma, frame};
}

Term MulTerms(const Term& a, const Term& b) {
  return Term{a.sign ^ b.sign, a.mag * b.mag, a.lsb + b.lsb};
}

// Rounds a non-zero term to a multiple of 2^new_lsb; the result counts units
// of 2^new_lsb.
u128 RoundAt(const Term& t, int new_lsb, uint32_t mode, bool* inexact) {
  const int drop = new_lsb - t.lsb;
  if (drop <= 0) {
    *inexact = false;
    return t.mag << -drop;
  }
  u128 kept;
  bool half;
  bool lower;
  if (drop > 128) {
    kept = 0;
    half = false;
    lower = t.mag != 0;
  } else if (drop == 128) {
    kept = 0;
    half = (t.mag >> 127) != 0;
    lower = (t.mag & ((static_cast<u128>(1) << 127) - 1)) != 0;
  } else {
    kept = t.mag >> drop;
    const u128 rest = t.mag & ((static_cast<u128>(1) << drop) - 1);
    half = (rest >> (drop - 1)) & 1;
    lower = (rest & ((static_cast<u128>(1) << (drop - 1)) - 1)) != 0;
  }
  *inexact = half || lower;
  if (!*inexact) return kept;
  bool up = false;
  switch (mode) {
    case SPU_ROUND_NEAREST: up = half && (lower || (kept & 1)); break;
    case SPU_ROUND_ZERO: break;
    case SPU_ROUND_PLUS: up = t.sign == 0; break;
    case SPU_ROUND_MINUS: up = t.sign != 0; break;
  }
  return up ? kept + 1 : kept;
}

// ---- single precision ----

Term SingleTerm(uint32_t word, uint32_t* nonieee) {
  const uint32_t e = (word >> 23) & 255;
  const uint32_t f = word & 0x7FFFFF;
  const uint32_t sign = word >> 31;
  if (e == 0) {
    if (f) *nonieee |= SPU_SP_NONIEEE;
    return Term{sign, 0, 0};
  }
  if (e == 255) *nonieee |= SPU_SP_NONIEEE;
  return Term{sign, 0x800000u | f, static_cast<int>(e) - 150};
}

// Truncates to 24 significant bits and packs by the SPU rules.
SPU_SPResult PackSingle(const Term& t, uint32_t nonieee) {
  if (t.mag == 0) return SPU_SPResult{0, nonieee};
  bool inexact;
  const int lead = LeadExponent(t);
  const uint32_t sig = static_cast<uint32_t>(RoundAt(t, lead - 23, SPU_ROUND_ZERO, &inexact));
  const uint32_t sign = t.sign << 31;
  if (lead > 128) return SPU_SPResult{sign | 0x7FFFFFFFu, nonieee | SPU_SP_OVERFLOW | SPU_SP_NONIEEE};
  if (lead < -126) return SPU_SPResult{0, nonieee | SPU_SP_UNDERFLOW | SPU_SP_NONIEEE};
  const uint32_t word = sign | (static_cast<uint32_t>(lead + 127) << 23) | (sig & 0x7FFFFF);
  return SPU_SPResult{word, nonieee | (lead == 128 ? SPU_SP_NONIEEE : 0u)};
}

// ---- double precision ----

Term DoubleTerm(uint64_t v, uint32_t dp_mode, int* cls, uint32_t* denormal) {
  const uint32_t sign = static_cast<uint32_t>(v >> 63);
  const uint32_t e = static_cast<uint32_t>(v >> 52) & 0x7FF;
  const uint64_t f = v & 0xFFFFFFFFFFFFFull;
  if (e == 0) {
    if (f == 0) {
      *cls = SPU_DP_CLASS_ZERO;
      return Term{sign, 0, 0};
    }
    if (dp_mode & SPU_DPMODE_DENORMALS) {
      *cls = SPU_DP_CLASS_DENORMAL;
      return Term{sign, f, -1074};
    }
    *cls = SPU_DP_CLASS_ZERO;
    *denormal |= SPU_DP_DENORMAL;
    return Term{sign, 0, 0};
  }
  if (e == 0x7FF) {
    *cls = f == 0 ? SPU_DP_CLASS_INFINITY : (f & kQuiet64) ? SPU_DP_CLASS_QNAN : SPU_DP_CLASS_SNAN;
    return Term{sign, 0, 0};
  }
  *cls = SPU_DP_CLASS_NORMAL;
  return Term{sign, (1ull << 52) | f, static_cast<int>(e) - 1075};
}

bool IsNaNClass(int cls) { return cls == SPU_DP_CLASS_SNAN || cls == SPU_DP_CLASS_QNAN; }
bool IsNaN64(uint64_t v) { return (v & ~kSign64) > kInfinity64; }

SPU_DPResult PackDouble(const Term& t, uint32_t mode) {
  const uint64_t sign = static_cast<uint64_t>(t.sign) << 63;
  if (t.mag == 0) return SPU_DPResult{sign, 0};
  const int lead = LeadExponent(t);
  if (lead > 1023) {
    const uint32_t flags = SPU_DP_OVERFLOW | SPU_DP_INEXACT;
    bool to_infinity = mode == SPU_ROUND_NEAREST || (mode == SPU_ROUND_PLUS && !t.sign) ||
                       (mode == SPU_ROUND_MINUS && t.sign);
    return SPU_DPResult{sign | (to_infinity ? kInfinity64 : kMaxFinite64), flags};
  }
  if (lead < -1075) {
    const uint32_t flags = SPU_DP_UNDERFLOW | SPU_DP_INEXACT;
    const bool away = (mode == SPU_ROUND_PLUS && !t.sign) || (mode == SPU_ROUND_MINUS && t.sign);
    return SPU_DPResult{sign | (away ? 1u : 0u), flags};
  }
  bool inexact;
  if (lead <= -1023) {
    // A carry into 2^52 units is the smallest normal number, as the
    // encoding gives by itself.
    const uint64_t m = static_cast<uint64_t>(RoundAt(t, -1074, mode, &inexact));
    return SPU_DPResult{sign | m, inexact ? SPU_DP_UNDERFLOW | SPU_DP_INEXACT : 0u};
  }
  uint64_t m = static_cast<uint64_t>(RoundAt(t, lead - 52, mode, &inexact));
  int exponent = lead;
  if (m >> 53) {
    m >>= 1;
    ++exponent;
  }
  const uint32_t flags = inexact ? SPU_DP_INEXACT : 0u;
  if (exponent > 1023) return SPU_DPResult{sign | kInfinity64, flags | SPU_DP_OVERFLOW};
  return SPU_DPResult{sign | (static_cast<uint64_t>(exponent + 1023) << 52) | (m & 0xFFFFFFFFFFFFFull),
                      flags};
}

// The NaN result of an operation whose operands (in operand order) include
// a NaN.
SPU_DPResult NaNResult(uint32_t dp_mode, const uint64_t* ops, const int* cls, int count,
                       uint32_t flags) {
  uint64_t value = kDefaultNaN;
  bool first = true;
  for (int i = 0; i < count; ++i) {
    if (!IsNaNClass(cls[i])) continue;
    if (cls[i] == SPU_DP_CLASS_SNAN) flags |= SPU_DP_INVALID;
    if (first && (dp_mode & SPU_DPMODE_NAN_PROPAGATE)) value = ops[i] | kQuiet64;
    first = false;
  }
  if (!(dp_mode & SPU_DPMODE_NAN_PROPAGATE)) flags |= SPU_DP_NAN;
  return SPU_DPResult{value, flags};
}

uint64_t Infinity(uint32_t sign) { return (static_cast<uint64_t>(sign) << 63) | kInfinity64; }

// A propagated NaN that came from an operand the operation negated keeps
// the sign of its source register.
SPU_DPResult RestoreNaNSign(uint32_t dp_mode, SPU_DPResult r, uint64_t source, bool from_source) {
  if ((dp_mode & SPU_DPMODE_NAN_PROPAGATE) && from_source && IsNaN64(r.value))
    r.value = source | kQuiet64;
  return r;
}

SPU_DPResult NegateUnlessNaN(SPU_DPResult r) {
  if (!IsNaN64(r.value)) r.value ^= kSign64;
  return r;
}

// ---- registers ----

uint32_t Word(const uint8_t* r, unsigned i) { return guest::ld32(r + 4 * i); }
uint64_t Dword(const uint8_t* r, unsigned d) { return guest::ld64(r + 8 * d); }

float AsFloat(uint32_t w) { return std::bit_cast<float>(w); }
uint32_t FloatBits(float f) { return std::bit_cast<uint32_t>(f); }
double AsDouble(uint64_t w) { return std::bit_cast<double>(w); }
uint64_t DoubleBits(double d) { return std::bit_cast<uint64_t>(d); }

uint32_t Mask(bool b) { return b ? 0xFFFFFFFFu : 0u; }

}  // namespace

uint32_t SPU_DPRoundingMode(const uint32_t fpscr[4], uint32_t version, unsigned slot) {
  if (slot == 0 && version == 2) return (fpscr[0] >> 10) & 3;
  return (fpscr[0] >> 8) & 3;
}

// ---- single precision ----

SPU_FPUnpacked SPU_SP_Unpack(uint32_t word, uint32_t* nonieee) {
  const Term t = SingleTerm(word, nonieee);
  if (t.mag == 0) return SPU_FPUnpacked{t.sign, 0, 0};
  return SPU_FPUnpacked{t.sign, t.lsb + 23, static_cast<uint64_t>(t.mag) << 39};
}

SPU_SPResult SPU_SP_Pack(const SPU_FPUnpacked& value) {
  if (value.fraction == 0) return SPU_SPResult{0, 0};
  const Term t{value.sign, value.fraction >> 39, value.exponent - 23};
  return PackSingle(t, 0);
}

SPU_SPResult SPU_SP_Add(uint32_t a, uint32_t b) {
  uint32_t nonieee = 0;
  const Term ta = SingleTerm(a, &nonieee);
  const Term tb = SingleTerm(b, &nonieee);
  return PackSingle(AddTerms(ta, tb, SPU_ROUND_ZERO), nonieee);
}

SPU_SPResult SPU_SP_Mul(uint32_t a, uint32_t b) {
  uint32_t nonieee = 0;
  const Term ta = SingleTerm(a, &nonieee);
  const Term tb = SingleTerm(b, &nonieee);
  return PackSingle(MulTerms(ta, tb), nonieee);
}

SPU_SPResult SPU_SP_Fma(uint32_t a, uint32_t b, uint32_t c) {
  uint32_t nonieee = 0;
  const Term ta = SingleTerm(a, &nonieee);
  const Term tb = SingleTerm(b, &nonieee);
  const Term tc = SingleTerm(c, &nonieee);
  return PackSingle(AddTerms(MulTerms(ta, tb), tc, SPU_ROUND_ZERO), nonieee);
}

SPU_SPResult SPU_SP_fa(uint32_t a, uint32_t b) { return SPU_SP_Add(a, b); }
SPU_SPResult SPU_SP_fs(uint32_t a, uint32_t b) { return SPU_SP_Add(b ^ kSign32, a); }
SPU_SPResult SPU_SP_fm(uint32_t a, uint32_t b) { return SPU_SP_Mul(a, b); }
SPU_SPResult SPU_SP_fma(uint32_t a, uint32_t b, uint32_t c) { return SPU_SP_Fma(a, b, c); }
SPU_SPResult SPU_SP_fms(uint32_t a, uint32_t b, uint32_t c) { return SPU_SP_Fma(a, b, c ^ kSign32); }
SPU_SPResult SPU_SP_fnms(uint32_t a, uint32_t b, uint32_t c) {
  SPU_SPResult r = SPU_SP_Fma(a, b, c ^ kSign32);
  if (r.word != 0) r.word ^= kSign32;
  return r;
}

// ---- estimates ----

const uint32_t SPU_EstimateTable[96] = {
    0x7FFBE0, 0x7F87A6, 0x70EF72, 0x708B40, 0x638B12, 0x633AEA, 0x5792C4, 0x574AA0,
    0x4CCA7E, 0x4C9262, 0x430A44, 0x42D62A, 0x3A2E12, 0x39FDFA, 0x3215E4, 0x31F1D2,
    0x2AA9BE, 0x2A85AC, 0x23D59A, 0x23BD8E, 0x1D8576, 0x1D8576, 0x17AD5A, 0x17AD5A,
    0x124543, 0x124543, 0x0D392D, 0x0D392D, 0x08851A, 0x08851A, 0x041D07, 0x041D07,
    0x350160, 0x34E954, 0x2F993D, 0x2F993D, 0x2AA523, 0x2AA523, 0x26190D, 0x26190D,
    0x21E4F9, 0x21E4F9, 0x1E00E9, 0x1E00E9, 0x1A5CD9, 0x1A5CD9, 0x16F8CB, 0x16F8CB,
    0x13CCC0, 0x13CCC0, 0x10CCB3, 0x10CCB3, 0x0E00AA, 0x0E00AA, 0x0B58A1, 0x0B58A1,
    0x08D498, 0x08D498, 0x067491, 0x067491, 0x043089, 0x043089, 0x020C83, 0x020C83,
    0x7FFDF4, 0x7FD1DE, 0x7859C8, 0x783DBA, 0x71559C, 0x71559C, 0x6AE57C, 0x6AE57C,
    0x64F561, 0x64F561, 0x5F7149, 0x5F7149, 0x5A4D33, 0x5A4D33, 0x55811F, 0x55811F,
    0x51050F, 0x51050F, 0x4CC8FE, 0x4CC8FE, 0x48D0F0, 0x48D0F0, 0x4510E4, 0x4510E4,
    0x4180D7, 0x4180D7, 0x3E24CC, 0x3E24CC, 0x3AF4C3, 0x3AF4C3, 0x37E8BA, 0x37E8BA,
};

uint32_t SPU_ReciprocalEstimate(uint32_t x) {
  const uint32_t e = (x >> 23) & 255;
  const uint32_t field = e == 0 ? 255 : e <= 253 ? 253 - e : 0;
  return (x & kSign32) | SPU_EstimateTable[(x >> 18) & 31] | (field << 23);
}

uint32_t SPU_RsqrtEstimate(uint32_t x) {
  const uint32_t e = (x >> 23) & 255;
  const uint32_t field = e == 0 ? 255 : (380 - e) >> 1;
  return SPU_EstimateTable[32 + ((x >> 18) & 63)] | (field << 23);
}

SPU_SPResult SPU_FP_FiScale(uint32_t sign, uint32_t e, uint32_t r) {
  const uint32_t scale = ((r >> 23) & 255) + e;
  if (scale > 382) return SPU_SPResult{sign | 0x7FFFFFFFu, 0};
  if (scale > 127) return SPU_SPResult{sign | ((scale - 127) << 23) | (r & 0x7FFFFF), 0};
  return SPU_SPResult{0, SPU_SP_UNDERFLOW | SPU_SP_NONIEEE};
}

SPU_SPResult SPU_FP_FiModel(uint32_t y, uint32_t b) {
  const uint32_t e = (b >> 23) & 255;
  if (e == 0) return SPU_SPResult{0, (b & 0x7FFFFF) ? SPU_SP_NONIEEE : 0u};
  uint32_t flags = e == 255 ? SPU_SP_NONIEEE : 0u;
  const uint32_t step = b & 0x3FF;
  const uint32_t yfrac = y & 0x7FFFF;
  const uint32_t base = (b >> 10) & 0x1FFF;
  if (step == 0 || yfrac == 0) return SPU_SPResult{b & ~0x3FFu, flags};
  const int step_lead = 31 - std::countl_zero(step);
  const int y_lead = 31 - std::countl_zero(yfrac);
  if (step_lead < 0 || step_lead > 9) {
    FATAL_ERROR("zem/apu/apusim/spu_fp_model", __LINE__,
                "something is wrong with step value in fi instruction");
    return SPU_SPResult{0, 0};
  }
  if (y_lead < 0 || y_lead > 18) {
    FATAL_ERROR("zem/apu/apusim/spu_fp_model", __LINE__,
                "something is wrong with y value in fi instruction");
    return SPU_SPResult{0, 0};
  }
  const uint32_t s = kSign32 | (static_cast<uint32_t>(127 - 13 + step_lead) << 23) |
                     ((step << (23 - step_lead)) & 0x7FFFFF);
  const uint32_t yy = (static_cast<uint32_t>(127 - 19 + y_lead) << 23) |
                      ((yfrac << (23 - y_lead)) & 0x7FFFFF);
  const uint32_t c = (127u << 23) | (base << 10);
  const SPU_SPResult r = SPU_SP_Fma(s, yy, c);
  SPU_SPResult out = SPU_FP_FiScale(b & kSign32, e, r.word);
  out.flags |= flags | r.flags;
  return out;
}

// ---- conversions ----

namespace {
SPU_SPResult MagnitudeToSingle(uint32_t sign, uint32_t mag, uint32_t scale) {
  if (mag == 0) return SPU_SPResult{0, 0};
  const int lead = 31 - std::countl_zero(mag);
  const int biased = 127 - static_cast<int>(scale) + lead;
  if (biased <= 0) return SPU_SPResult{0, SPU_SP_UNDERFLOW | SPU_SP_NONIEEE};
  const uint32_t frac = lead >= 23 ? (mag >> (lead - 23)) & 0x7FFFFF : (mag << (23 - lead)) & 0x7FFFFF;
  return SPU_SPResult{sign | (static_cast<uint32_t>(biased) << 23) | frac, 0};
}

// The significand 1.f scaled to integer position k (0..31), truncated.
uint32_t ScaledSignificand(uint32_t x, int k) {
  return (((x & 0x7FFFFF) | 0x800000u) << 8) >> (31 - k);
}
}  // namespace

SPU_SPResult SPU_IntToSingle(uint32_t v, uint32_t scale) {
  const bool negative = (v & kSign32) != 0;
  return MagnitudeToSingle(negative ? kSign32 : 0u, negative ? 0u - v : v, scale);
}

SPU_SPResult SPU_UIntToSingle(uint32_t v, uint32_t scale) { return MagnitudeToSingle(0, v, scale); }

uint32_t SPU_SingleToInt(uint32_t x, uint32_t scale) {
  const int e = (x >> 23) & 255;
  if (e == 0) return 0;
  const int k = e - 127 + static_cast<int>(scale);
  if (k < 0) return 0;
  if (x & kSign32) return k >= 31 ? kSign32 : 0u - ScaledSignificand(x, k);
  return k > 30 ? 0x7FFFFFFFu : ScaledSignificand(x, k);
}

uint32_t SPU_SingleToUInt(uint32_t x, uint32_t scale) {
  const int e = (x >> 23) & 255;
  if (e == 0 || (x & kSign32)) return 0;
  const int k = e - 127 + static_cast<int>(scale);
  if (k > 31) return 0xFFFFFFFFu;
  if (k < 0) return 0;
  return ScaledSignificand(x, k);
}

// ---- compares ----

namespace {
uint32_t ExpField(uint32_t x) { return (x >> 23) & 255; }
uint32_t ZeroIfExpZero(uint32_t x) { return ExpField(x) == 0 ? 0u : x; }
}  // namespace

uint32_t SPU_SP_CompareEqual(uint32_t a, uint32_t b) {
  return Mask(ZeroIfExpZero(a) == ZeroIfExpZero(b));
}

uint32_t SPU_SP_CompareMagnitudeEqual(uint32_t a, uint32_t b) {
  return SPU_SP_CompareEqual(a & ~kSign32, b & ~kSign32);
}

uint32_t SPU_SP_CompareGreater(uint32_t a, uint32_t b) {
  const bool a_zero = ExpField(a) == 0;
  const bool b_zero = ExpField(b) == 0;
  const bool a_neg = (a & kSign32) != 0;
  const bool b_neg = (b & kSign32) != 0;
  const uint32_t ma = a & ~kSign32;
  const uint32_t mb = b & ~kSign32;
  if (b_zero) return Mask(!a_zero && !a_neg);
  if (b_neg) {
    if (a_zero || !a_neg) return Mask(true);
    return Mask(ma < mb);
  }
  if (a_zero || a_neg) return Mask(false);
  return Mask(ma > mb);
}

uint32_t SPU_SP_CompareMagnitudeGreater(uint32_t a, uint32_t b) {
  return Mask(ZeroIfExpZero(a & ~kSign32) > ZeroIfExpZero(b & ~kSign32));
}

// ---- double precision ----

SPU_FPUnpacked SPU_DP_Unpack(uint64_t value, uint32_t dp_mode, int* cls, uint32_t* denormal) {
  const Term t = DoubleTerm(value, dp_mode, cls, denormal);
  if (t.mag == 0) return SPU_FPUnpacked{t.sign, 0, 0};
  const int len = BitLength(t.mag);
  return SPU_FPUnpacked{t.sign, LeadExponent(t), static_cast<uint64_t>(t.mag) << (63 - len)};
}

SPU_DPResult SPU_DP_Add(uint32_t dp_mode, uint32_t mode, uint64_t a, uint64_t b) {
  uint32_t flags = 0;
  int cls[2];
  const Term ta = DoubleTerm(a, dp_mode, &cls[0], &flags);
  const Term tb = DoubleTerm(b, dp_mode, &cls[1], &flags);
  const uint64_t ops[2] = {a, b};
  if (IsNaNClass(cls[0]) || IsNaNClass(cls[1])) return NaNResult(dp_mode, ops, cls, 2, flags);
  const bool ia = cls[0] == SPU_DP_CLASS_INFINITY;
  const bool ib = cls[1] == SPU_DP_CLASS_INFINITY;
  if (ia && ib && ta.sign != tb.sign) return SPU_DPResult{kDefaultNaN, flags | SPU_DP_INVALID};
  if (ia) return SPU_DPResult{Infinity(ta.sign), flags};
  if (ib) return SPU_DPResult{Infinity(tb.sign), flags};
  SPU_DPResult r = PackDouble(AddTerms(ta, tb, mode), mode);
  r.flags |= flags;
  return r;
}

SPU_DPResult SPU_DP_Mul(uint32_t dp_mode, uint32_t mode, uint64_t a, uint64_t b) {
  uint32_t flags = 0;
  int cls[2];
  const Term ta = DoubleTerm(a, dp_mode, &cls[0], &flags);
  const Term tb = DoubleTerm(b, dp_mode, &cls[1], &flags);
  const uint64_t ops[2] = {a, b};
  if (IsNaNClass(cls[0]) || IsNaNClass(cls[1])) return NaNResult(dp_mode, ops, cls, 2, flags);
  const bool ia = cls[0] == SPU_DP_CLASS_INFINITY;
  const bool ib = cls[1] == SPU_DP_CLASS_INFINITY;
  const bool za = cls[0] == SPU_DP_CLASS_ZERO;
  const bool zb = cls[1] == SPU_DP_CLASS_ZERO;
  if ((ia && zb) || (ib && za)) return SPU_DPResult{kDefaultNaN, flags | SPU_DP_INVALID};
  if (ia || ib) return SPU_DPResult{Infinity(ta.sign ^ tb.sign), flags};
  SPU_DPResult r = PackDouble(MulTerms(ta, tb), mode);
  r.flags |= flags;
  return r;
}

SPU_DPResult SPU_DP_Fma(uint32_t dp_mode, uint32_t mode, uint64_t a, uint64_t b, uint64_t c) {
  uint32_t flags = 0;
  int cls[3];
  const Term ta = DoubleTerm(a, dp_mode, &cls[0], &flags);
  const Term tb = DoubleTerm(b, dp_mode, &cls[1], &flags);
  const Term tc = DoubleTerm(c, dp_mode, &cls[2], &flags);
  const uint64_t ops[3] = {a, b, c};
  const bool ia = cls[0] == SPU_DP_CLASS_INFINITY;
  const bool ib = cls[1] == SPU_DP_CLASS_INFINITY;
  const bool za = cls[0] == SPU_DP_CLASS_ZERO;
  const bool zb = cls[1] == SPU_DP_CLASS_ZERO;
  const bool inf_times_zero = (ia && zb) || (ib && za);
  if (IsNaNClass(cls[0]) || IsNaNClass(cls[1]) || IsNaNClass(cls[2]))
    return NaNResult(dp_mode, ops, cls, 3, flags | (inf_times_zero ? SPU_DP_INVALID : 0u));
  if (inf_times_zero) return SPU_DPResult{kDefaultNaN, flags | SPU_DP_INVALID};
  const uint32_t product_sign = ta.sign ^ tb.sign;
  const bool product_infinite = ia || ib;
  const bool ic = cls[2] == SPU_DP_CLASS_INFINITY;
  if (product_infinite && ic && product_sign != tc.sign)
    return SPU_DPResult{kDefaultNaN, flags | SPU_DP_INVALID};
  if (product_infinite) return SPU_DPResult{Infinity(product_sign), flags};
  if (ic) return SPU_DPResult{Infinity(tc.sign), flags};
  SPU_DPResult r = PackDouble(AddTerms(MulTerms(ta, tb), tc, mode), mode);
  r.flags |= flags;
  return r;
}

SPU_DPResult SPU_DP_dfa(uint32_t dp_mode, uint32_t mode, uint64_t a, uint64_t b) {
  return SPU_DP_Add(dp_mode, mode, a, b);
}

SPU_DPResult SPU_DP_dfs(uint32_t dp_mode, uint32_t mode, uint64_t a, uint64_t b) {
  const SPU_DPResult r = SPU_DP_Add(dp_mode, mode, a, b ^ kSign64);
  return RestoreNaNSign(dp_mode, r, b, IsNaN64(b) && !IsNaN64(a));
}

SPU_DPResult SPU_DP_dfm(uint32_t dp_mode, uint32_t mode, uint64_t a, uint64_t b) {
  return SPU_DP_Mul(dp_mode, mode, a, b);
}

SPU_DPResult SPU_DP_dfma(uint32_t dp_mode, uint32_t mode, uint64_t a, uint64_t b, uint64_t c) {
  return SPU_DP_Fma(dp_mode, mode, a, b, c);
}

SPU_DPResult SPU_DP_dfms(uint32_t dp_mode, uint32_t mode, uint64_t a, uint64_t b, uint64_t c) {
  const SPU_DPResult r = SPU_DP_Fma(dp_mode, mode, a, b, c ^ kSign64);
  return RestoreNaNSign(dp_mode, r, c, IsNaN64(c) && !IsNaN64(a) && !IsNaN64(b));
}

SPU_DPResult SPU_DP_dfnms(uint32_t dp_mode, uint32_t mode, uint64_t a, uint64_t b, uint64_t c) {
  return NegateUnlessNaN(SPU_DP_dfms(dp_mode, mode, a, b, c));
}

SPU_DPResult SPU_DP_dfnma(uint32_t dp_mode, uint32_t mode, uint64_t a, uint64_t b, uint64_t c) {
  return NegateUnlessNaN(SPU_DP_Fma(dp_mode, mode, a, b, c));
}

SPU_DPResult SPU_SP_ToDouble(uint32_t dp_mode, uint32_t single) {
  const uint64_t sign = static_cast<uint64_t>(single >> 31) << 63;
  const uint32_t e = (single >> 23) & 255;
  const uint32_t f = single & 0x7FFFFF;
  if (e == 255) {
    if (f == 0) return SPU_DPResult{sign | kInfinity64, 0};
    uint32_t flags = (f & 0x400000) ? 0u : SPU_DP_INVALID;
    if (!(dp_mode & SPU_DPMODE_NAN_PROPAGATE)) return SPU_DPResult{kDefaultNaN, flags | SPU_DP_NAN};
    return SPU_DPResult{sign | kDefaultNaN | (static_cast<uint64_t>(f) << 29), flags};
  }
  if (e == 0) {
    if (f == 0) return SPU_DPResult{sign, 0};
    if (!(dp_mode & SPU_DPMODE_DENORMALS)) return SPU_DPResult{sign, SPU_DP_DENORMAL};
    return PackDouble(Term{single >> 31, f, -149}, SPU_ROUND_NEAREST);
  }
  return SPU_DPResult{sign | (static_cast<uint64_t>(e - 127 + 1023) << 52) | (static_cast<uint64_t>(f) << 29),
                      0};
}

SPU_DPResult SPU_DP_ToSingle(uint32_t dp_mode, uint32_t mode, uint64_t value) {
  uint32_t flags = 0;
  int cls;
  const Term t = DoubleTerm(value, dp_mode, &cls, &flags);
  const uint32_t sign = t.sign << 31;
  if (IsNaNClass(cls)) {
    if (cls == SPU_DP_CLASS_SNAN) flags |= SPU_DP_INVALID;
    if (!(dp_mode & SPU_DPMODE_NAN_PROPAGATE)) return SPU_DPResult{0x7FC00000u, flags | SPU_DP_NAN};
    return SPU_DPResult{sign | 0x7FC00000u | static_cast<uint32_t>((value >> 29) & 0x3FFFFF), flags};
  }
  if (cls == SPU_DP_CLASS_INFINITY) return SPU_DPResult{sign | 0x7F800000u, flags};
  if (t.mag == 0) return SPU_DPResult{sign, flags};
  const int lead = LeadExponent(t);
  if (lead > 127) {
    uint32_t word;
    switch (mode) {
      case SPU_ROUND_NEAREST: word = sign | 0x7F800000u; break;
      case SPU_ROUND_ZERO: word = sign | 0x7F7FFFFFu; break;
      case SPU_ROUND_PLUS: word = t.sign ? 0xFF7FFFFFu : 0x7F800000u; break;
      default: word = t.sign ? 0xFF800000u : 0x7F7FFFFFu; break;
    }
    return SPU_DPResult{word, flags | SPU_DP_OVERFLOW | SPU_DP_INEXACT};
  }
  if (lead < -150) {
    const bool away = (mode == SPU_ROUND_PLUS && !t.sign) || (mode == SPU_ROUND_MINUS && t.sign);
    return SPU_DPResult{sign | (away ? 1u : 0u), flags | SPU_DP_UNDERFLOW | SPU_DP_INEXACT};
  }
  bool inexact;
  if (lead <= -127) {
    const uint32_t m = static_cast<uint32_t>(RoundAt(t, -149, mode, &inexact));
    return SPU_DPResult{sign | m, flags | (inexact ? SPU_DP_UNDERFLOW | SPU_DP_INEXACT : 0u)};
  }
  uint32_t m = static_cast<uint32_t>(RoundAt(t, lead - 23, mode, &inexact));
  int exponent = lead;
  if (m >> 24) {
    m >>= 1;
    ++exponent;
  }
  if (inexact) flags |= SPU_DP_INEXACT;
  if (exponent > 127) return SPU_DPResult{sign | 0x7F800000u, flags | SPU_DP_OVERFLOW};
  return SPU_DPResult{sign | (static_cast<uint32_t>(exponent + 127) << 23) | (m & 0x7FFFFF), flags};
}

// ---- whole registers ----

namespace {

bool IsSingleOp(SPU_FloatOp op) { return op <= SPU_FOP_FCMGT; }

uint32_t ExactSingleSlot(SPU_FloatOp op, uint32_t a, uint32_t b, uint32_t c, uint32_t* flags) {
  SPU_SPResult r{0, 0};
  switch (op) {
    case SPU_FOP_FA: r = SPU_SP_fa(a, b); break;
    case SPU_FOP_FS: r = SPU_SP_fs(a, b); break;
    case SPU_FOP_FM: r = SPU_SP_fm(a, b); break;
    case SPU_FOP_FMA: r = SPU_SP_fma(a, b, c); break;
    case SPU_FOP_FMS: r = SPU_SP_fms(a, b, c); break;
    case SPU_FOP_FNMS: r = SPU_SP_fnms(a, b, c); break;
    case SPU_FOP_FI: r = SPU_FP_FiModel(a, b); break;
    case SPU_FOP_FREST: return SPU_ReciprocalEstimate(a);
    case SPU_FOP_FRSQEST: return SPU_RsqrtEstimate(a);
    case SPU_FOP_FCEQ: return SPU_SP_CompareEqual(a, b);
    case SPU_FOP_FCMEQ: return SPU_SP_CompareMagnitudeEqual(a, b);
    case SPU_FOP_FCGT: return SPU_SP_CompareGreater(a, b);
    case SPU_FOP_FCMGT: return SPU_SP_CompareMagnitudeGreater(a, b);
    default: break;
  }
  *flags = r.flags;
  return r.word;
}

SPU_DPResult ExactDoubleSlot(SPU_FloatOp op, uint32_t dp_mode, uint32_t mode, uint64_t a, uint64_t b,
                             uint64_t t) {
  switch (op) {
    case SPU_FOP_DFA: return SPU_DP_dfa(dp_mode, mode, a, b);
    case SPU_FOP_DFS: return SPU_DP_dfs(dp_mode, mode, a, b);
    case SPU_FOP_DFM: return SPU_DP_dfm(dp_mode, mode, a, b);
    case SPU_FOP_DFMA: return SPU_DP_dfma(dp_mode, mode, a, b, t);
    case SPU_FOP_DFMS: return SPU_DP_dfms(dp_mode, mode, a, b, t);
    case SPU_FOP_DFNMS: return SPU_DP_dfnms(dp_mode, mode, a, b, t);
    case SPU_FOP_DFNMA: return SPU_DP_dfnma(dp_mode, mode, a, b, t);
    default: return SPU_DPResult{0, 0};
  }
}

}  // namespace

void SPU_FloatExact(SPU_FloatOp op, uint8_t* rt, const uint8_t* ra, const uint8_t* rb,
                    const uint8_t* rc, uint32_t fpscr[4], uint32_t dp_mode, uint32_t version) {
  if (IsSingleOp(op)) {
    uint32_t out[4];
    uint32_t divide = 0;
    for (unsigned i = 0; i < 4; ++i) {
      const uint32_t a = Word(ra, i);
      const uint32_t b = rb ? Word(rb, i) : 0;
      const uint32_t c = rc ? Word(rc, i) : 0;
      uint32_t flags = 0;
      out[i] = ExactSingleSlot(op, a, b, c, &flags);
      fpscr[i] |= SPU_PlaceSPFlags(flags);
      if ((op == SPU_FOP_FREST || op == SPU_FOP_FRSQEST) && ((a >> 23) & 255) == 0)
        divide |= 0x800u >> i;
    }
    fpscr[3] |= divide;
    for (unsigned i = 0; i < 4; ++i) guest::st32(rt + 4 * i, out[i]);
    return;
  }
  if (op == SPU_FOP_FESD || op == SPU_FOP_FRDS) {
    SPU_DPResult r[2];
    for (unsigned d = 0; d < 2; ++d) {
      if (op == SPU_FOP_FESD)
        r[d] = SPU_SP_ToDouble(dp_mode, Word(ra, 2 * d));
      else
        r[d] = SPU_DP_ToSingle(dp_mode, SPU_DPRoundingMode(fpscr, version, d), Dword(ra, d));
    }
    for (unsigned d = 0; d < 2; ++d) {
      fpscr[1 + d] |= SPU_PlaceDPFlags(r[d].flags);
      if (op == SPU_FOP_FESD)
        guest::st64(rt + 8 * d, r[d].value);
      else
        guest::st64(rt + 8 * d, r[d].value << 32);
    }
    return;
  }
  SPU_DPResult r[2];
  for (unsigned d = 0; d < 2; ++d)
    r[d] = ExactDoubleSlot(op, dp_mode, SPU_DPRoundingMode(fpscr, version, d), Dword(ra, d),
                           Dword(rb, d), Dword(rt, d));
  for (unsigned d = 0; d < 2; ++d) {
    fpscr[1 + d] |= SPU_PlaceDPFlags(r[d].flags);
    guest::st64(rt + 8 * d, r[d].value);
  }
}

void SPU_ConvertExact(SPU_ConvertOp op, uint8_t* rt, const uint8_t* ra, uint32_t i8,
                      uint32_t fpscr[4]) {
  for (unsigned i = 0; i < 4; ++i) {
    const uint32_t a = Word(ra, i);
    uint32_t word = 0;
    SPU_SPResult r{0, 0};
    switch (op) {
      case SPU_COP_CSFLT:
        r = SPU_IntToSingle(a, SPU_IntToFloatScale(i8));
        word = r.word;
        break;
      case SPU_COP_CUFLT:
        r = SPU_UIntToSingle(a, SPU_IntToFloatScale(i8));
        word = r.word;
        break;
      case SPU_COP_CFLTS: word = SPU_SingleToInt(a, SPU_FloatToIntScale(i8)); break;
      case SPU_COP_CFLTU: word = SPU_SingleToUInt(a, SPU_FloatToIntScale(i8)); break;
    }
    fpscr[i] |= SPU_PlaceSPFlags(r.flags);
    guest::st32(rt + 4 * i, word);
  }
}

void SPU_FloatInexact(SPU_FloatOp op, uint8_t* rt, const uint8_t* ra, const uint8_t* rb,
                      const uint8_t* rc) {
  if (IsSingleOp(op)) {
    uint32_t out[4];
    for (unsigned i = 0; i < 4; ++i) {
      const float a = AsFloat(Word(ra, i));
      const float b = rb ? AsFloat(Word(rb, i)) : 0.0f;
      const float c = rc ? AsFloat(Word(rc, i)) : 0.0f;
      switch (op) {
        case SPU_FOP_FA: out[i] = FloatBits(a + b); break;
        case SPU_FOP_FS: out[i] = FloatBits(a - b); break;
        case SPU_FOP_FM: out[i] = FloatBits(a * b); break;
        case SPU_FOP_FMA: out[i] = FloatBits(std::fma(a, b, c)); break;
        case SPU_FOP_FMS: out[i] = FloatBits(std::fma(a, b, -c)); break;
        case SPU_FOP_FNMS: {
          const float product = a * b;
          out[i] = FloatBits(c - product);
          break;
        }
        case SPU_FOP_FREST: out[i] = FloatBits(1.0f / a); break;
        case SPU_FOP_FRSQEST: {
          const float root = std::sqrt(a);
          out[i] = FloatBits(1.0f / root);
          break;
        }
        case SPU_FOP_FI: out[i] = Word(rb, i); break;
        case SPU_FOP_FCEQ: out[i] = Mask(a == b); break;
        case SPU_FOP_FCMEQ: out[i] = Mask(std::fabs(a) == std::fabs(b)); break;
        case SPU_FOP_FCGT: out[i] = Mask(a > b); break;
        case SPU_FOP_FCMGT: out[i] = Mask(std::fabs(a) > std::fabs(b)); break;
        default: out[i] = 0; break;
      }
    }
    for (unsigned i = 0; i < 4; ++i) guest::st32(rt + 4 * i, out[i]);
    return;
  }
  uint64_t out[2];
  for (unsigned d = 0; d < 2; ++d) {
    const double a = AsDouble(Dword(ra, d));
    const double b = rb ? AsDouble(Dword(rb, d)) : 0.0;
    const double t = AsDouble(Dword(rt, d));
    switch (op) {
      case SPU_FOP_DFA: out[d] = DoubleBits(a + b); break;
      case SPU_FOP_DFS: out[d] = DoubleBits(a - b); break;
      case SPU_FOP_DFM: out[d] = DoubleBits(a * b); break;
      case SPU_FOP_DFMA: out[d] = DoubleBits(std::fma(a, b, t)); break;
      case SPU_FOP_DFMS: out[d] = DoubleBits(std::fma(a, b, -t)); break;
      case SPU_FOP_DFNMS: {
        const double product = a * b;
        out[d] = DoubleBits(t - product);
        break;
      }
      case SPU_FOP_DFNMA: out[d] = DoubleBits(-std::fma(a, b, t)); break;
      case SPU_FOP_FESD: out[d] = DoubleBits(static_cast<double>(AsFloat(Word(ra, 2 * d)))); break;
      case SPU_FOP_FRDS:
        out[d] = static_cast<uint64_t>(FloatBits(static_cast<float>(a))) << 32;
        break;
      default: out[d] = 0; break;
    }
  }
  for (unsigned d = 0; d < 2; ++d) guest::st64(rt + 8 * d, out[d]);
}

void SPU_ConvertInexact(SPU_ConvertOp op, uint8_t* rt, const uint8_t* ra, uint32_t i8) {
  for (unsigned i = 0; i < 4; ++i) {
    const uint32_t a = Word(ra, i);
    uint32_t word = 0;
    if (op == SPU_COP_CSFLT || op == SPU_COP_CUFLT) {
      const uint32_t s = SPU_IntToFloatScale(i8);
      const float factor = AsFloat(((127 - s) & 127) << 23);
      const float v = op == SPU_COP_CSFLT ? static_cast<float>(static_cast<int32_t>(a))
                                          : static_cast<float>(a);
      word = FloatBits(v * factor);
    } else {
      const uint32_t s = SPU_FloatToIntScale(i8);
      const float y = AsFloat(a) * AsFloat((s + 127) << 23);
      if (std::isnan(y))
        word = 0;
      else if (op == SPU_COP_CFLTS)
        word = y <= -2147483648.0f  ? 0x80000000u
               : y >= 2147483648.0f ? 0x7FFFFFFFu
                                    : static_cast<uint32_t>(static_cast<int32_t>(y));
      else
        word = y < 0.0f ? 0u : y >= 4294967296.0f ? 0xFFFFFFFFu : static_cast<uint32_t>(y);
    }
    guest::st32(rt + 4 * i, word);
  }
}

void SPU_FPSCRRead(uint8_t* rt, const uint32_t fpscr[4]) {
  for (unsigned i = 0; i < 4; ++i) guest::st32(rt + 4 * i, fpscr[i]);
}

void SPU_FPSCRWrite(uint32_t fpscr[4], const uint8_t* ra) {
  fpscr[0] = Word(ra, 0) & SPU_FPSCR_MASK_F0F3;
  fpscr[1] = Word(ra, 1) & SPU_FPSCR_MASK_F1F2;
  fpscr[2] = Word(ra, 2) & SPU_FPSCR_MASK_F1F2;
  fpscr[3] = Word(ra, 3) & SPU_FPSCR_MASK_F0F3;
}
