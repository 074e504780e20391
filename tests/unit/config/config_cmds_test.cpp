// The configuration objects' own commands, the `define` forms and the
// default objects, driven through a Tcl interpreter.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/processor/config/config_cmds.h"
#include "common/processor/config/config_object.h"
#include "tests/support/message_capture.h"
#include "tests/support/sim_startup.h"

using pell_test::MessageCapture;
using pell_test::Simulator;

namespace {

using Strings = std::vector<std::string>;

class ConfigCmdsTest : public ::testing::Test {
 protected:
  // googletest builds a new fixture object for each test, so every test gets its own Simulator and
  // interpreter.
  Simulator tcl_;
  int eval(const std::string& s) { return tcl_.eval(s); }
  std::string result() const { return tcl_.result(); }
};

TEST_F(ConfigCmdsTest, DefaultObjectsExistAndAreImmutable) {
  for (const char* name : {"caldrin", "dulvar", "caldrinedp"}) {
    ConfigObject* o = ConfigObject__Find(name);
    ASSERT_NE(o, nullptr) << name;
    EXPECT_EQ(o->is_mutable, 0u) << name;
    // The three objects share machine and processor type. What sets caldrinedp apart in the checks
    // below is its spu values.
    EXPECT_STREQ(ConfigObject__Query(o, "machine_type"), "caldrin") << name;
    EXPECT_STREQ(ConfigObject__Query(o, "processor/type"), "dulvar") << name;
  }
  ConfigObject* base = ConfigObject__Find("caldrin");
  EXPECT_STREQ(ConfigObject__Query(base, "processor/cpu_frequency"), "3200M");
  EXPECT_STREQ(ConfigObject__Query(base, "cache/L2/size_in_bytes"), "512K");
  EXPECT_STREQ(ConfigObject__Query(base, "spu/edp"), "off");
  EXPECT_STREQ(ConfigObject__Query(base, "spu/pipe/hazmat"), "{FP7 FP6 1} {FXB FP6 1} {FPD FP6 7}");
  ConfigObject* edp = ConfigObject__Find("caldrinedp");
  EXPECT_STREQ(ConfigObject__Query(edp, "spu/edp"), "on");
  EXPECT_STREQ(ConfigObject__Query(edp, "spu/pipe/FPD/depth"), "9");
  EXPECT_STREQ(ConfigObject__Query(edp, "spu/pipe/FPD/stall"), "0");
  EXPECT_STREQ(ConfigObject__Query(edp, "spu/pipe/feature/dp-dual"), "TRUE");
  EXPECT_STREQ(ConfigObject__Query(edp, "spu/pipe/hazmat"), "{FP7 FP6 1} {FP7 FPD 1} {FPD FP7 2} {FPD FP6 3}");
  Tcl_CmdInfo info;
  // A configuration object is also a Tcl command of the same name, which is how the scripts in the
  // other tests reach it.
  EXPECT_TRUE(Tcl_GetCommandInfo(tcl_.interp(), "caldrinedp", &info));
}

TEST_F(ConfigCmdsTest, ChangingABaseObjectOnlyWarns) {
  MessageCapture cap;
  // The refused change still returns TCL_OK, so a script runs on; the warning and the unchanged
  // value are the only signs of the refusal.
  EXPECT_EQ(eval("caldrin config memory_size 512M"), TCL_OK);
  EXPECT_EQ(cap.warnings(), (Strings{"1: Attempt to modify immutable config object caldrin"}));
  EXPECT_EQ(eval("caldrin query memory_size"), TCL_OK);
  EXPECT_EQ(result(), "256M");
  // Without this clear, the check below would also see warning 1. The number goes up with each
  // refused change, from config to delete, while the warning for quit carries none.
  cap.clear();
  EXPECT_EQ(eval("caldrin delete memory_size"), TCL_OK);
  EXPECT_EQ(eval("caldrin quit"), TCL_OK);
  EXPECT_EQ(cap.warnings(), (Strings{"2: Attempt to modify immutable config object caldrin",
                                     "Attempt to remove immutable config object caldrin"}));
  EXPECT_NE(ConfigObject__Find("caldrin"), nullptr);
  EXPECT_EQ(eval("caldrin query memory_size"), TCL_OK);
  EXPECT_EQ(result(), "256M");
}

TEST_F(ConfigCmdsTest, DuplicateChangeQueryListDeleteQuit) {
  // The duplicate starts with the values of caldrin but is mutable, and the command returns the
  // new name as its result.
  ASSERT_EQ(eval("define dup caldrin myconf"), TCL_OK) << result();
  EXPECT_EQ(result(), "myconf");
  ConfigObject* o = ConfigObject__Find("myconf");
  ASSERT_NE(o, nullptr);
  EXPECT_EQ(o->is_mutable, 1u);
  EXPECT_EQ(eval("myconf config memory_size 512M"), TCL_OK);
  EXPECT_EQ(result(), "");
  EXPECT_EQ(eval("myconf query memory_size"), TCL_OK);
  EXPECT_EQ(result(), "512M");
  EXPECT_EQ(eval("caldrin query memory_size"), TCL_OK);
  EXPECT_EQ(result(), "256M") << "the base object is untouched";
  EXPECT_EQ(eval("myconf list memory_size"), TCL_OK);
  EXPECT_EQ(result(), "memory_size 512M ");
  // The last word is a filter on the key, so memory_si is enough to pick out memory_size.
  EXPECT_EQ(eval("myconf display memory_si"), TCL_OK);
  EXPECT_EQ(result(), "myconf:\n    memory_size = 512M  (number of bytes of memory)\n");
  // The last word is the value, and the words before it are joined with "/" to make the key:
  // processor cpu_frequency becomes processor/cpu_frequency.
  EXPECT_EQ(eval("myconf config processor cpu_frequency 3.2G"), TCL_OK);
  EXPECT_STREQ(ConfigObject__Query(o, "processor/cpu_frequency"), "3.2G");
  EXPECT_EQ(eval("myconf query processor cpu_frequency"), TCL_OK);
  EXPECT_EQ(result(), "3.2G");
  // The filter may match in the middle of a key: cpu_freq finds processor/cpu_frequency.
  EXPECT_EQ(eval("myconf disp cpu_freq"), TCL_OK) << "a unique prefix of the word";
  EXPECT_EQ(result(), "myconf:\n    processor/cpu_frequency = 3.2G  (cpu frequency)\n");
  // A key that no default defines is accepted too. It is set here with slashes, then queried and
  // deleted as separate words, and both spellings reach the same entry.
  EXPECT_EQ(eval("myconf config brand/new/key 7"), TCL_OK);
  EXPECT_EQ(eval("myconf query brand new key"), TCL_OK);
  EXPECT_EQ(result(), "7");
  EXPECT_EQ(eval("myconf delete brand new key"), TCL_OK);
  EXPECT_EQ(eval("myconf query brand/new/key"), TCL_OK);
  // A query for a deleted key is no error; it succeeds with an empty result.
  EXPECT_EQ(result(), "");
  EXPECT_EQ(eval("myconf quit"), TCL_OK);
  EXPECT_EQ(ConfigObject__Find("myconf"), nullptr);
  Tcl_CmdInfo info;
  // Quit must remove the Tcl command along with the object, because a command left behind would
  // keep the name in use and the define below would be refused.
  EXPECT_FALSE(Tcl_GetCommandInfo(tcl_.interp(), "myconf", &info));
  EXPECT_EQ(eval("define dup caldrin myconf"), TCL_OK) << "the name is free again";
  EXPECT_EQ(eval("myconf exit"), TCL_OK);
  EXPECT_EQ(ConfigObject__Find("myconf"), nullptr);
}

TEST_F(ConfigCmdsTest, HandlerErrors) {
  ASSERT_EQ(eval("define config c1"), TCL_OK);
  EXPECT_EQ(result(), "c1");
  struct Case {
    const char* script;
    int status;
    const char* result;
  } cases[] = {
      {"c1 config memory_size", TCL_ERROR, "Please specify a property name and a value"},
      {"c1 query", TCL_ERROR, "Please specify a name"},
      {"c1 delete", TCL_ERROR, "Please specify what to delete"},
      {"c1 query no_such_key", TCL_OK, ""},
      {"define dup nosuch x", TCL_ERROR, "config object nosuch does not exist"},
  };
  // Each row gets its own capture to show that wrong arguments are reported through the Tcl result
  // and not as warnings. An unknown key counts as an empty answer, not as a wrong argument.
  for (const Case& c : cases) {
    MessageCapture cap;
    EXPECT_EQ(eval(c.script), c.status) << c.script;
    EXPECT_EQ(result(), c.result) << c.script;
    EXPECT_TRUE(cap.warnings().empty()) << c.script;
  }
  EXPECT_EQ(eval("c1 quit extra"), TCL_ERROR) << "quit takes no arguments";
  // A refused quit must leave the object in place.
  EXPECT_NE(ConfigObject__Find("c1"), nullptr);
}

TEST_F(ConfigCmdsTest, NamesInUseAreRefused) {
  // Names are compared without regard to case, so CALDRIN collides with caldrin. A name such as
  // puts is refused because the object's own command would replace the Tcl one. The dup form
  // applies the same check to its new name.
  struct Case {
    const char* script;
    const char* fatal;
    const char* result;
  } cases[] = {
      {"define config caldrin", "Name caldrin already in use as a configuration object",
       "new config name caldrin already in use"},
      {"define config CALDRIN", "Name CALDRIN already in use as a configuration object",
       "new config name CALDRIN already in use"},
      {"define config puts", "Name puts is a TCL command", "new config name puts already in use"},
      {"define dup caldrin dulvar", "Name dulvar already in use as a configuration object",
       "new config name dulvar already in use"},
  };
  // Each refusal is reported twice, as a captured fatal message and as the Tcl result, in
  // different words. The fatal message does not end the program here, so the loop goes on to the
  // next row.
  for (const Case& c : cases) {
    MessageCapture cap;
    EXPECT_EQ(eval(c.script), TCL_ERROR) << c.script;
    EXPECT_EQ(result(), c.result) << c.script;
    EXPECT_EQ(cap.fatals(), (Strings{c.fatal})) << c.script;
  }
  // The refused define must not leave an object behind.
  EXPECT_EQ(ConfigObject__Find("puts"), nullptr);
}

TEST_F(ConfigCmdsTest, DefineConfigFillsAMutableObject) {
  ASSERT_EQ(eval("define config plain"), TCL_OK);
  ConfigObject* o = ConfigObject__Find("plain");
  ASSERT_NE(o, nullptr);
  EXPECT_EQ(o->is_mutable, 1u);
  // With no processor type in the object, the common value 2G applies below, not the 3200M that
  // caldrin gets from its dulvar type.
  EXPECT_EQ(ConfigObject__Query(o, "processor/type"), nullptr);
  EXPECT_STREQ(ConfigObject__Query(o, "memory_size"), "256M");
  EXPECT_STREQ(ConfigObject__Query(o, "processor/cpu_frequency"), "2G") << "the common processor values";
  EXPECT_EQ(eval("define config"), TCL_ERROR);
}

TEST_F(ConfigCmdsTest, BaseDisplayHidesCycleModelKeys) {
  ASSERT_EQ(eval("caldrin display"), TCL_OK);
  // The helper returns a string by value, and binding it to a const reference keeps that copy
  // alive. The query at the end replaces the interpreter's result but not this text.
  const std::string& text = result();
  // A search limited to position 0 can match only at the start, so this checks that the text
  // begins with the object's name.
  EXPECT_EQ(text.rfind("caldrin:\n", 0), 0u);
  // The four spaces of indentation tie the match to the start of a key, so a key with core/
  // further inside would not count.
  EXPECT_EQ(text.find("    core/"), std::string::npos);
  EXPECT_EQ(text.find("    mu/"), std::string::npos);
  EXPECT_EQ(text.find("    bus/"), std::string::npos);
  EXPECT_NE(text.find("    memory_size = 256M  (number of bytes of memory)\n"), std::string::npos);
  EXPECT_NE(text.find("    machine_type = caldrin  (type of machine: BRISKEL, DUNMERE, ...)\n"), std::string::npos);
  // An entry without help text ends after its value, with no parentheses.
  EXPECT_NE(text.find("    cache/Bus_send_cmd_cycles = 16\n"), std::string::npos);
  EXPECT_NE(text.find("    NVRAM_file = NVRAM.bin\n"), std::string::npos);
  EXPECT_EQ(text.find("dram/"), std::string::npos);
  // Lines come sorted ignoring case ("/" sorts before "_").
  size_t a = text.find("    chips"), b = text.find("    mcm/0/vorn/bp_base"), c = text.find("    NVRAM_file"),
         d = text.find("    processor_option/2BIT_SYNC");
  ASSERT_NE(a, std::string::npos);
  // The capital in NVRAM_file shows that case is ignored: by plain character codes it would come
  // before chips, but here it falls between the keys in m and those in p.
  EXPECT_LT(a, b);
  EXPECT_LT(b, c);
  EXPECT_LT(c, d);
  EXPECT_LT(b, text.find("    mcm_attachment"));
  ASSERT_EQ(eval("caldrin query mu timing"), TCL_OK);
  EXPECT_EQ(result(), "on") << "hidden keys still answer queries";
}

TEST_F(ConfigCmdsTest, CommandWithoutObject) {
  ASSERT_EQ(eval("define config gone"), TCL_OK);
  // The rename changes only the command's name, and the object is still called gone. The command
  // looks its object up by the name it is called with, so it finds nothing for other.
  ASSERT_EQ(eval("rename gone other"), TCL_OK);
  EXPECT_EQ(eval("other display"), TCL_ERROR);
  EXPECT_EQ(result(), "No known config object named: other");
}

}  // namespace
