// What the fixed-point instructions compute, as pure functions of plain
// values: sums with their carries, products, quotients with their undefined
// cases, rotates and masks, shifts with the algebraic carry, counts and
// extensions, compare and record-form field values, trap and branch
// conditions. The semantic routines and the fast interpreter's handlers
// both compute through these, each with its own way of reading operands
// and writing results; nothing here touches a thread.
#pragma once

#include <cstdint>

namespace fxval {

// ---- Bits, masks and rotates (bit 0 the most significant).

// MASK(b, e) with ones from bit b to bit e, wrapping when e < b.
// (The shift of ~0 >> (e + 1) is split in two, so that e = 63 needs no
// test.)
constexpr uint64_t Mask(unsigned b, unsigned e) {
  b &= 63;
  e &= 63;
  const uint64_t m = (~0ull >> b) ^ ((~0ull >> e) >> 1);
  return e >= b ? m : ~m;
}
// ROTL64 by n modulo 64 (the form the compiler turns into one rotate).
[[gnu::always_inline]] inline uint64_t Rotl64(uint64_t x, unsigned n) {
  n &= 63;
  return (x << n) | (x >> ((64 - n) & 63));
}
// ROTL64 of the low word copied into both halves (ROTL32).
[[gnu::always_inline]] inline uint64_t Rotl32(uint64_t x, unsigned n) {
  const uint64_t low = x & 0xFFFFFFFFull;
  return Rotl64((low << 32) | low, n);
}

// MASK(MB + 32, ME + 32) of the word rotates for every MB, ME: the two
// fields sit side by side in the instruction word, so one index finds it.
struct Word_Masks {
  uint64_t mask[1024];
};
constexpr Word_Masks Make_Word_Masks() {
  Word_Masks m{};
  for (unsigned k = 0; k < 1024; ++k) m.mask[k] = Mask((k >> 5) + 32, (k & 31) + 32);
  return m;
}
inline constexpr Word_Masks kWordMasks = Make_Word_Masks();
[[gnu::always_inline]] inline uint64_t Word_Mask(uint32_t word) { return kWordMasks.mask[(word >> 1) & 0x3FF]; }

// ---- Logical operations of rS and rB.

[[gnu::always_inline]] inline uint64_t And(uint64_t s, uint64_t b) { return s & b; }
[[gnu::always_inline]] inline uint64_t Andc(uint64_t s, uint64_t b) { return s & ~b; }
[[gnu::always_inline]] inline uint64_t Or(uint64_t s, uint64_t b) { return s | b; }
[[gnu::always_inline]] inline uint64_t Orc(uint64_t s, uint64_t b) { return s | ~b; }
[[gnu::always_inline]] inline uint64_t Xor(uint64_t s, uint64_t b) { return s ^ b; }
[[gnu::always_inline]] inline uint64_t Eqv(uint64_t s, uint64_t b) { return ~(s ^ b); }
[[gnu::always_inline]] inline uint64_t Nand(uint64_t s, uint64_t b) { return ~(s & b); }
[[gnu::always_inline]] inline uint64_t Nor(uint64_t s, uint64_t b) { return ~(s | b); }

// ---- Extend and count.

[[gnu::always_inline]] inline uint64_t Extsb(uint64_t s) {
  return static_cast<uint64_t>(static_cast<int64_t>(static_cast<int8_t>(s)));
}
[[gnu::always_inline]] inline uint64_t Extsh(uint64_t s) {
  return static_cast<uint64_t>(static_cast<int64_t>(static_cast<int16_t>(s)));
}
[[gnu::always_inline]] inline uint64_t Extsw(uint64_t s) {
  return static_cast<uint64_t>(static_cast<int64_t>(static_cast<int32_t>(s)));
}
[[gnu::always_inline]] inline uint64_t Cntlzw(uint64_t s) {
  const uint32_t w = static_cast<uint32_t>(s);
  return w ? static_cast<uint64_t>(__builtin_clz(w)) : 32;
}
[[gnu::always_inline]] inline uint64_t Cntlzd(uint64_t s) {
  return s ? static_cast<uint64_t>(__builtin_clzll(s)) : 64;
}

// ---- Sums: a + b + c (c is 0 or 1), rA the add's own rA.

// The carry out of the width's top bit.
[[gnu::always_inline]] inline int Carry_Out(uint64_t a, uint64_t b, uint64_t c, int width) {
  if (width == 64) return static_cast<int>((static_cast<unsigned __int128>(a) + b + c) >> 64);
  return static_cast<int>((((a & 0xFFFFFFFFull) + (b & 0xFFFFFFFFull) + c) >> 32) & 1);
}

// Offset carry: out of the low 48 bits when rA's top 16 bits are clear,
// else out of the low 24 bits.
[[gnu::always_inline]] inline int Offset_Carry(uint64_t a, uint64_t b, uint64_t c, uint64_t ra) {
  if ((ra >> 48) == 0) {
    constexpr uint64_t k48 = 0xFFFFFFFFFFFFull;
    return static_cast<int>((((a & k48) + (b & k48) + c) >> 48) & 1);
  }
  constexpr uint64_t k24 = 0xFFFFFFull;
  return static_cast<int>((((a & k24) + (b & k24) + c) >> 24) & 1);
}

// CA, OV and OC of a sum at the width.
struct Sum_Flags {
  int ca, ov, oc;
};
[[gnu::always_inline]] inline Sum_Flags Flags_Of_Sum(uint64_t a, uint64_t b, uint64_t c, int width, uint64_t ra) {
  const int top = width - 1;
  const uint64_t m = (1ull << top) - 1;
  // OV: the carry into the top bit differs from the carry out of it.
  const int ci = static_cast<int>((((a & m) + (b & m) + c) >> top) & 1);
  Sum_Flags f;
  f.ca = Carry_Out(a, b, c, width);
  f.ov = f.ca ^ ci;
  f.oc = Offset_Carry(a, b, c, ra);
  return f;
}

// ---- Products.

[[gnu::always_inline]] inline int64_t Mullw_Product(uint64_t a, uint64_t b) {
  return static_cast<int64_t>(static_cast<int32_t>(a)) * static_cast<int64_t>(static_cast<int32_t>(b));
}
// OV of mullwo: the product does not fit in 32 signed bits.
[[gnu::always_inline]] inline bool Mullw_Overflows(int64_t p) {
  const int64_t high = p >> 31;
  return high != 0 && high != -1;
}

// The high product word of mulhw/mulhwu, placed as the processor's options
// ask: extended (sign or zero) by default, doubled into both halves with
// `doubles`, then the high half cleared with `zeros`.
[[gnu::always_inline]] inline uint64_t Place_High_Word(uint32_t word, bool is_signed, bool doubles, bool zeros) {
  uint64_t v = is_signed ? Extsw(word) : word;
  if (doubles) v = (static_cast<uint64_t>(word) << 32) | word;
  if (zeros) v &= 0xFFFFFFFFull;
  return v;
}
[[gnu::always_inline]] inline uint32_t Mulhw_Word(uint64_t a, uint64_t b) {
  return static_cast<uint32_t>(static_cast<uint64_t>(Mullw_Product(a, b)) >> 32);
}
[[gnu::always_inline]] inline uint32_t Mulhwu_Word(uint64_t a, uint64_t b) {
  return static_cast<uint32_t>(((a & 0xFFFFFFFFull) * (b & 0xFFFFFFFFull)) >> 32);
}
// The high doubleword of the 128-bit product of mulhd (signed) and mulhdu.
[[gnu::always_inline]] inline uint64_t Mulhd_High(uint64_t a, uint64_t b) {
  const __int128 p = static_cast<__int128>(static_cast<int64_t>(a)) * static_cast<__int128>(static_cast<int64_t>(b));
  return static_cast<uint64_t>(static_cast<unsigned __int128>(p) >> 64);
}
[[gnu::always_inline]] inline uint64_t Mulhdu_High(uint64_t a, uint64_t b) {
  return static_cast<uint64_t>((static_cast<unsigned __int128>(a) * static_cast<unsigned __int128>(b)) >> 64);
}

// ---- Quotients. An invalid divide (by zero, or the most negative value by
// -1) gives 0, or rA itself for a divide by zero where `zero_copies_ra()`
// holds; the word divides then clear the high half where `clears_high`.
// zero_copies_ra is asked only for a divide by zero, so that the common
// case reads no option.

struct Quotient {
  uint64_t value;
  bool invalid;
};
template <typename Copies>
[[gnu::always_inline]] inline Quotient Divw(uint64_t a, uint64_t b, Copies zero_copies_ra, bool clears_high) {
  const int32_t x = static_cast<int32_t>(a), y = static_cast<int32_t>(b);
  Quotient q{0, false};
  if (y == 0) {
    q.invalid = true;
    if (zero_copies_ra()) q.value = a;
  } else if (x == INT32_MIN && y == -1) {
    q.invalid = true;
  } else {
    q.value = Extsw(static_cast<uint32_t>(x / y));
  }
  if (clears_high) q.value &= 0xFFFFFFFFull;
  return q;
}
template <typename Copies>
[[gnu::always_inline]] inline Quotient Divwu(uint64_t a, uint64_t b, Copies zero_copies_ra, bool clears_high) {
  const uint32_t x = static_cast<uint32_t>(a), y = static_cast<uint32_t>(b);
  Quotient q{0, false};
  if (y == 0) {
    q.invalid = true;
    if (zero_copies_ra()) q.value = a;
  } else {
    q.value = x / y;
  }
  if (clears_high) q.value &= 0xFFFFFFFFull;
  return q;
}
template <typename Copies>
[[gnu::always_inline]] inline Quotient Divd(uint64_t a, uint64_t b, Copies zero_copies_ra) {
  const int64_t x = static_cast<int64_t>(a), y = static_cast<int64_t>(b);
  Quotient q{0, false};
  if (y == 0) {
    q.invalid = true;
    if (zero_copies_ra()) q.value = a;
  } else if (x == INT64_MIN && y == -1) {
    q.invalid = true;
  } else {
    q.value = static_cast<uint64_t>(x / y);
  }
  return q;
}
template <typename Copies>
[[gnu::always_inline]] inline Quotient Divdu(uint64_t a, uint64_t b, Copies zero_copies_ra) {
  Quotient q{0, false};
  if (b == 0) {
    q.invalid = true;
    if (zero_copies_ra()) q.value = a;
  } else {
    q.value = a / b;
  }
  return q;
}

// ---- Rotates with masks. sh, mb and me are the instruction's fields (the
// 64-bit forms' split fields already joined).

[[gnu::always_inline]] inline uint64_t Rlwinm(uint64_t s, unsigned sh, uint64_t word_mask) {
  return Rotl32(s, sh) & word_mask;
}
[[gnu::always_inline]] inline uint64_t Rlwnm(uint64_t s, uint64_t b, uint64_t word_mask) {
  return Rotl32(s, static_cast<unsigned>(b & 31)) & word_mask;
}
[[gnu::always_inline]] inline uint64_t Rlwimi(uint64_t s, uint64_t a, unsigned sh, uint64_t word_mask) {
  return (Rotl32(s, sh) & word_mask) | (a & ~word_mask);
}
[[gnu::always_inline]] inline uint64_t Rldicl(uint64_t s, unsigned sh, unsigned mb) {
  return Rotl64(s, sh) & Mask(mb, 63);
}
[[gnu::always_inline]] inline uint64_t Rldicr(uint64_t s, unsigned sh, unsigned me) {
  return Rotl64(s, sh) & Mask(0, me);
}
[[gnu::always_inline]] inline uint64_t Rldic(uint64_t s, unsigned sh, unsigned mb) {
  return Rotl64(s, sh) & Mask(mb, 63 - sh);
}
[[gnu::always_inline]] inline uint64_t Rldimi(uint64_t s, uint64_t a, unsigned sh, unsigned mb) {
  const uint64_t m = Mask(mb, 63 - sh);
  return (Rotl64(s, sh) & m) | (a & ~m);
}
[[gnu::always_inline]] inline uint64_t Rldcl(uint64_t s, uint64_t b, unsigned mb) {
  return Rotl64(s, static_cast<unsigned>(b & 63)) & Mask(mb, 63);
}
[[gnu::always_inline]] inline uint64_t Rldcr(uint64_t s, uint64_t b, unsigned me) {
  return Rotl64(s, static_cast<unsigned>(b & 63)) & Mask(0, me);
}

// ---- Shifts by rB: a count with the width's bit set shifts everything out.

[[gnu::always_inline]] inline uint64_t Slw(uint64_t s, uint64_t b) {
  if (b & 0x20) return 0;
  const unsigned n = static_cast<unsigned>(b & 31);
  return Rotl32(s, n) & Mask(32, 63 - n);
}
[[gnu::always_inline]] inline uint64_t Srw(uint64_t s, uint64_t b) {
  if (b & 0x20) return 0;
  const unsigned n = static_cast<unsigned>(b & 63);
  return Rotl32(s, 64 - n) & Mask(n + 32, 63);
}
[[gnu::always_inline]] inline uint64_t Sld(uint64_t s, uint64_t b) {
  if (b & 0x40) return 0;
  const unsigned n = static_cast<unsigned>(b & 63);
  return Rotl64(s, n) & Mask(0, 63 - n);
}
[[gnu::always_inline]] inline uint64_t Srd(uint64_t s, uint64_t b) {
  if (b & 0x40) return 0;
  const unsigned n = static_cast<unsigned>(b & 63);
  return Rotl64(s, 64 - n) & Mask(n, 63);
}

// The algebraic shifts: the result and CA, set when the source is negative
// and one bits were shifted out (of the low word only, for the word forms).
struct Shifted {
  uint64_t value;
  bool ca;
};
[[gnu::always_inline]] inline Shifted Shift_Algebraic(uint64_t rot, uint64_t m, bool negative, bool word_form) {
  if (!negative) return {rot & m, false};
  uint64_t out = rot & ~m;
  if (word_form) out &= 0xFFFFFFFFull;
  return {(rot & m) | ~m, out != 0};
}
[[gnu::always_inline]] inline Shifted Srawi(uint64_t s, unsigned sh) {
  return Shift_Algebraic(Rotl32(s, 64 - sh), Mask(sh + 32, 63), (s >> 31) & 1, true);
}
[[gnu::always_inline]] inline Shifted Sraw(uint64_t s, uint64_t b) {
  const unsigned n = static_cast<unsigned>(b & 31);
  const uint64_t m = (b & 0x20) ? 0 : Mask(n + 32, 63);
  return Shift_Algebraic(Rotl32(s, 64 - n), m, (s >> 31) & 1, true);
}
[[gnu::always_inline]] inline Shifted Sradi(uint64_t s, unsigned sh) {
  return Shift_Algebraic(Rotl64(s, 64 - sh), Mask(sh, 63), s >> 63, false);
}
[[gnu::always_inline]] inline Shifted Srad(uint64_t s, uint64_t b) {
  const unsigned n = static_cast<unsigned>(b & 63);
  const uint64_t m = (b & 0x40) ? 0 : Mask(n, 63);
  return Shift_Algebraic(Rotl64(s, 64 - n), m, s >> 63, false);
}

// ---- Compares and record forms: the LT, GT, EQ bits of a CR field (8, 4,
// 2), without SO.

[[gnu::always_inline]] inline uint32_t Order_Bits(bool lt, bool gt) { return lt ? 8u : gt ? 4u : 2u; }
// cmp/cmpi: doubleword (`l`) or low word, signed.
[[gnu::always_inline]] inline uint32_t Compare_Signed(uint64_t a, uint64_t b, bool l) {
  if (l) {
    const int64_t x = static_cast<int64_t>(a), y = static_cast<int64_t>(b);
    return Order_Bits(x < y, x > y);
  }
  const int32_t x = static_cast<int32_t>(a), y = static_cast<int32_t>(b);
  return Order_Bits(x < y, x > y);
}
// cmpl/cmpli: doubleword (`l`) or low word, unsigned.
[[gnu::always_inline]] inline uint32_t Compare_Logical(uint64_t a, uint64_t b, bool l) {
  if (!l) {
    a &= 0xFFFFFFFFull;
    b &= 0xFFFFFFFFull;
  }
  return Order_Bits(a < b, a > b);
}
// CR0 of a record form: the result against 0, in 64 bits (`wide`) or its
// low word.
[[gnu::always_inline]] inline uint32_t Result_Bits(uint64_t result, bool wide) {
  const int64_t v = wide ? static_cast<int64_t>(result) : static_cast<int64_t>(static_cast<int32_t>(result));
  return v < 0 ? 8u : v > 0 ? 4u : 2u;
}
// The CR with field f (0 the most significant) set to value.
[[gnu::always_inline]] inline uint32_t With_Field(uint32_t cr, unsigned f, uint32_t value) {
  const unsigned shift = 4 * (7 - f);
  return (cr & ~(0xFu << shift)) | (value << shift);
}
// The CR with bit bt (0 the most significant) set to bit & 1.
[[gnu::always_inline]] inline uint32_t With_Bit(uint32_t cr, unsigned bt, uint32_t bit) {
  const unsigned shift = 31 - bt;
  return (cr & ~(1u << shift)) | ((bit & 1) << shift);
}
// Bit b of the CR.
[[gnu::always_inline]] inline uint32_t Cr_Bit(uint32_t cr, unsigned b) { return (cr >> (31 - b)) & 1; }

// ---- Traps: the TO field's conditions on a and b.

[[gnu::always_inline]] inline bool Trap_Condition(uint32_t to, uint64_t a, uint64_t b) {
  const int64_t sa = static_cast<int64_t>(a), sb = static_cast<int64_t>(b);
  return ((to & 0x10) && sa < sb) || ((to & 0x08) && sa > sb) || ((to & 0x04) && a == b) || ((to & 0x02) && a < b) ||
         ((to & 0x01) && a > b);
}

// ---- Branch conditions of the BO field.

constexpr uint32_t kBoNoCr = 0x10;     // do not test the CR
constexpr uint32_t kBoCrTrue = 0x08;   // the CR bit value that makes the condition true
constexpr uint32_t kBoNoCtr = 0x04;    // do not decrement CTR
constexpr uint32_t kBoCtrZero = 0x02;  // with a decrement: branch when the new CTR is zero

// The CTR condition of the decremented CTR, in 64 bits (`wide`) or its low
// word.
[[gnu::always_inline]] inline bool Ctr_Condition(uint32_t bo, uint64_t decremented, bool wide) {
  const bool nonzero = wide ? decremented != 0 : static_cast<uint32_t>(decremented) != 0;
  return (bo & kBoCtrZero) ? !nonzero : nonzero;
}
// The CR condition on the value of bit BI.
[[gnu::always_inline]] inline bool Cr_Condition(uint32_t bo, uint32_t bit) {
  return (bo & kBoCrTrue) ? bit != 0 : bit == 0;
}

}  // namespace fxval
