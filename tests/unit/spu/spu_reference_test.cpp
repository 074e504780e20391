// The integer routines against a reference model written from the
// instruction tables: registers as byte arrays, the quadword forms on
// unsigned __int128, over seeded random operands with edge values mixed in
// and with RT equal to a source; called directly, and as streams the
// machine runs.
#include <gtest/gtest.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "common/machines/machine/generic_machine.h"
#include "tests/support/sim_startup.h"
#include "tests/unit/spu/spu_rig.h"
#include "tests/unit/spu/spu_words.h"
#include "zem/apu/apusim/spu_decode.h"

using namespace spu_test;

namespace {

using Bytes = std::array<uint8_t, 16>;
using u128 = unsigned __int128;

// Word k in big-endian order: bytes 00 01 02 03 read as 0x00010203. The uint32_t casts keep the
// shift by 24 out of signed int, where a top byte of 0x80 or more would overflow.
uint32_t Wd(const Bytes& b, int k) {
  return uint32_t{b[4 * k]} << 24 | uint32_t{b[4 * k + 1]} << 16 | uint32_t{b[4 * k + 2]} << 8 | b[4 * k + 3];
}
// The halfword comes back unsigned, so a row that needs a signed value casts it to int16_t itself.
uint16_t Hw(const Bytes& b, int k) { return static_cast<uint16_t>(b[2 * k] << 8 | b[2 * k + 1]); }
void SetWd(Bytes& b, int k, uint32_t v) {
  for (int j = 0; j < 4; ++j) b[4 * k + j] = static_cast<uint8_t>(v >> (24 - 8 * j));
}
// Keeps just the low 16 bits of v, so the halfword rows can return raw 32-bit sums and
// differences: 0 - 1 arrives as 0xFFFFFFFF and is stored as FF FF.
void SetHw(Bytes& b, int k, uint32_t v) {
  b[2 * k] = static_cast<uint8_t>(v >> 8);
  b[2 * k + 1] = static_cast<uint8_t>(v);
}
// Byte 0 becomes the most significant byte, so a left shift of the value moves data toward byte 0
// of the register, and bits pushed past bit 127 are lost.
u128 Big(const Bytes& b) {
  u128 v = 0;
  for (uint8_t x : b) v = v << 8 | x;
  return v;
}
// Inverse of Big: the low byte goes to b[15], and the value is shifted down on the way to b[0].
Bytes FromBig(u128 v) {
  Bytes b;
  for (int i = 15; i >= 0; --i, v >>= 8) b[i] = static_cast<uint8_t>(v);
  return b;
}

// The operands of one case: RA, RB, RC, the old RT, and the immediate.
struct Ops {
  // t is an input as well as the destination's old content: addx, sfx, cgx, bgx and mpyhha read
  // it, and the other rows ignore it.
  Bytes a, b, c, t;
  int32_t imm;
};

// The form picks the encoder the tests call and the immediate's width: 7 bits for kRI7, 10 bits
// for kRI10.
enum Form { kRR, kRRR, kRI7, kRI10 };

// ref returns the whole 16-byte value RT must hold afterwards, computed from a snapshot of the
// operands, so it is unaffected by RT being a source too.
struct Row {
  const char* mnemonic;
  Form form;
  std::function<Bytes(const Ops&)> ref;
};

// f receives the matching words of RA, RB and the old RT. RC is not passed, so rows that use it,
// such as mpya, have their own loop.
template <typename F>
Bytes PerWord(const Ops& o, F f) {
  Bytes r{};
  for (int i = 0; i < 4; ++i) SetWd(r, i, f(Wd(o.a, i), Wd(o.b, i), Wd(o.t, i)));
  return r;
}
template <typename F>
Bytes PerHalf(const Ops& o, F f) {
  Bytes r{};
  for (int i = 0; i < 8; ++i) SetHw(r, i, f(Hw(o.a, i), Hw(o.b, i)));
  return r;
}
// The bytes reach f promoted to int, so ~ yields a negative number there; the cast back to uint8_t
// keeps the low 8 bits that count.
template <typename F>
Bytes PerByte(const Ops& o, F f) {
  Bytes r{};
  for (int i = 0; i < 16; ++i) r[i] = static_cast<uint8_t>(f(o.a[i], o.b[i]));
  return r;
}

// The immediate is already sign-extended in Ops, so the conversion spreads the sign over the word:
// -1 becomes 0xFFFFFFFF and -512 becomes 0xFFFFFE00.
uint32_t S10(int32_t imm) { return static_cast<uint32_t>(imm); }
uint32_t Ones(bool x) { return x ? 0xFFFFFFFFu : 0; }

// Built on first use and shared by both tests. Each test draws from one generator across the rows,
// so inserting or moving a row changes the random operands of the rows after it.
const std::vector<Row>& Rows() {
  static const std::vector<Row> rows = {
      {"a", kRR, [](const Ops& o) { return PerWord(o, [](uint32_t a, uint32_t b, uint32_t) { return a + b; }); }},
      {"sf", kRR, [](const Ops& o) { return PerWord(o, [](uint32_t a, uint32_t b, uint32_t) { return b - a; }); }},
      {"ah", kRR, [](const Ops& o) { return PerHalf(o, [](uint32_t a, uint32_t b) { return a + b; }); }},
      {"sfh", kRR, [](const Ops& o) { return PerHalf(o, [](uint32_t a, uint32_t b) { return b - a; }); }},
      {"cg", kRR,
       [](const Ops& o) {
         // Added in 64 bits so that the carry out survives: 0xFFFFFFFF + 1 is 0x100000000, which
         // gives 1.
         return PerWord(o, [](uint32_t a, uint32_t b, uint32_t) { return uint32_t(uint64_t(a) + b > 0xFFFFFFFFull); });
       }},
      {"bg", kRR, [](const Ops& o) { return PerWord(o, [](uint32_t a, uint32_t b, uint32_t) { return uint32_t(b >= a); }); }},
      {"addx", kRR,
       [](const Ops& o) { return PerWord(o, [](uint32_t a, uint32_t b, uint32_t t) { return a + b + (t & 1); }); }},
      {"sfx", kRR,
       [](const Ops& o) { return PerWord(o, [](uint32_t a, uint32_t b, uint32_t t) { return b - a - 1 + (t & 1); }); }},
      {"cgx", kRR,
       [](const Ops& o) {
         // The largest sum is 0x1FFFFFFFF, so the shift leaves just 0 or 1. Of the old RT only the
         // low bit counts, as the carry in.
         return PerWord(o, [](uint32_t a, uint32_t b, uint32_t t) { return uint32_t((uint64_t(a) + b + (t & 1)) >> 32); });
       }},
      {"bgx", kRR,
       [](const Ops& o) {
         // A low bit of 0 in the old RT means a borrow in. With a = b = 5, t = 0 gives -1 and so
         // 0, while t = 1 gives 0 and so 1.
         return PerWord(o, [](uint32_t a, uint32_t b, uint32_t t) {
           return uint32_t(int64_t(b) - int64_t(a) - int64_t(1 - (t & 1)) >= 0);
         });
       }},
      {"mpy", kRR,
       [](const Ops& o) {
         return PerWord(o, [](uint32_t a, uint32_t b, uint32_t) {
           return uint32_t(int32_t(int16_t(a)) * int32_t(int16_t(b)));
         });
       }},
      {"mpyu", kRR,
       [](const Ops& o) { return PerWord(o, [](uint32_t a, uint32_t b, uint32_t) { return (a & 0xFFFF) * (b & 0xFFFF); }); }},
      {"mpyhhu", kRR,
       [](const Ops& o) { return PerWord(o, [](uint32_t a, uint32_t b, uint32_t) { return (a >> 16) * (b >> 16); }); }},
      {"mpyhha", kRR,
       [](const Ops& o) {
         // The signed high halves are multiplied and added to the old RT, so this row gives a
         // wrong answer unless t reflects what RT held, including when RT is RA or RB.
         return PerWord(o, [](uint32_t a, uint32_t b, uint32_t t) {
           return t + uint32_t(int32_t(int16_t(a >> 16)) * int32_t(int16_t(b >> 16)));
         });
       }},
      {"mpys", kRR,
       [](const Ops& o) {
         // The product is shifted while still signed, so the sign fills the upper half: -1 * 1
         // gives 0xFFFFFFFF, not 0x0000FFFF.
         return PerWord(o, [](uint32_t a, uint32_t b, uint32_t) {
           return uint32_t(int32_t(int16_t(a)) * int32_t(int16_t(b)) >> 16);
         });
       }},
      {"mpyh", kRR,
       [](const Ops& o) {
         // High half of a times low half of b, moved up 16 bits and cut to a word: 0xFFFF * 0xFFFF
         // is 0xFFFE0001, which leaves 0x00010000.
         return PerWord(o, [](uint32_t a, uint32_t b, uint32_t) { return uint32_t(uint64_t(a >> 16) * (b & 0xFFFF) << 16); });
       }},
      {"mpya", kRRR,
       [](const Ops& o) {
         Bytes r{};
         for (int i = 0; i < 4; ++i)
           SetWd(r, i, uint32_t(int32_t(int16_t(Wd(o.a, i))) * int32_t(int16_t(Wd(o.b, i)))) + Wd(o.c, i));
         return r;
       }},
      {"and", kRR, [](const Ops& o) { return PerByte(o, [](int a, int b) { return a & b; }); }},
      {"nand", kRR, [](const Ops& o) { return PerByte(o, [](int a, int b) { return ~(a & b); }); }},
      {"orc", kRR, [](const Ops& o) { return PerByte(o, [](int a, int b) { return a | ~b; }); }},
      {"eqv", kRR, [](const Ops& o) { return PerByte(o, [](int a, int b) { return ~(a ^ b); }); }},
      {"selb", kRRR,
       [](const Ops& o) {
         // A 0 bit in RC takes the bit from RA and a 1 bit takes it from RB: a = 0xAA, b = 0x55, c
         // = 0x0F gives 0xA5.
         Bytes r{};
         for (int i = 0; i < 16; ++i) r[i] = static_cast<uint8_t>((o.a[i] & ~o.c[i]) | (o.b[i] & o.c[i]));
         return r;
       }},
      {"shufb", kRRR,
       [](const Ops& o) {
         Bytes r{};
         for (int k = 0; k < 16; ++k) {
           // The ranges are tested from the top down, since each test relies on the larger values
           // being gone. Below 0x80, bit 0x10 chooses RB and the low four bits the byte; the bits
           // between are ignored, so 0x13 and 0x53 both pick b[3].
           const uint8_t s = o.c[k];
           if (s >= 0xE0) r[k] = 0x80;
           else if (s >= 0xC0) r[k] = 0xFF;
           else if (s >= 0x80) r[k] = 0;
           else r[k] = (s & 0x10) ? o.b[s & 15] : o.a[s & 15];
         }
         return r;
       }},
      {"ceqb", kRR, [](const Ops& o) { return PerByte(o, [](int a, int b) { return a == b ? 0xFF : 0; }); }},
      {"cgtb", kRR,
       [](const Ops& o) { return PerByte(o, [](int a, int b) { return int8_t(a) > int8_t(b) ? 0xFF : 0; }); }},
      {"clgth", kRR, [](const Ops& o) { return PerHalf(o, [](uint32_t a, uint32_t b) { return a > b ? 0xFFFF : 0; }); }},
      {"cgt", kRR,
       [](const Ops& o) { return PerWord(o, [](uint32_t a, uint32_t b, uint32_t) { return Ones(int32_t(a) > int32_t(b)); }); }},
      {"clgt", kRR, [](const Ops& o) { return PerWord(o, [](uint32_t a, uint32_t b, uint32_t) { return Ones(a > b); }); }},
      {"avgb", kRR, [](const Ops& o) { return PerByte(o, [](int a, int b) { return (a + b + 1) / 2; }); }},
      {"absdb", kRR, [](const Ops& o) { return PerByte(o, [](int a, int b) { return a > b ? a - b : b - a; }); }},
      {"sumb", kRR,
       [](const Ops& o) {
         // Each word holds two byte sums, RB's in the upper halfword and RA's in the lower. Four
         // bytes add up to at most 1020, so neither sum overflows its halfword.
         Bytes r{};
         for (int i = 0; i < 4; ++i) {
           int sa = 0, sb = 0;
           for (int k = 0; k < 4; ++k) sa += o.a[4 * i + k], sb += o.b[4 * i + k];
           SetHw(r, 2 * i, sb);
           SetHw(r, 2 * i + 1, sa);
         }
         return r;
       }},
      {"shl", kRR,
       [](const Ops& o) {
         // The count is taken modulo 64, and the 64-bit shift keeps counts 32 to 63 defined; they
         // push every bit above the word and give 0. A count of 64 shifts by nothing.
         return PerWord(o, [](uint32_t a, uint32_t b, uint32_t) { return uint32_t((uint64_t(a) << (b & 63)) & 0xFFFFFFFF); });
       }},
      {"rot", kRR,
       [](const Ops& o) {
         return PerWord(o, [](uint32_t a, uint32_t b, uint32_t) {
           // Two copies side by side turn the rotate into one shift. For a = 0x12345678 and count
           // 4, d >> 28 ends in 0x23456781; count 0 shifts by 32 and returns a.
           const uint64_t d = uint64_t(a) << 32 | a;
           return uint32_t(d >> (32 - (b & 31)));
         });
       }},
      {"rotm", kRR,
       [](const Ops& o) {
         // The register holds the negated right-shift count: -4 shifts right by 4, and 0xFFFFFFE0,
         // which is -32, shifts by 32 and clears the word.
         return PerWord(o, [](uint32_t a, uint32_t b, uint32_t) { return uint32_t(uint64_t(a) >> ((0 - b) & 63)); });
       }},
      {"rotma", kRR,
       [](const Ops& o) {
         return PerWord(o, [](uint32_t a, uint32_t b, uint32_t) {
           const uint32_t c = (0 - b) & 63;
           // Widening to int64_t lets counts above 31 fill with the sign. Capping at 40 changes
           // nothing, because from 31 on the result is all sign bits.
           return uint32_t(int64_t(int32_t(a)) >> (c > 40 ? 40 : c));
         });
       }},
      {"shlh", kRR,
       [](const Ops& o) { return PerHalf(o, [](uint32_t a, uint32_t b) { return uint32_t(uint64_t(a) << (b & 31)); }); }},
      {"rothm", kRR,
       [](const Ops& o) { return PerHalf(o, [](uint32_t a, uint32_t b) { return uint32_t(uint64_t(a) >> ((0 - b) & 31)); }); }},
      {"rotmah", kRR,
       [](const Ops& o) {
         return PerHalf(o, [](uint32_t a, uint32_t b) {
           // The halfword form uses five count bits, and from 15 on only copies of the sign
           // remain, so the cap at 20 is harmless.
           const uint32_t c = (0 - b) & 31;
           return uint32_t(int64_t(int16_t(a)) >> (c > 20 ? 20 : c));
         });
       }},
      {"shlqbi", kRR, [](const Ops& o) { return FromBig(Big(o.a) << (Wd(o.b, 0) & 7)); }},
      {"shlqby", kRR,
       [](const Ops& o) {
         // Counts 16 to 31 empty the register. They are handled apart because shifting a 128-bit
         // value by 128 or more is undefined.
         const uint32_t n = Wd(o.b, 0) & 31;
         return FromBig(n >= 16 ? u128(0) : Big(o.a) << (8 * n));
       }},
      {"rotqby", kRR,
       [](const Ops& o) {
         Bytes r{};
         // Result byte i comes from i + count, wrapped at 16, so a count of 3 brings a[3] to byte
         // 0 and a[0] to byte 13.
         for (int i = 0; i < 16; ++i) r[i] = o.a[(i + (Wd(o.b, 0) & 15)) & 15];
         return r;
       }},
      {"rotqbi", kRR,
       [](const Ops& o) {
         const uint32_t n = Wd(o.b, 0) & 7;
         const u128 v = Big(o.a);
         // A count of 0 must bypass the rotate, as v >> 128 would be undefined.
         return FromBig(n ? v << n | v >> (128 - n) : v);
       }},
      {"rotqmby", kRR,
       [](const Ops& o) {
         const uint32_t n = (0 - Wd(o.b, 0)) & 31;
         return FromBig(n >= 16 ? u128(0) : Big(o.a) >> (8 * n));
       }},
      {"rotqmbybi", kRR,
       [](const Ops& o) {
         // The bit count is divided by 8 before it is negated, and the order matters: 0xFFFFFFFF
         // gives 0x1FFFFFFF and then 1 byte, whereas negating first would give 0.
         const uint32_t n = (0 - (Wd(o.b, 0) >> 3)) & 31;
         return FromBig(n >= 16 ? u128(0) : Big(o.a) >> (8 * n));
       }},
      {"rotqmbi", kRR, [](const Ops& o) { return FromBig(Big(o.a) >> ((0 - Wd(o.b, 0)) & 7)); }},
      {"shlqbybi", kRR,
       [](const Ops& o) {
         // Takes the byte part of a bit count: 0x78 is 15 bytes, and 0x80 is 16, which clears the
         // register.
         const uint32_t n = (Wd(o.b, 0) >> 3) & 31;
         return FromBig(n >= 16 ? u128(0) : Big(o.a) << (8 * n));
       }},
      {"ai", kRI10, [](const Ops& o) { return PerWord(o, [&](uint32_t a, uint32_t, uint32_t) { return a + S10(o.imm); }); }},
      {"sfhi", kRI10,
       [](const Ops& o) { return PerHalf(o, [&](uint32_t a, uint32_t) { return uint32_t(S10(o.imm) - a); }); }},
      {"andbi", kRI10, [](const Ops& o) { return PerByte(o, [&](int a, int) { return a & (o.imm & 0xFF); }); }},
      {"xorhi", kRI10, [](const Ops& o) { return PerHalf(o, [&](uint32_t a, uint32_t) { return a ^ S10(o.imm); }); }},
      {"ori", kRI10, [](const Ops& o) { return PerWord(o, [&](uint32_t a, uint32_t, uint32_t) { return a | S10(o.imm); }); }},
      {"mpyi", kRI10,
       [](const Ops& o) { return PerWord(o, [&](uint32_t a, uint32_t, uint32_t) { return uint32_t(int16_t(a) * o.imm); }); }},
      {"mpyui", kRI10,
       [](const Ops& o) {
         // The immediate is sign-extended first and then cut to 16 unsigned bits, so -1 multiplies
         // by 65535.
         return PerWord(o, [&](uint32_t a, uint32_t, uint32_t) { return (a & 0xFFFF) * (S10(o.imm) & 0xFFFF); });
       }},
      {"cgtbi", kRI10,
       [](const Ops& o) { return PerByte(o, [&](int a, int) { return int8_t(a) > int8_t(o.imm & 0xFF) ? 0xFF : 0; }); }},
      {"clgthi", kRI10,
       [](const Ops& o) { return PerHalf(o, [&](uint32_t a, uint32_t) { return a > (S10(o.imm) & 0xFFFF) ? 0xFFFF : 0; }); }},
      {"ceqi", kRI10,
       [](const Ops& o) { return PerWord(o, [&](uint32_t a, uint32_t, uint32_t) { return Ones(a == S10(o.imm)); }); }},
      {"roti", kRI7,
       [](const Ops& o) {
         return PerWord(o, [&](uint32_t a, uint32_t, uint32_t) {
           const uint64_t d = uint64_t(a) << 32 | a;
           return uint32_t(d >> (32 - (o.imm & 31)));
         });
       }},
      {"rotmai", kRI7,
       [](const Ops& o) {
         return PerWord(o, [&](uint32_t a, uint32_t, uint32_t) {
           // The immediate is negated like the register count: -5 shifts right by 5, while 5
           // becomes 59 and leaves just the sign.
           const uint32_t c = (0 - uint32_t(o.imm)) & 63;
           return uint32_t(int64_t(int32_t(a)) >> (c > 40 ? 40 : c));
         });
       }},
      {"shlqbyi", kRI7,
       [](const Ops& o) {
         // A negative immediate is masked like any other: -1 becomes 31 and yields zero.
         const uint32_t n = o.imm & 31;
         return FromBig(n >= 16 ? u128(0) : Big(o.a) << (8 * n));
       }},
      {"rotqmbii", kRI7, [](const Ops& o) { return FromBig(Big(o.a) >> ((0 - uint32_t(o.imm)) & 7)); }},
      {"cwd", kRI7,
       [](const Ops& o) {
         // Builds a shufb control that keeps RB (0x10 to 0x1F) except for one word, which takes
         // bytes 0 to 3 of RA. The mask with 12 aligns the address: 0x1006 with immediate 0
         // replaces bytes 4 to 7.
         Bytes r{};
         for (int i = 0; i < 16; ++i) r[i] = static_cast<uint8_t>(0x10 + i);
         const uint32_t t = (Wd(o.a, 0) + uint32_t(o.imm)) & 12;
         for (int i = 0; i < 4; ++i) r[t + i] = static_cast<uint8_t>(i);
         return r;
       }},
  };
  return rows;
}

// About one word in three is an edge value: sign and carry limits, and counts around 16, 32 and 64
// where the shift rows change behaviour.
uint32_t EdgeWord(std::mt19937& g) {
  static const uint32_t kEdges[] = {0,          1,          0x7FFFFFFF, 0x80000000, 0xFFFFFFFF, 0xFFFF,   0x8000,
                                    0x00010000, 0x80008000, 31,         32,         33,         63,       64,
                                    0x78,       0x80,       0xF8,       16,         15,         0xFFFFFFE0};
  return g() % 3 == 0 ? kEdges[g() % (sizeof kEdges / sizeof kEdges[0])] : static_cast<uint32_t>(g());
}

Bytes RandomQuad(std::mt19937& g, bool shuffle_controls) {
  Bytes b;
  for (int i = 0; i < 4; ++i) SetWd(b, i, EdgeWord(g));
  // For registers meant as RC, about a quarter of the bytes are replaced by values from 0x80 to
  // 0xDF, for which shufb writes a constant instead of copying a byte.
  if (shuffle_controls)
    for (uint8_t& x : b)
      if (g() % 4 == 0) x = static_cast<uint8_t>(0x80 + (g() % 3) * 0x20 + g() % 0x20);
  return b;
}

}  // namespace

TEST(SpuReference, RandomOperandsAgreeWithTheReferenceModel) {
  SpuRig rig;
  APU_t* apu = rig.apu();
  ASSERT_NE(apu, nullptr);
  // The fixed seed makes a failing case number reproducible.
  std::mt19937 g(31);
  for (const Row& row : Rows()) {
    for (int n = 0; n < 400; ++n) {
      // Braced initializers are evaluated left to right, so the draws reach a, b, c and t in a
      // fixed order.
      Ops o{RandomQuad(g, false), RandomQuad(g, false), RandomQuad(g, true), RandomQuad(g, false), 0};
      const int bits = row.form == kRI7 ? 7 : 10;
      // Centres the draw on zero: -64 to 63 for 7 bits, -512 to 511 for 10.
      o.imm = static_cast<int32_t>(g() % (1u << bits)) - (1 << (bits - 1));
      // RT distinct, or equal to RA or RB (the routine reads first).
      const int choice = n % 3;
      uint32_t rt = 10, ra = 11, rb = 12, rc = 13;
      if (choice == 1) rt = ra;
      // The immediate forms have no RB, so for them this choice leaves RT distinct.
      if (choice == 2 && row.form != kRI7 && row.form != kRI10) rt = rb;
      // The model must see the register state the routine sees: when RT is also RA or RB, its old
      // value is that source's value, not the separately drawn t.
      Ops in = o;
      if (rt == ra) in.t = in.a;
      if (rt == rb) in.t = in.b;
      std::memcpy(apu->reg[ra], in.a.data(), 16);
      std::memcpy(apu->reg[rb], in.b.data(), 16);
      std::memcpy(apu->reg[rc], in.c.data(), 16);
      if (rt != ra && rt != rb) std::memcpy(apu->reg[rt], in.t.data(), 16);
      uint32_t word = 0;
      switch (row.form) {
        case kRR: word = RR(row.mnemonic, rt, ra, rb); break;
        case kRRR: word = RRR(row.mnemonic, rt, ra, rb, rc); break;
        case kRI7: word = RI7(row.mnemonic, rt, ra, o.imm); break;
        case kRI10: word = RI10(row.mnemonic, rt, ra, o.imm); break;
      }
      // The routine itself must advance pc by one instruction, which the check for 0x1004 below
      // verifies.
      apu->pc = 0x1000;
      // The routine is called straight from the decoded entry, with no fetch from local store.
      SPU_Decode(word)->routine(apu, word);
      Bytes got;
      std::memcpy(got.data(), apu->reg[rt], 16);
      const Bytes want = row.ref(in);
      ASSERT_EQ(got, want) << row.mnemonic << " case " << n << " rt " << rt;
      ASSERT_EQ(apu->pc, 0x1004u) << row.mnemonic;
    }
  }
}

namespace {

// Comparisons with the machine's register display are made on text, so the prefix, the upper case
// and the 32 digits must match it exactly. Each part needs three chars, two digits and the
// terminator.
std::string QuadText(const Bytes& b) {
  std::string s = "0x";
  char part[3];
  for (uint8_t x : b) {
    std::snprintf(part, sizeof part, "%02X", x);
    s += part;
  }
  return s;
}

}  // namespace

// The same rows as streams that the machine runs: registers, program and pc
// set by the `spu N` words, the SPU run by the machine to its stop, and the
// registers, pc, status and the whole local store read back by them.
TEST(SpuReference, StreamsThroughTheMachineAgreeWithTheReferenceModel) {
  pell_test::Simulator sim;
  ASSERT_EQ(sim.eval("define dup caldrin c; define machine c m"), TCL_OK) << sim.result();
  // Evaluates a script and returns its result. A failed command is recorded along with its text,
  // but the test goes on.
  auto run = [&](const std::string& script) {
    int status = -1;
    const std::string result = sim.result_of(script, &status);
    EXPECT_EQ(status, TCL_OK) << script << ": " << result;
    return result;
  };
  // The same streams in the instruction model and in the cycle model.
  for (const char* model : {"instruction", "pipeline"}) {
    SCOPED_TRACE(model);
    run(std::string("m spu 0 set model ") + model);
    ASSERT_EQ(run("m spu 0 display model"), model);
    // Seeded again for each model, so both run identical programs on identical registers.
    std::mt19937 g(8);
    // Shadow of the local store, kept across the rows. Each row overwrites the same 13 words from
    // 0x400, and all other bytes are expected to stay zero.
    std::vector<uint8_t> ls(SPU_LS_BYTES, 0);
    const uint32_t base = 0x400;
    const int kLength = 12;
    for (const Row& row : Rows()) {
      SCOPED_TRACE(row.mnemonic);
      std::array<Bytes, 8> regs;  // $10 to $17
      for (int r = 0; r < 8; ++r) {
        // $16 and $17 get the shuffle controls because RC is drawn from those two; a later
        // instruction may still overwrite them as RT.
        regs[r] = RandomQuad(g, r >= 6);
        run("m spu 0 set reg " + std::to_string(10 + r) + " " + QuadText(regs[r]));
      }
      // Twelve instructions of the row, then one pass more that keeps the default stop word.
      for (int i = 0; i <= kLength; ++i) {
        uint32_t word = 0x00002000;  // stop 0x2000
        if (i < kLength) {
          const uint32_t rt = g() % 8, ra = g() % 8, rb = g() % 8, rc = 6 + g() % 2;
          const int bits = row.form == kRI7 ? 7 : 10;
          const int32_t imm = static_cast<int32_t>(g() % (1u << bits)) - (1 << (bits - 1));
          switch (row.form) {
            case kRR: word = RR(row.mnemonic, 10 + rt, 10 + ra, 10 + rb); break;
            case kRRR: word = RRR(row.mnemonic, 10 + rt, 10 + ra, 10 + rb, 10 + rc); break;
            case kRI7: word = RI7(row.mnemonic, 10 + rt, 10 + ra, imm); break;
            case kRI10: word = RI10(row.mnemonic, 10 + rt, 10 + ra, imm); break;
          }
          // The model steps as the program is written, so each instruction sees the results of
          // those before it. Ops copies the sources before the assignment, so rt may equal any of
          // them.
          regs[rt] = row.ref(Ops{regs[ra], regs[rb], regs[rc], regs[rt], imm});
        }
        const uint32_t at = base + 4 * static_cast<uint32_t>(i);
        // Instructions are stored big-endian, so the shadow gets the top byte at the lowest
        // address.
        for (int k = 0; k < 4; ++k) ls[at + k] = static_cast<uint8_t>(word >> (24 - 8 * k));
        char text[64];
        std::snprintf(text, sizeof text, "m spu 0 set memory 0x%X word 0x%08X", at, word);
        run(text);
      }
      run("m spu 0 set pc " + std::to_string(base));
      run("m spu 0 run on");
      run("m cycle 10000");
      char pc[16];
      // The stop is at 0x430, and pc is expected just past it, at 0x434.
      std::snprintf(pc, sizeof pc, "0x%X", base + 4 * (kLength + 1));
      EXPECT_EQ(run("m spu 0 display pc"), pc);
      // The upper half carries the 0x2000 of the stop word, which shows that the SPU ended on that
      // instruction and not on the cycle limit.
      EXPECT_EQ(run("m spu 0 display status"), "0x20000002");
      for (int r = 0; r < 8; ++r)
        EXPECT_EQ(run("m spu 0 display reg " + std::to_string(10 + r)), QuadText(regs[r])) << "$" << 10 + r;
    }
    // A writable array, because mkstemp replaces the X characters with the name it chose.
    char path[] = "/tmp/spu_reference_lsXXXXXX";
    const int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    run("m spu 0 fwrite 0 " + std::to_string(SPU_LS_BYTES) + " " + path);
    // One byte larger than the local store, so a dump that is too long shows up in n.
    std::vector<uint8_t> got(SPU_LS_BYTES + 1);
    const ssize_t n = read(fd, got.data(), got.size());
    close(fd);
    // Removed before the size check, so a failure there leaves no file behind.
    unlink(path);
    ASSERT_EQ(n, static_cast<ssize_t>(SPU_LS_BYTES));
    got.resize(SPU_LS_BYTES);
    EXPECT_TRUE(got == ls) << "the local store differs";
  }
  if (GenericMachine* m = Machine_FindByName("m")) Machine_Quit(m);
  sim.eval("c quit");
}
