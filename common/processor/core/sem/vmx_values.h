// What the hot integer vector instructions compute, as pure functions of
// register values: word sums, element shifts and rotates of words, signed
// word minimum and maximum, the odd unsigned halfword products, the
// unsigned halfword multiply-sum, and vperm's byte selection. The semantic
// routines and the fast interpreter's handlers both compute through these,
// each with its own way of reading operands and writing results; nothing
// here touches a thread.
//
// A register value is kept as two 64-bit halves: half 0 holds bytes 0-7 and
// half 1 bytes 8-15 of its big-endian image; word 0 (the most significant)
// is the high word of half 0.
#pragma once

#include <bit>
#include <cstdint>

#include "common/utils/guest_endian.h"

struct VMX_Vec {
  uint64_t half[2];
};

namespace vxval {

// ---- Words of a value.

[[gnu::always_inline]] inline uint32_t Word(const VMX_Vec& v, int i) {
  return static_cast<uint32_t>(v.half[(i >> 1) & 1] >> ((i & 1) ? 0 : 32));
}
[[gnu::always_inline]] inline VMX_Vec From_Words(uint32_t w0, uint32_t w1, uint32_t w2, uint32_t w3) {
  return VMX_Vec{{(uint64_t{w0} << 32) | w1, (uint64_t{w2} << 32) | w3}};
}
// op applied to each word of a and the same word of b.
template <typename Op>
[[gnu::always_inline]] inline VMX_Vec Each_Word(const VMX_Vec& a, const VMX_Vec& b, Op op) {
  return From_Words(op(Word(a, 0), Word(b, 0)), op(Word(a, 1), Word(b, 1)), op(Word(a, 2), Word(b, 2)),
                    op(Word(a, 3), Word(b, 3)));
}

// ---- Modulo word sums (vadduwm): the two words of a half at once, the
// carry out of the low word kept from the high one.
[[gnu::always_inline]] inline uint64_t Add_Word_Pairs(uint64_t x, uint64_t y) {
  constexpr uint64_t kLow31 = 0x7FFFFFFF7FFFFFFFull, kTop = 0x8000000080000000ull;
  return ((x & kLow31) + (y & kLow31)) ^ ((x ^ y) & kTop);
}
[[gnu::always_inline]] inline VMX_Vec Add_Words(const VMX_Vec& a, const VMX_Vec& b) {
  return VMX_Vec{{Add_Word_Pairs(a.half[0], b.half[0]), Add_Word_Pairs(a.half[1], b.half[1])}};
}

// ---- Word shifts and rotates (vslw, vsrw, vsraw, vrlw): each word of a by
// the low 5 bits of the same word of b.
[[gnu::always_inline]] inline VMX_Vec Shift_Left_Words(const VMX_Vec& a, const VMX_Vec& b) {
  return Each_Word(a, b, [](uint32_t x, uint32_t n) { return x << (n & 31); });
}
[[gnu::always_inline]] inline VMX_Vec Shift_Right_Words(const VMX_Vec& a, const VMX_Vec& b) {
  return Each_Word(a, b, [](uint32_t x, uint32_t n) { return x >> (n & 31); });
}
[[gnu::always_inline]] inline VMX_Vec Shift_Right_Algebraic_Words(const VMX_Vec& a, const VMX_Vec& b) {
  return Each_Word(a, b, [](uint32_t x, uint32_t n) {
    return static_cast<uint32_t>(static_cast<int32_t>(x) >> (n & 31));
  });
}
[[gnu::always_inline]] inline VMX_Vec Rotate_Words(const VMX_Vec& a, const VMX_Vec& b) {
  return Each_Word(a, b, [](uint32_t x, uint32_t n) { return std::rotl(x, static_cast<int>(n & 31)); });
}

// ---- Signed word minimum and maximum (vminsw, vmaxsw).
[[gnu::always_inline]] inline VMX_Vec Min_Signed_Words(const VMX_Vec& a, const VMX_Vec& b) {
  return Each_Word(a, b, [](uint32_t x, uint32_t y) {
    return static_cast<int32_t>(x) < static_cast<int32_t>(y) ? x : y;
  });
}
[[gnu::always_inline]] inline VMX_Vec Max_Signed_Words(const VMX_Vec& a, const VMX_Vec& b) {
  return Each_Word(a, b, [](uint32_t x, uint32_t y) {
    return static_cast<int32_t>(x) > static_cast<int32_t>(y) ? x : y;
  });
}

// ---- Halfword products. Word i of vmulouh: the product of the odd
// (low) unsigned halfwords of word i; word i of vmsumuhm: word i of c plus
// the products of both unsigned halfword pairs of word i, modulo 2^32 (a
// product of two halfwords fits a word).
[[gnu::always_inline]] inline VMX_Vec Multiply_Odd_Unsigned_Halves(const VMX_Vec& a, const VMX_Vec& b) {
  return Each_Word(a, b, [](uint32_t x, uint32_t y) { return (x & 0xFFFFu) * (y & 0xFFFFu); });
}
[[gnu::always_inline]] inline uint32_t Halfword_Products(uint32_t x, uint32_t y) {
  return (x >> 16) * (y >> 16) + (x & 0xFFFFu) * (y & 0xFFFFu);
}
[[gnu::always_inline]] inline VMX_Vec Multiply_Sum_Unsigned_Halves(const VMX_Vec& a, const VMX_Vec& b,
                                                                    const VMX_Vec& c) {
  return From_Words(Word(c, 0) + Halfword_Products(Word(a, 0), Word(b, 0)),
                    Word(c, 1) + Halfword_Products(Word(a, 1), Word(b, 1)),
                    Word(c, 2) + Halfword_Products(Word(a, 2), Word(b, 2)),
                    Word(c, 3) + Halfword_Products(Word(a, 3), Word(b, 3)));
}

// ---- vperm: byte i of the result is byte (c[i] AND 31) of the 32-byte
// image of a followed by b.
[[gnu::always_inline]] inline VMX_Vec Permute(const VMX_Vec& a, const VMX_Vec& b, const VMX_Vec& c) {
  uint8_t source[32], control[16], out[16];
  guest::st64(source, a.half[0]);
  guest::st64(source + 8, a.half[1]);
  guest::st64(source + 16, b.half[0]);
  guest::st64(source + 24, b.half[1]);
  guest::st64(control, c.half[0]);
  guest::st64(control + 8, c.half[1]);
  for (int i = 0; i < 16; ++i) out[i] = source[control[i] & 31];
  return VMX_Vec{{guest::ld64(out), guest::ld64(out + 8)}};
}

}  // namespace vxval
