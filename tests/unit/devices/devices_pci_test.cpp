// The PCI host bridge: the configuration window, guest writes with their
// masks, and the BARs that map a function into the MCM's memory map.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/mmdevice/devices/pci.h"
#include "common/mmdevice/maps/memory_map.h"
#include "devices_test_support.h"

namespace {

constexpr uint64_t kWindow = 0x1000;

// A PCI function's interface: its init makes the record of a mapped BAR;
// reads answer with the offset so the test sees where an access lands.
struct FunctionRecord {
  PCIDeviceLocal_s local;
  int setups;
};
std::vector<FunctionRecord*> g_records;

void Setup(PCIDeviceLocal_s* local, MCM* mcm) {
  reinterpret_cast<FunctionRecord*>(local)->setups++;
  local->mcm = mcm;
}
void* FnInit(const char*, ConfigObject*, GLOBAL_CONFIG*, uint64_t start, uint64_t end) {
  auto* r = new FunctionRecord{};
  r->local.start = start;
  r->local.end = end;
  r->local.setup = Setup;
  g_records.push_back(r);
  return r;
}
void FnQuit(void* p) {
  auto* r = static_cast<FunctionRecord*>(p);
  std::erase(g_records, r);
  delete r;
}
int FnRead(MemMapAccess*, void*, uint64_t offset, uint64_t* value, int, int) {
  *value = 0xAB000000 | offset;
  return 1;
}
int FnWrite(MemMapAccess*, void*, uint64_t, uint64_t, int, int) { return 1; }
MMAPIentry_s g_function = {7, FnInit, FnQuit, FnRead, FnWrite, nullptr, nullptr, nullptr};

// The standard configuration address (enable bit, bus, device, function,
// register), as the guest stores it: byte-reversed.
uint32_t GuestAddress(uint32_t bus, uint32_t device, uint32_t function, uint32_t reg) {
  uint32_t standard = 0x80000000u | bus << 16 | device << 11 | function << 8 | (reg & 0xFC);
  return __builtin_bswap32(standard);
}

// A little-endian register value as the guest's word (bytes in address order).
uint32_t AddressOrder(uint32_t little_endian) { return __builtin_bswap32(little_endian); }

class PciTest : public ::testing::Test {
 protected:
  void SetUp() override {
    bus = static_cast<PCIBus*>(MemMap_Define(m.mcm(), "PCI", &PCI_MMAPI, kWindow, kWindow + 15, nullptr));
    ASSERT_NE(bus, nullptr);
    bus->mcm = m.mcm();
    fn = PCI_RegisterDevice(bus, "fn", &g_function, 1, 0);
    // Vendor 0x1014, device 0x0180, as a function's set-up writes them.
    PCIWrite_Cfg(fn, 0, 4, 0x01801014);
  }
  void Address(uint32_t bus_number, uint32_t device, uint32_t function, uint32_t reg) {
    ASSERT_EQ(Write_Mapped_Memory_Reg(m.client(), kWindow, 4, GuestAddress(bus_number, device, function, reg), 0, 0),
              1);
  }
  uint64_t Data(int offset = 0, int length = 4) {
    uint64_t v = 0xDEAD;
    EXPECT_EQ(Read_Memory_Reg(m.client(), kWindow + 4 + offset, length, &v, 0, 0), 1);
    return v;
  }
  void SetData(uint64_t v, int offset = 0, int length = 4) {
    ASSERT_EQ(Write_Mapped_Memory_Reg(m.client(), kWindow + 4 + offset, length, v, 0, 0), 1);
  }
  // Configures register reg of the function with a guest word (bytes in
  // address order).
  void GuestWrite(uint32_t reg, uint32_t word) {
    Address(0, 1, 0, reg);
    SetData(word);
  }

  DeviceMachine m;
  PCIBus* bus = nullptr;
  PCIDeviceEntry_s* fn = nullptr;
};

TEST_F(PciTest, DataReadsGiveConfigurationBytesInAddressOrder) {
  Address(0, 1, 0, 0);
  EXPECT_EQ(Data(), 0x14108001u);
  EXPECT_EQ(Data(0, 2), 0x1410u);
  EXPECT_EQ(Data(2, 2), 0x8001u);
  EXPECT_EQ(Data(3, 1), 0x01u);
  uint64_t address = 0;
  ASSERT_EQ(Read_Memory_Reg(m.client(), kWindow, 4, &address, 0, 0), 1);
  EXPECT_EQ(address, GuestAddress(0, 1, 0, 0));
}

TEST_F(PciTest, AbsentFunctionsReadAllOnesAndIgnoreWrites) {
  const uint32_t cases[][3] = {{0, 2, 0}, {0, 1, 1}, {1, 1, 0}};  // device, function, bus
  for (const auto& c : cases) {
    Address(c[2], c[0], c[1], 0);
    EXPECT_EQ(Data(), 0xFFFFFFFFu);
    SetData(0);
  }
  EXPECT_EQ(PCIRead_Cfg(fn, 0, 4), 0x01801014u);
}

TEST_F(PciTest, StatusBitsAreWriteOneToClear) {
  PCIWrite_Cfg(fn, 6, 2, 0x0290);  // status bits set by the device
  Address(0, 1, 0, 4);
  SetData(0xFFFF, 2, 2);  // the status half of register 4
  EXPECT_EQ(PCIRead_Cfg(fn, 6, 2), 0u);
  PCIWrite_Cfg(fn, 6, 2, 0x0290);
  SetData(0x1000, 2, 2);  // guest bytes 0x10 0x00: clears bit 4 of byte 6
  EXPECT_EQ(PCIRead_Cfg(fn, 6, 2), 0x0280u);
}

TEST_F(PciTest, MaskedBitsKeepTheirFixedValue) {
  PCIWrite_CfgMask(fn, 0x3C, 1, 0xF0);
  PCIWrite_CfgFixed(fn, 0x3C, 1, 0x50);
  GuestWrite(0x3C, 0xFF000000u);  // byte 0x3C := 0xFF
  EXPECT_EQ(PCIRead_Cfg(fn, 0x3C, 1), 0x5Fu);
}

TEST_F(PciTest, MemoryBarMapsAndMovesWithTheGuestsWrites) {
  PCIWrite_CfgMask(fn, 0x10, 4, 0xFFF);  // a 4 KB BAR
  GuestWrite(0x10, AddressOrder(0x12345000));
  EXPECT_EQ(MemMap_SearchByName(m.map(), "0fn"), nullptr);  // memory space still off
  GuestWrite(0x04, AddressOrder(0x2));                      // enable memory space
  MapListElement* e = MemMap_SearchByName(m.map(), "0fn");
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->start, 0x80000000u | 0x12345000u);
  EXPECT_EQ(e->end, (0x80000000u | 0x12345000u) + 0xFFF);
  ASSERT_EQ(g_records.size(), 1u);
  EXPECT_EQ(g_records[0]->setups, 1);
  EXPECT_EQ(g_records[0]->local.bus, bus);
  EXPECT_EQ(g_records[0]->local.bar, 0);
  EXPECT_EQ(g_records[0]->local.mcm, m.mcm());
  uint64_t v = 0;
  ASSERT_EQ(Read_Memory_Reg(m.client(), 0x92345010, 4, &v, 0, 0), 1);
  EXPECT_EQ(v, 0xAB000010u);
  // A second write moves the range.
  GuestWrite(0x10, AddressOrder(0x20000000));
  e = MemMap_SearchByName(m.map(), "0fn");
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->start, 0xA0000000u);
  EXPECT_EQ(g_records.size(), 1u);
  // Switching memory space off unmaps it.
  GuestWrite(0x04, 0);
  EXPECT_EQ(MemMap_SearchByName(m.map(), "0fn"), nullptr);
  EXPECT_TRUE(g_records.empty());
}

TEST_F(PciTest, BarSizeIsTheLowestWritableBitFromSixteenUp) {
  struct Case {
    uint32_t mask;
    uint64_t size;
  };
  const Case cases[] = {{0xFFF, 0x1000}, {0xF, 0x10}, {0x0, 0x10}, {0xFFFFF, 0x100000}, {0xFFFFFFF0u, 0x10}};
  // The fixed bits keep the BAR's value whatever the mask takes away.
  PCIWrite_CfgFixed(fn, 0x14, 4, 0x40000000);
  for (const Case& c : cases) {
    PCIWrite_CfgMask(fn, 0x14, 4, c.mask);
    GuestWrite(0x04, AddressOrder(0x2));
    GuestWrite(0x14, AddressOrder(0x40000000));
    MapListElement* e = MemMap_SearchByName(m.map(), "1fn");
    ASSERT_NE(e, nullptr) << std::hex << c.mask;
    EXPECT_EQ(e->end - e->start + 1, c.size) << std::hex << c.mask;
    GuestWrite(0x04, 0);
  }
}

TEST_F(PciTest, IoBarsMapInIoSpaceAndLargeOnesUnmap) {
  PCIWrite_CfgMask(fn, 0x18, 4, 0xF);
  PCIWrite_CfgFixed(fn, 0x18, 4, 0x1);  // the I/O indicator bit
  GuestWrite(0x04, AddressOrder(0x3));
  GuestWrite(0x18, AddressOrder(0x1001));  // an I/O BAR at 0x1000
  MapListElement* e = MemMap_SearchByName(m.map(), "2fn");
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->start, 0x8000000u | 0x1000u);
  GuestWrite(0x18, AddressOrder(0x10001));  // above 0xFFFF
  EXPECT_EQ(MemMap_SearchByName(m.map(), "2fn"), nullptr);
  // A memory BAR above the limit unmaps as well.
  GuestWrite(0x1C, AddressOrder(0x60000000));
  ASSERT_NE(MemMap_SearchByName(m.map(), "3fn"), nullptr);
  GuestWrite(0x1C, AddressOrder(0x68000000));
  EXPECT_EQ(MemMap_SearchByName(m.map(), "3fn"), nullptr);
}

TEST_F(PciTest, UnknownWindowOffsetsAreFatal) {
  MessageCapture messages;
  MemMapAccess access{0, 0, m.client()};
  uint64_t v = 0;
  EXPECT_EQ(PCI_MMAPI.read(&access, bus, 9, &v, 1, 0), 0);
  EXPECT_EQ(PCI_MMAPI.write(&access, bus, 12, 0, 4, 0), 0);
  EXPECT_EQ(messages.texts(MSG_KIND_FATAL_ERROR),
            (std::vector<std::string>{"PCI_Read: unknown offset 0x00000008", "PCI_Write: unknown offset 0x0000000C"}));
}

TEST_F(PciTest, HostSideConfigurationIsLittleEndianAndBounded) {
  PCIWrite_Cfg(fn, 0x40, 4, 0x11223344);
  EXPECT_EQ(fn->config[0x40], 0x44);
  EXPECT_EQ(fn->config[0x43], 0x11);
  EXPECT_EQ(PCIRead_Cfg(fn, 0x41, 2), 0x2233u);
  PCIWrite_Cfg(fn, 0xFE, 4, 0xAABBCCDD);  // the last two bytes fall outside
  EXPECT_EQ(PCIRead_Cfg(fn, 0xFE, 4), 0xCCDDu);
}

TEST_F(PciTest, FindDevice) {
  PCIDeviceEntry_s* other = PCI_RegisterDevice(bus, "other", &g_function, 7, 2);
  EXPECT_EQ(PCI_FindDevice(bus, 0, 7, 2), other);
  EXPECT_EQ(PCI_FindDevice(bus, 0, 1, 0), fn);
  EXPECT_EQ(PCI_FindDevice(bus, 1, 1, 0), nullptr);
  MessageCapture messages;
  EXPECT_EQ(PCI_FindDevice(nullptr, 0, 1, 0), nullptr);
  EXPECT_TRUE(messages.has(MSG_KIND_WARNING, "Null PCI bus - cannot search PCI devices"));
}

TEST_F(PciTest, TimedAccessesDelayTheJob) {
  MemMapAccess access{0, 0, m.client()};
  uint64_t end = m.RunAsJob([&] {
    uint64_t v;
    PCI_MMAPI.read(&access, bus, 0, &v, 4, 1);
    PCI_MMAPI.write(&access, bus, 0, 0, 4, 1);
  });
  EXPECT_EQ(end, (142 + 150) * m.BaseScale());
}

TEST(PciTeardown, MappedBarsGoWithTheBus) {
  DeviceMachine m;
  auto* bus = static_cast<PCIBus*>(MemMap_Define(m.mcm(), "PCI", &PCI_MMAPI, kWindow, kWindow + 15, nullptr));
  bus->mcm = m.mcm();
  PCIDeviceEntry_s* fn = PCI_RegisterDevice(bus, "fn", &g_function, 1, 0);
  PCIWrite_CfgMask(fn, 0x10, 4, 0xFFF);
  PCIWrite_Cfg(fn, 0x10, 4, 0x1000);
  PCIWriteLE_Cfg(fn, 0x04, 4, AddressOrder(0x2));
  ASSERT_NE(MemMap_SearchByName(m.map(), "0fn"), nullptr);
  MemMap_Delete(m.map(), "PCI");
  EXPECT_EQ(MemMap_SearchByName(m.map(), "0fn"), nullptr);
  EXPECT_TRUE(g_records.empty());
}

}  // namespace
