// Processor and thread creation from a machine's configuration, the values
// every register holds after the closing reset, and a teardown that leaves
// nothing behind.
#include <algorithm>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "common/processor/config/time_domain.h"
#include "common/processor/core/interrupts/exceptions.h"
#include "common/utils/base_object.h"
#include "tests/unit/processor/regs_test_support.h"

using machine_test::Census;
using regs_test::Keys;
using regs_test::Machine;

namespace {

time_domain* Domain(GenericMachine* m, const char* name) { return TimeDomain_FindByName(&m->domains.head, name); }

TEST(ProcessorCreate, NamesAndTimeBaseDomainsFollowTheTopology) {
  struct Case {
    const char* cpus;
    const char* threads;
    std::vector<std::string> thread_names;  // cpu 0's, then cpu 1's
    std::vector<std::string> domains;
  } cases[] = {
      {"1", "1", {"0:0"}, {"timebase"}},
      {"1", "2", {"0:0:0", "0:0:1"}, {"timebase"}},
      {"2", "1", {"0:0", "0:1"}, {"timebase-0", "timebase-1"}},
      {"2", "2", {"0:0:0", "0:0:1", "0:1:0", "0:1:1"}, {"timebase-0", "timebase-1"}},
  };
  for (const Case& c : cases) {
    Machine m(Keys{{"cpus", c.cpus}, {"processor/number_of_threads", c.threads}});
    ASSERT_NE(m.get(), nullptr);
    std::vector<std::string> names;
    for (int cpu = 0; cpu < m.cpus(); cpu++) {
      ProcessorState* p = m.cpu(cpu);
      EXPECT_EQ(p->name, "0:" + std::to_string(cpu));
      EXPECT_EQ(p->cpu_number, cpu);
      for (int t = 0; t < p->thread_count; t++) names.push_back(p->threads[t].name);
      EXPECT_EQ(p->timebase_domain, Domain(m.get(), c.domains[cpu].c_str())) << c.domains[cpu];
    }
    EXPECT_EQ(names, c.thread_names) << c.cpus << " cpus, " << c.threads << " threads";
  }
}

TEST(ProcessorCreate, ResetLeavesTheArchitectedStartValues) {
  Machine m(Keys{{"cpus", "2"}, {"processor/number_of_threads", "2"}});
  for (int cpu = 0; cpu < 2; cpu++) {
    ProcessorState* p = m.cpu(cpu);
    EXPECT_EQ(p->run_state, RUN_STATE_INIT);
    for (int t = 0; t < 2; t++) {
      ThreadState* th = &p->threads[t];
      EXPECT_EQ(th->PC.value, 0x100u);
      EXPECT_EQ(th->MSR.value, 0x9000000000000000ull);
      EXPECT_EQ(th->MSR.valid, 1u);
      EXPECT_EQ(th->address_width, 64u);
      EXPECT_EQ(th->problem_state, 0u);
      // PIR: the CPU number shifted by PIR_bits_for_thread (1 by default), OR the thread.
      EXPECT_EQ(th->PIR.value, static_cast<uint32_t>(cpu << 1 | t));
      EXPECT_EQ(th->instruction_limit, ~0ull);
      EXPECT_EQ(th->current_priority, 3);
    }
    // The closing reset's CTRL write enables thread 0 only.
    EXPECT_EQ(p->threads[0].enabled, 1u);
    EXPECT_EQ(p->threads[1].enabled, 0u);
    EXPECT_EQ(p->threads[1].run_state, RUN_STATE_STALLED);
    EXPECT_EQ(p->threads[1].stall_cause, STALL_CAUSE_SETUP);
  }
}

TEST(ProcessorCreate, SingleThreadedProcessorStaysStalled) {
  Machine m(Keys{{"processor/number_of_threads", "1"}});
  ThreadState* t = m.thread();
  EXPECT_EQ(t->run_state, RUN_STATE_STALLED);
  EXPECT_EQ(t->stall_cause, STALL_CAUSE_SETUP);
  EXPECT_EQ(m.cpu(0)->run_state, RUN_STATE_INIT);
  // No thread-control SPRs on a single-threaded processor.
  EXPECT_EQ(SPR_Is_Defined(m.cpu(0), SPR_TSRL), 0);
  EXPECT_EQ(SPR_Is_Defined(m.cpu(0), SPR_TSCR), 0);
  EXPECT_EQ(SPR_Is_Defined(m.cpu(0), SPR_CTRL), 1);
}

TEST(ProcessorCreate, PirBaseFromBitsForThread) {
  struct Case {
    int cpu;
    int64_t bits;
    uint32_t base;
  } cases[] = {
      {3, 1, 6}, {3, 0, 6}, {3, -5, 6}, {3, 4, 48}, {3, 31, 0x80000000u}, {3, 32, 0}, {3, 63, 0}, {3, 65, 6},
  };
  for (const Case& c : cases) EXPECT_EQ(Processor_PIR_Base(c.cpu, c.bits), c.base) << c.bits;
}

TEST(ProcessorCreate, PirOfEveryThreadWithConfiguredBits) {
  struct Case {
    const char* bits;
    uint32_t cpu1_thread1;
  } cases[] = {{"0", 3}, {"2", 5}, {"32", 1}};
  for (const Case& c : cases) {
    Machine m(Keys{{"cpus", "2"}, {"processor/number_of_threads", "2"}, {"processor/PIR_bits_for_thread", c.bits}});
    EXPECT_EQ(m.thread(1, 1)->PIR.value, c.cpu1_thread1) << c.bits;
    EXPECT_EQ(m.thread(0, 1)->PIR.value, 1u) << c.bits;
  }
}

TEST(ProcessorCreate, RealModeAddressMask) {
  EXPECT_EQ(Processor_Real_Mode_Mask(42), 0x3FFFFFFFFFFull);
  EXPECT_EQ(Processor_Real_Mode_Mask(64), ~0ull);
  EXPECT_EQ(Processor_Real_Mode_Mask(1), 1ull);
  Machine m(Keys{{"processor/real_mode_address_bits", "42"}});
  EXPECT_EQ(m.cpu(0)->real_mode_address_mask, 0x3FFFFFFFFFFull);
}

TEST(ProcessorCreate, ThreadsAreRegisteredByName) {
  Machine m(Keys{{"processor/number_of_threads", "2"}});
  ThreadState* t = m.thread(0, 1);
  EXPECT_STREQ(ObjectList_Name(t->registry_number), "0:0:1");
  EXPECT_EQ(ObjectList_Kind(t->registry_number), OBJECT_KIND_THREAD);
  EXPECT_EQ(ObjectList_Pointer(t->registry_number), t);
  EXPECT_STREQ(ObjectList_Name(static_cast<int>(m.cpu(0)->registry_number)), "0:0");
  EXPECT_STREQ(Thread_Name(t), "0:0:1");
  EXPECT_EQ(Thread_Machine(t), m.get());
  EXPECT_EQ(Thread_Processor_Thread_Count(t), 2);
  // The machine-wide thread numbers are the "Thread" minors.
  EXPECT_EQ(m.thread(0, 0)->device_number, 0u);
  EXPECT_EQ(t->device_number, 1u);
}

TEST(ProcessorCreate, ExternalDecodersPushOnTheFront) {
  Machine m;
  ThreadState* t = m.thread();
  int a = 0, b = 0;
  auto fn = [](void*, uint32_t, int) { return 0; };
  ThreadState_register_decoder(t, fn, &a);
  ThreadState_register_decoder(t, fn, &b);
  ASSERT_NE(t->external_decoders, nullptr);
  EXPECT_EQ(t->external_decoders->argument, &b);
  EXPECT_EQ(t->external_decoders->next->argument, &a);
}

TEST(ProcessorCreate, StandaloneStartsWithFloatingPointAndVectorOn) {
  Machine m(Keys{{"standalone-app", "on"}});
  ThreadState* t = m.thread();
  EXPECT_EQ(t->MSR.value & (MSR_FP | MSR_VMX), MSR_FP | MSR_VMX);
  EXPECT_EQ(t->MSR.value & (MSR_SF | MSR_HV), MSR_SF | MSR_HV);
  EXPECT_EQ(m.cpu(0)->real_mode_address_mask, ~0ull);
  // VSCR[NJ] set, as a Linux process starts.
  EXPECT_EQ(t->VSCR.value, 0x00010000u);
}

TEST(ProcessorCreate, AMachineThatIsNoStandaloneApplicationKeepsTheVscrResetValue) {
  Machine m;
  EXPECT_EQ(m.thread()->VSCR.value, 0u);
}

TEST(ProcessorTeardown, LeavesNoProcessorRecordsBehind) {
  Census census;
  {
    Machine m(Keys{{"cpus", "2"}, {"processor/number_of_threads", "2"}});
    ASSERT_EQ(m.cpus(), 2);
  }
  auto live = census.live();
  // A thread's IOPDesc goes back to the global free list, which lives for the program.
  for (const char* tag : {"ProcessorState", "ThreadState", "Register_File", "reg_desc_table_entry", "SPR_Entry",
                          "ex_spr_reg", "ERAT_Struct", "ExternalDecoder_t", "uint64"})
    EXPECT_EQ(live.count(tag), 0u) << tag << " x" << live[tag];
}

// Interrupts still waiting when the machine quits (scheduled, the raised
// external line, one on the thread's own instruction record) are never
// delivered: their records go back to the pool, which gives them out again.
TEST(ProcessorTeardown, UndeliveredInterruptsGoBackToThePool) {
  pell_test::Simulator sim;  // outlives the machine: the pool is emptied only at its quit
  std::set<PowerPCException*> waiting;
  {
    Machine m;
    ThreadState* t = m.thread();
    PowerPCException* decrementer = Exception_New(t, nullptr, INTERRUPT_DECREMENTER);
    ScheduleException(t, decrementer, "test");
    raise_persistent_exception(t, 0);
    PowerPCException* program = Exception_New(t, nullptr, INTERRUPT_PROGRAM);
    Exception_Post(t, t->iop, program, "test");
    ASSERT_NE(t->external_slot, nullptr);
    waiting = {decrementer, t->external_slot, program};
    ASSERT_EQ(waiting.size(), 3u);
  }
  // The pool hands back its newest records first; other records the quit
  // gave back may come among them.
  std::vector<PowerPCException*> again;
  for (int i = 0; i < 8; i++) again.push_back(Exception_Pool_Alloc(nullptr, nullptr));
  for (PowerPCException* e : waiting)
    EXPECT_NE(std::find(again.begin(), again.end(), e), again.end()) << Interrupt_Table_Name(e->kind);
  for (PowerPCException* e : again) Exception_Free(e);
}

}  // namespace
