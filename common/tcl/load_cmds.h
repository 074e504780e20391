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
