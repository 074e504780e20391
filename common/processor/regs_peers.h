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
struct emat_map;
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

// ---- Storage layer.
struct TLB_Settings {
  uint32_t entries;
  uint32_t associativity;
  int32_t replacement_policy;
  int32_t tlbie_clears_class;
};
// One entry found by ERAT_Lookup.
struct ERAT_Entry {
  uint64_t rpn;           // real page base
  uint32_t page_shift;
  uint64_t word2;
  uint32_t wimg;
  uint32_t flags;
  uint64_t page_size;
};
constexpr uint32_t WIMG_W = 0x8, WIMG_I = 0x4, WIMG_M = 0x2, WIMG_G = 0x1;

// The size of one ERAT record, for the processor's arrays.
uint32_t ERAT_Struct_Size();
void ERAT_Init(ProcessorState* processor, int index, ERAT_Struct* erat, uint32_t entries, uint32_t depth,
               int instruction_side);
void ERAT_Free(ERAT_Struct* erat);
ERAT_Entry* ERAT_Lookup(ThreadState* thread, ERAT_Struct* erat, uint64_t address, int access_kind);
void ERAT_Invalidate_Processor(ThreadState* thread, int how, const char* cause);
TLB_Struct* TLB_Init(const TLB_Settings* settings, ProcessorState* processor, char kind, int flag);
void TLB_Free(TLB_Struct* tlb);
void TLB_Read_Entry_Words(TLB_Struct* tlb, uint64_t index, uint32_t lpidr, uint64_t* rpn, uint64_t* vpn);
void TLB_Write_Entry_From_SPRs(TLB_Struct* tlb, uint64_t index, uint32_t lpidr, uint64_t rpn, uint64_t vpn,
                               int bits);
void SLB_Init(ThreadState* thread, ConfigObject* config);
void SLB_Free(ThreadState* thread);
void SLB_Reset(ThreadState* thread);
// The register slots of SLB entry n's ESID and VSID words.
Reg64* SLB_Entry_ESID_Slot(ThreadState* thread, int n);
Reg64* SLB_Entry_VSID_Slot(ThreadState* thread, int n);
// The size of one SLB entry record, and its owner.
uint32_t SLB_Entry_Size();
void SLB_Entry_Set_Owner(SLB_Entry* entry, ThreadState* thread);
void EMAT_INVALIDATE_ALL(ThreadState* thread, int how, const char* cause);
emat_map* emat_new(int slot, GenericMachine* machine);
void emat_alloc_l1(emat_map* map);
void emat_dump(emat_map* map, int indent);
void emat_free(emat_map* map);
int emat_translation_enabled(ThreadState* thread, uint64_t msr, int access_kind);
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
