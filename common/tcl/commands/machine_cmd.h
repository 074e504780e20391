// The Tcl command of every machine: finds its machine by the command's name
// and dispatches the words into the simtop table with a fresh selection.
#pragma once

#include <tcl.h>

int MachineObjectCmd(ClientData client_data, Tcl_Interp* interp, int argc, const char* argv[]);
