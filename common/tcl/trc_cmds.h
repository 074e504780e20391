// The trc command's words built so far: the instruction mix.
#pragma once

#include <tcl.h>

struct SimCmdSelection;

// trc imix on|off: counting on with the counts cleared, or off with the mix
// printed; a word that is not a boolean gives the usage line, status 1.
int Trc_imix(SimCmdSelection* sel, Tcl_Interp* interp, int argc, const char* argv[]);
