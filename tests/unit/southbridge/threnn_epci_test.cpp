// The Threnn EPCI bridge: its controller registers in both layouts, the
// configuration-space window onto the IDE function, the device windows on
// the internal bus, DMA translation and the path of the IDE channels' DMA and
// interrupts through the bridge.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>

#include "common/idedevice/ide_controller.h"
#include "common/idedevice/ide_dma.h"
#include "common/idedevice/ide_pci.h"
#include "common/intcontrol/inthandler.h"
#include "common/machines/record/machine_record.h"
#include "common/mmdevice/devices/pci.h"
#include "common/processor/config/mcm_record.h"
#include "common/utils/guest_endian.h"
#include "tests/support/message_capture.h"
#include "tests/support/outside_tools.h"
#include "tests/unit/southbridge/threnn_test_support.h"

using pell_test::MessageCapture;
using sb_test::FakeChip;

namespace {

constexpr uint64_t kController = 0xD000;
constexpr uint64_t kConfig = 0x04000000;

// A bridge of the version on a machine with "quorrel/ide_support" as given.
class EpciRig {
 public:
  EpciRig(uint32_t major, uint32_t minor, int ide) : rig_("m", {}) {
    if (!rig_.machine()) return;
    rig_.machine()->quorrel_ide_support = ide;
    part_ = static_cast<threnn_part*>(
        create_part_instance(rig_.machine(), "threnn_part", "epci_test", (major << 16) | (minor << 8)));
  }
  ~EpciRig() {
    if (part_) part_instance_delete(part_);
  }
  EpciRig(const EpciRig&) = delete;
  EpciRig& operator=(const EpciRig&) = delete;

  threnn_part* part() const { return part_; }
  MapList* bus() const { return part_->bus.list; }
  void Attach(FakeChip* chip) { *static_cast<IoifPort**>(get_plug(part_, 0)->pointer) = &chip->port; }
  int Write(uint64_t address, uint32_t size, uint64_t value) {
    return sb_bus_write_value(bus(), address, &value, size, SB_REQUESTER_IOIF);
  }
  uint64_t Read(uint64_t address, uint32_t size, int* result = nullptr) {
    uint64_t v = ~0ull;
    const int r = sb_bus_read_value(bus(), address, &v, size, SB_REQUESTER_IOIF);
    if (result) *result = r;
    return v;
  }

 private:
  pell_test::MachineRig rig_;
  threnn_part* part_ = nullptr;
};

TEST(ThrennEpci, ControllerResetValues) {
  struct Case {
    uint32_t minor;
    uint64_t offset;
    uint64_t value;
  };
  const Case cases[] = {
      {0, 0x010, 0x00000008}, {0, 0x014, 0x00000008}, {0, 0x100, 0xDDDD0000}, {0, 0x110, 0x000003F0},
      {0, 0x12C, 0xFFFF0000}, {0, 0x134, 0xFFFF0000}, {0, 0x804, 0x0000000F}, {0, 0x808, 0},
      {1, 0x804, 0},  // interrupt control is open only at minor 0
  };
  for (const Case& c : cases) {
    EpciRig rig(0, c.minor, 0);
    ASSERT_NE(rig.part(), nullptr);
    int result = 0;
    EXPECT_EQ(rig.Read(kController + c.offset, 4, &result), c.value) << std::hex << c.offset;
    EXPECT_EQ(result, 1) << std::hex << c.offset;
  }
}

TEST(ThrennEpci, ControllerWrites) {
  struct Case {
    uint64_t offset;
    uint32_t size;
    uint64_t value;
    int result;
    uint64_t reads;  // what the register reads afterwards
  };
  const Case cases[] = {
      {0x010, 4, 0x12345678, 1, 0x12345008},  // the low 12 bits keep their value
      {0x014, 4, 0xFFFFFFFF, 1, 0xFFFFF008},
      {0x100, 4, 0x80010000, 1, 0x80010000},
      {0x110, 4, 0x4, 1, 0x4},
      {0x804, 4, 0x2, 1, 0x2},
      {0x808, 4, 0x1E, 0, 0},           // interrupt status is read-only
      {0x010, 2, 0x1234, 0, 0x00000008},  // 4 bytes only
      {0x900, 4, 0x1, 0, ~0ull},          // no register there
  };
  for (const Case& c : cases) {
    EpciRig rig(0, 0, 0);
    ASSERT_NE(rig.part(), nullptr);
    MessageCapture capture;
    EXPECT_EQ(rig.Write(kController + c.offset, c.size, c.value), c.result) << std::hex << c.offset;
    const uint64_t v = rig.Read(kController + c.offset, 4);
    if (c.reads != ~0ull) {
      EXPECT_EQ(v, c.reads) << std::hex << c.offset;
    }
  }
}

TEST(ThrennEpci, SconfigIsRefusedAsUnimplemented) {
  EpciRig rig(0, 0, 0);
  ASSERT_NE(rig.part(), nullptr);
  MessageCapture capture;
  EXPECT_EQ(rig.Write(0x1800, 4, 1), 0);
  int result = 1;
  rig.Read(0x19FC, 4, &result);
  EXPECT_EQ(result, 0);
}

TEST(ThrennEpci, DmaTranslation) {
  EpciRig rig(0, 0, 0);
  ASSERT_NE(rig.part(), nullptr);
  threnn_epci& e = rig.part()->epci;
  struct Case {
    uint32_t pvci, base0, base1, translation;
    uint32_t address, want;
  };
  const Case cases[] = {
      {0x3F0, 0x10000000, 0x8, 0xDDDD0000, 0x10001234, 0x10001234},       // bit 2 clear at reset
      {0x3F4, 0x10000000, 0x8, 0xDDDD0000, 0x10001234, 0xDDDD1234},       // base 0 matches
      {0x3F4, 0x20000000, 0x10000000, 0xDDDD0000, 0x10001234, 0xDDDD1234},  // base 1 matches
      {0x3F4, 0x20000000, 0x30000000, 0xDDDD0000, 0x10001234, 0x10001234},  // neither
  };
  for (const Case& c : cases) {
    ASSERT_EQ(rig.Write(kController + 0x110, 4, c.pvci), 1);
    e.base[0] = c.base0;
    e.base[1] = c.base1;
    e.translation = c.translation;
    EXPECT_EQ(threnn_epci_translate(&e, c.address), c.want) << std::hex << c.pvci << " " << c.base0;
  }
}

// The IDE function's configuration space through the window, in address
// order as a big-endian guest sees it.
TEST(ThrennEpci, IdeFunctionInConfigurationSpace) {
  struct Case {
    uint64_t offset;  // device 0 function 0, or another device
    uint32_t size;
    uint64_t value;
  };
  const Case cases[] = {
      {0x00, 4, (uint64_t{IDE_PCI_VENDOR_ID & 0xFF} << 24) | (uint64_t{IDE_PCI_VENDOR_ID >> 8} << 16) | 0x1171},
      {0x02, 2, 0x1171},
      {0x08, 4, 0x01850101},
      {0x09, 1, 0x85},
      {0x10, 4, 0xF1010000},
      {0x3C, 1, 0x01},
      {0x3D, 1, 0x01},  // a byte not at a word's start
      {0x3C, 2, 0x0101},
      {0x38, 8, 0x0000000001010000},
      {0x800 + 0x00, 4, 0xFFFFFFFF},  // device 1: nothing there
  };
  for (int major : {0}) {
    EpciRig rig(static_cast<uint32_t>(major), 0, 1);
    ASSERT_NE(rig.part(), nullptr);
    for (const Case& c : cases) {
      int result = 0;
      EXPECT_EQ(rig.Read(kConfig + c.offset, c.size, &result), c.value) << std::hex << c.offset << "+" << c.size;
      EXPECT_EQ(result, 1);
    }
  }
  EpciRig none(0, 0, 0);
  ASSERT_NE(none.part(), nullptr);
  EXPECT_EQ(none.Read(kConfig, 4), 0xFFFFFFFFu);
}

// The configuration space read byte by byte through the bridge, dumped in
// the reader's hex layout and read back by lspci.
TEST(ThrennEpci, LspciReadsTheIdeFunctionThroughTheBridge) {
  const std::string lspci = outside_tools::FindTool("lspci");
  if (lspci.empty()) GTEST_SKIP() << "lspci missing";
  outside_tools::ScratchDir dir("threnn-epci");
  for (uint32_t major : {0u, 1u}) {
    EpciRig rig(major, 0, 1);
    ASSERT_NE(rig.part(), nullptr);
    std::string why;
    const std::string report = outside_tools::LspciReport(
        dir, lspci, "dump" + std::to_string(major),
        [&](uint32_t reg) {
          if (major == 1) {
            rig.Write(0xF2800000, 4, uint64_t{reg & ~3u} << 24);
            return static_cast<uint8_t>(rig.Read(0xF2C00000 + (reg & 3), 1));
          }
          return static_cast<uint8_t>(rig.Read(kConfig + reg, 1));
        },
        &why);
    ASSERT_NE(report, "") << why;
    for (const char* want : {"[0101]", ":7111]", "(rev 01)", "(prog-if 85", "Interrupt: pin A"})
      EXPECT_NE(report.find(want), std::string::npos) << want << "\n" << report;
    EXPECT_EQ(outside_tools::CountOf(report, "I/O ports at"), 5u) << report;
  }
}

// The Quillet-style registers of the FPGA layout: the configuration address
// (byte-reversed at minor 1) and the data register with its byte offset.
TEST(ThrennEpci, FpgaConfigAddressAndData) {
  struct Case {
    uint32_t minor;
    uint64_t address;  // as the guest writes it
    uint64_t data_offset;
    uint32_t size;
    uint64_t value;
  };
  const Case cases[] = {
      {0, 0x08000000, 0, 4, 0x01850101},  // register 8 in the bus's order
      {1, 0x00000008, 0, 4, 0x01850101},
      {0, 0x3C000000, 1, 1, 0x01},  // the interrupt pin
      {0, 0x00000000, 2, 2, 0x1171},
  };
  for (const Case& c : cases) {
    EpciRig rig(1, c.minor, 1);
    ASSERT_NE(rig.part(), nullptr);
    ASSERT_EQ(rig.Write(0xF2800000, 4, c.address), 1);
    EXPECT_EQ(rig.Read(0xF2800000, 4), c.address) << c.minor;
    EXPECT_EQ(rig.Read(0xF2C00000 + c.data_offset, c.size), c.value) << std::hex << c.address;
  }
}

// BARs programmed and I/O enabled put the five windows at the I/O base on
// the internal bus; disabling takes them away again.
TEST(ThrennEpci, DeviceWindowsOnTheInternalBus) {
  struct Case {
    uint32_t major;
    uint64_t io_base;
    uint64_t (*config)(EpciRig&, uint64_t offset, uint32_t size, uint64_t value);
  };
  auto window = [](EpciRig& rig, uint64_t offset, uint32_t size, uint64_t value) -> uint64_t {
    return static_cast<uint64_t>(rig.Write(kConfig + offset, size, value));
  };
  auto fpga = [](EpciRig& rig, uint64_t offset, uint32_t size, uint64_t value) -> uint64_t {
    rig.Write(0xF2800000, 4, (offset & ~3ull) << 24);
    return static_cast<uint64_t>(rig.Write(0xF2C00000 + (offset & 3), size, value));
  };
  const Case cases[] = {{0, THRENN_PCI_IO_BASE, window}, {1, THRENN_FPGA_PCI_IO_BASE, fpga}};
  for (const Case& c : cases) {
    EpciRig rig(c.major, 0, 1);
    ASSERT_NE(rig.part(), nullptr);
    // BAR 0 = 0x1F0 and BAR 4 = 0xC000, little-endian in configuration space.
    EXPECT_EQ(c.config(rig, 0x10, 4, 0xF0010000), 1u);
    EXPECT_EQ(c.config(rig, 0x20, 4, 0x00C00000), 1u);
    EXPECT_EQ(MapList_FindByName(rig.bus(), "0ide"), nullptr);
    EXPECT_EQ(c.config(rig, 0x04, 2, 0x0100), 1u);  // I/O space on
    MapListElement* bar0 = MapList_FindByName(rig.bus(), "0ide");
    MapListElement* bar4 = MapList_FindByName(rig.bus(), "4ide");
    ASSERT_NE(bar0, nullptr) << c.major;
    ASSERT_NE(bar4, nullptr) << c.major;
    EXPECT_EQ(bar0->start, c.io_base + 0x1F0);
    EXPECT_EQ(bar0->end, c.io_base + 0x1FF);
    EXPECT_EQ(bar4->start, c.io_base + 0xC000);
    // The bus-master status register answers through the window.
    int result = 0;
    rig.Read(c.io_base + 0xC002, 1, &result);
    EXPECT_EQ(result, 1);
    // Every device window is on the bridge's bus, none in the MCM's map.
    EXPECT_EQ(MemMap_SearchByName(rig.part()->bridge.mcm->memory_map, "0ide"), nullptr);
    EXPECT_EQ(c.config(rig, 0x04, 2, 0x0000), 1u);
    EXPECT_EQ(MapList_FindByName(rig.bus(), "0ide"), nullptr) << c.major;
  }
}

// The IDE channels' DMA goes through translation and the window to the chip
// as the PCI requester (bus-id entry 1).
TEST(ThrennEpci, IdeDmaLeavesThroughTheWindow) {
  struct Case {
    uint32_t major;
    uint32_t pvci;
    uint64_t address;
    uint64_t packet_address;
  };
  const Case cases[] = {
      {0, 0x3F0, 0x80001000, 0x0000010020001000},  // window offset 0x1000
      {0, 0x3F4, 0x10001234, 0x0000010020011234},  // translated to 0x80011234
      {1, 0x3F0, 0x20001000, 0x0000010020001000},  // the FPGA window at 0x20000000
  };
  for (const Case& c : cases) {
    EpciRig rig(c.major, 0, 1);
    ASSERT_NE(rig.part(), nullptr);
    FakeChip chip;
    rig.Attach(&chip);
    threnn_part* p = rig.part();
    p->oic.mtba = 0x10;
    p->oic.bus_id[1] = 0x048A0002;
    p->epci.pvci_control = c.pvci;
    p->epci.base[0] = 0x10000000;
    p->epci.translation = 0x80010000;
    IdePair* pair = p->bridge.mcm->ide;
    ASSERT_NE(pair, nullptr);
    const uint8_t bytes[4] = {0xDE, 0xAD, 0xBE, 0xEF};
    EXPECT_EQ(IdeDMA_memWrite(&pair->channels[1], c.address, 4, bytes), 0);
    ASSERT_EQ(chip.sent.size(), 1u) << c.major;
    EXPECT_EQ(chip.sent[0].command.address, c.packet_address) << std::hex << c.address;
    EXPECT_EQ(chip.sent[0].command.type, static_cast<uint32_t>(IOIF_CMD_WRITE));
    EXPECT_EQ(chip.sent[0].command.ioid, 0x48Au);
    ASSERT_EQ(chip.sent[0].payload.size(), 4u);
    EXPECT_EQ(std::memcmp(chip.sent[0].payload.data(), bytes, 4), 0);
    // A read answers the chip's bytes in order.
    std::memcpy(chip.read_bytes, "\x01\x02\x03\x04", 4);
    uint8_t in[4] = {};
    EXPECT_EQ(IdeDMA_memRead(&pair->channels[0], c.address, 4, in), 0);
    EXPECT_EQ(std::memcmp(in, "\x01\x02\x03\x04", 4), 0);
    // A refused packet is a failed DMA access.
    chip.accept = 0;
    EXPECT_NE(IdeDMA_memWrite(&pair->channels[0], c.address, 4, bytes), 0);
  }
  // An address where nothing sits on the bus fails too.
  EpciRig rig(0, 0, 1);
  ASSERT_NE(rig.part(), nullptr);
  const uint8_t byte = 1;
  EXPECT_NE(threnn_epci_dma_write(&rig.part()->epci, 0x05000000, 1, &byte), 0);
}

TEST(ThrennEpci, IdeInterruptReachesTheEic) {
  struct Case {
    uint32_t control;
    uint32_t pin;
    bool reaches;
  };
  const Case cases[] = {
      {0xF, 1, true}, {0xF, 2, true}, {0xF, 3, true},
      {0xF, 4, false},  // bit 0x10 is outside the reset value
      {0x1E, 4, true}, {0x0, 1, false},
      {0xFF, 0, false}, {0xFF, 5, false},  // pins outside 1 to 4
  };
  for (const Case& c : cases) {
    EpciRig rig(0, 0, 1);
    ASSERT_NE(rig.part(), nullptr);
    threnn_part* p = rig.part();
    ASSERT_NE(p->pci_irq.device, nullptr);
    PCIWrite_Cfg(p->pci_irq.device, 0x3D, 1, c.pin);
    p->epci.interrupt_control = c.control;
    IntHandler* h = p->bridge.mcm->ide->channels[0].handler;
    IntHandler__Raise(h, 0, "test");
    const uint32_t line = 50 + c.pin;
    EXPECT_EQ(threnn_eic_source_active(&p->eic, 7, 1) && threnn_eic_source_active(&p->eic, 7, 2), c.reaches)
        << c.control << " " << c.pin;
    if (c.pin >= 1 && c.pin <= 4) {
      EXPECT_EQ(threnn_eic_source_active(&p->eic, line, 2), c.reaches) << c.pin;
      EXPECT_FALSE(threnn_eic_source_active(&p->eic, line, 1)) << c.pin;
    }
    EXPECT_EQ((p->epci.interrupt_status >> c.pin) & 1, c.reaches ? 1u : 0u);
    EXPECT_EQ(rig.Read(kController + 0x808, 4), p->epci.interrupt_status);
    IntHandler__Lower(h, 0, "test");
    EXPECT_FALSE(threnn_eic_source_active(&p->eic, 7, 3)) << c.pin;
    EXPECT_EQ(p->epci.interrupt_status, 0u);
  }
}

}  // namespace
