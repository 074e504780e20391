// A cache's reservation list, intervention list and the release of a
// snooped set.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/caches/cache_records.h"
#include "common/caches/cache_reservations.h"
#include "common/mmdevice/maps/memory_map.h"
#include "common/processor/config/mcm_record.h"
#include "common/processor/core/storage/reservation.h"
#include "tests/support/machine_rig.h"
#include "tests/support/message_capture.h"

namespace {

using pell_test::DebugFlagsOn;
using pell_test::MachineRig;
using pell_test::MessageCapture;

// Each test builds this small machine with one L2 of its own, created directly on memory, calls
// the reservation or intervention functions on it, then looks at the client's reservation fields,
// the cache's slots and the captured messages. The geometry matters to the tests: 512 KB in
// 128-byte lines and 8 ways gives 512 sets, so addresses 0x10000 apart share a set.
struct Rig {
  Rig() { l2 = CommonCache_new(mcm, 0, descr, CACHE_BOTTOM_MEMORY, nullptr, 0, 13, 4, 4, 6, 18, "L2", 3, 0); }
  // The cache is freed before its descriptor, and both before the machine, which as a member is
  // destroyed after this body.
  ~Rig() {
    CommonCache_free(l2);
    CacheDescr_free(descr);
  }
  // The destructor frees raw pointers, so a copied rig would free the same cache twice.
  Rig(const Rig&) = delete;
  Rig& operator=(const Rig&) = delete;
  MemoryClient* client(int thread) const { return machine.cpu()->threads[thread].memory_client; }

  // Members are initialized in this order: mcm reads the machine, and the constructor's body needs
  // both mcm and descr to make the cache.
  MachineRig machine{"cacheresv", {}};
  MCM* mcm = machine.machine()->mcms[0];
  CacheDescr_s* descr = CacheDescr_new("L2", 1, 512 * 1024, 128, 8, 1);
  CacheImp_s* l2 = nullptr;
};

// Reservation_Set writes to the client alone, so the cache has no record of it. The first check
// lists the client, drops the reservation with a warning and answers 0.
TEST(CacheReservations, AReservationMadeBeforeTheCachesIsClearedWhenSeen) {
  Rig r;
  MemoryClient* t = r.client(0);
  const std::string owner = t->name;
  Reservation_Set(t, 0x1234);
  DebugFlagsOn flags({DEBUG_RESERVATIONS});
  MessageCapture capture;
  // 0x1234 lies in the 128-byte granule 0x1200, so the answer 0 is not due to a different address.
  EXPECT_EQ(Cache_check_reservation(r.l2, t, 0x1200), 0);
  EXPECT_EQ(t->reservation_valid, 0);
  EXPECT_NE(Cache_find_reservation(r.l2, t), nullptr);
  EXPECT_TRUE(capture.contains("Cache L2 checking a reservation made outside the caches for " + owner + " "));
  EXPECT_EQ(capture.warnings(),
            (std::vector<std::string>{"Cache L2 activated with an outstanding reservation for " + owner +
                                      " at address 0x0000000000001200 REMOVING"}));
  // Seen once, the record stays listed: adding it again warns no more.
  capture.clear();
  // The same reservation made outside the cache now survives, because the client is already on the
  // list.
  Reservation_Set(t, 0x1234);
  Cache_add_reservation(r.l2, t);
  EXPECT_EQ(t->reservation_valid, 1);
  EXPECT_TRUE(capture.warnings().empty());
  Reservation_Clear(t);
}

// A client holds one reservation: setting a second moves it and reports the first as lost. The set
// message gives the address asked for, the lost message the granule (0x2008 becomes 0x2000).
TEST(CacheReservations, SetMovesTheGranuleAndCheckComparesBlocks) {
  Rig r;
  MemoryClient* t = r.client(0);
  const std::string owner = t->name;
  DebugFlagsOn flags({DEBUG_RESERVATIONS});
  MessageCapture capture;
  Cache_set_reservation(r.l2, t, 0x2008);
  EXPECT_FALSE(capture.contains("Reservation lost"));
  EXPECT_TRUE(capture.contains("Reservation set for " + owner + " to 0x0000000000002008"));
  Cache_set_reservation(r.l2, t, 0x3010);
  EXPECT_TRUE(capture.contains("Reservation lost for " + owner + " to 0x0000000000002000 by new reservation"));
  EXPECT_EQ(t->reservation_granule, 0x3000u);
  // Granule 0x3000 runs to 0x307F. 0x3080 is the first byte after it, 0x2FF8 lies just below it,
  // and 0x2008 belongs to the reservation that was replaced.
  const struct {
    uint64_t address;
    int expected;
  } checks[] = {{0x3010, 1}, {0x3078, 1}, {0x3000, 1}, {0x307F, 1}, {0x3080, 0}, {0x2008, 0}, {0x2FF8, 0}};
  for (const auto& c : checks) {
    SCOPED_TRACE(c.address);
    EXPECT_EQ(Cache_check_reservation(r.l2, t, c.address), c.expected);
    // This asks for no particular client, yet must agree with the check above, since one client is
    // listed.
    EXPECT_EQ(Cache_reservation_covers(r.l2, c.address), c.expected);
  }
  EXPECT_TRUE(capture.contains("Cache L2 checking a reservation for " + owner +
                               " stcxing at address 0x0000000000003080 found different reserved address "
                               "0x0000000000003000"));
  Reservation_Clear(t);
  // The record stays listed after a clear, so both answers must depend on the valid flag and not
  // on the granule left behind.
  EXPECT_EQ(Cache_check_reservation(r.l2, t, 0x3010), 0);
  EXPECT_EQ(Cache_reservation_covers(r.l2, 0x3010), 0);
}

TEST(CacheReservations, ReleaseAndRevoke) {
  Rig r;
  MemoryClient* a = r.client(0);
  MemoryClient* b = r.client(1);
  ASSERT_NE(b, nullptr);
  MessageCapture capture;
  Reservation_Set(a, 0x4000);
  // The release also meets an unlisted client: it warns, clears the reservation and leaves the
  // client listed.
  Cache_release_reservation(r.l2, a);
  EXPECT_EQ(a->reservation_valid, 0);
  EXPECT_EQ(capture.warnings(), (std::vector<std::string>{"Cache L2 releasing a reservation made outside the caches "
                                                          "for " + std::string(a->name) +
                                                          " at address 0x0000000000004000"}));
  EXPECT_NE(Cache_find_reservation(r.l2, a), nullptr);

  Cache_set_reservation(r.l2, a, 0x5000);
  // 0x5040 is in the same granule as 0x5000, so both threads hold it, and the revoke on behalf of
  // a must hit b alone.
  Cache_set_reservation(r.l2, b, 0x5040);
  Cache_revoke_other_reservations(r.l2, a, 0x5000);
  EXPECT_EQ(a->reservation_valid, 1);
  EXPECT_EQ(b->reservation_valid, 0);
  Cache_set_reservation(r.l2, b, 0x6000);
  // 0x5010 falls in a's granule 0x5000, while b has moved to 0x6000 and is spared.
  Cache_revoke_reservations(r.l2, 0x5010);
  EXPECT_EQ(a->reservation_valid, 0);
  EXPECT_EQ(b->reservation_valid, 1);
  Cache_release_reservation(r.l2, b);
  EXPECT_EQ(b->reservation_valid, 0);
}

// The list has four slots and allows one intervention per set. 0x1000 and 0x1000 + stride share
// set 32, while 0x1080 is in set 33.
TEST(CacheInterventions, SlotsAreTakenAndFreedPerSet) {
  Rig r;
  const uint32_t sets = cs_set_count(r.l2->store);
  const uint64_t stride = uint64_t{128} * sets;  // the same set again
  EXPECT_EQ(intv_slot_contains_set_for(r.l2, 0x1000), 0);
  Cache_intervention_add(r.l2, 0x1000);
  EXPECT_EQ(intv_slot_contains_set_for(r.l2, 0x1000 + stride), 1);
  EXPECT_EQ(intv_slot_contains_set_for(r.l2, 0x1080), 0);
  // Three neighbouring lines in sets 33 to 35 fill the remaining slots without breaking the
  // one-per-set rule.
  for (uint64_t a : {0x1080ull, 0x1100ull, 0x1180ull}) Cache_intervention_add(r.l2, a);
  EXPECT_EQ(intv_slot_available(r.l2), 0);
  // 0x1080 was the second line added, so removing it empties slot 1. The second removal finds
  // nothing and answers 0.
  EXPECT_EQ(Cache_intervention_remove(r.l2, 0x1080), 1);
  EXPECT_EQ(Cache_intervention_remove(r.l2, 0x1080), 0);
  EXPECT_EQ(r.l2->intervention_used, 3);
  EXPECT_EQ(r.l2->intervention[1], CACHE_FREE_BLOCK);
  // The freed slot is taken first.
  Cache_intervention_add(r.l2, 0x2200);
  EXPECT_EQ(r.l2->intervention[1], 0x2200u);
}

TEST(CacheInterventionsDeathTest, BrokenConditionsStopTheProgram) {
  // In this style the test program is started again for each death check and runs this test up to
  // that statement, so what stands before it must be repeatable.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const struct {
    const char* title;
    std::vector<uint64_t> lines;
    const char* text;
  } cases[] = {
      {"a fifth intervention", {0x1000, 0x1080, 0x1100, 0x1180, 0x1200}, "Assert : intv_slot_available\\(cimp\\)"},
      {"two in one set", {0x1000, 0x1000 + 128 * 512}, "Assert : ! intv_slot_contains_set_for \\(cimp, mem_block\\)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.title);
    // The rig and the hook are made inside the statement, so they live in the child process. The
    // hook prints messages to stderr, where EXPECT_DEATH looks for the text.
    EXPECT_DEATH(
        {
          Rig r;
          Message_SetHook([](void*, int, const char* text) { fprintf(stderr, "%s\n", text); }, nullptr);
          for (uint64_t a : c.lines) Cache_intervention_add(r.l2, a);
        },
        c.text);
  }
  // An intervening answer with reserved 0 breaks the rule that the set must be held before its
  // line is listed.
  EXPECT_DEATH(
      {
        Rig r;
        Message_SetHook([](void*, int, const char* text) { fprintf(stderr, "%s\n", text); }, nullptr);
        Cache_snoop_set_release(r.l2, 0x1000, CACHE_RESP_MODINTV, 0, 0);
      },
      "Assert : cset_is_reserved");
}

// The gate is taken up front, as by a snoop that reserved the set. The answers that go on to
// intervene keep it and list the line; the others give it back. With reserved 0 the gate is left
// alone, so it still shows the test's own entry.
TEST(CacheInterventions, SnoopAnswersKeepOrReleaseTheSet) {
  const struct {
    uint32_t response;
    int reserved;
    bool listed;
    uint32_t gate_after;
  } cases[] = {
      {CACHE_RESP_TAG, 1, true, 1},     {CACHE_RESP_SHRINTV, 1, true, 1}, {CACHE_RESP_MODINTV, 1, true, 1},
      {CACHE_RESP_L3ACK, 1, true, 1},   {CACHE_RESP_SHR, 1, false, 0},    {CACHE_RESP_SHRTAG, 1, false, 0},
      {CACHE_RESP_NULL, 1, false, 0},   {CACHE_RESP_MOD, 0, false, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.response);
    Rig r;
    const int32_t set = static_cast<int32_t>(cs_request_set(r.l2->store, 0x3000, 0x3000));
    tsim_gate* gate = pgatebox_gate(&r.l2->gatebox, set);
    ASSERT_EQ(gate_try_enter(gate), 1);
    Cache_snoop_set_release(r.l2, 0x3000, c.response, c.reserved, set);
    EXPECT_EQ(r.l2->intervention_used, c.listed ? 1 : 0);
    EXPECT_EQ(r.l2->intervention[0], c.listed ? 0x3000 : CACHE_FREE_BLOCK);
    EXPECT_EQ(gate->in_use, c.gate_after);
  }
}

// One intervention alone is not pending work, two are; a single push is enough.
TEST(CacheInterventions, PendingWorkIsPushesOrInterventions) {
  const struct {
    int32_t interventions;
    int32_t pushes;
    int expected;
  } cases[] = {{0, 0, 0}, {1, 0, 0}, {2, 0, 1}, {0, 1, 1}};
  for (const auto& c : cases) {
    Rig r;
    r.l2->intervention_count = c.interventions;
    counter_set(&r.l2->push_queue.counter, c.pushes);
    EXPECT_EQ(Cache_has_pending_work(r.l2), c.expected);
    // The count was set by hand with no push behind it, so it goes back to zero before the rig
    // frees the cache.
    counter_set(&r.l2->push_queue.counter, 0);
  }
}

}  // namespace
