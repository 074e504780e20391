// Dispatch: word resolution, argument counts, paths, fallbacks, listings,
// result appends and the number parsers.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cmd_test_util.h"
#include "common/tcl/core/sim_cmd_table.h"
#include "common/utils/debug_flags.h"

namespace {

// What the last handler saw.
struct Call {
  std::string handler;
  // As the handler received it: element 0 is the whole path typed so far, such as "mysim show
  // gprs", and the arguments follow.
  std::vector<std::string> argv;
  void* extra = nullptr;
  SimCmdSelection* sel = nullptr;
};
Call g_last;
int g_calls = 0;

// Copies the words into strings, so a test can look at them after the dispatch has returned. The
// record is cleared first, so nothing of an earlier call, extra included, remains in it.
void record(const char* name, SimCmdSelection* sel, int argc, const char* argv[]) {
  ++g_calls;
  g_last = Call{};
  g_last.handler = name;
  g_last.sel = sel;
  for (int i = 0; i < argc; ++i) g_last.argv.push_back(argv[i]);
}

// Serves several table words (go, pair, bare, old), so "go" in the record names this handler and
// not the word that was typed.
int GoCmd(SimCmdSelection* sel, Tcl_Interp* interp, int argc, const char* argv[]) {
  record("go", sel, argc, argv);
  SimCmd_AppendResult(interp, "went");
  return 0;
}
int DisplayCmd(SimCmdSelection* sel, Tcl_Interp*, int argc, const char* argv[]) {
  record("display", sel, argc, argv);
  return 0;
}
int DisplayAllCmd(SimCmdSelection* sel, Tcl_Interp*, int argc, const char* argv[]) {
  record("displayall", sel, argc, argv);
  return 0;
}
// Returns 7 so that a test can tell the handler's own status from the 1 that the dispatcher gives
// back.
int FailCmd(SimCmdSelection* sel, Tcl_Interp* interp, int argc, const char* argv[]) {
  record("fail", sel, argc, argv);
  SimCmd_AppendResult(interp, "it failed");
  return 7;
}
int GprsCmd(SimCmdSelection* sel, Tcl_Interp*, int argc, const char* argv[]) {
  record("gprs", sel, argc, argv);
  return 0;
}
int HelperCmd(SimCmdSelection* sel, Tcl_Interp*, int argc, const char* argv[]) {
  record("helper", sel, argc, argv);
  return 0;
}
int ExtraCmd(SimCmdSelection* sel, void* extra, Tcl_Interp*, int argc, const char* argv[]) {
  record("extra", sel, argc, argv);
  // Must follow record(), which replaces the whole of g_last and would set extra back to null.
  g_last.extra = extra;
  return 0;
}
// A selector word: takes the number, passes the rest on one level down.
SimCmdTable* g_level_table = nullptr;
// Arrives with argv[0] "mysim cpu" and argv[1] the number. The nested dispatch starts at the
// number, which takes the place of the command name, so the word after it is looked up in
// g_level_table. The args hold the line from its start, and the handler below still sees the full
// path "mysim cpu 0 display gprs". Any failure below, an unknown word's 2 included, becomes 1
// here.
int SelectorCmd(SimCmdSelection* sel, Tcl_Interp* interp, int argc, const char* argv[]) {
  SimCmdArgs args;
  SimCmdArgs_Set(&args, argc, argv);
  return SimCmdDispatch(g_level_table, &args, sel, interp, argc - 1, argv + 1) == 0 ? 0 : 1;
}

// Builder handed to the tables in place of a finished sub-table; both "show" at the top and
// "display" under the selector use it, so gprs can be reached by two paths.
SimCmdTable* Display_Build(const char* name) {
  SimCmdTable* t = Init_SimCmdTable(name);
  Add_SimCmdTableCmd(t, "gprs", GprsCmd, "GprsCmd", 0, 0, nullptr);
  return t;
}

class DispatchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The mask is global to the process: it is saved here and put back in TearDown, because the
    // reveal test changes it. With every bit set, the word flagged SIMCMD_DEPRECATED stays out of
    // the listings.
    saved_mask_ = SimCmd_HiddenMask;
    SimCmd_HiddenMask = 0xFFFFFFFFu;
    g_calls = 0;
    g_last = Call{};
    top_ = Init_SimCmdTable("top");
    // The number after the handler's name is the argument count: -1 takes any number, 0 none, and
    // 2 exactly two.
    Add_SimCmdTableCmd(top_, "go", GoCmd, "GoCmd", -1, 0, nullptr);
    // display is both a whole word and a prefix of displayall, which lets the tests set exact
    // matches against abbreviations.
    Add_SimCmdTableCmd(top_, "display", DisplayCmd, "DisplayCmd", 0, 0, nullptr);
    Add_SimCmdTableCmd(top_, "displayall", DisplayAllCmd, "DisplayAllCmd", 0, 0, nullptr);
    Add_SimCmdTableCmd(top_, "pair", GoCmd, "GoCmd", 2, 0, "{a} {b}");
    // Takes one argument but has no argument text, so a wrong count gives the plain message and
    // not a Usage line.
    Add_SimCmdTableCmd(top_, "bare", GoCmd, "GoCmd", 1, 0, nullptr);
    Add_SimCmdTableCmd(top_, "fail", FailCmd, "FailCmd", -1, 0, nullptr);
    Add_SimCmdTableCmd(top_, "old", GoCmd, "GoCmd", -1, SIMCMD_DEPRECATED, nullptr);
    Add_SimCmdTableCmd(top_, "nothing", nullptr, "", -1, 0, nullptr);
    // 0x55 is a mark to compare with; nothing here reads through the pointer.
    Add_SimCmdTableCmdArg(top_, "xtra", ExtraCmd, "ExtraCmd", reinterpret_cast<void*>(0x55), -1, 0, nullptr);
    Add_SimCmdTableCmdArg(top_, "xzero", ExtraCmd, "ExtraCmd", nullptr, -1, 0, nullptr);
    Add_SimCmdTableSubTable(top_, "show", nullptr, "", Display_Build, 0, nullptr);
    // An entry with a handler but no builder: the handler itself passes the rest of the line on.
    // It is listed with "->" like a sub-table.
    Add_SimCmdTableSubTable(top_, "cpu", SelectorCmd, "SelectorCmd", nullptr, 0, "{cpu-number}");
    g_level_table = Init_SimCmdTable("level");
    Add_SimCmdTableSubTable(g_level_table, "display", nullptr, "", Display_Build, 0, nullptr);
  }
  void TearDown() override {
    SimCmdTable_Delete(top_);
    // The selector's table is linked to top_ by no entry, only through the global, so it is
    // deleted on its own.
    SimCmdTable_Delete(g_level_table);
    g_level_table = nullptr;
    SimCmd_HiddenMask = saved_mask_;
  }
  // Dispatches the words as the Tcl command "mysim" would.
  int run(std::vector<const char*> words) {
    // words is this function's own copy, so the caller's list does not gain the "mysim". The array
    // dispatched is the member argv_, which a test can still inspect afterwards. The result is
    // reset first, so what is read later comes from this dispatch alone.
    words.insert(words.begin(), "mysim");
    argv_ = words;
    SimCmdArgs args;
    SimCmdArgs_Set(&args, static_cast<int>(argv_.size()), argv_.data());
    in_.reset_result();
    return SimCmdDispatch(top_, &args, &sel_, in_.interp(), static_cast<int>(argv_.size()), argv_.data());
  }
  // Commands come first in alphabetical order, then the sub-tables with "->", whatever the order
  // they were added in. The hidden word old is left out.
  std::string listing(const std::string& path) {
    return path + ": Available Commands\n\tbare\n\tdisplay\n\tdisplayall\n\tfail\n\tgo\n\tnothing"
                  "\n\tpair {a} {b}\n\txtra\n\txzero\n\tcpu {cpu-number} ->\n\tshow ->";
  }

  Simulator in_;
  SimCmdTable* top_ = nullptr;
  SimCmdSelection sel_{};
  std::vector<const char*> argv_;
  uint32_t saved_mask_ = 0;
};

TEST_F(DispatchTest, ResolvesWords) {
  struct Case {
    std::vector<const char*> words;
    int status;
    const char* handler;  // "" = none called
    std::vector<std::string> argv;
  };
  const std::vector<Case> cases = {
      {{"go"}, 0, "go", {"mysim go"}},
      {{"GO", "1", "2"}, 0, "go", {"mysim GO", "1", "2"}},      // case ignored, typed word kept
      {{"g", "x"}, 0, "go", {"mysim g", "x"}},                   // unique prefix, abbreviation kept
      {{"display"}, 0, "display", {"mysim display"}},            // exact beats the longer displayall
      {{"displaya"}, 0, "displayall", {"mysim displaya"}},
      {{"disp"}, 2, "", {}},                                     // ambiguous prefix
      {{"bogus"}, 2, "", {}},                                    // unknown word
      {{"old", "a"}, 0, "go", {"mysim old", "a"}},               // hidden words still run
      {{"show", "gprs"}, 0, "gprs", {"mysim show gprs"}},        // sub-table descent
      {{"sh", "gp"}, 0, "gprs", {"mysim sh gp"}},
      {{"cpu", "0", "display", "gprs"}, 0, "gprs", {"mysim cpu 0 display gprs"}},  // selector passes the line on
      {{"pair", "1", "2"}, 0, "go", {"mysim pair", "1", "2"}},
      {{"fail"}, 1, "fail", {"mysim fail"}},                     // any non-zero handler status is 1
      {{"nothing"}, 1, "", {}},                                  // neither handler nor table
  };
  for (const Case& c : cases) {
    g_calls = 0;
    g_last = Call{};
    std::string label = c.words[0];
    for (size_t i = 1; i < c.words.size(); ++i) label += std::string(" ") + c.words[i];
    EXPECT_EQ(run(c.words), c.status) << label;
    EXPECT_EQ(g_last.handler, c.handler) << label;
    // A null string as handler name means that no handler may run; the count also catches one that
    // runs twice, which the record alone would not show.
    EXPECT_EQ(g_calls, c.handler[0] ? 1 : 0) << label;
    if (c.handler[0]) {
      EXPECT_EQ(g_last.argv, c.argv) << label;
      // The selection pointer must reach the handler unchanged, also through the selector's nested
      // dispatch.
      EXPECT_EQ(g_last.sel, &sel_) << label;
    }
  }
}

TEST_F(DispatchTest, ResultTexts) {
  struct Case {
    std::vector<const char*> words;
    int status;
    std::string result;
  };
  // Status 2 goes with a line that ends before a command or has an unknown word, and the listing
  // follows. Status 1 is for a word that was found but had a wrong argument count, a failing
  // handler or nothing to run. The Usage line keeps the word as typed (PA), while the plain count
  // message names the table's word.
  const std::vector<Case> cases = {
      {{}, 2, listing("mysim")},
      {{"help"}, 0, listing("mysim")},
      {{"HELP"}, 0, listing("mysim")},
      {{"disp"}, 2, "mysim: command disp not found\n" + listing("mysim")},
      {{"bogus", "x"}, 2, "mysim: command bogus not found\n" + listing("mysim")},
      {{"pair", "1", "2", "3"}, 1, "Usage: mysim pair {a} {b}"},
      {{"PA", "1"}, 1, "Usage: mysim PA {a} {b}"},
      {{"bare"}, 1, "mysim: incorrect number of arguments for bare"},
      {{"fail"}, 1, "it failed"},
      {{"nothing"}, 1, ""},
      {{"show"}, 2, "mysim show: Available Commands\n\tgprs"},
      {{"show", "nope"}, 2, "mysim show: command nope not found\nmysim show: Available Commands\n\tgprs"},
      {{"show", "gprs", "extra"}, 1, "mysim show: incorrect number of arguments for gprs"},
      {{"go"}, 0, "went"},
  };
  for (const Case& c : cases) {
    std::string label = c.words.empty() ? "(no word)" : c.words[0];
    EXPECT_EQ(run(c.words), c.status) << label;
    EXPECT_EQ(in_.result(), c.result) << label;
  }
}

TEST_F(DispatchTest, ExtraArgumentForm) {
  EXPECT_EQ(run({"xtra", "a"}), 0);
  EXPECT_EQ(g_last.handler, "extra");
  EXPECT_EQ(g_last.extra, reinterpret_cast<void*>(0x55));
  EXPECT_EQ(g_last.argv, (std::vector<std::string>{"mysim xtra", "a"}));
  // A with-extra handler whose extra is 0 still gets its own calling form.
  EXPECT_EQ(run({"xzero", "b"}), 0);
  EXPECT_EQ(g_last.handler, "extra");
  EXPECT_EQ(g_last.extra, nullptr);
  EXPECT_EQ(g_last.argv, (std::vector<std::string>{"mysim xzero", "b"}));
}

// The handler gets "mysim go" as one word, although the caller passed two. The caller's array must
// hold the separate words again once the dispatch is over.
TEST_F(DispatchTest, CallersArrayIsRestored) {
  run({"go", "x"});
  EXPECT_STREQ(argv_[1], "go");
  EXPECT_STREQ(argv_[2], "x");
}

TEST_F(DispatchTest, HelpWordsAreFallbacksOnly) {
  // helprecursive and any word beginning with helpr give the recursive listing.
  const std::string recursive =
      "        bare\n        display\n        displayall\n        fail\n        go\n        nothing"
      "\n        pair {a} {b}\n        xtra\n        xzero\n        cpu {cpu-number} ->\n        show ->"
      "\n                gprs";
  for (const char* w : {"helprecursive", "HELPR", "helpRxyz"}) {
    EXPECT_EQ(run({w}), 0) << w;
    EXPECT_EQ(in_.result(), recursive) << w;
  }
  EXPECT_EQ(run({"hel"}), 2);  // neither help nor helpr
  // A table word that begins with help wins when it is the only prefix match.
  Add_SimCmdTableCmd(top_, "helper", HelperCmd, "HelperCmd", -1, 0, nullptr);
  // The fallback now loses: the empty result below shows that no listing was made.
  EXPECT_EQ(run({"help"}), 0);  // "help" is a prefix of helper, so helper runs
  EXPECT_EQ(g_last.handler, "helper");
  EXPECT_EQ(in_.result(), "");
  // run() does not clear the record, so without this the "helper" of the previous call would still
  // be there and the check for no handler would fail.
  g_last = Call{};
  EXPECT_EQ(run({"helpr"}), 0);  // not a prefix of helper: still the recursive listing
  EXPECT_EQ(g_last.handler, "");
  // Compares the beginning alone, since the listing now has the added word helper in it as well.
  EXPECT_EQ(in_.result().rfind("        bare", 0), 0u);
}

TEST_F(DispatchTest, RevealThroughAnyTable) {
  EXPECT_EQ(run({"reveal"}), 0);
  EXPECT_EQ(in_.result(), "none");
  EXPECT_EQ(run({"reve", "DEPRECATED"}), 0);
  // Revealing clears the reason's bit in the mask, here bit 0: 0xFFFFFFFF becomes 0xFFFFFFFE. The
  // word old is then listed.
  EXPECT_EQ(SimCmd_HiddenMask, 0xFFFFFFFEu);
  EXPECT_EQ(run({"help"}), 0);
  EXPECT_NE(in_.result().find("\n\told"), std::string::npos);
  // A failing reveal is reported as an unknown word, after its own message.
  const std::string lst = "mysim: Available Commands\n\tbare\n\tdisplay\n\tdisplayall\n\tfail\n\tgo\n\tnothing"
                          "\n\told\n\tpair {a} {b}\n\txtra\n\txzero\n\tcpu {cpu-number} ->\n\tshow ->";
  EXPECT_EQ(run({"reveal", "bogus"}), 2);
  // The two messages run together because appends put nothing between them. old is still in the
  // listing, as the failed reveal did not undo the earlier one.
  EXPECT_EQ(in_.result(), "reveal: unknown hide reason 'bogus'mysim: command reveal not found\n" + lst);
}

TEST_F(DispatchTest, LongPathIsCutToLimit) {
  std::string long_word(300, 'w');
  std::vector<const char*> argv{long_word.c_str(), "go", "x"};
  SimCmdArgs args;
  SimCmdArgs_Set(&args, 3, argv.data());
  // Called directly, since run() would put "mysim" in front. A null selection is passed on to the
  // handler as it is.
  EXPECT_EQ(SimCmdDispatch(top_, &args, nullptr, in_.interp(), 3, argv.data()), 0);
  ASSERT_EQ(g_last.argv.size(), 2u);
  // The joined path would be 300 + 3 = 303 characters; cut to 255 it loses the " go" altogether,
  // yet the command still runs and its argument is whole.
  EXPECT_EQ(g_last.argv[0], std::string(255, 'w'));
  EXPECT_EQ(g_last.argv[1], "x");
  EXPECT_EQ(g_last.sel, nullptr);
  // Messages are cut the same way.
  in_.reset_result();
  std::vector<const char*> bad{long_word.c_str(), "pair"};
  // The args describe one particular array, so they are set again for the new line.
  SimCmdArgs_Set(&args, 2, bad.data());
  EXPECT_EQ(SimCmdDispatch(top_, &args, nullptr, in_.interp(), 2, bad.data()), 1);
  // The cut applies to the path; the argument text after it is complete.
  EXPECT_EQ(in_.result(), "Usage: " + std::string(255, 'w') + " pair {a} {b}");
}

TEST_F(DispatchTest, DebugTraces) {
  struct Case {
    int flag;
    std::vector<const char*> words;
    const char* trace;
  };
  const Case cases[] = {
      {DEBUG_TCL_COMMANDS, {"go", "a", "b"}, "TCL input command: mysim go a b\n"},
      {DEBUG_COMMAND_TABLES, {"disp"}, "Search top for disp: Prefix of display and displayall"},
      {DEBUG_COMMAND_TABLES, {"displaya"}, "Search top for displaya: Prefix of displayall"},
      {DEBUG_COMMAND_TABLES, {"GO"}, "Search top for GO: Found!"},
  };
  for (const Case& c : cases) {
    // A new capture for each case, so that a trace from an earlier one cannot satisfy the search.
    OutputCapture out;
    DebugFlag_Set(c.flag, 1);
    run(c.words);
    // Cleared before the check, so the flag is off for the next case and for the quiet run at the
    // end.
    DebugFlag_Set(c.flag, 0);
    EXPECT_NE(out.text().find(c.trace), std::string::npos) << c.trace << " in: " << out.text();
  }
  OutputCapture quiet;
  run({"go"});
  EXPECT_EQ(quiet.text(), "");  // flags off: no trace
}

TEST(CmdAppend, NullTextAndLimit) {
  Simulator in;
  // A formatted text that is exactly "(null)" adds nothing; the next append shows that the same
  // characters inside a longer text are kept.
  SimCmd_AppendResult(in.interp(), "%s", "(null)");
  EXPECT_EQ(in.result(), "");
  SimCmd_AppendResult(in.interp(), "a(null)");
  SimCmd_AppendResult(in.interp(), "%d", 5);
  EXPECT_EQ(in.result(), "a(null)5");  // nothing between appends
  in.reset_result();
  std::string big(5000, 'b');
  SimCmd_AppendResult(in.interp(), "%s", big.c_str());
  // One append gives at most 4095 characters: the other 905 of the 5000 are dropped.
  EXPECT_EQ(in.result(), std::string(4095, 'b'));
}

TEST(CmdParse, U64) {
  struct Case {
    const char* text;
    int ok;
    uint64_t value;
    const char* error;
  };
  // The base follows the prefix, so 020 is octal 16. An empty text is accepted as 0. A refused
  // text still stores what was read: 16 for "16k", and all ones for a number too large, so the
  // return value and not the number tells failure.
  const Case cases[] = {
      {"0x10", 1, 16, ""},
      {"16", 1, 16, ""},
      {"020", 1, 16, ""},
      {"", 1, 0, ""},
      {"0xFFFFFFFFFFFFFFFF", 1, ~0ull, ""},
      {"16k", 0, 16, "Error: reading size got 0x0000000000000010 from 16k"},
      {"zz", 0, 0, "Error: reading size got 0x0000000000000000 from zz"},
      {"0x1FFFFFFFFFFFFFFFF", 0, ~0ull, "Error: reading size got 0xFFFFFFFFFFFFFFFF from 0x1FFFFFFFFFFFFFFFF"},
  };
  for (const Case& c : cases) {
    Simulator in;
    // A start value that no case expects, so a parser that left the variable alone would be
    // noticed.
    uint64_t v = 12345;
    EXPECT_EQ(SimCmd_ParseU64(in.interp(), c.text, &v, "size"), c.ok) << c.text;
    EXPECT_EQ(v, c.value) << c.text;
    EXPECT_EQ(in.result(), c.error) << c.text;
  }
}

TEST(CmdParse, U32) {
  struct Case {
    const char* text;
    int ok;
    uint32_t value;
    const char* error;
  };
  // "-1" and "0xFFFFFFFF" give the same 32 bits, so a caller cannot tell them apart afterwards.
  // The error shows the value without leading zeros, unlike the 64-bit parser's sixteen digits.
  const Case cases[] = {
      {"0x10", 1, 16, ""},
      {"020", 1, 16, ""},
      {"-1", 1, 0xFFFFFFFFu, ""},  // signed conversion: callers test for negative values
      {"0xFFFFFFFF", 1, 0xFFFFFFFFu, ""},
      {"3x", 0, 3, "Error: reading instruction time got 0x3 from 3x"},
  };
  for (const Case& c : cases) {
    Simulator in;
    uint32_t v = 99;
    EXPECT_EQ(SimCmd_ParseU32(in.interp(), c.text, &v, "instruction time"), c.ok) << c.text;
    EXPECT_EQ(v, c.value) << c.text;
    EXPECT_EQ(in.result(), c.error) << c.text;
  }
}

TEST(CmdListing, OneLevelExample) {
  Simulator in;
  SimCmdTable* t = Init_SimCmdTable("t");
  Add_SimCmdTableCmd(t, "go", GoCmd, "GoCmd", -1, 0, nullptr);
  Add_SimCmdTableSubTable(t, "display", nullptr, "", nullptr, 0, nullptr);
  SimCmd_ListTable(in.interp(), "mysim", "Available Commands", t);
  EXPECT_EQ(in.result(), "mysim: Available Commands\n\tgo\n\tdisplay ->");
  in.reset_result();
  // With an empty path the title stands alone, without the colon and blank.
  SimCmd_ListTable(in.interp(), "", "Title", t);
  EXPECT_EQ(in.result(), "Title\n\tgo\n\tdisplay ->");
  SimCmdTable_Delete(t);
}

TEST(CmdListing, RecursiveListsEachTableOnceAndClearsMarks) {
  Simulator in;
  SimCmdTable* root = Init_SimCmdTable("root");
  SimCmdTable* shared = Init_SimCmdTable("shared");
  SimCmdTable* deep = Init_SimCmdTable("deep");
  Add_SimCmdTableCmd(shared, "leaf", GoCmd, "GoCmd", 1, 0, "{v}");
  Add_SimCmdTableExistingSubTable(shared, "deeper", deep, 0, nullptr);
  Add_SimCmdTableCmd(deep, "bottom", GoCmd, "GoCmd", 0, 0, nullptr);
  Add_SimCmdTableCmd(root, "top", GoCmd, "GoCmd", 0, 0, nullptr);
  Add_SimCmdTableExistingSubTable(root, "a", shared, 0, "[x]");
  Add_SimCmdTableExistingSubTable(root, "b", shared, 0, nullptr);
  // Without the visited marks the listing would go round from root to shared to deep and back
  // without end.
  Add_SimCmdTableExistingSubTable(deep, "up", root, 0, nullptr);  // a cycle back to the root
  // Each level is indented by eight more blanks. "up" leads back to the root and "b" to the shared
  // table listed under "a", so both show their own line and nothing below it.
  const std::string expected =
      "        top\n"
      "        a [x] ->\n"
      "                leaf {v}\n"
      "                deeper ->\n"
      "                        bottom\n"
      "                        up ->\n"
      "        b ->";
  SimCmd_ListTableRecursive(in.interp(), root);
  EXPECT_EQ(in.result(), expected);
  // A mark left behind would make the next listing leave out that table's contents, which the
  // second call checks through the text.
  EXPECT_EQ(root->visited, 0u);
  EXPECT_EQ(shared->visited, 0u);
  EXPECT_EQ(deep->visited, 0u);
  in.reset_result();
  SimCmd_ListTableRecursive(in.interp(), root);  // marks were cleared: same text again
  EXPECT_EQ(in.result(), expected);
  SimCmdTable_Delete(root);
}

}  // namespace
