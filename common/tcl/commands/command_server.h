// The TCP command server of the -s option (Sim_Globals.server_port):
// clients on this host send Tcl text and read each result followed by
// "\nDONE\n". No call here waits for a client.
#pragma once

#include <tcl.h>

struct GenericMachine;

// Opens the listener when the port is above 0 and makes the channel
// "SelectChannel" (type "select") the interpreter's standard input, so the
// prompt serves the socket while it waits.
void Server_Init(Tcl_Interp* interp);
// The listener on 127.0.0.1: SIGIO on, non-blocking, a backlog of 64.
void Server_Listen();
// The machine's "ServerSocket" job (1 MB stack), when there is a listener.
void Server_MachineInit(GenericMachine* machine);
// Takes every pending connection (up to 256 clients at once).
void Server_Accept();
// Sends what the clients' sockets take of their waiting replies, evaluates
// every complete script waiting on a client whose replies are out (one
// receive of each client in turn) and drops a client that took no byte of
// its reply for 10 seconds.
void Server_ReceiveCommands();
// The job body: accept and serve, then wait for the next SIGIO.
void Server_Job(void* machine);
// Fills the machine's server hook.
void Server_FillHooks();
