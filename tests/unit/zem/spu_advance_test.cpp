// The SPU's advance job on the machine's scheduler: it freezes at once for a
// stopped SPU, accounts a channel wait in SPU cycles (nothing for a wait
// that ends in the cycle it began), and stops a single-stepping SPU after
// one step. The SPU's step routine is a counting stand-in, so that only the
// job's own rules decide what happens.
#include <gtest/gtest.h>

#include <cstdint>

#include "common/processor/config/time_domain.h"
#include "common/tsim/src/tsim.h"
#include "common/tsim/src/tsim_port.h"
#include "tests/unit/spu/spu_rig.h"
#include "zem/apu/apu_record.h"
#include "zem/chip/spe/spe_run.h"
#include "zem/chip/vorn_chip.h"

namespace {

int g_steps = 0;
bool g_stop_after_step = false;

int CountingStep(APU_t* apu, uint32_t) {
  ++g_steps;
  if (g_stop_after_step) apu->status &= ~SPU_RUN;
  return 1;
}

class AdvanceRig : public spu_test::SpuRig {
 public:
  AdvanceRig() : SpuRig(pell_test::Keys{{"vorn/number_of_spes", "1"}, {"spu/frequency", "1/4"}}) {
    g_steps = 0;
    g_stop_after_step = false;
    if (APU_t* a = spu()) {
      a->step = CountingStep;
      a->status = 0;
      a->single_step = 0;
    }
  }
  APU_t* spu() const { return apu(0); }
  const time_domain* domain() const { return machine()->mcms[0]->chip->spu_domain; }
  uint64_t period() const { return domain()->scale ? domain()->scale : 1; }
  uint64_t now() const { return tsim_now(machine()->sim); }
  uint64_t cycles_at(uint64_t ticks) const { return TimeDomain_TicksToCycles(ticks, domain()); }
  // Runs the scheduler until that many ticks have passed.
  void Run(uint64_t ticks) { pell_test::RunTicks(machine(), ticks); }
  // Runs until the tick just past the next multiple of the SPU period, so
  // that the following period of ticks lies in one SPU cycle.
  void RunToCycleStart() {
    const uint64_t p = period();
    Run(p - now() % p + 1);
  }
};

// A stopped SPU's job freezes on its first iteration without stepping, and
// a job that is thawed while the SPU stays stopped accounts no wait: only a
// running or channel-waiting SPU marks the start of a wait.
TEST(SpuAdvanceJob, StoppedSpuFreezesAtOnceAndMarksNoWait) {
  struct Case {
    const char* what;
    uint32_t status;
    bool marks;
  } cases[] = {
      {"stopped", 0, false},
      {"stopped with a status code", SPU_STOPPED | (0x2000u << 16), false},
      {"waiting on a channel while not running", SPU_WAITING, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    AdvanceRig rig;
    APU_t* apu = rig.spu();
    ASSERT_NE(apu, nullptr);
    ASSERT_NE(apu->advance_job, nullptr);
    ASSERT_GT(rig.period(), 2u);
    apu->status = c.status;
    rig.Run(10 * rig.period());
    EXPECT_EQ(g_steps, 0);
    EXPECT_EQ(apu->wait_start, 0u);  // the first freeze is in cycle 0
    // A thaw with the status unchanged: the job freezes again after one
    // period, marking the wait only when the status asks for it.
    SPU_ThawAdvanceJob(apu);
    const uint64_t thawed = rig.now();
    rig.Run(3 * rig.period());
    EXPECT_EQ(g_steps, 0);
    const uint64_t mark = c.marks ? rig.cycles_at(thawed + rig.period()) : 0;
    EXPECT_EQ(apu->wait_start, mark);
    rig.Run(5 * rig.period());
    SPU_ThawAdvanceJob(apu);
    const uint64_t resumed = rig.cycles_at(rig.now());
    rig.Run(rig.period() / 2);
    EXPECT_EQ(g_steps, 0);
    EXPECT_EQ(apu->stall_cycles[0], c.marks ? resumed - mark : 0u);
    EXPECT_EQ(apu->stall_cycles[1], 0u);  // not the pipeline model
    EXPECT_EQ(apu->stall_cycles[2], 0u);
  }
}

// A channel wait is accounted in SPU cycles when the job resumes: a wait
// that ends in the SPU cycle it began adds nothing, a longer one its cycles,
// and either way the mark is cleared.
TEST(SpuAdvanceJob, ChannelWaitIsAccountedInSpuCycles) {
  struct Case {
    const char* what;
    uint64_t cycles;  // whole SPU cycles between the freeze and the thaw
  } cases[] = {
      {"wait of 0 cycles", 0},
      {"wait of 1 cycle", 1},
      {"wait of 7 cycles", 7},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    AdvanceRig rig;
    APU_t* apu = rig.spu();
    ASSERT_NE(apu, nullptr);
    const uint64_t p = rig.period();
    ASSERT_GT(p, 2u);
    rig.Run(3 * p);  // the first freeze, stopped
    // Thaw at the start of an SPU cycle; the job freezes one period later,
    // at the start of the next cycle, with the SPU waiting on a channel.
    rig.RunToCycleStart();
    apu->status = SPU_RUN | SPU_WAITING;
    SPU_ThawAdvanceJob(apu);
    const uint64_t frozen = rig.now() + p;
    rig.Run(p + 1);
    ASSERT_EQ(apu->wait_start, rig.cycles_at(frozen));
    ASSERT_EQ(rig.cycles_at(rig.now()), rig.cycles_at(frozen));
    rig.Run(c.cycles * p);
    EXPECT_EQ(rig.cycles_at(rig.now()) - apu->wait_start, c.cycles);
    // The channel becomes ready; the SPU stops after its next step.
    g_stop_after_step = true;
    apu->status &= ~SPU_WAITING;
    SPU_ResumeAdvanceJob(apu);
    rig.Run(4 * p);
    EXPECT_EQ(apu->stall_cycles[0], c.cycles);
    EXPECT_EQ(apu->stall_cycles[1], 0u);
    EXPECT_EQ(apu->stall_cycles[2], 0u);
    EXPECT_EQ(apu->wait_start, 0u);
    EXPECT_EQ(g_steps, 1);
  }
}

// With bit 0 of the single-step flag the SPU stops with the single-step
// status after exactly one step; without it the job steps once per SPU
// period for as long as the SPU runs.
TEST(SpuAdvanceJob, SingleStepStopsAfterOneStep) {
  struct Case {
    const char* what;
    uint32_t flag;
    bool stops;
  } cases[] = {
      {"single step", 1, true},
      {"single step among other flag bits", 0x7, true},
      {"other bits only", 0x6, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    AdvanceRig rig;
    APU_t* apu = rig.spu();
    ASSERT_NE(apu, nullptr);
    const uint64_t p = rig.period();
    rig.Run(3 * p);
    rig.RunToCycleStart();
    apu->single_step = c.flag;
    apu->status = SPU_RUN;
    SPU_ThawAdvanceJob(apu);
    // The thawed job steps one period later, then once a period.
    rig.Run(10 * p + p / 2);
    EXPECT_EQ(g_steps, c.stops ? 1 : 10);
    EXPECT_EQ((apu->status & SPU_RUN) != 0, !c.stops);
    EXPECT_EQ((apu->status & SPU_SINGLE_STEP) != 0, c.stops);
    EXPECT_EQ(apu->halt_status, c.stops ? SPU_HALT_SINGLE_STEP : 0u);
    if (c.stops) {
      // Stopped, the job stays frozen.
      rig.Run(10 * p);
      EXPECT_EQ(g_steps, 1);
    }
    apu->status = 0;
  }
}

}  // namespace
