// The castout and push queues and the ways a line leaves a cache, on a
// small hierarchy: an L2 over memory with a store-through L1D, a store-in
// data cache and an L1I over it.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "common/caches/cache_ops.h"
#include "common/caches/cache_ops_later.h"
#include "common/caches/cache_queues.h"
#include "common/caches/cache_records.h"
#include "common/mmdevice/maps/memory_map.h"
#include "common/processor/config/mcm_record.h"
#include "common/tsim/src/tsim.h"
#include "tests/support/machine_rig.h"
#include "tests/support/message_capture.h"

namespace {

using pell_test::DebugFlagsOn;
using pell_test::MachineRig;
using pell_test::MessageCapture;

constexpr uint32_t kLine = 128;

struct Rig {
  explicit Rig(int32_t l2_queue = 4) {
    l2 = CommonCache_new(mcm, 0, l2d, CACHE_BOTTOM_MEMORY, nullptr, 0, 13, l2_queue, l2_queue, 6, 18, "L2", 3, 0);
    l1d = CommonCache_new(mcm, 0, l1d_d, CACHE_BOTTOM_CACHE, l2, 1, 26, 4, 0, 1, 1, "L1D", 1, 0);
    l1i = CommonCache_new(mcm, 0, l1i_d, CACHE_BOTTOM_CACHE, l2, 1, 4, 4, 0, 1, 1, "L1I", 0, 0);
    store_in = CommonCache_new(mcm, 0, l1d_d, CACHE_BOTTOM_CACHE, l2, 1, 8, 4, 2, 1, 1, "SI", 1, 0);
  }
  ~Rig() {
    for (CacheImp_s* c : {store_in, l1i, l1d, l2}) CommonCache_free(c);
    for (CacheDescr_s* d : {l2d, l1d_d, l1i_d}) CacheDescr_free(d);
  }
  Rig(const Rig&) = delete;
  Rig& operator=(const Rig&) = delete;

  MemoryClient* client() const { return machine.cpu()->threads[0].memory_client; }
  std::vector<uint8_t> Memory(uint64_t address) const {
    std::vector<uint8_t> bytes(kLine);
    PA_copy_buffer_directly_from(client(), address, bytes.data(), kLine, 0);
    return bytes;
  }
  // Puts the line into the cache with the data and state; its index.
  int Hold(CacheImp_s* cache, uint64_t ea, uint64_t ra, const std::vector<uint8_t>& data, uint32_t state) const {
    int line = cs_choose_victim(cache->store, ea, ra, 0, nullptr);
    cs_insert(cache->store, line, ea, ra, data.data(), state);
    return line;
  }
  // Runs the body as a job and lets every job it starts finish.
  void Run(void (*body)(void*), void* argument) {
    job_new(machine.machine()->sim, "driver", nullptr, body, argument);
    tsim_run(machine.machine()->sim, &stop_);
  }

  // Runs the body as a job, then lets the jobs it started finish.
  void RunBody(std::function<void()> body) {
    body_ = std::move(body);
    Run(
        [](void* self) {
          auto* rig = static_cast<Rig*>(self);
          rig->body_();
          current_delay_ticks(100);
          rig->stop_ = 1;
        },
        this);
  }

  MachineRig machine{"cachequeues", {}};
  std::function<void()> body_;
  MCM* mcm = machine.machine()->mcms[0];
  CacheDescr_s* l2d = CacheDescr_new("L2", 1, 512 * 1024, kLine, 8, 1);
  CacheDescr_s* l1d_d = CacheDescr_new("L1 Data", 1, 32768, kLine, 2, 0);
  CacheDescr_s* l1i_d = CacheDescr_new("L1 Instruction", 1, 32768, kLine, 2, 1);
  CacheImp_s* l2 = nullptr;
  CacheImp_s* l1d = nullptr;
  CacheImp_s* l1i = nullptr;
  CacheImp_s* store_in = nullptr;
  uint32_t stop_ = 0;
};

std::vector<uint8_t> Pattern(uint8_t seed) {
  std::vector<uint8_t> p(kLine);
  for (uint32_t i = 0; i < kLine; i++) p[i] = static_cast<uint8_t>(seed + i * 7);
  return p;
}

TEST(CacheQueues, SlotsAreTakenFoundAndReleased) {
  Rig r;
  CacheQueue* q = &r.l2->castout_queue;
  EXPECT_EQ(CacheQueue_find(q, 0x1000, 0), -1);
  q->entries[0].found = 1;
  EXPECT_EQ(CacheQueue_take_slot(q, 0x1000), 0);
  EXPECT_EQ(q->entries[0].found, 0u);
  EXPECT_EQ(CacheQueue_take_slot(q, 0x2000), 1);
  EXPECT_EQ(CacheQueue_find(q, 0x2000, 0), 1);
  CacheQueue_release_slot(q, 0x1000);
  EXPECT_EQ(q->entries[0].mem_block, CACHE_FREE_BLOCK);
  // The line still in the queue is found after the other one left.
  EXPECT_EQ(CacheQueue_find(q, 0x1000, 0), -1);
  EXPECT_EQ(CacheQueue_find(q, 0x2000, 0), 1);
  // The freed entry is the first free one again.
  EXPECT_EQ(CacheQueue_take_slot(q, 0x3000), 0);

  MessageCapture capture;
  CacheQueue_release_slot(q, 0x9000);
  for (int i = 2; i < q->size; i++) CacheQueue_take_slot(q, 0x10000 + i * kLine);
  EXPECT_EQ(CacheQueue_take_slot(q, 0x8000), -1);
  EXPECT_EQ(capture.fatals(),
            (std::vector<std::string>{"Did not find mem_block in queue!", "Did not find slot in queue!"}));
  EXPECT_EQ(CacheQueue_find(q, 0x8000, 0), -1);
  EXPECT_EQ(CacheQueue_find(q, 0x3000, 0), 0);
}

TEST(CacheQueues, ReleasingAnEntryFreesItUnlessKept) {
  for (uint32_t keep : {0u, 1u}) {
    SCOPED_TRACE(keep);
    Rig r;
    CacheQueue* q = &r.l2->push_queue;
    ASSERT_EQ(gate_try_enter(&q->slots), 1);
    counter_increment(&q->counter);
    const int index = CacheQueue_take_slot(q, 0x4000);
    CacheQueueEntry_s* e = &q->entries[index];
    // Another line in flight in the same queue.
    const int other = CacheQueue_take_slot(q, 0x5000);
    counter_increment(&e->unfinished);
    e->request = q;
    e->keep = keep;
    CacheQueue_release_entry(q, e);
    EXPECT_EQ(e->request, nullptr);
    EXPECT_EQ(counter_value(&e->unfinished), 0);
    EXPECT_EQ(e->mem_block, keep ? 0x4000 : CACHE_FREE_BLOCK);
    EXPECT_EQ(CacheQueue_find(q, 0x4000, 0), keep ? index : -1);
    EXPECT_EQ(CacheQueue_find(q, 0x5000, 0), other);
    EXPECT_EQ(counter_value(&q->counter), keep ? 1 : 0);
    EXPECT_EQ(q->slots.in_use, keep ? 1u : 0u);
  }
}

TEST(CacheQueues, MarkAndPendingLookUpTheQueuesInTheirOrder) {
  Rig r;
  const uint64_t a = 0x6000;
  EXPECT_EQ(CacheQueue_mark(r.l2, a), -1);
  CacheOpArgs args{};
  args.line_address = a;
  EXPECT_EQ(CO_Is_In_Snoop_Queue_imp(r.l2, &args), 0);
  // Only in the RC queue: marked there, but not pending.
  CacheQueue_take_slot(&r.l2->rc_queue, 0x5000);
  const int rc = CacheQueue_take_slot(&r.l2->rc_queue, a);
  EXPECT_EQ(CacheQueue_pending_entry(r.l2, a), nullptr);
  EXPECT_EQ(CacheQueue_rc_entry(r.l2, a), &r.l2->rc_queue.entries[rc]);
  const int pushed = CacheQueue_take_slot(&r.l2->push_queue, a);
  const int co = CacheQueue_take_slot(&r.l2->castout_queue, a);
  EXPECT_EQ(CacheQueue_pending_entry(r.l2, a), &r.l2->castout_queue.entries[co]);
  EXPECT_EQ(CO_Is_In_Snoop_Queue_imp(r.l2, &args), 1);
  EXPECT_EQ(CacheQueue_mark(r.l2, a), rc);
  EXPECT_EQ(r.l2->rc_queue.entries[rc].found, 1u);
  EXPECT_EQ(r.l2->castout_queue.entries[co].found, 0u);
  CacheQueue_release_slot(&r.l2->castout_queue, a);
  EXPECT_EQ(CacheQueue_pending_entry(r.l2, a), &r.l2->push_queue.entries[pushed]);

  // Marking all reaches the store-in data caches above, not the
  // store-through L1D or the L1I.
  for (CacheImp_s* c : {r.l1d, r.l1i, r.store_in}) CacheQueue_take_slot(&c->rc_queue, 0x7000);
  CacheQueue_mark_all(r.l2, 0x7000);
  EXPECT_EQ(r.store_in->rc_queue.entries[0].found, 1u);
  EXPECT_EQ(r.l1d->rc_queue.entries[0].found, 0u);
  EXPECT_EQ(r.l1i->rc_queue.entries[0].found, 0u);
}

// The L2 line of the address goes; which L1s are told to evict it.
TEST(CacheQueues, AbandoningALineEvictsItFromTheStoreThroughCachesAbove) {
  Rig r;
  DebugFlagsOn flags({DEBUG_CACHES});
  const uint64_t a = 0xA000;
  MessageCapture capture;
  const int line = r.Hold(r.l2, a, a, Pattern(1), cs_State_M);
  std::vector<uint8_t> buffer(kLine);
  EXPECT_EQ(AbandonLine(r.l2, line, a, buffer.data(), 42), static_cast<uint32_t>(cs_State_M));
  EXPECT_EQ(buffer, Pattern(1));
  EXPECT_EQ(cs_find_real(r.l2->store, a, nullptr, nullptr), -1);
  EXPECT_EQ(capture.count("Scheduled Evict_port_func for 0x000000000000A000."), 1);
  EXPECT_TRUE(capture.contains("CO_Evict_Line_imp Cache: L1D."));
  EXPECT_TRUE(capture.contains("CRC#42: AbandonLine Cache: L2. Abandoning line for address 0x000000000000A000."));

  // The excepted cache is not told; an invalid line evicts the all-ones tag.
  capture.clear();
  const int other = r.Hold(r.l2, 0xB000, 0xB000, Pattern(2), cs_State_E);
  Cache_evict_from_uppers(r.l2, r.l1d, other);
  EXPECT_FALSE(capture.contains("Scheduled Evict_port_func"));
  Cache_evict_from_uppers(r.l2, nullptr, line);
  EXPECT_TRUE(capture.contains("Scheduled Evict_port_func for 0xFFFFFFFFFFFFFFFF."));
}

TEST(CacheQueues, AbandonAllTakesEveryColourOfTheRealLine) {
  Rig r;
  ASSERT_GT(cs_colour_count(r.store_in->store), 1u);
  const uint64_t ra = 0x20000;
  // Two effective addresses of one real line in different page colours.
  const int first = r.Hold(r.store_in, 0x40000, ra, Pattern(3), cs_State_S);
  const int second = r.Hold(r.store_in, 0x41000, ra, Pattern(3), cs_State_S);
  ASSERT_NE(first, second);
  Cache_abandon_all(r.store_in, ra, 0);
  EXPECT_EQ(cs_find_real(r.store_in->store, ra, nullptr, nullptr), -1);
  EXPECT_EQ(cs_line_state(r.store_in->store, first), static_cast<uint32_t>(cs_State_Invalid));
  EXPECT_EQ(cs_line_state(r.store_in->store, second), static_cast<uint32_t>(cs_State_Invalid));
}

TEST(CacheQueues, InvalidatingALineTellsNoOneAbove) {
  Rig r;
  DebugFlagsOn flags({DEBUG_CACHES});
  MessageCapture capture;
  r.Hold(r.l2, 0xC000, 0xC000, Pattern(4), cs_State_T);
  EXPECT_EQ(Cache_invalidate_line(r.l2, 0xC000), static_cast<int>(cs_State_T));
  EXPECT_EQ(Cache_invalidate_line(r.l2, 0xC000), -1);
  EXPECT_EQ(Cache_invalidate_line(nullptr, 0xC000), -1);
  EXPECT_EQ(capture.text(), "");
}

struct CastoutScene {
  Rig* r;
  std::vector<uint8_t> memory_after_second;
};

// A castout from the store-in cache into the L2 for two lines the L2 does
// not hold; with a queue of one the second waits for the first's job.
void TwoCastouts(void* argument) {
  auto* s = static_cast<CastoutScene*>(argument);
  Rig& r = *s->r;
  for (uint64_t a : {0x30000ull, 0x30080ull}) {
    std::vector<uint8_t> data = Pattern(static_cast<uint8_t>(a >> 4));
    CacheOpArgs args{};
    args.requester = r.store_in;
    args.client = r.client();
    args.line_address = a;
    args.buffer = data.data();
    args.sequence = 7;
    EXPECT_EQ(Cache_dispatch(r.store_in, SLOT_CO_Castout_Line_bottom, &args), 0);
  }
  s->memory_after_second = r.Memory(0x30000);
  current_delay_ticks(100);
  r.stop_ = 1;
}

TEST(CacheQueues, CastoutsFromAboveQueueAndWaitForAFreeSlot) {
  for (int32_t size : {1, 4}) {
    SCOPED_TRACE(size);
    Rig r(size);
    DebugFlagsOn flags({DEBUG_CACHES});
    MessageCapture capture;
    CastoutScene s{&r, {}};
    r.Run(TwoCastouts, &s);
    // With one slot the first castout has reached memory before the second
    // one could be queued; with four it has not.
    if (size == 1)
      EXPECT_EQ(s.memory_after_second, Pattern(0x00));
    else
      EXPECT_NE(s.memory_after_second, Pattern(0x00));
    EXPECT_EQ(r.Memory(0x30000), Pattern(0x00));
    EXPECT_EQ(r.Memory(0x30080), Pattern(0x08));
    EXPECT_EQ(counter_value(&r.l2->castout_queue.counter), 0);
    EXPECT_EQ(r.l2->castout_queue.slots.in_use, 0u);
    for (int32_t i = 0; i < size; i++) EXPECT_EQ(r.l2->castout_queue.entries[i].mem_block, CACHE_FREE_BLOCK);
    EXPECT_EQ(capture.count("CRC#7: CO_port_func Cache: L2. Begin Castout."), 2);
    EXPECT_EQ(capture.count("CRC#7: CO_port_func Cache: L2. Finish Castout."), 2);
    EXPECT_EQ(capture.count("Scheduling castout request from upper cache for address 0x0000000000030080."), 1);
  }
}

TEST(CacheQueues, CastoutOfALineTheLowerHoldsOverwritesIt) {
  Rig r;
  const uint64_t a = 0x50000;
  const int line = r.Hold(r.l2, a, a, Pattern(5), cs_State_S);
  std::vector<uint8_t> data = Pattern(9);
  CacheOpArgs args{};
  args.requester = r.store_in;
  args.line_address = a;
  args.buffer = data.data();
  r.RunBody([&] { EXPECT_EQ(Cache_dispatch(r.store_in, SLOT_CO_Castout_Line_bottom, &args), 0); });
  EXPECT_EQ(cs_line_state(r.l2->store, line), static_cast<uint32_t>(cs_State_M));
  std::vector<uint8_t> held(kLine);
  cs_read_line(r.l2->store, line, a, held.data());
  EXPECT_EQ(held, data);
  EXPECT_EQ(CacheQueue_find(&r.l2->castout_queue, a, 0), -1);
  EXPECT_EQ(counter_value(&r.l2->castout_queue.counter), 0);
}

// A castout from a cache with the castout-below flag, of a line its lower
// cache does not hold, is written below that cache at once through the
// lower cache's write-below operation: it never waits in the lower cache's
// castout queue, and the line lands in the cache under it. Without the
// flag the same castout is queued in the lower cache.
TEST(CacheQueues, ACastoutBelowFlagWritesALineTheLowerLacksBelowIt) {
  for (bool below : {true, false}) {
    SCOPED_TRACE(below);
    Rig r;
    // A store-through data cache between the store-in cache and the L2.
    CacheImp_s* mid = CommonCache_new(r.mcm, 0, r.l1d_d, CACHE_BOTTOM_CACHE, r.l2, 1, 10, 4, 2, 1, 1, "MID", 1, 0);
    CacheImp_s* top = CommonCache_new(r.mcm, 0, r.l1d_d, CACHE_BOTTOM_CACHE, mid, 1, below ? 8 | 64 : 8, 4, 2, 1, 1,
                                      "TOP", 1, 0);
    ASSERT_NE(mid, nullptr);
    ASSERT_NE(top, nullptr);
    const uint64_t a = 0x58000;
    std::vector<uint8_t> data = Pattern(0x31);
    CacheOpArgs args{};
    args.requester = top;
    args.client = r.client();
    args.line_address = a;
    args.buffer = data.data();
    args.sequence = 5;
    int64_t queued = -1;
    r.RunBody([&] {
      EXPECT_EQ(Cache_dispatch(top, SLOT_CO_Castout_Line_bottom, &args), 0);
      queued = counter_value(&mid->castout_queue.counter);
    });
    EXPECT_EQ(queued, below ? 0 : 1);
    EXPECT_EQ(cs_find_real(mid->store, a, nullptr, nullptr), -1);
    if (below) {
      uint32_t state = 0;
      const int line = cs_find_real(r.l2->store, a, &state, nullptr);
      ASSERT_NE(line, -1);
      EXPECT_EQ(state, static_cast<uint32_t>(cs_State_M));
      std::vector<uint8_t> held(kLine);
      cs_read_line(r.l2->store, line, a, held.data());
      EXPECT_EQ(held, data);
    }
    CommonCache_free(top);
    CommonCache_free(mid);
  }
}

struct PushScene {
  Rig* r;
  uint64_t address;
  uint32_t state_after_call;
};

void PushFromAbove(void* argument) {
  auto* s = static_cast<PushScene*>(argument);
  CacheOpArgs args{};
  args.line_address = s->address;
  EXPECT_EQ(Cache_dispatch(s->r->store_in, SLOT_CO_Push_Line_bottom, &args), 0);
  uint32_t state = 0;
  cs_find_real(s->r->l2->store, s->address, &state, nullptr);
  s->state_after_call = state;
  EXPECT_EQ(CacheQueue_find(&s->r->l2->push_queue, s->address, 0), 0);
  current_delay_ticks(100);
  s->r->stop_ = 1;
}

TEST(CacheQueues, PushFromAboveInvalidatesTheLowerCopyFirst) {
  Rig r;
  const uint64_t a = 0x60000;
  r.Hold(r.l2, a, a, Pattern(6), cs_State_M);
  PushScene s{&r, a, 99};
  r.Run(PushFromAbove, &s);
  EXPECT_EQ(s.state_after_call, static_cast<uint32_t>(cs_State_Invalid));
  // The lower copy's data is what the push writes below.
  EXPECT_EQ(r.Memory(a), Pattern(6));
  EXPECT_EQ(counter_value(&r.l2->push_queue.counter), 0);
  EXPECT_EQ(r.l2->push_queue.entries[0].mem_block, CACHE_FREE_BLOCK);
}

struct SchedulePushScene {
  Rig* r;
  uint64_t address;
  int line;
  uint32_t new_state;
};

void SchedulePush(void* argument) {
  auto* s = static_cast<SchedulePushScene*>(argument);
  CacheQueue* q = &s->r->l2->push_queue;
  gate_enter(&q->slots);
  counter_increment(&q->counter);
  EXPECT_NE(Cache_schedule_push(s->r->l2, s->address, s->line, s->new_state), nullptr);
  current_delay_ticks(100);
  s->r->stop_ = 1;
}

TEST(CacheQueues, ScheduledPushWritesTheLineAndKeepsOrDropsIt) {
  const struct {
    uint32_t new_state;
    uint32_t after;
  } cases[] = {{cs_State_S, cs_State_S}, {0, cs_State_Invalid}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.new_state);
    Rig r;
    const uint64_t a = 0x70000;
    const int line = r.Hold(r.l2, a, a, Pattern(7), cs_State_M);
    SchedulePushScene s{&r, a, line, c.new_state};
    r.Run(SchedulePush, &s);
    EXPECT_EQ(cs_line_state(r.l2->store, line), c.after);
    EXPECT_EQ(r.Memory(a), Pattern(7));
    EXPECT_EQ(r.l2->push_queue.entries[0].line_state, static_cast<uint32_t>(cs_State_M));
    EXPECT_EQ(counter_value(&r.l2->push_queue.counter), 0);
  }
}

struct ScheduleCastoutScene {
  Rig* r;
  uint64_t address;
  int line;
};

void ScheduleCastout(void* argument) {
  auto* s = static_cast<ScheduleCastoutScene*>(argument);
  CacheQueue* q = &s->r->l2->castout_queue;
  gate_enter(&q->slots);
  counter_increment(&q->counter);
  EXPECT_NE(schedule_CastOut_Line(s->r->l2, nullptr, s->line, s->address, 3), nullptr);
  EXPECT_EQ(cs_find_real(s->r->l2->store, s->address, nullptr, nullptr), -1);
  current_delay_ticks(100);
  s->r->stop_ = 1;
}

TEST(CacheQueues, ScheduledCastoutTakesTheLineOutAndWritesItBelow) {
  Rig r;
  const uint64_t a = 0x78000;
  const int line = r.Hold(r.l2, a, a, Pattern(8), cs_State_M);
  ScheduleCastoutScene s{&r, a, line};
  r.Run(ScheduleCastout, &s);
  EXPECT_EQ(r.Memory(a), Pattern(8));
  EXPECT_EQ(r.l2->castout_queue.entries[0].line_state, static_cast<uint32_t>(cs_State_M));
  EXPECT_EQ(r.l2->castout_queue.entries[0].mem_block, CACHE_FREE_BLOCK);
  EXPECT_EQ(counter_value(&r.l2->castout_queue.counter), 0);
}

}  // namespace
