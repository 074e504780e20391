// SMT: thread enables through CTRL and wake-up interrupts, run and stall with
// the processor following its threads, the thread events, priorities and the
// time quanta they give.
#include <tcl.h>

#include <string>

#include "common/processor/core/interrupts/interrupts.h"
#include "common/tcl/core/triggers.h"
#include "tests/unit/processor/except_test_support.h"

namespace {

// Calls the SMT functions directly on a rig and reads the results back from thread and processor
// fields. Each thread starts enabled, running and at priority 3, so a test first moves a thread
// away from that state and sets the MSR, TSCR or chip flag its path depends on. Priorities,
// enables and time quanta are linked: changing one thread's priority or switching it off also
// changes the other's smt_extra. Only the delayed-thread test runs the kernel, and the event test
// at the end reads its results through Tcl.
constexpr uint64_t SF = 0x8000000000000000ull, HV = 0x1000000000000000ull, PR = 0x4000, WE = 0x40000;

// or rX,rX,rX
uint32_t Or_Word(uint32_t x) { return (31u << 26) | (x << 21) | (x << 16) | (x << 11) | (444u << 1); }

// Writes the two fields directly instead of calling smt_ThreadDisable, so the processor's run
// state, the run counter and the stall cause keep their values.
void Disable(ThreadState* t) {
  t->enabled = 0;
  t->run_state = RUN_STATE_STALLED;
}

// The quantum follows the gap to the highest priority: no gap gives 0, one step 15, two steps
// 10000. Both threads must be recomputed on each call. In the {1, 1} row thread 0 is first set to
// 1 against thread 1's initial 3, and its extra must be back at 0 once thread 1 drops too.
TEST(ExceptSmt, QuantaFromTheHighestPriority) {
  struct Case {
    int p0, p1;
    uint64_t extra0, extra1;
  };
  const Case cases[] = {
      {3, 2, 0, 15}, {3, 1, 0, 10000}, {2, 2, 0, 0}, {2, 1, 0, 15}, {1, 3, 10000, 0}, {1, 1, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.p0) + "," + std::to_string(c.p1));
    ExceptRig rig(2);
    rig.t(1)->smt_extra = 77;  // a stale value is replaced
    Thread_Set_Priority(rig.t(0), c.p0);
    Thread_Set_Priority(rig.t(1), c.p1);
    EXPECT_EQ(rig.t(0)->smt_extra, c.extra0);
    EXPECT_EQ(rig.t(1)->smt_extra, c.extra1);
  }
}

TEST(ExceptSmt, DisablingTheFasterThreadSpeedsTheOtherUp) {
  ExceptRig rig(2);
  Thread_Set_Priority(rig.t(1), 1);
  EXPECT_EQ(rig.t(1)->smt_extra, 10000u);
  // A disabled thread no longer counts towards the highest priority, so thread 1 loses its 10000
  // without a new priority call of its own.
  smt_ThreadDisable(rig.t(0), nullptr);
  EXPECT_EQ(rig.t(1)->smt_extra, 0u);
}

TEST(ExceptSmt, CtrlWritesEnableAndDisable) {
  struct Case {
    const char* title;
    int writer;  // -1: no record (a command)
    uint32_t value;
    bool start_enabled[2];
    bool enabled_after[2];
  };
  // Bit 0x00800000 stands for thread 0 and 0x00400000 for thread 1. A set bit switches its thread
  // on. A clear bit switches off only the writing thread when there is a record, but every such
  // thread when there is none, which is why 0x80 from thread 0 leaves thread 1 on.
  const Case cases[] = {
      {"thread 1 writes 0x80: thread 0 on, thread 1 off", 1, 0x00800000, {false, true}, {true, false}},
      {"thread 0 writes 0xC0: thread 1 on, thread 0 stays", 0, 0x00C00000, {true, false}, {true, true}},
      {"thread 0 writes 0x80: thread 1 is not disabled by it", 0, 0x00800000, {true, true}, {true, true}},
      {"no record, 0x40: every thread whose bit is clear goes off", -1, 0x00400000, {true, true}, {false, true}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    ExceptRig rig(2);
    for (int i = 0; i < 2; i++) {
      if (!c.start_enabled[i]) Disable(rig.t(i));
      // A different address per thread, 0x9000 and 0x9004, shows that SRR0 receives the thread's
      // own old PC.
      rig.t(i)->PC.value = 0x9000 + 4 * i;
      // The extra 0x8000 makes this differ from the initial MSR, so the later check proves a reset
      // and not a leftover value.
      rig.t(i)->MSR.value = SF | HV | 0x8000;
    }
    IOPDesc* record = c.writer >= 0 ? rig.rec(c.writer) : nullptr;
    // The low bit sets the run latch, which is expected on the writer even in the rows where that
    // write turns the writer itself off.
    smt_WriteCTRL(c.writer >= 0 ? rig.t(c.writer) : rig.t(0), record, c.value | 1);
    for (int i = 0; i < 2; i++) {
      SCOPED_TRACE(i);
      EXPECT_EQ(rig.t(i)->enabled != 0, c.enabled_after[i]);
      EXPECT_EQ(rig.t(i)->run_state, c.enabled_after[i] ? RUN_STATE_RUNNING : RUN_STATE_STALLED);
      if (c.enabled_after[i] && !c.start_enabled[i]) {
        // Switched on by the CTRL write: reason 5, start address 0x100.
        EXPECT_EQ(rig.t(i)->PC.value, 0x100u);
        EXPECT_EQ(rig.t(i)->SRR0.value, 0x9000u + 4 * i);
        EXPECT_EQ(rig.t(i)->SRR1.value & 0x380000, 5u << 19);
        EXPECT_EQ(rig.t(i)->MSR.value, 0x9000000000000000ull);  // the initial MSR
        EXPECT_EQ(rig.t(i)->current_priority, 3);
      }
      if (!c.enabled_after[i] && c.start_enabled[i]) {
        EXPECT_EQ(rig.t(i)->stall_cause, STALL_CAUSE_SMT_DISABLE);
      }
    }
    ThreadState* writer = c.writer >= 0 ? rig.t(c.writer) : rig.t(0);
    EXPECT_EQ(writer->ctrl_run_latch, 1u);
  }
}

// With we_no_effect set, neither a disable call nor a rising WE bit may stop the thread; the
// disable call reports this by returning 0.
TEST(ExceptSmt, PowerSavingOffKeepsThreadsOn) {
  ExceptRig rig(2);
  rig.machine.we_no_effect = 1;
  EXPECT_EQ(smt_ThreadDisable(rig.t(1), nullptr), 0);
  EXPECT_EQ(rig.t(1)->enabled, 1u);
  uint64_t before = rig.t(1)->MSR.value;
  Thread_Wait_State_Change(rig.t(1), before, before | WE);
  EXPECT_EQ(rig.t(1)->run_state, RUN_STATE_RUNNING);
}

TEST(ExceptSmt, ProcessorFollowsItsThreads) {
  ExceptRig rig(2);
  ProcessorState* p = &rig.processor;
  smt_ThreadDisable(rig.t(0), nullptr);
  EXPECT_EQ(p->run_state, RUN_STATE_RUNNING);
  smt_ThreadDisable(rig.t(1), nullptr);
  EXPECT_EQ(p->run_state, RUN_STATE_STALLED);  // last thread stalls
  // The thread's run counter stands at 1 while it is stalled and must return to 0 on restart.
  EXPECT_EQ(counter_value(rig.t(1)->run_counter), 1);
  EXPECT_EQ(smt_ThreadEnableExternal(rig.t(1), SMT_REASON_CTRL, 0x100), 1);
  EXPECT_EQ(p->run_state, RUN_STATE_RUNNING);  // first thread restart
  EXPECT_EQ(counter_value(rig.t(1)->run_counter), 0);

  // A processor still in its initial state stays there.
  p->run_state = RUN_STATE_INIT;
  Disable(rig.t(0));
  smt_ThreadEnableExternal(rig.t(0), SMT_REASON_CTRL, 0x100);
  EXPECT_EQ(rig.t(0)->run_state, RUN_STATE_RUNNING);
  EXPECT_EQ(p->run_state, RUN_STATE_INIT);
}

TEST(ExceptSmt, WakeUpReasonsNeedTheirTscrBits) {
  struct Case {
    const char* title;
    int reason;
    uint32_t thread;
    uint32_t chip_revision;  // new chip revision flag
    uint32_t tscr;
    bool enabled;
  };
  // On the new chip each thread has its own decrementer bit, so the second row gives thread 0 only
  // thread 1's bit and expects it to stay off. The old chip accepts 0x200000 for thread 0.
  const Case cases[] = {
      {"decrementer, thread 0, new chip: 0x400000", SMT_REASON_DECREMENTER, 0, 1, 0x400000, true},
      {"decrementer, thread 0, new chip, only 0x200000", SMT_REASON_DECREMENTER, 0, 1, 0x200000, false},
      {"decrementer, thread 1, new chip: 0x200000", SMT_REASON_DECREMENTER, 1, 1, 0x200000, true},
      {"decrementer, thread 0, old chip: 0x200000", SMT_REASON_DECREMENTER, 0, 0, 0x200000, true},
      {"external: 0x100000", SMT_REASON_EXTERNAL, 1, 1, 0x100000, true},
      {"external without it", SMT_REASON_EXTERNAL, 1, 1, 0x200000, false},
      {"CTRL: unchecked", SMT_REASON_CTRL, 1, 1, 0, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    ExceptRig rig(2);
    rig.processor.new_chip_revision = c.chip_revision;
    ThreadState* t = rig.t(c.thread);
    Disable(t);
    t->TSCR.value = c.tscr;
    EXPECT_EQ(smt_ThreadEnableExternal(t, c.reason, 0x100), c.enabled ? 1 : 0);
    EXPECT_EQ(t->enabled != 0, c.enabled);
  }
}

// Thread 0 stays at 3, so raising thread 1 from 1 to 2 narrows the gap to one step and the quantum
// falls from 10000 to 15. The boost is temporary in form: set_priority keeps the 1.
TEST(ExceptSmt, EnabledThreadGetsABoostNotARestart) {
  ExceptRig rig(2);
  ThreadState* t = rig.t(1);
  Thread_Set_Priority(t, 1);
  t->TSCR.value = 0x80000;
  t->PC.value = 0x4444;
  EXPECT_EQ(smt_ThreadEnableExternal(t, SMT_REASON_EXTERNAL, 0x100), 0);
  EXPECT_EQ(t->current_priority, 2);
  EXPECT_EQ(t->set_priority, 1);
  EXPECT_EQ(t->PC.value, 0x4444u);
  EXPECT_EQ(t->smt_extra, 15u);
}

TEST(ExceptSmt, ManuallyDisabledThreadIsNotTurnedOn) {
  ExceptRig rig(2);
  pell_test::MessageCapture messages;
  ThreadState* t = rig.t(1);
  Disable(t);
  t->manually_disabled = 1;
  // The CTRL reason needs no TSCR bit, so the refusal here can come only from manually_disabled.
  EXPECT_EQ(smt_ThreadEnableExternal(t, SMT_REASON_CTRL, 0x100), 0);
  EXPECT_EQ(t->enabled, 0u);
  EXPECT_TRUE(messages.contains("Ignoring attempt to turn on thread 0:0:1 which is manually disabled"));
}

TEST(ExceptSmt, PriorityNops) {
  struct Case {
    const char* title;
    uint32_t word;
    uint64_t msr;
    uint32_t tscr;
    int before, after;
  };
  // Hypervisor state needs no TSCR bit, supervisor state (HV and PR both clear) needs 0x10000 for
  // priority 3, and problem state reaches only 2, with 0x8000. As an encoding example, or 1,1,1 is
  // 0x7C210B78, and the record form or. sets the last bit, giving 0x7C210B79.
  const Case cases[] = {
      {"or 31,31,31 is a plain no-op", Or_Word(31), SF | HV, 0, 2, 2},
      {"or 1,1,1 in hypervisor state", Or_Word(1), SF | HV, 0, 2, 1},
      {"or 3,3,3 in hypervisor state", Or_Word(3), SF | HV, 0, 2, 3},
      {"or 2,2,2 in problem state without TSCR 0x8000", Or_Word(2), SF | PR, 0x10000, 1, 1},
      {"or 2,2,2 in problem state with TSCR 0x8000", Or_Word(2), SF | PR, 0x8000, 1, 2},
      {"or 3,3,3 in problem state is never allowed", Or_Word(3), SF | PR, 0x8000, 1, 1},
      {"or 3,3,3 supervisor with TSCR 0x10000", Or_Word(3), SF, 0x10000, 1, 3},
      {"or 3,3,3 supervisor without it", Or_Word(3), SF, 0x8000, 1, 1},
      {"or. 1,1,1 is not the no-op form", Or_Word(1) | 1, SF | HV, 0, 2, 2},
      {"or 1,1,2 is not either", (31u << 26) | (1u << 21) | (1u << 16) | (2u << 11) | (444u << 1), SF | HV, 0, 2, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    ExceptRig rig(2);
    ThreadState* t = rig.t(1);
    Thread_Set_Priority(t, c.before);
    t->MSR.value = c.msr;
    t->TSCR.value = c.tscr;
    rig.rec(1)->word = c.word;
    Decode_Priority_Nop(rig.rec(1));
    EXPECT_EQ(t->current_priority, c.after);
    EXPECT_EQ(t->set_priority, c.after);
  }
}

// The same word in the same hypervisor state lowers the priority to 1 in the two-thread table, so
// the thread count alone makes the difference here.
TEST(ExceptSmt, PriorityNopOnASingleThreadDoesNothing) {
  ExceptRig rig(1);
  ThreadState* t = rig.t();
  t->MSR.value = SF | HV;
  rig.rec()->word = Or_Word(1);
  Decode_Priority_Nop(rig.rec());
  EXPECT_EQ(t->current_priority, 3);
  EXPECT_EQ(Thread_Priority_Check(rig.rec(), 1), nullptr);
}

TEST(ExceptSmt, TsrlAndTscrWrites) {
  ExceptRig rig(2);
  ThreadState* t = rig.t(1);
  // Puts 1 in the priority field; against thread 0's 3 that is a two-step gap, hence 10000.
  Set_TSRL(t, 1ull << 51);
  EXPECT_EQ(t->current_priority, 1);
  EXPECT_EQ(t->smt_extra, 10000u);
  Set_TSRL(t, 0);  // a zero priority field changes nothing
  EXPECT_EQ(t->current_priority, 1);

  rig.processor.new_chip_revision = 0;
  // Writing all ones exposes the writable bits. With the old chip flag 0x400000 is dropped while
  // 0x200000 stays, which matches the decrementer wake-up bits of that chip.
  Write_TSCR_Value(t, 0xFFFFFFFFu);
  EXPECT_EQ(t->TSCR.value, 0xF83D8000u);
}

TEST(ExceptSmt, WaitStateStallsAndResumes) {
  ExceptRig rig(2);
  ThreadState* t = rig.t(0);
  Thread_Wait_State_Change(t, SF, SF | WE);
  EXPECT_EQ(t->run_state, RUN_STATE_STALLED);
  EXPECT_EQ(t->stall_cause, STALL_CAUSE_MSR_WE);
  EXPECT_EQ(t->enabled, 1u);  // stalled, not disabled
  Thread_Wait_State_Change(t, SF | WE, SF);
  EXPECT_EQ(t->run_state, RUN_STATE_RUNNING);
  // The thread is running again at this point, so repeating the transition that stalled it above
  // shows that the option makes the WE change ineffective.
  rig.processor.options[PROC_OPT_RESERVE_MSR_WE_BIT] = 1;
  Thread_Wait_State_Change(t, SF, SF | WE);
  EXPECT_EQ(t->run_state, RUN_STATE_RUNNING);
}

TEST(ExceptSmt, HigherPriorityWakesADelayedSlowThread) {
  ExceptRig rig(2);
  ThreadState* slow = rig.t(1);
  Thread_Set_Priority(slow, 2);  // extra 15
  uint64_t woke_at = 0;
  // The delaying flag is held only around the delay, so the priority change at tick 10 finds a
  // sleeping job. Raising the thread to 3 clears its extra and ends the delay at tick 10 instead
  // of 1000.
  slow->job = rig.spawn("slow", [&] {
    slow->delaying = 1;
    current_delay_ticks(1000);
    slow->delaying = 0;
    woke_at = rig.now();
  });
  rig.spawn("raise", [&] {
    current_delay_ticks(10);
    Thread_Set_Priority(slow, 3);
  });
  rig.run();
  EXPECT_EQ(slow->smt_extra, 0u);
  EXPECT_EQ(woke_at, 10u);
}

// The thread events reach Tcl as one list argument whose words are passed
// as they are: a machine name with Tcl syntax in it is not substituted.
TEST(ExceptSmt, ThreadEventsCarryListWords) {
  pell_test::Simulator sim;  // the rig's shares it, so the triggers stay
  Tcl_Interp* interp = sim.interp();
  ASSERT_EQ(Tcl_Eval(interp,
                     "set ::stalls {}; set ::runs {}\n"
                     "proc stalled {args} { lappend ::stalls $args }\n"
                     "proc running {args} { lappend ::runs $args }"),
            TCL_OK);
  ASSERT_EQ(Assoc_Trigger_Set("THREAD_STALL", "stalled"), 1);
  ASSERT_EQ(Assoc_Trigger_Set("THREAD_RUN", "running"), 1);
  {
    ExceptRig rig(2);
    // If the name were evaluated as script, [exit 3] would end the test process and $x would name
    // an unset variable.
    rig.machine.name = const_cast<char*>("m [exit 3] $x");
    smt_ThreadDisable(rig.t(1), nullptr);
    smt_ThreadEnableExternal(rig.t(1), SMT_REASON_CTRL, 0x100);
    smt_ThreadDisable(rig.t(1), nullptr);
    smt_ThreadDisable(rig.t(1), nullptr);  // already disabled: no further event
  }
  // The Tcl status is not checked; a failing script returns its error message, which then fails
  // the comparison.
  auto eval = [interp](const std::string& script) {
    Tcl_Eval(interp, script.c_str());
    return std::string(Tcl_GetStringResult(interp));
  };
  EXPECT_EQ(eval("llength $::stalls"), "2");
  EXPECT_EQ(eval("llength $::runs"), "1");
  for (const char* list : {"::stalls", "::runs"}) {
    SCOPED_TRACE(list);
    // Builds a nested Tcl command that yields the argument list of the first recorded call. Its
    // single element is the event list, in which the name is braced because of its spaces and
    // brackets; taking word 1 returns the plain name.
    const std::string first = std::string("[lindex $") + list + " 0]";
    EXPECT_EQ(eval("llength " + first), "1");  // one argument
    EXPECT_EQ(eval("lindex " + first + " 0"), "sim {m [exit 3] $x} mcm 0 cpu 0 thread 1");
    EXPECT_EQ(eval("lindex " + first + " 0 1"), "m [exit 3] $x");
  }
}

}  // namespace
