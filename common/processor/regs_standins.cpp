// TEMPORARY stand-ins for what the processor state, register, SPR and MSR
// code calls in modules that are not in the tree yet (see regs_peers.h).
// Each is weak, so its owner's real definition replaces it at link time; the
// lead removes this file at integration.
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "common/fplib/fpscr.h"
#include "common/processor/iopdesc.h"
#include "common/processor/processor.h"
#include "common/processor/regs_internal.h"
#include "common/processor/regs_peers.h"
#include "common/processor/spr.h"
#include "common/tsim/src/tsim.h"
#include "common/utils/tracked_alloc.h"

#define WEAK __attribute__((weak))

// ---- Disassembler.
WEAK void Disassemble_Instruction(char* buffer, IOPDesc* record, int) {
  snprintf(buffer, 32, ".long 0x%08X", record ? record->word : 0);
}

// ---- Storage layer: no ERAT, TLB, SLB or effective-address map caches
// anything, so there is nothing to invalidate or look up.
WEAK uint32_t ERAT_Struct_Size() { return 64; }
WEAK void ERAT_Init(ProcessorState*, int, ERAT_Struct*, uint32_t, uint32_t, int) {}
WEAK void ERAT_Free(ERAT_Struct*) {}
WEAK ERAT_Entry* ERAT_Lookup(ThreadState*, ERAT_Struct*, uint64_t, int) { return nullptr; }
WEAK void ERAT_Invalidate_Processor(ThreadState*, int, const char*) {}
WEAK TLB_Struct* TLB_Init(const TLB_Settings*, ProcessorState*, char, int) { return nullptr; }
WEAK void TLB_Free(TLB_Struct*) {}
WEAK void TLB_Read_Entry_Words(TLB_Struct*, uint64_t, uint32_t, uint64_t* rpn, uint64_t* vpn) {
  *rpn = 0;
  *vpn = 0;
}
WEAK void TLB_Write_Entry_From_SPRs(TLB_Struct*, uint64_t, uint32_t, uint64_t, uint64_t, int) {}
WEAK void SLB_Init(ThreadState* thread, ConfigObject*) {
  thread->slb = nullptr;
  thread->slb_count = 0;
}
WEAK void SLB_Free(ThreadState*) {}
WEAK void SLB_Reset(ThreadState*) {}
WEAK Reg64* SLB_Entry_ESID_Slot(ThreadState*, int) { return nullptr; }
WEAK Reg64* SLB_Entry_VSID_Slot(ThreadState*, int) { return nullptr; }
WEAK uint32_t SLB_Entry_Size() { return 0; }
WEAK void SLB_Entry_Set_Owner(SLB_Entry*, ThreadState*) {}
WEAK void EMAT_INVALIDATE_ALL(ThreadState*, int, const char*) {}
WEAK emat_map* emat_new(int, GenericMachine*) { return nullptr; }
WEAK void emat_alloc_l1(emat_map*) {}
WEAK void emat_dump(emat_map*, int) {}
WEAK void emat_free(emat_map*) {}
WEAK int emat_translation_enabled(ThreadState*, uint64_t msr, int access_kind) {
  return access_kind == MEM_ACCESS_FETCH ? ((msr & 0x20) ? 1 : 0) : ((msr & 0x10) ? 1 : 0);
}

// ---- Instruction records: one tracked record per thread.
WEAK IOPDesc* IOPDesc_Alloc(ThreadState* thread) {
  auto* record = static_cast<IOPDesc*>(Tracked_Calloc(sizeof(IOPDesc), sizeof(IOPDesc), "IOPDesc", __FILE__, __LINE__));
  if (record) IOPDesc_Init(record, thread);
  return record;
}
WEAK void IOPDesc_Free(IOPDesc* record) { Tracked_Free(record, __FILE__, __LINE__); }
WEAK void Sem_Write_RT(IOPDesc* record, int rt, uint64_t value) {
  ThreadState* thread = record->thread;
  thread->GPR[rt & 31].value = value;
  REGS_TRACE(GPR, thread, "gpr[%d] <- 0x%016llX", rt & 31, static_cast<ull>(value));
}

// ---- Cycle-level core: no record ever runs through rename slots.
WEAK void CycleCore_internal_error(IOPDesc*, const char* format, ...) {
  char text[256];
  va_list args;
  va_start(args, format);
  vsnprintf(text, sizeof text, format, args);
  va_end(args);
  INTERNAL_ERROR(__FILE__, __LINE__, "%s", text);
}
WEAK void CycleCore_msr_changed(ThreadState*) {}
WEAK void CycleCore_refresh_thread_states(ProcessorState*) {}
WEAK void RegSB_GPR_written(IOPRenameDest*, void*) {}
WEAK void RegSB_SPR_written(IOPRenameDest*, void*) {}

// ---- The chip: no performance monitor, interrupt controller or power management.
WEAK void PerfCtrs_HIDChanged(ThreadState*) {}
WEAK void PerfCtrs_HID6Changed(ThreadState*) {}
WEAK void IIC_ReassertPendingInterrupt_Thread(MCM*, int) {}
WEAK uint32_t ZEM_PowerManagementWord(MCM*) { return 0; }

// ---- Debugger: no agent, no register access functions.
WEAK void Debugger_SetArchitecture(const char*) {}
WEAK Debugger_Reg_Fn_Read Debugger_Register_Reader() { return nullptr; }
WEAK Debugger_Reg_Fn_Write Debugger_Register_Writer() { return nullptr; }

// ---- DCR bus: no device answers.
WEAK int DCR_Bus_Get_For_Thread(ThreadState*, uint32_t, uint64_t*) { return 0; }
WEAK int DCR_Bus_Put_For_Thread(ThreadState*, uint32_t, uint64_t) { return 0; }

// ---- Floating point: the FPSCR as stored, no enabled exceptions.
WEAK uint32_t Get_FPSCR_dup(ThreadState* thread) { return thread->FPSCR.value; }
WEAK void Set_FPSCR_Forced(ThreadState* thread, uint32_t value) {
  thread->FPSCR.value = static_cast<uint32_t>(value & Reg32_Mask(&thread->FPSCR));
  if (REGS_ON(GPR)) REGS_TRACE(GPR, thread, "FPSCR (forced) <- %s", FPSCR_ToString(thread->FPSCR.value));
}
WEAK void Check_FP_Exception(IOPDesc*, int) {}
