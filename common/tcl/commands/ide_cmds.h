// The "ide" words of an MCM: the four drive positions' disk set-ups, handed
// to the simulated disks' "Common BDS Config" words, and the machine's IDE
// capabilities (dma_support, disk_latencies). Both take effect for a drive
// when its channel is first accessed.
#pragma once

#include <tcl.h>

struct SimCmdSelection;
struct SimCmdTable;

SimCmdTable* Ide_CmdTable(const char* name);
int IDE_P_Master_Cmd(SimCmdSelection* sel, Tcl_Interp* interp, int argc, const char* argv[]);
int IDE_P_Slave_Cmd(SimCmdSelection* sel, Tcl_Interp* interp, int argc, const char* argv[]);
int IDE_S_Master_Cmd(SimCmdSelection* sel, Tcl_Interp* interp, int argc, const char* argv[]);
int IDE_S_Slave_Cmd(SimCmdSelection* sel, Tcl_Interp* interp, int argc, const char* argv[]);
int dma_support_Cmd(SimCmdSelection* sel, Tcl_Interp* interp, int argc, const char* argv[]);
int disk_latencies_Cmd(SimCmdSelection* sel, Tcl_Interp* interp, int argc, const char* argv[]);
int display_dma_support_Cmd(SimCmdSelection* sel, Tcl_Interp* interp, int argc, const char* argv[]);
int display_disk_latencies_Cmd(SimCmdSelection* sel, Tcl_Interp* interp, int argc, const char* argv[]);
