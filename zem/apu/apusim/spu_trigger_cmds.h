// The `spu` words of the machine's trigger tables: instruction breakpoints,
// channel triggers and local-store memory triggers of one SPU.
#pragma once

struct SimCmdSelection;
struct Tcl_Interp;

int TriggerSetSpuCmd(SimCmdSelection* sel, Tcl_Interp* interp, int argc, const char* argv[]);
int TriggerClearSpuCmd(SimCmdSelection* sel, Tcl_Interp* interp, int argc, const char* argv[]);
int TriggerDisplaySpuCmd(SimCmdSelection* sel, Tcl_Interp* interp, int argc, const char* argv[]);
int TriggerSetMemorySpuCmd(SimCmdSelection* sel, Tcl_Interp* interp, int argc, const char* argv[]);
int TriggerClearMemorySpuCmd(SimCmdSelection* sel, Tcl_Interp* interp, int argc, const char* argv[]);
int TriggerDisplayMemorySpuListCmd(SimCmdSelection* sel, Tcl_Interp* interp, int argc, const char* argv[]);
