// Statistics control, process tracking and Size_Print.
#include <gtest/gtest.h>

#include <string>

#include "common/common/runtime/size_print.h"
#include "common/common/runtime/stats_control.h"
#include "common/common/runtime/trackpid.h"
#include "common/common/runtime/zorva_stats.h"
#include "common/utils/sim_error.h"
#include "common/utils/tracked_alloc.h"
#include "tests/support/message_capture.h"

namespace {

// A root with one child and two registered events (ids 1 and 2).
class StatsTree : public ::testing::Test {
 protected:
  ST_EVENT_INFO e1{nullptr, 0, 1, const_cast<char*>("cpu-instruction-complete")};
  ST_EVENT_INFO e2{nullptr, 0, 2, const_cast<char*>("tlb-miss")};
  ST_AC_s* root = nullptr;
  ST_AC_s* child = nullptr;
  pell_test::MessageCapture printed;

  void SetUp() override {
    e1.next = &e2;
    ST_EventInfo_Head = &e1;
    root = ST_AC_New(Tracked_Strdup("root", __FILE__, __LINE__), 1000);
    child = ST_AC_New(Tracked_Strdup("job0", __FILE__, __LINE__), 1000);
    // The child is linked in by hand, so the one ST_AC_Delete(root) in TearDown frees both
    // centres.
    root->children = child;
    ST_Root = root;
  }
  void TearDown() override {
    // The globals are cleared first: root is about to be freed, and e1 and e2 end with the fixture
    // object, so pointers left here would dangle in the next test.
    ST_Root = nullptr;
    ST_EventInfo_Head = nullptr;
    ST_AC_Delete(root);  // and its child
  }
};

TEST_F(StatsTree, DumpShowsCountedEventsAndAverages) {
  // The first two fields are count and ticks, so this slot averages 10 / 4 = 2.50. The child's
  // slot has a count but no ticks, and its line then carries no average.
  root->slots[1] = {4, 10, 0, 0};
  child->slots[2] = {3, 0, 0, 0};
  Stats_PrintAll();
  EXPECT_EQ(printed.text(),
            "\nZorva statistics:\n"
            " **** dump for root ****\n"
            "  cpu-instruction-complete: count = 4, average ticks = 2.50\n"
            " **** dump for job0 ****\n"
            "  tlb-miss: count = 3\n");
}

TEST_F(StatsTree, ResetClearsCountsAndTickTotalsEverywhere) {
  // The reset clears count, ticks and start_job but leaves start_time, so the 77 must survive
  // while the 5 becomes 0.
  root->slots[1] = {4, 10, 77, 5};
  child->slots[2] = {3, 9, 88, 6};
  Stats_ResetAll();
  EXPECT_EQ(root->slots[1].count, 0u);
  EXPECT_EQ(root->slots[1].ticks, 0u);
  EXPECT_EQ(root->slots[1].start_time, 77u);
  EXPECT_EQ(root->slots[1].start_job, 0u);
  EXPECT_EQ(child->slots[2].count, 0u);
  EXPECT_EQ(child->slots[2].ticks, 0u);
  // Counting again averages only what came after the reset.
  child->slots[2].count = 1;
  child->slots[2].ticks = 2;
  printed.clear();
  // Dumping one centre prints no statistics heading, unlike Stats_PrintAll.
  Stats_Dump(child);
  EXPECT_EQ(printed.text(), " **** dump for job0 ****\n  tlb-miss: count = 1, average ticks = 2.00\n");
}

TEST_F(StatsTree, StartAndStopSetTheSwitch) {
  // This relies on the switch being on at the start, and the test leaves it on again for those
  // that follow.
  EXPECT_EQ(Stats_Enabled, 1);
  Stats_Stop();
  EXPECT_EQ(Stats_Enabled, 0);
  Stats_Start();
  EXPECT_EQ(Stats_Enabled, 1);
}

TEST_F(StatsTree, TrackedProcessesAreCountedAndGetACentre) {
  // The first add for a pid makes the record and puts a centre with the process name in front of
  // the root's children, so ST_Root has to be set by then.
  Track_PID_Add(42, "init");
  trackpid_s* r = Track_PID_Find(42);
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r->ref_count, 1);
  ASSERT_NE(r->centre, nullptr);
  EXPECT_STREQ(r->centre->name, "init");
  EXPECT_EQ(root->children, r->centre);  // first among the root's children
  EXPECT_EQ(r->centre->next, child);
  Track_PID_Add(42, "other");
  EXPECT_EQ(r->ref_count, 2);
  EXPECT_EQ(root->children, r->centre);  // no second centre
  Track_PID_Add(7, "sh");
  EXPECT_EQ(TrackPid_List->pid, 7);      // newest first
  Track_PID_Release(42);
  // The count went from 2 to 1, so the record stays; the next release brings it to 0 and unlinks
  // it.
  EXPECT_EQ(Track_PID_Find(42), r);
  Track_PID_Release(42);
  EXPECT_EQ(Track_PID_Find(42), nullptr);
  // The centre for "sh" was added later and sits in front, which makes "init" the second child.
  // The std::string makes this a comparison of characters, not of pointers.
  EXPECT_EQ(root->children->next->name, std::string("init"));  // the centre stays
  Track_PID_Release(99);                 // untracked: ignored
  Track_PID_Release(7);
  EXPECT_EQ(TrackPid_List, nullptr);
}

TEST(SizePrint, BySize) {
  struct Case {
    int size;
    uint64_t value;
    const char* text;
  };
  // A legal size prints two hex digits for each byte and drops the higher bytes: 0x12345 at size 2
  // gives 2345. An illegal size prints a message with the full 16-digit value instead.
  const Case cases[] = {
      {1, 0x1234, "0x34"},
      {2, 0x12345, "0x2345"},
      {4, 0x123456789ull, "0x23456789"},
      {8, 0xFEDCBA9876543210ull, "0xFEDCBA9876543210"},
      {3, 0xAB, "SizePrint: illegal size (3) for 0x00000000000000AB"},
      {-1, 0, "SizePrint: illegal size (-1) for 0x0000000000000000"},
  };
  for (const Case& c : cases) {
    char buffer[SIZE_PRINT_BUFFER_LEN];
    Size_Print(buffer, c.size, c.value);
    EXPECT_STREQ(buffer, c.text);
  }
}

}  // namespace
