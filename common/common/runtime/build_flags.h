// Build-configuration flags of the program.
#pragma once

#include <tcl.h>

// Appends the flag names to the interpreter's result, separated by ", ",
// starting a new line before a name when the column plus one plus the
// name's length reaches width; a line end follows the last name.
void BuildFlags_List(Tcl_Interp* interp, int width);
