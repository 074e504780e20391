// The answer of words whose work is not in this build yet.
#include "common/tcl/core/cmd_internal.h"
#include "common/tcl/core/sim_cmd_table.h"

int SimCmd_NotAvailable_Cmd(SimCmdSelection*, Tcl_Interp* interp, int, const char* argv[]) {
  SimCmd_AppendResult(interp, "%s: not available yet", argv[0]);
  return 1;
}
