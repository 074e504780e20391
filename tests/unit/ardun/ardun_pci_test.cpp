// The companion chip's PCI bus: the reserved ranges of its window, the
// configuration spaces of its functions, the three places of every device
// window, the access time it charges, and the bus as the chip builds it.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "common/ardun/ardun_buses.h"
#include "common/ardun/pci.h"
#include "common/idedevice/ide_pci.h"
#include "common/mmdevice/maps/device_mgr.h"
#include "common/mmdevice/devices/ardun.h"
#include "common/mmdevice/devices/pci.h"
#include "common/mmdevice/maps/memory_map.h"
#include "common/utils/sim_error.h"
#include "tests/support/machine_rig.h"
#include "tests/support/message_capture.h"
#include "tests/support/outside_tools.h"
#include "tests/unit/devices/devices_test_support.h"

namespace {

using pell_test::MessageCapture;
using ardun::ArdunPCIBus;

// The reserved-address message expected further down spells this base out: offset 0x1000 is
// reported as 0x4000004600001000, so the window starts at 0x4000004600000000. The tests add bus
// offsets to it to form full chip addresses.
constexpr uint64_t B = ardun::PCI_WINDOW_BASE;

// A device window that records what reaches it.
struct Recorder {
  // Offsets are kept exactly as the bus hands them over, so a test can tell whether the bus passes
  // its own offset or one relative to the device window.
  std::vector<uint64_t> offsets;
  std::vector<int> timings;
  int quits = 0;
  int inits = 0;
};
// RecInit gets no pointer to the fixture through its arguments, so it finds the current test's
// recorder here. The fixture must set this before a window is mapped, because RecInit dereferences
// it unchecked.
Recorder* g_recorder = nullptr;

// The returned pointer becomes the window's private data. The read, write and quit callbacks get
// it back as their data argument and do not use the global.
void* RecInit(const char*, ConfigObject*, GLOBAL_CONFIG*, uint64_t, uint64_t) {
  ++g_recorder->inits;
  return g_recorder;
}
void RecQuit(void* data) { ++static_cast<Recorder*>(data)->quits; }
// Returning 1 marks the access as handled, and the constant 0xAB shows that the value came from
// this device and not from a caller's initial value.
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

// Runs the PCI bus alone, built by its own init function and called directly through its access
// table, with no chip or outer buses between the test and the bus.
class ArdunPciTest : public ::testing::Test {
 protected:
  void SetUp() override {
    g_recorder = &rec;
    // PCI_Init returns an untyped pointer, which is the bus object itself. The same pointer serves
    // as the private data for each read, write and quit call.
    bus = static_cast<ArdunPCIBus*>(ardun::PCI_Init("pci", m.config(), m.machine()->global_config, B,
                                                    0x4000005FFFFFFFFFull));
    ASSERT_NE(bus, nullptr);
  }
  void TearDown() override {
    ardun::PCI_Quit(bus);
    g_recorder = nullptr;
  }
  // Takes a full chip address, not a bus offset, and does a four-byte access. The result is the
  // bus's own return code: 1 when something answered, 0 when nothing is mapped there. Timing is
  // off unless asked for.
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

// Probes both sides of the edges between reserved and permitted ranges. For example, 0x0800FFFF is
// permitted and 0x08010000 is not, so a limit that is off by one fails here. Being permitted does
// not mean being answered: with no device mapped, only the eight configuration bytes at 0x0EC00000
// return 1.
TEST_F(ArdunPciTest, ReservedRangesOfTheWindow) {
  struct Case {
    uint64_t offset;
    bool allowed;
    bool config = false;  // the configuration address and data answer
  };
  const Case cases[] = {
      {0, false},          {0x07FFFFFF, false}, {0x08000000, true},        {0x0800FFFF, true},
      {0x08010000, false}, {0x0EBFFFFF, false}, {0x0EC00000, true, true},  {0x0EC00004, true, true},
      {0x0EC00007, true, true},  {0x0EC00008, false}, {0x0EC7FFFF, false}, {0x0EC80000, true},
      {0x0EC800FF, true},  {0x0EC80100, false}, {0x0ECFFFFF, false}, {0x0ED00000, true},
      {0x1FFFFFFFFFull, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.offset);
    EXPECT_EQ(ardun::PCI_AddressAllowed(B + c.offset), c.allowed);
    // The message carries the full chip address as 16 upper-case hex digits, hence the 17-byte
    // buffer with room for the terminator.
    const std::string text = "Trying to read/write to reserved address in PCI space (0x" + [&] {
      char buf[17];
      std::snprintf(buf, sizeof buf, "%016llX", static_cast<unsigned long long>(B + c.offset));
      return std::string(buf);
    }() + ")";
    MessageCapture out;
    // A marker value: a read that nobody answers must leave the caller's variable untouched.
    uint64_t v = 0x55;
    if (c.config) {
      EXPECT_EQ(Read(B + c.offset, &v), 1);
    } else {
      EXPECT_EQ(Read(B + c.offset, &v), 0);  // no device there
      EXPECT_EQ(v, 0x55u);
    }
    Write(B + c.offset, 1);
    // A reserved address is reported once for the read and once for the write, which gives 2. A
    // permitted one must give no report even when no device answers.
    EXPECT_EQ(out.count(text), c.allowed ? 0 : 2) << out.text();
  }
}

// One mapping of 0x1000 to 0x10FF answers at its own offset, at that plus 0x08000000 and at that
// plus 0x80000000. The test follows the mapping from creation through routing to removal.
TEST_F(ArdunPciTest, DeviceWindowAnswersInItsThreePlaces) {
  void* data = ardun::ArdunPCI_MapDevice(bus, nullptr, "rec", &kRecorder, 0x1000, 0x10FF, 1);
  EXPECT_EQ(data, &rec);
  EXPECT_EQ(rec.inits, 1);  // one private data for all three
  MessageCapture out;
  // The last probe is a four-byte read at the window's final byte. It is still answered, so the
  // bus picks the device by the address where the access starts.
  for (uint64_t offset : {0x1000ull, 0x08001000ull, 0x800010FFull}) {
    uint64_t v = 0;
    EXPECT_EQ(Read(B + offset, &v), 1) << std::hex << offset;
    EXPECT_EQ(v, 0xABu);
  }
  // The low place lies in a reserved range: reported, and still routed.
  EXPECT_EQ(out.fatals(),
            (std::vector<std::string>{"Trying to read/write to reserved address in PCI space (0x4000004600001000)"}));
  uint64_t v = 0;
  // One past the end of the window at 0x080010FF. It must miss, and it must also leave no entry in
  // the recorder's list checked below.
  EXPECT_EQ(Read(B + 0x08001100, &v), 0);
  EXPECT_EQ(Write(B + 0x08001004, 7, 1), 1);
  // The device sees the offset from the start of the bus, including the 0x08000000 or 0x80000000
  // of the place used. A device that needs a register number must reduce it itself.
  EXPECT_EQ(rec.offsets, (std::vector<uint64_t>{0x1000, 0x08001000, 0x800010FF, 0x08001004}));
  EXPECT_EQ(rec.timings, (std::vector<int>{0, 0, 0, 0}));  // the bus charges, the device does not

  // A single unmap by name removes all three places and calls quit once, matching the single init.
  // The map count of zero below shows that no alias stays behind.
  ardun::ArdunPCI_UnmapDevice(bus, nullptr, "rec");
  EXPECT_EQ(rec.quits, 1);
  EXPECT_EQ(Read(B + 0x08001000, &v), 0);
  EXPECT_EQ(bus->map->count, 0u);
}

TEST_F(ArdunPciTest, TimedAccessesChargeThePciTimeOnce) {
  ardun::ArdunPCI_MapDevice(bus, nullptr, "rec", &kRecorder, 0x1000, 0x10FF, 0);
  uint64_t v = 0;
  // The second result is expected to include the first, so the write's own cost is the difference.
  // Comparing for equality also catches a charge made twice, such as once by the bus and again on
  // the way to the device.
  const uint64_t read = m.RunAsJob([&] { Read(B + 0x08001000, &v, 1); });
  const uint64_t both = m.RunAsJob([&] { Write(B + 0x08001000, 1, 1); });
  EXPECT_EQ(read, ardun::PCI_READ_DELAY_CYCLES * m.BaseScale());
  EXPECT_EQ(both - read, ardun::PCI_WRITE_DELAY_CYCLES * m.BaseScale());
}

TEST_F(ArdunPciTest, ConfigurationSpacesOfTheFunctions) {
  // Creation order matters here: each new function goes to the head of the bus's device list, so
  // the Ethernet function made last is the one expected at the head.
  PCIDeviceEntry_s* ide = ardun::ArdunPCI_IdeFunction(bus);
  PCIDeviceEntry_s* eth0 = ardun::ArdunPCI_EthernetFunction(bus, 1, 0);
  PCIDeviceEntry_s* eth1 = ardun::ArdunPCI_EthernetFunction(bus, 1, 1);
  ASSERT_TRUE(ide && eth0 && eth1);
  EXPECT_EQ(PCI_FindDevice(&bus->bus, 0, 7, 0), ide);
  EXPECT_EQ(PCI_FindDevice(&bus->bus, 0, 1, 0), eth0);
  EXPECT_EQ(PCI_FindDevice(&bus->bus, 0, 1, 1), eth1);
  EXPECT_EQ(bus->bus.devices, eth1);  // newest first
  // One register: its initial value, the bits a guest write cannot change (mask), and what those
  // bits read as (fixed). BAR 0 of the IDE function has mask 0x7 and fixed 0x1, so a guest that
  // writes 0x100 reads back 0x101, as the guest test below confirms.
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
    // Mask and fixed are byte arrays, joined here with the lowest register as the lowest byte. For
    // the command register the bytes 0x00 and 0xFE give 0xFE00.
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
// Folds a 64-bit chip address into the guest's chip window: the top four bits move down to bit 36
// and the rest stays in place. For 0x4000004600000000 the top digit 4 becomes 0x4000000000, a bit
// the low part already has, so the result is 0x10000000000 + 0x4600000000 = 0x14600000000.
uint64_t GuestAddress(uint64_t chip) { return kChipStart + ((chip & ~(0xFull << 60)) | ((chip >> 60) << 36)); }

TEST(ArdunPciOnTheChip, BusIsBuiltRegisteredAndReachesTheIdeController) {
  DeviceMachine m;
  m.machine()->ardun_present = 1;
  // The device manager must exist before ARDUN_Setup runs, since the test expects the bus to be
  // registered in it afterwards.
  m.machine()->devices = DeviceMgr__New("m");
  auto* chip = static_cast<ARDUN*>(MemMap_Define(m.mcm(), "ARDUN", &ARDUN_MMAPI, kChipStart, kChipEnd, nullptr));
  ASSERT_NE(chip, nullptr);
  m.mcm()->ardun = chip;
  // The PCI bus is reached by walking down from the chip: the overflow entry of its map holds
  // PLB5, which leads to PLB4 and then to the bus. It already has its functions at this point,
  // before setup.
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
  // The stored address is the byte-reversed form a guest would write: 0x80003804 selects device 7,
  // function 0, register 4. The data that follows is reversed as well, so 0x0100 arrives in the
  // command register as 0x0001.
  bus->bus.config_address = __builtin_bswap32(0x80000000u | (7u << 11) | 0x04);
  PCI_WriteConfig(&bus->bus, 0, 0x0100, 2);  // command: I/O space on
  ASSERT_EQ(PCIRead_Cfg(ide, 0x04, 2), 0x0001u);
  ASSERT_TRUE(ide->bars[0].mapped);
  MapListElement* e = MapList_Search(bus->map, 0x080001F0);
  ASSERT_NE(e, nullptr);
  EXPECT_STREQ(e->name, "0ide");
  EXPECT_EQ(e->end, 0x080001FFu);
  // Equal private data in all three places means one controller state behind them, so a command
  // written through one alias can be followed through another.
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

// A guest on a machine with the chip and a disk: it finds the functions
// through the bus's configuration address and data, gives the IDE function
// its I/O windows, and reads a sector of the disk through them.
class ArdunPciGuest : public ::testing::Test {
 protected:
  // Two adjacent words: the configuration address here and the configuration data four bytes
  // further on.
  static constexpr uint64_t kConfig = B + 0x0EC00000;
  static constexpr uint64_t kIo = B + 0x08000000;  // the window's low alias of I/O address 0

  void SetUp() override {
    const std::string image = scratch_.file("disk");
    // Eight sectors of 512 bytes. The i * 7 part repeats every 256 bytes, so without the added
    // sector number all sectors would be equal and reading the wrong one would go unnoticed.
    // Sector 3 starts with the bytes 3, 10, 17.
    for (uint32_t i = 0; i < 8 * 512; ++i) disk_.push_back(static_cast<char>((i * 7 + (i >> 9)) & 0xFF));
    FILE* f = std::fopen(image.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    ASSERT_EQ(std::fwrite(disk_.data(), 1, disk_.size(), f), disk_.size());
    std::fclose(f);
    // The image must be complete on disk before this point, because the machine is given its path
    // in the configuration.
    rig_ = std::make_unique<pell_test::MachineRig>(
        "m", pell_test::Keys{{"ardun/start", "0x10000000000"},
                             {"ardun/end", "0x1FFFFFFFFFF"},
                             {"memory_size", "0x1000000"},
                             {"ide/primary/master/path", image},
                             {"ide/primary/master/mode", "rw"}});
    ASSERT_NE(rig_->machine(), nullptr);
    client_ = rig_->cpu()->threads[0].memory_client;
  }
  // A failed read is recorded as a test failure but does not stop the test, since a fatal
  // assertion needs a function that returns void. The caller then gets whatever was left in v,
  // which starts at 0.
  uint64_t Load(uint64_t chip, int length) {
    uint64_t v = 0;
    EXPECT_EQ(Read_Memory_Reg(client_, GuestAddress(chip), length, &v, 0, 0), 1) << std::hex << chip;
    return v;
  }
  void Store(uint64_t chip, int length, uint64_t v) {
    EXPECT_EQ(Write_Mapped_Memory_Reg(client_, GuestAddress(chip), length, v, 0, 0), 1) << std::hex << chip;
  }
  // The configuration address is a little-endian word, so the guest writes
  // it byte-reversed, as it reads the data.
  void Select(uint32_t device, uint32_t function, uint32_t reg) {
    // Bit 31 enables the access, the device number starts at bit 11 and the function number at bit
    // 8. The register is rounded down to a word. Device 7, function 0, register 0x10 gives
    // 0x80003810.
    Store(kConfig, 4, __builtin_bswap32(0x80000000u | device << 11 | function << 8 | (reg & 0xFC)));
  }
  // The address must be written before the data is read, because the data word refers to whatever
  // was selected last. The swap turns the little-endian data into the register's value.
  uint32_t ConfigWord(uint32_t device, uint32_t function, uint32_t reg) {
    Select(device, function, reg);
    return __builtin_bswap32(static_cast<uint32_t>(Load(kConfig + 4, 4)));
  }
  void SetConfigWord(uint32_t device, uint32_t function, uint32_t reg, uint32_t value) {
    Select(device, function, reg);
    Store(kConfig + 4, 4, __builtin_bswap32(value));
  }

  // Declared before the rig, so it is destroyed after it: the machine is gone before the directory
  // that holds its disk image.
  outside_tools::ScratchDir scratch_{"ardun-pci"};
  std::string disk_;
  std::unique_ptr<pell_test::MachineRig> rig_;
  MemoryClient* client_ = nullptr;
};

TEST_F(ArdunPciGuest, ConfigurationWindowFindsTheFunctionsAndTheirBarsReachTheDisk) {
  struct Case {
    const char* what;
    uint32_t device, function, reg, value;
  };
  const Case cases[] = {
      {"IDE vendor and device", 7, 0, 0x00, 0x06801095},
      {"IDE class, prog-if and revision", 7, 0, 0x08, 0x01018502},
      {"IDE interrupt pin and line", 7, 0, 0x3C, 0x00000101},
      {"Ethernet 0 vendor and device", 1, 0, 0x00, 0x16A814E4},
      {"Ethernet 0 multi-function header", 1, 0, 0x0C, 0x00800000},
      {"Ethernet 1 vendor and device", 1, 1, 0x00, 0x16A814E4},
      {"Ethernet 1 subsystem", 1, 1, 0x2C, 0x029C0000u | IDE_PCI_VENDOR_ID},
      {"no function at device 2", 2, 0, 0x00, 0xFFFFFFFF},
  };
  for (const Case& c : cases) EXPECT_EQ(ConfigWord(c.device, c.function, c.reg), c.value) << c.what;
  // The address reads back as written.
  Select(7, 0, 0x10);
  EXPECT_EQ(Load(kConfig, 4), __builtin_bswap32(0x80003810u));

  // Moves the five I/O windows to 0x100, 0x110, 0x120, 0x130 and 0x140 while I/O space is still
  // off, so that they are first mapped at the new addresses. The step of 0x10 matches the 16 bytes
  // that BAR 0 covers in the bus map.
  for (uint32_t i = 0; i < 5; ++i) SetConfigWord(7, 0, 0x10 + 4 * i, 0x100 + 0x10 * i);
  SetConfigWord(7, 0, 0x04, 0x0001);  // I/O space on
  // The upper half of this word is the status register, which the test leaves out of the
  // comparison.
  EXPECT_EQ(ConfigWord(7, 0, 0x04) & 0xFFFF, 0x0001u);
  EXPECT_EQ(ConfigWord(7, 0, 0x10), 0x00000101u);

  // The primary master, LBA 3: one sector by halfwords.
  const uint64_t cmd = kIo + 0x100;
  // 0xE0 selects the first drive with LBA addressing. The sector count and the three LBA bytes
  // follow, and the command 0x20, read sectors, must come last because writing it starts the
  // transfer with the values set so far.
  Store(cmd + 6, 1, 0xE0);
  Store(cmd + 2, 1, 1);
  Store(cmd + 3, 1, 3);
  Store(cmd + 4, 1, 0);
  Store(cmd + 5, 1, 0);
  Store(cmd + 7, 1, 0x20);
  // 0x58 is ready (0x40), seek complete (0x10) and data request (0x08). It is read once, with no
  // polling, so the sector has to be available as soon as the command store returns.
  EXPECT_EQ(Load(cmd + 7, 1), 0x58u);
  std::string got;
  for (int i = 0; i < 256; ++i) {
    const uint64_t w = Load(cmd, 2);
    // The first disk byte of each pair arrives in the upper half of the halfword. Sector 3 begins
    // with 3 and 10, so the first load must give 0x030A.
    got.push_back(static_cast<char>(w >> 8));
    got.push_back(static_cast<char>(w & 0xFF));
  }
  EXPECT_EQ(got, disk_.substr(3 * 512, 512));
}

// The three functions' spaces as the guest reads them through the window,
// dumped in `lspci -x` layout and read by lspci.
TEST_F(ArdunPciGuest, LspciReadsTheSpacesTheGuestSees) {
  struct Function {
    const char* slot;
    uint32_t device, function;
    // Matched as plain substrings. The subsystem entry ":029c]" checks only the device half and
    // leaves the vendor half open.
    std::vector<std::string> wants;  // in lspci's report of the function
  };
  const Function functions[] = {
      {"00:07.0", 7, 0, {"[0101]", "[1095:0680]", "(rev 02)", "(prog-if 85", "Interrupt: pin A"}},
      {"00:01.0", 1, 0, {"[0200]", "[14e4:16a8]", "(rev 03)", ":029c]", "Interrupt: pin A"}},
      {"00:01.1", 1, 1, {"[0200]", "[14e4:16a8]", "(rev 03)", ":029c]", "Interrupt: pin A"}},
  };
  std::string dump;
  std::vector<std::string> spaces;
  for (const Function& f : functions) {
    std::string bytes;
    for (uint32_t reg = 0; reg < 256; reg += 4) {
      const uint32_t w = ConfigWord(f.device, f.function, reg);
      // Puts the lowest byte first, which restores register order: the word 0x16A814E4 becomes e4
      // 14 a8 16 in the dump.
      for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<char>((w >> (8 * i)) & 0xFF));
    }
    spaces.push_back(bytes);
    dump += std::string(f.slot) + " device\n";
    for (size_t i = 0; i < bytes.size(); i += 16) {
      char line[24];
      std::snprintf(line, sizeof line, "%02zx:", i);
      dump += line;
      for (size_t j = i; j < i + 16; ++j) {
        // The cast to an unsigned byte keeps a value such as 0xE4 from being sign-extended where
        // char is signed, which would print more than two digits.
        std::snprintf(line, sizeof line, " %02x", static_cast<uint8_t>(bytes[j]));
        dump += line;
      }
      dump += "\n";
    }
    dump += "\n";
  }
  // Both Ethernet functions carry the multi-function header type; the IDE
  // function does not.
  EXPECT_EQ(static_cast<uint8_t>(spaces[0][0x0E]), 0x00);
  EXPECT_EQ(static_cast<uint8_t>(spaces[1][0x0E]), 0x80);
  EXPECT_EQ(static_cast<uint8_t>(spaces[2][0x0E]), 0x80);

  const std::string lspci = outside_tools::FindTool("lspci");
  // Skipping only here means the header type checks above run even on a host without lspci.
  if (lspci.empty()) GTEST_SKIP() << "lspci missing (make deps installs pciutils)";
  const std::string file = scratch_.file("dump");
  {
    FILE* f = std::fopen(file.c_str(), "w");
    ASSERT_NE(f, nullptr);
    std::fputs(dump.c_str(), f);
    // Closing the file flushes the dump, which has to happen before lspci opens it.
    std::fclose(f);
  }
  const std::string out = scratch_.file("lspci.out");
  ASSERT_EQ(outside_tools::Run({lspci, "-F", file, "-nn", "-vv"}, out, out + ".err"), 0)
      << outside_tools::ReadFile(out + ".err");
  const std::string report = outside_tools::ReadFile(out);
  for (size_t k = 0; k < std::size(functions); ++k) {
    const Function& f = functions[k];
    // The trailing space ties the match to the slot at the start of a device's heading.
    const size_t at = report.find(std::string(f.slot) + " ");
    ASSERT_NE(at, std::string::npos) << f.slot << "\n" << report;
    const size_t next = k + 1 < std::size(functions) ? report.find(std::string(functions[k + 1].slot) + " ")
                                                       : std::string::npos;
    const std::string part = report.substr(at, next == std::string::npos ? std::string::npos : next - at);
    for (const std::string& want : f.wants) EXPECT_NE(part.find(want), std::string::npos) << want << "\n" << part;
  }
}

}  // namespace
