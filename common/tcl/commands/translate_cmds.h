// Translate commands: the real address, or the storage attributes, that the
// selected thread's translation gives an effective address for a data load
// or an instruction fetch. Translation runs without side effects and without
// exceptions, so looking never refills a TLB or ERAT, sets an R/C bit or
// schedules an interrupt.
#pragma once

#include <cstdint>

#include <tcl.h>

struct SimCmdSelection;

// The words of the table "Util".
int UTIL_dTransCmd(SimCmdSelection* sel, Tcl_Interp* interp, int argc, const char* argv[]);
int UTIL_iTransCmd(SimCmdSelection* sel, Tcl_Interp* interp, int argc, const char* argv[]);
int UTIL_dTransWIMG_Cmd(SimCmdSelection* sel, Tcl_Interp* interp, int argc, const char* argv[]);
int UTIL_iTransWIMG_Cmd(SimCmdSelection* sel, Tcl_Interp* interp, int argc, const char* argv[]);
// The same words in the thread group.
int UTIL_Thread_dTransCmd(SimCmdSelection* sel, Tcl_Interp* interp, int argc, const char* argv[]);
int UTIL_Thread_iTransCmd(SimCmdSelection* sel, Tcl_Interp* interp, int argc, const char* argv[]);
int UTIL_Thread_dTransWIMG_Cmd(SimCmdSelection* sel, Tcl_Interp* interp, int argc, const char* argv[]);
int UTIL_Thread_iTransWIMG_Cmd(SimCmdSelection* sel, Tcl_Interp* interp, int argc, const char* argv[]);
