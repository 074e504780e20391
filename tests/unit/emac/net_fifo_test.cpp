// The network byte FIFO: its counts, its front-packed buffer and the
// `display` dump.
#include <gtest/gtest.h>
#include <tcl.h>

#include <cstdint>
#include <string>
#include <vector>

#include "common/emac/net_fifo.h"
#include "common/processor/config/config_object.h"
#include "common/tcl/core/sim_cmd_table.h"
#include "tests/support/message_capture.h"

namespace {

using pell_test::MessageCapture;

class FifoTest : public ::testing::Test {
 protected:
  void SetUp() override {
    config = ConfigObject__New("fifotest");
    interp = Tcl_CreateInterp();
  }
  void TearDown() override {
    if (table) SimCmdTable_Delete(table);
    fifo.Destroy();
    Tcl_DeleteInterp(interp);
    ConfigObject__Free(config);
  }
  void Make(const char* size = nullptr) {
    if (size) ConfigObject__SetValue(config, "ovuemac/rx_fifo/size", size, nullptr, 1);
    fifo.Init("ovuemac", "rx", config);
  }
  void Fill(uint32_t n) {
    std::vector<uint8_t> bytes(n);
    for (uint32_t i = 0; i < n; ++i) bytes[i] = static_cast<uint8_t>(i);
    ASSERT_EQ(fifo.Put(bytes.data(), n), n);
  }
  // `display` with the words after it: status and result.
  int Display(std::vector<const char*> words, std::string* result) {
    if (!table) table = fifo.CmdTable(nullptr);
    SimCmdTableEntry* entry = SimCmdTableLookup(table, "display");
    EXPECT_NE(entry, nullptr);
    words.insert(words.begin(), "display");
    Tcl_ResetResult(interp);
    auto handler = reinterpret_cast<SimCmdArgHandler>(entry->handler);
    const int status = handler(nullptr, entry->extra, interp, static_cast<int>(words.size()), words.data());
    *result = Tcl_GetStringResult(interp);
    return status;
  }

  ConfigObject* config = nullptr;
  Tcl_Interp* interp = nullptr;
  Net_FIFO fifo{};
  SimCmdTable* table = nullptr;
};

TEST_F(FifoTest, NameAndPathUnderTheParent) {
  Make();
  EXPECT_STREQ(fifo.name, "rx_fifo");
  EXPECT_STREQ(fifo.path, "ovuemac/rx_fifo");
  EXPECT_EQ(fifo.Size(), NET_FIFO_DEFAULT_SIZE);
  EXPECT_TRUE(fifo.IsEmpty());
}

TEST_F(FifoTest, SizeSettingAndItsBounds) {
  struct Case {
    const char* setting;
    uint32_t size;
    bool warns;
  };
  const Case cases[] = {
      {"100", 100, false},
      {"1048576", 1048576, false},
      {"0", NET_FIFO_DEFAULT_SIZE, true},
      {"1048577", NET_FIFO_DEFAULT_SIZE, true},
      {"0x100000000", NET_FIFO_DEFAULT_SIZE, true},
  };
  for (const Case& c : cases) {
    MessageCapture out;
    Make(c.setting);
    EXPECT_EQ(fifo.Size(), c.size) << c.setting;
    EXPECT_EQ(fifo.Free(), c.size) << c.setting;
    EXPECT_EQ(!out.warnings().empty(), c.warns) << c.setting;
    fifo.Destroy();
  }
}

TEST_F(FifoTest, AFullFifoTakesNoMore) {
  Make();
  Fill(4096);
  EXPECT_TRUE(fifo.IsFull());
  const uint8_t more = 1;
  EXPECT_EQ(fifo.Put(&more, 1), 0u);
  EXPECT_EQ(fifo.Used(), 4096u);
}

TEST_F(FifoTest, TakingBytesMovesTheRestToTheFront) {
  Make();
  Fill(10);
  uint8_t out[4] = {};
  EXPECT_EQ(fifo.Get(out, 4), 4u);
  EXPECT_EQ(out[3], 3);
  EXPECT_EQ(fifo.Used(), 6u);
  EXPECT_EQ(fifo.WritePosition() - fifo.Buffer(), 6);
  for (int i = 0; i < 6; ++i) EXPECT_EQ(fifo.Buffer()[i], i + 4) << i;
  // A get of more than is held takes what is there.
  uint8_t rest[16] = {};
  EXPECT_EQ(fifo.Get(rest, 16), 6u);
  EXPECT_TRUE(fifo.IsEmpty());
  EXPECT_EQ(fifo.WritePosition(), fifo.Buffer());
}

TEST_F(FifoTest, TransferIsBoundedByTheTargetsRoom) {
  ConfigObject__SetValue(config, "ovuemac/tx_fifo/size", "8", nullptr, 1);
  Make();
  Net_FIFO small{};
  small.Init("ovuemac", "tx", config);
  Fill(20);
  EXPECT_EQ(Net_FIFO::Transfer(&fifo, &small), 8u);
  EXPECT_EQ(small.Used(), 8u);
  EXPECT_EQ(fifo.Used(), 12u);
  EXPECT_EQ(fifo.Buffer()[0], 8);
  EXPECT_EQ(Net_FIFO::Transfer(&fifo, &small), 0u);
  small.Destroy();
}

TEST_F(FifoTest, DisplayDumpsLinesOfSixteen) {
  Make();
  const uint8_t bytes[20] = {'H', 'e', 'l', 'l', 'o', 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 0x7F, 'x', 'y', 'z', ' '};
  ASSERT_EQ(fifo.Put(bytes, 20), 20u);
  std::string result;
  ASSERT_EQ(Display({}, &result), 0);
  // The last line pads the missing twelve bytes in both columns.
  const std::string want = "    0 |48 65 6c 6c 6f 00 01 02 03 04 05 06 07 08 09 7f | Hello" + std::string(11, '.') +
                           "\n   16 |78 79 7a 20 " + std::string(12 * 3, ' ') + "| xyz " + std::string(12, ' ') +
                           "\n";
  EXPECT_EQ(result, want);
}

TEST_F(FifoTest, DisplayClampsItsWindowToTheHeldBytes) {
  Make();
  Fill(20);
  struct Case {
    std::vector<const char*> words;
    uint32_t first;
    uint32_t count;
  };
  const std::vector<Case> cases = {
      {{"30", "5"}, 0, 5},     // start past the bytes: from the front
      {{"15", "10"}, 15, 5},   // the rest from start
      {{"30", "50"}, 0, 20},   // both past: all of them
      {{"4"}, 4, 16},          // length defaults to all held bytes, cut at the end
      {{"2", "3"}, 2, 3},
      {{"2147483647", "2147483647"}, 0, 20},  // no overflow in the sum
  };
  for (const Case& c : cases) {
    std::string result;
    ASSERT_EQ(Display(c.words, &result), 0) << c.words[0];
    EXPECT_EQ(result, Net_FIFO_Dump(fifo.Buffer() + c.first, c.count)) << c.words[0];
  }
}

TEST_F(FifoTest, DisplayRefusesWordsThatAreNotCounts) {
  Make();
  Fill(20);
  struct Case {
    std::vector<const char*> words;
    const char* text;
  };
  const std::vector<Case> cases = {
      {{"abc"}, "display: invalid start position 'abc' (expecting int)"},
      {{"-1"}, "display: invalid start position '-1' (expecting int)"},
      {{"0", "x1"}, "display: invalid length 'x1' (expecting int)"},
      {{"0", "-5"}, "display: invalid length '-5' (expecting int)"},
  };
  for (const Case& c : cases) {
    std::string result;
    EXPECT_EQ(Display(c.words, &result), 1) << c.text;
    EXPECT_EQ(result, c.text);
  }
}

TEST_F(FifoTest, AnEmptyDisplayIsEmpty) {
  Make();
  std::string result = "x";
  EXPECT_EQ(Display({}, &result), 0);
  EXPECT_EQ(result, "");
}

}  // namespace
