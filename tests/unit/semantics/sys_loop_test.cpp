// Branch and system instructions through the real execution loop: guest
// words in RAM, fetched, decoded and completed one at a time, so that the
// routines' results meet the loop's completion step and interrupt delivery.
#include <gtest/gtest.h>

#include "common/common/runtime/sim_stop.h"
#include "common/processor/core/registers/msr.h"
#include "common/processor/core/run/ppc_stat.h"
#include "common/processor/core/processor.h"
#include "common/processor/core/run/run_control.h"
#include "common/tcl/core/triggers.h"
#include "common/utils/cmdline_options.h"
#include "tests/unit/processor/loop_test_support.h"

namespace {

constexpr uint64_t kStart = 0x100;  // every thread's first PC

TEST(SysLoop, CountedLoopSystemCallAndReturn) {
  loop_test::Rig rig;
  ASSERT_NE(rig.machine(), nullptr);
  rig.cpu()->options[PROC_OPT_SUPPORTS_RFID] = 1;
  rig.cpu()->options[PROC_OPT_ALLOW_SC00_FORM] = 1;
  rig.write_words(kStart, {
                              0x38600003,  // li    r3,3
                              0x7C6903A6,  // mtctr r3
                              0x42000000,  // bdnz  .        (three times)
                              0x44000002,  // sc             -> 0xC00
                              0x48000000,  // b     .        (after the return)
                          });
  rig.write_words(0xC00, {0x4C000024});  // rfid
  rig.start();
  ThreadState* t = rig.thread();
  loop_test::MessageCapture quiet;

  Tcl_Eval(Sim_Globals.interp, "set ::fired 0; proc onself {args} { incr ::fired }");
  ASSERT_EQ(Assoc_Trigger_Set("BRANCH_SELF", "onself"), 1);

  EXPECT_EQ(Step_Thread(t, 5), 5u);  // li, mtctr, bdnz x3
  EXPECT_EQ(t->PC.value, kStart + 12);
  EXPECT_EQ(t->CTR.value, 0u);
  EXPECT_EQ(t->stats->slot[PPCSTAT_TAKEN_BRANCHES], 2u);
  EXPECT_EQ(t->stats->slot[PPCSTAT_FALL_THROUGH_BRANCHES], 1u);

  EXPECT_EQ(Step_Thread(t, 1), 1u);  // sc: the interrupt is delivered after it
  EXPECT_EQ(t->PC.value, 0xC00u);
  EXPECT_EQ(t->SRR0.value, kStart + 16);

  EXPECT_EQ(Step_Thread(t, 1), 1u);  // rfid
  EXPECT_EQ(t->PC.value, kStart + 16);
  EXPECT_EQ(t->MSR.value, t->SRR1.value & Thread_MSR_Mask(t));

  EXPECT_EQ(Step_Thread(t, 2), 2u);  // b . twice
  EXPECT_EQ(t->PC.value, kStart + 16);
  Tcl_Eval(Sim_Globals.interp, "set ::fired");
  EXPECT_STREQ(Tcl_GetStringResult(Sim_Globals.interp), "2");
}

TEST(SysLoop, TrapTakesTheProgramInterruptAtItsOwnAddress) {
  loop_test::Rig rig;
  rig.write_words(kStart, {0x7FE00008});  // tw 31,0,0: always
  rig.write_words(0x700, {0x48000000});
  rig.start();
  ThreadState* t = rig.thread();
  loop_test::MessageCapture quiet;
  EXPECT_EQ(Step_Thread(t, 1), 1u);
  EXPECT_EQ(t->PC.value, 0x700u);
  EXPECT_EQ(t->SRR0.value, kStart);
  EXPECT_EQ(t->SRR1.value & 0x20000u, 0x20000u);  // the trap reason
}

}  // namespace
