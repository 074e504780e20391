// Counters, 64-bit counters and job counters: which operations release the
// waiters, in what order, at what time, and waits with time-outs.
#include <functional>
#include <string>

#include "tests/unit/tsim/tsim_test_util.h"

namespace {

struct ReleaseCase {
  const char* title;
  int32_t initial;
  std::function<int32_t(tsim_counter*)> op;  // done at tick 10; returns what the op returned
  int32_t returned;
  int32_t value_after;
  const char* expected;  // the waiter's resumption, "" when it stays
};

// One job waits on a counter of value 1 (set just before it waits); another
// changes the counter at tick 10.
TEST(TsimCounter, WhichOperationsRelease) {
  const ReleaseCase cases[] = {
      {"increment never releases", -3, [](tsim_counter* c) { return counter_increment(c); }, -2, -2, ""},
      {"set to a positive value releases no one", 1, [](tsim_counter* c) { counter_set(c, 5); return 0; }, 0, 5, ""},
      {"set to 0 releases", 1, [](tsim_counter* c) { counter_set(c, 0); return 0; }, 0, 0, "w@10"},
      {"set to -5 releases and stays -5", 1, [](tsim_counter* c) { counter_set(c, -5); return 0; }, 0, -5, "w@10"},
      {"decrement from 1 releases and returns 0", 1, [](tsim_counter* c) { return counter_decrement(c); }, 0, 0,
       "w@10"},
      {"decrement from 2 does not", 2, [](tsim_counter* c) { return counter_decrement(c); }, 1, 1, ""},
      {"add -1 from 1 releases", 1, [](tsim_counter* c) { return counter_add(c, -1); }, 0, 0, "w@10"},
      {"add -1 from 3 does not", 3, [](tsim_counter* c) { return counter_add(c, -1); }, 2, 2, ""},
      {"add +2 never releases, even at or below 0", 1,
       [](tsim_counter* c) {
         c->value = -4;  // a waiter stays queued when the value drops without a release
         return counter_add(c, 2);
       },
       -2, -2, ""},
      {"decrement_at releases at the given tick", 1, [](tsim_counter* c) { return counter_decrement_at(c, 25); }, 0,
       0, "w@25"},
      {"decrement_at in the past releases now", 1, [](tsim_counter* c) { return counter_decrement_at(c, 3); }, 0, 0,
       "w@10"},
      {"clear_at a future tick", 7, [](tsim_counter* c) { counter_clear_at(c, 40); return 0; }, 0, 0, "w@40"},
      {"clear_at the past releases now", 7, [](tsim_counter* c) { counter_clear_at(c, 2); return 0; }, 0, 0,
       "w@10"},
      {"clear_after ticks", 7, [](tsim_counter* c) { counter_clear_after(c, 5); return 0; }, 0, 0, "w@15"},
  };
  for (const ReleaseCase& c : cases) {
    SCOPED_TRACE(c.title);
    Kernel k;
    tsim_counter* counter = counter_new(k.sim, "c");
    counter_set(counter, c.initial > 0 ? c.initial : 1);
    k.spawn("w", [&k, counter] {
      counter_wait(counter);
      k.mark("w");
    });
    int32_t returned = 0;
    k.spawn("op", [&] {
      current_delay_ticks(10);
      if (c.initial <= 0) counter->value = c.initial;
      returned = c.op(counter);
    });
    k.run();
    EXPECT_EQ(returned, c.returned);
    EXPECT_EQ(counter_value(counter), c.value_after);
    EXPECT_EQ(k.trace(), c.expected);
    counter_delete_force(counter);
  }
}

TEST(TsimCounter, WaitOnZeroOrBelowDoesNotSwitch) {
  Kernel k;
  tsim_counter c;
  counter_init(&c, k.sim, nullptr);
  k.spawn("a", [&] {
    k.spawn("b", [&k] { k.mark("b"); });
    counter_wait(&c);
    k.mark("a0");
    c.value = -2;
    counter_wait(&c);
    k.mark("a1");
  });
  k.run();
  EXPECT_EQ(k.trace(), "a0@0 a1@0 b@0");
  counter_cleanup(&c);
}

TEST(TsimCounter, ReleaseFollowsPriorityThenArrival) {
  Kernel k;
  tsim_counter* c = counter_new(k.sim, "c");
  counter_set(c, 1);
  const std::pair<const char*, int32_t> waiters[] = {{"p1", 1}, {"p7", 7}, {"q1", 1}, {"q7", 7}};
  for (const auto& [name, priority] : waiters) {
    tsim_job* j = k.spawn(name, [&k, c, name = std::string(name)] {
      counter_wait(c);
      k.mark(name);
    });
    job_set_priority(j, priority);
  }
  k.spawn("op", [c] {
    current_delay_ticks(3);
    counter_set(c, 0);
  });
  k.run();
  EXPECT_EQ(k.trace(), "p7@3 q7@3 p1@3 q1@3");
  counter_delete(c);
}

struct TimeoutCase {
  const char* title;
  int32_t value;
  int64_t release_at;  // -1: nobody releases
  int expected_result;
  uint64_t expected_resume;
};

TEST(TsimCounter, WaitWithTimeout) {
  const TimeoutCase cases[] = {
      {"a counter at 0 returns 1 at once", 0, -1, 1, 0},
      {"the ticks pass first: 0", 1, -1, 0, 20},
      {"released first: 1", 1, 8, 1, 8},
      {"released at the very tick of the time-out by a job that runs first", 1, 20, 1, 20},
  };
  for (const TimeoutCase& c : cases) {
    SCOPED_TRACE(c.title);
    Kernel k;
    tsim_counter* counter = counter_new(k.sim, "c");
    counter_set(counter, c.value);
    if (c.release_at >= 0) {
      k.spawn("rel", [&, c] {
        job_set_priority(tsim_current_job(), 5);
        current_wait_until(static_cast<uint64_t>(c.release_at));
        counter_set(counter, 0);
      });
    }
    int result = -1;
    uint64_t resumed = 0;
    k.spawn("w", [&] {
      result = counter_wait_timeout(counter, 20, 1);
      resumed = k.now();
      // Nothing of the wait is left behind: no entry in the counter, no
      // pending time-out.
      EXPECT_EQ(counter->queue.head, nullptr);
      EXPECT_EQ(tsim_first_bucket(k.sim), nullptr);
    });
    k.run();
    EXPECT_EQ(result, c.expected_result);
    EXPECT_EQ(resumed, c.expected_resume);
    counter_delete(counter);
  }
}

TEST(TsimCounter, TimedWaitUsesTheJobsPriority) {
  Kernel k;
  tsim_counter* c = counter_new(k.sim, "c");
  counter_set(c, 1);
  tsim_job* w = k.spawn("w", [&] {
    counter_timed_wait(c, 10);
    k.mark("w");
  });
  job_set_priority(w, 6);
  k.spawn("x", [&k] {
    current_wait_until(10);
    k.mark("x");
  });
  k.run();
  EXPECT_EQ(k.trace(), "w@10 x@10");
  counter_delete(c);
}

TEST(TsimCounter, BlockWaitsEvenWhenAlreadyOne) {
  Kernel k;
  tsim_counter* c = counter_new(k.sim, "c");
  counter_set(c, 1);
  k.spawn("b", [&] {
    counter_block(c);
    k.mark("b");
  });
  k.spawn("r", [&] {
    current_delay_ticks(9);
    counter_decrement(c);
  });
  k.run();
  EXPECT_EQ(k.trace(), "b@9");
  counter_delete(c);
}

TEST(TsimCounter, FreezeYourselfUntilAnotherThaws) {
  Kernel k;
  tsim_job* sleeper = k.spawn("s", [&k] {
    job_set_frozen(tsim_current_job(), 1);
    job_wait_thawed(tsim_current_job());
    k.mark("s");
  });
  k.spawn("t", [&] {
    current_delay_ticks(12);
    EXPECT_EQ(job_counter_value(sleeper), 1);
    job_set_frozen(sleeper, 0);
  });
  k.run();
  EXPECT_EQ(k.trace(), "s@12");
}

TEST(TsimCounter, JobCounterTimedWait) {
  Kernel k;
  int woken = -1, timed_out = -1;
  tsim_job* a = nullptr;
  a = k.spawn("a", [&] {
    job_counter_increment(tsim_current_job());
    woken = job_counter_timed_wait(tsim_current_job(), 100);
    timed_out = job_counter_timed_wait(tsim_current_job(), 5);
    k.mark("a");
  });
  k.spawn("b", [&] {
    current_delay_ticks(30);
    job_counter_decrement(a);
    job_counter_increment(a);  // the next wait has to time out
  });
  k.run();
  EXPECT_EQ(woken, 1);
  EXPECT_EQ(timed_out, 0);
  EXPECT_EQ(k.trace(), "a@35");
}

TEST(TsimCounter, CleanupWithWaitersReports) {
  MessageCapture messages;
  Kernel k;
  tsim_counter* c = counter_new(k.sim, "c");
  counter_set(c, 1);
  k.spawn("w", [c] { counter_wait(c); });
  k.run();
  counter_cleanup(c);
  EXPECT_TRUE(messages.contains("counter has waiting jobs"));
  EXPECT_NE(c->queue.head, nullptr);  // left as they are
  messages.clear();
  counter_delete_force(c);  // forgets them first: nothing to report
  EXPECT_FALSE(messages.contains("counter has waiting jobs"));
}

TEST(TsimCounter64, WideValuesAndTheSameRules) {
  Kernel k;
  tsim_counter64* c = counter64_new(k.sim, "wide");
  counter64_set(c, int64_t{1} << 40);
  std::string seen;
  k.spawn("w", [&] {
    counter64_wait(c);
    k.mark("w");
    seen = std::to_string(counter64_value(c));
  });
  k.spawn("op", [&] {
    current_delay_ticks(4);
    counter64_add(c, int64_t{1} << 41);  // positive: no release
    counter64_add(c, -(int64_t{3} << 40));
    EXPECT_EQ(counter64_increment(c), 1);
    EXPECT_EQ(counter64_decrement(c), 0);
  });
  k.run();
  EXPECT_EQ(k.trace(), "w@4");
  EXPECT_EQ(seen, "0");
  EXPECT_EQ(counter64_wait_timeout(c, 10, 1), 1);
  counter64_delete(c);
}

}  // namespace

// A delay whose next step is a counter wait: the same times and order as the
// plain delay followed by counter_wait, without the resume when the counter
// keeps the job waiting as it comes due. The waiter W (priority 1) sets the
// counter to 1 at tick 0 and delays 10; a peer P of its priority, started
// after it, delays 10 too; the releaser R of the case's priority sets the
// counter to 0 at the case's tick.
TEST(TsimCounter, DelayThenWaitKeepsTheOrderOfTheDelayAndTheWait) {
  struct Case {
    const char* title;
    uint64_t release_at;
    int32_t releaser_priority;
    bool check;  // what the extra check of the wait says
    const char* expected;
    bool waited;  // the new form waited on the counter (came due at 10)
  };
  const Case cases[] = {
      {"released before it comes due: no wait", 5, 1, true, "r@5 w@10 p@10", false},
      {"released at its tick before it (higher priority): no wait", 10, 9, true, "r@10 w@10 p@10", false},
      {"released at its tick after it (lower priority): waits", 10, -9, true, "p@10 r@10 w@10", true},
      {"released later: waits from its tick", 20, 1, true, "p@10 r@20 w@20", true},
      {"the check refuses: it comes due and waits by itself", 20, 1, false, "awake@10 p@10 r@20 w@20", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    std::string traces[2];
    uint64_t switches[2] = {0, 0};
    bool waited = false;
    uint64_t due = 0;
    for (int form = 0; form < 2; ++form) {
      Kernel k;
      tsim_counter* counter = counter_new(k.sim, "c");
      bool check = c.check;
      k.spawn("w", [&] {
        counter_set(counter, 1);
        bool w = false;
        if (form == 0) {
          current_delay_ticks(10);
        } else {
          w = current_delay_then_wait(
              10, counter, [](void* a) { return *static_cast<bool*>(a) ? 1 : 0; }, &check, &due);
          waited = w;
        }
        if (!w) {
          if (!check) k.mark("awake");
          counter_wait(counter);
        }
        k.mark("w");
      });
      k.spawn("p", [&] {
        current_delay_ticks(10);
        k.mark("p");
      });
      k.spawn("r", [&] {
        job_set_priority(tsim_current_job(), c.releaser_priority);
        current_delay_ticks(c.release_at);
        counter_set(counter, 0);
        k.mark("r");
      });
      k.run();
      traces[form] = k.trace();
      switches[form] = k.sim->job_switches;
      counter_delete(counter);
    }
    EXPECT_EQ(traces[0], c.expected);
    EXPECT_EQ(traces[1], c.expected);
    EXPECT_EQ(waited, c.waited);
    if (c.waited) {
      EXPECT_EQ(due, 10u);
      EXPECT_EQ(switches[1] + 1, switches[0]) << "the waiter is not resumed when it comes due";
    } else {
      EXPECT_EQ(switches[1], switches[0]);
    }
  }
}
