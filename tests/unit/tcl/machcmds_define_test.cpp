// define machine: the name checks and their messages, the machine's own copy
// of its configuration, its Tcl command, the NEW_MACHINE and QUIT_MACHINE
// events, and quitting.
#include <gtest/gtest.h>

#include <string>

#include "common/machines/machine/generic_machine.h"
#include "common/processor/config/config_cmds.h"
#include "common/processor/config/config_object.h"
#include "common/tcl/core/triggers.h"
#include "common/tcl/commands/machine_cmd.h"
#include "machcmds_test_util.h"

namespace {

class DefineTest : public CommandTreeTest {
 protected:
  int eval(const std::string& script) {
    int status = Tcl_Eval(interp(), script.c_str());
    result_ = Tcl_GetStringResult(interp());
    return status;
  }
  bool command_exists(const char* name) {
    Tcl_CmdInfo info;
    return Tcl_GetCommandInfo(interp(), name, &info) != 0;
  }
  std::string result_;
};

TEST_F(DefineTest, RefusedNamesCreateNothing) {
  ASSERT_EQ(eval("proc clash {} {}"), TCL_OK);
  struct Case {
    const char* script;
    const char* name;
    const char* result;
    const char* fatal;  // "" = none
  };
  const Case cases[] = {
      {"define machine nosuch m2", "m2", "config object nosuch does not exist", ""},
      {"define machine caldrin puts", "puts", "machine name puts already in use", "Name puts is a TCL command"},
      {"define machine caldrin clash", "clash", "machine name clash already in use", "Name clash is a TCL command"},
      {"define machine caldrin caldrinedp", "caldrinedp", "machine name caldrinedp already in use",
       "Name caldrinedp already in use as a configuration object"},
  };
  for (const Case& c : cases) {
    OutputCapture out;
    int before = 0;
    for (ConfigObject* o = ConfigObject_List; o; o = o->next) ++before;
    EXPECT_EQ(eval(c.script), TCL_ERROR) << c.script;
    EXPECT_EQ(result_, c.result) << c.script;
    std::string console = out.text();
    if (c.fatal[0]) {
      EXPECT_NE(console.find("FATAL ERROR: "), std::string::npos) << console;
      EXPECT_NE(console.find(c.fatal), std::string::npos) << console;
    } else {
      EXPECT_EQ(console.find("FATAL"), std::string::npos) << console;
    }
    EXPECT_EQ(Machine_FindByName(c.name), nullptr) << c.script;
    int after = 0;
    for (ConfigObject* o = ConfigObject_List; o; o = o->next) ++after;
    EXPECT_EQ(after, before) << c.script;
  }
}

TEST_F(DefineTest, MachineLifecycle) {
  ASSERT_EQ(eval("proc on_event {words} { lappend ::events $words }"), TCL_OK);
  ASSERT_EQ(Assoc_Trigger_Set("NEW_MACHINE", "on_event"), 1);
  ASSERT_EQ(Assoc_Trigger_Set("QUIT_MACHINE", "on_event"), 1);
  ASSERT_EQ(eval("define dup caldrin mine"), TCL_OK);

  // A name of brackets and a dollar reaches the procedure as it is, as one
  // word of the event's list.
  ASSERT_EQ(eval("proc hit {} { set ::x 1 }"), TCL_OK);
  const char* name = "m[hit]$y";
  ASSERT_EQ(eval(std::string("define machine mine {") + name + "}"), TCL_OK) << result_;
  EXPECT_EQ(result_, name);
  GenericMachine* machine = Machine_FindByName(name);
  ASSERT_NE(machine, nullptr);
  EXPECT_TRUE(command_exists(name));
  ASSERT_EQ(eval("info exists ::x"), TCL_OK);
  EXPECT_EQ(result_, "0");
  ASSERT_EQ(eval("llength $::events"), TCL_OK);
  EXPECT_EQ(result_, "1");
  ASSERT_EQ(eval("lindex $::events 0 0"), TCL_OK);
  EXPECT_EQ(result_, "machine");
  ASSERT_EQ(eval("lindex $::events 0 1"), TCL_OK);
  EXPECT_EQ(result_, name);

  // The machine works on a copy named after it: a later change to the
  // object it came from does not reach it.
  ASSERT_NE(machine->config, nullptr);
  EXPECT_NE(ConfigObject__Find("mine"), machine->config);
  const char* before = ConfigObject__Query(machine->config, "memory_size");
  std::string kept = before ? before : "";
  ASSERT_EQ(eval("mine config memory_size 12345"), TCL_OK) << result_;
  const char* after = ConfigObject__Query(machine->config, "memory_size");
  EXPECT_EQ(std::string(after ? after : ""), kept);

  // The same name again: a fatal error naming the machine, then the refusal.
  {
    OutputCapture out;
    EXPECT_EQ(eval(std::string("define machine caldrin {") + name + "}"), TCL_ERROR);
    EXPECT_EQ(result_, std::string("machine name ") + name + " already in use");
    EXPECT_NE(out.text().find(std::string("Name ") + name + " already in use as a machine"), std::string::npos)
        << out.text();
  }
  ASSERT_EQ(eval("display machines"), TCL_OK);
  EXPECT_NE(result_.find(name), std::string::npos) << result_;

  // The machine's name alone lists its table and fails; help succeeds.
  EXPECT_EQ(eval(std::string("{") + name + "}"), TCL_ERROR);
  EXPECT_EQ(result_.rfind(std::string(name) + ": Available Commands\n", 0), 0u) << result_;
  EXPECT_EQ(eval(std::string("{") + name + "} help"), TCL_OK);

  ASSERT_EQ(eval(std::string("{") + name + "} quit"), TCL_OK) << result_;
  EXPECT_EQ(Machine_FindByName(name), nullptr);
  EXPECT_FALSE(command_exists(name));
  ASSERT_EQ(eval("list [llength $::events] [lindex $::events 1 0]"), TCL_OK);
  EXPECT_EQ(result_, "2 machine");
  ASSERT_EQ(eval("lindex $::events 1 1"), TCL_OK);
  EXPECT_EQ(result_, name);
  // The name is free again.
  ASSERT_EQ(eval(std::string("define machine caldrin {") + name + "}"), TCL_OK) << result_;
}

TEST_F(DefineTest, UnknownMachineCommand) {
  const char* argv[] = {"ghost", "help"};
  Tcl_ResetResult(interp());
  EXPECT_EQ(MachineObjectCmd(nullptr, interp(), 2, argv), TCL_ERROR);
  EXPECT_STREQ(Tcl_GetStringResult(interp()), "No known machine named: ghost");
}

}  // namespace
