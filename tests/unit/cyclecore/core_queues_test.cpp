// The queue operations of the core's units on small hand-made records: the
// reorder-queue reservations with a flush while waiting, the execute
// queue's completion order, the issue-queue releaser, the fetch and decode
// pickers with the instruction-cache miss queue, and the rename map with
// its pools and source routines.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/processor/core/decode/iopdesc.h"
#include "common/processor/core/processor.h"
#include "common/utils/fast_malloc.h"
#include "common/utils/tracked_alloc.h"
#include "cyclesim/core/core_config.h"
#include "cyclesim/core/front/core_fetch.h"
#include "cyclesim/core/issue/core_regmap.h"
#include "cyclesim/core/core_state.h"
#include "cyclesim/core/core_stats.h"
#include "cyclesim/core/core_units.h"
#include "tests/unit/tsim/tsim_test_util.h"

namespace core_test {
namespace {

// ---------------------------------------------------------------------------
// Reservations.

TEST(CoreReorderQueues, AReservationWaitsForRoomAndIsLostToAFlush) {
  enum Queue { LRQ, SRQ };
  // A reservation waits when reserved plus used reaches the size: 1 + 2 of 4 goes through at once,
  // 2 + 2 of 4 waits. A flushed wait returns 0 and leaves the reserved count as it was, so the
  // "full store, flushed" row ends at 3 and not 4.
  const struct Case {
    const char* label;
    Queue queue;
    uint16_t reserved, used, size;
    bool flushed;  // the operation is flushed and reused while it waits
    int result;
    uint16_t reserved_after;
  } cases[] = {
      {"load room", LRQ, 1, 2, 4, false, 1, 2},
      {"store room", SRQ, 0, 0, 1, false, 1, 1},
      {"full load, released", LRQ, 2, 2, 4, false, 1, 3},
      {"full store, released", SRQ, 3, 1, 4, false, 1, 4},
      {"full store, flushed", SRQ, 3, 1, 4, true, 0, 3},
      {"full load, flushed", LRQ, 0, 4, 4, true, 0, 0},
  };
  for (const Case& k : cases) {
    Kernel kernel;
    MMU m{};
    m.lrq_not_full = counter_new(kernel.sim, "lrq-not-full");
    m.srq_not_full = counter_new(kernel.sim, "srq-not-full");
    // A reference, so the check after the run reads the field the reserve call changed, whichever
    // of the two queues the case uses.
    uint16_t& reserved = k.queue == LRQ ? m.lrq_reserved : m.srq_reserved;
    (k.queue == LRQ ? m.lrq_vused : m.srq_vused) = k.used;
    (k.queue == LRQ ? m.lrq_vsize : m.srq_vsize) = k.size;
    reserved = k.reserved;
    CoreIOP op{};
    // The sequence number is the operation's identity while it waits; changing 7 to 8 below is how
    // the test plays a flush and reuse of the same record.
    op.sequence = 7;
    int result = -1;
    kernel.spawn("dispatch", [&] {
      result = k.queue == LRQ ? MMU_LRQ_reserve(&m, &op) : MMU_SRQ_reserve(&m, &op);
      kernel.mark("done");
    });
    // No entry is freed here; only the counter is set. The wake alone therefore completes the
    // reservation in the released rows, with used and size unchanged.
    kernel.spawn("release", [&] {
      current_delay_ticks(5);
      // The sequence must change before the counter is set, because the waiter compares it once it
      // wakes.
      if (k.flushed) op.sequence = 8;
      counter_set(k.queue == LRQ ? m.lrq_not_full : m.srq_not_full, 0);
    });
    kernel.run();
    EXPECT_EQ(result, k.result) << k.label;
    EXPECT_EQ(reserved, k.reserved_after) << k.label;
    // The same full test as the reservation, worked out from the inputs, tells whether the call
    // should finish at tick 0 or only after the release at tick 5.
    const bool waited = static_cast<uint32_t>(k.reserved) + k.used >= k.size;
    EXPECT_EQ(kernel.trace(), waited ? "done@5" : "done@0") << k.label;
    // Both counters are made anew from each case's kernel, so they are deleted while that kernel
    // still exists.
    counter_delete_force(m.lrq_not_full);
    counter_delete_force(m.srq_not_full);
  }
}

TEST(CoreReorderQueues, WaitingForRoomWantsThreeFree) {
  // With size 4, an empty queue passes at once, while one used entry, which leaves three free,
  // already waits until the wake at tick 3. No reservation is counted by hand in these rows.
  const struct {
    uint16_t used, size;
    bool flushed;
    int result;
    const char* trace;
  } cases[] = {{0, 4, false, 1, "done@0"}, {1, 4, false, 1, "done@3"}, {1, 4, true, 0, "done@3"}};
  for (const auto& k : cases) {
    Kernel kernel;
    MMU m{};
    m.srq_not_full = counter_new(kernel.sim, "srq-not-full");
    m.srq_vused = k.used;
    m.srq_vsize = k.size;
    CoreIOP op{};
    int result = -1;
    kernel.spawn("w", [&] {
      result = MMU_SRQ_wait_room(&m, &op);
      kernel.mark("done");
    });
    kernel.spawn("r", [&] {
      current_delay_ticks(3);
      // The operation starts zeroed, so its sequence goes from 0 to 1; any change during the wait
      // makes the call return 0.
      if (k.flushed) ++op.sequence;
      // The room is made before the wake, so a waiter that looks at the queue again finds all four
      // entries free.
      m.srq_vused = 0;
      counter_set(m.srq_not_full, 0);
    });
    kernel.run();
    EXPECT_EQ(result, k.result) << k.used << k.flushed;
    EXPECT_EQ(kernel.trace(), k.trace);
    counter_delete_force(m.srq_not_full);
  }
}

// ---------------------------------------------------------------------------
// Execute queues.

struct LaneFixture {
  explicit LaneFixture(bool in_order) {
    config.in_order_complete = in_order;
    // One cycle is two ticks here, which is why in-order completions that would collide end up 2
    // apart in the expected times.
    config.td_scaling = 2;
    q.config = &config;
    q.idle = 1;
    q.not_empty = counter_new(kernel.sim, "iq-not-empty");
    // Raised to 1 first, so that the 0 read after the insertions shows that inserting lowered it.
    counter_set(q.not_empty, 1);
    // The job body is empty, so nothing takes entries off the list and the test can inspect it as
    // the insertions left it.
    q.complete_job = kernel.spawn("inst-eq", [] {});
  }
  // The destructor body runs before the members are destroyed, so the kernel that owns the
  // simulation is still alive when the counter goes.
  ~LaneFixture() { counter_delete_force(q.not_empty); }
  std::vector<uint64_t> Times() const {
    std::vector<uint64_t> v;
    for (CoreIOP* o = q.head; o; o = o->next) v.push_back(o->complete_time);
    return v;
  }
  Kernel kernel;
  CycleCoreConfig config{};
  InstExecuteQ q{};
};

// In order, an operation never completes before or with the one ahead of it: a time of 4 after 10
// is moved to 10 + 2 = 12. Out of order, times are kept and the list is sorted, with equal times
// in arrival order, so the last 10 lands behind the other two and before 12.
TEST(CoreExecuteQueue, CompletionListIsOrderedByTime) {
  const struct Case {
    const char* label;
    bool in_order;
    std::vector<uint64_t> times;
    std::vector<uint64_t> order;  // completion times from the head
    std::vector<int> who;         // which insertion sits where
  } cases[] = {
      {"in order, one time", true, {10, 10}, {10, 12}, {0, 1}},
      {"in order, earlier after later", true, {10, 4}, {10, 12}, {0, 1}},
      {"out of order, equal keep arrival", false, {10, 10, 6, 12, 10}, {6, 10, 10, 10, 12}, {2, 0, 1, 4, 3}},
  };
  for (const Case& k : cases) {
    LaneFixture f(k.in_order);
    // Sized before the first insertion and not resized afterwards, since the queue links these
    // elements by address.
    std::vector<CoreIOP> ops(k.times.size());
    for (size_t i = 0; i < ops.size(); ++i) ExecuteQueue_insert(&f.q, &ops[i], k.times[i]);
    EXPECT_EQ(f.Times(), k.order) << k.label;
    int at = 0;
    for (CoreIOP* o = f.q.head; o; o = o->next, ++at) {
      // The distance from the start of the array is the insertion number of the operation, which
      // tells apart entries with equal times.
      EXPECT_EQ(o - ops.data(), k.who[at]) << k.label << " place " << at;
      EXPECT_EQ(o->exec_queue, &f.q) << k.label;
    }
    EXPECT_EQ(f.q.tail, &ops[k.who.back()]) << k.label;
    EXPECT_EQ(counter_value(f.q.not_empty), 0) << k.label;
  }
}

// ---------------------------------------------------------------------------
// The issue-queue releaser.

TEST(CoreReleaser, EqualTimesChainBehindTheFirst) {
  // Five insertions give four list nodes. The second entry of time 10, e[3], hangs on the chain of
  // e[0] and takes no place of its own, so the list reads 5, 10, 15, 20.
  IQRelease r{};
  IQReleaseEntry e[5]{};
  const uint64_t times[5] = {10, 5, 20, 10, 15};
  for (int i = 0; i < 5; ++i) {
    e[i].time = times[i];
    Releaser_insert(&r, &e[i]);
  }
  std::vector<uint64_t> nodes;
  for (IQReleaseEntry* n = r.head; n; n = n->next) nodes.push_back(n->time);
  EXPECT_EQ(nodes, (std::vector<uint64_t>{5, 10, 15, 20}));
  EXPECT_EQ(e[0].chain, &e[3]);
  EXPECT_EQ(r.tail, &e[2]);
  // Entry 15 was inserted last, between 10 and 20, so the back links on both sides of it must have
  // been mended.
  EXPECT_EQ(e[4].prev, &e[0]);
  EXPECT_EQ(e[2].prev, &e[4]);
}

TEST(CoreReleaser, IssueMovesTheReleaseOfPipesSharingALane) {
  const uint64_t u = 2, t = 40;
  // Issue happens at tick 40 with two ticks per cycle. Issued lanes 5 and 6 look at releases one
  // cycle back, tick 38, and react to lanes 4 and 5 but not 2; issued lanes 1 and 2 look two
  // cycles back, tick 36, and react to lane 1 but not 4. A match delays the release by 4 or 5
  // cycles, that is 8 or 10 ticks.
  const struct Case {
    const char* label;
    uint16_t issued_lane;
    uint64_t entry_time;
    uint16_t chained_lane;
    uint64_t delay;
    uint64_t adjusts;
  } cases[] = {
      {"lane above 3, lane 4 one cycle back", 6, t - u, 4, 4 * u, 1},
      {"lane above 3, lane 5 one cycle back", 5, t - u, 5, 4 * u, 1},
      {"lane above 3, lane 2 one cycle back", 6, t - u, 2, 0, 0},
      {"low lane, lane 1 two cycles back", 1, t - 2 * u, 1, 5 * u, 1},
      {"low lane, lane 4 two cycles back", 2, t - 2 * u, 4, 0, 0},
      {"no entry of that time", 1, t - u, 1, 0, 0},
  };
  for (const Case& k : cases) {
    CycleCoreConfig config{};
    config.td_scaling = static_cast<uint32_t>(u);
    CycleCoreState core{};
    core.config = &config;
    StatsBucket bucket{};
    CycleThreadState thread{};
    thread.bucket = &bucket;
    InstExecuteQ issued{}, other{};
    issued.lane = k.issued_lane;
    other.lane = k.chained_lane;
    CoreIOP op{}, earlier{};
    op.thread = &thread;
    earlier.exec_queue = &other;
    // The first entry has no operation, so the matching lane can only come from the one chained
    // behind it. The delay is still expected on the first entry, which stands for the whole chain.
    IQReleaseEntry first{}, chained{};
    // Equal times make the second insertion chain behind the first.
    first.time = chained.time = k.entry_time;
    chained.iop = &earlier;
    Releaser_insert(&core.iq_release, &first);
    Releaser_insert(&core.iq_release, &chained);
    IQRelease_adjust_on_issue(&core, &op, &issued, t);
    EXPECT_EQ(first.delay, k.delay) << k.label;
    EXPECT_EQ(bucket.c.iq_reuse_adjusts, k.adjusts) << k.label;
    // This count rises on each adjusting call, also when no release is moved, unlike the adjust
    // count above.
    EXPECT_EQ(bucket.c.iq_reuse_fp, 1u) << k.label;
  }
}

// ---------------------------------------------------------------------------
// Fetch and decode pickers.

struct FetchFixture {
  // The thread count must be a power of two, because the masks are formed as threads - 1, and at
  // most 4, the length of the arrays below.
  FetchFixture(uint32_t threads) {
    config.num_threads = threads;
    config.dispatch_can_stall = true;
    core.config = &config;
    core.threads = cycle;
    core.num_threads = threads;
    core.top_priority = 6;
    for (uint32_t i = 0; i < threads; ++i) {
      cycle[i].core = &core;
      cycle[i].config = &config;
      cycle[i].ifb = &buffers[i];
      // Each buffer gets a ring of a single entry, so a test must not put more than one entry in a
      // thread's buffer.
      buffers[i].ring = &entries[i];
      cycle[i].bucket = &buckets[i];
    }
    unit.first_thread = cycle;
    unit.thread_mask = static_cast<uint16_t>(threads - 1);
    unit.fetch_slots = static_cast<uint16_t>(threads);
    unit.not_all_stalled = counter_new(kernel.sim, "ifu-not-all-stalled");
    decode.first_thread = cycle;
    decode.thread_mask = threads - 1;
    decode.candidates = candidates;
  }
  ~FetchFixture() { counter_delete_force(unit.not_all_stalled); }
  // Puts one fetched entry in the thread's buffer that may be decoded from the given time on.
  // Until this is called the buffer counts as empty and the decode pickers pass the thread by.
  void Ready(uint32_t t, uint64_t when) {
    buffers[t].used = 1;
    entries[t].ready_time = when;
  }
  // Turns the picked thread into its number, with -1 for no pick, so that results compare as plain
  // integers.
  int Index(const CycleThreadState* t) const { return t ? static_cast<int>(t - cycle) : -1; }

  // The constructor stores the addresses of these members in one another, so a fixture must be
  // built in place; a copy would point into the object it was copied from.
  Kernel kernel;
  CycleCoreConfig config{};
  CycleCoreState core{};
  CycleThreadState cycle[4]{};
  IFetchBuffer buffers[4]{};
  IFBEntry entries[4]{};
  StatsBucket buckets[4]{};
  IFetchUnit unit{};
  IDUInfo decode{};
  CycleThreadState* candidates[4]{};
};

TEST(CoreFetchPickers, RandomOfTwoStartsFromTheReloadedRegister) {
  FetchFixture f(2);
  // A register of 0 forces a reload on the next pick.
  f.unit.random_bits = 0;
  // 0xDD22: bit 0 is 0, then 1.
  EXPECT_EQ(f.Index(IFU_pick_random_of_two(&f.unit, 0)), 0);
  // One pick uses one bit: 0xDD22 shifted right is 0x6E91, which is odd, so the next pick starts
  // with thread 1.
  EXPECT_EQ(f.unit.random_bits, 0xDD22 >> 1);
  EXPECT_EQ(f.Index(IFU_pick_random_of_two(&f.unit, 0)), 1);
  EXPECT_EQ(f.unit.last_choice, 1);
  // A stalled first choice tries the other; both stalled give none.
  f.cycle[0].fetch_stall = 3;
  // Cleared again, so the first choice is once more thread 0, which is now stalled.
  f.unit.random_bits = 0;
  EXPECT_EQ(f.Index(IFU_pick_random_of_two(&f.unit, 0)), 1);
  // A resume time of 50 seen from time 0 keeps the thread out just as a stall code does.
  f.cycle[1].resume_time = 50;
  EXPECT_EQ(IFU_pick_random_of_two(&f.unit, 0), nullptr);
}

TEST(CoreFetchPickers, OneThreadAndRoundRobin) {
  // The single-thread picker looks at thread 0 alone and gives none when that is stalled, even if
  // thread 1 could fetch. A stall code, a resume time after the current time 5 and a full buffer
  // each rule a thread out.
  const struct Case {
    const char* label;
    uint8_t stall[2];
    uint64_t resume[2];
    uint8_t full[2];
    int only, rr;  // thread picked, -1 none
    int32_t stalled_counter;  // "ifu-not-all-stalled" after both
  } cases[] = {
      {"both ready", {0, 0}, {0, 0}, {0, 0}, 0, 1, 0},
      {"first stalled", {4, 0}, {0, 0}, {0, 0}, -1, 1, 1},
      {"second resumes later", {0, 0}, {0, 9}, {0, 0}, 0, 0, 0},
      {"second buffer full", {0, 0}, {0, 0}, {0, 1}, 0, 0, 0},
      {"both stalled", {1, 2}, {0, 0}, {0, 0}, -1, -1, 1},
  };
  for (const Case& k : cases) {
    FetchFixture f(2);
    for (int i = 0; i < 2; ++i) {
      f.cycle[i].fetch_stall = k.stall[i];
      f.cycle[i].resume_time = k.resume[i];
      f.buffers[i].full = k.full[i];
    }
    EXPECT_EQ(f.Index(IFU_pick_only_thread(&f.unit, 5)), k.only) << k.label;
    // The round robin starts with the thread after the position, so with position 0 and both
    // threads ready it picks thread 1.
    f.unit.rr_position = 0;
    EXPECT_EQ(f.Index(IFU_pick_round_robin(&f.unit, 5)), k.rr) << k.label;
    // In the "first stalled" row this reads 1 although the round-robin call just before it found a
    // thread.
    EXPECT_EQ(counter_value(f.unit.not_all_stalled), k.stalled_counter) << k.label;
  }
}

TEST(CoreDecodePickers, PrioritiesFourAndTwoGiveTurnsOneAndFour) {
  FetchFixture f(2);
  ThreadState threads[2]{};
  ProcessorState processor{};
  // Setting a priority takes a ThreadState, so both are tied to the core through the processor and
  // carry the index of their cycle thread.
  processor.cycle_core = &f.core;
  for (uint32_t i = 0; i < 2; ++i) {
    threads[i].processor = &processor;
    threads[i].index = i;
    f.cycle[i].thread = &threads[i];
  }
  // The fixture's value of 6 is above both priorities used here; starting from 0 lets the calls
  // below establish the top, 4.
  f.core.top_priority = 0;
  CycleThread_set_priority(&threads[0], 4);
  CycleThread_set_priority(&threads[1], 2);
  // Checked after both calls: the thread at the top priority steps by 1, the one two levels lower
  // by 4, which is 2 to the power of the difference.
  EXPECT_EQ(f.cycle[0].step_size, 1u);
  EXPECT_EQ(f.cycle[1].step_size, 4u);
  f.Ready(0, 0);
  f.Ready(1, 0);
  // The first thread every round, the second every fourth round.
  std::string turns;
  // Ten calls make two groups of five, four turns for thread 0 and then one for thread 1, which
  // gives the 8 and 2 counted below under each thread's own priority.
  for (int call = 0; call < 10; ++call) turns += std::to_string(f.Index(IDU_pick_by_priority(&f.decode, 0)));
  EXPECT_EQ(turns, "0000100001");
  EXPECT_EQ(f.buckets[0].c.smt_priority[4], 8u);
  EXPECT_EQ(f.buckets[1].c.smt_priority[2], 2u);
}

TEST(CoreDecodePickers, OneThreadAndRoundRobin) {
  FetchFixture f(4);
  CycleThreadState* only = &f.cycle[0];
  EXPECT_EQ(IDU_pick_only_thread(&only, 5), nullptr);  // nothing fetched
  f.Ready(0, 6);
  EXPECT_EQ(IDU_pick_only_thread(&only, 5), nullptr);  // not ready yet
  EXPECT_EQ(IDU_pick_only_thread(&only, 6), only);
  // A decode block holds the thread back even though its entry is ready.
  f.cycle[0].decode_block = 2;
  EXPECT_EQ(IDU_pick_only_thread(&only, 6), nullptr);
  f.cycle[0].decode_block = 0;
  f.Ready(2, 0);
  // The search begins one past the position, and 3 + 1 wraps to 0 under the mask of 3. The second
  // pick starts at 1, finds threads 1 and 3 without entries, and so gives 2.
  f.decode.position = 3;
  EXPECT_EQ(f.Index(IDU_pick_round_robin(&f.decode, 6)), 0);
  EXPECT_EQ(f.Index(IDU_pick_round_robin(&f.decode, 6)), 2);
  EXPECT_EQ(f.decode.position, 2u);
  f.decode.position = 3;
  EXPECT_EQ(f.Index(IDU_pick_round_robin_stepping(&f.decode, 6)), 0);
  EXPECT_EQ(f.decode.position, 0u);
  // Time goes back to 5, when the entry of thread 0, ready at 6, does not count; thread 2 is the
  // only candidate.
  EXPECT_EQ(f.Index(IDU_pick_round_robin_stepping(&f.decode, 5)), 2);
}

TEST(CoreBlockStates, ReasonsMapToDecodeBlocks) {
  // Reasons 14 to 16 set blocks 1 to 3 and leave the resume time alone. Reasons 3 and 1 clear the
  // block, and reason 1 also moves the resume time: 8 becomes 10, while 7 gives 9 and then 8.
  const struct {
    int reason;
    uint64_t resume_before;
    uint8_t block;
    uint64_t resume;
  } cases[] = {{14, 7, 1, 7}, {15, 7, 2, 7}, {16, 7, 3, 7}, {3, 7, 0, 7}, {1, 8, 0, 10}, {1, 7, 0, 8}};
  for (const auto& k : cases) {
    CycleThreadState t{};
    // Starts blocked, so the rows that expect 0 show that the old block is really cleared.
    t.decode_block = 3;
    t.resume_time = k.resume_before;
    CycleThread_set_block_state(&t, k.reason);
    EXPECT_EQ(t.decode_block, k.block) << k.reason;
    EXPECT_EQ(t.resume_time, k.resume) << k.reason;  // two cycles later, rounded down to even
  }
  CycleThreadState t{};
  t.decode_block = 1;
  CycleThread_clear_block_state(&t);
  EXPECT_EQ(t.decode_block, 0);
  CycleThread_set_fetch_stall(&t, 9);
  EXPECT_EQ(t.fetch_stall, 9);
}

// ---------------------------------------------------------------------------
// The instruction-cache miss queue.

int g_sent = 0;
// Takes the place of the cache: counts the request and returns 1 for accepted. The count is global
// because a plain function used as a hook has no other place to keep it.
int Accept(CycleThreadState*, const MemAccess*) { return ++g_sent, 1; }

TEST(CoreICacheMissQueue, MissesAreQueuedMergedOrDropped) {
  Kernel kernel;
  FetchFixture f(2);
  auto* info = static_cast<IFU_ICInfo*>(Tracked_Calloc(sizeof(IFU_ICInfo), sizeof(IFU_ICInfo), "IFU_ICInfo", __FILE__, __LINE__));
  info->job = kernel.spawn("ifu_icache", [] {});
  // Set to 1 so that the 0 read later shows that queueing a miss woke the job.
  counter_set(job_counter(info->job), 1);
  MemAccess miss = MemAccess_Template;
  miss.ea = 0x1000;
  miss.ra = 0x81000;
  miss.length = 16;
  miss.flags = 0;
  // The hook is global state, so it is set back to null at the end of the test, before other tests
  // can reach this function.
  ICache_request_hook = Accept;
  g_sent = 0;
  // Empty queue, cacheable: straight to the cache.
  ICache_miss_enqueue(&f.cycle[0], info, &miss);
  EXPECT_EQ(g_sent, 1);
  EXPECT_EQ(info->head, nullptr);
  // Empty queue, cache-inhibited: always queued, and the job woken.
  miss.flags = 4;
  ICache_miss_enqueue(&f.cycle[0], info, &miss);
  EXPECT_EQ(g_sent, 1);
  ASSERT_NE(info->head, nullptr);
  EXPECT_EQ(info->head->uc, 1);
  EXPECT_EQ(counter_value(job_counter(info->job)), 0);
  // Another thread to the head's line is dropped.
  ICache_miss_enqueue(&f.cycle[1], info, &miss);
  EXPECT_EQ(info->head->next, nullptr);
  // Another thread elsewhere queues behind; its second miss replaces it.
  miss.flags = 0;
  miss.ra = 0x82000;
  // This miss is cacheable, but the queue already holds the inhibited one of thread 0, so it waits
  // behind that instead of going straight to the cache.
  ICache_miss_enqueue(&f.cycle[1], info, &miss);
  ASSERT_NE(info->head->next, nullptr);
  miss.ea = 0x3000;
  miss.ra = 0x83000;
  // The thread keeps one waiting entry: the new addresses overwrite the old ones in place, so the
  // list still has two entries and the tail does not move.
  ICache_miss_enqueue(&f.cycle[1], info, &miss);
  EXPECT_EQ(info->head->next->ra, 0x83000u);
  EXPECT_EQ(info->head->next->ea, 0x3000u);
  EXPECT_EQ(info->head->next->next, nullptr);
  EXPECT_EQ(info->tail, info->head->next);
  ICache_request_hook = nullptr;
  ICache_miss_queue_free(info);
}

// ---------------------------------------------------------------------------
// Rename map.

struct MapFixture {
  // Each register class gets a different count, so a pool's capacity tells which classes feed it.
  MapFixture(uint32_t threads, uint8_t splits) {
    config.num_threads = threads;
    config.phy_regs_splits = splits;
    config.num_gpr_phy_regs = 120;
    config.num_fpr_phy_regs = 40;
    config.num_spr_phy_regs = 8;
    config.num_vmr_phy_regs = 256;
    config.num_cr_phy_regs = 32;
    config.num_xer_phy_regs = 16;
    config.num_fpscr_phy_regs = 4;
    core.config = &config;
    core.threads = cycle;
    core.num_threads = threads;
    core.sim = kernel.sim;
    for (uint32_t i = 0; i < threads; ++i) {
      cycle[i].core = &core;
      cycle[i].config = &config;
    }
  }
  // Kept apart from the constructor because the map reads the configuration when it is built; a
  // test must change the options first and then call this.
  void Build() {
    for (uint32_t i = 0; i < core.num_threads; ++i) RegMap_init(&cycle[i], &cycle[i].regmap);
  }
  // A thread whose map was not built has no scoreboard and is skipped.
  ~MapFixture() {
    for (uint32_t i = 0; i < core.num_threads; ++i)
      if (cycle[i].regmap.scoreboard) RegMap_destroy(&cycle[i], &cycle[i].regmap);
  }
  AssetManager* Pool(int t, int k) { return cycle[t].regmap.pools[k]; }
  Kernel kernel;
  CycleCoreConfig config{};
  CycleCoreState core{};
  CycleThreadState cycle[2]{};
};

TEST(CoreRenameMap, PoolsPerRegisterSplit) {
  // A shared pool holds the sum of its classes: 120 + 40 = 160 with the FPRs, 120 + 8 = 128 with
  // the SPRs. Two splits halve each count and give each thread its own set. Shadowed FPRs use the
  // 256 vector registers and add nothing to them.
  const struct Case {
    const char* label;
    uint8_t splits;
    bool fpr_gpr, spr_gpr, shadow;
    bool shared;            // both threads use one set
    uint32_t gpr, fpr, spr;  // capacities seen by thread 0
    bool fpr_is_gpr, spr_is_gpr, fpr_is_vmx;
  } cases[] = {
      {"one split", 1, false, false, false, true, 120, 40, 8, false, false, false},
      {"two splits", 2, false, false, false, false, 60, 20, 4, false, false, false},
      {"FPRs in the GPR pool", 1, true, false, false, true, 160, 160, 8, true, false, false},
      {"SPRs in the GPR pool", 1, false, true, false, true, 128, 40, 128, false, true, false},
      {"FPRs shadowed by the VSRs", 1, false, false, true, true, 120, 256, 8, false, false, true},
  };
  for (const Case& k : cases) {
    MapFixture f(2, k.splits);
    f.config.fpr_gpr_share_phy_regs = k.fpr_gpr;
    f.config.spr_gpr_share_phy_regs = k.spr_gpr;
    f.config.vsxr_shadow_fpr = k.shadow;
    f.Build();
    EXPECT_EQ(f.Pool(0, REGPOOL_GPR)->capacity, k.gpr) << k.label;
    EXPECT_EQ(f.Pool(0, REGPOOL_FPR)->capacity, k.fpr) << k.label;
    EXPECT_EQ(f.Pool(0, REGPOOL_SPR)->capacity, k.spr) << k.label;
    EXPECT_EQ(f.Pool(0, REGPOOL_FPR) == f.Pool(0, REGPOOL_GPR), k.fpr_is_gpr) << k.label;
    EXPECT_EQ(f.Pool(0, REGPOOL_SPR) == f.Pool(0, REGPOOL_GPR), k.spr_is_gpr) << k.label;
    EXPECT_EQ(f.Pool(0, REGPOOL_FPR) == f.Pool(0, REGPOOL_VMX), k.fpr_is_vmx) << k.label;
    // The second FPR and VMX names must be the same pool objects as the first, in each layout.
    EXPECT_EQ(f.Pool(0, REGPOOL_FPR2), f.Pool(0, REGPOOL_FPR)) << k.label;
    EXPECT_EQ(f.Pool(0, REGPOOL_VMX2), f.Pool(0, REGPOOL_VMX)) << k.label;
    for (int p = 0; p < REGPOOL_COUNT; ++p)
      EXPECT_EQ(f.Pool(1, p) == f.Pool(0, p), k.shared) << k.label << " pool " << p;
    EXPECT_STREQ(f.Pool(0, REGPOOL_CR)->counter.name, "assetmanager");
    EXPECT_EQ(f.Pool(0, REGPOOL_CR)->used, 0u);
  }
}

TEST(CoreRenameMap, EntriesAreLinkedOnlyWithRegisterDependences) {
  for (bool deps : {false, true}) {
    // Built inside the loop, so the map is destroyed at the end of each pass, also on the early
    // continue; the check after the loop relies on that.
    MapFixture f(1, 1);
    f.config.do_reg_dependence = deps;
    f.Build();
    RegMap& m = f.cycle[0].regmap;
    ASSERT_NE(m.scoreboard, nullptr);
    // The vector registers are the upper part of one combined array, from index 32, and the FPRs
    // are its start.
    EXPECT_EQ(m.vr, &m.fpr_vr[32]);
    EXPECT_EQ(m.fpr, &m.fpr_vr[0]);
    ASSERT_NE(RegMap_WaiterPool, nullptr);
    EXPECT_STREQ(RegMap_WaiterPool->name, "regmapper");
    EXPECT_EQ(RegMap_WaiterPool->elems_per_chunk, 128u);
    if (!deps) {
      EXPECT_EQ(m.entries, nullptr);
      EXPECT_EQ(m.gpr[0], nullptr);
      continue;
    }
    // The entries form one array cut into runs: 34 GPR entries from 0, 8 CR fields from 34, 4 XER
    // fields up to 45, 64 FPR and vector entries from 46, and the single ones up to 114.
    EXPECT_EQ(m.gpr[33], &m.entries[33]);
    EXPECT_EQ(m.cr[0], &m.entries[34]);
    EXPECT_EQ(m.xer[3], &m.entries[45]);
    EXPECT_EQ(m.fpr_vr[0], &m.entries[46]);
    EXPECT_EQ(m.fpr_vr[63], &m.entries[109]);
    EXPECT_EQ(m.single[4], &m.entries[114]);
    EXPECT_EQ(m.cr[7]->group_index, 7);
    // All ones in the tag means that no producer is recorded.
    for (int i = 0; i < REGMAP_ENTRIES; ++i) EXPECT_EQ(m.entries[i].producer_tag, ~0ull) << i;
  }
  EXPECT_EQ(RegMap_WaiterPool, nullptr);  // gone with the map
}

TEST(CoreRenameMap, CrSourceTiming) {
  // Producer kind FXU finished at t = 100 with delay d = 3 and write-to-use
  // w = 2 towards an FXU consumer.
  const struct Case {
    const char* label;
    uint64_t ready_before;
    uint32_t w;
    uint64_t ready_after;
  } cases[] = {
      {"one before t + d", 102, 2, 103},
      {"at t + d", 103, 2, 105},
      {"at t + d without write-to-use", 103, 0, 103},
      {"past t + d + w", 110, 2, 110},
  };
  for (const Case& k : cases) {
    MapFixture f(1, 1);
    f.config.unit_delay[UNIT_FXU][UNIT_FXU] = 3;
    f.config.write2use_delay[UNIT_FXU] = k.w;
    f.Build();
    MapReg producer{};
    producer.producer_tag = ~0ull;
    // Register dependences are off in this configuration, so the map has no entries of its own and
    // the test puts in a local one.
    f.cycle[0].regmap.cr[2] = &producer;
    MapReg* e = &producer;
    e->producer_kind = UNIT_FXU;
    e->avail_time = 100;
    e->value = 0x00A00000;
    CoreIOP op{};
    op.thread = &f.cycle[0];
    op.unit_kind = UNIT_FXU;
    op.ready_time = k.ready_before;
    // All ones, so that only the four bits of field 2 change when the producer's A is merged in.
    op.cr_source = 0xFFFFFFFF;
    // The argument is a CR bit number, four to a field, so 8 is the first bit of field 2.
    RegSB_read_cr_bi(&op, 2 << 2);
    EXPECT_EQ(op.ready_time, k.ready_after) << k.label;
    EXPECT_EQ(op.cr_source, 0xFFAFFFFFu) << k.label;
    EXPECT_EQ(op.src_mask, RegSB_cr_bit(2)) << k.label;
    EXPECT_EQ(op.reg_status2, 0u) << k.label;
  }
}

TEST(CoreRenameMap, XerFieldSources) {
  MapFixture f(1, 1);
  f.Build();
  ThreadState thread{};
  thread.XER.value = 0x20000000;  // CA
  f.cycle[0].thread = &thread;
  // Producer tags are compared with this value: 60 lies past it and marks the operation, 10 does
  // not.
  f.cycle[0].ref_tag = 50;
  // Without an entry: the architected XER, the ready time untouched.
  CoreIOP op{};
  op.thread = &f.cycle[0];
  op.ready_time = 9;
  // This bit lies outside the mask of field 1, 0x30000000, so it must survive: 0x40000000 merged
  // with CA gives 0x60000000.
  uint64_t slot = 0x40000000;
  RegSB_read_xer_field(&op, &slot, 1, nullptr);
  EXPECT_EQ(slot, 0x60000000u);
  EXPECT_EQ(op.ready_time, 9u);
  EXPECT_EQ(op.src_mask, 0x200u);
  // A finished entry: its value and time.
  MapReg producer{};
  producer.producer_tag = ~0ull;
  f.cycle[0].regmap.xer[1] = &producer;
  MapReg* e = &producer;
  e->value = 0x10000000;
  e->avail_time = 30;
  slot = 0;
  RegSB_read_field1(&op, &slot);
  EXPECT_EQ(slot, 0x10000000u);
  EXPECT_EQ(op.ready_time, 30u);
  // A pending entry without a time: outstanding, subscribed, one waiter;
  // its producer tag past the thread's reference marks the operation.
  e->pending = 1;
  // Zero stands for a finish time that is not yet known.
  e->avail_time = 0;
  e->producer_tag = 60;
  RegSB_read_field1(&op, &slot);
  EXPECT_EQ(op.reg_status1, 0x200u);
  EXPECT_EQ(op.reg_status2, 0x200u);
  ASSERT_NE(e->head, nullptr);
  EXPECT_EQ(e->head->op, &op);
  // The waiter keeps the address of the slot, so the slot has to stay in place for as long as the
  // entry may deliver to it.
  EXPECT_EQ(e->head->slot, &slot);
  EXPECT_EQ(e->head->mask, 0x30000000u);
  EXPECT_NE(op.flags & CORE_IOP_YOUNG_PRODUCER, 0u);
  // A pending entry with a known time only raises the ready time.
  CoreIOP later{};
  later.thread = &f.cycle[0];
  e->avail_time = 44;
  e->producer_tag = 10;
  RegSB_read_field1(&later, &slot);
  EXPECT_EQ(later.ready_time, 44u);
  EXPECT_EQ(later.reg_status1, 0u);
  // The operation still subscribes, since the value itself is missing; only the first status word
  // stays clear, because the time is known.
  EXPECT_EQ(later.reg_status2, 0x200u);
  EXPECT_EQ(e->tail->op, &later);
  EXPECT_EQ(later.flags & CORE_IOP_YOUNG_PRODUCER, 0u);
}

TEST(CoreRenameMap, EmaskTest) {
  MapFixture f(1, 1);
  f.Build();
  // This value is compared when no entry is given; the "entry value" row expects 4 and succeeds,
  // which shows that an entry takes precedence over it.
  f.cycle[0].emask_value = 5;
  MapReg producer{};
  producer.producer_tag = ~0ull;
  MapReg* e = &producer;
  // The pending rows return 1 and record the dependence in both status words. With the stall moved
  // to commit nothing is recorded, unless the operation carries its own stall flag.
  const struct Case {
    const char* label;
    MapReg* entry;
    uint16_t pending;
    uint64_t value;
    bool stall_at_commit, own_stall;
    uint8_t expected;
    int result;
    uint32_t status;
  } cases[] = {
      {"no entry, equal", nullptr, 0, 0, false, false, 5, 1, 0},
      {"no entry, differs", nullptr, 0, 0, false, false, 4, 0, 0},
      {"entry value", e, 0, 4, false, false, 4, 1, 0},
      {"pending", e, 1, 0, false, false, 0, 1, 0x40},
      {"pending, stall at commit", e, 1, 0, true, false, 0, 1, 0},
      {"pending, stall at commit, own stall", e, 1, 0, true, true, 0, 1, 0x40},
  };
  for (const Case& k : cases) {
    e->pending = k.pending;
    e->value = k.value;
    f.config.emask_stall_at_commit = k.stall_at_commit;
    CoreIOP op{};
    op.thread = &f.cycle[0];
    op.emask_expected = k.expected;
    if (k.own_stall) op.flags |= CORE_IOP_EMASK_STALL;
    EXPECT_EQ(RegSB_test_emask(&op, 0x40, k.entry), k.result) << k.label;
    EXPECT_EQ(op.reg_status1, k.status) << k.label;
    EXPECT_EQ(op.reg_status2, k.status) << k.label;
    // The source bit is set in every row, whether or not the test succeeds or has to wait.
    EXPECT_EQ(op.src_mask, 0x40u) << k.label;
  }
}

}  // namespace
}  // namespace core_test
