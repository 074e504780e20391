// Time base, decrementers and PURR. None of them counts per instruction:
// each is a value plus the time-base cycle at which it was last brought up
// to date, advanced lazily from the kernel's time whenever it is read. One
// kernel job per decrementer sleeps until its value turns negative; a write
// wakes it early (a zap) so that it recomputes its sleep.
#pragma once

#include <cstdint>

struct ThreadState;
struct ProcessorState;
struct GenericMachine;
struct Clock_Spec;

// A thread's decrementer (tracking tag "DECREMENTER").
struct DECREMENTER {
  uint32_t value;  // tested as a signed number
  uint64_t last;   // time-base cycle of the last update
  uint32_t frozen;
};

// Priority of the decrementer jobs.
constexpr int32_t DEC_JOB_PRIORITY = 0x7ffffffd;

// The current time in cycles of the processor's time-base clock (0 after
// the fatal error when the machine has no kernel).
uint64_t TB_Now(ProcessorState* processor);

// Time base (processor).
void Update_TB(ProcessorState* processor);
uint64_t Read_Time_Base(ProcessorState* processor);
// The 32-bit halves of the time base: TBU holds the upper word, TBL the lower.
enum class TB_Half { kUpper, kLower };
uint32_t Read_TB_Half(ProcessorState* processor, TB_Half half);
void Write_TB_Half(ProcessorState* processor, TB_Half half, uint32_t value);
// A half read for a register accessor, with the "TBU -> " or "TBL -> "
// line for `tracer`; and a half written with the "<- " line of `value`,
// `mask` applied.
uint32_t Get_TB_Half(ThreadState* tracer, ProcessorState* processor, TB_Half half);
void Set_TB_Half(ThreadState* tracer, ProcessorState* processor, TB_Half half, uint64_t value, uint64_t mask);
uint32_t Read_TBU(ProcessorState* processor);
uint32_t Read_TBL(ProcessorState* processor);
void TB_Write(ProcessorState* processor, uint64_t value, const char* register_name);
void Write_TBU(ProcessorState* processor, uint32_t value);
void Write_TBL(ProcessorState* processor, uint32_t value);
void Write_TB(ProcessorState* processor, uint64_t value);
void TB_Init(ProcessorState* processor);
void Freeze_TB(ProcessorState* processor);
void Thaw_TB(ProcessorState* processor);
void Machine_Freeze_TB(GenericMachine* machine);
void Machine_Thaw_TB(GenericMachine* machine);

// Decrementer (thread).
void DEC_Alloc(ThreadState* thread);
void DEC_Free(ThreadState* thread);
void DEC_Update(ThreadState* thread);
uint32_t DEC_Current(ThreadState* thread);
uint32_t Read_DEC(ThreadState* thread);
void Write_DEC(ThreadState* thread, uint32_t value);
void DEC_Init(ThreadState* thread);
void Zap_DEC(ThreadState* thread);
void CheckForDECInterrupt(ThreadState* thread);
// The body of the thread's "dec <name>" job; never returns.
void DEC_Job(void* thread);

// Hypervisor decrementer (processor).
uint32_t HDEC_Current(ProcessorState* processor);
void Write_HDEC(ProcessorState* processor, uint32_t value);
void HDEC_Init(ProcessorState* processor);
void Zap_HDEC(ProcessorState* processor);
// The body of the processor's "hdec" job; never returns.
void HDEC_Job(void* processor);

// PURR (thread): time-base ticks shared among the processor's threads in
// proportion to the instructions each executed.
void Adjust_PURR(ThreadState* thread);
void Sync_PURR(ThreadState* thread);
void Set_PURR(ThreadState* thread, uint64_t value);
uint64_t Get_PURR(ThreadState* thread);

// How many core cycles may run before a timer interrupt is due.
uint32_t Thread_Event_Horizon(ThreadState* thread, uint32_t elapsed, uint32_t limit);
uint32_t DEC_Horizon(ThreadState* thread, uint32_t elapsed, uint32_t limit);
uint32_t HDEC_Horizon(ThreadState* thread, uint32_t elapsed, uint32_t limit);
// Cycles of one clock as cycles of another, through ticks.
uint64_t TimeDomain_ConvertCycles(uint64_t count, const Clock_Spec* from, const Clock_Spec* to);
