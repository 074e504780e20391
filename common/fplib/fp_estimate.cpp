// Reciprocal and reciprocal-square-root estimates: the table-driven
// estimators of the estimate instructions with their special-operand frames,
// and the FP160 estimates of the vector-scalar routines.
#include "common/fplib/fp_estimate.h"

#include "common/fplib/fp_internal.h"
#include "common/fplib/fpscr.h"

using namespace fplib;

namespace {

// Computes table-driven reciprocals and reciprocal square roots of doubles and singles. Two
// frames, FPEst_Reciprocal and core_frsqrte_emul, settle zeros, NaNs, infinities and, for the
// root, negative operands themselves, let an FP_Option choose between two estimators for the rest,
// and hand the FP160 value to FP_Convert_ExceptionHandler in the FPSCR's rounding mode. The
// FP160_* estimates screen nothing: they build the FP160 directly from a finite nonzero operand
// and return an inexact bit. Both groups split operands with SplitDP or SplitSP, whose normalised
// denormals let one exponent formula serve normal and denormal operands alike.
constexpr uint64_t kFracMask = 0xFFFFFFFFFFFFFULL;
constexpr uint64_t kImplicit = 1ULL << 52;
constexpr uint64_t kKeep20 = 0xFFFFF00000000ULL;  // the top 20 fraction bits
constexpr uint64_t kDefaultNaN = 0x7FF8000000000000ULL;
constexpr uint64_t kLargest = 0x7FEFFFFFFFFFFFFFULL;
constexpr uint64_t kInfinity = 0x7FF0000000000000ULL;

// A double split for the estimators: a denormal is normalised, n counting
// the shifts that bring its leading one to the implicit position.
struct DPParts {
  uint64_t sign;
  int32_t E;     // exponent field, or 1 - n for a denormal
  uint64_t F;    // 52-bit fraction (after normalisation)
  int32_t n;     // normalising shifts (0 for a normal number)
};

DPParts SplitDP(uint64_t bits) {
  DPParts p{bits >> 63, static_cast<int32_t>((bits >> 52) & 0x7FF), bits & kFracMask, 0};
  // Zero has to skip the loop, which would never find a leading one; it comes back with E, F and n
  // all 0. The smallest denormal, fraction 1, takes 52 shifts and gets E = -51.
  if (p.E == 0 && p.F != 0) {
    uint64_t f = p.F;
    while (!(f & kImplicit)) {
      f <<= 1;
      p.n++;
    }
    p.F = f & kFracMask;
    p.E = 1 - p.n;
  }
  return p;
}

struct SPParts {
  uint32_t sign;
  int32_t E;
  uint32_t F;
};

// Works as SplitDP does, with the implicit position at bit 23, but keeps no shift count: E = 1 - n
// already carries it.
SPParts SplitSP(uint32_t word) {
  SPParts p{word >> 31, static_cast<int32_t>((word >> 23) & 0xFF), word & 0x7FFFFF};
  if (p.E == 0 && p.F != 0) {
    int32_t n = 0;
    uint32_t f = p.F;
    while (!(f & (1u << 23))) {
      f <<= 1;
      n++;
    }
    p.F = f & 0x7FFFFF;
    p.E = 1 - n;
  }
  return p;
}

void StoreDP(FP160* fp, uint64_t bits, const char* label) { FP160_From_DP(fp, &bits, label); }

bool IsNaNDP(uint64_t d) { return (d & 0x7FF0000000000000ULL) == kInfinity && (d & kFracMask); }
bool IsInfDP(uint64_t d) { return (d & 0x7FFFFFFFFFFFFFFFULL) == kInfinity; }
bool IsZeroDP(uint64_t d) { return (d & 0x7FFFFFFFFFFFFFFFULL) == 0; }

// Overflow result of a rounding mode: infinity or the largest finite value.
uint64_t OverflowResult(uint32_t mode, uint64_t sign) {
  // A directed mode stops at the largest finite value when it points back toward zero for this
  // sign: a negative overflow toward plus infinity gives 0xFFEFFFFFFFFFFFFF, a positive one gives
  // infinity.
  bool largest = mode == FP_ROUND_TOWARD_ZERO || (mode == FP_ROUND_TOWARD_PLUS_INF && sign) ||
                 (mode == FP_ROUND_TOWARD_MINUS_INF && !sign);
  return (sign << 63) | (largest ? kLargest : kInfinity);
}

// A single result is widened back to a double, keeping the flags the
// delivery left on the value.
void WidenSingle(FP160* fp, uint64_t* result) {
  // Taken before fp is refilled from the single and merged back after the conversion, so the flags
  // of both steps end up on the value. The single is read from and the double written to the same
  // result word.
  uint32_t flags = fp->exceptions, detail = fp->invalid_detail;
  FP160_From_SP(fp, result, 0, 0, "FP_Convert64_ExceptionHandler::tmp(single)");
  FP160_Convert64(fp, FP_ROUND_TOWARD_ZERO, result, 2);
  fp->exceptions |= flags;
  fp->invalid_detail |= detail;
}

}  // namespace

// --- Estimators ------------------------------------------------------------------

void DP_Reciprocal_Estimate_128x12(const uint64_t* operand, FP160* fp) {
  DPParts p = SplitDP(*operand);
  // For a significand above 1 the reciprocal lies in the binade below the negated exponent, so the
  // field is 1023 - (E - 1023) - 1. For 1.0, E = 1023 gives 1022, and entry 0xFE0 makes the
  // estimate about 0.996.
  int32_t field = 2045 - p.E;
  uint64_t mantissa = static_cast<uint64_t>(DP_Recip_128x12_Table[(p.F >> 45) & 127]) << 40;
  uint64_t result;
  // Reached only by denormals that needed three or more shifts: n = 3 gives E = -2 and field 2047.
  if (field > 2046) {
    result = (p.sign << 63) | kInfinity;
  } else {
    if (field < 0) {
      mantissa = -field >= 64 ? 0 : mantissa >> -field;
      field = 0;
    }
    result = (p.sign << 63) | (static_cast<uint64_t>(field) << 52) | mantissa;
  }
  StoreDP(fp, result, "DP_Reciprocal_Estimate_128x12::result");
}

// Rounds the fraction to its top nbits fraction bits. The implicit bit is expected at bit 52 of
// *fraction; *inexact is only ever set, so the caller clears it first, and nbits of 52 or more
// changes nothing.
void DP_RoundFraction(uint32_t sign, int32_t* exponent, uint64_t* fraction, int nbits, uint32_t mode,
                      int* inexact) {
  int k = 52 - nbits;
  if (k <= 0) return;
  // At 53 the mask already covers the implicit bit too, so a larger count would drop nothing more
  // and could push the shifts out of range.
  if (k > 53) k = 53;
  uint64_t mask = (1ULL << k) - 1;
  uint64_t dropped = *fraction & mask;
  uint64_t kept = *fraction & ~mask;
  if (dropped) *inexact = 1;
  bool incr = false;
  if (dropped) {
    uint64_t half = 1ULL << (k - 1);
    if (mode == FP_ROUND_NEAREST_EVEN) {
      // Up when above half, or on a tie when the last kept bit is odd: with k = 2, low bits 110
      // round up and 010 round down. Toward zero matches no branch and just truncates.
      incr = (dropped & half) && ((dropped & (half - 1)) || (kept & (1ULL << k)));
    } else if (mode == FP_ROUND_TOWARD_PLUS_INF) {
      incr = sign == 0;
    } else if (mode == FP_ROUND_TOWARD_MINUS_INF) {
      incr = sign == 1;
    }
  }
  if (incr) kept += 1ULL << k;
  // A carry out of the implicit bit means the significand reached 2.0, so it is halved and the
  // exponent raised.
  if (kept & (1ULL << 53)) {
    kept >>= 1;
    *exponent += 1;
  }
  *fraction = kept;
}

// Interpolates linearly: the top 6 fraction bits choose a segment and the next 11 measure the
// distance into it. The operand must be finite and nonzero, as FPEst_Reciprocal ensures, because
// the exponent arithmetic has no case for the others.
void Ostrel_RecipEst_DP(FPInstr* record, FP160* fp, uint64_t* result, const uint64_t* operand) {
  DPParts p = SplitDP(*operand);
  int32_t e = p.n ? -1022 - p.n : p.E - 1023;
  int32_t r = -e - 1;
  unsigned i = (p.F >> 46) & 63;
  uint64_t m = (p.F >> 35) & 0x7FF;
  // The 18-bit base shifted by 7 and then 28 puts its leading one at bit 52, the implicit
  // position. For 1.0 the base 0x3FFF8 stands uncorrected, r is -1, and the result is
  // 0x3FEFFFC000000000.
  uint64_t est = ((static_cast<uint64_t>(Ostrel_Recip_Base[i]) << 7) - Ostrel_Recip_Slope[i] * m) << 28;
  uint32_t mode = FP_Read_FPSCR(record) & FPSCR_RN;
  uint32_t mark = 0;
  uint64_t value;

  // r reaches 1024 when a denormal operand needed three shifts or more, since r = 1021 + n there.
  if (r >= 1024) {
    value = OverflowResult(mode, p.sign);
    Update_FPSCR_Exceptions(record, FPSCR_OX, 1);
    Update_FPSCR_Exceptions(record, FPSCR_FI, 1);
    mark = FP160_EXC_OVERFLOW;
  } else if (r == -1024 || r == -1023) {
    int inexact = 0;
    // Distance to the denormal format: 1 for r = -1023 and 2 for r = -1024, the lowest r a finite
    // operand gives. The shift moves the implicit bit into the fraction, where a denormal must
    // hold it explicitly.
    int32_t shift = -1022 - r;
    DP_RoundFraction(static_cast<uint32_t>(p.sign), &r, &est, r + 1074, mode, &inexact);
    // r = -1023 makes the exponent field below 0, which marks a denormal.
    if (r < -1022) r = -1023;
    est = (est >> shift) & kKeep20;
    if (inexact) {
      Update_FPSCR_Exceptions(record, FPSCR_UX, 1);
      Update_FPSCR_Exceptions(record, FPSCR_FI, 1);
      mark = FP160_EXC_UNDERFLOW;
    }
    value = (p.sign << 63) | est | (static_cast<uint64_t>(r + 1023) << 52);
  } else {
    // The mask also removes the implicit bit, which would otherwise be ORed into the exponent
    // field.
    est &= kKeep20;
    value = (p.sign << 63) | est | (static_cast<uint64_t>(r + 1023) << 52);
  }
  *result = value;
  StoreDP(fp, value, "Ostrel_RecipEst_DP::result");
  if (mark) Mark_Exception(fp, mark, 0, "Ostrel_RecipEst_DP", "fres round to double");
}

void frsqrte_Estimate16(FPInstr*, FP160* fp, uint64_t value) {
  DPParts p = SplitDP(value);
  int32_t e = p.E - 1023;
  // Halving with an arithmetic shift rounds down, so an odd exponent leaves a factor of 2 in the
  // significand, and the second half of the table covers that. For 4.0, e = 2 gives field 1021 and
  // entry 241, about 0.485. No sign is stored: the frame passes positive operands only.
  int32_t field = 1022 - (e >> 1);
  uint64_t mantissa = static_cast<uint64_t>(Frsqrte_16_Table[((p.F >> 49) & 7) + 8 * (e & 1)]) << 44;
  StoreDP(fp, (static_cast<uint64_t>(field) << 52) | mantissa, "frsqrte::result");
}

void frsqrte_Estimate128(FPInstr*, FP160* fp, uint64_t value) {
  DPParts p = SplitDP(value);
  int32_t e = p.E - 1023;
  int32_t field = 1022 - (e >> 1);
  unsigned i = 64 * (e & 1) + ((p.F >> 46) & 63);
  uint64_t m = (p.F >> 35) & 0x7FF;
  uint64_t base = Frsqrte_128_Base[i], slope = Frsqrte_128_Slope[i];
  uint64_t mantissa;
  // The odd bases are 16 bits wide and the even ones 18, hence the different scales. Either way
  // the mask drops the implicit bit and the shift leaves 20 fraction bits, at 32 to 51.
  if (e & 1) {
    mantissa = ((base * 1024 - slope * m) & 0x1FFFFE0) << 27;
  } else {
    mantissa = ((base * 128 - slope * m) & 0xFFFFF0) << 28;
  }
  StoreDP(fp, (static_cast<uint64_t>(field) << 52) | mantissa, "frsqrte::result");
}

// --- Special-operand frames --------------------------------------------------

int core_frsqrte_emul(FPInstr* record, FP160* fp, uint64_t* result, const uint64_t* operand, int single) {
  static const char* const kName = "core_frsqrte_emul";
  const uint32_t fpscr = FP_Read_FPSCR(record);
  const uint32_t mode = fpscr & FPSCR_RN;
  const uint64_t b = *operand;
  const uint64_t sign = b >> 63;
  int ok = 1;

  // Has to precede the sign test, so that -0 yields -infinity with a zero divide and not the
  // invalid square root of a negative.
  if (IsZeroDP(b)) {
    *result = (sign << 63) | kInfinity;
    StoreDP(fp, *result, "frsqrte::op_B(zero)");
    Mark_Exception(fp, FP160_EXC_ZERO_DIVIDE, 0, kName, "Attempt to perform reciprocal of zero value");
    ok = (fpscr & FPSCR_ZE) ? 0 : 1;
  } else if (IsNaNDP(b)) {
    // Setting the quiet bit first keeps the value a NaN even when the single form clears the 29
    // bits a single cannot hold. Signalling is therefore judged from the untouched operand b.
    uint64_t q = b | 0x0008000000000000ULL;
    if (single) q &= ~0x1FFFFFFFULL;
    *result = q;
    bool snan = !(b & 0x0008000000000000ULL);
    StoreDP(fp, q, "frsqrte::op_B(NaN)");
    if (snan) {
      Mark_Exception(fp, FP160_EXC_SNAN, 0, kName, "SNaN operand");
      ok = (fpscr & FPSCR_VE) ? 0 : 1;
    } else {
      Mark_Exception(fp, FP160_EXC_QNAN, 0, kName, "QNaN operand");
    }
  } else if (IsInfDP(b) && !sign) {
    *result = 0;
    StoreDP(fp, 0, "frsqrte::op_B(INF)");
  } else if (IsInfDP(b)) {
    *result = kDefaultNaN;
    StoreDP(fp, kDefaultNaN, "frsqrte::op_B(INF)");
    Update_FPSCR_Exceptions(record, FPSCR_VXSQRT, 1);
    Mark_Exception(fp, FP160_EXC_INVALID, FP160_INV_SQRT_NEG_INF, kName, "Attempt to perform sqrt(-INF)");
    ok = (fpscr & FPSCR_VE) ? 0 : 1;
  } else if (sign) {
    *result = kDefaultNaN;
    StoreDP(fp, kDefaultNaN, "frsqrte::op_B(neg)");
    Update_FPSCR_Exceptions(record, FPSCR_VXSQRT, 1);
    Mark_Exception(fp, FP160_EXC_INVALID, FP160_INV_SQRT_NEG, kName, "Attempt to perform sqrt(negative)");
    ok = (fpscr & FPSCR_VE) ? 0 : 1;
  } else if (FP_Option(record, FPOPT_FP_RE_SARNEL6_LIKE)) {
    frsqrte_Estimate128(record, fp, b);
  } else {
    frsqrte_Estimate16(record, fp, b);
  }

  if (!single) {
    FP_Convert_ExceptionHandler(record, fp, result, 0, 2, mode, 0);
  } else {
    // Only the single form looks at the delivery's status: unless it is 2, the single in *result
    // is widened to a double in place.
    int status = FP_Convert_ExceptionHandler(record, fp, result, 0, 0, mode, 1);
    if (status != 2) WidenSingle(fp, result);
  }
  return ok;
}

// Unlike core_frsqrte_emul, this returns the delivery's status and does not consult the enable
// bits itself.
int FPEst_Reciprocal(FPInstr* record, FP160* fp, uint64_t* result, const uint64_t* operand, int single) {
  static const char* const kName = "FPEst_Reciprocal";
  const uint64_t b = *operand;
  const uint64_t sign = b >> 63;
  if (IsNaNDP(b)) {
    StoreDP(fp, b, "FPEst_Reciprocal::op_B(NaN)");
    // Asked before FP160_MakeQNaN, which would erase the difference between the two kinds of NaN.
    bool snan = FP160_IsSNaN(fp);
    FP160_MakeQNaN(fp);
    if (snan) {
      Mark_Exception(fp, FP160_EXC_SNAN, 0, kName, "SNaN operand");
    } else {
      Mark_Exception(fp, FP160_EXC_QNAN, 0, kName, "QNaN operand");
    }
  } else if (IsInfDP(b)) {
    StoreDP(fp, sign << 63, "FPEst_Reciprocal::op_B(INF)");
  } else if (!IsZeroDP(b)) {
    // Ostrel_RecipEst_DP may update the FPSCR and writes *result itself, while the 128-entry
    // estimator fills only fp; both values then pass through the common delivery below.
    if (FP_Option(record, FPOPT_FP_RE_SARNEL6_LIKE)) {
      Ostrel_RecipEst_DP(record, fp, result, operand);
    } else {
      DP_Reciprocal_Estimate_128x12(operand, fp);
    }
  } else {
    StoreDP(fp, (sign << 63) | kInfinity, "FPEst_Reciprocal::op_B(zero)");
    Mark_Exception(fp, FP160_EXC_ZERO_DIVIDE, 0, kName, "Attempt to perform reciprocal of zero value");
  }
  uint32_t mode = FP_Read_FPSCR(record) & FPSCR_RN;
  int status = FP_Convert_ExceptionHandler(record, fp, result, 0, single ? 0 : 2, mode, single);
  if (single && status != 2) WidenSingle(fp, result);
  return status;
}

// --- FP160 estimates of the vector-scalar routines ---------------------------

namespace {

// The reciprocal estimate of a double or, with `single`, of a single: the
// table entry of the fraction's top 5 bits, corrected by its next 10. The
// same 26-bit estimate serves both formats; its lowest bit is the inexact
// bit returned, and is dropped from the significand.
uint32_t Reciprocal_Estimate(uint64_t bits, bool single, FP160* fp) {
  uint32_t sign;
  int32_t E;
  uint64_t F;
  if (single) {
    const SPParts p = SplitSP(static_cast<uint32_t>(bits));
    sign = p.sign;
    E = p.E;
    F = p.F;
  } else {
    const DPParts p = SplitDP(bits);
    sign = static_cast<uint32_t>(p.sign);
    E = p.E;
    F = p.F;
  }
  const int fraction_bits = single ? 23 : 52;
  const int32_t bias = single ? 127 : 1023;
  const char* const name = single ? "FP160_Reciprocal_Estimate_SP" : "FP160_Reciprocal_Estimate_DP";
  unsigned i = static_cast<unsigned>(F >> (fraction_bits - 5)) & 31;
  uint64_t m = (F >> (fraction_bits - 15)) & 0x3FF;
  // Base and slope are scaled so that the leading one falls at bit 24, and dropping the lowest bit
  // leaves a 24-bit significand. For 1.0 this is 32764 * 1024 = 0x1FFF000, so 0xFFF800 with
  // exponent -1, just under 1.
  uint64_t est = (static_cast<uint64_t>(VMX_Recip_Est_Base[i]) << 10) - VMX_Recip_Est_Slope[i] * m;
  uint32_t inexact = static_cast<uint32_t>(est & 1);
  if (DebugFlag_IsOn(DEBUG_PAIREDS)) DEBUG_MESSAGE("PAIREDS", nullptr, nullptr, "----> f_inexact=%d", inexact);
  FP160_Init(fp, single ? "FP160_Reciprocal_Estimate_SP::result" : "FP160_Reciprocal_Estimate_DP::result");
  fp->sign = sign;
  fp->exponent = FP160_BIAS + static_cast<uint32_t>(bias - 1 - E);
  FP160_SetSignificand(fp, 0, est >> 1);
  // The exponent field the result would need. Past the format's maximum only the overflow mark is
  // added; exponent and significand stay as computed. A double of 2^-1025 has E = -2 and needs
  // 2047, above 2046.
  int32_t biased = 2 * bias - 1 - E;
  if (biased > 2 * bias) {
    Mark_Exception(fp, FP160_EXC_OVERFLOW, 0, name, "Exponent (%d) greater than %s maximum", biased,
                   single ? "SP" : "DP");
  }
  FP160_Normalize(fp);
  return inexact;
}

}  // namespace

uint32_t FP160_Reciprocal_Estimate_DP(uint64_t bits, FP160* fp) { return Reciprocal_Estimate(bits, false, fp); }

uint32_t FP160_Reciprocal_Estimate_SP(uint32_t word, FP160* fp) { return Reciprocal_Estimate(word, true, fp); }

// The operand's sign is ignored, and zeros, infinities and NaNs get no special treatment, so
// callers have to sort those out beforehand.
uint32_t FP160_Reciprocal_Sqrt_Estimate_DP(uint64_t bits, FP160* fp, int cut) {
  DPParts p = SplitDP(bits);
  const int32_t odd = p.E & 1;
  // Parity here is that of the biased exponent, so odd means an even true exponent. 1.0 (E = 1023)
  // and 2.0 (E = 1024) both give h = 512 and exponent -1, and 4.0 gives h = 513 and exponent -2.
  const int32_t h = (p.E + 1) >> 1;  // floor, also for a negative exponent
  unsigned i = static_cast<unsigned>(((p.F >> 48) & 15) + 16 * odd);
  uint64_t m = (p.F >> 37) & 0x7FF;
  uint64_t est = (static_cast<uint64_t>(VMX_RSqrt_Est_Base[i]) << 40) - ((VMX_RSqrt_Est_Slope[i] * m) << 29);
  // Bases for an even E have 16 bits and those for an odd E 15, so the extra shift brings either
  // leading one to bit 52.
  uint64_t sig = odd ? est >> 2 : est >> 3;
  if (cut) sig &= ~0x1FFFFFFFULL;
  // These are exactly the bits that cut clears from sig, two or three of them, and they are
  // reported even when cut is 0 and sig still holds them.
  uint32_t inexact = odd ? ((est >> 29) & 3) != 0 : ((est >> 29) & 7) != 0;
  FP160_Init(fp, "FP160_Reciprocal_Sqrt_Estimate_DP::result");
  fp->exponent = FP160_BIAS + static_cast<uint32_t>(511 - h);
  FP160_SetSignificand(fp, 1, sig);
  FP160_Normalize(fp);
  return inexact;
}

uint32_t FP160_Reciprocal_Sqrt_Estimate_SP(uint32_t word, FP160* fp) {
  SPParts p = SplitSP(word);
  const int32_t odd = p.E & 1;
  const int32_t h = (p.E + 1) >> 1;
  unsigned i = static_cast<unsigned>(((p.F >> 19) & 15) + 16 * odd);
  uint32_t m = (p.F >> 8) & 0x7FF;
  // The same estimate as the double form without its 29 trailing zeros. The shift below always
  // loses the low two or three bits, which the inexact test reads from est.
  uint32_t est = (static_cast<uint32_t>(VMX_RSqrt_Est_Base[i]) << 11) - VMX_RSqrt_Est_Slope[i] * m;
  uint32_t sig = odd ? est >> 2 : est >> 3;
  uint32_t inexact = odd ? (est & 3) != 0 : (est & 7) != 0;
  FP160_Init(fp, "FP160_Reciprocal_Sqrt_Estimate_SP::result");
  fp->exponent = FP160_BIAS + static_cast<uint32_t>(63 - h);
  FP160_SetSignificand(fp, 0, sig);
  FP160_Normalize(fp);
  return inexact;
}

// Clears the low bits of *value, leaving sign, exponent and the top estimate_precision + 1
// fraction bits; a null thread counts as precision 0. For precision 11, n is 40 and 12 fraction
// bits stay.
void DP_TruncateEstimate(FPThread* thread, uint64_t* value, uint64_t* mask_out) {
  int32_t p = thread ? thread->estimate_precision : 0;
  int32_t n = 51 - p;
  // The outer cases keep the shift defined: a precision of 51 or more clears nothing, and one of
  // -13 or less clears the whole word.
  uint64_t mask = n >= 64 ? ~0ULL : n <= 0 ? 0 : (1ULL << n) - 1;
  *value &= ~mask;
  if (mask_out) *mask_out = mask;
}
