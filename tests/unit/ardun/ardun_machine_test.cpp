// The companion chip in a whole machine: the guest reaches chip address X
// at the window's start plus X with its top nibble in bits 36-39, through
// the Caldrin chip's IOIF1 window.
#include <gtest/gtest.h>

#include <cstdint>

#include "common/machines/generic_machine.h"
#include "common/mmdevice/memory_map.h"
#include "common/processor/config/mcm_record.h"
#include "tests/support/machine_rig.h"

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

}  // namespace
