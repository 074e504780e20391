// Thread-control registers (CTRL, TSRL/TSRR, TSCR, TST), the MSR queries and
// the forced forms of CR.
#include <string>

#include "common/processor/core/interrupts/exceptions.h"
#include "tests/unit/processor/regs_test_support.h"

using pell_test::MessageCapture;
using regs_test::Contains;
using regs_test::Count;
using regs_test::Keys;
using regs_test::Machine;
using regs_test::Mfspr;
using regs_test::Msr_For;
using regs_test::Mtspr;
using regs_test::Record;

namespace {

// Each expected value is a set of flags ORed together: 0x80000000 or 0x40000000 names thread 0 or
// 1 as the reader, 0x800000 and 0x400000 are the enables of threads 0 and 1, and 0x8000 and 0x4000
// are their run latches. In these rows the lowest bit is 1 exactly when the reader's own latch is.
// The third row gives 0x80000000 + 0x800000 + 0x4000 = 0x80804000, so a disabled thread's latch
// still shows.
TEST(ThreadControl, ReadCtrlAssemblesEveryThread) {
  Machine m(Keys{{"processor/number_of_threads", "2"}});
  ProcessorState* p = m.cpu(0);
  struct Case {
    uint32_t enabled0, enabled1, latch0, latch1;
    int reader;
    uint32_t value;
  } cases[] = {
      {1, 1, 1, 1, 1, 0x40C0C001},
      {1, 1, 1, 1, 0, 0x80C0C001},
      {1, 0, 0, 1, 0, 0x80804000},
      {0, 1, 1, 0, 1, 0x40408000},
      {0, 0, 0, 0, 1, 0x40000000},
  };
  for (const Case& c : cases) {
    p->threads[0].enabled = c.enabled0;
    p->threads[1].enabled = c.enabled1;
    p->threads[0].ctrl_run_latch = c.latch0;
    p->threads[1].ctrl_run_latch = c.latch1;
    EXPECT_EQ(Read_CTRL(&p->threads[c.reader], nullptr), c.value) << std::hex << c.value;
    Record r(&p->threads[c.reader], Mfspr(3, SPR_CTRL_RO));
    // With a null thread the reader has to come from the instruction record, and the result must
    // not change.
    EXPECT_EQ(Read_CTRL(nullptr, r.get()), c.value);
  }
}

TEST(ThreadControl, ThreadStatusOfTheOtherThread) {
  struct Case {
    uint32_t chip;
    uint64_t value;
  } cases[] = {{CHIP_DD1_0, 0x0010000000000000ull}, {CHIP_DD1_1, 0x0010000000000000ull}, {CHIP_DD2_0, 0}};
  // One capture spans all three machines, so the single warning expected at the end covers both
  // DD1 rows.
  MessageCapture capture;
  for (const Case& c : cases) {
    Machine m(Keys{{"processor/number_of_threads", "2"}});
    ProcessorState* p = m.cpu(0);
    p->chip_version = c.chip;
    p->threads[1].enabled = 0;
    // Priority 2 shifted left by 51 is 0x0010000000000000, the nonzero status expected below.
    p->threads[1].current_priority = 2;
    Record r(&p->threads[0], Mfspr(3, SPR_TSRR_RO));
    // The read completes in problem state, so this register needs no privilege.
    p->threads[0].MSR.value = Msr_For(regs_test::PROBLEM);
    EXPECT_EQ(micro_mfspr(r.get()), 1);
    EXPECT_EQ(p->threads[0].GPR[3].value, c.value) << std::hex << c.chip;
    // The thread's own status is suppressed while it is disabled.
    EXPECT_EQ(Thread_Status(&p->threads[1], nullptr, 1), 0u);
    // Enabling the thread brings its priority back on each chip, which shows that the zero above
    // came from the enable and not from the priority.
    p->threads[1].enabled = 1;
    EXPECT_EQ(Thread_Status(&p->threads[1], nullptr, 1), 0x0010000000000000ull);
  }
  EXPECT_EQ(Count(capture.warnings(), "DD1.0 HW Errata #190 - HW will return nonzero priority for TSR of disabled "
                                      "thread."),
            1);
}

TEST(ThreadControl, OtherThreadOutsideTwoThreadProcessors) {
  {
    MessageCapture capture;
    Machine m(Keys{{"processor/number_of_threads", "1"}});
    ThreadState* t = m.thread();
    // Callers cannot assume that the result is a different thread: with one thread per processor
    // they get their own pointer back and a warning.
    EXPECT_EQ(OTHER_THREAD(t), t);  // no second thread: the thread answers for itself
    EXPECT_TRUE(Contains(capture.warnings(), "calling OTHER_THREAD when threads/cpu = 1"));
  }
  Machine two(Keys{{"processor/number_of_threads", "2"}});
  EXPECT_EQ(OTHER_THREAD(two.thread(0, 0)), two.thread(0, 1));
  EXPECT_EQ(OTHER_THREAD(two.thread(0, 1)), two.thread(0, 0));
}

TEST(ThreadControl, TstKeepsTwentyBits) {
  Machine m(Keys{{"processor/number_of_threads", "2"}});
  ThreadState* t = m.thread();
  t->MSR.value = Msr_For(regs_test::HYPERVISOR);
  // All ones in the source show which bits survive: 0xFFFFF is the low 20. The stored field is
  // checked directly, so the cut happens on the write.
  t->GPR[6].value = ~0ull;
  Record r(t, Mtspr(SPR_TST, 6));
  EXPECT_EQ(micro_mtspr(r.get()), 1);
  EXPECT_EQ(m.cpu(0)->TST.value, 0xFFFFFull);
}

TEST(ThreadControl, TscrIsSharedOnTheFirstChips) {
  struct Case {
    uint32_t chip;
    bool shared;
  } cases[] = {{CHIP_DD1_0, true}, {CHIP_DD1_1, true}, {CHIP_DD2_0, false}, {CHIP_DD3_0, false}};
  for (const Case& c : cases) {
    Machine m(Keys{{"processor/number_of_threads", "2"}});
    ProcessorState* p = m.cpu(0);
    p->chip_version = c.chip;
    // The binding picks its target by chip version, so it has to run again after chip_version is
    // changed on a machine that is already built.
    for (int i = 0; i < 2; i++) Thread_TSCR_Bind(&p->threads[i]);
    EXPECT_EQ(p->threads[0].tscr == p->threads[1].tscr, c.shared) << std::hex << c.chip;
    EXPECT_EQ(p->threads[0].tscr == &p->shared_TSCR, c.shared);
    *p->threads[0].tscr = 0x12340000;
    // A value stored through thread 0 reaches thread 1 only when both point at the shared
    // register.
    EXPECT_EQ(Read_TSCR(&p->threads[1]) == 0x12340000u, c.shared);
  }
}

TEST(MsrQueries, MfmsrAddsTheSimulatorBit) {
  struct Case {
    uint64_t bit;
  } cases[] = {{0}, {0x30000000}};
  for (const Case& c : cases) {
    Machine m;
    ThreadState* t = m.thread();
    m.cpu(0)->zorva_msr_bit = c.bit;
    Record r(t, 0x7C6000A6);  // mfmsr r3
    EXPECT_EQ(Read_MSR_mfmsr(r.get()), 1);
    // The bit is ORed into the target register's copy; with a zero bit the plain MSR comes back.
    EXPECT_EQ(t->GPR[3].value, t->MSR.value | c.bit);
  }
}

TEST(MsrQueries, ModeBits) {
  Machine m;
  ThreadState* t = m.thread();
  t->MSR.value = MSR_SF | MSR_DR;
  Record r(t, 0x60000000);
  EXPECT_EQ(Thread_Is_64bit(t, nullptr), 1);
  EXPECT_EQ(Thread_Data_Relocate(r.get()), 1);
  // Only instruction relocation is on here, so a data query that looked at the wrong relocation
  // bit would fail.
  t->MSR.value = MSR_IR;
  EXPECT_EQ(Thread_Is_64bit(t, r.get()), 0);
  EXPECT_EQ(Thread_Data_Relocate(r.get()), 0);
}

TEST(ForcedForms, CrReadAndWrite) {
  Machine m;
  ThreadState* t = m.thread();
  MessageCapture capture;
  DebugFlag_Set(DEBUG_GPR, 1);
  // Forced access must work on a CR marked invalid and leave it marked so, as checked after both
  // calls. The write keeps just the low 32 bits of its argument.
  t->CR.valid = 0;
  CR_Write_Forced(t, 0xFFFFFFFF12345678ull);
  EXPECT_EQ(CR_Read_Guessed(t), 0x12345678u);
  // The trace flag is on only around the two calls whose messages are checked, and is cleared so
  // that it does not stay on for later tests.
  DebugFlag_Set(DEBUG_GPR, 0);
  EXPECT_EQ(t->CR.valid, 0u);
  auto lines = capture.texts(MSG_KIND_DEBUG_MESSAGE);
  EXPECT_TRUE(Contains(lines, "CR (forced) <- 0x12345678"));
  EXPECT_TRUE(Contains(lines, "CR (guessed) -> 0x12345678"));
}

TEST(RegisterReset, InitialValuesComeBackAtReset) {
  Machine m(Keys{{"processor/number_of_threads", "2"}, {"processor/initial/CTR", "0x77"}});
  ProcessorState* p = m.cpu(0);
  for (int i = 0; i < 2; i++) {
    ThreadState* t = &p->threads[i];
    // Overwriting the registers first proves that the values below come from the reset and not
    // from building the machine.
    t->CTR.value = 1;
    t->PC.value = 0x5000;
    t->GPR[7].value = 9;
  }
  Reset_Thread_Registers(p);
  for (int i = 0; i < 2; i++) {
    ThreadState* t = &p->threads[i];
    // The configured initial value goes to both threads, while GPR 7, which has no key here,
    // returns to zero.
    EXPECT_EQ(t->CTR.value, 0x77u);
    EXPECT_EQ(t->PC.value, 0x100u);
    EXPECT_EQ(t->next_pc, 0x100u);
    EXPECT_EQ(t->GPR[7].value, 0u);
    EXPECT_EQ(t->MSR.value, 0x9000000000000000ull);
    // PIR is the one register checked here that differs between the threads: it holds the thread's
    // index.
    EXPECT_EQ(t->PIR.value, static_cast<uint32_t>(i));
  }
  EXPECT_EQ(p->run_state, RUN_STATE_INIT);
  EXPECT_EQ(p->threads[0].enabled, 1u);
}

}  // namespace
