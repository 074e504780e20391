// The Threnn part in the catalog and its outbound interface controller: the
// plugs, the bus-id table and master transaction base address, the panic
// registers, the window's packets to the chip and the chip's commands on
// the internal bus.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "common/utils/guest_endian.h"
#include "tests/support/message_capture.h"
#include "tests/unit/southbridge/threnn_test_support.h"

using pell_test::MessageCapture;
using sb_test::FakeChip;
using sb_test::ThrennRig;

namespace {

// Sixteen upper-case digits after 0x, the form the bridge's warnings use.
// ChipCommandsRunOnTheInternalBus builds its expected text with it, so a change of format here
// breaks that match.
std::string Hex(uint64_t v) {
  char text[32];
  std::snprintf(text, sizeof text, "0x%016llX", static_cast<unsigned long long>(v));
  return text;
}

TEST(ThrennPart, CatalogMakesItWithAnImportAndAnExportPlug) {
  ThrennRig rig;
  ASSERT_NE(rig.part(), nullptr);
  struct Case {
    uint32_t number;
    const char* kind;  // none: no plug
  };
  const Case cases[] = {{0, "import"}, {1, "export"}, {2, nullptr}, {7, nullptr}};
  for (const Case& c : cases) {
    MessageCapture capture;
    plug* p = get_plug(rig.part(), c.number);
    if (!c.kind) {
      EXPECT_EQ(p, nullptr) << c.number;
      EXPECT_TRUE(capture.contains("get_plug: plug not found")) << c.number;
      continue;
    }
    ASSERT_NE(p, nullptr) << c.number;
    EXPECT_STREQ(p->kind, c.kind);
    EXPECT_STREQ(p->interface_name, "ioif");
  }
}

TEST(ThrennPart, AMissingMcmGivesNoPart) {
  pell_test::MachineRig rig("m", {});
  ASSERT_NE(rig.machine(), nullptr);
  // The low byte is the MCM number and the bytes above it are the version: 0x010205 is major 1,
  // minor 2 on MCM 5. The machine has none of the MCMs 1, 5 and 255.
  for (uint32_t argument : {1u, 0x010205u, 0xFFu}) {
    MessageCapture capture;
    EXPECT_EQ(create_part_instance(rig.machine(), "threnn_part", "bad", argument), nullptr);
    char want[32];
    std::snprintf(want, sizeof want, "bad mcm number: %d", static_cast<int>(argument & 0xFF));
    EXPECT_TRUE(capture.contains(want)) << argument;
    // A failed creation must not leave a half-made instance in the catalog under its name.
    EXPECT_EQ(catalog_find_instance(catalog_of(rig.machine()), "bad"), nullptr);
  }
}

TEST(ThrennOic, UnconnectedBridgeSendsToTheNullInterface) {
  // Attach is not called here, so the import slot keeps what the part was created with.
  ThrennRig rig;
  ASSERT_NE(rig.part(), nullptr);
  uint64_t value = 0x12345678;
  // A DMA write through the window is accepted and dropped.
  EXPECT_EQ(sb_bus_write_value(rig.bus(), 0x80001000, &value, 4, SB_REQUESTER_PCI), 1);
}

TEST(ThrennOic, BusIdTableAndBaseAddress) {
  ThrennRig rig;
  ASSERT_NE(rig.part(), nullptr);
  threnn_oic& oic = rig.part()->oic;
  struct Case {
    uint64_t address;
    uint32_t size;
    uint64_t value;
    int result;
    int entry;       // -1: the base address; -2: nothing stored
    uint32_t stored;
  };
  // The entry is (address - 0x80200) / 4, rounded down: 0x8023C gives 15 and 0x80203 gives 0. A
  // short write stores its value at the low end of the entry whichever byte it addresses, so 0x7F
  // at 0x80203 is kept as 0x7F.
  const Case cases[] = {
      {0x80208, 4, 0x11223344, 1, 2, 0x11223344},
      {0x8023C, 4, 0x0000FFFF, 1, 15, 0x0000FFFF},
      {0x80204, 2, 0xABCD, 1, 1, 0xABCD},
      {0x80203, 1, 0x7F, 1, 0, 0x7F},
      // Pinned: an 8-byte write stores what a 32-bit value read gives for
      // that size.
      {0x80200, 8, 0x0102030405060708ull, 1, 0, 0xDEADBEEF},
      {0x80240, 4, 0x10, 1, -1, 0x10},
      {0x80240, 2, 0x20, 0, -2, 0},   // the base address takes 4 bytes only
      {0x80250, 4, 0x1, 0, -2, 0},    // unimplemented
      {0x80300, 4, 0x1, 0, -2, 0},    // past the map
  };
  for (const Case& c : cases) {
    // The rows share one rig, so the table and base address are cleared to keep a value from an
    // earlier row from satisfying a later one.
    std::memset(oic.bus_id, 0, sizeof oic.bus_id);
    oic.mtba = 0;
    MessageCapture quiet;
    EXPECT_EQ(rig.Write(c.address, c.size, c.value), c.result) << Hex(c.address);
    if (c.entry >= 0) {
      EXPECT_EQ(oic.bus_id[c.entry], c.stored) << Hex(c.address);
      uint64_t back = 0;
      // The 8-byte row is read back with 4 bytes, the width of one entry, to show what was really
      // stored.
      EXPECT_EQ(rig.Read(c.address, c.size == 8 ? 4 : c.size, &back), 1);
      EXPECT_EQ(back, c.size == 8 ? 0xDEADBEEFu : c.stored) << Hex(c.address);
    } else if (c.entry == -1) {
      EXPECT_EQ(oic.mtba, c.stored);
    } else {
      // A refused write must leave both the base address and the whole table untouched.
      EXPECT_EQ(oic.mtba, 0u);
      for (uint32_t e : oic.bus_id) EXPECT_EQ(e, 0u) << Hex(c.address);
    }
  }
}

TEST(ThrennOic, PanicRegistersTakeEightByteAccessesOnly) {
  ThrennRig rig;
  ASSERT_NE(rig.part(), nullptr);
  struct Case {
    uint64_t address;
    uint32_t size;
    int result;
    int reg;  // -1 none
  };
  // Registers are 8 bytes apart from 0x8C038, so 0x8C050 is (0x8C050 - 0x8C038) / 8 = 3. The
  // refused rows cover a short access, one inside a register, and the addresses before and after
  // the four.
  const Case cases[] = {{0x8C038, 8, 1, 0}, {0x8C040, 8, 1, 1}, {0x8C048, 8, 1, 2}, {0x8C050, 8, 1, 3},
                        {0x8C038, 4, 0, -1}, {0x8C03C, 4, 0, -1}, {0x8C000, 8, 0, -1}, {0x8C058, 8, 0, -1}};
  for (const Case& c : cases) {
    std::memset(rig.part()->oic.panic, 0, sizeof rig.part()->oic.panic);
    MessageCapture quiet;
    EXPECT_EQ(rig.Write(c.address, c.size, 0xFEEDFACE01020304ull), c.result) << Hex(c.address);
    // Checks the neighbours too: with reg -1 no index matches, so the four registers must still be
    // 0.
    for (int r = 0; r < 4; ++r)
      EXPECT_EQ(rig.part()->oic.panic[r], r == c.reg ? 0xFEEDFACE01020304ull : 0) << Hex(c.address) << " " << r;
    uint64_t back = 0;
    EXPECT_EQ(rig.Read(c.address, c.size, &back), c.result);
    if (c.reg >= 0) {
      EXPECT_EQ(back, 0xFEEDFACE01020304ull);
    }
  }
}

// The packet address is MTBA shifted left 36, ORed with the entry's low byte shifted left 28 and
// the offset in the window. In the first row 0x10 gives 0x10000000000, entry byte 0x02 gives
// 0x20000000 and the offset adds 0x1000, making 0x10020001000. The I/O id is the entry from bit 16
// up: 0x048A0002 gives 0x48A.
TEST(ThrennOic, WindowTransfersLeaveAsPacketsOfTheBusIdEntry) {
  struct Case {
    uint32_t major;
    uint64_t window;  // where the window starts on the internal bus
    uint32_t mtba;
    uint32_t entry1;  // 0: the reset value
    uint32_t requester;
    uint64_t offset;
    uint64_t address;
    uint32_t attribute, ioid;
  };
  const Case cases[] = {
      // The example of the window: MTBA 0x10, entry 1 = 0x048A0002.
      {0, 0x80000000, 0x10, 0x048A0002, SB_REQUESTER_PCI, 0x1000, 0x0000010020001000ull, 0, 0x48A},
      // Attribute bits 14-15; entry bits 0-7 are ORed over address bits 28-35.
      {0, 0x80000000, 0x20, 0x07FFC0FF, SB_REQUESTER_PCI, 0x7FFFFFF8, 0x0000020FFFFFFFF8ull, 3, 0x7FF},
      // Requester 0 selects entry 0, which is still 0.
      {0, 0x80000000, 0x10, 0x048A0002, SB_REQUESTER_IOIF, 0x40, 0x0000010000000040ull, 0, 0},
      // The FPGA layout: entry 1 reset to 0x048A0002, window at 0x20000000.
      {1, 0x20000000, 0x00, 0, SB_REQUESTER_PCI, 0x1000, 0x0000000020001000ull, 0, 0x48A},
  };
  for (const Case& c : cases) {
    ThrennRig rig(c.major);
    ASSERT_NE(rig.part(), nullptr);
    FakeChip chip;
    rig.Attach(&chip);
    threnn_oic& oic = rig.part()->oic;
    // Checked before the registers are set below, while the entry still holds its reset value.
    if (c.major == 1) {
      EXPECT_EQ(oic.bus_id[1], 0x048A0002u);
    }
    oic.mtba = c.mtba;
    // A row with 0 here runs on the reset value instead of overwriting it.
    if (c.entry1) oic.bus_id[1] = c.entry1;
    const uint8_t bytes[4] = {0xDE, 0xAD, 0xBE, 0xEF};
    ASSERT_EQ(sb_bus_write(rig.bus(), c.window + c.offset, bytes, 4, c.requester), 1) << Hex(c.address);
    ASSERT_EQ(chip.sent.size(), 1u);
    // This reference points into the vector. The read below adds a second packet and may move the
    // storage, so use p only before that; the later checks index chip.sent again.
    const IoifCommandPacket& p = chip.sent[0].command;
    EXPECT_EQ(Hex(p.address), Hex(c.address));
    EXPECT_EQ(p.attribute, c.attribute);
    EXPECT_EQ(p.ioid, c.ioid);
    EXPECT_EQ(p.type, IOIF_CMD_WRITE);
    EXPECT_EQ(p.length, 4u);
    EXPECT_EQ(chip.sent[0].payload, std::vector<uint8_t>(bytes, bytes + 4));
    // A read asks for the same address and brings the chip's bytes back.
    guest::st64(chip.read_bytes, 0x0102030405060708ull);
    // The reply was stored in guest byte order, which the 8-byte value read has to undo to give
    // the same number.
    uint64_t value = 0;
    ASSERT_EQ(sb_bus_read_value(rig.bus(), c.window + c.offset, &value, 8, c.requester), 1);
    ASSERT_EQ(chip.sent.size(), 2u);
    EXPECT_EQ(chip.sent[1].command.type, IOIF_CMD_READ);
    EXPECT_EQ(Hex(chip.sent[1].command.address), Hex(c.address));
    EXPECT_EQ(value, 0x0102030405060708ull);
  }
}

TEST(ThrennOic, WindowPassesOnTheChipsRefusalAndBoundsItsPackets) {
  ThrennRig rig;
  ASSERT_NE(rig.part(), nullptr);
  FakeChip chip;
  rig.Attach(&chip);
  // The fake chip records a packet before it answers, so the refused read still counts as sent.
  chip.accept = 0;
  // One byte more than a packet can hold, for the oversized write below.
  uint8_t buffer[IOIF_PACKET_CAPACITY + 1];
  std::memset(buffer, 0x55, sizeof buffer);
  EXPECT_EQ(sb_bus_read(rig.bus(), 0x80000000, buffer, 16, SB_REQUESTER_PCI), 0);
  for (uint8_t b : buffer) EXPECT_EQ(b, 0x55);  // a refused read leaves the buffer alone
  chip.accept = 1;
  // More than one packet carries is refused before anything is sent.
  EXPECT_EQ(sb_bus_write(rig.bus(), 0x80000000, buffer, IOIF_PACKET_CAPACITY + 1, SB_REQUESTER_PCI), 0);
  EXPECT_EQ(sb_bus_write(rig.bus(), 0x80000000, buffer, 0, SB_REQUESTER_PCI), 0);
  // The one packet is the refused read from above; neither the oversized write nor the empty one
  // reached the chip.
  EXPECT_EQ(chip.sent.size(), 1u);
  // Exactly the capacity is still allowed, and it goes out as a single packet.
  EXPECT_EQ(sb_bus_write(rig.bus(), 0x80000000, buffer, IOIF_PACKET_CAPACITY, SB_REQUESTER_PCI), 1);
  ASSERT_EQ(chip.sent.size(), 2u);
  EXPECT_EQ(chip.sent[1].payload.size(), IOIF_PACKET_CAPACITY);
}

TEST(ThrennOic, ChipCommandsRunOnTheInternalBus) {
  ThrennRig rig;
  ASSERT_NE(rig.part(), nullptr);
  plug* exported = get_plug(rig.part(), 1);
  ASSERT_NE(exported, nullptr);
  // The export plug points at the port itself, while the import plug points at a slot that holds a
  // port pointer, as Attach in the rig shows.
  auto* port = static_cast<IoifPort*>(exported->pointer);
  struct Case {
    uint32_t type;
    uint64_t address;
    uint32_t size;
    int result;
  };
  // The order matters: the first row writes the entry that the second reads back. The interrupt
  // type and the unknown type 5 are refused even though the address is mapped.
  const Case cases[] = {
      {IOIF_CMD_WRITE, 0x0000010000080208ull, 4, 1},  // bus-id entry 2, the address's low 32 bits
      {IOIF_CMD_READ, 0x0000010000080208ull, 4, 1},
      {IOIF_CMD_INTERRUPT, 0x0000010000080208ull, 0, 0},
      {IOIF_CMD_READ, 0x0000010000500000ull, 4, 0},  // nothing mapped there
      {IOIF_CMD_WRITE, 0x0000010000500000ull, 4, 0},
      {5, 0x0000010000080208ull, 4, 0},
  };
  for (const Case& c : cases) {
    MessageCapture capture;
    IoifCommandPacket command = {c.address, 0, c.size, c.type, 0, 0};
    IoifDataPacket data;
    // A fresh packet for each row; only writes get a value, so the 0xCAFE0001 found after a read
    // must have come from the bus.
    IoifDataPacket_Init(&data, c.size);
    if (c.type == IOIF_CMD_WRITE) ioif_put_packet_data(&data, 0xCAFE0001);
    EXPECT_EQ(port->procs->command_data(port->context, &command, &data), c.result) << c.type << Hex(c.address);
    if (c.type == IOIF_CMD_READ && c.result) {
      EXPECT_EQ(ioif_get_packet_data(&data), 0xCAFE0001u);
    }
    // The warning gives the full 64-bit address, including the upper part that the internal bus
    // does not use. It must appear for a failed command and be absent for a successful one.
    const std::string warning = "threnn_ioifc: read/write error, address= " + Hex(c.address);
    EXPECT_EQ(capture.has(MSG_KIND_WARNING, warning), c.result == 0) << c.type << Hex(c.address);
  }
  // The failed rows after the first write have not disturbed the entry.
  EXPECT_EQ(rig.part()->oic.bus_id[2], 0xCAFE0001u);
  // The command and data routines accept and do nothing.
  IoifCommandPacket command = {0x80208, 0, 4, IOIF_CMD_WRITE, 0, 0};
  IoifDataPacket data;
  IoifDataPacket_Init(&data, 4);
  // A value unlike the stored one, so that a write carried out by either routine would show in
  // entry 2.
  ioif_put_packet_data(&data, 0x1);
  EXPECT_EQ(port->procs->command(port->context, &command, &data), 1);
  EXPECT_EQ(port->procs->data(port->context, &command, &data), 1);
  EXPECT_EQ(rig.part()->oic.bus_id[2], 0xCAFE0001u);
}

TEST(ThrennOic, ASizeBeyondThePacketsPayloadIsRefused) {
  ThrennRig rig;
  ASSERT_NE(rig.part(), nullptr);
  auto* port = static_cast<IoifPort*>(get_plug(rig.part(), 1)->pointer);
  IoifCommandPacket command = {0x80200, 0, 4, IOIF_CMD_WRITE, 0, 0};
  IoifDataPacket data;
  IoifDataPacket_Init(&data, 4);
  // The command itself is valid, a 4-byte write to entry 0; only the packet's own size is too
  // large, so the refusal has to come from comparing it with the capacity.
  data.size = data.capacity + 4;
  MessageCapture quiet;
  EXPECT_EQ(port->procs->command_data(port->context, &command, &data), 0);
  // Entry 0 still holds 0, so the refusal came before anything was written to the bus.
  EXPECT_EQ(rig.part()->oic.bus_id[0], 0u);
}

}  // namespace
