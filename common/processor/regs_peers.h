// What the processor state, register, SPR and MSR code calls in the modules
// around it: exceptions and timers, SMT run/stall, the execution loop, the
// storage layer (translation caches, SLB, TLB, effective-address maps,
// instruction records), the cycle-level core, the chip and the emitter.
// Internal to common/processor; the owners declare the same calls in their
// own headers.
#pragma once

#include <cstdint>

#include "common/processor/decoder_slots.h"
#include "common/processor/except_neighbours.h"
#include "common/processor/interrupts.h"
#include "common/processor/loop_neighbours.h"
#include "common/processor/ppc_loop.h"
#include "common/processor/ppc_tb_dec.h"
#include "common/processor/smt.h"

struct ThreadState;
struct ProcessorState;
struct IOPDesc;
struct GenericMachine;
struct MCM;
struct ConfigObject;
struct ERAT_Struct;
struct TLB_Struct;
struct IOPRenameDest;
struct Reg64;
struct SLB_Entry;

// ---- Execution loop, run control, statistics, triggers.
void Heartbeat_Job_Start(ThreadState* thread);
void KIPS_Job_Start(ThreadState* thread);
void PPCStats_New(ThreadState* thread);
void PPCStats_Free(ThreadState* thread);

// ---- Fast execution: the translator's per-thread hook.
void turbo_thread_quit(ThreadState* thread);

// ---- Storage layer: translation caches, SLB and TLB.
#include "common/processor/erat.h"  // IWYU pragma: export
#include "common/processor/slb.h"   // IWYU pragma: export
#include "common/processor/tlb.h"   // IWYU pragma: export
// The effective-address map.
#include "common/emat/emat.h"  // IWYU pragma: export
IOPDesc* IOPDesc_Alloc(ThreadState* thread);
void IOPDesc_Free(IOPDesc* record);
void Sem_Write_RT(IOPDesc* record, int rt, uint64_t value);

// ---- Cycle-level core.
[[noreturn]] void CycleCore_internal_error(IOPDesc* record, const char* format, ...);
void CycleCore_msr_changed(ThreadState* thread);
void CycleCore_refresh_thread_states(ProcessorState* processor);
void RegSB_GPR_written(IOPRenameDest* destination, void* scoreboard);
void RegSB_SPR_written(IOPRenameDest* destination, void* scoreboard);

// ---- The chip.
void PerfCtrs_HIDChanged(ThreadState* thread);
void PerfCtrs_HID6Changed(ThreadState* thread);
// Presents again an interrupt the chip's interrupt controller holds for the thread.
void IIC_ReassertPendingInterrupt_Thread(MCM* mcm, int thread_number);
// The chip's power-management control word (bit 0x10000: the last thread
// disabling itself in hypervisor state pauses the processor).
uint32_t ZEM_PowerManagementWord(MCM* mcm);

// ---- Device control registers: 1 when a device on the thread's MCM DCR bus answered.
int DCR_Bus_Get_For_Thread(ThreadState* thread, uint32_t dcrn, uint64_t* value);
int DCR_Bus_Put_For_Thread(ThreadState* thread, uint32_t dcrn, uint64_t value);

// ---- Floating point.
uint32_t Get_FPSCR_dup(ThreadState* thread);
void Set_FPSCR_Forced(ThreadState* thread, uint32_t value);
void Check_FP_Exception(IOPDesc* record, int flag);

// ---- Debugger architecture.
typedef int (*Debugger_Reg_Fn_Read)(ThreadState* thread, int regno, uint64_t* value);
typedef int (*Debugger_Reg_Fn_Write)(ThreadState* thread, int regno, uint64_t value);
void Debugger_SetArchitecture(const char* name);
Debugger_Reg_Fn_Read Debugger_Register_Reader();
Debugger_Reg_Fn_Write Debugger_Register_Writer();

// ---- Event stream (the calls of except_neighbours.h): one record of the tag
// for the thread with the value as its first payload doubleword.
void Emitter_Write_Thread_Record(ThreadState* thread, int tag, uint64_t value);
