// The console commands. A creation reads: console create {name} {in|out|
// inout} {kind} {arguments}; the name and the direction travel down the two
// tables in the creation context. File connections are made 0644 by the
// device, listening ones bind 127.0.0.1 only, and programs run from an
// argument vector, never through a shell.
#include "common/tcl/commands/console_cmds.h"

#include <string>
#include <vector>

#include "common/machines/machine/generic_machine.h"
#include "common/mmdevice/devices/console.h"
#include "common/processor/config/mcm_record.h"
#include "common/tcl/core/cmd_internal.h"
#include "common/tcl/core/sim_cmd_table.h"
#include "common/utils/sim_error.h"

namespace {

constexpr uint32_t kShown = SIMCMD_REVEALED;
constexpr uint32_t kDeprecated = SIMCMD_DEPRECATED;

// What a creation hands from one table to the next.
struct CreateContext {
  ConsoleDevice* console = nullptr;
  std::string name;
  uint32_t direction = 0;
};
CreateContext g_create;

int Status(int rc) { return rc == 0 ? 0 : 1; }

int Dispatch_Type(Tcl_Interp* interp, SimCmdSelection* sel, int argc, const char* argv[], uint32_t direction) {
  g_create.direction = direction;
  return Status(SimCmdDispatch(ConsoleCreateType_CmdTable(nullptr), nullptr, sel, interp, argc, argv));
}

int Created(fd_element_s* conn) { return conn ? 0 : 1; }

template <typename F>
int Manage(SimCmdSelection* sel, Tcl_Interp* interp, const char* name, F on_found, const char* missing,
           int missing_status) {
  ConsoleDevice* console = SimCmd_SelectedConsole(sel);
  if (!console) {
    SimCmd_AppendResult(interp, "Console is not found (NULL)");
    return 1;
  }
  int status = 0;
  if (fd_element_s* conn = Console_FindConnection(console, name)) {
    on_found(conn);
  } else {
    SimCmd_AppendResult(interp, missing, name);
    status = missing_status;
  }
  Console_DumpConnections(interp, console);
  return status;
}

}  // namespace

ConsoleDevice* SimCmd_SelectedConsole(SimCmdSelection* sel) {
  GenericMachine* m = SimCmdSelection_GetMachine(sel);
  if (!m || m->mcm_count <= 0 || !m->mcms) return nullptr;
  int index = sel->mcm_index;
  if (index < 0) {
    if (m->mcm_count > 1) {
      bool shared = true;
      for (int i = 1; i < m->mcm_count; ++i)
        if (m->mcms[i] && m->mcms[0] && m->mcms[i]->console != m->mcms[0]->console) shared = false;
      if (!shared) WARNING(2, "No MCM number specified, assuming MCM 0");
    }
    index = 0;
  } else if (index >= m->mcm_count) {
    WARNING(2, "MCM number is out of bounds: %d <= %d < %d", 0, index, m->mcm_count);
    index = 0;
  }
  MCM* mcm = m->mcms[index];
  return mcm ? mcm->console : nullptr;
}

CONSOLE_HANDLER(console_createCmd) {
  if (argc < 2) {
    SimCmd_AppendResult(interp, "Usage: %s {console-id} ->", argv[0]);
    return 1;
  }
  ConsoleDevice* console = SimCmd_SelectedConsole(sel);
  if (!console) {
    SimCmd_AppendResult(interp, "Console is not found (NULL)");
    return 1;
  }
  g_create = {console, argv[1], 0};
  // The words after the name, under the path that names it.
  const std::string path = std::string(argv[0]) + " " + argv[1];
  std::vector<const char*> words{path.c_str()};
  for (int i = 2; i < argc; ++i) words.push_back(argv[i]);
  return Status(SimCmdDispatch(ConsoleCreate_CmdTable(nullptr), nullptr, sel, interp, static_cast<int>(words.size()),
                               words.data()));
}

CONSOLE_HANDLER(console_create_in_Cmd) { return Dispatch_Type(interp, sel, argc, argv, FDR_SCOPE_INPUT); }
CONSOLE_HANDLER(console_create_out_Cmd) { return Dispatch_Type(interp, sel, argc, argv, FDR_SCOPE_OUTPUT); }
CONSOLE_HANDLER(console_create_inout_Cmd) { return Dispatch_Type(interp, sel, argc, argv, FDR_SCOPE_INOUT); }

CONSOLE_HANDLER(console_create_string_Cmd) {
  (void)sel, (void)interp, (void)argc;
  return Created(Console_CreateString(g_create.console, g_create.name.c_str(), argv[1], g_create.direction));
}

CONSOLE_HANDLER(console_create_file_Cmd) {
  (void)sel, (void)interp, (void)argc;
  return Created(Console_CreateFile(g_create.console, g_create.name.c_str(), argv[1], g_create.direction));
}

CONSOLE_HANDLER(console_create_program_Cmd) {
  (void)sel, (void)interp, (void)argc;
  return Created(Console_Create_Program_IO(g_create.console, g_create.name.c_str(), argv[1], g_create.direction));
}

CONSOLE_HANDLER(console_create_socket_Cmd) {
  (void)sel, (void)interp, (void)argc;
  return Created(Console_CreateSocket(g_create.console, g_create.name.c_str(), argv[1], g_create.direction));
}

CONSOLE_HANDLER(console_create_listen_Cmd) {
  (void)sel;
  if (argc < 2) {
    SimCmd_AppendResult(interp, "Usage: %s {port} {max_attempts=%d, 0=unlimited} {time_limit=%ds, 0=indefinite}",
                        argv[0], 1, 180);
    return 1;
  }
  int attempts = 1, seconds = 180;
  if (argc > 2 && (Tcl_GetInt(nullptr, argv[2], &attempts) != TCL_OK || attempts < 0)) {
    SimCmd_AppendResult(interp, "%s: Invalid number of attempts '%s'", argv[0], argv[2]);
    return 1;
  }
  if (argc > 3 && (Tcl_GetInt(nullptr, argv[3], &seconds) != TCL_OK || seconds < 0)) {
    SimCmd_AppendResult(interp, "%s: Invalid time limit '%s'", argv[0], argv[3]);
    return 1;
  }
  return Created(
      Console_CreateListen(g_create.console, g_create.name.c_str(), argv[1], g_create.direction, attempts, seconds));
}

CONSOLE_HANDLER(console_off_Cmd) {
  (void)argc;
  return Manage(sel, interp, argv[1], [](fd_element_s* c) { c->state = FDS_DEAD; }, "Console already gone %s\n", 0);
}

CONSOLE_HANDLER(console_enableCmd) {
  (void)argc;
  return Manage(sel, interp, argv[1], [](fd_element_s* c) { c->state = FDS_ENABLE; }, "No I/O item for %s\n", 1);
}

CONSOLE_HANDLER(console_disableCmd) {
  (void)argc;
  return Manage(sel, interp, argv[1], [](fd_element_s* c) { c->state = FDS_DISABLE; }, "No I/O item for %s\n", 1);
}

CONSOLE_HANDLER(console_listCmd) {
  (void)argc, (void)argv;
  if (ConsoleDevice* console = SimCmd_SelectedConsole(sel)) Console_DumpConnections(interp, console);
  return 0;
}

CONSOLE_HANDLER(display_console_bufferedCmd) {
  (void)argc, (void)argv;
  ConsoleDevice* console = SimCmd_SelectedConsole(sel);
  SimCmd_AppendResult(interp, "%s", console && console->buffered ? "on" : "off");
  return 0;
}

CONSOLE_HANDLER(console_bufferedCmd) {
  (void)argc;
  int on = 0;
  if (Tcl_GetBoolean(nullptr, argv[1], &on) != TCL_OK) {
    SimCmd_AppendResult(interp, "\nUsage: %s [on|off]", argv[0]);
    return 1;
  }
  ConsoleDevice* console = SimCmd_SelectedConsole(sel);
  if (console) Console_SetBuffered(console, on);
  SimCmd_AppendResult(interp, "%s", console && console->buffered ? "on" : "off");
  return 0;
}

namespace {

SimCmdTable* Display_Table(const char*) {
  static const SimCmdRow rows[] = {
      SIMCMD_CMD("buffered", display_console_bufferedCmd, 0, kShown, ""),
  };
  return SimCmd_BuildTable("consoleConfig", rows);
}

SimCmdTable* Set_Table(const char*) {
  static const SimCmdRow rows[] = {
      SIMCMD_CMD("buffered", console_bufferedCmd, 1, kShown, "{on|off}"),
  };
  return SimCmd_BuildTable("consoleConfig", rows);
}

}  // namespace

SimCmdTable* ConsoleConfig_CmdTable(const char*) {
  static const SimCmdRow rows[] = {
      SIMCMD_CMD("destroy", console_off_Cmd, 1, kShown, "{console-id}"),
      SIMCMD_CMD("disable", console_disableCmd, 1, kShown, "{console-id}"),
      SIMCMD_CMD("enable", console_enableCmd, 1, kShown, "{console-id}"),
      SIMCMD_CMD("list", console_listCmd, 0, kShown, ""),
      SIMCMD_SUB_CMD("create", console_createCmd, ConsoleCreate_CmdTable, kShown, "{console-id}"),
      SimCmdRow{"display", true, nullptr, "NULL", Display_Table, -1, kShown, ""},
      SimCmdRow{"modify", true, nullptr, "NULL", Set_Table, -1, kDeprecated, ""},
      SimCmdRow{"set", true, nullptr, "NULL", Set_Table, -1, kShown, ""},
  };
  return SimCmd_BuildTable("consoleConfig", rows);
}

SimCmdTable* ConsoleCreate_CmdTable(const char*) {
  static SimCmdTable* table = nullptr;
  if (table) return table;
  static const SimCmdRow rows[] = {
      SIMCMD_SUB_CMD("in", console_create_in_Cmd, ConsoleCreateType_CmdTable, kShown, nullptr),
      SIMCMD_SUB_CMD("inout", console_create_inout_Cmd, ConsoleCreateType_CmdTable, kShown, nullptr),
      SIMCMD_SUB_CMD("out", console_create_out_Cmd, ConsoleCreateType_CmdTable, kShown, nullptr),
  };
  table = SimCmd_BuildTable("console_create", rows);
  return table;
}

SimCmdTable* ConsoleCreateType_CmdTable(const char*) {
  static SimCmdTable* table = nullptr;
  if (table) return table;
  static const SimCmdRow rows[] = {
      SIMCMD_CMD("file", console_create_file_Cmd, 1, kShown, "{file-name}"),
      SIMCMD_CMD("listen", console_create_listen_Cmd, -1, kShown, "{port} {max_attempts} {time_limit}"),
      SIMCMD_CMD("program", console_create_program_Cmd, 1, kShown, "{program-name}"),
      SIMCMD_CMD("socket", console_create_socket_Cmd, 1, kShown, "{host:port}"),
      SIMCMD_CMD("string", console_create_string_Cmd, 1, kShown, "{input-string}"),
  };
  table = SimCmd_BuildTable("console_create_type", rows);
  return table;
}
