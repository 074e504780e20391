// Arithmetic, conversion and compare instructions through their semantic
// routines on a machine's thread: results and FPSCR bits (cases checked by
// hand against IEEE 754 double/single rounding), the instruction frame (FP
// unavailable, missing options, enabled exceptions and their program
// interrupt, CR field 1 of the record forms), representation tags and the
// FPSCR register triggers.
#include <string>

#include "common/fplib/fpscr.h"
#include "common/processor/core/registers/reg_trigger.h"
#include "common/processor/core/sem/sem_float.h"
#include "common/tcl/core/triggers.h"
#include "common/utils/cmdline_options.h"
#include "common/utils/tracked_alloc.h"
#include "tests/unit/fpinstr/fpinstr_test_support.h"

namespace {

using namespace fp_test;

// XO of the A-form instructions.
enum : uint32_t { FDIV = 18, FSUB = 20, FADD = 21, FSQRT = 22, FSEL = 23, FRE = 24, FMUL = 25, FMSUB = 28,
                  FMADD = 29, FNMSUB = 30, FNMADD = 31 };
// XO of the X-form instructions.
enum : uint32_t { FCMPU = 0, FRSP = 12, FCTIW = 14, FCTIWZ = 15, FCMPO = 32, FMR = 72, FCTID = 814, FCFID = 846 };

// Operands and results are written as raw 64-bit patterns, so the sign of a zero and the payload
// of a NaN are compared exactly, which a comparison of doubles could not do.
constexpr uint64_t kOne = 0x3FF0000000000000ull;
constexpr uint64_t kTwo = 0x4000000000000000ull;
constexpr uint64_t kThree = 0x4008000000000000ull;
constexpr uint64_t kMinusOne = 0xBFF0000000000000ull;
constexpr uint64_t kPlusInf = 0x7FF0000000000000ull;
constexpr uint64_t kMinusInf = 0xFFF0000000000000ull;
constexpr uint64_t kQNaN = 0x7FF8000000000000ull;
// The top fraction bit is clear, so this NaN signals. Setting that bit gives 0x7FFC000000000000,
// the result the "fadd snan" case expects.
constexpr uint64_t kSNaN = 0x7FF4000000000000ull;

// FPSCR texts of the expectations.
constexpr uint32_t kInexact = FPSCR_FX | FPSCR_XX | FPSCR_FI;
// Each value is the five-bit result class (C, then the four FPCC bits) shifted to its place in the
// FPSCR. A positive normal number is 0x04 << 12 = 0x4000.
constexpr uint32_t kPosNorm = 0x04u << 12, kNegNorm = 0x08u << 12, kNegZero = 0x12u << 12, kPosInf = 0x05u << 12,
                   kQNaNClass = 0x11u << 12;

// One instruction with its input registers and the full state expected after it. Operands that the
// instruction does not use are given as 0.
struct Case {
  const char* name;
  uint32_t word;  // FRT 1, FRA 2, FRB 3, FRC 4
  uint64_t fra, frb, frc;
  uint32_t fpscr_in;
  uint64_t frt;
  // The whole register is compared, so bits carried over from fpscr_in must be listed here too, as
  // the rounding mode 1 is in "fadd toward zero".
  uint32_t fpscr;
};

// The two 1/3 cases show the rule for FR. The double result 0x3FD5555555555555 lies below the
// exact quotient, so FI is set without FR; the single result 0x3FD5555560000000 lies above it, so
// both are set. In "fctid overflow" the operand is 2^63, one more than the largest signed
// doubleword: the result saturates, and no class bits are expected.
TEST(FpinstrArith, ResultsAndFpscrBits) {
  const Case cases[] = {
      {"fadd exact", A(kDouble, FADD, 1, 2, 3, 0), kOne, kTwo, 0, 0, kThree, kPosNorm},
      // 1 + 2^-53 is a tie: to even (down); 1 + 0.75 ulp rounds up (nearest) or down (toward zero).
      {"fadd tie", A(kDouble, FADD, 1, 2, 3, 0), kOne, 0x3CA0000000000000ull, 0, 0, kOne, kInexact | kPosNorm},
      {"fadd up", A(kDouble, FADD, 1, 2, 3, 0), kOne, 0x3CA8000000000000ull, 0, 0, 0x3FF0000000000001ull,
       kInexact | FPSCR_FR | kPosNorm},
      {"fadd toward zero", A(kDouble, FADD, 1, 2, 3, 0), kOne, 0x3CA8000000000000ull, 0, 1, kOne,
       kInexact | kPosNorm | 1},
      {"fadd inf-inf", A(kDouble, FADD, 1, 2, 3, 0), kPlusInf, kMinusInf, 0, 0, kQNaN,
       FPSCR_FX | FPSCR_VX | FPSCR_VXISI | kQNaNClass},
      {"fsub", A(kDouble, FSUB, 1, 2, 3, 0), kOne, kThree, 0, 0, 0xC000000000000000ull, kNegNorm},
      {"fadd snan", A(kDouble, FADD, 1, 2, 3, 0), kSNaN, kOne, 0, 0, 0x7FFC000000000000ull,
       FPSCR_FX | FPSCR_VX | FPSCR_VXSNAN | kQNaNClass},
      {"fmul 0*inf", A(kDouble, FMUL, 1, 2, 0, 4), 0, 0, kPlusInf, 0, kQNaN,
       FPSCR_FX | FPSCR_VX | FPSCR_VXIMZ | kQNaNClass},
      {"fdiv 1/3", A(kDouble, FDIV, 1, 2, 3, 0), kOne, kThree, 0, 0, 0x3FD5555555555555ull, kInexact | kPosNorm},
      {"fdiv 1/0", A(kDouble, FDIV, 1, 2, 3, 0), kOne, 0, 0, 0, kPlusInf, FPSCR_FX | FPSCR_ZX | kPosInf},
      {"fdivs 1/3", A(kSingle, FDIV, 1, 2, 3, 0), kOne, kThree, 0, 0, 0x3FD5555560000000ull,
       kInexact | FPSCR_FR | kPosNorm},
      // The product is kept whole: (1+2^-52)(1-2^-52) - 1 = -2^-104 exactly.
      {"fmadd fused", A(kDouble, FMADD, 1, 2, 3, 4), 0x3FF0000000000001ull, kMinusOne, 0x3FEFFFFFFFFFFFFEull, 0,
       0xB970000000000000ull, kNegNorm},
      {"fmsub", A(kDouble, FMSUB, 1, 2, 3, 4), kTwo, kOne, kThree, 0, 0x4014000000000000ull, kPosNorm},
      {"fnmsub", A(kDouble, FNMSUB, 1, 2, 3, 4), kTwo, kOne, kThree, 0, 0xC014000000000000ull, kNegNorm},
      // An exact zero is negated too.
      {"fnmadd zero", A(kDouble, FNMADD, 1, 2, 3, 4), kOne, kMinusOne, kOne, 0, 0x8000000000000000ull, kNegZero},
      {"fnmadds zero", A(kSingle, FNMADD, 1, 2, 3, 4), kOne, kMinusOne, kOne, 0, 0x8000000000000000ull, kNegZero},
      // A NaN keeps its sign through the negation.
      {"fnmadd nan", A(kDouble, FNMADD, 1, 2, 3, 4), kQNaN, kOne, kOne, 0, kQNaN, kQNaNClass},
      // FRA's quiet NaN wins; FRB's signalling NaN still sets VXSNAN.
      {"fmadd nan order", A(kDouble, FMADD, 1, 2, 3, 4), 0x7FF8000000000001ull, kSNaN, kOne, 0,
       0x7FF8000000000001ull, FPSCR_FX | FPSCR_VX | FPSCR_VXSNAN | kQNaNClass},
      {"fmadd inf*0+qnan", A(kDouble, FMADD, 1, 2, 3, 4), kPlusInf, 0x7FF8000000000002ull, 0, 0,
       0x7FF8000000000002ull, FPSCR_FX | FPSCR_VX | FPSCR_VXIMZ | kQNaNClass},
      {"fsqrt 4", A(kDouble, FSQRT, 1, 0, 3, 0), 0, 0x4010000000000000ull, 0, 0, kTwo, kPosNorm},
      {"fsqrt -0", A(kDouble, FSQRT, 1, 0, 3, 0), 0, 0x8000000000000000ull, 0, 0, 0x8000000000000000ull, kNegZero},
      {"fsqrt -1", A(kDouble, FSQRT, 1, 0, 3, 0), 0, kMinusOne, 0, 0, kQNaN,
       FPSCR_FX | FPSCR_VX | FPSCR_VXSQRT | kQNaNClass},
      {"fsqrts snan", A(kSingle, FSQRT, 1, 0, 3, 0), 0, 0x7FF4000000000001ull, 0, 0, 0x7FFC000000000000ull,
       FPSCR_FX | FPSCR_VX | FPSCR_VXSNAN | kQNaNClass},
      {"frsp", XF(FRSP, 1, 0, 3), 0, 0x3FD5555555555555ull, 0, 0, 0x3FD5555560000000ull,
       kInexact | FPSCR_FR | kPosNorm},
      {"fcfid -1", XF(FCFID, 1, 0, 3), 0, ~0ull, 0, 0, kMinusOne, kNegNorm},
      {"fctid overflow", XF(FCTID, 1, 0, 3), 0, 0x43E0000000000000ull, 0, 0, 0x7FFFFFFFFFFFFFFFull,
       FPSCR_FX | FPSCR_VX | FPSCR_VXCVI},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new machine for each case keeps the sticky FPSCR bits of one case out of the next.
    Rig rig;
    rig.fpr(2) = c.fra;
    rig.fpr(3) = c.frb;
    rig.fpr(4) = c.frc;
    rig.fpscr() = c.fpscr_in;
    // A return of 1 means that the instruction completed; the frame tests below expect 0 where it
    // was refused.
    ASSERT_EQ(rig.exec(c.word), 1);
    EXPECT_EQ(rig.fpr(1), c.frt) << std::hex << rig.fpr(1);
    EXPECT_EQ(rig.fpscr(), c.fpscr) << std::hex << rig.fpscr();
    EXPECT_TRUE(rig.nothing_pending());
    EXPECT_EQ(rig.pc(), kPC + 4);
  }
}

// The value 3.5 lies halfway between two integers, so it separates the two conversions: fctiw
// follows the rounding mode and gives the even neighbour 4, while fctiwz cuts off to 3.
TEST(FpinstrArith, ConversionsToIntegerRoundAndShapeTheWord) {
  Rig rig;
  rig.fpr(3) = 0x400C000000000000ull;  // 3.5
  ASSERT_EQ(rig.exec(XF(FCTIW, 1, 0, 3)), 1);
  // Just the low word is checked here, because the options tested below decide what the high word
  // holds.
  EXPECT_EQ(rig.fpr(1) & 0xFFFFFFFFull, 4u);
  EXPECT_EQ(rig.tag(1), FPR_REP_INTEGER);
  ASSERT_EQ(rig.exec(XF(FCTIWZ, 1, 0, 3)), 1);
  EXPECT_EQ(rig.fpr(1) & 0xFFFFFFFFull, 3u);
  // With this option the high word becomes 0xFFF80000, so the register reads as a quiet NaN
  // pattern with the integer 4 in its low word.
  rig.option(PROC_OPT_FCTIW_SETS_RT0_31, true);
  ASSERT_EQ(rig.exec(XF(FCTIW, 1, 0, 3)), 1);
  EXPECT_EQ(rig.fpr(1), 0xFFF8000000000004ull);
  // The first option goes off again before the second goes on, so that each shape of the high word
  // is seen alone.
  rig.option(PROC_OPT_FCTIW_SETS_RT0_31, false);
  // With this option the integer word appears in both halves: 4 gives 0x0000000400000004.
  rig.option(PROC_OPT_FCTIW_DOUBLES, true);
  ASSERT_EQ(rig.exec(XF(FCTIW, 1, 0, 3)), 1);
  EXPECT_EQ(rig.fpr(1), 0x0000000400000004ull);
  // FCTID_SETS_FPRF_ZERO clears FPRF after a negative result.
  rig.option(PROC_OPT_FCTID_SETS_FPRF_ZERO, true);
  rig.fpr(3) = 0xC00C000000000000ull;  // -3.5
  // All the FPRF bits start as ones; from a cleared register the check for zero below would pass
  // even if the instruction never touched the field.
  rig.fpscr() = FPSCR_FPRF;
  ASSERT_EQ(rig.exec(XF(FCTID + 1, 1, 0, 3)), 1);  // fctidz
  EXPECT_EQ(rig.fpr(1), static_cast<uint64_t>(-3));
  EXPECT_EQ(rig.fpscr() & FPSCR_FPRF, 0u);
}

TEST(FpinstrArith, ComparesSetFpccTheCrFieldAndTheInvalidBits) {
  struct CmpCase {
    const char* name;
    uint32_t xo;
    uint64_t a, b;
    uint32_t fpscr_in;
    // The four-bit result shared by FPCC and the CR field: 8 for less, 4 for greater, 2 for equal,
    // 1 for unordered. Exactly one bit is set in each case.
    uint32_t code;
    // VE must be listed when the case starts with it, since the whole register is compared. With
    // VE set, an fcmpo of a signalling NaN raises VXSNAN and FEX but not VXVC; with VE clear it
    // raises VXVC as well.
    uint32_t exceptions;  // FPSCR bits besides FPCC
  } cases[] = {
      {"+0 = -0", FCMPU, 0, 0x8000000000000000ull, 0, 2, 0},
      {"1 < 2", FCMPU, kOne, kTwo, 0, 8, 0},
      {"2 > 1", FCMPO, kTwo, kOne, 0, 4, 0},
      {"fcmpu qnan", FCMPU, kQNaN, kOne, 0, 1, 0},
      {"fcmpu snan", FCMPU, kSNaN, kOne, 0, 1, FPSCR_FX | FPSCR_VX | FPSCR_VXSNAN},
      {"fcmpo qnan", FCMPO, kOne, kQNaN, 0, 1, FPSCR_FX | FPSCR_VX | FPSCR_VXVC},
      {"fcmpo snan", FCMPO, kSNaN, kOne, 0, 1, FPSCR_FX | FPSCR_VX | FPSCR_VXSNAN | FPSCR_VXVC},
      {"fcmpo snan VE", FCMPO, kSNaN, kOne, FPSCR_VE, 1,
       FPSCR_FX | FPSCR_FEX | FPSCR_VX | FPSCR_VXSNAN | FPSCR_VE},
  };
  for (const CmpCase& c : cases) {
    SCOPED_TRACE(c.name);
    Rig rig;
    // Each CR field starts as 1, so a write to a wrong field shows. For "1 < 2" the register must
    // end as 0x11111118: field 7, the lowest four bits, is replaced and the other seven stay.
    rig.thread()->CR.value = 0x11111111;
    rig.fpr(2) = c.a;
    rig.fpr(3) = c.b;
    rig.fpscr() = c.fpscr_in;
    // The field number takes the upper three bits of the five-bit target field, hence the shift by
    // two.
    ASSERT_EQ(rig.exec(XF(c.xo, 7 << 2, 2, 3)), 1);  // BF = 7
    EXPECT_EQ(rig.cr(), 0x11111110u | c.code);
    // The same code stands in FPCC, twelve bits up: "1 < 2" leaves 0x8000.
    EXPECT_EQ(rig.fpscr(), (c.code << 12) | c.exceptions) << std::hex << rig.fpscr();
  }
}

// ---------------------------------------------------------------------------
// The frame.

TEST(FpinstrFrame, MsrFpClearTakesFpUnavailableAndChangesNothing) {
  Rig rig;
  // Bit 0x2000 of the MSR is FP. With it clear the instruction must stop before it touches any
  // state.
  rig.thread()->MSR.value &= ~0x2000ull;
  rig.fpr(1) = 0x1234;
  rig.fpr(2) = kOne;
  rig.fpr(3) = kOne;
  EXPECT_EQ(rig.exec(A(kDouble, FADD, 1, 2, 3, 0, 1)), 0);
  EXPECT_TRUE(rig.pending_kind(INTERRUPT_FP_UNAVAILABLE));
  EXPECT_EQ(rig.fpr(1), 0x1234u);
  // The PC stays on the instruction, so that it can be run again once FP has been turned on.
  EXPECT_EQ(rig.pc(), kPC);
  EXPECT_EQ(rig.fpscr(), 0u);
  EXPECT_EQ(rig.cr(), 0u);
}

// The order of the checks is what counts here: an instruction that the processor does not have
// must be reported as illegal even when the MSR would also forbid it.
TEST(FpinstrFrame, MissingOptionsAreIllegalBeforeTheMsrCheck) {
  struct OptCase {
    const char* name;
    uint32_t word;
    ProcessorOptionIndex off;
  } cases[] = {
      {"fadd without floating point", A(kDouble, FADD, 1, 2, 3, 0), PROC_OPT_SUPPORTS_FLOATING_POINT},
      {"fsqrt without sqrt", A(kDouble, FSQRT, 1, 0, 3, 0), PROC_OPT_FP_SQRT_SUPPORTED},
      {"fsqrts without general purpose", A(kSingle, FSQRT, 1, 0, 3, 0), PROC_OPT_FP_GENERAL_PURPOSE_INSTRUCTIONS_SUPPORTED},
      {"fre without fre", A(kDouble, FRE, 1, 0, 3, 0), PROC_OPT_FP_FRE_SUPPORTED},
      {"fres without graphics", A(kSingle, FRE, 1, 0, 3, 0), PROC_OPT_FP_GRAPHICS_INSTRUCTIONS_SUPPORTED},
      {"fsel without graphics", A(kDouble, FSEL, 1, 2, 3, 4), PROC_OPT_FP_GRAPHICS_INSTRUCTIONS_SUPPORTED},
  };
  for (const OptCase& c : cases) {
    SCOPED_TRACE(c.name);
    Rig rig;
    // This must come before the case's own option is cleared, or the "fre without fre" case would
    // have its option turned back on.
    rig.option(PROC_OPT_FP_FRE_SUPPORTED, true);
    rig.option(c.off, false);
    // With FP clear as well, a wrong order of checks would leave an FP unavailable interrupt
    // instead of the program interrupt. The case without any floating point keeps the MSR as it
    // is.
    if (c.off != PROC_OPT_SUPPORTS_FLOATING_POINT) rig.thread()->MSR.value &= ~0x2000ull;
    rig.fpr(1) = 0x55;
    EXPECT_EQ(rig.exec(c.word), 0);
    EXPECT_TRUE(rig.pending_kind(INTERRUPT_PROGRAM));
    // This SRR1 bit gives the cause of the program interrupt as an illegal instruction; the
    // enabled exceptions below use 0x100000 instead.
    EXPECT_EQ(rig.pending_srr1(), 0x80000u);
    EXPECT_EQ(rig.fpr(1), 0x55u);
    EXPECT_EQ(rig.pc(), kPC);
  }
}

// Infinity minus infinity with VE set is an enabled invalid operation. The FPSCR, CR1 and the PC
// change in the same way in all four cases; FE0 and FE1 decide just whether an interrupt follows.
TEST(FpinstrFrame, EnabledExceptionCompletesThenRaisesTheProgramInterrupt) {
  struct FeCase {
    const char* name;
    uint64_t msr_fe;
    bool interrupt;
  } cases[] = {
      {"FE0", 0x800, true}, {"FE1", 0x100, true}, {"FE0 and FE1", 0x900, true}, {"neither", 0, false}};
  for (const FeCase& c : cases) {
    SCOPED_TRACE(c.name);
    Rig rig;
    rig.thread()->MSR.value |= c.msr_fe;
    rig.fpr(1) = 0x77;
    rig.fpr(2) = kPlusInf;
    rig.fpr(3) = kMinusInf;
    rig.fpscr() = FPSCR_VE;
    ASSERT_EQ(rig.exec(A(kDouble, FADD, 1, 2, 3, 0, 1)), 1);  // fadd.
    EXPECT_EQ(rig.fpr(1), 0x77u);                             // suppressed
    // The PC has moved on although an interrupt may be pending: the instruction counts as
    // completed, unlike the refused ones above.
    EXPECT_EQ(rig.pc(), kPC + 4);
    // No class bits are expected, because FPRF describes a delivered result and here none was
    // delivered.
    EXPECT_EQ(rig.fpscr(), FPSCR_FX | FPSCR_FEX | FPSCR_VX | FPSCR_VXISI | FPSCR_VE);
    // CR field 1 is the second group of four bits from the top, hence the shift by 24. The value
    // 0xE is FX, FEX and VX set with OX clear.
    EXPECT_EQ((rig.cr() >> 24) & 0xF, 0xEu);  // CR1 = FX FEX VX OX
    if (c.interrupt) {
      ASSERT_TRUE(rig.pending_kind(INTERRUPT_PROGRAM));
      EXPECT_EQ(rig.pending_srr1(), 0x100000u);
      EXPECT_EQ(rig.thread()->iop->pending_exceptions->next, nullptr);  // exactly one
    } else {
      EXPECT_TRUE(rig.nothing_pending());
    }
  }
}

TEST(FpinstrFrame, RecordFormsCopyFpscrBitsZeroToThreeIntoCrFieldOne) {
  Rig rig;
  rig.fpr(2) = kOne;
  // This is 1.5 * 2^-52, one and a half units in the last place of 1. The sum is a tie between 1 +
  // 1 ulp and 1 + 2 ulp and goes up to the even one, so it is inexact.
  rig.fpr(3) = 0x3CB8000000000000ull;
  // OX is set beforehand and the addition does not overflow, so its place in CR field 1 shows that
  // the sticky register is copied, not just the exceptions of this instruction.
  rig.fpscr() = FPSCR_OX | FPSCR_FX;
  ASSERT_EQ(rig.exec(A(kDouble, FADD, 1, 2, 3, 0, 1)), 1);
  EXPECT_EQ(rig.cr(), 0x09000000u);  // FX and OX
  // The plain form leaves CR alone.
  rig.thread()->CR.value = 0;
  ASSERT_EQ(rig.exec(A(kDouble, FADD, 1, 2, 3, 0, 0)), 1);
  EXPECT_EQ(rig.cr(), 0u);
}

TEST(FpinstrFrame, TagsFollowThePrecisionAndMovesCopyThem) {
  Rig rig;
  MessageCapture messages(MessageCapture::Form::Console);
  rig.fpr(2) = kOne;
  rig.fpr(3) = kTwo;
  // The sum 3 has the same bits in both precisions, so the differing tags below can come only from
  // the instruction and not from the value.
  ASSERT_EQ(rig.exec(A(kSingle, FADD, 5, 2, 3, 0)), 1);
  EXPECT_EQ(rig.tag(5), FPR_REP_SINGLE);
  ASSERT_EQ(rig.exec(A(kDouble, FADD, 6, 2, 3, 0)), 1);
  EXPECT_EQ(rig.tag(6), FPR_REP_DOUBLE);
  // Both additions read FPRs 2 and 3 without a remark about representation; the fctiw that follows
  // reads FPR 3 and does give one.
  EXPECT_FALSE(messages.contains("representation"));
  ASSERT_EQ(rig.exec(XF(FCTIW, 1, 0, 3)), 1);
  EXPECT_EQ(rig.tag(1), FPR_REP_INTEGER);
  EXPECT_TRUE(messages.contains("fctiw: not double representation but length = 8"));
  // The move takes the integer tag along with the bits, replacing what FPR 2 held as an addition's
  // operand.
  ASSERT_EQ(rig.exec(XF(FMR, 2, 0, 1)), 1);
  EXPECT_EQ(rig.tag(2), FPR_REP_INTEGER);
  EXPECT_EQ(rig.fpr(2), rig.fpr(1));
}

TEST(FpinstrFrame, OptionalInstructionsRefuseWithoutOptionalFloating) {
  Rig rig;
  MessageCapture messages(MessageCapture::Form::Console);
  rig.option(PROC_OPT_OPTIONAL_FLOATING, false);
  rig.fpr(3) = 0x4010000000000000ull;
  rig.fpr(1) = 0x99;
  // The refusal returns 0 and names the instruction and its address on the console; the target
  // register and the PC keep their values.
  EXPECT_EQ(rig.exec(A(kDouble, FSQRT, 1, 0, 3, 0)), 0);
  EXPECT_TRUE(messages.contains("4: Encountered illegal instruction \"fsqrt\" at address 0x0000000000010000"));
  EXPECT_EQ(rig.fpr(1), 0x99u);
  EXPECT_EQ(rig.pc(), kPC);
}

// ---------------------------------------------------------------------------
// FPSCR register triggers: the Tcl procedures see reads and writes of a
// functional instruction; a replayed record only leaves the deferred bits.

class FpscrTriggers {
 public:
  // Hangs a new trigger record on the thread's FPSCR and resets the Tcl counters, so each test
  // starts with no reads and no writes. The Tcl procedures are defined last, so no instruction may
  // run on the thread before the constructor is done.
  explicit FpscrTriggers(ThreadState* t) : thread_(t) {
    record_ = static_cast<Reg_Trigger_Desc*>(
        Tracked_Calloc(sizeof(Reg_Trigger_Desc), sizeof(Reg_Trigger_Desc), "Reg_Trigger_Desc", __FILE__, __LINE__));
    std::snprintf(record_->name, sizeof record_->name, "%s", "fpscr");
    Reg_Trigger_Read(record_, Reg_Trigger_List_Append(&record_->read_all), "fp_read");
    // The mask of all ones makes a write to any FPSCR bit count.
    Reg_Trigger_Add_Write(record_, "fpscr", "fp_write", ~0ull);
    t->FPSCR.trigger = record_;
    Tcl_Eval(Sim_Globals.interp,
             "set ::reads 0; set ::writes {}; proc fp_read {args} {incr ::reads};"
             " proc fp_write {args} {lappend ::writes [join $args]}");
  }
  ~FpscrTriggers() {
    // The thread must let go of the record before it is freed, or its next FPSCR access would
    // follow a dangling pointer.
    thread_->FPSCR.trigger = nullptr;
    Reg_Trigger_Desc_Free(record_);
  }
  int reads() const { return std::stoi(Tcl_GetVar(Sim_Globals.interp, "::reads", TCL_GLOBAL_ONLY)); }
  // Returns the Tcl list as text, one element for each write, so tests look for a part of it.
  std::string writes() const { return Tcl_GetVar(Sim_Globals.interp, "::writes", TCL_GLOBAL_ONLY); }

 private:
  // Not owned. The thread must outlive this object, so tests declare the Rig first and it is
  // destroyed last.
  ThreadState* thread_;
  // Owned: allocated by the constructor and freed by the destructor.
  Reg_Trigger_Desc* record_;
};

TEST(FpinstrTriggers, FunctionalInstructionsFireTheFpscrTriggers) {
  Rig rig;
  FpscrTriggers triggers(rig.thread());
  rig.fpr(2) = kOne;
  rig.fpr(3) = 0x3CB8000000000000ull;
  ASSERT_EQ(rig.exec(A(kDouble, FADD, 1, 2, 3, 0)), 1);
  // The number of reads is left open; the test asks just that the read trigger fired.
  EXPECT_GT(triggers.reads(), 0);
  // The value written is FX 0x80000000 + XX 0x02000000 + FR 0x40000 + FI 0x20000 + the positive
  // normal class 0x4000 = 0x82064000, the same sum the register must hold below.
  EXPECT_NE(triggers.writes().find("val 0x0000000082064000"), std::string::npos) << triggers.writes();
  EXPECT_EQ(rig.fpscr(), kInexact | FPSCR_FR | kPosNorm);
}

TEST(FpinstrTriggers, AReplayedRecordDefersThem) {
  Rig rig;
  FpscrTriggers triggers(rig.thread());
  rig.fpr(2) = kOne;
  rig.fpr(3) = kTwo;
  // The record is prepared without being run, so that the replay mark can be set before its
  // semantic routine is called directly.
  IOPDesc* r = rig.prepare(A(kDouble, FADD, 1, 2, 3, 0), kPC, rig.thread());
  r->replay = 1;
  r->pc = kPC;
  // Cleared first, so that the deferred bits checked below must come from this run.
  r->trigger_flags = 0;
  ASSERT_EQ(r->info->semantic(r), 1);
  r->replay = 0;
  EXPECT_EQ(triggers.reads(), 0);
  EXPECT_EQ(triggers.writes(), "");
  EXPECT_EQ(r->trigger_flags & (IOP_DEFER_READ | IOP_DEFER_WRITE), IOP_DEFER_READ | IOP_DEFER_WRITE);
  // A replay still computes and delivers its result; what it holds back is the Tcl calls and the
  // PC step.
  EXPECT_EQ(rig.fpr(1), kThree);
  EXPECT_EQ(rig.pc(), kPC);  // a replay does not step the PC
}

}  // namespace

namespace {

using namespace fp_test;

// ---------------------------------------------------------------------------
// Estimates: fexptes and floges keep the FPSCR as it was (their working
// copy is dropped); fre of zero is an infinity with ZX.

TEST(FpinstrEstimates, ExponentAndLogEstimatesLeaveTheFpscrAlone) {
  // The 0.5 case expects 1.4140625, an estimate of the square root of 2: the fraction 848 / 2048
  // is 0.4140625. For -0.5 the fraction is the same with the exponent one lower, 0.70703125.
  // Powers of 200 and -200 leave the single range and give infinity and zero. The "floges tiny"
  // operand is 2^-255, too small for a single, and gives minus infinity just as a zero does.
  struct EstCase {
    const char* name;
    uint32_t xo;  // low 11 bits of the word
    uint64_t frb, frt;
  } cases[] = {
      {"fexptes 0", 0x18A, 0, 0x3FF0000000000000ull},
      {"fexptes 0.5", 0x18A, 0x3FE0000000000000ull, 0x3FF6A00000000000ull},  // fraction 848 << 12
      {"fexptes -0.5", 0x18A, 0xBFE0000000000000ull, 0x3FE6A00000000000ull},
      {"fexptes -200", 0x18A, 0xC069000000000000ull, 0},
      {"fexptes 200", 0x18A, 0x4069000000000000ull, 0x7FF0000000000000ull},
      {"floges +0", 0x1CA, 0, 0xFFF0000000000000ull},
      {"floges -0", 0x1CA, 0x8000000000000000ull, 0xFFF0000000000000ull},
      {"floges -2", 0x1CA, 0xC000000000000000ull, 0x7FF8000000000000ull},
      {"floges tiny", 0x1CA, 0x3000000000000000ull, 0xFFF0000000000000ull},
  };
  for (const EstCase& c : cases) {
    SCOPED_TRACE(c.name);
    Rig rig;
    rig.option(PROC_OPT_FP_EXPTES_SUPPORTED, true);
    rig.option(PROC_OPT_FP_LOGES_SUPPORTED, true);
    rig.fpr(3) = c.frb;
    // Sticky bits, a class and a rounding mode are all set beforehand, so that a bit cleared shows
    // as well as a bit added, for instance by the logarithm of -2.
    rig.fpscr() = FPSCR_FX | FPSCR_XX | 0x4000 | 2;
    // The word is put together by hand: primary opcode, FRT 1, FRB 3 and then the low eleven bits
    // from the table.
    ASSERT_EQ(rig.exec((kSingle << 26) | (1u << 21) | (3u << 11) | c.xo), 1);
    EXPECT_EQ(rig.fpr(1), c.frt) << std::hex << rig.fpr(1);
    EXPECT_EQ(rig.fpscr(), FPSCR_FX | FPSCR_XX | 0x4000u | 2u);
    EXPECT_EQ(rig.tag(1), FPR_REP_SINGLE);
  }
}

TEST(FpinstrEstimates, ReciprocalEstimateOfZeroIsAnInfinityWithZx) {
  Rig rig;
  rig.option(PROC_OPT_FP_FRE_SUPPORTED, true);
  rig.fpr(3) = 0;
  ASSERT_EQ(rig.exec(A(kDouble, FRE, 1, 0, 3, 0, 1)), 1);  // fre.
  EXPECT_EQ(rig.fpr(1), 0x7FF0000000000000ull);
  EXPECT_EQ(rig.fpscr(), FPSCR_FX | FPSCR_ZX | kPosInf);
  // Field 1 holds FX alone, since ZX lies outside the four FPSCR bits that are copied.
  EXPECT_EQ(rig.cr(), 0x08000000u);
  // With ZE set the result is suppressed; fre. still writes CR field 1.
  rig.fpr(1) = 0x5;
  // The assignment also drops FX and ZX left by the first run, so the bits in CR field 1 below
  // belong to the second one.
  rig.fpscr() = FPSCR_ZE;
  ASSERT_EQ(rig.exec(A(kDouble, FRE, 1, 0, 3, 0, 1)), 1);
  EXPECT_EQ(rig.fpr(1), 0x5u);
  EXPECT_EQ(rig.cr(), 0x0C000000u);  // FX FEX
}

// ---------------------------------------------------------------------------
// Traces: the lines name the instruction and show the values; the
// single-precision forms add their result line and the register dump.

TEST(FpinstrTraces, OperandResultAndRegisterLines) {
  Rig rig;
  MessageCapture messages(MessageCapture::Form::Console);
  Flags flags({DEBUG_FP, DEBUG_GPR, DEBUG_ISIG, DEBUG_FP_EXCEPT});
  rig.fpr(2) = kOne;
  rig.fpr(3) = kTwo;
  ASSERT_EQ(rig.exec(A(kSingle, FADD, 1, 2, 3, 0)), 1);
  EXPECT_TRUE(messages.contains("FADDS: 1 (0x3FF0000000000000) and 2 (0x4000000000000000) (BEFORE FPSCR=0x00000000"));
  // The instruction word can be checked by hand: 59 << 26 is 0xEC000000, FRT 1 adds 0x200000, FRA
  // 2 adds 0x20000, FRB 3 adds 0x1800 and 21 << 1 adds 0x2A.
  EXPECT_TRUE(messages.contains("FLOAT FADDS RESULT IS 3 (0x4008000000000000) (ins=0xEC22182A)"));
  EXPECT_TRUE(messages.contains("fpr[1] <- 0x4008000000000000"));
  EXPECT_TRUE(messages.contains("  fpscr:0x00004000 FG")) << messages.text();
  // The mask has one bit for each register number, so FPR 1 is bit 1; the values are indexed by
  // register number as well.
  EXPECT_EQ(rig.thread()->iop->isig_fpr_written.mask & 2u, 2u);
  EXPECT_EQ(rig.thread()->iop->isig_fpr_read.values[3], kTwo);
  // FRC is register 2 again, so this computes 1 * 1 + 2 = 3. The trace shows the operands in the
  // order of the computation, FRA, FRC, FRB, and not in the order of the arguments here.
  ASSERT_EQ(rig.exec(A(kDouble, FMADD, 4, 2, 3, 2)), 1);
  EXPECT_TRUE(messages.contains("FMADD: 1 (0x3FF0000000000000) and 1 (0x3FF0000000000000) and 2 (0x4000000000000000)"));
  EXPECT_TRUE(messages.contains("FMADD result = 3 (0x4008000000000000) (AFTER FPSCR=0x00004000 FG"));
}

}  // namespace

namespace {

using namespace fp_test;

// ---------------------------------------------------------------------------
// Renamed records (the cycle-level core's setting): operands from the slots,
// results into the result slots, nothing into the thread's registers.

TEST(FpinstrRename, OperandsAndResultsGoThroughTheRecordsSlots) {
  Rig rig;
  Flags flags({DEBUG_ISIG});
  // These values differ from the slot operands below, so the expected sum can only come out if the
  // registers are not read.
  rig.fpr(2) = 0x1111;
  rig.fpr(3) = 0x2222;
  IOPDesc* r = rig.prepare(A(kDouble, FADD, 31, 2, 3, 0, 1), kPC, rig.thread());
  r->rename_slots = 1;
  // Marks which source slots hold an operand; the FPSCR is an operand too, since it brings the
  // rounding mode.
  r->src_valid = FP_SRC_FRA | FP_SRC_FRB | FP_SRC_FPSCR;
  r->src_ra = kOne;
  r->src_rb = 0x3CA8000000000000ull;
  r->fp.fpscr_operand = 0;
  // The result slots are marked as present before the run; the record form needs one for CR as
  // well as one for FRT.
  r->dst_fpr.has = 1;
  r->dst_cr.has = 1;
  r->dst_cr.value = 0;
  r->isig_fpr_written.mask = 0;
  const int status = r->info->semantic(r);
  // Reset before the assertion on status, which leaves the test when it fails, so the record does
  // not stay in renamed mode.
  r->rename_slots = 0;
  ASSERT_EQ(status, 1);
  // The slots hold 1 and 0.75 ulp, and the sum rounds up to 1 + 1 ulp.
  EXPECT_EQ(r->dst_fpr.value, 0x3FF0000000000001ull);
  EXPECT_EQ(rig.fpr(31), 0u);
  EXPECT_EQ(rig.fpscr(), 0u);
  // The inexact result is reported in the record, while the thread's FPSCR checked above is still
  // zero.
  EXPECT_NE(r->fp.fpscr_modified & FPSCR_FI, 0u);
  EXPECT_EQ(rig.cr(), 0u);  // CR field 1 went to the CR slot
  // The signature data names the architected register even though the value went to a slot: FPR 31
  // is bit 31 of the mask.
  EXPECT_EQ(r->isig_fpr_written.mask, 0x80000000u);
  EXPECT_EQ(r->isig_fpr_written.values[31], 0x3FF0000000000001ull);
}

// The double helper sets bit 51 and keeps the payload 1. The single helper works on the low word
// of its 64-bit argument, where bit 22 turns 0x7F800001 into 0x7FC00001, and must leave the high
// word 0xABCD0000 as it is.
TEST(FpinstrHelpers, QuietNaNHelpersSetOnlyTheQuietBit) {
  uint64_t d = 0x7FF0000000000001ull;
  Quiet_NaN_DP(&d);
  EXPECT_EQ(d, 0x7FF8000000000001ull);
  uint64_t s = 0xABCD00007F800001ull;
  Quiet_NaN_SP(&s);
  EXPECT_EQ(s, 0xABCD00007FC00001ull);
}

}  // namespace
