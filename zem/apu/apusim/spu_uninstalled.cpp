// The second register hint, the element multiplies of other widths, the
// double tests, the per-slot conversions, the half-precision set and the
// reciprocal square roots: routines no descriptor installs.
#include "zem/apu/apusim/spu_uninstalled.h"

#include <bit>
#include <cmath>
#include <cstring>

#include "zem/apu/apusim/spu_float.h"
#include "zem/apu/apusim/spu_regs.h"

namespace {

using spu::Advance;
using spu::B;
using spu::D;
using spu::H;
using spu::W;

// The field decoders split one instruction word: bits 0 to 6 name RT, 7 to 13 RA and 14 to 20 RB,
// so an index stays within 0 to 127.
uint32_t Rt(uint32_t w) { return w & 0x7F; }
uint32_t Ra(uint32_t w) { return (w >> 7) & 0x7F; }
uint32_t Rb(uint32_t w) { return (w >> 14) & 0x7F; }
// Reads the RB field as a signed number. The left shift by 11 moves bit 20 into the sign position
// and the arithmetic right shift by 25 spreads it, so the range is -64 to 63 and a field of 0x7F
// gives -1.
int32_t I7(uint32_t w) { return static_cast<int32_t>(w << 11) >> 25; }
// Unsigned and one bit wider than I7: bit 21 belongs to this field as well.
uint32_t I8(uint32_t w) { return (w >> 14) & 0xFF; }

template <typename T>
T Clamp(int64_t v, int64_t lo, int64_t hi) {
  // The limits are applied in 64 bits before the cast, so lo and hi must be representable in T or
  // the result would wrap after all.
  return static_cast<T>(v < lo ? lo : (v > hi ? hi : v));
}

// Halfword, byte and word element results computed from copies of the
// sources, so that RT may be one of them.
template <typename Fn>
void EachHalf(APU_t* a, uint32_t w, Fn fn) {
  // The old RT travels as third operand because the multiply-add forms take their addend from it;
  // other callers ignore it.
  const spu::Quad ra = spu::Get(a, Ra(w)), rb = spu::Get(a, Rb(w)), rt = spu::Get(a, Rt(w));
  spu::Quad out;
  for (int i = 0; i < 8; ++i) spu::QSetH(out, i, fn(spu::QH(ra, i), spu::QH(rb, i), spu::QH(rt, i)));
  spu::Put(a, Rt(w), out);
  Advance(a);
}
template <typename Fn>
void EachByte(APU_t* a, uint32_t w, Fn fn) {
  const spu::Quad ra = spu::Get(a, Ra(w)), rb = spu::Get(a, Rb(w));
  spu::Quad out;
  for (int i = 0; i < 16; ++i) out.b[i] = fn(ra.b[i], rb.b[i]);
  spu::Put(a, Rt(w), out);
  Advance(a);
}
template <typename Fn>
void EachDouble(APU_t* a, uint32_t w, Fn fn) {
  // fn receives RA even, RA odd, RB even and RB odd word of each doubleword, zero-extended to 64
  // bits. A signed multiply must therefore pass them through S32 first.
  const spu::Quad ra = spu::Get(a, Ra(w)), rb = spu::Get(a, Rb(w));
  uint64_t out[2];
  for (int d = 0; d < 2; ++d)
    out[d] = fn(static_cast<uint64_t>(spu::QW(ra, 2 * d)), static_cast<uint64_t>(spu::QW(ra, 2 * d + 1)),
                static_cast<uint64_t>(spu::QW(rb, 2 * d)), static_cast<uint64_t>(spu::QW(rb, 2 * d + 1)));
  for (int d = 0; d < 2; ++d) spu::SetD(a, Rt(w), d, out[d]);
  Advance(a);
}

// Reinterprets the low 32 bits as signed and widens them: 0xFFFFFFFF becomes -1.
int64_t S32(uint64_t v) { return static_cast<int32_t>(static_cast<uint32_t>(v)); }

// ---- half precision ----

constexpr uint16_t kHalfOne = 0x3C00;

// value = mantissa * 2^exponent, mantissa 0 for an exponent field of 0.
struct HalfValue {
  int sign;
  int64_t mantissa;
  int exponent;
};
// The implicit one is added as 1024, and 25 is the exponent bias 15 plus the 10 fraction bits.
// 0x3C00 has e = 15 and gives 1024 * 2^-10 = 1. A field of 31 is taken as an ordinary number here,
// not as infinity or NaN.
HalfValue Unpack(uint16_t h) {
  const int e = (h >> 10) & 31;
  if (e == 0) return {h >> 15, 0, 0};
  return {h >> 15, 1024 + (h & 0x3FF), e - 25};
}

// A signed value n * 2^e truncated toward zero into the format: too small
// a zero of the sign, too large sign OR 0x7FFF.
uint16_t Pack(__int128 n, int e) {
  // A zero n has no sign to keep, so exact cancellation gives 0x0000, never 0x8000.
  const uint16_t sign = n < 0 ? 0x8000 : 0;
  unsigned __int128 m = n < 0 ? static_cast<unsigned __int128>(-n) : static_cast<unsigned __int128>(n);
  if (m == 0) return 0;
  // top is the index of the highest set bit, so the magnitude lies in [2^top, 2^(top+1)) and e +
  // top is its true exponent.
  int top = 0;
  for (unsigned __int128 t = m; t > 1; t >>= 1) ++top;
  const int biased = e + top + 15;
  // There are no denormal results: whatever falls below exponent field 1 becomes a signed zero. At
  // the other end field 31 is still a valid number, so saturation starts at 32.
  if (biased <= 0) return sign;
  if (biased >= 32) return sign | 0x7FFF;
  // Brings the leading one to bit 10, dropping lower bits without rounding; the mask then removes
  // that implicit one. For n = 2049 and e = 0, top is 11, the shift is 1 and the result is 2048.
  const uint64_t mant = static_cast<uint64_t>(top >= 10 ? m >> (top - 10) : m << (10 - top));
  return static_cast<uint16_t>(sign | (biased << 10) | (mant & 0x3FF));
}

// s1 (x y) + s2 z with one truncation; s2 0 means no addend.
uint16_t MulAdd(int s1, uint16_t x, uint16_t y, int s2, uint16_t z) {
  // The product is kept exact, and Pack does the only truncation. 1.0 * 1.0 + 1.0 gives p = 2^20
  // at exponent -20 and q = 2^10 at -10; aligned to -20 the sum is 2^21, which packs to 0x4000, or
  // 2.0.
  const HalfValue a = Unpack(x), b = Unpack(y), c = Unpack(z);
  const int64_t p = a.mantissa * b.mantissa * ((a.sign ^ b.sign) ? -1 : 1) * s1;
  const int pe = a.exponent + b.exponent;
  const int64_t q = s2 ? c.mantissa * (c.sign ? -1 : 1) * s2 : 0;
  if (q == 0) return Pack(p, pe);
  if (p == 0) return Pack(q, c.exponent);
  // Both terms are shifted left to the lower exponent, so no bit is lost before the addition. The
  // distance can reach 54 for an 11-bit mantissa, which needs more than 64 bits and explains the
  // __int128.
  const int low = pe < c.exponent ? pe : c.exponent;
  const __int128 sum = (static_cast<__int128>(p) << (pe - low)) + (static_cast<__int128>(q) << (c.exponent - low));
  return Pack(sum, low);
}

// A zero exponent field reads as +0, dropping both fraction and sign, so 0x8000 and 0x0001 compare
// equal to 0.
uint16_t ZeroRead(uint16_t h) { return ((h >> 10) & 31) ? h : 0; }

// The order of a half as a signed number (an exponent field of 0 is zero).
int32_t HalfOrder(uint16_t h) {
  // Sign and magnitude turn into a plain integer; clearing zeros first puts both signed zeros at
  // the same place in the order.
  h = ZeroRead(h);
  const int32_t m = h & 0x7FFF;
  return (h & 0x8000) ? -m : m;
}

// One bit per class: 64 NaN, 32 and 16 positive and negative infinity, 8 and 4 positive and
// negative zero, 2 and 1 positive and negative denormal. Normal numbers have no bit and give 0.
uint32_t HalfClass(uint16_t h) {
  const int e = (h >> 10) & 31;
  const bool neg = h & 0x8000;
  const bool frac = h & 0x3FF;
  if (e == 31) return frac ? 64 : (neg ? 16 : 32);
  if (e == 0) return frac ? (neg ? 1 : 2) : (neg ? 4 : 8);
  return 0;
}

// The half scaled by 2^scale and truncated; its magnitude limited to
// `limit` + 1 so that an overflow shows.
int64_t HalfScaled(uint16_t h, int scale, int64_t limit) {
  const HalfValue v = Unpack(h);
  if (v.mantissa == 0) return 0;
  // Truncation is toward zero because the magnitude is shifted and the sign applied last: -1.5
  // with scale 0 is 1536 >> 10 = 1, hence -1. The tests on shift keep the shift counts within what
  // 64 bits allow, since scale alone can span -64 to 63.
  const int shift = v.exponent + scale;
  int64_t m;
  if (shift >= 0)
    m = shift > 40 ? limit + 1 : v.mantissa << shift;
  else
    m = -shift >= 63 ? 0 : v.mantissa >> -shift;
  if (m > limit + 1) m = limit + 1;
  return v.sign ? -m : m;
}

}  // namespace

// ---- hints, element multiplies and support ----

void spu_x_hbr2(APU_t* a, uint32_t w) {
  // Word 0 of RA supplies the target and word 1 the address of the hinted branch. Both are wrapped
  // by lslr and aligned down to a 4-byte instruction.
  a->hint_target = W(a, Ra(w), 0) & a->lslr & ~3u;
  a->hint_branch = W(a, Ra(w), 1) & a->lslr & ~3u;
  Advance(a);
}

void spu_x_mpyhl(APU_t* a, uint32_t w) {
  // Widening to uint32_t matters: 0xFFFF * 0xFFFF would overflow the int that uint16_t promotes
  // to. The low 16 bits are the same for signed and unsigned operands.
  EachHalf(a, w, [](uint16_t x, uint16_t y, uint16_t) { return static_cast<uint16_t>(uint32_t{x} * y); });
}
void spu_x_mpyhs_sat(APU_t* a, uint32_t w) {
  EachHalf(a, w, [](uint16_t x, uint16_t y, uint16_t) {
    // The product is formed at full width and then limited: 300 * 200 = 60000 gives 32767.
    const int64_t p = int64_t{static_cast<int16_t>(x)} * static_cast<int16_t>(y);
    return static_cast<uint16_t>(Clamp<int16_t>(p, -32768, 32767));
  });
}
void spu_x_mpyhu_sat(APU_t* a, uint32_t w) {
  EachHalf(a, w, [](uint16_t x, uint16_t y, uint16_t) { return Clamp<uint16_t>(int64_t{x} * y, 0, 65535); });
}
void spu_x_mulos(APU_t* a, uint32_t w) {
  EachDouble(a, w, [](uint64_t, uint64_t ao, uint64_t, uint64_t bo) {
    return static_cast<uint64_t>(S32(ao) * S32(bo));
  });
}
void spu_x_mulou(APU_t* a, uint32_t w) {
  EachDouble(a, w, [](uint64_t, uint64_t ao, uint64_t, uint64_t bo) { return ao * bo; });
}
void spu_x_mules(APU_t* a, uint32_t w) {
  EachDouble(a, w, [](uint64_t ae, uint64_t, uint64_t be, uint64_t) {
    return static_cast<uint64_t>(S32(ae) * S32(be));
  });
}
void spu_x_muleu(APU_t* a, uint32_t w) {
  EachDouble(a, w, [](uint64_t ae, uint64_t, uint64_t be, uint64_t) { return ae * be; });
}
void spu_x_mulhw(APU_t* a, uint32_t w) {
  // Only the low 32 bits of the product survive, placed in the high word over a zero low word.
  // This is a cross term of a 64-bit multiply: adding it for both operand orders to the
  // spu_x_mulou product gives the low 64 bits.
  EachDouble(a, w, [](uint64_t ae, uint64_t, uint64_t, uint64_t bo) { return (ae * bo) << 32; });
}
void spu_x_mulobs(APU_t* a, uint32_t w) {
  // Each halfword write covers two bytes, so the copies keep later source bytes intact when RT is
  // RA or RB. A signed byte product, at most 16384, fits its halfword.
  const spu::Quad ra = spu::Get(a, Ra(w)), rb = spu::Get(a, Rb(w));
  for (int i = 0; i < 8; ++i)
    spu::SetH(a, Rt(w), i,
              static_cast<uint16_t>(static_cast<int8_t>(ra.b[2 * i + 1]) * static_cast<int8_t>(rb.b[2 * i + 1])));
  Advance(a);
}
void spu_x_mulobu(APU_t* a, uint32_t w) {
  const spu::Quad ra = spu::Get(a, Ra(w)), rb = spu::Get(a, Rb(w));
  for (int i = 0; i < 8; ++i) spu::SetH(a, Rt(w), i, static_cast<uint16_t>(ra.b[2 * i + 1] * rb.b[2 * i + 1]));
  Advance(a);
}
void spu_x_mpybl(APU_t* a, uint32_t w) {
  EachByte(a, w, [](uint8_t x, uint8_t y) { return static_cast<uint8_t>(x * y); });
}
void spu_x_mpybs_sat(APU_t* a, uint32_t w) {
  EachByte(a, w, [](uint8_t x, uint8_t y) {
    return static_cast<uint8_t>(Clamp<int8_t>(int64_t{static_cast<int8_t>(x)} * static_cast<int8_t>(y), -128, 127));
  });
}
void spu_x_mpybu_sat(APU_t* a, uint32_t w) {
  EachByte(a, w, [](uint8_t x, uint8_t y) { return Clamp<uint8_t>(int64_t{x} * y, 0, 255); });
}
void spu_x_macoh(APU_t* a, uint32_t w) {
  // RA and RB are copied, but the accumulator is read live from RT: slot i is read just before it
  // is written. The sum wraps modulo 2^32.
  const spu::Quad ra = spu::Get(a, Ra(w)), rb = spu::Get(a, Rb(w));
  for (int i = 0; i < 4; ++i)
    spu::SetW(a, Rt(w), i, W(a, Rt(w), i) + uint32_t{spu::QH(ra, 2 * i + 1)} * spu::QH(rb, 2 * i + 1));
  Advance(a);
}
void spu_x_hrecip(APU_t* a, uint32_t w) {
  // The integer quotient 1 / x is 1 for x = 1 and 0 for anything larger, so no division is needed.
  EachHalf(a, w, [](uint16_t x, uint16_t, uint16_t) -> uint16_t { return x == 0 ? 0xFFFF : (x == 1 ? 1 : 0); });
}
void spu_x_drsqrt(APU_t* a, uint32_t w) {
  for (int d = 0; d < 2; ++d) {
    // Computed with the host's double arithmetic: a zero gives an infinity of its sign, a negative
    // number a NaN. Each doubleword depends only on its own source slot, so working in place is
    // fine.
    const double v = std::bit_cast<double>(D(a, Ra(w), d));
    spu::SetD(a, Rt(w), d, std::bit_cast<uint64_t>(1.0 / std::sqrt(v)));
  }
  Advance(a);
}
void spu_x_hrsqrt(APU_t* a, uint32_t w) {
  EachHalf(a, w, [](uint16_t x, uint16_t, uint16_t) -> uint16_t {
    // Zero is caught first because converting the infinite quotient to uint16_t would be
    // undefined. From 2 upward the truncated result is 0.
    return x == 0 ? 0xFFFF : static_cast<uint16_t>(std::trunc(1.0 / std::sqrt(static_cast<double>(x))));
  });
}
void spu_x_nop_a(APU_t* a, uint32_t) { Advance(a); }
void spu_x_nop_b(APU_t* a, uint32_t) { Advance(a); }
void spu_x_nop_c(APU_t* a, uint32_t) { Advance(a); }

// ---- double tests ----

namespace {
bool DNaN(uint64_t v) { return (v & 0x7FF0000000000000ull) == 0x7FF0000000000000ull && (v & 0xFFFFFFFFFFFFFull); }
// Shifting out the sign bit makes +0 and -0 alike.
bool DZero(uint64_t v) { return (v << 1) == 0; }
constexpr uint64_t kDSign = 0x8000000000000000ull;
}  // namespace

int SPU_DP_TestGreater(uint64_t a, uint64_t b) {
  // NaN is never greater, and two zeros must leave here because the sign test below would rank +0
  // above -0.
  if (DNaN(a) || DNaN(b) || (DZero(a) && DZero(b))) return 0;
  const bool na = a & kDSign, nb = b & kDSign;
  if (na != nb) return nb ? 1 : 0;
  // For two negatives a smaller bit pattern means a greater value: -1.0 is 0xBFF0... and -2.0 is
  // 0xC000..., so a < b answers 1 for -1.0 > -2.0.
  if (na) return a < b;
  return a > b;
}

int SPU_DP_TestMagnitudeGreater(uint64_t a, uint64_t b) {
  // No zero case is needed, as clearing the sign already makes both zeros equal.
  if (DNaN(a) || DNaN(b)) return 0;
  return (a & ~kDSign) > (b & ~kDSign);
}

int SPU_DP_TestEqual(uint64_t a, uint64_t b) {
  if (DNaN(a) || DNaN(b)) return 0;
  return a == b || (DZero(a) && DZero(b));
}

// Uses the class bits of HalfClass. The result is the matching bit itself, such as 64 for a NaN,
// not 0 or 1; normal numbers give 0 under any mask.
uint32_t SPU_DP_ClassTest(uint64_t a, uint32_t mask) {
  const uint64_t e = (a >> 52) & 0x7FF;
  const bool neg = a & kDSign;
  const bool frac = a & 0xFFFFFFFFFFFFFull;
  if (e == 0x7FF) return mask & (frac ? 64u : (neg ? 16u : 32u));
  if (e == 0) return mask & (frac ? (neg ? 1u : 2u) : (neg ? 4u : 8u));
  return 0;
}

uint32_t SPU_SP_ClassTest(uint32_t a, uint32_t mask) {
  const uint32_t e = (a >> 23) & 0xFF;
  const bool neg = a & 0x80000000u;
  const bool frac = a & 0x7FFFFF;
  if (e == 0xFF) return mask & (frac ? 64u : (neg ? 16u : 32u));
  if (e == 0) return mask & (frac ? (neg ? 1u : 2u) : (neg ? 4u : 8u));
  return 0;
}

// ---- per-slot conversions ----

uint32_t SPU_SlotIntToSingle(APU_t* a, uint32_t w, int slot) {
  // Converts one slot without advancing the pc, and hands the flags back for the caller to merge.
  const SPU_SPResult r = SPU_IntToSingle(W(a, Ra(w), slot), SPU_IntToFloatScale(I8(w)));
  spu::SetW(a, Rt(w), slot, r.word);
  return r.flags;
}

uint32_t SPU_SlotUIntToSingle(APU_t* a, uint32_t w, int slot) {
  const SPU_SPResult r = SPU_UIntToSingle(W(a, Ra(w), slot), SPU_IntToFloatScale(I8(w)));
  spu::SetW(a, Rt(w), slot, r.word);
  return r.flags;
}

void SPU_SlotSingleToInt(APU_t* a, uint32_t w, int slot) {
  spu::SetW(a, Rt(w), slot, SPU_SingleToInt(W(a, Ra(w), slot), SPU_FloatToIntScale(I8(w))));
}

// ---- half precision ----

void spu_x_hadd(APU_t* a, uint32_t w) {
  // Adding is written as RB * 1.0 + RA, so sums share the single truncation and zero handling of
  // MulAdd.
  EachHalf(a, w, [](uint16_t x, uint16_t y, uint16_t) { return MulAdd(1, y, kHalfOne, 1, x); });
}
void spu_x_hsub(APU_t* a, uint32_t w) {
  // The order is RB - RA, not RA - RB.
  EachHalf(a, w, [](uint16_t x, uint16_t y, uint16_t) { return MulAdd(1, y, kHalfOne, -1, x); });
}
void spu_x_hmul(APU_t* a, uint32_t w) {
  EachHalf(a, w, [](uint16_t x, uint16_t y, uint16_t) { return MulAdd(1, x, y, 0, 0); });
}
void spu_x_hma(APU_t* a, uint32_t w) {
  EachHalf(a, w, [](uint16_t x, uint16_t y, uint16_t t) { return MulAdd(1, x, y, 1, t); });
}
void spu_x_hms(APU_t* a, uint32_t w) {
  EachHalf(a, w, [](uint16_t x, uint16_t y, uint16_t t) { return MulAdd(1, x, y, -1, t); });
}
void spu_x_hnms(APU_t* a, uint32_t w) {
  // Yields RT - RA * RB, whereas spu_x_hnma negates the addend too and yields -(RA * RB) - RT.
  EachHalf(a, w, [](uint16_t x, uint16_t y, uint16_t t) { return MulAdd(-1, x, y, 1, t); });
}
void spu_x_hnma(APU_t* a, uint32_t w) {
  EachHalf(a, w, [](uint16_t x, uint16_t y, uint16_t t) { return MulAdd(-1, x, y, -1, t); });
}
void spu_x_hceq(APU_t* a, uint32_t w) {
  EachHalf(a, w, [](uint16_t x, uint16_t y, uint16_t) -> uint16_t { return ZeroRead(x) == ZeroRead(y) ? 0xFFFF : 0; });
}
void spu_x_hcmeq(APU_t* a, uint32_t w) {
  EachHalf(a, w, [](uint16_t x, uint16_t y, uint16_t) -> uint16_t {
    return (ZeroRead(x) & 0x7FFF) == (ZeroRead(y) & 0x7FFF) ? 0xFFFF : 0;
  });
}
void spu_x_hcgt(APU_t* a, uint32_t w) {
  EachHalf(a, w, [](uint16_t x, uint16_t y, uint16_t) -> uint16_t { return HalfOrder(x) > HalfOrder(y) ? 0xFFFF : 0; });
}
void spu_x_hcmgt(APU_t* a, uint32_t w) {
  EachHalf(a, w, [](uint16_t x, uint16_t y, uint16_t) -> uint16_t { return (x & 0x7FFF) > (y & 0x7FFF) ? 0xFFFF : 0; });
}
void spu_x_htest(APU_t* a, uint32_t w) {
  // The mask sits in the RB field. EachHalf still fetches the register of that number, but the
  // lambda ignores it.
  const uint32_t mask = (w >> 14) & 0x7F;
  EachHalf(a, w, [mask](uint16_t x, uint16_t, uint16_t) -> uint16_t { return (HalfClass(x) & mask) ? 0xFFFF : 0; });
}
void spu_x_htosingle(APU_t* a, uint32_t w) {
  const spu::Quad ra = spu::Get(a, Ra(w));
  for (int i = 0; i < 4; ++i) {
    // Only the even halfwords are converted. 112 is the bias difference 127 - 15 and 13 the
    // difference in fraction width: 0x3C00 has e = 15, giving 127 << 23 = 0x3F800000.
    const uint16_t h = spu::QH(ra, 2 * i);
    const uint32_t sign = uint32_t{h & 0x8000u} << 16;
    const uint32_t e = (h >> 10) & 31;
    spu::SetW(a, Rt(w), i, e == 0 ? sign : sign | ((e + 112) << 23) | (uint32_t{h & 0x3FFu} << 13));
  }
  Advance(a);
}
void spu_x_hfromsingle(APU_t* a, uint32_t w) {
  const spu::Quad ra = spu::Get(a, Ra(w));
  for (int i = 0; i < 4; ++i) {
    const uint32_t s = spu::QW(ra, i);
    const uint16_t sign = static_cast<uint16_t>((s >> 16) & 0x8000);
    const uint32_t e = (s >> 23) & 0xFF;
    uint16_t h;
    // Single exponents 113 to 143 map to half fields 1 to 31. Lower ones become a signed zero,
    // higher ones the largest magnitude of that sign, and surplus fraction bits are cut off.
    if (e <= 112)
      h = sign;
    else if (e >= 144)
      h = sign ? 0xFFFF : 0x7FFF;
    else
      h = static_cast<uint16_t>(sign | ((e - 112) << 10) | ((s >> 13) & 0x3FF));
    spu::SetH(a, Rt(w), 2 * i, h);
    spu::SetH(a, Rt(w), 2 * i + 1, 0);
  }
  Advance(a);
}
void spu_x_htoint(APU_t* a, uint32_t w) {
  // The result is RA * 2^scale: 0x3E00 (1.5) with scale 1 is 1536 >> 9 = 3. Passing 32768 as limit
  // keeps overflow distinguishable until Clamp saturates it.
  const int scale = I7(w);
  EachHalf(a, w, [scale](uint16_t x, uint16_t, uint16_t) {
    return static_cast<uint16_t>(Clamp<int16_t>(HalfScaled(x, scale, 32768), -32768, 32767));
  });
}
void spu_x_htouint(APU_t* a, uint32_t w) {
  const int scale = I7(w);
  EachHalf(a, w, [scale](uint16_t x, uint16_t, uint16_t) {
    // Negative inputs end at 0 through the lower bound.
    return Clamp<uint16_t>(HalfScaled(x, scale, 65535), 0, 65535);
  });
}
void spu_x_hfromint(APU_t* a, uint32_t w) {
  const int scale = I7(w);
  // The inverse scaling, RA * 2^-scale. Integers with more than 11 significant bits lose their low
  // ones toward zero.
  EachHalf(a, w, [scale](uint16_t x, uint16_t, uint16_t) { return Pack(static_cast<int16_t>(x), -scale); });
}
void spu_x_hfromuint(APU_t* a, uint32_t w) {
  const int scale = I7(w);
  EachHalf(a, w, [scale](uint16_t x, uint16_t, uint16_t) { return Pack(x, -scale); });
}
void spu_x_hwritestatus(APU_t* a, uint32_t w) {
  // Each halfword slot has its own status entry; bits outside 0x77F are dropped on writing and
  // again on reading.
  for (int i = 0; i < 8; ++i) a->half_fpscr[i] = H(a, Ra(w), i) & 0x77F;
  Advance(a);
}
void spu_x_hreadstatus(APU_t* a, uint32_t w) {
  // The destination is the register in the RA field, the same field the write form reads from.
  for (int i = 0; i < 8; ++i) spu::SetH(a, Ra(w), i, static_cast<uint16_t>(a->half_fpscr[i] & 0x77F));
  Advance(a);
}
