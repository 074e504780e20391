// The vector-scalar element routines: against GNU MPFR at 53 and 24 bits
// with subnormals in the four rounding modes (result, the FPSCR's exception
// bits and result class, the inexact flag answered), the NaN steps and
// invalid operations, the negative fused forms, the graphics mode of the
// single forms, the estimates' special operands, and the maximum and minimum
// (which never change their operands).
#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>

#include <mpfr.h>

#include "common/fplib/fp160.h"
#include "common/fplib/fpscr.h"
#include "common/processor/core/decode/decoder.h"
#include "common/processor/core/sem/fp_access.h"
#include "common/processor/core/sem/vsx_element.h"
#include "tests/unit/vmx/vmx_test_support.h"

namespace {

constexpr uint64_t kSign64 = 0x8000000000000000ull;
constexpr uint64_t kDefaultNaN64 = 0x7FF8000000000000ull;
constexpr uint32_t kDefaultNaN32 = 0x7FC00000u;
// These are the bits that Reference predicts, so the sweeps mask the FPSCR with them before
// comparing. The summary bits FX and VX and the result class are outside the mask; Class_Of covers
// the class for the double forms.
constexpr uint32_t kExceptionBits = FPSCR_OX | FPSCR_UX | FPSCR_ZX | FPSCR_XX | FPSCR_VXSNAN | FPSCR_VXISI |
                                    FPSCR_VXIDI | FPSCR_VXZDZ | FPSCR_VXIMZ | FPSCR_VXSQRT | FPSCR_FI;

// Copies the bits unchanged, so D(1.0) is 0x3FF0000000000000. Comparing such patterns tells -0
// from +0 and one NaN from another, which comparing doubles with == cannot do.
uint64_t D(double d) {
  uint64_t x;
  std::memcpy(&x, &d, sizeof x);
  return x;
}
double As_Double(uint64_t x) {
  double d;
  std::memcpy(&d, &x, sizeof d);
  return d;
}
uint32_t F(float f) {
  uint32_t x;
  std::memcpy(&x, &f, sizeof x);
  return x;
}
float As_Float(uint32_t x) {
  float f;
  std::memcpy(&f, &x, sizeof f);
  return f;
}

// A record whose FPSCR bits are all the routine's to change, on the vector
// fixture's thread.
class Element_Rig : public vmx_test::Rig {
 public:
  // The decoded record's info is copied before fpscr_bits is widened, so the info it first pointed
  // at stays as it was. Afterwards the record points into this object, so r() is usable only while
  // the rig lives.
  Element_Rig() {
    record_ = prepare(0xFC00002Au /* fadd 0,0,0 */, vmx_test::kPC, thread());
    info_ = *record_->info;
    info_.fpscr_bits = ~0u;
    record_->info = &info_;
  }
  IOPDesc* r() const { return record_; }
  // Replaces the whole register. The exception bits are sticky, so the sweeps and the case tables
  // call this before each operation to keep an earlier one's bits out of the check. The low two
  // bits select the rounding mode.
  void fpscr(uint32_t value) const { Set_FPSCR_Forced(thread(), value); }
  uint32_t fpscr() const { return Get_FPSCR(thread()); }

 private:
  IOPDesc* record_;
  InstrInfo info_;
};

// ---- The MPFR side.

struct Format {
  // MPFR's exponents belong to a significand in [1/2, 1), so they are one higher than the usual
  // IEEE ones. The smallest double denormal, 2^-1074, is 1/2 x 2^-1073, hence emin = -1073; the
  // smallest single one, 2^-149, gives -148.
  int precision;
  mpfr_exp_t emin, emax;
  double min_normal;
};
constexpr Format kDouble{53, -1073, 1024, 0x1p-1022};
constexpr Format kSingle{24, -148, 128, 0x1p-126};

// Indexed by the FPSCR's rounding field: 0 nearest, 1 toward zero, 2 toward +infinity, 3 toward
// -infinity.
const mpfr_rnd_t kModes[4] = {MPFR_RNDN, MPFR_RNDZ, MPFR_RNDU, MPFR_RNDD};

// The order matters: Name indexes its strings by these values, and the sweeps add them to their
// seeds, so moving an entry also changes the operands drawn for it.
enum class Op { Add, Sub, Mul, Div, Sqrt, Madd, Msub, Nmadd, Nmsub };

// The expected result and FPSCR bits of one operation on non-NaN operands
// (NaN operands are the cases' own).
struct Expected {
  double value;
  bool nan;        // an invalid operation: the default NaN
  uint32_t fpscr;  // the exception bits and FI
};

// Computes the operation twice: once with a wide exponent range to detect tininess, then with the
// format's own range for the result and its flags. The operands must already be values of the
// format, since they are loaded at its precision and would otherwise be rounded here. b is the
// addend of the fused forms and the sole operand of the square root.
Expected Reference(const Format& f, Op op, double a, double b, double c, int mode) {
  const mpfr_exp_t emin = mpfr_get_emin(), emax = mpfr_get_emax();
  mpfr_t x, y, z, r, wide;
  mpfr_inits2(f.precision, x, y, z, r, static_cast<mpfr_ptr>(nullptr));
  mpfr_init2(wide, f.precision);
  mpfr_set_d(x, a, MPFR_RNDN);
  mpfr_set_d(y, b, MPFR_RNDN);
  mpfr_set_d(z, c, MPFR_RNDN);
  const mpfr_rnd_t rnd = kModes[mode];
  // Returns MPFR's ternary value: zero when the result is exact, otherwise the sign of the
  // rounding error. The negated forms run as their positive counterparts here and are negated at
  // the end.
  const auto run = [&](mpfr_ptr out, mpfr_rnd_t m) {
    switch (op) {
      case Op::Add: return mpfr_add(out, x, y, m);
      case Op::Sub: return mpfr_sub(out, x, y, m);
      case Op::Mul: return mpfr_mul(out, x, y, m);
      case Op::Div: return mpfr_div(out, x, y, m);
      case Op::Sqrt: return mpfr_sqrt(out, y, m);
      case Op::Madd:
      case Op::Nmadd: return mpfr_fma(out, x, z, y, m);
      case Op::Msub:
      case Op::Nmsub: return mpfr_fms(out, x, z, y, m);
    }
    return 0;
  };
  // Tininess before rounding: the exact result below the smallest normal,
  // seen through a rounding toward zero with an unbounded exponent.
  mpfr_clear_flags();
  run(wide, MPFR_RNDZ);
  // Truncation matters just below the boundary: (1 - 2^-60) x 2^-1022 would round to nearest as
  // 2^-1022 and look normal, while toward zero it stays below. Zero is tested on the wide value
  // because a very small nonzero one may become 0 as a double.
  const bool tiny = !mpfr_zero_p(wide) && mpfr_number_p(wide) && std::fabs(mpfr_get_d(wide, MPFR_RNDZ)) < f.min_normal;
  // Narrowed only now, because the wide run above must not underflow or overflow at the format's
  // limits.
  mpfr_set_emin(f.emin);
  mpfr_set_emax(f.emax);
  // The wide run may have raised flags of its own; without this they would be read below as the
  // result's.
  mpfr_clear_flags();
  int t = run(r, rnd);
  // Rounds a denormal result to the fewer bits it has room for. It needs the first rounding's
  // ternary value to avoid rounding twice in the wrong direction, and it returns the ternary value
  // of the final result.
  t = mpfr_subnormalize(r, t, rnd);
  const bool overflow = mpfr_overflow_p();
  const bool divide_by_zero = mpfr_divby0_p();
  Expected e{};
  e.nan = mpfr_nan_p(r);
  e.value = mpfr_get_d(r, MPFR_RNDN);
  if (!e.nan) {
    if (t != 0) e.fpscr |= FPSCR_XX | FPSCR_FI;
    if (overflow) e.fpscr |= FPSCR_OX | FPSCR_XX | FPSCR_FI;
    // With the underflow exception disabled, a tiny result counts as underflow only if it is also
    // inexact: 2^-1073 / 2 is exactly 2^-1074 and sets nothing.
    if (tiny && t != 0) e.fpscr |= FPSCR_UX;
    // An assignment, not an OR: a division by zero gives an exact infinity, so ZX is the only bit
    // expected.
    if (divide_by_zero) e.fpscr = FPSCR_ZX;
  } else {
    const bool inf_a = std::isinf(a), inf_b = std::isinf(b), inf_c = std::isinf(c);
    switch (op) {
      case Op::Add:
      case Op::Sub: e.fpscr = FPSCR_VXISI; break;
      case Op::Mul: e.fpscr = FPSCR_VXIMZ; break;
      // With NaN operands excluded, a division is invalid only for infinity by infinity or zero by
      // zero, so testing for two infinities is enough to tell them apart.
      case Op::Div: e.fpscr = inf_a && inf_b ? FPSCR_VXIDI : FPSCR_VXZDZ; break;
      case Op::Sqrt: e.fpscr = FPSCR_VXSQRT; break;
      default:
        // The product is judged first: infinity x 0 is VXIMZ whatever the addend. Any other
        // invalid case is an infinite product meeting an infinity of the opposite effective sign,
        // which is VXISI.
        e.fpscr = (inf_a && c == 0) || (inf_c && a == 0) ? FPSCR_VXIMZ : FPSCR_VXISI;
        (void)inf_b;
        break;
    }
  }
  // The sign changes after rounding, so in mode 2 a negated form has its magnitude rounded up and
  // ends further from +infinity. A NaN is left out because the default NaN keeps its positive
  // sign.
  if (!e.nan && (op == Op::Nmadd || op == Op::Nmsub)) e.value = -e.value;
  mpfr_clears(x, y, z, r, wide, static_cast<mpfr_ptr>(nullptr));
  // The exponent range is MPFR state that outlives this call; left narrow, it would spoil the wide
  // run of the next one.
  mpfr_set_emin(emin);
  mpfr_set_emax(emax);
  return e;
}

// The result class of FPSCR[FPRF] for a value.
uint32_t Class_Of(double v, bool nan, double min_normal) {
  // The NaN test comes first because a NaN fails every comparison below and would end up as a
  // positive normal. The five-bit code is then shifted into the register's field: -0 is 0x12 and
  // gives 0x12000.
  uint32_t c = 0;
  if (nan) c = 0x11;
  else if (std::isinf(v)) c = v < 0 ? 0x09 : 0x05;
  else if (v == 0) c = std::signbit(v) ? 0x12 : 0x02;
  else if (std::fabs(v) < min_normal) c = v < 0 ? 0x18 : 0x14;
  else c = v < 0 ? 0x08 : 0x04;
  return c << 12;
}

// ---- Operands.

class Source {
 public:
  explicit Source(uint32_t seed) : rng_(seed) {}
  // Mixes edge values, exponents near the bottom (0 to 79, where 0 makes denormals or zero), near
  // the top (1967 to 2046), around 1.0, and any normal exponent. No exponent reaches 2047 outside
  // the table, which holds infinities but no NaN, as Reference requires.
  uint64_t dp() {
    static const uint64_t kEdges[] = {0, kSign64, 0x7FF0000000000000ull, 0xFFF0000000000000ull, 1, kSign64 | 1,
                                      0x000FFFFFFFFFFFFFull, 0x0010000000000000ull, 0x7FEFFFFFFFFFFFFFull,
                                      D(1.0), D(-1.0), D(0.5), D(3.0), D(1.0 + 0x1p-52), D(0x1p-1000)};
    switch (rng_() % 6) {
      case 0: return kEdges[rng_() % (sizeof kEdges / sizeof kEdges[0])];
      case 1: return Make(rng_() % 80, 52);
      case 2: return Make(2046 - rng_() % 80, 52);
      // Short fractions make exact results common: two 21-bit significands multiply to at most 42
      // bits, which fit in 53. Exponents run from 983 to 1062, so sums overlap often.
      case 3: return Make(1023 - 40 + rng_() % 80, 20);
      default: return Make(1 + rng_() % 2046, 52);
    }
  }
  // The single counterpart of dp(): edge values, exponents 0 to 29, exponents 225 to 254, and half
  // of the time any normal exponent. It yields no NaN either.
  uint32_t sp() {
    static const uint32_t kEdges[] = {0, 0x80000000u, 0x7F800000u, 0xFF800000u, 1, 0x80000001u, 0x007FFFFFu,
                                      0x00800000u, 0x7F7FFFFFu, F(1.0f), F(-1.0f), F(3.0f), F(0.1f)};
    switch (rng_() % 6) {
      case 0: return kEdges[rng_() % (sizeof kEdges / sizeof kEdges[0])];
      case 1: return Make32(rng_() % 30);
      case 2: return Make32(254 - rng_() % 30);
      default: return Make32(1 + rng_() % 254);
    }
  }

 private:
  uint64_t Make(uint64_t exponent, int bits) {
    uint64_t fraction = rng_() & 0xFFFFFFFFFFFFFull;
    // Keeps the top bits of the fraction: for bits = 20 the mask is ~0 << 32, which clears the low
    // 32.
    if (bits < 52) fraction &= ~0ull << (52 - bits);
    return (rng_() & 1 ? kSign64 : 0) | (exponent << 52) | fraction;
  }
  uint32_t Make32(uint32_t exponent) {
    return (rng_() & 1 ? 0x80000000u : 0) | (exponent << 23) | static_cast<uint32_t>(rng_() & 0x7FFFFF);
  }
  std::mt19937_64 rng_;
};

bool Is_NaN64(uint64_t x) { return std::isnan(As_Double(x)); }
bool Is_NaN32(uint32_t x) { return std::isnan(As_Float(x)); }

// Rounds per operation, shared among the four modes by round & 3, so each mode gets 750.
constexpr int kRounds = 3000;
const Op kOps[] = {Op::Add, Op::Sub, Op::Mul, Op::Div, Op::Sqrt, Op::Madd, Op::Msub, Op::Nmadd, Op::Nmsub};
const char* Name(Op op) {
  static const char* const kNames[] = {"add", "sub", "mul", "div", "sqrt", "madd", "msub", "nmadd", "nmsub"};
  return kNames[static_cast<int>(op)];
}

// Keeps a, b and c in the roles Reference gives them: the fused routines take both factors first
// and the addend last, hence a, c, b. The routines get addresses of this function's own copies, so
// the caller's operands cannot change. The answer is the routine's flag word.
uint32_t Run_DP(IOPDesc* r, Op op, uint64_t* out, uint64_t a, uint64_t b, uint64_t c, uint32_t mode) {
  switch (op) {
    case Op::Add: return vsx_dp_add(r, out, &a, &b, mode);
    case Op::Sub: return vsx_dp_sub(r, out, &a, &b, mode);
    case Op::Mul: return vsx_dp_mul(r, out, &a, &b, mode);
    case Op::Div: return vsx_dp_div(r, out, &a, &b, mode);
    case Op::Sqrt: return vsx_dp_sqrt(r, out, &b, mode);
    case Op::Madd: return vsx_dp_madd(r, out, &a, &c, &b, mode);
    case Op::Msub: return vsx_dp_msub(r, out, &a, &c, &b, mode);
    case Op::Nmadd: return vsx_dp_nmadd(r, out, &a, &c, &b, mode);
    case Op::Nmsub: return vsx_dp_nmsub(r, out, &a, &c, &b, mode);
  }
  return 0;
}
// Same operand roles as Run_DP, but the single routines take their operands by value.
uint32_t Run_SP(IOPDesc* r, Op op, uint32_t* out, uint32_t a, uint32_t b, uint32_t c, uint32_t mode) {
  switch (op) {
    case Op::Add: return vsx_sp_add(r, out, a, b, mode);
    case Op::Sub: return vsx_sp_sub(r, out, a, b, mode);
    case Op::Mul: return vsx_sp_mul(r, out, a, b, mode);
    case Op::Div: return vsx_sp_div(r, out, a, b, mode);
    case Op::Sqrt: return vsx_sp_sqrt(r, out, b, mode);
    case Op::Madd: return vsx_sp_madd(r, out, a, c, b, mode);
    case Op::Msub: return vsx_sp_msub(r, out, a, c, b, mode);
    case Op::Nmadd: return vsx_sp_nmadd(r, out, a, c, b, mode);
    case Op::Nmsub: return vsx_sp_nmsub(r, out, a, c, b, mode);
  }
  return 0;
}

// Each operation has a fixed seed, so a failure recurs with the same operands. The sweep reports
// up to eight mismatches per operation and then goes on to the next, so one broken routine does
// not hide the others.
TEST(VsxElementMpfr, DoublePrecisionInEveryRoundingMode) {
  Element_Rig rig;
  for (Op op : kOps) {
    Source src(0xD0 + static_cast<uint32_t>(op));
    int failures = 0;
    for (int round = 0; round < kRounds && failures < 8; ++round) {
      const uint32_t mode = static_cast<uint32_t>(round & 3);
      const uint64_t a = src.dp(), b = src.dp(), c = src.dp();
      const Expected e = Reference(kDouble, op, As_Double(a), As_Double(b), As_Double(c), static_cast<int>(mode));
      rig.fpscr(mode);
      uint64_t out = 0;
      const uint32_t flags = Run_DP(rig.r(), op, &out, a, b, c, mode);
      // The expected pattern is spelled out for a NaN because MPFR's NaN carries no sign or
      // payload to compare with.
      const uint64_t want = e.nan ? kDefaultNaN64 : D(e.value);
      const uint32_t fpscr = rig.fpscr();
      const uint32_t want_class = Class_Of(As_Double(want), e.nan, kDouble.min_normal);
      // The last test works both ways: the answered inexact flag must be set exactly when FI is
      // expected, so a missing flag and a spurious one both fail.
      if (out != want || (fpscr & kExceptionBits) != e.fpscr || (fpscr & FPSCR_FPRF) != want_class ||
          ((flags & FP160_EXC_INEXACT) != 0) != ((e.fpscr & FPSCR_FI) != 0)) {
        ++failures;
        ADD_FAILURE() << Name(op) << " mode " << mode << std::hex << " a=" << a << " b=" << b << " c=" << c
                      << ": got " << out << " fpscr " << fpscr << " flags " << flags << ", want " << want
                      << " fpscr bits " << e.fpscr << " class " << want_class;
      }
    }
  }
}

TEST(VsxElementMpfr, SinglePrecisionInEveryRoundingMode) {
  Element_Rig rig;
  // Selects IEEE mode, where denormals and infinities keep the meaning that Reference gives them.
  rig.hid1() = 0;
  for (Op op : kOps) {
    Source src(0x50 + static_cast<uint32_t>(op));
    int failures = 0;
    for (int round = 0; round < kRounds && failures < 8; ++round) {
      const uint32_t mode = static_cast<uint32_t>(round & 3);
      const uint32_t a = src.sp(), b = src.sp(), c = src.sp();
      const Expected e = Reference(kSingle, op, As_Float(a), As_Float(b), As_Float(c), static_cast<int>(mode));
      rig.fpscr(mode);
      uint32_t out = 0;
      const uint32_t flags = Run_SP(rig.r(), op, &out, a, b, c, mode);
      // The narrowing cannot round: the value already has at most 24 significant bits and lies in
      // the single range, denormals included.
      const uint32_t want = e.nan ? kDefaultNaN32 : F(static_cast<float>(e.value));
      const uint32_t fpscr = rig.fpscr();
      if (out != want || (fpscr & kExceptionBits) != e.fpscr ||
          ((flags & FP160_EXC_INEXACT) != 0) != ((e.fpscr & FPSCR_FI) != 0)) {
        ++failures;
        ADD_FAILURE() << Name(op) << " mode " << mode << std::hex << " a=" << a << " b=" << b << " c=" << c
                      << ": got " << out << " fpscr " << fpscr << " flags " << flags << ", want " << want
                      << " fpscr bits " << e.fpscr;
      }
    }
  }
}

// Graphics mode: the results round toward zero whatever the mode, single
// denormals become zeros, the FPSCR stays as it was.
TEST(VsxElementMpfr, GraphicsModeTruncatesAndLeavesTheFpscr) {
  Element_Rig rig;
  rig.hid1() = HID1_VMX_GRAPHICS;
  // The negated forms are left out because they write the result class even in graphics mode, as
  // SinglePrecisionCases shows, and the check for an unchanged FPSCR would not hold for them.
  for (Op op : {Op::Add, Op::Sub, Op::Mul, Op::Div, Op::Madd, Op::Msub}) {
    Source src(0x6A + static_cast<uint32_t>(op));
    for (int round = 0; round < kRounds; ++round) {
      const uint32_t mode = static_cast<uint32_t>(round & 3);
      uint32_t a, b, c;
      // Draws until all three exponents lie in 1 to 254. Graphics mode reads exponent 0 as zero
      // and 255 as an ordinary exponent, so IEEE arithmetic on such operands would give a
      // different answer.
      do {
        a = src.sp(), b = src.sp(), c = src.sp();
      } while ((a & 0x7F800000u) == 0x7F800000u || (b & 0x7F800000u) == 0x7F800000u ||
               (c & 0x7F800000u) == 0x7F800000u || (a & 0x7F800000u) == 0 || (b & 0x7F800000u) == 0 ||
               (c & 0x7F800000u) == 0);
      const Expected e = Reference(kSingle, op, As_Float(a), As_Float(b), As_Float(c), 1);
      // The magnitude bound is needed besides isinf: rounding toward zero, an IEEE overflow gives
      // the largest finite number instead of an infinity.
      if (e.nan || std::isinf(e.value) || std::fabs(e.value) >= 0x1p127) continue;  // no IEEE counterpart
      const double want = std::fabs(e.value) < kSingle.min_normal ? std::copysign(0.0, e.value) : e.value;
      // VE makes the register nonzero even in mode 0, so a routine that cleared it would be
      // noticed.
      rig.fpscr(mode | FPSCR_VE);
      uint32_t out = 0;
      Run_SP(rig.r(), op, &out, a, b, c, mode);
      // The sign of an exact zero is the library's graphics-mode rule, not
      // IEEE's: only its magnitude is compared.
      const uint32_t w = F(static_cast<float>(want));
      const uint32_t keep = want == 0 ? 0x7FFFFFFFu : ~0u;
      ASSERT_EQ(out & keep, w & keep) << Name(op) << std::hex << " a=" << a << " b=" << b << " c=" << c;
      ASSERT_EQ(rig.fpscr(), mode | FPSCR_VE);
    }
  }
}

// ---- The Parts' cases.

struct DP_Case {
  const char* what;
  Op op;
  uint64_t a, b, c;
  uint32_t mode;
  uint64_t want;
  uint32_t flags;  // answered flags that must be set
  uint32_t fpscr;  // FPSCR bits that must be set (besides FX, VX)
  uint32_t fprf;   // FPRF afterwards
};

// A signalling NaN comes back with its quiet bit set: 0xFFF0000000000003 becomes
// 0xFFF8000000000003. The first operand wins even if only the second signals. In the upward nmadd
// row the exact sum is 1 + 2^-51 + 2^-104, which rounds up to 1 + 2^-51 + 2^-52 before the sign
// changes.
const DP_Case kDPCases[] = {
    {"qNaN a, sNaN b", Op::Add, 0x7FF8000000000005ull, 0x7FF0000000000009ull, 0, 0, 0x7FF8000000000005ull,
     FP160_EXC_SNAN, FPSCR_VXSNAN, 0x11000},
    {"sNaN a, qNaN b", Op::Mul, 0xFFF0000000000003ull, 0x7FF8000000000001ull, 0, 0, 0xFFF8000000000003ull,
     FP160_EXC_SNAN, FPSCR_VXSNAN, 0x11000},
    {"qNaN b only", Op::Sub, D(1.0), 0xFFF8000000000007ull, 0, 0, 0xFFF8000000000007ull, FP160_EXC_QNAN, 0,
     0x11000},
    {"inf x 0 + qNaN", Op::Madd, 0x7FF0000000000000ull, 0x7FF8000000000002ull, 0, 0, 0x7FF8000000000002ull,
     FP160_EXC_QNAN | FP160_EXC_INVALID, FPSCR_VXIMZ, 0x11000},
    {"qNaN c", Op::Msub, D(2.0), D(1.0), 0x7FF8000000000004ull, 0, 0x7FF8000000000004ull, FP160_EXC_QNAN, 0,
     0x11000},
    {"sqrt -0", Op::Sqrt, 0, kSign64, 0, 0, kSign64, 0, 0, 0x12000},
    {"sqrt -1", Op::Sqrt, 0, D(-1.0), 0, 0, kDefaultNaN64, FP160_EXC_INVALID, FPSCR_VXSQRT, 0x11000},
    {"sqrt -inf", Op::Sqrt, 0, 0xFFF0000000000000ull, 0, 0, kDefaultNaN64, FP160_EXC_INVALID, FPSCR_VXSQRT,
     0x11000},
    {"sqrt +inf", Op::Sqrt, 0, 0x7FF0000000000000ull, 0, 0, 0x7FF0000000000000ull, 0, 0, 0x05000},
    {"sqrt sNaN", Op::Sqrt, 0, 0x7FF0000000000001ull, 0, 0, 0x7FF8000000000001ull, FP160_EXC_SNAN, FPSCR_VXSNAN,
     0x11000},
    {"nmsub to -1.5", Op::Nmsub, D(2.0), D(2.5), D(2.0), 0, D(-1.5), 0, 0, 0x08000},
    {"nmadd of +0 is -0", Op::Nmadd, D(1.0), D(-1.0), D(1.0), 0, kSign64, 0, 0, 0x12000},
    {"nmadd toward +inf is the negated upward rounding", Op::Nmadd, D(1.0 + 0x1p-52), 0, D(1.0 + 0x1p-52), 2,
     D(-(1.0 + 0x1p-51 + 0x1p-52)), FP160_EXC_INEXACT, FPSCR_XX, 0x08000},
    {"nmsub of a NaN keeps its sign", Op::Nmsub, 0xFFF8000000000001ull, D(1.0), D(1.0), 0, 0xFFF8000000000001ull,
     FP160_EXC_QNAN, 0, 0x11000},
    {"divide by zero", Op::Div, D(1.0), kSign64, 0, 0, 0xFFF0000000000000ull, FP160_EXC_ZERO_DIVIDE, FPSCR_ZX,
     0x09000},
};

TEST(VsxElement, DoublePrecisionCases) {
  Element_Rig rig;
  for (const DP_Case& c : kDPCases) {
    SCOPED_TRACE(c.what);
    rig.fpscr(c.mode);
    uint64_t out = 0;
    const uint32_t flags = Run_DP(rig.r(), c.op, &out, c.a, c.b, c.c, c.mode);
    EXPECT_EQ(out, c.want) << std::hex << out;
    // Only the listed flags are required; further ones do not fail the case.
    EXPECT_EQ(flags & c.flags, c.flags) << std::hex << flags;
    EXPECT_EQ(rig.fpscr() & c.fpscr, c.fpscr) << std::hex << rig.fpscr();
    // A row that lists no FPSCR bits also demands that no invalid-operation or zero-divide bit was
    // set.
    if (c.fpscr == 0) {
      EXPECT_EQ(rig.fpscr() & (FPSCR_VX_ALL | FPSCR_ZX), 0u) << std::hex << rig.fpscr();
    }
    EXPECT_EQ(rig.fpscr() & FPSCR_FPRF, c.fprf) << std::hex << rig.fpscr();
  }
}

// The negative forms answer the flags of both steps: an inexact first step
// stays in the answer.
TEST(VsxElement, NegativeFormsAnswerBothSteps) {
  Element_Rig rig;
  // The significand of 1/3 is odd, so its square needs about twice 53 bits and the sum is inexact
  // in each mode.
  const uint64_t third = D(1.0 / 3.0);
  for (uint32_t mode = 0; mode < 4; ++mode) {
    rig.fpscr(mode);
    uint64_t positive = 0, negative = 0;
    const uint32_t f1 = vsx_dp_madd(rig.r(), &positive, &third, &third, &third, mode);
    const uint32_t f2 = vsx_dp_nmadd(rig.r(), &negative, &third, &third, &third, mode);
    // Flipping just the sign must give the positive result in the directed modes too, which shows
    // that the negation follows the rounding.
    EXPECT_EQ(negative, positive ^ kSign64) << mode;
    EXPECT_NE(f1 & FP160_EXC_INEXACT, 0u);
    EXPECT_EQ(f2 & f1, f1);
  }
}

TEST(VsxElement, SinglePrecisionCases) {
  Element_Rig rig;
  rig.fpscr(0);
  uint32_t out = 0;
  EXPECT_EQ(vsx_sp_sqrt(rig.r(), &out, F(-1.0f), 0) & FP160_EXC_INVALID, FP160_EXC_INVALID);
  EXPECT_EQ(out, kDefaultNaN32);
  EXPECT_NE(rig.fpscr() & FPSCR_VXSQRT, 0u);
  // A single denormal plus 0: kept in IEEE mode, +0 in graphics mode with the
  // FPSCR unchanged.
  rig.fpscr(0);
  vsx_sp_add(rig.r(), &out, 1, 0, 0);
  EXPECT_EQ(out, 1u);
  rig.hid1() = HID1_VMX_GRAPHICS;
  // A nonzero pattern, so that clearing the register would show as well as adding to it.
  rig.fpscr(0x12);
  vsx_sp_add(rig.r(), &out, 1, 0, 0);
  EXPECT_EQ(out, 0u);
  EXPECT_EQ(rig.fpscr(), 0x12u);
  // Graphics mode: exponent 255 is an ordinary exponent, no NaN step.
  vsx_sp_mul(rig.r(), &out, 0x7F800000u, F(0.5f), 0);
  // 0x7F800000 has exponent 255; multiplying by 0.5 lowers it to 254, which is 0x7F000000. IEEE
  // rules would have kept the infinity.
  EXPECT_EQ(out, 0x7F000000u);
  // The negative forms set FPRF even there, and only FPRF.
  rig.fpscr(0);
  // 2 x 2 - 2.5 is 1.5, negated to -1.5. Its class, negative normal, is 0x08, so the whole
  // register reads 0x08000.
  vsx_sp_nmsub(rig.r(), &out, F(2.0f), F(2.0f), F(2.5f), 0);
  EXPECT_EQ(out, F(-1.5f));
  EXPECT_EQ(rig.fpscr(), 0x08000u);
  rig.hid1() = 0;
}

TEST(VsxElement, SingleEstimatesSpecialOperands) {
  Element_Rig rig;
  struct Case {
    const char* what;
    bool rsqrt;
    uint32_t b;
    uint32_t want;
    uint32_t fpscr;
  };
  const Case cases[] = {
      {"1/+0", false, 0, 0x7F800000u, FPSCR_ZX},
      {"1/-inf", false, 0xFF800000u, 0x80000000u, 0},
      {"1/qNaN", false, 0xFFC00001u, 0xFFC00001u, 0},
      {"rsqrt -1", true, F(-1.0f), kDefaultNaN32, FPSCR_VXSQRT},
      {"rsqrt +inf", true, 0x7F800000u, 0, 0},
      {"rsqrt -0", true, 0x80000000u, 0xFF800000u, FPSCR_ZX},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    rig.fpscr(0);
    uint32_t out = 0;
    if (c.rsqrt) {
      vsx_sp_rsqrt(rig.r(), &out, c.b);
    } else {
      vsx_sp_recip(rig.r(), &out, c.b);
    }
    EXPECT_EQ(out, c.want) << std::hex << out;
    EXPECT_EQ(rig.fpscr() & c.fpscr, c.fpscr) << std::hex << rig.fpscr();
  }
  // Ordinary operands: the library's estimates, within the architected
  // 1/256 (reciprocal) and 1/32 (reciprocal square root).
  for (float x : {2.0f, 3.0f, 0.7f, 1e30f, 1e-30f}) {
    uint32_t out = 0;
    rig.fpscr(0);
    vsx_sp_recip(rig.r(), &out, F(x));
    // The product turns relative error into distance from 1: an estimate of (1 + d) / x gives 1 +
    // d, so one bound serves operands from 1e-30 to 1e30.
    EXPECT_NEAR(As_Float(out) * x, 1.0, 1.0 / 256) << x;
    vsx_sp_rsqrt(rig.r(), &out, F(x));
    EXPECT_NEAR(As_Float(out) * std::sqrt(x), 1.0, 1.0 / 32) << x;
  }
}

// ---- Maximum and minimum.

TEST(VsxElement, MaximumAndMinimumLeaveTheirOperandsAlone) {
  struct Case {
    const char* what;
    uint64_t a, b;
    uint64_t max, min;
    uint32_t flags;
  };
  // The two differ in the quiet bit, and the rows rest on that: a quiet NaN gives way to a number,
  // while a signalling one beats it and comes back quieted. Between two NaNs the first operand is
  // returned, though a signalling second one is still reported.
  const uint64_t qnan = 0x7FF8000000000011ull, snan = 0xFFF0000000000022ull;
  const Case cases[] = {
      {"+0, -0", 0, kSign64, 0, kSign64, 0},
      {"-0, +0", kSign64, 0, 0, kSign64, 0},
      {"1, 2", D(1.0), D(2.0), D(2.0), D(1.0), 0},
      {"-1, -2", D(-1.0), D(-2.0), D(-1.0), D(-2.0), 0},
      {"-1, 2", D(-1.0), D(2.0), D(2.0), D(-1.0), 0},
      {"-inf, 5", 0xFFF0000000000000ull, D(5.0), D(5.0), 0xFFF0000000000000ull, 0},
      {"qNaN, 1", qnan, D(1.0), D(1.0), D(1.0), 0},
      {"1, qNaN", D(1.0), qnan, D(1.0), D(1.0), 0},
      {"sNaN, 1", snan, D(1.0), snan | 0x0008000000000000ull, snan | 0x0008000000000000ull, FP160_EXC_SNAN},
      {"1, sNaN", D(1.0), snan, snan | 0x0008000000000000ull, snan | 0x0008000000000000ull, FP160_EXC_SNAN},
      {"qNaN, sNaN", qnan, snan, qnan, qnan, FP160_EXC_SNAN},
      {"qNaN, qNaN", qnan, 0x7FF8000000000033ull, qnan, qnan, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Working copies, so that the table's values remain for the check that the operands did not
    // change.
    uint64_t a = c.a, b = c.b, out = 0;
    EXPECT_EQ(vmicro_dp_max(nullptr, &out, &a, &b), c.flags);
    EXPECT_EQ(out, c.max) << std::hex << out;
    EXPECT_EQ(vmicro_dp_min(nullptr, &out, &a, &b), c.flags);
    EXPECT_EQ(out, c.min) << std::hex << out;
    EXPECT_EQ(a, c.a);
    EXPECT_EQ(b, c.b);
    // The single forms on the same values narrowed.
    const auto narrow = [](uint64_t x) {
      const uint32_t sign = static_cast<uint32_t>(x >> 32) & 0x80000000u;
      // NaNs are narrowed by hand because a float conversion may quiet a signalling one. The low
      // bit is forced since the payload can vanish: 0xFFF0000000000022 shifted by 29 leaves a zero
      // fraction, and without the 1 it would become -infinity instead of 0xFF800001.
      if (Is_NaN64(x)) return sign | 0x7F800000u | (static_cast<uint32_t>((x >> 29) & 0x7FFFFF) | 1u);
      return F(static_cast<float>(As_Double(x)));
    };
    uint32_t out32 = 0;
    const uint32_t a32 = narrow(c.a), b32 = narrow(c.b);
    const uint32_t want_max = Is_NaN64(c.max) ? narrow(c.max) : F(static_cast<float>(As_Double(c.max)));
    const uint32_t want_min = Is_NaN64(c.min) ? narrow(c.min) : F(static_cast<float>(As_Double(c.min)));
    EXPECT_EQ(vmicro_sp_max(nullptr, &out32, a32, b32), c.flags);
    EXPECT_EQ(out32, want_max | (Is_NaN32(want_max) ? 0x00400000u : 0u)) << std::hex << out32;
    EXPECT_EQ(vmicro_sp_min(nullptr, &out32, a32, b32), c.flags);
    EXPECT_EQ(out32, want_min | (Is_NaN32(want_min) ? 0x00400000u : 0u)) << std::hex << out32;
  }
}

}  // namespace
