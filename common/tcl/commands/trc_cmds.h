// The words of the global `trc` command: trace consumers (load, unload, on,
// off, threads), the instruction profile and the instruction mix.
#pragma once

struct SimCmdSelection;
struct Tcl_Interp;

int Trc_load(SimCmdSelection* sel, Tcl_Interp* interp, int argc, const char* argv[]);
int Trc_unload(SimCmdSelection* sel, Tcl_Interp* interp, int argc, const char* argv[]);
int Trc_on(SimCmdSelection* sel, Tcl_Interp* interp, int argc, const char* argv[]);
int Trc_off(SimCmdSelection* sel, Tcl_Interp* interp, int argc, const char* argv[]);
int Trc_threads(SimCmdSelection* sel, Tcl_Interp* interp, int argc, const char* argv[]);
int Trc_prof(SimCmdSelection* sel, Tcl_Interp* interp, int argc, const char* argv[]);
int Trc_imix(SimCmdSelection* sel, Tcl_Interp* interp, int argc, const char* argv[]);
