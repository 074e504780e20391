// The caches across mode switches: which switches build, which write back
// and empty the caches, and which do nothing.
#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "common/caches/cache_hierarchy.h"
#include "common/caches/cache_config.h"
#include "common/caches/cache_mode.h"
#include "common/machines/machine/generic_machine.h"
#include "common/machines/machine/machine_modes.h"
#include "common/mmdevice/maps/memory_map.h"
#include "common/processor/config/mcm_record.h"
#include "common/utils/tracked_alloc.h"
#include "tests/support/machine_rig.h"
#include "tests/support/message_capture.h"

namespace {

using pell_test::DebugFlagsOn;
using pell_test::MachineRig;
using pell_test::MessageCapture;

constexpr uint64_t kLineAddress = 0x10000;

MemoryClient* Client(const MachineRig& rig) { return rig.cpu()->threads[0].memory_client; }

std::vector<uint8_t> Memory(const MachineRig& rig, uint64_t address, uint32_t length) {
  std::vector<uint8_t> bytes(length);
  PA_copy_buffer_directly_from(Client(rig), address, bytes.data(), length, 0);
  return bytes;
}

std::vector<uint8_t> Pattern(uint32_t length, uint8_t first) {
  std::vector<uint8_t> bytes(length);
  for (uint32_t i = 0; i < length; i++) bytes[i] = static_cast<uint8_t>(first + i);
  return bytes;
}

int Hold(CacheImp_s* cache, uint64_t address, const std::vector<uint8_t>& data, uint32_t state) {
  int line = cs_choose_victim(cache->store, address, address, 0, nullptr);
  cs_insert(cache->store, line, address, address, data.data(), state);
  return line;
}

bool Holds(CacheImp_s* cache, uint64_t address) {
  return cs_find_real(cache->store, address, nullptr, nullptr) != -1;
}

TEST(CacheModeSwitch, EachPairOfModesBuildsWritesBackOrDoesNothing) {
  struct Case {
    const char* what;
    int32_t from, to;
    bool builds;
    const char* trace;  // the last SIM_MODE line
  } cases[] = {
      {"functional to functional", 6, 5, false, "Cache_switch_mode (common): no change required (OFF/NONE/SLEEP)."},
      {"FULL to FULL", 10, 10, false, "Cache_switch_mode (common): no change required (FULL/FULL)."},
      {"SIMPLE_WARMUP to itself", 8, 8, false, "Cache_switch_mode (common): no change required (FULL/FULL)."},
      {"SIMPLE into SIMPLE_WARMUP", 6, 8, true, "Cache_switch_mode (common): turn on caches for mcm 0."},
      {"SIMPLE into FULL", 6, 10, true, "Cache_switch_mode (common): turn on caches for mcm 0."},
      {"SIMPLE_WARMUP into FULL", 8, 10, true, "Cache_switch_mode (common): turn on caches for mcm 0."},
      {"FULL to SIMPLE_WARMUP", 10, 8, false, "Cache_switch_mode (common): flushing SPC caches for mcm 0."},
      {"FULL to SIMPLE", 10, 6, false, "Cache_switch_mode (common): flushing SPC caches for mcm 0."},
      {"SIMPLE_WARMUP to SIMPLE", 8, 6, false, "Cache_switch_mode (common): flushing SPC caches for mcm 0."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    MachineRig rig("cachemode", {});
    rig.machine()->mode = c.from;
    DebugFlagsOn on({DEBUG_SIM_MODE});
    MessageCapture capture;
    Cache_switch_mode(rig.machine(), c.to);
    std::vector<std::string> lines = capture.debug_texts("SIM_MODE");
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.front(), std::string("Cache_switch_mode (common): switching to ") + SimulationMode_Name(c.to));
    EXPECT_EQ(lines.back(), c.trace);
    EXPECT_EQ(rig.machine()->mcms[0]->caches_built, c.builds ? 1 : 0);
    EXPECT_EQ(Cache_handle(rig.machine()->mcms[0], 0) != nullptr, c.builds);
  }
}

TEST(CacheModeSwitch, LeavingACacheModeWritesDirtyLinesAndEmptiesTheCaches) {
  // From a timed cache mode and from the warm-up mode alike: a functional
  // mode reads memory, so memory must hold what the caches held.
  for (int32_t from : {10, 8}) {
    SCOPED_TRACE(from);
    MachineRig rig("cachemode", {});
    MCM* mcm = rig.machine()->mcms[0];
    rig.machine()->mode = 6;
    Cache_switch_mode(rig.machine(), from);
    rig.machine()->mode = from;
    cache_s* h = Cache_handle(mcm, 0);
    ASSERT_NE(h, nullptr);
    const uint32_t line = h->l2->line_size;
    const std::vector<uint8_t> dirty = Pattern(line, 1), clean = Pattern(line, 100);
    Hold(h->l2, kLineAddress, dirty, cs_State_M);
    Hold(h->l2, kLineAddress + 4 * line, clean, cs_State_E);
    // The store-through L1D's copy is never newer than the L2's.
    Hold(h->l1d, kLineAddress + 8 * line, Pattern(line, 50), cs_State_M);
    Hold(h->l1i, kLineAddress, dirty, cs_State_S);
    MessageCapture capture;
    Cache_switch_mode(rig.machine(), 6);
    EXPECT_EQ(Memory(rig, kLineAddress, line), dirty);
    EXPECT_NE(Memory(rig, kLineAddress + 4 * line, line), clean);
    EXPECT_NE(Memory(rig, kLineAddress + 8 * line, line), Pattern(line, 50));
    for (CacheImp_s* c : {h->l1i, h->l1d, h->l2})
      for (uint64_t a : {kLineAddress, kLineAddress + 4 * line, kLineAddress + 8 * line})
        EXPECT_FALSE(Holds(c, a)) << c->store->name << " " << a;
    // Coming back builds nothing new.
    rig.machine()->mode = 6;
    Cache_switch_mode(rig.machine(), from);
    EXPECT_EQ(capture.count(std::string("Cache sizes ==>")), 0);
    EXPECT_EQ(Cache_handle(mcm, 0), h);
  }
}

TEST(CacheModeSwitch, TimedToWarmUpEmptiesTheCachesAndBuildsNothing) {
  MachineRig rig("cachemode", {{"cpus", "2"}, {"cache/L1sPerL2", "1"}});
  MCM* mcm = rig.machine()->mcms[0];
  Cache_switch_mode(rig.machine(), 10);
  rig.machine()->mode = 10;
  const int32_t count = mcm->caches->cache_count;
  cache_s* second = Cache_handle(mcm, 1);
  ASSERT_NE(second, nullptr);
  const uint32_t line = second->l2->line_size;
  const std::vector<uint8_t> dirty = Pattern(line, 7);
  Hold(second->l2, kLineAddress, dirty, cs_State_T);
  Cache_switch_mode(rig.machine(), 8);
  EXPECT_EQ(Memory(rig, kLineAddress, line), dirty);
  EXPECT_FALSE(Holds(second->l2, kLineAddress));
  EXPECT_EQ(mcm->caches->cache_count, count);
}

TEST(CacheModeSwitch, LinesLongerThan512BytesAreWrittenBackToo) {
  // An instruction cache takes lines of at most 512 bytes: the machine has
  // none.
  MachineRig rig("cachemode", {{"cache/L1D/line_size", "1024"},
                               {"cache/L1I/line_size", "1024"},
                               {"cache/L1I/size_in_bytes", "0"},
                               {"cache/L2/line_size", "1024"}});
  Cache_switch_mode(rig.machine(), 10);
  rig.machine()->mode = 10;
  cache_s* h = Cache_handle(rig.machine()->mcms[0], 0);
  ASSERT_NE(h, nullptr);
  ASSERT_EQ(h->l2->line_size, 1024u);
  const std::vector<uint8_t> dirty = Pattern(1024, 3);
  Hold(h->l2, kLineAddress, dirty, cs_State_Mu);
  Cache_switch_mode(rig.machine(), 6);
  EXPECT_EQ(Memory(rig, kLineAddress, 1024), dirty);
}

TEST(CacheModeSwitch, ARefusedBuildLeavesTheMachineInSimple) {
  MachineRig rig("cachemode", {{"cache/L1D/size_in_bytes", "0"},
                               {"cache/L1I/size_in_bytes", "0"},
                               {"cache/L2/size_in_bytes", "0"}});
  MessageCapture capture;
  Machine_RequestModeSwitch(rig.machine(), SIM_MODE_SIMPLE_WARMUP);
  EXPECT_TRUE(capture.has(MSG_KIND_FATAL_ERROR, "1: No caches configured.  Can't turn on caching mode!"));
  EXPECT_EQ(rig.machine()->mode, SIM_MODE_SIMPLE);
  EXPECT_EQ(rig.machine()->pending_mode, 0);
}

TEST(CacheModeSwitch, ARequestedCacheModeBuildsOnceAndPrintsTheSizes) {
  MachineRig rig("cachemode", {});
  MessageCapture capture;
  Machine_RequestModeSwitch(rig.machine(), SIM_MODE_FULL);
  Machine_RequestModeSwitch(rig.machine(), SIM_MODE_SIMPLE_WARMUP);
  EXPECT_EQ(rig.machine()->mode, SIM_MODE_SIMPLE_WARMUP);
  EXPECT_EQ(capture.count(std::string(
                "Cache sizes ==> L1D is 32768 bytes, L1I is 32768 bytes, L2 is 524288 bytes, L3 is 0 bytes\n")),
            1);
  EXPECT_NE(Cache_handle(rig.machine()->mcms[0], 0), nullptr);
}

}  // namespace

namespace {

TEST(CacheDelayCommands, ADelaySetAfterTheBuildIsChargedByTheBuiltCachesOfItsLevel) {
  pell_test::Simulator sim;
  ASSERT_EQ(sim.eval("define dup caldrin cdly\n"
                     "cdly config cpus 2\n"
                     "cdly config cache/L1sPerL2 1\n"
                     "cdly config machine_option/NO_ROM TRUE\n"
                     "define machine cdly cachedelay"),
            0)
      << sim.result();
  GenericMachine* m = Machine_FindByName("cachedelay");
  ASSERT_NE(m, nullptr);
  ASSERT_EQ(sim.eval("cachedelay mode full"), 0) << sim.result();
  struct Case {
    const char* command;
    const char* answer;
    uint64_t CacheImp_s::* field;
    int level;  // 0 L1I, 1 L1D, 2 L2
    uint64_t value;
  } cases[] = {
      {"cachedelay caches set L2_Tag_Delay 12", "L2_Tag_Delay: 12", &CacheImp_s::tag_delay, 2, 12},
      {"cachedelay caches set L2_Data_Delay 0x20", "L2_Data_Delay: 32", &CacheImp_s::data_delay, 2, 32},
      {"cachedelay caches set L1D_Tag_Delay 3", "L1D_Tag_Delay: 3", &CacheImp_s::tag_delay, 1, 3},
      {"cachedelay caches set L1I_Data_Delay 5", "L1I_Data_Delay: 5", &CacheImp_s::data_delay, 0, 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command);
    ASSERT_EQ(sim.eval(c.command), 0);
    EXPECT_EQ(sim.result(), c.answer);
    for (uint32_t cpu : {0u, 1u}) {
      cache_s* h = Cache_handle(m->mcms[0], cpu);
      ASSERT_NE(h, nullptr);
      CacheImp_s* level[] = {h->l1i, h->l1d, h->l2};
      EXPECT_EQ(level[c.level]->*c.field, c.value);
    }
  }
  // The other level keeps its own delay.
  EXPECT_EQ(Cache_handle(m->mcms[0], 0)->l1d->data_delay, Cache_config(m->mcms[0])->l1d_data_delay);
  EXPECT_NE(Cache_handle(m->mcms[0], 0)->l1d->data_delay, 32u);
  EXPECT_EQ(sim.eval("cachedelay quit"), 0) << sim.result();
}

// The tags of the records a cache mode makes, live between an allocation
// and its free.
std::map<void*, std::string>* g_tagged = nullptr;
void Keep(void* p, const char* tag) {
  if (p) (*g_tagged)[p] = tag ? tag : "";
}
void* TagMalloc(size_t total, size_t, const char* tag, const char*, int) {
  void* p = std::malloc(total ? total : 1);
  Keep(p, tag);
  return p;
}
void* TagCalloc(size_t total, size_t, const char* tag, const char*, int) {
  void* p = std::calloc(1, total ? total : 1);
  Keep(p, tag);
  return p;
}
void* TagRealloc(void* old, size_t total, size_t, const char* tag, const char*, int) {
  void* p = std::realloc(old, total ? total : 1);
  if (old) g_tagged->erase(old);
  Keep(p, tag);
  return p;
}
void TagFree(void* p, const char*, int) {
  g_tagged->erase(p);
  std::free(p);
}

TEST(CacheTeardown, QuittingAfterACacheModeLeavesNoCacheRecordAndASecondMachineWorks) {
  const char* const kRecords[] = {"CacheImp_s",        "cs_CacheStore_s",    "cs_LineInfo_s", "cs_SetInfo_s",
                                  "CacheQueueEntry_s", "RC_Request_s",       "Cache_Request_Header_s",
                                  "Reservation_Info_s", "UpperCache_s",      "SnoopResponse", "cache_s"};
  pell_test::Simulator sim;
  ASSERT_EQ(sim.eval("define dup caldrin cquit\n"
                     "cquit config cpus 2\n"
                     "cquit config cache/L1sPerL2 1\n"
                     "cquit config machine_option/NO_ROM TRUE"),
            0)
      << sim.result();
  for (const char* mode : {"full", "simple_warmup"}) {
    SCOPED_TRACE(mode);
    std::map<void*, std::string> tagged;
    g_tagged = &tagged;
    Set_MemMgmt_Hooks(TagFree, TagMalloc, TagCalloc, TagRealloc);
    const int defined = sim.eval("define machine cquit cq");
    const int switched = sim.eval(std::string("cq mode ") + mode);
    std::map<std::string, int> made;
    for (const auto& [p, tag] : tagged) made[tag]++;
    const int quit = sim.eval("cq quit");
    Set_MemMgmt_Hooks(nullptr, nullptr, nullptr, nullptr);
    g_tagged = nullptr;
    ASSERT_EQ(defined, 0) << sim.result();
    ASSERT_EQ(switched, 0) << sim.result();
    ASSERT_EQ(quit, 0) << sim.result();
    EXPECT_GT(made["CacheImp_s"], 0);
    EXPECT_GT(made["cs_CacheStore_s"], 0);
    std::map<std::string, int> left;
    for (const auto& [p, tag] : tagged) left[tag]++;
    for (const char* record : kRecords) EXPECT_EQ(left[record], 0) << record;
  }
}

}  // namespace
