// The I/O bridge on a Caldrin machine: which transactions it claims, its
// device accesses through the memory map (block routines, one register
// access, the cut at a device's end and the warnings), and a proxy DMA of a
// cycle-level mode reading and writing device registers over the bus.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "common/machines/record/machine_record.h"
#include "common/mmdevice/maps/memory_map.h"
#include "common/processor/config/mcm_record.h"
#include "common/tsim/src/tsim.h"
#include "common/utils/guest_endian.h"
#include "cyclesim/bus/bus_config.h"
#include "cyclesim/bus/bus_model.h"
#include "cyclesim/bus/bus_trans.h"
#include "cyclesim/ious/io_bridge.h"
#include "tests/support/message_capture.h"
#include "tests/unit/zem/mfc_test_rig.h"
#include "zem/apu/apu_record.h"
#include "zem/chip/vorn_chip.h"

namespace {

using pell_test::MessageCapture;
using zem_test::Command;

constexpr uint64_t kRegs = 0x30000000000ull;   // a register device, 0x100 bytes
constexpr uint64_t kBlock = 0x30000010000ull;  // a block device, 0x40 bytes

// The register device answers every width with its register value cut to
// the width; it records what is written.
struct Registers {
  uint64_t value = 0x0123456789ABCDEFull;
  std::map<uint64_t, std::pair<uint64_t, int>> written;  // offset -> value, length
};

int RegRead(MemMapAccess*, void* data, uint64_t offset, uint64_t* value, int length, int) {
  const uint64_t v = static_cast<Registers*>(data)->value + offset;
  *value = length == 8 ? v : v & ((1ull << (8 * length)) - 1);
  return 1;
}
int RegWrite(MemMapAccess*, void* data, uint64_t offset, uint64_t value, int length, int) {
  static_cast<Registers*>(data)->written[offset] = {value, length};
  return 1;
}

struct Block {
  uint8_t bytes[0x40];
};
int BlockRead(void*, void* data, uint64_t offset, uint64_t length, void* buffer) {
  std::memcpy(buffer, static_cast<Block*>(data)->bytes + offset, length);
  return 1;
}
int BlockWrite(void*, void* data, uint64_t offset, uint64_t length, const void* buffer) {
  std::memcpy(static_cast<Block*>(data)->bytes + offset, buffer, length);
  return 1;
}

class BridgeRig : public zem_test::MfcRig {
 public:
  explicit BridgeRig(int32_t mode = 12) {
    machine()->mode = mode;
    MCM* mcm = machine()->mcms[0];
    static MMAPIentry_s regs{};
    regs.read = RegRead;
    regs.write = RegWrite;
    MemMap_Define(mcm, "test-registers", &regs, kRegs, kRegs + 0xFF, &registers);
    static MMAPIentry_s block{};
    block.block_read = BlockRead;
    block.block_write = BlockWrite;
    for (int k = 0; k < 0x40; ++k) blocks.bytes[k] = static_cast<uint8_t>(0x80 + k);
    MemMap_Define(mcm, "test-block", &block, kBlock, kBlock + 0x3F, &blocks);
    bus = Bus_Globals.models ? Bus_Globals.models[0] : nullptr;
    bridge = IOBridge_of_bus(0);
  }
  // The bridge's snoop answer to a transaction.
  uint32_t Answer(uint16_t cmd, uint64_t pa) {
    BusTrans* t = Bus_trans_new(bus, cmd, pa, 8, 0, 0, 0, nullptr, nullptr);
    const BusAgent& agent = bus->agents[bridge->agent_id];
    agent.snoop_port->function(agent.snoop_port->owner, t);
    const uint32_t r = t->parts[bus->id].resp[bridge->agent_id];
    Bus_trans_release(t);
    return r;
  }

  Registers registers;
  Block blocks{};
  BusModel* bus = nullptr;
  IOBridge* bridge = nullptr;
};

TEST(IOBridge, EveryBusHasOneRegisteredAsAnIOAgent) {
  BridgeRig rig;
  ASSERT_NE(rig.bus, nullptr);
  ASSERT_NE(rig.bridge, nullptr);
  EXPECT_EQ(rig.bridge->bus, rig.bus);
  const BusAgent& agent = rig.bus->agents[rig.bridge->agent_id];
  EXPECT_STREQ(agent.name, "IOBridge");
  bool among_ious = false;
  for (uint16_t k = 0; k < rig.bus->reg_ious; ++k) among_ious |= &rig.bus->ious[k] == &agent;
  EXPECT_TRUE(among_ious);
  EXPECT_EQ(IOBridge_of_bus(1), nullptr);  // one chip
}

// It answers ACK for the commands it claims at device addresses, NULL for
// main memory, for the two claims and the injected prefetch, and for every
// command from CLEAN on.
TEST(IOBridge, ClaimsDeviceAddressesForItsCommandsOnly) {
  struct Case {
    uint16_t cmd;
    uint64_t pa;
    uint32_t answer;
  } cases[] = {
      {BUS_CMD_READ, kRegs, BUS_RESP_ACK},       {BUS_CMD_RWNITC, kRegs + 8, BUS_RESP_ACK},
      {BUS_CMD_RWITM, kRegs, BUS_RESP_ACK},      {BUS_CMD_WR_FLUSH, kRegs, BUS_RESP_ACK},
      {BUS_CMD_AMO_OP, kRegs, BUS_RESP_ACK},     {BUS_CMD_DCLAIM, kRegs, BUS_RESP_NULL},
      {BUS_CMD_DCLAIMZ, kRegs, BUS_RESP_NULL},   {BUS_CMD_PREF_INJECT, kRegs, BUS_RESP_NULL},
      {BUS_CMD_CLEAN, kRegs, BUS_RESP_NULL},     {BUS_CMD_SYNC, kRegs, BUS_RESP_NULL},
      {BUS_CMD_READ, 0x1000, BUS_RESP_NULL},     {BUS_CMD_WR_KILL, 0x2000, BUS_RESP_NULL},
  };
  BridgeRig rig;
  ASSERT_NE(rig.bridge, nullptr);
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(Bus_cmd_name(c.cmd)) + " at " + std::to_string(c.pa));
    EXPECT_EQ(rig.Answer(c.cmd, c.pa), c.answer);
  }
}

// The direct accesses: register widths become one access whose value lands
// big-endian; larger ones need block routines; an access past a device's
// end is cut there; an address nothing holds only warns.
TEST(IOBridge, LoadsAndStoresReachTheDeviceThroughTheMap) {
  struct Case {
    const char* what;
    bool store;
    uint64_t address;
    uint32_t size;
    std::vector<uint8_t> expected;  // the buffer after a load, or the block device after a store
    const char* warning;
  } cases[] = {
      {"8-byte register", false, kRegs, 8, {0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF}, nullptr},
      {"4-byte register", false, kRegs + 0x10, 4, {0x89, 0xAB, 0xCD, 0xFF, 0xEE, 0xEE, 0xEE, 0xEE}, nullptr},
      {"16 bytes of registers", false, kRegs, 16, std::vector<uint8_t>(16, 0xEE), "not block access device"},
      {"block", false, kBlock + 4, 8, {0x84, 0x85, 0x86, 0x87, 0x88, 0x89, 0x8A, 0x8B}, nullptr},
      {"4 bytes past the end", false, kBlock + 0x3C, 8, {0xBC, 0xBD, 0xBE, 0xBF, 0xEE, 0xEE, 0xEE, 0xEE},
       "outbound=0x000003000001003C, size=8 map_Start=0x0000030000010000 map_End=0x000003000001003F"},
      {"nothing there", false, 0x3F000000000ull, 8, std::vector<uint8_t>(8, 0xEE), "IOU_load: bad addr"},
      {"block store past the end", true, kBlock + 0x3E, 4, {0x11, 0x22}, "IOU_store: outbound"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    BridgeRig rig;
    MessageCapture capture;
    std::vector<uint8_t> buffer(c.expected.size() < 16 ? 16 : c.expected.size(), 0xEE);
    if (c.store) {
      const uint8_t data[4] = {0x11, 0x22, 0x33, 0x44};
      IOU_store(rig.machine(), c.address, c.size, data);
      EXPECT_EQ(std::vector<uint8_t>(rig.blocks.bytes + 0x3E, rig.blocks.bytes + 0x40), c.expected);
    } else {
      IOU_load(rig.machine(), c.address, c.size, buffer.data());
      EXPECT_EQ(std::vector<uint8_t>(buffer.begin(), buffer.begin() + c.expected.size()), c.expected);
    }
    if (c.warning) {
      EXPECT_TRUE(zem_test::Contains(capture.warnings(), c.warning)) << capture.plain();
    } else {
      EXPECT_TRUE(capture.warnings().empty()) << capture.plain();
    }
  }
}

TEST(IOBridge, RegisterStoresTakeTheValueAtItsWidth) {
  BridgeRig rig;
  uint8_t data[8];
  guest::st64(data, 0xFEDCBA9876543210ull);
  IOU_store(rig.machine(), kRegs + 0x20, 8, data);
  IOU_store(rig.machine(), kRegs + 0x30, 2, data);
  ASSERT_EQ(rig.registers.written.count(0x20), 1u);
  EXPECT_EQ(rig.registers.written[0x20].first, 0xFEDCBA9876543210ull);
  EXPECT_EQ(rig.registers.written[0x20].second, 8);
  ASSERT_EQ(rig.registers.written.count(0x30), 1u);
  EXPECT_EQ(rig.registers.written[0x30].first, 0xFEDCu);
  EXPECT_EQ(rig.registers.written[0x30].second, 2);
}

// In a cycle-level mode a proxy DMA to a device crosses the bus: the bridge
// wins the GET's transaction and sends the register's bytes; a PUT's bytes
// reach the device.
TEST(IOBridge, AProxyDmaReadsAndWritesDeviceRegistersOverTheBus) {
  BridgeRig rig(12);
  ASSERT_NE(rig.bridge, nullptr);
  APU_t* spu = rig.mfc()->spu;
  MessageCapture capture;
  ASSERT_EQ(rig.submit(Command{0x100, kRegs + 0x40, 8, 1, 0x40}), 0u);  // GET
  rig.Run(400000);
  EXPECT_EQ(guest::ld64(spu->ls + 0x100), 0x0123456789ABCDEFull + 0x40);
  guest::st64(spu->ls + 0x200, 0x1111222233334444ull);
  ASSERT_EQ(rig.submit(Command{0x200, kRegs + 0x80, 8, 2, 0x20}), 0u);  // PUT
  rig.Run(400000);
  ASSERT_EQ(rig.registers.written.count(0x80), 1u) << capture.plain();
  EXPECT_EQ(rig.registers.written[0x80].first, 0x1111222233334444ull);
  EXPECT_EQ(Bus_outstanding_count(rig.bus), 0u);
  EXPECT_TRUE(capture.warnings().empty()) << capture.plain();
}

}  // namespace
