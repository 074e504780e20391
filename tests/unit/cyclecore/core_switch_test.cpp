// The switch into and out of the CYCLE mode on a machine: a switch between
// two functional modes leaves the core alone, guest halts are held off in
// the CYCLE mode only on a machine of more threads than cores without
// "cycle_mode_bogushalt", and the model's internal error names the
// operation before its message.
#include <gmock/gmock.h>

#include <cstdio>
#include <string>

#include "common/machines/machine/generic_machine.h"
#include "common/machines/machine/machine_modes.h"
#include "common/machines/record/machine_record.h"
#include "common/machines/record/simulation_modes.h"
#include "common/processor/core/decode/decoder.h"
#include "common/processor/core/decode/iopdesc.h"
#include "common/processor/core/processor.h"
#include "common/processor/core/processor_hooks.h"
#include "common/processor/core/run/smt.h"
#include "common/utils/debug_flags.h"
#include "common/utils/sim_error.h"
#include "core_config_fixture.h"
#include "cyclesim/core/core_state.h"
#include "tests/support/machine_rig.h"

namespace core_test {
namespace {

class CoreSwitch : public CoreConfigTest {
 protected:
  // The machine goes before the base fixture is torn down. Clearing the pointer lets this run more
  // than once: the guest-halt test calls it after each case, and the framework calls it again at
  // the end, when there must be nothing left to quit.
  void TearDown() override {
    if (machine_) Machine_Quit(machine_);
    machine_ = nullptr;
    CoreConfigTest::TearDown();
  }
  GenericMachine* machine_ = nullptr;
};

TEST_F(CoreSwitch, FunctionalModesTouchNoCoreState) {
  machine_ = sim_.machine("switch_m", {{"core/configured", "yes"}});
  ASSERT_NE(machine_, nullptr);
  ASSERT_EQ(machine_->mode, SIM_MODE_SIMPLE);
  // The message checked below is debug output of this flag, so the flag has to be on before the
  // switch is called.
  pell_test::DebugFlagsOn on({DEBUG_SIM_MODE});
  pell_test::MessageCapture capture;
  // The core's part of the switch is called directly, not through a mode request, so the single
  // debug line and the untouched state are its doing alone.
  CycleCore_switch_mode(machine_, SIM_MODE_FAST);
  const std::vector<std::string> lines = capture.debug_texts("SIM_MODE");
  ASSERT_EQ(lines.size(), 1u) << capture.text();
  EXPECT_EQ(lines[0], "CycleCore_switch_mode: no change required.");
  EXPECT_EQ(ModelsOf(machine_).cores, nullptr) << "no models are built";
  EXPECT_FALSE(SettingsOf(machine_).completed);
}

TEST_F(CoreSwitch, ARefusedSwitchLeavesNothingAndALaterOneBuildsOnceTheRecordIsMended) {
  // A size of 0 is accepted when the machine is made and is refused only when the CYCLE mode is
  // requested.
  machine_ = sim_.machine("switch_m", {{"core/configured", "yes"}, {"core/gct_size", "0"}});
  ASSERT_NE(machine_, nullptr);
  ASSERT_NE(SettingsOf(machine_).configs, nullptr);
  CycleCoreConfig* record = SettingsOf(machine_).configs[0];
  // Completing the record adds the dispatch stages to the decode stages, so the value from before
  // tells later how often that was done.
  const uint32_t decode_stages = record->decode_stages;
  {
    pell_test::MessageCapture capture;
    Machine_RequestModeSwitch(machine_, SIM_MODE_CYCLE);
    EXPECT_EQ(capture.fatals(), std::vector<std::string>{"CycleCore: gct_size (0) must not be 0"});
  }
  EXPECT_EQ(machine_->mode, SIM_MODE_SIMPLE);
  // The refused request must not stay pending.
  EXPECT_EQ(machine_->pending_mode, 0);
  EXPECT_EQ(ModelsOf(machine_).cores, nullptr);
  EXPECT_FALSE(SettingsOf(machine_).completed);
  EXPECT_EQ(record->decode_stages, decode_stages) << "completion left the record as it was";
  // The record is changed in place, so the next request works on the same record that was refused.
  record->gct_size = 200;
  pell_test::MessageCapture capture;
  Machine_RequestModeSwitch(machine_, SIM_MODE_CYCLE);
  EXPECT_TRUE(capture.fatals().empty()) << capture.text();
  ASSERT_EQ(machine_->mode, SIM_MODE_CYCLE);
  ASSERT_NE(ModelsOf(machine_).cores, nullptr);
  EXPECT_EQ(ModelsOf(machine_).cores[0]->config->gct_size, 200);
  // Had the refused attempt completed the record as well, the dispatch stages would have been
  // added twice.
  EXPECT_EQ(record->decode_stages, decode_stages + record->dispatch_stages) << "completed once";
  Machine_RequestModeSwitch(machine_, SIM_MODE_SIMPLE);
  EXPECT_EQ(machine_->mode, SIM_MODE_SIMPLE);
}

TEST_F(CoreSwitch, AMachineKeepsTheValuesItWasMadeWith) {
  // The machine is made between two rounds of settings: 64 and 40 come before it, 99 and 30 after
  // it. One key is for the cores in general and the other carries a core number, so both forms are
  // covered.
  ASSERT_EQ(sim_.eval("define dup caldrin keep\n"
                      "keep config core/configured yes\n"
                      "keep config core/gct_size 64\n"
                      "keep config core/0/lrq_vsize 40\n"
                      "define machine keep keep_m\n"
                      "keep config core/gct_size 99\n"
                      "keep config core/0/lrq_vsize 30\n"),
            TCL_OK)
      << sim_.result();
  machine_ = Machine_FindByName("keep_m");
  ASSERT_NE(machine_, nullptr);
  // The mode is requested only after the later settings, so a switch that went back to the
  // definition would find 99 and 30.
  Machine_RequestModeSwitch(machine_, SIM_MODE_CYCLE);
  ASSERT_EQ(machine_->mode, SIM_MODE_CYCLE);
  EXPECT_EQ(ModelsOf(machine_).cores[0]->config->gct_size, 64);
  EXPECT_EQ(ModelsOf(machine_).cores[0]->config->lrq_vsize, 40);
  Machine_RequestModeSwitch(machine_, SIM_MODE_SIMPLE);
}

TEST_F(CoreSwitch, GuestHaltsAreHeldOffOnlyWithMoreThreadsThanCores) {
  const struct {
    const char* threads;
    const char* bogushalt;
    int in_cycle;  // the guest-halt flag while in the CYCLE mode
  } cases[] = {{"2", "off", 0}, {"2", "on", 1}, {"1", "off", 1}};
  // Each case needs a machine with other settings, so the loop runs the fixture's set-up and
  // teardown around it.
  for (const auto& k : cases) {
    SCOPED_TRACE(std::string(k.threads) + " threads, bogushalt " + k.bogushalt);
    SetUp();
    machine_ = sim_.machine("switch_m", {{"core/configured", "yes"},
                                         {"processor/number_of_threads", k.threads},
                                         {"cycle_mode_bogushalt", k.bogushalt}});
    ASSERT_NE(machine_, nullptr);
    const int before = Processor_Hooks.guest.bogus_halt_enabled();
    // The flag is turned on first so that a 0 in the CYCLE mode can only come from the switch, and
    // so that leaving the mode has something to restore.
    Processor_Hooks.guest.bogus_halt_set_enabled(1);
    Machine_RequestModeSwitch(machine_, SIM_MODE_CYCLE);
    ASSERT_EQ(machine_->mode, SIM_MODE_CYCLE);
    EXPECT_EQ(Processor_Hooks.guest.bogus_halt_enabled() != 0, k.in_cycle != 0);
    Machine_RequestModeSwitch(machine_, SIM_MODE_SIMPLE);
    ASSERT_EQ(machine_->mode, SIM_MODE_SIMPLE);
    EXPECT_NE(Processor_Hooks.guest.bogus_halt_enabled(), 0) << "restored on leaving";
    // The hook's state lies outside the machine, so the value found at the start is put back for
    // the next case and later tests.
    Processor_Hooks.guest.bogus_halt_set_enabled(before);
    TearDown();
  }
}

TEST_F(CoreSwitch, APriorityFromTheProcessorReachesTheCycleThread) {
  machine_ = sim_.machine("switch_m", {{"core/configured", "yes"}, {"processor/number_of_threads", "2"}});
  ASSERT_NE(machine_, nullptr);
  Machine_RequestModeSwitch(machine_, SIM_MODE_CYCLE);
  ASSERT_EQ(machine_->mode, SIM_MODE_CYCLE);
  CycleCoreState* core = ModelsOf(machine_).cores[0];
  // Both threads must be on this one core, as the checks below index its second thread.
  ASSERT_EQ(core->num_threads, 2u);
  Thread_Set_Priority(core->threads[0].thread, 4);
  Thread_Set_Priority(core->threads[1].thread, 2);
  EXPECT_EQ(core->threads[0].priority, 4u);
  EXPECT_EQ(core->threads[1].priority, 2u);
  // Without hw_adjust_priority the top priority stays at the threads'
  // starting 6: a thread takes a decode turn in 2^(6 - priority).
  EXPECT_EQ(core->top_priority, 6u);
  // The steps are 2^(6 - 4) = 4 and 2^(6 - 2) = 16. If the top followed the highest current
  // priority, 4, they would be 1 and 4.
  EXPECT_EQ(core->threads[0].step_size, 4u);
  EXPECT_EQ(core->threads[1].step_size, 16u);
  Machine_RequestModeSwitch(machine_, SIM_MODE_SIMPLE);
}

TEST(CoreMachineTime, AMachineWithoutAKernelReportsItAndGivesZero) {
  GenericMachine machine{};
  pell_test::MessageCapture capture;
  // The fatal message does not end the call, which still returns 0, so a caller gets a usable
  // number along with the report.
  EXPECT_EQ(Machine_CurrentTicks(&machine), 0u);
  EXPECT_EQ(capture.fatals(), std::vector<std::string>{"tsim in machine is NULL!!!!"});
}

// A message hook that writes to stderr, because a death test matches its pattern against the
// child's stderr only. The prefix marks the internal error among other messages, and the context
// pointer is not used.
void PrintToStderr(void*, int kind, const char* text) {
  fprintf(stderr, "%s%s", kind == MSG_KIND_INTERNAL_ERROR ? "FATAL INTERNAL ERROR: " : "", text);
}

TEST(CoreInternalError, TheOperationsSummaryAndWordComeBeforeTheMessage) {
  // This style runs the test program anew for the child and does not just fork, which avoids
  // trouble with threads already running in the parent.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  ThreadState thread{};
  thread.index = 1;
  thread.MSR.value = 1ull << 63;
  IOPDesc record{};
  record.thread = &thread;
  // The expected output starts with this entry's name, so the lookup must succeed before the child
  // is started.
  record.info = InstrInfo_FindExact(InstrInfo_GetTable(0), "addi");
  ASSERT_NE(record.info, nullptr);
  // The word encodes addi with target register 3, base 0 and immediate 5. The pattern checks the
  // number itself and accepts any text as its disassembly.
  record.word = 0x38600005;
  record.sequence = 7;
  record.pc = 0x2000;
  // The hook is installed inside the statement, so only the child process gets it and the parent's
  // messages keep their path. The zeroed record accounts for the id and uid of 0 in the pattern.
  EXPECT_DEATH(
      {
        Message_SetHook(PrintToStderr, nullptr);
        CycleCore_internal_error(&record, "broken %s", "state");
      },
      ::testing::ContainsRegex("addi\\(<0x[0-9a-f]+>\\):T=1 seq=7 id=0 uid=0 pc=0x0000000000002000\n"
                               "    ins=0x38600005: [^\n]+\n"
                               ".*FATAL INTERNAL ERROR: broken state"));
}

}  // namespace
}  // namespace core_test
