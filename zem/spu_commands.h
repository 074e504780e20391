// The `spu N` selector and its words.
#pragma once

struct SimCmdTable;

// Adds the `spu` selector to a machine-level table. The chip's command
// tree calls it.
void SPU_Tcl_AddCommands(SimCmdTable* table);
