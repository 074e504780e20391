#include "common/tcl/commands/ide_cmds.h"

#include "common/machines/record/machine_record.h"
#include "common/ppc-shared/bogus_disk.h"
#include "common/processor/config/config_parse.h"
#include "common/processor/config/mcm_record.h"
#include "common/processor/config/param_paths.h"
#include "common/tcl/core/sim_cmd_table.h"
#include "common/processor/core/run/sim_cmd_resolve.h"

namespace {

GLOBAL_CONFIG* Settings(SimCmdSelection* sel) {
  GenericMachine* m = SimCmdSelection_GetMachine(sel);
  return m ? m->global_config : nullptr;
}

int DriveCmd(int number, SimCmdSelection* sel, Tcl_Interp* interp, int argc, const char* argv[]) {
  MCM* mcm = SimCmdSelection_GetMcm(sel);
  if (!mcm) return TCL_ERROR;
  SimCmdArgs args;
  SimCmdArgs_Set(&args, argc, argv);
  return BDS_ConfigDispatch(&mcm->disks[number], &args, sel, interp, argc, argv) != 0 ? TCL_ERROR : TCL_OK;
}

SimCmdTable* CapabilitySetTable(const char* name) {
  SimCmdTable* table = Init_SimCmdTable(name);
  Add_SimCmdTableCmd(table, "dma_support", dma_support_Cmd, "dma_support_Cmd", 1, SIMCMD_REVEALED,
                     "{0: not_supported, 1:supported}");
  Add_SimCmdTableCmd(table, "disk_latencies", disk_latencies_Cmd, "disk_latencies_Cmd", 1, SIMCMD_REVEALED,
                     "{0: disable latencies, 1:enable latencies}");
  return table;
}

SimCmdTable* CapabilityDisplayTable(const char* name) {
  SimCmdTable* table = Init_SimCmdTable(name);
  Add_SimCmdTableCmd(table, "dma_support", display_dma_support_Cmd, "display_dma_support_Cmd", 0, SIMCMD_REVEALED,
                     "");
  Add_SimCmdTableCmd(table, "disk_latencies", display_disk_latencies_Cmd, "display_disk_latencies_Cmd", 0,
                     SIMCMD_REVEALED, "");
  return table;
}

SimCmdTable* DriveTable(const char*) { return BDS_InitConfigCmdTable(); }

SimCmdTable* ChannelTable(const char* name, SimCmdHandler master, const char* master_name, SimCmdHandler slave,
                          const char* slave_name) {
  SimCmdTable* table = Init_SimCmdTable(name);
  Add_SimCmdTableSubTable(table, "master", master, master_name, DriveTable, SIMCMD_REVEALED, "");
  Add_SimCmdTableSubTable(table, "slave", slave, slave_name, DriveTable, SIMCMD_REVEALED, "");
  return table;
}

SimCmdTable* PrimaryTable(const char*) {
  return ChannelTable("primary_ide", IDE_P_Master_Cmd, "IDE_P_Master_Cmd", IDE_P_Slave_Cmd, "IDE_P_Slave_Cmd");
}

SimCmdTable* SecondaryTable(const char*) {
  return ChannelTable("secondary_ide", IDE_S_Master_Cmd, "IDE_S_Master_Cmd", IDE_S_Slave_Cmd, "IDE_S_Slave_Cmd");
}

SimCmdTable* CapabilitiesTable(const char*) {
  SimCmdTable* table = Init_SimCmdTable("capabilities_ide");
  Add_SimCmdTableSubTable(table, "set", nullptr, "NULL", CapabilitySetTable, SIMCMD_REVEALED, nullptr);
  Add_SimCmdTableSubTable(table, "modify", nullptr, "NULL", CapabilitySetTable, SIMCMD_DEPRECATED, nullptr);
  Add_SimCmdTableSubTable(table, "display", nullptr, "NULL", CapabilityDisplayTable, SIMCMD_REVEALED, nullptr);
  return table;
}

}  // namespace

SimCmdTable* Ide_CmdTable(const char* name) {
  SimCmdTable* table = Init_SimCmdTable(name ? name : "ide");
  Add_SimCmdTableSubTable(table, "primary", nullptr, "NULL", PrimaryTable, SIMCMD_REVEALED, nullptr);
  Add_SimCmdTableSubTable(table, "secondary", nullptr, "NULL", SecondaryTable, SIMCMD_REVEALED, nullptr);
  Add_SimCmdTableSubTable(table, "capabilities", nullptr, "NULL", CapabilitiesTable, SIMCMD_REVEALED, nullptr);
  return table;
}

int IDE_P_Master_Cmd(SimCmdSelection* sel, Tcl_Interp* interp, int argc, const char* argv[]) {
  return DriveCmd(0, sel, interp, argc, argv);
}
int IDE_P_Slave_Cmd(SimCmdSelection* sel, Tcl_Interp* interp, int argc, const char* argv[]) {
  return DriveCmd(1, sel, interp, argc, argv);
}
int IDE_S_Master_Cmd(SimCmdSelection* sel, Tcl_Interp* interp, int argc, const char* argv[]) {
  return DriveCmd(2, sel, interp, argc, argv);
}
int IDE_S_Slave_Cmd(SimCmdSelection* sel, Tcl_Interp* interp, int argc, const char* argv[]) {
  return DriveCmd(3, sel, interp, argc, argv);
}

int dma_support_Cmd(SimCmdSelection* sel, Tcl_Interp* interp, int argc, const char* argv[]) {
  GLOBAL_CONFIG* g = Settings(sel);
  if (!g || argc < 2) return TCL_ERROR;
  int ok = 0;
  uint64_t value = Parse_Int(argv[1], &ok);
  // A malformed number leaves the setting as it was.
  if (!ok) return TCL_ERROR;
  g->ide_dma_support = static_cast<uint32_t>(value);
  return display_dma_support_Cmd(sel, interp, argc, argv);
}

int disk_latencies_Cmd(SimCmdSelection* sel, Tcl_Interp* interp, int argc, const char* argv[]) {
  GLOBAL_CONFIG* g = Settings(sel);
  if (!g || argc < 2) return TCL_ERROR;
  int ok = 0;
  int value = Parse_Bool(argv[1], &ok);
  if (!ok) {
    SimCmd_AppendResult(interp, "\nUsage: %s [on|off]", argv[0]);
    return TCL_ERROR;
  }
  g->ide_disk_latencies = value;
  return display_disk_latencies_Cmd(sel, interp, argc, argv);
}

int display_dma_support_Cmd(SimCmdSelection* sel, Tcl_Interp* interp, int, const char*[]) {
  GLOBAL_CONFIG* g = Settings(sel);
  if (!g) return TCL_ERROR;
  SimCmd_AppendResult(interp, "%d", static_cast<int>(g->ide_dma_support));
  return TCL_OK;
}

int display_disk_latencies_Cmd(SimCmdSelection* sel, Tcl_Interp* interp, int, const char*[]) {
  GLOBAL_CONFIG* g = Settings(sel);
  if (!g) return TCL_ERROR;
  SimCmd_AppendResult(interp, "%d", static_cast<int>(g->ide_disk_latencies));
  return TCL_OK;
}
