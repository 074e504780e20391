// TEMPORARY stand-ins for what the processor state, register, SPR and MSR code
// calls in modules that are not in the tree yet (see regs_peers.h). Each is an
// ordinary definition, so its owner's real definition clashes with it at link
// time until the stand-in is removed; the lead removes this file at
// integration.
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


// ---- Cycle-level core: no record ever runs through rename slots.
void CycleCore_internal_error(IOPDesc*, const char* format, ...) {
  char text[256];
  va_list args;
  va_start(args, format);
  vsnprintf(text, sizeof text, format, args);
  va_end(args);
  INTERNAL_ERROR(__FILE__, __LINE__, "%s", text);
}
void CycleCore_msr_changed(ThreadState*) {}
void CycleCore_refresh_thread_states(ProcessorState*) {}
void RegSB_GPR_written(IOPRenameDest*, void*) {}
void RegSB_SPR_written(IOPRenameDest*, void*) {}

// ---- The chip: no performance monitor, interrupt controller or power management.
void PerfCtrs_HIDChanged(ThreadState*) {}
void PerfCtrs_HID6Changed(ThreadState*) {}
void IIC_ReassertPendingInterrupt_Thread(MCM*, int) {}
uint32_t ZEM_PowerManagementWord(MCM*) { return 0; }

// ---- Debugger: no agent, no register access functions.
void Debugger_SetArchitecture(const char*) {}
Debugger_Reg_Fn_Read Debugger_Register_Reader() { return nullptr; }
Debugger_Reg_Fn_Write Debugger_Register_Writer() { return nullptr; }

// ---- DCR bus: no device answers.
int DCR_Bus_Get_For_Thread(ThreadState*, uint32_t, uint64_t*) { return 0; }
int DCR_Bus_Put_For_Thread(ThreadState*, uint32_t, uint64_t) { return 0; }
