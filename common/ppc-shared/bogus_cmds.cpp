// The machine's `bogus` table.
#include "common/ppc-shared/bogus_cmds.h"

#include "common/ppc-shared/bogus_net.h"
#include "common/tcl/core/cmd_internal.h"
#include "common/tcl/core/sim_cmd_table.h"

SimCmdTable* Bogus_InitCmdTable(const char*) {
  static const SimCmdRow rows[] = {
      SIMCMD_SUB("net", BogusNet_CmdTable, SIMCMD_REVEALED),
  };
  return SimCmd_BuildTable("bogus", rows);
}
