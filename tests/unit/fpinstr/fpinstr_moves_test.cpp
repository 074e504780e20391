// Register moves, sign operations and select; the FPSCR moves; the FP loads
// and stores with their single <-> double conversions, alignment rule,
// update forms and representation tags.
#include "common/fplib/fpscr.h"
#include "common/processor/core/registers/spr.h"
#include "tests/unit/fpinstr/fpinstr_test_support.h"

namespace {

using namespace fp_test;

// Values of the instruction word's extended opcode field, which XF shifts left by one to leave
// room for the record bit. The mtfsf and mtfsfi rows below build their words by hand, because
// their mask and immediate fields don't fit the t, a and b slots of XF.
enum : uint32_t { FCPSGN = 8, MTFSB1 = 38, FNEG = 40, MCRFS = 64, MTFSB0 = 70, FMR = 72, MTFSFI = 134, FNABS = 136,
                  FABS = 264, MFFS = 583, MTFSF = 711 };

constexpr uint64_t kOne = 0x3FF0000000000000ull;
constexpr uint64_t kMinusOne = 0xBFF0000000000000ull;
// Exponent all ones, top fraction bit clear and the next one set: a NaN that is still signalling,
// so any quieting would show as 0x7FF8 or 0x7FFC in the upper bits.
constexpr uint64_t kSNaN = 0x7FF4000000000000ull;

TEST(FpinstrMoves, SignOperationsTouchOnlyTheSignBit) {
  struct MoveCase {
    const char* name;
    uint32_t xo;
    uint64_t frb, frt;
  } cases[] = {
      {"fmr", FMR, kSNaN, kSNaN},
      {"fneg of a signalling NaN", FNEG, kSNaN, 0xFFF4000000000000ull},
      {"fabs of -0", FABS, 0x8000000000000000ull, 0},
      {"fnabs of +0", FNABS, 0, 0x8000000000000000ull},
  };
  for (const MoveCase& c : cases) {
    SCOPED_TRACE(c.name);
    Rig rig;
    rig.fpr(3) = c.frb;
    // CR1 receives the top four FPSCR bits. FX and OX are the outer two of them, 1001 in binary,
    // hence field value 9 and a CR of 0x09000000.
    rig.fpscr() = FPSCR_FX | FPSCR_OX;
    ASSERT_EQ(rig.exec(XF(c.xo, 1, 0, 3, 1)), 1);
    EXPECT_EQ(rig.fpr(1), c.frt);
    EXPECT_EQ(rig.fpscr(), FPSCR_FX | FPSCR_OX);  // no FPSCR bit changes
    EXPECT_EQ(rig.cr(), 0x09000000u);             // the record form's CR1
  }
}

TEST(FpinstrMoves, CopySignNeedsV202AndAlwaysWritesCr1InTheRecordForm) {
  Rig rig;
  rig.option(PROC_OPT_POWERPC_V202, false);
  rig.fpr(2) = kMinusOne;
  rig.fpr(3) = 0x7FF8000000000000ull;
  EXPECT_EQ(rig.exec(XF(FCPSGN, 1, 2, 3)), 0);
  EXPECT_TRUE(rig.pending_kind(INTERRUPT_PROGRAM));
  rig.option(PROC_OPT_POWERPC_V202, true);
  rig.fpscr() = FPSCR_FX;
  // FRA (-1.0) gives only its sign and FRB (a quiet NaN) all the other bits, so 0x7FF8... becomes
  // 0xFFF8.... With FX alone set, CR1 is 1000 in binary.
  ASSERT_EQ(rig.exec(XF(FCPSGN, 1, 2, 3, 1)), 1);
  EXPECT_EQ(rig.fpr(1), 0xFFF8000000000000ull);
  EXPECT_EQ(rig.cr(), 0x08000000u);
}

// The choice follows a comparison with zero, not the sign bit: -0 counts as non-negative and picks
// FRC, while the negative denormal, one bit away from -0, picks FRB. A NaN compares false and also
// picks FRB.
TEST(FpinstrMoves, SelectPicksFrcForNonNegativeFra) {
  struct SelCase {
    const char* name;
    uint64_t fra;
    bool picks_c;
  } cases[] = {
      {"+1", kOne, true},
      {"-0", 0x8000000000000000ull, true},
      {"+inf", 0x7FF0000000000000ull, true},
      {"-inf", 0xFFF0000000000000ull, false},
      {"NaN", 0x7FF8000000000000ull, false},
      {"negative denormal", 0x8000000000000001ull, false},
  };
  for (const SelCase& c : cases) {
    SCOPED_TRACE(c.name);
    Rig rig;
    rig.fpr(2) = c.fra;
    rig.fpr(3) = 0xBBBB;
    rig.fpr(4) = 0xCCCC;
    // A takes FRB before FRC, so FPR3 (0xBBBB) is the FRB operand and FPR4 (0xCCCC) the FRC
    // operand.
    ASSERT_EQ(rig.exec(A(kDouble, 23, 1, 2, 3, 4)), 1);
    EXPECT_EQ(rig.fpr(1), c.picks_c ? 0xCCCCu : 0xBBBBu);
  }
}

// ---------------------------------------------------------------------------
// FPSCR moves.

struct FpscrCase {
  const char* name;
  uint32_t word;
  uint32_t before;
  // Goes into FPR3; only the two mtfsf words name that register, and the other rows leave it 0.
  uint64_t frb;
  // The complete register, so a row also fails when an instruction changes a bit it should leave
  // alone.
  uint32_t after;
};

TEST(FpinstrFpscrMoves, BitsFieldsAndSummaries) {
  // Each row gives the state before and after one instruction. For example, mtfsf with mask 0x01
  // replaces just the lowest four bits: 0x4 (NI) becomes 0x3, so NI can be cleared though not set.
  // Clearing OX in the mtfsfi 0,0 row also drops FEX, since no enabled exception is left, and
  // setting VE over a pending VXCVI raises FEX. FX rises only when an exception bit goes from 0 to
  // 1, which is why the row with VXSNAN already set ends without it.
  const FpscrCase cases[] = {
      // All eight fields from FRB; bit 20 and NI stay clear; VX and FEX follow.
      {"mtfsf all ones", (63u << 26) | (0xFFu << 17) | (3u << 11) | (MTFSF << 1), 0, 0xFFFFFFFFull, 0xFFFFF7FBu},
      {"mtfsf one field", (63u << 26) | (0x01u << 17) | (3u << 11) | (MTFSF << 1), FPSCR_NI, 0x3ull, 0x3u},
      {"mtfsfi 0,0 clears FX and OX", (63u << 26) | (0u << 23) | (0u << 12) | (MTFSFI << 1),
       FPSCR_FX | FPSCR_OX | FPSCR_OE | FPSCR_FEX, 0, FPSCR_OE},
      {"mtfsfi 7,1 sets RN", (63u << 26) | (7u << 23) | (1u << 12) | (MTFSFI << 1), 0, 0, 1},
      {"mtfsb1 VXSNAN sets FX first", XF(MTFSB1, 7, 0, 0), 0, 0, FPSCR_FX | FPSCR_VX | FPSCR_VXSNAN},
      {"mtfsb1 VXSNAN already set", XF(MTFSB1, 7, 0, 0), FPSCR_VX | FPSCR_VXSNAN, 0, FPSCR_VX | FPSCR_VXSNAN},
      {"mtfsb1 NI is protected", XF(MTFSB1, 29, 0, 0), 0, 0, 0},
      {"mtfsb1 bit 20 is protected", XF(MTFSB1, 20, 0, 0), 0, 0, 0},
      // The summary bits are not recomputed when nothing changes.
      {"mtfsb1 FEX", XF(MTFSB1, 1, 0, 0), FPSCR_VXCVI, 0, FPSCR_VXCVI},
      {"mtfsb0 VX", XF(MTFSB0, 2, 0, 0), FPSCR_VX, 0, FPSCR_VX},
      {"mtfsb0 NI", XF(MTFSB0, 29, 0, 0), FPSCR_NI, 0, 0},
      {"mtfsb1 VE over VXCVI", XF(MTFSB1, 24, 0, 0), FPSCR_VX | FPSCR_VXCVI, 0,
       FPSCR_FEX | FPSCR_VX | FPSCR_VXCVI | FPSCR_VE},
      {"mcrfs 0 clears FX and OX", XF(MCRFS, 1 << 2, 0 << 2, 0), FPSCR_FX | FPSCR_OX | FPSCR_UX, 0, FPSCR_UX},
      {"mcrfs 4 clears nothing", XF(MCRFS, 1 << 2, 4 << 2, 0), FPSCR_FX | 0x5000, 0, FPSCR_FX | 0x5000},
      {"mcrfs 5 clears VXSOFT..VXCVI", XF(MCRFS, 1 << 2, 5 << 2, 0), FPSCR_VX | FPSCR_VXCVI | FPSCR_VXSOFT, 0, 0},
  };
  for (const FpscrCase& c : cases) {
    SCOPED_TRACE(c.name);
    Rig rig;
    // Stored straight into the register, with no summary update, so a row can start from a state
    // such as VXCVI without VX and show that a move without effect leaves it so.
    rig.fpscr() = c.before;
    rig.fpr(3) = c.frb;
    ASSERT_EQ(rig.exec(c.word), 1);
    EXPECT_EQ(rig.fpscr(), c.after) << std::hex << rig.fpscr();
    EXPECT_EQ(rig.pc(), kPC + 4);
  }
}

TEST(FpinstrFpscrMoves, MffsAndMcrfsReadTheFpscr) {
  Rig rig;
  // The FPSCR of a new Rig reads as 0 here, so this result shows the fixed upper word 0xFFF80000
  // that mffs puts above the FPSCR.
  ASSERT_EQ(rig.exec(XF(MFFS, 1, 0, 0)), 1);
  EXPECT_EQ(rig.fpr(1), 0xFFF8000000000000ull);
  rig.fpscr() = FPSCR_FX | 0x4000 | 3;
  ASSERT_EQ(rig.exec(XF(MFFS, 1, 0, 0, 1)), 1);  // mffs.
  EXPECT_EQ(rig.fpr(1), 0xFFF8000080004003ull);
  EXPECT_EQ(rig.cr(), 0x08000000u);
  // A CR or FPSCR field number occupies the upper three bits of its five-bit slot, hence the
  // shifts by 2. CR field n lies 28 - 4n bits up, so CR6 is read with a shift of 4; FPSCR field 4
  // is the 0xF000 nibble, here 4.
  ASSERT_EQ(rig.exec(XF(MCRFS, 6 << 2, 4 << 2, 0)), 1);  // CR6 := FPSCR field 4
  EXPECT_EQ((rig.cr() >> 4) & 0xF, 0x4u);
}

TEST(FpinstrFpscrMoves, AnEnabledExceptionMadeVisibleRaisesTheInterrupt) {
  Rig rig;
  rig.thread()->MSR.value |= 0x800;  // FE0
  // The invalid operation is already recorded but not enabled, so FEX is still 0. Setting VE turns
  // FEX on, and with FE0 set in the MSR that transition raises the interrupt.
  rig.fpscr() = FPSCR_VX | FPSCR_VXSQRT;
  ASSERT_EQ(rig.exec(XF(MTFSB1, 24, 0, 0)), 1);  // VE
  EXPECT_TRUE(rig.fpscr() & FPSCR_FEX);
  EXPECT_TRUE(rig.pending_kind(INTERRUPT_PROGRAM));
  EXPECT_EQ(rig.pending_srr1(), 0x100000u);
  // Unlike the refused instructions in these tests, this one completes: exec returns 1 and the PC
  // advances even though an interrupt is pending.
  EXPECT_EQ(rig.pc(), kPC + 4);
}

TEST(FpinstrFpscrMoves, TheWritableMaskLimitsTheThreadsFpscr) {
  Rig rig;
  // The mask is read from the register itself, so the test checks the rule that bits outside it
  // never get stored and does not depend on one particular mask.
  const uint32_t mask = static_cast<uint32_t>(Reg32_Mask(&rig.thread()->FPSCR));
  Set_FPSCR_Forced(rig.thread(), 0xFFFFFFFF);
  EXPECT_EQ(rig.fpscr(), mask);
  EXPECT_EQ(Get_FPSCR_dup(rig.thread()), mask);
}

// ---------------------------------------------------------------------------
// Loads and stores (FRT/FRS 1, RA 3, RB 4).

constexpr uint32_t DF(uint32_t op, uint32_t frt, uint32_t ra, int32_t d) { return D(op, frt, ra, d); }

// Widening must be exact and must not raise anything. The smallest single denormal is 2^-149,
// whose double exponent is 1023 - 149 = 874 = 0x36A; 0x80400000 is -2^-127, with exponent 896 =
// 0x380 plus the sign, giving 0xB80.
TEST(FpinstrLoadStore, LoadsWidenSinglesAndTagTheRegister) {
  struct LoadCase {
    const char* name;
    uint32_t word;
    // Bytes in storage order, most significant first, as the big-endian load reads them.
    Bytes memory;
    uint64_t frt;
    uint32_t tag;
  } cases[] = {
      {"lfs 1.0", DF(48, 1, 3, 0x10), {0x3F, 0x80, 0x00, 0x00}, kOne, FPR_REP_SINGLE},
      {"lfs smallest denormal", DF(48, 1, 3, 0x10), {0x00, 0x00, 0x00, 0x01}, 0x36A0000000000000ull, FPR_REP_SINGLE},
      {"lfs -denormal", DF(48, 1, 3, 0x10), {0x80, 0x40, 0x00, 0x00}, 0xB800000000000000ull, FPR_REP_SINGLE},
      {"lfs signalling NaN stays signalling", DF(48, 1, 3, 0x10), {0x7F, 0xA0, 0x00, 0x00}, 0x7FF4000000000000ull,
       FPR_REP_SINGLE},
      {"lfs -0", DF(48, 1, 3, 0x10), {0x80, 0, 0, 0}, 0x8000000000000000ull, FPR_REP_SINGLE},
      {"lfsx", X(535, 1, 3, 4), {0xC0, 0x00, 0x00, 0x00}, 0xC000000000000000ull, FPR_REP_SINGLE},
      {"lfd", DF(50, 1, 3, 0x10), {0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08}, 0x0102030405060708ull,
       FPR_REP_DOUBLE},
      {"lfdx", X(599, 1, 3, 4), {0x7F, 0xF4, 0, 0, 0, 0, 0, 1}, 0x7FF4000000000001ull, FPR_REP_DOUBLE},
  };
  for (const LoadCase& c : cases) {
    SCOPED_TRACE(c.name);
    Rig rig;
    rig.gpr(3) = kArea;
    // Same offset as the displacement in the D-form words, so both addressing forms reach kArea +
    // 0x10 and one table serves them.
    rig.gpr(4) = 0x10;
    rig.poke(kArea + 0x10, c.memory);
    ASSERT_EQ(rig.exec(c.word), 1);
    EXPECT_EQ(rig.fpr(1), c.frt) << std::hex << rig.fpr(1);
    EXPECT_EQ(rig.tag(1), c.tag);
    EXPECT_EQ(rig.pc(), kPC + 4);
    // Holds for the signalling NaN rows too: a load raises no invalid operation.
    EXPECT_EQ(rig.fpscr(), 0u);
  }
}

// Values too small for a single denormal store as a zero that keeps its sign, as 1e-46 and the
// double denormal show. 2^-127 is still representable and becomes the denormal pattern 0x00400000.
TEST(FpinstrLoadStore, StoresNarrowDoublesToSingles) {
  struct StoreCase {
    const char* name;
    uint32_t word;
    uint64_t frs;
    Bytes memory;
  } cases[] = {
      {"stfs 1.0", DF(52, 1, 3, 0x10), kOne, {0x3F, 0x80, 0x00, 0x00}},
      {"stfs 1e-46", DF(52, 1, 3, 0x10), Bits(1e-46), {0, 0, 0, 0}},
      {"stfs -1e-46", DF(52, 1, 3, 0x10), Bits(-1e-46), {0x80, 0, 0, 0}},
      {"stfs 2^-149", DF(52, 1, 3, 0x10), 0x36A0000000000000ull, {0, 0, 0, 1}},
      {"stfs 2^-127", DF(52, 1, 3, 0x10), 0x3800000000000000ull, {0x00, 0x40, 0, 0}},
      {"stfs signalling NaN", DF(52, 1, 3, 0x10), 0x7FF4000000000000ull, {0x7F, 0xA0, 0, 0}},
      {"stfs double denormal", DF(52, 1, 3, 0x10), 0x8000000000000001ull, {0x80, 0, 0, 0}},
      {"stfsx", X(663, 1, 3, 4), 0xC000000000000000ull, {0xC0, 0, 0, 0}},
      {"stfd", DF(54, 1, 3, 0x10), 0x0102030405060708ull, {1, 2, 3, 4, 5, 6, 7, 8}},
      {"stfiwx stores the low word as it is", X(983, 1, 3, 4), 0x3FF0000012345678ull, {0x12, 0x34, 0x56, 0x78}},
  };
  for (const StoreCase& c : cases) {
    SCOPED_TRACE(c.name);
    Rig rig;
    rig.gpr(3) = kArea;
    rig.gpr(4) = 0x10;
    rig.fpr(1) = c.frs;
    ASSERT_EQ(rig.exec(c.word), 1);
    EXPECT_EQ(rig.peek(kArea + 0x10, c.memory.size()), c.memory);
    // The Rig clears this area first, so a non-zero byte here would mean the store was wider than
    // the expected bytes.
    EXPECT_EQ(rig.peek(kArea + 0x10 + c.memory.size(), 1), Bytes{0});
    EXPECT_EQ(rig.pc(), kPC + 4);
  }
}

TEST(FpinstrLoadStore, UnalignedStoreAcrossA32ByteBlockIsAnAlignmentInterrupt) {
  Rig rig;
  rig.gpr(3) = kArea;
  rig.fpr(1) = kOne;
  EXPECT_EQ(rig.exec(DF(54, 1, 3, 0x1E)), 0);  // stfd at 0x1E: crosses into 0x20
  EXPECT_TRUE(rig.pending_kind(INTERRUPT_ALIGNMENT));
  // The range 0x18 to 0x27 covers both sides of the block boundary, so this rules out a partial
  // store before the interrupt.
  EXPECT_EQ(rig.peek(kArea + 0x18, 16), Bytes(16, 0));
  EXPECT_EQ(rig.pc(), kPC);
  EXPECT_EQ(rig.exec(DF(54, 1, 3, 0x18)), 1);  // word aligned: fine
  rig.gpr(4) = 0x1C;
  EXPECT_EQ(rig.exec(X(983, 1, 3, 4)), 1);  // stfiwx at 0x1C: word aligned
  rig.gpr(4) = 0x1E;
  // The four bytes at 0x1E to 0x21 cross the boundary at 0x20, so the word-sized store is refused
  // like the doubleword one.
  EXPECT_EQ(rig.exec(X(983, 1, 3, 4)), 0);
  EXPECT_TRUE(rig.pending_kind(INTERRUPT_ALIGNMENT));
}

TEST(FpinstrLoadStore, UpdateFormsWriteTheBaseRegister) {
  Rig rig;
  rig.gpr(3) = kArea;
  rig.fpr(1) = kOne;
  ASSERT_EQ(rig.exec(DF(53, 1, 3, 0x20)), 1);  // stfsu
  EXPECT_EQ(rig.gpr(3), kArea + 0x20);
  EXPECT_EQ(rig.peek(kArea + 0x20, 4), (Bytes{0x3F, 0x80, 0, 0}));
  // The displacement is signed: -0x20 brings the base back from kArea + 0x20 to where it began.
  ASSERT_EQ(rig.exec(DF(51, 2, 3, -0x20)), 1);  // lfdu
  EXPECT_EQ(rig.gpr(3), kArea);
  // In a 32-bit MSR the upper word is cleared under M64IN32_ZERO_UPPERBIT.
  rig.option(PROC_OPT_M64IN32_ZERO_UPPERBIT, true);
  rig.mode(32);
  // Turns MSR[FP] on again after the mode change, the same order the Rig constructor uses; without
  // FP the store would stop before the update.
  rig.thread()->MSR.value |= 0x2000;
  // The upper word is deliberately non-zero. The updated base must be 0x200040 alone, with the
  // 0x10000000 above it gone.
  rig.gpr(3) = 0x1000000000000000ull | kArea;
  rig.gpr(4) = 0x40;
  IOPDesc* r = rig.prepare(X(695, 1, 3, 4), kPC, rig.thread());  // stfsux
  ASSERT_EQ(r->info->semantic(r), 1);
  EXPECT_EQ(rig.gpr(3), kArea + 0x40);
}

TEST(FpinstrLoadStore, MsrFpClearStopsLoadsAndStoresBeforeTheAddress) {
  Rig rig;
  rig.thread()->MSR.value &= ~0x2000ull;
  rig.gpr(3) = kArea;
  rig.fpr(1) = 0x42;
  // An update form is used because it would alter both the target and the base. Unchanged FPR1 and
  // GPR3 show that the check comes before either write.
  EXPECT_EQ(rig.exec(DF(51, 1, 3, 0x10)), 0);  // lfdu
  EXPECT_TRUE(rig.pending_kind(INTERRUPT_FP_UNAVAILABLE));
  EXPECT_EQ(rig.gpr(3), kArea);
  EXPECT_EQ(rig.fpr(1), 0x42u);
  EXPECT_EQ(rig.exec(DF(54, 1, 3, 0x10)), 0);  // stfd
  // FPR1 holds 0x42, so a store that slipped through would leave a non-zero last byte.
  EXPECT_EQ(rig.peek(kArea + 0x10, 8), Bytes(8, 0));
}

TEST(FpinstrLoadStore, LoadWordAlgebraicSignExtendsWhenSupported) {
  Rig rig;
  rig.gpr(3) = kArea;
  rig.gpr(4) = 0x10;
  rig.poke(kArea + 0x10, {0x80, 0, 0, 0});
  // With the option still off the instruction is refused with a program interrupt; the same word
  // succeeds once the option is set.
  EXPECT_EQ(rig.exec(X(855, 1, 3, 4)), 0);
  EXPECT_TRUE(rig.pending_kind(INTERRUPT_PROGRAM));
  rig.option(PROC_OPT_LFIWAX_SUPPORTED, true);
  ASSERT_EQ(rig.exec(X(855, 1, 3, 4)), 1);
  // The word goes in as a sign-extended 64-bit integer, not converted to a floating-point value.
  EXPECT_EQ(rig.fpr(1), 0xFFFFFFFF80000000ull);
}

}  // namespace
