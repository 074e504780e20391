// The guest halt: how long a halt lasts, and the requests it refuses so that
// a pending interrupt is taken at once.
#include "common/ppc-shared/bogus_halt.h"
#include "tests/unit/callthru/callthru_test_support.h"

namespace {

using namespace callthru_test;

// Restores the process-wide settings.
class HaltSettings {
 public:
  HaltSettings() : enabled_(BogusHalt_IsEnabled()), delay_(BogusHalt_GetDelay()) {}
  ~HaltSettings() {
    BogusHalt_SetEnabled(enabled_);
    BogusHalt_SetDelay(delay_);
  }

 private:
  int enabled_;
  int64_t delay_;
};

// Ticks that pass while the thread asks for a halt inside the kernel.
uint64_t HaltTicks(Rig& rig) {
  uint64_t before = 0, after = 0;
  RunInKernel(rig, 0, [&] {
    before = tsim_now(rig.sim());
    BogusHalt_Attempt(rig.thread());
    after = tsim_now(rig.sim());
  });
  return after - before;
}

TEST(CallthruBogusHalt, AHaltLastsTheDelayInProcessorCycles) {
  Rig rig;
  HaltSettings keep;
  BogusHalt_SetEnabled(1);
  BogusHalt_SetDelay(1000);
  EXPECT_EQ(HaltTicks(rig), 1000 * rig.ticks_per_cycle());
}

TEST(CallthruBogusHalt, NothingHappensWhenDisabledOrAnInterruptIsPending) {
  Rig rig;
  HaltSettings keep;
  BogusHalt_SetDelay(1000);
  BogusHalt_SetEnabled(0);
  EXPECT_EQ(HaltTicks(rig), 0u);
  BogusHalt_SetEnabled(1);
  rig.thread()->dec_pending = 1;
  EXPECT_EQ(HaltTicks(rig), 0u);
  rig.thread()->dec_pending = 0;
  EXPECT_EQ(HaltTicks(rig), 1000 * rig.ticks_per_cycle());
}

TEST(CallthruBogusHalt, DelayZeroWaitsForTheNextEvent) {
  Rig rig;
  HaltSettings keep;
  BogusHalt_SetEnabled(1);
  BogusHalt_SetDelay(0);
  job_new(rig.sim(), "later", nullptr, [](void*) { current_delay_ticks(777); }, nullptr);
  uint64_t next = 0, passed = 0;
  RunInKernel(rig, 0, [&] {
    next = tsim_ticks_to_next_event();
    uint64_t before = tsim_now(rig.sim());
    BogusHalt_Attempt(rig.thread());
    passed = tsim_now(rig.sim()) - before;
  });
  EXPECT_NE(next, ~0ull);
  EXPECT_LE(next, 777u);
  EXPECT_EQ(passed, next);
}

TEST(CallthruBogusHalt, AThreadRunningAChunkAccumulatesALongHalt) {
  Rig rig;
  HaltSettings keep;
  BogusHalt_SetEnabled(1);
  ThreadState* t = rig.thread();
  t->chunk_flag = 1;
  t->chunk_ticks = 5;
  BogusHalt_Attempt(t);
  EXPECT_EQ(t->chunk_ticks, 5 + (1ull << 30));
  t->chunk_flag = 0;
  t->chunk_ticks = 0;
}

}  // namespace
