// The single-precision floating-point vector instructions: the arithmetic
// (vaddfp, vsubfp, vmaddfp, vnmsubfp), the roundings to integral values, the
// conversions between words and singles, the estimates, the selections and
// the compares, each on four single-precision elements.
//
// Frame of every routine: under a lane mode (the machine's vmx_fake_mode 1
// or 2) the instruction belongs to its double-precision lane routine; then
// MSR[VEC]; the operands, vA first; HID1 bit 12 (graphics mode: exponent 255
// is an ordinary exponent, results saturate and round toward zero, denormals
// flush) and VSCR[NJ] (denormal inputs and results flush to zeros of their
// sign); the four elements, counting the denormal operands the instruction's
// rule counts while NJ is clear; on a processor without VMX_HANDLES_DENORMS a
// counted denormal takes the VMX-assist interrupt instead of completing (vT,
// the count and the PC untouched; a SAT already set stays); then vT, the
// count and the PC step.
#include <cstdio>

#include "common/fplib/fp160.h"
#include "common/fplib/fp_estimate.h"
#include "common/machines/record/machine_record.h"
#include "common/processor/core/interrupts/interrupts.h"
#include "common/processor/core/sem/sem_vmx_lanes.h"
#include "common/processor/core/sem/semantics.h"
#include "common/processor/core/sem/vmx_access.h"
#include "common/utils/sim_error.h"

namespace {

using Lane_Fn = int (*)(IOPDesc*);

constexpr uint32_t kSign = 0x80000000u;
constexpr uint32_t kExponent = 0x7F800000u;
constexpr uint32_t kFraction = 0x007FFFFFu;
constexpr uint32_t kPlusInf = 0x7F800000u;
constexpr uint32_t kMinusInf = 0xFF800000u;
constexpr uint32_t kDefaultNaN = 0x7FC00000u;

constexpr bool Is_Denormal(uint32_t x) { return (x & kExponent) == 0 && (x & kFraction) != 0; }
constexpr bool Is_NaN(uint32_t x) { return (x & kExponent) == kExponent && (x & kFraction) != 0; }
constexpr bool Is_Inf(uint32_t x) { return (x & ~kSign) == kPlusInf; }
constexpr bool Is_Zero(uint32_t x) { return (x & ~kSign) == 0; }
constexpr bool Exponent_255(uint32_t x) { return (x & kExponent) == kExponent; }

// The state of one instruction: its record, the modes and the denormals
// counted so far.
struct Element_Frame {
  IOPDesc* r;
  int graphics;
  int nj;
  int denormals = 0;

  explicit Element_Frame(IOPDesc* record)
      : r(record), graphics(VMX_Read_HID1_Bit12(record)), nj((VMX_VSCR(record) & VSCR_NJ) != 0) {}

  void count(uint32_t x) {
    if (!nj && Is_Denormal(x)) ++denormals;
  }
  // A denormal flushes when NJ is set or, with NJ clear, in graphics mode
  // (HID1 is read again for it).
  bool flushes() { return nj || VMX_Read_HID1_Bit12(r); }
  uint32_t flush(uint32_t x) { return Is_Denormal(x) && flushes() ? (x & kSign) : x; }
};

// The lane modes take the whole instruction.
inline int Lane_Mode(const IOPDesc* r) {
  const GenericMachine* m = r->thread ? r->thread->machine : nullptr;
  return m ? m->vmx_fake_mode : 0;
}

// The assist rule; true when the instruction completes.
bool Assist_Passes(Element_Frame& f) {
  if (f.denormals == 0 || Processor_Option(f.r->thread->processor, PROC_OPT_VMX_HANDLES_DENORMS)) return true;
  interrupt_VMX_Assist(f.r->thread, f.r);
  return false;
}

int Finish(Element_Frame& f, const VMX_Image& t) {
  if (!Assist_Passes(f)) return 0;
  VMX_Write_VT(f.r, t);
  return VMX_Complete(f.r);
}

// ---- The library's element conversions.

void Widen(FP160* v, uint32_t word, const Element_Frame& f, const char* label) {
  const uint64_t slot = word;
  FP160_From_SP(v, &slot, f.nj, f.graphics, label);
}

// Rounds to single (toward zero in graphics mode); a denormal result
// becomes a zero of its sign when NJ or graphics mode is set. *denormal: the
// result was in the denormal range.
uint32_t To_Single(FP160* v, uint32_t mode, const Element_Frame& f, int* denormal = nullptr) {
  uint64_t out = 0;
  const int d = FP160_Convert32_Flush(v, mode, &out, f.nj, f.graphics);
  if (denormal) *denormal = d;
  return static_cast<uint32_t>(out);
}

// ---- Dispatch.

template <typename Body>
int Run(IOPDesc* r, Lane_Fn two, Lane_Fn four, Body body) {
  switch (Lane_Mode(r)) {
    case 1: return two(r);
    case 2: return four(r);
    default: break;
  }
  if (!VMX_Check_Available(r)) return 0;
  return body();
}

// ---- Arithmetic.

int Add_Sub(IOPDesc* r, bool subtract, const char* name_a, const char* name_b) {
  const VMX_Image a(VMX_Read_VA(r)), b(VMX_Read_VB(r));
  Element_Frame f(r);
  VMX_Image t;
  for (int i = 0; i < 4; ++i) {
    const uint32_t x = a.u32(i), y = b.u32(i);
    if (!Is_NaN(x) && !Is_NaN(y)) {
      f.count(x);
      f.count(y);
    }
    FP160 va, vb;
    Widen(&va, x, f, name_a);
    Widen(&vb, y, f, name_b);
    if (subtract && !FP160_IsNaN(&vb)) vb.sign ^= 1;
    FP160_Add_GMode(&va, &vb, FP_ROUND_NEAREST_EVEN, f.graphics);
    int denormal = 0;
    t.set32(i, To_Single(&va, FP_ROUND_NEAREST_EVEN, f, &denormal));
    if (subtract && denormal && !f.nj) ++f.denormals;
  }
  return Finish(f, t);
}

int Multiply_Add(IOPDesc* r, bool negative, const char* name_a, const char* name_b, const char* name_c) {
  const VMX_Image a(VMX_Read_VA(r)), b(VMX_Read_VB(r)), c(VMX_Read_VC(r));
  Element_Frame f(r);
  VMX_Image t;
  for (int i = 0; i < 4; ++i) {
    const uint32_t x = a.u32(i), y = b.u32(i), z = c.u32(i);
    f.count(x);
    f.count(y);
    f.count(z);
    if (!f.graphics) {
      if (Is_NaN(x)) { t.set32(i, VMX_Quiet_SP_NaN(x)); continue; }
      if (Is_NaN(y)) { t.set32(i, VMX_Quiet_SP_NaN(y)); continue; }
      if (Is_NaN(z)) { t.set32(i, VMX_Quiet_SP_NaN(z)); continue; }
      if ((Is_Inf(x) && Is_Zero(z)) || (Is_Inf(z) && Is_Zero(x))) { t.set32(i, kDefaultNaN); continue; }
    }
    FP160 va, vb, vc;
    Widen(&va, x, f, name_a);
    Widen(&vb, y, f, name_b);
    Widen(&vc, z, f, name_c);
    FP160_Multiply_GMode(&va, &vc, f.graphics);
    if (negative && !FP160_IsNaN(&vb)) vb.sign ^= 1;
    FP160_Add_GMode(&va, &vb, FP_ROUND_NEAREST_EVEN, f.graphics);
    if (negative && !FP160_IsNaN(&va)) va.sign ^= 1;
    t.set32(i, To_Single(&va, FP_ROUND_NEAREST_EVEN, f));
  }
  return Finish(f, t);
}

// ---- Round to integral. vrfim and vrfip flush a denormal before counting
// it (a tiny value must not round to +-1 when it counts as zero); vrfiz and
// vrfin count it as it is.
int Round_Integral(IOPDesc* r, uint32_t mode, bool flush_first, const char* name_b, const char* name_result) {
  const VMX_Image b(VMX_Read_VB(r));
  Element_Frame f(r);
  VMX_Image t;
  for (int i = 0; i < 4; ++i) {
    uint32_t x = b.u32(i);
    if (flush_first) x = f.flush(x);
    f.count(x);
    FP160 v;
    Widen(&v, x, f, name_b);
    FP160_MakeIntegral(&v, mode, 0);
    v.label = name_result;
    t.set32(i, To_Single(&v, FP_ROUND_TOWARD_ZERO, f));
  }
  return Finish(f, t);
}

// ---- Conversions.

uint32_t Uimm(const IOPDesc* r) { return (r->word >> 16) & 31; }

int Convert_From_Word(IOPDesc* r, bool is_signed, const char* name_b) {
  const VMX_Image b(VMX_Read_VB(r));
  Element_Frame f(r);
  const uint32_t uimm = Uimm(r);
  VMX_Image t;
  for (int i = 0; i < 4; ++i) {
    FP160 v;
    if (is_signed)
      FP160_From_SI32(&v, b.s32(i), name_b);
    else
      FP160_From_UI32(&v, b.u32(i), name_b);
    v.exponent = v.exponent > uimm ? v.exponent - uimm : 0;
    uint64_t out = 0;
    FP160_Convert32(&v, FP_ROUND_NEAREST_EVEN, &out, f.graphics);
    t.set32(i, static_cast<uint32_t>(out));
  }
  return Finish(f, t);
}

// y = B x 2^UIMM rounded toward zero to single.
uint32_t Scaled(uint32_t x, uint32_t uimm, const Element_Frame& f, const char* name_b, const char* name_uimm) {
  FP160 v, scale;
  Widen(&v, x, f, name_b);
  FP160_From_UI32(&scale, 1u << uimm, name_uimm);
  FP160_Multiply_GMode(&v, &scale, f.graphics);
  return To_Single(&v, FP_ROUND_TOWARD_ZERO, f);
}

// The integer part of a single with 127 <= E <= 158: its significand
// shifted by E - 150.
uint32_t Integer_Part(uint32_t y) {
  const int E = static_cast<int>((y >> 23) & 0xFF);
  const uint32_t m = (y & kFraction) | 0x00800000u;
  return E >= 150 ? m << (E - 150) : m >> (150 - E);
}

double As_Host(uint32_t word) {
  float v;
  __builtin_memcpy(&v, &word, sizeof v);
  return v;
}

int Convert_To_Word(IOPDesc* r, bool is_signed) {
  const VMX_Image b(VMX_Read_VB(r));
  Element_Frame f(r);
  const uint32_t uimm = Uimm(r);
  const char* name_b = is_signed ? "vctsxs::op_B" : "vctuxs::op_B";
  const char* name_uimm = is_signed ? "vctsxs::uimm" : "vctuxs::uimm";
  VMX_Image t;
  bool saturated = false;
  for (int i = 0; i < 4; ++i) {
    const uint32_t x = b.u32(i);
    f.count(x);
    const uint32_t y = Scaled(x, uimm, f, name_b, name_uimm);
    const int E = static_cast<int>((y >> 23) & 0xFF);
    const bool negative = (y & kSign) != 0;
    uint32_t value;
    if (Is_NaN(y) || E < 127) {
      value = 0;
    } else if (is_signed) {
      if (E <= 157) {
        const uint32_t m = Integer_Part(y);
        value = negative ? 0u - m : m;
      } else if (E == 158 && negative && (y & kFraction) == 0) {
        value = 0x80000000u;
      } else {
        value = negative ? 0x80000000u : 0x7FFFFFFFu;
        saturated = true;
      }
    } else if (negative) {
      // -1.0 and below truncate to a negative integer: saturated to 0.
      value = 0;
      saturated = true;
    } else if (E > 158) {
      value = 0xFFFFFFFFu;
      saturated = true;
    } else {
      value = Integer_Part(y);
    }
    t.set32(i, value);
  }
  if (saturated) VMX_Set_SAT(r);
  if (!Assist_Passes(f)) return 0;
  if (is_signed && DebugFlag_Level[DEBUG_VMX] > 0)
    DEBUG_MESSAGE("VMX", nullptr, r->thread, "vctsxs: input= %g,%g,%g,%g output=%d,%d,%d,%d", As_Host(b.u32(0)),
                  As_Host(b.u32(1)), As_Host(b.u32(2)), As_Host(b.u32(3)), t.s32(0), t.s32(1), t.s32(2), t.s32(3));
  VMX_Write_VT(r, t);
  return VMX_Complete(r);
}

// ---- Estimates.

int Reciprocal(IOPDesc* r) {
  const VMX_Image b(VMX_Read_VB(r));
  Element_Frame f(r);
  VMX_Image t;
  for (int i = 0; i < 4; ++i) {
    uint32_t x = b.u32(i);
    f.count(x);
    x = f.flush(x);
    const uint32_t sign = x & kSign;
    uint32_t result;
    if (Is_Zero(x)) {
      result = sign | kPlusInf;
    } else if ((x & ~kSign) == 0x7E800000u) {
      result = sign | 0x00800000u;  // 2^126: 2^-126 exactly
    } else if (!f.graphics && Is_NaN(x)) {
      result = VMX_Quiet_SP_NaN(x);
    } else if (!f.graphics && Is_Inf(x)) {
      result = sign;
    } else {
      result = VMX_Recip_Estimate(x);
      f.count(result);
      result = f.flush(result);
    }
    t.set32(i, result);
  }
  return Finish(f, t);
}

int Reciprocal_Sqrt(IOPDesc* r) {
  const VMX_Image b(VMX_Read_VB(r));
  Element_Frame f(r);
  VMX_Image t;
  for (int i = 0; i < 4; ++i) {
    uint32_t x = f.flush(b.u32(i));
    f.count(x);
    uint32_t result;
    if (!f.graphics && (Is_Zero(x) || Exponent_255(x) || (x & kSign))) {
      if (Is_Zero(x))
        result = (x & kSign) | kPlusInf;
      else if (Is_NaN(x))
        result = VMX_Quiet_SP_NaN(x);
      else if (x == kPlusInf)
        result = 0;
      else
        result = kDefaultNaN;  // -infinity and every other negative value
    } else {
      if (f.graphics) x &= ~kSign;
      result = Is_Zero(x) && f.graphics ? 0x7FFFFFFFu : f.flush(VMX_RSqrt_Estimate(x));
    }
    t.set32(i, result);
  }
  return Finish(f, t);
}

int Exp_Log(IOPDesc* r, bool log) {
  const VMX_Image b(VMX_Read_VB(r));
  Element_Frame f(r);
  VMX_Image t;
  for (int i = 0; i < 4; ++i) {
    const uint32_t x = f.flush(b.u32(i));
    if (log) f.count(x);
    const uint32_t result = log ? FPEst_Log2(x, f.graphics) : FPEst_Exp2(x, f.graphics);
    t.set32(i, f.flush(result));
  }
  return Finish(f, t);
}

// ---- Selections and compares.

// The order of non-NaN singles as integers (-0 and +0 equal).
int64_t Order(uint32_t x) {
  const int64_t magnitude = x & ~kSign;
  return (x & kSign) ? -magnitude : magnitude;
}
int Compare_Doubles(uint64_t a, uint64_t b) {  // -1, 0, 1 of two non-NaN doubles
  const auto order = [](uint64_t x) -> __int128 {
    const __int128 magnitude = x & ~(1ull << 63);
    return (x >> 63) ? -magnitude : magnitude;
  };
  const __int128 oa = order(a), ob = order(b);
  return oa < ob ? -1 : oa > ob ? 1 : 0;
}

// Graphics mode with an exponent-255 operand compares the two as doubles
// (they are numbers then); the sign of the comparison (-1, 0, 1), or 2 when
// either is a NaN.
int Compare_Elements(const Element_Frame& f, uint32_t x, uint32_t y, const char* name_a, const char* name_b) {
  if (f.graphics && (Exponent_255(x) || Exponent_255(y))) {
    FP160 va, vb;
    const uint64_t sx = x, sy = y;
    FP160_From_SP(&va, &sx, f.nj, 1, name_a);
    FP160_From_SP(&vb, &sy, f.nj, 1, name_b);
    uint64_t da = 0, db = 0;
    FP160_Convert64(&va, FP_ROUND_TOWARD_ZERO, &da, 1);
    FP160_Convert64(&vb, FP_ROUND_TOWARD_ZERO, &db, 1);
    return Compare_Doubles(da, db);
  }
  if (Is_NaN(x) || Is_NaN(y)) return 2;
  const int64_t ox = Order(x), oy = Order(y);
  return ox < oy ? -1 : ox > oy ? 1 : 0;
}

enum class Predicate { Equal, Greater_Equal, Greater };

int Compare(IOPDesc* r, Predicate p, const char* name_a, const char* name_b) {
  const VMX_Image a(VMX_Read_VA(r)), b(VMX_Read_VB(r));
  Element_Frame f(r);
  VMX_Image t;
  for (int i = 0; i < 4; ++i) {
    const int c = Compare_Elements(f, f.flush(a.u32(i)), f.flush(b.u32(i)), name_a, name_b);
    bool holds = false;
    if (c != 2) holds = p == Predicate::Equal ? c == 0 : p == Predicate::Greater ? c > 0 : c >= 0;
    t.set32(i, holds ? 0xFFFFFFFFu : 0);
  }
  if (!Assist_Passes(f)) return 0;
  VMX_Write_VT(r, t);
  if (VMX_Field_Rc(r)) VMX_Write_CR_Field(r, 6, VMX_CR6_Summary(t.vec()));
  return VMX_Complete(r);
}

int Compare_Bounds(IOPDesc* r) {
  const VMX_Image a(VMX_Read_VA(r)), b(VMX_Read_VB(r));
  Element_Frame f(r);
  VMX_Image t;
  bool in_bounds = true;
  for (int i = 0; i < 4; ++i) {
    const uint32_t x = f.flush(a.u32(i)), y = f.flush(b.u32(i));
    const int upper = Compare_Elements(f, x, y, "vcmpbfp::op_A", "vcmpbfp::op_B");
    const int lower = Compare_Elements(f, x, y ^ kSign, "vcmpbfp::op_A", "vcmpbfp::op_B");
    uint32_t element;
    if (upper == 2 || lower == 2) {
      element = 0xC0000000u;
      in_bounds = false;
    } else {
      const bool le = upper <= 0, ge = lower >= 0;
      element = (le ? 0 : 0x80000000u) | (ge ? 0 : 0x40000000u);
      if (!le || !ge) in_bounds = false;
    }
    t.set32(i, element);
  }
  if (!Assist_Passes(f)) return 0;
  VMX_Write_VT(r, t);
  if (VMX_Field_Rc(r)) VMX_Write_CR_Field(r, 6, in_bounds ? 2 : 0);
  return VMX_Complete(r);
}

int Max_Min(IOPDesc* r, bool max) {
  const VMX_Image a(VMX_Read_VA(r)), b(VMX_Read_VB(r));
  Element_Frame f(r);
  VMX_Image t;
  for (int i = 0; i < 4; ++i) {
    const uint32_t x = f.flush(a.u32(i)), y = f.flush(b.u32(i));
    uint32_t result;
    if (!f.graphics && Is_NaN(x)) {
      result = VMX_Quiet_SP_NaN(x);
    } else if (!f.graphics && Is_NaN(y)) {
      result = VMX_Quiet_SP_NaN(y);
    } else if (max) {
      // As unsigned patterns every negative value lies above every
      // positive one; the signs sort that out (+0 above -0).
      if (x > y)
        result = (x & kSign) ? y : x;
      else
        result = (y & kSign) ? x : y;
    } else {
      if (x < y)
        result = (y & kSign) ? y : x;
      else
        result = (x & kSign) ? x : y;
    }
    t.set32(i, result);
  }
  return Finish(f, t);
}

}  // namespace

// ---------------------------------------------------------------------------
// The routines.

int semantic_vaddfp(IOPDesc* r) {
  return Run(r, fake_2dp_vaddfp, fake_4dp_vaddfp, [&] { return Add_Sub(r, false, "vaddfp::op_A", "vaddfp::op_B"); });
}
int semantic_vsubfp(IOPDesc* r) {
  return Run(r, fake_2dp_vsubfp, fake_4dp_vsubfp, [&] { return Add_Sub(r, true, "vsubfp::op_A", "vsubfp::op_B"); });
}

int semantic_vmaddfp(IOPDesc* r) {
  return Run(r, fake_2dp_vmaddfp, fake_4dp_vmaddfp,
             [&] { return Multiply_Add(r, false, "vmaddfp::op_A", "vmaddfp::op_B", "vmaddfp::op_C"); });
}
int semantic_vnmsubfp(IOPDesc* r) {
  return Run(r, fake_2dp_vnmsubfp, fake_4dp_vnmsubfp,
             [&] { return Multiply_Add(r, true, "vnmsubfp::op_A", "vnmsubfp::op_B", "vnmsubfp::op_C"); });
}

int semantic_vrfim(IOPDesc* r) {
  return Run(r, fake_2dp_vrfim, fake_4dp_vrfim, [&] {
    return Round_Integral(r, FP_ROUND_TOWARD_MINUS_INF, true, "vrfim::op_B", "vrfim::result(round)");
  });
}
int semantic_vrfip(IOPDesc* r) {
  return Run(r, fake_2dp_vrfip, fake_4dp_vrfip, [&] {
    return Round_Integral(r, FP_ROUND_TOWARD_PLUS_INF, true, "vrfip::op_B", "vrfip::result(round)");
  });
}
int semantic_vrfiz(IOPDesc* r) {
  return Run(r, fake_2dp_vrfiz, fake_4dp_vrfiz, [&] {
    return Round_Integral(r, FP_ROUND_TOWARD_ZERO, false, "vrfiz::op_B", "vrfiz::result(round)");
  });
}
int semantic_vrfin(IOPDesc* r) {
  return Run(r, fake_2dp_vrfin, fake_4dp_vrfin, [&] {
    return Round_Integral(r, FP_ROUND_NEAREST_EVEN, false, "vrfin::op_B", "vrfin::result(round)");
  });
}

int semantic_vcsxwfp(IOPDesc* r) {
  return Run(r, fake_2dp_vcfsx, fake_4dp_vcfsx, [&] { return Convert_From_Word(r, true, "vcfsx::op_B"); });
}
int semantic_vcuxwfp(IOPDesc* r) {
  return Run(r, fake_2dp_vcfux, fake_4dp_vcfux, [&] { return Convert_From_Word(r, false, "vcfux::op_B"); });
}
int semantic_vcfpsxws(IOPDesc* r) {
  return Run(r, fake_2dp_vctsxs, fake_4dp_vctsxs, [&] { return Convert_To_Word(r, true); });
}
int semantic_vcfpuxws(IOPDesc* r) {
  return Run(r, fake_2dp_vctuxs, fake_4dp_vctuxs, [&] { return Convert_To_Word(r, false); });
}

int semantic_vrefp(IOPDesc* r) { return Run(r, fake_2dp_vrefp, fake_4dp_vrefp, [&] { return Reciprocal(r); }); }
int semantic_vrsqrtefp(IOPDesc* r) {
  return Run(r, fake_2dp_vrsqrtefp, fake_4dp_vrsqrtefp, [&] { return Reciprocal_Sqrt(r); });
}
int semantic_vexptefp(IOPDesc* r) {
  return Run(r, fake_2dp_vexptefp, fake_4dp_vexptefp, [&] { return Exp_Log(r, false); });
}
int semantic_vlogefp(IOPDesc* r) {
  return Run(r, fake_2dp_vlogefp, fake_4dp_vlogefp, [&] { return Exp_Log(r, true); });
}

int semantic_vmaxfp(IOPDesc* r) { return Run(r, fake_2dp_vmaxfp, fake_4dp_vmaxfp, [&] { return Max_Min(r, true); }); }
int semantic_vminfp(IOPDesc* r) { return Run(r, fake_2dp_vminfp, fake_4dp_vminfp, [&] { return Max_Min(r, false); }); }

int semantic_vcmpeqfp(IOPDesc* r) {
  return Run(r, fake_2dp_vcmpeqfp, fake_4dp_vcmpeqfp,
             [&] { return Compare(r, Predicate::Equal, "vcmpeqfp::op_A", "vcmpeqfp::op_B"); });
}
int semantic_vcmpgefp(IOPDesc* r) {
  return Run(r, fake_2dp_vcmpgefp, fake_4dp_vcmpgefp,
             [&] { return Compare(r, Predicate::Greater_Equal, "vcmpgefp::op_A", "vcmpgefp::op_B"); });
}
int semantic_vcmpgtfp(IOPDesc* r) {
  return Run(r, fake_2dp_vcmpgtfp, fake_4dp_vcmpgtfp,
             [&] { return Compare(r, Predicate::Greater, "vcmpgtfp::op_A", "vcmpgtfp::op_B"); });
}
int semantic_vcmpbfp(IOPDesc* r) {
  return Run(r, fake_2dp_vcmpbfp, fake_4dp_vcmpbfp, [&] { return Compare_Bounds(r); });
}
