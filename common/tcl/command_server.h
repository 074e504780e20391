// The TCP command server of the -s option (Sim_Globals.server_port): a
// client on this host sends Tcl text and reads the result followed by
// "\nDONE\n".
#pragma once

#include <tcl.h>

struct GenericMachine;

// Opens the listener when the port is above 0 and makes the channel
// "SelectChannel" (type "select") the interpreter's standard input, so the
// prompt serves the socket while it waits.
void Server_Init(Tcl_Interp* interp);
// The listener on 127.0.0.1: SIGIO on, non-blocking.
void Server_Listen();
// The machine's "ServerSocket" job (1 MB stack), when there is a listener.
void Server_MachineInit(GenericMachine* machine);
// Takes a pending connection, if any.
void Server_Accept();
// Serves every complete script waiting on the client.
void Server_ReceiveCommands();
// The job body: accept or receive, then wait for the next SIGIO.
void Server_Job(void* machine);
// Fills the machine's server hook.
void Server_FillHooks();
