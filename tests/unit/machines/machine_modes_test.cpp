// Simulation modes, the activity monitor, the CPU frequency change and the
// memory latency estimate of a machine.
#include <gtest/gtest.h>

#include <ctime>

#include "common/common/runtime/callback.h"
#include "common/common/runtime/sim_stop.h"
#include "common/machines/machine/generic_machine.h"
#include "common/machines/machine/machine_modes.h"
#include "tests/unit/machines/machine_test_support.h"

using pell_test::MessageCapture;
using machine_test::Simulator;
using pell_test::MakeConfig;

namespace {

bool Contains(const std::vector<std::string>& lines, const std::string& part) {
  for (const std::string& l : lines)
    if (l.find(part) != std::string::npos) return true;
  return false;
}

class ModeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    m_ = GenericMachine_Create("m", MakeConfig("m"));
    ASSERT_NE(m_, nullptr);
  }
  Simulator sim_;
  GenericMachine* m_ = nullptr;
};

TEST(ModeTable, NamesInLookupOrder) {
  struct Case {
    int32_t mode;
    const char* name;
  } cases[] = {{1, "TURBO"},  {2, "SPU TURBO"}, {3, nullptr},       {4, "LOOSE"},     {5, "FAST"},
               {6, "SIMPLE"}, {7, "WARMUP"},    {8, "SIMPLE_WARMUP"}, {9, nullptr},   {10, "FULL"},
               {11, "CACHE_ONLY"}, {12, "CYCLE"}, {13, nullptr}};
  for (const Case& c : cases) {
    const char* name = SimulationMode_Name(c.mode);
    if (c.name)
      EXPECT_STREQ(name, c.name) << c.mode;
    else
      EXPECT_EQ(name, nullptr) << c.mode;
  }
  EXPECT_EQ(SimulationMode_FromName("fastest"), 1);
  EXPECT_EQ(SimulationMode_FromName("cycle"), 12);
  EXPECT_EQ(SimulationMode_TableCount, 11);
}

TEST_F(ModeTest, RequestsBeforeTheFirstCycleCompleteAtOnce) {
  struct Case {
    int32_t request;
    int32_t mode;         // after the request
    const char* notice;   // expected, or none for no notice
    int functional;       // "functional-mode" afterwards
    int cycle;            // "cycle-mode" afterwards
  } cases[] = {
      {12, 12, "!!!!!! Simulator now in CYCLE mode !!!!!!", 1, 0},
      {12, 12, nullptr, 1, 0},  // the current mode: nothing
      {7, 10, "!!!!!! Simulator now in FULL mode !!!!!!", 0, 1},
      {3, 10, "PTURBO (Parallel Turbo) mode isn't available in this version.", 0, 1},
      {6, 6, "!!!!!! Simulator now in SIMPLE mode !!!!!!", 0, 1},
  };
  for (const Case& c : cases) {
    MessageCapture capture;
    Machine_RequestModeSwitch(m_, c.request);
    EXPECT_EQ(m_->mode, c.mode) << c.request;
    EXPECT_EQ(m_->pending_mode, 0) << c.request;
    std::vector<std::string> notices = capture.texts(MSG_KIND_INFO);
    if (c.notice) {
      ASSERT_EQ(notices.size(), 1u) << c.request;
      EXPECT_NE(notices[0].find(c.notice), std::string::npos) << notices[0];
    } else {
      EXPECT_TRUE(notices.empty()) << c.request;
    }
    EXPECT_EQ(counter_value(m_->functional_mode), c.functional) << c.request;
    EXPECT_EQ(counter_value(m_->cycle_mode), c.cycle) << c.request;
  }
}

TEST_F(ModeTest, AfterTheFirstCycleTheSwitchIsLeftPending) {
  m_->sim->now = 1000;
  MessageCapture capture;
  Machine_RequestModeSwitch(m_, 10);
  EXPECT_EQ(m_->mode, 6);
  EXPECT_EQ(m_->pending_mode, 10);
  EXPECT_TRUE(capture.texts(MSG_KIND_INFO).empty());
  // A second request for the pending mode changes nothing.
  Machine_RequestModeSwitch(m_, 10);
  EXPECT_EQ(m_->pending_mode, 10);
  // The run loop completes it.
  counter_set(m_->switch_mode_status, 2);
  Machine_CompleteModeSwitch(m_);
  EXPECT_EQ(m_->mode, 10);
  EXPECT_EQ(m_->pending_mode, 0);
  EXPECT_EQ(counter_value(m_->switch_mode_status), 0);
}

TEST_F(ModeTest, RefusedWhileASwitchIsInProgress) {
  m_->sim->now = 1000;
  Machine_RequestModeSwitch(m_, 12);
  counter_set(m_->switch_mode_status, 1);
  MessageCapture capture;
  Machine_RequestModeSwitch(m_, 4);
  EXPECT_EQ(m_->pending_mode, 12);
  EXPECT_TRUE(Contains(capture.texts(MSG_KIND_INFO), "Simulator is switching to CYCLE, cannot switch to LOOSE now."));
}

// Callback list 9 sees the pending mode before the switch takes effect.
int g_seen_mode = -1;
int g_seen_current = -1;
void SeeSwitch(GenericMachine* machine, int pending, void*) {
  g_seen_mode = pending;
  g_seen_current = machine->mode;
}

TEST_F(ModeTest, SwitchModeCallbackList) {
  Callback_Function* f = Callback_Register_SwitchMode(100, SeeSwitch, nullptr);
  ASSERT_NE(f, nullptr);
  Machine_RequestModeSwitch(m_, 5);
  EXPECT_EQ(g_seen_mode, 5);
  EXPECT_EQ(g_seen_current, 6);
  Callback_FreeList(&Callback_Lists[CALLBACK_LIST_SWITCHMODE]);
}

// --- activity monitor -------------------------------------------------------

// Ends a run after the given number of simulated seconds.
struct StopAfter {
  GenericMachine* machine;
  uint64_t seconds;
};
void StopAfter_Body(void* argument) {
  auto* s = static_cast<StopAfter*>(argument);
  uint64_t ticks = TimeDomain_ClockHz(s->machine->base_domain) * s->machine->base_domain->scale;
  current_delay_ticks(ticks * s->seconds + ticks / 2);
  Sim_Stop(SIM_STOP_CYCLE_COUNT);
  for (;;) current_delay_ticks(ticks);
}

TEST_F(ModeTest, ActivityMonitorStopsAnIdleRun) {
  struct Case {
    int active;             // processors active
    int activity;           // the flag before the run
    int64_t idle_seconds;   // host seconds since the activity start
    bool stops;             // with reason 0x100
  } cases[] = {
      {0, 0, 10, true},
      {0, 0, 0, false},
      {0, 1, 10, false},  // activity since the last check: the clock restarts
      {1, 0, 10, false},  // a processor is active
  };
  for (const Case& c : cases) {
    StopAfter stopper{m_, 2};
    job_new(m_->sim, "stopper", nullptr, StopAfter_Body, &stopper);
    m_->active_processors = c.active;
    m_->activity = c.activity;
    m_->activity_start = static_cast<int64_t>(time(nullptr)) - c.idle_seconds;
    Sim_StopWord = 0;
    MessageCapture capture;
    tsim_run(m_->sim, &Sim_StopWord);
    EXPECT_EQ((Sim_StopWord & SIM_STOP_NO_ACTIVITY) != 0, c.stops) << c.activity << " " << c.idle_seconds;
    EXPECT_EQ(Contains(capture.warnings(), "No processor activity for 3 seconds"), c.stops);
    if (c.activity && !c.active) {
      EXPECT_EQ(m_->activity, 0);
    }
    Sim_StopWord = 0;
  }
}

TEST_F(ModeTest, ProcessorActivityCounts) {
  Machine_ProcessorGoingInactive(m_);
  EXPECT_EQ(m_->active_processors, 0);  // never below 0
  Machine_ProcessorGoingActive(m_);
  Machine_ProcessorGoingActive(m_);
  EXPECT_EQ(m_->active_processors, 2);
  EXPECT_EQ(m_->activity, 1);
  Machine_ProcessorGoingInactive(m_);
  EXPECT_EQ(m_->active_processors, 1);
}

TEST_F(ModeTest, InterruptAllSetsTheKernelRequest) {
  m_->sim->async_pending = 0;
  Machine_InterruptAll();
  EXPECT_EQ(m_->sim->async_pending, 1);
  m_->sim->async_pending = 0;
}

// --- CPU frequency ----------------------------------------------------------

// The RTC's time: the seconds base plus the seconds the base clock counted.
uint64_t RtcSeconds(GenericMachine* m) {
  uint64_t hz = TimeDomain_ClockHz(m->base_domain);
  return m->rtc_seconds_base + TimeDomain_TicksToCycles(tsim_now(m->sim), m->base_domain) / hz;
}

TEST_F(ModeTest, FrequencyChangeKeepsTheRtcContinuous) {
  uint64_t hz = TimeDomain_ClockHz(m_->base_domain);
  m_->sim->now = hz * m_->base_domain->scale * 5;  // five seconds in
  uint64_t before = RtcSeconds(m_);
  for (uint64_t f : {hz / 2, uint64_t{3000000000}, uint64_t{1000000000}}) {
    Machine_SetCpuFrequency(m_, f);
    EXPECT_EQ(TimeDomain_ClockHz(m_->base_domain), f);
    EXPECT_EQ(RtcSeconds(m_), before) << f;
  }
  uint64_t base = m_->rtc_seconds_base;
  Machine_SetCpuFrequency(m_, TimeDomain_ClockHz(m_->base_domain));  // the same: nothing
  EXPECT_EQ(m_->rtc_seconds_base, base);
}

// --- memory latency estimate ------------------------------------------------

TEST_F(ModeTest, LatencyEstimateSpreadsMissesAtTheRatios) {
  EXPECT_EQ(Machine_MemoryLatency(m_, 0), 0);  // not while no timed run lasts
  Machine_RequestModeSwitch(m_, 10);
  m_->stats_running = 1;
  int64_t total = 0;
  for (int i = 0; i < 1000; ++i) total += Machine_MemoryLatency(m_, 0);
  const uint64_t* s = m_->stats;
  uint64_t l1_misses = s[MACHINE_STAT_IMISS] + s[MACHINE_STAT_DMISS];
  uint64_t l1_hits = s[MACHINE_STAT_IHIT] + s[MACHINE_STAT_DHIT];
  EXPECT_EQ(l1_misses + l1_hits, 1000u);
  EXPECT_EQ(l1_misses, 100u);
  EXPECT_EQ(s[MACHINE_STAT_L2MISS] + s[MACHINE_STAT_L2HIT], 100u);
  EXPECT_EQ(s[MACHINE_STAT_L2MISS], 20u);
  // A quarter of the hits and misses are counted on the data side.
  EXPECT_EQ(s[MACHINE_STAT_DHIT], (l1_hits + 3) / 4);
  EXPECT_EQ(s[MACHINE_STAT_DMISS], (l1_misses + 3) / 4);
  EXPECT_EQ(total, 1000 * 4 + 100 * 24 + 20 * 142);
  int64_t write = 0;
  for (int i = 0; i < 100; ++i) write = std::max(write, Machine_MemoryLatency(m_, 1));
  EXPECT_EQ(write, 4 + 24 + 150);
  Machine_ClearStats(m_);
  EXPECT_EQ(m_->stats_running, 0);
  EXPECT_EQ(m_->stats[MACHINE_STAT_IHIT], 0u);
  EXPECT_EQ(Machine_MemoryLatency(m_, 0), 0);
}

TEST_F(ModeTest, MachineStatsReport) {
  m_->stats[MACHINE_STAT_IMISS] = 1;
  m_->stats[MACHINE_STAT_IHIT] = 3;
  m_->stats_cycles = 77;
  MessageCapture capture;
  Machine_PrintStats(m_);
  std::vector<std::string> lines = capture.texts(MSG_KIND_MESSAGE);
  ASSERT_EQ(lines.size(), 9u);
  EXPECT_EQ(lines[0], "--------------- Machine Stats -------------------------\n");
  EXPECT_EQ(lines[1], "\nNumber of cycles 77\n");
  EXPECT_EQ(lines[2], "L1 I-Cache miss rate 25.0000%\n");
  EXPECT_EQ(lines[3], "L1 D-Cache miss rate 0.0000%\n");
  EXPECT_EQ(lines[5], "L1 I-Cache misses 1 hits 3\n");
  EXPECT_EQ(lines[8], "---------------------------------------------------\n");
}

TEST_F(ModeTest, CurrentCyclesInTheSelectedDomain) {
  uint64_t scale = m_->base_domain->scale;
  m_->sim->now = 10 * scale;
  EXPECT_EQ(Machine_Current_Cycles(m_), 10u);
  EXPECT_EQ(m_->selected_domain, m_->base_domain);
  EXPECT_EQ(Machine_Current_Cycles(nullptr), 10u);
  Machine_Set_Current(nullptr);
  EXPECT_EQ(Machine_Get_Current(), m_);  // the machine list's current one
}

}  // namespace
