// Speed of the cycle-level core beside the functional one, in the same run.
// The longer oracle programs (sort, hash, memory in tests/guest/oracle) are
// built now with the cross compiler and run to their end in the SIMPLE mode
// and in the CYCLE mode with `core/perfect_caches on` (the core alone: none
// of its fetches, loads or stores waits on the bus or memory), each run in a
// fresh simulator inside this process and only its `m go` timed, the best of
// a few runs kept. Printed per program: the committed instructions, the run
// MIPS of each mode, their ratio SIMPLE/CYCLE, the CYCLE run's core cycles,
// host nanoseconds per core cycle and the kernel's job switches per core
// cycle. Then the cost's growth with SMT: the same integer loop
// (bench/guest/smt_loop.S) on one and on both threads of the default core,
// in the CYCLE mode, a fixed number of machine steps timed; MIPS and
// nanoseconds per core cycle for each thread count. Last the goal (at least
// 1 MIPS in the CYCLE mode, one thread, on each of the longer oracle
// programs) as met or not met, with SIMPLE's figures beside it.
#include <tcl.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench/bench_support.h"
#include "common/machines/machine/generic_machine.h"
#include "common/tsim/src/tsim.h"
#include "tests/support/outside_tools.h"
#include "tests/support/sim_startup.h"

namespace {

using bench::SourceDir;
using Clock = std::chrono::steady_clock;

constexpr double kCycleMipsGoal = 1.0;
constexpr int kSimpleRuns = 3;
constexpr int kCycleRuns = 2;
constexpr const char* kPrograms[] = {"sort", "hash", "memory"};
// Machine steps of the SMT loop, after a warm-up of a tenth of them.
constexpr unsigned long long kSmtSteps = 1000000;

struct Figures {
  bool ok = false;
  unsigned long long instructions = 0, cycles = 0, switches = 0;
  double seconds = 0;  // of the timed command alone
  double mips() const { return seconds > 0 ? instructions / seconds / 1e6 : 0; }
  double ns_per_cycle() const { return cycles ? seconds * 1e9 / cycles : 0; }
  double switches_per_cycle() const { return cycles ? static_cast<double>(switches) / cycles : 0; }
};

unsigned long long Number(const pell_test::Simulator& sim, const std::string& script, bool* ok) {
  int status = TCL_ERROR;
  const std::string text = sim.result_of(script, &status);
  if (status != TCL_OK) *ok = false;
  return std::strtoull(text.c_str(), nullptr, 0);
}

unsigned long long Switches() {
  const tsim* kernel = Machine_GetTsim(Machine_FindByName("m"), nullptr);
  return kernel ? kernel->job_switches : 0;
}

// Times `command` on the machine "m" the setup script made: its wall time,
// the cycles and kernel job switches it took, and the instructions the
// threads in `threads` committed in it.
Figures Timed(const pell_test::Simulator& sim, const std::string& command, int threads) {
  Figures f;
  bool ok = true;
  auto committed = [&] {
    unsigned long long n = 0;
    for (int t = 0; t < threads; ++t)
      n += Number(sim, "m cpu 0:" + std::to_string(t) + " display instruction_count", &ok);
    return n;
  };
  const unsigned long long insts0 = committed(), cycles0 = Number(sim, "m display cycles", &ok);
  const unsigned long long switches0 = Switches();
  const auto start = Clock::now();
  const int status = sim.eval(command);
  f.seconds = std::chrono::duration<double>(Clock::now() - start).count();
  f.switches = Switches() - switches0;
  f.cycles = Number(sim, "m display cycles", &ok) - cycles0;
  f.instructions = committed() - insts0;
  f.ok = ok && status == TCL_OK && f.instructions > 0;
  return f;
}

// One run of the oracle program `image` to its end, as its run script sets
// the machine up, in the SIMPLE or the CYCLE mode.
Figures Run_Oracle(const std::string& image, bool cycle) {
  bench::Quiet quiet;
  pell_test::Simulator sim;
  if (!Tcl_SetVar(sim.interp(), "pell_bench_image", image.c_str(), TCL_GLOBAL_ONLY)) return {};
  std::string setup =
      "define dup caldrin oracle\noracle config standalone-app true\noracle config memory_size 512M\n";
  if (cycle) setup += "oracle config core/perfect_caches on\n";
  setup += "define machine oracle m\nm load elf $pell_bench_image\n";
  setup += cycle ? "m mode cycle\n" : "m mode simple\n";
  if (sim.eval(setup) != TCL_OK) return {};
  return Timed(sim, "m go", 1);
}

Figures Best_Oracle(const std::string& image, bool cycle, int runs) {
  Figures best;
  for (int i = 0; i < runs; ++i) {
    const Figures f = Run_Oracle(image, cycle);
    if (!f.ok) return f;
    if (!best.ok || f.seconds < best.seconds) best = f;
  }
  return best;
}

// The SMT loop on `threads` threads of core 0, in the CYCLE mode with the
// core alone.
Figures Run_Smt(const std::string& image, int threads) {
  bench::Quiet quiet;
  pell_test::Simulator sim;
  if (!Tcl_SetVar(sim.interp(), "pell_bench_image", image.c_str(), TCL_GLOBAL_ONLY)) return {};
  std::string setup =
      "define dup caldrin smtloop\nsmtloop config core/perfect_caches on\n"
      "define machine smtloop m\n"
      "m memory fread 0 [file size $pell_bench_image] $pell_bench_image\n"
      "m cpu 0 config_on\nm cpu 0:0 set spr pc 0x1000\n";
  if (threads > 1) setup += "m cpu 0:1 start_thread 0x2000\n";
  setup += "m mode cycle\nm step " + std::to_string(kSmtSteps / 10) + "\n";
  if (sim.eval(setup) != TCL_OK) return {};
  return Timed(sim, "m step " + std::to_string(kSmtSteps), threads);
}

}  // namespace

int main() {
  using namespace outside_tools;
  const std::string cc = FindTool("powerpc64-linux-gnu-gcc");
  const std::string as = FindTool("powerpc64-linux-gnu-as");
  const std::string objcopy = FindTool("powerpc64-linux-gnu-objcopy");
  if (cc.empty() || as.empty() || objcopy.empty()) {
    std::printf("missing the powerpc64-linux-gnu tools (make deps installs them): no figures\n");
    return 0;
  }
  ScratchDir scratch("pell-bench");
  if (!bench::ScratchReady(scratch)) return 0;
  bench::KeepUserSettingsOut();

  std::printf("%-8s %12s %11s %10s %9s %12s %9s %12s\n", "program", "instructions", "simple MIPS",
              "cycle MIPS", "sim/cyc", "core cycles", "ns/cycle", "switch/cyc");
  int built = 0, met = 0;
  double worst_cycle = 1e300, worst_simple = 1e300;
  for (const char* name : kPrograms) {
    const std::string source = SourceDir() + "/tests/guest/oracle/" + name + ".c";
    const std::string image = scratch.file(name);
    if (Run({cc, "-O2", "-static", "-nostdlib", "-ffreestanding", "-fno-builtin", "-mno-altivec", "-mno-vsx",
             "-msoft-float", "-Wall", "-Werror", "-o", image, source, "-lgcc"},
            scratch.file(std::string(name) + ".cc.out"), scratch.file(std::string(name) + ".cc.err")) != 0) {
      std::printf("%-8s does not build: %s", name, ReadFile(scratch.file(std::string(name) + ".cc.err")).c_str());
      continue;
    }
    ++built;
    const Figures simple = Best_Oracle(image, false, kSimpleRuns);
    const Figures cycle = Best_Oracle(image, true, kCycleRuns);
    if (!simple.ok || !cycle.ok) {
      std::printf("%-8s the %s run failed\n", name, simple.ok ? "CYCLE" : "SIMPLE");
      continue;
    }
    if (cycle.instructions != simple.instructions)
      std::printf("%-8s committed %llu instructions in CYCLE, %llu in SIMPLE\n", name, cycle.instructions,
                  simple.instructions);
    std::printf("%-8s %12llu %11.2f %10.3f %9.1f %12llu %9.1f %12.2f\n", name, cycle.instructions, simple.mips(),
                cycle.mips(), simple.mips() / cycle.mips(), cycle.cycles, cycle.ns_per_cycle(),
                cycle.switches_per_cycle());
    std::fflush(stdout);
    worst_cycle = std::min(worst_cycle, cycle.mips());
    worst_simple = std::min(worst_simple, simple.mips());
    if (cycle.mips() >= kCycleMipsGoal) ++met;
  }

  const std::string loop_obj = scratch.file("smt_loop.o"), loop_image = scratch.file("smt_loop.bin");
  if (Run({as, "-a64", "-mbig", "-mregnames", "-o", loop_obj, SourceDir() + "/bench/guest/smt_loop.S"},
          scratch.file("as.out"), scratch.file("as.err")) != 0 ||
      Run({objcopy, "-O", "binary", loop_obj, loop_image}, scratch.file("oc.out"), scratch.file("oc.err")) != 0) {
    std::printf("smt_loop.S does not build: %s", ReadFile(scratch.file("as.err")).c_str());
  } else {
    std::printf("SMT, the same loop on each thread of core 0, CYCLE, %llu machine steps:\n", kSmtSteps);
    std::printf("%-8s %12s %10s %12s %9s %12s %10s\n", "threads", "instructions", "cycle MIPS", "core cycles",
                "ns/cycle", "switch/cyc", "inst/cyc");
    double ns_one = 0;
    for (int threads = 1; threads <= 2; ++threads) {
      const Figures f = Run_Smt(loop_image, threads);
      if (!f.ok) {
        std::printf("%-8d the run failed\n", threads);
        continue;
      }
      std::printf("%-8d %12llu %10.3f %12llu %9.1f %12.2f %10.3f", threads, f.instructions, f.mips(), f.cycles,
                  f.ns_per_cycle(), f.switches_per_cycle(), static_cast<double>(f.instructions) / f.cycles);
      if (threads == 1) ns_one = f.ns_per_cycle();
      if (threads > 1 && ns_one > 0) std::printf("  (ns/cycle x%.2f of one thread)", f.ns_per_cycle() / ns_one);
      std::printf("\n");
      std::fflush(stdout);
    }
  }

  if (built > 0 && met == built)
    std::printf("goal: CYCLE >= %.1f MIPS, one thread, on each longer oracle program: met (lowest %.3f; SIMPLE's "
                "lowest %.2f)\n",
                kCycleMipsGoal, worst_cycle, worst_simple);
  else if (built > 0 && worst_cycle < 1e300)
    std::printf("goal: CYCLE >= %.1f MIPS, one thread, on each longer oracle program: not met (lowest %.3f, "
                "%d of %d programs reach it; SIMPLE's lowest %.2f)\n",
                kCycleMipsGoal, worst_cycle, met, built, worst_simple);
  else
    std::printf("goal: CYCLE >= %.1f MIPS, one thread, on each longer oracle program: not met (no figures)\n",
                kCycleMipsGoal);
  return 0;
}
