// Processor statistics: the three reports, reset, the privilege-state
// instruction tables and the registration of the processor's event.
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <tcl.h>

#include "common/common/runtime/zorva_stats.h"
#include "common/processor/core/run/ppc_stat.h"
#include "common/processor/core/processor.h"
#include "tests/unit/processor/loop_test_support.h"

using loop_test::MessageCapture;

namespace {

// Ties a statistics record to a thread record: PPCStats_New fills in thread->stats, and
// PPCStats_Free runs in the destructor body, before the unique_ptr releases the thread that the
// call still needs.
struct StatThread {
  std::unique_ptr<ThreadState> thread = std::make_unique<ThreadState>();
  StatThread() { PPCStats_New(thread.get()); }
  ~StatThread() { PPCStats_Free(thread.get()); }
  PPCStats* stats() { return thread->stats; }
};

// Splits at whitespace runs, so a trailing space gives no empty last word; the export test
// therefore checks that space separately.
std::vector<std::string> Words(const std::string& list) {
  std::istringstream in(list);
  std::vector<std::string> words;
  for (std::string w; in >> w;) words.push_back(w);
  return words;
}

// The export is a flat list of name and value pairs, and 34 names make the 68 words. Adding or
// dropping a counter changes both the count and the table of names.
TEST(PPCStatsExport, AFreshThreadExports68Words) {
  pell_test::Simulator sim;
  StatThread s;
  Tcl_Interp* interp = sim.interp();
  PPCStats_Export(interp, s.thread.get(), s.stats());
  const std::string text = Tcl_GetStringResult(interp);
  const std::vector<std::string> words = Words(text);
  // Must be an ASSERT, because the loop below indexes up to words[67].
  ASSERT_EQ(words.size(), 68u) << text;
  const std::vector<std::string> names = {
      "ALU_ops",      "SPR_moves",        "FP_ops",           "FP_FMA",
      "FP_loads",     "FP_stores",        "Data_loads",       "Data_stores",
      "VMX32_ops",    "VMX32_FP_ops",     "VMX32_FP_FMA",     "VMX32_loads",
      "VMX32_stores", "VMX_FAKE_2DP_ops", "VMX_FAKE_2DP_FMA", "VMX_FAKE_4DP_ops",
      "VMX_FAKE_4DP_FMA", "Total_branches", "Unconditional_branches", "Taken_branches",
      "Fall_through_branches", "Condition_register_logical_ops", "IERAT_hits", "IERAT_misses",
      "DERAT_hits", "DERAT_misses", "ISLB_hits", "ISLB_misses",
      "DSLB_hits", "DSLB_misses", "ITLB_hits", "ITLB_misses",
      "DTLB_hits", "DTLB_misses"};
  // Name i stands at word 2i and its value right after it: Total_branches is names[17], so it is
  // read from words 34 and 35.
  for (size_t i = 0; i < names.size(); ++i) {
    EXPECT_EQ(words[2 * i], names[i]);
    EXPECT_EQ(words[2 * i + 1], "0") << names[i];
  }
  EXPECT_EQ(text.back(), ' ');
}

// Total_branches has no slot set here; it is derived from taken plus fall-through, 2 + 5 = 7. The
// space that ends a searched text also pins the end of the number, so 9 cannot match the start of
// 90.
TEST(PPCStatsExport, ValuesComeFromTheirSlots) {
  pell_test::Simulator sim;
  StatThread s;
  s.stats()->slot[PPCSTAT_TAKEN_BRANCHES] = 2;
  s.stats()->slot[PPCSTAT_FALL_THROUGH_BRANCHES] = 5;
  s.stats()->slot[PPCSTAT_VMX_FAKE_4DP_FMA] = 9;
  s.stats()->slot[PPCSTAT_DTLB_MISSES] = 11;
  Tcl_Interp* interp = sim.interp();
  PPCStats_Export(interp, s.thread.get(), s.stats());
  const std::string text = Tcl_GetStringResult(interp);
  EXPECT_NE(text.find("VMX_FAKE_4DP_FMA 9 "), std::string::npos) << text;
  EXPECT_NE(text.find("Total_branches 7 "), std::string::npos) << text;
  EXPECT_NE(text.find("Taken_branches 2 Fall_through_branches 5 "), std::string::npos) << text;
  EXPECT_NE(text.find("DTLB_hits 0 DTLB_misses 11 "), std::string::npos) << text;
}

// With no instruction counted, the denominators are zero, as in 0/(0+0), and the report must still
// print 0.000 instead of dividing.
TEST(PPCStatsPrint, AFreshThreadPrintsZeros) {
  StatThread s;
  MessageCapture out;
  PPCStats_Print(s.thread.get(), s.stats());
  EXPECT_TRUE(out.contains("\n::::::::::: Stats of Proc 0 ::::::::::\n--------------- Absolutes"));
  EXPECT_TRUE(out.contains("  Instructions : 0\n"));
  EXPECT_TRUE(out.contains("\n\n----------------Instruction Mix ----------------------------\n"));
  EXPECT_TRUE(out.contains("  Percentage ALU ops :  0.000\n"));
  EXPECT_TRUE(out.contains("          Percentage Taken Branches :  0.000 (0/(0+0))\n"));
  EXPECT_TRUE(out.contains("  Data TLB: hits=0, misses=0, miss_rate= 0.000\n"));
  EXPECT_TRUE(out.contains("  Alignment Raised       : 0\n"));
  // Both fake vector pairs are zero, so their lines are left out altogether instead of being
  // printed as 0.
  EXPECT_FALSE(out.contains("VMX FAKE")) << out.text();
  // Every percentage is 0: nothing but " 0.000" after each "Percentage".
  EXPECT_EQ(out.count(" 0.000"), out.count("Percentage") + out.count("miss_rate"));
}

// The instruction total counts taken and fall-through branches, 2 + 1 = 3. The conditional slot
// describes the same branches again and must not be added, or the total would be 6. The taken
// share is 2/3, printed as 66.667.
TEST(PPCStatsPrint, BranchMixOfTwoTakenAndOneFallThrough) {
  StatThread s;
  s.stats()->slot[PPCSTAT_CONDITIONAL_BRANCHES] = 3;
  s.stats()->slot[PPCSTAT_TAKEN_BRANCHES] = 2;
  s.stats()->slot[PPCSTAT_FALL_THROUGH_BRANCHES] = 1;
  MessageCapture out;
  PPCStats_Print(s.thread.get(), s.stats());
  EXPECT_TRUE(out.contains("  Instructions : 3\n")) << out.text();
  EXPECT_TRUE(out.contains("  Total branches : 3\n"));
  EXPECT_TRUE(out.contains("  Conditional branches : 3\n"));
  EXPECT_TRUE(out.contains("  Taken branches (includes Unconditional) : 2\n"));
  EXPECT_TRUE(out.contains("  Fall-through branches : 1\n"));
  EXPECT_TRUE(out.contains("          Percentage Taken Branches : 66.667 (2/(2+1))\n")) << out.text();
  EXPECT_TRUE(out.contains("    Percentage Conditional Branches : 100.000\n")) << out.text();
  EXPECT_TRUE(out.contains("  Percentage Branch ops : 100.000\n")) << out.text();
}

// One non-zero member is enough to print both lines of its pair, the zero one included, while the
// other pair must not appear anywhere in the output.
TEST(PPCStatsPrint, FakeVectorLinesOnlyForANonZeroPair) {
  struct Case {
    int slot;
    std::vector<const char*> present;
    std::vector<const char*> absent;
  } cases[] = {
      {PPCSTAT_VMX_FAKE_2DP_FMA,
       {"  VMX FAKE 2DP ops : 0\n", "  VMX FAKE 2DP FMA : 4\n", "  Percentage VMX FAKE 2DP ops :",
        "              fake 2DP FMA : 4 ("},
       {"4DP"}},
      {PPCSTAT_VMX_FAKE_4DP_OPS,
       {"  VMX FAKE 4DP ops : 4\n", "  VMX FAKE 4DP FMA : 0\n", "              fake 4DP ops : 4 (100.000%, 100.000% of total)\n"},
       {"2DP"}},
  };
  // A new thread for each case keeps the 4 of one case out of the next. One capture collects both
  // reports, so a text in the present list may come from either of them.
  for (const Case& c : cases) {
    StatThread s;
    s.stats()->slot[c.slot] = 4;
    MessageCapture out;
    PPCStats_Print(s.thread.get(), s.stats());
    PPCStats_Print_InstMix(s.thread.get(), s.stats());
    for (const char* text : c.present) EXPECT_TRUE(out.contains(text)) << text << "\n" << out.text();
    for (const char* text : c.absent) EXPECT_FALSE(out.contains(text)) << text << "\n" << out.text();
  }
}

// The total is 6 + 2 + 2 = 10. Floating-point operations and loads together form the FLOPs group,
// 4 of 10 or 40%. An inner line gives its share of the group first and of the total second: 2 of 4
// is 50%, 2 of 10 is 20%.
TEST(PPCStatsPrint, InstructionMixReport) {
  StatThread s;
  s.stats()->slot[PPCSTAT_ALU_OPS] = 6;
  s.stats()->slot[PPCSTAT_FP_OPS] = 2;
  s.stats()->slot[PPCSTAT_FP_LOADS] = 2;
  MessageCapture out;
  PPCStats_Print_InstMix(s.thread.get(), s.stats());
  EXPECT_TRUE(out.contains("----------------------- PPC Inst Mix Stats -------------------------\n"
                           "Inst Executed  : 10\n"
                           "                   ALU ops : 6 (60.000%)\n"))
      << out.text();
  EXPECT_TRUE(out.contains("\nFLOPs Executed : 4 (40.000%)\n"
                           "                    fp ops : 2 (50.000%, 20.000% of total)\n"))
      << out.text();
  EXPECT_TRUE(out.contains("\nVMX32 Executed : 0 ( 0.000%)\n")) << out.text();
  EXPECT_TRUE(out.contains("--------------------------------------------------------------------\n"));
}

TEST(PPCStatsReset, EveryCounterIsZeroAfterwards) {
  StatThread s;
  // Starting at 1 gives slot 0 a non-zero value too, so a reset that skipped it would be noticed.
  for (int i = 0; i < PPCSTAT_SLOTS; ++i) s.stats()->slot[i] = static_cast<uint64_t>(i) + 1;
  PPCStats_Reset(s.thread.get());
  for (int i = 0; i < PPCSTAT_SLOTS; ++i) EXPECT_EQ(s.stats()->slot[i], 0u) << "slot " << i;
  // Counting after the reset shows that the record stays attached to the thread and usable.
  PPCStats_Count_Slot(s.thread.get(), PPCSTAT_DELIVERED);
  PPCStats_Count_Slot(s.thread.get(), PPCSTAT_SLOTS);  // outside the record: ignored
  EXPECT_EQ(s.stats()->slot[PPCSTAT_DELIVERED], 1u);
}

// The second argument is an MSR value. PR (0x4000) selects the problem table, HV without PR the
// hypervisor table, and neither of them the supervisor table; the last value has only the 64-bit
// mode bit set, which plays no part.
TEST(PPCStatsImix, TableByPrivilegeState) {
  StatThread s;
  ThreadState* t = s.thread.get();
  uint64_t tables[3][1];
  // Only the addresses are compared, so the three arrays need to be distinct but need no contents.
  for (int i = 0; i < 3; ++i) t->imix[i] = tables[i];
  EXPECT_EQ(Thread_Imix_Table(t, 0x4000), t->imix[IMIX_PROBLEM]);
  EXPECT_EQ(Thread_Imix_Table(t, 0x1000000000004000ull), t->imix[IMIX_PROBLEM]);  // PR wins over HV
  EXPECT_EQ(Thread_Imix_Table(t, 0x1000000000000000ull), t->imix[IMIX_HYPERVISOR]);
  EXPECT_EQ(Thread_Imix_Table(t, 0x8000000000000000ull), t->imix[IMIX_SUPERVISOR]);
}

// The registry head and the event id are globals, so the test saves them and puts its own lists in
// their place.
TEST(PPCStatsEvents, RegistrationTakesTheNextIdAtTheEnd) {
  ST_EVENT_INFO* saved_head = ST_EventInfo_Head;
  const int64_t saved_id = ST_Cpu_Instruction_Complete_Id;
  ST_EVENT_INFO first{nullptr, 0, 1, const_cast<char*>("tlb-miss")};
  ST_EventInfo_Head = &first;
  ST_Register_Cpu_Events();
  // The list holds id 1 only, so the new event gets 2 and is linked behind that entry.
  EXPECT_EQ(ST_Cpu_Instruction_Complete_Id, 2);
  ASSERT_NE(first.next, nullptr);
  EXPECT_STREQ(first.next->name, "cpu-instruction-complete");
  EXPECT_EQ(first.next->parent_id, 0u);
  // Registration allocated both the name and the node. The name goes first because it is reached
  // through the node; the first entry is a local and is not freed.
  Tracked_Free(first.next->name, __FILE__, __LINE__);
  Tracked_Free(first.next, __FILE__, __LINE__);

  // A full registry refuses it.
  std::vector<ST_EVENT_INFO> many(999);
  // Builds a chain with ids 1 to 999 whose last entry has a null next, so a node appended despite
  // the refusal would show up there.
  for (size_t i = 0; i < many.size(); ++i) {
    many[i].id = i + 1;
    many[i].next = i + 1 < many.size() ? &many[i + 1] : nullptr;
  }
  ST_EventInfo_Head = &many[0];
  MessageCapture out;
  ST_Register_Cpu_Events();
  EXPECT_EQ(ST_Cpu_Instruction_Complete_Id, -1);
  EXPECT_TRUE(out.contains("too many event IDs, 999")) << out.text();
  EXPECT_EQ(many.back().next, nullptr);

  // The head must not go on pointing into the local vector after the test returns.
  ST_EventInfo_Head = saved_head;
  ST_Cpu_Instruction_Complete_Id = saved_id;
}

}  // namespace
