// The SPU arithmetic against independent computations on edge operands.
//
// Single precision: GNU MPFR at 24 bits rounding toward zero in an
// unbounded exponent range, with the SPU's number rules applied around it
// (exponent field 0 is zero, 255 an ordinary exponent, results outside
// 2^-126 .. 2^129 overflow or underflow); and the host's doubles rounding
// toward zero for the sums and products, truncated once more to 24 bits.
//
// Double precision: MPFR at 53 bits in each of the four modes with the
// double range and subnormals. Invalid operations come from MPFR's NaN
// results, inexact and overflow from its ternary value and flags; underflow
// is tininess before rounding (the exact value below 2^-1022, inexact).
// The host's SSE arithmetic cross-checks values; it differs in NaN payloads
// and signs and in after-rounding tininess, which it is not asked about.
#include <gtest/gtest.h>

#include <cfenv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include <mpfr.h>

#include "zem/apu/apusim/spu_float.h"

namespace {

// Widens MPFR's exponent range for the life of a test.
class WideExponents {
 public:
  // The exponent range is global state in MPFR, so the old limits are saved here and put back by
  // the destructor. Tests declare this object before any MPFR work; RoundToDouble narrows the
  // range for a moment and then returns to the wide one.
  WideExponents() : emin_(mpfr_get_emin()), emax_(mpfr_get_emax()) {
    mpfr_set_emin(mpfr_get_emin_min());
    mpfr_set_emax(mpfr_get_emax_max());
  }
  ~WideExponents() {
    mpfr_set_emin(emin_);
    mpfr_set_emax(emax_);
  }

 private:
  mpfr_exp_t emin_, emax_;
};

// ---- single precision ----

enum SPOp { FA, FS, FM, FMA, FMS, FNMS };
// Indexed by SPOp, so the order must match the enum. MpfrSP also relies on the fused operations
// coming last.
const char* const kSPNames[] = {"fa", "fs", "fm", "fma", "fms", "fnms"};

// Returns flag bit 1 for an operand that IEEE would read differently: a denormal pattern or
// exponent field 255. A true zero of either sign gives 0.
uint32_t NonIEEE(uint32_t w) {
  const uint32_t e = (w >> 23) & 255;
  return (e == 0 && (w & 0x7FFFFF)) || e == 255 ? 1u : 0u;
}

// The sign of a zero operand is dropped, as is the fraction of a denormal one; NonIEEE reports the
// latter separately. Any 24-bit x holds the result exactly.
void SetSPU(mpfr_t x, uint32_t w) {
  const uint32_t e = (w >> 23) & 255;
  if (e == 0) {
    mpfr_set_zero(x, 1);
    return;
  }
  mpfr_set_ui_2exp(x, 0x800000u | (w & 0x7FFFFF), static_cast<long>(e) - 150, MPFR_RNDN);
  if (w >> 31) mpfr_neg(x, x, MPFR_RNDN);
}

// The SPU word of a value truncated to 24 bits, and its flags.
SPU_SPResult PackRef(mpfr_t r, uint32_t nonieee) {
  // MPFR can return minus zero, for instance from zero times a negative number; the packed word is
  // plus zero in either case.
  if (mpfr_zero_p(r)) return {0, nonieee};
  const uint32_t sign = mpfr_signbit(r) ? 0x80000000u : 0u;
  const long e = mpfr_get_exp(r) - 1;
  // MPFR's exponent is one above that of the 1.f form, so e > 128 means a magnitude of 2^129 or
  // more. It saturates to the largest word with the sign kept; 9 is the overflow bit 8 together
  // with bit 1.
  if (e > 128) return {sign | 0x7FFFFFFFu, nonieee | 9};
  // Below 2^-126 the result is plus zero, with no denormal and no sign; 5 is the underflow bit 4
  // together with bit 1.
  if (e < -126) return {0, nonieee | 5};
  mpfr_t t;
  mpfr_init2(t, 24);
  // r already has 24 bits, so these steps are exact and the rounding mode has no effect.
  mpfr_abs(t, r, MPFR_RNDN);
  mpfr_mul_2si(t, t, 23 - e, MPFR_RNDN);
  const uint32_t sig = static_cast<uint32_t>(mpfr_get_ui(t, MPFR_RNDN));
  mpfr_clear(t);
  // Field 255 is a valid result but sets bit 1: 2^128 has e = 128 and packs as 0x7F800000 with
  // flag 1.
  return {sign | (static_cast<uint32_t>(e + 127) << 23) | (sig & 0x7FFFFF), nonieee | (e == 128 ? 1u : 0u)};
}

SPU_SPResult MpfrSP(SPOp op, uint32_t a, uint32_t b, uint32_t c) {
  mpfr_t x, y, z, r;
  // With 24-bit results each operation rounds once, towards zero. mpfr_fma and mpfr_fms do not
  // round the product first, so the reference is truly fused.
  mpfr_inits2(24, x, y, z, r, static_cast<mpfr_ptr>(nullptr));
  SetSPU(x, a);
  SetSPU(y, b);
  SetSPU(z, c);
  uint32_t nonieee = NonIEEE(a) | NonIEEE(b);
  switch (op) {
    case FA: mpfr_add(r, x, y, MPFR_RNDZ); break;
    case FS: mpfr_sub(r, x, y, MPFR_RNDZ); break;
    case FM: mpfr_mul(r, x, y, MPFR_RNDZ); break;
    case FMA: mpfr_fma(r, x, y, z, MPFR_RNDZ); break;
    case FMS:
    case FNMS: mpfr_fms(r, x, y, z, MPFR_RNDZ); break;
  }
  // c counts towards the flags only in the fused forms; the two-operand forms ignore it and
  // callers pass 0.
  if (op >= FMA) nonieee |= NonIEEE(c);
  SPU_SPResult out = PackRef(r, nonieee);
  // Truncation is symmetric in sign, so a*b-c can be negated after rounding. A zero word is left
  // alone because the result must stay plus zero.
  if (op == FNMS && out.word) out.word ^= 0x80000000u;
  mpfr_clears(x, y, z, r, static_cast<mpfr_ptr>(nullptr));
  return out;
}

SPU_SPResult SpuSP(SPOp op, uint32_t a, uint32_t b, uint32_t c) {
  switch (op) {
    case FA: return SPU_SP_fa(a, b);
    case FS: return SPU_SP_fs(a, b);
    case FM: return SPU_SP_fm(a, b);
    case FMA: return SPU_SP_fma(a, b, c);
    case FMS: return SPU_SP_fms(a, b, c);
    case FNMS: return SPU_SP_fnms(a, b, c);
  }
  return {0, 0};
}

// Double of an SPU single (exponent 255 is 2^128-scale, not infinity).
double SPUAsDouble(uint32_t w) {
  // A double has room for the whole SPU range, up to just under 2^129, so the conversion is exact.
  const uint32_t e = (w >> 23) & 255;
  if (e == 0) return 0.0;
  const double v = std::ldexp(static_cast<double>(0x800000u | (w & 0x7FFFFF)), static_cast<int>(e) - 150);
  return (w >> 31) ? -v : v;
}

// The host's sum, difference or product rounded toward zero in double,
// truncated to 24 bits by the SPU rules.
SPU_SPResult HostSP(SPOp op, uint32_t a, uint32_t b) {
  // The volatile operands and result keep the compiler from folding the arithmetic or moving it
  // out from between the two fesetround calls.
  volatile double x = SPUAsDouble(a);
  volatile double y = SPUAsDouble(b);
  std::fesetround(FE_TOWARDZERO);
  // Truncating to 53 bits and then to 24 equals truncating once, which would not hold for rounding
  // to nearest. A product of two 24-bit significands has at most 48 bits and is exact.
  volatile double r = op == FA ? x + y : op == FS ? x - y : x * y;
  std::fesetround(FE_TONEAREST);
  const uint32_t nonieee = NonIEEE(a) | NonIEEE(b);
  const double v = r;
  if (v == 0.0) return {0, nonieee};
  int e2;
  const double m = std::frexp(std::fabs(v), &e2);  // m in [0.5, 1)
  const int e = e2 - 1;
  const uint32_t sign = std::signbit(v) ? 0x80000000u : 0u;
  if (e > 128) return {sign | 0x7FFFFFFFu, nonieee | 9};
  if (e < -126) return {0, nonieee | 5};
  // m * 2^24 lies in [2^23, 2^24) and the cast drops the rest. For v = 3, m is 0.75 and e is 1, so
  // sig is 0xC00000 and the word 0x40400000.
  const uint32_t sig = static_cast<uint32_t>(std::ldexp(m, 24));  // truncates
  return {sign | (static_cast<uint32_t>(e + 127) << 23) | (sig & 0x7FFFFF), nonieee | (e == 128 ? 1u : 0u)};
}

std::vector<uint32_t> SingleEdges() {
  std::vector<uint32_t> v;
  // Fields 126 to 128 against 103, 150 and 152 give exponent gaps of 22 to 26, where the smaller
  // operand slides past the end of a 24-bit significand. With 7 fractions and both signs this
  // makes 210 words.
  const uint32_t exps[] = {0, 1, 2, 23, 24, 25, 103, 126, 127, 128, 150, 152, 253, 254, 255};
  const uint32_t fracs[] = {0, 1, 2, 0x3FFFFF, 0x400000, 0x7FFFFE, 0x7FFFFF};
  for (uint32_t e : exps)
    for (uint32_t f : fracs)
      for (uint32_t s : {0u, 1u}) v.push_back((s << 31) | (e << 23) | f);
  return v;
}

void ExpectSame(const SPU_SPResult& got, const SPU_SPResult& want, const char* op, uint32_t a, uint32_t b,
                uint32_t c, const char* ref, int* failures) {
  if (got.word == want.word && got.flags == want.flags) return;
  // Only the first 20 mismatches are printed, but all are counted, so the final check of the
  // counter still shows the total.
  if (++*failures > 20) return;
  ADD_FAILURE() << op << "(" << std::hex << a << ", " << b << ", " << c << ") = " << got.word << "/" << got.flags
                << ", " << ref << " " << want.word << "/" << want.flags;
}

TEST(SpuFloatMpfr, SinglePairsOfEdges) {
  WideExponents wide;
  const std::vector<uint32_t> edges = SingleEdges();
  int failures = 0;
  for (uint32_t a : edges)
    for (uint32_t b : edges)
      for (SPOp op : {FA, FS, FM}) {
        const SPU_SPResult got = SpuSP(op, a, b, 0);
        ExpectSame(got, MpfrSP(op, a, b, 0), kSPNames[op], a, b, 0, "mpfr", &failures);
        // The second reference shares no arithmetic with MPFR, so a mismatch against just one of
        // them hints at which side is wrong.
        ExpectSame(got, HostSP(op, a, b), kSPNames[op], a, b, 0, "host", &failures);
      }
  EXPECT_EQ(failures, 0);
}

TEST(SpuFloatMpfr, SingleFusedOfEdges) {
  WideExponents wide;
  const std::vector<uint32_t> all = SingleEdges();
  std::vector<uint32_t> edges;
  // Every third word leaves 70 edges and about a million fused cases. Signs alternate in the list,
  // so an odd step keeps both of them.
  for (size_t i = 0; i < all.size(); i += 3) edges.push_back(all[i]);
  int failures = 0;
  for (uint32_t a : edges)
    for (uint32_t b : edges)
      for (uint32_t c : edges)
        for (SPOp op : {FMA, FMS, FNMS})
          ExpectSame(SpuSP(op, a, b, c), MpfrSP(op, a, b, c), kSPNames[op], a, b, c, "mpfr", &failures);
  EXPECT_EQ(failures, 0);
}

// Random operands where the sticky bit must borrow: sums of opposite signs
// with exponent gaps up to 60, and addends close to minus the product.
TEST(SpuFloatMpfr, SingleNearCancellation) {
  WideExponents wide;
  std::mt19937 rng(31);
  int failures = 0;
  for (int i = 0; i < 40000; ++i) {
    const uint32_t ea = 40 + rng() % 170;
    const uint32_t gap = rng() % 61;
    const uint32_t a = (rng() & 0x80000000u) | (ea << 23) | (rng() & 0x7FFFFF);
    // The smallest ea is 40 and the gap can be 60, so the field is held at 1 instead of wrapping
    // below zero.
    const uint32_t eb = ea > gap ? ea - gap : 1;
    const uint32_t b = ((a ^ 0x80000000u) & 0x80000000u) | (eb << 23) | (rng() & 0x7FFFFF);
    for (SPOp op : {FA, FS}) {
      // b has the opposite sign to a. FS gets it negated, so both operations form the same
      // cancelling sum.
      const uint32_t bb = op == FS ? b ^ 0x80000000u : b;
      const SPU_SPResult got = SpuSP(op, a, bb, 0);
      ExpectSame(got, MpfrSP(op, a, bb, 0), kSPNames[op], a, bb, 0, "mpfr", &failures);
      ExpectSame(got, HostSP(op, a, bb), kSPNames[op], a, bb, 0, "host", &failures);
    }
    // c near a*b: the SPU product with its low bits disturbed.
    const uint32_t x = (rng() & 0x80000000u) | ((60 + rng() % 130) << 23) | (rng() & 0x7FFFFF);
    const uint32_t y = (rng() & 0x80000000u) | ((60 + rng() % 130) << 23) | (rng() & 0x7FFFFF);
    uint32_t c = SPU_SP_fm(x, y).word;
    // Disturbs up to three low bits, so that subtracting c leaves only a few units of the product
    // plus its truncated tail. A product that underflowed to zero stays as it is.
    if ((c >> 23 & 255) > 2) c ^= rng() & 0x7;
    const uint32_t ce = (c >> 23) & 255;
    // Half the time the addend is moved down by up to 29 binades. With ce above 30 the new field
    // is at least 2, so it cannot wrap.
    if (ce > 30 && (rng() & 1)) c = (c & 0x807FFFFF) | ((ce - static_cast<uint32_t>(rng() % 30)) << 23);
    for (SPOp op : {FMA, FMS, FNMS}) {
      // FMA adds c and needs it negated to cancel; FMS and FNMS subtract it themselves.
      const uint32_t cc = op == FMA ? c ^ 0x80000000u : c;
      ExpectSame(SpuSP(op, x, y, cc), MpfrSP(op, x, y, cc), kSPNames[op], x, y, cc, "mpfr", &failures);
    }
  }
  EXPECT_EQ(failures, 0);
}

// Products and sums at the ends of the range: 2^-126 and 2^128.
TEST(SpuFloatMpfr, SingleRangeEnds) {
  WideExponents wide;
  std::mt19937 rng(126);
  int failures = 0;
  for (int i = 0; i < 20000; ++i) {
    const uint32_t ea = 1 + rng() % 254;
    // Exponent sums near 127 - 126 and 127 + 128 for the product.
    const uint32_t target = (rng() & 1) ? 1 + 127 : 255 + 127;
    const int eb_i = static_cast<int>(target) - static_cast<int>(ea) + static_cast<int>(rng() % 5) - 2;
    // Clamping keeps b out of field 0, which would make it zero, and inside 8 bits.
    const uint32_t eb = static_cast<uint32_t>(eb_i < 1 ? 1 : eb_i > 255 ? 255 : eb_i);
    const uint32_t a = (rng() & 0x80000000u) | (ea << 23) | (rng() & 0x7FFFFF);
    const uint32_t b = (rng() & 0x80000000u) | (eb << 23) | (rng() & 0x7FFFFF);
    const uint32_t c = (rng() & 0x80000000u) | ((rng() % 2 ? 1 + rng() % 3 : 253 + rng() % 3) << 23) |
                       (rng() & 0x7FFFFF);
    for (SPOp op : {FA, FS, FM}) {
      const uint32_t x = op == FM ? a : c;
      // Sums use c and a neighbour of it, one step away at most and with a random sign. Near field
      // 255 they double past the top of the range, and near field 1 they cancel below its bottom.
      const uint32_t y = op == FM ? b : (c ^ ((rng() & 1) << 31)) + (rng() % 3) - 1;
      const SPU_SPResult got = SpuSP(op, x, y, 0);
      ExpectSame(got, MpfrSP(op, x, y, 0), kSPNames[op], x, y, 0, "mpfr", &failures);
      ExpectSame(got, HostSP(op, x, y), kSPNames[op], x, y, 0, "host", &failures);
    }
    for (SPOp op : {FMA, FMS, FNMS})
      ExpectSame(SpuSP(op, a, b, c), MpfrSP(op, a, b, c), kSPNames[op], a, b, c, "mpfr", &failures);
  }
  EXPECT_EQ(failures, 0);
}

// ---- double precision ----

enum DPOp { DFA, DFS, DFM, DFMA, DFMS, DFNMS, DFNMA };
// kDPNames and kDPOps are both indexed by DPOp and must keep its order, as must the test that op
// >= DFMA means three operands.
const char* const kDPNames[] = {"dfa", "dfs", "dfm", "dfma", "dfms", "dfnms", "dfnma"};
const SPU_FloatOp kDPOps[] = {SPU_FOP_DFA, SPU_FOP_DFS, SPU_FOP_DFM, SPU_FOP_DFMA,
                              SPU_FOP_DFMS, SPU_FOP_DFNMS, SPU_FOP_DFNMA};
// kModes and kHostModes are indexed by the same mode number: 0 nearest, 1 towards zero, 2 up, 3
// down. They must be changed together.
const mpfr_rnd_t kModes[] = {MPFR_RNDN, MPFR_RNDZ, MPFR_RNDU, MPFR_RNDD};
const int kHostModes[] = {FE_TONEAREST, FE_TOWARDZERO, FE_UPWARD, FE_DOWNWARD};

constexpr uint64_t kSign = 0x8000000000000000ull;
constexpr uint64_t kDefaultNaN = 0x7FF8000000000000ull;

// Without the sign, a NaN is any pattern above that of infinity. IsSNaN then looks at the top
// fraction bit, which is clear in a signalling NaN.
bool IsNaN(uint64_t x) { return (x & ~kSign) > 0x7FF0000000000000ull; }
bool IsSNaN(uint64_t x) { return IsNaN(x) && !(x & 0x0008000000000000ull); }
bool IsDenormal(uint64_t x) { return (x & 0x7FF0000000000000ull) == 0 && (x & 0xFFFFFFFFFFFFFull); }
bool IsInf(uint64_t x) { return (x & ~kSign) == 0x7FF0000000000000ull; }
bool IsZero(uint64_t x) { return (x & ~kSign) == 0; }
double AsDouble(uint64_t x) {
  double d;
  std::memcpy(&d, &x, 8);
  return d;
}
uint64_t Bits(double d) {
  uint64_t x;
  std::memcpy(&x, &d, 8);
  return x;
}

// Rounds an exact MPFR value into the double format in `mode`.
SPU_DPResult RoundToDouble(mpfr_t exact, mpfr_rnd_t mode) {
  // The value is rounded to 53 bits while the range is still wide, and only then fitted to the
  // double range. The ternary value t is passed from step to step, which lets mpfr_subnormalize
  // round a denormal result correctly despite the earlier rounding.
  mpfr_t r;
  mpfr_init2(r, 53);
  // An MPFR exponent of -1022 or less means a magnitude below 2^-1022, which itself has exponent
  // -1021. This must look at the exact value, since rounding can lift it to 2^-1022.
  const bool tiny = !mpfr_zero_p(exact) && !mpfr_inf_p(exact) && mpfr_get_exp(exact) <= -1022;
  int t = mpfr_set(r, exact, mode);
  const mpfr_exp_t emin = mpfr_get_emin(), emax = mpfr_get_emax();
  // In MPFR's [0.5, 1) form the smallest denormal 2^-1074 has exponent -1073, and the largest
  // finite double has 1024.
  mpfr_set_emin(-1073);
  mpfr_set_emax(1024);
  // Clears flags left by earlier operations, so the overflow read below belongs to this value.
  mpfr_clear_flags();
  t = mpfr_check_range(r, t, mode);
  t = mpfr_subnormalize(r, t, mode);
  const bool overflow = mpfr_overflow_p();
  mpfr_set_emin(emin);
  mpfr_set_emax(emax);
  uint32_t flags = 0;
  if (t) flags |= SPU_DP_INEXACT;
  if (overflow) flags |= SPU_DP_OVERFLOW;
  // A denormal result that is exact raises no underflow.
  if (tiny && t) flags |= SPU_DP_UNDERFLOW;
  const SPU_DPResult out{Bits(mpfr_get_d(r, MPFR_RNDN)), flags};
  mpfr_clear(r);
  return out;
}

// The reference result of a double-precision instruction.
SPU_DPResult MpfrDP(DPOp op, uint32_t dp_mode, unsigned mode, uint64_t a, uint64_t b, uint64_t c) {
  const bool fused = op >= DFMA;
  uint64_t ops[3] = {a, b, c};
  const int count = fused ? 3 : 2;
  uint32_t flags = 0;
  for (int i = 0; i < count; ++i)
    if (IsDenormal(ops[i]) && !(dp_mode & SPU_DPMODE_DENORMALS)) {
      // Flushing keeps the sign and comes before the checks below, so a denormal times infinity
      // counts as zero times infinity.
      ops[i] &= kSign;
      flags |= SPU_DP_DENORMAL;
    }
  bool any_nan = false, any_snan = false;
  uint64_t first_nan = 0;
  for (int i = 0; i < count; ++i)
    if (IsNaN(ops[i])) {
      if (!any_nan) first_nan = ops[i];
      any_nan = true;
      any_snan |= IsSNaN(ops[i]);
    }
  if (any_nan) {
    // In a fused operation the addend can be the NaN while the product is itself invalid; the flag
    // is then raised even for a quiet NaN.
    const bool inf_times_zero = fused && ((IsInf(ops[0]) && IsZero(ops[1])) || (IsZero(ops[0]) && IsInf(ops[1])));
    if (any_snan || inf_times_zero) flags |= SPU_DP_INVALID;
    // The first NaN in operand order is returned with its quiet bit set and its sign unchanged,
    // even for the negated operations, because this return skips the sign flip below.
    if (dp_mode & SPU_DPMODE_NAN_PROPAGATE) return {first_nan | 0x0008000000000000ull, flags};
    return {kDefaultNaN, flags | SPU_DP_NAN};
  }
  mpfr_t x, y, z, r;
  mpfr_inits2(53, x, y, z, static_cast<mpfr_ptr>(nullptr));
  // Products of doubles run from below 2^2048 down to 2^-2148, about 4200 bits, so r is exact. The
  // mode given to the operation then matters only for the sign of a zero sum: x - x is minus zero
  // when rounding down.
  mpfr_init2(r, 4400);  // every exact sum and fused result of doubles
  mpfr_set_d(x, AsDouble(ops[0]), MPFR_RNDN);
  mpfr_set_d(y, AsDouble(ops[1]), MPFR_RNDN);
  mpfr_set_d(z, AsDouble(ops[2]), MPFR_RNDN);
  const mpfr_rnd_t rnd = kModes[mode];
  switch (op) {
    case DFA: mpfr_add(r, x, y, rnd); break;
    case DFS: mpfr_sub(r, x, y, rnd); break;
    case DFM: mpfr_mul(r, x, y, rnd); break;
    case DFMA:
    case DFNMA: mpfr_fma(r, x, y, z, rnd); break;
    case DFMS:
    case DFNMS: mpfr_fms(r, x, y, z, rnd); break;
  }
  SPU_DPResult out;
  // NaN operands have already returned, so a NaN here comes from an invalid operation such as
  // infinity minus infinity or zero times infinity.
  if (mpfr_nan_p(r)) {
    out = {kDefaultNaN, SPU_DP_INVALID};
  } else if (mpfr_inf_p(r)) {
    // The range is wide, so an infinity here comes from an infinite operand and carries no
    // overflow. Finite results too large for a double overflow in RoundToDouble.
    out = {mpfr_signbit(r) ? 0xFFF0000000000000ull : 0x7FF0000000000000ull, 0};
  } else {
    out = RoundToDouble(r, rnd);
  }
  // Negation follows rounding, which matters in the directed modes: with rounding up, a*b-c is
  // rounded up and its negative therefore ends up rounded down. NaNs keep their sign.
  if ((op == DFNMS || op == DFNMA) && !IsNaN(out.value)) out.value ^= kSign;
  out.flags |= flags;
  mpfr_clears(x, y, z, r, static_cast<mpfr_ptr>(nullptr));
  return out;
}

SPU_DPResult SpuDP(DPOp op, uint32_t dp_mode, unsigned mode, uint64_t a, uint64_t b, uint64_t c) {
  switch (op) {
    case DFA: return SPU_DP_dfa(dp_mode, mode, a, b);
    case DFS: return SPU_DP_dfs(dp_mode, mode, a, b);
    case DFM: return SPU_DP_dfm(dp_mode, mode, a, b);
    case DFMA: return SPU_DP_dfma(dp_mode, mode, a, b, c);
    case DFMS: return SPU_DP_dfms(dp_mode, mode, a, b, c);
    case DFNMS: return SPU_DP_dfnms(dp_mode, mode, a, b, c);
    case DFNMA: return SPU_DP_dfnma(dp_mode, mode, a, b, c);
  }
  return {0, 0};
}

// The host's value in `mode`, and its inexact and overflow flags.
SPU_DPResult HostDP(DPOp op, unsigned mode, uint64_t a, uint64_t b, uint64_t c) {
  // As in HostSP, volatile holds the arithmetic between the changes of rounding mode, and here
  // also between clearing and reading the exception flags.
  volatile double x = AsDouble(a), y = AsDouble(b), z = AsDouble(c);
  std::feclearexcept(FE_ALL_EXCEPT);
  std::fesetround(kHostModes[mode]);
  volatile double r = 0;
  switch (op) {
    case DFA: r = x + y; break;
    case DFS: r = x - y; break;
    case DFM: r = x * y; break;
    case DFMA: r = std::fma(x, y, z); break;
    case DFMS: r = std::fma(x, y, -z); break;
    // The outer minus is applied to the rounded result, the same order as in MpfrDP; negating z is
    // exact.
    case DFNMS: r = -std::fma(x, y, -z); break;
    case DFNMA: r = -std::fma(x, y, z); break;
  }
  const int raised = std::fetestexcept(FE_INEXACT | FE_OVERFLOW);
  std::fesetround(FE_TONEAREST);
  uint32_t flags = 0;
  if (raised & FE_INEXACT) flags |= SPU_DP_INEXACT;
  if (raised & FE_OVERFLOW) flags |= SPU_DP_OVERFLOW;
  return {Bits(r), flags};
}

std::vector<uint64_t> DoubleEdges() {
  const uint64_t base[] = {
      0x0000000000000000ull, 0x0000000000000001ull, 0x0000000000000002ull, 0x0008000000000000ull,
      0x000FFFFFFFFFFFFFull, 0x0010000000000000ull, 0x0010000000000001ull, 0x001FFFFFFFFFFFFFull,
      0x3FF0000000000000ull, 0x3FF0000000000001ull, 0x3FF8000000000000ull, 0x3FEFFFFFFFFFFFFFull,
      0x7FEFFFFFFFFFFFFFull, 0x7FE0000000000000ull, 0x1DE0000000000000ull /* 2^-544 */,
      0x5FE0000000000000ull /* 2^511 */, 0x3CB0000000000000ull /* 2^-52 */, 0x3CA0000000000000ull,
      0x2010000000000001ull, 0x4340000000000001ull, 0x7FF0000000000000ull, 0x7FF8000000000000ull,
      0x7FF8000000000ABCull, 0x7FF0000000000001ull, 0x7FF4000000000DEFull,
  };
  std::vector<uint64_t> v;
  for (uint64_t x : base) {
    v.push_back(x);
    // The two signs of a pattern sit next to each other, so even positions in the list are the
    // positive ones.
    v.push_back(x | kSign);
  }
  return v;
}

void ExpectSameDP(const SPU_DPResult& got, const SPU_DPResult& want, DPOp op, uint32_t dp_mode, unsigned mode,
                  uint64_t a, uint64_t b, uint64_t c, int* failures) {
  // Values are compared as bit patterns, so the sign of a zero and the payload of a NaN must match
  // too.
  if (got.value == want.value && got.flags == want.flags) return;
  if (++*failures > 20) return;
  ADD_FAILURE() << kDPNames[op] << " dp_mode " << dp_mode << " mode " << mode << " (" << std::hex << a << ", "
                << b << ", " << c << ") = " << got.value << "/" << got.flags << ", mpfr " << want.value << "/"
                << want.flags;
}

// Values agree with the host where the result is no NaN; inexact and
// overflow agree as well.
void CrossCheckHost(const SPU_DPResult& got, DPOp op, unsigned mode, uint64_t a, uint64_t b, uint64_t c,
                    int* failures) {
  if (IsNaN(got.value)) return;
  const SPU_DPResult host = HostDP(op, mode, a, b, c);
  // Other flags in got are masked out, because HostDP reports only these two.
  const uint32_t mask = SPU_DP_INEXACT | SPU_DP_OVERFLOW;
  if (host.value == got.value && host.flags == (got.flags & mask)) return;
  if (++*failures > 20) return;
  ADD_FAILURE() << kDPNames[op] << " mode " << mode << " (" << std::hex << a << ", " << b << ", " << c
                << ") = " << got.value << "/" << got.flags << ", host " << host.value << "/" << host.flags;
}

TEST(SpuFloatMpfr, DoubleEdgesAllModes) {
  WideExponents wide;
  const std::vector<uint64_t> edges = DoubleEdges();
  std::vector<uint64_t> third;
  // A step of four picks the positive form of every second pattern, 13 addends in all. DFMS and
  // DFNMS subtract them, which covers the other sign of the addend.
  for (size_t i = 0; i < edges.size(); i += 4) third.push_back(edges[i]);
  int failures = 0, host_failures = 0;
  for (uint32_t dp_mode : {0u, 3u})
    for (unsigned mode = 0; mode < 4; ++mode)
      for (uint64_t a : edges)
        for (uint64_t b : edges) {
          for (DPOp op : {DFA, DFS, DFM}) {
            const SPU_DPResult got = SpuDP(op, dp_mode, mode, a, b, 0);
            ExpectSameDP(got, MpfrDP(op, dp_mode, mode, a, b, 0), op, dp_mode, mode, a, b, 0, &failures);
            // HostDP uses denormal operands as they are, while dp_mode 0 flushes them to zero, so
            // the host is not compared in that mode.
            if (dp_mode == 3) CrossCheckHost(got, op, mode, a, b, 0, &host_failures);
          }
          for (uint64_t c : third)
            for (DPOp op : {DFMA, DFMS, DFNMS, DFNMA}) {
              const SPU_DPResult got = SpuDP(op, dp_mode, mode, a, b, c);
              ExpectSameDP(got, MpfrDP(op, dp_mode, mode, a, b, c), op, dp_mode, mode, a, b, c, &failures);
              if (dp_mode == 3) CrossCheckHost(got, op, mode, a, b, c, &host_failures);
            }
        }
  EXPECT_EQ(failures, 0);
  EXPECT_EQ(host_failures, 0);
}

// Random operands around the denormal boundary (2^-1074, 2^-1075, 2^-1022),
// cancellations and fused adds with the addend far above or below.
TEST(SpuFloatMpfr, DoubleRandomAllModes) {
  WideExponents wide;
  std::mt19937_64 rng(1074);
  // Both ends of the field range are included. Field 0 gives a denormal, and callers stop at 2046
  // to stay clear of infinities and NaNs.
  auto value = [&rng](int lo, int hi) {
    const uint64_t e = static_cast<uint64_t>(lo + static_cast<int>(rng() % static_cast<uint64_t>(hi - lo + 1)));
    return (rng() & kSign) | (e << 52) | (rng() & 0xFFFFFFFFFFFFFull);
  };
  int failures = 0, host_failures = 0;
  for (int i = 0; i < 30000; ++i) {
    const unsigned mode = static_cast<unsigned>(rng() % 4);
    const uint32_t dp_mode = (rng() & 1) ? 3u : 0u;
    uint64_t a, b, c;
    switch (i % 5) {
      case 0:  // products near and below the denormal range
        a = value(1, 600);
        b = value(1, 600);
        c = value(0, 60);
        break;
      case 1:  // near-cancelling sums
        a = value(900, 1100);
        // b is minus a moved by -32 to +31 units in the last place, so the sum keeps only a few
        // bits or is zero.
        b = (a ^ kSign) + (rng() % 64) - 32;
        c = value(0, 2046);
        break;
      case 2:  // addend far above or below the product
        a = value(900, 1150);
        b = value(900, 1150);
        c = value(rng() & 1 ? 1 : 1700, rng() & 1 ? 300 : 2046);
        break;
      case 3:  // denormal operands
        a = (rng() & kSign) | (rng() & 0xFFFFFFFFFFFFFull);
        b = value(1000, 1100);
        // The shift binds tighter than the or, so it moves only the fraction; it spreads c over
        // denormals of very different sizes.
        c = (rng() & kSign) | (rng() & 0xFFFFFFFFFFFFFull) >> (rng() % 52);
        break;
      default:  // anything finite, overflow included
        a = value(0, 2046);
        b = value(0, 2046);
        c = value(0, 2046);
        break;
    }
    for (DPOp op : {DFA, DFS, DFM, DFMA, DFMS, DFNMS, DFNMA}) {
      const SPU_DPResult got = SpuDP(op, dp_mode, mode, a, b, c);
      ExpectSameDP(got, MpfrDP(op, dp_mode, mode, a, b, c), op, dp_mode, mode, a, b, c, &failures);
      if (dp_mode == 3) CrossCheckHost(got, op, mode, a, b, c, &host_failures);
    }
  }
  EXPECT_EQ(failures, 0);
  EXPECT_EQ(host_failures, 0);
}

// A register pair: slot 0 rounds by F0 bits 10-11 on version 2 and the
// result agrees with the one-slot reference.
TEST(SpuFloatMpfr, DoubleRegisterSlots) {
  WideExponents wide;
  std::mt19937_64 rng(7);
  int failures = 0;
  for (int i = 0; i < 2000; ++i) {
    uint8_t ra[16], rb[16], rt[16];
    uint64_t a[2], b[2], t[2];
    for (unsigned d = 0; d < 2; ++d) {
      // Raw 64-bit patterns, so NaNs, infinities and denormals can turn up as well.
      a[d] = rng();
      b[d] = rng();
      t[d] = rng();
      for (unsigned k = 0; k < 8; ++k) {
        // Registers hold the most significant byte first. rt is filled beforehand because the
        // fused operations take their third operand from it and then overwrite it.
        ra[8 * d + k] = static_cast<uint8_t>(a[d] >> (56 - 8 * k));
        rb[8 * d + k] = static_cast<uint8_t>(b[d] >> (56 - 8 * k));
        rt[8 * d + k] = static_cast<uint8_t>(t[d] >> (56 - 8 * k));
      }
    }
    const unsigned op = static_cast<unsigned>(rng() % 7);
    const uint32_t version = 1 + static_cast<uint32_t>(rng() % 2);
    uint32_t fpscr[4] = {static_cast<uint32_t>(rng() & 0xF00), 0, 0, 0};
    const uint32_t dp_mode = static_cast<uint32_t>(rng() % 4);
    // With fpscr[0] = 0x600, bits 10-11 hold 1 and bits 8-9 hold 2: version 2 rounds slot 0 by
    // mode 1 and slot 1 by mode 2, while version 1 uses mode 2 for both.
    const unsigned modes[2] = {version == 2 ? (fpscr[0] >> 10) & 3 : (fpscr[0] >> 8) & 3, (fpscr[0] >> 8) & 3};
    SPU_FloatExact(kDPOps[op], rt, ra, rb, nullptr, fpscr, dp_mode, version);
    for (unsigned d = 0; d < 2; ++d) {
      uint64_t got = 0;
      for (unsigned k = 0; k < 8; ++k) got = (got << 8) | rt[8 * d + k];
      const SPU_DPResult want = SpuDP(static_cast<DPOp>(op), dp_mode, modes[d], a[d], b[d], t[d]);
      const SPU_DPResult ref = MpfrDP(static_cast<DPOp>(op), dp_mode, modes[d], a[d], b[d], t[d]);
      const uint32_t placed = SPU_PlaceDPFlags(ref.flags);
      // Slot d reports in fpscr[1 + d]. Those words start at zero, so they must equal the placed
      // flags exactly.
      if (got == want.value && got == ref.value && fpscr[1 + d] == placed) continue;
      if (++failures <= 10)
        ADD_FAILURE() << kDPNames[op] << " slot " << d << " v" << version << std::hex << " got " << got
                      << " want " << ref.value << " F " << fpscr[1 + d] << " want " << placed;
    }
  }
  EXPECT_EQ(failures, 0);
}

// frds against MPFR at 24 bits with the single range and subnormals; fesd
// against the host's exact widening.
TEST(SpuFloatMpfr, SingleDoubleConversions) {
  WideExponents wide;
  std::mt19937_64 rng(150);
  int failures = 0;
  for (int i = 0; i < 40000; ++i) {
    const unsigned mode = static_cast<unsigned>(rng() % 4);
    // Exponents run from -160 to 139, from below the smallest single denormal, 2^-149, to beyond
    // the largest finite single.
    const uint64_t e = 1023 - 160 + rng() % 300;
    // In half the cases the fraction is shifted down by 28 bits, which leaves d less than 2^-28
    // above a power of two in relative terms. Rounding to nearest then drops the excess, while a
    // directed mode may step to the next single.
    const uint64_t d = (rng() & kSign) | (e << 52) | (rng() & 0xFFFFFFFFFFFFFull) >> (rng() % 2 ? 0 : 28);
    const SPU_DPResult got = SPU_DP_ToSingle(0, mode, d);
    mpfr_t x, r;
    mpfr_init2(x, 53);
    mpfr_init2(r, 24);
    mpfr_set_d(x, AsDouble(d), MPFR_RNDN);
    const bool tiny = mpfr_get_exp(x) <= -126;
    int t = mpfr_set(r, x, kModes[mode]);
    const mpfr_exp_t emin = mpfr_get_emin(), emax = mpfr_get_emax();
    // The same sequence as RoundToDouble with the single format's limits: 2^-149 has MPFR exponent
    // -148 and the largest finite single has 128.
    mpfr_set_emin(-148);
    mpfr_set_emax(128);
    mpfr_clear_flags();
    t = mpfr_check_range(r, t, kModes[mode]);
    t = mpfr_subnormalize(r, t, kModes[mode]);
    const bool overflow = mpfr_overflow_p();
    mpfr_set_emin(emin);
    mpfr_set_emax(emax);
    const float f = mpfr_get_flt(r, MPFR_RNDN);
    uint32_t want;
    std::memcpy(&want, &f, 4);
    uint32_t flags = (t ? SPU_DP_INEXACT : 0u) | (overflow ? SPU_DP_OVERFLOW : 0u) |
                     (tiny && t ? SPU_DP_UNDERFLOW : 0u);
    mpfr_clears(x, r, static_cast<mpfr_ptr>(nullptr));
    if (got.value != want || got.flags != flags) {
      if (++failures <= 10)
        ADD_FAILURE() << "frds mode " << mode << std::hex << " " << d << " = " << got.value << "/" << got.flags
                      << ", mpfr " << want << "/" << flags;
    }
  }
  for (int i = 0; i < 40000; ++i) {
    const uint32_t s = static_cast<uint32_t>(rng());
    const uint32_t e = (s >> 23) & 255;
    // The host would read field 255 as infinity or NaN, so it gives no reference there.
    if (e == 255) continue;
    float f;
    std::memcpy(&f, &s, 4);
    // Denormals are kept in this mode, matching the host's cast. Every single fits a double
    // exactly, so no flag is expected.
    const SPU_DPResult got = SPU_SP_ToDouble(SPU_DPMODE_DENORMALS, s);
    if (got.value != Bits(static_cast<double>(f)) || got.flags != 0) {
      if (++failures <= 20) ADD_FAILURE() << "fesd " << std::hex << s << " = " << got.value;
    }
  }
  EXPECT_EQ(failures, 0);
}

}  // namespace
