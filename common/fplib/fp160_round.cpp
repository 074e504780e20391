// Rounding of an FP160 significand to double or single width and the two
// converters out of FP160, with the graph-mode variant of the single one.
#include "common/fplib/fp_internal.h"

using namespace fplib;

// Cuts the significand to the target width and rounds it once. The fields go to exp_out and
// frac_out, while fp itself receives marks only. A return of 1 means that the increment moved the
// exponent; a caller that rebuilds fp from the fraction has to add that itself, as
// DeliverAdjustedSingle does.
int FP160_RoundSignificand(FP160* fp, uint32_t mode, int double_flag, uint32_t* exp_out,
                           uint64_t* frac_out, int keep_positions) {
  // S brings the integer bit, bit 62 of sig_hi, to the implicit-bit place: 62 - 10 = 52 for
  // double, 62 - 39 = 23 for single. Bits 1 to 53 or 1 to 24 are kept, so g is the first bit
  // dropped.
  unsigned S = double_flag ? 10 : 39;
  unsigned g = double_flag ? 54 : 25;
  const uint32_t max_exp = double_flag ? 2047 : 255;
  const uint64_t implicit = double_flag ? (1ULL << 52) : (1ULL << 23);

  uint32_t expo = (fp->exponent - FP160_BIAS) + (double_flag ? 1023 : 127);
  if (expo == 0 && !keep_positions) {
    // Already shifted into the denormal position: the integer bit lands in
    // the most significant fraction bit.
    S += 1;
    g -= 1;
  }
  u128 v = Sig(fp);
  unsigned G = BitOf(v, g);
  unsigned R = BitOf(v, g + 1);
  // An Inexact mark already in fp counts as sticky, so bits lost in earlier steps still break a
  // tie. A caller whose value is exact as it stands must clear the mark first.
  unsigned X = ((v & LowMask(g + 2)) != 0 || (fp->exceptions & FP160_EXC_INEXACT)) ? 1 : 0;
  uint32_t grx = 4 * G + 2 * R + X;
  uint64_t frac = (fp->sig_hi & ~FP160_CARRY_BIT) >> S;
  int carried = 0;

  if (grx) {
    Mark_Exception(fp, FP160_EXC_INEXACT, 0, "FP160_RoundSignificand",
                   "GRX bits (0x%01X) non-zero, precision loss", grx);
    if (FP_Round_Incr_Fract(mode, fp->sign, static_cast<uint32_t>(frac & 1), grx)) {
      frac += 1;
      Mark_Exception(fp, FP160_EXC_ROUND_UP, 0, "FP160_RoundSignificand",
                     "Round mode indicates fraction increment");
      // This bit is one above the kept ones. For a double, 53 ones plus the increment give 1 <<
      // 53, which is halved to the implicit bit alone with the exponent raised. In the denormal
      // position the same test finds the implicit bit itself, so no shift is needed.
      if (frac & (1ULL << (63 - S))) {
        if (expo != 0) {
          frac >>= 1;
          expo += 1;
          if (expo == max_exp) {
            Mark_Exception(fp, FP160_EXC_OVERFLOW, 0, "FP160_RoundSignificand",
                           "Rounding caused exponent to exceed max");
            *exp_out = max_exp;
            *frac_out = 0;
            return 1;
          }
        } else {
          expo = 1;  // a denormal rounded up to the smallest normal
        }
        carried = 1;
      }
    } else {
      // A Round-Up mark from an earlier pass is dropped here, but grx = 0 leaves it untouched, so
      // code that rounds twice clears it beforehand.
      UnMark_Exception(fp, FP160_EXC_ROUND_UP, "FP160_RoundSignificand",
                       "Rounding down, no fraction increment");
    }
  }
  if (!(frac & implicit)) {
    expo = 0;  // denormal or zero; the fraction stays whole
  } else {
    frac &= implicit - 1;
  }
  *exp_out = expo;
  *frac_out = frac;
  return carried;
}

uint64_t FP160_Convert64(FP160* fp, uint32_t mode, uint64_t* destination, int no_wrap) {
  FP160_TraceValue("FP160_Convert64", fp);
  uint32_t expo = 0;
  uint64_t frac = 0;
  if (fp->exponent == 0) {
    if (Sig(fp) & LowMask(2)) {
      Mark_Exception(fp, FP160_EXC_UNDERFLOW, 0, "FP160_Convert64", "FP160 is a denormal");
    }
  } else if (fp->exponent == FP160_EXP_SPECIAL) {
    expo = 2047;
    frac = (fp->sig_hi >> 10) & 0xFFFFFFFFFFFFFULL;
  } else {
    int64_t e = Unbiased(fp);
    int64_t B = e + 1023;
    // With no_wrap 0 an exponent out of range is taken modulo 2048: B = 2050 becomes 2 and goes to
    // the normal branch, where rounding works with 2050 again until the final assembly masks it to
    // 2.
    if (no_wrap == 0 && (B > 2047 || B < -51)) B &= 0x7FF;
    if (B >= 2047) {
      // Infinity is chosen whatever the rounding mode; FP_Convert_ExceptionHandler replaces it
      // with the largest finite value where the mode calls for that.
      Mark_Exception(fp, FP160_EXC_OVERFLOW, 0, "FP160_Convert64", "FP160 exponent (%d) too large for DP",
                     static_cast<int>(e));
      expo = 2047;
      frac = 0;
      Mark_Exception(fp, FP160_EXC_ROUND_UP, 0, "FP160_Convert64",
                     "FP160 overflow fraction would be rounded up");
    } else if (B > 0) {
      FP160_RoundSignificand(fp, mode, 1, &expo, &frac, 0);
    } else if (B >= -52) {
      // B = -52 covers magnitudes from half the smallest denormal up, which may still round to it.
      // Smaller ones fall through to a signed zero.
      Mark_Exception(fp, FP160_EXC_UNDERFLOW, 0, "FP160_Convert64", "FP160 representable as DP denorm");
      // The exception handler may rescale and convert the same fp again, so the full-width
      // significand has to survive the denormalizing shift. Exception marks are not rolled back.
      uint32_t saved_exp = fp->exponent;
      uint64_t saved_hi = fp->sig_hi, saved_lo = fp->sig_lo;
      FP160_Denormalize(fp, static_cast<uint32_t>(-B));
      FP160_RoundSignificand(fp, mode, 1, &expo, &frac, 0);
      fp->exponent = saved_exp;
      fp->sig_hi = saved_hi;
      fp->sig_lo = saved_lo;
    } else {
      Mark_Exception(fp, FP160_EXC_UNDERFLOW, 0, "FP160_Convert64", "FP160 exponent(%d) too small for DP",
                     static_cast<int>(e));
    }
  }
  // An exponent that was allowed to wrap keeps its low 11 bits.
  uint64_t d = (static_cast<uint64_t>(fp->sign & 1) << 63) | (static_cast<uint64_t>(expo & 0x7FF) << 52) |
               (frac & 0xFFFFFFFFFFFFFULL);
  *destination = d;
  return d;
}

int FP160_Convert32(FP160* fp, uint32_t mode, uint64_t* destination, int graph) {
  uint32_t expo = 0, frac = 0;
  int denormal = 0;
  if (fp->exponent == 0) {
    if (Sig(fp) & LowMask(2)) {
      Mark_Exception(fp, FP160_EXC_UNDERFLOW, 0, "FP160_Convert32", "FP160 is a denormal");
    }
  } else if (fp->exponent == FP160_EXP_SPECIAL) {
    expo = 255;
    frac = static_cast<uint32_t>((fp->sig_hi >> 39) & 0x7FFFFF);
    if (graph && frac == 0 && !FP160_IsNaN(fp)) {
      frac = 0x7FFFFF;
      UnMark_Exception(fp, FP160_EXC_ROUND_UP, "FP160_Convert32",
                       "Graph-mode and fraction is 0...rounding down");
    }
  } else {
    int64_t e = Unbiased(fp);
    int64_t B = e + 127;
    uint64_t f64 = 0;
    if (B > 254) {
      expo = 255;
      if (!graph) {
        Mark_Exception(fp, FP160_EXC_OVERFLOW, 0, "FP160_Convert32", "FP160 exponent(%d) too large for SP",
                       static_cast<int>(e));
        Mark_Exception(fp, FP160_EXC_ROUND_UP, 0, "FP160_Convert32",
                       "FP160 overflow fraction would be rounded up");
      } else if (B != 255) {
        frac = 0x7FFFFF;
        UnMark_Exception(fp, FP160_EXC_ROUND_UP, "FP160_Convert32",
                         "Graph-mode and saturating upper limit (exponent %d)", static_cast<int>(e));
      } else {
        // Graph mode uses exponent field 255 for ordinary numbers, so B = 255 is rounded normally
        // and saturates only if a carry takes it to 256.
        FP160_RoundSignificand(fp, mode, 0, &expo, &f64, 0);
        frac = static_cast<uint32_t>(f64);
        if (expo > 255) {  // graph mode has no infinity: saturate
          expo = 255;
          frac = 0x7FFFFF;
        }
      }
    } else if (B >= 1) {
      FP160_RoundSignificand(fp, mode, 0, &expo, &f64, 0);
      frac = static_cast<uint32_t>(f64);
    } else if (B >= -23) {
      Mark_Exception(fp, FP160_EXC_UNDERFLOW, 0, "FP160_Convert32", "FP160 representable as SP denorm");
      FP160_Denormalize(fp, static_cast<uint32_t>(-B));
      FP160_RoundSignificand(fp, mode, 0, &expo, &f64, 0);
      frac = static_cast<uint32_t>(f64);
      FP160_Normalize(fp);
      // This depends on the exponent before rounding, so a value that rounds up to the smallest
      // normal also returns 1 and is cleared by FP160_Convert32_Flush when flushing is asked for.
      denormal = 1;
    } else {
      Mark_Exception(fp, FP160_EXC_UNDERFLOW, 0, "FP160_Convert32", "FP160 exponent(%d) too small for SP",
                     static_cast<int>(e));
    }
  }
  uint32_t w = ((fp->sign & 1) << 31) | ((expo & 0xFF) << 23) | (frac & 0x7FFFFF);
  *destination = (*destination & 0xFFFFFFFF00000000ULL) | w;
  return denormal;
}

int FP160_Convert32_Flush(FP160* fp, uint32_t mode, uint64_t* destination, int flush, int graph) {
  int r = FP160_Convert32(fp, graph ? FP_ROUND_TOWARD_ZERO : mode, destination, graph);
  // The sign in bit 31 and the upper word of the container survive the flush.
  if (r == 1 && (graph || flush)) *destination &= ~0x7FFFFFFFULL;
  return r;
}

// --- Field setters ----------------------------------------------------------

void DP_SetExponent(uint64_t* d, uint32_t e) {
  *d = (*d & ~(0x7FFULL << 52)) | (static_cast<uint64_t>(e & 0x7FF) << 52);
}

void DP_SetFraction(uint64_t* d, uint64_t f) {
  *d = (*d & ~0xFFFFFFFFFFFFFULL) | (f & 0xFFFFFFFFFFFFFULL);
}

void DP_SetInf(uint64_t* d) { *d = (*d & 0x8000000000000000ULL) | 0x7FF0000000000000ULL; }

void SP_SetInf(uint64_t* container) {
  *container = (*container & 0xFFFFFFFF80000000ULL) | 0x7F800000ULL;
}

// Bits count from the most significant end: first = 1 and last = 8 give width 8, shift 23 and mask
// 0x7F800000, the single exponent field. A bad range leaves the word alone and returns 0.
uint32_t SP_SetBits(uint32_t* word, unsigned first, unsigned last, uint32_t value) {
  if (first > last || last > 31) return 0;
  unsigned width = last - first + 1;
  // Shifting a 32-bit one by 32 is undefined, hence the separate full-word case.
  uint32_t field = width == 32 ? 0xFFFFFFFFu : ((1u << width) - 1);
  unsigned shift = 31 - last;
  uint32_t mask = field << shift;
  *word = (*word & ~mask) | ((value & field) << shift);
  return mask;
}
