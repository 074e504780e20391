// The element kernels of vrefp and vrsqrtefp: a base value and a slope per
// interval of the leading fraction bits, interpolated linearly, the way a
// hardware estimate unit does it. No state, no exceptions.
#include "common/fplib/fp_estimate.h"
#include "common/processor/core/sem/vmx_access.h"

namespace {

constexpr uint32_t kSign = 0x80000000u;
constexpr uint32_t kFraction = 0x007FFFFFu;
constexpr uint32_t kLeading = 0x00800000u;
constexpr uint32_t kInfinity = 0x7F800000u;
constexpr uint32_t kDefaultNaN = 0x7FC00000u;

// Shifts a denormal's fraction until its leading one is bit 23; the shifts.
int Normalise(uint32_t* fraction) {
  int n = 0;
  while (!(*fraction & kLeading)) {
    *fraction <<= 1;
    ++n;
  }
  return n;
}

}  // namespace

uint32_t VMX_Recip_Estimate(uint32_t x) {
  const uint32_t s = x & kSign;
  const uint32_t e = (x >> 23) & 0xFF;
  uint32_t f = x & kFraction;
  int E;
  if (e == 0) {
    if (f == 0) return s | kInfinity;  // not a caller's case; no endless shift
    const int n = Normalise(&f);
    E = 252 + n;
    if (E > 254) return s | kInfinity;
    f &= kFraction;
  } else {
    E = e <= 252 ? 253 - static_cast<int>(e) : 252 - static_cast<int>(e);
  }
  const uint32_t i = (f >> 18) & 31;
  const uint32_t t = (f >> 9) & 0x1FF;
  const uint32_t M = (static_cast<uint32_t>(VMX_Recip_Est_Base[i]) << 9) - VMX_Recip_Est_Slope[i] * t;
  if (E >= 1) return s | (static_cast<uint32_t>(E) << 23) | (M & kFraction);
  // e of 253 and above: a denormal, rounded to nearest even on the bits
  // shifted out.
  const unsigned k = static_cast<unsigned>(-E);  // 1..3
  uint32_t D = M >> k;
  const uint32_t half = (M >> (k - 1)) & 1;
  const uint32_t below = M & ((1u << (k - 1)) - 1);
  if (half && ((D & 1) || below)) ++D;
  return s | (D & kFraction);
}

uint32_t VMX_RSqrt_Estimate(uint32_t x) {
  const uint32_t s = x & kSign;
  const uint32_t e = (x >> 23) & 0xFF;
  uint32_t f = x & kFraction;
  if (e == 255) {
    if (f) return x | 0x00400000u;
    return s ? kDefaultNaN : 0;
  }
  if (e == 0 && f == 0) return s | kInfinity;
  if (s) return kDefaultNaN;
  int u;
  if (e == 0) {
    u = -126 - Normalise(&f);
    f &= kFraction;
  } else {
    u = static_cast<int>(e) - 127;
  }
  const uint32_t i = 16 * static_cast<uint32_t>((u + 127) & 1) + ((f >> 19) & 15);
  const uint32_t t = (f >> 9) & 0x3FF;
  uint32_t M = (static_cast<uint32_t>(VMX_RSqrt_Est_Base[i]) << 10) - VMX_RSqrt_Est_Slope[i] * t;
  int U = (-u) >> 1;  // floor(-u / 2)
  if (!(M & (1u << 25))) {
    M <<= 1;
    --U;
  }
  if ((M & 2) && (M & 5)) M += 4;
  return (static_cast<uint32_t>(U + 127) << 23) | ((M >> 2) & kFraction);
}
