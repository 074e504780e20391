// The cycle-level core's port table through the caches' adapter, driven by
// a job that stands in for the core: a thread whose caches are built
// reaches them, one without keeps the ideal adapter; the hit check never
// waits; a larx served on the port takes the reservation its store
// conditional needs, and the store's answer carries the held bit.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "common/caches/cache_access.h"
#include "common/caches/cache_adapter.h"
#include "common/caches/cache_core_ports.h"
#include "common/caches/cache_events.h"
#include "common/caches/cache_hierarchy.h"
#include "common/caches/cache_mode.h"
#include "common/caches/cache_store.h"
#include "common/processor/config/mcm_record.h"
#include "common/processor/core/processor.h"
#include "tests/support/machine_rig.h"
#include "tests/unit/caches/cache_test_rig.h"

namespace {

using pell_test::MachineRig;

constexpr uint64_t kBase = 0x48000;

struct Mop {
  uint32_t sequence;
};

std::vector<void*> g_ready;
std::vector<void*> g_failed;

void Ready(ThreadState*, void* mop, uint64_t) { g_ready.push_back(mop); }
void Failed(ThreadState*, void* mop, uint64_t) { g_failed.push_back(mop); }
uint32_t Sequence(const void* mop) { return static_cast<const Mop*>(mop)->sequence; }

struct Rig {
  explicit Rig(bool caches) : machine("coreports", {}) {
    if (caches) Cache_hierarchy_init_once(mcm());
    machine.machine()->mode = 12;
    saved_hooks = CacheAdapter_Hooks;
    CacheAdapter_Hooks = {Ready, nullptr, Sequence, Failed};
    g_ready.clear();
    g_failed.clear();
    Cache_icache_words_reset();
  }
  ~Rig() {
    CacheAdapter_Hooks = saved_hooks;
    Cache_icache_words_reset();
  }
  MCM* mcm() const { return machine.machine()->mcms[0]; }
  ThreadState* thread() const { return &machine.cpu()->threads[0]; }
  cache_s* caches() const { return thread()->memory_client->caches; }
  void Drive(std::function<void()> body) {
    jobs.Run(machine.machine()->sim, [this, body] {
      body();
      if (caches())
        for (CacheImp_s* c : {caches()->l1i, caches()->l1d, caches()->l2}) Cache_wait_idle(c);
      current_delay_ticks(10000);
    });
  }
  MachineRig machine;
  cache_test::JobRunner jobs;
  CacheAdapterHooks saved_hooks{};
};

MemAccess Access(uint64_t ra, int length) {
  MemAccess a = MemAccess_Template;
  a.ea = a.origin_ea = a.ra = ra;
  a.length = static_cast<int16_t>(length);
  a.wimg = MEM_WIMG_M;
  return a;
}

MemAccess FetchAccess(uint64_t ra, int length) {
  MemAccess f = Access(ra, length);
  f.kind = MEM_ACCESS_FETCH;
  return f;
}

const CacheCorePorts& Ports() { return CacheCore_Adapter_Ports; }

uint64_t Count(CacheImp_s* cache, int event) { return Cache_stat_counter(cache->store->stats, event); }

TEST(CacheCoreAdapter, OnlyAThreadWhoseCachesAreBuiltReachesThem) {
  struct Case {
    const char* name;
    bool caches;
    int reaches;
    int cold_hit;  // the hit check of a line no cache holds
  } const cases[] = {
      {"caches built", true, 1, 0},
      {"no caches: the ideal adapter, every access hits", false, 0, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Rig r(c.caches);
    cache_test::PlainWrite(r.mcm(), kBase, 8, 0x1122334455667788ull);
    const CacheCorePorts* saved = CacheCore_Ports;
    CacheCore_Ports = &CacheCore_Adapter_Ports;
    EXPECT_EQ(CacheCore_reaches_caches(r.thread()), c.reaches);
    int hit = -1;
    uint8_t d[8] = {};
    r.Drive([&] {
      MemAccess a = Access(kBase, 8);
      hit = Ports().l1_do_load(r.thread(), &a, d, 1);
    });
    CacheCore_Ports = saved;
    EXPECT_EQ(hit, c.cold_hit);
    if (c.cold_hit) {
      EXPECT_EQ(d[0], 0x11);
    }
  }
}

TEST(CacheCoreAdapter, TheHitCheckNeverWaitsAndAnswersOnceTheMissFilledTheLine) {
  Rig r(true);
  cache_test::PlainWrite(r.mcm(), kBase, 8, 0x1122334455667788ull);
  Mop mop{7};
  int cold = -1, warm = -1, sent = -1;
  uint64_t waited = 1;
  uint8_t miss[8] = {}, hit[8] = {};
  r.Drive([&] {
    MemAccess a = Access(kBase, 8);
    const uint64_t before = tsim_now(r.machine.machine()->sim);
    cold = Ports().l1_do_load(r.thread(), &a, hit, 1);
    waited = tsim_now(r.machine.machine()->sim) - before;
    sent = Ports().l1_handle_miss(r.thread(), &a, miss, 1, &mop, 0);
    Cache_wait_idle(r.caches()->l1d);
    current_delay_ticks(1000);
    warm = Ports().l1_do_load(r.thread(), &a, hit, 1);
  });
  EXPECT_EQ(cold, 0);
  EXPECT_EQ(waited, 0u);
  EXPECT_EQ(sent, 1);
  ASSERT_EQ(g_ready.size(), 1u);
  EXPECT_EQ(g_ready[0], &mop);
  EXPECT_EQ(miss[0], 0x11);
  EXPECT_EQ(miss[7], 0x88);
  EXPECT_EQ(warm, 1);
  EXPECT_EQ(hit[0], 0x11);
  EXPECT_EQ(hit[7], 0x88);
}

TEST(CacheCoreAdapter, ALarxOnThePortReservesForItsStoreConditional) {
  struct Case {
    const char* name;
    bool larx;
    uint32_t answer;  // bit 31: the reservation held and the store stored
    uint64_t after;
  } const cases[] = {
      {"larx first", true, 0x80000001u, 0xAABBCCDDEEFF0011ull},
      {"no larx", false, 1u, 0x1122334455667788ull},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Rig r(true);
    cache_test::PlainWrite(r.mcm(), kBase, 8, 0x1122334455667788ull);
    Mop mop{3};
    uint32_t answer = 0;
    int hit = -1;
    r.Drive([&] {
      uint8_t d[8] = {};
      MemAccess warm = Access(kBase, 8);
      ASSERT_EQ(Ports().l1_handle_miss(r.thread(), &warm, d, 1, &mop, 0), 1);
      Cache_wait_idle(r.caches()->l1d);
      if (c.larx) {
        MemAccess l = Access(kBase, 8);
        l.resv_class = 2;
        // Held in the L1D, but a larx is no hit: it reserves on the port.
        hit = Ports().l1_do_load(r.thread(), &l, d, 1);
        ASSERT_EQ(Ports().l1_handle_miss(r.thread(), &l, d, 1, &mop, 0), 1);
        Cache_wait_idle(r.caches()->l1d);
      }
      MemAccess s = Access(kBase, 8);
      s.resv_class = 2;
      const uint8_t v[8] = {0xAA, 0xBB, 0xCC, 0xDD, 0xEE, 0xFF, 0x00, 0x11};
      answer = Ports().l1_do_store(r.thread(), &s, v, 2);
    });
    if (c.larx) {
      EXPECT_EQ(hit, 0);
    }
    EXPECT_EQ(answer, c.answer);
    MemAccess a = Access(kBase, 8);
    uint64_t newest = 0;
    Cache_NoEffect_Read(r.mcm(), &a, &newest);
    EXPECT_EQ(newest, c.after);
  }
}

// Two threads missing two lines in turn, cycle after cycle, as the fetch
// asks while it waits: each line goes on the L1I's port once until it is
// served, and once served it may be asked for again.
TEST(CacheCoreAdapter, AFetchLineOnItsWayIsAskedForOnceWhicheverThreadAsks) {
  Rig r(true);
  ASSERT_GE(r.machine.cpu()->thread_count, 2);
  ThreadState* threads[2] = {r.thread(), &r.machine.cpu()->threads[1]};
  ASSERT_EQ(threads[1]->memory_client->caches->l1i, r.caches()->l1i);
  const uint64_t lines[2] = {kBase, kBase + 0x1000};
  int answers = 0, asked = 0;
  int32_t on_way = -1, after = -1, again = -1;
  r.Drive([&] {
    for (int cycle = 0; cycle < 10; ++cycle)
      for (int t = 0; t < 2; ++t) {
        MemAccess f = Access(lines[t], 1);
        f.kind = MEM_ACCESS_FETCH;
        answers += Ports().icache_request(threads[t], &f);
        ++asked;
      }
    on_way = r.caches()->l1i->async_loads;
    Cache_wait_idle(r.caches()->l1i);
    after = r.caches()->l1i->async_loads;
    MemAccess f = Access(lines[0], 1);
    f.kind = MEM_ACCESS_FETCH;
    answers += Ports().icache_request(threads[1], &f);
    ++asked;
    again = r.caches()->l1i->async_loads;
    Cache_wait_idle(r.caches()->l1i);
  });
  EXPECT_EQ(answers, asked);
  EXPECT_EQ(on_way, 2);
  EXPECT_EQ(after, 0);
  EXPECT_EQ(again, 1);
}

TEST(CacheCoreAdapter, AFetchGivesTheWordsOfAHeldLineInOrderWithoutWaiting) {
  // The fetch reads every word from the one line it looks up; while the
  // line's set or the directory is busy, or the line is not there, it gives
  // 0 and leaves the words alone.
  enum Hold { kNone, kSet, kDirectory };
  struct Case {
    const char* name;
    bool filled;
    Hold hold;
    uint64_t offset;
    int words;
    int answer;
  } const cases[] = {
      {"eight words from the line's start", true, kNone, 0, 8, 1},
      {"three words from the middle", true, kNone, 0x34, 3, 1},
      {"the line's last word", true, kNone, 0x7C, 1, 1},
      {"the line is not there", false, kNone, 0, 8, 0},
      {"its set is busy", true, kSet, 0, 8, 0},
      {"the directory is busy", true, kDirectory, 0, 8, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Rig r(true);
    for (uint64_t k = 0; k < 32; ++k) cache_test::PlainWrite(r.mcm(), kBase + 4 * k, 4, 0xA0000000u + k);
    CacheImp_s* l1i = r.caches()->l1i;
    ASSERT_EQ(l1i->line_size, 128u);
    int answer = -1;
    uint64_t waited = 1;
    uint32_t words[8];
    for (uint32_t& w : words) w = 0xDEAD;
    r.Drive([&] {
      MemAccess f = Access(kBase, 1);
      f.kind = MEM_ACCESS_FETCH;
      if (c.filled) {
        ASSERT_EQ(Ports().icache_request(r.thread(), &f), 1);
        Cache_wait_idle(l1i);
      }
      tsim_gate* held = nullptr;
      if (c.hold == kSet)
        held = pgatebox_gate(&l1i->gatebox, static_cast<int>(cs_request_set(l1i->store, kBase, kBase)));
      if (c.hold == kDirectory) held = &l1i->dir_cpu_gate;
      if (held) gate_enter(held);
      f = Access(kBase + c.offset, 4 * c.words);
      f.kind = MEM_ACCESS_FETCH;
      const uint64_t before = tsim_now(r.machine.machine()->sim);
      answer = Ports().icache_do_load(r.thread(), &f, words);
      waited = tsim_now(r.machine.machine()->sim) - before;
      if (held) gate_leave(held);
    });
    EXPECT_EQ(answer, c.answer);
    EXPECT_EQ(waited, 0u);
    for (int k = 0; k < c.words; ++k) {
      SCOPED_TRACE(k);
      EXPECT_EQ(words[k], c.answer ? 0xA0000000u + c.offset / 4 + static_cast<uint32_t>(k) : 0xDEADu);
    }
  }
}

TEST(CacheCoreAdapter, AFetchMakesItsLineTheNewestOfItsSet) {
  // Two lines of one set come in, the fetched one first; a fetch from it
  // then makes the other the one to replace. A fetch of no line (a busy
  // set) leaves the order as the fills made it.
  struct Case {
    const char* name;
    bool busy;
    bool fetched_is_victim;
  } const cases[] = {
      {"a fetch from the older line", false, false},
      {"a refused fetch", true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Rig r(true);
    CacheImp_s* l1i = r.caches()->l1i;
    cs_CacheStore_s* store = l1i->store;
    ASSERT_EQ(store->rep_mode, static_cast<uint32_t>(cs_Rep_LRU));
    ASSERT_GE(store->associativity, 2u);
    const uint64_t other = kBase + uint64_t{store->set_count} * store->line_size;
    const uint64_t third = other + uint64_t{store->set_count} * store->line_size;
    ASSERT_EQ(cs_request_set(store, kBase, kBase), cs_request_set(store, other, other));
    int answer = -1, fetched = -2, victim = -3;
    r.Drive([&] {
      for (uint64_t line : {kBase, other}) {
        MemAccess f = FetchAccess(line, 4);
        ASSERT_EQ(Ports().icache_request(r.thread(), &f), 1);
        Cache_wait_idle(l1i);
      }
      // Every other way of the set taken by lines filled later still.
      for (uint32_t w = 2; w < store->associativity; ++w) {
        MemAccess f = FetchAccess(third + uint64_t{w} * store->set_count * store->line_size, 4);
        ASSERT_EQ(Ports().icache_request(r.thread(), &f), 1);
        Cache_wait_idle(l1i);
      }
      uint32_t state = 0;
      fetched = cs_lookup(store, kBase, kBase, &state);
      tsim_gate* held = c.busy ? pgatebox_gate(&l1i->gatebox, static_cast<int>(cs_request_set(store, kBase, kBase)))
                               : nullptr;
      if (held) gate_enter(held);
      MemAccess f = FetchAccess(kBase + 0x10, 16);
      uint32_t words[4];
      answer = Ports().icache_do_load(r.thread(), &f, words);
      if (held) gate_leave(held);
      victim = cs_choose_victim(store, third, third, ~0u, &state);
    });
    EXPECT_EQ(answer, c.busy ? 0 : 1);
    ASSERT_GE(fetched, 0);
    EXPECT_EQ(victim == fetched, c.fetched_is_victim);
  }
}

TEST(CacheCoreAdapter, PendingStoresAreThoseTheL1DAndTheNonCacheableUnitHaveNotPerformed) {
  Rig r(true);
  int32_t queued = -1, drained = -1;
  r.Drive([&] {
    const uint8_t v[4] = {1, 2, 3, 4};
    MemAccess a = Access(kBase, 4);
    ASSERT_NE(Ports().l1_do_store(r.thread(), &a, v, 2), 0u);
    MemAccess b = Access(kBase + 0x100, 4);
    ASSERT_NE(Ports().l1_do_store(r.thread(), &b, v, 2), 0u);
    MemAccess u = Access(kBase + 0x200, 4);
    u.wimg = MEM_WIMG_I;
    ASSERT_EQ(Ports().ncu_recv_store(r.thread(), &u, v), 1);
    queued = Ports().pending_stores(r.thread());
    for (CacheImp_s* c : {r.caches()->l1d, r.caches()->l2}) Cache_wait_idle(c);
    drained = Ports().pending_stores(r.thread());
  });
  EXPECT_EQ(queued, 3);
  EXPECT_EQ(drained, 0);
}

// icbi, eieio, tlbsync and sync wait behind the stores the L1D's port
// accepted before them, also when the port takes no more stores; the icbi
// then drops its line from the L1I, so the next fetch of the line misses and
// reads it again.
TEST(CacheCoreAdapter, BarriersWaitOnTheDataPortAndIcbiDropsTheFetchLine) {
  struct Case {
    const char* name;
    int (*call)(ThreadState* thread, MemAccess* access);
    int stores;       // queued before the call
    int fetch_after;  // the fetch of the line once the call returned
  } const cases[] = {
      {"icbi", [](ThreadState* t, MemAccess* a) { return Ports().icbi(t, a); }, 1, 0},
      {"eieio", [](ThreadState* t, MemAccess*) { return Ports().eieio(t, nullptr); }, 1, 1},
      {"tlbsync", [](ThreadState* t, MemAccess*) { return Ports().tlbsync(t, nullptr); }, 1, 1},
      {"sync behind a full port", [](ThreadState* t, MemAccess*) { return Ports().sync(t, nullptr); }, 7, 1},
      {"icbi behind a full port", [](ThreadState* t, MemAccess* a) { return Ports().icbi(t, a); }, 7, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Rig r(true);
    cache_test::PlainWrite(r.mcm(), kBase, 8, 0x6000000060000000ull);
    int fetch_before = -1, fetch_after = -1, answer = -1;
    int32_t queued = -1, after = -1;
    r.Drive([&] {
      MemAccess f = FetchAccess(kBase, 8);
      ASSERT_EQ(Ports().icache_request(r.thread(), &f), 1);
      Cache_wait_idle(r.caches()->l1i);
      uint32_t words[2] = {};
      fetch_before = Ports().icache_do_load(r.thread(), &f, words);
      const uint8_t v[4] = {1, 2, 3, 4};
      for (int k = 0; k < c.stores; ++k) {
        MemAccess s = Access(kBase + 0x200 + 0x80 * static_cast<uint64_t>(k), 4);
        ASSERT_NE(Ports().l1_do_store(r.thread(), &s, v, 2), 0u);
      }
      queued = Ports().pending_stores(r.thread());
      MemAccess line = Access(kBase, 4);
      answer = c.call(r.thread(), &line);
      after = Ports().pending_stores(r.thread());
      fetch_after = Ports().icache_do_load(r.thread(), &f, words);
    });
    EXPECT_EQ(fetch_before, 1);
    EXPECT_EQ(answer, 1);
    EXPECT_EQ(queued, c.stores);
    EXPECT_EQ(after, 0);
    EXPECT_EQ(fetch_after, c.fetch_after);
  }
}

// A load the L1D cannot read (here a reserving load across two lines) is
// never reported ready: the core is told it failed, and its destination
// keeps what it held. A plain load across the lines is read in two pieces.
TEST(CacheCoreAdapter, ALoadTheCachesCannotReadIsReportedFailedAndWritesNothing) {
  struct Case {
    const char* name;
    uint8_t resv_class;
    size_t ready, failed;
    uint8_t first;  // the destination's first byte afterwards
  } const cases[] = {
      {"reserving load across lines", 2, 0, 1, 0xEE},
      {"plain load across lines", 0, 1, 0, 0x11},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Rig r(true);
    const uint64_t at = kBase + 128 - 4;
    cache_test::PlainWrite(r.mcm(), at, 4, 0x11223344u);
    cache_test::PlainWrite(r.mcm(), at + 4, 4, 0x55667788u);
    Mop mop{5};
    uint8_t d[8];
    std::memset(d, 0xEE, sizeof d);
    r.Drive([&] {
      MemAccess a = Access(at, 8);
      a.resv_class = c.resv_class;
      ASSERT_EQ(Ports().l1_handle_miss(r.thread(), &a, d, 1, &mop, 0), 1);
      Cache_wait_idle(r.caches()->l1d);
    });
    EXPECT_EQ(g_ready.size(), c.ready);
    EXPECT_EQ(g_failed.size(), c.failed);
    EXPECT_EQ(d[0], c.first);
    if (c.failed) {
      for (uint8_t b : d) EXPECT_EQ(b, 0xEE);
    } else {
      EXPECT_EQ(d[7], 0x88);
    }
  }
}

// Each fetch served by the L1I is one read of it: a fetch that waited for
// its line counts as the line's miss, and the later fetches from the line
// as hits. Lookups while the line is on its way count nothing.
TEST(CacheCoreAdapter, TheL1ICountsAMissForTheFetchThatWaitedAndAHitForEachLaterOne) {
  struct Case {
    int fetches;
    uint64_t hits;
  } const cases[] = {{1, 0}, {2, 1}, {5, 4}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fetches);
    Rig r(true);
    cache_test::PlainWrite(r.mcm(), kBase, 8, 0x6000000060000000ull);
    CacheImp_s* l1i = r.caches()->l1i;
    int served = 0, cold = -1;
    uint64_t misses_before = 0, hits_before = 0;
    r.Drive([&] {
      misses_before = Count(l1i, CACHE_EV_READ_MISS);
      hits_before = Count(l1i, CACHE_EV_READ_HIT);
      MemAccess f = FetchAccess(kBase, 8);
      uint32_t words[2] = {};
      cold = Ports().icache_do_load(r.thread(), &f, words);
      ASSERT_EQ(Ports().icache_request(r.thread(), &f), 1);
      Cache_wait_idle(l1i);
      for (int k = 0; k < c.fetches; ++k) served += Ports().icache_do_load(r.thread(), &f, words);
    });
    EXPECT_EQ(cold, 0);
    EXPECT_EQ(served, c.fetches);
    EXPECT_EQ(Count(l1i, CACHE_EV_READ_MISS) - misses_before, 1u);
    EXPECT_EQ(Count(l1i, CACHE_EV_READ_HIT) - hits_before, c.hits);
  }
}

}  // namespace
