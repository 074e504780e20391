// Shared pieces of the configuration tests: a message capture through the
// message hook, and an interpreter with the configuration commands.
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

namespace config_test {

struct Line {
  int kind;
  std::string text;
};

class Capture {
 public:
  Capture() {
    Message_FlushRepeats();
    Message_SetHook(&Capture::Hook, this);
  }
  ~Capture() {
    Message_FlushRepeats();
    Message_SetHook(nullptr, nullptr);
  }
  Capture(const Capture&) = delete;
  Capture& operator=(const Capture&) = delete;

  std::vector<std::string> warnings() const { return of(MSG_KIND_WARNING); }
  std::vector<std::string> fatals() const { return of(MSG_KIND_FATAL_ERROR); }
  std::vector<std::string> of(int kind) const {
    std::vector<std::string> out;
    for (const Line& l : lines_)
      if (l.kind == kind) out.push_back(l.text);
    return out;
  }
  void clear() { lines_.clear(); }

 private:
  static void Hook(void* context, int kind, const char* text) {
    static_cast<Capture*>(context)->lines_.push_back({kind, text ? text : ""});
  }
  std::vector<Line> lines_;
};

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
