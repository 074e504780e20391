// The Ethernet units' register building blocks: a block of memory-mapped
// 8-byte registers with its bus checks and commands, and a device-control
// register on a DCR bus with its number, routines and commands.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/emac/dcr_reg.h"
#include "common/emac/mm_reg_block.h"
#include "common/mmdevice/maps/dcr_bus.h"
#include "common/mmdevice/maps/memory_map.h"
#include "common/processor/config/config_object.h"
#include "common/tcl/core/sim_cmd_table.h"
#include "common/utils/sim_error.h"
#include "tests/support/message_capture.h"
#include "tests/support/sim_startup.h"

namespace {

using pell_test::MessageCapture;
using pell_test::Simulator;

// A put routine with a side effect: it records the value and stores twice it.
struct Owner {
  // Holds each value the put routine received, in order, so its size shows whether a given path
  // ran the routine at all.
  std::vector<uint64_t> puts;
  // The fixture fills this in once the block exists; the put routine stores through it, so it must
  // be set before the first write reaches register 0.
  MM_Reg* reg = nullptr;
};
// The context is the Owner handed to MM_Reg::Define. Storing through SetValue does not run the put
// routine again: one guest write leaves exactly one entry in puts.
void DoublingPut(void* context, uint64_t value) {
  auto* o = static_cast<Owner*>(context);
  o->puts.push_back(value);
  MM_Reg::SetValue(o->reg, 2 * value);
}

// Gives each test a block of 30 registers at 0x4000. Register 0 has a put routine and named
// fields, register 1 takes its value from a setting, and the rest stay undefined. The block is
// reachable both through a memory map and through a command table.
class RegBlockTest : public ::testing::Test {
 protected:
  void SetUp() override {
    config = ConfigObject__Create("c");
    // Both settings are in place before the calls below that are handed the configuration.
    ConfigObject__SetValue(config, "emac0/regs/start_addr", "0x4000", nullptr, 1);
    ConfigObject__SetValue(config, "emac0/TMR1", "0x77", nullptr, 1);  // found outward from emac0/regs
    block = MM_Reg_Block::New("emac0", "regs", 30, nullptr, nullptr);
    owner.reg = MM_Reg_Block::Reg(block, 0);
    MM_Reg::Define(owner.reg, "Transmit Mode 0", "TMR0", 0, 32, &owner, nullptr, DoublingPut, nullptr, nullptr,
                   config);
    MM_Reg::DefineBit(owner.reg, "GNP", 0, config);
    // Bits count from the most significant end of the 32, so bits 4 to 7 are the second hex digit:
    // a field value of 5 is 0x05000000 in the register.
    MM_Reg::DefineRange(owner.reg, "FC", 4, 7, config);
    // The reset value 0x12 differs from the configured 0x77, so a test can tell which of the two
    // won.
    MM_Reg::Define(MM_Reg_Block::Reg(block, 1), "Transmit Mode 1", "TMR1", 0x12, 32, nullptr, nullptr, nullptr,
                   nullptr, nullptr, config);
    map = MapList_Init("opb-test");
    // The last argument is the default start address, used only without a start_addr setting; here
    // 0x4000 replaces 0x8000.
    MM_Reg_Block::Map(block, "emac0", map, config, nullptr, 0x8000);
    table = MM_Reg_Block::CmdTable(block, nullptr);
  }
  // The command table and the map were made from the block, so they go before it, and the
  // configuration goes last.
  void TearDown() override {
    SimCmdTable_Delete(table);
    MapList_Clear(map);
    MapList_Delete(map);
    MM_Reg_Block::Delete(block);
    ConfigObject__Free(config);
  }
  // Takes the words by value, so putting the block's name in front leaves the caller's list alone.
  // The command's text is copied to result because the next run resets the interpreter's own.
  int Run(std::vector<const char*> words) {
    words.insert(words.begin(), "regs");
    SimCmdArgs args;
    SimCmdArgs_Set(&args, static_cast<int>(words.size()), words.data());
    // Without this, a command that sets no result, such as a successful set, would appear to
    // return the previous command's text.
    Tcl_ResetResult(tcl.interp());
    const int rc = SimCmdDispatch(table, &args, nullptr, tcl.interp(), static_cast<int>(words.size()), words.data());
    result = Tcl_GetStringResult(tcl.interp());
    return rc;
  }
  // Goes through the map as a guest access does. -1 means that no map element covers the address,
  // which keeps it apart from the callback's own 0 (refused) and 1 (done).
  int Read(uint64_t offset, int length, uint64_t* v) {
    MapListElement* e = MapList_Search(map, block->start + offset);
    return e ? e->mmapi->read(nullptr, e->private_data, block->start + offset, v, length, 0) : -1;
  }
  int Write(uint64_t offset, int length, uint64_t v) {
    MapListElement* e = MapList_Search(map, block->start + offset);
    return e ? e->mmapi->write(nullptr, e->private_data, block->start + offset, v, length, 0) : -1;
  }

  Simulator tcl;
  ConfigObject* config = nullptr;
  MM_Reg_Block* block = nullptr;
  MapList* map = nullptr;
  SimCmdTable* table = nullptr;
  Owner owner;
  std::string result;
};

TEST_F(RegBlockTest, DefinitionNamesPathsAndValues) {
  EXPECT_STREQ(block->config_path, "emac0/regs");
  EXPECT_EQ(block->start, 0x4000u);  // the setting beats the default
  const MM_Reg* tmr1 = MM_Reg_Block::Reg(block, 1);
  EXPECT_STREQ(tmr1->config_path, "emac0/regs/TMR1");
  EXPECT_EQ(MM_Reg::GetValue(tmr1), 0x77u);  // the setting beats the reset value
  // Register n sits at start + 8 * n, so register 1 is at 0x4008.
  EXPECT_EQ(tmr1->address, 0x4008u);
  // A register that was never defined is named R plus its index and has no description.
  EXPECT_STREQ(MM_Reg_Block::Reg(block, 12)->short_name, "R12");
  EXPECT_EQ(MM_Reg_Block::Reg(block, 12)->description, nullptr);
  Tcl_HashEntry* h = Tcl_FindHashEntry(&block->names, "TMR1");
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(Tcl_GetHashValue(h), tmr1);
  // The 30 registers take 240 (0xF0) bytes, so the last byte is 0x40EF; the element's end is
  // inclusive.
  MapListElement* e = MapList_Search(map, 0x4000 + 8 * 30 - 1);
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->end, 0x40EFu);
  // Bit 0 is the most significant bit of the 32-bit register.
  MM_Reg::SetField(owner.reg, "GNP", 1);
  MM_Reg::SetField(owner.reg, "FC", 0x5);
  // GNP gives 0x80000000 and FC gives 0x05000000. The plain sum also shows that SetField did not
  // pass through the doubling put routine.
  EXPECT_EQ(MM_Reg::GetValue(owner.reg), 0x85000000u);
  EXPECT_EQ(MM_Reg::GetField(owner.reg, "FC"), 0x5u);
}

TEST_F(RegBlockTest, BusAccessesMustBeWholeAlignedRegisters) {
  struct Case {
    bool write;
    uint64_t offset;
    int length;
    const char* fatal;  // nullptr: the access succeeds
  };
  // The offsets sit around the block's end: 0xE8 is register 29, the last one, and 0xF0 is the
  // first byte past it. Sixteen bytes from 0xE8 start inside the block but run to 0xF7.
  const Case cases[] = {
      {false, 0x00, 4, "MM_Reg_Block::MMAPI_Callback_Read -- length 4 != size of register (8 bytes)"},
      {true, 0x0C, 8, "MM_Reg_Block::MMAPI_Callback_Write -- offset 0x000000000000000C not on 8 byte boundary"},
      {false, 0xF0, 8,
       "MM_Reg_Block::MMAPI_Callback_Read -- offset 0x00000000000000F0 beyond end of block 0x000000ef (30 8-byte "
       "regs)"},
      {true, 0xE8, 16,
       "MM_Reg_Block::MMAPI_Callback_Write -- length 16 from offset 0x00000000000000E8 beyond end of block "
       "0x000000ef (30 8-byte regs)"},
      {false, 0xE8, 8, nullptr},
      {true, 0x60, 8, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.offset);
    // A fresh capture for each case keeps one case's fatal message out of the next one's list.
    MessageCapture out;
    // The block's last byte is the map's end: beyond it, call the block directly.
    uint64_t v = 0;
    const int rc = c.write ? MM_Reg_Block::MMAPI_Callback_Write(nullptr, block, block->start + c.offset, 0x99,
                                                                c.length, 0)
                           : MM_Reg_Block::MMAPI_Callback_Read(nullptr, block, block->start + c.offset, &v, c.length,
                                                               0);
    if (c.fatal) {
      // A refused access returns 0 and reports exactly one fatal message.
      EXPECT_EQ(rc, 0);
      EXPECT_EQ(out.fatals(), std::vector<std::string>{c.fatal});
    } else {
      EXPECT_EQ(rc, 1);
      EXPECT_TRUE(out.fatals().empty()) << out.text();
    }
  }
  // Offset 0x60 is register 12 (0x60 / 8), the target of the one write in the table that is
  // accepted.
  EXPECT_EQ(MM_Reg::GetValue(MM_Reg_Block::Reg(block, 0xC)), 0x99u);
}

TEST_F(RegBlockTest, GuestWriteRunsThePutRoutineAndSetOnlyStores) {
  ASSERT_EQ(Write(0, 8, 0x21), 1);
  EXPECT_EQ(owner.puts, std::vector<uint64_t>{0x21});
  // The routine was given 0x21 and stored twice that; the bus write itself did not put 0x21 in its
  // place.
  EXPECT_EQ(MM_Reg::GetValue(owner.reg), 0x42u);
  EXPECT_EQ(Run({"set", "0", "0x21"}), 0) << result;
  // Still one entry: the set command stored 0x21 without running the put routine, so the value is
  // not doubled.
  EXPECT_EQ(owner.puts.size(), 1u);
  EXPECT_EQ(MM_Reg::GetValue(owner.reg), 0x21u);
  uint64_t v = 0;
  ASSERT_EQ(Read(0, 8, &v), 1);
  EXPECT_EQ(v, 0x21u);
  // An undefined register keeps any 64-bit value.
  ASSERT_EQ(Write(8 * 15, 8, 0xFEDCBA9876543210ull), 1);
  ASSERT_EQ(Read(8 * 15, 8, &v), 1);
  EXPECT_EQ(v, 0xFEDCBA9876543210ull);
}

TEST_F(RegBlockTest, BlockCommands) {
  struct Case {
    std::vector<const char*> words;
    int status;
    const char* result;
  };
  // The rows run in order on one block, and later ones read what earlier ones stored. Numbers
  // follow C prefixes, so 010 is octal and register 3 then shows 8. In 12x the digits before the x
  // are read as 12, which the message shows as 0xC, and the command fails.
  const Case cases[] = {
      {{"display", "30"}, 1, "regs display: register number '30' out of range [0..29]"},
      {{"display", "-1"}, 1, "regs display: register number '-1' out of range [0..29]"},
      {{"display", "TMR1"}, 1, "regs display: register number 'TMR1' invalid (expecting int)"},
      {{"display", "29"}, 0, "{id \"R29\" addr 0x00000000000040E8 val 0x0000000000000000}"},
      {{"display", "1"}, 0, "{id \"TMR1\" addr 0x0000000000004008 val 0x0000000000000077}"},
      {{"set", "3"}, 1, "usage: regs set {regnum|name} <value>"},
      {{"set", "3", "0x10"}, 0, ""},
      {{"display", "3"}, 0, "{id \"R3\" addr 0x0000000000004018 val 0x0000000000000010}"},
      {{"set", "3", "12x"}, 1, "regs set: Error reading value got 0x000000000000000C from '12x'\n"},
      {{"set", "3", "010"}, 0, ""},
      {{"R3", "display"}, 0, "{id \"R3\" addr 0x0000000000004018 val 0x0000000000000008}"},
      {{"TMR1", "set"}, 1, "usage: regs TMR1 set <value>"},
      {{"TMR1", "set", "0x5"}, 0, ""},
      {{"TMR1", "display"}, 0, "{id \"TMR1\" addr 0x0000000000004008 val 0x0000000000000005}"},
  };
  for (const Case& c : cases) {
    std::string line;
    for (const char* w : c.words) line += std::string(w) + " ";
    SCOPED_TRACE(line);
    EXPECT_EQ(Run(c.words), c.status);
    EXPECT_EQ(result, c.result);
  }
  ASSERT_EQ(Run({"display"}), 0);
  // Searching backwards from position 0 can match only at the start, so this is a prefix test.
  // TMR1 still holds the 5 set by the table above.
  EXPECT_EQ(result.rfind("TMR0 0x0000000000000000 TMR1 0x0000000000000005 R2 0x0000000000000000 R3 0x", 0), 0u)
      << result;
}

// ---------------------------------------------------------------------------

class DcrRegTest : public ::testing::Test {
 protected:
  void SetUp() override {
    config = ConfigObject__Create("c");
    bus = DCR_Bus__Create();
  }
  void TearDown() override {
    DCR_Bus__Delete(bus);
    ConfigObject__Free(config);
  }
  Simulator tcl;
  ConfigObject* config = nullptr;
  DCR_Bus* bus = nullptr;
};

TEST_F(DcrRegTest, BusKeepsTheLowThirtyTwoBits) {
  DCR_Reg reg;
  DCR_Reg::Init(&reg, "Channel Table Pointer", "ctpr", 0, nullptr, nullptr, nullptr, nullptr, nullptr);
  // Returns 0 when no setting gives a number, and the default passed in, 0x180, is used.
  EXPECT_EQ(DCR_Reg::Configure(&reg, config, "ardun/mal", 0x180), 0);
  EXPECT_EQ(DCR_Reg::GetNumber(&reg), 0x180u);
  ASSERT_EQ(DCR_Reg::Attach(&reg, bus), 1);
  // The value needs 33 bits; the bit above the low 32 is dropped, leaving 0x23456789.
  ASSERT_EQ(DCR_Bus__PutDCR(nullptr, bus, 0x180, 0x123456789ull), 1);
  EXPECT_EQ(DCR_Reg::GetValue(&reg), 0x23456789u);
  // Starting from all ones shows that the read fills the upper half with zeros too.
  uint64_t v = ~0ull;
  ASSERT_EQ(DCR_Bus__GetDCR(nullptr, bus, 0x180, &v), 1);
  EXPECT_EQ(v, 0x23456789u);
}

TEST_F(DcrRegTest, NumberSettingFoundOutwardAppliesToBothGroups) {
  // The setting sits one level above the tx and rx paths configured below, and its name is the
  // register's short name plus _dcr_addr. Both registers therefore get 0x190 instead of their
  // separate defaults, and Configure returns 1.
  ConfigObject__SetValue(config, "ardun/mal/casr_dcr_addr", "0x190", nullptr, 1);
  DCR_Reg tx, rx;
  DCR_Reg::Init(&tx, "Channel Active Set", "casr", 0, nullptr, nullptr, nullptr, nullptr, nullptr);
  DCR_Reg::Init(&rx, "Channel Active Set", "casr", 0, nullptr, nullptr, nullptr, nullptr, nullptr);
  EXPECT_EQ(DCR_Reg::Configure(&tx, config, "ardun/mal/tx", 0x184), 1);
  EXPECT_EQ(DCR_Reg::Configure(&rx, config, "ardun/mal/rx", 0x1A4), 1);
  EXPECT_EQ(DCR_Reg::GetNumber(&rx), 0x190u);
  EXPECT_EQ(DCR_Reg::Attach(&tx, bus), 1);
  // Created after the first Attach, so the fatal message it holds comes from the second.
  MessageCapture out;
  EXPECT_EQ(DCR_Reg::Attach(&rx, bus), 0);  // the same number twice
  EXPECT_FALSE(out.fatals().empty());
}

// File-level because the register is set up with a null context, which leaves RecordPut nowhere
// else to store the value.
uint32_t g_put = 0;
void RecordPut(void*, uint32_t value) { g_put = value; }

TEST_F(DcrRegTest, Commands) {
  DCR_Reg plain, routed;
  DCR_Reg::Init(&plain, "Channel Table Pointer", "ctpr", 0x10, nullptr, nullptr, nullptr, nullptr, nullptr);
  DCR_Reg::Init(&routed, "Channel Reset", "crr", 0, nullptr, nullptr, RecordPut, nullptr, nullptr);
  DCR_Reg::Configure(&plain, config, "mal", 0x1C0);
  SimCmdTable* parent = Init_SimCmdTable("mal");
  // Given a parent, the register's commands hang under it by short name, so they are run as "mal
  // ctpr ..." from the parent table.
  DCR_Reg::CmdTable(&plain, parent);
  DCR_Reg::CmdTable(&routed, parent);
  auto run = [&](std::vector<const char*> words, std::string* result) {
    words.insert(words.begin(), "mal");
    SimCmdArgs args;
    SimCmdArgs_Set(&args, static_cast<int>(words.size()), words.data());
    Tcl_ResetResult(tcl.interp());
    const int rc =
        SimCmdDispatch(parent, &args, nullptr, tcl.interp(), static_cast<int>(words.size()), words.data());
    *result = Tcl_GetStringResult(tcl.interp());
    return rc;
  };
  std::string r;
  EXPECT_EQ(run({"ctpr", "display"}, &r), 0);
  EXPECT_EQ(r, "{addr 0x000001c0 val 0x00000010}");
  EXPECT_EQ(run({"ctpr", "set", "abc"}, &r), 1);
  EXPECT_EQ(r, "Channel Table Pointer mal ctpr set: bad value 'abc' (expecting int)");
  // The refused value left the register at its reset value, 0x10.
  EXPECT_EQ(DCR_Reg::GetValue(&plain), 0x10u);
  EXPECT_EQ(run({"ctpr", "set"}, &r), 1);
  EXPECT_EQ(r, "usage: mal ctpr set <value>");
  EXPECT_EQ(run({"ctpr", "set", "0x44"}, &r), 0);
  EXPECT_EQ(DCR_Reg::GetValue(&plain), 0x44u);
  // A register with a put routine hands the value over instead of storing.
  EXPECT_EQ(run({"crr", "set", "7"}, &r), 0);
  EXPECT_EQ(g_put, 7u);
  // The routine only recorded the 7, so the register keeps its reset value of 0.
  EXPECT_EQ(DCR_Reg::GetValue(&routed), 0u);
  SimCmdTable_Delete(parent);
}

}  // namespace
