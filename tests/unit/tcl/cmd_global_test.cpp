// The global Tcl commands of the command layer and its start and exit.
#include <gtest/gtest.h>

#include <string>

#include "cmd_test_util.h"
#include "common/tcl/sim_cmd_table.h"
#include "common/tcl/sim_commands.h"
#include "common/tcl/triggers.h"

namespace {

int OkCmd(SimCmdSelection* sel, Tcl_Interp* interp, int, const char* argv[]) {
  SimCmd_AppendResult(interp, "%s|%s", argv[0], sel ? "sel" : "nosel");
  return 0;
}

const char kHelpText[] =
    "Available Commands\n"
    "\tadd64 [value] [value]\n"
    "\talias ->\n"
    "\tand64 [value] [value]\n"
    "\tcompare64 [value] [value]\n"
    "\ttrc [what] ...\n"
    "\tdefine ->\n"
    "\tdisplay ->\n"
    "\tdiv64 [value] [value]\n"
    "\tereader ->\n"
    "\tformat64 [format-string] [64-bit integer value]\n"
    "\thelprecursive\n"
    "\tincr64 [variable]\n"
    "\tinvert64 [variable]\n"
    "\tlessthan_u64 [value] [value]\n"
    "\tlshift64 [value] [value]\n"
    "\tzorva_update [force]\n"
    "\tmodify ->\n"
    "\tmul64 [value] [value]\n"
    "\tobject ->\n"
    "\tor64 [value] [value]\n"
    "\tpercent64 [value] [value]\n"
    "\tquit\n"
    "\trshift64 [value] [value]\n"
    "\tsimdebug ->\n"
    "\tsimemit ->\n"
    "\tsimstop\n"
    "\tsub64 [value] [value]\n"
    "\ttrigger -> \n"
    "\ttvu -> \n"
    "\tuint32_to_float [value]\n"
    "\tversion ->\n";

// helprecursive with every table empty; %ALIAS% marks where the alias
// table's listing goes.
const char kHelpRecursiveText[] =
    "Available Commands\n"
    "add64 [value] [value]\n"
    "alias ->\n%ALIAS%\n"
    "and64 [value] [value]\n"
    "compare64 [value] [value]\n"
    "trc ->\n\n"
    "define ->\n"
    "        config {config-name}\n"
    "        dup {existing-config-name} {new-config-name}\n"
    "display ->\n\n"
    "div64 [value] [value]\n"
    "ereader ->\n\n"
    "format64 [format-string] [64-bit integer value]\n"
    "helprecursive\n"
    "incr64 [variable]\n"
    "invert64 [variable]\n"
    "lessthan_u64 [value] [value]\n"
    "lshift64 [value] [value]\n"
    "zorva_update [force]\n"
    "modify ->\n\n"
    "mul64 [value] [value]\n"
    "object ->\n\n"
    "or64 [value] [value]\n"
    "percent64 [value] [value]\n"
    "quit\n"
    "rshift64 [value] [value]\n"
    "\n"
    "simdebug ->\n"
    "        category [category] [listformat]\n"
    "        list\n"
    "        set {name} {value}\n"
    "        status {name}\n"
    "simemit ->\n\n"
    "simstop ->\n\n"
    "sub64 [value] [value]\n"
    "trigger ->\n\n"
    "uint32_to_float [value]\n"
    "version ->\n"
    "        display\n"
    "        flags\n"
    "        list";

std::string with_alias(const std::string& listing) {
  std::string t = kHelpRecursiveText;
  t.replace(t.find("%ALIAS%"), 7, listing);
  return t;
}

class GlobalTest : public ::testing::Test {
 protected:
  void SetUp() override { SimCommands_Init(in_.get()); }
  void TearDown() override { SimCommands_DeleteTables(); }
  InterpHolder in_;
};

TEST_F(GlobalTest, HelpIsTheFixedTextWhateverTheArguments) {
  ASSERT_EQ(in_.eval("help"), TCL_OK);
  EXPECT_EQ(in_.result(), kHelpText);
  ASSERT_EQ(in_.eval("help me please"), TCL_OK);
  EXPECT_EQ(in_.result(), kHelpText);
}

TEST_F(GlobalTest, HelpRecursiveListsTheGlobalTables) {
  ASSERT_EQ(in_.eval("helprecursive"), TCL_OK);
  EXPECT_EQ(in_.result(), with_alias(""));
  // With a table in place its recursive listing appears under its word.
  SimCmd_AliasTable = Init_SimCmdTable("alias");
  Add_SimCmdTableCmd(SimCmd_AliasTable, "list", OkCmd, "OkCmd", 0, 0, nullptr);
  Add_SimCmdTableCmd(SimCmd_AliasTable, "create", OkCmd, "OkCmd", 2, 0, "{name} {expansion}");
  ASSERT_EQ(in_.eval("helprecursive"), TCL_OK);
  EXPECT_EQ(in_.result(), with_alias("        create {name} {expansion}\n        list"));
}

TEST_F(GlobalTest, RevealAndMallocs) {
  uint32_t saved = SimCmd_HiddenMask;
  SimCmd_HiddenMask = 0xFFFFFFFFu;
  ASSERT_EQ(in_.eval("reveal"), TCL_OK);
  EXPECT_EQ(in_.result(), "none");
  ASSERT_EQ(in_.eval("reveal GUI_ONLY"), TCL_OK);
  ASSERT_EQ(in_.eval("reveal"), TCL_OK);
  EXPECT_EQ(in_.result(), "GUI_ONLY");
  EXPECT_EQ(in_.eval("reveal nonsense"), TCL_ERROR);
  EXPECT_EQ(in_.result(), "reveal: unknown hide reason 'nonsense'");
  SimCmd_HiddenMask = saved;
  ASSERT_EQ(in_.eval("mallocs"), TCL_OK);
  EXPECT_EQ(in_.result(), "");
}

TEST_F(GlobalTest, TableCommandsDispatchWithoutSelection) {
  // A table command exists only once its table is built.
  EXPECT_EQ(in_.eval("info commands trc"), TCL_OK);
  EXPECT_EQ(in_.result(), "");
  SimCmd_TrcTable = Init_SimCmdTable("trc");
  Add_SimCmdTableCmd(SimCmd_TrcTable, "list", OkCmd, "OkCmd", 0, 0, nullptr);
  SimCommands_InitGlobal(in_.get());
  EXPECT_EQ(in_.eval("info commands trc"), TCL_OK);
  EXPECT_EQ(in_.result(), "trc");
  struct Case {
    const char* script;
    int status;
    const char* result;
  };
  const Case cases[] = {
      {"trc li", TCL_OK, "trc li|nosel"},
      {"trc", TCL_ERROR, "trc: Available Commands\n\tlist"},  // status 2 is an error
      {"trc help", TCL_OK, "trc: Available Commands\n\tlist"},
      {"trc list x", TCL_ERROR, "trc: incorrect number of arguments for list"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(in_.eval(c.script), c.status) << c.script;
    EXPECT_EQ(in_.result(), c.result) << c.script;
  }
}

TEST(SimulatorQuit, FiresQuitAndClearsTheTables) {
  InterpHolder in;
  Assoc_Triggers_Init();
  ASSERT_EQ(in.eval("proc on_quit {args} { set ::quit_args $args }"), TCL_OK);
  ASSERT_EQ(Assoc_Trigger_Set("QUIT", "on_quit"), 1);
  SimCmd_DisplayTable = Init_SimCmdTable("display");
  SimCmd_SimtopTable = Init_SimCmdTable("simtop");
  Add_SimCmdTableExistingSubTable(SimCmd_SimtopTable, "display", SimCmd_DisplayTable, 0, nullptr);
  Simulator_Quit(nullptr);
  ASSERT_EQ(in.eval("set ::quit_args"), TCL_OK);
  EXPECT_EQ(in.result(), "");  // QUIT carries no argument
  EXPECT_EQ(SimCmd_DisplayTable, nullptr);
  EXPECT_EQ(SimCmd_SimtopTable, nullptr);
  EXPECT_EQ(Assoc_Trigger_Global, nullptr);
}

}  // namespace
