// Gates and their hand-over rules, pgates, boxes, holders, storages,
// facilities, servers, fences, barriers, arbiters and the clocked mode.
#include <string>
#include <vector>

#include "common/processor/config/time_domain.h"
#include "tests/unit/tsim/tsim_test_util.h"

namespace {

// A job that enters, holds for `hold` ticks, and leaves.
void holder(Kernel& k, tsim_gate* g, const std::string& name, uint64_t arrive, uint64_t hold) {
  // The closure takes copies of the name and the numbers because the body runs in k.run(), after
  // this function has returned. Just the kernel is held by reference, so it must outlive the run.
  k.spawn(name.c_str(), [&k, g, name, arrive, hold] {
    current_wait_until(arrive);
    gate_enter(g);
    k.mark(name);
    current_delay_ticks(hold);
    gate_leave(g);
  });
}

// A leave hands the unit to the first waiter instead of freeing it, so a newcomer cannot slip in
// between. With holds of 10 ticks, a has the gate from 0, b from 10 and c from 20. d arrives at 10
// and gets in at 30.
TEST(TsimGate, OrderOfArrivalAndNoOvertakingAfterALeave) {
  Kernel k;
  tsim_gate* g = gate_new(k.sim, 1);
  holder(k, g, "a", 0, 10);
  holder(k, g, "b", 0, 10);
  holder(k, g, "c", 0, 10);
  // Comes in after a's leave at 10 and before b, which was handed the unit,
  // has resumed: d still queues behind b and c.
  int handed = -1;
  k.spawn("d", [&k, g, &handed] {
    current_wait_until(10);
    current_yield();  // behind a, which leaves now
    // Read between a's leave and b's return: one unit is promised to a job that has not resumed
    // yet. The count is back at 0 once the run is over.
    handed = g->handed_over;
    gate_enter(g);
    k.mark("d");
    gate_leave(g);
  });
  k.run();
  EXPECT_EQ(k.trace(), "a@0 b@10 c@20 d@30");
  EXPECT_EQ(handed, 1);
  EXPECT_EQ(g->in_use, 0u);
  EXPECT_EQ(g->handed_over, 0);
  gate_delete(g);
}

TEST(TsimGate, TryEnterRefusesAFullGateAndAPendingHandOver) {
  Kernel k;
  tsim_gate* g = gate_new(k.sim, 1);
  std::vector<int> tries;
  k.spawn("holder", [&] {
    gate_enter(g);
    tries.push_back(gate_try_enter(g));  // full
    k.spawn("waiter", [&] {
      gate_enter(g);
      gate_leave(g);
    });
    current_yield();  // the waiter queues
    gate_leave(g);    // handed to the waiter, which has not resumed yet
    tries.push_back(gate_try_enter(g));
    // The unit went straight from the holder to the waiter, so it stays counted as in use although
    // neither job is running inside the gate.
    EXPECT_EQ(g->in_use, 1u);
    current_yield();
    tries.push_back(gate_try_enter(g));  // the waiter has been and gone
    gate_leave(g);
  });
  k.run();
  EXPECT_EQ(tries, (std::vector<int>{0, 0, 1}));
  gate_delete(g);
}

// The new capacity is stored at tick 3 but applied by the leave at tick 10. That leave then has
// room for two, so w1 and w2 both enter at 10 instead of one after the other.
TEST(TsimGate, RaisingTheCapacityLetsBothWaitersIn) {
  Kernel k;
  tsim_gate* g = gate_new(k.sim, 1);
  holder(k, g, "h", 0, 10);
  holder(k, g, "w1", 1, 5);
  holder(k, g, "w2", 2, 5);
  k.spawn("ctl", [g] {
    current_delay_ticks(3);
    gate_set_max(g, 2);
    EXPECT_EQ(g->capacity, 1u);  // only from the next leave on
  });
  k.run();
  EXPECT_EQ(k.trace(), "h@0 w1@10 w2@10");
  EXPECT_EQ(g->capacity, 2u);
  gate_delete(g);
}

TEST(TsimGate, EnteringWhileHandedOverUnitsArePendingYieldsFirst) {
  Kernel k;
  tsim_gate* g = gate_new(k.sim, 2);
  k.spawn("a", [&] {
    gate_enter(g);
    gate_enter(g);  // both units
    k.spawn("w", [&] {
      gate_enter(g);
      k.mark("w");
      gate_leave(g);
    });
    // Lets w reach the queue first. Without a waiter, the first leave below would just free a unit
    // and hand nothing over.
    current_yield();
    gate_leave(g);  // handed to w
    gate_leave(g);  // a free unit
    gate_enter(g);  // free unit, but w was handed one earlier: w first
    k.mark("a");
    gate_leave(g);
  });
  k.run();
  // Both marks fall on tick 0, so their order is what shows that a stood back for w.
  EXPECT_EQ(k.trace(), "w@0 a@0");
  gate_delete(g);
}

TEST(TsimPgate, LargerKeysFirstThenArrival) {
  Kernel k;
  tsim_pgate* p = pgate_new(k.sim, 1);
  k.spawn("h", [&] {
    // The key of the holder plays no part later on; it keeps the gate shut so that the three keyed
    // jobs pile up and get sorted before the leave at 10.
    pgate_enter(p, 0);
    for (auto [name, key] : {std::pair{"k5a", 5u}, {"k9", 9u}, {"k5b", 5u}})
      k.spawn(name, [&k, p, name = std::string(name), key = key] {
        pgate_enter(p, key);
        k.mark(name);
        current_delay_ticks(1);
        pgate_leave(p);
      });
    current_delay_ticks(10);
    // Even the largest key does not get past a full gate; a key counts just among the waiters.
    EXPECT_EQ(pgate_try_enter(p, 100), 0);
    pgate_leave(p);
  });
  k.run();
  EXPECT_EQ(k.trace(), "k9@10 k5a@11 k5b@12");
  pgate_delete(p);
}

TEST(TsimPgate, APriorityChangeDoesNotReorderTheKeyedQueue) {
  Kernel k;
  tsim_pgate* p = pgate_new(k.sim, 1);
  k.spawn("h", [&] {
    pgate_enter(p, 0);
    tsim_job* first = k.spawn("first", [&k, p] {
      pgate_enter(p, 3);
      k.mark("first");
      pgate_leave(p);
    });
    tsim_job* second = k.spawn("second", [&k, p] {
      pgate_enter(p, 3);
      k.mark("second");
      pgate_leave(p);
    });
    // Lets both jobs queue with the same key 3, so that arrival alone puts first ahead of second.
    current_yield();
    // The job's priority and its key in the gate are separate: the queue keeps the order it had at
    // entry, whatever the priority becomes.
    job_set_priority(second, 50);
    EXPECT_EQ(p->queue.head->job, first);
    pgate_leave(p);
  });
  k.run();
  EXPECT_EQ(k.trace(), "first@0 second@0");
  pgate_delete(p);
}

// Entering a box takes a unit of the chosen inner gate and one of the shared main gate. Entry 1
// finds its inner gate free but the main gate full, so it must return the inner unit or that gate
// would stay blocked. The try forms do not block, so they can be called here outside a job.
TEST(TsimGateBox, TryEnterGivesBackTheInnerGateWhenTheMainRefuses) {
  Kernel k;
  tsim_gatebox* box = gatebox_new(k.sim, 2, 1, 1);
  EXPECT_EQ(gatebox_try_enter(box, 0), 1);
  EXPECT_EQ(gatebox_try_enter(box, 1), 0);  // main gate full
  EXPECT_EQ(gatebox_gate(box, 1)->in_use, 0u);
  gatebox_leave(box, 0);
  EXPECT_EQ(gatebox_main(box)->in_use, 0u);
  gatebox_delete(box);

  tsim_pgatebox* pbox = pgatebox_new(k.sim, 2, 1, 1);
  EXPECT_EQ(pgatebox_try_enter(pbox, 0, 1), 1);
  EXPECT_EQ(pgatebox_try_enter(pbox, 1, 1), 0);
  EXPECT_EQ(pgatebox_gate(pbox, 1)->in_use, 0u);
  pgatebox_delete(pbox);
}

TEST(TsimValveLatch, SwitchingAndReentrantHolds) {
  Kernel k;
  tsim_gate* g1 = gate_new(k.sim, 1);
  tsim_gate* g2 = gate_new(k.sim, 1);
  k.spawn("v", [&] {
    // A valve holds one gate at a time, and switching leaves the old gate for the new one. A
    // failed try must keep the old gate, and deleting the valve releases the gate it still holds.
    tsim_valve* v = valve_new(k.sim);
    valve_switch(v, g1);
    valve_switch(v, g1);  // already held: nothing changes
    EXPECT_EQ(g1->in_use, 1u);
    valve_switch(v, g2);
    EXPECT_EQ(g1->in_use, 0u);
    EXPECT_EQ(g2->in_use, 1u);
    // Entered directly and not through the valve, so that g1 is full for the try that follows.
    gate_enter(g1);
    EXPECT_EQ(valve_try_switch(v, g1), 0);  // g1 is full: g2 stays held
    EXPECT_EQ(g2->in_use, 1u);
    gate_leave(g1);
    EXPECT_EQ(valve_try_switch(v, g1), 1);
    EXPECT_EQ(g2->in_use, 0u);
    valve_delete(v);
    EXPECT_EQ(g1->in_use, 0u);

    // A latch takes one unit of its gate on the first enter and then just counts. Three enters
    // need three leaves, and the gate is released by the third.
    tsim_latch* l = latch_new(k.sim, g1);
    latch_enter(l);
    latch_enter(l);
    // Succeeds although the gate is full, because the latch itself is what holds it.
    EXPECT_EQ(latch_try_enter(l), 1);
    latch_leave(l);
    latch_leave(l);
    EXPECT_EQ(g1->in_use, 1u);
    latch_leave(l);
    EXPECT_EQ(g1->in_use, 0u);
    latch_leave(l);  // one leave too many changes nothing
    EXPECT_EQ(g1->in_use, 0u);
    latch_delete(l);
  });
  k.run();
  gate_delete(g1);
  gate_delete(g2);
}

// A put goes down the whole queue and serves the requests that fit, so a large one at the head
// does not hold up the rest. Of the 3 units, w4 cannot be served, w2 takes 2 and w1 takes 1, which
// leaves 0.
TEST(TsimStorage, APutServesTheWaitersThatFit) {
  Kernel k;
  tsim_storage* s = storage_new(k.sim, 0, "s");
  for (auto [name, units] : {std::pair{"w4", 4u}, {"w2", 2u}, {"w1", 1u}})
    k.spawn(name, [&k, s, name = std::string(name), units = units] {
      EXPECT_EQ(storage_get(s, units), 0);
      k.mark(name);
    });
  k.spawn("p", [&] {
    current_delay_ticks(5);
    EXPECT_EQ(storage_waiting(s), 3);
    storage_put(s, 3);
    EXPECT_EQ(storage_available(s), 0u);
  });
  k.run();
  EXPECT_EQ(k.trace(), "w2@5 w1@5");
  // A null cursor starts the walk at the first waiter, and a null result ends it. w4 is the one
  // job left.
  jobq_entry* cursor = nullptr;
  tsim_job* left = storage_next_waiter(s, &cursor);
  ASSERT_NE(left, nullptr);
  EXPECT_STREQ(job_name(left), "w4");
  EXPECT_EQ(storage_next_waiter(s, &cursor), nullptr);
  storage_delete(s);
}

TEST(TsimStorage, TimedGetAndPriorityOfTheFirstWaiter) {
  Kernel k;
  tsim_storage* s = storage_new(k.sim, 2, "s");
  int64_t at_once = 9, after = 9, timed_out = 9;
  // The first get takes both units at tick 0 and returns 0. The second needs 5 and times out with
  // -1 at tick 10. The third starts at 10 with a limit at 20 and is served by the put at 15, which
  // gives -3.
  k.spawn("a", [&] {
    at_once = storage_timed_get(s, 2, 10, 1);
    timed_out = storage_timed_get(s, 5, 10, 1);
    after = storage_timed_get(s, 1, 10, 1);
  });
  k.spawn("b", [&] {
    current_delay_ticks(15);
    storage_put(s, 1);
  });
  k.run();
  EXPECT_EQ(at_once, 0);
  EXPECT_EQ(timed_out, -1);
  EXPECT_EQ(after, -3);
  storage_delete(s);
}

// Entering returns the id of the server taken. a and b get 0 and 1 at tick 0; c waits until a
// leaves at 10 and then gets a's server, 0. The three leaves make three releases.
TEST(TsimFacility, ServerIdsAndHandOver) {
  Kernel k;
  tsim_facility* f = facility_new(k.sim, 2, "f");
  std::vector<std::string> got;
  for (const char* n : {"a", "b", "c"})
    k.spawn(n, [&, name = std::string(n)] {
      const int64_t id = facility_enter(f);
      got.push_back(name + "=" + std::to_string(id) + "@" + std::to_string(k.now()));
      // a is given the shorter stay so that server 0 is the one that frees up first.
      current_delay_ticks(name == "a" ? 10 : 20);
      EXPECT_EQ(facility_leave(f), 1);
    });
  k.run();
  EXPECT_EQ(got, (std::vector<std::string>{"a=0@0", "b=1@0", "c=0@10"}));
  EXPECT_EQ(facility_releases(f), 3u);
  EXPECT_EQ(facility_in_use(f), 0u);
  EXPECT_EQ(facility_leave_id(f, 1), 0);  // free already
  facility_delete(f);
}

TEST(TsimFacility, TimedEnterAndCleanupReports) {
  MessageCapture messages;
  Kernel k;
  tsim_facility* f = facility_new(k.sim, 1, "fac");
  int64_t timed_out = 0;
  // Never leaves, so "late" times out at tick 5 and "stuck" is still blocked when the facility is
  // cleaned up.
  k.spawn("holder", [&] { facility_enter(f); });
  k.spawn("late", [&] { timed_out = facility_timed_enter(f, 5, 1); });
  k.spawn("stuck", [&] { facility_enter(f); });
  k.run();
  EXPECT_EQ(timed_out, -1);
  facility_cleanup(f);
  EXPECT_TRUE(messages.contains("facility fac has blocked jobs"));
  EXPECT_TRUE(messages.contains("  job on facility stuck"));
  // The cleanup is called by itself here, not through facility_delete, so the memory is given back
  // separately.
  tsim_free(k.sim, f);
}

TEST(TsimServer, AcquireRequestRelease) {
  Kernel k;
  tsim_server* s = server_new(k.sim, "srv");
  int timed = -1, served = -1;
  k.spawn("a", [&] {
    server_acquire(s);
    current_delay_ticks(20);
    server_release(s);
  });
  k.spawn("b", [&] {
    // a holds the server until 20, so the try fails at once and the 5-tick request gives up with
    // 0. The second request runs from 5 with a limit of 50 and returns 1 at 20. Only that one took
    // the server, so there is a single release.
    EXPECT_EQ(server_try_acquire(s), 0);
    timed = server_request(s, 5, 1);
    served = server_request(s, 50, 1);
    k.mark("b");
    server_release(s);
  });
  k.run();
  EXPECT_EQ(timed, 0);
  EXPECT_EQ(served, 1);
  EXPECT_EQ(k.trace(), "b@20");
  EXPECT_EQ(s->busy, 0);
  server_delete(s);
}

TEST(TsimFence, WaitsOnlyOnTheCurrentGeneration) {
  Kernel k;
  tsim_fence* f = fence_new(k.sim, "f");
  k.spawn("w", [&] {
    // A job that names a generation other than the current one goes straight through, hence the
    // mark at tick 0. The second wait names the current one and lasts until the advance at tick 4.
    fence_wait(f, 1);  // not the current generation: no wait
    k.mark("w");
    fence_wait(f, fence_generation(f));
    k.mark("w");
  });
  k.spawn("a", [&] {
    current_delay_ticks(4);
    fence_advance(f);
  });
  k.run();
  EXPECT_EQ(k.trace(), "w@0 w@4");
  fence_delete(f);
}

// The barrier counts down from 3, and the arrival at tick 9 brings it to 0. The two earlier jobs
// resume in that same tick. At 0 a further signal or drop changes nothing but writes a message.
TEST(TsimBarrier, OpensOnceAndReportsAfterwards) {
  MessageCapture messages;
  Kernel k;
  tsim_barrier* b = barrier_new(k.sim, 3);
  for (uint64_t t : {5u, 1u, 9u})
    k.spawn("p", [&k, b, t] {
      current_delay_ticks(t);
      barrier_wait(b);
      k.mark("p" + std::to_string(t));
    });
  k.run();
  EXPECT_EQ(k.trace(), "p1@9 p5@9 p9@9");
  EXPECT_EQ(barrier_signal(b), 0u);
  EXPECT_TRUE(messages.contains("(barrier_signal) bar count is already 0"));
  barrier_drop(b);
  EXPECT_TRUE(messages.contains("(barrier_drop) bar count is already 0"));
  barrier_delete(b);
}

struct Packet {
  int value;
};

// Handler run by the arbiter. It goes through the inputs by index, not by sending order, and skips
// those for which arbiter_index returns null. An entry reads index:value@tick, so "2:20@2" is the
// value 20 on input 2 at tick 2.
void serve_inputs(tsim_arbiter* a, void* argument) {
  auto* seen = static_cast<std::vector<std::string>*>(argument);
  for (int32_t i = 0; i < a->n; ++i) {
    if (auto* p = static_cast<Packet*>(arbiter_index(a, i))) {
      seen->push_back(std::to_string(i) + ":" + std::to_string(p->value) + "@" + std::to_string(a->sim->now));
      // Empties this input so that it can be sent to again. The packet is read before this, since
      // it belongs to the input.
      arbiter_delete(a, i);
    }
  }
}

TEST(TsimArbiter, ServesItsInputsAndRefusesBadSends) {
  MessageCapture messages;
  Kernel k;
  std::vector<std::string> seen;
  tsim_arbiter* a = arbiter_new(k.sim, serve_inputs, sizeof(Packet), 3, &seen);
  k.spawn("src", [&] {
    current_delay_ticks(2);
    // The send returns the input's storage, which is filled in afterwards. The handler does not
    // run until this job gives up control, so both packets are complete when it sees them at tick
    // 2.
    static_cast<Packet*>(arbiter_send(a, 2))->value = 20;
    static_cast<Packet*>(arbiter_send(a, 0))->value = 7;
    // Input 0 still holds the value 7. The refused send returns null and does not add to the
    // pending count.
    EXPECT_EQ(arbiter_send(a, 0), nullptr);
    EXPECT_EQ(arbiter_pending_count(a), 2u);
    current_delay_ticks(3);
    static_cast<Packet*>(arbiter_send(a, 1))->value = 1;
  });
  k.run();
  EXPECT_EQ(seen, (std::vector<std::string>{"0:7@2", "2:20@2", "1:1@5"}));
  EXPECT_TRUE(messages.contains("arbiter_send: destination busy"));
  EXPECT_EQ(arbiter_send(a, 3), nullptr);
  EXPECT_TRUE(messages.contains("arbiter_send: index out of bound"));
  EXPECT_EQ(arbiter_index(a, -1), nullptr);
  EXPECT_TRUE(messages.contains("arbiter_index: index out of bound"));
  arbiter_delete(a, 0);  // not busy: the count stays
  EXPECT_EQ(arbiter_pending_count(a), 0u);
  // Destroys the arbiter itself; arbiter_delete above just clears one input.
  arbiter_free(a);
}

TEST(TsimClocked, GrantsFallOnTheClockGrid) {
  Kernel k;
  tsim_gate* g = gate_new(k.sim, 1);
  Clock_Spec spec{};
  time_domain domain{};
  domain.scale = 4;  // ticks per cycle
  domain.clock = &spec;
  // The offset of 1 cycle and the period of 2 cycles are scaled by 4, which puts the grid at ticks
  // 4, 12, 20 and so on. The arrival at 0 enters at 4. Those at 5 and 6 both come before 12, but
  // there is one unit, so the second of them waits until 20.
  clock_set(&g->clock, &domain, 1, 2);  // origin 4, every 8 ticks
  EXPECT_EQ(clock_is_on(&g->clock), 1);
  for (uint64_t t : {0u, 5u, 6u})
    k.spawn("c", [&k, g, t] {
      current_delay_ticks(t);
      gate_enter(g);
      k.mark("in");
      current_delay_ticks(1);
      gate_leave(g);
    });
  k.run();
  EXPECT_EQ(k.trace(), "in@4 in@12 in@20");
  // The gate is empty by now, so it is the clock alone that refuses the try. A null domain then
  // switches the clock off.
  EXPECT_EQ(gate_try_enter(g), 0);  // refused while clocked
  clock_set(&g->clock, nullptr, 0, 0);
  EXPECT_EQ(clock_is_on(&g->clock), 0);
  gate_delete(g);
}

TEST(TsimObjects, CleanupReports) {
  MessageCapture messages;
  Kernel k;
  tsim_mutex* m = mutex_new(k.sim, "m");
  // Blocks directly on the mutex's queue, which gives the mutex a waiter without anyone holding
  // it.
  k.spawn("w", [m] { current_block_on(&m->queue, 0); });
  // With a capacity of 0 even the first job to enter has to wait.
  tsim_pgate* p = pgate_new(k.sim, 0);
  k.spawn("pw", [p] { pgate_enter(p, 1); });
  tsim_fence* f = fence_new(k.sim, "f");
  // A new fence starts at generation 0, so this wait blocks, and no advance follows.
  k.spawn("fw", [f] { fence_wait(f, 0); });
  k.run();
  mutex_delete(m);
  pgate_delete(p);
  fence_delete(f);
  EXPECT_TRUE(messages.contains("mutex has waiting jobs"));
  EXPECT_TRUE(messages.contains("pgate has waiting jobs"));
  EXPECT_TRUE(messages.contains("fence has waiting jobs"));
}

}  // namespace
