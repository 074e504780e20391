// The command line: saved text, -D/-U parameter lists and option effects.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <list>
#include <string>
#include <vector>

#include <tcl.h>

#include "common/tcl/commands/cmdline_cmds.h"
#include "common/utils/cmdline_options.h"
#include "common/zorva/cmdline.h"
#include "tests/support/sim_startup.h"

namespace {

// Every setting back to its start value.
void reset_settings() {
  CL_Option_command_line = nullptr;
  CL_Option_initial_file = nullptr;
  CL_Option_enable_gui = 0;
  CL_Option_machine_config = nullptr;
  CL_Option_regression = 0;
  CL_Option_quiet = 0;
  CL_Option_quiet_config = 0;
  CL_Option_very_quiet = 0;
  CL_Option_expect = 0;
  CL_Option_system_size = 1;
  CL_Option_console_window = 1;
  CL_Option_xterms = 1;
  CL_Option_time_limit = -1;
  CL_Option_warning_level = 3;
  zorva_go = 1;
  Sim_Globals.console_format = 3;
  Sim_Globals.server_port = -1;
}

// argv as getopt wants it: writable, ended by a null pointer.
struct Argv {
  std::vector<std::string> words;
  std::vector<char*> ptrs;
  explicit Argv(std::vector<std::string> w) : words(std::move(w)) {
    for (auto& s : words) ptrs.push_back(s.data());
    ptrs.push_back(nullptr);
  }
  int argc() const { return static_cast<int>(words.size()); }
  char** argv() { return ptrs.data(); }
};

// Runs the option loop with messages going to a scratch file. The settings
// keep pointers into argv, as the program's own argv lives as long as the
// program: the words stay for the life of the test program.
void parse(std::vector<std::string> words) {
  static std::list<Argv> kept;
  Argv& a = kept.emplace_back(std::move(words));
  FILE* saved = Sim_OutputStream;
  FILE* sink = std::tmpfile();
  Sim_OutputStream = sink;
  Parse_Options(a.argc(), a.argv());
  if (Sim_OutputStream == sink) Sim_OutputStream = saved;
  std::fclose(sink);
}

struct ParamCase {
  const char* what;
  std::vector<std::string> argv;
  const char* config_list;
  const char* user_list;
};

class ParamLists : public ::testing::TestWithParam<ParamCase> {};

TEST_P(ParamLists, BuildsBothLists) {
  const ParamCase& c = GetParam();
  reset_settings();
  Argv a(c.argv);
  Save_Command_Line(a.argc(), a.argv());
  EXPECT_STREQ(CL_Option_config_params, c.config_list) << c.what;
  EXPECT_STREQ(CL_Option_user_params, c.user_list) << c.what;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ParamLists,
    ::testing::Values(
        ParamCase{"two parameters, '=' become blanks", {"pellharne", "-Dfoo=bar", "-Dx=1=2"}, "{foo bar} {x 1 2}", ""},
        ParamCase{"option and value apart", {"pellharne", "-D", "a=b"}, "{a b}", ""},
        ParamCase{"a script after a parameter stays a script", {"pellharne", "-Dx=1", "foo.tcl"}, "{x 1}", ""},
        ParamCase{"only one argument is taken", {"pellharne", "-Da=b", "c"}, "{a b}", ""},
        ParamCase{"no parameters", {"pellharne", "-q", "-f", "x.tcl"}, "", ""},
        ParamCase{"user and config apart", {"pellharne", "-Uu=1", "-Dd=2", "-U", "v=w"}, "{d 2}", "{u 1} {v w}"},
        ParamCase{"a lone option at the end", {"pellharne", "-D"}, "", ""},
        ParamCase{"an empty value", {"pellharne", "-D", ""}, "{}", ""},
        ParamCase{"balanced braces stay braced", {"pellharne", "-Dk={a b}"}, "{k {a b}}", ""},
        ParamCase{"inside a cluster of options", {"pellharne", "-qDx=1", "-nU", "y=2"}, "{x 1}", "{y 2}"},
        ParamCase{"the value of another option", {"pellharne", "-f", "-Dx=1", "-o-Uy=2"}, "", ""},
        ParamCase{"a value that looks like an option", {"pellharne", "-D", "-q"}, "{-q}", ""},
        ParamCase{"after a script name", {"pellharne", "foo.tcl", "-Dx=1"}, "{x 1}", ""},
        ParamCase{"nothing after --", {"pellharne", "-Da=1", "--", "-Dx=1"}, "{a 1}", ""}));

// A parameter whose braces do not balance still gives a list whose element
// is the parameter text.
TEST(ParamListsQuoting, UnbalancedBraceRoundTrips) {
  reset_settings();
  Argv a({"pellharne", "-Dx={y", "-Dz=}\\"});
  Save_Command_Line(a.argc(), a.argv());
  pell_test::Simulator sim;
  Tcl_Interp* interp = sim.interp();
  int n = 0;
  const char** elems = nullptr;
  ASSERT_EQ(Tcl_SplitList(interp, CL_Option_config_params, &n, &elems), TCL_OK) << CL_Option_config_params;
  ASSERT_EQ(n, 2);
  EXPECT_STREQ(elems[0], "x {y");
  EXPECT_STREQ(elems[1], "z }\\");
  Tcl_Free(reinterpret_cast<char*>(elems));
}

TEST(ParamListsLength, LongestKeptLongerLeftOut) {
  reset_settings();
  std::string longest = "k=" + std::string(253, 'v');  // 255 characters
  std::string too_long = "k=" + std::string(254, 'v');
  Argv a({"pellharne", "-D" + longest, "-D" + too_long, "-Dz=1"});
  FILE* saved = Sim_OutputStream;
  FILE* sink = std::tmpfile();
  Sim_OutputStream = sink;
  Save_Command_Line(a.argc(), a.argv());
  Sim_OutputStream = saved;
  std::fclose(sink);
  EXPECT_EQ(std::string(CL_Option_config_params), "{k " + std::string(253, 'v') + "} {z 1}");
}

struct LineCase {
  std::vector<std::string> argv;
  const char* line;
};

TEST(CommandLine, QuotesBlanksAndDropsTrailingBlanks) {
  const LineCase cases[] = {
      {{"pellharne", "-f", "my file.tcl", "x"}, "pellharne -f \"my file.tcl\" x"},
      {{"pellharne", "a\tb"}, "pellharne \"a\tb\""},
      {{"pellharne", "x", ""}, "pellharne x"},
      {{"pellharne", "x "}, "pellharne \"x \""},
      {{}, ""},
  };
  for (const LineCase& c : cases) {
    reset_settings();
    Argv a(c.argv);
    Save_Command_Line(a.argc(), a.argv());
    EXPECT_STREQ(CL_Option_command_line, c.line);
  }
}

TEST(Options, TimeLimitAndRegressionOrder) {
  struct {
    std::vector<std::string> argv;
    int limit;
  } cases[] = {
      {{"pellharne", "-T", "30", "-r"}, 30},
      {{"pellharne", "-r"}, 7200},
      {{"pellharne", "-r", "-T", "30"}, 30},
      {{"pellharne", "-T", "abc"}, -1},
      {{"pellharne", "-T", "12x"}, -1},
      {{"pellharne", "-T", "99999999999"}, -1},
      {{"pellharne"}, -1},
  };
  for (auto& c : cases) {
    reset_settings();
    parse(c.argv);
    EXPECT_EQ(CL_Option_time_limit, c.limit) << c.argv.size();
  }
}

TEST(Options, EachOptionSetsItsSettings) {
  reset_settings();
  parse({"pellharne", "-r"});
  EXPECT_EQ(CL_Option_regression, 1);
  EXPECT_EQ(CL_Option_quiet, 1);
  EXPECT_EQ(CL_Option_quiet_config, 1);
  EXPECT_EQ(CL_Option_xterms, 0);
  EXPECT_EQ(Sim_Globals.console_format, 1u);  // instruction count off

  reset_settings();
  parse({"pellharne", "-e"});
  EXPECT_EQ(CL_Option_quiet, 1);
  EXPECT_EQ(CL_Option_xterms, 0);
  EXPECT_EQ(CL_Option_expect, 1);
  EXPECT_EQ(CL_Option_console_window, 0);

  reset_settings();
  parse({"pellharne", "-t"});
  EXPECT_EQ(Sim_Globals.console_format, 2u);
  reset_settings();
  parse({"pellharne", "-i"});
  EXPECT_EQ(Sim_Globals.console_format, 1u);
  reset_settings();
  parse({"pellharne", "-Q"});
  EXPECT_EQ(Sim_Globals.console_format, 0u);
  EXPECT_EQ(CL_Option_very_quiet, 1);
  CL_Option_very_quiet = 0;

  reset_settings();
  parse({"pellharne", "-C", "-W", "-n", "-g", "-S", "-s", "2345", "-m", "mine", "-f", "start.tcl"});
  EXPECT_EQ(CL_Option_console_window, 0);
  EXPECT_EQ(CL_Option_warning_level, 0);
  EXPECT_EQ(CL_Option_xterms, 0);
  EXPECT_EQ(CL_Option_enable_gui, 1);
  EXPECT_EQ(zorva_go, 0);
  EXPECT_EQ(Sim_Globals.server_port, 2345);
  EXPECT_STREQ(CL_Option_machine_config, "mine");
  EXPECT_STREQ(CL_Option_initial_file, "start.tcl");
  // Only the spin flag and the settings above changed.
  EXPECT_EQ(CL_Option_quiet, 0);
  EXPECT_EQ(CL_Option_time_limit, -1);
  zorva_go = 1;

  // -H and -L select a system size and change nothing else.
  reset_settings();
  parse({"pellharne", "-L"});
  EXPECT_EQ(CL_Option_system_size, 2);
  parse({"pellharne", "-H"});
  EXPECT_EQ(CL_Option_system_size, 1);
  EXPECT_EQ(CL_Option_quiet, 0);
  EXPECT_EQ(Sim_Globals.console_format, 3u);

  // -D/-U values are left to Save_Command_Line.
  reset_settings();
  parse({"pellharne", "-Dx=1", "-U", "y=2"});
  EXPECT_EQ(CL_Option_quiet, 0);
}

TEST(Options, OutputFile) {
  reset_settings();
  FILE* before = std::tmpfile();
  Sim_OutputStream = before;
  {
    Argv a({"pellharne", "-o", "/nonexistent-dir/out.txt"});
    Parse_Options(a.argc(), a.argv());
  }
  EXPECT_EQ(Sim_OutputStream, before);  // unchanged on failure

  char path[] = "/tmp/start_out_XXXXXX";
  int fd = mkstemp(path);
  ASSERT_GE(fd, 0);
  close(fd);
  {
    Argv a({"pellharne", "-o", path});
    Parse_Options(a.argc(), a.argv());
  }
  EXPECT_NE(Sim_OutputStream, before);
  std::fputs("to the file\n", Sim_OutputStream);
  std::fclose(Sim_OutputStream);
  Sim_OutputStream = stdout;
  FILE* f = std::fopen(path, "r");
  ASSERT_NE(f, nullptr);
  char buf[64] = "";
  ASSERT_NE(std::fgets(buf, sizeof buf, f), nullptr);
  EXPECT_STREQ(buf, "to the file\n");
  std::fclose(f);
  std::remove(path);
  std::fclose(before);
}

TEST(Options, UsageExitsWith255) {
  EXPECT_EXIT(parse({"pellharne", "-h"}), ::testing::ExitedWithCode(255), "");
  EXPECT_EXIT(parse({"pellharne", "-Z"}), ::testing::ExitedWithCode(255), "");
  EXPECT_EXIT(parse({"pellharne", "-T"}), ::testing::ExitedWithCode(255), "");
}

TEST(DisplayCommands, AnswerTheLists) {
  reset_settings();
  Argv a({"pellharne", "-Dfoo=bar", "-Ux=1=2"});
  Save_Command_Line(a.argc(), a.argv());
  pell_test::Simulator sim;
  Tcl_Interp* interp = sim.interp();
  EXPECT_EQ(display_command_line_config_options_Cmd(nullptr, interp, 0, nullptr), TCL_OK);
  EXPECT_STREQ(Tcl_GetStringResult(interp), "{foo bar}");
  Tcl_ResetResult(interp);
  EXPECT_EQ(display_command_line_user_options_Cmd(nullptr, interp, 0, nullptr), TCL_OK);
  EXPECT_STREQ(Tcl_GetStringResult(interp), "{x 1 2}");
}

}  // namespace
