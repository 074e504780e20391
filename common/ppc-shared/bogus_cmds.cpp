// The machine's `bogus` word (see bogus_cmds.h).
#include "common/ppc-shared/bogus_cmds.h"

#include "common/ppc-shared/bogus_disk.h"
#include "common/ppc-shared/bogus_net.h"
#include "common/tcl/core/cmd_internal.h"
#include "common/tcl/core/sim_cmd_table.h"

SimCmdTable* Bogus_InitCmdTable(const char*) {
  static const SimCmdRow rows[] = {
      SIMCMD_SUB("disk", BogusDisk_CmdTable, SIMCMD_REVEALED),
      SIMCMD_SUB("net", BogusNet_CmdTable, SIMCMD_REVEALED),
  };
  SimCmdTable* table = Init_SimCmdTable("bogus");
  SimCmd_AddRows(table, rows);
  return table;
}
