// The word-by-word dispatcher, result appends, number parsers and listings.
#include <strings.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "common/tcl/core/cmd_internal.h"
#include "common/tcl/core/sim_cmd_table.h"
#include "common/utils/sim_error.h"

namespace {

constexpr size_t kPathLen = 256;     // at most 255 characters kept
constexpr size_t kResultLen = 4096;  // one formatted append

// Bounded append: longer paths are cut silently, always terminated.
void path_append(char* path, const char* text) {
  size_t len = strlen(path);
  if (len >= kPathLen - 1 || !text) return;
  size_t room = kPathLen - 1 - len;
  size_t n = strlen(text);
  if (n > room) n = room;
  memcpy(path + len, text, n);
  path[len + n] = '\0';
}

SimCmdTableEntry* resolve_word(SimCmdTable* table, const char* word) {
  SimCmdTableEntry* e = SimCmdTableLookup(table, word);
  if (e) return e;
  size_t wlen = strlen(word);
  SimCmdTableEntry* first = nullptr;
  for (SimCmdTableEntry* cur = table->entries; cur; cur = cur->next) {
    if (strncasecmp(cur->name, word, wlen) != 0) continue;
    if (!first) {
      first = cur;
      continue;
    }
    if (SimCmd_DebugOn(DEBUG_COMMAND_TABLES))
      DEBUG_MESSAGE("COMMAND_TABLES", nullptr, nullptr, "Search %s for %s: Prefix of %s and %s", table->name,
                    word, first->name, cur->name);
    return nullptr;
  }
  if (first && SimCmd_DebugOn(DEBUG_COMMAND_TABLES))
    DEBUG_MESSAGE("COMMAND_TABLES", nullptr, nullptr, "Search %s for %s: Prefix of %s", table->name, word,
                  first->name);
  return first;
}

int call_handler(SimCmdTableEntry* e, SimCmdSelection* sel, Tcl_Interp* interp, int argc, const char* argv[]) {
  if (e->takes_extra)
    return reinterpret_cast<SimCmdArgHandler>(e->handler)(sel, e->extra, interp, argc, argv);
  return reinterpret_cast<SimCmdHandler>(e->handler)(sel, interp, argc, argv);
}

bool listed(const SimCmdTableEntry* e) { return (e->hide_mask & SimCmd_HiddenMask) == 0; }

void list_recursive(Tcl_Interp* interp, SimCmdTable* table, int depth) {
  table->visited = 1;
  bool first = true;
  for (SimCmdTableEntry* e = table->entries; e; e = e->next) {
    if (!listed(e)) continue;
    if (!first) SimCmd_AppendResult(interp, "\n");
    first = false;
    for (int i = 0; i < depth; ++i) SimCmd_AppendResult(interp, "        ");
    SimCmd_AppendResult(interp, "%s", e->name);
    if (e->usage) SimCmd_AppendResult(interp, " %s", e->usage);
    if (e->is_sub_table) {
      SimCmd_AppendResult(interp, " ->");
      if (e->sub_table && !e->sub_table->visited) {
        e->sub_table->visited = 1;
        SimCmd_AppendResult(interp, "\n");
        list_recursive(interp, e->sub_table, depth + 1);
      }
    }
  }
}

}  // namespace

void SimCmdArgs_Set(SimCmdArgs* args, int argc, const char** argv) {
  args->count = argc;
  args->words = argv;
}

void SimCmd_VAppendResult(Tcl_Interp* interp, const char* fmt, va_list args) {
  char buf[kResultLen];
  vsnprintf(buf, sizeof(buf), fmt, args);
  if (strcmp(buf, "(null)") == 0) return;
  Tcl_AppendResult(interp, buf, static_cast<char*>(nullptr));
}

void SimCmd_AppendResult(Tcl_Interp* interp, const char* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  SimCmd_VAppendResult(interp, fmt, ap);
  va_end(ap);
}

int SimCmd_ParseU64(Tcl_Interp* interp, const char* text, uint64_t* value, const char* what) {
  char* end = nullptr;
  errno = 0;
  unsigned long long v = strtoull(text, &end, 0);
  *value = v;
  // Out of range is refused too: strtoull would hand back all ones as if typed.
  if (*end == '\0' && errno != ERANGE) return 1;
  SimCmd_AppendResult(interp, "Error: reading %s got 0x%016llX from %s", what, v, text);
  return 0;
}

int SimCmd_ParseU32(Tcl_Interp* interp, const char* text, uint32_t* value, const char* what) {
  char* end = nullptr;
  errno = 0;
  long v = strtol(text, &end, 0);
  *value = static_cast<uint32_t>(v);
  if (*end == '\0' && errno != ERANGE) return 1;
  SimCmd_AppendResult(interp, "Error: reading %s got 0x%X from %s", what, *value, text);
  return 0;
}

void SimCmd_ListTable(Tcl_Interp* interp, const char* path, const char* title, SimCmdTable* table) {
  if (path && path[0])
    SimCmd_AppendResult(interp, "%s: %s", path, title);
  else
    SimCmd_AppendResult(interp, "%s", title);
  if (!table) return;
  for (SimCmdTableEntry* e = table->entries; e; e = e->next) {
    if (!listed(e)) continue;
    SimCmd_AppendResult(interp, "\n\t%s", e->name);
    if (e->usage) SimCmd_AppendResult(interp, " %s", e->usage);
    if (e->is_sub_table) SimCmd_AppendResult(interp, " ->");
  }
}

void SimCmd_ListTableRecursive(Tcl_Interp* interp, SimCmdTable* table) {
  if (!table) return;
  list_recursive(interp, table, 1);
  SimCmdTable_ClearMarks(table);
}

int SimCmdDispatch(SimCmdTable* table, SimCmdArgs* args, SimCmdSelection* sel, Tcl_Interp* interp, int argc,
                   const char* argv[]) {
  char path[kPathLen];
  memset(path, 0, sizeof(path));
  // A table that is not built (before start or after the exit clean-up).
  if (!table) {
    SimCmd_AppendResult(interp, "%s: commands not available yet", argc > 0 && argv[0] ? argv[0] : "");
    return 1;
  }

  if (SimCmd_DebugOn(DEBUG_TCL_COMMANDS) && argc > 0) {
    MESSAGE("TCL input command: %s", argv[0]);
    for (int i = 1; i < argc; ++i) MESSAGE(" %s", argv[i]);
    MESSAGE("\n");
  }

  // A nested level: the words before argv[0] come from the word list.
  bool have_prefix = false;
  if (args && args->words && argc < args->count) {
    for (int i = 0; i < args->count - argc; ++i) {
      if (i) path_append(path, " ");
      path_append(path, args->words[i]);
    }
    have_prefix = args->count - argc > 0;
  }

  if (argc <= 0) {
    SimCmd_ListTable(interp, path, "Available Commands", table);
    return 2;
  }

  if (have_prefix) path_append(path, " ");
  path_append(path, argv[0]);

  if (argc == 1) {
    SimCmd_ListTable(interp, path, "Available Commands", table);
    return 2;
  }

  const char* word = argv[1];
  SimCmdTableEntry* e = resolve_word(table, word);
  if (e) {
    if (e->expected_argc >= 0 && e->expected_argc != argc - 2) {
      if (e->usage)
        SimCmd_AppendResult(interp, "Usage: %s %s %s", path, word, e->usage);
      else
        SimCmd_AppendResult(interp, "%s: incorrect number of arguments for %s", path, word);
      return 1;
    }
    if (e->handler) {
      path_append(path, " ");
      path_append(path, word);
      argv[1] = path;
      int rc = call_handler(e, sel, interp, argc - 1, argv + 1);
      argv[1] = word;
      return rc == 0 ? 0 : 1;
    }
    if (e->is_sub_table && e->sub_table)
      return SimCmdDispatch(e->sub_table, args, sel, interp, argc - 1, argv + 1);
    return 1;
  }

  if (strcasecmp(word, "help") == 0) {
    SimCmd_ListTable(interp, path, "Available Commands", table);
    return 0;
  }
  if (strncasecmp(word, "helprecursive", 5) == 0) {
    SimCmd_ListTableRecursive(interp, table);
    return 0;
  }
  if (strncasecmp(word, "reveal", 4) == 0) {
    if (ListHideReasons(sel, interp, argc - 1, argv + 1) == 0) return 0;
  }
  SimCmd_AppendResult(interp, "%s: command %s not found\n", path, word);
  SimCmd_ListTable(interp, path, "Available Commands", table);
  return 2;
}
