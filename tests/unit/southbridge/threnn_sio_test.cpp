// The Threnn serial I/O unit in its three layouts over the MCM's console
// UART, and the boot flash that holds the machine's ROM file.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "common/mmdevice/devices/console.h"
#include "common/mmdevice/devices/uart.h"
#include "common/processor/config/mcm_record.h"
#include "tests/support/message_capture.h"
#include "tests/support/outside_tools.h"
#include "tests/unit/southbridge/threnn_test_support.h"

using pell_test::MessageCapture;
using sb_test::ThrennRig;

namespace {

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Where the serial registers are in each layout.
struct Layout {
  uint32_t major, minor;
  uint64_t data;    // transmit (write) and receive (read)
  uint64_t status;  // ~0: none
  uint32_t size;
};
const Layout kLayouts[] = {
    {0, 0, 0x00FFF31C, 0x00FFF308, 4},
    {0, 1, 0x00FFF31C, 0x00FFF308, 4},
    {1, 0, 0xF8080000, 0xF8080005, 1},  // UART register k at offset k
    {1, 1, 0xF8080000, 0xF8080010, 1},
};

TEST(ThrennSio, TheUartIsTheMcmsConsoleAndPrintsWhatTheGuestTransmits) {
  for (const Layout& l : kLayouts) {
    ThrennRig rig(l.major, l.minor);
    ASSERT_NE(rig.part(), nullptr);
    UART* uart = rig.part()->sio.uart;
    ASSERT_NE(uart, nullptr);
    EXPECT_EQ(rig.part()->bridge.mcm->uart, uart);
    EXPECT_EQ(uart->intr, 3);
    EXPECT_EQ(uart->enabled, 1);
    outside_tools::ScratchDir scratch("threnn-sio");
    const std::string out = scratch.file("console");
    ASSERT_NE(Console_CreateFile(uart->console, "out", out.c_str(), FDR_SCOPE_OUTPUT), nullptr);
    // The data register of the FPGA layouts is the UART's, which the
    // transmit of the other layout's "Xmit FIFO Register" also reaches.
    const uint64_t transmit = l.data;
    for (char c : std::string("threnn\n")) ASSERT_EQ(rig.Write(transmit, l.size, static_cast<uint8_t>(c)), 1);
    Console_Quit(uart->console);
    uart->console = nullptr;
    uart->enabled = 0;
    const std::string text = ReadAll(out);
    EXPECT_NE(text.find("threnn"), std::string::npos) << l.major << "." << l.minor << ": " << text;
  }
}

TEST(ThrennSio, StatusRegistersTranslateTheLineStatus) {
  struct Case {
    uint32_t major, minor;
    uint64_t address;
    uint32_t size;
    uint8_t lsr;
    uint64_t value;
  };
  const Case cases[] = {
      // "Interrupt Status Register": 0x100 holding register empty, 0x80 data ready.
      {0, 0, 0x00FFF308, 4, 0x60, 0x100},
      {0, 0, 0x00FFF308, 4, 0x61, 0x180},
      {0, 0, 0x00FFF308, 4, 0x01, 0x080},
      // "Status Change Interrupt Status Register": 2 transmitter empty, 4 holding register empty.
      {0, 0, 0x00FFF30C, 4, 0x60, 0x6},
      {0, 0, 0x00FFF30C, 4, 0x20, 0x4},
      {0, 0, 0x00FFF30C, 4, 0x40, 0x2},
      // "UART FIFO Clear/Status": 1 holding register empty, 2 data ready.
      {1, 1, 0xF8080010, 1, 0x61, 0x3},
      {1, 1, 0xF8080010, 1, 0x40, 0x0},
      // The FPGA layout of another minor gives the line status itself.
      {1, 0, 0xF8080005, 1, 0x61, 0x61},
  };
  for (const Case& c : cases) {
    ThrennRig rig(c.major, c.minor);
    ASSERT_NE(rig.part(), nullptr);
    rig.part()->sio.uart->lsr = c.lsr;
    uint64_t value = ~0ull;
    EXPECT_EQ(rig.Read(c.address, c.size, &value), 1) << std::hex << c.address;
    EXPECT_EQ(value, c.value) << std::hex << c.address << " lsr " << int{c.lsr};
  }
}

TEST(ThrennSio, FifoControlWrites) {
  struct Case {
    uint32_t major, minor;
    uint64_t address;
    uint32_t size;
    uint64_t value;
    int result;
    int64_t fcr;  // the value written to the UART's FIFO control; -1 none
  };
  const Case cases[] = {
      // Over register 2 reading 0xC1, 0x7 writes 0xC7 ...
      {0, 0, 0x00FFF310, 4, 0x7, 1, 0xC7},
      // ... and 0x6 (bit 0 clear) writes nothing.
      {0, 0, 0x00FFF310, 4, 0x6, 0, -1},
      // "UART FIFO Clear/Status": 3 writes 0x6, 1 writes 0x4, 2 writes 0x2.
      {1, 1, 0xF8080010, 1, 0x3, 1, 0x06},
      {1, 1, 0xF8080010, 1, 0x1, 1, 0x04},
      {1, 1, 0xF8080010, 1, 0x2, 1, 0x02},
  };
  for (const Case& c : cases) {
    ThrennRig rig(c.major, c.minor);
    ASSERT_NE(rig.part(), nullptr);
    UART* uart = rig.part()->sio.uart;
    uart->fcr = 0x01;
    uint64_t iir = 0;
    MemMapAccess access = {MEMMAP_KIND_PROCESSOR, 0, nullptr};
    ASSERT_EQ(UART_Read(&access, uart, 2, &iir, 1, 0), 1);
    ASSERT_EQ(iir, 0xC1u);
    pell_test::DebugFlagsOn uart_lines({DEBUG_UART});
    MessageCapture capture;
    EXPECT_EQ(rig.Write(c.address, c.size, c.value), c.result) << std::hex << c.address << " " << c.value;
    std::vector<std::string> written;
    for (const std::string& line : capture.debug_texts("UART"))
      if (line.find("REG:FCR <-- ") != std::string::npos) written.push_back(line.substr(line.find("<-- ") + 4));
    if (c.fcr < 0) {
      EXPECT_TRUE(written.empty()) << std::hex << c.value;
    } else {
      char want[32];
      std::snprintf(want, sizeof want, "0x%016llX", static_cast<unsigned long long>(c.fcr));
      EXPECT_EQ(written, std::vector<std::string>{want}) << std::hex << c.address << " " << c.value;
    }
  }
}

TEST(ThrennSio, RegistersThatAnswerNothing) {
  ThrennRig rig;
  ASSERT_NE(rig.part(), nullptr);
  struct Case {
    bool write;
    uint64_t address;
    uint32_t size;
  };
  const Case cases[] = {
      {false, 0x00FFF304, 4},  // pinned: the "Interrupt Control Register" answers 0 both ways
      {true, 0x00FFF304, 4},
      {false, 0x00FFF310, 4},  // the FIFO control register reads nothing
      {false, 0x00FFF300, 4},  // unimplemented
      {true, 0x00FFF314, 4},
      {true, 0x00FFF318, 4},
      {false, 0x00FFF31C, 4},  // write-only
      {true, 0x00FFF320, 4},   // read-only
      {true, 0x00FFF31C, 1},   // 4 bytes only
      {false, 0x00FFF324, 4},  // past the region
  };
  for (const Case& c : cases) {
    MessageCapture quiet;
    uint64_t value = 0x41;
    const int r = c.write ? rig.Write(c.address, c.size, value) : rig.Read(c.address, c.size, &value);
    EXPECT_EQ(r, 0) << std::hex << c.address << (c.write ? " write" : " read");
  }
}

// A machine with the bridge and the given ROM file.
class RomRig {
 public:
  RomRig(const std::string& file, uint32_t major) : rig_("m", {{"ROM/file_name", file}}) {
    if (rig_.machine())
      part_ = static_cast<threnn_part*>(
          create_part_instance(rig_.machine(), "threnn_part", "sb_rom", major << 16));
  }
  ~RomRig() {
    if (part_) part_instance_delete(part_);
  }
  RomRig(const RomRig&) = delete;
  RomRig& operator=(const RomRig&) = delete;
  threnn_part* part() const { return part_; }

 private:
  pell_test::MachineRig rig_;
  threnn_part* part_ = nullptr;
};

TEST(ThrennBootRom, TheFlashHoldsTheRomFileInEachAccessSize) {
  outside_tools::ScratchDir scratch("threnn-rom");
  const std::string rom = scratch.file("flash.img");
  std::vector<uint8_t> bytes(4096 + 24);
  uint32_t x = 0x2545F491;
  for (uint8_t& b : bytes) {
    x ^= x << 13, x ^= x >> 17, x ^= x << 5;
    b = static_cast<uint8_t>(x);
  }
  {
    std::ofstream out(rom, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  }
  for (uint32_t major : {0u, 1u}) {
    RomRig rig(rom, major);
    ASSERT_NE(rig.part(), nullptr);
    MapList* bus = rig.part()->bus.list;
    const uint64_t base = major == 1 ? 0xFF000000 : 0x1FC00000;
    MapListElement* e = MapList_FindByName(bus, "ROM");
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->start, base);
    EXPECT_EQ(e->end, base + (major == 1 ? 0x7FFFFF : 0x3FFFFF));
    // Read back in every size into a dump, judged against the file with cmp.
    for (uint32_t size : {1u, 2u, 4u, 8u}) {
      std::vector<uint8_t> dump(bytes.size());
      for (size_t at = 0; at < dump.size(); at += size)
        ASSERT_EQ(sb_bus_read(bus, base + at, &dump[at], size, SB_REQUESTER_IOIF), 1) << size << " " << at;
      const std::string path = scratch.file("dump" + std::to_string(major) + "." + std::to_string(size));
      std::ofstream(path, std::ios::binary)
          .write(reinterpret_cast<const char*>(dump.data()), static_cast<std::streamsize>(dump.size()));
      const std::string tag = std::to_string(major) + "." + std::to_string(size);
      EXPECT_EQ(outside_tools::Run({outside_tools::FindTool("cmp"), rom, path}, scratch.file("cmp.out" + tag),
                                   scratch.file("cmp.err" + tag)),
                0)
          << size << ": " << outside_tools::ReadFile(scratch.file("cmp.out" + tag));
    }
    MessageCapture quiet;
    uint64_t value = 0;
    // Past the file's end nothing answers; writes are refused by the map.
    EXPECT_EQ(sb_bus_read_value(bus, base + bytes.size(), &value, 4, SB_REQUESTER_IOIF), 0);
    EXPECT_EQ(sb_bus_read_value(bus, base + bytes.size() - 4, &value, 8, SB_REQUESTER_IOIF), 0);
    EXPECT_EQ(sb_bus_write_value(bus, base, &value, 4, SB_REQUESTER_IOIF), 0);
  }
}

TEST(ThrennBootRom, NoFlashWithoutAUsableRomFile) {
  outside_tools::ScratchDir scratch("threnn-rom");
  const std::string empty = scratch.file("empty.img");
  std::ofstream(empty, std::ios::binary).flush();
  for (const std::string& file : {std::string("rom.bin"), scratch.file("missing.img"), empty}) {
    MessageCapture quiet;
    RomRig rig(file, 0);
    ASSERT_NE(rig.part(), nullptr) << file;
    EXPECT_EQ(MapList_FindByName(rig.part()->bus.list, "ROM"), nullptr) << file;
    uint64_t value = 0;
    EXPECT_EQ(sb_bus_read_value(rig.part()->bus.list, 0x1FC00000, &value, 4, SB_REQUESTER_IOIF), 0) << file;
  }
}

}  // namespace
