// The remote debugger agent of a machine.
#pragma once

struct GenericMachine;

// Creates the machine's agent if needed and (re)opens its listener on the
// machine's gdb_port; the machine keeps the port the listener finally got.
void gdbAgent_OpenListener(GenericMachine* machine);
