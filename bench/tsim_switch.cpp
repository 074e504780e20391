// Cost of the kernel's job switches: a delay-and-resume of a job and the
// wake of a waiting job, with 1, 100 and 10,000 jobs, against a plain
// function call.
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "common/tsim/src/tsim.h"

namespace {

using Clock = std::chrono::steady_clock;

double elapsed_ns(Clock::time_point start) {
  return std::chrono::duration<double, std::nano>(Clock::now() - start).count();
}

__attribute__((noinline)) uint64_t plain_call(uint64_t x) {
  asm volatile("" : "+r"(x));
  return x + 1;
}

double call_ns() {
  constexpr uint64_t kCalls = 200'000'000;
  uint64_t x = 0;
  const auto start = Clock::now();
  for (uint64_t i = 0; i < kCalls; ++i) x = plain_call(x);
  const double ns = elapsed_ns(start) / static_cast<double>(kCalls);
  if (x != kCalls) std::printf("unexpected %llu\n", static_cast<unsigned long long>(x));
  return ns;
}

// ---------------------------------------------------------------------------
// Delay and resume: every job delays itself by one tick, over and over.

uint64_t g_rounds = 0;

void delayer(void*) {
  for (uint64_t i = 0; i < g_rounds; ++i) current_delay_ticks(1);
}

double delay_ns(int jobs, uint64_t rounds) {
  tsim* sim = tsim_new_default("bench");
  g_rounds = rounds;
  for (int i = 0; i < jobs; ++i) job_new(sim, "delayer", nullptr, delayer, nullptr);
  const auto start = Clock::now();
  tsim_run(sim, nullptr);
  const double ns = elapsed_ns(start) / (static_cast<double>(jobs) * static_cast<double>(rounds));
  tsim_delete(sim);
  return ns;
}

// ---------------------------------------------------------------------------
// Wake: waiters block on their own counters; a driver releases every one of
// them, then yields so that they run (and block again).

struct WakeBench {
  std::vector<tsim_counter*> counters;
  uint64_t rounds = 0;
  bool done = false;
};

void waiter(void* argument) {
  auto* c = static_cast<tsim_counter*>(argument);
  for (;;) {
    counter_block(c);
    if (counter_value(c) < 0) return;  // the driver's end signal
  }
}

volatile uint32_t g_stop = 0;

void driver(void* argument) {
  auto* b = static_cast<WakeBench*>(argument);
  // Every waiter has blocked: the set-up run ends here, the timed one goes on.
  g_stop = 1;
  current_delay_ticks(1);
  for (uint64_t r = 0; r < b->rounds; ++r) {
    for (tsim_counter* c : b->counters) counter_set(c, 0);
    current_yield();
  }
  for (tsim_counter* c : b->counters) counter_set(c, -1);
}

double wake_ns(int jobs, uint64_t rounds) {
  tsim* sim = tsim_new_default("bench");
  WakeBench b;
  b.rounds = rounds;
  for (int i = 0; i < jobs; ++i) {
    b.counters.push_back(counter_new(sim, "w"));
    job_new(sim, "waiter", nullptr, waiter, b.counters.back());
  }
  job_new(sim, "driver", nullptr, driver, &b);
  g_stop = 0;
  tsim_run(sim, &g_stop);  // set-up: every job starts and the waiters block
  g_stop = 0;
  const auto start = Clock::now();
  tsim_run(sim, &g_stop);
  const double ns = elapsed_ns(start) / (static_cast<double>(jobs) * static_cast<double>(rounds));
  for (tsim_counter* c : b.counters) counter_delete_force(c);
  tsim_delete(sim);
  return ns;
}

}  // namespace

int main() {
  const double call = call_ns();
  std::printf("plain (non-inlined) function call: %.2f ns\n\n", call);

  struct Size {
    int jobs;
    uint64_t rounds;
  };
  const Size sizes[] = {{1, 50'000'000}, {100, 200'000}, {10'000, 2'000}};

  std::printf("delay-and-resume (current_delay_ticks(1) by every job):\n");
  for (const Size& s : sizes) {
    const double ns = delay_ns(s.jobs, s.rounds);
    std::printf("  %6d jobs: %7.2f ns per delay (%5.1f x a call)%s\n", s.jobs, ns, ns / call,
                s.jobs == 1 ? "  [nothing else due: the clock moves, no switch]" : "");
  }

  std::printf("wake of a waiting job (counter release + switch in, and the switch out when it blocks):\n");
  for (const Size& s : sizes) {
    const uint64_t rounds = s.jobs == 1 ? 20'000'000 : s.rounds;
    const double ns = wake_ns(s.jobs, rounds);
    std::printf("  %6d jobs: %7.2f ns per wake (%5.1f x a call)\n", s.jobs, ns, ns / call);
  }
  return 0;
}
