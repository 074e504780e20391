// The companion chip's PCI bus: the reserved ranges of its window, the
// configuration spaces of its functions, the three places of every device
// window, the access time it charges, and the bus as the chip builds it.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "common/ardun/ardun_buses.h"
#include "common/ardun/pci.h"
#include "common/idedevice/ide_pci.h"
#include "common/mmdevice/device_mgr.h"
#include "common/mmdevice/devices/ardun.h"
#include "common/mmdevice/devices/pci.h"
#include "common/mmdevice/memory_map.h"
#include "common/utils/sim_error.h"
#include "tests/support/message_capture.h"
#include "tests/unit/devices/devices_test_support.h"

namespace {

using pell_test::MessageCapture;
using ardun::ArdunPCIBus;

constexpr uint64_t B = ardun::PCI_WINDOW_BASE;

// A device window that records what reaches it.
struct Recorder {
  std::vector<uint64_t> offsets;
  std::vector<int> timings;
  int quits = 0;
  int inits = 0;
};
Recorder* g_recorder = nullptr;

void* RecInit(const char*, ConfigObject*, GLOBAL_CONFIG*, uint64_t, uint64_t) {
  ++g_recorder->inits;
  return g_recorder;
}
void RecQuit(void* data) { ++static_cast<Recorder*>(data)->quits; }
int RecRead(MemMapAccess*, void* data, uint64_t offset, uint64_t* value, int, int timed) {
  auto* r = static_cast<Recorder*>(data);
  r->offsets.push_back(offset);
  r->timings.push_back(timed);
  *value = 0xAB;
  return 1;
}
int RecWrite(MemMapAccess*, void* data, uint64_t offset, uint64_t, int, int timed) {
  auto* r = static_cast<Recorder*>(data);
  r->offsets.push_back(offset);
  r->timings.push_back(timed);
  return 1;
}
MMAPIentry_s kRecorder = {7, RecInit, RecQuit, RecRead, RecWrite, nullptr, nullptr, nullptr};

class ArdunPciTest : public ::testing::Test {
 protected:
  void SetUp() override {
    g_recorder = &rec;
    bus = static_cast<ArdunPCIBus*>(ardun::PCI_Init("pci", m.config(), m.machine()->global_config, B,
                                                    0x4000005FFFFFFFFFull));
    ASSERT_NE(bus, nullptr);
  }
  void TearDown() override {
    ardun::PCI_Quit(bus);
    g_recorder = nullptr;
  }
  int Read(uint64_t address, uint64_t* v, int timed = 0) {
    MemMapAccess access{0, 0, m.client()};
    return ardun::PCI_MMAPI.read(&access, bus, address, v, 4, timed);
  }
  int Write(uint64_t address, uint64_t v, int timed = 0) {
    MemMapAccess access{0, 0, m.client()};
    return ardun::PCI_MMAPI.write(&access, bus, address, v, 4, timed);
  }

  DeviceMachine m;
  Recorder rec;
  ArdunPCIBus* bus = nullptr;
};

TEST_F(ArdunPciTest, ReservedRangesOfTheWindow) {
  struct Case {
    uint64_t offset;
    bool allowed;
  };
  const Case cases[] = {
      {0, false},          {0x07FFFFFF, false}, {0x08000000, true},  {0x0800FFFF, true},
      {0x08010000, false}, {0x0EBFFFFF, false}, {0x0EC00000, true},  {0x0EC00004, true},
      {0x0EC00007, true},  {0x0EC00008, false}, {0x0EC7FFFF, false}, {0x0EC80000, true},
      {0x0EC800FF, true},  {0x0EC80100, false}, {0x0ECFFFFF, false}, {0x0ED00000, true},
      {0x1FFFFFFFFFull, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.offset);
    EXPECT_EQ(ardun::PCI_AddressAllowed(B + c.offset), c.allowed);
    const std::string text = "Trying to read/write to reserved address in PCI space (0x" + [&] {
      char buf[17];
      std::snprintf(buf, sizeof buf, "%016llX", static_cast<unsigned long long>(B + c.offset));
      return std::string(buf);
    }() + ")";
    MessageCapture out;
    uint64_t v = 0x55;
    EXPECT_EQ(Read(B + c.offset, &v), 0);  // no device there
    EXPECT_EQ(v, 0x55u);
    Write(B + c.offset, 1);
    EXPECT_EQ(out.count(text), c.allowed ? 0 : 2) << out.text();
  }
}

TEST_F(ArdunPciTest, DeviceWindowAnswersInItsThreePlaces) {
  void* data = ardun::ArdunPCI_MapDevice(bus, nullptr, "rec", &kRecorder, 0x1000, 0x10FF, 1);
  EXPECT_EQ(data, &rec);
  EXPECT_EQ(rec.inits, 1);  // one private data for all three
  MessageCapture out;
  for (uint64_t offset : {0x1000ull, 0x08001000ull, 0x800010FFull}) {
    uint64_t v = 0;
    EXPECT_EQ(Read(B + offset, &v), 1) << std::hex << offset;
    EXPECT_EQ(v, 0xABu);
  }
  // The low place lies in a reserved range: reported, and still routed.
  EXPECT_EQ(out.fatals(),
            (std::vector<std::string>{"Trying to read/write to reserved address in PCI space (0x4000004600001000)"}));
  uint64_t v = 0;
  EXPECT_EQ(Read(B + 0x08001100, &v), 0);
  EXPECT_EQ(Write(B + 0x08001004, 7, 1), 1);
  EXPECT_EQ(rec.offsets, (std::vector<uint64_t>{0x1000, 0x08001000, 0x800010FF, 0x08001004}));
  EXPECT_EQ(rec.timings, (std::vector<int>{0, 0, 0, 0}));  // the bus charges, the device does not

  ardun::ArdunPCI_UnmapDevice(bus, nullptr, "rec");
  EXPECT_EQ(rec.quits, 1);
  EXPECT_EQ(Read(B + 0x08001000, &v), 0);
  EXPECT_EQ(bus->map->count, 0u);
}

TEST_F(ArdunPciTest, TimedAccessesChargeThePciTimeOnce) {
  ardun::ArdunPCI_MapDevice(bus, nullptr, "rec", &kRecorder, 0x1000, 0x10FF, 0);
  uint64_t v = 0;
  const uint64_t read = m.RunAsJob([&] { Read(B + 0x08001000, &v, 1); });
  const uint64_t both = m.RunAsJob([&] { Write(B + 0x08001000, 1, 1); });
  EXPECT_EQ(read, ardun::PCI_READ_DELAY_CYCLES * m.BaseScale());
  EXPECT_EQ(both - read, ardun::PCI_WRITE_DELAY_CYCLES * m.BaseScale());
}

TEST_F(ArdunPciTest, ConfigurationSpacesOfTheFunctions) {
  PCIDeviceEntry_s* ide = ardun::ArdunPCI_IdeFunction(bus);
  PCIDeviceEntry_s* eth0 = ardun::ArdunPCI_EthernetFunction(bus, 1, 0);
  PCIDeviceEntry_s* eth1 = ardun::ArdunPCI_EthernetFunction(bus, 1, 1);
  ASSERT_TRUE(ide && eth0 && eth1);
  EXPECT_EQ(PCI_FindDevice(&bus->bus, 0, 7, 0), ide);
  EXPECT_EQ(PCI_FindDevice(&bus->bus, 0, 1, 0), eth0);
  EXPECT_EQ(PCI_FindDevice(&bus->bus, 0, 1, 1), eth1);
  EXPECT_EQ(bus->bus.devices, eth1);  // newest first
  struct Case {
    PCIDeviceEntry_s* f;
    int reg, size;
    uint64_t value, mask, fixed;
  };
  const Case cases[] = {
      {ide, 0x00, 4, 0x06801095, 0, 0},          {ide, 0x08, 4, 0x01018502, 0, 0},
      {ide, 0x04, 2, 0, 0xFE00, 0},              {ide, 0x0E, 1, 0, 0, 0},
      {ide, 0x10, 4, 0x1F1, 0x7, 0x1},           {ide, 0x14, 4, 0x3F7, 0x3, 0x1},
      {ide, 0x18, 4, 0x171, 0x7, 0x1},           {ide, 0x1C, 4, 0x377, 0x3, 0x1},
      {ide, 0x20, 4, 0x5F1, 0xF, 0x1},           {ide, 0x24, 4, 0, 0xFFFFFFFF, 0},
      {ide, 0x2C, 4, 0x06801095, 0, 0},          {ide, 0x30, 4, 0, 0xFFFFFFFF, 0},
      {ide, 0x3C, 2, 0x0101, 0, 0},              {eth0, 0x00, 4, 0x16A814E4, 0, 0},
      {eth0, 0x08, 4, 0x02000003, 0, 0},         {eth0, 0x0E, 1, 0x80, 0, 0},
      {eth1, 0x10, 4, 0xFFFF, 0xFFFF, 0xFFFF},   {eth1, 0x20, 4, 0xFFFF, 0xFFFF, 0xFFFF},
      {eth1, 0x28, 4, 0, 0xFFFFFFFF, 0},         {eth1, 0x2C, 4, 0x029C0000u | IDE_PCI_VENDOR_ID, 0, 0},
      {eth1, 0x3C, 2, 0x0101, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.f->function) + c.f->name + " reg " + std::to_string(c.reg));
    EXPECT_EQ(PCIRead_Cfg(c.f, c.reg, c.size), c.value);
    uint64_t mask = 0, fixed = 0;
    for (int i = 0; i < c.size; ++i) {
      mask |= static_cast<uint64_t>(c.f->mask[c.reg + i]) << (8 * i);
      fixed |= static_cast<uint64_t>(c.f->fixed[c.reg + i]) << (8 * i);
    }
    EXPECT_EQ(mask, c.mask);
    EXPECT_EQ(fixed, c.fixed);
  }
  EXPECT_EQ(ide->mmapi, &IDE_MMAPI);
}

// The guest's road: the chip's window, PLB5, PLB4, the PCI bus.
constexpr uint64_t kChipStart = 0x10000000000ull;
constexpr uint64_t kChipEnd = 0x1FFFFFFFFFFull;
uint64_t GuestAddress(uint64_t chip) { return kChipStart + ((chip & ~(0xFull << 60)) | ((chip >> 60) << 36)); }

TEST(ArdunPciOnTheChip, BusIsBuiltRegisteredAndReachesTheIdeController) {
  DeviceMachine m;
  m.machine()->ardun_present = 1;
  m.machine()->devices = DeviceMgr__New("m");
  auto* chip = static_cast<ARDUN*>(MemMap_Define(m.mcm(), "ARDUN", &ARDUN_MMAPI, kChipStart, kChipEnd, nullptr));
  ASSERT_NE(chip, nullptr);
  m.mcm()->ardun = chip;
  auto* plb5 = static_cast<PLB5*>(chip->maplist->overflow->private_data);
  auto* bus = static_cast<ArdunPCIBus*>(plb5->plb4->pci);
  ASSERT_NE(bus, nullptr);
  ASSERT_NE(PCI_FindDevice(&bus->bus, 0, 7, 0), nullptr);
  ASSERT_NE(PCI_FindDevice(&bus->bus, 0, 1, 1), nullptr);

  ARDUN_Setup(chip, nullptr, m.machine(), "ARDUN", nullptr, nullptr);
  EXPECT_EQ(bus->bus.mcm, m.mcm());
  EXPECT_STREQ(bus->name, "pci");
  const int major = DeviceMgr__GetDeviceMajorNum(m.machine()->devices, "ARDUN_PCI");
  EXPECT_EQ(DeviceMgr__GetDevice(m.machine()->devices, major, static_cast<int>(bus->minor)), bus);

  // The configuration code enables the IDE function's I/O space: BAR 0
  // (0x1F0, 16 bytes) appears in the bus map in its three places.
  PCIDeviceEntry_s* ide = PCI_FindDevice(&bus->bus, 0, 7, 0);
  bus->bus.config_address = __builtin_bswap32(0x80000000u | (7u << 11) | 0x04);
  PCI_WriteConfig(&bus->bus, 0, 0x0100, 2);  // command: I/O space on
  ASSERT_EQ(PCIRead_Cfg(ide, 0x04, 2), 0x0001u);
  ASSERT_TRUE(ide->bars[0].mapped);
  MapListElement* e = MapList_Search(bus->map, 0x080001F0);
  ASSERT_NE(e, nullptr);
  EXPECT_STREQ(e->name, "0ide");
  EXPECT_EQ(e->end, 0x080001FFu);
  EXPECT_EQ(MapList_Search(bus->map, 0x1F0)->private_data, e->private_data);
  EXPECT_EQ(MapList_Search(bus->map, 0x800001F0)->private_data, e->private_data);

  // A guest read of the window reaches the controller (no drive: handled).
  MemMapAccess access{0, 0, m.client()};
  uint64_t v = 0;
  EXPECT_EQ(ARDUN_MMAPI.read(&access, chip, GuestAddress(B + 0x080001F7), &v, 1, 0), 1);

  // The chip's teardown takes the bus out of the manager first.
  MemMap_DeleteAll(m.mcm()->memory_map);
  IDE_Controller_Close(IdePair_Get(m.mcm()));  // the controller the window set up
  IdePair_Free(m.mcm());
  EXPECT_EQ(DeviceMgr__GetDevice(m.machine()->devices, major, static_cast<int>(0)), nullptr);
  m.mcm()->ardun = nullptr;
  DeviceMgr__Quit(m.machine()->devices);
  m.machine()->devices = nullptr;
}

}  // namespace
