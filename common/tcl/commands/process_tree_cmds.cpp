// Handlers of the process-tree commands: parse the words, call the tree,
// append the text.
#include "common/tcl/commands/process_tree_cmds.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "common/machines/machine/generic_machine.h"
#include "common/ppc-shared/process_tree.h"
#include "common/processor/config/config_parse.h"
#include "common/processor/core/processor.h"
#include "common/tcl/core/cmd_internal.h"
#include "common/tcl/core/sim_cmd_table.h"
#include "common/tcl/commands/machine_triggers.h"
#include "common/processor/core/run/sim_cmd_resolve.h"
#include "common/utils/debug_flags.h"

namespace {

using ull = unsigned long long;
constexpr uint32_t kShown = SIMCMD_REVEALED;
constexpr int kStatsTextLimit = 1024;

#define PROCESS_CMD_LOG(...)                                                                    \
  do {                                                                                          \
    if (DebugFlag_IsOn(DEBUG_PROCESS)) DEBUG_MESSAGE("PROCESS", nullptr, nullptr, __VA_ARGS__); \
  } while (0)

ProcessTree* TreeOf(SimCmdSelection* sel) {
  GenericMachine* m = SimCmdSelection_GetMachine(sel);
  return m ? m->process_tree : nullptr;
}

// A command word as a signed integer; false (after Parse_Int's warning) for bad text.
bool ParseNumber(const char* text, int64_t* value) {
  int ok = 0;
  *value = static_cast<int64_t>(Parse_Int(text, &ok));
  return ok != 0;
}
bool ParseInt32(const char* text, int* value) {
  int64_t v = 0;
  if (!ParseNumber(text, &v)) return false;
  *value = static_cast<int>(v);
  return true;
}

// An unsigned number in C notation that uses the whole word.
bool ParseAddress(const char* text, uint64_t* value) {
  char* end = nullptr;
  errno = 0;
  *value = std::strtoull(text, &end, 0);
  return end != text && *end == '\0' && errno != ERANGE;
}

const char* NameOrNull(const char* name) { return name ? name : "(null)"; }

void AppendFileText(Tcl_Interp* interp, const LoadedFile* f) {
  SimCmd_AppendResult(interp,
                      "filename %s clock %lldt ea 0x%016llX length %lld protection 0x%X flags 0x%X file_offset %lld "
                      "file_index %d",
                      NameOrNull(f->name), static_cast<long long>(f->created), static_cast<ull>(f->address),
                      static_cast<long long>(f->length), static_cast<unsigned>(f->protection),
                      static_cast<unsigned>(f->flags), static_cast<long long>(f->file_offset),
                      static_cast<int>(f->index));
}

void AppendProcessText(Tcl_Interp* interp, const Process* p) {
  SimCmd_AppendResult(interp, "execname %s pid %5d ppid %5d files {", NameOrNull(p->exec_name), p->pid, p->ppid);
  for (const LoadedFile* f = p->files; f; f = f->next) {
    SimCmd_AppendResult(interp, "{");
    AppendFileText(interp, f);
    SimCmd_AppendResult(interp, "} ");
  }
  SimCmd_AppendResult(interp, "} stats { ");
  uint64_t words[PROCESS_STAT_WORDS];
  Process_StatWords(p, words);
  char text[kStatsTextLimit];
  if (ISTAT_List(words, text, sizeof text)) SimCmd_AppendResult(interp, "%s", text);
  SimCmd_AppendResult(interp, "} state %s", Process_StateName(p->state));
}

// The root and every descendant, depth first, children in creation order.
void ForEachProcess(Process* p, const std::function<void(Process*)>& visit) {
  for (; p; p = p->sibling) {
    visit(p);
    ForEachProcess(p->child, visit);
  }
}
void ForEachFromRoot(ProcessTree* tree, const std::function<void(Process*)>& visit) {
  if (tree && tree->root) {
    visit(tree->root);
    ForEachProcess(tree->root->child, visit);
  }
}

// The pid of an optional word: the word's value, else the pid current on
// the machine's first hardware thread.
bool PidArgument(SimCmdSelection* sel, int argc, const char* argv[], int index, int* pid) {
  if (index < argc) return ParseInt32(argv[index], pid);
  *pid = ProcessTree_CurrentPid(TreeOf(sel), 0);
  return true;
}

// The profile entries of a process in address order.
std::vector<IProfile_Entry*> SortedEntries(Process* p) {
  std::vector<IProfile_Entry*> entries;
  if (!p || !p->profile) return entries;
  for (HASH2_Entry* e = p->profile->table.first; e; e = e->order_next)
    entries.push_back(reinterpret_cast<IProfile_Entry*>(e));
  std::sort(entries.begin(), entries.end(),
            [](const IProfile_Entry* a, const IProfile_Entry* b) { return a->link.key1 < b->link.key1; });
  return entries;
}

// The thread index of the selection's thread in the current-pid array.
ThreadState* SelectedThread(SimCmdSelection* sel) { return SimCmdSelection_GetThread(sel); }

}  // namespace

// ---------------------------------------------------------------------------
// Tables.

SimCmdTable* ProcessTree_CmdTable(const char*) {
  static const SimCmdRow rows[] = {
      SIMCMD_CMD("addfile", PT_ProcessAddFileCmd, 7, kShown,
                 "{pid} {filename} {ea} {length} {prot} {flag} {file_offset}"),
      SIMCMD_CMD("clear", PT_ClearCmd, 0, kShown, nullptr),
      SIMCMD_CMD("dump", PT_DumpToFileCmd, 0, kShown, nullptr),
      SIMCMD_CMD("execproc", PT_ProcessExecCmd, 2, kShown, "{pid} {execname}"),
      SIMCMD_CMD("killproc", PT_ProcessKillCmd, 1, kShown, "{pid}"),
      SIMCMD_CMD("newproc", PT_ProcessNewCmd, 3, kShown, "{pid} {ppid} {flags}"),
      SIMCMD_SUB("display", ProcessTreeDisplay_CmdTable, kShown),
  };
  return SimCmd_BuildTable("ProcessTree", rows);
}

SimCmdTable* ProcessTreeDisplay_CmdTable(const char*) {
  static const SimCmdRow rows[] = {
      SIMCMD_CMD("all", PT_DisplayAllCmd, 0, kShown, nullptr),
      SIMCMD_CMD("process", PT_DisplayProcessCmd, -1, kShown, "[pid]"),
      SIMCMD_SUB("tcl_stats", ProcessTreeTclStats_CmdTable, kShown),
  };
  return SimCmd_BuildTable("ProcessTreeDisplay", rows);
}

SimCmdTable* ProcessTreeTclStats_CmdTable(const char*) {
  static const SimCmdRow rows[] = {
      SIMCMD_CMD("proc_file_info", PTDisplay_TclStats_ProcFileInfo, -1, kShown, "[pid] [file-index]"),
      SIMCMD_CMD("proc_range_info", PTDisplay_TclStats_RangeInfo, -1, kShown, "[pid] [ea-start] [ea-end]"),
      SIMCMD_CMD("process_columns", PTDisplay_TclStats_ProcessColumns, 0, kShown, nullptr),
      SIMCMD_CMD("process_indices", PTDisplay_TclStats_ProcessIndices, -1, kShown, "[index]"),
  };
  return SimCmd_BuildTable("ProcessTreeTclStats", rows);
}

SimCmdTable* PPC_ProcessTree_CmdTable(const char*) {
  static const SimCmdRow rows[] = {
      SIMCMD_CMD("current", PT_ProcessCurrentCmd, 0, kShown, nullptr),
      SIMCMD_CMD("switch", PT_ProcessSwitchCmd, 1, kShown, "{newpid}"),
  };
  return SimCmd_BuildTable("PPC_ProcessTree", rows);
}

// ---------------------------------------------------------------------------
// processtree

int PT_ProcessNewCmd(SimCmdSelection* sel, Tcl_Interp*, int, const char* argv[]) {
  PROCESS_CMD_LOG("PT_ProcessNewCmd: called +++++++");
  int pid = 0, ppid = 0;
  int64_t flags = 0;
  if (!ParseInt32(argv[1], &pid) || !ParseInt32(argv[2], &ppid) || !ParseNumber(argv[3], &flags)) return 1;
  PT_NewProcess(TreeOf(sel), pid, ppid, static_cast<uint32_t>(flags));
  return 0;
}

int PT_ProcessExecCmd(SimCmdSelection* sel, Tcl_Interp*, int, const char* argv[]) {
  int pid = 0;
  if (!ParseInt32(argv[1], &pid)) return 1;
  PROCESS_CMD_LOG("PT_ProcessExecCmd: called pid:%d execname:%s", pid, argv[2]);
  PT_ExecProcess(TreeOf(sel), pid, argv[2]);
  return 0;
}

int PT_ProcessAddFileCmd(SimCmdSelection* sel, Tcl_Interp* interp, int, const char* argv[]) {
  PROCESS_CMD_LOG("PT_ProcessAddFileCmd: called pid:%s filename:%s", argv[1], argv[2]);
  int pid = 0, protection = 0, flags = 0;
  int64_t ea = 0, length = 0, offset = 0;
  if (!ParseInt32(argv[1], &pid) || !ParseNumber(argv[3], &ea) || !ParseNumber(argv[4], &length) ||
      !ParseInt32(argv[5], &protection) || !ParseInt32(argv[6], &flags) || !ParseNumber(argv[7], &offset))
    return 1;
  Process* p = PT_Lookup(TreeOf(sel), pid);
  if (!p) {
    SimCmd_AppendResult(interp, "AddFile Error PID %d not found", pid);
    return 1;
  }
  PT_AddLoadedFile(p, argv[2], static_cast<uint64_t>(ea), static_cast<uint64_t>(length), protection, flags,
                   static_cast<uint64_t>(offset), 0);
  return 0;
}

int PT_ProcessKillCmd(SimCmdSelection* sel, Tcl_Interp*, int, const char* argv[]) {
  int pid = 0;
  if (!ParseInt32(argv[1], &pid)) return 1;
  PROCESS_CMD_LOG("PT_ProcessKillCmd: called pid:%d", pid);
  PT_KillProcess(TreeOf(sel), pid);
  return 0;
}

int PT_DumpToFileCmd(SimCmdSelection* sel, Tcl_Interp*, int, const char*[]) {
  PROCESS_CMD_LOG("PT_DumpToFileCmd: called +++++++");
  ForEachFromRoot(TreeOf(sel), [](Process* p) { DumpSingleProcessInfo(p); });
  return 0;
}

int PT_ClearCmd(SimCmdSelection* sel, Tcl_Interp* interp, int, const char*[]) {
  PROCESS_CMD_LOG("PT_ClearCmd: called +++++++");
  ForEachFromRoot(TreeOf(sel), [interp](Process* p) {
    const int cleared = Process_ClearProfile(p);
    SimCmd_AppendResult(interp, "Cleared %d instructions for %s, pid=%d ", cleared, NameOrNull(p->exec_name), p->pid);
  });
  return 0;
}

int PT_DisplayAllCmd(SimCmdSelection* sel, Tcl_Interp* interp, int, const char*[]) {
  ProcessTree* tree = TreeOf(sel);
  const int current = tree && tree->current_pid ? tree->current_pid[0] : -1;
  const uint64_t count = tree ? tree->count : 0;
  SimCmd_AppendResult(interp, "current_pid %5d processes %d process_tree {", current, static_cast<int>(count));
  uint64_t shown = 0;
  for (int pid = 0; tree && tree->table && pid < PT_MAX_PID && shown < count; pid++) {
    const Process* p = tree->table[pid];
    if (!p) continue;
    SimCmd_AppendResult(interp, "{");
    AppendProcessText(interp, p);
    SimCmd_AppendResult(interp, "} ");
    shown++;
  }
  SimCmd_AppendResult(interp, "}");
  return 0;
}

int PT_DisplayProcessCmd(SimCmdSelection* sel, Tcl_Interp* interp, int argc, const char* argv[]) {
  int pid = 0;
  if (!PidArgument(sel, argc, argv, 1, &pid)) return 1;
  if (pid >= PT_MAX_PID) {
    SimCmd_AppendResult(interp, "pid=%5d is larger than MAX_PID=%5d", pid, PT_MAX_PID);
    return 1;
  }
  const Process* p = PT_Lookup(TreeOf(sel), pid);
  if (!p) {
    SimCmd_AppendResult(interp, "{}");
    return 0;
  }
  AppendProcessText(interp, p);
  return 0;
}

int PTDisplay_TclStats_ProcessColumns(SimCmdSelection*, Tcl_Interp* interp, int, const char*[]) {
  SimCmd_AppendResult(interp, "PID_INDEX EXECNAME");
  for (const char* name : ISTAT_Names) SimCmd_AppendResult(interp, " %s", name);
  return 0;
}

int PTDisplay_TclStats_ProcessIndices(SimCmdSelection* sel, Tcl_Interp* interp, int argc, const char* argv[]) {
  int index = 0;
  if (argc > 1 && !ParseInt32(argv[1], &index)) return 1;
  if (index < 0 || index > PROCESS_STAT_WORDS + 1) {
    SimCmd_AppendResult(interp, "Error: process stat_index %d > max stat_index", index);
    return 1;
  }
  ProcessTree* tree = TreeOf(sel);
  bool first = true;
  for (int pid = 0; tree && tree->table && pid < PT_MAX_PID; pid++) {
    const Process* p = tree->table[pid];
    if (!p) continue;
    if (index == 0) {
      SimCmd_AppendResult(interp, first ? "%5d" : " %5d", pid);
    } else if (index == 1) {
      SimCmd_AppendResult(interp, first ? "%s" : " %s", NameOrNull(p->exec_name));
    } else {
      uint64_t words[PROCESS_STAT_WORDS];
      Process_StatWords(p, words);
      SimCmd_AppendResult(interp, " %lld", static_cast<long long>(words[index - 2]));
    }
    first = false;
  }
  return 0;
}

int PTDisplay_TclStats_ProcFileInfo(SimCmdSelection* sel, Tcl_Interp* interp, int argc, const char* argv[]) {
  int pid = 0, file_index = 0;
  if (!PidArgument(sel, argc, argv, 1, &pid)) return 1;
  if (argc > 2 && !ParseInt32(argv[2], &file_index)) return 1;
  Process* p = PT_Lookup(TreeOf(sel), pid);
  const LoadedFile* f = p ? p->files : nullptr;
  for (int i = 0; f && i < file_index; i++) f = f->next;
  if (!f || file_index < 0) {
    SimCmd_AppendResult(interp, "Invalid file index specified");
    return 1;
  }
  AppendFileText(interp, f);
  SimCmd_AppendResult(interp, " columns {ADDR INST");
  for (const char* name : ISTAT_Names) SimCmd_AppendResult(interp, " %s", name);
  // The instructions of the process that lie in the file's mapping.
  std::vector<IProfile_Entry*> inside;
  for (IProfile_Entry* e : SortedEntries(p))
    if (e->link.key1 >= f->address && e->link.key1 - f->address < f->length) inside.push_back(e);
  SimCmd_AppendResult(interp, "} ADDR {");
  for (size_t i = 0; i < inside.size(); i++)
    SimCmd_AppendResult(interp, i ? " 0x%llX" : "0x%llX", static_cast<ull>(inside[i]->link.key1 - f->address));
  SimCmd_AppendResult(interp, "} INST {");
  for (size_t i = 0; i < inside.size(); i++) SimCmd_AppendResult(interp, i ? " 0x%X" : "0x%X", inside[i]->encoding);
  SimCmd_AppendResult(interp, "}");
  for (int c = 0; c < ISTAT_COUNT; c++) {
    SimCmd_AppendResult(interp, " %s {", ISTAT_Names[c]);
    for (size_t i = 0; i < inside.size(); i++)
      SimCmd_AppendResult(interp, i ? " 0x%llX" : "0x%llX", static_cast<ull>(inside[i]->counts[c]));
    SimCmd_AppendResult(interp, "}");
  }
  return 0;
}

int PTDisplay_TclStats_RangeInfo(SimCmdSelection* sel, Tcl_Interp* interp, int argc, const char* argv[]) {
  int pid = 0;
  if (!PidArgument(sel, argc, argv, 1, &pid)) return 1;
  uint64_t start = 0, end = ~0ull;
  if (argc > 2 && !ParseAddress(argv[2], &start)) {
    SimCmd_AppendResult(interp, "Error reading memory start; got %s", argv[2]);
    return 1;
  }
  if (argc > 3 && !ParseAddress(argv[3], &end)) {
    SimCmd_AppendResult(interp, "Error reading memory end; got %s", argv[3]);
    return 1;
  }
  uint64_t sums[ISTAT_COUNT] = {};
  for (IProfile_Entry* e : SortedEntries(PT_Lookup(TreeOf(sel), pid)))
    if (e->link.key1 >= start && e->link.key1 <= end)
      for (int c = 0; c < ISTAT_COUNT; c++) sums[c] += e->counts[c];
  for (int c = 0; c < ISTAT_COUNT; c++)
    SimCmd_AppendResult(interp, c ? " %s %lld" : "%s %lld", ISTAT_Names[c], static_cast<long long>(sums[c]));
  return 0;
}

// ---------------------------------------------------------------------------
// process (thread level)

int PT_ProcessSwitchCmd(SimCmdSelection* sel, Tcl_Interp*, int, const char* argv[]) {
  int pid = 0;
  if (!ParseInt32(argv[1], &pid)) return 1;
  ThreadState* t = SelectedThread(sel);
  if (!t) return 1;
  ProcessTree_SetCurrent(TreeOf(sel), static_cast<int>(t->device_number), pid);
  PID_Track_Check(t->machine, t, static_cast<uint64_t>(pid));
  return 0;
}

int PT_ProcessCurrentCmd(SimCmdSelection* sel, Tcl_Interp* interp, int, const char*[]) {
  PROCESS_CMD_LOG("PT_ProcessCurrentCmd: called +++++++");
  ThreadState* t = SelectedThread(sel);
  if (!t) return 1;
  SimCmd_AppendResult(interp, "%ld",
                      static_cast<long>(ProcessTree_CurrentPid(TreeOf(sel), static_cast<int>(t->device_number))));
  return 0;
}
