// The four operations and the fused multiply-adds, delivered in double and in
// single precision in all four rounding modes, against GNU MPFR with
// subnormal emulation. Results and every FPSCR bit must agree, except where
// the architecture differs from plain IEEE arithmetic, which the reference
// models explicitly:
// - tininess is detected before rounding (UX with UE clear needs an inexact
//   tiny result);
// - a disabled overflow always sets FR (the conversion marks the increment
//   even when the mode delivers the largest finite value);
// - NaN operands propagate the first NaN, quieted, with its payload;
// - enabled overflow and underflow deliver the result scaled by 2^-+1536
//   (double) or 2^-+192 (single, delivered in double format, status 2).
#include <gtest/gtest.h>
#include <mpfr.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "common/fplib/fpscr.h"
#include "fplib_mpfr_reference.h"
#include "fplib_test_support.h"

using namespace fptest;

namespace {

// --- The library, driven as the instruction core routines drive it ---------

Outcome RunLibrary(Op op, uint64_t a, uint64_t b, uint64_t c, bool single, uint32_t mode, uint32_t enables) {
  FpEnv env(mode | enables);
  FP160 A = FromDP(a, "op_A"), B = FromDP(b, "op_B"), C = FromDP(c, "op_C");
  switch (op) {
    case Op::Add: FP160_Add(&A, &B, mode); break;
    case Op::Sub:
      if (!FP160_IsNaN(&B)) B.sign ^= 1;
      FP160_Add(&A, &B, mode);
      break;
    case Op::Mul: FP160_Multiply(&A, &B); break;
    case Op::Div: FP160_Quotient(&A, &B); break;
    case Op::Sqrt: FP160_Sqrt(&A); break;
    default:
      FP160_Multiply(&A, &C);
      if (op == Op::Fms || op == Op::Fnms) B.sign ^= 1;
      FP160_Add(&A, &B, mode);
      break;
  }
  uint64_t dest = 0;
  int status = FP_Convert_ExceptionHandler(&env.record, &A, &dest, Negated(op) ? 1 : 0, single ? 0 : 2, mode,
                                           single ? 1 : 0);
  if (single && status == 1) dest &= 0xFFFFFFFFULL;
  return {status, dest, env.fpscr()};
}

// --- Operands -------------------------------------------------------------------

uint64_t Compose(uint64_t sign, uint64_t e, uint64_t f) { return (sign << 63) | (e << 52) | f; }

const uint64_t kEdges[] = {
    0x0000000000000000ULL, 0x8000000000000000ULL, 0x0000000000000001ULL, 0x8000000000000001ULL,
    0x000FFFFFFFFFFFFFULL, 0x0010000000000000ULL, 0x801FFFFFFFFFFFFFULL, 0x3FF0000000000000ULL,
    0xBFF0000000000000ULL, 0x3FF0000000000001ULL, 0x3FEFFFFFFFFFFFFFULL, 0x7FEFFFFFFFFFFFFFULL,
    0xFFEFFFFFFFFFFFFFULL, 0x7FF0000000000000ULL, 0xFFF0000000000000ULL, 0x7FF8000000000000ULL,
    0xFFF0000000000001ULL, 0x4340000000000000ULL, 0x3CA0000000000000ULL, 0x36A0000000000000ULL,
    0x3690000000000000ULL, 0x47EFFFFFE0000000ULL, 0x47EFFFFFF0000000ULL, 0x3810000000000000ULL,
    0x380FFFFFF0000000ULL,
};

struct Gen {
  std::mt19937_64 rng{20261221};
  uint64_t U() { return rng(); }
  uint64_t Below(uint64_t n) { return rng() % n; }

  // A finite double of one of several shapes.
  uint64_t Finite(bool single_bias) {
    uint64_t s = U() & 1;
    uint64_t frac = U() & 0xFFFFFFFFFFFFFULL;
    switch (Below(8)) {
      case 0: return Compose(s, 1 + Below(2046), frac);
      case 1: return Compose(s, Below(60), frac);                 // denormals and the bottom
      case 2: return Compose(s, 1990 + Below(57), frac);          // the top
      case 3: {                                                   // short significands: ties
        unsigned keep = 1 + static_cast<unsigned>(Below(single_bias ? 13 : 27));
        return Compose(s, 1023 - 40 + Below(80), frac & ~((1ULL << (52 - keep)) - 1));
      }
      case 4: return Compose(s, (single_bias ? 896 : 0) + Below(40), frac);  // single denormals
      case 5: return Compose(s, (single_bias ? 1130 : 1000) + Below(40), frac);
      case 6: return kEdges[Below(sizeof kEdges / sizeof kEdges[0])];
      default: return Compose(s, 1023 - 10 + Below(20), frac);
    }
  }

  // A second operand related to the first: cancellation, ties, far apart.
  uint64_t Related(uint64_t a) {
    uint64_t e = (a >> 52) & 0x7FF;
    switch (Below(4)) {
      case 0: return a ^ 0x8000000000000000ULL ^ (U() & 0xF);
      case 1: {
        uint64_t off = Below(120);
        uint64_t ne = e > off ? e - off : 0;
        return Compose(U() & 1, ne, U() & 0xFFFFFFFFFFFFFULL & ~((1ULL << Below(52)) - 1));
      }
      case 2: return Compose(U() & 1, e > 53 ? e - 53 : 0, 0);  // half an ulp of a
      default: return Finite(false);
    }
  }

  uint32_t Enables() {
    static const uint32_t kSets[] = {0, 0, 0, 0, FPSCR_OE, FPSCR_UE, FPSCR_OE | FPSCR_UE, FPSCR_VE,
                                     FPSCR_ZE, FPSCR_XE};
    return kSets[Below(sizeof kSets / sizeof kSets[0])];
  }
};

std::string Hex(uint64_t v) {
  char b[24];
  snprintf(b, sizeof b, "0x%016llX", static_cast<unsigned long long>(v));
  return b;
}

int CheckCase(Op op, uint64_t a, uint64_t b, uint64_t c, bool single, uint32_t mode, uint32_t enables) {
  // The enabled single paths are exact only while the scaled value is a
  // double; outside that the architecture leaves the result undefined.
  Outcome want = Reference(op, a, b, c, single, mode, enables);
  Outcome got = RunLibrary(op, a, b, c, single, mode, enables);
  bool same = want.status == got.status && want.fpscr == got.fpscr && (want.status == 0 || want.dest == got.dest);
  if (!same) {
    ADD_FAILURE() << kOpNames[static_cast<int>(op)] << (single ? "s" : "") << " mode " << mode << " enables "
                  << Hex(enables) << "\n  a=" << Hex(a) << " b=" << Hex(b) << " c=" << Hex(c) << "\n  want status "
                  << want.status << " dest " << Hex(want.dest) << " fpscr " << FPSCR_ToString(want.fpscr)
                  << "\n  got  status " << got.status << " dest " << Hex(got.dest) << " fpscr "
                  << FPSCR_ToString(got.fpscr);
    return 1;
  }
  return 0;
}

bool SingleScaledInRange(Op op, uint64_t a, uint64_t b, uint64_t c) {
  // |result| within 2^-900..2^900 keeps the scaled single a normal double.
  Mp A(53), B(53), C(53), X(64);
  mpfr_set_d(A.v, ToD(a), MPFR_RNDN);
  mpfr_set_d(B.v, ToD(b), MPFR_RNDN);
  mpfr_set_d(C.v, ToD(c), MPFR_RNDN);
  Compute(op, X.v, A.v, B.v, C.v, MPFR_RNDN);
  if (!mpfr_regular_p(X.v)) return true;
  return std::labs(mpfr_get_exp(X.v)) < 900;
}

void RunRandom(Op op, bool single, int count) {
  Gen g;
  g.rng.seed(1000 + static_cast<int>(op) * 10 + single);
  int failures = 0;
  for (int i = 0; i < count && failures < 10; i++) {
    uint64_t a = g.Finite(single);
    uint64_t b = g.Below(3) == 0 ? g.Related(a) : g.Finite(single);
    uint64_t c = g.Finite(single);
    if (op == Op::Sqrt) {
      a &= 0x7FFFFFFFFFFFFFFFULL;
      if ((a & 0x7FFFFFFFFFFFFFFFULL) == 0 || (a >> 52) == 0x7FF) a = 0x3FF8000000000000ULL;
    }
    if (IsFma(op) && g.Below(3) == 0) {
      // An addend that nearly cancels the product.
      double p = ToD(a) * ToD(c);
      if (std::isfinite(p)) b = D(-p) ^ (g.U() & 0x3);
    }
    if (IsFma(op) && (IsNaN(a) || IsNaN(b) || IsNaN(c))) continue;
    uint32_t enables = g.Enables();
    if (single && (enables & (FPSCR_OE | FPSCR_UE)) && !SingleScaledInRange(op, a, b, c)) enables &= ~(FPSCR_OE | FPSCR_UE);
    uint32_t mode = static_cast<uint32_t>(i & 3);
    failures += CheckCase(op, a, b, c, single, mode, enables);
  }
}

constexpr int kCount = 3000;

class FplibMpfr : public ::testing::TestWithParam<std::tuple<Op, bool>> {};

TEST_P(FplibMpfr, RandomOperands) {
  auto [op, single] = GetParam();
  RunRandom(op, single, kCount);
}

INSTANTIATE_TEST_SUITE_P(
    Ops, FplibMpfr,
    ::testing::Combine(::testing::Values(Op::Add, Op::Sub, Op::Mul, Op::Div, Op::Sqrt, Op::Fma, Op::Fms, Op::Fnma,
                                         Op::Fnms),
                       ::testing::Bool()),
    [](const ::testing::TestParamInfo<std::tuple<Op, bool>>& info) {
      return std::string(kOpNames[static_cast<int>(std::get<0>(info.param))]) +
             (std::get<1>(info.param) ? "_single" : "_double");
    });

TEST(FplibMpfrEdges, AllPairsOfEdgeOperands) {
  int failures = 0;
  for (Op op : {Op::Add, Op::Sub, Op::Mul, Op::Div}) {
    for (bool single : {false, true}) {
      for (uint64_t a : kEdges) {
        for (uint64_t b : kEdges) {
          for (uint32_t mode = 0; mode < 4 && failures < 10; mode++) {
            failures += CheckCase(op, a, b, 0, single, mode, 0);
          }
        }
      }
    }
  }
}

TEST(FplibMpfrEdges, FusedMultiplyAddEdges) {
  int failures = 0;
  const uint64_t finite[] = {0x0000000000000000ULL, 0x8000000000000000ULL, 0x0000000000000001ULL,
                             0x3FF0000000000000ULL, 0xBFF0000000000000ULL, 0x3FF0000000000001ULL,
                             0x7FEFFFFFFFFFFFFFULL, 0x7FF0000000000000ULL, 0xFFF0000000000000ULL,
                             0x2000000000000001ULL, 0x1FF0000000000000ULL};
  for (Op op : {Op::Fma, Op::Fms, Op::Fnma, Op::Fnms}) {
    for (uint64_t a : finite) {
      for (uint64_t b : finite) {
        for (uint64_t c : finite) {
          for (uint32_t mode = 0; mode < 4 && failures < 10; mode++) {
            failures += CheckCase(op, a, b, c, false, mode, 0);
            failures += CheckCase(op, a, b, c, true, mode, 0);
          }
        }
      }
    }
  }
}

// The product of two doubles carries 106 bits into the addition. Here
// (1 + 2^-52)(1 - 2^-52) = 1 - 2^-104 is aligned 54 places below -2^53, so
// its low bits fall off the 128-bit significand during the subtraction.
TEST(FplibMpfrEdges, FusedProductLosesBitsInAlignment) {
  const uint64_t a = 0x3FF0000000000001ULL, c = 0x3FEFFFFFFFFFFFFFULL;
  for (uint32_t mode = 0; mode < 4; mode++) {
    EXPECT_EQ(CheckCase(Op::Fma, a, D(-9007199254740992.0), c, false, mode, 0), 0);
    EXPECT_EQ(CheckCase(Op::Fnms, a, D(9007199254740992.0), c, false, mode, 0), 0);
    EXPECT_EQ(CheckCase(Op::Fms, a, D(16777216.0), c, true, mode, 0), 0);
  }
}

}  // namespace
