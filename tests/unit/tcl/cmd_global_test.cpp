// The global Tcl commands of the command layer and its start and exit.
#include <gtest/gtest.h>

#include <string>

#include "cmd_test_util.h"
#include "common/tcl/core/sim_cmd_roots.h"
#include "common/tcl/core/sim_cmd_table.h"
#include "common/tcl/core/triggers.h"
#include "common/tcl/commands/sim_commands.h"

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
class GlobalTest : public ::testing::Test {
 protected:
  Simulator in_;
};

TEST_F(GlobalTest, HelpIsTheFixedTextWhateverTheArguments) {
  ASSERT_EQ(in_.eval("help"), TCL_OK);
  EXPECT_EQ(in_.result(), kHelpText);
  ASSERT_EQ(in_.eval("help me please"), TCL_OK);
  EXPECT_EQ(in_.result(), kHelpText);
}

TEST_F(GlobalTest, HelpRecursiveListsEachTableUnderItsWord) {
  // The listing is the fixed command list with each table's recursive
  // listing under its word; a small table of our own shows the layout.
  SimCmdTable_Delete(SimCmd_AliasTable);
  SimCmd_AliasTable = Init_SimCmdTable("alias");
  Add_SimCmdTableCmd(SimCmd_AliasTable, "list", OkCmd, "OkCmd", 0, 0, nullptr);
  Add_SimCmdTableCmd(SimCmd_AliasTable, "create", OkCmd, "OkCmd", 2, 0, "{name} {expansion}");
  ASSERT_EQ(in_.eval("helprecursive"), TCL_OK);
  const std::string text = in_.result();
  EXPECT_EQ(text.rfind("Available Commands\nadd64 [value] [value]\nalias ->\n", 0), 0u) << text;
  EXPECT_NE(text.find("alias ->\n        create {name} {expansion}\n        list\nand64 [value] [value]\n"),
            std::string::npos)
      << text;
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
  // A global table command dispatches into whatever table its variable holds.
  SimCmdTable_Delete(SimCmd_TrcTable);
  SimCmd_TrcTable = Init_SimCmdTable("trc");
  Add_SimCmdTableCmd(SimCmd_TrcTable, "list", OkCmd, "OkCmd", 0, 0, nullptr);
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
  Simulator in;
  ASSERT_EQ(in.eval("proc on_quit {args} { set ::quit_args $args }"), TCL_OK);
  ASSERT_EQ(Assoc_Trigger_Set("QUIT", "on_quit"), 1);
  // A display table that simtop shares, in place of the two start-up made.
  SimCmdTable_Delete(SimCmd_DisplayTable);
  SimCmdTable_Delete(SimCmd_SimtopTable);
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

// The quit deletes every command table, those kept beside the fourteen roots
// too (trigger, config object, the level tables simtop shares); the next
// start-up builds them all again.
TEST(SimulatorQuit, DeletesEveryTableAndTheNextStartUpBuildsThemAgain) {
  struct Root {
    const char* name;
    SimCmdTable** table;
  };
  const Root roots[] = {
      {"sim", &SimCmd_SimTable},       {"simtop", &SimCmd_SimtopTable},
      {"display", &SimCmd_DisplayTable}, {"trigger", &SimCmd_TriggerTable},
      {"config object", &SimCmd_ConfigObjectTable}, {"mcm", &SimCmd_McmTable},
      {"ppc", &SimCmd_PpcTable},       {"thread", &SimCmd_ThreadTable},
  };
  for (int round = 1; round <= 2; ++round) {
    {
      Simulator in;
      for (const Root& r : roots) ASSERT_NE(*r.table, nullptr) << r.name << ", start-up " << round;
      EXPECT_NE(SimCmdTableLookup(SimCmd_McmTable, "display"), nullptr) << round;
      EXPECT_NE(SimCmdTableLookup(SimCmd_PpcTable, "tlb"), nullptr) << round;
      EXPECT_NE(SimCmdTableLookup(SimCmd_ThreadTable, "stats"), nullptr) << round;
      EXPECT_NE(SimCmdTableLookup(SimCmd_TriggerTable, "set"), nullptr) << round;
    }
    for (const Root& r : roots) EXPECT_EQ(*r.table, nullptr) << r.name << " after quit " << round;
  }
}

}  // namespace
