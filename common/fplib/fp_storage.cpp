// Single <-> double conversions of the single-precision loads and stores.
#include "common/fplib/fp_storage.h"

#include "common/fplib/fp_internal.h"
#include "common/fplib/fpscr.h"

using namespace fplib;

uint64_t SP_To_DP_Bits(uint32_t word) {
  const uint32_t E = (word >> 23) & 0xFF;
  const uint64_t w = word;
  if (E == 0 && (word & 0x7FFFFFFF) != 0) {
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
  bool b1 = (word & 0x40000000) != 0;
  bool fill = (E == 255 || (word & 0x7FFFFFFF) == 0) ? b1 : !b1;
  if (fill) d |= 0x3800000000000000ULL;
  d |= (w & 0x3FFFFFFFULL) << 29;
  return d;
}

uint64_t SP_To_DP_Bits2(void*, uint32_t word) { return SP_To_DP_Bits(word); }

uint64_t FP_Load_Single(void*, uint32_t word) {
  uint64_t d = SP_To_DP_Bits(word);
  if (TraceFP()) {
    DEBUG_MESSAGE("FP", nullptr, nullptr, "load single 0x%08X to 0x%016llX (%G)", word,
                  static_cast<unsigned long long>(d), BitsToDouble(d));
  }
  return d;
}

namespace {

uint32_t SelectBits(uint64_t bits) {
  return static_cast<uint32_t>(((bits >> 32) & 0xC0000000ULL) | ((bits >> 29) & 0x3FFFFFFFULL));
}

bool IsZeroDouble(uint64_t bits) { return (bits & 0x7FFFFFFFFFFFFFFFULL) == 0; }

}  // namespace

uint32_t store_single_float(FPInstr* record, uint64_t bits) {
  const uint32_t E = static_cast<uint32_t>((bits >> 52) & 0x7FF);
  uint32_t word;
  if (E >= 897 || IsZeroDouble(bits)) {
    word = SelectBits(bits);
  } else if (E >= 874) {
    FP160 tmp;
    FP160_From_DP(&tmp, &bits, "store_single_float::tmp(denorm)");
    FP160_Denormalize(&tmp, 897 - E);
    uint64_t c = 0;
    FP160_Convert32_Flush(&tmp, FP_ROUND_TOWARD_ZERO, &c, 1, 0);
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

uint32_t ConvDPtoSP(uint64_t bits) {
  const uint32_t E = static_cast<uint32_t>((bits >> 52) & 0x7FF);
  if (E >= 897 || IsZeroDouble(bits)) return SelectBits(bits);
  if (E >= 874) {
    uint32_t top = static_cast<uint32_t>((bits >> 29) & 0x7FFFFF);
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

double FPR_ConvertFloat(uint64_t bits) {
  FP160 tmp;
  FP160_From_DP(&tmp, &bits, "FPR_ConvertFloat::f(debug)");
  uint64_t out = 0;
  FP160_Convert64(&tmp, FP_ROUND_TOWARD_ZERO, &out, 2);
  return BitsToDouble(out);
}
