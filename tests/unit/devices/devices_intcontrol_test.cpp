// Interrupt lines and the UIC.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "common/intcontrol/inthandler.h"
#include "common/intcontrol/uic.h"
#include "common/mmdevice/maps/dcr_bus.h"
#include "common/mmdevice/maps/memory_map.h"
#include "devices_test_support.h"

namespace {

// A receiver that records every call and answers queries from its own state.
struct Receiver {
  struct Call {
    int event;
    int source;
  };
  std::vector<Call> calls;
  // The level of the line as the receiver sees it, changed by raise and lower events and reported
  // by queries.
  int up = 0;
  static int Callback(void* self, int event, int16_t source) {
    auto* r = static_cast<Receiver*>(self);
    r->calls.push_back({event, source});
    if (event == IntHandler__Raise_Event) r->up = 1;
    if (event == IntHandler__Lower_Event) r->up = 0;
    // The 7 differs from the 0 and 1 of a query and from the 2 of a missing receiver, so a test
    // can tell that the callback's own result was handed through.
    return event == IntHandler__Query_Event ? r->up : 7;
  }
  int Count(int event) const {
    int n = 0;
    for (const Call& c : calls) n += c.event == event;
    return n;
  }
};

TEST(IntHandler, RaiseLowerQueryReachTheReceiver) {
  Receiver r;
  IntHandler* h = IntHandler__New("line");
  // A new handler has a name but no receiver; it counts as initialised once a callback is set.
  EXPECT_EQ(IntHandler__IsInitialized(h), 0u);
  IntHandler__Init(h, Receiver::Callback, &r);
  EXPECT_EQ(IntHandler__IsInitialized(h), 1u);
  EXPECT_EQ(IntHandler__Raise(h, 5, "test"), 7);  // the callback's result
  EXPECT_EQ(IntHandler__State(h), 1u);
  EXPECT_EQ(IntHandler__Query(h, 5), 1);
  EXPECT_EQ(IntHandler__Lower(h, 5, "test"), 7);
  EXPECT_EQ(IntHandler__State(h), 0u);
  // Three calls for raise, query and lower: IntHandler__State answers from the handler's own
  // record without asking the receiver.
  ASSERT_EQ(r.calls.size(), 3u);
  EXPECT_EQ(r.calls[0].event, IntHandler__Raise_Event);
  EXPECT_EQ(r.calls[1].event, IntHandler__Query_Event);
  EXPECT_EQ(r.calls[2].event, IntHandler__Lower_Event);
  EXPECT_EQ(r.calls[2].source, 5);
  IntHandler__Free(h);
}

TEST(IntHandler, SourcesAreCutTo16Bits) {
  struct Case {
    int32_t source;
    int expected;
  };
  // The low 16 bits are kept and read as signed: 0x12345 becomes 0x2345, 0xFFFF becomes -1, and
  // 0x80000000 leaves 0.
  const Case cases[] = {{static_cast<int32_t>(0x80000000u), 0}, {0x12345, 0x2345}, {0xFFFF, -1}, {-1, -1}};
  for (const Case& c : cases) {
    Receiver r;
    IntHandler* h = IntHandler__New("cut");
    IntHandler__Init(h, Receiver::Callback, &r);
    IntHandler__Raise(h, c.source, nullptr);
    ASSERT_EQ(r.calls.size(), 1u);
    EXPECT_EQ(r.calls[0].source, c.expected) << c.source;
    IntHandler__Free(h);
  }
}

TEST(IntHandler, UninitialisedWarnsAndQueryAnswersTwo) {
  MessageCapture messages;
  IntHandler* h = IntHandler__New("loose");
  EXPECT_EQ(IntHandler__Raise(h, 1, "x"), 0);
  EXPECT_EQ(IntHandler__State(h), 0u);  // nothing recorded without a receiver
  IntHandler__Lower(h, 1, "x");
  // 2 stands apart from the 0 and 1 a receiver gives for low and high.
  EXPECT_EQ(IntHandler__Query(h, 1), 2);
  EXPECT_EQ(messages.texts(MSG_KIND_WARNING),
            (std::vector<std::string>{"Attempt to raise interrupt with handler loose but handler is not initialized",
                                      "Attempt to lower interrupt with handler loose but handler is not initialized",
                                      "Attempt to query interrupt state with handler loose but handler is not "
                                      "initialized"}));
  IntHandler__Free(h);
}

TEST(IntHandler, CopyTakesTheOtherReceiver) {
  Receiver r;
  IntHandler* a = IntHandler__New("a");
  IntHandler* b = IntHandler__New("b");
  IntHandler__Init(a, Receiver::Callback, &r);
  IntHandler__Copy(b, a);
  EXPECT_EQ(IntHandler__IsInitialized(b), 1u);
  // The raise goes through b, yet it arrives at the receiver that was set on a.
  IntHandler__Raise(b, 3, nullptr);
  EXPECT_EQ(r.Count(IntHandler__Raise_Event), 1);
  IntHandler__Free(a);
  IntHandler__Free(b);
}

TEST(IntHandler, LongNamesAreCutAndTerminated) {
  const std::string sixty(60, 'n');
  const std::string longer = sixty + "overflowing";
  // Sixty characters fit exactly; the 71 of the longer name are cut to the same sixty.
  for (const std::string& name : {sixty, longer}) {
    IntHandler* h = IntHandler__New(name.c_str());
    EXPECT_EQ(std::string(h->name), sixty);
    IntHandler__Free(h);
  }
}

// ---------------------------------------------------------------------------
// UIC.

class UicTest : public ::testing::Test {
 protected:
  void SetUp() override {
    uic = UIC__New();
    incoming = UIC__Get_Incoming_IntHandler(uic);
    IntHandler* out = IntHandler__New("cpu");
    IntHandler__Init(out, Receiver::Callback, &cpu);
    UIC__Register_Outgoing_IntHandler(uic, out);
    // Freed right after registration, so the tests expect raises to reach cpu without this handler
    // being alive.
    IntHandler__Free(out);
  }
  void TearDown() override { UIC__Delete(uic); }
  uint64_t Get(uint32_t index) {
    // A start value that no test expects, so a read that stored nothing would be noticed.
    uint64_t v = 0xDEAD;
    EXPECT_EQ(UIC__DCR_Get(nullptr, uic, index, &v), 1);
    return v;
  }
  void Put(uint32_t index, uint64_t v) { EXPECT_EQ(UIC__DCR_Put(nullptr, uic, index, v), 1); }

  UIC* uic = nullptr;
  // Obtained from the UIC and not freed by the fixture, which deletes the UIC alone.
  IntHandler* incoming = nullptr;
  Receiver cpu;
};

// Input 0 is the most significant bit, so input n stands for 0x80000000 >> n. Raising an input
// changes the status only; the output follows at the next register write or query.
TEST_F(UicTest, RaiseSetsStatusButOutputWaitsForReevaluation) {
  IntHandler__Raise(incoming, 0, "dev");
  EXPECT_EQ(Get(UIC_SR), 0x80000000u);
  EXPECT_EQ(cpu.Count(IntHandler__Raise_Event), 0);
  Put(UIC_ER, 0x80000000u);  // a write re-evaluates
  EXPECT_EQ(cpu.Count(IntHandler__Raise_Event), 1);
  EXPECT_EQ(IntHandler__Query(incoming, 0), 1);  // a query re-evaluates too
  EXPECT_EQ(cpu.Count(IntHandler__Raise_Event), 1);  // already up: not raised again
  // The masked status holds the bits set in both the status and the enable register, here input 0.
  EXPECT_EQ(Get(UIC_MSR), 0x80000000u);
}

TEST_F(UicTest, OutputIsLoweredWhenNothingEnabledIsPending) {
  IntHandler__Raise(incoming, 2, "dev");
  Put(UIC_ER, 0x20000000u);
  ASSERT_EQ(cpu.up, 1);
  // The input goes low before the status is cleared, because a bit whose input is still high
  // survives the clearing.
  IntHandler__Lower(incoming, 2, "dev");
  Put(UIC_SR, 0x20000000u);  // clear it now that the input is low
  EXPECT_EQ(Get(UIC_SR), 0u);
  EXPECT_EQ(cpu.up, 0);
  EXPECT_EQ(cpu.Count(IntHandler__Lower_Event), 1);
}

TEST_F(UicTest, ClearingStatusKeepsBitsWhoseInputIsHigh) {
  IntHandler__Raise(incoming, 3, "dev");
  // Sets two status bits that have no input behind them. Writing ones to UIC_SR then clears these,
  // while the bit of input 3, still high, remains: 0x80000000 >> 3 is 0x10000000.
  Put(UIC_SRS, 0x00000101u);
  Put(UIC_SR, 0xFFFFFFFFu);
  EXPECT_EQ(Get(UIC_SR), 0x10000000u);
}

TEST_F(UicTest, Vector) {
  struct Case {
    uint32_t pending;
    uint32_t vcr;
    uint32_t vector;
  };
  // The vector is the VCR without its two low bits plus 0x200 times the winning input. Input 31
  // gives 0x1000 + 0x3E00 = 0x4E00, and input 15 gives 0x1000 + 0x1E00 = 0x2E00. The lowest VCR
  // bit chooses which end wins, and with nothing pending the vector is 0, without the base.
  const Case cases[] = {
      {0x00010001u, 0x00001000u, 0x00004E00u},  // least significant pending input (31) wins
      {0x00010001u, 0x00001001u, 0x00002E00u},  // most significant pending input (15) wins
      {0x80000000u, 0x00001003u, 0x00001000u},  // input 0, the two low VCR bits dropped
      {0, 0x00001001u, 0},
  };
  for (const Case& c : cases) {
    // Written straight into the fields: an input has to be pending, enabled and critical to count
    // for the vector.
    uic->sr = uic->er = uic->cr = c.pending;
    uic->vcr = c.vcr;
    EXPECT_EQ(Get(UIC_VR), c.vector) << std::hex << c.pending << " " << c.vcr;
  }
  // Only critical inputs give a vector.
  uic->sr = uic->er = 0x1;
  uic->cr = 0;
  EXPECT_EQ(Get(UIC_VR), 0u);
}

TEST_F(UicTest, ReadOnlyRegistersWarnAndSucceed) {
  MessageCapture messages;
  uic->sr = 0x5;
  uic->vcr = 0x100;
  // Read-only writes still answer 1, which Put checks; what shows the refusal is the warning and
  // the unchanged fields.
  Put(UIC_VR, 0xFFFFFFFFu);
  Put(UIC_MSR, 0xFFFFFFFFu);
  EXPECT_EQ(uic->sr, 0x5u);
  EXPECT_EQ(uic->vcr, 0x100u);
  EXPECT_EQ(messages.texts(MSG_KIND_WARNING),
            (std::vector<std::string>{"UIC__DCR_Put: Ignoring write to read-only DCR index 7 (7)",
                                      "UIC__DCR_Put: Ignoring write to read-only DCR index 6 (6)"}));
}

TEST_F(UicTest, StoredOnlyRegistersReadBack) {
  Put(UIC_PR, 0x1234u);
  Put(UIC_TR, 0x5678u);
  Put(UIC_VCR, 0x9ABCu);
  EXPECT_EQ(Get(UIC_PR), 0x1234u);
  EXPECT_EQ(Get(UIC_TR), 0x5678u);
  EXPECT_EQ(Get(UIC_VCR), 0x9ABCu);
  EXPECT_EQ(cpu.calls.size(), 0u);  // none of them touches the output
}

TEST_F(UicTest, BadIndexesAndInputsAreFatal) {
  MessageCapture messages;
  uint64_t v = 0;
  EXPECT_EQ(UIC__DCR_Get(nullptr, uic, 9, &v), 0);
  EXPECT_EQ(UIC__DCR_Put(nullptr, uic, 9, 0), 0);
  // Inputs run from 0 to 31. The refused 32 answers 2 and must not wrap round to input 0, which
  // the next line checks.
  EXPECT_EQ(IntHandler__Raise(incoming, 32, "dev"), 2);
  EXPECT_EQ(uic->incoming, 0u);
  EXPECT_EQ(messages.texts(MSG_KIND_FATAL_ERROR),
            (std::vector<std::string>{"UIC__DCR_Get: Unsupported DCR index 9 (9)",
                                      "UIC__DCR_Put: Unsupported DCR index 9 (9)",
                                      "UIC__Interrupt: Invalid int_num = 32"}));
}

TEST_F(UicTest, UnconnectedOutputIsNeitherRaisedNorLowered) {
  UIC* bare = UIC__New();
  IntHandler* in = UIC__Get_Incoming_IntHandler(bare);
  IntHandler__Raise(in, 0, "dev");
  // Set in the field directly, so that the query is the step that re-evaluates the output with
  // input 0 pending and enabled.
  bare->er = 0x80000000u;
  EXPECT_EQ(IntHandler__Query(in, 0), 1);
  EXPECT_EQ(IntHandler__State(bare->output_handler), 0u);
  UIC__Delete(bare);
}

TEST(UicRegistration, NoUicWarns) {
  MessageCapture messages;
  IntHandler* h = IntHandler__New("x");
  EXPECT_EQ(UIC__Register_Outgoing_IntHandler(nullptr, h), nullptr);
  EXPECT_TRUE(messages.has(MSG_KIND_WARNING, "UIC__Register_Outgoing_IntHandler: uic is null.   Not registering"));
  IntHandler__Free(h);
}

TEST(UicRegistration, DcrsAtABaseOnTheBus) {
  UIC* uic = UIC__New();
  DCR_Bus* bus = DCR_Bus__Create();
  // Each register is reached at the base plus its index, so UIC_ER answers at 0xC0 + UIC_ER.
  UIC__Register_DCRs(uic, bus, 0xC0);
  EXPECT_EQ(DCR_Bus__PutDCR(nullptr, bus, 0xC0 + UIC_ER, 0xFF), 1);
  EXPECT_EQ(uic->er, 0xFFu);
  uint64_t v = 0;
  EXPECT_EQ(DCR_Bus__GetDCR(nullptr, bus, 0xC0 + UIC_ER, &v), 1);
  EXPECT_EQ(v, 0xFFu);
  // Index 8 is the last register.
  EXPECT_EQ(DCR_Bus__PutDCR(nullptr, bus, 0xC0 + UIC_VCR, 0x77), 1);
  EXPECT_EQ(uic->vcr, 0x77u);
  // The bus goes before the UIC, since its entries lead to that UIC.
  DCR_Bus__Delete(bus);
  UIC__Delete(uic);
}

TEST(UicMemoryMapped, OffsetsSelectRegisters) {
  DeviceMachine m;
  MessageCapture messages;
  // 0x1000 to 0x1023 is 36 bytes, room for nine registers of four bytes, so a register's offset is
  // four times its index.
  void* uic = MemMap_Define(m.mcm(), "UIC", &UIC__MMAPI, 0x1000, 0x1023, nullptr);
  ASSERT_NE(uic, nullptr);
  EXPECT_EQ(Write_Mapped_Memory_Reg(m.client(), 0x1000 + 4 * UIC_ER, 4, 0xF0, 0, 0), 1);
  EXPECT_EQ(static_cast<UIC*>(uic)->er, 0xF0u);
  // A recognisable status, so that the read at offset 6 shows which register it fell back to.
  static_cast<UIC*>(uic)->sr = 0x42;
  uint64_t v = 0;
  // A misaligned offset reports the bad offset and reads UIC_SR.
  EXPECT_EQ(Read_Memory_Reg(m.client(), 0x1006, 1, &v, 0, 0), 1);
  EXPECT_EQ(v, 0x42u);
  EXPECT_TRUE(messages.has(MSG_KIND_FATAL_ERROR, "UIC__Offset_to_DCR_Enum: Invalid memory offset = 0x0000000000000006"));
}

TEST(UicMemoryMapped, TimedAccessesDelayTheJob) {
  DeviceMachine m;
  void* uic = MemMap_Define(m.mcm(), "UIC", &UIC__MMAPI, 0x1000, 0x1023, nullptr);
  ASSERT_NE(uic, nullptr);
  // The accesses are made through the device's own routines, with the last argument 1 where the
  // untimed accesses through the memory map pass 0.
  MemMapAccess access{0, 0, m.client()};
  uint64_t end = m.RunAsJob([&] {
    uint64_t v;
    UIC__MMAPI.read(&access, uic, 0, &v, 4, 1);
    UIC__MMAPI.write(&access, uic, 8, 1, 4, 1);
  });
  // One read and one write add up to 142 + 150 = 292 units, scaled by the machine's base scale.
  EXPECT_EQ(end, (142 + 150) * m.BaseScale());
}

}  // namespace
