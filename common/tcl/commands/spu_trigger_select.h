// The `spu` words of the machine's trigger tables: each selects an SPE as
// `spu N` does (N or M:N) and hands the rest of the words to the SPU's
// trigger sub-tables (zem/apu/apusim/spu_trigger_cmds.h).
#pragma once

struct SimCmdSelection;
struct Tcl_Interp;

int TriggerSetSpuCmd(SimCmdSelection* sel, Tcl_Interp* interp, int argc, const char* argv[]);
int TriggerClearSpuCmd(SimCmdSelection* sel, Tcl_Interp* interp, int argc, const char* argv[]);
int TriggerDisplaySpuCmd(SimCmdSelection* sel, Tcl_Interp* interp, int argc, const char* argv[]);
int TriggerSetMemorySpuCmd(SimCmdSelection* sel, Tcl_Interp* interp, int argc, const char* argv[]);
int TriggerClearMemorySpuCmd(SimCmdSelection* sel, Tcl_Interp* interp, int argc, const char* argv[]);
int TriggerDisplayMemorySpuListCmd(SimCmdSelection* sel, Tcl_Interp* interp, int argc, const char* argv[]);
