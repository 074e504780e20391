// The companion chip's interrupt controller, driven as the guest drives it:
// through the DCR bus at the block's base, the chip's DCR window and the
// controller's incoming handler.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "common/ardun/ardun_pic.h"
#include "common/intcontrol/inthandler.h"
#include "common/mmdevice/maps/dcr_bus.h"
#include "common/mmdevice/devices/ardun.h"
#include "common/mmdevice/devices/devices_hooks.h"
#include "common/mmdevice/maps/memory_map.h"
#include "common/utils/debug_flags.h"
#include "common/utils/sim_error.h"
#include "tests/support/message_capture.h"
#include "zem/chip/ioc/ioc.h"

namespace {

using pell_test::MessageCapture;

// The upstream port: every interrupt packet the controller sends.
struct PortRecorder {
  std::vector<IoifCommandPacket> packets;
};
// Copies the packet into the recorder, so a test can look at it after the controller's own packet
// is gone. The data packet is ignored, and the return value of 1 does not depend on the command.
int RecordCommand(void* context, IoifCommandPacket* command, IoifDataPacket*) {
  static_cast<PortRecorder*>(context)->packets.push_back(*command);
  return 1;
}
// Just the command procedure is filled in; the other two entries are null.
const IoifPortProcs kPort = {RecordCommand, nullptr, nullptr};

// Builds a controller with its DCRs on a private bus and a recording port upstream, afresh for
// each test. Tests reach it by three ways: Get and Put over the bus, Raise through the incoming
// handler, and direct MMIO calls on pic->state.
class PicTest : public ::testing::Test {
 protected:
  // The controller is set up before its DCRs are registered, since registration hands the bus a
  // pointer to it. The port recorder's address is passed as context, so the recorder has to live
  // as long as the controller.
  void SetUp() override {
    bus = DCR_Bus__Create();
    pic = ARDUN_PIC_New();
    ARDUN_PIC_Setup(pic, nullptr, "MPIC", &kPort, &port);
    MPIC_Register_DCRs(pic, bus, MPIC_DCR_BASE);
  }
  void TearDown() override {
    ARDUN_PIC_Delete(pic);
    DCR_Bus__Delete(bus);
  }
  // The value starts as 0xDEADBEEF so that a read which leaves it untouched shows up in the
  // caller's comparison. The bus result is expected to be 1, so this helper does not suit numbers
  // the bus refuses.
  uint64_t Get(uint32_t offset) {
    uint64_t v = 0xDEADBEEF;
    EXPECT_EQ(DCR_Bus__GetDCR(nullptr, bus, MPIC_DCR_BASE + offset, &v), 1) << std::hex << offset;
    return v;
  }
  void Put(uint32_t offset, uint64_t value) {
    EXPECT_EQ(DCR_Bus__PutDCR(nullptr, bus, MPIC_DCR_BASE + offset, value), 1) << std::hex << offset;
  }
  // External source n: vector/priority, destination.
  static uint32_t Vp(uint32_t n) { return 0x10000 + 0x20 * n; }
  // Sources are 0x20 apart with the destination 0x10 above the vector/priority register. Source 1
  // gives 0x10030 and source 127 gives 0x10FF0.
  static uint32_t Dest(uint32_t n) { return 0x10010 + 0x20 * n; }
  // The ASSERT leaves just this helper when it fails, not the calling test. The expected 1 says
  // the handler took the call, not that a request was made: an unknown source gives 1 as well.
  void Raise(int source) {
    IntHandler* in = ARDUN_PIC_GetIncomingHandler(pic->state);
    ASSERT_NE(in, nullptr);
    EXPECT_EQ(IntHandler__Raise(in, source, "test"), 1);
  }
  // Reading this register has a side effect. It takes the selected request, makes its priority the
  // current one and returns its vector; with nothing selected it returns the spurious vector, 255
  // after set-up.
  uint64_t Ack() { return Get(0x200A0); }
  // Ends the service begun by Ack, so that a waiting request of the same priority can be served
  // next. The tests pair it with Ack for this reason.
  void Eoi() { Put(0x200B0, 0); }
  ARDUN_PPS_s* P0() { return pic->state->processors[0]; }

  DCR_Bus* bus = nullptr;
  MPIC_s* pic = nullptr;
  PortRecorder port;
};

TEST_F(PicTest, SetUpMakesTwoProcessorsOfOneChip) {
  ARDUN_PIC_s* s = pic->state;
  ASSERT_NE(s->processors[0], nullptr);
  ASSERT_NE(s->processors[1], nullptr);
  EXPECT_EQ(s->processors[2], nullptr);
  EXPECT_EQ(s->processors[3], nullptr);
  // The mask is the processor's bit in a destination register: processor 1 has 1 << 1 = 2.
  EXPECT_EQ(s->processors[1]->mask, 2u);
  EXPECT_EQ(s->processors[1]->thread, 1u);
  EXPECT_STREQ(s->processors[1]->outgoing->name, "Outgoing-PPS1");
  EXPECT_STREQ(s->incoming->name, "ARDUN_PIC-Incoming");
  EXPECT_STREQ(pic->path, "MPIC");
  EXPECT_EQ(ARDUN_PIC_LittleEndian, 0u);
}

TEST_F(PicTest, GlobalRegistersReadTheirValues) {
  struct Case {
    uint32_t offset;
    uint64_t value;
  } cases[] = {
      {0x1000, 0x007F0301},   // feature reporting
      {0x1020, 0x2000000F},   // global configuration after set-up
      {0x1080, 0x5014},       // vendor
      {0x10E0, 255},          // spurious
      {0x10F0, 333000000},    // timer frequency
      {0x20080, 15},          // task priority
      {0x20090, 0},           // who am I
  };
  // These reads come straight after set-up, before any Put, so the table pins the initial state.
  // Task priority 15 matters most to the other tests, because it holds back requests until a test
  // lowers it.
  for (const Case& c : cases) EXPECT_EQ(Get(c.offset), c.value) << std::hex << c.offset;
}

TEST_F(PicTest, FeatureReportingShowsItsShadowInTheDebugLine) {
  MessageCapture out;
  DebugFlag_Set(DEBUG_MPIC, 1);
  // The returned value comes from the controller and ends in 0301, while the debug line prints the
  // block's shadow, which ends in 0302. The two expectations differ on purpose and must not be
  // made equal.
  EXPECT_EQ(Get(0x1000), 0x007F0301u);
  DebugFlag_Set(DEBUG_MPIC, 0);
  EXPECT_EQ(out.debug_texts("MPIC"),
            (std::vector<std::string>{"MPIC__DCR_Get: Feature Reporting Register 0 got 0x00000000007F0302"}));
}

TEST_F(PicTest, GlobalConfigurationResetAndMode) {
  // Bit 31 asks for a controller reset and is not kept: the register then reads 0x0200000F.
  Put(0x1020, 0x80000000);
  EXPECT_EQ(Get(0x1020), 0x0200000Fu);
  Put(0x1020, 0x02000005);
  EXPECT_EQ(Get(0x1020), 0x02000005u);  // pass-through stays set after a reset
  Put(0x1020, 0x00000003);
  EXPECT_EQ(Get(0x1020), 0x00000003u);
}

TEST_F(PicTest, ControllerResetDropsEveryRequest) {
  // Set-up leaves the task priority at 15, which would block the priority 3 source used here.
  Put(0x20080, 0);
  Put(Vp(2), 0x00030022);
  Put(Dest(2), 1);
  Put(0x10E0, 0x44);
  Raise(2);
  // The second raise leaves one request selected and one still queued, so the reset has both
  // places to clear.
  Raise(2);
  ASSERT_NE(P0()->selected, nullptr);
  Put(0x1020, 0x80000000);
  // A selected request is no longer in the lists, so the pointer and the list heads are checked
  // apart.
  EXPECT_EQ(P0()->selected, nullptr);
  for (ARDUN_PIS_s* head : P0()->requests) EXPECT_EQ(head, nullptr);
  EXPECT_EQ(Get(Vp(2)), 0x80000000u);  // cleared and disabled
  EXPECT_EQ(pic->state->source[2].pending, 0u);
  EXPECT_EQ(Get(Dest(2)), 0u);
  EXPECT_EQ(Get(0x10E0), 0xFFu);
  EXPECT_EQ(Get(0x20080), 15u);
}

TEST_F(PicTest, SourceRegistersByOffset) {
  // 0x10030 is 0x10010 + 0x20 * 1. The write must land both in the controller's source record and
  // in the block's shadow.
  Put(0x10030, 0x3);  // source 1's destination
  EXPECT_EQ(pic->state->source[1].destination, 3u);
  EXPECT_EQ(pic->shadow.destination[1], 3u);
  EXPECT_EQ(Get(0x10030), 3u);
  struct Case {
    uint32_t written;
    uint32_t read;
    uint32_t enabled;
  } cases[] = {
      {0x00050042, 0x00050042, 1},
      {0x80050042, 0x80050042, 0},       // the mask bit
      {0x001A01FF, 0x000A00FF, 1},       // 4 priority bits, 8 vector bits
  };
  for (const Case& c : cases) {
    // In the last case the priority field 0x1A is cut to 0xA and the vector 0x1FF to 0xFF, giving
    // 0x000A00FF.
    Put(Vp(127), c.written);
    EXPECT_EQ(Get(Vp(127)), c.read) << std::hex << c.written;
    // The enabled field is the inverse of bit 31: 0x80050042 has the bit set and so reads back
    // whole but disabled.
    EXPECT_EQ(pic->state->source[127].enabled, c.enabled);
  }
}

TEST_F(PicTest, DestinationZeroMakesNoRequest) {
  Put(0x20080, 0);
  Put(Vp(7), 0x00040007);
  // The destination was never written and is 0 from set-up, so no processor's mask matches. The
  // raise is accepted but neither counted as pending nor sent upstream, although the priority
  // would pass.
  Raise(7);
  EXPECT_EQ(pic->state->source[7].pending, 0u);
  EXPECT_EQ(P0()->selected, nullptr);
  EXPECT_TRUE(port.packets.empty());
}

TEST_F(PicTest, TwoRaisesStayPendingUntilBothAreAcknowledged) {
  Put(0x20080, 0);
  Put(Vp(3), 0x00050033);
  Put(Dest(3), 1);
  Raise(3);
  Raise(3);
  // Pending is a count and not a flag, so two raises before an acknowledge are two interrupts to
  // serve.
  EXPECT_EQ(pic->state->source[3].pending, 2u);
  EXPECT_EQ(ARDUN_PIC_SourcePending(&pic->state->source[3]), 1);
  // Bit 30 reads as 1 while at least one request is pending: 0x00050033 becomes 0x40050033. It was
  // not part of the value written.
  EXPECT_EQ(Get(Vp(3)), 0x40050033u);
  EXPECT_EQ(Ack(), 0x33u);
  // One of the two requests is still outstanding, so the pending bit stays set after the first
  // acknowledge.
  EXPECT_EQ(Get(Vp(3)), 0x40050033u);
  EXPECT_EQ(Get(0x20080), 0u);  // the task priority is not the current one
  // Acknowledging moves the current priority to that of the source, 5, and leaves the task
  // priority register at 0. Code that needs the level in force has to use the current priority.
  EXPECT_EQ(P0()->current_priority, 5u);
  // Without this the second request, also of priority 5, would not exceed the current priority and
  // would wait.
  Eoi();
  EXPECT_EQ(Ack(), 0x33u);
  EXPECT_EQ(Get(Vp(3)), 0x00050033u);
  EXPECT_EQ(ARDUN_PIC_SourcePending(&pic->state->source[3]), 0);
  Eoi();
  // Both requests are used up, so the acknowledge falls back to the spurious vector.
  EXPECT_EQ(Ack(), 255u);
}

TEST_F(PicTest, TaskPriorityBlocksAndNewestIsServedFirst) {
  Put(Vp(4), 0x00060044);
  Put(Dest(4), 1);
  Put(Vp(5), 0x00060055);
  Put(Dest(5), 1);
  // Both sources have priority 6, so the order of these two raises alone decides which is served
  // first.
  Raise(4);
  Raise(5);
  // Task priority 15 after set-up: nothing is selected, nothing signalled.
  EXPECT_EQ(P0()->selected, nullptr);
  // A request must be strictly above the processor's priority, and a priority has four bits, so
  // level 15 lets nothing through.
  EXPECT_TRUE(port.packets.empty());
  Put(0x20080, 2);  // lowering re-evaluates at once
  ASSERT_NE(P0()->selected, nullptr);
  // Two requests were waiting, yet lowering the priority sends one packet: the signal belongs to
  // the request that is selected, not to each queued one.
  EXPECT_EQ(port.packets.size(), 1u);
  // Source 5 was raised last and goes first among equals.
  EXPECT_EQ(Ack(), 0x55u);
  Eoi();
  EXPECT_EQ(Ack(), 0x44u);
  Eoi();
  EXPECT_EQ(Ack(), 255u);
  // A higher priority beats an older request.
  Put(Vp(6), 0x00090066);
  Put(Dest(6), 1);
  // The level goes back to 15 so that the three raises queue up before any is selected. At a lower
  // level the first raise would be selected at once and the ordering would not be tested.
  Put(0x20080, 15);
  Raise(4);
  Raise(6);
  Raise(5);
  Put(0x20080, 0);
  // Source 6 has priority 9 and passes the other two; after it the priority 6 requests come newest
  // first, 0x55 and then 0x44.
  EXPECT_EQ(Ack(), 0x66u);
  Eoi();
  EXPECT_EQ(Ack(), 0x55u);
  Eoi();
  EXPECT_EQ(Ack(), 0x44u);
}

TEST_F(PicTest, RequestsAtOrBelowTheCurrentPriorityWait) {
  Put(0x20080, 6);
  Put(Vp(8), 0x00060088);
  Put(Dest(8), 1);
  // Priority 6 against task priority 6 is not enough, as the comparison is strict. At task
  // priority 5 the same queued request is selected without a new raise.
  Raise(8);
  EXPECT_EQ(P0()->selected, nullptr);
  Put(0x20080, 5);
  EXPECT_EQ(Ack(), 0x88u);
}

TEST_F(PicTest, IpiDispatchAcknowledgeEndOfInterruptThenSpurious) {
  Put(0x20080, 0);
  // Registers of one IPI are 0x10 apart, so IPI 2 has its vector/priority at 0x10C0 and its
  // dispatch at 0x20060.
  Put(0x10A0 + 0x10 * 2, 0x00030077);  // IPI 2: vector 0x77, priority 3
  Put(0x20040 + 0x10 * 2, 1);          // dispatch to processor 0
  // The dispatch write is a one-time command: the destination is already 0 again when the write
  // returns, while the request it made is still pending.
  EXPECT_EQ(pic->state->ipi[2].destination, 0u);
  EXPECT_EQ(Get(0x10A0 + 0x10 * 2), 0x40030077u);
  EXPECT_EQ(Ack(), 0x77u);
  Eoi();
  EXPECT_EQ(Ack(), 255u);
  // The pending bit falls with the acknowledge, as for external sources, and the programmed value
  // remains.
  EXPECT_EQ(Get(0x10A0 + 0x10 * 2), 0x00030077u);
}

TEST_F(PicTest, RaiseMakesOneRequestPerDestination) {
  Put(0x20080, 0);
  Put(Vp(9), 0x00020099);
  Put(Dest(9), 3);  // processors 0 and 1
  Raise(9);
  // Destination 3 holds the bits of two processors, and each gets a request of its own, so one
  // raise counts twice.
  EXPECT_EQ(pic->state->source[9].pending, 2u);
  ASSERT_NE(P0()->selected, nullptr);
  // Processor 1 keeps task priority 15, so its request stays queued.
  EXPECT_EQ(pic->state->processors[1]->selected, nullptr);
  // The request lists are indexed by priority, so a source of priority 2 is found in requests[2].
  EXPECT_NE(pic->state->processors[1]->requests[2], nullptr);
}

TEST_F(PicTest, PacketCarriesTheCurrentPriorityAndCommand17) {
  struct Case {
    uint32_t task_priority;
    uint32_t source_priority;
  } cases[] = {{0, 5}, {2, 5}, {9, 14}};
  for (const Case& c : cases) {
    // The recorder keeps growing otherwise, and the count of 1 below is meant per case.
    port.packets.clear();
    Put(0x20080, c.task_priority);
    // The shift binds tighter than the or, so priority 5 gives 0x00050010: priority 5 with vector
    // 0x10.
    Put(Vp(10), c.source_priority << 16 | 0x10);
    Put(Dest(10), 1);
    Raise(10);
    ASSERT_EQ(port.packets.size(), 1u) << c.task_priority;
    const IoifCommandPacket& p = port.packets[0];
    // The priority in the packet is that of the processor before the acknowledge, not that of the
    // source. With task priority 9 and source priority 14 the address is 0x0000020E09000000.
    EXPECT_EQ(p.address, 0x0000020E00000000ull | static_cast<uint64_t>(c.task_priority) << 24);
    EXPECT_EQ((p.address >> 40) & 3, 2u);     // interrupt class
    EXPECT_EQ((p.address >> 32) & 0xFF, 0x0Eu);
    EXPECT_EQ(p.type, IOIF_CMD_INTERRUPT);
    EXPECT_EQ(p.attribute, 0u);
    EXPECT_EQ(p.length, 0u);
    EXPECT_EQ(p.reserved, 0u);
    EXPECT_EQ(p.ioid, 0u);
    // Acknowledge and end of interrupt empty the controller, so that the next case starts with
    // nothing selected and its raise sends a packet.
    EXPECT_EQ(Ack(), 0x10u);
    Eoi();
    EXPECT_EQ(Ack(), 255u);
  }
}

TEST_F(PicTest, WhoAmIByProcessorPage) {
  struct Case {
    uint64_t offset;
    uint64_t value;
  } cases[] = {{0x20090, 0}, {0x21090, 1}, {0x00090, 0}};
  for (const Case& c : cases) {
    // The start value 0x55 proves that an expected 0 was really stored by the read.
    uint64_t v = 0x55;
    // The offset goes straight to the controller, without the DCR block. Processor pages are
    // 0x1000 apart from 0x20000, so 0x21090 is processor 1's copy of 0x20090.
    EXPECT_EQ(ARDUN_PIC_MMIO_Read(nullptr, pic->state, c.offset, &v, 4), 1);
    EXPECT_EQ(v, c.value) << std::hex << c.offset;
  }
}

TEST_F(PicTest, IncomingHandlerOnlyRaises) {
  Put(0x20080, 0);
  Put(Vp(29), 0x0004001D);
  Put(Dest(29), 1);
  IntHandler* in = ARDUN_PIC_GetIncomingHandler(pic->state);
  // Lower and Query answer 0 and change nothing; the pending count below stays 0 after both.
  EXPECT_EQ(IntHandler__Lower(in, 29, "test"), 0);
  EXPECT_EQ(IntHandler__Query(in, 29), 0);
  EXPECT_EQ(pic->state->source[29].pending, 0u);
  // The handler answers 1 here as well, so its result does not tell whether the source exists.
  EXPECT_EQ(IntHandler__Raise(in, 200, "test"), 1);  // no such source: nothing
  EXPECT_EQ(IntHandler__Raise(in, 29, "test"), 1);
  EXPECT_EQ(Ack(), 0x1Du);
}

// Every report of the register decoding and the DCR block, by case.
// Numbers past the 128 external sources, by a raise or by the source
// pages, index no record: each warns and changes nothing.
TEST_F(PicTest, SourceNumbersPastTheRecordsWarnAndAreIgnored) {
  // The level is opened first, so that an empty selection below shows that no request was made
  // rather than one that was held back.
  Put(0x20080, 0);
  struct Case {
    const char* what;
    std::function<void()> act;
    std::string warning;
  };
  // Source numbers come from the offset: (0x11000 - 0x10000) / 0x20 is 128, the first past the
  // records, and 0x1FFF0 gives 2047, the last of the source pages. The negative raise checks the
  // lower bound.
  const Case cases[] = {
      {"raise 128", [this] { Raise(128); }, "ARDUN_PIC: no external interrupt source 128, raise ignored"},
      {"raise 32767", [this] { Raise(32767); },
       "ARDUN_PIC: no external interrupt source 32767, raise ignored"},
      {"raise -1", [this] { Raise(-1); }, "ARDUN_PIC: no external interrupt source -1, raise ignored"},
      {"write 0x11000", [this] { ARDUN_PIC_MMIO_Write(nullptr, pic->state, 0x11000, 0x0004001D, 4); },
       "ARDUN_PIC: no external interrupt source 128, write ignored"},
      {"read 0x11010",
       [this] {
         // An ignored read still stores a result, 0, in place of the start value.
         uint64_t v = 0xDEAD;
         ARDUN_PIC_MMIO_Read(nullptr, pic->state, 0x11010, &v, 4);
         EXPECT_EQ(v, 0u);
       },
       "ARDUN_PIC: no external interrupt source 128, read ignored"},
      {"write 0x1FFF0", [this] { ARDUN_PIC_MMIO_Write(nullptr, pic->state, 0x1FFF0, 1, 4); },
       "ARDUN_PIC: no external interrupt source 2047, write ignored"},
  };
  for (const Case& c : cases) {
    // A new capture for each case keeps the warnings of one case out of the next.
    MessageCapture out;
    c.act();
    EXPECT_EQ(out.warnings(), (std::vector<std::string>{c.warning})) << c.what;
    EXPECT_EQ(P0()->selected, nullptr) << c.what;
  }
  // Checked over the whole array after the last case, so that a stray index into any record would
  // be noticed.
  for (int i = 0; i < ARDUN_PIC_N_SOURCES; ++i) EXPECT_EQ(pic->state->source[i].pending, 0u) << i;
}

// A guest that never lets a request through cannot grow the lists without
// bound: past the limit a raise is dropped with a warning, and reset frees
// them all.
TEST_F(PicTest, QueuedRequestsAreBoundedPerProcessor) {
  Put(0x20080, 15);  // blocks everything
  Put(Vp(9), 0x00020099);
  Put(Dest(9), 3);
  MessageCapture out;
  // Each raise adds one request to both processors' lists, as the destination is 3, so both reach
  // 65536 on the same pass and the limit itself still fits without a warning.
  for (uint32_t i = 0; i < ARDUN_PIC_MAX_QUEUED; ++i) Raise(9);
  EXPECT_TRUE(out.warnings().empty());
  // One raise past the limit is refused by each processor separately, hence two warnings in
  // processor order.
  Raise(9);
  EXPECT_EQ(out.warnings(),
            (std::vector<std::string>{"ARDUN_PIC: 65536 requests already queued for processor 0, xis # 9 dropped",
                                      "ARDUN_PIC: 65536 requests already queued for processor 1, xis # 9 dropped"}));
  EXPECT_EQ(P0()->queued, ARDUN_PIC_MAX_QUEUED);
  // Dropped requests are not counted as pending: 2 * 65536 = 131072, with nothing added for the
  // last raise. Otherwise the source would stay pending for requests that no longer exist.
  EXPECT_EQ(pic->state->source[9].pending, 2 * ARDUN_PIC_MAX_QUEUED);
  // Lowering the task priority selects one and frees its place.
  Put(0x20080, 0);
  // The selected request has left its list, so 65535 remain queued.
  EXPECT_EQ(P0()->queued, ARDUN_PIC_MAX_QUEUED - 1);
  EXPECT_EQ(Ack(), 0x99u);
  Put(0x1020, 0x80000000);  // controller reset
  EXPECT_EQ(P0()->queued, 0u);
  EXPECT_EQ(P0()->requests[2], nullptr);
}

TEST_F(PicTest, FaultsAndTheirTexts) {
  // The choice of entry matters. A put over the bus to a read-only row such as 0x1000 ends in the
  // block with a debug line, so the controller's own warning for it can be reached just by a
  // direct write.
  enum Op { kDcrPut, kDcrGet, kWrite, kRead };
  struct Case {
    // The unknown-register texts are built from the offset: in 0x200D0 the processor page is 0 and
    // the register digit is 0xD. Offset 0x22090 lies on the page of processor 2, which set-up does
    // not make.
    Op op;
    uint64_t offset;  // within the block for DCR accesses, else the controller offset
    int kind;
    std::string text;
  } cases[] = {
      {kWrite, 0x1000, MSG_KIND_WARNING, "feature reporting is read-only"},
      {kWrite, 0x1080, MSG_KIND_WARNING, "vendor identification is read-only"},
      {kRead, 0x1090, MSG_KIND_WARNING, "processor initialize called"},
      {kWrite, 0x1090, MSG_KIND_WARNING, "processor initialize called"},
      {kDcrPut, 0x10F0, MSG_KIND_WARNING, "can't write to timer frequency"},
      {kDcrPut, 0x1110, MSG_KIND_WARNING, "invalid address"},
      {kDcrGet, 0x1100, MSG_KIND_WARNING, "invalid address"},
      {kRead, 0x1010, MSG_KIND_WARNING, "invalid address"},
      {kRead, 0x1200, MSG_KIND_WARNING, "invalid address"},
      {kDcrPut, 0x200D0, MSG_KIND_WARNING, "OpenARDUN_PIC: Unknown write to xx: 0 yy: 0xD"},
      {kDcrGet, 0x200C0, MSG_KIND_WARNING, "OpenARDUN_PIC: Unknown read from xx: 0 yy: 0xC"},
      {kRead, 0x20000, MSG_KIND_WARNING, "OpenARDUN_PIC: Unknown read from xx: 0 yy: 0x0"},
      {kRead, 0x20040, MSG_KIND_WARNING, "dispatch command registers are write only"},
      {kWrite, 0x20090, MSG_KIND_WARNING, "who am i is read only"},
      {kWrite, 0x200A0, MSG_KIND_WARNING, "interrupt acknowledge is read-only"},
      {kRead, 0x22090, MSG_KIND_WARNING, "accessing area for non existent proc"},
      {kRead, 0x40000, MSG_KIND_WARNING, "invalid offset (1)"},
      {kRead, 0x5000, MSG_KIND_WARNING, "invalid offset (1)"},
  };
  for (const Case& c : cases) {
    MessageCapture out;
    uint64_t v = 0;
    // The access still reports 1 in these cases; the warning is the sole sign that the controller
    // refused it.
    switch (c.op) {
      case kDcrPut: Put(static_cast<uint32_t>(c.offset), 0); break;
      case kDcrGet: Get(static_cast<uint32_t>(c.offset)); break;
      case kWrite: EXPECT_EQ(ARDUN_PIC_MMIO_Write(nullptr, pic->state, c.offset, 0, 4), 1); break;
      case kRead: EXPECT_EQ(ARDUN_PIC_MMIO_Read(nullptr, pic->state, c.offset, &v, 4), 1); break;
    }
    // The whole list is compared, so a second message of the same kind fails the case too.
    EXPECT_EQ(out.texts(c.kind), (std::vector<std::string>{c.text})) << std::hex << c.offset;
    EXPECT_TRUE(out.fatals().empty()) << std::hex << c.offset;  // the guest's run goes on
  }
}

TEST_F(PicTest, TimerRegistersAndTheirShadows) {
  // Timers are 0x40 apart: timer 3 has its vector/priority at 0x11E0 and its destination at
  // 0x11F0.
  Put(0x1120 + 0x40 * 3, 0x00070031);
  Put(0x1130 + 0x40 * 3, 2);
  EXPECT_EQ(Get(0x1120 + 0x40 * 3), 0x00070031u);
  EXPECT_EQ(Get(0x1130 + 0x40 * 3), 2u);
  EXPECT_EQ(pic->shadow.timer_vector_priority[3], 0x00070031u);
  EXPECT_EQ(pic->shadow.timer_destination[3], 2u);
  // The capture is in place before the next write because the controller answers it with a
  // warning.
  MessageCapture out;
  Put(0x1110 + 0x40, 0x1234);  // the shadow takes it, the controller refuses
  EXPECT_EQ(pic->shadow.timer_base_count[1], 0x1234u);
}

TEST_F(PicTest, DcrRowsNamesAndRights) {
  struct Case {
    uint32_t offset;
    const char* name;
    bool writable;
    bool readable;
  } cases[] = {
      {0x10000, "MPIC Vector/Priority Register 0", true, true},
      {0x10010, "MPIC Destination Register 0", true, true},
      {0x10FE0, "MPIC Vector/Priority Register 127", true, true},
      {0x10FF0, "MPIC Destination Register 127", true, true},
      {0x20070, "MPIC Inter processor Interrupt Dispatch 3", true, false},
      {0x20080, "Current Task Priority Register 0", true, true},
      {0x20090, "Who Am I Register 0", false, true},
      {0x200A0, "Non Critical Interrupt Ack Register 0", false, true},
      {0x200B0, "Non Critical End of Interrupt Register 0", true, true},
      {0x200C0, "Critical Interrupt Ack Register 0", false, true},
      {0x200D0, "Critical End of Interrupt Register 0", true, true},
      {0x200E0, "Machine Check Interrupt Ack Register 0", false, true},
      {0x200F0, "Machine Check End of Interrupt Register 0", true, true},
      {0x1000, "Feature Reporting Register 0", false, true},
      {0x1020, "Global Configuration Register 0", true, true},
      {0x1040, "Vendor Interrupt Type Configuration Register", true, true},
      {0x1050, "Vendor Raw Interrupt Debug Register", true, true},
      {0x1070, "Vendor Soft Core Revision ID Register", false, true},
      {0x1080, "Vendor Identification Register 0", false, true},
      {0x10D0, "IPI Vector/Priority Register 3", true, true},
      {0x10E0, "Spurious Vector Register", true, true},
      {0x10F0, "Timer Frequency Reporting Register", true, true},
      {0x11C0, "Timer Current Count Register 3", false, true},
      {0x11D0, "Timer Base Count Register 3", true, true},
      {0x11E0, "Timer Vector/Priority Register 3", true, true},
      {0x11F0, "Timer Destination Register 3", true, true},
  };
  for (const Case& c : cases) {
    std::string put_line, get_line;
    {
      MessageCapture out;
      DebugFlag_Set(DEBUG_MPIC, 1);
      uint64_t v = 0;
      // Called directly with rights 0, so that even a writable row is refused. That makes the
      // first debug line the same for each row and leaves the register unchanged before the read.
      MPIC__DCR_Put(nullptr, pic, MPIC_DCR_BASE + c.offset, 0, 0, c.name);
      // The read goes over the bus instead and therefore uses the rights given at registration.
      DCR_Bus__GetDCR(nullptr, bus, MPIC_DCR_BASE + c.offset, &v);
      DebugFlag_Set(DEBUG_MPIC, 0);
      const std::vector<std::string> lines = out.debug_texts("MPIC");
      // The two lines are indexed next, so the test must stop here if they are missing.
      ASSERT_GE(lines.size(), 2u) << c.name;
      put_line = lines[0];
      get_line = lines[1];
    }
    // With no rights a put only debugs; the bus passes the registered ones.
    EXPECT_EQ(put_line, std::string("MPIC__DCR_Put: No write permission for ") + c.name +
                            ", ignoring write command");
    if (c.readable)
      EXPECT_EQ(get_line.rfind(std::string("MPIC__DCR_Get: ") + c.name + " got 0x", 0), 0u) << get_line;
    else
      EXPECT_EQ(get_line, std::string("MPIC__DCR_Get: No read permission for ") + c.name +
                              ", returning 0x0000000000000000");
    // A row without write permission is tried again over the bus. The put returns 1 although the
    // value is dropped, so a caller cannot learn of it from the result.
    if (!c.writable) {
      MessageCapture out;
      DebugFlag_Set(DEBUG_MPIC, 1);
      EXPECT_EQ(DCR_Bus__PutDCR(nullptr, bus, MPIC_DCR_BASE + c.offset, 0), 1);
      DebugFlag_Set(DEBUG_MPIC, 0);
      EXPECT_EQ(out.debug_texts("MPIC"), (std::vector<std::string>{std::string("MPIC__DCR_Put: No write permission for ") +
                                                                    c.name + ", ignoring write command"}));
    }
  }
}

TEST_F(PicTest, PutKeepsTheShadowAndReportsTheChange) {
  MessageCapture out;
  DebugFlag_Set(DEBUG_MPIC, 1);
  // The old value in the text is the shadow's, which starts at 0, and not the controller's, which
  // is 15 after set-up.
  Put(0x20080, 5);
  // The value is wider than 32 bits. The debug line shows it in full, while the controller and the
  // shadow keep the low word, 6.
  Put(0x20080, 0x10000000006ull);
  DebugFlag_Set(DEBUG_MPIC, 0);
  EXPECT_EQ(out.debug_texts("MPIC"),
            (std::vector<std::string>{
                "MPIC__DCR_Put: Current Task Priority Register 0 changed from 0x0000000000000000 to 0x0000000000000005",
                "MPIC__DCR_Put: Current Task Priority Register 0 changed from 0x0000000000000005 to 0x0000010000000006"}));
  EXPECT_EQ(P0()->task_priority, 6u);
  EXPECT_EQ(pic->shadow.task_priority, 6u);
}

TEST_F(PicTest, BlockRefusesNumbersItDoesNotKnow) {
  MessageCapture out;
  uint64_t v = 7;
  // The offset is a known one, but without a name the put is refused; the last line of the test
  // shows that the task priority was not touched.
  EXPECT_EQ(MPIC__DCR_Put(nullptr, pic, MPIC_DCR_BASE + 0x20080, 1, 3, nullptr), 0);
  EXPECT_EQ(MPIC__DCR_Get(nullptr, pic, MPIC_DCR_BASE + 0x1010, &v, 3, nullptr), 0);
  EXPECT_EQ(MPIC__DCR_Put(nullptr, pic, MPIC_DCR_BASE + 0x1010, 1, 3, "unknown"), 0);
  EXPECT_EQ(MPIC__DCR_Get(nullptr, pic, 0x5, &v, 3, "below"), 0);
  // The unsigned subtraction wraps for a number below the base. The other texts put the base at
  // 0xFFC00000, so 5 becomes index 0x00400005, which is 4194309.
  const uint32_t below = 0x5 - MPIC_DCR_BASE;
  // Each text gives the index within the block and then the raw DCR number in brackets. The raw
  // number is printed signed, so 0xFFC20080 appears as -4063104.
  EXPECT_EQ(out.fatals(), (std::vector<std::string>{
                              "MPIC__DCR_Put: Unsupported DCR index 131200 (-4063104)",
                              "MPIC__DCR_Get: Unsupported DCR index 4112 (-4190192)",
                              "MPIC__DCR_Put: Unsupported DCR index 4112 (-4190192)",
                              "MPIC__DCR_Get: Unsupported DCR index " + std::to_string(static_cast<int>(below)) + " (5)",
                          }));
  EXPECT_EQ(P0()->task_priority, 15u);
}

TEST_F(PicTest, RegisteringTwiceIsRefusedByTheBus) {
  MessageCapture out;
  MPIC_Register_DCRs(pic, bus, MPIC_DCR_BASE);
  ASSERT_FALSE(out.fatals().empty());
  // The first row to be registered is the one at offset 0x10000, so it is the first to collide.
  // Its number 0xFFC10000 prints as -4128768.
  EXPECT_EQ(out.fatals()[0], "DCR_Bus__AddEntry: Duplicate dcr entry found for -4128768 ('MPIC Vector/Priority Register 0')");
}

TEST_F(PicTest, RaiseTowardsAMissingProcessorWarnsAndServesTheOthers) {
  Put(0x20080, 0);
  Put(Vp(11), 0x000100BB);
  Put(Dest(11), 0x5);  // processor 2 does not exist
  MessageCapture out;
  Raise(11);
  EXPECT_EQ(out.warnings(), (std::vector<std::string>{"interrupt to non existing processor"}));
  // Destination 5 names processors 0 and 2. Only processor 0 gets a request, and the missing one
  // adds nothing to the count, so a single acknowledge clears the source.
  EXPECT_EQ(pic->state->source[11].pending, 1u);
  EXPECT_EQ(Ack(), 0xBBu);
}

TEST_F(PicTest, OutgoingHandlerRegistration) {
  IntHandler* line = IntHandler__New("line");
  // The query procedure returns 9, a value that shows in the checks below whether the call really
  // passed through to this handler.
  IntHandler__Init(line, [](void*, int, int16_t) { return 9; }, nullptr);
  ARDUN_PIC__Register_Outgoing_IntHandler(pic->state, line);
  EXPECT_EQ(IntHandler__Query(pic->state->processors[0]->outgoing, 0), 9);
  EXPECT_EQ(IntHandler__Query(pic->state->processors[1]->outgoing, 0), 9);
  IntHandler__Free(line);
  MessageCapture out;
  // A null controller is met with a warning and a return.
  ARDUN_PIC__Register_Outgoing_IntHandler(nullptr, nullptr);
  EXPECT_EQ(out.warnings(),
            (std::vector<std::string>{"ARDUN_PIC__Register_Outgoing_IntHandler: pic is null.   Not registering"}));
}

TEST_F(PicTest, TooManyProcessorsAndNoProcessor) {
  MessageCapture out;
  // Five processors are refused as a whole: none of the slots is filled, not even the first ones.
  ARDUN_PIC_InitState(pic->state, pic, 1, 5, ARDUN_PIC_TIMER_FREQUENCY, 0);
  EXPECT_EQ(out.fatals(), (std::vector<std::string>{"more than 32 CPUs"}));
  for (ARDUN_PPS_s* p : pic->state->processors) EXPECT_EQ(p, nullptr);
  // Cleared so that the fatal report of the read stands alone. The read still returns 1 and leaves
  // its complaint in the message.
  out.clear();
  uint64_t v = 0;
  EXPECT_EQ(ARDUN_PIC_MMIO_Read(nullptr, pic->state, 0x1000, &v, 4), 1);
  EXPECT_EQ(out.fatals(), (std::vector<std::string>{"we have more processors than the ARDUN_PIC could handle"}));
}

TEST_F(PicTest, LittleEndianControllerSwapsValues) {
  // The last argument selects the byte order. Values are swapped as 32-bit words on both ways:
  // 0x00005014 reads as 0x14500000, and a written 0x33000000 is stored as 0x33.
  ARDUN_PIC_InitState(pic->state, pic, 1, 2, ARDUN_PIC_TIMER_FREQUENCY, 1);
  uint64_t v = 0;
  EXPECT_EQ(ARDUN_PIC_MMIO_Read(nullptr, pic->state, 0x1080, &v, 4), 1);
  EXPECT_EQ(v, 0x14500000u);
  EXPECT_EQ(ARDUN_PIC_MMIO_Write(nullptr, pic->state, 0x10E0, 0x33000000, 4), 1);
  EXPECT_EQ(pic->state->spurious, 0x33u);
  // Returns the controller to big-endian order before TearDown runs.
  ARDUN_PIC_InitState(pic->state, pic, 1, 2, ARDUN_PIC_TIMER_FREQUENCY, 0);
}

TEST_F(PicTest, TypePriorityPreconditionsEndTheProgram) {
  ARDUN_PIC__Associate_Type_Priority(pic, 15, 3);
  EXPECT_EQ(pic->state->type_of_priority[15], 3u);
  // Type 4 and priority 16 are each the first value out of range, while 15 and 3 above are
  // accepted. The death checks run in a child process, so this controller keeps its state; the
  // empty pattern accepts any output.
  EXPECT_DEATH(ARDUN_PIC__Associate_Type_Priority(pic, 3, 4), "");
  EXPECT_DEATH(ARDUN_PIC__Associate_Type_Priority(pic, 16, 0), "");
}

TEST(PicDeviceInterface, InitAndQuit) {
  MessageCapture out;
  // This flag belongs to the controller's device interface and is separate from DEBUG_MPIC, which
  // covers the DCR block.
  DebugFlag_Set(DEBUG_ARDUN_PIC, 1);
  void* state = ARDUN_PIC_MMAPI.init("pic", nullptr, nullptr, 0x1000, 0x1FFF);
  DebugFlag_Set(DEBUG_ARDUN_PIC, 0);
  ASSERT_NE(state, nullptr);
  EXPECT_EQ(out.debug_texts("ARDUN_PIC"),
            (std::vector<std::string>{
                "ARDUN_PIC_Init called start-addr=0x0000000000001000, end-addr=0x0000000000001FFF"}));
  ARDUN_PIC_MMAPI.quit(state);
}

// The chip as the guest sees it: the controller behind the chip's DCR window.
class ChipPicTest : public ::testing::Test {
 protected:
  // The chip needs both steps: init makes it for its address range, and Setup gives it the path
  // and the upstream port. The cast is there because Setup takes a non-const pointer to the
  // procedures.
  void SetUp() override {
    chip = static_cast<ARDUN*>(ARDUN_MMAPI.init("ARDUN", nullptr, nullptr, 0, 0xFFFFFFFFFFFull));
    ASSERT_NE(chip, nullptr);
    ARDUN_Setup(chip, "/MCM/0/ioif1", nullptr, "ARDUN", const_cast<IoifPortProcs*>(&kPort), &port);
  }
  void TearDown() override { ARDUN_MMAPI.quit(chip); }
  // The window address of an OpenPIC offset: DCR number base + offset,
  // 16 bytes per DCR, chip address bits 60-63 in bits 36-39.
  static uint64_t At(uint32_t offset) {
    // The cast to 64 bits has to come before the shift, or the top four bits of the DCR number
    // would be lost. Offset 0x1000 is DCR 0xFFC01000 and gives the address 0x8FFC010000.
    return 0x0000008000000000ull + (static_cast<uint64_t>(MPIC_DCR_BASE + offset) << 4);
  }
  uint64_t Read(uint32_t offset) {
    // The access record is made anew for each call and names no client.
    MemMapAccess access{0, 0, nullptr};
    uint64_t v = 0xDEAD;
    EXPECT_EQ(ARDUN_MMAPI.read(&access, chip, At(offset), &v, 4, 0), 1);
    return v;
  }
  void Write(uint32_t offset, uint64_t value, int length = 4) {
    MemMapAccess access{0, 0, nullptr};
    EXPECT_EQ(ARDUN_MMAPI.write(&access, chip, At(offset), value, length, 0), 1);
  }
  ARDUN* chip = nullptr;
  PortRecorder port;
};

TEST_F(ChipPicTest, GuestProgramsTheControllerThroughTheWindow) {
  auto* pic = static_cast<MPIC_s*>(chip->pic);
  ASSERT_NE(pic, nullptr);
  // The path is joined from the parent path, the chip's name and the controller's own name.
  EXPECT_STREQ(pic->path, "/MCM/0/ioif1/ARDUN/MPIC");
  EXPECT_EQ(Read(0x1000), 0x007F0301u);
  EXPECT_EQ(Read(0x1080), 0x5014u);
  Write(0x20080, 0);
  // Vector 0x1D and priority 4 are stored whole despite the length of 1, as the last read of this
  // test confirms.
  Write(0x10000 + 0x20 * 29, 0x0004001D, 1);  // any size writes one whole DCR
  Write(0x10010 + 0x20 * 29, 1, 8);
  // The handler is fetched through the device hooks, the way that needs nothing but the chip's
  // opaque controller pointer.
  IntHandler* in = Devices_Hooks.ardun.pic_incoming_handler(chip->pic);
  ASSERT_NE(in, nullptr);
  IntHandler__Raise(in, 29, "INTRQ");
  ASSERT_EQ(port.packets.size(), 1u);
  EXPECT_EQ(port.packets[0].address, 0x0000020E00000000ull);
  EXPECT_EQ(port.packets[0].type, IOIF_CMD_INTERRUPT);
  EXPECT_EQ(Read(0x200A0), 0x1Du);
  // The acknowledge just above has cleared the pending bit; read before it, this would be
  // 0x4004001D.
  EXPECT_EQ(Read(0x10000 + 0x20 * 29), 0x0004001Du);
}

}  // namespace
