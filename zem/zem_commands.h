// The Caldrin chip's command words.
#pragma once

struct SimCmdTable;

// The chip's selector words, added at the end of the machine group.
void ZEM_Tcl_AddCommands(SimCmdTable* table);
