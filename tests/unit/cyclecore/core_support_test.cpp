// The small shared operations of the core's stages on hand-made records:
// bit helpers, the value-dependent latency, the completion list's head, the
// load reorder queue's ready lists and split accesses.
#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <vector>

#include "common/processor/core/decode/decoder.h"
#include "common/processor/core/decode/iopdesc.h"
#include "cyclesim/core/core_config.h"
#include "cyclesim/core/core_state.h"
#include "cyclesim/core/core_stats.h"
#include "cyclesim/core/core_support.h"
#include "cyclesim/core/core_units.h"
#include "tests/unit/tsim/tsim_test_util.h"

namespace core_test {
namespace {

TEST(CoreBits, CountAndLowest) {
  const struct {
    // Zero has no set bit, so its lowest index is -1, which can't be mistaken for bit 0. In 0xF0
    // bits 4 to 7 are set, which gives a count of 4 and a lowest index of 4.
    uint32_t x;
    int count, lowest;
  } cases[] = {{0, 0, -1}, {1, 1, 0}, {0x80000000u, 1, 31}, {0xF0, 4, 4}, {0xFFFFFFFFu, 32, 0}};
  for (const auto& k : cases) {
    EXPECT_EQ(bit_count(k.x), k.count) << k.x;
    EXPECT_EQ(lowest_set_bit(k.x), k.lowest) << k.x;
  }
  ResPool pool{};
  pool.capacity = 120;
  // The amount is added to the capacity already there, 120 + 40 = 160, and does not replace it.
  ResPool_add_capacity(&pool, 40);
  EXPECT_EQ(pool.capacity, 160u);
}

// Gives the raw bit pattern of a double, because the operand fields of a record are 64-bit
// integers. A plain conversion would turn 2.0 into the integer 2, and memcpy avoids the undefined
// behaviour of reading through a cast pointer.
uint64_t Bits(double d) {
  uint64_t b;
  std::memcpy(&b, &d, sizeof b);
  return b;
}

// Every case builds its lane, record and operation afresh from zero, so a flag, busy time or
// counter seen after the call comes from that one call.
TEST(CoreValueLatency, DividesAndSquareRootsFinishEarlyOnTheirValues) {
  const double inf = std::numeric_limits<double>::infinity();
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // Times are in ticks, with 3 to a cycle. From 100 the full latency of 72 ends at 172, a
  // four-cycle early finish at 112 and a one-cycle finish at 103.
  const uint64_t cycle = 3, start = 100, latency = 24 * cycle;
  const struct Case {
    const char* label;
    bool on;
    uint32_t optype;
    uint64_t ra, rb;
    uint64_t finish;
    // Names the counter that an early finish must raise. Null means that the case runs its full
    // latency, and the checks below derive the expected flag and busy time from it.
    uint64_t StatsCounters::*counter;
  } cases[] = {
      {"divw by zero", true, OPT_DIV, 7, 0, start + 4 * cycle, &StatsCounters::vdl_div_zero},
      {"divw of zero", true, OPT_DIV, 0, 7, start + latency, nullptr},
      {"divw by zero, off", false, OPT_DIV, 7, 0, start + latency, nullptr},
      {"fdiv by zero", true, OPT_FDIV, Bits(1.0), Bits(0.0), start + cycle, &StatsCounters::vdl_fdiv},
      {"fdiv of infinity", true, OPT_FDIV, Bits(inf), Bits(2.0), start + cycle, &StatsCounters::vdl_fdiv},
      {"fdiv plain", true, OPT_FDIV, Bits(1.0), Bits(2.0), start + latency, nullptr},
      {"fsqrt of -1", true, OPT_FSQRT, 0, Bits(-1.0), start + cycle, &StatsCounters::vdl_fsqrt_neg},
      {"fsqrt of NaN", true, OPT_FSQRT, 0, Bits(nan), start + cycle, &StatsCounters::vdl_fsqrt},
      {"fsqrt of 4", true, OPT_FSQRT, 0, Bits(4.0), start + latency, nullptr},
      {"add", true, OPT_FX, 0, 0, start + latency, nullptr},
  };
  for (const Case& k : cases) {
    CycleCoreConfig c{};
    c.value_dependent_latency = k.on;
    c.td_scaling = static_cast<uint32_t>(cycle);
    InstExecuteQ lane{};
    lane.config = &c;
    InstrInfo info{};
    info.optype = k.optype;
    // The throughput is handed over in ticks already: with a scaling of 3 the value 72 still gives
    // a finish at 172, so it is not multiplied again.
    info.throughput = static_cast<uint32_t>(latency);
    StatsBucket bucket{};
    CycleThreadState thread{};
    thread.bucket = &bucket;
    IOPDesc record{};
    record.src_ra = k.ra;
    // The divisor is in src_rb. Square roots take their only operand from there too, which is why
    // their cases leave the other source at 0.
    record.src_rb = k.rb;
    CoreIOP op{};
    op.iop = &record;
    op.thread = &thread;
    EXPECT_EQ(CycleCore_value_latency(&lane, &op, &info, start), k.finish) << k.label;
    const bool early = k.counter != nullptr;
    EXPECT_EQ((op.flags & CORE_IOP_EARLY_FINISH) != 0, early) << k.label;
    // Only an early finish writes the lane's busy time. On the full latency the function returns
    // the finish and leaves the field at its initial 0.
    EXPECT_EQ(lane.busy_until, early ? k.finish : 0) << k.label;
    if (early) {
      EXPECT_EQ(bucket.c.*k.counter, 1u) << k.label;
    }
  }
}

// The counter stays at 0 while a completion is left and becomes 1 when the last one is taken.
// Entries come off at the head, so the one finishing at 5 leaves before the one finishing at 6.
TEST(CoreExecuteQueue, PoppingTheLastCompletionReleasesTheCounter) {
  Kernel kernel;
  InstExecuteQ q{};
  q.not_empty = counter_new(kernel.sim, "iq-not-empty");
  CoreIOP a{}, b{};
  a.complete_time = 5;
  a.next = &b;
  b.complete_time = 6;
  q.head = &a;
  q.tail = &b;
  EXPECT_EQ(ExecQ_pop_completion(&q), &a);
  // Popping also clears the completion time, so an operation off the list no longer carries the 5
  // it was queued with.
  EXPECT_EQ(a.complete_time, 0u);
  EXPECT_EQ(counter_value(q.not_empty), 0);
  EXPECT_EQ(ExecQ_pop_completion(&q), &b);
  EXPECT_EQ(q.tail, nullptr);
  EXPECT_EQ(counter_value(q.not_empty), 1);
  // An empty list gives null and is no error, so a caller can pop until nothing comes back.
  EXPECT_EQ(ExecQ_pop_completion(&q), nullptr);
  // The counter was made in the kernel's simulation, so it goes before the kernel is destroyed at
  // the end of the scope.
  counter_delete_force(q.not_empty);
}

// ---------------------------------------------------------------------------
// Ready lists.

struct ReadyFixture {
  // Starts with empty lists and the counter at 1, the value the list operations leave when nothing
  // is ready. At most two threads fit, as there are two lists. The operation at index i gets
  // sequence 10 * (i + 1), so index 3 is sequence 40.
  explicit ReadyFixture(uint16_t threads) {
    m.threads = threads;
    m.ready = lists;
    m.lrq_some_ready = counter_new(kernel.sim, "lrq-some-ready");
    counter_set(m.lrq_some_ready, 1);
    for (int i = 0; i < 6; ++i) {
      cores[i].sequence = 10 * static_cast<uint64_t>(i + 1);
      // These links, like the list pointer above, point into the fixture itself. A copied fixture
      // would still refer to the arrays of the one it came from, so tests use it in place.
      ops[i].iop = &cores[i];
    }
  }
  // The destructor body runs before the members are destroyed, so the kernel still exists when its
  // counter is deleted.
  ~ReadyFixture() { counter_delete_force(m.lrq_some_ready); }
  // Walks the forward links from the head, so it shows order and membership but says nothing about
  // the tail, which the tests check separately.
  std::vector<uint64_t> Seqs(int t) const {
    std::vector<uint64_t> v;
    for (MemOP* o = lists[t].head; o; o = o->ready_next) v.push_back(o->iop->sequence);
    return v;
  }
  // Gives 0 while some list holds an entry and 1 when none does.
  int32_t Ready() const { return counter_value(m.lrq_some_ready); }
  Kernel kernel;
  MMU m{};
  RRQ lists[2]{};
  CoreIOP cores[6]{};
  MemOP ops[6]{};
};

TEST(CoreReadyLists, InsertInSequenceRemoveAndFlush) {
  ReadyFixture f(1);
  // The sequences arrive as 40, 10, 30, which covers an insert into an empty list, one before the
  // head and one between two entries.
  for (int i : {3, 0, 2}) LRQ_insert_by_seq(&f.m, &f.ops[i]);
  EXPECT_EQ(f.Seqs(0), (std::vector<uint64_t>{10, 30, 40}));
  EXPECT_EQ(f.lists[0].tail, &f.ops[3]);
  EXPECT_EQ(f.Ready(), 0);
  // One flags word holds both the state bits and, from bit 32 up, a count of insertions, so a
  // change to the low bits must leave the upper half alone.
  EXPECT_EQ(f.ops[2].flags & MEMOP_QUEUED, MEMOP_QUEUED);
  EXPECT_EQ(f.ops[2].flags >> 32, 1u);  // one insertion
  // Already queued: only the counter.
  counter_set(f.m.lrq_some_ready, 1);
  LRQ_insert_by_seq(&f.m, &f.ops[2]);
  EXPECT_EQ(f.Seqs(0).size(), 3u);
  EXPECT_EQ(f.Ready(), 0);
  // Not insertable: nothing.
  f.ops[5].flags = MEMOP_NOT_INSERTABLE;
  LRQ_insert_by_seq(&f.m, &f.ops[5]);
  EXPECT_EQ(f.Seqs(0).size(), 3u);
  // Removing the head wakes the queue; emptying it lets it sleep.
  counter_set(f.m.lrq_some_ready, 1);
  LRQ_remove(&f.m, &f.ops[0]);
  EXPECT_EQ(f.Ready(), 0);
  EXPECT_EQ(f.ops[0].flags & MEMOP_QUEUED, 0u);
  // Taking out the last entry has to move the tail back to its predecessor, here from sequence 40
  // to 30.
  LRQ_remove(&f.m, &f.ops[3]);
  EXPECT_EQ(f.lists[0].tail, &f.ops[2]);
  LRQ_remove(&f.m, &f.ops[2]);
  EXPECT_EQ(f.lists[0].head, nullptr);
  EXPECT_EQ(f.Ready(), 1);
  // A flush from a sequence older than every entry empties the list.
  for (int i : {1, 4}) LRQ_insert_by_seq(&f.m, &f.ops[i]);
  LRQ_flush_from_seq(&f.m, 0, 1);
  EXPECT_EQ(f.lists[0].head, nullptr);
  // The mark must go with the entry: an insert of an operation still marked as queued touches only
  // the counter, so it could never enter the list again.
  EXPECT_EQ(f.ops[4].flags & MEMOP_QUEUED, 0u);
  EXPECT_EQ(f.Ready(), 1);
  // A flush from the middle keeps the older ones.
  for (int i : {0, 1, 4}) LRQ_insert_by_seq(&f.m, &f.ops[i]);
  // The bound is inclusive. Of 10, 20 and 50 a flush from 20 removes 20 and 50, and the tail falls
  // back to 10.
  LRQ_flush_from_seq(&f.m, 0, 20);
  EXPECT_EQ(f.Seqs(0), (std::vector<uint64_t>{10}));
  EXPECT_EQ(f.lists[0].tail, &f.ops[0]);
}

TEST(CoreReadyLists, TwoThreadsSleepOnlyWhenBothListsAreEmpty) {
  ReadyFixture f(2);
  f.ops[0].thread_index = 0;
  f.ops[1].thread_index = 1;
  // The operation's thread_index picks the list, while both lists share one counter.
  LRQ_insert_by_seq(&f.m, &f.ops[0]);
  LRQ_insert_by_seq(&f.m, &f.ops[1]);
  EXPECT_EQ(f.Seqs(1), (std::vector<uint64_t>{20}));
  LRQ_remove(&f.m, &f.ops[0]);
  // Thread 0 has nothing left, but sequence 20 still waits in the other list. Setting the counter
  // here would hide that entry.
  EXPECT_EQ(f.Ready(), 0);
  LRQ_remove(&f.m, &f.ops[1]);
  EXPECT_EQ(f.Ready(), 1);
}

TEST(CoreSplitAccess, SecondPartAndBack) {
  // With status 2 the second part takes its address from ra2 and counts as a page crossing. With
  // status 1 it runs on from the first: 0x51FFD + 3 = 0x52000.
  for (uint16_t kind : {1, 2}) {
    StatsBucket bucket{};
    CycleThreadState thread{};
    thread.bucket = &bucket;
    CoreIOP iop{};
    iop.thread = &thread;
    MemOP op{};
    op.iop = &iop;
    op.status = kind;
    op.total_length = 8;
    op.first_length = 3;
    op.length = 8;
    op.ea = 0x1FFD;
    op.ra = 0x51FFD;
    op.ra2 = 0x90000;
    // The result equals first_length. Of the 8 bytes 3 lie below 0x2000, which leaves 5 for the
    // second part.
    EXPECT_EQ(MemOp_second_part(&op), 3);
    EXPECT_EQ(op.length, 5);
    EXPECT_EQ(op.ea, 0x2000u);
    EXPECT_EQ(op.ra, kind == 2 ? 0x90000u : 0x52000u) << kind;
    EXPECT_EQ(bucket.w.cross_pages, kind == 2 ? 1u : 0u) << kind;
    // The test sets the mark itself, as going back to the first part has to clear it and restore
    // both addresses and the full length of 8.
    op.flags |= MEMOP_SECOND_PART;
    MemOp_first_part(&op);
    EXPECT_EQ(op.length, 8);
    EXPECT_EQ(op.ea, 0x1FFDu);
    EXPECT_EQ(op.ra, 0x51FFDu);
    EXPECT_EQ(op.ra2, 0x90000u);
    EXPECT_EQ(op.flags & MEMOP_SECOND_PART, 0u);
  }
}

TEST(CoreStatsLayout, HistogramWordsCoverEveryQueue) {
  CycleCoreConfig c{};
  ConfigIQInfo iqs[3]{};
  iqs[0].size = 20;
  iqs[1].size = 1;
  iqs[2].size = 6;
  c.iqs = iqs;
  c.num_iqs = 3;
  c.gct_size = 200;
  c.dispatch_buffers = 6;
  c.lrq_vsize = 64;
  c.srq_vsize = 16;
  c.max_tlb_walks = 2;
  // There is one word per entry of each structure and none extra for an empty one. The three issue
  // queues add 27, and the whole comes to 315.
  EXPECT_EQ(ThreadStats_histogram_words(&c), 200u + 6 + 20 + 1 + 6 + 64 + 16 + 2);
}

}  // namespace
}  // namespace core_test

namespace core_test {
namespace {

TEST(CoreIssueChoice, MapWordsChooseTheirQueue) {
  CycleCoreConfig c{};
  c.num_iqs = 4;
  // Use is the sum of used and reserved over both of their elements, so the four queues stand at
  // 5, 3, 3 and 9. A reserved slot counts like a filled one.
  InstIssueQ iqs[4]{};
  iqs[0].used[0] = 5;
  iqs[1].used[0] = 2;
  iqs[1].reserved[1] = 1;  // 3
  iqs[2].used[1] = 3;      // 3
  iqs[3].used[0] = 9;
  const struct Case {
    const char* label;
    // A word marked as one queue holds it in the upper half. A word marked as two holds the first
    // there and the second in the low half. An unmarked word is a bit mask: 0x0D allows queues 0,
    // 2 and 3, of which 2 is the least used.
    uint32_t word;
    int queue;
  } cases[] = {
      {"one queue", IQMAP_ONE | (3u << 16), 3},
      {"the less used of two", IQMAP_TWO | (0u << 16) | 1u, 1},
      {"a tie takes the first", IQMAP_TWO | (2u << 16) | 1u, 2},
      {"the least used of a mask", 0x0Du, 2},
      {"an empty mask", 0u, -1},
      {"a queue past the core's", IQMAP_ONE | (4u << 16), -1},
  };
  for (const Case& k : cases) EXPECT_EQ(IssueQueue_choose(&c, iqs, k.word, nullptr, 0, nullptr), k.queue) << k.label;
  // With iq_toggle the pair is taken in turns by unit class.
  c.iq_toggle = true;
  IssueQChoice choice{};
  const uint32_t pair = IQMAP_TWO | (0u << 16) | 1u;
  std::vector<int> got;
  // Each class keeps its own turn. Class 2 gets 0, then 1; class 3 starts at 0 by itself; class 2
  // then returns to 0. A single shared turn would end in 1. Use plays no part, or queue 1 would
  // win each time.
  for (uint8_t cls : {2, 2, 3, 2}) got.push_back(IssueQueue_choose(&c, iqs, pair, nullptr, cls, &choice));
  EXPECT_EQ(got, (std::vector<int>{0, 1, 0, 0}));
  // With per-thread issue queues, the thread's.
  c.per_thread_issueq = true;
  CycleCoreState core{};
  CycleThreadState threads[2]{};
  core.threads = threads;
  threads[1].core = &core;
  CoreIOP op{};
  op.thread = &threads[1];
  // The operation leads to its thread, and the thread through its core to the array where it
  // stands at index 1. iq_toggle is still on, yet no choice record is passed.
  EXPECT_EQ(IssueQueue_choose(&c, iqs, pair, &op, 0, nullptr), 1);
}

// At time 10 with 2 ticks to a cycle the next cycle is 12. A wake at 13 leaves the bypass open and
// one at exactly 12 closes it; with the option off even an empty wake list does not help.
TEST(CoreIssueChoice, BypassWhenNothingWakesNextCycle) {
  CycleCoreConfig c{};
  c.td_scaling = 2;
  c.d1_issue_bypass = true;
  InstIssueQ q{};
  EXPECT_EQ(IssueQueue_may_bypass(&q, &c, 10), 1);
  IssueQElm e{};
  q.wake_head = &e;
  e.ready_time = 13;
  EXPECT_EQ(IssueQueue_may_bypass(&q, &c, 10), 1);
  e.ready_time = 12;
  EXPECT_EQ(IssueQueue_may_bypass(&q, &c, 10), 0);
  c.d1_issue_bypass = false;
  q.wake_head = nullptr;
  EXPECT_EQ(IssueQueue_may_bypass(&q, &c, 10), 0);
}

TEST(CoreExecuteQueue, RingRemoval) {
  const struct Case {
    const char* label;
    int remove;  // element index in ring order
    std::vector<int> left;
    // The tail is the position after the last entry. Removing the head moves the head from 6 to 7;
    // removing any other entry closes the gap from behind, and the tail goes from 1 to 0.
    uint8_t head, tail;
  } cases[] = {
      {"the head", 0, {1, 2}, 7, 1},
      {"the middle", 1, {0, 2}, 6, 0},
      {"the last", 2, {0, 1}, 6, 0},
  };
  for (const Case& k : cases) {
    Kernel kernel;
    InstExecuteQ q{};
    IssueQElm* slots[8]{};
    IssueQElm e[3]{};
    CoreIOP ops[3]{};
    q.ring = slots;
    // Positions wrap by this mask, so the number of slots must be a power of two, here 8.
    q.ring_mask = 7;
    q.ring_used = counter_new(kernel.sim, "iq-is-used");
    // A ring that wraps: positions 6, 7, 0.
    q.ring_head = 6;
    q.ring_tail = 1;
    q.ring_count = 3;
    for (int i = 0; i < 3; ++i) {
      e[i].iop = &ops[i];
      ops[i].exec_queue = &q;
      slots[(6 + i) & 7] = &e[i];
    }
    EXPECT_EQ(ExecQ_ring_remove(&q, &ops[k.remove]), 1) << k.label;
    EXPECT_EQ(ops[k.remove].exec_queue, nullptr) << k.label;
    // This has to stop the test on a mismatch, as the loop below reads exactly two expected
    // entries.
    ASSERT_EQ(q.ring_count, 2) << k.label;
    EXPECT_EQ(q.ring_head, k.head) << k.label;
    EXPECT_EQ(q.ring_tail, k.tail) << k.label;
    for (int j = 0; j < 2; ++j) EXPECT_EQ(slots[(q.ring_head + j) & 7], &e[k.left[j]]) << k.label << j;
    CoreIOP stranger{};
    // An operation that is not in the ring gives 0, so the result tells a removal from a miss.
    EXPECT_EQ(ExecQ_ring_remove(&q, &stranger), 0) << k.label;
    counter_delete_force(q.ring_used);
  }
  // The last entry empties the ring and releases its counter.
  Kernel kernel;
  InstExecuteQ q{};
  IssueQElm* slots[2]{};
  IssueQElm e{};
  CoreIOP op{};
  e.iop = &op;
  slots[1] = &e;
  q.ring = slots;
  q.ring_mask = 1;
  q.ring_head = 1;
  // The entry is in the last slot of two, so the head must wrap from 1 to 0, where the tail
  // already is.
  q.ring_count = 1;
  q.ring_used = counter_new(kernel.sim, "iq-is-used");
  EXPECT_EQ(ExecQ_ring_remove(&q, &op), 1);
  EXPECT_EQ(q.ring_count, 0);
  EXPECT_EQ(q.ring_head, 0);
  EXPECT_EQ(counter_value(q.ring_used), 1);
  counter_delete_force(q.ring_used);
}

}  // namespace
}  // namespace core_test

namespace core_test {
namespace {

// A store queue of five entries (sequences 10 to 50), threads 0, 1, 0, 0, 1;
// the load asks as thread 0 with sequence 35.
TEST(CoreStoreQueueSearch, OlderEntriesOfTheThreadOnly) {
  struct Entry {
    uint8_t thread;
    uint64_t flags, address, match;
  };
  const struct Case {
    const char* label;
    Entry entries[5];
    // The expected results of the three searches, in the order in which they are called below.
    int flagged, same_line, masked;
  } cases[] = {
      {"nothing older of the thread matches",
       {{0, 0, 0x1000, 0}, {1, MEMOP_RESERVATION, 0x2000, 0}, {0, 0, 0x3000, 0}, {0, MEMOP_RESERVATION, 0x2000, 0},
        {1, 0, 0x2000, 0}},
       0, 0, 0},
      {"an older reservation of the thread",
       {{0, MEMOP_RESERVATION, 0x1000, 0}, {1, 0, 0, 0}, {0, 0, 0x3000, 0}, {0, 0, 0, 0}, {1, 0, 0, 0}},
       1, 0, 0},
      {"an older store in the line",
       {{0, 0, 0x1000, 0}, {1, 0, 0, 0}, {0, 0, 0x2070, 0}, {0, 0, 0x2000, 0}, {1, 0, 0, 0}},
       0, 1, 0},
      {"a matchable store agreeing under the mask",
       {{0, MEMOP_MATCHABLE, 0x1000, 0x11AA0000BBBB1234ull}, {1, 0, 0, 0}, {0, 0, 0x3000, 0}, {0, 0, 0, 0},
        {1, 0, 0, 0}},
       0, 0, 1},
      {"a matchable store differing under the mask",
       {{0, MEMOP_MATCHABLE, 0x1000, 0x11AB000000001234ull}, {1, 0, 0, 0}, {0, 0, 0x3000, 0}, {0, 0, 0, 0},
        {1, 0, 0, 0}},
       0, 0, 0},
  };
  for (const Case& k : cases) {
    CycleCoreConfig c{};
    // With lines of 128 bytes the load at 0x2040 shares 0x2000 to 0x207F with the store at 0x2070.
    c.l1d_line_size = 128;
    MMU m{};
    m.config = &c;
    CoreIOP iops[6]{};
    MemOP ops[6]{};
    for (int i = 0; i < 5; ++i) {
      iops[i].sequence = 10 * static_cast<uint64_t>(i + 1);
      ops[i].iop = &iops[i];
      ops[i].thread_index = k.entries[i].thread;
      ops[i].flags = k.entries[i].flags;
      ops[i].address = k.entries[i].address;
      ops[i].match = k.entries[i].match;
      // The list runs from the oldest entry to the youngest, so its head has the lowest sequence.
      ops[i].next = i < 4 ? &ops[i + 1] : nullptr;
    }
    m.srq_head = &ops[0];
    // Of thread 0's entries 10 and 30 are older than 35, and 40 is younger. Sequence 20 is older
    // too but belongs to thread 1, so it must not count.
    iops[5].sequence = 35;
    ops[5].iop = &iops[5];
    ops[5].address = 0x2040;
    // The difference between BBBB and CCCC in bits 16 to 31 is ignored, while 11AA against 11AB in
    // the top 16 bits prevents a match.
    ops[5].match = 0x11AA0000CCCC1234ull;
    EXPECT_EQ(SRQ_older_flagged(&m, &ops[5]), k.flagged) << k.label;
    EXPECT_EQ(SRQ_older_same_line(&m, &ops[5]), k.same_line) << k.label;
    EXPECT_EQ(SRQ_older_masked_match(&m, &ops[5]), k.masked) << k.label;
    EXPECT_EQ(SRQ_head_older(&m, &ops[5]), 1) << k.label;
    // Now the load is older than the head's sequence 10, so the same question gives 0.
    iops[5].sequence = 5;
    EXPECT_EQ(SRQ_head_older(&m, &ops[5]), 0) << k.label;
  }
}

}  // namespace
}  // namespace core_test
