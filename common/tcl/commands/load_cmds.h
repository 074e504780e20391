// The `load` table (word load of the thread group): the image loaders'
// commands.
#pragma once

#include <tcl.h>

struct SimCmdSelection;
struct SimCmdTable;

SimCmdTable* Load_CmdTable(const char* word);

// elf {filename} [-noreset]
int Load_Elf_Cmd(SimCmdSelection* sel, Tcl_Interp* interp, int argc, const char* argv[]);
// vmlinux {filename} {address} [-noreset]
int Load_Vmlinux_Cmd(SimCmdSelection* sel, Tcl_Interp* interp, int argc, const char* argv[]);
// linux {filename}: a boot-block image on the selection's MCM (0 when none
// was given).
int Load_Linux_Cmd(SimCmdSelection* sel, Tcl_Interp* interp, int argc, const char* argv[]);
// plan9 {filename}: a Plan 9 kernel on the selection's MCM.
int Load_Plan9_Cmd(SimCmdSelection* sel, Tcl_Interp* interp, int argc, const char* argv[]);
// xcoff {filename} [-raw] [-norelo] [-noreset] [address...] [- args...]:
// the options in that order and case, up to three hexadecimal section
// addresses, the program's arguments after "-"; the selection's thread.
int Load_XCOFF_Cmd(SimCmdSelection* sel, Tcl_Interp* interp, int argc, const char* argv[]);
