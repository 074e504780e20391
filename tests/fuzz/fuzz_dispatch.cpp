// Fuzz target: the command dispatcher's word matching. Each input builds a
// root table and one sub-table and dispatches command lines through them.
// The input is text lines:
//
//   line 1      the root table's entries, blank-separated
//   line 2      the sub-table's entries
//   the rest    one command line each: words after the root's own word,
//               split at single blanks (so empty words occur)
//
// An entry is a command word, marked by a first character: '+' a sub-table
// entry leading to the sub-table, '^' one leading back to the root table,
// '-' a sub-table entry with no table, '*' a sub-table entry with its own
// handler (a selector), '~' a command hidden as private; a command word
// "name%N" wants N words after it. Duplicate words are added as the table
// adds them.
//
// Besides the sanitizers it checks every dispatch against a model of the
// matching rules read from the table's own entry list: an exact word
// (case ignored) first, else the one entry the word begins (case ignored),
// else help, helprecursive, reveal or "not found"; the handler reached, the
// words and the command path (cut to 255 characters) it receives, and the
// status.
#include <strings.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <tcl.h>

#include "common/tcl/core/sim_cmd_table.h"
#include "common/utils/debug_flags.h"
#include "tests/fuzz/fuzz_support.h"

namespace {

constexpr size_t kMaxLines = 64;
constexpr size_t kMaxWords = 32;
constexpr size_t kPathKept = 255;

Tcl_Interp* g_interp = nullptr;

void Check(bool ok, const char* what, const std::string& detail = "") {
  if (ok) return;
  std::fprintf(stderr, "fuzz_dispatch: %s %s\n", what, detail.c_str());
  std::abort();
}

std::vector<std::string> Split(const std::string& text, char at) {
  std::vector<std::string> parts;
  size_t from = 0;
  for (size_t i = 0; i <= text.size(); i++) {
    if (i == text.size() || text[i] == at) {
      parts.push_back(text.substr(from, i - from));
      from = i + 1;
    }
  }
  return parts;
}

// What the last handler call received.
struct Call {
  bool made = false;
  const SimCmdTableEntry* entry = nullptr;
  std::vector<std::string> argv;
};
Call g_call;

// Every handler: records its call, fails when it got an odd number of words.
int Handler(SimCmdSelection*, void* extra, Tcl_Interp*, int argc, const char* argv[]) {
  Check(!g_call.made, "a second handler call for one line");
  g_call.made = true;
  g_call.entry = static_cast<const SimCmdTableEntry*>(extra);
  for (int i = 0; i < argc; i++) g_call.argv.push_back(argv[i]);
  return argc % 2;
}

std::vector<SimCmdTableEntry*> Entries(const SimCmdTable* table) {
  std::vector<SimCmdTableEntry*> all;
  for (SimCmdTableEntry* e = table->entries; e; e = e->next) all.push_back(e);
  return all;
}

// Adds one entry of the description. A command's own record is its
// handler's extra, so a call tells which entry was reached.
void AddEntry(SimCmdTable* table, const std::string& text, SimCmdTable* sub, SimCmdTable* root) {
  if (text.empty()) return;
  const char mark = text[0];
  const std::string word = text.substr(1);
  const std::vector<SimCmdTableEntry*> before = Entries(table);
  switch (mark) {
    case '+':
    case '*':
      Add_SimCmdTableExistingSubTable(table, word.c_str(), sub, SIMCMD_REVEALED, nullptr);
      break;
    case '^':
      Add_SimCmdTableExistingSubTable(table, word.c_str(), root, SIMCMD_REVEALED, "->");
      break;
    case '-':
      Add_SimCmdTableSubTable(table, word.c_str(), nullptr, "none", nullptr, SIMCMD_REVEALED, nullptr);
      break;
    default: {
      int expected = -1;
      std::string name = mark == '~' ? word : text;
      const size_t percent = name.rfind('%');
      if (percent != std::string::npos && percent + 2 == name.size() && name[percent + 1] >= '0' &&
          name[percent + 1] <= '9') {
        expected = name[percent + 1] - '0';
        name.resize(percent);
      }
      Add_SimCmdTableCmdArg(table, name.c_str(), Handler, "Handler", nullptr, expected,
                            mark == '~' ? SIMCMD_PRIVATE : SIMCMD_REVEALED, "{usage}");
      break;
    }
  }
  for (SimCmdTableEntry* e : Entries(table)) {
    bool is_new = true;
    for (SimCmdTableEntry* old : before) is_new = is_new && old != e;
    if (!is_new) continue;
    if (mark == '*') {
      // A selector: a handler on a sub-table entry.
      e->handler = reinterpret_cast<void*>(Handler);
      e->takes_extra = 1;
    }
    if (e->handler) e->extra = e;
  }
}

// The model: the entry a word resolves to in the table, or none.
const SimCmdTableEntry* Resolve(const SimCmdTable* table, const std::string& word) {
  for (const SimCmdTableEntry* e = table->entries; e; e = e->next)
    if (strcasecmp(e->name, word.c_str()) == 0) return e;
  const SimCmdTableEntry* found = nullptr;
  for (const SimCmdTableEntry* e = table->entries; e; e = e->next) {
    if (strncasecmp(e->name, word.c_str(), word.size()) != 0) continue;
    if (found) return nullptr;
    found = e;
  }
  return found;
}

bool KnownReasons(const std::vector<std::string>& words, size_t from) {
  static const char* const kWords[] = {"all", "none", "REVEALED", "DEPRECATED", "EXPERIMENTAL", "GUI_ONLY", "PRIVATE"};
  for (size_t i = from; i < words.size(); i++) {
    bool known = false;
    for (const char* w : kWords) known = known || strcasecmp(w, words[i].c_str()) == 0;
    if (!known) return false;
  }
  return true;
}

struct Expected {
  int status;
  const SimCmdTableEntry* entry = nullptr;  // the handler's entry, when one is called
  size_t words_used = 0;                    // words of the line up to the handler's own
};

// The model of a dispatch of words[at..] at the table (words[0] is the
// root's own word).
Expected Model(const SimCmdTable* table, const std::vector<std::string>& words, size_t at) {
  if (at + 1 >= words.size()) return {2};
  const std::string& word = words[at + 1];
  const SimCmdTableEntry* e = Resolve(table, word);
  if (e) {
    const int after = static_cast<int>(words.size() - at - 2);
    if (e->expected_argc >= 0 && e->expected_argc != after) return {1};
    if (e->handler) {
      const int argc = after + 1;
      return {argc % 2 ? 1 : 0, e, at + 2};
    }
    if (e->is_sub_table && e->sub_table) return Model(e->sub_table, words, at + 1);
    return {1};
  }
  if (strcasecmp(word.c_str(), "help") == 0) return {0};
  if (strncasecmp(word.c_str(), "helprecursive", 5) == 0) return {0};
  if (strncasecmp(word.c_str(), "reveal", 4) == 0 && KnownReasons(words, at + 2)) return {0};
  return {2};
}

std::string Path(const std::vector<std::string>& words, size_t used) {
  std::string path;
  for (size_t i = 0; i < used; i++) {
    if (i) path += ' ';
    path += words[i];
  }
  return path.substr(0, kPathKept);
}

void DispatchLine(SimCmdTable* root, const std::string& line) {
  std::vector<std::string> words{"top"};
  for (const std::string& w : Split(line, ' ')) {
    if (words.size() > kMaxWords) break;
    words.push_back(w);
  }
  std::vector<const char*> argv;
  for (const std::string& w : words) argv.push_back(w.c_str());
  const std::vector<const char*> typed = argv;
  argv.push_back(nullptr);
  const Expected expected = Model(root, words, 0);
  SimCmdArgs args;
  SimCmdArgs_Set(&args, static_cast<int>(words.size()), argv.data());
  g_call = Call{};
  Tcl_ResetResult(g_interp);
  const int status = SimCmdDispatch(root, &args, nullptr, g_interp, static_cast<int>(words.size()), argv.data());
  Tcl_ResetResult(g_interp);
  SimCmd_HiddenMask = 0xFFFFFFFFu;

  Check(status == expected.status, "status", line + " -> " + std::to_string(status));
  for (size_t i = 0; i < typed.size(); i++) Check(argv[i] == typed[i], "a word of the line was not put back", line);
  Check(g_call.made == (expected.entry != nullptr), "handler called or not", line);
  if (!expected.entry) return;
  Check(g_call.entry == expected.entry, "another handler reached", line);
  Check(!g_call.argv.empty() && g_call.argv[0] == Path(words, expected.words_used), "command path",
        line + " -> " + (g_call.argv.empty() ? "" : g_call.argv[0]));
  const std::vector<std::string> rest(words.begin() + static_cast<long>(expected.words_used), words.end());
  Check(std::vector<std::string>(g_call.argv.begin() + 1, g_call.argv.end()) == rest, "the handler's words", line);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  pell_fuzz::SilenceMessages();
  g_interp = Tcl_CreateInterp();
  DebugFlag_Set(DEBUG_COMMAND_TABLES, 1);
  DebugFlag_Set(DEBUG_TCL_COMMANDS, 1);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  if (text.find('\0') != std::string::npos) return 0;  // words are C strings
  std::vector<std::string> lines = Split(text, '\n');
  if (lines.size() > kMaxLines) lines.resize(kMaxLines);
  SimCmdTable* root = Init_SimCmdTable("top");
  SimCmdTable* sub = Init_SimCmdTable("sub");
  for (const std::string& e : Split(lines[0], ' ')) AddEntry(root, e, sub, root);
  if (lines.size() > 1)
    for (const std::string& e : Split(lines[1], ' ')) AddEntry(sub, e, sub, root);
  for (size_t i = 2; i < lines.size(); i++) DispatchLine(root, lines[i]);
  SimCmd_ListTableRecursive(g_interp, root);
  Tcl_ResetResult(g_interp);
  SimCmdTable_Delete(root);
  SimCmdTable_Delete(sub);
  return 0;
}
