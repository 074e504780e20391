// Fixtures of the kernel tests: an instance whose jobs are lambdas and a log
// of what the jobs did and when.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "common/tsim/src/tsim.h"
#include "common/utils/sim_error.h"
#include "tests/support/message_capture.h"

using pell_test::MessageCapture;

// One kernel instance; jobs are lambdas kept alive by the fixture.
class Kernel {
 public:
  explicit Kernel(const char* name = "t") : sim(tsim_new_default(name)) {}
  ~Kernel() { tsim_delete(sim); }
  Kernel(const Kernel&) = delete;
  Kernel& operator=(const Kernel&) = delete;

  tsim_job* spawn(const char* name, std::function<void()> body, uint32_t stack = TSIM_DEFAULT_STACK,
                  tsim_counter* done = nullptr) {
    bodies_.push_back(std::make_unique<std::function<void()>>(std::move(body)));
    return job_new_exec(sim, name, done, &Trampoline, bodies_.back().get(), stack);
  }

  int run() { return tsim_run(sim, &stop); }
  uint64_t now() const { return sim->now; }

  // Logs "what@now".
  void mark(const std::string& what) { events.push_back(what + "@" + std::to_string(sim->now)); }
  std::string trace() const {
    std::string s;
    for (const auto& e : events) s += (s.empty() ? "" : " ") + e;
    return s;
  }

  tsim* sim;
  volatile uint32_t stop = 0;
  std::vector<std::string> events;

 private:
  static void Trampoline(void* argument) { (*static_cast<std::function<void()>*>(argument))(); }
  std::vector<std::unique_ptr<std::function<void()>>> bodies_;
};

// Buckets pending and retired: what the instance has taken from its heap.
inline int bucket_count(const tsim* sim) {
  int n = 0;
  for (const tsim_bucket* b = sim->buckets; b; b = b->next) ++n;
  for (const tsim_bucket* b = sim->free_buckets; b; b = b->next) ++n;
  return n;
}
