// The registry of tracker handles and the facade functions over it.
#include <gtest/gtest.h>

#include <sstream>

#include "common/tvu/TVU_Manager.h"
#include "common/tvu/tvu.h"

namespace {

TEST(TvuManager, NewHandleFormatsItsNameAndFindsAnExistingOne) {
  // The registry is one instance for the whole process, and handles made by other tests may
  // already be in it, so the names used here are the test's own.
  TVU_Handle a = TVU_New_Handle("MGR%d_SPU%d", 0, 1);
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(TVU_IsEnabled(a), 0);
  EXPECT_EQ(TVU_Lookup_Handle("MGR0_SPU1"), a);
  // Any nonzero level reads back as 1.
  TVU_Enable(a, 7);
  EXPECT_EQ(TVU_IsEnabled(a), 1);
  // Asking again for a registered name leaves the handle as it was.
  EXPECT_EQ(TVU_New_Handle("MGR0_SPU%d", 1), a);
  EXPECT_EQ(TVU_IsEnabled(a), 1);
  TVU_Enable(a, 0);
  EXPECT_EQ(TVU_IsEnabled(a), 0);
}

TEST(TvuManager, LookupOfAnUnknownNameMakesNoHandle) {
  // Compared with the count beforehand, since the registry need not be empty when this test
  // starts.
  size_t before = TVU::Manager::Instance().Nodes().size();
  EXPECT_EQ(TVU_Lookup_Handle("MGR_unknown_%d", 3), nullptr);
  EXPECT_EQ(TVU::Manager::Instance().Nodes().size(), before);
}

TEST(TvuManager, IndicesFollowCreationOrderAndEndAtTheCount) {
  // The next index equals the current count, so the expected indices are taken relative to it.
  size_t first = TVU::Manager::Instance().Nodes().size();
  TVU_Handle x = TVU_New_Handle("MGR_idx_x");
  TVU_Handle y = TVU_New_Handle("MGR_idx_y");
  EXPECT_EQ(TVU_Handle_To_Index(x), first);
  EXPECT_EQ(TVU_Handle_To_Index(y), first + 1);
  EXPECT_EQ(TVU_Index_To_Handle(static_cast<uint32_t>(first)), x);
  EXPECT_EQ(TVU_Index_To_Handle(static_cast<uint32_t>(first + 1)), y);
  // With two handles added, first + 2 is the count itself, one past the last valid index.
  EXPECT_EQ(TVU_Index_To_Handle(static_cast<uint32_t>(first + 2)), nullptr);
  EXPECT_EQ(TVU_Index_To_Handle(0xffffffffu), nullptr);
}

TEST(TvuManager, OnlyRegisteredPointersAreHandles) {
  // A readable address that was never registered: being a handle is a matter of membership, not of
  // being non-null.
  int not_a_handle = 0;
  struct Case {
    const char* what;
    TVU_Handle handle;
    int expected;
  } cases[] = {
      {"null", nullptr, 0},
      {"foreign pointer", &not_a_handle, 0},
      {"registered", TVU_New_Handle("MGR_is_handle"), 1},
  };
  for (const Case& c : cases) EXPECT_EQ(TVU_Is_Handle(c.handle), c.expected) << c.what;
}

TEST(TvuManager, EnableAllSwitchesEveryHandle) {
  TVU_Handle p = TVU_New_Handle("MGR_all_p");
  TVU_Handle q = TVU_New_Handle("MGR_all_q");
  TVU_Enable_All(2);
  // Covers handles left by other tests too. The level passed was 2, but the stored flag is 1.
  for (TVU::Manager::Node* node : TVU::Manager::Instance().Nodes()) EXPECT_EQ(node->enabled, 1) << node->name;
  TVU_Enable_All(0);
  EXPECT_EQ(TVU_IsEnabled(p), 0);
  EXPECT_EQ(TVU_IsEnabled(q), 0);
}

TEST(TvuManager, LongNamesAreCutAt255Characters) {
  std::string long_name(300, 'n');
  TVU_Handle h = TVU_New_Handle("%s", long_name.c_str());
  EXPECT_EQ(static_cast<TVU::Manager::Node*>(h)->name, std::string(255, 'n'));
  // The lookup cuts its name in the same way, so 256 characters find the handle registered from
  // 300.
  EXPECT_EQ(TVU_Lookup_Handle("%s", std::string(256, 'n').c_str()), h);
}

TEST(TvuManager, HandlePrintsItsNameAndIndex) {
  TVU_Handle h = TVU_New_Handle("MGR_print");
  std::ostringstream os;
  os << *static_cast<TVU::Manager::Node*>(h);
  // The index depends on how many handles came before, so it is read back.
  EXPECT_EQ(os.str(), "<key='MGR_print', idx=" + std::to_string(TVU_Handle_To_Index(h)) + ">\n");
}

TEST(TvuManagerDeath, NullHandleIsAContractBreak) {
  EXPECT_DEATH(TVU_IsEnabled(nullptr), "node != 0");
  EXPECT_DEATH(TVU_Handle_To_Index(nullptr), "node != 0");
}

}  // namespace
