// Trigger associations and the firing path.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "cmd_test_util.h"
#include "common/tcl/core/triggers.h"

namespace {

// GoogleTest builds a new fixture, and so a new Simulator, for each test. The tests see a firing
// through the Tcl list ::calls, where rec adds one element per call.
class TriggerTest : public ::testing::Test {
 protected:
  // rec stores its whole argument list as a single element, so a call without arguments still
  // leaves a trace. Its return value fromproc would show up in the interpreter if a firing let the
  // procedure's result through; boom supplies the failing case.
  void SetUp() override {
    ASSERT_EQ(in_.eval("set ::calls {}\n"
                       "proc rec {args} { lappend ::calls $args; return fromproc }\n"
                       "proc boom {args} { error kaboom }\n"),
              TCL_OK);
  }
  // Reads and empties the record, so a second call sees only later firings. The text is copied
  // into r first because the next eval replaces the interpreter's result.
  std::string calls() {
    in_.eval("set ::calls");
    std::string r = in_.result();
    in_.eval("set ::calls {}");
    return r;
  }

  Simulator in_;
};

TEST_F(TriggerTest, EventTableHasTheTwentyNineNamesInOrder) {
  EXPECT_STREQ(Trigger_EventNames[0], "CALLTHRU");
  EXPECT_STREQ(Trigger_EventNames[8], "WARNING");
  EXPECT_STREQ(Trigger_EventNames[9], "QUIT");
  EXPECT_STREQ(Trigger_EventNames[28], "SPE_DMA_STOP");
  for (const char* name : Trigger_EventNames) {
    // Stops the test before a null table reaches Tcl_FindHashEntry.
    ASSERT_NE(Assoc_Trigger_Global->assoc_table, nullptr);
    EXPECT_NE(Tcl_FindHashEntry(Assoc_Trigger_Global->assoc_table, name), nullptr) << name;
    EXPECT_EQ(Assoc_Trigger_Lookup(name), nullptr) << name;  // declared, not enabled
  }
  EXPECT_EQ(Assoc_Trigger_Global->assoc_count, 0u);
}

TEST_F(TriggerTest, NothingAssociatedFiresNothing) {
  // The 0 for an event without a procedure equals TCL_OK, so the status alone cannot tell it from
  // a successful call; the empty record below does.
  EXPECT_EQ(Raise_Assoc_Trigger("SIM_STOP", "{ sim stop }"), 0);
  EXPECT_EQ(Assoc_Trigger_Fire("NEW_MACHINE", "{ machine %s }", "m1"), 0);
  EXPECT_EQ(Raise_Assoc_Trigger_Words("WARNING", {"WARNING", "x"}), 0);
  EXPECT_EQ(calls(), "");
  Assoc_Triggers_Quit();
  EXPECT_EQ(Raise_Assoc_Trigger("SIM_STOP", "{ sim stop }"), 0);  // before init
  EXPECT_EQ(Assoc_Trigger_Set("SIM_STOP", "rec"), 0);
  Assoc_Triggers_Init();  // the table back, as start-up made it
}

TEST_F(TriggerTest, SetAndClearRules) {
  struct Step {
    const char* op;  // "set" or "clear"
    const char* event;
    const char* proc;
    int ok;
    uint32_t count_after;
    bool enabled_after;
  };
  // The steps share one table and must run in this order. The count follows successful set and
  // clear calls, not enabled events: replacing boom by rec raises it from 1 to 2, and the empty
  // procedure raises it from 1 to 2 while SIM_START stays disabled.
  const Step steps[] = {
      {"set", "NO_SUCH_EVENT", "rec", 0, 0, false},
      {"set", "sim_stop", "rec", 0, 0, false},  // names are case-sensitive
      {"clear", "SIM_STOP", nullptr, 0, 0, false},  // not enabled
      {"set", "SIM_STOP", "boom", 1, 1, true},
      {"set", "SIM_STOP", "rec", 1, 2, true},  // second procedure replaces the first
      {"clear", "SIM_STOP", nullptr, 1, 1, false},
      {"clear", "SIM_STOP", nullptr, 0, 1, false},
      {"set", "SIM_START", "", 1, 2, false},  // empty procedure: disabled, no error
  };
  for (const Step& s : steps) {
    int ok;
    if (std::strcmp(s.op, "set") == 0) {
      ok = Assoc_Trigger_Set(s.event, s.proc);
    } else {
      // A successful clear hands back the procedure it removed. The one such step comes after rec
      // replaced boom, hence the fixed name below.
      const char* was = Assoc_Trigger_Clear(s.event);
      ok = was != nullptr;
      if (was) {
        EXPECT_STREQ(was, "rec");
      }
    }
    // The clear steps have a null procedure, which must not be appended to a std::string.
    std::string label = std::string(s.op) + " " + s.event + " " + (s.proc ? s.proc : "");
    EXPECT_EQ(ok, s.ok) << label;
    EXPECT_EQ(Assoc_Trigger_Global->assoc_count, s.count_after) << label;
    EXPECT_EQ(Assoc_Trigger_Lookup(s.event) != nullptr, s.enabled_after) << label;
  }
  // One entry per event, with the last procedure.
  Assoc_Trigger_Set("SIM_STOP", "rec");
  Assoc_TriggerEntry* e = Assoc_Trigger_Lookup("SIM_STOP");
  ASSERT_NE(e, nullptr);
  EXPECT_STREQ(e->event, "SIM_STOP");
  EXPECT_STREQ(e->procedure, "rec");
}

TEST_F(TriggerTest, ArgumentTextBecomesTheProcedureArguments) {
  struct Case {
    const char* event;
    const char* fmt;
    const char* arg;
    const char* recorded;  // $args of the procedure, as a list
  };
  // The text is placed after the procedure name and parsed as Tcl. With m1 the call is rec {
  // machine m1 }, so $args is a list of one braced word, and storing that list in ::calls adds the
  // second pair of braces.
  const Case cases[] = {
      {"NEW_MACHINE", "{ machine %s }", "m1", "{{ machine m1 }}"},  // braced text: one argument
      {"QUIT", "%s", "", "{}"},                                     // empty text: no argument
      {"SIM_STOP", "{ sim stop }", nullptr, "{{ sim stop }}"},
  };
  for (const Case& c : cases) {
    ASSERT_EQ(Assoc_Trigger_Set(c.event, "rec"), 1);
    int rc = c.arg ? Assoc_Trigger_Fire(c.event, c.fmt, c.arg) : Raise_Assoc_Trigger(c.event, c.fmt);
    EXPECT_EQ(rc, TCL_OK) << c.event;
    EXPECT_EQ(calls(), c.recorded) << c.event;
  }
}

TEST_F(TriggerTest, ProcedureMayBeACommandPrefix) {
  ASSERT_EQ(Assoc_Trigger_Set("ATTN", "rec first {second word}"), 1);
  EXPECT_EQ(Raise_Assoc_Trigger("ATTN", "{ sim %s mcm %d }", "m", 0), TCL_OK);
  // Only the fired text is added to the prefix, so rec gets three arguments: first, second word
  // and the braced text.
  EXPECT_EQ(calls(), "{first {second word} { sim m mcm 0 }}");
}

TEST_F(TriggerTest, OutsideTextNeverRunsAsScript) {
  ASSERT_EQ(Assoc_Trigger_Set("WARNING", "rec"), 1);
  // The quote, closing brace, semicolon and brackets would each matter to the Tcl parser if the
  // word were pasted in unquoted; either set command would then create ::pwned.
  const char* hostile = "x\" }; set ::pwned 1; rec { [set ::pwned 2] $::calls";
  EXPECT_EQ(Raise_Assoc_Trigger_Words("WARNING", {"WARNING", hostile}), TCL_OK);
  EXPECT_NE(in_.eval("info exists ::pwned"), TCL_ERROR);
  EXPECT_EQ(in_.result(), "0");
  // The procedure receives one argument: the list of the words.
  in_.eval("llength [lindex $::calls 0]");
  EXPECT_EQ(in_.result(), "1");
  // The indexes step from the first recorded call to its first argument, then to word 1 of that
  // list, which must come back character for character.
  in_.eval("lindex [lindex $::calls 0] 0 1");
  EXPECT_EQ(in_.result(), hostile);
  calls();
  Trigger_Call_Words(nullptr, "rec", {"a b", "c"});
  // The inner braces keep a b one word, the next pair makes the list one argument, and the outer
  // pair makes the call one element of ::calls.
  EXPECT_EQ(calls(), "{{{a b} c}}");
}

TEST_F(TriggerTest, ErrorBecomesWarningAndResultIsKept) {
  ASSERT_EQ(Assoc_Trigger_Set("SIM_STOP", "boom"), 1);
  // TCL_VOLATILE makes Tcl copy the string, so passing a literal through the cast is harmless.
  Tcl_SetResult(in_.interp(), const_cast<char*>("outer result"), TCL_VOLATILE);
  OutputCapture out;
  EXPECT_EQ(Raise_Assoc_Trigger("SIM_STOP", "{ sim stop }"), TCL_ERROR);
  EXPECT_EQ(in_.result(), "outer result");
  EXPECT_NE(out.text().find("Tcl Error processing command : boom { sim stop }"), std::string::npos)
      << out.text();
  // A successful procedure does not replace the result either.
  ASSERT_EQ(Assoc_Trigger_Set("SIM_STOP", "rec"), 1);
  EXPECT_EQ(Raise_Assoc_Trigger("SIM_STOP", "{ sim stop }"), TCL_OK);
  EXPECT_EQ(in_.result(), "outer result");
}

TEST_F(TriggerTest, CallBufferLimit) {
  ASSERT_EQ(Assoc_Trigger_Set("ATTN", "rec"), 1);
  // "rec" + blank + text + zero: 4 + n + 1 bytes.
  struct Case {
    size_t text_len;
    int status;
    const char* fatal;  // "" = no error
  };
  // The limit is 4096 bytes: 4 + 4091 + 1 just fits, 4092 gives 4097, and 5000 gives 5005, which
  // is 909 over.
  const Case cases[] = {
      {4091, TCL_OK, ""},  // 4095 characters plus the zero fit
      {4092, TCL_ERROR, "Internal Error: Triggers_TCL_Call BUFFER_LEN exceeded by 1 bytes"},
      {5000, TCL_ERROR, "Internal Error: Triggers_TCL_Call BUFFER_LEN exceeded by 909 bytes"},
  };
  for (const Case& c : cases) {
    std::string text(c.text_len, 'a');
    // A new capture per case keeps one case's error text out of the next case's checks.
    OutputCapture out;
    EXPECT_EQ(Raise_Assoc_Trigger("ATTN", "%s", text.c_str()), c.status) << c.text_len;
    std::string printed = out.text();
    if (c.fatal[0]) {
      EXPECT_NE(printed.find(c.fatal), std::string::npos) << printed;
      EXPECT_EQ(calls(), "") << "an over-long call is not evaluated";
    } else {
      EXPECT_EQ(printed.find("BUFFER_LEN"), std::string::npos);
      EXPECT_EQ(calls().size(), c.text_len);  // one word, no braces needed
      EXPECT_EQ(std::strlen(Assoc_Trigger_Global->cmd_buffer), 4095u);
    }
  }
  // The list form obeys the same limit.
  OutputCapture out;
  // A single word of plain letters needs no list quoting, so the size is again 4 + 4092 + 1 =
  // 4097.
  EXPECT_EQ(Raise_Assoc_Trigger_Words("ATTN", {std::string(4092, 'b')}), TCL_ERROR);
  EXPECT_NE(out.text().find("exceeded by 1 bytes"), std::string::npos);
}

TEST_F(TriggerTest, TclEvalKeepsResult) {
  Tcl_SetResult(in_.interp(), const_cast<char*>("kept"), TCL_VOLATILE);
  EXPECT_EQ(Trigger_Tcl_Eval(in_.interp(), "set ::x 5"), TCL_OK);
  EXPECT_EQ(in_.result(), "kept");
  OutputCapture out;
  EXPECT_EQ(Trigger_Tcl_Eval(in_.interp(), "no_such_command 1"), TCL_ERROR);
  EXPECT_EQ(in_.result(), "kept");
  EXPECT_NE(out.text().find("Tcl Error processing command : no_such_command 1"), std::string::npos);
  // The kept result hides what the script returned, so the variable is read to prove that it ran.
  in_.eval("set ::x");
  EXPECT_EQ(in_.result(), "5");
}

TEST_F(TriggerTest, NestedFiringFromAProcedure) {
  // A procedure that fires another event reuses the one call buffer; the
  // outer call must still see its own arguments and warning text.
  ASSERT_EQ(in_.eval("proc outer {args} { lappend ::calls [list outer $args]; fire_inner; error late }"),
            TCL_OK);
  // The lambda captures nothing, so it converts to the plain function pointer Tcl expects.
  Tcl_CreateObjCommand(
      in_.interp(), "fire_inner",
      [](ClientData, Tcl_Interp*, int, Tcl_Obj* const*) -> int {
        return Raise_Assoc_Trigger("SIM_START", "{ sim start }") == TCL_OK ? TCL_OK : TCL_ERROR;
      },
      nullptr, nullptr);
  ASSERT_EQ(Assoc_Trigger_Set("SIM_STOP", "outer"), 1);
  ASSERT_EQ(Assoc_Trigger_Set("SIM_START", "rec"), 1);
  OutputCapture out;
  EXPECT_EQ(Raise_Assoc_Trigger("SIM_STOP", "{ sim stop }"), TCL_ERROR);
  // outer records its arguments before it fires the inner event, so its entry comes first.
  EXPECT_EQ(calls(), "{outer {{ sim stop }}} {{ sim start }}");
  // outer fails only after the inner call has used the buffer, so this warning must not show the
  // text of the inner command.
  EXPECT_NE(out.text().find("Tcl Error processing command : outer { sim stop }"), std::string::npos)
      << out.text();
}

}  // namespace
