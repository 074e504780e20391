// The job commands: show the jobs of the selected machine's kernel, freeze
// or thaw one by name, mute its debug messages, and show the ready queue.
#pragma once

#include <tcl.h>

struct SimCmdSelection;
struct SimCmdTable;

int display_cmd(SimCmdSelection* sel, Tcl_Interp* interp, int argc, const char* argv[]);
int freeze_cmd(SimCmdSelection* sel, Tcl_Interp* interp, int argc, const char* argv[]);
int thaw_cmd(SimCmdSelection* sel, Tcl_Interp* interp, int argc, const char* argv[]);
int showdbg_cmd(SimCmdSelection* sel, Tcl_Interp* interp, int argc, const char* argv[]);
int readyq_cmd(SimCmdSelection* sel, Tcl_Interp* interp, int argc, const char* argv[]);

// The "job" table of simtop.
SimCmdTable* Job_CmdTable(const char* word);
