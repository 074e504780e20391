// Version banner, build information and the "version" command table.
#include "common/common/runtime/version.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "common/common/runtime/build_flags.h"
#include "common/tcl/core/sim_cmd_roots.h"
#include "common/tcl/core/sim_cmd_table.h"
#include "common/utils/cmdline_options.h"
#include "common/utils/sim_error.h"

// Builds the version banner and serves the Tcl commands for version, simemit and simdebug.
// Version_Banner puts its text together piece by piece in one static buffer: product version,
// component rows and, outside regression mode, the tag and build time. versionlistCmd hands that
// text to Tcl as the command's result. The three Tcl procedures differ only in the command table
// they pass to dispatch_words.
const Version_Component Version_Components[] = {
    {0, "Zorva", "Zorva Version %d.%d.%d", {0, 1, 0}},
    {1, "VMX", "Based on VMX spec %d.%d.%d", {1, 2, 3}},
    {2, "Hypervisor", "Hypervisor Version %d.%d.%d", {0, 0, 1}},
    {-1, "Last-Entry", "", {-1, -1, -1}},
};

const char Version_Product[] = "0.1.0";
const char Version_BuildTag[] = "1";
const char Version_RCSName[100] = "$Name:  $";

namespace {

constexpr const char* kBuildTime = __TIME__;
constexpr const char* kBuildDate = __DATE__;

char banner[4096];

// Formats into a buffer of a fixed size, cutting what does not fit.
void format_bounded(char* out, size_t size, const char* fmt, ...) PELL_PRINTF(3, 4);
void format_bounded(char* out, size_t size, const char* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  std::vsnprintf(out, size, fmt, ap);
  va_end(ap);
}

void append(const char* text) {
  // Finds the end by the terminating zero, so the banner must hold a valid string before the first
  // call. Text past the 4096 bytes is cut.
  size_t used = std::strlen(banner);
  std::snprintf(banner + used, sizeof banner - used, "%s", text);
}

}  // namespace

const char* Version_Banner() {
  // Makes append start from the front again. Text returned by an earlier call is overwritten, so a
  // caller that needs it longer must copy it.
  banner[0] = '\0';
  char line[100];
  std::snprintf(line, sizeof line, "Pellharne  Pellharne Version %s-%s\n", Version_Product, Version_BuildTag);
  append(line);

  // Starts past row 0 and stops at id -1, so a new row must go before the last one. The VMX row
  // prints "VMX  Based on VMX spec 1.2.3".
  for (const Version_Component* c = &Version_Components[1]; c->id != -1; ++c) {
    char text[200];
    std::snprintf(text, sizeof text, c->format, c->numbers[0], c->numbers[1], c->numbers[2]);
    format_bounded(line, sizeof line, "%s  %s\n", c->name, text);
    append(line);
  }
  // Regression output must not change from build to build.
  if (CL_Option_regression) return banner;

  // A tagged build carries its tag after "$Name:"; an untagged one has only
  // blanks before the closing '$'.
  const char* p = Version_RCSName + 7;
  // The 7 skipped characters are "$Name: ", and 7 + 93 = 100 is the array's size, so neither scan
  // leaves the array.
  const char* end = Version_RCSName + 7 + 93;
  while (p < end && *p == ' ') ++p;
  // With "$Name:  $" the blanks lead straight to the '$' and no line is added; "$Name: abc $"
  // would give the tag "abc".
  if (p < end && *p && *p != '$') {
    char tag[200];
    size_t n = 0;
    while (p + n < end && p[n] && p[n] != ' ' && n + 1 < sizeof tag) ++n;
    std::memcpy(tag, p, n);
    // memcpy copies only the n tag characters, so the zero is added here; the scan kept n below
    // the buffer's size to leave room for it.
    tag[n] = '\0';
    char tagline[220];
    std::snprintf(tagline, sizeof tagline, "CVS Tag: %s\n", tag);
    append(tagline);
  }

  char built[100];
  std::snprintf(built, sizeof built, "Built: %s %s", kBuildTime, kBuildDate);
  append(built);
  return banner;
}

int versionlistCmd(SimCmdSelection*, Tcl_Interp* interp, int, const char*[]) {
  SimCmd_AppendResult(interp, "%s", Version_Banner());
  return TCL_OK;
}

int configlistCmd(SimCmdSelection*, Tcl_Interp* interp, int, const char*[]) {
  BuildFlags_List(interp, 1);
  return TCL_OK;
}

int configdisplayCmd(SimCmdSelection*, Tcl_Interp* interp, int, const char*[]) {
  BuildFlags_List(interp, 80);
  return TCL_OK;
}

SimCmdTable* Version_CmdTable(const char* name) {
  // A null name falls back to "version". The word "flags" runs configlistCmd and "display" runs
  // configdisplayCmd; they differ only in the number given to BuildFlags_List.
  SimCmdTable* table = Init_SimCmdTable(name ? name : "version");
  Add_SimCmdTableCmd(table, "list", versionlistCmd, "versionlistCmd", 0, SIMCMD_REVEALED, nullptr);
  Add_SimCmdTableCmd(table, "display", configdisplayCmd, "configdisplayCmd", 0, SIMCMD_REVEALED, nullptr);
  Add_SimCmdTableCmd(table, "flags", configlistCmd, "configlistCmd", 0, SIMCMD_REVEALED, nullptr);
  return table;
}

namespace {

int dispatch_words(SimCmdTable* table, ClientData cd, Tcl_Interp* interp, int argc, const char* argv[]) {
  // Reports a table that is still null as an ordinary Tcl error naming the command word.
  if (!table) {
    SimCmd_AppendResult(interp, "%s: command table is not built", argc > 0 ? argv[0] : "?");
    return TCL_ERROR;
  }
  SimCmdArgs args;
  SimCmdArgs_Set(&args, argc, argv);
  int rc = SimCmdDispatch(table, &args, static_cast<SimCmdSelection*>(cd), interp, argc, argv);
  // Every nonzero result becomes TCL_ERROR, so a handler cannot pass other Tcl codes such as
  // TCL_BREAK through here.
  return rc == 0 ? TCL_OK : TCL_ERROR;
}

}  // namespace

int Version_TclCmd(ClientData cd, Tcl_Interp* interp, int argc, const char* argv[]) {
  // The table pointer is read on each call, so a table set after the command was registered is
  // still found.
  return dispatch_words(SimCmd_VersionTable, cd, interp, argc, argv);
}

int Simemit_TclCmd(ClientData cd, Tcl_Interp* interp, int argc, const char* argv[]) {
  return dispatch_words(SimCmd_SimemitTable, cd, interp, argc, argv);
}

int Simdebug_TclCmd(ClientData cd, Tcl_Interp* interp, int argc, const char* argv[]) {
  return dispatch_words(SimCmd_SimdebugTable, cd, interp, argc, argv);
}
