// The south bridges' shared bus: field-table regions placed on a bridge's
// internal bus, the client of a PCI device's window, the null interface of
// an unconnected import slot and the placeholder PCI host bridge part.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "common/components/services.h"
#include "common/utils/guest_endian.h"
#include "tests/support/machine_rig.h"
#include "tests/support/message_capture.h"
#include "zem/mmdevice/sb_bus.h"

using pell_test::MachineRig;
using pell_test::MessageCapture;

namespace {

// What a field handler saw.
struct Seen {
  uint32_t permission;
  // An offset within the region, not a bus address: an access at 0x1008 is recorded as 0x8.
  uint64_t address;
  uint32_t length;
  uint32_t id;
  // Stays 0 for a read, since only the write branch of the handler fills it.
  uint64_t value;  // written value
};

// Context of the field table: the handler appends to the log and never empties it, so a test that
// makes several accesses clears it between them.
struct Device {
  std::vector<Seen> seen;
  // Offered whole on every read; a 4-byte read of 0x1122334455667788 delivers the low half,
  // 0x55667788.
  uint64_t answer = 0;
};

// Returns 1 in both directions, so a result of 0 in a test means the access was refused before it
// got here.
int Handler(MemMapAccess*, void* context, FieldAccessFrame* frame) {
  auto* d = static_cast<Device*>(context);
  Seen s{frame->permission, frame->address, frame->length, frame->field->id, 0};
  if (frame->permission == FIELD_WRITE)
    s.value = MMIO_GetValue(frame);
  else
    MMIO_SetValue(frame, d->answer);
  d->seen.push_back(s);
  return 1;
}

// Offsets are inclusive and relative to the region. The size flags limit each field: Control takes
// 4 bytes only, Status 4 or 8 and no writes. Offsets 0x4 to 0x7 belong to no field, and the
// FIELD_END entry closes the table.
FieldListEntry g_fields[] = {
    {0, 0, 0, FIELD_RESERVED, "Reserved"},
    {0x0, 0x3, 1, FIELD_READ | FIELD_WRITE | FIELD_SIZE_4, "Control"},
    {0x8, 0xF, 2, FIELD_READ | FIELD_SIZE_8 | FIELD_SIZE_4, "Status"},
    {0, 0, 0, FIELD_END, nullptr},
};

// A bus with one field region at 0x1000.
class BusFixture : public ::testing::Test {
 protected:
  // Built from the inside out: the region needs the table, and placing needs both the list and the
  // region. The size 0x10 covers 0x1000 to 0x100F, which ends exactly at the last byte of Status.
  void SetUp() override {
    bus_.list = MapList_Init("internal_bus");
    table_ = FieldTable_New(nullptr, "test map", g_fields, &device_, Handler);
    sb_field_region_init(&region_, table_);
    ASSERT_NE(sb_internal_bus_place(&bus_, "REGS", &region_, 0x1000, 0x10), nullptr);
  }
  // The bus elements go before the table, so no element is left leading to a deleted table.
  void TearDown() override {
    MapList_Clear(bus_.list);
    MapList_Delete(bus_.list);
    FieldTable_Delete(table_);
  }

  sb_bus_holder bus_{nullptr, nullptr};
  field_table* table_ = nullptr;
  // Placed on the bus by address, so it is a member and lives until TearDown has cleared the list.
  sb_region region_{};
  Device device_;
};

TEST_F(BusFixture, ValueAccessesReachTheFieldAtTheOffsetWithinTheRegion) {
  struct Case {
    bool write;
    uint64_t address;
    uint32_t size;
    int result;
    uint64_t offset;  // what the handler sees; ~0 = not called
    uint32_t id;
  };
  // Example: 0x100C less the base 0x1000 is 0xC, inside Status (0x8 to 0xF), so the handler sees
  // offset 0xC and id 2. The last row lies one byte below the region.
  const Case cases[] = {
      {true, 0x1000, 4, 1, 0x0, 1},    {false, 0x1000, 4, 1, 0x0, 1},  {false, 0x1008, 8, 1, 0x8, 2},
      {false, 0x100C, 4, 1, 0xC, 2},   {true, 0x1008, 8, 0, ~0ull, 0}, // read-only field
      {true, 0x1000, 8, 0, ~0ull, 0},  // size not allowed
      {false, 0x1004, 4, 0, ~0ull, 0}, // the gap between fields
      {false, 0x2000, 4, 0, ~0ull, 0}, // no element holds it
      {true, 0x0FFF, 1, 0, ~0ull, 0},
  };
  MessageCapture quiet;
  for (const Case& c : cases) {
    device_.seen.clear();
    device_.answer = 0x1122334455667788ull;
    // Preset for both directions: a write must deliver exactly this value, and a read must replace
    // all 64 bits of it, including the upper half when only 4 bytes are read.
    uint64_t value = 0xA5A5A5A5ull;
    const int r = c.write ? sb_bus_write_value(bus_.list, c.address, &value, c.size, SB_REQUESTER_IOIF)
                          : sb_bus_read_value(bus_.list, c.address, &value, c.size, SB_REQUESTER_IOIF);
    EXPECT_EQ(r, c.result) << std::hex << c.address;
    if (c.offset == ~0ull) {
      EXPECT_TRUE(device_.seen.empty()) << std::hex << c.address;
      continue;
    }
    ASSERT_EQ(device_.seen.size(), 1u) << std::hex << c.address;
    EXPECT_EQ(device_.seen[0].address, c.offset);
    EXPECT_EQ(device_.seen[0].id, c.id);
    EXPECT_EQ(device_.seen[0].length, c.size);
    if (c.write) {
      EXPECT_EQ(device_.seen[0].value, 0xA5A5A5A5ull);
    } else {
      const uint64_t want = c.size == 8 ? 0x1122334455667788ull : 0x55667788ull;
      EXPECT_EQ(value, want) << std::hex << c.address;
    }
  }
}

TEST_F(BusFixture, BlockAccessesCarryBigEndianBytes) {
  const uint8_t bytes[4] = {0xDE, 0xAD, 0x00, 0x01};
  ASSERT_EQ(sb_bus_write(bus_.list, 0x1000, bytes, 4, SB_REQUESTER_PCI), 1);
  ASSERT_EQ(device_.seen.size(), 1u);
  // The first byte in memory is the most significant: DE AD 00 01 becomes 0xDEAD0001.
  EXPECT_EQ(device_.seen[0].value, 0xDEAD0001u);
  device_.answer = 0x0102030405060708ull;
  uint8_t back[8] = {};
  ASSERT_EQ(sb_bus_read(bus_.list, 0x1008, back, 8, SB_REQUESTER_PCI), 1);
  const uint8_t want[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  EXPECT_EQ(std::memcmp(back, want, 8), 0);
  EXPECT_EQ(sb_bus_read(bus_.list, 0x5000, back, 8, SB_REQUESTER_PCI), 0);
}

// A device window: records what the device is handed.
struct Window {
  std::vector<std::pair<uint64_t, int>> reads, writes;
  uint64_t written = 0;
};
// Global because the window callbacks ignore their context argument; each user resets it first.
Window g_window;

// Masks the answer to the access length, so 2 bytes give 0x5678. Length 8 is handled apart because
// shifting a 64-bit value by 64 is undefined.
int WindowRead(MemMapAccess*, void*, uint64_t offset, uint64_t* value, int length, int) {
  g_window.reads.push_back({offset, length});
  *value = 0xCAFEF00D12345678ull & (length >= 8 ? ~0ull : (1ull << (8 * length)) - 1);
  return 1;
}
int WindowWrite(MemMapAccess*, void*, uint64_t offset, uint64_t value, int length, int) {
  g_window.writes.push_back({offset, length});
  g_window.written = value;
  return 1;
}

TEST(SbBusClient, TheDeviceIsGivenTheFullBusAddressAndValueSizesOnly) {
  g_window = Window{};
  MMAPIentry_s mmapi{};
  mmapi.read = WindowRead;
  mmapi.write = WindowWrite;
  sb_device_map_entry entry{&mmapi, nullptr};
  sb_region client{};
  sb_bus_client_init(&client, &entry);
  // Zero here means the callback gets the bus address unchanged, unlike a field region, whose
  // handler gets an offset.
  EXPECT_EQ(client.relative, 0u);
  sb_bus_holder bus{nullptr, MapList_Init("internal_bus")};
  ASSERT_NE(sb_internal_bus_place(&bus, "ide", &client, 0x07000000, 0x100), nullptr);

  struct Case {
    uint32_t size;
    int result;
    bool reaches;
  };
  // Sizes 3 and 16 must be refused without a callback; 16 is also why the buffer is larger than
  // the 8-byte pattern.
  const Case cases[] = {{1, 1, true}, {2, 1, true}, {4, 1, true}, {8, 1, true}, {3, 0, false}, {16, 0, false}};
  for (const Case& c : cases) {
    g_window = Window{};
    uint8_t buffer[16];
    std::memset(buffer, 0x77, sizeof buffer);
    const uint8_t pattern[8] = {0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88};
    std::memcpy(buffer, pattern, 8);
    EXPECT_EQ(sb_bus_write(bus.list, 0x07000010, buffer, c.size, SB_REQUESTER_PCI), c.result) << c.size;
    EXPECT_EQ(g_window.writes.size(), c.reaches ? 1u : 0u) << c.size;
    if (c.reaches) {
      EXPECT_EQ(g_window.writes[0].first, 0x07000010u);
      EXPECT_EQ(g_window.written, guest::ld(pattern, c.size)) << c.size;
    }
    // Refilled because the buffer still holds the write pattern, which would hide whether a
    // refused read stored anything.
    std::memset(buffer, 0x77, sizeof buffer);
    sb_bus_read(bus.list, 0x07000020, buffer, c.size, SB_REQUESTER_PCI);
    if (c.reaches) {
      ASSERT_EQ(g_window.reads.size(), 1u);
      EXPECT_EQ(g_window.reads[0].first, 0x07000020u);
      uint8_t want[8];
      // Stores the low bytes in big-endian order: for size 2, 0x56 then 0x78, matching the mask in
      // WindowRead.
      guest::st(want, c.size, 0xCAFEF00D12345678ull);
      EXPECT_EQ(std::memcmp(buffer, want, c.size), 0) << c.size;
    } else {
      // Nothing is stored for a size that is not a value's.
      for (uint8_t b : buffer) EXPECT_EQ(b, 0x77) << c.size;
    }
  }
  uint64_t value = 0;
  EXPECT_EQ(sb_bus_read_value(bus.list, 0x07000100, &value, 4, SB_REQUESTER_PCI), 0);  // past the window
  MapList_Clear(bus.list);
  MapList_Delete(bus.list);
}

TEST(SbNullIoif, EveryRoutineAcceptsAndDrops) {
  IoifCommandPacket command = {0x1000, 0, 4, IOIF_CMD_WRITE, 0, 0x48A};
  IoifDataPacket data;
  IoifDataPacket_Init(&data, 4);
  ioif_put_packet_data(&data, 0x12345678);
  // The routines are called directly first, then through the port helper, which must give the same
  // answer.
  EXPECT_EQ(SB_NullIoif.procs->command(SB_NullIoif.context, &command, &data), 1);
  EXPECT_EQ(SB_NullIoif.procs->data(SB_NullIoif.context, &command, &data), 1);
  EXPECT_EQ(IoifPort_CommandData(&SB_NullIoif, &command, &data), 1);
  EXPECT_EQ(ioif_get_packet_data(&data), 0x12345678u);
}

TEST(PciPhb, IsCreatedByNameUnderItsFixedPageAndHasNoPlugs) {
  MachineRig rig("m", {});
  ASSERT_NE(rig.machine(), nullptr);
  void* phb = create_part_instance(rig.machine(), "pci_phb", "phb0", 0);
  ASSERT_NE(phb, nullptr);
  const auto* header = static_cast<part_instance_header*>(phb);
  // The instance was requested as "phb0", yet both it and its page carry the fixed name.
  EXPECT_STREQ(header->name, "sb_pci_bridge");
  ASSERT_NE(header->page, nullptr);
  EXPECT_STREQ(header->page->name, "sb_pci_bridge");
  for (uint32_t n : {0u, 1u, 2u}) {
    MessageCapture capture;
    EXPECT_EQ(get_plug(phb, n), nullptr);
    EXPECT_TRUE(capture.contains("get_plug: plug not found")) << n;
  }
  // Deleted while the rig, and with it the machine, still exists.
  part_instance_delete(phb);
}

}  // namespace
