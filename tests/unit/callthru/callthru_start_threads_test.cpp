// Starting other hardware threads through the call-through (codes 64 and
// 115) on a machine of two processors: the refusals, and the state a
// started processor's first thread is left in.
#include <string>

#include "common/mmdevice/maps/device_mgr.h"
#include "common/ppc-shared/callthrough.h"
#include "common/processor/core/registers/msr.h"
#include "common/tcl/core/triggers.h"
#include "tests/unit/callthru/callthru_test_support.h"

namespace {

using namespace callthru_test;

// Drives code 64 with a processor number, a start address and a value, then reads the effect from
// processor 1's own state and not from the answer alone. A refusal answers all ones, a start
// answers 1. Code 115 is tried once the threads of the calling processor are running, so it has
// none to take. CallThrough overwrites the caller's GPR3 and up, so a case loads its arguments
// afresh.
constexpr uint64_t kAll = ~uint64_t{0};

ProcessorState* Processor(Rig& rig, int n) {
  DeviceMgr* devices = rig.machine()->devices;
  return static_cast<ProcessorState*>(
      DeviceMgr__GetDevice(devices, DeviceMgr__GetDeviceMajorNum(devices, "Processor"), n));
}

TEST(CallthruStartThreads, StartCPURefusesItsOwnAndMissingProcessors) {
  Rig rig(Keys{{"cpus", "2"}});
  rig.start();
  struct Case {
    uint64_t cpu;
    const char* message;
  } cases[] = {
      {0, "SimStartCPU for your own cpu (0)"},
      {2, "you are not simulating enough processors, check your defaults.tcl"},
      {kAll - 5, "you are not simulating enough processors, check your defaults.tcl"},
  };
  // Processors 0 and 1 exist, so 2 is the first number too high. kAll - 5 is -6 when read as
  // signed, so a signed comparison with the processor count would let it through.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.cpu);
    MessageCapture out;
    EXPECT_EQ(CallThrough(rig, 64, {c.cpu, 0x2000, 7}), kAll);
    EXPECT_TRUE(out.contains(c.message)) << out.text();
    EXPECT_NE(Processor(rig, 1)->run_state, RUN_STATE_RUNNING);
  }
}

TEST(CallthruStartThreads, StartCPULeavesTheFirstThreadRunningAtTheAddressWithItsValue) {
  struct Case {
    uint64_t caller_msr;
    uint64_t start;
    uint64_t pc;
  } cases[] = {
      {MSR_SF, 0x123456789ABCDEF3ull, 0x123456789ABCDEF0ull},  // 64-bit caller: all bits, the low two clear
      {0, 0x123456789ABCDEF3ull, 0x9ABCDEF0ull},               // 32-bit caller: cut to 32 bits
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.caller_msr);
    pell_test::Simulator sim;
    ASSERT_EQ(Tcl_Eval(sim.interp(), "set ::runs {}; proc running {args} { lappend ::runs $args }"), TCL_OK);
    ASSERT_EQ(Assoc_Trigger_Set("THREAD_RUN", "running"), 1);
    Rig rig(Keys{{"cpus", "2"}});
    rig.start();
    rig.thread()->MSR.value = c.caller_msr | MSR_HV;
    ProcessorState* p1 = Processor(rig, 1);
    ThreadState* target = &p1->threads[0];
    // Stalled and disabled beforehand, so that the running state and the enabled flag found below
    // must come from the call.
    target->run_state = RUN_STATE_STALLED;
    target->enabled = 0;
    EXPECT_EQ(CallThrough(rig, 64, {1, c.start, 0xFEEDull}), 1u);
    EXPECT_EQ(target->PC.value, c.pc & Reg64_Mask(&target->PC));
    EXPECT_EQ(target->next_pc, target->PC.value);
    EXPECT_EQ(target->GPR[3].value, 0xFEEDull);
    // Both callers expect the same MSR: a 32-bit caller has its address cut, yet the new thread
    // starts in 64-bit mode.
    EXPECT_EQ(target->MSR.value, 0x8000000000000002ull & Reg64_Mask(&target->MSR));
    EXPECT_EQ(target->run_state, RUN_STATE_RUNNING);
    EXPECT_TRUE(target->enabled);
    EXPECT_EQ(p1->run_state, RUN_STATE_RUNNING);
    // The proc collects its arguments as a list, so the trigger's single argument shows up in
    // braces.
    Tcl_Eval(sim.interp(), "lindex $::runs end");
    EXPECT_EQ(std::string(Tcl_GetStringResult(sim.interp())), "{sim m mcm 0 cpu 1 thread 0}");
    Assoc_Trigger_Clear("THREAD_RUN");
  }
}

TEST(CallthruStartThreads, PthreadCreateWithEveryThreadRunningFindsNoneFree) {
  Rig rig;
  rig.start();
  for (int i = 0; i < rig.cpu()->thread_count; ++i) Thread_Switch_To_Running(rig.thread(i), "test");
  const uint64_t before = rig.thread()->GPR[1].value;
  MessageCapture out;
  CallThrough(rig, 115, {0x3000, 0x10000, 1});
  EXPECT_TRUE(out.contains("Can't find a free CPU or thread on which to start new pthread")) << out.text();
  EXPECT_EQ(rig.thread()->GPR[1].value, before);
}

}  // namespace
