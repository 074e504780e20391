// Handlers of the define, sim and simstop tables, and the name check of
// every new machine, processor and configuration object.
#include <tcl.h>

#include "common/common/runtime/sim_stop.h"
#include "common/common/runtime/update_gui.h"
#include "common/components/services.h"
#include "common/machines/machine/generic_machine.h"
#include "common/machines/machine/machine_limits.h"
#include "common/processor/config/config_cmds.h"
#include "common/processor/config/config_hooks.h"
#include "common/processor/config/config_object.h"
#include "common/processor/core/processor.h"
#include "common/tcl/core/cmd_internal.h"
#include "common/tcl/core/sim_cmd_table.h"
#include "common/tcl/core/triggers.h"
#include "common/tcl/commands/machine_cmd.h"
#include "common/tcl/commands/sim_cmd_catalog.h"
#include "common/utils/cmdline_options.h"
#include "common/utils/sim_error.h"

int CheckNewObjectName(const char* name) {
  if (Machine_FindByName(name)) {
    FATAL_ERROR("common/tcl/sim_commands", __LINE__, "Name %s already in use as a machine", name);
    return 0;
  }
  if (ConfigObject__Find(name)) {
    FATAL_ERROR("common/tcl/sim_commands", __LINE__, "Name %s already in use as a configuration object", name);
    return 0;
  }
  Tcl_CmdInfo info;
  if (Sim_Globals.interp && Tcl_GetCommandInfo(Sim_Globals.interp, name, &info)) {
    FATAL_ERROR("common/tcl/sim_commands", __LINE__, "Name %s is a TCL command", name);
    return 0;
  }
  return 1;
}

// define machine {config-name} {machine-name}
int CreateMachine_Cmd(SimCmdSelection*, Tcl_Interp* interp, int, const char* argv[]) {
  const char* config_name = argv[1];
  const char* name = argv[2];
  ConfigObject* source = ConfigObject__Find(config_name);
  if (!source) {
    SimCmd_AppendResult(interp, "config object %s does not exist", config_name);
    return 1;
  }
  if (!CheckNewObjectName(name)) {
    SimCmd_AppendResult(interp, "machine name %s already in use", name);
    return 1;
  }
  // A count or size out of range is refused before anything is made.
  char why[512];
  if (!Machine_CheckConfig(source, why, sizeof why)) {
    SimCmd_AppendResult(interp, "Failed to create %s: %s", name, why);
    return 1;
  }
  // The machine works on a copy named after it, so later changes to the
  // original object do not reach it. The copy holds the keys and values
  // just checked, so the creation does not check them again.
  ConfigObject* copy = ConfigObject__Create(name);
  if (!copy) return 1;
  ConfigObject__CopyValues(copy, source);
  GenericMachine* machine = GenericMachine_CreateChecked(name, copy);
  if (!machine) {
    // Nothing of a failed machine stays behind, its copy included, so the
    // name can be used again.
    if (ConfigObject__Find(name) == copy) ConfigObject__Free(copy);
    SimCmd_AppendResult(interp, "Failed to create %s", name);
    return 1;
  }
  Tcl_CreateCommand(interp, machine->name, MachineObjectCmd, nullptr, nullptr);
  services_tcl_init(machine, interp);
  Machine_Set_Current(machine);
  // The name comes from the user: it reaches the procedure as a list word.
  Raise_Assoc_Trigger_Words("NEW_MACHINE", {"machine", machine->name});
  if (SimCmd_DebugOn(DEBUG_UPDATE_GUI))
    DEBUG_MESSAGE("UPDATE_GUI", nullptr, nullptr, "Sim_Create is calling update gui");
  UpdateGUI_Now(0);
  // The result is the name alone, whatever the steps before left in it.
  Tcl_ResetResult(interp);
  SimCmd_AppendResult(interp, "%s", machine->name);
  return 0;
}

// define cpu {config-name} {cpu-name}: a processor outside any machine.
int CreateCPU_Cmd(SimCmdSelection*, Tcl_Interp* interp, int, const char* argv[]) {
  ConfigObject* config = ConfigObject__Find(argv[1]);
  if (!config) {
    SimCmd_AppendResult(interp, "config object %s does not exist", argv[1]);
    return 1;
  }
  if (!CheckNewObjectName(argv[2])) {
    SimCmd_AppendResult(interp, "processor name %s already in use", argv[2]);
    return 1;
  }
  if (!ProcessorState_Create(config, argv[2])) {
    SimCmd_AppendResult(interp, "Failed to create %s", argv[2]);
    return 1;
  }
  SimCmd_AppendResult(interp, "%s", argv[2]);
  return 0;
}

// define list, display machines
int display_machines_Cmd(SimCmdSelection*, Tcl_Interp* interp, int, const char*[]) {
  Machine_ListNames(interp);
  return 0;
}

int sim_display_machines_Cmd(SimCmdSelection*, Tcl_Interp* interp, int, const char*[]) {
  SimCmd_AppendResult(interp, "** This command is no longer available; use 'display machines'\n");
  Machine_ListNames(interp);
  return 0;
}

int sim_display_configures_Cmd(SimCmdSelection*, Tcl_Interp* interp, int, const char*[]) {
  SimCmd_AppendResult(interp, "** This command is no longer available; use 'display configures'\n");
  ConfigObject__ListNames(interp);
  return 0;
}

int SimStop_stop_Cmd(SimCmdSelection*, Tcl_Interp* interp, int, const char*[]) {
  Sim_Stop(SIM_STOP_USER_TCL);
  SimCmd_AppendResult(interp, "simulation stopped (USER)");
  return 0;
}

int SimStopStatus_Cmd(SimCmdSelection*, Tcl_Interp* interp, int, const char*[]) {
  SimCmd_AppendResult(interp, "%s", Sim_StopReasons());
  return 0;
}

void Commands_FillHooks() { Config_Hooks.commands.check_new_object_name = CheckNewObjectName; }
