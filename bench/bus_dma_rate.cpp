// The coherent bus's own rate: SPE 0's proxy DMA GETs of main memory, each
// 16 KB command one 128-byte READ per coherence block, started through the
// MFC's problem-state registers as a program would (`m memory set`) and
// carried through the address concentrator and the data bus with the caches
// on (FULL mode). The same commands run in SIMPLE mode too, where the MFC
// moves the bytes itself. Printed: the bus transactions per host second in
// FULL mode, the DMA chunks per host second in SIMPLE mode, and the ratio
// FULL/SIMPLE, all from the same run. Only the machine's run (`m cycle`) is
// timed; the register writes that start the commands are not.
#include <tcl.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <string>

#include "common/machines/machine/generic_machine.h"
#include "common/machines/record/machine_record.h"
#include "common/processor/config/mcm_record.h"
#include "common/tsim/src/tsim.h"
#include "cyclesim/bus/bus_config.h"
#include "cyclesim/bus/bus_model.h"
#include "cyclesim/bus/bus_trans.h"
#include "tests/support/message_capture.h"
#include "tests/support/sim_startup.h"
#include "zem/apu/apu_record.h"
#include "zem/chip/mfc/mfc_biu.h"
#include "zem/chip/mfc/mfc_dmaq.h"
#include "zem/chip/vorn_chip.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr uint64_t kProblem = 0x20000040000ull;  // SPE 0's problem-state area
constexpr uint32_t kChunk = 16384;               // bytes per GET
constexpr uint32_t kBlock = 128;                 // the coherence block
constexpr uint32_t kQueued = 8;                  // GETs started per batch
constexpr uint32_t kBatches = 200;
constexpr uint64_t kSource = 0x1000000;          // main memory read from

struct Result {
  double seconds = 0;
  uint64_t chunks = 0;      // 128-byte pieces asked for
  uint64_t reads = 0;       // READs the bus counted
  uint64_t ticks = 0;
  bool idle = true;
};

bool Idle(GenericMachine* m) {
  const SPUComplexData* mfc = m->mcms[0]->chip->spes[0].mfc;
  return mfc->dmaq.proxy_queue.count == 0 && mfc->dmaq.inflight == 0 &&
         (mfc->biu == nullptr || mfc->biu->outstanding.count == 0);
}

// Runs the machine in steps of `m cycle` until the MFC has nothing left;
// the host time of the steps is added to *seconds.
bool RunUntilIdle(const pell_test::Simulator& sim, GenericMachine* m, double* seconds) {
  for (int step = 0; step < 100000; ++step) {
    const auto start = Clock::now();
    const int status = sim.eval("m cycle 2000");
    *seconds += std::chrono::duration<double>(Clock::now() - start).count();
    if (status != TCL_OK) return false;
    if (Idle(m)) return true;
  }
  return false;
}

// A GET through SPE 0's problem-state registers; the command is queued
// when its status is read.
bool Submit(const pell_test::Simulator& sim, uint32_t lsa, uint64_t ea, uint32_t size, uint32_t tag) {
  char script[512];
  std::snprintf(script, sizeof script,
                "m memory set 0x%llx 4 0x%x; m memory set 0x%llx 8 0x%llx; m memory set 0x%llx 4 0x%x; "
                "m memory set 0x%llx 4 0x40; m memory display 0x%llx 4",
                static_cast<unsigned long long>(kProblem + 0x3004), lsa,
                static_cast<unsigned long long>(kProblem + 0x3008), static_cast<unsigned long long>(ea),
                static_cast<unsigned long long>(kProblem + 0x3010), (size << 16) | tag,
                static_cast<unsigned long long>(kProblem + 0x3014), static_cast<unsigned long long>(kProblem + 0x3014));
  if (sim.eval(script) == TCL_OK && sim.result() == "0x00000000") return true;
  std::fprintf(stderr, "bus_dma_rate: the GET was refused: %s\n", sim.result().c_str());
  return false;
}

Result Measure(const pell_test::Simulator& sim, GenericMachine* m) {
  Result r;
  BusModel* bus = Bus_Globals.models ? Bus_Globals.models[0] : nullptr;
  const uint64_t reads0 = bus ? bus->stats.cmd[BUS_CMD_READ].count : 0;
  const uint64_t t0 = tsim_now(m->sim);
  for (uint32_t b = 0; b < kBatches && r.idle; ++b) {
    for (uint32_t q = 0; q < kQueued; ++q) {
      const uint32_t lsa = q * kChunk;
      const uint64_t ea = kSource + (uint64_t{b} * kQueued + q) % 64 * kChunk;
      if (!Submit(sim, lsa, ea, kChunk, q + 1)) {
        r.idle = false;
        return r;
      }
      r.chunks += kChunk / kBlock;
    }
    r.idle = RunUntilIdle(sim, m, &r.seconds);
  }
  r.reads = (bus ? bus->stats.cmd[BUS_CMD_READ].count : 0) - reads0;
  r.ticks = tsim_now(m->sim) - t0;
  return r;
}

}  // namespace

int main() {
  pell_test::Simulator sim;
  pell_test::MessageCapture quiet;
  if (sim.eval("define dup caldrin c; c config cpus 1; define machine c m") != TCL_OK) {
    std::fprintf(stderr, "bus_dma_rate: %s\n", sim.result().c_str());
    return 1;
  }
  GenericMachine* m = Machine_FindByName("m");
  if (!m || !m->mcms[0]->chip || m->mcms[0]->chip->number_of_spes == 0 || !Bus_Globals.models) {
    std::fprintf(stderr, "bus_dma_rate: no machine with an SPE and a bus\n");
    return 1;
  }
  // sr1: the MFC may be driven by proxy commands.
  sim.eval("m mfc 1 set priv sr1 0x21");

  // A new machine runs SIMPLE, so that comes first: a change down from FULL
  // waits for the processors. The change up is made by the next run.
  const std::string simple_mode = sim.result_of("m display mode");
  const Result simple = Measure(sim, m);
  // The MFC makes the change at its next command: one small GET first.
  sim.eval("m caches set on");
  double unused = 0;
  if (!Submit(sim, 0, kSource, kBlock, 1) || !RunUntilIdle(sim, m, &unused)) return 1;
  const std::string full_mode = sim.result_of("m display mode");
  const Result full = Measure(sim, m);
  quiet.clear();

  const double full_rate = full.seconds > 0 ? full.reads / full.seconds : 0;
  const double simple_rate = simple.seconds > 0 ? simple.chunks / simple.seconds : 0;
  std::printf("bus DMA (%s): %llu GET chunks, %llu bus READs in %.3f s, %.0f bus transactions per host second"
              " (%llu ticks)%s\n",
              full_mode.c_str(), static_cast<unsigned long long>(full.chunks),
              static_cast<unsigned long long>(full.reads), full.seconds, full_rate,
              static_cast<unsigned long long>(full.ticks), full.idle ? "" : " NOT FINISHED");
  std::printf("same DMA (%s): %llu chunks, %llu bus READs in %.3f s, %.0f chunks per host second (%llu ticks)%s\n",
              simple_mode.c_str(), static_cast<unsigned long long>(simple.chunks),
              static_cast<unsigned long long>(simple.reads), simple.seconds, simple_rate,
              static_cast<unsigned long long>(simple.ticks), simple.idle ? "" : " NOT FINISHED");
  std::printf("ratio FULL/SIMPLE: %.3f\n", simple_rate > 0 ? full_rate / simple_rate : 0.0);
  sim.eval("m quit");
  return full.idle && simple.idle ? 0 : 1;
}
