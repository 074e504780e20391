// Time base, decrementers, hypervisor decrementer and PURR following the
// kernel's simulated time: one time-base cycle is 10 ticks in these rigs
// (core clock 1000 Hz, time base 100 Hz, ticks at 1000 Hz).
#include <string>

#include "common/processor/core/interrupts/interrupts.h"
#include "tests/unit/processor/except_test_support.h"

namespace {

// Checks that the time base, both decrementers and PURR are computed from simulated time when they
// are read or written, not advanced by a running count. Some tests move the clock by hand with
// set_now and read the registers back at chosen ticks. Others spawn kernel jobs and call run, so
// that the wakeup itself is measured; these need a job that sets stop to end the run. The later
// tests cover how elapsed time is divided between threads and how far a thread may run before a
// decrementer is due.
constexpr uint64_t SF = 0x8000000000000000ull, HV = 0x1000000000000000ull, EE = 0x8000;

// A cycle that has begun counts as a whole one: tick 10 still reads 1, and tick 11 already reads
// 2.
TEST(ExceptTimeBase, FollowsKernelTimeRoundedUpToWholeCycles) {
  ExceptRig rig;
  ProcessorState* p = &rig.processor;
  struct Step {
    uint64_t ticks;
    uint64_t tb;
  };
  const Step steps[] = {{0, 0}, {1, 1}, {10, 1}, {11, 2}, {995, 100}, {1000, 100}};
  for (const Step& s : steps) {
    rig.set_now(s.ticks);
    EXPECT_EQ(Read_Time_Base(p), s.tb) << s.ticks;
  }
}

// A write sets a new base that later reads count on from, so each expected value is the last one
// written plus the cycles passed since.
TEST(ExceptTimeBase, WritesIncludingBackwardsAndHalves) {
  ExceptRig rig;
  pell_test::MessageCapture messages;
  ExceptFlags flags({DEBUG_PPC_TB_DEC});
  ProcessorState* p = &rig.processor;
  rig.set_now(1000);  // TB 100
  Write_TB(p, 0x1122334455667788ull);
  EXPECT_EQ(Read_Time_Base(p), 0x1122334455667788ull);
  rig.set_now(1050);  // five cycles later
  EXPECT_EQ(Read_Time_Base(p), 0x112233445566778Dull);
  // A half write leaves the other half of the current value alone, and with the clock still at
  // 1050 no cycle is added between these checks.
  Write_TBL(p, 0x10);
  EXPECT_EQ(Read_Time_Base(p), 0x1122334400000010ull);
  Write_TBU(p, 0xAABBCCDD);
  EXPECT_EQ(Read_Time_Base(p), 0xAABBCCDD00000010ull);
  EXPECT_EQ(Read_TBU(p), 0xAABBCCDDu);
  EXPECT_EQ(Read_TBL(p), 0x10u);
  // Backwards is allowed and only traced.
  Write_TB(p, 3);
  EXPECT_EQ(Read_Time_Base(p), 3u);
  EXPECT_TRUE(
      messages.contains("0:0: setting timebase backwards: is 0xAABBCCDD00000010; setting to 0x0000000000000003"));
  EXPECT_TRUE(messages.contains("0:0: write time base (TB) to 0x0000000000000003"));
  // Three cycles after tick 1050, the time of the backwards write, so the 3 written there has
  // grown to 6.
  rig.set_now(1080);
  EXPECT_EQ(Read_Time_Base(p), 6u);
}

// The registers are written before the option goes on, and must then hold those values however far
// the clock moves.
TEST(ExceptTimeBase, FreezeOptionHoldsTbDecAndHdec) {
  ExceptRig rig;
  ProcessorState* p = &rig.processor;
  ThreadState* t = rig.t();
  t->MSR.value = SF;
  rig.set_now(100);
  Write_TB(p, 50);
  Write_DEC(t, 500);
  Write_HDEC(p, 700);
  p->options[PROC_OPT_FREEZE_TIME_BASE_AND_DEC] = 1;
  for (uint64_t ticks : {200, 5000, 90000}) {
    rig.set_now(ticks);
    EXPECT_EQ(Read_Time_Base(p), 50u);
    EXPECT_EQ(Read_DEC(t), 500u);
    EXPECT_EQ(HDEC_Current(p), 700u);
  }
}

// Freeze_TB and Thaw_TB act on the whole processor, so the decrementers of both threads stop and
// resume with the time base. The 490 cycles spent frozen must not be made up after the thaw:
// thread 0 goes from 990 to 987, not to 497.
TEST(ExceptTimeBase, FreezeAndThawResumeFromTheFrozenValues) {
  ExceptRig rig(2);
  ProcessorState* p = &rig.processor;
  rig.set_now(0);
  Write_DEC(rig.t(0), 1000);
  Write_DEC(rig.t(1), 2000);
  rig.set_now(100);  // 10 cycles
  Freeze_TB(p);
  rig.set_now(5000);
  EXPECT_EQ(Read_Time_Base(p), 10u);
  EXPECT_EQ(Read_DEC(rig.t(0)), 990u);
  EXPECT_EQ(Read_DEC(rig.t(1)), 1990u);
  Thaw_TB(p);
  rig.set_now(5030);  // 3 more cycles
  EXPECT_EQ(Read_Time_Base(p), 13u);
  EXPECT_EQ(Read_DEC(rig.t(0)), 987u);
  EXPECT_EQ(Read_DEC(rig.t(1)), 1987u);
}

TEST(ExceptTimeBase, MachineWithoutKernelIsReported) {
  ExceptRig rig;
  pell_test::MessageCapture messages;
  tsim* sim = rig.machine.sim;
  rig.machine.sim = nullptr;
  EXPECT_EQ(TB_Now(&rig.processor), 0u);
  EXPECT_TRUE(messages.contains("tsim in machine is NULL!!!!"));
  // The pointer is put back before the rig goes out of scope, so its teardown finds the machine as
  // it was built.
  rig.machine.sim = sim;
}

// The decrementer job in the kernel: when the DECREMENTER exception reaches
// the (single) thread, the scheduler wakes the thread, which releases its
// run counter; the watcher notes the tick.
struct DecRun {
  // The watcher captures this object, so a DecRun must outlive the rig's run. The counter has to
  // be set to 1 before the run starts, otherwise the watcher's wait would have nothing to hold it
  // back and would note too early a tick.
  explicit DecRun(ExceptRig& rig) : rig(rig) {
    rig.t()->MSR.value = SF | EE;
    rig.t()->run_state = RUN_STATE_STALLED;
    rig.start_dec_jobs();
    counter_set(rig.t()->run_counter, 1);
    rig.spawn("watcher", [this, &rig] {
      counter_wait(rig.t()->run_counter);
      raised_at = rig.now();
      rig.stop = 1;
    });
  }
  ExceptRig& rig;
  uint64_t raised_at = 0;
};

// The job is already asleep until the expiry of the first value, 101 cycles from tick 0. The
// smaller value falls due sooner, so the write itself must wake the job or the exception would
// come late.
TEST(ExceptDecrementer, RewriteWithSmallerValueWakesTheJob) {
  ExceptRig rig;
  DecRun run(rig);
  ThreadState* t = rig.t();
  rig.spawn("writer", [&] {
    Write_DEC(t, 100);
    current_delay_ticks(200);  // DEC 80
    Write_DEC(t, 5);
  });
  rig.run();
  // Six time-base cycles after the write DEC reads -1.
  EXPECT_EQ(run.raised_at, 200u + 60u);
  EXPECT_EQ(rig.pending_kinds(), "DECREMENTER");
  EXPECT_EQ(DEC_Current(t), 0xFFFFFFFFu);
}

// A larger value only moves the expiry back, so the sleeping job is left alone and corrects
// itself. At tick 1010, 81 cycles after the second write, DEC is 1000 - 81 = 919, which is the
// 0x397 in the message.
TEST(ExceptDecrementer, RewriteWithLargerValueDoesNotWakeTheJob) {
  ExceptRig rig;
  pell_test::MessageCapture messages;
  ExceptFlags flags({DEBUG_PPC_TB_DEC});
  DecRun run(rig);
  ThreadState* t = rig.t();
  rig.spawn("writer", [&] {
    Write_DEC(t, 100);
    current_delay_ticks(200);  // DEC 80
    Write_DEC(t, 1000);
  });
  rig.run();
  EXPECT_TRUE(messages.contains("no resched on cur=0x00000050 new=0x000003E8"));
  // The job wakes at the old expiry (tick 1010), finds DEC positive and
  // sleeps again for what is left.
  EXPECT_TRUE(messages.contains("DEC_Job (0:0):  Positive DEC on wakeup 0x397"));
  EXPECT_EQ(run.raised_at, 200u + 1001u * 10u);
}

// Bit 31 is the sign, so 0x80000000 is already negative. No kernel run takes place here, which
// shows that the write queues the exception without help from the job.
TEST(ExceptDecrementer, NegativeWriteRaisesAtOnceOnlyWithEE) {
  struct Case {
    const char* title;
    uint64_t msr;
    const char* pending;
  };
  const Case cases[] = {
      {"EE on: queued by the write", SF | EE, "DECREMENTER"},
      {"EE off: nothing queued", SF, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    ExceptRig rig;
    ThreadState* t = rig.t();
    t->MSR.value = c.msr;
    Write_DEC(t, 0x80000000u);
    EXPECT_EQ(rig.pending_kinds(), c.pending);
  }
}

// With time frozen DEC never counts down, so the job takes the largest positive value as its
// distance: 2147483647 + 1 cycles of 10 ticks make the 21474836480 in the message.
TEST(ExceptDecrementer, FrozenJobSleepsInTwoToThe31CycleSteps) {
  ExceptRig rig;
  pell_test::MessageCapture messages;
  ExceptFlags flags({DEBUG_PPC_TB_DEC});
  rig.processor.options[PROC_OPT_FREEZE_TIME_BASE_AND_DEC] = 1;
  rig.start_dec_jobs();
  rig.spawn("stop", [&] { rig.stop = 1; });
  rig.run();
  EXPECT_TRUE(messages.contains("Set DEC for 0:0 (2147483647) to happen in 21474836480t"));
}

TEST(ExceptDecrementer, InitStartsAtTheLargestPositiveValue) {
  ExceptRig rig;
  ThreadState* t = rig.t();
  rig.set_now(300);
  // A leftover value that DEC_Init must overwrite; the count then starts from the current tick,
  // 300, rather than from 0.
  t->decrementer->value = 17;
  DEC_Init(t);
  EXPECT_EQ(Read_DEC(t), 0x7fffffffu);
  rig.set_now(310);
  EXPECT_EQ(Read_DEC(t), 0x7ffffffeu);
}

// HDEC belongs to the processor, but each thread decides by its own LPCR and MSR whether to take
// the exception: HDICE must be on, and a thread in hypervisor state also needs EE.
TEST(ExceptHdec, NegativeWriteRaisesOnEveryThreadThatPassesTheTest) {
  ExceptRig rig(3);
  struct ThreadSetup {
    uint64_t msr;
    uint64_t lpcr;
    bool raised;
  };
  const ThreadSetup setups[] = {
      {SF, 0x1, true},             // HDICE, not hypervisor
      {SF | HV, 0x1, false},       // hypervisor with EE off
      {SF | HV | EE, 0x0, false},  // HDICE off
  };
  for (int i = 0; i < 3; i++) {
    rig.t(i)->MSR.value = setups[i].msr;
    rig.t(i)->LPCR.value = setups[i].lpcr;
  }
  Write_HDEC(&rig.processor, 0xFFFFFFF0u);
  for (int i = 0; i < 3; i++) {
    SCOPED_TRACE(i);
    EXPECT_EQ(rig.pending_kinds(i), setups[i].raised ? "HV_DECREMENTER" : "");
  }
  // The pending mark is kept once for the processor, even though two of the three threads did not
  // take the exception.
  EXPECT_EQ(rig.processor.hdec_pending, 1u);
  ASSERT_NE(rig.t(0)->pending, nullptr);
  EXPECT_EQ(rig.t(0)->pending->use_srr, 0u);
}

// The value 100 reaches -1 after 101 cycles, not 100, hence tick 1010.
TEST(ExceptHdec, JobRaisesWhenTheValueTurnsNegative) {
  ExceptRig rig;
  ThreadState* t = rig.t();
  t->MSR.value = SF;
  t->LPCR.value = 0x1;
  t->run_state = RUN_STATE_STALLED;
  counter_set(t->run_counter, 1);
  uint64_t raised_at = 0;
  rig.spawn("writer", [&] { Write_HDEC(&rig.processor, 100); });
  rig.spawn("watcher", [&] {
    counter_wait(t->run_counter);
    raised_at = rig.now();
    rig.stop = 1;
  });
  rig.run();
  EXPECT_EQ(raised_at, 101u * 10u);
  EXPECT_EQ(rig.pending_kinds(), "HV_DECREMENTER");
}

// Time-base cycles are split in proportion to the instructions each thread ran since the last
// sync. Giving the remainder to the last thread that ran keeps the sum equal to the advance: for
// 1/2 over 10 cycles, 3.33 rounds to 3 and the other thread gets 7.
TEST(ExceptPurr, SharesTheTimeBaseByInstructions) {
  struct Case {
    uint64_t instructions[2];
    uint64_t tb_advance;
    uint64_t growth[2];
  };
  // The first share rounds to nearest, the last thread with instructions
  // takes what remains.
  const Case cases[] = {
      {{300, 100}, 400, {300, 100}},
      {{1, 2}, 10, {3, 7}},
      {{2, 1}, 10, {7, 3}},  // 6.67 rounds up
      {{0, 5}, 10, {0, 10}},
      {{7, 0}, 10, {10, 0}},
      {{0, 0}, 10, {0, 0}},  // nothing ran: nothing to share
      {{4, 4}, 0, {0, 0}},   // no time passed
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.instructions[0]) + "/" + std::to_string(c.instructions[1]));
    ExceptRig rig(2);
    rig.t(0)->PURR.value = 1000;
    rig.t(1)->PURR.value = 2000;
    // Sets the starting point for time and instruction counts, so that only what is added below is
    // shared.
    Sync_PURR(rig.t(0));
    rig.t(0)->instruction_count += c.instructions[0];
    rig.t(1)->instruction_count += c.instructions[1];
    rig.set_now(c.tb_advance * 10);
    // This read settles both threads; the next one, at the same tick, must add nothing further.
    EXPECT_EQ(Get_PURR(rig.t(1)), 2000 + c.growth[1]);
    EXPECT_EQ(Get_PURR(rig.t(0)), 1000 + c.growth[0]);
  }
}

// The product of advance and instructions, 2^42 times 3 * 2^40, does not fit in 64 bits, so a
// plain multiply before the divide would give a wrong share.
TEST(ExceptPurr, LargeCountsDoNotOverflowTheShare) {
  ExceptRig rig(2);
  Sync_PURR(rig.t(0));
  rig.t(0)->instruction_count = 3ull << 40;
  rig.t(1)->instruction_count = 1ull << 40;
  rig.set_now((1ull << 40) * 10 * 4);  // TB advances 2^42
  Sync_PURR(rig.t(0));
  EXPECT_EQ(rig.t(0)->PURR.value, 3ull << 40);
  EXPECT_EQ(rig.t(1)->PURR.value, 1ull << 40);
}

// Set_PURR also closes the interval up to now. Thread 0's ten instructions are used up by it, so
// the next ten cycles all go to thread 1 and thread 0 stays at 5.
TEST(ExceptPurr, SetRebasesTheShares) {
  ExceptRig rig(2);
  rig.t(0)->instruction_count = 10;
  rig.set_now(100);
  Set_PURR(rig.t(0), 5);
  EXPECT_EQ(rig.t(0)->PURR.value, 5u);
  rig.t(1)->instruction_count = 10;
  rig.set_now(200);
  EXPECT_EQ(Get_PURR(rig.t(0)), 5u);
  EXPECT_EQ(rig.t(1)->PURR.value, 10u);
}

// The result is counted from the point already reached in the chunk and never exceeds the limit.
// DEC 30 is 300 core cycles, less 100 elapsed, which leaves 200. The last case needs arithmetic
// wider than 32 bits, since 429496730 * 10 is 2^32 + 4.
TEST(ExceptHorizon, CyclesUntilTheDecrementer) {
  // One time-base cycle is 10 core cycles.
  struct Case {
    const char* title;
    uint64_t msr;
    uint32_t dec;
    uint32_t elapsed, limit;
    uint32_t horizon;
  };
  const Case cases[] = {
      {"EE off: the limit", SF, 5, 0, 500, 500},
      {"already negative: 0", SF | EE, 0xFFFFFFFFu, 0, 500, 0},
      {"due before the limit", SF | EE, 30, 100, 500, 200},
      {"due beyond the limit", SF | EE, 300, 100, 500, 500},
      {"due exactly at the limit: the limit", SF | EE, 60, 100, 500, 500},
      {"already passed in this chunk: 0", SF | EE, 5, 50, 500, 0},
      {"an expiry 2^32 + 4 core cycles away is far, not 4", SF | EE, 429496730u, 0, 500, 500},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    ExceptRig rig;
    ThreadState* t = rig.t();
    t->MSR.value = c.msr;
    t->decrementer->value = c.dec;
    EXPECT_EQ(Thread_Event_Horizon(t, c.elapsed, c.limit), c.horizon);
  }
}

TEST(ExceptHorizon, HypervisorDecrementerNeedsHdice) {
  ExceptRig rig;
  ThreadState* t = rig.t();
  t->MSR.value = SF | EE;
  rig.processor.hdec = 19;  // expires after 20 time-base cycles, 200 core cycles
  EXPECT_EQ(HDEC_Horizon(t, 0, 500), 500u);
  t->LPCR.value = 0x1;
  EXPECT_EQ(HDEC_Horizon(t, 0, 500), 200u);
  // The combined horizon takes the hypervisor decrementer in as well: 200 core cycles less the 50
  // elapsed.
  EXPECT_EQ(Thread_Event_Horizon(t, 50, 500), 150u);
}

// Cycles become ticks and then cycles of the target clock: 7 time-base cycles are 70 ticks, and so
// 70 core cycles. Without a source clock, or with one that has no domain, the count comes back
// unchanged.
TEST(ExceptHorizon, ConversionGoesThroughTicks) {
  ExceptRig rig;
  EXPECT_EQ(TimeDomain_ConvertCycles(7, &rig.processor.timebase_clock, rig.processor.clock), 70u);
  EXPECT_EQ(TimeDomain_ConvertCycles(71, rig.processor.clock, &rig.processor.timebase_clock), 8u);  // rounded up
  EXPECT_EQ(TimeDomain_ConvertCycles(9, nullptr, rig.processor.clock), 9u);
  Clock_Spec loose{};
  EXPECT_EQ(TimeDomain_ConvertCycles(9, &loose, rig.processor.clock), 9u);  // no domain
}

}  // namespace
