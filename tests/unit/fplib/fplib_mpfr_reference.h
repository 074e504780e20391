// The exact reference of the floating-point tests: GNU MPFR with subnormal
// emulation, with the architecture's departures from plain IEEE arithmetic
// modelled explicitly (see fplib_mpfr_test.cpp). Shared by the library's
// tests and the instruction tests.
#pragma once

#include <mpfr.h>

#include <cstdint>

#include "common/fplib/fpscr.h"
#include "tests/unit/fplib/fplib_test_support.h"

namespace fptest {

// Predicts the status, destination and FPSCR that one operation should produce. Reference settles
// NaN operands first, then lets Compute round once to the destination precision and turns MPFR's
// ternary value (the sign of rounded minus exact) into the inexact and round-up bits. Invalid
// operations and division by zero return early; the rest is either scaled or squeezed into the
// target's exponent range. MPFR's flags and exponent limits are global state, so they are cleared
// or restored around their use.
enum class Op { Add, Sub, Mul, Div, Sqrt, Fma, Fms, Fnma, Fnms };
// Indexed by Op, so both lists must keep the same order.
inline const char* const kOpNames[] = {"add", "sub", "mul", "div", "sqrt", "fma", "fms", "fnma", "fnms"};

// Relies on the fused operations coming last in Op.
inline bool IsFma(Op op) { return op >= Op::Fma; }
inline bool Negated(Op op) { return op == Op::Fnma || op == Op::Fnms; }

inline bool IsNaN(uint64_t d) { return (d & 0x7FF0000000000000ULL) == 0x7FF0000000000000ULL && (d & 0xFFFFFFFFFFFFFULL); }
inline bool IsSNaN(uint64_t d) { return IsNaN(d) && !(d & 0x0008000000000000ULL); }

struct Outcome {
  int status;
  uint64_t dest;  // double, or the single in the low word (status 1)
  uint32_t fpscr;
};

// --- The reference ------------------------------------------------------------

inline const mpfr_rnd_t kRnd[4] = {MPFR_RNDN, MPFR_RNDZ, MPFR_RNDU, MPFR_RNDD};

// Owns the MPFR storage; a copy would share it and clear it twice.
struct Mp {
  mpfr_t v;
  explicit Mp(mpfr_prec_t p) { mpfr_init2(v, p); }
  ~Mp() { mpfr_clear(v); }
  Mp(const Mp&) = delete;
  Mp& operator=(const Mp&) = delete;
};

// Fused forms compute a * c ± b, so b is the addend. Negation is left to Reference.
inline int Compute(Op op, mpfr_t r, mpfr_t a, mpfr_t b, mpfr_t c, mpfr_rnd_t rnd) {
  switch (op) {
    case Op::Add: return mpfr_add(r, a, b, rnd);
    case Op::Sub: return mpfr_sub(r, a, b, rnd);
    case Op::Mul: return mpfr_mul(r, a, b, rnd);
    case Op::Div: return mpfr_div(r, a, b, rnd);
    case Op::Sqrt: return mpfr_sqrt(r, a, rnd);
    case Op::Fma:
    case Op::Fnma: return mpfr_fma(r, a, c, b, rnd);
    default: return mpfr_fms(r, a, c, b, rnd);
  }
}

// Callers pass a value that already fits the format, so this conversion does not round again.
inline uint64_t Bits(mpfr_t r, bool single) {
  if (single) return F(mpfr_get_flt(r, MPFR_RNDN));
  return D(mpfr_get_d(r, MPFR_RNDN));
}

inline uint32_t ClassCode(uint64_t v, bool dbl) {
  return SetFPSCR_ResultBits(&v, dbl ? 2 : 0);
}

// VX must be set first, since FEX is derived from it: VXSNAN with VE gives VX, FX and FEX.
inline uint32_t Summaries(uint32_t f) {
  if (f & FPSCR_VX_ALL) f |= FPSCR_VX;
  if (f & (FPSCR_OX | FPSCR_UX | FPSCR_ZX | FPSCR_XX | FPSCR_VX_ALL)) f |= FPSCR_FX;
  bool fex = ((f & FPSCR_VX) && (f & FPSCR_VE)) || ((f & FPSCR_OX) && (f & FPSCR_OE)) ||
             ((f & FPSCR_UX) && (f & FPSCR_UE)) || ((f & FPSCR_ZX) && (f & FPSCR_ZE)) ||
             ((f & FPSCR_XX) && (f & FPSCR_XE));
  if (fex) f |= FPSCR_FEX;
  return f;
}

inline Outcome Reference(Op op, uint64_t a, uint64_t b, uint64_t c, bool single, uint32_t mode, uint32_t enables) {
  const uint32_t start = mode | enables;
  const uint64_t sign_bit = single ? 0x80000000ULL : 0x8000000000000000ULL;

  // NaN operands (the multiply-adds are given none): the first one, quieted.
  if (IsNaN(a) || (op != Op::Sqrt && IsNaN(b))) {
    uint64_t n = (IsNaN(a) ? a : b) | 0x0008000000000000ULL;
    uint32_t f = start;
    // A signalling b counts even when a quiet a supplies the result.
    if (IsSNaN(a) || (op != Op::Sqrt && IsSNaN(b))) f |= FPSCR_VXSNAN;
    f = Summaries(f);
    if ((f & FPSCR_VXSNAN) && (enables & FPSCR_VE)) return {0, 0, f};
    uint64_t dest = n;
    if (single) {
      // Dropping 29 of the 52 fraction bits leaves the single's 23, quiet bit included.
      dest = ((n >> 32) & 0x80000000ULL) | 0x7F800000ULL | ((n >> 29) & 0x7FFFFF);
    }
    return {1, dest, f | (0x11u << 12)};
  }

  const int prec = single ? 24 : 53;
  const mpfr_rnd_t rnd = kRnd[mode];
  Mp A(53), B(53), C(53), R(prec), X(256);
  mpfr_set_d(A.v, ToD(a), MPFR_RNDN);
  mpfr_set_d(B.v, ToD(b), MPFR_RNDN);
  mpfr_set_d(C.v, ToD(c), MPFR_RNDN);

  mpfr_clear_flags();
  int t = Compute(op, R.v, A.v, B.v, C.v, rnd);
  if (mpfr_nan_p(R.v)) {
    uint32_t bit = FPSCR_VXISI;
    if (op == Op::Mul) bit = FPSCR_VXIMZ;
    // Only inf/inf and 0/0 reach this point, so a alone decides.
    if (op == Op::Div) bit = mpfr_inf_p(A.v) ? FPSCR_VXIDI : FPSCR_VXZDZ;
    if (IsFma(op) && ((mpfr_inf_p(A.v) && mpfr_zero_p(C.v)) || (mpfr_zero_p(A.v) && mpfr_inf_p(C.v)))) {
      bit = FPSCR_VXIMZ;
    }
    uint32_t f = Summaries(start | bit);
    if (enables & FPSCR_VE) return {0, 0, f};
    return {1, single ? 0x7FC00000ULL : 0x7FF8000000000000ULL, f | (0x11u << 12)};
  }
  if (mpfr_divby0_p()) {
    uint32_t f = Summaries(start | FPSCR_ZX);
    if (enables & FPSCR_ZE) return {0, 0, f};
    uint64_t dest = Bits(R.v, single);
    return {1, dest, f | (ClassCode(dest, !single) << 12)};
  }

  // Tininess before rounding, from a value that is never rounded across
  // the smallest normal.
  Compute(op, X.v, A.v, B.v, C.v, MPFR_RNDZ);
  // MPFR significands lie in [1/2, 1), so 2^-126 is 0.5 * 2^-125.
  const long emin_normal = single ? -125 : -1021;  // MPFR exponent of the smallest normal
  const bool tiny = !mpfr_zero_p(X.v) && !mpfr_inf_p(X.v) && mpfr_get_exp(X.v) < emin_normal;
  const long emax = single ? 128 : 1024;
  const bool overflow = mpfr_regular_p(R.v) && mpfr_get_exp(R.v) > emax;

  uint32_t f = start;
  int status = 1;
  uint64_t dest;
  // FR: the delivered magnitude is above the exact one.
  auto rounded_up = [](int tern, bool negative) { return tern != 0 && ((tern > 0) != negative); };
  const bool negative = mpfr_signbit(R.v) != 0;

  if ((overflow && (enables & FPSCR_OE)) || (tiny && (enables & FPSCR_UE))) {
    // Enabled: the unbounded rounding, scaled into range.
    long scale = single ? 192 : 1536;
    // Scaling by a power of two is exact, so t still describes the original rounding.
    mpfr_mul_2si(R.v, R.v, overflow ? -scale : scale, MPFR_RNDN);
    f |= overflow ? FPSCR_OX : FPSCR_UX;
    if (t) f |= FPSCR_XX | FPSCR_FI;
    if (rounded_up(t, negative)) f |= FPSCR_FR;
    dest = D(mpfr_get_d(R.v, MPFR_RNDN));
    if (single) status = 2;
  } else {
    mpfr_exp_t old_emin = mpfr_get_emin(), old_emax = mpfr_get_emax();
    mpfr_set_emin(single ? -148 : -1073);
    mpfr_set_emax(emax);
    t = mpfr_check_range(R.v, t, rnd);
    // Passing t in lets MPFR correct for the earlier rounding instead of rounding twice.
    t = mpfr_subnormalize(R.v, t, rnd);
    // Later computations need the wide range again.
    mpfr_set_emin(old_emin);
    mpfr_set_emax(old_emax);
    dest = Bits(R.v, single);
    if (overflow) {
      // rounded_up would leave FR clear when truncation delivers the largest finite value, so it
      // is not consulted.
      f |= FPSCR_OX | FPSCR_XX | FPSCR_FI | FPSCR_FR;
    } else {
      if (t) f |= FPSCR_XX | FPSCR_FI;
      if (rounded_up(t, negative)) f |= FPSCR_FR;
      if (tiny && t) f |= FPSCR_UX;
    }
  }
  const bool dbl = !single || status == 2;
  // The sign flips after rounding, so directed modes apply to the value before negation. A scaled
  // single is in double format and flips bit 63.
  if (Negated(op)) dest ^= dbl ? 0x8000000000000000ULL : sign_bit;
  f = Summaries(f) | (ClassCode(dest, dbl) << 12);
  return {status, dest, f};
}

}  // namespace fptest
