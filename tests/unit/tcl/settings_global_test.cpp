// The process-wide settings of the global display and modify tables.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "cmd_test_util.h"
#include "common/tcl/core/sim_cmd_table.h"
#include "common/tcl/commands/settings_cmds.h"
#include "common/tcl/commands/sim_cmd_catalog.h"
#include "common/utils/base_object.h"
#include "common/utils/cmdline_options.h"
#include "common/utils/sim_error.h"
#include "common/processor/core/run/run_control.h"

namespace {

// The handlers under test write process-wide variables, so the fixture saves them before each test
// and puts them back afterwards. A new test that changes another global has to add it to both
// SetUp and TearDown, or the change leaks into later tests.
class GlobalSettingsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_level_ = CL_Option_warning_level;
    saved_regress_ = CL_Option_regression;
    saved_quiet_ = CL_Option_quiet;
    saved_kips_ = KIPS_Default_Interval;
    saved_dump_ = KIPS_Dump_Interval;
    saved_stream_ = Sim_OutputStream;
  }
  void TearDown() override {
    CL_Option_warning_level = saved_level_;
    CL_Option_regression = saved_regress_;
    CL_Option_quiet = saved_quiet_;
    KIPS_Default_Interval = saved_kips_;
    KIPS_Dump_Interval = saved_dump_;
    // OutputFileName points this stream at a temporary file; putting it back keeps later messages
    // from going there, even when a fatal assertion ends that test early.
    Sim_OutputStream = saved_stream_;
  }

  // Calls a handler as the dispatcher does: argv[0] is the path.
  std::string call(SimCmdHandler h, const char* path, const char* word, int* status) {
    // Clears the previous result, so the returned text can only come from this call.
    in_.reset_result();
    // A null word gives an argument count of 1, and its slot then doubles as the end of the list.
    // The handlers get a null selection because these settings belong to no machine.
    const char* argv[] = {path, word, nullptr};
    *status = h(nullptr, in_.interp(), word ? 2 : 1, argv);
    return in_.result();
  }

  Simulator in_;
  int saved_level_, saved_regress_, saved_quiet_;
  uint64_t saved_kips_, saved_dump_;
  FILE* saved_stream_;
};

TEST_F(GlobalSettingsTest, WarningLevel) {
  struct Case {
    const char* word;
    int status;
    const char* text;
    int level_after;
  };
  // Starts at 3 so that the first row, which sets 0, has to make a real change.
  CL_Option_warning_level = 3;
  const Case cases[] = {
      {"0", 0, "Warning level is 0", 0},
      {"3", 0, "Warning level is 3", 3},
      {"0x2", 0, "Warning level is 2", 2},
      {"-1", 1, "simwarning: level must be 0 (NONE) to 3 (ALL).", 2},  // the check is unsigned
      {"4", 1, "simwarning: level must be 0 (NONE) to 3 (ALL).", 2},
      {"2x", 1, "Error: reading level got 0x2 from 2x", 2},
      {"01", 0, "Warning level is 1", 1},
  };
  // The rows build on each other: 0x2 leaves the level at 2, and the three refused words after it
  // must all keep that 2.
  for (const Case& c : cases) {
    int status = -1;
    EXPECT_EQ(call(SIM_WARNing_Cmd, "modify warning", c.word, &status), c.text) << c.word;
    EXPECT_EQ(status, c.status) << c.word;
    EXPECT_EQ(CL_Option_warning_level, c.level_after) << c.word;
    // Reads the level back through the display handler too, so the setter and the display must
    // agree after refusals as well.
    EXPECT_EQ(call(display_SIM_WARNing_Cmd, "display warning", nullptr, &status),
              "Warning level is " + std::to_string(c.level_after));
  }
}

TEST_F(GlobalSettingsTest, RegressAndQuietModes) {
  struct Flag {
    SimCmdHandler set;
    SimCmdHandler show;
    int* value;
    const char* path;
  };
  // Both flags go through the same rows; the path is kept with each flag because the usage line
  // quotes it.
  const Flag flags[] = {
      {set_Regress_Cmd, display_Regress_Cmd, &CL_Option_regression, "modify regress_mode"},
      {set_Quiet_Cmd, display_Quiet_Cmd, &CL_Option_quiet, "modify quiet_mode"},
  };
  struct Case {
    const char* word;
    int status;
    const char* text;
    int value_after;
  };
  const Case cases[] = {
      {"on", 0, "on", 1},     {"off", 0, "off", 0},  {"yes", 0, "on", 1},
      {"0", 0, "off", 0},     {"TRUE", 0, "on", 1},
      {"maybe", 1, nullptr, 1},  // usage line; the flag keeps its value
      {"", 1, nullptr, 1},
  };
  for (const Flag& f : flags) {
    *f.value = 0;
    // Order matters here: TRUE comes just before the two refused words, so a refusal that cleared
    // the flag would show up as 0.
    for (const Case& c : cases) {
      int status = -1;
      // A null text stands for the usage line, which differs per flag and so is built from the
      // path.
      std::string want = c.text ? c.text : std::string("Usage: ") + f.path + " [on|off]";
      EXPECT_EQ(call(f.set, f.path, c.word, &status), want) << f.path << " " << c.word;
      EXPECT_EQ(status, c.status) << c.word;
      EXPECT_EQ(*f.value, c.value_after) << c.word;
      EXPECT_EQ(call(f.show, "display", nullptr, &status), c.value_after ? "on" : "off");
    }
  }
}

// The first two checks expect the startup intervals, 20000000 and 4000000, before anything here
// sets them. They hold in any test order only because the fixture restores both values.
TEST_F(GlobalSettingsTest, KipsIntervals) {
  int status = -1;
  EXPECT_EQ(call(display_kips_Cmd, "display kips", nullptr, &status), "Default KIPS Interval is 20000000");
  EXPECT_EQ(call(display_kips_interval_Cmd, "display kips_dump_interval", nullptr, &status),
            "Default KIPS Dump Interval is 4000000");
  struct Case {
    SimCmdHandler set;
    const char* word;
    int status;
    const char* text;
  };
  const Case cases[] = {
      {kips_Cmd, "0x100", 0, "Default KIPS Interval is 256"},
      {kips_Cmd, "18446744073709551615", 0, "Default KIPS Interval is 18446744073709551615"},
      {kips_Cmd, "5k", 1, "Error: reading interval got 0x0000000000000005 from 5k"},
      {kips_interval_Cmd, "1000", 0, "Default KIPS Dump Interval is 1000"},
      {kips_interval_Cmd, "ten", 1, "Error: reading interval got 0x0000000000000000 from ten"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(call(c.set, "modify kips", c.word, &status), c.text) << c.word;
    EXPECT_EQ(status, c.status) << c.word;
  }
  // Failed parses changed nothing.
  EXPECT_EQ(KIPS_Default_Interval, 18446744073709551615ull);
  // The rows share state: 1000 was set by the fourth row and must survive the refused word ten,
  // just as the largest 64-bit value must survive 5k above.
  EXPECT_EQ(KIPS_Dump_Interval, 1000u);
}

TEST_F(GlobalSettingsTest, OutputFileName) {
  char path[] = "/tmp/settings_outXXXXXX";
  int fd = mkstemp(path);
  ASSERT_GE(fd, 0);
  // Only the unique name is needed, since the handler opens the path itself.
  close(fd);
  int status = -1;
  EXPECT_EQ(call(file_name_Cmd, "modify output_file_name", path, &status), path);
  EXPECT_EQ(status, 0);
  // Kept because the handler later switches the global away from this stream, and the test still
  // has to compare it and close it.
  FILE* opened = Sim_OutputStream;
  ASSERT_NE(opened, nullptr);
  ASSERT_NE(opened, stdout);
  MESSAGE_ALWAYS("to the file\n");

  // An unwritable path keeps the stream and still succeeds.
  const char* bad = "/nonexistent-dir/x/out.txt";
  // The result carries the error line followed by the path, yet the status stays 0, so a caller
  // can notice this failure only in the text.
  EXPECT_EQ(call(file_name_Cmd, "modify output_file_name", bad, &status),
            std::string("Cannot open file '") + bad + "' for output\n" + bad);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(Sim_OutputStream, opened);

  // "-" goes back to standard output; the file got its line (flushed at the switch).
  EXPECT_EQ(call(file_name_Cmd, "modify output_file_name", "-", &status), "-");
  EXPECT_EQ(Sim_OutputStream, stdout);
  // The file is read while its stream is still open, so the line can be found only if the switch
  // to standard output flushed it.
  std::ifstream in(path);
  std::stringstream got;
  got << in.rdbuf();
  EXPECT_NE(got.str().find("to the file"), std::string::npos) << got.str();
  // The switch leaves the old stream open, so closing it falls to the test.
  std::fclose(opened);
  std::remove(path);
}

TEST_F(GlobalSettingsTest, StartFacts) {
  int status = -1;
  EXPECT_EQ(call(display_default_configure_Cmd, "display default_configure", nullptr, &status), "CALDRIN");
  // Defined objects: one "name<TAB>kind" line each, deleted rows left out.
  int first = ObjectList_Count();
  int a = ObjectList_Register("settings_obj_a", OBJECT_KIND_MACHINE, nullptr);
  int b = ObjectList_Register("settings_obj_b", OBJECT_KIND_THREAD, nullptr);
  // Marks the row as deleted without removing it; the display has to skip it by this flag.
  ObjectList_Row(b)->flags |= BASE_OBJECT_DELETED;
  std::string text = call(display_objects_Cmd, "display objects", nullptr, &status);
  // Searches for single lines instead of comparing the whole text, because the object list is
  // shared by the process and may hold other rows.
  EXPECT_NE(text.find("settings_obj_a\tMachine\n"), std::string::npos) << text;
  EXPECT_EQ(text.find("settings_obj_b"), std::string::npos) << text;
  // The returned row number is not below the count taken before, so a new object does not take
  // over an existing row.
  EXPECT_GE(a, first);
}

}  // namespace
