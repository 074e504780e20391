// The short road of the floating-point instructions: an instruction that
// nothing watches runs through the host's arithmetic where that gives the
// full road's answer. Here every instruction runs twice, quiet (the short
// road where it applies) and watched (a debug flag on, so the full road),
// and both runs must leave the same FRT, FPSCR, CR and pending interrupt;
// the cases where other simulators are known to be wrong are judged against
// the exact MPFR reference as well. Every case runs in the four rounding
// modes and with each enable bit on and off.
#include <mpfr.h>

#include <random>
#include <string>

#include "common/fplib/fp_fast.h"
#include "common/fplib/fpscr.h"
#include "common/processor/core/sem/sem_float.h"
#include "tests/unit/fpinstr/fpinstr_test_support.h"
#include "tests/unit/fplib/fplib_mpfr_reference.h"

namespace {

using fp_test::A;
using fp_test::kDouble;
using fp_test::kPC;
using fp_test::kSingle;
using fp_test::XF;
using RefOp = fptest::Op;

enum : uint32_t { FDIV = 18, FSUB = 20, FADD = 21, FSQRT = 22, FMUL = 25, FMSUB = 28, FMADD = 29, FNMSUB = 30,
                  FNMADD = 31 };
enum : uint32_t { FCMPU = 0, FRSP = 12, FCTIW = 14, FCTIWZ = 15, FCMPO = 32, FCTID = 814, FCTIDZ = 815, FCFID = 846 };

// FRT 1, FRA 2, FRB 3, FRC 4.
struct Insn {
  const char* name;
  uint32_t word;
  RefOp ref;  // the reference's operation (Add for frsp and fcfid: not judged)
  bool single;
  FP_Fast_Op fast;
};

constexpr Insn kArith[] = {
    {"fadd", A(kDouble, FADD, 1, 2, 3, 0), RefOp::Add, false, FP_Fast_Op::Add},
    {"fadds", A(kSingle, FADD, 1, 2, 3, 0), RefOp::Add, true, FP_Fast_Op::Add},
    {"fsub", A(kDouble, FSUB, 1, 2, 3, 0), RefOp::Sub, false, FP_Fast_Op::Sub},
    {"fsubs", A(kSingle, FSUB, 1, 2, 3, 0), RefOp::Sub, true, FP_Fast_Op::Sub},
    {"fmul", A(kDouble, FMUL, 1, 2, 0, 4), RefOp::Mul, false, FP_Fast_Op::Mul},
    {"fmuls.", A(kSingle, FMUL, 1, 2, 0, 4, 1), RefOp::Mul, true, FP_Fast_Op::Mul},
    {"fdiv.", A(kDouble, FDIV, 1, 2, 3, 0, 1), RefOp::Div, false, FP_Fast_Op::Div},
    {"fdivs", A(kSingle, FDIV, 1, 2, 3, 0), RefOp::Div, true, FP_Fast_Op::Div},
    {"fsqrt", A(kDouble, FSQRT, 1, 0, 3, 0), RefOp::Sqrt, false, FP_Fast_Op::Sqrt},
    {"fsqrts", A(kSingle, FSQRT, 1, 0, 3, 0), RefOp::Sqrt, true, FP_Fast_Op::Sqrt},
    {"fmadd", A(kDouble, FMADD, 1, 2, 3, 4), RefOp::Fma, false, FP_Fast_Op::MAdd},
    {"fmadds", A(kSingle, FMADD, 1, 2, 3, 4), RefOp::Fma, true, FP_Fast_Op::MAdd},
    {"fmsub", A(kDouble, FMSUB, 1, 2, 3, 4), RefOp::Fms, false, FP_Fast_Op::MSub},
    {"fmsubs", A(kSingle, FMSUB, 1, 2, 3, 4), RefOp::Fms, true, FP_Fast_Op::MSub},
    {"fnmadd.", A(kDouble, FNMADD, 1, 2, 3, 4, 1), RefOp::Fnma, false, FP_Fast_Op::NMAdd},
    {"fnmadds", A(kSingle, FNMADD, 1, 2, 3, 4), RefOp::Fnma, true, FP_Fast_Op::NMAdd},
    {"fnmsub", A(kDouble, FNMSUB, 1, 2, 3, 4), RefOp::Fnms, false, FP_Fast_Op::NMSub},
    {"fnmsubs", A(kSingle, FNMSUB, 1, 2, 3, 4), RefOp::Fnms, true, FP_Fast_Op::NMSub},
    {"frsp", XF(FRSP, 1, 0, 3), RefOp::Add, true, FP_Fast_Op::Rsp},
    {"fcfid", XF(FCFID, 1, 0, 3), RefOp::Add, false, FP_Fast_Op::Cfid},
    {"fctiw", XF(FCTIW, 1, 0, 3), RefOp::Add, false, FP_Fast_Op::Ctiw},
    {"fctiwz.", XF(FCTIWZ, 1, 0, 3, 1), RefOp::Add, false, FP_Fast_Op::Ctiwz},
    {"fctid", XF(FCTID, 1, 0, 3), RefOp::Add, false, FP_Fast_Op::Ctid},
    {"fctidz", XF(FCTIDZ, 1, 0, 3), RefOp::Add, false, FP_Fast_Op::Ctidz},
    {"fcmpu", (63u << 26) | (3u << 23) | (2u << 16) | (3u << 11) | (FCMPU << 1), RefOp::Add, false,
     FP_Fast_Op::Compare},
    {"fcmpo", (63u << 26) | (3u << 23) | (2u << 16) | (3u << 11) | (FCMPO << 1), RefOp::Add, false,
     FP_Fast_Op::Compare},
};

const Insn& Find(const char* name) {
  for (const Insn& i : kArith)
    if (std::string(i.name) == name) return i;
  ADD_FAILURE() << "no instruction " << name;
  return kArith[0];
}

// The start of the FPSCR: the rounding mode with no enable bit or with one.
constexpr uint32_t kEnableSets[] = {0, FPSCR_VE, FPSCR_OE, FPSCR_UE, FPSCR_ZE, FPSCR_XE};

struct After {
  int status;
  uint64_t frt;
  uint32_t fpscr;
  uint32_t cr;
  uint64_t pc;
  bool pending;
  bool operator==(const After&) const = default;
};

std::string Hex(uint64_t v) {
  char t[24];
  snprintf(t, sizeof t, "0x%016llX", static_cast<unsigned long long>(v));
  return t;
}

std::string Text(const After& x) {
  return "status " + std::to_string(x.status) + " frt " + Hex(x.frt) + " fpscr " + FPSCR_ToString(x.fpscr) + " cr " +
         Hex(x.cr) + (x.pending ? " interrupt" : "");
}

class Runner {
 public:
  After Run(const Insn& insn, uint64_t a, uint64_t b, uint64_t c, uint32_t fpscr, bool watched, bool traps) {
    rig_.fpr(1) = 0x5555555555555555ull;
    rig_.fpr(2) = a;
    rig_.fpr(3) = b;
    rig_.fpr(4) = c;
    rig_.fpscr() = fpscr;
    rig_.thread()->CR.value = 0;
    ThreadState* t = rig_.thread();
    t->MSR.value = (t->MSR.value & ~(MSR_FE0 | MSR_FE1)) | (traps ? MSR_FE0 | MSR_FE1 : 0);
    DebugFlag_Set(DEBUG_FP_EXCEPT, watched ? 1 : 0);
    After x;
    {
      ls_test::MessageCapture quiet;
      x.status = rig_.exec(insn.word);
    }
    DebugFlag_Set(DEBUG_FP_EXCEPT, 0);
    x.frt = rig_.fpr(1);
    x.fpscr = rig_.fpscr();
    x.cr = rig_.cr();
    x.pc = rig_.pc();
    x.pending = !rig_.nothing_pending();
    return x;
  }

  // Whether the quiet run takes the short road for these operands.
  bool Short_Road(const Insn& insn, uint64_t a, uint64_t b, uint64_t c, uint32_t fpscr) {
    rig_.fpr(2) = a;
    rig_.fpr(3) = b;
    rig_.fpr(4) = c;
    rig_.fpscr() = fpscr;
    IOPDesc* r = rig_.prepare(insn.word, kPC, rig_.thread());
    FP_Fast_Outcome o;
    return FP_Fast_Quiet(r) && FP_Fast_Core(r, insn.fast, insn.single, &o);
  }

  // Both runs; 1 when they differ.
  int Compare(const Insn& insn, uint64_t a, uint64_t b, uint64_t c, uint32_t fpscr, bool traps) {
    const After quiet = Run(insn, a, b, c, fpscr, false, traps);
    const After watched = Run(insn, a, b, c, fpscr, true, traps);
    if (quiet == watched) return 0;
    ADD_FAILURE() << insn.name << " fpscr in " << FPSCR_ToString(fpscr) << (traps ? " FE0 FE1" : "") << "\n  a=" << Hex(a)
                  << " b=" << Hex(b) << " c=" << Hex(c) << "\n  quiet   " << Text(quiet) << "\n  watched " << Text(watched);
    return 1;
  }

  fp_test::Rig rig_;
};

// --- Operands -------------------------------------------------------------------

uint64_t Compose(uint64_t s, uint64_t e, uint64_t f) { return (s << 63) | (e << 52) | (f & 0xFFFFFFFFFFFFFull); }

struct Stream {
  std::mt19937_64 rng;
  explicit Stream(uint64_t seed) : rng(seed) {}
  uint64_t U() { return rng(); }
  uint64_t Below(uint64_t n) { return rng() % n; }
  uint64_t Short(uint64_t f, unsigned bits) { return f & ~((1ull << (52 - bits)) - 1); }

  // Mostly ordinary operands, with the special ones and those beside the
  // ends of the double and single ranges.
  uint64_t Operand() {
    static const uint64_t kSpecial[] = {0, 0x8000000000000000ull, 1, 0x000FFFFFFFFFFFFFull, 0x0010000000000000ull,
                                        0x0010000000000001ull, 0x7FEFFFFFFFFFFFFFull, 0x7FF0000000000000ull,
                                        0xFFF0000000000000ull, 0x7FF8000000000000ull, 0x7FF4000000000000ull,
                                        0x3810000000000000ull, 0x380FFFFFE0000000ull, 0x47EFFFFFE0000000ull,
                                        0x47EFFFFFF0000000ull, 0x36A0000000000000ull};
    const uint64_t s = U() & 1;
    switch (Below(8)) {
      case 0: return kSpecial[Below(sizeof kSpecial / sizeof kSpecial[0])];
      case 1: return Compose(s, 1023 - 20 + Below(40), Short(U(), 1 + Below(24)));
      case 2: return Compose(s, 1 + Below(2046), U());
      case 3: return Compose(s, Below(2) ? 1 + Below(30) : 2016 + Below(30), U());
      case 4: return Compose(s, 1023 - 127 + Below(4) - 2, U());
      default: return Compose(s, 1023 - 10 + Below(20), U());
    }
  }
  uint64_t Partner(uint64_t a) {
    const uint64_t e = (a >> 52) & 0x7FF;
    switch (Below(4)) {
      case 0: return a ^ 0x8000000000000000ull ^ (U() & 3);
      case 1: return Compose(U() & 1, e > 53 ? e - 53 : 0, 0);
      case 2: return Compose(U() & 1, e > 24 ? e - 24 : 0, 0);
      default: return Operand();
    }
  }
};

TEST(FpinstrFast, QuietAndWatchedRunsAgree) {
  Runner run;
  int failures = 0;
  for (const Insn& insn : kArith) {
    Stream g(2027 + insn.word);
    int taken = 0;
    const int kCount = 1500;
    for (int i = 0; i < kCount && failures < 10; i++) {
      const uint64_t a = g.Operand();
      const uint64_t c = g.Operand();
      uint64_t b = g.Below(2) ? g.Partner(a) : g.Operand();
      if (insn.fast == FP_Fast_Op::MAdd || insn.fast == FP_Fast_Op::MSub || insn.fast == FP_Fast_Op::NMAdd ||
          insn.fast == FP_Fast_Op::NMSub) {
        const double p = fptest::ToD(a) * fptest::ToD(c);
        if (g.Below(3) == 0) b = fptest::D(-p) + (g.U() & 3);
        if (insn.fast == FP_Fast_Op::MSub || insn.fast == FP_Fast_Op::NMSub) b ^= 0x8000000000000000ull;
      }
      if (insn.fast == FP_Fast_Op::Cfid && g.Below(2)) b = g.U() >> g.Below(64);
      const uint32_t fpscr = static_cast<uint32_t>(i & 3) | kEnableSets[g.Below(6)] |
                             (g.Below(4) == 0 ? FPSCR_FX | FPSCR_XX | FPSCR_FI | FPSCR_C : 0);
      if (run.Short_Road(insn, a, b, c, fpscr)) taken++;
      failures += run.Compare(insn, a, b, c, fpscr, g.Below(4) == 0);
    }
    // The quiet runs do take the short road for the ordinary operands.
    EXPECT_GT(taken, kCount / 5) << insn.name;
  }
}

// --- Cases other simulators get wrong, against the exact reference -------------

struct Judged {
  const char* insn;
  uint64_t a, b, c;
  bool short_road;  // in mode 0 without enable bits
};

const Judged kJudged[] = {
    // FR: the delivered magnitude above the exact one.
    {"fadd", 0x3FF0000000000000ull, 0x3CA8000000000000ull, 0, true},          // 1 + 0.75 ulp
    {"fsub", 0x3FF0000000000000ull, 0x3C98000000000000ull, 0, true},          // 1 - 0.375 ulp, below 2^0
    {"fmul", 0x3FF0000000000001ull, 0, 0x3FF0000000000001ull, true},          // (1 + u)^2
    {"fdiv.", 0x3FF0000000000000ull, 0x4008000000000000ull, 0, true},         // 1 / 3
    {"fdivs", 0x3FF0000000000000ull, 0x4008000000000000ull, 0, true},
    {"fsqrt", 0, 0x4000000000000000ull, 0, true},                            // sqrt 2
    {"fsqrts", 0, 0x4008000000000000ull, 0, true},
    {"fadds", 0x3FF0000000000000ull, 0x3E70000000000000ull, 0, true},         // a single tie
    {"fmuls.", 0x3FF0000020000000ull, 0, 0x3FF0000020000000ull, true},
    // The negative multiply-adds round first and negate after.
    {"fnmadd.", 0x3FF0000000000001ull, 0x3CA0000000000000ull, 0x3FF0000000000001ull, true},
    {"fnmsub", 0x3FF0000000000001ull, 0xBCA0000000000000ull, 0x3FF0000000000001ull, true},
    {"fnmadds", 0x3FF0000020000000ull, 0x3E60000000000000ull, 0x3FF0000020000000ull, true},
    {"fnmsubs", 0x3FF0000020000000ull, 0xBE60000000000000ull, 0x3FF0000020000000ull, true},
    {"fmadd", 0x3FF0000000000001ull, 0xBFF0000000000000ull, 0x3FEFFFFFFFFFFFFEull, true},  // -2^-104 exactly
    // Results just beside the smallest normal, ties there, overflow by an ulp.
    {"fmul", 0x0010000000000001ull, 0, 0x3FEFFFFFFFFFFFFFull, false},
    {"fmul", 0x0010000000000000ull, 0, 0x3FF0000000000001ull, false},
    {"fadd", 0x7FEFFFFFFFFFFFFFull, 0x7C90000000000000ull, 0, false},
    {"fadd", 0x7FEFFFFFFFFFFFFFull, 0x7CA0000000000000ull, 0, false},
    {"fmuls.", 0x3810000000000000ull, 0, 0x3FEFFFFFF0000000ull, false},
    {"fdivs", 0x47EFFFFFF0000000ull, 0x3FF0000000000000ull, 0, false},
};

// FRT as the reference gives it.
uint64_t Reference_FRT(const fptest::Outcome& want, bool single, uint64_t unchanged) {
  if (want.status == 0) return unchanged;
  if (single && want.status == 1) return fptest::D(static_cast<double>(fptest::ToF(static_cast<uint32_t>(want.dest))));
  return want.dest;
}

TEST(FpinstrFast, CasesOthersGetWrongAgreeWithTheExactReference) {
  Runner run;
  int failures = 0;
  for (const Judged& j : kJudged) {
    const Insn& insn = Find(j.insn);
    SCOPED_TRACE(std::string(insn.name) + " a=" + Hex(j.a) + " b=" + Hex(j.b) + " c=" + Hex(j.c));
    EXPECT_EQ(run.Short_Road(insn, j.a, j.b, j.c, 0), j.short_road);
    for (uint32_t mode = 0; mode < 4; mode++) {
      for (uint32_t enables : kEnableSets) {
        const uint32_t fpscr = mode | enables;
        failures += run.Compare(insn, j.a, j.b, j.c, fpscr, false);
        // The reference takes the square root's operand as its first, and
        // a product's factors as its first two.
        const uint64_t ra = insn.ref == RefOp::Sqrt ? j.b : j.a;
        const uint64_t rb = insn.ref == RefOp::Mul ? j.c : j.b;
        const fptest::Outcome want = fptest::Reference(insn.ref, ra, rb, j.c, insn.single, mode, enables);
        const After got = run.Run(insn, j.a, j.b, j.c, fpscr, false, false);
        EXPECT_EQ(got.frt, Reference_FRT(want, insn.single, 0x5555555555555555ull))
            << "mode " << mode << " enables " << Hex(enables);
        EXPECT_EQ(got.fpscr, want.fpscr) << "mode " << mode << " enables " << Hex(enables) << ": "
                                         << FPSCR_ToString(got.fpscr) << " want " << FPSCR_ToString(want.fpscr);
      }
    }
  }
  EXPECT_EQ(failures, 0);
}

// frsp of values that are single denormals: FPRF says denormal, and UX
// follows the inexact ones (or the enabled underflow scales the result).
TEST(FpinstrFast, RoundToSingleDenormalsAgainstTheReference) {
  Runner run;
  const Insn& frsp = Find("frsp");
  const uint64_t values[] = {0x3800000000000000ull,   // 2^-127, exact
                             0x36A0000000000000ull,   // 2^-149, the smallest
                             0x3780000012345678ull,   // inexact
                             0xB7F0000000000001ull};  // just above half the smallest normal, negative
  for (uint64_t b : values) {
    for (uint32_t mode = 0; mode < 4; mode++) {
      for (uint32_t enables : kEnableSets) {
        SCOPED_TRACE("b=" + Hex(b) + " mode " + std::to_string(mode) + " enables " + Hex(enables));
        EXPECT_FALSE(run.Short_Road(frsp, 0, b, 0, mode | enables));
        EXPECT_EQ(run.Compare(frsp, 0, b, 0, mode | enables, false), 0);
        // frsp is a single-precision addition of zero: -0 + b keeps b's sign.
        const fptest::Outcome want =
            fptest::Reference(RefOp::Add, b, b & 0x8000000000000000ull, 0, true, mode, enables);
        const After got = run.Run(frsp, 0, b, 0, mode | enables, false, false);
        EXPECT_EQ(got.frt, Reference_FRT(want, true, 0x5555555555555555ull));
        EXPECT_EQ(got.fpscr, want.fpscr) << FPSCR_ToString(got.fpscr) << " want " << FPSCR_ToString(want.fpscr);
      }
    }
  }
}

// The compares set FPCC and the CR field and leave C (FPSCR bit 15) alone,
// ordered or not; an unordered fcmpo sets VXVC.
TEST(FpinstrFast, ComparesLeaveTheClassBitAlone) {
  Runner run;
  const uint64_t values[] = {0x3FF0000000000000ull, 0xBFF0000000000000ull, 0x0000000000000001ull, 0,
                             0x8000000000000000ull, 0x7FF0000000000000ull, 0x7FF8000000000000ull};
  for (const char* name : {"fcmpu", "fcmpo"}) {
    const Insn& insn = Find(name);
    for (uint64_t a : values) {
      for (uint64_t b : values) {
        for (uint32_t c_bit : {0u, static_cast<uint32_t>(FPSCR_C)}) {
          SCOPED_TRACE(std::string(name) + " a=" + Hex(a) + " b=" + Hex(b));
          EXPECT_EQ(run.Compare(insn, a, b, 0, c_bit, false), 0);
          const After got = run.Run(insn, a, b, 0, c_bit, false, false);
          // The exact ordering, from MPFR.
          fptest::Mp x(53), y(53);
          mpfr_set_d(x.v, fptest::ToD(a), MPFR_RNDN);
          mpfr_set_d(y.v, fptest::ToD(b), MPFR_RNDN);
          uint32_t cc = 1;
          if (!mpfr_nan_p(x.v) && !mpfr_nan_p(y.v)) {
            const int k = mpfr_cmp(x.v, y.v);
            cc = k < 0 ? 8 : k > 0 ? 4 : 2;
          }
          uint32_t want = c_bit | (cc << 12);
          if (cc == 1 && insn.word == Find("fcmpo").word) want |= FPSCR_FX | FPSCR_VX | FPSCR_VXVC;
          EXPECT_EQ(got.fpscr, want) << FPSCR_ToString(got.fpscr);
          EXPECT_EQ((got.cr >> 16) & 0xF, cc);  // CR field 3
        }
      }
    }
  }
}

}  // namespace
