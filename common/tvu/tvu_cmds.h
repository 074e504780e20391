// The "tvu" Tcl command and the command tree of a tracker handle bound to a
// command of the user's choosing.
#pragma once

#include <tcl.h>

#include "common/tcl/core/sim_cmd_table.h"
#include "common/utils/sim_error.h"  // PELL_PRINTF

// The table of a handle's command ("db", "map", "track").
SimCmdTable* TVU_CmdTable(const char* name);
// The global command: list, on/off, or <handle name> <command name>.
int tvu_cmd(ClientData data, Tcl_Interp* interp, int argc, const char* argv[]);
// A handle's command: dispatches its words into the table with the handle.
int tvu_handle_cmd(ClientData handle, Tcl_Interp* interp, int argc, const char* argv[]);
void TVU_AppendResult(Tcl_Interp* interp, const char* fmt, ...) PELL_PRINTF(2, 3);
