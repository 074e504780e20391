// Interrupt schedulers by cause: each turns a condition found by an
// instruction, a timer, a device or a command into an exception record (kind,
// save registers, SRR1 reason bits, DAR, DSISR, cause text) and counts it in
// the thread's statistics. With an instruction record the exception is posted
// on the instruction and reaches the thread when the instruction completes;
// the asynchronous ones are queued on the thread at once.
#pragma once

#include <cstdint>

struct ThreadState;
struct ProcessorState;
struct IOPDesc;

// SRR1 reason bits of program interrupts.
enum : uint64_t {
  PROGRAM_REASON_FP_ENABLED = 0x100000,
  PROGRAM_REASON_ILLEGAL = 0x80000,
  PROGRAM_REASON_PRIVILEGED = 0x40000,
  PROGRAM_REASON_TRAP = 0x20000,
};

// bits | 0x02000000 for the store-like access kinds 1 and 8.
uint32_t DSISR_Store_Bit(int access_kind, uint32_t bits);

void interrupt_SystemReset(ThreadState* thread);
void interrupt_MachineCheck(ThreadState* thread, IOPDesc* instruction);
void interrupt_PreciseMachineCheck(ThreadState* thread, IOPDesc* instruction);
void interrupt_DirectStorageSegment(ThreadState* thread, IOPDesc* instruction, uint64_t address, int access_kind);
void interrupt_StoragePageFault(ThreadState* thread, IOPDesc* instruction, int access_kind);
void interrupt_StorageSegmentFault(ThreadState* thread, IOPDesc* instruction, uint64_t address, int access_kind);
void interrupt_InstStorageG1(ThreadState* thread, IOPDesc* instruction, const char* cause);
void interrupt_GeneralDSI(ThreadState* thread, IOPDesc* instruction, int access_kind, uint32_t dsisr_bits);
void interrupt_DataStorageAccess(ThreadState* thread, IOPDesc* instruction, int access_kind, const char* text);
void interrupt_DataStorageProtection(ThreadState* thread, IOPDesc* instruction, int access_kind, const char* text);
void interrupt_DABRMatch(ThreadState* thread, IOPDesc* instruction, uint64_t address, int access_kind);
void interrupt_AlignmentException(ThreadState* thread, IOPDesc* instruction, int access_kind, const char* text);
void interrupt_Program(ThreadState* thread, IOPDesc* instruction, uint64_t reason, const char* text);
void interrupt_TrapInstruction(ThreadState* thread, IOPDesc* instruction);
void interrupt_PrivilegedInstruction(ThreadState* thread, IOPDesc* instruction);
void interrupt_IllegalInstruction(ThreadState* thread, IOPDesc* instruction);
void interrupt_FloatingPoint(ThreadState* thread, IOPDesc* instruction);
void interrupt_FPUnavailable(ThreadState* thread, IOPDesc* instruction);
void interrupt_VMXUnavailable(ThreadState* thread, IOPDesc* instruction);
void interrupt_VMX_Assist(ThreadState* thread, IOPDesc* instruction);
void interrupt_SystemCall(ThreadState* thread, IOPDesc* instruction);
void interrupt_HvSystemCall(ThreadState* thread, IOPDesc* instruction);
void interrupt_SingleStep(ThreadState* thread, IOPDesc* instruction);
void interrupt_IABRMatch(ThreadState* thread, IOPDesc* instruction);
void interrupt_PerformanceMonitor(ThreadState* thread);
void interrupt_SystemError(ThreadState* thread);
void interrupt_HVDecrementer(ThreadState* thread);
void interrupt_Decrementer(ThreadState* thread);
void interrupt_IPI(ThreadState* thread);
void interrupt_Mediated(ThreadState* thread, IOPDesc* instruction);
void interrupt_Thermal(ThreadState* thread);

// No FP assist interrupt is modelled: a fatal error.
void interrupt_FPAssist(ThreadState* thread, IOPDesc* instruction);
// An access to a real address that nothing answers.
void Machine_Check_NonExistent_Address(ThreadState* thread, IOPDesc* instruction, uint64_t address, int is_store);
uint32_t Compute_DSISR_Bits_From_inst(ThreadState* thread, IOPDesc* instruction, int access_kind);

// Semantic routines of the instructions the processor does not implement:
// an illegal-instruction interrupt, result 0.
int semantic_unimplemented_illegal(IOPDesc* instruction);

void Check_Mediated_External(IOPDesc* instruction);
void Write_LPCR(IOPDesc* instruction, uint64_t value);
void Check_HDEC_All_Threads(ProcessorState* processor);
