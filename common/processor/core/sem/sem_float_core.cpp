// The floating-point emulation core: the computation of every scalar
// floating-point arithmetic, multiply-add, square-root, estimate, rounding,
// conversion and compare instruction. Each routine reads its FPRs, computes
// through the FP160 library (operands widened exactly, one rounding at
// delivery), updates the FPSCR and writes FRT; it returns 1, or 0 when an
// illegal-instruction report took the instruction's place. CR field 1, the
// representation tag and the enabled-exception interrupt are the semantic
// routines' (sem_float.cpp). The caller holds an FP_Scope on the record.
#include "common/processor/core/sem/sem_float.h"

#include <cstdio>

#include "common/fplib/fp_estimate.h"
#include "common/fplib/fp_fast.h"
#include "common/fplib/fp_storage.h"
#include "common/fplib/fpscr.h"
#include "common/processor/core/decode/decoder_fields.h"
#include "common/processor/core/sem/fp_access.h"
#include "common/processor/core/run/ppc_loop.h"
#include "common/utils/debug_flags.h"
#include "common/utils/sim_error.h"

namespace {

using ull = unsigned long long;

// The source name passed to FATAL_ERROR. The line arguments passed with it are literals, such as
// 837 for fsqrt, so the location a report prints does not follow edits to this code.
constexpr const char* kSource = "common/processor/semantics_core_fp_emul";
// The top fraction bit, bit 51. A NaN with it set is quiet, one with it clear is signaling, so
// OR-ing it in quiets a NaN and keeps its payload.
constexpr uint64_t kDoubleQuiet = 0x0008000000000000ull;
constexpr uint64_t kDefaultNaN = 0x7FF8000000000000ull;
constexpr uint64_t kPlusInf = 0x7FF0000000000000ull;
// A double has 52 fraction bits and a single 23, so the low 29 bits of a NaN in double format have
// no place in a single and are cleared for single results.
constexpr uint64_t kSingleNaNLowBits = 0x1FFFFFFFull;  // below a single's fraction in double format
constexpr uint32_t kSingleDefaultNaN = 0x7FC00000;
constexpr uint32_t kSinglePlusInf = 0x7F800000;
constexpr uint32_t kSingleMinusInf = 0xFF800000;
constexpr uint32_t kSingleOne = 0x3F800000;

inline int FRT(const IOPDesc* r) { return static_cast<int>(Field_RT(r->word)); }
inline FPInstr* FI(IOPDesc* r) { return &r->fp; }
inline bool Option(const IOPDesc* r, ProcessorOptionIndex o) { return Processor_Option(r->thread->processor, o); }

// Bit classes of a double.
inline uint32_t Exp(uint64_t d) { return static_cast<uint32_t>((d >> 52) & 0x7FF); }
inline uint64_t Frac(uint64_t d) { return d & 0xFFFFFFFFFFFFFull; }
// Infinity shares the all-ones exponent, so the fraction decides: 0x7FF0000000000000 is infinity
// and 0x7FF0000000000001 is a NaN.
inline bool Is_NaN(uint64_t d) { return Exp(d) == 0x7FF && Frac(d) != 0; }
inline bool Is_SNaN(uint64_t d) { return Is_NaN(d) && !(d & kDoubleQuiet); }
inline bool Is_Zero(uint64_t d) { return (d & ~FP_DOUBLE_SIGN) == 0; }
// Tests the sign bit alone, so it also holds for -0 and for a NaN with its sign set. Callers that
// mean "less than zero" must sort those out first.
inline bool Is_Negative(uint64_t d) { return (d >> 63) != 0; }

// The sign change of the multiply-add family: everything but a NaN flips.
inline void Negate(FP160* v) {
  // Keeping a NaN's sign means that a NaN in FRB passes through a subtraction unchanged, apart
  // from what the arithmetic itself does to it.
  if (!FP160_IsNaN(v)) v->sign ^= 1;
}

// The refusal of an optional instruction on a processor without them.
int Refuse_Optional(IOPDesc* r, const char* mnemonic, int number, int line) {
  // The callers test the option before they read a register or touch the FPSCR, so a refused
  // instruction has changed no floating-point state when the registers are dumped. The 0 returned
  // tells the semantic routine that a report took the instruction's place.
  Dump_Thread_Registers(r->thread, r);
  FATAL_ERROR(kSource, line, "%d: Encountered illegal instruction \"%s\" at address 0x%016llX", number, mnemonic,
              static_cast<ull>(r->fp.pc));
  Invalid_Instruction_Stop(r);
  return 0;
}

bool Optional_Missing(const IOPDesc* r) { return !Option(r, PROC_OPT_OPTIONAL_FLOATING); }

// ---------------------------------------------------------------------------
// Add, subtract, multiply, divide.

enum class Op { Add, Sub, Mul, Div };

// What sets one two-operand instruction apart from another. The strings feed only traces and
// operand labels; op alone selects the registers and the computation. The double forms leave
// result null, since only Arith_Single reads it.
struct Arith {
  Op op;
  const char* trace;     // "FADD"
  const char* label_a;   // "fadd::op_A"
  const char* label_b;   // "fadd::op_B" ("fmul::op_C" for the products)
  const char* result;    // the single forms' "FLOAT ... RESULT IS" line
};

// The result replaces *a, and a subtraction also changes *b, so both must be the caller's own
// copies. Under IEEE 754 the sign of an exact zero sum depends on the rounding mode, while the
// sign of a product or quotient does not; only the addition is given RN.
void Compute(IOPDesc* r, FP160* a, FP160* b, Op op) {
  switch (op) {
    case Op::Sub:
      Negate(b);
      [[fallthrough]];
    case Op::Add:
      FP160_Add(a, b, FP_Get_FPSCR_RN(r));
      break;
    case Op::Mul:
      FP160_Multiply(a, b);
      break;
    case Op::Div:
      FP160_Quotient(a, b);
      break;
  }
}

// The operands of a two-operand operation (FRA with FRC for a multiply,
// else with FRB), traced, converted and combined into A.
void Two_Operands(IOPDesc* r, const Arith& d, FP160* A) {
  const uint64_t a = FP_Read_FRA(r);
  // Multiplies take their second factor from FRC, not FRB, so reading FRB here for Op::Mul would
  // use an unrelated register.
  const uint64_t b = d.op == Op::Mul ? FP_Read_FRC(r) : FP_Read_FRB(r);
  FP_Trace_Before2(r->thread, d.trace, a, b);
  FP160 B;
  FP160_From_DP(A, &a, d.label_a);
  FP160_From_DP(&B, &b, d.label_b);
  Compute(r, A, &B, d.op);
}

int Arith_Double(IOPDesc* r, const Arith& d) {
  ThreadState* t = r->thread;
  FP160 A;
  Two_Operands(r, d, &A);
  uint64_t out = 0;
  // A code of 0 means that an enabled exception withheld the result: FRT must then keep its old
  // value, though the FPSCR has been updated. The format argument 2 asks for a double; the single
  // forms pass 0 there and 1 as the last argument.
  const int code = FP_Convert_ExceptionHandler(FI(r), &A, &out, 0, 2, FP_Get_FPSCR_RN(r), 0);
  // For a withheld result the trace shows 0, except that a multiply shows whatever the handler
  // left in out.
  FP_Trace_After(t, d.trace, (code != 0 || d.op == Op::Mul) ? out : 0);
  FP_Update_FPSCR_Summary(r);
  if (code != 0) FP_Write_FPR(r, FRT(r), out);
  return 1;
}

// The single result of the handler in double format: as delivered for code
// 2 (exponent-adjusted), else widened from the low word.
uint64_t Single_Result(FP160* v, uint64_t out, int code) {
  // Code 0 is widened as well, because the callers still trace the value even though they do not
  // write it. Widening a code 2 result would treat the low half of a finished double as a single.
  if (code != 2) FP_Widen_Single(v, &out);
  return out;
}

int Arith_Single(IOPDesc* r, const Arith& d) {
  ThreadState* t = r->thread;
  FP160 A;
  Two_Operands(r, d, &A);
  uint64_t out = 0;
  const int code = FP_Convert_ExceptionHandler(FI(r), &A, &out, 0, 0, FP_Get_FPSCR_RN(r), 1);
  uint64_t value = Single_Result(&A, out, code);
  if (code == 0) {
    FP_Trace_After(t, d.trace, 0);
  } else {
    // The flush has to be told that the double holds a single. 2^-130 is denormal as a single, but
    // as a double its exponent field is 1023 - 130 = 893, which looks normal. It runs before the
    // trace and the write so that both see the flushed value.
    if (FP_NI_Squash_Output(r)) FP_FlushDenormal(&value, FPRF_KIND_DOUBLE_OF_SINGLE);
    FP_Trace_After(t, d.trace, value);
    FP_Write_FPR(r, FRT(r), value);
  }
  // This line is traced for a withheld result too. Unlike Arith_Double, this path ends without
  // FP_Update_FPSCR_Summary, and FP_Fast_Core mirrors that by starting summary as !single.
  FP_Trace_Single_Result(r, d.result, value);
  return 1;
}

// ---------------------------------------------------------------------------
// Fused multiply-add.

struct Fused {
  // One multiply-add instruction as data. Two flags cover the four variants: subtract changes B
  // before the sum, and negate changes the result after rounding. They are not interchangeable,
  // because a directed rounding mode is not symmetric about zero.
  const char* trace;    // "FMADD"
  const char* routine;  // "core_fmadd_emul" (names the exception marks)
  const char* label_a;
  const char* label_b;
  const char* label_c;
  const char* label_nan;
  const char* label_round;
  const char* result;  // single forms only
  bool subtract;       // B changes sign
  bool negate;         // the result changes sign
};

// (A x C) + B, or the quiet NaN the operands give, unrounded.
FP160 Fused_Value(IOPDesc* r, const Fused& d, uint64_t a, uint64_t b, uint64_t c) {
  FP160 A, B, C;
  FP160_From_DP(&A, &a, d.label_a);
  FP160_From_DP(&B, &b, d.label_b);
  FP160_From_DP(&C, &c, d.label_c);
  const bool nan_a = FP160_IsNaN(&A), nan_b = FP160_IsNaN(&B), nan_c = FP160_IsNaN(&C);
  // Without a NaN the product goes into the sum unrounded, so the only rounding is the one at
  // delivery. Zero times infinity without a NaN also takes this path and is left to
  // FP160_Multiply.
  if (!nan_a && !nan_b && !nan_c) {
    FP160_Multiply(&A, &C);
    if (d.subtract) Negate(&B);
    FP160_Add(&A, &B, FP_Get_FPSCR_RN(r));
    return A;
  }
  FP160 nan;
  FP160_Init(&nan, d.label_nan);
  // The NaN delivered is the first in the order A, B, C, which is not the order of the
  // multiplication. With an ordinary A and NaNs in both B and C, the payload comes from B.
  const FP160* first = nan_a ? &A : nan_b ? &B : &C;
  // Only the number itself is copied, so the result keeps the label it was initialised with and
  // takes its marks from the tests below.
  nan.sign = first->sign;
  nan.exponent = first->exponent;
  nan.sig_hi = first->sig_hi;
  nan.sig_lo = first->sig_lo;
  // A signaling NaN in any operand counts, even when the NaN delivered is a quiet one from an
  // earlier operand. The operands are tested rather than nan, which holds just one of them.
  if (FP160_IsSNaN(&A) || FP160_IsSNaN(&B) || FP160_IsSNaN(&C)) {
    Mark_Exception(&nan, FP160_EXC_SNAN, 0, d.routine, "SNaN operand");
  } else {
    Mark_Exception(&nan, FP160_EXC_QNAN, 0, d.routine, "QNaN operand");
  }
  // If A and C are an infinity and a zero, neither is a NaN, so this can hold only when B is the
  // NaN. The invalid product is then marked in addition to the NaN operand.
  if ((FP160_IsInf(&A) && FP160_IsZero(&C)) || (FP160_IsZero(&A) && FP160_IsInf(&C))) {
    Mark_Exception(&nan, FP160_EXC_INVALID, FP160_INV_ZERO_TIMES_INF, d.routine, "Attempt to perform 0 * INF");
  }
  FP160_Quiet_NaN(&nan);
  return nan;
}

// The negated forms: the rounded result re-widened, its sign changed (a
// NaN keeps its sign), and FPRF set again from it.
uint64_t Negated(IOPDesc* r, const Fused& d, uint64_t value, int kind) {
  // The sign must change after rounding. Rounding toward plus infinity, an exact 1 + tiny becomes
  // the next double above 1 and is delivered as its negative; negating first would round -(1 +
  // tiny) to -1. The value is already a double, so widening and converting it again loses nothing.
  FP160 R;
  FP160_From_DP(&R, &value, d.label_round);
  Negate(&R);
  uint64_t out = 0;
  FP160_Convert64(&R, FP_Get_FPSCR_RN(r), &out, 2);
  // The double form gets its final FPRF here. The single form waits, because Fused_Single may
  // still flush the value to zero, which changes its class.
  if (kind == FPRF_KIND_DOUBLE) Set_FPSCR_FPRF(FI(r), &out, kind);
  return out;
}

int Fused_Double(IOPDesc* r, const Fused& d) {
  ThreadState* t = r->thread;
  const uint64_t a = FP_Read_FRA(r);
  const uint64_t b = FP_Read_FRB(r);
  const uint64_t c = FP_Read_FRC(r);
  // Operands are traced in the order of the computation, A, C, B, which differs from the order of
  // the reads and of the Fused_Value arguments.
  FP_Trace_Before3(t, d.trace, a, c, b);
  FP160 v = Fused_Value(r, d, a, b, c);
  uint64_t out = 0;
  const int code = FP_Convert_ExceptionHandler(FI(r), &v, &out, 0, 2, FP_Get_FPSCR_RN(r), 0);
  uint64_t value = 0;
  // When the result is withheld, Negated is skipped, so FPRF is not set again from a value that
  // never reaches FRT. The 0 is for the trace only.
  if (code != 0) value = d.negate ? Negated(r, d, out, FPRF_KIND_DOUBLE) : out;
  FP_Trace_After(t, d.trace, value);
  FP_Update_FPSCR_Summary(r);
  if (code != 0) FP_Write_FPR(r, FRT(r), value);
  return 1;
}

int Fused_Single(IOPDesc* r, const Fused& d) {
  ThreadState* t = r->thread;
  const uint64_t a = FP_Read_FRA(r);
  const uint64_t b = FP_Read_FRB(r);
  const uint64_t c = FP_Read_FRC(r);
  FP_Trace_Before3(t, d.trace, a, c, b);
  FP160 v = Fused_Value(r, d, a, b, c);
  uint64_t out = 0;
  const int code = FP_Convert_ExceptionHandler(FI(r), &v, &out, 0, 0, FP_Get_FPSCR_RN(r), 1);
  uint64_t value = Single_Result(&v, out, code);
  if (code != 0) {
    // The order is negate, flush, classify. Setting FPRF before the flush would describe a
    // denormal while FRT receives a zero. The forms without negate keep the FPRF that the delivery
    // gave them.
    if (d.negate) value = Negated(r, d, value, FPRF_KIND_DOUBLE_OF_SINGLE);
    if (FP_NI_Squash_Output(r)) FP_FlushDenormal(&value, FPRF_KIND_DOUBLE_OF_SINGLE);
    if (d.negate) Set_FPSCR_FPRF(FI(r), &value, FPRF_KIND_DOUBLE_OF_SINGLE);
  }
  FP_Trace_After(t, d.trace, code != 0 ? value : 0);
  if (code != 0) FP_Write_FPR(r, FRT(r), value);
  FP_Trace_Single_Result(r, d.result, value);
  return 1;
}

// Builds the strings by literal concatenation: "fmadd" gives "core_fmadd_emul", "fmadd::op_A" and
// so on. The initialiser is positional, so a change to the field order of Fused must be repeated
// here.
#define FUSED(name, upper, sub, neg, result)                                                               \
  Fused {                                                                                                  \
    upper, "core_" name "_emul", name "::op_A", name "::op_B", name "::op_C", name "::tmp(NaN)",           \
        name "::result(round)", result, sub, neg                                                           \
  }

// The double forms pass nullptr as result, because Fused_Double does not read it. The single forms
// must supply a format, which Fused_Single passes on in every call.
const Fused kFmadd = FUSED("fmadd", "FMADD", false, false, nullptr);
const Fused kFmsub = FUSED("fmsub", "FMSUB", true, false, nullptr);
const Fused kFnmadd = FUSED("fnmadd", "FNMADD", false, true, nullptr);
const Fused kFnmsub = FUSED("fnmsub", "FNMSUB", true, true, nullptr);
const Fused kFmadds = FUSED("fmadds", "FMADDS", false, false, "FLOAT FMADDS RESULT IS %G (0x%016llX) (ins=0x%08X)");
const Fused kFmsubs = FUSED("fmsubs", "FMSUBS", true, false, "FLOAT FMSUBS RESULT IS %G (0x%016llX) (ins=0x%08X)");
const Fused kFnmadds = FUSED("fnmadds", "FNMADDS", false, true, "FLOAT FNMADDS RESULT IS %G (0x%016llX) (ins=0x%08X)");
const Fused kFnmsubs = FUSED("fnmsubs", "FNMSUBS", true, true, "FLOAT FNMSUBS RESULT IS %G (0x%016llX) (ins=0x%08X)");
#undef FUSED

// ---------------------------------------------------------------------------
// Square roots.

int Square_Root(IOPDesc* r, bool single) {
  ThreadState* t = r->thread;
  const char* trace = single ? "FSQRTS" : "FSQRT";
  const uint64_t b = FP_Read_FRB(r);
  FP_Trace_Before1(t, trace, b);
  // Zero, infinity, NaN and negative operands never reach the delivery step, so without this
  // clearing they would leave the FR and FI of an earlier instruction in place.
  Update_FPSCR_Exceptions(FI(r), FPSCR_FR | FPSCR_FI, 0);
  bool suppressed = false;
  bool computed = false;
  uint64_t result = 0;
  // Zero is tested before the sign, so -0 returns -0 as IEEE 754 requires and is not taken for a
  // negative operand. Minus infinity does not match here and falls to the negative case.
  if (Is_Zero(b) || b == kPlusInf) {
    result = b;
  } else if (Is_NaN(b)) {
    if (Is_SNaN(b)) {
      Update_FPSCR_Exceptions(FI(r), FPSCR_VXSNAN, 1);
      // With VE set, the invalid operation withholds the result: FRT and FPRF stay as they are,
      // while the exception bit set above remains. A quiet NaN raises nothing and is always
      // delivered.
      suppressed = FP_Get_FPSCR_VE(r) != 0;
    }
    result = b | kDoubleQuiet;
    // Cuts the payload to what a single can hold, for example 0x7FF8000012345678 to
    // 0x7FF8000000000000.
    if (single) result &= ~kSingleNaNLowBits;
  } else if (Is_Negative(b)) {
    Update_FPSCR_Exceptions(FI(r), FPSCR_VXSQRT, 1);
    suppressed = FP_Get_FPSCR_VE(r) != 0;
    result = kDefaultNaN;
  } else {
    FP160 v;
    FP160_From_DP(&v, &b, single ? "fsqrts::op_B(norm)" : "fsqrt::op_B(norm)");
    FP160_Sqrt(&v);
    FP_Convert64_ExceptionHandler(r, &v, &result, 0, single ? 0 : 2, FP_Get_FPSCR_RN(r));
    // Records that the delivery step ran; the single form needs this below to decide whether FPRF
    // still has to be set.
    computed = true;
  }
  if (!single) {
    if (!suppressed) Set_FPSCR_FPRF(FI(r), &result, FPRF_KIND_DOUBLE);
    FP_Trace_After(t, trace, suppressed ? 0 : result);
    FP_Update_FPSCR_Summary(r);
    if (!suppressed) FP_Write_FPR(r, FRT(r), result);
    return 1;
  }
  if (!suppressed) {
    if (FP_NI_Squash_Output(r)) FP_FlushDenormal(&result, FPRF_KIND_DOUBLE_OF_SINGLE);
    // With the option on, a computed single keeps the FPRF its delivery left. The special operands
    // had no delivery, so they are classified here whatever the option says. The flush comes first
    // so that the class matches the value written.
    if (!(computed && Option(r, PROC_OPT_FPRF_SET_FOR_SINGLE_PRECISION)))
      Set_FPSCR_FPRF(FI(r), &result, FPRF_KIND_DOUBLE_OF_SINGLE);
  }
  FP_Trace_After(t, trace, suppressed ? 0 : result);
  if (!suppressed) {
    FP_Write_FPR(r, FRT(r), result);
    FP_Trace_Single_Result(r, "FLOAT FSQRTS RESULT IS %G (0x%016llX) (ins=0x%08X)", result);
  }
  return 1;
}

// ---------------------------------------------------------------------------
// log2 and 2^x estimates.

// B rounded to single toward zero: the biased exponent and the fraction;
// warns when the exponent moved.
uint32_t Round_To_Single(FP160* b, int32_t e, const char* routine, uint32_t* fraction) {
  // Works on a copy, so the caller's operand keeps its full precision.
  FP160 v = *b;
  uint32_t E = 0;
  uint64_t F = 0;
  // Truncation cannot carry into the exponent: 1.11...1 stays below 2, where rounding to nearest
  // could turn it into 2.0 and raise the exponent by one. Both callers admit only operands whose
  // exponent is in the normal range of a single, so the warning below marks a broken assumption.
  FP160_RoundSignificand(&v, FP_ROUND_TOWARD_ZERO, 0, &E, &F, 0);
  if (static_cast<int32_t>(E) - 127 != e) {
    WARNING(2, "%s: unexpected misscompare of unbiased exp (%d) and new biased exp (%d).", routine, e,
            static_cast<int32_t>(E) - 127);
  }
  *fraction = static_cast<uint32_t>(F) & 0x7FFFFF;
  return E;
}

// The single estimate delivered in double format.
uint64_t Deliver_Estimate(IOPDesc* r, uint32_t single, const char* label, uint32_t rn) {
  // Every single value is exact as a double, so this delivery does not round the estimate again.
  // It is still needed to set the FPSCR result bits from the estimate.
  FP160 v;
  const uint64_t container = single;
  FP160_From_SP(&v, &container, 0, 0, label);
  uint64_t out = 0;
  FP_Convert_ExceptionHandler(FI(r), &v, &out, 0, 2, rn, 0);
  return out;
}

uint32_t Exp2_Segment_Correction(uint32_t F) {
  const uint32_t g = F >> 19;
  // The segments, chosen by the top four bits of F, are straight lines that nearly meet at their
  // ends. F = 0x1FFFFF gives -127 here, and 0x200000 gives -64 - 64 = -128 in the next one.
  // Changing one constant alone would put a step into the curve.
  if (g <= 3) return static_cast<uint32_t>(-static_cast<int32_t>((F >> 14) & 0xFF));
  if (g <= 6) return static_cast<uint32_t>(-64 - static_cast<int32_t>((F >> 15) & 0x7F));
  if (g <= 9) return static_cast<uint32_t>(-176);
  // From here on the complement counts down to the end of the interval, so the correction shrinks
  // again: -175 at F = 0x500000 and 0 at F = 0x7FFFFF.
  if (g <= 12) return static_cast<uint32_t>(-80 - static_cast<int32_t>(~(F >> 15) & 0x7F));
  if (g <= 14) return static_cast<uint32_t>(-32 - static_cast<int32_t>(~(F >> 14) & 0xFF));
  return static_cast<uint32_t>(-static_cast<int32_t>(~(F >> 13) & 0x3FF));
}

// Turns b into fixed point, splits it into an integer i and a fraction F, and builds 2^i times the
// estimate of 2^F. For b = -1.5, x is 0xFF400000, i is -2 and F is 0x400000; the fraction becomes
// 848 << 12 = 0x350000 and the exponent field 125. The result 0x3EB50000 is about 0.35352, against
// a true 0.35355.
uint32_t Exp2_Estimate(FP160* b, int32_t e, bool negative) {
  uint32_t fraction = 0;
  const uint32_t E = Round_To_Single(b, e, "core_fexptes_emul", &fraction);
  const uint32_t m = fraction | 0x800000;
  const int32_t k = static_cast<int32_t>(E) - 127;
  uint32_t x;
  if (k >= 0) {
    // x has 23 fraction bits, of which the mask keeps the top 11. The caller admits exponents up
    // to 6, so m << k stays below 2^30 and fits a signed word. The test on k keeps the shift count
    // below the word size.
    x = k > 31 ? 0 : (m << k) & 0xFFFFF000u;
  } else {
    // Small operands vanish here: from k = -12 down, m >> -k is below 0x1000, the mask leaves 0
    // and the estimate is exactly 1.0.
    x = -k > 24 ? 0 : (m >> -k) & 0xFFFFF000u;
  }
  // Negating after the mask keeps x a multiple of 0x1000, so the later F >> 12 drops nothing.
  if (negative) x = 0u - x;
  // The arithmetic shift rounds toward minus infinity, which leaves a fraction in [0, 1) for
  // negative operands too: -1.5 splits into -2 and +0.5. Truncating toward zero would not match
  // the F taken from the low bits.
  const int32_t i = static_cast<int32_t>(x) >> 23;
  const uint32_t F = x & 0x7FFFFF;
  const uint32_t f = F >> 12;
  const uint32_t c = Exp2_Segment_Correction(F);
  // c is a wrapped negative number, so the unsigned sum subtracts it. The correction is never
  // larger than f, and the difference stays within 11 bits, clear of the exponent field.
  return ((f + c) << 12) | ((static_cast<uint32_t>(i + 127) << 23) & 0x7F800000u);
}

}  // namespace

// ---------------------------------------------------------------------------
// Arithmetic.

int core_fadd_emul(IOPDesc* r) { return Arith_Double(r, {Op::Add, "FADD", "fadd::op_A", "fadd::op_B", nullptr}); }
int core_fsub_emul(IOPDesc* r) { return Arith_Double(r, {Op::Sub, "FSUB", "fsub::op_A", "fsub::op_B", nullptr}); }
int core_fmul_emul(IOPDesc* r) { return Arith_Double(r, {Op::Mul, "FMUL", "fmul::op_A", "fmul::op_C", nullptr}); }
int core_fdiv_emul(IOPDesc* r) { return Arith_Double(r, {Op::Div, "FDIV", "fdiv::op_A", "fdiv::op_B", nullptr}); }
int core_fadds_emul(IOPDesc* r) {
  return Arith_Single(r, {Op::Add, "FADDS", "fadds:op_A", "fadds:op_B", "FLOAT FADDS RESULT IS %G (0x%016llX) (ins=0x%08X)"});
}
int core_fsubs_emul(IOPDesc* r) {
  return Arith_Single(r, {Op::Sub, "FSUBS", "fsubs::op_A", "fsubs::op_B", "FLOAT FSUBS RESULT IS %G (0x%016llX) (ins=0x%08X)"});
}
int core_fmuls_emul(IOPDesc* r) {
  return Arith_Single(r, {Op::Mul, "FMULS", "fmuls::op_A", "fmuls::op_C", "FLOAT FMULS RESULT IS %G (0x%016llX) (ins=0x%08X)"});
}
int core_fdivs_emul(IOPDesc* r) {
  return Arith_Single(r, {Op::Div, "FDIVS", "fdivs::op_A", "fdivs::op_B", "FLOAT FDIVS RESULT IS %G (0x%016llX) (ins=0x%08X)"});
}

int core_fmadd_emul(IOPDesc* r) { return Fused_Double(r, kFmadd); }
int core_fmsub_emul(IOPDesc* r) { return Fused_Double(r, kFmsub); }
int core_fnmadd_emul(IOPDesc* r) { return Fused_Double(r, kFnmadd); }
int core_fnmsub_emul(IOPDesc* r) { return Fused_Double(r, kFnmsub); }
int core_fmadds_emul(IOPDesc* r) { return Fused_Single(r, kFmadds); }
int core_fmsubs_emul(IOPDesc* r) { return Fused_Single(r, kFmsubs); }
int core_fnmadds_emul(IOPDesc* r) { return Fused_Single(r, kFnmadds); }
int core_fnmsubs_emul(IOPDesc* r) { return Fused_Single(r, kFnmsubs); }

// ---------------------------------------------------------------------------
// Square roots and estimates.

int core_fsqrt_emul(IOPDesc* r) {
  if (Optional_Missing(r)) return Refuse_Optional(r, "fsqrt", 4, 837);
  return Square_Root(r, false);
}

int core_fsqrts_emul(IOPDesc* r) {
  if (Optional_Missing(r)) return Refuse_Optional(r, "fsqrts", 6, 2395);
  return Square_Root(r, true);
}

int core_fre_emul(IOPDesc* r) {
  if (Optional_Missing(r)) return Refuse_Optional(r, "fre", 2, 719);
  ThreadState* t = r->thread;
  const uint64_t b = FP_Read_FRB(r);
  FP_Trace_Before1(t, "FRE", b);
  FP160 scratch;
  FP160_Init(&scratch, "fre::op_B");
  uint64_t result = 0;
  const int code = FPEst_Reciprocal(FI(r), &scratch, &result, &b, 0);
  // Done after the estimate, so that whatever it set in these three bits is dropped, and before
  // the summary below, which must see the final bits.
  Update_FPSCR_Exceptions(FI(r), FPSCR_XX | FPSCR_FR | FPSCR_FI, 0);
  DP_TruncateEstimate(&t->fp, &result, nullptr);
  FP_Trace_After(t, "FRE", result);
  FP_Update_FPSCR_Summary(r);
  if (code != 0) FP_Write_FPR(r, FRT(r), result);
  return 1;
}

int core_fres_emul(IOPDesc* r) {
  if (Optional_Missing(r)) return Refuse_Optional(r, "fres", 5, 2207);
  ThreadState* t = r->thread;
  const uint64_t b = FP_Read_FRB(r);
  FP_Trace_Before1(t, "FRES", b);
  FP160 scratch;
  FP160_Init(&scratch, "fres::op_B");
  uint64_t result = 0;
  const int code = FPEst_Reciprocal(FI(r), &scratch, &result, &b, 1);
  // With this option a quiet NaN result loses the payload bits that a single cannot hold; other
  // results are left alone.
  if (Option(r, PROC_OPT_TOVIKQNAN_MASK) && Is_NaN(result) && (result & kDoubleQuiet)) result &= ~kSingleNaNLowBits;
  // A withheld result is replaced by 0 before truncation, so both traces below show 0 and not a
  // leftover. FRT is still written only for a nonzero code.
  uint64_t value = code != 0 ? result : 0;
  Update_FPSCR_Exceptions(FI(r), FPSCR_XX | FPSCR_FR | FPSCR_FI, 0);
  DP_TruncateEstimate(&t->fp, &value, nullptr);
  FP_Trace_After(t, "FRES", value);
  if (code != 0) FP_Write_FPR(r, FRT(r), value);
  FP_Trace_Single_Result(r, "FLOAT FRES RESULT IS %G (0x%016llX) (ins=0x%08X)", value);
  return 1;
}

namespace {

// Both widths share this path and both end with the summary update, unlike the reciprocal
// estimate, where only the double form does.
int Reciprocal_Sqrt_Estimate(IOPDesc* r, bool single) {
  ThreadState* t = r->thread;
  const char* trace = single ? "FRSQRTES" : "FRSQRTE";
  FP160 scratch;
  FP160_Init(&scratch, single ? "frsqrtes::op_B" : "frsqrte::op_B");
  const uint64_t b = FP_Read_FRB(r);
  FP_Trace_Before1(t, trace, b);
  uint64_t result = 0;
  const int code = core_frsqrte_emul(FI(r), &scratch, &result, &b, single ? 1 : 0);
  DP_TruncateEstimate(&t->fp, &result, nullptr);
  const uint64_t value = code != 0 ? result : 0;
  FP_Trace_After(t, trace, value);
  FP_Update_FPSCR_Summary(r);
  if (code != 0) FP_Write_FPR(r, FRT(r), value);
  return 1;
}

}  // namespace

int core_frsqrte_insn_emul(IOPDesc* r) {
  if (Optional_Missing(r)) return Refuse_Optional(r, "frsqrte", 3, 789);
  return Reciprocal_Sqrt_Estimate(r, false);
}

int core_frsqrtes_emul(IOPDesc* r) {
  if (Optional_Missing(r)) return Refuse_Optional(r, "frsqrtes", 3, 2565);
  return Reciprocal_Sqrt_Estimate(r, true);
}

int core_floges_emul(IOPDesc* r) {
  ThreadState* t = r->thread;
  // Pairs with SET_FPSCR_FROM_CACHE below, so a new early return between the two would skip the
  // store. The summary update comes after that store.
  GET_FPSCR_TO_CACHE(r);
  FP160 scratch;
  FP160_Init(&scratch, "floges::op_T");
  const uint64_t b = FP_Read_FRB(r);
  const uint32_t rn = FP_Get_FPSCR_RN(r);
  FP_Trace_Before1(t, "FLOGES", b);
  FP160 B;
  FP160_From_DP(&B, &b, "floges::op_B");
  const int32_t e = static_cast<int32_t>(B.exponent - FP160_BIAS);
  uint32_t s;
  // The order of these tests matters. Zero comes before the sign, so log2(-0) is minus infinity,
  // and NaN comes before the exponent test it shares with infinity. The tiny-operand test also
  // precedes the sign: -2^-130 gives minus infinity, while -2.0 gives a NaN.
  if (Is_Zero(b)) {
    s = kSingleMinusInf;
  } else if (Is_NaN(b)) {
    s = kSingleDefaultNaN;
  } else if (Exp(b) == 0x7FF) {
    s = Is_Negative(b) ? kSingleDefaultNaN : kSinglePlusInf;
  } else if (e < -126) {
    s = kSingleMinusInf;
  } else if (Is_Negative(b)) {
    s = kSingleDefaultNaN;
  } else if (e > 127) {
    // The range is that of a single even though the operand is a double: 2^200 gives plus
    // infinity, not 200.
    s = kSinglePlusInf;
  } else {
    uint32_t fraction = 0;
    const uint32_t E = Round_To_Single(&B, e, "core_floges_emul", &fraction);
    // The operand is positive here, so exponent and fraction alone form the single that the
    // estimator takes. The low four bits of its answer are always cleared.
    s = Log2_Estimate_Core((E << 23) | fraction) & ~0xFu;
  }
  const uint64_t out = Deliver_Estimate(r, s, "floges::result", rn);
  SET_FPSCR_FROM_CACHE(r);
  FP_Trace_After(t, "FLOGES", out);
  FP_Update_FPSCR_Summary(r);
  FP_Write_FPR(r, FRT(r), out);
  return 1;
}

int core_fexptes_emul(IOPDesc* r) {
  ThreadState* t = r->thread;
  GET_FPSCR_TO_CACHE(r);
  FP160 scratch;
  FP160_Init(&scratch, "fexptes::op_T");
  const uint64_t b = FP_Read_FRB(r);
  const uint32_t rn = FP_Get_FPSCR_RN(r);
  FP_Trace_Before1(t, "FEXPTES", b);
  FP160 B;
  FP160_From_DP(&B, &b, "fexptes::op_B");
  const int32_t e = static_cast<int32_t>(B.exponent - FP160_BIAS);
  const bool negative = Is_Negative(b);
  uint32_t s;
  if (Is_Zero(b)) {
    s = kSingleOne;
  } else if (Is_NaN(b)) {
    s = kSingleDefaultNaN;
  } else if (Exp(b) == 0x7FF) {
    // 2^x runs to 0 at minus infinity and to plus infinity at the other end, so the sign picks the
    // result.
    s = negative ? 0 : kSinglePlusInf;
  } else if (negative && e > 6) {
    // An exponent above 6 means a magnitude of at least 128. This test must precede the unsigned
    // one below, or -130 would give plus infinity like +130 instead of 0.
    s = 0;
  } else if (e < -125) {
    s = kSingleOne;
  } else if (e > 6) {
    s = kSinglePlusInf;
  } else {
    s = Exp2_Estimate(&B, e, negative);
  }
  const uint64_t out = Deliver_Estimate(r, s, "fexptes::result", rn);
  FP_Trace_After(t, "FEXPTES", out);
  SET_FPSCR_FROM_CACHE(r);
  FP_Write_FPR(r, FRT(r), out);
  return 1;
}

// ---------------------------------------------------------------------------
// Rounding to single, conversions, compares.

int core_frsp_emul(IOPDesc* r) {
  ThreadState* t = r->thread;
  const uint64_t b = FP_Read_FRB(r);
  FP_Trace_Before1(t, "FRSP", b);
  FP160 B;
  FP160_From_DP(&B, &b, "frsp::op_B");
  // There is no arithmetic between widening and delivery here, so the NaN operand gets its check
  // in a step of its own.
  if (FP160_IsNaN(&B)) FP160_CheckNaN_Operand(&B, &B);
  uint64_t out = 0;
  const int code = FP_Convert_ExceptionHandler(FI(r), &B, &out, 0, 0, FP_Get_FPSCR_RN(r), 1);
  // Takes the handler's single as it is: no flush for the non-IEEE mode and no summary update
  // follow, unlike in some of its neighbours. FP_Fast_Core clears summary for this instruction to
  // match.
  const uint64_t value = Single_Result(&B, out, code);
  if (code != 0) FP_Write_FPR(r, FRT(r), value);
  FP_Trace_After(t, "FRSP", value);
  return 1;
}

namespace {

// Width is 32 or 64. With toward_zero set, the conversion truncates whatever RN holds, which is
// all that separates the z forms from the others.
struct To_Integer {
  const char* trace;
  const char* label;
  int width;
  bool toward_zero;
};

// FRT of a conversion to a 32-bit integer: the high word as the processor
// leaves it.
uint64_t Integer_Word(const IOPDesc* r, uint64_t out, int width) {
  if (width != 32) return out;
  const uint64_t low = out & 0xFFFFFFFFull;
  // The first option that is set wins, so the order is part of the behaviour. For -1 the low word
  // is 0xFFFFFFFF, and the three options give 0xFFF80000FFFFFFFF, 0x7FF80000FFFFFFFF and
  // 0xFFFFFFFFFFFFFFFF in turn. With none set, the converter's high word stays.
  if (Option(r, PROC_OPT_FCTIW_SETS_RT0_31)) return (0xFFF80000ull << 32) | low;
  if (Option(r, PROC_OPT_FCTIW_SETS_RT1_31)) return (0x7FF80000ull << 32) | low;
  if (Option(r, PROC_OPT_FCTIW_DOUBLES)) return (low << 32) | low;
  return out;
}

int Convert_To_Integer(IOPDesc* r, const To_Integer& d) {
  ThreadState* t = r->thread;
  const uint64_t b = FP_Read_FRB(r);
  FP_Trace_Before1(t, d.trace, b);
  const uint32_t mode = d.toward_zero ? FP_ROUND_TOWARD_ZERO : FP_Get_FPSCR_RN(r);
  uint64_t out = 0;
  const int code = FloatConvertToSignedInteger(FI(r), &out, b, mode, d.width, d.label);
  if (code != 0) {
    out = Integer_Word(r, out, d.width);
    FP_Write_FPR(r, FRT(r), out);
  }
  // Applies to both widths and also when the result was withheld. The short road repeats it in the
  // same place, after the FI and FR updates.
  if (Option(r, PROC_OPT_FCTID_SETS_FPRF_ZERO)) FP_Set_FPRF(r, 0);
  FP_Trace_After(t, d.trace, out);
  return 1;
}

}  // namespace

int core_fctiw_emul(IOPDesc* r) { return Convert_To_Integer(r, {"FCTIW", "fctiw::op_B", 32, false}); }
int core_fctiwz_emul(IOPDesc* r) { return Convert_To_Integer(r, {"FCTIWZ", "fctiwz::op_B", 32, true}); }
int core_fctid_emul(IOPDesc* r) { return Convert_To_Integer(r, {"FCTID", "fctid::op_B", 64, false}); }
int core_fctidz_emul(IOPDesc* r) { return Convert_To_Integer(r, {"FCTIDZ", "fctidz::op_B", 64, true}); }

int core_fcfid_emul(IOPDesc* r) {
  ThreadState* t = r->thread;
  const uint64_t b = FP_Read_FRB(r);
  FP_Trace_Before1(t, "FCFID", b);
  FP160 B;
  // FRB holds an integer here, so its bits must not go through FP160_From_DP. A 64-bit integer can
  // need more than a double's 53 bits, so the delivery may round: 2^53 + 1 becomes 2^53 under
  // round to nearest.
  FP160_From_SI64(&B, static_cast<int64_t>(b), "fcfid::op_B");
  FP160_CheckNaN_Operand(&B, &B);
  uint64_t out = 0;
  const int code = FP_Convert_ExceptionHandler(FI(r), &B, &out, 0, 2, FP_Get_FPSCR_RN(r), 0);
  if (code != 0) FP_Write_FPR(r, FRT(r), out);
  FP_Trace_After(t, "FCFID", out);
  return 1;
}

int core_compare_fp(IOPDesc* r) {
  ThreadState* t = r->thread;
  const int bf = static_cast<int>(Field_BF(r->word));
  const uint64_t a = FP_Read_FRA(r);
  const uint64_t b = FP_Read_FRB(r);
  const uint32_t xo = Field_XO10(r->word);
  // Extended opcode 0 is the unordered compare and 32 the ordered one. Any other is refused before
  // the CR or the FPSCR is changed.
  if (xo != 0 && xo != 32) {
    Dump_Thread_Registers(t, r);
    FATAL_ERROR(kSource, 3668,
                "7: core_compare_fp: Encountered floating point instr 0x%08X at 0x%016llX; simulated CPU does not "
                "support (%d)",
                r->word, static_cast<ull>(r->fp.pc), static_cast<int>(xo));
    return 0;
  }
  const bool ordered = xo == 32;
  const char* trace = ordered ? "FCMPO" : "FCMPU";
  FP_Trace_Before2(t, trace, a, b);
  uint32_t c;
  if (Is_NaN(a) || Is_NaN(b)) {
    c = 1;
  } else {
    // An exact comparison: the host's IEEE ordering of the two doubles.
    const double da = FPR_ConvertFloat(a), db = FPR_ConvertFloat(b);
    // One of four bits is set: 8 for less, 4 for greater, 2 for equal, and 1 for unordered above.
    // NaNs have to be gone by now, since both tests fail for them and they would come out as
    // equal. +0 and -0 compare equal and give 2.
    c = da < db ? 8 : da > db ? 4 : 2;
  }
  if (DebugFlag_Level[DEBUG_GPR] > 0) DEBUG_MESSAGE("GPR", nullptr, t, "          0x%08X -> FPCC", c);
  // The same four bits go to the FPSCR at bits 12 to 15 and to CR field BF, so "less" stores
  // 0x8000 here. Both are written before the exceptions are looked at, so an enabled invalid
  // operation does not hold back the comparison result.
  FP_Store_FPSCR(r, (FP_Get_FPSCR(r) & ~0x0000F000u) | (c << 12), 0x0000F000u);
  Sem_Write_CR(r, bf, c);
  const bool snan = Is_SNaN(a) || Is_SNaN(b);
  if (snan) {
    Update_FPSCR_Exceptions(FI(r), FPSCR_VXSNAN, 1);
    // A signaling NaN in an ordered compare raises VXVC as well only while VE is off. A quiet NaN
    // raises VXVC whenever the compare is ordered, and nothing when it is unordered.
    if (ordered && !FP_Get_FPSCR_VE(r)) Update_FPSCR_Exceptions(FI(r), FPSCR_VXVC, 1);
  } else if (ordered && (Is_NaN(a) || Is_NaN(b))) {
    Update_FPSCR_Exceptions(FI(r), FPSCR_VXVC, 1);
  }
  FP_Trace_Compare(t, trace, a, b, static_cast<int>(c));
  // Must follow the exception updates, because the summary bits are derived from the ones they
  // set.
  FP_Update_FPSCR_Summary(r);
  return 1;
}

// ---------------------------------------------------------------------------
// The short road (sem_float.h). Each case computes what its full core above
// computes, through FPFast_* where those give the FP160 library's result,
// and then the FPSCR updates of the full core in the full core's order: the
// delivery's FI, FR and FPRF, the second FPRF of the negative forms and of
// the square roots, and the summaries of the routines that end with
// FP_Update_FPSCR_Summary. Every write keeps the FPSCR's writable bits, as
// each of the full core's writes does.

namespace {

// FP_Update_FPSCR_Summary on an FPSCR value: VX stored, then FEX.
uint32_t Summary_Stored(uint32_t f, uint32_t writable, uint32_t* modified) {
  // VX has to be settled first, since the enabled-exception test that gives FEX reads the updated
  // value. Both bits are reported as modified even when their values stay the same.
  f = ((f & FPSCR_VX_BITS) ? (f | FPSCR_VX) : (f & ~FPSCR_VX)) & writable;
  f = (FPSCR_Enabled_Exception(f) ? (f | FPSCR_FEX) : (f & ~FPSCR_FEX)) & writable;
  *modified |= FPSCR_VX | FPSCR_FEX;
  return f;
}

static_assert(FPSCR_VX_BITS == FPSCR_VX_ALL);

// The outcome of a result that is no NaN nor infinity (so no class report)
// when FPFast_Delivery_In_One_Step (fp_fast.h): what the steps of
// FP_Fast_Core's last part give, its FR and FI clearing of the square roots,
// its second FPRF and its summaries among them, which come to one step as
// the delivery's own updates do (only the last FPRF stays).
[[gnu::always_inline]] inline FP_Fast_Outcome Delivered_In_One_Step(const IOPDesc* r, FP_Fast_Op op, bool single,
                                                                   bool negate, uint32_t fpscr,
                                                                   const FPFastFPSCR& env, const FPFastResult& v,
                                                                   uint64_t container) {
  // value is the result in double format and goes to FRT. container is what the handler would have
  // filled, which for a single is its 32-bit word. Which of them gives FPRF depends on whether the
  // full core classifies a second time.
  uint64_t value = v.value;
  uint32_t code;
  if (negate) {
    // The sign can be flipped without a NaN test, because the caller sends NaNs down the stepwise
    // path.
    value ^= FP_DOUBLE_SIGN;
    code = SetFPSCR_ResultBits(&value, single ? FPRF_KIND_DOUBLE_OF_SINGLE : FPRF_KIND_DOUBLE);
  } else if (op == FP_Fast_Op::Sqrt && !(single && Option(r, PROC_OPT_FPRF_SET_FOR_SINGLE_PRECISION))) {
    code = SetFPSCR_ResultBits(&value, single ? FPRF_KIND_DOUBLE_OF_SINGLE : FPRF_KIND_DOUBLE);
  } else {
    code = SetFPSCR_ResultBits(&container, single ? FPRF_KIND_SINGLE : FPRF_KIND_DOUBLE);
  }
  // The five FPRF bits start at bit 12. FI, FR and FPRF describe the latest result only, so the
  // old ones go first; XX is sticky and is left out of this clearing.
  uint32_t f = (fpscr & ~(FPSCR_FI | FPSCR_FR | FPSCR_FPRF)) | (code << 12);
  uint32_t modified = FPSCR_FI | FPSCR_FR | FPSCR_FPRF | FPSCR_VX | FPSCR_FEX;
  if (v.flags & FP160_EXC_INEXACT) {
    modified |= FPSCR_XX;
    // FX records a change from 0 to 1: an inexact result sets it when XX was clear. If XX was
    // already set, FX is left as it is, unless the option forces it.
    if (!(fpscr & FPSCR_XX) || env.force_fx) {
      f |= FPSCR_FX;
      modified |= FPSCR_FX;
    }
    f |= FPSCR_XX | FPSCR_FI;
  }
  if (v.flags & FP160_EXC_ROUND_UP) f |= FPSCR_FR;
  return {value, FPSCR_With_Summaries(f) & env.writable, modified};
}

}  // namespace

bool FP_Fast_Core(IOPDesc* r, FP_Fast_Op op, bool single, FP_Fast_Outcome* out) {
  const ThreadState* t = r->thread;
  const uint32_t word = r->word;
  // Reads the thread's register directly, so a newer copy in the record's cache would be missed.
  // That is why FP_Fast_Quiet demands that no cached FPSCR is valid. *out is filled only just
  // before a return of true, so giving up at any earlier point leaves nothing to undo.
  const uint32_t fpscr = t->FPSCR.value;
  // The non-IEEE mode takes the full road.
  if (fpscr & FPSCR_NI) return false;
  const uint32_t mode = fpscr & FPSCR_RN;
  const uint64_t a = t->FPR[Field_RA(word)].value;
  const uint64_t b = t->FPR[Field_RB(word)].value;
  const uint64_t c = t->FPR[Field_RC(word)].value;
  // Without an info record the allowed bits are 0. The same env goes to every update below, so
  // that they all follow the same masks.
  const FPFastFPSCR env{r->info ? r->info->fpscr_bits : 0, static_cast<uint32_t>(Reg32_Mask(&t->FPSCR)),
                        Option(r, PROC_OPT_FP_EXCEPTIONS_FORCE_FX)};
  uint32_t modified = 0;
  FPFastResult v;
  // Whether the full core ends with FP_Update_FPSCR_Summary: the double arithmetic and square root
  // do, their single forms do not. The rounding and integer-to-double cases turn it off
  // themselves.
  bool summary = !single;
  switch (op) {
    case FP_Fast_Op::Compare: {
      const uint32_t xo = Field_XO10(word);
      // With NaNs sent to the full core, a comparison can raise no exception, so the four result
      // bits and the summaries are the whole FPSCR effect.
      if ((xo != 0 && xo != 32) || Is_NaN(a) || Is_NaN(b)) return false;
      const double da = FPR_ConvertFloat(a), db = FPR_ConvertFloat(b);
      const uint32_t cc = da < db ? 8 : da > db ? 4 : 2;
      uint32_t f = ((fpscr & ~0x0000F000u) | (cc << 12)) & env.writable;
      modified |= 0x0000F000u;
      *out = {cc, Summary_Stored(f, env.writable, &modified), modified};
      return true;
    }
    case FP_Fast_Op::Add: if (!FPFast_Add(a, b, mode, single, &v)) return false; break;
    case FP_Fast_Op::Sub: if (!FPFast_Add(a, b ^ FP_DOUBLE_SIGN, mode, single, &v)) return false; break;
    case FP_Fast_Op::Mul: if (!FPFast_Multiply(a, c, mode, single, &v)) return false; break;
    case FP_Fast_Op::Div: if (!FPFast_Divide(a, b, mode, single, &v)) return false; break;
    case FP_Fast_Op::MAdd:
    case FP_Fast_Op::NMAdd: if (!FPFast_MultiplyAdd(a, c, b, mode, single, &v)) return false; break;
    case FP_Fast_Op::MSub:
    case FP_Fast_Op::NMSub:
      // Only the sign of B changes here. For NMSub the sign of the result must wait until after
      // rounding, as in Negated.
      if (!FPFast_MultiplyAdd(a, c, b ^ FP_DOUBLE_SIGN, mode, single, &v)) return false;
      break;
    case FP_Fast_Op::Sqrt:
      // The full core has to run when the option is missing, because only it issues the refusal.
      if (Optional_Missing(r) || !FPFast_Sqrt(b, mode, single, &v)) return false;
      break;
    case FP_Fast_Op::Rsp:
      // The container and the FPRF kind further down come from the single argument, so the caller
      // must pass true for this operation to have it delivered as a single.
      if (!FPFast_RoundToSingle(b, mode, &v)) return false;
      summary = false;
      break;
    case FP_Fast_Op::Cfid:
      if (!FPFast_FromInt64(static_cast<int64_t>(b), mode, &v)) return false;
      summary = false;
      break;
    case FP_Fast_Op::Ctiw:
    case FP_Fast_Op::Ctiwz:
    case FP_Fast_Op::Ctid:
    case FP_Fast_Op::Ctidz: {
      const bool toward_zero = op == FP_Fast_Op::Ctiwz || op == FP_Fast_Op::Ctidz;
      const int width = op == FP_Fast_Op::Ctiw || op == FP_Fast_Op::Ctiwz ? 32 : 64;
      if (Option(r, PROC_OPT_MARLWEN_FLOAT) ||
          !FPFast_ToInteger(b, toward_zero ? FP_ROUND_TOWARD_ZERO : mode, width, &v))
        return false;
      // An enabled inexact exception needs the full core. This case returns on its own and does
      // not reach the same test after the switch.
      if ((fpscr & FPSCR_XE) && (v.flags & FP160_EXC_INEXACT)) return false;
      // FloatConvertToSignedInteger: FI and FR cleared, then set from the
      // rounding; the core then shapes the word and may clear FPRF.
      uint32_t f = FPSCR_Updated(fpscr, env.allowed, FPSCR_FI, 0, false, false, &modified) & env.writable;
      // FI and FR are cleared before either is set, so an exact conversion leaves both 0 whatever
      // the previous instruction left.
      f = FPSCR_Updated(f, env.allowed, FPSCR_FR, 0, false, false, &modified) & env.writable;
      if (v.flags & FP160_EXC_INEXACT)
        f = FPSCR_Updated(f, env.allowed, FPSCR_FI, 1, env.force_fx, false, &modified) & env.writable;
      if (v.flags & FP160_EXC_ROUND_UP)
        f = FPSCR_Updated(f, env.allowed, FPSCR_FR, 1, env.force_fx, false, &modified) & env.writable;
      if (Option(r, PROC_OPT_FCTID_SETS_FPRF_ZERO)) {
        f = (f & ~FPSCR_FPRF) & env.writable;
        modified |= FPSCR_FPRF;
      }
      *out = {Integer_Word(r, v.value, width), f, modified};
      return true;
    }
    default: return false;
  }
  // An enabled inexact exception takes the full road.
  if ((fpscr & FPSCR_XE) && (v.flags & FP160_EXC_INEXACT)) return false;
  const bool negate = op == FP_Fast_Op::NMAdd || op == FP_Fast_Op::NMSub;
  // For a single, the 32-bit word belonging to the double-format value, since the delivery
  // classifies the single and not its widened form.
  const uint64_t container = single ? FPFast_Single_Word(v.value) : v.value;
  // Both formats are tested for an all-ones exponent. Infinities and NaNs take the separate steps
  // below, which reproduce the full core's updates one at a time.
  if (FPFast_Delivery_In_One_Step(env) && ((v.value >> 52) & 0x7FF) != 0x7FF &&
      (!single || ((container >> 23) & 0xFF) != 0xFF)) {
    *out = Delivered_In_One_Step(r, op, single, negate, fpscr, env, v, container);
    return true;
  }
  uint32_t f = fpscr;
  // The square roots clear FR and FI before they compute.
  if (op == FP_Fast_Op::Sqrt)
    f = FPSCR_Updated(f, env.allowed, FPSCR_FR | FPSCR_FI, 0, false, false, &modified) & env.writable;
  // The container the handler fills: the double, or a single's word.
  f = FPFast_Delivered_FPSCR(f, env, v.flags, container, single ? FPRF_KIND_SINGLE : FPRF_KIND_DOUBLE, &modified);
  uint64_t value = v.value;
  if (negate) {
    // Comes after the delivery's update, so the FPRF of the unnegated result is replaced by that
    // of the value FRT receives.
    value ^= FP_DOUBLE_SIGN;
    f = FPFast_Class_Stored(f, env, value, single ? FPRF_KIND_DOUBLE_OF_SINGLE : FPRF_KIND_DOUBLE, &modified);
  }
  // The same condition as in Square_Root, with its computed flag taken as true. The two must
  // change together, or the roads would leave different FPRF bits.
  if (op == FP_Fast_Op::Sqrt && !(single && Option(r, PROC_OPT_FPRF_SET_FOR_SINGLE_PRECISION)))
    f = FPFast_Class_Stored(f, env, value, single ? FPRF_KIND_DOUBLE_OF_SINGLE : FPRF_KIND_DOUBLE, &modified);
  // Has to be the last update, because VX and FEX are derived from the bits the earlier steps
  // leave.
  if (summary) f = Summary_Stored(f, env.writable, &modified);
  *out = {value, f, modified};
  return true;
}
