/*
 * One simulator serves the whole process, held in `running` and counted by the fixtures that use
 * it. The first Simulator saves the global settings and starts it, later ones borrow the same
 * interpreter, and the last destructor shuts it down and restores the settings. The count is a
 * plain int, so fixtures must not be made or destroyed on several threads at once.
 */
#include "tests/support/sim_startup.h"

#include "common/machines/machine/generic_machine.h"
#include "common/processor/config/config_cmds.h"
#include "common/processor/config/config_object.h"
#include "common/tcl/commands/sim_commands.h"
#include "common/utils/cmdline_options.h"
#include "common/zorva/sim_init.h"

namespace pell_test {

namespace {

// The one simulator of the process while any fixture lives.
struct Running {
  int fixtures = 0;
  Tcl_Interp* interp = nullptr;
  // The settings as they were before start-up.
  SimGlobals globals{};
  // Only the pointer is saved, not a copy of the text.
  char* machine_config = nullptr;
  int xterms = 0;
  int console_window = 0;
  int enable_gui = 0;
};
Running running;

void StartUp() {
  // Saved before Sim_EarlyInit, so that take-down undoes its changes too.
  running.globals = Sim_Globals;
  running.machine_config = CL_Option_machine_config;
  running.xterms = CL_Option_xterms;
  running.console_window = CL_Option_console_window;
  running.enable_gui = CL_Option_enable_gui;

  Sim_EarlyInit();
  // What the test's command line sets: -n -C -t -i, no -g.
  CL_Option_xterms = 0;
  // These overrides stand between the two initialisers, so Sim_Tcl_Init already runs with them.
  CL_Option_console_window = 0;
  CL_Option_enable_gui = 0;
  Sim_Globals.console_format &= ~(CONSOLE_FORMAT_CYCLES | CONSOLE_FORMAT_INSTRUCTIONS);
  running.interp = Tcl_CreateInterp();
  Sim_Tcl_Init(running.interp, /*host_signals=*/false);
}

void TakeDown() {
  // The exit handler runs while the interpreter still exists. The global pointer is then cleared
  // before the deletion, and the saved settings go back last, over whatever the shutdown changed.
  Simulator_Quit(nullptr);
  ConfigObject__FreeAll();
  Sim_Globals.interp = nullptr;
  Tcl_DeleteInterp(running.interp);
  running.interp = nullptr;

  Sim_Globals = running.globals;
  CL_Option_machine_config = running.machine_config;
  CL_Option_xterms = running.xterms;
  CL_Option_console_window = running.console_window;
  CL_Option_enable_gui = running.enable_gui;
}

}  // namespace

Simulator::Simulator() {
  if (running.fixtures++ == 0) StartUp();
  interp_ = running.interp;
}

Simulator::~Simulator() {
  if (--running.fixtures == 0) TakeDown();
}

int Simulator::eval(const std::string& script) const {
  // With -1 Tcl measures the script up to its first null byte.
  return Tcl_EvalEx(interp_, script.c_str(), -1, TCL_EVAL_GLOBAL);
}

std::string Simulator::result() const { return Tcl_GetStringResult(interp_); }

void Simulator::reset_result() const { Tcl_ResetResult(interp_); }

std::string Simulator::result_of(const std::string& script, int* status) const {
  int s = eval(script);
  if (status) *status = s;
  return result();
}

GenericMachine* Simulator::machine(const std::string& name, const Keys& keys) const {
  return GenericMachine_Create(name.c_str(), MakeConfig(name, keys));
}

ConfigObject* MakeConfig(const std::string& name, const Keys& keys) {
  ConfigObject* c = ConfigObject__Create(name.c_str());
  ConfigObject__Define(c, nullptr, "machine_type", "caldrin", nullptr);
  ConfigObject__Define(c, nullptr, "processor/type", "dulvar", nullptr);
  SimConfig_DefaultsUnprefixed(c);
  // The keys come after the defaults, so a given value replaces the default of the same name.
  for (const auto& [k, v] : keys) ConfigObject__SetValue(c, k.c_str(), v.c_str(), nullptr, 1);
  return c;
}

}  // namespace pell_test
