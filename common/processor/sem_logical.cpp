// Fixed-point logical, rotate, shift, count and extend semantics: one core
// per instruction (fx_*) and its counted wrapper (semantic_*). rS, rA and rB
// come through the record's accessors, results go to rA, record forms set
// CR0 from the result.
#include <cstdio>

#include "common/machines/generic_machine.h"
#include "common/processor/mcm.h"
#include "common/processor/sem_fixed_internal.h"
#include "common/processor/sem_helpers.h"
#include "common/processor/smt.h"
#include "common/processor/interrupts.h"
#include "common/ppc-shared/bogus_halt.h"
#include "common/tcl/triggers.h"

using namespace fxsem;

namespace {

// ---- Operand fetch and result store.

inline uint64_t RS(IOPDesc* r) { return Sem_Read_RS(r, Field_RS(r->word)); }
inline uint64_t RB(IOPDesc* r) { return Sem_Read_RB(r, Field_RB(r->word)); }
// In this instruction group the RA field names the destination and RS a source, so a core must
// store through here and not to the field that RS reads.
inline void Set_RA(IOPDesc* r, uint64_t value) { Sem_Write_RA(r, Field_RA(r->word), value); }
// CR0 is taken from the value just computed, not from a second read of the register. The constant
// 1 lets a record-form core return this call directly, and it is what makes the FX_SEMANTIC
// wrapper go on to count the instruction and step the PC.
inline int Set_RA_CR0(IOPDesc* r, uint64_t value) {
  Set_RA(r, value);
  Record_CR0(r, value);
  return 1;
}

// Two-operand logical operations: rA := op(rS, rB).
template <typename Op>
inline uint64_t Binary(IOPDesc* r, Op op) {
  // Both sources are read before the caller stores anything, so an instruction whose rA is also rS
  // or rB still works on the old values.
  const uint64_t s = RS(r);
  const uint64_t b = RB(r);
  return op(s, b);
}

inline uint64_t Op_And(uint64_t s, uint64_t b) { return s & b; }
// Only the rB operand is complemented, so the argument order matters: s = 0xFF with b = 0x0F gives
// 0xF0, while the swapped call gives 0.
inline uint64_t Op_Andc(uint64_t s, uint64_t b) { return s & ~b; }
inline uint64_t Op_Or(uint64_t s, uint64_t b) { return s | b; }
inline uint64_t Op_Orc(uint64_t s, uint64_t b) { return s | ~b; }
inline uint64_t Op_Xor(uint64_t s, uint64_t b) { return s ^ b; }
// Ones where the operands agree. With both operands from the same register the result is all ones,
// whatever the register holds.
inline uint64_t Op_Eqv(uint64_t s, uint64_t b) { return ~(s ^ b); }
inline uint64_t Op_Nand(uint64_t s, uint64_t b) { return ~(s & b); }
inline uint64_t Op_Nor(uint64_t s, uint64_t b) { return ~(s | b); }

// ---- Count and extend.

inline uint64_t Cntlzw(uint64_t s) {
  // The high word plays no part in the count. Zero needs its own answer because __builtin_clz(0)
  // is undefined; 0x00010000 gives 15 and 0 gives 32.
  const uint32_t w = static_cast<uint32_t>(s);
  return w ? static_cast<uint64_t>(__builtin_clz(w)) : 32;
}
// The zero test is required here too, as __builtin_clzll(0) is undefined. An input of 1 gives 63.
inline uint64_t Cntlzd(uint64_t s) { return s ? static_cast<uint64_t>(__builtin_clzll(s)) : 64; }
// The narrowing cast drops everything above the low byte, and the signed widening then copies bit
// 7 upwards: 0x1280 becomes 0xFFFFFFFFFFFFFF80, 0x127F becomes 0x7F. The halfword and word forms
// below work alike.
inline uint64_t Extsb(uint64_t s) { return static_cast<uint64_t>(static_cast<int64_t>(static_cast<int8_t>(s))); }
inline uint64_t Extsh(uint64_t s) { return static_cast<uint64_t>(static_cast<int64_t>(static_cast<int16_t>(s))); }
inline uint64_t Extsw(uint64_t s) { return static_cast<uint64_t>(static_cast<int64_t>(static_cast<int32_t>(s))); }

inline uint64_t Popcntb(uint64_t s) {
  uint64_t out = 0;
  // Each byte's count is at most 8, so it fits in its own byte and never carries into the next
  // one. For example 0xFF03 gives 0x0802.
  for (int k = 0; k < 8; ++k) out |= static_cast<uint64_t>(__builtin_popcount((s >> (8 * k)) & 0xFF)) << (8 * k);
  return out;
}

inline uint64_t Cmpb(uint64_t s, uint64_t b) {
  uint64_t out = 0;
  for (int k = 0; k < 8; ++k) {
    const uint64_t byte = 0xFFull << (8 * k);
    // Each byte is compared in place, with no shifting down. For 0x1122 against 0x1133 only the
    // lowest byte differs, so the result is 0xFFFFFFFFFFFFFF00; the six zero bytes on top count as
    // equal.
    if ((s & byte) == (b & byte)) out |= byte;
  }
  return out;
}

// ---- Rotates and shifts.

inline uint32_t SH(const IOPDesc* r) { return Field_SH(r->word); }
inline uint32_t MB(const IOPDesc* r) { return Field_MB(r->word); }
inline uint32_t ME(const IOPDesc* r) { return Field_ME(r->word); }
inline uint32_t SH64(const IOPDesc* r) { return Field_SH64(r->word); }
inline uint32_t MB64(const IOPDesc* r) { return Field_MB64(r->word); }

// The word-form mask bits 0..31 are bits 32..63 of the register, hence the + 32. With SH = 8, MB =
// 24, ME = 31, the source 0x12345678 rotates to 0x34567812 and the mask keeps 0x12. When MB > ME
// the mask wraps through the high word, and the result then carries the copy that Rotl32 placed
// there.
inline uint64_t Rlwinm(IOPDesc* r) { return Rotl32(RS(r), SH(r)) & Mask(MB(r) + 32, ME(r) + 32); }
inline uint64_t Rlwnm(IOPDesc* r) {
  const uint64_t s = RS(r);
  // Five bits are enough: the two halves that Rotl32 builds are equal, so rotating by n or by n +
  // 32 gives the same value.
  const uint64_t n = RB(r) & 31;
  return Rotl32(s, static_cast<unsigned>(n)) & Mask(MB(r) + 32, ME(r) + 32);
}
// An insert, so the old rA is an input as well as the destination. With SH = 8, MB = 16, ME = 23,
// source 0x12 and old rA 0xAAAAAAAA, the mask is 0xFF00 and the result 0xAAAA12AA. Without a
// wrapping mask the high word of rA survives.
inline uint64_t Rlwimi(IOPDesc* r) {
  const uint64_t m = Mask(MB(r) + 32, ME(r) + 32);
  const uint64_t s = RS(r);
  const uint64_t a = Sem_Read_RA(r, Field_RA(r->word));
  return (Rotl32(s, SH(r)) & m) | (a & ~m);
}
// Clears the bits left of MB64. SH64 = 60 with MB64 = 4 acts as a logical right shift by 4: 0x120
// becomes 0x12.
inline uint64_t Rldicl(IOPDesc* r) { return Rotl64(RS(r), SH64(r)) & Mask(MB64(r), 63); }
// The field read by MB64 holds the end of the mask in this form, not its start. SH64 = 4 with an
// end of 59 acts as a left shift by 4: 0x12 becomes 0x120.
inline uint64_t Rldicr(IOPDesc* r) { return Rotl64(RS(r), SH64(r)) & Mask(0, MB64(r)); }
// Ending the mask at 63 - SH64 clears the low bits that the rotate carried round from the top.
// With SH64 = 8 and MB64 = 32 the mask is 0xFFFFFF00, so 0x0123456789ABCDEF gives 0xABCDEF00.
inline uint64_t Rldic(IOPDesc* r) { return Rotl64(RS(r), SH64(r)) & Mask(MB64(r), 63 - SH64(r)); }
// The mask is that of Rldic, but the bits outside it come from the old rA instead of being
// cleared. SH64 = 32 with MB64 = 0 puts the low word of rS into the high word and keeps the low
// word of rA.
inline uint64_t Rldimi(IOPDesc* r) {
  const uint64_t m = Mask(MB64(r), 63 - SH64(r));
  const uint64_t s = RS(r);
  const uint64_t a = Sem_Read_RA(r, Field_RA(r->word));
  return (Rotl64(s, SH64(r)) & m) | (a & ~m);
}
inline uint64_t Rldcl(IOPDesc* r) {
  const uint64_t s = RS(r);
  // The rotate count is the low six bits of rB; higher bits are ignored, so a count of 68 rotates
  // by 4.
  const uint64_t n = RB(r) & 63;
  return Rotl64(s, static_cast<unsigned>(n)) & Mask(MB64(r), 63);
}
inline uint64_t Rldcr(IOPDesc* r) {
  const uint64_t s = RS(r);
  const uint64_t n = RB(r) & 63;
  // As in Rldicr, the field gives the last bit kept.
  return Rotl64(s, static_cast<unsigned>(n)) & Mask(0, MB64(r));
}

inline uint64_t Slw(IOPDesc* r) {
  const uint64_t s = RS(r);
  const uint64_t b = RB(r);
  // Amounts 32 to 63 shift out the whole word. The test must come before the reduction to five
  // bits, or 32 would act as 0. Bits above the low six are ignored, so an amount of 64 leaves the
  // word as it is.
  if (b & 0x20) return 0;
  const unsigned n = static_cast<unsigned>(b & 31);
  // The mask removes the bits that the rotate wrapped into the low end, and the high word too. For
  // 0x80000001 shifted by 4 the rotate gives 0x00000018 in the low word and the mask leaves 0x10.
  return Rotl32(s, n) & Mask(32, 63 - n);
}
inline uint64_t Srw(IOPDesc* r) {
  const uint64_t s = RS(r);
  const uint64_t b = RB(r);
  if (b & 0x20) return 0;
  const unsigned n = static_cast<unsigned>(b & 63);
  // A right shift by n is a left rotate by 64 - n with the top n bits of the word masked off:
  // 0x80000001 by 4 rotates to 0x18000000 and is cut to 0x08000000. For n = 0 the count is 64,
  // which Rotl64 reduces to 0.
  return Rotl32(s, 64 - n) & Mask(n + 32, 63);
}
inline uint64_t Sld(IOPDesc* r) {
  const uint64_t s = RS(r);
  const uint64_t b = RB(r);
  // The doubleword forms test the next higher bit: amounts 64 to 127 give 0, and bits above the
  // low seven are ignored.
  if (b & 0x40) return 0;
  const unsigned n = static_cast<unsigned>(b & 63);
  return Rotl64(s, n) & Mask(0, 63 - n);
}
inline uint64_t Srd(IOPDesc* r) {
  const uint64_t s = RS(r);
  const uint64_t b = RB(r);
  if (b & 0x40) return 0;
  const unsigned n = static_cast<unsigned>(b & 63);
  // The mask starts at bit n, so zeros replace the bits wrapped in from the low end.
  return Rotl64(s, 64 - n) & Mask(n, 63);
}

// The algebraic shifts: the rotated value r and mask m of the form, the
// sign bit of the source, and whether only the low word decides the carry.
// The carry is set when the source is negative and a one bit was shifted
// out. rA is written, then CA (with OC forced to 0 where the processor asks
// for it).
inline uint64_t Shift_Algebraic(IOPDesc* r, uint64_t rot, uint64_t m, bool negative, bool word_form) {
  uint64_t result;
  int ca = 0;
  // Worked case, srawi of 0xFFFFFFFD (-3) by 1: rot has the low word 0xFFFFFFFE and m is
  // 0x7FFFFFFF. The result is 0xFFFFFFFFFFFFFFFE (-2), and the bit lost is 0x80000000, so CA
  // becomes 1.
  if (negative) {
    result = (rot & m) | ~m;
    uint64_t out = rot & ~m;
    // Rotl32 leaves a second copy of the word in the high half, and ~m covers that half. Without
    // this cut, a shift that loses no one bits would still set the carry.
    if (word_form) out &= 0xFFFFFFFFull;
    ca = out != 0;
  } else {
    result = rot & m;
  }
  // The callers have already read their sources, so this store cannot disturb them when rA is also
  // rS or rB.
  Set_RA(r, result);
  // CA is written on both branches even when it is 0, so a carry left by an earlier instruction
  // does not survive.
  if (Option(r, PROC_OPT_ARITHMETIC_SHIFT_FORCES_XER_OC_ZERO))
    Write_XER_CA_OC(r, ca, 0);
  else
    Write_XER_CA(r, ca);
  // Handed back so that the record forms can set CR0 without reading rA again.
  return result;
}

inline uint64_t Srawi(IOPDesc* r) {
  const uint64_t s = RS(r);
  const unsigned sh = SH(r);
  // The sign is bit 31 of the low word; the high word of rS does not matter. A shift of 0 gives
  // the full word mask, which leaves CA at 0 and sign-extends the word.
  return Shift_Algebraic(r, Rotl32(s, 64 - sh), Mask(sh + 32, 63), (s >> 31) & 1, true);
}
inline uint64_t Sraw(IOPDesc* r) {
  const uint64_t s = RS(r);
  const uint64_t b = RB(r);
  const unsigned n = static_cast<unsigned>(b & 31);
  // An empty mask makes Shift_Algebraic treat every bit as shifted out. A negative word then gives
  // all ones with CA = 1, since its sign bit alone makes the lost part nonzero, and any other word
  // gives 0 with CA = 0.
  const uint64_t m = (b & 0x20) ? 0 : Mask(n + 32, 63);
  return Shift_Algebraic(r, Rotl32(s, 64 - n), m, (s >> 31) & 1, true);
}
inline uint64_t Sradi(IOPDesc* r) {
  const uint64_t s = RS(r);
  const unsigned sh = SH64(r);
  // Here the full 64 bits decide the carry, so the last argument is false and no half of the
  // rotated value is discarded.
  return Shift_Algebraic(r, Rotl64(s, 64 - sh), Mask(sh, 63), s >> 63, false);
}
inline uint64_t Srad(IOPDesc* r) {
  const uint64_t s = RS(r);
  const uint64_t b = RB(r);
  const unsigned n = static_cast<unsigned>(b & 63);
  // Amounts 64 to 127 take the empty mask, with the same outcome as the long word shifts: the sign
  // fills the register.
  const uint64_t m = (b & 0x40) ? 0 : Mask(n, 63);
  return Shift_Algebraic(r, Rotl64(s, 64 - n), m, s >> 63, false);
}

// ---- The hints of or rN,rN,rN.

// NOOP trigger of or n,n,n for n in 10..30: fired now, or left for the
// cycle-level core's commit when the record is replayed. The machine name
// is the user's text, so the words reach the procedure as list elements.
void Noop_Trigger(IOPDesc* r, int n) {
  if (r->replay) {
    if (Assoc_Trigger_Lookup("NOOP")) r->trigger_flags |= IOP_DEFER_EVENT;
    return;
  }
  // Checked before any formatting, so a hint without a trigger costs only the lookup.
  if (!Assoc_Trigger_Lookup("NOOP")) return;
  ThreadState* t = r->thread;
  char mcm[16], cpu[16], thread[16], pc[32], reg[16];
  // A thread without a chip or processor reports number 0 instead of following a null pointer.
  snprintf(mcm, sizeof mcm, "%d", t->mcm ? t->mcm->number : 0);
  snprintf(cpu, sizeof cpu, "%d", t->processor ? t->processor->cpu_number : 0);
  snprintf(thread, sizeof thread, "%u", t->index);
  snprintf(pc, sizeof pc, "0x%016llX", static_cast<ull>(t->PC.value));
  snprintf(reg, sizeof reg, "%d", n);
  const char* machine = t->machine && t->machine->name ? t->machine->name : "";
  // The words form name and value pairs after "sim". They point into this function's local
  // buffers, which end with the call.
  Raise_Assoc_Trigger_Words("NOOP", {"sim", machine, "mcm", mcm, "cpu", cpu, "thread", thread, "pc", pc, "reg", reg});
}

}  // namespace

// ---------------------------------------------------------------------------
// Logical.

int fx_and(IOPDesc* r) { Set_RA(r, Binary(r, Op_And)); return 1; }
int fx_and_rc(IOPDesc* r) { return Set_RA_CR0(r, Binary(r, Op_And)); }
int fx_andc(IOPDesc* r) { Set_RA(r, Binary(r, Op_Andc)); return 1; }
int fx_andc_rc(IOPDesc* r) { return Set_RA_CR0(r, Binary(r, Op_Andc)); }
int fx_orc(IOPDesc* r) { Set_RA(r, Binary(r, Op_Orc)); return 1; }
int fx_orc_rc(IOPDesc* r) { return Set_RA_CR0(r, Binary(r, Op_Orc)); }
int fx_xor(IOPDesc* r) { Set_RA(r, Binary(r, Op_Xor)); return 1; }
int fx_xor_rc(IOPDesc* r) { return Set_RA_CR0(r, Binary(r, Op_Xor)); }
int fx_eqv(IOPDesc* r) { Set_RA(r, Binary(r, Op_Eqv)); return 1; }
int fx_eqv_rc(IOPDesc* r) { return Set_RA_CR0(r, Binary(r, Op_Eqv)); }
int fx_nand(IOPDesc* r) { Set_RA(r, Binary(r, Op_Nand)); return 1; }
int fx_nand_rc(IOPDesc* r) { return Set_RA_CR0(r, Binary(r, Op_Nand)); }
int fx_nor(IOPDesc* r) { Set_RA(r, Binary(r, Op_Nor)); return 1; }
int fx_nor_rc(IOPDesc* r) { return Set_RA_CR0(r, Binary(r, Op_Nor)); }
// The record form skips the hint handling of fx_or: even with three equal registers it writes rA
// and sets CR0.
int fx_or_rc(IOPDesc* r) { return Set_RA_CR0(r, Binary(r, Op_Or)); }

int fx_or(IOPDesc* r) {
  const uint32_t w = r->word;
  const int s = static_cast<int>(Field_RS(w));
  // All three fields must match; a plain register move such as or 5,3,3 is not a hint and goes
  // straight to the write.
  const bool same = Field_RA(w) == Field_RS(w) && Field_RB(w) == Field_RS(w);
  if (same) {
    // or 1,1,1 / 2,2,2 / 3,3,3 set the thread priority on a multi-threaded core.
    Decode_Priority_Nop(r);
    if (s >= 10 && s <= 30) Noop_Trigger(r, s);
    // Returning here leaves the register unwritten. Without the option the write below stores the
    // old value back, so the register content is the same either way.
    if (Option(r, PROC_OPT_KNOW_OR_NOP)) return 1;
  }
  Set_RA(r, Binary(r, Op_Or));
  return 1;
}

int fx_ori(IOPDesc* r) {
  const uint32_t w = r->word;
  // Equal registers are not enough, as a nonzero immediate changes the value. The test of the
  // option also keeps the write for processors that treat this form as an ordinary ori.
  if (Option(r, PROC_OPT_KNOW_ORI_NOP) && Field_RA(w) == Field_RS(w) && Field_UI(w) == 0) return 1;
  Set_RA(r, RS(r) | Field_UI(w));
  return 1;
}
// oris with 0x1234 sets bits from 0x12340000; the low halfword of rS passes through unchanged.
int fx_oris(IOPDesc* r) { Set_RA(r, RS(r) | (Field_UI(r->word) << 16)); return 1; }

int fx_xori(IOPDesc* r) {
  const uint32_t w = r->word;
  // Only xori 0,0,0 reaches the halt attempt. The instruction still completes afterwards, writing
  // GPR 0 back with its own value.
  if (Field_RA(w) == 0 && Field_RS(w) == 0 && Field_UI(w) == 0) BogusHalt_Attempt(r->thread);
  Set_RA(r, RS(r) ^ Field_UI(w));
  return 1;
}
int fx_xoris(IOPDesc* r) { Set_RA(r, RS(r) ^ (Field_UI(r->word) << 16)); return 1; }

int fx_andi_rc(IOPDesc* r) { return Set_RA_CR0(r, RS(r) & Field_UI(r->word)); }
int fx_andis_rc(IOPDesc* r) { return Set_RA_CR0(r, RS(r) & (Field_UI(r->word) << 16)); }

// ---- Extend, count, compare bytes, parity.

int fx_extsb(IOPDesc* r) { Set_RA(r, Extsb(RS(r))); return 1; }
int fx_extsb_rc(IOPDesc* r) { return Set_RA_CR0(r, Extsb(RS(r))); }
int fx_extsh(IOPDesc* r) { Set_RA(r, Extsh(RS(r))); return 1; }
int fx_extsh_rc(IOPDesc* r) { return Set_RA_CR0(r, Extsh(RS(r))); }
int fx_extsw(IOPDesc* r) { Set_RA(r, Extsw(RS(r))); return 1; }
int fx_extsw_rc(IOPDesc* r) { return Set_RA_CR0(r, Extsw(RS(r))); }
int fx_cntlzw(IOPDesc* r) { Set_RA(r, Cntlzw(RS(r))); return 1; }
int fx_cntlzw_rc(IOPDesc* r) { return Set_RA_CR0(r, Cntlzw(RS(r))); }
int fx_cntlzd(IOPDesc* r) { Set_RA(r, Cntlzd(RS(r))); return 1; }
int fx_cntlzd_rc(IOPDesc* r) { return Set_RA_CR0(r, Cntlzd(RS(r))); }
int fx_popcntb(IOPDesc* r) { Set_RA(r, Popcntb(RS(r))); return 1; }

// cmpb always works on the thread's own registers, never on rename slots.
int fx_cmpb(IOPDesc* r) {
  const uint32_t w = r->word;
  const uint64_t s = GET_GPR(r, static_cast<int>(Field_RS(w)));
  const uint64_t b = GET_GPR(r, static_cast<int>(Field_RB(w)));
  SET_GPR(r, static_cast<int>(Field_RA(w)), Cmpb(s, b));
  return 1;
}

int fx_prtyd(IOPDesc* r) {
  Set_RA(r, static_cast<uint64_t>(Parity_Of_Byte_LSBs(RS(r), 8)));
  return 1;
}
int fx_prtyw(IOPDesc* r) {
  // The two words get separate parities, one in the lowest bit of each half. A source of
  // 0x0000000100000101 gives 0x0000000100000000: one low-order bit set in the high word, two in
  // the low word.
  const uint64_t s = RS(r);
  const uint64_t high = static_cast<uint64_t>(Parity_Of_Byte_LSBs(s >> 32, 4));
  const uint64_t low = static_cast<uint64_t>(Parity_Of_Byte_LSBs(s & 0xFFFFFFFFull, 4));
  Sem_Write_RT(r, static_cast<int>(Field_RA(r->word)), (high << 32) | low);
  return 1;
}

// ---- Rotates and shifts.

int fx_rlwinm(IOPDesc* r) { Set_RA(r, Rlwinm(r)); return 1; }
int fx_rlwinm_rc(IOPDesc* r) { return Set_RA_CR0(r, Rlwinm(r)); }
int fx_rlwnm(IOPDesc* r) { Set_RA(r, Rlwnm(r)); return 1; }
int fx_rlwnm_rc(IOPDesc* r) { return Set_RA_CR0(r, Rlwnm(r)); }
int fx_rlwimi(IOPDesc* r) { Set_RA(r, Rlwimi(r)); return 1; }
int fx_rlwimi_rc(IOPDesc* r) { return Set_RA_CR0(r, Rlwimi(r)); }
int fx_rldicl(IOPDesc* r) { Set_RA(r, Rldicl(r)); return 1; }
int fx_rldicl_rc(IOPDesc* r) { return Set_RA_CR0(r, Rldicl(r)); }
int fx_rldicr(IOPDesc* r) { Set_RA(r, Rldicr(r)); return 1; }
int fx_rldicr_rc(IOPDesc* r) { return Set_RA_CR0(r, Rldicr(r)); }
int fx_rldic(IOPDesc* r) { Set_RA(r, Rldic(r)); return 1; }
int fx_rldic_rc(IOPDesc* r) { return Set_RA_CR0(r, Rldic(r)); }
int fx_rldimi(IOPDesc* r) { Set_RA(r, Rldimi(r)); return 1; }
int fx_rldimi_rc(IOPDesc* r) { return Set_RA_CR0(r, Rldimi(r)); }
int fx_rldcl(IOPDesc* r) { Set_RA(r, Rldcl(r)); return 1; }
int fx_rldcl_rc(IOPDesc* r) { return Set_RA_CR0(r, Rldcl(r)); }
int fx_rldcr(IOPDesc* r) { Set_RA(r, Rldcr(r)); return 1; }
int fx_rldcr_rc(IOPDesc* r) { return Set_RA_CR0(r, Rldcr(r)); }
int fx_slw(IOPDesc* r) { Set_RA(r, Slw(r)); return 1; }
int fx_slw_rc(IOPDesc* r) { return Set_RA_CR0(r, Slw(r)); }
int fx_srw(IOPDesc* r) { Set_RA(r, Srw(r)); return 1; }
int fx_srw_rc(IOPDesc* r) { return Set_RA_CR0(r, Srw(r)); }
int fx_sld(IOPDesc* r) { Set_RA(r, Sld(r)); return 1; }
int fx_sld_rc(IOPDesc* r) { return Set_RA_CR0(r, Sld(r)); }
int fx_srd(IOPDesc* r) { Set_RA(r, Srd(r)); return 1; }
int fx_srd_rc(IOPDesc* r) { return Set_RA_CR0(r, Srd(r)); }

// The algebraic shifts write rA and CA themselves; the record forms add CR0.
int fx_srawi(IOPDesc* r) { Srawi(r); return 1; }
// The argument is evaluated first, so rA and CA are already written when CR0 is recorded.
int fx_srawi_rc(IOPDesc* r) { Record_CR0(r, Srawi(r)); return 1; }
int fx_sraw(IOPDesc* r) { Sraw(r); return 1; }
int fx_sraw_rc(IOPDesc* r) { Record_CR0(r, Sraw(r)); return 1; }
int fx_sradi(IOPDesc* r) { Sradi(r); return 1; }
int fx_sradi_rc(IOPDesc* r) { Record_CR0(r, Sradi(r)); return 1; }
int fx_srad(IOPDesc* r) { Srad(r); return 1; }
int fx_srad_rc(IOPDesc* r) { Record_CR0(r, Srad(r)); return 1; }

// ---------------------------------------------------------------------------
// The counted routines the instruction table names.

FX_SEMANTIC(and)
FX_SEMANTIC(and_rc)
FX_SEMANTIC(andc)
FX_SEMANTIC(andc_rc)
FX_SEMANTIC(andi_rc)
FX_SEMANTIC(andis_rc)
FX_SEMANTIC(cmpb)
FX_SEMANTIC(cntlzd)
FX_SEMANTIC(cntlzd_rc)
FX_SEMANTIC(cntlzw)
FX_SEMANTIC(cntlzw_rc)
FX_SEMANTIC(eqv)
FX_SEMANTIC(eqv_rc)
FX_SEMANTIC(extsb)
FX_SEMANTIC(extsb_rc)
FX_SEMANTIC(extsh)
FX_SEMANTIC(extsh_rc)
FX_SEMANTIC(extsw)
FX_SEMANTIC(extsw_rc)
FX_SEMANTIC(nand)
FX_SEMANTIC(nand_rc)
FX_SEMANTIC(nor)
FX_SEMANTIC(nor_rc)
FX_SEMANTIC(or)
FX_SEMANTIC(or_rc)
FX_SEMANTIC(orc)
FX_SEMANTIC(orc_rc)
FX_SEMANTIC(oris)
FX_SEMANTIC(rldcl)
FX_SEMANTIC(rldcl_rc)
FX_SEMANTIC(rldcr)
FX_SEMANTIC(rldcr_rc)
FX_SEMANTIC(rldic)
FX_SEMANTIC(rldic_rc)
FX_SEMANTIC(rldicl)
FX_SEMANTIC(rldicl_rc)
FX_SEMANTIC(rldicr)
FX_SEMANTIC(rldicr_rc)
FX_SEMANTIC(rldimi)
FX_SEMANTIC(rldimi_rc)
FX_SEMANTIC(rlwimi)
FX_SEMANTIC(rlwimi_rc)
FX_SEMANTIC(rlwinm)
FX_SEMANTIC(rlwinm_rc)
FX_SEMANTIC(rlwnm)
FX_SEMANTIC(rlwnm_rc)
FX_SEMANTIC(sld)
FX_SEMANTIC(sld_rc)
FX_SEMANTIC(slw)
FX_SEMANTIC(slw_rc)
FX_SEMANTIC(srad)
FX_SEMANTIC(srad_rc)
FX_SEMANTIC(sradi)
FX_SEMANTIC(sradi_rc)
FX_SEMANTIC(sraw)
FX_SEMANTIC(sraw_rc)
FX_SEMANTIC(srawi)
FX_SEMANTIC(srawi_rc)
FX_SEMANTIC(srd)
FX_SEMANTIC(srd_rc)
FX_SEMANTIC(srw)
FX_SEMANTIC(srw_rc)
FX_SEMANTIC(xor)
FX_SEMANTIC(xor_rc)
FX_SEMANTIC(xori)
FX_SEMANTIC(xoris)

// nop, ori and the internal inoop share one routine.
int semantic_inoop(IOPDesc* r) {
  // fx_ori recognizes the no-op form itself, so all the users of this routine are counted and step
  // the PC alike.
  if (!fx_ori(r)) return 0;
  return Complete(r, PS_ALU);
}

// popcntb exists only where the processor has it.
int semantic_popcntb(IOPDesc* r) {
  // Tested before any register is touched. The return of 0 bypasses Complete, so the refused
  // instruction is neither counted nor stepped over here.
  if (!Option(r, PROC_OPT_POPCNTB)) {
    interrupt_IllegalInstruction(r->thread, r);
    return 0;
  }
  if (!fx_popcntb(r)) return 0;
  return Complete(r, PS_ALU);
}

// ---------------------------------------------------------------------------
// Internal operations: no count, no PC step, no CR0.

int semantic_andi(IOPDesc* r) { Set_RA(r, RS(r) & Field_UI(r->word)); return 1; }
int semantic_andis(IOPDesc* r) { Set_RA(r, RS(r) & (Field_UI(r->word) << 16)); return 1; }

// rlwimi split in two: the rotate into scratch GPR 32, then the merge.
int micro_rlwimi_rotate(IOPDesc* r) {
  // Rlwinm has already applied the mask, so the scratch register holds only the bits to insert.
  // This step must run before semantic_wi, which reads it.
  Sem_Write_RA(r, 32, Rlwinm(r));
  return 1;
}
int semantic_wi(IOPDesc* r) {
  const uint64_t m = Mask(MB(r) + 32, ME(r) + 32);
  const int ra = static_cast<int>(Field_RA(r->word));
  const uint64_t a = Sem_Read_RA(r, ra);
  const uint64_t scratch = Sem_Read_RB(r, 32);
  // The scratch value is ORed in unmasked, which is right only if the rotate step used the same MB
  // and ME fields. Together the two steps give the result of Rlwimi.
  Sem_Write_RA(r, ra, (a & ~m) | scratch);
  return 1;
}
