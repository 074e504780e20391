// The floating-point semantic routines on an SPU of a machine: the fields
// each takes from the word, the record's FPSCR, mode word and version, the
// program counter, and which routine set the descriptor table installs.
#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <string>

#include "tests/unit/spu/spu_rig.h"
#include "tests/unit/spu/spu_words.h"
#include "zem/apu/apusim/spu_decode.h"
#include "zem/apu/apusim/spu_float_semantics.h"
#include "zem/apu/apusim/spu_state.h"

using namespace spu_test;

namespace {

using Q = std::array<uint32_t, 4>;

// The four words of a register as one value, so that a failed comparison prints the whole
// register.
Q Regs(const APU_t* apu, int r) { return {Word(apu, r, 0), Word(apu, r, 1), Word(apu, r, 2), Word(apu, r, 3)}; }
void Set(APU_t* apu, int r, const Q& q) { SetWords(apu, r, q[0], q[1], q[2], q[3]); }
Q Splat(uint32_t v) { return {v, v, v, v}; }
// The high half of each double goes first: 1.0 becomes the words 0x3FF00000 and 0.
Q Dwords(uint64_t a, uint64_t b) {
  return {static_cast<uint32_t>(a >> 32), static_cast<uint32_t>(a), static_cast<uint32_t>(b >> 32),
          static_cast<uint32_t>(b)};
}

// Runs one instruction through the routine its descriptor holds, without the SPU's run loop. Both
// counters are set, so the result does not depend on which one a routine starts from, and each
// routine must leave pc four bytes further on.
void Execute(APU_t* apu, uint32_t word) {
  apu->pc = apu->current_pc = 0x200;
  SPU_Decode(word)->routine(apu, word);
  EXPECT_EQ(apu->pc, 0x204u);
}

class SpuFloatSemantics : public testing::Test {
 protected:
  void SetUp() override {
    apu_ = rig_.apu();
    ASSERT_NE(apu_, nullptr);
    // Cleared registers and status words make a result in the wrong slot or a stray flag show up
    // against zero. A failed assertion above keeps the test body from running with a null SPU.
    for (int r = 0; r < 128; ++r) Set(apu_, r, Splat(0));
    for (uint32_t& f : apu_->fpscr) f = 0;
  }
  SpuRig rig_;
  APU_t* apu_ = nullptr;
};

// Builds a conversion instruction: scale from bit 14, source from bit 7, target in the low seven
// bits.
uint32_t RI8(const char* m, uint32_t rt, uint32_t ra, uint32_t i8) {
  return Opcode(m) | (i8 & 0xFF) << 14 | (ra & 0x7F) << 7 | (rt & 0x7F);
}

// Registers 3 to 8 hold distinct operands; each case names its target and
// where the result and the flags must land.
TEST_F(SpuFloatSemantics, FieldsAndFlags) {
  const uint32_t one = 0x3F800000, two = 0x40000000, three = 0x40400000, four = 0x40800000;
  // The operands are chosen so that swapped fields change the answer. For fma 1 * 2 + 4 = 6, for
  // fms 2 * 2 - 1 = 3, and for fnms 1 - 2 * 2 = -3. In fm slot 0 multiplies 2^127 by 4, which is
  // out of range and gives the largest magnitude, with flags in word 0 of the FPSCR. The
  // conversion scales count from opposite ends: 155 and 173 mean no scaling, so cuflt with 154
  // turns 4 into 2.0, and cfltu with 172 turns 2.0 into 4.
  struct {
    const char* what;
    uint32_t word;
    int target;
    Q result;
    Q fpscr;
  } const cases[] = {
      {"fa RT,RA,RB", RR("fa", 10, 3, 4), 10, Splat(three), Splat(0)},
      {"fs takes RA - RB", RR("fs", 10, 4, 3), 10, Splat(one), Splat(0)},
      {"fm overflows in slot 0 only", RR("fm", 10, 6, 5), 10, {0x7FFFFFFF, four, 0, 0}, {5, 0, 0, 0}},
      {"fma puts RT in bits 21-27 and RC in 0-6", RRR("fma", 11, 3, 4, 5), 11, Splat(0x40C00000), Splat(0)},
      {"fms", RRR("fms", 11, 4, 4, 3), 11, Splat(three), Splat(0)},
      {"fnms", RRR("fnms", 11, 4, 4, 3), 11, Splat(0xC0400000), Splat(0)},
      {"frest", RR("frest", 12, 3, 0), 12, Splat(0x3F7FFBE0), Splat(0)},
      {"frest of zero sets F3 per slot", RR("frest", 12, 7, 0), 12, {0x7FFFFBE0, 0x3F7FFBE0, 0x3F7FFBE0, 0x3F7FFBE0},
       {0, 0, 0, 0x800}},
      {"frsqest", RR("frsqest", 12, 5, 0), 12, Splat(0x3EFFFDF4), Splat(0)},
      {"fi", RR("fi", 12, 3, 6), 12, {0x7F000000, one, 0, 0}, Splat(0)},
      {"fceq", RR("fceq", 13, 3, 3), 13, Splat(0xFFFFFFFF), Splat(0)},
      {"fcmeq", RR("fcmeq", 13, 3, 4), 13, Splat(0), Splat(0)},
      {"fcgt", RR("fcgt", 13, 4, 3), 13, Splat(0xFFFFFFFF), Splat(0)},
      {"fcmgt", RR("fcmgt", 13, 3, 4), 13, Splat(0), Splat(0)},
      {"csflt with I8 155", RI8("csflt", 14, 8, 155), 14, Splat(four), Splat(0)},
      {"cuflt with I8 154", RI8("cuflt", 14, 8, 154), 14, Splat(two), Splat(0)},
      {"cflts with I8 173", RI8("cflts", 14, 5, 173), 14, Splat(4), Splat(0)},
      {"cfltu with I8 172", RI8("cfltu", 14, 4, 172), 14, Splat(4), Splat(0)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Targets are 10 and up, so the sources are not overwritten; loading them afresh keeps each
    // case complete in itself.
    Set(apu_, 3, Splat(one));
    Set(apu_, 4, Splat(two));
    Set(apu_, 5, Splat(four));
    Set(apu_, 6, {0x7F000000, one, 0, 0});
    Set(apu_, 7, {0, one, one, one});
    Set(apu_, 8, Splat(4));
    for (uint32_t& f : apu_->fpscr) f = 0;
    Execute(apu_, c.word);
    EXPECT_EQ(Regs(apu_, c.target), c.result);
    // The extra parentheses are needed because the commas inside the braces would otherwise split
    // the macro's arguments.
    EXPECT_EQ((Q{apu_->fpscr[0], apu_->fpscr[1], apu_->fpscr[2], apu_->fpscr[3]}), c.fpscr);
  }
}

// The double-precision routines read the record's mode word and version.
TEST_F(SpuFloatSemantics, DoublesFollowTheRecord) {
  // About 1e308 times 10 overflows in both halves, so the rounding control decides between the
  // largest finite number and infinity. At version 2 a control word of 0x500 gives the finite
  // number in both halves, and 0x400 gives it in the first half alone. At version 1 the same 0x400
  // gives infinity in both.
  const uint64_t big = 0x7FE1CCF385EBC8A0ull, ten = 0x4024000000000000ull;
  struct {
    uint32_t dp_mode, version, f0;
    Q result;
    uint32_t f1;
  } const cases[] = {
      {0, 2, 0x500, Dwords(0x7FEFFFFFFFFFFFFFull, 0x7FEFFFFFFFFFFFFFull), 0x2800},
      {0, 2, 0x400, Dwords(0x7FEFFFFFFFFFFFFFull, 0x7FF0000000000000ull), 0x2800},
      {0, 1, 0x400, Dwords(0x7FF0000000000000ull, 0x7FF0000000000000ull), 0x2800},
  };
  for (const auto& c : cases) {
    apu_->dp_mode = c.dp_mode;
    apu_->version = c.version;
    apu_->fpscr[0] = c.f0;
    // Cleared so that the flags checked below come from this one multiplication.
    apu_->fpscr[1] = apu_->fpscr[2] = 0;
    Set(apu_, 3, Dwords(big, big));
    Set(apu_, 4, Dwords(ten, ten));
    Execute(apu_, RR("dfm", 20, 3, 4));
    EXPECT_EQ(Regs(apu_, 20), c.result) << c.f0 << " v" << c.version;
    EXPECT_EQ(apu_->fpscr[1], c.f1);
  }
  // A denormal operand: flushed with F1 bit 8 in mode word 0, kept in 3.
  for (uint32_t dp_mode : {0u, 3u}) {
    apu_->dp_mode = dp_mode;
    apu_->version = 2;
    for (uint32_t& f : apu_->fpscr) f = 0;
    Set(apu_, 3, Dwords(1, 1));
    Set(apu_, 4, Dwords(1, 0x3FF0000000000000ull));
    Execute(apu_, RR("dfa", 21, 3, 4));
    // Kept, the two smallest denormals add up to bit pattern 2. Flushed, both operands are 0 and
    // so is the sum. In the other half the result is 1.0 either way, so the difference there shows
    // just in the flags.
    EXPECT_EQ(Regs(apu_, 21), dp_mode ? Dwords(2, 0x3FF0000000000000ull) : Dwords(0, 0x3FF0000000000000ull));
    EXPECT_EQ(apu_->fpscr[1], dp_mode ? 0u : 0x100u);
    EXPECT_EQ(apu_->fpscr[2], dp_mode ? 0x800u : 0x100u);  // 1 + 2^-1074 is inexact
  }
  // The fused forms read their addend from RT.
  apu_->dp_mode = 0;
  // 2 * 2 + 1 = 5 and 2 * 2 - 1 = 3. Register 22 is both addend and target, so it must be read
  // before the result is written.
  Set(apu_, 3, Dwords(0x4000000000000000ull, 0x4000000000000000ull));
  Set(apu_, 22, Dwords(0x3FF0000000000000ull, 0xBFF0000000000000ull));
  Execute(apu_, RR("dfma", 22, 3, 3));
  EXPECT_EQ(Regs(apu_, 22), Dwords(0x4014000000000000ull, 0x4008000000000000ull));
  // fesd reads words 0 and 2, frds writes them.
  Set(apu_, 3, {0x3F800000, 0xDEADBEEF, 0xC0000000, 0xDEADBEEF});
  // The marker words 1 and 3 must have no influence on the two doubles. Going back, frds writes
  // zeros into those places and does not keep old contents.
  Execute(apu_, RR("fesd", 23, 3, 0));
  EXPECT_EQ(Regs(apu_, 23), Dwords(0x3FF0000000000000ull, 0xC000000000000000ull));
  Execute(apu_, RR("frds", 24, 23, 0));
  EXPECT_EQ(Regs(apu_, 24), (Q{0x3F800000, 0, 0xC0000000, 0}));
}

TEST_F(SpuFloatSemantics, FpscrMoves) {
  // Writing ones everywhere shows which bits of the FPSCR exist: the others must read back as 0,
  // and the outer words have fewer than the inner two.
  Set(apu_, 3, Splat(0xFFFFFFFF));
  Execute(apu_, RR("fscrwr", 0, 3, 0));
  EXPECT_EQ((Q{apu_->fpscr[0], apu_->fpscr[1], apu_->fpscr[2], apu_->fpscr[3]}), (Q{0xF07, 0x3F07, 0x3F07, 0xF07}));
  // Read into another register, so that the value seen comes from the FPSCR and not from the
  // source operand.
  Execute(apu_, RR("fscrrd", 9, 0, 0));
  EXPECT_EQ(Regs(apu_, 9), (Q{0xF07, 0x3F07, 0x3F07, 0xF07}));
}

// Without SPU_SIM_INEXACT in the environment the table holds the exact
// routines.
TEST_F(SpuFloatSemantics, ExactRoutinesInstalled) {
  ASSERT_EQ(std::getenv("SPU_SIM_INEXACT"), nullptr);
  // Compares routine addresses, so a row with the wrong variant is found even where both would
  // give the same number.
  struct {
    const char* mnemonic;
    SPU_SemanticRoutine exact;
  } const rows[] = {
      {"fa", spu_fa},       {"fs", spu_fs},       {"fm", spu_fm},         {"fma", spu_fma},     {"fms", spu_fms},
      {"fnms", spu_fnms},   {"dfa", spu_dfa},     {"dfs", spu_dfs},       {"dfm", spu_dfm},     {"dfma", spu_dfma},
      {"dfms", spu_dfms},   {"dfnms", spu_dfnms}, {"dfnma", spu_dfnma},   {"frest", spu_frest}, {"frsqest", spu_frsqest},
      {"fi", spu_fi},       {"csflt", spu_csflt}, {"cuflt", spu_cuflt},   {"cflts", spu_cflts}, {"cfltu", spu_cfltu},
      {"fesd", spu_fesd},   {"frds", spu_frds},   {"fceq", spu_fceq},     {"fcmeq", spu_fcmeq}, {"fcgt", spu_fcgt},
      {"fcmgt", spu_fcmgt}, {"fscrrd", spu_fscrrd}, {"fscrwr", spu_fscrwr},
  };
  for (const auto& r : rows) EXPECT_EQ(SPU_Decode(Opcode(r.mnemonic))->routine, r.exact) << r.mnemonic;
}

// With it set before the table is first built, the 26 host routines run: a
// fresh process (the choice is made once per process).
TEST(SpuFloatInexact, HostRoutinesUnderTheEnvironment) {
  // In this style the child process starts the test program afresh and runs this test alone. A
  // mere fork would inherit a table built by an earlier test, and setting the variable would come
  // too late.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The child answers through its exit code: 0 for success, 1 for a wrong result, 2 when there is
  // no SPU. Host arithmetic shows in the values: 0x7F800000 plus 0 stays infinity, and 0x7FFFFFFF
  // is a NaN, so comparing it with itself gives 0 where the exact routine would find equality. The
  // status words must stay 0, and fscrwr, which has no host variant, must keep its routine.
  EXPECT_EXIT(
      {
        setenv("SPU_SIM_INEXACT", "1", 1);
        SpuRig rig;
        APU_t* apu = rig.apu();
        if (!apu) std::_Exit(2);
        Set(apu, 3, Splat(0x7F800000));
        Set(apu, 4, Splat(0));
        Set(apu, 5, Splat(0x7FFFFFFF));
        for (uint32_t& f : apu->fpscr) f = 0;
        Execute(apu, RR("fa", 10, 3, 4));
        Execute(apu, RR("fceq", 11, 5, 5));
        Execute(apu, RR("fi", 12, 5, 3));
        const bool ok = Regs(apu, 10) == Splat(0x7F800000) && Regs(apu, 11) == Splat(0) &&
                        Regs(apu, 12) == Splat(0x7F800000) && apu->fpscr[0] == 0 && apu->fpscr[1] == 0 &&
                        apu->fpscr[2] == 0 && apu->fpscr[3] == 0 &&
                        SPU_Decode(Opcode("fa"))->routine == spu_fa_inexact &&
                        SPU_Decode(Opcode("fscrwr"))->routine == spu_fscrwr;
        std::_Exit(ok ? 0 : 1);
      },
      testing::ExitedWithCode(0), "");
}

}  // namespace
