// The companion chip in a whole machine: the guest reaches chip address X
// at the window's start plus X with its top nibble in bits 36-39, through
// the Caldrin chip's IOIF1 window. A freestanding guest
// (tests/guest/ardun/ardun_chip.c, built now with the cross compiler) reads
// the units and takes the chip's interrupt packet at 0x500.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "common/common/runtime/sim_stop.h"
#include "common/loaders/loader/elf_loader.h"
#include "common/machines/machine/generic_machine.h"
#include "common/mmdevice/maps/memory_map.h"
#include "common/processor/config/mcm_record.h"
#include "common/processor/core/processor.h"
#include "common/processor/core/registers/registers.h"
#include "common/processor/core/run/run_control.h"
#include "tests/support/machine_rig.h"
#include "tests/support/message_capture.h"
#include "tests/support/outside_tools.h"

namespace {

using pell_test::MachineRig;

constexpr uint64_t kStart = 0x10000000000ull;

uint64_t Guest(uint64_t chip) { return kStart + ((chip & ~(0xFull << 60)) | ((chip >> 60) << 36)); }

TEST(ArdunMachine, GuestAccessesReachTheChipsUnits) {
  MachineRig rig("m", {{"ardun/start", "0x10000000000"}, {"ardun/end", "0x1FFFFFFFFFF"}});
  ASSERT_NE(rig.machine(), nullptr);
  MCM* mcm = rig.machine()->mcms[0];
  MemoryClient* client = MemoryClientCreate(nullptr, mcm, "test", 0);
  struct Case {
    uint64_t chip;
    uint64_t write;
    uint64_t read;
  };
  const Case cases[] = {
      {0x4000004502000010ull, 0x11223344, 0x11223344},  // NVRAM through PLB5, PLB4, OPB and EBC
      {0x3000003000000000ull, 0x55667788, 0x55667788},  // the second memory controller
      {0x4000004400000040ull, 0x0000ABCD, 0x0000ABCD},  // Q7RN IF0_CTL0
      {0x8000008FFC010000ull, 0, 0x007F0301},           // the interrupt controller's feature reporting
  };
  for (const Case& c : cases) {
    if (c.write) {
      EXPECT_EQ(Write_Mapped_Memory_Reg(client, Guest(c.chip), 4, c.write, MEMMAP_KIND_PROCESSOR, 0), 1);
    }
    uint64_t v = 0;
    EXPECT_EQ(Read_Memory_Reg(client, Guest(c.chip), 4, &v, MEMMAP_KIND_PROCESSOR, 0), 1) << std::hex << c.chip;
    EXPECT_EQ(v, c.read) << std::hex << c.chip;
  }
  MemoryClientDelete(mcm, client);
}

// The DCR accesses of every thread go through its MCM's DCR bus, the one the
// chip's DCR window reaches; numbers no device answers keep their results.
TEST(ArdunMachine, EveryThreadsDcrAccessesReachTheChipsDcrBus) {
  MachineRig rig("m", {{"ardun/start", "0x10000000000"}, {"ardun/end", "0x1FFFFFFFFFF"}});
  ASSERT_NE(rig.machine(), nullptr);
  MCM* mcm = rig.machine()->mcms[0];
  MemoryClient* client = MemoryClientCreate(nullptr, mcm, "test", 0);
  ProcessorState* cpu = rig.cpu();
  ASSERT_GT(cpu->thread_count, 1);
  for (int i = 0; i < cpu->thread_count; ++i) {
    SCOPED_TRACE(i);
    ThreadState* thread = &cpu->threads[i];
    pell_test::MessageCapture capture;
    // The chip's configuration address selects data register 1.
    EXPECT_EQ(DCR_Write(thread, 14, 1), 1);
    EXPECT_EQ(DCR_Write(thread, 15, 0x100 + i), 1);
    uint64_t v = 0;
    EXPECT_EQ(DCR_Read(thread, 15, &v), 1);
    EXPECT_EQ(v, 0x100u + i);
    ASSERT_EQ(Read_Memory_Reg(client, Guest(0x8000008000000000ull + (15 << 4)), 4, &v, MEMMAP_KIND_PROCESSOR, 0), 1);
    EXPECT_EQ(v, 0x100u + i);
    // The interrupt controller's feature reporting.
    EXPECT_EQ(DCR_Read(thread, 0xFFC01000, &v), 1);
    EXPECT_EQ(v, 0x007F0301u);
    EXPECT_TRUE(capture.warnings().empty() && capture.fatals().empty()) << capture.text();

    EXPECT_EQ(DCR_Read(thread, 0x10, &v), 1);
    EXPECT_EQ(v, 0xFFFFFFFFu);
    EXPECT_NE(capture.text().find("mfdcr dcrn 0x0010 (16) unsupported"), std::string::npos) << capture.text();
    EXPECT_EQ(DCR_Write(thread, 0x11, 5), 0);
    ASSERT_EQ(capture.fatals().size(), 1u) << capture.text();
    EXPECT_NE(capture.fatals()[0].find("mtdcr dcrn 0x0011 (17) unsupported"), std::string::npos);
  }
  MemoryClientDelete(mcm, client);
}

TEST(ArdunMachine, AGuestReadsTheUnitsAndTakesTheControllersInterruptAt0x500) {
  outside_tools::ScratchDir scratch("ardun-guest");
  std::string why;
  const std::string image = outside_tools::BuildFreestandingGuest(
      scratch, std::string(PELL_SOURCE_DIR) + "/tests/guest/ardun/ardun_chip.c", {"-msoft-float"}, &why);
  if (image.empty()) GTEST_SKIP() << why;
  // The serial ports' settings, found outward from the chip's OPB, let the
  // set-up link the EMACs.
  MachineRig rig("m", {{"ardun/start", "0x10000000000"},
                       {"ardun/end", "0x1FFFFFFFFFF"},
                       {"memory_size", "64M"},
                       {"/MCM/0/IOIF1/ARDUN/UART/0/start", "0x40000200"},
                       {"/MCM/0/IOIF1/ARDUN/UART/0/end", "0x40000207"},
                       {"/MCM/0/IOIF1/ARDUN/UART/1/start", "0x40000300"},
                       {"/MCM/0/IOIF1/ARDUN/UART/1/end", "0x40000307"}});
  ASSERT_NE(rig.machine(), nullptr);
  MCM* mcm = rig.machine()->mcms[0];
  ThreadState* thread = &rig.cpu()->threads[0];
  ASSERT_EQ(Load_Elf(thread, image.c_str(), 0, 1, 0), 1);
  pell_test::MessageCapture capture;
  Machine_Start_And_Run(rig.machine());
  EXPECT_NE(Sim_StopWord, 0u);
  EXPECT_TRUE(capture.fatals().empty()) << capture.text();

  struct Case {
    const char* what;
    uint64_t value;
  };
  const Case cases[] = {
      {"NVRAM read back through PLB5, PLB4, OPB and EBC", 0x11223344},
      {"NVRAM the guest did not write", 0},
      {"feature reporting through the DCR window", 0x007F0301},
      {"EMAC 0 Mode 0", 0xC0000000},
      {"EMAC 0 Transmit Mode 1", 0x7807C000},
      {"EMAC 0 Revision ID", 0x140},
      {"RGMII first register", 0},
      {"RGMII second register", 0x101},
      {"interrupts taken while EE is clear", 0},
      {"interrupts taken once EE is set", 1},
      {"SRR0 is the instruction after mtmsrd", 1},
      // Valid, not an IPI, class 2, from unit 11 (IOIF1), priority 0: the
      // controller's current priority when it signalled.
      {"the Caldrin controller's pending word", 0x80020B00},
      {"interrupt acknowledge gives the IPI's vector", 0x77},
      {"after end of interrupt, the spurious vector", 255},
      {"the pending word is read once", 0},
  };
  MemoryClient* client = MemoryClientCreate(nullptr, mcm, "test", 0);
  for (size_t i = 0; i < std::size(cases); ++i) {
    uint64_t v = 0xDEAD;
    ASSERT_EQ(Read_Memory_Reg(client, 0x300000 + 8 * i, 8, &v, MEMMAP_KIND_PROCESSOR, 0), 1);
    EXPECT_EQ(v, cases[i].value) << cases[i].what << std::hex << " 0x" << v;
  }
  MemoryClientDelete(mcm, client);
}

}  // namespace
