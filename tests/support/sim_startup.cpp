#include "tests/support/sim_startup.h"

#include "common/machines/generic_machine.h"
#include "common/processor/config/config_cmds.h"
#include "common/processor/config/config_object.h"
#include "common/tcl/sim_commands.h"
#include "common/zorva/sim_init.h"

namespace pell_test {

Simulator::Simulator()
    : saved_globals_(Sim_Globals),
      saved_machine_config_(CL_Option_machine_config),
      saved_xterms_(CL_Option_xterms),
      saved_console_window_(CL_Option_console_window),
      saved_enable_gui_(CL_Option_enable_gui) {
  Sim_EarlyInit();
  // What the test's command line sets: -n -C -t -i, no -g.
  CL_Option_xterms = 0;
  CL_Option_console_window = 0;
  CL_Option_enable_gui = 0;
  Sim_Globals.console_format &= ~(CONSOLE_FORMAT_CYCLES | CONSOLE_FORMAT_INSTRUCTIONS);
  interp_ = Tcl_CreateInterp();
  Sim_Tcl_Init(interp_, /*host_signals=*/false);
}

Simulator::~Simulator() {
  Simulator_Quit(nullptr);
  ConfigObject__FreeAll();
  Sim_Globals.interp = nullptr;
  Tcl_DeleteInterp(interp_);
  Sim_Globals = saved_globals_;
  CL_Option_machine_config = saved_machine_config_;
  CL_Option_xterms = saved_xterms_;
  CL_Option_console_window = saved_console_window_;
  CL_Option_enable_gui = saved_enable_gui_;
}

int Simulator::eval(const std::string& script) const {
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
  for (const auto& [k, v] : keys) ConfigObject__SetValue(c, k.c_str(), v.c_str(), nullptr, 1);
  return c;
}

}  // namespace pell_test
