// The cycle-level thread states: run-state changes, SMT priorities,
// unstalling, the guest barrier and halts, on a small fixture of one core
// of two threads (no machine: now is 0).
#include <cstdarg>
#include <cstdio>
#include <memory>
#include <stdexcept>
#include <string>

#include "common/processor/core/processor.h"
#include "common/processor/core/processor_hooks.h"
#include "core_config_fixture.h"
#include "core_error_capture.h"
#include "cyclesim/core/core_state.h"

namespace core_test {
namespace {

// The fixture links the records both ways: each thread points to the processor, the processor to
// the core, and each cycle record back to its thread, core and configuration. The threads' machine
// pointers stay null unless a test sets one.
class CoreStateTest : public CoreConfigTest {
 public:
  void SetUp() override {
    CoreConfigTest::SetUp();
    config_rec_ = Read();
    ASSERT_NE(config_rec_, nullptr);
    // The two latencies differ so that a resume time tells which one was used: 4 after a fetch
    // restart, 3 after an EAT release.
    config_rec_->icache_latency = 4;
    config_rec_->eat_reuse_delay = 3;
    processor_.threads = threads_;
    processor_.thread_count = 2;
    processor_.run_state = RUN_STATE_RUNNING;
    for (uint32_t i = 0; i < 2; ++i) {
      threads_[i].processor = &processor_;
      threads_[i].index = i;
      cycle_[i].thread = &threads_[i];
      cycle_[i].core = &core_;
      cycle_[i].config = config_rec_;
    }
    core_.processor = &processor_;
    core_.config = config_rec_;
    core_.num_threads = 2;
    core_.threads = cycle_;
    core_.top_priority = 6;
    processor_.cycle_core = &core_;
    // The hook table is global, so the old handler is kept and put back in TearDown; otherwise
    // later tests in the same process would get the throwing one.
    saved_error_ = Processor_Hooks.cycle_core.internal_error;
    Processor_Hooks.cycle_core.internal_error = ThrowCoreError;
  }
  void TearDown() override {
    Processor_Hooks.cycle_core.internal_error = saved_error_;
    CoreConfigTest::TearDown();
  }
  // The action is a plain function pointer, so the lambdas passed in cannot capture and reach the
  // fixture through their argument instead.
  std::string ErrorOf(void (*action)(CoreStateTest*)) { return CoreErrorText([&] { action(this); }); }

  CycleCoreConfig* config_rec_ = nullptr;
  ProcessorState processor_{};
  ThreadState threads_[2]{};
  CycleThreadState cycle_[2]{};
  CycleCoreState core_{};
  decltype(Processor_Hooks.cycle_core.internal_error) saved_error_ = nullptr;
};

TEST_F(CoreStateTest, RunStateChangesStopAndResumeTheThread) {
  // The resume time is checked as a lower bound, so a row with 0 asks nothing of it.
  const struct {
    uint32_t run_state;
    uint8_t before, after;
    uint64_t resume_at_least;
  } cases[] = {
      {RUN_STATE_INIT, CYCLE_STATE_RUNNING, CYCLE_STATE_STOPPED, 0},
      {RUN_STATE_STALLED, CYCLE_STATE_RUNNING, CYCLE_STATE_STOPPED, 0},
      {RUN_STATE_STALLED, CYCLE_STATE_ILLEGAL, CYCLE_STATE_STOPPED, 0},
      {RUN_STATE_RUNNING, CYCLE_STATE_STOPPED, CYCLE_STATE_RUNNING, 4},
      {RUN_STATE_RUNNING, CYCLE_STATE_ILLEGAL, CYCLE_STATE_ILLEGAL, 0},  // ends through its own event
  };
  for (const auto& c : cases) {
    cycle_[0].state = c.before;
    cycle_[0].resume_time = 0;
    threads_[0].run_state = c.run_state;
    Thread_changing_state(&threads_[0]);
    EXPECT_EQ(cycle_[0].state, c.after) << c.run_state << "/" << int(c.before);
    EXPECT_GE(cycle_[0].resume_time, c.resume_at_least);
  }
  // The loop resets the state and resume time but not prev_state. The value seen here comes from
  // the stopped-to-running row, as the last row changes no state.
  EXPECT_EQ(cycle_[0].prev_state, CYCLE_STATE_STOPPED);
  threads_[0].run_state = 7;
  EXPECT_EQ(ErrorOf([](CoreStateTest* t) { Thread_changing_state(&t->threads_[0]); }),
            "Thread_changing_state: unknown state 7");
  // A thread without a cycle-level record is left alone.
  processor_.cycle_core = nullptr;
  // The run state is still 7, so the call has to return before it looks at it, or the hook would
  // throw and fail the test.
  Thread_changing_state(&threads_[0]);
}

// The step size is 2 to the power of the core's top priority minus the thread's own, so the
// highest thread steps by 1. Priorities 4 and 2 under a top of 4 give steps of 1 and 4.
TEST_F(CoreStateTest, PrioritiesGiveDecodeStepSizes) {
  config_rec_->hw_adjust_priority = true;
  core_.top_priority = 0;
  CycleThread_set_priority(&threads_[0], 4);
  CycleThread_set_priority(&threads_[1], 2);
  EXPECT_EQ(core_.top_priority, 4u);
  EXPECT_EQ(cycle_[0].step_size, 1u);
  EXPECT_EQ(cycle_[1].step_size, 4u);
  // Raising the top to 6 also recomputes the other thread: thread 0 keeps priority 4, but its step
  // goes from 1 to 4.
  CycleThread_set_priority(&threads_[1], 9);
  EXPECT_EQ(cycle_[1].priority, 6u) << "clamped";
  EXPECT_EQ(cycle_[0].step_size, 4u);
  EXPECT_EQ(cycle_[1].step_size, 1u);
  // The only thread at the maximum lowers itself: the maximum follows.
  CycleThread_set_priority(&threads_[0], 4);
  // Thread 1 falls from 6 to 3, which leaves thread 0's 4 as the maximum; the steps become 1 and
  // 2.
  CycleThread_set_priority(&threads_[1], 3);
  EXPECT_EQ(core_.top_priority, 4u);
  EXPECT_EQ(cycle_[0].step_size, 1u);
  EXPECT_EQ(cycle_[1].step_size, 2u);
  // Without the adjustment the maximum stays.
  config_rec_->hw_adjust_priority = false;
  // The highest priority left is thread 1's 3, yet the top stays at 4, so priority 1 gives 2^3 =
  // 8.
  CycleThread_set_priority(&threads_[0], 1);
  EXPECT_EQ(core_.top_priority, 4u);
  EXPECT_EQ(cycle_[0].step_size, 8u);
}

TEST_F(CoreStateTest, UnstallActsOnTheCycleState) {
  // The wanted result is 1 where the call itself sets the thread running, and 0 where it was
  // running already or must go on waiting. A stopped fetch resumes with an empty fetch buffer but
  // not with two entries in it.
  const struct {
    uint8_t state;
    uint32_t buffered;
    int want;
    uint8_t after;
  } cases[] = {
      {CYCLE_STATE_RUNNING, 0, 0, CYCLE_STATE_RUNNING},
      {CYCLE_STATE_STOPPED, 0, 0, CYCLE_STATE_STOPPED},
      {CYCLE_STATE_IERAT_WAIT, 0, 0, CYCLE_STATE_IERAT_WAIT},
      {CYCLE_STATE_EAT_FULL, 0, 0, CYCLE_STATE_EAT_FULL},
      {CYCLE_STATE_BARRIER, 0, 0, CYCLE_STATE_BARRIER},
      {CYCLE_STATE_SW_ERAT_FILL, 0, 1, CYCLE_STATE_RUNNING},
      {CYCLE_STATE_FETCH_STOPPED, 0, 1, CYCLE_STATE_RUNNING},
      {CYCLE_STATE_FETCH_STOPPED, 2, 0, CYCLE_STATE_FETCH_STOPPED},
      {CYCLE_STATE_REDIRECT_WAIT, 0, 1, CYCLE_STATE_RUNNING},
  };
  for (const auto& c : cases) {
    cycle_[0].state = c.state;
    cycle_[0].fetch_buffer_entries = c.buffered;
    // Set again for each row, since the call clears it even when the state stays as it was.
    cycle_[0].fetch_stop = 1;
    EXPECT_EQ(IPipeline_try_unstall(&threads_[0], 0x1000, 0), c.want) << int(c.state);
    EXPECT_EQ(cycle_[0].state, c.after) << int(c.state);
    EXPECT_EQ(cycle_[0].fetch_stop, 0);
  }
  // Groups in flight: nothing happens at all.
  cycle_[0].state = CYCLE_STATE_FETCH_STOPPED;
  cycle_[0].fetch_buffer_entries = 0;
  cycle_[0].fetch_stop = 1;
  cycle_[0].groups_in_flight = 1;
  EXPECT_EQ(IPipeline_try_unstall(&threads_[0], 0x1000, 0), 0);
  EXPECT_EQ(cycle_[0].state, CYCLE_STATE_FETCH_STOPPED);
  EXPECT_EQ(cycle_[0].fetch_stop, 1);
  // With a group still in flight the call would return 0 before judging the state, and neither
  // error below would be reached.
  cycle_[0].groups_in_flight = 0;
  cycle_[0].state = 8;
  EXPECT_EQ(ErrorOf([](CoreStateTest* t) { IPipeline_try_unstall(&t->threads_[0], 0, 0); }),
            "IPipeline_try_unstall: bad type 8.");
  cycle_[0].state = CYCLE_STATE_ILLEGAL;
  EXPECT_EQ(ErrorOf([](CoreStateTest* t) { IPipeline_try_unstall(&t->threads_[0], 0, 0); }),
            "IPipeline_try_unstall: No exception_iop.");
}

TEST_F(CoreStateTest, BarrierParksUntilTheLastArrives) {
  // The last to arrive finds the parked threads among its machine's; the
  // parked one has no machine, so its resume stays at time 0.
  GenericMachine machine{};
  auto part = std::make_unique<CycleCoreMachine>();
  machine.cycle_core = part.get();
  // The machine's model lists threads through pointers, whereas the core's own list is the array
  // of records itself.
  CycleThreadState* all[2] = {&cycle_[0], &cycle_[1]};
  part->models.num_threads = 2;
  part->models.threads = all;
  threads_[1].machine = &machine;
  // Arrival 1 of 2 parks the thread; arrival 2 of 2 below releases it, and the last thread itself
  // does not park.
  CycleCore_barrier(&threads_[0], 2, 1);
  EXPECT_EQ(cycle_[0].state, CYCLE_STATE_BARRIER);
  EXPECT_EQ(cycle_[1].state, CYCLE_STATE_RUNNING);
  CycleCore_barrier(&threads_[1], 2, 2);
  EXPECT_EQ(cycle_[0].state, CYCLE_STATE_RUNNING);
  EXPECT_EQ(cycle_[0].prev_state, CYCLE_STATE_BARRIER);
  // The machine is a local of this test, so the fixture must not keep a pointer to it.
  threads_[1].machine = nullptr;
}

TEST_F(CoreStateTest, HaltsAndEatReleases) {
  CycleThread_halt_for(&threads_[0], 5);
  // A halt of 0 cycles still counts as a halt, and it replaces the earlier resume time of 5
  // instead of keeping the later one.
  CycleThread_halt_for(&threads_[0], 0);
  EXPECT_EQ(cycle_[0].halts, 2u);
  EXPECT_EQ(cycle_[0].resume_time, 0u) << "now + 0 cycles";
  CycleThread_halt_for(&threads_[0], 7);
  EXPECT_EQ(cycle_[0].resume_time, 7u) << "one tick per cycle without a clock";

  // Two of two entries are in use, so this release makes the first free one and wakes the thread
  // at 0 + 3.
  cycle_[1].eat_size = 2;
  cycle_[1].eat_in_use = 2;
  cycle_[1].state = CYCLE_STATE_EAT_FULL;
  CycleThread_release_eat(&cycle_[1]);
  EXPECT_EQ(cycle_[1].eat_in_use, 1);
  EXPECT_EQ(cycle_[1].state, CYCLE_STATE_RUNNING);
  EXPECT_EQ(cycle_[1].resume_time, 3u);
  // One of two entries is in use now. The state is forced by hand to show that a release wakes the
  // thread just when the table was full before it.
  cycle_[1].state = CYCLE_STATE_EAT_FULL;
  CycleThread_release_eat(&cycle_[1]);
  EXPECT_EQ(cycle_[1].state, CYCLE_STATE_EAT_FULL) << "it was not full";
}

TEST_F(CoreStateTest, WakeWaitersByAddress) {
  cycle_[0].state = CYCLE_STATE_CI_FETCH_WAIT;
  cycle_[0].awaited_address = 0x2000;
  cycle_[1].state = CYCLE_STATE_CI_FETCH_WAIT;
  cycle_[1].awaited_address = 0x3000;
  // The address selects the waiter, not the calling thread: thread 1 makes the call but awaits
  // 0x3000 and stays parked, while thread 0 resumes at 0 + 4, the instruction cache latency.
  CycleCore_wake_waiters(&threads_[1], 0x2000);
  EXPECT_EQ(cycle_[0].state, CYCLE_STATE_RUNNING);
  EXPECT_EQ(cycle_[0].resume_time, 4u);
  EXPECT_EQ(cycle_[1].state, CYCLE_STATE_CI_FETCH_WAIT);
}

}  // namespace
}  // namespace core_test
