// The functional simulation's main loop: every hardware thread owns one
// kernel job whose body, Advance_PPC, never returns. It sleeps while the
// thread may not run and otherwise runs the thread one chunk at a time,
// either in bulk through the fast interpreter or the translator, or one
// instruction at a time: fetch translation, fetch, decode, breakpoints and
// the remote debugger, the semantic routine, then Instruction_Complete
// (counting, instruction limits, interrupt delivery). Simulated time
// advances by charging each instruction's cycles to the job, at once or
// summed per chunk. Every loop goes on only while the stop word is 0 or
// exactly 0x1000 (user interrupt alone).
#pragma once

#include <cstdint>

struct ThreadState;
struct IOPDesc;

// The global chunk value of the "chunky" command: above 0 turns on chunk
// accumulation in modes 1, 3, 6 and 9 (and sets their chunk size); -1 (off)
// at program start.
extern int32_t Sim_Chunk_Value;
// Instructions that decoded to no semantic routine and no handler.
extern int32_t Illegal_Instruction_Count;

// The job body started by Thread_Init (the argument is the thread).
void Advance_PPC(void* thread);
// Runs one chunk of the thread.
void Run_Chunk(ThreadState* thread);
// The chunk size Run_Chunk takes for the thread in the machine's current
// mode, after every cap and the SMT division; 0 means single step.
int32_t Run_Chunk_Size(ThreadState* thread);
// End-of-instruction work of the one-at-a-time path.
void Instruction_Complete(IOPDesc* record);
// Charges an instruction's cycles: statistics and time.
void Thread_Charge_Instruction(ThreadState* thread, uint64_t cycles);
// Accumulates ticks while the thread's chunk flag is set; otherwise delays
// the job by them (for 0 ticks only when the stop word is set, so that the
// kernel notices the stop).
void Thread_Charge_Cycles(ThreadState* thread, uint64_t ticks);
// Ends the chunk accumulation and delays the job by what was accumulated
// (at most the chunk's budget). Called before anything that must see the
// thread's own time ("mmio", "pending_exception", ...).
void Thread_sync_time(ThreadState* thread, const char* reason);
// Runs the effective-address PC triggers of the next instruction.
void Thread_Check_PC_Triggers(ThreadState* thread, IOPDesc* record);
// The report and interrupt of an instruction without a semantic routine.
void Invalid_Instruction_Stop(IOPDesc* record);
// The instruction trace line (debug flags INSTRUCTION and ISIG).
void Debug_Trace_Instruction(IOPDesc* record);
// XOR of the 32 GPRs, CTR, LR and MSR, kept in the record.
void Instruction_Signature(ThreadState* thread, IOPDesc* record);
// The next instruction sequence number (a global counter, post-incremented).
uint64_t Id_Next_Sequence();
// Under TRACE2, one line per PC write to "./trace2".
void Trace2_Write(IOPDesc* record, uint64_t value);
// "[thread]: cycles:PC : disassembly" (used by the SPR move traces).
void Trace_Instruction_Line(ThreadState* thread, IOPDesc* record);
