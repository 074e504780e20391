// The TLB and ERAT triggers: the commands that set, list, clear, enable and
// disable them, and the procedure calls their operations make.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/tcl/core/sim_cmd_table.h"
#include "common/tcl/core/triggers.h"
#include "common/processor/core/run/sim_cmd_resolve.h"
#include "common/tcl/commands/translation_cmds.h"
#include "common/utils/cmdline_options.h"
#include "tests/unit/translate/translate_test_support.h"

namespace {

using xlate_test::Machine;

constexpr uint64_t kVsid = 0x77, kEa = 0x30005000, kRa = 0x600000;

struct TriggerRig : Machine {
  TriggerRig() {
    SimCmdSelection_Init(&sel);
    SimCmdSelection_SetMachine(&sel, machine());
    SimCmdSelection_SetCpuNum(&sel, 0);
    interp = Sim_Globals.interp;
    Tcl_Eval(interp, "set ::calls {}; proc record {args} { lappend ::calls $args }");
    msr(xlate_test::kMsrRelocated);
    segment(1, kEa, kVsid);
    map_page(kVsid, kEa, kRa);
  }
  int run(int (*handler)(SimCmdSelection*, Tcl_Interp*, int, const char*[]), std::vector<const char*> words) {
    words.insert(words.begin(), "m cpu 0 trigger");
    Tcl_ResetResult(interp);
    return handler(&sel, interp, static_cast<int>(words.size()), words.data());
  }
  std::string result() const { return Tcl_GetStringResult(interp); }
  std::string calls() {
    Tcl_Eval(interp, "join $::calls \\n");
    return Tcl_GetStringResult(interp);
  }
  int call_count() {
    Tcl_Eval(interp, "llength $::calls");
    return std::stoi(Tcl_GetStringResult(interp));
  }
  SimCmdSelection sel{};
  Tcl_Interp* interp = nullptr;
};

TEST(TranslateTrigger, TlbTriggerCallsTheProcedureWithTheOperationWords) {
  TriggerRig r;
  EXPECT_EQ(r.run(TLB_TriggerSetMatchingCmd, {"uTLB$", "record"}), TCL_OK);
  EXPECT_EQ(r.run(TLB_TriggerListMatchingCmd, {".*"}), TCL_OK);
  EXPECT_EQ(r.result(), "0:0_uTLB {enable 1 proc record}");
  ASSERT_EQ(r.translate(kEa), 0);
  const std::string calls = r.calls();
  // One call per operation; each word of the text is one argument, the
  // braced match record one argument of its own.
  EXPECT_NE(calls.find("sim m mcm 0 cpu 0 tlb 0:0_uTLB op find ea 0x0000000030005000 match {tag "), std::string::npos)
      << calls;
  EXPECT_NE(calls.find("result fail"), std::string::npos) << calls;
  EXPECT_NE(calls.find("op add ea 0x0000000030005000 entry "), std::string::npos) << calls;
  Tcl_Eval(r.interp, "llength [lindex $::calls 0]");
  EXPECT_STREQ(Tcl_GetStringResult(r.interp), "16");  // sim m mcm 0 cpu 0 tlb name op find ea X match {...} result fail

  // Disabled: no call; cleared: the descriptor stays with proc "none".
  EXPECT_EQ(r.run(TLB_TriggerDisableMatchingCmd, {".*"}), TCL_OK);
  const int before = r.call_count();
  ERAT_Invalidate_Processor(r.thread(), ERAT_REASON_TLBIE, "test");
  ASSERT_EQ(r.translate(kEa), 0);
  EXPECT_EQ(r.call_count(), before);
  EXPECT_EQ(r.run(TLB_TriggerEnableMatchingCmd, {".*"}), TCL_OK);
  EXPECT_EQ(r.run(TLB_TriggerClearMatchingCmd, {".*"}), TCL_OK);
  EXPECT_EQ(r.run(TLB_TriggerListMatchingCmd, {".*"}), TCL_OK);
  EXPECT_EQ(r.result(), "0:0_uTLB {enable 0 proc none}");
}

TEST(TranslateTrigger, EratTriggerSeesFindAddAndInvalidate) {
  TriggerRig r;
  EXPECT_EQ(r.run(ERAT_TriggerSetMatchingCmd, {"dERAT", "record"}), TCL_OK);
  EXPECT_EQ(r.run(ERAT_TriggerListMatchingCmd, {".*"}), TCL_OK);
  EXPECT_EQ(r.result(), "0:0_dERAT.0 {enable 1 proc record}");  // the I-ERAT has no trigger
  ASSERT_EQ(r.translate(kEa + 4), 0);
  ASSERT_EQ(r.translate(kEa + 8), 0);
  ERAT_Invalidate_Processor(r.thread(), ERAT_REASON_SLBIE, "slbie");
  const std::string calls = r.calls();
  EXPECT_NE(calls.find("sim m mcm 0 cpu 0 thread 0 erat 0:0_dERAT.0 op find func LOAD ea 0x0000000030005004 result fail"),
            std::string::npos)
      << calls;
  EXPECT_NE(calls.find("op add func LOAD ea 0x0000000030005000 pa 0x0000000000600000 index 0 row "), std::string::npos)
      << calls;
  EXPECT_NE(calls.find("op find func LOAD ea 0x0000000030005000 result success row "), std::string::npos) << calls;
  EXPECT_NE(calls.find("op invalidate reason SLBIE where slbie"), std::string::npos) << calls;

  // "set" of a pattern that matches nothing creates nothing.
  EXPECT_EQ(r.run(ERAT_TriggerSetMatchingCmd, {"nothing", "record"}), TCL_OK);
  EXPECT_EQ(r.run(ERAT_TriggerClearMatchingCmd, {".*"}), TCL_OK);
  EXPECT_EQ(r.run(ERAT_TriggerListMatchingCmd, {".*"}), TCL_OK);
  EXPECT_EQ(r.result(), "0:0_dERAT.0 {enable 0 proc none}");
  EXPECT_EQ(r.run(ERAT_TriggerListMatchingCmd, {"["}), TCL_ERROR);
}

// A procedure text with words of its own is a command prefix; a machine
// named with Tcl syntax is passed as a plain word, never evaluated.
TEST(TranslateTrigger, TriggerTextIsNeverEvaluatedAsAScript) {
  TriggerRig r;
  char odd[] = "m[set ::hit 1]";
  char* saved = r.machine()->name;
  r.machine()->name = odd;
  EXPECT_EQ(r.run(TLB_TriggerSetMatchingCmd, {".*", "record prefix"}), TCL_OK);
  ASSERT_EQ(r.translate(kEa), 0);
  r.machine()->name = saved;
  EXPECT_NE(Tcl_Eval(r.interp, "set ::hit"), TCL_OK);  // never set
  EXPECT_NE(r.calls().find("prefix sim {m[set ::hit 1]} mcm 0"), std::string::npos) << r.calls();
  Tcl_Eval(r.interp, "lindex $::calls 0 2");
  EXPECT_STREQ(Tcl_GetStringResult(r.interp), odd);
}

}  // namespace
