// The caches' adapter for the cycle-level core, driven by a job that stands
// in for the core's load/store unit and fetch unit: it offers requests
// with memory operations that carry sequence numbers, and records what the
// adapter tells the core (load data ready, fetch waiters woken).
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "common/caches/cache_access.h"
#include "common/caches/cache_adapter.h"
#include "common/caches/cache_block_ops.h"
#include "common/caches/cache_hierarchy.h"
#include "common/caches/cache_mode.h"
#include "common/mmdevice/maps/memory_map.h"
#include "common/processor/config/mcm_record.h"
#include "common/processor/core/decode/decoder.h"
#include "common/processor/core/decode/iopdesc.h"
#include "common/processor/core/processor_hooks.h"
#include "common/utils/debug_flags.h"
#include "tests/support/machine_rig.h"
#include "tests/support/message_capture.h"
#include "tests/unit/caches/cache_test_rig.h"

namespace {

using pell_test::DebugFlagsOn;
using pell_test::MachineRig;
using pell_test::MessageCapture;

// The expected trace texts spell out addresses made from this base, such as 0x48000 and 0x4807C,
// so they have to change with it.
constexpr uint64_t kBase = 0x48000;

// A memory operation of the stand-in load/store unit.
struct FakeMop {
  // The adapter reads this through the Sequence hook. A number that differs from the one at
  // acceptance means the operation was flushed and its slot reused, and the load is dropped.
  uint32_t sequence;
};

// One call from the adapter to the core, stamped with the simulated time so that tests can tell
// overlapping requests from serial ones.
struct Told {
  ThreadState* thread;
  // Null for a fetch wake-up, whose hook carries no operation.
  void* mop;
  uint64_t ra;
  uint64_t time;
};

// The hooks are plain function pointers, so what they record has to live outside the rig.
std::vector<Told> g_ready;
std::vector<Told> g_woken;
// Lets the hooks read the clock. Each Rig points it at its own machine's simulation.
tsim* g_sim = nullptr;

void Ready(ThreadState* thread, void* mop, uint64_t ra) { g_ready.push_back({thread, mop, ra, tsim_now(g_sim)}); }
void Woken(ThreadState* thread, uint64_t ra) { g_woken.push_back({thread, nullptr, ra, tsim_now(g_sim)}); }
uint32_t Sequence(const void* mop) { return static_cast<const FakeMop*>(mop)->sequence; }

// A machine with caches and the recording hooks in place. The hooks and the icache word count
// outlive a machine, so the rig sets them on entry and puts them back or resets them on exit.
struct Rig {
  explicit Rig(const pell_test::Keys& keys = {}) : machine("adapter", keys) {
    Cache_hierarchy_init_once(mcm());
    machine.machine()->mode = 10;
    // Has to come before the next line overwrites the hooks, as the destructor restores this copy.
    saved_hooks = CacheAdapter_Hooks;
    CacheAdapter_Hooks = {Ready, Woken, Sequence, nullptr};
    g_ready.clear();
    g_woken.clear();
    g_sim = machine.machine()->sim;
    // The words-per-line count is taken up by the first instruction load. Without the reset, one
    // test's line size would still stand when the next test uses another.
    Cache_icache_words_reset();
  }
  ~Rig() {
    CacheAdapter_Hooks = saved_hooks;
    Cache_icache_words_reset();
  }
  MCM* mcm() const { return machine.machine()->mcms[0]; }
  ThreadState* thread() const { return &machine.cpu()->threads[0]; }
  MemoryClient* client() const { return thread()->memory_client; }
  cache_s* caches() const { return client()->caches; }
  // The body in a job; then the adapter's requests and the jobs they
  // started finish.
  void Drive(std::function<void()> body) {
    jobs.Run(machine.machine()->sim, [this, body] {
      body();
      // The L1I is null in the test that gives it size zero, so this wait is handed a null cache
      // there.
      for (CacheImp_s* c : {caches()->l1i, caches()->l1d, caches()->l2}) Cache_wait_idle(c);
      current_delay_ticks(10000);
    });
  }
  MachineRig machine;
  cache_test::JobRunner jobs;
  CacheAdapterHooks saved_hooks{};
};

// The effective address equals the real one unless a test overwrites it to tell the two apart in a
// trace.
MemAccess Access(uint64_t ra, int length, uint32_t wimg = MEM_WIMG_M) {
  MemAccess a = MemAccess_Template;
  a.ea = a.origin_ea = a.ra = ra;
  a.length = static_cast<int16_t>(length);
  a.wimg = wimg;
  return a;
}

// A cacheable store may sit in a cache without having reached memory, so its result is looked up
// through the caches. PlainRead serves where memory itself is meant. The result is 0 if the read
// gives no value.
uint64_t Newest(MCM* mcm, uint64_t ra, int length) {
  MemAccess a = Access(ra, length);
  uint64_t value = 0;
  Cache_NoEffect_Read(mcm, &a, &value);
  return value;
}

// An instruction record whose class bits make its access a store
// conditional (or a plain store).
struct StoreRecord {
  // The record points at the info inside the same object, so a copy of this struct would still
  // refer to the original's info.
  explicit StoreRecord(bool conditional) {
    info.class_bits = INSTR_CLASS_STORE | (conditional ? uint32_t{INSTR_CLASS_RESERVE} : 0u);
    record.info = &info;
  }
  InstrInfo info{};
  IOPDesc record{};
};

// There is one case for each way into the adapter. All of them must answer 0, which the core takes
// as not accepted, and leave the outstanding counts alone.
TEST(CacheAdapter, ARequestToACacheWhoseAdapterWasNotSetUpIsRefusedWithItsText) {
  struct Case {
    const char* text;
    int (*offer)(Rig& r);
  } const cases[] = {
      {"Init for NCU_recv_load Tessvar adapter should already be done!",
       [](Rig& r) {
         MemAccess a = Access(kBase, 4, MEM_WIMG_I);
         uint8_t d[4];
         return CacheAdapter::NCU_recv_load(r.thread(), &a, d, nullptr);
       }},
      {"Init for L1CacheHandle Miss Tessvar adapter should already be done!",
       [](Rig& r) {
         MemAccess a = Access(kBase, 4);
         uint8_t d[4];
         return CacheAdapter::L1CacheHandle_Miss(r.thread(), &a, d, 1, nullptr);
       }},
      {"Init for ICache Tessvar adapter should already be done!",
       [](Rig& r) {
         MemAccess a = Access(kBase, 4);
         return CacheAdapter::ICache_request(r.thread(), &a);
       }},
      {"Init for NCU_recv_store Tessvar adapter should already be done!",
       [](Rig& r) {
         MemAccess a = Access(kBase, 4, MEM_WIMG_I);
         const uint8_t d[4] = {1, 2, 3, 4};
         return CacheAdapter::NCU_recv_store(r.thread(), &a, d);
       }},
      {"Init for L1Cache Tessvar adapter should already be done!",
       [](Rig& r) {
         MemAccess a = Access(kBase, 4);
         const uint8_t d[4] = {1, 2, 3, 4};
         return CacheAdapter::L1Cache_do_store(r.thread(), &a, d, 2);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    Rig r;
    // The requests go to different caches, so all three lose their adapter.
    for (CacheImp_s* cache : {r.caches()->l1i, r.caches()->l1d, r.caches()->l2}) Cache_adapter_port_cleanup(cache);
    MessageCapture capture;
    // Starts at a value that no refusal gives, so the 0 below must come from the call.
    int answer = -1;
    r.Drive([&] { answer = c.offer(r); });
    EXPECT_EQ(answer, 0);
    EXPECT_TRUE(capture.contains(c.text)) << capture.text();
    for (CacheImp_s* cache : {r.caches()->l1i, r.caches()->l1d, r.caches()->l2}) {
      EXPECT_EQ(cache->async_loads, 0);
      EXPECT_EQ(cache->async_stores, 0);
    }
    // Nothing reached memory.
    EXPECT_EQ(cache_test::PlainRead(r.mcm(), kBase, 4), 0u);
  }
}

// The waiting form reports a refusal by a status of its own. It must also return, since a request
// that was never sent would have no answer to wait for.
TEST(CacheAdapter, AWaitingRequestToACacheWhoseAdapterWasNotSetUpIsRefusedAndSendsNothing) {
  Rig r;
  CacheImp_s* l1d = r.caches()->l1d;
  Cache_adapter_port_cleanup(l1d);
  MessageCapture capture;
  int32_t status = 0;
  r.Drive([&] {
    MemAccess a = Access(kBase, 4);
    const uint8_t d[4] = {1, 2, 3, 4};
    status = Cache_adapter_request_sync(r.client(), r.thread(), l1d, &a, 2, d);
  });
  EXPECT_EQ(status, CACHE_ADAPTER_REFUSED);
  EXPECT_TRUE(capture.has(MSG_KIND_FATAL_ERROR, "cache_asynch_load_store_job_port_init_done not initialized yet!"))
      << capture.text();
  EXPECT_EQ(l1d->async_stores, 0);
  // Looks in the caches as well as in memory, so it would also show a store that stopped in the
  // L1D.
  EXPECT_EQ(Newest(r.mcm(), kBase, 4), 0u);
}

// The eight loads are offered back to back, before any can finish, so the eighth meets seven
// outstanding. Both the cacheable and the inhibited path have this limit.
TEST(CacheAdapter, SevenLoadsOutstandingMakeTheEighthRefusedAndEachAcceptedLoadComesBack) {
  struct Case {
    const char* name;
    uint32_t wimg;
    int (*offer)(ThreadState*, MemAccess*, uint8_t*, void*);
  } const cases[] = {
      {"L1CacheHandle_Miss", MEM_WIMG_M,
       [](ThreadState* t, MemAccess* a, uint8_t* d, void* mop) {
         return CacheAdapter::L1CacheHandle_Miss(t, a, d, 1, mop);
       }},
      {"NCU_recv_load", MEM_WIMG_I | MEM_WIMG_M,
       [](ThreadState* t, MemAccess* a, uint8_t* d, void* mop) { return CacheAdapter::NCU_recv_load(t, a, d, mop); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Rig r;
    // Each load gets a line of its own with its own pattern: load 0 reads 0x11 bytes and load 6
    // reads 0x77 bytes, so swapped answers would show.
    for (int i = 0; i < 8; i++) cache_test::PlainWrite(r.mcm(), kBase + 0x80 * i, 8, 0x1111111111111111ull * (i + 1));
    FakeMop mops[8] = {};
    uint8_t data[8][8] = {};
    int answers[8] = {};
    r.Drive([&] {
      for (int i = 0; i < 8; i++) {
        // This access ends with the loop pass, while the load is served later. Only the data
        // buffer and the operation have to stay alive until then.
        MemAccess a = Access(kBase + 0x80 * i, 8, c.wimg);
        answers[i] = c.offer(r.thread(), &a, data[i], &mops[i]);
      }
    });
    for (int i = 0; i < 7; i++) EXPECT_EQ(answers[i], 1) << i;
    EXPECT_EQ(answers[7], 0);
    ASSERT_EQ(g_ready.size(), 7u);
    for (int i = 0; i < 7; i++) {
      EXPECT_EQ(data[i][0], 0x11 * (i + 1)) << i;
      EXPECT_EQ(data[i][7], 0x11 * (i + 1)) << i;
      EXPECT_EQ(g_ready[i].thread, r.thread());
    }
    // The refused load must not write to its buffer.
    EXPECT_EQ(data[7][0], 0);
    // Cacheable loads count on the L1D and inhibited ones on the L2, so the sum covers both cases.
    EXPECT_EQ(r.caches()->l1d->async_loads + r.caches()->l2->async_loads, 0);
  }
}

// Inhibited stores have a limit of six, and a guarded one does not return before it has been
// carried out.
TEST(CacheAdapter, SixInhibitedStoresOutstandingRefuseTheNextAndAGuardedStoreWaitsForItsAnswer) {
  Rig r;
  int answers[7] = {};
  int guarded = -1;
  int32_t outstanding_after_guarded = -1;
  r.Drive([&] {
    for (int i = 0; i < 7; i++) {
      MemAccess a = Access(kBase + 8 * i, 4, MEM_WIMG_I | MEM_WIMG_M);
      const uint8_t d[4] = {0xA0, 0, 0, static_cast<uint8_t>(i)};
      answers[i] = CacheAdapter::NCU_recv_store(r.thread(), &a, d);
    }
  });
  for (int i = 0; i < 6; i++) {
    EXPECT_EQ(answers[i], 1) << i;
    // Inhibited stores go to memory itself, so a plain read finds them. Store 3, for instance,
    // leaves 0xA0000003.
    EXPECT_EQ(cache_test::PlainRead(r.mcm(), kBase + 8 * i, 4), 0xA0000000u + i) << i;
  }
  EXPECT_EQ(answers[6], 0);
  // Offset 48 belongs to the seventh store, the refused one.
  EXPECT_EQ(cache_test::PlainRead(r.mcm(), kBase + 48, 4), 0u);

  // Five outstanding: a guarded store is taken and answered before it returns.
  r.Drive([&] {
    // Five leave one place free, so the guarded store is accepted rather than refused.
    for (int i = 0; i < 5; i++) {
      MemAccess a = Access(kBase + 0x100 + 8 * i, 4, MEM_WIMG_I | MEM_WIMG_M);
      const uint8_t d[4] = {0xB0, 0, 0, static_cast<uint8_t>(i)};
      ASSERT_EQ(CacheAdapter::NCU_recv_store(r.thread(), &a, d), 1);
    }
    MemAccess g = Access(kBase + 0x200, 4, MEM_WIMG_I | MEM_WIMG_M | MEM_WIMG_G);
    const uint8_t d[4] = {0xC0, 0xDE, 0xCA, 0xFE};
    guarded = CacheAdapter::NCU_recv_store(r.thread(), &g, d);
    // Read straight after the call returns, while still in the job. A zero can only mean that the
    // guarded store and the five before it are done.
    outstanding_after_guarded = r.caches()->l2->async_stores;
  });
  EXPECT_EQ(guarded, 1);
  EXPECT_EQ(cache_test::PlainRead(r.mcm(), kBase + 0x200, 4), 0xC0DECAFEu);
  // The stores before it ran first, in order.
  EXPECT_EQ(outstanding_after_guarded, 0);
}

// A store conditional has three outcomes for the core: 1 when written, -1 when the reservation was
// lost, and 0 when not accepted. So the adapter can answer only after the store has run.
TEST(CacheAdapter, AStoreConditionalWaitsForItsAnswerAndASyncIsAlwaysTaken) {
  struct Case {
    const char* name;
    bool reserve;
    int answer;
    uint64_t after;
  } const cases[] = {
      {"reservation held", true, 1, 0x5555666677778888ull},
      {"reservation lost", false, -1, 0x0102030405060708ull},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Rig r;
    cache_test::PlainWrite(r.mcm(), kBase, 8, 0x0102030405060708ull);
    StoreRecord stcx(true);
    int answer = 0;
    r.Drive([&] {
      if (c.reserve) {
        MemAccess l = Access(kBase, 8);
        uint8_t b[8];
        // The last argument asks for a reservation; the warming reads of other tests pass 0 there.
        ASSERT_EQ(PA_Read_Memory_Bytes(r.client(), &l, b, 1), 0);
      }
      MemAccess a = Access(kBase, 8);
      // The adapter learns from the owner's class bits that this is a store conditional.
      a.owner = &stcx.record;
      const uint8_t d[8] = {0x55, 0x55, 0x66, 0x66, 0x77, 0x77, 0x88, 0x88};
      answer = CacheAdapter::L1Cache_do_store(r.thread(), &a, d, 2);
      // Answered: nothing of it is outstanding.
      EXPECT_EQ(r.caches()->l1d->async_stores, 0);
    });
    EXPECT_EQ(answer, c.answer);
    EXPECT_EQ(Newest(r.mcm(), kBase, 8), c.after);
  }
  Rig r;
  int answer = 0;
  r.Drive([&] {
    // A sync has no address and no data, so the bare template and a null pointer are enough. Kind
    // 17 selects it.
    MemAccess none = MemAccess_Template;
    answer = CacheAdapter::L1Cache_do_store(r.thread(), &none, nullptr, 17);
    EXPECT_EQ(r.caches()->l1d->async_stores, 0);
  });
  EXPECT_EQ(answer, 1);
}

TEST(CacheAdapter, AQueuedPlainStoreStaysPlainWhenItsRecordIsReusedByAStoreConditional) {
  // The core may hand the instruction record of an accepted store to a
  // younger store conditional before the store is served: the store is
  // still written, with no reservation to lose.
  Rig r;
  cache_test::PlainWrite(r.mcm(), kBase + 0x40, 4, 0x01020304u);
  StoreRecord plain(false);
  StoreRecord stcx(true);
  r.Drive([&] {
    MemAccess a = Access(kBase + 0x40, 4);
    a.owner = &plain.record;
    const uint8_t d[4] = {0xA1, 0xB2, 0xC3, 0xD4};
    ASSERT_EQ(CacheAdapter::L1Cache_do_store(r.thread(), &a, d, 2), 1);
    // Happens after acceptance and before the store is served. If the adapter looked at the record
    // only when serving, it would see a store conditional without a reservation, and 0x01020304
    // would remain.
    plain.record.info = &stcx.info;
  });
  EXPECT_EQ(Newest(r.mcm(), kBase + 0x40, 4), 0xA1B2C3D4u);
}

// One byte more than the 16 that fit must be refused on the cacheable and the inhibited path
// alike, before any count is raised.
TEST(CacheAdapter, AStoreBeyondTheMessagesRoomIsRefusedAndNeverCopied) {
  Rig r;
  int answers[2] = {-1, -1};
  r.Drive([&] {
    // Larger than the 17 bytes offered, so the length alone is the reason for the refusal.
    uint8_t d[32] = {};
    MemAccess a = Access(kBase, 17);
    answers[0] = CacheAdapter::L1Cache_do_store(r.thread(), &a, d, 2);
    MemAccess n = Access(kBase, 17, MEM_WIMG_I);
    answers[1] = CacheAdapter::NCU_recv_store(r.thread(), &n, d);
  });
  EXPECT_EQ(answers[0], 0);
  EXPECT_EQ(answers[1], 0);
  EXPECT_EQ(r.caches()->l1d->async_stores + r.caches()->l2->async_stores, 0);
}

// Every 0 tells the core to take the slower path through a miss request. The order of the calls
// matters: the plain load has to run while no store is outstanding, and the last one right after a
// store was queued.
TEST(CacheAdapter, AnL1LoadAnswersOnlyAPlainLoadOfOneLineWithNoStoreOutstanding) {
  Rig r;
  cache_test::PlainWrite(r.mcm(), kBase, 8, 0x8877665544332211ull);
  DebugFlagsOn on({DEBUG_CACHES});
  MessageCapture capture;
  struct Answer {
    const char* name;
    int got;
    int want;
  };
  // Collected inside the job and checked after it, with the name of the call.
  std::vector<Answer> answers;
  uint8_t hit[8] = {};
  r.Drive([&] {
    uint8_t d[8] = {};
    MemAccess a = Access(kBase, 8);
    answers.push_back({"dcbt", CacheAdapter::L1Cache_do_load(r.thread(), &a, d, 3), 0});
    answers.push_back({"dcbtst", CacheAdapter::L1Cache_do_load(r.thread(), &a, d, 5), 0});
    answers.push_back({"kind 4", CacheAdapter::L1Cache_do_load(r.thread(), &a, d, 4), 0});
    // Covers 0x4807C to 0x48083 and so crosses the line boundary at 0x48080.
    MemAccess straddle = Access(kBase + 0x7C, 8);
    answers.push_back({"straddling", CacheAdapter::L1Cache_do_load(r.thread(), &straddle, d, 1), 0});
    answers.push_back({"plain", CacheAdapter::L1Cache_do_load(r.thread(), &a, hit, 1), 1});
    // Lies on another line than the load below. An outstanding store blocks the load even without
    // any overlap.
    MemAccess s = Access(kBase + 0x400, 4);
    const uint8_t sd[4] = {1, 2, 3, 4};
    ASSERT_EQ(CacheAdapter::L1Cache_do_store(r.thread(), &s, sd, 2), 1);
    answers.push_back({"store outstanding", CacheAdapter::L1Cache_do_load(r.thread(), &a, d, 1), 0});
  });
  for (const Answer& a : answers) EXPECT_EQ(a.got, a.want) << a.name;
  // The bytes arrive in memory order, with the most significant one first.
  EXPECT_EQ(hit[0], 0x88);
  EXPECT_EQ(hit[7], 0x11);
  EXPECT_TRUE(capture.contains("L1Cache_do_load: invalid COP: 4\n")) << capture.text();
  EXPECT_TRUE(capture.contains("Returning FALSE from L1Cache_do_load because access straddles cache line boundary "
                               "0x000000000004807C, (EA: 0x000000000004807C), 8"))
      << capture.text();
  EXPECT_TRUE(capture.contains("Reading counter asynch_stores_accepted_but_not_yet_committed (1) in L1Cache_do_load "
                               "when processing request to 0x0000000000048000, (EA: 0x0000000000048000)"))
      << capture.text();
}

// Both stores are queued before the job serves the first. The raising trace gives the count after
// the increment, 1 and then 2, and the lowering trace gives it before the decrement, 2 and then 1.
TEST(CacheAdapter, EachQueuedStoreTracesTheCountItRaisedAndTheJobTheCountItLowers) {
  Rig r;
  DebugFlagsOn on({DEBUG_CACHES});
  MessageCapture capture;
  r.Drive([&] {
    for (int i = 0; i < 2; i++) {
      MemAccess a = Access(kBase + 0x100 * i, 4);
      // Differs from the real address, so that a trace with the two swapped would not match.
      a.ea = 0x10000000 + 0x100 * i;
      const uint8_t d[4] = {9, 9, 9, static_cast<uint8_t>(i)};
      ASSERT_EQ(CacheAdapter::L1Cache_do_store(r.thread(), &a, d, 2), 1);
    }
  });
  // Used as a format for snprintf below, which fills in the count, the real address and the
  // effective address in this order.
  const char* inc =
      "Incrementing counter asynch_stores_accepted_but_not_yet_committed (%d) in L1Cache_do_store when processing "
      "request to 0x%016llX, (EA: 0x%016llX)";
  const char* dec =
      "Decrementing counter asynch_stores_accepted_but_not_yet_committed (%d) in Cache_Asynch_Load_Store when "
      "processing request to 0x%016llX, (EA: 0x%016llX)";
  char text[256];
  snprintf(text, sizeof text, inc, 1, 0x48000ull, 0x10000000ull);
  EXPECT_TRUE(capture.contains(text)) << text << "\n" << capture.text();
  snprintf(text, sizeof text, inc, 2, 0x48100ull, 0x10000100ull);
  EXPECT_TRUE(capture.contains(text)) << text;
  snprintf(text, sizeof text, dec, 2, 0x48000ull, 0x10000000ull);
  EXPECT_TRUE(capture.contains(text)) << text << "\n" << capture.text();
  snprintf(text, sizeof text, dec, 1, 0x48100ull, 0x10000100ull);
  EXPECT_TRUE(capture.contains(text)) << text;
  EXPECT_EQ(Newest(r.mcm(), kBase + 0x100, 4), 0x09090901u);
}

// All three stores hit the same eight bytes. The load must see 0x33, the last of them: an
// overtaking load would see older bytes, and reordered stores would leave another value.
TEST(CacheAdapter, ALoadWaitsForTheStoresBeforeItAndStoresRunInArrivalOrder) {
  Rig r;
  // The sequence number stays the same throughout, so the load counts as live and is served.
  FakeMop mop{7};
  uint8_t loaded[8] = {};
  r.Drive([&] {
    for (uint8_t v : {0x11, 0x22, 0x33}) {
      MemAccess a = Access(kBase + 0x10, 8);
      const uint8_t d[8] = {v, v, v, v, v, v, v, v};
      ASSERT_EQ(CacheAdapter::L1Cache_do_store(r.thread(), &a, d, 2), 1);
    }
    MemAccess l = Access(kBase + 0x10, 8);
    ASSERT_EQ(CacheAdapter::L1CacheHandle_Miss(r.thread(), &l, loaded, 1, &mop), 1);
  });
  EXPECT_EQ(loaded[0], 0x33);
  EXPECT_EQ(loaded[7], 0x33);
  EXPECT_EQ(Newest(r.mcm(), kBase + 0x10, 8), 0x3333333333333333ull);
  ASSERT_EQ(g_ready.size(), 1u);
  EXPECT_EQ(g_ready[0].mop, &mop);
  EXPECT_EQ(g_ready[0].ra, kBase + 0x10);
}

TEST(CacheAdapter, LoadsRunBesideEachOther) {
  // Two misses on lines of different sets offered together: the second is
  // back well before two misses one after the other could be.
  Rig r;
  FakeMop mops[2] = {};
  uint8_t d[2][8] = {};
  uint64_t start = 0;
  r.Drive([&] {
    // The first miss of a machine pays for more than its line.
    MemAccess warm = Access(kBase + 0x8000, 8);
    uint8_t w[8];
    ASSERT_EQ(PA_Read_Memory_Bytes(r.client(), &warm, w, 0), 0);
    // Taken after the warming read, so the times below cover the offered misses only.
    start = tsim_now(g_sim);
    for (int i = 0; i < 2; i++) {
      MemAccess b = Access(kBase + 0x1000 * (i + 1), 8);
      ASSERT_EQ(CacheAdapter::L1CacheHandle_Miss(r.thread(), &b, d[i], 1, &mops[i]), 1);
    }
  });
  ASSERT_EQ(g_ready.size(), 2u);
  const uint64_t first = g_ready[0].time - start;
  const uint64_t second = g_ready[1].time - start;
  ASSERT_GT(first, 0u);
  // If the first miss takes 100 ticks, two in a row would need about 200. Anything below that
  // means they overlapped.
  EXPECT_LT(second, 2 * first) << first << " " << second;
}

TEST(CacheAdapter, MissesOverlapUpToTheL1DsReadClaimMachines) {
  // Misses on lines of different sets offered together run beside each
  // other, as many as the L1D has read-claim machines; one more waits for
  // a machine and comes back a whole miss after the first ones.
  struct Case {
    const char* name;
    int rc_machines;
    int misses;
  } const cases[] = {
      {"four machines, four misses", 4, 4},
      {"four machines, five misses", 4, 5},
      {"two machines, three misses", 2, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The number of read-claim machines is set for each case, so the limit is tested against the
    // configuration and not against a fixed number.
    Rig r({{"cache/L1D/rc_co_queue_size", std::to_string(c.rc_machines)}});
    // Sized before the job starts and never resized, because the adapter holds pointers into both
    // vectors until the loads come back.
    std::vector<FakeMop> mops(static_cast<size_t>(c.misses));
    std::vector<std::array<uint8_t, 8>> d(static_cast<size_t>(c.misses));
    uint64_t start = 0;
    r.Drive([&] {
      MemAccess warm = Access(kBase + 0x8000, 8);
      uint8_t w[8];
      ASSERT_EQ(PA_Read_Memory_Bytes(r.client(), &warm, w, 0), 0);
      start = tsim_now(g_sim);
      for (int i = 0; i < c.misses; i++) {
        // The step of 0x1000 alone could land every miss in one set, so each also moves on by
        // 0x80.
        MemAccess b = Access(kBase + 0x1000 * (i + 1) + 0x80 * i, 8);
        ASSERT_EQ(CacheAdapter::L1CacheHandle_Miss(r.thread(), &b, d[i].data(), 1, &mops[i]), 1);
      }
    });
    ASSERT_EQ(g_ready.size(), static_cast<size_t>(c.misses));
    std::vector<uint64_t> back;
    // In the order in which the loads came back, which is what the comparison with the machine
    // count needs.
    for (const Told& t : g_ready) back.push_back(t.time - start);
    ASSERT_GT(back[0], 0u);
    // The dividing line is one and a half times the first miss. With four machines and a first
    // miss of 100 ticks, the first four must be back before 150 and a fifth at 150 or later.
    for (size_t i = 0; i < back.size(); i++) {
      SCOPED_TRACE(i);
      // Half a miss more than the first: no longer beside it.
      if (static_cast<int>(i) < c.rc_machines)
        EXPECT_LT(2 * back[i], 3 * back[0]) << back[i];
      else
        EXPECT_GE(2 * back[i], 3 * back[0]) << back[i];
    }
  }
}

// The core may flush a load that the adapter has already accepted. The adapter compares sequence
// numbers when it serves the load, and on a mismatch it must not touch the buffer, the caches or
// the core.
TEST(CacheAdapter, ALoadWhoseOperationWasFlushedIsNotServed) {
  Rig r;
  cache_test::PlainWrite(r.mcm(), kBase, 8, 0x0123456789ABCDEFull);
  struct Case {
    const char* name;
    uint32_t wimg;
  } const cases[] = {{"cacheable", MEM_WIMG_M}, {"inhibited", MEM_WIMG_M | MEM_WIMG_I}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // One rig serves both cases, so its constructor does not clear the list between them.
    g_ready.clear();
    FakeMop mop{3};
    uint8_t d[8];
    // A pattern that the stored value does not contain, so any byte written would show.
    std::memset(d, 0xEE, sizeof d);
    r.Drive([&] {
      MemAccess a = Access(kBase, 8, c.wimg);
      const int ok = (c.wimg & MEM_WIMG_I) ? CacheAdapter::NCU_recv_load(r.thread(), &a, d, &mop)
                                          : CacheAdapter::L1CacheHandle_Miss(r.thread(), &a, d, 1, &mop);
      ASSERT_EQ(ok, 1);
      mop.sequence = 4;  // flushed and reused before the adapter served it
    });
    for (uint8_t b : d) EXPECT_EQ(b, 0xEE);
    EXPECT_TRUE(g_ready.empty());
    // Nothing was read: the line was not even fetched.
    EXPECT_EQ(cache_test::LineState(r.caches()->l1d, kBase), cs_State_Invalid);
    EXPECT_EQ(cache_test::LineState(r.caches()->l2, kBase), cs_State_Invalid);
    // A dropped load still gives back its place. Otherwise each flush would use up one of the
    // seven for good.
    EXPECT_EQ(r.caches()->l1d->async_loads + r.caches()->l2->async_loads, 0);
  }
}

// An unknown kind is found only when the job serves the request. The waiting caller must still get
// an answer, and the count must come down again.
TEST(CacheAdapter, AStoreOfAnUnknownKindIsFatalWithStatusZero) {
  Rig r;
  MessageCapture capture;
  int32_t status = -1;
  r.Drive([&] {
    MemAccess a = Access(kBase, 4);
    const uint8_t d[4] = {1, 2, 3, 4};
    status = Cache_adapter_request_sync(r.client(), r.thread(), r.caches()->l1d, &a, 4, d);
  });
  EXPECT_EQ(status, 0);
  EXPECT_TRUE(capture.contains("Cache_Asynch_Load_Store: invalid store COP: 4\n")) << capture.text();
  EXPECT_EQ(r.caches()->l1d->async_stores, 0);
  EXPECT_EQ(Newest(r.mcm(), kBase, 4), 0u);
}

// Three is not a width for a single register access, so the adapter makes three reads of one byte.
// The core is still told once, and the fourth byte of the buffer stays as it was.
TEST(CacheAdapter, AnInhibitedLoadOfThreeBytesIsReadByteByByte) {
  Rig r;
  cache_test::PlainWrite(r.mcm(), kBase, 4, 0xA1B2C3D4u);
  DebugFlagsOn on({DEBUG_CACHES});
  MessageCapture capture;
  FakeMop mop{1};
  uint8_t d[4] = {0xEE, 0xEE, 0xEE, 0xEE};
  r.Drive([&] {
    MemAccess a = Access(kBase, 3, MEM_WIMG_M | MEM_WIMG_I);
    ASSERT_EQ(CacheAdapter::NCU_recv_load(r.thread(), &a, d, &mop), 1);
  });
  EXPECT_EQ(d[0], 0xA1);
  EXPECT_EQ(d[1], 0xB2);
  EXPECT_EQ(d[2], 0xC3);
  EXPECT_EQ(d[3], 0xEE);
  int single = 0;
  // Counts the reads by their trace lines, each of which must show a length of 1.
  for (const std::string& line : capture.debug_texts("CACHES"))
    if (line.find("Begin PA_Read_Memory_Cached for Data") != std::string::npos) {
      EXPECT_NE(line.find("length: 1,"), std::string::npos) << line;
      single++;
    }
  EXPECT_EQ(single, 3) << capture.text();
  ASSERT_EQ(g_ready.size(), 1u);
}

// The waiters are woken only after the line is in the L1I, and with the requested address 0x48044
// rather than the start of its line.
TEST(CacheAdapter, AFetchRequestFillsTheLineThenWakesTheWaitersWithItsAddress) {
  Rig r;
  CacheImp_s* l1i = r.caches()->l1i;
  ASSERT_EQ(cache_test::LineState(l1i, kBase + 0x40), cs_State_Invalid);
  int answer = 0;
  r.Drive([&] {
    MemAccess f = Access(kBase + 0x44, 16);
    answer = CacheAdapter::ICache_request(r.thread(), &f);
    // Checked in the job before the fill can finish, so the request is still outstanding.
    EXPECT_EQ(l1i->async_loads, 1);
  });
  EXPECT_EQ(answer, 1);
  EXPECT_NE(cache_test::LineState(l1i, kBase + 0x40), cs_State_Invalid);
  ASSERT_EQ(g_woken.size(), 1u);
  EXPECT_EQ(g_woken[0].thread, r.thread());
  EXPECT_EQ(g_woken[0].ra, kBase + 0x44);
  EXPECT_EQ(l1i->async_loads, 0);
}

// This call has to answer within the cycle. A fetch that has to wait is reported as fatal, but it
// still returns 1.
TEST(CacheAdapter, AnInstructionLoadGivesTheWordsOfItsLineAndAFetchThatWaitsIsFatal) {
  // A hit takes no time in an instruction cache without delays.
  Rig r({{"cache/L1I/tag_delay", "0"}, {"cache/L1I/data_delay", "0"}});
  CacheImp_s* l1i = r.caches()->l1i;
  // Still zero after the rig's reset; the first instruction load sets it to the line size in
  // four-byte words.
  EXPECT_EQ(Cache_icache_words_per_line(), 0);
  cache_test::HoldCounting(l1i, kBase, cs_State_S, 0x10);
  MessageCapture capture;
  int hit = 0, cold = -1;
  uint8_t words[8] = {};
  uint8_t cold_words[4] = {};
  r.Drive([&] {
    MemAccess f = Access(kBase + 0x18, 8);
    hit = CacheAdapter::ICache_do_load(r.thread(), &f, words);
    // Nothing holds this line, so the fetch has to wait.
    MemAccess c = Access(kBase + 0x800, 4);
    cold = CacheAdapter::ICache_do_load(r.thread(), &c, cold_words);
  });
  EXPECT_EQ(Cache_icache_words_per_line(), static_cast<int>(l1i->line_size / 4));
  EXPECT_EQ(hit, 1);
  // The line counts up from 0x10, so the byte at offset 0x18 is 0x28 and the eight bytes run to
  // 0x2F.
  for (int i = 0; i < 8; i++) EXPECT_EQ(words[i], 0x10 + 0x18 + i) << i;
  // Exactly one message: the hit must not add a second.
  EXPECT_EQ(capture.count("Cache_IFetch_Line blocked!\n"), 1) << capture.text();
  EXPECT_EQ(cold, 1);
}

// With an L1I of size zero the fetch goes to the L2, whose 1024-byte lines are 256 words against a
// buffer of 128.
TEST(CacheAdapter, AFetchFromAnL2WhoseLineExceedsTheFetchBufferIsRefused) {
  Rig r({{"cache/L1D/line_size", "1024"},
         {"cache/L1I/line_size", "1024"},
         {"cache/L1I/size_in_bytes", "0"},
         {"cache/L2/line_size", "1024"}});
  ASSERT_EQ(r.caches()->l1i, nullptr);
  ASSERT_EQ(r.caches()->l2->line_size, 1024u);
  MessageCapture capture;
  int answer = -1;
  uint8_t bytes[8] = {0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE};
  r.Drive([&] {
    // The last eight bytes of the line, words 254 and 255. They cross no boundary, so the line
    // size is the only ground for refusal.
    MemAccess f = Access(kBase + 0x3F8, 8);
    answer = CacheAdapter::ICache_do_load(r.thread(), &f, bytes);
  });
  EXPECT_EQ(answer, 0);
  EXPECT_TRUE(
      capture.has(MSG_KIND_FATAL_ERROR, "ICache line size 256 (ints) is larger that MAX_WORDS_PER_ICACHE_LINE 128"))
      << capture.text();
  for (uint8_t b : bytes) EXPECT_EQ(b, 0xEE);
}

// The kind and result class of each mark that the caches set on a core instruction.
std::vector<std::pair<int, int>> g_marks;

// The machine fills the processor's hooks; the mark hook is set after it
// is made and put back when the test ends.
class MarkHook {
 public:
  // The old hook is saved in the initializer, before the body replaces it. The object has to be
  // made after the Rig, or the machine would overwrite the recording hook.
  MarkHook() : saved_(Processor_Hooks.cycle_core.set_pending) {
    g_marks.clear();
    Processor_Hooks.cycle_core.set_pending = [](IOPDesc*, int kind, int result_class) {
      g_marks.emplace_back(kind, result_class);
    };
  }
  ~MarkHook() { Processor_Hooks.cycle_core.set_pending = saved_; }
  // A copy would put the old hook back when it is destroyed, while the original is still in use.
  MarkHook(const MarkHook&) = delete;
  MarkHook& operator=(const MarkHook&) = delete;

 private:
  void (*saved_)(IOPDesc*, int, int);
};

// With probe_only set, a block operation only marks the instruction with its kind and class 6 and
// returns 6, leaving the work to the core. The two touches run at once and mark the instruction
// with the result they return.
TEST(CacheAdapter, AMarkedBlockOperationIsLeftToTheCoreAndAMarkedTouchRuns) {
  struct Case {
    const char* name;
    int (*fn)(MemoryClient*, MemAccess*, uint64_t);
    int kind;
  } const cases[] = {
      {"dcbst", Cache_dcbst, 6}, {"dcbf", Cache_dcbf, 7}, {"dcbz", Cache_dcbz, 9}, {"icbi", Cache_icbi, 14}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Rig r;
    MarkHook hook;
    // A modified line whose bytes differ from memory. A dcbst or dcbf that really ran would write
    // it back, and a dcbf or dcbz would change the line itself.
    cache_test::HoldCounting(r.caches()->l1d, kBase, cs_State_M, 0x40);
    cache_test::HoldCounting(r.caches()->l1i, kBase, cs_State_S, 0x40);
    IOPDesc record{};
    record.probe_only = 1;
    DebugFlagsOn on({DEBUG_CACHES});
    MessageCapture capture;
    int result = -1;
    r.Drive([&] {
      MemAccess a = Access(kBase, 128);
      a.owner = &record;
      // The mask clears the low seven bits, which selects the 128-byte block.
      result = c.fn(r.client(), &a, ~uint64_t{127});
    });
    EXPECT_EQ(result, 6);
    ASSERT_EQ(g_marks.size(), 1u);
    EXPECT_EQ(g_marks[0], std::make_pair(c.kind, 6));
    EXPECT_TRUE(capture.debug_texts("CACHES").empty()) << capture.text();
    EXPECT_EQ(cache_test::LineState(r.caches()->l1d, kBase), cs_State_M);
    EXPECT_EQ(cache_test::LineState(r.caches()->l1i, kBase), cs_State_S);
    // Memory still holds 0 and not the 0x40 of the modified line.
    EXPECT_EQ(cache_test::PlainRead(r.mcm(), kBase, 1), 0u);
  }
  for (const int kind : {3, 5}) {
    SCOPED_TRACE(kind);
    Rig r;
    MarkHook hook;
    IOPDesc record{};
    record.probe_only = 1;
    MessageCapture capture;
    DebugFlagsOn on({DEBUG_CACHES});
    int result = -1;
    r.Drive([&] {
      MemAccess a = Access(kBase, 128);
      a.owner = &record;
      result = kind == 3 ? Cache_dcbt(r.client(), &a, ~uint64_t{127}) : Cache_dcbtst(r.client(), &a, ~uint64_t{127});
    });
    ASSERT_EQ(g_marks.size(), 1u);
    EXPECT_EQ(g_marks[0], std::make_pair(kind, result));
    // The touch ran: its begin and end were traced.
    const std::string name = kind == 3 ? "Cache_dcbt" : "Cache_dcbtst";
    EXPECT_TRUE(capture.contains("Begin " + name + " for address: 0x0000000000048000.")) << capture.text();
    EXPECT_TRUE(capture.contains("Returning " + name + " for address: 0x0000000000048000.")) << capture.text();
  }
}

}  // namespace

namespace {

// The same record marks the instruction when the touch is called directly. Through the adapter it
// must not, since the core hears of the end through the ready hook, which has to come exactly once
// with the right operation.
TEST(CacheAdapter, ATouchTheAdapterServesLeavesTheCoresInstructionUnmarked) {
  for (const int kind : {3, 5}) {
    SCOPED_TRACE(kind);
    Rig r;
    MarkHook hook;
    IOPDesc record{};
    record.probe_only = 1;
    FakeMop mop{9};
    uint8_t d[8] = {};
    r.Drive([&] {
      MemAccess a = Access(kBase, 8);
      a.owner = &record;
      ASSERT_EQ(CacheAdapter::L1CacheHandle_Miss(r.thread(), &a, d, kind, &mop), 1);
    });
    EXPECT_TRUE(g_marks.empty());
    ASSERT_EQ(g_ready.size(), 1u);
    EXPECT_EQ(g_ready[0].mop, &mop);
  }
}

}  // namespace
