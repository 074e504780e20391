// Exceptions and interrupt delivery: the table of interrupt kinds, the pool
// of exception records, the lists in which records wait (an instruction's
// and the thread's pending list, in class order), the external interrupt
// line, and the delivery that saves the state and moves the thread to the
// vector. The schedulers that fill records by cause are in interrupts.h.
#pragma once

#include <cstdint>

#include "common/processor/core/interrupts/exception_struct.h"

struct ThreadState;
struct ProcessorState;
struct GenericMachine;
struct IOPDesc;

// ---------------------------------------------------------------------------
// The table of interrupt kinds (built once at start-up).

void Interrupt_Table_Init();
// The entry's name; null for a kind above 21.
const char* Interrupt_Table_Name(uint32_t kind);
// The entry's vector offset (callers pass 0 to 21).
uint64_t Interrupt_Table_Vector(uint32_t kind);
// The entry's priority class (0 for a kind above 21).
uint32_t Interrupt_Table_Class(uint32_t kind);

// ---------------------------------------------------------------------------
// The pool of records.

// Empties the free list (once, at subsystem initialisation).
void Exception_Pool_Forget();
// Frees every record of the free list (program exit).
void Exception_Pool_Free_All();
// A record from the pool or newly allocated; srr0 from the instruction (all
// ones without one), use_srr 1, the other fields 0 except srr1_set, which
// every scheduler sets. None after the fatal error when memory runs out.
PowerPCException* Exception_Pool_Alloc(ThreadState* thread, IOPDesc* instruction);
// Exception_Pool_Alloc, then kind, class and vector from the table.
PowerPCException* Exception_New(ThreadState* thread, IOPDesc* instruction, uint32_t kind);
// Back to the pool.
void Exception_Free(PowerPCException* record);
// Every record the thread still holds (its pending list, the external line's
// record, its own instruction record's list) back to the pool (thread quit).
void Exception_Discard_Thread(ThreadState* thread);
// Return behind the instruction (system calls).
void Exception_Advance_SRR0(PowerPCException* record, IOPDesc* instruction);

// ---------------------------------------------------------------------------
// Queuing.

// Onto the thread's pending list; wakes a single-threaded processor's thread.
void ScheduleException(ThreadState* thread, PowerPCException* record, const char* cause);
void ScheduleException_WithCause(ThreadState* thread, PowerPCException* record, const char* cause);
// With an instruction: onto the instruction's list; without: scheduled.
void Exception_Post(ThreadState* thread, IOPDesc* instruction, PowerPCException* record, const char* cause);
// The first record of the instruction's list goes to the thread; the others
// are discarded with warnings. The list must not be empty.
void FlushException(IOPDesc* instruction);
void Exception_DiscardPending(IOPDesc* instruction, int warn);

// ---------------------------------------------------------------------------
// The external interrupt line (level-triggered, one slot per thread).

void raise_persistent_exception(ThreadState* thread, int line);
// The callback of the MCM's "Processor" interrupt entry; the context is the
// MCM, the source the thread's machine-wide device number. 1 when the line's
// record is held afterwards.
int Processor_Interrupt_Handler(void* mcm, int event, int16_t thread_device);

// ---------------------------------------------------------------------------
// Delivery.

// 1 when an interrupt is pending or was taken.
int Check_Pending_Exceptions(ThreadState* thread, IOPDesc* instruction, int take);
// 1 when an exception was delivered.
int Take_Pending_Exception(ThreadState* thread, IOPDesc* instruction);
int Deliver_Exception(ThreadState* thread, IOPDesc* instruction, PowerPCException* record);
uint64_t MSR_On_Interrupt(ThreadState* thread, IOPDesc* instruction, uint64_t old_msr, uint32_t kind);
void MSR_Set_On_Interrupt(IOPDesc* instruction, uint32_t kind);
uint64_t Interrupt_Vector_Address(IOPDesc* instruction, uint64_t new_msr, uint32_t kind, uint64_t vector);
void Interrupt_Set_Context(ThreadState* thread, IOPDesc* instruction, uint32_t kind, uint64_t vector);
void Reset_All_Processors(GenericMachine* machine);

// ---------------------------------------------------------------------------
// Decisions (their register reads are traced and count for the triggers).

int Thread_In_Hypervisor_State(ThreadState* thread, IOPDesc* instruction);
// LPES bit n (0: LPCR 0x8, 1: LPCR 0x4).
int LPCR_LPES_Bit(IOPDesc* instruction, int n);
int DEC_Interrupt_Deliverable(ThreadState* thread);
int HDEC_Interrupt_Deliverable(ThreadState* thread);
int Thread_Check_Chip_External(ThreadState* thread, IOPDesc* instruction, int deliver);
