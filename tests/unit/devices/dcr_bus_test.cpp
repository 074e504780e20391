// The DCR bus's refusals: a number entered twice, a registration missing a
// routine or name, a number nobody entered (only a debug line, result 0) and
// a get routine that fails.
#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "common/mmdevice/maps/dcr_bus.h"
#include "common/utils/debug_flags.h"
#include "tests/support/message_capture.h"

namespace {

using pell_test::MessageCapture;

// Exercises the DCR bus through its register, get and put calls, using small routines whose
// answers are fixed or echo what the bus hands them. A registration carries a number, an argument,
// a name, the two routines and a context, and a later read or write by number comes back through
// those routines, which shows the tests which entry was found. The fixture gives every test a bus
// of its own, so numbers entered by one test cannot collide with another's. Refusals show as
// result 0 and as the messages a MessageCapture collects.
int GetSeven(void*, void*, uint32_t, uint64_t* value, uint32_t, const char*) {
  *value = 7;
  return 1;
}
// Leaves the value untouched and answers 0, so a caller that reaches it sees both a failed result
// and its own initial value.
int GetFails(void*, void*, uint32_t, uint64_t*, uint32_t, const char*) { return 0; }
// Its 0 does not come back through DCR_Bus__PutDCR, whose 1 therefore says that the number was
// found, not that the put routine agreed.
int PutRefuses(void*, void*, uint32_t, uint64_t, uint32_t, const char*) { return 0; }

class DcrBus : public ::testing::Test {
 protected:
  DcrBus() : bus(DCR_Bus__Create()) {}
  ~DcrBus() override { DCR_Bus__Delete(bus); }
  DCR_Bus* bus;
};

TEST_F(DcrBus, ASecondEntryForANumberIsRefusedAndTheFirstStays) {
  ASSERT_EQ(DCR_Bus__Register(bus, 0x184, 3, "casr", GetSeven, PutRefuses, nullptr), 1);
  MessageCapture out;
  EXPECT_EQ(DCR_Bus__Register(bus, 0x184, 3, "casr_dcr_addr", GetFails, PutRefuses, nullptr), 0);
  // 0x184 is 388 in decimal. The message quotes the name already on the bus, not the newcomer's,
  // and the inner call's error comes before the outer one's.
  EXPECT_EQ(out.fatals(), (std::vector<std::string>{"DCR_Bus__AddEntry: Duplicate dcr entry found for 388 ('casr')",
                                                    "DCR_Bus__Register: DCR_Bus__AddEntry failed for dcr number 388"}));
  // Starts at 0 so that the 7 can come from GetSeven alone; had the second entry replaced the
  // first, GetFails would answer 0.
  uint64_t v = 0;
  EXPECT_EQ(DCR_Bus__GetDCR(nullptr, bus, 0x184, &v), 1);
  EXPECT_EQ(v, 7u);
  // Another number in the same bucket is a number of its own.
  EXPECT_EQ(DCR_Bus__Register(bus, 0x184 + 1024, 3, "other", GetSeven, PutRefuses, nullptr), 1);
}

// Gives back the argument of the registration, so the value read identifies the entry that the
// lookup chose.
int GetArgument(void*, void*, uint32_t, uint64_t* value, uint32_t argument, const char*) {
  *value = argument;
  return 1;
}
// The context must be the address of such a vector, because the cast is unchecked.
int PutIntoContext(void*, void* context, uint32_t number, uint64_t value, uint32_t, const char*) {
  static_cast<std::vector<std::pair<uint32_t, uint64_t>>*>(context)->push_back({number, value});
  return 1;
}

// Numbers that share a bucket, or agree in their low bits only, are each
// found as themselves.
TEST_F(DcrBus, NumbersSharingABucketAreEachFoundWhole) {
  // 1029 is 5 + 1024, and the last two differ from 5 in bit 16 or bit 31 alone, so a lookup that
  // compared fewer than 32 bits would mix them up.
  const uint32_t numbers[] = {5, 1029, 0x10005, 0x80000005};
  std::vector<std::pair<uint32_t, uint64_t>> puts;
  for (uint32_t n : numbers) ASSERT_EQ(DCR_Bus__Register(bus, n, n ^ 0xA5, "r", GetArgument, PutIntoContext, &puts), 1) << n;
  for (uint32_t n : numbers) {
    uint64_t v = 0;
    EXPECT_EQ(DCR_Bus__GetDCR(nullptr, bus, n, &v), 1) << n;
    EXPECT_EQ(v, n ^ 0xA5u) << n;
    EXPECT_EQ(DCR_Bus__PutDCR(nullptr, bus, n, n + 1), 1) << n;
  }
  EXPECT_EQ(puts, (std::vector<std::pair<uint32_t, uint64_t>>{{5, 6}, {1029, 1030}, {0x10005, 0x10006},
                                                              {0x80000005u, 0x80000006u}}));
  // Same bucket and low bits, nobody entered it; no debug line while DCRS is off.
  MessageCapture out;
  uint64_t v = 0;
  EXPECT_EQ(DCR_Bus__GetDCR(nullptr, bus, 0x20005, &v), 0);
  EXPECT_EQ(DCR_Bus__PutDCR(nullptr, bus, 0x20005, 1), 0);
  EXPECT_EQ(out.text(), "");
  // Still four: the failed put did not reach a neighbour's routine.
  EXPECT_EQ(puts.size(), 4u);
}

TEST_F(DcrBus, ARegistrationMissingAPartIsRefused) {
  // Each case lacks exactly one part and has the other two, so a refusal can be traced to that
  // part.
  const struct {
    const char* name;
    DCR_GetRoutine get;
    DCR_PutRoutine put;
  } cases[] = {{nullptr, GetSeven, PutRefuses}, {"x", nullptr, PutRefuses}, {"x", GetSeven, nullptr}};
  for (const auto& k : cases) {
    MessageCapture out;
    EXPECT_EQ(DCR_Bus__Register(bus, 5, 3, k.name, k.get, k.put, nullptr), 0);
    EXPECT_EQ(out.fatals(),
              (std::vector<std::string>{"DCR_Bus__Register: dcr number 5 register call has inappropriate NULL parameters"}));
  }
  // All three attempts used number 5, so one failed read shows that none of them left an entry
  // behind.
  uint64_t v = 0;
  EXPECT_EQ(DCR_Bus__GetDCR(nullptr, bus, 5, &v), 0);
}

TEST_F(DcrBus, AnAbsentNumberIsADebugLineAndAFailedGetAFatalError) {
  ASSERT_EQ(DCR_Bus__Register(bus, 9, 3, "broken", GetFails, PutRefuses, nullptr), 1);
  DebugFlag_Set(DEBUG_DCRS, 1);
  MessageCapture out;
  uint64_t v = 0;
  EXPECT_EQ(DCR_Bus__GetDCR(nullptr, bus, 0x43, &v), 0);
  EXPECT_EQ(DCR_Bus__PutDCR(nullptr, bus, 0x43, 1), 0);
  EXPECT_EQ(DCR_Bus__PutDCR(nullptr, bus, 9, 1), 1);  // whatever the put routine answers
  EXPECT_EQ(DCR_Bus__GetDCR(nullptr, bus, 9, &v), 0);
  // The flag is shared by the whole process, so it goes off again before later tests count debug
  // lines.
  DebugFlag_Set(DEBUG_DCRS, 0);
  EXPECT_EQ(out.debug_texts("DCRS"), (std::vector<std::string>{"DCR_Bus__GetDCR: failed to find dcr number 67",
                                                               "DCR_Bus__PutDCR: failed to find dcr number 67"}));
  EXPECT_EQ(out.fatals(),
            (std::vector<std::string>{"DCR_Bus__GetDCR: call to get_routine returned failure code for DCR 9 (broken)"}));
}

}  // namespace
