// The companion chip's DMA engine: its register window, the write rules with
// their warnings, the channel scheduler and the transfer's address
// arithmetic; and the window as the guest reaches it, down PLB5.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "common/ardun/ardun_buses.h"
#include "common/ardun/dmax.h"
#include "common/mmdevice/devices/ardun.h"
#include "common/mmdevice/maps/memory_map.h"
#include "common/utils/debug_flags.h"
#include "common/utils/sim_error.h"
#include "tests/support/message_capture.h"
#include "tests/unit/devices/devices_test_support.h"

namespace {

using pell_test::MessageCapture;

// Drives the DMA engine through the same read and write callbacks the bus uses, first on a bare
// unit and then inside a machine. The bare unit is judged by its addresses, status bits and
// messages; the machine fixtures also store bytes and descriptors and compare what was copied. A
// channel's addresses, count and strides have to be written before its control register, because
// the write that sets the enable bit runs the whole transfer before it returns. Status bits left
// by a run stop the same channel from starting again until they are written back to the status
// register.
constexpr uint64_t kWindow = 0x1000;

// Channel register offsets.
constexpr uint64_t kCR = 0x00, kCTC = 0x04, kDSTR = 0x08, kSAH = 0x10, kSAL = 0x14, kDAH = 0x18, kDAL = 0x1C,
                   kSGH = 0x20, kSGL = 0x24, kSGC = 0x40, kCHRES = 0x50, kCHLOCK = 0x60, kSGCA = 0x70;
// The global registers begin where the four channel blocks end: 4 * 0x80 = 0x200.
constexpr uint64_t kSR = 0x200, kPMEAH = 0x208, kPSE = 0x220, kPSEAH = 0x228, kREVID = 0x240, kOPTIONS = 0x270;

// Channel blocks lie 0x80 apart, so Ch(2, kSAL) is 0x100 + 0x14 = 0x114. Valid channels are 0 to
// 3; a 4 would land on the global registers.
uint64_t Ch(int c, uint64_t reg) { return 0x80u * c + reg; }
// The width code sits in bits 5-7 of the control register, and code n stands for units of 2^n
// bytes: WidthCode(4) is 0x80 and moves 16 bytes per count. Codes 0 to 4 are used for real
// transfers; 5 is the invalid one the tests try.
uint32_t WidthCode(uint32_t code) { return code << 5; }

// A unit made without a machine around it. Registers are written through the callbacks, while some
// tests also set or inspect the unit's fields directly to reach a state that a finished write
// never leaves behind.
class DmaxTest : public ::testing::Test {
 protected:
  // The end address is inclusive, so 0x1000 to 0x1FFF is the 0x1000 bytes the init function
  // insists on; for another size it returns null.
  void SetUp() override {
    d = static_cast<DMAX_s*>(dmax_INIT_MMAPI_FUNCTION("dmax", nullptr, nullptr, kWindow, kWindow + 0xFFF));
    ASSERT_NE(d, nullptr);
  }
  void TearDown() override { dmax_QUIT_MMAPI_FUNCTION(d); }

  // Returns the callback's own result: 1 for an accepted write, 0 for a refused one. The access
  // record is reset first, so a status checked afterwards belongs to this write alone.
  int Write(uint64_t offset, uint64_t value) {
    access = {0, 0, nullptr};
    return ARDUN_dmax_MMAPI.write(&access, d, kWindow + offset, value, 4, 0);
  }
  // The value starts as 0xDEAD, so a read that delivers nothing cannot pass for a register holding
  // zero.
  uint64_t Read(uint64_t offset, int* handled = nullptr) {
    access = {0, 0, nullptr};
    uint64_t v = 0xDEAD;
    const int h = ARDUN_dmax_MMAPI.read(&access, d, kWindow + offset, &v, 4, 0);
    if (handled) *handled = h;
    return v;
  }
  // Joins the two halves straight from the unit's fields, without a register read. The cast comes
  // before the shift because shifting a 32-bit value by 32 is undefined.
  uint64_t SA(int c) const { return static_cast<uint64_t>(d->channel[c].SAH) << 32 | d->channel[c].SAL; }
  uint64_t DA(int c) const { return static_cast<uint64_t>(d->channel[c].DAH) << 32 | d->channel[c].DAL; }
  // Sets up everything except the control register, so nothing starts yet. The count is taken from
  // bit 12 upwards, so a ctc of 0x4000 means 4 units. In dstr the low half is the block size and
  // the high half the stride: 0x00030002 is block 2, stride 3.
  void Program(int c, uint64_t sa, uint64_t da, uint32_t ctc, uint32_t dstr = 0) {
    Write(Ch(c, kSAH), sa >> 32);
    Write(Ch(c, kSAL), sa & 0xFFFFFFFF);
    Write(Ch(c, kDAH), da >> 32);
    Write(Ch(c, kDAL), da & 0xFFFFFFFF);
    Write(Ch(c, kCTC), ctc);
    Write(Ch(c, kDSTR), dstr);
  }

  DMAX_s* d = nullptr;
  MemMapAccess access{};
};

// Callers can index the list by id - 1: ids start at 1 and run on without a gap through the four
// channels, 4 * 13 = 52 entries, before the ten globals.
TEST_F(DmaxTest, RegisterListHoldsSixtyTwoRegistersInIdOrder) {
  const DMAX_Register* list = DMAX_RegisterList();
  const std::vector<std::string> stems = {"CR", "CTC", "DSTR", "SAH", "SAL", "DAH", "DAL",
                                          "SGH", "SGL", "SGC", "CHRES", "CHLOCK", "SGCA"};
  const uint64_t offsets[] = {0x00, 0x04, 0x08, 0x10, 0x14, 0x18, 0x1C, 0x20, 0x24, 0x40, 0x50, 0x60, 0x70};
  int i = 0;
  // The index i is carried across both loops and on into the globals below, so a missing or extra
  // channel register would shift each later name.
  for (int c = 0; c < 4; ++c)
    for (size_t k = 0; k < stems.size(); ++k, ++i) {
      EXPECT_EQ(list[i].id, static_cast<uint32_t>(i + 1));
      EXPECT_EQ(list[i].name, "DMAx_" + stems[k] + std::to_string(c));
      EXPECT_EQ(list[i].offset, 0x80u * c + offsets[k]) << list[i].name;
    }
  const char* globals[] = {"DMAx_SR",    "DMAx_PMEAH", "DMAx_PMEAL", "DMAx_PSE",    "DMAx_PSEAH",
                           "DMAx_PSEAL", "DMAx_CRS",   "DMAx_REVID", "DMAx_PLBARB", "DMAx_OPTIONS"};
  for (const char* name : globals) EXPECT_STREQ(list[i++].name, name);
  EXPECT_EQ(i, DMAX_REGS);
  EXPECT_EQ(list[DMAX_REGS - 1].offset, 0x270u);
}

TEST_F(DmaxTest, ReadsTakeTheRegisterHoldingTheOffset) {
  EXPECT_EQ(Read(kREVID), 0x00012200u);
  EXPECT_EQ(Read(kOPTIONS), 0x91800008u);
  Write(Ch(2, kSAL), 0x12345678);
  EXPECT_EQ(Read(Ch(2, kSAL)), 0x12345678u);
  // Offset 0x116 lies within 0x114 to 0x117 and yields the whole register, not a value shifted by
  // two bytes.
  EXPECT_EQ(Read(Ch(2, kSAL) + 2), 0x12345678u);  // inside the register's four bytes
  MessageCapture out;
  int handled = 1;
  // The last register starts at 0x270, so 0x300 belongs to none: the callback returns 0 and sets
  // the access status to 1.
  Read(0x300, &handled);
  EXPECT_EQ(handled, 0);
  EXPECT_EQ(access.status, 1u);
  EXPECT_TRUE(out.has(MSG_KIND_WARNING, "DMAX_Read_MMIO_Reg: bad access at offset=0x0000000000000300"));
}

TEST_F(DmaxTest, RevisionIsReadOnly) {
  MessageCapture out;
  EXPECT_EQ(Write(kREVID, 5), 0);
  EXPECT_EQ(access.status, 1u);
  EXPECT_TRUE(out.has(MSG_KIND_WARNING, "DMAX_Write_MMIO_Reg: bad access at offset=0x0000000000000240"));
  EXPECT_EQ(Read(kREVID), 0x00012200u);
}

TEST_F(DmaxTest, TransfersAdvanceTheAddressesAndSetTheStatus) {
  // One row is one transfer on channel 0. In each row cr_after has the enable bit clear and bit 31
  // set, with the width and stride bits as written. An sr_after of 0x1 is the channel's terminal
  // count; 0xD0 is error bit 4 plus code 6 in bits 5-7.
  struct Case {
    const char* what;
    uint32_t cr;  // written with the enable bit
    uint64_t sa, da;
    uint32_t ctc, dstr;
    uint64_t sa_after, da_after;
    uint32_t cr_after, sr_after;
    const char* warning;  // nullptr: none
  };
  // With striding the count is in blocks. The strided side moves by block plus stride and the
  // other by the block only, so destination striding with count 2, block 1, stride 1 moves the
  // source 2 * 8 = 16 bytes and the destination 2 * 16 = 32. A striding channel works in 8-byte
  // units whatever width was asked, which is why the last row rejects 0x1001 although byte
  // transfers take odd addresses. Rejected rows leave both addresses alone; a bad width or a zero
  // block sets no status bit either.
  const Case cases[] = {
      {"bytes", WidthCode(0), 0x1000, 0x2000, 0x4000, 0, 0x1004, 0x2004, 0x80000000, 0x1, nullptr},
      {"count 0 is 1,048,576", WidthCode(0), 0x1000, 0x2000, 0, 0, 0x101000, 0x102000, 0x80000000, 0x1, nullptr},
      {"quadwords", WidthCode(4), 0x100, 0x200, 0x3000, 0, 0x130, 0x230, 0x80000080, 0x1, nullptr},
      {"carry into the high word", WidthCode(2), 0xFFFFFFFCull, 0x1FFFFFFFCull, 0x1000, 0, 0x100000000ull,
       0x200000000ull, 0x80000040, 0x1, nullptr},
      {"source misaligned", WidthCode(3), 0x1004, 0x2000, 0x4000, 0, 0x1004, 0x2000, 0x80000060, 0xD0,
       "Source address not aligned to 8 [0x1004]"},
      {"destination misaligned", WidthCode(1), 0x1000, 0x2001, 0x4000, 0, 0x1000, 0x2001, 0x80000020, 0xD0,
       "Destination address not aligned to 2 [0x2001]"},
      {"invalid width", WidthCode(5), 0x1000, 0x2000, 0x4000, 0, 0x1000, 0x2000, 0x800000A0, 0,
       "Invalid Transfer Width (5)"},
      // 4-byte units asked: 8 taken; block 2 and stride 3 units, four times.
      {"source striding", WidthCode(2) | DMAX_CR_SRC_STRIDE, 0x1000, 0x2000, 0x4000, 0x00030002,
       0x1000 + 4 * (16 + 24), 0x2000 + 4 * 16, 0x80000440, 0x1,
       "Data Striding requires the Transfer Width to be to 8 bytes"},
      {"destination striding", WidthCode(3) | DMAX_CR_DST_STRIDE, 0x1000, 0x2000, 0x2000, 0x00010001,
       0x1000 + 2 * 8, 0x2000 + 2 * 16, 0x80000860, 0x1, nullptr},
      {"striding block 0", WidthCode(3) | DMAX_CR_SRC_STRIDE, 0x1000, 0x2000, 0x2000, 0x00010000, 0x1000, 0x2000,
       0x80000460, 0, "Data Striding block size can't be 0"},
      {"striding aligns to 8", WidthCode(0) | DMAX_CR_SRC_STRIDE, 0x1001, 0x2000, 0x2000, 1, 0x1001, 0x2000,
       0x80000400, 0xD0, "Source address not aligned to 8 [0x1001]"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each row needs a new unit: the status bits of the row before would keep channel 0 from
    // starting.
    TearDown();
    SetUp();
    Program(0, c.sa, c.da, c.ctc, c.dstr);
    MessageCapture out;
    // The write itself is accepted with 1 even where the transfer is then rejected; the rejection
    // shows in the message, the unchanged addresses and the status.
    EXPECT_EQ(Write(Ch(0, kCR), c.cr | DMAX_CR_ENABLE), 1);
    EXPECT_EQ(SA(0), c.sa_after);
    EXPECT_EQ(DA(0), c.da_after);
    EXPECT_EQ(Read(Ch(0, kCR)), c.cr_after);
    EXPECT_EQ(Read(kSR), c.sr_after);  // never busy after the write
    if (c.warning)
      EXPECT_TRUE(out.has(MSG_KIND_WARNING, c.warning)) << out.text();
    else
      EXPECT_TRUE(out.warnings().empty()) << out.text();
  }
}

TEST_F(DmaxTest, StridingOnBothSidesIsFatal) {
  Program(1, 0x1000, 0x2000, 0x1000, 0x00010001);
  MessageCapture out;
  // The conflict is found when the channel is started, not when the stride register is written.
  // The source stays put and no terminal count is set.
  Write(Ch(1, kCR), WidthCode(3) | DMAX_CR_SRC_STRIDE | DMAX_CR_DST_STRIDE | DMAX_CR_ENABLE);
  EXPECT_TRUE(
      out.has(MSG_KIND_FATAL_ERROR, "Data Striding can't be enabled on both source & destination at the same time"))
      << out.text();
  EXPECT_EQ(SA(1), 0x1000u);
  EXPECT_EQ(Read(kSR) & DMAX_SR_TC(1), 0u);
}

TEST_F(DmaxTest, StatusMustBeClearedBeforeTheChannelRunsAgain) {
  const char* kStatusWarning = "DMA Channel Status bits should be cleared before the channel is re-programmed";
  // A ctc of 0x1000 is one byte, so each run that really happens moves the addresses by exactly
  // one and can be counted.
  Program(3, 0x1000, 0x2000, 0x1000);
  Write(Ch(3, kCR), DMAX_CR_ENABLE);
  ASSERT_EQ(SA(3), 0x1001u);
  ASSERT_EQ(Read(kSR), DMAX_SR_TC(3));
  {
    MessageCapture out;
    Write(Ch(3, kCR), DMAX_CR_ENABLE);
    EXPECT_TRUE(out.has(MSG_KIND_WARNING, kStatusWarning));
    EXPECT_EQ(SA(3), 0x1001u);  // not started
    // The other address registers warn the same way.
    out.clear();
    // The warning does not drop the value: the last run below ends at 0x3001, one byte after the
    // address written here.
    Write(Ch(3, kDAL), 0x3000);
    EXPECT_TRUE(out.has(MSG_KIND_WARNING, kStatusWarning));
  }
  // Status bits are cleared by writing ones to them. This alone starts nothing, since a run would
  // have set the terminal count again before the next read.
  Write(kSR, DMAX_SR_TC(3));
  EXPECT_EQ(Read(kSR), 0u);
  // The addresses continue from where the first run left them and the count is still in its
  // register, so the enable bit is all a second run needs.
  Write(Ch(3, kCR), DMAX_CR_ENABLE);
  EXPECT_EQ(SA(3), 0x1002u);
  EXPECT_EQ(DA(3), 0x3001u);
}

// Leftover status is judged per channel: channel 1's terminal count is still set when channel 0
// starts, and does not hold it back.
TEST_F(DmaxTest, OneChannelStartsPerCallFirstEligibleFirst) {
  Program(0, 0x1000, 0x2000, 0x1000);
  Program(1, 0x5000, 0x6000, 0x1000);
  // Channel 1 enabled first: it runs on its own write.
  Write(Ch(1, kCR), DMAX_CR_ENABLE);
  EXPECT_EQ(SA(1), 0x5001u);
  // Channel 1 is done (enable cleared), so channel 0's write runs channel 0.
  Write(Ch(0, kCR), DMAX_CR_ENABLE);
  EXPECT_EQ(SA(0), 0x1001u);
  EXPECT_EQ(SA(1), 0x5001u);
  EXPECT_EQ(Read(kSR), DMAX_SR_TC(0) | DMAX_SR_TC(1));
}

TEST_F(DmaxTest, CountOutOfRangeWarnsAndStays) {
  MessageCapture out;
  // 0xFFFFF is the largest value taken without a message. One more draws the warning, yet the
  // write returns 1 and the register keeps the value.
  EXPECT_EQ(Write(Ch(2, kCTC), 0x100000), 1);
  EXPECT_TRUE(out.has(MSG_KIND_WARNING, "Invalid Transfer Count selected on DMAX channel 2 (must be in [0..1048575])"));
  EXPECT_EQ(Read(Ch(2, kCTC)), 0x100000u);
  out.clear();
  Write(Ch(2, kCTC), 0xFFFFF);
  EXPECT_TRUE(out.warnings().empty());
}

TEST_F(DmaxTest, LockedChannelRefusesControlAndResume) {
  struct Case {
    uint64_t offset;
    uint64_t value;
    int result;
    const char* warning;
  };
  // The rows share one unit and depend on their order: the first locks channel 3, which is what
  // makes the next two fail. A locked channel refuses with 0 and stores nothing, whereas an
  // invalid value for the lock or the command attribute only warns and returns 1.
  const Case cases[] = {
      {Ch(3, kCHLOCK), 1, 1, nullptr},
      {Ch(3, kSGC), 0, 0, "Writing to the Scatter/Gather Control register is not allowed while the channel is locked"},
      {Ch(3, kCHRES), 7, 0, "Writing to the Channel Resume register is not allowed while the channel is locked"},
      {Ch(3, kCHLOCK), 2, 1, "Invalid value (0x2) written to channel 3's Lock Status Register"},
      {Ch(1, kSGCA), 5, 1, "Invalid value (0x5) written to channel 1's Command Attribute Register"},
      {Ch(1, kSGCA), 1, 1, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.offset);
    MessageCapture out;
    EXPECT_EQ(Write(c.offset, c.value), c.result);
    if (c.warning)
      EXPECT_TRUE(out.has(MSG_KIND_WARNING, c.warning)) << out.text();
    else
      EXPECT_TRUE(out.warnings().empty()) << out.text();
  }
  EXPECT_EQ(d->channel[3].SGC, 0u);
  EXPECT_EQ(d->channel[3].CHRES, 0u);
  EXPECT_EQ(d->channel[3].CHLOCK, 2u);  // stored all the same
  EXPECT_EQ(d->channel[1].SGCA, 1u);
}

TEST_F(DmaxTest, ErrorAddressesWaitForTheErrorsToClear) {
  MessageCapture out;
  Program(0, 0x1001, 0x2000, 0x1000);
  // Width code 1 means 2-byte units, and the source 0x1001 is odd.
  Write(Ch(0, kCR), WidthCode(1) | DMAX_CR_ENABLE);  // misaligned: channel 0's error bit
  ASSERT_NE(Read(kSR) & DMAX_SR_ERROR(0), 0u);
  out.clear();
  EXPECT_EQ(Write(kPMEAH, 0x77), 0);
  EXPECT_TRUE(out.has(MSG_KIND_WARNING, "Master Error Address can't be set unless all error status bits are cleared"));
  EXPECT_EQ(Read(kPMEAH), 0u);
  Write(kSR, 0xFFFFFFFF);
  EXPECT_EQ(Write(kPMEAH, 0x77), 1);
  EXPECT_EQ(Read(kPMEAH), 0x77u);

  out.clear();
  // Unlike the master status register, this one holds what is written: a one sets the error bit,
  // and writing zero takes it away again.
  Write(kPSE, 1u << 5);
  EXPECT_EQ(Write(kPSEAH, 0x55), 0);
  EXPECT_TRUE(out.has(MSG_KIND_WARNING, "Slave Error Address can't be set unless all error status bits are cleared"));
  Write(kPSE, 0);
  EXPECT_EQ(Write(kPSEAH, 0x55), 1);
  EXPECT_EQ(Read(kPSEAH), 0x55u);
}

TEST_F(DmaxTest, ScatterGatherChainOfZeroDescriptorsRunsOneMegabyteFromZero) {
  // The descriptor address has to be in place first, because the write to the control register
  // below runs the chain. 0x40 meets the 64-byte alignment rule.
  Write(Ch(2, kSGL), 0x40);
  EXPECT_EQ(Write(Ch(2, kSGC), 1), 1);
  // The descriptor (all zeros) is loaded: one-byte units, count 1,048,576
  // from address 0, no link: the chain ends.
  EXPECT_EQ(SA(2), 0x100000u);
  EXPECT_EQ(DA(2), 0x100000u);
  EXPECT_EQ(d->channel[2].SGC, 0u);
  EXPECT_EQ(d->channel[2].CR, 0u);
  // A plain transfer would leave its terminal count here; this chain ends with neither that bit
  // nor the active bit.
  EXPECT_EQ(Read(kSR), 0u);
}

TEST_F(DmaxTest, MisalignedDescriptorTableStopsWithCodeSeven) {
  // 0x20 is 32, halfway between two 64-byte boundaries.
  Write(Ch(0, kSGL), 0x20);
  MessageCapture out;
  Write(Ch(0, kSGC), 1);
  EXPECT_TRUE(out.has(MSG_KIND_WARNING, "Addresses of Scatter/Gather Descriptor Tables must be 64 byte aligned"));
  // Error bit 4, code 7 in bits 5-7, the active bit left set.
  EXPECT_EQ(Read(kSR), 0xF0u | DMAX_SR_SG_ACTIVE(0));
  EXPECT_EQ(d->channel[0].CR & DMAX_CR_ENABLE, 0u);
  EXPECT_EQ(d->channel[0].SGC, 0u);
}

TEST_F(DmaxTest, StatusWriteOfTheChannelsOwnBitResumesAWaitingChain) {
  struct Case {
    uint64_t write;
    bool resumes;
  };
  // Only the exact value of the channel's own terminal count bit resumes the chain. 0x3 contains
  // that bit but also channel 1's, and the chain goes on waiting.
  for (const Case& c : {Case{0x1, true}, Case{0x3, false}, Case{0x2, false}}) {
    SCOPED_TRACE(c.write);
    TearDown();
    SetUp();
    // A chain stopped after a transfer with its terminal count: active,
    // enabled, waiting for the guest.
    d->SR = DMAX_SR_SG_ACTIVE(0) | DMAX_SR_TC(0);
    d->channel[0].CR = DMAX_CR_ENABLE;
    d->channel[0].SGC = 1;
    EXPECT_EQ(Write(kSR, c.write), 1);
    // The descriptor address was never set, so a resumed chain loads the all-zero descriptor at 0
    // and runs 1,048,576 bytes, to 0x100000. A chain still waiting has not moved from 0.
    EXPECT_EQ(SA(0), c.resumes ? 0x100000u : 0u);
    EXPECT_EQ((Read(kSR) & DMAX_SR_SG_ACTIVE(0)) != 0, !c.resumes);
  }
}

TEST_F(DmaxTest, DescriptorRegistersRefuseWritesWhileBusy) {
  // Busy is set by hand because a started transfer is finished before its register write returns,
  // so no sequence of writes here would leave it visible.
  d->SR = DMAX_SR_BUSY(1);
  MessageCapture out;
  EXPECT_EQ(Write(Ch(1, kSGH), 0x10), 0);
  EXPECT_EQ(Write(Ch(1, kSGC), 0), 0);
  EXPECT_EQ(
      out.count("Scatter/Gather Descriptor Address & Configuration Registers can't be set while the channel is busy"),
      2);
  EXPECT_EQ(d->channel[1].SGH, 0u);
  out.clear();
  Write(Ch(1, kCR), 0);
  EXPECT_TRUE(out.has(MSG_KIND_WARNING, "Channels registers shouldn't be written to until the channel becomes idle"));
  out.clear();
  Write(Ch(1, kSAL), 0);  // enable clear: no idle warning for the others
  EXPECT_TRUE(out.warnings().empty());
}

TEST(DmaxInit, WindowOfAnotherSizeHasNoUnit) {
  MessageCapture out;
  // 0x1000 to 0x2FFF is 0x2000 bytes, twice the required size. No unit is made, so there is none
  // to quit.
  EXPECT_EQ(dmax_INIT_MMAPI_FUNCTION("dmax", nullptr, nullptr, 0x1000, 0x2FFF), nullptr);
  EXPECT_TRUE(out.has(MSG_KIND_FATAL_ERROR,
                      "dmax_INIT_MMAPI_FUNCTION: MMIO Address Space does not conform to Ardun Specs (start = 0x1000, "
                      "end = 0x2fff. Size should be 0x1000 bytes)"))
      << out.text();
}

TEST_F(DmaxTest, WindowAccessDebugLines) {
  DebugFlag_Set(DEBUG_Q7RN, 1);
  MessageCapture out;
  Write(Ch(0, kSAL), 0x44);
  Read(Ch(0, kSAL));
  // Switched off before the checks, so the flag does not carry over into later tests. The lines
  // give the offset in the window, 0x14, not the full address 0x1014.
  DebugFlag_Set(DEBUG_Q7RN, 0);
  const std::vector<std::string> lines = out.debug_texts("Q7RN");
  const std::vector<std::string> expected = {
      "dmax_WRITE_MMAPI_FUNCTION: MMIO Reg at offset 0x0000000000000014 changed from 0x0000000000000000 to "
      "0x0000000000000044",
      "dmax_READ_MMAPI_FUNCTION: MMIO Reg at offset 0x0000000000000014 read"};
  EXPECT_EQ(lines, expected);
}

// The guest's road: the chip's window, its top level, PLB5.
constexpr uint64_t kChipStart = 0x10000000000ull;
constexpr uint64_t kChipEnd = 0x1FFFFFFFFFFull;
// Folds a 64-bit chip address into the chip's 40-bit guest window: the top four bits move down to
// bits 36-39 and the rest stays. 0x4000004502000000 becomes 0x4502000000 and, with the start
// added, 0x14502000000. Bits 40-59 of the chip address must be clear, or the result falls outside
// the window.
uint64_t GuestAddress(uint64_t chip) { return kChipStart + ((chip & ~(0xFull << 60)) | ((chip >> 60) << 36)); }

TEST(DmaxOnThePlb5, GuestReachesTheRegisters) {
  DeviceMachine m;
  m.machine()->ardun_present = 1;
  auto* chip = static_cast<ARDUN*>(MemMap_Define(m.mcm(), "ARDUN", &ARDUN_MMAPI, kChipStart, kChipEnd, nullptr));
  ASSERT_NE(chip, nullptr);
  m.mcm()->ardun = chip;
  MemMapAccess access{0, 0, m.client()};
  uint64_t v = 0;
  ASSERT_EQ(ARDUN_MMAPI.read(&access, chip, GuestAddress(ARDUN_DMAX_START + kREVID), &v, 4, 0), 1);
  EXPECT_EQ(v, 0x00012200u);
  const uint64_t sal = ARDUN_DMAX_START + Ch(0, kSAL);
  // 0x2000 is a count of two bytes, so the source goes from 0x800 to 0x802. The registers not
  // written here are still zero, which makes the destination address 0.
  ASSERT_EQ(ARDUN_MMAPI.write(&access, chip, GuestAddress(ARDUN_DMAX_START + Ch(0, kCTC)), 0x2000, 4, 0), 1);
  ASSERT_EQ(ARDUN_MMAPI.write(&access, chip, GuestAddress(sal), 0x800, 4, 0), 1);
  ASSERT_EQ(ARDUN_MMAPI.write(&access, chip, GuestAddress(ARDUN_DMAX_START + Ch(0, kCR)), 1, 4, 0), 1);
  ASSERT_EQ(ARDUN_MMAPI.read(&access, chip, GuestAddress(sal), &v, 4, 0), 1);
  EXPECT_EQ(v, 0x802u);
  m.mcm()->ardun = nullptr;
}

// The engine of a whole chip, programmed and its memory read back in chip
// addresses: the two memory controllers' windows are its memory.
class DmaxChip : public ::testing::Test {
 protected:
  void SetUp() override {
    m.machine()->ardun_present = 1;
    chip = static_cast<ARDUN*>(MemMap_Define(m.mcm(), "ARDUN", &ARDUN_MMAPI, kChipStart, kChipEnd, nullptr));
    ASSERT_NE(chip, nullptr);
    m.mcm()->ardun = chip;
  }
  void TearDown() override { m.mcm()->ardun = nullptr; }
  // Returns the callback's result so that callers can assert on it; 1 means the write was taken.
  int Put(uint64_t chip_address, uint64_t v, int length = 4) {
    MemMapAccess access{0, 0, m.client()};
    return ARDUN_MMAPI.write(&access, chip, GuestAddress(chip_address), v, length, 0);
  }
  uint64_t Get(uint64_t chip_address, int length = 4) {
    MemMapAccess access{0, 0, m.client()};
    uint64_t v = 0;
    EXPECT_EQ(ARDUN_MMAPI.read(&access, chip, GuestAddress(chip_address), &v, length, 0), 1);
    return v;
  }
  // Stores single bytes so that a pattern can begin at an odd address such as 0x1003.
  void PutBytes(uint64_t chip_address, const std::vector<uint8_t>& bytes) {
    for (size_t i = 0; i < bytes.size(); ++i) ASSERT_EQ(Put(chip_address + i, bytes[i], 1), 1);
  }
  std::vector<uint8_t> GetBytes(uint64_t chip_address, size_t n) {
    std::vector<uint8_t> bytes;
    for (size_t i = 0; i < n; ++i) bytes.push_back(static_cast<uint8_t>(Get(chip_address + i, 1)));
    return bytes;
  }
  // With channel 0 this also reaches the global registers, as Ch(0, kSR) is just kSR; the copy
  // test clears the status that way.
  void Reg(int c, uint64_t reg, uint64_t v) { ASSERT_EQ(Put(ARDUN_DMAX_START + Ch(c, reg), v), 1); }
  // A 64-byte descriptor: the words the chain loads.
  void Descriptor(uint64_t at, uint32_t cr, uint32_t ctc, uint64_t sa, uint64_t da, uint64_t next) {
    // Words 0 and 1 are control and count, 4 to 9 the high and low halves of source, destination
    // and next descriptor. The six without an initializer are zero. Callers that link to another
    // descriptor also set bit 0 of ctc.
    const uint32_t w[16] = {cr, ctc, 0, 0, static_cast<uint32_t>(sa >> 32), static_cast<uint32_t>(sa),
                            static_cast<uint32_t>(da >> 32), static_cast<uint32_t>(da),
                            static_cast<uint32_t>(next >> 32), static_cast<uint32_t>(next)};
    for (int i = 0; i < 16; ++i) ASSERT_EQ(Put(at + 4u * i, w[i]), 1);
  }

  DeviceMachine m;
  ARDUN* chip = nullptr;
};

// Steps of 7 do not repeat within 256 bytes because 7 is odd, so a byte fetched from a wrong
// offset shows up. Seed 1 gives 1, 8, 15 and so on.
std::vector<uint8_t> Pattern(size_t n, uint8_t seed) {
  std::vector<uint8_t> bytes(n);
  for (size_t i = 0; i < n; ++i) bytes[i] = static_cast<uint8_t>(seed + 7 * i);
  return bytes;
}

TEST_F(DmaxChip, TransfersCopyTheBytesBetweenTheMemoryWindows) {
  // The second memory controller's window in chip addresses; the guest sees it at 0x12000000000.
  const uint64_t mc1 = 0x2000002000000000ull;
  struct Case {
    const char* what;
    uint32_t cr;
    uint32_t ctc;
    uint32_t dstr;
    uint64_t sa, da;
    size_t span;                    // bytes compared at the destination
    std::vector<size_t> copied;     // the source offsets each destination byte holds, or none
  };
  std::vector<size_t> straight(24), strided;
  for (size_t i = 0; i < 24; ++i) straight[i] = i;
  // Source striding with 8-byte units: block 1 unit, stride 1 unit, three
  // times: bytes 0-7, 16-23 and 32-39 land one after another.
  for (size_t b : {0u, 16u, 32u})
    for (size_t i = 0; i < 8; ++i) strided.push_back(b + i);
  // Counts start at bit 12: 0x18000 is 24 bytes, 0x6000 is 6 words or 24 bytes, 0x2000 is 2
  // quadwords or 32 bytes, and 0x3000 is 3 blocks of 8. The strided row reads up to source offset
  // 39, inside the 64-byte pattern. An empty copied list means the bytes arrive in source order.
  const Case cases[] = {
      {"bytes, odd addresses", WidthCode(0), 0x18000, 0, 0x1003, 0x5001, 24, straight},
      {"words into the second controller", WidthCode(2), 0x6000, 0, 0x2000, mc1 + 0x100, 24, straight},
      {"quadwords", WidthCode(4), 0x2000, 0, 0x3000, 0x7000, 32, {}},
      {"source striding", WidthCode(3) | DMAX_CR_SRC_STRIDE, 0x3000, 0x00010001, 0x4000, 0x8000, 24, strided},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::vector<uint8_t> source = Pattern(64, static_cast<uint8_t>(c.sa));
    PutBytes(c.sa, source);
    Reg(0, kSAH, c.sa >> 32);
    Reg(0, kSAL, c.sa & 0xFFFFFFFF);
    Reg(0, kDAH, c.da >> 32);
    Reg(0, kDAL, c.da & 0xFFFFFFFF);
    Reg(0, kCTC, c.ctc);
    Reg(0, kDSTR, c.dstr);
    Reg(0, kCR, c.cr | DMAX_CR_ENABLE);
    std::vector<uint8_t> want;
    if (c.copied.empty())
      want.assign(source.begin(), source.begin() + static_cast<long>(c.span));
    else
      for (size_t at : c.copied) want.push_back(source[at]);
    EXPECT_EQ(GetBytes(c.da, c.span), want);
    // Nothing past the transfer changed.
    EXPECT_EQ(Get(c.da + c.span, 1), 0u);
    // Without this the next row's enable write would only warn and copy nothing, since the rows
    // share one channel.
    Reg(0, kSR, DMAX_SR_TC(0));
  }
}

TEST_F(DmaxChip, ChainsLoadTheirDescriptorsFromMemory) {
  // Two descriptors: eight bytes 0x1000 -> 0x9000 linking to the second,
  // sixteen bytes 0x1100 -> 0x9100 ending the chain.
  PutBytes(0x1000, Pattern(8, 1));
  PutBytes(0x1100, Pattern(16, 2));
  // 0x8000 is 8 bytes and the added 1 is the link bit. The next address, 0x440, is one 64-byte
  // descriptor further on and so keeps the alignment rule.
  Descriptor(0x400, WidthCode(0), 0x00008000 | 1, 0x1000, 0x9000, 0x440);
  Descriptor(0x440, WidthCode(0), 0x00010000, 0x1100, 0x9100, 0);
  Reg(1, kSGL, 0x400);
  Reg(1, kSGC, 1);
  EXPECT_EQ(GetBytes(0x9000, 8), Pattern(8, 1));
  EXPECT_EQ(GetBytes(0x9100, 16), Pattern(16, 2));
  // The registers show the last descriptor's run: 0x1100 + 16 = 0x1110.
  EXPECT_EQ(Get(ARDUN_DMAX_START + Ch(1, kSAL)), 0x1110u);
  EXPECT_EQ(Get(ARDUN_DMAX_START + Ch(1, kSGC)), 0u);
  EXPECT_EQ(Get(ARDUN_DMAX_START + kSR) & DMAX_SR_SG_ACTIVE(1), 0u);
}

TEST_F(DmaxChip, AChainThatPointsAtItselfStopsAndUnitsAreNotWritten) {
  // The next address is the descriptor's own, so without the engine's limit of 4096 descriptors
  // the register write that starts the chain would never return.
  Descriptor(0x400, WidthCode(0), 0x00001000 | 1, 0x1000, 0x9000, 0x400);
  {
    MessageCapture out;
    Reg(2, kSGL, 0x400);
    Reg(2, kSGC, 1);
    EXPECT_TRUE(out.has(MSG_KIND_WARNING, "DMAX channel 2: scatter/gather chain stopped after 4096 descriptors"))
        << out.text();
  }
  // Stopping at the limit also takes the channel out of its active and busy states, unlike the
  // misaligned table, which leaves the active bit set.
  EXPECT_EQ(Get(ARDUN_DMAX_START + kSR) & (DMAX_SR_SG_ACTIVE(2) | DMAX_SR_BUSY(2)), 0u);
  EXPECT_EQ(Get(ARDUN_DMAX_START + Ch(2, kSGC)), 0u);
  // A transfer aimed past the memory windows (the NVRAM down the buses)
  // moves no byte there.
  const uint64_t nvram = 0x4000004502000000ull;
  // The source is all ones so that a byte written to the zero-filled target would be noticed.
  PutBytes(0x2000, std::vector<uint8_t>(8, 0xFF));
  Reg(3, kSAL, 0x2000);
  Reg(3, kDAH, nvram >> 32);
  Reg(3, kDAL, nvram & 0xFFFFFFFF);
  Reg(3, kCTC, 0x00008000);
  Reg(3, kCR, WidthCode(0) | DMAX_CR_ENABLE);
  // The engine still counts the transfer as done: the low half of the destination goes from
  // 0x02000000 to 0x02000008 though no byte was stored.
  EXPECT_EQ(Get(ARDUN_DMAX_START + Ch(3, kDAL)), (nvram + 8) & 0xFFFFFFFF);
  EXPECT_EQ(Get(nvram, 8), 0u);
}

}  // namespace
