// FP160 record, 128-bit significand helpers, normalisation, NaN operand
// checks, conversions into FP160 and the value trace.
#include "common/fplib/fp160.h"

#include <cstdarg>
#include <cstdio>

#include "common/fplib/fp_internal.h"

using namespace fplib;

// Builds FP160 records from doubles, singles and integers, and supplies the bit helpers,
// normalisation, NaN checks and traces that work on them. A conversion clears the record with
// FP160_Init, places the raw sign, exponent and significand, lets FP160_Normalize move the leading
// one to the integer bit where that is needed, and then traces the result. The helpers treat two
// words as one 128-bit number with bit 0 on top. Besides the caller's records, the state changed
// directly here is this counter, raised by FP160_From_DP for a denormal input.
uint64_t FP_Special_Event_Count = 0;

// --- 128-bit helpers ------------------------------------------------------------

int Bits128_GetBit(uint64_t hi, uint64_t lo, unsigned n) {
  // Being unsigned, n also rejects negative arguments here. Bit 0 is the top of hi and bit 64 the
  // top of lo, so n = 70 reads lo shifted right by 57.
  if (n > 127) return 0;
  return n < 64 ? static_cast<int>((hi >> (63 - n)) & 1) : static_cast<int>((lo >> (127 - n)) & 1);
}

void Bits128_SetBit(uint64_t* hi, uint64_t* lo, unsigned n, int value) {
  if (n > 127) return;
  uint64_t* w = n < 64 ? hi : lo;
  uint64_t m = 1ULL << (n < 64 ? 63 - n : 127 - n);
  *w = value ? (*w | m) : (*w & ~m);
}

// Returns bits first to last, inclusive and right-aligned, even across the word boundary: 60 to 67
// gives the low four bits of hi followed by the top four of lo. A reversed, too wide or
// out-of-range field gives 0.
uint64_t Bits128_Get(uint64_t hi, uint64_t lo, unsigned first, unsigned last) {
  if (first > last || last > 127 || last - first > 63) return 0;
  u128 v = (static_cast<u128>(hi) << 64) | lo;
  unsigned width = last - first + 1;
  // Shifting a 64-bit one by 64 is undefined, so the full width has its own mask.
  uint64_t mask = width == 64 ? ~0ULL : (1ULL << width) - 1;
  return static_cast<uint64_t>(v >> (127 - last)) & mask;
}

void Bits128_Set(uint64_t* hi, uint64_t* lo, unsigned first, unsigned last, uint64_t value) {
  if (first > last || last > 127 || last - first > 63) return;
  u128 v = (static_cast<u128>(*hi) << 64) | *lo;
  unsigned width = last - first + 1;
  uint64_t mask = width == 64 ? ~0ULL : (1ULL << width) - 1;
  unsigned shift = 127 - last;
  // Masking the value keeps its surplus high bits from spilling into neighbouring fields.
  v = (v & ~(static_cast<u128>(mask) << shift)) | (static_cast<u128>(value & mask) << shift);
  *hi = static_cast<uint64_t>(v >> 64);
  *lo = static_cast<uint64_t>(v);
}

void Bits128_ShiftLeft(uint64_t* hi, uint64_t* lo, int n) {
  if (n < 1) return;
  // A shift of a 128-bit value by 128 or more is undefined in C++, so it is turned into zero
  // explicitly.
  u128 v = n >= 128 ? 0 : ((static_cast<u128>(*hi) << 64) | *lo) << n;
  *hi = static_cast<uint64_t>(v >> 64);
  *lo = static_cast<uint64_t>(v);
}

void Bits128_ShiftRight(uint64_t* hi, uint64_t* lo, int n) {
  if (n < 1) return;
  u128 v = n >= 128 ? 0 : ((static_cast<u128>(*hi) << 64) | *lo) >> n;
  *hi = static_cast<uint64_t>(v >> 64);
  *lo = static_cast<uint64_t>(v);
}

// --- Record operations ----------------------------------------------------------

void FP160_Init(FP160* fp, const char* label) {
  *fp = FP160{};
  // Keeps the pointer and not a copy of the text, so the string must live as long as the record.
  fp->label = label;
}

void FP160_SetSignificand(FP160* fp, int double_flag, uint64_t fraction) {
  fp->sig_lo = 0;
  // The shifts put the top fraction bit, 51 of a double or 22 of a single, at bit 61 of the word,
  // just under the integer bit. The integer bit is set unconditionally, so this suits normal
  // numbers.
  fp->sig_hi = ((fraction << (double_flag ? 10 : 39)) | FP160_INTEGER_BIT) & ~FP160_CARRY_BIT;
}

// Sign and payload are kept. Setting the quiet bit also guarantees a nonzero fraction, without
// which the record would read as infinity.
void FP160_MakeQNaN(FP160* fp) {
  fp->exponent = FP160_EXP_SPECIAL;
  fp->sig_hi = (fp->sig_hi | FP160_QUIET_BIT) & ~FP160_CARRY_BIT;
}

// The carry bit survives, as do the sign and exponent.
void FP160_ClearSignificand(FP160* fp) {
  fp->sig_lo = 0;
  fp->sig_hi &= FP160_CARRY_BIT;
}

bool FP160_IsZero(const FP160* fp) { return fp->exponent == 0 && SigNoCarry(fp) == 0; }

bool FP160_IsInf(const FP160* fp) {
  // The mask leaves out the carry and integer bits, so an infinity is recognised whether or not
  // its integer bit is set.
  return fp->exponent == FP160_EXP_SPECIAL && (Sig(fp) & LowMask(2)) == 0;
}

bool FP160_IsNaN(const FP160* fp) {
  return fp->exponent == FP160_EXP_SPECIAL && (Sig(fp) & LowMask(2)) != 0;
}

bool FP160_IsQNaN(const FP160* fp) { return FP160_IsNaN(fp) && (fp->sig_hi & FP160_QUIET_BIT); }

bool FP160_IsSNaN(const FP160* fp) { return FP160_IsNaN(fp) && !(fp->sig_hi & FP160_QUIET_BIT); }

void FP160_Normalize(FP160* fp) {
  // Infinities and NaNs must not move, or the quiet bit and payload would shift out of place.
  if (fp->exponent == FP160_EXP_SPECIAL) return;
  u128 v = SigNoCarry(fp);
  // Besides giving zero its exponent, this keeps __builtin_clzll from being called with 0, which
  // is undefined.
  if (v == 0) {
    fp->exponent = 0;
    return;
  }
  uint64_t carry = fp->sig_hi & FP160_CARRY_BIT;
  // Shifts that bring the leading one to the integer bit, bounded by the exponent.
  unsigned hi_lz = (v >> 64) ? __builtin_clzll(static_cast<uint64_t>(v >> 64))
                             : 64 + __builtin_clzll(static_cast<uint64_t>(v));
  // With the carry bit masked off there is at least one leading zero, so this cannot wrap. A
  // leading one at bit 9 needs 8 shifts; if the exponent is 5, only 5 are made and the value stays
  // unnormalised with exponent 0.
  uint32_t need = hi_lz - 1;
  uint32_t shift = need < fp->exponent ? need : fp->exponent;
  if (shift) {
    v <<= shift;
    fp->exponent -= shift;
  }
  SetSig(fp, v);
  fp->sig_hi = (fp->sig_hi & ~FP160_CARRY_BIT) | carry;
}

// Shifts right by n and raises the exponent by n, so the value is unchanged except for bits that
// fall off. Their loss is recorded as marks; no sticky bit enters the significand.
void FP160_Denormalize(FP160* fp, uint32_t n) {
  if (n == 0) return;
  u128 v = SigNoCarry(fp);
  if (v == 0) {
    fp->exponent += n;
    return;
  }
  // Without the carry bit the significand has 127 bits, so a shift of 127 or more loses all of it.
  u128 lost = n >= 127 ? v : v & LowMask(128 - n);
  if (lost) {
    fp->denorm_loss = 1;
    Mark_Exception(fp, FP160_EXC_INEXACT, 0, "FP160_Denormalize", "Right-shift loses %d bits",
                   static_cast<int>(n));
  }
  uint64_t carry = fp->sig_hi & FP160_CARRY_BIT;
  v = n >= 128 ? 0 : v >> n;
  SetSig(fp, v);
  fp->sig_hi |= carry;
  fp->exponent += n;
}

// Marks the kind of NaN on the result but leaves its value alone, unlike FP160_CheckNaN_Operand.
// This lets a second operand be reported after the first has already supplied the result.
int FP160_CheckSNaN_Operand(FP160* result, const FP160* operand) {
  if (!FP160_IsNaN(operand)) return 0;
  if (FP160_IsQNaN(operand)) {
    Mark_Exception(result, FP160_EXC_QNAN, 0, "FP160_CheckSNaN_Operand", "Operand is QNaN");
  } else {
    Mark_Exception(result, FP160_EXC_SNAN, 0, "FP160_CheckSNaN_Operand", "Operand is SNaN");
  }
  return 1;
}

int FP160_CheckNaN_Operand(FP160* result, const FP160* operand) {
  if (!FP160_IsNaN(operand)) return 0;
  bool quiet = FP160_IsQNaN(operand);
  *result = *operand;
  // The copy above replaced every field of the result, including earlier exception marks, so new
  // marks have to follow it.
  if (quiet) {
    Mark_Exception(result, FP160_EXC_QNAN, 0, "FP160_CheckNaN_Operand", "Operand is QNaN");
  } else {
    Mark_Exception(result, FP160_EXC_SNAN, 0, "FP160_CheckNaN_Operand", "Operand is SNaN");
  }
  // Quieting comes last, after a signalling operand has been marked as such.
  FP160_MakeQNaN(result);
  return 1;
}

// --- Traces -----------------------------------------------------------------------

void FP160_TraceValue(const char* name, const FP160* fp) {
  if (!TraceFP()) return;
  DEBUG_MESSAGE("FP", nullptr, nullptr, "%s:[s=%d(%c), e=0x%08X(%d), f=0x%016llX_%016llX]", name,
                static_cast<int>(fp->sign), fp->sign ? '-' : '+', fp->exponent,
                static_cast<int>(Unbiased(fp)), static_cast<unsigned long long>(fp->sig_hi),
                static_cast<unsigned long long>(fp->sig_lo));
}

void FP160_Print(const FP160* fp, const char* label, const char* format, ...) {
  if (!TraceFP()) return;
  // FP160_Convert64 takes a writable record, so it gets a copy and tracing leaves the caller's
  // value unchanged.
  FP160 copy = *fp;
  uint64_t bits = 0;
  FP160_Convert64(&copy, FP_ROUND_NEAREST_EVEN, &bits, 2);
  double value = BitsToDouble(bits);

  char sc = fp->sign ? '-' : '+';
  int32_t e = Unbiased(fp);
  char cls[32];
  if (fp->exponent == FP160_EXP_SPECIAL) {
    snprintf(cls, sizeof cls, FP160_IsInf(fp) ? "%cInf" : FP160_IsSNaN(fp) ? "%cSNaN" : "%cQNaN", sc);
  } else if (fp->exponent == 0 && SigNoCarry(fp) == 0) {
    snprintf(cls, sizeof cls, "%cZero", sc);
  } else {
    if (fp->exponent == 0) e = -0x7FFFFFFF;
    // The tests run from large to small, so each range begins where the previous one ended: -130
    // is normal as a double but denormal as a single, and -1050 falls through to the last form.
    const char* form = e > 1023    ? "%cOver(DP,SP)"
                       : e > 127   ? "%cNorm(DP),Over(SP)"
                       : e >= -126 ? "%cNorm(DP,SP)"
                       : e >= -150 ? "%cNorm(DP),Denorm(SP)"
                       : e >= -1022 ? "%cNorm(DP),Under(SP)"
                       : e < -1075 ? "%cUnder(DP,SP)"
                                   : "%cDenorm(DP),Under(SP)";
    snprintf(cls, sizeof cls, form, sc);
  }

  char line[512];
  if (label) {
    snprintf(line, sizeof line, "%s:[s=%d(%c), e=0x%08X(%d), f=0x%016llX_%016llX]-> %g {%s}", label,
             static_cast<int>(fp->sign), sc, fp->exponent, static_cast<int>(Unbiased(fp)),
             static_cast<unsigned long long>(fp->sig_hi), static_cast<unsigned long long>(fp->sig_lo),
             value, cls);
  } else {
    snprintf(line, sizeof line, "[s=%d(%c), e=0x%08X(%d), f=0x%016llX_%016llX]-> %g {%s}",
             static_cast<int>(fp->sign), sc, fp->exponent, static_cast<int>(Unbiased(fp)),
             static_cast<unsigned long long>(fp->sig_hi), static_cast<unsigned long long>(fp->sig_lo),
             value, cls);
  }
  if (format) {
    char text[1025];
    va_list ap;
    va_start(ap, format);
    vsnprintf(text, sizeof text, format, ap);
    va_end(ap);
    DEBUG_MESSAGE("FP", nullptr, nullptr, "%s: '%s'", line, text);
  } else {
    DEBUG_MESSAGE("FP", nullptr, nullptr, "%s", line);
  }
}

// --- Conversions in -----------------------------------------------------------------

void FP160_From_DP(FP160* fp, const uint64_t* bits, const char* label) {
  uint64_t d = *bits;
  FP160_Init(fp, label);
  fp->sign = static_cast<uint32_t>(d >> 63);
  uint32_t E = static_cast<uint32_t>((d >> 52) & 0x7FF);
  uint64_t F = d & 0xFFFFFFFFFFFFFULL;
  // Counted from the input bits, before normalisation hides that the double was denormal.
  if (E == 0 && F != 0) FP_Special_Event_Count += 1;
  if (E == 2047) {
    fp->exponent = FP160_EXP_SPECIAL;
  } else if (E != 0) {
    // The offset swaps the double bias for the FP160 one: 1.0 has E = 1023 and gets 0x7FFFFFFF,
    // unbiased 0.
    fp->exponent = E + FP160_EXP_DP_OFFSET;
  } else {
    // A denormal has the scale of E = 1 but no integer bit. For the smallest one, F = 1,
    // FP160_Normalize shifts by 52 and the unbiased exponent goes from -1022 to -1074.
    fp->exponent = F ? FP160_EXP_DP_OFFSET + 1 : 0;
  }
  fp->sig_hi = F << 10;
  if (E >= 1 && E <= 2046) fp->sig_hi |= FP160_INTEGER_BIT;
  fp->sig_lo = 0;
  FP160_Normalize(fp);
  FP160_Print(fp, fp->label, "Converted from DP 0x%016llX", static_cast<unsigned long long>(d));
}

void FP160_From_SP(FP160* fp, const uint64_t* container, int flush_a, int flush_b, const char* label) {
  uint32_t w = static_cast<uint32_t>(*container);
  uint32_t E = (w >> 23) & 0xFF;
  uint64_t F = w & 0x7FFFFF;
  FP160_Init(fp, label);
  fp->sign = w >> 31;
  // With flush_b set, an exponent field of 255 is no longer special and converts below as an
  // ordinary number with unbiased exponent 128.
  if (E == 255 && !flush_b) {
    fp->exponent = FP160_EXP_SPECIAL;
    fp->sig_hi = F << 39;
    FP160_Normalize(fp);
  } else if (E != 0) {
    fp->exponent = E + FP160_EXP_SP_OFFSET;
    fp->sig_hi = (F << 39) | FP160_INTEGER_BIT;
  } else {
    // A flushed denormal stays a signed zero and is not traced.
    if (flush_a || flush_b) return;
    if (F) {
      // As for doubles, a denormal takes the scale of E = 1 and relies on normalisation to find
      // its leading one.
      fp->exponent = FP160_EXP_SP_OFFSET + 1;
      fp->sig_hi = F << 39;
    }
    FP160_Normalize(fp);
  }
  FP160_Print(fp, fp->label, "Converted from SP 0x%08X", w);
}

void FP160_From_SI64(FP160* fp, int64_t v, const char* label) {
  FP160_Init(fp, label);
  fp->sign = v < 0;
  // Negating in unsigned arithmetic avoids the signed overflow of -2^63.
  uint64_t mag = v < 0 ? ~static_cast<uint64_t>(v) + 1 : static_cast<uint64_t>(v);
  fp->sig_hi = mag;
  // This is the bias plus 62, the weight of the integer bit when the magnitude fills sig_hi. For v
  // = 1 normalisation shifts by 62 and leaves unbiased 0.
  fp->exponent = 0x8000003D;
  // The magnitude 2^63 occupies the carry position, which FP160_Normalize ignores, so it would be
  // taken for zero without this shift.
  if (mag & FP160_CARRY_BIT) {  // -2^63
    Bits128_ShiftRight(&fp->sig_hi, &fp->sig_lo, 1);
    fp->exponent = 0x8000003E;
  }
  FP160_Normalize(fp);
  FP160_Print(fp, fp->label, "Converted from SI64 0x%016llX", static_cast<unsigned long long>(v));
}

void FP160_From_UI64(FP160* fp, uint64_t v, const char* label) {
  FP160_Init(fp, label);
  fp->sig_hi = v;
  fp->exponent = 0x8000003E;
  // Moves a possible top bit out of the carry position. The lowest bit of v passes into sig_lo, so
  // nothing is lost, and the exponent above is one higher to match.
  Bits128_ShiftRight(&fp->sig_hi, &fp->sig_lo, 1);
  FP160_Normalize(fp);
  FP160_Print(fp, fp->label, "Converted from UI64 0x%016llX", static_cast<unsigned long long>(v));
}

void FP160_From_SI32(FP160* fp, int64_t v, const char* label) {
  FP160_Init(fp, label);
  uint32_t w = static_cast<uint32_t>(v);
  // The sign comes from the low word but the magnitude from all 64 bits, so v must be a properly
  // sign-extended 32-bit value.
  fp->sign = w >> 31;
  fp->sig_hi = v < 0 ? ~static_cast<uint64_t>(v) + 1 : static_cast<uint64_t>(v);
  fp->exponent = fp->sig_hi ? 0x8000003D : 0;
  FP160_Normalize(fp);
  FP160_Print(fp, fp->label, "Converted from SI32 0x%08X", w);
}

void FP160_From_UI32(FP160* fp, uint32_t v, const char* label) {
  FP160_Init(fp, label);
  fp->sig_hi = v;
  // A 32-bit value cannot reach the carry position, so no shift is needed before normalising; zero
  // gets its exponent cleared there.
  fp->exponent = 0x8000003D;
  FP160_Normalize(fp);
  FP160_Print(fp, fp->label, "Converted from UI32 0x%08X", v);
}
