// The routines the south-bridge unit serves the chip: the bus-interface
// unit's back-off generator, the SPU channel-count setter, and the RESAM
// area's "MIC RegisterMap" as a guest reaches it.
#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "common/processor/config/mcm_record.h"
#include "tests/support/machine_rig.h"
#include "tests/support/message_capture.h"
#include "tests/support/outside_tools.h"
#include "zem/mmdevice/chip_support.h"
#include "zem/chip/zem_areas.h"

using pell_test::MachineRig;

namespace {

TEST(ChipSupport, BackOffGenerator) {
  struct Case {
    uint32_t state, next;
  };
  const Case cases[] = {
      {1, 0x2EF1A66Du},
      {0, 0},
      {3, 0x0CD4F348u},           // the 32-bit product 0x8CD4F347, then mod 2^31 - 1
      {0x7FFFFFFFu, 0x510E5993u},  // the product wraps in 32 bits before the reduction
  };
  for (const Case& c : cases) {
    uint32_t state = c.state;
    EXPECT_EQ(SBI_NextRandom(&state), c.next) << c.state;
    EXPECT_EQ(state, c.next) << c.state;
  }
}

// A few thousand steps from several seeds, against the sequence python3
// computes on its own from the definition.
TEST(ChipSupport, BackOffSequenceAgreesWithAnIndependentComputation) {
  const std::string python = outside_tools::FindTool("python3");
  if (python.empty()) GTEST_SKIP() << "python3 missing";
  outside_tools::ScratchDir dir("sbi-random");
  constexpr int kSteps = 4096;
  const uint32_t seeds[] = {1, 3, 0x12345678, 0x7FFFFFFE};
  const std::string script =
      "import sys\n"
      "for seed in (1, 3, 0x12345678, 0x7FFFFFFE):\n"
      "    s = seed\n"
      "    for _ in range(" + std::to_string(kSteps) + "):\n"
      "        s = ((s * 0x2EF1A66D) % (1 << 32)) % 0x7FFFFFFF\n"
      "        print(s)\n";
  const std::string out = dir.file("python.out");
  ASSERT_EQ(outside_tools::Run({python, "-c", script}, out, dir.file("python.err")), 0)
      << outside_tools::ReadFile(dir.file("python.err"));
  std::istringstream expected(outside_tools::ReadFile(out));
  for (uint32_t seed : seeds) {
    uint32_t state = seed;
    for (int i = 0; i < kSteps; ++i) {
      uint64_t want = 0;
      ASSERT_TRUE(expected >> want) << "python3 gave too few values";
      ASSERT_EQ(SBI_NextRandom(&state), want) << "seed " << seed << ", step " << i;
    }
  }
  uint64_t extra = 0;
  EXPECT_FALSE(expected >> extra) << "python3 gave more values";
}

// The chip's SPU, PPU, pervasive and RESAM areas give no host byte: a
// resolution there answers none, as RAM does not.
TEST(ChipSupport, TheFourAreasResolveToNoHostByte) {
  MachineRig rig("m", {});
  ASSERT_NE(rig.machine(), nullptr);
  MCM* mcm = rig.machine()->mcms[0];
  MemoryClient* client = MemoryClientCreate(nullptr, mcm, "test", 0);
  for (uint64_t address : {ZEM_SPE_MMIO_START, ZEM_PPE_MMIO_START, ZEM_PERVASIVE_START, ZEM_RESAM_START})
    EXPECT_EQ(MemMap_Resolve(client, address), nullptr) << std::hex << address;
  EXPECT_NE(MemMap_Resolve(client, 0x1000), nullptr);
  MemoryClientDelete(mcm, client);
}

TEST(ChipSupport, ChannelCountSetter) {
  APU_t apu{};
  apu.channel[127].count = 5;
  EXPECT_EQ(SPU_SetChannelCount(&apu, 127, 0, 9, 0), 1);
  EXPECT_EQ(apu.channel[127].count, 9);
  const APU_t before = apu;
  EXPECT_EQ(SPU_SetChannelCount(&apu, 128, 0, 1, 0), 0);
  EXPECT_EQ(SPU_SetChannelCount(&apu, 3, 0, 1, 1), 0);
  EXPECT_EQ(apu.channel[3].count, before.channel[3].count);
  EXPECT_EQ(apu.channel[127].count, 9);
}

constexpr uint64_t kResam = ZEM_RESAM_START;

class Mic : public ::testing::Test {
 protected:
  MachineRig rig{"m", {}};
  MCM* mcm() { return rig.machine()->mcms[0]; }
  MemoryClient* client = nullptr;
  void SetUp() override {
    ASSERT_NE(rig.machine(), nullptr);
    client = MemoryClientCreate(nullptr, mcm(), "test", 0);
  }
  void TearDown() override { MemoryClientDelete(mcm(), client); }
  uint64_t read(uint64_t offset, int length, int* ok = nullptr) {
    uint64_t value = 0x5A5A5A5A5A5A5A5Aull;
    const int r = Read_Memory_Reg(client, kResam + offset, length, &value, MEMMAP_KIND_PROCESSOR, 0);
    if (ok) *ok = r;
    return value;
  }
  int write(uint64_t offset, int length, uint64_t value) {
    return Write_Mapped_Memory_Reg(client, kResam + offset, length, value, MEMMAP_KIND_PROCESSOR, 0);
  }
};

TEST_F(Mic, PatternFieldsReadFromTheirCounters) {
  // "MIC Registers": seven reads of zeros, then one of ones, repeating.
  for (int i = 0; i < 16; ++i)
    EXPECT_EQ(read(0x0, 8), i % 8 == 7 ? ~0ull : 0ull) << "read " << i + 1;
  // "MIC Yreg Status": two reads of zeros, then six of ones. Its doubleword
  // index 0 shares the counter of "MIC Registers" index 0, which is back at 0.
  for (int i = 0; i < 16; ++i)
    EXPECT_EQ(read(0x110, 8), i % 8 < 2 ? 0ull : ~0ull) << "read " << i + 1;
  // A smaller read fills its bytes with the same pattern; writes are dropped.
  EXPECT_EQ(write(0x8, 8, 0x1234), 1);
  for (int i = 0; i < 7; ++i) EXPECT_EQ(read(0xC, 4), 0u);
  EXPECT_EQ(read(0xC, 4), 0xFFFFFFFFu);
}

TEST_F(Mic, RegistersKeepWhatIsWritten) {
  struct Case {
    uint64_t offset;
    int length;
    uint64_t written, stored;
  };
  const Case cases[] = {
      {0x0A8, 8, 0x1122334455667788ull, 0x1122334455667788ull},  // MIC_TM_Threshold_0
      {0x1E8, 8, 0x0Full, 0x0Full},                               // MIC_TM_Threshold_1
      {0x238, 8, 0xA5ull, 0xA5ull},                               // MIC_FIR_DEBUG
      {0xFC0, 8, 0xCAFEull, 0xCAFEull},                           // TKM_CR
      {0xFF0, 8, 0x8000000000000001ull, 0x8000000000000001ull},   // TKM_PMCR
      {0x230, 8, ~0ull, 0xFFFEFFFE00000000ull},                   // MIC_FIR: the masked form
      {0x230, 8, 0x0002000000000000ull, 0x0002000000000000ull},
  };
  for (const Case& c : cases) {
    ASSERT_EQ(write(c.offset, c.length, c.written), 1) << std::hex << c.offset;
    EXPECT_EQ(read(c.offset, 8), c.stored) << std::hex << c.offset;
  }
  // MIC_FIR with low bits set: the old top half is ANDed with the new
  // value's bits 16-31 and ORed with its bits 0-15.
  ASSERT_EQ(write(0x230, 8, 0xFFFFFFFFFFFFFFFFull), 1);  // 0xFFFEFFFE00000000
  ASSERT_EQ(write(0x230, 8, 0x0000000600040002ull), 1);
  EXPECT_EQ(read(0x230, 8), (((0x0004ull & 0xFFFE & 0xFFFE) | 0x0002ull) << 48) | 0x0000000600000000ull);
  // A 4-byte write of a threshold is refused by the map; the register stays.
  ASSERT_EQ(write(0x0A8, 8, 0x77), 1);
  pell_test::MessageCapture capture;
  write(0x0A8, 4, 0x99);
  EXPECT_EQ(read(0x0A8, 8), 0x77u);
  // Smaller accesses of the others take and give the low bytes.
  ASSERT_EQ(write(0xFC8, 2, 0xBEEF), 1);  // TKM_MBAR
  EXPECT_EQ(read(0xFC8, 8), 0xBEEFu);
}

TEST_F(Mic, UndefinedAreaWarns) {
  pell_test::MessageCapture capture;
  int ok = 0;
  read(0x240, 4, &ok);
  EXPECT_EQ(ok, 1);
  EXPECT_TRUE(capture.contains("RESAM: access to undefined RESAM MMIO area, address= 0x0000000000000240, length = 4"))
      << capture.text();
}

}  // namespace
