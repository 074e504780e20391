// The stage accounting and the pair table beside the tracker.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "common/tvu/addr_table.h"
#include "common/tvu/pb_accounting.h"

namespace {

const char* const kStages[] = {"s0", "s1", "s2", "s3", "s4", "s5", "s6", "s7"};

// What PB_Print writes for an owner.
std::string Printed(PB_Owner& owner) {
  // PB_Print leaves the position at the end of what it wrote, so the file is rewound before
  // reading; closing a tmpfile also deletes it.
  owner.out = std::tmpfile();
  PB_Print(&owner);
  std::rewind(owner.out);
  std::string text;
  for (int c; (c = std::fgetc(owner.out)) != EOF;) text += static_cast<char>(c);
  std::fclose(owner.out);
  owner.out = nullptr;
  return text;
}

TEST(TvuAccounting, DelaysUseTheirOwnThenEarlierBudgets) {
  const int64_t start = 1000;
  // In the first case stage 1 waits 20 cycles: 10 come from its own budget, 5 from what stage 0
  // left unused, and the last 5 stay with stage 1, giving s0 10 and s1 15. In the third, stage 6
  // waits 10 with no budget; stage 4 lends 3 and 7 stay, although stage 5 has 100.
  struct Case {
    const char* what;
    std::vector<int64_t> budgets, times;
    const char* printed;
  } cases[] = {
      {"own budget, then stage 0's rest, then the excess",
       {10, 10},
       {start + 5, start + 25},
       "0x0000000000000040:s0 10 s1 15 Total 25\n"},
      {"times that do not rise charge nothing",
       {10, 10},
       {start + 5, start + 3},
       "0x0000000000000040:s0 5 s1 0 Total 5\n"},
      {"stages 5 and 7 lend nothing",
       {0, 0, 0, 0, 3, 100, 0, 100},
       {start, start, start, start, start, start, start + 10, start + 10},
       "0x0000000000000040:s0 0 s1 0 s2 0 s3 0 s4 3 s5 0 s6 7 s7 0 Total 10\n"},
      {"a delay of 2^31 cycles stays positive",
       {0},
       {start + (int64_t(1) << 31)},
       "0x0000000000000040:s0 2147483648 Total 2147483648\n"},
  };
  for (const Case& c : cases) {
    PB_Owner owner{kStages, static_cast<int32_t>(c.budgets.size()), nullptr, start};
    // Passing a copy leaves the case's own budgets as the reference for the comparison below.
    std::vector<int64_t> budgets = c.budgets;
    PB_Accumulate(&owner, 0x40, budgets.data(), c.times.data(), static_cast<int>(budgets.size()));
    EXPECT_EQ(budgets, c.budgets) << "the caller's budgets stay as they were";
    EXPECT_EQ(Printed(owner), c.printed) << c.what;
    PB_Release(&owner);
  }
}

TEST(TvuAccounting, AddressesPrintInOrderAndAccumulate) {
  PB_Owner owner{kStages, 1, nullptr, 0};
  const int64_t budget[] = {0};
  const int64_t time[] = {4};
  testing::internal::CaptureStderr();
  EXPECT_EQ(Printed(owner), "");
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "pb_map is null\n");
  // The higher address goes in first, so the expected output shows sorting by address and not by
  // arrival. Its two charges of 4 add up to 8.
  PB_Accumulate(&owner, 0x2000, budget, time, 1);
  PB_Accumulate(&owner, 0x1000, budget, time, 1);
  PB_Accumulate(&owner, 0x2000, budget, time, 1);
  EXPECT_EQ(Printed(owner),
            "0x0000000000001000:s0 4 Total 4\n0x0000000000002000:s0 8 Total 8\n");
  PB_Release(&owner);
  // After the release the owner prints as it did before its first charge.
  testing::internal::CaptureStderr();
  EXPECT_EQ(Printed(owner), "");
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "pb_map is null\n");
}

TEST(TvuAddrTable, StoresOneValuePerPair) {
  // The -1 shows that a failed lookup leaves the output alone. The order within a pair counts: (8,
  // 7) is not (7, 8).
  int64_t value = -1;
  EXPECT_EQ(AddrTable_Get(7, 8, &value), 0);
  EXPECT_EQ(AddrTable_Set(7, 8, 100), 1);
  EXPECT_EQ(AddrTable_Set(7, 8, 200), 1);
  EXPECT_EQ(AddrTable_Get(7, 9, &value), 0);
  EXPECT_EQ(value, -1);
  EXPECT_EQ(AddrTable_Get(8, 7, &value), 0);
  EXPECT_EQ(AddrTable_Get(7, 8, &value), 1);
  EXPECT_EQ(value, 200);
}

}  // namespace
