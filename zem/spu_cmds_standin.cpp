// TEMPORARY least stand-in for the SPU's command words: the "spu #" table
// stays empty until the SPU's words are built.
#include "zem/zem_commands.h"

void ZEM_SpuNumber_AddCommands(SimCmdTable*) {}
