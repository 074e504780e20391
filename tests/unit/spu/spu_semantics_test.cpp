// The integer, logical, shift, rotate, compare and select routines and the
// branch, hint, load/store, immediate and control routines, at their edges.
#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <string>
#include <vector>

#include "tests/unit/spu/spu_rig.h"
#include "tests/unit/spu/spu_words.h"
#include "zem/apu/apusim/spu_decode.h"
#include "zem/apu/apusim/spu_state.h"

using namespace spu_test;

namespace {

using Q = std::array<uint32_t, 4>;

// Runs single SPU instruction words through the decoder and straight into their routines, then
// compares registers, pc and status with worked results. Both tables pass through RunCases, which
// resets a fixed set of state, applies a row's setup, calls the routine once and hands the SPU to
// the row's check. The rows of a table share one SPU, so local store, SPRs, hints and last_bisled
// carry over, and some control rows depend on the row before them. A separate test compares runs
// whose target register is also a source with runs into a third register.
Q Regs(const APU_t* apu, int r) { return {Word(apu, r, 0), Word(apu, r, 1), Word(apu, r, 2), Word(apu, r, 3)}; }
void Set(APU_t* apu, int r, const Q& q) { SetWords(apu, r, q[0], q[1], q[2], q[3]); }
Q Splat(uint32_t v) { return {v, v, v, v}; }

// A null setup is skipped and leaves the reset state as the input, but check is called for each
// row and must be set.
struct Case {
  const char* name;
  uint32_t word;
  std::function<void(APU_t*)> setup;
  std::function<void(APU_t*)> check;
};

// Registers: RT 3, RA 4, RB 5, RC 6. Every case starts at pc 0x100, running.
void RunCases(const std::vector<Case>& cases) {
  // One rig serves the whole table. Whatever the reset below leaves out keeps its value from the
  // previous row, so moving or removing a row can change what a later one sees.
  SpuRig rig;
  APU_t* apu = rig.apu();
  ASSERT_NE(apu, nullptr);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Only registers 0 to 7 are cleared. Rows with no setup rely on this: cbd with offset 3 takes
    // its base from register 4 and needs it to be 0.
    for (int r = 0; r < 8; ++r) Set(apu, r, Splat(0));
    // A setup that moves pc, such as the one for br from 0, leaves current_pc at 0x100.
    apu->pc = apu->current_pc = 0x100;
    apu->status = SPU_RUN;
    apu->interrupts_enabled = 0;
    // This count decides whether bisled branches. It starts at 0, so a row that wants the event
    // has to raise it in its own setup.
    apu->channel[0].count = 0;
    apu->branch_taken = apu->branch_not_taken = 0;
    if (c.setup) c.setup(apu);
    // The routine is called without a fetch or a run loop around it, so an advance of pc seen by a
    // check was made by the routine itself.
    SPU_Decode(c.word)->routine(apu, c.word);
    c.check(apu);
  }
}

// Checks the pc as well as the register: the routine must have advanced from 0x100 to 0x104. It
// therefore suits only rows that start at the default pc and do not branch. The lambda captures
// reg and q by value because it runs long after this call has returned.
std::function<void(APU_t*)> Expect(int reg, Q q) {
  return [reg, q](APU_t* apu) {
    EXPECT_EQ(Regs(apu, reg), q);
    EXPECT_EQ(apu->pc, 0x104u);
  };
}
std::function<void(APU_t*)> ExpectPc(uint32_t pc) {
  return [pc](APU_t* apu) { EXPECT_EQ(apu->pc, pc); };
}
// Loads only RA; the other low registers stay 0 from the reset. A row with an RB operand needs
// RaRb or its own setup.
std::function<void(APU_t*)> Ra(Q a) { return [a](APU_t* apu) { Set(apu, 4, a); }; }
std::function<void(APU_t*)> RaRb(Q a, Q b) {
  return [a, b](APU_t* apu) {
    Set(apu, 4, a);
    Set(apu, 5, b);
  };
}

}  // namespace

// Quadwords are written as four big-endian words, slot 0 first, so byte 0 is the top byte of the
// first word. The rows concentrate on counts at or past the operand width, negative immediates,
// and carries between slots or bytes.
TEST(SpuIntegerSemantics, EdgeCases) {
  // Each byte holds its own index, and bytesB holds the index plus 0x10, so a result shows which
  // source byte landed where. Rotating by 3 bytes, for example, must begin 03040506 and end
  // 0F000102.
  const Q bytes = {0x00010203, 0x04050607, 0x08090A0B, 0x0C0D0E0F};
  const Q bytesB = {0x10111213, 0x14151617, 0x18191A1B, 0x1C1D1E1F};
  // Right shifts take a negated count. For rotm a count of 0xFFFFFFFF shifts by 1, and 33 shifts
  // by -33 modulo 64, which is 31, leaving 1 of 0x80000000. For rotqmbybi the byte count sits
  // above the low three bits: 0xF8 holds 31, and -31 modulo 32 is a shift of one byte, while 0x78
  // holds 15, which becomes 17 and clears the quadword.
  RunCases({
      {"clz of 0 and of bit 31", RR("clz", 3, 4, 0), Ra({0, 0x80000000, 1, 0x00010000}), Expect(3, {32, 0, 31, 15})},
      {"shl by 32 and 31", RR("shl", 3, 4, 5), RaRb(Splat(0xFFFFFFFF), {32, 31, 63, 64}),
       Expect(3, {0, 0x80000000, 0, 0xFFFFFFFF})},
      {"shli by -1 is 63", RI7("shli", 3, 4, -1), Ra(Splat(1)), Expect(3, Splat(0))},
      {"shlh by 16", RR("shlh", 3, 4, 5), RaRb(Splat(0x00010001), Splat(0x00100001)), Expect(3, Splat(0x00000002))},
      {"rot by 32 leaves the word", RR("rot", 3, 4, 5), RaRb(Splat(0x12345678), {32, 4, 0, 36}),
       Expect(3, {0x12345678, 0x23456781, 0x12345678, 0x23456781})},
      {"roti by 32", RI7("roti", 3, 4, 32), Ra(Splat(0x80000001)), Expect(3, Splat(0x80000001))},
      {"roth uses four bits", RR("roth", 3, 4, 5), RaRb(Splat(0x80018001), Splat(0x00100001)),
       Expect(3, Splat(0x80010003))},
      {"rotm by 0, 32, -1 and 33", RR("rotm", 3, 4, 5), RaRb(Splat(0x80000000), {0, 32, 0xFFFFFFFF, 33}),
       Expect(3, {0x80000000, 0, 0x40000000, 0x00000001})},
      {"rotma by 1 gives the sign", RR("rotma", 3, 4, 5), RaRb(Splat(0x80000000), Splat(1)), Expect(3, Splat(0xFFFFFFFF))},
      {"rotmahi by -16", RI7("rotmahi", 3, 4, -16), Ra(Splat(0x80007FFF)), Expect(3, Splat(0xFFFF0000))},
      {"rotmahi by -1", RI7("rotmahi", 3, 4, -1), Ra(Splat(0x80007FFF)), Expect(3, Splat(0xC0003FFF))},
      {"rotmahi by 1 is 31", RI7("rotmahi", 3, 4, 1), Ra(Splat(0x80007FFF)), Expect(3, Splat(0xFFFF0000))},
      {"shlqby by 16 to 31", RR("shlqby", 3, 4, 5), RaRb(bytes, Splat(17)), Expect(3, Splat(0))},
      {"shlqby by 32 is 0", RR("shlqby", 3, 4, 5), RaRb(bytes, Splat(32)), Expect(3, bytes)},
      {"shlqby by 1", RR("shlqby", 3, 4, 5), RaRb(bytes, Splat(1)),
       Expect(3, {0x01020304, 0x05060708, 0x090A0B0C, 0x0D0E0F00})},
      {"rotqby by 16", RR("rotqby", 3, 4, 5), RaRb(bytes, Splat(16)), Expect(3, bytes)},
      {"rotqby by 3", RR("rotqby", 3, 4, 5), RaRb(bytes, Splat(3)),
       Expect(3, {0x03040506, 0x0708090A, 0x0B0C0D0E, 0x0F000102})},
      {"rotqmbybi 0x78", RR("rotqmbybi", 3, 4, 5), RaRb(bytes, Splat(0x78)), Expect(3, {0, 0, 0, 0})},
      {"rotqmbybi 0x80", RR("rotqmbybi", 3, 4, 5), RaRb(bytes, Splat(0x80)), Expect(3, {0, 0, 0, 0})},
      {"rotqmbybi 0xF8", RR("rotqmbybi", 3, 4, 5), RaRb(bytes, Splat(0xF8)),
       Expect(3, {0x00000102, 0x03040506, 0x0708090A, 0x0B0C0D0E})},
      {"rotqbi by 1 carries across words", RR("rotqbi", 3, 4, 5), RaRb({0x80000000, 0x80000000, 0, 1}, Splat(1)),
       Expect(3, {0x00000001, 0x00000000, 0x00000000, 0x00000003})},
      {"shlqbi by 9 takes 1", RR("shlqbi", 3, 4, 5), RaRb({0, 0, 0, 0x80000001}, Splat(9)), Expect(3, {0, 0, 1, 2})},
      {"rotqmbi by -1 is a right shift", RR("rotqmbi", 3, 4, 5), RaRb({1, 0, 0, 0}, Splat(0xFFFFFFFF)),
       Expect(3, {0, 0x80000000, 0, 0})},
      {"shufb controls", RRR("shufb", 3, 4, 5, 6),
       [&](APU_t* apu) {
         Set(apu, 4, bytes);
         Set(apu, 5, bytesB);
         // Low five bits index RA followed by RB, so 1F picks 1F, 0F picks 0F, and 7F again picks
         // 1F. Control bytes with special top bits give constants: 80, BF and A0 give 00, C0 and
         // DF give FF, and E0 gives 80. Bytes such as 20 and 40 show that bits 5 and 6 are ignored
         // when the top bit is clear.
         Set(apu, 6, {0x1F0F7F80, 0xC0E0DFBF, 0x00102030, 0x405060A0});
       },
       Expect(3, {0x1F0F1F00, 0xFF80FF00, 0x00100010, 0x00100000})},
      {"cbd with offset 3", RI7("cbd", 3, 4, 3), nullptr, Expect(3, {0x10111203, 0x14151617, 0x18191A1B, 0x1C1D1E1F})},
      {"cwd with offset 7", RI7("cwd", 3, 4, 7), nullptr, Expect(3, {0x10111213, 0x00010203, 0x18191A1B, 0x1C1D1E1F})},
      {"cdx with offset 8", RR("cdx", 3, 4, 5), RaRb(Splat(5), Splat(3)),
       Expect(3, {0x10111213, 0x14151617, 0x00010203, 0x04050607})},
      {"bgx with carry 0 and equal words", RR("bgx", 3, 4, 5), RaRb(Splat(7), Splat(7)), Expect(3, Splat(0))},
      {"bgx with carry 1 and equal words", RR("bgx", 3, 4, 5),
       [](APU_t* apu) {
         Set(apu, 4, Splat(7));
         Set(apu, 5, Splat(7));
         // With the carry bit set nothing is borrowed, so 7 - 7 still yields a carry of 1. The row
         // before has RT cleared by the reset and yields 0 for the same operands.
         Set(apu, 3, Splat(0xFFFFFFFF));
       },
       Expect(3, Splat(1))},
      {"addx reads bit 0 of RT", RR("addx", 3, 4, 5),
       [](APU_t* apu) {
         Set(apu, 4, Splat(1));
         Set(apu, 5, Splat(2));
         // Slots 0 and 1 differ only in bit 0. 0xFFFFFFFE adds no carry and gives 1 + 2 = 3, while
         // 0xFFFFFFFF adds one and gives 4.
         Set(apu, 3, {0xFFFFFFFE, 0xFFFFFFFF, 0, 1});
       },
       Expect(3, {3, 4, 3, 4})},
      {"sfx reads bit 0 of RT", RR("sfx", 3, 4, 5),
       [](APU_t* apu) {
         Set(apu, 4, Splat(1));
         Set(apu, 5, Splat(5));
         // The subtraction is RB minus RA, and a clear bit 0 in RT takes one more away: 5 - 1 - 1
         // = 3, against 5 - 1 = 4 with the bit set.
         Set(apu, 3, {0xFFFFFFFE, 0xFFFFFFFF, 0, 1});
       },
       Expect(3, {3, 4, 3, 4})},
      {"cg and cgx", RR("cgx", 3, 4, 5),
       [](APU_t* apu) {
         Set(apu, 4, {0xFFFFFFFF, 0xFFFFFFFF, 0x80000000, 0});
         Set(apu, 5, {0, 1, 0x80000000, 0});
         // Slot 0 overflows only through the carry in, slots 1 and 2 through the operands alone.
         // Slot 3 adds 0 + 0 + 1, which does not overflow, so its result is 0.
         Set(apu, 3, {1, 0, 0, 1});
       },
       Expect(3, {1, 1, 1, 0})},
      {"avgb of FF and FF", RR("avgb", 3, 4, 5), RaRb(Splat(0xFF00FF01), Splat(0xFF000002)), Expect(3, Splat(0xFF008002))},
      {"absdb of 00 and FF", RR("absdb", 3, 4, 5), RaRb(Splat(0x00FF1020), Splat(0xFF002010)), Expect(3, Splat(0xFFFF1010))},
      {"sumb", RR("sumb", 3, 4, 5), RaRb(Splat(0xFFFFFFFF), Splat(0x01020304)), Expect(3, Splat(0x000A03FC))},
      {"mpyui by -1 is 0xFFFF", RI10("mpyui", 3, 4, -1), Ra(Splat(0x00000002)), Expect(3, Splat(0x0001FFFE))},
      {"mpyi by -1 negates", RI10("mpyi", 3, 4, -1), Ra(Splat(0x12340005)), Expect(3, Splat(0xFFFFFFFB))},
      {"mpy uses the low halfword signed", RR("mpy", 3, 4, 5), RaRb(Splat(0x0000FFFF), Splat(0x00000002)),
       Expect(3, Splat(0xFFFFFFFE))},
      {"mpyh", RR("mpyh", 3, 4, 5), RaRb(Splat(0x00030000), Splat(0x00000005)), Expect(3, Splat(0x000F0000))},
      {"mpys", RR("mpys", 3, 4, 5), RaRb(Splat(0x00008000), Splat(0x00000002)), Expect(3, Splat(0xFFFFFFFF))},
      {"mpyhhau adds to RT", RR("mpyhhau", 3, 4, 5),
       [](APU_t* apu) {
         Set(apu, 4, Splat(0xFFFF0000));
         Set(apu, 5, Splat(0xFFFF0000));
         // 0xFFFF times 0xFFFF unsigned is 0xFFFE0001, and the 1 already in RT makes 0xFFFE0002. A
         // signed product would be 1 and give 2 instead.
         Set(apu, 3, Splat(1));
       },
       Expect(3, Splat(0xFFFE0002))},
      {"cgtbi against -128", RI10("cgtbi", 3, 4, 0x80), Ra(Splat(0x7F80FF00)), Expect(3, Splat(0xFF00FFFF))},
      {"clgtbi against 128", RI10("clgtbi", 3, 4, 0x80), Ra(Splat(0x7F80FF81)), Expect(3, Splat(0x0000FFFF))},
      {"clgti reads the immediate unsigned", RI10("clgti", 3, 4, -1), Ra({0xFFFFFFFF, 0, 0x80000000, 1}),
       Expect(3, {0, 0, 0, 0})},
      {"cgthi", RI10("cgthi", 3, 4, -1), Ra(Splat(0xFFFF0000)), Expect(3, Splat(0x0000FFFF))},
      {"fsm ignores bits above 3", RR("fsm", 3, 4, 0), Ra(Splat(0xFFFFFFF5)), Expect(3, {0, 0xFFFFFFFF, 0, 0xFFFFFFFF})},
      {"fsmb 0x00018001", RR("fsmb", 3, 4, 0), Ra(Splat(0x00018001)), Expect(3, {0xFF000000, 0, 0, 0x000000FF})},
      {"fsmbi", RI16("fsmbi", 3, 0x5A0F), nullptr, Expect(3, {0x00FF00FF, 0xFF00FF00, 0x00000000, 0xFFFFFFFF})},
      {"fsmh", RR("fsmh", 3, 4, 0), Ra(Splat(0x1A5)), Expect(3, {0xFFFF0000, 0xFFFF0000, 0x0000FFFF, 0x0000FFFF})},
      {"gbb", RR("gbb", 3, 4, 0), Ra({0x01000101, 0, 0, 0x00000001}), Expect(3, {0xB001, 0, 0, 0})},
      {"xswd", RR("xswd", 3, 4, 0), Ra({0, 0x80000000, 0xFFFFFFFF, 0x7FFFFFFF}),
       Expect(3, {0xFFFFFFFF, 0x80000000, 0, 0x7FFFFFFF})},
      {"xsbh", RR("xsbh", 3, 4, 0), Ra(Splat(0x12801234)), Expect(3, Splat(0xFF800034))},
      {"orx", RR("orx", 3, 4, 0), Ra({1, 2, 4, 0x80000000}), Expect(3, {0x80000007, 0, 0, 0})},
      {"selb", RRR("selb", 3, 4, 5, 6),
       [](APU_t* apu) {
         Set(apu, 4, Splat(0x11111111));
         Set(apu, 5, Splat(0x22222222));
         // A set mask bit takes RB and a clear one takes RA, so the bytes alternate 11, 22.
         Set(apu, 6, Splat(0x00FF00FF));
       },
       Expect(3, Splat(0x11221122))},
      {"ahi with a negative immediate", RI10("ahi", 3, 4, -2), Ra(Splat(0x00010001)), Expect(3, Splat(0xFFFFFFFF))},
      {"andbi takes the low byte unsigned", RI10("andbi", 3, 4, 0x1F0), Ra(Splat(0xFFFFFFFF)), Expect(3, Splat(0xF0F0F0F0))},
  });
}

// Guards against a routine that writes part of its target before it has finished reading its
// sources. The listed instructions are ones whose results can mix bytes or fields, plus the plain
// add.
TEST(SpuIntegerSemantics, TargetEqualToASourceGivesTheSameResult) {
  struct Pair {
    const char* mnemonic;
  } rows[] = {{"a"}, {"shlqby"}, {"rotqbi"}, {"rotqmbybi"}, {"sumb"}, {"gbh"}, {"mpyh"}, {"absdb"}};
  for (const Pair& p : rows) {
    // Register 4 is RA and register 5 is RB, so each source in turn is overwritten by the result.
    for (uint32_t rt : {4u, 5u}) {
      SpuRig rig;
      APU_t* apu = rig.apu();
      // Slot 0 of b also serves as the count for the quadword shifts: 3 moves three bytes in
      // shlqby and three bits in rotqbi.
      const Q a = {0x89ABCDEF, 0x01234567, 0xFEDCBA98, 0x76543210}, b = {3, 0x80000001, 0xFFFF, 9};
      Set(apu, 4, a);
      Set(apu, 5, b);
      SPU_Decode(RR(p.mnemonic, 7, 4, 5))->routine(apu, RR(p.mnemonic, 7, 4, 5));
      // The reference comes from the same routine with register 7 as target, which is neither
      // source. The test thus proves agreement between the runs, while the values themselves are
      // covered by the table above.
      const Q want = Regs(apu, 7);
      Set(apu, 4, a);
      Set(apu, 5, b);
      SPU_Decode(RR(p.mnemonic, rt, 4, 5))->routine(apu, RR(p.mnemonic, rt, 4, 5));
      EXPECT_EQ(Regs(apu, static_cast<int>(rt)), want) << p.mnemonic << " rt " << rt;
    }
  }
}

// Branch offsets count words and are relative to the instruction: 0xFFFF is -1, so br goes from
// 0x100 to 0xFC, and from 0 it wraps to 0x3FFFC. The order of the rows matters for bisled, lqx and
// the SPR moves.
TEST(SpuControlSemantics, EdgeCases) {
  RunCases({
      {"br back one word", RI16("br", 0, 0xFFFF), nullptr, ExpectPc(0xFC)},
      {"bra to 0", RI16("bra", 0, 0), nullptr, ExpectPc(0)},
      {"br from 0 wraps", RI16("br", 0, -1), [](APU_t* apu) { apu->pc = 0; }, ExpectPc(0x3FFFC)},
      {"brsl at the top links 0", RI16("brsl", 3, 4),
       [](APU_t* apu) {
         apu->pc = 0x3FFFC;
         // All ones beforehand make the expected zeros meaningful, since an untouched register
         // would otherwise look right.
         Set(apu, 3, Splat(0xFFFFFFFF));
       },
       [](APU_t* apu) {
         // The link is 0x3FFFC + 4 = 0x40000, which wraps to 0. The target is 0x3FFFC + 16, which
         // wraps to 0xC.
         EXPECT_EQ(Regs(apu, 3), (Q{0, 0, 0, 0}));
         EXPECT_EQ(apu->pc, 0xCu);
       }},
      {"brhz looks at bytes 2-3", RI16("brhz", 3, 8), [](APU_t* apu) { Set(apu, 3, {0x00010000, 1, 1, 1}); },
       ExpectPc(0x120)},
      {"brnz falls through", RI16("brnz", 3, 8), nullptr, ExpectPc(0x104)},
      {"bi drops the low bits", RR("bi", 0, 4, 0), Ra(Splat(0x345)), ExpectPc(0x344)},
      {"bisl with RT = RA", RR("bisl", 4, 4, 0), Ra(Splat(0x200)),
       [](APU_t* apu) {
         // The target must be read from register 4 before the link 0x104 replaces it, otherwise
         // the branch would land on its own link address.
         EXPECT_EQ(apu->pc, 0x200u);
         EXPECT_EQ(Regs(apu, 4), (Q{0x104, 0, 0, 0}));
       }},
      {"bisled without an event falls through", RR("bisled", 3, 4, 0), Ra(Splat(0x200)),
       [](APU_t* apu) {
         EXPECT_EQ(apu->pc, 0x104u);
         // The link is written even though the branch is not taken.
         EXPECT_EQ(Regs(apu, 3), (Q{0x104, 0, 0, 0}));
         EXPECT_EQ(apu->branch_taken, 0u);
         // Still the value from initialisation. RunCases does not reset last_bisled, so this row
         // has to run before the one that takes the branch.
         EXPECT_EQ(apu->last_bisled, 0xFFFFFFFFu);
       }},
      {"bisled with an event branches", RR("bisled", 3, 4, 0),
       [](APU_t* apu) {
         Set(apu, 4, Splat(0x200));
         apu->channel[0].count = 1;
       },
       [](APU_t* apu) {
         EXPECT_EQ(apu->pc, 0x200u);
         // Records the address of the bisled itself, not its target or link.
         EXPECT_EQ(apu->last_bisled, 0x100u);
       }},
      {"bi with D and E disables", RR("bi", 0, 4, 0) | (3u << 18),
       [](APU_t* apu) {
         Set(apu, 4, Splat(0x200));
         // Starts enabled so that the disable can be observed; RunCases would leave it at 0.
         apu->interrupts_enabled = 1;
       },
       [](APU_t* apu) { EXPECT_EQ(apu->interrupts_enabled & 1, 0u); }},
      {"bi with E enables", RR("bi", 0, 4, 0) | (1u << 18), Ra(Splat(0x200)),
       [](APU_t* apu) { EXPECT_EQ(apu->interrupts_enabled & 1, 1u); }},
      {"biz not taken leaves the enable", RR("biz", 3, 4, 0) | (1u << 18), [](APU_t* apu) { Set(apu, 3, Splat(1)); },
       [](APU_t* apu) {
         // The branch carries the E bit, but RT is 1, so biz falls through and the enable must not
         // take effect.
         EXPECT_EQ(apu->interrupts_enabled, 0u);
         EXPECT_EQ(apu->pc, 0x104u);
         EXPECT_EQ(apu->branch_not_taken, 1u);
       }},
      {"iret returns to srr0", RR("iret", 0, 0, 0), [](APU_t* apu) { apu->srr0 = 0x2007; }, ExpectPc(0x2004)},
      {"hbr with RO 511", RR("hbr", 0x7F, 4, 3), Ra(Splat(0x403)),
       [](APU_t* apu) {
         // The offset is split over two fields of the word, 3 and 0x7F: 3 * 128 + 127 = 511 words,
         // or 2044 bytes. The target 0x403 loses its low two bits.
         EXPECT_EQ(apu->hint_branch, 0x100u + 2044);
         EXPECT_EQ(apu->hint_target, 0x400u);
       }},
      {"hbr with the P bit records nothing", RR("hbr", 0x7F, 4, 3) | (1u << 20),
       [](APU_t* apu) {
         // Arbitrary marks that must survive, showing that this form leaves both hint fields
         // alone.
         apu->hint_branch = 7;
         apu->hint_target = 9;
       },
       [](APU_t* apu) {
         EXPECT_EQ(apu->hint_branch, 7u);
         EXPECT_EQ(apu->hint_target, 9u);
         EXPECT_EQ(apu->pc, 0x104u);
       }},
      {"hbrr with RO -1", Opcode("hbrr") | (3u << 23) | (2u << 7) | 0x7F, nullptr,
       [](APU_t* apu) {
         // The split offset is all ones, read as -1 word, giving 0x100 - 4. The target field 2 is
         // also relative: 0x100 + 8.
         EXPECT_EQ(apu->hint_branch, 0xFCu);
         EXPECT_EQ(apu->hint_target, 0x108u);
       }},
      {"lqd wraps through lslr", RI10("lqd", 3, 4, 2),
       [](APU_t* apu) {
         // The base is 0x3FFF0 and the immediate counts quadwords: 0x3FFF0 + 32 = 0x40010, which
         // the mask 0x3FFFF reduces to 0x10.
         Set(apu, 4, Splat(0x3FFFF - 15));
         PutWords(apu, 0x10, {0xA, 0xB, 0xC, 0xD});
       },
       Expect(3, {0xA, 0xB, 0xC, 0xD})},
      {"lqd to 0 through the wrap", RI10("lqd", 3, 4, 1),
       [](APU_t* apu) {
         // 0x3FFF8 + 16 = 0x40008 wraps to 8 and is then aligned down to quadword 0.
         Set(apu, 4, Splat(0x3FFFF - 7));
         // The next row, lqx of 5 and 6, reads these words again: 5 + 6 = 11 aligns down to 0, and
         // it stores nothing of its own.
         PutWords(apu, 0, {1, 2, 3, 4});
       },
       Expect(3, {1, 2, 3, 4})},
      {"lqx of 5 and 6", RR("lqx", 3, 4, 5), RaRb(Splat(5), Splat(6)),
       [](APU_t* apu) { EXPECT_EQ(Regs(apu, 3), (Q{1, 2, 3, 4})); }},
      {"stqr forward", RI16("stqr", 3, 4), [](APU_t* apu) { Set(apu, 3, {5, 6, 7, 8}); },
       [](APU_t* apu) {
         // Four words past 0x100 is 0x110. In the row after this, one word back gives 0xFC, which
         // aligns to 0xF0, so the word at 0xFC is the last one of the register.
         EXPECT_EQ(guest::ld32(&apu->ls[0x110]), 5u);
         EXPECT_EQ(apu->last_store.address, 0x110u);
         EXPECT_EQ(apu->last_store.size, 16u);
       }},
      {"stqr back", RI16("stqr", 3, -1), [](APU_t* apu) { Set(apu, 3, {5, 6, 7, 8}); },
       [](APU_t* apu) { EXPECT_EQ(guest::ld32(&apu->ls[0xFC]), 8u); }},
      {"lqa from the top", RI16("lqa", 3, 0xFFFF), [](APU_t* apu) { PutWords(apu, 0x3FFF0, {9, 8, 7, 6}); },
       Expect(3, {9, 8, 7, 6})},
      {"ila does not extend", RI18("ila", 3, 0x3FFFF), nullptr, Expect(3, Splat(0x0003FFFF))},
      {"il extends", RI16("il", 3, 0x8000), nullptr, Expect(3, Splat(0xFFFF8000))},
      {"ilh", RI16("ilh", 3, 0x8001), nullptr, Expect(3, Splat(0x80018001))},
      {"ilhu", RI16("ilhu", 3, 0x8001), nullptr, Expect(3, Splat(0x80010000))},
      {"iohl keeps the upper half", RI16("iohl", 3, 0x00F0), [](APU_t* apu) { Set(apu, 3, Splat(0x1234000F)); },
       Expect(3, Splat(0x123400FF))},
      {"mfspr reads 0 after mtspr", RR("mfspr", 3, 9, 0),
       [](APU_t* apu) {
         // Neither the SPR nor the target register starts at 0, so the 0 read back can come from
         // neither. The 0x55 stays for the next row, where mtspr must replace it with 0.
         apu->spr[9] = 0x55;
         Set(apu, 3, Splat(7));
       },
       Expect(3, Splat(0))},
      {"mtspr with RB 0 writes the SPR", RR("mtspr", 4, 9, 0), Ra(Splat(0)),
       [](APU_t* apu) { EXPECT_EQ(apu->spr[9], 0u); }},
      {"mtspr with RB set never writes the SPR", RR("mtspr", 3, 9, 1), [](APU_t* apu) { Set(apu, 3, Splat(0x77)); },
       [](APU_t* apu) {
         // The 0 was written by the previous row; a write here would have left 0x77.
         EXPECT_EQ(apu->spr[9], 0u);
         EXPECT_EQ(apu->pc, 0x104u);
       }},
      {"heq that fails only advances", RR("heq", 0, 4, 5), RaRb(Splat(1), Splat(2)),
       [](APU_t* apu) {
         EXPECT_EQ(apu->pc, 0x104u);
         EXPECT_EQ(apu->status, SPU_RUN);
       }},
      {"heq that holds stops", RR("heq", 0, 4, 5), RaRb(Splat(2), Splat(2)),
       [](APU_t* apu) {
         // The pc advances even when the halt is taken, and SPU_HALTED replaces SPU_RUN rather
         // than joining it.
         EXPECT_EQ(apu->pc, 0x104u);
         EXPECT_EQ(apu->status, SPU_HALTED);
       }},
      {"hlgti with -1 never halts", RI10("hlgti", 0, 4, -1), Ra(Splat(0xFFFFFFFF)),
       [](APU_t* apu) { EXPECT_EQ(apu->status, SPU_RUN); }},
      {"hgti is signed", RI10("hgti", 0, 4, -1), Ra(Splat(0)), [](APU_t* apu) { EXPECT_EQ(apu->status, SPU_HALTED); }},
      {"stop keeps its code", RR("stop", 0, 0, 0) | 0x2000, nullptr,
       [](APU_t* apu) {
         // The stop code 0x2000 fills the upper half of the status, and the low bits say stopped.
         EXPECT_EQ(apu->status, 0x20000002u);
         EXPECT_EQ(apu->pc, 0x104u);
         EXPECT_EQ(apu->npc, 0x104u);
       }},
      {"r50 only advances", Opcode("r50"), nullptr, ExpectPc(0x104)},
      {"sync with C takes a pending SRR0", Opcode("sync") | (1u << 20),
       [](APU_t* apu) {
         // Channel data is stored big-endian, and a nonzero aux marks it as waiting. The sync must
         // move it to srr0 and clear the mark.
         guest::st32(apu->channel[14].data, 0x3000);
         apu->channel[14].aux = 1;
       },
       [](APU_t* apu) {
         EXPECT_EQ(apu->srr0, 0x3000u);
         EXPECT_EQ(apu->channel[14].aux, 0u);
       }},
  });
}
