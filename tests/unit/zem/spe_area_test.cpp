// The SPE register areas as the PowerPC side reaches them through the MCM's
// memory map: the decode into SPEs and areas, the local-store window, the
// mailboxes and signal registers, run control, the privileged images, the
// SLB and the channel restore.
#include <gtest/gtest.h>

#include <string>

#include "common/utils/guest_endian.h"
#include "tests/support/machine_rig.h"
#include "tests/support/message_capture.h"
#include "tests/unit/zem/zem_test_support.h"
#include "zem/apu/apu_record.h"
#include "zem/chip/mfc/mfc.h"
#include "zem/chip/vorn_chip.h"

using pell_test::MachineRig;
using pell_test::MessageCapture;
using zem_test::ChipAccess;
using zem_test::Contains;

namespace {

// Base of the SPE areas on MCM 0. Each SPE takes a block of 0x80000 from here: local store at +0,
// the problem area at +0x40000 and the PRIV2 area at +0x60000. The expected messages spell out
// full addresses, so they change with this value.
constexpr uint64_t kBase = 0x20000000000ull;

// A chip of `spes` SPEs with the addresses of their areas.
class SpeFixture {
 public:
  // The `partial_good` mask has its lowest bit for SPE 7 when there are eight SPEs: "0xFE" takes
  // away SPE 7 and leaves SPE 0 usable.
  explicit SpeFixture(int spes = 8, const char* partial_good = "0xFF")
      : rig_("m", {{"vorn/number_of_spes", std::to_string(spes)}, {"vorn/partial_good", partial_good}}),
        spes_(spes),
        io_(rig_.machine()->mcms[0]) {}
  uint64_t ls(int n) const { return kBase + static_cast<uint64_t>(n) * 0x80000; }
  uint64_t problem(int n) const { return ls(n) + 0x40000; }
  uint64_t priv2(int n) const { return ls(n) + 0x60000; }
  // The PRIV1 areas are not inside the SPE blocks but follow the last one, 0x2000 apart, so their
  // place depends on the number of SPEs. With eight, priv1(7) is kBase + 0x400000 + 0xE000.
  uint64_t priv1(int n) const { return kBase + static_cast<uint64_t>(spes_) * 0x80000 + static_cast<uint64_t>(n) * 0x2000; }
  ZEM_VORN* chip() const { return rig_.machine()->mcms[0]->chip; }
  APU_t* spu(int n) const { return chip()->spes[n].spu; }
  SPUComplexData* mfc(int n) const { return chip()->spes[n].mfc; }
  ChipAccess& io() { return io_; }
  // Use this and write() only for accesses that must succeed, which the chip reports as 1. Tests
  // of refused accesses go through io() and check for 0 themselves.
  uint64_t read(uint64_t address, int length) {
    uint64_t v = 0;
    EXPECT_EQ(io_.read(address, length, &v), 1) << std::hex << address;
    return v;
  }
  void write(uint64_t address, int length, uint64_t value) {
    EXPECT_EQ(io_.write(address, length, value), 1) << std::hex << address;
  }

 private:
  // Must stay declared before io_: members are initialised in declaration order, and io_ is built
  // from this rig's machine.
  MachineRig rig_;
  int spes_;
  ChipAccess io_;
};

TEST(SpeArea, LocalStoreWindowNeedsTheAccessBit) {
  SpeFixture f;
  MessageCapture capture;
  uint64_t v = 0;
  // Nothing has written MFC_SR1 yet, so its access bit is clear and the window refuses both
  // directions.
  EXPECT_EQ(f.io().read(f.ls(0) + 0x100, 4, &v), 0);
  EXPECT_TRUE(Contains(capture.warnings(),
                       "SPE0: LS_MAP_Read: MMIO Read for SPU Local Store failed.  Local Store access is disabled "
                       "(MFC_SR1=0x0)"));
  EXPECT_EQ(f.io().write(f.ls(0) + 0x100, 4, 1), 0);
  EXPECT_TRUE(Contains(capture.warnings(), "SPE0: LS_MAP_Write: MMIO Write to SPU Local Store failed."));
  // The refused store was the word 1 at 0x100. In big-endian order its only nonzero byte would
  // land at 0x103, so this is the byte that would show a leak.
  EXPECT_EQ(f.spu(0)->ls[0x103], 0);
}

TEST(SpeArea, LocalStoreWindowIsBigEndianAndWrapsEachByte) {
  SpeFixture f;
  f.write(f.priv1(1), 8, 1);  // MFC_SR1: local-store access
  f.write(f.ls(1) + 0x100, 8, 0x0102030405060708ull);
  struct Case {
    uint64_t offset;
    int length;
    uint64_t want;
  } cases[] = {
      {0x100, 1, 0x01}, {0x107, 1, 0x08}, {0x100, 2, 0x0102}, {0x104, 4, 0x05060708}, {0x100, 8, 0x0102030405060708ull},
  };
  // The reads take pieces of the doubleword at 0x100 at different widths. Four bytes at 0x104 must
  // give 0x05060708, the low half, whatever the host's own byte order.
  for (const Case& c : cases) EXPECT_EQ(f.read(f.ls(1) + c.offset, c.length), c.want) << std::hex << c.offset;
  EXPECT_EQ(guest::ld64(&f.spu(1)->ls[0x100]), 0x0102030405060708ull);
  // The SPE's neighbour is untouched.
  EXPECT_EQ(f.spu(0)->ls[0x100], 0);

  // An access that runs off the end of local store wraps to its start
  // instead of touching what lies behind it.
  f.write(f.ls(1) + 0x3FFFC, 8, 0xA1A2A3A4B1B2B3B4ull);
  // Local store is 0x40000 bytes, so only the first four bytes of the store fit at 0x3FFFC. The
  // other four would start at 0x40000, which folds to 0.
  EXPECT_EQ(guest::ld32(&f.spu(1)->ls[0x3FFFC]), 0xA1A2A3A4u);
  EXPECT_EQ(guest::ld32(&f.spu(1)->ls[0]), 0xB1B2B3B4u);
  EXPECT_EQ(f.read(f.ls(1) + 0x3FFFC, 8), 0xA1A2A3A4B1B2B3B4ull);

  // A smaller limit folds the window.
  f.write(f.priv2(1) + 0x4058, 8, 0x7FFF);  // SPU_LSLR
  EXPECT_EQ(f.read(f.priv2(1) + 0x4058, 8), 0x7FFFu);
  // With the limit at 0x7FFF the offset 0x8100 becomes 0x8100 & 0x7FFF = 0x100, where the first
  // doubleword of this test still lies. The wrapped store above changed only bytes 0 to 3 at the
  // start.
  EXPECT_EQ(f.read(f.ls(1) + 0x8100, 8), 0x0102030405060708ull);
}

TEST(SpeArea, LocalStoreWriteOfOddLengthIsRefused) {
  SpeFixture f;
  // Access is switched on first, so that the refusal below can come only from the length.
  f.write(f.priv1(0), 8, 1);
  MessageCapture capture;
  EXPECT_EQ(f.io().write(f.ls(0) + 0x10, 3, 0xFFFFFF), 0);
  EXPECT_TRUE(Contains(capture.fatals(), "SPE0: LS_MAP_Write: Unexpected length 3"));
  EXPECT_EQ(f.spu(0)->ls[0x10], 0);
}

TEST(SpeArea, BadAccessesAreRefusedWithTheirMessages) {
  SpeFixture f(8, "0xFE");
  struct Case {
    uint64_t address;
    int length;
    bool write;
    // Chooses the list searched for the text: fatal messages or warnings. Wrong lengths and SPEs
    // that are not available are fatal, while bad offsets and unsupported fields only warn. The
    // access returns 0 in both cases.
    bool fatal;
    const char* text;
  } cases[] = {
      {f.problem(0) + 0x4024, 2, false, true,
       "SPU_AREA_Read(PROBLEM AREA) Length should be 4 or 8 ADDR=0x0000020000044024 LEN=2"},
      {f.priv1(0), 2, true, true, "SPU_AREA_Write(PRIV1 AREA) Length should be 4 or 8 ADDR=0x0000020000400000 LEN=2"},
      {f.priv2(0) + 0x1108, 1, false, true,
       "SPU_AREA_Read(PRIV2 AREA) Length should be 4 or 8 ADDR=0x0000020000061108 LEN=1"},
      {f.problem(7) + 0x4024, 4, false, true,
       "SPU_AREA_Read (PROBLEM AREA) spuid=7 is not available, address=0x00000200003C4024"},
      {f.priv1(7), 8, true, true, "SPU_AREA_Write (PRIV1 AREA) spuid=7 is not available, address=0x000002000040E000"},
      {f.problem(0) + 0x4020, 4, false, false, "SPE0: SPUAREA_PROB_Read: bad access at offset=0x00004020"},
      {f.problem(0) + 0x3004, 4, false, false, "SPE0: SPUAREA_PROB_Read: bad access at offset=0x00003004"},
      {f.problem(0) + 0x4014, 4, true, false, "SPE0: SPUAREA_PROB_Write: bad access at offset=0x00004014"},
      {f.priv1(0) + 0x28, 8, true, false, "SPE0: SPUAREA_PRIV1_Write: bad access at offset=0x0000000000000028"},
      {f.priv1(0) + 0x28, 8, false, false, "SPE0: SPUAREA_PRIV1_Read: bad access at offset=0x00000028"},
      {f.priv2(0) + 0x10, 8, false, false, "SPE0: SPUAREA_PRIV2_Read: bad access at offset=0x00000010"},
      {f.priv1(0) + 0x18, 8, true, false, "SPE0: SPUAREA_PRIV1_Write: bad access at offset=0x0000000000000018"},
      {f.priv1(0) + 0x1018, 8, false, false,
       "SPE0: SPUAREA_PRIV1_Read: Simulator does not support reads of field 'SPU_ERR_Mask' yet"},
      {f.priv1(0) + 0x1000, 8, true, false,
       "SPE0: SPUAREA_PRIV1_Write: Access to ECC register 'SPU_ECC_Cntl' in not supported in simulator yet."},
      {f.problem(0) + 0x4024, 4, true, false,
       "SPE0: SPUAREA_PROB_Write: Problem State Memory Write : Simulator does not support writes of field "
       "'SPU_Status'"},
      {f.priv2(0) + 0x4000, 8, true, false,
       "SPE0: SPUAREA_PRIV2_Write: Access to field 'SPU_Out_Intr_Mbox' in not supported in simulator yet."},
  };
  for (const Case& c : cases) {
    // A new capture for each case, so that a message left by an earlier case cannot satisfy this
    // one.
    MessageCapture capture;
    uint64_t v = 0;
    const int ok = c.write ? f.io().write(c.address, c.length, 0) : f.io().read(c.address, c.length, &v);
    EXPECT_EQ(ok, 0) << c.text;
    EXPECT_TRUE(Contains(c.fatal ? capture.fatals() : capture.warnings(), c.text)) << c.text;
  }
}

TEST(SpeArea, EightByteLoadOverRunControlFailsAtTheGap) {
  SpeFixture f;
  // 0x21 joins the local-store access bit 0x1 with the run bit 0x20.
  f.write(f.priv1(0), 8, 0x21);
  f.write(f.problem(0) + 0x401C, 4, 2);  // value 2 starts nothing but is kept
  EXPECT_EQ(f.read(f.problem(0) + 0x401C, 4), 2u);
  MessageCapture capture;
  uint64_t v = 1;
  // The second word of this load would be 0x4020, which has no register. The whole load then fails
  // although 0x401C alone is readable, and the warning names the offset where the access began,
  // not the gap.
  EXPECT_EQ(f.io().read(f.problem(0) + 0x401C, 8, &v), 0);
  EXPECT_TRUE(Contains(capture.warnings(), "SPE0: SPUAREA_PROB_Read: bad access at offset=0x0000401C"));
}

TEST(SpeArea, InboundMailboxFillsAndKeepsTheNewestSlot) {
  SpeFixture f;
  const uint64_t stat = f.problem(2) + 0x4014;
  EXPECT_EQ(f.read(stat, 4), 0x400u);  // four free slots, both outbound mailboxes empty
  const uint32_t values[] = {0x11, 0x22, 0x33, 0x44, 0x55};
  // The free-slot count sits from bit 8 up, so each write takes 0x100 off the status until it
  // reaches 0. The fifth write finds no free slot and leaves it at 0, yet the write itself still
  // succeeds.
  const uint64_t want_stat[] = {0x300, 0x200, 0x100, 0, 0};
  for (int i = 0; i < 5; ++i) {
    f.write(f.problem(2) + 0x400C, 4, values[i]);
    EXPECT_EQ(f.read(stat, 4), want_stat[i]) << i;
  }
  APU_t* spu = f.spu(2);
  EXPECT_EQ(MFC_InMboxCount(spu), 4u);
  // The fifth value replaces the newest entry: 0x55 stands where 0x44 was, and the three older
  // entries keep their order.
  const uint32_t want_slots[] = {0x11, 0x22, 0x33, 0x55};
  for (uint32_t i = 0; i < 4; ++i) EXPECT_EQ(MFC_InMboxSlot(spu, i), want_slots[i]) << i;
  // The first entry raised the mailbox event.
  EXPECT_EQ(spu->event_status & SPU_EVENT_IN_MBOX, SPU_EVENT_IN_MBOX);
}

TEST(SpeArea, OutboundMailboxesShowInTheStatusAndEmptyOnRead) {
  SpeFixture f;
  APU_t* spu = f.spu(0);
  // The SPU wrote both outbound mailboxes.
  guest::st32(spu->channel[MFC_CH_WR_OUT_MBOX].data, 0x1234);
  // The count of an outbound mailbox channel is the room left for the SPU to write: 0 means the
  // mailbox is full, 1 that it is empty. Setting data and count by hand stands for the SPU's own
  // channel write.
  spu->channel[MFC_CH_WR_OUT_MBOX].count = 0;
  guest::st32(spu->channel[MFC_CH_WR_OUT_INTR_MBOX].data, 0x5678);
  spu->channel[MFC_CH_WR_OUT_INTR_MBOX].count = 0;
  // 0x10401 is made of 0x1 for the full outbound mailbox, 0x400 for four free inbound slots and
  // 0x10000 for the full interrupt mailbox.
  EXPECT_EQ(f.read(f.problem(0) + 0x4014, 4), 0x10401u);
  EXPECT_EQ(f.read(f.problem(0) + 0x4004, 4), 0x1234u);
  // The load has a side effect: it empties the mailbox, gives the SPU its room back and raises the
  // event checked next.
  EXPECT_EQ(spu->channel[MFC_CH_WR_OUT_MBOX].count, 1);
  EXPECT_EQ(spu->event_status & SPU_EVENT_OUT_MBOX_READ, SPU_EVENT_OUT_MBOX_READ);
  // The first word of the interrupt mailbox reads 0 and leaves it full.
  EXPECT_EQ(f.read(f.priv2(0) + 0x4000, 4), 0u);
  EXPECT_EQ(spu->channel[MFC_CH_WR_OUT_INTR_MBOX].count, 0);
  // Only the word at +4 carries the value and empties the mailbox, so a reader using 4-byte loads
  // must take this one.
  EXPECT_EQ(f.read(f.priv2(0) + 0x4004, 4), 0x5678u);
  EXPECT_EQ(spu->channel[MFC_CH_WR_OUT_INTR_MBOX].count, 1);
  EXPECT_EQ(f.read(f.problem(0) + 0x4014, 4), 0x400u);
}

TEST(SpeArea, SignalNotificationOverwritesOrOrsBySpuCfg) {
  struct Case {
    uint64_t cfg;
    uint64_t offset;
    int channel;
    uint32_t want;
    uint32_t event;
  } cases[] = {
      {0, 0x1400C, MFC_CH_RD_SIG_NOTIFY1, 0x0F00, SPU_EVENT_SIG_NOTIFY1},
      {1, 0x1400C, MFC_CH_RD_SIG_NOTIFY1, 0x0FF0, SPU_EVENT_SIG_NOTIFY1},
      {1, 0x1C00C, MFC_CH_RD_SIG_NOTIFY2, 0x0F00, SPU_EVENT_SIG_NOTIFY2},
      {2, 0x1C00C, MFC_CH_RD_SIG_NOTIFY2, 0x0FF0, SPU_EVENT_SIG_NOTIFY2},
  };
  // Bit 0 of the configuration governs the first signal register and bit 1 the second. Writing
  // 0x00F0 and then 0x0F00 leaves 0x0F00 when overwriting and 0x0FF0 when ORing. The case with
  // configuration 1 on the second register shows that the bits do not affect each other.
  for (const Case& c : cases) {
    SpeFixture f;
    f.write(f.priv2(0) + 0x4078, 8, c.cfg);
    f.write(f.problem(0) + c.offset, 4, 0x00F0);
    f.write(f.problem(0) + c.offset, 4, 0x0F00);
    EXPECT_EQ(f.read(f.problem(0) + c.offset, 4), c.want) << c.cfg << " " << c.channel;
    // The count is still 1 after the PowerPC side's read, so that read does not consume the
    // signal. Two writes do not raise the count to 2 either.
    EXPECT_EQ(f.spu(0)->channel[c.channel].count, 1);
    // The whole event word is compared, so a signal write may raise no other event.
    EXPECT_EQ(f.spu(0)->event_status, c.event);
  }
}

TEST(SpeArea, RunControlStartsOnlyWithTheRunBit) {
  SpeFixture f;
  APU_t* spu = f.spu(0);
  const uint64_t run = f.problem(0) + 0x401C;
  const uint64_t status = f.problem(0) + 0x4024;
  f.write(run, 4, 1);
  EXPECT_EQ(f.read(status, 4) & SPU_RUN, 0u);  // MFC_SR1 lacks 0x20
  f.write(f.priv1(0), 8, 0x21);
  f.write(run, 4, 1);
  EXPECT_EQ(f.read(status, 4) & SPU_RUN, SPU_RUN);
  f.write(run, 4, 0);
  EXPECT_EQ(spu->status & SPU_RUN, 0u);
  // An MFC_SR1 without the run bit stops a running SPU.
  f.write(run, 4, 1);
  // The SPU has to be running here, or the check after the MFC_SR1 write would pass without
  // anything having been stopped.
  ASSERT_EQ(spu->status & SPU_RUN, SPU_RUN);
  f.write(f.priv1(0), 8, 0x1);
  EXPECT_EQ(spu->status & SPU_RUN, 0u);
}

TEST(SpeArea, NpcWriteSetsTheInterruptSwitch) {
  SpeFixture f;
  // Bit 0 of the written value is the interrupt switch: 0x1001 turns interrupts on, and 0x2000
  // below turns them off. The bit stays visible when the register is read back.
  f.write(f.problem(3) + 0x4034, 4, 0x1001);
  EXPECT_EQ(f.read(f.problem(3) + 0x4034, 4), 0x1001u);
  EXPECT_EQ(f.spu(3)->interrupts_enabled, 1u);
  EXPECT_EQ(f.spu(3)->npc_altered, 1u);
  f.write(f.problem(3) + 0x4034, 4, 0x2000);
  EXPECT_EQ(f.spu(3)->interrupts_enabled, 0u);
}

TEST(SpeArea, PrivilegedImagesReadBackAndFirBitsSetAndReset) {
  SpeFixture f;
  struct Case {
    uint64_t offset;
    uint64_t value;
  } images[] = {
      {0x8, 0x12}, {0x10, 0x34}, {0x100, 0x7}, {0x180, 0x0F010F020F030000ull}, {0x400, 0x1234500000000012ull},
      {0x580, 0x10}, {0x620, 0xDEADBEEF000ull}, {0x900, 0x1}, {0x3B0, 0xF0},
  };
  for (const Case& c : images) {
    f.write(f.priv1(4) + c.offset, 8, c.value);
    EXPECT_EQ(f.read(f.priv1(4) + c.offset, 8), c.value) << std::hex << c.offset;
  }
  // Partial writes keep the other word.
  f.write(f.priv1(4) + 0x400, 4, 0xAAAAAAAA);
  // The word at +0x400 is the upper half of the doubleword, so 0x1234500000000012 becomes
  // 0xAAAAAAAA00000012 and its lower half remains readable at +0x404.
  EXPECT_EQ(f.read(f.priv1(4) + 0x400, 8), 0xAAAAAAAA00000012ull);
  EXPECT_EQ(f.read(f.priv1(4) + 0x404, 4), 0x12u);

  f.write(f.priv1(4) + 0x388, 8, 0xF0);  // MFC_FIR_Set
  f.write(f.priv1(4) + 0x390, 8, 0x30);  // MFC_FIR_Reset
  // The set and reset offsets both act on the register at 0x380: 0xF0 is ORed in, then 0x30 is
  // taken out, which leaves 0xC0. The group at 0x398 works alike, with 0x6 less 0x2 giving 0x4.
  EXPECT_EQ(f.read(f.priv1(4) + 0x380, 8), 0xC0u);
  f.write(f.priv1(4) + 0x3A0, 8, 0x6);
  f.write(f.priv1(4) + 0x3A8, 8, 0x2);
  EXPECT_EQ(f.read(f.priv1(4) + 0x398, 8), 0x4u);
  EXPECT_EQ(f.read(f.priv1(4) + 0x200, 8), 0u);  // MFC_Atomic_Flush
  // The route and source start as the interrupt unit expects.
  EXPECT_EQ(f.mfc(4)->regs.int_source, 2u);
  // Read from SPE 5, because the loop above has replaced the starting value in SPE 4.
  EXPECT_EQ(f.read(f.priv1(5) + 0x180, 8), 0x000E000E000E0000ull);
}

TEST(SpeArea, InterruptStatusBitsClearByWritingOnes) {
  SpeFixture f;
  MFC_Registers& r = f.mfc(0)->regs;
  struct Case {
    int cls;
    uint64_t stat;
    uint64_t dsisr;
    uint64_t ones;
    uint64_t want;
  } cases[] = {
      {0, 0x7, 0, 0x2, 0x5},  {0, 0x7, 0, 0xFF, 0x0},          {1, 0xF, 0, 0x9, 0x6},
      {1, 0x2, 0x40000000, 0x2, 0x2},                            {2, 0x1E, 0, 0x6, 0x18},
      {2, 0x1F, 0, 0x1, 0x1E},  // the outbound interrupt mailbox is empty: bit 0 clears
  };
  // Each case puts status and DSISR straight into the record, then writes through the register of
  // its class at 0x140, 0x148 or 0x150. Normally the result is stat & ~ones, as in 0x7 & ~0x2 =
  // 0x5. The exception is class 1 with 0x40000000 in DSISR: bit 0x2 then survives being written
  // with a one.
  for (const Case& c : cases) {
    r.int_stat[c.cls] = c.stat;
    r.dsisr = c.dsisr;
    f.write(f.priv1(0) + 0x140 + 8 * static_cast<uint64_t>(c.cls), 8, c.ones);
    EXPECT_EQ(f.read(f.priv1(0) + 0x140 + 8 * static_cast<uint64_t>(c.cls), 8), c.want) << c.cls << " " << c.ones;
  }
  // A full outbound interrupt mailbox keeps its pending bit and its status.
  f.spu(0)->channel[MFC_CH_WR_OUT_INTR_MBOX].count = 0;
  r.mbox_intr_pending = 1;
  r.int_stat[2] = 1;
  f.write(f.priv1(0) + 0x150, 8, 1);
  EXPECT_EQ(r.int_stat[2], 1u);
}

TEST(SpeArea, SlbEntriesTakeTheirMasks) {
  SpeFixture f;
  MessageCapture capture;
  f.write(f.priv2(0) + 0x1108, 8, 0xB);
  EXPECT_TRUE(Contains(capture.warnings(),
                       "SPE0: Setting upper bits of slb_index to non-zero value is ignored "
                       "(mask=0x0000000000000007 newvalue=0x000000000000000B)"));
  // The index keeps three bits, 0xB & 0x7 = 3, so the ESID and VSID writes that follow go to entry
  // 3.
  EXPECT_EQ(f.read(f.priv2(0) + 0x1108, 8), 3u);
  f.write(f.priv2(0) + 0x1110, 8, 0x123456789FFFFFFFull);
  f.write(f.priv2(0) + 0x1118, 8, 0xFFFFFFFFFFFFFFFFull);
  // A reference into the live record, so the later checks see what each register write does to the
  // entry.
  const MFC_SlbEntry& e = f.mfc(0)->regs.slb[3];
  // The written ESID word is split: the bits from 28 up are the ESID, and 0x8000000 is the valid
  // bit, kept in a field of its own. The remaining low bits are dropped, and reading the register
  // back gives the ESID without the valid bit.
  EXPECT_EQ(e.esid, 0x1234567890000000ull);
  EXPECT_EQ(e.valid, 1u);
  // All ones were written, so the value left is the mask of VSID bits the entry keeps.
  EXPECT_EQ(e.vsid, 0x0001FFFFFFFFFF90ull);
  EXPECT_EQ(f.read(f.priv2(0) + 0x1110, 8), 0x1234567890000000ull);
  // Invalidation by ESID, 8-byte writes only.
  EXPECT_EQ(f.io().write(f.priv2(0) + 0x1120, 4, 0x12345678), 0);
  EXPECT_EQ(e.valid, 1u);
  f.write(f.priv2(0) + 0x1120, 8, 0x1234567890000000ull);
  EXPECT_EQ(e.valid, 0u);
  // ESID 0 with the valid bit set loads entry 3 again, so that the write to 0x1128 has an entry to
  // drop.
  f.write(f.priv2(0) + 0x1110, 8, 0x8000000);
  f.write(f.priv2(0) + 0x1128, 8, 0);
  EXPECT_EQ(e.valid, 0u);
}

TEST(SpeArea, SpuCfgKeepsTwoBits) {
  SpeFixture f;
  MessageCapture capture;
  f.write(f.priv2(0) + 0x4078, 8, 0x7);
  // 0x7 & 0x3 = 3: the extra bit is dropped with a warning, and the write still succeeds.
  EXPECT_EQ(f.read(f.priv2(0) + 0x4078, 8), 3u);
  EXPECT_TRUE(Contains(capture.warnings(), "SPE0: Setting upper bits of spu_cfg to non-zero value is ignored"));
}

TEST(SpeArea, ChannelCountRestoreFollowsTheChannelTable) {
  struct Case {
    uint64_t channel;
    uint64_t count;
    bool accepted;
    int64_t want;  // the channel's count after the write
    const char* text;
  } cases[] = {
      {21, 5, true, 5, nullptr},
      {21, 17, false, 16, "SPE0: Attempt to write invalid value to CH 21 count register, value = 0x11"},
      {3, 1, true, 1, nullptr},
      {5, 1, false, 0, "SPE0: Attempt to write invalid value to CH 5 count register, value = 0x1"},
      {9, 1, true, 1, nullptr},
      {29, 9, true, 4, nullptr},  // cut to the mailbox depth
      {17, 3, true, -1, "SPE0: Attempt to write channel count for CH 17 with no associated count is ignored"},
  };
  for (const Case& c : cases) {
    // Every case needs a fresh chip, because a refused write is checked against the channel's
    // starting count, such as 16 for channel 21.
    SpeFixture f;
    f.write(f.priv2(0) + 0x4060, 8, c.channel);
    MessageCapture capture;
    const int ok = f.io().write(f.priv2(0) + 0x4068, 8, c.count);
    EXPECT_EQ(ok == 1, c.accepted) << c.channel;
    EXPECT_EQ(f.spu(0)->channel[c.channel].count, c.want) << c.channel;
    // A channel without a count reads back as -1, all ones in the doubleword, hence the signed
    // cast.
    EXPECT_EQ(static_cast<int64_t>(f.read(f.priv2(0) + 0x4068, 8)), c.want) << c.channel;
    if (c.text) {
      EXPECT_TRUE(Contains(c.accepted ? capture.warnings() : capture.fatals(), c.text)) << c.text;
    }
  }
}

TEST(SpeArea, ChannelRestoreIsRefusedWhileRunning) {
  SpeFixture f;
  f.write(f.priv1(0), 8, 0x21);
  f.write(f.problem(0) + 0x401C, 4, 1);
  // Selecting a channel is allowed while the SPU runs. Only the count and data writes are refused.
  f.write(f.priv2(0) + 0x4060, 8, 21);
  MessageCapture capture;
  EXPECT_EQ(f.io().write(f.priv2(0) + 0x4068, 8, 3), 0);
  EXPECT_TRUE(Contains(capture.fatals(), "SPE0: Attempt to write to SPU_CHNLCNT when running"));
  EXPECT_EQ(f.io().write(f.priv2(0) + 0x4070, 8, 3), 0);
  EXPECT_TRUE(Contains(capture.fatals(), "SPE0: Attempt to write to SPU_CHNLDATA when running"));
  EXPECT_EQ(f.spu(0)->channel[21].count, 16);
}

TEST(SpeArea, ChannelDataWalksTheInboundMailbox) {
  SpeFixture f;
  f.write(f.priv2(0) + 0x4060, 8, 29);
  // With channel 29 selected, each data write goes to the next mailbox slot. The number of valid
  // entries is set separately by the count write that follows.
  for (uint32_t v : {0xA0u, 0xA1u, 0xA2u}) f.write(f.priv2(0) + 0x4070, 8, v);
  f.write(f.priv2(0) + 0x4068, 8, 3);
  EXPECT_EQ(MFC_InMboxCount(f.spu(0)), 3u);
  f.write(f.priv2(0) + 0x4060, 8, 29);  // the index write restarts the walk
  for (uint64_t v : {0xA0u, 0xA1u, 0xA2u}) EXPECT_EQ(f.read(f.priv2(0) + 0x4070, 8), v);
  // Any other channel: its data word.
  f.write(f.priv2(0) + 0x4060, 8, 13);
  f.write(f.priv2(0) + 0x4070, 8, 0x1234);
  EXPECT_EQ(f.read(f.priv2(0) + 0x4070, 8), 0x1234u);
  // A data write to channel 13 also reaches the MFC's machine status, so restoring this channel
  // changes more than its data word.
  EXPECT_EQ(f.mfc(0)->regs.machine_status, 0x1234u);
}

TEST(SpeArea, FourSpesPlacePriv1BehindTheirBlocks) {
  SpeFixture f(4);
  // With four SPEs the PRIV1 areas begin at kBase + 0x200000, and SPE 3's register is at kBase +
  // 0x206008.
  f.write(kBase + 4 * 0x80000 + 3 * 0x2000 + 0x8, 8, 0x77);  // MFC_LPID of SPE 3
  EXPECT_EQ(f.mfc(3)->regs.lpid, 0x77u);
  EXPECT_EQ(f.mfc(0)->regs.lpid, 0u);
  MessageCapture capture;
  uint64_t v = 0;
  // One area past the last SPE. An SPE number beyond the configured count is reported as invalid,
  // unlike one masked out by `partial_good`, which is reported as not available.
  EXPECT_EQ(f.io().read(kBase + 4 * 0x80000 + 4 * 0x2000, 8, &v), 0);
  EXPECT_TRUE(Contains(capture.fatals(), "SPU_AREA_Read (PRIV1 AREA) spuid=4 is invalid"));
}

}  // namespace
