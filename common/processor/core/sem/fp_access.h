// Floating-point register and FPSCR access of the scalar floating-point
// instructions: the three settings an instruction record runs in
// (functional, renamed by the cycle-level core, FPSCR cached in the record),
// the availability and enabled-exception checks that frame every
// floating-point instruction, the representation tag of the FPRs, the
// summary bits, the by-name FPSCR accessors, the operand/result traces and
// the thread register dump.
//
// Every floating-point routine opens an FP_Scope on its record first: it
// hands the floating-point library the thread's FPSCR, options and trigger
// hooks (the FPInstr inside the record, the FPThread inside the thread) and
// puts the FPSCR and the deferred-trigger bits back when the routine ends.
#pragma once

#include <cstdint>

#include "common/fplib/fp160.h"
#include "common/fplib/fp_instr.h"
#include "common/processor/core/decode/iopdesc.h"
#include "common/processor/core/mcm.h"
#include "common/processor/core/processor.h"
#include "common/processor/core/registers/msr.h"

// Representation tags of an FPR (the last writer's view of its bits).
enum : uint32_t {
  FPR_REP_NONE = 0,
  FPR_REP_INTEGER = 1,
  FPR_REP_DOUBLE = 2,
  FPR_REP_SINGLE = 3,
};

// Delivered-operand bits of the floating-point operands (the record's
// source-valid word; the operand values sit in src_ra, src_rb, src_rc and
// src_rs).
enum : uint32_t {
  FP_SRC_FRA = 0x1,
  FP_SRC_FRB = 0x2,
  FP_SRC_FRC = 0x4,
  FP_SRC_FRS = 0x8,
  FP_SRC_FPSCR = FPINSTR_OPERAND_FPSCR,
};

// FPSCR groups used by the instruction semantics.
constexpr uint32_t FPSCR_VX_BITS = 0x01F80700;         // the nine VX* bits
constexpr uint32_t FPSCR_EXCEPTION_BITS = 0x1FF80700;  // OX, UX, ZX, XX and the VX* bits
constexpr uint32_t FPSCR_ENABLE_BITS = 0x000000F8;
constexpr uint32_t FPSCR_PROTECTED_BITS = 0x00000804;  // reserved bit 20 and NI
constexpr uint64_t FP_DOUBLE_SIGN = 0x8000000000000000ull;

// Binds the record's FPInstr and the thread's FPThread to the thread's state
// for the life of the object, and writes the FPSCR and the deferred-trigger
// bits back at its end. Scopes nest: only the outermost one syncs.
class FP_Scope {
 public:
  explicit FP_Scope(IOPDesc* record);
  ~FP_Scope();
  FP_Scope(const FP_Scope&) = delete;
  FP_Scope& operator=(const FP_Scope&) = delete;

 private:
  IOPDesc* record_;
  bool outer_;
};
// The FPInstr of a record whose scope is open.
inline FPInstr* FP_Instr(IOPDesc* record) { return &record->fp; }

// ---- FPR access (the operand name is "FRA", "FRB", "FRC" or "FRS").
uint64_t FP_Read_FPR(IOPDesc* record, int n, const char* operand);
uint64_t FP_Read_FRA(IOPDesc* record);
uint64_t FP_Read_FRB(IOPDesc* record);
uint64_t FP_Read_FRC(IOPDesc* record);
uint64_t FP_Read_FRS(IOPDesc* record);
// The result write of an FPR (rename slot or thread; traces; signature).
void Sem_Write_FPR(IOPDesc* record, int n, uint64_t value);
void FP_Write_FPR(IOPDesc* record, int n, uint64_t value);
// Sets FPR n's representation tag and warns when it disagrees with the
// instruction's access length.
// (Inline: the tag; the warnings of a tag that does not fit the record's
// access length out of line.)
[[gnu::noinline]] void FP_Representation_Warning(IOPDesc* record, uint32_t tag);
[[gnu::always_inline]] inline void FP_Set_Representation(IOPDesc* record, int n, uint32_t tag) {
  record->thread->after_fpr[n & 31] = tag;
  const int length = record->info ? record->info->data_size : 0;
  if (__builtin_expect((length == 4 && tag != FPR_REP_SINGLE) || (length == 8 && tag != FPR_REP_DOUBLE), 0))
    FP_Representation_Warning(record, tag);
}
uint32_t FP_Representation(const ThreadState* thread, int n);

// ---- FPSCR.
uint32_t FP_Get_FPSCR(IOPDesc* record);
uint32_t FP_Get_FPSCR_VE(IOPDesc* record);
uint32_t FP_Get_FPSCR_RN(IOPDesc* record);
// Stores V by the FPSCR write rule and marks `bits` modified.
void FP_Store_FPSCR(IOPDesc* record, uint32_t value, uint32_t bits);
void FP_Set_FPSCR_Field(IOPDesc* record, int mb, int me, uint32_t value);
void FP_Set_FPRF(IOPDesc* record, uint32_t fprf);
int FP_NI_Squash_Output(IOPDesc* record);
int FP_Operand_Fits_SP(ThreadState* thread, uint64_t operand);
// VX, then FEX: after every FPSCR move instruction (one read).
void Update_FPSCR_Summary(IOPDesc* record);
// VX, then FEX, bit by bit on fresh reads: after the emulation core's routines.
void FP_Update_FPSCR_Summary(IOPDesc* record);
// The FPSCR working copy of the estimate routines.
void GET_FPSCR_TO_CACHE(IOPDesc* record);
void SET_FPSCR_FROM_CACHE(IOPDesc* record);

// ---- The frame of every floating-point instruction.
// Check_FP_Available's interrupts: the illegal instruction of a processor
// without floating point, the FP-unavailable one with MSR[FP] clear.
[[gnu::noinline]] int FP_Not_Supported(IOPDesc* record);
[[gnu::noinline]] int FP_Not_Available(IOPDesc* record);
inline void FP_Count_Busy(IOPDesc* record);
// 1 when the instruction may run (its busy signal counted), else 0 with the
// interrupt scheduled. (The MSR is read once, as its trigger sees it.)
[[gnu::always_inline]] inline int Check_FP_Available(IOPDesc* record) {
  ThreadState* t = record->thread;
  if (__builtin_expect(!Processor_Option(t->processor, PROC_OPT_SUPPORTS_FLOATING_POINT), 0))
    return FP_Not_Supported(record);
  if (__builtin_expect(!(Sem_Read_MSR(t, record) & MSR_FP), 0)) return FP_Not_Available(record);
  FP_Count_Busy(record);
  return 1;
}
void Check_FP_Exception(IOPDesc* record);
void Check_FP_Exception(IOPDesc* record, int flag);  // the MSR update hook's entry
int Check_FP_Exception_Done(IOPDesc* record);
// The FP busy signal of the thread on the chip's performance monitor, sent
// only while a signal is attached (a signal sent while none is does
// nothing).
void FP_Send_Busy(IOPDesc* record);
inline void FP_Count_Busy(IOPDesc* record) {
  const MCM* mcm = record->thread->mcm;
  if (mcm && mcm->perf_signals_attached) FP_Send_Busy(record);
}

// ---- From outside an instruction (commands, checkpoints, traces; also
// from a register trigger's procedure while an instruction runs, which sees
// the FPSCR the instruction has so far).
uint32_t Get_FPSCR(ThreadState* thread);
uint32_t Get_FPSCR_dup(ThreadState* thread);
void Set_FPSCR_Forced(ThreadState* thread, uint32_t value);

// ---- NaN helpers.
void Quiet_NaN_DP(uint64_t* value);
void Quiet_NaN_SP(uint64_t* container);
void FP160_Quiet_NaN(FP160* value);

// ---- Delivery in double format (single results widened back).
int FP_Convert64_ExceptionHandler(IOPDesc* record, FP160* value, uint64_t* out, int negate, int format,
                                  uint32_t mode);
// Widens the single in out's low word back to double format, exactly; the
// value's flags are kept.
void FP_Widen_Single(FP160* value, uint64_t* out);

// ---- Traces (under FP; the GPR "guessed" lines first).
void FP_Trace_Before1(ThreadState* thread, const char* name, uint64_t a);
void FP_Trace_Before2(ThreadState* thread, const char* name, uint64_t a, uint64_t b);
void FP_Trace_Before3(ThreadState* thread, const char* name, uint64_t a, uint64_t b, uint64_t c);
void FP_Trace_After(ThreadState* thread, const char* name, uint64_t result);
void FP_Trace_Compare(ThreadState* thread, const char* name, uint64_t a, uint64_t b, int code);
// The "FLOAT ... RESULT IS" lines and register dump of the single-precision
// routines (under FP).
void FP_Trace_Single_Result(IOPDesc* record, const char* line, uint64_t value);

// ---- Diagnostics.
void Dump_Thread_Registers(ThreadState* thread, IOPDesc* record);
// The same, only when the thread has executed an instruction.
void Dump_Thread_Registers_If_Running(IOPDesc* record);

// ---- The performance-monitor signals of the floating-point unit's busy state.
constexpr int PPU_FP_BUSY_THRD0 = 4;
constexpr int PPU_FP_BUSY_THRD1 = 5;
