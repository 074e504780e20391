// The machine's trigger operations: the firing record, the memory-trigger
// check with its range summary, the PC trigger table, PID tracking and the
// C-function actions of the programming interface.
#include <gtest/gtest.h>

#include <string>

#include "cmd_test_util.h"
#include "common/machines/record/machine_record.h"
#include "common/tcl/commands/machine_triggers.h"
#include "common/utils/base_object.h"
#include "common/utils/tracked_alloc.h"

namespace {

class MachineTriggerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(in_.eval("set ::calls {}\n"
                       "proc rec {args} { lappend ::calls [list rec {*}$args]; return 0 }\n"
                       "proc other {args} { lappend ::calls [list other {*}$args]; return 0 }\n"),
              TCL_OK);
    object_ = ObjectList_Register("0:0 odd [name]", OBJECT_KIND_THREAD, &dummy_);
  }
  void TearDown() override {
    Memory_Trigger_Clear_All_Effective(&m_);
    Memory_Trigger_Clear_All_Real(&m_);
    Triggers_Quit(&m_);
  }
  std::string calls() {
    in_.eval("set ::calls");
    std::string r = in_.result();
    in_.eval("set ::calls {}");
    return r;
  }
  void set_memory(uint64_t start, uint64_t end, uint32_t translate, uint32_t kinds, const char* proc = "rec") {
    Trigger_Action a{};
    a.kind = TRIGGER_ACTION_TCL;
    std::snprintf(a.procedure, sizeof a.procedure, "%s", proc);
    Memory_Trigger_Set(&m_, start, end, translate, kinds, &a);
  }
  int check(uint64_t address, uint32_t size, int access, uint64_t stamp, uint32_t translate = 0) {
    return Memory_Trigger_Check_Addr(&m_, nullptr, address, size, translate, access, object_, stamp);
  }

  Simulator in_;
  GenericMachine m_{};
  int dummy_ = 0;
  int object_ = 0;
};

// Fires once per instruction count and thread, including the first at
// count 1 and every one of consecutive counts.
TEST_F(MachineTriggerTest, FiringRecordFiresOncePerInstruction) {
  Trigger_FiringRecord r{};
  struct Case {
    int object;
    uint64_t stamp;
    bool fires;
  } cases[] = {
      {3, 1, true},    // first hit at count 1: never fired before
      {3, 1, false},   // a second check of the same instruction
      {3, 2, true},    // the very next instruction (a one-instruction loop)
      {3, 3, true},
      {5, 3, true},    // another thread at the same count
      {3, 0, true},    // count 0 is a count like any other
      {3, 0, false},
  };
  for (const Case& c : cases) EXPECT_EQ(Trigger_Stamp(&r, c.object, c.stamp), c.fires) << c.object << "@" << c.stamp;
  EXPECT_GE(r.count, 6);
  Trigger_FiringRecord_Free(&r);
  EXPECT_EQ(r.stamps, nullptr);
}

TEST_F(MachineTriggerTest, MemoryRangeEdges) {
  set_memory(0x1000, 0x1FFF, 0, MEMTRIG_WRITE);
  struct Case {
    uint64_t address;
    uint32_t size;
    int access;
    bool fires;
  } cases[] = {
      {0x1FFC, 8, 1, true},   // reaches in from below the end
      {0x0FFC, 8, 1, true},   // reaches in from below the start
      {0x2000, 8, 1, false},  // the first byte past the end
      {0x0FF8, 8, 1, false},  // ends just before the start
      {0x1800, 4, 0, false},  // a load: the write trigger only
      {0x1800, 4, 2, false},  // a fetch never fires
      {0x1800, 4, 6, false},  // nor a cache operation
  };
  uint64_t stamp = 10;
  for (const Case& c : cases) {
    check(c.address, c.size, c.access, stamp++);
    EXPECT_EQ(!calls().empty(), c.fires) << std::hex << c.address << " kind " << c.access;
  }
}

TEST_F(MachineTriggerTest, ReadWriteIsTwoRecordsAndAStoreFiresTheWriteOne) {
  set_memory(0x100, 0x1FF, 1, MEMTRIG_READ | MEMTRIG_WRITE);
  ASSERT_NE(m_.triggers, nullptr);
  Memory_Trigger* first = m_.triggers->mem_head;
  ASSERT_NE(first, nullptr);
  ASSERT_NE(first->next, nullptr);
  EXPECT_EQ(first->kind, 0u);        // write first
  EXPECT_EQ(first->next->kind, 1u);  // then read
  EXPECT_EQ(m_.triggers->mem_enabled_count, 2u);
  check(0x180, 4, 1, 1, 1);
  EXPECT_EQ(calls(), "{rec {address 0x0000000000000180 {0:0 odd [name]} type W translate 1}}");
  check(0x180, 4, 0, 2, 1);
  EXPECT_EQ(calls(), "{rec {address 0x0000000000000180 {0:0 odd [name]} type R translate 1}}");
  check(0x180, 4, 0, 3, 0);  // a real-address access: another group
  EXPECT_EQ(calls(), "");
  EXPECT_EQ(first->last_address, 0x180u);
  EXPECT_EQ(first->last_size, 4u);
}

TEST_F(MachineTriggerTest, TwoMatchingTriggersFireInDefinitionOrder) {
  set_memory(0x100, 0x1FF, 0, MEMTRIG_WRITE, "rec");
  set_memory(0x180, 0x2FF, 0, MEMTRIG_WRITE, "second");
  // The status of the last procedure called is the check's result.
  ASSERT_EQ(in_.eval("proc second {args} { lappend ::calls second; error no }"), TCL_OK);
  {
    OutputCapture quiet;
    EXPECT_EQ(check(0x1FC, 8, 1, 1), TCL_ERROR);
  }
  const std::string c = calls();
  EXPECT_EQ(c.find("rec"), 1u) << c;
  EXPECT_NE(c.find("second"), std::string::npos) << c;
}

// A range beginning at 0 must not be cut off by the summary of its group
// when another trigger of the group starts higher.
TEST_F(MachineTriggerTest, SummaryNeverRejectsAMatchingAccess) {
  set_memory(0x8000, 0x8FFF, 0, MEMTRIG_WRITE, "other");
  set_memory(0x0, 0xFF, 0, MEMTRIG_WRITE, "rec");
  check(0x10, 4, 1, 1);
  EXPECT_EQ(calls(), "{rec {address 0x0000000000000010 {0:0 odd [name]} type W translate 0}}");
  check(0x9000, 4, 1, 2);  // above every range
  EXPECT_EQ(calls(), "");
}

TEST_F(MachineTriggerTest, ClearRangeRemovesTheKindsAskedAndKeepsACopy) {
  set_memory(0x100, 0x1FF, 0, MEMTRIG_READ | MEMTRIG_WRITE, "rec");
  set_memory(0x100, 0x1FF, 1, MEMTRIG_WRITE, "other");
  Memory_Trigger* removed = Memory_Trigger_Clear_Range(&m_, 0x100, 0x1FF, MEMTRIG_READ);
  ASSERT_NE(removed, nullptr);
  EXPECT_STREQ(removed->action.procedure, "rec");
  EXPECT_EQ(m_.triggers->mem_enabled_count, 2u);
  EXPECT_EQ(Memory_Trigger_Clear_Range(&m_, 0x100, 0x1FE, MEMTRIG_WRITE), nullptr);  // ends differ
  removed = Memory_Trigger_Clear_Range(&m_, 0x100, 0x1FF, MEMTRIG_WRITE);
  ASSERT_NE(removed, nullptr);
  EXPECT_STREQ(removed->action.procedure, "other");  // both write triggers went; the copy is the last
  EXPECT_EQ(m_.triggers->mem_enabled_count, 0u);
  EXPECT_EQ(m_.triggers->mem_head, nullptr);
  EXPECT_EQ(m_.triggers->mem_tail, nullptr);
}

TEST_F(MachineTriggerTest, ClearAllEffectiveAndRealSplitByTranslateFlag) {
  set_memory(0x100, 0x1FF, 0, MEMTRIG_WRITE, "rec");
  set_memory(0x100, 0x1FF, 1, MEMTRIG_WRITE, "other");
  Memory_Trigger_Clear_All_Effective(&m_);
  ASSERT_NE(m_.triggers->mem_head, nullptr);
  EXPECT_EQ(m_.triggers->mem_head->translate, 0u);
  EXPECT_EQ(m_.triggers->mem_head->next, nullptr);
  Memory_Trigger_Clear_All_Real(&m_);
  EXPECT_EQ(m_.triggers->mem_head, nullptr);
  EXPECT_EQ(m_.triggers->mem_summary[0].count, 0u);
}

int g_callback_calls = 0;
int Callback(void* argument, ThreadState*, uint64_t address, uint32_t length, int flag) {
  ++g_callback_calls;
  return static_cast<int>(reinterpret_cast<uintptr_t>(argument) + address + length + static_cast<uint64_t>(flag));
}

TEST_F(MachineTriggerTest, CFunctionActionsAndTheirProgrammingInterfaceClears) {
  trigger_callback cb{Callback, reinterpret_cast<void*>(100)};
  Trigger_Action a{};
  a.kind = TRIGGER_ACTION_CALLBACK;
  a.callback = &cb;
  PC_Trigger_Set(&m_, 0x2000, &a);
  RealPC_Trigger_Set(&m_, 0x3000, &a);
  g_callback_calls = 0;
  // The real-PC check gives the action's result: argument + address + 4 + 1.
  EXPECT_EQ(Trigger_Find_RealPC_And_Doit(&m_, 0x3000, nullptr), 100 + 0x3000 + 4 + 1);
  EXPECT_EQ(Trigger_Find_PCs(&m_, 0x2000, nullptr, 0), 1);  // only a test
  EXPECT_EQ(g_callback_calls, 1);
  EXPECT_EQ(Trigger_Find_PCs(&m_, 0x2004, nullptr, 1), 0);
  Trigger_Clear_All_PC(&m_);
  Trigger_Clear_All_RealPC(&m_);
  EXPECT_EQ(m_.triggers->pc_count, 0u);
  EXPECT_EQ(m_.triggers->real_pc_count, 0u);
  EXPECT_EQ(Trigger_Find_PC(&m_, 0x2000), nullptr);
  // A C memory trigger on an object that is not a thread warns, calls nothing.
  Memory_Trigger_Set(&m_, 0x10, 0x10, 0, MEMTRIG_WRITE, &a);
  const int machine_row = ObjectList_Register("not-a-thread", OBJECT_KIND_MACHINE, &dummy_);
  OutputCapture out;
  EXPECT_EQ(Memory_Trigger_Check_Addr(&m_, nullptr, 0x10, 1, 0, 1, machine_row, 1), 0);
  EXPECT_EQ(g_callback_calls, 1);
  EXPECT_NE(out.text().find("C trigger callback don't work with non-ThreadState objects"), std::string::npos);
}

TEST_F(MachineTriggerTest, PcTriggersOnOneAddressFireNewestAndGoNewestFirst) {
  Trigger_Action a{};
  a.kind = TRIGGER_ACTION_TCL;
  std::snprintf(a.procedure, sizeof a.procedure, "rec");
  PC_Trigger_Set(&m_, 0x4000, &a);
  std::snprintf(a.procedure, sizeof a.procedure, "other");
  PC_Trigger_Set(&m_, 0x4000, &a);
  EXPECT_EQ(m_.triggers->pc_count, 2u);
  EXPECT_EQ(Trigger_Find_PCs(&m_, 0x4000, nullptr, 1), 1);
  EXPECT_EQ(calls(), "{other {address 0x0000000000004000 mcm 0 cpu 0 thread 0}}");
  PC_TriggerEntry* e = PC_Trigger_Remove(&m_, 0x4000);
  ASSERT_NE(e, nullptr);
  EXPECT_STREQ(e->action.procedure, "other");
  PC_TriggerEntry_Free(e);
  e = PC_Trigger_Remove(&m_, 0x4000);
  ASSERT_NE(e, nullptr);
  EXPECT_STREQ(e->action.procedure, "rec");
  PC_TriggerEntry_Free(e);
  EXPECT_EQ(PC_Trigger_Remove(&m_, 0x4000), nullptr);
  EXPECT_EQ(m_.triggers->pc_count, 0u);
}

TEST_F(MachineTriggerTest, PidEntriesAreStoredFoundAndRemovedNewestFirst) {
  auto add = [&](uint64_t pid, const char* proc) {
    auto* e = static_cast<PID_TrackEntry*>(
        Tracked_Calloc(sizeof(PID_TrackEntry), sizeof(PID_TrackEntry), "PID_TrackEntry", __FILE__, __LINE__));
    e->link.key1 = pid;
    std::snprintf(e->procedure, sizeof e->procedure, "%s", proc);
    PID_Track_Add(&m_, e);
  };
  EXPECT_EQ(PID_Track_Find(&m_, 7), nullptr);
  add(7, "a");
  add(7, "b");
  add(9, "c");
  ASSERT_NE(PID_Track_Find(&m_, 7), nullptr);
  EXPECT_STREQ(PID_Track_Find(&m_, 7)->procedure, "b");
  EXPECT_EQ(PID_Track_Check(&m_, nullptr, 9), 1);
  EXPECT_EQ(calls(), "");  // the check calls nothing
  for (const char* want : {"b", "a"}) {
    PID_TrackEntry* e = PID_Track_Remove(&m_, 7);
    ASSERT_NE(e, nullptr);
    EXPECT_STREQ(e->procedure, want);
    Tracked_Free(e, __FILE__, __LINE__);
  }
  EXPECT_EQ(PID_Track_Remove(&m_, 7), nullptr);
  EXPECT_EQ(m_.triggers->pid_count, 1u);
  Tracked_Free(PID_Track_Remove(&m_, 9), __FILE__, __LINE__);
}

}  // namespace
