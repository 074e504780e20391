// The companion chip's bus chain, reached as the guest reaches it: through
// the chip's window in the MCM's map, with chip addresses formed by the top
// level, down PLB5, PLB4, the OPB and the EBC.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "common/ardun/ardun_buses.h"
#include "common/ardun/ardun_pic.h"
#include "common/intcontrol/inthandler.h"
#include "common/mmdevice/maps/dcr_bus.h"
#include "common/mmdevice/devices/ardun.h"
#include "common/mmdevice/devices/overflow_agent.h"
#include "common/mmdevice/devices/uart.h"
#include "common/mmdevice/maps/memory_map.h"
#include "common/utils/debug_flags.h"
#include "tests/unit/devices/devices_test_support.h"
#include "zem/chip/ioc/ioc.h"

namespace {

// The chip's window: bit 40, so the I/O interface hands the chip address X
// over as kStart + (X with its top nibble moved down to bits 36-39).
constexpr uint64_t kStart = 0x10000000000ull;
// The end is inclusive: the window spans 2^40 bytes, just enough for an offset whose highest
// nibble is bits 36-39.
constexpr uint64_t kEnd = 0x1FFFFFFFFFFull;

// For chip address 0x4000004502000010 the top nibble 4 moves to bits 36-39 and the result is
// 0x14502000010. The nibble is ORed in, so the chip address must hold either zero or the same
// nibble in those bits, as the addresses passed in this file do.
uint64_t GuestAddress(uint64_t chip) { return kStart + ((chip & ~(0xFull << 60)) | ((chip >> 60) << 36)); }

struct PortRecorder {
  std::vector<IoifCommandPacket> packets;
};
int RecordCommand(void* context, IoifCommandPacket* command, IoifDataPacket*) {
  static_cast<PortRecorder*>(context)->packets.push_back(*command);
  return 1;
}
const IoifPortProcs kPort = {RecordCommand, nullptr, nullptr};

// SetUp only defines the chip in the MCM's map, and that is enough for addresses to travel down
// the buses. Tests that need the DCR bus, the interrupt controller, the serial ports or the
// configured names call SetUpChip as well.
class BusTest : public ::testing::Test {
 protected:
  void SetUp() override {
    m.machine()->ardun_present = 1;
    chip = static_cast<ARDUN*>(MemMap_Define(m.mcm(), "ARDUN", &ARDUN_MMAPI, kStart, kEnd, nullptr));
    ASSERT_NE(chip, nullptr);
    m.mcm()->ardun = chip;
    // What the chip's own windows do not take goes to its overflow element, and that element's
    // private data is the PLB5 bus.
    plb5 = static_cast<PLB5*>(chip->maplist->overflow->private_data);
    ASSERT_NE(plb5, nullptr);
  }
  // The MCM's pointer to the chip is dropped before the member m is destroyed.
  void TearDown() override { m.mcm()->ardun = nullptr; }

  // The serial ports' settings, found outward from the OPB's path
  // "ARDUN/OPB".
  void ConfigurePort(int n, uint64_t start, int intr) {
    // Call this before SetUpChip, which reads the settings. The end is inclusive and leaves eight
    // byte-wide registers: a start of 0x40000600 gives an end of 0x40000607.
    const std::string label = "ARDUN/UART/" + std::to_string(n);
    UART_DefineConfig(m.config(), label.c_str());
    m.Set((label + "/start").c_str(), std::to_string(start).c_str());
    m.Set((label + "/end").c_str(), std::to_string(start + 7).c_str());
    m.Set((label + "/intr").c_str(), std::to_string(intr).c_str());
  }
  void SetUpChip() {
    // The procedures are never written here; the cast only fits the setup call's parameter type.
    // `port` comes back to RecordCommand as its context.
    ARDUN_Setup(chip, nullptr, m.machine(), "ARDUN", const_cast<IoifPortProcs*>(&kPort), &port);
  }

  // Calls the chip's read entry directly with the guest's form of the address. A read that nothing
  // answers can leave the value at 0, so pass `handled` where the difference matters.
  uint64_t Read(uint64_t chip_address, int length, int* handled = nullptr) {
    uint64_t v = 0;
    MemMapAccess access{0, 0, m.client()};
    const int h = ARDUN_MMAPI.read(&access, chip, GuestAddress(chip_address), &v, length, 0);
    if (handled) *handled = h;
    return v;
  }
  int Write(uint64_t chip_address, int length, uint64_t value) {
    MemMapAccess access{0, 0, m.client()};
    return ARDUN_MMAPI.write(&access, chip, GuestAddress(chip_address), value, length, 0);
  }
  OPB* Opb() const { return plb5->plb4->opb; }
  EBC* Ebc() const { return Opb()->ebc; }

  DeviceMachine m;
  ARDUN* chip = nullptr;
  PLB5* plb5 = nullptr;
  PortRecorder port;
};

TEST_F(BusTest, EveryWindowSitsInItsBus) {
  struct Case {
    const char* bus;
    uint64_t address;  // in the bus's own terms
    const char* element;
  };
  // The PLB5 and PLB4 rows hold whole chip addresses. The OPB and EBC rows hold offsets from
  // 0x4000004500000000, so the NVRAM's 0x2000000 is chip address 0x4000004502000000. Many rows sit
  // on the first or last byte of a window, where a range that is off by one would show.
  const Case cases[] = {
      {"plb5", 0, "ddr2_mc0"},
      {"plb5", 0x1000001FFFFFFFFEull, "ddr2_mc0"},
      {"plb5", 0x1000001FFFFFFFFFull, "plb4"},  // the gap between the memory controllers
      {"plb5", 0x2000002000000000ull, "ddr2_mc1"},
      {"plb5", 0x3000003FFFFFFFFEull, "ddr2_mc1"},
      {"plb5", 0x4000004400001000ull, "dmax"},
      {"plb5", 0x4000004400002FFFull, "mailbox"},
      {"plb5", 0x4000004400003000ull, "msi"},
      {"plb5", 0x4000004400004000ull, "plb4"},
      {"plb5", 0xA00000A000000000ull, "pcie0"},
      {"plb5", 0xA00000A3FFFFFFFFull, "pcie1"},
      {"plb4", 0x4000004600000000ull, "pci"},
      {"plb4", 0x4000005FFFFFFFFFull, "pci"},
      {"plb4", 0x4000004500000000ull, "opb"},
      {"plb4", 0x6000000000000000ull, "opb"},  // overflow, whatever its range
      {"opb", 0x40000000, "spi"},
      {"opb", 0x4000041F, "i2c"},
      {"opb", 0x40000700, "gpio"},
      {"opb", 0x40000C3F, "opb_arbiter"},
      {"opb", 0x40000C40, "ebc"},
      {"ebc", 0x2000000, "nvram"},
      {"ebc", 0x21FFFFF, "nvram"},
      {"ebc", 0x2200000, "rtc"},
      {"ebc", 0x220000F, "rtc"},
  };
  for (const Case& c : cases) {
    const std::string bus = c.bus;
    MapList* map = bus == "plb5" ? plb5->maplist
                   : bus == "plb4" ? plb5->plb4->maplist
                   : bus == "opb"  ? Opb()->maplist
                                   : Ebc()->maplist;
    EXPECT_STREQ(map->name, c.bus);
    // This searches one map only and does not go on to the next bus, so an overflow element shows
    // under the name of the bus it leads to.
    MapListElement* e = MapList_Search(map, c.address);
    ASSERT_NE(e, nullptr) << c.bus << " " << std::hex << c.address;
    EXPECT_STREQ(e->name, c.element) << c.bus << " " << std::hex << c.address;
  }
  // The EBC has no overflow element: what it does not hold reaches nothing.
  EXPECT_EQ(MapList_Search(Ebc()->maplist, 0x2210000), nullptr);
}

TEST_F(BusTest, NvramIsReachedThroughEveryBus) {
  ASSERT_EQ(Write(0x4000004502000010ull, 4, 0xCAFEF00D), 1);
  EXPECT_EQ(Read(0x4000004502000010ull, 4), 0xCAFEF00Du);
  // It landed at the EBC's offset in the NVRAM's sparse memory.
  auto* nvram = static_cast<Overflow_memory*>(Ebc()->nvram);
  ASSERT_NE(nvram->pages, nullptr);
  // The page is keyed by the EBC offset, 0x2000000, and the access lies 0x10 into it. The bytes
  // are stored in big-endian order: 0xCA first, 0x0D at 0x13.
  EXPECT_EQ(nvram->pages->address, 0x2000000u);
  EXPECT_EQ(nvram->pages->data[0x10], 0xCA);
  EXPECT_EQ(nvram->pages->data[0x13], 0x0D);
}

// The address lies just past the MSI window, so PLB5, PLB4 and the OPB each pass it on through
// their overflow elements, and the EBC, having none, ends the search.
TEST_F(BusTest, AnAddressNoUnitHoldsTravelsToTheEbcAndAnswersNothing) {
  DebugFlag_Set(DEBUG_ARDUN, 1);
  MessageCapture out;
  // Starting from -1 shows that the 0 checked below came from the read itself.
  int handled = -1;
  Read(0x4000004400004000ull, 8, &handled);
  DebugFlag_Set(DEBUG_ARDUN, 0);
  EXPECT_EQ(handled, 0);
  const std::vector<std::string> debug = out.debug_texts("ARDUN");
  // Looks for a whole line anywhere in the capture, so neither the order nor extra lines matter to
  // this test.
  auto has = [&](const std::string& text) {
    for (const std::string& line : debug)
      if (line == text) return true;
    return false;
  };
  EXPECT_TRUE(has("plb5_READ_MMAPI_FUNCTION : Searching for device with address 0x4000004400004000"));
  EXPECT_TRUE(has("plb5_READ_MMAPI_FUNCTION : Found device for address 0x4000004400004000"));
  EXPECT_TRUE(has("plb4_READ_MMAPI_FUNCTION : Found device for address 0x4000004400004000"));
  EXPECT_TRUE(has("Reading OPB device, Ardun offset : 0x4000004400004000"));
}

TEST_F(BusTest, RoutingDebugLinesOfAWrite) {
  DebugFlag_Set(DEBUG_ARDUN, 1);
  MessageCapture out;
  EXPECT_EQ(Write(0x4000004502000000ull, 1, 0x5A), 1);
  DebugFlag_Set(DEBUG_ARDUN, 0);
  // The first line prints the guest address, window start included; the second has the nibble from
  // bits 36-39 copied back to the top.
  const std::vector<std::string> want = {
      "Ardun_Write  offset:0x0000014502000000",
      "Ardun_Write  translated to Ardun address:0x4000004502000000",
      "plb5_WRITE_MMAPI_FUNCTION : Searching for device with address 0x4000004502000000",
      "plb5_WRITE_MMAPI_FUNCTION : Found device for address 0x4000004502000000",
      // The write form has no blank before the number.
      "plb4_WRITE_MMAPI_FUNCTION : Found device for address0x4000004502000000",
      "Writing to OPB device, Ardun offset : 0x4000004502000000",
  };
  // Compares the complete list, so an added, missing or reordered line fails the test.
  EXPECT_EQ(out.debug_texts("ARDUN"), want);
}

TEST_F(BusTest, DcrWindowTakesSixteenBytesPerDcrWhateverTheSize) {
  struct Reg {
    uint64_t value = 0;
  } reg;
  // The handlers capture nothing, so they can be passed as plain function pointers; their state
  // comes in through the context argument.
  auto get = [](void*, void* context, uint32_t, uint64_t* value, uint32_t, const char*) {
    *value = static_cast<Reg*>(context)->value;
    return 1;
  };
  auto put = [](void*, void* context, uint32_t, uint64_t value, uint32_t, const char*) {
    static_cast<Reg*>(context)->value = value;
    return 1;
  };
  SetUpChip();
  // Registered from DCR 1 on. Window offsets 0x10 to 0x1F all give 1 when divided by 16, so the
  // four cases below reach the same register.
  ASSERT_EQ(DCR_Bus__Register(chip->dcr_bus, 1, 3, "test_dcr", get, put, &reg), 1);
  struct Case {
    uint64_t address;
    int length;
    uint64_t value;
  };
  const Case cases[] = {
      {0x8000008000000010ull, 1, 0x1122334455667788ull},
      {0x8000008000000018ull, 2, 0x99},
      {0x8000008000000011ull, 4, 0xABCDEF01},
      {0x800000800000001Full, 8, 0x0102030405060708ull},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Write(c.address, c.length, c.value), 1) << std::hex << c.address;
    // One whole DCR, not the bytes of the access.
    EXPECT_EQ(reg.value, c.value) << std::hex << c.address;
  }
  // The interrupt controller's block: base and feature reporting.
  EXPECT_EQ(Read(0x8000008FFC010000ull, 4), 0x007F0301u);
  // The same register by number: window offset 0xFFC010000 divided by 16 is DCR 0xFFC01000.
  uint64_t direct = 0;
  ASSERT_EQ(DCR_Bus__GetDCR(nullptr, chip->dcr_bus, 0xFFC01000, &direct), 1);
  EXPECT_EQ(direct, 0x007F0301u);
}

TEST_F(BusTest, MemoryControllersAreSparse) {
  auto* mc1 = static_cast<Overflow_memory*>(plb5->ddr2_mc1);
  // No page exists until the first write; defining the controller allocates none.
  EXPECT_EQ(mc1->pages, nullptr);
  ASSERT_EQ(Write(0x3000003000000008ull, 8, 0x0123456789ABCDEFull), 1);
  EXPECT_EQ(Read(0x3000003000000008ull, 8), 0x0123456789ABCDEFull);
  // One page for one touch of a 64 GB range.
  ASSERT_NE(mc1->pages, nullptr);
  // The write made the page and the read found it again, adding no second one.
  EXPECT_EQ(mc1->pages->next, nullptr);
  EXPECT_EQ(static_cast<Overflow_memory*>(plb5->ddr2_mc0)->pages, nullptr);
}

TEST_F(BusTest, UnimplementedUnitsSayWhatTheyAreNot) {
  struct Case {
    uint64_t address;
    bool write;
    const char* text;
  };
  const Case cases[] = {
      {0x4000004400000C00ull, false, "scratchpad_READ_MMAPI_FUNCTION not implemented yet!"},
      {0x4000004400000FF8ull, true, "scratchpad_WRITE_MMAPI_FUNCTION not implemented yet!"},
      {0xA00000A200000000ull, true, "pcie_WRITE_MMAPI_FUNCTION not implemented yet!"},
      {0xA00000A000000100ull, false, "pcie_READ_MMAPI_FUNCTION not implemented yet!"},
      {0x4000004540000000ull, false, "spi_READ_MMAPI_FUNCTION not implemented yet!"},
      {0x4000004540000400ull, true, "i2c_WRITE_MMAPI_FUNCTION not implemented yet!"},
      {0x4000004540000700ull, false, "gpio_READ_MMAPI_FUNCTION not implemented yet!"},
      {0x4000004540000C00ull, true, "opb_arbiter_WRITE_MMAPI_FUNCTION not implemented yet!"},
  };
  for (const Case& c : cases) {
    DebugFlag_Set(DEBUG_ARDUN, 1);
    // A new capture for each row keeps the lines of earlier rows out of the check on the last
    // line.
    MessageCapture out;
    int handled = -1;
    if (c.write)
      handled = Write(c.address, 8, 0x1234);
    else
      Read(c.address, 8, &handled);
    // Turned off before the assertions, since a failing ASSERT leaves the test at once and would
    // leave the flag on.
    DebugFlag_Set(DEBUG_ARDUN, 0);
    EXPECT_EQ(handled, 0) << c.text;
    const std::vector<std::string> debug = out.debug_texts("ARDUN");
    ASSERT_FALSE(debug.empty()) << c.text;
    // The buses log their routing on the way down, so the unit's own message is the last line.
    EXPECT_EQ(debug.back(), c.text);
  }
}

TEST_F(BusTest, SetUpNamesTheBusesUnderTheChip) {
  SetUpChip();
  EXPECT_STREQ(plb5->name, "PLB5");
  // The paths are flat: each bus sits directly under the chip's name, not under the bus above it.
  EXPECT_STREQ(plb5->config_path, "ARDUN/PLB5");
  EXPECT_STREQ(plb5->plb4->config_path, "ARDUN/PLB4");
  EXPECT_STREQ(Opb()->config_path, "ARDUN/OPB");
  EXPECT_EQ(plb5->plb4->chip, chip);
  EXPECT_EQ(plb5->plb4->link, m.link());
  EXPECT_EQ(chip->setup_done, 1u);
}

// With no port configured the set-up leaves the chip pointers of the OPB and the EBC null,
// although PLB4 has its own by then. Code that relies on those two pointers needs the serial ports
// configured first.
TEST_F(BusTest, WithoutSerialPortsTheSetUpStopsBeforeTheEbc) {
  SetUpChip();
  EXPECT_EQ(Opb()->serial[0], nullptr);
  EXPECT_EQ(Opb()->serial[1], nullptr);
  EXPECT_EQ(Opb()->chip, nullptr);
  EXPECT_EQ(Ebc()->chip, nullptr);
}

TEST_F(BusTest, SerialPortsSitOnTheOpbAndRaiseTheControllersSources) {
  ConfigurePort(0, ARDUN_SERIAL0_OFFSET, 5);
  ConfigurePort(1, ARDUN_SERIAL1_OFFSET, 6);
  SetUpChip();
  UART* ports[2] = {Opb()->serial[0], Opb()->serial[1]};
  ASSERT_NE(ports[0], nullptr);
  ASSERT_NE(ports[1], nullptr);
  EXPECT_EQ(Opb()->chip, chip);
  EXPECT_EQ(Ebc()->chip, chip);
  // The line status register of each port, at its OPB offset.
  EXPECT_EQ(Read(0x4000004540000205ull, 1), 0x60u);
  // Offset 5 in a port's window is the line status register of a 16550; 0x60 is its two
  // transmitter-empty bits, 0x20 and 0x40.
  EXPECT_EQ(Read(0x4000004540000305ull, 1), 0x60u);
  // Scratch registers are the ports' own.
  ASSERT_EQ(Write(0x4000004540000207ull, 1, 0xA5), 1);
  // Offset 7 is the scratch register. Writing port 0 alone shows that the two windows do not share
  // one device.
  EXPECT_EQ(ports[0]->scr, 0xA5);
  EXPECT_EQ(ports[1]->scr, 0);
  // Each port's "intr" names the external source its line raises.
  auto* pic = static_cast<MPIC_s*>(chip->pic);
  const uint32_t sources[2] = {5, 6};
  for (int i = 0; i < 2; ++i) {
    // Priority 3, unmasked, for processor 0, through the chip's DCR window.
    const uint64_t vp = 0x8000008FFC000000ull + 16 * (0x10000 + 0x20 * sources[i]);
    // A source has 0x20 DCRs of 16 bytes each, so source 5 sits at 0x8000008FFC100A00. The value
    // written there is 0x00030045: priority 3 in bits 16-19 and vector 0x45 in the low bits.
    ASSERT_EQ(Write(vp, 4, 0x00030040 + sources[i]), 1);
    // The destination register is 0x10 DCRs, or 0x100 bytes, further on; bit 0 selects processor
    // 0.
    ASSERT_EQ(Write(vp + 16 * 0x10, 4, 1), 1);
    EXPECT_EQ(ports[i]->intr, static_cast<int16_t>(sources[i]));
    // Checked before the raise as well, so the pending bit seen afterwards is this port's doing.
    // In the second round it also shows that port 0's interrupt did not touch source 6.
    EXPECT_EQ(pic->state->source[sources[i]].pending, 0u);
    IntHandler__Raise(ports[i]->handler, ports[i]->intr, "test");
    EXPECT_EQ(pic->state->source[sources[i]].pending, 1u) << i;
  }
}

TEST_F(BusTest, OnlyAPortsOwnWindowTakesIt) {
  // Port 1 configured away from its expected offset: the overflow element
  // that answers 0x40000300 keeps the EBC.
  ConfigurePort(0, ARDUN_SERIAL0_OFFSET, 5);
  ConfigurePort(1, 0x40000600, 6);
  SetUpChip();
  ASSERT_NE(Opb()->serial[1], nullptr);
  // With no window of its own at 0x40000300, port 1 must not take the place of the element found
  // there. That element is the way to the EBC, and losing it would cut off the NVRAM and the
  // clock.
  EXPECT_EQ(Opb()->maplist->overflow->private_data, Ebc());
  // The port still answers where it was configured: 0x40000600 plus 5 is its line status register.
  EXPECT_EQ(Read(0x4000004540000605ull, 1), 0x60u);
}

}  // namespace
