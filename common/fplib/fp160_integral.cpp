// Rounding of FP160 values to integral values, saturating extraction of
// integers, and the float-to-integer conversions of one instruction.
#include <cstdio>

#include "common/fplib/fp_internal.h"
#include "common/fplib/fpscr.h"

using namespace fplib;

// Positions count from the top of the 128-bit significand: bit 0 is the carry bit, bit 1 the
// integer bit, then the fraction. With unbiased exponent e the units bit is therefore bit e + 1.
// What lies below it is reduced to guard, round and sticky, cleared, and then made up for by at
// most one increment of the units bit. Callers read the Inexact and Round-Up marks this leaves in
// fp.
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
  // At e = 126 the units bit is bit 127, the last one, so from there up no fraction bits exist.
  if (e > 125) {
    FP160_Normalize(fp);
    return;
  }
  if (e < 0) {
    unsigned lost = 0;
    // Shifting a 128-bit value by 128 or more is undefined, so magnitudes this small are cleared
    // and live on only as the sticky input through lost. That is still enough to round a tiny
    // positive value up to 1 toward plus infinity.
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
    // The shift has lined the value up with exponent 0, so the units bit is now bit 1. For 0.75, e
    // is -1 and the set bits 1 and 2 move to 2 and 3, giving grx = 6, which rounds to 1 under
    // round-to-nearest; 0.5 gives grx = 4, a tie that goes to the even 0.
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
    // At e = 125 one bit is left below the units bit and at e = 124 two are, so the general
    // positions up to e + 4 would run past bit 127.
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
    // The increment can ripple through a run of ones into the carry bit. 3.5 is cut to 3, with
    // bits 1 and 2 set; adding the units bit leaves the carry bit alone, and the shift with
    // exponent + 1 makes that 1.0 times 2 squared, which is 4.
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

namespace {

// The magnitude of the value made integral under `mode`, as an integer.
u128 Integral_Magnitude(FP160* fp, uint32_t mode) {
  FP160_MakeIntegral(fp, mode, 0);
  if (fp->exponent == 0) return 0;
  // The integer bit sits 126 places above the lowest bit, so 5.0, with e = 2, is shifted by 124
  // and leaves 5. Callers admit exponents up to 64 and rounding can add one, so the shift is at
  // least 61 and never negative.
  int64_t shift = 126 - static_cast<int64_t>(Unbiased(fp));
  return shift >= 128 ? 0 : SigNoCarry(fp) >> shift;
}

}  // namespace

uint64_t FP160_Make_UInt64(FP160* fp, uint32_t mode) {
  static const char* const kName = "FP160_Make_UInt64";
  // Exponent 64 is let through; such a value is at least 2 to the 64th and is caught by the
  // high-word test below.
  if (FP160_IsInf(fp) || (fp->exponent != 0 && Unbiased(fp) > 64)) {
    Mark_Exception(fp, FP160_EXC_OVERFLOW, 0, kName, "Operand is INF or too large for 64-bit unsigned integer");
    return fp->sign ? 0 : 0xFFFFFFFFFFFFFFFFULL;
  }
  const u128 v = Integral_Magnitude(fp, mode);
  uint64_t hi = static_cast<uint64_t>(v >> 64), lo = static_cast<uint64_t>(v);
  // The test looks at the rounded magnitude: -0.3 rounded toward zero is 0 and passes without a
  // mark, while -1 saturates to 0.
  if (fp->sign && v != 0) {
    Mark_Exception(fp, FP160_EXC_OVERFLOW, 0, kName, "Negative result");
    return 0;
  }
  // Exponent 63 can reach this too: 2 to the 64th minus 0.5 rounds up under round-to-nearest and
  // carries into the high word.
  if (hi) {
    Mark_Exception(fp, FP160_EXC_OVERFLOW, 0, kName, "Positive result > maximum positive unsigned integer");
    return 0xFFFFFFFFFFFFFFFFULL;
  }
  return lo;
}

int64_t FP160_Make_Int64(FP160* fp, uint32_t mode) {
  static const char* const kName = "FP160_Make_Int64";
  // Exponent 63 must pass because -2 to the 63rd is a valid result; its positive twin is rejected
  // by the sign-specific limit below.
  if (FP160_IsInf(fp) || (fp->exponent != 0 && Unbiased(fp) > 63)) {
    Mark_Exception(fp, FP160_EXC_OVERFLOW, 0, kName, "Operand is INF or too large for 64-bit integer");
    return fp->sign ? INT64_MIN : INT64_MAX;
  }
  const u128 v = Integral_Magnitude(fp, mode);
  uint64_t hi = static_cast<uint64_t>(v >> 64), lo = static_cast<uint64_t>(v);
  if (!fp->sign) {
    if (hi == 0 && lo < 0x8000000000000000ULL) return static_cast<int64_t>(lo);
    Mark_Exception(fp, FP160_EXC_OVERFLOW, 0, kName, "Positive result > maximum positive signed integer");
    return INT64_MAX;
  }
  // Negating the unsigned word cannot overflow: 5 becomes the pattern of -5, and
  // 0x8000000000000000 maps to itself, which is INT64_MIN.
  if (hi == 0 && lo <= 0x8000000000000000ULL) return static_cast<int64_t>(~lo + 1);
  Mark_Exception(fp, FP160_EXC_OVERFLOW, 0, kName, "Negative result > maximum negative signed integer");
  return INT64_MIN;
}

namespace {

// The integer of an integral value of at most 33 bits, rounded toward zero.
uint64_t SmallInteger(FP160* fp) {
  FP160_MakeIntegral(fp, FP_ROUND_TOWARD_ZERO, 0);
  if (fp->exponent == 0) return 0;
  // The integer bit is bit 62 of sig_hi. Callers admit exponents up to 32 and truncation never
  // raises one, so the shift is at least 30 and the whole integer lies in sig_hi.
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
  // The limit is one larger than on the positive side: -2147483648.5 truncates to 0x80000000 and
  // is accepted as INT32_MIN.
  if (v > 0x80000000u) {
    Mark_Exception(fp, FP160_EXC_OVERFLOW, 0, kName, "Negative result > maximum negative signed integer");
    return INT32_MIN;
  }
  return static_cast<int32_t>(-static_cast<int64_t>(v));
}

// --- Conversions of one instruction ------------------------------------------

namespace {

void ClearFiFr(FPInstr* record) {
  Update_FPSCR_Exceptions(record, FPSCR_FI, 0);
  Update_FPSCR_Exceptions(record, FPSCR_FR, 0);
}

// Bits are set here but not cleared, so ClearFiFr has to run first, or an exact result would keep
// the FI and FR of an earlier instruction.
void SetFiFr(FPInstr* record, const FP160* tmp) {
  if (tmp->exceptions & FP160_EXC_INEXACT) Update_FPSCR_Exceptions(record, FPSCR_FI, 1);
  if (tmp->exceptions & FP160_EXC_ROUND_UP) Update_FPSCR_Exceptions(record, FPSCR_FR, 1);
}

// Invalid conversion of a NaN: VXCVI, and VXSNAN for a signalling one.
void NaNInvalid(FPInstr* record, const FP160* tmp) {
  Update_FPSCR_Exceptions(record, FPSCR_VXCVI, 1);
  if (FP160_IsSNaN(tmp)) Update_FPSCR_Exceptions(record, FPSCR_VXSNAN, 1);
}

// Turns a 64-bit saturation value into its 32-bit counterpart: 0x7FFFFFFFFFFFFFFF gives
// 0x7FFFFFFF, and 0x8000000000000000 gives 0xFFFFFFFF80000000.
uint64_t HighHalfSignExtended(uint64_t v) {
  return static_cast<uint64_t>(static_cast<int64_t>(static_cast<int32_t>(v >> 32)));
}
uint64_t LowHalfSignExtended(uint64_t v) {
  return static_cast<uint64_t>(static_cast<int64_t>(static_cast<int32_t>(v)));
}

// The saturated result of an out-of-range conversion (nothing written when
// VE is enabled), narrowed to the high word's value for 32 bits.
int Integer_Overflow(FPInstr* record, uint64_t* v, uint32_t sign, int width, bool is_signed) {
  if (!is_signed) {
    const int ok = Set_Unsigned_Integer_Overflow(record, v, sign);
    if (width == 32) *v >>= 32;
    return ok;
  }
  const int ok = Set_Signed_Integer_Overflow(record, v, sign);
  if (width == 32) *v = HighHalfSignExtended(*v);
  return ok;
}

// A double to a signed or unsigned integer of `width` (32 or 64) bits.
int Float_Convert_To_Integer(FPInstr* record, uint64_t* result, uint64_t bits, uint32_t mode, int width,
                             bool is_signed, const char* label) {
  const char* const name = is_signed ? "FloatConvertToSignedInteger" : "FloatConvertToUnsignedInteger";
  FP160 tmp;
  FP160_From_DP(&tmp, &bits, label);
  ClearFiFr(record);
  if (TraceFP())
    DEBUG_MESSAGE("FP", nullptr, nullptr, "%s: input = 0x%016llX", name, static_cast<unsigned long long>(bits));
  uint64_t v = 0;
  int ok = 1;
  bool infinite = FP160_IsInf(&tmp);
  if (infinite && TraceFP()) DEBUG_MESSAGE("FP", nullptr, nullptr, "%s: Is INF!!", name);
  // The largest unbiased exponent that can still fit.
  const int32_t top = is_signed ? width - 1 : width;
  if (!infinite && FP160_IsNaN(&tmp)) {
    if (TraceFP()) DEBUG_MESSAGE("FP", nullptr, nullptr, "%s: Is %s!!", name, FP160_IsQNaN(&tmp) ? "QNaN" : "SNaN");
    NaNInvalid(record, &tmp);
    // A signed result takes the most negative value unless VE suppresses it.
    const bool enabled = (FP_Read_FPSCR(record) & FPSCR_VE) != 0;
    ok = enabled ? 0 : 1;
    v = is_signed && !enabled ? 0x8000000000000000ULL : 0;
    if (is_signed && width == 32) v = HighHalfSignExtended(v);
  } else if (infinite || (tmp.exponent != 0 && Unbiased(&tmp) > top)) {
    ok = Integer_Overflow(record, &v, tmp.sign, width, is_signed);
  } else {
    if (!is_signed) {
      v = FP160_Make_UInt64(&tmp, mode);
      // Rounding was done for 64 bits, so the 32-bit limit is applied to the rounded value:
      // 4294967295.5 has exponent 31 and passes the earlier test, but rounds to 4294967296 under
      // round-to-nearest and is caught here.
      if (width == 32 && v > 0xFFFFFFFFULL) {
        Mark_Exception(&tmp, FP160_EXC_OVERFLOW, 0, name,
                       "32-bit overflow, discarding non-zero high bits of unsigned integer");
      }
    } else {
      v = static_cast<uint64_t>(FP160_Make_Int64(&tmp, mode));
      if (width == 32) {
        int64_t s = static_cast<int64_t>(v);
        if (s < -2147483648LL) {
          Mark_Exception(&tmp, FP160_EXC_OVERFLOW, 0, name,
                         "32-bit overflow, discarding zero high bits of negative number");
        } else if (s >= 2147483648LL) {
          Mark_Exception(&tmp, FP160_EXC_OVERFLOW, 0, name,
                         "32-bit overflow, discarding non-zero high bits of positive number");
        }
      }
    }
    // Saturation inside the 64-bit conversions and the 32-bit checks above both arrive through
    // this mark. The Inexact and Round-Up marks of the abandoned rounding are not passed on to FI
    // and FR.
    if (tmp.exceptions & FP160_EXC_OVERFLOW) {
      ClearFiFr(record);
      ok = Integer_Overflow(record, &v, tmp.sign, width, is_signed);
    } else {
      SetFiFr(record, &tmp);
      if (is_signed && width == 32) v = LowHalfSignExtended(v);
      ok = 1;
    }
  }
  // This processor leaves a fixed pattern in the high word of a signed
  // 32-bit result. A 64-bit result needs all of its bits, so it is left
  // alone.
  if (is_signed && width == 32 && FP_Option(record, FPOPT_MARLWEN_FLOAT)) {
    // NaN and saturated results pass through here as well. The low word is kept: 5 becomes
    // 0xFFF8000000000005, and an operand of -0.0 becomes 0xFFF8000100000000.
    uint64_t high = (v == 0 && tmp.sign) ? 0xFFF80001ULL : 0xFFF80000ULL;
    v = (high << 32) | (v & 0xFFFFFFFFULL);
  }
  *result = v;
  if (TraceFP())
    DEBUG_MESSAGE("FP", nullptr, nullptr, "%s: output = 0x%016llX", name, static_cast<unsigned long long>(v));
  // The value is 0 for a NaN with VE enabled, the overflow setter's own answer after saturation,
  // and 1 otherwise. The result word has been stored in all of these cases.
  return ok;
}

}  // namespace

int FloatConvertToUnsignedInteger(FPInstr* record, uint64_t* result, uint64_t bits, uint32_t mode,
                                  int width, const char* label) {
  return Float_Convert_To_Integer(record, result, bits, mode, width, false, label);
}

int FloatConvertToSignedInteger(FPInstr* record, uint64_t* result, uint64_t bits, uint32_t mode,
                                int width, const char* label) {
  return Float_Convert_To_Integer(record, result, bits, mode, width, true, label);
}
