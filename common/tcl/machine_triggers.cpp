// The triggers of a machine and their teardown with the machine.
#include "common/tcl/machine_triggers.h"

#include "common/machines/generic_machine.h"
#include "common/machines/machine_hooks.h"
#include "common/tcl/core/cmd_internal.h"
#include "common/tcl/core/triggers.h"
#include "common/utils/debug_flags.h"
#include "common/utils/sim_error.h"

void Triggers_Quit(GenericMachine* machine) {
  if (SimCmd_DebugOn(DEBUG_TRIGGER)) DEBUG_MESSAGE("TRIGGER", nullptr, nullptr, "Triggers_Quit");
  if (!machine || !machine->triggers) return;
  PC_Trigger_Clear_All(machine);
  RealPC_Trigger_Clear_All(machine);
  TriggerTable_Free(machine->triggers);
  machine->triggers = nullptr;
}

// TEMPORARY: address triggers are set and fired by the machine trigger
// commands, which are not built yet; until they are, no machine holds any.
void PC_Trigger_Clear_All(GenericMachine*) {}
void RealPC_Trigger_Clear_All(GenericMachine*) {}

void MachineTriggers_FillHooks() { Machine_Hooks.triggers.quit = Triggers_Quit; }
