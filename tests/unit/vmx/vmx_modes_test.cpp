// The modes of the floating-point vector routines that qemu cannot show: the
// VMX-assist interrupt of a processor that does not handle denormals (which
// operands and results each instruction counts, what the interrupt leaves),
// and the graphics mode of HID1 bit 12 (exponent-255 patterns as numbers,
// saturation, the flushes of the rounding instructions).
#include <cstring>
#include <string>

#include "tests/unit/vmx/vmx_test_support.h"

namespace {

using namespace vmx_test;

constexpr uint32_t kOne = 0x3F800000, kTwo = 0x40000000, kDenorm = 0x00000001, kNegDenorm = 0x80400000,
                   kMinNormal = 0x00800000, kInf = 0x7F800000, kQNaN = 0x7FC00000;

struct AssistCase {
  const char* name;
  uint32_t word;  // vT 1, vA 2, vB 3, vC 4
  V a, b, c;
  uint32_t vscr;
  bool graphics;
  bool assist;
  V result;            // when it completes
  uint32_t vscr_after;  // either way
};

TEST(VmxAssist, WhichDenormalsEachInstructionCountsWithoutVmxHandlesDenorms) {
  const V sentinel = Splat(0x5A5A5A5A);
  const AssistCase cases[] = {
      {"vaddfp: a denormal operand with NJ clear", VX(XO_VADDFP, 1, 2, 3), W(kDenorm, 0, 0, 0), Splat(kOne), {}, 0,
       false, true, {}, 0},
      {"vaddfp: NJ set, the denormal is zero", VX(XO_VADDFP, 1, 2, 3), W(kDenorm, 0, 0, 0), Splat(kOne), {}, VSCR_NJ,
       false, false, Splat(kOne), VSCR_NJ},
      {"vaddfp: a NaN beside the denormal keeps it from counting", VX(XO_VADDFP, 1, 2, 3), W(kQNaN, 0, 0, 0),
       W(kDenorm, 0, 0, 0), {}, 0, false, false, W(kQNaN, 0, 0, 0), 0},
      // 0x00800001 - 0x00800000 is the denormal 0x00000001: vsubfp counts a
      // denormal result, vaddfp of the same operands (B negated) does not.
      {"vsubfp: a denormal result", VX(XO_VSUBFP, 1, 2, 3), Splat(0x00800001), Splat(kMinNormal), {}, 0, false, true,
       {}, 0},
      {"vaddfp: the same denormal result", VX(XO_VADDFP, 1, 2, 3), Splat(0x00800001), Splat(0x80800000), {}, 0,
       false, false, Splat(0x00000001), 0},
      {"vmaddfp: a denormal addend", VA(XO_VMADDFP, 1, 2, 3, 4), Splat(kOne), W(0, kNegDenorm, 0, 0), Splat(kOne), 0,
       false, true, {}, 0},
      // SAT from the saturated element stays although vT is not written.
      {"vctsxs: SAT set before the assist", VX(XO_VCTSXS, 1, 0, 3), {}, W(0x4F000000, kDenorm, 0, 0), {}, 0, false,
       true, {}, VSCR_SAT},
      {"vctuxs: SAT set before the assist", VX(XO_VCTUXS, 1, 0, 3), {}, W(0xBFC00000, kDenorm, 0, 0), {}, 0, false,
       true, {}, VSCR_SAT},
      {"vexptefp never assists", VX(XO_VEXPTEFP, 1, 0, 3), {}, Splat(kDenorm), {}, 0, false, false, Splat(kOne), 0},
      {"vrefp: a denormal operand", VX(XO_VREFP, 1, 0, 3), {}, W(kOne, kDenorm, kOne, kOne), {}, 0, false, true, {}, 0},
      {"vrsqrtefp: a denormal operand", VX(XO_VRSQRTEFP, 1, 0, 3), {}, W(kNegDenorm, kOne, kOne, kOne), {}, 0, false,
       true, {}, 0},
      {"vlogefp: a denormal operand", VX(XO_VLOGEFP, 1, 0, 3), {}, W(kOne, kOne, kOne, kDenorm), {}, 0, false, true, {},
       0},
      {"vrfiz: a denormal operand", VX(XO_VRFIZ, 1, 0, 3), {}, W(kDenorm, 0, 0, 0), {}, 0, false, true, {}, 0},
      {"vrfim: a denormal operand", VX(XO_VRFIM, 1, 0, 3), {}, W(kDenorm, 0, 0, 0), {}, 0, false, true, {}, 0},
      // Graphics mode with NJ clear: vrfim and vrfip flush the denormal
      // first and count nothing; vrfiz and vrfin count it.
      {"graphics vrfim flushes", VX(XO_VRFIM, 1, 0, 3), {}, W(kNegDenorm, kDenorm, 0, 0), {}, 0, true, false,
       W(0x80000000, 0, 0, 0), 0},
      {"graphics vrfip flushes", VX(XO_VRFIP, 1, 0, 3), {}, W(kNegDenorm, kDenorm, 0, 0), {}, 0, true, false,
       W(0x80000000, 0, 0, 0), 0},
      {"graphics vrfiz counts", VX(XO_VRFIZ, 1, 0, 3), {}, W(kNegDenorm, kDenorm, 0, 0), {}, 0, true, true, {}, 0},
      {"graphics vrfin counts", VX(XO_VRFIN, 1, 0, 3), {}, W(kNegDenorm, kDenorm, 0, 0), {}, 0, true, true, {}, 0},
  };
  for (const AssistCase& c : cases) {
    SCOPED_TRACE(c.name);
    Rig rig;
    rig.option(PROC_OPT_VMX_HANDLES_DENORMS, false);
    rig.hid1() = c.graphics ? HID1_VMX_GRAPHICS : 0;
    rig.set_vr(1, sentinel);
    rig.set_vr(2, c.a);
    rig.set_vr(3, c.b);
    rig.set_vr(4, c.c);
    rig.vscr() = c.vscr;
    const int status = rig.exec(c.word);
    EXPECT_EQ(rig.vscr(), c.vscr_after);
    if (c.assist) {
      EXPECT_EQ(status, 0);
      EXPECT_TRUE(rig.pending_kind(INTERRUPT_VMX_ASSIST));
      EXPECT_EQ(rig.vr(1), sentinel);
      EXPECT_EQ(rig.pc(), kPC);
      EXPECT_EQ(rig.stat(PPCSTAT_VMX32_OPS) + rig.stat(PPCSTAT_VMX32_FP_FMA), 0u);
    } else {
      EXPECT_EQ(status, 1);
      EXPECT_TRUE(rig.nothing_pending());
      EXPECT_EQ(rig.vr(1), c.result);
      EXPECT_EQ(rig.pc(), kPC + 4);
    }
  }
}

TEST(VmxAssist, AProcessorThatHandlesDenormalsComputesOnThem) {
  Rig rig;
  rig.option(PROC_OPT_VMX_HANDLES_DENORMS, true);
  rig.vscr() = 0;
  rig.set_vr(2, Splat(0x00000003));
  rig.set_vr(3, Splat(0x00000001));
  ASSERT_EQ(rig.exec(VX(XO_VSUBFP, 1, 2, 3)), 1);
  EXPECT_EQ(rig.vr(1), Splat(0x00000002));
}

// ---------------------------------------------------------------------------
// Graphics mode.

struct GraphicsCase {
  const char* name;
  uint32_t word;
  V a, b, c;
  V plain, graphics;  // the result without and with HID1 bit 12
  uint32_t cr6_plain, cr6_graphics;  // record forms only
};

uint32_t Rsqrt(uint32_t x) { return VMX_RSqrt_Estimate(x); }

TEST(VmxGraphics, ExponentTwoFiftyFivePatternsAreNumbersAndResultsSaturate) {
  const GraphicsCase cases[] = {
      // vmaddfp: A x C + B with A an infinity or NaN pattern.
      {"vmaddfp inf x 2", VA(XO_VMADDFP, 1, 2, 3, 4), Splat(kInf), Splat(0), Splat(kTwo), Splat(kInf),
       Splat(0x7FFFFFFF), 0, 0},
      {"vmaddfp inf x 1", VA(XO_VMADDFP, 1, 2, 3, 4), Splat(kInf), Splat(0), Splat(kOne), Splat(kInf), Splat(kInf), 0,
       0},
      {"vmaddfp snan x 1", VA(XO_VMADDFP, 1, 2, 3, 4), Splat(0x7F800001), Splat(0), Splat(kOne), Splat(0x7FC00001),
       Splat(0x7F800001), 0, 0},
      {"vmaddfp -max x 2", VA(XO_VMADDFP, 1, 2, 3, 4), Splat(0xFF7FFFFF), Splat(0), Splat(kTwo), Splat(0xFF800000),
       Splat(0xFFFFFFFF), 0, 0},
      // Infinity times zero is a number times zero.
      {"vmaddfp inf x 0", VA(XO_VMADDFP, 1, 2, 3, 4), Splat(kInf), Splat(kOne), Splat(0), Splat(kQNaN), Splat(kOne), 0,
       0},
      {"vcmpeqfp. of identical NaN patterns", VC(XO_VCMPEQFP, 1, 2, 3, true), Splat(kQNaN), Splat(kQNaN), {}, Splat(0),
       Splat(0xFFFFFFFF), 2, 8},
      {"vrsqrtefp -4", VX(XO_VRSQRTEFP, 1, 0, 3), {}, Splat(0xC0800000), {}, Splat(kQNaN), Splat(Rsqrt(0x40800000)),
       0, 0},
      {"vrsqrtefp +0", VX(XO_VRSQRTEFP, 1, 0, 3), {}, Splat(0), {}, Splat(kInf), Splat(0x7FFFFFFF), 0, 0},
  };
  for (const GraphicsCase& c : cases) {
    for (bool graphics : {false, true}) {
      SCOPED_TRACE(testing::Message() << c.name << (graphics ? " (graphics)" : ""));
      Rig rig;
      rig.hid1() = graphics ? HID1_VMX_GRAPHICS : 0;
      rig.vscr() = VSCR_NJ;
      rig.cr() = 0x11111111;
      rig.set_vr(2, c.a);
      rig.set_vr(3, c.b);
      rig.set_vr(4, c.c);
      ASSERT_EQ(rig.exec(c.word), 1);
      EXPECT_EQ(rig.vr(1), graphics ? c.graphics : c.plain);
      if (c.word & 0x400) {
        EXPECT_EQ(rig.cr(), 0x11111101u | ((graphics ? c.cr6_graphics : c.cr6_plain) << 4));
      }
    }
  }
}

TEST(VmxGraphics, TheRsqrtEstimateOfFourIsNearOneHalf) {
  const uint32_t r = Rsqrt(0x40800000);
  float f;
  std::memcpy(&f, &r, sizeof f);
  EXPECT_NEAR(f, 0.5f, 0.5f / 4096);
}

}  // namespace
