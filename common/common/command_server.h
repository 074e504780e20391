// The TCP command server.
#pragma once

#include <tcl.h>

// Opens the server's listening socket on Sim_Globals.server_port when that
// is not -1; nothing otherwise.
void Server_Init(Tcl_Interp* interp);
