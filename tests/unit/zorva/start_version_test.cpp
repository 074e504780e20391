// Version banner, the "version" table, build flags and the small global
// services beside them.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include <tcl.h>

#include "common/common/runtime/build_flags.h"
#include "common/common/runtime/version.h"
#include "common/tcl/core/sim_cmd_table.h"
#include "common/tcl/commands/sim_commands.h"
#include "common/utils/base_object.h"
#include "common/utils/cmdline_options.h"
#include "tests/support/sim_startup.h"

namespace {

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> out;
  std::stringstream in(text);
  std::string line;
  while (std::getline(in, line)) out.push_back(line);
  return out;
}

// What the message printers wrote while f ran.
template <typename F>
std::string captured(F f) {
  FILE* saved = Sim_OutputStream;
  FILE* sink = std::tmpfile();
  Sim_OutputStream = sink;
  f();
  std::fflush(sink);
  Sim_OutputStream = saved;
  std::rewind(sink);
  std::string text;
  char buf[512];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, sink)) > 0) text.append(buf, n);
  std::fclose(sink);
  return text;
}

TEST(VersionBanner, RegressionModeHasThreeFixedLines) {
  CL_Option_regression = 1;
  std::string banner = Version_Banner();
  CL_Option_regression = 0;
  std::string expected = std::string("Pellharne  Pellharne Version ") + Version_Product + "-" + Version_BuildTag +
                         "\nVMX  Based on VMX spec 1.2.3\nHypervisor  Hypervisor Version 0.0.1\n";
  EXPECT_EQ(banner, expected);
}

TEST(VersionBanner, NormalModeEndsWithBuildTime) {
  CL_Option_regression = 0;
  std::string banner = Version_Banner();
  std::vector<std::string> lines = lines_of(banner);
  ASSERT_EQ(lines.size(), 4u) << banner;  // untagged build: no tag line
  EXPECT_EQ(lines[3].rfind("Built: ", 0), 0u);
  EXPECT_NE(banner.back(), '\n');
  EXPECT_EQ(banner.find("CVS Tag"), std::string::npos);
}

TEST(VersionTable, RowsEndAtMinusOne) {
  EXPECT_STREQ(Version_Components[0].name, "Zorva");
  int rows = 0;
  while (Version_Components[rows].id != -1) ++rows;
  EXPECT_EQ(rows, 3);
  EXPECT_STREQ(Version_Components[rows].name, "Last-Entry");
}

// The global command, as start-up makes it, dispatches into the version
// table.
class VersionCommand : public ::testing::Test {
 protected:
  int eval(const char* script) { return sim.eval(script); }
  std::string result() { return sim.result(); }
  pell_test::Simulator sim;
};

TEST_F(VersionCommand, ListGivesTheBanner) {
  CL_Option_regression = 1;
  ASSERT_EQ(eval("version list"), TCL_OK) << result();
  EXPECT_EQ(result(), Version_Banner());
  CL_Option_regression = 0;
}

TEST_F(VersionCommand, FlagsOnePerLine) {
  ASSERT_EQ(eval("version flags"), TCL_OK) << result();
  std::string text = result();
  ASSERT_FALSE(text.empty());
  EXPECT_EQ(text.front(), '\n');  // the first name starts a line too
  EXPECT_EQ(text.back(), '\n');
  std::vector<std::string> lines = lines_of(text.substr(1));
  ASSERT_EQ(lines.size(), 145u);
  EXPECT_EQ(lines.front(), "SYST_CALDRIN, ");
  EXPECT_EQ(lines[1], "PROCTYPE_DULVAR, ");
  EXPECT_EQ(lines.back(), "MCONFIG_UART");
  for (size_t i = 0; i + 1 < lines.size(); ++i) EXPECT_EQ(lines[i].substr(lines[i].size() - 2), ", ") << i;
}

TEST_F(VersionCommand, DisplayWrapsBefore80) {
  ASSERT_EQ(eval("version display"), TCL_OK) << result();
  std::string text = result();
  ASSERT_EQ(text.back(), '\n');
  std::vector<std::string> lines = lines_of(text);
  ASSERT_GT(lines.size(), 1u);
  std::vector<std::string> names;
  for (size_t i = 0; i < lines.size(); ++i) {
    EXPECT_LE(lines[i].size(), 80u) << lines[i];
    std::stringstream in(lines[i]);
    std::string name;
    while (std::getline(in, name, ',')) {
      if (!name.empty() && name[0] == ' ') name.erase(0, 1);
      if (!name.empty()) names.push_back(name);
    }
    // A break comes only when the next name would have reached column 80.
    if (i + 1 < lines.size()) {
      std::string next = lines[i + 1].substr(0, lines[i + 1].find(','));
      EXPECT_GE(lines[i].size() + 1 + next.size(), 80u) << lines[i];
    }
  }
  EXPECT_EQ(names.size(), 145u);
  EXPECT_EQ(names.front(), "SYST_CALDRIN");
  EXPECT_EQ(names.back(), "MCONFIG_UART");
}

TEST_F(VersionCommand, UnknownWordFails) {
  EXPECT_EQ(eval("version nosuchword"), TCL_ERROR);
  EXPECT_EQ(eval("version list extra"), TCL_ERROR);
}

TEST(IstatList, FitsOrFails) {
  uint64_t counters[ISTAT_COUNT] = {};
  for (int i = 0; i < ISTAT_COUNT; ++i) counters[i] = static_cast<uint64_t>(i);
  counters[13] = 123456789012ull;
  std::string expected;
  for (int i = 0; i < ISTAT_COUNT; ++i)
    expected += std::string(ISTAT_Names[i]) + " " + std::to_string(counters[i]) + " ";
  EXPECT_EQ(expected.rfind("L1I_CACHE_MISS 0 L1D_CACHE_MISS 1 ", 0), 0u);

  std::vector<char> buf(1024, 'x');
  EXPECT_EQ(ISTAT_List(counters, buf.data(), buf.size()), buf.data());
  EXPECT_EQ(std::string(buf.data()), expected);

  // Exactly room for the text and its end; one byte less fails.
  std::vector<char> exact(expected.size() + 1);
  EXPECT_NE(ISTAT_List(counters, exact.data(), exact.size()), nullptr);
  std::vector<char> small(expected.size());
  std::string out = captured([&] { EXPECT_EQ(ISTAT_List(counters, small.data(), small.size()), nullptr); });
  EXPECT_NE(out.find("ISTAT_List stats buffer is too small"), std::string::npos);
  char sixteen[16];
  captured([&] { EXPECT_EQ(ISTAT_List(counters, sixteen, sizeof sixteen), nullptr); });
  EXPECT_LT(std::strlen(sixteen), sizeof sixteen);  // still terminated
}

TEST(StatsAverage, OneMoreThanTheMean) {
  struct {
    Stats_Accumulator stat;
    const char* count;
    const char* average;
  } cases[] = {
      {{4, 10}, "4", "3.50"},
      {{0, 5}, "0", "0.00"},
  };
  for (auto& c : cases) {
    std::string out = captured([&] { Stats_Print_Average(&c.stat, "occupancy"); });
    EXPECT_NE(out.find("occupancy"), std::string::npos) << out;
    EXPECT_NE(out.find(c.count), std::string::npos) << out;
    EXPECT_NE(out.find(c.average), std::string::npos) << out;
  }
  EXPECT_EQ(captured([] { Stats_Print_Average(nullptr, "none"); }), "");
}

TEST(StatsAverage, CyclesArePlainMean) {
  Stats_Accumulator four{4, 10};
  std::string out = captured([&] { Stats_Print_AverageCycles(&four, "latency"); });
  EXPECT_NE(out.find("2.50"), std::string::npos) << out;
  EXPECT_NE(out.find(" cycles"), std::string::npos) << out;
  Stats_Accumulator none{0, 5};
  EXPECT_EQ(captured([&] { Stats_Print_AverageCycles(&none, "latency"); }), "");
  EXPECT_EQ(captured([] { Stats_Print_AverageCycles(nullptr, "latency"); }), "");
}

TEST(ObjectRegistry, DeleteKeepsIndicesAndRenameReplacesName) {
  int a = ObjectList_Register("start_obj_a", OBJECT_KIND_CONFIG, nullptr);
  int b = ObjectList_Register("start_obj_b", OBJECT_KIND_MACHINE, nullptr);
  int c = ObjectList_Register("start_obj_c", OBJECT_KIND_CONFIG, nullptr);
  ASSERT_EQ(ObjectList_FindByName("start_obj_b"), b);

  ObjectList_DeleteByPointer("start_obj_b");
  EXPECT_EQ(ObjectList_FindByName("start_obj_b"), -1);
  EXPECT_EQ(ObjectList_FindByName("start_obj_c"), c);
  EXPECT_EQ(ObjectList_Kind(c), OBJECT_KIND_CONFIG);
  EXPECT_EQ(ObjectList_Count(), c + 1);  // the row is kept

  // A new row of a deleted name is found, not the deleted one.
  int b2 = ObjectList_Register("start_obj_b", OBJECT_KIND_MACHINE, nullptr);
  EXPECT_EQ(ObjectList_FindByName("start_obj_b"), b2);

  ObjectList_Rename(a, "start_obj_renamed");
  EXPECT_STREQ(ObjectList_Name(a), "start_obj_renamed");
  EXPECT_EQ(ObjectList_FindByName("start_obj_a"), -1);
  EXPECT_EQ(ObjectList_FindByName("start_obj_renamed"), a);
  EXPECT_EQ(ObjectList_FindByName("START_OBJ_RENAMED"), -1);  // exact match only
  ObjectList_DeleteByPointer("no such object");  // nothing happens
}

}  // namespace
