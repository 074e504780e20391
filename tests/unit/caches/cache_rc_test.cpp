// The read-claim machine of the standard hierarchy (L1I and a store-through
// L1D over an L2 on the bus side), driven through the sized accesses from a
// job: where lines go and in which state, what memory holds, what the
// statistics count, the short-circuit read's refusal and the castout
// machine given back on a failed insertion.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "common/caches/cache_access.h"
#include "common/caches/cache_config.h"
#include "common/caches/cache_hierarchy.h"
#include "common/caches/cache_ops.h"
#include "common/caches/cache_rc.h"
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

constexpr uint64_t kBase = 0x40000;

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
  static MemAccess Access(uint64_t address, int length) {
    MemAccess a = MemAccess_Template;
    a.ea = a.origin_ea = a.ra = address;
    a.length = static_cast<int16_t>(length);
    a.wimg = MEM_WIMG_M;
    return a;
  }
  uint64_t Read(uint64_t address, int length) {
    MemAccess a = Access(address, length);
    uint64_t value = 0;
    EXPECT_EQ(PA_Read_Memory_Cached(client(), &a, &value, 0, 1, 1), 0);
    return value;
  }
  void Write(uint64_t address, int length, uint64_t value) {
    MemAccess a = Access(address, length);
    EXPECT_EQ(PA_Write_Memory_Reg_Cached(client(), &a, value, 1), 0);
  }
  // Runs the body in a job of the machine's kernel, then lets the jobs it
  // started (castouts, evictions) finish.
  void InJob(std::function<void()> body) {
    jobs.Run(machine.machine()->sim, std::move(body));
  }
  static uint64_t Stat(CacheImp_s* cache, uint64_t cs_CacheStats_s::*counter) { return cache->store->stats.*counter; }

  MachineRig machine{"cacherc", {}};
  cache_test::JobRunner jobs;
};

TEST(CacheRc, AReadMissFillsTheL2InEAndTheL1DInSThenHitsInTheL1D) {
  Rig r;
  r.mcm()->caches->stats_on = 1;
  CacheImp_s* l1d = r.caches()->l1d;
  CacheImp_s* l2 = r.caches()->l2;
  r.SetMemory(kBase + 8, 8, 0x0102030405060708ull);
  uint64_t first = 0, second = 0;
  r.InJob([&] {
    first = r.Read(kBase + 8, 8);
    second = r.Read(kBase + 12, 4);
  });
  EXPECT_EQ(first, 0x0102030405060708ull);
  EXPECT_EQ(second, 0x05060708u);
  EXPECT_EQ(Rig::State(l1d, kBase), cs_State_S);
  EXPECT_EQ(Rig::State(l2, kBase), cs_State_E);
  EXPECT_EQ(Rig::Stat(l1d, &cs_CacheStats_s::read_misses), 1u);
  EXPECT_EQ(Rig::Stat(l2, &cs_CacheStats_s::read_misses), 1u);
  EXPECT_EQ(Rig::Stat(l2, &cs_CacheStats_s::read_hits), 0u);
}

// Off the bus (the warm-up modes) a miss snoops the other L2s directly;
// each of them counts the snoop as the bus's would: every snoop, a
// modified copy it hands over, a copy a claim drops.
TEST(CacheRc, TheOtherL2sCountTheSnoopsOfTheUntimedRoad) {
  MachineRig machine("cacherc2", {{"cpus", "2"}, {"cache/L1sPerL2", "1"}});
  MCM* mcm = machine.machine()->mcms[0];
  Cache_hierarchy_init_once(mcm);
  mcm->caches->stats_on = 1;
  CacheImp_s* l2[2] = {Cache_handle(mcm, 0)->l2, Cache_handle(mcm, 1)->l2};
  ASSERT_NE(l2[0], l2[1]);
  MemoryClient* client[2] = {machine.cpu(0)->threads[0].memory_client, machine.cpu(1)->threads[0].memory_client};
  cache_test::JobRunner jobs;
  uint64_t value = 0;
  jobs.Run(machine.machine()->sim, [&] {
    // Processor 1 claims the line (processor 0's L2 is snooped, holds
    // nothing), then processor 0 reads it: L2-1 hands its modified copy over.
    MemAccess w = Rig::Access(kBase, 8);
    EXPECT_EQ(PA_Write_Memory_Reg_Cached(client[1], &w, 0x1234567812345678ull, 1), 0);
    MemAccess r = Rig::Access(kBase, 8);
    EXPECT_EQ(PA_Read_Memory_Cached(client[0], &r, &value, 0, 1, 1), 0);
    // Processor 0 claims it back: L2-1 drops its copy.
    EXPECT_EQ(PA_Write_Memory_Reg_Cached(client[0], &w, 0x1111111122222222ull, 1), 0);
  });
  EXPECT_EQ(value, 0x1234567812345678ull);
  EXPECT_EQ(Rig::State(l2[1], kBase), cs_State_Invalid);
  const cs_CacheStats_s& zero = l2[0]->store->stats;
  const cs_CacheStats_s& one = l2[1]->store->stats;
  EXPECT_EQ(zero.snoop_total, 1u);
  EXPECT_EQ(zero.snoop_interventions, 0u);
  EXPECT_EQ(one.snoop_total, 2u);
  EXPECT_EQ(one.snoop_interventions, 1u);
  EXPECT_EQ(one.snoop_invalidates, 1u);
}

TEST(CacheRc, WritesPassTheL1DAndLiveInTheL2UntilWrittenBack) {
  struct Case {
    const char* what;
    bool read_first;     // the L1D holds the line in S before the write
    uint32_t l1d_after;  // the L1D's state right after the write
    uint64_t l1d_write_hits;
    uint64_t l2_write_misses;  // a line the L2 holds in E is written in place
  };
  const Case cases[] = {
      {"absent line: no allocation in the L1D, a claim in the L2", false, cs_State_Invalid, 0, 1},
      {"shared line: the L1D copy is updated, the L2's E line becomes M", true, cs_State_S, 1, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Rig r;
    r.mcm()->caches->stats_on = 1;
    CacheImp_s* l1d = r.caches()->l1d;
    CacheImp_s* l2 = r.caches()->l2;
    r.SetMemory(kBase, 8, 0x1111111111111111ull);
    uint64_t back = 0;
    uint32_t after = 99, machines_held = 99, set_held = 99;
    r.InJob([&] {
      if (c.read_first) r.Read(kBase, 8);
      r.Write(kBase + 2, 2, 0xABCD);
      after = Rig::State(l1d, kBase);
      // The L2 gave the L1D's GateBox back.
      machines_held = l1d->gatebox.pgate.in_use;
      set_held = l1d->gatebox.gates[cs_request_set(l1d->store, kBase, kBase)].in_use;
      back = r.Read(kBase, 8);
    });
    EXPECT_EQ(after, c.l1d_after);
    EXPECT_EQ(machines_held, 0u);
    EXPECT_EQ(set_held, 0u);
    EXPECT_EQ(back, 0x1111ABCD11111111ull);
    EXPECT_EQ(Rig::State(l2, kBase), cs_State_M);
    EXPECT_EQ(Rig::Stat(l1d, &cs_CacheStats_s::write_hits), c.l1d_write_hits);
    EXPECT_EQ(Rig::Stat(l2, &cs_CacheStats_s::write_misses), c.l2_write_misses);
    // Memory still holds the old value; the newest copy is the L2's.
    EXPECT_EQ(r.Memory(kBase, 8), 0x1111111111111111ull);
    MemAccess a = Rig::Access(kBase, 8);
    uint64_t newest = 0;
    EXPECT_EQ(Cache_NoEffect_Read(r.mcm(), &a, &newest), 0);
    EXPECT_EQ(newest, 0x1111ABCD11111111ull);
  }
}

TEST(CacheRc, AnL2VictimInMIsCastOutToMemoryAndLeavesTheL1D) {
  Rig r;
  CacheImp_s* l1d = r.caches()->l1d;
  CacheImp_s* l2 = r.caches()->l2;
  cs_CacheStore_s* cs = l2->store;
  // Addresses of one L2 set, one more than its ways.
  const uint64_t stride = static_cast<uint64_t>(cs_set_count(cs)) * cs_line_size(cs) * cs->slices;
  const uint32_t ways = cs_total_lines(cs) / cs_set_count(cs) / (cs->slices ? cs->slices : 1);
  ASSERT_EQ(cs_set_index(cs, kBase), cs_set_index(cs, kBase + stride));
  r.InJob([&] {
    r.Write(kBase, 8, 0x5555666677778888ull);
    r.Read(kBase, 8);  // the L1D takes the line too
    for (uint32_t i = 1; i <= ways; i++) r.Read(kBase + i * stride, 8);
  });
  EXPECT_EQ(Rig::State(l2, kBase), cs_State_Invalid);
  EXPECT_EQ(Rig::State(l1d, kBase), cs_State_Invalid);
  EXPECT_EQ(r.Memory(kBase, 8), 0x5555666677778888ull);
}

TEST(CacheRc, AShortCircuitReadThatMayNotBlockRefusesWhileTheDirectoryIsBusy) {
  Rig r;
  CacheImp_s* l1d = r.caches()->l1d;
  r.SetMemory(kBase, 4, 0xCAFEF00D);
  r.InJob([&] { r.Read(kBase, 4); });
  MemAccess a = Rig::Access(kBase, 4);
  uint64_t value = 0;
  CacheOpArgs args{};
  args.client = r.client();
  args.access = &a;
  args.value_out = &value;
  args.may_block = 0;
  EXPECT_EQ(Cache_dispatch(l1d, SLOT_CachSizedRead, &args), 0);
  EXPECT_EQ(value, 0xCAFEF00Du);
  value = 0;
  l1d->dir_cpu_gate.in_use = l1d->dir_cpu_gate.capacity;
  EXPECT_EQ(Cache_dispatch(l1d, SLOT_CachSizedRead, &args), 6);
  EXPECT_EQ(value, 0u);
  l1d->dir_cpu_gate.in_use = 0;
  // A load-and-reserve never takes the short road.
  a.resv_class = 2;
  EXPECT_EQ(Cache_dispatch(l1d, SLOT_CachSizedRead, &args), 6);
}

TEST(CacheRc, AnInsertionOfAPresentLineGivesTheCastoutMachineBack) {
  Rig r;
  CacheImp_s* l2 = r.caches()->l2;
  int line = -2;
  uint32_t held_during = 0, held_after = 99;
  MessageCapture messages;
  r.InJob([&] {
    r.Read(kBase, 8);
    gate_enter(&l2->castout_queue.slots);
    counter_increment(&l2->castout_queue.counter);
    held_during = l2->castout_queue.slots.in_use;
    line = insertLineIntoCache(l2, nullptr, kBase, kBase, nullptr, cs_State_E, 0, -1);
    held_after = l2->castout_queue.slots.in_use;
  });
  EXPECT_EQ(line, -1);
  EXPECT_EQ(held_during, 1u);
  EXPECT_EQ(held_after, 0u);
  EXPECT_EQ(counter_value(&l2->castout_queue.counter), 0);
  bool reported = false;
  for (const std::string& text : messages.fatals())
    reported = reported || text.find("Should not have already had line in cache.!!") != std::string::npos;
  EXPECT_TRUE(reported);
}

TEST(CacheRc, AnUndefinedRequestTypeIsReportedAndGivesTheMachinesBack) {
  Rig r;
  CacheImp_s* l2 = r.caches()->l2;
  MessageCapture messages;
  uint64_t after = 0;
  r.SetMemory(kBase, 8, 0x5566778899AABBCCull);
  r.InJob([&] {
    MemAccess a = Rig::Access(kBase, 8);
    RcCall call{};
    call.client = r.client();
    call.access = &a;
    call.type = 99;
    call.synchronous = 1;
    schedule_RC_Request(l2, call);
    // The set and the read-claim machine are free again: a read goes through.
    after = r.Read(kBase, 8);
  });
  bool reported = false;
  for (const std::string& text : messages.fatals())
    reported = reported || text.find("Undefined Request type: 99") != std::string::npos;
  EXPECT_TRUE(reported);
  EXPECT_EQ(after, 0x5566778899AABBCCull);
  EXPECT_EQ(l2->gatebox.pgate.in_use, 0u);
}

// The line claims a zeroing asks of the level below.
int g_claims = 0;
int CountClaim(CacheImp_s*, CacheOpArgs* args) {
  g_claims++;
  if (args->state_out) *args->state_out = cs_State_M;
  if (args->index_out) *args->index_out = ~uint64_t{0};
  return 0;
}

TEST(CacheRc, AZeroingClaimsTheLineBelowUnlessItsCacheAllocatesWithoutAFetch) {
  struct Case {
    const char* what;
    uint32_t flags;
    int claims;
  } cases[] = {
      {"a data cache", 13, 1},
      {"a data cache that allocates zeroed lines", 13 | 128, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Rig r;
    r.SetMemory(kBase, 8, 0x0123456789ABCDEFull);
    CacheDescr_s* descr = CacheDescr_new("L2", 1, 512 * 1024, 128, 8, 1);
    CacheImp_s* cache = CommonCache_new(r.mcm(), 0, descr, CACHE_BOTTOM_MEMORY, nullptr, 0, c.flags, 4, 4, 6, 18, "L2", 3, 0);
    ASSERT_NE(cache, nullptr);
    cache->ops[SLOT_CO_Get_Line_Write_bottom] = CountClaim;
    g_claims = 0;
    int status = -1;
    r.InJob([&] {
      MemAccess a = Rig::Access(kBase, 128);
      CacheOpArgs args{};
      args.client = r.client();
      args.access = &a;
      status = Cache_dispatch(cache, SLOT_CO_Zero_Line, &args);
    });
    EXPECT_EQ(status, 0);
    EXPECT_EQ(g_claims, c.claims);
    EXPECT_EQ(Rig::State(cache, kBase), static_cast<uint32_t>(cs_State_M));
    CommonCache_free(cache);
    CacheDescr_free(descr);
  }
}

// With one read-claim machine in the L2, two misses made at once in
// different sets are served one after the other; with four they overlap.
TEST(CacheRc, OneReadClaimMachineServesMissesOneAtATime) {
  uint64_t last_end[2] = {};
  const char* const sizes[] = {"1", "4"};
  for (int n = 0; n < 2; n++) {
    SCOPED_TRACE(sizes[n]);
    MachineRig machine("cacherc1", {{"cache/L2/rc_co_queue_size", sizes[n]}});
    Cache_hierarchy_init_once(machine.machine()->mcms[0]);
    machine.machine()->mode = 10;
    tsim* sim = machine.machine()->sim;
    struct Reader {
      MemoryClient* client;
      uint64_t address;
      tsim* sim;
      uint64_t end;
    } readers[2] = {{machine.cpu()->threads[0].memory_client, kBase, sim, 0},
                    {machine.cpu()->threads[0].memory_client, kBase + 0x1080, sim, 0}};
    cache_test::JobRunner jobs;
    jobs.Run(sim, [&] {
      for (Reader& reader : readers)
        job_new(sim, "reader", nullptr,
                [](void* self) {
                  auto* rd = static_cast<Reader*>(self);
                  MemAccess a = Rig::Access(rd->address, 8);
                  uint64_t value = 0;
                  PA_Read_Memory_Cached(rd->client, &a, &value, 0, 1, 1);
                  rd->end = tsim_now(rd->sim);
                },
                &reader);
      current_delay_ticks(1000000);
    });
    ASSERT_GT(readers[0].end, 0u);
    ASSERT_GT(readers[1].end, 0u);
    last_end[n] = std::max(readers[0].end, readers[1].end);
  }
  EXPECT_GT(last_end[0], last_end[1]);
}

}  // namespace
