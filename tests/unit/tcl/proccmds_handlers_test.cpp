// Handlers of the processor-state, run-control and interrupt commands where
// the command line cannot reach them through a defined machine: a machine
// without processors, a kernel that is already running, and argument
// counts the dispatcher would have caught.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cmd_test_util.h"
#include "common/common/runtime/sim_stop.h"
#include "common/tcl/commands/proccmds.h"
#include "common/processor/core/run/sim_cmd_resolve.h"
#include "common/tsim/src/tsim.h"
#include "machcmds_test_util.h"

namespace {

using Handler = int (*)(SimCmdSelection*, Tcl_Interp*, int, const char*[]);

// Calls the handlers directly, so nothing has checked the argument count or chosen a processor for
// them. A test's FakeMachine is a local and is gone before TearDown runs, which therefore only
// resets the current-machine pointer.
class ProccmdsHandlers : public ::testing::Test {
 protected:
  // Messages take their prefix from the current machine; none of the hand
  // built machines may stay current beyond its test.
  void SetUp() override { Machine_Set_Current(nullptr); }
  void TearDown() override { Machine_Set_Current(nullptr); }
  // Calls a handler as the dispatcher would, with a fresh selection.
  int call(FakeMachine& m, Handler h, std::vector<const char*> argv) {
    // Only the machine is filled in, so no processor or thread chosen in an earlier call can carry
    // over.
    SimCmdSelection sel;
    SimCmdSelection_Init(&sel);
    SimCmdSelection_SetMachine(&sel, m.get());
    // Tests that expect an empty result depend on this; text from the previous call would
    // otherwise remain.
    in_.reset_result();
    // The first element holds all the command words, such as "m step", and counts as one argument.
    // No null pointer follows the last element, so a handler must go by the count.
    return h(&sel, in_.interp(), static_cast<int>(argv.size()), argv.data());
  }
  std::string result() const { return in_.result(); }
  Simulator in_;
  OutputCapture out_;
};

TEST_F(ProccmdsHandlers, AMachineWithoutProcessorsRefusesThreadCommands) {
  // The middle argument is the processor count, 0 here and 1 in the other tests.
  FakeMachine m(1, 0, 1);
  const struct {
    Handler h;
    std::vector<const char*> argv;
    const char* result;
  } cases[] = {
      {PPC_stallCmd, {"m stall"}, "Must specify a processor"},
      {PPC_configonCmd, {"m config_on"}, "Must specify a processor to config-on"},
      {PPC_DisplayGPRCmd, {"m display gpr", "3"}, ""},
      {PPC_SetSPRCmd, {"m set spr", "lr", "1"}, ""},
      {PPCInterruptIPI, {"m interrupt IPI"}, "m interrupt IPI: Need to define a thread"},
      {PPCInterruptAlignmentException, {"m interrupt AlignmentException", "L"},
       "m interrupt AlignmentException: Need to define a thread"},
      {ThreadStatsDisplayCmd, {"m stats display", "all"}, "m stats display: Need to define a thread"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(call(m, c.h, c.argv), 1) << c.argv[0];
    EXPECT_EQ(result(), c.result) << c.argv[0];
  }
  // The register commands say why on the console.
  EXPECT_EQ(OutputCapture::count(out_.text(), "Need to define a thread"), 2u) << out_.text();
}

TEST_F(ProccmdsHandlers, StepChecksItsArgumentCountItself) {
  FakeMachine m(1, 1, 1);
  // The command words alone give a count of 1 and the second call gives 3; both are refused, as
  // step takes exactly one number.
  EXPECT_EQ(call(m, PPC_Step, {"m step"}), 1);
  EXPECT_EQ(result(), "Usage: m step {number of instrs}");
  EXPECT_EQ(call(m, PPC_Step, {"m step", "1", "2"}), 1);
  EXPECT_EQ(result(), "Usage: m step {number of instrs}");
}

TEST_F(ProccmdsHandlers, ARunningKernelRefusesANestedRun) {
  FakeMachine m(1, 1, 1);
  tsim* sim = tsim_new_default("nested");
  ASSERT_NE(sim, nullptr);
  m.get()->sim = sim;
  // Set by hand to imitate a run in progress, so each handler has to notice it before advancing
  // the kernel.
  sim->running = 1;
  const struct {
    Handler h;
    std::vector<const char*> argv;
  } cases[] = {
      {GoCmd, {"m go"}},
      {TickCmd, {"m tick", "5"}},
      {CycleCmd, {"m cycle", "5"}},
      {ToCycleCmd, {"m to_cycle", "5"}},
      {PPC_Step, {"m step", "5"}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(call(m, c.h, c.argv), 1) << c.argv[0];
    EXPECT_EQ(result(), std::string(c.argv[0]) + ": machine m is already running");
  }
  EXPECT_EQ(tsim_now(sim), 0u);  // nothing ran
  // The kernel is marked idle and detached before it is deleted, because the FakeMachine lives on
  // to the end of the test and must not keep a pointer to it.
  sim->running = 0;
  m.get()->sim = nullptr;
  tsim_delete(sim);
}

TEST_F(ProccmdsHandlers, ToCycleWithoutAKernelIsAFatalErrorAndSucceeds) {
  FakeMachine m(1, 1, 1);
  // No kernel was attached to this machine. The handler reports that on the console only and still
  // returns 0.
  EXPECT_EQ(call(m, ToCycleCmd, {"m to_cycle", "0"}), 0);
  EXPECT_EQ(result(), "");
  EXPECT_NE(out_.text().find("tsim in machine is NULL!!!!"), std::string::npos) << out_.text();
  // Sim_Start clears that request, which would otherwise stay in force for tests that run later in
  // the same process.
  Sim_Start();  // the fatal error requested a stop
}

TEST_F(ProccmdsHandlers, ConsoleMessagesLeaveTheResultEmpty) {
  FakeMachine m(1, 1, 1);
  const struct {
    Handler h;
    std::vector<const char*> argv;
    const char* console;
  } cases[] = {
      {heartbeatCmd, {"m set heartbeat", "7q"},
       "Error reading heartbeat got 7 from 7q\nUsage: config heartbeat [cycles-between-heartbeats] \n"},
      {set_CPI_ConfigCmd, {"m set cpi", "1.5x"}, "Expected floating point number; got 1.5x\n"},
      {set_CPI_ConfigCmd, {"m set cpi", "nan"}, "Expected floating point number; got nan\n"},
      {setgdbportConfigCmd, {"m set gdb_port", "70000"}, "GDB port must be 0 < n <= 65535; is 70000\n"},
      {setKipsFormatConfigCmd, {"m set kips_format", "9"}, "KIPS format must be 0 < n <= 7; is 9\n"},
  };
  for (const auto& c : cases) {
    // The capture grows over the whole test, so its earlier length is used to cut out just what
    // this call printed, compared exactly with its newlines.
    const std::string before = out_.text();
    EXPECT_EQ(call(m, c.h, c.argv), 1) << c.argv[0];
    EXPECT_EQ(result(), "") << c.argv[0];
    EXPECT_EQ(out_.text().substr(before.size()), c.console) << c.argv[0];
  }
  // Refused values are not stored, not even the 7 that was read from 7q before the stray letter.
  EXPECT_EQ(m.get()->heartbeat_interval, 0);
  EXPECT_EQ(m.get()->gdb_port, 0);
}

}  // namespace
