// TEMPORARY least stand-in of the remote debugger agent until it is built:
// no listener is opened.
#include "common/gdb/gdb_agent.h"

void gdbAgent_OpenListener(GenericMachine*) {}
