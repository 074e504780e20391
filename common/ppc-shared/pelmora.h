// The synchronisation client: a machine connects over TCP to a pelmora
// server, registers in a group and, every `period` cycles of its processor
// 0, stops at a barrier where it runs the Tcl commands the server sends
// until the server lets it go on. Commands can be forwarded through the
// server to one host, a group or every simulator, and a simulator can be
// made a follower that only runs what its group receives.
//
// Wire format, both ways: ASCII text ended by one NUL byte. Messages from
// the server are framed on their NUL (at most 4096 bytes each); byte 0 is a
// code, byte 1 a separator and the rest the command.
#pragma once

#include <tcl.h>

struct GenericMachine;
struct SimCmdSelection;
struct SimCmdTable;

// Machine creation: the machine's barrier loop on processor 0 (stopped
// while the period is 0).
void Pelmora_InitMachine(GenericMachine* machine);
// The loop follows the machine's period (0 stops it).
void Pelmora_SetPeriod(GenericMachine* machine);
// Deletes the loop, forgets host, port and period and shuts the connection
// down (and closes it). Called by `stop`, by every protocol failure and at
// machine quit.
void Pelmora_Disconnect(GenericMachine* machine);
// The barrier, run by the loop every period.
void Pelmora_Sync(GenericMachine* machine);

// The "pelmora" table (init, period, stop, and cmd: the "cmdPelmora" table).
SimCmdTable* Pelmora_InitCmdTable(const char* word);

int init_pelmoraCmd(SimCmdSelection* sel, Tcl_Interp* interp, int argc, const char* argv[]);
int period_pelmoraCmd(SimCmdSelection* sel, Tcl_Interp* interp, int argc, const char* argv[]);
int stop_pelmoraCmd(SimCmdSelection* sel, Tcl_Interp* interp, int argc, const char* argv[]);
int follow_pelmoraCmd(SimCmdSelection* sel, Tcl_Interp* interp, int argc, const char* argv[]);
int sync_pelmoraCmd(SimCmdSelection* sel, Tcl_Interp* interp, int argc, const char* argv[]);
int all_pelmoraCmd(SimCmdSelection* sel, Tcl_Interp* interp, int argc, const char* argv[]);
int host_pelmoraCmd(SimCmdSelection* sel, Tcl_Interp* interp, int argc, const char* argv[]);
int group_pelmoraCmd(SimCmdSelection* sel, Tcl_Interp* interp, int argc, const char* argv[]);

// Fills the machine framework's synchronisation-client hooks.
void Pelmora_FillHooks();
