// Shared pieces of the machine tests: a count of live tracked blocks by tag,
// beside the simulator's start-up and the configuration objects of the test
// support.
#pragma once

#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include <tcl.h>

#include "common/machines/machine/generic_machine.h"
#include "common/processor/config/config_cmds.h"
#include "common/processor/config/config_object.h"
#include "common/processor/config/sim_options.h"
#include "common/tcl/core/sim_cmd_table.h"
#include "common/tcl/commands/sim_commands.h"
#include "common/utils/cmdline_options.h"
#include "common/utils/tracked_alloc.h"
#include "tests/support/message_capture.h"
#include "tests/support/sim_startup.h"

namespace machine_test {

using pell_test::MakeConfig;
using pell_test::MessageCapture;
using pell_test::Simulator;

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
  // Whether the block at p was made since the census began and is live.
  bool holds(const void* p) const { return Live().count(const_cast<void*>(p)) != 0; }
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

}  // namespace machine_test
