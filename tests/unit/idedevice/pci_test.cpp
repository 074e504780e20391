// The IDE function on a machine's PCI bus, reached as a guest reaches it:
// configuration space through the configuration window (judged by lspci),
// the BAR windows in the I/O space, the drives opened at the first access
// from the MCM's configuration, and the images closed when the machine quits.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>

#include "common/ardun/ardun_pic.h"
#include "common/idedevice/ide_pci.h"
#include "common/mmdevice/devices/ardun.h"
#include "common/mmdevice/maps/memory_map.h"
#include "common/ppc-shared/bogus_disk.h"
#include "tests/support/machine_rig.h"
#include "tests/support/message_capture.h"
#include "tests/unit/idedevice/ide_test_support.h"
#include "zem/chip/ioc/ioc.h"
#include "zem/chip/vorn_chip.h"

namespace {

using ide_test::FileBytes;
using ide_test::kSector;
using ide_test::Pattern;
using pell_test::Keys;
using pell_test::MachineRig;
using pell_test::MessageCapture;

constexpr uint64_t kPci = 0x07000000;  // below the I/O window, above RAM
constexpr uint64_t kIo = 0x08000000;   // the I/O window base

// A machine with the PCI window and the given IDE keys, driven through the
// first thread's memory client.
class Board {
 public:
  explicit Board(const Keys& keys) : rig_("ide", WithPci(keys)) {}
  GenericMachine* machine() const { return rig_.machine(); }
  MemoryClient* client() const { return rig_.cpu()->threads[0].memory_client; }

  uint64_t Load(uint64_t address, int length) const {
    uint64_t v = 0;
    EXPECT_EQ(Read_Memory_Reg(client(), address, length, &v, 0, 0), 1) << std::hex << address;
    return v;
  }
  void Store(uint64_t address, int length, uint64_t value) const {
    EXPECT_EQ(Write_Mapped_Memory_Reg(client(), address, length, value, 0, 0), 1) << std::hex << address;
  }
  // Configuration register `reg` of device 1, function 0: the address as a
  // little-endian word (written byte-reversed), then the data window.
  void Select(uint32_t reg) const { Store(kPci, 4, __builtin_bswap32(0x80000800u | (reg & 0xFC))); }
  uint32_t ConfigWord(uint32_t reg) const {
    Select(reg);
    return __builtin_bswap32(static_cast<uint32_t>(Load(kPci + 4, 4)));
  }
  void SetConfigWord(uint32_t reg, uint32_t value) const {
    Select(reg);
    Store(kPci + 4, 4, __builtin_bswap32(value));
  }
  // Enables I/O decoding with the BARs at 0x100 + 0x10 i.
  void MapBars() const {
    for (uint32_t i = 0; i < 5; ++i) SetConfigWord(0x10 + 4 * i, 0x100 + 0x10 * i);
    SetConfigWord(0x04, 0x0001);
  }
  static uint64_t Bar(int i) { return kIo + 0x100 + 0x10 * static_cast<uint64_t>(i); }

 private:
  static Keys WithPci(const Keys& keys) {
    Keys all = {{"memory_size", "0x1000000"}, {"pci/start", "0x07000000"}};
    all.insert(all.end(), keys.begin(), keys.end());
    return all;
  }
  MachineRig rig_;
};

std::string Hex(const std::string& bytes) {
  std::string out;
  for (size_t i = 0; i < bytes.size(); ++i) {
    char b[24];
    if (i % 16 == 0) {
      std::snprintf(b, sizeof b, "%02zx:", i);
      out += b;
    }
    std::snprintf(b, sizeof b, " %02x", static_cast<uint8_t>(bytes[i]));
    out += b;
    if (i % 16 == 15) out += "\n";
  }
  return out;
}

// Runs a program, its output into a file made new (0600); the exit status or -1.
int RunTool(const std::vector<std::string>& argv, const std::string& out) {
  return outside_tools::Run(argv, out, out + ".err");
}

class IdePci : public ::testing::Test {
 protected:
  outside_tools::ScratchDir dir{"ide_pci"};
  std::string Image(const std::string& name, const std::string& bytes) {
    std::string path = dir.file(name);
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return "";
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
    return path;
  }
};

TEST_F(IdePci, LspciReadsTheConfigurationSpace) {
  const std::string lspci = outside_tools::FindTool("lspci");
  Board b({});
  b.MapBars();
  std::string bytes;
  for (uint32_t reg = 0; reg < 256; reg += 4) {
    uint32_t w = b.ConfigWord(reg);
    for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<char>((w >> (8 * i)) & 0xFF));
  }
  EXPECT_EQ(static_cast<uint8_t>(bytes[4]) & 0x03, 0x03);
  if (lspci.empty()) GTEST_SKIP() << "lspci missing";
  std::string dump = Image("dump", "00:01.0 IDE interface\n" + Hex(bytes));
  const std::string out = dir.file("out");
  ASSERT_EQ(RunTool({lspci, "-F", dump, "-nn", "-vv"}, out), 0) << outside_tools::ReadFile(out + ".err");
  const std::string report = outside_tools::ReadFile(out);
  for (const char* want : {"[0101]", ":7111]", "(rev 01)", "(prog-if 85", "Interrupt: pin A",
                           "Region 0: I/O ports at 0100", "Region 4: I/O ports at 0140"})
    EXPECT_NE(report.find(want), std::string::npos) << want << "\n" << report;
  size_t regions = 0;
  for (size_t at = report.find("I/O ports at"); at != std::string::npos; at = report.find("I/O ports at", at + 1))
    ++regions;
  EXPECT_EQ(regions, 5u) << report;
}

TEST_F(IdePci, CommandAndBarSizingKeepAnIoBar) {
  Board b({});
  struct Case {
    uint32_t reg, write, read;
  };
  const Case cases[] = {
      {0x04, 0x00000000, 0x00000003},
      {0x04, 0x0000FFFF, 0x000000FF},
      {0x10, 0xFFFFFFFF, 0xFFFFFFF1},
      {0x10, 0x00000000, 0x00000001},
      {0x20, 0xFFFFFFFF, 0xFFFFFFF1},
      {0x24, 0xFFFFFFFF, 0x00000000},
  };
  for (const Case& c : cases) {
    b.SetConfigWord(c.reg, c.write);
    EXPECT_EQ(b.ConfigWord(c.reg) & (c.reg == 0x04 ? 0xFFFF : 0xFFFFFFFF), c.read) << std::hex << c.reg;
  }
}

TEST_F(IdePci, DrivesOpenAtTheFirstAccessFromTheConfiguration) {
  const std::string image = Pattern(16);
  std::string path = Image("slave", image);
  Board b({{"ide/secondary/slave/path", path}, {"ide/secondary/slave/mode", "rw"}});
  MCM* mcm = b.machine()->mcms[0];
  b.MapBars();
  ASSERT_NE(mcm->ide, nullptr);
  EXPECT_EQ(mcm->ide->drives_initialised, 0);
  // The primary channel is absent: its windows answer 0 and ignore writes.
  EXPECT_EQ(b.Load(Board::Bar(0) + 7, 1), 0u);
  EXPECT_EQ(mcm->ide->drives_initialised, 1);
  b.Store(Board::Bar(0) + 2, 1, 0x22);
  EXPECT_EQ(b.Load(Board::Bar(0) + 2, 1), 0u);
  EXPECT_EQ(b.Load(Board::Bar(1) + 2, 1), 0u);
  // The secondary's slave: select it and read two sectors by halfwords.
  b.Store(Board::Bar(2) + 6, 1, 0xF0);
  EXPECT_EQ(b.Load(Board::Bar(2) + 7, 1), 0x50u);
  b.Store(Board::Bar(2) + 2, 1, 2);
  b.Store(Board::Bar(2) + 3, 1, 5);
  b.Store(Board::Bar(2) + 4, 1, 0);
  b.Store(Board::Bar(2) + 5, 1, 0);
  b.Store(Board::Bar(2) + 7, 1, 0x20);
  std::string got;
  for (int sector = 0; sector < 2; ++sector) {
    EXPECT_EQ(b.Load(Board::Bar(2) + 7, 1), 0x58u);
    for (int i = 0; i < 256; ++i) {
      uint64_t w = b.Load(Board::Bar(2), 2);
      got.push_back(static_cast<char>(w >> 8));
      got.push_back(static_cast<char>(w & 0xFF));
    }
  }
  EXPECT_EQ(got, image.substr(5 * kSector, 2 * kSector));
  EXPECT_EQ(b.Load(Board::Bar(3) + 2, 1), 0x50u);
  // A halfword command write carries the 16-bit power code.
  MessageCapture out;
  b.Store(Board::Bar(2) + 7, 2, 0x94E0);
  EXPECT_TRUE(out.has(MSG_KIND_WARNING, "Ide Command: Standby immediate command not supported.")) << out.text();
}

TEST_F(IdePci, AMissingImageLeavesItsPositionEmptyAndTheRunGoesOn) {
  const std::string missing = dir.file("nowhere");
  Board b({{"ide/primary/master/path", missing}, {"ide/primary/master/mode", "rw"}});
  b.MapBars();
  MessageCapture out;
  EXPECT_EQ(b.Load(Board::Bar(0) + 7, 1), 0u);
  EXPECT_TRUE(out.has(MSG_KIND_FATAL_ERROR, "1: Drive_new: Open of " + missing + " failed")) << out.text();
  EXPECT_TRUE(out.has(MSG_KIND_FATAL_ERROR, "DriveSpecific_init: Failed to init drive 0")) << out.text();
  EXPECT_EQ(b.machine()->mcms[0]->ide->channels[0].present, 0);
}

TEST_F(IdePci, QuitClosesTheImages) {
  std::string path = Image("disk", Pattern(8));
  for (int round = 0; round < 2; ++round) {
    Board b({{"ide/primary/master/path", path}, {"ide/primary/master/mode", "rw"}});
    b.MapBars();
    EXPECT_EQ(b.Load(Board::Bar(0) + 7, 1), 0x50u) << round;
    b.Store(Board::Bar(0) + 6, 1, 0xE0);
    b.Store(Board::Bar(0) + 3, 1, static_cast<uint64_t>(round));
    b.Store(Board::Bar(0) + 7, 1, 0x30);
    for (int i = 0; i < 256; ++i) b.Store(Board::Bar(0), 2, 0xA500u + static_cast<uint64_t>(round));
  }
  // Each machine's write reached the file, the first one's before the second opened it.
  for (int round = 0; round < 2; ++round) {
    std::string want;
    for (int i = 0; i < 256; ++i) want += std::string{'\xA5', static_cast<char>(round)};
    EXPECT_EQ(FileBytes(path, static_cast<uint64_t>(round) * kSector, kSector), want) << round;
  }
}

}  // namespace

namespace {

// With the companion chip, a command's INTRQ raises the chip's interrupt
// controller's source 29, which the guest acknowledges for its vector.
TEST_F(IdePci, IntrqRaisesTheCompanionChipsSource29) {
  std::string path = Image("master", Pattern(4));
  Board b({{"ide/primary/master/path", path}, {"ide/primary/master/mode", "rw"},
           {"ardun/start", "0x10000000000"}, {"ardun/end", "0x1FFFFFFFFFF"}});
  MCM* mcm = b.machine()->mcms[0];
  MapListElement* element = MapList_FindByName(mcm->chip->ioc->ioif[1].companion, "ARDUN");
  ASSERT_NE(element, nullptr);
  auto* chip = static_cast<ARDUN*>(element->private_data);
  // The I/O interface's set-up links the MCM to its chip, where the IDE
  // channels look it up.
  ASSERT_EQ(mcm->ardun, chip);
  MemMapAccess access{0, 0, b.client()};
  auto dcr = [&](uint32_t offset) {
    return chip->start + 0x0000008000000000ull + (static_cast<uint64_t>(MPIC_DCR_BASE + offset) << 4);
  };
  auto put = [&](uint32_t offset, uint64_t value) {
    EXPECT_EQ(ARDUN_MMAPI.write(&access, chip, dcr(offset), value, 4, 0), 1);
  };
  auto get = [&](uint32_t offset) {
    uint64_t v = 0xDEAD;
    EXPECT_EQ(ARDUN_MMAPI.read(&access, chip, dcr(offset), &v, 4, 0), 1);
    return v;
  };
  put(0x20080, 0);                      // task priority 0
  put(0x10000 + 0x20 * 29, 0x0007003A);  // vector 0x3A, priority 7
  put(0x10010 + 0x20 * 29, 1);          // to processor 0
  b.MapBars();
  b.Store(Board::Bar(0) + 6, 1, 0xE0);
  b.Store(Board::Bar(0) + 7, 1, 0x00);  // NOP
  EXPECT_EQ(get(0x10000 + 0x20 * 29), 0x4007003Au);
  EXPECT_EQ(get(0x200A0), 0x3Au);
  put(0x200B0, 0);
  EXPECT_EQ(get(0x200A0), 255u);
  EXPECT_EQ(get(0x10000 + 0x20 * 29), 0x0007003Au);
}

}  // namespace
