// Program arguments, disassembly and OS-information commands: "setargs" of
// the thread group, the `Util` table (word util of the thread group) and the
// `ppc_os_info` table (word osinfo of the processor and thread levels).
#pragma once

#include <tcl.h>

struct SimCmdSelection;
struct SimCmdTable;

SimCmdTable* Util_CmdTable(const char* word);
SimCmdTable* PpcOsInfo_CmdTable(const char* word);

// setargs [args list]: the argument vector of a stand-alone program, built
// below the machine's ELF stack top; GPR3 = count, GPR4 = vector.
int setargsConfigCmd(SimCmdSelection* sel, Tcl_Interp* interp, int argc, const char* argv[]);
int PPC_DisasmCmd(SimCmdSelection* sel, Tcl_Interp* interp, int argc, const char* argv[]);
int PPC_Disasm2Cmd(SimCmdSelection* sel, Tcl_Interp* interp, int argc, const char* argv[]);
int PPC_OSInfoGetCmd(SimCmdSelection* sel, Tcl_Interp* interp, int argc, const char* argv[]);
int PPC_OSInfoSetCmd(SimCmdSelection* sel, Tcl_Interp* interp, int argc, const char* argv[]);
