// The console commands: create, enable, disable, destroy and list the
// connections of the selected MCM's console, and switch its output
// buffering.
#pragma once

#include <tcl.h>

struct ConsoleDevice;
struct SimCmdSelection;
struct SimCmdTable;

// The console of the selection's MCM: MCM 0 when none is given (with a
// warning when the MCMs do not all share one console) or when the number is
// out of range (with a warning); none without one.
ConsoleDevice* SimCmd_SelectedConsole(SimCmdSelection* sel);

#define CONSOLE_HANDLER(name) int name(SimCmdSelection* sel, Tcl_Interp* interp, int argc, const char* argv[])
CONSOLE_HANDLER(console_createCmd);
CONSOLE_HANDLER(console_create_in_Cmd);
CONSOLE_HANDLER(console_create_out_Cmd);
CONSOLE_HANDLER(console_create_inout_Cmd);
CONSOLE_HANDLER(console_create_string_Cmd);
CONSOLE_HANDLER(console_create_file_Cmd);
CONSOLE_HANDLER(console_create_program_Cmd);
CONSOLE_HANDLER(console_create_socket_Cmd);
CONSOLE_HANDLER(console_create_listen_Cmd);
CONSOLE_HANDLER(console_off_Cmd);
CONSOLE_HANDLER(console_enableCmd);
CONSOLE_HANDLER(console_disableCmd);
CONSOLE_HANDLER(console_listCmd);
CONSOLE_HANDLER(display_console_bufferedCmd);
CONSOLE_HANDLER(console_bufferedCmd);

// The "consoleConfig" table (word console of the machine group).
SimCmdTable* ConsoleConfig_CmdTable(const char* word);
SimCmdTable* ConsoleCreate_CmdTable(const char* word);
SimCmdTable* ConsoleCreateType_CmdTable(const char* word);
