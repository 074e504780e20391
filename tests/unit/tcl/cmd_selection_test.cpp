// The selection record: initial state, level, and the setters' warnings.
#include <gtest/gtest.h>

#include <string>

#include "cmd_test_util.h"
#include "common/processor/config/config_cmds.h"
#include "common/processor/config/config_object.h"
#include "common/tcl/core/sim_cmd_table.h"

namespace {

TEST(CmdSelection, InitAndLevels) {
  SimCmdSelection sel;
  SimCmdSelection_Init(&sel);
  EXPECT_EQ(sel.config, nullptr);
  EXPECT_EQ(sel.machine, nullptr);
  EXPECT_EQ(sel.mcm_index, -1);
  EXPECT_EQ(sel.cpu_index, -1);
  EXPECT_EQ(sel.thread_index, -1);
  EXPECT_EQ(SimCmdSelection_Level(&sel), 0);
  SimCmdSelection_SetMcmNum(&sel, 1);
  EXPECT_EQ(SimCmdSelection_Level(&sel), 1);
  SimCmdSelection_SetThreadNum(&sel, 0);  // a thread number alone is level 3
  EXPECT_EQ(SimCmdSelection_Level(&sel), 3);
  SimCmdSelection_Init(&sel);
  SimCmdSelection_SetCpuNum(&sel, 0);
  EXPECT_EQ(SimCmdSelection_Level(&sel), 2);
  EXPECT_EQ(SimCmdSelection_GetConfig(nullptr), nullptr);
  EXPECT_EQ(SimCmdSelection_GetMachine(nullptr), nullptr);
  EXPECT_EQ(SimCmdSelection_Level(nullptr), 0);
}

TEST(CmdSelection, SettersWarnOnASecondValue) {
  struct Case {
    const char* what;
    int first, second;
    const char* warning;  // "" = none
  };
  const Case cases[] = {
      {"mcm", 0, 0, ""},  // the same MCM again is no conflict
      {"mcm", 0, 1, "Two MCM numbers: 0 and 1"},
      {"cpu", 1, 1, "Two CPU numbers: 1 and 1"},  // warns even for the same number
      {"cpu", 0, 1, "Two CPU numbers: 0 and 1"},
      {"thread", 0, 1, "Two thread numbers: 0 and 1"},
  };
  for (const Case& c : cases) {
    SimCmdSelection sel;
    SimCmdSelection_Init(&sel);
    OutputCapture out;
    std::string what = c.what;
    for (int n : {c.first, c.second}) {
      if (what == "mcm") SimCmdSelection_SetMcmNum(&sel, n);
      if (what == "cpu") SimCmdSelection_SetCpuNum(&sel, n);
      if (what == "thread") SimCmdSelection_SetThreadNum(&sel, n);
    }
    std::string text = out.text();
    if (c.warning[0])
      EXPECT_NE(text.find(c.warning), std::string::npos) << c.what << ": " << text;
    else
      EXPECT_EQ(text.find("Two"), std::string::npos) << c.what << ": " << text;
    int stored = what == "mcm" ? sel.mcm_index : what == "cpu" ? sel.cpu_index : sel.thread_index;
    EXPECT_EQ(stored, c.second) << c.what;  // the second value is kept
  }
}

TEST(CmdSelection, SecondConfigWarnsWithBothNames) {
  char first_name[] = "first";
  char second_name[] = "second";
  ConfigObject first{nullptr, first_name, 1, nullptr, nullptr};
  ConfigObject second{nullptr, second_name, 1, nullptr, nullptr};
  SimCmdSelection sel;
  SimCmdSelection_Init(&sel);
  OutputCapture out;
  SimCmdSelection_SetConfig(&sel, &first);
  EXPECT_EQ(out.text().find("Two config object"), std::string::npos);
  SimCmdSelection_SetConfig(&sel, &second);
  EXPECT_NE(out.text().find("Two config object: first and second"), std::string::npos) << out.text();
  EXPECT_EQ(SimCmdSelection_GetConfig(&sel), &second);
}

}  // namespace
