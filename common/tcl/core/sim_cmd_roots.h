// The root tables of the global Tcl commands and of the machine levels. The
// command layer builds them at start-up; the modules of every layer add
// their own words to them.
#pragma once

struct SimCmdTable;

// Root tables of the global Tcl commands and of the machine levels; null
// before SimCommands_Init and after the exit clean-up.
extern SimCmdTable* SimCmd_DisplayTable;
extern SimCmdTable* SimCmd_ConsoleCreateTable;
extern SimCmdTable* SimCmd_SimstopTable;
extern SimCmdTable* SimCmd_TrcTable;
extern SimCmdTable* SimCmd_ThreadTable;
extern SimCmdTable* SimCmd_TriggerTable;
extern SimCmdTable* SimCmd_ObjectTable;
extern SimCmdTable* SimCmd_SimtopTable;
extern SimCmdTable* SimCmd_AliasTable;
extern SimCmdTable* SimCmd_SimTable;
extern SimCmdTable* SimCmd_EreaderTable;
extern SimCmdTable* SimCmd_DefineTable;
extern SimCmdTable* SimCmd_ModifyTable;
extern SimCmdTable* SimCmd_VersionTable;
extern SimCmdTable* SimCmd_SimdebugTable;
extern SimCmdTable* SimCmd_SimemitTable;
extern SimCmdTable* SimCmd_McmTable;
extern SimCmdTable* SimCmd_PpcTable;
extern SimCmdTable* SimCmd_TvuTable;
extern SimCmdTable* SimCmd_ConfigObjectTable;
