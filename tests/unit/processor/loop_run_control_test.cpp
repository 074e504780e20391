// Run control: the stop and finished lines, tick limits, stepping, a kernel
// without jobs, the heartbeat and status lines, the mode-switch rendezvous
// and the number formatters.
#include <functional>
#include <regex>
#include <string>

#include "common/machines/machine/machine_modes.h"
#include "common/processor/core/run/ppc_stat.h"
#include "common/processor/core/run/smt.h"
#include "common/tsim/src/tsim.h"
#include "tests/unit/processor/loop_test_support.h"

using loop_test::Decoder;
using loop_test::Flags;
using loop_test::MessageCapture;
using loop_test::Rig;

namespace {

// A job that requests a stop with the given bits as soon as the run starts.
void Stopper(void* argument) { Sim_Stop(static_cast<uint32_t>(reinterpret_cast<uintptr_t>(argument))); }

TEST(RunStopLine, PrintedUnlessTheStopIsExactlyACycleOrInstructionCount) {
  struct Case {
    uint32_t bits;
    const char* line;  // none: no "Execution stopped" line
  } cases[] = {
      {SIM_STOP_CYCLE_COUNT, nullptr},
      {SIM_STOP_INSTRUCTION_COUNT, nullptr},
      {SIM_STOP_CYCLE_COUNT | SIM_STOP_INSTRUCTION_COUNT, "** Execution stopped: cycle count, instruction count,  **\n"},
      {SIM_STOP_USER_TCL, "** Execution stopped: user (tcl),  **\n"},
      {0x4000, "** Execution stopped:  **\n"},
  };
  Rig rig;
  for (const Case& c : cases) {
    job_new(rig.sim(), "stopper", nullptr, Stopper, reinterpret_cast<void*>(static_cast<uintptr_t>(c.bits)));
    MessageCapture out;
    Run_Until_Stop(rig.machine());
    EXPECT_EQ(Sim_StopWord, c.bits);
    if (c.line)
      EXPECT_TRUE(out.contains(std::string(Machine_Cycles_String(rig.machine())) + ": " + c.line)) << out.text();
    else
      EXPECT_FALSE(out.contains("Execution stopped")) << out.text();
    // Nothing ran and no time passed.
    EXPECT_FALSE(out.contains("finished running")) << out.text();
  }
}

TEST(RunTicks, OnlyTheLastTickLimitFires) {
  Rig rig;
  GenericMachine* m = rig.machine();
  MessageCapture out;
  const uint64_t start = tsim_now(rig.sim());
  StopAfterTicks(m, 30);
  StopAfterTicks(m, 50);
  Run_Until_Stop(m);
  EXPECT_EQ(Sim_StopWord, SIM_STOP_CYCLE_COUNT);
  EXPECT_EQ(tsim_now(rig.sim()) - start, 50u);
  EXPECT_FALSE(out.contains("Execution stopped")) << out.text();
  EXPECT_TRUE(out.contains(": ** finished running 0 instructions **\n")) << out.text();

  // The spent limit does not come back; a new one fires on its own.
  Run_For_Ticks(m, 25);
  EXPECT_EQ(tsim_now(rig.sim()) - start, 75u);
  EXPECT_EQ(Sim_StopWord, SIM_STOP_CYCLE_COUNT);
}

TEST(RunTicks, CyclesAreCountedInTheMachinesStepDomain) {
  Rig rig;
  GenericMachine* m = rig.machine();
  const uint64_t start = tsim_now(rig.sim());
  Run_For_Cycles(m, 3);
  EXPECT_EQ(tsim_now(rig.sim()) - start, 3 * m->step_domain->scale);
  Run_For_Cycles(m, 0);  // nothing at all
  EXPECT_EQ(tsim_now(rig.sim()) - start, 3 * m->step_domain->scale);
}

TEST(RunStep, ZeroInstructionsRunNothing) {
  Rig rig;
  rig.start();
  Sim_StopWord = SIM_STOP_USER_TCL;
  const uint64_t now = tsim_now(rig.sim());
  EXPECT_EQ(Step_Thread(rig.thread(), 0), 0u);
  EXPECT_EQ(Sim_StopWord, SIM_STOP_USER_TCL);
  EXPECT_EQ(tsim_now(rig.sim()), now);
  EXPECT_EQ(rig.thread()->instruction_limit, ~0ull);
}

TEST(RunStep, AStalledThreadWarnsAndRunsAnyway) {
  Rig rig;
  Decoder nop(&loop_test::kNop);
  rig.start(0);
  ThreadState* stalled = rig.thread(1);
  ASSERT_EQ(stalled->enabled, 0u);
  MessageCapture out;
  StopAfterTicks(rig.machine(), 100);  // thread 1 never runs: the tick limit ends the run
  EXPECT_EQ(Step_Thread(stalled, 1), 0u);
  EXPECT_TRUE(out.contains("thread 0:0:1 is not smt enabled")) << out.text();
  EXPECT_EQ(Sim_StopWord, SIM_STOP_CYCLE_COUNT);
  // The limit stays until the thread runs.
  EXPECT_EQ(stalled->instruction_limit, stalled->instruction_count + 1);

  rig.cpu()->run_state = RUN_STATE_STALLED;
  out.clear();
  StopAfterTicks(rig.machine(), 100);
  Step_Thread(rig.thread(0), 1);
  EXPECT_TRUE(out.contains("processor 0:0 is not running")) << out.text();
}

TEST(RunKernel, AKernelWithoutJobsEndsTheRunWithEventQueueEmpty) {
  // A machine record with nothing but a fresh kernel.
  GenericMachine bare{};
  bare.sim = tsim_new_default("bare");
  const uint32_t saved = Sim_StopWord;
  Machine_Start_And_Run(&bare);
  EXPECT_EQ(Sim_StopWord, SIM_STOP_EVENT_QUEUE_EMPTY);
  EXPECT_EQ(Machine_Started(&bare), 1);
  RunControl_Machine_Quit(&bare);
  tsim_delete(bare.sim);
  Sim_StopWord = saved;
}

// ---------------------------------------------------------------------------
// Runs that no thread can make progress in.

// A job that runs `act` after `ticks`, and one more that ends the run with
// the user's stop at kBound: the end of the runs that go on.
constexpr uint64_t kBound = 500;
struct Later {
  uint64_t ticks;
  std::function<void(Rig&)> act;
  Rig* rig;
};
void Later_Body(void* argument) {
  auto* later = static_cast<Later*>(argument);
  current_delay_ticks(later->ticks);
  // Below the ordinary jobs due at the same time, so that the run's own
  // check would come first if it did not wait for them.
  job_set_priority(tsim_current_job(), 0);
  current_yield();
  if (later->act) later->act(*later->rig);
}
void Bound_Body(void*) {
  current_delay_ticks(kBound);
  Sim_Stop(SIM_STOP_USER_TCL);
}

void Stall_By_Command(ThreadState* t) {
  Thread_Switch_To_Stalled(t, STALL_CAUSE_COMMAND, "test");
  t->manually_disabled = 1;
}

TEST(RunProgress, ARunWithoutATimeLimitEndsWhenNoThreadCanMakeProgress) {
  using Act = std::function<void(Rig&)>;
  struct Case {
    const char* name;
    Act before;          // before the run
    uint64_t at;         // ticks into the run ...
    Act during;          // ... when this runs (none: nothing)
    bool ends;           // with the no-activity stop, else it goes on to kBound
    uint64_t ticks;      // the run's length
  } cases[] = {
      {"no processor started", nullptr, 0, nullptr, true, 0},
      {"the thread stalled by command", [](Rig& r) { r.start(); Stall_By_Command(r.thread()); }, 0, nullptr, true, 0},
      {"the thread switched off, no wake-up in the TSCR",
       [](Rig& r) {
         r.start();
         ASSERT_EQ(Thread_Stall_Command(r.thread()), 1);
       },
       0, nullptr, true, 0},
      {"the thread switched off, the TSCR wakes it on the decrementer",
       [](Rig& r) {
         r.start();
         for (int i = 0; i < 2; ++i) Write_TSCR_Value(r.thread(i), 0x600000);
         ASSERT_EQ(Thread_Stall_Command(r.thread()), 1);
       },
       0, nullptr, false, kBound},
      {"the thread waits with MSR[WE]",
       [](Rig& r) {
         r.start();
         Thread_Switch_To_Stalled(r.thread(), STALL_CAUSE_MSR_WE, "test");
       },
       0, nullptr, false, kBound},
      {"the processor check-stopped",
       [](Rig& r) {
         r.start();
         r.cpu()->run_state = RUN_STATE_CHECKSTOP;
       },
       0, nullptr, true, 0},
      {"a thread runs", [](Rig& r) { r.start(); }, 0, nullptr, false, kBound},
      {"a job due at the start starts the thread", nullptr, 0, [](Rig& r) { r.start(); }, false, kBound},
      // (The thread's instruction due at tick 100 goes before the stall.)
      {"the thread is stalled by command during the run", [](Rig& r) { r.start(); }, 100,
       [](Rig& r) { Stall_By_Command(r.thread()); }, true, 101},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Rig rig;
    Decoder nop(&loop_test::kNop);
    GenericMachine* m = rig.machine();
    if (c.before) c.before(rig);
    Later later{c.at, c.during, &rig};
    if (c.during) job_new(rig.sim(), "later", nullptr, Later_Body, &later);
    job_new(rig.sim(), "bound", nullptr, Bound_Body, nullptr);
    const uint64_t start = tsim_now(rig.sim());
    MessageCapture out;
    Run_Until_Stop(m);
    EXPECT_EQ(Sim_StopWord, c.ends ? SIM_STOP_NO_ACTIVITY : SIM_STOP_USER_TCL);
    EXPECT_EQ(out.contains("No thread can make progress"), c.ends) << out.text();
    EXPECT_EQ(tsim_now(rig.sim()) - start, c.ticks);
  }
}

TEST(RunProgress, ATimeLimitKeepsAnIdleRunGoingAndTheNextRunIsCheckedAgain) {
  Rig rig;
  GenericMachine* m = rig.machine();
  MessageCapture out;
  const uint64_t start = tsim_now(rig.sim());
  Run_For_Ticks(m, 300);
  EXPECT_EQ(Sim_StopWord, SIM_STOP_CYCLE_COUNT);
  EXPECT_EQ(tsim_now(rig.sim()) - start, 300u);
  EXPECT_FALSE(out.contains("No thread can make progress")) << out.text();
  Run_Until_Stop(m);
  EXPECT_EQ(Sim_StopWord, SIM_STOP_NO_ACTIVITY);
  EXPECT_EQ(tsim_now(rig.sim()) - start, 300u);
}

// ---------------------------------------------------------------------------
// Report lines.

// Console output of Log_Entry goes to the output stream, not the message hook.
class OutputFile {
 public:
  OutputFile() : saved_(Sim_OutputStream), file_(std::tmpfile()) { Sim_OutputStream = file_; }
  ~OutputFile() {
    Sim_OutputStream = saved_;
    std::fclose(file_);
  }
  std::string text() {
    std::fflush(file_);
    std::rewind(file_);
    std::string s;
    char buffer[512];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, file_)) > 0) s.append(buffer, n);
    return s;
  }

 private:
  FILE* saved_;
  FILE* file_;
};

TEST(RunReports, HeartbeatEveryPeriodWithTheThreadsState) {
  Rig rig;
  GenericMachine* m = rig.machine();
  ThreadState* t = rig.thread();
  Run_For_Cycles(m, 1);  // every loop job is waiting for its period
  OutputFile file;
  m->heartbeat_interval = 100;
  Heartbeat_Job_Reset(t);
  Run_For_Cycles(m, 250);
  const std::string text = file.text();
  // Two lines (cycles 101 and 201); the text's own line end is kept.
  const std::regex line(
      "LOG-ENTRY \\(HEARTBEAT:0\\) : 0 instrs, [0-9]+s elapsed, PC = 0x0000000000000100 LR = 0x0000000000000000 "
      "CLOCK=(101|201)\n\n");
  auto begin = std::sregex_iterator(text.begin(), text.end(), line);
  EXPECT_EQ(std::distance(begin, std::sregex_iterator()), 2) << text;

  // Period 0 stops it.
  m->heartbeat_interval = 0;
  Heartbeat_Job_Reset(t);
  Run_For_Cycles(m, 250);
  const std::string after = file.text();
  begin = std::sregex_iterator(after.begin(), after.end(), line);
  EXPECT_EQ(std::distance(begin, std::sregex_iterator()), 2) << after;
}

TEST(RunReports, StatusLineFieldsFollowTheOptionsWord) {
  struct Case {
    int32_t options;
    const char* pattern;  // of the second call's line
  } cases[] = {
      {0, ""},
      {1, "^[0-9]+: \\[0:0:0\\]: \\(PC:0x0000000000000100\\) : +[0-9.]+ [A-Za-z-]*Inst/Sec : +[0-9.]+ "
          "[A-Za-z-]*Cycles/Sec( \\[[0-9]+ Zaps\\])?( : +[0-9.]+ hours to armageddon)?\n$"},
      {2, "^\\[0:0:0\\]: \\([0-9]+\\) \\(PC:0x0000000000000100\\) : "},
      {4, "^[0-9][0-9]:[0-9][0-9]:[0-9][0-9] \\[0:0:0\\]: \\(PC:"},
  };
  Rig rig;
  GenericMachine* m = rig.machine();
  const uint64_t saved_interval = KIPS_Min_Interval_us;
  KIPS_Min_Interval_us = 0;
  for (const Case& c : cases) {
    ThreadState* t = rig.thread();
    m->kips_format = c.options;
    t->status_wall_time = 0;
    MessageCapture out;
    Thread_Status_Line(t);  // the first call only takes the base values
    EXPECT_EQ(out.text(), "");
    Thread_Status_Line(t);
    if (!c.pattern[0])
      EXPECT_EQ(out.text(), "") << "options " << c.options;
    else
      EXPECT_TRUE(std::regex_search(out.text(), std::regex(c.pattern))) << "options " << c.options << ": " << out.text();
  }
  KIPS_Min_Interval_us = saved_interval;
  m->kips_format = 1;
}

TEST(RunFormat, CountWithCommas) {
  struct Case {
    int64_t n;
    const char* text;
  } cases[] = {
      {0, "0"}, {999, "999"}, {1000, "1,000"}, {1234567, "1,234,567"}, {-1234, "-1,234"},
      {9223372036854775807LL, "9,223,372,036,854,775,807"},
  };
  for (const Case& c : cases) {
    char buffer[32];
    EXPECT_STREQ(Count_With_Commas(buffer, c.n), c.text);
  }
}

TEST(RunFormat, RatePrint) {
  struct Case {
    double rate;
    const char* text;
  } cases[] = {
      {2500000.0, "     2.5 Mega-Inst/Sec"},
      {999.0, "   999.0 Inst/Sec"},
      {1000.0, "     1.0 Kilo-Inst/Sec"},
      {3.2e9, "     3.2 Giga-Inst/Sec"},
      {0.0, "     0.0 Inst/Sec"},
  };
  for (const Case& c : cases) {
    char buffer[64];
    EXPECT_STREQ(Rate_Print(buffer, sizeof buffer, c.rate, "Inst/Sec"), c.text);
  }
}

// ---------------------------------------------------------------------------
// Mode switch.

TEST(RunModeSwitch, OneRunningThreadIsItsOwnMaster) {
  Rig rig;
  Decoder nop(&loop_test::kNop);
  GenericMachine* m = rig.machine();
  rig.start();
  Run_For_Ticks(m, 10);  // cycles have run: the switch waits for the run loop
  Machine_RequestModeSwitch(m, SIM_MODE_LOOSE);
  ASSERT_EQ(m->pending_mode, SIM_MODE_LOOSE);
  ASSERT_EQ(m->mode, SIM_MODE_SIMPLE);

  Flags flags({DEBUG_SIM_MODE});
  MessageCapture out;
  Step_Thread(rig.thread(), 1);
  EXPECT_EQ(m->mode, SIM_MODE_LOOSE);
  EXPECT_EQ(m->pending_mode, 0);
  EXPECT_EQ(counter_value(m->switch_mode_status), 0);
  EXPECT_EQ(counter_value(m->switch_mode_done), 0);
  EXPECT_TRUE(out.contains("Machine_switch_mode: expected core job count: 1")) << out.text();
  EXPECT_TRUE(out.contains("!!!!!! Simulator now in LOOSE mode !!!!!!")) << out.text();
}

TEST(RunModeSwitch, EveryRunningThreadChecksInBeforeTheSwitch) {
  Rig rig;
  Decoder nop(&loop_test::kNop);
  GenericMachine* m = rig.machine();
  rig.start(0);
  Thread_Switch_To_Running(rig.thread(1), "test");
  Run_For_Ticks(m, 10);
  const uint64_t before0 = rig.thread(0)->instruction_count;
  const uint64_t before1 = rig.thread(1)->instruction_count;
  Machine_RequestModeSwitch(m, SIM_MODE_LOOSE);

  Flags flags({DEBUG_SIM_MODE});
  MessageCapture out;
  StopAfterInstructions(m, 10);
  Run_Until_Stop(m);
  EXPECT_EQ(m->mode, SIM_MODE_LOOSE);
  EXPECT_EQ(out.count("!!!!!! Simulator now in LOOSE mode !!!!!!"), 1) << out.text();
  EXPECT_TRUE(out.contains("Machine_switch_mode: expected core job count: 2")) << out.text();
  // Both threads go on in the new mode.
  EXPECT_GT(rig.thread(0)->instruction_count, before0);
  EXPECT_GT(rig.thread(1)->instruction_count, before1);
  EXPECT_EQ(Sim_StopWord, SIM_STOP_INSTRUCTION_COUNT);
}

TEST(RunModeSwitch, NothingPendingWarns) {
  Rig rig;
  MessageCapture out;
  Machine_switch_mode(rig.machine());
  EXPECT_TRUE(out.contains("Machine_switch_mode: switching_modes is off")) << out.text();
}

}  // namespace
