// Run control: starting and ending runs of a machine's simulation kernel
// and the limits that end them (ticks, cycles, instructions of a thread or
// of the machine), the periodic per-thread report jobs (heartbeat log line
// and the instructions-per-second status line) and the processor side of a
// simulation-mode switch, a rendezvous of every core job of the machine.
#pragma once

#include <cstddef>
#include <cstdint>

#include "common/tsim/src/tsim.h"

struct GenericMachine;
struct ProcessorState;
struct ThreadState;

// The KIPS period in processor cycles (20,000,000 at start) and the least
// interval between two status lines in microseconds (4,000,000).
extern uint64_t KIPS_Period;
extern uint64_t KIPS_Min_Interval_us;

// ---------------------------------------------------------------------------
// Runs and limits.

void Run_Until_Stop(GenericMachine* machine);
void Machine_Run(GenericMachine* machine);
void Run_For_Ticks(GenericMachine* machine, uint64_t ticks);
// n cycles of the machine's stepping time domain (its base domain when none
// is selected).
void Run_For_Cycles(GenericMachine* machine, uint64_t cycles);
// Instructions the thread executed.
uint64_t Step_Thread(ThreadState* thread, uint64_t n);
void StopAfterThreadInstructions(ThreadState* thread, uint64_t n);
void StopAfterInstructions(GenericMachine* machine, uint64_t n);
void StopAfterTicks(GenericMachine* machine, uint64_t ticks);
void StopAfterTicks_Cancel(GenericMachine* machine);
// The deferred call of a tick limit (the argument is the machine).
void StopAfterTicks_Fire(void* machine);
// 1 when some thread of the machine can make progress (Thread_Can_Progress).
int Machine_Threads_Can_Progress(GenericMachine* machine);
// A thread's job is about to wait (or a run starts): during a run without a
// tick limit, check once everything due now has run, and stop the run with
// the no-activity reason when no processor is active and no thread can make
// progress.
void Run_Check_Progress(GenericMachine* machine);
void Machine_Start_And_Run(GenericMachine* machine);
void Machine_Run_Kernel(GenericMachine* machine);
void Machine_Mark_Run_Start(GenericMachine* machine);

// The run-control state of a machine: its instruction limit (all ones:
// none), its cycle limit, the pending tick limit, the run's start and the
// I/O count of the last status line. Created on first use; freed when the
// machine quits.
uint64_t Machine_Instruction_Limit(GenericMachine* machine);
void Machine_Set_Instruction_Limit(GenericMachine* machine, uint64_t limit);
uint64_t Machine_Cycle_Limit(GenericMachine* machine);
void Machine_Set_Cycle_Limit(GenericMachine* machine, uint64_t limit);
// 1 once the machine's kernel has been run.
int Machine_Started(GenericMachine* machine);
// Wall-clock microseconds of the last run's start (0 before the first run).
uint64_t Machine_Run_Start_us(GenericMachine* machine);
// Forgets the machine's run-control state (machine teardown).
void RunControl_Machine_Quit(GenericMachine* machine);

// ---------------------------------------------------------------------------
// Periodic jobs.

void Heartbeat_Job_Start(ThreadState* thread);
void KIPS_Job_Start(ThreadState* thread);
void Heartbeat_Job_Reset(ThreadState* thread);
void KIPS_Job_Reset(ThreadState* thread);
// A loop calling the function every `cycles` processor cycles (stopped for 0).
tsim_loop* Machine_Schedule_Cycles(ProcessorState* processor, uint64_t cycles, tsim_loop_fn function,
                                   void* argument);
void Periodic_Job_Set_Cycles(tsim_loop* loop, ProcessorState* processor, uint64_t cycles);
void Thread_Heartbeat(ThreadState* thread);
void Thread_Status_Line(ThreadState* thread);

// ---------------------------------------------------------------------------
// Mode switch.

void Machine_switch_mode(GenericMachine* machine);
void Thread_Check_Mode_Switch(ThreadState* thread);

// ---------------------------------------------------------------------------
// Helpers.

// "%lld" of the machine's current cycle count, in a static 32-byte buffer.
const char* Machine_Cycles_String(GenericMachine* machine);
// The kernel's current time in cycles of the thread's processor domain.
uint64_t Processor_Current_Cycles(ThreadState* thread);
// "%8.1f %s%s" with the rate scaled to Giga-, Mega- or Kilo-; writes into
// the buffer and returns it.
char* Rate_Print(char* buffer, size_t size, double rate, const char* unit);
// "%lld" with a comma before every group of three digits from the right;
// the buffer needs 28 bytes.
char* Count_With_Commas(char* buffer, int64_t n);

// The process-wide KIPS settings: the default interval of the rate report
// and the interval of its dump, in instructions.
extern uint64_t KIPS_Default_Interval;
extern uint64_t KIPS_Dump_Interval;
