// The MCM's "ardun" word: the words of the MCM's companion chip (its
// Ethernet units and the message units' self-tests), answered only on an MCM
// that has the chip.
#pragma once

#include <tcl.h>

struct SimCmdSelection;

int Ardun_Cmd(SimCmdSelection* sel, Tcl_Interp* interp, int argc, const char* argv[]);
