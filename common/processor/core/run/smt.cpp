// SMT threads: enable and disable, run and stall, priorities and quanta.
#include "common/processor/core/run/smt.h"

#include <string>

#include "common/machines/machine/generic_machine.h"
#include "common/processor/core/emitter/emitter.h"
#include "common/processor/core/interrupts/except_internal.h"
#include "common/processor/core/mcm.h"
#include "common/processor/core/registers/msr.h"
#include "common/processor/core/interrupts/ppc_tb_dec.h"
#include "common/processor/core/processor_hooks.h"
#include "common/processor/core/registers/spr.h"
#include "common/processor/core/registers/thread_regs.h"
#include "common/tcl/core/triggers.h"
#include "common/tsim/src/tsim.h"

using namespace except_detail;

// Rows: the highest current priority among the processor's enabled threads;
// columns: the thread's own current priority (1 low, 2 medium, 3 high).
const int64_t SMT_Quantum_Table[3][3] = {
    {0, -1, -1},
    {15, 0, -1},
    {10000, 15, 0},
};

namespace {

// MSR bits left out of the saved SRR1. They include 0x380000, where smt_SetEnable puts the wake-up
// reason, so no MSR bit can mix with it.
constexpr uint64_t SRR1_MSR_CLEARED = 0x783F0000;
constexpr uint32_t TSCR_WAKE_DEC_THREAD0 = 0x400000;  // chips DD2.0 and later, thread 0
constexpr uint32_t TSCR_WAKE_DEC = 0x200000;
constexpr uint32_t TSCR_WAKE_EXTERNAL = 0x100000;
constexpr uint32_t TSCR_BOOST = 0x80000;
constexpr uint32_t TSCR_SUPERVISOR_PRIORITY = 0x10000;
constexpr uint32_t TSCR_USER_PRIORITY = 0x8000;
// TSCR bits that can be written on chips without the new revision: the dispatch count in the top
// five bits and the flags above, except TSCR_WAKE_DEC_THREAD0, which this mask always clears.
constexpr uint32_t TSCR_OLD_CHIP_MASK = 0xF83D8000;

// "THREAD_RUN" and "THREAD_STALL": one argument, the list
// {sim <machine> mcm <n> cpu <n> thread <n>}.
void Fire_Thread_Event(ThreadState* thread, const char* event) {
  const char* machine = thread->machine && thread->machine->name ? thread->machine->name : "";
  std::string mcm = std::to_string(thread->mcm ? thread->mcm->number : 0);
  std::string cpu = std::to_string(thread->processor ? thread->processor->cpu_number : 0);
  std::string index = std::to_string(thread->index);
  Raise_Assoc_Trigger_Words(event, {"sim", machine, "mcm", mcm, "cpu", cpu, "thread", index});
}

// Maps priorities 1 to 3 to table indexes 0 to 2 and clamps the rest, so 0 gives 0 and 7 gives 2.
// SMT_Quantum_Table has three rows and columns, and an unclamped value would read past it.
int Priority_Index(int priority) {
  if (priority < 1) return 0;
  if (priority > 3) return 2;
  return priority - 1;
}

// The return address an SMT wake-up saves, as an interrupt would.
uint64_t Wakeup_Return_Address(ThreadState* thread, uint64_t msr) {
  uint64_t address = thread->PC.value;
  // In 32-bit mode (MSR_SF clear) such a processor saves only the low half of the address, so a PC
  // of 0x100000104 is saved as 0x104. The sticky option keeps all 64 bits.
  if (Has_Option(thread, PROC_OPT_POWERPC_V2) && !Has_Option(thread, PROC_OPT_PC_STICKY) && !(msr & MSR_SF))
    address &= 0xFFFFFFFFull;
  return address & ~3ull;
}

void Emit_MCM_Record(ThreadState* thread, int tag) {
  // The tag is tested before a record is taken, so a disabled tag uses up no record. Without a
  // free record the event is dropped and the caller carries on.
  if (!Emitter_Tag_Enabled(tag)) return;
  emit_data* record = emitter_next_record();
  if (!record) return;
  emitter_fill_header_mcm(record, tag, thread->mcm);
  Emitter_Publish(record);
}

}  // namespace

// ---------------------------------------------------------------------------
// Run and stall.

void Thread_Switch_To_Stalled(ThreadState* thread, uint32_t cause, const char* text) {
  ProcessorState* processor = thread->processor;
  // The PURR is synced while run_state still says running; after the change below, the sync would
  // see the thread as stalled already.
  if (thread->run_state == RUN_STATE_RUNNING) Sync_PURR(thread);
  // A thread that is already stalled keeps its first stall_cause and raises no second THREAD_STALL
  // trigger. The run counter and the cycle core hook below are still served on such a repeated
  // call.
  if (thread->run_state != RUN_STATE_STALLED) {
    thread->run_state = RUN_STATE_STALLED;
    thread->stall_cause = cause;
    EXC_TRACE(CPUSTATE, thread, "Thread %s: put in stall state (%s)", thread->name, text);
    Fire_Thread_Event(thread, "THREAD_STALL");
  }
  if (thread->run_counter) counter_set(thread->run_counter, 1);
  Processor_Hooks.cycle_core.thread_changing_state(thread);
  if (!processor) return;
  // The processor stalls only with its last running thread. With two threads, stalling thread 0
  // while thread 1 runs returns here, and the later stall of thread 1 goes on to stop the
  // processor.
  for (int i = 0; i < processor->thread_count; i++)
    if (processor->threads[i].run_state == RUN_STATE_RUNNING) return;
  // Only the step from running to stalled reports the processor as inactive. This keeps the call
  // paired with Machine_ProcessorGoingActive in Thread_Switch_To_Running; a repeated stall must
  // not report it twice.
  if (processor->run_state == RUN_STATE_RUNNING) {
    Machine_ProcessorGoingInactive(thread->machine);
    processor->run_state = RUN_STATE_STALLED;
    Processor_Wakeup(processor);
    EXC_TRACE(CPUSTATE, thread, "CPU %s: put in stall state by %s", processor->name, "last thread stalls");
  }
}

void Thread_Switch_To_Running(ThreadState* thread, const char* text) {
  ProcessorState* processor = thread->processor;
  if (thread->run_state != RUN_STATE_RUNNING) {
    // Synced before run_state changes, so the time up to now is accounted under the old state.
    Sync_PURR(thread);
    thread->run_state = RUN_STATE_RUNNING;
    EXC_TRACE(CPUSTATE, thread, "Thread %s: put in run state (%s)", thread->name, text);
    Fire_Thread_Event(thread, "THREAD_RUN");
  }
  // Set on every call, also when the thread was running already. Leaving a wait state therefore
  // enables the thread too.
  thread->enabled = 1;
  if (thread->run_counter) counter_set(thread->run_counter, 0);
  if (!processor) return;
  // Only a stalled processor is reported active again, by the first of its threads to restart. One
  // still in RUN_STATE_INIT keeps that state, and the hook below is not called for it.
  if (processor->run_state == RUN_STATE_STALLED) {
    Machine_ProcessorGoingActive(thread->machine);
    EXC_TRACE(CPUSTATE, thread, "CPU %s: put in run state by %s", processor->name, "first thread restart");
    processor->run_state = RUN_STATE_RUNNING;
    Processor_Wakeup(processor);
  }
  if (processor->run_state != RUN_STATE_INIT) Processor_Hooks.cycle_core.thread_changing_state(thread);
}

int Thread_Can_Progress(const ThreadState* thread) {
  const ProcessorState* processor = thread->processor;
  if (!processor || thread->manually_disabled) return 0;
  if (processor->run_state != RUN_STATE_RUNNING && processor->run_state != RUN_STATE_STALLED) return 0;
  // The test is on enabled, not on run_state: a thread stalled by the MSR WE bit is still enabled
  // and counts as able to progress, since an interrupt may end its wait.
  if (thread->enabled || processor->thread_count <= 1) return 1;
  // Switched off on a multithreaded processor: only the wake-up bits of the
  // TSCR let a decrementer or external interrupt switch it on.
  const uint32_t dec_wake =
      processor->new_chip_revision && thread->index == 0 ? TSCR_WAKE_DEC_THREAD0 : TSCR_WAKE_DEC;
  return (TSCR_Value(thread) & (dec_wake | TSCR_WAKE_EXTERNAL)) != 0;
}

// ---------------------------------------------------------------------------
// Enable and disable.

int smt_SetEnable(ThreadState* thread, IOPDesc* record, int reason, uint64_t start_pc) {
  (void)record;
  // Switches a disabled thread on at start_pc as if it took an interrupt: checks that the reason
  // may wake it, saves the old PC and MSR in SRR0 and SRR1, then sets the new PC and MSR. Returns
  // 1 only when the thread was switched on, and 0 when it was on already or the wake-up was
  // refused.
  ProcessorState* processor = thread->processor;
  EXC_TRACE(SMT, thread, "smt_ThreadEnable enabled=%d, reason=%d, start_pc=0x%016llX", thread->enabled, reason,
            static_cast<ull>(start_pc));
  if (thread->enabled) {
    // A thread that is already on needs no wake-up, but these reasons may still lift it from low
    // to medium priority.
    if (reason == 2 || reason == SMT_REASON_DECREMENTER || reason == SMT_REASON_EXTERNAL) Thread_Priority_Boost(thread);
    return 0;
  }
  uint32_t tscr = TSCR_Value(thread);
  if (reason == SMT_REASON_DECREMENTER) {
    // On the new chip revision thread 0 has its own decrementer wake-up bit, 0x400000; other
    // threads, and all threads of older chips, use 0x200000.
    uint32_t wake =
        processor && processor->new_chip_revision && thread->index == 0 ? TSCR_WAKE_DEC_THREAD0 : TSCR_WAKE_DEC;
    if (!(tscr & wake)) {
      EXC_TRACE(SMT, thread, "smt_SetEnable(), DECREMENTER interrupt... canceling because wakeup not enabled");
      return 0;
    }
  } else if (reason == SMT_REASON_EXTERNAL) {
    if (!(tscr & TSCR_WAKE_EXTERNAL)) return 0;
  } else if (reason == -1) {
    // Reason -1 skips the wake-up checks and is saved as 0. Left as it is, it would set all three
    // reason bits in SRR1.
    reason = 0;
  }
  // A manual disable wins over every reason, including ones that the TSCR allows. The test comes
  // before any register is touched, so a refused wake-up leaves the thread's state as it was.
  if (thread->manually_disabled) {
    WARNING(2, "Ignoring attempt to turn on thread %s which is manually disabled", thread->name);
    return 0;
  }

  thread->enabled = 1;
  // The old MSR must be read here: it decides the width of the saved address and goes into SRR1,
  // and MSR_Set_Initial replaces it further down.
  uint64_t msr = MSR_Read(thread);
  uint64_t srr0 = Wakeup_Return_Address(thread, msr) & Reg64_Mask(&thread->SRR0);
  thread->SRR0.value = srr0;
  thread->SRR0.valid = 1;
  // The reason goes into three bits starting at bit 19: reason 3 gives 3 << 19 = 0x180000. The
  // 0x380000 mask keeps a larger number from spilling into the neighbouring bits.
  uint64_t srr1 =
      ((msr & ~SRR1_MSR_CLEARED) | ((static_cast<uint64_t>(reason) << 19) & 0x380000)) & Reg64_Mask(&thread->SRR1);
  thread->SRR1.value = srr1;
  thread->SRR1.valid = 1;
  EXC_TRACE(GPR, thread, "SRR1 <- 0x%016llX", static_cast<ull>(srr1));

  // The PC is replaced only after SRR0 was built from it; done earlier, the thread would save its
  // new start address as its return address.
  thread->last_written_pc = start_pc;
  thread->next_pc = start_pc;
  thread->PC.value = start_pc & Reg64_Mask(&thread->PC);
  thread->PC.valid = 1;
  MSR_Set_Initial(thread);

  EXC_TRACE(SMT, thread, "SetEnable(%s): SRR0 0x%016llX, SRR1 0x%016llX, reason %d", thread->name,
            static_cast<ull>(srr0), static_cast<ull>(srr1), reason);
  EXC_TRACE(TRACKER, thread,
            "Thread Wake-Up SAVE: SRR0=0x%016llX, SRR1=0x%016llX, reason %d (New PC:0x%016llX==0x%016llX "
            "MSR:0x%016llX) LPID=%d",
            static_cast<ull>(srr0), static_cast<ull>(srr1), reason, static_cast<ull>(start_pc),
            static_cast<ull>(thread->PC.value), static_cast<ull>(thread->MSR.value),
            processor ? static_cast<int>(processor->LPIDR.value) : 0);
  Thread_Switch_To_Running(thread, "smt enable bit set 1");
  // The thread wakes at high priority whatever it had before. This also recomputes the quanta of
  // all enabled threads, so enabled must be set by then for the thread to be counted.
  Thread_Set_Priority(thread, 3);
  return 1;
}

int smt_ThreadEnableExternal(ThreadState* thread, int reason, uint64_t start_pc) {
  // Wake-ups from outside an instruction have no record of their own, so a freshly initialised one
  // for this thread stands in. It lives on the stack and is valid only during the call.
  IOPDesc substitute;
  IOPDesc_Init(&substitute, thread);
  return smt_SetEnable(thread, &substitute, reason, start_pc);
}

// Returns 1 when the thread was switched off, and 0 when it was off already or the machine's
// we_no_effect setting suppresses the change.
int smt_ThreadDisable(ThreadState* thread, IOPDesc* record) {
  EXC_TRACE(SMT, thread, "smt_ThreadDisable enabled=%d", thread->enabled);
  if (!thread->enabled) return 0;
  if (thread->machine && thread->machine->we_no_effect) return 0;
  // Cleared before the quanta are recomputed below, so this thread no longer counts towards the
  // highest priority. If it was the only high thread, a remaining low one drops from an extra of
  // 10000 to 0.
  thread->enabled = 0;
  Processor_Hooks.cycle_core.thread_disable_flush(thread, record);
  EXC_TRACE(SMT, thread, "Disable(%s): SRR0 0x%016llX, SRR1 0x%016llX", thread->name,
            static_cast<ull>(thread->SRR0.value), static_cast<ull>(thread->SRR1.value));
  Thread_Switch_To_Stalled(thread, STALL_CAUSE_SMT_DISABLE, "smt enable bit set 0");
  DefineThreadTimeQuantums(thread);
  return 1;
}

// A command belongs to no instruction, so the flush hook in smt_ThreadDisable receives a null
// record here.
int Thread_Stall_Command(ThreadState* thread) { return smt_ThreadDisable(thread, nullptr); }

void smt_WriteCTRL(ThreadState* thread, IOPDesc* record, uint32_t value) {
  // The instruction's own thread counts as the writer when there is one; the thread argument
  // matters only for writes without a record or with a record that names no thread.
  ThreadState* writer = record && record->thread ? record->thread : thread;
  ProcessorState* processor = writer->processor;
  writer->ctrl_run_latch = value & 1;
  // Bit 0 of the value is the writer's run latch and bits 16 to 23 are the thread enables. A value
  // of 0x00C00001 sets the latch and gives mask 0xC0, which names threads 0 and 1.
  uint32_t mask = (value >> 16) & 0xFF;
  EXC_TRACE(SMT, writer, "smt_WriteCTRL[%d,%d]: mask=0x%02x", processor ? processor->cpu_number : 0, writer->index,
            mask);
  if (processor) {
    // One enable bit per thread, 0x80 for thread 0: the byte names eight.
    int count = processor->thread_count < 8 ? processor->thread_count : 8;
    for (int i = 0; i < count; i++) {
      ThreadState* target = &processor->threads[i];
      if (mask & (0x80u >> i)) {
        // Threads that are already on are skipped, so rewriting the same mask neither restarts
        // them at 0x100 nor boosts them.
        if (!target->enabled) smt_SetEnable(target, record, SMT_REASON_CTRL, 0x100);
      } else if (!record || target == writer) {
        // A thread disables only itself; a write from outside any
        // instruction (a command) may disable any thread.
        smt_ThreadDisable(target, record);
      }
    }
  }
  DefineThreadTimeQuantums(writer);
  EXC_TRACE(SMT, writer, "Write_CTRL(%d:%d): 0x%08X", processor ? processor->cpu_number : 0, writer->index, value);
}

void Thread_Wait_State_Change(ThreadState* thread, uint64_t old_msr, uint64_t new_msr) {
  if (Has_Option(thread, PROC_OPT_RESERVE_MSR_WE_BIT)) return;
  if (thread->machine && thread->machine->we_no_effect) return;
  // The exclusive or leaves MSR_WE set only when the bit flipped, so an MSR write that keeps it as
  // it was changes no run state and emits no idle record.
  if (!((old_msr ^ new_msr) & MSR_WE)) return;
  if (new_msr & MSR_WE) {
    EXC_TRACE(MSR, thread, "Enter Wait State");
    Emit_MCM_Record(thread, EMIT_TAG_ENTER_IDLE);
    // The thread stays enabled while it waits. That is how Thread_Can_Progress tells a wait from
    // an SMT disable.
    Thread_Switch_To_Stalled(thread, STALL_CAUSE_MSR_WE, "MSR WE Bit set");
  } else {
    EXC_TRACE(MSR, thread, "Exit Wait State");
    Emit_MCM_Record(thread, EMIT_TAG_EXIT_IDLE);
    Thread_Switch_To_Running(thread, "MSR WE Bit cleared");
  }
}

// ---------------------------------------------------------------------------
// Quanta and priorities.

void DefineThreadTimeQuantums(ThreadState* thread) {
  // Recomputes the extra delay of every enabled thread from its priority relative to the highest
  // one on the processor. It has to run after each change of a priority or an enable bit, because
  // one thread's change can alter the delay of its siblings.
  ProcessorState* processor = thread->processor;
  if (!processor) return;
  int highest = 0;
  for (int i = 0; i < processor->thread_count; i++) {
    const ThreadState* t = &processor->threads[i];
    if (t->enabled && t->current_priority > highest) highest = t->current_priority;
  }
  EXC_TRACE(SMT, thread, "DefineThreadTimeQuantums[%d:%d] max_priority=%d, max_index=%d", processor->cpu_number,
            thread->index, highest, highest - 1);
  for (int i = 0; i < processor->thread_count; i++) {
    ThreadState* t = &processor->threads[i];
    if (!t->enabled) continue;
    // With one thread at high and one at low priority, highest is 3: the high thread reads row 2,
    // column 2 and gets 0, the low thread reads row 2, column 0 and gets 10000. At equal
    // priorities both get 0.
    int64_t extra = SMT_Quantum_Table[Priority_Index(highest)][Priority_Index(t->current_priority)];
    if (extra < 0) extra = 0;  // only a priority above the highest could select it
    if (static_cast<uint64_t>(extra) == t->smt_extra) continue;
    // A thread whose delay shrinks is scheduled for now instead of sleeping out the old delay. The
    // job that is running this code is left out, as it is not waiting. A growing delay needs no
    // wake-up and applies from the next charge.
    if (t->delaying && static_cast<uint64_t>(extra) < t->smt_extra && t->job && t->job != tsim_current_job() &&
        t->machine && t->machine->sim) {
      // Its pending delay was charged at the old, slower rate.
      EXC_TRACE(SMT, thread, "DefineThreadTimeQuantums[%d:%d] WAKE thread %d (tbl extra %lld < stored extra %lld)",
                processor->cpu_number, thread->index, i, static_cast<long long>(extra),
                static_cast<long long>(t->smt_extra));
      job_schedule_by(t->job, tsim_now(t->machine->sim));
    }
    // Stored only after the comparison above, which needs the old value to see whether the delay
    // shrank.
    t->smt_extra = static_cast<uint64_t>(extra);
    EXC_TRACE(SMT, thread, "DefineThreadTimeQuantums[%d:%d] Thread %d new extra = %lld", processor->cpu_number,
              thread->index, i, static_cast<long long>(extra));
  }
}

void Thread_Set_Priority(ThreadState* thread, int priority) {
  // -1 means no change: neither the fields nor the quanta are touched.
  if (priority == -1) return;
  EXC_TRACE(SMT, thread, "Change (Set) priority for thread %d = %d", thread->index, priority);
  // set_priority keeps the priority asked for, while current_priority is the one the quanta use.
  // Thread_Priority_Boost later raises only the second, so the two can differ.
  thread->set_priority = static_cast<uint8_t>(priority);
  thread->current_priority = static_cast<uint8_t>(priority);
  Processor_Hooks.cycle_core.thread_set_priority(thread, priority);
  DefineThreadTimeQuantums(thread);
}

void Thread_Priority_Boost(ThreadState* thread) {
  // Acts only when the TSCR boost bit is set and the thread is at low priority; threads at medium
  // or high are never lowered to 2 by it.
  if (!(TSCR_Value(thread) & TSCR_BOOST) || thread->current_priority != 1) return;
  thread->current_priority = 2;
  EXC_TRACE(SMT, thread, "Boost priority for thread %d = %d", thread->index, thread->current_priority);
  DefineThreadTimeQuantums(thread);
}

void WriteTSRL(ThreadState* thread, int ignored, uint64_t value) {
  (void)ignored;
  EXC_TRACE(SMT, thread, "WriteTSRL(%d): 0x%016llX", thread->index, static_cast<ull>(value));
  // The priority sits in bits 51 and 52, so 0x0018000000000000 gives 3. A field of 0 leaves the
  // current priority alone.
  int priority = static_cast<int>((value >> 51) & 3);
  if (priority) Thread_Set_Priority(thread, priority);
}

void Set_TSRL(ThreadState* thread, uint64_t value) { WriteTSRL(thread, 0, value & Reg64_Mask(&thread->TSRL)); }

void Write_TSCR_Value(ThreadState* thread, uint64_t value) {
  ProcessorState* processor = thread->processor;
  uint32_t word = static_cast<uint32_t>(value);
  word &=
      processor && processor->new_chip_revision ? static_cast<uint32_t>(Reg32_Mask(&thread->TSCR)) : TSCR_OLD_CHIP_MASK;
  // The word goes where thread->tscr points when that is set, otherwise into the thread's own
  // register. Only in the second case is the register's valid flag updated.
  uint32_t* target = thread->tscr ? thread->tscr : &thread->TSCR.value;
  // The dispatch count is the top five bits. It is compared with the old word before that is
  // overwritten, so the trace appears only when the count changes.
  uint32_t dispatch = word >> 27;
  if (dispatch != (*target >> 27)) {
    if (dispatch)
      EXC_TRACE(PMD, thread, "PMD PU Slow(n) disp_cnt=%d", dispatch);
    else
      EXC_TRACE(PMD, thread, "PMD PU at Max speed");
  }
  *target = word;
  if (target == &thread->TSCR.value) thread->TSCR.valid = 1;
  DefineThreadTimeQuantums(thread);
}

// Returns the name of the privilege under which the change is allowed, or null to refuse it.
// Single-threaded processors and priorities of 0 or less are always refused.
const char* Thread_Priority_Check(IOPDesc* record, int priority) {
  ThreadState* thread = record->thread;
  if (Thread_Count(thread) <= 1 || priority <= 0) return nullptr;
  uint64_t msr = Read_MSR(thread, record);
  // Hypervisor state needs both HV set and PR clear, and passes any positive priority without a
  // look at the TSCR. With PR set the user rule below applies even if HV is set.
  if ((msr & MSR_HV) && !(msr & MSR_PR)) return "hypervisor";
  uint32_t tscr = TSCR_Value(thread);
  // User code can reach only priorities 1 and 2, and only while the TSCR user bit is set;
  // supervisor code can reach up to 3 with its own bit.
  if (msr & MSR_PR) return (priority == 1 || priority == 2) && (tscr & TSCR_USER_PRIORITY) ? "user" : nullptr;
  return priority <= 3 && (tscr & TSCR_SUPERVISOR_PRIORITY) ? "supervisor" : nullptr;
}

void Set_Thread_Priority(IOPDesc* record, int priority) {
  const char* privilege = Thread_Priority_Check(record, priority);
  // A change that is not permitted is silently ignored, with no trace and no exception, so the
  // instruction behaves as a plain no-op.
  if (!privilege) return;
  EXC_TRACE(SMT, record->thread, "%s mode call to set thread priority, (%d)", privilege, priority);
  Thread_Set_Priority(record->thread, priority);
}

void Decode_Priority_Nop(IOPDesc* record) {
  if (Thread_Count(record->thread) < 2) return;
  uint32_t word = record->word;
  // or rX,rX,rX: primary 31, extended 444, Rc 0.
  if ((word >> 26) != 31 || ((word >> 1) & 0x3FF) != 444 || (word & 1)) return;
  uint32_t rs = (word >> 21) & 31, ra = (word >> 16) & 31, rb = (word >> 11) & 31;
  // The register number is the priority. The word 0x7C210B78 is or r1,r1,r1 and asks for priority
  // 1; or r5,r5,r5 has equal registers too but is outside 1 to 3 and changes nothing.
  if (rs != ra || ra != rb || rs < 1 || rs > 3) return;
  Set_Thread_Priority(record, static_cast<int>(rs));
}
