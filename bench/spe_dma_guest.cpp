// Proxy DMA driven by a guest program: bench/guest/spe_dma_copy.c, built now
// with the cross compiler, moves 64 MB between two buffers with proxy GET
// and PUTF commands of 16 KB through SPE 0's local store, polling
// Prxy_TagStatus, and then copies the same 64 MB with its own 8-byte
// load/store loop. During the DMA phase the guest's data accesses are cache
// inhibited (HID4), as real-mode accesses to the SPE's registers must be in
// the cache modes. The guest stops the run between its phases; each phase
// is one `m go` of a machine in this process, timed by the host clock and
// by the machine's cycles. The fill before and the check after run in
// SIMPLE mode; the two timed phases run in SIMPLE, then (on a new machine)
// in FULL mode. Printed per mode: guest bytes per host second and per
// simulated cycle of both paths and the ratio DMA/loop of each, against the
// goal that the DMA path run at least half the loop's rate. A row whose
// guest found a wrong byte or a stopped queue is reported, not measured.
#include <fcntl.h>
#include <tcl.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <string>

#include "bench/bench_support.h"
#include "common/machines/machine/generic_machine.h"
#include "common/mmdevice/maps/memory_map.h"
#include "common/processor/config/mcm_record.h"
#include "tests/support/outside_tools.h"
#include "tests/support/sim_startup.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr double kBytes = 64.0 * (1 << 20);
// The guest's report words (see the guest).
constexpr uint64_t kReport = 0x80000;
constexpr uint64_t kReportMagic = 0x5350454443505931ull;
constexpr uint64_t kReportDone = 0x444F4E4544415441ull;
constexpr int kReportWords = 6;


struct Phase {
  double seconds = 0;
  uint64_t cycles = 0;
};

struct Result {
  std::string failure;  // empty when measured
  Phase dma, loop;
  uint64_t refused = 0;  // commands MFC_CMDStatus refused
};

// One `m go`, timed.
bool Go(const pell_test::Simulator& sim, GenericMachine* m, Phase* phase) {
  const uint64_t cycles = Machine_Current_Cycles(m);
  const auto start = Clock::now();
  if (sim.eval("m go") != TCL_OK) return false;
  if (phase) {
    phase->seconds = std::chrono::duration<double>(Clock::now() - start).count();
    phase->cycles = Machine_Current_Cycles(m) - cycles;
  }
  return true;
}

Result Measure(const std::string& image, const char* mode) {
  Result r;
  uint64_t words[kReportWords] = {};
  {
    bench::Quiet quiet;
    pell_test::Simulator sim;
    if (!Tcl_SetVar(sim.interp(), "pell_bench_image", image.c_str(), TCL_GLOBAL_ONLY) ||
        sim.eval("define dup caldrin g\ng config memory_size 256M\ndefine machine g m\n"
                 "m load elf $pell_bench_image\n") != TCL_OK) {
      r.failure = "the machine could not be made: " + sim.result();
      return r;
    }
    GenericMachine* m = Machine_FindByName("m");
    if (!m || !m->mcms || !m->mcms[0]) {
      r.failure = "no machine m";
      return r;
    }
    const bool ran = Go(sim, m, nullptr) && sim.eval(std::string("m mode ") + mode) == TCL_OK &&
                     Go(sim, m, &r.dma) && Go(sim, m, &r.loop) && sim.eval("m mode simple") == TCL_OK &&
                     Go(sim, m, nullptr);
    if (!ran) {
      r.failure = "the run failed: " + sim.result();
      return r;
    }
    MCM* mcm = m->mcms[0];
    MemoryClient* client = MemoryClientCreate(nullptr, mcm, "bench", 0);
    for (int i = 0; i < kReportWords; ++i) Read_Memory_Reg(client, kReport + 8 * i, 8, &words[i], MEMMAP_KIND_PROCESSOR, 0);
    MemoryClientDelete(mcm, client);
  }
  if (words[0] != kReportMagic || words[5] != kReportDone)
    r.failure = "the guest did not run to its end";
  else if (words[1] != 0)
    r.failure = "the DMA queue stopped or a command was never taken";
  else if (words[2] != 0 || words[3] != 0)
    r.failure = "wrong double words: " + std::to_string(words[2]) + " after DMA, " + std::to_string(words[3]) +
                " after the loop";
  r.refused = words[4];
  return r;
}

}  // namespace

int main() {
  using namespace outside_tools;
  ScratchDir scratch("pell-bench");
  if (!bench::ScratchReady(scratch)) return 0;
  std::string why;
  const std::string image =
      BuildFreestandingGuest(scratch, bench::SourceDir() + "/bench/guest/spe_dma_copy.c", {"-msoft-float"}, &why);
  if (image.empty()) {
    std::printf("%s: no figures\n", why.c_str());
    return 0;
  }
  bench::KeepUserSettingsOut();
  std::printf("A guest moves 64 MB through SPE 0's local store (proxy GET and PUTF of 16 KB, four slots, polling "
              "Prxy_TagStatus) and copies the same 64 MB with an 8-byte load/store loop\n");
  std::printf("%-7s %12s %14s %12s %14s %9s %9s %9s\n", "mode", "DMA MB/s", "DMA bytes/cyc", "loop MB/s",
              "loop bytes/cyc", "MB/s d/l", "cyc d/l", "refused");
  const char* modes[] = {"simple", "full"};
  for (const char* mode : modes) {
    const Result r = Measure(image, mode);
    if (!r.failure.empty()) {
      std::printf("%-7s not measured: %s\n", mode, r.failure.c_str());
      continue;
    }
    const double dma_rate = r.dma.seconds > 0 ? kBytes / r.dma.seconds / 1e6 : 0;
    const double loop_rate = r.loop.seconds > 0 ? kBytes / r.loop.seconds / 1e6 : 0;
    const double dma_per_cycle = r.dma.cycles ? kBytes / static_cast<double>(r.dma.cycles) : 0;
    const double loop_per_cycle = r.loop.cycles ? kBytes / static_cast<double>(r.loop.cycles) : 0;
    const double rate_ratio = loop_rate > 0 ? dma_rate / loop_rate : 0;
    std::printf("%-7s %12.1f %14.3f %12.1f %14.3f %9.3f %9.3f %9llu   goal DMA >= half the loop's MB/s: %s\n", mode,
                dma_rate, dma_per_cycle, loop_rate, loop_per_cycle, rate_ratio,
                loop_per_cycle > 0 ? dma_per_cycle / loop_per_cycle : 0.0, static_cast<unsigned long long>(r.refused),
                rate_ratio >= 0.5 ? "met" : "not met");
    std::fflush(stdout);
  }
  std::printf("(MB/s: guest bytes per host second of the phase's `m go`; bytes/cyc: per machine cycle; d/l: DMA over "
              "loop)\n");
  return 0;
}
