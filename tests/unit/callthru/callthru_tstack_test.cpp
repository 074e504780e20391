// Tag stacks: growth and shrinking of the tag array, empty pops, reuse of
// identifiers and guest identifiers that name no stack.
#include <gtest/gtest.h>

#include <string>

#include "common/ppc-shared/tstack.h"

namespace {

// Exercises tag stacks held in one global pool, which is deleted before and after each test so
// that identifiers start again at 0. A push that fills the array doubles it from 10 to 20, and
// pops bring it back to 10 at depth 5. A pop hands back the tag that is now on top, not the one it
// removed.
class TStackTest : public ::testing::Test {
 protected:
  void SetUp() override { TStack_PoolDelete(); }
  void TearDown() override { TStack_PoolDelete(); }
};

TEST_F(TStackTest, NinePushesKeepCapacityTenTheTenthGrowsItToTwenty) {
  int32_t id = TStack_New("s");
  for (int i = 0; i < 9; ++i) ASSERT_EQ(TStack_Push(id, "t"), 1);
  EXPECT_EQ(TStack_Get(id)->capacity, 10u);
  TStack_Push(id, "t");
  EXPECT_EQ(TStack_Get(id)->capacity, 20u);
  EXPECT_EQ(TStack_Depth(id), 10u);
}

TEST_F(TStackTest, PopsShrinkWhenMoreThanFifteenEntriesLieAboveTheTop) {
  int32_t id = TStack_New("s");
  for (int i = 0; i < 10; ++i) TStack_Push(id, std::to_string(i).c_str());
  char out[TSTACK_TEXT];
  struct Step {
    uint32_t depth_after;
    uint32_t capacity_after;
    const char* top_after;
  } steps[] = {{9, 20, "8"}, {8, 20, "7"}, {7, 20, "6"}, {6, 20, "5"}, {5, 10, "4"}, {4, 10, "3"}};
  // With tags "0" to "9" pushed, the first pop removes "9" and answers "8". Capacity holds at 20
  // down to depth 6 and halves at depth 5.
  for (const Step& s : steps) {
    ASSERT_EQ(TStack_Pop(id, out), 1);
    EXPECT_EQ(TStack_Depth(id), s.depth_after);
    EXPECT_EQ(TStack_Get(id)->capacity, s.capacity_after) << "depth " << s.depth_after;
    EXPECT_STREQ(out, s.top_after);
  }
}

TEST_F(TStackTest, PoppingTheLastTagAnswersOneWithAnEmptyStringThenZero) {
  int32_t id = TStack_New(nullptr);
  EXPECT_STREQ(TStack_Name(id), "<0>");
  TStack_Push(id, "only");
  char out[TSTACK_TEXT] = "x";
  // The answer 1 means a tag was removed, even if none is left to report. The buffer starts as
  // "x", so the empty string must have been written by the pop.
  EXPECT_EQ(TStack_Pop(id, out), 1);
  EXPECT_STREQ(out, "");
  EXPECT_EQ(TStack_Pop(id, out), 0);
  EXPECT_EQ(TStack_Top(id, out), 0);
  EXPECT_EQ(TStack_Depth(id), 0u);
}

TEST_F(TStackTest, NamesAndTagsAreCutTo79Characters) {
  std::string long_text(200, 'n');
  int32_t id = TStack_New(long_text.c_str());
  EXPECT_EQ(std::string(TStack_Name(id)), std::string(79, 'n'));
  TStack_Push(id, long_text.c_str());
  char out[TSTACK_TEXT];
  TStack_Top(id, out);
  EXPECT_EQ(std::string(out), std::string(79, 'n'));
}

TEST_F(TStackTest, ADeletedIdentifierGoesToTheNextStackAndThePoolGrowsByTen) {
  int32_t a = TStack_New("a");
  int32_t b = TStack_New("b");
  TStack_New("c");
  TStack_Delete(b);
  EXPECT_EQ(TStack_Name(b), nullptr);
  EXPECT_EQ(TStack_New("d"), b);
  EXPECT_STREQ(TStack_Name(b), "d");
  EXPECT_EQ(a, 0);
  // Identifiers 0 to 2 are taken again, so nine more stacks get 3 to 11 and bring the count to 12.
  for (int i = 3; i < 12; ++i) EXPECT_EQ(TStack_New("e"), i);
  EXPECT_EQ(TStack_GetPool()->capacity, 20u);
  EXPECT_EQ(TStack_GetPool()->used, 12u);
}

TEST_F(TStackTest, IdentifiersThatNameNoStackAreRefused) {
  char out[TSTACK_TEXT];
  // No pool yet.
  EXPECT_EQ(TStack_Push(0, "t"), 0);
  int32_t id = TStack_New("s");
  // Only identifier 0 exists. Cut to 32 bits, 1 << 40 would become 0 and reach that live stack, so
  // the range has to be checked at full width.
  for (int64_t bad : {int64_t{-1}, int64_t{1}, int64_t{1} << 40}) {
    EXPECT_EQ(TStack_Push(bad, "t"), 0) << bad;
    EXPECT_EQ(TStack_Pop(bad, out), 0) << bad;
    EXPECT_EQ(TStack_Top(bad, out), 0) << bad;
    EXPECT_EQ(TStack_Depth(bad), 0u) << bad;
    EXPECT_EQ(TStack_Name(bad), nullptr) << bad;
    TStack_Delete(bad);
  }
  EXPECT_STREQ(TStack_Name(id), "s");
}

}  // namespace
