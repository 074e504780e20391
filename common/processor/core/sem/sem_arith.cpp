// Fixed-point arithmetic semantics: add, subtract-from, negate, multiply and
// divide with their carrying, overflow-enabled and record forms, and the
// internal operations of the carrying and overflow forms. Each core writes
// rT first, then XER, then CR0, so CR0[SO] sees an SO the instruction just
// set. The whole 64-bit result is written in 32-bit mode too; only CA, OV
// and CR0 look at the low word there.
#include "common/processor/core/registers/msr.h"
#include "common/processor/core/processor_hooks.h"
#include "common/processor/core/sem/sem_fixed_internal.h"

using namespace fxsem;

namespace {

// All ones is -1 in two's complement, so as the second addend it turns the shared sum into rA - 1
// + CA for the addme forms and NOT rA - 1 + CA for the subfme forms.
constexpr uint64_t kOnes = ~0ull;

// ---- Operands.

// Q: the quiet forms (IOPDesc_Quiet holds).
template <bool Q = false>
[[gnu::always_inline]] inline uint64_t RA(IOPDesc* r) {
  // The quiet read takes the register directly and bypasses Sem_Read_RA, so it is valid only for a
  // record on which IOPDesc_Quiet holds. The field is decoded as it stands: an rA field of 0 reads
  // GPR 0 here, and addi and addis test for that case before they call.
  if constexpr (Q) return Quiet_GPR(r, Field_RA(r->word));
  return Sem_Read_RA(r, Field_RA(r->word));
}
template <bool Q = false>
[[gnu::always_inline]] inline uint64_t RB(IOPDesc* r) {
  if constexpr (Q) return Quiet_GPR(r, Field_RB(r->word));
  return Sem_Read_RB(r, Field_RB(r->word));
}
template <bool Q = false>
[[gnu::always_inline]] inline void Set_RT(IOPDesc* r, uint64_t value) {
  // Quiet_GPR yields a reference, so the same helper serves as the target of the quiet write.
  if constexpr (Q)
    Quiet_GPR(r, Field_RT(r->word)) = value;
  else
    Sem_Write_RT(r, Field_RT(r->word), value);
}
inline uint64_t SI(const IOPDesc* r) { return static_cast<uint64_t>(Field_SI(r->word)); }

// The carry into the sum: the thread's XER[CA], or the renamed XER part 1.
template <bool Q = false>
[[gnu::always_inline]] inline uint64_t CA_In(IOPDesc* r) {
  // The quiet forms skip the rename test and go straight to the thread's XER. On other records a
  // non-null rename_slots means the carry must come from the operand delivered into the record,
  // because the thread's XER need not hold the value this instruction should see.
  if (!Q && r->rename_slots) {
    // Shifting the part 0 bit left by one gives the source-valid bit of XER part 1, the part that
    // holds CA. A carry that was never delivered is reported as an internal error.
    if (!(r->src_valid & (IOP_SRC_XER0 << 1))) CycleCore_internal_error(r, "reading to un-read %s-%d\n", "XER", 1);
    return (r->src_xer & XER_CA) ? 1 : 0;
  }
  // The masked bit is reduced to exactly 0 or 1, since callers add the result as the third term of
  // the sum.
  return (r->thread->XER.value & XER_CA) ? 1 : 0;
}

// Width of the carry and overflow rules: the instructions read the MSR
// (trace and triggers), the internal operations the thread's mode width.
template <bool Q = false>
[[gnu::always_inline]] inline int Width_Of_MSR(IOPDesc* r) {
  const uint64_t msr = Q ? r->thread->MSR.value : Sem_Read_MSR(r->thread, r);
  // SF set means 64-bit mode. The width steers only the flag rules, never the value written to rT.
  return (msr & MSR_SF) ? 64 : 32;
}
// Any address width other than 32 counts as 64. The MSR is not read here, so the internal
// operations cause no MSR trace or trigger of their own.
inline int Width_Of_Mode(const IOPDesc* r) { return r->thread->address_width == 32 ? 32 : 64; }

// CA, OV and OC of a + b + c at the width.
using fxval::Carry_Out;
using fxval::Offset_Carry;
using Flags = fxval::Sum_Flags;
// In the subtract forms a is already NOT rA, so ra has to be passed separately for the offset
// carry. The carry depends on the width: 0xFFFFFFFF + 1 carries out of the low word at width 32
// and gives CA = 1, but at width 64 it gives CA = 0.
[[gnu::always_inline]] inline Flags Sum_Flags(uint64_t a, uint64_t b, uint64_t c, int width, uint64_t ra) {
  return fxval::Flags_Of_Sum(a, b, c, width, ra);
}

// How a sum updates XER.
enum Xer : int { XER_NONE, XER_CA_ONLY, XER_OV_ONLY, XER_OV_CA };

// One add-family instruction: rT := a + b + c, then the XER update, then
// CR0 when rc. `ra` is rA itself (for the offset carry).
template <bool Q = false>
[[gnu::always_inline]] inline int Sum(IOPDesc* r, uint64_t a, uint64_t b, uint64_t c, uint64_t ra, Xer xer, bool rc,
                                      int width) {
  // Unsigned arithmetic wraps modulo 2^64, which is the result the instructions define.
  // Subtraction works through it too: rA = 3 and rB = 10 give NOT 3 + 10 + 1 = 7.
  const uint64_t sum = a + b + c;
  // The operands are held by value, so writing rT first does not disturb the flags below even when
  // rT is the same register as rA or rB.
  Set_RT<Q>(r, sum);
  if (Q && xer == XER_CA_ONLY) {
    // CA, and OC only where the processor has it: one read-modify-write.
    ThreadState* t = r->thread;
    // XER is read once and stored once. SO, OV and the other fields come back unchanged from this
    // copy.
    const uint64_t old = t->XER.value;
    // With the option the offset carry is computed anew; without it the old OC bit is carried
    // over, because the mask in the store below clears OC along with CA.
    const uint64_t oc = Option(r, PROC_OPT_XER_OC_BEHAVIOR) ? (Offset_Carry(a, b, c, ra) ? XER_OC : 0) : (old & XER_OC);
    t->XER.value = (old & ~XER_CA_OC) | (Carry_Out(a, b, c, width) ? XER_CA : 0) | oc;
  } else if (xer != XER_NONE) {
    // Only this path computes the full set of flags. The plain forms with XER_NONE skip it, so the
    // width they pass is never looked at.
    const Flags f = Sum_Flags(a, b, c, width, ra);
    // The writer is chosen by which fields the form owns, so a CA-only form leaves OV and SO alone
    // and an OV-only form leaves CA alone.
    if (xer == XER_CA_ONLY)
      Set_CA_OC<Q>(r, f.ca, f.oc);
    else if (xer == XER_OV_ONLY)
      Write_XER_OV(r, f.ov);
    else
      Write_XER_OV_CA(r, f.ov, f.ca, f.oc);
  }
  // CR0 must come after the XER update: its SO bit is copied from XER, and addo. has to show an
  // overflow it caused itself. The full sum is passed, and CR0 applies the mode's width itself.
  if (rc) CR0<Q>(r, sum);
  return 1;
}

// The rows of the add and subtract family. Operands are read rA first,
// then rB; the subtract forms add NOT rA.
template <bool Q = false>
[[gnu::always_inline]] inline int Add_AB(IOPDesc* r, Xer xer, bool rc) {
  // A form that leaves XER alone needs no width, so the MSR is not read at all and no MSR trace or
  // trigger occurs. The 64 is only a filler that Sum ignores for XER_NONE.
  const int width = xer != XER_NONE ? Width_Of_MSR<Q>(r) : 64;
  const uint64_t a = RA<Q>(r);
  const uint64_t b = RB<Q>(r);
  return Sum<Q>(r, a, b, 0, a, xer, rc, width);
}
// Add with carry in, used to chain additions wider than a register. The MSR is read before the
// operands, and CA after both of them.
template <bool Q = false>
[[gnu::always_inline]] inline int Adde_AB(IOPDesc* r, Xer xer, bool rc) {
  const int width = Width_Of_MSR<Q>(r);
  const uint64_t a = RA<Q>(r);
  const uint64_t b = RB<Q>(r);
  // CA_In is evaluated before Sum starts, so the sum uses the carry left by the earlier
  // instruction and not the one that this instruction is about to store.
  return Sum<Q>(r, a, b, CA_In<Q>(r), a, xer, rc, width);
}
// addme / addze: rA + (all ones or 0) + CA.
template <bool Q = false>
[[gnu::always_inline]] inline int Add_A_CA(IOPDesc* r, uint64_t b, Xer xer, bool rc) {
  // With b all ones, rA = 5 and CA = 0 give 4 with a carry out, while rA = 0 and CA = 0 give all
  // ones without one. With b = 0 the result is simply rA + CA.
  const int width = Width_Of_MSR<Q>(r);
  const uint64_t a = RA<Q>(r);
  return Sum<Q>(r, a, b, CA_In<Q>(r), a, xer, rc, width);
}
// subf, subfc, subfe: NOT rA + rB + (1 or CA).
template <bool Q = false>
[[gnu::always_inline]] inline int Subf_AB(IOPDesc* r, bool carry_in, Xer xer, bool rc) {
  // Unlike Add_AB, this reads the MSR even for subf and subf., which do not use the width. Outside
  // the quiet form that read is visible to traces and triggers, so dropping it would change what
  // they observe.
  const int width = Width_Of_MSR<Q>(r);
  const uint64_t a = RA<Q>(r);
  const uint64_t b = RB<Q>(r);
  // A carry of 1 means no borrow. For rA = 3 and rB = 10, a carry in of 1 gives 7, and subfe with
  // CA = 0 gives 6 because the lower part borrowed.
  const uint64_t c = carry_in ? CA_In<Q>(r) : 1;
  return Sum<Q>(r, ~a, b, c, a, xer, rc, width);
}
// subfme / subfze: NOT rA + (all ones or 0) + CA.
template <bool Q = false>
[[gnu::always_inline]] inline int Subf_A_CA(IOPDesc* r, uint64_t b, Xer xer, bool rc) {
  // With b = 0 and CA = 1 this is the negation of rA, and with CA = 0 it is NOT rA. With b all
  // ones the result is one less in each case: rA = 0 and CA = 1 give all ones.
  const int width = Width_Of_MSR<Q>(r);
  const uint64_t a = RA<Q>(r);
  return Sum<Q>(r, ~a, b, CA_In<Q>(r), a, xer, rc, width);
}
// neg: NOT rA + 1.
template <bool Q = false>
[[gnu::always_inline]] inline int Neg_A(IOPDesc* r, Xer xer, bool rc) {
  // The most negative value maps to itself: NOT 0x8000000000000000 + 1 is 0x8000000000000000
  // again, the one 64-bit case where nego reports an overflow. As in the subtract forms, the MSR
  // is read even when no flag is wanted.
  const int width = Width_Of_MSR<Q>(r);
  const uint64_t a = RA<Q>(r);
  return Sum<Q>(r, ~a, 0, 1, a, xer, rc, width);
}
// addic / addic. / subfic with the immediate.
template <bool Q = false>
[[gnu::always_inline]] inline int Addic(IOPDesc* r, bool rc) {
  // Serves addic and addic. only in this shape, since rA is added uncomplemented with a carry of
  // 0. The subfic core calls Sum itself with NOT rA and a carry of 1. CA is updated in both, with
  // or without the record form.
  const int width = Width_Of_MSR<Q>(r);
  const uint64_t a = RA<Q>(r);
  return Sum<Q>(r, a, SI(r), 0, a, XER_CA_ONLY, rc, width);
}

// ---- Multiply.

template <bool Q = false>
[[gnu::always_inline]] inline int Mullw(IOPDesc* r, bool oe, bool rc) {
  const uint64_t a = RA<Q>(r);
  const uint64_t b = RB<Q>(r);
  // The low words are multiplied as signed numbers and the whole 64-bit product goes to rT. For
  // example 0x10000 times 0x10000 writes 0x100000000, which no longer fits a signed word, so
  // mullwo sets OV.
  const int64_t p = fxval::Mullw_Product(a, b);
  Set_RT<Q>(r, static_cast<uint64_t>(p));
  if (oe) Write_XER_OV(r, fxval::Mullw_Overflows(p));
  if (rc) CR0<Q>(r, static_cast<uint64_t>(p));
  return 1;
}

// Signed 64-bit multiply that keeps the low half of the product. The overflow test compares the
// full product with its own low half, so no width or MSR read is needed.
template <bool Q = false>
[[gnu::always_inline]] inline int Mulld(IOPDesc* r, bool oe, bool rc) {
  const uint64_t a = RA<Q>(r);
  const uint64_t b = RB<Q>(r);
  // Both operands become signed before they are widened; widening them as unsigned would lose the
  // sign. The product of two 64-bit values always fits in 128 bits, so this multiplication cannot
  // overflow.
  const __int128 p = static_cast<__int128>(static_cast<int64_t>(a)) * static_cast<__int128>(static_cast<int64_t>(b));
  // 2^32 times 2^32 leaves a low half of 0, which differs from the product 2^64, so OV is set. For
  // -1 times 1 the low half is all ones, which widens back to -1 and equals the product, so OV is
  // clear.
  const uint64_t low = static_cast<uint64_t>(p);
  Set_RT<Q>(r, low);
  // OV when the signed 128-bit product does not fit in 64 bits.
  if (oe) Write_XER_OV(r, p != static_cast<__int128>(static_cast<int64_t>(low)));
  if (rc) CR0<Q>(r, low);
  return 1;
}

// High half of the signed 128-bit product. There is no overflow form, so XER is not written. For
// rA = -1 and rB = 1 the high half is all ones, the sign extension of -1.
template <bool Q = false>
[[gnu::always_inline]] inline int Mulhd(IOPDesc* r, bool rc) {
  const uint64_t a = RA<Q>(r);
  const uint64_t b = RB<Q>(r);
  const uint64_t high = fxval::Mulhd_High(a, b);
  Set_RT<Q>(r, high);
  if (rc) CR0<Q>(r, high);
  return 1;
}

// The unsigned counterpart of Mulhd. The same bits, all ones times 1, give a high half of 0 here,
// so the two helpers cannot be swapped.
template <bool Q = false>
[[gnu::always_inline]] inline int Mulhdu(IOPDesc* r, bool rc) {
  const uint64_t a = RA<Q>(r);
  const uint64_t b = RB<Q>(r);
  const uint64_t high = fxval::Mulhdu_High(a, b);
  Set_RT<Q>(r, high);
  if (rc) CR0<Q>(r, high);
  return 1;
}

// The high product word of mulhw/mulhwu, placed as the processor options ask
// (MULHW_DOUBLES, MULHW_ZEROS).
inline uint64_t Place_High_Word(IOPDesc* r, uint32_t word, bool is_signed) {
  // The result is a single word, so something has to settle the upper half of rT. Both options are
  // looked up on every call and handed over together with the signedness.
  return fxval::Place_High_Word(word, is_signed, Option(r, PROC_OPT_MULHW_DOUBLES), Option(r, PROC_OPT_MULHW_ZEROS));
}
template <bool Q = false>
[[gnu::always_inline]] inline int Mulhw(IOPDesc* r, bool rc) {
  const uint64_t a = RA<Q>(r);
  const uint64_t b = RB<Q>(r);
  // The placed 64-bit value goes to both rT and CR0, so the placement options can also affect the
  // comparison when CR0 looks at all 64 bits.
  const uint64_t v = Place_High_Word(r, fxval::Mulhw_Word(a, b), true);
  Set_RT<Q>(r, v);
  if (rc) CR0<Q>(r, v);
  return 1;
}
// Same path as Mulhw, but the words are multiplied as unsigned and the placement is told so.
template <bool Q = false>
[[gnu::always_inline]] inline int Mulhwu(IOPDesc* r, bool rc) {
  const uint64_t a = RA<Q>(r);
  const uint64_t b = RB<Q>(r);
  const uint64_t v = Place_High_Word(r, fxval::Mulhwu_Word(a, b), false);
  Set_RT<Q>(r, v);
  if (rc) CR0<Q>(r, v);
  return 1;
}

// ---- Divide. Invalid cases give 0 (rA for a divide by zero with
// DIV_BY_ZERO_COPIES_RA) and OV = 1 in the o forms.

template <bool Q = false>
[[gnu::always_inline]] inline int Div_Finish(IOPDesc* r, uint64_t value, bool invalid, bool oe, bool rc) {
  // The value already contains the substitute for an invalid divide, so rT is written in every
  // case and no interrupt is raised here. OV is also written for a valid divide, which clears an
  // OV left from before, whereas the forms without oe leave XER alone.
  Set_RT<Q>(r, value);
  if (oe) Write_XER_OV(r, invalid);
  if (rc) CR0<Q>(r, value);
  return 1;
}

// DIV_BY_ZERO_COPIES_RA, asked only for a divide by zero.
struct Zero_Copies_RA {
  // Passing this object instead of a bool puts off the option lookup until the divide helper finds
  // a zero divisor. It keeps only a plain pointer, so the record must outlive it; each use lasts
  // for a single call.
  const IOPDesc* r;
  bool operator()() const { return Option(r, PROC_OPT_DIV_BY_ZERO_COPIES_RA); }
};
// Word divides clear the high half of what they write with DIVW_CLEARS_RT0_31.
inline bool Word_Clears(IOPDesc* r) { return Option(r, PROC_OPT_DIVW_CLEARS_RT0_31); }

// Signed word divide. Besides a zero divisor, 0x80000000 divided by -1 is invalid, because the
// quotient 2^31 does not fit a signed word.
template <bool Q = false>
[[gnu::always_inline]] inline int Divw(IOPDesc* r, bool oe, bool rc) {
  const uint64_t a = RA<Q>(r);
  const uint64_t b = RB<Q>(r);
  // Word_Clears is evaluated on every divide, while the zero-divisor option is looked up only on
  // demand.
  const fxval::Quotient q = fxval::Divw(a, b, Zero_Copies_RA{r}, Word_Clears(r));
  return Div_Finish<Q>(r, q.value, q.invalid, oe, rc);
}

// Unsigned word divide. A quotient can never exceed the dividend, so a zero divisor is the only
// invalid case.
template <bool Q = false>
[[gnu::always_inline]] inline int Divwu(IOPDesc* r, bool oe, bool rc) {
  const uint64_t a = RA<Q>(r);
  const uint64_t b = RB<Q>(r);
  const fxval::Quotient q = fxval::Divwu(a, b, Zero_Copies_RA{r}, Word_Clears(r));
  return Div_Finish<Q>(r, q.value, q.invalid, oe, rc);
}

// Signed doubleword divide. The most negative value divided by -1 is invalid here as well as a
// zero divisor. The quotient fills the whole register, so there is no option for clearing the high
// half.
template <bool Q = false>
[[gnu::always_inline]] inline int Divd(IOPDesc* r, bool oe, bool rc) {
  const uint64_t a = RA<Q>(r);
  const uint64_t b = RB<Q>(r);
  const fxval::Quotient q = fxval::Divd(a, b, Zero_Copies_RA{r});
  return Div_Finish<Q>(r, q.value, q.invalid, oe, rc);
}

// Unsigned doubleword divide, invalid only for a zero divisor. The operands that overflow Divd are
// ordinary here: 0x8000000000000000 divided by all ones is 0.
template <bool Q = false>
[[gnu::always_inline]] inline int Divdu(IOPDesc* r, bool oe, bool rc) {
  const uint64_t a = RA<Q>(r);
  const uint64_t b = RB<Q>(r);
  const fxval::Quotient q = fxval::Divdu(a, b, Zero_Copies_RA{r});
  return Div_Finish<Q>(r, q.value, q.invalid, oe, rc);
}

// ---- Internal operations: width from the thread's mode, no count.

// Only the flags of a sum: CA (and OC), or OV (and SO).
inline int Flags_Only(IOPDesc* r, uint64_t a, uint64_t b, uint64_t c, uint64_t ra, Xer xer) {
  // Everything except XER_CA_ONLY takes the OV branch, so a caller passing XER_OV_CA would lose
  // the carry. The callers below pass only the two single-purpose values. Neither rT nor CR0 is
  // touched.
  const Flags f = Sum_Flags(a, b, c, Width_Of_Mode(r), ra);
  if (xer == XER_CA_ONLY)
    Write_XER_CA_OC(r, f.ca, f.oc);
  else
    Write_XER_OV(r, f.ov);
  return 1;
}

}  // namespace

// ---------------------------------------------------------------------------
// Add and subtract.

FX_CORE(add, return Add_AB<Q>(r, XER_NONE, false);)
FX_CORE(add_rc, return Add_AB<Q>(r, XER_NONE, true);)
FX_CORE(addo, return Add_AB<Q>(r, XER_OV_ONLY, false);)
FX_CORE(addo_rc, return Add_AB<Q>(r, XER_OV_ONLY, true);)
FX_CORE(addc, return Add_AB<Q>(r, XER_CA_ONLY, false);)
FX_CORE(addc_rc, return Add_AB<Q>(r, XER_CA_ONLY, true);)
FX_CORE(addco, return Add_AB<Q>(r, XER_OV_CA, false);)
FX_CORE(addco_rc, return Add_AB<Q>(r, XER_OV_CA, true);)
FX_CORE(adde, return Adde_AB<Q>(r, XER_CA_ONLY, false);)
FX_CORE(adde_rc, return Adde_AB<Q>(r, XER_CA_ONLY, true);)
FX_CORE(addeo, return Adde_AB<Q>(r, XER_OV_CA, false);)
FX_CORE(addeo_rc, return Adde_AB<Q>(r, XER_OV_CA, true);)
FX_CORE(addme, return Add_A_CA<Q>(r, kOnes, XER_CA_ONLY, false);)
FX_CORE(addme_rc, return Add_A_CA<Q>(r, kOnes, XER_CA_ONLY, true);)
FX_CORE(addmeo, return Add_A_CA<Q>(r, kOnes, XER_OV_CA, false);)
FX_CORE(addmeo_rc, return Add_A_CA<Q>(r, kOnes, XER_OV_CA, true);)
FX_CORE(addze, return Add_A_CA<Q>(r, 0, XER_CA_ONLY, false);)
FX_CORE(addze_rc, return Add_A_CA<Q>(r, 0, XER_CA_ONLY, true);)
FX_CORE(addzeo, return Add_A_CA<Q>(r, 0, XER_OV_CA, false);)
FX_CORE(addzeo_rc, return Add_A_CA<Q>(r, 0, XER_OV_CA, true);)
FX_CORE(addic, return Addic<Q>(r, false);)
FX_CORE(addic_rc, return Addic<Q>(r, true);)

// addi and addis take 0 for an rA field of 0 (GPR 0 is not read).
FX_CORE(addi,
  const uint32_t ra = Field_RA(r->word);
  const uint64_t a = ra ? RA<Q>(r) : 0;
  Set_RT<Q>(r, a + SI(r));
  return 1;
)
FX_CORE(addis,
  const uint32_t ra = Field_RA(r->word);
  const uint64_t a = ra ? RA<Q>(r) : 0;
  const uint64_t si = static_cast<uint64_t>(static_cast<int64_t>(static_cast<int32_t>(Field_UI(r->word) << 16)));
  Set_RT<Q>(r, a + si);
  return 1;
)

FX_CORE(subf, return Subf_AB<Q>(r, false, XER_NONE, false);)
FX_CORE(subf_rc, return Subf_AB<Q>(r, false, XER_NONE, true);)
FX_CORE(subfo, return Subf_AB<Q>(r, false, XER_OV_ONLY, false);)
FX_CORE(subfo_rc, return Subf_AB<Q>(r, false, XER_OV_ONLY, true);)
FX_CORE(subfc, return Subf_AB<Q>(r, false, XER_CA_ONLY, false);)
FX_CORE(subfc_rc, return Subf_AB<Q>(r, false, XER_CA_ONLY, true);)
FX_CORE(subfco, return Subf_AB<Q>(r, false, XER_OV_CA, false);)
FX_CORE(subfco_rc, return Subf_AB<Q>(r, false, XER_OV_CA, true);)
FX_CORE(subfe, return Subf_AB<Q>(r, true, XER_CA_ONLY, false);)
FX_CORE(subfe_rc, return Subf_AB<Q>(r, true, XER_CA_ONLY, true);)
FX_CORE(subfeo, return Subf_AB<Q>(r, true, XER_OV_CA, false);)
FX_CORE(subfeo_rc, return Subf_AB<Q>(r, true, XER_OV_CA, true);)
FX_CORE(subfme, return Subf_A_CA<Q>(r, kOnes, XER_CA_ONLY, false);)
FX_CORE(subfme_rc, return Subf_A_CA<Q>(r, kOnes, XER_CA_ONLY, true);)
FX_CORE(subfmeo, return Subf_A_CA<Q>(r, kOnes, XER_OV_CA, false);)
FX_CORE(subfmeo_rc, return Subf_A_CA<Q>(r, kOnes, XER_OV_CA, true);)
FX_CORE(subfze, return Subf_A_CA<Q>(r, 0, XER_CA_ONLY, false);)
FX_CORE(subfze_rc, return Subf_A_CA<Q>(r, 0, XER_CA_ONLY, true);)
FX_CORE(subfzeo, return Subf_A_CA<Q>(r, 0, XER_OV_CA, false);)
FX_CORE(subfzeo_rc, return Subf_A_CA<Q>(r, 0, XER_OV_CA, true);)
FX_CORE(subfic,
  const int width = Width_Of_MSR<Q>(r);
  const uint64_t a = RA<Q>(r);
  return Sum<Q>(r, ~a, SI(r), 1, a, XER_CA_ONLY, false, width);
)
FX_CORE(neg, return Neg_A<Q>(r, XER_NONE, false);)
FX_CORE(neg_rc, return Neg_A<Q>(r, XER_NONE, true);)
FX_CORE(nego, return Neg_A<Q>(r, XER_OV_ONLY, false);)
FX_CORE(nego_rc, return Neg_A<Q>(r, XER_OV_ONLY, true);)

// ---------------------------------------------------------------------------
// Multiply and divide.

FX_CORE(mulli,
  Set_RT<Q>(r, RA<Q>(r) * SI(r));
  return 1;
)
FX_CORE(mullw, return Mullw<Q>(r, false, false);)
FX_CORE(mullw_rc, return Mullw<Q>(r, false, true);)
FX_CORE(mullwo, return Mullw<Q>(r, true, false);)
FX_CORE(mullwo_rc, return Mullw<Q>(r, true, true);)
FX_CORE(mulld, return Mulld<Q>(r, false, false);)
FX_CORE(mulld_rc, return Mulld<Q>(r, false, true);)
FX_CORE(mulldo, return Mulld<Q>(r, true, false);)
FX_CORE(mulldo_rc, return Mulld<Q>(r, true, true);)
FX_CORE(mulhd, return Mulhd<Q>(r, false);)
FX_CORE(mulhd_rc, return Mulhd<Q>(r, true);)
FX_CORE(mulhdu, return Mulhdu<Q>(r, false);)
FX_CORE(mulhdu_rc, return Mulhdu<Q>(r, true);)
FX_CORE(mulhw, return Mulhw<Q>(r, false);)
FX_CORE(mulhw_rc, return Mulhw<Q>(r, true);)
FX_CORE(mulhwu, return Mulhwu<Q>(r, false);)
FX_CORE(mulhwu_rc, return Mulhwu<Q>(r, true);)

FX_CORE(divw, return Divw<Q>(r, false, false);)
FX_CORE(divw_rc, return Divw<Q>(r, false, true);)
FX_CORE(divwo, return Divw<Q>(r, true, false);)
FX_CORE(divwo_rc, return Divw<Q>(r, true, true);)
FX_CORE(divwu, return Divwu<Q>(r, false, false);)
FX_CORE(divwu_rc, return Divwu<Q>(r, false, true);)
FX_CORE(divwuo, return Divwu<Q>(r, true, false);)
FX_CORE(divwuo_rc, return Divwu<Q>(r, true, true);)
FX_CORE(divd, return Divd<Q>(r, false, false);)
FX_CORE(divd_rc, return Divd<Q>(r, false, true);)
FX_CORE(divdo, return Divd<Q>(r, true, false);)
FX_CORE(divdo_rc, return Divd<Q>(r, true, true);)
FX_CORE(divdu, return Divdu<Q>(r, false, false);)
FX_CORE(divdu_rc, return Divdu<Q>(r, false, true);)
FX_CORE(divduo, return Divdu<Q>(r, true, false);)
FX_CORE(divduo_rc, return Divdu<Q>(r, true, true);)

FX_CORE(maxw,
  const uint64_t a = RA<Q>(r);
  const uint64_t b = RB<Q>(r);
  const int32_t x = static_cast<int32_t>(a);
  const int32_t y = static_cast<int32_t>(b);
  Set_RT<Q>(r, static_cast<uint64_t>(static_cast<int64_t>(x > y ? x : y)));
  return 1;
)

// ---------------------------------------------------------------------------
// The counted routines the instruction table names.

FX_SEMANTIC(add)
FX_SEMANTIC(add_rc)
FX_SEMANTIC(addc)
FX_SEMANTIC(addc_rc)
FX_SEMANTIC(addco)
FX_SEMANTIC(addco_rc)
FX_SEMANTIC(adde)
FX_SEMANTIC(adde_rc)
FX_SEMANTIC(addeo)
FX_SEMANTIC(addeo_rc)
FX_SEMANTIC(addi)
FX_SEMANTIC(addic)
FX_SEMANTIC(addic_rc)
FX_SEMANTIC(addis)
FX_SEMANTIC(addme)
FX_SEMANTIC(addme_rc)
FX_SEMANTIC(addmeo)
FX_SEMANTIC(addmeo_rc)
FX_SEMANTIC(addo)
FX_SEMANTIC(addo_rc)
FX_SEMANTIC(addze)
FX_SEMANTIC(addze_rc)
FX_SEMANTIC(addzeo)
FX_SEMANTIC(addzeo_rc)
FX_SEMANTIC(divd)
FX_SEMANTIC(divd_rc)
FX_SEMANTIC(divdo)
FX_SEMANTIC(divdo_rc)
FX_SEMANTIC(divdu)
FX_SEMANTIC(divdu_rc)
FX_SEMANTIC(divduo)
FX_SEMANTIC(divduo_rc)
FX_SEMANTIC(divw)
FX_SEMANTIC(divw_rc)
FX_SEMANTIC(divwo)
FX_SEMANTIC(divwo_rc)
FX_SEMANTIC(divwu)
FX_SEMANTIC(divwu_rc)
FX_SEMANTIC(divwuo)
FX_SEMANTIC(divwuo_rc)
FX_SEMANTIC(mulhd)
FX_SEMANTIC(mulhd_rc)
FX_SEMANTIC(mulhdu)
FX_SEMANTIC(mulhdu_rc)
FX_SEMANTIC(mulhw)
FX_SEMANTIC(mulhw_rc)
FX_SEMANTIC(mulhwu)
FX_SEMANTIC(mulhwu_rc)
FX_SEMANTIC(mulld)
FX_SEMANTIC(mulld_rc)
FX_SEMANTIC(mulldo)
FX_SEMANTIC(mulldo_rc)
FX_SEMANTIC(mulli)
FX_SEMANTIC(mullw)
FX_SEMANTIC(mullw_rc)
FX_SEMANTIC(mullwo)
FX_SEMANTIC(mullwo_rc)
FX_SEMANTIC(neg)
FX_SEMANTIC(neg_rc)
FX_SEMANTIC(nego)
FX_SEMANTIC(nego_rc)
FX_SEMANTIC(subf)
FX_SEMANTIC(subf_rc)
FX_SEMANTIC(subfc)
FX_SEMANTIC(subfc_rc)
FX_SEMANTIC(subfco)
FX_SEMANTIC(subfco_rc)
FX_SEMANTIC(subfe)
FX_SEMANTIC(subfe_rc)
FX_SEMANTIC(subfeo)
FX_SEMANTIC(subfeo_rc)
FX_SEMANTIC(subfic)
FX_SEMANTIC(subfme)
FX_SEMANTIC(subfme_rc)
FX_SEMANTIC(subfmeo)
FX_SEMANTIC(subfmeo_rc)
FX_SEMANTIC(subfo)
FX_SEMANTIC(subfo_rc)
FX_SEMANTIC(subfze)
FX_SEMANTIC(subfze_rc)
FX_SEMANTIC(subfzeo)
FX_SEMANTIC(subfzeo_rc)
FX_SEMANTIC(maxw)

// ---------------------------------------------------------------------------
// Internal operations of the cracked carrying and overflow forms.

int semantic_add_caoc(IOPDesc* r) {
  // Both operands are copied before rT is written, so the flags still describe the original values
  // when rT names one of the sources.
  const uint64_t a = RA(r);
  const uint64_t b = RB(r);
  Set_RT(r, a + b);
  return Flags_Only(r, a, b, 0, a, XER_CA_ONLY);
}
int semantic_subf_caoc(IOPDesc* r) {
  const uint64_t a = RA(r);
  const uint64_t b = RB(r);
  // NOT a + b + 1 equals b - a modulo 2^64. The same three terms go to the flag step, which must
  // describe exactly this sum.
  Set_RT(r, ~a + b + 1);
  return Flags_Only(r, ~a, b, 1, a, XER_CA_ONLY);
}
// Flags of rA + rB only. Unlike semantic_add_caoc it does not write rT.
int semantic_addc_caoc(IOPDesc* r) {
  const uint64_t a = RA(r);
  const uint64_t b = RB(r);
  return Flags_Only(r, a, b, 0, a, XER_CA_ONLY);
}
// Flags of rB - rA only, with rT left alone. The uncomplemented rA goes along for the offset
// carry.
int semantic_subfc_caoc(IOPDesc* r) {
  const uint64_t a = RA(r);
  const uint64_t b = RB(r);
  return Flags_Only(r, ~a, b, 1, a, XER_CA_ONLY);
}
// The overflow half of an add without carry in; the carry flags of the sum are computed but not
// stored.
int semantic_addc_ov(IOPDesc* r) {
  const uint64_t a = RA(r);
  const uint64_t b = RB(r);
  return Flags_Only(r, a, b, 0, a, XER_OV_ONLY);
}
// The carry in can decide the overflow, so this must see the CA that the instruction started with,
// not the one it produces.
int semantic_adde_ov(IOPDesc* r) {
  const uint64_t a = RA(r);
  const uint64_t b = RB(r);
  return Flags_Only(r, a, b, CA_In(r), a, XER_OV_ONLY);
}
// At width 64 this overflows only for rA = 0x8000000000000000 with CA = 0, where subtracting one
// passes the most negative value.
int semantic_addm_ov(IOPDesc* r) {
  const uint64_t a = RA(r);
  return Flags_Only(r, a, kOnes, CA_In(r), a, XER_OV_ONLY);
}
// At width 64 this overflows only for rA = 0x7FFFFFFFFFFFFFFF with CA = 1.
int semantic_addz_ov(IOPDesc* r) {
  const uint64_t a = RA(r);
  return Flags_Only(r, a, 0, CA_In(r), a, XER_OV_ONLY);
}
// Overflow of rB - rA. At width 64, rB = 0x8000000000000000 and rA = 1 set OV.
int semantic_subfc_ov(IOPDesc* r) {
  const uint64_t a = RA(r);
  const uint64_t b = RB(r);
  return Flags_Only(r, ~a, b, 1, a, XER_OV_ONLY);
}
// As in semantic_subfc_ov, but the incoming CA replaces the constant 1, so a pending borrow takes
// part in the overflow decision.
int semantic_subfe_ov(IOPDesc* r) {
  const uint64_t a = RA(r);
  const uint64_t b = RB(r);
  return Flags_Only(r, ~a, b, CA_In(r), a, XER_OV_ONLY);
}
// The sum is NOT rA - 1 + CA, which at width 64 overflows only for rA = 0x7FFFFFFFFFFFFFFF with CA
// = 0.
int semantic_subfm_ov(IOPDesc* r) {
  const uint64_t a = RA(r);
  return Flags_Only(r, ~a, kOnes, CA_In(r), a, XER_OV_ONLY);
}
// The sum is NOT rA + CA, which at width 64 overflows only for rA = 0x8000000000000000 with CA =
// 1, the same case as in nego.
int semantic_subfz_ov(IOPDesc* r) {
  const uint64_t a = RA(r);
  return Flags_Only(r, ~a, 0, CA_In(r), a, XER_OV_ONLY);
}
