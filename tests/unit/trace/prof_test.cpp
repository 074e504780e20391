// The instruction profile table: counts by real address and word, the
// order of its report and its texts.
#include <string>

#include <gtest/gtest.h>

#include "common/turbo/prof.h"
#include "tests/support/message_capture.h"
#include "tests/support/sim_startup.h"

namespace {

constexpr uint32_t kAddi = 0x38630001;  // addi r3,r3,1
constexpr uint32_t kNop = 0x60000000;

// One completed instruction, counted as the completion step counts it.
void Count(uint32_t word, uint64_t ea, uint64_t ra) {
  Prof_Entry* e = prof_record(word, static_cast<uint32_t>((ra & 0xFFF) >> 2), ra & ~0xFFFull);
  ++e->count;
  e->address = ea;
}

class Profile : public ::testing::Test {
 protected:
  void SetUp() override { prof_enable(); }
  void TearDown() override {
    pell_test::MessageCapture discard;
    prof_dump();
  }
  // The report of `trc prof off`.
  std::string Dump() {
    pell_test::MessageCapture messages;
    EXPECT_EQ(sim_.eval("trc prof off"), TCL_OK) << sim_.result();
    return messages.plain();
  }
  pell_test::Simulator sim_;
};

TEST_F(Profile, NothingCountedPrintsNothing) {
  EXPECT_TRUE(prof_is_on());
  EXPECT_EQ(Dump(), "");
  EXPECT_FALSE(prof_is_on());
}

// Pages 4 MB apart share a bucket: the one counted first is printed last.
// The slot shows the effective address of its last execution.
TEST_F(Profile, BucketOrderAndLastAddress) {
  Count(kAddi, 0x10000100, 0x100100);
  Count(kAddi, 0x20000100, 0x100100);
  Count(kNop, 0x30000104, 0x500104);
  EXPECT_EQ(Dump(),
            "<PROF>\n"
            "prof 0x30000104 0x500104 1 { nop }\n"
            "prof 0x20000100 0x100100 2 { addi    r3,r3,1 }\n"
            "</PROF>\n");
  // A new run starts from an empty table.
  prof_enable();
  EXPECT_EQ(Dump(), "");
}

// Code overwritten at one real address is counted per word, also when one
// of the words is 0.
TEST_F(Profile, EveryWordAtAnAddressCountsApart) {
  struct Case {
    const char* name;
    uint32_t first, second;
  };
  for (const Case& c : {Case{"two words", kAddi, kNop}, Case{"a zero word first", 0, kNop},
                        Case{"a zero word second", kNop, 0}}) {
    prof_enable();
    Count(c.first, 0x2000, 0x2000);
    Count(c.first, 0x2000, 0x2000);
    Count(c.second, 0x2000, 0x2000);
    const std::string report = Dump();
    EXPECT_NE(report.find("prof 0x2000 0x2000 2 {"), std::string::npos) << c.name << "\n" << report;
    EXPECT_NE(report.find("prof 0x2000 0x2000 1 {"), std::string::npos) << c.name << "\n" << report;
  }
}

TEST_F(Profile, SwitchWordsAreTclBooleans) {
  for (const char* word : {"on", "1", "yes", "true"}) {
    prof_dump();
    EXPECT_EQ(sim_.eval(std::string("trc prof ") + word), TCL_OK) << word;
    EXPECT_TRUE(prof_is_on()) << word;
  }
  EXPECT_EQ(sim_.eval("trc prof no"), TCL_OK);
  EXPECT_FALSE(prof_is_on());
}

}  // namespace
