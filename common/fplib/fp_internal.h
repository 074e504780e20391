// Helpers shared by the files of the floating-point library only.
#pragma once

#include <cstdint>
#include <cstring>

#include "common/fplib/fp160.h"
#include "common/utils/debug_flags.h"
#include "common/utils/sim_error.h"

namespace fplib {

// Source name the library's fatal reports carry.
inline constexpr const char* kFputilSource = "common/fplib/fputil";

using u128 = unsigned __int128;

inline bool TraceFP() { return DebugFlag_IsOn(DEBUG_FP); }
inline bool TraceGPR() { return DebugFlag_IsOn(DEBUG_GPR); }
inline bool TraceExcept() { return DebugFlag_IsOn(DEBUG_FP_EXCEPT); }

inline u128 Sig(const FP160* fp) { return (static_cast<u128>(fp->sig_hi) << 64) | fp->sig_lo; }
inline void SetSig(FP160* fp, u128 v) {
  fp->sig_hi = static_cast<uint64_t>(v >> 64);
  fp->sig_lo = static_cast<uint64_t>(v);
}
// Significand bits 1..127 (the carry position left out).
inline u128 SigNoCarry(const FP160* fp) {
  return (static_cast<u128>(fp->sig_hi & ~FP160_CARRY_BIT) << 64) | fp->sig_lo;
}
// Mask of significand bits first..127.
inline u128 LowMask(unsigned first) {
  if (first == 0) return ~static_cast<u128>(0);
  if (first >= 128) return 0;
  return (static_cast<u128>(1) << (128 - first)) - 1;
}
// Bit n of a 128-bit significand (bit 0 the most significant).
inline unsigned BitOf(u128 v, unsigned n) { return n > 127 ? 0 : static_cast<unsigned>((v >> (127 - n)) & 1); }
inline u128 BitMask(unsigned n) { return static_cast<u128>(1) << (127 - n); }

inline int32_t Unbiased(const FP160* fp) { return static_cast<int32_t>(fp->exponent - FP160_BIAS); }

inline double BitsToDouble(uint64_t bits) {
  double d;
  std::memcpy(&d, &bits, sizeof d);
  return d;
}
inline float BitsToFloat(uint32_t bits) {
  float f;
  std::memcpy(&f, &bits, sizeof f);
  return f;
}

inline void MakeDefaultNaN(FP160* fp) {
  fp->sign = 0;
  fp->exponent = FP160_EXP_SPECIAL;
  fp->sig_hi = FP160_QUIET_BIT;
  fp->sig_lo = 0;
}

}  // namespace fplib
