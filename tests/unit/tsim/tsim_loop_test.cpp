// Loops, packs, modules and alarms.
#include <csignal>
#include <string>
#include <vector>

#include "tests/unit/tsim/tsim_test_util.h"

namespace {

// The loop functions reach the running test's vector through this pointer, so each test sets it
// before its kernel runs.
std::vector<uint64_t>* g_calls = nullptr;

void record_call(tsim_loop* loop, void*) { g_calls->push_back(loop->job.sim->now); }

// The loop function of the late case holds its own job up.
void hold_up(tsim_loop* loop, void*) {
  // The tick is noted before the delay, so the list shows when a call began, not when it ended.
  g_calls->push_back(loop->job.sim->now);
  // The call at 100 lasts until 250 and misses the one due at 200. The missed call is not made up:
  // the next comes a full period after the return, at 350, and then 450 follows.
  if (loop->job.sim->now == 100) current_delay_ticks(150);
}

struct LoopCase {
  const char* title;
  tsim_loop_fn function;
  int64_t restart_at;  // -1: no loop_start
  uint64_t restart_period;
  // Tick at which the control job stops the kernel. It lies between two due calls, as 280 does
  // between 270 and 320, so the expected list does not hang on the order of jobs within a tick.
  uint64_t until;
  std::vector<uint64_t> expected;
};

TEST(TsimLoop, CallsOnThePeriodsGrid) {
  const LoopCase cases[] = {
      {"period 100 from tick 0", record_call, -1, 0, 350, {100, 200, 300}},
      {"a restart with period 50 at 120 calls next at 170", record_call, 120, 50, 280, {100, 170, 220, 270}},
      {"held up until 250 with the next due at 200: called at 350", hold_up, -1, 0, 460, {100, 350, 450}},
      {"a restart with period 0 stops it", record_call, 150, 0, 1000, {100}},
  };
  for (const LoopCase& c : cases) {
    SCOPED_TRACE(c.title);
    std::vector<uint64_t> calls;
    g_calls = &calls;
    Kernel k;
    tsim_loop* loop = loop_new(k.sim, 100, c.function, nullptr);
    ASSERT_NE(loop, nullptr);
    k.spawn("ctl", [&] {
      if (c.restart_at >= 0) {
        current_wait_until(static_cast<uint64_t>(c.restart_at));
        loop_start(loop, c.restart_period);
      }
      current_wait_until(c.until);
      // A running loop always has a next call due, so the kernel would not run dry by itself. The
      // flag is set and the yield then hands control back to the scheduler, which ends the run.
      k.stop = 1;
      current_yield();
    });
    k.run();
    EXPECT_EQ(calls, c.expected);
    loop_delete(loop);
  }
}

TEST(TsimLoop, AStoppedLoopWaitsForItsStart) {
  std::vector<uint64_t> calls;
  g_calls = &calls;
  Kernel k;
  tsim_loop loop;
  // With a period of 0 the loop exists but makes no calls until loop_start gives it a period.
  ASSERT_EQ(loop_init(&loop, k.sim, 0, record_call, nullptr), 1);
  k.spawn("ctl", [&] {
    current_delay_ticks(30);
    loop_start(&loop, 20);
    // The stop comes at 30 + 45 = 75, after the calls at 50 and 70 and before the one due at 90.
    current_delay_ticks(45);
    loop_start(&loop, 0);
  });
  k.run();  // runs dry once the loop is stopped again
  EXPECT_EQ(calls, (std::vector<uint64_t>{50, 70}));
  EXPECT_EQ(k.now(), 75u);
  loop_cleanup(&loop);
}

// Started before its job has run at all: the first call is one period on,
// not two.
TEST(TsimLoop, AStartBeforeTheFirstRunKeepsTheFirstPeriod) {
  std::vector<uint64_t> calls;
  g_calls = &calls;
  Kernel k;
  tsim_loop loop;
  ASSERT_EQ(loop_init(&loop, k.sim, 0, record_call, nullptr), 1);
  // This runs outside any job at tick 0, so the first call is due at 40. The stop at 130 falls
  // between the calls at 120 and 160.
  loop_start(&loop, 40);
  k.spawn("ctl", [&] {
    current_wait_until(130);
    loop_start(&loop, 0);
  });
  k.run();
  EXPECT_EQ(calls, (std::vector<uint64_t>{40, 80, 120}));
  loop_cleanup(&loop);
}

// ---------------------------------------------------------------------------
// Packs

int g_rounds = 0;
void pack_round(tsim_pack*) {
  ++g_rounds;
  current_delay_ticks(10);
}

TEST(TsimPack, ShrinkingParksAndGrowingReleasesThem) {
  Kernel k;
  g_rounds = 0;
  tsim_pack* pack = pack_new(k.sim, pack_round, nullptr, 1);
  k.spawn("ctl", [&] {
    pack_set_size(pack, 3);
    // Rounds last 10 ticks, so tick 25 is in the middle of the third one. Shrinking now does not
    // interrupt it: the workers finish at 30, and by 35 two of them are parked.
    current_delay_ticks(25);
    EXPECT_EQ(pack_active(pack), 3u);
    pack_set_size(pack, 1);
    current_delay_ticks(10);  // the excess workers park after their round
    EXPECT_EQ(pack_active(pack), 1u);
    EXPECT_EQ(jobq_length(&pack->parked), 2);
    const int32_t jobs_before = k.sim->next_job_id;
    pack_set_size(pack, 3);
    EXPECT_EQ(k.sim->next_job_id, jobs_before);  // released, not created
    EXPECT_EQ(jobq_length(&pack->parked), 0);
    // The parked queue empties at once, but the active count is read a tick later, when the
    // released workers have had their turn.
    current_delay_ticks(1);
    EXPECT_EQ(pack_active(pack), 3u);
    k.stop = 1;
    current_yield();
  });
  k.run();
  EXPECT_EQ(pack_size(pack), 3u);
  pack_delete(pack);
}

// ---------------------------------------------------------------------------
// Modules

int g_inits = 0, g_finis = 0;
void* count_init(tsim_module*, void*, void* data) {
  ++g_inits;
  *static_cast<int*>(data) = 42;
  return data;
}
void count_fini(tsim_module*, void*, void* data) {
  ++g_finis;
  // The value stored by count_init must still be there, so the data has to outlive its last use
  // until this call.
  EXPECT_EQ(*static_cast<int*>(data), 42);
}
// The index starts at -1 and becomes valid on first use. Size, init and fini appear twice because
// the module keeps data both per job and per instance.
tsim_module g_counting = {-1, sizeof(int), count_init, count_fini, sizeof(int), count_init, count_fini};

TEST(TsimModule, DataIsMadeOnceAndFinalisedAtTheEnd) {
  g_inits = g_finis = 0;
  {
    Kernel k;
    void* first = nullptr;
    k.spawn("a", [&] {
      first = module_job_data(&g_counting, tsim_current_job());
      EXPECT_EQ(module_job_data(&g_counting, tsim_current_job()), first);
      EXPECT_EQ(g_inits, 1);
    });
    k.run();
    EXPECT_NE(first, nullptr);
    EXPECT_EQ(g_finis, 1);  // at the job's end
    EXPECT_GE(g_counting.index, 0);
    EXPECT_EQ(module_index(&g_counting), g_counting.index);
    // Instance data is separate from job data: this call runs the init function a second time, and
    // the repeated call below returns the same address without another init.
    void* per_instance = module_tsim_data(&g_counting, k.sim);
    EXPECT_EQ(module_tsim_data(&g_counting, k.sim), per_instance);
    EXPECT_EQ(g_inits, 2);
  }
  EXPECT_EQ(g_finis, 2);  // at the instance's teardown
}

// ---------------------------------------------------------------------------
// Alarms

int g_alarm_calls = 0;
void alarm_fired(void* argument) {
  ++g_alarm_calls;
  static_cast<Kernel*>(argument)->mark("alarm");
}

// The SIGALRM handler is driven by hand: no test waits for the wall clock.
TEST(TsimAlarm, ADueAlarmReleasesItsJobThroughTheDispatcher) {
  Kernel k;
  g_alarm_calls = 0;
  tsim_alarm* a = alarm_new(k.sim, "alarm job", 30, alarm_fired, &k);
  ASSERT_NE(a, nullptr);
  k.spawn("cpu", [&k] {
    current_delay_ticks(10);
    tsim_alarm_handler(SIGALRM, nullptr, nullptr);  // as if 30 s had passed
    // The handler just leaves a request pending. The alarm function runs when the job next enters
    // the dispatcher, in the delay below, which is why the trace reads alarm@10 and not alarm@20.
    EXPECT_EQ(k.sim->async_pending, 1);
    current_delay_ticks(10);
    current_delay_ticks(10);
  });
  k.run();
  EXPECT_EQ(g_alarm_calls, 1);
  EXPECT_EQ(k.trace(), "alarm@10");
  // An alarm that has fired is due again one period later, so it stays listed until it is deleted.
  EXPECT_EQ(a->due, tsim_globals.alarm_clock + 30);
  alarm_delete(a);
  EXPECT_EQ(tsim_globals.alarms, nullptr);
  EXPECT_EQ(tsim_globals.alarm_next_due, TSIM_ALARM_NONE_DUE);
  EXPECT_EQ(alarm(0), 0u);  // the host alarm is off again
}

TEST(TsimAlarm, TeardownCancelsTheInstancesAlarms) {
  tsim_alarm* a = nullptr;
  {
    Kernel k;
    a = alarm_new(k.sim, "alarm job", 60, alarm_fired, &k);
    // The alarm is listed as soon as it is created, although the kernel never runs here. The
    // closing brace destroys the kernel, and that alone must take it off the list.
    ASSERT_NE(tsim_globals.alarms, nullptr);
  }
  EXPECT_EQ(tsim_globals.alarms, nullptr);
  // alarm(0) returns the seconds left on a pending host alarm, so 0 shows that the teardown had
  // already switched it off.
  EXPECT_EQ(alarm(0), 0u);
  (void)a;
}

}  // namespace
