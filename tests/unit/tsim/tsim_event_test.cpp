// Events, wait sets, event sets and versioned values.
#include <cstring>
#include <string>

#include "tests/unit/tsim/tsim_test_util.h"

namespace {

// A signal with nobody waiting is stored as a flag, not a count. The first wait consumes it and
// returns 0 at once; the second finds nothing and times out with -1 at tick 10, which proves that
// the second signal was lost.
TEST(TsimEvent, ASignalNoOneWaitedForIsKeptOnce) {
  Kernel k;
  tsim_event* e = event_new(k.sim, "e");
  int64_t first = 99, second = 99;
  k.spawn("a", [&] {
    event_signal(e);
    event_signal(e);  // lost: one pending signal at most
    EXPECT_EQ(event_is_set(e), -3);
    first = event_wait(e);  // returns at once and clears it
    EXPECT_EQ(event_is_set(e), 0);
    k.mark("a");
    second = event_timed_wait(e, 10, 1);
    k.mark("a");
  });
  k.run();
  EXPECT_EQ(first, 0);
  EXPECT_EQ(second, -1);
  EXPECT_EQ(k.trace(), "a@0 a@10");
  event_delete(e);
}

// Waiting and queueing differ in what one signal does: it wakes all the waiters but only the job
// at the head of the queuers. So w1, w2 and q1 run at tick 5, and q2 stays queued after the run.
TEST(TsimEvent, ASignalReleasesAllWaitersAndTheFirstQueuer) {
  Kernel k;
  tsim_event* e = event_new(k.sim, "e");
  for (const char* n : {"w1", "w2"})
    k.spawn(n, [&k, e, name = std::string(n)] {
      event_wait(e);
      k.mark(name);
    });
  for (const char* n : {"q1", "q2"})
    k.spawn(n, [&k, e, name = std::string(n)] {
      event_queue(e);
      k.mark(name);
    });
  int waiting = -1, queued = -1;
  k.spawn("s", [&] {
    current_delay_ticks(5);
    waiting = event_waiting(e);
    queued = event_queued(e);
    event_signal(e);
    // The signal was used up by the released jobs, so it does not remain pending as it would with
    // nobody there.
    EXPECT_EQ(event_is_set(e), 0);
  });
  k.run();
  EXPECT_EQ(waiting, 2);
  EXPECT_EQ(queued, 2);
  EXPECT_EQ(k.trace(), "w1@5 w2@5 q1@5");
  EXPECT_EQ(event_queued(e), 1);
  event_delete(e);
}

// The result tells how the call ended: -3 when a signal came while the job was blocked, here at
// tick 3, and -1 on a time-out. The second call starts at 3 and gives up at 3 + 7 = 10.
TEST(TsimEvent, TimedQueueSatisfiedOrTimedOut) {
  Kernel k;
  tsim_event* e = event_new(k.sim, "e");
  int64_t got = 0, missed = 0;
  k.spawn("q", [&] {
    got = event_timed_queue(e, 50, 1);
    missed = event_timed_queue(e, 7, 1);
    k.mark("q");
  });
  k.spawn("s", [&] {
    current_delay_ticks(3);
    event_signal(e);
  });
  k.run();
  EXPECT_EQ(got, -3);
  EXPECT_EQ(missed, -1);
  EXPECT_EQ(k.trace(), "q@10");
  EXPECT_EQ(event_try_wait(e), 0);
  // Nobody is queued any more, so this signal stays pending and the next try takes it.
  event_signal(e);
  EXPECT_EQ(event_try_wait(e), 1);
  event_delete(e);
}

TEST(TsimWaitSet, AMemberReadyNowAnswersWithoutSwitching) {
  Kernel k;
  tsim_waitset* ws = waitset_new(k.sim, "ws");
  tsim_counter* busy = counter_new(k.sim, "busy");
  tsim_counter* free_ = counter_new(k.sim, "free");
  counter_set(busy, 1);
  waitset_add(ws, &busy->header, 11);
  waitset_add(ws, &free_->header, 22);
  int64_t r = 0;
  k.spawn("a", [&] {
    // b is ready to run before the wait starts. If the wait gave up control, b would be marked
    // ahead of a.
    k.spawn("b", [&k] { k.mark("b"); });
    // A counter at 0 counts as ready, so the answer is 22, the tag that "free" was added with.
    r = waitset_wait(ws, 1, 100, 1);
    k.mark("a");
    EXPECT_EQ(busy->queue.head, nullptr);  // the wait on "busy" was withdrawn
    EXPECT_EQ(waitset_count(ws), 0);
  });
  k.run();
  EXPECT_EQ(r, 22);
  EXPECT_EQ(k.trace(), "a@0 b@0");
  waitset_delete(ws);
  counter_delete(busy);
  counter_delete(free_);
}

struct WaitSetCase {
  const char* title;
  int64_t release_tick;  // -1: no release
  int member;            // which counter is released
  // The tag given to waitset_add for the released member, or -1 on a time-out.
  int64_t expected;
  // The tick at which the waiter runs again: that of the release itself, or the 30-tick limit.
  uint64_t resumed;
};

TEST(TsimWaitSet, TheFirstMemberToBecomeReadyAnswers) {
  const WaitSetCase cases[] = {
      {"first member released", 5, 0, 100, 5},
      {"second member released", 7, 1, 200, 7},
      {"nothing released: time-out", -1, 0, -1, 30},
  };
  for (const WaitSetCase& c : cases) {
    SCOPED_TRACE(c.title);
    Kernel k;
    tsim_waitset ws;
    waitset_init(&ws, k.sim, "ws");
    tsim_counter members[2];
    for (auto& m : members) {
      counter_init(&m, k.sim, "m");
      // Raised so that neither member is ready at the start; otherwise the wait would answer at
      // tick 0.
      counter_set(&m, 1);
    }
    waitset_add(&ws, &members[0].header, 100);
    waitset_add(&ws, &members[1].header, 200);
    int64_t r = 0;
    uint64_t at = 0;
    k.spawn("w", [&] {
      r = waitset_wait(&ws, 1, 30, 1);
      at = k.now();
      // One member answered, or none did, yet the waiter must be off both queues, since the
      // counters are cleaned up right after the run.
      for (auto& m : members) EXPECT_EQ(m.queue.head, nullptr);
      EXPECT_EQ(ws.waiting.head, nullptr);
    });
    // Without this test the -1 of the time-out case would be cast to a huge unsigned tick.
    if (c.release_tick >= 0)
      k.spawn("r", [&] {
        current_wait_until(static_cast<uint64_t>(c.release_tick));
        counter_set(&members[c.member], 0);
      });
    k.run();
    EXPECT_EQ(r, c.expected);
    EXPECT_EQ(at, c.resumed);
    waitset_cleanup(&ws);
    for (auto& m : members) counter_cleanup(&m);
  }
}

TEST(TsimWaitSet, AddingAReadyMemberReleasesTheWaiters) {
  Kernel k;
  tsim_waitset* ws = waitset_new(k.sim, "ws");
  tsim_counter* busy = counter_new(k.sim, "busy");
  tsim_counter* ready = counter_new(k.sim, "ready");
  counter_set(busy, 1);
  waitset_add(ws, &busy->header, 1);
  int64_t r1 = 0, r2 = 0;
  // With the second argument 0 there is no time limit, so just the adder can end these two waits.
  k.spawn("w1", [&] { r1 = waitset_wait(ws, 0, 0, 1); });
  k.spawn("w2", [&] { r2 = waitset_wait(ws, 0, 0, 1); });
  k.spawn("adder", [&] {
    current_delay_ticks(6);
    EXPECT_EQ(waitset_count(ws), 2);
    waitset_add(ws, &ready->header, 77);
    // The release happens inside waitset_add: the count is already 0 before w1 and w2 have had a
    // chance to run. Both then get the new member's tag, 77.
    EXPECT_EQ(waitset_count(ws), 0);
    EXPECT_EQ(busy->queue.head, nullptr);
  });
  k.run();
  EXPECT_EQ(r1, 77);
  EXPECT_EQ(r2, 77);
  waitset_delete(ws);
  counter_delete(busy);
  counter_delete(ready);
}

// An event set is built from two wait sets, one for waiters and one for queuers. The single signal
// of e2 therefore serves a job of each kind, and both get the tag 2.
TEST(TsimEventSet, WaitersAndQueuersOfSeveralEvents) {
  Kernel k;
  tsim_eventset* es = eventset_new(k.sim, "es");
  tsim_event* e1 = event_new(k.sim, "e1");
  tsim_event* e2 = event_new(k.sim, "e2");
  eventset_add(es, e1, 1);
  eventset_add(es, e2, 2);
  EXPECT_STREQ(es->waiters.name, "ws for waiters on es es");
  EXPECT_STREQ(es->queuers.name, "ws for queuers on es es");
  int64_t w = 0, q = 0;
  k.spawn("w", [&] { w = eventset_wait(es, 0, 0, 1); });
  k.spawn("q", [&] { q = eventset_queue(es, 1, 50, 1); });
  k.spawn("s", [&] {
    current_delay_ticks(2);
    event_signal(e2);
  });
  k.run();
  EXPECT_EQ(w, 2);
  EXPECT_EQ(q, 2);
  eventset_delete(es);
  event_delete(e1);
  event_delete(e2);
}

TEST(TsimAval, ReadersWaitForTheirVersion) {
  Kernel k;
  uint64_t data = 0;
  tsim_aval* v = aval_new(k.sim, &data, sizeof data);
  ASSERT_NE(v, nullptr);
  uint64_t got = 0;
  int immediate = -1;
  k.spawn("reader", [&] {
    // The counter lives on this job's stack and the pending read refers to it, so the job waits
    // for it before cleaning it up.
    tsim_counter done;
    counter_init(&done, k.sim, "done");
    data = 5;
    // A read of a published version copies the data at once and returns 1, so got is 5 here. The
    // later read returns 0 and leaves got to be filled with 42 when version 1 is published at tick
    // 8.
    immediate = aval_read(v, &done, &got);  // version 0 is published
    EXPECT_EQ(aval_next_version(v), 1u);
    EXPECT_EQ(aval_read(v, &done, &got), 0);  // version 1 is not
    counter_wait(&done);
    k.mark("reader");
    counter_cleanup(&done);
  });
  k.spawn("writer", [&] {
    current_delay_ticks(8);
    // The value has to be in place before the publish, which completes the pending read from it.
    data = 42;
    aval_publish(v, 1);
  });
  k.run();
  EXPECT_EQ(immediate, 1);
  EXPECT_EQ(got, 42u);
  EXPECT_EQ(k.trace(), "reader@8");
  aval_delete(v);
}

TEST(TsimAval, Reports) {
  MessageCapture messages;
  Kernel k;
  EXPECT_EQ(aval_new(k.sim, nullptr, 8), nullptr);
  EXPECT_TRUE(messages.contains("can't get per tsim data for aval"));
  uint32_t word = 0;
  tsim_aval* v = aval_new(k.sim, &word, sizeof word);
  tsim_counter done;
  counter_init(&done, k.sim, "done");
  // Moves on to version 1, which is not published, so the read below stays pending and the delete
  // has a reader to report.
  aval_next_version(v);
  aval_read(v, &done, nullptr);
  aval_delete(v);
  EXPECT_TRUE(messages.contains("aval has readers"));
  // The abandoned read left the counter raised and nothing will publish version 1 now, so it is
  // lowered by hand before the cleanup.
  done.value = 0;
  counter_cleanup(&done);
}

}  // namespace
