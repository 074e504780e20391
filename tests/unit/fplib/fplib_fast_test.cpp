// The short road of the arithmetic (fp_fast.h) against the FP160 library it
// stands for: wherever a short-road routine answers, its value, and the
// FPSCR its flags make through FPFast_Delivered_FPSCR, must be what the
// library's operation and FP_Convert_ExceptionHandler deliver, in every
// rounding mode, for double and single results, with the enable bits on and
// off, on both roads of the error terms (the host's fused multiply-add
// and Dekker's product). The operand streams aim at what the host's rounding and the error
// terms get wrong first: ties of double and single results, cancellation,
// multiply-adds whose addend nearly cancels the product or sits half an ulp
// beside it, singles computed from doubles that are no singles, and results
// at the ends of the range, where the routines must decline.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "common/fplib/fp_fast.h"
#include "common/fplib/fpscr.h"
#include "fplib_test_support.h"

using namespace fptest;

namespace {

enum class Op { Add, Mul, Div, Sqrt, Fma, Rsp, Cfid };
const char* const kNames[] = {"add", "mul", "div", "sqrt", "fma", "rsp", "cfid"};

struct Delivered {
  bool taken;
  uint64_t value;  // double format
  uint32_t fpscr;
};

uint64_t Widened(uint64_t single_word) { return D(static_cast<double>(ToF(static_cast<uint32_t>(single_word)))); }

// What the FPSCR updates depend on beside the value: the instruction's
// FPSCR-bits word, the writable bits and the FX-forcing option.
const FPFastFPSCR kPlain{0xFFFFFFFF, 0xFFFFFFFF, false};

// The library's road, as the instruction cores drive it.
Delivered Library(Op op, uint64_t a, uint64_t b, uint64_t c, bool single, uint32_t fpscr,
                  const FPFastFPSCR& setting = kPlain) {
  const uint32_t mode = fpscr & 3;
  FpEnv env(fpscr, setting.allowed);
  env.thread.fpscr_writable_mask = setting.writable;
  env.Option(FPOPT_FP_EXCEPTIONS_FORCE_FX, setting.force_fx);
  FP160 A = FromDP(a), B = FromDP(b), C = FromDP(c);
  switch (op) {
    case Op::Add: FP160_Add(&A, &B, mode); break;
    case Op::Mul: FP160_Multiply(&A, &C); break;
    case Op::Div: FP160_Quotient(&A, &B); break;
    case Op::Sqrt: A = B; FP160_Sqrt(&A); break;
    case Op::Fma:
      FP160_Multiply(&A, &C);
      FP160_Add(&A, &B, mode);
      break;
    case Op::Rsp: A = B; break;
    case Op::Cfid: FP160_From_SI64(&A, static_cast<int64_t>(b), "cfid"); break;
  }
  uint64_t out = 0;
  const int status = FP_Convert_ExceptionHandler(&env.record, &A, &out, 0, single ? 0 : 2, mode, single ? 1 : 0);
  EXPECT_EQ(status, 1);
  return {true, single ? Widened(out) : out, env.fpscr()};
}

Delivered Fast(Op op, uint64_t a, uint64_t b, uint64_t c, bool single, uint32_t fpscr,
               const FPFastFPSCR& env = kPlain) {
  const uint32_t mode = fpscr & 3;
  FPFastResult r{};
  bool taken = false;
  switch (op) {
    case Op::Add: taken = FPFast_Add(a, b, mode, single, &r); break;
    case Op::Mul: taken = FPFast_Multiply(a, c, mode, single, &r); break;
    case Op::Div: taken = FPFast_Divide(a, b, mode, single, &r); break;
    case Op::Sqrt: taken = FPFast_Sqrt(b, mode, single, &r); break;
    case Op::Fma: taken = FPFast_MultiplyAdd(a, c, b, mode, single, &r); break;
    case Op::Rsp: taken = FPFast_RoundToSingle(b, mode, &r); break;
    case Op::Cfid: taken = FPFast_FromInt64(static_cast<int64_t>(b), mode, &r); break;
  }
  if (!taken) return {false, 0, 0};
  uint32_t modified = 0;
  const uint64_t container = single ? FPFast_Single_Word(r.value) : r.value;
  const uint32_t f = FPFast_Delivered_FPSCR(fpscr, env, r.flags, container, single ? 0 : 2, &modified);
  return {true, r.value, f};
}

// The roads of the error terms: the host's fused multiply-add, where the
// host has it, and Dekker's product everywhere. Each test runs its cases on
// every road this host has; the scope goes back to the fused road.
struct Road {
  const char* name;
  bool fused;
};
const Road kRoads[] = {{"fused", true}, {"Dekker", false}};

class RoadScope {
 public:
  // False when the host lacks the road.
  explicit RoadScope(const Road& road) : taken_(FPFast_Use_Host_Fma(road.fused) == road.fused) {}
  ~RoadScope() { FPFast_Use_Host_Fma(true); }
  RoadScope(const RoadScope&) = delete;
  RoadScope& operator=(const RoadScope&) = delete;
  bool taken() const { return taken_; }

 private:
  bool taken_;
};

std::string Hex(uint64_t v) {
  char t[24];
  snprintf(t, sizeof t, "0x%016llX", static_cast<unsigned long long>(v));
  return t;
}

// 1 when the short road answered and the answer differs from the library's.
int Check(Op op, uint64_t a, uint64_t b, uint64_t c, bool single, uint32_t fpscr, int* taken = nullptr,
          const FPFastFPSCR& setting = kPlain) {
  const Delivered fast = Fast(op, a, b, c, single, fpscr, setting);
  if (!fast.taken) return 0;
  if (taken) ++*taken;
  const Delivered want = Library(op, a, b, c, single, fpscr, setting);
  if (fast.value == want.value && fast.fpscr == want.fpscr) return 0;
  ADD_FAILURE() << kNames[static_cast<int>(op)] << (single ? "s" : "") << " fpscr in " << Hex(fpscr) << "\n  a=" << Hex(a)
                << " b=" << Hex(b) << " c=" << Hex(c) << "\n  library " << Hex(want.value) << " "
                << FPSCR_ToString(want.fpscr) << "\n  fast    " << Hex(fast.value) << " " << FPSCR_ToString(fast.fpscr);
  return 1;
}

uint64_t Compose(uint64_t sign, uint64_t e, uint64_t f) { return (sign << 63) | (e << 52) | (f & 0xFFFFFFFFFFFFFULL); }

struct Stream {
  std::mt19937_64 rng;
  explicit Stream(uint64_t seed) : rng(seed) {}
  uint64_t U() { return rng(); }
  uint64_t Below(uint64_t n) { return rng() % n; }

  // A significand of `bits` leading bits (1..52), the rest zero: sums and
  // products of such values land on ties.
  uint64_t Short(uint64_t f, unsigned bits) { return f & ~((1ULL << (52 - bits)) - 1); }

  uint64_t Operand() {
    const uint64_t s = U() & 1;
    switch (Below(7)) {
      case 0: return Compose(s, 1023 - 30 + Below(60), Short(U(), 1 + Below(24)));   // single-like, short
      case 1: return Compose(s, 1023 - 30 + Below(60), U() & ~0x1FFFFFFFULL);        // exact singles
      case 2: return Compose(s, 1 + Below(2046), U());                                // anywhere
      case 3: return Compose(s, Below(3) == 0 ? 1 + Below(4) : 2042 + Below(5), U());  // the ends
      case 4: return Compose(s, 1023 - 126 - 3 + Below(6), U());                      // single's bottom
      case 5: return Compose(s, 1023 + 126 - 2 + Below(5), U());                      // single's top
      default: return Compose(s, 1023 - 8 + Below(16), U());
    }
  }

  // A second operand that makes the sum hard: cancellation, a tie half an
  // ulp (of a double or of a single) away, or far apart.
  uint64_t Partner(uint64_t a) {
    const uint64_t e = (a >> 52) & 0x7FF;
    switch (Below(5)) {
      case 0: return Below(8) ? a ^ 0x8000000000000000ULL ^ (U() & 0xF) : (U() & 0x8000000000000000ULL);
      case 1: return Compose(U() & 1, e > 53 ? e - 53 : 1, Below(2) ? 0 : U() & 0x8000000000000ULL);
      case 2: return Compose(U() & 1, e > 24 ? e - 24 : 1, Below(2) ? 0 : U() & 0x8000000000000ULL);
      case 3: return Compose(U() & 1, e > 60 ? e - Below(60) : e, Short(U(), 1 + Below(52)));
      default: return Operand();
    }
  }

  // An addend beside a x c: minus the rounded product (cancelling to the
  // product's error), that plus or minus a few ulps, or half an ulp of it.
  uint64_t Addend(uint64_t a, uint64_t c) {
    const double p = ToD(a) * ToD(c);
    const uint64_t P = D(p);
    const uint64_t e = (P >> 52) & 0x7FF;
    switch (Below(4)) {
      case 0: return D(-p);
      case 1: return D(-p) + (U() & 7) - 3;
      case 2: return Compose(U() & 1, e > 53 ? e - 53 : 1, 0);
      default: return Partner(a);
    }
  }

  uint32_t Fpscr(int i) {
    static const uint32_t kEnables[] = {0, 0, FPSCR_XE, FPSCR_VE | FPSCR_OE | FPSCR_UE | FPSCR_ZE,
                                        FPSCR_XX | FPSCR_FX, FPSCR_FR | FPSCR_FI};
    return static_cast<uint32_t>(i & 3) | kEnables[Below(sizeof kEnables / sizeof kEnables[0])];
  }
};

class FplibFast : public ::testing::TestWithParam<std::tuple<Op, bool>> {};

TEST_P(FplibFast, RandomStreamsAgreeWithTheLibrary) {
  const auto [op, single] = GetParam();
  for (const Road& road : kRoads) {
    RoadScope scope(road);
    if (!scope.taken()) continue;
    SCOPED_TRACE(road.name);
    Stream g(77 + static_cast<int>(op) * 2 + single);
    int failures = 0, taken = 0;
    const int kCount = 40000;
    for (int i = 0; i < kCount && failures < 10; i++) {
      uint64_t a = g.Operand();
      uint64_t c = g.Operand();
      uint64_t b = g.Below(2) ? g.Partner(a) : g.Operand();
      if (op == Op::Sqrt) b &= ~0x8000000000000000ULL;
      if (op == Op::Fma) b = g.Addend(a, c);
      if (op == Op::Cfid) b = g.Below(2) ? g.U() >> g.Below(64) : -(g.U() >> g.Below(64));
      failures += Check(op, a, b, c, single, g.Fpscr(i), &taken);
    }
    // The streams are made mostly of operands the short road takes.
    EXPECT_GT(taken, kCount / 4);
  }
}

// frsp has a single result only, fcfid a double one.
INSTANTIATE_TEST_SUITE_P(Ops, FplibFast,
                         ::testing::Values(std::tuple{Op::Add, false}, std::tuple{Op::Add, true},
                                           std::tuple{Op::Mul, false}, std::tuple{Op::Mul, true},
                                           std::tuple{Op::Div, false}, std::tuple{Op::Div, true},
                                           std::tuple{Op::Sqrt, false}, std::tuple{Op::Sqrt, true},
                                           std::tuple{Op::Fma, false}, std::tuple{Op::Fma, true},
                                           std::tuple{Op::Rsp, true}, std::tuple{Op::Cfid, false}),
                         [](const ::testing::TestParamInfo<std::tuple<Op, bool>>& info) {
                           return std::string(kNames[static_cast<int>(std::get<0>(info.param))]) +
                                  (std::get<1>(info.param) ? "_single" : "_double");
                         });

// The delivery's FPSCR updates under each kind of setting: all bits
// allowed and writable (where they come to one step), FX forced, and an
// instruction or FPSCR without some of the bits (the steps one by one).
TEST(FplibFastEdges, DeliveryAgreesUnderEachSetting) {
  struct Setting {
    const char* name;
    FPFastFPSCR env;
  };
  const Setting settings[] = {
      {"plain", kPlain},
      {"FX forced", {0xFFFFFFFF, 0xFFFFFFFF, true}},
      {"FPRF not allowed", {0xFFFE0FFF, 0xFFFFFFFF, false}},
      {"FX not allowed, forced", {0x7FFFFFFF, 0xFFFFFFFF, true}},
      {"XX not writable", {0xFFFFFFFF, ~static_cast<uint32_t>(FPSCR_XX), false}},
      {"FEX not writable", {0xFFFFFFFF, ~static_cast<uint32_t>(FPSCR_FEX), false}},
  };
  for (const Setting& s : settings) {
    Stream g(901);
    int failures = 0, taken = 0;
    for (int i = 0; i < 3000 && failures < 5; i++) {
      const Op op = i % 3 == 0 ? Op::Fma : i % 3 == 1 ? Op::Add : Op::Sqrt;
      const bool single = (i & 4) != 0;
      const uint64_t a = g.Operand(), c = g.Operand();
      uint64_t b = op == Op::Fma ? g.Addend(a, c) : g.Partner(a);
      if (op == Op::Sqrt) b &= ~0x8000000000000000ULL;
      const uint32_t xx = g.Below(3) == 0 ? static_cast<uint32_t>(FPSCR_XX) : 0u;
      const uint32_t fx = g.Below(3) == 0 ? static_cast<uint32_t>(FPSCR_FX) : 0u;
      const uint32_t fpscr = g.Fpscr(i) | xx | fx;
      const int failed = Check(op, a, b, c, single, fpscr, &taken, s.env);
      if (failed) ADD_FAILURE() << s.name;
      failures += failed;
    }
    EXPECT_GT(taken, 1000) << s.name;
  }
}

// Where the short road hands over: the operands and results it must leave
// to the library, and the plain cases it must take.
TEST(FplibFastEdges, DeclinesWhatTheHostCannotGiveExactly) {
  const uint64_t one = D(1.0), two = D(2.0), max = 0x7FEFFFFFFFFFFFFFULL, min_normal = 0x0010000000000000ULL;
  struct Row {
    const char* name;
    Op op;
    bool single;
    uint64_t a, b, c;
    int taken;  // 1 taken, 0 declined, kFusedOnly taken on the fused road only
  };
  // The fused road's multiply-add has the host's nearest result and needs
  // no test of it.
  constexpr int kFusedOnly = 2;
  const Row rows[] = {
      {"1 + 2", Op::Add, false, one, two, 0, true},
      {"1 + 2 single", Op::Add, true, one, two, 0, true},
      {"zero term", Op::Add, false, one, 0x8000000000000000ULL, 0, true},
      {"zero term single", Op::Add, true, 0, D(1.0 / 3.0), 0, true},
      {"zero sum of zeros", Op::Add, false, 0x8000000000000000ULL, 0x8000000000000000ULL, 0, false},
      {"zero factor", Op::Mul, false, one, 0, 0, false},
      {"exact cancellation", Op::Add, false, one, D(-1.0), 0, false},
      {"denormal operand", Op::Add, false, one, 1, 0, false},
      {"infinity", Op::Add, false, one, 0x7FF0000000000000ULL, 0, false},
      {"NaN", Op::Mul, false, 0x7FF8000000000000ULL, 0, one, false},
      {"overflow by one ulp", Op::Add, false, max, 0x7CA0000000000000ULL, 0, false},
      {"product overflows", Op::Mul, false, max, 0, two, false},
      {"product just below the smallest normal", Op::Mul, false, min_normal, 0, D(0.99999999), false},
      {"product just above the smallest normal", Op::Mul, false, min_normal, 0, D(1.00000001), false},
      {"quotient overflows", Op::Div, false, max, D(0.5), 0, false},
      {"quotient tiny", Op::Div, false, min_normal, D(3.0), 0, false},
      {"single overflows", Op::Mul, true, D(3e38), 0, D(3.0), false},
      {"single tiny", Op::Mul, true, D(1e-38), 0, D(0.5), false},
      {"single denormal frsp", Op::Rsp, true, 0, D(1e-40), 0, false},
      {"frsp 1/3", Op::Rsp, true, 0, D(1.0 / 3.0), 0, true},
      {"sqrt 2", Op::Sqrt, false, 0, two, 0, true},
      {"sqrt negative", Op::Sqrt, false, 0, D(-2.0), 0, false},
      {"fma exact zero", Op::Fma, false, one, D(-1.0), one, false},
      {"fma", Op::Fma, false, D(1.5), D(0.25), D(3.0), true},
      {"fma zero addend", Op::Fma, true, D(0.1), 0x8000000000000000ULL, D(7.0), true},
      {"fma tie beside a power of two", Op::Fma, false, D(1.0 / 3.0), 0, D(3.0), kFusedOnly},
      {"fma overflows by one ulp", Op::Fma, false, max, 0x7CA0000000000000ULL, one, false},
      {"fma at the smallest normal", Op::Fma, false, min_normal, 0, one, false},
      {"fma just above the smallest normal", Op::Fma, false, min_normal, 0x0000000000000001ULL, one, false},
      {"quotient at the smallest normal", Op::Div, false, D(0x1p-1021), two, 0, false},
      {"single quotient at the smallest normal", Op::Div, true, D(0x1p-125), two, 0, false},
      {"cfid 0", Op::Cfid, false, 0, 0, 0, true},
      {"cfid 2^63-1", Op::Cfid, false, 0, 0x7FFFFFFFFFFFFFFFULL, 0, true},
  };
  for (const Road& road : kRoads) {
    RoadScope scope(road);
    if (!scope.taken()) continue;
    for (const Row& r : rows) {
      SCOPED_TRACE(std::string(r.name) + ", " + road.name);
      const bool taken = r.taken == kFusedOnly ? road.fused : r.taken != 0;
      for (uint32_t mode = 0; mode < 4; mode++) {
        EXPECT_EQ(Fast(r.op, r.a, r.b, r.c, r.single, mode).taken, taken) << "mode " << mode;
        EXPECT_EQ(Check(r.op, r.a, r.b, r.c, r.single, mode), 0);
      }
    }
  }
}

// Exact results and halfway cases of each operation, of doubles and of
// singles, of both signs, in every mode and on each road: the results
// where a wrong sign of the error, a wrong side of a tie or a wrong FR
// shows first.
TEST(FplibFastEdges, ExactAndHalfwayResultsOfEachOperation) {
  const uint64_t one = D(1.0);
  struct Row {
    const char* name;
    Op op;
    uint64_t a, b, c;
    // A double tie of a multiply-add: the road without the fused
    // multiply-add cannot tell it from a nearest result and declines it.
    bool fused_only = false;
  };
  const Row rows[] = {
      {"product exact", Op::Mul, D(1.5), 0, D(3.0)},
      {"product a double tie", Op::Mul, D(1.0 + 0x1p-26), 0, D(1.0 + 0x1p-27)},
      {"product just above a double tie", Op::Mul, D(1.0 + 0x1p-26 + 0x1p-52), 0, D(1.0 + 0x1p-27)},
      {"product a single tie", Op::Mul, D(1.0 + 0x1p-12), 0, D(1.0 + 0x1p-12)},
      {"product a single tie, odd", Op::Mul, D(1.0 + 0x1p-12), 0, D(1.0 + 0x1p-12 + 0x1p-23)},
      {"quotient exact", Op::Div, D(9.0), D(3.0), 0},
      {"quotient a single tie", Op::Div, D(3.0 + 3 * 0x1p-24), D(3.0), 0},
      {"quotient a single tie, odd", Op::Div, D(1.0 + 3 * 0x1p-24), one, 0},
      {"quotient below a power of two", Op::Div, D(1.0 - 0x1p-53), D(1.0 + 0x1p-52), 0},
      {"quotient 1/3", Op::Div, one, D(3.0), 0},
      {"root exact", Op::Sqrt, 0, D(2.25), 0},
      {"root a single tie", Op::Sqrt, 0, D(1.0 + 0x1p-23 + 0x1p-48), 0},
      {"root below a power of two", Op::Sqrt, 0, D(4.0 - 0x1p-50), 0},
      {"multiply-add exact", Op::Fma, D(1.5), D(3.0), D(0.25)},
      {"multiply-add a single tie", Op::Fma, D(1.0 + 0x1p-12), D(-0x1p-11), D(1.0 + 0x1p-12)},
      {"multiply-add exact, the product's error cancelled", Op::Fma, D(1.0 + 0x1p-30), D(-0x1p-60), D(1.0 + 0x1p-30)},
      {"multiply-add just above an exact result", Op::Fma, D(1.0 + 0x1p-30), D(-0x1p-60 + 0x1p-110),
       D(1.0 + 0x1p-30)},
      {"multiply-add a double tie", Op::Fma, D(1.0 + 0x1p-30), D(0x1p-53 - 0x1p-60), D(1.0 + 0x1p-30), true},
      {"multiply-add a double tie, odd", Op::Fma, D(1.0 + 0x1p-30), D(0x1p-52 + 0x1p-53 - 0x1p-60),
       D(1.0 + 0x1p-30), true},
      {"multiply-add cancelling to the product's error", Op::Fma, D(1.0 + 0x1p-30), D(-(1.0 + 0x1p-29)),
       D(1.0 + 0x1p-30)},
  };
  for (const Road& road : kRoads) {
    RoadScope scope(road);
    if (!scope.taken()) continue;
    for (const Row& r : rows) {
      for (bool negative : {false, true}) {
        SCOPED_TRACE(std::string(r.name) + (negative ? ", negative, " : ", ") + road.name);
        // The negative case: the sign of the result changes (the square
        // root's operand stays).
        const uint64_t sign = negative ? 0x8000000000000000ULL : 0;
        const uint64_t a = r.a ^ (r.op == Op::Sqrt ? 0 : sign);
        const uint64_t b = r.b ^ (r.op == Op::Fma ? sign : 0);
        if (r.op == Op::Sqrt && negative) continue;
        for (bool single : {false, true}) {
          for (uint32_t fpscr = 0; fpscr < 4; fpscr++) {
            int taken = 0;
            EXPECT_EQ(Check(r.op, a, b, r.c, single, fpscr, &taken), 0);
            if (r.fused_only && !road.fused) continue;
            EXPECT_EQ(taken, 1) << (single ? "single" : "double") << " mode " << fpscr;
          }
        }
      }
    }
  }
}

// Ties and near-ties in each mode: the last bit's rounding and FR.
TEST(FplibFastEdges, TiesAndNearTiesInEveryMode) {
  const uint64_t one = D(1.0);
  const uint64_t cases[][3] = {
      {one, 0x3CA0000000000000ULL, 0},              // 1 + 2^-53: a tie, to even
      {0x3FF0000000000001ULL, 0x3CA0000000000000ULL, 0},  // odd + half: a tie, up
      {one, 0x3CA8000000000000ULL, 0},              // 1 + 0.75 ulp
      {one, 0xBC98000000000000ULL, 0},              // 1 - 0.375 ulp, below a power of two
      {one, 0x3E70000000000000ULL, 0},              // 1 + 2^-24: a single tie
      {0x3FF0000020000000ULL, 0x3E70000000000000ULL, 0},  // odd single + half
      {one, 0x3E70000000000001ULL, 0},              // just above a single tie
      {one, 0xBE6FFFFFFFFFFFFFULL, 0},              // just below
  };
  int failures = 0;
  for (const auto& k : cases) {
    for (bool single : {false, true}) {
      for (uint32_t fpscr = 0; fpscr < 4; fpscr++) {
        int taken = 0;
        failures += Check(Op::Add, k[0], k[1], 0, single, fpscr, &taken);
        failures += Check(Op::Add, k[0] ^ 0x8000000000000000ULL, k[1] ^ 0x8000000000000000ULL, 0, single, fpscr);
        EXPECT_EQ(taken, 1);
      }
    }
  }
  // A multiply-add whose exact value is a double tie, or just off one.
  const double p = 1.0 + 0x1p-30;  // p * p = 1 + 2^-29 + 2^-60
  for (double addend : {-0x1p-60, -0x1p-60 + 0x1p-110, -0x1p-60 - 0x1p-110, 0x1p-53 - 0x1p-60}) {
    for (bool single : {false, true}) {
      for (uint32_t fpscr = 0; fpscr < 4; fpscr++) failures += Check(Op::Fma, D(p), D(addend), D(p), single, fpscr);
    }
  }
  EXPECT_EQ(failures, 0);
}

// Conversions to integers: the integer, FI and FR as
// FloatConvertToSignedInteger leaves them, for halves, near-halves,
// fractions below one and values beside the 32- and 64-bit limits.
TEST(FplibFastEdges, ConversionsToIntegersAgreeWithTheLibrary) {
  Stream g(4242);
  int failures = 0, taken = 0;
  for (int i = 0; i < 40000 && failures < 10; i++) {
    const uint64_t s = g.U() & 1;
    uint64_t b;
    switch (g.Below(4)) {
      case 0: b = D((s ? -1.0 : 1.0) * (static_cast<double>(g.Below(1u << 20)) + 0.5)); break;  // halves
      case 1: b = Compose(s, 1023 - 70 + g.Below(72), g.U()); break;                            // below one
      case 2: b = Compose(s, 1023 + 29 + g.Below(4), g.U()); break;                             // 32-bit limits
      default: b = Compose(s, 1023 + g.Below(64), g.Below(2) ? g.Short(g.U(), 1 + g.Below(52)) : g.U()); break;
    }
    const uint32_t mode = static_cast<uint32_t>(i & 3);
    const int width = g.Below(2) ? 32 : 64;
    FPFastResult r{};
    if (!FPFast_ToInteger(b, mode, width, &r)) continue;
    taken++;
    FpEnv env(mode);
    uint64_t want = 0;
    ASSERT_EQ(FloatConvertToSignedInteger(&env.record, &want, b, mode, width, "b"), 1);
    const uint32_t want_flags = ((env.fpscr() & FPSCR_FI) ? FP160_EXC_INEXACT : 0u) |
                                ((env.fpscr() & FPSCR_FR) ? FP160_EXC_ROUND_UP : 0u);
    if (r.value != want || r.flags != want_flags) {
      ADD_FAILURE() << "b=" << Hex(b) << " mode " << mode << " width " << width << ": library " << Hex(want) << " "
                    << FPSCR_ToString(env.fpscr()) << ", fast " << Hex(r.value) << " flags " << r.flags;
      failures++;
    }
  }
  EXPECT_GT(taken, 20000);
  // Beyond the limits the library saturates and sets VXCVI: not the short road.
  FPFastResult r{};
  EXPECT_FALSE(FPFast_ToInteger(D(2147483648.0), 1, 32, &r));
  EXPECT_TRUE(FPFast_ToInteger(D(-2147483648.0), 1, 32, &r));
  EXPECT_FALSE(FPFast_ToInteger(D(2147483647.5), 2, 32, &r));
  EXPECT_FALSE(FPFast_ToInteger(D(9.3e18), 0, 64, &r));
}

}  // namespace
