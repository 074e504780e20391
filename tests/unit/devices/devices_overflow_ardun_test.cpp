// The overflow agent's sparse pages and the companion chip's address space.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/mmdevice/maps/dcr_bus.h"
#include "common/mmdevice/devices/ardun.h"
#include "common/mmdevice/devices/overflow_agent.h"
#include "common/mmdevice/maps/memory_map.h"
#include "devices_test_support.h"

namespace {

// Exercises two memory devices through a DeviceMachine. The overflow tests install an agent over
// the whole 64-bit range, reach it mostly through the machine's mapped-memory calls and then look
// at its page list directly. The companion-chip tests define a window at kChipStart and check its
// layers: the conversion from window to chip address, the search in the chip's own map list, and
// the DCR handlers, which are called directly, over the DCR bus or through the window. Where a
// test needs to see the address handed down to a nested element, it swaps recording callbacks into
// that element's interface.
class OverflowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    agent = static_cast<Overflow_memory*>(MemMap_Define_Overflow(m.map()->list, m.config(), m.global(),
                                                                  "MEMORY_OVERFLOW", &Overflow_MMAPI, 0, ~0ull));
    ASSERT_NE(agent, nullptr);
    Overflow_SetMachine(agent, m.machine());
  }
  // Walks the linked list, so pages created by a read count as well as pages created by a write.
  int Pages() const {
    int n = 0;
    for (overflow_memory_page* p = agent->pages; p; p = p->next) ++n;
    return n;
  }
  uint64_t Read(uint64_t address, int length) {
    // The non-zero start value makes a read that leaves v untouched fail the comparisons with
    // zero.
    uint64_t v = 0xDEAD;
    EXPECT_EQ(Read_Memory_Reg(m.client(), address, length, &v, 0, 0), 1);
    return v;
  }

  DeviceMachine m;
  Overflow_memory* agent = nullptr;
};

TEST_F(OverflowTest, UnwrittenMemoryReadsZeroAndMakesItsPage) {
  EXPECT_EQ(Read(0x123456789000ull, 8), 0u);
  EXPECT_EQ(Pages(), 1);
  EXPECT_EQ(agent->pages->address, 0x123456789000ull);
}

TEST_F(OverflowTest, WritesAcrossAPageBoundaryLandByteByByte) {
  // Bytes 11 22 go to 0x1FFE and 0x1FFF, and 33 44 to 0x2000 and 0x2001, so this one store needs
  // two pages.
  ASSERT_EQ(Write_Mapped_Memory_Reg(m.client(), 0x1FFE, 4, 0x11223344, 0, 0), 1);
  EXPECT_EQ(Pages(), 2);
  EXPECT_EQ(Read(0x1FFE, 4), 0x11223344u);
  EXPECT_EQ(Read(0x1FFF, 1), 0x22u);
  EXPECT_EQ(Read(0x2000, 2), 0x3344u);
  // Two unwritten zero bytes, the four stored ones, then two more zeros, again across the
  // boundary.
  EXPECT_EQ(Read(0x1FFC, 8), 0x0000112233440000ull);
  // Big-endian order of a wide value.
  ASSERT_EQ(Write_Mapped_Memory_Reg(m.client(), 0x5000, 8, 0x0102030405060708ull, 0, 0), 1);
  for (int i = 0; i < 8; ++i) EXPECT_EQ(Read(0x5000 + i, 1), static_cast<uint64_t>(i + 1)) << i;
}

TEST_F(OverflowTest, ResolveGivesTheByteInItsPage) {
  ASSERT_EQ(Write_Mapped_Memory_Reg(m.client(), 0x7010, 1, 0x5A, 0, 0), 1);
  // The pointer returned is the start of the page's storage, not the byte asked for, so the caller
  // adds the offset within the page, here 0x10.
  char* page = MemMap_Resolve(m.client(), 0x7010);
  ASSERT_NE(page, nullptr);
  EXPECT_EQ(static_cast<unsigned char>(page[0x10]), 0x5A);
}

TEST_F(OverflowTest, TimedAccessesWaitOnlyInTheCycleModes) {
  MemMapAccess access{0, 0, m.client()};
  uint64_t end = m.RunAsJob([&] {
    uint64_t v;
    // The last argument asks for a timed access. The agent adds no delay in the mode this machine
    // runs in, so the job ends at tick 0.
    Overflow_MMAPI.read(&access, agent, 0x100, &v, 4, 1);
  });
  EXPECT_EQ(end, 0u);  // mode 6
}

// ---------------------------------------------------------------------------
// Companion chip.

constexpr uint64_t kChipStart = 0x10000000000ull;

// Records what reaches a nested element.
struct Recorder {
  std::vector<uint64_t> addresses;
};
// Shared by both callbacks, which ignore their object pointer. ArdunTest::SetUp empties it, so the
// entries seen belong to the current test.
Recorder g_recorder;
// The fixed answer 0x77 shows the caller that the nested element's value came back through the
// chip.
int RecordRead(MemMapAccess*, void*, uint64_t address, uint64_t* value, int, int) {
  g_recorder.addresses.push_back(address);
  *value = 0x77;
  return 1;
}
int RecordWrite(MemMapAccess*, void*, uint64_t address, uint64_t, int, int) {
  g_recorder.addresses.push_back(address);
  return 1;
}

class ArdunTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The end is inclusive, which makes the window 2^36 bytes long.
    chip = static_cast<ARDUN*>(MemMap_Define(m.mcm(), "ARDUN", &ARDUN_MMAPI, kChipStart, kChipStart + 0xFFFFFFFFFull,
                                             nullptr));
    ASSERT_NE(chip, nullptr);
    g_recorder.addresses.clear();
  }

  DeviceMachine m;
  ARDUN* chip = nullptr;
};

TEST_F(ArdunTest, NestedRangesAndTheOverflowBus) {
  struct Case {
    uint64_t address;
    const char* element;
  };
  // Both ends of each nested range are tried because the ends are inclusive. One past the
  // scratchpad and address 0 lie in no range and fall through to plb5.
  const Case cases[] = {
      {ARDUN_DCR_START, "dcr"},
      {ARDUN_DCR_END, "dcr"},
      {ARDUN_Q7RN_START, "q7rn"},
      {ARDUN_Q7RN_END, "q7rn"},
      {ARDUN_SCRATCHPAD_START, "scratchpad"},
      {ARDUN_SCRATCHPAD_END, "scratchpad"},
      {ARDUN_SCRATCHPAD_END + 1, "plb5"},
      {0, "plb5"},
  };
  for (const Case& c : cases) {
    // The chip's own list is searched by chip address, so no window conversion is involved here.
    MapListElement* e = MapList_Search(chip->maplist, c.address);
    ASSERT_NE(e, nullptr) << std::hex << c.address;
    EXPECT_STREQ(e->name, c.element) << std::hex << c.address;
  }
  EXPECT_STREQ(chip->maplist->name, "ardun");
  EXPECT_EQ(chip->setup_done, 0u);
}

TEST_F(ArdunTest, ChipAddressesTakeBits36To39IntoTheTopNibble) {
  struct Case {
    uint64_t address;
    uint64_t chip;
  };
  // In the last case bits 36 to 39 hold 8, which becomes the top nibble while the lower bits stay
  // as they are; kChipStart is then subtracted. In the second case the top nibble already equals
  // bits 36 to 39, so just the subtraction shows.
  const Case cases[] = {
      {kChipStart, 0},
      {0x4000004500000000ull, 0x4000004500000000ull - kChipStart},
      {0x0000008000000010ull, 0x8000008000000010ull - kChipStart},
  };
  for (const Case& c : cases) EXPECT_EQ(ARDUN_ChipAddress(chip, c.address), c.chip) << std::hex << c.address;
}

TEST_F(ArdunTest, AccessesOutsideTheNestedRangesGoToPlb5WithTheChipAddress) {
  MapListElement* plb5 = chip->maplist->overflow;
  ASSERT_NE(plb5, nullptr);
  EXPECT_STREQ(plb5->name, "plb5");
  // Starts as a copy, so the entries other than read and write keep the real element's behaviour.
  MMAPIentry_s recorder = *plb5->mmapi;
  recorder.read = RecordRead;
  recorder.write = RecordWrite;
  MMAPIentry_s* real = plb5->mmapi;
  plb5->mmapi = &recorder;
  MemMapAccess access{0, 0, m.client()};
  uint64_t v = 0;
  const uint64_t address = 0x0000000000001234ull;
  EXPECT_EQ(ARDUN_MMAPI.read(&access, chip, address, &v, 4, 0), 1);
  EXPECT_EQ(v, 0x77u);
  EXPECT_EQ(ARDUN_MMAPI.write(&access, chip, address, 1, 4, 0), 1);
  ASSERT_EQ(g_recorder.addresses.size(), 2u);
  EXPECT_EQ(g_recorder.addresses[0], ARDUN_ChipAddress(chip, address));
  EXPECT_EQ(g_recorder.addresses[1], ARDUN_ChipAddress(chip, address));
  // The replacement table lives on this stack frame while the chip lives as long as the fixture,
  // so the real table has to be back before the body ends.
  plb5->mmapi = real;
}

TEST_F(ArdunTest, SystemDcrsSelectConfigurationData) {
  // Through the chip's DCR bus, as the guest reaches it.
  ASSERT_EQ(DCR_Bus__PutDCR(nullptr, chip->dcr_bus, ARDUN_DCR_CONFIG_ADDR, 2), 1);
  // The address register holds 2 from the step before, so this value lands in slot 2.
  ASSERT_EQ(DCR_Bus__PutDCR(nullptr, chip->dcr_bus, ARDUN_DCR_CONFIG_DATA, 0xCAFE), 1);
  EXPECT_EQ(chip->dcr_config_data[2], 0xCAFEu);
  // Changed behind the bus, so the read below has to fetch the slot and can't merely echo the last
  // value written.
  chip->dcr_config_data[2] = 0x1234;
  uint64_t v = 0;
  ASSERT_EQ(DCR_Bus__GetDCR(nullptr, chip->dcr_bus, ARDUN_DCR_CONFIG_DATA, &v), 1);
  EXPECT_EQ(v, 0x1234u);  // the third data register
  EXPECT_EQ(chip->dcr_last_data, 0x1234u);
  ASSERT_EQ(DCR_Bus__GetDCR(nullptr, chip->dcr_bus, ARDUN_DCR_CONFIG_ADDR, &v), 1);
  EXPECT_EQ(v, 2u);
  // The window of the chip reaches the same registers: 16 bytes per DCR.
  MemMapAccess access{0, 0, m.client()};
  // Runs the address conversion backwards: adding kChipStart undoes its subtraction.
  const uint64_t dcr14 = (ARDUN_DCR_START + 16 * ARDUN_DCR_CONFIG_ADDR) + kChipStart;
  const uint64_t window = (dcr14 & ~(0xFull << 60)) | ((dcr14 >> 60) << 36);  // top nibble back in bits 36-39
  // Proves the inverse before it is used; a wrong window address would send the write to another
  // element.
  ASSERT_EQ(ARDUN_ChipAddress(chip, window), ARDUN_DCR_START + 16 * ARDUN_DCR_CONFIG_ADDR);
  EXPECT_EQ(ARDUN_MMAPI.write(&access, chip, window, 3, 4, 0), 1);
  EXPECT_EQ(chip->dcr_config_address, 3u);
}

TEST_F(ArdunTest, DcrPermissionsAndUnknownNumbers) {
  uint64_t v = 0x99;
  // In the permission argument 0x1 allows reading and 0x2 writing. A refused read still returns 1,
  // as handled, and replaces the old 0x99 with 0.
  EXPECT_EQ(Ardun__DCR_Get(nullptr, chip, ARDUN_DCR_CONFIG_ADDR, &v, 0x2, "no read"), 1);
  EXPECT_EQ(v, 0u);
  chip->dcr_config_address = 5;
  // A refused write also returns 1 but leaves the register at 5.
  EXPECT_EQ(Ardun__DCR_Put(nullptr, chip, ARDUN_DCR_CONFIG_ADDR, 9, 0x1, "no write"), 1);
  EXPECT_EQ(chip->dcr_config_address, 5u);
  EXPECT_EQ(Ardun__DCR_Get(nullptr, chip, 16, &v, 0x3, "other"), 0);
  EXPECT_EQ(Ardun__DCR_Put(nullptr, chip, 16, 0, 0x3, "other"), 0);
  // Capturing starts after the calls that pass a name, so the exact list below holds just what the
  // two null-name calls report.
  MessageCapture messages;
  EXPECT_EQ(Ardun__DCR_Get(nullptr, chip, 16, &v, 0x3, nullptr), 0);
  EXPECT_EQ(Ardun__DCR_Put(nullptr, chip, 16, 0, 0x3, nullptr), 0);
  EXPECT_EQ(messages.texts(MSG_KIND_FATAL_ERROR),
            (std::vector<std::string>{"Ardun__DCR_Get: Unsupported DCR index 16 (16)",
                                      "Ardun__DCR_Put: Unsupported DCR index 16 (16)"}));
}

TEST_F(ArdunTest, SetupNamesTheChip) {
  ARDUN_Setup(chip, "/MCM/0/ioif1", m.machine(), "ARDUN", nullptr, nullptr);
  EXPECT_STREQ(chip->device_name, "ARDUN");
  EXPECT_STREQ(chip->device_path, "/MCM/0/ioif1/ARDUN");
  EXPECT_EQ(chip->setup_done, 1u);
  // A second setup replaces the path, and a null parent gives the bare name without a slash.
  ARDUN_Setup(chip, nullptr, m.machine(), "ARDUN", nullptr, nullptr);
  EXPECT_STREQ(chip->device_path, "ARDUN");
}

}  // namespace
