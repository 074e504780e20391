// Thread-control and special-case registers: CTRL, TSRL/TSRR, TSCR, TST, the
// MSR query helpers used across the core, and the register reset.
#pragma once

#include <cstddef>
#include <cstdint>

#include "common/processor/core/processor.h"
#include "common/utils/debug_flags.h"

struct ThreadState;
struct ProcessorState;
struct IOPDesc;

uint32_t Read_CTRL(ThreadState* thread, IOPDesc* record);
uint32_t Get_CTRL(ThreadState* thread);
void Write_CTRL(ThreadState* thread, IOPDesc* record, uint32_t value);
void Store_CTRL(ThreadState* thread, uint64_t value, int flag);
void Thread_Reset_CTRL(ProcessorState* processor, ThreadState* thread);
ThreadState* OTHER_THREAD(ThreadState* thread);
uint64_t Thread_Status(ThreadState* thread, IOPDesc* record, int suppress);
uint64_t Read_TSRL(ThreadState* thread);
void Thread_TSCR_Bind(ThreadState* thread);
uint32_t Read_TSCR(ThreadState* thread);
void Write_TSCR(ThreadState* thread, uint64_t value, int flag);
void WriteTST(IOPDesc* record, uint64_t value);

// MSR reads: traced "MSR -> %s" under GPR; Read_MSR fires the MSR read
// triggers when a record is given. Every instruction reads the MSR once or
// more, so the case with a thread, no trace and no trigger to fire is inline;
// the rest (no thread: the record's; the trace; the triggers) is
// Read_MSR_Full.
[[gnu::noinline, gnu::cold]] uint64_t Read_MSR_Full(ThreadState* thread, IOPDesc* record);
[[gnu::always_inline]] inline uint64_t Read_MSR(ThreadState* thread, IOPDesc* record) {
  if (__builtin_expect(thread && DebugFlag_Level[DEBUG_GPR] <= 0 && !(record && thread->MSR.trigger), 1))
    return thread->MSR.value;
  return Read_MSR_Full(thread, record);
}
int Thread_Is_64bit(ThreadState* thread, IOPDesc* record);
int Thread_Data_Relocate(IOPDesc* record);
int Read_MSR_mfmsr(IOPDesc* record);
int Is_Inst_Relocated(IOPDesc* record);
char* Instruction_Text(IOPDesc* record, char* buffer, size_t length);
void Reset_Thread_Registers(ProcessorState* processor);

// The forced forms of the display and set commands.
uint64_t CR_Read_Guessed(ThreadState* thread);
void CR_Write_Forced(ThreadState* thread, uint64_t value);
