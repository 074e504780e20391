// Rounding of FP160 values to integral values, saturating extraction of
// integers, and the float-to-integer conversions of one instruction.
#include <cstdio>

#include "common/fplib/fp_internal.h"
#include "common/fplib/fpscr.h"

using namespace fplib;

void FP160_MakeIntegral(FP160* fp, uint32_t mode, int keep_nan) {
  static const char* const kName = "FP160_MakeIntegral";
  if (FP160_IsInf(fp)) return;
  if (FP160_IsNaN(fp)) {
    if (FP160_IsSNaN(fp)) {
      Mark_Exception(fp, FP160_EXC_SNAN, 0, kName, "Operand is SNaN");
    } else {
      Mark_Exception(fp, FP160_EXC_QNAN, 0, kName, "Operand is QNaN");
    }
    if (!keep_nan) FP160_MakeQNaN(fp);
    return;
  }
  if (FP160_IsZero(fp)) return;

  int32_t e = Unbiased(fp);
  u128 v = Sig(fp);
  unsigned guard = 0, round = 0, sticky = 0, lsb_pos = 1;
  if (e > 125) {
    FP160_Normalize(fp);
    return;
  }
  if (e < 0) {
    unsigned lost = 0;
    if (e < -127) {
      if (v & LowMask(1)) {
        Mark_Exception(fp, FP160_EXC_INEXACT, 0, kName, "Right-shift for exponent (%d) discards bits", e);
        lost = 1;
      }
      v &= ~LowMask(1);
    } else {
      if (v & LowMask(static_cast<unsigned>(128 + e))) {
        Mark_Exception(fp, FP160_EXC_INEXACT, 0, kName, "Right-shift for exponent (%d) discards bits", e);
        lost = 1;
      }
      uint64_t carry = fp->sig_hi & FP160_CARRY_BIT;
      v = ((v & LowMask(1)) >> (-e)) | (carry ? BitMask(0) : 0);
    }
    fp->exponent = FP160_BIAS;
    guard = BitOf(v, 2);
    round = BitOf(v, 3);
    sticky = ((v & LowMask(4)) != 0 || lost) ? 1 : 0;
    lsb_pos = 1;
    if (v & LowMask(2)) {
      SetSig(fp, v);
      Mark_Exception(fp, FP160_EXC_INEXACT, 0, kName, "Non-integral bits discarded (exponent %d)", 0);
      v &= ~LowMask(2);
    }
  } else {
    lsb_pos = static_cast<unsigned>(e) + 1;
    if (e == 125) {
      guard = BitOf(v, 127);
    } else if (e == 124) {
      guard = BitOf(v, 126);
      round = BitOf(v, 127);
    } else {
      guard = BitOf(v, e + 2);
      round = BitOf(v, e + 3);
      sticky = (v & LowMask(e + 4)) != 0;
    }
    if (v & LowMask(lsb_pos + 1)) {
      Mark_Exception(fp, FP160_EXC_INEXACT, 0, kName, "Non-integral bits discarded (exponent %d)", e);
      v &= ~LowMask(lsb_pos + 1);
    }
  }
  SetSig(fp, v);

  uint32_t grx = 4 * guard + 2 * round + sticky;
  if (FP_Round_Incr_Fract(mode, fp->sign, BitOf(v, lsb_pos), grx)) {
    Mark_Exception(fp, FP160_EXC_ROUND_UP, 0, kName, "Round mode and GRX bits (0x%01X) indicate round-up",
                   grx);
    v += BitMask(lsb_pos);
    if (v & BitMask(0)) {
      if (v & 1) {
        Mark_Exception(fp, FP160_EXC_INEXACT, 0, kName,
                       "Carry out of significand exponent increment causes right-shift to discard bits");
      }
      v >>= 1;
      fp->exponent += 1;
    }
    SetSig(fp, v);
  }
  FP160_Normalize(fp);
}

uint64_t FP160_Make_UInt64(FP160* fp, uint32_t mode) {
  static const char* const kName = "FP160_Make_UInt64";
  if (FP160_IsInf(fp) || (fp->exponent != 0 && Unbiased(fp) > 64)) {
    Mark_Exception(fp, FP160_EXC_OVERFLOW, 0, kName, "Operand is INF or too large for 64-bit unsigned integer");
    return fp->sign ? 0 : 0xFFFFFFFFFFFFFFFFULL;
  }
  FP160_MakeIntegral(fp, mode, 0);
  u128 v = 0;
  if (fp->exponent != 0) {
    int64_t shift = 126 - static_cast<int64_t>(Unbiased(fp));
    v = shift >= 128 ? 0 : SigNoCarry(fp) >> shift;
  }
  uint64_t hi = static_cast<uint64_t>(v >> 64), lo = static_cast<uint64_t>(v);
  if (fp->sign && v != 0) {
    Mark_Exception(fp, FP160_EXC_OVERFLOW, 0, kName, "Negative result");
    return 0;
  }
  if (hi) {
    Mark_Exception(fp, FP160_EXC_OVERFLOW, 0, kName, "Positive result > maximum positive unsigned integer");
    return 0xFFFFFFFFFFFFFFFFULL;
  }
  return lo;
}

int64_t FP160_Make_Int64(FP160* fp, uint32_t mode) {
  static const char* const kName = "FP160_Make_Int64";
  if (FP160_IsInf(fp) || (fp->exponent != 0 && Unbiased(fp) > 63)) {
    Mark_Exception(fp, FP160_EXC_OVERFLOW, 0, kName, "Operand is INF or too large for 64-bit integer");
    return fp->sign ? INT64_MIN : INT64_MAX;
  }
  FP160_MakeIntegral(fp, mode, 0);
  u128 v = 0;
  if (fp->exponent != 0) {
    int64_t shift = 126 - static_cast<int64_t>(Unbiased(fp));
    v = shift >= 128 ? 0 : SigNoCarry(fp) >> shift;
  }
  uint64_t hi = static_cast<uint64_t>(v >> 64), lo = static_cast<uint64_t>(v);
  if (!fp->sign) {
    if (hi == 0 && lo < 0x8000000000000000ULL) return static_cast<int64_t>(lo);
    Mark_Exception(fp, FP160_EXC_OVERFLOW, 0, kName, "Positive result > maximum positive signed integer");
    return INT64_MAX;
  }
  if (hi == 0 && lo <= 0x8000000000000000ULL) return static_cast<int64_t>(~lo + 1);
  Mark_Exception(fp, FP160_EXC_OVERFLOW, 0, kName, "Negative result > maximum negative signed integer");
  return INT64_MIN;
}

namespace {

// The integer of an integral value of at most 33 bits, rounded toward zero.
uint64_t SmallInteger(FP160* fp) {
  FP160_MakeIntegral(fp, FP_ROUND_TOWARD_ZERO, 0);
  if (fp->exponent == 0) return 0;
  int32_t shift = 62 - Unbiased(fp);
  uint64_t hi = fp->sig_hi & ~FP160_CARRY_BIT;
  return shift >= 64 ? 0 : hi >> shift;
}

}  // namespace

uint32_t FP160_Make_UInt32(FP160* fp) {
  static const char* const kName = "FP160_Make_UInt32";
  if (FP160_IsInf(fp) || (fp->exponent != 0 && Unbiased(fp) > 32)) {
    Mark_Exception(fp, FP160_EXC_OVERFLOW, 0, kName, "Operand is INF or too large for 32-bit unsigned integer");
    return fp->sign ? 0 : 0xFFFFFFFFu;
  }
  uint64_t v = SmallInteger(fp);
  if (!fp->sign && v > 0xFFFFFFFFu) {
    Mark_Exception(fp, FP160_EXC_OVERFLOW, 0, kName, "Positive result > maximum positive unsigned integer");
    return 0xFFFFFFFFu;
  }
  if (fp->sign && v != 0) {
    Mark_Exception(fp, FP160_EXC_OVERFLOW, 0, kName, "Negative result");
    return 0;
  }
  return static_cast<uint32_t>(v);
}

int32_t FP160_Make_Int32(FP160* fp) {
  static const char* const kName = "FP160_Make_Int32";
  if (FP160_IsInf(fp) || (fp->exponent != 0 && Unbiased(fp) > 31)) {
    Mark_Exception(fp, FP160_EXC_OVERFLOW, 0, kName, "Operand is INF or too large for 32-bit integer");
    return fp->sign ? INT32_MIN : INT32_MAX;
  }
  uint64_t v = SmallInteger(fp);
  if (!fp->sign) {
    if (v > 0x7FFFFFFFu) {
      Mark_Exception(fp, FP160_EXC_OVERFLOW, 0, kName, "Positive result > maximum positive signed integer");
      return INT32_MAX;
    }
    return static_cast<int32_t>(v);
  }
  if (v > 0x80000000u) {
    Mark_Exception(fp, FP160_EXC_OVERFLOW, 0, kName, "Negative result > maximum negative signed integer");
    return INT32_MIN;
  }
  return static_cast<int32_t>(-static_cast<int64_t>(v));
}

// --- Conversions of one instruction ------------------------------------------

namespace {

void TraceConv(const char* fmt, uint64_t v) {
  if (TraceFP()) DEBUG_MESSAGE("FP", nullptr, nullptr, fmt, static_cast<unsigned long long>(v));
}
void TraceConvText(const char* text) {
  if (TraceFP()) DEBUG_MESSAGE("FP", nullptr, nullptr, "%s", text);
}

void ClearFiFr(FPInstr* record) {
  Update_FPSCR_Exceptions(record, FPSCR_FI, 0);
  Update_FPSCR_Exceptions(record, FPSCR_FR, 0);
}

void SetFiFr(FPInstr* record, const FP160* tmp) {
  if (tmp->exceptions & FP160_EXC_INEXACT) Update_FPSCR_Exceptions(record, FPSCR_FI, 1);
  if (tmp->exceptions & FP160_EXC_ROUND_UP) Update_FPSCR_Exceptions(record, FPSCR_FR, 1);
}

// Invalid conversion of a NaN: VXCVI, and VXSNAN for a signalling one.
void NaNInvalid(FPInstr* record, const FP160* tmp) {
  Update_FPSCR_Exceptions(record, FPSCR_VXCVI, 1);
  if (FP160_IsSNaN(tmp)) Update_FPSCR_Exceptions(record, FPSCR_VXSNAN, 1);
}

uint64_t HighHalfSignExtended(uint64_t v) {
  return static_cast<uint64_t>(static_cast<int64_t>(static_cast<int32_t>(v >> 32)));
}
uint64_t LowHalfSignExtended(uint64_t v) {
  return static_cast<uint64_t>(static_cast<int64_t>(static_cast<int32_t>(v)));
}

}  // namespace

int FloatConvertToUnsignedInteger(FPInstr* record, uint64_t* result, uint64_t bits, uint32_t mode,
                                  int width, const char* label) {
  FP160 tmp;
  FP160_From_DP(&tmp, &bits, label);
  ClearFiFr(record);
  TraceConv("FloatConvertToUnsignedInteger: input = 0x%016llX", bits);
  uint64_t v = 0;
  int ok = 1;
  bool infinite = FP160_IsInf(&tmp);
  if (infinite) TraceConvText("FloatConvertToUnsignedInteger: Is INF!!");
  if (!infinite && FP160_IsNaN(&tmp)) {
    TraceConvText(FP160_IsQNaN(&tmp) ? "FloatConvertToUnsignedInteger: Is QNaN!!"
                                     : "FloatConvertToUnsignedInteger: Is SNaN!!");
    NaNInvalid(record, &tmp);
    v = 0;
    ok = (FP_Read_FPSCR(record) & FPSCR_VE) ? 0 : 1;
  } else if (!infinite && (tmp.exponent == 0 || Unbiased(&tmp) <= width)) {
    v = FP160_Make_UInt64(&tmp, mode);
    if (width == 32 && v > 0xFFFFFFFFULL) {
      Mark_Exception(&tmp, FP160_EXC_OVERFLOW, 0, "FloatConvertToUnsignedInteger",
                     "32-bit overflow, discarding non-zero high bits of unsigned integer");
    }
    if (tmp.exceptions & FP160_EXC_OVERFLOW) {
      ClearFiFr(record);
      ok = Set_Unsigned_Integer_Overflow(record, &v, tmp.sign);
      if (width == 32) v >>= 32;
    } else {
      SetFiFr(record, &tmp);
      ok = 1;
    }
  } else {
    v = 0;
    ok = Set_Unsigned_Integer_Overflow(record, &v, tmp.sign);
    if (width == 32) v >>= 32;
  }
  *result = v;
  TraceConv("FloatConvertToUnsignedInteger: output = 0x%016llX", v);
  return ok;
}

int FloatConvertToSignedInteger(FPInstr* record, uint64_t* result, uint64_t bits, uint32_t mode,
                                int width, const char* label) {
  FP160 tmp;
  FP160_From_DP(&tmp, &bits, label);
  ClearFiFr(record);
  TraceConv("FloatConvertToSignedInteger: input = 0x%016llX", bits);
  uint64_t v = 0;
  int ok = 1;
  bool infinite = FP160_IsInf(&tmp);
  if (infinite) TraceConvText("FloatConvertToSignedInteger: Is INF!!");
  if (!infinite && FP160_IsNaN(&tmp)) {
    TraceConvText(FP160_IsQNaN(&tmp) ? "FloatConvertToSignedInteger: Is QNaN!!"
                                     : "FloatConvertToSignedInteger: Is SNaN!!");
    NaNInvalid(record, &tmp);
    if (FP_Read_FPSCR(record) & FPSCR_VE) {
      ok = 0;
      v = 0;
    } else {
      v = 0x8000000000000000ULL;
      ok = 1;
    }
    if (width == 32) v = HighHalfSignExtended(v);
  } else if (infinite || (tmp.exponent != 0 && Unbiased(&tmp) >= width)) {
    ok = Set_Signed_Integer_Overflow(record, &v, tmp.sign);
    if (width == 32) v = HighHalfSignExtended(v);
  } else {
    v = static_cast<uint64_t>(FP160_Make_Int64(&tmp, mode));
    if (width == 32) {
      int64_t s = static_cast<int64_t>(v);
      if (s < -2147483648LL) {
        Mark_Exception(&tmp, FP160_EXC_OVERFLOW, 0, "FloatConvertToSignedInteger",
                       "32-bit overflow, discarding zero high bits of negative number");
      } else if (s >= 2147483648LL) {
        Mark_Exception(&tmp, FP160_EXC_OVERFLOW, 0, "FloatConvertToSignedInteger",
                       "32-bit overflow, discarding non-zero high bits of positive number");
      }
    }
    if (tmp.exceptions & FP160_EXC_OVERFLOW) {
      ClearFiFr(record);
      ok = Set_Signed_Integer_Overflow(record, &v, tmp.sign);
      if (width == 32) v = HighHalfSignExtended(v);
    } else {
      SetFiFr(record, &tmp);
      if (width == 32) v = LowHalfSignExtended(v);
      ok = 1;
    }
  }
  // This processor leaves a fixed pattern in the high word of a 32-bit
  // result. A 64-bit result needs all of its bits, so it is left alone.
  if (width == 32 && FP_Option(record, FPOPT_MARLWEN_FLOAT)) {
    uint64_t high = (v == 0 && tmp.sign) ? 0xFFF80001ULL : 0xFFF80000ULL;
    v = (high << 32) | (v & 0xFFFFFFFFULL);
  }
  *result = v;
  TraceConv("FloatConvertToSignedInteger: output = 0x%016llX", v);
  return ok;
}
