// Least stand-in for the Caldrin chip's selector words until the chip's
// command module is built: the `spu` selector only.
#include "zem/zem_commands.h"

#include "zem/spu_commands.h"

void ZEM_Tcl_AddCommands(SimCmdTable* table) { SPU_Tcl_AddCommands(table); }
