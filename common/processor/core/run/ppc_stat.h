// Processor statistics: every hardware thread keeps one PPCStats record of
// 77 counters (instructions by class, branches, memory traffic, translation
// hits and misses, exceptions raised and delivered). The counting happens
// where the counted thing happens; this module owns the record, its three
// reports and its reset, and registers the processor's statistics event.
#pragma once

#include <cstdint>

#include <tcl.h>

struct ThreadState;

// The slots, in record order (the names the reports give them).
enum PPCStatSlot : int {
  PPCSTAT_DATA_LOADS = 0,
  PPCSTAT_DATA_STORES = 1,
  PPCSTAT_FP_LOADS = 2,
  PPCSTAT_FP_STORES = 3,
  PPCSTAT_KIND_4 = 4,
  PPCSTAT_MISALIGNED_LOADS = 5,
  PPCSTAT_MISALIGNED_STORES = 6,
  PPCSTAT_BYTES_READ = 7,
  PPCSTAT_BYTES_WRITTEN = 8,
  PPCSTAT_KIND_9 = 9,
  PPCSTAT_VMX32_LOADS = 10,
  PPCSTAT_VMX32_STORES = 11,
  PPCSTAT_ALU_OPS = 12,
  PPCSTAT_FP_OPS = 13,
  PPCSTAT_FP_FMA = 14,
  // 15 to 22: floating-point sub-kinds.
  PPCSTAT_CONDITIONAL_BRANCHES = 23,
  PPCSTAT_UNCONDITIONAL_BRANCHES = 24,
  PPCSTAT_TAKEN_BRANCHES = 25,
  PPCSTAT_FALL_THROUGH_BRANCHES = 26,
  // 27 and 28: two further kinds.
  PPCSTAT_CR_LOGICAL_OPS = 29,
  PPCSTAT_SPR_MOVES = 30,
  PPCSTAT_KERNEL_OPS = 31,
  PPCSTAT_VMX32_OPS = 32,
  PPCSTAT_VMX32_FP_OPS = 33,
  PPCSTAT_VMX32_FP_FMA = 34,
  PPCSTAT_VMX_FAKE_2DP_OPS = 35,
  PPCSTAT_VMX_FAKE_2DP_FMA = 36,
  PPCSTAT_VMX_FAKE_4DP_OPS = 37,
  PPCSTAT_VMX_FAKE_4DP_FMA = 38,
  PPCSTAT_IERAT_HITS = 39,
  PPCSTAT_IERAT_MISSES = 40,
  PPCSTAT_DERAT_HITS = 41,
  PPCSTAT_DERAT_MISSES = 42,
  // 43 to 46: not counted.
  PPCSTAT_ISLB_HITS = 47,
  PPCSTAT_ISLB_MISSES = 48,
  PPCSTAT_DSLB_HITS = 49,
  PPCSTAT_DSLB_MISSES = 50,
  PPCSTAT_ITLB_HITS = 51,
  PPCSTAT_ITLB_MISSES = 52,
  PPCSTAT_DTLB_HITS = 53,
  PPCSTAT_DTLB_MISSES = 54,
  PPCSTAT_DELIVERED = 55,
  PPCSTAT_PROGRAM_RAISED = 56,
  PPCSTAT_DABR_RAISED = 57,
  PPCSTAT_IABR_RAISED = 58,
  PPCSTAT_DATA_STORAGE_RAISED = 59,
  PPCSTAT_SINGLE_STEP_RAISED = 60,
  PPCSTAT_FP_UNAVAIL_RAISED = 61,
  PPCSTAT_VMX_UNAVAIL_RAISED = 62,
  PPCSTAT_VMX_ASSIST_RAISED = 63,
  PPCSTAT_SYSTEM_RESET_RAISED = 64,
  PPCSTAT_MACHINE_CHECK_RAISED = 65,
  PPCSTAT_IPI_RAISED = 66,
  PPCSTAT_MER_RAISED = 67,
  PPCSTAT_THERMAL_RAISED = 68,
  PPCSTAT_DEC_RAISED = 69,
  PPCSTAT_HVDEC_RAISED = 70,
  PPCSTAT_HV_SYSCALL_RAISED = 71,
  PPCSTAT_SYSTEM_ERROR_RAISED = 72,
  PPCSTAT_SYSCALL_RAISED = 73,
  PPCSTAT_PERF_MON_RAISED = 74,
  PPCSTAT_INST_STORAGE_RAISED = 75,
  PPCSTAT_ALIGNMENT_RAISED = 76,
};
constexpr int PPCSTAT_SLOTS = 77;

// Tracking tag "PPCStats"; plain 64-bit counters without saturation.
struct PPCStats {
  uint64_t slot[PPCSTAT_SLOTS];
};

void PPCStats_New(ThreadState* thread);
void PPCStats_Free(ThreadState* thread);
void PPCStats_Reset(ThreadState* thread);
// The console report and the instruction-mix report, through MESSAGE.
void PPCStats_Print(ThreadState* thread, const PPCStats* stats);
void PPCStats_Print_InstMix(ThreadState* thread, const PPCStats* stats);
// Appends the export (a Tcl list of names and values) to the result.
void PPCStats_Export(Tcl_Interp* interp, ThreadState* thread, const PPCStats* stats);

// One more event in a slot of the thread's record (nothing without one).
void PPCStats_Count_Slot(ThreadState* thread, int slot);

// Derived values of the reports.
uint64_t PPCStats_Instructions(const PPCStats* stats);

// The id of the statistics event "cpu-instruction-complete" (-1: none),
// charged by the thread's time accounting.
extern int64_t ST_Cpu_Instruction_Complete_Id;
void ST_Register_Cpu_Events();

// The thread's instruction-mix table for the privilege state of the MSR:
// problem state (PR), else hypervisor (HV), else supervisor.
uint64_t* Thread_Imix_Table(ThreadState* thread, uint64_t msr);

// The thread switched to guest process `pid`: a tracked process's centre
// becomes the statistics data of the running job, else the centre of the
// thread's processor does.
void ST_SwitchProcess(ThreadState* thread, int pid);
