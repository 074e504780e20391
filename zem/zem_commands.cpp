// Least stand-in for the Caldrin chip's selector words until the chip's
// command module is built: it adds none yet.
#include "common/tcl/sim_cmd_catalog.h"

void ZEM_Tcl_AddCommands(SimCmdTable*) {}
