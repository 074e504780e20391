// A store holds its memory map's reservation gate across a device write
// that suspends its job: the threads' jobs run on the machine's kernel, one
// storing to a slow device, the other storing or store-conditioning
// meanwhile; nothing of the second may happen inside the first's write.
#include <string>
#include <vector>

#include "common/tsim/src/tsim.h"
#include "tests/unit/loadstore/loadstore_test_support.h"

namespace {

using ls_test::D;
using ls_test::Rig;
using ls_test::X;

constexpr uint64_t kSlow = 0x40000000;  // a device whose write takes simulated time
constexpr uint64_t kFast = 0x40001000;  // a device that only notes its writes

std::vector<std::string>* g_log = nullptr;

int Slow_Write(MemMapAccess*, void*, uint64_t, uint64_t, int, int) {
  g_log->push_back("slow begin");
  if (tsim_current_job()) current_delay_ticks(500);
  g_log->push_back("slow end");
  return 1;
}

int Fast_Write(MemMapAccess*, void*, uint64_t, uint64_t, int, int) {
  g_log->push_back("fast");
  return 1;
}

int Device_Read(MemMapAccess*, void*, uint64_t, uint64_t* value, int, int) {
  *value = 0;
  return 1;
}

MMAPIentry_s kSlowDevice = {0, nullptr, nullptr, Device_Read, Slow_Write, nullptr, nullptr, nullptr};
MMAPIentry_s kFastDevice = {0, nullptr, nullptr, Device_Read, Fast_Write, nullptr, nullptr, nullptr};

struct Scene {
  Rig* rig;
  ThreadState* a;
  ThreadState* b;
  bool b_conditional;  // B runs lwarx/stwcx. on RAM instead of a device store
  uint32_t b_cr0 = 0;
  int finished = 0;
  volatile uint32_t stop = 0;
};

void Done(Scene* s) {
  if (++s->finished == 2) s->stop = 1;
}

void Job_A(void* argument) {
  auto* s = static_cast<Scene*>(argument);
  s->rig->gpr(3, s->a) = kSlow;
  s->rig->gpr(5, s->a) = 1;
  EXPECT_EQ(s->rig->run(D(36, 5, 3, 0), 0x10000, s->a), 1);  // stw r5,0(r3)
  g_log->push_back("A done");
  Done(s);
}

void Job_B(void* argument) {
  auto* s = static_cast<Scene*>(argument);
  current_delay_ticks(100);  // A is inside its device write by now
  g_log->push_back("B starts");
  if (s->b_conditional) {
    s->rig->gpr(3, s->b) = 0x5000;
    EXPECT_EQ(s->rig->run(X(20, 6, 0, 3), 0x20000, s->b), 1);  // lwarx: takes no gate
    g_log->push_back("B reserved");
    s->rig->gpr(4, s->b) = 0x5000;
    EXPECT_EQ(s->rig->run(X(150, 5, 0, 4, 1), 0x20004, s->b), 1);  // stwcx.
    s->b_cr0 = s->b->CR.value >> 28;
    g_log->push_back("B stored");
  } else {
    s->rig->gpr(3, s->b) = kFast;
    EXPECT_EQ(s->rig->run(D(36, 5, 3, 0), 0x20000, s->b), 1);
  }
  Done(s);
}

void Run_Scene(Scene* scene) {
  tsim* sim = scene->rig->machine()->sim;
  job_new(sim, "store A", nullptr, Job_A, scene);
  job_new(sim, "store B", nullptr, Job_B, scene);
  tsim_run(sim, &scene->stop);
}

class GateTest : public ::testing::Test {
 protected:
  void SetUp() override {
    g_log = &log_;
    a_ = rig_.thread(0);
    b_ = rig_.thread(1);
    rig_.mode(64, a_);
    rig_.mode(64, b_);
    MCM* mcm = a_->mcm;
    MemMap_Define(mcm, "slow", &kSlowDevice, kSlow, kSlow + 0xFFF, &log_);
    MemMap_Define(mcm, "fast", &kFastDevice, kFast, kFast + 0xFFF, &log_);
  }
  void TearDown() override { g_log = nullptr; }
  Rig rig_{ls_test::Keys{{"cpus", "2"}}};
  ThreadState* a_ = nullptr;
  ThreadState* b_ = nullptr;
  std::vector<std::string> log_;
};

TEST_F(GateTest, AStoreWaitsForAnotherThreadsSuspendedDeviceWrite) {
  Scene scene{&rig_, a_, b_, false};
  Run_Scene(&scene);
  ASSERT_EQ(scene.finished, 2);
  EXPECT_EQ(log_, (std::vector<std::string>{"slow begin", "B starts", "slow end", "A done", "fast"}));
}

TEST_F(GateTest, AStoreConditionalCannotInterleaveWithASuspendedStore) {
  Scene scene{&rig_, a_, b_, true};
  Run_Scene(&scene);
  ASSERT_EQ(scene.finished, 2);
  // The larx runs at once; the store conditional waits for the gate.
  EXPECT_EQ(log_, (std::vector<std::string>{"slow begin", "B starts", "B reserved", "slow end", "A done", "B stored"}));
  EXPECT_EQ(scene.b_cr0, 0b0010u);
}

}  // namespace
