// The stop word, its reason texts, and the signal path into it.
#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "common/common/runtime/signals.h"
#include "common/common/runtime/sim_stop.h"
#include "common/tcl/core/triggers.h"
#include "common/tsim/src/tsim.h"
#include "common/utils/cmdline_options.h"
#include "common/utils/sim_error.h"
#include "tests/support/message_capture.h"
#include "tests/support/sim_startup.h"

namespace {

TEST(StopWord, StartsAsStartup) {
  EXPECT_EQ(Sim_StopWord, SIM_STOP_STARTUP);
  EXPECT_STREQ(Sim_StopReasons(), "startup, ");
}

TEST(StopWord, ReasonTexts) {
  struct Case {
    uint32_t word;
    const char* text;
  };
  const Case cases[] = {
      {0, "not-stopped"},
      {0x8 | 0x4, "cycle count, instruction count, "},  // table order, not bit order
      {0x1000 | 0x2, "user (tcl), user interrupt, "},
      {0x80000 | 0x40, "exit syscall, Main program returned, "},
      {0x4000, ""},                                       // a bit without a name
      {0x4000 | 0x10, "Zorva Error, "},
      {0x40000, "ATTN signal to service processor, "},
  };
  for (const Case& c : cases) {
    Sim_StopWord = c.word;
    EXPECT_STREQ(Sim_StopReasons(), c.text) << std::hex << c.word;
  }
}

TEST(StopWord, AllReasonsStayInsideTheBuffer) {
  Sim_StopWord = 0xFFFFFFFFu;
  std::string expected;
  for (size_t i = 0; i < Sim_StopReasonCount; ++i) expected += std::string(Sim_StopReasonTable[i].name) + ", ";
  ASSERT_LT(expected.size(), 512u);
  EXPECT_EQ(std::string(Sim_StopReasons()), expected);
}

TEST(StopWord, StopOrsAndStartClears) {
  Sim_Start();
  EXPECT_EQ(Sim_StopWord, 0u);
  Sim_Stop(SIM_STOP_INSTRUCTION_COUNT);
  Sim_Stop(SIM_STOP_USER_TCL);
  EXPECT_EQ(Sim_StopWord, SIM_STOP_INSTRUCTION_COUNT | SIM_STOP_USER_TCL);
  Sim_Start();
  EXPECT_EQ(Sim_StopWord, 0u);
}

TEST(StopWord, ReasonTableOrderAndBits) {
  const uint32_t bits[] = {0x1,  0x2,   0x1000, 0x4,    0x8,    0x10,    0x20,     0x40,    0x80000, 0x80,
                           0x100, 0x200, 0x400, 0x800, 0x2000, 0x8000, 0x10000, 0x20000, 0x100000, 0x40000};
  ASSERT_EQ(Sim_StopReasonCount, sizeof bits / sizeof bits[0]);
  for (size_t i = 0; i < Sim_StopReasonCount; ++i) EXPECT_EQ(Sim_StopReasonTable[i].bit, bits[i]) << i;
}

// ---------------------------------------------------------------------------
// Signals: the handler only sets the word; the text comes at delivery.
//
// The host's signal handlers are what these tests are about. The start-up
// fixture leaves the test program's signals alone, so the tests install the
// handlers themselves, as the program's start-up does as its last step.

class SignalDelivery : public ::testing::Test {
 protected:
  void SetUp() override {
    Install_Signal_Handlers();
    Signal_Deliver_Pending();
    messages.clear();
    Sim_Start();
  }
  pell_test::MessageCapture messages;
};

TEST_F(SignalDelivery, SignalsBecomeStopRequestsAndLaterWarnings) {
  struct Case {
    int signal;
    uint32_t stop;
    const char* text;
  };
  const Case cases[] = {
      {SIGINT, 0x1000, "Caught INTERRUPT Signal. Stopping Simulation"},
      {SIGQUIT, 0x1000, "Caught QUIT Signal. Stopping Simulation"},
      {SIGUSR1, 0x1000, "Caught USER1 Signal. Stopping Simulation"},
      {SIGTRAP, 0x10, "Caught TRAP Signal. Stopping Simulation"},
      {SIGILL, 0x10, "Caught ILLEGAL Signal. Stopping Simulation"},
      {SIGPIPE, 0, "Caught PIPE Signal. Ignoring"},
  };
  for (const Case& c : cases) {
    Sim_Start();
    messages.clear();
    ASSERT_EQ(raise(c.signal), 0);
    // In the word at once, but nothing printed from inside the handler.
    EXPECT_EQ(Sim_StopWord, c.stop) << c.text;
    EXPECT_TRUE(messages.lines().empty()) << c.text;
    EXPECT_EQ(Signal_Pending(), 1);
    Signal_Deliver_Pending();
    ASSERT_EQ(messages.lines().size(), 1u) << c.text;
    EXPECT_EQ(messages.lines()[0].kind, MSG_KIND_WARNING);
    EXPECT_EQ(messages.lines()[0].text, c.text);
    EXPECT_EQ(Signal_Pending(), 0);
  }
}

TEST_F(SignalDelivery, HandlersStayInstalledAfterASignal) {
  ASSERT_EQ(raise(SIGINT), 0);
  ASSERT_EQ(raise(SIGINT), 0);
  Signal_Deliver_Pending();
  ASSERT_EQ(messages.lines().size(), 2u);
  EXPECT_EQ(Sim_StopWord, SIM_STOP_USER_INTERRUPT);
}

TEST_F(SignalDelivery, UnknownSignalStopsWithItsNumber) {
  Signal_Handler(SIGUSR2);
  EXPECT_EQ(Sim_StopWord, SIM_STOP_ZORVA_ERROR);
  Signal_Deliver_Pending();
  ASSERT_EQ(messages.lines().size(), 1u);
  EXPECT_EQ(messages.lines()[0].text, "Caught Signal " + std::to_string(SIGUSR2) + " (unknown). Stopping Simulation");
}

// Long commands that are not runs look for the signals that stop a run.
TEST_F(SignalDelivery, LongCommandsSeeStopSignalsSinceTheirMark) {
  struct Case {
    int signal;  // 0: none
    int seen;
  };
  const Case cases[] = {{0, 0}, {SIGINT, 1}, {SIGQUIT, 1}, {SIGUSR1, 1}, {SIGPIPE, 0}};
  for (const Case& c : cases) {
    const uint32_t mark = Signal_Stop_Mark();
    if (c.signal) {
      ASSERT_EQ(raise(c.signal), 0);
    }
    messages.clear();
    EXPECT_EQ(Signal_Check_Stop(mark), c.seen) << c.signal;
    // A signal that is seen has been delivered by the check.
    EXPECT_EQ(messages.lines().size(), c.seen ? 1u : 0u) << c.signal;
    Signal_Deliver_Pending();
  }
}

// SIGTERM during a run stops the run like the other signals, and the
// program goes on.
void RaiseTermAndWait(void*) {
  raise(SIGTERM);
  for (;;) current_delay_ticks(1);
}

TEST_F(SignalDelivery, TermDuringARunStopsTheRun) {
  tsim* sim = tsim_new_default("term");
  ASSERT_NE(sim, nullptr);
  job_new(sim, "raise", nullptr, RaiseTermAndWait, nullptr);
  tsim_run(sim, &Sim_StopWord);
  EXPECT_EQ(Sim_StopWord, SIM_STOP_ZORVA_ERROR);
  EXPECT_TRUE(messages.lines().empty());
  Signal_Deliver_Pending();
  ASSERT_EQ(messages.lines().size(), 1u);
  EXPECT_EQ(messages.lines()[0].text, "Caught TERM Signal. Stopping Simulation");
  tsim_delete(sim);
}

TEST_F(SignalDelivery, LowWarningLevelHidesTheTextButKeepsTheStop) {
  CL_Option_warning_level = 0;  // as after -W
  ASSERT_EQ(raise(SIGINT), 0);
  Signal_Deliver_Pending();
  EXPECT_TRUE(messages.lines().empty());
  EXPECT_EQ(Sim_StopWord, SIM_STOP_USER_INTERRUPT);
}

// The stop trigger of a signal is fired on the main thread, by the Tcl
// asynchronous handler that the relay marks.
class StopTrigger : public ::testing::Test {
 protected:
  pell_test::Simulator sim;
  Tcl_Interp* interp = sim.interp();
  void SetUp() override {
    ASSERT_EQ(Tcl_Eval(interp, "set ::got {}; proc onstop {args} {lappend ::got \"stop:[string trim [join $args]]\"}; "
                               "proc onstart {args} {lappend ::got \"start:[string trim [join $args]]\"}"),
              TCL_OK);
    ASSERT_EQ(Assoc_Trigger_Set("SIM_STOP", "onstop"), 1);
    ASSERT_EQ(Assoc_Trigger_Set("SIM_START", "onstart"), 1);
    messages.clear();
    Install_Signal_Handlers();
  }
  std::string got() { return Tcl_GetVar(interp, "::got", TCL_GLOBAL_ONLY); }
  pell_test::MessageCapture messages;
};

TEST_F(StopTrigger, StopAndStartFireTheirTriggers) {
  Sim_Stop(SIM_STOP_USER_TCL);
  Sim_Start();
  EXPECT_EQ(got(), "{stop:sim stop} {start:sim start}");
}

TEST_F(StopTrigger, SignalTriggerComesFromTheEventLoopNotTheHandler) {
  Sim_Start();
  Tcl_SetVar(interp, "::got", "", TCL_GLOBAL_ONLY);
  ASSERT_EQ(raise(SIGINT), 0);
  EXPECT_EQ(got(), "");  // nothing ran inside the handler
  // Waits for the relay's mark; no timer involved.
  while (got().empty()) Tcl_DoOneEvent(TCL_ALL_EVENTS);
  EXPECT_EQ(got(), "{stop:sim stop}");
  ASSERT_EQ(messages.lines().size(), 1u);
  EXPECT_EQ(messages.lines()[0].text, "Caught INTERRUPT Signal. Stopping Simulation");
  EXPECT_EQ(Sim_StopWord, SIM_STOP_USER_INTERRUPT);
}

// The relay thread exists once handlers are installed: re-execute the child.
class SignalDeath : public ::testing::Test {
 protected:
  void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

TEST_F(SignalDeath, SentFpeIsAnInternalError) {
  EXPECT_EXIT(
      {
        Sim_OutputStream = stderr;
        Install_Signal_Handlers();
        raise(SIGFPE);
        Signal_Deliver_Pending();
      },
      ::testing::ExitedWithCode(EXIT_FAILURE), "FATAL INTERNAL ERROR: .*Caught SIGFPE Signal");
}

volatile int dividend = 7;
volatile int zero_divisor = 0;

// The real fault the test is about; the sanitizer build must let it happen
// rather than report it.
__attribute__((noinline, no_sanitize("undefined"))) int divide(int a, int b) { return a / b; }

TEST_F(SignalDeath, RealDivideByZeroEndsTheProcessInsteadOfLooping) {
  EXPECT_EXIT(
      {
        Sim_OutputStream = stderr;
        Install_Signal_Handlers();
        volatile int x = divide(dividend, zero_divisor);
        (void)x;
      },
      ::testing::ExitedWithCode(EXIT_FAILURE), "FATAL INTERNAL ERROR: Caught SIGFPE Signal");
}

// SIGTERM outside a run, or a second one during a run, ends the program
// with the status of a death by SIGTERM, after the run and the warning.
TEST_F(SignalDeath, TermOutsideARunEndsTheProgram) {
  EXPECT_EXIT(
      {
        Sim_OutputStream = stderr;
        Install_Signal_Handlers();
        raise(SIGTERM);
        Signal_Deliver_Pending();
      },
      ::testing::ExitedWithCode(128 + SIGTERM), "Caught TERM Signal. Stopping Simulation");
}

void RaiseTermTwiceAndWait(void*) {
  raise(SIGTERM);
  raise(SIGTERM);
  // Inside the run the program does not end.
  Signal_Deliver_Pending();
  fprintf(stderr, "still in the run\n");
  for (;;) current_delay_ticks(1);
}

TEST_F(SignalDeath, SecondTermEndsTheProgramAfterTheRun) {
  EXPECT_EXIT(
      {
        Sim_OutputStream = stderr;
        Install_Signal_Handlers();
        tsim* sim = tsim_new_default("term");
        job_new(sim, "raise", nullptr, RaiseTermTwiceAndWait, nullptr);
        Sim_Start();
        tsim_run(sim, &Sim_StopWord);
        fprintf(stderr, "after the run\n");
        Signal_Deliver_Pending();
      },
      ::testing::ExitedWithCode(128 + SIGTERM), "still in the run\n(.|\n)*after the run\n");
}

// The limit counts user CPU time, so the child burns it.
void burn_cpu(bool deliver) {
  volatile uint64_t spin = 0;
  for (;;) {
    spin = spin + 1;
    if (deliver && (spin & 0xFFFF) == 0 && Signal_Pending()) Signal_Deliver_Pending();
  }
}

TEST_F(SignalDeath, TimeLimitEndsTheProcessAtTheNextSafePoint) {
  EXPECT_EXIT(
      {
        Sim_OutputStream = stderr;
        Set_Time_Limit(1);
        burn_cpu(true);
      },
      ::testing::ExitedWithCode(EXIT_FAILURE), "FATAL INTERNAL ERROR: .*Time Limit expired\\.\\.\\.");
}

TEST_F(SignalDeath, TermEndsTheProcessWithoutASafePoint) {
  // The main thread never looks: the relay thread ends the process.
  EXPECT_EXIT(
      {
        Sim_OutputStream = stderr;
        Install_Signal_Handlers();
        raise(SIGTERM);
        burn_cpu(false);
      },
      ::testing::ExitedWithCode(128 + SIGTERM), "Caught TERM Signal. Exiting");
}

TEST_F(SignalDeath, TimeLimitEndsTheProcessWithoutASafePoint) {
  // No safe point is ever reached: the next expiry ends the process itself.
  EXPECT_EXIT(
      {
        Sim_OutputStream = stderr;
        Set_Time_Limit(1);
        burn_cpu(false);
      },
      ::testing::ExitedWithCode(EXIT_FAILURE), "FATAL INTERNAL ERROR: Time Limit expired\\.\\.\\.");
}

}  // namespace
