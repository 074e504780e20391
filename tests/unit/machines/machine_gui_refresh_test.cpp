// The display refresh's half-second alarm outlives a run and a machine: a
// machine that quits takes its kernel's flag away from the alarm handler,
// so a later alarm writes nowhere.
#include <gtest/gtest.h>

#include <csignal>

#include "common/common/runtime/update_gui.h"
#include "common/utils/cmdline_options.h"
#include "tests/support/sim_startup.h"

namespace {

TEST(GuiRefresh, AMachineThatQuitsLeavesTheAlarmNoFlagOfItsKernel) {
  {
    pell_test::Simulator sim;
    // The fixture puts the setting back when it goes.
    CL_Option_enable_gui = 1;
    // A branch to itself at 0x1000, run for a while.
    ASSERT_EQ(sim.eval("proc UpdateAll {full} {}\n"
                       "define machine caldrin m\n"
                       "m memory set 0x1000 word 0x48000000\n"
                       "m cpu 0 config_on\n"
                       "m cpu 0:0 set spr pc 0x1000\n"
                       "m cycle 100000"),
              TCL_OK)
        << sim.result();
    // The machine's refresh job has run and handed the alarm its kernel's flag.
    ASSERT_NE(UpdateGUI_AsyncFlag, nullptr);
    ASSERT_EQ(sim.eval("m quit"), TCL_OK) << sim.result();
    EXPECT_EQ(UpdateGUI_AsyncFlag, nullptr);
    // An alarm after the quit (the refresh restarted the timer) touches no
    // freed kernel.
    Alarm_Handler(SIGALRM);
    UpdateGUI_StopTimer();
  }
}

}  // namespace
