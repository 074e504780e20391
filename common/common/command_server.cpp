#include "common/common/command_server.h"

// Filled in when the command server is built.
void Server_Init(Tcl_Interp*) {}
