// The "Debugger" command table of a machine and the agent's hooks.
#include <cstdio>

#include "common/common/runtime/sim_stop.h"
#include "common/gdb/gdb_agent.h"
#include "common/gdb/gdb_registers.h"
#include "common/loaders/loader/loader_hooks.h"
#include "common/machines/machine/generic_machine.h"
#include "common/machines/machine/machine_hooks.h"
#include "common/processor/config/config_parse.h"
#include "common/processor/core/processor_hooks.h"
#include "common/processor/core/run/run_control.h"
#include "common/tcl/core/cmd_internal.h"
#include "common/tcl/core/sim_cmd_table.h"
#include "common/utils/sim_error.h"

namespace {

// Declares m in the calling function and, when no machine is selected, appends the error text and
// makes that function return 1. It uses sel, interp and argv by name, so a handler must have
// parameters with exactly these names and expand it before its first use of m.
#define DEBUGGER_MACHINE(m)                                            \
  GenericMachine* m = SimCmdSelection_GetMachine(sel);                 \
  if (!m) {                                                            \
    SimCmd_AppendResult(interp, "%s: no machine selected", argv[0]);   \
    return 1;                                                          \
  }

// Listening twice is harmless: a machine that already has an agent keeps it and the command still
// returns 0.
int DebuggerListenCmd(SimCmdSelection* sel, Tcl_Interp* interp, int, const char* argv[]) {
  DEBUGGER_MACHINE(m);
  if (!m->gdb_agent) gdbAgent_OpenListener(m);
  return 0;
}

// Opens the listener if needed, waits for a debugger, then alternates between running the machine
// and the agent's command loop. It returns only when the debugger has gone or the user interrupts,
// so the command can block for the whole debugging session.
int DebuggerWaitCmd(SimCmdSelection* sel, Tcl_Interp* interp, int, const char* argv[]) {
  DEBUGGER_MACHINE(m);
  int ok = 0;
  const auto seconds = static_cast<int>(static_cast<int64_t>(Parse_Int(argv[1], &ok)));
  if (!m->gdb_agent) gdbAgent_OpenListener(m);
  gdbAgent_WaitForAttach(m, 0, seconds);
  // The first command loop comes before any Machine_Run, so the debugger can inspect and set up
  // the machine while it still stands where the wait began.
  if (gdbAgent_Announce(m)) gdbAgentInterp(m, 0, 0);
  // The machine runs for the debugger until it detaches. A run that ends
  // for another reason (the guest's exit, a limit) is the debugger's stop.
  while (gdbAgent_IsConnected(m) && !(Sim_StopWord & SIM_STOP_USER_INTERRUPT)) {
    Machine_Run(m);
    // Both conditions are tested again because they can change during Machine_Run. Without this
    // test a debugger that detached during the run, or a user interrupt, would still lead into the
    // command loop.
    if (gdbAgent_IsConnected(m) && !(Sim_StopWord & SIM_STOP_USER_INTERRUPT))
      gdbAgentInterp(m, 5, gdbAgent_GeneralThread(m));
  }
  return 0;
}

// With one argument this selects an architecture; with any other count it prints the current one.
// It takes no machine, since the selection is shared by the whole program.
int DebuggerSetArchCmd(SimCmdSelection*, Tcl_Interp*, int argc, const char* argv[]) {
  // A null name only asks. A null answer means nothing has been selected so far, and then even a
  // valid name is refused.
  const char* current = Debugger_SetArchitecture(nullptr);
  if (!current) {
    WARNING(2, "GDB architecture is fixed");
    return 1;
  }
  if (argc == 2) {
    const char* name = argv[1];
    // Success is judged by comparing the returned name with the requested one. With powerpc:970
    // selected, asking for "foo" returns "powerpc:970", which differs, so the command warns and
    // returns 1 while the old selection stays.
    const char* now = Debugger_SetArchitecture(name);
    bool known = false;
    // An unknown name leaves the selection; a known one is now selected.
    if (now && std::string(now) == name) known = true;
    if (!known) {
      WARNING(2, "gdb bad architecture");
      return 1;
    }
    return 0;
  }
  MESSAGE("current GDB architecture is: %s\n", current);
  return 0;
}

int DebuggerCancelCmd(SimCmdSelection* sel, Tcl_Interp* interp, int, const char* argv[]) {
  DEBUGGER_MACHINE(m);
  if (m->gdb_agent) gdbAgent_Cancel(m);
  return 0;
}

// Enters the command loop at once for the agent's general thread, passing the same stop value as a
// run that ended in DebuggerWaitCmd. Having no agent gives a warning but still counts as success.
int DebuggerBreakCmd(SimCmdSelection* sel, Tcl_Interp* interp, int, const char* argv[]) {
  DEBUGGER_MACHINE(m);
  if (!m->gdb_agent) {
    WARNING(2, "Debugger break requested when no debugger is attached");
    return 0;
  }
  gdbAgentInterp(m, 5, gdbAgent_GeneralThread(m));
  return 0;
}

// The answer is the interpreter's result text, "1" or "0", so a script can test it directly.
int DebuggerCheckConnectionCmd(SimCmdSelection* sel, Tcl_Interp* interp, int, const char* argv[]) {
  DEBUGGER_MACHINE(m);
  Tcl_AppendResult(interp, gdbAgent_IsConnected(m) ? "1" : "0", nullptr);
  return 0;
}

// ---------------------------------------------------------------------------
// The kdebug_ words of the machine's set and display tables.

enum class KField { Enable, Real, Virtual, Size };

// Shared body of the set and display commands. A set stores the value and then falls into the
// display part, so it also answers with the new value; a display never reads argv[1] and needs no
// argument.
int kdebug_word(SimCmdSelection* sel, Tcl_Interp* interp, const char* argv[], KField field, bool set) {
  DEBUGGER_MACHINE(m);
  GDB_KDebugWindow w{};
  // The window holds pointers to the agent's own fields, so the writes below change the agent
  // directly. When no fields are available the pointers must not be used; the command reports this
  // in its text and still returns 0.
  if (!gdbAgent_KDebugFields(m, &w)) {
    SimCmd_AppendResult(interp, "gdb Agent not enabled");
    return 0;
  }
  if (set) {
    int ok = 0;
    const uint64_t value = Parse_Int(argv[1], &ok);
    switch (field) {
      // This field is 32 bits wide, so higher bits are dropped: 0x100000001 is stored as 1.
      case KField::Enable: *w.enabled = static_cast<int32_t>(value); break;
      case KField::Real: *w.real_base = value; break;
      case KField::Virtual: *w.virtual_base = value; break;
      case KField::Size: *w.size = value; break;
    }
  }
  // The value is read back through the pointers, so the text shows what was stored and not what
  // was typed.
  switch (field) {
    case KField::Enable: SimCmd_AppendResult(interp, "%d", *w.enabled); break;
    case KField::Real: SimCmd_AppendResult(interp, "0x%016llX", static_cast<unsigned long long>(*w.real_base)); break;
    case KField::Virtual:
      SimCmd_AppendResult(interp, "0x%016llX", static_cast<unsigned long long>(*w.virtual_base));
      break;
    case KField::Size: SimCmd_AppendResult(interp, "0x%016llX", static_cast<unsigned long long>(*w.size)); break;
  }
  return 0;
}

// Adapter for the hook, which has no use for the returned name.
void set_architecture(const char* name) { Debugger_SetArchitecture(name); }
// The hook holds a function that hands out the reader, not the reader itself; the writer below
// works the same way.
Debugger_Reg_Fn_Read register_reader() { return Debugger_ArchGetRegisters; }
Debugger_Reg_Fn_Write register_writer() { return Debugger_ArchSetRegisters; }

}  // namespace

SimCmdTable* Debugger_CmdTable(const char*) {
  // The rows are static, so they outlive this call. The number in each row goes with what its
  // handler reads: 1 for wait, which uses argv[1], and -1 for architecture, which looks at argc
  // itself.
  static const SimCmdRow rows[] = {
      SIMCMD_CMD("architecture", DebuggerSetArchCmd, -1, SIMCMD_REVEALED, "{architecture}"),
      SIMCMD_CMD("break", DebuggerBreakCmd, 0, SIMCMD_REVEALED, nullptr),
      SIMCMD_CMD("cancel", DebuggerCancelCmd, 0, SIMCMD_REVEALED, nullptr),
      SIMCMD_CMD("is_connected", DebuggerCheckConnectionCmd, 0, SIMCMD_REVEALED, nullptr),
      SIMCMD_CMD("listen", DebuggerListenCmd, 0, SIMCMD_REVEALED, nullptr),
      SIMCMD_CMD("wait", DebuggerWaitCmd, 1, SIMCMD_REVEALED, "{seconds}"),
  };
  return SimCmd_BuildTable("Debugger", rows);
}

// Processor, loader and machine code reach the debugger through these pointers instead of calling
// it by name. This has to run before any of them uses a hook set here.
void GDB_FillHooks() {
  Processor_Hooks.debugger.wait_for_attach = gdbAgent_WaitForAttach;
  Processor_Hooks.debugger.poll = gdbAgent_Poll;
  Processor_Hooks.debugger.command_loop = gdbAgentInterp;
  Processor_Hooks.debugger.virtual_breakpoint_hit = VirtualBreakpointHit;
  Processor_Hooks.debugger.set_architecture = set_architecture;
  Processor_Hooks.debugger.register_reader = register_reader;
  Processor_Hooks.debugger.register_writer = register_writer;
  Loader_Hooks.debugger.kdebug_set_window = gdbAgent_SetKDebugWindow;
  Machine_Hooks.control.gdb_agent_close = gdbAgent_Close;
}

// The set commands differ only in the field they name; each passes true, so argv[1] must hold the
// new value.
int setkdebugenableConfigCmd(SimCmdSelection* sel, Tcl_Interp* interp, int, const char* argv[]) {
  return kdebug_word(sel, interp, argv, KField::Enable, true);
}
int setkdebugrealConfigCmd(SimCmdSelection* sel, Tcl_Interp* interp, int, const char* argv[]) {
  return kdebug_word(sel, interp, argv, KField::Real, true);
}
int setkdebugvirtualConfigCmd(SimCmdSelection* sel, Tcl_Interp* interp, int, const char* argv[]) {
  return kdebug_word(sel, interp, argv, KField::Virtual, true);
}
int setkdebugsizeConfigCmd(SimCmdSelection* sel, Tcl_Interp* interp, int, const char* argv[]) {
  return kdebug_word(sel, interp, argv, KField::Size, true);
}
// The display commands pass false, which leaves the agent's fields unchanged.
int display_setkdebugenableConfigCmd(SimCmdSelection* sel, Tcl_Interp* interp, int, const char* argv[]) {
  return kdebug_word(sel, interp, argv, KField::Enable, false);
}
int display_setkdebugrealConfigCmd(SimCmdSelection* sel, Tcl_Interp* interp, int, const char* argv[]) {
  return kdebug_word(sel, interp, argv, KField::Real, false);
}
int display_setkdebugvirtualConfigCmd(SimCmdSelection* sel, Tcl_Interp* interp, int, const char* argv[]) {
  return kdebug_word(sel, interp, argv, KField::Virtual, false);
}
int display_setkdebugsizeConfigCmd(SimCmdSelection* sel, Tcl_Interp* interp, int, const char* argv[]) {
  return kdebug_word(sel, interp, argv, KField::Size, false);
}
