// SPU floating point at its edges: the SPU single-precision rules, the
// double-precision mode word and slot modes, the estimates and fi, the
// conversions, the compares, the FPSCR access and the host-arithmetic
// variants, each as a table of words and the flags they must leave.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

#include "common/utils/guest_endian.h"
#include "zem/apu/apusim/spu_float.h"

namespace {

// A 16-byte register image, zero by default. Both storing and loading go through the guest
// helpers, so w(0) is bytes 0 to 3 and d(1) is bytes 8 to 15. The accessors check no range: i must
// stay below 4 for w and below 2 for d.
struct Reg {
  uint8_t b[16] = {};
  static Reg Words(uint32_t w0, uint32_t w1, uint32_t w2, uint32_t w3) {
    Reg r;
    guest::st32(r.b, w0);
    guest::st32(r.b + 4, w1);
    guest::st32(r.b + 8, w2);
    guest::st32(r.b + 12, w3);
    return r;
  }
  static Reg Splat(uint32_t w) { return Words(w, w, w, w); }
  static Reg Dwords(uint64_t d0, uint64_t d1) {
    Reg r;
    guest::st64(r.b, d0);
    guest::st64(r.b + 8, d1);
    return r;
  }
  uint32_t w(unsigned i) const { return guest::ld32(b + 4 * i); }
  uint64_t d(unsigned i) const { return guest::ld64(b + 8 * i); }
};

// ---- single precision, one slot ----

struct SPCase {
  // One row calls one slot function directly, without a register or an FPSCR. The function pointer
  // takes three operands so that the fused operations fit it unchanged; two-operand rows leave c
  // at 0.
  const char* what;
  SPU_SPResult (*op)(uint32_t, uint32_t, uint32_t);
  uint32_t a, b, c;
  uint32_t word;
  uint32_t flags;
};

// These adaptors drop the third operand, which gives add, subtract and multiply the signature that
// SPCase::op needs.
SPU_SPResult Fa(uint32_t a, uint32_t b, uint32_t) { return SPU_SP_fa(a, b); }
SPU_SPResult Fs(uint32_t a, uint32_t b, uint32_t) { return SPU_SP_fs(a, b); }
SPU_SPResult Fm(uint32_t a, uint32_t b, uint32_t) { return SPU_SP_fm(a, b); }

constexpr uint32_t kNonIEEE = SPU_SP_NONIEEE;
// Overflow and underflow are expected together with the non-IEEE flag, so a row that names either
// one must carry both bits.
constexpr uint32_t kOver = SPU_SP_OVERFLOW | SPU_SP_NONIEEE;
constexpr uint32_t kUnder = SPU_SP_UNDERFLOW | SPU_SP_NONIEEE;

// Exponent field 255 is an ordinary scale here, so the largest magnitude is 0x7FFFFFFF and
// overflow starts at 2^129: 2^127 * 4 saturates, while doubling 0x7F7FFFFF still fits and only
// notes non-IEEE. Results truncate toward zero, yet bits far below the last place must still
// borrow: 1 - 2^-30 becomes 0x3F7FFFFF, not 1. In the fused rows (1 + 2^-23)^2 - 1 is 2^-22 +
// 2^-46, and the small term falls off to leave 0x34800000. Zero results are +0 whatever the
// operand signs.
const SPCase kSPCases[] = {
    {"2^128 plus 0 is no infinity", Fa, 0x7F800000, 0, 0, 0x7F800000, kNonIEEE},
    {"2^127 * 4 overflows", Fm, 0x7F000000, 0x40800000, 0, 0x7FFFFFFF, kOver},
    {"-2^127 * 4 overflows minus", Fm, 0xFF000000, 0x40800000, 0, 0xFFFFFFFF, kOver},
    {"2^-126 * 0.5 underflows", Fm, 0x00800000, 0x3F000000, 0, 0x00000000, kUnder},
    {"-2^-126 * 0.5 underflows to +0", Fm, 0x80800000, 0x3F000000, 0, 0x00000000, kUnder},
    {"1 + -1 is +0", Fa, 0x3F800000, 0xBF800000, 0, 0x00000000, 0},
    {"-0 * 5 is +0 without flags", Fm, 0x80000000, 0x40A00000, 0, 0x00000000, 0},
    {"denormal pattern is zero, non-IEEE", Fa, 0x00000001, 0x3F800000, 0, 0x3F800000, kNonIEEE},
    {"zero word sets nothing", Fa, 0x00000000, 0x3F800000, 0, 0x3F800000, 0},
    {"1 + 2^-24 truncates to 1", Fa, 0x3F800000, 0x33800000, 0, 0x3F800000, 0},
    {"1 - 2^-30 borrows to below 1", Fs, 0x3F800000, 0x30800000, 0, 0x3F7FFFFF, 0},
    {"-1 + 2^-30 borrows to above -1", Fa, 0xBF800000, 0x30800000, 0, 0xBF7FFFFF, 0},
    {"2^128 scale times 1 keeps non-IEEE", Fm, 0x7FFFFFFF, 0x3F800000, 0, 0x7FFFFFFF, kNonIEEE},
    {"result at exponent 128 is non-IEEE", Fa, 0x7F7FFFFF, 0x7F7FFFFF, 0, 0x7FFFFFFF, kNonIEEE},
    {"sum above 2^129 overflows", Fa, 0x7FFFFFFF, 0x7FFFFFFF, 0, 0x7FFFFFFF, kOver},
    {"2^-126 - 2^-126(1+2^-23) underflows", Fs, 0x00800000, 0x00800001, 0, 0x00000000, kUnder},
    {"fma exact zero is +0", SPU_SP_fma, 0xBF800000, 0x3F800000, 0x3F800000, 0x00000000, 0},
    {"fma truncates once", SPU_SP_fma, 0x3F800001, 0x3F800001, 0xBF800000, 0x34800000, 0},
    {"fma addend far below the product", SPU_SP_fma, 0x3F800000, 0x3F800000, 0xA0800000, 0x3F7FFFFF, 0},
    {"fma addend far above the product", SPU_SP_fma, 0x20800000, 0x20800000, 0x3F800000, 0x3F800000, 0},
    {"fms of equal terms is +0", SPU_SP_fms, 0x40000000, 0x40000000, 0x40800000, 0x00000000, 0},
    {"fnms of a +0 step stays +0", SPU_SP_fnms, 0x40000000, 0x40000000, 0x40800000, 0x00000000, 0},
    {"fnms flips the fms sign", SPU_SP_fnms, 0x40000000, 0x40000000, 0x3F800000, 0xC0400000, 0},
    {"fnms of an underflow is +0", SPU_SP_fnms, 0x00800000, 0x3F000000, 0x00000000, 0x00000000, kUnder},
};

TEST(SpuFloatEdges, SinglePrecisionSlot) {
  for (const SPCase& c : kSPCases) {
    const SPU_SPResult r = c.op(c.a, c.b, c.c);
    // Word and flags are compared whole, so a flag raised without cause fails a row just as a
    // missing one does.
    EXPECT_EQ(r.word, c.word) << c.what;
    EXPECT_EQ(r.flags, c.flags) << c.what;
  }
}

TEST(SpuFloatEdges, SingleUnpackAndPack) {
  // The unpacked fraction keeps its leading one at bit 62, so 1.0 is 1 << 62 with exponent 0. The
  // 24 significant bits of 0x7FFFFFFF fill bits 62 down to 39. An exponent field of 0 gives
  // fraction 0 but keeps the sign, and notes non-IEEE when the dropped bits were not all zero.
  struct {
    uint32_t word;
    uint32_t nonieee;
    uint32_t sign;
    int32_t exponent;
    uint64_t fraction;
  } const cases[] = {
      {0x00000000, 0, 0, 0, 0},
      {0x807FFFFF, kNonIEEE, 1, 0, 0},
      {0x3F800000, 0, 0, 0, 1ull << 62},
      {0x00800000, 0, 0, -126, 1ull << 62},
      {0x7FFFFFFF, kNonIEEE, 0, 128, 0x7FFFFF8000000000ull},
  };
  for (const auto& c : cases) {
    uint32_t nonieee = 0;
    const SPU_FPUnpacked u = SPU_SP_Unpack(c.word, &nonieee);
    EXPECT_EQ(nonieee, c.nonieee) << std::hex << c.word;
    EXPECT_EQ(u.sign, c.sign) << std::hex << c.word;
    EXPECT_EQ(u.exponent, c.exponent) << std::hex << c.word;
    EXPECT_EQ(u.fraction, c.fraction) << std::hex << c.word;
    // A zero fraction has lost its original bits: 0x807FFFFF unpacks to zero and could not be
    // packed back. Only the other rows can make the round trip.
    if (u.fraction) {
      EXPECT_EQ(SPU_SP_Pack(u).word, c.word) << std::hex << c.word;
    }
  }
  // Beyond the range on either side, and a minus zero fraction.
  EXPECT_EQ(SPU_SP_Pack({1, 129, 1ull << 62}).word, 0xFFFFFFFFu);
  // The packable exponents run from -126 to 128, so 129 and -127 are the first ones outside.
  // Overflow keeps the sign in 0xFFFFFFFF, while underflow and a zero fraction lose it.
  EXPECT_EQ(SPU_SP_Pack({1, 129, 1ull << 62}).flags, kOver);
  EXPECT_EQ(SPU_SP_Pack({1, -127, 1ull << 62}).word, 0u);
  EXPECT_EQ(SPU_SP_Pack({1, -127, 1ull << 62}).flags, kUnder);
  EXPECT_EQ(SPU_SP_Pack({1, 5, 0}).word, 0u);
}

// Whole registers: each slot's flags land in its own FPSCR word.
TEST(SpuFloatEdges, SingleFlagsGoToTheirSlot) {
  uint32_t fpscr[4] = {};
  // Each slot gets its own outcome from the multiply: 2^127 * 4 overflows, 2^-126 * 0.5
  // underflows, a denormal pattern times 1 reads as zero, and 1 * 1 raises nothing.
  const Reg a = Reg::Words(0x7F000000, 0x00800000, 0x00000001, 0x3F800000);
  const Reg b = Reg::Words(0x40800000, 0x3F000000, 0x3F800000, 0x3F800000);
  Reg t;
  // The last two arguments are the double-precision mode word and the SPU version. Single
  // precision rows pass 0 and 2 throughout.
  SPU_FloatExact(SPU_FOP_FM, t.b, a.b, b.b, nullptr, fpscr, 0, 2);
  EXPECT_EQ(t.w(0), 0x7FFFFFFFu);
  EXPECT_EQ(t.w(1), 0u);
  EXPECT_EQ(t.w(2), 0u);
  EXPECT_EQ(t.w(3), 0x3F800000u);
  EXPECT_EQ(fpscr[0], 0x5u);  // overflow | non-IEEE
  EXPECT_EQ(fpscr[1], 0x3u);  // underflow | non-IEEE
  EXPECT_EQ(fpscr[2], 0x1u);
  EXPECT_EQ(fpscr[3], 0x0u);
  // Flags are sticky: a clean operation leaves them.
  SPU_FloatExact(SPU_FOP_FA, t.b, b.b, b.b, nullptr, fpscr, 0, 2);
  // b + b gives 8, 1, 2 and 2, none of which raises a flag, so the 0x5 can only remain from the
  // multiply.
  EXPECT_EQ(fpscr[0], 0x5u);
}

// RT may be a source: every slot reads its operands before any is written.
TEST(SpuFloatEdges, TargetMayBeASource) {
  uint32_t fpscr[4] = {};
  Reg r = Reg::Words(0x3F800000, 0x40000000, 0x40400000, 0x40800000);
  const Reg c = Reg::Splat(0x3F800000);
  // The same buffer is the target and both factors; only the addend is separate.
  SPU_FloatExact(SPU_FOP_FMA, r.b, r.b, r.b, c.b, fpscr, 0, 2);
  EXPECT_EQ(r.w(0), 0x40000000u);  // 1*1+1
  EXPECT_EQ(r.w(1), 0x40A00000u);  // 2*2+1
  EXPECT_EQ(r.w(2), 0x41200000u);  // 3*3+1
  EXPECT_EQ(r.w(3), 0x41880000u);  // 4*4+1
  Reg d = Reg::Dwords(0x3FF0000000000000ull, 0x4000000000000000ull);
  // The double fused forms take their addend from the target register, so the third source is null
  // and d serves as both factors, addend and result. Slot 1 gives 2*2+2 = 6, which is
  // 0x4018000000000000.
  SPU_FloatExact(SPU_FOP_DFMA, d.b, d.b, d.b, nullptr, fpscr, 0, 2);
  EXPECT_EQ(d.d(0), 0x4000000000000000ull);  // 1*1+1
  EXPECT_EQ(d.d(1), 0x4018000000000000ull);  // 2*2+2
}

// ---- double precision ----

constexpr uint64_t kDefaultNaN = 0x7FF8000000000000ull;
constexpr uint64_t kOne = 0x3FF0000000000000ull;

// t is what the target holds before the operation: the addend of the fused forms, and 0 in rows
// for the two-operand forms. dp_mode 0 flushes denormal operands and replaces NaNs by the default
// one; 3 honours denormals and propagates NaNs.
struct DPCase {
  const char* what;
  SPU_FloatOp op;
  uint32_t dp_mode;
  uint64_t a, b, t;
  uint64_t result;
  uint32_t f1;  // F1 after the operation (both slots get the same operands)
};

// The last rows pin rounding at both ends of the range. 2^-1075 lies halfway between 0 and 2^-1074
// and goes to the even zero, while an exact denormal result raises nothing. The largest denormal
// times 1 + 2^-52 rounds up to the smallest normal and still counts as underflow, since it was
// tiny before rounding. The largest finite value plus 2^970, half its last place, ties upward to
// infinity. The negated forms flip the sign after rounding, so an exact zero becomes -0, but leave
// a NaN's sign alone.
const DPCase kDPCases[] = {
    {"denormal operand is zero", SPU_FOP_DFA, 0, 0x0000000000000001ull, kOne, 0, kOne, 0x100},
    {"denormal honoured with edp", SPU_FOP_DFA, 3, 0x0000000000000001ull, 0x0000000000000001ull, 0,
     0x0000000000000002ull, 0},
    {"quiet NaN gives the default NaN", SPU_FOP_DFA, 0, 0x7FF8000000000123ull, kOne, 0, kDefaultNaN, 0x200},
    {"signalling NaN adds invalid", SPU_FOP_DFA, 0, 0x7FF0000000000123ull, kOne, 0, kDefaultNaN, 0x600},
    {"edp propagates the NaN quieted", SPU_FOP_DFA, 3, kOne, 0xFFF0000000000123ull, 0, 0xFFF8000000000123ull,
     0x400},
    {"edp keeps the first NaN", SPU_FOP_DFA, 3, 0x7FF8000000000001ull, 0x7FF8000000000002ull, 0,
     0x7FF8000000000001ull, 0},
    {"dfs keeps the subtrahend NaN's sign", SPU_FOP_DFS, 3, kOne, 0x7FF8000000000005ull, 0,
     0x7FF8000000000005ull, 0},
    {"dfs of minus NaN keeps its sign", SPU_FOP_DFS, 3, kOne, 0xFFF8000000000005ull, 0, 0xFFF8000000000005ull,
     0},
    {"inf - inf is invalid", SPU_FOP_DFA, 0, 0x7FF0000000000000ull, 0xFFF0000000000000ull, 0, kDefaultNaN,
     0x400},
    {"inf * 0 is invalid", SPU_FOP_DFM, 0, 0x7FF0000000000000ull, 0, 0, kDefaultNaN, 0x400},
    {"inf * flushed denormal is invalid", SPU_FOP_DFM, 0, 0x7FF0000000000000ull, 1, 0, kDefaultNaN, 0x500},
    {"fma with NaN addend and inf*0", SPU_FOP_DFMA, 3, 0x7FF0000000000000ull, 0, 0x7FF8000000000009ull,
     0x7FF8000000000009ull, 0x400},
    {"fma inf product against inf addend", SPU_FOP_DFMA, 0, 0x7FF0000000000000ull, kOne,
     0xFFF0000000000000ull, kDefaultNaN, 0x400},
    {"fma finite product, infinite addend", SPU_FOP_DFMA, 0, kOne, kOne, 0xFFF0000000000000ull,
     0xFFF0000000000000ull, 0},
    {"dfms of an infinite addend", SPU_FOP_DFMS, 0, kOne, kOne, 0xFFF0000000000000ull, 0x7FF0000000000000ull,
     0},
    {"dfnms negates", SPU_FOP_DFNMS, 0, kOne, kOne, 0x4000000000000000ull, kOne, 0},
    {"dfnms exact zero is minus", SPU_FOP_DFNMS, 0, kOne, kOne, kOne, 0x8000000000000000ull, 0},
    {"dfnma never negates the default NaN", SPU_FOP_DFNMA, 0, kOne, kOne, 0x7FF8000000000000ull, kDefaultNaN,
     0x200},
    {"dfnms keeps the addend NaN's sign", SPU_FOP_DFNMS, 3, kOne, kOne, 0xFFF8000000000007ull,
     0xFFF8000000000007ull, 0},
    {"-0 + -0 is -0", SPU_FOP_DFA, 0, 0x8000000000000000ull, 0x8000000000000000ull, 0, 0x8000000000000000ull,
     0},
    {"1 - 1 is +0 to nearest", SPU_FOP_DFS, 0, kOne, kOne, 0, 0, 0},
    {"2^-1074 * 0.5 ties to zero", SPU_FOP_DFM, 3, 1, 0x3FE0000000000000ull, 0, 0, 0x1800},
    {"2^-1074 * 0.75 rounds up", SPU_FOP_DFM, 3, 1, 0x3FE8000000000000ull, 0, 1, 0x1800},
    {"exact denormal result has no underflow", SPU_FOP_DFM, 3, 2, 0x3FE0000000000000ull, 0, 1, 0},
    {"largest denormal rounds to the smallest normal", SPU_FOP_DFM, 3, 0x000FFFFFFFFFFFFFull,
     0x3FF0000000000001ull, 0, 0x0010000000000000ull, 0x1800},
    {"carry to exponent 1024 overflows", SPU_FOP_DFA, 0, 0x7FEFFFFFFFFFFFFFull, 0x7C90000000000000ull, 0,
     0x7FF0000000000000ull, 0x2800},
};

TEST(SpuFloatEdges, DoublePrecisionRules) {
  for (const DPCase& c : kDPCases) {
    // A zero F0 selects round to nearest for both slots, which the expected results of the table
    // rely on.
    uint32_t fpscr[4] = {};
    const Reg a = Reg::Dwords(c.a, c.a);
    const Reg b = Reg::Dwords(c.b, c.b);
    Reg t = Reg::Dwords(c.t, c.t);
    SPU_FloatExact(c.op, t.b, a.b, b.b, nullptr, fpscr, c.dp_mode, 2);
    EXPECT_EQ(t.d(0), c.result) << c.what;
    EXPECT_EQ(t.d(1), c.result) << c.what;
    // Slot 0 reports in F1 and slot 1 in F2. Equal operands must give equal flags there and leave
    // F0 and F3 untouched.
    EXPECT_EQ(fpscr[1], c.f1) << c.what;
    EXPECT_EQ(fpscr[2], c.f1) << c.what;
    EXPECT_EQ(fpscr[0] | fpscr[3], 0u) << c.what;
  }
}

// The overflow result of each rounding mode, and which F0 field each slot
// reads on either SPU version.
TEST(SpuFloatEdges, DoubleSlotRoundingModes) {
  // An overflowing product reveals the rounding mode: nearest and toward plus give infinity,
  // toward zero and toward minus give the largest finite value, 0x7FEFFFFFFFFFFFFF.
  const uint64_t big = 0x7FE1CCF385EBC8A0ull;  // 1e308
  const uint64_t ten = 0x4024000000000000ull;
  // On version 2, slot 0 reads its mode from F0 bits 0xC00 and slot 1 from bits 0x300, so 0xC00
  // rounds slot 0 toward minus and leaves slot 1 at nearest. On version 1 both slots read 0x300:
  // there 0x400 changes neither result, while 0x100 sends both toward zero.
  struct {
    uint32_t f0;
    uint32_t version;
    uint64_t slot0, slot1;  // results for +1e308 * 10
  } const cases[] = {
      {0x500, 2, 0x7FEFFFFFFFFFFFFFull, 0x7FEFFFFFFFFFFFFFull},
      {0x000, 2, 0x7FF0000000000000ull, 0x7FF0000000000000ull},
      {0x800, 2, 0x7FF0000000000000ull, 0x7FF0000000000000ull},
      {0xC00, 2, 0x7FEFFFFFFFFFFFFFull, 0x7FF0000000000000ull},
      {0x800, 1, 0x7FF0000000000000ull, 0x7FF0000000000000ull},
      {0x400, 1, 0x7FF0000000000000ull, 0x7FF0000000000000ull},
      {0x100, 1, 0x7FEFFFFFFFFFFFFFull, 0x7FEFFFFFFFFFFFFFull},
      {0x300, 2, 0x7FF0000000000000ull, 0x7FEFFFFFFFFFFFFFull},
  };
  for (const auto& c : cases) {
    uint32_t fpscr[4] = {c.f0, 0, 0, 0};
    const Reg a = Reg::Dwords(big, big);
    const Reg b = Reg::Dwords(ten, ten);
    Reg t;
    SPU_FloatExact(SPU_FOP_DFM, t.b, a.b, b.b, nullptr, fpscr, 0, c.version);
    EXPECT_EQ(t.d(0), c.slot0) << std::hex << c.f0 << " v" << c.version;
    EXPECT_EQ(t.d(1), c.slot1) << std::hex << c.f0 << " v" << c.version;
    // Overflow and inexact are flagged in each mode, even where the result stays finite. F0 must
    // come back unchanged, as it holds the modes for later operations.
    EXPECT_EQ(fpscr[1], 0x2800u);
    EXPECT_EQ(fpscr[2], 0x2800u);
    EXPECT_EQ(fpscr[0], c.f0);
  }
  // Minus operands under the directed modes.
  const uint64_t minus_big = big | 0x8000000000000000ull;
  // The sign swaps the directed modes: for a negative product, rounding toward plus stops at the
  // largest finite magnitude and toward minus goes on to infinity. The slot function takes its
  // mode as an argument, so no FPSCR is involved.
  struct {
    uint32_t mode;
    uint64_t result;
  } const minus[] = {
      {SPU_ROUND_NEAREST, 0xFFF0000000000000ull},
      {SPU_ROUND_ZERO, 0xFFEFFFFFFFFFFFFFull},
      {SPU_ROUND_PLUS, 0xFFEFFFFFFFFFFFFFull},
      {SPU_ROUND_MINUS, 0xFFF0000000000000ull},
  };
  for (const auto& m : minus) EXPECT_EQ(SPU_DP_dfm(0, m.mode, minus_big, ten).value, m.result) << m.mode;
}

TEST(SpuFloatEdges, SingleDoubleConversions) {
  // Both directions share one row type. A single travels in the low 32 bits of in or out, and mode
  // matters only to frds, because widening needs no rounding. Unlike the single-precision
  // arithmetic, these conversions read and write real infinities, NaNs and denormals in the single
  // format. 0x47EFFFFFF0000000 has one significant bit too many for a single; the tie rounds up
  // and carries to 2^128, hence infinity. Propagating a NaN keeps the payload bits that fit and
  // sets the quiet bit: 0xFFF0000020000000 becomes 0xFFC00001.
  struct {
    const char* what;
    bool to_single;
    uint32_t dp_mode;
    uint32_t mode;
    uint64_t in;
    uint64_t out;
    uint32_t flags;
  } const cases[] = {
      {"frds 2^-149 exact denormal", true, 0, 0, 0x36A0000000000000ull, 0x00000001, 0},
      {"frds 2^-150 ties to zero", true, 0, 0, 0x3690000000000000ull, 0x00000000, 40},
      {"frds 2^-150 up in mode 2", true, 0, 2, 0x3690000000000000ull, 0x00000001, 40},
      {"frds far below, mode 3 minus", true, 0, 3, 0xB000000000000000ull, 0x80000001, 40},
      {"frds far below, mode 3 plus", true, 0, 3, 0x3000000000000000ull, 0x00000000, 40},
      {"frds overflow mode 0", true, 0, 0, 0x47F0000000000000ull, 0x7F800000, 72},
      {"frds overflow mode 1", true, 0, 1, 0xC7F0000000000000ull, 0xFF7FFFFF, 72},
      {"frds overflow mode 2 minus", true, 0, 2, 0xC7F0000000000000ull, 0xFF7FFFFF, 72},
      {"frds overflow mode 3 minus", true, 0, 3, 0xC7F0000000000000ull, 0xFF800000, 72},
      {"frds overflow mode 3 plus", true, 0, 3, 0x47F0000000000000ull, 0x7F7FFFFF, 72},
      {"frds carry to infinity", true, 0, 0, 0x47EFFFFFF0000000ull, 0x7F800000, 72},
      {"frds rounds to nearest even", true, 0, 0, 0x3FF0000010000000ull, 0x3F800000, 8},
      {"frds of minus zero", true, 0, 0, 0x8000000000000000ull, 0x80000000, 0},
      {"frds of infinity", true, 0, 0, 0xFFF0000000000000ull, 0xFF800000, 0},
      {"frds NaN default", true, 0, 0, 0xFFF0000020000000ull, 0x7FC00000, 6},
      {"frds NaN propagated", true, 3, 0, 0xFFF0000020000000ull, 0xFFC00001, 4},
      {"frds flushed denormal", true, 0, 0, 0x8000000000000001ull, 0x80000000, 1},
      {"frds honoured denormal", true, 1, 0, 0x8000000000000001ull, 0x80000000, 40},
      {"fesd of 2^128 reads infinity", false, 0, 0, 0x7F800000, 0x7FF0000000000000ull, 0},
      {"fesd signalling NaN", false, 0, 0, 0x7FA00000, 0x7FF8000000000000ull, 6},
      {"fesd signalling NaN propagated", false, 3, 0, 0xFFA00000, 0xFFFC000000000000ull, 4},
      {"fesd quiet NaN propagated", false, 3, 0, 0x7FC00001, 0x7FF8000020000000ull, 0},
      {"fesd flushed denormal", false, 0, 0, 0x80000001, 0x8000000000000000ull, 1},
      {"fesd honoured denormal", false, 1, 0, 0x00000001, 0x36A0000000000000ull, 0},
      {"fesd of 1.0", false, 0, 0, 0x3F800000, kOne, 0},
  };
  for (const auto& c : cases) {
    const SPU_DPResult r = c.to_single ? SPU_DP_ToSingle(c.dp_mode, c.mode, c.in)
                                       : SPU_SP_ToDouble(c.dp_mode, static_cast<uint32_t>(c.in));
    EXPECT_EQ(r.value, c.out) << c.what;
    EXPECT_EQ(r.flags, c.flags) << c.what;
  }
  // Through the register: words 1 and 3 of frds are zero, fesd reads words 0 and 2.
  uint32_t fpscr[4] = {};
  // The target starts as all ones, so the zeros expected in words 1 and 3 must have been written
  // and not merely left over.
  Reg t = Reg::Splat(0xFFFFFFFF);
  const Reg d = Reg::Dwords(kOne, 0xC000000000000000ull);
  SPU_FloatExact(SPU_FOP_FRDS, t.b, d.b, nullptr, nullptr, fpscr, 0, 2);
  EXPECT_EQ(t.w(0), 0x3F800000u);
  EXPECT_EQ(t.w(1), 0u);
  EXPECT_EQ(t.w(2), 0xC0000000u);
  EXPECT_EQ(t.w(3), 0u);
  // Words 1 and 3 hold arbitrary bits that fesd must ignore. Word 2 is a signalling NaN, so only
  // slot 1 may raise flags.
  const Reg s = Reg::Words(0x3F800000, 0x12345678, 0x7FA00000, 0x9ABCDEF0);
  SPU_FloatExact(SPU_FOP_FESD, t.b, s.b, nullptr, nullptr, fpscr, 0, 2);
  EXPECT_EQ(t.d(0), kOne);
  EXPECT_EQ(t.d(1), kDefaultNaN);
  // The same FPSCR served both conversions. 1.0 and -2.0 convert exactly, so F1 stays clear and
  // the 0x600 in F2 comes from the NaN alone.
  EXPECT_EQ(fpscr[1], 0u);
  EXPECT_EQ(fpscr[2], 0x600u);
}

// ---- estimates and fi ----

TEST(SpuFloatEdges, EstimatesPinned) {
  // The expected words pack a base and a step for fi to combine, so they are pinned bit for bit
  // and not compared with the true reciprocal. f3 is the flag for slot 0, raised when the
  // operand's exponent field is 0, even with fraction bits as in 0x807FFFFF. frsqest ignores the
  // sign: 4.0 and -4.0 give the same word.
  struct {
    SPU_FloatOp op;
    uint32_t x;
    uint32_t result;
    uint32_t f3;
  } const cases[] = {
      {SPU_FOP_FREST, 0x3F800000, 0x3F7FFBE0, 0},
      {SPU_FOP_FREST, 0x00000000, 0x7FFFFBE0, 0x800},
      {SPU_FOP_FREST, 0x807FFFFF, 0xFF841D07, 0x800},
      {SPU_FOP_FREST, 0x7F000000, 0x007FFBE0, 0},
      {SPU_FOP_FREST, 0xBFFC0000, 0xBF041D07, 0},
      {SPU_FOP_FRSQEST, 0x40800000, 0x3EFFFDF4, 0},
      {SPU_FOP_FRSQEST, 0xC0800000, 0x3EFFFDF4, 0},
      {SPU_FOP_FRSQEST, 0x3F800000, 0x3F7FFDF4, 0},
      {SPU_FOP_FRSQEST, 0x3F000000, 0x3FB50160, 0},
      {SPU_FOP_FRSQEST, 0x00000000, 0x7FB50160, 0x800},
  };
  for (const auto& c : cases) {
    uint32_t fpscr[4] = {};
    // Only the outer slots receive the operand under test. The inner ones get 1.0, which raises
    // nothing, so a flag for slot 1 or 2 would show up as a stray bit.
    const Reg a = Reg::Words(c.x, 0x3F800000, 0x3F800000, c.x);
    Reg t;
    SPU_FloatExact(c.op, t.b, a.b, nullptr, nullptr, fpscr, 0, 2);
    EXPECT_EQ(t.w(0), c.result) << std::hex << c.x;
    EXPECT_EQ(t.w(3), c.result) << std::hex << c.x;
    // Slot 0 on bit 11, slot 3 on bit 8; nothing else.
    EXPECT_EQ(fpscr[3], c.f3 | (c.f3 >> 3)) << std::hex << c.x;
    EXPECT_EQ(fpscr[0] | fpscr[1] | fpscr[2], 0u) << std::hex << c.x;
  }
}

TEST(SpuFloatEdges, InterpolationSteps) {
  // RB carries 13 base bits above 10 step bits, and the low 19 bits of y scale the step. For
  // 1.28125, 0x3F4C9262 holds base 4900 and step 610, and y contributes one half: 4900 - 305 =
  // 4595, which shifted back gives 0x3F47CC00. A zero step or a zero y part leaves the base alone,
  // with the ten low bits cleared. With 0x008003FF the subtraction drops below 1 at the smallest
  // exponent, so the result underflows.
  struct {
    const char* what;
    uint32_t y, b;
    uint32_t result;
    uint32_t flags;
  } const cases[] = {
      {"RB = +0", 0x3F812345, 0x00000000, 0x00000000, 0},
      {"RB exponent 0 with a fraction", 0x3F812345, 0x80012345, 0x00000000, kNonIEEE},
      {"step 0 clears bits 0-9", 0x3F812345, 0x3F7FFC00, 0x3F7FFC00, 0},
      {"yfrac 0 clears bits 0-9", 0x3F800000, 0xBF7FFBE0, 0xBF7FF800, 0},
      {"exponent 255 notes non-IEEE", 0x3F800000, 0x7FFFFBE0, 0x7FFFF800, kNonIEEE},
      {"interpolated 1/1.28125", 0x3FA40000, 0x3F4C9262, 0x3F47CC00, 0},
      {"E of 128 is the smallest scale", 0x3FA40000, 0x00CC9262, 0x00C7CC00, 0},
      {"E at most 127 underflows", 0x3FA40000, 0x008003FF, 0x00000000, kUnder},
  };
  for (const auto& c : cases) {
    const SPU_SPResult r = SPU_FP_FiModel(c.y, c.b);
    EXPECT_EQ(r.word, c.result) << c.what;
    EXPECT_EQ(r.flags, c.flags) << c.what;
  }
  // The last step alone, for the scales an estimate cannot reach.
  EXPECT_EQ(SPU_FP_FiScale(0x80000000, 255, 0x40000000).word, 0xFFFFFFFFu);
  EXPECT_EQ(SPU_FP_FiScale(0, 255, 0x3FFFFFFF).word, 0x7FFFFFFFu);
  EXPECT_EQ(SPU_FP_FiScale(0, 2, 0x3F7FFFFF).word, 0x00FFFFFFu);
  EXPECT_EQ(SPU_FP_FiScale(0, 1, 0x3F000000).flags, kUnder);
}

// ---- conversions ----

TEST(SpuFloatEdges, IntegerConversions) {
  // i8 encodes the scale backwards: 155 - i8 when converting from an integer and 173 - i8 when
  // converting to one, so 28 and 46 both mean scale 127. Integer 1 at that scale is 2^-127 and
  // underflows, while 2 is exactly 2^-126. Conversion to an integer truncates toward zero and
  // saturates without a flag: 2^31 gives 0x7FFFFFFF signed, and a negative value gives 0 unsigned.
  struct {
    const char* what;
    SPU_ConvertOp op;
    uint32_t i8;
    uint32_t in;
    uint32_t out;
    uint32_t flags;  // FPSCR word of the slot
  } const cases[] = {
      {"csflt 1 at scale 127 underflows", SPU_COP_CSFLT, 28, 1, 0x00000000, 3},
      {"csflt 2 at scale 127", SPU_COP_CSFLT, 28, 2, 0x00800000, 0},
      {"csflt -2^31", SPU_COP_CSFLT, 155, 0x80000000, 0xCF000000, 0},
      {"csflt -1 at scale 127", SPU_COP_CSFLT, 28, 0xFFFFFFFF, 0x00000000, 3},
      {"csflt truncates", SPU_COP_CSFLT, 155, 0x7FFFFFFF, 0x4EFFFFFF, 0},
      {"csflt -7 at scale 1", SPU_COP_CSFLT, 154, 0xFFFFFFF9, 0xC0600000, 0},
      {"cuflt all ones truncates", SPU_COP_CUFLT, 155, 0xFFFFFFFF, 0x4F7FFFFF, 0},
      {"cuflt 1 at scale 127 underflows", SPU_COP_CUFLT, 28, 1, 0x00000000, 3},
      {"cflts 2^31 saturates", SPU_COP_CFLTS, 173, 0x4F000000, 0x7FFFFFFF, 0},
      {"cflts -2^31", SPU_COP_CFLTS, 173, 0xCF000000, 0x80000000, 0},
      {"cflts -0.75", SPU_COP_CFLTS, 173, 0xBF400000, 0x00000000, 0},
      {"cflts 2^128", SPU_COP_CFLTS, 173, 0x7F800000, 0x7FFFFFFF, 0},
      {"cflts -1.5 at scale 1", SPU_COP_CFLTS, 172, 0xBFC00000, 0xFFFFFFFD, 0},
      {"cflts exponent 0", SPU_COP_CFLTS, 173, 0x007FFFFF, 0x00000000, 0},
      {"cfltu negative", SPU_COP_CFLTU, 173, 0xBF800000, 0x00000000, 0},
      {"cfltu 2^32", SPU_COP_CFLTU, 173, 0x4F800000, 0xFFFFFFFF, 0},
      {"cfltu 2^31", SPU_COP_CFLTU, 173, 0x4F000000, 0x80000000, 0},
      {"cfltu 1.0", SPU_COP_CFLTU, 173, 0x3F800000, 0x00000001, 0},
      {"cfltu 0.5", SPU_COP_CFLTU, 173, 0x3F000000, 0x00000000, 0},
      {"cfltu I8 46 is scale 127", SPU_COP_CFLTU, 46, 0x00800000, 0x00000002, 0},
  };
  for (const auto& c : cases) {
    uint32_t fpscr[4] = {};
    const Reg a = Reg::Words(0, c.in, 0, 0);
    // A non-zero fill makes the check on word 0 prove that the slot was written, since its zero
    // input must convert to zero.
    Reg t = Reg::Splat(0xDEADBEEF);
    SPU_ConvertExact(c.op, t.b, a.b, c.i8, fpscr);
    EXPECT_EQ(t.w(1), c.out) << c.what;
    EXPECT_EQ(t.w(0), 0u) << c.what;
    EXPECT_EQ(fpscr[1], c.flags) << c.what;
    EXPECT_EQ(fpscr[0] | fpscr[2] | fpscr[3], 0u) << c.what;
  }
}

// ---- compares and the FPSCR ----

TEST(SpuFloatEdges, Compares) {
  // The two expectations part where the formats do. The exact path reads an exponent field of 0 as
  // zero and 255 as a number, so 0x00000001 equals 0x80000000 and 0x7FFFFFFF equals itself. The
  // host path sees a denormal, which is not zero, and a NaN, which equals nothing.
  struct {
    SPU_FloatOp op;
    uint32_t a, b;
    bool exact, inexact;
  } const cases[] = {
      {SPU_FOP_FCEQ, 0x00000001, 0x80000000, true, false},
      {SPU_FOP_FCEQ, 0x7FFFFFFF, 0x7FFFFFFF, true, false},
      {SPU_FOP_FCEQ, 0x3F800000, 0xBF800000, false, false},
      {SPU_FOP_FCMEQ, 0x3F800000, 0xBF800000, true, true},
      {SPU_FOP_FCMEQ, 0x807FFFFF, 0x00000001, true, false},
      {SPU_FOP_FCGT, 0x80800000, 0x00000001, false, false},
      {SPU_FOP_FCGT, 0x00800000, 0x80000000, true, true},
      {SPU_FOP_FCGT, 0x3F800000, 0x3F800000, false, false},
      {SPU_FOP_FCGT, 0xBF800000, 0xC0000000, true, true},
      {SPU_FOP_FCGT, 0xC0000000, 0xBF800000, false, false},
      {SPU_FOP_FCGT, 0x00000000, 0xBF800000, true, true},
      {SPU_FOP_FCGT, 0x7F800000, 0x7F7FFFFF, true, true},
      {SPU_FOP_FCGT, 0xBF800001, 0xBF800000, false, false},
      {SPU_FOP_FCMGT, 0x3F800000, 0xBF800000, false, false},
      {SPU_FOP_FCMGT, 0xC0000000, 0x3F800000, true, true},
      {SPU_FOP_FCMGT, 0x00000005, 0x00000001, false, true},
      {SPU_FOP_FCMGT, 0x00800000, 0x007FFFFF, true, true},
  };
  for (const auto& c : cases) {
    uint32_t fpscr[4] = {};
    const Reg a = Reg::Splat(c.a);
    const Reg b = Reg::Splat(c.b);
    Reg t;
    SPU_FloatExact(c.op, t.b, a.b, b.b, nullptr, fpscr, 0, 2);
    EXPECT_EQ(t.w(2), c.exact ? 0xFFFFFFFFu : 0u) << c.op << " " << std::hex << c.a << " " << c.b;
    // Compares raise no flags, even for operands that would note non-IEEE in arithmetic.
    EXPECT_EQ(fpscr[0] | fpscr[1] | fpscr[2] | fpscr[3], 0u);
    SPU_FloatInexact(c.op, t.b, a.b, b.b, nullptr);
    EXPECT_EQ(t.w(2), c.inexact ? 0xFFFFFFFFu : 0u) << "inexact " << c.op << " " << std::hex << c.a;
  }
}

TEST(SpuFloatEdges, FpscrReadWrite) {
  uint32_t fpscr[4] = {1, 2, 3, 4};
  const Reg ones = Reg::Splat(0xFFFFFFFF);
  SPU_FPSCRWrite(fpscr, ones.b);
  Reg t;
  SPU_FPSCRRead(t.b, fpscr);
  // Only implemented bits read back after writing all ones. Words 1 and 2 keep six
  // double-precision flags in 0x3F00. In word 0 the bits 0xF00 are the two rounding fields, in
  // word 3 the flags of the estimates. The low 7 in each word covers the single-precision flags.
  EXPECT_EQ(t.w(0), 0xF07u);
  EXPECT_EQ(t.w(1), 0x3F07u);
  EXPECT_EQ(t.w(2), 0x3F07u);
  EXPECT_EQ(t.w(3), 0xF07u);
  const Reg zero;
  // A write replaces the contents and does not merge them, so writing zeros is how sticky flags
  // are cleared.
  SPU_FPSCRWrite(fpscr, zero.b);
  SPU_FPSCRRead(t.b, fpscr);
  for (unsigned i = 0; i < 4; ++i) EXPECT_EQ(t.w(i), 0u);
}

// ---- host-arithmetic variants ----

TEST(SpuFloatEdges, InexactVariants) {
  // 0x3F800800 is 1 + 2^-12, whose square is 1 + 2^-11 + 2^-24. The fused forms keep the last term
  // after cancelling the 1 and give 0x3A000400. fnms rounds the product first, the tie drops that
  // term, and -2^-11 is left. Since frest and frsqest already give the full result, fi has nothing
  // to refine and passes RB on.
  struct {
    const char* what;
    SPU_FloatOp op;
    uint32_t a, b, c;
    uint32_t result;
  } const cases[] = {
      {"fa of 0x7F800000 is infinity", SPU_FOP_FA, 0x7F800000, 0, 0, 0x7F800000},
      {"fs", SPU_FOP_FS, 0x3F800000, 0x40000000, 0, 0xBF800000},
      {"fm rounds to nearest", SPU_FOP_FM, 0x3F800001, 0x3F800001, 0, 0x3F800002},
      {"fma fused", SPU_FOP_FMA, 0x3F800800, 0x3F800800, 0xBF800000, 0x3A000400},
      {"fms fused", SPU_FOP_FMS, 0x3F800800, 0x3F800800, 0x3F800000, 0x3A000400},
      {"fnms rounds the product first", SPU_FOP_FNMS, 0x3F800800, 0x3F800800, 0x3F800000, 0xBA000000},
      {"frest full precision", SPU_FOP_FREST, 0x40000000, 0, 0, 0x3F000000},
      {"frsqest full precision", SPU_FOP_FRSQEST, 0x40800000, 0, 0, 0x3F000000},
      {"fi copies RB", SPU_FOP_FI, 0x12345678, 0x3F7FFBE0, 0, 0x3F7FFBE0},
  };
  for (const auto& c : cases) {
    const Reg a = Reg::Splat(c.a);
    const Reg b = Reg::Splat(c.b);
    const Reg cc = Reg::Splat(c.c);
    Reg t;
    SPU_FloatInexact(c.op, t.b, a.b, b.b, cc.b);
    EXPECT_EQ(t.w(0), c.result) << c.what;
    EXPECT_EQ(t.w(3), c.result) << c.what;
  }
  // Doubles: dfnms subtracts a rounded product, dfnma negates a fused sum;
  // frds clears words 1 and 3.
  const uint64_t x = 0x3FF0000000400000ull;  // 1 + 2^-30
  // x squared is 1 + 2^-29 + 2^-60. dfnms rounds the last term away before subtracting and gives
  // -2^-29; dfnma keeps it and gives -(2^-29 + 2^-60), hence the extra 0x200000.
  Reg a = Reg::Dwords(x, x);
  Reg t = Reg::Dwords(kOne, kOne);
  SPU_FloatInexact(SPU_FOP_DFNMS, t.b, a.b, a.b, nullptr);
  EXPECT_EQ(t.d(0), 0xBE20000000000000ull);
  // The previous operation overwrote the target, which is also the addend, so it must be loaded
  // again, now with -1 to cancel the leading 1.
  t = Reg::Dwords(0xBFF0000000000000ull, 0xBFF0000000000000ull);
  SPU_FloatInexact(SPU_FOP_DFNMA, t.b, a.b, a.b, nullptr);
  EXPECT_EQ(t.d(1), 0xBE20000000200000ull);
  t = Reg::Splat(0xFFFFFFFF);
  SPU_FloatInexact(SPU_FOP_FRDS, t.b, a.b, nullptr, nullptr);
  EXPECT_EQ(t.w(0), 0x3F800000u);
  EXPECT_EQ(t.w(1), 0u);
  EXPECT_EQ(t.w(3), 0u);

  // Out-of-range values saturate as in the exact path, but 0x7FC00000 is a NaN here and gives 0.
  // The factor of 0 makes csflt at scale 127 return 0 even for 0x7FFFFFFF, and cuflt rounds all
  // ones up to 2^32 where the exact path truncates to 0x4F7FFFFF.
  struct {
    SPU_ConvertOp op;
    uint32_t i8;
    uint32_t in;
    uint32_t out;
  } const conv[] = {
      {SPU_COP_CFLTS, 173, 0x4F32D05E, 0x7FFFFFFF},  // 3.0e9
      {SPU_COP_CFLTS, 173, 0xCF32D05E, 0x80000000},  // -3.0e9
      {SPU_COP_CFLTS, 173, 0x7FC00000, 0x00000000},  // NaN
      {SPU_COP_CFLTS, 173, 0xC0600000, 0xFFFFFFFD},  // -3.5
      {SPU_COP_CFLTU, 173, 0xBF000000, 0x00000000},  // -0.5
      {SPU_COP_CFLTU, 173, 0x4F32D05E, 0xB2D05E00},  // 3.0e9
      {SPU_COP_CFLTU, 173, 0x4F800000, 0xFFFFFFFF},  // 2^32
      {SPU_COP_CSFLT, 155, 0xFFFFFFFF, 0xBF800000},
      {SPU_COP_CSFLT, 154, 0x00000003, 0x3FC00000},
      {SPU_COP_CSFLT, 28, 0x7FFFFFFF, 0x00000000},   // factor 0 at scale 127
      {SPU_COP_CUFLT, 155, 0xFFFFFFFF, 0x4F800000},  // rounded, not truncated
  };
  for (const auto& c : conv) {
    const Reg in = Reg::Splat(c.in);
    Reg out;
    SPU_ConvertInexact(c.op, out.b, in.b, c.i8);
    EXPECT_EQ(out.w(0), c.out) << c.op << " " << std::hex << c.in;
  }
}

}  // namespace
