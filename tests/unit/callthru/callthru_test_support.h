// Fixture of the call-through, guest-halt and system-call tests: the
// execution-loop rig (a machine "m" with one processor), guest bytes at
// real addresses (the thread starts in real mode, so effective and real
// addresses agree), the console's output in a file, and a job that runs a
// step inside the simulation kernel at a chosen tick.
#pragma once

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <initializer_list>
#include <sstream>
#include <string>

#include "common/mmdevice/devices/console.h"
#include "common/ppc-shared/callthrough.h"
#include "common/processor/core/mcm.h"
#include "tests/unit/processor/loop_test_support.h"

namespace callthru_test {

using loop_test::Flags;
using loop_test::Keys;
using loop_test::MessageCapture;
using loop_test::Rig;

// Runs the call-through `code` with its arguments from GPR4 on; the
// dispatcher must take it. The answer in GPR3.
inline uint64_t CallThrough(Rig& rig, uint64_t code, std::initializer_list<uint64_t> args = {}) {
  ThreadState* t = rig.thread();
  t->GPR[3].value = code;
  int reg = 4;
  for (uint64_t a : args) t->GPR[reg++].value = a;
  EXPECT_EQ(Sim_CallThrough(t->iop), 1);
  return t->GPR[3].value;
}

inline void PutBytes(Rig& rig, uint64_t address, const std::string& bytes) {
  for (size_t i = 0; i < bytes.size(); ++i)
    ASSERT_EQ(Write_Mapped_Memory_Reg(rig.thread()->memory_client, address + i, 1,
                                      static_cast<unsigned char>(bytes[i]), MEM_ACCESS_STORE, 0),
              1);
}

inline std::string GetBytes(Rig& rig, uint64_t address, size_t n) {
  std::string out;
  for (size_t i = 0; i < n; ++i) {
    uint64_t v = 0;
    Read_Memory_Reg(rig.thread()->memory_client, address + i, 1, &v, MEM_ACCESS_LOAD, 0);
    out.push_back(static_cast<char>(v));
  }
  return out;
}

inline uint64_t GetBE(Rig& rig, uint64_t address, int width) {
  uint64_t v = 0;
  Read_Memory_Reg(rig.thread()->memory_client, address, width, &v, MEM_ACCESS_LOAD, 0);
  return v;
}

// The machine's default console copied into a private file for the life of
// the object.
class ConsoleCapture {
 public:
  explicit ConsoleCapture(Rig& rig) {
    char name[] = "/tmp/callthru_console_XXXXXX";
    int fd = mkstemp(name);
    if (fd >= 0) close(fd);
    path_ = name;
    console_ = rig.machine()->mcms[0]->console;
    if (console_) Console_CreateFile(console_, "capture", path_.c_str(), FDR_SCOPE_OUTPUT);
  }
  ~ConsoleCapture() { std::remove(path_.c_str()); }
  ConsoleCapture(const ConsoleCapture&) = delete;
  ConsoleCapture& operator=(const ConsoleCapture&) = delete;
  bool ready() const { return console_ != nullptr; }
  std::string text() const {
    std::ifstream in(path_, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }

 private:
  std::string path_;
  ConsoleDevice* console_ = nullptr;
};

// Runs `step` inside the machine's kernel once `ticks` have passed, then
// stops the run.
inline void RunInKernel(Rig& rig, uint64_t ticks, std::function<void()> step) {
  struct Job {
    uint64_t ticks;
    std::function<void()> step;
    bool done;
  };
  // The job outlives a run that stopped early only in a failed test; it
  // then finds nothing to do.
  static Job job;
  job = Job{ticks, std::move(step), false};
  job_new(rig.sim(), "callthru test", nullptr,
          [](void*) {
            if (job.ticks) current_delay_ticks(job.ticks);
            if (!job.step) return;
            job.step();
            job.step = nullptr;
            job.done = true;
            Sim_Stop(SIM_STOP_USER_TCL);
          },
          nullptr);
  // The activity monitor would end a run in which no processor is active.
  int32_t active = rig.machine()->active_processors;
  rig.machine()->active_processors = active > 0 ? active : 1;
  Sim_Start();
  Run_Until_Stop(rig.machine());
  rig.machine()->active_processors = active;
  EXPECT_TRUE(job.done) << "the step did not run before the kernel stopped";
  job.step = nullptr;
}

}  // namespace callthru_test
