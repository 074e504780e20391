// SMT threads: switching hardware threads on and off, keeping each thread's
// run state and its processor's consistent with the execution jobs, the
// "THREAD_RUN" and "THREAD_STALL" events, and thread priorities turned into
// time quanta (the SMT extra that slows a lower-priority sibling down).
#pragma once

#include <cstdint>

struct ThreadState;
struct IOPDesc;

// Wake-up reasons of smt_SetEnable (the SRR1 wake-up field).
enum : int {
  SMT_REASON_DECREMENTER = 3,
  SMT_REASON_EXTERNAL = 4,
  SMT_REASON_CTRL = 5,
};

// SMT extra by (highest priority - 1, thread priority - 1); -1 cannot occur.
extern const int64_t SMT_Quantum_Table[3][3];

// The two run-state switches every stall and wake of the core goes through:
// PURR synchronisation, state, trace, trigger, the thread's run counter and
// the processor's run state.
void Thread_Switch_To_Stalled(ThreadState* thread, uint32_t cause, const char* text);
void Thread_Switch_To_Running(ThreadState* thread, const char* text);

// 1 when the thread runs, or waits in a stall that an interrupt may end; 0
// when only a command or another running thread can start it again (its
// processor off or check-stopped, the thread stalled by command, or switched
// off on a multithreaded processor whose TSCR lets no interrupt wake it).
int Thread_Can_Progress(const ThreadState* thread);

// 1 when the thread was switched on.
int smt_SetEnable(ThreadState* thread, IOPDesc* record, int reason, uint64_t start_pc);
int smt_ThreadEnableExternal(ThreadState* thread, int reason, uint64_t start_pc);
// 1 when the thread was switched off.
int smt_ThreadDisable(ThreadState* thread, IOPDesc* record);
int Thread_Stall_Command(ThreadState* thread);
// The thread-enable part of a CTRL write.
void smt_WriteCTRL(ThreadState* thread, IOPDesc* record, uint32_t value);
// The wait state of the MSR's WE bit (called by every MSR write).
void Thread_Wait_State_Change(ThreadState* thread, uint64_t old_msr, uint64_t new_msr);
void DefineThreadTimeQuantums(ThreadState* thread);

void Thread_Priority_Boost(ThreadState* thread);
void Thread_Set_Priority(ThreadState* thread, int priority);
void WriteTSRL(ThreadState* thread, int ignored, uint64_t value);
void Set_TSRL(ThreadState* thread, uint64_t value);
void Write_TSCR_Value(ThreadState* thread, uint64_t value);
void Set_Thread_Priority(IOPDesc* record, int priority);
void Decode_Priority_Nop(IOPDesc* record);
// The privilege name that allows the priority ("hypervisor", "user",
// "supervisor"), or none.
const char* Thread_Priority_Check(IOPDesc* record, int priority);
