// Speed of the whole cycle-level machine beside the cycle-level core alone,
// in the same run: each freestanding oracle program (tests/guest/oracle)
// and a memory-bound guest that streams over 16 MB, one read per 128-byte
// line (tests/guest/caches/stream_range.c), built twice: "stream16m" adds
// each read to the sum before the next load, so its misses are served one
// after another; "stream16m4" issues four independent loads (four
// consecutive lines) before any add, so the caches can overlap its misses.
// All are built now with the cross
// compiler and run in the CYCLE mode twice, each run in a fresh simulator
// inside this process: once with `core/perfect_caches on` (the core's
// fetches, loads and stores all hit: none waits on the bus or the memory
// controllers), once as the full machine (the
// caches, the coherent bus with its address concentrator and data bus, the
// memory controllers with their DRAM timing). Only the `m go` command is
// timed, and each figure is the best of three runs (the host is shared: a
// single run of a second can lose a third of its speed to a neighbour). Printed per program: the committed instructions, the MIPS of each
// run (millions of committed instructions per host second), their ratio
// full/core, the same by the process's processor time, and the full
// machine's bus transactions and DRAM reads; then the geometric mean of the
// ratio over the oracle programs, the bus transactions per second of both
// memory-bound guests, and the two goals (the full machine keeps at least
// half the core-alone MIPS on each oracle program; at least 100,000 bus
// transactions per second on the memory-bound guest with independent
// loads, the dependent one's figure printed beside it) as met or not met,
// by host and by processor seconds. While the core reaches memory
// through the ideal adapter (every access hits whatever the caches hold)
// the full machine's runs would measure nothing of the bus: only the
// core-alone figures are printed then, with a line saying so.
#include <tcl.h>
#include <time.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/bench_support.h"
#include "common/caches/cache_core_ports.h"
#include "cyclesim/bus/bus_config.h"
#include "cyclesim/bus/bus_model.h"
#include "cyclesim/bus/bus_trans.h"
#include "cyclesim/memory/mu_config.h"
#include "cyclesim/memory/mu_model.h"
#include "tests/support/outside_tools.h"
#include "tests/support/sim_startup.h"

namespace {

namespace fs = std::filesystem;

using bench::SourceDir;
using Clock = std::chrono::steady_clock;

constexpr double kRatioGoal = 0.5;
constexpr double kBusRateGoal = 100000;
// The memory-bound guest: one read per 128-byte line over 16 MB.
constexpr const char *kStreamBytes = "-DSTREAM_BYTES=(16*1024*1024)";
constexpr const char *kStreamStep = "-DSTREAM_STEP=128";
// The independent-load build of it: four loads before any add.
constexpr const char *kStreamWays = "-DSTREAM_WAYS=4";

struct CycleRun {
  bool ok = false;
  unsigned long long instructions = 0;
  double seconds = 0;     // of the `m go` command alone
  double cpu_seconds = 0; // the process's processor time in it
  unsigned long long bus_transactions = 0;
  unsigned long long dram_reads = 0;
  double mips() const { return seconds > 0 ? instructions / seconds / 1e6 : 0; }
  double cpu_mips() const {
    return cpu_seconds > 0 ? instructions / cpu_seconds / 1e6 : 0;
  }
};

double CpuSeconds() {
  timespec ts{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

// Every command the machine's buses counted.
unsigned long long BusTransactions() {
  unsigned long long n = 0;
  for (uint16_t b = 0; Bus_Globals.models && b < Bus_Globals.buses; ++b)
    if (BusModel *bus = Bus_Globals.models[b])
      for (const BusCmdStats &c : bus->stats.cmd)
        n += c.count;
  return n;
}

unsigned long long DramReads() {
  unsigned long long n = 0;
  for (uint16_t k = 0; MU_Models.models && k < MU_Globals.controllers; ++k)
    n += MU_Models.models[k].stats.dram_reads;
  return n;
}

// One CYCLE run of `image` to its end, as the oracle's run script sets the
// machine up; `perfect` runs the core alone. Messages and the guest's
// console go to /dev/null.
CycleRun Run_Cycle(const std::string &image, bool perfect) {
  CycleRun r;
  bench::Quiet quiet;
  pell_test::Simulator sim;
  if (!Tcl_SetVar(sim.interp(), "pell_bench_image", image.c_str(),
                  TCL_GLOBAL_ONLY))
    return r;
  std::string setup = "define dup caldrin oracle\noracle config standalone-app "
                      "true\noracle config memory_size 512M\n";
  if (perfect)
    setup += "oracle config core/perfect_caches on\n";
  setup +=
      "define machine oracle m\nm load elf $pell_bench_image\nm mode cycle\n";
  if (sim.eval(setup) != TCL_OK)
    return r;
  const unsigned long long bus0 = BusTransactions(), dram0 = DramReads();
  const double cpu = CpuSeconds();
  const auto start = Clock::now();
  const int status = sim.eval("m go");
  r.seconds = std::chrono::duration<double>(Clock::now() - start).count();
  r.cpu_seconds = CpuSeconds() - cpu;
  if (status != TCL_OK)
    return r;
  r.bus_transactions = BusTransactions() - bus0;
  r.dram_reads = DramReads() - dram0;
  int count_status = TCL_ERROR;
  const std::string count =
      sim.result_of("m display instruction_count", &count_status);
  if (count_status != TCL_OK)
    return r;
  r.instructions = std::strtoull(count.c_str(), nullptr, 0);
  r.ok = r.instructions > 0;
  return r;
}

// The best of `runs` runs of Run_Cycle: the least host time and the least
// processor time among them. Every run commits the same instructions and
// makes the same bus transactions, or the first that differs is returned.
CycleRun Best_Cycle(const std::string &image, bool perfect, int runs) {
  CycleRun best;
  for (int i = 0; i < runs; ++i) {
    const CycleRun r = Run_Cycle(image, perfect);
    if (!r.ok)
      return r;
    if (!best.ok) {
      best = r;
      continue;
    }
    if (r.instructions != best.instructions ||
        r.bus_transactions != best.bus_transactions ||
        r.dram_reads != best.dram_reads) {
      CycleRun odd = r;
      odd.ok = false;
      return odd;
    }
    best.seconds = std::min(best.seconds, r.seconds);
    best.cpu_seconds = std::min(best.cpu_seconds, r.cpu_seconds);
  }
  return best;
}

constexpr int kRuns = 3;

} // namespace

int main() {
  using namespace outside_tools;
  const std::string cc = FindTool("powerpc64-linux-gnu-gcc");
  if (cc.empty()) {
    std::printf("missing powerpc64-linux-gnu-gcc (make deps installs it): no "
                "figures\n");
    return 0;
  }
  const std::string oracle = SourceDir() + "/tests/guest/oracle";
  const std::string stream = SourceDir() + "/tests/guest/caches/stream_range.c";
  std::vector<fs::path> sources;
  std::error_code ec;
  for (const auto &entry : fs::directory_iterator(oracle, ec))
    if (entry.path().extension() == ".c")
      sources.push_back(entry.path());
  std::sort(sources.begin(), sources.end());
  if (sources.empty() || !fs::exists(stream)) {
    std::printf("no oracle programs in %s or no %s: no figures\n",
                oracle.c_str(), stream.c_str());
    return 0;
  }
  ScratchDir scratch("pell-bench");
  if (!bench::ScratchReady(scratch)) return 0;
  bench::KeepUserSettingsOut();
  const bool real_ports = CacheCore_Ports != &CacheCore_Ideal_Ports;
  if (!real_ports)
    std::printf("full machine: needs the real cache ports (the core reaches "
                "memory through the ideal adapter): "
                "core-alone figures only\n");

  // Which memory-bound guest a program is, if any.
  enum class Stream { kNone, kDependent, kIndependent };
  struct Program {
    std::string name, source;
    Stream stream;
  };
  std::vector<Program> programs;
  for (const fs::path &s : sources)
    programs.push_back({s.stem().string(), s.string(), Stream::kNone});
  programs.push_back({"stream16m", stream, Stream::kDependent});
  programs.push_back({"stream16m4", stream, Stream::kIndependent});

  // Wall-clock figures first; on a shared, loaded host the processor-time
  // figures ("cpu") beside them are the steadier ones.
  std::printf("%-10s %12s %10s %10s %9s %9s %9s %9s %10s %10s\n", "program",
              "instructions", "core MIPS", "full MIPS", "full/core", "core cpu",
              "full cpu", "cpu ratio", "bus trans", "dram reads");
  // Over the oracle programs, [0] by wall clock, [1] by processor time.
  double log_ratio_sum[2] = {0, 0}, worst_ratio[2] = {1e9, 1e9};
  int ratios = 0, oracle_programs = 0;
  // Bus transactions per second of each memory-bound guest,
  // [dependent][k] and [independent][k].
  double bus_rate[2][2] = {{-1, -1}, {-1, -1}};
  for (const Program &p : programs) {
    const std::string image = scratch.file(p.name);
    std::vector<std::string> argv = {cc,
                                     "-O2",
                                     "-static",
                                     "-nostdlib",
                                     "-ffreestanding",
                                     "-fno-builtin",
                                     "-mno-altivec",
                                     "-mno-vsx",
                                     "-msoft-float",
                                     "-Wall",
                                     "-Werror"};
    if (p.stream != Stream::kNone) {
      argv.push_back(kStreamBytes);
      argv.push_back(kStreamStep);
    }
    if (p.stream == Stream::kIndependent)
      argv.push_back(kStreamWays);
    for (const std::string &a :
         {std::string("-o"), image, p.source, std::string("-lgcc")})
      argv.push_back(a);
    if (Run(argv, scratch.file(p.name + ".cc.out"),
            scratch.file(p.name + ".cc.err")) != 0) {
      std::printf("%-10s does not build: %s", p.name.c_str(),
                  ReadFile(scratch.file(p.name + ".cc.err")).c_str());
      continue;
    }
    if (p.stream == Stream::kNone)
      ++oracle_programs;
    const CycleRun core = Best_Cycle(image, true, kRuns);
    if (!core.ok) {
      std::printf("%-10s the core-alone run failed\n", p.name.c_str());
      continue;
    }
    if (!real_ports) {
      std::printf("%-10s %12llu %10.3f %10s %9s %9.3f\n", p.name.c_str(),
                  core.instructions, core.mips(), "-", "-", core.cpu_mips());
      std::fflush(stdout);
      continue;
    }
    const CycleRun full = Best_Cycle(image, false, kRuns);
    if (!full.ok || full.instructions != core.instructions) {
      std::printf("%-10s %12llu %10.3f the full machine's run %s\n",
                  p.name.c_str(), core.instructions, core.mips(),
                  full.ok ? "committed another instruction count" : "failed");
      continue;
    }
    const double ratio[2] = {full.mips() / core.mips(),
                             full.cpu_mips() / core.cpu_mips()};
    std::printf(
        "%-10s %12llu %10.3f %10.3f %9.3f %9.3f %9.3f %9.3f %10llu %10llu\n",
        p.name.c_str(), core.instructions, core.mips(), full.mips(), ratio[0],
        core.cpu_mips(), full.cpu_mips(), ratio[1], full.bus_transactions,
        full.dram_reads);
    std::fflush(stdout);
    if (p.stream != Stream::kNone) {
      const int g = p.stream == Stream::kIndependent;
      bus_rate[g][0] = full.bus_transactions / full.seconds;
      bus_rate[g][1] = full.bus_transactions / full.cpu_seconds;
    } else {
      for (int k = 0; k < 2; ++k) {
        log_ratio_sum[k] += std::log(ratio[k]);
        worst_ratio[k] = std::min(worst_ratio[k], ratio[k]);
      }
      ++ratios;
    }
  }
  if (!real_ports)
    return 0;
  const char *by[2] = {"host second", "processor second"};
  for (int k = 0; k < 2; ++k) {
    if (ratios > 0) {
      const bool met =
          ratios == oracle_programs && worst_ratio[k] >= kRatioGoal;
      std::printf("full/core MIPS per %s over %d oracle programs: geometric "
                  "mean %.3f, lowest %.3f; goal >= %.2f "
                  "on each: %s\n",
                  by[k], ratios, std::exp(log_ratio_sum[k] / ratios),
                  worst_ratio[k], kRatioGoal, met ? "met" : "not met");
    } else {
      std::printf("full/core: no oracle program ran on both sides; goal >= "
                  "%.2f: not met\n",
                  kRatioGoal);
    }
  }
  // The goal is judged on the independent loads; the dependent stream's
  // figure (one miss at a time) is printed beside it.
  for (int k = 0; k < 2; ++k) {
    char dependent[64] = "no figure";
    if (bus_rate[0][k] >= 0)
      std::snprintf(dependent, sizeof dependent, "%.0f", bus_rate[0][k]);
    if (bus_rate[1][k] >= 0)
      std::printf("memory-bound guest, independent loads: %.0f bus "
                  "transactions per %s (dependent loads: %s); goal >= %.0f "
                  "on the independent loads: %s\n",
                  bus_rate[1][k], by[k], dependent, kBusRateGoal,
                  bus_rate[1][k] >= kBusRateGoal ? "met" : "not met");
    else
      std::printf("memory-bound guest, independent loads: no figure "
                  "(dependent loads: %s); goal >= %.0f bus transactions per "
                  "%s on the independent loads: not met\n",
                  dependent, kBusRateGoal, by[k]);
  }
  return 0;
}
