// The caches' events in the accounting centres, their counting switch, and
// the report, export and reset over every processor's caches.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "common/caches/cache_access.h"
#include "common/caches/cache_events.h"
#include "common/caches/cache_hierarchy.h"
#include "common/caches/cache_report.h"
#include "common/common/runtime/stats_control.h"
#include "common/common/runtime/zorva_stats.h"
#include "common/processor/config/mcm_record.h"
#include "tests/support/machine_rig.h"
#include "tests/support/message_capture.h"

namespace {

using pell_test::Keys;
using pell_test::MachineRig;
using pell_test::MessageCapture;

// Builds a machine and its first MCM's caches from the given keys. The next event id is noted
// before the build, so that EventsSince(first_event) gives what the build registered and leaves
// out events with lower ids.
struct Built {
  explicit Built(const Keys& keys) : rig("cacheevents", keys) {
    // Must stay ahead of the build: read afterwards, it would skip every event the tests look for.
    first_event = ST_EventId_Next;
    Cache_hierarchy_init_once(mcm());
  }
  MCM* mcm() const { return rig.machine()->mcms[0]; }
  cache_s* cpu(uint32_t n) const { return Cache_handle(mcm(), n); }
  MachineRig rig;
  uint64_t first_event = 0;
};

// The events registered since the id, in order.
struct Event {
  uint64_t id, parent;
  std::string name;
};
// Walks the global list from its head and keeps its order, on which the tests rely when they take
// events[0] as the root and events[1] to events[4] as the levels. An id equal to first is
// included, because first is the next id to be given out.
std::vector<Event> EventsSince(uint64_t first) {
  std::vector<Event> out;
  for (const ST_EVENT_INFO* e = ST_EventInfo_Head; e; e = e->next)
    if (e->id >= first) out.push_back({e->id, e->parent_id, e->name});
  return out;
}

TEST(CacheEvents, TheTreeHasALevelEventPerLevelAndThirtyEventsPerCache) {
  Built b(Keys{{"cpus", "2"}});
  const std::vector<Event> events = EventsSince(b.first_event);
  // Stops the test here if the root and its four levels are missing, since the lines below index
  // them directly.
  ASSERT_GE(events.size(), 5u);
  EXPECT_EQ(events[0].name, "Cache");
  EXPECT_EQ(events[0].parent, 0u);
  const char* const levels[] = {"L1I", "L1D", "L2", "L3"};
  std::map<std::string, uint64_t> level_id;
  for (int i = 0; i < 4; i++) {
    EXPECT_EQ(events[1 + i].name, levels[i]);
    EXPECT_EQ(events[1 + i].parent, events[0].id);
    level_id[levels[i]] = events[1 + i].id;
  }
  // Counts direct children only, keyed by the parent's id. Looking up an id without children adds
  // a 0, which is what the L3 level gives below.
  std::map<uint64_t, int> children;
  for (const Event& e : events) children[e.parent]++;
  // Each cache's event hangs under its level's event and holds its 30.
  const std::pair<const char*, const char*> caches[] = {
      {"L2", "L2"}, {"L1I-0", "L1I"}, {"L1D-0", "L1D"}, {"L1I-1", "L1I"}, {"L1D-1", "L1D"}};
  for (const auto& [cache, level] : caches) {
    SCOPED_TRACE(cache);
    int found = 0;
    // Name and parent are both needed to find a cache: a lone L2 is called "L2" just like its
    // level's event, and only the parent tells the two apart.
    for (const Event& e : events)
      if (e.name == cache && e.parent == level_id[level]) {
        found++;
        EXPECT_EQ(children[e.id], 30);
      }
    EXPECT_EQ(found, 1);
  }
  EXPECT_EQ(children[level_id["L1I"]], 2);
  EXPECT_EQ(children[level_id["L1D"]], 2);
  EXPECT_EQ(children[level_id["L2"]], 1);
  // The level's event exists even though no L3 is configured; it just stays empty.
  EXPECT_EQ(children[level_id["L3"]], 0);
  // Then each of the chip's eight SPEs its atomic cache's own tree:
  // "Cache", "Atomic", the cache's name and its 30.
  EXPECT_EQ(events.size(), 5u + 5u * 31u + 8u * (3u + 30u));
  // The total above is 5 for the root and levels, 155 for the five caches with their own events,
  // and 264 for the atomic caches: 424 in all.
  for (const Event& e : events) {
    if (e.name == "SPE0 Atomic") {
      EXPECT_EQ(children[e.id], 30);
    }
  }
  EXPECT_NE(b.cpu(0)->l1d->service_events[CACHE_EV_CACHE_SERVICE], 0u);
  EXPECT_EQ(Cache_stat_event_name(CACHE_EV_READ_HIT), std::string("READ_HIT"));
}

TEST(CacheEvents, TheL3sEventsHangDirectlyUnderItsLevel) {
  // One L1 pair per L2 gives the two CPUs an L2 each, so there are six caches beside the L3.
  Built b(Keys{{"cpus", "2"},
               {"cache/L1sPerL2", "1"},
               {"cache/L3/size_in_bytes", "4M"},
               {"cache/L3/associativity", "16"},
               {"cache/L3/line_size", "128"}});
  const std::vector<Event> events = EventsSince(b.first_event);
  ASSERT_GE(events.size(), 5u);
  const uint64_t l3_level = events[4].id;
  ASSERT_EQ(events[4].name, "L3");
  std::map<uint64_t, int> children;
  for (const Event& e : events) children[e.parent]++;
  EXPECT_EQ(children[l3_level], 30);
  // The L3 gets no event of its own between the level and its 30, unlike the other caches; that is
  // why the sum below adds 30 for it and not 31, and comes to 485.
  for (const Event& e : events) EXPECT_FALSE(e.name == "L3" && e.parent == l3_level);
  // Two L2s, two L1 pairs, each with its own event and 30 under it, the
  // L3's 30, then the eight SPEs' atomic caches' trees.
  EXPECT_EQ(events.size(), 5u + 6u * 31u + 30u + 8u * (3u + 30u));
  EXPECT_NE(b.cpu(0)->l3->service_events[CACHE_EV_BUS_STALL], 0u);
}

TEST(CacheEvents, CountingChangesNothingWhileStatisticsAreOff) {
  Built b(Keys{});
  CacheImp_s* l1d = b.cpu(0)->l1d;
  ASSERT_NE(l1d, nullptr);
  Stats_Start();
  ST_AC_s* centre = Cache_stats_centre(nullptr);
  ASSERT_NE(centre, nullptr);
  // The cache keeps, for each of its events, the id that is also the slot's index in the
  // accounting centre.
  const uint64_t id = l1d->stat_events[CACHE_EV_READ_MISS];
  // The centre's slot is compared with its earlier count, so the check does not depend on it
  // starting at 0.
  const uint64_t before = centre->slots[id].count;
  Cache_count_event(l1d, CACHE_EV_READ_MISS, 1);
  // The last argument is the amount added: one call puts 40 on the miss time, as one call puts 1
  // on the misses.
  Cache_count_event(l1d, CACHE_EV_MISS_TIME, 40);
  EXPECT_EQ(l1d->store->stats.read_misses, 1u);
  EXPECT_EQ(l1d->store->stats.miss_service_time, 40u);
  EXPECT_EQ(centre->slots[id].count, before + 1);
  // The switch belongs to the MCM's caches and is turned off while the accounting still runs. Both
  // places must then stand still: the cache's own counter and the centre's slot.
  b.mcm()->caches->stats_on = 0;
  Cache_count_event(l1d, CACHE_EV_READ_MISS, 1);
  EXPECT_EQ(l1d->store->stats.read_misses, 1u);
  EXPECT_EQ(centre->slots[id].count, before + 1);
  Stats_Stop();
}

TEST(CacheEvents, ASpanStartedTwiceKeepsItsFirstStartAndCountsOnce) {
  Built b(Keys{});
  Stats_Start();
  ST_AC_s* centre = Cache_stats_centre(nullptr);
  const uint64_t id = b.cpu(0)->l2->service_events[CACHE_EV_CACHE_SERVICE];
  ST_EVENT_Start(centre, id);
  const uint64_t start = centre->slots[id].start_time;
  ST_EVENT_Start(centre, id);
  EXPECT_EQ(centre->slots[id].start_time, start);
  // Outside a job the span has no job to end it: nothing is counted.
  ST_EVENT_Stop(centre, id);
  EXPECT_EQ(centre->slots[id].count, 0u);
  // Made only now, so that it hears just the two calls with bad ids.
  MessageCapture capture;
  // Slots run from 0 to ST_AC_SLOTS - 1, so ST_AC_SLOTS itself, 1000 in the message, is the first
  // id refused. Start and stop each check the id for themselves.
  ST_EVENT_Start(centre, ST_AC_SLOTS);
  ST_EVENT_Stop(centre, ST_AC_SLOTS + 1);
  EXPECT_TRUE(capture.has(MSG_KIND_WARNING, "4: ST_EVENT: invalid event id 1000")) << capture.text();
  EXPECT_TRUE(capture.has(MSG_KIND_WARNING, "5: ST_EVENT: invalid event id 1001")) << capture.text();
  Stats_Stop();
}

TEST(CacheReport, ASharedL2IsPrintedAndExportedOncePerReport) {
  Built b(Keys{{"cpus", "4"}});
  // Three misses and one hit make 4 read accesses and a miss rate of 3 / 4, the 75.00% expected
  // below.
  b.cpu(0)->l2->store->stats.read_misses = 3;
  b.cpu(0)->l2->store->stats.read_hits = 1;
  // All four CPUs lead to the same L2, so a report has to remember which caches it has done. The
  // second round shows that this memory does not outlast a report: the L2 must appear again.
  for (int round = 0; round < 2; round++) {
    SCOPED_TRACE(round);
    MessageCapture capture;
    Cache_print_all_stats(b.mcm());
    const std::string text = capture.plain();
    // Finding the text at position 0 means that the report starts with it; the end is compared
    // through substr below.
    EXPECT_EQ(text.rfind("\n:::Begin Cache Statistics:::\n==============================\n", 0), 0u);
    EXPECT_EQ(capture.count(std::string("L2 miss read: 3\n")), 1);
    EXPECT_EQ(capture.count(std::string("L2 miss rate read: 75.00%\n")), 1);
    EXPECT_EQ(capture.count(std::string("L1D-3 miss read: 0\n")), 1);
    const std::string end = "\n:::End Cache Statistics:::\n============================\n";
    EXPECT_EQ(text.substr(text.size() - end.size()), end);
    const std::string exported = Cache_export_stats(b.rig.machine());
    EXPECT_EQ(exported.find("L1D-0_read_accesses 0 L1D-0_read_misses 0 L1D-0_write_accesses 0 L1D-0_write_misses 0 "
                            "L1I-0_read_accesses"),
              0u);
    const std::string l2 = "L2_read_accesses 4 L2_read_misses 3 L2_write_accesses 0 L2_write_misses 0 ";
    // The last match ends exactly where the export ends, so the L2 comes after all the L1s. The
    // next line finds the same match from the front, so there is only one.
    EXPECT_EQ(exported.size() - exported.rfind(l2), l2.size()) << exported;
    EXPECT_EQ(exported.find(l2), exported.rfind(l2));
  }
}

TEST(CacheReport, ResetClearsEveryProcessorsCounters) {
  // Each CPU has its own L2 here, so a reset that stopped after the first processor would leave
  // the second one's three caches at 5 and 2.
  Built b(Keys{{"cpus", "2"}, {"cache/L1sPerL2", "1"}});
  for (uint32_t n : {0u, 1u})
    for (CacheImp_s* c : {b.cpu(n)->l1d, b.cpu(n)->l1i, b.cpu(n)->l2}) {
      c->store->stats.write_hits = 5;
      c->store->stats.castouts_dirty = 2;
    }
  Cache_reset_all_stats(b.mcm());
  for (uint32_t n : {0u, 1u})
    for (CacheImp_s* c : {b.cpu(n)->l1d, b.cpu(n)->l1i, b.cpu(n)->l2}) {
      EXPECT_EQ(c->store->stats.write_hits, 0u) << c->store->name;
      EXPECT_EQ(c->store->stats.castouts_dirty, 0u) << c->store->name;
    }
}

TEST(CacheReport, WithoutCachesTheReportHasOnlyItsFrame) {
  // A plain rig and not Built, because the caches must stay unbuilt. The report and the export
  // have to cope with that.
  MachineRig rig("cacheevents", {});
  MessageCapture capture;
  Cache_print_all_stats(rig.machine()->mcms[0]);
  EXPECT_EQ(capture.plain(),
            "\n:::Begin Cache Statistics:::\n==============================\n"
            "\n:::End Cache Statistics:::\n============================\n");
  EXPECT_EQ(Cache_export_stats(rig.machine()), "");
}

}  // namespace
