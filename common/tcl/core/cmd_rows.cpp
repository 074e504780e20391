// Adding catalogue rows to a table, and the answer of words whose work is
// not in this build yet.
#include "common/tcl/core/cmd_internal.h"
#include "common/tcl/core/sim_cmd_table.h"

void SimCmd_AddRows(SimCmdTable* table, const SimCmdRow* rows, size_t count) {
  for (size_t i = 0; i < count; ++i) {
    const SimCmdRow& r = rows[i];
    if (r.sub_table)
      Add_SimCmdTableSubTable(table, r.word, r.handler, r.handler_name, r.builder, r.hide_reason, r.usage);
    else
      Add_SimCmdTableCmd(table, r.word, r.handler, r.handler_name, r.expected_argc, r.hide_reason, r.usage);
  }
}

int SimCmd_NotAvailable_Cmd(SimCmdSelection*, Tcl_Interp* interp, int, const char* argv[]) {
  SimCmd_AppendResult(interp, "%s: not available yet", argv[0]);
  return 1;
}
