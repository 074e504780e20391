// The SPU's integer, logical, shift, rotate, compare and select routines.
// Each reads all its operands before it writes RT, then advances pc.
#include <cstdint>

#include "zem/apu/apusim/spu_prof.h"
#include "zem/apu/apusim/spu_regs.h"
#include "zem/apu/apusim/spu_semantics.h"

using spu::Advance;
using spu::Get;
using spu::Put;
using spu::QH;
using spu::QSetH;
using spu::QSetW;
using spu::Quad;
using spu::QW;

namespace {

// Operand fields counted from the low bit of the instruction word: RT in bits 0-6, RA in 7-13, RB
// in 14-20. The 0x7F mask keeps a register number within 0-127.
inline uint32_t RT(uint32_t w) { return w & 0x7F; }
inline uint32_t RA(uint32_t w) { return (w >> 7) & 0x7F; }
inline uint32_t RB(uint32_t w) { return (w >> 14) & 0x7F; }
// Same bits as RT. The four-operand forms (spu_mpya, spu_selb, spu_shufb) hold a third source here
// and have their target in bits 21-27, so they must write through RRR_RT.
inline uint32_t RC(uint32_t w) { return w & 0x7F; }
inline uint32_t RRR_RT(uint32_t w) { return (w >> 21) & 0x7F; }
// The left shift drops what lies above the 10-bit field, and the arithmetic right shift spreads
// its sign: 0x3FF becomes 0xFFFFFFFF, while 0x1FF stays 0x1FF.
inline uint32_t I10(uint32_t w) { return static_cast<uint32_t>(static_cast<int32_t>(w << 8) >> 22); }  // sext32
// The 7-bit field takes the place of RB in bits 14-20. It is signed, so 0x7F means -1.
inline uint32_t I7(uint32_t w) { return static_cast<uint32_t>(static_cast<int32_t>(w << 11) >> 25); }  // sext
// The low eight bits of the I10 field; the cast drops its top two.
inline uint8_t Byte10(uint32_t w) { return static_cast<uint8_t>(w >> 14); }

// Word-slot operations of RA and RB into RT.
template <typename F>
void WordsRR(APU_t* a, uint32_t w, F f) {
  // The old RT goes to f as a third operand, for instructions that take a carry, borrow or addend
  // from their own target. The others ignore it.
  const Quad x = Get(a, RA(w)), y = Get(a, RB(w)), t = Get(a, RT(w));
  Quad r;
  for (int i = 0; i < 4; ++i) QSetW(r, i, f(QW(x, i), QW(y, i), QW(t, i)));
  Put(a, RT(w), r);
  Advance(a);
}

// f works in 32 bits and its result is cut to 16, so halfword sums wrap without carrying into the
// neighbour: 0xFFFF + 1 stores 0.
template <typename F>
void HalvesRR(APU_t* a, uint32_t w, F f) {
  const Quad x = Get(a, RA(w)), y = Get(a, RB(w));
  Quad r;
  for (int i = 0; i < 8; ++i) QSetH(r, i, static_cast<uint16_t>(f(QH(x, i), QH(y, i))));
  Put(a, RT(w), r);
  Advance(a);
}

// Cutting f's result to eight bits is what turns an all-ones Mask into 0xFF and discards the high
// ones left by ~.
template <typename F>
void BytesRR(APU_t* a, uint32_t w, F f) {
  const Quad x = Get(a, RA(w)), y = Get(a, RB(w));
  Quad r;
  for (int i = 0; i < 16; ++i) r.b[i] = static_cast<uint8_t>(f(x.b[i], y.b[i]));
  Put(a, RT(w), r);
  Advance(a);
}

// The caller decodes imm, since encodings differ: sign-extended, masked or negated. One-operand
// instructions such as spu_clz pass 0 and ignore it.
template <typename F>
void WordsRI(APU_t* a, uint32_t w, uint32_t imm, F f) {
  const Quad x = Get(a, RA(w));
  Quad r;
  for (int i = 0; i < 4; ++i) QSetW(r, i, f(QW(x, i), imm));
  Put(a, RT(w), r);
  Advance(a);
}

// imm is already 16 bits wide, so f sees it zero-extended like the source halfword. A field of
// 0x3FF arrives as 0xFFFF and can equal a halfword of 0xFFFF; left at 32 bits it never would.
template <typename F>
void HalvesRI(APU_t* a, uint32_t w, uint16_t imm, F f) {
  const Quad x = Get(a, RA(w));
  Quad r;
  for (int i = 0; i < 8; ++i) QSetH(r, i, static_cast<uint16_t>(f(QH(x, i), imm)));
  Put(a, RT(w), r);
  Advance(a);
}

// Source byte and imm both reach f zero-extended, so a signed compare has to cast both back to
// int8_t.
template <typename F>
void BytesRI(APU_t* a, uint32_t w, uint8_t imm, F f) {
  const Quad x = Get(a, RA(w));
  Quad r;
  for (int i = 0; i < 16; ++i) r.b[i] = static_cast<uint8_t>(f(x.b[i], imm));
  Put(a, RT(w), r);
  Advance(a);
}

// The whole 128 bits, byte by byte.
template <typename F>
void Bits(APU_t* a, uint32_t w, F f) { BytesRR(a, w, f); }

// True is all ones rather than 1, so a compare result can be used directly as the select mask of
// spu_selb.
inline uint32_t Mask(bool b) { return b ? 0xFFFFFFFFu : 0u; }

// Word slot i of the multiplies: odd (low) and even (high) halfwords.
inline int32_t SLo(uint32_t v) { return static_cast<int16_t>(v & 0xFFFF); }
// Signed halves are returned as int32_t, which holds every product of two: the largest, -32768 *
// -32768, is 0x40000000.
inline int32_t SHi(uint32_t v) { return static_cast<int16_t>(v >> 16); }
// Unsigned halves stay uint32_t so that 0xFFFF * 0xFFFF = 0xFFFE0001 is computed without signed
// overflow.
inline uint32_t ULo(uint32_t v) { return v & 0xFFFF; }
inline uint32_t UHi(uint32_t v) { return v >> 16; }

// A 128-bit value of a register (byte 0 most significant).
inline unsigned __int128 Wide(const Quad& q) {
  // Building the value by shifts makes it independent of the host's byte order; copying the memory
  // would put byte 0 at the low end on a little-endian host.
  unsigned __int128 v = 0;
  for (int i = 0; i < 16; ++i) v = (v << 8) | q.b[i];
  return v;
}
// The inverse of Wide: the lowest eight bits go to byte 15 first, then the value moves down for
// the next byte.
inline Quad Narrow(unsigned __int128 v) {
  Quad q;
  for (int i = 15; i >= 0; --i) {
    q.b[i] = static_cast<uint8_t>(v);
    v >>= 8;
  }
  return q;
}

// C++ leaves a shift by the full width or more undefined, and a five-bit byte count can ask for 8
// * 31 = 248 bits, so such counts give zero here.
inline unsigned __int128 Shl(unsigned __int128 v, uint32_t bits) { return bits >= 128 ? 0 : v << bits; }
inline unsigned __int128 Shr(unsigned __int128 v, uint32_t bits) { return bits >= 128 ? 0 : v >> bits; }
inline unsigned __int128 Rotl(unsigned __int128 v, uint32_t bits) {
  // A full turn is 128 bits, so the count is taken modulo 128. Zero is handled apart because the
  // other half would be a shift by 128.
  bits &= 127;
  return bits ? (v << bits) | (v >> (128 - bits)) : v;
}

// op is Shl, Shr or Rotl. The caller works out bits as an argument, so a count held in RB is read
// before RT is written, even when both are the same register.
void QuadOp(APU_t* a, uint32_t w, unsigned __int128 (*op)(unsigned __int128, uint32_t), uint32_t bits) {
  const Quad x = Get(a, RA(w));
  Put(a, RT(w), Narrow(op(Wide(x), bits)));
  Advance(a);
}

// Quadword counts and indexed insertion offsets come from word slot 0 of RB alone; the other three
// slots have no effect.
uint32_t Rb0(const APU_t* a, uint32_t w) { return spu::W(a, RB(w), 0); }

// Builds a control for spu_shufb that replaces one element of a quadword. Entries 0x10-0x1F pick
// the same byte of RB and so leave it in place; the entries at t pick the new element from RA. t
// must be a multiple of bytes, which the callers' masks ensure, or the second loop could run past
// byte 15.
void Insertion(APU_t* a, uint32_t w, uint32_t t, int bytes) {
  Quad r;
  for (int i = 0; i < 16; ++i) r.b[i] = static_cast<uint8_t>(0x10 + i);
  // A byte or halfword scalar sits at the right end of word slot 0, so a byte is taken from byte
  // 3, a halfword from 2-3, and a word or doubleword from 0 on. With bytes = 2 and t = 6, entries
  // 6 and 7 become 0x02 and 0x03.
  const uint8_t first = static_cast<uint8_t>(bytes == 8 ? 0 : 4 - bytes);
  for (int i = 0; i < bytes; ++i) r.b[t + i] = static_cast<uint8_t>(first + i);
  Put(a, RT(w), r);
  Advance(a);
}

// Widens four bits to four bytes, the highest bit governing the most significant byte: 0b1010
// gives 0xFF00FF00.
uint32_t ByteMaskEntry(uint32_t n) {
  uint32_t v = 0;
  for (int j = 0; j < 4; ++j)
    if (n & (1u << (3 - j))) v |= 0xFFu << (8 * (3 - j));
  return v;
}

// Bit 15 governs byte 0 and bit 0 governs byte 15, one nibble per word. 0x8001 gives 0xFF000000 in
// slot 0, 0x000000FF in slot 3 and zero between.
void ByteMask(APU_t* a, uint32_t w, uint32_t bits16) {
  Quad r;
  for (int i = 0; i < 4; ++i) QSetW(r, i, ByteMaskEntry((bits16 >> (12 - 4 * i)) & 0xF));
  Put(a, RT(w), r);
  Advance(a);
}

// For instructions with a single scalar result. The other slots are written as zero so that
// nothing of the old RT survives.
void OnlyWord0(APU_t* a, uint32_t w, uint32_t v) {
  Quad r;
  QSetW(r, 0, v);
  QSetW(r, 1, 0);
  QSetW(r, 2, 0);
  QSetW(r, 3, 0);
  Put(a, RT(w), r);
  Advance(a);
}

}  // namespace

// Add, subtract, carry and borrow.
void spu_a(APU_t* a, uint32_t w) { WordsRR(a, w, [](uint32_t x, uint32_t y, uint32_t) { return x + y; }); }
void spu_ah(APU_t* a, uint32_t w) { HalvesRR(a, w, [](uint32_t x, uint32_t y) { return x + y; }); }
void spu_ai(APU_t* a, uint32_t w) { WordsRI(a, w, I10(w), [](uint32_t x, uint32_t i) { return x + i; }); }
void spu_ahi(APU_t* a, uint32_t w) {
  HalvesRI(a, w, static_cast<uint16_t>(I10(w)), [](uint32_t x, uint32_t i) { return x + i; });
}
// The order is RB minus RA: 5 in RA and 8 in RB give 3. The immediate forms likewise subtract RA
// from the immediate, so a zero field negates RA.
void spu_sf(APU_t* a, uint32_t w) { WordsRR(a, w, [](uint32_t x, uint32_t y, uint32_t) { return y - x; }); }
void spu_sfh(APU_t* a, uint32_t w) { HalvesRR(a, w, [](uint32_t x, uint32_t y) { return y - x; }); }
void spu_sfi(APU_t* a, uint32_t w) { WordsRI(a, w, I10(w), [](uint32_t x, uint32_t i) { return i - x; }); }
void spu_sfhi(APU_t* a, uint32_t w) {
  HalvesRI(a, w, static_cast<uint16_t>(I10(w)), [](uint32_t x, uint32_t i) { return i - x; });
}
// Only bit 0 of the old RT counts as carry in, and the sum then overwrites it. A carry wanted
// later must be taken with spu_cgx into another register first.
void spu_addx(APU_t* a, uint32_t w) {
  WordsRR(a, w, [](uint32_t x, uint32_t y, uint32_t t) { return x + y + (t & 1); });
}
// y + ~x + 1 equals y - x, so a 1 in bit 0 means no borrow and a 0 takes one more away: x = 3, y =
// 10 gives 7 or 6.
void spu_sfx(APU_t* a, uint32_t w) {
  WordsRR(a, w, [](uint32_t x, uint32_t y, uint32_t t) { return y + ~x + (t & 1); });
}
// The sum is made in 64 bits so that bit 32 holds the carry. The result is 0 or 1 per word, not a
// mask: 0xFFFFFFFF + 1 gives 1.
void spu_cg(APU_t* a, uint32_t w) {
  WordsRR(a, w, [](uint32_t x, uint32_t y, uint32_t) { return static_cast<uint32_t>((uint64_t{x} + y) >> 32); });
}
// Even the largest sum, 0x1FFFFFFFF, carries only once, so comparing with 0xFFFFFFFF is enough.
void spu_cgx(APU_t* a, uint32_t w) {
  WordsRR(a, w, [](uint32_t x, uint32_t y, uint32_t t) {
    return static_cast<uint32_t>((uint64_t{x} + y + (t & 1)) > 0xFFFFFFFFull);
  });
}
// 1 stands for no borrow, the sense that spu_sfx and spu_bgx expect in bit 0 of RT. Equal operands
// give 1.
void spu_bg(APU_t* a, uint32_t w) { WordsRR(a, w, [](uint32_t x, uint32_t y, uint32_t) { return uint32_t{y >= x}; }); }
// With a borrow coming in (bit 0 clear) y must be strictly greater: x = y = 5 gives 0, but gives 1
// when bit 0 is set.
void spu_bgx(APU_t* a, uint32_t w) {
  WordsRR(a, w, [](uint32_t x, uint32_t y, uint32_t t) { return uint32_t{(t & 1) ? y >= x : y > x}; });
}

// Multiplies.
void spu_mpy(APU_t* a, uint32_t w) {
  WordsRR(a, w, [](uint32_t x, uint32_t y, uint32_t) { return static_cast<uint32_t>(SLo(x) * SLo(y)); });
}
void spu_mpyu(APU_t* a, uint32_t w) { WordsRR(a, w, [](uint32_t x, uint32_t y, uint32_t) { return ULo(x) * ULo(y); }); }
void spu_mpyi(APU_t* a, uint32_t w) {
  WordsRI(a, w, I10(w), [](uint32_t x, uint32_t i) { return static_cast<uint32_t>(SLo(x) * static_cast<int32_t>(i)); });
}
// The field is sign-extended first and then cut to 16 bits, so 0x3FF multiplies by 0xFFFF, not by
// 1023.
void spu_mpyui(APU_t* a, uint32_t w) {
  WordsRI(a, w, I10(w) & 0xFFFF, [](uint32_t x, uint32_t i) { return ULo(x) * i; });
}
// Written out because WordsRR neither reads RC nor writes to RRR_RT. The addition is unsigned and
// wraps modulo 2^32.
void spu_mpya(APU_t* a, uint32_t w) {
  const Quad x = Get(a, RA(w)), y = Get(a, RB(w)), c = Get(a, RC(w));
  Quad r;
  for (int i = 0; i < 4; ++i) QSetW(r, i, static_cast<uint32_t>(SLo(QW(x, i)) * SLo(QW(y, i))) + QW(c, i));
  Put(a, RRR_RT(w), r);
  Advance(a);
}
// One cross term of a 32-bit product, whose low word is mpyh(x, y) + mpyh(y, x) + mpyu(x, y). A
// high half of 2 times a low half of 5 gives 0x000A0000.
void spu_mpyh(APU_t* a, uint32_t w) {
  WordsRR(a, w, [](uint32_t x, uint32_t y, uint32_t) { return (UHi(x) * ULo(y)) << 16; });
}
// The shift is applied to the signed product, so the sign is kept: 0x4000 * 0x4000 gives 0x1000,
// and a product of -1 gives 0xFFFFFFFF.
void spu_mpys(APU_t* a, uint32_t w) {
  WordsRR(a, w, [](uint32_t x, uint32_t y, uint32_t) { return static_cast<uint32_t>((SLo(x) * SLo(y)) >> 16); });
}
void spu_mpyhh(APU_t* a, uint32_t w) {
  WordsRR(a, w, [](uint32_t x, uint32_t y, uint32_t) { return static_cast<uint32_t>(SHi(x) * SHi(y)); });
}
void spu_mpyhhu(APU_t* a, uint32_t w) { WordsRR(a, w, [](uint32_t x, uint32_t y, uint32_t) { return UHi(x) * UHi(y); }); }
// The old RT is the accumulator, so RT is a source as well as the target.
void spu_mpyhha(APU_t* a, uint32_t w) {
  WordsRR(a, w, [](uint32_t x, uint32_t y, uint32_t t) { return t + static_cast<uint32_t>(SHi(x) * SHi(y)); });
}
void spu_mpyhhau(APU_t* a, uint32_t w) {
  WordsRR(a, w, [](uint32_t x, uint32_t y, uint32_t t) { return t + UHi(x) * UHi(y); });
}

// Sign extension.
void spu_xsbh(APU_t* a, uint32_t w) {
  const Quad x = Get(a, RA(w));
  Quad r;
  // Byte 2 * i + 1 is the low byte of halfword i. The high byte is ignored: 0x1280 becomes 0xFF80.
  for (int i = 0; i < 8; ++i) QSetH(r, i, static_cast<uint16_t>(static_cast<int8_t>(x.b[2 * i + 1])));
  Put(a, RT(w), r);
  Advance(a);
}
void spu_xshw(APU_t* a, uint32_t w) {
  const Quad x = Get(a, RA(w));
  Quad r;
  for (int i = 0; i < 4; ++i) QSetW(r, i, static_cast<uint32_t>(static_cast<int16_t>(QH(x, 2 * i + 1))));
  Put(a, RT(w), r);
  Advance(a);
}
void spu_xswd(APU_t* a, uint32_t w) {
  const Quad x = Get(a, RA(w));
  Quad r;
  for (int i = 0; i < 2; ++i) {
    // The low word of each doubleword is copied, and the high word is filled with its sign
    // whatever it held before.
    const uint32_t low = QW(x, 2 * i + 1);
    QSetW(r, 2 * i, (low & 0x80000000u) ? 0xFFFFFFFFu : 0);
    QSetW(r, 2 * i + 1, low);
  }
  Put(a, RT(w), r);
  Advance(a);
}

// Bitwise operations.
void spu_and(APU_t* a, uint32_t w) {
  // ANDing a register with itself changes nothing, so this encoding can double as a profiling
  // marker. The checkpoint is taken before Bits advances pc, and the instruction then executes
  // normally.
  if (RT(w) == RA(w) && RA(w) == RB(w)) SPU_ProfCheckpoint(a, RT(w));
  Bits(a, w, [](uint32_t x, uint32_t y) { return x & y; });
}
void spu_andc(APU_t* a, uint32_t w) { Bits(a, w, [](uint32_t x, uint32_t y) { return x & ~y; }); }
void spu_or(APU_t* a, uint32_t w) { Bits(a, w, [](uint32_t x, uint32_t y) { return x | y; }); }
void spu_orc(APU_t* a, uint32_t w) { Bits(a, w, [](uint32_t x, uint32_t y) { return x | ~y; }); }
void spu_xor(APU_t* a, uint32_t w) { Bits(a, w, [](uint32_t x, uint32_t y) { return x ^ y; }); }
void spu_nand(APU_t* a, uint32_t w) { Bits(a, w, [](uint32_t x, uint32_t y) { return ~(x & y); }); }
void spu_nor(APU_t* a, uint32_t w) { Bits(a, w, [](uint32_t x, uint32_t y) { return ~(x | y); }); }
void spu_eqv(APU_t* a, uint32_t w) { Bits(a, w, [](uint32_t x, uint32_t y) { return ~(x ^ y); }); }
void spu_andbi(APU_t* a, uint32_t w) { BytesRI(a, w, Byte10(w), [](uint32_t x, uint32_t i) { return x & i; }); }
void spu_orbi(APU_t* a, uint32_t w) { BytesRI(a, w, Byte10(w), [](uint32_t x, uint32_t i) { return x | i; }); }
void spu_xorbi(APU_t* a, uint32_t w) { BytesRI(a, w, Byte10(w), [](uint32_t x, uint32_t i) { return x ^ i; }); }
void spu_andhi(APU_t* a, uint32_t w) {
  HalvesRI(a, w, static_cast<uint16_t>(I10(w)), [](uint32_t x, uint32_t i) { return x & i; });
}
void spu_orhi(APU_t* a, uint32_t w) {
  HalvesRI(a, w, static_cast<uint16_t>(I10(w)), [](uint32_t x, uint32_t i) { return x | i; });
}
void spu_xorhi(APU_t* a, uint32_t w) {
  HalvesRI(a, w, static_cast<uint16_t>(I10(w)), [](uint32_t x, uint32_t i) { return x ^ i; });
}
// The immediate is sign-extended, so a field of 0x200 is the mask 0xFFFFFE00 and keeps the upper
// 23 bits.
void spu_andi(APU_t* a, uint32_t w) { WordsRI(a, w, I10(w), [](uint32_t x, uint32_t i) { return x & i; }); }
void spu_ori(APU_t* a, uint32_t w) { WordsRI(a, w, I10(w), [](uint32_t x, uint32_t i) { return x | i; }); }
void spu_xori(APU_t* a, uint32_t w) { WordsRI(a, w, I10(w), [](uint32_t x, uint32_t i) { return x ^ i; }); }
// Chooses bit by bit: 0 in RC takes the bit of RA, 1 takes that of RB. An all-ones or all-zero
// element from a compare therefore selects whole elements.
void spu_selb(APU_t* a, uint32_t w) {
  const Quad x = Get(a, RA(w)), y = Get(a, RB(w)), c = Get(a, RC(w));
  Quad r;
  for (int i = 0; i < 16; ++i) r.b[i] = static_cast<uint8_t>((x.b[i] & ~c.b[i]) | (y.b[i] & c.b[i]));
  Put(a, RRR_RT(w), r);
  Advance(a);
}
void spu_orx(APU_t* a, uint32_t w) {
  const Quad x = Get(a, RA(w));
  OnlyWord0(a, w, QW(x, 0) | QW(x, 1) | QW(x, 2) | QW(x, 3));
}

// Counting, gathering, averaging.
void spu_clz(APU_t* a, uint32_t w) {
  // __builtin_clz is undefined for zero, so the answer of 32 is supplied here.
  WordsRI(a, w, 0, [](uint32_t x, uint32_t) { return x ? static_cast<uint32_t>(__builtin_clz(x)) : 32u; });
}
void spu_cntb(APU_t* a, uint32_t w) {
  BytesRI(a, w, 0, [](uint32_t x, uint32_t) { return static_cast<uint32_t>(__builtin_popcount(x & 0xFF)); });
}
// Gathers the lowest bit of each word, slot 0 ending up highest: low bits 1, 0, 0, 1 give 9.
// Applied to a word mask, this undoes spu_fsm.
void spu_gb(APU_t* a, uint32_t w) {
  const Quad x = Get(a, RA(w));
  uint32_t v = 0;
  for (int i = 0; i < 4; ++i) v |= (QW(x, i) & 1) << (3 - i);
  OnlyWord0(a, w, v);
}
void spu_gbh(APU_t* a, uint32_t w) {
  const Quad x = Get(a, RA(w));
  uint32_t v = 0;
  for (int i = 0; i < 8; ++i) v |= (QH(x, i) & 1u) << (7 - i);
  OnlyWord0(a, w, v);
}
void spu_gbb(APU_t* a, uint32_t w) {
  const Quad x = Get(a, RA(w));
  uint32_t v = 0;
  for (int i = 0; i < 16; ++i) v |= (x.b[i] & 1u) << (15 - i);
  OnlyWord0(a, w, v);
}
// The added 1 rounds halves upward. The sum is held in 32 bits, so 255 and 255 average to 255
// without wrapping.
void spu_avgb(APU_t* a, uint32_t w) { BytesRR(a, w, [](uint32_t x, uint32_t y) { return (x + y + 1) >> 1; }); }
void spu_absdb(APU_t* a, uint32_t w) { BytesRR(a, w, [](uint32_t x, uint32_t y) { return x > y ? x - y : y - x; }); }
// In each word the sum of RB's four bytes takes the high halfword and that of RA's the low one. A
// sum is at most 4 * 255 = 1020, so it always fits.
void spu_sumb(APU_t* a, uint32_t w) {
  const Quad x = Get(a, RA(w)), y = Get(a, RB(w));
  Quad r;
  for (int i = 0; i < 4; ++i) {
    uint32_t sa = 0, sb = 0;
    for (int k = 0; k < 4; ++k) {
      sa += x.b[4 * i + k];
      sb += y.b[4 * i + k];
    }
    QSetH(r, 2 * i, static_cast<uint16_t>(sb));
    QSetH(r, 2 * i + 1, static_cast<uint16_t>(sa));
  }
  Put(a, RT(w), r);
  Advance(a);
}

// Select masks.
void spu_fsm(APU_t* a, uint32_t w) {
  const uint32_t m = spu::W(a, RA(w), 0);
  Quad r;
  // Bit 3 governs slot 0 and bit 0 governs slot 3; higher bits of the word are ignored. A value of
  // 8 fills slot 0 alone.
  for (int i = 0; i < 4; ++i) QSetW(r, i, Mask(m & (1u << (3 - i))));
  Put(a, RT(w), r);
  Advance(a);
}
void spu_fsmh(APU_t* a, uint32_t w) {
  const uint32_t m = spu::W(a, RA(w), 0);
  Quad r;
  for (int i = 0; i < 8; ++i) QSetH(r, i, static_cast<uint16_t>(Mask(m & (1u << (7 - i)))));
  Put(a, RT(w), r);
  Advance(a);
}
void spu_fsmb(APU_t* a, uint32_t w) { ByteMask(a, w, spu::W(a, RA(w), 0) & 0xFFFF); }
// No register is read: the 16 mask bits are the instruction's own bits 7-22.
void spu_fsmbi(APU_t* a, uint32_t w) { ByteMask(a, w, (w >> 7) & 0xFFFF); }

// Insertion controls.
void spu_cbd(APU_t* a, uint32_t w) { Insertion(a, w, (spu::W(a, RA(w), 0) + I7(w)) & 15, 1); }
void spu_cbx(APU_t* a, uint32_t w) { Insertion(a, w, (spu::W(a, RA(w), 0) + Rb0(a, w)) & 15, 1); }
// The mask keeps the offset within the quadword and rounds it down to the element's size, as
// Insertion requires: 0x1003 + 4 = 0x1007, and & 14 gives 6.
void spu_chd(APU_t* a, uint32_t w) { Insertion(a, w, (spu::W(a, RA(w), 0) + I7(w)) & 14, 2); }
void spu_chx(APU_t* a, uint32_t w) { Insertion(a, w, (spu::W(a, RA(w), 0) + Rb0(a, w)) & 14, 2); }
void spu_cwd(APU_t* a, uint32_t w) { Insertion(a, w, (spu::W(a, RA(w), 0) + I7(w)) & 12, 4); }
void spu_cwx(APU_t* a, uint32_t w) { Insertion(a, w, (spu::W(a, RA(w), 0) + Rb0(a, w)) & 12, 4); }
void spu_cdd(APU_t* a, uint32_t w) { Insertion(a, w, (spu::W(a, RA(w), 0) + I7(w)) & 8, 8); }
void spu_cdx(APU_t* a, uint32_t w) { Insertion(a, w, (spu::W(a, RA(w), 0) + Rb0(a, w)) & 8, 8); }

// Element shifts and rotates.
namespace {
// Counts arrive up to 31 for halfwords and 63 for words. Those at or past the width must give
// zero, and for words the C++ shift would be undefined.
inline uint32_t ShlH(uint32_t x, uint32_t c) { return c < 16 ? (x << c) & 0xFFFF : 0; }
inline uint32_t ShlW(uint32_t x, uint32_t c) { return c < 32 ? x << c : 0; }
// The callers have already reduced c below the width. Zero is split off because RotW would
// otherwise shift right by 32.
inline uint32_t RotH(uint32_t x, uint32_t c) { return c ? ((x << c) | (x >> (16 - c))) & 0xFFFF : x; }
inline uint32_t RotW(uint32_t x, uint32_t c) { return c ? (x << c) | (x >> (32 - c)) : x; }
inline uint32_t ShrH(uint32_t x, uint32_t c) { return c < 16 ? x >> c : 0; }
inline uint32_t ShrW(uint32_t x, uint32_t c) { return c < 32 ? x >> c : 0; }
// Counts of 16 or more act as 15, leaving just copies of the sign bit: 0x8000 gives 0xFFFF and
// 0x7FFF gives 0.
inline uint32_t SraH(uint32_t x, uint32_t c) { return static_cast<uint16_t>(static_cast<int16_t>(x) >> (c < 16 ? c : 15)); }
inline uint32_t SraW(uint32_t x, uint32_t c) { return static_cast<uint32_t>(static_cast<int32_t>(x) >> (c < 32 ? c : 31)); }
}  // namespace

void spu_shlh(APU_t* a, uint32_t w) { HalvesRR(a, w, [](uint32_t x, uint32_t y) { return ShlH(x, y & 31); }); }
void spu_shlhi(APU_t* a, uint32_t w) { HalvesRI(a, w, I7(w) & 31, [](uint32_t x, uint32_t c) { return ShlH(x, c); }); }
void spu_shl(APU_t* a, uint32_t w) { WordsRR(a, w, [](uint32_t x, uint32_t y, uint32_t) { return ShlW(x, y & 63); }); }
void spu_shli(APU_t* a, uint32_t w) { WordsRI(a, w, I7(w) & 63, [](uint32_t x, uint32_t c) { return ShlW(x, c); }); }
void spu_roth(APU_t* a, uint32_t w) { HalvesRR(a, w, [](uint32_t x, uint32_t y) { return RotH(x, y & 15); }); }
void spu_rothi(APU_t* a, uint32_t w) { HalvesRI(a, w, I7(w) & 15, [](uint32_t x, uint32_t c) { return RotH(x, c); }); }
void spu_rot(APU_t* a, uint32_t w) { WordsRR(a, w, [](uint32_t x, uint32_t y, uint32_t) { return RotW(x, y & 31); }); }
void spu_roti(APU_t* a, uint32_t w) { WordsRI(a, w, I7(w) & 31, [](uint32_t x, uint32_t c) { return RotW(x, c); }); }
// A right shift is encoded as a negative left rotation, so the count is negated before masking.
// 0xFFFC (-4) shifts right by 4, 0 leaves x alone, and 1 becomes 31 and clears it.
void spu_rothm(APU_t* a, uint32_t w) { HalvesRR(a, w, [](uint32_t x, uint32_t y) { return ShrH(x, (0u - y) & 31); }); }
void spu_rothmi(APU_t* a, uint32_t w) {
  HalvesRI(a, w, (0u - I7(w)) & 31, [](uint32_t x, uint32_t c) { return ShrH(x, c); });
}
void spu_rotm(APU_t* a, uint32_t w) {
  WordsRR(a, w, [](uint32_t x, uint32_t y, uint32_t) { return ShrW(x, (0u - y) & 63); });
}
void spu_rotmi(APU_t* a, uint32_t w) { WordsRI(a, w, (0u - I7(w)) & 63, [](uint32_t x, uint32_t c) { return ShrW(x, c); }); }
// Takes its count as spu_rothm does, but fills with the sign, so an oversized count gives 0 or
// 0xFFFF.
void spu_rotmah(APU_t* a, uint32_t w) { HalvesRR(a, w, [](uint32_t x, uint32_t y) { return SraH(x, (0u - y) & 31); }); }
void spu_rotmahi(APU_t* a, uint32_t w) {
  HalvesRI(a, w, (0u - I7(w)) & 31, [](uint32_t x, uint32_t c) { return SraH(x, c); });
}
void spu_rotma(APU_t* a, uint32_t w) {
  WordsRR(a, w, [](uint32_t x, uint32_t y, uint32_t) { return SraW(x, (0u - y) & 63); });
}
void spu_rotmai(APU_t* a, uint32_t w) {
  WordsRI(a, w, (0u - I7(w)) & 63, [](uint32_t x, uint32_t c) { return SraW(x, c); });
}

// Quadword shifts and rotates.
void spu_shlqbi(APU_t* a, uint32_t w) { QuadOp(a, w, Shl, Rb0(a, w) & 7); }
void spu_shlqbii(APU_t* a, uint32_t w) { QuadOp(a, w, Shl, I7(w) & 7); }
// Five count bits are kept rather than four, so counts of 16-31 move everything out and give zero.
void spu_shlqby(APU_t* a, uint32_t w) { QuadOp(a, w, Shl, 8 * (Rb0(a, w) & 31)); }
void spu_shlqbyi(APU_t* a, uint32_t w) { QuadOp(a, w, Shl, 8 * (I7(w) & 31)); }
// Takes the whole bytes out of a bit count, leaving the other bits to spu_shlqbi. For a count of
// 29 this one shifts 3 bytes and that one 5 bits.
void spu_shlqbybi(APU_t* a, uint32_t w) { QuadOp(a, w, Shl, 8 * ((Rb0(a, w) >> 3) & 31)); }
void spu_rotqbi(APU_t* a, uint32_t w) { QuadOp(a, w, Rotl, Rb0(a, w) & 7); }
void spu_rotqbii(APU_t* a, uint32_t w) { QuadOp(a, w, Rotl, I7(w) & 7); }
// Sixteen bytes make a full turn, so four count bits are enough, unlike in the byte shifts.
void spu_rotqby(APU_t* a, uint32_t w) { QuadOp(a, w, Rotl, 8 * (Rb0(a, w) & 15)); }
void spu_rotqbyi(APU_t* a, uint32_t w) { QuadOp(a, w, Rotl, 8 * (I7(w) & 15)); }
void spu_rotqbybi(APU_t* a, uint32_t w) { QuadOp(a, w, Rotl, 8 * ((Rb0(a, w) >> 3) & 15)); }
void spu_rotqmbi(APU_t* a, uint32_t w) { QuadOp(a, w, Shr, (0u - Rb0(a, w)) & 7); }
void spu_rotqmbii(APU_t* a, uint32_t w) { QuadOp(a, w, Shr, (0u - I7(w)) & 7); }
void spu_rotqmby(APU_t* a, uint32_t w) { QuadOp(a, w, Shr, 8 * ((0u - Rb0(a, w)) & 31)); }
void spu_rotqmbyi(APU_t* a, uint32_t w) { QuadOp(a, w, Shr, 8 * ((0u - I7(w)) & 31)); }
// The bit count is divided by eight first and negated after: 0xFFFFFFF8 (-8) gives 0x1FFFFFFF,
// then 1, a right shift of one byte.
void spu_rotqmbybi(APU_t* a, uint32_t w) { QuadOp(a, w, Shr, 8 * ((0u - (Rb0(a, w) >> 3)) & 31)); }

// Compares.
void spu_ceqb(APU_t* a, uint32_t w) { BytesRR(a, w, [](uint32_t x, uint32_t y) { return Mask(x == y); }); }
void spu_ceqbi(APU_t* a, uint32_t w) { BytesRI(a, w, Byte10(w), [](uint32_t x, uint32_t i) { return Mask(x == i); }); }
void spu_ceqh(APU_t* a, uint32_t w) { HalvesRR(a, w, [](uint32_t x, uint32_t y) { return Mask(x == y); }); }
void spu_ceqhi(APU_t* a, uint32_t w) {
  HalvesRI(a, w, static_cast<uint16_t>(I10(w)), [](uint32_t x, uint32_t i) { return Mask(x == i); });
}
void spu_ceq(APU_t* a, uint32_t w) { WordsRR(a, w, [](uint32_t x, uint32_t y, uint32_t) { return Mask(x == y); }); }
void spu_ceqi(APU_t* a, uint32_t w) { WordsRI(a, w, I10(w), [](uint32_t x, uint32_t i) { return Mask(x == i); }); }
// The bytes arrive zero-extended; without the casts 0xFF would rank above 0x01 instead of being
// -1.
void spu_cgtb(APU_t* a, uint32_t w) {
  BytesRR(a, w, [](uint32_t x, uint32_t y) { return Mask(static_cast<int8_t>(x) > static_cast<int8_t>(y)); });
}
void spu_cgtbi(APU_t* a, uint32_t w) {
  BytesRI(a, w, Byte10(w), [](uint32_t x, uint32_t i) { return Mask(static_cast<int8_t>(x) > static_cast<int8_t>(i)); });
}
void spu_cgth(APU_t* a, uint32_t w) {
  HalvesRR(a, w, [](uint32_t x, uint32_t y) { return Mask(static_cast<int16_t>(x) > static_cast<int16_t>(y)); });
}
void spu_cgthi(APU_t* a, uint32_t w) {
  HalvesRI(a, w, static_cast<uint16_t>(I10(w)),
           [](uint32_t x, uint32_t i) { return Mask(static_cast<int16_t>(x) > static_cast<int16_t>(i)); });
}
void spu_cgt(APU_t* a, uint32_t w) {
  WordsRR(a, w, [](uint32_t x, uint32_t y, uint32_t) { return Mask(static_cast<int32_t>(x) > static_cast<int32_t>(y)); });
}
void spu_cgti(APU_t* a, uint32_t w) {
  WordsRI(a, w, I10(w), [](uint32_t x, uint32_t i) { return Mask(static_cast<int32_t>(x) > static_cast<int32_t>(i)); });
}
void spu_clgtb(APU_t* a, uint32_t w) { BytesRR(a, w, [](uint32_t x, uint32_t y) { return Mask(x > y); }); }
void spu_clgtbi(APU_t* a, uint32_t w) { BytesRI(a, w, Byte10(w), [](uint32_t x, uint32_t i) { return Mask(x > i); }); }
void spu_clgth(APU_t* a, uint32_t w) { HalvesRR(a, w, [](uint32_t x, uint32_t y) { return Mask(x > y); }); }
// The immediate is sign-extended but compared as unsigned: a field of 0x3FF becomes 0xFFFF, which
// no halfword exceeds.
void spu_clgthi(APU_t* a, uint32_t w) {
  HalvesRI(a, w, static_cast<uint16_t>(I10(w)), [](uint32_t x, uint32_t i) { return Mask(x > i); });
}
void spu_clgt(APU_t* a, uint32_t w) { WordsRR(a, w, [](uint32_t x, uint32_t y, uint32_t) { return Mask(x > y); }); }
void spu_clgti(APU_t* a, uint32_t w) { WordsRI(a, w, I10(w), [](uint32_t x, uint32_t i) { return Mask(x > i); }); }

// Shuffle bytes.
void spu_shufb(APU_t* a, uint32_t w) {
  const Quad x = Get(a, RA(w)), y = Get(a, RB(w)), c = Get(a, RC(w));
  Quad r;
  for (int k = 0; k < 16; ++k) {
    // Each control byte is either a constant or a selector. 10xxxxxx gives 0x00, 110xxxxx gives
    // 0xFF and 111xxxxx gives 0x80. Below 0x80, bit 4 chooses RB over RA and the low four bits
    // index the byte, bits 5 and 6 being ignored: 0x13 and 0x53 both take byte 3 of RB.
    const uint8_t s = c.b[k];
    if ((s & 0xC0) == 0x80)
      r.b[k] = 0x00;
    else if ((s & 0xE0) == 0xC0)
      r.b[k] = 0xFF;
    else if ((s & 0xE0) == 0xE0)
      r.b[k] = 0x80;
    else
      r.b[k] = (s & 0x10) ? y.b[s & 15] : x.b[s & 15];
  }
  Put(a, RRR_RT(w), r);
  Advance(a);
}
