// The deprecated, hidden "tag" words of the machine and MCM levels.
#pragma once

#include <tcl.h>

struct SimCmdSelection;

// tag set {address} {value}: the value as a signed 32-bit number; nothing
// is stored.
int TagSetCmd(SimCmdSelection* sel, Tcl_Interp* interp, int argc, const char* argv[]);
// tag display {address}: "0".
int TagDisplayCmd(SimCmdSelection* sel, Tcl_Interp* interp, int argc, const char* argv[]);
