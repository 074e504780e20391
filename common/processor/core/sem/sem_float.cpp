// Semantic routines of the scalar floating-point instructions other than the
// loads and stores: the arithmetic and conversion instructions (a frame
// around the emulation core's routines), the register moves, sign
// operations and select, and the FPSCR moves.
//
// Frame of every routine: the processor-option check, the step (FP
// availability, the work, CR field 1 for the record forms, the FPR
// representation tag, the enabled-exception check), then the instruction-mix
// count and the PC step. A step that returns 0 leaves the PC on the
// instruction and counts nothing.
#include "common/fplib/fp_storage.h"
#include "common/fplib/fpscr.h"
#include "common/processor/core/decode/decoder_fields.h"
#include "common/processor/core/sem/fp_access.h"
#include "common/processor/core/interrupts/interrupts.h"
#include "common/processor/core/sem/sem_float.h"
#include "common/processor/core/sem/semantics.h"
#include "common/utils/debug_flags.h"
#include "common/utils/sim_error.h"

namespace {

using ull = unsigned long long;
using Core_Fn = int (*)(IOPDesc*);

// "No option" in a row.
constexpr ProcessorOptionIndex kNone = static_cast<ProcessorOptionIndex>(PROCESSOR_OPTION_SLOTS);
// These short names keep the rows at the end aligned. Each one is a processor option that a row
// can demand; an absent option makes the instruction illegal on that processor.
constexpr ProcessorOptionIndex G = PROC_OPT_FP_GRAPHICS_INSTRUCTIONS_SUPPORTED;
constexpr ProcessorOptionIndex P = PROC_OPT_FP_GENERAL_PURPOSE_INSTRUCTIONS_SUPPORTED;
constexpr ProcessorOptionIndex Q = PROC_OPT_FP_SQRT_SUPPORTED;
constexpr ProcessorOptionIndex R = PROC_OPT_FP_FRE_SUPPORTED;
constexpr ProcessorOptionIndex E = PROC_OPT_FP_EXPTES_SUPPORTED;
constexpr ProcessorOptionIndex L = PROC_OPT_FP_LOGES_SUPPORTED;

// When CR field 1 takes FPSCR bits 0-3.
enum class CR1 { No, OnSuccess, WhenRc };

// kNoTag keeps the frames from touching a target's tag. S has a second use: Fast_Arith passes
// `row.tag == S` to FP_Fast_Core, which is how fadd and fadds share FP_Fast_Op::Add.
constexpr uint32_t kNoTag = FPR_REP_NONE;
constexpr uint32_t I = FPR_REP_INTEGER;
constexpr uint32_t D = FPR_REP_DOUBLE;
constexpr uint32_t S = FPR_REP_SINGLE;

// One instruction's variation on the common frame. The routines fill it by position, so a new or
// reordered field must keep every initializer below in step; `fast` comes last so that rows
// without a short road can leave it out.
struct Row {
  ProcessorOptionIndex option1, option2;
  // Does the operation itself on the full road; 0 stops the instruction from completing and, with
  // CR1::OnSuccess, leaves CR field 1 alone.
  Core_Fn core;
  uint32_t tag;  // of FRT; kNoTag: the compare, which has no target
  CR1 cr1;
  // The instruction-mix class handed to PPCStats_Count_Instruction; it has no effect on the
  // result.
  int kind;
  FP_Fast_Op fast = FP_Fast_Op::None;  // the core's short road, if it has one
};

inline bool On(int flag) { return DebugFlag_Level[flag] > 0; }
// The option must be a real one: kNone is the slot count cast to the enum, not an option, so
// callers with optional entries compare against kNone first.
inline bool Option(const IOPDesc* r, ProcessorOptionIndex o) { return Processor_Option(r->thread->processor, o); }
inline int FRT(const IOPDesc* r) { return static_cast<int>(Field_RT(r->word)); }
inline bool Rc(const IOPDesc* r) { return Field_Rc(r->word) != 0; }

// Row options: all of them must be on; otherwise an illegal instruction.
bool Options_Present(IOPDesc* r, ProcessorOptionIndex a, ProcessorOptionIndex b) {
  // An entry of kNone counts as present. On failure the interrupt has already been raised here, so
  // the caller has only to return 0.
  if ((a == kNone || Option(r, a)) && (b == kNone || Option(r, b))) return true;
  interrupt_IllegalInstruction(r->thread, r);
  return false;
}

// The count comes before the PC step and takes the instruction's own address from the fetch
// record. The constant 1 tells the caller that the instruction completed.
[[gnu::always_inline]] inline int Complete(IOPDesc* r, int kind) {
  PPCStats_Count_Instruction(r, kind, 1, r->fetch.ea, 0);
  Sem_Advance_PC(r);
  return 1;
}

// CR field 1 := FPSCR bits 0-3 (FX, FEX, VX, OX).
void Write_CR1(IOPDesc* r) { Sem_Write_CR(r, 1, FP_Get_FPSCR(r) >> 28); }

// The full road's work. CR field 1 is written after the core because it copies the FPSCR the core
// leaves behind. WhenRc ignores the core's result, while OnSuccess needs it nonzero. The outcome
// of the exception check is not used here: the core's result alone decides whether Full_Arith
// completes.
int Arith_Step(IOPDesc* r, const Row& row) {
  if (!Check_FP_Available(r)) return 0;
  const int result = row.core(r);
  if ((row.cr1 == CR1::OnSuccess && result) || (row.cr1 == CR1::WhenRc && Rc(r))) Write_CR1(r);
  if (row.tag != kNoTag) FP_Set_Representation(r, FRT(r), row.tag);
  Check_FP_Exception_Done(r);
  return result;
}

// The row's short road for a quiet record (sem_float.h): the frame of
// Arith_Step around FP_Fast_Core's outcome, or -1 before anything changed
// when the full road must run. Inline in each routine, where the row is a
// constant.
[[gnu::always_inline]] inline int Fast_Arith(IOPDesc* r, const Row& row) {
  // A missing option raises nothing here. Returning -1 sends the record to Full_Arith, whose
  // Options_Present raises the interrupt, so that happens in one place.
  if ((row.option1 != kNone && !Option(r, row.option1)) || (row.option2 != kNone && !Option(r, row.option2)))
    return -1;
  FP_Fast_Outcome o;
  // The result, the new FPSCR and the modified bits all land in the local `o`. The thread is
  // untouched at this point, which is what lets -1 still hand the instruction to the full road.
  if (!FP_Fast_Core(r, row.fast, row.tag == S, &o)) return -1;
  // Cleared ahead of the availability check, so a record that stops there carries no FPSCR change
  // left over from earlier use.
  r->fp.fpscr_modified = 0;
  r->fpscr_written = 0;
  // This returns 0 and not -1: the check has already had its effect, and Arith takes 0 as a
  // finished answer. With -1 the full road would run the same check a second time.
  if (!Check_FP_Available(r)) return 0;
  ThreadState* t = r->thread;
  r->fp.fpscr_modified = o.modified;
  // Many operations leave the FPSCR as it was, so the store and the valid flag are skipped when
  // the value is equal. The record's modified mask is set either way.
  if (t->FPSCR.value != o.fpscr) {
    t->FPSCR.value = o.fpscr;
    t->FPSCR.valid = 1;
  }
  // For a compare, `o.value` is the four-bit condition for CR field BF, not a register image. The
  // branch keeps it out of the FPR file, since the compare has no FRT.
  if (row.fast == FP_Fast_Op::Compare) {
    Sem_Write_CR(r, static_cast<int>(Field_BF(r->word)), static_cast<uint32_t>(o.value));
  } else {
    // Sem_Write_FPR of a quiet record: no rename slot, trace or signature.
    t->FPR[FRT(r)].value = o.value;
  }
  // An outcome from FP_Fast_Core stands for success, so OnSuccess needs no further test. The field
  // comes straight from the new FPSCR: 0x90000000 >> 28 gives 9, that is FX and OX.
  if (row.cr1 == CR1::OnSuccess || (row.cr1 == CR1::WhenRc && Rc(r))) Sem_Write_CR(r, 1, o.fpscr >> 28);
  if (row.tag != kNoTag) FP_Set_Representation(r, FRT(r), row.tag);
  // FEX summarizes the enabled exceptions, so while it is clear there is nothing to deliver and
  // the call is saved. The instruction is counted and the PC advanced in both cases.
  if (o.fpscr & FPSCR_FEX) Check_FP_Exception(r);
  return Complete(r, row.kind);
}

// Kept out of line so that the many routines that inline Arith do not each carry a copy. The
// options are tested before FP availability, so an instruction the processor lacks is illegal even
// while floating point is switched off. The scope object lives until after Complete.
[[gnu::noinline]] int Full_Arith(IOPDesc* r, const Row& row) {
  FP_Scope scope(r);
  if (!Options_Present(r, row.option1, row.option2)) return 0;
  if (!Arith_Step(r, row)) return 0;
  return Complete(r, row.kind);
}

// Chooses the road. Fast_Arith answers 1 (completed), 0 (stopped, interrupt pending) or -1
// (nothing changed); only -1 falls through to Full_Arith. Because `row` is a constant in each
// routine, the test on `fast` folds away after inlining.
[[gnu::always_inline]] inline int Arith(IOPDesc* r, const Row& row) {
  if (row.fast != FP_Fast_Op::None && FP_Fast_Quiet(r)) {
    const int done = Fast_Arith(r, row);
    if (done >= 0) return done;
  }
  return Full_Arith(r, row);
}

// FRT := op(FRB) with FRB's tag; CR field 1 when Rc. No FPSCR change.
int Move(IOPDesc* r, uint64_t (*op)(uint64_t)) {
  FP_Scope scope(r);
  if (!Check_FP_Available(r)) return 0;
  // The register number is kept as well as the value, because the tag is looked up by number
  // further down.
  const int frb = static_cast<int>(Field_RB(r->word));
  const uint64_t b = FP_Read_FRB(r);
  Sem_Write_FPR(r, FRT(r), op(b));
  if (Rc(r)) Write_CR1(r);
  // The operation touches at most the sign bit, so the target is still the same kind of value as
  // its source and takes the source's tag, not a fixed one as the arithmetic rows do.
  FP_Set_Representation(r, FRT(r), FP_Representation(r->thread, frb));
  return Complete(r, PS_FMOV);
}

uint64_t Copy(uint64_t b) { return b; }
// Negative and the two functions after it work on the bit image and never on a host double, so NaN
// payloads survive and no FP exception can arise. For example, 1.0 (0x3FF0000000000000) becomes
// 0xBFF0000000000000.
uint64_t Negative(uint64_t b) { return b ^ FP_DOUBLE_SIGN; }
uint64_t Absolute(uint64_t b) { return b & ~FP_DOUBLE_SIGN; }
uint64_t Negative_Absolute(uint64_t b) { return b | FP_DOUBLE_SIGN; }

// Joins the sign of FRA to the magnitude of FRB: with -2.0 in FRA and 3.0 in FRB the result is
// -3.0 (0xC008000000000000). The tag follows FRB, which supplies everything but the sign. The
// record form is an argument because the two forms have their own routines, unlike Move, which
// reads Rc.
int Copy_Sign(IOPDesc* r, bool record_form) {
  FP_Scope scope(r);
  if (!Options_Present(r, PROC_OPT_POWERPC_V202, kNone)) return 0;
  if (!Check_FP_Available(r)) return 0;
  const int frb = static_cast<int>(Field_RB(r->word));
  const uint64_t a = FP_Read_FRA(r);
  const uint64_t b = FP_Read_FRB(r);
  Sem_Write_FPR(r, FRT(r), (b & ~FP_DOUBLE_SIGN) | (a & FP_DOUBLE_SIGN));
  FP_Set_Representation(r, FRT(r), FP_Representation(r->thread, frb));
  if (record_form) Write_CR1(r);
  return Complete(r, PS_SPR_MOVE);
}

// Reached after semantic_fsel has tested the graphics option; this step tests a second, separate
// option. The registers are dumped before FATAL_ERROR so that the state is reported first.
int Select_Step(IOPDesc* r) {
  ThreadState* t = r->thread;
  if (!Option(r, PROC_OPT_OPTIONAL_FLOATING)) {
    Dump_Thread_Registers(t, r);
    FATAL_ERROR("common/processor/semantics_core_fp", 282,
                "1: Encountered illegal instruction \"fsel\" at address 0x%016llX", static_cast<ull>(r->fp.pc));
    interrupt_IllegalInstruction(t, r);
    return 0;
  }
  if (!Check_FP_Available(r)) return 0;
  const uint64_t a = FP_Read_FRA(r);
  const uint64_t b = FP_Read_FRB(r);
  const uint64_t c = FP_Read_FRC(r);
  // The trace lists the operands as the assembler does: FRA, FRC, FRB.
  if (On(DEBUG_FP)) FP_Trace_Before3(t, "FSEL", a, c, b);
  FP160 A;
  // The 160-bit form is used just to classify FRA. The value written later is the untouched 64-bit
  // image, so a selected NaN passes through unaltered.
  FP160_From_DP(&A, &a, "fsel::op_A");
  // FRA >= 0 (either zero) picks FRC; a NaN or a negative FRA picks FRB.
  const bool pick_c = FP160_IsZero(&A) || (!FP160_IsNaN(&A) && A.sign == 0);
  // Keeps the number of the chosen register, since its tag must travel with its value. With FRA =
  // -0.0 the zero test wins over the set sign bit and FRC is chosen; with FRA = -1.0 it is FRB.
  const int chosen = static_cast<int>(pick_c ? Field_RC(r->word) : Field_RB(r->word));
  const uint64_t value = pick_c ? c : b;
  if (On(DEBUG_FP)) DEBUG_MESSAGE("FP", nullptr, t, "fsel: copy fpr %d into fpr %d", chosen, FRT(r));
  Sem_Write_FPR(r, FRT(r), value);
  FP_Set_Representation(r, FRT(r), FP_Representation(t, chosen));
  if (Rc(r)) Write_CR1(r);
  if (On(DEBUG_FP)) FP_Trace_After(t, "FSEL", value);
  // Unlike in Arith_Step, the result of this check is returned and so decides whether the
  // instruction is counted and the PC moves on.
  return Check_FP_Exception_Done(r);
}

// ---- FPSCR moves.

// The bits an FPSCR move changed: the record's modified mask and its
// FPSCR-written flag.
void Mark(IOPDesc* r, uint32_t bits) {
  // The mask accumulates, so a step may call Mark more than once, as Mtfsb1_Step does for FX and
  // then for the bit itself.
  r->fp.fpscr_modified |= bits;
  r->fpscr_written = 1;
}

// Replaces the whole FPSCR, so callers merge the bits they keep into `value` themselves, and call
// Mark separately to record what they touched.
void Store(IOPDesc* r, uint32_t value) { FP_Write_FPSCR(&r->fp, value); }

void CR1_If_Rc(IOPDesc* r) {
  if (Rc(r)) Write_CR1(r);
}

// Shared frame of the FPSCR moves. Each step makes its own availability check, and a step's 0
// skips both the count and the PC step.
int FPSCR_Move(IOPDesc* r, int (*step)(IOPDesc*)) {
  FP_Scope scope(r);
  if (!step(r)) return 0;
  return Complete(r, PS_SPR_MOVE);
}

// Turns an architecture bit number, counted from the most significant end, into a mask: 0 gives
// 0x80000000, 3 gives 0x10000000 and 31 gives 1. The `& 31` keeps the shift within the word.
uint32_t Bit(uint32_t bt) { return 0x80000000u >> (bt & 31); }

int Mffs_Step(IOPDesc* r) {
  if (!Check_FP_Available(r)) return 0;
  // The FPSCR fills the low word under a fixed high word whose pattern, read as a double, is a
  // quiet NaN. An FPSCR of 0x90000000 yields 0xFFF8000090000000.
  const uint64_t v = 0xFFF8000000000000ull | FP_Get_FPSCR(r);
  Sem_Write_FPR(r, FRT(r), v);
  CR1_If_Rc(r);
  return Check_FP_Exception_Done(r);
}

int Mcrfs_Step(IOPDesc* r) {
  // The exception bits each field of mcrfs clears, by BFA.
  static const uint32_t kCleared[8] = {0x90000000, 0x0F000000, 0x00F00000, 0x00080000, 0, 0x00000700, 0, 0};
  if (!Check_FP_Available(r)) return 0;
  const uint32_t bfa = Field_BFA(r->word);
  uint32_t f = FP_Get_FPSCR(r);
  // CR field BF receives the field as it stood before the clearing below. With BFA = 3 the shift
  // is 16, so an FPSCR of 0x000A0000 delivers 0xA, and the clearing then leaves 0x00020000.
  Sem_Write_CR(r, static_cast<int>(Field_BF(r->word)), (f >> (4 * (7 - bfa))) & 0xF);
  f &= ~kCleared[bfa];
  // Marks the bits this field can clear, whether or not they were set.
  Mark(r, kCleared[bfa]);
  Store(r, f);
  // Must follow the store, because it works on the FPSCR just written. The clearing masks leave
  // out FEX and VX (0x60000000), which are summaries of other bits.
  Update_FPSCR_Summary(r);
  return Check_FP_Exception_Done(r);
}

// Bits 1 and 2 are FEX and VX, which summarize other FPSCR bits; the single-bit moves therefore
// refuse to change them directly.
bool Summary_Bit(uint32_t bt) { return bt == 1 || bt == 2; }

int Mtfsb0_Step(IOPDesc* r) {
  // The FPSCR read (its trace and triggers) comes before the availability check.
  const uint32_t f = FP_Get_FPSCR(r);
  if (!Check_FP_Available(r)) return 0;
  const uint32_t bt = Field_BT(r->word);
  // Naming a summary bit is not an error: the FPSCR stays as it is, while the record form still
  // copies it to CR field 1 and the instruction can complete.
  if (!Summary_Bit(bt)) {
    Mark(r, Bit(bt));
    Store(r, f & ~Bit(bt));
    Update_FPSCR_Summary(r);
  }
  CR1_If_Rc(r);
  return Check_FP_Exception_Done(r);
}

int Mtfsb1_Step(IOPDesc* r) {
  if (!Check_FP_Available(r)) return 0;
  const uint32_t bt = Field_BT(r->word);
  const uint32_t bit = Bit(bt);
  // Summary and protected bits are passed over silently; the rest of the step still runs.
  if (!Summary_Bit(bt) && !(bit & FPSCR_PROTECTED_BITS)) {
    // FX records that an exception bit went from 0 to 1, so it is raised only if the bit was
    // clear. Setting an exception bit that is already on leaves FX alone.
    if ((bit & FPSCR_EXCEPTION_BITS) && !(FP_Get_FPSCR(r) & bit)) {
      Mark(r, FPSCR_FX);
      Store(r, FP_Get_FPSCR(r) | FPSCR_FX);
    }
    Mark(r, bit);
    // The FPSCR is read again rather than kept in a local, since FX may just have been stored and
    // an older copy would drop it. For an exception bit 0x10000000 on a zero FPSCR, the stores are
    // 0x80000000 and then 0x90000000.
    Store(r, FP_Get_FPSCR(r) | bit);
    Update_FPSCR_Summary(r);
  }
  CR1_If_Rc(r);
  return Check_FP_Exception_Done(r);
}

int Mtfsf_Step(IOPDesc* r) {
  if (!Check_FP_Available(r)) return 0;
  const uint64_t b = FP_Read_FRB(r);
  const uint32_t f = FP_Get_FPSCR(r);
  const uint32_t flm = (r->word >> 17) & 0xFF;  // bits 7-14
  uint32_t m = 0;
  // Widens each FLM bit to a four-bit field, the leftmost bit standing for field 0. FLM = 0x81
  // gives m = 0xF000000F, so just the first and last fields come from FRB.
  for (int i = 0; i < 8; i++)
    if (flm & (0x80u >> i)) m |= 0xF0000000u >> (4 * i);
  // The protected bits are marked even when no field covers them, because the store below forces
  // them to zero every time.
  Mark(r, FPSCR_PROTECTED_BITS | m);
  // Only the low word of FRB takes part. FEX and VX may be copied in with field 0, so the summary
  // update has to come after this store.
  Store(r, ((f & ~m) | (static_cast<uint32_t>(b) & m)) & ~FPSCR_PROTECTED_BITS);
  Update_FPSCR_Summary(r);
  CR1_If_Rc(r);
  return Check_FP_Exception_Done(r);
}

int Mtfsfi_Step(IOPDesc* r) {
  if (!Check_FP_Available(r)) return 0;
  const uint32_t f = FP_Get_FPSCR(r);
  const uint32_t bf = Field_BF(r->word);
  const uint32_t u = (r->word >> 12) & 0xF;  // bits 16-19
  // BF is a three-bit field, so neither shift leaves the word. With BF = 1 and U = 5, m is
  // 0x0F000000 and the inserted value is 0x05000000; the other fields keep their old contents.
  const uint32_t m = 0xF0000000u >> (4 * bf);
  Mark(r, FPSCR_PROTECTED_BITS | m);
  Store(r, ((f & ~m) | (u << (28 - 4 * bf))) & ~FPSCR_PROTECTED_BITS);
  Update_FPSCR_Summary(r);
  CR1_If_Rc(r);
  return Check_FP_Exception_Done(r);
}

}  // namespace

// ---------------------------------------------------------------------------
// Arithmetic and conversion instructions, one row per record.

// clang-format off
int semantic_fadd(IOPDesc* r)        { return Arith(r, {kNone, kNone, core_fadd_emul,        D,      CR1::No,        PS_FLOP, FP_Fast_Op::Add}); }
// A record form differs from its plain form in the CR1 column alone; core, tag, class and short
// road are the same.
int semantic_fadd_rc(IOPDesc* r)     { return Arith(r, {kNone, kNone, core_fadd_emul,        D,      CR1::OnSuccess, PS_FLOP, FP_Fast_Op::Add}); }
int semantic_fadds(IOPDesc* r)       { return Arith(r, {kNone, kNone, core_fadds_emul,       S,      CR1::No,        PS_FP_SINGLE, FP_Fast_Op::Add}); }
int semantic_fadds_rc(IOPDesc* r)    { return Arith(r, {kNone, kNone, core_fadds_emul,       S,      CR1::OnSuccess, PS_FP_SINGLE, FP_Fast_Op::Add}); }
int semantic_fcfid(IOPDesc* r)       { return Arith(r, {kNone, kNone, core_fcfid_emul,       D,      CR1::No,        PS_FCONV, FP_Fast_Op::Cfid}); }
int semantic_fcfid_rc(IOPDesc* r)    { return Arith(r, {kNone, kNone, core_fcfid_emul,       D,      CR1::OnSuccess, PS_FCONV, FP_Fast_Op::Cfid}); }
// The one row with kNoTag: its result goes to a CR field, so no FPR is written or tagged.
int semantic_fcmpu(IOPDesc* r)       { return Arith(r, {kNone, kNone, core_compare_fp,       kNoTag, CR1::No,        PS_FLOP, FP_Fast_Op::Compare}); }
// The conversions to integer tag FRT as an integer image, whereas fcfid, going the other way, tags
// a double.
int semantic_fctid(IOPDesc* r)       { return Arith(r, {kNone, kNone, core_fctid_emul,       I,      CR1::No,        PS_FCONV, FP_Fast_Op::Ctid}); }
int semantic_fctid_rc(IOPDesc* r)    { return Arith(r, {kNone, kNone, core_fctid_emul,       I,      CR1::OnSuccess, PS_FCONV, FP_Fast_Op::Ctid}); }
int semantic_fctidz(IOPDesc* r)      { return Arith(r, {kNone, kNone, core_fctidz_emul,      I,      CR1::No,        PS_FCONV, FP_Fast_Op::Ctidz}); }
int semantic_fctidz_rc(IOPDesc* r)   { return Arith(r, {kNone, kNone, core_fctidz_emul,      I,      CR1::OnSuccess, PS_FCONV, FP_Fast_Op::Ctidz}); }
int semantic_fctiw(IOPDesc* r)       { return Arith(r, {kNone, kNone, core_fctiw_emul,       I,      CR1::No,        PS_FCONV, FP_Fast_Op::Ctiw}); }
int semantic_fctiw_rc(IOPDesc* r)    { return Arith(r, {kNone, kNone, core_fctiw_emul,       I,      CR1::OnSuccess, PS_FCONV, FP_Fast_Op::Ctiw}); }
int semantic_fctiwz(IOPDesc* r)      { return Arith(r, {kNone, kNone, core_fctiwz_emul,      I,      CR1::No,        PS_FCONV, FP_Fast_Op::Ctiwz}); }
int semantic_fctiwz_rc(IOPDesc* r)   { return Arith(r, {kNone, kNone, core_fctiwz_emul,      I,      CR1::OnSuccess, PS_FCONV, FP_Fast_Op::Ctiwz}); }
int semantic_fdiv(IOPDesc* r)        { return Arith(r, {kNone, kNone, core_fdiv_emul,        D,      CR1::No,        PS_FDIV, FP_Fast_Op::Div}); }
int semantic_fdiv_rc(IOPDesc* r)     { return Arith(r, {kNone, kNone, core_fdiv_emul,        D,      CR1::OnSuccess, PS_FDIV, FP_Fast_Op::Div}); }
int semantic_fdivs(IOPDesc* r)       { return Arith(r, {kNone, kNone, core_fdivs_emul,       S,      CR1::No,        PS_FDIV_SINGLE, FP_Fast_Op::Div}); }
int semantic_fdivs_rc(IOPDesc* r)    { return Arith(r, {kNone, kNone, core_fdivs_emul,       S,      CR1::OnSuccess, PS_FDIV_SINGLE, FP_Fast_Op::Div}); }
// A row that ends at the class has `fast` equal to None, so it runs on the full road even for a
// quiet record.
int semantic_fexptes(IOPDesc* r)     { return Arith(r, {G,     E,     core_fexptes_emul,     S,      CR1::No,        PS_FEXPTE_SINGLE}); }
int semantic_floges(IOPDesc* r)      { return Arith(r, {G,     L,     core_floges_emul,      S,      CR1::No,        PS_FLOGE_SINGLE}); }
int semantic_fmadd(IOPDesc* r)       { return Arith(r, {kNone, kNone, core_fmadd_emul,       D,      CR1::No,        PS_FMAS, FP_Fast_Op::MAdd}); }
int semantic_fmadd_rc(IOPDesc* r)    { return Arith(r, {kNone, kNone, core_fmadd_emul,       D,      CR1::OnSuccess, PS_FMAS, FP_Fast_Op::MAdd}); }
int semantic_fmadds(IOPDesc* r)      { return Arith(r, {kNone, kNone, core_fmadds_emul,      S,      CR1::No,        PS_FMAS_SINGLE, FP_Fast_Op::MAdd}); }
int semantic_fmadds_rc(IOPDesc* r)   { return Arith(r, {kNone, kNone, core_fmadds_emul,      S,      CR1::OnSuccess, PS_FMAS_SINGLE, FP_Fast_Op::MAdd}); }
int semantic_fmsub(IOPDesc* r)       { return Arith(r, {kNone, kNone, core_fmsub_emul,       D,      CR1::No,        PS_FMAS, FP_Fast_Op::MSub}); }
int semantic_fmsub_rc(IOPDesc* r)    { return Arith(r, {kNone, kNone, core_fmsub_emul,       D,      CR1::OnSuccess, PS_FMAS, FP_Fast_Op::MSub}); }
int semantic_fmsubs(IOPDesc* r)      { return Arith(r, {kNone, kNone, core_fmsubs_emul,      S,      CR1::No,        PS_FMAS_SINGLE, FP_Fast_Op::MSub}); }
int semantic_fmsubs_rc(IOPDesc* r)   { return Arith(r, {kNone, kNone, core_fmsubs_emul,      S,      CR1::OnSuccess, PS_FMAS_SINGLE, FP_Fast_Op::MSub}); }
int semantic_fmul(IOPDesc* r)        { return Arith(r, {kNone, kNone, core_fmul_emul,        D,      CR1::No,        PS_FLOP, FP_Fast_Op::Mul}); }
int semantic_fmul_rc(IOPDesc* r)     { return Arith(r, {kNone, kNone, core_fmul_emul,        D,      CR1::OnSuccess, PS_FLOP, FP_Fast_Op::Mul}); }
int semantic_fmuls(IOPDesc* r)       { return Arith(r, {kNone, kNone, core_fmuls_emul,       S,      CR1::No,        PS_FP_SINGLE, FP_Fast_Op::Mul}); }
int semantic_fmuls_rc(IOPDesc* r)    { return Arith(r, {kNone, kNone, core_fmuls_emul,       S,      CR1::OnSuccess, PS_FP_SINGLE, FP_Fast_Op::Mul}); }
int semantic_fnmadd(IOPDesc* r)      { return Arith(r, {kNone, kNone, core_fnmadd_emul,      D,      CR1::No,        PS_FMAS, FP_Fast_Op::NMAdd}); }
int semantic_fnmadd_rc(IOPDesc* r)   { return Arith(r, {kNone, kNone, core_fnmadd_emul,      D,      CR1::OnSuccess, PS_FMAS, FP_Fast_Op::NMAdd}); }
int semantic_fnmadds(IOPDesc* r)     { return Arith(r, {kNone, kNone, core_fnmadds_emul,     S,      CR1::No,        PS_FMAS_SINGLE, FP_Fast_Op::NMAdd}); }
int semantic_fnmadds_rc(IOPDesc* r)  { return Arith(r, {kNone, kNone, core_fnmadds_emul,     S,      CR1::OnSuccess, PS_FMAS_SINGLE, FP_Fast_Op::NMAdd}); }
int semantic_fnmsub(IOPDesc* r)      { return Arith(r, {kNone, kNone, core_fnmsub_emul,      D,      CR1::No,        PS_FMAS, FP_Fast_Op::NMSub}); }
int semantic_fnmsub_rc(IOPDesc* r)   { return Arith(r, {kNone, kNone, core_fnmsub_emul,      D,      CR1::OnSuccess, PS_FMAS, FP_Fast_Op::NMSub}); }
int semantic_fnmsubs(IOPDesc* r)     { return Arith(r, {kNone, kNone, core_fnmsubs_emul,     S,      CR1::No,        PS_FMAS_SINGLE, FP_Fast_Op::NMSub}); }
int semantic_fnmsubs_rc(IOPDesc* r)  { return Arith(r, {kNone, kNone, core_fnmsubs_emul,     S,      CR1::OnSuccess, PS_FMAS_SINGLE, FP_Fast_Op::NMSub}); }
// A single routine serves both forms, hence WhenRc, which looks at the instruction's Rc bit. The
// rows with OnSuccess belong to routines used for the record form alone.
int semantic_fre(IOPDesc* r)         { return Arith(r, {G,     R,     core_fre_emul,         D,      CR1::WhenRc,    PS_FLOP}); }
int semantic_fres(IOPDesc* r)        { return Arith(r, {G,     kNone, core_fres_emul,        S,      CR1::No,        PS_FP_FRES}); }
int semantic_fres_rc(IOPDesc* r)     { return Arith(r, {G,     kNone, core_fres_emul,        S,      CR1::OnSuccess, PS_FP_FRES}); }
int semantic_frsp(IOPDesc* r)        { return Arith(r, {kNone, kNone, core_frsp_emul,        S,      CR1::No,        PS_FRSP, FP_Fast_Op::Rsp}); }
int semantic_frsp_rc(IOPDesc* r)     { return Arith(r, {kNone, kNone, core_frsp_emul,        S,      CR1::OnSuccess, PS_FRSP, FP_Fast_Op::Rsp}); }
int semantic_frsqrte(IOPDesc* r)     { return Arith(r, {G,     Q,     core_frsqrte_insn_emul, D,     CR1::No,        PS_FRSQRTE}); }
int semantic_frsqrte_rc(IOPDesc* r)  { return Arith(r, {G,     Q,     core_frsqrte_insn_emul, D,     CR1::OnSuccess, PS_FRSQRTE}); }
int semantic_frsqrtes(IOPDesc* r)    { return Arith(r, {G,     Q,     core_frsqrtes_emul,    S,      CR1::No,        PS_FRSQRTE_SINGLE}); }
int semantic_frsqrtes_rc(IOPDesc* r) { return Arith(r, {G,     Q,     core_frsqrtes_emul,    S,      CR1::OnSuccess, PS_FRSQRTE_SINGLE}); }
// The square roots need the general-purpose option and not the graphics one that the estimates
// above ask for. They also have a short road, so Fast_Arith tests the same pair of options.
int semantic_fsqrt(IOPDesc* r)       { return Arith(r, {P,     Q,     core_fsqrt_emul,       D,      CR1::No,        PS_FSQRT, FP_Fast_Op::Sqrt}); }
int semantic_fsqrt_rc(IOPDesc* r)    { return Arith(r, {P,     Q,     core_fsqrt_emul,       D,      CR1::OnSuccess, PS_FSQRT, FP_Fast_Op::Sqrt}); }
int semantic_fsqrts(IOPDesc* r)      { return Arith(r, {P,     Q,     core_fsqrts_emul,      S,      CR1::No,        PS_FSQRT_SINGLE, FP_Fast_Op::Sqrt}); }
int semantic_fsqrts_rc(IOPDesc* r)   { return Arith(r, {P,     Q,     core_fsqrts_emul,      S,      CR1::OnSuccess, PS_FSQRT_SINGLE, FP_Fast_Op::Sqrt}); }
int semantic_fsub(IOPDesc* r)        { return Arith(r, {kNone, kNone, core_fsub_emul,        D,      CR1::No,        PS_FLOP, FP_Fast_Op::Sub}); }
int semantic_fsub_rc(IOPDesc* r)     { return Arith(r, {kNone, kNone, core_fsub_emul,        D,      CR1::OnSuccess, PS_FLOP, FP_Fast_Op::Sub}); }
int semantic_fsubs(IOPDesc* r)       { return Arith(r, {kNone, kNone, core_fsubs_emul,       S,      CR1::No,        PS_FP_SINGLE, FP_Fast_Op::Sub}); }
int semantic_fsubs_rc(IOPDesc* r)    { return Arith(r, {kNone, kNone, core_fsubs_emul,       S,      CR1::OnSuccess, PS_FP_SINGLE, FP_Fast_Op::Sub}); }
// clang-format on

// ---------------------------------------------------------------------------
// Moves, sign operations, select (fmr and fmr. and the other pairs share a
// routine that tests Rc).

int semantic_fmr(IOPDesc* r) { return Move(r, Copy); }
int semantic_fneg(IOPDesc* r) { return Move(r, Negative); }
int semantic_fabs(IOPDesc* r) { return Move(r, Absolute); }
int semantic_fnabs(IOPDesc* r) { return Move(r, Negative_Absolute); }
int semantic_fcpsgn(IOPDesc* r) { return Copy_Sign(r, false); }
int semantic_fcpsgn_rc(IOPDesc* r) { return Copy_Sign(r, true); }

// The options come first, so a processor without the graphics group reports an illegal instruction
// before FP availability is looked at.
int semantic_fsel(IOPDesc* r) {
  FP_Scope scope(r);
  if (!Options_Present(r, G, kNone)) return 0;
  if (!Select_Step(r)) return 0;
  return Complete(r, PS_FLOP);
}

// Copies the 64-bit image without conversion. It makes no option or availability check, counts
// nothing and leaves the PC alone, so whoever runs it must take care of those; the same holds for
// Move_GPR_To_FPR.
int Move_FPR_To_GPR(IOPDesc* r) {
  FP_Scope scope(r);
  Sem_Write_RT(r, static_cast<int>(Field_RT(r->word)), FP_Read_FRB(r));
  return 1;
}

int Move_GPR_To_FPR(IOPDesc* r) {
  FP_Scope scope(r);
  Sem_Write_FPR(r, FRT(r), Sem_Read_RB(r, static_cast<int>(Field_RB(r->word))));
  return 1;
}

// Raises the interrupt without looking at options or availability; the 0 reports that the
// instruction did not complete.
int semantic_fp_always_illegal(IOPDesc* r) {
  interrupt_IllegalInstruction(r->thread, r);
  return 0;
}

// ---------------------------------------------------------------------------
// FPSCR moves (one routine per instruction, both records).

int semantic_mffs(IOPDesc* r) { return FPSCR_Move(r, Mffs_Step); }
int semantic_mcrfs(IOPDesc* r) { return FPSCR_Move(r, Mcrfs_Step); }
// The one FPSCR move whose step reads the FPSCR before the availability check; the others check
// first.
int semantic_mtfsb0(IOPDesc* r) { return FPSCR_Move(r, Mtfsb0_Step); }
int semantic_mtfsb1(IOPDesc* r) { return FPSCR_Move(r, Mtfsb1_Step); }
int semantic_mtfsf(IOPDesc* r) { return FPSCR_Move(r, Mtfsf_Step); }
int semantic_mtfsfi(IOPDesc* r) { return FPSCR_Move(r, Mtfsfi_Step); }
