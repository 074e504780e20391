// The kernel core: dispatch order, time buckets, delays, yields, runs and
// their ends, scheduling one job from another, and job lifetimes.
#include <algorithm>
#include <cfenv>
#include <cstdint>
#include <string>
#include <vector>

#include "tests/unit/tsim/tsim_test_util.h"

namespace {

struct Waker {
  const char* name;
  int32_t priority;
  uint64_t wake;
};

struct OrderCase {
  const char* title;
  std::vector<Waker> jobs;  // created in this order at tick 0
  const char* expected;
};

// Each job takes its priority and waits for its tick; the order in which they
// resume shows the dispatch rule: time, then priority, then arrival.
TEST(TsimDispatch, OrderByTimePriorityAndArrival) {
  const OrderCase cases[] = {
      {"equal priorities keep their arrival", {{"a", 1, 10}, {"b", 1, 10}, {"c", 1, 10}}, "a@10 b@10 c@10"},
      {"a higher priority made ready later goes first", {{"a", 1, 10}, {"b", 1, 10}, {"c", 5, 10}}, "c@10 a@10 b@10"},
      {"earlier ticks first whatever the priority", {{"a", 9, 20}, {"b", 1, 10}}, "b@10 a@20"},
      {"signed comparison of the extremes",
       {{"last", TSIM_PRIORITY_LAST, 10}, {"zero", 0, 10}, {"gate", TSIM_PRIORITY_GATE, 10}},
       "gate@10 zero@10 last@10"},
      {"negative below zero", {{"neg", -3, 5}, {"pos", 2, 5}, {"neg2", -3, 5}}, "pos@5 neg@5 neg2@5"},
  };
  for (const OrderCase& c : cases) {
    SCOPED_TRACE(c.title);
    Kernel k;
    for (const Waker& w : c.jobs) {
      k.spawn(w.name, [&k, w] {
        job_set_priority(tsim_current_job(), w.priority);
        current_wait_until(w.wake);
        k.mark(w.name);
      });
    }
    EXPECT_EQ(k.run(), 1);
    EXPECT_EQ(k.trace(), c.expected);
  }
}

TEST(TsimDispatch, NewJobsRunInCreationOrderAtTheCurrentTick) {
  Kernel k;
  k.spawn("p", [&k] {
    current_delay_ticks(7);
    k.spawn("c1", [&k] { k.mark("c1"); });
    k.spawn("c2", [&k] { k.mark("c2"); });
    k.mark("p");
    current_yield();
    k.mark("p2");
  });
  k.run();
  EXPECT_EQ(k.trace(), "p@7 c1@7 c2@7 p2@7");
}

// ---------------------------------------------------------------------------
// Delays and yields

struct DelayCase {
  const char* title;
  uint64_t other_at;       // the other job waits until this tick
  int32_t other_priority;
  const char* expected;    // "a" delays by 100 from tick 0
  bool switched;           // whether the delay went through the dispatcher
};

TEST(TsimDelay, SwitchesOnlyWhenSomethingIsDueByTheWakeTime) {
  const DelayCase cases[] = {
      {"nothing due before the wake: no switch", 150, 1, "a@100 b@150", false},
      {"another due exactly then, equal priority: it goes first", 100, 1, "b@100 a@100", true},
      {"another due exactly then, higher priority: it goes first", 100, 4, "b@100 a@100", true},
      {"another due exactly then, lower priority: a goes first", 100, 0, "a@100 b@100", true},
      {"another due earlier", 50, 1, "b@50 a@100", true},
  };
  for (const DelayCase& c : cases) {
    SCOPED_TRACE(c.title);
    Kernel k;
    bool buckets_pending = false;
    k.spawn("b", [&k, c] {
      job_set_priority(tsim_current_job(), c.other_priority);
      current_wait_until(c.other_at);
      k.mark("b");
    });
    k.spawn("a", [&k, &buckets_pending] {
      current_delay_ticks(100);
      // A delay that switched leaves its emptied bucket behind; one that did
      // not only moved the clock.
      buckets_pending = k.sim->buckets != nullptr && k.sim->buckets->q.time == 100;
      k.mark("a");
    });
    k.run();
    EXPECT_EQ(k.trace(), c.expected);
    if (std::string(c.expected).rfind("a@100", 0) == 0) {
      EXPECT_EQ(buckets_pending, c.switched);
    }
  }
}

TEST(TsimDelay, ZeroTicksIsAYield) {
  Kernel k;
  k.spawn("a", [&k] {
    current_delay_ticks(0);  // nothing else due: returns at once
    k.mark("a1");
    k.spawn("b", [&k] { k.mark("b"); });
    current_delay_ticks(0);  // b is due now with the same priority
    k.mark("a2");
  });
  k.run();
  EXPECT_EQ(k.trace(), "a1@0 b@0 a2@0");
}

TEST(TsimDelay, YieldLetsEqualAndHigherPrioritiesRunFirst) {
  Kernel k;
  k.spawn("a", [&k] {
    job_set_priority(tsim_current_job(), 5);
    job_set_priority(k.spawn("low", [&k] { k.mark("low"); }), 1);
    job_set_priority(k.spawn("eq", [&k] { k.mark("eq"); }), 5);
    job_set_priority(k.spawn("high", [&k] { k.mark("high"); }), 9);
    current_yield();
    k.mark("a");
  });
  k.run();
  EXPECT_EQ(k.trace(), "high@0 eq@0 a@0 low@0");
}

TEST(TsimDelay, WaitUntilThePastReportsAndResumesNow) {
  MessageCapture messages;
  Kernel k;
  k.spawn("a", [&k] {
    current_delay_ticks(50);
    current_wait_until(20);
    k.mark("a");
  });
  k.run();
  EXPECT_EQ(k.trace(), "a@50");
  EXPECT_TRUE(messages.contains("qTSIM going backward\n"));
}

TEST(TsimDelay, OverflowReportsAndGoesOnWithTheWrappedTime) {
  MessageCapture messages;
  Kernel k;
  k.spawn("a", [&k] {
    current_delay_ticks(10);
    current_delay_ticks(UINT64_MAX - 4);  // wraps to tick 5
    k.mark("a");
  });
  k.run();
  EXPECT_EQ(k.trace(), "a@5");
  EXPECT_TRUE(messages.contains("time has overflowed: now=10, delay by -5 give 5"));
}

TEST(TsimDelay, ChunkedJobsAreRefused) {
  MessageCapture messages;
  Kernel k;
  tsim_job* j = k.spawn("cpu0", [&k] {
    current_delay_ticks(10);
    k.mark("cpu0");
  });
  j->chunked = 1;
  k.run();
  EXPECT_EQ(k.trace(), "cpu0@0");
  EXPECT_TRUE(messages.contains(
      "current_delay_ticks. chunky job #0[cpu0] called current_delay_ticks rather than Thread_delay_cycles."));
}

TEST(TsimDelay, DelayDeepInACallChain) {
  Kernel k;
  std::function<int(int)> descend = [&](int depth) -> int {
    volatile char frame[64];
    frame[0] = static_cast<char>(depth);
    if (depth == 0) {
      current_delay_ticks(3);
      return frame[0];
    }
    return descend(depth - 1) + 1 + frame[0] * 0;
  };
  int result = -1;
  k.spawn("deep", [&] { result = descend(50); });
  k.spawn("other", [&k] {
    current_delay_ticks(1);
    k.mark("other");
  });
  k.run();
  EXPECT_EQ(result, 50);
  EXPECT_EQ(k.now(), 3u);
  EXPECT_EQ(k.trace(), "other@1");
}

TEST(TsimDelay, DelayOnEarliestReservation) {
  Kernel k;
  uint64_t times[3] = {40, 15, 90};
  tsim_reservation r{3, times};
  k.spawn("a", [&] {
    current_delay_ticks(10);
    current_delay_on_earliest(&r, 5);  // earliest 15 is not before now: wait until 20
    k.mark("a1");
    current_delay_ticks(25);           // now 45: earliest 20 is past: delay by 5
    current_delay_on_earliest(&r, 5);
    k.mark("a2");
  });
  k.run();
  EXPECT_EQ(k.trace(), "a1@20 a2@50");
  EXPECT_EQ(times[1], 50u);
}

// ---------------------------------------------------------------------------
// Buckets

TEST(TsimBuckets, RetiredBucketsAreReused) {
  Kernel k;
  k.spawn("a", [] {
    for (int i = 0; i < 1000; ++i) current_delay_ticks(1);
  });
  k.spawn("b", [] {
    for (int i = 0; i < 1000; ++i) current_delay_ticks(1);
  });
  k.run();
  EXPECT_EQ(k.now(), 1000u);
  EXPECT_LE(bucket_count(k.sim), 3);
}

// An emptied bucket just before a new time takes that time; failing that, an
// emptied bucket just after it; only then is a bucket taken.
TEST(TsimBuckets, EmptyNeighbourBucketsAreRelabelled) {
  Kernel k;
  std::vector<std::vector<uint64_t>> snapshots;
  std::vector<int> counts;
  auto snapshot = [&] {
    std::vector<uint64_t> times;
    for (tsim_bucket* b = tsim_first_bucket(k.sim); b; b = bucket_next(b)) times.push_back(b->q.time);
    snapshots.push_back(times);
    counts.push_back(bucket_count(k.sim));
  };
  k.spawn("main", [&] {
    k.spawn("at5", [] { current_wait_until(5); });
    tsim_job* x = k.spawn("x", [] { current_wait_until(10); });
    tsim_job* y = k.spawn("at50", [] { current_wait_until(50); });
    current_yield();  // the three now wait in buckets 5, 10 and 50
    snapshot();
    job_schedule_at(x, 40);  // 10 empties; it lies just before 40
    snapshot();
    job_schedule_at(x, 45);  // 40 empties and is just before 45
    snapshot();
    job_schedule_at(x, 30);  // 45 empties; 5 is busy, and 45 is just after 30
    snapshot();
    // Past the latest bucket: an emptied latest one takes the time, a busy
    // one gets a new bucket after it, which is then the latest.
    job_schedule_at(y, 70);  // 50 empties and is the latest
    snapshot();
    job_schedule_at(x, 90);  // 30 empties, but the latest (70) is busy
    snapshot();
    job_schedule_at(x, 95);  // the new latest (90) empties
    snapshot();
    job_schedule_at(y, 97);  // 70 empties; the latest (95) is busy
    snapshot();
  });
  k.run();
  const std::vector<std::vector<uint64_t>> expected = {
      {5, 10, 50}, {5, 40, 50},     {5, 45, 50},     {5, 30, 50},
      {5, 30, 70}, {5, 30, 70, 90}, {5, 30, 70, 95}, {5, 30, 70, 95, 97}};
  EXPECT_EQ(snapshots, expected);
  EXPECT_EQ(counts, (std::vector<int>{4, 4, 4, 4, 4, 4, 4, 5}));
}

TEST(TsimBuckets, BusyNeighboursGetANewBucketBetweenThem) {
  Kernel k;
  std::vector<uint64_t> times;
  k.spawn("main", [&] {
    k.spawn("at5", [] { current_wait_until(5); });
    k.spawn("at50", [] { current_wait_until(50); });
    current_yield();
    tsim_first_bucket(k.sim);  // retires the emptied bucket of tick 0
    const int before = bucket_count(k.sim);
    k.spawn("at30", [] { current_wait_until(30); });
    current_yield();
    for (tsim_bucket* b = tsim_first_bucket(k.sim); b; b = bucket_next(b)) times.push_back(b->q.time);
    EXPECT_EQ(bucket_count(k.sim), before + 1);  // 0 was reused for the yield at 0, 30 is new
  });
  k.run();
  EXPECT_EQ(times, (std::vector<uint64_t>{5, 30, 50}));
}

// Jobs that delay, wait until, yield, change their priority and move one
// another about at random times, against a reference of the dispatch rule:
// entries by time, then higher priority, then order of arrival. The times are
// few and close together, so buckets are emptied, retired, relabelled and
// taken again all the time and many times share a slot of the direct look-up.
enum class Step { Delay, WaitFor, Priority, MoveOther };
struct ScriptStep {
  Step kind;
  uint64_t ticks;  // Delay, WaitFor and MoveOther: from now
  int32_t value;   // Priority: the new priority; MoveOther: the other job
};

struct ModelEntry {
  uint64_t time;
  int32_t priority;
  uint64_t arrival;
  int job;
  bool operator<(const ModelEntry& o) const {
    if (time != o.time) return time < o.time;
    if (priority != o.priority) return priority > o.priority;
    return arrival < o.arrival;
  }
};

// What each job logs at each of its steps ("name@tick"), by the reference.
std::vector<std::string> model_trace(const std::vector<std::vector<ScriptStep>>& scripts) {
  const int n = static_cast<int>(scripts.size());
  std::vector<ModelEntry> pending;
  std::vector<size_t> pc(n, 0);
  std::vector<int32_t> priority(n, TSIM_PRIORITY_DEFAULT);
  std::vector<bool> ended(n, false);
  std::vector<std::string> trace;
  uint64_t arrivals = 0;
  for (int j = 0; j < n; ++j) pending.push_back({0, TSIM_PRIORITY_DEFAULT, arrivals++, j});
  while (!pending.empty()) {
    auto first = std::min_element(pending.begin(), pending.end());
    const ModelEntry e = *first;
    pending.erase(first);
    const uint64_t now = e.time;
    const int j = e.job;
    for (;;) {
      if (pc[j] == scripts[j].size()) {
        ended[j] = true;
        break;
      }
      const ScriptStep& s = scripts[j][pc[j]++];
      trace.push_back("j" + std::to_string(j) + "@" + std::to_string(now));
      if (s.kind == Step::Priority) {
        priority[j] = s.value;
      } else if (s.kind == Step::MoveOther) {
        const int o = s.value;
        if (o == j || ended[o]) continue;
        auto it = std::find_if(pending.begin(), pending.end(), [o](const ModelEntry& m) { return m.job == o; });
        if (it->time == now + s.ticks) continue;
        pending.erase(it);
        pending.push_back({now + s.ticks, priority[o], arrivals++, o});
      } else {
        pending.push_back({now + s.ticks, priority[j], arrivals++, j});
        break;
      }
    }
  }
  return trace;
}

TEST(TsimBuckets, RandomSchedulesFollowTimePriorityAndArrival) {
  for (uint64_t seed : {1u, 7u, 1234u, 99991u}) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    uint64_t x = seed;
    auto next = [&x](uint64_t bound) {
      x ^= x << 13;
      x ^= x >> 7;
      x ^= x << 17;
      return x % bound;
    };
    constexpr int kJobs = 10;
    std::vector<std::vector<ScriptStep>> scripts(kJobs);
    for (auto& script : scripts) {
      for (int i = 0; i < 300; ++i) {
        const uint64_t r = next(20);
        const uint64_t ticks = next(10) == 0 ? 40 + next(40) : next(6);
        if (r < 8) script.push_back({Step::Delay, ticks, 0});
        else if (r < 14) script.push_back({Step::WaitFor, ticks, 0});
        else if (r < 17) script.push_back({Step::Priority, 0, static_cast<int32_t>(next(4))});
        else script.push_back({Step::MoveOther, ticks, static_cast<int32_t>(next(kJobs))});
      }
    }
    Kernel k;
    std::vector<std::string> trace;
    std::vector<tsim_job*> jobs(kJobs);
    for (int j = 0; j < kJobs; ++j) {
      jobs[j] = k.spawn("j", [&, j] {
        for (const ScriptStep& s : scripts[j]) {
          trace.push_back("j" + std::to_string(j) + "@" + std::to_string(k.now()));
          switch (s.kind) {
            case Step::Delay: current_delay_ticks(s.ticks); break;
            case Step::WaitFor: current_wait_until(k.now() + s.ticks); break;
            case Step::Priority: job_set_priority(tsim_current_job(), s.value); break;
            case Step::MoveOther:
              if (s.value != j && jobs[s.value]->entry.state != TSIM_JOB_TERMINATED)
                job_schedule_at(jobs[s.value], k.now() + s.ticks);
              break;
          }
        }
      });
    }
    k.run();
    EXPECT_EQ(trace, model_trace(scripts));
  }
}

// ---------------------------------------------------------------------------
// Runs

TEST(TsimRun, ANonzeroStopWordEndsTheRunAtOnce) {
  Kernel k;
  k.spawn("a", [&k] { k.mark("a"); });
  k.stop = 2;
  EXPECT_EQ(k.run(), 1);
  EXPECT_EQ(k.trace(), "");
  k.stop = 0;
  EXPECT_EQ(k.run(), 1);
  EXPECT_EQ(k.trace(), "a@0");
}

TEST(TsimRun, TheJobRunningAtTheStopRunsFirstNextTime) {
  Kernel k;
  tsim_job* a = k.spawn("a", [&k] {
    k.mark("a1");
    job_set_priority(tsim_current_job(), 0);  // below "high" from now on
    k.stop = 1;
    current_delay_ticks(10);  // the run ends here; the delay goes on next run
    k.mark("a2");
  });
  job_set_priority(a, 9);
  tsim_job* high = k.spawn("high", [&k] { k.mark("high"); });
  job_set_priority(high, 5);
  k.run();
  EXPECT_EQ(k.trace(), "a1@0");
  // Parked at the head of the current tick's bucket, whatever its priority.
  tsim_bucket* b = tsim_first_bucket(k.sim);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(b->q.head, &a->entry);
  EXPECT_EQ(b->q.head->next, &high->entry);
  k.stop = 0;
  k.run();
  EXPECT_EQ(k.trace(), "a1@0 high@0 a2@10");
}

TEST(TsimRun, StopFromAnotherJobEndsTheRunAtTheNextSwitch) {
  Kernel k;
  k.spawn("a", [&k] {
    for (int i = 0; i < 5; ++i) {
      k.mark("a");
      current_delay_ticks(10);
    }
  });
  k.spawn("s", [&k] {
    current_delay_ticks(25);
    k.stop = 0x8;
  });
  k.run();
  EXPECT_EQ(k.trace(), "a@0 a@10 a@20");
  k.stop = 0;
  k.run();
  EXPECT_EQ(k.trace(), "a@0 a@10 a@20 a@30 a@40");
}

namespace {
int g_empty_calls = 0;
jobq_entry* on_empty_wake(jobq_entry*, void* argument) {
  ++g_empty_calls;
  if (g_empty_calls == 1) counter_set(static_cast<tsim_counter*>(argument), 0);
  return nullptr;
}
}  // namespace

TEST(TsimRun, RunningDryCallsTheEmptyCallbacksOnce) {
  Kernel k;
  jobq_entry proxy{};
  g_empty_calls = 0;
  tsim_counter* c = counter_new(k.sim, "sleep");
  counter_set(c, 1);
  tsim_on_empty(k.sim, &proxy, on_empty_wake, c);
  EXPECT_EQ(k.run(), 1);  // no job at all: the callback runs, the clock stays
  EXPECT_EQ(g_empty_calls, 1);
  EXPECT_EQ(k.now(), 0u);

  // A callback that makes a job ready keeps the run going.
  g_empty_calls = 0;
  tsim_on_empty(k.sim, &proxy, on_empty_wake, c);
  counter_set(c, 1);
  k.spawn("sleeper", [&k, c] {
    current_delay_ticks(4);
    counter_wait(c);
    k.mark("woken");
  });
  EXPECT_EQ(k.run(), 1);
  EXPECT_EQ(g_empty_calls, 1);
  EXPECT_EQ(k.trace(), "woken@4");
  EXPECT_EQ(k.sim->stop[0], 0u);  // it ran dry: the stop word is untouched
  counter_delete(c);
}

TEST(TsimRun, ANestedRunIsRefused) {
  MessageCapture messages;
  Kernel k("machine0");
  int nested = -1;
  k.spawn("a", [&] { nested = tsim_run(k.sim, nullptr); });
  EXPECT_EQ(k.run(), 1);
  EXPECT_EQ(nested, 0);
  EXPECT_TRUE(messages.contains("machine0 is already running"));
}

TEST(TsimRun, TicksToTheNextEvent) {
  Kernel k;
  uint64_t seen = 0;
  k.spawn("late", [] { current_wait_until(70); });
  k.spawn("a", [&] {
    current_delay_ticks(20);
    seen = tsim_ticks_to_next_event();
  });
  k.run();
  EXPECT_EQ(seen, 50u);
  EXPECT_EQ(tsim_ticks_to_next_event(), TSIM_NEVER);  // no active instance
}

namespace {
tsim_word on_dispatcher(tsim_job* job, tsim_word a1, tsim_word a2, tsim_word a3, tsim_word a4) {
  volatile char here;
  auto* where = reinterpret_cast<const char**>(a4);
  *where = const_cast<const char*>(&here);
  return (job ? 1000 : 0) + a1 + a2 + a3;
}
}  // namespace

TEST(TsimRun, CallOnTheDispatchersStack) {
  Kernel k;
  const char* where = nullptr;
  tsim_word in_job = 0;
  tsim_job* j = k.spawn("a", [&] {
    in_job = tsim_call_on_dispatcher(on_dispatcher, 1, 2, 3, reinterpret_cast<tsim_word>(&where));
    k.mark("a");
  });
  char* base = j->stack_base;
  uint32_t size = j->stack_size;
  k.run();
  EXPECT_EQ(in_job, 1);
  EXPECT_EQ(k.trace(), "a@0");
  ASSERT_NE(where, nullptr);
  EXPECT_FALSE(where >= base && where < base + size);  // not on the job's stack
  EXPECT_EQ(tsim_call_on_dispatcher(on_dispatcher, 1, 2, 3, reinterpret_cast<tsim_word>(&where)), 6);
}

// ---------------------------------------------------------------------------
// Scheduling other jobs

TEST(TsimSchedule, SchedulingYourselfIsRefused) {
  MessageCapture messages;
  Kernel k;
  k.spawn("a", [&k] {
    job_schedule_by(tsim_current_job(), 50);
    current_delay_ticks(5);
    k.mark("a");
  });
  k.run();
  EXPECT_EQ(k.trace(), "a@5");
  EXPECT_TRUE(messages.contains("Cannot schedule yourself explicitly"));
}

enum class TargetWait { kUntil30, kCounter, kCounterOrTick50 };

struct ScheduleCase {
  const char* title;
  TargetWait wait;     // what the target waits on when it is scheduled
  bool exactly;        // job_schedule_at rather than job_schedule_by
  uint64_t time;
  const char* expected;
};

TEST(TsimSchedule, ByAndAt) {
  const ScheduleCase cases[] = {
      {"by: a blocked job is made ready at the time", TargetWait::kCounter, false, 20, "t@20"},
      {"by: a job due earlier is left alone", TargetWait::kUntil30, false, 40, "t@30"},
      {"by: a job due later is brought forward", TargetWait::kUntil30, false, 12, "t@12"},
      {"at: a job due earlier is moved to exactly the time", TargetWait::kUntil30, true, 40, "t@40"},
      {"at: a blocked job is made ready at the time", TargetWait::kCounter, true, 15, "t@15"},
      // Its two entries (the counter's and the time-out's) both go: it runs
      // once, at the time, and the earlier time-out never fires.
      {"at: a job in a timed wait runs at the time alone", TargetWait::kCounterOrTick50, true, 70, "t@70 end@110"},
  };
  for (const ScheduleCase& c : cases) {
    SCOPED_TRACE(c.title);
    Kernel k;
    tsim_counter* sleep = counter_new(k.sim, "sleep");
    counter_set(sleep, 1);
    tsim_job* target = k.spawn("t", [&k, sleep, c] {
      if (c.wait == TargetWait::kCounter) counter_wait(sleep);
      else if (c.wait == TargetWait::kCounterOrTick50) counter_timed_wait(sleep, 50);
      else current_wait_until(30);
      k.mark("t");
      if (c.wait == TargetWait::kCounterOrTick50) {
        current_delay_ticks(40);
        k.mark("end");
      }
    });
    k.spawn("s", [&] {
      current_delay_ticks(10);
      if (c.exactly) job_schedule_at(target, c.time);
      else job_schedule_by(target, c.time);
    });
    k.run();
    EXPECT_EQ(k.trace(), c.expected);
    counter_delete(sleep);
  }
}

TEST(TsimPriority, AReadyJobMovesWithinItsBucket) {
  Kernel k;
  k.spawn("main", [&k] {
    k.spawn("a", [&k] { k.mark("a"); });
    tsim_job* b = k.spawn("b", [&k] { k.mark("b"); });
    EXPECT_EQ(job_set_priority(b, 3), 1);
  });
  k.run();
  EXPECT_EQ(k.trace(), "b@0 a@0");
}

// ---------------------------------------------------------------------------
// Job lifetimes

TEST(TsimJobs, DoneCounterReleasesTheCreatorWhenAllHaveEnded) {
  Kernel k;
  k.spawn("parent", [&k] {
    tsim_counter done;
    counter_init(&done, k.sim, "children");
    for (uint64_t d : {30u, 10u, 20u})
      k.spawn("child", [&k, d] {
        current_delay_ticks(d);
        k.mark("child");
      }, TSIM_DEFAULT_STACK, &done);
    EXPECT_EQ(counter_value(&done), 3);
    counter_wait(&done);
    k.mark("parent");
    counter_cleanup(&done);
  });
  k.run();
  EXPECT_EQ(k.trace(), "child@10 child@20 child@30 parent@30");
}

TEST(TsimJobs, IdsNamesAndStates) {
  Kernel k;
  tsim_job* a = k.spawn("alpha", [] {});
  tsim_job* b = k.spawn(nullptr, [] {});
  EXPECT_EQ(job_id(a), 0);
  EXPECT_EQ(job_id(b), 1);
  EXPECT_STREQ(job_name(a), "alpha");
  EXPECT_STREQ(job_name(b), "");
  EXPECT_STREQ(job_name(nullptr), "");
  EXPECT_EQ(job_id(nullptr), -1);
  EXPECT_EQ(current_job_id(), -1);
  EXPECT_EQ(a->entry.state, TSIM_JOB_READY);
  k.run();
  EXPECT_EQ(a->entry.state, TSIM_JOB_TERMINATED);
}

TEST(TsimJobs, RecordsAndStacksAreRecycled) {
  Kernel k;
  tsim_job* a = k.spawn("a", [] {});
  char* stack = a->stack_base;
  k.run();
  job_delete(a);
  job_delete(a);  // a second delete must not hand the record out twice
  tsim_job* b = k.spawn("b", [] {});
  EXPECT_EQ(b, a);                   // the record
  EXPECT_EQ(b->stack_base, stack);   // the stack of the same size
  tsim_job* c = k.spawn("c", [] {}, 2 * TSIM_DEFAULT_STACK);
  EXPECT_NE(c, b);
  EXPECT_NE(c->stack_base, stack);
  EXPECT_EQ(c->stack_size, 2 * TSIM_DEFAULT_STACK + tsim_page_size());
  k.run();
}

TEST(TsimJobs, ConstructionFailures) {
  MessageCapture messages;
  Kernel k;
  EXPECT_EQ(k.spawn("tiny", [] {}, 0), nullptr);
  EXPECT_TRUE(messages.contains("stack size too small tiny"));
  EXPECT_TRUE(messages.contains("job_new_exec failure for tiny"));
  EXPECT_EQ(job_new(nullptr, "x", nullptr, [](void*) {}, nullptr), nullptr);
  EXPECT_TRUE(messages.contains("no tsim while creating job"));
  EXPECT_EQ(job_init_static(nullptr, k.sim, "s", nullptr, [](void*) {}, nullptr), 0);
  EXPECT_TRUE(messages.contains("no job while creating s"));
  EXPECT_EQ(job_new_fork(k.sim, "f"), nullptr);
  EXPECT_TRUE(messages.contains("Failure to create a new job in job_new_fork()!"));
  // A failed construction leaves nothing behind: the next job is id 0.
  tsim_job* j = k.spawn("ok", [] {});
  ASSERT_NE(j, nullptr);
  EXPECT_EQ(j->id, 0);
}

TEST(TsimJobs, DeletingAWaitingJobTakesItOutOfItsQueues) {
  Kernel k;
  tsim_counter* c = counter_new(k.sim, "c");
  counter_set(c, 1);
  tsim_job* w = k.spawn("w", [c] { counter_wait_timeout(c, 100, 1); });
  k.spawn("d", [&] {
    current_delay_ticks(5);
    job_delete(w);
    EXPECT_EQ(c->queue.head, nullptr);
    k.mark("d");
  });
  k.run();
  EXPECT_EQ(k.trace(), "d@5");
  EXPECT_EQ(k.now(), 5u);  // the deleted job's time-out is gone too
  counter_delete(c);
}

TEST(TsimJobs, AsyncPoolIsServedBeforeTheNextPick) {
  Kernel k;
  k.spawn("gui", [&k] {
    for (int i = 0; i < 2; ++i) {
      current_block_on(&k.sim->async_pool, 0);
      k.mark("gui");
    }
  });
  k.spawn("cpu", [&k] {
    for (int i = 1; i <= 4; ++i) {
      if (i == 2) k.sim->async_pending = 1;  // what a signal handler does
      current_delay_ticks(10);
    }
  });
  k.run();
  // Even a job that never has to switch lets the woken job in.
  EXPECT_EQ(k.trace(), "gui@10");
  EXPECT_EQ(k.now(), 40u);
}

TEST(TsimJobs, FrozenJobsLeaveTheirQueuesAndComeBackWhenThawed) {
  Kernel k;
  tsim_job* w = k.spawn("w", [&k] {
    current_wait_until(20);
    k.mark("w");
  });
  k.spawn("ctl", [&] {
    current_delay_ticks(5);
    job_set_frozen(w, 1);
    job_apply_counter(w);
    EXPECT_EQ(w->entry.queue, nullptr);
    current_delay_ticks(30);
    job_set_frozen(w, 0);
    job_apply_counter(w);
  });
  k.run();
  EXPECT_EQ(k.trace(), "w@35");
}

}  // namespace

// The kernel's count of job switches: each resume of a job on its own stack
// counts, a delay that returns without going through the dispatcher does not.
TEST(TsimDelay, JobSwitchesCountEachResume) {
  struct SwitchCase {
    const char* title;
    int jobs;
    uint64_t expected;
  };
  const SwitchCase cases[] = {
      {"a lone job's delays never switch: only its start counts", 1, 1},
      {"two jobs delaying by one tick in turns: their starts and every resume", 2, 2 + 2 * 10},
  };
  for (const SwitchCase& c : cases) {
    SCOPED_TRACE(c.title);
    Kernel k;
    for (int j = 0; j < c.jobs; ++j)
      k.spawn("d", [] {
        for (int i = 0; i < 10; ++i) current_delay_ticks(1);
      });
    k.run();
    EXPECT_EQ(k.sim->job_switches, c.expected);
  }
}

#if defined(__x86_64__)
namespace {

// The rounding bits of the SSE control/status word and of the x87 control
// word, which a job switch must keep per job.
struct RoundingBits {
  uint32_t sse;
  uint16_t x87;
  bool operator==(const RoundingBits&) const = default;
};

RoundingBits rounding_bits() {
  uint32_t mxcsr = 0;
  uint16_t cw = 0;
  asm volatile("stmxcsr %0" : "=m"(mxcsr));
  asm volatile("fnstcw %0" : "=m"(cw));
  return {mxcsr & 0x6000u, static_cast<uint16_t>(cw & 0x0c00u)};
}

}  // namespace

// Jobs in different rounding modes delay in turns: each sees its own modes
// after every switch, and the run's caller gets its own back.
TEST(TsimDelay, EachJobKeepsItsFloatingPointControlWords) {
  const int modes[] = {FE_UPWARD, FE_TOWARDZERO, FE_TONEAREST, FE_DOWNWARD};
  const RoundingBits outside = rounding_bits();
  Kernel k;
  int mismatches = 0;
  int checks = 0;
  for (int mode : modes) {
    k.spawn("fp", [&, mode] {
      fesetround(mode);
      const RoundingBits mine = rounding_bits();
      for (int i = 0; i < 20; ++i) {
        current_delay_ticks(1 + i % 2);
        ++checks;
        if (!(rounding_bits() == mine)) ++mismatches;
      }
    });
  }
  k.run();
  EXPECT_EQ(checks, 80);
  EXPECT_EQ(mismatches, 0);
  EXPECT_TRUE(rounding_bits() == outside);
}
#endif
