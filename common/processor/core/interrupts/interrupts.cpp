// Interrupt schedulers by cause, the mediated external and hypervisor
// decrementer checks, and the alignment DSISR.
#include "common/processor/core/interrupts/interrupts.h"

#include "common/common/runtime/sim_stop.h"
#include "common/machines/machine/generic_machine.h"
#include "common/processor/core/emitter/emitter.h"
#include "common/processor/core/interrupts/except_internal.h"
#include "common/processor/core/interrupts/exceptions.h"
#include "common/processor/core/registers/spr.h"
#include "common/processor/core/registers/thread_regs.h"

using namespace except_detail;

namespace {

// The choice governs two places: Make drops the instruction for a SCHEDULED row, and Queue picks
// the matching path.
enum SchedulerHow : uint8_t {
  POSTED,     // on the instruction when there is one, else on the thread
  SCHEDULED,  // on the thread at once, the return address taken at delivery
};

// What every scheduler of a cause fixes; the rows that depend on the access
// kind or the instruction add their fields in their function. The kind is
// the data-side kind where a fetch selects another.
struct SchedulerRow {
  const char* scheduler;
  // Decides the vector and priority class through the interrupt table, and the handler's MSR at
  // delivery.
  uint32_t kind;
  SchedulerHow how;
  // 1 saves the state into SRR0 and SRR1, 0 into HSRR0 and HSRR1.
  uint32_t use_srr;
  // Bits merged into the saved SRR1 (or HSRR1) at delivery; srr1_clear is applied after them and
  // wins where both name a bit.
  uint64_t srr1_set;
  uint64_t srr1_clear;
  const char* cause;  // none: the caller's text
  // The counter that Queue raises for each record it queues.
  int stat;
};

// These values index kSchedulers, whose rows are matched by position alone. A new cause needs its
// entry at the same place in both; a row left out at the end would still compile, as an entry of
// zeros.
enum Row : int {
  ROW_SYSTEM_RESET,
  ROW_MACHINE_CHECK,
  ROW_PRECISE_MACHINE_CHECK,
  ROW_DIRECT_STORAGE_SEGMENT,
  ROW_STORAGE_PAGE_FAULT,
  ROW_STORAGE_SEGMENT_FAULT,
  ROW_INST_STORAGE_G1,
  ROW_GENERAL_DSI,
  ROW_DATA_STORAGE_ACCESS,
  ROW_DATA_STORAGE_PROTECTION,
  ROW_DABR_MATCH,
  ROW_ALIGNMENT,
  ROW_PROGRAM,
  // This row and the next three lend their SRR1 reason and cause text to interrupt_Program, which
  // queues the record under ROW_PROGRAM.
  ROW_TRAP,
  ROW_PRIVILEGED,
  ROW_ILLEGAL,
  ROW_FLOATING_POINT,
  ROW_FP_UNAVAILABLE,
  ROW_VMX_UNAVAILABLE,
  ROW_VMX_ASSIST,
  ROW_SYSTEM_CALL,
  ROW_HV_SYSTEM_CALL,
  ROW_SINGLE_STEP,
  ROW_IABR_MATCH,
  ROW_PERFORMANCE_MONITOR,
  ROW_SYSTEM_ERROR,
  ROW_HV_DECREMENTER,
  ROW_DECREMENTER,
  ROW_IPI,
  ROW_MEDIATED,
  ROW_THERMAL,
  ROW_COUNT,
};

const SchedulerRow kSchedulers[ROW_COUNT] = {
    {"interrupt_SystemReset", INTERRUPT_SYSTEM_RESET, SCHEDULED, 1, 0, 0, "System Reset", PPCSTAT_SYSTEM_RESET_RAISED},
    {"interrupt_MachineCheck", INTERRUPT_MACHINE_CHECK, POSTED, 1, 0, 0x2, "Machine Check",
     PPCSTAT_MACHINE_CHECK_RAISED},
    {"interrupt_PreciseMachineCheck", INTERRUPT_MACHINE_CHECK, POSTED, 1, 0x2, 0, "Precise Machine Check",
     PPCSTAT_MACHINE_CHECK_RAISED},
    {"interrupt_DirectStorageSegment", INTERRUPT_DATA_STORAGE, POSTED, 1, 0, 0, "Direct Storage Segment",
     PPCSTAT_DATA_STORAGE_RAISED},
    {"interrupt_StoragePageFault", INTERRUPT_DATA_STORAGE, POSTED, 1, 0, 0, "Storage Page Fault",
     PPCSTAT_DATA_STORAGE_RAISED},
    {"interrupt_StorageSegmentFault", INTERRUPT_DATA_SEG_FAULT, POSTED, 1, 0, 0, "Storage Segment Fault",
     PPCSTAT_DATA_STORAGE_RAISED},
    {"interrupt_InstStorageG1", INTERRUPT_INSTRUCTION_STORAGE, POSTED, 1, 0x10000000, 0, nullptr,
     PPCSTAT_INST_STORAGE_RAISED},
    {"interrupt_GeneralDSI", INTERRUPT_DATA_STORAGE, POSTED, 1, 0, 0, "General DSI (see DSISR)",
     PPCSTAT_DATA_STORAGE_RAISED},
    {"interrupt_DataStorageAccess", INTERRUPT_DATA_STORAGE, POSTED, 1, 0, 0, "Data Storage Access",
     PPCSTAT_DATA_STORAGE_RAISED},
    {"interrupt_DataStorageProtection", INTERRUPT_DATA_STORAGE, POSTED, 1, 0, 0, "Data Storage Protection",
     PPCSTAT_DATA_STORAGE_RAISED},
    {"interrupt_DABRMatch", INTERRUPT_DATA_STORAGE, POSTED, 1, 0, 0, "DABR/ACCR Match", PPCSTAT_DABR_RAISED},
    {"interrupt_AlignmentException", INTERRUPT_ALIGNMENT, POSTED, 1, 0, 0, "Alignment", PPCSTAT_ALIGNMENT_RAISED},
    {"interrupt_Program", INTERRUPT_PROGRAM, POSTED, 1, 0, 0, nullptr, PPCSTAT_PROGRAM_RAISED},
    {"interrupt_TrapInstruction", INTERRUPT_PROGRAM, POSTED, 1, PROGRAM_REASON_TRAP, 0, "Trap Instruction",
     PPCSTAT_PROGRAM_RAISED},
    {"interrupt_PrivilegedInstruction", INTERRUPT_PROGRAM, POSTED, 1, PROGRAM_REASON_PRIVILEGED, 0,
     "Privileged Instruction", PPCSTAT_PROGRAM_RAISED},
    {"interrupt_IllegalInstruction", INTERRUPT_PROGRAM, POSTED, 1, PROGRAM_REASON_ILLEGAL, 0, "Illegal Instruction",
     PPCSTAT_PROGRAM_RAISED},
    {"interrupt_FloatingPoint", INTERRUPT_PROGRAM, POSTED, 1, PROGRAM_REASON_FP_ENABLED, 0, "Floating Point Exception",
     PPCSTAT_PROGRAM_RAISED},
    {"interrupt_FPUnavailable", INTERRUPT_FP_UNAVAILABLE, POSTED, 1, 0, 0, "FP Unavailable", PPCSTAT_FP_UNAVAIL_RAISED},
    {"interrupt_VMXUnavailable", INTERRUPT_VMX_UNAVAILABLE, POSTED, 1, 0, 0, "VMX Unavailable",
     PPCSTAT_VMX_UNAVAIL_RAISED},
    {"interrupt_VMX_Assist", INTERRUPT_VMX_ASSIST, POSTED, 1, 0, 0, "VMX Assist", PPCSTAT_VMX_ASSIST_RAISED},
    {"interrupt_SystemCall", INTERRUPT_SYSTEM_CALL, POSTED, 1, 0, 0, "Syscall", PPCSTAT_SYSCALL_RAISED},
    {"interrupt_HvSystemCall", INTERRUPT_HV_SYSTEM_CALL, POSTED, 1, 0, 0, "HV SysCall", PPCSTAT_HV_SYSCALL_RAISED},
    {"interrupt_SingleStep", INTERRUPT_TRACE, POSTED, 1, 0x40100000, 0, "Single Step Trace",
     PPCSTAT_SINGLE_STEP_RAISED},
    {"interrupt_IABRMatch", INTERRUPT_IABR, POSTED, 1, 0, 0, "IABR Match", PPCSTAT_IABR_RAISED},
    {"interrupt_PerformanceMonitor", INTERRUPT_PERF_MONITOR, SCHEDULED, 1, 0, 0, "Performance Monitor",
     PPCSTAT_PERF_MON_RAISED},
    {"interrupt_SystemError", INTERRUPT_SYSTEM_ERROR, SCHEDULED, 0, 0, 0, "System Error", PPCSTAT_SYSTEM_ERROR_RAISED},
    {"interrupt_HVDecrementer", INTERRUPT_HV_DECREMENTER, SCHEDULED, 0, 0, 0, "HV Decrementer", PPCSTAT_HVDEC_RAISED},
    {"interrupt_Decrementer", INTERRUPT_DECREMENTER, SCHEDULED, 1, 0, 0, "Decrementer", PPCSTAT_DEC_RAISED},
    {"interrupt_IPI", INTERRUPT_EXTERNAL, SCHEDULED, 1, 0, 0, "Inter-Processor", PPCSTAT_IPI_RAISED},
    {"interrupt_Mediated", INTERRUPT_EXTERNAL, SCHEDULED, 0, 0x200000, 0, "Mediated", PPCSTAT_MER_RAISED},
    {"interrupt_Thermal", INTERRUPT_THERMAL, SCHEDULED, 0, 0x300000, 0xFFFFFFFF8000FFFFull, "Thermal",
     PPCSTAT_THERMAL_RAISED},
};

constexpr uint64_t MSR_ME_BIT = 0x1000;
constexpr uint64_t MSR_EE_BIT = 0x8000;
// Requests a mediated external interrupt; Check_Mediated_External decides whether it can be raised
// now.
constexpr uint64_t LPCR_MER = 0x800;
// Must stay equal to the constant of the same name in the delivery code, or Write_LPCR and
// HDEC_Interrupt_Deliverable would look at different bits.
constexpr uint64_t LPCR_HDICE = 0x1;
constexpr uint64_t HID0_HV_EXTERNAL = 0x4000000000ull;

// Instruction-information class bits read by the single-step trace.
constexpr uint32_t CLASS_LOAD = 0x100;
constexpr uint32_t CLASS_STORE = 0x1000;
constexpr uint32_t CLASS_STORE_LIKE = 0x800000;
constexpr uint32_t CLASS_SINGLE_STEP_EXTRA = 0x20000;

// Instruction forms of the alignment DSISR.
constexpr uint32_t FORM_D = 4;
constexpr uint32_t FORM_DS = 5;
constexpr uint32_t FORM_X = 13;

bool Is_Fetch(int access_kind) { return access_kind == MEM_ACCESS_FETCH; }

// A record with the row's fixed fields; `kind` replaces the row's kind.
PowerPCException* Make(Row row, ThreadState* thread, IOPDesc* instruction, uint32_t kind) {
  const SchedulerRow& r = kSchedulers[row];
  // Passing no instruction leaves the all-ones marker in srr0, which delivery replaces with the PC
  // of that moment.
  PowerPCException* record = Exception_New(thread, r.how == SCHEDULED ? nullptr : instruction, kind);
  // Null means memory ran out. Callers either return or hand the null on to Queue, which ignores
  // it.
  if (!record) return nullptr;
  record->use_srr = r.use_srr;
  record->srr1_set = r.srr1_set;
  record->srr1_clear = r.srr1_clear;
  return record;
}
PowerPCException* Make(Row row, ThreadState* thread, IOPDesc* instruction) {
  return Make(row, thread, instruction, kSchedulers[row].kind);
}

// Accepting a null record lets the simple schedulers nest Make inside the call; nothing is queued
// or counted then.
void Queue(Row row, ThreadState* thread, IOPDesc* instruction, PowerPCException* record, const char* cause = nullptr) {
  if (!record) return;
  const SchedulerRow& r = kSchedulers[row];
  // The caller's text wins over the row's. Rows without a text depend on it, and if both are null
  // the delivery trace shows "(null)".
  if (!cause) cause = r.cause;
  if (r.how == SCHEDULED)
    ScheduleException_WithCause(thread, record, cause);
  else
    Exception_Post(thread, instruction, record, cause);
  // Counts requests, not deliveries: a record that is later discarded or dropped has been counted
  // here, while Deliver_Exception keeps its own count.
  Count_Stat(thread, r.stat);
}

// Value and flag belong together, since delivery leaves the DAR alone while the flag is 0.
void Set_DAR(PowerPCException* record, uint64_t address) {
  record->dar_valid = 1;
  record->dar = address;
}

void Set_DSISR(PowerPCException* record, uint32_t bits) {
  record->dsisr_valid = 1;
  record->dsisr = bits;
}

// A machine check taken with MSR[ME] clear stops the processor for good,
// unless power saving has been switched off. True when it did.
bool Check_Stop(ThreadState* thread, const char* message) {
  // Reported in any case, even when the function then returns false and the caller goes on to
  // queue an ordinary machine check.
  FATAL_ERROR(__FILE__, __LINE__, "%s", message);
  GenericMachine* machine = thread->machine;
  if (machine && machine->we_no_effect) return false;
  ProcessorState* processor = thread->processor;
  // The test keeps the machine's count of active processors right: a second check stop must not
  // report the same processor inactive again.
  if (processor && processor->run_state != RUN_STATE_CHECKSTOP) {
    Machine_ProcessorGoingInactive(machine);
    EXC_TRACE(CPUSTATE, thread, "CPU %s: put in Check Stop state by %s", processor->name,
              "Machine Check with MSR[ME] = 0");
    processor->run_state = RUN_STATE_CHECKSTOP;
    Processor_Wakeup(processor);
  }
  Sim_Stop(SIM_STOP_MACHINE_CHECK_STOP);
  return true;
}

// Moves word bits into the DSISR: the two lowest go to 0xC0000, 0x04000000 to 0x4000, 0x78000000
// to 0x3C00, and the ten bits of the two register fields to the bottom. The word 0xE8640001 gives
// 0x40000 + 0x3400 + 0x64 = 0x43464.
uint32_t DSISR_DS_Rule(uint32_t w) {
  return ((w & 0x3) << 18) | ((w >> 12) & 0x4000) | ((w >> 17) & 0x3C00) | ((w >> 16) & 0x3FF);
}
// Here the opcode part comes from the low end of the word: 0x40 goes to 0x4000, 0x6 to 0x18000 and
// 0x780 to 0x3C00, with the register fields at the bottom as before. The word 0x7C64282E gives
// 0x18000 + 0x64 = 0x18064.
uint32_t DSISR_X_Rule(uint32_t w) {
  return ((w << 8) & 0x4000) | ((w << 14) & 0x18000) | ((w << 3) & 0x3C00) | ((w >> 16) & 0x3FF);
}
// The DS rule without the two lowest word bits, which in a D form belong to the displacement and
// must not leak in. The word 0x90640002 gives 0x864 here, while the DS rule would give 0x80864.
uint32_t DSISR_D_Rule(uint32_t w) { return ((w >> 12) & 0x4000) | ((w >> 17) & 0x3C00) | ((w >> 16) & 0x3FF); }

}  // namespace

// Adds the store flag to a cause, so a page fault of 0x40000000 becomes 0x42000000 for a store.
// Loads and fetches get the bits back unchanged.
uint32_t DSISR_Store_Bit(int access_kind, uint32_t bits) {
  return access_kind == MEM_ACCESS_STORE || access_kind == MEM_ACCESS_STORE_LIKE ? bits | 0x02000000 : bits;
}

// ---------------------------------------------------------------------------
// Schedulers, in the order of the list of causes.

void interrupt_SystemReset(ThreadState* thread) {
  EXC_TRACE(RFI, thread, "interrupt_SystemReset");
  Queue(ROW_SYSTEM_RESET, thread, nullptr, Make(ROW_SYSTEM_RESET, thread, nullptr));
}

void interrupt_MachineCheck(ThreadState* thread, IOPDesc* instruction) {
  // The order matters: without an instruction, or during a replay, the processor is never
  // check-stopped here and the record is queued. Check_Stop has side effects, so it must be
  // reached only when ME is clear.
  if (instruction && !instruction->replay && !(Read_MSR(thread, instruction) & MSR_ME_BIT) &&
      Check_Stop(thread, "Check Stop: Machine Check with ME bit of MSR off"))
    return;
  Queue(ROW_MACHINE_CHECK, thread, instruction, Make(ROW_MACHINE_CHECK, thread, instruction));
}

// Shares its kind, and so its vector, with interrupt_MachineCheck. The handler can tell them apart
// by bit 0x2 of SRR1, which this row sets and the other clears.
void interrupt_PreciseMachineCheck(ThreadState* thread, IOPDesc* instruction) {
  if (!(Read_MSR(thread, instruction) & MSR_ME_BIT) &&
      Check_Stop(thread, "Check Stop: Precise Machine Check with ME bit of MSR off"))
    return;
  Queue(ROW_PRECISE_MACHINE_CHECK, thread, instruction, Make(ROW_PRECISE_MACHINE_CHECK, thread, instruction));
}

void interrupt_DirectStorageSegment(ThreadState* thread, IOPDesc* instruction, uint64_t address, int access_kind) {
  PowerPCException* record = Make(ROW_DIRECT_STORAGE_SEGMENT, thread, instruction);
  if (!record) return;
  Set_DAR(record, address);
  // A fetch reports its cause in SRR1 and has DSISR written as 0. A load leaves SRR1 plain and
  // gives DSISR 0x08000000, a store 0x0A000000.
  if (Is_Fetch(access_kind)) {
    record->srr1_set = 0x10000000;
    Set_DSISR(record, 0);
  } else {
    Set_DSISR(record, DSISR_Store_Bit(access_kind, 0x08000000));
  }
  Queue(ROW_DIRECT_STORAGE_SEGMENT, thread, instruction, record);
}

void interrupt_StoragePageFault(ThreadState* thread, IOPDesc* instruction, int access_kind) {
  // The access decides the vector as well as the place of the cause: a fetch goes to instruction
  // storage with its cause in SRR1 and leaves DAR and DSISR untouched, while a data access goes to
  // data storage and fills both.
  bool fetch = Is_Fetch(access_kind);
  PowerPCException* record =
      Make(ROW_STORAGE_PAGE_FAULT, thread, instruction, fetch ? INTERRUPT_INSTRUCTION_STORAGE : INTERRUPT_DATA_STORAGE);
  if (!record) return;
  if (fetch) {
    record->srr1_set = 0x40000000;
  } else {
    Set_DAR(record, Data_Address(instruction));
    Set_DSISR(record, DSISR_Store_Bit(access_kind, 0x40000000));
  }
  Queue(ROW_STORAGE_PAGE_FAULT, thread, instruction, record);
}

// The faulting address comes from the caller, where the page fault scheduler takes it from the
// instruction. A fetch fault needs none, as the saved return address already names the place.
void interrupt_StorageSegmentFault(ThreadState* thread, IOPDesc* instruction, uint64_t address, int access_kind) {
  bool fetch = Is_Fetch(access_kind);
  PowerPCException* record =
      Make(ROW_STORAGE_SEGMENT_FAULT, thread, instruction, fetch ? INTERRUPT_INST_SEG_FAULT : INTERRUPT_DATA_SEG_FAULT);
  if (!record) return;
  if (!fetch) {
    Set_DAR(record, address);
    // With this option the DSISR value is prepared (0x200000, or 0x02200000 for a store), but a
    // second option decides whether it reaches the register. Without it, DSISR is always written:
    // 0 for a load, 0x02000000 for a store.
    if (Has_Option(thread, PROC_OPT_GP_DSISR_BIT10)) {
      record->dsisr = DSISR_Store_Bit(access_kind, 0x200000);
      record->dsisr_valid = Has_Option(thread, PROC_OPT_DSISR_BITS_ARE_DEFINED_FOR_SEGMENT_FAULT_INTERRUPTS) ? 1 : 0;
    } else {
      Set_DSISR(record, DSISR_Store_Bit(access_kind, 0));
    }
  }
  Queue(ROW_STORAGE_SEGMENT_FAULT, thread, instruction, record);
}

// The row fixes the SRR1 bits and has no text of its own, so the cause shown at delivery is the
// caller's.
void interrupt_InstStorageG1(ThreadState* thread, IOPDesc* instruction, const char* cause) {
  Queue(ROW_INST_STORAGE_G1, thread, instruction, Make(ROW_INST_STORAGE_G1, thread, instruction), cause);
}

// The caller supplies the DSISR cause bits, to which the store flag is added. For a fetch they are
// ignored and a fixed SRR1 bit is used.
void interrupt_GeneralDSI(ThreadState* thread, IOPDesc* instruction, int access_kind, uint32_t dsisr_bits) {
  bool fetch = Is_Fetch(access_kind);
  PowerPCException* record =
      Make(ROW_GENERAL_DSI, thread, instruction, fetch ? INTERRUPT_INSTRUCTION_STORAGE : INTERRUPT_DATA_STORAGE);
  if (!record) return;
  if (fetch) {
    record->srr1_set = 0x08000000;
  } else {
    Set_DAR(record, Data_Address(instruction));
    Set_DSISR(record, DSISR_Store_Bit(access_kind, dsisr_bits));
  }
  Queue(ROW_GENERAL_DSI, thread, instruction, record);
}

// Has no fetch variant: the record goes to the data storage vector whatever the access kind. The
// text is just traced, and the record keeps the cause of its row.
void interrupt_DataStorageAccess(ThreadState* thread, IOPDesc* instruction, int access_kind, const char* text) {
  PowerPCException* record = Make(ROW_DATA_STORAGE_ACCESS, thread, instruction);
  if (!record) return;
  Set_DAR(record, Data_Address(instruction));
  Set_DSISR(record, DSISR_Store_Bit(access_kind, 0x04000000));
  EXC_TRACE(EXCEPTIONS, thread, "Scheduling DataStorageAccess Interrupt: %s", text ? text : "");
  Queue(ROW_DATA_STORAGE_ACCESS, thread, instruction, record);
}

// The same number 0x08000000 marks the violation on both sides, in SRR1 for a fetch and in DSISR
// for data; a store shows 0x0A000000.
void interrupt_DataStorageProtection(ThreadState* thread, IOPDesc* instruction, int access_kind, const char* text) {
  bool fetch = Is_Fetch(access_kind);
  PowerPCException* record = Make(ROW_DATA_STORAGE_PROTECTION, thread, instruction,
                                  fetch ? INTERRUPT_INSTRUCTION_STORAGE : INTERRUPT_DATA_STORAGE);
  if (!record) return;
  if (fetch) {
    record->srr1_set = 0x08000000;
  } else {
    Set_DAR(record, Data_Address(instruction));
    Set_DSISR(record, DSISR_Store_Bit(access_kind, 0x08000000));
  }
  EXC_TRACE(EXCEPTIONS, thread, "Scheduling DataStorageProtection Interrupt: %s", text ? text : "");
  Queue(ROW_DATA_STORAGE_PROTECTION, thread, instruction, record);
}

// The watched address is passed in and becomes the DAR. A store match gives DSISR 0x02400000, a
// load match 0x00400000.
void interrupt_DABRMatch(ThreadState* thread, IOPDesc* instruction, uint64_t address, int access_kind) {
  PowerPCException* record = Make(ROW_DABR_MATCH, thread, instruction);
  if (!record) return;
  Set_DAR(record, address);
  Set_DSISR(record, DSISR_Store_Bit(access_kind, 0x00400000));
  EXC_TRACE(EXCEPTIONS, thread, "Scheduling DABR Interrupt");
  Queue(ROW_DABR_MATCH, thread, instruction, record);
}

// Processor options decide whether DAR and DSISR are defined for this interrupt; where an option
// is off, the register keeps its earlier contents.
void interrupt_AlignmentException(ThreadState* thread, IOPDesc* instruction, int access_kind, const char* text) {
  PowerPCException* record = Make(ROW_ALIGNMENT, thread, instruction);
  if (!record) return;
  if (Has_Option(thread, PROC_OPT_DAR_BITS_ARE_DEFINED_FOR_ALIGNMENT_INTERRUPTS))
    Set_DAR(record, Data_Address(instruction));
  if (Has_Option(thread, PROC_OPT_DSISR_BITS_ARE_DEFINED_FOR_ALIGNMENT_INTERRUPTS))
    Set_DSISR(record, instruction ? Compute_DSISR_Bits_From_inst(thread, instruction, access_kind) : 0);
  // The event is published when the fault is scheduled, not when it is delivered, and does not
  // depend on the options above. If no event record is to be had, it is skipped.
  if (Emitter_Tag_Enabled(EMIT_TAG_MEMORY_DATA_FAULT)) {
    if (emit_data* event = emitter_next_record()) {
      emitter_fill_header(event, EMIT_TAG_MEMORY_DATA_FAULT, thread);
      Emit_Put64(event, 56, Data_Address(instruction));
      // The field is one byte wide, so a size of 256 would be stored as 0.
      Emit_Put8(event, 64, instruction ? static_cast<uint8_t>(instruction->data.size & 0xFF) : 0);
      Emitter_Publish(event);
    }
  }
  EXC_TRACE(EXCEPTIONS, thread, "Scheduling ALIGNMENT Interrupt: %s", text ? text : "");
  Queue(ROW_ALIGNMENT, thread, instruction, record);
}

// The common path of the program interrupts. The reason replaces the SRR1 bits of the row and
// tells the handler which cause it was, as the vector is the same for all of them.
void interrupt_Program(ThreadState* thread, IOPDesc* instruction, uint64_t reason, const char* text) {
  PowerPCException* record = Make(ROW_PROGRAM, thread, instruction);
  if (!record) return;
  record->srr1_set = reason;
  EXC_TRACE(EXCEPTIONS, thread, "Scheduling PROGRAM Interrupt: %s", text ? text : "");
  Queue(ROW_PROGRAM, thread, instruction, record, text);
}

void interrupt_TrapInstruction(ThreadState* thread, IOPDesc* instruction) {
  interrupt_Program(thread, instruction, kSchedulers[ROW_TRAP].srr1_set, kSchedulers[ROW_TRAP].cause);
}

void interrupt_PrivilegedInstruction(ThreadState* thread, IOPDesc* instruction) {
  interrupt_Program(thread, instruction, kSchedulers[ROW_PRIVILEGED].srr1_set, kSchedulers[ROW_PRIVILEGED].cause);
}

void interrupt_IllegalInstruction(ThreadState* thread, IOPDesc* instruction) {
  interrupt_Program(thread, instruction, kSchedulers[ROW_ILLEGAL].srr1_set, kSchedulers[ROW_ILLEGAL].cause);
}

void interrupt_FloatingPoint(ThreadState* thread, IOPDesc* instruction) {
  interrupt_Program(thread, instruction, kSchedulers[ROW_FLOATING_POINT].srr1_set,
                    kSchedulers[ROW_FLOATING_POINT].cause);
}

void interrupt_FPUnavailable(ThreadState* thread, IOPDesc* instruction) {
  Queue(ROW_FP_UNAVAILABLE, thread, instruction, Make(ROW_FP_UNAVAILABLE, thread, instruction));
}

void interrupt_VMXUnavailable(ThreadState* thread, IOPDesc* instruction) {
  Queue(ROW_VMX_UNAVAILABLE, thread, instruction, Make(ROW_VMX_UNAVAILABLE, thread, instruction));
}

void interrupt_VMX_Assist(ThreadState* thread, IOPDesc* instruction) {
  Queue(ROW_VMX_ASSIST, thread, instruction, Make(ROW_VMX_ASSIST, thread, instruction));
}

void interrupt_SystemCall(ThreadState* thread, IOPDesc* instruction) {
  PowerPCException* record = Make(ROW_SYSTEM_CALL, thread, instruction);
  if (!record) return;
  // Must follow Make, which puts the address of the instruction into srr0. Without the step,
  // returning from the handler would execute the system call again.
  Exception_Advance_SRR0(record, instruction);
  Queue(ROW_SYSTEM_CALL, thread, instruction, record);
}

// Differs from interrupt_SystemCall in its kind, for which MSR_On_Interrupt sets HV whatever the
// LPCR says. The state is still saved in SRR0 and SRR1.
void interrupt_HvSystemCall(ThreadState* thread, IOPDesc* instruction) {
  PowerPCException* record = Make(ROW_HV_SYSTEM_CALL, thread, instruction);
  if (!record) return;
  Exception_Advance_SRR0(record, instruction);
  Queue(ROW_HV_SYSTEM_CALL, thread, instruction, record);
}

void interrupt_SingleStep(ThreadState* thread, IOPDesc* instruction) {
  PowerPCException* record = Make(ROW_SINGLE_STEP, thread, instruction);
  if (!record) return;
  // Without instruction information no class bit is set, and the SRR1 value of the row stays in
  // force.
  uint32_t klass = instruction && instruction->info ? InstrInfo_Class_Bits(instruction->info) : 0;
  // A load takes precedence when an instruction is classed as both load and store.
  if (klass & CLASS_LOAD)
    record->srr1_set = 0x50100000;
  else if (klass & (CLASS_STORE | CLASS_STORE_LIKE))
    record->srr1_set = 0x48100000;
  // Added on top of whichever value was chosen: a load of this class ends with 0x50300000, a store
  // with 0x48300000.
  if (klass & CLASS_SINGLE_STEP_EXTRA) record->srr1_set |= 0x200000;
  Queue(ROW_SINGLE_STEP, thread, instruction, record);
}

void interrupt_IABRMatch(ThreadState* thread, IOPDesc* instruction) {
  Queue(ROW_IABR_MATCH, thread, instruction, Make(ROW_IABR_MATCH, thread, instruction));
}

void interrupt_PerformanceMonitor(ThreadState* thread) {
  Queue(ROW_PERFORMANCE_MONITOR, thread, nullptr, Make(ROW_PERFORMANCE_MONITOR, thread, nullptr));
}

// Saves into HSRR0 and HSRR1, so an interrupt handler already running keeps its SRR0 and SRR1.
void interrupt_SystemError(ThreadState* thread) {
  Queue(ROW_SYSTEM_ERROR, thread, nullptr, Make(ROW_SYSTEM_ERROR, thread, nullptr));
}

void interrupt_HVDecrementer(ThreadState* thread) {
  PowerPCException* record = Make(ROW_HV_DECREMENTER, thread, nullptr);
  if (!record) return;
  // Set once the record exists, so a failed allocation leaves no flag behind.
  // Take_Pending_Exception clears it when the record is dropped or delivered.
  thread->processor->hdec_pending = 1;
  Queue(ROW_HV_DECREMENTER, thread, nullptr, record);
}

void interrupt_Decrementer(ThreadState* thread) {
  // Keeps at most one decrementer record per thread, however often the loop finds the decrementer
  // negative.
  if (thread->dec_pending) {
    EXC_TRACE(PPC_TB_DEC, thread, "interrupt_Decrementer... ignored since one pending");
    return;
  }
  PowerPCException* record = Make(ROW_DECREMENTER, thread, nullptr);
  if (!record) return;
  // Were this set before the allocation succeeded, a failure would block decrementer interrupts,
  // since the flag is cleared only when a queued record is taken.
  thread->dec_pending = 1;
  Queue(ROW_DECREMENTER, thread, nullptr, record);
}

// Uses the external interrupt kind, so Take_Pending_Exception masks it by MSR[EE] and LPES0 like
// the external line. The record is not persistent and is freed after delivery.
void interrupt_IPI(ThreadState* thread) {
  PowerPCException* record = Make(ROW_IPI, thread, nullptr);
  if (!record) return;
  EXC_TRACE(EXCEPTIONS, thread, "Scheduling IPI interrupt");
  Queue(ROW_IPI, thread, nullptr, record);
}

// The instruction serves the LPCR read alone; the row is SCHEDULED, so the return address is still
// taken at delivery. By default the state goes to HSRR0 and HSRR1 with bit 0x200000 set.
void interrupt_Mediated(ThreadState* thread, IOPDesc* instruction) {
  PowerPCException* record = Make(ROW_MEDIATED, thread, instruction);
  if (!record) return;
  // An operating system allowed to take it directly gets it in SRR0/SRR1.
  if (instruction && Has_Option(thread, PROC_OPT_MER_ALLOWS_OS) && LPCR_LPES_Bit(instruction, 0) == 1) {
    record->use_srr = 1;
    record->srr1_set = 0;
  }
  Queue(ROW_MEDIATED, thread, instruction, record);
}

// The clear mask of this row is applied last and leaves just the bits under 0x7FFF0000, so an MSR
// of 0x8000000000009032 is saved in HSRR1 as 0x00300000.
void interrupt_Thermal(ThreadState* thread) { Queue(ROW_THERMAL, thread, nullptr, Make(ROW_THERMAL, thread, nullptr)); }

// ---------------------------------------------------------------------------
// Other operations.

void interrupt_FPAssist(ThreadState* thread, IOPDesc* instruction) {
  // Queues no record; the condition is reported as a fatal error, with address 0 when there is no
  // instruction.
  FATAL_ERROR(__FILE__, __LINE__, "[%s]: FP Assist interrupt at 0x%016llX", thread->name,
              static_cast<ull>(instruction ? Instruction_PC(thread, instruction) : 0));
}

// With the strict setting the access ends in interrupt_MachineCheck, where a clear MSR[ME] can
// still turn it into a check stop. Otherwise no interrupt is raised.
void Machine_Check_NonExistent_Address(ThreadState* thread, IOPDesc* instruction, uint64_t address, int is_store) {
  GenericMachine* machine = thread->machine;
  const char* what = is_store ? "store" : "load";
  // The machine's "strict" setting (on from creation) turns such accesses
  // into machine checks.
  if (!machine || !machine->strict) {
    FATAL_ERROR(__FILE__, __LINE__, "1: Attempt to %s non-existent address 0x%016llX", what, static_cast<ull>(address));
    return;
  }
  WARNING(2, "1: Attempt to %s non-existent address 0x%016llX", what, static_cast<ull>(address));
  interrupt_MachineCheck(thread, instruction);
}

uint32_t Compute_DSISR_Bits_From_inst(ThreadState* thread, IOPDesc* instruction, int access_kind) {
  (void)access_kind;
  // Without decoded information the form is unknown, and 0 is returned without an error.
  if (!instruction || !instruction->info) return 0;
  uint32_t w = instruction->word;
  // The form picks the bit layout, and two options exchange the layouts: one gives X forms the DS
  // rule, the other gives D and DS forms the X rule. The result holds instruction bits and no
  // store flag.
  switch (InstrInfo_Form(instruction->info)) {
    case FORM_X:
      return Has_Option(thread, PROC_OPT_X_FORM_DSISR_SETTING_IS_D_FORM) ? DSISR_DS_Rule(w) : DSISR_X_Rule(w);
    case FORM_DS:
      return Has_Option(thread, PROC_OPT_D_FORM_DSISR_SETTING_IS_X_FORM) ? DSISR_X_Rule(w) : DSISR_DS_Rule(w);
    case FORM_D:
      return Has_Option(thread, PROC_OPT_D_FORM_DSISR_SETTING_IS_X_FORM) ? DSISR_X_Rule(w) : DSISR_D_Rule(w);
    default:
      FATAL_ERROR(__FILE__, __LINE__, "Compute_DSISR_Bits_From_inst: Unknown instruction form");
      return 0;
  }
}

int semantic_unimplemented_illegal(IOPDesc* instruction) {
  interrupt_IllegalInstruction(instruction->thread, instruction);
  return 0;
}

// Raises the mediated interrupt when EE, LPCR[MER] and the HID0 bit are set and the thread is
// outside hypervisor state. The first failed test ends the check, so the registers behind it are
// not read or traced.
void Check_Mediated_External(IOPDesc* instruction) {
  if (!instruction) return;
  ThreadState* thread = instruction->thread;
  if (!(Read_MSR(thread, instruction) & MSR_EE_BIT)) return;
  if (!(Reg64_Read(instruction, &thread->LPCR, "LPCR") & LPCR_MER)) return;
  if (Thread_In_Hypervisor_State(thread, instruction)) return;
  if (!(Reg64_Read(instruction, &thread->processor->HID0, "HID0") & HID0_HV_EXTERNAL)) return;
  interrupt_Mediated(thread, instruction);
}

void Write_LPCR(IOPDesc* instruction, uint64_t value) {
  ThreadState* thread = instruction->thread;
  Reg64_Write(instruction, &thread->LPCR, "LPCR", value);
  // Tests the value now in the register instead of the argument, so bits that the write did not
  // keep cannot raise anything. Both checks must follow the write, as they read the LPCR again.
  if (thread->LPCR.value & LPCR_MER) Check_Mediated_External(instruction);
  if (thread->LPCR.value & LPCR_HDICE) Check_HDEC_All_Threads(thread->processor);
}

// HDEC is shared by the processor, but its enable bits are those of each thread, so one expired
// count can queue a record on several threads.
void Check_HDEC_All_Threads(ProcessorState* processor) {
  if (!processor) return;
  for (int i = 0; i < processor->thread_count; i++) {
    ThreadState* thread = &processor->threads[i];
    if (HDEC_Interrupt_Deliverable(thread)) interrupt_HVDecrementer(thread);
  }
}
