// Guest synchronisation through the call-through, one thread at a time:
// the refusals of the lock tables, kernel locks whose identifiers hash to
// one row, gate handles, the sleep and the thread timers. (Threads that
// wait on each other are run by tests/shell/callthru_guest_sync.sh.)
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "common/ppc-shared/callthrough.h"
#include "common/ppc-shared/guest_sync.h"
#include "tests/unit/callthru/callthru_test_support.h"

namespace {

using namespace callthru_test;

constexpr uint64_t kMinus1 = ~uint64_t{0};

// One call with GPR4 as given; GPR3 as the call left it.
uint64_t Call(Rig& rig, int code, uint64_t gpr4) {
  ThreadState* t = rig.thread();
  t->GPR[3].value = static_cast<uint64_t>(code);
  t->GPR[4].value = gpr4;
  EXPECT_EQ(Sim_CallThrough(t->iop), 1) << code;
  return t->GPR[3].value;
}

// The first row an identifier probes, as the key table computes it.
int Row_Of(int32_t k) {
  const double x = k * 0.6180339887;
  return static_cast<int>((x - std::floor(x)) * 16384);
}

TEST(CallthruGuestSync, LockNumbersOutsideTheTableAreRefused) {
  struct Case {
    int code;
    int64_t number;
    const char* fatal;
  } cases[] = {
      {137, 16384, "You have allocated too many user-level locks.  Maximum is 16384\n"},
      {137, -1, "You have allocated too many user-level locks.  Maximum is 16384\n"},
      {140, 16384, "1: Access to an invalid user-level lock (16384)\n"},
      {140, -5, "1: Access to an invalid user-level lock (-5)\n"},
      {141, 16384, "2: Access to an invalid user-level lock (16384)\n"},
      {139, 16384, "3: Access to an invalid user-level lock (16384)\n"},
      // A lock that was never made or taken.
      {139, 12, "3: Access to an invalid user-level lock (12)\n"},
      {146, 99, "3: Access to an invalid kernel-level lock (99)\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.code) + " " + std::to_string(c.number));
    Rig rig;
    rig.start();
    MessageCapture out;
    EXPECT_EQ(Call(rig, c.code, static_cast<uint64_t>(c.number)), kMinus1);
    EXPECT_EQ(out.fatals(), std::vector<std::string>{c.fatal}) << out.text();
  }
}

TEST(CallthruGuestSync, AUserLockIsTakenOnceUntilItIsUnlocked) {
  Rig rig;
  rig.start();
  MessageCapture out;
  // 16383 is the last row; lock takes a row that was never created.
  for (int64_t number : {int64_t{0}, int64_t{16383}}) {
    SCOPED_TRACE(number);
    EXPECT_EQ(Call(rig, 140, number), 140u);
    EXPECT_EQ(Call(rig, 141, number), 0u);
    EXPECT_EQ(Call(rig, 139, number), 139u);
    EXPECT_EQ(Call(rig, 141, number), 1u);
    EXPECT_EQ(Call(rig, 141, number), 0u);
    EXPECT_EQ(Call(rig, 139, number), 139u);
  }
  // Create leaves GPR3 alone and the lock free.
  EXPECT_EQ(Call(rig, 137, 42), 137u);
  EXPECT_EQ(Call(rig, 141, 42), 1u);
  EXPECT_TRUE(out.fatals().empty()) << out.text();
}

// Identifiers that hash to one row get rows of their own; identifier 0 is
// a lock like the others. Each row is taken and released on its own.
TEST(CallthruGuestSync, KernelLocksWhoseIdentifiersShareARowWorkIndependently) {
  const int32_t a = 1;
  int32_t b = a + 1;
  while (Row_Of(b) != Row_Of(a)) ++b;
  int32_t c = -1;
  while (Row_Of(c) != Row_Of(a)) --c;
  Rig rig;
  rig.start();
  ThreadState* t = rig.thread();
  t->PC.value = 0x4000;
  MessageCapture out;
  for (int32_t id : {a, b}) EXPECT_EQ(Call(rig, 147, static_cast<uint32_t>(id)), 147u);
  std::vector<std::string> entered;
  // b + 5476 is what a probe that stored its stepped key would have put in
  // b's row.
  for (int32_t id : {a, b, c, 0, b + 5476}) {
    out.clear();
    EXPECT_EQ(Call(rig, 144, static_cast<uint32_t>(id)), 1u) << id;
    ASSERT_EQ(out.plain().rfind("TRY LOCK: Entered lock ", 0), 0u) << out.text();
    entered.push_back(out.plain());
  }
  for (size_t i = 0; i < entered.size(); ++i)
    for (size_t j = i + 1; j < entered.size(); ++j) EXPECT_NE(entered[i], entered[j]);
  const std::string row_a = std::to_string(Row_Of(a));
  EXPECT_EQ(entered[0], "TRY LOCK: Entered lock " + row_a + ", proc 0, PC 0x0000000000004000\n");

  out.clear();
  EXPECT_EQ(Call(rig, 144, a), 0u);
  EXPECT_EQ(out.plain(), "TRY LOCK: Failed to get lock " + row_a + ", proc 0, PC 0x0000000000004000\n");
  out.clear();
  EXPECT_EQ(Call(rig, 146, a), 146u);
  EXPECT_EQ(out.plain(), "UNLOCK: Exited lock " + row_a + ", proc 0, PC 0x0000000000004000\n");
  // a is free again; b, c and 0 are still held.
  EXPECT_EQ(Call(rig, 144, b), 0u);
  EXPECT_EQ(Call(rig, 144, c), 0u);
  EXPECT_EQ(Call(rig, 144, 0), 0u);
  out.clear();
  EXPECT_EQ(Call(rig, 145, a), 145u);
  EXPECT_EQ(out.plain(), "LOCK: Entered lock " + row_a + ", proc 0, PC 0x0000000000004000\n");
  EXPECT_TRUE(out.fatals().empty()) << out.text();
}

// The key table holds 16,384 identifiers; then the probe gives up instead
// of running on, and the identifiers already there still work.
TEST(CallthruGuestSync, AFullKeyTableRefusesNewKernelLocks) {
  Rig rig;
  rig.start();
  MessageCapture out;
  for (int32_t id = 1; id <= 16384; ++id)
    if (Call(rig, 147, static_cast<uint32_t>(id)) != 147u) FAIL() << "refused " << id;
  EXPECT_TRUE(out.fatals().empty()) << out.text().substr(0, 400);
  struct Case {
    int code;
    const char* fatal;
  } cases[] = {
      {147, "You have allocated too many kernel-level locks.  Maximum is 16384\n"},
      {144, "2: Access to an invalid kernel-level lock (-7)\n"},
      {145, "1: Access to an invalid kernel-level lock (-7)\n"},
      {146, "3: Access to an invalid kernel-level lock (-7)\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    out.clear();
    EXPECT_EQ(Call(rig, c.code, static_cast<uint32_t>(-7)), kMinus1);
    EXPECT_EQ(out.fatals(), std::vector<std::string>{c.fatal}) << out.text();
  }
  out.clear();
  EXPECT_EQ(Call(rig, 144, 9000), 1u);
  EXPECT_EQ(Call(rig, 146, 9000), 146u);
  EXPECT_TRUE(out.fatals().empty()) << out.text();
}

// Handles are small table indexes; one that names no gate is refused with
// a warning, a freed handle is given again.
TEST(CallthruGuestSync, GateHandlesAreIndexesOfTheGateTable) {
  Rig rig;
  rig.start();
  MessageCapture out;
  const uint64_t first = Call(rig, 132, 2);
  const uint64_t second = Call(rig, 132, 1);
  EXPECT_EQ(first, 0u);
  EXPECT_EQ(second, 1u);
  EXPECT_EQ(Call(rig, 134, first), 134u);
  EXPECT_EQ(Call(rig, 135, first), 135u);
  EXPECT_EQ(Call(rig, 133, first), 133u);
  EXPECT_TRUE(out.warnings().empty()) << out.text();
  for (uint64_t handle : {first, uint64_t{2}, uint64_t{0x7FFF12345678}, kMinus1})
    for (int code : {133, 134, 135}) {
      SCOPED_TRACE(std::to_string(code) + " " + std::to_string(handle));
      out.clear();
      EXPECT_EQ(Call(rig, code, handle), kMinus1);
      EXPECT_EQ(out.warnings(), std::vector<std::string>{"No gate has the handle " +
                                                         std::to_string(static_cast<long long>(handle))});
    }
  EXPECT_EQ(Call(rig, 132, 1), first);
  EXPECT_EQ(Call(rig, 135, second), 135u);
}

TEST(CallthruGuestSync, SleepMovesTheCycleCountOnByItsCycles) {
  for (uint64_t cycles : {uint64_t{0}, uint64_t{1}, uint64_t{250}}) {
    SCOPED_TRACE(cycles);
    Rig rig;  // the processor does not run: only the step's job does
    uint64_t moved = 0;
    RunInKernel(rig, 10, [&] {
      const uint64_t before = Call(rig, 127, 0);
      EXPECT_EQ(Call(rig, 131, cycles), 131u);
      moved = Call(rig, 127, 0) - before;
    });
    EXPECT_EQ(moved, cycles);
  }
}

// Start then accumulate, twice: both intervals add up, not what lay between
// them; the two sets are apart, and code 37 clears them.
TEST(CallthruGuestSync, ThreadTimersAccumulateTheirIntervals) {
  Rig rig;  // the processor does not run: only the step's job does
  MessageCapture out;
  RunInKernel(rig, 10, [&] {
    Call(rig, 167, 0);
    Call(rig, 167, 3);  // set B
    current_delay_ticks(100);
    Call(rig, 168, 0);
    current_delay_ticks(50);
    Call(rig, 167, 0);
    current_delay_ticks(30);
    Call(rig, 168, 0);
    Call(rig, 168, 3);
  });
  EXPECT_EQ(SimSync_TimerAccumulated(0, 0), 130u);
  EXPECT_EQ(SimSync_TimerAccumulated(0, 1), 180u);
  Call(rig, 37, 0);
  EXPECT_EQ(SimSync_TimerAccumulated(0, 0), 0u);
  EXPECT_EQ(SimSync_TimerAccumulated(0, 1), 0u);

  // A thread index past the timers: a warning and nothing else.
  ThreadState* t = rig.thread();
  const uint32_t index = t->device_number;
  t->device_number = 512;
  out.clear();
  RunInKernel(rig, 10, [&] {
    Call(rig, 167, 0);
    current_delay_ticks(10);
    EXPECT_EQ(Call(rig, 168, 0), 168u);
  });
  t->device_number = index;
  EXPECT_EQ(out.warnings().size(), 2u) << out.text();
  EXPECT_TRUE(out.contains("Thread 512 has no thread timer")) << out.text();
  EXPECT_EQ(SimSync_TimerAccumulated(511, 0), 0u);
}

// A barrier of one participant or fewer lets its caller through at once,
// before code 148 and after it, cycle after cycle.
TEST(CallthruGuestSync, ABarrierOfOneOrFewerDoesNotWait) {
  Rig rig;  // the processor does not run: only the step's job does
  const int64_t counts[] = {1, 0, -1, INT32_MIN, 1};
  RunInKernel(rig, 10, [&] {
    for (int64_t n : counts) EXPECT_EQ(Call(rig, 138, static_cast<uint64_t>(n)), 138u) << n;
    Call(rig, 148, 0);
    for (int64_t n : counts) EXPECT_EQ(Call(rig, 138, static_cast<uint64_t>(n)), 138u) << n;
  });
}

}  // namespace
