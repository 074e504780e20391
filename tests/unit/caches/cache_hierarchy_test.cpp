// One MCM's caches as its configuration builds them: names, sharing,
// handles, and the configurations refused before any cache is made.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/caches/cache_hierarchy.h"
#include "common/caches/cache_ops.h"
#include "common/caches/victim_cache.h"
#include "common/processor/config/mcm_record.h"
#include "tests/support/machine_rig.h"
#include "tests/support/message_capture.h"

namespace {

using pell_test::Keys;
using pell_test::MachineRig;
using pell_test::MessageCapture;

// Lists the names in the order the caches were built, which is their order in the MCM's array. It
// also works after a refused build, where the count is 0 and the list is empty.
std::vector<std::string> Names(const MCM* mcm) {
  std::vector<std::string> names;
  for (int32_t i = 0; i < mcm->caches->cache_count; i++) names.push_back(mcm->caches->caches[i]->store->name);
  return names;
}

// The sizes without any cache keys: two L1s of 32K, an L2 of 512K and no L3.
const char kSizeLine[] = "Cache sizes ==> L1D is 32768 bytes, L1I is 32768 bytes, L2 is 524288 bytes, L3 is 0 bytes\n";

TEST(CacheHierarchy, OneCpuGetsThePlainNames) {
  MachineRig rig("cachehier", {});
  MCM* mcm = rig.machine()->mcms[0];
  // Has to exist before the build, which prints the size line. It stays alive over the second
  // entry, so the count of 1 covers both calls.
  MessageCapture capture;
  Cache_hierarchy_init_once(mcm);
  EXPECT_EQ(capture.count(std::string(kSizeLine)), 1) << capture.text();
  EXPECT_EQ(Names(mcm), (std::vector<std::string>{"L2", "L1I", "L1D"}));
  cache_s* h = Cache_handle(mcm, 0);
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(h->l1i->lower, h->l2);
  EXPECT_EQ(h->l1d->lower, h->l2);
  EXPECT_EQ(h->l3, nullptr);
  // The L2 is no top cache while both L1s sit above it; compare the test with a missing L1I.
  EXPECT_EQ(h->l2->top, 0u);
  // The flag words are compared whole, so a bit gained or lost anywhere in them fails the test.
  EXPECT_EQ(h->l2->flags, 13u);
  EXPECT_EQ(h->l1d->flags, 26u);
  EXPECT_EQ(h->l1i->flags, 4u);
  EXPECT_EQ(h->l2->level, CACHE_LEVEL_L2);
  // A second entry builds nothing and prints nothing.
  Cache_hierarchy_init_once(mcm);
  EXPECT_EQ(capture.count(std::string(kSizeLine)), 1);
  EXPECT_EQ(mcm->caches->cache_count, 3);
}

TEST(CacheHierarchy, SharingDecidesTheL2sAndTheNames) {
  struct Case {
    const char* what;
    Keys keys;
    std::vector<std::string> names;
    // Positions count from 0 in the build order, and -1 stands for no L2. With one L1 pair per L2,
    // each L2 is followed by its own L1I and L1D, so the second L2 is at 3.
    std::vector<int> l2_of_cpu;  // index of each CPU's L2 in the names
  } cases[] = {
      {"4 CPUs on one L2", {{"cpus", "4"}},
       {"L2", "L1I-0", "L1D-0", "L1I-1", "L1D-1", "L1I-2", "L1D-2", "L1I-3", "L1D-3"}, {0, 0, 0, 0}},
      {"2 CPUs, one L1 pair per L2", {{"cpus", "2"}, {"cache/L1sPerL2", "1"}},
       {"L2-0", "L1I-0", "L1D-0", "L2-1", "L1I-1", "L1D-1"}, {0, 0 + 3}},
      {"2 CPUs sharing one L1 pair", {{"cpus", "2"}, {"cache/CPUsPerL1", "2"}},
       {"L2", "L1I-0", "L1D-0"}, {0, 0}},
      {"no L2: the L1s sit on memory", {{"cpus", "1"}, {"cache/L2/size_in_bytes", "0"}},
       {"L1I", "L1D"}, {-1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    MachineRig rig("cachehier", c.keys);
    MCM* mcm = rig.machine()->mcms[0];
    Cache_hierarchy_init_once(mcm);
    EXPECT_EQ(Names(mcm), c.names);
    for (size_t cpu = 0; cpu < c.l2_of_cpu.size(); cpu++) {
      cache_s* h = Cache_handle(mcm, static_cast<uint32_t>(cpu));
      ASSERT_NE(h, nullptr);
      int l2 = c.l2_of_cpu[cpu];
      // Compares pointers, not names, so CPUs given the same position are shown to share one cache
      // object.
      EXPECT_EQ(h->l2, l2 < 0 ? nullptr : mcm->caches->caches[l2]);
      ASSERT_NE(h->l1d, nullptr);
      EXPECT_EQ(h->l1d->lower, h->l2);
      // An L1 without an L2 below it goes straight to memory, and its lower pointer is then null
      // like the handle's L2.
      EXPECT_EQ(h->l1d->bottom, l2 < 0 ? CACHE_BOTTOM_MEMORY : CACHE_BOTTOM_CACHE);
    }
  }
}

// Adds an L3 that the build accepts: its 128-byte lines match the L2's, and 4M holds 32768 of
// them, far more than the 16 ways. The list is taken by value, so the caller's keys stay as they
// are.
Keys WithL3(Keys keys) {
  keys.insert(keys.end(), {{"cache/L3/size_in_bytes", "4M"}, {"cache/L3/associativity", "16"},
                           {"cache/L3/line_size", "128"}});
  return keys;
}

TEST(CacheHierarchy, AnL3IsTheMcmsVictimCacheOnTheBus) {
  MachineRig rig("cachehier", WithL3({{"cpus", "2"}, {"cache/L1sPerL2", "1"}}));
  MCM* mcm = rig.machine()->mcms[0];
  MessageCapture capture;
  Cache_hierarchy_init_once(mcm);
  EXPECT_EQ(capture.count(std::string(
                "Cache sizes ==> L1D is 32768 bytes, L1I is 32768 bytes, L2 is 524288 bytes, L3 is 4194304 bytes\n")),
            1)
      << capture.text();
  // The L3 belongs to the whole MCM and is built once, ahead of the per-CPU groups, so it takes
  // position 0 and moves the first L2 to 1.
  EXPECT_EQ(Names(mcm), (std::vector<std::string>{"L3", "L2-0", "L1I-0", "L1D-0", "L2-1", "L1I-1", "L1D-1"}));
  CacheImp_s* l3 = Cache_handle(mcm, 0)->l3;
  ASSERT_NE(l3, nullptr);
  EXPECT_EQ(Cache_handle(mcm, 1)->l3, l3);
  EXPECT_EQ(l3->flags, 45u);
  EXPECT_EQ(l3->level, CACHE_LEVEL_L3);
  EXPECT_EQ(l3->bottom, CACHE_BOTTOM_BUS);
  EXPECT_EQ(l3->top, 0u);
  // The L3 ends at the bus, so it has no cache below it; nor is it the lower cache of the L2s in
  // the way an L2 is for its L1s.
  EXPECT_EQ(l3->lower, nullptr);
  EXPECT_EQ(l3->store->total_bytes, 4u << 20);
  EXPECT_EQ(l3->store->associativity, 16u);
  // With an L3 present, each L2's flags go from 13 to 77, a difference of 64.
  for (int cpu : {0, 1}) EXPECT_EQ(Cache_handle(mcm, static_cast<uint32_t>(cpu))->l2->flags, 77u);
  // It accepts castouts instead of serving upper caches, and answers snoops
  // with its own handlers.
  EXPECT_TRUE(Cache_has_operation(l3, SLOT_CO_Accept_Castout));
  EXPECT_FALSE(Cache_has_operation(l3, SLOT_CO_Load_Line_Read));
  EXPECT_FALSE(Cache_has_operation(l3, SLOT_CO_Register_Cache));
  EXPECT_FALSE(Cache_has_operation(l3, SLOT_CachSizedRead));
  EXPECT_EQ(l3->ops[SLOT_CO_Get_Snoop_Response], CO_Get_Snoop_Response_victim);
  EXPECT_EQ(l3->ops[SLOT_CO_Set_Snoop_Result], CO_Set_Snoop_Result_victim);
  // The counterpart to the L3's slot: an L2 takes no castouts through this operation, so the slot
  // tells the two kinds apart.
  EXPECT_FALSE(Cache_has_operation(Cache_handle(mcm, 0)->l2, SLOT_CO_Accept_Castout));
  // No cache is listed above the L3, in keeping with its empty register slot.
  EXPECT_EQ(l3->uppers, nullptr);
}

TEST(CacheHierarchy, AnL3WhoseDescriptorIsRefusedIsLeftOut) {
  // No associativity is given, so it is 0, as the message shows. The lines do match the L2's,
  // which leaves the ways as the only complaint.
  MachineRig rig("cachehier", {{"cache/L3/size_in_bytes", "1M"}, {"cache/L3/line_size", "128"}});
  MCM* mcm = rig.machine()->mcms[0];
  MessageCapture capture;
  Cache_hierarchy_init_once(mcm);
  EXPECT_TRUE(capture.has(MSG_KIND_FATAL_ERROR, "L3 Associativity (0) must be a power of 2!")) << capture.text();
  // The fatal message costs only the L3: the other caches are built, and the L2's flags are 13 as
  // in a machine that never asked for one.
  ASSERT_NE(Cache_handle(mcm, 0), nullptr);
  EXPECT_EQ(Cache_handle(mcm, 0)->l3, nullptr);
  EXPECT_EQ(Cache_handle(mcm, 0)->l2->flags, 13u);
  // The stop word is global, so it is put back to 0 for the tests that run after this one in the
  // same process.
  Sim_StopWord = 0;
}

TEST(CacheHierarchy, MissingL1MakesTheL2ATopCache) {
  // A size of 0 leaves a cache out without refusing the rest.
  MachineRig rig("cachehier", {{"cache/L1I/size_in_bytes", "0"}});
  MCM* mcm = rig.machine()->mcms[0];
  Cache_hierarchy_init_once(mcm);
  EXPECT_EQ(Names(mcm), (std::vector<std::string>{"L2", "L1D"}));
  // One missing L1 is enough to make the L2 a top cache, though the L1D still sits above it.
  EXPECT_EQ(Cache_handle(mcm, 0)->l2->top, 1u);
  EXPECT_EQ(Cache_handle(mcm, 0)->l1i, nullptr);
}

TEST(CacheHierarchy, UnequalL1LinesAreFatalAndTheL1ITakesTheDataLine) {
  // The L2 is removed so that only the two L1s can disagree about the line size.
  MachineRig rig("cachehier", {{"cache/L1I/line_size", "64"}, {"cache/L2/size_in_bytes", "0"}});
  MCM* mcm = rig.machine()->mcms[0];
  MessageCapture capture;
  Cache_hierarchy_init_once(mcm);
  EXPECT_TRUE(capture.has(MSG_KIND_FATAL_ERROR, "L1 Data and Instruction cache line sizes must be equal!"));
  ASSERT_NE(Cache_handle(mcm, 0), nullptr);
  // The build goes on after the fatal message: the L1I gives up its 64 bytes for the L1D's 128.
  EXPECT_EQ(Cache_handle(mcm, 0)->l1i->line_size, 128u);
}

TEST(CacheHierarchy, RefusedConfigurationsBuildNothingAndLeaveSimple) {
  struct Case {
    const char* what;
    Keys keys;
    // Some limits worked out: a 512-byte L1D has 4 lines of 128 for its 8 ways, a 1K L3 has 8 for
    // its 16, and a 128-byte L1D has only one. A 1024-byte instruction line is 256 words, twice
    // what the fetch buffer takes.
    const char* fatal;
  } cases[] = {
      {"no sizes",
       {{"cache/L1D/size_in_bytes", "0"}, {"cache/L1I/size_in_bytes", "0"}, {"cache/L2/size_in_bytes", "0"}},
       "1: No caches configured.  Can't turn on caching mode!"},
      {"L3 lines unlike the L2's",
       {{"cache/L3/size_in_bytes", "1M"}, {"cache/L3/associativity", "8"}, {"cache/L3/line_size", "256"}},
       "L3 and L2 cache line sizes must be equal!"},
      {"an L3 with more ways than lines",
       {{"cache/L3/size_in_bytes", "1K"}, {"cache/L3/associativity", "16"}, {"cache/L3/line_size", "128"}},
       "ERROR: log of line_count_per_slice (8) is less than log of associativity (16)"},
      {"an L3 without an RC/CO queue",
       {{"cache/L3/size_in_bytes", "1M"}, {"cache/L3/associativity", "8"}, {"cache/L3/line_size", "128"},
        {"cache/L3/rc_co_queue_size", "0"}},
       "L3 Cache RC/CO queue size (0) must be > 0!"},
      {"a line as big as the cache", {{"cache/L1D/size_in_bytes", "128"}},
       "ERROR: Cache Size must allow for multiple lines!"},
      {"more ways than lines", {{"cache/L1D/size_in_bytes", "512"}, {"cache/L1D/associativity", "8"}},
       "ERROR: log of line_count_per_slice (4) is less than log of associativity (8)"},
      {"an empty RC/CO queue", {{"cache/L2/rc_co_queue_size", "0"}}, "L2 Cache RC/CO queue size (0) must be > 0!"},
      {"L2 lines unlike the L1s'", {{"cache/L2/line_size", "256"}}, "L2 and L1 cache line sizes must be equal!"},
      {"no L1 pairs per L2", {{"cache/L1sPerL2", "0"}}, "L1sPerL2 and CPUsPerL1 must be > 0!"},
      {"instruction lines beyond the fetch buffer",
       {{"cache/L1D/line_size", "1024"}, {"cache/L1I/line_size", "1024"}, {"cache/L2/line_size", "1024"}},
       "ICache line size 256 (ints) is larger that MAX_WORDS_PER_ICACHE_LINE 128"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    MachineRig rig("cachehier", c.keys);
    MCM* mcm = rig.machine()->mcms[0];
    // Set to 7 first, so that the 6 found afterwards must come from the refused build.
    rig.machine()->mode = 7;
    MessageCapture capture;
    Cache_hierarchy_init_once(mcm);
    EXPECT_TRUE(capture.has(MSG_KIND_FATAL_ERROR, c.fatal)) << capture.text();
    EXPECT_EQ(rig.machine()->mode, 6);
    EXPECT_EQ(mcm->caches->cache_count, 0);
    EXPECT_EQ(Cache_handle(mcm, 0), nullptr);
    // The flag records that the build was tried, not that it made caches: it is 1 although the
    // count is 0 and the handle is null.
    EXPECT_EQ(mcm->caches_built, 1);
  }
}

TEST(CacheHierarchy, NineSlicesWarnAndZeroSlicesLeaveNoL2) {
  {
    // Eight slices still pass without a warning. Each block has its own machine and capture, so no
    // message carries over to the next.
    MachineRig rig("cachehier", {{"cache/L2/num_slices", "8"}, {"cache/L2/size_in_bytes", "1M"}});
    MessageCapture capture;
    Cache_hierarchy_init_once(rig.machine()->mcms[0]);
    EXPECT_EQ(capture.count(MSG_KIND_WARNING), 0u);
    EXPECT_EQ(Cache_handle(rig.machine()->mcms[0], 0)->l2->store->slices, 8u);
  }
  {
    // The size grows with the slices, 9M over 9 being 1M each, so only the count is unusual. It
    // draws a warning and is then used as given.
    MachineRig rig("cachehier", {{"cache/L2/num_slices", "9"}, {"cache/L2/size_in_bytes", "9M"}});
    MessageCapture capture;
    Cache_hierarchy_init_once(rig.machine()->mcms[0]);
    EXPECT_TRUE(capture.has(MSG_KIND_WARNING, "L2 Cache slice count (9) seems out of range!")) << capture.text();
    ASSERT_NE(Cache_handle(rig.machine()->mcms[0], 0), nullptr);
    EXPECT_EQ(Cache_handle(rig.machine()->mcms[0], 0)->l2->store->slices, 9u);
  }
  {
    // Zero slices are fatal for the L2 alone. Unlike an empty RC/CO queue, which refuses the whole
    // build, this leaves the L1 pair in place with no L2 in the handle.
    MachineRig rig("cachehier", {{"cache/L2/num_slices", "0"}});
    MessageCapture capture;
    MCM* mcm = rig.machine()->mcms[0];
    Cache_hierarchy_init_once(mcm);
    EXPECT_TRUE(capture.has(MSG_KIND_FATAL_ERROR, "L2 Cache slice count (0) must be > 0!"));
    ASSERT_NE(Cache_handle(mcm, 0), nullptr);
    EXPECT_EQ(Cache_handle(mcm, 0)->l2, nullptr);
    EXPECT_EQ(Names(mcm), (std::vector<std::string>{"L1I", "L1D"}));
  }
}

}  // namespace
