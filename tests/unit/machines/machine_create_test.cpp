// Machine creation from configuration: types, topology, RAM regions, the
// generic devices of the MCMs, the one-machine rule and a teardown that
// leaves nothing behind.
#include <gtest/gtest.h>

#include <cstring>

#include "common/common/runtime/sim_stop.h"
#include "common/common/runtime/version.h"
#include "common/intcontrol/inthandler.h"
#include "common/machines/machine/generic_machine.h"
#include "common/machines/machine/machine_modes.h"
#include "common/mmdevice/maps/device_mgr.h"
#include "common/mmdevice/devices/console.h"
#include "common/mmdevice/devices/pci.h"
#include "common/mmdevice/maps/memory_map.h"
#include "common/mmdevice/maps/sim_memory.h"
#include "common/processor/core/mcm.h"
#include "common/processor/core/processor.h"
#include "common/utils/base_object.h"
#include "tests/unit/machines/machine_test_support.h"
#include "zem/chip/vorn_chip.h"

using pell_test::MessageCapture;
using machine_test::Census;
using machine_test::Simulator;
using pell_test::MakeConfig;

namespace {

// Gives null when the MCM's map has no entry of that name, and several tests rely on this to show
// that a device was not made. The MCM number is not checked, so it must be below number_of_MCMs.
MapListElement* Element(GenericMachine* m, int mcm, const char* name) {
  return MemMap_SearchByName(m->mcms[mcm]->memory_map, name);
}

// Matches part of a line, so a test can look for the telling words of a message and ignore any
// text around them. With no lines the answer is false.
bool Contains(const std::vector<std::string>& lines, const std::string& part) {
  for (const std::string& l : lines)
    if (l.find(part) != std::string::npos) return true;
  return false;
}

// The table ends with a row whose name is null, at index 33, which the count leaves out. Names are
// compared without regard to case. An unknown, empty or null name gives 0, the same id as "NONE",
// so a caller cannot tell these apart by the id.
TEST(MachineTypes, TableAndLookups) {
  EXPECT_EQ(MachineType_TableCount, 33);
  EXPECT_EQ(MachineType_Table[MachineType_TableCount].name, nullptr);
  struct Case {
    const char* name;
    int32_t id;
  } cases[] = {{"caldrin", 11}, {"CALDRIN", 11}, {"CaLdRiN", 11}, {"zem", 11}, {"NONE", 0},
               {"vaskore", 31}, {"nosuch", 0},   {"", 0}};
  for (const Case& c : cases) EXPECT_EQ(MachineType_FromName(c.name), c.id) << c.name;
  EXPECT_EQ(MachineType_FromName(nullptr), 0);
  // Several names may share an id: "caldrin" and "zem" both give 11, but 11 gives back just "ZEM".
  // An id without a row gives the text "Not-Found" and never null, so the result can be printed
  // directly.
  EXPECT_STREQ(MachineType_Name(11), "ZEM");  // the first row of the id
  EXPECT_STREQ(MachineType_Name(31), "VASKORE");
  EXPECT_STREQ(MachineType_Name(32), "Not-Found");
  EXPECT_STREQ(MachineType_Name(-1), "Not-Found");
}

// The value holds the major number from bit 16 up and the minor number from bit 8 up: DD3.1 is 3
// << 16 plus 1 << 8, which is 0x30100. The lookup ignores case and returns null for an unknown
// version, so a caller has to check before it reads the value.
TEST(MachineTypes, ChipVersions) {
  EXPECT_EQ(Machine_ChipVersionFind("DD3.1")->value, 0x30100u);
  EXPECT_EQ(Machine_ChipVersionFind("dd1.0")->value, 0x10000u);
  EXPECT_EQ(Machine_ChipVersionFind("DD4.0"), nullptr);
}

// Follows one machine from creation to quit. The name in the configuration is an alias in mixed
// case, while the Tcl array gets the name of the type's first row, "ZEM".
TEST(MachineCreate, CaldrinTypeSetsTclArray) {
  Simulator sim;
  ConfigObject* c = MakeConfig("m", {{"machine_type", "CaLdRiN"}});
  GenericMachine* m = GenericMachine_Create("m", c);
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(m->type, 11);
  const char* v = Tcl_GetVar2(sim.interp(), "ZorvaMachineType", "m", TCL_GLOBAL_ONLY);
  ASSERT_NE(v, nullptr);
  EXPECT_STREQ(v, "ZEM");
  EXPECT_EQ(m->mode, SIM_MODE_SIMPLE);
  EXPECT_EQ(m->pending_mode, 0);
  // The two modes are kept as counters: a new machine in simple mode counts 1 for cycle mode and 0
  // for functional mode, with no mode change pending.
  EXPECT_EQ(counter_value(m->cycle_mode), 1);
  EXPECT_EQ(counter_value(m->functional_mode), 0);
  EXPECT_EQ(c->is_mutable, 0u);  // the configuration is frozen with the machine
  EXPECT_EQ(Machine_FindByName("m"), m);
  EXPECT_EQ(Machine_Get_Current(), m);
  Machine_Quit(m);
  // After the quit the machine can be found neither by name nor as the current one. The pointer m
  // is no longer used from here on.
  EXPECT_EQ(Machine_FindByName("m"), nullptr);
  EXPECT_EQ(Machine_Get_Current(), nullptr);
}

// An unknown type does not stop the creation. The machine gets id 0, the warning quotes the text
// as it was configured, and the Tcl array says "NONE".
TEST(MachineCreate, UnknownTypeWarnsAndGoesOn) {
  Simulator sim;
  MessageCapture capture;
  GenericMachine* m = GenericMachine_Create("m", MakeConfig("m", {{"machine_type", "gizmo"}}));
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(m->type, 0);
  EXPECT_TRUE(Contains(capture.warnings(), "creating machine without a machine_type (gizmo)"));
  EXPECT_STREQ(Tcl_GetVar2(sim.interp(), "ZorvaMachineType", "m", TCL_GLOBAL_ONLY), "NONE");
}

// The region count is held between 1 and 8: 12 becomes 8 and 0 becomes 1. Regions are spaced by a
// power of two of at least 4G. 256M keeps the shift at 32, 8G needs 33, and 6G is rounded up to
// 33. With "3" and "6G" the regions therefore start at 0x1000, 0x200001000 and 0x400001000.
TEST(MachineCreate, RamRegionGeometry) {
  struct Case {
    const char* regions;
    const char* size;
    int expected_regions;
    uint32_t shift;
  } cases[] = {
      {"2", "256M", 2, 32}, {"12", "256M", 8, 32}, {"0", "256M", 1, 32},
      {"1", "8G", 1, 33},   {"3", "6G", 3, 33},
  };
  for (const Case& t : cases) {
    // Each row gets its own Simulator, because a second machine is refused while one exists and
    // the rows do not quit theirs.
    Simulator sim;
    GenericMachine* m = GenericMachine_Create(
        "m", MakeConfig("m", {{"memory_regions", t.regions}, {"memory_size", t.size}, {"memory_start", "0x1000"}}));
    ASSERT_NE(m, nullptr) << t.regions;
    EXPECT_EQ(m->memory_regions, t.expected_regions) << t.regions;
    EXPECT_EQ(m->region_shift, t.shift) << t.size;
    uint64_t size = m->regions[0].size;
    for (int i = 0; i < m->memory_regions; ++i) {
      char name[32];
      snprintf(name, sizeof name, "MEMORY-REGION-%d", i);
      MapListElement* e = Element(m, 0, name);
      ASSERT_NE(e, nullptr) << name;
      EXPECT_EQ(e->start, 0x1000 + (static_cast<uint64_t>(i) << t.shift)) << name;
      // The end address is inclusive, hence the + 1. The size is the configured one and not the
      // spacing, so with 6G regions there is a gap of 2G before the next start.
      EXPECT_EQ(e->end - e->start + 1, size) << name;
      EXPECT_EQ(m->region_memory[i], e->private_data) << name;
    }
    char next[32];
    snprintf(next, sizeof next, "MEMORY-REGION-%d", m->memory_regions);
    // The name after the last region must be missing, which shows that the clamped count also
    // limits what is mapped.
    EXPECT_EQ(Element(m, 0, next), nullptr);
    EXPECT_EQ(m->total_memory, size * static_cast<uint64_t>(m->memory_regions));
  }
}

TEST(MachineCreate, TwoRegionsOf256M) {
  Simulator sim;
  GenericMachine* m = GenericMachine_Create("m", MakeConfig("m", {{"memory_regions", "2"}, {"memory_size", "256M"}}));
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(m->regions[1].start, m->memory_start + 0x100000000ull);
  EXPECT_EQ(m->regions[0].size, 256ull << 20);
  EXPECT_EQ(m->regions[1].size, 256ull << 20);
  // With a shift of 32 and two regions, bit 32 of an address picks the region, and the address
  // mask clears that bit. For 0x100000010 the index is (address >> 32) & 1 = 1 and the masked
  // address is 0x10.
  EXPECT_EQ(m->region_index_mask, 1u);
  EXPECT_EQ(m->address_mask, ~(1ull << 32));
}

// Standalone mode wins over the configuration: the four regions become one, the 1M allocation size
// becomes 0 and the default ROM is not mapped.
TEST(MachineCreate, StandaloneForcesOneUnchunkedRegion) {
  Simulator sim;
  GenericMachine* m = GenericMachine_Create(
      "m", MakeConfig("m", {{"standalone-app", "on"}, {"memory_regions", "4"}, {"memory_alloc_size", "1M"}}));
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(m->memory_regions, 1);
  EXPECT_EQ(m->memory_alloc_size, 0u);
  EXPECT_EQ(Element(m, 0, "ROM"), nullptr);
  EXPECT_EQ(Sim_StandaloneApp, 1);
  Machine_Quit(m);
  // The flag is global and is cleared by hand after the quit, so that the machines of later tests
  // are not created in standalone mode.
  Sim_StandaloneApp = 0;
}

// "cpus" counts per MCM, so two MCMs with two each make 4. The numbers run through the whole
// machine: 0 and 1 belong to MCM 0, 2 and 3 to MCM 1. The device manager's index for a processor
// equals its cpu number.
TEST(MachineCreate, CpusFillTheMcmsInBlocks) {
  Simulator sim;
  GenericMachine* m = GenericMachine_Create("m", MakeConfig("m", {{"number_of_MCMs", "2"}, {"cpus", "2"}}));
  ASSERT_NE(m, nullptr);
  ASSERT_EQ(m->total_cores, 4);
  ASSERT_EQ(m->number_of_MCMs, 2);
  int major = DeviceMgr__GetDeviceMajorNum(m->devices, "Processor");
  ASSERT_EQ(DeviceMgr__GetDeviceCount(m->devices, major), 4);
  const int expected_mcm[] = {0, 0, 1, 1};
  for (int cpu = 0; cpu < 4; ++cpu) {
    auto* p = static_cast<ProcessorState*>(DeviceMgr__GetDevice(m->devices, major, cpu));
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->cpu_number, cpu);
    EXPECT_EQ(p->mcm, m->mcms[expected_mcm[cpu]]) << cpu;
    EXPECT_EQ(p->machine, m);
  }
  // Two chip records, one per MCM, each pointing back.
  int vorn = DeviceMgr__GetDeviceMajorNum(m->devices, "VORN");
  EXPECT_EQ(DeviceMgr__GetDeviceCount(m->devices, vorn), 2);
  EXPECT_EQ(m->mcms[1]->chip->mcm, m->mcms[1]);
}

// Four cpus on two chips give 2 cores each; chip/1 then lowers its own count to 1, for 3 in total.
// The number in processor/N counts cores over the whole machine: core 1 is the second core of chip
// 0, "core-0-1", and core 2 is the first core of chip 1, "core-1-0".
TEST(MachineCreate, TopologyAndCoreDomains) {
  Simulator sim;
  GenericMachine* m = GenericMachine_Create(
      "m", MakeConfig("m", {{"chips", "2"}, {"cpus", "4"}, {"chip/1/cores_per_chip", "1"},
                            {"processor/1/number_of_threads", "3"}, {"processor/2/cpu_frequency", "1/2"}}));
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(m->chips[0].cores, 2);
  EXPECT_EQ(m->chips[1].cores, 1);
  EXPECT_EQ(m->chips[1].first_core, 2);
  EXPECT_EQ(m->total_cores, 3);
  EXPECT_EQ(m->cores[1].threads, 3);
  // Core 0 keeps its default thread count, so the sum is written in terms of that default and
  // holds even if the default changes.
  EXPECT_EQ(m->chips[0].threads, m->cores[0].threads + 3);
  EXPECT_STREQ(m->cores[1].domain->name, "core-0-1");
  EXPECT_STREQ(m->cores[2].domain->name, "core-1-0");
  // A frequency written as "1/2" is stored as a ratio, so the absolute value stays 0 and the
  // core's domain runs at half the rate of the base domain.
  EXPECT_EQ(m->cores[2].clock.absolute, 0u);  // a ratio of the base clock
  EXPECT_EQ(TimeDomain_ClockHz(m->cores[2].domain), TimeDomain_ClockHz(m->base_domain) / 2);
  EXPECT_STREQ(m->base_domain->name, "base");
}

// The cores are shared out by whole-number division: 1 cpu over 2 chips gives 0 per chip. This
// draws a warning, and the machine is still created, with no cores at all.
TEST(MachineCreate, FewerCoresThanChipsWarns) {
  Simulator sim;
  MessageCapture capture;
  GenericMachine* m = GenericMachine_Create("m", MakeConfig("m", {{"chips", "2"}, {"cpus", "1"}}));
  ASSERT_NE(m, nullptr);
  EXPECT_TRUE(Contains(capture.warnings(), "2 chips with 1 cpus gives 0 cores"));
  EXPECT_EQ(m->total_cores, 0);
}

// A single MCM bears the machine's own name and its devices have plain names. With two or more,
// the MCM number is added, "m:1", and the devices take that as a prefix, "m:1:PCI". The device
// path has the number in both cases.
TEST(MachineCreate, McmNamesAndPciRange) {
  struct Case {
    const char* mcms;
    const char* mcm0;
    const char* mcm1;
    const char* pci_name;  // of the last MCM
  } cases[] = {{"1", "m", nullptr, "PCI"}, {"2", "m:0", "m:1", "m:1:PCI"}};
  for (const Case& t : cases) {
    Simulator sim;
    GenericMachine* m =
        GenericMachine_Create("m", MakeConfig("m", {{"number_of_MCMs", t.mcms}, {"pci/start", "0x1000"}}));
    ASSERT_NE(m, nullptr);
    EXPECT_STREQ(m->mcms[0]->name, t.mcm0);
    EXPECT_STREQ(m->mcms[0]->device_path, "/MCM/0");
    if (t.mcm1) {
      EXPECT_STREQ(m->mcms[1]->name, t.mcm1);
    }
    // Looking at the last MCM shows that the machine-wide key pci/start reaches every MCM and not
    // just the first, since for two MCMs this is number 1.
    MCM* last = m->mcms[m->number_of_MCMs - 1];
    MapListElement* e = MemMap_SearchByName(last->memory_map, t.pci_name);
    ASSERT_NE(e, nullptr) << t.pci_name;
    EXPECT_EQ(e->start, 0x1000u);
    EXPECT_EQ(e->end, 0x100Fu);  // no pci/end: start + 15
    ASSERT_NE(last->pci, nullptr);
    EXPECT_EQ(last->pci->mcm, last);
  }
}

// A key under MCM/0/ beats the machine-wide key of the same name, one key at a time: the end comes
// from the override, 0x203F, while the start, which has no override, still comes from pci/start.
TEST(MachineCreate, PciEndAndMcmOverride) {
  Simulator sim;
  GenericMachine* m = GenericMachine_Create(
      "m", MakeConfig("m", {{"pci/start", "0x2000"}, {"pci/end", "0x20FF"}, {"MCM/0/pci/end", "0x203F"}}));
  ASSERT_NE(m, nullptr);
  MapListElement* e = Element(m, 0, "PCI");
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->start, 0x2000u);
  EXPECT_EQ(e->end, 0x203Fu);
}

// The start address is what asks for the device. Without it there is neither a PCI record in the
// MCM nor an entry in the map, so code that uses mcm->pci has to expect null.
TEST(MachineCreate, NoPciWithoutStart) {
  Simulator sim;
  GenericMachine* m = GenericMachine_Create("m", MakeConfig("m"));
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(m->mcms[0]->pci, nullptr);
  EXPECT_EQ(Element(m, 0, "PCI"), nullptr);
}

// The first row leaves the default ROM on and sets the block size that fixes its length: 128 bytes
// from 0xF0000000 end at 0xF000007F. Naming a ROM file replaces the default even when, as here,
// the file does not exist, so that machine has no "ROM" entry.
TEST(MachineCreate, DefaultRomUnlessSuppressed) {
  struct Case {
    const char* key;
    const char* value;
    bool rom;
  } cases[] = {
      {"coherence_block_size", "128", true},
      {"machine_option/NO_ROM", "TRUE", false},
      {"ROM/file_name", "/nonexistent/rom.bin", false},
  };
  for (const Case& t : cases) {
    Simulator sim;
    MessageCapture capture;
    GenericMachine* m = GenericMachine_Create("m", MakeConfig("m", {{t.key, t.value}}));
    ASSERT_NE(m, nullptr) << t.key;
    MapListElement* e = Element(m, 0, "ROM");
    EXPECT_EQ(e != nullptr, t.rom) << t.key;
    if (e) {
      EXPECT_EQ(e->start, 0xF0000000u);
      EXPECT_EQ(e->end, 0xF000007Fu);  // one coherence block
      EXPECT_EQ(m->rom, e->private_data);
    }
  }
}

// The default console belongs to MCM 0 alone, and the other MCMs have a null pointer there. The
// processor interrupt handler exists in both MCMs, and its context points back to the MCM it
// serves.
TEST(MachineCreate, OnlyMcm0HasTheDefaultConsole) {
  Simulator sim;
  GenericMachine* m = GenericMachine_Create("m", MakeConfig("m", {{"number_of_MCMs", "2"}}));
  ASSERT_NE(m, nullptr);
  ASSERT_NE(m->mcms[0]->console, nullptr);
  EXPECT_STREQ(m->mcms[0]->console->name, "DefaultConsole");
  EXPECT_EQ(m->mcms[1]->console, nullptr);
  ASSERT_NE(m->mcms[0]->processor_interrupt, nullptr);
  EXPECT_STREQ(m->mcms[0]->processor_interrupt->name, "Processor");
  EXPECT_EQ(m->mcms[1]->processor_interrupt->context, m->mcms[1]);
}

// Three blocks, each with its own Simulator, because only one machine may exist at a time. They
// cover no start, a start alone, and a start for one MCM combined with the machine-wide end.
TEST(MachineCreate, RtcOnlyWithAStart) {
  {
    Simulator sim;
    GenericMachine* m = GenericMachine_Create("m", MakeConfig("m"));
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->rtc, nullptr);
    EXPECT_EQ(Element(m, 0, "RTC"), nullptr);
    // The default time base is in Unix seconds. 1024007219 is 22:26:59 on 13 June 2002 in UTC, the
    // time that the message in the next block reports. It is set even though this machine has no
    // RTC device.
    EXPECT_EQ(m->rtc_seconds_base, 1024007219u);
    EXPECT_EQ(m->rtc_divisor, 1000u);
  }
  {
    Simulator sim;
    MessageCapture capture;
    GenericMachine* m = GenericMachine_Create("m", MakeConfig("m", {{"rtc/start", "0x4000"}}));
    ASSERT_NE(m, nullptr);
    MapListElement* e = Element(m, 0, "RTC");
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->start, 0x4000u);
    // Without rtc/end the window is 8 bytes long: 0x4000 + 7.
    EXPECT_EQ(e->end, 0x4007u);
    EXPECT_EQ(m->rtc, e->private_data);
    EXPECT_TRUE(Contains(capture.texts(MSG_KIND_MESSAGE), "Set RTC to 22:26:59 of 6/13/2002"));
  }
  {
    Simulator sim;
    GenericMachine* m = GenericMachine_Create("m", MakeConfig("m", {{"MCM/0/rtc/start", "0x5000"}, {"rtc/end", "0x500F"}}));
    ASSERT_NE(m, nullptr);
    MapListElement* e = Element(m, 0, "RTC");
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->start, 0x5000u);
    EXPECT_EQ(e->end, 0x500Fu);
  }
}

// The agent hangs on the list's separate overflow pointer and spans the whole 64-bit range, from 0
// to ~0. The machine keeps the same object in overflow_agent, so both must go together at the
// quit.
TEST(MachineCreate, MemoryOverflowAgent) {
  Simulator sim;
  GenericMachine* m = GenericMachine_Create("m", MakeConfig("m", {{"machine_option/MEMORY_OVERFLOW", "TRUE"}}));
  ASSERT_NE(m, nullptr);
  MapList* list = m->mcms[0]->memory_map->list;
  ASSERT_NE(list->overflow, nullptr);
  EXPECT_STREQ(list->overflow->name, "MEMORY_OVERFLOW");
  EXPECT_EQ(list->overflow->start, 0u);
  EXPECT_EQ(list->overflow->end, ~0ull);
  EXPECT_EQ(m->overflow_agent, list->overflow->private_data);
}

// An unknown version raises a fatal message, but the creation still carries on with DD2.0, value
// 0x20000. The last comparison works both ways: it also fails if the known version draws the
// message.
TEST(MachineCreate, ChipVersion) {
  struct Case {
    const char* value;
    uint32_t expected;
    bool fatal;
  } cases[] = {{"DD3.1", 0x30100, false}, {"DD9.9", 0x20000, true}};
  for (const Case& t : cases) {
    Simulator sim;
    MessageCapture capture;
    GenericMachine* m = GenericMachine_Create("m", MakeConfig("m", {{"processor/chip_version", t.value}}));
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->chip_version->value, t.expected) << t.value;
    EXPECT_EQ(Contains(capture.fatals(), std::string("Unknown chip version '") + t.value + "'.  Using DD2.0."), t.fatal);
    // A fatal message can leave a stop request in the global word, so it is cleared before the
    // next row creates its machine.
    Sim_StopWord = 0;
  }
}

// The presence flags follow from the keys: a start address marks the companion chip as present,
// and the bridge settings do the same for the bridge. A window without an end collapses to its
// start, 0x7000 to 0x7000, unlike PCI and RTC, which get a default length.
TEST(MachineCreate, CompanionChipWindowAndBridgeSettings) {
  Simulator sim;
  GenericMachine* m = GenericMachine_Create(
      "m", MakeConfig("m", {{"ardun/start", "0x7000"}, {"quorrel/bridge_type", "quillet"},
                            {"quorrel/bridge_version_major", "2"}, {"quorrel/bridge_version_minor", "5"}}));
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(m->ardun_present, 1);
  EXPECT_EQ(m->ardun_start, 0x7000u);
  EXPECT_EQ(m->ardun_end, 0x7000u);  // no end: the start
  EXPECT_EQ(m->quorrel_present, 1);
  EXPECT_STREQ(m->quorrel_bridge_type, "quillet");
  EXPECT_EQ(m->quorrel_version_major, 2);
  EXPECT_EQ(m->quorrel_version_minor, 5);
}

// With no setting of its own, the machine steps in its base domain. The flag shows that the fixing
// step of MCM 0 has run by the time creation returns.
TEST(MachineCreate, StepDomainFromTheMcmFix) {
  Simulator sim;
  GenericMachine* m = GenericMachine_Create("m", MakeConfig("m"));
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(m->step_domain, m->base_domain);
  EXPECT_EQ(m->mcms[0]->fixed, 1u);
}

// A refused creation must undo everything it began: no entry in the machine list, no name, no Tcl
// array element, and the first machine still current. The caller keeps its configuration object.
TEST(MachineCreate, SecondMachineIsRefusedAndLeavesNothing) {
  Simulator sim;
  GenericMachine* first = GenericMachine_Create("m", MakeConfig("m"));
  ASSERT_NE(first, nullptr);
  // Counted before the second configuration is made, so the expected rows + 1 allows for that
  // object and for nothing that the refused machine registered.
  int rows = ObjectList_Count();
  MessageCapture capture;
  ConfigObject* c2 = MakeConfig("m2");
  GenericMachine* second = GenericMachine_Create("m2", c2);
  EXPECT_EQ(second, nullptr);
  EXPECT_TRUE(Contains(capture.warnings(), "The cycle mode doesn't support multiple current machines."));
  EXPECT_EQ(Machine_FindByName("m2"), nullptr);
  EXPECT_EQ(Machine_List, first);
  EXPECT_EQ(first->next, nullptr);
  EXPECT_EQ(Machine_Get_Current(), first);
  EXPECT_EQ(ObjectList_Count(), rows + 1);  // only the second configuration object
  EXPECT_EQ(ObjectList_FindByName("m2") >= 0, true);
  EXPECT_EQ(Tcl_GetVar2(sim.interp(), "ZorvaMachineType", "m2", TCL_GLOBAL_ONLY), nullptr);
  // The configuration is frozen only by a successful creation. It is still mutable here, which is
  // why the same object can serve for the new machine further down.
  EXPECT_EQ(c2->is_mutable, 1u);
  // After the first quits, the name and a new machine are possible.
  Machine_Quit(first);
  GenericMachine* again = GenericMachine_Create("m2", c2);
  ASSERT_NE(again, nullptr);
  EXPECT_EQ(Machine_List, again);
}

// The keys switch on as many optional devices as possible, so that their records are covered too.
// The cpus are 0 because processors keep records of their own, which the next test deals with.
TEST(MachineCreate, QuitFreesEveryRecord) {
  Simulator sim;
  const std::vector<std::pair<std::string, std::string>> keys = {
      {"number_of_MCMs", "2"},     {"cpus", "0"},
      {"memory_regions", "2"},     {"pci/start", "0x1000"},
      {"rtc/start", "0x4000"},     {"machine_option/MEMORY_OVERFLOW", "TRUE"},
      {"quorrel/bridge_type", "threnn"}, {"ardun/start", "0x7000"}};
  // A first machine of the same shape fills the kernel's block pool, which
  // keeps freed blocks for the next machine.
  Machine_Quit(GenericMachine_Create("warm", MakeConfig("warm", keys)));
  Census census;
  GenericMachine* m = GenericMachine_Create("m", MakeConfig("m", keys));
  ASSERT_NE(m, nullptr);
  // These counts prove that the census sees the records at all; otherwise the empty result after
  // the quit could also come from a census that misses them.
  EXPECT_EQ(census.live()["GenericMachine"], 1);
  EXPECT_EQ(census.live()["MCM"], 2);
  EXPECT_EQ(census.live()["ZEM_VORN"], 2);
  Machine_Quit(m);
  // The memory maps' segment tables come from a stand-in of the address-map
  // layer that keeps them.
  EXPECT_EQ(census.live({"common/emat/"}), (std::map<std::string, int>{}))
      << "records left after the quit: " << ::testing::PrintToString(census.sites());
}

// The same check with processors present. The census is given the source paths whose records it
// should leave out, so anything still in the map belongs to the machine, its MCMs, devices or
// services.
TEST(MachineCreate, QuitWithProcessorsFreesTheMachineRecords) {
  Simulator sim;
  const std::vector<std::pair<std::string, std::string>> keys = {{"number_of_MCMs", "2"}, {"cpus", "2"}};
  Machine_Quit(GenericMachine_Create("warm", MakeConfig("warm", keys)));
  Census census;
  GenericMachine* m = GenericMachine_Create("m", MakeConfig("m", keys));
  ASSERT_NE(m, nullptr);
  Machine_Quit(m);
  // The processor core's own records are its own business; those of the
  // machine, its MCMs, devices and services must all be gone.
  std::map<std::string, int> left = census.live({"common/emat/", "common/processor/core/processor.cpp",
                                                 "common/processor/core/registers/registers.cpp", "common/utils/base_object.cpp",
                                                 "common/tsim/src/"});
  // Each leftover tag becomes a failure of its own with its count and allocation sites, so one run
  // shows the full list and not just the first difference.
  for (const auto& [tag, n] : left) ADD_FAILURE() << tag << " x" << n << " " << ::testing::PrintToString(census.sites());
}

// A configuration made with ConfigObject_NewNamed has a Tcl command of its own name. The machine
// only borrows such an object: if the quit freed it, the command "shared" would work on freed
// memory.
TEST(MachineQuit, KeepsAnObjectThatItsCommandStillNames) {
  Simulator sim;
  ConfigObject* shared = ConfigObject_NewNamed(sim.interp(), "shared");
  ASSERT_NE(shared, nullptr);
  ConfigObject__Define(shared, nullptr, "machine_type", "caldrin", nullptr);
  ConfigObject__Define(shared, nullptr, "processor/type", "dulvar", nullptr);
  SimConfig_DefaultsUnprefixed(shared);
  GenericMachine* m = GenericMachine_Create("m", shared);
  ASSERT_NE(m, nullptr);
  Machine_Quit(m);
  EXPECT_EQ(ConfigObject__Find("shared"), shared);
  int status = 0;
  // Running the command after the quit shows that the object's contents are intact, not merely
  // that its name is still listed.
  std::string r = sim.result_of("shared query memory_size", &status);
  EXPECT_EQ(status, TCL_OK) << r;
}

// The counterpart of the test above: a configuration that no command names goes away with its
// machine. The pointer "copy" is dead after the quit, so the checks look the object up by name and
// do not touch it.
TEST(MachineQuit, ReleasesTheCopyMadeForIt) {
  Simulator sim;
  ConfigObject* copy = MakeConfig("m");
  GenericMachine* m = GenericMachine_Create("m", copy);
  ASSERT_NE(m, nullptr);
  Machine_Quit(m);
  EXPECT_EQ(ConfigObject__Find("m"), nullptr);
  EXPECT_EQ(ObjectList_FindByName("m"), -1);
}

TEST(MachineQuit, StopsTheSimulationAndDeletesTheCommand) {
  Simulator sim;
  GenericMachine* m = GenericMachine_Create("m", MakeConfig("m"));
  ASSERT_NE(m, nullptr);
  // The command is registered by hand under the machine's name, so that the quit has something to
  // delete. Its procedure does nothing and is never called.
  Tcl_CreateCommand(sim.interp(), "m", [](ClientData, Tcl_Interp*, int, const char**) { return TCL_OK; }, nullptr,
                    nullptr);
  // Cleared first, so that the stop bit seen after the quit can come only from the quit itself.
  Sim_StopWord = 0;
  Machine_Quit(m);
  EXPECT_TRUE(Sim_StopWord & SIM_STOP_USER_TCL);
  Tcl_CmdInfo info;
  EXPECT_EQ(Tcl_GetCommandInfo(sim.interp(), "m", &info), 0);
  // The variable is no longer linked: it takes a value again.
  int status = -1;
  // While the machine lives this variable is read-only and the set fails (see
  // LinkedCycleVariable). A link left in place would point into the freed machine.
  sim.result_of("set m.Cycles 5", &status);
  EXPECT_EQ(status, TCL_OK);
  Sim_StopWord = 0;
}

// The configured start tick becomes the current time of the machine's simulation, and the linked
// Tcl variable shows it as text with a "t" behind it, "1234t".
TEST(MachineCreate, LinkedCycleVariable) {
  Simulator sim;
  GenericMachine* m = GenericMachine_Create("m", MakeConfig("m", {{"start_tick", "1234"}}));
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(tsim_now(m->sim), 1234u);
  const char* v = Tcl_GetVar(sim.interp(), "m.Cycles", TCL_GLOBAL_ONLY);
  ASSERT_NE(v, nullptr);
  EXPECT_STREQ(v, "1234t");
  // Writing the time directly leaves the Tcl side alone; Machine_UpdateCyclesVar is the call that
  // refreshes the text, so code that changes the time has to call it for scripts to see the
  // change.
  m->sim->now = 99;
  Machine_UpdateCyclesVar(m);
  EXPECT_STREQ(Tcl_GetVar(sim.interp(), "m.Cycles", TCL_GLOBAL_ONLY), "99t");
  int status = 0;
  sim.result_of("set m.Cycles 5", &status);
  EXPECT_EQ(status, TCL_ERROR);  // read-only
}

// The list has a space after each name and a newline at the end, "m \n", so a script that compares
// it must allow for both.
TEST(MachineCreate, ListNamesAndEnsureThreads) {
  Simulator sim;
  GenericMachine* m = GenericMachine_Create("m", MakeConfig("m"));
  ASSERT_NE(m, nullptr);
  Tcl_ResetResult(sim.interp());
  Machine_ListNames(sim.interp());
  EXPECT_STREQ(Tcl_GetStringResult(sim.interp()), "m \n");
  // A processor that brings no thread ends the growth instead of looping.
  int processors = Machine_Processor_Count(m);
  // The result is the number of threads reached, which may be less than the 4 asked for, hence the
  // check with at most 4. Processors that were added on the way may stay. The request for 513
  // afterwards changes nothing and returns the same count.
  int threads = Machine_EnsureThreadCount(m, 4);
  EXPECT_LE(threads, 4);
  EXPECT_GE(Machine_Processor_Count(m), processors);
  EXPECT_EQ(Machine_EnsureThreadCount(m, 513), threads);
  EXPECT_EQ(Machine_GetTsim(m, nullptr), m->sim);
  EXPECT_EQ(Machine_GetProcessorTsim(m, nullptr), m->sim);
}

// With one MCM only number 0 is valid; 1 and -1 both return null and raise a fatal message, so the
// lower bound is checked as well as the upper one. The stop word is cleared at the end because of
// those messages.
TEST(MachineCreate, BadMcmNumber) {
  Simulator sim;
  GenericMachine* m = GenericMachine_Create("m", MakeConfig("m"));
  ASSERT_NE(m, nullptr);
  MessageCapture capture;
  EXPECT_EQ(Machine_GetMCM(m, 1), nullptr);
  EXPECT_EQ(Machine_GetMCM(m, -1), nullptr);
  EXPECT_TRUE(Contains(capture.fatals(), "bad mcm number: 1"));
  EXPECT_EQ(Machine_GetMCM(m, 0), m->mcms[0]);
  Sim_StopWord = 0;
}

// The prefix depends on the number of MCMs in the machine, not on the MCM asked: with two, a UART
// of MCM 1 is "m:1:UART", with one it is plain "UART".
TEST(MachineCreate, QualifiedNames) {
  Simulator sim;
  GenericMachine* m = GenericMachine_Create("m", MakeConfig("m", {{"number_of_MCMs", "2"}}));
  ASSERT_NE(m, nullptr);
  EXPECT_STREQ(MCM_QualifyName(m->mcms[1], "UART"), "m:1:UART");
  // The first machine has to quit before the second is created, or the creation would be refused
  // and return null.
  Machine_Quit(m);
  m = GenericMachine_Create("n", MakeConfig("n"));
  ASSERT_NE(m, nullptr);
  EXPECT_STREQ(MCM_QualifyName(m->mcms[0], "UART"), "UART");
}

}  // namespace
