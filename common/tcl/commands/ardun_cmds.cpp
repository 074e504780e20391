// The MCM's "ardun" word.
#include "common/tcl/commands/ardun_cmds.h"

#include <vector>

#include "common/ardun/ardun_buses.h"
#include "common/processor/config/mcm_record.h"
#include "common/tcl/core/sim_cmd_table.h"
#include "common/processor/core/run/sim_cmd_resolve.h"

int Ardun_Cmd(SimCmdSelection* sel, Tcl_Interp* interp, int argc, const char* argv[]) {
  // The descriptor commands read the MCM's memory: resolve it here.
  MCM* mcm = sel ? SimCmdSelection_GetMcm(sel) : nullptr;
  SimCmdTable* table = mcm ? Ardun_CmdTable(static_cast<ARDUN*>(mcm->ardun)) : nullptr;
  if (table == nullptr) {
    SimCmd_AppendResult(interp, "%s: this MCM has no companion chip", argv[0]);
    return TCL_ERROR;
  }
  std::vector<const char*> words(argv, argv + argc);
  SimCmdArgs args;
  SimCmdArgs_Set(&args, argc, words.data());
  return SimCmdDispatch(table, &args, sel, interp, argc, words.data());
}
