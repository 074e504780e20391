// Conversions between the single format of memory and the double format of
// the floating-point registers, as the single-precision loads and stores do
// them, and helpers that turn a register pattern into a printable value.
#pragma once

#include <cstdint>

#include "common/fplib/fp_instr.h"

// The double format of a single word, as the single-precision loads widen
// it: a denormal single is normalised; every other word keeps its bits (a
// NaN its payload and its signalling bit). Inline for the loads' short
// road; FP_Load_Single is this with its trace.
[[gnu::always_inline]] inline uint64_t SP_To_DP_Bits(uint32_t word) {
  const uint32_t E = (word >> 23) & 0xFF;
  const uint64_t w = word;
  if (__builtin_expect(E == 0 && (word & 0x7FFFFFFF) != 0, 0)) {
    // A single denormal: normalise its fraction into the double format.
    uint64_t f = (w & 0x7FFFFF) << 29;
    uint32_t n = 0;
    while (!(f & (1ULL << 52))) {
      f <<= 1;
      n++;
    }
    return ((w >> 31) << 63) | (static_cast<uint64_t>(897 - n) << 52) | (f & 0xFFFFFFFFFFFFFULL);
  }
  // Bits 0..1 as they are, bit 1 (or its complement for a normal number)
  // repeated in bits 2..4, bits 2..31 in bits 5..34.
  uint64_t d = (w & 0xC0000000ULL) << 32;
  const bool b1 = (word & 0x40000000) != 0;
  const bool fill = (E == 255 || (word & 0x7FFFFFFF) == 0) ? b1 : !b1;
  if (fill) d |= 0x3800000000000000ULL;
  d |= (w & 0x3FFFFFFFULL) << 29;
  return d;
}
uint64_t SP_To_DP_Bits2(void* ignored, uint32_t word);
uint64_t FP_Load_Single(void* ignored, uint32_t word);

// The case of the single-precision store conversion that only selects bits:
// a zero, or a biased exponent of 897 (2^-126) or more (normal singles,
// infinities, NaNs and magnitudes beyond the single range). The word is
// bits 0..1 and 5..34 of the double.
[[gnu::always_inline]] inline bool DP_To_SP_Selects_Bits(uint64_t bits) {
  return ((bits >> 52) & 0x7FF) >= 897 || (bits & 0x7FFFFFFFFFFFFFFFULL) == 0;
}
[[gnu::always_inline]] inline uint32_t DP_To_SP_Selected_Bits(uint64_t bits) {
  return static_cast<uint32_t>(((bits >> 32) & 0xC0000000ULL) | ((bits >> 29) & 0x3FFFFFFFULL));
}
// A double below the smallest single denormal (2^-149) and not a zero: a
// single-precision store writes it as a signed single zero.
[[gnu::always_inline]] inline bool Below_Single_Denormals(uint64_t bits) {
  return ((bits >> 52) & 0x7FF) < 874 && (bits & 0x7FFFFFFFFFFFFFFFULL) != 0;
}
[[gnu::always_inline]] inline uint32_t Signed_Single_Zero(uint64_t bits) {
  return (bits & 0x8000000000000000ULL) ? 0x80000000u : 0;
}
// The word a single-precision store writes for a double, where no rounding
// is involved: the signed zero below the denormals, or the selected bits.
// False for a double in the single denormal range (store_single_float).
[[gnu::always_inline]] inline bool DP_To_SP_Store_Word(uint64_t bits, uint32_t* word) {
  if (Below_Single_Denormals(bits)) {
    *word = Signed_Single_Zero(bits);
    return true;
  }
  if (DP_To_SP_Selects_Bits(bits)) {
    *word = DP_To_SP_Selected_Bits(bits);
    return true;
  }
  return false;
}
// The single-precision store conversion: the selected bits above; a value
// in the single denormal range denormalised and truncated; below it
// (biased exponent under 874) converted in the FPSCR's rounding mode.
uint32_t store_single_float(FPInstr* record, uint64_t bits);
uint32_t ConvDPtoSP(uint64_t bits);
// kind 0 single in the low word, 1 double holding a single result, 2 double.
void FP_FlushDenormal(uint64_t* value, int kind);
double FPR_ConvertFloat(uint64_t bits);
