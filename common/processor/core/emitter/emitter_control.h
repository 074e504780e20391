// The event stream's settings and their commands: which kinds of records
// are written (the enable value of each tag), the emit control switch, the
// time domain of the time stamps, and the transaction filter and action of
// the transaction emit sites (common/processor/core/emitter/emitter.h).
#pragma once

struct SimCmdTable;

// Resets the emitter and every setting to its start state: no segments,
// every enable value 0, emit control on, filter and action off.
void Emitter_State_Init();

// The tag table: 100 rows {name, tag}. Puts the name into the first row
// without one, the row's index as its tag, and returns that index; 0 when
// no row is free (the table as shipped is full).
int TagTable_Add(const char* name);
// The tag of a row named exactly (case-insensitive), else the tag of the
// one row whose name begins with the text; -1 for none or several.
int TagTable_Lookup(const char* name);
// The row's name and tag; false past the last row.
bool TagTable_Row(int row, const char** name, int* tag);

// The command tables: simemit, and its trans branch (transConfig with
// transFilter and transAction).
SimCmdTable* Simemit_CmdTable(const char* name);
SimCmdTable* TransConfig_CmdTable(const char* name);
SimCmdTable* TransFilter_CmdTable(const char* name);
SimCmdTable* TransAction_CmdTable(const char* name);
