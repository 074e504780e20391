// The memory controller's request flow, per host second: reads and writes
// of the chip's I/O controller sent over the bus to the memory controller
// and served by it with its DRAM timing (the DMA path), and test requests
// injected straight into the reorder queues with `dram inject`.
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "common/machines/machine/generic_machine.h"
#include "common/machines/record/machine_record.h"
#include "common/processor/config/mcm_record.h"
#include "common/tsim/src/tsim.h"
#include "cyclesim/bus/bus_ioc.h"
#include "cyclesim/bus/bus_model.h"
#include "cyclesim/memory/mu_cmds.h"
#include "cyclesim/memory/mu_model.h"
#include "tests/support/message_capture.h"
#include "tests/support/sim_startup.h"
#include "zem/chip/ioc/ioc.h"
#include "zem/chip/vorn_chip.h"

namespace {

using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

constexpr uint32_t kTransfers = 200000;
constexpr uint32_t kInjects = 200000;

struct Run {
  GenericMachine* machine;
  vorn_io_controller* ioc;
  MuModel* mu;
  uint32_t done = 0;
  volatile uint32_t stop = 0;
};

// Alternating 128-byte writes and reads over 512 KB of memory.
void Requester(void* argument) {
  auto* r = static_cast<Run*>(argument);
  std::vector<uint8_t> bytes(128, 0x5A);
  const uint64_t base = r->machine->memory_start + 0x100000;
  for (uint32_t i = 0; i < kTransfers; ++i) {
    const uint64_t pa = base + (uint64_t{i} / 2 % 4096) * 128;
    r->done += static_cast<uint32_t>(Bus_ioc_transfer(r->ioc, (i & 1) == 0, pa, bytes.data(), 128));
  }
  r->stop = 1;
}

// Reads and writes injected as the read queue has room, over 16 banks' worth
// of rows.
void Injector(void* argument) {
  auto* r = static_cast<Run*>(argument);
  MuModel* mu = r->mu;
  MemQSet* set = &mu->qsets[0];
  const uint64_t base = r->machine->memory_start + 0x200000;
  for (uint32_t i = 0; i < kInjects;) {
    while (i < kInjects && set->readq->count < set->readq->capacity) {
      const uint64_t pa = base + (uint64_t{i} * 0x2080) % 0x400000;
      if (DRAM_inject(mu, pa, 128, (i % 3) != 0, tsim_now(r->machine->sim)) != nullptr) break;
      ++i;
      ++r->done;
    }
    current_delay_ticks(64);
  }
  while (set->count) current_delay_ticks(64);
  r->stop = 1;
}

}  // namespace

int main() {
  pell_test::Simulator sim;
  // A crossbar bus: the ring types place the I/O controller at a ring
  // position a machine with few agents does not have.
  GenericMachine* machine = sim.machine("bench", {{"bus/type", "x-bar"}, {"dram/type", "DDR2"}});
  if (!machine || !MU_Models.models || !machine->mcms[0]->chip || !machine->mcms[0]->chip->ioc) {
    std::printf("memory_unit_flow: no machine with a memory controller and an I/O controller\n");
    return 1;
  }
  Run r{machine, machine->mcms[0]->chip->ioc, &MU_Models.models[0]};
  const uint64_t t0 = tsim_now(machine->sim);
  auto start = Clock::now();
  job_new(machine->sim, "requester", nullptr, Requester, &r);
  tsim_run(machine->sim, &r.stop);
  double s = Seconds(start);
  std::printf("DMA path over the bus: %u transfers in %.3f s, %.0f bus transactions per host second (%llu ticks)\n",
              r.done, s, r.done / s, static_cast<unsigned long long>(tsim_now(machine->sim) - t0));

  r.done = 0;
  r.stop = 0;
  {
    // Each finished request prints its line: caught, not shown.
    pell_test::MessageCapture quiet;
    start = Clock::now();
    job_new(machine->sim, "injector", nullptr, Injector, &r);
    tsim_run(machine->sim, &r.stop);
    s = Seconds(start);
  }
  std::printf("dram inject: %u requests in %.3f s, %.0f requests per host second\n", r.done, s, r.done / s);
  Machine_Quit(machine);
  return 0;
}
