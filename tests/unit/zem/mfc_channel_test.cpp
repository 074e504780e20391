// The SPU's channels as its programs meet them: rdch, rchcnt and wrch on
// every kind of channel number of both chip generations, the stalls on an
// empty or full channel and what resumes them, the mailboxes with their
// interrupt, the events, the MFC command and tag-status channels and the
// run-state interrupts.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>

#include "common/processor/config/time_domain.h"
#include "common/processor/core/processor.h"
#include "common/processor/core/run/run_control.h"
#include "common/tsim/src/tsim.h"
#include "common/utils/guest_endian.h"
#include "tests/support/message_capture.h"
#include "tests/unit/zem/mfc_test_rig.h"
#include "zem/apu/apu_record.h"
#include "zem/chip/mfc/mfc.h"
#include "zem/chip/mfc/mfc_channels.h"
#include "zem/chip/vorn_chip.h"
#include "zem/chip/zem_hooks.h"

using pell_test::MessageCapture;
using zem_test::Contains;
using zem_test::MfcRig;
using zem_test::kPriv1;
using zem_test::kPriv2;
using zem_test::kProblem;

namespace {

constexpr uint32_t Rdch(uint32_t channel, uint32_t rt) { return 0x01A00000u | channel << 7 | rt; }
constexpr uint32_t Rchcnt(uint32_t channel, uint32_t rt) { return 0x01E00000u | channel << 7 | rt; }
constexpr uint32_t Wrch(uint32_t channel, uint32_t rt) { return 0x21A00000u | channel << 7 | rt; }
constexpr uint32_t Il(uint32_t rt, uint32_t value) { return 0x40800000u | (value & 0xFFFF) << 7 | rt; }
constexpr uint32_t Br(int32_t words) { return 0x32000000u | (static_cast<uint32_t>(words) & 0xFFFF) << 7; }
constexpr uint32_t kStop = 0x00002000u;
constexpr uint32_t kSyncC = 0x00500000u;  // sync with the C bit

constexpr uint64_t kInMbox = kProblem + 0x400C;
constexpr uint64_t kOutMbox = kProblem + 0x4004;
constexpr uint64_t kMboxStat = kProblem + 0x4014;
constexpr uint64_t kSig1 = kProblem + 0x1400C;
constexpr uint64_t kSig2 = kProblem + 0x1C00C;
constexpr uint64_t kIntMask2 = kPriv1 + 0x110;
constexpr uint64_t kIntStat2 = kPriv1 + 0x150;
constexpr uint64_t kMfcCntl = kPriv2 + 0x3000;

// An SPU of SPE 0 that runs the words it is given from local-store address 0.
class SpuProgram : public MfcRig {
 public:
  explicit SpuProgram(const pell_test::Keys& keys = {}) : MfcRig(keys) { write(kPriv1, 8, 0x21); }
  APU_t* spu() const { return mfc()->spu; }
  void load(std::initializer_list<uint32_t> words) {
    uint32_t address = 0;
    for (uint32_t w : words) {
      guest::st32(&spu()->ls[address], w);
      address += 4;
    }
    spu()->pc = 0;
    Zem_Hooks.spu.enter_run_mode(spu());
  }
  // Steps until the SPU stops or waits on a channel.
  void step(uint32_t count = 200) { spu()->step(spu(), count); }
  uint32_t reg(int r, int slot = 0) const { return guest::ld32(&spu()->reg[r][4 * slot]); }
  void set_reg(int r, uint32_t value) { guest::st32(&spu()->reg[r][0], value); }
  bool waiting() const { return (spu()->status & SPU_WAITING) != 0; }
  bool stopped() const { return (spu()->status & SPU_STOPPED) != 0; }
};

enum Op { RDCH, RCHCNT, WRCH };
enum Outcome {
  VALUE,  // runs on to the stop with the value in $3
  STALL,  // waits on the channel, pc still on the instruction
  ERROR,  // the SPU stops with its invalid-channel bit
};

const char* OpName(Op op) { return op == RDCH ? "rdch" : op == RCHCNT ? "rchcnt" : "wrch"; }

// One channel instruction on a fresh SPU of each chip generation.
TEST(MfcChannels, EveryKindOfChannelNumberAnswersByGeneration) {
  struct Case {
    const char* version;
    Op op;
    uint32_t channel;
    Outcome outcome;
    uint32_t value;     // $3 word 0 for VALUE
    const char* text;   // a warning line holding this text; "" none
  } cases[] = {
      // Counts.
      {"DD3.0", RCHCNT, 21, VALUE, 16, ""},
      {"DD3.0", RCHCNT, 29, VALUE, 0, ""},
      {"DD3.0", RCHCNT, 28, VALUE, 1, ""},
      {"DD3.0", RCHCNT, 30, VALUE, 1, ""},
      {"DD3.0", RCHCNT, 24, VALUE, 0, ""},
      {"DD3.0", RCHCNT, 0, VALUE, 0, ""},
      {"DD3.0", RCHCNT, 8, VALUE, 1, ""},
      {"DD3.0", RCHCNT, 9, VALUE, 1, ""},
      {"DD3.0", RCHCNT, 11, VALUE, 1, ""},
      {"DD1.0", RCHCNT, 9, ERROR, 0, "Read chcnt attempt from a reserved channel: PC:0x0 Channel#9"},
      {"DD1.0", RCHCNT, 12, ERROR, 0, "Read chcnt attempt from a reserved channel"},
      {"DD3.0", RCHCNT, 5, VALUE, 1, "chcnt: unknown channel id(5). Returning channel count as 1."},
      {"DD3.0", RCHCNT, 64, VALUE, 1, "chcnt: unknown channel id(64). Returning channel count as 1."},
      // Reads: empty channels stall, the others answer.
      {"DD3.0", RDCH, 29, STALL, 0, ""},
      {"DD3.0", RDCH, 0, STALL, 0, ""},
      {"DD3.0", RDCH, 3, STALL, 0, ""},
      {"DD3.0", RDCH, 4, STALL, 0, ""},
      {"DD3.0", RDCH, 24, STALL, 0, ""},
      {"DD3.0", RDCH, 25, STALL, 0, ""},
      {"DD3.0", RDCH, 27, STALL, 0, ""},
      {"DD3.0", RDCH, 8, VALUE, 0, ""},
      {"DD3.0", RDCH, 11, VALUE, 0, ""},
      {"DD3.0", RDCH, 13, VALUE, 0, ""},
      {"DD1.0", RDCH, 11, ERROR, 0, "Read attempt from a reserved channel"},
      {"DD1.0", RDCH, 12, ERROR, 0, "Read attempt from a reserved channel"},
      {"DD3.0", RDCH, 5, VALUE, 0, "rdch: unknown channel id(5). Returning channel value as 0."},
      {"DD3.0", RDCH, 30, VALUE, 0, "rdch: unknown channel id(30). Returning channel value as 0."},
      {"DD1.0", RDCH, 5, ERROR, 0, "Read attempt from a reserved channel"},
      {"DD3.0", RDCH, 28, VALUE, 0, "rdch: read attempt from a write channel(28). Returning channel value as 0."},
      {"DD1.0", RDCH, 28, ERROR, 0, "Read attempt from a write channel"},
      {"DD1.0", RDCH, 16, ERROR, 0, "Read attempt from a write channel"},
      // Writes.
      {"DD3.0", WRCH, 28, VALUE, 0xABCD, ""},
      {"DD3.0", WRCH, 16, VALUE, 0xABCD, ""},
      {"DD3.0", WRCH, 9, VALUE, 0xABCD, ""},
      {"DD1.0", WRCH, 9, ERROR, 0, "Write attempt to a reserved channel"},
      {"DD3.0", WRCH, 0, ERROR, 0, "Write attempt to a read channel"},
      {"DD3.0", WRCH, 11, ERROR, 0, "Write attempt to a read channel"},
      {"DD1.0", WRCH, 11, ERROR, 0, "Write attempt to a reserved channel"},
      {"DD3.0", WRCH, 29, VALUE, 0xABCD, "wrch: write attempt to a read channel(29). Treating as a NOP."},
      {"DD1.0", WRCH, 29, ERROR, 0, "Write attempt to a read channel"},
      {"DD3.0", WRCH, 5, VALUE, 0xABCD, "wrch: write attempt to a reserved channel(5). Treating as a NOP."},
      {"DD3.0", WRCH, 100, VALUE, 0xABCD, "wrch: write attempt to a reserved channel(100). Treating as a NOP."},
      {"DD1.0", WRCH, 100, ERROR, 0, "Write attempt to a reserved channel"},
  };
  for (const Case& c : cases) {
    const std::string what = std::string(c.version) + " " + OpName(c.op) + " " + std::to_string(c.channel);
    SpuProgram p(pell_test::Keys{{"processor/chip_version", c.version}});
    const uint32_t word = c.op == RDCH ? Rdch(c.channel, 3) : c.op == RCHCNT ? Rchcnt(c.channel, 3) : Wrch(c.channel, 3);
    p.load({word, kStop});
    p.set_reg(3, 0xABCD);
    const uint32_t errors = p.mfc()->error_interrupts;
    MessageCapture capture;
    p.step();
    switch (c.outcome) {
      case VALUE:
        EXPECT_TRUE(p.stopped()) << what;
        EXPECT_EQ(p.spu()->status >> 16, 0x2000u) << what;
        EXPECT_EQ(p.reg(3), c.value) << what;
        EXPECT_EQ(p.spu()->chan_pending, 0u) << what;
        break;
      case STALL:
        EXPECT_TRUE(p.waiting()) << what;
        EXPECT_EQ(p.spu()->chan_wait, 1u) << what;
        EXPECT_EQ(p.spu()->chan_number, c.channel) << what;
        EXPECT_EQ(p.spu()->pc, 0u) << what;
        EXPECT_EQ(p.reg(3), 0xABCDu) << what;
        break;
      case ERROR:
        EXPECT_NE(p.spu()->status & SPU_INVALID_CHANNEL, 0u) << what;
        EXPECT_EQ(p.mfc()->error_interrupts, errors + 1) << what;
        break;
    }
    if (c.text[0]) {
      EXPECT_TRUE(Contains(capture.warnings(), c.text)) << what;
    } else if (c.outcome != ERROR) {
      EXPECT_TRUE(capture.warnings().empty()) << what;
    }
  }
}

// The written values land where the MFC side reads them.
TEST(MfcChannels, WritesReachTheMfcSide) {
  SpuProgram p;
  p.load({Il(3, 0x1F0), Wrch(16, 3), Il(3, 0x123), Wrch(18, 3), Il(3, 0x55), Wrch(22, 3), Il(3, 0x1234),
          Wrch(14, 3), Rdch(15, 9), kSyncC, Il(3, 0x7F), Wrch(1, 3), kStop});
  p.step();
  ASSERT_TRUE(p.stopped());
  // SRR0 takes the written value only at the sync with the C bit.
  EXPECT_EQ(p.reg(9), 0u);
  EXPECT_EQ(p.mfc()->dmaq.spu_params.lsa, 0x1F0u);
  EXPECT_EQ(p.mfc()->dmaq.spu_params.ea, 0x123u);
  EXPECT_EQ(p.mfc()->dmaq.tag_mask, 0x55u);
  EXPECT_EQ(p.spu()->srr0, 0x1234u);
  EXPECT_EQ(MFC_ChannelRead(p.spu(), 15, 0, 0), 0x1234u);
  EXPECT_EQ(p.mfc()->regs.event_mask, 0x7Fu);
  // The event mask reads back without bit value 4.
  EXPECT_EQ(MFC_ChannelRead(p.spu(), 11, 0, 0), 0x7Bu);
  EXPECT_EQ(MFC_ChannelRead(p.spu(), 12, 0, 0), 0x55u);
}

// An echo loop: each inbound mailbox value comes back through the outbound
// mailbox. The SPU stalls on the empty inbound mailbox until the PowerPC
// side writes it, and on the full outbound one until the PowerPC side
// reads it.
TEST(MfcChannels, MailboxPingPongStallsAndResumes) {
  SpuProgram p;
  p.load({Rdch(29, 3), Wrch(28, 3), Br(-2)});
  p.step();
  ASSERT_TRUE(p.waiting());
  EXPECT_EQ(p.spu()->chan_number, 29u);
  EXPECT_EQ(p.read(kMboxStat, 4), 0x00000400u);  // four inbound slots free, outbound empty

  p.write(kInMbox, 4, 0x1234);
  EXPECT_FALSE(p.waiting());
  p.step();
  // The value in all four words, then back out; the SPU waits on the inbound
  // mailbox again.
  for (int slot = 0; slot < 4; ++slot) EXPECT_EQ(p.reg(3, slot), 0x1234u) << slot;
  ASSERT_TRUE(p.waiting());
  EXPECT_EQ(p.spu()->chan_number, 29u);
  EXPECT_EQ(p.read(kMboxStat, 4) & 0xFF, 1u);  // outbound full

  // The next value reaches the outbound mailbox only after the first is read.
  p.write(kInMbox, 4, 0x5678);
  p.step();
  ASSERT_TRUE(p.waiting());
  EXPECT_EQ(p.spu()->chan_number, 28u);
  EXPECT_EQ(p.read(kOutMbox, 4), 0x1234u);
  EXPECT_FALSE(p.waiting());
  p.step();
  EXPECT_TRUE(p.waiting());
  EXPECT_EQ(p.spu()->chan_number, 29u);
  EXPECT_EQ(p.read(kOutMbox, 4), 0x5678u);
}

// The outbound interrupt mailbox raises the class-2 mailbox interrupt, and
// stalls while full.
TEST(MfcChannels, InterruptMailboxRaisesItsInterrupt) {
  SpuProgram p;
  p.write(kIntMask2, 8, 1);
  p.load({Il(3, 0x77), Wrch(30, 3), Il(3, 0x78), Wrch(30, 3), kStop});
  p.step();
  ASSERT_TRUE(p.waiting());
  EXPECT_EQ(p.spu()->chan_number, 30u);
  EXPECT_EQ(p.read(kIntStat2, 8) & 1, 1u);
  EXPECT_EQ(MFC_ReadChannel(p.mfc(), 30), 0x77u);
  p.step();
  EXPECT_TRUE(p.stopped());
  EXPECT_EQ(MFC_ReadChannel(p.mfc(), 30), 0x78u);
}

// Each event becomes readable on SPU_RdEventStat when enabled; the SPU
// waiting on it resumes, and the acknowledgement clears it.
TEST(MfcChannels, EventsWakeTheWaitingSpu) {
  struct Case {
    const char* what;
    uint32_t event;
    std::function<void(SpuProgram&)> raise;
  } cases[] = {
      {"inbound mailbox", 0x10, [](SpuProgram& p) { p.write(kInMbox, 4, 9); }},
      {"signal 1", 0x200, [](SpuProgram& p) { p.write(kSig1, 4, 1); }},
      {"signal 2", 0x100, [](SpuProgram& p) { p.write(kSig2, 4, 1); }},
      {"outbound mailbox read", 0x80,
       [](SpuProgram& p) {
         p.spu()->channel[28].count = 0;
         p.read(kOutMbox, 4);
       }},
      {"interrupt mailbox read", 0x40,
       [](SpuProgram& p) {
         p.spu()->channel[30].count = 0;
         MFC_ReadChannel(p.mfc(), 30);
       }},
      {"tag status", 0x1, [](SpuProgram& p) { MFC_WriteChannel(p.mfc(), 24, 1); }},
      {"decrementer", 0x20, [](SpuProgram& p) { MFC_DecrementerExpired(p.mfc()); }},
  };
  for (const Case& c : cases) {
    SpuProgram p;
    p.set_reg(4, c.event);
    p.load({Wrch(1, 4), Rdch(0, 3), Wrch(2, 3), Rchcnt(0, 5), kStop});
    p.step();
    ASSERT_TRUE(p.waiting()) << c.what;
    EXPECT_EQ(p.spu()->chan_number, 0u) << c.what;
    c.raise(p);
    EXPECT_FALSE(p.waiting()) << c.what;
    p.step();
    EXPECT_TRUE(p.stopped()) << c.what;
    EXPECT_EQ(p.reg(3), c.event) << c.what;
    EXPECT_EQ(p.spu()->event_status & c.event, 0u) << c.what;  // acknowledged
    EXPECT_EQ(p.reg(5), 0u) << c.what;
  }
}

// An event raised while masked leaves SPU_RdEventStat unreadable until the
// mask enables it; the mask write then makes it readable at once.
TEST(MfcChannels, MaskedEventBecomesReadableWhenEnabled) {
  SpuProgram p;
  p.write(kInMbox, 4, 1);
  EXPECT_EQ(p.spu()->event_status & 0x10, 0x10u);
  EXPECT_EQ(MFC_ChannelCount(p.spu(), 0, 0), 0);
  p.set_reg(4, 0x10);
  p.load({Rchcnt(0, 5), Wrch(1, 4), Rchcnt(0, 6), Rdch(0, 3), kStop});
  p.step();
  ASSERT_TRUE(p.stopped());
  EXPECT_EQ(p.reg(5), 0u);
  EXPECT_EQ(p.reg(6), 1u);
  EXPECT_EQ(p.reg(3), 0x10u);
}

// Signal notification: the value is taken once; in OR mode successive
// writes collect.
TEST(MfcChannels, SignalNotificationTakesItsValueOnce) {
  SpuProgram p;
  p.write(kSig1, 4, 0x10);
  p.write(kSig1, 4, 0x20);
  p.load({Rdch(3, 3), Rdch(3, 4), kStop});
  p.step();
  EXPECT_EQ(p.reg(3), 0x20u);
  ASSERT_TRUE(p.waiting());
  EXPECT_EQ(p.spu()->chan_number, 3u);
  p.write(kPriv2 + 0x4078, 8, 1);  // SPU_Cfg: signal 1 in OR mode
  p.write(kSig1, 4, 0x1);
  p.write(kSig1, 4, 0x4);
  p.step();
  EXPECT_TRUE(p.stopped());
  EXPECT_EQ(p.reg(4), 0x5u);
}

// The SPU's own DMA: the parameter channels and MFC_Cmd enqueue commands;
// the seventeenth command without completions stalls, and a completion
// resumes it.
TEST(MfcChannels, CommandChannelStallsWhenTheQueueIsFull) {
  SpuProgram p;
  p.write(kMfcCntl, 8, 1);  // the queues hold their commands
  p.set_reg(4, 0x100);      // LSA
  p.set_reg(5, 0x10000);    // EAL
  p.set_reg(6, 16);         // size
  p.set_reg(7, 1);          // tag
  p.set_reg(8, 0x40);       // GET
  p.load({Wrch(16, 4), Wrch(18, 5), Wrch(19, 6), Wrch(20, 7), Wrch(21, 8), Br(-5)});
  p.step(1000);
  ASSERT_TRUE(p.waiting());
  EXPECT_EQ(p.spu()->chan_number, 21u);
  EXPECT_EQ(p.mfc()->dmaq.spu_queue.count, 16);
  EXPECT_EQ(p.mfc()->dmaq.spu_tag_count[1], 16u);
  EXPECT_EQ(p.spu()->channel[21].count, 0);
  const MFC_DMAQEntry* head = reinterpret_cast<const MFC_DMAQEntry*>(p.mfc()->dmaq.spu_queue.head);
  EXPECT_EQ(head->lsa, 0x100u);
  EXPECT_EQ(head->ea, 0x10000u);
  EXPECT_EQ(head->size, 16u);
  EXPECT_EQ(head->tag, 1u);
  EXPECT_EQ(head->opcode, 0x40u);

  p.write(kMfcCntl, 8, 0);
  p.drain();
  EXPECT_FALSE(p.waiting());
  EXPECT_EQ(p.mfc()->dmaq.spu_tag_count[1], 0u);
  p.step(5);
  EXPECT_EQ(p.mfc()->dmaq.spu_queue.count, 1);
}

// A tag-status wait: the read of MFC_RdTagStat stalls until the group
// completes.
TEST(MfcChannels, TagStatusReadWaitsForItsGroup) {
  SpuProgram p;
  p.write(kMfcCntl, 8, 1);
  ASSERT_TRUE(p.submit_spu({0x100, 0x10000, 16, 1, 0x40}));
  p.set_reg(4, 0x2);  // tag 1
  p.set_reg(5, 2);    // all
  p.load({Wrch(22, 4), Wrch(23, 5), Rdch(24, 3), kStop});
  p.step();
  ASSERT_TRUE(p.waiting());
  EXPECT_EQ(p.spu()->chan_number, 24u);
  p.write(kMfcCntl, 8, 0);
  p.drain();
  EXPECT_FALSE(p.waiting());
  p.step();
  EXPECT_TRUE(p.stopped());
  EXPECT_EQ(p.reg(3), 0x2u);
}

// The run-state changes reach the class-2 interrupt status: stop-and-signal
// sets bit value 2.
TEST(MfcChannels, StopAndSignalRaisesItsClassTwoBit) {
  SpuProgram p;
  p.load({kStop});
  p.step();
  ASSERT_TRUE(p.stopped());
  EXPECT_EQ(p.read(kIntStat2, 8) & 6, 2u);
}

// The decrementer counts down at the time-base rate from its last write,
// keeps its value while stopped, and an MFC_CNTL halt stops it.
TEST(MfcChannels, DecrementerCountsWhileRunning) {
  SpuProgram p;
  SPUComplexData* m = p.mfc();
  EXPECT_EQ(MFC_DecrementerValue(m), 0u);
  MFC_DecrementerWrite(m, 100);
  EXPECT_NE(m->regs.cntl & 0x10000000000ull, 0u);
  EXPECT_EQ(MFC_DecrementerValue(m), 100u);  // no time has passed
  EXPECT_EQ(MFC_DecrementerValue(m), 100u);
  EXPECT_EQ(MFC_ChannelRead(p.spu(), 7, 0, 0), 100u);
  p.write(kMfcCntl, 8, 0x800000000ull);
  EXPECT_EQ(m->regs.cntl & 0x10000000000ull, 0u);
  EXPECT_EQ(MFC_DecrementerValue(m), 100u);
  // A write while halted keeps it stopped.
  m->regs.cntl |= 0x800000000ull;
  MFC_DecrementerWrite(m, 5);
  EXPECT_EQ(m->regs.cntl & 0x10000000000ull, 0u);
  EXPECT_EQ(MFC_DecrementerValue(m), 5u);
}

// The decrementer written with 100 counts down once per time-base period
// and expires on the period in which it passes from 0 to all ones: 101
// periods after the write. An acknowledgement of its event while the event
// is masked stops it there.
TEST(MfcChannels, DecrementerExpiresOnThePeriodItPassesZero) {
  SpuProgram p;
  SPUComplexData* m = p.mfc();
  GenericMachine* machine = p.machine();
  const time_domain* timebase = p.thread()->processor->timebase_domain;
  ASSERT_NE(timebase, nullptr);
  const uint64_t period = timebase->scale ? timebase->scale : 1;
  Run_For_Ticks(machine, 3);
  const uint64_t written = tsim_now(machine->sim);
  MFC_DecrementerWrite(m, 100);
  const uint64_t expiry = written + 101 * period;
  Run_For_Ticks(machine, expiry - 1 - written);
  ASSERT_EQ(tsim_now(machine->sim), expiry - 1);
  EXPECT_EQ(p.spu()->event_status & 0x20, 0u);
  EXPECT_EQ(MFC_DecrementerValue(m), 0u);
  Run_For_Ticks(machine, 1);
  EXPECT_EQ(p.spu()->event_status & 0x20, 0x20u);
  EXPECT_EQ(MFC_ChannelRead(p.spu(), 8, 0, 0), 0xFFFFFFFFu);  // SPU_RdDec
  EXPECT_EQ(MFC_ChannelRead(p.spu(), 8, 0, 0), 0xFFFFFFFFu);  // a second read in the same tick
  m->regs.event_mask &= ~0x20u;
  Func_MFC_Channel_Write(m, 2, 0x20);  // SPU_WrEventAck
  Run_For_Ticks(machine, 5 * period);
  EXPECT_EQ(MFC_DecrementerValue(m), 0xFFFFFFFFu);
}

// A write of a negative value while the running decrementer is not negative
// raises the decrementer event at once.
TEST(MfcChannels, DecrementerWrittenNegativeExpiresAtOnce) {
  SpuProgram p;
  SPUComplexData* m = p.mfc();
  MFC_DecrementerWrite(m, 5);
  EXPECT_EQ(p.spu()->event_status & 0x20, 0u);
  MFC_DecrementerWrite(m, 0x80000000u);
  EXPECT_EQ(p.spu()->event_status & 0x20, 0x20u);
  p.spu()->event_status = 0;
  MFC_DecrementerWrite(m, 0x80000001u);  // already negative: no event
  EXPECT_EQ(p.spu()->event_status & 0x20, 0u);
}

// rchcnt MFC_Cmd answers the channel's count, which starts at 16 whatever
// the SPU queue's size; a smaller queue makes the count disagree with the
// free entries, and the read says so.
TEST(MfcChannels, CommandChannelCountWarnsWhenTheQueueIsSmaller) {
  struct Case {
    const char* entries;
    bool warns;
  } cases[] = {{"16", false}, {"8", true}};
  for (const Case& c : cases) {
    SpuProgram f(pell_test::Keys{{"mfc/SPU_DMAQ_entries", c.entries}});
    MessageCapture capture;
    f.load({Rchcnt(21, 3), kStop});
    f.step();
    EXPECT_TRUE(f.stopped()) << c.entries;
    EXPECT_EQ(f.reg(3), 16u) << c.entries;
    EXPECT_EQ(capture.contains("MFC_CMD_QUEUE channel count of 16 is inconsistent with number of available DMA "
                               "queue entries of 8"),
              c.warns)
        << c.entries;
  }
}

}  // namespace
