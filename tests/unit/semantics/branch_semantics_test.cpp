// The branch routines on a thread of a real machine: the CTR and CR
// conditions, targets and the 32-bit rules, LR and CTR write-back, the
// invalid bcctr form, accounting, replay, the call-graph lines and the
// BRANCH_SELF trigger.
#include <gtest/gtest.h>

#include <string>

#include "common/processor/core/decode/decoder.h"
#include "common/processor/core/interrupts/exception_struct.h"
#include "common/processor/core/interrupts/exceptions.h"
#include "common/processor/core/decode/iopdesc.h"
#include "common/processor/core/registers/msr.h"
#include "common/processor/core/run/ppc_stat.h"
#include "common/processor/core/processor.h"
#include "common/tcl/core/triggers.h"
#include "common/utils/cmdline_options.h"
#include "common/utils/debug_flags.h"
#include "tests/unit/processor/loop_test_support.h"

namespace {

class BranchSemantics : public ::testing::Test {
 protected:
  void SetUp() override {
    t_ = rig_.thread();
    r_ = t_->iop;
    for (ProcessorOptionIndex o : {PROC_OPT_PC_STICKY, PROC_OPT_BCCTR_CAN_DECREMENT_CTR,
                                   PROC_OPT_INVALID_FORMS_ARE_ILLEGAL})
      rig_.cpu()->options[o] = 0;
    Mode64(true);
    t_->CR.value = 0;
    t_->CTR.value = 0;
    t_->LR.value = 0;
  }
  void TearDown() override {
    if (r_->exceptions) Exception_DiscardPending(r_, 0);
  }

  void Mode64(bool on) { t_->MSR.value = on ? (t_->MSR.value | MSR_SF) : (t_->MSR.value & ~MSR_SF); }
  void Option(ProcessorOptionIndex o, uint32_t on) { rig_.cpu()->options[o] = on; }

  // Runs the word's routine at pc as the execution loop would.
  int Run(uint32_t word, uint64_t pc) {
    r_->word = word;
    r_->fetch.ea = pc;
    t_->PC.value = pc;
    r_->taken = 0xFF;
    r_->info = Decoder_Slot(t_->processor->instruction_table, 0, word);
    EXPECT_NE(r_->info->semantic, nullptr) << std::hex << word;
    return r_->info->semantic(r_);
  }
  uint64_t Stat(int slot) const { return t_->stats ? t_->stats->slot[slot] : 0; }

  loop_test::Rig rig_;
  ThreadState* t_ = nullptr;
  IOPDesc* r_ = nullptr;
};

// bc 20,0 (branch always): no CTR or CR access at all, counted as taken.
TEST_F(BranchSemantics, BranchAlwaysTouchesNeitherCtrNorCr) {
  ASSERT_NE(t_->stats, nullptr);
  loop_test::MessageCapture messages;
  loop_test::Flags trace({DEBUG_GPR});
  t_->CTR.value = 7;
  const uint64_t taken = Stat(PPCSTAT_TAKEN_BRANCHES), conditional = Stat(PPCSTAT_CONDITIONAL_BRANCHES);
  EXPECT_EQ(Run(0x42800008, 0x1000), 1);
  EXPECT_EQ(t_->PC.value, 0x1008u);
  EXPECT_EQ(t_->CTR.value, 7u);
  EXPECT_EQ(r_->taken, 1);
  EXPECT_FALSE(messages.contains("CTR")) << messages.text();
  EXPECT_FALSE(messages.contains("CR[")) << messages.text();
  EXPECT_EQ(Stat(PPCSTAT_TAKEN_BRANCHES), taken + 1);
  EXPECT_EQ(Stat(PPCSTAT_CONDITIONAL_BRANCHES), conditional + 1);
}

TEST_F(BranchSemantics, DecrementAndBranch) {
  const struct {
    bool is_64bit;
    uint32_t word;
    uint64_t ctr_in;
    bool taken;
    uint64_t ctr_out;
  } cases[] = {
      {true, 0x42000010, 1, false, 0},                                   // bdnz: CTR 1 falls through
      {true, 0x42000010, 0, true, 0xFFFFFFFFFFFFFFFFull},                // CTR 0 wraps and branches
      {true, 0x42400010, 1, true, 0},                                    // bdz
      {true, 0x42000010, 0x100000001ull, true, 0x100000000ull},          // 64-bit: not zero
      {false, 0x42000010, 0x100000001ull, false, 0x100000000ull},        // 32-bit: low word zero
      {false, 0x42400010, 0x100000001ull, true, 0x100000000ull},         // bdz in 32-bit mode
  };
  for (const auto& c : cases) {
    Mode64(c.is_64bit);
    t_->CTR.value = c.ctr_in;
    EXPECT_EQ(Run(c.word, 0x2000), 1);
    EXPECT_EQ(r_->taken, c.taken ? 1 : 0) << std::hex << c.word << " " << c.ctr_in;
    EXPECT_EQ(t_->PC.value, c.taken ? 0x2010u : 0x2004u) << std::hex << c.word << " " << c.ctr_in;
    EXPECT_EQ(t_->CTR.value, c.ctr_out) << std::hex << c.word << " " << c.ctr_in;
  }
}

TEST_F(BranchSemantics, CountsByKind) {
  const uint64_t unconditional = Stat(PPCSTAT_UNCONDITIONAL_BRANCHES), fall = Stat(PPCSTAT_FALL_THROUGH_BRANCHES),
                 conditional = Stat(PPCSTAT_CONDITIONAL_BRANCHES), taken = Stat(PPCSTAT_TAKEN_BRANCHES);
  Run(0x48000010, 0x1000);  // b: unconditional and taken
  Run(0x41820010, 0x1000);  // beq with EQ clear: falls through
  EXPECT_EQ(Stat(PPCSTAT_UNCONDITIONAL_BRANCHES), unconditional + 1);
  EXPECT_EQ(Stat(PPCSTAT_TAKEN_BRANCHES), taken + 1);
  EXPECT_EQ(Stat(PPCSTAT_FALL_THROUGH_BRANCHES), fall + 1);
  EXPECT_EQ(Stat(PPCSTAT_CONDITIONAL_BRANCHES), conditional + 1);
}

TEST_F(BranchSemantics, LinkRegisterRules) {
  // bclrl: the target is the old LR, LR becomes the address after.
  t_->LR.value = 0x5000;
  EXPECT_EQ(Run(0x4E800021, 0x1000), 1);
  EXPECT_EQ(t_->PC.value, 0x5000u);
  EXPECT_EQ(t_->LR.value, 0x1004u);
  // beqlrl with EQ clear: not taken, LR written all the same.
  t_->LR.value = 0x5000;
  EXPECT_EQ(Run(0x4D820021, 0x1000), 1);
  EXPECT_EQ(t_->PC.value, 0x1004u);
  EXPECT_EQ(t_->LR.value, 0x1004u);
  // Targets lose their two low bits.
  t_->LR.value = 0x1003;
  Run(0x4E800020, 0x2000);
  EXPECT_EQ(t_->PC.value, 0x1000u);
  // bl in 32-bit mode at the top of the 32-bit space: the link wraps to 0.
  Mode64(false);
  Run(0x48000011, 0xFFFFFFFC);
  EXPECT_EQ(t_->LR.value, 0u);
  EXPECT_EQ(t_->PC.value, 0x0000000Cu);
}

TEST_F(BranchSemantics, AbsoluteTargetsIn32BitMode) {
  Mode64(false);
  Run(0x4BFFFF02, 0x1000);  // ba -0x100
  EXPECT_EQ(t_->PC.value, 0xFFFFFF00u);
  Option(PROC_OPT_PC_STICKY, 1);
  Run(0x4BFFFF02, 0x1000);
  EXPECT_EQ(t_->PC.value, 0xFFFFFFFFFFFFFF00ull & Reg64_Mask(&t_->PC));
}

TEST_F(BranchSemantics, BcctrDecrementIsAnInvalidForm) {
  loop_test::MessageCapture messages;
  // bcctr 0,0 (decrement, branch on CR bit 0 false): CTR stays, the
  // condition is tested on CTR - 1.
  const struct {
    uint64_t ctr;
    bool taken;
  } cases[] = {{5, true}, {1, false}};
  for (const auto& c : cases) {
    t_->CTR.value = c.ctr;
    EXPECT_EQ(Run(0x4C000420, 0x1000), 1);
    EXPECT_EQ(r_->taken, c.taken ? 1 : 0) << c.ctr;
    EXPECT_EQ(t_->CTR.value, c.ctr);
    EXPECT_EQ(t_->PC.value, c.taken ? (c.ctr & ~3ull) : 0x1004u) << c.ctr;
  }
  EXPECT_EQ(messages.count("Invalid Form of bcctr: bcctr with BO==2 (decrement CTR)"), 2) << messages.text();

  // Illegal when invalid forms are: nothing written, the program interrupt posted.
  Option(PROC_OPT_INVALID_FORMS_ARE_ILLEGAL, 1);
  t_->CTR.value = 5;
  t_->LR.value = 0x777;
  EXPECT_EQ(Run(0x4C000421, 0x1000), 0);
  EXPECT_EQ(t_->PC.value, 0x1000u);
  EXPECT_EQ(t_->CTR.value, 5u);
  EXPECT_EQ(t_->LR.value, 0x777u);
  ASSERT_NE(r_->exceptions, nullptr);
  EXPECT_EQ(r_->exceptions->kind, INTERRUPT_PROGRAM);
  EXPECT_EQ(r_->exceptions->srr1_set & 0x80000u, 0x80000u);
  Exception_DiscardPending(r_, 0);

  // Processors that decrement there write CTR back.
  Option(PROC_OPT_BCCTR_CAN_DECREMENT_CTR, 1);
  t_->CTR.value = 5;
  EXPECT_EQ(Run(0x4C000420, 0x1000), 1);
  EXPECT_EQ(t_->CTR.value, 4u);
  EXPECT_EQ(t_->PC.value, 4u);
}

TEST_F(BranchSemantics, ReplayLeavesThreadAlone) {
  const uint64_t taken = Stat(PPCSTAT_TAKEN_BRANCHES);
  r_->replay = 1;
  r_->word = 0x48000100;  // b +0x100
  r_->fetch.ea = 0x4000;
  t_->PC.value = 0x1000;
  r_->info = Decoder_Slot(t_->processor->instruction_table, 0, r_->word);
  EXPECT_EQ(r_->info->semantic(r_), 1);
  r_->replay = 0;
  EXPECT_EQ(t_->PC.value, 0x1000u);
  EXPECT_EQ(r_->replay_next_pc, 0x4100u);  // from the record's own address
  EXPECT_EQ(Stat(PPCSTAT_TAKEN_BRANCHES), taken);
}

TEST_F(BranchSemantics, CallGraphLines) {
  loop_test::MessageCapture messages;
  loop_test::Flags graph({DEBUG_CALL_GRAPH});
  const int id = static_cast<int>(t_->device_number);
  char expected[128];
  Run(0x48001001, 0x1000);  // bl +0x1000
  std::snprintf(expected, sizeof expected, "thread %d call from 0x0000000000001000 to 0x0000000000002000", id);
  EXPECT_TRUE(messages.contains(expected)) << messages.text();
  t_->LR.value = 0x1004;
  Run(0x4E800020, 0x2000);  // blr
  std::snprintf(expected, sizeof expected, "thread %d return from 0x0000000000002000 to 0x0000000000001004", id);
  EXPECT_TRUE(messages.contains(expected)) << messages.text();
  // bclrl not taken: the call line names the fall-through address.
  t_->CR.value = 0;
  Run(0x4D820021, 0x3000);
  std::snprintf(expected, sizeof expected, "thread %d call from 0x0000000000003000 to 0x0000000000003004", id);
  EXPECT_TRUE(messages.contains(expected)) << messages.text();
}

TEST_F(BranchSemantics, BranchToSelfFiresTriggerOnce) {
  Tcl_Interp* interp = Sim_Globals.interp;
  ASSERT_NE(interp, nullptr);
  Tcl_Eval(interp, "set ::fired {}; proc onself {args} { lappend ::fired $args }");
  ASSERT_EQ(Assoc_Trigger_Set("BRANCH_SELF", "onself"), 1);

  Run(0x48000000, 0x3000);  // b .
  EXPECT_EQ(t_->PC.value, 0x3000u);
  Run(0x48000001, 0x3000);  // bl .: LR first
  EXPECT_EQ(t_->LR.value, 0x3004u);
  Run(0x48000008, 0x3000);  // not to itself
  Tcl_Eval(interp, "set ::fired");
  EXPECT_STREQ(Tcl_GetStringResult(interp),
               "{{ sim m mcm 0 cpu 0 thread 0 pc 0x0000000000003000 }} "
               "{{ sim m mcm 0 cpu 0 thread 0 pc 0x0000000000003000 }}");
}

}  // namespace
