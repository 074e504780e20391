// Commands of a machine's board: the real-time clock and its speed-up
// factor, the names of the machine levels, and the PCI bus of an MCM.
#pragma once

struct SimCmdSelection;
struct Tcl_Interp;

// The clock reads its offset plus the simulated seconds.
int set_RTC_Cmd(SimCmdSelection* sel, Tcl_Interp* interp, int argc, const char* argv[]);
int display_setRTCCmd(SimCmdSelection* sel, Tcl_Interp* interp, int argc, const char* argv[]);
int set_RTC_Speedup_Cmd(SimCmdSelection* sel, Tcl_Interp* interp, int argc, const char* argv[]);
int display_RTC_Speedup_Cmd(SimCmdSelection* sel, Tcl_Interp* interp, int argc, const char* argv[]);

// The name of the selection's deepest level; the machine is never renamed.
int confignameCmd(SimCmdSelection* sel, Tcl_Interp* interp, int argc, const char* argv[]);
int display_confignameCmd(SimCmdSelection* sel, Tcl_Interp* interp, int argc, const char* argv[]);

// The MCM's PCI functions as {name bus device function} lists; the 256
// configuration bytes of one function; the board's two PCI base addresses.
int devices_cmd(SimCmdSelection* sel, Tcl_Interp* interp, int argc, const char* argv[]);
int config_header_cmd(SimCmdSelection* sel, Tcl_Interp* interp, int argc, const char* argv[]);
int display_pci_mem_base_Cmd(SimCmdSelection* sel, Tcl_Interp* interp, int argc, const char* argv[]);
int display_pci_io_base_Cmd(SimCmdSelection* sel, Tcl_Interp* interp, int argc, const char* argv[]);
int set_pci_mem_base_Cmd(SimCmdSelection* sel, Tcl_Interp* interp, int argc, const char* argv[]);
int set_pci_io_base_Cmd(SimCmdSelection* sel, Tcl_Interp* interp, int argc, const char* argv[]);
