// Shared pieces of the machine tests: a count of live tracked blocks by tag,
// an interpreter set up as the main one, and configuration objects filled
// with the simulator's defaults.
#pragma once

#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include <tcl.h>

#include "common/machines/generic_machine.h"
#include "common/processor/config/config_cmds.h"
#include "common/processor/config/config_object.h"
#include "common/processor/config/sim_options.h"
#include "common/tcl/core/sim_cmd_table.h"
#include "common/tcl/sim_commands.h"
#include "common/utils/tracked_alloc.h"
#include "common/utils/cmdline_options.h"
#include "tests/unit/config/config_test_util.h"

namespace machine_test {

using pell_test::MessageCapture;

// Live tracked blocks by tag. The hooks stay installed for the whole
// program (a block must be freed through the hooks that made it); counting
// is on only while a Census is alive.
class Census {
 public:
  Census() {
    Install();
    Live().clear();
    Counting() = true;
  }
  ~Census() { Counting() = false; }
  Census(const Census&) = delete;
  Census& operator=(const Census&) = delete;

  // Tags of the blocks made since the census began and still live, with
  // their counts; blocks made by sources whose path contains one of the
  // given parts are left out.
  std::map<std::string, int> live(const std::vector<std::string>& except = {}) const {
    std::map<std::string, int> out;
    for (const auto& [p, where] : Live()) {
      bool skip = false;
      for (const std::string& e : except) skip = skip || where.find(e) != std::string::npos;
      if (!skip) out[where.substr(0, where.find('@'))]++;
    }
    return out;
  }
  // The same with the allocation sites, for the failure messages.
  std::map<std::string, int> sites() const {
    std::map<std::string, int> out;
    for (const auto& [p, where] : Live()) out[where]++;
    return out;
  }

 private:
  static std::map<void*, std::string>& Live() {
    static auto* live = new std::map<void*, std::string>;
    return *live;
  }
  static bool& Counting() {
    static bool on = false;
    return on;
  }
  static void Note(void* p, const char* tag, const char* file = "", int line = 0) {
    if (p && Counting()) Live()[p] = std::string(tag ? tag : "?") + "@" + (file ? file : "") + ":" + std::to_string(line);
  }
  static void Free(void* p, const char*, int) {
    if (p) Live().erase(p);
    std::free(p);
  }
  static void* Malloc(size_t total, size_t, const char* tag, const char* f, int l) {
    void* p = std::malloc(total ? total : 1);
    Note(p, tag, f, l);
    return p;
  }
  static void* Calloc(size_t total, size_t, const char* tag, const char* f, int l) {
    void* p = std::calloc(1, total ? total : 1);
    Note(p, tag, f, l);
    return p;
  }
  static void* Realloc(void* old, size_t total, size_t, const char* tag, const char*, int) {
    bool tracked = old && Live().count(old);
    if (old) Live().erase(old);
    void* p = std::realloc(old, total ? total : 1);
    if (tracked || !old) Note(p, tag);
    return p;
  }
  static void Install() {
    static bool installed = false;
    if (installed) return;
    Set_MemMgmt_Hooks(Free, Malloc, Calloc, Realloc);
    installed = true;
  }
};

// An interpreter as the simulator's main one, with the define command; no
// terminal windows for consoles and no GUI.
class Interp {
 public:
  Interp() {
    config_test::EnsurePSV();
    interp_ = Tcl_CreateInterp();
    Sim_Globals.interp = interp_;
    Sim_Globals.console_format = 0;
    CL_Option_xterms = 0;
    CL_Option_enable_gui = 0;
    CL_Option_console_window = 0;
    if (!SimCmd_ConfigObjectTable) SimCmd_ConfigObjectTable = ConfigObject_CmdTable("config object");
    if (!SimCmd_SimtopTable) SimCmd_SimtopTable = Init_SimCmdTable("simtop");
  }
  ~Interp() {
    Machine_QuitAll();
    ConfigObject__FreeAll();
    Sim_Globals.interp = nullptr;
    Tcl_DeleteInterp(interp_);
  }
  Interp(const Interp&) = delete;
  Interp& operator=(const Interp&) = delete;
  Tcl_Interp* get() const { return interp_; }

  // Evaluates a script; the result text.
  std::string eval(const std::string& script, int* status = nullptr) {
    int s = Tcl_Eval(interp_, script.c_str());
    if (status) *status = s;
    return Tcl_GetStringResult(interp_);
  }

 private:
  Tcl_Interp* interp_;
};

// A listed, mutable configuration object with every default of a Caldrin
// machine, then the given keys (as the define command's copy would be).
inline ConfigObject* MakeConfig(const char* name, const std::vector<std::pair<std::string, std::string>>& keys = {}) {
  ConfigObject* c = ConfigObject__Create(name);
  ConfigObject__Define(c, nullptr, "machine_type", "caldrin", nullptr);
  ConfigObject__Define(c, nullptr, "processor/type", "dulvar", nullptr);
  SimConfig_DefaultsUnprefixed(c);
  for (const auto& [k, v] : keys) ConfigObject__SetValue(c, k.c_str(), v.c_str(), nullptr, 1);
  return c;
}

}  // namespace machine_test
