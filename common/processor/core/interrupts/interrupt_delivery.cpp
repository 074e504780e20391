// Interrupt delivery: after each instruction or chunk the loop asks whether
// anything is pending; the most urgent exception is dropped (a decrementer no
// longer negative, a disabled hypervisor decrementer), held (an external
// interrupt masked by MSR[EE]) or delivered: the state is saved into SRR0/SRR1
// or HSRR0/HSRR1, the new MSR follows from the old one and the LPCR, and the
// thread moves to the vector.
#include <cstring>

#include "common/common/runtime/sim_stop.h"
#include "common/machines/machine/generic_machine.h"
#include "common/mmdevice/maps/device_mgr.h"
#include "common/processor/core/emitter/emitter.h"
#include "common/processor/core/interrupts/except_internal.h"
#include "common/processor/core/interrupts/exceptions.h"
#include "common/processor/core/interrupts/interrupts.h"
#include "common/processor/core/mcm.h"
#include "common/processor/core/registers/msr.h"
#include "common/processor/core/run/ppc_loop.h"
#include "common/processor/core/interrupts/ppc_tb_dec.h"
#include "common/processor/core/processor_hooks.h"
#include "common/processor/core/run/smt.h"
#include "common/processor/core/registers/spr.h"
#include "common/processor/core/registers/thread_regs.h"

using namespace except_detail;

namespace {

constexpr uint64_t LPCR_LPES0 = 0x8;
constexpr uint64_t LPCR_LPES1 = 0x4;
constexpr uint64_t LPCR_HDICE = 0x1;
constexpr uint64_t LPCR_ILE = 0x2000000;
// MSR bits that the saved SRR1 never carries over.
constexpr uint64_t SRR1_MSR_CLEARED = 0x783F0000;
constexpr uint64_t MSR_ON_SYSTEM_RESET = 0x9000000000000040ull;
constexpr uint64_t VECTOR_IP_BASE = 0xFFF00000;

// The record a decision runs with when none was given: the thread's own.
IOPDesc* Own_Record(ThreadState* thread, IOPDesc* instruction) { return instruction ? instruction : thread->iop; }

uint64_t Read_LPCR(IOPDesc* record, ThreadState* thread) { return Reg64_Read(record, &thread->LPCR, "LPCR"); }

// The saved return address: the record's, else the instruction's (cut to
// 32 bits on a 32-bit POWERPC_V2 thread), word aligned.
uint64_t Return_Address(ThreadState* thread, IOPDesc* instruction, const PowerPCException* record, uint64_t msr) {
  // A record made without an instruction carries the all-ones marker, so its return address is the
  // PC at the moment of delivery, not at the moment of queuing.
  uint64_t address = record->srr0;
  if (address == EXCEPTION_SRR0_AT_DELIVERY) address = Instruction_PC(thread, instruction);
  // The msr argument must be the interrupted one, read before the new MSR is written. With SF
  // clear on such a thread, 0xFFFFFFFF80001000 is saved as 0x80001000.
  if (Has_Option(thread, PROC_OPT_POWERPC_V2) && !Has_Option(thread, PROC_OPT_PC_STICKY) && !(msr & MSR_SF))
    address &= 0xFFFFFFFFull;
  return address & ~3ull;
}

// A check-stopped processor stays so through the register reset of a
// system reset: only a machine check with MSR[ME] clear enters that state
// and nothing leaves it.
void Reset_Processor(ProcessorState* processor) {
  // Remembered first because the register reset below may touch run_state; Deliver_Exception
  // relies on still seeing a check stop after Reset_All_Processors.
  bool check_stopped = processor->run_state == RUN_STATE_CHECKSTOP;
  Reset_Thread_Registers(processor);
  if (Sim_StandaloneApp) {
    Apply_HID6(processor);
    for (int i = 0; i < processor->thread_count; i++) Thread_Reset_MSR(&processor->threads[i]);
  }
  if (check_stopped) processor->run_state = RUN_STATE_CHECKSTOP;
}

}  // namespace

// ---------------------------------------------------------------------------
// Decisions.

int Thread_In_Hypervisor_State(ThreadState* thread, IOPDesc* instruction) {
  // Both bits count: HV set together with PR is problem state and gives 0.
  uint64_t msr = Read_MSR(thread, Own_Record(thread, instruction));
  return (msr & MSR_HV) && !(msr & MSR_PR) ? 1 : 0;
}

// The instruction must not be null, since the thread is taken from it. Any n other than 0 selects
// LPES1.
int LPCR_LPES_Bit(IOPDesc* instruction, int n) {
  ThreadState* thread = instruction->thread;
  uint64_t lpcr = Read_LPCR(instruction, thread);
  int bit = (lpcr & (n == 0 ? LPCR_LPES0 : LPCR_LPES1)) ? 1 : 0;
  EXC_TRACE(GPR, thread, "LPES(%d) -> %d", n, bit);
  return bit;
}

// The decrementer asks for an interrupt while its top bit is set: 0xFFFFFFFF is -1 and goes on,
// 0x00000005 returns 0 at once.
int DEC_Interrupt_Deliverable(ThreadState* thread) {
  uint32_t dec = DEC_Current(thread);
  EXC_TRACE(GPR, thread, "DEC -> 0x%08X", dec);
  if (static_cast<int32_t>(dec) >= 0) return 0;
  // This runs before the MSR[EE] test, so a negative decrementer reaches the SMT logic even when
  // the interrupt itself is masked and the result is 0.
  if (Thread_Count(thread) > 1) smt_ThreadEnableExternal(thread, SMT_REASON_DECREMENTER, 0x100);
  return (Read_MSR(thread, thread->iop) & MSR_EE) ? 1 : 0;
}

// Needs LPCR[HDICE] and the top bit of the processor's HDEC, so 0x80000000 gives 1 and 0x7FFFFFFF
// gives 0. MSR[EE] masks it just while HV is set; with HV clear, EE has no say.
int HDEC_Interrupt_Deliverable(ThreadState* thread) {
  if (!(Read_LPCR(thread->iop, thread) & LPCR_HDICE)) return 0;
  uint64_t msr = Read_MSR(thread, thread->iop);
  if ((msr & MSR_HV) && !(msr & MSR_EE)) return 0;
  return (HDEC_Current(thread->processor) >> 31) & 1;
}

// With deliver 0 this is a question that hands nothing over; Check_Pending_Exceptions uses that
// form inside a chunk before it synchronises time. The result is 1 when an external interrupt can
// be taken now.
int Thread_Check_Chip_External(ThreadState* thread, IOPDesc* instruction, int deliver) {
  IIC_Controller* controller = Processor_Hooks.chip.iic_thread_controller(thread);
  if (!controller) return 0;
  // The starting values mean "nothing pending": if the hook leaves them alone, the test below
  // fails because 256 is not under the limit.
  int32_t pending = 256, current = 0;
  int has_top = Processor_Hooks.chip.iic_thread_entry_state(controller, thread, &pending, &current);
  // A smaller number is more urgent. Pending 5 against current 10 passes; pending 5 against
  // current 5 does not, so an equal priority never interrupts.
  if (!(pending < 256 && current > pending && has_top)) return 0;
  IOPDesc substitute;
  if (!instruction) {
    IOPDesc_Init(&substitute, thread);
    instruction = &substitute;
  }
  uint64_t msr = Read_MSR(thread, instruction);
  // Not masked by EE when directed to the hypervisor (MSR[HV] 0, LPES0 0).
  bool deliverable = (msr & MSR_EE) || (!(msr & MSR_HV) && LPCR_LPES_Bit(instruction, 0) == 0);
  if (!deliverable) return 0;
  if (deliver) Processor_Hooks.chip.iic_deliver_external(controller, instruction);
  return 1;
}

// ---------------------------------------------------------------------------
// Pending exceptions.

int Check_Pending_Exceptions(ThreadState* thread, IOPDesc* instruction, int take) {
  // Queued records come before the chip's external interrupt, which is looked at when the pending
  // list is empty. Each pass starts from the list again, because synchronising time can change
  // what is pending.
  for (;;) {
    if (thread->pending) {
      // A caller that merely asks gets its answer here, with the list and the thread's time left
      // untouched.
      if (!take) return 1;
      if (thread->chunk_flag) {
        // The thread runs ahead of simulated time inside a chunk: the
        // interrupt is taken at the thread's own time.
        Thread_sync_time(thread, "pending_exception");
        continue;
      }
      // The result is not used: 1 is returned even when the head turns out to be masked and stays
      // queued, or is dropped.
      Take_Pending_Exception(thread, instruction);
      return 1;
    }
    // Outside a chunk one call is enough, with take passed on as the deliver flag.
    if (!take || !thread->chunk_flag) return Thread_Check_Chip_External(thread, instruction, take);
    // Inside a chunk the question comes first, so time is synchronised just when there is
    // something to deliver. The next pass then checks afresh and delivers.
    if (!Thread_Check_Chip_External(thread, instruction, 0)) return 0;
    Thread_sync_time(thread, "pending_exception zem_stuff");
  }
}

int Take_Pending_Exception(ThreadState* thread, IOPDesc* instruction) {
  IOPDesc substitute;
  if (!instruction) {
    IOPDesc_Init(&substitute, thread);
    instruction = &substitute;
  }
  // The loop goes round again after dropping a record and ends with an empty list, a masked head
  // or a delivery. Because the head alone is examined, a masked head also holds back the records
  // behind it.
  for (;;) {
    PowerPCException* head = thread->pending;
    if (!head) return 0;
    // DEC_Interrupt_Deliverable is also 0 when MSR[EE] is clear, so a masked decrementer record is
    // dropped here too, not just one whose count has turned positive again.
    if (head->kind == INTERRUPT_DECREMENTER && !DEC_Interrupt_Deliverable(thread)) {
      thread->pending = head->next;
      Exception_Free(head);
      // Without this, interrupt_Decrementer would ignore later requests as duplicates of a record
      // that is gone.
      thread->dec_pending = 0;
      EXC_TRACE(PPC_TB_DEC, thread, "Squashing DEC interrupt for now. DEC=0x%08X, MSR=0x%016llX", DEC_Current(thread),
                static_cast<ull>(thread->MSR.value));
      continue;
    }
    if (head->kind == INTERRUPT_HV_DECREMENTER && !HDEC_Interrupt_Deliverable(thread)) {
      thread->pending = head->next;
      Exception_Free(head);
      // This flag belongs to the processor and is shared by its threads, while dec_pending is kept
      // per thread.
      thread->processor->hdec_pending = 0;
      EXC_TRACE(PPC_TB_DEC, thread, "Squashing HDEC interrupt for now. HDEC=0x%08X, MSR=0x%016llX",
                HDEC_Current(thread->processor), static_cast<ull>(thread->MSR.value));
      continue;
    }
    // Placed behind the two drops, so a stale decrementer record in standalone mode vanishes
    // without raising the error.
    if (Sim_StandaloneApp) INTERNAL_ERROR(__FILE__, __LINE__, "Exception in standalone mode.");
    // Returning 0 leaves the record queued for a later attempt. With EE, HV and LPES0 all clear,
    // the code falls through and delivers despite the mask.
    if (head->kind == INTERRUPT_EXTERNAL && !(Read_MSR(thread, instruction) & MSR_EE)) {
      // Masked, unless it goes to the hypervisor (supervisor state, LPES0 0).
      if (Thread_In_Hypervisor_State(thread, instruction) || LPCR_LPES_Bit(instruction, 0) == 1) return 0;
    }
    if (head->kind == INTERRUPT_DECREMENTER) {
      if (!(Read_MSR(thread, instruction) & MSR_EE)) return 0;
      // Cleared before delivery, so the next decrementer can be queued as soon as this one is on
      // its way.
      thread->dec_pending = 0;
    }
    if (head->kind == INTERRUPT_HV_DECREMENTER) thread->processor->hdec_pending = 0;
    return Deliver_Exception(thread, instruction, head);
  }
}

int Deliver_Exception(ThreadState* thread, IOPDesc* instruction, PowerPCException* record) {
  IOPDesc substitute;
  if (!instruction) {
    IOPDesc_Init(&substitute, thread);
    instruction = &substitute;
  }
  ProcessorState* processor = thread->processor;
  GenericMachine* machine = thread->machine;
  // DAR and DSISR keep their old contents unless the scheduler marked its value as valid.
  if (record->dar_valid) Reg64_Write(instruction, &thread->DAR, "DAR", record->dar);
  if (record->dsisr_valid) Reg32_Write(instruction, &thread->DSISR, "DSISR", record->dsisr);

  // Read once, before anything changes: the return address, the saved SRR1 and later the new MSR
  // all derive from the interrupted state.
  uint64_t msr = Read_MSR(thread, instruction);
  uint64_t srr0 = Return_Address(thread, instruction, record, msr);
  // Clearing comes last and wins over setting. A fetch page fault has srr1_set 0x40000000, so an
  // MSR of 0x8000000000009032 is saved as 0x8000000040009032.
  uint64_t srr1 = ((msr & ~SRR1_MSR_CLEARED) | record->srr1_set) & ~record->srr1_clear;
  if (record->use_srr) {
    EXC_TRACE(EXCEPTIONS, thread, "interrupt saving state to srr0 & srr1");
    Reg64_Write(instruction, &thread->SRR0, "SRR0", srr0);
    Reg64_Write(instruction, &thread->SRR1, "SRR1", srr1);
  } else {
    // This produces a trace and nothing more; HSRR0 and HSRR1 are written either way.
    if (!machine || !machine->running_hypervisor)
      EXC_TRACE(EXCEPTIONS, thread,
                "Setting HSRR0 and HSRR1 when hypervisor is not running.  (running_hypervisor == FALSE)");
    EXC_TRACE(EXCEPTIONS, thread, "interrupt saving state to hsrr0 & hsrr1");
    Reg64_Write(instruction, &thread->HSRR0, "HSRR0", srr0);
    Reg64_Write(instruction, &thread->HSRR1, "HSRR1", srr1);
  }

  // A system reset resets the registers of all processors of the machine, but changes the run
  // state of this thread's processor alone.
  if (record->kind == INTERRUPT_SYSTEM_RESET) {
    Reset_All_Processors(machine);
    if (processor->run_state != RUN_STATE_RUNNING) {
      if (processor->run_state == RUN_STATE_CHECKSTOP) {
        EXC_TRACE(CPUSTATE, thread, "CPU %s is in check stop state and can not transition to run state",
                  processor->name);
      } else {
        // Called just on the change to running; it is the counterpart of the
        // Machine_ProcessorGoingInactive call made when a processor check-stops.
        Machine_ProcessorGoingActive(machine);
        EXC_TRACE(CPUSTATE, thread, "CPU %s: put in run state by %s", processor->name, "System Reset");
        // The hook is called for each thread while run_state still reads INIT.
        if (processor->run_state == RUN_STATE_INIT)
          for (int i = 0; i < processor->thread_count; i++) Processor_Hooks.cycle_core.thread_changing_state(&processor->threads[i]);
        processor->run_state = RUN_STATE_RUNNING;
        Processor_Wakeup(processor);
      }
    }
    Thread_Switch_To_Running(thread, "System Reset");
  }

  // The MSR must be written before the context is set, because the vector address depends on the
  // new IP, HV, IR and DR bits.
  MSR_Set_On_Interrupt(instruction, record->kind);
  Interrupt_Set_Context(thread, instruction, record->kind, record->vector);

  if (Emitter_Tag_Enabled(EMIT_TAG_PID_RESUMED)) {
    if (emit_data* event = emitter_next_record()) {
      emitter_fill_header(event, EMIT_TAG_PID_RESUMED, thread);
      Emit_Put32(event, 108, 0);
      Emit_Put32(event, 112, 0);
      Emitter_Publish(event);
    }
  }

  const char* name = Interrupt_Table_Name(record->kind);
  const char* cause = record->cause ? record->cause : "(null)";
  EXC_TRACE(EXCEPTIONS, thread, "Delivering Exception type %s (%s)", name ? name : "(null)", cause);
  // Values are taken straight from the fields, so tracing does not count as a register access. PC
  // and MSR are already the handler's, while the save registers hold the interrupted state.
  if (EXC_ON(TRACKER)) {
    bool srr = record->use_srr != 0;
    EXC_TRACE(TRACKER, thread,
              "Delivering Exception type %s (%s) PC:0x%016llX MSR:0x%016llX LPID=%d %s:0x%016llX %s:0x%016llX "
              "LPES_0=%d LPES_1=%d",
              name ? name : "(null)", cause, static_cast<ull>(thread->PC.value), static_cast<ull>(thread->MSR.value),
              static_cast<int>(processor->LPIDR.value), srr ? "SRR0" : "HSRR0",
              static_cast<ull>(srr ? thread->SRR0.value : thread->HSRR0.value), srr ? "SRR1" : "HSRR1",
              static_cast<ull>(srr ? thread->SRR1.value : thread->HSRR1.value),
              (thread->LPCR.value & LPCR_LPES0) ? 1 : 0, (thread->LPCR.value & LPCR_LPES1) ? 1 : 0);
  }

  // A level-triggered line's record stays pending until the line is lowered.
  // Delivery may have queued others ahead of it, so it is unlinked by
  // identity rather than taken from the head.
  if (!record->persistent) {
    // Unlinked before it is freed, so the pending list never points at a record that is back in
    // the pool.
    Pending_Unlink(thread, record);
    Exception_Free(record);
  }
  Count_Stat(thread, PPCSTAT_DELIVERED);
  return 1;
}

// ---------------------------------------------------------------------------
// The new MSR, the vector and the context.

uint64_t MSR_On_Interrupt(ThreadState* thread, IOPDesc* instruction, uint64_t old_msr, uint32_t kind) {
  (void)thread;
  // Nothing of the old MSR survives a system reset, and the LPCR is not consulted.
  if (kind == INTERRUPT_SYSTEM_RESET) return MSR_ON_SYSTEM_RESET;
  int lpes1 = LPCR_LPES_Bit(instruction, 1);
  // Other bits, such as EE, PR, IR and DR, drop out here, so the handler starts in supervisor
  // state with external interrupts masked and translation off.
  uint64_t base = old_msr & (MSR_ILE | MSR_ME | MSR_IP);
  // With LPES1 set, a data storage interrupt taken with HV 0 stays at HV 0; with LPES1 clear it
  // enters with HV 1.
  base |= lpes1 ? (old_msr & MSR_HV) : MSR_HV;
  uint64_t msr;
  switch (kind) {
    case INTERRUPT_MACHINE_CHECK:
      // With ME clear, another machine check raised during the handler leads to a check stop in
      // interrupt_MachineCheck.
      msr = (base & ~MSR_ME) | MSR_HV | MSR_SF;
      break;
    case INTERRUPT_EXTERNAL:
      // HV stays 0 just when it was 0 before and both LPES bits are 1, since base already holds HV
      // when LPES1 is 0.
      msr = base | (LPCR_LPES_Bit(instruction, 0) == 0 ? MSR_HV : (old_msr & MSR_HV)) | MSR_SF;
      break;
    case INTERRUPT_HV_DECREMENTER:
      // The one case that carries RI over. Its scheduler row saves into HSRR0 and HSRR1, so SRR0
      // and SRR1 are left as they were.
      msr = base | (old_msr & MSR_RI) | MSR_HV | MSR_SF;
      break;
    case INTERRUPT_HV_SYSTEM_CALL:
    case INTERRUPT_THERMAL:
      msr = base | MSR_HV | MSR_SF;
      break;
    default:
      msr = base | MSR_SF;
      break;
  }
  // Tested after the switch because HV is final only then; an entry with HV set never gets LE
  // here.
  if (!(msr & MSR_HV) && (Read_LPCR(instruction, instruction->thread) & LPCR_ILE)) {
    msr |= MSR_LE;
    EXC_TRACE(HYPER_HILE, instruction->thread, "LPCR[ILE] bit sets MSR[LE]");
  }
  return msr;
}

void MSR_Set_On_Interrupt(IOPDesc* instruction, uint32_t kind) {
  ThreadState* thread = instruction->thread;
  uint64_t old_msr = Read_MSR(thread, instruction);
  uint64_t new_msr = MSR_On_Interrupt(thread, instruction, old_msr, kind);
  // The trigger is checked before the write, with the old and the new value. A replayed
  // instruction just notes that the check is due.
  if (thread->MSR.trigger) {
    if (instruction->replay)
      instruction->deferred_triggers |= IOP_DEFER_WRITE;
    else
      Reg_Trigger_Check_Write(instruction, thread->MSR.trigger, &old_msr, new_msr);
  }
  Write_MSR(thread, thread->iop ? thread->iop : instruction, new_msr & Thread_MSR_Mask(thread), __FILE__, __LINE__);
  if (EXC_ON(GPR)) EXC_TRACE(GPR, thread, "MSR <- %s", MSR_To_String(nullptr, thread->MSR.value));
}

// Parts are joined by OR, not added: vector 0x300 with IP set gives 0xFFF00300, and with IP clear
// and HIOR 0x10000 it gives 0x10300. HIOR bits that overlap the offset would merge with it.
uint64_t Interrupt_Vector_Address(IOPDesc* instruction, uint64_t new_msr, uint32_t kind, uint64_t vector) {
  (void)kind;
  uint64_t address = vector;
  if (new_msr & MSR_IP) address |= VECTOR_IP_BASE;
  if ((new_msr & MSR_HV) && !(new_msr & MSR_IR) && !(new_msr & MSR_DR))
    address |= Reg64_Read(instruction, &instruction->thread->HIOR, "HIOR");
  return address;
}

void Interrupt_Set_Context(ThreadState* thread, IOPDesc* instruction, uint32_t kind, uint64_t vector) {
  uint64_t target = Interrupt_Vector_Address(instruction, Read_MSR(thread, instruction), kind, vector);
  GenericMachine* machine = thread->machine;
  // A target equal to the interrupted PC means the instruction at the vector itself caused the
  // interrupt. The comparison comes before PC is overwritten below.
  if (!Has_Option(thread, PROC_OPT_IGNORE_CONTINUOUS_INTERRUPTS) && !(machine && machine->mode == 12) &&
      target == Instruction_PC(thread, instruction)) {
    // The handler would take the same interrupt for ever.
    Sim_Stop(SIM_STOP_CONTINUOUS_INTERRUPT);
  }
  EXC_TRACE(GPR, thread, "          0x%016llX -> %s", static_cast<ull>(target), "PC");
  // next_pc and last_written_pc take the full target, while the PC register is cut to its
  // implemented bits.
  thread->next_pc = target;
  thread->PC.value = target & Reg64_Mask(&thread->PC);
  thread->PC.valid = 1;
  thread->last_written_pc = target;
  if (Emitter_Tag_Enabled(EMIT_TAG_INTERRUPT)) {
    if (emit_data* event = emitter_next_record()) {
      emitter_fill_header_mcm(event, EMIT_TAG_INTERRUPT, thread->mcm);
      Emit_Put64(event, 24, target);
      Emitter_Publish(event);
    }
  }
}

void Reset_All_Processors(GenericMachine* machine) {
  // Without a machine, a device list or a "Processor" class there is nothing to reset, and the
  // call returns quietly.
  if (!machine || !machine->devices) return;
  int major = Machine_Class_Major(machine, &machine->major_processor, "Processor");
  if (major < 0) return;
  int count = DeviceMgr__GetDeviceCount(machine->devices, major);
  for (int n = 0; n < count; n++) {
    int minor = DeviceMgr__GetDeviceIndex(machine->devices, major, n);
    auto* processor = static_cast<ProcessorState*>(DeviceMgr__GetDevice(machine->devices, major, minor));
    if (processor) Reset_Processor(processor);
  }
}

// ---------------------------------------------------------------------------
// Event-record helpers.

namespace except_detail {

// Copied bytewise because the offset need not suit the alignment of the value. The value lands in
// host byte order, and the caller must keep offset plus size inside the record.
void Emit_Put64(emit_data* record, int offset, uint64_t value) {
  std::memcpy(reinterpret_cast<unsigned char*>(record) + offset, &value, sizeof value);
}
void Emit_Put32(emit_data* record, int offset, uint32_t value) {
  std::memcpy(reinterpret_cast<unsigned char*>(record) + offset, &value, sizeof value);
}
void Emit_Put8(emit_data* record, int offset, uint8_t value) {
  reinterpret_cast<unsigned char*>(record)[offset] = value;
}

}  // namespace except_detail
