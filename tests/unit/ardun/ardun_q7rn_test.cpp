// The Q7RN unit as the chip holds it: its DCRs on the chip's DCR bus and its
// window in the chip's top map.
#include <gtest/gtest.h>

#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "common/ardun/q7rn.h"
#include "common/mmdevice/maps/dcr_bus.h"
#include "common/mmdevice/devices/ardun.h"
#include "common/mmdevice/maps/memory_map.h"
#include "common/utils/debug_flags.h"
#include "tests/unit/devices/devices_test_support.h"

namespace {

// The chip's window covers 2^40 bytes, from 1 << 40 up to just below 2 << 40.
constexpr uint64_t kStart = 0x10000000000ull;
constexpr uint64_t kEnd = 0x1FFFFFFFFFFull;

// Holds a machine with the chip defined in its map. The unit is the one the chip made, so chip and
// q7rn are borrowed pointers that the fixture does not delete.
class Q7rnTest : public ::testing::Test {
 protected:
  void SetUp() override {
    chip = static_cast<ARDUN*>(MemMap_Define(m.mcm(), "ARDUN", &ARDUN_MMAPI, kStart, kEnd, nullptr));
    ASSERT_NE(chip, nullptr);
    q7rn = static_cast<Q7RN*>(chip->q7rn);
    ASSERT_NE(q7rn, nullptr);
  }
  // Get and Put pass on the bus result instead of checking it, since some tests expect a refusal.
  int Get(uint32_t dcr, uint64_t* v) { return DCR_Bus__GetDCR(nullptr, chip->dcr_bus, dcr, v); }
  int Put(uint32_t dcr, uint64_t v) { return DCR_Bus__PutDCR(nullptr, chip->dcr_bus, dcr, v); }
  // The window through the unit's interface, at the chip address of the offset.
  int ReadWindow(MemMapAccess* access, uint64_t offset, uint64_t* v, int timed = 0) {
    // The interface takes an address and not an offset, so the start of the unit's window is added
    // here.
    return ARDUN_q7rn_MMAPI.read(access, q7rn, ARDUN_Q7RN_START + offset, v, 4, timed);
  }
  int WriteWindow(MemMapAccess* access, uint64_t offset, uint64_t v, int timed = 0) {
    return ARDUN_q7rn_MMAPI.write(access, q7rn, ARDUN_Q7RN_START + offset, v, 4, timed);
  }
  uint32_t RegByName(const std::string& name) {
    // The list and the register array share one index, so the position of a name in the list is
    // the position of its value.
    for (int id = 0; id < Q7RN_MMIO_REGS; ++id)
      if (name == q7rn->list[id].name) return q7rn->regs[id];
    // The failure does not stop the test. The 0 returned is a filler, and a check against 0 would
    // pass, but the test is already marked as failed.
    ADD_FAILURE() << "no register " << name;
    return 0;
  }

  DeviceMachine m;
  ARDUN* chip = nullptr;
  Q7RN* q7rn = nullptr;
};

TEST_F(Q7rnTest, DcrSlotsReadTheirInitialValuesAndKeepTheirRights) {
  struct Case {
    uint32_t dcr;
    uint64_t initial;
    bool writable;
  };
  const Case cases[] = {
      {0x40, 0, true},          {0x42, 0, true},  {0x46, 0, true},          {0x54, 0, true},
      {0x56, 0x20580000, true}, {0x57, 0, true},  {0x58, 0, false},         {0x5B, 0, false},
      {0x5C, 0x01000000, true}, {0x5F, 0, false},
  };
  for (const Case& c : cases) {
    uint64_t v = 0xDEAD;
    ASSERT_EQ(Get(c.dcr, &v), 1) << std::hex << c.dcr;
    EXPECT_EQ(v, c.initial) << std::hex << c.dcr;
    // The put also returns 1 for a read-only slot, so the following read is what shows whether the
    // value was kept.
    ASSERT_EQ(Put(c.dcr, 0x123456789ABCDEF0ull), 1) << std::hex << c.dcr;
    ASSERT_EQ(Get(c.dcr, &v), 1);
    // A written slot keeps all 64 bits; a read-only one ignores the put.
    EXPECT_EQ(v, c.writable ? 0x123456789ABCDEF0ull : c.initial) << std::hex << c.dcr;
  }
}

TEST_F(Q7rnTest, DcrTextsOfThePutAndTheGet) {
  DebugFlag_Set(DEBUG_Q7RN, 1);
  MessageCapture out;
  uint64_t v = 0;
  Put(0x5B, 7);
  Get(0x56, &v);
  Put(0x40, 0x11);
  DebugFlag_Set(DEBUG_Q7RN, 0);
  // The put to 0x5B is refused and logs no change. The get of 0x56 shows the initial value, and
  // the put to 0x40 logs the old and the new one.
  EXPECT_EQ(out.debug_texts("Q7RN"),
            (std::vector<std::string>{
                "Q7RN__DCR_Put: No write permission for Q7RN_DCR_Debug_Reg",
                "Q7RN__DCR_Get: Q7RN_GPL5_Cfg_Reg got 0x0000000020580000",
                "Q7RN__DCR_Put: Q7RN_MSIC_BA_High_Reg changed from 0x0000000000000000 to 0x0000000000000011",
            }));
}

TEST_F(Q7rnTest, SlotsThatAreNotRegisteredAreTheBussMissingNumbers) {
  // These numbers lie between and after the registered slots. The bus answers 0 without a fatal
  // message, because the unit is never called.
  for (uint32_t dcr : {0x43u, 0x44u, 0x45u, 0x4Au, 0x4Du, 0x55u, 0x60u}) {
    MessageCapture out;
    uint64_t v = 0;
    EXPECT_EQ(Put(dcr, 1), 0) << std::hex << dcr;
    EXPECT_EQ(Get(dcr, &v), 0) << std::hex << dcr;
    EXPECT_TRUE(out.fatals().empty()) << std::hex << dcr;
  }
  // Called with a number outside its slots the unit refuses it itself.
  MessageCapture out;
  uint64_t v = 0;
  // The direct call passes the bus by. The index is the number less the base 0x40, so 0x43 gives
  // 3, a slot without a register, and 0x20 gives -32.
  EXPECT_EQ(Q7RN__DCR_Put(nullptr, q7rn, 0x43, 1, 3, "x"), 0);
  EXPECT_EQ(Q7RN__DCR_Get(nullptr, q7rn, 0x20, &v, 3, "x"), 0);
  EXPECT_EQ(out.fatals(), (std::vector<std::string>{"Q7RN__DCR_Put: Unsupported DCR index 3 (67)",
                                                    "Q7RN__DCR_Get: Unsupported DCR index -32 (32)"}));
}

TEST_F(Q7rnTest, TheWindowListHasEveryRegisterOnceInOrder) {
  const Q7RN_MMIO_Entry* list = Q7RN_RegisterList();
  std::set<uint64_t> offsets;
  std::set<std::string> names;
  for (int id = 0; id < Q7RN_MMIO_REGS; ++id) {
    // insert reports false in second for a value already in the set, which catches a duplicate
    // offset or name.
    EXPECT_TRUE(offsets.insert(list[id].offset).second) << list[id].name;
    EXPECT_TRUE(names.insert(list[id].name).second) << list[id].name;
    EXPECT_EQ(list[id].offset % 4, 0u) << list[id].name;
    // 0xC00 is the 3K size of the window, so a register at or past it could not be reached.
    EXPECT_LT(list[id].offset, 0xC00u) << list[id].name;
    if (id > 0) {
      // Ascending order is strict, but gaps are allowed.
      EXPECT_GT(list[id].offset, list[id - 1].offset) << list[id].name;
    }
  }
  struct Case {
    uint64_t offset;
    const char* name;
  };
  const Case cases[] = {
      {0x000, "TX_TRAIN_CTL"}, {0x09C, "CMD_CRED"},     {0x0E0, "RD_ADDR"},      {0x11C, "SGB_ARY_DATA"},
      {0x414, "IF0_TRC1"},     {0x838, "IOID_0"},       {0x874, "TRC0_DMASK_3"}, {0x878, "TRC0_DMASK_4"},
      {0x8E4, "TRC_CMD"},      {0x8F0, "TRC1_PTRS"},
  };
  for (const Case& c : cases) {
    bool found = false;
    for (int id = 0; id < Q7RN_MMIO_REGS; ++id)
      if (list[id].offset == c.offset) {
        EXPECT_STREQ(list[id].name, c.name);
        found = true;
      }
    // Without this check an offset missing from the list would pass unnoticed, as the name
    // comparison would not run.
    EXPECT_TRUE(found) << c.name;
  }
}

TEST_F(Q7rnTest, WindowRegistersKeepTheirRights) {
  struct Case {
    uint64_t offset;
    bool readable;
    bool writable;
  };
  const Case cases[] = {
      {0x000, true, true},  {0x080, true, false}, {0x09C, true, true},  {0x0E8, true, false},
      {0x800, true, false}, {0x804, false, true}, {0x808, false, true}, {0x80C, true, true},
      {0x81C, false, true}, {0x8E8, true, false}, {0x018, false, false}, {0x002, false, false},
      {0x8F4, false, false}, {0xBFC, false, false},
  };
  for (const Case& c : cases) {
    MessageCapture out;
    MemMapAccess write{0, 0, m.client()};
    // Four bytes are written, so of 0x1122334455667788 the register keeps 0x55667788. A refused
    // write returns 0 and sets the status of the access.
    EXPECT_EQ(WriteWindow(&write, c.offset, 0x1122334455667788ull), c.writable ? 1 : 0) << std::hex << c.offset;
    EXPECT_EQ(write.status != 0, !c.writable) << std::hex << c.offset;
    // A second access record keeps the status left by the write out of the check on the read.
    MemMapAccess read{0, 0, m.client()};
    uint64_t v = 0xDEAD;
    EXPECT_EQ(ReadWindow(&read, c.offset, &v), c.readable ? 1 : 0) << std::hex << c.offset;
    EXPECT_EQ(read.status != 0, !c.readable) << std::hex << c.offset;
    if (c.readable) {
      // A register that can be read but not written still holds 0, since the write before it was
      // refused.
      EXPECT_EQ(v, c.writable ? 0x55667788u : 0u) << std::hex << c.offset;
    }
    if (!c.readable) {
      char want[80];
      std::snprintf(want, sizeof want, "Q7RN_Read_MMIO_Reg: bad access at offset=0x%016llX",
                    static_cast<unsigned long long>(c.offset));
      EXPECT_TRUE(out.has(MSG_KIND_WARNING, want)) << want;
    }
  }
}

TEST_F(Q7rnTest, FaultIsolationSetAndResetOnlyStore) {
  MemMapAccess access{0, 0, m.client()};
  ASSERT_EQ(WriteWindow(&access, 0x808, 0xF0), 1);
  ASSERT_EQ(WriteWindow(&access, 0x874, 3), 1);
  ASSERT_EQ(WriteWindow(&access, 0x878, 4), 1);
  // The written bits are stored in FIR_A_SET itself and do not turn up in FIR_A.
  EXPECT_EQ(RegByName("FIR_A_SET"), 0xF0u);
  EXPECT_EQ(RegByName("FIR_A"), 0u);
  // The two masks are neighbours, 4 bytes apart, and each must keep its own value.
  EXPECT_EQ(RegByName("TRC0_DMASK_3"), 3u);
  EXPECT_EQ(RegByName("TRC0_DMASK_4"), 4u);
}

TEST_F(Q7rnTest, TimedAccessesDelayTheCaller) {
  MemMapAccess access{0, 0, m.client()};
  uint64_t v = 0;
  const uint64_t read = m.RunAsJob([&] { ReadWindow(&access, 0x000, &v, 1); });
  // The second result includes the time of the first job, so the write's share is the difference
  // of the two.
  const uint64_t both = m.RunAsJob([&] { WriteWindow(&access, 0x000, 1, 1); });
  // The delays are given in cycles and are scaled by the machine's base before they are compared.
  EXPECT_EQ(read, Q7RN_READ_DELAY_CYCLES * m.BaseScale());
  EXPECT_EQ(both - read, Q7RN_WRITE_DELAY_CYCLES * m.BaseScale());
}

TEST_F(Q7rnTest, AWindowOfTheWrongSizeOnlyWarns) {
  MessageCapture out;
  // The range 0x1000 to 0x1FFF is 4K instead of 3K. The unit is still made, and the read below
  // shows that it works at this other start address.
  auto* small = static_cast<Q7RN*>(Q7RN__Init("q7rn", nullptr, nullptr, 0x1000, 0x1FFF));
  ASSERT_NE(small, nullptr);
  EXPECT_EQ(out.warnings(), (std::vector<std::string>{"Q7RN__Init: MMIO Address Space does not conform to Ardun Specs (3K)"}));
  MemMapAccess access{0, 0, m.client()};
  uint64_t v = 0;
  EXPECT_EQ(ARDUN_q7rn_MMAPI.read(&access, small, 0x1000 + 0x0C0, &v, 4, 0), 1);
  // This unit was made outside the chip, so the test has to end it itself.
  Q7RN__Quit(small);
}

TEST_F(Q7rnTest, TheChipsWindowReachesTheUnit) {
  MemMapAccess access{0, 0, m.client()};
  const uint64_t chip_address = ARDUN_Q7RN_START + 0x040;
  // The chip's window is narrower than a chip address, so bits 60-63 are cleared and carried in
  // bits 36-39 instead. The chip has to undo this for the write to reach IF0_CTL0.
  const uint64_t window = kStart + ((chip_address & ~(0xFull << 60)) | ((chip_address >> 60) << 36));
  EXPECT_EQ(ARDUN_MMAPI.write(&access, chip, window, 0xABCD, 4, 0), 1);
  EXPECT_EQ(RegByName("IF0_CTL0"), 0xABCDu);
  EXPECT_EQ(q7rn->dcr_base, Q7RN_DCR_BASE);
}

}  // namespace
