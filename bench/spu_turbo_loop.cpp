// SPU instructions per host second on a loop of translated instructions
// (ai, lqd, stqd, cgt, brz) under the SPU interpreter and in SPU TURBO
// frames, measured in the same run, with their ratio: once as the machine
// runs them (SIMPLE and SPU TURBO mode, the SPU's advance job in the
// simulation kernel), once for the bare step and frame calls.
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "common/machines/machine/machine_modes.h"
#include "common/machines/record/simulation_modes.h"
#include "common/processor/config/mcm_record.h"
#include "common/processor/core/run/run_control.h"
#include "common/utils/guest_endian.h"
#include "tests/support/machine_rig.h"
#include "zem/apu/apu_record.h"
#include "zem/apu/apusim/spu_state.h"
#include "zem/turbo/spu_xframe.h"
#include "zem/chip/vorn_chip.h"

namespace {

using Clock = std::chrono::steady_clock;

uint32_t RI10(uint32_t op, uint32_t rt, uint32_t ra, int32_t i10) {
  return op | (static_cast<uint32_t>(i10) & 0x3ff) << 14 | ra << 7 | rt;
}

uint32_t RR(uint32_t op, uint32_t rt, uint32_t ra, uint32_t rb) { return op | rb << 14 | ra << 7 | rt; }
uint32_t Brz(uint32_t rt, int32_t words) { return 0x20000000u | (static_cast<uint32_t>(words) & 0xffff) << 7 | rt; }
constexpr uint32_t kAi = 0x1c000000, kLqd = 0x34000000, kStqd = 0x24000000, kCgt = 0x48000000;

struct Loop {
  const char* name;
  std::vector<uint32_t> words;
};

const Loop kLoops[] = {
    // One chain through the local store: each round loads, increments and
    // stores back the same quadword.
    {"a counter in the local store (ai, lqd, ai, stqd, cgt, brz)",
     {RI10(kAi, 3, 3, -1), RI10(kLqd, 4, 0, 0x20), RI10(kAi, 4, 4, 1), RI10(kStqd, 4, 0, 0x20), RR(kCgt, 5, 3, 0),
      Brz(0, -5)}},
    // A count-down loop whose loads and stores do not feed each other.
    {"a count-down loop with loads and stores (ai, lqd, ai, stqd, lqd, cgt, ai, brz)",
     {RI10(kAi, 3, 3, -1), RI10(kLqd, 4, 0, 0x20), RI10(kAi, 6, 4, 1), RI10(kStqd, 6, 0, 0x21), RI10(kLqd, 7, 0, 0x21),
      RR(kCgt, 5, 0, 3), RI10(kAi, 8, 8, 2), Brz(5, -7)}},
};

void Load(APU_t* apu, const Loop& loop) {
  for (size_t i = 0; i < loop.words.size(); ++i) guest::st32(&apu->ls[4 * i], loop.words[i]);
  // The count-down loop's counter: far from 0.
  guest::st32(&apu->reg[3][0], 0x7fffffff);
  if (apu->status & SPU_RUN) SPU_LeaveRunMode(apu);
  apu->npc = 0;
  SPU_EnterRunMode(apu);
}

APU_t* FirstSpu(GenericMachine* m) {
  if (!m || !m->mcms || !m->mcms[0]->chip || !m->mcms[0]->chip->spes[0].spu) return nullptr;
  return m->mcms[0]->chip->spes[0].spu;
}

// SPU instructions per second of the machine running `cycles` cycles in
// the mode (a new machine, so that the mode is set before it runs).
double MachineRate(const Loop& loop, int32_t mode, uint64_t cycles) {
  pell_test::MachineRig rig("m", {{"vorn/number_of_spes", "1"}});
  APU_t* apu = FirstSpu(rig.machine());
  if (!apu) return 0;
  Machine_RequestModeSwitch(rig.machine(), mode);
  Load(apu, loop);
  const uint64_t before = apu->total_instruction_count;
  const auto start = Clock::now();
  Run_For_Cycles(rig.machine(), cycles);
  const double s = std::chrono::duration<double>(Clock::now() - start).count();
  return (apu->total_instruction_count - before) / s;
}

void Report(const char* what, double interp_ips, double turbo_ips) {
  std::printf("%s\n", what);
  std::printf("  interpreter : %12.0f SPU instructions per second\n", interp_ips);
  std::printf("  SPU TURBO   : %12.0f SPU instructions per second\n", turbo_ips);
  std::printf("  ratio       : %12.1f\n", turbo_ips / interp_ips);
}

}  // namespace

int main() {
  for (const Loop& loop : kLoops) {
    // The machine is shared: the best of three runs of each.
    double simple = 0, spu_turbo = 0;
    for (int i = 0; i < 3; ++i) {
      simple = std::max(simple, MachineRate(loop, SIM_MODE_SIMPLE, 2000000));
      spu_turbo = std::max(spu_turbo, MachineRate(loop, SIM_MODE_SPU_TURBO, 100000000));
    }
    Report((std::string("SIMPLE against SPU TURBO mode, ") + loop.name).c_str(), simple, spu_turbo);
  }

  pell_test::MachineRig rig("m", {{"vorn/number_of_spes", "1"}});
  APU_t* apu = FirstSpu(rig.machine());
  if (!apu) {
    std::fprintf(stderr, "no SPU\n");
    return 1;
  }
  Load(apu, kLoops[0]);
  const uint64_t interpreted = 3000000;
  auto start = Clock::now();
  for (uint64_t i = 0; i < interpreted; ++i) apu->step(apu, 1);
  const double interp_s = std::chrono::duration<double>(Clock::now() - start).count();

  Load(apu, kLoops[0]);
  const uint64_t target = 100000000;
  uint64_t done = 0;
  start = Clock::now();
  while (done < target) {
    const uint32_t budget = 20000;
    const uint32_t left = SPU_TurboRun(apu, budget);
    done += budget - left;
    if (left) {
      apu->step(apu, 1);
      done += 1;
    }
  }
  const double turbo_s = std::chrono::duration<double>(Clock::now() - start).count();
  SPU_TurboRelease(apu);
  Report("the counter loop, the interpreter's step against frame runs alone", interpreted / interp_s, done / turbo_s);
  return 0;
}
