// Command aliases and the handlers of the alias table.
#include "common/tcl/commands/alias.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "common/tcl/core/sim_cmd_table.h"
#include "common/tcl/commands/sim_cmd_catalog.h"
#include "common/utils/sim_error.h"
#include "common/utils/tracked_alloc.h"

tcl_alias_info* Alias_List = nullptr;

namespace {

int g_unique_counter = 0;

// Appends text so that at most size - 1 characters are kept; false when
// something was cut.
bool bounded_append(char* dest, const char* text, size_t size) {
  size_t len = strlen(dest);
  size_t n = strlen(text);
  if (len + 1 >= size) return n == 0;
  size_t room = size - 1 - len;
  bool fits = n <= room;
  if (!fits) n = room;
  memcpy(dest + len, text, n);
  dest[len + n] = '\0';
  return fits;
}

}  // namespace

tcl_alias_info* Alias_New() {
  auto* alias = static_cast<tcl_alias_info*>(
      Tracked_Calloc(sizeof(tcl_alias_info), sizeof(tcl_alias_info), "tcl_alias_info", __FILE__, __LINE__));
  alias->next = Alias_List;
  Alias_List = alias;
  return alias;
}

void Alias_Free(tcl_alias_info* alias) {
  for (tcl_alias_info** link = &Alias_List; *link; link = &(*link)->next) {
    if (*link == alias) {
      *link = alias->next;
      break;
    }
  }
  Tracked_Free(alias, __FILE__, __LINE__);
}

tcl_alias_info* Alias_Find(const char* name) {
  if (!name) return nullptr;
  for (tcl_alias_info* a = Alias_List; a; a = a->next)
    if (strcmp(a->name, name) == 0) return a;
  return nullptr;
}

void Alias_Delete(Tcl_Interp* interp, tcl_alias_info* alias) {
  Tcl_DeleteCommand(interp, alias->name);
  Alias_Free(alias);
}

void Alias_UniqueName(char* buffer, size_t size) { snprintf(buffer, size, "AL_%d", g_unique_counter++); }

int Alias_Create(Tcl_Interp* interp, const char* name, int word_count, const char* const* words) {
  tcl_alias_info* alias = Alias_New();
  snprintf(alias->name, sizeof alias->name, "%s", name);
  // Words are joined as they are: a word that held blanks splits again when
  // the text runs.
  alias->command[0] = '\0';
  for (int i = 0; i < word_count; ++i) {
    if (i) bounded_append(alias->command, " ", sizeof alias->command);
    bounded_append(alias->command, words[i], sizeof alias->command);
  }
  if (strlen(alias->command) >= sizeof alias->command - 1) {
    MESSAGE("Error! Command string is too long.\n");
    Alias_Free(alias);
    return 1;
  }
  Tcl_CreateCommand(interp, alias->name, Alias_TclCmd, alias, nullptr);
  SimCmd_AppendResult(interp, "%s", alias->name);
  return 0;
}

bool Alias_Expand(const char* text, char* output, size_t size) {
  char first[ALIAS_NAME_LEN];
  const char* blank = strchr(text, ' ');
  size_t n = blank ? static_cast<size_t>(blank - text) : strlen(text);
  if (n > sizeof first - 1) n = sizeof first - 1;
  memcpy(first, text, n);
  first[n] = '\0';
  tcl_alias_info* alias = Alias_Find(first);
  if (!alias || alias->in_use) return bounded_append(output, text, size);
  alias->in_use = 1;
  bool fits = Alias_Expand(alias->command, output, size);
  alias->in_use = 0;
  if (blank) fits = bounded_append(output, blank, size) && fits;
  return fits;
}

int Alias_TclCmd(ClientData client_data, Tcl_Interp* interp, int argc, const char* argv[]) {
  auto* alias = static_cast<tcl_alias_info*>(client_data);
  char buffer[ALIAS_RUN_BUFFER_LEN];
  buffer[0] = '\0';
  alias->in_use = 1;
  bool fits = Alias_Expand(alias->command, buffer, sizeof buffer);
  // The caller's words become one word each of the command, whatever they
  // hold (blanks, brackets, braces, dollars): quoted as list elements.
  for (int i = 1; i < argc; ++i) {
    int flags = 0;
    int need = Tcl_ScanElement(argv[i], &flags);
    std::string element(static_cast<size_t>(need) + 1, '\0');
    int len = Tcl_ConvertElement(argv[i], element.data(), flags);
    element.resize(static_cast<size_t>(len));
    fits = bounded_append(buffer, " ", sizeof buffer) && fits;
    fits = bounded_append(buffer, element.c_str(), sizeof buffer) && fits;
  }
  alias->in_use = 0;
  if (!fits) {
    // A cut command would run something other than what was asked for.
    Tcl_ResetResult(interp);
    SimCmd_AppendResult(interp, "Error! Command string is too long.");
    return TCL_ERROR;
  }
  return Tcl_Eval(interp, buffer);
}

// ---------------------------------------------------------------------------
// Handlers of the alias table.

int alias_create_Cmd(SimCmdSelection*, Tcl_Interp* interp, int argc, const char* argv[]) {
  if (argc < 3) {
    SimCmd_AppendResult(interp, "create {alias_name} {cmdstring}\n");
    return 0;
  }
  // The alias goes by the name as it is kept (at most 63 characters).
  char name[ALIAS_NAME_LEN];
  snprintf(name, sizeof name, "%s", argv[1]);
  if (tcl_alias_info* old = Alias_Find(name)) Alias_Delete(interp, old);
  Tcl_CmdInfo info;
  if (Tcl_GetCommandInfo(interp, name, &info)) {
    MESSAGE("Error! alias name %s is already a defined Tcl command.\n", name);
    return 1;
  }
  return Alias_Create(interp, name, argc - 2, argv + 2);
}

int alias_create_unique_Cmd(SimCmdSelection*, Tcl_Interp* interp, int argc, const char* argv[]) {
  if (argc < 2) {
    SimCmd_AppendResult(interp, "create_unique {cmdstring}\n");
    return 0;
  }
  char name[ALIAS_NAME_LEN];
  Alias_UniqueName(name, sizeof name);
  return Alias_Create(interp, name, argc - 1, argv + 1);
}

int alias_delete_Cmd(SimCmdSelection*, Tcl_Interp* interp, int, const char* argv[]) {
  if (tcl_alias_info* alias = Alias_Find(argv[1])) Alias_Delete(interp, alias);
  return 0;
}

int alias_list_Cmd(SimCmdSelection*, Tcl_Interp* interp, int, const char*[]) {
  for (tcl_alias_info* a = Alias_List; a; a = a->next) SimCmd_AppendResult(interp, "%s {%s} ", a->name, a->command);
  return 0;
}
