// The message kinds that reach Tcl: WARNING, FATAL_ERROR and INTERNAL_ERROR
// hand their text to the associated procedure as data, never as script.
#include <gtest/gtest.h>

#include <tcl.h>

#include <string>

#include "common/tcl/core/triggers.h"
#include "common/utils/cmdline_options.h"
#include "common/utils/sim_error.h"
#include "msg_test_support.h"
#include "tests/support/sim_startup.h"

namespace {

// Each test gets its own simulator. interp_ is borrowed from sim_, so it must not be used after
// sim_ is gone.
class MsgTriggerTest : public MsgOutputTest {
 protected:
  void SetUp() override {
    MsgOutputTest::SetUp();
    interp_ = sim_.interp();
    Tcl_CreateCommand(interp_, "testwarn", Warn_Cmd, nullptr, nullptr);
    // catch_it appends its whole args list to ::got, so the nesting of ::got shows how many
    // arguments arrived. warn_again counts its calls and warns again from inside the handler.
    ASSERT_EQ(Tcl_Eval(interp_,
                       "proc catch_it {args} { lappend ::got $args }\n"
                       "proc warn_again {args} { incr ::calls; testwarn inner }\n"),
              TCL_OK);
  }

  // An unset variable reads as "<unset>", which keeps a null pointer out of std::string and stays
  // distinct from an empty value.
  std::string Var(const char* name) {
    const char* v = Tcl_GetVar(interp_, name, TCL_GLOBAL_ONLY);
    return v ? v : "<unset>";
  }

  // A Tcl command that warns, as many simulator commands do.
  static int Warn_Cmd(ClientData, Tcl_Interp*, int argc, const char* argv[]) {
    WARNING(2, "%s", argc > 1 ? argv[1] : "");
    return TCL_OK;
  }

  pell_test::Simulator sim_;
  Tcl_Interp* interp_ = nullptr;
};

TEST_F(MsgTriggerTest, ProcedureGetsKindAndTextAsOneListArgument) {
  struct Case {
    const char* event;
    void (*emit)();
    const char* expected;  // ::got after the message: one argument, a two-word list
  };
  // The handler's single argument is the list WARNING {disk 3 full}; args wraps it once and
  // lappend wraps it again, hence two outer pairs of braces.
  const Case cases[] = {
      {"WARNING", [] { WARNING(2, "disk %d full", 3); }, "{{WARNING {disk 3 full}}}"},
      {"FATAL_ERROR", [] { FATAL_ERROR(__FILE__, __LINE__, "cannot open"); }, "{{FATAL_ERROR {cannot open}}}"},
  };
  for (const Case& c : cases) {
    // catch_it appends, so without this the second case would still hold the first one's message.
    Tcl_UnsetVar(interp_, "got", TCL_GLOBAL_ONLY);
    ASSERT_EQ(Assoc_Trigger_Set(c.event, "catch_it"), 1);
    c.emit();
    Assoc_Trigger_Clear(c.event);
    EXPECT_EQ(Var("got"), c.expected) << c.event;
  }
}

TEST_F(MsgTriggerTest, OutsideTextIsNeverEvaluated) {
  ASSERT_EQ(Assoc_Trigger_Set("WARNING", "catch_it"), 1);
  // A guest path or user name with Tcl syntax in it.
  WARNING(2, "open(\"%s\") failed", "/tmp/[set ::pwned 1]$x}{\"");
  EXPECT_EQ(Var("pwned"), "<unset>");
  // Unwrapped by index (message 0, argument 0, word 1), because the string form of ::got would
  // carry Tcl's own quoting of the unbalanced braces.
  Tcl_Obj* got = Tcl_GetVar2Ex(interp_, "got", nullptr, TCL_GLOBAL_ONLY);
  ASSERT_NE(got, nullptr);
  Tcl_Obj* args = nullptr;
  Tcl_Obj* words = nullptr;
  ASSERT_EQ(Tcl_ListObjIndex(interp_, got, 0, &args), TCL_OK);
  ASSERT_EQ(Tcl_ListObjIndex(interp_, args, 0, &words), TCL_OK);
  Tcl_Obj* text = nullptr;
  ASSERT_EQ(Tcl_ListObjIndex(interp_, words, 1, &text), TCL_OK);
  ASSERT_NE(text, nullptr);
  EXPECT_STREQ(Tcl_GetString(text), "open(\"/tmp/[set ::pwned 1]$x}{\"\") failed");
}

TEST_F(MsgTriggerTest, ProcedureThatWarnsDoesNotRecurse) {
  ASSERT_EQ(Assoc_Trigger_Set("WARNING", "warn_again"), 1);
  // The inner warning is printed but does not call the procedure again, so ::calls stops at 1. The
  // output order shows that the outer text is printed before the procedure runs.
  WARNING(2, "outer");
  EXPECT_EQ(Var("calls"), "1");
  EXPECT_EQ(Output(), "WARNING: outer\nWARNING: inner\n");
}

TEST_F(MsgTriggerTest, NothingAssociatedNothingCalled) {
  WARNING(2, "plain");
  FATAL_ERROR(__FILE__, __LINE__, "plain");
  EXPECT_EQ(Var("got"), "<unset>");
  EXPECT_EQ(Output(), "WARNING: plain\nFATAL ERROR: plain\n");
}

// The statement runs in a child process and the pattern is matched against the child's stderr, so
// both the simulator's output and the Tcl puts are sent there. The pattern also fixes the order:
// message, trigger, then exit.
TEST(MsgTriggerDeathTest, InternalErrorFiresItsTriggerBeforeEnding) {
  EXPECT_EXIT(
      {
        pell_test::Simulator sim;
        Sim_OutputStream = stderr;
        Tcl_Interp* interp = sim.interp();
        Tcl_Eval(interp, "proc on_internal {args} { puts stderr \"trigger saw $args\" }");
        Assoc_Trigger_Set("INTERNAL_ERROR", "on_internal");
        INTERNAL_ERROR(__FILE__, __LINE__, "bad state");
      },
      ::testing::ExitedWithCode(EXIT_FAILURE), "FATAL INTERNAL ERROR: bad state\ntrigger saw \\{INTERNAL_ERROR \\{bad state\\}\\}");
}

}  // namespace
