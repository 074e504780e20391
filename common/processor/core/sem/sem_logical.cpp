// Fixed-point logical, rotate, shift, count and extend semantics: one core
// per instruction (fx_*) and its counted wrapper (semantic_*). rS, rA and rB
// come through the record's accessors, results go to rA, record forms set
// CR0 from the result.
#include <cstdio>

#include "common/machines/machine/generic_machine.h"
#include "common/processor/core/interrupts/interrupts.h"
#include "common/processor/core/mcm.h"
#include "common/processor/core/processor_hooks.h"
#include "common/processor/core/sem/sem_fixed_internal.h"
#include "common/processor/core/sem/sem_helpers.h"
#include "common/processor/core/run/smt.h"
#include "common/tcl/core/triggers.h"

using namespace fxsem;

namespace {

// ---- Operand fetch and result store.

// Q: the quiet forms (IOPDesc_Quiet holds).
template <bool Q = false>
[[gnu::always_inline]] inline uint64_t RS(IOPDesc* r) {
  // The two branches name the same register but reach it differently. Instantiate the true form
  // only after IOPDesc_Quiet has been tested for this record, as semantic_or does, because this
  // path bypasses the Sem_Read_RS accessor.
  if constexpr (Q) return Quiet_GPR(r, Field_RS(r->word));
  return Sem_Read_RS(r, Field_RS(r->word));
}
template <bool Q = false>
[[gnu::always_inline]] inline uint64_t RB(IOPDesc* r) {
  if constexpr (Q) return Quiet_GPR(r, Field_RB(r->word));
  return Sem_Read_RB(r, Field_RB(r->word));
}
// rA as a source, needed by the insert forms, which keep part of its old value. Field 0 means GPR
// 0 here, unlike in address operands, where icread, for one, takes it as the value zero.
template <bool Q = false>
[[gnu::always_inline]] inline uint64_t RA_Operand(IOPDesc* r) {
  if constexpr (Q) return Quiet_GPR(r, Field_RA(r->word));
  return Sem_Read_RA(r, Field_RA(r->word));
}
template <bool Q = false>
[[gnu::always_inline]] inline void Set_RA(IOPDesc* r, uint64_t value) {
  if constexpr (Q)
    Quiet_GPR(r, Field_RA(r->word)) = value;
  else
    Sem_Write_RA(r, Field_RA(r->word), value);
}
// CR0 is set from the value just computed, not from a second read of rA, so the record form adds
// no register access. The constant 1 lets a core return this call directly as its success result.
template <bool Q = false>
[[gnu::always_inline]] inline int Set_RA_CR0(IOPDesc* r, uint64_t value) {
  Set_RA<Q>(r, value);
  CR0<Q>(r, value);
  return 1;
}

// Two-operand logical operations: rA := op(rS, rB).
template <bool Q = false, typename Op>
[[gnu::always_inline]] inline uint64_t Binary(IOPDesc* r, Op op) {
  // The operands go into locals because C++ leaves the evaluation order of function arguments
  // open. Written as op(RS, RB), the two accessor calls could run in either order. Both reads also
  // finish before the caller stores rA, so rA may equal rS or rB.
  const uint64_t s = RS<Q>(r);
  const uint64_t b = RB<Q>(r);
  return op(s, b);
}

using fxval::And;
using fxval::Andc;
using fxval::Eqv;
using fxval::Nand;
using fxval::Nor;
using fxval::Or;
using fxval::Orc;
using fxval::Xor;

// ---- Count and extend.

using fxval::Cntlzd;
using fxval::Cntlzw;
using fxval::Extsb;
using fxval::Extsh;
using fxval::Extsw;

// Each result byte holds the count of one bits in the same byte of s, with no total across bytes.
// For s = 0xFF03 the low byte gives 2 and the next gives 8, so the result is 0x0802.
inline uint64_t Popcntb(uint64_t s) {
  uint64_t out = 0;
  // The count is widened before the shift, since shifting an int by up to 56 would be undefined. A
  // byte count is at most 8, so OR is enough to join the fields and none spills into its
  // neighbour.
  for (int k = 0; k < 8; ++k) out |= static_cast<uint64_t>(__builtin_popcount((s >> (8 * k)) & 0xFF)) << (8 * k);
  return out;
}

// Byte-wise equality mask: 0xFF where the bytes match, 0x00 where they differ. For s = 0x1122 and
// b = 0x1133 only the lowest byte differs, and the zero upper bytes count as equal, so the result
// is 0xFFFFFFFFFFFFFF00.
inline uint64_t Cmpb(uint64_t s, uint64_t b) {
  uint64_t out = 0;
  for (int k = 0; k < 8; ++k) {
    const uint64_t byte = 0xFFull << (8 * k);
    if ((s & byte) == (b & byte)) out |= byte;
  }
  return out;
}

// ---- Rotates and shifts.

inline uint32_t SH(const IOPDesc* r) { return Field_SH(r->word); }
inline uint32_t MB(const IOPDesc* r) { return Field_MB(r->word); }
inline uint32_t ME(const IOPDesc* r) { return Field_ME(r->word); }
// The doubleword rotates need six-bit amounts, whose bits are split across the instruction word,
// so the five-bit SH and MB readers cannot stand in for these two.
inline uint32_t SH64(const IOPDesc* r) { return Field_SH64(r->word); }
inline uint32_t MB64(const IOPDesc* r) { return Field_MB64(r->word); }

inline uint64_t Word_Mask(const IOPDesc* r) { return fxval::Word_Mask(r->word); }

// Only one register is read here, so argument order does not matter. The result is already masked,
// which micro_rlwimi_rotate relies on when it reuses this function.
template <bool Q = false>
[[gnu::always_inline]] inline uint64_t Rlwinm(IOPDesc* r) { return fxval::Rlwinm(RS<Q>(r), SH(r), Word_Mask(r)); }
template <bool Q = false>
[[gnu::always_inline]] inline uint64_t Rlwnm(IOPDesc* r) {
  const uint64_t s = RS<Q>(r);
  const uint64_t b = RB<Q>(r);
  return fxval::Rlwnm(s, b, Word_Mask(r));
}
// rA is both source and destination: bits outside the mask keep their old value. With SH 8, MB 16
// and ME 23, rS = 0x000000AB rotates to 0x0000AB00, the mask is 0x0000FF00, and an old rA of
// 0x11223344 becomes 0x1122AB44.
template <bool Q = false>
[[gnu::always_inline]] inline uint64_t Rlwimi(IOPDesc* r) {
  const uint64_t m = Word_Mask(r);
  const uint64_t s = RS<Q>(r);
  const uint64_t a = RA_Operand<Q>(r);
  return fxval::Rlwimi(s, a, SH(r), m);
}
template <bool Q = false>
[[gnu::always_inline]] inline uint64_t Rldicl(IOPDesc* r) { return fxval::Rldicl(RS<Q>(r), SH64(r), MB64(r)); }
// MB64 supplies the mask end here, not its start: the encoding keeps me in the bits where rldicl
// has mb. Rldcr below uses it the same way.
template <bool Q = false>
[[gnu::always_inline]] inline uint64_t Rldicr(IOPDesc* r) { return fxval::Rldicr(RS<Q>(r), SH64(r), MB64(r)); }
template <bool Q = false>
[[gnu::always_inline]] inline uint64_t Rldic(IOPDesc* r) { return fxval::Rldic(RS<Q>(r), SH64(r), MB64(r)); }
// Insert form like Rlwimi, so the old rA must be fetched before the core stores the result over
// it.
template <bool Q = false>
[[gnu::always_inline]] inline uint64_t Rldimi(IOPDesc* r) {
  const uint64_t s = RS<Q>(r);
  const uint64_t a = RA_Operand<Q>(r);
  return fxval::Rldimi(s, a, SH64(r), MB64(r));
}
template <bool Q = false>
[[gnu::always_inline]] inline uint64_t Rldcl(IOPDesc* r) {
  const uint64_t s = RS<Q>(r);
  const uint64_t b = RB<Q>(r);
  return fxval::Rldcl(s, b, MB64(r));
}
template <bool Q = false>
[[gnu::always_inline]] inline uint64_t Rldcr(IOPDesc* r) {
  const uint64_t s = RS<Q>(r);
  const uint64_t b = RB<Q>(r);
  return fxval::Rldcr(s, b, MB64(r));
}

// The shifts by rB (operands read rS first, then rB).
template <bool Q, uint64_t (*shift)(uint64_t, uint64_t)>
[[gnu::always_inline]] inline uint64_t Shift_By_RB(IOPDesc* r) {
  const uint64_t s = RS<Q>(r);
  const uint64_t b = RB<Q>(r);
  return shift(s, b);
}
template <bool Q = false>
[[gnu::always_inline]] inline uint64_t Slw(IOPDesc* r) { return Shift_By_RB<Q, fxval::Slw>(r); }
template <bool Q = false>
[[gnu::always_inline]] inline uint64_t Srw(IOPDesc* r) { return Shift_By_RB<Q, fxval::Srw>(r); }
template <bool Q = false>
[[gnu::always_inline]] inline uint64_t Sld(IOPDesc* r) { return Shift_By_RB<Q, fxval::Sld>(r); }
template <bool Q = false>
[[gnu::always_inline]] inline uint64_t Srd(IOPDesc* r) { return Shift_By_RB<Q, fxval::Srd>(r); }

// The algebraic shifts: rA is written, then CA (with OC forced to 0 where
// the processor asks for it).
template <bool Q = false>
[[gnu::always_inline]] inline uint64_t Write_Shifted(IOPDesc* r, fxval::Shifted v) {
  // Value and carry were both derived from the source before this store, so rA may be the same
  // register as rS. The value is also returned, so that the record forms can set CR0 without
  // reading rA back.
  Set_RA<Q>(r, v.value);
  if (Option(r, PROC_OPT_ARITHMETIC_SHIFT_FORCES_XER_OC_ZERO))
    Set_CA_OC<Q>(r, v.ca, 0);
  else
    Set_CA<Q>(r, v.ca);
  return v.value;
}

// CA is set only when the source is negative and one bits are shifted out. For -5 shifted by 1 the
// result is -3 with CA 1; for -4 it is -2 with CA 0. Adding CA then gives the quotient rounded
// toward zero.
template <bool Q = false>
[[gnu::always_inline]] inline uint64_t Srawi(IOPDesc* r) {
  return Write_Shifted<Q>(r, fxval::Srawi(RS<Q>(r), SH(r)));
}
template <bool Q = false>
[[gnu::always_inline]] inline uint64_t Sraw(IOPDesc* r) {
  const uint64_t s = RS<Q>(r);
  const uint64_t b = RB<Q>(r);
  return Write_Shifted<Q>(r, fxval::Sraw(s, b));
}
template <bool Q = false>
[[gnu::always_inline]] inline uint64_t Sradi(IOPDesc* r) {
  return Write_Shifted<Q>(r, fxval::Sradi(RS<Q>(r), SH64(r)));
}
template <bool Q = false>
[[gnu::always_inline]] inline uint64_t Srad(IOPDesc* r) {
  const uint64_t s = RS<Q>(r);
  const uint64_t b = RB<Q>(r);
  return Write_Shifted<Q>(r, fxval::Srad(s, b));
}

// ---- The hints of or rN,rN,rN.

// NOOP trigger of or n,n,n for n in 10..30: fired now, or left for the
// cycle-level core's commit when the record is replayed. The machine name
// is the user's text, so the words reach the procedure as list elements.
void Noop_Trigger(IOPDesc* r, int n) {
  // A replayed record is only marked, and only if a NOOP trigger exists, so that the event is not
  // raised at this point for an instruction that has yet to commit.
  if (r->replay) {
    if (Assoc_Trigger_Lookup("NOOP")) r->trigger_flags |= IOP_DEFER_EVENT;
    return;
  }
  // Tested before any text is formatted, so without a trigger this costs one lookup.
  if (!Assoc_Trigger_Lookup("NOOP")) return;
  ThreadState* t = r->thread;
  // The sizes cover the longest text: an int needs at most 12 bytes with its terminator, the PC
  // 19.
  char mcm[16], cpu[16], thread[16], pc[32], reg[16];
  snprintf(mcm, sizeof mcm, "%d", t->mcm ? t->mcm->number : 0);
  snprintf(cpu, sizeof cpu, "%d", t->processor ? t->processor->cpu_number : 0);
  snprintf(thread, sizeof thread, "%u", t->index);
  snprintf(pc, sizeof pc, "0x%016llX", static_cast<ull>(t->PC.value));
  snprintf(reg, sizeof reg, "%d", n);
  // An unnamed machine still supplies a word, so the names and values in the list stay paired.
  const char* machine = t->machine && t->machine->name ? t->machine->name : "";
  Raise_Assoc_Trigger_Words("NOOP", {"sim", machine, "mcm", mcm, "cpu", cpu, "thread", thread, "pc", pc, "reg", reg});
}

// or rN,rN,rN: the hints, then whether the processor takes it as a nop
// (KNOW_OR_NOP). Out of line, so that a plain or needs no frame.
[[gnu::noinline, gnu::cold]] bool Or_Hints(IOPDesc* r) {
  // Reading rS alone is enough because the caller has already found all three register fields
  // equal. Do not call this for any other or.
  const int s = static_cast<int>(Field_RS(r->word));
  // or 1,1,1 / 2,2,2 / 3,3,3 set the thread priority on a multi-threaded core.
  Decode_Priority_Nop(r);
  if (s >= 10 && s <= 30) Noop_Trigger(r, s);
  // The hints above have taken effect whichever way this goes. True makes fx_or return without
  // touching rA; false lets the or run, which leaves the same value, since n | n is n, but
  // performs the register accesses.
  return Option(r, PROC_OPT_KNOW_OR_NOP);
}

}  // namespace

// ---------------------------------------------------------------------------
// Logical.

FX_CORE(and, Set_RA<Q>(r, Binary<Q>(r, And)); return 1;)
FX_CORE(and_rc, return Set_RA_CR0<Q>(r, Binary<Q>(r, And));)
FX_CORE(andc, Set_RA<Q>(r, Binary<Q>(r, Andc)); return 1;)
FX_CORE(andc_rc, return Set_RA_CR0<Q>(r, Binary<Q>(r, Andc));)
FX_CORE(orc, Set_RA<Q>(r, Binary<Q>(r, Orc)); return 1;)
FX_CORE(orc_rc, return Set_RA_CR0<Q>(r, Binary<Q>(r, Orc));)
FX_CORE(xor, Set_RA<Q>(r, Binary<Q>(r, Xor)); return 1;)
FX_CORE(xor_rc, return Set_RA_CR0<Q>(r, Binary<Q>(r, Xor));)
FX_CORE(eqv, Set_RA<Q>(r, Binary<Q>(r, Eqv)); return 1;)
FX_CORE(eqv_rc, return Set_RA_CR0<Q>(r, Binary<Q>(r, Eqv));)
FX_CORE(nand, Set_RA<Q>(r, Binary<Q>(r, Nand)); return 1;)
FX_CORE(nand_rc, return Set_RA_CR0<Q>(r, Binary<Q>(r, Nand));)
FX_CORE(nor, Set_RA<Q>(r, Binary<Q>(r, Nor)); return 1;)
FX_CORE(nor_rc, return Set_RA_CR0<Q>(r, Binary<Q>(r, Nor));)
FX_CORE(or_rc, return Set_RA_CR0<Q>(r, Binary<Q>(r, Or));)

FX_CORE(or,
  const uint32_t w = r->word;
  const bool same = Field_RA(w) == Field_RS(w) && Field_RB(w) == Field_RS(w);
  if (__builtin_expect(same, 0) && Or_Hints(r)) return 1;
  Set_RA<Q>(r, Binary<Q>(r, Or));
  return 1;
)

FX_CORE(ori,
  const uint32_t w = r->word;
  if (Option(r, PROC_OPT_KNOW_ORI_NOP) && Field_RA(w) == Field_RS(w) && Field_UI(w) == 0) return 1;
  Set_RA<Q>(r, RS<Q>(r) | Field_UI(w));
  return 1;
)
FX_CORE(oris, Set_RA<Q>(r, RS<Q>(r) | (Field_UI(r->word) << 16)); return 1;)

FX_CORE(xori,
  const uint32_t w = r->word;
  if (Field_RA(w) == 0 && Field_RS(w) == 0 && Field_UI(w) == 0) Processor_Hooks.guest.bogus_halt_attempt(r->thread);
  Set_RA<Q>(r, RS<Q>(r) ^ Field_UI(w));
  return 1;
)
FX_CORE(xoris, Set_RA<Q>(r, RS<Q>(r) ^ (Field_UI(r->word) << 16)); return 1;)

FX_CORE(andi_rc, return Set_RA_CR0<Q>(r, RS<Q>(r) & Field_UI(r->word));)
FX_CORE(andis_rc, return Set_RA_CR0<Q>(r, RS<Q>(r) & (Field_UI(r->word) << 16));)

// ---- Extend, count, compare bytes, parity.

FX_CORE(extsb, Set_RA<Q>(r, Extsb(RS<Q>(r))); return 1;)
FX_CORE(extsb_rc, return Set_RA_CR0<Q>(r, Extsb(RS<Q>(r)));)
FX_CORE(extsh, Set_RA<Q>(r, Extsh(RS<Q>(r))); return 1;)
FX_CORE(extsh_rc, return Set_RA_CR0<Q>(r, Extsh(RS<Q>(r)));)
FX_CORE(extsw, Set_RA<Q>(r, Extsw(RS<Q>(r))); return 1;)
FX_CORE(extsw_rc, return Set_RA_CR0<Q>(r, Extsw(RS<Q>(r)));)
FX_CORE(cntlzw, Set_RA<Q>(r, Cntlzw(RS<Q>(r))); return 1;)
FX_CORE(cntlzw_rc, return Set_RA_CR0<Q>(r, Cntlzw(RS<Q>(r)));)
FX_CORE(cntlzd, Set_RA<Q>(r, Cntlzd(RS<Q>(r))); return 1;)
FX_CORE(cntlzd_rc, return Set_RA_CR0<Q>(r, Cntlzd(RS<Q>(r)));)
FX_CORE(popcntb, Set_RA<Q>(r, Popcntb(RS<Q>(r))); return 1;)

// cmpb works on the thread's own registers, as GET_GPR and SET_GPR reach
// them; run ahead by the cycle-level core it goes through its rename slots
// like the other logical forms, which alone hold its operands and take its
// result there.
FX_CORE(cmpb,
  if (r->rename_slots) {
    Set_RA<Q>(r, Binary<Q>(r, Cmpb));
    return 1;
  }
  const uint32_t w = r->word;
  const uint64_t s = GET_GPR(r, static_cast<int>(Field_RS(w)));
  const uint64_t b = GET_GPR(r, static_cast<int>(Field_RB(w)));
  SET_GPR(r, static_cast<int>(Field_RA(w)), Cmpb(s, b));
  return 1;
)

int fx_prtyd(IOPDesc* r) {
  // Only the lowest bit of each byte counts. A source of 0x0101010000000000 has three such bits
  // set, an odd number, so rA becomes 1.
  Set_RA(r, static_cast<uint64_t>(Parity_Of_Byte_LSBs(RS(r), 8)));
  return 1;
}
// Each word gets its own parity, placed in the matching half of the result. For s =
// 0x0000000100000101 the high word has one low-order byte bit set and the low word two, so the
// result is 0x0000000100000000.
int fx_prtyw(IOPDesc* r) {
  const uint64_t s = RS(r);
  const uint64_t high = static_cast<uint64_t>(Parity_Of_Byte_LSBs(s >> 32, 4));
  const uint64_t low = static_cast<uint64_t>(Parity_Of_Byte_LSBs(s & 0xFFFFFFFFull, 4));
  Sem_Write_RT(r, static_cast<int>(Field_RA(r->word)), (high << 32) | low);
  return 1;
}

// ---- Rotates and shifts.

FX_CORE(rlwinm, Set_RA<Q>(r, Rlwinm<Q>(r)); return 1;)
FX_CORE(rlwinm_rc, return Set_RA_CR0<Q>(r, Rlwinm<Q>(r));)
FX_CORE(rlwnm, Set_RA<Q>(r, Rlwnm<Q>(r)); return 1;)
FX_CORE(rlwnm_rc, return Set_RA_CR0<Q>(r, Rlwnm<Q>(r));)
FX_CORE(rlwimi, Set_RA<Q>(r, Rlwimi<Q>(r)); return 1;)
FX_CORE(rlwimi_rc, return Set_RA_CR0<Q>(r, Rlwimi<Q>(r));)
FX_CORE(rldicl, Set_RA<Q>(r, Rldicl<Q>(r)); return 1;)
FX_CORE(rldicl_rc, return Set_RA_CR0<Q>(r, Rldicl<Q>(r));)
FX_CORE(rldicr, Set_RA<Q>(r, Rldicr<Q>(r)); return 1;)
FX_CORE(rldicr_rc, return Set_RA_CR0<Q>(r, Rldicr<Q>(r));)
FX_CORE(rldic, Set_RA<Q>(r, Rldic<Q>(r)); return 1;)
FX_CORE(rldic_rc, return Set_RA_CR0<Q>(r, Rldic<Q>(r));)
FX_CORE(rldimi, Set_RA<Q>(r, Rldimi<Q>(r)); return 1;)
FX_CORE(rldimi_rc, return Set_RA_CR0<Q>(r, Rldimi<Q>(r));)
FX_CORE(rldcl, Set_RA<Q>(r, Rldcl<Q>(r)); return 1;)
FX_CORE(rldcl_rc, return Set_RA_CR0<Q>(r, Rldcl<Q>(r));)
FX_CORE(rldcr, Set_RA<Q>(r, Rldcr<Q>(r)); return 1;)
FX_CORE(rldcr_rc, return Set_RA_CR0<Q>(r, Rldcr<Q>(r));)
FX_CORE(slw, Set_RA<Q>(r, Slw<Q>(r)); return 1;)
FX_CORE(slw_rc, return Set_RA_CR0<Q>(r, Slw<Q>(r));)
FX_CORE(srw, Set_RA<Q>(r, Srw<Q>(r)); return 1;)
FX_CORE(srw_rc, return Set_RA_CR0<Q>(r, Srw<Q>(r));)
FX_CORE(sld, Set_RA<Q>(r, Sld<Q>(r)); return 1;)
FX_CORE(sld_rc, return Set_RA_CR0<Q>(r, Sld<Q>(r));)
FX_CORE(srd, Set_RA<Q>(r, Srd<Q>(r)); return 1;)
FX_CORE(srd_rc, return Set_RA_CR0<Q>(r, Srd<Q>(r));)

// The algebraic shifts write rA and CA themselves; the record forms add CR0.
FX_CORE(srawi, Srawi<Q>(r); return 1;)
FX_CORE(srawi_rc, CR0<Q>(r, Srawi<Q>(r)); return 1;)
FX_CORE(sraw, Sraw<Q>(r); return 1;)
FX_CORE(sraw_rc, CR0<Q>(r, Sraw<Q>(r)); return 1;)
FX_CORE(sradi, Sradi<Q>(r); return 1;)
FX_CORE(sradi_rc, CR0<Q>(r, Sradi<Q>(r)); return 1;)
FX_CORE(srad, Srad<Q>(r); return 1;)
FX_CORE(srad_rc, CR0<Q>(r, Srad<Q>(r)); return 1;)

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
// or rN,rN,rN (the hints) goes the full way, so a plain or calls nothing.
int semantic_or(IOPDesc* r) {
  // Written out by hand because the quiet path below has no call to Or_Hints. Without the test for
  // equal fields, or 1,1,1 on a quiet record would lose its priority change. A register move such
  // as or 3,4,4 has rA different from rS and stays on the short path.
  const uint32_t w = r->word;
  const bool same = Field_RA(w) == Field_RS(w) && Field_RB(w) == Field_RS(w);
  if (__builtin_expect(IOPDesc_Quiet(r) && !same, 1)) {
    Set_RA<true>(r, Binary<true>(r, Or));
    return Quiet_Complete<PS_ALU>(r);
  }
  // Taken for a record that is not quiet as well as for the hints; fx_or repeats the field
  // comparison itself to tell them apart.
  return Full_Routine<fx_or, PS_ALU>(r);
}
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
FX_COUNTED(semantic_inoop, Fx_ori, PS_ALU, (Full_Routine<fx_ori, PS_ALU>))

// popcntb exists only where the processor has it.
int semantic_popcntb(IOPDesc* r) {
  // Checked before the core runs, so a refused popcntb leaves rA unchanged. Returning 0 also skips
  // Complete, leaving only the scheduled interrupt.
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
// The immediate is moved up 16 bits, so 0x00FF gives the mask 0x00FF0000: the low halfword of the
// result is cleared, and so is everything above the low word.
int semantic_andis(IOPDesc* r) { Set_RA(r, RS(r) & (Field_UI(r->word) << 16)); return 1; }

// rlwimi split in two: the rotate into scratch GPR 32, then the merge.
int micro_rlwimi_rotate(IOPDesc* r) {
  // GPR 32 lies just past the guest's registers 0 to 31, so the intermediate value overwrites
  // nothing the guest can see. Rlwinm has already cleared the bits outside the mask, and the merge
  // depends on that.
  Sem_Write_Scratch(r, 32, Rlwinm(r), &r->dst_ra);
  return 1;
}
// Second half of the split: it must run after micro_rlwimi_rotate has filled the scratch register,
// and its word must carry the same MB and ME, since the mask is built again here.
int semantic_wi(IOPDesc* r) {
  // MB and ME number the bits of a word from its most significant end; adding 32 places them in
  // the low half of a doubleword. MB 16 and ME 23 become 48 and 55, giving the mask 0xFF00.
  const uint64_t m = Mask(MB(r) + 32, ME(r) + 32);
  const int ra = static_cast<int>(Field_RA(r->word));
  const uint64_t a = Sem_Read_RA(r, ra);
  const uint64_t scratch = Sem_Read_Scratch(r, 32, &r->src_rs, IOP_SRC_RS, "GRS");
  // The scratch value is merged without masking, so any bit it had outside m would leak into rA.
  // With a = 0x11223344, m = 0xFF00 and scratch = 0xAB00, rA becomes 0x1122AB44, as from the
  // unsplit Rlwimi.
  Sem_Write_RA(r, ra, (a & ~m) | scratch);
  return 1;
}
