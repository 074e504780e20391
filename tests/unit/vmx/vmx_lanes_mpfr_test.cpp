// The double-precision lanes against GNU MPFR (53 bits, the double exponent
// range with subnormals, round to nearest even) and against the host's IEEE
// division and square root: random lanes of every magnitude and the edges
// (signed zeros, denormals, ties, the ends of the range, infinities, quiet
// and signalling NaNs with payloads), four different cases per four-lane
// instruction and two per two-lane one.
#include <cmath>
#include <cstdint>
// The intmax_t conversions of MPFR.
#define MPFR_USE_INTMAX_T 1
#include <mpfr.h>
#include <algorithm>
#include <random>
#include <vector>

#include "tests/unit/vmx/vmx_lanes_support.h"

namespace {

using namespace lanes_test;

// Bit 63 is the sign. Masking it off lets Is_Inf and Is_Zero accept both signs with one
// comparison.
constexpr uint64_t kSign = 0x8000000000000000ull;
// The top bit of the fraction, which tells a quiet NaN from a signalling one. OR-ing it into a NaN
// keeps sign and payload: 0x7FF0000000000001 becomes 0x7FF8000000000001.
constexpr uint64_t kQuiet = 0x0008000000000000ull;
constexpr uint64_t kDefaultNaN = 0x7FF8000000000000ull;

// An exponent of all ones is shared with the infinities, so the fraction must also be non-zero.
bool Is_NaN(uint64_t x) { return (x & 0x7FF0000000000000ull) == 0x7FF0000000000000ull && (x & 0xFFFFFFFFFFFFFull); }
bool Is_Inf(uint64_t x) { return (x & ~kSign) == 0x7FF0000000000000ull; }
bool Is_Zero(uint64_t x) { return (x & ~kSign) == 0; }

// MPFR numbers of double precision with the double range and subnormals.
class Mpfr {
 public:
  // MPFR keeps its exponent range outside the numbers, as library state, so the constructor saves
  // the old limits and the destructor puts them back. Two of these objects alive at once would
  // have to end in the reverse order of their creation.
  Mpfr() {
    emin_ = mpfr_get_emin();
    emax_ = mpfr_get_emax();
    // MPFR significands lie in [1/2, 1), so its exponents are one above the IEEE ones. The
    // smallest denormal 2^-1074 is 0.5 x 2^-1073, and the largest double lies just below 1 x
    // 2^1024.
    mpfr_set_emin(-1073);
    mpfr_set_emax(1024);
    mpfr_inits2(53, a_, b_, c_, r_, static_cast<mpfr_ptr>(nullptr));
  }
  ~Mpfr() {
    mpfr_clears(a_, b_, c_, r_, static_cast<mpfr_ptr>(nullptr));
    mpfr_set_emin(emin_);
    mpfr_set_emax(emax_);
  }
  Mpfr(const Mpfr&) = delete;
  Mpfr& operator=(const Mpfr&) = delete;

  // A NaN result of MPFR is the default NaN of the lanes.
  uint64_t out(int ternary) {
    // The operation rounded to 53 bits even where a denormal has fewer. This second rounding uses
    // the ternary value, the direction of the first one, to avoid a double rounding, so it needs
    // the value of the operation that filled r_ and must come before the conversion to double.
    ternary = mpfr_subnormalize(r_, ternary, MPFR_RNDN);
    (void)ternary;
    if (mpfr_nan_p(r_)) return kDefaultNaN;
    return D(mpfr_get_d(r_, MPFR_RNDN));
  }
  uint64_t add(uint64_t a, uint64_t b, bool subtract) {
    // MPFR has a single NaN without sign or payload, so NaN operands are answered before it is
    // called. The first NaN in operand order wins, and a NaN b keeps its sign in a subtraction
    // too.
    if (Is_NaN(a)) return a | kQuiet;
    if (Is_NaN(b)) return b | kQuiet;
    mpfr_set_d(a_, As_Double(a), MPFR_RNDN);
    mpfr_set_d(b_, As_Double(b), MPFR_RNDN);
    return out(subtract ? mpfr_sub(r_, a_, b_, MPFR_RNDN) : mpfr_add(r_, a_, b_, MPFR_RNDN));
  }
  // a x c + b, or -(a x c - b).
  uint64_t fused(uint64_t a, uint64_t b, uint64_t c, bool negative) {
    // NaNs are looked for in the order a, b, c, although c is a factor and b the addend. With NaNs
    // in both b and c the result carries b's payload.
    if (Is_NaN(a)) return a | kQuiet;
    if (Is_NaN(b)) return b | kQuiet;
    if (Is_NaN(c)) return c | kQuiet;
    mpfr_set_d(a_, As_Double(a), MPFR_RNDN);
    mpfr_set_d(b_, As_Double(b), MPFR_RNDN);
    mpfr_set_d(c_, As_Double(c), MPFR_RNDN);
    // MPFR takes the two factors first and the addend last, hence a_, c_, b_.
    if (!negative) return out(mpfr_fma(r_, a_, c_, b_, MPFR_RNDN));
    const uint64_t v = out(mpfr_fms(r_, a_, c_, b_, MPFR_RNDN));
    // The sign flips after rounding, which is harmless in round to nearest and turns an exact zero
    // into -0: 2 x 3 - 6 is +0 and comes out as -0. A NaN keeps its sign.
    return Is_NaN(v) ? v : v ^ kSign;
  }
  uint64_t integral(uint64_t x, mpfr_rnd_t mode) {
    if (Is_NaN(x)) return x | kQuiet;
    mpfr_set_d(a_, As_Double(x), MPFR_RNDN);
    // With MPFR_RNDN, mpfr_rint takes ties to the even integer, so 2.5 gives 2 and 3.5 gives 4. A
    // zero result keeps the sign of the operand, so -0.5 gives -0.
    return out(mpfr_rint(r_, a_, mode));
  }
  uint64_t from_integer(uint64_t x, bool is_signed, unsigned uimm) {
    // The only rounding happens here, from 64 bits to 53. The same bits are read as signed or
    // unsigned, so all ones is -1 or 2^64 - 1.
    int t = is_signed ? mpfr_set_sj(r_, static_cast<intmax_t>(x), MPFR_RNDN)
                      : mpfr_set_uj(r_, static_cast<uintmax_t>(x), MPFR_RNDN);
    // Dividing by a power of two changes only the exponent. The smallest non-zero result is 2^-31,
    // far above the denormals, so the division is exact and t still describes the whole
    // conversion.
    const int exact = mpfr_div_2ui(r_, r_, uimm, MPFR_RNDN);
    EXPECT_EQ(exact, 0);
    return out(t);
  }

 private:
  mpfr_exp_t emin_, emax_;
  mpfr_t a_, b_, c_, r_;
};

// Lane generator: uniform patterns, every magnitude with a bias towards the
// ends of the range and towards operands of close magnitude, and the edges.
class Lane_Source {
 public:
  // The lanes depend on the seed and the sequence of calls alone, so a failure repeats from run to
  // run. Adding or reordering a draw changes all lanes after it.
  explicit Lane_Source(uint32_t seed) : rng_(seed) {}

  uint64_t any() {
    // Each numbered case has one chance in eight and the default has three. Exponent fields run 0
    // to 63 in case 2, 1983 to 2046 in case 3 and 959 to 1086 in case 4. NaNs and infinities come
    // from the raw patterns and the edges.
    switch (pick(8)) {
      case 0: return rng_();
      case 1: return edge();
      case 2: return number(pick(64));                 // denormals and the smallest normals
      case 3: return number(2047 - 1 - pick(64));      // the largest
      case 4: return number(1023 - 64 + pick(128));    // around 1
      default: return number(1 + pick(2046));
    }
  }
  // A lane near x in magnitude (cancellation, ties).
  uint64_t near(uint64_t x) {
    if (pick(4) == 0) return any();
    const int e = static_cast<int>((x >> 52) & 0x7FF);
    // The exponent moves by -55 to +54, which reaches past the 53 bits of a significand, so the
    // smaller operand can land on the half unit of the larger one or below it. The clamp keeps the
    // result finite even when x is an infinity or a NaN.
    const int f = std::clamp(e + static_cast<int>(pick(110)) - 55, 0, 2046);
    uint64_t v = number(static_cast<unsigned>(f));
    // One time in three the fraction is x's except for the low four bits. When the exponents match
    // and the signs cancel, almost everything drops out and just those low bits remain.
    if (pick(3) == 0) v = (v & ~0xFFFFFFFFFFFFFull) | (x & 0xFFFFFFFFFFFF0ull) | (v & 0xF);
    return v;
  }
  uint64_t edge() {
    // The pair at 4503599627370495.5 is 2^52 - 0.5, the largest magnitude that still has a half.
    // Its tie goes to the even neighbour 2^52.
    static const uint64_t kEdges[] = {
        0, kSign, 0x7FF0000000000000ull, 0xFFF0000000000000ull, 0x7FF8000000000000ull, 0xFFF8000000000123ull,
        0x7FF0000000000001ull, 0xFFF4000000000000ull, 0x7FF7FFFFFFFFFFFFull, 1, kSign | 1, 0x000FFFFFFFFFFFFFull,
        0x0010000000000000ull, 0x8010000000000000ull, 0x7FEFFFFFFFFFFFFFull, 0xFFEFFFFFFFFFFFFFull,
        D(1.0), D(-1.0), D(0.5), D(-0.5), D(1.5), D(2.5), D(-2.5), D(3.5), D(0x1p52), D(0x1p52 + 0.5),
        D(0x1p53), D(-0x1p52 - 0.5), D(1.0 + 0x1p-52), D(1.0 - 0x1p-53), D(0x1p-1022 * 1.5), D(0x1p63),
        D(-0x1p63), D(0x1p64), D(4503599627370495.5), D(-4503599627370495.5)};
    return kEdges[pick(sizeof kEdges / sizeof kEdges[0])];
  }
  uint64_t integer() {
    switch (pick(4)) {
      case 0: return rng_();
      // A random shift gives integers of every bit length, where plain random words would nearly
      // all have more than 53 bits.
      case 1: return rng_() >> pick(64);
      case 2: return static_cast<uint64_t>(-static_cast<int64_t>(rng_() >> pick(64)));
      default: {
        // Several entries are rounding ties. 2^53 + 1 goes down to 2^53, and 2^54 + 2, where
        // doubles are 4 apart, goes to 2^54. Read as unsigned, 0xFFFFFFFFFFFFFC00 lies halfway
        // between 2^64 - 2048 and 2^64 and goes up.
        static const uint64_t kIntegers[] = {0, 1, ~0ull, 0x8000000000000000ull, 0x7FFFFFFFFFFFFFFFull,
                                             (1ull << 53) + 1, (1ull << 53) - 1, (1ull << 54) + 2,
                                             0x8000000000000001ull, 0xFFFFFFFFFFFFF800ull, 0xFFFFFFFFFFFFFC00ull};
        return kIntegers[pick(sizeof kIntegers / sizeof kIntegers[0])];
      }
    }
  }
  unsigned pick(unsigned n) { return static_cast<unsigned>(rng_() % n); }

 private:
  // The argument is the biased exponent field: 0 makes a denormal or zero, 2046 the largest
  // binade.
  uint64_t number(unsigned exponent) {
    const uint64_t sign = pick(2) ? kSign : 0;
    uint64_t fraction = rng_() & 0xFFFFFFFFFFFFFull;
    if (pick(4) == 0) fraction &= ~0ull << pick(52);  // short significands: exact results and ties
    return sign | (uint64_t{exponent & 0x7FF} << 52) | fraction;
  }
  std::mt19937_64 rng_;
};

constexpr int kRounds = 6000;

using Reference = uint64_t (*)(Mpfr&, uint64_t a, uint64_t b, uint64_t c, unsigned uimm);

// One instruction with its reference. The form decides both which operand lanes are drawn and how
// the word is encoded, so it must match the operands the reference reads.
struct Member {
  const char* name;
  uint32_t xo;
  enum { kTwoOperands, kFused, kOne, kScaledInteger } form;
  Reference reference;
};

const Member kMembers[] = {
    {"vaddfp", XO_VADDFP, Member::kTwoOperands,
     [](Mpfr& m, uint64_t a, uint64_t b, uint64_t, unsigned) { return m.add(a, b, false); }},
    {"vsubfp", XO_VSUBFP, Member::kTwoOperands,
     [](Mpfr& m, uint64_t a, uint64_t b, uint64_t, unsigned) { return m.add(a, b, true); }},
    {"vmaddfp", XO_VMADDFP, Member::kFused,
     [](Mpfr& m, uint64_t a, uint64_t b, uint64_t c, unsigned) {
       // Neither a nor c can be a NaN here, so b is the one operand whose payload can come
       // through.
       if ((Is_Inf(a) && Is_Zero(c)) || (Is_Inf(c) && Is_Zero(a))) return Is_NaN(b) ? b | kQuiet : kDefaultNaN;
       return m.fused(a, b, c, false);
     }},
    {"vnmsubfp", 47, Member::kFused,
     [](Mpfr& m, uint64_t a, uint64_t b, uint64_t c, unsigned) {
       if ((Is_Inf(a) && Is_Zero(c)) || (Is_Inf(c) && Is_Zero(a))) return Is_NaN(b) ? b | kQuiet : kDefaultNaN;
       return m.fused(a, b, c, true);
     }},
    {"vrfin", XO_VRFIN, Member::kOne,
     [](Mpfr& m, uint64_t, uint64_t b, uint64_t, unsigned) { return m.integral(b, MPFR_RNDN); }},
    {"vrfiz", XO_VRFIZ, Member::kOne,
     [](Mpfr& m, uint64_t, uint64_t b, uint64_t, unsigned) { return m.integral(b, MPFR_RNDZ); }},
    {"vrfip", XO_VRFIP, Member::kOne,
     [](Mpfr& m, uint64_t, uint64_t b, uint64_t, unsigned) { return m.integral(b, MPFR_RNDU); }},
    {"vrfim", XO_VRFIM, Member::kOne,
     [](Mpfr& m, uint64_t, uint64_t b, uint64_t, unsigned) { return m.integral(b, MPFR_RNDD); }},
    {"vcfsx", XO_VCFSX, Member::kScaledInteger,
     [](Mpfr& m, uint64_t, uint64_t b, uint64_t, unsigned u) { return m.from_integer(b, true, u); }},
    {"vcfux", XO_VCFUX, Member::kScaledInteger,
     [](Mpfr& m, uint64_t, uint64_t b, uint64_t, unsigned u) { return m.from_integer(b, false, u); }},
};

TEST(VmxLanesMpfr, LanesAgreeWithMpfr) {
  Mpfr mpfr;
  for (int mode : {kTwoLanes, kFourLanes}) {
    LaneRig rig(mode);
    // The rounding members take the assist for denormals otherwise.
    rig.handles_denormals(true);
    // With NJ clear denormals are not flushed, as in the subnormal arithmetic of the reference.
    rig.vscr() = 0;
    for (const Member& m : kMembers) {
      // The seed mixes opcode and mode, so a member draws the same lanes whichever other members
      // run.
      Lane_Source src(0x5EED0000u + m.xo + 7u * static_cast<uint32_t>(mode));
      int failures = 0;
      // The limit is tested between rounds, so a broken member reports 10 to 13 lanes and then the
      // next one starts.
      for (int round = 0; round < kRounds && failures < 10; ++round) {
        Lanes a{}, b{}, c{};
        unsigned uimm = static_cast<unsigned>(round % 32);
        for (int i = 0; i < rig.lanes(); ++i) {
          if (m.form == Member::kScaledInteger) {
            b.l[i] = src.integer();
            continue;
          }
          a.l[i] = src.any();
          b.l[i] = src.near(a.l[i]);
          c.l[i] = src.any();
          if (m.form == Member::kFused && src.pick(2)) {
            // An addend near the product: cancellation and exact zeros.
            const double p = As_Double(a.l[i]) * As_Double(c.l[i]);
            // For vmaddfp, adding the negated rounded product leaves just the rounding error of
            // that product, or zero if it was exact. Rounding the product before the sum would
            // lose that error.
            b.l[i] = src.pick(2) ? D(-p) : src.near(D(-p));
          }
        }
        rig.set(1, a);
        rig.set(2, b);
        rig.set(4, c);
        uint32_t word = 0;
        switch (m.form) {
          case Member::kTwoOperands: word = Two(m.xo); break;
          case Member::kFused: word = Fused(m.xo); break;
          case Member::kOne: word = One(m.xo); break;
          case Member::kScaledInteger: word = Scaled(m.xo, uimm); break;
        }
        ASSERT_EQ(rig.exec(word), 1);
        const Lanes got = rig.get(3);
        for (int i = 0; i < rig.lanes(); ++i) {
          const uint64_t want = m.reference(mpfr, a.l[i], b.l[i], c.l[i], uimm);
          // Bits are compared, not values, so the sign of a zero and the payload of a NaN count.
          if (got.l[i] != want) {
            ++failures;
            ADD_FAILURE() << m.name << (mode == kTwoLanes ? " 2dp" : " 4dp") << " lane " << i << std::hex
                          << " a=" << a.l[i] << " b=" << b.l[i] << " c=" << c.l[i] << std::dec << " uimm=" << uimm
                          << std::hex << ": got " << got.l[i] << " want " << want;
          }
        }
      }
    }
  }
}

// Every UIMM of the integer conversions, on the same integers.
TEST(VmxLanesMpfr, IntegerConversionsAtEveryScale) {
  Mpfr mpfr;
  LaneRig rig(kFourLanes);
  // All ones and 2^63 change meaning between signed and unsigned, 2^53 + 1 is a tie, and the last
  // value has more bits than a double holds.
  const Lanes b{{~0ull, 0x8000000000000000ull, (1ull << 53) + 1, 0x0123456789ABCDEFull}};
  rig.set(2, b);
  for (unsigned uimm = 0; uimm < 32; ++uimm) {
    for (bool is_signed : {true, false}) {
      ASSERT_EQ(rig.exec(Scaled(is_signed ? XO_VCFSX : XO_VCFUX, uimm)), 1);
      const Lanes got = rig.get(3);
      for (int i = 0; i < 4; ++i)
        EXPECT_EQ(got.l[i], mpfr.from_integer(b.l[i], is_signed, uimm)) << uimm << " " << is_signed << " " << i;
    }
  }
}

// vrefp and vrsqrtefp on ordinary lanes: the host's division and square
// root, in round to nearest, denormals kept.
TEST(VmxLanesMpfr, EstimatesAreTheHostsDivisionAndSquareRoot) {
  for (int mode : {kTwoLanes, kFourLanes}) {
    LaneRig rig(mode);
    rig.handles_denormals(true);
    rig.vscr() = 0;
    Lane_Source src(0xE571u + static_cast<uint32_t>(mode));
    for (int round = 0; round < kRounds; ++round) {
      Lanes b{};
      for (int i = 0; i < rig.lanes(); ++i) {
        do b.l[i] = src.any();
        while (Is_NaN(b.l[i]) || Is_Zero(b.l[i]) || Is_Inf(b.l[i]));
      }
      rig.set(2, b);
      ASSERT_EQ(rig.exec(One(XO_VREFP)), 1);
      const Lanes recip = rig.get(3);
      // The root needs positive operands. This overwrites the lanes the reciprocal was computed
      // from, so x below is the magnitude alone and the reciprocal is compared without its sign.
      for (int i = 0; i < rig.lanes(); ++i) b.l[i] &= ~kSign;
      rig.set(2, b);
      ASSERT_EQ(rig.exec(One(XO_VRSQRTEFP)), 1);
      const Lanes rsqrt = rig.get(3);
      for (int i = 0; i < rig.lanes(); ++i) {
        const double x = As_Double(b.l[i]);
        ASSERT_EQ(recip.l[i] & ~kSign, D(1.0 / x)) << std::hex << b.l[i];
        // The expected value rounds twice, once in the root and once in the division, so a
        // correctly rounded reciprocal root could differ in the last bit.
        ASSERT_EQ(rsqrt.l[i], D(1.0 / std::sqrt(x))) << std::hex << b.l[i];
      }
    }
  }
}

}  // namespace
