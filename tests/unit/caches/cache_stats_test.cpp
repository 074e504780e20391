// The statistics lines and the status dump of one cache.
#include <gtest/gtest.h>

#include <string>

#include "common/caches/cache_records.h"
#include "common/caches/cache_stats.h"
#include "common/processor/config/mcm_record.h"
#include "tests/support/machine_rig.h"
#include "tests/support/message_capture.h"

namespace {

using pell_test::MachineRig;
using pell_test::MessageCapture;

// Builds one L2 cache on a test machine and compares the complete text of its two printers,
// Cache_print_stats and Cache_print_status, with literal strings. Each test makes its own rig, so
// counters and gates begin fresh. The statistics tests print the counters untouched, then after
// writing them directly into the store. The status test prints an idle cache, then takes gates,
// sets counts and prints the same cache again. A changed word, space or line order in either
// report fails a comparison.
struct Rig {
  // Runs after the member initializers below, so mcm and descr are already set when the cache is
  // built from them.
  Rig() { l2 = CommonCache_new(mcm, 0, descr, CACHE_BOTTOM_MEMORY, nullptr, 0, 13, 6, 4, 6, 18, "L2", 3, 0); }
  // The cache goes before the descriptor it was built with. The machine member is destroyed only
  // after this body, so it outlives both.
  ~Rig() {
    CommonCache_free(l2);
    CacheDescr_free(descr);
  }
  Rig(const Rig&) = delete;
  Rig& operator=(const Rig&) = delete;
  // The capture must exist before the print call to receive its lines. It is local, so every call
  // returns the text of that one print alone.
  std::string Stats() {
    MessageCapture capture;
    Cache_print_stats(l2, "L2-0");
    return capture.plain();
  }

  // Members initialize in declaration order: mcm reads machine, so machine has to stay above it.
  MachineRig machine{"cachestats", {}};
  MCM* mcm = machine.machine()->mcms[0];
  CacheDescr_s* descr = CacheDescr_new("L2", 1, 512 * 1024, 128, 8, 1);
  CacheImp_s* l2 = nullptr;
};

// With no accesses and no queue samples every divisor is zero, and the quotients must still print
// as 0.00.
TEST(CacheStats, AnUnusedCachePrintsZeroQuotients) {
  Rig r;
  EXPECT_EQ(r.Stats(),
            "L2-0 miss read: 0\n"
            "L2-0 miss write: 0\n"
            "L2-0 miss avg service time: 0.00\n"
            "L2-0 miss total: 0\n"
            "L2-0 hit read: 0\n"
            "L2-0 hit write: 0\n"
            "L2-0 hit total: 0\n"
            "L2-0 miss rate read: 0.00%\n"
            "L2-0 miss rate write: 0.00%\n"
            "L2-0 miss rate total: 0.00%\n"
            "L2-0 eviction hit: 0\n"
            "L2-0 eviction miss: 0\n"
            "L2-0 eviction total: 0\n"
            "L2-0 castout dirty: 0\n"
            "L2-0 castout clean: 0\n"
            "L2-0 castout accepted: 0\n"
            "L2-0 co queue max: 0\n"
            "L2-0 co queue percentage at max: 0.00 (0 out of 0 samples)\n"
            "L2-0 co queue avg: 0.00\n"
            "L2-0 rc queue max: 0\n"
            "L2-0 rc queue percentage at max: 0.00 (0 out of 0 samples)\n"
            "L2-0 rc queue avg: 0.00\n"
            "L2-0 push queue lengths:\n"
            "L2-0 push queue max: 0\n"
            "L2-0 push queue percentage at max: 0.00 (0 out of 0 samples)\n"
            "L2-0 push queue avg: 0.00\n"
            "L2-0 snoop interventions: 0\n"
            "L2-0 snoop pushes: 0\n"
            "L2-0 snoop invalidates: 0\n"
            "L2-0 snoop total: 0\n");
}

TEST(CacheStats, EveryCounterReachesItsLine) {
  Rig r;
  // A reference, not a copy: the writes below land in the store that Stats() prints from.
  cs_CacheStats_s& s = r.l2->store->stats;
  // Each rate is misses over misses plus hits: reads 3/4 = 75.00%, writes 1/8 = 12.50%, together
  // 4/12 = 33.33%.
  s.read_misses = 3;
  s.read_hits = 1;
  s.write_misses = 1;
  s.write_hits = 7;
  // Averaged over both kinds of miss: 10 / (3 + 1) = 2.50.
  s.miss_service_time = 10;
  // No total is set for evictions; the printed 7 is 2 + 5.
  s.eviction_hits = 2;
  s.eviction_misses = 5;
  s.castouts_dirty = 11;
  s.castouts_clean = 12;
  s.castouts_accepted = 13;
  // Samples divide both queue figures: 1/8 gives 12.50 percent at max, 20/8 an average of 2.50.
  s.co_queue_max = 6;
  s.co_queue_at_max = 1;
  s.co_queue_samples = 8;
  s.co_queue_total = 20;
  s.rc_queue_max = 4;
  s.rc_queue_at_max = 3;
  s.rc_queue_samples = 4;
  s.rc_queue_total = 9;
  // These quotients do not come out even, so they pin the rounding to two decimals: 2/3 prints
  // 66.67 and 4/3 prints 1.33.
  s.push_queue_max = 2;
  s.push_queue_at_max = 2;
  s.push_queue_samples = 3;
  s.push_queue_total = 4;
  s.snoop_interventions = 21;
  s.snoop_pushes = 22;
  s.snoop_invalidates = 23;
  // Set to the sum of the three snoop counters, 21 + 22 + 23.
  s.snoop_total = 66;
  EXPECT_EQ(r.Stats(),
            "L2-0 miss read: 3\n"
            "L2-0 miss write: 1\n"
            "L2-0 miss avg service time: 2.50\n"
            "L2-0 miss total: 4\n"
            "L2-0 hit read: 1\n"
            "L2-0 hit write: 7\n"
            "L2-0 hit total: 8\n"
            "L2-0 miss rate read: 75.00%\n"
            "L2-0 miss rate write: 12.50%\n"
            "L2-0 miss rate total: 33.33%\n"
            "L2-0 eviction hit: 2\n"
            "L2-0 eviction miss: 5\n"
            "L2-0 eviction total: 7\n"
            "L2-0 castout dirty: 11\n"
            "L2-0 castout clean: 12\n"
            "L2-0 castout accepted: 13\n"
            "L2-0 co queue max: 6\n"
            "L2-0 co queue percentage at max: 12.50 (1 out of 8 samples)\n"
            "L2-0 co queue avg: 2.50\n"
            "L2-0 rc queue max: 4\n"
            "L2-0 rc queue percentage at max: 75.00 (3 out of 4 samples)\n"
            "L2-0 rc queue avg: 2.25\n"
            "L2-0 push queue lengths:\n"
            "L2-0 push queue max: 2\n"
            "L2-0 push queue percentage at max: 66.67 (2 out of 3 samples)\n"
            "L2-0 push queue avg: 1.33\n"
            "L2-0 snoop interventions: 21\n"
            "L2-0 snoop pushes: 22\n"
            "L2-0 snoop invalidates: 23\n"
            "L2-0 snoop total: 66\n");
}

TEST(CacheStatus, IdleAndBusyCaches) {
  Rig r;
  const uint32_t sets = cs_set_count(r.l2->store);
  // Holds r by reference, so a later call reports the gates and counts as they stand then.
  auto status = [&] {
    MessageCapture capture;
    Cache_print_status(r.l2);
    return capture.plain();
  };
  const std::string head = "Status for cache L2\n"
                           "\t==> asynch_loads_accepted_but_not_yet_committed 0\n"
                           "\t==> asynch_stores_accepted_but_not_yet_committed 0\n"
                           "\t==> loads_issued_but_not_yet_committed_counter 0\n"
                           "\t==> stores_issued_but_not_yet_committed_counter 0\n";
  // Shared by both expectations, since holding gates does not alter the entry count, which is one
  // per set of the store.
  const std::string box = "\t==> PgateBox:pgate0 with " + std::to_string(sets) + " entries\n";
  EXPECT_EQ(status(), head + "\t==> issue gate is NOT held\n" + "\t==> DIR_CPU gate is NOT held with 0 waiters.\n" +
                          box + "\t\t==> No Congruence Sets held.\n" +
                          "\t==> PgateBox:pgate1 allows 6 simultaneous users, has 0 users with 0 waiters.\n");

  // A result of 1 means the gate was taken. ASSERT ends the test at a failed entry, as the busy
  // text below relies on all five.
  ASSERT_EQ(gate_try_enter(&r.l2->issue_gate), 1);
  ASSERT_EQ(gate_try_enter(&r.l2->dir_cpu_gate), 1);
  // Two sets apart from each other show that only held sets are listed, in index order, in place
  // of the "No Congruence Sets held" line.
  ASSERT_EQ(gate_try_enter(pgatebox_gate(&r.l2->gatebox, 3)), 1);
  ASSERT_EQ(gate_try_enter(pgatebox_gate(&r.l2->gatebox, 17)), 1);
  // Takes one of the 6 places, so the report shows 1 user and nobody waiting.
  ASSERT_EQ(pgate_try_enter(pgatebox_main(&r.l2->gatebox), 0), 1);
  r.l2->async_loads = 2;
  counter_set(&r.l2->stores_not_committed, 5);
  // "is  held" has two spaces, where the idle text has NOT between them.
  EXPECT_EQ(status(), "Status for cache L2\n"
                      "\t==> asynch_loads_accepted_but_not_yet_committed 2\n"
                      "\t==> asynch_stores_accepted_but_not_yet_committed 0\n"
                      "\t==> loads_issued_but_not_yet_committed_counter 0\n"
                      "\t==> stores_issued_but_not_yet_committed_counter 5\n"
                      "\t==> issue gate is  held\n"
                      "\t==> DIR_CPU gate is  held with 0 waiters.\n" +
                          box +
                          "\t\t==> CongruenceSet 3 is held with 0 waiters.\n"
                          "\t\t==> CongruenceSet 17 is held with 0 waiters.\n"
                          "\t==> PgateBox:pgate1 allows 6 simultaneous users, has 1 users with 0 waiters.\n");
  // Returns the counter to zero before the rig's destructor frees the cache.
  counter_set(&r.l2->stores_not_committed, 0);
}

}  // namespace
