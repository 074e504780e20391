// The VMX floating-point instructions in double-precision lanes: the two-lane
// family (fake_2dp_, the two halves of each register) and the four-lane
// family (fake_4dp_, the register and its shadow register), one frame and one
// lane rule per member, shared by both families.
//
// Frame: MSR[VEC] (VMX Unavailable, nothing else, when clear) with the
// thread's VMX busy signal; the operands, vA first; the lanes in order into a
// temporary result; SAT, then the denormal assist (VMX Assist: vT, CR, the
// count and the PC untouched) and the conversion trace; the result write; CR6
// of the record-form compares; one count of the family's own kind; the PC.
//
// The two-lane family reads and writes its registers as the single-precision
// routines do (traces, signature, rename slots, scoreboard). The four-lane
// family goes through GET_VMXR and SET_VMXR only.
//
// No member reads or writes the FPSCR or HID1: the FP160 exception marks are
// dropped, every rounding is fixed by the member. The members that compute
// with the host's double arithmetic do so in round-to-nearest with denormals
// kept, whatever the host's floating-point control held before.
#include "common/processor/core/sem/sem_vmx_lanes.h"

#include <cfenv>
#include <cmath>
#include <cstring>

#if defined(__SSE2__)
#include <xmmintrin.h>
#endif

#include "common/fplib/fp160.h"
#include "common/processor/core/interrupts/interrupts.h"
#include "common/processor/core/sem/semantics.h"
#include "common/processor/core/sem/vmx_access.h"
#include "common/utils/sim_error.h"

namespace {

using ull = unsigned long long;

constexpr uint64_t kSign = 0x8000000000000000ull;
constexpr uint64_t kExponent = 0x7FF0000000000000ull;
constexpr uint64_t kFraction = 0x000FFFFFFFFFFFFFull;
constexpr uint64_t kQuiet = 0x0008000000000000ull;
constexpr uint64_t kDefaultNaN = 0x7FF8000000000000ull;
constexpr uint64_t kPlusInf = 0x7FF0000000000000ull;
constexpr uint64_t kMinusInf = 0xFFF0000000000000ull;
constexpr uint64_t kOne = 0x3FF0000000000000ull;
constexpr uint64_t kAllOnes = ~0ull;
constexpr uint64_t kAboveBound = 0x8000000000000000ull;
constexpr uint64_t kBelowBound = 0x4000000000000000ull;

constexpr bool Is_NaN(uint64_t x) { return (x & kExponent) == kExponent && (x & kFraction) != 0; }
constexpr bool Is_Inf(uint64_t x) { return (x & ~kSign) == kPlusInf; }
constexpr bool Is_Zero(uint64_t x) { return (x & ~kSign) == 0; }
constexpr bool Is_Denormal(uint64_t x) { return (x & kExponent) == 0 && (x & kFraction) != 0; }
constexpr bool Negative(uint64_t x) { return (x & kSign) != 0; }
constexpr uint64_t Quiet(uint64_t x) { return x | kQuiet; }
constexpr uint64_t Signed_Zero(uint64_t x) { return x & kSign; }

inline double As_Double(uint64_t x) {
  double d;
  std::memcpy(&d, &x, sizeof d);
  return d;
}
inline uint64_t As_Bits(double d) {
  uint64_t x;
  std::memcpy(&x, &d, sizeof x);
  return x;
}

// The host's double arithmetic for the lanes: round to nearest, no
// flush-to-zero, no denormals-are-zero, exceptions masked; the control the
// thread held before comes back at the end of the scope.
class Host_Arithmetic {
 public:
  Host_Arithmetic() {
#if defined(__SSE2__)
    saved_csr_ = _mm_getcsr();
    _mm_setcsr(0x1F80);  // all exceptions masked, round to nearest, FTZ and DAZ clear
#endif
    saved_round_ = std::fegetround();
    std::fesetround(FE_TONEAREST);
  }
  ~Host_Arithmetic() {
    std::fesetround(saved_round_);
#if defined(__SSE2__)
    _mm_setcsr(saved_csr_);
#endif
  }
  Host_Arithmetic(const Host_Arithmetic&) = delete;
  Host_Arithmetic& operator=(const Host_Arithmetic&) = delete;

 private:
#if defined(__SSE2__)
  unsigned saved_csr_;
#endif
  int saved_round_;
};

// The operations go through volatile operands so that none is folded or
// moved out of the scope that sets the control.
double Host_Divide(double x, double y) {
  volatile double a = x, b = y;
  volatile double q = a / b;
  return q;
}
double Host_Sqrt(double x) {
  volatile double a = x;
  volatile double s = std::sqrt(a);
  return s;
}
double Host_Exp2(double x) {
  volatile double a = x;
  volatile double s = std::exp2(a);
  return s;
}
double Host_Log2(double x) {
  volatile double a = x;
  volatile double s = std::log2(a);
  return s;
}

// ---- The families.

struct Family {
  int lanes;
  int kind_ops;
  int kind_fmas;
};
constexpr Family kTwo{2, PS_VMX_FAKE_2DP_OPS, PS_VMX_FAKE_2DP_FMAS};
constexpr Family kFour{4, PS_VMX_FAKE_4DP_OPS, PS_VMX_FAKE_4DP_FMAS};

// FP160 labels of one member, by family.
struct Labels {
  const char* a;
  const char* b;
  const char* c;
  const char* uimm;
};

// The state of one instruction.
struct Lane_Frame {
  IOPDesc* r;
  const Family& family;
  bool nj;
  int denormals = 0;
  bool saturated = false;
  uint64_t out[4] = {};

  Lane_Frame(IOPDesc* record, const Family& f) : r(record), family(f), nj((VMX_VSCR(record) & VSCR_NJ) != 0) {}

  // NJ flush of an input lane (members with the flush rule).
  uint64_t flush(uint64_t x) const { return nj && Is_Denormal(x) ? Signed_Zero(x) : x; }
  // The assist count of an input lane, while NJ is clear.
  void count(uint64_t x) {
    if (!nj && Is_Denormal(x)) ++denormals;
  }
  // Flush and count: the members with both columns.
  uint64_t input(uint64_t x) {
    count(x);
    return flush(x);
  }
};

// ---- Register access.

struct Operands {
  uint64_t a[4], b[4], c[4];
};

void Read_Lanes(IOPDesc* r, const Family& f, int reg, int operand, uint64_t lanes[4]) {
  if (f.lanes == 2) {
    const VMX_Vec v = VMX_Read_VR(r, reg, operand);
    lanes[0] = v.half[0];
    lanes[1] = v.half[1];
    lanes[2] = lanes[3] = 0;
    return;
  }
  const VMX_Lanes4 v = GET_VMXR(r, reg);
  for (int i = 0; i < 4; ++i) lanes[i] = v.lane[i];
}

void Write_Result(Lane_Frame& f) {
  const int vt = VMX_Field_VT(f.r);
  if (f.family.lanes == 2) {
    VMX_Write_VR(f.r, vt, f.out[0], f.out[1]);
    return;
  }
  SET_VMXR(f.r, vt, VMX_Lanes4{{f.out[0], f.out[1], f.out[2], f.out[3]}});
}

// ---- Closing steps.

// The assist rule; true when the instruction goes on.
bool Assist_Passes(Lane_Frame& f) {
  if (f.denormals == 0 || Processor_Option(f.r->thread->processor, PROC_OPT_VMX_HANDLES_DENORMS)) return true;
  interrupt_VMX_Assist(f.r->thread, f.r);
  return false;
}

int Complete(Lane_Frame& f, bool fused) {
  Write_Result(f);
  PPCStats_Count_Instruction(f.r, fused ? f.family.kind_fmas : f.family.kind_ops, 1, f.r->fetch.ea, 0);
  VMX_Next_PC(f.r);
  return 1;
}

bool Trace_On() { return DebugFlag_Level[DEBUG_VMX] > 0; }

// ---- FP160 arithmetic lanes.

uint64_t To_Double(FP160* v, uint32_t mode) {
  uint64_t out = 0;
  FP160_Convert64(v, mode, &out, 1);
  return out;
}

void Negate_Unless_NaN(FP160* v) {
  if (!FP160_IsNaN(v)) v->sign ^= 1;
}

uint64_t Add_Lane(uint64_t a, uint64_t b, bool subtract, const Labels& l) {
  FP160 A, B;
  FP160_From_DP(&A, &a, l.a);
  FP160_From_DP(&B, &b, l.b);
  if (subtract) Negate_Unless_NaN(&B);
  FP160_Add(&A, &B, FP_ROUND_NEAREST_EVEN);
  return To_Double(&A, FP_ROUND_NEAREST_EVEN);
}

// a x c + b, or -(a x c - b) when negative; one rounding.
uint64_t Fused_Lane(uint64_t a, uint64_t b, uint64_t c, bool negative, const Labels& l) {
  if (Is_NaN(a)) return Quiet(a);
  if (Is_NaN(b)) return Quiet(b);
  if (Is_NaN(c)) return Quiet(c);
  if ((Is_Inf(a) && Is_Zero(c)) || (Is_Inf(c) && Is_Zero(a))) return kDefaultNaN;
  FP160 A, B, C;
  FP160_From_DP(&A, &a, l.a);
  FP160_From_DP(&B, &b, l.b);
  FP160_From_DP(&C, &c, l.c);
  FP160_Multiply(&A, &C);
  if (negative) Negate_Unless_NaN(&B);
  if (FP160_IsInf(&A) && FP160_IsInf(&B) && A.sign != B.sign) return kDefaultNaN;
  FP160_Add(&A, &B, FP_ROUND_NEAREST_EVEN);
  if (negative) Negate_Unless_NaN(&A);
  return To_Double(&A, FP_ROUND_NEAREST_EVEN);
}

uint64_t Integral_Lane(uint64_t x, uint32_t mode, const Labels& l) {
  if (Is_NaN(x)) return Quiet(x);
  FP160 X;
  FP160_From_DP(&X, &x, l.b);
  FP160_MakeIntegral(&X, mode, 0);
  return To_Double(&X, FP_ROUND_TOWARD_ZERO);
}

// The lane's integer / 2^uimm.
uint64_t From_Integer_Lane(uint64_t x, bool is_signed, uint32_t uimm, const Labels& l) {
  FP160 X;
  if (is_signed)
    FP160_From_SI64(&X, static_cast<int64_t>(x), l.b);
  else
    FP160_From_UI64(&X, x, l.b);
  X.exponent = X.exponent > uimm ? X.exponent - uimm : 0;
  return To_Double(&X, FP_ROUND_NEAREST_EVEN);
}

// x x 2^uimm truncated to a double, then to a saturated 64-bit integer.
uint64_t To_Integer_Lane(uint64_t x, bool is_signed, uint32_t uimm, const Labels& l, bool* saturated) {
  FP160 X, S;
  FP160_From_DP(&X, &x, l.b);
  FP160_From_UI64(&S, 1ull << uimm, l.uimm);
  FP160_Multiply(&X, &S);
  const uint64_t d = To_Double(&X, FP_ROUND_TOWARD_ZERO);
  const bool negative = Negative(d);
  const int e = static_cast<int>((d & kExponent) >> 52) - 1023;
  const uint64_t m = (d & kFraction) | 0x0010000000000000ull;
  const auto magnitude = [&] { return e >= 52 ? m << (e - 52) : m >> (52 - e); };
  if (Is_NaN(d)) return 0;
  if (is_signed) {
    if (Is_Inf(d)) {
      *saturated = true;
      return negative ? 0x8000000000000000ull : 0x7FFFFFFFFFFFFFFFull;
    }
    if (e < 0) return 0;
    if (e > 62) {
      if (d == 0xC3E0000000000000ull) return 0x8000000000000000ull;  // exactly -2^63
      *saturated = true;
      return negative ? 0x8000000000000000ull : 0x7FFFFFFFFFFFFFFFull;
    }
    const uint64_t v = magnitude();
    return negative ? ~v + 1 : v;
  }
  if (negative) {
    if ((d & ~kSign) >= kOne) *saturated = true;  // d <= -1.0, -infinity included
    return 0;
  }
  if (Is_Inf(d) || e > 63) {
    *saturated = true;
    return 0xFFFFFFFFFFFFFFFFull;
  }
  if (e < 0) return 0;
  return magnitude();
}

// ---- Host arithmetic lanes (inputs already flushed).

uint64_t Result_Flush(const Lane_Frame& f, uint64_t x) { return f.flush(x); }

uint64_t Recip_Lane(const Lane_Frame& f, uint64_t x) {
  if (Is_Zero(x)) return Negative(x) ? kMinusInf : kPlusInf;
  if (Is_Inf(x)) return Signed_Zero(x);
  if (Is_NaN(x)) return Quiet(x);
  return Result_Flush(f, As_Bits(Host_Divide(1.0, As_Double(x))));
}

uint64_t RSqrt_Lane(const Lane_Frame& f, uint64_t x) {
  if (Is_Zero(x)) return Negative(x) ? kMinusInf : kPlusInf;
  if (x == kPlusInf) return 0;
  if (Is_NaN(x)) return Quiet(x);
  if (Negative(x)) return kDefaultNaN;
  return Result_Flush(f, As_Bits(Host_Divide(1.0, Host_Sqrt(As_Double(x)))));
}

// The ordinary lanes of the exponent and logarithm estimates are the host's
// exp2 and log2 of the lane.
uint64_t Exp_Lane(const Lane_Frame& f, uint64_t x) {
  if (Is_Zero(x)) return kOne;
  if (x == kPlusInf) return kPlusInf;
  if (x == kMinusInf) return 0;
  if (Is_NaN(x)) return Quiet(x);
  return Result_Flush(f, As_Bits(Host_Exp2(As_Double(x))));
}

uint64_t Log_Lane(const Lane_Frame& f, uint64_t x) {
  if (Is_Zero(x)) return kMinusInf;
  if (Is_NaN(x)) return Quiet(x);
  if (Negative(x)) return kDefaultNaN;
  if (x == kPlusInf) return kPlusInf;
  return Result_Flush(f, As_Bits(Host_Log2(As_Double(x))));
}

enum class Compare { Eq, Gt, Ge, Bounds };

uint64_t Compare_Lane(uint64_t a, uint64_t b, Compare kind) {
  if (Is_NaN(a) || Is_NaN(b)) return kind == Compare::Bounds ? (kAboveBound | kBelowBound) : 0;
  const volatile double x = As_Double(a), y = As_Double(b);
  switch (kind) {
    case Compare::Eq: return x == y ? kAllOnes : 0;
    case Compare::Gt: return x > y ? kAllOnes : 0;
    case Compare::Ge: return x >= y ? kAllOnes : 0;
    case Compare::Bounds: break;
  }
  uint64_t lane = 0;
  if (!(x <= y)) lane |= kAboveBound;
  if (!(-y <= x)) lane |= kBelowBound;
  return lane;
}

// The selections: the bit patterns compared as unsigned integers order the
// numbers of one sign; the sign bits settle the rest (-0 below +0).
uint64_t Max_Lane(uint64_t a, uint64_t b) {
  if (Is_NaN(a)) return Quiet(a);
  if (Is_NaN(b)) return Quiet(b);
  if (b >= a) return Negative(b) ? a : b;
  return Negative(a) ? b : a;
}

uint64_t Min_Lane(uint64_t a, uint64_t b) {
  if (Is_NaN(a)) return Quiet(a);
  if (Is_NaN(b)) return Quiet(b);
  if (a >= b) return Negative(a) ? a : b;
  return Negative(b) ? b : a;
}

// ---- Members.

enum class Reads { B, AB, ABC };

// The frame's opening: availability, then the operands.
bool Open(Lane_Frame& f, Reads reads, Operands* o) {
  if (!VMX_Check_Available(f.r)) return false;
  const Family& fam = f.family;
  if (reads != Reads::B) Read_Lanes(f.r, fam, VMX_Field_VA(f.r), VMX_OPERAND_A, o->a);
  Read_Lanes(f.r, fam, VMX_Field_VB(f.r), VMX_OPERAND_B, o->b);
  if (reads == Reads::ABC) Read_Lanes(f.r, fam, VMX_Field_VC(f.r), VMX_OPERAND_C, o->c);
  return true;
}

int Arith(IOPDesc* r, const Family& fam, bool subtract, const Labels& l) {
  Lane_Frame f(r, fam);
  Operands o;
  if (!Open(f, Reads::AB, &o)) return 0;
  for (int i = 0; i < fam.lanes; ++i) f.out[i] = Add_Lane(o.a[i], o.b[i], subtract, l);
  return Complete(f, false);
}

int Fused(IOPDesc* r, const Family& fam, bool negative, const Labels& l) {
  Lane_Frame f(r, fam);
  Operands o;
  if (!Open(f, Reads::ABC, &o)) return 0;
  for (int i = 0; i < fam.lanes; ++i) f.out[i] = Fused_Lane(o.a[i], o.b[i], o.c[i], negative, l);
  return Complete(f, true);
}

int Select(IOPDesc* r, const Family& fam, bool maximum) {
  Lane_Frame f(r, fam);
  Operands o;
  if (!Open(f, Reads::AB, &o)) return 0;
  for (int i = 0; i < fam.lanes; ++i) {
    const uint64_t a = f.flush(o.a[i]), b = f.flush(o.b[i]);
    f.out[i] = maximum ? Max_Lane(a, b) : Min_Lane(a, b);
  }
  return Complete(f, false);
}

int Integral(IOPDesc* r, const Family& fam, uint32_t mode, const Labels& l) {
  Lane_Frame f(r, fam);
  Operands o;
  if (!Open(f, Reads::B, &o)) return 0;
  for (int i = 0; i < fam.lanes; ++i) f.out[i] = Integral_Lane(f.input(o.b[i]), mode, l);
  if (!Assist_Passes(f)) return 0;
  return Complete(f, false);
}

uint32_t Uimm(const IOPDesc* r) { return static_cast<uint32_t>(VMX_Field_VA(r)); }

int From_Integer(IOPDesc* r, const Family& fam, bool is_signed, const Labels& l) {
  Lane_Frame f(r, fam);
  Operands o;
  if (!Open(f, Reads::B, &o)) return 0;
  const uint32_t uimm = Uimm(r);
  for (int i = 0; i < fam.lanes; ++i) f.out[i] = From_Integer_Lane(o.b[i], is_signed, uimm, l);
  if (Trace_On()) {
    const uint64_t* b = o.b;
    const uint64_t* t = f.out;
    const auto d = [](uint64_t x) { return As_Double(x); };
    if (fam.lanes == 2) {
      if (is_signed)
        DEBUG_MESSAGE("VMX", nullptr, r->thread, "fake_vcfsx: input= %lld,%lld output=%g,%g",
                      static_cast<long long>(b[0]), static_cast<long long>(b[1]), d(t[0]), d(t[1]));
      else
        DEBUG_MESSAGE("VMX", nullptr, r->thread, "fake_vcfux: input= %llu,%llu output=%g,%g", static_cast<ull>(b[0]),
                      static_cast<ull>(b[1]), d(t[0]), d(t[1]));
    } else if (is_signed) {
      DEBUG_MESSAGE("VMX", nullptr, r->thread, "fake_vcfsx: input= %lld,%lld,%lld,%lld output=%g,%g,%g,%g",
                    static_cast<long long>(b[0]), static_cast<long long>(b[1]), static_cast<long long>(b[2]),
                    static_cast<long long>(b[3]), d(t[0]), d(t[1]), d(t[2]), d(t[3]));
    } else {
      DEBUG_MESSAGE("VMX", nullptr, r->thread, "fake_vcfux: input= %llu,%llu,%llu,%llu output=%g,%g,%g,%g",
                    static_cast<ull>(b[0]), static_cast<ull>(b[1]), static_cast<ull>(b[2]), static_cast<ull>(b[3]),
                    d(t[0]), d(t[1]), d(t[2]), d(t[3]));
    }
  }
  return Complete(f, false);
}

int To_Integer(IOPDesc* r, const Family& fam, bool is_signed, const Labels& l) {
  Lane_Frame f(r, fam);
  Operands o;
  if (!Open(f, Reads::B, &o)) return 0;
  const uint32_t uimm = Uimm(r);
  for (int i = 0; i < fam.lanes; ++i) {
    f.count(o.b[i]);  // counted for the assist, never flushed
    f.out[i] = To_Integer_Lane(o.b[i], is_signed, uimm, l, &f.saturated);
  }
  if (f.saturated) VMX_Set_SAT(r);
  if (!Assist_Passes(f)) return 0;
  if (Trace_On()) {
    const uint64_t* b = o.b;
    const uint64_t* t = f.out;
    const auto d = [](uint64_t x) { return As_Double(x); };
    const auto s = [](uint64_t x) { return static_cast<long long>(x); };
    const auto u = [](uint64_t x) { return static_cast<ull>(x); };
    if (fam.lanes == 2) {
      if (is_signed)
        DEBUG_MESSAGE("VMX", nullptr, r->thread, "fake_vctsxs: input= %g,%g output=%lld,%lld", d(b[0]), d(b[1]),
                      s(t[0]), s(t[1]));
      else
        DEBUG_MESSAGE("VMX", nullptr, r->thread, "fake_vctuxs: input= %g,%g output=%llu,%llu", d(b[0]), d(b[1]),
                      u(t[0]), u(t[1]));
    } else if (is_signed) {
      DEBUG_MESSAGE("VMX", nullptr, r->thread, "fake_vctsxs: input= %g,%g,%g,%g output=%lld,%lld,%lld,%lld", d(b[0]),
                    d(b[1]), d(b[2]), d(b[3]), s(t[0]), s(t[1]), s(t[2]), s(t[3]));
    } else {
      DEBUG_MESSAGE("VMX", nullptr, r->thread, "fake_vctuxs: input= %g,%g,%g,%g output=%llu,%llu,%llu,%llu", d(b[0]),
                    d(b[1]), d(b[2]), d(b[3]), u(t[0]), u(t[1]), u(t[2]), u(t[3]));
    }
  }
  return Complete(f, false);
}

enum class Estimate { Recip, RSqrt, Exp, Log };

int Estimates(IOPDesc* r, const Family& fam, Estimate kind) {
  Lane_Frame f(r, fam);
  Operands o;
  if (!Open(f, Reads::B, &o)) return 0;
  {
    Host_Arithmetic host;
    for (int i = 0; i < fam.lanes; ++i) {
      // vexptefp takes no assist: with NJ clear a denormal is an ordinary
      // operand.
      const uint64_t x = kind == Estimate::Exp ? f.flush(o.b[i]) : f.input(o.b[i]);
      switch (kind) {
        case Estimate::Recip: f.out[i] = Recip_Lane(f, x); break;
        case Estimate::RSqrt: f.out[i] = RSqrt_Lane(f, x); break;
        case Estimate::Exp: f.out[i] = Exp_Lane(f, x); break;
        case Estimate::Log: f.out[i] = Log_Lane(f, x); break;
      }
    }
  }
  if (!Assist_Passes(f)) return 0;
  return Complete(f, false);
}

int Compares(IOPDesc* r, const Family& fam, Compare kind) {
  Lane_Frame f(r, fam);
  Operands o;
  if (!Open(f, Reads::AB, &o)) return 0;
  {
    Host_Arithmetic host;
    for (int i = 0; i < fam.lanes; ++i) {
      const uint64_t a = f.flush(o.a[i]);
      const uint64_t b = f.flush(o.b[i]);
      f.out[i] = Compare_Lane(a, b, kind);
    }
  }
  Write_Result(f);
  if (VMX_Field_Rc(r)) {
    bool all_true = true, all_false = true;
    for (int i = 0; i < fam.lanes; ++i) {
      all_true = all_true && f.out[i] == kAllOnes;
      all_false = all_false && f.out[i] == 0;
    }
    uint32_t summary = 0;
    if (kind == Compare::Bounds)
      summary = all_false ? 2 : 0;
    else
      summary = all_true ? 8 : all_false ? 2 : 0;
    VMX_Write_CR_Field(r, 6, summary);
  }
  PPCStats_Count_Instruction(r, fam.kind_ops, 1, r->fetch.ea, 0);
  VMX_Next_PC(r);
  return 1;
}

}  // namespace

// ---------------------------------------------------------------------------
// The four-lane register access.

VMX_Lanes4 GET_VMXR(IOPDesc* record, int n) {
  n &= 31;
  if (record->rename_slots) WARNING(2, "Cyclesim doesn't allow %s-%d", "GET_VMXR", n);
  const ThreadState* t = record->thread;
  return VMX_Lanes4{{t->VMX[n].value[0], t->VMX[n].value[1], t->VMX[n + 32].value[0], t->VMX[n + 32].value[1]}};
}

void SET_VMXR(IOPDesc* record, int n, const VMX_Lanes4& value) {
  n &= 31;
  if (record->rename_slots) WARNING(2, "Cyclesim doesn't allow %s-%d", "SET_VMXR", n);
  ThreadState* t = record->thread;
  t->VMX[n].value[0] = value.lane[0];
  t->VMX[n].value[1] = value.lane[1];
  t->VMX[n + 32].value[0] = value.lane[2];
  t->VMX[n + 32].value[1] = value.lane[3];
}

// ---------------------------------------------------------------------------
// The members of both families.

#define LANE_LABELS(family, name) \
  Labels { family name "::op_A", family name "::op_B", family name "::op_C", family name "::uimm" }

#define LANE_MEMBERS(prefix, fam, text)                                                                           \
  int prefix##vaddfp(IOPDesc* r) { return Arith(r, fam, false, LANE_LABELS(text, "vaddfp")); }                     \
  int prefix##vsubfp(IOPDesc* r) { return Arith(r, fam, true, LANE_LABELS(text, "vsubfp")); }                      \
  int prefix##vmaddfp(IOPDesc* r) { return Fused(r, fam, false, LANE_LABELS(text, "vmaddfp")); }                   \
  int prefix##vnmsubfp(IOPDesc* r) { return Fused(r, fam, true, LANE_LABELS(text, "vnmsubfp")); }                  \
  int prefix##vmaxfp(IOPDesc* r) { return Select(r, fam, true); }                                                  \
  int prefix##vminfp(IOPDesc* r) { return Select(r, fam, false); }                                                 \
  int prefix##vcfsx(IOPDesc* r) { return From_Integer(r, fam, true, LANE_LABELS(text, "vcfsx")); }                 \
  int prefix##vcfux(IOPDesc* r) { return From_Integer(r, fam, false, LANE_LABELS(text, "vcfux")); }                \
  int prefix##vctuxs(IOPDesc* r) { return To_Integer(r, fam, false, LANE_LABELS(text, "vctuxs")); }                \
  int prefix##vrfin(IOPDesc* r) { return Integral(r, fam, FP_ROUND_NEAREST_EVEN, LANE_LABELS(text, "vrfin")); }    \
  int prefix##vrfiz(IOPDesc* r) { return Integral(r, fam, FP_ROUND_TOWARD_ZERO, LANE_LABELS(text, "vrfiz")); }     \
  int prefix##vrfip(IOPDesc* r) { return Integral(r, fam, FP_ROUND_TOWARD_PLUS_INF, LANE_LABELS(text, "vrfip")); } \
  int prefix##vrfim(IOPDesc* r) { return Integral(r, fam, FP_ROUND_TOWARD_MINUS_INF, LANE_LABELS(text, "vrfim")); }\
  int prefix##vrefp(IOPDesc* r) { return Estimates(r, fam, Estimate::Recip); }                                     \
  int prefix##vrsqrtefp(IOPDesc* r) { return Estimates(r, fam, Estimate::RSqrt); }                                 \
  int prefix##vexptefp(IOPDesc* r) { return Estimates(r, fam, Estimate::Exp); }                                    \
  int prefix##vlogefp(IOPDesc* r) { return Estimates(r, fam, Estimate::Log); }                                     \
  int prefix##vcmpeqfp(IOPDesc* r) { return Compares(r, fam, Compare::Eq); }                                       \
  int prefix##vcmpgtfp(IOPDesc* r) { return Compares(r, fam, Compare::Gt); }                                       \
  int prefix##vcmpgefp(IOPDesc* r) { return Compares(r, fam, Compare::Ge); }                                       \
  int prefix##vcmpbfp(IOPDesc* r) { return Compares(r, fam, Compare::Bounds); }

LANE_MEMBERS(fake_2dp_, kTwo, "fake_2dp_")
LANE_MEMBERS(fake_4dp_, kFour, "fake_4dp_")

// The two-lane vctsxs labels its scale "fake_2dp_vctsxs:uimm".
int fake_2dp_vctsxs(IOPDesc* r) {
  return To_Integer(r, kTwo, true,
                    Labels{"fake_2dp_vctsxs::op_B", "fake_2dp_vctsxs::op_B", nullptr, "fake_2dp_vctsxs:uimm"});
}
int fake_4dp_vctsxs(IOPDesc* r) { return To_Integer(r, kFour, true, LANE_LABELS("fake_4dp_", "vctsxs")); }

#undef LANE_MEMBERS
#undef LANE_LABELS
