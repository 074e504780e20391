// The process-tree commands: table "ProcessTree" (word processtree of the
// machine table) and table "PPC_ProcessTree" (word process of the thread
// group).
#pragma once

#include <tcl.h>

struct SimCmdSelection;
struct SimCmdTable;

SimCmdTable* ProcessTree_CmdTable(const char* word);
SimCmdTable* ProcessTreeDisplay_CmdTable(const char* word);
SimCmdTable* ProcessTreeTclStats_CmdTable(const char* word);
SimCmdTable* PPC_ProcessTree_CmdTable(const char* word);

int PT_ProcessNewCmd(SimCmdSelection* sel, Tcl_Interp* interp, int argc, const char* argv[]);
int PT_ProcessExecCmd(SimCmdSelection* sel, Tcl_Interp* interp, int argc, const char* argv[]);
int PT_ProcessAddFileCmd(SimCmdSelection* sel, Tcl_Interp* interp, int argc, const char* argv[]);
int PT_ProcessKillCmd(SimCmdSelection* sel, Tcl_Interp* interp, int argc, const char* argv[]);
int PT_DumpToFileCmd(SimCmdSelection* sel, Tcl_Interp* interp, int argc, const char* argv[]);
int PT_ClearCmd(SimCmdSelection* sel, Tcl_Interp* interp, int argc, const char* argv[]);
int PT_DisplayAllCmd(SimCmdSelection* sel, Tcl_Interp* interp, int argc, const char* argv[]);
int PT_DisplayProcessCmd(SimCmdSelection* sel, Tcl_Interp* interp, int argc, const char* argv[]);
int PTDisplay_TclStats_ProcessColumns(SimCmdSelection* sel, Tcl_Interp* interp, int argc, const char* argv[]);
int PTDisplay_TclStats_ProcessIndices(SimCmdSelection* sel, Tcl_Interp* interp, int argc, const char* argv[]);
int PTDisplay_TclStats_ProcFileInfo(SimCmdSelection* sel, Tcl_Interp* interp, int argc, const char* argv[]);
int PTDisplay_TclStats_RangeInfo(SimCmdSelection* sel, Tcl_Interp* interp, int argc, const char* argv[]);
int PT_ProcessSwitchCmd(SimCmdSelection* sel, Tcl_Interp* interp, int argc, const char* argv[]);
int PT_ProcessCurrentCmd(SimCmdSelection* sel, Tcl_Interp* interp, int argc, const char* argv[]);
