// Shared pieces of the configuration tests: an interpreter with the
// configuration commands.
#pragma once

#include <string>
#include <vector>

#include <tcl.h>

#include "common/processor/config/config_cmds.h"
#include "common/processor/config/config_object.h"
#include "common/processor/config/psv_defaults.h"
#include "common/tcl/core/sim_cmd_table.h"
#include "common/tcl/sim_commands.h"
#include "common/utils/sim_error.h"
#include "common/utils/cmdline_options.h"
#include "tests/support/message_capture.h"

namespace config_test {

// Once per program: the processor-specific values.
inline void EnsurePSV() {
  static bool done = false;
  if (!done) {
    PSV_Init();
    done = true;
  }
}

// A fresh interpreter as the main one, with the "config object" table, the
// `define` command and (when asked) the default objects.
class Interp {
 public:
  explicit Interp(bool defaults = false) {
    EnsurePSV();
    interp_ = Tcl_CreateInterp();
    Sim_Globals.interp = interp_;
    Sim_Globals.console_format = 0;
    if (!SimCmd_ConfigObjectTable) SimCmd_ConfigObjectTable = ConfigObject_CmdTable("config object");
    if (!SimCmd_DefineTable) SimCmd_DefineTable = Define_CmdTable("define");
    Tcl_CreateCommand(interp_, "define", Global_define_Cmd, nullptr, nullptr);
    if (defaults) Init_Default_Config_Objects(interp_);
  }
  ~Interp() {
    ConfigObject__FreeAll();
    Sim_Globals.interp = nullptr;
    Tcl_DeleteInterp(interp_);
  }
  Interp(const Interp&) = delete;
  Interp& operator=(const Interp&) = delete;

  Tcl_Interp* get() const { return interp_; }
  // Evaluates a script; the status and the result.
  int eval(const std::string& script) {
    status_ = Tcl_Eval(interp_, script.c_str());
    result_ = Tcl_GetStringResult(interp_);
    return status_;
  }
  const std::string& result() const { return result_; }

 private:
  Tcl_Interp* interp_;
  int status_ = TCL_OK;
  std::string result_;
};

}  // namespace config_test
