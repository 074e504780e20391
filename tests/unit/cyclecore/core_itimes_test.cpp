// The instruction timing table and the by-name setters.
#include <cstring>
#include <string>
#include <vector>

#include "common/processor/core/decode/decoder.h"
#include "core_config_fixture.h"

namespace core_test {
namespace {

const InstrInfo* Find(const char* name) { return InstrInfo_FindExact(InstrInfo_GetTable(0), name); }

TEST_F(CoreConfigTest, SharedTableHoldsTheTimingTable) {
  CycleCore_default_itimes();
  int count = 0;
  const CoreITimeRow* rows = CycleCore_itime_rows(&count);
  EXPECT_EQ(count, 581);
  int found = 0;
  for (int i = 0; i < count; ++i) {
    const InstrInfo* r = Find(rows[i].mnemonic);
    if (!r || strcmp(rows[i].mnemonic, "INVALID") == 0) continue;
    ++found;
    EXPECT_EQ(r->throughput, rows[i].cycles) << rows[i].mnemonic;
    EXPECT_EQ(r->iops, rows[i].iops) << rows[i].mnemonic;
  }
  // Every entry but the 19 names the instruction table does not hold.
  EXPECT_EQ(found, count - 19);
  const struct {
    const char* name;
    uint32_t cycles;
    int iops;
  } cases[] = {
      {"divw", 24, 0},  {"divd", 40, 0},  {"mulld", 15, 0}, {"fdiv", 74, 0},  {"fsqrt", 84, 0},
      {"mffs", 28, 0},  {"mftb", 10, 0},  {"mflr", 3, 0},   {"add", 1, 0},    {"addco.", 1, 4},
      {"addc.", 1, 3},  {"addc", 1, 0},   {"stwcx.", 1, 0}, {"mulli", 6, 0},  {"lmw", 1, 4},
      {"stwcx", 2, 1},  {"mtctr", 1, 1},  // not named: static values
  };
  for (const auto& c : cases) {
    const InstrInfo* r = Find(c.name);
    ASSERT_NE(r, nullptr) << c.name;
    EXPECT_EQ(r->throughput, c.cycles) << c.name;
    EXPECT_EQ(r->iops, c.iops) << c.name;
  }
}

// Each configuration object defined writes the table into the shared table
// again: a change to a mnemonic it names is undone, one to a record it does
// not name stays.
TEST_F(CoreConfigTest, EveryConfigurationObjectWritesTheTableAgain) {
  InstrInfo* divw = InstrInfo_FindExact(InstrInfo_GetTable(0), "divw");
  InstrInfo* mtctr = InstrInfo_FindExact(InstrInfo_GetTable(0), "mtctr");
  ASSERT_NE(divw, nullptr);
  ASSERT_NE(mtctr, nullptr);
  EXPECT_EQ(divw->throughput, 24u) << "the fixture's object wrote it";
  const uint32_t mtctr_time = mtctr->throughput;
  divw->throughput = 99;  // as a user's "modify itimes divw 99"
  divw->iops = 3;
  mtctr->throughput = 7;
  const uint64_t epoch = InstrInfo_Timing_Epoch;
  pell_test::MakeConfig("core_itimes_again");
  EXPECT_EQ(divw->throughput, 24u);
  EXPECT_EQ(divw->iops, 0);
  EXPECT_EQ(mtctr->throughput, 7u);
  EXPECT_NE(InstrInfo_Timing_Epoch, epoch) << "cached costs of the functional modes are stale";
  mtctr->throughput = mtctr_time;
}

// A small table: record 0, then a, b (a branch), a, c.
struct SmallTable {
  std::vector<InstrInfo> r;
  SmallTable() : r(5) {
    const char* names[] = {"INVALID", "a", "b", "a", "c"};
    for (size_t i = 0; i < r.size(); ++i) {
      snprintf(r[i].mnemonic, sizeof r[i].mnemonic, "%s", names[i]);
      r[i].throughput = 1;
      r[i].iops = 1;
    }
    r[2].class_bits = 0x2;
  }
  std::vector<uint32_t> times() const {
    std::vector<uint32_t> t;
    for (const auto& x : r) t.push_back(x.throughput);
    return t;
  }
};

TEST(CoreSetByName, WalksFromTheSecondRecord) {
  const struct {
    const char* name;
    uint32_t count;
    std::vector<uint32_t> times;
  } cases[] = {
      {"a", 5, {1, 7, 1, 1, 1}},        // the first match only
      {"c", 5, {1, 1, 1, 1, 7}},
      {"all", 5, {1, 7, 7, 7, 7}},      // never record 0
      {"branches", 5, {1, 1, 7, 1, 1}},
      {"nothing", 5, {1, 1, 1, 1, 1}},
      {"INVALID", 5, {1, 1, 1, 1, 1}},  // record 0 is never searched
      {"A", 5, {1, 1, 1, 1, 1}},        // names match exactly
      {"all", 1, {1, 1, 1, 1, 1}},      // fewer than two records: left alone
  };
  for (const auto& c : cases) {
    SmallTable t;
    InstrInfo_set_latency(t.r.data(), c.count, c.name, 7);
    EXPECT_EQ(t.times(), c.times) << c.name << " " << c.count;
  }
  SmallTable t;
  InstrInfo_set_iop_count(t.r.data(), 5, "c", 3);
  EXPECT_EQ(t.r[4].iops, 3);
  EXPECT_EQ(t.r[1].iops, 1);
}

}  // namespace
}  // namespace core_test
