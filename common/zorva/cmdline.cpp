// Command-line handling of the program entry.
#include "common/zorva/cmdline.h"

#include <getopt.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>

#include <tcl.h>

#include "common/utils/cmdline_options.h"
#include "common/utils/sim_error.h"
#include "common/utils/tracked_alloc.h"

const char* const Zorva_OptionString = "CD:ef:gHhiLm:no:qQrs:StT:U:W";

namespace {

// Usage text, one MESSAGE per line; the first line takes argv[0]. -s is
// accepted but deliberately not listed.
const char* const kUsageLines[] = {
    "usage: %s [-f file] [options] ...\n",
    "\t-f file : name of initial TCL file (.pellharne.tcl)\n",
    "\t-T time : time limit (in seconds)\n",
    "\t-o name : output file name (stdout by default)\n",
    "\n",
    "\t-C      : no console to command window\n",
    "\t-e      : expect mode\n",
    "\t-g      : Enable Tk Graphical Interface\n",
    "\t-H      : Configure high-end system\n",
    "\t-i      : no instruction numbers\n",
    "\t-L      : Configure low-end system\n",
    "\t-m name : Machine configuration\n",
    "\t-n      : Disable opening XTerms for the consoles\n",
    "\t-q      : quiet mode\n",
    "\t-Q      : very very quiet mode\n",
    "\t-r      : regression mode\n",
    "\t-S      : spin on \"zorva_go\" until cleared by attached debugger\n",
    "\t-t      : no time stamps\n",
    "\t-W      : no warnings\n",
    "\t-Dname=v: Define config parameters that will be passed into TCL\n",
    "\t-Uname=v: Define user parameters that will be passed into TCL\n",
};

// A base-10 option value that must be a whole 32-bit number. A bad one is
// reported and the option left without effect, rather than acting on 0.
bool read_int_option(char letter, const char* text, int* out) {
  errno = 0;
  char* end = nullptr;
  long v = std::strtol(text, &end, 10);
  if (end == text || *end != '\0' || errno == ERANGE || v < INT_MIN || v > INT_MAX) {
    MESSAGE("Bad number '%s' for option -%c -- ignored.\n", text, letter);
    return false;
  }
  *out = static_cast<int>(v);
  return true;
}

void opt_C(char*) { CL_Option_console_window = 0; }
void opt_D(char*) {}  // taken by Save_Command_Line
void opt_e(char*) {
  CL_Option_quiet = 1;
  CL_Option_xterms = 0;
  CL_Option_expect = 1;
  CL_Option_console_window = 0;
}
void opt_f(char* arg) { CL_Option_initial_file = arg; }
void opt_g(char*) {
  CL_Option_enable_gui = 1;
  if (!CL_Option_quiet) MESSAGE("GUI Enabled\n");
}
void opt_H(char*) { CL_Option_system_size = 1; }
void opt_i(char*) { Sim_Globals.console_format &= ~CONSOLE_FORMAT_INSTRUCTIONS; }
void opt_L(char*) { CL_Option_system_size = 2; }
void opt_m(char* arg) { CL_Option_machine_config = arg; }
void opt_n(char*) {
  CL_Option_xterms = 0;
  if (!CL_Option_quiet) MESSAGE("Console XTerms Disabled\n");
}
void opt_o(char* arg) {
  FILE* f = std::fopen(arg, "w");
  if (!f) {
    MESSAGE("Can not open file '%s' for output\n", arg);
    return;
  }
  // The previous stream stays open: messages may still hold it.
  std::fflush(Sim_OutputStream);
  Sim_OutputStream = f;
}
void opt_q(char*) { CL_Option_quiet = 1; }
void opt_Q(char*) {
  Sim_Globals.console_format = 0;
  CL_Option_very_quiet = 1;
}
void opt_r(char*) {
  CL_Option_regression = 1;
  CL_Option_quiet = 1;
  CL_Option_quiet_config = 1;
  CL_Option_xterms = 0;
  Sim_Globals.console_format &= ~CONSOLE_FORMAT_INSTRUCTIONS;
  // An earlier -T stays; a later one overrides this.
  if (CL_Option_time_limit == -1) CL_Option_time_limit = 7200;
}
void opt_s(char* arg) {
  int port;
  if (!read_int_option('s', arg, &port)) return;
  Sim_Globals.server_port = port;
  if (!CL_Option_quiet) MESSAGE("Server port %d\n", port);
}
void opt_S(char*) { zorva_go = 0; }
void opt_t(char*) { Sim_Globals.console_format &= ~CONSOLE_FORMAT_CYCLES; }
void opt_T(char* arg) {
  int seconds;
  if (!read_int_option('T', arg, &seconds)) return;
  CL_Option_time_limit = seconds;
  if (!CL_Option_quiet) MESSAGE("Time limit of %d seconds\n", seconds);
}
void opt_U(char*) {}  // taken by Save_Command_Line
void opt_W(char*) { CL_Option_warning_level = 0; }

struct OptionRow {
  char letter;
  void (*act)(char* arg);
};

// The effect of each option, in the order of the option table.
const OptionRow kOptions[] = {
    {'C', opt_C}, {'D', opt_D}, {'e', opt_e}, {'f', opt_f}, {'g', opt_g}, {'H', opt_H},
    {'i', opt_i}, {'L', opt_L}, {'m', opt_m}, {'n', opt_n}, {'o', opt_o}, {'q', opt_q},
    {'Q', opt_Q}, {'r', opt_r}, {'s', opt_s}, {'S', opt_S}, {'t', opt_t}, {'T', opt_T},
    {'U', opt_U}, {'W', opt_W},
};

// A parameter text can go into braces as it is when its braces balance and
// no backslash escapes the closing one; otherwise it needs Tcl's quoting.
bool brace_safe(const char* s) {
  int depth = 0;
  for (; *s; ++s) {
    if (*s == '\\') {
      if (s[1] == '\0' || s[1] == '\n') return false;
      ++s;
    } else if (*s == '{') {
      ++depth;
    } else if (*s == '}') {
      if (--depth < 0) return false;
    }
  }
  return depth == 0;
}

// Appends one list element "{text} " for a parameter text (with every '='
// turned into a blank).
void append_param(std::string& out, std::string text) {
  for (char& c : text)
    if (c == '=') c = ' ';
  if (brace_safe(text.c_str())) {
    out += '{';
    out += text;
    out += "} ";
    return;
  }
  int flags = TCL_DONT_USE_BRACES;
  int len = Tcl_ScanElement(text.c_str(), &flags);
  std::string quoted(static_cast<size_t>(len) + 1, '\0');
  quoted.resize(static_cast<size_t>(Tcl_ConvertElement(text.c_str(), quoted.data(), flags)));
  out += quoted;
  out += ' ';
}

bool takes_value(char c) {
  const char* p = std::strchr(Zorva_OptionString, c);
  return c != ':' && p && p[1] == ':';
}

// The list text of every -<letter> parameter. The arguments are read the way
// getopt reads them: the value is the rest of the option's argument, or the
// next argument when the option ends its argument -- never more than one
// argument, so the script name after "-Dx=1" stays a script name, and the
// value of another option ("-f -Dx") is not a parameter.
std::string param_list(int argc, char** argv, char letter) {
  std::string out;
  for (int i = 0; i < argc; ++i) {
    const char* a = argv[i];
    if (!a || a[0] != '-' || a[1] == '\0') continue;  // not an option
    if (std::strcmp(a, "--") == 0) break;             // no options after it
    for (const char* p = a + 1; *p; ++p) {
      if (!takes_value(*p)) continue;
      const char* value = p + 1;
      if (*value == '\0') {
        if (i + 1 >= argc) break;  // getopt reports the missing value
        value = argv[++i];
      }
      if (*p == letter) {
        if (std::strlen(value) > ZORVA_PARAM_MAX)
          WARNING(1, "-%c parameter longer than %zu characters ignored: %.40s...", letter, ZORVA_PARAM_MAX,
                  value);
        else
          append_param(out, value);
      }
      break;  // the value ends the option's argument
    }
  }
  if (!out.empty()) out.pop_back();  // the last separating blank
  return out;
}

// The texts the last Save_Command_Line made, given back when the line is
// saved again.
char* saved_texts[3] = {};

char* tracked_copy(const std::string& s) {
  char* p = static_cast<char*>(Tracked_Malloc(s.size() + 1, 1, "char", __FILE__, __LINE__));
  if (p) std::memcpy(p, s.c_str(), s.size() + 1);
  return p;
}

}  // namespace

void Print_Usage(int argc, char** argv) {
  MESSAGE(kUsageLines[0], argc > 0 && argv[0] ? argv[0] : "pellharne");
  for (size_t i = 1; i < sizeof kUsageLines / sizeof kUsageLines[0]; ++i) MESSAGE("%s", kUsageLines[i]);
  std::exit(-1);
}

void Parse_Options(int argc, char** argv) {
  optind = 0;  // a full restart of getopt, so the loop can be run again
  int c;
  while ((c = getopt(argc, argv, Zorva_OptionString)) != -1) {
    const OptionRow* row = nullptr;
    for (const OptionRow& r : kOptions)
      if (r.letter == c) row = &r;
    if (!row) Print_Usage(argc, argv);  // -h, an unknown letter, a missing value
    row->act(optarg);
  }
}

size_t Param_List_Size(int argc, char** argv, char letter) {
  return param_list(argc, argv, letter).size() + 1;
}

void Add_Param_Option(int argc, char** argv, char letter, char* out) {
  std::string list = param_list(argc, argv, letter);
  std::memcpy(out, list.c_str(), list.size() + 1);
}

void Save_Command_Line(int argc, char** argv) {
  std::string line;
  for (int i = 0; i < argc; ++i) {
    const char* a = argv[i] ? argv[i] : "";
    if (std::strpbrk(a, " \t")) {
      line += '"';
      line += a;
      line += "\" ";
    } else {
      line += a;
      line += ' ';
    }
  }
  while (!line.empty() && line.back() == ' ') line.pop_back();
  for (char*& text : saved_texts) {
    if (text) Tracked_Free(text, __FILE__, __LINE__);
    text = nullptr;
  }
  CL_Option_command_line = saved_texts[0] = tracked_copy(line);
  int n = 1;
  for (auto [letter, list] : {std::pair{'D', &CL_Option_config_params}, std::pair{'U', &CL_Option_user_params}}) {
    size_t size = Param_List_Size(argc, argv, letter);
    *list = saved_texts[n++] = static_cast<char*>(Tracked_Malloc(size, 1, "char", __FILE__, __LINE__));
    if (*list) Add_Param_Option(argc, argv, letter, *list);
  }
}
