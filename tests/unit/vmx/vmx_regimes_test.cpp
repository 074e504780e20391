// Records of the cycle-level core, built by hand (the core itself is not
// there yet): under renaming the operands come from the record's slots and
// the results go to its result slots, a missing operand or slot is an
// internal error naming the register, SAT becomes a pending status bit and
// mtvscr warns; a replay computes and writes but neither counts nor steps
// the PC. Then the estimate kernels and the bit-field helpers.
#include <cmath>
#include <cstring>
#include <string>

#include "tests/unit/vmx/vmx_test_support.h"

namespace {

using namespace vmx_test;

// A record of word prepared for renaming, with the given delivered bits.
IOPDesc* Renamed(const Rig& rig, uint32_t word, uint32_t delivered) {
  // src_valid is the mask of operands that count as delivered; a test leaves a bit out to make
  // that operand missing. Both result slots start out present and status starts at zero, so a test
  // can compare the whole status word afterwards. The tag 0x55 should come back in dst_vr.tag.
  IOPDesc* r = rig.prepare(word, kPC, rig.thread());
  r->rename_slots = 1;
  r->src_valid = delivered;
  r->dst_vr = {};
  r->dst_vr.has = 1;
  r->dst_cr = {};
  r->dst_cr.has = 1;
  r->status = 0;
  r->op_tag = 0x55;
  return r;
}

// Clears rename_slots on every way out of a test, including the early return of a failed ASSERT.
// Declare it after the Rig, so that it is destroyed first and still finds the record alive.
struct Unrenamed {
  Rig& rig;
  IOPDesc* r;
  ~Unrenamed() { r->rename_slots = 0; }
};

TEST(VmxRename, OperandsFromTheSlotsResultsToTheResultSlot) {
  Rig rig;
  // Decoys: the registers hold other values than the slots, so an operand read from the thread
  // would change the result.
  rig.set_vr(2, Splat(0x1000));
  rig.set_vr(3, Splat(0x2000));
  IOPDesc* r = Renamed(rig, VA(XO_VMLADDUHM, 1, 2, 3, 4), IOP_SRC_RA | IOP_SRC_RB | IOP_SRC_RC);
  Unrenamed guard{rig, r};
  // vmladduhm: A x B + C per halfword, every operand from its slot.
  r->src_vr[0][0] = r->src_vr[0][1] = 0x0002000200020002ull;
  // Slots 0, 1 and 2 stand for vA, vB and vC, so each halfword gives 2 x 3 + 1 = 7.
  r->src_vr[1][0] = r->src_vr[1][1] = 0x0003000300030003ull;
  r->src_vr[2][0] = r->src_vr[2][1] = 0x0001000100010001ull;
  ASSERT_EQ(r->info->semantic(r), 1);
  EXPECT_EQ(r->dst_vr.value[0], 0x0007000700070007ull);
  EXPECT_EQ(r->dst_vr.value[1], 0x0007000700070007ull);
  EXPECT_EQ(r->dst_vr.tag, 0x55u);
  EXPECT_EQ(rig.vr(1), V{});  // the thread's register is untouched
}

TEST(VmxRename, ACompareWritesCrSixIntoTheCrSlot) {
  Rig rig;
  rig.cr() = 0x12345678;
  IOPDesc* r = Renamed(rig, VC(XO_VCMPEQUW, 1, 2, 3, true), IOP_SRC_RA | IOP_SRC_RB);
  Unrenamed guard{rig, r};
  // Starting from all ones shows that the compare merges into the slot. Every word is equal, so
  // field 6 (mask 0xF0) becomes 8, the all-true bit, and the other seven fields keep their ones:
  // 0xFFFFFF8F.
  r->dst_cr.value = 0xFFFFFFFF;
  r->src_vr[0][0] = r->src_vr[1][0] = 7;
  r->src_vr[0][1] = r->src_vr[1][1] = 9;
  ASSERT_EQ(r->info->semantic(r), 1);
  EXPECT_EQ(r->dst_cr.value, 0xFFFFFF8Fu);
  EXPECT_EQ(rig.cr(), 0x12345678u);
  EXPECT_EQ(r->dst_vr.value[0], ~0ull);
}

TEST(VmxRename, SaturationBecomesThePendingStatusBit) {
  Rig rig;
  // With NJ already set, the later comparison shows both that SAT was not written to the thread's
  // VSCR and that NJ was not lost.
  rig.vscr() = VSCR_NJ;
  IOPDesc* r = Renamed(rig, VX(XO_VADDSWS, 1, 2, 3), IOP_SRC_RA | IOP_SRC_RB);
  Unrenamed guard{rig, r};
  // 0x7FFFFFFF + 1 overflows a signed word in every lane, so the sum is clamped to 0x7FFFFFFF.
  r->src_vr[0][0] = r->src_vr[0][1] = 0x7FFFFFFF7FFFFFFFull;
  r->src_vr[1][0] = r->src_vr[1][1] = 0x0000000100000001ull;
  ASSERT_EQ(r->info->semantic(r), 1);
  EXPECT_EQ(r->status, IOP_STATUS_SAT_PENDING);
  EXPECT_EQ(rig.vscr(), VSCR_NJ);
  EXPECT_EQ(r->dst_vr.value[0], 0x7FFFFFFF7FFFFFFFull);
}

TEST(VmxRename, MtvscrWarnsAndWritesAllTheSame) {
  Rig rig;
  IOPDesc* r = Renamed(rig, VX(XO_MTVSCR, 0, 0, 3), IOP_SRC_RB);
  Unrenamed guard{rig, r};
  r->src_vr[1][0] = 0;
  // The source is the last word of vB. Of its 32 ones only NJ (0x00010000) and SAT (0x00000001)
  // stay, which gives 0x00010001. Unlike a saturating add, this write reaches the thread's VSCR
  // even under renaming.
  r->src_vr[1][1] = 0xFFFFFFFF;
  MessageCapture messages(MessageCapture::Form::Console);
  ASSERT_EQ(r->info->semantic(r), 1);
  EXPECT_TRUE(messages.contains("Cyclesim doesn't allow SET_VSCR-0")) << messages.text();
  EXPECT_EQ(rig.vscr(), 0x00010001u);
}

TEST(VmxRename, LoadsTakeTheirGprsFromTheSlots) {
  Rig rig;
  rig.poke(kArea + 0x20, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15});
  IOPDesc* r = Renamed(rig, VLS(XO_LVX, 1, 5, 6), IOP_SRC_RA | IOP_SRC_RB);
  Unrenamed guard{rig, r};
  rig.gpr(5) = rig.gpr(6) = 0;  // the thread's GPRs are not read
  r->src_ra = kArea;
  // kArea + 0x2B is not aligned; lvx drops the low four bits of the address and so loads the
  // quadword poked at kArea + 0x20.
  r->src_rb = 0x2B;
  ASSERT_EQ(r->info->semantic(r), 1);
  EXPECT_EQ(r->dst_vr.value[0], 0x0001020304050607ull);
  EXPECT_EQ(r->dst_vr.value[1], 0x08090A0B0C0D0E0Full);
}

TEST(VmxRename, AMissingOperandOrSlotIsAnInternalError) {
  // Each row withholds one thing and supplies the rest, so the error can come from one place only.
  // The number in the message is the register field of the instruction word: vA of the first row
  // is register 2.
  struct Case {
    const char* name;
    uint32_t word;
    uint32_t delivered;
    bool vr_slot, cr_slot;
    const char* error;
  } cases[] = {
      {"vA", VA(XO_VMLADDUHM, 1, 2, 3, 4), IOP_SRC_RB | IOP_SRC_RC, true, true, "reading to un-read VMXRA-2\n"},
      {"vB", VA(XO_VMLADDUHM, 1, 2, 3, 4), IOP_SRC_RA | IOP_SRC_RC, true, true, "reading to un-read VMXRB-3\n"},
      {"vC", VA(XO_VMLADDUHM, 1, 2, 3, 4), IOP_SRC_RA | IOP_SRC_RB, true, true, "reading to un-read VMXRC-4\n"},
      {"vS", VLS(XO_STVX, 7, 5, 6), IOP_SRC_RA | IOP_SRC_RB, true, true, "reading to un-read VMXRS-7\n"},
      {"rA", VLS(XO_LVX, 1, 5, 6), IOP_SRC_RB, true, true, "reading to un-read GRA-5\n"},
      {"rB", VLS(XO_LVX, 1, 5, 6), IOP_SRC_RA, true, true, "reading to un-read GRB-6\n"},
      {"vT", VX(XO_VAND, 9, 2, 3), IOP_SRC_RA | IOP_SRC_RB, false, true, "writing to un-renamed VMXR-9\n"},
      {"CR", VC(XO_VCMPEQUW, 1, 2, 3, true), IOP_SRC_RA | IOP_SRC_RB, true, false,
       "writing to un-renamed CR-6\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Rig rig;
    // The hook is global, so the object has to live across the semantic call; its destructor puts
    // the old hook back before the next case.
    ThrowingCycleCore core;
    IOPDesc* r = Renamed(rig, c.word, c.delivered);
    Unrenamed guard{rig, r};
    r->src_ra = kArea;
    r->dst_vr.has = c.vr_slot;
    r->dst_cr.has = c.cr_slot;
    std::string error;
    try {
      r->info->semantic(r);
    } catch (const CycleCoreError& e) {
      error = e.what();
    }
    // The text stays empty if nothing was thrown, so a case that raises no error fails here too.
    EXPECT_EQ(error, c.error);
  }
}

TEST(VmxReplay, AReplayComputesAndWritesButNeitherCountsNorSteps) {
  Rig rig;
  rig.set_vr(2, Splat(0x7FFFFFFF));
  rig.set_vr(3, Splat(1));
  IOPDesc* r = rig.prepare(VX(XO_VADDSWS, 1, 2, 3), kPC, rig.thread());
  r->replay = 1;
  r->pc = kPC;
  const int status = r->info->semantic(r);
  // Cleared before the ASSERT, which may return from the test; that is why the status is kept in a
  // local.
  r->replay = 0;
  ASSERT_EQ(status, 1);
  EXPECT_EQ(rig.vr(1), Splat(0x7FFFFFFF));
  // Without rename slots the result and SAT go straight to the thread's registers, even in a
  // replay.
  EXPECT_EQ(rig.vscr() & VSCR_SAT, VSCR_SAT);
  EXPECT_EQ(rig.pc(), kPC);
  // stat() gives all ones when the thread has no counters, so a zero also proves that they exist.
  EXPECT_EQ(rig.stat(PPCSTAT_VMX32_OPS), 0u);
}

TEST(VmxReplay, AReplayedLoadKeepsRbInItsSlot) {
  Rig rig;
  rig.gpr(5) = kArea;
  rig.gpr(6) = 0x30;
  IOPDesc* r = rig.prepare(VLS(XO_LVX, 1, 5, 6), kPC, rig.thread());
  r->replay = 1;
  r->pc = kPC;
  // Zeroed first, so the 0x30 found afterwards must have been put there by the replay, from GPR 6.
  r->src_rb = 0;
  const int status = r->info->semantic(r);
  r->replay = 0;
  ASSERT_EQ(status, 1);
  EXPECT_EQ(r->src_rb, 0x30u);
  EXPECT_EQ(rig.pc(), kPC);
  EXPECT_EQ(rig.stat(PPCSTAT_VMX32_LOADS), 0u);
}

// ---------------------------------------------------------------------------
// The estimate kernels.

TEST(VmxKernels, ReciprocalAndRsqrtValues) {
  // Operands and results are raw single-precision bit patterns. The estimate for 1.0 is 1 - 2^-13,
  // not 1.0 itself. The reciprocal of 2^-149 overflows to an infinity that keeps the sign. The
  // root of -0 gives minus infinity, other negative operands the default quiet NaN, and a
  // signalling NaN is returned with its quiet bit set: 0x7F800001 becomes 0x7FC00001.
  struct Case {
    uint32_t (*kernel)(uint32_t);
    uint32_t x, expected;
  } cases[] = {
      {VMX_Recip_Estimate, 0x3F800000, 0x3F7FF800},  // 1.0
      {VMX_Recip_Estimate, 0x7E800000, 0x007FFC00},  // 2^126: a denormal
      {VMX_Recip_Estimate, 0x00000001, 0x7F800000},  // the smallest denormal
      {VMX_Recip_Estimate, 0x80000001, 0xFF800000},
      {VMX_RSqrt_Estimate, 0x3F800000, 0x3F7FF400},  // 1.0
      {VMX_RSqrt_Estimate, 0x40000000, 0x3F34FD00},  // 2.0
      {VMX_RSqrt_Estimate, 0x00400000, 0x5F34FD00},  // 2^-127
      {VMX_RSqrt_Estimate, 0x80000000, 0xFF800000},
      {VMX_RSqrt_Estimate, 0xBF800000, 0x7FC00000},
      {VMX_RSqrt_Estimate, 0x7F800000, 0x00000000},
      {VMX_RSqrt_Estimate, 0xFF800000, 0x7FC00000},
      {VMX_RSqrt_Estimate, 0x7F800001, 0x7FC00001},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.x);
    EXPECT_EQ(c.kernel(c.x), c.expected) << std::hex << c.kernel(c.x);
  }
}

TEST(VmxKernels, EstimatesStayWithinOnePartIn4096OfTheExactValue) {
  // Every table interval at both exponent parities, with fractions across it.
  for (uint32_t e : {126u, 127u, 1u, 2u, 200u, 201u})
    for (uint32_t f = 0; f < 0x800000; f += 0x1357) {
      // f stays below 2^23, so it never spills into the exponent, and the sign is always plus. The
      // odd step gives 1695 fractions for each exponent.
      const uint32_t x = (e << 23) | f;
      float xf, rf, sf;
      std::memcpy(&xf, &x, 4);
      const uint32_t r = VMX_Recip_Estimate(x), s = VMX_RSqrt_Estimate(x);
      std::memcpy(&rf, &r, 4);
      std::memcpy(&sf, &s, 4);
      // The reference is computed in double, whose rounding error is negligible beside the
      // tolerance of 1/4096.
      const double recip = 1.0 / xf, rsqrt = 1.0 / std::sqrt(static_cast<double>(xf));
      if (e <= 252) {  // above, the reciprocal is a denormal of fewer bits
        ASSERT_LE(std::fabs(rf - recip), recip / 4096) << std::hex << x;
      }
      ASSERT_LE(std::fabs(sf - rsqrt), rsqrt / 4096) << std::hex << x;
    }
}

// ---------------------------------------------------------------------------
// The bit-field helpers of the 128-bit image.

TEST(VmxBits, ExtractAndInsertAcrossTheHalvesAndRefuseBadFields) {
  const uint64_t value[2] = {0x0123456789ABCDEFull, 0xFEDCBA9876543210ull};
  struct Case {
    // Bits are numbered from 0, the most significant of value[0], to 127; both ends are included
    // and the field comes back right-aligned. Bits 60..67 join the last digit of the first half,
    // F, to the first digit of the second, F, giving 0xFF.
    unsigned first, last;
    uint64_t field;
  } cases[] = {
      {0, 3, 0x0},
      {4, 7, 0x1},
      {0, 63, 0x0123456789ABCDEFull},
      {64, 127, 0xFEDCBA9876543210ull},
      {60, 67, 0xFF},
      {32, 95, 0x89ABCDEFFEDCBA98ull},
      {127, 127, 0},
      {124, 127, 0},
      {120, 123, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.first << ".." << c.last);
    EXPECT_EQ(VMX_Extract_Bits(value, c.first, c.last), c.field);
    uint64_t copy[2] = {value[0], value[1]};
    // A 64-bit field needs its own case because shifting a 64-bit value by 64 is undefined. Bits
    // 4..7 give (1 << 4) - 1 = 0xF.
    const uint64_t ones = c.last - c.first == 63 ? ~0ull : (1ull << (c.last - c.first + 1)) - 1;
    // Ones go in first because several of the fields are zero already, and inserting the old value
    // alone would prove nothing there.
    ASSERT_TRUE(VMX_Insert_Bits(copy, c.first, c.last, ones));
    EXPECT_EQ(VMX_Extract_Bits(copy, c.first, c.last), ones);
    // Putting the old field back gives the old value: nothing else moved.
    ASSERT_TRUE(VMX_Insert_Bits(copy, c.first, c.last, c.field));
    EXPECT_EQ(copy[0], value[0]);
    EXPECT_EQ(copy[1], value[1]);
  }
  // A field is refused when it is wider than 64 bits (0..64), ends past bit 127 (127..200) or runs
  // backwards (5..4).
  struct Bad {
    unsigned first, last;
  } bad[] = {{0, 64}, {64, 128}, {127, 200}, {5, 4}, {200, 210}};
  for (const Bad& b : bad) {
    SCOPED_TRACE(testing::Message() << b.first << ".." << b.last);
    uint64_t copy[2] = {value[0], value[1]};
    // Zero is also the value of a good field such as 0..3, so only the false from the insert tells
    // a refusal apart.
    EXPECT_EQ(VMX_Extract_Bits(value, b.first, b.last), 0u);
    EXPECT_FALSE(VMX_Insert_Bits(copy, b.first, b.last, ~0ull));
    EXPECT_EQ(copy[0], value[0]);
    EXPECT_EQ(copy[1], value[1]);
  }
}

}  // namespace
