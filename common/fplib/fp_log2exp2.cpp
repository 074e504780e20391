// Bit-level log2 and exp2 estimates of single-precision values, and the
// 32-bit-word adder of up to 128-bit integers with carry and overflow flags.
#include "common/fplib/fp_estimate.h"

namespace {

// Piecewise-linear corrections of an 11-bit fraction, in units of 2^-11.
uint32_t Log2Correction(uint32_t f) {
  // The pieces meet to within one unit and fall to 0 at f = 2047, so f plus its correction stays
  // within 11 bits. At f = 1024 it is 176, giving 1200/2048 = 0.586 for log2(1.5).
  if (f < 128) return f >> 1;
  if (f < 384) return 64 + ((f - 128) >> 2);
  if (f < 768) return 128 + ((f - 384) >> 3);
  if (f < 1152) return 176;
  if (f < 1536) return 175 - ((f - 1152) >> 3);
  return 127 - ((f - 1536) >> 2);
}

// Never larger than g, so the caller's subtraction cannot wrap. For g = 1024 it leaves 848, and 1
// + 848/2048 = 1.414 approximates the square root of 2.
uint32_t Exp2Correction(uint32_t g) {
  if (g < 512) return g >> 2;
  if (g < 896) return 128 + ((g - 512) >> 3);
  if (g < 1280) return 176;
  if (g < 1664) return 175 - ((g - 1280) >> 3);
  if (g < 1920) return 127 - ((g - 1664) >> 2);
  return 63 - ((g - 1920) >> 1);
}

// The exact single of n x 2^-11 with a sign, for n below 2^24.
uint32_t FixedToSingle(uint32_t n, uint32_t sign) {
  // Zero has no leading one for __builtin_clz, whose result would be undefined; it becomes +0
  // whatever the sign.
  if (n == 0) return 0;
  int top = 31 - __builtin_clz(n);
  uint32_t frac = (n << (23 - top)) & 0x7FFFFF;
  uint32_t expo = static_cast<uint32_t>(top - 11 + 127);
  return (sign << 31) | (expo << 23) | frac;
}

constexpr uint32_t kQuietBit = 0x00400000;

bool IsNaN(uint32_t x) { return (x & 0x7F800000) == 0x7F800000 && (x & 0x7FFFFF); }

}  // namespace

uint32_t Log2_Estimate_Core(uint32_t x) {
  uint32_t E = (x >> 23) & 0xFF;
  uint32_t F = x & 0x7FFFFF;
  int32_t e;
  if (E != 0) {
    e = static_cast<int32_t>(E) - 127;
  } else if (F != 0) {
    // A denormal is shifted until its leading one reaches the implicit position, each shift
    // lowering e: F = 0x400000 takes one and gives e = -127.
    int32_t n = 0;
    while (!(F & 0x800000)) {
      F <<= 1;
      n++;
    }
    F &= 0x7FFFFF;
    e = -126 - n;
  } else {
    e = -127;
  }
  uint32_t f = (F >> 12) & 0x7FF;
  uint32_t m = f + Log2Correction(f);
  // e + m/2048 as a signed fixed-point magnitude with 11 fraction bits.
  if (e >= 0) return FixedToSingle((static_cast<uint32_t>(e) << 11) + m, 0);
  if (m == 0) return FixedToSingle(static_cast<uint32_t>(-e) << 11, 1);
  // The magnitude of a negative sum borrows one from -e: for 0.75, e = -1 and m = 1200 leave
  // 848/2048, so the result is -0.414.
  return FixedToSingle((static_cast<uint32_t>(-e - 1) << 11) + (2048 - m), 1);
}

uint32_t Exp2_Estimate_Core(uint32_t x) {
  uint32_t s = x >> 31;
  int32_t e = static_cast<int32_t>((x >> 23) & 0xFF) - 127;
  uint32_t mag = x & 0x7FFFFFFF;
  if (s == 0 && e > 6) return 0x7F800000;
  // x < -126.0, false for NaNs.
  if (s && mag > 0x42FC0000 && mag <= 0x7F800000) return 0;
  // Below 2^-15 in magnitude x vanishes in the 15 fraction bits kept below, so the answer is 1.0;
  // this also bounds the right shift to 15.
  if (e < -15) return 0x3F800000;
  uint32_t X = (1u << 23) + (x & 0x7FFFFF);
  if (e >= 0) {
    unsigned count = static_cast<unsigned>(e) & 63;
    X = count >= 32 ? 0 : X << count;
  } else {
    X >>= -e;
  }
  X >>= 8;  // x as a fixed-point number with 15 fraction bits
  // Two's complement makes the arithmetic shift below a floor and leaves g a non-negative
  // fraction: -1.5 gives k = -2 and g = 1024, hence 1.414 x 2^-2.
  if (s) X = ~X + 1;
  int32_t k = static_cast<int32_t>(X) >> 15;  // floor(x)
  uint32_t g = (X >> 4) & 0x7FF;
  return (static_cast<uint32_t>(k + 127) << 23) | ((g - Exp2Correction(g)) << 12);
}

uint32_t FPEst_Log2(uint32_t x, int raw) {
  if (raw) {
    uint32_t mag = x & 0x7FFFFFFF;
    if (mag == 0) return 0xFFFFFFFF;
    return Log2_Estimate_Core(mag);
  }
  if ((x & 0x7FFFFFFF) == 0) return 0xFF800000;
  // NaNs are tested before the sign, so a negative NaN keeps its payload; zeros went earlier, so
  // -0 gives -infinity, not a NaN.
  if (IsNaN(x)) return x | kQuietBit;
  if (x >> 31) return 0x7FC00000;
  if (x == 0x7F800000) return 0x7F800000;
  return Log2_Estimate_Core(x);
}

uint32_t FPEst_Exp2(uint32_t x, int raw) {
  if ((x & 0x7FFFFFFF) == 0) return 0x3F800000;
  if (!raw) {
    if (x == 0xFF800000) return 0;
    if (x == 0x7F800000) return 0x7F800000;
    if (IsNaN(x)) return x | kQuietBit;
  }
  return Exp2_Estimate_Core(x);
}

// Element 0 is the high half. Only the lowest `words` words are added and written; the rest of
// result is untouched. Each word is read before it is written, so result may be a or b.
uint32_t Add128_Flags(uint64_t result[2], const uint64_t a[2], const uint64_t b[2], uint32_t carry_in,
                      int words) {
  if (words < 1) return 0;
  if (words > 4) words = 4;
  auto word = [](const uint64_t v[2], int w) -> uint32_t {
    return static_cast<uint32_t>(v[w >> 1] >> ((w & 1) ? 0 : 32));
  };
  uint32_t flags = 0;
  uint32_t carry = carry_in ? 1 : 0;
  for (int w = 3; w >= 4 - words; w--) {
    uint32_t aw = word(a, w), bw = word(b, w);
    // Adding the low 31 bits apart exposes the carry into the sign bit; signed overflow is that
    // carry differing from the carry out. 0x7FFFFFFF + 1 has 1 in and 0 out, giving flags 0x0022.
    uint32_t s = (aw & 0x7FFFFFFF) + (bw & 0x7FFFFFFF) + carry;
    uint32_t c31 = s >> 31;
    uint32_t t = (aw >> 31) + (bw >> 31) + c31;
    uint32_t rw = (s & 0x7FFFFFFF) | ((t & 1) << 31);
    carry = t >> 1;
    bool overflow = carry != c31;
    bool negative = rw >> 31;
    if (w == 3) {
      if (overflow) flags |= 0x0002 | (negative ? 0x0020 : 0x0040);
      if (carry) flags |= 0x0005;
    } else if (w == 2) {
      if (overflow) flags |= 0x0010 | (negative ? 0x0080 : 0x0100);
      if (carry) flags |= 0x4008;
    } else if (w == 0) {
      if (overflow) flags |= 0x1000 | (negative ? 0x0200 : 0x0400);
      if (carry) flags |= 0x2800;
    }
    uint64_t& half = result[w >> 1];
    if (w & 1) {
      half = (half & 0xFFFFFFFF00000000ULL) | rw;
    } else {
      half = (half & 0xFFFFFFFFULL) | (static_cast<uint64_t>(rw) << 32);
    }
  }
  return flags;
}
