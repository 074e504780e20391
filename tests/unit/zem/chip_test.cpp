// The chip of a Caldrin machine: its construction in four phases, the places
// of its regions, its register maps and its internal interrupt controller.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/mmdevice/maps/memory_map.h"
#include "common/processor/config/mcm_record.h"
#include "common/utils/debug_flags.h"
#include "tests/support/machine_rig.h"
#include "tests/support/message_capture.h"
#include "tests/unit/machines/machine_test_support.h"
#include "tests/unit/zem/zem_test_support.h"
#include "common/processor/core/interrupts/exceptions.h"
#include "common/processor/core/registers/msr.h"
#include "common/processor/core/processor.h"
#include "common/processor/core/run/smt.h"
#include "common/processor/core/registers/spr.h"
#include "common/processor/core/registers/thread_regs.h"
#include "common/tcl/core/triggers.h"
#include "common/machines/machine/machine_hooks.h"
#include "common/machines/record/simulation_modes.h"
#include "zem/apu/apu_record.h"
#include "zem/chip/iic/iic.h"
#include "zem/chip/perfmon/perfmon.h"
#include "zem/chip/ppu_area.h"
#include "zem/chip/spe/spe_run.h"
#include "zem/chip/vorn_chip.h"
#include "zem/chip/zem_areas.h"
#include "zem/chip/zem_config_defaults.h"
#include "zem/chip/zem_hooks.h"

using pell_test::DebugFlagsOn;
using pell_test::MachineRig;
using pell_test::MessageCapture;
using zem_test::ChipAccess;
using zem_test::Contains;

namespace {


constexpr uint64_t kIic = 0x20000508000ull;

TEST(ChipLifecycle, PhasesRunInOrderWithTheirMessages) {
  pell_test::Simulator sim;
  MessageCapture capture;
  {
    DebugFlagsOn up({DEBUG_UP});
    GenericMachine* m = GenericMachine_Create("m", pell_test::MakeConfig("m", {{"cpus", "1"}, {"vorn/number_of_spes", "2"}}));
    ASSERT_NE(m, nullptr);
    Machine_Quit(m);
  }
  const std::vector<std::string> want = {
      "ZEM_VORN_Init for MCM m, vorn 0", "Init_SPE 0", "Init_SPE 1", "ZEM_VORN_Fix for MCM m, vorn 0",
      "ZEM_VORN_Populate for MCM m, vorn 0 with bp_base=0x0000020000000000", "ZEM_VORN_Quit for MCM m vorn 0"};
  std::vector<std::string> got;
  for (const std::string& t : capture.debug_texts("UP"))
    for (const std::string& w : want)
      if (t.find(w) != std::string::npos) got.push_back(w);
  EXPECT_EQ(got, want);
}

TEST(ChipLifecycle, RecordTakesTheConfiguration) {
  MachineRig rig("m", {{"vorn/partial_good", "0x7F"}});
  ZEM_VORN* chip = rig.machine()->mcms[0]->chip;
  ASSERT_NE(chip, nullptr);
  EXPECT_EQ(chip->number_of_spes, 8);
  EXPECT_EQ(chip->bp_base, 0x20000000000ull);
  EXPECT_EQ(chip->ioif0_base, 0x0000028000000000ull);
  EXPECT_EQ(chip->ioif0_mask, 0x800003C000000000ull);
  EXPECT_EQ(chip->partial_good, 0x7Fu);
  EXPECT_EQ(chip->mfc_int_cursor, 7u);
  EXPECT_EQ(chip->delays[ZEM_DELAY_FUNC_DMA_PUT], 201u);
  EXPECT_EQ(chip->delays[ZEM_DELAY_SBI_BUS_RETRY_MAX], 32u);
  EXPECT_EQ(chip->spe_cache[0].second, 1024u);
  EXPECT_EQ(chip->spu_fast_adv_limit, 20000u);
  ASSERT_NE(chip->spu_domain, nullptr);
  ASSERT_NE(chip->mfc_domain, nullptr);
  for (int i = 0; i < chip->number_of_spes; ++i) {
    ASSERT_NE(chip->spes[i].mfc, nullptr);
    EXPECT_EQ(chip->spes[i].chip, chip);
    EXPECT_EQ(chip->spes[i].mfc->spe_number, i);
    EXPECT_EQ(std::string(chip->spes[i].mfc->name), "SPE" + std::to_string(i));
  }
  ASSERT_NE(chip->pervasive_area, nullptr);
  EXPECT_EQ(*PMD_Register(chip->pervasive_area, PMD_SPE_AVAILABLE), 0x7Fu);
}

struct RegionCase {
  const char* name;
  uint64_t start;
  uint64_t end;
};
const RegionCase kRegions[] = {
    {"SPE MMIO", 0x20000000000ull, 0x2000040FFFFull},       {"PPE MMIO", 0x20000500000ull, 0x20000507FFFull},
    {"IIC", 0x20000508000ull, 0x20000508FFFull},            {"PERVASIVE MMIO", 0x20000509000ull, 0x20000509FFFull},
    {"RESAM", 0x2000050A000ull, 0x2000050AFFFull},
};

void ExpectRegions(MCM* mcm, const std::string& prefix, uint64_t base) {
  for (const RegionCase& r : kRegions) {
    MapListElement* e = MemMap_SearchByName(mcm->memory_map, (prefix + r.name).c_str());
    ASSERT_NE(e, nullptr) << prefix << r.name;
    EXPECT_EQ(e->start, r.start - 0x20000000000ull + base) << r.name;
    EXPECT_EQ(e->end, r.end - 0x20000000000ull + base) << r.name;
  }
}

TEST(ChipLifecycle, NoSpesStillDefinesEveryRegion) {
  MachineRig rig("m", {{"vorn/number_of_spes", "0"}});
  ZEM_VORN* chip = rig.machine()->mcms[0]->chip;
  EXPECT_EQ(chip->spes, nullptr);
  EXPECT_EQ(static_cast<int32_t>(chip->mfc_int_cursor), -1);
  EXPECT_EQ(ZEM_VORN_SPE_Count(chip), 0);
  ExpectRegions(rig.machine()->mcms[0], "", 0x20000000000ull);
}

TEST(ChipLifecycle, SecondChipLiesAtItsOwnBase) {
  MachineRig rig("m", {{"number_of_MCMs", "2"}, {"cpus", "2"}, {"mcm/1/vorn/bp_base", "0x30000000000"}});
  ASSERT_NE(rig.machine(), nullptr);
  ExpectRegions(rig.machine()->mcms[0], "m:0:", 0x20000000000ull);
  ExpectRegions(rig.machine()->mcms[1], "m:1:", 0x30000000000ull);
  EXPECT_EQ(MemMap_StartByName(rig.machine()->mcms[1]->memory_map, "m:1:IIC"), 0x30000508000ull);
}

TEST(ChipLifecycle, QuitLeavesNoChipRecord) {
  machine_test::Census census;
  {
    MachineRig rig("m", {{"number_of_MCMs", "2"}, {"cpus", "2"}, {"mcm/1/vorn/bp_base", "0x30000000000"}});
    ASSERT_NE(rig.machine(), nullptr);
  }
  const char* tags[] = {"ZEM_VORN", "SPE_t", "APU_t", "SPUComplexData", "ZEM_Perfmon", "InternalIntControl",
                        "PMD",      "PPUAREA", "SPUAREA", "RESAM"};
  auto live = census.live();
  for (const char* t : tags) EXPECT_EQ(live.count(t), 0u) << t;
}

TEST(RegisterMaps, FindByOffsetAndAccess) {
  struct Case {
    const RegisterMapEntry* map;
    uint64_t offset;
    uint32_t access;
    const char* name;  // null: no entry
  } cases[] = {
      {IIC_RegisterMap, 0x408, ZEM_ACCESS_READ, "INT_PENDING_DESTRUCT_PU0"},
      {IIC_RegisterMap, 0x408, ZEM_ACCESS_WRITE, nullptr},
      {IIC_RegisterMap, 0x410, ZEM_ACCESS_READ, nullptr},
      {IIC_RegisterMap, 0x41C, ZEM_ACCESS_WRITE, "INT_CPL_PU0"},
      {IIC_RegisterMap, 0x3F8, ZEM_ACCESS_READ, nullptr},
      {PPU_RegisterMap, 0x310, ZEM_ACCESS_READ, "L2_RMT_Setup"},
      {PPU_RegisterMap, 0x84C, ZEM_ACCESS_READ, "L2_ModeSetup1"},
      {PPU_RegisterMap, 0x850, ZEM_ACCESS_READ, nullptr},
      {PMD_FirMap, 0x3C, ZEM_ACCESS_READ, "SPE_AVAILABLE_HACK"},
      {PMD_ThermalMap, 0x80, ZEM_ACCESS_WRITE, "PMCR"},
      {IOIF_TesterMap, 0x38, ZEM_ACCESS_WRITE, nullptr},
  };
  for (const Case& c : cases) {
    const RegisterMapEntry* e = RegisterMap_Find(c.map, c.offset, c.access);
    if (!c.name) {
      EXPECT_EQ(e, nullptr) << std::hex << c.offset;
    } else {
      ASSERT_NE(e, nullptr) << std::hex << c.offset;
      EXPECT_STREQ(e->name, c.name);
    }
  }
  EXPECT_EQ(RegisterMap_Find(PPU_RegisterMap, 0x310, ZEM_ACCESS_READ)->id, 1u);
}

TEST(IicRegisters, SoftwareInterruptRoundTrip) {
  MachineRig rig("m", {});
  ChipAccess bus(rig.machine()->mcms[0]);
  InternalIntControl* iic = rig.machine()->mcms[0]->chip->iic;
  ASSERT_NE(iic, nullptr);
  EXPECT_EQ(bus.read8(kIic + 0x408), 0u);  // nothing pending: 0, nothing changes
  EXPECT_EQ(iic->queues[0].threshold, 0u);
  ASSERT_EQ(bus.write(kIic + 0x418, 8, 0xFF), 1);
  EXPECT_EQ(bus.read8(kIic + 0x418), 0xF8u);
  ASSERT_EQ(bus.write(kIic + 0x410, 8, 0x4F), 1);
  EXPECT_EQ(iic->queues[0].top, 0x40u);
  EXPECT_EQ(bus.read8(kIic + 0x400), 0x00000000C0000040ull);  // non-destructive
  EXPECT_EQ(bus.read8(kIic + 0x408), 0x00000000C0000040ull);
  EXPECT_EQ(bus.read8(kIic + 0x408), 0u);
  EXPECT_EQ(bus.read8(kIic + 0x418), 0x40u);
  // Thread 1's generation register posts from source 11.
  ASSERT_EQ(bus.write(kIic + 0x438, 8, 0xF8), 1);
  ASSERT_EQ(bus.write(kIic + 0x430, 8, 0x20), 1);
  EXPECT_EQ(bus.read8(kIic + 0x428), 0x00000000C0000B20ull);
}

TEST(IicRegisters, MasksAndClearOnWrite) {
  MachineRig rig("m", {});
  ChipAccess bus(rig.machine()->mcms[0]);
  struct Case {
    uint64_t offset;
    uint64_t write;
    uint64_t read;
  } cases[] = {
      {0x440, 0x123456789ull, 0x123456789ull},
      {0x510, ~0ull, 0x0703F03F03F03F0Full},
      {0x518, ~0ull, 0x0703F03F03F03F0Full},
      {0x520, ~0ull, 0x700700ull},
      {0x600, ~0ull, 0x8000FFFFFFFFFFFFull},
      {0x608, ~0ull, 0x00003FFF0FFFFFFFull},
      {0x610, ~0ull, 0x0000FFFFFFFFFFFFull},
      {0x618, ~0ull, 0x3FFFFFFF07FFFFFFull},
  };
  for (const Case& c : cases) {
    ASSERT_EQ(bus.write(kIic + c.offset, 8, c.write), 1) << std::hex << c.offset;
    EXPECT_EQ(bus.read8(kIic + c.offset), c.read) << std::hex << c.offset;
  }
  // The FIR is set and reset through its own two registers only.
  ASSERT_EQ(bus.write(kIic + 0x508, 8, ~0ull), 1);
  EXPECT_EQ(bus.read8(kIic + 0x528), 0x0703F03F03F03F0Full);
  ASSERT_EQ(bus.write(kIic + 0x500, 8, 0xF), 1);
  EXPECT_EQ(bus.read8(kIic + 0x528), 0xFull);
  // Writing ones clears status bits.
  rig.machine()->mcms[0]->chip->iic->IIC_ISR = 0x14;
  ASSERT_EQ(bus.write(kIic + 0x448, 8, 0x4), 1);
  EXPECT_EQ(bus.read8(kIic + 0x448), 0x10u);
}

TEST(IicRegisters, BadAccessesReportAndGoOn) {
  MachineRig rig("m", {});
  ChipAccess bus(rig.machine()->mcms[0]);
  {
    MessageCapture capture;
    EXPECT_EQ(bus.write(kIic + 0x408, 8, 1), 0);
    EXPECT_TRUE(Contains(capture.warnings(), "IIC_Write: bad access at offset=0x0000000000000408"));
  }
  {
    MessageCapture capture;
    uint64_t v = 0;
    EXPECT_EQ(bus.read(kIic + 0x410, 8, &v), 0);
    EXPECT_EQ(v, 0u);
    EXPECT_TRUE(Contains(capture.warnings(), "IIC_Read: bad access at offset=0x0000000000000410"));
  }
  struct Case {
    uint64_t offset;
    int length;
  } wrong[] = {{0x408, 4}, {0x404, 8}, {0x408, 2}};
  for (const Case& c : wrong) {
    MessageCapture capture;
    uint64_t v = 0;
    EXPECT_EQ(bus.read(kIic + c.offset, c.length, &v), 0);
    EXPECT_EQ(v, 0u);
    char want[128];
    std::snprintf(want, sizeof want,
                  "INT_INTERRUPT_CONTROL_Read: Accesses must be 8 bytes and aligned. offset=0x%016llX, length=%d",
                  static_cast<unsigned long long>(c.offset), c.length);
    EXPECT_TRUE(Contains(capture.fatals(), want)) << want;
  }
  MessageCapture capture;
  EXPECT_EQ(bus.write(kIic + 0x418, 4, 0xF8), 0);
  EXPECT_TRUE(Contains(capture.fatals(), "INT_INTERRUPT_CONTROL_Write: Accesses must be 8 bytes and aligned."));
  EXPECT_EQ(rig.machine()->mcms[0]->chip->iic->queues[0].threshold, 0u);
}

// A queue on its own, with the chip version of the machine.
class IicQueues : public ::testing::Test {
 protected:
  InternalIntControl* iic(MachineRig& rig) { return rig.machine()->mcms[0]->chip->iic; }
};

TEST_F(IicQueues, ThresholdZeroDeliversNothing) {
  MachineRig rig("m", {});
  InternalIntControl* c = iic(rig);
  EXPECT_EQ(IIC_Enqueue(c, 0, 0, 14, 3, 1, 0, 0x20), 1);
  EXPECT_EQ(c->queues[0].top, PIQ_NONE);
  EXPECT_EQ(PIQ_TopEntry(&c->queues[0]), nullptr);
  c->queues[0].threshold = 0xF8;
  PIQ_FindTop(&c->queues[0], 0);
  EXPECT_EQ(c->queues[0].top, 0x20u);
}

TEST_F(IicQueues, SecondExtDroppedAndIpiFirst) {
  MachineRig rig("m", {});
  InternalIntControl* c = iic(rig);
  c->queues[0].threshold = 0xF8;
  EXPECT_EQ(IIC_Enqueue(c, 0, 0, 14, 3, 1, 7, 0x30), 1);
  EXPECT_EQ(IIC_Enqueue(c, 0, 0, 14, 4, 1, 8, 0x30), 0);
  EXPECT_EQ(c->queues[0].dropped, 1u);
  EXPECT_EQ(IIC_Enqueue(c, 0, 1, 14, 0, 0, 0, 0x30), 1);
  EXPECT_EQ(PIQ_PendingValue(PIQ_TopEntry(&c->queues[0])), 0x00000000C0000030ull);
  PIQ_TopEntry(&c->queues[0])->valid = 0;
  EXPECT_EQ(PIQ_PendingValue(PIQ_TopEntry(&c->queues[0])), 0x0000000780010330ull);
}

TEST_F(IicQueues, FirstRevisionChipsUseTheOldOrder) {
  MachineRig rig("m", {{"processor/chip_version", "DD1.0"}});
  InternalIntControl* c = iic(rig);
  PendingIntQueue* q = &c->queues[0];
  q->threshold = 0x40;
  // Levels 0x08 (old value 0x84) and 0x50 (old value 0x28): only 0x50 is
  // within the threshold the old way, though 0x08 is the higher level.
  auto old = [](uint32_t i) { return ((i << 4) & 0x80) | ((i >> 1) & 0x78); };
  ASSERT_GT(old(0x08), q->threshold);
  ASSERT_LE(old(0x50), q->threshold);
  EXPECT_EQ(IIC_Enqueue(c, 0, 0, 14, 1, 1, 0, 0x08), 1);
  EXPECT_EQ(q->top, PIQ_NONE);
  EXPECT_EQ(IIC_Enqueue(c, 0, 0, 14, 2, 1, 0, 0x50), 1);
  EXPECT_EQ(q->top, 0x50u);
  for (uint32_t i = 0; i < PIQ_LEVELS; ++i) EXPECT_EQ(PIQ_OldOrder(i), old(i)) << i;
}

TEST(IicPosting, DestinationsAndChips) {
  MachineRig rig("m", {{"number_of_MCMs", "2"}, {"cpus", "2"}, {"mcm_attachment", "shared"},
                       {"mcm/1/vorn/bp_base", "0x30000000000"}});
  ASSERT_NE(rig.machine(), nullptr);
  ZEM_VORN* chip0 = rig.machine()->mcms[0]->chip;
  ZEM_VORN* chip1 = rig.machine()->mcms[1]->chip;
  EXPECT_EQ(IIC_PostInt(chip1, 0x0E, 5, 1, 0, 0x10, 1), 1);
  EXPECT_TRUE(chip0->iic->queues[0].levels[0x10].ext.valid);
  EXPECT_EQ(IIC_PostInt(chip0, 0x1F, 6, 1, 0, 0x10, 1), 1);
  EXPECT_TRUE(chip1->iic->queues[1].levels[0x10].ext.valid);
  {
    MessageCapture capture;
    EXPECT_EQ(IIC_PostInt(chip0, 0x2E, 5, 1, 0, 0x10, 1), 0);
    EXPECT_TRUE(Contains(capture.fatals(), "InternalIntControl_PostInt: invalid destination vorn number, vorn#= 2"));
  }
  MessageCapture capture;
  EXPECT_EQ(IIC_PostInt(chip0, 0x03, 5, 1, 0, 0x10, 1), 0);
  EXPECT_TRUE(Contains(capture.fatals(), "Unsupported interrupt destination, dest: 0x3"));
}

TEST(IicPosting, UnitInterruptGuardedByItsStatusBit) {
  MachineRig rig("m", {});
  ZEM_VORN* chip = rig.machine()->mcms[0]->chip;
  chip->iic->IIC_IRR = 0x500E;  // destination 14, priority 0x50
  IIC_RaiseUnitInterrupt(chip, IIC_ISR_IO_EXCEPTION, 0);
  EXPECT_EQ(chip->iic->IIC_ISR, IIC_ISR_IO_EXCEPTION);
  const PIQ_Slot& slot = chip->iic->queues[0].levels[0x50].ext;
  EXPECT_EQ(slot.valid, 1u);
  EXPECT_EQ(slot.iclass, 1u);
  EXPECT_EQ(slot.source, 0u);
  chip->iic->queues[0].levels[0x50].ext.valid = 0;
  IIC_RaiseUnitInterrupt(chip, IIC_ISR_IO_EXCEPTION, 0);  // bit still set: nothing posted
  EXPECT_EQ(chip->iic->queues[0].levels[0x50].ext.valid, 0u);
  IIC_RaiseUnitInterrupt(chip, IIC_ISR_VORNB, 14);
  EXPECT_EQ(chip->iic->queues[0].levels[0x50].ext.source, 14u);
}

}  // namespace

namespace {

constexpr uint64_t kPpu = 0x20000500000ull;

TEST(PpuArea, FieldHelpers) {
  struct Case {
    uint64_t value;
    int value_length, field_offset, field_length;
    uint64_t want;
  } fields[] = {
      {0x1122334455667788ull, 8, 0, 4, 0x11223344ull},
      {0x1122334455667788ull, 8, 4, 4, 0x55667788ull},
      {0x1122334455667788ull, 8, 6, 2, 0x7788ull},
      {0x55667788ull, 4, 0, 2, 0x5566ull},
      {0x1122334455667788ull, 8, 0, 8, 0x1122334455667788ull},
  };
  for (const Case& c : fields)
    EXPECT_EQ(GetFieldValue(c.value, c.value_length, c.field_offset, c.field_length), c.want) << c.field_offset;
  struct Merge {
    uint64_t old_value, new_value;
    int total, offset, length;
    uint64_t want;
  } merges[] = {
      {0x1111111111111111ull, 0xAABBCCDDull, 8, 0, 4, 0xAABBCCDD11111111ull},
      {0x1111111111111111ull, 0xAABBCCDDull, 8, 4, 4, 0x11111111AABBCCDDull},
      {0, 0xAABBull, 8, 6, 2, 0xAABBull},
      {0x1111111111111111ull, 0x22ull, 8, 0, 8, 0x22ull},
  };
  for (const Merge& m : merges)
    EXPECT_EQ(MakeNewValue(m.old_value, m.new_value, m.total, m.offset, m.length), m.want) << m.offset;
}

TEST(PpuArea, RegistersThroughTheMap) {
  MachineRig rig("m", {});
  ChipAccess bus(rig.machine()->mcms[0]);
  ProcessorState* p = rig.cpu(0);
  p->l2_mode_setup.value = 0x0123456789ABCDEFull;
  uint64_t v = 0;
  ASSERT_EQ(bus.read(kPpu + 0x84C, 4, &v), 1);
  EXPECT_EQ(v, 0x89ABCDEFull);
  ASSERT_EQ(bus.read(kPpu + 0x848, 4, &v), 1);
  EXPECT_EQ(v, 0x01234567ull);
  p->mfc_bif_ss.value = 0;
  EXPECT_EQ(bus.read8(kPpu + 0xB48) & 1, 1u);  // bit 63 always reads set
  // The RMT's eight bytes, most significant first.
  ASSERT_NE(Reg64_Mask(&p->l2_rmt_mask), 0u);
  ASSERT_EQ(bus.write(kPpu + 0x310, 8, 0x0102030405060708ull), 1);
  EXPECT_EQ(bus.read8(kPpu + 0x310), 0x0102030405060708ull & Reg64_Mask(&p->l2_rmt_mask));
  {
    MessageCapture capture;
    ASSERT_EQ(bus.write(kPpu + 0x848, 8, 0), 1);
    EXPECT_FALSE(Contains(capture.warnings(), "Writing non-zero value to l2_mode_setup"));
  }
  MessageCapture capture;
  ASSERT_EQ(bus.write(kPpu + 0x848, 8, 1), 1);
  EXPECT_TRUE(Contains(capture.warnings(), "Writing non-zero value to l2_mode_setup = 0x0000000000000001"));
}

TEST(PpuArea, BusInterfaceSettingAttachesItsMonitorSignal) {
  MachineRig rig("m", {});
  ChipAccess bus(rig.machine()->mcms[0]);
  const ZEM_Perfmon* pm = rig.machine()->mcms[0]->chip->perfmon;
  ASSERT_NE(pm, nullptr);
  ASSERT_NE(Reg64_Mask(&rig.cpu(0)->mfc_bif_ss) & 0xC0000000ull, 0u);
  // Bit 30 or 31 puts PUMFC_LOAD_MFC_MMIO_SPACE on word 1; clearing both takes it off.
  struct Case {
    uint64_t value;
    bool attached;
  };
  for (const Case& c : {Case{1ull << 31, true}, Case{0, false}, Case{1ull << 30, true}, Case{1ull << 29, false}}) {
    ASSERT_EQ(bus.write(kPpu + 0xB48, 8, c.value), 1);
    EXPECT_EQ(pm->signals[15].attached != 0, c.attached) << std::hex << c.value;
    EXPECT_EQ(pm->signals[15].words, c.attached ? 0x2u : 0u) << std::hex << c.value;
  }
}

TEST(PpuArea, BadAccessesReportAndReturnZero) {
  MachineRig rig("m", {});
  ChipAccess bus(rig.machine()->mcms[0]);
  struct Case {
    uint64_t offset;
    int length;
    bool fatal;
    const char* text;
  } cases[] = {
      {0x848, 2, true, "m (PPE MMIO): length should be 4 or 8.  address=0x0000020000500848, length=2"},
      {0x1848, 8, true, "m (PPE MMIO): ppuid=1 is invalid, address=0x0000020000501848"},
      {0x850, 8, false, "PPUAREA_Read: bad access at offset=0x0000000000000850"},
      {0x948, 8, false, "PPU_AREA_Read: Simulator does not support field 'CIU_ModeSetup' yet"},
  };
  for (const Case& c : cases) {
    MessageCapture capture;
    uint64_t v = 0;
    EXPECT_EQ(bus.read(kPpu + c.offset, c.length, &v), 0) << c.text;
    EXPECT_EQ(v, 0u) << c.text;
    EXPECT_TRUE(Contains(c.fatal ? capture.fatals() : capture.warnings(), c.text)) << c.text;
  }
}

// On two MCMs the second chip's page 0 is its own processor, and page 1 of
// chip 0 (one processor) reaches no other MCM's.
TEST(PpuArea, PagesStayOnTheirChip) {
  MachineRig rig("m", {{"number_of_MCMs", "2"}, {"mcm/1/vorn/bp_base", "0x30000000000"}});
  ASSERT_NE(rig.machine(), nullptr);
  ASSERT_EQ(rig.cpu(1)->mcm, rig.machine()->mcms[1]);
  rig.cpu(1)->l2_mode_setup.value = 0x42;
  ChipAccess bus1(rig.machine()->mcms[1]);
  EXPECT_EQ(bus1.read8(0x30000500848ull), 0x42u);
  ChipAccess bus0(rig.machine()->mcms[0]);
  MessageCapture capture;
  uint64_t v = 0;
  EXPECT_EQ(bus0.read(kPpu + 0x1848, 8, &v), 0);
  EXPECT_TRUE(Contains(capture.fatals(), "ppuid=1 is invalid"));
}

}  // namespace

namespace {

// The processor asks the controller after an instruction; a deliverable top
// interrupt is taken at 0x500, through SRR0/SRR1 or, with HID0 bit 38,
// through HSRR0/HSRR1.
TEST(IicDelivery, TakenAtTheExternalVector) {
  struct Case {
    bool hid0_bit38;
    bool hypervisor_registers;
  } cases[] = {{false, false}, {true, true}};
  for (const Case& c : cases) {
    MachineRig rig("m", {});
    ProcessorState* p = rig.cpu(0);
    ThreadState* t = &p->threads[0];
    InternalIntControl* iic = rig.machine()->mcms[0]->chip->iic;
    t->MSR.value = MSR_HV | MSR_EE | 0x8000000000000000ull;
    t->PC.value = 0x1234;
    t->SRR0.value = t->HSRR0.value = 0;
    p->HID0.value = c.hid0_bit38 ? (1ull << (63 - 38)) : 0;
    EXPECT_EQ(Check_Pending_Exceptions(t, nullptr, 1), 0);  // nothing queued
    iic->queues[0].threshold = 0xF8;
    ASSERT_EQ(IIC_Enqueue(iic, 0, 1, 14, 0, 0, 0, 0x40), 1);
    EXPECT_EQ(Check_Pending_Exceptions(t, nullptr, 1), 1);
    EXPECT_EQ(t->PC.value, 0x500u);
    EXPECT_EQ((c.hypervisor_registers ? t->HSRR0 : t->SRR0).value, 0x1234u) << c.hid0_bit38;
    EXPECT_EQ((c.hypervisor_registers ? t->SRR0 : t->HSRR0).value, 0u) << c.hid0_bit38;
    EXPECT_EQ(t->MSR.value & MSR_EE, 0u);
  }
}

// An interrupt queued for a stopped thread turns it on (its TSCR lets
// external interrupts wake it) and fires THREAD_RUN with the thread's words.
TEST(IicDelivery, QueuedInterruptWakesAStoppedThread) {
  pell_test::Simulator sim;  // the rig's shares it, so the trigger stays
  ASSERT_EQ(sim.eval("set ::runs {}; proc running {args} { lappend ::runs $args }"), TCL_OK);
  ASSERT_EQ(Assoc_Trigger_Set("THREAD_RUN", "running"), 1);
  MachineRig rig("m", {});
  ThreadState* t1 = &rig.cpu(0)->threads[1];
  InternalIntControl* iic = rig.machine()->mcms[0]->chip->iic;
  smt_ThreadDisable(t1, nullptr);
  ASSERT_EQ(t1->enabled, 0u);
  t1->TSCR.value = 0x100000;
  ASSERT_EQ(sim.eval("set ::runs {}"), TCL_OK);
  iic->queues[1].threshold = 0xF8;
  ASSERT_EQ(IIC_Enqueue(iic, 1, 1, 15, 0, 0, 0, 0x40), 1);
  EXPECT_EQ(t1->enabled, 1u);
  ASSERT_EQ(sim.eval("lindex $::runs 0 0"), TCL_OK);
  EXPECT_EQ(sim.result(), "sim m mcm 0 cpu 0 thread 1");
  ASSERT_EQ(sim.eval("llength $::runs"), TCL_OK);
  EXPECT_EQ(sim.result(), "1");
}

// A thread that clears its own run bit while an interrupt waits for it is
// turned on again by the controller; with nothing pending it stays off.
TEST(IicDelivery, CtrlWriteReassertsAPendingInterrupt) {
  for (bool pending : {true, false}) {
    SCOPED_TRACE(pending);
    MachineRig rig("m", {});
    ThreadState* t1 = &rig.cpu(0)->threads[1];
    InternalIntControl* iic = rig.machine()->mcms[0]->chip->iic;
    smt_ThreadEnableExternal(t1, SMT_REASON_CTRL, 0x100);
    ASSERT_EQ(t1->enabled, 1u);
    t1->TSCR.value = 0x100000;
    iic->queues[1].threshold = 0xF8;
    if (pending) {
      ASSERT_EQ(IIC_Enqueue(iic, 1, 1, 15, 0, 0, 0, 0x40), 1);
    }
    Write_CTRL(t1, nullptr, 0x800000);  // thread 0's run bit only
    EXPECT_EQ(t1->enabled != 0, pending);
    EXPECT_EQ(rig.cpu(0)->threads[0].enabled, 1u);
  }
}

TEST(IicDelivery, MaskedByEeInHypervisorState) {
  MachineRig rig("m", {});
  ThreadState* t = &rig.cpu(0)->threads[0];
  InternalIntControl* iic = rig.machine()->mcms[0]->chip->iic;
  t->MSR.value = MSR_HV | 0x8000000000000000ull;
  iic->queues[0].threshold = 0xF8;
  ASSERT_EQ(IIC_Enqueue(iic, 0, 1, 14, 0, 0, 0, 0x40), 1);
  EXPECT_EQ(Check_Pending_Exceptions(t, nullptr, 1), 0);
  EXPECT_TRUE(iic->queues[0].levels[0x40].ipi.valid);
  // The other thread's queue is its own.
  EXPECT_EQ(Check_Pending_Exceptions(&rig.cpu(0)->threads[1], nullptr, 1), 0);
}

}  // namespace

namespace {

constexpr uint64_t kPmd = 0x20000509000ull;

TEST(PmdArea, InertBeforeDd30) {
  MachineRig rig("m", {{"processor/chip_version", "DD2.0"}});
  ChipAccess bus(rig.machine()->mcms[0]);
  ASSERT_EQ(bus.write(kPmd + 0xA8, 4, 0x1234), 1);
  EXPECT_EQ(bus.read8(kPmd + 0xC38), 0u);  // SPE_AVAILABLE too
  EXPECT_EQ(*PMD_Register(rig.machine()->mcms[0]->chip->pervasive_area, 101), 0u);
}

TEST(PmdArea, RegistersOnDd30) {
  MachineRig rig("m", {{"processor/chip_version", "DD3.0"}, {"vorn/partial_good", "0xFE"}});
  ChipAccess bus(rig.machine()->mcms[0]);
  uint64_t v = 0;
  // The debug bus control is what the external trace timer reads and writes.
  ASSERT_EQ(bus.write(kPmd + 0xA8, 4, 0x1234), 1);
  EXPECT_EQ(bus.read8(kPmd + 0x120), 0x1234u);
  ASSERT_EQ(bus.write(kPmd + 0x120, 8, 0x5678), 1);
  ASSERT_EQ(bus.read(kPmd + 0xA8, 4, &v), 1);
  EXPECT_EQ(v, 0x5678u);
  // Trace buffers read 0 and ignore writes.
  ASSERT_EQ(bus.write(kPmd + 0x108, 8, ~0ull), 1);
  EXPECT_EQ(bus.read8(kPmd + 0x108), 0u);
  // The usable-SPE mask, and its second name; an 8-byte read takes both.
  EXPECT_EQ(bus.read8(kPmd + 0xC38), 0x000000FE000000FEull);
  // Plain registers keep what is written, 4-byte ones in 4-byte halves.
  ASSERT_EQ(bus.write(kPmd + 0x408, 8, 0x1111111122222222ull), 1);  // PM_CONTROL and the hole after it
  ASSERT_EQ(bus.read(kPmd + 0x408, 4, &v), 1);
  EXPECT_EQ(v, 0x11111111u);
  ASSERT_EQ(bus.write(kPmd + 0x880, 8, 0x10000), 1);
  EXPECT_EQ(ZEM_PowerManagementWord(rig.machine()->mcms[0]), 0x10000u);
}

TEST(PmdArea, ReservedUnknownAndWrongLength) {
  MachineRig rig("m", {{"processor/chip_version", "DD3.0"}});
  ChipAccess bus(rig.machine()->mcms[0]);
  struct Case {
    uint64_t offset;
    int length;
    bool write;
    int result;
    const char* text;
    bool fatal;
  } cases[] = {
      {0xC60, 4, false, 1, "PMD_AREA_Read: access to reserved / unimplemented field at offset=0x00000C60", false},
      {0xC60, 4, true, 1, "PMD_AREA_Write: access to reserved / unimplemented field at offset=0x00000C60", false},
      {0xC3C, 4, true, 1, "PMD area write of unknown field at offset=0x00000C3C", false},
      {0x408, 2, false, 0, "PMD_AREA_Read(PMD AREA) Length should be 4 or 8 ADDR=0x0000020000509408 LEN=2", true},
      {0x408, 1, true, 0, "PMD_AREA_Write(PMD AREA) Length should be 4 or 8 ADDR=0x0000020000509408 LEN=1", true},
  };
  for (const Case& c : cases) {
    MessageCapture capture;
    uint64_t v = 0x99;
    const int r = c.write ? bus.write(kPmd + c.offset, c.length, 0xABCD) : bus.read(kPmd + c.offset, c.length, &v);
    EXPECT_EQ(r, c.result) << c.text;
    if (!c.write) {
      EXPECT_EQ(v, 0u) << c.text;
    }
    EXPECT_TRUE(Contains(c.fatal ? capture.fatals() : capture.warnings(), c.text)) << c.text;
  }
  EXPECT_EQ(*PMD_Register(rig.machine()->mcms[0]->chip->pervasive_area, PMD_SPE_AVAILABLE), 0xFFu);
}

}  // namespace

namespace {

// Counts the controller's offers to the MFCs, and on which chip.
struct ReofferProbe {
  static inline int calls = 0;
  static inline ZEM_VORN* chip = nullptr;
  static void Reoffer(ZEM_VORN* c) {
    ++calls;
    chip = c;
  }
  ReofferProbe() : saved_(IIC_MfcHooks) {
    calls = 0;
    chip = nullptr;
    IIC_MfcHooks.reoffer_interrupts = Reoffer;
  }
  ~ReofferProbe() { IIC_MfcHooks = saved_; }
  IicMfcHooksRecord saved_;
};

}  // namespace

TEST(IicRegisters, EveryRegisterAccessOffersTheMfcInterruptsAgain) {
  MachineRig rig("m", {});
  ChipAccess bus(rig.machine()->mcms[0]);
  struct Case {
    const char* name;
    bool write;
    uint64_t offset;
    int length;
    int offers;
  };
  const Case cases[] = {
      {"read INT_PENDING_DESTRUCT_PU0", false, 0x408, 8, 1},
      {"write INT_CPL_PU0", true, 0x418, 8, 1},
      {"write to a read-only register", true, 0x408, 8, 1},
      {"read of 4 bytes", false, 0x408, 4, 0},
  };
  for (const Case& c : cases) {
    MessageCapture capture;
    ReofferProbe probe;
    uint64_t v = 0;
    if (c.write)
      bus.write(kIic + c.offset, c.length, 0xF8);
    else
      bus.read(kIic + c.offset, c.length, &v);
    EXPECT_EQ(ReofferProbe::calls, c.offers) << c.name;
    if (c.offers) {
      EXPECT_EQ(ReofferProbe::chip, rig.machine()->mcms[0]->chip) << c.name;
    }
  }
}

TEST(ChipVersions, MfcValuesFollowTheMachinesVersion) {
  struct Case {
    const char* version;
    uint64_t first, second;
  };
  const Case cases[] = {
      {"DD1.0", 0, 0}, {"DD1.1", 0, 1}, {"DD2.0", 0x100, 0x100}, {"DD3.0", 0x200, 0x200}, {"DD3.1", 0x201, 0x201},
  };
  for (const Case& c : cases) {
    MachineRig rig("m", {{"processor/chip_version", c.version}});
    ASSERT_NE(rig.machine(), nullptr) << c.version;
    const ZEM_VORN* chip = rig.machine()->mcms[0]->chip;
    EXPECT_EQ(ZEM_ChipVersionMFCValue1(chip), c.first) << c.version;
    EXPECT_EQ(ZEM_ChipVersionMFCValue2(chip), c.second) << c.version;
  }
  // A chip without a machine version answers all ones.
  ZEM_VORN loose{};
  EXPECT_EQ(ZEM_ChipVersionMFCValue1(&loose), ~0ull);
  EXPECT_EQ(ZEM_ChipVersionMFCValue2(nullptr), ~0ull);
}

namespace {

int g_flushes = 0;
void CountFlush(APU_t*, const char*) { ++g_flushes; }

// A mode switch sets the model of every SPU of every chip: the cycle mode
// the pipeline model, flushed on entry and not again by a second switch to
// it; the fast mode the fast model; every other mode the instruction model.
TEST(SpeModels, ModeSwitchesSetEverySpusModel) {
  MachineRig rig("m", {{"number_of_MCMs", "2"}, {"cpus", "2"}, {"mcm/1/vorn/bp_base", "0x30000000000"},
                       {"vorn/number_of_spes", "3"}});
  GenericMachine* m = rig.machine();
  ASSERT_NE(m, nullptr);
  std::vector<APU_t*> spus;
  for (int k = 0; k < 2; ++k)
    for (int s = 0; s < 3; ++s) spus.push_back(ZEM_VORN_SPU(m->mcms[k]->chip, s));
  for (APU_t* apu : spus) ASSERT_NE(apu, nullptr);
  const auto saved = Zem_Hooks.spu.pipeline_flush;
  Zem_Hooks.spu.pipeline_flush = CountFlush;
  g_flushes = 0;
  struct Step {
    int32_t mode;
    int model;
    int flushes;  // since the start, over the six SPUs
  } steps[] = {{SIM_MODE_CYCLE, SPU_MODEL_PIPELINE, 6}, {SIM_MODE_CYCLE, SPU_MODEL_PIPELINE, 6},
               {SIM_MODE_FAST, SPU_MODEL_FAST, 6},      {SIM_MODE_SIMPLE, SPU_MODEL_INSTRUCTION, 6},
               {SIM_MODE_TURBO, SPU_MODEL_INSTRUCTION, 6}, {SIM_MODE_CYCLE, SPU_MODEL_PIPELINE, 12}};
  for (const Step& step : steps) {
    SCOPED_TRACE(step.mode);
    Machine_Hooks.chip.spu_set_model_all(m, step.mode);
    for (APU_t* apu : spus) {
      EXPECT_EQ(apu->model, step.model);
      EXPECT_EQ(apu->step, step.model == SPU_MODEL_PIPELINE ? Zem_Hooks.spu.pipeline_step
                           : step.model == SPU_MODEL_FAST   ? Zem_Hooks.spu.fast_step
                                                            : Zem_Hooks.spu.instruction_step);
    }
    EXPECT_EQ(g_flushes, step.flushes);
  }
  Zem_Hooks.spu.pipeline_flush = saved;
}

TEST(SpeModels, BogusModelsAndMachinesAreRefused) {
  MachineRig rig("m", {{"vorn/number_of_spes", "1"}});
  APU_t* apu = ZEM_VORN_SPU(rig.machine()->mcms[0]->chip, 0);
  ASSERT_NE(apu, nullptr);
  SPU_SetModel(apu, SPU_MODEL_FAST);
  {
    MessageCapture capture;
    SPU_SetModel(apu, 3);
    EXPECT_TRUE(Contains(capture.warnings(), "SPU_SetModel attempt to set bogus model 3"));
  }
  EXPECT_EQ(apu->model, SPU_MODEL_FAST);
  EXPECT_EQ(apu->step, Zem_Hooks.spu.fast_step);
  GenericMachine loose{};
  MessageCapture capture;
  SPU_SetModelAll(&loose, SIM_MODE_CYCLE);
  EXPECT_TRUE(Contains(capture.fatals(), "bad mcm number: 0"));
}

}  // namespace
