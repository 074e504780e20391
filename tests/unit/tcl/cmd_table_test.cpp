// Command tables: ordered insert, duplicates, lookup, replace, hide reasons,
// deletion of shared tables.
#include <gtest/gtest.h>

#include <strings.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <string>
#include <vector>

#include "cmd_test_util.h"
#include "common/tcl/core/cmd_internal.h"
#include "common/tcl/core/sim_cmd_table.h"
#include "common/utils/debug_flags.h"
#include "common/utils/tracked_alloc.h"

namespace {

int OkCmd(SimCmdSelection*, Tcl_Interp*, int, const char*[]) { return 0; }
int OtherCmd(SimCmdSelection*, Tcl_Interp*, int, const char*[]) { return 0; }
int ArgCmd(SimCmdSelection*, void*, Tcl_Interp*, int, const char*[]) { return 0; }

std::vector<std::string> names(SimCmdTable* t) {
  std::vector<std::string> out;
  for (SimCmdTableEntry* e = t->entries; e; e = e->next) out.push_back(e->name);
  return out;
}

class HiddenMaskGuard {
 public:
  HiddenMaskGuard() : saved_(SimCmd_HiddenMask) {}
  ~HiddenMaskGuard() { SimCmd_HiddenMask = saved_; }

 private:
  uint32_t saved_;
};

TEST(CmdTable, CommandsFirstThenSubTablesEachCaseInsensitive) {
  SimCmdTable* t = Init_SimCmdTable("order");
  Add_SimCmdTableCmd(t, "zeta", OkCmd, "OkCmd", 0, 0, nullptr);
  Add_SimCmdTableCmd(t, "Alpha", OkCmd, "OkCmd", 0, 0, nullptr);
  Add_SimCmdTableSubTable(t, "beta", nullptr, "", nullptr, 0, nullptr);
  Add_SimCmdTableCmd(t, "gamma", OkCmd, "OkCmd", 0, 0, nullptr);
  Add_SimCmdTableSubTable(t, "Aardvark", nullptr, "", nullptr, 0, nullptr);
  EXPECT_EQ(names(t), (std::vector<std::string>{"Alpha", "gamma", "zeta", "Aardvark", "beta"}));
  EXPECT_STREQ(t->name, "order");
  SimCmdTable_Delete(t);
}

TEST(CmdTable, DuplicatesWarnPerKind) {
  // Commands are added twice (lookup keeps the first), sub-tables once.
  struct Case {
    const char* what;
    int expected_entries;
    const char* warning;
  };
  const Case cases[] = {
      {"cmd", 2, "2: duplicate command entry x in command table dup"},
      {"cmdarg", 2, "1: duplicate command entry x in command table dup"},
      {"subtable", 1, "1: duplicate table entry x in command table dup"},
      {"existing", 1, "2: duplicate table entry x in command table dup"},
  };
  for (const Case& c : cases) {
    OutputCapture out;
    SimCmdTable* t = Init_SimCmdTable("dup");
    SimCmdTable* other = Init_SimCmdTable("other");
    std::string kind = c.what;
    for (int i = 0; i < 2; ++i) {
      SimCmdHandler h = i == 0 ? OkCmd : OtherCmd;
      if (kind == "cmd") Add_SimCmdTableCmd(t, "x", h, "h", 0, 0, nullptr);
      if (kind == "cmdarg") Add_SimCmdTableCmdArg(t, "x", ArgCmd, "ArgCmd", reinterpret_cast<void*>(i + 1), 0, 0, nullptr);
      if (kind == "subtable") Add_SimCmdTableSubTable(t, "x", h, "h", nullptr, 0, nullptr);
      if (kind == "existing") Add_SimCmdTableExistingSubTable(t, "x", other, 0, nullptr);
    }
    EXPECT_EQ(static_cast<int>(names(t).size()), c.expected_entries) << c.what;
    std::string text = out.text();
    EXPECT_EQ(OutputCapture::count(text, c.warning), 1u) << c.what << ": " << text;
    SimCmdTableEntry* first = SimCmdTableLookup(t, "x");
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first, t->entries) << c.what;
    if (kind == "cmd") {
      EXPECT_EQ(first->handler, reinterpret_cast<void*>(&OkCmd));
      EXPECT_STREQ(first->name, "x");
    }
    if (kind == "cmdarg") {
      EXPECT_EQ(first->extra, reinterpret_cast<void*>(1));
    }
    SimCmdTable_Delete(t);
    SimCmdTable_Delete(other);
  }
}

TEST(CmdTable, LookupIgnoresCaseAndToleratesNulls) {
  SimCmdTable* t = Init_SimCmdTable("look");
  Add_SimCmdTableCmd(t, "display", OkCmd, "OkCmd", -1, 0, nullptr);
  EXPECT_EQ(SimCmdTableLookup(t, "DISPLAY"), t->entries);
  EXPECT_EQ(SimCmdTableLookup(t, "disp"), nullptr);  // lookup is exact; prefixes are the dispatcher's
  EXPECT_EQ(SimCmdTableLookup(t, nullptr), nullptr);
  EXPECT_EQ(SimCmdTableLookup(nullptr, "display"), nullptr);
  SimCmdTable_Delete(t);
}

TEST(CmdTable, EntryFieldsOfEachAddCall) {
  SimCmdTable* t = Init_SimCmdTable("fields");
  SimCmdTable* existing = Init_SimCmdTable("existing");
  Add_SimCmdTableCmd(t, "c", OkCmd, "OkCmd", 2, SIMCMD_PRIVATE, "{a} {b}");
  Add_SimCmdTableSubTable(t, "s", OkCmd, "OkCmd", Init_SimCmdTable, SIMCMD_DEPRECATED, "[x]");
  Add_SimCmdTableExistingSubTable(t, "e", existing, SIMCMD_GUI_ONLY, nullptr);
  SimCmdTableEntry* c = SimCmdTableLookup(t, "c");
  EXPECT_EQ(c->is_sub_table, 0u);
  EXPECT_EQ(c->hide_mask, 0x8u);
  EXPECT_EQ(c->expected_argc, 2);
  EXPECT_STREQ(c->usage, "{a} {b}");
  EXPECT_EQ(c->sub_table, nullptr);
  SimCmdTableEntry* s = SimCmdTableLookup(t, "s");
  EXPECT_EQ(s->is_sub_table, 1u);
  EXPECT_EQ(s->hide_mask, 0x1u);
  EXPECT_EQ(s->expected_argc, -1);
  ASSERT_NE(s->sub_table, nullptr);
  EXPECT_STREQ(s->sub_table->name, "s");  // the builder gets the entry's word
  SimCmdTableEntry* e = SimCmdTableLookup(t, "e");
  EXPECT_EQ(e->sub_table, existing);
  EXPECT_EQ(e->hide_mask, 0x4u);
  EXPECT_EQ(e->handler, nullptr);
  SimCmdTable_Delete(t);  // also deletes "existing", which only this table reaches
}

TEST(CmdTable, ReplaceKeepsPlaceAndTurnsSubTableIntoCommand) {
  SimCmdTable* t = Init_SimCmdTable("rep");
  SimCmdTable* sub = Init_SimCmdTable("sub");
  Add_SimCmdTableCmd(t, "a", OkCmd, "OkCmd", 0, 0, nullptr);
  Add_SimCmdTableExistingSubTable(t, "m", sub, 0, nullptr);
  Add_SimCmdTableExistingSubTable(t, "z", sub, 0, nullptr);
  Replace_SimCmdTableCmd(t, "M", ArgCmd, "ArgCmd", reinterpret_cast<void*>(7), 1, SIMCMD_EXPERIMENTAL, "{v}");
  EXPECT_EQ(names(t), (std::vector<std::string>{"a", "m", "z"}));
  SimCmdTableEntry* m = SimCmdTableLookup(t, "m");
  EXPECT_EQ(m->is_sub_table, 0u);
  EXPECT_EQ(m->sub_table, nullptr);
  EXPECT_EQ(m->extra, reinterpret_cast<void*>(7));
  EXPECT_EQ(m->expected_argc, 1);
  EXPECT_EQ(m->hide_mask, 0x2u);
  EXPECT_STREQ(m->usage, "{v}");
  // A missing word is added as with Add_SimCmdTableCmdArg.
  Replace_SimCmdTableCmd(t, "b", ArgCmd, "ArgCmd", nullptr, -1, 0, nullptr);
  EXPECT_EQ(names(t), (std::vector<std::string>{"a", "b", "m", "z"}));
  SimCmdTable_Delete(t);
}

TEST(CmdTable, GetSubTableMakesAMissingTable) {
  SimCmdTable* t = Init_SimCmdTable("top");
  Add_SimCmdTableSubTable(t, "empty", nullptr, "", nullptr, 0, nullptr);
  SimCmdTable* made = SimCmdTable_GetSubTable(t, "EMPTY");
  ASSERT_NE(made, nullptr);
  EXPECT_STREQ(made->name, "EMPTY");
  EXPECT_EQ(SimCmdTable_GetSubTable(t, "empty"), made);
  SimCmdTable_Delete(t);
}

TEST(CmdTableDeathTest, GetSubTableOfMissingWordEndsTheProgram) {
  SimCmdTable* t = Init_SimCmdTable("top");
  EXPECT_DEATH(SimCmdTable_GetSubTable(t, "nope"), "");
  SimCmdTable_Delete(t);
}

TEST(CmdTable, DeleteFreesSharedAndCyclicTablesOnce) {
  // Under a checking allocator a second free or a read of a freed table fails.
  SimCmdTable* root = Init_SimCmdTable("root");
  SimCmdTable* shared = Init_SimCmdTable("shared");
  Add_SimCmdTableCmd(shared, "leaf", OkCmd, "OkCmd", 0, 0, nullptr);
  Add_SimCmdTableExistingSubTable(root, "one", shared, 0, nullptr);
  Add_SimCmdTableExistingSubTable(root, "two", shared, 0, nullptr);
  Add_SimCmdTableExistingSubTable(shared, "back", root, 0, nullptr);  // a cycle
  SimCmdTable* second_root = Init_SimCmdTable("second");
  Add_SimCmdTableExistingSubTable(second_root, "again", shared, 0, nullptr);
  SimCmdTable_Delete(root);
  // "shared" went with root; the second root must not follow its stale link.
  SimCmdTable_Delete(second_root);
  SimCmdTable_Delete(root);  // already gone: nothing happens
  SUCCEED();
}

TEST(CmdTable, RevealAnswersAndChangesTheMask) {
  HiddenMaskGuard guard;
  Simulator in;
  struct Step {
    std::vector<const char*> words;  // after "reveal"
    int status;
    const char* result;
  };
  const Step steps[] = {
      {{}, 0, "none"},
      {{"DEPRECATED", "private"}, 0, ""},
      {{}, 0, "DEPRECATED PRIVATE"},
      {{"REVEALED"}, 0, ""},
      {{}, 0, "DEPRECATED PRIVATE"},
      {{"all"}, 0, ""},
      {{}, 0, "all"},
      {{"none"}, 0, ""},
      {{}, 0, "none"},
      {{"deprecated", "bogus", "PRIVATE"}, 1, "reveal: unknown hide reason 'bogus'"},
      {{}, 0, "DEPRECATED"},  // the reason before the bad word took effect, the one after did not
      {{"experimental", "GUI_ONLY", "PRIVATE"}, 0, ""},
      {{}, 0, "DEPRECATED EXPERIMENTAL GUI_ONLY PRIVATE"},
  };
  SimCmd_HiddenMask = 0xFFFFFFFFu;
  for (const Step& s : steps) {
    std::vector<const char*> argv{"reveal"};
    argv.insert(argv.end(), s.words.begin(), s.words.end());
    in.reset_result();
    int rc = ListHideReasons(nullptr, in.interp(), static_cast<int>(argv.size()), argv.data());
    std::string label = s.words.empty() ? "(none)" : s.words[0];
    EXPECT_EQ(rc, s.status) << label;
    EXPECT_EQ(in.result(), s.result) << label;
  }
}

TEST(CmdTable, ListingHidesByMask) {
  HiddenMaskGuard guard;
  Simulator in;
  SimCmdTable* t = Init_SimCmdTable("hide");
  Add_SimCmdTableCmd(t, "dep", OkCmd, "OkCmd", 0, SIMCMD_DEPRECATED, nullptr);
  Add_SimCmdTableCmd(t, "exp", OkCmd, "OkCmd", 0, SIMCMD_EXPERIMENTAL, nullptr);
  Add_SimCmdTableCmd(t, "gui", OkCmd, "OkCmd", 0, SIMCMD_GUI_ONLY, nullptr);
  Add_SimCmdTableCmd(t, "plain", OkCmd, "OkCmd", 0, 0, nullptr);
  Add_SimCmdTableCmd(t, "priv", OkCmd, "OkCmd", 0, SIMCMD_PRIVATE, nullptr);
  struct Case {
    uint32_t mask;
    const char* listing;
  };
  const Case cases[] = {
      {0xFFFFFFFFu, "T\n\tplain"},
      {0xFFFFFFFDu, "T\n\texp\n\tplain"},  // EXPERIMENTAL revealed, DEPRECATED still hidden
      {0u, "T\n\tdep\n\texp\n\tgui\n\tplain\n\tpriv"},
  };
  for (const Case& c : cases) {
    SimCmd_HiddenMask = c.mask;
    in.reset_result();
    SimCmd_ListTable(in.interp(), "", "T", t);
    EXPECT_EQ(in.result(), c.listing) << std::hex << c.mask;
  }
  SimCmdTable_Delete(t);
}

}  // namespace

namespace {

std::vector<std::string> g_built;  // words handed to RecordingBuilder, in order

SimCmdTable* RecordingBuilder(const char* name) {
  g_built.push_back(name);
  return Init_SimCmdTable(name);
}

// What a table shows: each entry's word, kind and fields, in table order.
std::vector<std::string> shape(SimCmdTable* t) {
  std::vector<std::string> out;
  for (SimCmdTableEntry* e = t->entries; e; e = e->next)
    out.push_back(std::string(e->name) + (e->is_sub_table ? " sub " : " cmd ") +
                  (e->handler == reinterpret_cast<void*>(&OkCmd) ? "ok " : e->handler ? "other " : "none ") +
                  std::to_string(e->expected_argc) + " " + std::to_string(e->hide_mask) + " " +
                  (e->usage ? e->usage : "-") + (e->sub_table ? " ->" + std::string(e->sub_table->name) : ""));
  return out;
}

int IndexOf(SimCmdTable* t, SimCmdTableEntry* wanted) {
  int i = 0;
  for (SimCmdTableEntry* e = t->entries; e; e = e->next, ++i)
    if (e == wanted) return i;
  return -1;
}

// The table order as strcasecmp has it: commands first, each kind in order
// of name ignoring case. Empty when the table keeps it, else the first pair
// out of order.
std::string OutOfOrder(SimCmdTable* t) {
  for (SimCmdTableEntry* e = t->entries; e && e->next; e = e->next) {
    const SimCmdTableEntry* n = e->next;
    if (e->is_sub_table > n->is_sub_table ||
        (e->is_sub_table == n->is_sub_table && strcasecmp(e->name, n->name) > 0))
      return std::string(e->name) + " before " + n->name;
  }
  return "";
}

// Where strcasecmp finds the word: the first entry equal to it ignoring case.
int IndexByStrcasecmp(SimCmdTable* t, const char* word) {
  int i = 0;
  for (SimCmdTableEntry* e = t->entries; e; e = e->next, ++i)
    if (strcasecmp(e->name, word) == 0) return i;
  return -1;
}

// 150 rows in scrambled order, more than SimCmd_AddRows keeps on its stack:
// w00..w99 with every seventh a sub-table, then W00..W49 again (each a
// duplicate of a row before it).
std::vector<SimCmdRow> ScrambledRows() {
  static std::vector<std::string> words;
  if (words.empty()) {
    for (int i = 0; i < 150; ++i) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "%c%02d", i < 100 ? 'w' : 'W', (i * 37) % 100);
      words.push_back(buf);
    }
  }
  std::vector<SimCmdRow> rows;
  for (size_t i = 0; i < words.size(); ++i)
    rows.push_back(i % 7 == 0 ? SIMCMD_SUB(words[i].c_str(), RecordingBuilder, 0)
                              : SIMCMD_CMD(words[i].c_str(), OkCmd, static_cast<int>(i % 3), 0, nullptr));
  return rows;
}

}  // namespace

TEST(CmdTable, RowsAddedAtOnceMatchRowsAddedOneByOne) {
  // Each case: entries already in the table, then the rows. Adding the rows
  // at once must give the table, the warnings, the builder calls and the
  // lookups that adding them one by one gives.
  struct Case {
    const char* what;
    std::vector<SimCmdRow> before;
    std::vector<SimCmdRow> rows;
    size_t duplicates;  // warnings the rows give
  };
  const Case cases[] = {
      {"shared prefixes and case",
       {},
       {SIMCMD_CMD("step", OkCmd, 1, 0, "{n}"), SIMCMD_CMD("s", OkCmd, 0, 0, nullptr),
        SIMCMD_CMD("st", OtherCmd, -1, SIMCMD_PRIVATE, nullptr), SIMCMD_CMD("STEP", OtherCmd, 2, 0, "dup"),
        SIMCMD_CMD("stop", OkCmd, 0, 0, nullptr), SIMCMD_CMD("Step2", OkCmd, 0, 0, nullptr),
        SIMCMD_CMD("st_a", OkCmd, 0, 0, nullptr), SIMCMD_CMD("st-a", OkCmd, 0, 0, nullptr),
        SIMCMD_CMD("St", OkCmd, 3, SIMCMD_DEPRECATED, "again"), SIMCMD_CMD("st.a", OkCmd, 0, 0, nullptr)},
       2},
      {"one word as command and as sub-table",
       {},
       {SIMCMD_CMD("x", OkCmd, 0, 0, nullptr), SIMCMD_SUB("x", RecordingBuilder, 0),
        SIMCMD_SUB("y", RecordingBuilder, SIMCMD_GUI_ONLY), SIMCMD_CMD("Y", OtherCmd, 1, 0, nullptr),
        SIMCMD_SEL("y", OkCmd, "{sel}"), SIMCMD_SUB("b", RecordingBuilder, 0), SIMCMD_SUB("A", nullptr, 0)},
       3},
      {"rows joining a table that has entries",
       {SIMCMD_CMD("m", OkCmd, 0, 0, nullptr), SIMCMD_CMD("display", OkCmd, -1, 0, nullptr),
        SIMCMD_SUB("zz", RecordingBuilder, 0)},
       {SIMCMD_CMD("M", OtherCmd, 0, 0, nullptr), SIMCMD_CMD("display", OtherCmd, 1, 0, nullptr),
        SIMCMD_CMD("a", OkCmd, 0, 0, nullptr), SIMCMD_SUB("ZZ", RecordingBuilder, 0),
        SIMCMD_SUB("zy", RecordingBuilder, 0), SIMCMD_CMD("zz", OkCmd, 0, 0, nullptr)},
       4},
      {"punctuation beside letters",
       {},
       {SIMCMD_CMD("_x", OkCmd, 0, 0, nullptr), SIMCMD_CMD("a", OkCmd, 0, 0, nullptr),
        SIMCMD_CMD("[", OkCmd, 0, 0, nullptr), SIMCMD_CMD("Z", OkCmd, 0, 0, nullptr),
        SIMCMD_CMD("9", OkCmd, 0, 0, nullptr), SIMCMD_CMD("", OkCmd, 0, 0, nullptr),
        SIMCMD_SUB("_", RecordingBuilder, 0), SIMCMD_SUB("`", RecordingBuilder, 0)},
       0},
      {"a name beyond ASCII",
       {},
       {SIMCMD_CMD("\xc3\xa9t\xc3\xa9", OkCmd, 0, 0, nullptr), SIMCMD_CMD("e", OkCmd, 0, 0, nullptr),
        SIMCMD_CMD("\xc3\x89T\xc3\x89", OkCmd, 0, 0, nullptr), SIMCMD_CMD("z", OkCmd, 0, 0, nullptr)},
       0},
      {"rows already in order meeting both kinds of the table",
       {SIMCMD_CMD("b", OkCmd, 0, 0, nullptr), SIMCMD_CMD("d", OkCmd, 0, 0, nullptr),
        SIMCMD_SUB("b2", RecordingBuilder, 0), SIMCMD_SUB("x", nullptr, 0)},
       {SIMCMD_CMD("a", OkCmd, 0, 0, nullptr), SIMCMD_CMD("B", OtherCmd, 1, 0, nullptr),
        SIMCMD_CMD("c", OkCmd, 0, 0, nullptr), SIMCMD_CMD("C", OtherCmd, 2, 0, nullptr),
        SIMCMD_SUB("d", RecordingBuilder, 0), SIMCMD_SUB("e", RecordingBuilder, 0),
        SIMCMD_SUB("X", RecordingBuilder, 0), SIMCMD_SEL("y", OkCmd, "{sel}")},
       4},
      {"more rows than fit on the stack, scrambled", {}, ScrambledRows(), 50},
  };
  for (const Case& c : cases) {
    std::vector<std::string> shapes[2], warnings[2], built[2];
    std::vector<std::vector<int>> found[2];
    for (int way = 0; way < 2; ++way) {
      SimCmdTable* t = Init_SimCmdTable("rows");
      SimCmd_AddRows(t, c.before.data(), c.before.size());
      g_built.clear();
      OutputCapture out;
      if (way == 0) {
        SimCmd_AddRows(t, c.rows.data(), c.rows.size());
      } else {
        for (const SimCmdRow& r : c.rows) SimCmd_AddRows(t, &r, 1);
      }
      warnings[way].push_back(out.text());
      shapes[way] = shape(t);
      built[way] = g_built;
      EXPECT_EQ(OutOfOrder(t), "") << c.what << " way " << way;
      for (const SimCmdRow& r : c.rows) {
        std::string upper = r.word;
        for (char& ch : upper) ch = static_cast<char>(toupper(static_cast<unsigned char>(ch)));
        found[way].push_back({IndexOf(t, SimCmdTableLookup(t, r.word)), IndexOf(t, SimCmdTableLookup(t, upper.c_str()))});
        EXPECT_EQ(IndexOf(t, SimCmdTableLookup(t, upper.c_str())), IndexByStrcasecmp(t, upper.c_str()))
            << c.what << ": " << upper;
      }
      SimCmdTable_Delete(t);
    }
    EXPECT_EQ(OutputCapture::count(warnings[0][0], "duplicate"), c.duplicates) << c.what << ": " << warnings[0][0];
    EXPECT_EQ(shapes[0], shapes[1]) << c.what;
    EXPECT_EQ(warnings[0], warnings[1]) << c.what;
    EXPECT_EQ(built[0], built[1]) << c.what;
    EXPECT_EQ(found[0], found[1]) << c.what;
  }
}

TEST(CmdTable, AddsGiveWhatTheTracedInsertGives) {
  // With the command-table trace on, every add walks the list the plain way
  // (lookup, then ordered insert, one entry at a time); without it the adds
  // take their one-walk and one-pass ways. The tables, the duplicate
  // warnings and the builder calls must not differ.
  struct Step {
    enum Kind { kCmd, kCmdArg, kSub, kExisting, kRows } kind;
    const char* word;
    std::vector<SimCmdRow> rows;
  };
  const Step steps[] = {
      {Step::kCmd, "m", {}},
      {Step::kCmd, "a", {}},
      {Step::kExisting, "k", {}},
      {Step::kSub, "z", {}},
      {Step::kRows,
       nullptr,
       {SIMCMD_CMD("K", OkCmd, 0, 0, nullptr), SIMCMD_CMD("b", OkCmd, 1, 0, nullptr),
        SIMCMD_SUB("A", RecordingBuilder, 0), SIMCMD_SUB("zz", RecordingBuilder, 0),
        SIMCMD_CMD("M", OtherCmd, 0, 0, nullptr)}},
      {Step::kCmd, "K", {}},       // after both K commands; k is a sub-table too
      {Step::kCmdArg, "0", {}},    // first of all
      {Step::kCmd, "Z", {}},       // z is only a sub-table: warns, goes among the commands
      {Step::kRows,
       nullptr,
       {SIMCMD_CMD("c", OkCmd, 0, 0, nullptr), SIMCMD_CMD("C", OkCmd, 0, 0, nullptr),
        SIMCMD_SUB("d", RecordingBuilder, 0), SIMCMD_SUB("m", RecordingBuilder, 0)}},
      {Step::kSub, "zz", {}},      // refused
      {Step::kCmdArg, "zzz", {}},  // last of the commands
  };
  std::vector<std::string> shapes[2], warnings[2], built[2];
  for (int traced = 0; traced < 2; ++traced) {
    DebugFlag_Set(DEBUG_COMMAND_TABLES, traced);
    g_built.clear();
    OutputCapture out;
    SimCmdTable* t = Init_SimCmdTable("steps");
    SimCmdTable* other = Init_SimCmdTable("other");
    for (const Step& s : steps) {
      switch (s.kind) {
        case Step::kCmd: Add_SimCmdTableCmd(t, s.word, OkCmd, "OkCmd", 1, 0, "{c}"); break;
        case Step::kCmdArg:
          Add_SimCmdTableCmdArg(t, s.word, ArgCmd, "ArgCmd", nullptr, -1, SIMCMD_PRIVATE, nullptr);
          break;
        case Step::kSub: Add_SimCmdTableSubTable(t, s.word, nullptr, "", RecordingBuilder, 0, nullptr); break;
        case Step::kExisting: Add_SimCmdTableExistingSubTable(t, s.word, other, 0, nullptr); break;
        case Step::kRows: SimCmd_AddRows(t, s.rows.data(), s.rows.size()); break;
      }
    }
    DebugFlag_Set(DEBUG_COMMAND_TABLES, 0);
    std::string text = out.text();
    for (size_t from = 0; from < text.size();) {
      size_t end = text.find('\n', from);
      if (end == std::string::npos) end = text.size();
      std::string line = text.substr(from, end - from);
      if (line.find("duplicate") != std::string::npos) warnings[traced].push_back(line);
      from = end + 1;
    }
    shapes[traced] = shape(t);
    built[traced] = g_built;
    EXPECT_EQ(OutOfOrder(t), "") << "traced " << traced;
    SimCmdTable_Delete(t);
  }
  EXPECT_EQ(shapes[0], shapes[1]);
  EXPECT_EQ(warnings[0], warnings[1]);
  EXPECT_EQ(built[0], built[1]);
  EXPECT_EQ(warnings[0].size(), 8u);
}

TEST(CmdTable, TablesKeepTheirEntriesWhileTablesBesideThemComeAndGo) {
  // Tables share the memory their entries are carved from: entries of many
  // tables added in turn interleave in it, a word longer than the usual
  // storage gets storage of its own, and an entry made by the caller is the
  // table's to free. Deleting some tables must leave the others whole, also
  // after new tables take memory again.
  constexpr int kTables = 40;
  constexpr int kWords = 30;
  std::vector<SimCmdTable*> tables(kTables + kTables / 2, nullptr);
  auto word = [](int table, int w) { return "t" + std::to_string(table) + "_" + std::to_string(w); };
  // Each round also makes a short-lived table beside them, deleted the
  // round after.
  SimCmdTable* scratch = nullptr;
  auto fill = [&](int from, int to) {
    for (int w = 0; w < kWords; ++w) {
      for (int i = from; i < to; ++i) {
        if (!tables[i]) tables[i] = Init_SimCmdTable(("table" + std::to_string(i)).c_str());
        Add_SimCmdTableCmd(tables[i], word(i, w).c_str(), OkCmd, "OkCmd", w, 0, nullptr);
      }
      SimCmdTable_Delete(scratch);
      scratch = Init_SimCmdTable("scratch");
      for (int k = 0; k < 3; ++k) Add_SimCmdTableCmd(scratch, word(-1, k).c_str(), OkCmd, "OkCmd", 0, 0, nullptr);
    }
  };
  fill(0, kTables);
  for (int i = 0; i < kTables; i += 2) {
    SimCmdTable_Delete(tables[i]);
    tables[i] = nullptr;
  }
  fill(kTables, kTables + kTables / 2);
  const std::string long_word(40000, 'q');
  Add_SimCmdTableCmd(tables[1], long_word.c_str(), OtherCmd, "OtherCmd", 0, 0, nullptr);
  auto* own = static_cast<SimCmdTableEntry*>(
      Tracked_Calloc(sizeof(SimCmdTableEntry), sizeof(SimCmdTableEntry), "SimCmdTableEntry", __FILE__, __LINE__));
  own->name = const_cast<char*>("own");
  own->handler = reinterpret_cast<void*>(&OtherCmd);
  Add_SimCmdTableEntry(tables[3], own);
  for (size_t i = 0; i < tables.size(); ++i) {
    if (!tables[i]) continue;
    const int n = static_cast<int>(i);
    std::vector<std::string> expected;
    for (int w = 0; w < kWords; ++w) expected.push_back(word(n, w));
    if (n == 1) expected.push_back(long_word);
    if (n == 3) expected.push_back("own");
    std::sort(expected.begin(), expected.end(),
              [](const std::string& a, const std::string& b) { return strcasecmp(a.c_str(), b.c_str()) < 0; });
    EXPECT_EQ(names(tables[i]), expected) << n;
    EXPECT_STREQ(tables[i]->name, ("table" + std::to_string(n)).c_str());
    for (int w = 0; w < kWords; ++w) {
      SimCmdTableEntry* e = SimCmdTableLookup(tables[i], word(n, w).c_str());
      ASSERT_NE(e, nullptr) << word(n, w);
      EXPECT_EQ(e->expected_argc, w);
    }
  }
  EXPECT_EQ(SimCmdTableLookup(tables[3], "OWN"), own);
  for (SimCmdTable* t : tables) SimCmdTable_Delete(t);
  SimCmdTable_Delete(scratch);
}
