// Reductions, doubleword and saturating arithmetic, loads with splat,
// maxima and minima with their position, medians, masked compares,
// bit-field extraction, integer/double conversions and pairwise singles:
// routines no descriptor installs.
#include <bit>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "common/common/runtime/sim_stop.h"
#include "zem/apu/apusim/spu_float.h"
#include "zem/apu/apusim/spu_regs.h"
#include "zem/apu/apusim/spu_uninstalled.h"

namespace {

using spu::Advance;
using spu::Quad;

// The register fields are 7 bits each, starting at bits 0, 7 and 14 of the instruction word, so an
// extracted number runs from 0 to 127.
uint32_t Rt(uint32_t w) { return w & 0x7F; }
uint32_t Ra(uint32_t w) { return (w >> 7) & 0x7F; }
uint32_t Rb(uint32_t w) { return (w >> 14) & 0x7F; }

// Elements of a register copy by size (1, 2, 4 or 8 bytes), unsigned.
uint64_t Elem(const Quad& q, uint32_t size, int i) {
  // Bytes are joined with the lowest index as the most significant, whatever the host's byte
  // order. With size 2 and i 1, bytes 2 and 3 holding 0x12 and 0x34 give 0x1234. The result is
  // zero-extended, so signed users must pass it through Signed.
  uint64_t v = 0;
  for (uint32_t k = 0; k < size; ++k) v = (v << 8) | q.b[i * size + k];
  return v;
}
void SetElem(Quad& q, uint32_t size, int i, uint64_t v) {
  // Fills from the last byte backwards and keeps just the low size bytes of v. Higher bits are
  // dropped without notice, so callers may hand in a wider value such as ~0ull.
  for (uint32_t k = size; k-- > 0;) {
    q.b[i * size + k] = static_cast<uint8_t>(v);
    v >>= 8;
  }
}

// An OR or AND of all elements of RA, into element 0 (the others 0) or
// into every element.
void Reduce(APU_t* a, uint32_t w, uint32_t size, bool is_or, bool replicated) {
  const Quad ra = spu::Get(a, Ra(w));
  const int n = static_cast<int>(16 / size);
  // The starting value is the neutral one for the operation: 0 for OR, all ones for AND. The
  // surplus high ones of the AND vanish with the first element, because Elem returns zeros above
  // the element's size.
  uint64_t r = is_or ? 0 : ~0ull;
  for (int i = 0; i < n; ++i) r = is_or ? (r | Elem(ra, size, i)) : (r & Elem(ra, size, i));
  // The zeroed copy is what makes the non-replicated form leave 0 in the elements after the first.
  Quad out{};
  for (int i = 0; i < (replicated ? n : 1); ++i) SetElem(out, size, i, r);
  spu::Put(a, Rt(w), out);
  Advance(a);
}

// The common frame of the element-wise routines. It hands fn the elements of RA, RB and the old RT
// in that order, stores what fn returns cut to size, and advances. Two-operand routines ignore the
// third argument; medians and masked compares use it.
template <typename Fn>
void EachElem(APU_t* a, uint32_t w, uint32_t size, Fn fn) {
  // All three registers are copied before anything is written, so RT may be the same register as
  // RA or RB.
  const Quad ra = spu::Get(a, Ra(w)), rb = spu::Get(a, Rb(w)), rt = spu::Get(a, Rt(w));
  Quad out;
  for (int i = 0; i < static_cast<int>(16 / size); ++i)
    SetElem(out, size, i, fn(Elem(ra, size, i), Elem(rb, size, i), Elem(rt, size, i)));
  // The result goes back in one piece. The loop has filled all 16 bytes of out by then, since n
  // elements of 16 / n bytes cover the register.
  spu::Put(a, Rt(w), out);
  Advance(a);
}

// Moves the element's sign bit up to bit 63 and shifts back arithmetically. For size 1 the shift
// is 56, so 0x80 becomes -128; for size 8 it is 0 and the value passes unchanged.
int64_t Signed(uint64_t v, uint32_t size) {
  const int shift = 64 - 8 * static_cast<int>(size);
  return static_cast<int64_t>(v << shift) >> shift;
}
// Size 8 is handled apart because shifting a 64-bit one by 64 is undefined in C++.
uint64_t AllOnes(uint32_t size) { return size == 8 ? ~0ull : (1ull << (8 * size)) - 1; }

// Clamps v to the signed range of the element and cuts the result to its width. For size 2 the
// range is -32768 to 32767, so 40000 gives 0x7FFF and -40000 gives 0x8000. The caller must form v
// without overflowing 64 bits, which holds for the sizes up to 4 used here.
uint64_t SatSigned(int64_t v, uint32_t size) {
  const int64_t hi = static_cast<int64_t>(AllOnes(size) >> 1), lo = -hi - 1;
  return static_cast<uint64_t>(v < lo ? lo : (v > hi ? hi : v)) & AllOnes(size);
}

// Counts here can reach 127, while C++ leaves a shift of a 64-bit value by 64 or more undefined;
// such counts give 0.
uint64_t Shl(uint64_t v, uint64_t n) { return n >= 64 ? 0 : v << n; }
uint64_t Shr(uint64_t v, uint64_t n) { return n >= 64 ? 0 : v >> n; }
// Counts of 64 and over act like 63, which fills the result with copies of the sign bit: 0 for a
// positive value, all ones for a negative one.
uint64_t Sra(uint64_t v, uint64_t n) { return static_cast<uint64_t>(static_cast<int64_t>(v) >> (n >= 64 ? 63 : n)); }
uint64_t Rotl(uint64_t v, uint64_t n) { return std::rotl(v, static_cast<int>(n & 63)); }

// The order key of an element: signed, unsigned, or float order.
int64_t Key(uint64_t v, SpuOrderKind kind) {
  // Every kind maps to a signed 64-bit key, so SPU_Extreme and SPU_Median compare with one plain
  // operator. Unsigned elements are at most 4 bytes here and stay non-negative in the default
  // case.
  switch (kind) {
    case SPU_ORDER_SB: return Signed(v, 1);
    case SPU_ORDER_SH: return Signed(v, 2);
    case SPU_ORDER_SW: return Signed(v, 4);
    case SPU_ORDER_FW: {
      // Floats are sign and magnitude, so negative patterns grow as the value falls. Flipping the
      // lower 31 bits reverses that: -1.0 (0xBF800000) becomes 0xC07FFFFF and -2.0 (0xC0000000)
      // becomes 0xBFFFFFFF, which is lower as a signed word. Negative zero gets key -1, just below
      // positive zero.
      const uint32_t x = static_cast<uint32_t>(v);
      return static_cast<int32_t>((x & 0x80000000u) ? x ^ 0x7FFFFFFFu : x);
    }
    default: return static_cast<int64_t>(v);
  }
}
// The default covers the three word kinds, SW, UW and FW. A new kind of another width needs its
// own case here as well as in Key.
uint32_t KindSize(SpuOrderKind kind) {
  switch (kind) {
    case SPU_ORDER_SB:
    case SPU_ORDER_UB: return 1;
    case SPU_ORDER_SH:
    case SPU_ORDER_UH: return 2;
    default: return 4;
  }
}

// Doubles to words: the saturation rules of the signed and unsigned forms.
uint32_t DoubleToSigned(double v) {
  // NaN is tested first because it fails both range comparisons below and would reach the cast,
  // which is undefined for it.
  if (std::isnan(v)) return 0x80000000u;
  // The limits come before the cast since converting a double outside int32 is undefined.
  // 2147483647.5 already counts as above the limit and gives 0x7FFFFFFF, the same word truncation
  // would give.
  if (v > 2147483647.0) return 0x7FFFFFFFu;
  if (v < -2147483648.0) return 0x80000000u;
  return static_cast<uint32_t>(static_cast<int32_t>(std::trunc(v)));
}
uint32_t DoubleToUnsigned(double v) {
  if (std::isnan(v)) return 0x80000000u;
  if (v > 4294967295.0) return 0xFFFFFFFFu;
  // Small negative values such as -0.5 also end here and give 0, so the cast below sees just 0 to
  // 4294967295.
  if (v < 0) return 0;
  return static_cast<uint32_t>(std::trunc(v));
}

// odd picks the source word in each doubleword: 0 takes words 0 and 2, 1 takes words 1 and 3. A
// double holds any 32-bit integer exactly, so no rounding arises.
void WordsToDoubles(APU_t* a, uint32_t w, int odd, bool is_signed) {
  const Quad rt = spu::Get(a, Rt(w));
  for (int d = 0; d < 2; ++d) {
    const uint32_t x = spu::QW(rt, 2 * d + odd);
    const double v = is_signed ? static_cast<double>(static_cast<int32_t>(x)) : static_cast<double>(x);
    spu::SetD(a, Rt(w), d, std::bit_cast<uint64_t>(v));
  }
  Advance(a);
}

// The mirror of WordsToDoubles: doubleword d lands in word 2 * d + odd. The two other words of RT
// keep their old contents, so an even and an odd conversion together fill the register.
void DoublesToWords(APU_t* a, uint32_t w, int odd, bool is_signed) {
  const Quad ra = spu::Get(a, Ra(w));
  for (int d = 0; d < 2; ++d) {
    const double v = std::bit_cast<double>(guest::ld64(&ra.b[8 * d]));
    spu::SetW(a, Rt(w), 2 * d + odd, is_signed ? DoubleToSigned(v) : DoubleToUnsigned(v));
  }
  Advance(a);
}

// Word 0 of RT = a[0] op a[1] of RA, word 1 = a[2] op a[3], words 2 and 3
// the same of RB.
void Pairwise(APU_t* a, uint32_t w, int op) {
  // The copies matter when RT is also a source. With RT equal to RB, slots 0 and 1 are already
  // overwritten when slot 2 reads words 0 and 1 of RB.
  const Quad ra = spu::Get(a, Ra(w)), rb = spu::Get(a, Rb(w));
  const Quad* src[4] = {&ra, &ra, &rb, &rb};
  for (int i = 0; i < 4; ++i) {
    // i & 1 selects the pair and src the register: i = 3 reads words 2 and 3 of RB.
    const uint32_t x = spu::QW(*src[i], 2 * (i & 1)), y = spu::QW(*src[i], 2 * (i & 1) + 1);
    // op is 0 for add, 1 for subtract and 2 for multiply. Subtraction is an addition with the sign
    // bit of the second operand flipped.
    const SPU_SPResult r = op == 2 ? SPU_SP_Mul(x, y) : SPU_SP_Add(x, op == 1 ? y ^ 0x80000000u : y);
    spu::SetW(a, Rt(w), i, r.word);
    // Flags are ORed in, so those raised by earlier instructions stay set. Each result slot
    // reports into the fpscr word of the same index.
    a->fpscr[i] |= SPU_PlaceSPFlags(r.flags);
  }
  Advance(a);
}

}  // namespace

// ---- reductions ----
void spu_y_orw_rep(APU_t* a, uint32_t w) { Reduce(a, w, 4, true, true); }
// In the "first" forms element 0 is the lowest-addressed one, here byte 0 of the register, and the
// other 15 bytes become 0.
void spu_y_orb_first(APU_t* a, uint32_t w) { Reduce(a, w, 1, true, false); }
void spu_y_orb_rep(APU_t* a, uint32_t w) { Reduce(a, w, 1, true, true); }
void spu_y_orh_first(APU_t* a, uint32_t w) { Reduce(a, w, 2, true, false); }
void spu_y_orh_rep(APU_t* a, uint32_t w) { Reduce(a, w, 2, true, true); }
void spu_y_andw_first(APU_t* a, uint32_t w) { Reduce(a, w, 4, false, false); }
void spu_y_andw_rep(APU_t* a, uint32_t w) { Reduce(a, w, 4, false, true); }
void spu_y_andb_first(APU_t* a, uint32_t w) { Reduce(a, w, 1, false, false); }
void spu_y_andb_rep(APU_t* a, uint32_t w) { Reduce(a, w, 1, false, true); }
void spu_y_andh_first(APU_t* a, uint32_t w) { Reduce(a, w, 2, false, false); }
void spu_y_andh_rep(APU_t* a, uint32_t w) { Reduce(a, w, 2, false, true); }
// Adds the four words modulo 2^32 into word 0 and clears words 1 to 3. Reduce does not serve here
// because it knows just OR and AND.
void spu_y_sumw(APU_t* a, uint32_t w) {
  const Quad ra = spu::Get(a, Ra(w));
  uint32_t s = 0;
  for (int i = 0; i < 4; ++i) s += spu::QW(ra, i);
  Quad out{};
  spu::QSetW(out, 0, s);
  spu::Put(a, Rt(w), out);
  Advance(a);
}

// ---- doublewords ----
void spu_y_addd(APU_t* a, uint32_t w) {
  EachElem(a, w, 8, [](uint64_t x, uint64_t y, uint64_t) { return x + y; });
}
// Gives the same result as spu_y_addd, as the order of operands does not matter to a wrapping
// addition.
void spu_y_addd2(APU_t* a, uint32_t w) {
  EachElem(a, w, 8, [](uint64_t x, uint64_t y, uint64_t) { return y + x; });
}
void spu_y_addid(APU_t* a, uint32_t w) {
  // The immediate is the signed 10-bit field at bits 14 to 23: the left shift drops what lies
  // above, the arithmetic right shift extends the sign. A field of 0x3FF becomes -1, and the range
  // is -512 to 511.
  const uint64_t imm = static_cast<uint64_t>(static_cast<int64_t>(static_cast<int32_t>(w << 8) >> 22));
  EachElem(a, w, 8, [imm](uint64_t x, uint64_t, uint64_t) { return x + imm; });
}
void spu_y_ceqd(APU_t* a, uint32_t w) {
  EachElem(a, w, 8, [](uint64_t x, uint64_t y, uint64_t) { return x == y ? ~0ull : 0; });
}
// Signed order, unlike spu_y_clgtd. With all ones in RA and 1 in RB this compare yields 0 (-1 is
// not above 1), while the unsigned one yields all ones.
void spu_y_cgtd(APU_t* a, uint32_t w) {
  EachElem(a, w, 8, [](uint64_t x, uint64_t y, uint64_t) {
    return static_cast<int64_t>(x) > static_cast<int64_t>(y) ? ~0ull : 0;
  });
}
void spu_y_clgtd(APU_t* a, uint32_t w) {
  EachElem(a, w, 8, [](uint64_t x, uint64_t y, uint64_t) { return x > y ? ~0ull : 0; });
}
// The count is the low 7 bits of RB's doubleword, so 64 to 127 empty the result and 128 starts
// again at 0.
void spu_y_shld(APU_t* a, uint32_t w) {
  EachElem(a, w, 8, [](uint64_t x, uint64_t y, uint64_t) { return Shl(x, y & 127); });
}
void spu_y_rotd(APU_t* a, uint32_t w) {
  EachElem(a, w, 8, [](uint64_t x, uint64_t y, uint64_t) { return Rotl(x, y); });
}
// A right shift with its count given negated: RB holding -4 shifts right by 4. A positive 4
// becomes (0 - 4) & 127 = 124, which is past 63 and gives 0.
void spu_y_rotmd(APU_t* a, uint32_t w) {
  EachElem(a, w, 8, [](uint64_t x, uint64_t y, uint64_t) { return Shr(x, (0 - y) & 127); });
}
// Takes the same negated count as spu_y_rotmd, but a count past 63 leaves copies of the sign
// instead of 0.
void spu_y_rotmad(APU_t* a, uint32_t w) {
  EachElem(a, w, 8, [](uint64_t x, uint64_t y, uint64_t) { return Sra(x, (0 - y) & 127); });
}
void spu_y_shldi(APU_t* a, uint32_t w) {
  const uint64_t n = (w >> 14) & 0x7F;
  EachElem(a, w, 8, [n](uint64_t x, uint64_t, uint64_t) { return Shl(x, n); });
}
void spu_y_rotdi(APU_t* a, uint32_t w) {
  // Six bits suffice here, since rotating a doubleword by 64 changes nothing; the shift forms need
  // the seventh bit to express an emptied result.
  const uint64_t n = (w >> 14) & 0x3F;
  EachElem(a, w, 8, [n](uint64_t x, uint64_t, uint64_t) { return Rotl(x, n); });
}
void spu_y_rotmdi(APU_t* a, uint32_t w) {
  // Bits 14 to 20 are a signed 7-bit count that is then negated. A field of 0x7C reads as -4 and
  // gives n = 4; 0x40 reads as -64 and gives 64, which shifts everything out.
  const uint64_t n = static_cast<uint64_t>(0 - (static_cast<int32_t>(w << 11) >> 25)) & 127;
  EachElem(a, w, 8, [n](uint64_t x, uint64_t, uint64_t) { return Shr(x, n); });
}
void spu_y_rotmadi(APU_t* a, uint32_t w) {
  const uint64_t n = static_cast<uint64_t>(0 - (static_cast<int32_t>(w << 11) >> 25)) & 127;
  EachElem(a, w, 8, [n](uint64_t x, uint64_t, uint64_t) { return Sra(x, n > 63 ? 63 : n); });
}

// ---- bytes and saturation ----
void spu_y_ab(APU_t* a, uint32_t w) {
  EachElem(a, w, 1, [](uint64_t x, uint64_t y, uint64_t) { return (x + y) & 0xFF; });
}
void spu_y_abi(APU_t* a, uint32_t w) {
  // The immediate is 8 bits wide, and the sum wraps within the byte: 0xF0 + 0x20 gives 0x10.
  const uint64_t imm = (w >> 14) & 0xFF;
  EachElem(a, w, 1, [imm](uint64_t x, uint64_t, uint64_t) { return (x + imm) & 0xFF; });
}
// The order is RB minus RA, and the borrow is lost: 0 - 1 gives 0xFF. The immediate form below
// likewise subtracts RA from the immediate.
void spu_y_sfb(APU_t* a, uint32_t w) {
  EachElem(a, w, 1, [](uint64_t x, uint64_t y, uint64_t) { return (y - x) & 0xFF; });
}
void spu_y_sfbi(APU_t* a, uint32_t w) {
  const uint64_t imm = (w >> 14) & 0xFF;
  EachElem(a, w, 1, [imm](uint64_t x, uint64_t, uint64_t) { return (imm - x) & 0xFF; });
}

namespace {
// Both operands are widened to 64 bits first, so the true sum reaches SatSigned. As bytes, 100 +
// 100 is 200 and comes out as 127.
void AddSigned(APU_t* a, uint32_t w, uint32_t size) {
  EachElem(a, w, size,
           [size](uint64_t x, uint64_t y, uint64_t) { return SatSigned(Signed(x, size) + Signed(y, size), size); });
}
void AddUnsigned(APU_t* a, uint32_t w, uint32_t size) {
  EachElem(a, w, size, [size](uint64_t x, uint64_t y, uint64_t) {
    // The sum of two elements of up to 4 bytes cannot wrap in 64 bits, so a carry shows as a value
    // above AllOnes. For bytes, 200 + 100 = 300 becomes 255.
    const uint64_t s = x + y;
    return s > AllOnes(size) ? AllOnes(size) : s;
  });
}
// Subtracts RA from RB. With bytes 100 in RA and -100 in RB the difference -200 is held at -128,
// that is 0x80.
void SubSigned(APU_t* a, uint32_t w, uint32_t size) {
  EachElem(a, w, size,
           [size](uint64_t x, uint64_t y, uint64_t) { return SatSigned(Signed(y, size) - Signed(x, size), size); });
}
void SubUnsigned(APU_t* a, uint32_t w, uint32_t size) {
  // The comparison stands in for a clamp at 0. There is no upper limit to test, since the
  // difference cannot exceed y.
  EachElem(a, w, size, [](uint64_t x, uint64_t y, uint64_t) { return y > x ? y - x : 0; });
}
}  // namespace

void spu_y_addsw(APU_t* a, uint32_t w) { AddSigned(a, w, 4); }
void spu_y_addsh(APU_t* a, uint32_t w) { AddSigned(a, w, 2); }
void spu_y_addsb(APU_t* a, uint32_t w) { AddSigned(a, w, 1); }
void spu_y_adduw(APU_t* a, uint32_t w) { AddUnsigned(a, w, 4); }
void spu_y_adduh(APU_t* a, uint32_t w) { AddUnsigned(a, w, 2); }
void spu_y_addub(APU_t* a, uint32_t w) { AddUnsigned(a, w, 1); }
void spu_y_sfsw(APU_t* a, uint32_t w) { SubSigned(a, w, 4); }
void spu_y_sfsh(APU_t* a, uint32_t w) { SubSigned(a, w, 2); }
void spu_y_sfsb(APU_t* a, uint32_t w) { SubSigned(a, w, 1); }
void spu_y_sfuw(APU_t* a, uint32_t w) { SubUnsigned(a, w, 4); }
void spu_y_sfuh(APU_t* a, uint32_t w) { SubUnsigned(a, w, 2); }
void spu_y_sfub(APU_t* a, uint32_t w) { SubUnsigned(a, w, 1); }

// ---- maxima and minima ----

void SPU_Extreme(APU_t* a, uint32_t w, SpuOrderKind kind, bool maximum, bool with_position) {
  const uint32_t size = KindSize(kind);
  const Quad ra = spu::Get(a, Ra(w));
  const int n = static_cast<int>(16 / size);
  // Element 0 is the first candidate, so the scan starts at 1 and needs no made-up starting key.
  int at = 0;
  for (int i = 1; i < n; ++i) {
    const int64_t k = Key(Elem(ra, size, i), kind), best = Key(Elem(ra, size, at), kind);
    // The comparison is strict, so among equal keys the one with the lowest index stays. This
    // shows in the forms that report a position.
    if (maximum ? k > best : k < best) at = i;
  }
  // The result is the element's own bits, not its key, because Key alters the pattern of negative
  // floats.
  const uint64_t value = Elem(ra, size, at);
  Quad out{};
  if (with_position) {
    spu::QSetW(out, 0, static_cast<uint32_t>(16 * at));
    spu::QSetW(out, 1, kind == SPU_ORDER_SH ? static_cast<uint32_t>(Signed(value, 2)) : static_cast<uint32_t>(value));
  } else {
    // Without a position the extreme fills the whole register, so each element of RT holds the
    // same value.
    for (int i = 0; i < n; ++i) SetElem(out, size, i, value);
  }
  spu::Put(a, Rt(w), out);
  Advance(a);
}

void spu_y_maxsb(APU_t* a, uint32_t w) { SPU_Extreme(a, w, SPU_ORDER_SB, true, false); }
void spu_y_maxsh(APU_t* a, uint32_t w) { SPU_Extreme(a, w, SPU_ORDER_SH, true, false); }
void spu_y_maxsw(APU_t* a, uint32_t w) { SPU_Extreme(a, w, SPU_ORDER_SW, true, false); }
void spu_y_maxfw(APU_t* a, uint32_t w) { SPU_Extreme(a, w, SPU_ORDER_FW, true, false); }
void spu_y_maxub(APU_t* a, uint32_t w) { SPU_Extreme(a, w, SPU_ORDER_UB, true, false); }
void spu_y_maxuh(APU_t* a, uint32_t w) { SPU_Extreme(a, w, SPU_ORDER_UH, true, false); }
void spu_y_maxuw(APU_t* a, uint32_t w) { SPU_Extreme(a, w, SPU_ORDER_UW, true, false); }
void spu_y_minsb(APU_t* a, uint32_t w) { SPU_Extreme(a, w, SPU_ORDER_SB, false, false); }
void spu_y_minsh(APU_t* a, uint32_t w) { SPU_Extreme(a, w, SPU_ORDER_SH, false, false); }
void spu_y_minsw(APU_t* a, uint32_t w) { SPU_Extreme(a, w, SPU_ORDER_SW, false, false); }
void spu_y_minfw(APU_t* a, uint32_t w) { SPU_Extreme(a, w, SPU_ORDER_FW, false, false); }
void spu_y_minub(APU_t* a, uint32_t w) { SPU_Extreme(a, w, SPU_ORDER_UB, false, false); }
void spu_y_minuh(APU_t* a, uint32_t w) { SPU_Extreme(a, w, SPU_ORDER_UH, false, false); }
void spu_y_minuw(APU_t* a, uint32_t w) { SPU_Extreme(a, w, SPU_ORDER_UW, false, false); }
void spu_y_maxpsb(APU_t* a, uint32_t w) { SPU_Extreme(a, w, SPU_ORDER_SB, true, true); }
void spu_y_maxpsh(APU_t* a, uint32_t w) { SPU_Extreme(a, w, SPU_ORDER_SH, true, true); }
void spu_y_maxpsw(APU_t* a, uint32_t w) { SPU_Extreme(a, w, SPU_ORDER_SW, true, true); }
void spu_y_maxpfw(APU_t* a, uint32_t w) { SPU_Extreme(a, w, SPU_ORDER_FW, true, true); }
void spu_y_maxpub(APU_t* a, uint32_t w) { SPU_Extreme(a, w, SPU_ORDER_UB, true, true); }
void spu_y_maxpuh(APU_t* a, uint32_t w) { SPU_Extreme(a, w, SPU_ORDER_UH, true, true); }
void spu_y_maxpuw(APU_t* a, uint32_t w) { SPU_Extreme(a, w, SPU_ORDER_UW, true, true); }
void spu_y_minpsb(APU_t* a, uint32_t w) { SPU_Extreme(a, w, SPU_ORDER_SB, false, true); }
void spu_y_minpsh(APU_t* a, uint32_t w) { SPU_Extreme(a, w, SPU_ORDER_SH, false, true); }
void spu_y_minpsw(APU_t* a, uint32_t w) { SPU_Extreme(a, w, SPU_ORDER_SW, false, true); }
void spu_y_minpfw(APU_t* a, uint32_t w) { SPU_Extreme(a, w, SPU_ORDER_FW, false, true); }
void spu_y_minpub(APU_t* a, uint32_t w) { SPU_Extreme(a, w, SPU_ORDER_UB, false, true); }
void spu_y_minpuh(APU_t* a, uint32_t w) { SPU_Extreme(a, w, SPU_ORDER_UH, false, true); }
void spu_y_minpuw(APU_t* a, uint32_t w) { SPU_Extreme(a, w, SPU_ORDER_UW, false, true); }

// ---- sums ----

void spu_y_sumbh(APU_t* a, uint32_t w) {
  const Quad ra = spu::Get(a, Ra(w)), rb = spu::Get(a, Rb(w));
  for (int k = 0; k < 4; ++k) {
    // Four bytes add up to at most 1020, so the cast to 16 bits loses nothing. RB's sum goes to
    // the even halfword of word k and RA's to the odd one.
    uint32_t sb = 0, sa = 0;
    for (int j = 0; j < 4; ++j) {
      sb += rb.b[4 * k + j];
      sa += ra.b[4 * k + j];
    }
    spu::SetH(a, Rt(w), 2 * k, static_cast<uint16_t>(sb));
    spu::SetH(a, Rt(w), 2 * k + 1, static_cast<uint16_t>(sa));
  }
  Advance(a);
}

void spu_y_sumhw(APU_t* a, uint32_t w) {
  const Quad ra = spu::Get(a, Ra(w)), rb = spu::Get(a, Rb(w));
  // The sums alternate like the bytes of spu_y_sumbh: words 0 and 2 come from RB, words 1 and 3
  // from RA, with the first four halfwords in the first pair.
  uint32_t s[4] = {0, 0, 0, 0};
  for (int j = 0; j < 4; ++j) {
    s[0] += spu::QH(rb, j);
    s[1] += spu::QH(ra, j);
    s[2] += spu::QH(rb, 4 + j);
    s[3] += spu::QH(ra, 4 + j);
  }
  for (int i = 0; i < 4; ++i) spu::SetW(a, Rt(w), i, s[i]);
  Advance(a);
}

void spu_y_addpw(APU_t* a, uint32_t w) {
  // Copies are needed because RT is written word by word. If RT were RA and read live, word 0
  // would already be replaced when word 1 adds up RA's first pair.
  const Quad ra = spu::Get(a, Ra(w)), rb = spu::Get(a, Rb(w));
  spu::SetW(a, Rt(w), 0, spu::QW(rb, 0) + spu::QW(rb, 1));
  spu::SetW(a, Rt(w), 1, spu::QW(ra, 0) + spu::QW(ra, 1));
  spu::SetW(a, Rt(w), 2, spu::QW(rb, 2) + spu::QW(rb, 3));
  spu::SetW(a, Rt(w), 3, spu::QW(ra, 2) + spu::QW(ra, 3));
  Advance(a);
}

// ---- medians and masked compares ----

void SPU_Median(APU_t* a, uint32_t w, SpuOrderKind kind) {
  const uint32_t size = KindSize(kind);
  // The third value is the old content of RT, which the result then replaces.
  EachElem(a, w, size, [kind](uint64_t x, uint64_t y, uint64_t z) {
    const int64_t kx = Key(x, kind), ky = Key(y, kind), kz = Key(z, kind);
    // Tests whether y, then x, lies between the other two, in either direction; if neither does,
    // it must be z. For 5, 9, 7 both tests fail and 7 is returned. Equal keys satisfy the <=
    // tests, so ties need no case of their own.
    if ((kx <= ky && ky <= kz) || (kz <= ky && ky <= kx)) return y;
    if ((ky <= kx && kx <= kz) || (kz <= kx && kx <= ky)) return x;
    return z;
  });
}

void spu_y_medfw(APU_t* a, uint32_t w) { SPU_Median(a, w, SPU_ORDER_FW); }
void spu_y_meduw(APU_t* a, uint32_t w) { SPU_Median(a, w, SPU_ORDER_UW); }
void spu_y_medsw(APU_t* a, uint32_t w) { SPU_Median(a, w, SPU_ORDER_SW); }
void spu_y_meduh(APU_t* a, uint32_t w) { SPU_Median(a, w, SPU_ORDER_UH); }
void spu_y_medsh(APU_t* a, uint32_t w) { SPU_Median(a, w, SPU_ORDER_SH); }
void spu_y_medub(APU_t* a, uint32_t w) { SPU_Median(a, w, SPU_ORDER_UB); }
void spu_y_medsb(APU_t* a, uint32_t w) { SPU_Median(a, w, SPU_ORDER_SB); }

namespace {
void MaskedEqual(APU_t* a, uint32_t w, uint32_t size) {
  // RT's old element is the mask of bits that must agree. Bytes 0x12 and 0x1F under mask 0xF0
  // differ by 0x0D, which the mask removes, so the result is 0xFF. A mask of 0 matches everything.
  EachElem(a, w, size, [size](uint64_t x, uint64_t y, uint64_t t) { return ((x ^ y) & t) == 0 ? AllOnes(size) : 0; });
}
}  // namespace

void spu_y_mceqw(APU_t* a, uint32_t w) { MaskedEqual(a, w, 4); }
void spu_y_mceqh(APU_t* a, uint32_t w) { MaskedEqual(a, w, 2); }
void spu_y_mceqb(APU_t* a, uint32_t w) { MaskedEqual(a, w, 1); }

// Bits of RB's word: 0-4 the rotate count, 16-20 the lowest bit kept,
// 24-29 the bound (kept only below it when under 32).
void spu_y_rotx(APU_t* a, uint32_t w) {
  EachElem(a, w, 4, [](uint64_t x, uint64_t y, uint64_t) {
    // Worked example: RB 0x08040004 asks for rotate 4, low 4, bound 8. RA 0x12345678 rotates to
    // 0x23456781, loses its low 4 bits (0x23456780), and below bit 8 there remains 0x80.
    uint32_t v = std::rotl(static_cast<uint32_t>(x), static_cast<int>(y & 31));
    const uint32_t low = (y >> 16) & 31, high = (y >> 24) & 63;
    v &= ~((1u << low) - 1);
    // A bound of 32 or more means no upper cut, and the test also keeps the shift count legal. A
    // bound at or below low leaves 0.
    if (high < 32) v &= (1u << high) - 1;
    return uint64_t{v};
  });
}

// ---- loads with splat ----

void SPU_LoadSplat(APU_t* a, uint32_t w, uint32_t size, uint32_t count) {
  // Rounds the address down to a multiple of size. The mask works for powers of two, which the
  // sizes 1, 2, 4, 8 and 16 are.
  const uint32_t address = spu::W(a, Ra(w), 0) & ~(size - 1);
  uint8_t e[16];
  // Each byte address is masked with lslr on its own. The element is gathered in e before RT is
  // touched, so RT may be the address register.
  for (uint32_t k = 0; k < size; ++k) e[k] = a->ls[(address + k) & a->lslr];
  // Bit 15 of the instruction asks for the element's bytes in reverse order. With size 1 the loop
  // has no steps and the bit has no effect.
  if (w & (1u << 15))
    for (uint32_t k = 0; k < size / 2; ++k) std::swap(e[k], e[size - 1 - k]);
  // Writes straight into the register and covers just count * size bytes. spu_y_lsb4, for one,
  // changes bytes 0 to 3 and leaves the other 12 as they were.
  for (uint32_t i = 0; i < count; ++i) std::memcpy(&a->reg[Rt(w)][i * size], e, size);
  Advance(a);
}

void spu_y_lsb16(APU_t* a, uint32_t w) { SPU_LoadSplat(a, w, 1, 16); }
void spu_y_lsb8(APU_t* a, uint32_t w) { SPU_LoadSplat(a, w, 1, 8); }
void spu_y_lsb4(APU_t* a, uint32_t w) { SPU_LoadSplat(a, w, 1, 4); }
void spu_y_lsb2(APU_t* a, uint32_t w) { SPU_LoadSplat(a, w, 1, 2); }
void spu_y_lsh8(APU_t* a, uint32_t w) { SPU_LoadSplat(a, w, 2, 8); }
void spu_y_lsh4(APU_t* a, uint32_t w) { SPU_LoadSplat(a, w, 2, 4); }
void spu_y_lsh2(APU_t* a, uint32_t w) { SPU_LoadSplat(a, w, 2, 2); }
void spu_y_lsw4(APU_t* a, uint32_t w) { SPU_LoadSplat(a, w, 4, 4); }
void spu_y_lsw2(APU_t* a, uint32_t w) { SPU_LoadSplat(a, w, 4, 2); }
void spu_y_lsd2(APU_t* a, uint32_t w) { SPU_LoadSplat(a, w, 8, 2); }
// One element of 16 bytes: a plain aligned quadword load, or one with all 16 bytes reversed when
// bit 15 is set.
void spu_y_lsq(APU_t* a, uint32_t w) { SPU_LoadSplat(a, w, 16, 1); }

// ---- further members ----

void spu_y_rel(APU_t* a, uint32_t w) {
  // A signed 18-bit field at bits 7 to 24, from -131072 to 131071. It is added to pc unscaled, so
  // it counts bytes.
  const int32_t imm = static_cast<int32_t>(w << 7) >> 14;
  const uint32_t v = (a->pc + static_cast<uint32_t>(imm)) & a->lslr;
  for (int i = 0; i < 4; ++i) spu::SetW(a, Rt(w), i, v);
  Advance(a);
}

void spu_y_gatherw(APU_t* a, uint32_t w) {
  // The addresses must come from copies: RT is written inside the loop, and with RT equal to RA or
  // RB a live read would see loaded data instead of an address.
  const Quad ra = spu::Get(a, Ra(w)), rb = spu::Get(a, Rb(w));
  for (int i = 0; i < 4; ++i) {
    // Each slot has its own address, the wrapping sum of the two words, rounded down to a word
    // boundary.
    const uint32_t at = (spu::QW(ra, i) + spu::QW(rb, i)) & ~3u;
    uint32_t v = 0;
    for (uint32_t k = 0; k < 4; ++k) v = (v << 8) | a->ls[(at + k) & a->lslr];
    spu::SetW(a, Rt(w), i, v);
  }
  Advance(a);
}

void spu_y_nop(APU_t* a, uint32_t) { Advance(a); }

void spu_y_quietstop(APU_t* a, uint32_t) {
  a->status &= ~1u;
  // npc is taken from pc before Advance is called, so it names the instruction that follows this
  // one.
  a->npc = a->pc + 4;
  a->run_control = 0;
  Advance(a);
}

void spu_y_cswde(APU_t* a, uint32_t w) { WordsToDoubles(a, w, 0, true); }
void spu_y_cswdo(APU_t* a, uint32_t w) { WordsToDoubles(a, w, 1, true); }
void spu_y_cuwde(APU_t* a, uint32_t w) { WordsToDoubles(a, w, 0, false); }
void spu_y_cuwdo(APU_t* a, uint32_t w) { WordsToDoubles(a, w, 1, false); }
void spu_y_cdswe(APU_t* a, uint32_t w) { DoublesToWords(a, w, 0, true); }
void spu_y_cdswo(APU_t* a, uint32_t w) { DoublesToWords(a, w, 1, true); }
void spu_y_cduwe(APU_t* a, uint32_t w) { DoublesToWords(a, w, 0, false); }
void spu_y_cduwo(APU_t* a, uint32_t w) { DoublesToWords(a, w, 1, false); }

void spu_y_drecip(APU_t* a, uint32_t w) {
  // Each doubleword is read and written in the same step, so RT may be RA. The division is the
  // host's; fpscr is left alone.
  for (int d = 0; d < 2; ++d)
    spu::SetD(a, Rt(w), d, std::bit_cast<uint64_t>(1.0 / std::bit_cast<double>(spu::D(a, Ra(w), d))));
  Advance(a);
}

void spu_y_fpadd(APU_t* a, uint32_t w) { Pairwise(a, w, 0); }
void spu_y_fpsub(APU_t* a, uint32_t w) { Pairwise(a, w, 1); }
void spu_y_fpmul(APU_t* a, uint32_t w) { Pairwise(a, w, 2); }

void spu_y_cfltu2(APU_t* a, uint32_t w) {
  // The scale comes from the 8-bit field at bits 14 to 21 and is worked out once for all four
  // slots.
  const uint32_t scale = SPU_FloatToIntScale((w >> 14) & 0xFF);
  for (int i = 0; i < 4; ++i) spu::SetW(a, Rt(w), i, SPU_SingleToUInt(spu::W(a, Ra(w), i), scale));
  Advance(a);
}

// The interpolation per slot on the register file: RA the value, RB the
// estimate. A step or y field out of its range ends the program.
void spu_y_fi2(APU_t* a, uint32_t w) {
  for (int i = 0; i < 4; ++i) {
    // Both words of a slot are read before that slot is written, and no slot looks at another, so
    // RT may overlap either source.
    const uint32_t y = spu::W(a, Ra(w), i), b = spu::W(a, Rb(w), i);
    const uint32_t step = b & 0x3FF, yfrac = y & 0x7FFFF;
    if (((b >> 23) & 255) != 0 && step != 0 && yfrac != 0) {
      if (std::bit_width(step) > 10) {
        std::fputs("something is wrong with step value in fi instruction\n", stderr);
        Sim_Exit(1);
      }
      if (std::bit_width(yfrac) > 19) {
        std::fputs("something is wrong with y value in fi instruction\n", stderr);
        Sim_Exit(1);
      }
    }
    spu::SetW(a, Rt(w), i, SPU_FP_FiModel(y, b).word);
  }
  Advance(a);
}
