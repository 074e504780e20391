// Single <-> double conversions of the single-precision loads and stores.
#include "common/fplib/fp_storage.h"

#include "common/fplib/fp_internal.h"
#include "common/fplib/fpscr.h"

using namespace fplib;

uint64_t SP_To_DP_Bits2(void*, uint32_t word) { return SP_To_DP_Bits(word); }

uint64_t FP_Load_Single(void*, uint32_t word) {
  uint64_t d = SP_To_DP_Bits(word);
  if (TraceFP()) {
    DEBUG_MESSAGE("FP", nullptr, nullptr, "load single 0x%08X to 0x%016llX (%G)", word,
                  static_cast<unsigned long long>(d), BitsToDouble(d));
  }
  return d;
}

uint32_t store_single_float(FPInstr* record, uint64_t bits) {
  // The biased exponent picks the path. Only the last one, for non-zero values below 2^-149, uses
  // record, to read the rounding mode.
  const uint32_t E = static_cast<uint32_t>((bits >> 52) & 0x7FF);
  uint32_t word;
  if (DP_To_SP_Selects_Bits(bits)) {
    word = DP_To_SP_Selected_Bits(bits);
  } else if (E >= 874) {
    FP160 tmp;
    FP160_From_DP(&tmp, &bits, "store_single_float::tmp(denorm)");
    // E is 874..896 here, so the shift is 1..23 places, bringing the value to the fixed exponent
    // of single denormals.
    FP160_Denormalize(&tmp, 897 - E);
    uint64_t c = 0;
    FP160_Convert32_Flush(&tmp, FP_ROUND_TOWARD_ZERO, &c, 1, 0);
    // A denormal single has a zero exponent field, so only the sign and fraction are kept.
    word = static_cast<uint32_t>(c) & ~0x7F800000u;
  } else {
    FP160 tmp;
    FP160_From_DP(&tmp, &bits, "store_single_float::tmp(norm)");
    uint32_t rn = FP_Read_FPSCR(record) & FPSCR_RN;
    uint64_t c = 0;
    FP160_Convert32_Flush(&tmp, rn, &c, 1, 0);
    word = static_cast<uint32_t>(c);
  }
  if (TraceFP()) {
    DEBUG_MESSAGE("FP", nullptr, nullptr, "store single 0x%016llX (%G) as 0x%016llX (%G)",
                  static_cast<unsigned long long>(bits), BitsToDouble(bits),
                  static_cast<unsigned long long>(word), static_cast<double>(BitsToFloat(word)));
  }
  return word;
}

// Needs no instruction record, as nothing here depends on the FPSCR: the denormal range is
// truncated with integer shifts, and smaller values are converted toward zero.
uint32_t ConvDPtoSP(uint64_t bits) {
  const uint32_t E = static_cast<uint32_t>((bits >> 52) & 0x7FF);
  if (DP_To_SP_Selects_Bits(bits)) return DP_To_SP_Selected_Bits(bits);
  if (E >= 874) {
    uint32_t top = static_cast<uint32_t>((bits >> 29) & 0x7FFFFF);
    // The implicit one is restored before the shift. With a zero fraction, E = 896 gives 0x400000
    // and E = 874 gives 1, the smallest denormal.
    uint32_t frac = ((1u << 23) + top) >> (897 - E);
    return (static_cast<uint32_t>(bits >> 63) << 31) | (frac & 0x7FFFFF);
  }
  FP160 tmp;
  FP160_From_DP(&tmp, &bits, "ConvDPtoSP::tmp(undef)");
  uint64_t c = 0;
  FP160_Convert32_Flush(&tmp, FP_ROUND_TOWARD_ZERO, &c, 0, 0);
  return static_cast<uint32_t>(c);
}

void FP_FlushDenormal(uint64_t* value, int kind) {
  switch (kind) {
    case 0: {
      uint32_t w = static_cast<uint32_t>(*value);
      if ((w & 0x7F800000) == 0 && (w & 0x7FFFFF) != 0) {
        *value = (*value & 0xFFFFFFFF00000000ULL) | (w & 0x80000000u);
      }
      break;
    }
    case 1: {
      // The test is on the single this double would become, since such a value is still a normal
      // double: 2^-127 is flushed here but kept by kind 2. Values that are not flushed keep all
      // their bits, without rounding to single.
      uint32_t s = ConvDPtoSP(*value);
      if ((s & 0x7F800000) == 0 && (s & 0x7FFFFF) != 0) *value &= 0x8000000000000000ULL;
      break;
    }
    case 2:
      if ((*value & 0x7FF0000000000000ULL) == 0 && (*value & 0xFFFFFFFFFFFFFULL) != 0) {
        *value &= 0x8000000000000000ULL;
      }
      break;
    default:
      break;
  }
}

// Goes through FP160 and back to a host double, truncating, instead of reinterpreting the bits
// directly as the traces above do.
double FPR_ConvertFloat(uint64_t bits) {
  FP160 tmp;
  FP160_From_DP(&tmp, &bits, "FPR_ConvertFloat::f(debug)");
  uint64_t out = 0;
  FP160_Convert64(&tmp, FP_ROUND_TOWARD_ZERO, &out, 2);
  return BitsToDouble(out);
}
