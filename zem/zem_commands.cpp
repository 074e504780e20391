// Least stand-in for the Caldrin chip's selector words until the chip's
// command module is built: it adds none yet.
#include "zem/zem_commands.h"

void ZEM_Tcl_AddCommands(SimCmdTable*) {}
