// The `define` command's table. The machine and cpu forms join it with the
// machine and processor records; `list` names machines and joins with them.
#include "common/processor/config_cmds.h"
#include "common/tcl/sim_cmd_table.h"

SimCmdTable* Define_CmdTable(const char* name) {
  SimCmdTable* table = Init_SimCmdTable(name ? name : "define");
  Add_SimCmdTableCmd(table, "config", SimConfig_Cmd, "SimConfig_Cmd", 1, SIMCMD_REVEALED, "{config-name}");
  Add_SimCmdTableCmd(table, "dup", SimDupConfig_Cmd, "SimDupConfig_Cmd", 2, SIMCMD_REVEALED,
                     "{existing-config-name} {new-config-name}");
  return table;
}
