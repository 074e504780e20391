// A Threnn bridge on a machine: made by the board fix from
// "quorrel/bridge_type", reached by the processor through the chip's IOIF1
// window, and reaching the chip's memory through its own window.
#include <gtest/gtest.h>

#include <cstring>

#include "common/intcontrol/inthandler.h"
#include "common/ppc-shared/bogus_net.h"
#include "common/processor/config/mcm_record.h"
#include "tests/support/machine_rig.h"
#include "tests/support/message_capture.h"
#include "zem/chip/iic/iic.h"
#include "zem/mmdevice/threnn.h"
#include "zem/chip/vorn_chip.h"

using pell_test::MachineRig;

namespace {

// An internal-bus offset is added to this base to get the address the processor uses: offset
// 0x80208 is reached at 0x10000080208.
constexpr uint64_t kIoif1 = 0x10000000000ull;  // "vorn/ioif1_base"

// The processor's view of memory. It owns its memory client, so copying is deleted: two copies
// would delete the same client twice. Declare it after the rig, so that it goes away while the MCM
// its destructor uses still exists.
class GuestSide {
 public:
  explicit GuestSide(MCM* mcm) : mcm_(mcm), client_(MemoryClientCreate(nullptr, mcm, "test", 0)) {}
  ~GuestSide() { MemoryClientDelete(mcm_, client_); }
  GuestSide(const GuestSide&) = delete;
  GuestSide& operator=(const GuestSide&) = delete;
  // Returns the library's result unchanged; the tests take 1 as done and 0 as failed.
  int read(uint64_t address, int length, uint64_t* value) {
    return Read_Memory_Reg(client_, address, length, value, MEMMAP_KIND_PROCESSOR, 0);
  }
  int write(uint64_t address, int length, uint64_t value) {
    return Write_Mapped_Memory_Reg(client_, address, length, value, MEMMAP_KIND_PROCESSOR, 0);
  }

 private:
  MCM* mcm_;
  MemoryClient* client_;
};

TEST(ThrennMachine, ProcessorReachesTheBridgeRegistersThroughIoif1) {
  MachineRig rig("m", {{"quorrel/bridge_type", "2"}});
  ASSERT_NE(rig.machine(), nullptr);
  MCM* mcm = rig.machine()->mcms[0];
  auto* part = static_cast<threnn_part*>(mcm->chip->southbridge);
  ASSERT_NE(part, nullptr);
  GuestSide guest(mcm);
  struct Case {
    uint64_t offset;  // on the internal bus
    int length;
    uint64_t value;
    // Null where the register is checked by name after the loop instead.
    uint64_t* stored;
  };
  const Case cases[] = {
      {0x80208, 4, 0x048A0002, nullptr},
      {0x80240, 4, 0x00000010, nullptr},
      {0x8C050, 8, 0x0123456789ABCDEFull, &part->oic.panic[3]},
  };
  for (const Case& c : cases) {
    ASSERT_EQ(guest.write(kIoif1 + c.offset, c.length, c.value), 1) << std::hex << c.offset;
    uint64_t back = 0;
    ASSERT_EQ(guest.read(kIoif1 + c.offset, c.length, &back), 1) << std::hex << c.offset;
    EXPECT_EQ(back, c.value) << std::hex << c.offset;
    if (c.stored) {
      EXPECT_EQ(*c.stored, c.value);
    }
  }
  // Entries are 4 bytes wide from 0x80200, so offset 0x80208 is entry (0x80208 - 0x80200) / 4 = 2.
  EXPECT_EQ(part->oic.bus_id[2], 0x048A0002u);
  EXPECT_EQ(part->oic.mtba, 0x10u);
  // Where nothing sits on the internal bus the access fails with the warning.
  pell_test::MessageCapture capture;
  uint64_t v = 0;
  // The capture has to exist before this read. The warning names the full processor address, not
  // the offset on the internal bus.
  EXPECT_EQ(guest.read(kIoif1 + 0x500000, 4, &v), 0);
  EXPECT_TRUE(capture.contains("threnn_ioifc: read/write error, address= 0x0000010000500000"));
}

TEST(ThrennMachine, WindowDmaReachesTheChipsMemory) {
  MachineRig rig("m", {{"quorrel/bridge_type", "2"}});
  ASSERT_NE(rig.machine(), nullptr);
  MCM* mcm = rig.machine()->mcms[0];
  auto* part = static_cast<threnn_part*>(mcm->chip->southbridge);
  ASSERT_NE(part, nullptr);
  GuestSide guest(mcm);
  // Entry 1 and the base address 0: window offset = memory address.
  const uint8_t bytes[8] = {0x10, 0x32, 0x54, 0x76, 0x98, 0xBA, 0xDC, 0xFE};
  // The window starts at 0x80000000, so this write lands at memory address 0x2000. The PCI
  // requester is what selects entry 1.
  ASSERT_EQ(sb_bus_write(part->bus.list, 0x80000000 + 0x2000, bytes, 8, SB_REQUESTER_PCI), 1);
  uint64_t v = 0;
  ASSERT_EQ(guest.read(0x2000, 8, &v), 1);
  // Memory is big-endian: the first byte sent by the bridge, 0x10, is the most significant byte of
  // the processor's value.
  EXPECT_EQ(v, 0x1032547698BADCFEull);
  // The other direction: the processor stores a value, and the bridge has to read its bytes most
  // significant first.
  ASSERT_EQ(guest.write(0x3000, 4, 0xA1B2C3D4), 1);
  uint8_t back[4] = {};
  ASSERT_EQ(sb_bus_read(part->bus.list, 0x80000000 + 0x3000, back, 4, SB_REQUESTER_PCI), 1);
  const uint8_t want[4] = {0xA1, 0xB2, 0xC3, 0xD4};
  EXPECT_EQ(std::memcmp(back, want, 4), 0);
}

TEST(ThrennMachine, InterruptPacketsReachTheChipsInterruptController) {
  MachineRig rig("m", {{"quorrel/bridge_type", "2"}});
  ASSERT_NE(rig.machine(), nullptr);
  MCM* mcm = rig.machine()->mcms[0];
  auto* part = static_cast<threnn_part*>(mcm->chip->southbridge);
  ASSERT_NE(part, nullptr);
  GuestSide guest(mcm);
  // Line 51 (destination 0x0E: thread 0's queue, class 2, priority 0) with
  // source 1 enabled, written by the processor through IOIF1.
  ASSERT_EQ(guest.write(kIoif1 + 0x8000 + 0x200 + 8 * 51, 4, 0x2007000E), 1);
  // The line has to be programmed before the edge, since the packet's destination and class come
  // from that register. It sits at 0x8000 + 0x200 + 8 * 51 = 0x8398 on the internal bus.
  threnn_eic_rising_edge(&part->eic, 51, 2);
  InternalIntControl* iic = mcm->chip->iic;
  ASSERT_NE(iic, nullptr);
  const PIQ_Slot& slot = iic->queues[0].levels[0].ext;
  EXPECT_EQ(slot.valid, 1u);
  EXPECT_EQ(slot.destination, 0x0Eu);
  EXPECT_EQ(slot.iclass, 2u);
  // The packet carries the unit of the chip interface it came in through, not a number of the
  // bridge's own.
  EXPECT_EQ(slot.source, mcm->chip->ioc->ioif[1].unit);
  // Starts as ones, so that a read which stores nothing cannot pass for the expected 0.
  uint64_t pending = ~0ull;
  ASSERT_EQ(guest.read(kIoif1 + 0x8000 + 0x400, 4, &pending), 1);
  EXPECT_EQ(pending, 0u);  // the chip took the packet
}

TEST(ThrennMachine, TheNetworkDeviceInterruptsThroughEicLine25) {
  // "0" means no device; another digit n gives unit n - 1, so "3" makes unit 2. Each setting gets
  // a fresh machine.
  for (const char* setting : {"0", "1", "3"}) {
    MachineRig rig("m", {{"quorrel/bridge_type", "2"}, {"quorrel/bogusnet_device", setting}});
    ASSERT_NE(rig.machine(), nullptr);
    auto* part = static_cast<threnn_part*>(rig.machine()->mcms[0]->chip->southbridge);
    ASSERT_NE(part, nullptr);
    if (setting[0] == '0') {
      EXPECT_EQ(part->net, nullptr);
      // Without the device, the machine's own list has to stay empty too, not just the part's
      // pointer.
      EXPECT_EQ(rig.machine()->bogusnet_devices, nullptr);
      continue;
    }
    ASSERT_NE(part->net, nullptr) << setting;
    EXPECT_EQ(part->net->unit, setting[0] - '1');
    EXPECT_EQ(BogusNet_Find(rig.machine(), part->net->unit), part->net);
    ASSERT_EQ(part->net->irq, 25);
    GuestSide guest(rig.machine()->mcms[0]);
    ASSERT_EQ(guest.write(kIoif1 + 0x8000 + 0x200 + 8 * 25, 4, 0x2007000E), 1);
    // The handler takes source numbers relative to the device's irq_offset, so the offset is taken
    // off the line number first.
    const int source = part->net->irq - part->net->irq_offset;
    IntHandler__Raise(part->net->handler, source, "test");
    EXPECT_EQ(part->eic.lines[25].state, 2u);
    EXPECT_EQ(IntHandler__Query(part->net->handler, source), 1);
    uint64_t requests = 0;
    ASSERT_EQ(guest.read(kIoif1 + 0x8000 + 0x104, 4, &requests), 1);
    EXPECT_EQ(requests, 1u << 25);
    // The request lasts as long as the source is raised; lowering it clears the line's state, the
    // query and the register bit.
    IntHandler__Lower(part->net->handler, source, "test");
    EXPECT_EQ(part->eic.lines[25].state, 0u);
    EXPECT_EQ(IntHandler__Query(part->net->handler, source), 0);
    ASSERT_EQ(guest.read(kIoif1 + 0x8000 + 0x104, 4, &requests), 1);
    EXPECT_EQ(requests, 0u);
    // A number of 64 or more reaches no line.
    part->net->irq = 64 + 25;
    // The whole controller is compared with this copy, so a change to a line other than 25 is
    // caught as well. The source number stays as computed above; only the device's irq has
    // changed, to 89.
    const threnn_eic before = part->eic;
    IntHandler__Raise(part->net->handler, source, "test");
    EXPECT_EQ(std::memcmp(&before, &part->eic, sizeof before), 0);
    EXPECT_EQ(IntHandler__Query(part->net->handler, source), 0);
    part->net->irq = 25;
  }
}

}  // namespace
