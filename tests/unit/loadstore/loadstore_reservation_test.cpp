// Thread-based reservations kept in the requesters' memory clients (the
// granule rule, revocation with its callback, the range walk, the active
// count) and the byte reversal of the real-address layer.
#include "common/processor/core/storage/real_access.h"
#include "common/processor/core/storage/reservation.h"
#include "tests/unit/loadstore/loadstore_test_support.h"

namespace {

using ls_test::MessageCapture;
using ls_test::Rig;

// Sum of the revoke_argument values handed to Count_Revoke, not a plain call count. A client
// registered with 0x10 adds 0x10 per revocation, so the total also tells who was revoked. It is
// shared by the tests here, hence the reset to 0 before each measured call.
int g_revoked = 0;
void Count_Revoke(MemoryClient*, void* argument) { g_revoked += static_cast<int>(reinterpret_cast<intptr_t>(argument)); }

TEST(LoadstoreReservation, RevokeClearsOnlyAReservationOfTheSameGranule) {
  Rig rig;
  MemoryClient* c = rig.client();
  c->revoke = &Count_Revoke;
  c->revoke_argument = reinterpret_cast<void*>(1);
  struct Case {
    uint64_t set, revoke;
    int revoked;
  };
  // A granule is 128 bytes, so an address is cut with & ~0x7F: 0x107F and 0x1040 both give 0x1000
  // and match, while 0x1080 starts the next granule and 0x0FFF ends the one before.
  const Case cases[] = {
      {0x1000, 0x1000, 1}, {0x1000, 0x107F, 1}, {0x1040, 0x1000, 1},
      {0x1000, 0x1080, 0}, {0x1000, 0x0FFF, 0}, {0x107F, 0x2000, 0},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << k.set << " " << k.revoke);
    g_revoked = 0;
    Reservation_Set(c, k.set);
    EXPECT_EQ(c->reservation_granule, k.set & ~0x7Full);
    EXPECT_EQ(c->reservation_valid, 1);
    EXPECT_EQ(rig.map()->reservations, 1);
    EXPECT_EQ(Reservation_Revoke(c, k.revoke), k.revoked);
    EXPECT_EQ(g_revoked, k.revoked);
    EXPECT_EQ(c->reservation_valid, k.revoked ? 0 : 1);
    EXPECT_EQ(rig.map()->reservations, k.revoked ? 0 : 1);
    // Cases that revoke nothing leave the reservation held. Dropping it starts the next case from
    // a count of 0, and after the last case it makes the "nothing held" check below true.
    Reservation_Clear(c);
  }
  // Nothing held: nothing revoked, the callback not called.
  g_revoked = 0;
  EXPECT_EQ(Reservation_Revoke(c, 0x1000), 0);
  EXPECT_EQ(g_revoked, 0);
  c->revoke = nullptr;
}

TEST(LoadstoreReservation, MarkingTwiceOrClearingTwiceKeepsTheCountOfActiveOnes) {
  Rig rig;
  MemoryClient* c = rig.client();
  Reservation_Set(c, 0x2000);
  Reservation_Set(c, 0x3000);  // a larx replaces an older reservation
  EXPECT_EQ(rig.map()->reservations, 1);
  EXPECT_EQ(c->reservation_granule, 0x3000u);
  Reservation_Clear(c);
  // The second clear finds nothing valid and must leave the count alone; another decrement would
  // take it past 0.
  Reservation_Clear(c);
  EXPECT_EQ(rig.map()->reservations, 0);
  EXPECT_EQ(c->reservation_valid, 0);
}

// Three more requesters on the MCM's memory map, each reserving one granule.
class RangeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    MCM* mcm = rig_.thread()->mcm;
    for (int i = 0; i < 3; i++) {
      others_[i] = MemoryClientCreate(nullptr, mcm, ("other" + std::to_string(i)).c_str(), 0);
      others_[i]->revoke = &Count_Revoke;
      // Arguments 0x1, 0x10 and 0x100 give each client its own hex digit in g_revoked: 0x011 means
      // clients 0 and 1 once each, and a double revocation of client 0 would show as a 2 in the
      // last digit.
      others_[i]->revoke_argument = reinterpret_cast<void*>(intptr_t{1} << (4 * i));
    }
  }
  void TearDown() override {
    for (MemoryClient* c : others_) {
      // Clearing first takes a reservation still held, such as client 2's after the range test,
      // out of the map's count before its client is deleted.
      Reservation_Clear(c);
      MemoryClientDelete(rig_.thread()->mcm, c);
    }
  }
  Rig rig_;
  MemoryClient* others_[3] = {};
};

TEST_F(RangeTest, AStoreRangeRevokesEveryOtherReservationOnTheGranulesItTouches) {
  Reservation_Set(others_[0], 0x180);
  Reservation_Set(others_[1], 0x200);
  Reservation_Set(others_[2], 0x280);
  Reservation_Set(rig_.client(), 0x1F0);  // the writer's own stays
  g_revoked = 0;
  // The 16 bytes are 0x1F8 to 0x207, which cross from granule 0x180 into granule 0x200 but do not
  // reach 0x280. The writer's reservation at 0x1F0 also lies in granule 0x180 and survives only
  // because its client is the one passed in.
  Reservation_Kill_Range(rig_.thread()->mcm, rig_.client(), 0x1F8, 16);
  EXPECT_EQ(g_revoked, 0x011);  // others 0 and 1, once each
  EXPECT_EQ(others_[2]->reservation_valid, 1);
  EXPECT_EQ(rig_.client()->reservation_valid, 1);
  EXPECT_EQ(rig_.map()->reservations, 2);
  Reservation_Clear(rig_.client());
}

TEST_F(RangeTest, WithoutActiveReservationsTheRangeVisitsNothing) {
  MessageCapture messages(MessageCapture::Form::Console);
  DebugFlag_Set(DEBUG_RESERVATIONS, 1);
  g_revoked = 0;
  // The range spans 2^40 / 128 = 2^33 granules, so the call returns in reasonable time only if the
  // zero count of active reservations ends it before any walk. The debug flag is on so that a
  // visit that logs would show in the captured text.
  Reservation_Kill_Range(rig_.thread()->mcm, rig_.client(), 0, 1ull << 40);
  DebugFlag_Set(DEBUG_RESERVATIONS, 0);
  EXPECT_EQ(g_revoked, 0);
  EXPECT_EQ(messages.text(), "");
}

TEST_F(RangeTest, KillOthersRevokesEveryOtherHolderOfTheGranule) {
  Reservation_Set(others_[0], 0x4000);
  Reservation_Set(others_[1], 0x4070);
  Reservation_Set(others_[2], 0x4080);
  Reservation_Set(rig_.client(), 0x4010);
  g_revoked = 0;
  // 0x407F is the last byte of granule 0x4000, which holds clients 0 and 1 and the caller's own
  // 0x4010; client 2 at 0x4080 is just outside.
  Reservation_Kill_Others(rig_.thread()->mcm, rig_.client(), 0x407F);
  EXPECT_EQ(g_revoked, 0x011);
  EXPECT_EQ(rig_.client()->reservation_valid, 1);
  EXPECT_EQ(rig_.map()->reservations, 2);
  Reservation_Clear(rig_.client());
}

TEST(LoadstoreReservationDeathTest, CoreBasedModesMayNotWalkTheClients) {
  // The threadsafe style runs the child by executing the test binary again instead of continuing
  // from a bare fork.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // EXPECT_DEATH matches the child's stderr, so the statement hooks the simulator's messages to
  // print there. The pattern includes the assert's position in its source file, and moving that
  // assert makes this test fail until the pattern follows.
  EXPECT_DEATH(
      {
        Rig rig;
        rig.machine()->mode = 10;
        Message_SetHook([](void*, int, const char* text) { fprintf(stderr, "%s\n", text); }, nullptr);
        Reservation_Kill_Others(rig.thread()->mcm, rig.client(), 0x1000);
      },
      "Assert : RESERVATIONS_CORE_BASED\\(InstanceLink__GetMachine\\(mcm->ilink\\)\\) at line 166, file "
      "common/processor/memory_ops");
}

TEST(LoadstoreReservation, MachineClearReleasesEveryReservation) {
  Rig rig;
  Reservation_Set(rig.client(), 0x1000);
  Machine_Clear_Reservations(rig.machine());
  EXPECT_EQ(rig.client()->reservation_valid, 0);
  EXPECT_EQ(rig.map()->reservations, 0);
}

TEST(LoadstoreReverse, ReversesTheLowBytesOfTheLength) {
  struct Case {
    uint64_t value;
    int length;
    uint64_t expected;
  };
  // Lengths 2 and 4 return only the reversed low bytes, the rest being zero: 0x7788 becomes 0x8877
  // and 0x55667788 becomes 0x88776655. Length 1 is the exception that does not cut the value.
  const Case cases[] = {
      {0x1122334455667788ull, 1, 0x1122334455667788ull},  // the whole value, upper bytes included
      {0x1122334455667788ull, 2, 0x8877},
      {0x1122334455667788ull, 4, 0x88776655},
      {0x1122334455667788ull, 8, 0x8877665544332211ull},
  };
  for (const Case& c : cases) EXPECT_EQ(Reverse_RegValue(c.value, c.length), c.expected) << c.length;
}

TEST(LoadstoreReverse, AnOtherLengthIsAFatalErrorAndTheValueStays) {
  MessageCapture messages(MessageCapture::Form::Console);
  // Kept and put back at the end, so that whatever the fatal error leaves in this global does not
  // reach later tests.
  const uint32_t saved = Sim_StopWord;
  EXPECT_EQ(Reverse_RegValue(0x1234, 3), 0x1234u);
  EXPECT_TRUE(messages.contains("FATAL ERROR: Reverse_RegValue: Unknown length: 3\n")) << messages.text();
  Sim_StopWord = saved;
}

}  // namespace
