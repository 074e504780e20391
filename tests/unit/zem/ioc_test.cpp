// The chip's I/O side: the I/O controller's registers and windows, the
// output ports with the Tcl callback, the I/O translation of device
// addresses, the chip-bus registers and the two catalog parts.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "common/caches/cache_hierarchy.h"
#include "common/caches/cache_records.h"
#include "common/caches/cache_store.h"
#include "common/components/services.h"
#include "common/machines/machine/generic_machine.h"
#include "common/mmdevice/devices/ardun.h"
#include "common/mmdevice/maps/memory_map.h"
#include "common/processor/config/mcm_record.h"
#include "common/tcl/core/sim_cmd_table.h"
#include "common/tcl/commands/sim_commands.h"
#include "tests/support/machine_rig.h"
#include "tests/support/message_capture.h"
#include "tests/unit/machines/machine_test_support.h"
#include "tests/unit/zem/zem_test_support.h"
#include "zem/chip/iic/iic.h"
#include "zem/chip/ioc/ioc.h"
#include "zem/chip/ioc/ioc_parts.h"
#include "zem/chip/vorn_chip.h"
#include "zem/chip/ioc/vornbus.h"

using pell_test::MachineRig;
using pell_test::MessageCapture;
using zem_test::Contains;

namespace {

using ull = unsigned long long;

// Start addresses of the register areas; a test adds a register's offset. The IOC area ends at
// offset 0x400 and the IOCX area at 0x1000, the limits that the out-of-range checks below use.
constexpr uint64_t kIoc = 0x20000511C00ull;
constexpr uint64_t kIocx = 0x20000510000ull;
constexpr uint64_t kVornb = 0x20000511800ull;
constexpr uint64_t kIic = 0x20000508000ull;

// Pads to 16 digits; used for the text of failed checks.
std::string Hex(uint64_t v) {
  char b[32];
  std::snprintf(b, sizeof b, "0x%016llX", static_cast<ull>(v));
  return b;
}

// A machine with an interpreter, reached through its MCM's memory map as a
// processor reaches it.
class IoRig : public MachineRig {
 public:
  // The machine of the default configuration, or of that chip version.
  explicit IoRig(const char* version = nullptr)
      : MachineRig("m", version ? pell_test::Keys{{"processor/chip_version", version}} : pell_test::Keys{}),
        access_(mcm()) {}
  // The first MCM. Tests that need a second one take it from the machine's array themselves.
  MCM* mcm() const { return machine()->mcms[0]; }
  ZEM_VORN* chip() const { return mcm()->chip; }
  Tcl_Interp* interp() const { return sim_.interp(); }
  int eval(const std::string& s) const { return sim_.eval(s); }
  // A machine command, dispatched as the machine's Tcl command would.
  int cmd(std::vector<const char*> words) {
    // `words` is a copy, so putting the machine's name in front does not change the caller's list.
    // The name has to be there because a Tcl command receives its own name as word 0.
    words.insert(words.begin(), "m");
    // Clears what an earlier command left, so that result() afterwards shows the text of this
    // command.
    Tcl_ResetResult(interp());
    SimCmdArgs args;
    SimCmdArgs_Set(&args, static_cast<int>(words.size()), words.data());
    SimCmdSelection sel;
    SimCmdSelection_Init(&sel);
    return SimCmdDispatch(SimCmd_SimtopTable, &args, &sel, interp(), static_cast<int>(words.size()), words.data());
  }
  std::string result() const { return sim_.result(); }
  // Returns 1 when the access was done and 0 when it was refused; the tests compare against these
  // two values.
  int read(uint64_t address, int length, uint64_t* value) { return access_.read(address, length, value); }
  uint64_t read8(uint64_t address) { return access_.read8(address); }
  int write(uint64_t address, int length, uint64_t value) { return access_.write(address, length, value); }
  // Gives null when no region has that name, which is how a test sees that a window has gone away.
  MapListElement* region(const char* name) { return MemMap_SearchByName(mcm()->memory_map, name); }

 private:
  // Built from mcm(), which works because the base class, and with it the machine, is constructed
  // before the members.
  zem_test::ChipAccess access_;
};

// ---------------------------------------------------------------------------
// Windows.

// The window's bounds the long way: the base's bits under the mask's
// window field, and 2 GB for each combination of the free field bits.
void WindowTheLongWay(uint64_t base, uint64_t mask, uint64_t* start, uint64_t* size) {
  // The field is mask bits 31 to 41, eleven bits of 2 GB granularity. For 0x800003C000000000 it is
  // 0x780: seven bits are free, so the window has 128 * 2 GB = 256 GB.
  uint64_t field = (mask >> 31) & 0x7FF;
  *start = base & (field << 31);
  int free_bits = 0;
  // With the field zero all eleven bits are free and the size is 2048 * 2 GB = 4 TB, the last case
  // of the test below.
  for (int i = 0; i < 11; ++i)
    if (!((field >> i) & 1)) ++free_bits;
  *size = (1ull << free_bits) * 0x80000000ull;
}

TEST(IoifWindows, BoundsFromBaseAndMask) {
  struct Case {
    uint64_t base, mask;
  } cases[] = {
      {0x0000028000000000ull, 0x800003C000000000ull},  // the default IOIF0
      {0x0000010000000000ull, 0x800003C000000000ull},
      {0x0000028000000000ull, 0x800003FF80000000ull},  // one 2 GB window
      {0x0000028012345678ull, 0x800003FF00000000ull},  // low base bits ignored
      {0x0000000000000000ull, 0x8000000000000000ull},  // the whole 4 TB
  };
  // The bounds are worked out twice, by the function under test and by counting bits, and must
  // agree. In the fourth case the field is 0x7FE, so the base's low part 0x12345678 drops out and
  // the window is 4 GB.
  for (const Case& c : cases) {
    uint64_t start = 0, size = 0, want_start = 0, want_size = 0;
    IOIF_WindowBounds(c.base, c.mask, &start, &size);
    WindowTheLongWay(c.base, c.mask, &want_start, &want_size);
    EXPECT_EQ(start, want_start) << Hex(c.base) << " " << Hex(c.mask);
    EXPECT_EQ(size, want_size) << Hex(c.base) << " " << Hex(c.mask);
  }
}

TEST(IoifWindows, DefaultsDefineTheRegions) {
  IoRig rig;
  struct Case {
    const char* name;
    uint64_t base, mask;
  } cases[] = {{"IOIF0", rig.chip()->ioif0_base, rig.chip()->ioif0_mask},
               {"IOIF1", rig.chip()->ioif1_base, rig.chip()->ioif1_mask}};
  for (const Case& c : cases) {
    uint64_t start = 0, size = 0;
    WindowTheLongWay(c.base, c.mask, &start, &size);
    MapListElement* e = rig.region(c.name);
    ASSERT_NE(e, nullptr) << c.name;
    EXPECT_EQ(e->start, start) << c.name;
    // A region's end is its last address, not the one after it, hence the minus 1.
    EXPECT_EQ(e->end, start + size - 1) << c.name;
  }
  // Literal bounds as a check that does not depend on WindowTheLongWay: 0x28000000000 plus 256 GB,
  // less one.
  EXPECT_EQ(rig.region("IOIF0")->start, 0x28000000000ull);
  EXPECT_EQ(rig.region("IOIF0")->end, 0x2BFFFFFFFFFull);
}

// The field has to be a run of ones from its top bit down, or empty. 0x3A000000000 gives 0x740,
// binary 11101000000, with a gap, and 0x1C000000000 gives 0x380, which lacks the top bit; both
// warn.
TEST(IoifWindows, MaskChecks) {
  struct Case {
    uint64_t mask;
    bool warns;
  } cases[] = {
      {0x800003C000000000ull, false}, {0x800003FF80000000ull, false}, {0x8000000000000000ull, false},
      {0x8000030000000000ull, false}, {0x800003A000000000ull, true},  {0x8000008000000000ull, true},
      {0x800001C000000000ull, true},
  };
  for (const Case& c : cases) {
    MessageCapture capture;
    // The mask comes back unchanged even when it draws the warning.
    EXPECT_EQ(IOC_NormalizeMask(c.mask), c.mask);
    char want[64];
    std::snprintf(want, sizeof want, "IOC_Mask missing 1 bits: 0x%08X", static_cast<unsigned>((c.mask >> 31) & 0x7FF));
    EXPECT_EQ(Contains(capture.warnings(), want), c.warns) << Hex(c.mask);
  }
}

TEST(IoifWindows, CompanionChipSitsBehindIoif1) {
  // The two keys give the companion 0x10000000 bytes, 256 MB, and the checks below expect that
  // size in the companion's own map and in the chip's IOIF1 region alike.
  MachineRig rig("m", {{"ardun/start", "0x10000000000"}, {"ardun/end", "0x1000FFFFFFF"}});
  ASSERT_NE(rig.machine(), nullptr);
  MCM* mcm = rig.machine()->mcms[0];
  IoifWindow* w = &mcm->chip->ioc->ioif[1];
  ASSERT_NE(w->companion, nullptr);
  EXPECT_STREQ(w->companion->name, "ioif");
  EXPECT_EQ(w->attached, 1);
  MapListElement* ardun = MapList_FindByName(w->companion, "ARDUN");
  ASSERT_NE(ardun, nullptr);
  EXPECT_EQ(ardun->start, 0x10000000000ull);
  EXPECT_EQ(ardun->end, 0x1000FFFFFFFull);
  EXPECT_EQ(static_cast<ARDUN*>(ardun->private_data)->setup_done, 1u);
  // The window takes the companion's size, from the window's own start.
  MapListElement* e = MemMap_SearchByName(mcm->memory_map, "IOIF1");
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->start, 0x10000000000ull);
  EXPECT_EQ(e->end - e->start + 1, 0x10000000ull);
  // Accesses in the window go to the companion, not out on the port.
  MemoryClient* client = MemoryClientCreate(nullptr, mcm, "test", 0);
  // Which way the access went shows only in the IOC debug texts, so that debug flag is switched on
  // for the rest of the test.
  pell_test::DebugFlagsOn ioc({DEBUG_IOC});
  MessageCapture capture;
  uint64_t v = 0;
  Read_Memory_Reg(client, 0x10000000100ull, 8, &v, MEMMAP_KIND_PROCESSOR, 0);
  MemoryClientDelete(mcm, client);
  EXPECT_TRUE(Contains(capture.debug_texts("IOC"), "Ardun PRESENT"));
  EXPECT_FALSE(Contains(capture.debug_texts("IOC"), "output_port_default_command_data_proc called"));
}

// ---------------------------------------------------------------------------
// The IOC and IOCX registers.

TEST(IocRegisters, StoredMaskedAndWindows) {
  // Offset 0x10 is IOIF0's base register, so the loop below moves that window as a side effect.
  // The later part of the test therefore writes both base and mask before it looks at the region.
  IoRig rig;
  vorn_io_controller* ioc = rig.chip()->ioc;
  ASSERT_NE(ioc, nullptr);
  // Writing all ones shows which bits a register keeps: 30 low bits at 0x08, bits 31 to 41 at
  // 0x10, 23 low bits at 0x30. The other registers give back the written value.
  struct Case {
    uint64_t offset, write, read;
  } cases[] = {
      {0x08, ~0ull, 0x3FFFFFFFull}, {0x10, ~0ull, 0x3FF80000000ull}, {0x30, ~0ull, 0x7FFFFFull},
      {0x38, 0x1234ull, 0x1234ull}, {0x60, 0x55ull, 0x55ull},        {0x68, 0x66ull, 0x66ull},
      {0x70, 0x77ull, 0x77ull},
  };
  for (const Case& c : cases) {
    ASSERT_EQ(rig.write(kIoc + c.offset, 8, c.write), 1) << std::hex << c.offset;
    EXPECT_EQ(rig.read8(kIoc + c.offset), c.read) << std::hex << c.offset;
  }
  // One register carries the IDs of both windows: IOIF0's starts at bit 32 and IOIF1's at bit 15.
  ASSERT_EQ(rig.write(kIoc + 0x00, 8, (0x123ull << 32) | (0x456ull << 15)), 1);
  EXPECT_EQ(ioc->ioif[0].ioid, 0x123u);
  EXPECT_EQ(ioc->ioif[1].ioid, 0x456u);
  {
    MessageCapture capture;
    // An unused IOC offset reads as 0 without a warning. A write there warns and still counts as
    // done, but stores nothing, as the second read shows.
    EXPECT_EQ(rig.read8(kIoc + 0x40), 0u);
    EXPECT_TRUE(capture.warnings().empty());
    ASSERT_EQ(rig.write(kIoc + 0x40, 8, 1), 1);
    EXPECT_TRUE(Contains(capture.warnings(), "IOC_Write: Access to unused portion of IOC space offset=0x0000000000000040"));
    EXPECT_EQ(rig.read8(kIoc + 0x40), 0u);
  }
  // A new base and mask move IOIF0's region.
  ASSERT_EQ(rig.write(kIoc + 0x10, 8, 0x30000000000ull), 1);
  // The mask leaves no free field bit, so the region is a single 2 GB window, 0x30000000000 to
  // 0x3007FFFFFFF.
  ASSERT_EQ(rig.write(kIoc + 0x18, 8, 0x800003FF80000000ull), 1);
  MapListElement* e = rig.region("IOIF0");
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->start, 0x30000000000ull);
  EXPECT_EQ(e->end, 0x3007FFFFFFFull);
  EXPECT_EQ(rig.read8(kIoc + 0x18), 0x800003FF80000000ull);
  // Bit 63 clear: the window goes away.
  ASSERT_EQ(rig.write(kIoc + 0x18, 8, 0x3FF80000000ull), 1);
  EXPECT_EQ(rig.region("IOIF0"), nullptr);
  MessageCapture capture;
  // Through the register write the mask check runs as well: 0x3A000000000 >> 31 is 0x740, the
  // value in the warning.
  ASSERT_EQ(rig.write(kIoc + 0x18, 8, 0x800003A000000000ull), 1);
  EXPECT_TRUE(Contains(capture.warnings(), "IOC_Mask missing 1 bits: 0x00000740"));
}

TEST(IocRegisters, BadAccessesAreFatalAndReturnZero) {
  IoRig rig;
  // Size and alignment are tried separately: offset 0x08 is aligned but asked for 4 bytes, offset
  // 0x0C has 8 bytes but is not a multiple of 8.
  struct Case {
    uint64_t address;
    int length;
    bool write;
    const char* text;
  } cases[] = {
      {kIoc + 0x08, 4, false, "IOC_Read: Accesses must be 8 bytes and aligned. offset=0x0000000000000008, length=4"},
      {kIoc + 0x0C, 8, true, "IOC_Write: Accesses must be 8 bytes and aligned. offset=0x000000000000000C, length=8"},
      {kIocx + 0x900, 4, false, "IOCX_Read: Accesses must be 8 bytes and aligned."},
  };
  for (const Case& c : cases) {
    MessageCapture capture;
    uint64_t v = 0;
    EXPECT_EQ(c.write ? rig.write(c.address, c.length, 1) : rig.read(c.address, c.length, &v), 0) << c.text;
    if (!c.write) {
      EXPECT_EQ(v, 0u);
    }
    EXPECT_TRUE(Contains(capture.fatals(), c.text)) << c.text;
  }
  // Past the end of the area (the map never sends such an access; the area
  // checks on its own).
  MessageCapture capture;
  // 0xFFC + 8 = 0x1004 passes the end at 0x1000. The offset is misaligned too, but the message
  // wanted here is the one about the range.
  EXPECT_EQ(IOCX_AreaWrite(nullptr, rig.chip()->ioc->iocx_area, 0xFFC, 1, 8, 0), 0);
  EXPECT_TRUE(Contains(capture.fatals(), "IOCX_Write: reference exceeds size of memory 0x0000000000000FFC + length 8 = "
                                         "0x0000000000001004 > 0x0000000000001000"));
  // Starts at 1 so that the check for 0 proves that the refused read wrote the result.
  uint64_t v = 1;
  EXPECT_EQ(IOC_Read(nullptr, rig.chip()->ioc->ioc_area, 0x400, &v, 8, 0), 0);
  EXPECT_EQ(v, 0u);
  EXPECT_TRUE(Contains(capture.fatals(), "IOC_Read: reference exceeds size of memory 0x0000000000000400"));
}

TEST(IocxRegisters, CacheSlotsAndRegisters) {
  IoRig rig;
  vorn_io_controller* ioc = rig.chip()->ioc;
  // Class from bits 3-8 of the offset, slot from bits 9-10.
  struct Case {
    uint64_t offset;
    int cls, slot;
  } cases[] = {{0x000, 0, 0}, {0x1F8, 63, 0}, {0x208, 1, 1}, {0x7F8, 63, 3}, {0x410, 2, 2}};
  uint64_t value = 0x1000;
  for (const Case& c : cases) {
    // A new value for each case, so an entry that landed in the wrong slot cannot match by chance.
    ASSERT_EQ(rig.write(kIocx + c.offset, 8, ++value), 1);
    EXPECT_EQ(ioc->iopt_cache[c.cls * IOPT_CACHE_SLOTS + c.slot], value) << std::hex << c.offset;
    EXPECT_EQ(rig.read8(kIocx + c.offset), value);
  }
  // Offset 0x908 drops bit 0 of what is written, while 0x928 keeps all eight bits.
  ASSERT_EQ(rig.write(kIocx + 0x908, 8, 0xFF), 1);
  EXPECT_EQ(rig.read8(kIocx + 0x908), 0xFEu);
  ASSERT_EQ(rig.write(kIocx + 0x928, 8, 0xFF), 1);
  EXPECT_EQ(rig.read8(kIocx + 0x928), 0xFFu);
  MessageCapture capture;
  uint64_t v = 0;
  // Unlike the IOC area, the IOCX area warns about a read of unused space; the read still
  // completes and gives 0.
  EXPECT_EQ(rig.read(kIocx + 0x800, 8, &v), 1);
  EXPECT_EQ(v, 0u);
  EXPECT_TRUE(Contains(capture.warnings(), "IOCX_Read: Access to unused portion of IOCX space offset=0x0000000000000800"));
}

// ---------------------------------------------------------------------------
// The output port and the Tcl callback.

TEST(IoifOutput, TclCallbackGetsTheWordsAndGivesTheValue) {
  IoRig rig;
  // The callback records its words in ::calls, so the order and the text of the three accesses can
  // be compared in one string at the end.
  ASSERT_EQ(rig.eval("namespace eval ioif {}; set ::calls {};"
                     "proc ioif::tcl_callback {args} { lappend ::calls $args; return 0x1122334455667788 }"),
            TCL_OK);
  IOIF_UseTclCallbacks(rig.chip(), 0, 1);
  EXPECT_EQ(IOIF_UsesTclCallbacks(rig.chip(), 0), 1);
  // An access may happen while another Tcl command is at work, so running the callback must leave
  // the interpreter's result as it was.
  Tcl_SetObjResult(rig.interp(), Tcl_NewStringObj("kept", -1));
  EXPECT_EQ(rig.read8(0x28000001000ull), 0x1122334455667788ull);
  EXPECT_EQ(std::string(Tcl_GetStringResult(rig.interp())), "kept");
  uint64_t v = 0;
  // A short read takes the low bytes of the callback's value: 2 bytes of 0x1122334455667788 are
  // 0x7788.
  ASSERT_EQ(rig.read(0x28000002000ull, 2, &v), 1);
  EXPECT_EQ(v, 0x7788u);
  ASSERT_EQ(rig.write(0x28000000010ull, 4, 0xCAFEF00D), 1);
  ASSERT_EQ(rig.eval("join $::calls |"), TCL_OK);
  // The words are the port number, the direction, the address in 16 digits, the length and, for a
  // write, the value in 16 digits whatever the length.
  EXPECT_EQ(rig.result(),
            "0 read 0x0000028000001000 8|0 read 0x0000028000002000 2|0 write 0x0000028000000010 4 0x00000000CAFEF00D");
}

TEST(IoifOutput, BadCallbacksWarnAndReadZero) {
  IoRig rig;
  IOIF_UseTclCallbacks(rig.chip(), 0, 1);
  // The third body returns text in brackets. It must be reported as plain text: evaluated again as
  // Tcl, it would run exit and end the test program.
  struct Case {
    const char* body;
    const char* warning;
  } cases[] = {
      {"error boom", "ioif::tcl_callback failed: boom"},
      {"return notanumber", "ioif::tcl_callback returned a non-number: notanumber"},
      {"return {[exit 3]}", "ioif::tcl_callback returned a non-number: [exit 3]"},
  };
  for (const Case& c : cases) {
    // Defining the procedure again for each case is enough, since an access calls it by name; the
    // callback setting itself stays on.
    ASSERT_EQ(rig.eval(std::string("namespace eval ioif {}; proc ioif::tcl_callback {args} {") + c.body + "}"), TCL_OK);
    MessageCapture capture;
    uint64_t v = 0;
    // A bad callback does not fail the access: the read returns 1 with the value 0, and the
    // warning tells what went wrong.
    EXPECT_EQ(rig.read(0x28000000000ull, 8, &v), 1);
    EXPECT_EQ(v, 0u);
    EXPECT_TRUE(Contains(capture.warnings(), c.warning)) << c.body;
  }
  // A full 64-bit result comes back whole.
  ASSERT_EQ(rig.eval("proc ioif::tcl_callback {args} { return 0xFFFFFFFFFFFFFFFF }"), TCL_OK);
  EXPECT_EQ(rig.read8(0x28000000000ull), ~0ull);
  // Back on the default procedures nothing is evaluated: reads give 0.
  IOIF_UseTclCallbacks(rig.chip(), 0, 0);
  ASSERT_EQ(rig.eval("proc ioif::tcl_callback {args} { return 5 }"), TCL_OK);
  EXPECT_EQ(rig.read8(0x28000000000ull), 0u);
}

// ---------------------------------------------------------------------------
// The input port: interrupts and device transfers.

TEST(IoifInput, InterruptPacketReachesTheIic) {
  IoRig rig("DD3.0");
  ZEM_VORN* chip = rig.chip();
  chip->iic->queues[0].threshold = 0xF8;
  // Class 2, destination 0x0E, priority 0x30, data 5 as the companion chip sends it.
  IoifCommandPacket packet = {0x0000020E00000000ull | (0x30ull << 24) | 5, 0, 0, IOIF_CMD_INTERRUPT, 0, 0};
  EXPECT_EQ(IoifPort_Command(&chip->ioc->ioif[1].input, &packet, nullptr), 1);
  // The priority is the index into the queue's levels, so 0x30 has to show up in levels[0x30] of
  // queue 0.
  const PIQ_Slot& slot = chip->iic->queues[0].levels[0x30].ext;
  EXPECT_EQ(slot.valid, 1u);
  EXPECT_EQ(slot.iclass, 2u);
  EXPECT_EQ(slot.source, 11u);  // IOIF1's unit number after the first revision
  EXPECT_EQ(slot.data, 5u);
}

// Translation is not switched on here, so the device's address is the memory address. Each value
// is checked from the processor's side and then through a device read, which also covers the byte
// order at sizes 1, 2 and 8.
TEST(IoifInput, DeviceWritesReachMemoryUntranslated) {
  IoRig rig;
  struct Case {
    uint64_t address, value;
    int size;
  } cases[] = {{0x1000, 0xBEEF, 2}, {0x2003, 0xAB, 1}, {0x3008, 0x0102030405060708ull, 8}};
  for (const Case& c : cases) {
    ASSERT_EQ(IOIF_DeviceWrite(rig.chip(), c.address, c.value, c.size, 0), 1);
    uint64_t v = 0;
    ASSERT_EQ(rig.read(c.address, c.size, &v), 1);
    EXPECT_EQ(v, c.value) << std::hex << c.address;
    uint64_t back = 0;
    ASSERT_EQ(IOIF_DeviceRead(rig.chip(), c.address, &back, c.size, 0), 1);
    EXPECT_EQ(back, c.value);
  }
  uint64_t v = 0;
  // A size of 3 is refused with 0.
  EXPECT_EQ(IOIF_DeviceRead(rig.chip(), 0x1000, &v, 3, 0), 0);
}

// An I/O segment table and page table built in guest memory, the entry
// addresses computed here from the table formats on their own.
class Translation : public ::testing::Test {
 protected:
  static constexpr uint64_t kIost = 0x100000;   // 4 KB aligned origin
  static constexpr uint64_t kIopt = 0x200000;
  static constexpr uint32_t kIoid = 0x2A;

  // Makes one device page reachable. For device address 0x10003456 the segment is 1 and the page
  // is 3, so the entries go to 0x100008 and 0x200018, and with real page 0x7000 the access ends at
  // 0x7456. An ASSERT that fails in here leaves Build but not the calling test.
  void Build(IoRig& rig, uint64_t device_address, uint64_t real_page, uint64_t protection, uint32_t ioid) {
    // 4 KB pages: page-size field 1.
    const uint64_t segment = device_address >> 28;
    const uint64_t iost_entry_address = kIost + segment * 8;
    // A segment entry: bit 63 marks it valid, the middle holds the page table's origin and the low
    // bits hold the page size.
    ASSERT_EQ(rig.write(iost_entry_address, 8, (1ull << 63) | kIopt | 1), 1);
    const uint64_t page_in_segment = (device_address & 0xFFFFFFFull) >> 12;
    const uint64_t iopt_entry_address = kIopt + page_in_segment * 8;
    // A page entry: the top two bits are the protection, then the real page, then the ID that the
    // device must present. The real page has to be 4 KB aligned, or its low bits would mix with
    // the ID.
    ASSERT_EQ(rig.write(iopt_entry_address, 8, protection | real_page | ioid), 1);
    // Translation on, hardware miss handling, the table's origin.
    ASSERT_EQ(rig.write(kIocx + 0x918, 8, (1ull << 63) | kIost | (1ull << 11)), 1);
  }
};

TEST_F(Translation, DeviceAccessesReachTheTranslatedAddress) {
  IoRig rig;
  const uint64_t device = 0x10003456ull;  // segment 1, page 3
  Build(rig, device, 0x7000, 3ull << 62, kIoid);
  ASSERT_EQ(IOIF_DeviceWrite(rig.chip(), device, 0x5A5A, 2, kIoid), 1);
  uint64_t v = 0;
  // The processor reads the real address directly, so the write is checked without going through
  // the translation again.
  ASSERT_EQ(rig.read(0x7456, 2, &v), 1);
  EXPECT_EQ(v, 0x5A5Au);
  uint64_t back = 0;
  ASSERT_EQ(IOIF_DeviceRead(rig.chip(), device, &back, 2, kIoid), 1);
  EXPECT_EQ(back, 0x5A5Au);
}

TEST_F(Translation, FaultsReportTheirReasons) {
  struct Case {
    uint64_t protection;
    uint32_t ioid;
    bool write;
    const char* kind;
    // Bit 63 of the entry allows writes and bit 62 allows reads, so each of the last two cases
    // grants just the access that is not tried. With both bits clear the entry counts as invalid.
    const char* reason;
  } cases[] = {
      {3ull << 62, kIoid + 1, true, "Page Fault!", "IOID miscompare"},
      {0, kIoid, true, "Page Fault!", "invalid page table entry"},
      {1ull << 62, kIoid, true, "Page Fault!", "attempt to write to a write protected page"},
      {1ull << 63, kIoid, false, "Page Fault!", "attempt to read from a read protected page"},
  };
  for (const Case& c : cases) {
    IoRig rig("DD3.0");
    const uint64_t device = 0x20001000ull;
    Build(rig, device, 0x9000, c.protection, kIoid);
    // A known value at the real page; a device write that got through in spite of the fault would
    // turn it into 0x2222.
    ASSERT_EQ(rig.write(0x9000, 8, 0x1111), 1);
    MessageCapture capture;
    uint64_t v = 0;
    if (c.write)
      IOIF_DeviceWrite(rig.chip(), device, 0x2222, 8, c.ioid);
    else
      IOIF_DeviceRead(rig.chip(), device, &v, 8, c.ioid);
    // A fault gives two warnings with the same reason: a short one, and a detailed one that also
    // names the kind of fault.
    EXPECT_TRUE(Contains(capture.warnings(), std::string("IOIF: I/O exception: ") + c.reason)) << c.reason;
    EXPECT_TRUE(Contains(capture.warnings(), std::string("     ") + c.kind + ", reason= " + c.reason)) << c.reason;
    EXPECT_EQ(rig.read8(0x9000), 0x1111u) << c.reason;  // the translated page is untouched
    // The exception mask is clear on DD3.0: no unit interrupt.
    EXPECT_EQ(rig.chip()->iic->IIC_ISR & IIC_ISR_IO_EXCEPTION, 0u);
  }
  IoRig rig("DD3.0");
  Build(rig, 0x20001000ull, 0x9000, 3ull << 62, kIoid);
  MessageCapture capture;
  // An ID mismatch has a third warning, which names the ID in the page entry, 0x2A, and the one
  // the device sent, 0x2B.
  IOIF_DeviceWrite(rig.chip(), 0x20001000ull, 1, 8, kIoid + 1);
  char want[96];
  std::snprintf(want, sizeof want, "ioif_translate_address: IOID miscompare, expected= 0x%08X, actual= 0x%08X", kIoid,
                kIoid + 1);
  EXPECT_TRUE(Contains(capture.warnings(), want));
}

TEST_F(Translation, ExceptionMaskGatesTheUnitInterrupt) {
  // Mask bit 61 lets page faults through and bit 62 segment faults, so a bit for the other kind
  // raises nothing. On DD1.0 the interrupt comes even with the mask clear, in line with erratum
  // 235.
  struct Case {
    const char* version;
    uint64_t mask;
    bool segment;  // a segment fault (miss handling off), else a page fault
    bool raised;
  } cases[] = {
      {"DD3.0", 0, false, false},          {"DD3.0", 1ull << 61, false, true}, {"DD3.0", 1ull << 62, false, false},
      {"DD3.0", 1ull << 62, true, true},   {"DD3.0", 1ull << 61, true, false}, {"DD1.0", 0, false, true},
  };
  for (const Case& c : cases) {
    IoRig rig(c.version);
    // Sets priority 0x50 and destination 0x0E for the unit interrupt, which is why the check below
    // looks at levels[0x50] of queue 0.
    rig.chip()->iic->IIC_IRR = 0x500E;
    Build(rig, 0x20001000ull, 0x9000, 3ull << 62, kIoid);
    if (c.segment) {
      // The same register value as in Build but without bit 11. With miss handling off the access
      // stops at the segment, before the wrong ID could cause a page fault.
      ASSERT_EQ(rig.write(kIocx + 0x918, 8, (1ull << 63) | kIost), 1);
    }
    ASSERT_EQ(rig.write(kIocx + 0x928, 8, c.mask), 1);
    MessageCapture capture;
    IOIF_DeviceWrite(rig.chip(), 0x20001000ull, 1, 8, kIoid + 1);
    if (c.segment) {
      EXPECT_TRUE(Contains(capture.warnings(), "Segment Fault!, reason= hw miss handling disabled"));
    }
    // The status bit and the queue entry have to agree: both are set when the interrupt is raised
    // and neither when the mask holds it back.
    EXPECT_EQ((rig.chip()->iic->IIC_ISR & IIC_ISR_IO_EXCEPTION) != 0, c.raised) << c.version << " " << Hex(c.mask);
    EXPECT_EQ(rig.chip()->iic->queues[0].levels[0x50].ext.valid != 0, c.raised);
  }
}

// In the cache modes a processor's cache may hold a line newer than memory:
// a device read, and the translation's reads of its two tables, take the
// newest bytes and leave memory holding them. The functional modes read
// memory as it is.
class CachedCopies : public Translation {
 protected:
  // Puts the line of `address` into processor 0's L2 as modified, holding
  // `value` in the doubleword at `address` and zeros elsewhere.
  static void HoldModified(IoRig& rig, uint64_t address, uint64_t value) {
    // Needs Cache_hierarchy_init_once to have run for this MCM, as both callers do first. Memory
    // is not written here, so it keeps the older bytes.
    CacheImp_s* l2 = Cache_handle(rig.mcm(), 0)->l2;
    const uint64_t base = cs_line_base(l2->store, address);
    std::vector<uint8_t> line(l2->line_size, 0);
    // Big-endian: k = 0 stores the top byte, value >> 56, at the lowest address. The zeros in the
    // rest of the line stand for neighbouring data, so a caller must not rely on other values in
    // the same line.
    for (int k = 0; k < 8; ++k) line[address - base + k] = static_cast<uint8_t>(value >> (56 - 8 * k));
    cs_insert(l2->store, cs_choose_victim(l2->store, base, base, 0, nullptr), base, base, line.data(), cs_State_M);
  }
};

TEST_F(CachedCopies, DeviceReadsTakeTheNewestCopy) {
  // Mode 10 is a cache mode and sees the modified line; mode 6 is a functional mode and sees the
  // value written to memory.
  struct Case {
    int32_t mode;
    uint64_t seen;  // what the device reads
  } cases[] = {{10, 0x1122334455667788ull}, {6, 0x0101010101010101ull}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    IoRig rig;
    Cache_hierarchy_init_once(rig.mcm());
    ASSERT_EQ(rig.write(0x6000, 8, 0x0101010101010101ull), 1);
    HoldModified(rig, 0x6000, 0x1122334455667788ull);
    // The mode changes only after memory and cache have been given their two different values.
    rig.machine()->mode = c.mode;
    uint64_t v = 0;
    ASSERT_EQ(IOIF_DeviceRead(rig.chip(), 0x6000, &v, 8, 0), 1);
    EXPECT_EQ(v, c.seen);
    EXPECT_EQ(rig.read8(0x6000), c.seen);  // memory now holds what the device saw
  }
}

TEST_F(CachedCopies, TranslationReadsTheNewestTableEntries) {
  struct Case {
    const char* name;
    bool cached_iost;  // the segment entry, else the page entry, lives only in a cache
  } cases[] = {{"IOST", true}, {"IOPT", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    IoRig rig;
    Cache_hierarchy_init_once(rig.mcm());
    const uint64_t device = 0x10003456ull;  // segment 1, page 3
    Build(rig, device, 0x7000, 3ull << 62, kIoid);
    ASSERT_EQ(rig.write(0x7456, 2, 0x6B6B), 1);
    // Memory's copy of the entry is invalid; the cache holds the good one.
    const uint64_t entry_address = c.cached_iost ? kIost + 8 : kIopt + 3 * 8;
    // Keeps the good entry before memory's copy is overwritten with 0, which is an invalid entry.
    // If the translation took memory's copy, the device read would fault.
    const uint64_t entry = rig.read8(entry_address);
    ASSERT_EQ(rig.write(entry_address, 8, 0), 1);
    HoldModified(rig, entry_address, entry);
    rig.machine()->mode = 10;
    MessageCapture capture;
    uint64_t v = 0;
    ASSERT_EQ(IOIF_DeviceRead(rig.chip(), device, &v, 2, kIoid), 1);
    EXPECT_EQ(v, 0x6B6Bu);
    // Faults print warnings, so an empty list confirms that the translation went through without
    // one.
    EXPECT_TRUE(capture.warnings().empty()) << capture.text();
  }
}

TEST(IoifExceptions, UnknownKindIsRefused) {
  IoRig rig;
  MessageCapture capture;
  // Kind 3 is not one the function knows: it returns 0 and prints nothing.
  EXPECT_EQ(IOIF_RaiseException(&rig.chip()->ioc->ioif[0], 3, "x"), 0);
  EXPECT_TRUE(capture.warnings().empty());
}

TEST(ResamArea, AccessesGoThroughTheMicFields) {
  IoRig rig;
  constexpr uint64_t kResam = 0x2000050A000ull;
  struct Case {
    uint64_t offset;
    int length;
    int done;
  } cases[] = {
      {0x000, 8, 1}, {0x004, 4, 1}, {0x0A8, 8, 1}, {0x0A8, 4, 0},  // MIC_TM_Threshold_0 takes 8 bytes only
      {0x230, 2, 0}, {0xFF0, 8, 1}, {0xFF8, 8, 0},                 // past TKM_PMCR: reserved
  };
  // The read and the write of a case must give the same answer. The same 4-byte length is taken at
  // 0x004 and refused at 0x0A8, so the permitted size depends on the field.
  for (const Case& c : cases) {
    MessageCapture capture;
    uint64_t v = 0;
    EXPECT_EQ(rig.read(kResam + c.offset, c.length, &v), c.done) << std::hex << c.offset << " " << c.length;
    EXPECT_EQ(rig.write(kResam + c.offset, c.length, 0), c.done) << std::hex << c.offset << " " << c.length;
  }
}

// ---------------------------------------------------------------------------
// The chip bus.

TEST(ChipBus, RegistersAfterCreationAndWriteMasks) {
  IoRig rig;
  // These three reads come before any write, so they show what creation put into the registers.
  EXPECT_EQ(rig.read8(kVornb + 0x48), 0xFFFFE00000000000ull);
  EXPECT_EQ(rig.read8(kVornb + 0x40), 0x8000000000000000ull);
  EXPECT_EQ(rig.read8(kVornb + 0x70), 0x8000000000000ull);
  // The registers at 0x40 and 0x58 keep the top 22 bits, so 0x123456... comes back as 0x123454...,
  // and 0x68 keeps the top 24. Those at 0x60 and 0x00 return the small values written to them.
  struct Case {
    uint64_t offset, write, read;
  } cases[] = {
      {0x40, ~0ull, 0xFFFFFC0000000000ull}, {0x58, 0x123456789ABCDEF0ull, 0x1234540000000000ull},
      {0x68, ~0ull, 0xFFFFFF0000000000ull}, {0x60, 0x123ull, 0x123ull},
      {0x00, 0x7ull, 0x7ull},
  };
  for (const Case& c : cases) {
    ASSERT_EQ(rig.write(kVornb + c.offset, 8, c.write), 1) << std::hex << c.offset;
    EXPECT_EQ(rig.read8(kVornb + c.offset), c.read) << std::hex << c.offset;
  }
  // Outside the fields: refused by the field table.
  MessageCapture capture;
  uint64_t v = 0;
  EXPECT_EQ(rig.read(kVornb + 0x20, 8, &v), 0);
  EXPECT_EQ(rig.read(kVornb + 0x100, 8, &v), 0);
  // The offset is that of a register, but its field takes 8 bytes, so a length of 4 is refused
  // too.
  EXPECT_EQ(rig.read(kVornb + 0x00, 4, &v), 0);
}

TEST(ChipBus, SecondChipBaseInLbar0) {
  MachineRig rig("m", {{"number_of_MCMs", "2"}, {"cpus", "2"}, {"mcm/1/vorn/bp_base", "0x30000000000"}});
  ASSERT_NE(rig.machine(), nullptr);
  // Address bits 20 to 41 of the base go to register bits 42 to 63: 0x30000000000 becomes
  // 0xC000000000000000.
  EXPECT_EQ(rig.machine()->mcms[1]->chip->vornbus->regs->VORNB_LBAR0, (0x30000000000ull >> 20) << 42);
  EXPECT_NE(MemMap_SearchByName(rig.machine()->mcms[1]->memory_map, "m:1:VORNB"), nullptr);
}

TEST(ChipBus, InterruptRule) {
  // In modes 0, 1, 2 and 6 the call sets VORNB_Int bit 63 itself. Mode 3 leaves the bit as it is
  // and posts only if it was already set. The masking bit holds back the post but not the change
  // of VORNB_Int, as mode 6 shows.
  struct Case {
    uint64_t mode;     // VORNB_AC0_CTL bits 48-50
    bool masked;       // bit 47
    bool int_before;   // VORNB_Int bit 63 already set
    bool posted;
    bool int_after;
  } cases[] = {
      {0, false, false, true, true}, {1, false, false, true, true},  {2, false, false, true, true},
      {6, false, false, true, true}, {6, true, false, false, true},  {3, false, false, false, false},
      {3, false, true, true, true},  {7, true, true, false, true},
  };
  for (const Case& c : cases) {
    IoRig rig;
    ZEM_VORN* chip = rig.chip();
    // Priority 0x60 and destination 0x0E, so a posted interrupt arrives in levels[0x60] of queue
    // 0.
    chip->iic->IIC_IRR = 0x600E;
    VORN_Bus* regs = chip->vornbus->regs;
    regs->VORNB_AC0_CTL = (c.mode << 48) | (c.masked ? 1ull << 47 : 0);
    regs->VORNB_Int = c.int_before ? 1ull << 63 : 0;
    VORNB_RaiseInterrupt(chip);
    const PIQ_Slot& slot = chip->iic->queues[0].levels[0x60].ext;
    EXPECT_EQ(slot.valid != 0, c.posted) << c.mode << c.masked << c.int_before;
    if (c.posted) {
      EXPECT_EQ(slot.source, 14u);
    }
    EXPECT_EQ((regs->VORNB_Int >> 63) != 0, c.int_after) << c.mode;
    EXPECT_EQ((chip->iic->IIC_ISR & IIC_ISR_VORNB) != 0, c.posted);
  }
}

// ---------------------------------------------------------------------------
// The catalog parts.

TEST(IocWrapperPart, PlugsExposeTheInterfaces) {
  IoRig rig;
  vorn_io_controller* ioc = rig.chip()->ioc;
  ASSERT_NE(rig.chip()->ioc_wrapper, nullptr);
  void* w = rig.chip()->ioc_wrapper;
  // The input ports are offered as exports, plugs 0 and 1, and the output ports are wanted as
  // imports, plugs 2 and 3. The pointers must lead to the controller's own ports, as a connection
  // made through a plug is to reach the chip itself.
  struct Case {
    uint32_t number;
    const char* kind;
    void* pointer;
  } cases[] = {{0, "export", &ioc->ioif[0].input},
               {1, "export", &ioc->ioif[1].input},
               {2, "import", &ioc->ioif[0].output},
               {3, "import", &ioc->ioif[1].output}};
  for (const Case& c : cases) {
    plug* p = get_plug(w, c.number);
    ASSERT_NE(p, nullptr);
    EXPECT_STREQ(p->kind, c.kind);
    EXPECT_STREQ(p->interface_name, "ioif");
    EXPECT_EQ(p->pointer, c.pointer);
  }
  MessageCapture capture;
  // The last argument is the MCM number. A number the machine does not have gives a fatal message
  // and a null part.
  EXPECT_EQ(create_part_instance(rig.machine(), "ioc_wrapper", "w9", 9), nullptr);
  EXPECT_TRUE(Contains(capture.fatals(), "bad mcm number: 9"));
}

// A tester joined to IOIF0's input port, as the catalog commands join it.
class TesterRig : public IoRig {
 public:
  TesterRig() {
    // Comes first because the catalog commands below depend on it. The checks are EXPECT because
    // an ASSERT returns a value-less return, which a constructor does not allow.
    services_tcl_init(machine(), interp());
    EXPECT_EQ(cmd({"catalog", "parts", "create", "ioif_tester", "t0", "0"}), 0) << result();
    // Joins plug 1 of t0 to plug 0 of the wrapper, the input of IOIF0. The tester has to exist
    // before it can be connected.
    EXPECT_EQ(cmd({"catalog", "connections", "make", "t0", "1", "ioc_wrapper_0", "0"}), 0) << result();
  }
  int reg(uint64_t offset, uint64_t value) { return write(IOIF_TESTER_BASE + offset, 8, value); }
};

TEST(IoifTester, RegistersAnswerOnlyWholeDoublewords) {
  TesterRig rig;
  EXPECT_EQ(rig.read8(IOIF_TESTER_BASE + 0x38), IOIF_TESTER_LS_SIZE);
  MapListElement* e = rig.region("t0");
  ASSERT_NE(e, nullptr);
  // The register area is 64 bytes, so the size register at 0x38 is its last doubleword.
  EXPECT_EQ(e->start, 0xE0600000ull);
  EXPECT_EQ(e->end, 0xE060003Full);
  struct Case {
    uint64_t offset, write, read;
  } cases[] = {{0x10, 0x12345FFull, 0x1234580ull}, {0x18, ~0ull, 0x3F80ull}, {0x20, 0x1FFull, 0x180ull}, {0x28, 9, 9}};
  // Address, offset and length lose their low seven bits because transfers go in blocks of 128
  // bytes: 0x12345FF becomes 0x1234580. The offset also stays below 0x4000, so all ones read back
  // as 0x3F80.
  for (const Case& c : cases) {
    ASSERT_EQ(rig.reg(c.offset, c.write), 1);
    EXPECT_EQ(rig.read8(IOIF_TESTER_BASE + c.offset), c.read);
  }
  // The first two are refused for length and alignment. The last two are whole doublewords, but
  // 0x38 and 0x08 can be read and not written.
  struct Bad {
    uint64_t offset;
    int length;
    bool write;
    const char* text;
  } bad[] = {
      {0x00, 4, false, "IOIF_TESTER_READ: bad access at offset=0x0000000000000000"},
      {0x04, 8, false, "IOIF_TESTER_READ: bad access at offset=0x0000000000000004"},
      {0x38, 8, true, "IOIF_TESTER_WRITE: bad access at offset=0x0000000000000038"},
      {0x08, 8, true, "IOIF_TESTER_WRITE: bad access at offset=0x0000000000000008"},
  };
  {
    // A local store that would wrap past the top of the address space.
    MessageCapture capture;
    // The base would be 0xFFFFFFFFFFFFEFFF, and the 0x4000 bytes of the store do not fit above it.
    // The write is refused and no region is made for the store.
    EXPECT_EQ(rig.reg(0x30, ~0ull - 0x1000), 0);
    EXPECT_TRUE(Contains(capture.fatals(), "IOIF_TESTER_WRITE: bad access at offset=0x0000000000000030"));
    EXPECT_EQ(rig.region("t0_LS"), nullptr);
  }
  for (const Bad& b : bad) {
    MessageCapture capture;
    uint64_t v = 0;
    EXPECT_EQ(b.write ? rig.write(IOIF_TESTER_BASE + b.offset, b.length, 1)
                      : rig.read(IOIF_TESTER_BASE + b.offset, b.length, &v),
              0);
    EXPECT_TRUE(Contains(capture.fatals(), b.text)) << b.text;
  }
}

TEST(IoifTester, CommandsMoveBlocksThroughIoif0) {
  TesterRig rig;
  // Each doubleword carries its own offset, so a block copied to the wrong place or in the wrong
  // order shows up.
  for (uint64_t i = 0; i < 0x100; i += 8) ASSERT_EQ(rig.write(0x40000 + i, 8, 0xA0A0000000000000ull | i), 1);
  ASSERT_EQ(rig.reg(0x30, 0xE0700000ull), 1);  // local store base
  // Offset 0x10 takes the memory address, 0x18 the offset in the local store and 0x20 the length;
  // writing the command to 0x00 comes last because it starts the transfer with these values.
  ASSERT_EQ(rig.reg(0x10, 0x40000), 1);
  ASSERT_EQ(rig.reg(0x18, 0x80), 1);
  ASSERT_EQ(rig.reg(0x20, 0x100), 1);
  ASSERT_EQ(rig.reg(0x00, 1), 1);
  // The transfer is finished when the write of the command returns, so busy is already clear.
  EXPECT_EQ(rig.read8(IOIF_TESTER_BASE + 0x08) & IOIF_TESTER_BUSY, 0u);
  for (uint64_t i = 0; i < 0x100; i += 8)
    EXPECT_EQ(rig.read8(0xE0700080ull + i), 0xA0A0000000000000ull | i) << i;
  uint64_t v = 0;
  // Bytes 4 to 7 of the doubleword copied from offset 8, so the big-endian low word is 0x8.
  ASSERT_EQ(rig.read(0xE070008Cull, 4, &v), 1);
  EXPECT_EQ(v, 0x8u);
  // Command 2 copies it back to another place.
  ASSERT_EQ(rig.reg(0x10, 0x50000), 1);
  ASSERT_EQ(rig.reg(0x00, 2), 1);
  for (uint64_t i = 0; i < 0x100; i += 8) EXPECT_EQ(rig.read8(0x50000 + i), 0xA0A0000000000000ull | i) << i;
  // Less than one block is refused.
  ASSERT_EQ(rig.reg(0x20, 64), 1);
  EXPECT_EQ(rig.read8(IOIF_TESTER_BASE + 0x20), 0u);
  MessageCapture capture;
  EXPECT_EQ(rig.reg(0x00, 1), 0);
  EXPECT_TRUE(Contains(capture.fatals(), "IOIF_TESTER_WRITE: bad access at offset=0x0000000000000000"));
}

TEST(IoifTester, BlocksStopAtTheEndOfTheLocalStore) {
  TesterRig rig;
  ASSERT_EQ(rig.reg(0x30, 0xE0700000ull), 1);
  for (uint64_t i = 0; i < 0x3F80; i += 8) ASSERT_EQ(rig.write(0x60000 + i, 8, ~0ull), 1);
  ASSERT_EQ(rig.reg(0x10, 0x60000), 1);
  ASSERT_EQ(rig.reg(0x18, 0x3F00), 1);
  // 0x3F80 bytes are 127 blocks, but from offset 0x3F00 the store has room for two before it ends
  // at 0x4000.
  ASSERT_EQ(rig.reg(0x20, 0x3F80), 1);
  ASSERT_EQ(rig.reg(0x00, 1), 1);
  // The two blocks that fit arrive; nothing was written past the store.
  EXPECT_EQ(rig.read8(0xE0703F00ull), ~0ull);
  EXPECT_EQ(rig.read8(0xE0703FF8ull), ~0ull);
  // The doubleword just before the first block is still zero, so the copy did not begin too early.
  EXPECT_EQ(rig.read8(0xE0703EF8ull), 0u);
  // An access that would cross the end of the store reads nothing.
  MessageCapture capture;
  uint64_t v = 0;
  // 0xE0703FFC + 8 goes 4 bytes past the store's end at 0xE0704000.
  EXPECT_EQ(rig.read(0xE0703FFCull, 8, &v), 0);
}

TEST(IoifTester, TransformsTheLocalStore) {
  // Transforms 0 to 3 clear, invert, negate and number the words by a single bit. Value 4 is none
  // of these: the command still succeeds and the words stay as they were.
  struct Case {
    uint64_t transform;
    uint32_t before;
    uint32_t (*after)(uint32_t before, int index);
  } cases[] = {
      {0, 0x12345678u, [](uint32_t, int) { return 0u; }},
      {1, 0x12345678u, [](uint32_t b, int) { return ~b; }},
      {2, 0x12345678u, [](uint32_t b, int) { return 0u - b; }},
      {3, 0x12345678u, [](uint32_t, int i) { return 1u << i; }},
      {4, 0x12345678u, [](uint32_t b, int) { return b; }},
  };
  for (const Case& c : cases) {
    TesterRig rig;
    ASSERT_EQ(rig.reg(0x30, 0xE0700000ull), 1);
    // 34 words are filled although 32 are transformed; the two extra ones show that the command
    // stops at the length.
    for (int i = 0; i < 34; ++i) ASSERT_EQ(rig.write(0xE0700100ull + 4 * i, 4, c.before), 1);
    ASSERT_EQ(rig.reg(0x18, 0x100), 1);
    ASSERT_EQ(rig.reg(0x20, 128), 1);
    ASSERT_EQ(rig.reg(0x28, c.transform), 1);
    ASSERT_EQ(rig.reg(0x00, 3), 1);
    for (int i = 0; i < 34; ++i) {
      uint64_t v = 0;
      ASSERT_EQ(rig.read(0xE0700100ull + 4 * i, 4, &v), 1);
      // 128 bytes: 32 words change, the two after them do not.
      EXPECT_EQ(v, i < 32 ? c.after(c.before, i) : c.before) << c.transform << " word " << i;
    }
  }
}

TEST(IoifTester, UnknownCommandLeavesItBusy) {
  TesterRig rig;
  MessageCapture capture;
  // An unknown command returns 0 but leaves the busy bit set. From then on register writes and
  // other commands are refused until command 0 clears it.
  EXPECT_EQ(rig.reg(0x00, 7), 0);
  EXPECT_EQ(rig.read8(IOIF_TESTER_BASE + 0x08) & IOIF_TESTER_BUSY, IOIF_TESTER_BUSY);
  EXPECT_EQ(rig.reg(0x18, 0x80), 0);  // refused while busy
  EXPECT_EQ(rig.reg(0x00, 3), 0);
  EXPECT_EQ(rig.reg(0x00, 0), 1);     // 0 clears busy
  EXPECT_EQ(rig.read8(IOIF_TESTER_BASE + 0x08) & IOIF_TESTER_BUSY, 0u);
  EXPECT_EQ(rig.reg(0x18, 0x80), 1);
}

TEST(IoifTester, BadMcmIsRefused) {
  TesterRig rig;
  MessageCapture capture;
  // The same command with MCM 0 succeeded in the rig's constructor, so the refusal comes from the
  // number 4.
  EXPECT_NE(rig.cmd({"catalog", "parts", "create", "ioif_tester", "t1", "4"}), 0);
  EXPECT_TRUE(Contains(capture.fatals(), "bad mcm number: 4"));
}

TEST(IoTeardown, QuitLeavesNoRecord) {
  // Created before the rig and read after the inner block has destroyed it, so records that the
  // teardown missed are still counted.
  machine_test::Census census;
  {
    TesterRig rig;
    // Setting the base creates the local store's region, so the teardown has that to release as
    // well.
    ASSERT_EQ(rig.reg(0x30, 0xE0700000ull), 1);
  }
  const char* tags[] = {"vorn_io_controller", "IOC", "IOCX", "IOIF", "VORNBUS", "VORN_Bus", "ioif_tester",
                        "IOIF_TESTER_AREA", "uint8", "IocWrapper", "field_table"};
  auto live = census.live();
  for (const char* t : tags) EXPECT_EQ(live.count(t), 0u) << t;
}

}  // namespace
