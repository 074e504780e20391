// The Quillet south bridge driven through its address map as the chip's
// IOIF commands reach it, with a fake chip side that records the packets the
// bridge sends: the FPGA registers in both layouts, PCI configuration and
// device windows, the UART, the flash, the IDE DMA hooks and the interrupt
// registers.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "common/idedevice/ide_controller.h"
#include "common/idedevice/ide_dma.h"
#include "common/idedevice/ide_pci.h"
#include "common/intcontrol/inthandler.h"
#include "common/machines/record/machine_record.h"
#include "common/mmdevice/devices/console.h"
#include "common/mmdevice/devices/pci.h"
#include "common/mmdevice/devices/uart.h"
#include "common/processor/config/mcm_record.h"
#include "common/utils/debug_flags.h"
#include "common/utils/guest_endian.h"
#include "tests/support/machine_rig.h"
#include "tests/support/message_capture.h"
#include "tests/support/outside_tools.h"
#include "tests/unit/machines/machine_test_support.h"
#include "tests/unit/southbridge/threnn_test_support.h"
#include "zem/chip/iic/iic.h"
#include "zem/mmdevice/quillet.h"
#include "zem/chip/vorn_chip.h"

using pell_test::MessageCapture;
using sb_test::FakeChip;

namespace {

constexpr uint64_t kConfigAddress = 0xF2800000;
constexpr uint64_t kConfigData = 0xF2C00000;

// A machine with one Quillet bridge of the given version made by name.
class QuilletRig {
 public:
  QuilletRig(uint32_t major, uint32_t minor, int ide = 1, const pell_test::Keys& keys = {}) : rig_("m", keys) {
    if (!rig_.machine()) return;
    rig_.machine()->quorrel_ide_support = ide;
    part_ = static_cast<quillet_part*>(
        create_part_instance(rig_.machine(), "quillet", "quillet_test", (major << 16) | (minor << 8)));
  }
  ~QuilletRig() {
    if (part_) part_instance_delete(part_);
  }
  QuilletRig(const QuilletRig&) = delete;
  QuilletRig& operator=(const QuilletRig&) = delete;

  quillet_part* part() const { return part_; }
  GenericMachine* machine() const { return rig_.machine(); }
  void Attach(FakeChip* chip) { *static_cast<IoifPort**>(get_plug(part_, 0)->pointer) = &chip->port; }

  // A value written and read by an IOIF command of the chip.
  int Write(uint64_t address, uint32_t size, uint64_t value) {
    IoifCommandPacket command{address, 0, size, IOIF_CMD_WRITE, 0, 0};
    IoifDataPacket data;
    IoifDataPacket_Init(&data, size);
    guest::st(data.data, size, value);
    return quillet_ioif_command_data(part_, &command, &data);
  }
  uint64_t Read(uint64_t address, uint32_t size, int* result = nullptr) {
    IoifCommandPacket command{address, 0, size, IOIF_CMD_READ, 0, 0};
    IoifDataPacket data;
    IoifDataPacket_Init(&data, size);
    const int r = quillet_ioif_command_data(part_, &command, &data);
    if (result) *result = r;
    return r ? guest::ld(data.data, size) : ~0ull;
  }
  // A configuration register through the address and data registers; the
  // address in the bus's byte order, which major version 2 makes itself.
  void SelectConfig(uint32_t reg) {
    const uint32_t word = reg & ~3u;
    Write(kConfigAddress, 4, part_->major == 2 ? word : __builtin_bswap32(word));
  }

 private:
  pell_test::MachineRig rig_;
  quillet_part* part_ = nullptr;
};

TEST(QuilletPart, PlugsAndAMissingMcm) {
  QuilletRig rig(1, 0);
  ASSERT_NE(rig.part(), nullptr);
  struct Case {
    uint32_t number;
    const char* kind;  // none: no plug
  };
  const Case cases[] = {{0, "import"}, {1, "export"}, {2, nullptr}};
  for (const Case& c : cases) {
    MessageCapture capture;
    plug* p = get_plug(rig.part(), c.number);
    if (!c.kind) {
      EXPECT_EQ(p, nullptr);
      EXPECT_TRUE(capture.contains("get_plug: plug not found"));
      continue;
    }
    ASSERT_NE(p, nullptr) << c.number;
    EXPECT_STREQ(p->kind, c.kind);
    EXPECT_STREQ(p->interface_name, "ioif");
  }
  // Before a connection the bridge's packets go to the null interface.
  EXPECT_EQ(*static_cast<IoifPort**>(get_plug(rig.part(), 0)->pointer), &SB_NullIoif);
  EXPECT_EQ(rig.Write(0x20001000, 4, 0x11223344), 1);

  for (uint32_t argument : {1u, 0x010205u, 0xFFu}) {
    MessageCapture capture;
    machine_test::Census census;
    EXPECT_EQ(create_part_instance(rig.machine(), "quillet", "bad", argument), nullptr);
    EXPECT_EQ(census.live(), (std::map<std::string, int>{})) << argument;
    char want[32];
    std::snprintf(want, sizeof want, "bad mcm number: %d", static_cast<int>(argument & 0xFF));
    EXPECT_TRUE(capture.contains(want)) << argument;
    EXPECT_EQ(catalog_find_instance(catalog_of(rig.machine()), "bad"), nullptr);
  }
}

// Every FPGA register and interrupt register of both layouts, with the
// reset values; refused accesses answer 0.
TEST(QuilletAddressMap, RegistersOfBothLayouts) {
  struct Case {
    uint32_t major;
    uint64_t address;
    uint32_t size;
    bool write;
    uint64_t value;  // written, or expected read
    int result;
  };
  const Case cases[] = {
      // Layout A: the reset destination and base address mode.
      {1, 0xF8000020, 4, false, 0x20E, 1},
      {1, 0xF8000040, 4, false, 2, 1},
      {1, 0xF8000000, 4, false, 0, 1},
      {1, 0xF8000000, 4, true, 0x12345678, 1},
      {1, 0xF8000000, 4, false, 0, 1},  // the version reads 0 after a write
      {1, 0xF8000010, 4, false, 0, 1},
      {1, 0xF8000010, 4, true, 1, 0},  // read-only
      {1, 0xF8000030, 4, true, 0xFF, 1},
      {1, 0xF8000030, 4, false, 0, 1},
      {1, 0xF8000020, 4, true, 0x3AB, 1},
      {1, 0xF8000020, 4, false, 0x3AB, 1},
      {1, 0xF8000040, 4, true, 0x5, 1},
      {1, 0xF8000040, 4, false, 0x5, 1},
      {1, 0xF8000020, 2, false, 0, 0},  // a 4-byte register only
      {1, 0xF8040000, 4, true, 0x41, 1},
      {1, 0xF8040000, 4, false, 0x41, 1},
      {1, 0xF8040004, 4, false, 0, 1},
      {1, 0xF8040004, 4, true, 7, 0},
      {1, 0xF8040014, 4, true, 0xCAFE, 1},  // vector 3
      {1, 0xF8040014, 4, false, 0xCAFE, 1},
      {1, 0xF8040020, 4, false, 0, 1},  // vector 6
      {1, 0xF8040024, 4, false, 0, 0},  // past the vectors
      {1, 0xF8000050, 4, false, 0, 0},
      {1, 0xF9000000, 4, false, 0, 0},
      // Layout B: no reset destination, 16-bit interrupt registers.
      {2, 0xF8000020, 4, false, 0, 1},
      {2, 0xF8000040, 4, false, 0, 1},
      {2, 0xF8040000, 2, true, 0x41, 1},
      {2, 0xF8040000, 2, false, 0x41, 1},
      {2, 0xF8040010, 2, false, 0, 1},
      {2, 0xF8040004, 4, false, 0, 0},  // layout A's status
      {2, 0xF8040014, 4, true, 1, 0},   // no vectors
      {0, 0xF8000020, 4, false, 0, 1},
  };
  for (const Case& c : cases) {
    QuilletRig rig(c.major, 0);
    ASSERT_NE(rig.part(), nullptr);
    // Replay the case's own earlier writes of the same layout.
    for (const Case& w : cases) {
      if (&w == &c) break;
      if (w.major == c.major && w.write) {
        MessageCapture quiet;
        rig.Write(w.address, w.size, w.value);
      }
    }
    MessageCapture quiet;
    int result = -1;
    if (c.write) {
      EXPECT_EQ(rig.Write(c.address, c.size, c.value), c.result) << c.major << " " << std::hex << c.address;
      continue;
    }
    const uint64_t v = rig.Read(c.address, c.size, &result);
    EXPECT_EQ(result, c.result) << c.major << " " << std::hex << c.address;
    if (c.result) {
      EXPECT_EQ(v, c.value) << c.major << " " << std::hex << c.address;
    }
  }
}

TEST(QuilletAddressMap, UnsupportedRegionsWarnWithTheAddress) {
  struct Case {
    uint64_t address;
    bool write;
    const char* warning;
  };
  const Case cases[] = {
      {0x00001000, true, "Quillet write error: invalid/unsupported address, address= 0x0000000000001000"},
      {0x00001000, false, "Quillet read error: invalid/unsupported address, address= 0x0000000000001000"},
      {0xF0000010, true, "Quillet write error: invalid/unsupported address, address= 0x00000000F0000010"},
      {0x80000000, false, "Quillet read error: invalid/unsupported address, address= 0x0000000080000000"},
      {0xF2000100, false, "Quillet read error: invalid/unsupported address, address= 0x00000000F2000100"},
  };
  QuilletRig rig(1, 0);
  ASSERT_NE(rig.part(), nullptr);
  for (const Case& c : cases) {
    MessageCapture capture;
    int result = -1;
    if (c.write)
      result = rig.Write(c.address, 4, 1);
    else
      rig.Read(c.address, 4, &result);
    EXPECT_EQ(result, 0) << c.warning;
    EXPECT_TRUE(capture.contains(c.warning)) << c.warning << "\n" << capture.text();
  }
  // A command that is neither a read nor a write, and a payload shorter
  // than its size field, are refused.
  IoifCommandPacket command{0xF8000020, 0, 4, IOIF_CMD_INTERRUPT, 0, 0};
  IoifDataPacket data;
  IoifDataPacket_Init(&data, 4);
  EXPECT_EQ(quillet_ioif_command_data(rig.part(), &command, &data), 0);
  command.type = IOIF_CMD_READ;
  data.size = data.capacity + 1;
  EXPECT_EQ(quillet_ioif_command_data(rig.part(), &command, &data), 0);
}

// The IDE function's configuration space through the address and data
// registers: the data register hits the byte its offset names.
TEST(QuilletPci, ConfigurationAddressAndData) {
  struct Case {
    uint32_t major;
    uint32_t reg;
    uint32_t data_offset;
    uint32_t size;
    uint64_t value;
  };
  const Case cases[] = {
      {1, 0x08, 0, 4, 0x01850101}, {2, 0x08, 0, 4, 0x01850101},
      {1, 0x3C, 1, 1, 0x01},  // the interrupt pin
      {2, 0x3C, 1, 1, 0x01},       {1, 0x00, 2, 2, 0x1171}, {2, 0x00, 2, 2, 0x1171},
  };
  for (const Case& c : cases) {
    QuilletRig rig(c.major, 0);
    ASSERT_NE(rig.part(), nullptr);
    rig.SelectConfig(c.reg);
    int result = 0;
    EXPECT_EQ(rig.Read(kConfigData + c.data_offset, c.size, &result), c.value) << c.major << " " << c.reg;
    EXPECT_EQ(result, 1);
  }
  // Major version 2 reverses the address as written; the register reads
  // back in the bus's order.
  for (uint32_t major : {1u, 2u}) {
    QuilletRig rig(major, 0);
    ASSERT_NE(rig.part(), nullptr);
    ASSERT_EQ(rig.Write(kConfigAddress, 4, major == 2 ? 0x80000008 : 0x08000080), 1);
    EXPECT_EQ(rig.Read(kConfigAddress, 4), 0x08000080u) << major;
  }
  // Without ide support nothing answers on the bus.
  QuilletRig none(1, 0, 0);
  ASSERT_NE(none.part(), nullptr);
  none.SelectConfig(0);
  EXPECT_EQ(none.Read(kConfigData, 4), 0xFFFFFFFFu);
}

TEST(QuilletPci, LspciReadsTheIdeFunctionThroughTheBridge) {
  const std::string lspci = outside_tools::FindTool("lspci");
  if (lspci.empty()) GTEST_SKIP() << "lspci missing";
  outside_tools::ScratchDir dir("quillet-pci");
  for (uint32_t major : {1u, 2u}) {
    QuilletRig rig(major, 0);
    ASSERT_NE(rig.part(), nullptr);
    std::string why;
    const std::string report = outside_tools::LspciReport(
        dir, lspci, "dump" + std::to_string(major),
        [&](uint32_t reg) {
          rig.SelectConfig(reg);
          return static_cast<uint8_t>(rig.Read(kConfigData + (reg & 3), 1));
        },
        &why);
    ASSERT_NE(report, "") << why;
    for (const char* want : {"[0101]", ":7111]", "(prog-if 85", "Interrupt: pin A"})
      EXPECT_NE(report.find(want), std::string::npos) << want << "\n" << report;
    EXPECT_EQ(outside_tools::CountOf(report, "I/O ports at"), 5u) << report;
  }
}

// Programmed BARs with I/O enabled put the windows on "sb dev" at
// 0xF2000000 plus the bus address, reached through "PCI I/O Addresses".
TEST(QuilletPci, DeviceWindowsOnSbDev) {
  QuilletRig rig(1, 0);
  ASSERT_NE(rig.part(), nullptr);
  MapList* dev = rig.part()->devices;
  auto config = [&](uint32_t reg, uint32_t size, uint64_t value) {
    rig.SelectConfig(reg);
    return rig.Write(kConfigData + (reg & 3), size, value);
  };
  EXPECT_EQ(config(0x10, 4, 0xF0010000), 1);  // BAR 0 = 0x1F0, little-endian
  EXPECT_EQ(config(0x20, 4, 0x00C00000), 1);  // BAR 4 = 0xC000
  EXPECT_EQ(MapList_FindByName(dev, "0ide"), nullptr);
  EXPECT_EQ(config(0x04, 2, 0x0100), 1);  // I/O space on
  MapListElement* bar0 = MapList_FindByName(dev, "0ide");
  MapListElement* bar4 = MapList_FindByName(dev, "4ide");
  ASSERT_NE(bar0, nullptr);
  ASSERT_NE(bar4, nullptr);
  EXPECT_EQ(bar0->start, QUILLET_PCI_IO_BASE + 0x1F0);
  EXPECT_EQ(bar0->end, QUILLET_PCI_IO_BASE + 0x1FF);
  EXPECT_EQ(bar4->start, QUILLET_PCI_IO_BASE + 0xC000);
  int result = 0;
  rig.Read(QUILLET_PCI_IO_BASE + 0xC002, 1, &result);  // bus-master status
  EXPECT_EQ(result, 1);
  // No window enters the MCM's map.
  EXPECT_EQ(MemMap_SearchByName(rig.part()->mcm->memory_map, "0ide"), nullptr);
  EXPECT_EQ(config(0x04, 2, 0x0000), 1);
  EXPECT_EQ(MapList_FindByName(dev, "0ide"), nullptr);
  MessageCapture quiet;
  rig.Read(QUILLET_PCI_IO_BASE + 0xC002, 1, &result);
  EXPECT_EQ(result, 0);
}

// The UART: register k at offset k in major 1; in major 2 the data at
// offset 0 and a status of data ready (bit 1) and transmitter empty (bit 0).
TEST(QuilletUart, RegistersOfBothMappingsAndTheConsole) {
  struct Case {
    uint32_t major;
    uint64_t address;
    bool write;
    int result;
    uint64_t value;  // expected read
  };
  const Case cases[] = {
      {1, 0xF8080005, false, 1, 0x60},  // line status: transmitter empty
      {1, 0xF8080003, true, 1, 0},
      {1, 0xF8080010, false, 0, 0},  // no status register in major 1
      {2, 0xF8080010, false, 1, 0x1},
      {2, 0xF8080010, true, 0, 0},
      {2, 0xF8080005, false, 0, 0},  // data at offset 0 only
  };
  for (const Case& c : cases) {
    QuilletRig rig(c.major, 0);
    ASSERT_NE(rig.part(), nullptr);
    MessageCapture quiet;
    if (c.write) {
      EXPECT_EQ(rig.Write(c.address, 1, 0x03), c.result) << c.major << std::hex << " " << c.address;
      continue;
    }
    int result = -1;
    const uint64_t v = rig.Read(c.address, 1, &result);
    EXPECT_EQ(result, c.result) << c.major << std::hex << " " << c.address;
    if (c.result) {
      EXPECT_EQ(v, c.value) << c.major << std::hex << " " << c.address;
    }
  }
  for (uint32_t major : {1u, 2u}) {
    QuilletRig rig(major, 0);
    ASSERT_NE(rig.part(), nullptr);
    UART* uart = rig.part()->uart;
    ASSERT_NE(uart, nullptr);
    EXPECT_EQ(rig.part()->mcm->uart, uart);
    EXPECT_EQ(uart->intr, 3);
    EXPECT_EQ(uart->enabled, 1);
    outside_tools::ScratchDir scratch("quillet-uart");
    const std::string out = scratch.file("console");
    ASSERT_NE(Console_CreateFile(uart->console, "out", out.c_str(), FDR_SCOPE_OUTPUT), nullptr);
    for (char c : std::string("quillet\n")) ASSERT_EQ(rig.Write(0xF8080000, 1, static_cast<uint8_t>(c)), 1);
    Console_Quit(uart->console);
    uart->console = nullptr;
    uart->enabled = 0;
    EXPECT_NE(outside_tools::ReadFile(out).find("quillet"), std::string::npos) << major;
  }
}

TEST(QuilletFlash, HoldsTheRomFileInEachAccessSize) {
  outside_tools::ScratchDir scratch("quillet-rom");
  const std::string rom = scratch.file("flash.img");
  std::vector<uint8_t> bytes(4096 + 40);
  uint32_t x = 0x1234567;
  for (uint8_t& b : bytes) {
    x ^= x << 13, x ^= x >> 17, x ^= x << 5;
    b = static_cast<uint8_t>(x);
  }
  std::ofstream(rom, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  for (uint32_t major : {1u, 2u}) {
    QuilletRig rig(major, 0, 0, {{"ROM/file_name", rom}});
    ASSERT_NE(rig.part(), nullptr);
    MapListElement* e = MapList_FindByName(rig.part()->devices, "ROM");
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->start, QUILLET_FLASH_START);
    EXPECT_EQ(e->end, QUILLET_FLASH_START + bytes.size() - 1);
    for (uint32_t size : {1u, 2u, 4u, 8u}) {
      std::vector<uint8_t> dump(bytes.size());
      for (size_t at = 0; at < dump.size(); at += size) {
        int result = 0;
        guest::st(&dump[at], size, rig.Read(QUILLET_FLASH_START + at, size, &result));
        ASSERT_EQ(result, 1) << size << " " << at;
      }
      const std::string tag = std::to_string(major) + "." + std::to_string(size);
      const std::string path = scratch.file("dump" + tag);
      std::ofstream(path, std::ios::binary)
          .write(reinterpret_cast<const char*>(dump.data()), static_cast<std::streamsize>(dump.size()));
      EXPECT_EQ(outside_tools::Run({outside_tools::FindTool("cmp"), rom, path}, scratch.file("cmp.out" + tag),
                                   scratch.file("cmp.err" + tag)),
                0)
          << tag << ": " << outside_tools::ReadFile(scratch.file("cmp.out" + tag));
    }
    MessageCapture quiet;
    int result = -1;
    // Past the file's end nothing answers, nor across it; the flash is read-only.
    rig.Read(QUILLET_FLASH_START + bytes.size(), 4, &result);
    EXPECT_EQ(result, 0);
    rig.Read(QUILLET_FLASH_START + bytes.size() - 4, 8, &result);
    EXPECT_EQ(result, 0);
    EXPECT_EQ(rig.Write(QUILLET_FLASH_START, 4, 0), 0);
  }
}

TEST(QuilletFlash, NoFlashWithoutAUsableFileAndALargeFileIsClamped) {
  outside_tools::ScratchDir scratch("quillet-rom");
  const std::string empty = scratch.file("empty.img");
  std::ofstream(empty, std::ios::binary).flush();
  for (const std::string& file : {std::string("rom.bin"), scratch.file("missing.img"), empty}) {
    MessageCapture quiet;
    QuilletRig rig(1, 0, 0, {{"ROM/file_name", file}});
    ASSERT_NE(rig.part(), nullptr) << file;
    EXPECT_EQ(MapList_FindByName(rig.part()->devices, "ROM"), nullptr) << file;
    int result = -1;
    rig.Read(QUILLET_FLASH_START, 4, &result);
    EXPECT_EQ(result, 0) << file;
  }
  // A file larger than the 8 MiB field ends at the field's end.
  const std::string big = scratch.file("big.img");
  {
    std::ofstream out(big, std::ios::binary);
    out.seekp(0x800000 + 0x1000 - 1);
    out.put('\x5A');
  }
  MessageCapture capture;
  QuilletRig rig(1, 0, 0, {{"ROM/file_name", big}});
  ASSERT_NE(rig.part(), nullptr);
  MapListElement* e = MapList_FindByName(rig.part()->devices, "ROM");
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->end, QUILLET_FLASH_END);
  EXPECT_TRUE(capture.contains("is larger than the flash")) << capture.text();
  int result = -1;
  EXPECT_EQ(rig.Read(QUILLET_FLASH_END - 7, 8, &result), 0u);
  EXPECT_EQ(result, 1);
}

// The IDE channels' DMA through the address map: the chip's memory window
// leaves as IOIF commands with IOID 0x48A; "512 MB SDRAM" is refused.
TEST(QuilletIdeDma, TheMemoryHookCarriesDmaToTheChip) {
  struct Case {
    uint32_t base_mode;
    uint64_t address;
    bool reaches;
    uint64_t packet_address;
  };
  const Case cases[] = {
      {2, 0x20001000, true, 0x20001000},
      {0, 0x20001000, true, 0x00001000},
      {0xF, 0x2ABCDEF0, true, 0xFABCDEF0},
      {2, 0x00001000, false, 0},
  };
  for (const Case& c : cases) {
    QuilletRig rig(1, 0);
    ASSERT_NE(rig.part(), nullptr);
    FakeChip chip;
    rig.Attach(&chip);
    ASSERT_EQ(rig.Write(0xF8000040, 4, c.base_mode), 1);
    IdePair* pair = rig.part()->mcm->ide;
    ASSERT_NE(pair, nullptr);
    const uint8_t bytes[4] = {0xDE, 0xAD, 0xBE, 0xEF};
    MessageCapture capture;
    if (!c.reaches) {
      EXPECT_NE(IdeDMA_memWrite(&pair->channels[1], c.address, 4, bytes), 0);
      EXPECT_TRUE(capture.contains("Quillet write error: invalid/unsupported address, address= 0x0000000000001000"));
      EXPECT_TRUE(chip.sent.empty());
      continue;
    }
    EXPECT_EQ(IdeDMA_memWrite(&pair->channels[1], c.address, 4, bytes), 0);
    ASSERT_EQ(chip.sent.size(), 1u);
    const IoifCommandPacket& p = chip.sent[0].command;
    EXPECT_EQ(p.address, c.packet_address) << std::hex << c.address;
    EXPECT_EQ(p.type, IOIF_CMD_WRITE);
    EXPECT_EQ(p.attribute, 0u);
    EXPECT_EQ(p.length, 4u);
    EXPECT_EQ(p.ioid, QUILLET_MEMORY_IOID);
    ASSERT_EQ(chip.sent[0].payload.size(), 4u);
    EXPECT_EQ(std::memcmp(chip.sent[0].payload.data(), bytes, 4), 0);
    std::memcpy(chip.read_bytes, "\x01\x02\x03\x04", 4);
    uint8_t in[4] = {};
    EXPECT_EQ(IdeDMA_memRead(&pair->channels[0], c.address, 4, in), 0);
    EXPECT_EQ(chip.sent.back().command.type, IOIF_CMD_READ);
    EXPECT_EQ(std::memcmp(in, "\x01\x02\x03\x04", 4), 0);
    chip.accept = 0;
    EXPECT_NE(IdeDMA_memWrite(&pair->channels[0], c.address, 4, bytes), 0);
  }
}

TEST(QuilletIdeDma, DebugLinesOfTheHook) {
  QuilletRig rig(1, 0);
  ASSERT_NE(rig.part(), nullptr);
  FakeChip chip;
  rig.Attach(&chip);
  MessageCapture capture;
  DebugFlag_Set(rig.part()->debug_flag, 1);
  const uint8_t bytes[2] = {0xAB, 0xCD};
  uint8_t in[2] = {};
  EXPECT_EQ(quillet_write_memory_proc(rig.part(), 0x20000010, 2, bytes), 0);
  EXPECT_EQ(quillet_read_memory_proc(rig.part(), 0x20000020, 2, in), 0);
  DebugFlag_Set(rig.part()->debug_flag, 0);
  const std::vector<std::string> lines = capture.debug_texts("SOUTHBRIDGE");
  const std::vector<std::string> want = {
      "quillet_write_memory_proc, addr= 0x20000010, data= 0x000000000000ABCD",
      "quillet_read_memory_proc, addr= 0x20000020, data= 0x0000000000000000",
  };
  EXPECT_EQ(lines, want) << capture.text();
}

// The interrupt registers: one packet per update, IOID 0x494, the line's
// number k in address bits 28-31 and the destination identifier above.
TEST(QuilletInterrupts, PinsLinesAndPackets) {
  auto packet = [](uint32_t dest, uint32_t k) {
    return (uint64_t{dest & 0xFF} << 32) | (uint64_t{(dest >> 8) & 3} << 40) | (uint64_t{k} << 28);
  };
  for (uint32_t minor : {0u, 1u}) {
    QuilletRig rig(1, minor);
    ASSERT_NE(rig.part(), nullptr);
    FakeChip chip;
    rig.Attach(&chip);
    quillet_part* p = rig.part();
    IntHandler* h = p->mcm->ide->channels[0].handler;
    const uint32_t bit = minor ? 0x80 : 0x1;
    ASSERT_EQ(rig.Write(0xF8040000, 4, bit), 1);
    EXPECT_TRUE(chip.sent.empty());
    IntHandler__Raise(h, 0, "test");
    EXPECT_EQ(rig.Read(0xF8040004, 4), bit) << minor;
    ASSERT_EQ(chip.sent.size(), 1u) << minor;
    EXPECT_EQ(chip.sent[0].command.type, IOIF_CMD_INTERRUPT);
    EXPECT_EQ(chip.sent[0].command.ioid, QUILLET_INTERRUPT_IOID);
    EXPECT_EQ(chip.sent[0].command.length, 0u);
    EXPECT_EQ(chip.sent[0].command.address, packet(0x20E, 0)) << std::hex << chip.sent[0].command.address;
    // Raised again while active: nothing more.
    IntHandler__Raise(h, 0, "test");
    EXPECT_EQ(chip.sent.size(), 1u);
    IntHandler__Lower(h, 0, "test");
    EXPECT_EQ(rig.Read(0xF8040004, 4), 0u);
    IntHandler__Raise(h, 0, "test");
    EXPECT_EQ(chip.sent.size(), 2u);
  }
}

TEST(QuilletInterrupts, TwoLinesGoOnePerUpdate) {
  struct Case {
    uint32_t minor;
    uint32_t enable;
    uint32_t first, second;  // k of the two packets
  };
  const Case cases[] = {{0, 0x41, 0, 6}, {1, 0x82, 0, 6}};
  for (const Case& c : cases) {
    QuilletRig rig(1, c.minor);
    ASSERT_NE(rig.part(), nullptr);
    FakeChip chip;
    rig.Attach(&chip);
    quillet_part* p = rig.part();
    p->status = quillet_interrupt_bit(p, 0) | quillet_interrupt_bit(p, QUILLET_UART_LINE);
    ASSERT_EQ(rig.Write(0xF8040000, 4, c.enable), 1);
    ASSERT_EQ(chip.sent.size(), 1u);
    EXPECT_EQ((chip.sent[0].command.address >> 28) & 0xF, c.first);
    quillet_interrupt_update(p);
    ASSERT_EQ(chip.sent.size(), 2u);
    EXPECT_EQ((chip.sent[1].command.address >> 28) & 0xF, c.second);
    quillet_interrupt_update(p);
    EXPECT_EQ(chip.sent.size(), 2u);
  }
}

// A packet the chip refuses leaves its line unsent: the next update offers
// it again.
TEST(QuilletInterrupts, ARefusedPacketIsOfferedAgain) {
  QuilletRig rig(1, 0);
  ASSERT_NE(rig.part(), nullptr);
  FakeChip chip;
  chip.accept = 0;
  rig.Attach(&chip);
  quillet_part* p = rig.part();
  ASSERT_EQ(rig.Write(0xF8040000, 4, 0x1), 1);
  EXPECT_EQ(quillet_interrupt_event(p, 1, 0), 1);
  EXPECT_EQ(chip.sent.size(), 1u);
  EXPECT_EQ(p->sent, 0u);
  chip.accept = 1;
  quillet_interrupt_update(p);
  EXPECT_EQ(chip.sent.size(), 2u);
  EXPECT_EQ(p->sent, 1u);
  quillet_interrupt_update(p);
  EXPECT_EQ(chip.sent.size(), 2u);
}

TEST(QuilletInterrupts, PinsOutsideOneToFourAndTheUartLine) {
  QuilletRig rig(1, 0);
  ASSERT_NE(rig.part(), nullptr);
  FakeChip chip;
  rig.Attach(&chip);
  quillet_part* p = rig.part();
  ASSERT_NE(p->pci_irq.device, nullptr);
  ASSERT_EQ(rig.Write(0xF8040000, 4, 0xFF), 1);
  struct Case {
    uint32_t pin;
    uint32_t status;  // 0: refused
  };
  const Case cases[] = {{0, 0}, {1, 0x1}, {2, 0x2}, {4, 0x8}, {5, 0}, {255, 0}};
  for (const Case& c : cases) {
    PCIWrite_Cfg(p->pci_irq.device, 0x3D, 1, c.pin);
    MessageCapture capture;
    EXPECT_EQ(quillet_pci_interrupt(&p->pci_irq, IntHandler__Raise_Event, 0), c.status ? 1 : 0) << c.pin;
    EXPECT_EQ(p->status, c.status) << c.pin;
    if (!c.status) {
      char want[96];
      std::snprintf(want, sizeof want,
                    "Quillet: interrupt received from pci device with invalid interrupt pin, pin= %d",
                    static_cast<int>(c.pin));
      EXPECT_TRUE(capture.contains(want)) << capture.text();
    }
    quillet_pci_interrupt(&p->pci_irq, IntHandler__Lower_Event, 0);
    EXPECT_EQ(p->status, 0u);
  }
  // The UART interrupts on line 6; lines past the low byte are ignored.
  EXPECT_EQ(quillet_uart_interrupt(p, IntHandler__Raise_Event, 0), 1);
  EXPECT_EQ(p->status, 0x40u);
  EXPECT_EQ(quillet_interrupt_event(p, 1, 9), 0);
  EXPECT_EQ(p->status, 0x40u);
}

// "quorrel/bridge_type" 1 makes the bridge on the machine: the processor
// reaches its registers through IOIF1, its window reaches the chip's
// memory, and its interrupt packet lands in the chip's interrupt queue.
TEST(QuilletMachine, TheBridgeOnIoif1) {
  constexpr uint64_t kIoif1 = 0x10000000000ull;
  pell_test::MachineRig rig("m", {{"quorrel/bridge_type", "1"}, {"quorrel/bridge_version_major", "1"}});
  ASSERT_NE(rig.machine(), nullptr);
  MCM* mcm = rig.machine()->mcms[0];
  auto* p = static_cast<quillet_part*>(mcm->chip->southbridge);
  ASSERT_NE(p, nullptr);
  EXPECT_STREQ(p->header.name, "southbridge");
  EXPECT_EQ(p->major, 1);
  MemoryClient* client = MemoryClientCreate(nullptr, mcm, "test", 0);
  uint64_t v = 0;
  ASSERT_EQ(Read_Memory_Reg(client, kIoif1 + 0xF8000020, 4, &v, MEMMAP_KIND_PROCESSOR, 0), 1);
  EXPECT_EQ(v, 0x20Eu);
  // Base address mode 0: the window at 0x20000000 is the chip's address 0.
  ASSERT_EQ(Write_Mapped_Memory_Reg(client, kIoif1 + 0xF8000040, 4, 0, MEMMAP_KIND_PROCESSOR, 0), 1);
  ASSERT_EQ(Write_Mapped_Memory_Reg(client, 0x3000, 8, 0x0123456789ABCDEFull, MEMMAP_KIND_PROCESSOR, 0), 1);
  ASSERT_EQ(Read_Memory_Reg(client, kIoif1 + 0x20003000, 8, &v, MEMMAP_KIND_PROCESSOR, 0), 1);
  EXPECT_EQ(v, 0x0123456789ABCDEFull);
  MemoryClientDelete(mcm, client);

  // Connected by the board fix: line 0 goes to thread 0's queue (0x20E).
  ASSERT_NE(*static_cast<IoifPort**>(get_plug(p, 0)->pointer), &SB_NullIoif);
  p->enable = 0x1;
  quillet_interrupt_event(p, 1, 0);
  InternalIntControl* iic = mcm->chip->iic;
  ASSERT_NE(iic, nullptr);
  const PIQ_Slot& slot = iic->queues[0].levels[0].ext;
  EXPECT_EQ(slot.valid, 1u);
  EXPECT_EQ(slot.destination, 0x0Eu);
  EXPECT_EQ(slot.iclass, 2u);
  EXPECT_EQ(slot.source, mcm->chip->ioc->ioif[1].unit);
  EXPECT_EQ(p->sent, 0x1u);
}

// A machine with either bridge, its IDE function and flash, leaves no
// record behind when it quits.
TEST(SouthBridgeMachine, QuitFreesEveryRecordOfTheBridge) {
  outside_tools::ScratchDir scratch("sb-quit");
  const std::string rom = scratch.file("flash.img");
  std::ofstream(rom, std::ios::binary) << std::string(1000, '\x42');
  struct Case {
    const char* type;
    const char* major;
  };
  const Case cases[] = {{"1", "1"}, {"1", "2"}, {"2", "0"}, {"2", "1"}};
  for (const Case& c : cases) {
    const pell_test::Keys keys = {{"quorrel/bridge_type", c.type},
                                  {"quorrel/bridge_version_major", c.major},
                                  {"quorrel/ide_support", "1"},
                                  {"ROM/file_name", rom}};
    // A first machine of the same shape fills the pools that keep freed
    // blocks for the next machine.
    { pell_test::MachineRig warm("warm", keys); }
    machine_test::Census census;
    {
      pell_test::MachineRig rig("m", keys);
      ASSERT_NE(rig.machine(), nullptr);
      ASSERT_NE(rig.machine()->mcms[0]->chip->southbridge, nullptr) << c.type;
      EXPECT_EQ(census.live()["quillet"] + census.live()["threnn_part"], 1) << c.type;
    }
    // The address-map layer's segment tables and the object registry's
    // names outlive a machine by design.
    EXPECT_EQ(census.live({"common/emat/", "common/utils/base_object.cpp", "common/processor/core/processor.cpp"}),
              (std::map<std::string, int>{}))
        << c.type << "." << c.major << ": " << ::testing::PrintToString(census.sites());
  }
}

// Either bridge keeps the machine's PCI window bases; its own bus maps its
// devices at bus addresses 0 up, and an MCM bus made by "pci/start" stays
// the MCM's.
TEST(SouthBridgeMachine, TheMachinesPciWindowBasesAreKept) {
  for (const char* type : {"1", "2"}) {
    for (bool machine_bus : {false, true}) {
      pell_test::Keys keys = {{"quorrel/bridge_type", type}, {"quorrel/ide_support", "1"}};
      if (machine_bus) keys.push_back({"pci/start", "0x1000"});
      pell_test::MachineRig rig("m", keys);
      ASSERT_NE(rig.machine(), nullptr);
      const GLOBAL_CONFIG* g = rig.machine()->global_config;
      EXPECT_EQ(g->pci_io_base, GLOBAL_CONFIG_PCI_IO_BASE) << type;
      EXPECT_EQ(g->pci_memory_base, GLOBAL_CONFIG_PCI_MEMORY_BASE) << type;
      MCM* mcm = rig.machine()->mcms[0];
      void* part = mcm->chip->southbridge;
      ASSERT_NE(part, nullptr);
      const GLOBAL_CONFIG& own =
          type[0] == '1' ? static_cast<quillet_part*>(part)->global : static_cast<threnn_part*>(part)->epci.global;
      EXPECT_EQ(own.pci_io_base, 0u);
      EXPECT_EQ(own.pci_memory_base, 0u);
      PCIBus* bridge_bus =
          type[0] == '1' ? static_cast<quillet_part*>(part)->pci : static_cast<threnn_part*>(part)->epci.pci;
      ASSERT_NE(bridge_bus, nullptr);
      EXPECT_EQ(mcm->pci == bridge_bus, !machine_bus) << type << " " << machine_bus;
    }
  }
}

}  // namespace
