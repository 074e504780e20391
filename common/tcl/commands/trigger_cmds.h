// The trigger commands: the global `trigger` command (event associations),
// the machine's `trigger` tree (associations, console, PID, PC, real PC,
// cycle and memory triggers) and the thread's register triggers.
#pragma once

#include <tcl.h>

struct SimCmdSelection;
struct SimCmdTable;

#define TRIGGER_HANDLER(name) int name(SimCmdSelection* sel, Tcl_Interp* interp, int argc, const char* argv[])

TRIGGER_HANDLER(GlobalTriggerSetAssocCmd);
TRIGGER_HANDLER(GlobalTriggerClearAssocCmd);
TRIGGER_HANDLER(GlobalTriggerDisplayAssocListCmd);
TRIGGER_HANDLER(GlobalTriggerDisplayAssocAvailCmd);

TRIGGER_HANDLER(TriggerSetAssocCmd);
TRIGGER_HANDLER(TriggerSetConsoleCmd);
TRIGGER_HANDLER(TriggerTrackPIDCmd);
TRIGGER_HANDLER(TriggerSetPcCmd);
TRIGGER_HANDLER(TriggerSetRealPCCmd);
TRIGGER_HANDLER(TriggerSetCycleCmd);
TRIGGER_HANDLER(TriggerSetMemorySystemReadCmd);
TRIGGER_HANDLER(TriggerSetMemorySystemWriteCmd);
TRIGGER_HANDLER(TriggerSetMemorySystemRWCmd);
TRIGGER_HANDLER(TriggerClearAssocCmd);
TRIGGER_HANDLER(TriggerClearConsoleCmd);
TRIGGER_HANDLER(TriggerClearPIDTrackCmd);
TRIGGER_HANDLER(TriggerClearPcCmd);
TRIGGER_HANDLER(TriggerClearRealPCCmd);
TRIGGER_HANDLER(TriggerClearMemorySystemReadCmd);
TRIGGER_HANDLER(TriggerClearMemorySystemWriteCmd);
TRIGGER_HANDLER(TriggerClearMemorySystemRWCmd);
TRIGGER_HANDLER(TriggerDisplayAssocListCmd);
TRIGGER_HANDLER(TriggerDisplayAssocAvailCmd);
TRIGGER_HANDLER(TriggerDisplayAssocProcCmd);
TRIGGER_HANDLER(TriggerDisplayConsoleListCmd);
TRIGGER_HANDLER(TriggerDisplayPIDTrackListCmd);
TRIGGER_HANDLER(TriggerDisplayPIDTrackCmd);
TRIGGER_HANDLER(TriggerDisplayPcListCmd);
TRIGGER_HANDLER(TriggerDisplayPcAddrCmd);
TRIGGER_HANDLER(TriggerDisplayRealPCListCmd);
TRIGGER_HANDLER(TriggerDisplayRealPCAddrCmd);
TRIGGER_HANDLER(TriggerDisplayMemorySystemListCmd);

TRIGGER_HANDLER(PPC_TriggerGPRCmd);
TRIGGER_HANDLER(PPC_TriggerSPRCmd);

// The thread-level table "ppc_trig" (gpr, spr, erat, tlb).
SimCmdTable* PpcTrig_CmdTable(const char* word);
