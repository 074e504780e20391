// The `debug` command table: set, query and list the debug flags.
#include <strings.h>

#include <cstdint>
#include <cstring>

#include <tcl.h>

#include "common/emat/emat.h"
#include "common/processor/config/config_parse.h"
#include "common/tcl/core/sim_cmd_table.h"
#include "common/utils/debug_flags.h"

namespace {

struct DebugCmdRow {
  const char* word;
  SimCmdHandler handler;
  const char* handler_name;
  int expected_argc;  // -1 = any
  const char* usage;
};

const DebugCmdRow kDebugCommands[] = {
    {"set", debugsetCmd, "debugsetCmd", 2, "{name} {value}"},
    {"status", debugstatusCmd, "debugstatusCmd", 1, "{name}"},
    {"list", debuglistCmd, "debuglistCmd", 0, nullptr},
    {"category", debugcategoryCmd, "debugcategoryCmd", -1, "[category] [listformat]"},
};

void List_Categories(Tcl_Interp* interp, bool listformat) {
  for (const DebugCategoryRow& c : DebugCategory_Table) {
    if (c.id == DEBUG_CAT13 || c.id == DEBUG_CAT14) continue;
    SimCmd_AppendResult(interp, listformat ? "{%s} " : "%s\n", c.name);
  }
}

}  // namespace

SimCmdTable* Debug_CmdTable(const char* name) {
  SimCmdTable* table = Init_SimCmdTable(name);
  for (const DebugCmdRow& r : kDebugCommands)
    Add_SimCmdTableCmd(table, r.word, r.handler, r.handler_name, r.expected_argc, SIMCMD_REVEALED, r.usage);
  return table;
}

int debugsetCmd(SimCmdSelection*, Tcl_Interp* interp, int argc, const char* argv[]) {
  if (argc < 3) return TCL_ERROR;
  const char* name = argv[1];
  int ok = 0;
  const int level = static_cast<int>(Parse_Int_Quiet(argv[2], &ok));
  if (!ok) {
    SimCmd_AppendResult(interp, "Bad int argument value: %s", argv[2]);
    return TCL_ERROR;
  }
  // Fast paths cache what they decided under the old levels.
  ZAP("debugsetCmd", __FILE__, __LINE__);
  const int index = DebugFlag_Find(name);
  if (index == DEBUG_FLAG_NOT_FOUND) {
    if (strcasecmp(name, "ALL") == 0) {
      DebugFlag_SetAll(level);
      return TCL_OK;
    }
    SimCmd_AppendResult(interp, "error: debug entry %s not found", name);
    return TCL_ERROR;
  }
  DebugFlag_Set(index, level);
  if (index == DEBUG_CACHES) {
    DebugFlag_Set(DEBUG_DCACHE, level);
    DebugFlag_Set(DEBUG_ICACHE, level);
  }
  SimCmd_AppendResult(interp, "%s = %d", DebugFlag_Name(index), level);
  return TCL_OK;
}

int debugstatusCmd(SimCmdSelection*, Tcl_Interp* interp, int argc, const char* argv[]) {
  if (argc < 2) return TCL_ERROR;
  const int index = DebugFlag_Find(argv[1]);
  if (index == DEBUG_FLAG_NOT_FOUND) {
    SimCmd_AppendResult(interp, "error: debug name %s not found", argv[1]);
    return TCL_ERROR;
  }
  SimCmd_AppendResult(interp, "%d\n", DebugFlag_Get(index));
  return TCL_OK;
}

int debuglistCmd(SimCmdSelection*, Tcl_Interp* interp, int, const char*[]) {
  for (const DebugFlagRow& r : DebugFlag_Table)
    if (r.name) SimCmd_AppendResult(interp, "%s %d\n", r.name, DebugFlag_Get(static_cast<int>(r.index)));
  return TCL_OK;
}

int debugcategoryCmd(SimCmdSelection*, Tcl_Interp* interp, int argc, const char* argv[]) {
  const int words = argc - 1;
  if (words <= 0) {
    List_Categories(interp, false);
    return TCL_OK;
  }
  if (words == 1 && std::strcmp(argv[1], "listformat") == 0) {
    List_Categories(interp, true);
    return TCL_OK;
  }
  const bool listformat = words >= 2 && std::strcmp(argv[2], "listformat") == 0;
  const DebugCategoryRow* category = nullptr;
  for (const DebugCategoryRow& c : DebugCategory_Table)
    if (c.name[0] && strcasecmp(c.name, argv[1]) == 0) category = &c;
  if (!category) {
    List_Categories(interp, listformat);
    return TCL_OK;
  }
  for (const DebugFlagRow& r : DebugFlag_Table)
    if (r.name && r.category == category->id) SimCmd_AppendResult(interp, listformat ? "{%s} " : "%s\n", r.name);
  return TCL_OK;
}
