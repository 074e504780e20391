// The short road of the scalar arithmetic: the host's IEEE double
// arithmetic for operands and results well inside the normal range. Each
// routine computes the host's correctly rounded result to nearest and the
// sign of the exact error of that result (the error term of a TwoSum, or the
// remainder of a division or square root, from an exact product), and from
// the two the result in the thread's rounding mode, whether it is inexact
// (FI) and whether its magnitude lies above the exact one (FR). A single
// result is rounded from the double rounded to odd, which keeps enough of
// the exact value for one correct rounding to single in any mode.
//
// The answers are the FP160 library's for those operands, which stays the
// reference: a routine that cannot be sure (a NaN, an infinity, a zero, a
// denormal operand, a result near the ends of the range, a multiply-add
// whose error terms leave its rounding in doubt, a host not in its default
// rounding) returns false and changes nothing, and the caller goes the long
// way.
#pragma once

#include <cstdint>

#include "common/fplib/fpscr.h"

// A result of the short road.
struct FPFastResult {
  uint64_t value;  // the double; a single result in double format
  uint32_t flags;  // FP160_EXC_INEXACT, FP160_EXC_ROUND_UP
};

// The rounding modes 0..3 (nearest, toward zero, toward +infinity, toward
// -infinity). `single` rounds the result to single precision.
bool FPFast_Add(uint64_t a, uint64_t b, uint32_t mode, bool single, FPFastResult* result);
bool FPFast_Multiply(uint64_t a, uint64_t c, uint32_t mode, bool single, FPFastResult* result);
bool FPFast_Divide(uint64_t a, uint64_t b, uint32_t mode, bool single, FPFastResult* result);
bool FPFast_Sqrt(uint64_t b, uint32_t mode, bool single, FPFastResult* result);
// a x c + b with one rounding (the subtract forms pass b with its sign
// changed; the negative forms change the sign of the rounded result).
bool FPFast_MultiplyAdd(uint64_t a, uint64_t c, uint64_t b, uint32_t mode, bool single, FPFastResult* result);
// A double rounded to single precision (frsp).
bool FPFast_RoundToSingle(uint64_t b, uint32_t mode, FPFastResult* result);
// A signed 64-bit integer converted to double (fcfid).
bool FPFast_FromInt64(int64_t v, uint32_t mode, FPFastResult* result);
// A non-zero double rounded to a signed integer of `width` bits (32 or 64)
// that holds it (fctiw, fctid and their toward-zero forms): the integer as
// FloatConvertToSignedInteger delivers it (a 32-bit one sign-extended) and
// its flags; false when it would not fit.
bool FPFast_ToInteger(uint64_t b, uint32_t mode, int width, FPFastResult* result);

// The error terms of products, quotients and square roots come from the
// host's fused multiply-add where it has one, else from Dekker's product;
// both give the library's answers. FPFast_Use_Host_Fma(false) takes the second
// road on any host (the tests run both), true the first where the host has
// it; returns whether the first is now taken.
bool FPFast_Use_Host_Fma(bool on);

// The single word of a single result held in double format (a normal one,
// as the short road delivers).
inline uint32_t FPFast_Single_Word(uint64_t d) {
  return static_cast<uint32_t>(((d >> 32) & 0x80000000u) | ((((d >> 52) & 0x7FF) - 896) << 23) |
                               ((d >> 29) & 0x7FFFFF));
}

// What the FPSCR updates of one instruction depend on beside the value.
struct FPFastFPSCR {
  uint32_t allowed;   // the instruction's FPSCR-bits word
  uint32_t writable;  // the FPSCR's writable bits, kept by every write
  bool force_fx;      // the processor option FP_EXCEPTIONS_FORCE_FX
};

// The FPSCR bits a delivery may change (FI, FR, the XX and FX that FI
// implies, FPRF), and those the summaries read or write.
constexpr uint32_t FPFAST_DELIVERY_BITS = FPSCR_FI | FPSCR_FR | FPSCR_XX | FPSCR_FX | FPSCR_FPRF;
constexpr uint32_t FPFAST_SUMMARY_BITS = FPSCR_VX_ALL | FPSCR_VX | FPSCR_FEX | FPSCR_OX | FPSCR_UX | FPSCR_ZX |
                                         FPSCR_XX | FPSCR_VE | FPSCR_OE | FPSCR_UE | FPSCR_ZE | FPSCR_XE;

// The instruction may change every delivery bit and all the bits the
// updates touch are writable. Then each per-bit update of a delivery (FR
// and FI cleared or set, with the XX and FX of FI; FPRF; the summaries after
// each) sets only the bits it names, none reads what an earlier one wrote
// but XX, and the summaries read only bits none of them changes but XX: the
// updates come to one step, with one pass of the summaries.
[[gnu::always_inline]] inline bool FPFast_Delivery_In_One_Step(const FPFastFPSCR& env) {
  return (env.allowed & FPFAST_DELIVERY_BITS) == FPFAST_DELIVERY_BITS &&
         (env.writable & (FPFAST_DELIVERY_BITS | FPFAST_SUMMARY_BITS)) ==
             (FPFAST_DELIVERY_BITS | FPFAST_SUMMARY_BITS);
}

// Set_FPSCR_FPRF on an FPSCR value: FPRF := the class of the container, when
// the instruction may change FPRF.
[[gnu::always_inline]] inline uint32_t FPFast_Class_Stored(uint32_t fpscr, const FPFastFPSCR& env,
                                                          uint64_t container, int kind, uint32_t* modified) {
  if (!(env.allowed & FPSCR_FPRF)) return fpscr;
  *modified |= FPSCR_FPRF;
  return FPSCR_With_Class(fpscr, SetFPSCR_ResultBits(&container, kind)) & env.writable;
}

// The FPSCR after FP_Convert_ExceptionHandler delivers a short-road result,
// which takes none of its exception paths: FI and FR set or cleared from
// the flags, then FPRF from the container it fills (the double, or the
// single word for kind 0). The bits marked modified are ORed into
// *modified.
[[gnu::always_inline]] inline uint32_t FPFast_Delivered_FPSCR(uint32_t fpscr, const FPFastFPSCR& env,
                                                             uint32_t flags, uint64_t container, int kind,
                                                             uint32_t* modified) {
  if (FPFast_Delivery_In_One_Step(env)) {
    uint32_t mod = FPSCR_FI | FPSCR_FR | FPSCR_FPRF | FPSCR_VX | FPSCR_FEX;
    uint32_t f = FPSCR_With_Class(fpscr & ~(FPSCR_FI | FPSCR_FR), SetFPSCR_ResultBits(&container, kind));
    if (flags & FP160_EXC_INEXACT) {
      mod |= FPSCR_XX;
      if (!(fpscr & FPSCR_XX) || env.force_fx) {
        f |= FPSCR_FX;
        mod |= FPSCR_FX;
      }
      f |= FPSCR_XX | FPSCR_FI;
    }
    if (flags & FP160_EXC_ROUND_UP) f |= FPSCR_FR;
    *modified |= mod;
    return FPSCR_With_Summaries(f) & env.writable;
  }
  fpscr = FPSCR_Updated(fpscr, env.allowed, FPSCR_FI, flags & FP160_EXC_INEXACT, env.force_fx, false, modified) &
          env.writable;
  fpscr = FPSCR_Updated(fpscr, env.allowed, FPSCR_FR, flags & FP160_EXC_ROUND_UP, env.force_fx, false, modified) &
          env.writable;
  return FPFast_Class_Stored(fpscr, env, container, kind, modified);
}
