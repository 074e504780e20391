// Condition-register, XER and special-purpose-register move and compare
// semantics: CR logical operations, compares, isel, the CR, XER, CTR and LR
// moves, mtspr/mfspr/mftb routed to the SPR table, and the internal
// operations of the cracked forms. The CR/XER/CTR/LR access rules here are
// also those of the branch and system routines.
#include "common/processor/core/interrupts/interrupts.h"
#include "common/processor/core/run/ppc_loop.h"
#include "common/processor/core/processor_hooks.h"
#include "common/processor/core/registers/regs_internal.h"
#include "common/processor/core/sem/sem_fixed_internal.h"
#include "common/processor/core/registers/spr.h"
#include "common/processor/core/registers/spr_accessors.h"

using namespace fxsem;

namespace {

// Instruction-word bit that marks the one-field forms of the CR moves. semantic_mtcrf and
// semantic_mfcr_mfcrf test it before they look at the option that permits the form.
constexpr uint32_t kOneFieldForm = 0x00100000;

// CR fields are numbered from the most significant nibble down: field 0 shifts by 28, field 2 by
// 20 and field 7 by 0. The field must be 0 to 7, or the shift goes out of range.
inline int Field_Shift(int field) { return 4 * (7 - field); }
// Both options must be on. While this is false, compares and mtxer2 leave XER's FXCC bits alone
// and mtxer carries the old ones over, so these routines must keep agreeing on the same test.
inline bool Fxcc_Active(const IOPDesc* r) {
  return Option(r, PROC_OPT_FXCC_FIELD_IN_XER) && Option(r, PROC_OPT_FXCC_ALWAYS_SET);
}
// The XER as the record sees it after a write (for the traces).
inline uint64_t Xer_Now(const IOPDesc* r) { return r->rename_slots ? r->dst_xer.value : r->thread->XER.value; }

// The value of CR bit b (0..31) in the value of its field.
inline uint32_t Bit_Of_Field(uint32_t field_value, uint32_t b) { return (field_value >> (3 - (b & 3))) & 1; }

// The whole CR (read triggers first; a trace per field, then of the CR).
uint32_t Read_Whole_CR(IOPDesc* r) {
  ThreadState* t = r->thread;
  Regs_Fire_Read(r, t->CR.trigger, t->CR.value);
  uint32_t cr;
  if (r->rename_slots) {
    // A renamed record takes the CR from its own source copy instead of the thread. Since the
    // whole word is returned, each of the eight fields must have been delivered, and a missing one
    // is reported as an internal error.
    for (int f = 0; f < 8; ++f)
      if (!(r->src_valid & (IOP_SRC_CR0 << f))) CycleCore_internal_error(r, "reading to un-read %s-%d\n", "CR", f);
    cr = r->src_cr;
  } else {
    cr = t->CR.value;
  }
  if (Gpr_Trace()) {
    for (int f = 0; f < 8; ++f) DEBUG_MESSAGE("GPR", nullptr, t, "CR -> 0x%08X", (cr >> Field_Shift(f)) & 0xF);
    DEBUG_MESSAGE("GPR", nullptr, t, "%s -> 0x%08X", "CR", cr);
  }
  return cr;
}

// ---- CR logical operations.

template <typename Op>
int Cr_Logical(IOPDesc* r, Op op) {
  // Computes one CR bit, but reads and writes whole fields. For crxor 6,6,6 with CR1 = 1010, bit 6
  // is bit 2 of field 1, its value is 1, the result is 0 and the field becomes 1000.
  const uint32_t w = r->word;
  const uint32_t bt = Field_BT(w), ba = Field_BA(w), bb = Field_BB(w);
  const uint32_t fa = Sem_Read_CR_Field(r, static_cast<int>(ba >> 2));
  const uint32_t fb = Sem_Read_CR_Field(r, static_cast<int>(bb >> 2));
  // The target field is read as well as the two operands because Sem_Write_CR replaces a complete
  // field; without the old value the three neighbouring bits would be lost.
  uint32_t ft = Sem_Read_CR_Field(r, static_cast<int>(bt >> 2));
  // Masking to one bit matters for the complementing operations, whose upper result bits would
  // otherwise be shifted into the rest of the field.
  const uint32_t result = static_cast<uint32_t>(op(Bit_Of_Field(fa, ba), Bit_Of_Field(fb, bb)) & 1);
  const uint32_t shift = 3 - (bt & 3);
  ft = (ft & ~(1u << shift)) | (result << shift);
  Sem_Write_CR(r, static_cast<int>(bt >> 2), ft);
  return Complete(r, PS_ALU);
}

// ---- Compares.

// The field value of a compare (its LT, GT, EQ bits c), with SO; FXCC gets
// LT/GT/EQ when active.
// Q: the quiet forms (IOPDesc_Quiet holds).
template <bool Q>
[[gnu::always_inline]] inline void Compare_Result(IOPDesc* r, uint32_t c) {
  // The quiet path updates the thread's CR and XER in place, with no rename slots, triggers or
  // traces. The full path below must produce the same values through the access routines.
  if constexpr (Q) {
    ThreadState* t = r->thread;
    const uint32_t value = c | ((t->XER.value & XER_SO) ? 1u : 0u);
    const unsigned shift = static_cast<unsigned>(Field_Shift(static_cast<int>(Field_BF(r->word))));
    // Replaces one nibble and keeps the other seven. With BF = 2 the shift is 20, so only the bits
    // under 0x00F00000 change.
    t->CR.value = (t->CR.value & ~(0xFu << shift)) | (value << shift);
    // FXCC takes LT, GT and EQ but not SO: the shift by 24 puts SO at 0x01000000, which the mask
    // drops. A field value of 0101 (GT and SO) therefore stores 0x04000000.
    if (__builtin_expect(Fxcc_Active(r), 0))
      t->XER.value = (t->XER.value & ~XER_FXCC) | ((static_cast<uint64_t>(value) << 24) & 0x0E000000ull);
    return;
  }
  // SO is the lowest bit of a CR field, so it can be ORed below the three comparison bits. It is
  // read before FXCC is written, though the FXCC write leaves SO unchanged.
  const uint32_t value = c | static_cast<uint32_t>(Sem_Read_XER_SO(r));
  Sem_Write_CR(r, static_cast<int>(Field_BF(r->word)), value);
  if (Fxcc_Active(r)) {
    Sem_Write_XER_Part(r, XER_PART_FXCC, (static_cast<uint64_t>(value) << 24) & 0x0E000000ull);
    FX_TRACE(r->thread, "XER_FXCC <- 0x%016llX (Tags-active mode)", static_cast<ull>(Xer_Now(r)));
  }
}

// The L bit of the instruction word picks the doubleword compare when set and the word compare
// when clear; the same holds for the logical variant below.
template <bool Q>
[[gnu::always_inline]] inline void Compare_Signed(IOPDesc* r, uint64_t a, uint64_t b) {
  Compare_Result<Q>(r, fxval::Compare_Signed(a, b, Field_L(r->word) != 0));
}

template <bool Q>
[[gnu::always_inline]] inline void Compare_Logical(IOPDesc* r, uint64_t a, uint64_t b) {
  Compare_Result<Q>(r, fxval::Compare_Logical(a, b, Field_L(r->word) != 0));
}

// The GPR accessors let one core serve both paths: Q = true goes straight to the thread's
// register, Q = false through the read routines. RA = 0 names register 0 here; the literal-zero
// rule of isel does not apply to compares.
template <bool Q>
[[gnu::always_inline]] inline uint64_t GPR_A(IOPDesc* r) {
  if constexpr (Q) return Quiet_GPR(r, Field_RA(r->word));
  return Sem_Read_RA(r, Field_RA(r->word));
}
template <bool Q>
[[gnu::always_inline]] inline uint64_t GPR_B(IOPDesc* r) {
  if constexpr (Q) return Quiet_GPR(r, Field_RB(r->word));
  return Sem_Read_RB(r, Field_RB(r->word));
}
template <bool Q>
[[gnu::always_inline]] inline uint64_t GPR_S(IOPDesc* r) {
  if constexpr (Q) return Quiet_GPR(r, Field_RS(r->word));
  return Sem_Read_RS(r, Field_RS(r->word));
}
// Target counterpart of the readers above. The quiet form stores directly, so it may be used only
// where IOPDesc_Quiet has been established.
template <bool Q>
[[gnu::always_inline]] inline void Set_GPR_T(IOPDesc* r, uint64_t value) {
  if constexpr (Q)
    Quiet_GPR(r, Field_RT(r->word)) = value;
  else
    Sem_Write_RT(r, Field_RT(r->word), value);
}

// ---- The cores of the compares and of the LR and CTR moves.

template <bool Q>
[[gnu::always_inline]] inline int Cmp(IOPDesc* r) {
  // These cores return 1 without counting or stepping the PC themselves. The FX_COUNTED lines
  // further down pass the statistics kind alongside each core, so a core must not call Complete as
  // well.
  const uint64_t a = GPR_A<Q>(r);
  const uint64_t b = GPR_B<Q>(r);
  Compare_Signed<Q>(r, a, b);
  return 1;
}
template <bool Q>
[[gnu::always_inline]] inline int Cmpl(IOPDesc* r) {
  const uint64_t a = GPR_A<Q>(r);
  const uint64_t b = GPR_B<Q>(r);
  Compare_Logical<Q>(r, a, b);
  return 1;
}
template <bool Q>
[[gnu::always_inline]] inline int Cmpdi(IOPDesc* r) {
  // The immediate is sign-extended before the cast, so an SI of 0xFFFF compares as -1, whereas
  // cmpldi below treats the same bits as 65535.
  Compare_Signed<Q>(r, GPR_A<Q>(r), static_cast<uint64_t>(Field_SI(r->word)));
  return 1;
}
template <bool Q>
[[gnu::always_inline]] inline int Cmpldi(IOPDesc* r) {
  Compare_Logical<Q>(r, GPR_A<Q>(r), Field_UI(r->word));
  return 1;
}

template <bool Q>
[[gnu::always_inline]] inline int Mtctr(IOPDesc* r) {
  if constexpr (Q)
    Quiet_Write_Reg64(&r->thread->CTR, GPR_S<Q>(r));
  else
    Sem_Write_CTR(r, GPR_S<Q>(r));
  return 1;
}
template <bool Q>
[[gnu::always_inline]] inline int Mtlr(IOPDesc* r) {
  if constexpr (Q)
    Quiet_Write_Reg64(&r->thread->LR, GPR_S<Q>(r));
  else
    Sem_Write_LR(r, GPR_S<Q>(r));
  return 1;
}
template <bool Q>
[[gnu::always_inline]] inline int Mfctr(IOPDesc* r) {
  // Q is a compile-time constant, so just one side of the conditional is evaluated; the quiet form
  // never enters Sem_Read_CTR and its checks.
  Set_GPR_T<Q>(r, Q ? r->thread->CTR.value : Sem_Read_CTR(r));
  return 1;
}
template <bool Q>
[[gnu::always_inline]] inline int Mflr(IOPDesc* r) {
  Set_GPR_T<Q>(r, Q ? r->thread->LR.value : Sem_Read_LR(r));
  return 1;
}

}  // namespace

// ---------------------------------------------------------------------------
// Access rules: the full forms behind the inline common cases.

uint32_t Sem_Read_CR_Field_Full(IOPDesc* r, int field) {
  ThreadState* t = r->thread;
  // The trigger sees the whole CR even though one field is wanted, and it fires ahead of the
  // rename check, using the thread's CR rather than the record's copy.
  Regs_Fire_Read(r, t->CR.trigger, t->CR.value);
  uint32_t v;
  if (r->rename_slots) {
    if (!(r->src_valid & (IOP_SRC_CR0 << field)))
      CycleCore_internal_error(r, "reading to un-read %s-%d\n", "CR", field);
    // src_cr is laid out like the architected CR, so the same shift serves both sources. The
    // result is the bare nibble, 0 to 15, with LT as its highest bit.
    v = (r->src_cr >> Field_Shift(field)) & 0xF;
  } else {
    v = (t->CR.value >> Field_Shift(field)) & 0xF;
  }
  if (Gpr_Trace()) {
    DEBUG_MESSAGE("GPR", nullptr, t, "CR -> 0x%08X", v);
    DEBUG_MESSAGE("GPR", nullptr, t, "CR[%d] -> %X", field, v);
  }
  return v;
}

// The parts argument is a check mask, not a filter. It names the XER parts that must have been
// delivered to a renamed record, yet the full source value is returned, so a caller that wants one
// part has to mask the result. Without rename slots no check is made.
uint64_t Sem_Read_XER(IOPDesc* r, uint32_t parts) {
  if (!r->rename_slots) return r->thread->XER.value;
  for (int p = 0; p < 5; ++p)
    if ((parts & (1u << p)) && !(r->src_valid & (IOP_SRC_XER0 << p)))
      CycleCore_internal_error(r, "reading to un-read %s-%d\n", "XER", p);
  return r->src_xer;
}

void Sem_Write_XER_Part_Full(IOPDesc* r, int part, uint64_t value) {
  // Only bits inside the part's mask are taken from value, so callers may pass a whole register
  // without trimming it first.
  const uint64_t mask = XER_Part_Mask[part];
  if (r->rename_slots) {
    if (!r->dst_xer.has) CycleCore_internal_error(r, "writing to un-renamed %s-%d\n", "XER", part);
    // Merging into the destination's current value lets one record write several parts in turn, as
    // semantic_mtxer3 does, without the second write erasing the first.
    r->dst_xer.value = (r->dst_xer.value & ~mask) | (value & mask);
    r->dst_xer.tag = r->op_tag;
    // The core is told about the write last, once both the value and the tag are in the slot.
    Processor_Hooks.cycle_core.spr_written(&r->dst_xer, r->dst_xer.scoreboard);
    return;
  }
  ThreadState* t = r->thread;
  t->XER.value = (t->XER.value & ~mask) | (value & mask);
}

// A renamed CTR travels in the RA source slot and LR in the RB slot. The two are distinct because
// a conditional bclr can need both in one record. Readers and whatever fills the slots must agree
// on this mapping.
uint64_t Sem_Read_CTR_Full(IOPDesc* r) {
  if (r->rename_slots) {
    if (!(r->src_valid & IOP_SRC_CTR)) CycleCore_internal_error(r, "reading to un-read %s-%d\n", "CTR", 0);
    return r->src_ra;
  }
  return Reg64_Read(r, &r->thread->CTR, "CTR");
}

// CTR's destination is the RA slot while LR's is the RT slot, so a branch that both decrements CTR
// and links can write the two without a clash. The slot must already be allocated, which the has
// flag records.
void Sem_Write_CTR_Full(IOPDesc* r, uint64_t value) {
  if (r->rename_slots) {
    if (!r->dst_ra.has) CycleCore_internal_error(r, "writing to un-renamed %s-%d\n", "CTR", 0);
    r->dst_ra.value = value;
    r->dst_ra.tag = r->op_tag;
    Processor_Hooks.cycle_core.spr_written(&r->dst_ra, r->dst_ra.scoreboard);
    return;
  }
  Reg64_Write(r, &r->thread->CTR, "CTR", value);
}

// LR has its own valid bit although it shares the RB slot, so a record that merely loaded an
// ordinary RB operand does not pass this check.
uint64_t Sem_Read_LR_Full(IOPDesc* r) {
  if (r->rename_slots) {
    if (!(r->src_valid & IOP_SRC_LR)) CycleCore_internal_error(r, "reading to un-read %s-%d\n", "LR", 0);
    return r->src_rb;
  }
  return Reg64_Read(r, &r->thread->LR, "LR");
}

// Follows the order of the CTR write: check the slot, store value and tag, then notify the core.
// The thread's LR itself is not touched on the renamed path.
void Sem_Write_LR_Full(IOPDesc* r, uint64_t value) {
  if (r->rename_slots) {
    if (!r->dst_rt.has) CycleCore_internal_error(r, "writing to un-renamed %s-%d\n", "LR", 0);
    r->dst_rt.value = value;
    r->dst_rt.tag = r->op_tag;
    Processor_Hooks.cycle_core.spr_written(&r->dst_rt, r->dst_rt.scoreboard);
    return;
  }
  Reg64_Write(r, &r->thread->LR, "LR", value);
}

// ---------------------------------------------------------------------------
// CR logical and mcrf.

int semantic_crand(IOPDesc* r) { return Cr_Logical(r, [](uint32_t a, uint32_t b) { return fxval::And(a, b); }); }
int semantic_crandc(IOPDesc* r) { return Cr_Logical(r, [](uint32_t a, uint32_t b) { return fxval::Andc(a, b); }); }
int semantic_creqv(IOPDesc* r) { return Cr_Logical(r, [](uint32_t a, uint32_t b) { return fxval::Eqv(a, b); }); }
int semantic_crnand(IOPDesc* r) { return Cr_Logical(r, [](uint32_t a, uint32_t b) { return fxval::Nand(a, b); }); }
int semantic_crnor(IOPDesc* r) { return Cr_Logical(r, [](uint32_t a, uint32_t b) { return fxval::Nor(a, b); }); }
int semantic_cror(IOPDesc* r) { return Cr_Logical(r, [](uint32_t a, uint32_t b) { return fxval::Or(a, b); }); }
int semantic_crorc(IOPDesc* r) { return Cr_Logical(r, [](uint32_t a, uint32_t b) { return fxval::Orc(a, b); }); }
int semantic_crxor(IOPDesc* r) { return Cr_Logical(r, [](uint32_t a, uint32_t b) { return fxval::Xor(a, b); }); }

// Copies all four bits of field BFA, SO included. The source is read before the write, so BF equal
// to BFA leaves the field unchanged.
int semantic_mcrf(IOPDesc* r) {
  const uint32_t v = Sem_Read_CR_Field(r, static_cast<int>(Field_BFA(r->word)));
  Sem_Write_CR(r, static_cast<int>(Field_BF(r->word)), v);
  return Complete(r, PS_ALU);
}

// mcrxr: field BF := SO, OV, CA, OC; those four XER bits are then cleared.
int semantic_mcrxr(IOPDesc* r) {
  ThreadState* t = r->thread;
  if (!Option(r, PROC_OPT_MCRXR_SUPPORTED)) {
    interrupt_IllegalInstruction(t, r);
    return 0;
  }
  // From here on the routine works on the thread's own CR and XER and does not go through the
  // rename slots, which is why a renamed record is reported as an internal error.
  if (r->rename_slots) INTERNAL_ERROR(__FILE__, __LINE__, "READ_XER_BITS_32_35: unsupported yet.");
  const int field = static_cast<int>(Field_BF(r->word));
  // The nibble at bits 28 to 31 is already in CR field order, so it needs no rearranging: an XER
  // of 0xA0000000 gives 1010, that is SO and CA. It must be captured before the clearing below.
  const uint32_t value = static_cast<uint32_t>((t->XER.value >> 28) & 0xF);
  const int shift = Field_Shift(field);
  t->CR.value = (t->CR.value & ~(0xFu << shift)) | (value << shift);
  FX_TRACE(t, "CR <- 0x%08X", t->CR.value);
  FX_TRACE(t, "CR[%d] <- %X", field, value);
  t->XER.value &= ~0xF0000000ull;
  FX_TRACE(t, "XER_BITS_32_35 <- 0x%016llX", static_cast<ull>(t->XER.value));
  return Complete(r, PS_SPR_MOVE);
}

// ---------------------------------------------------------------------------
// Compares and isel.

FX_COUNTED(semantic_cmp, Cmp, PS_ALU, (Full_Routine<Cmp<false>, PS_ALU>))
FX_COUNTED(semantic_cmpl, Cmpl, PS_ALU, (Full_Routine<Cmpl<false>, PS_ALU>))
FX_COUNTED(semantic_cmpdi, Cmpdi, PS_ALU, (Full_Routine<Cmpdi<false>, PS_ALU>))
FX_COUNTED(semantic_cmpldi, Cmpldi, PS_ALU, (Full_Routine<Cmpldi<false>, PS_ALU>))

int semantic_isel(IOPDesc* r) {
  // Only the selected register is read, so a renamed record is not asked for the operand it does
  // not use.
  const uint32_t w = r->word;
  const uint32_t bc = Field_BC(w);
  const uint32_t field = Sem_Read_CR_Field(r, static_cast<int>(bc >> 2));
  uint64_t value;
  if (Bit_Of_Field(field, bc)) {
    // RA = 0 selects the constant zero, not register 0. RB has no such rule and always names a
    // register.
    const uint32_t ra = Field_RA(w);
    value = ra ? Sem_Read_RA(r, ra) : 0;
  } else {
    value = Sem_Read_RB(r, Field_RB(w));
  }
  Sem_Write_RT(r, Field_RT(w), value);
  return Complete(r, PS_ALU);
}

// ---------------------------------------------------------------------------
// CR moves.

int semantic_mtcrf(IOPDesc* r) {
  ThreadState* t = r->thread;
  const uint32_t w = r->word;
  const uint64_t rs = Sem_Read_RS(r, Field_RS(w));
  const bool one_field = (w & kOneFieldForm) != 0;
  if (one_field && !Option(r, PROC_OPT_MTOCRF_SUPPORTED)) {
    interrupt_IllegalInstruction(t, r);
    return 0;
  }
  const uint32_t fxm = Field_FXM(w);
  if (DebugFlag_Level[DEBUG_SPR] > 0) DEBUG_MESSAGE("SPR", nullptr, t, "mtcrf under cr-mask: 0x%08X", fxm);

  // Unless several fields are allowed, the one-field form stops at the first FXM bit from the
  // left. FXM = 0x81 then writes field 0 only (mask 0xF0000000); in the ordinary form it writes
  // fields 0 and 7 (mask 0xF000000F).
  const bool first_only = one_field && !Option(r, PROC_OPT_MTCRF_ALLOW_MULTIPLE_FIELDS);
  uint32_t mask = 0;
  for (int f = 0; f < 8; ++f) {
    if (!(fxm & (0x80u >> f))) continue;
    mask |= 0xFu << Field_Shift(f);
    // Renamed records write field by field as the loop finds them, because each goes through the
    // CR destination. The plain path just collects a mask here and does one combined write
    // afterwards.
    if (r->rename_slots) Sem_Write_CR(r, f, static_cast<uint32_t>(rs >> Field_Shift(f)) & 0xF);
    if (first_only) break;
  }
  if (r->rename_slots) return Complete(r, PS_SPR_MOVE);

  // The unselected fields have to survive, so the old CR is read even when FXM covers everything,
  // and that read fires the CR's read trigger too.
  const uint32_t old = Read_Whole_CR(r);
  const uint32_t value = (old & ~mask) | (static_cast<uint32_t>(rs) & mask);
  const uint64_t old64 = old;
  // The write trigger runs before the store and receives both the old and the new value, so the
  // assignment to CR.value has to stay after it.
  Regs_Fire_Write(r, t->CR.trigger, &old64, value);
  FX_TRACE(t, "%s <- 0x%08X", "CR", value);
  t->CR.value = static_cast<uint32_t>(value & Reg32_Mask(&t->CR));
  return Complete(r, PS_SPR_MOVE);
}

int semantic_mfcr_mfcrf(IOPDesc* r) {
  ThreadState* t = r->thread;
  const uint32_t w = r->word;
  const uint32_t cr = Read_Whole_CR(r);
  // The whole CR is the default result. It stands for the ordinary form, when the one-field form
  // is ignored by option, and when FXM is invalid and no option accepts that.
  uint64_t value = cr;
  if (w & kOneFieldForm) {
    if (!Option(r, PROC_OPT_MFOCRF_SUPPORTED)) {
      interrupt_IllegalInstruction(t, r);
      return 0;
    }
    if (!Option(r, PROC_OPT_OMFCR_IGNORE)) {
      const uint32_t fxm = Field_FXM(w);
      FX_TRACE(t, "mfcr under cr-mask: 0x%02X", fxm);
      const bool multiple = Option(r, PROC_OPT_OMFCR_ALLOW_MULTIPLE_FIELDS);
      uint64_t mask = 0;
      int position = 0;
      for (; position < 8; ++position) {
        const uint32_t bit = 0x80u >> position;
        if (!(fxm & bit)) continue;
        // Selects the nibble of the field found: FXM = 0x20 stops at position 2 with mask
        // 0x00F00000. With multiple fields allowed the loop runs on, the masks add up and position
        // ends at 8.
        mask |= 0xF0000000ull >> (4 * position);
        if (!multiple) break;
      }
      // In single-field mode FXM must have exactly one bit: 0x30 stops at position 2, and 0x30 is
      // not 0x20, so it is invalid. The position < 8 test is needed for an empty FXM, since 0x80
      // >> 8 is 0 and would compare equal to it.
      const bool valid = multiple ? fxm != 0 : (position < 8 && fxm == (0x80u >> position));
      if (Option(r, PROC_OPT_MFCR_CRM_EQ_0) && fxm == 0) {
        mask = 0xF;
        position = 1;
      }
      // An FXM of 0 is invalid in both modes, so the mask of 0xF set above takes effect only when
      // the ignore-invalid option is on.
      if (valid || Option(r, PROC_OPT_OMFCR_IGNORE_INVALID)) {
        // The bits outside the selected fields are either zero or the target register's old
        // contents, which are fetched through the RS read using the RT field number.
        const uint64_t base =
            Option(r, PROC_OPT_OMFCR_BITS_ZERO) ? 0 : (Sem_Read_RS(r, Field_RT(w)) & ~mask);
        value = base | (cr & mask);
      }
      // Repeats the field in the other half of its byte. With the other bits zero, field 2 at bits
      // 20 to 23 also appears at 16 to 19, and field 3 is copied upward to 20 to 23.
      if (Option(r, PROC_OPT_OMFCR_DOUBLES_NIBBLE)) value |= (position & 1) ? (value << 4) : (value >> 4);
    }
  }
  Sem_Write_RT(r, Field_RT(w), value);
  return Complete(r, PS_ALU);
}

// ---------------------------------------------------------------------------
// XER, CTR and LR moves.

int semantic_mtxer(IOPDesc* r) {
  ThreadState* t = r->thread;
  // XER_mask belongs to the processor, so bits this processor does not keep are dropped before
  // anything is stored.
  uint64_t value = Sem_Read_RS(r, Field_RS(r->word)) & t->processor->XER_mask;
  if (!Fxcc_Active(r)) {
    const uint64_t xer = Sem_Read_XER(r, 1u << XER_PART_FXCC);
    FX_TRACE(t, "XER -> 0x%016llX", static_cast<ull>(xer));
    // While FXCC is inactive, mtxer cannot change it: the incoming bits are replaced by the
    // current ones. Only the FXCC part is requested from Sem_Read_XER because nothing else of the
    // old value is used.
    value = (value & ~XER_FXCC) | (xer & XER_FXCC);
  }
  if (r->rename_slots) {
    if (!r->dst_xer.has) CycleCore_internal_error(r, "writing to un-renamed %s-%d\n", "XER", XER_PART_OTHERS);
    // The complete XER is replaced here, unlike Sem_Write_XER_Part, which merges. That works
    // because value already contains the preserved FXCC bits.
    r->dst_xer.value = value;
    r->dst_xer.tag = r->op_tag;
    Processor_Hooks.cycle_core.spr_written(&r->dst_xer, r->dst_xer.scoreboard);
  } else {
    t->XER.value = value;
  }
  return Complete(r, PS_SPR_MOVE);
}

int semantic_mfxer(IOPDesc* r) {
  // 0x1F requests all five XER parts, so a renamed record must have every one of them delivered.
  uint64_t value = Sem_Read_XER(r, 0x1F);
  // Without the option the upper word and bits 20 to 28 read as zero, and FXCC lies in that range.
  // For example, 0xAE000005 is returned as 0xA0000005.
  if (!Option(r, PROC_OPT_TGCC_EVEN_IF_NOT_TAGS_ACTIVE)) value = (value & 0xFFFFFFFFull) & ~0x1FF00000ull;
  Sem_Write_RT(r, Field_RT(r->word), value);
  return Complete(r, PS_SPR_MOVE);
}

// The last argument is the full routine built from the Q = false instance of the same core, so
// both paths of a move share one body.
FX_COUNTED(semantic_mtctr, Mtctr, PS_SPR_MOVE, (Full_Routine<Mtctr<false>, PS_SPR_MOVE>))
FX_COUNTED(semantic_mtlr, Mtlr, PS_SPR_MOVE, (Full_Routine<Mtlr<false>, PS_SPR_MOVE>))
FX_COUNTED(semantic_mfctr, Mfctr, PS_SPR_MOVE, (Full_Routine<Mfctr<false>, PS_SPR_MOVE>))
FX_COUNTED(semantic_mflr, Mflr, PS_SPR_MOVE, (Full_Routine<Mflr<false>, PS_SPR_MOVE>))

// ---------------------------------------------------------------------------
// SPR moves and the time base.

int semantic_mtspr(IOPDesc* r) {
  // A zero return means the move did not complete: the instruction is then neither counted nor
  // stepped past.
  if (!micro_mtspr(r)) return 0;
  // Counted directly rather than through Complete because the PC step below is conditional. The
  // address comes from the fetch record, since the move may just have changed the PC.
  PPCStats_Count_Instruction(r, PS_SPR_MOVE, 1, r->fetch.ea, 0);
  // A write of the instruction address register sets the PC itself.
  if (Option(r, PROC_OPT_IAR) && Field_SPR(r->word) == 882) return 1;
  Sem_Advance_PC(r);
  return 1;
}

int semantic_mfspr(IOPDesc* r) {
  if (!micro_mfspr(r)) return 0;
  return Complete(r, PS_SPR_MOVE);
}

int semantic_mftb(IOPDesc* r) {
  ThreadState* t = r->thread;
  if (!Option(r, PROC_OPT_MFTB_SUPPORTED)) {
    interrupt_IllegalInstruction(t, r);
    return 0;
  }
  const uint32_t w = r->word;
  // The time base number is encoded like an SPR number, so the SPR decoder is reused and the
  // result indexes the SPR table directly.
  const int tbr = static_cast<int>(Field_SPR(w));
  FX_TRACE(t, "mftb(%d)", tbr);
  if (!SPR_Is_Defined(t->processor, tbr)) {
    FATAL_ERROR(__FILE__, __LINE__, "Unsupported instruction: mftb %d, %d (0x%08X) at addr 0x%016llX",
                static_cast<int>(Field_RT(w)), tbr, w, static_cast<ull>(r->fetch.ea));
    interrupt_IllegalInstruction(t, r);
    return 0;
  }
  // The time base must see the thread's own time, not its job's.
  if (t->chunk_flag) Thread_sync_time(t, "mftb");
  Sem_Write_RT(r, Field_RT(w), SPR_Read(r, tbr));
  return Complete(r, PS_SPR_MOVE);
}

// ---------------------------------------------------------------------------
// Internal operations of the cycle-level core: no count, no PC step.

int semantic_cmpxi_rt(IOPDesc* r) {
  // An overflow read with the compare (a cracked overflow form) is what
  // the instruction's own overflow leaves in XER[SO].
  if (r->rename_slots && (r->src_valid & IOP_SRC_XER0) && (r->src_xer & XER_OV)) r->so_bit = 1;
  Record_CR0(r, Sem_Read_RA(r, Field_RT(r->word)));  // RT is read into slot A
  return 1;
}

// Sets CR0 from the register named by RA, for operations that leave their result there. Unlike the
// RT variant it does not turn an overflow in the source XER into so_bit.
int semantic_cmpxi_ra(IOPDesc* r) {
  Record_CR0(r, Sem_Read_RA(r, Field_RA(r->word)));
  return 1;
}

int semantic_crins(IOPDesc* r) {
  const uint32_t bt = Field_BT(r->word);
  const int field = static_cast<int>(bt >> 2);
  const uint32_t bit = 1u << (3 - (bt & 3));
  const uint32_t first = Sem_Read_CR_Field(r, field);
  const uint32_t second = Sem_Read_CR_Field(r, field);
  Sem_Write_CR(r, field, (first & ~bit) | (second & bit));
  return 1;
}

// The CR bit of isel, handed to isel_cmov through the CR destination.
int semantic_isel_rslv(IOPDesc* r) {
  // The destination carries the bare bit, 0 or 1, in its lowest position rather than a CR field.
  // semantic_isel_cmov relies on that layout when it tests src_cr & 1, so the two must change
  // together.
  const uint32_t bc = Field_BC(r->word);
  const uint32_t bit = Bit_Of_Field(Sem_Read_CR_Field(r, static_cast<int>(bc >> 2)), bc);
  if (r->rename_slots) {
    if (!r->dst_cr.has) CycleCore_internal_error(r, "writing to un-renamed %s-%d\n", "IOP_BIT", static_cast<int>(bc));
    r->dst_cr.value = bit;
    r->dst_cr.tag = r->op_tag;
    Processor_Hooks.cycle_core.cr_written(&r->dst_cr, r->dst_cr.scoreboard);
  }
  return 1;
}

int semantic_isel_cmov(IOPDesc* r) {
  const uint32_t w = r->word;
  // Applies the same RA = 0 rule as semantic_isel; only the source of the condition differs.
  const uint32_t ra = Field_RA(w);
  uint64_t value;
  if (r->src_cr & 1)
    value = ra ? Sem_Read_RA(r, ra) : 0;
  else
    value = Sem_Read_RB(r, Field_RB(w));
  Sem_Write_RT(r, Field_RT(w), value);
  return 1;
}

int semantic_mtxer0(IOPDesc* r) {
  ThreadState* t = r->thread;
  const uint64_t rs = Sem_Read_RS(r, Field_RS(r->word));
  Sem_Write_XER_Part(r, XER_PART_OV, rs);
  if (rs & XER_OV) {
    t->XER.value |= XER_SO;
    r->so_bit = 1;
  }
  FX_TRACE(t, "XER_OV <- 0x%016llX", static_cast<ull>(Xer_Now(r)));
  return 1;
}

int semantic_mtxer1(IOPDesc* r) {
  const uint64_t rs = Sem_Read_RS(r, Field_RS(r->word));
  Sem_Write_XER_Part(r, XER_PART_CA_OC, rs);
  FX_TRACE(r->thread, "XER_CA_OC <- 0x%016llX ca:%d, oc:%d", static_cast<ull>(Xer_Now(r)), (rs & XER_CA) ? 1 : 0,
           (rs & XER_OC) ? 1 : 0);
  return 1;
}

int semantic_mtxer2(IOPDesc* r) {
  const uint64_t rs = Sem_Read_RS(r, Field_RS(r->word));
  // Leaves FXCC alone when it is inactive, matching the rule in semantic_mtxer, so the step is
  // then a successful no-op apart from the RS read.
  if (!Fxcc_Active(r)) return 1;
  Sem_Write_XER_Part(r, XER_PART_FXCC, rs & 0x0E000000ull);
  FX_TRACE(r->thread, "XER_FXCC <- 0x%016llX (Tags-active mode)", static_cast<ull>(Xer_Now(r)));
  return 1;
}

int semantic_mtxer3(IOPDesc* r) {
  const uint64_t rs = Sem_Read_RS(r, Field_RS(r->word));
  Sem_Write_XER_Part(r, XER_PART_TGCC, rs);
  FX_TRACE(r->thread, "XER_TGCC <- 0x%016llX (Tags-active mode)", static_cast<ull>(Xer_Now(r)));
  // The second part write depends on the first having been merged, not replaced: both land in the
  // same XER destination.
  Sem_Write_XER_Part(r, XER_PART_OTHERS, rs);
  FX_TRACE(r->thread, "XER_OTHERS <- 0x%016llX", static_cast<ull>(Xer_Now(r)));
  return 1;
}

// Cracked mfxer: each step gathers XER parts into the scratch registers 32
// and 33; mfxer_add merges them.
int micro_mfxer_field(IOPDesc* r) {
  // The gathers at steps 0, 1, 3 and 5 interleave with merges at 2, 4 and 6. Scratch 32
  // accumulates and 33 is reused for each new part, so every merge must run before the next gather
  // overwrites 33.
  switch (r->crack_step) {
    case 0:
      // The mask is required because Sem_Read_XER returns the full source value; unmasked, the
      // later ORs would mix in parts this step did not ask for.
      Sem_Write_Scratch(r, 32, Sem_Read_XER(r, 1u << XER_PART_OV) & XER_Part_Mask[XER_PART_OV], &r->dst_rt);
      break;
    case 1:
      Sem_Write_Scratch(r, 33, Sem_Read_XER(r, 1u << XER_PART_CA_OC) & XER_Part_Mask[XER_PART_CA_OC], &r->dst_rt);
      break;
    case 3:
      Sem_Write_Scratch(r, 33, Sem_Read_XER(r, 1u << XER_PART_FXCC) & XER_Part_Mask[XER_PART_FXCC], &r->dst_rt);
      break;
    case 5: {
      const uint64_t xer = Sem_Read_XER(r, (1u << XER_PART_TGCC) | (1u << XER_PART_OTHERS));
      Sem_Write_Scratch(r, 33, (xer & XER_Part_Mask[XER_PART_OTHERS]) | (xer & XER_Part_Mask[XER_PART_TGCC]), &r->dst_rt);
      break;
    }
    default:
      WARNING(2, "semantic_mfxer_add: wrong place %d", r->crack_step);
      break;
  }
  return 1;
}

int semantic_mfxer_add(IOPDesc* r) {
  switch (r->crack_step) {
    case 2:
    case 4: {
      const uint64_t a = Sem_Read_Scratch(r, 32, &r->src_ra, IOP_SRC_RA, "GRA");
      const uint64_t b = Sem_Read_Scratch(r, 33, &r->src_rb, IOP_SRC_RB, "GRB");
      // The parts occupy separate bits, so OR is enough to join them. At step 2, OV (0x40000000)
      // and CA (0x20000000) combine to 0x60000000, which step 4 then extends with FXCC.
      Sem_Write_Scratch(r, 32, a | b, &r->dst_rt);
      break;
    }
    case 6: {
      const uint64_t a = Sem_Read_Scratch(r, 32, &r->src_ra, IOP_SRC_RA, "GRA");
      const uint64_t b = Sem_Read_Scratch(r, 33, &r->src_rb, IOP_SRC_RB, "GRB");
      // The final merge goes to the architected RT instead of back to scratch 32, so RT is written
      // once, with the finished value.
      Sem_Write_RT(r, Field_RT(r->word), a | b);
      break;
    }
    default:
      WARNING(2, "semantic_mfxer_add: wrong place %d", r->crack_step);
      break;
  }
  return 1;
}

// Cracked mtcrf: one field per record, field 0 first (positions -7 to 0).
int micro_mtcrf_field(IOPDesc* r) {
  // Maps the position to a field: -7 gives 0, -1 gives 6 and 0 gives 7. The last record of the
  // sequence therefore handles the least significant field.
  const int field = (r->crack_position + 7) & 7;
  const uint32_t fxm = Field_FXM(r->word);
  // A field FXM leaves out takes nothing: its step has no RS source to read.
  if (!(fxm & (0x80u >> field))) return 1;
  const uint64_t rs = Sem_Read_RS(r, Field_RS(r->word));
  Sem_Write_CR(r, field, static_cast<uint32_t>(rs >> Field_Shift(field)) & 0xF);
  return 1;
}

// Cracked mfcr: two fields per record, merged into the old rT.
int micro_mfcr_fields(IOPDesc* r) {
  // Positions -3 to 0 give k = 0 to 3, and k covers fields 2k and 2k + 1. At position -2, k is 1,
  // so fields 2 and 3 go under the mask 0x00FF0000 with a shift of 16.
  const int k = (((r->crack_position + 3) * 2) & 6) / 2;
  const int rt = static_cast<int>(Field_RT(r->word));
  // RT is a source as well as the target: each record replaces one byte and passes the rest on, so
  // the records must run as a chain, each seeing its predecessor's RT.
  const uint64_t old = Sem_Read_RS(r, rt);
  const uint64_t high = Sem_Read_CR_Field(r, 2 * k);
  const uint64_t low = Sem_Read_CR_Field(r, 2 * k + 1);
  const int shift = Field_Shift(2 * k + 1);
  const uint64_t mask = 0xFFull << shift;
  Sem_Write_RT(r, rt, (old & ~mask) | (((high << 4) | low) << shift));
  return 1;
}

// Cracked mfocrf: the first field FXM selects, the rest of rT zero.
int semantic_mfcr(IOPDesc* r) {
  // This routine extracts a single field, so it cannot serve a processor that accepts several;
  // reaching it with that option on is an internal error.
  if (Option(r, PROC_OPT_OMFCR_ALLOW_MULTIPLE_FIELDS))
    INTERNAL_ERROR(__FILE__, __LINE__, "semantic_mfcr: cracked mfcrf encountered\n");
  const uint32_t fxm = Field_FXM(r->word);
  // Zero remains the result when FXM selects no field, because the loop then never assigns value
  // and RT is still written.
  uint64_t value = 0;
  for (int f = 0; f < 8; ++f) {
    if (!(fxm & (0x80u >> f))) continue;
    value = static_cast<uint64_t>(Sem_Read_CR_Field(r, f)) << Field_Shift(f);
    // The other bits of RT are its old ones, as semantic_mfcr_mfcrf leaves
    // them, unless they are zeroed.
    if (!Option(r, PROC_OPT_OMFCR_BITS_ZERO))
      value |= Sem_Read_RS(r, static_cast<int>(Field_RT(r->word))) & ~(0xFull << Field_Shift(f));
    // Stops at the leftmost selected field, so FXM = 0x30 delivers field 2 and ignores field 3.
    break;
  }
  Sem_Write_RT(r, static_cast<int>(Field_RT(r->word)), value);
  return 1;
}
