// The vector-scalar element routines (vsx_element.h) on the FP160 library.
//
// Arithmetic: the operands to FP160; without a NaN operand the library's
// operation, else the NaN step (the first NaN in operand order, marked
// "SNaN operand" when any operand signals, else "QNaN operand", quieted);
// then the exception step, which rounds once and updates the FPSCR. The
// negative fused forms negate the rounded result (so under the directed
// modes they give the negated rounding of the positive form). The
// single-precision forms follow HID1's graphics bit: without it as above in
// single precision; with it no NaN step, no exception step, a conversion
// toward zero that flushes single denormals.
#include "common/processor/core/sem/vsx_element.h"

#include "common/fplib/fp160.h"
#include "common/fplib/fp_estimate.h"
#include "common/fplib/fpscr.h"
#include "common/processor/core/sem/fp_access.h"
#include "common/processor/core/sem/sem_helpers.h"
#include "common/processor/core/sem/vmx_access.h"

namespace {

constexpr int kDouble = 2;  // precision arguments of the exception step
constexpr int kSingle = 0;

enum class Op { Add, Sub, Mul, Div };

// Names of one routine: the FP160 labels and the name of its exception marks.
struct Names {
  // The labels go to the FP160 conversions of the operands. The two-operand routines fill in `c`
  // as well but never use it.
  const char* a;
  const char* b;
  const char* c;
  const char* result;  // the re-read result of the negative forms
  const char* mark;
};

// `op` must be a string literal, since the names are joined by literal concatenation:
// DP_NAMES("add") gives "vsx_dp_add::op_A" and the mark "vmicro_dp_add".
#define DP_NAMES(op) Names{"vsx_dp_" op "::op_A", "vsx_dp_" op "::op_B", "vsx_dp_" op "::op_C", \
                           "vsx_dp_" op "::result(round)", "vmicro_dp_" op}
#define SP_NAMES(op) Names{"vsx_sp_" op "::op_A", "vsx_sp_" op "::op_B", "vsx_sp_" op "::op_C", \
                           "vsx_sp_" op "::result(round)", "vmicro_sp_" op}

constexpr const char* kSingleTmp = "FP_Convert32_ExceptionHandler::tmp";

FPInstr* FI(IOPDesc* r) { return FP_Instr(r); }

// The value takes the first NaN of the operands, marked and quieted.
void NaN_Step(FP160* v, FP160* const* operands, int n, const char* mark) {
  // At least one operand must be a NaN, as the callers have tested; otherwise `first` stays null
  // and is dereferenced below. All operands are scanned before `v` is written, because `v` is
  // itself one of them. With 1.0, a QNaN and an SNaN, the value is the QNaN but the mark is "SNaN
  // operand".
  bool signalling = false;
  const FP160* first = nullptr;
  for (int i = 0; i < n; ++i) {
    if (!FP160_IsNaN(operands[i])) continue;
    if (!first) first = operands[i];
    signalling = signalling || FP160_IsSNaN(operands[i]);
  }
  v->sign = first->sign;
  v->exponent = first->exponent;
  v->sig_hi = first->sig_hi;
  v->sig_lo = first->sig_lo;
  if (signalling)
    Mark_Exception(v, FP160_EXC_SNAN, 0, mark, "SNaN operand");
  else
    Mark_Exception(v, FP160_EXC_QNAN, 0, mark, "QNaN operand");
  FP160_Quiet_NaN(v);
}

// The default NaN: sign 0, the quiet bit only.
void Default_NaN(FP160* v) {
  // Sets only the value fields, so exceptions already marked on `v` are kept.
  v->sign = 0;
  v->exponent = FP160_EXP_SPECIAL;
  v->sig_hi = FP160_QUIET_BIT;
  v->sig_lo = 0;
}

void Negate_Unless_NaN(FP160* v) {
  // A NaN keeps its sign, so it passes through a negation or a subtraction as it was.
  if (!FP160_IsNaN(v)) v->sign ^= 1;
}

void Compute(FP160* a, FP160* b, Op op, uint32_t mode, int gmode) {
  switch (op) {
    case Op::Sub:
      // a - b is formed as a + (-b), so 5 - 3 becomes 5 + (-3). This changes the caller's `b`,
      // which must not be used as the original operand afterwards. The result is left in `a`.
      Negate_Unless_NaN(b);
      [[fallthrough]];
    case Op::Add:
      FP160_Add_GMode(a, b, mode, gmode);
      break;
    case Op::Mul:
      FP160_Multiply_GMode(a, b, gmode);
      break;
    // Reached from the single-precision routines only; DP_Two sends its division to
    // FP160_Quotient.
    case Op::Div:
      FP160_Divide(a, b, gmode);
      break;
  }
}

// The NaN step of the fused forms, with the invalid product marked too.
void Fused_NaN_Step(FP160* A, FP160* B, FP160* C, const char* mark) {
  // Has to be worked out before NaN_Step, which overwrites A with the chosen NaN. It can hold only
  // when A and C are both numbers, so the NaN is then B: 0 x infinity with a QNaN in B delivers
  // B's NaN, marked both as a QNaN operand and as an invalid product.
  const bool zero_times_inf = (FP160_IsInf(A) && FP160_IsZero(C)) || (FP160_IsInf(C) && FP160_IsZero(A));
  FP160* const operands[] = {A, B, C};
  NaN_Step(A, operands, 3, mark);
  if (zero_times_inf)
    Mark_Exception(A, FP160_EXC_INVALID, FP160_INV_ZERO_TIMES_INF, mark, "Attempt to perform 0 * INF");
}

// a := a x c (+ or -) b, exact until the rounding.
void Fused_Compute(FP160* A, FP160* B, FP160* C, bool subtract, uint32_t mode, int gmode) {
  FP160_Multiply_GMode(A, C, gmode);
  // The sign is flipped without a NaN test because this is called only after all three operands
  // were found not to be NaNs. The graphics path does not have that guarantee and does its own
  // negation.
  if (subtract) B->sign ^= 1;
  FP160_Add_GMode(A, B, mode, gmode);
}

// ---- Double precision.

uint32_t DP_Deliver(IOPDesc* r, FP160* v, uint64_t* result, uint32_t mode, int* code) {
  // Starts at 0, so the result is 0 if the exception step leaves it unwritten. The flags are read
  // after the step, so that they include whatever it marks on `v`.
  uint64_t out = 0;
  *code = FP_Convert_ExceptionHandler(FI(r), v, &out, 0, kDouble, mode, 0);
  *result = out;
  return v->exceptions;
}

uint32_t DP_Two(IOPDesc* r, uint64_t* result, const uint64_t* a, const uint64_t* b, uint32_t mode, Op op,
                const Names& n) {
  FP_Scope scope(r);
  FP160 A, B;
  FP160_From_DP(&A, a, n.a);
  FP160_From_DP(&B, b, n.b);
  // NaNs are kept away from the arithmetic: the operation runs on two numbers only, and either
  // path leaves its value in A for the one exception step below.
  if (!FP160_IsNaN(&A) && !FP160_IsNaN(&B)) {
    if (op == Op::Div)
      FP160_Quotient(&A, &B);
    else
      Compute(&A, &B, op, mode, 0);
  } else {
    FP160* const operands[] = {&A, &B};
    NaN_Step(&A, operands, 2, n.mark);
  }
  // Only the negative fused forms look at the code; here it is dropped.
  int code = 0;
  return DP_Deliver(r, &A, result, mode, &code);
}

// Computes a x c + b or a x c - b. The parameters come in the order a, c, b, but the NaN step
// looks at A, B, C, so with NaNs in both b and c the one in b is delivered.
uint32_t DP_Fused(IOPDesc* r, uint64_t* result, const uint64_t* a, const uint64_t* c, const uint64_t* b,
                  uint32_t mode, bool subtract, bool negative, const Names& n) {
  FP_Scope scope(r);
  FP160 A, B, C;
  FP160_From_DP(&A, a, n.a);
  FP160_From_DP(&B, b, n.b);
  FP160_From_DP(&C, c, n.c);
  if (!FP160_IsNaN(&A) && !FP160_IsNaN(&B) && !FP160_IsNaN(&C))
    Fused_Compute(&A, &B, &C, subtract, mode, 0);
  else
    Fused_NaN_Step(&A, &B, &C, n.mark);
  int code = 0;
  const uint32_t flags = DP_Deliver(r, &A, result, mode, &code);
  // With code 0 the negation is skipped, and the result and flags stay as the exception step left
  // them.
  if (!negative || code == 0) return flags;
  // Negates the delivered double, not the unrounded value. For a 2, c 3, b 1 the negative add
  // first delivers 7, which is read back and becomes -7; a NaN comes back with its sign unchanged.
  FP160 R;
  FP160_From_DP(&R, result, n.result);
  Negate_Unless_NaN(&R);
  uint64_t out = 0;
  FP160_Convert64(&R, mode, &out, 2);
  // The exception step saw the positive result, so FPRF is set again from the negated one;
  // otherwise it would describe 7 where -7 is returned.
  Set_FPSCR_FPRF(FI(r), &out, FPRF_KIND_DOUBLE);
  *result = out;
  return flags | R.exceptions;
}

// The square root's special operands; false when the value is to be
// computed.
bool Sqrt_Special(FP160* B, const char* mark) {
  // On true, B already holds the result and the caller must skip FP160_Sqrt.
  if (FP160_IsNaN(B)) {
    FP160* const operands[] = {B};
    NaN_Step(B, operands, 1, mark);
    return true;
  }
  // Zeros of both signs and +infinity are their own roots. This test must stay ahead of the sign
  // test, or -0 would be treated as an invalid negative operand instead of giving -0.
  if (FP160_IsZero(B) || (FP160_IsInf(B) && !B->sign)) return true;
  // What is left with a sign is a non-zero negative number or -infinity; both give the default NaN
  // and the invalid mark.
  if (B->sign) {
    Default_NaN(B);
    Mark_Exception(B, FP160_EXC_INVALID, FP160_INV_SQRT_NEG, mark, "Attempt to perform sqrt(negative value)");
    return true;
  }
  return false;
}

// ---- Single precision.

int Graphics_Mode(IOPDesc* r) { return VMX_Read_HID1_Bit12(r); }

// The exception step in single precision, then the single itself (re-read
// from the delivered word unless the step delivered it in double form).
uint32_t SP_Deliver(IOPDesc* r, FP160* v, uint64_t* single, uint32_t mode, int* code) {
  // Two stages: the exception step rounds to single precision, then the value is packed as a
  // single pattern. SP_Arith uses this without the graphics bit only, hence the 0 passed as
  // graphics mode to both conversions.
  uint64_t out = 0;
  *code = FP_Convert_ExceptionHandler(FI(r), v, &out, 0, kSingle, mode, 1);
  uint32_t flags = v->exceptions;
  // The copy is what gets packed when the code is 2; for other codes it is replaced by the value
  // read back from `out`.
  FP160 value = *v;
  if (*code != 2) FP160_From_SP(&value, &out, 0, 0, kSingleTmp);
  *single = 0;
  // Rounding in the caller's mode belongs to the step above. Packing toward zero keeps a second
  // rounding in that mode from moving the result.
  FP160_Convert32_Flush(&value, FP_ROUND_TOWARD_ZERO, single, 0, 0);
  return flags | value.exceptions;
}

// The negative forms' second step on the single formed: negated unless a
// NaN, converted again, FPRF from it.
uint32_t SP_Negate(IOPDesc* r, uint64_t* single, uint32_t mode, int g, const char* label) {
  FP160 R;
  // `single` is both input and output, so it must be read into R before it is cleared.
  FP160_From_SP(&R, single, 0, g, label);
  Negate_Unless_NaN(&R);
  *single = 0;
  FP160_Convert32_Flush(&R, mode, single, 0, g);
  // As with the doubles, FPRF has to follow the negated value and not the positive one delivered
  // before.
  Set_FPSCR_FPRF(FI(r), single, FPRF_KIND_SINGLE);
  return R.exceptions;
}

// The common body of the single-precision sums, products, quotients and fused forms. Operands come
// in the order a, b, c, while the fused entry points take a, c, b and swap them in the call. With
// `fused` set, `op` is ignored and the callers pass Op::Add as a filler; without it, `c` and
// `subtract` are ignored.
uint32_t SP_Arith(IOPDesc* r, uint32_t* result, uint64_t a, uint64_t b, uint64_t c, uint32_t mode, bool fused,
                  Op op, bool subtract, bool negative, const Names& n) {
  FP_Scope scope(r);
  const int g = Graphics_Mode(r);
  FP160 A, B, C;
  FP160_From_SP(&A, &a, 0, g, n.a);
  FP160_From_SP(&B, &b, 0, g, n.b);
  // C is filled for the fused forms only, so each later use of it must be guarded by `fused`, as
  // the NaN test below is.
  if (fused) FP160_From_SP(&C, &c, 0, g, n.c);
  uint64_t single = 0;
  uint32_t flags = 0;
  if (!g) {
    const bool nan = FP160_IsNaN(&A) || FP160_IsNaN(&B) || (fused && FP160_IsNaN(&C));
    if (!nan) {
      if (fused)
        Fused_Compute(&A, &B, &C, subtract, mode, 0);
      else
        Compute(&A, &B, op, mode, 0);
    } else if (fused) {
      Fused_NaN_Step(&A, &B, &C, n.mark);
    } else {
      FP160* const operands[] = {&A, &B};
      NaN_Step(&A, operands, 2, n.mark);
    }
    int code = 0;
    flags = SP_Deliver(r, &A, &single, mode, &code);
    // Positive forms are finished after the delivery; negative ones go on to flip the single just
    // formed, and the flags of both steps are joined.
    if (negative) {
      if (code == 0) return flags;
      flags |= SP_Negate(r, &single, mode, g, n.result);
    }
  } else {
    if (fused) {
      // NaNs are not filtered out in graphics mode, so B may be one here and keeps its sign. This
      // is why Fused_Compute, which flips the sign unconditionally, is not used.
      if (subtract) Negate_Unless_NaN(&B);
      FP160_Multiply_GMode(&A, &C, 1);
      FP160_Add_GMode(&A, &B, mode, 1);
    } else {
      Compute(&A, &B, op, mode, 1);
    }
    // The single rounding of this path, in the caller's mode. The flags are taken from A
    // afterwards, so that they include those of the conversion.
    FP160_Convert32_Flush(&A, mode, &single, 0, 1);
    flags = A.exceptions;
    if (negative) flags |= SP_Negate(r, &single, mode, g, n.result);
  }
  *result = static_cast<uint32_t>(single);
  return flags;
}

// The single estimates: the library's estimators (which carry their own
// exception step in single precision and deliver the double form of the
// single), then the single itself.
using Estimator = int (*)(FPInstr*, FP160*, uint64_t*, const uint64_t*, int);

uint32_t SP_Estimate(IOPDesc* r, uint32_t* result, uint64_t b, Estimator estimate, const char* label) {
  FP_Scope scope(r);
  FP160 B;
  FP160_From_SP(&B, &b, 0, 0, label);
  uint64_t operand = 0;
  // The estimators take a double pattern. Every single is exactly representable as a double, so
  // the rounding mode given here cannot change the operand.
  FP160_Convert64(&B, FP_ROUND_TOWARD_ZERO, &operand, 2);
  FP160 v;
  FP160_Init(&v, label);
  uint64_t out = 0;
  // The last argument asks for the single-precision form. The returned code is not used; the
  // result is taken from `out` and the flags from `v`.
  estimate(FI(r), &v, &out, &operand, 1);
  FP160 value;
  // The estimate arrives as a double pattern, so it is read as a double and then packed into 32
  // bits. Flags of the estimate and of the packing are returned together.
  FP160_From_DP(&value, &out, kSingleTmp);
  uint64_t single = 0;
  FP160_Convert32_Flush(&value, FP_ROUND_TOWARD_ZERO, &single, 0, 0);
  *result = static_cast<uint32_t>(single);
  return v.exceptions | value.exceptions;
}

// ---- Maximum and minimum, on copies of the operands.

template <typename T>
struct Pattern;
template <>
struct Pattern<uint64_t> {
  static constexpr uint64_t kExponent = 0x7FF0000000000000ull;
  static constexpr uint64_t kFraction = 0x000FFFFFFFFFFFFFull;
  // The quiet bit is the top bit of kFraction, so a NaN with nothing but the quiet bit set still
  // passes the non-zero fraction test in Select.
  static constexpr uint64_t kQuiet = 0x0008000000000000ull;
  static constexpr uint64_t kSign = 0x8000000000000000ull;
};
template <>
struct Pattern<uint32_t> {
  static constexpr uint32_t kExponent = 0x7F800000u;
  static constexpr uint32_t kFraction = 0x007FFFFFu;
  static constexpr uint32_t kQuiet = 0x00400000u;
  static constexpr uint32_t kSign = 0x80000000u;
};

// Works on the raw bit patterns, compared as unsigned integers, so nothing is rounded or
// converted. `work` serves only to collect the exception mark.
template <typename T>
T Select(T a, T b, bool maximum, FP160* work, const char* mark) {
  using P = Pattern<T>;
  const auto nan = [](T x) { return (x & P::kExponent) == P::kExponent && (x & P::kFraction) != 0; };
  const auto snan = [&](T x) { return nan(x) && !(x & P::kQuiet); };
  const auto negative = [](T x) { return (x & P::kSign) != 0; };
  // Marked before the choice, because either operand may signal even if the other is returned: a
  // QNaN in a with an SNaN in b returns a, yet the signalling mark is set.
  if (snan(a) || snan(b)) Mark_Exception(work, FP160_EXC_SNAN, 0, mark, "SNaN operand");
  if (snan(a)) return a | P::kQuiet;
  // A number wins over a quiet NaN; with NaNs in both operands a is returned. Only a signalling
  // NaN in b against a number in a still delivers a NaN, b quieted.
  if (nan(a)) return nan(b) ? a : b;
  if (nan(b)) return snan(b) ? b | P::kQuiet : a;
  if (maximum) {
    // Unsigned order matches value order for positive numbers and is reversed for negative ones.
    // For -2.0 (0xC0000000) and -1.0 (0xBF800000), b is the smaller pattern and a is negative, so
    // b, -1.0, is the maximum. For +0 and -0 it gives +0 in either order.
    if (b < a) return negative(a) ? b : a;
    return negative(b) ? a : b;
  }
  // The mirror image: for 1.0 (0x3F800000) and -2.0 (0xC0000000), b is the larger pattern and
  // negative, so it is the minimum. For +0 and -0 it gives -0 in either order.
  if (b > a) return negative(b) ? b : a;
  return negative(a) ? a : b;
}

}  // namespace

// ---------------------------------------------------------------------------

uint32_t vsx_dp_add(IOPDesc* r, uint64_t* result, const uint64_t* a, const uint64_t* b, uint32_t mode) {
  return DP_Two(r, result, a, b, mode, Op::Add, DP_NAMES("add"));
}
uint32_t vsx_dp_sub(IOPDesc* r, uint64_t* result, const uint64_t* a, const uint64_t* b, uint32_t mode) {
  return DP_Two(r, result, a, b, mode, Op::Sub, DP_NAMES("sub"));
}
uint32_t vsx_dp_mul(IOPDesc* r, uint64_t* result, const uint64_t* a, const uint64_t* b, uint32_t mode) {
  return DP_Two(r, result, a, b, mode, Op::Mul, DP_NAMES("mul"));
}
uint32_t vsx_dp_div(IOPDesc* r, uint64_t* result, const uint64_t* a, const uint64_t* b, uint32_t mode) {
  return DP_Two(r, result, a, b, mode, Op::Div, DP_NAMES("div"));
}

uint32_t vsx_dp_sqrt(IOPDesc* r, uint64_t* result, const uint64_t* b, uint32_t mode) {
  FP_Scope scope(r);
  FP160 B;
  FP160_From_DP(&B, b, "vsx_dp_sqrt::op_B");
  // Special operands arrive at the exception step with their result and marks already in B; only
  // positive non-zero finite values are computed.
  if (!Sqrt_Special(&B, "vmicro_dp_sqrt")) FP160_Sqrt(&B);
  int code = 0;
  return DP_Deliver(r, &B, result, mode, &code);
}

uint32_t vsx_dp_madd(IOPDesc* r, uint64_t* result, const uint64_t* a, const uint64_t* c, const uint64_t* b,
                     uint32_t mode) {
  // The two flags of the fused forms are `subtract`, then `negative`: madd has neither, msub the
  // first, nmadd the second and nmsub both, giving -(a x c - b).
  return DP_Fused(r, result, a, c, b, mode, false, false, DP_NAMES("madd"));
}
uint32_t vsx_dp_msub(IOPDesc* r, uint64_t* result, const uint64_t* a, const uint64_t* c, const uint64_t* b,
                     uint32_t mode) {
  return DP_Fused(r, result, a, c, b, mode, true, false, DP_NAMES("msub"));
}
uint32_t vsx_dp_nmadd(IOPDesc* r, uint64_t* result, const uint64_t* a, const uint64_t* c, const uint64_t* b,
                      uint32_t mode) {
  return DP_Fused(r, result, a, c, b, mode, false, true, DP_NAMES("nmadd"));
}
uint32_t vsx_dp_nmsub(IOPDesc* r, uint64_t* result, const uint64_t* a, const uint64_t* c, const uint64_t* b,
                      uint32_t mode) {
  return DP_Fused(r, result, a, c, b, mode, true, true, DP_NAMES("nmsub"));
}

uint32_t vsx_sp_add(IOPDesc* r, uint32_t* result, uint64_t a, uint64_t b, uint32_t mode) {
  return SP_Arith(r, result, a, b, 0, mode, false, Op::Add, false, false, SP_NAMES("add"));
}
uint32_t vsx_sp_sub(IOPDesc* r, uint32_t* result, uint64_t a, uint64_t b, uint32_t mode) {
  return SP_Arith(r, result, a, b, 0, mode, false, Op::Sub, false, false, SP_NAMES("sub"));
}
uint32_t vsx_sp_mul(IOPDesc* r, uint32_t* result, uint64_t a, uint64_t b, uint32_t mode) {
  return SP_Arith(r, result, a, b, 0, mode, false, Op::Mul, false, false, SP_NAMES("mul"));
}
uint32_t vsx_sp_div(IOPDesc* r, uint32_t* result, uint64_t a, uint64_t b, uint32_t mode) {
  return SP_Arith(r, result, a, b, 0, mode, false, Op::Div, false, false, SP_NAMES("div"));
}
uint32_t vsx_sp_madd(IOPDesc* r, uint32_t* result, uint64_t a, uint64_t c, uint64_t b, uint32_t mode) {
  // b and c change places between this parameter list and the call, since SP_Arith takes the
  // addend before the multiplier.
  return SP_Arith(r, result, a, b, c, mode, true, Op::Add, false, false, SP_NAMES("madd"));
}
uint32_t vsx_sp_msub(IOPDesc* r, uint32_t* result, uint64_t a, uint64_t c, uint64_t b, uint32_t mode) {
  return SP_Arith(r, result, a, b, c, mode, true, Op::Add, true, false, SP_NAMES("msub"));
}
uint32_t vsx_sp_nmadd(IOPDesc* r, uint32_t* result, uint64_t a, uint64_t c, uint64_t b, uint32_t mode) {
  return SP_Arith(r, result, a, b, c, mode, true, Op::Add, false, true, SP_NAMES("nmadd"));
}
uint32_t vsx_sp_nmsub(IOPDesc* r, uint32_t* result, uint64_t a, uint64_t c, uint64_t b, uint32_t mode) {
  return SP_Arith(r, result, a, b, c, mode, true, Op::Add, true, true, SP_NAMES("nmsub"));
}

uint32_t vsx_sp_sqrt(IOPDesc* r, uint32_t* result, uint64_t b, uint32_t mode) {
  FP_Scope scope(r);
  FP160 B;
  // The square root does not read HID1: its operand is converted with graphics mode 0 whatever the
  // bit says, and the same holds for the two estimates below.
  FP160_From_SP(&B, &b, 0, 0, "vsx_sp_sqrt::op_B");
  if (!Sqrt_Special(&B, "vmicro_sp_sqrt")) FP160_Sqrt(&B);
  uint64_t single = 0;
  int code = 0;
  const uint32_t flags = SP_Deliver(r, &B, &single, mode, &code);
  *result = static_cast<uint32_t>(single);
  return flags;
}

uint32_t vsx_sp_recip(IOPDesc* r, uint32_t* result, uint64_t b) {
  // No rounding mode is taken by the estimates. An estimator passed here must have exactly the
  // Estimator signature.
  return SP_Estimate(r, result, b, FPEst_Reciprocal, "vsx_sp_recip::op_B");
}
uint32_t vsx_sp_rsqrt(IOPDesc* r, uint32_t* result, uint64_t b) {
  return SP_Estimate(r, result, b, core_frsqrte_emul, "vsx_sp_rsqrt::op_B");
}

// The first parameter is unused: maximum and minimum touch neither the record nor the FPSCR, and a
// signalling operand shows only in the returned flags.
uint32_t vmicro_dp_max(void*, uint64_t* result, const uint64_t* a, const uint64_t* b) {
  FP160 work;
  FP160_Init(&work, "vmicro_dp_max::temp");
  *result = Select<uint64_t>(*a, *b, true, &work, "vmicro_dp_max");
  return work.exceptions;
}
uint32_t vmicro_dp_min(void*, uint64_t* result, const uint64_t* a, const uint64_t* b) {
  FP160 work;
  FP160_Init(&work, "vmicro_dp_min::temp");
  *result = Select<uint64_t>(*a, *b, false, &work, "vmicro_dp_min");
  return work.exceptions;
}
// The operands come in 64-bit variables, but only their low 32 bits are compared.
uint32_t vmicro_sp_max(void*, uint32_t* result, uint64_t a, uint64_t b) {
  FP160 work;
  FP160_Init(&work, "vmicro_sp_max::tmp");
  *result = Select<uint32_t>(static_cast<uint32_t>(a), static_cast<uint32_t>(b), true, &work, "vmicro_sp_max");
  return work.exceptions;
}
uint32_t vmicro_sp_min(void*, uint32_t* result, uint64_t a, uint64_t b) {
  FP160 work;
  FP160_Init(&work, "vmicro_sp_min::tmp");
  *result = Select<uint32_t>(static_cast<uint32_t>(a), static_cast<uint32_t>(b), false, &work, "vmicro_sp_min");
  return work.exceptions;
}
