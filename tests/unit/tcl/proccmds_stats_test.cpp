// Statistics: event registration and its limits, the accounting-centre
// tree and its release, process switches, the attribute table and the
// value printers' arithmetic.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <map>
#include <string>

#include "common/common/runtime/stat_accounting.h"
#include "common/common/runtime/stats_control.h"
#include "common/common/runtime/trackpid.h"
#include "common/common/runtime/zorva_stats.h"
#include "common/machines/machine/generic_machine.h"
#include "common/processor/core/run/ppc_stat.h"
#include "common/processor/core/processor.h"
#include "common/processor/core/registers/reg_override.h"
#include "common/tcl/commands/stats_cmds.h"
#include "common/tsim/src/tsim.h"
#include "common/utils/tracked_alloc.h"

namespace {

// Keeps the process's registrations and root aside while a test works on
// its own.
class StatsState : public ::testing::Test {
 protected:
  void SetUp() override {
    head_ = ST_EventInfo_Head;
    tail_ = ST_EventInfo_Tail;
    next_ = ST_EventId_Next;
    root_ = ST_Root;
    ST_EventInfo_Head = ST_EventInfo_Tail = nullptr;
    ST_EventId_Next = 1;
    ST_Root = nullptr;
  }
  void TearDown() override {
    ST_FreeEvents();
    ST_AC_Delete(ST_Root);
    ST_EventInfo_Head = head_;
    ST_EventInfo_Tail = tail_;
    ST_EventId_Next = next_;
    ST_Root = root_;
  }

 private:
  ST_EVENT_INFO* head_;
  ST_EVENT_INFO* tail_;
  uint64_t next_;
  ST_AC_s* root_;
};

TEST_F(StatsState, IdsCountFromOneAndStopAt998) {
  EXPECT_EQ(ST_RegisterEvent("a", 0), 1u);
  EXPECT_EQ(ST_RegisterEvent("b", 1), 2u);
  ASSERT_NE(ST_FindEvent(2), nullptr);
  EXPECT_STREQ(ST_FindEvent(2)->name, "b");
  EXPECT_EQ(ST_FindEvent(2)->parent_id, 1u);
  for (uint64_t id = 3; id <= ST_MAX_EVENT_ID; ++id) ASSERT_EQ(ST_RegisterEvent("x", 0), id);
  // Id 999 would still fit the 1000 slots, but the table stops at 998.
  EXPECT_EQ(ST_RegisterEvent("one too many", 0), 0u);
  EXPECT_EQ(ST_FindEvent(999), nullptr);
  EXPECT_EQ(ST_EventInfo_Tail->id, ST_MAX_EVENT_ID);
}

TEST_F(StatsState, RegistrationsLinkedByHandKeepTheIdsInOrder) {
  EXPECT_EQ(ST_RegisterEvent("first", 0), 1u);
  // A module that appends its own record (as the processor's does).
  auto* own = static_cast<ST_EVENT_INFO*>(std::calloc(1, sizeof(ST_EVENT_INFO)));
  own->id = 2;
  own->name = Tracked_Strdup("own", __FILE__, __LINE__);
  ST_EventInfo_Head->next = own;
  own->next = nullptr;
  EXPECT_EQ(ST_RegisterEvent("third", 0), 3u);
  EXPECT_EQ(own->next, ST_EventInfo_Tail);
  // The hand-made record was not tracked: unlink it before the list goes.
  own->next = nullptr;
  ST_EventInfo_Head->next = ST_EventInfo_Tail;
  Tracked_Free(own->name, __FILE__, __LINE__);
  std::free(own);
}

// One step of the start-up on its own, on an empty registry: what the full
// start-up registers besides would hide what this step registers first.
TEST_F(StatsState, InitRootRegistersBeforeTheRootAndLeavesCountingOff) {
  const int64_t saved_id = ST_Cpu_Instruction_Complete_Id;
  const int saved_switch = Stats_Enabled;
  Stats_Enabled = 1;
  ST_InitRoot();
  EXPECT_EQ(Stats_Enabled, 0);
  Stats_Enabled = saved_switch;
  ST_Cpu_Instruction_Complete_Id = saved_id;
  ASSERT_NE(ST_Root, nullptr);
  EXPECT_STREQ(ST_Root->name, "root");
  EXPECT_EQ(ST_Root->slot_count, ST_AC_SLOTS);
  ASSERT_NE(ST_EventInfo_Head, nullptr);
  EXPECT_STREQ(ST_EventInfo_Head->name, "cpu-instruction-complete");
}

// Allocation balance of the tracking calls while a hook is installed.
std::map<void*, std::string> g_live;
void* count_malloc(size_t total, size_t, const char* tag, const char*, int) {
  void* p = std::malloc(total ? total : 1);
  g_live[p] = tag;
  return p;
}
void* count_calloc(size_t total, size_t, const char* tag, const char*, int) {
  void* p = std::calloc(1, total ? total : 1);
  g_live[p] = tag;
  return p;
}
void count_free(void* p, const char*, int) {
  if (!p) return;
  g_live.erase(p);
  std::free(p);
}

TEST_F(StatsState, DeletingACentreFreesItsWholeTree) {
  g_live.clear();
  Set_MemMgmt_Hooks(count_free, count_malloc, count_calloc, nullptr);
  ST_AC_s* root = ST_AC_Create("root", nullptr);
  ST_AC_s* a = ST_AC_Create("a", root);
  ST_AC_s* b = ST_AC_Create("b", root);
  ST_AC_Create("a1", a);
  ST_AC_Create("a2", a);
  ST_AC_Create("b1", b);
  // A new child goes in front.
  EXPECT_EQ(root->children, b);
  EXPECT_EQ(b->next, a);
  EXPECT_STREQ(a->children->name, "a2");
  ASSERT_EQ(g_live.size(), 18u);  // record, slots and name for six centres
  ST_AC_Delete(root);
  Set_MemMgmt_Hooks(nullptr, nullptr, nullptr, nullptr);
  EXPECT_TRUE(g_live.empty()) << g_live.begin()->second;
}

TEST_F(StatsState, QuitFreesRegistrationsAndTheTree) {
  g_live.clear();
  Set_MemMgmt_Hooks(count_free, count_malloc, count_calloc, nullptr);
  ST_Root = ST_AC_Create("root", nullptr);
  ST_AC_Create("job", ST_Root);
  ST_RegisterEvent("e1", 0);
  ST_RegisterEvent("e2", 0);
  ST_Quit();
  Set_MemMgmt_Hooks(nullptr, nullptr, nullptr, nullptr);
  EXPECT_TRUE(g_live.empty());
  EXPECT_EQ(ST_Root, nullptr);
  EXPECT_EQ(ST_EventInfo_Head, nullptr);
  EXPECT_EQ(ST_EventInfo_Tail, nullptr);
  EXPECT_EQ(ST_RegisterEvent("again", 0), 1u);
}

TEST_F(StatsState, ProcessSwitchPicksTheTrackedCentreElseTheProcessors) {
  ST_Root = ST_AC_Create("root", nullptr);
  tsim* sim = tsim_new_default("switch");
  ASSERT_NE(sim, nullptr);
  tsim_job* job = job_new(sim, "cpu job", nullptr, [](void*) {}, nullptr);
  ASSERT_NE(job, nullptr);
  ProcessorState processor{};
  processor.accounting = ST_AC_Create("0:0", ST_Root);
  ThreadState thread{};
  thread.processor = &processor;
  thread.job = job;
  Track_PID_Add(4242, "guest");
  trackpid_s* tracked = Track_PID_Find(4242);
  ASSERT_NE(tracked, nullptr);
  ST_SwitchProcess(&thread, 4242);
  EXPECT_EQ(ST_Module_Data(job), reinterpret_cast<uintptr_t>(tracked->centre));
  ST_SwitchProcess(&thread, 7);
  EXPECT_EQ(ST_Module_Data(job), reinterpret_cast<uintptr_t>(processor.accounting));
  Track_PID_Release(4242);
  tsim_delete(sim);
}

TEST(ProccmdsStatsList, TableShape) {
  int rows = 0, shown = 0;
  for (int i = 0; i < STATS_LIST_MAX_ROWS && StatsList[i].stat_id != STATS_LIST_END; ++i) {
    EXPECT_EQ(StatsList[i].stat_id, static_cast<uint32_t>(i));
    ++rows;
    if (!StatsList[i].hidden) ++shown;
  }
  EXPECT_EQ(rows, 43);
  EXPECT_EQ(shown, 29);
  EXPECT_STREQ(StatsList[STATS_LIST_END].label, "NULL");
  EXPECT_EQ(StatsList_Find("ALU"), &StatsList[1]);
  EXPECT_EQ(StatsList_Find("alu"), nullptr);  // names are case-sensitive
  EXPECT_EQ(StatsList_Find(""), nullptr);     // the end row is not an attribute
  EXPECT_EQ(StatsList_Find("VMX_FAKE_4DP_FMAS"), &StatsList[42]);
}

TEST(ProccmdsStatsValues, RatesAndCounts) {
  PPCStats stats{};
  ThreadState thread{};
  thread.stats = &stats;
  char text[64];
  // Percentages of zero counts.
  ASSERT_TRUE(Stats_ThreadValue(&thread, 22, text, sizeof text));
  EXPECT_STREQ(text, "0.0000");
  stats.slot[PPCSTAT_ALU_OPS] = 3;
  stats.slot[PPCSTAT_DATA_LOADS] = 1;
  ASSERT_TRUE(Stats_ThreadValue(&thread, 1, text, sizeof text));
  EXPECT_STREQ(text, "3");
  ASSERT_TRUE(Stats_ThreadValue(&thread, 22, text, sizeof text));
  EXPECT_STREQ(text, "75.0000");
  ASSERT_TRUE(Stats_ThreadValue(&thread, 24, text, sizeof text));
  EXPECT_STREQ(text, "25.0000");
  // The predicted-branch count (27) includes the mispredicted ones (28).
  stats.slot[27] = 8;
  stats.slot[28] = 2;
  ASSERT_TRUE(Stats_ThreadValue(&thread, 26, text, sizeof text));
  EXPECT_STREQ(text, "25.0000");
  stats.slot[PPCSTAT_ITLB_HITS] = 3;
  stats.slot[PPCSTAT_ITLB_MISSES] = 1;
  ASSERT_TRUE(Stats_ThreadValue(&thread, 27, text, sizeof text));
  EXPECT_STREQ(text, "25.0000");
  // Rows without a thread value, and a thread without a record.
  for (uint32_t id : {0u, 12u, 19u, 29u, 33u, 40u, 42u}) EXPECT_FALSE(Stats_ThreadValue(&thread, id, text, sizeof text));
  thread.stats = nullptr;
  EXPECT_FALSE(Stats_ThreadValue(&thread, 1, text, sizeof text));
}

TEST(ProccmdsStatsValues, MachineCountersAndTheirRates) {
  GenericMachine machine{};
  machine.major_thread = -1;
  machine.stats[MACHINE_STAT_IMISS] = 1;
  machine.stats[MACHINE_STAT_IHIT] = 3;
  machine.stats[MACHINE_STAT_L2MISS] = 5;
  char text[64];
  ASSERT_TRUE(Stats_MachineValue(&machine, 12, text, sizeof text));
  EXPECT_STREQ(text, "1");
  ASSERT_TRUE(Stats_MachineValue(&machine, 19, text, sizeof text));
  EXPECT_STREQ(text, "25.0000");
  ASSERT_TRUE(Stats_MachineValue(&machine, 21, text, sizeof text));
  EXPECT_STREQ(text, "100.0000");
  EXPECT_FALSE(Stats_MachineValue(&machine, 34, text, sizeof text));  // thread-only row, no thread
  tsim* sim = tsim_new_default("clock");
  machine.sim = sim;
  ASSERT_TRUE(Stats_MachineValue(&machine, 0, text, sizeof text));
  EXPECT_STREQ(text, "0t");
  tsim_delete(sim);
}

}  // namespace
