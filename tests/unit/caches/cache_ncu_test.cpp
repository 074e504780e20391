// The caches' queue-length samples, the non-cacheable unit of the L2, the
// locked-line reload and the write claim of an upper cache through the
// cache below it, on the standard hierarchy of one processor.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "common/caches/cache_access.h"
#include "common/caches/cache_hierarchy.h"
#include "common/caches/cache_ops.h"
#include "common/caches/cache_ops_later.h"
#include "common/caches/cache_stats.h"
#include "common/mmdevice/maps/memory_map.h"
#include "common/processor/config/mcm_record.h"
#include "common/processor/core/decode/iopdesc.h"
#include "common/tsim/src/tsim.h"
#include "tests/support/machine_rig.h"
#include "tests/unit/caches/cache_test_rig.h"
#include "tests/support/message_capture.h"

namespace {

using pell_test::MachineRig;
using pell_test::MessageCapture;

constexpr uint64_t kBase = 0x48000;
// No RAM and no device answers here.
constexpr uint64_t kNowhere = 0x7FFF00000000ull;

struct Rig {
  Rig() { Cache_hierarchy_init_once(mcm()); }
  MCM* mcm() const { return machine.machine()->mcms[0]; }
  cache_s* caches() const { return Cache_handle(mcm(), 0); }
  MemoryClient* client() const { return machine.cpu()->threads[0].memory_client; }
  uint64_t Memory(uint64_t address, int length) const { return cache_test::PlainRead(mcm(), address, length); }
  void SetMemory(uint64_t address, int length, uint64_t value) const {
    cache_test::PlainWrite(mcm(), address, length, value);
  }
  static uint32_t State(CacheImp_s* cache, uint64_t address) { return cache_test::LineState(cache, address); }
  static MemAccess Access(uint64_t address, int length, uint32_t wimg) {
    MemAccess a = MemAccess_Template;
    a.ea = a.origin_ea = a.ra = address;
    a.length = static_cast<int16_t>(length);
    a.wimg = wimg;
    return a;
  }
  int Read(uint64_t address, int length, uint32_t wimg, uint64_t* value) {
    MemAccess a = Access(address, length, wimg);
    return PA_Read_Memory_Cached(client(), &a, value, 0, 1, 1);
  }
  int Write(uint64_t address, int length, uint32_t wimg, uint64_t value) {
    MemAccess a = Access(address, length, wimg);
    return PA_Write_Memory_Reg_Cached(client(), &a, value, 1);
  }
  void InJob(std::function<void()> body) {
    jobs.Run(machine.machine()->sim, std::move(body));
  }

  MachineRig machine{"cachencu", {}};
  cache_test::JobRunner jobs;
};

bool HasText(const std::vector<std::string>& texts, const std::string& text) {
  for (const std::string& t : texts)
    if (t.find(text) != std::string::npos) return true;
  return false;
}

TEST(CacheQueueStat, SamplesCountTheUnitsInUsePlusTheOneAboutToBeTaken) {
  Rig r;
  r.mcm()->caches->stats_on = 1;
  CacheImp_s* l2 = r.caches()->l2;
  tsim_gate* coq = &l2->castout_queue.slots;
  const cs_CacheStats_s& s = l2->store->stats;
  // An empty queue: the first sample makes the maximum 1, reached once.
  Set_Cache_Queue_Stat(l2, CACHE_QUEUE_CO);
  EXPECT_EQ(s.co_queue_max, 1u);
  EXPECT_EQ(s.co_queue_at_max, 1u);
  // Then lengths 2 and 1.
  ASSERT_TRUE(gate_try_enter(coq));
  Set_Cache_Queue_Stat(l2, CACHE_QUEUE_CO);
  gate_leave(coq);
  Set_Cache_Queue_Stat(l2, CACHE_QUEUE_CO);
  EXPECT_EQ(s.co_queue_max, 2u);
  EXPECT_EQ(s.co_queue_at_max, 2u);
  EXPECT_EQ(s.co_queue_samples, 3u);
  EXPECT_EQ(s.co_queue_total, 4u);
  // The other queues were not touched.
  EXPECT_EQ(s.rc_queue_samples, 0u);
  EXPECT_EQ(s.push_queue_samples, 0u);
}

TEST(CacheQueueStat, NothingIsCountedWithStatisticsOffOrForAnUnknownQueue) {
  Rig r;
  CacheImp_s* l2 = r.caches()->l2;
  const cs_CacheStats_s& s = l2->store->stats;
  r.mcm()->caches->stats_on = 0;
  Set_Cache_Queue_Stat(l2, CACHE_QUEUE_PUSH);
  EXPECT_EQ(s.push_queue_samples, 0u);
  EXPECT_EQ(s.push_queue_max, 0u);
  r.mcm()->caches->stats_on = 1;
  MessageCapture messages;
  Set_Cache_Queue_Stat(l2, 3);
  EXPECT_TRUE(HasText(messages.fatals(), "Unknown queue type passed to Set_Cache_Queue_Stat"));
  EXPECT_EQ(s.push_queue_samples + s.rc_queue_samples + s.co_queue_samples, 0u);
}

TEST(CacheQueueStat, EveryReadClaimRequestAndCastoutReservationIsSampled) {
  Rig r;
  r.mcm()->caches->stats_on = 1;
  CacheImp_s* l1d = r.caches()->l1d;
  CacheImp_s* l2 = r.caches()->l2;
  uint64_t value = 0;
  // A read miss in both levels: one RC request in each and a castout
  // reservation in the L2 (the store-through L1D has none).
  r.InJob([&] { r.Read(kBase, 8, MEM_WIMG_M, &value); });
  EXPECT_EQ(l1d->store->stats.rc_queue_samples, 1u);
  EXPECT_EQ(l1d->store->stats.co_queue_samples, 0u);
  EXPECT_EQ(l2->store->stats.rc_queue_samples, 1u);
  EXPECT_EQ(l2->store->stats.rc_queue_max, 1u);
  EXPECT_EQ(l2->store->stats.co_queue_samples, 1u);
}

TEST(CacheNcu, ACoherentAccessFlushesAModifiedLineFirst) {
  struct Case {
    const char* what;
    bool write;
  };
  const Case cases[] = {{"write", true}, {"read", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Rig r;
    CacheImp_s* l2 = r.caches()->l2;
    uint64_t value = 0;
    int status = -1;
    r.InJob([&] {
      r.Write(kBase, 8, MEM_WIMG_M, 0x1122334455667788ull);
      if (c.write)
        status = r.Write(kBase + 4, 4, MEM_WIMG_I | MEM_WIMG_M, 0xAABBCCDD);
      else
        status = r.Read(kBase, 8, MEM_WIMG_I | MEM_WIMG_M, &value);
    });
    EXPECT_EQ(status, 0);
    // The modified line went to memory before the access and left the L2.
    EXPECT_EQ(Rig::State(l2, kBase), cs_State_Invalid);
    EXPECT_EQ(r.Memory(kBase, 4), 0x11223344u);
    if (c.write)
      EXPECT_EQ(r.Memory(kBase + 4, 4), 0xAABBCCDDu);
    else
      EXPECT_EQ(value, 0x1122334455667788ull);
  }
}

TEST(CacheNcu, ANonCoherentAccessOfAModifiedLineWarnsAndLeavesTheLine) {
  Rig r;
  CacheImp_s* l2 = r.caches()->l2;
  uint64_t value = 0;
  int read = -1, write = -1;
  MessageCapture messages;
  r.InJob([&] {
    r.Write(kBase, 8, MEM_WIMG_M, 0x0102030405060708ull);
    read = r.Read(kBase, 4, MEM_WIMG_I, &value);
    write = r.Write(kBase + 128, 4, MEM_WIMG_I, 0x5A5A5A5A);
    uint64_t scratch = 0;
    r.Read(kBase + 256, 8, MEM_WIMG_M, &scratch);
    r.Write(kBase + 256, 4, MEM_WIMG_I, 0x6B6B6B6B);
  });
  EXPECT_EQ(read, 0);
  EXPECT_EQ(write, 0);
  EXPECT_EQ(Rig::State(l2, kBase), cs_State_M);
  EXPECT_TRUE(HasText(messages.warnings(),
                      "NCU Read for M=0 found in cache with state Modified for EA 0x0000000000048000, PA "
                      "0x0000000000048000"));
  EXPECT_EQ(r.Memory(kBase + 128, 4), 0x5A5A5A5Au);
  // A clean copy is named with its state; the line absent at kBase + 128
  // gave no warning.
  EXPECT_TRUE(HasText(messages.warnings(),
                      "NCU Write for M=0 found in cache with (non-Modified) state 2 for EA 0x0000000000048100, PA "
                      "0x0000000000048100"));
  EXPECT_FALSE(HasText(messages.warnings(), "EA 0x0000000000048080"));
  EXPECT_EQ(Rig::State(l2, kBase + 256), cs_State_E);
}

TEST(CacheNcu, AnAddressNoMemoryHoldsFailsWithItsMessage) {
  struct Case {
    const char* message;
    bool write;
  };
  const Case cases[] = {
      {"PA_Write_Cached_Memory_Data attempt to access illegal memory!", true},
      {"PA_Read_Cached_Memory_Data attempt to access illegal memory!", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    Rig r;
    uint64_t value = 0x77;
    int status = 0;
    MessageCapture messages;
    r.InJob([&] {
      status = c.write ? r.Write(kNowhere, 4, MEM_WIMG_I | MEM_WIMG_G, 1)
                       : r.Read(kNowhere, 4, MEM_WIMG_I | MEM_WIMG_G, &value);
    });
    EXPECT_NE(status, 0);
    EXPECT_TRUE(HasText(messages.fatals(), c.message));
  }
}

TEST(CacheNcu, ACacheableRequestReachingTheUnitIsReported) {
  Rig r;
  CacheImp_s* l2 = r.caches()->l2;
  MemAccess a = Rig::Access(kBase, 4, MEM_WIMG_M);
  uint64_t value = 0;
  CacheOpArgs args{};
  args.client = r.client();
  args.access = &a;
  args.value_out = &value;
  args.value = 9;
  MessageCapture messages;
  r.InJob([&] {
    Cache_dispatch(l2, SLOT_CO_NC_Sized_Write, &args);
    Cache_dispatch(l2, SLOT_CO_NC_Sized_Read, &args);
  });
  EXPECT_TRUE(HasText(messages.fatals(), "NCU called with cachable Sized_Write"));
  EXPECT_TRUE(HasText(messages.fatals(), "NCU called with cachable Sized_Read"));
  // The access went on.
  EXPECT_EQ(r.Memory(kBase, 4), 9u);
  EXPECT_EQ(value, 9u);
}

TEST(CacheSync, ASyncWaitsForThePushesInFlight) {
  Rig r;
  CacheImp_s* l2 = r.caches()->l2;
  uint64_t synced_at = 0, push_done_at = 0;
  r.InJob([&] {
    counter_increment(&l2->push_queue.counter);
    job_new(r.machine.machine()->sim, "push", nullptr,
            [](void* self) {
              auto* cache = static_cast<CacheImp_s*>(self);
              current_delay_ticks(50);
              counter_decrement(&cache->push_queue.counter);
            },
            l2);
    CacheOpArgs args{};
    args.client = r.client();
    EXPECT_EQ(Cache_dispatch(r.caches()->l1d, SLOT_CO_Sync, &args), 0);
    synced_at = tsim_now(r.machine.machine()->sim);
    push_done_at = counter_value(&l2->push_queue.counter) == 0 ? synced_at : 0;
  });
  EXPECT_GE(synced_at, 50u);
  EXPECT_EQ(push_done_at, synced_at);
}

TEST(CacheReload, AReloadOfAnAbsentLineWarnsAndInsertsItInE) {
  Rig r;
  CacheImp_s* l2 = r.caches()->l2;
  r.SetMemory(kBase, 8, 0x0A0B0C0D0E0F1011ull);
  MemAccess a = Rig::Access(kBase, 8, MEM_WIMG_M);
  CacheOpArgs args{};
  args.client = r.client();
  args.access = &a;
  args.line_address = kBase;
  int result = -1;
  MessageCapture messages;
  r.InJob([&] { result = CO_Locked_Line_Reload_imp(l2, &args); });
  EXPECT_EQ(result, 0);
  EXPECT_TRUE(HasText(messages.warnings(), "Reload Line request but line not currently in cache."));
  EXPECT_EQ(Rig::State(l2, kBase), cs_State_E);
  EXPECT_EQ(cs_line_data(l2->store, cs_find_real(l2->store, kBase, nullptr, nullptr))[0], 0x0A);
}

TEST(CacheReload, AReloadOfAModifiedLineKeepsItsState) {
  Rig r;
  CacheImp_s* l2 = r.caches()->l2;
  MemAccess a = Rig::Access(kBase, 8, MEM_WIMG_M);
  CacheOpArgs args{};
  args.client = r.client();
  args.access = &a;
  args.line_address = kBase;
  int result = -1;
  MessageCapture messages;
  r.InJob([&] {
    r.Write(kBase, 8, MEM_WIMG_M, 5);
    result = CO_Locked_Line_Reload_imp(l2, &args);
  });
  EXPECT_EQ(result, 0);
  EXPECT_FALSE(HasText(messages.warnings(), "Reload Line request"));
  EXPECT_EQ(Rig::State(l2, kBase), cs_State_M);
}

TEST(CacheLineWriteBelow, ALowerCopyInEIsGivenAtOnceAsM) {
  Rig r;
  CacheImp_s* l1d = r.caches()->l1d;
  CacheImp_s* l2 = r.caches()->l2;
  r.SetMemory(kBase, 8, 0x1234567890ABCDEFull);
  uint64_t value = 0;
  r.InJob([&] { r.Read(kBase, 8, MEM_WIMG_M, &value); });
  ASSERT_EQ(Rig::State(l2, kBase), cs_State_E);
  // The lower copy changes in the cache only, so the bytes handed up must
  // come from it and not from memory.
  cs_line_data(l2->store, cs_find_real(l2->store, kBase, nullptr, nullptr))[0] = 0xEE;
  std::vector<uint8_t> line(l1d->line_size, 0);
  uint32_t state = 0;
  MemAccess a = Rig::Access(kBase, 8, MEM_WIMG_M);
  CacheOpArgs args{};
  args.client = r.client();
  args.access = &a;
  args.line_address = kBase;
  args.buffer = line.data();
  args.state_out = &state;
  const uint64_t castouts_before = counter_value(&l2->castout_queue.counter);
  int result = -1;
  r.InJob([&] { result = CO_Get_Line_Write_bottom_imp_cache(l1d, &args); });
  EXPECT_EQ(result, 0);
  EXPECT_EQ(state, cs_State_M);
  EXPECT_EQ(line[0], 0xEE);
  EXPECT_EQ(line[1], 0x34);
  EXPECT_EQ(Rig::State(l2, kBase), cs_State_E);
  EXPECT_EQ(static_cast<uint64_t>(counter_value(&l2->castout_queue.counter)), castouts_before);
}

TEST(CacheLineWriteBelow, AnAbsentLineIsClaimedBelowAndKeptInTheLowerCache) {
  Rig r;
  r.mcm()->caches->stats_on = 1;
  CacheImp_s* l1d = r.caches()->l1d;
  CacheImp_s* l2 = r.caches()->l2;
  r.SetMemory(kBase + 256, 8, 0x0102030405060708ull);
  std::vector<uint8_t> line(l1d->line_size, 0);
  uint32_t state = 0;
  MemAccess a = Rig::Access(kBase + 256, 8, MEM_WIMG_M);
  CacheOpArgs args{};
  args.client = r.client();
  args.access = &a;
  args.line_address = kBase + 256;
  args.buffer = line.data();
  args.state_out = &state;
  int result = -1;
  r.InJob([&] { result = CO_Get_Line_Write_bottom_imp_cache(l1d, &args); });
  EXPECT_EQ(result, 0);
  EXPECT_EQ(state, cs_State_M);
  EXPECT_EQ(line[0], 0x01);
  EXPECT_EQ(line[7], 0x08);
  EXPECT_NE(Rig::State(l2, kBase + 256), cs_State_Invalid);
  // The castout machine taken for the insertion went back with it.
  EXPECT_EQ(l2->castout_queue.slots.in_use, 0u);
  EXPECT_EQ(l2->store->stats.co_queue_samples, 1u);
}

}  // namespace

namespace {

// Puts the block into the store under the effective address.
void Hold(CacheImp_s* cache, uint64_t effective, uint64_t real) {
  uint32_t state = 0;
  const int line = cs_choose_victim(cache->store, effective, real, ~0u, &state);
  cs_insert(cache->store, line, effective, real, nullptr, cs_State_S);
}

TEST(CacheEvictJob, EveryColourOfTheBlockGoesAndEachCopyCountsAHit) {
  struct Case {
    const char* what;
    std::vector<uint64_t> effective;  // the colours the L1D holds the block under
    uint64_t hits, misses;
  };
  const Case cases[] = {
      {"two colours", {kBase, kBase + 0x1000}, 2, 0},
      {"one colour", {kBase + 0x2000}, 1, 0},
      {"absent", {}, 0, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Rig r;
    r.mcm()->caches->stats_on = 1;
    CacheImp_s* l1d = r.caches()->l1d;
    ASSERT_GT(cs_colour_count(l1d->store), 1u);
    for (uint64_t ea : c.effective) Hold(l1d, ea, kBase);
    r.InJob([&] {
      CacheOpArgs args{};
      args.line_address = kBase;
      Cache_dispatch(l1d, SLOT_CO_Evict_Line, &args);
    });
    EXPECT_EQ(cs_find_real(l1d->store, kBase, nullptr, nullptr), -1);
    EXPECT_EQ(l1d->store->stats.eviction_hits, c.hits);
    EXPECT_EQ(l1d->store->stats.eviction_misses, c.misses);
  }
}

}  // namespace
