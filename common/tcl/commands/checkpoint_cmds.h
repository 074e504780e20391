// The checkpoint commands: "save" writes the selected machine's registers,
// memory or both into a new checkpoint directory, "ram" reads them back
// into a machine of the same make.
#pragma once

#include <tcl.h>

struct SimCmdSelection;
struct SimCmdTable;

int saveRegistersCmd(SimCmdSelection* sel, Tcl_Interp* interp, int argc, const char* argv[]);
int saveMemoryCmd(SimCmdSelection* sel, Tcl_Interp* interp, int argc, const char* argv[]);
int saveBothCmd(SimCmdSelection* sel, Tcl_Interp* interp, int argc, const char* argv[]);
int ramRegistersCmd(SimCmdSelection* sel, Tcl_Interp* interp, int argc, const char* argv[]);
int ramMemoryCmd(SimCmdSelection* sel, Tcl_Interp* interp, int argc, const char* argv[]);
int ramBothCmd(SimCmdSelection* sel, Tcl_Interp* interp, int argc, const char* argv[]);

// The "save" and "ram" tables of the machine group.
SimCmdTable* Save_CmdTable(const char* word);
SimCmdTable* Ram_CmdTable(const char* word);
