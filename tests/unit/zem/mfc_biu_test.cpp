// The SPU bus interface unit: its record on every SPE, the windows it
// answers for, the bus command of a DMA element, the slave queues' bounds
// and the back-off of a retried transaction.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "common/processor/config/mcm_record.h"
#include "tests/support/machine_rig.h"
#include "zem/chip/mfc/mfc_biu.h"
#include "zem/chip/vorn_chip.h"

using pell_test::MachineRig;

namespace {

// SPE 0's block starts here, and the window test derives its expected addresses from it: SPE 5 of
// eight starts at 0x20000000000 + 5 x 0x80000 = 0x20000280000.
constexpr uint64_t kBase = 0x20000000000ull;

SPUBiu* Biu(const MachineRig& rig, int spe) { return rig.machine()->mcms[0]->chip->spes[spe].mfc->biu; }

// The recurrence written out on its own: 64-bit product, then the two moduli.
uint32_t NextRandom(uint32_t* state) {
  // Widening before the multiplication keeps the full product, which fits in 62 bits; a 32-bit
  // product would make the first modulus meaningless. From 314159626 the first modulus leaves
  // 3387771458 and the second 1240287811, which becomes both the new state and the draw.
  const uint64_t product = (static_cast<uint64_t>(*state) * 787588717ull) % 4294967296ull;
  *state = static_cast<uint32_t>(product % 2147483647ull);
  return *state;
}

TEST(SpuBiu, EverySpeHasItsNamedUnitAndQueue) {
  MachineRig rig("m", {});
  for (int spe = 0; spe < 8; ++spe) {
    SPUBiu* unit = Biu(rig, spe);
    ASSERT_NE(unit, nullptr) << spe;
    EXPECT_EQ(std::string(unit->name), "SPU_BIU-" + std::to_string(spe));
    EXPECT_STREQ(unit->outstanding.name, "SPU BIU");
    EXPECT_EQ(unit->outstanding.capacity, 16);
    // The back-off tests start their own recurrence from this same seed.
    EXPECT_EQ(unit->random_state, 314159626u);
  }
}

TEST(SpuBiu, QueueSizeComesFromTheSetting) {
  MachineRig rig("m", {{"mfc/sbi_outstanding_command_queue_entries", "4"}});
  EXPECT_EQ(Biu(rig, 0)->outstanding.capacity, 4);
}

// The PRIV1 areas follow the SPE blocks, so with four SPEs they begin at
// 4 x 512 KB, not at the eight-SPE chip's 0x400000.
TEST(SpuBiu, WindowsFollowTheAreaDecodeForAnySpeCount) {
  struct Case {
    const char* spes;
    int spe;
    uint64_t block, priv1;
  };
  const Case cases[] = {
      {"8", 0, kBase, kBase + 0x400000},
      {"8", 5, kBase + 5 * 0x80000, kBase + 0x400000 + 5 * 0x2000},
      {"4", 0, kBase, kBase + 0x200000},
      {"4", 3, kBase + 3 * 0x80000, kBase + 0x200000 + 3 * 0x2000},
  };
  for (const Case& c : cases) {
    // The SPE count is a setting given when the machine is built, so each case needs its own rig.
    MachineRig rig("m", {{"vorn/number_of_spes", c.spes}});
    SPUBiu* unit = Biu(rig, c.spe);
    ASSERT_NE(unit, nullptr);
    EXPECT_EQ(unit->spe_first, c.block) << c.spes << " " << c.spe;
    // The window ends are inclusive, hence first + size - 1: 0x7FFFF for the 512 KB block and
    // 0x1FFF for the 8 KB PRIV1 area.
    EXPECT_EQ(unit->spe_last, c.block + 0x7FFFF);
    EXPECT_EQ(unit->priv1_first, c.priv1) << c.spes << " " << c.spe;
    EXPECT_EQ(unit->priv1_last, c.priv1 + 0x1FFF);
    EXPECT_TRUE(SPU_BIU_OwnsAddress(unit, c.priv1 + 0x1FFF));
    EXPECT_FALSE(SPU_BIU_OwnsAddress(unit, c.priv1 + 0x2000));
    // The first byte past the block belongs to another window. For SPE 3 of four it is kBase +
    // 0x200000, where SPE 0's PRIV1 area begins.
    EXPECT_FALSE(SPU_BIU_OwnsAddress(unit, c.block + 0x80000));
  }
}

TEST(SpuBiu, CommandOfADmaElement) {
  struct Case {
    bool get;
    uint64_t size, block;
    uint32_t code;
  };
  // A put that covers the whole 128-byte block is a kill, a shorter one a flush; a get is a plain
  // read at either size.
  const Case cases[] = {
      {false, 128, 128, SBI_BUS_WR_KILL}, {false, 16, 128, SBI_BUS_WR_FLUSH}, {false, 64, 128, SBI_BUS_WR_FLUSH},
      {true, 128, 128, SBI_BUS_READ},     {true, 16, 128, SBI_BUS_READ},
  };
  for (const Case& c : cases) EXPECT_EQ(SPU_BIU_CommandCode(c.get, c.size, c.block), c.code) << c.get << " " << c.size;
  EXPECT_FALSE(SPU_BIU_IsWrite(SBI_BUS_RWNITC));
  EXPECT_TRUE(SPU_BIU_IsWrite(SBI_BUS_WR_KILL));
  EXPECT_TRUE(SPU_BIU_IsWrite(SBI_BUS_AMO_OP));
  EXPECT_FALSE(SPU_BIU_IsWrite(15));
}

TEST(SpuBiu, SlaveQueuesAnswerRetryWhenFull) {
  MachineRig rig("m", {});
  SPUBiu* unit = Biu(rig, 1);
  // The two addresses lie on either side of the 0x40000 offset, where local store ends and MMIO
  // begins. Only the read is sorted by address: code 7 and the write kill go to the third queue
  // even at a local-store address.
  const uint64_t ls = unit->spe_first + 0x3FFF0;
  const uint64_t mmio = unit->spe_first + 0x40000;
  EXPECT_EQ(SPU_BIU_SlaveQueue(unit, SBI_BUS_READ, ls), SBI_SLAVE_LS);
  EXPECT_EQ(SPU_BIU_SlaveQueue(unit, SBI_BUS_READ, mmio), SBI_SLAVE_MMIO);
  EXPECT_EQ(SPU_BIU_SlaveQueue(unit, SBI_BUS_READ, unit->priv1_first), SBI_SLAVE_MMIO);
  EXPECT_EQ(SPU_BIU_SlaveQueue(unit, 7, ls), SBI_SLAVE_OTHER);
  EXPECT_EQ(SPU_BIU_SlaveQueue(unit, SBI_BUS_WR_KILL, ls), SBI_SLAVE_OTHER);

  // A second MMIO read while one is served is retried; seven local-store
  // reads and eight other commands fit.
  struct Case {
    uint32_t code;
    uint64_t address;
    int accepted;
  };
  const Case cases[] = {{SBI_BUS_READ, mmio, 1}, {SBI_BUS_READ, ls, 7}, {SBI_BUS_WR_FLUSH, ls, 8}};
  // The cases share one unit and each leaves its queue full, so they pass only because each fills
  // a different queue.
  for (const Case& c : cases) {
    for (int i = 0; i < c.accepted; ++i) EXPECT_EQ(SPU_BIU_SnoopAnswer(unit, c.code, c.address), SBI_ACK) << i;
    EXPECT_EQ(SPU_BIU_SnoopAnswer(unit, c.code, c.address), SBI_RESRETRY) << c.accepted;
    const int q = SPU_BIU_SlaveQueue(unit, c.code, c.address);
    // Releasing one entry makes room for exactly the command that was just refused.
    SPU_BIU_SlaveDone(unit, q);
    EXPECT_EQ(SPU_BIU_SnoopAnswer(unit, c.code, c.address), SBI_ACK) << "freed slot of queue " << q;
  }
}

TEST(SpuBiu, BackoffRangesDoubleWithTheRetries) {
  MachineRig rig("m", {});
  SPUBiu* unit = Biu(rig, 0);
  const uint64_t ranges[] = {32, 64, 64, 128, 128, 256, 256};
  uint32_t state = 314159626u;
  for (uint32_t retry = 1; retry <= 7; ++retry) {
    // The low 12 bits of the draw are dropped before the range is applied. For retry 1 the draw
    // 1240287811 gives 302804, and 302804 % 32 = 20.
    const uint64_t expected = (NextRandom(&state) >> 12) % ranges[retry - 1];
    const uint64_t got = SPU_BIU_Backoff(unit, retry, 12);
    EXPECT_EQ(got, expected) << "retry " << retry;
    EXPECT_LT(got, ranges[retry - 1]);
    // Equal states show that a back-off takes exactly one draw; an extra or missing one would
    // shift the later values.
    EXPECT_EQ(unit->random_state, state);
  }
}

TEST(SpuBiu, NoBackoffInModeNineOrWithoutARetryMaximum) {
  MachineRig rig("m", {});
  SPUBiu* unit = Biu(rig, 0);
  for (int mode : {7, 8, 9}) EXPECT_EQ(SPU_BIU_Backoff(unit, 1, mode), 0u) << mode;
  EXPECT_EQ(unit->random_state, 314159626u) << "no draw is taken without a back-off";
  unit->mfc->chip->delays[ZEM_DELAY_SBI_BUS_RETRY_MAX] = 0;
  // Retry 3 in mode 12 would otherwise draw from a range of 64, so the zero comes from the cleared
  // delay alone.
  EXPECT_EQ(SPU_BIU_Backoff(unit, 3, 12), 0u);
}

}  // namespace
