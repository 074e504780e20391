// Fuzz target: the command line. Each input is a list of arguments split at
// NUL bytes, after the program name. The saved command line and the -D and
// -U parameter lists are built from it as the program entry builds them,
// and the option loop is run on it unless getopt would end the program
// (an unknown option or a missing value prints the usage and exits) or
// create a file (-o).
//
// Besides the sanitizers it checks the parameter lists against getopt
// itself: each list is a Tcl list whose elements are the values getopt
// gives its letter, in order, with '=' turned into a blank (those longer
// than ZORVA_PARAM_MAX left out); and after the option loop, -f and -m hold
// the last value getopt gave them.
#include <getopt.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <tcl.h>

#include "common/utils/cmdline_options.h"
#include "common/zorva/cmdline.h"
#include "tests/fuzz/fuzz_support.h"

namespace {

constexpr size_t kMaxArguments = 64;

// The settings the option loop changes, as they are at start.
struct Settings {
  char* command_line;
  char* config_params;
  char* user_params;
  char* initial_file;
  char* machine_config;
  int enable_gui, regression, quiet, quiet_config, very_quiet, expect, system_size, console_window, xterms,
      time_limit, warning_level;
  int go;
  SimGlobals globals;
  FILE* output;

  static Settings Now() {
    return Settings{CL_Option_command_line, CL_Option_config_params, CL_Option_user_params, CL_Option_initial_file,
                    CL_Option_machine_config, CL_Option_enable_gui, CL_Option_regression, CL_Option_quiet,
                    CL_Option_quiet_config, CL_Option_very_quiet, CL_Option_expect, CL_Option_system_size,
                    CL_Option_console_window, CL_Option_xterms, CL_Option_time_limit, CL_Option_warning_level,
                    zorva_go, Sim_Globals, Sim_OutputStream};
  }
  void Restore() const {
    CL_Option_command_line = command_line;
    CL_Option_config_params = config_params;
    CL_Option_user_params = user_params;
    CL_Option_initial_file = initial_file;
    CL_Option_machine_config = machine_config;
    CL_Option_enable_gui = enable_gui;
    CL_Option_regression = regression;
    CL_Option_quiet = quiet;
    CL_Option_quiet_config = quiet_config;
    CL_Option_very_quiet = very_quiet;
    CL_Option_expect = expect;
    CL_Option_system_size = system_size;
    CL_Option_console_window = console_window;
    CL_Option_xterms = xterms;
    CL_Option_time_limit = time_limit;
    CL_Option_warning_level = warning_level;
    zorva_go = go;
    Sim_Globals = globals;
    Sim_OutputStream = output;
  }
};
Settings g_start;

void Check(bool ok, const char* what, const std::string& detail = "") {
  if (ok) return;
  std::fprintf(stderr, "fuzz_cmdline: %s %s\n", what, detail.c_str());
  std::abort();
}

// argv as getopt wants it: writable words, ended by a null pointer.
struct Argv {
  std::vector<std::string> words;
  std::vector<char*> pointers;
  explicit Argv(const std::vector<std::string>& w) : words(w) {
    for (std::string& s : words) pointers.push_back(s.data());
    pointers.push_back(nullptr);
  }
  int argc() const { return static_cast<int>(words.size()); }
  char** argv() { return pointers.data(); }
};

// What getopt makes of the words.
struct GetoptView {
  std::vector<std::string> config, user;  // the -D and -U values
  std::string initial_file, machine_config;
  bool ends_program = false;  // an unknown option or a missing value
  bool creates_file = false;  // -o
};

GetoptView ReadWithGetopt(const std::vector<std::string>& words) {
  GetoptView view;
  Argv a(words);
  const int saved_opterr = opterr;
  opterr = 0;
  optind = 0;
  for (int c; (c = getopt(a.argc(), a.argv(), Zorva_OptionString)) != -1;) {
    if (c == '?' || c == ':') view.ends_program = true;
    if (c == 'o') view.creates_file = true;
    if (c == 'h') view.ends_program = true;
    if (c == 'f') view.initial_file = optarg;
    if (c == 'm') view.machine_config = optarg;
    if (c == 'D' || c == 'U') {
      std::string value = optarg;
      if (value.size() > ZORVA_PARAM_MAX) continue;
      for (char& ch : value)
        if (ch == '=') ch = ' ';
      (c == 'D' ? view.config : view.user).push_back(value);
    }
  }
  opterr = saved_opterr;
  return view;
}

void CheckList(const char* list, const std::vector<std::string>& expected, const char* which) {
  int n = 0;
  const char** elements = nullptr;
  Check(Tcl_SplitList(nullptr, list, &n, &elements) == TCL_OK, which, std::string("is not a list: ") + list);
  bool same = static_cast<size_t>(n) == expected.size();
  for (int i = 0; same && i < n; i++) same = expected[static_cast<size_t>(i)] == elements[i];
  Tcl_Free(reinterpret_cast<char*>(elements));
  Check(same, which, std::string("differs from getopt's values: ") + list);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  pell_fuzz::SilenceMessages();
  g_start = Settings::Now();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<std::string> words{"pellharne"};
  std::string word;
  for (size_t i = 0; i < size && words.size() < kMaxArguments; i++) {
    if (data[i] == '\0') {
      words.push_back(word);
      word.clear();
    } else {
      word += static_cast<char>(data[i]);
    }
  }
  if (words.size() < kMaxArguments && (!word.empty() || size == 0)) words.push_back(word);

  const GetoptView view = ReadWithGetopt(words);

  Argv saved(words);
  Save_Command_Line(saved.argc(), saved.argv());
  Check(CL_Option_command_line != nullptr, "no command line saved");
  CheckList(CL_Option_config_params, view.config, "the -D list");
  CheckList(CL_Option_user_params, view.user, "the -U list");

  if (!view.ends_program && !view.creates_file) {
    Argv options(words);
    Parse_Options(options.argc(), options.argv());
    Check((CL_Option_initial_file ? CL_Option_initial_file : "") == view.initial_file, "-f is not its last value");
    Check((CL_Option_machine_config ? CL_Option_machine_config : "") == view.machine_config,
          "-m is not its last value");
  }

  // The three texts stay Save_Command_Line's: it frees them when the next
  // input saves its line.
  g_start.Restore();
  return 0;
}
