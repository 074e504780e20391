// SPU instructions per host second on a loop of translated instructions
// (ai, lqd, stqd, cgt, brz) under the SPU interpreter and in SPU TURBO
// frames, measured in the same run, with their ratio.
#include <chrono>
#include <cstdint>
#include <cstdio>

#include "common/processor/config/mcm_record.h"
#include "common/utils/guest_endian.h"
#include "tests/support/machine_rig.h"
#include "zem/apu/apu_record.h"
#include "zem/apu/apusim/spu_state.h"
#include "zem/turbo/spu_xframe.h"
#include "zem/vorn_chip.h"

namespace {

using Clock = std::chrono::steady_clock;

uint32_t RI10(uint32_t op, uint32_t rt, uint32_t ra, int32_t i10) {
  return op | (static_cast<uint32_t>(i10) & 0x3ff) << 14 | ra << 7 | rt;
}

void Load(APU_t* apu) {
  // 0: ai r3,r3,-1; lqd r4,0x200(r0); ai r4,r4,1; stqd r4,0x200(r0);
  // cgt r5,r3,r0; brz r0,0 (always taken)
  const uint32_t words[] = {RI10(0x1c000000, 3, 3, -1), RI10(0x34000000, 4, 0, 0x20), RI10(0x1c000000, 4, 4, 1),
                            RI10(0x24000000, 4, 0, 0x20), 0x48000000u | 0 << 14 | 3 << 7 | 5,
                            0x20000000u | ((static_cast<uint32_t>(-5) & 0xffff) << 7)};
  for (size_t i = 0; i < sizeof words / sizeof words[0]; ++i) guest::st32(&apu->ls[4 * i], words[i]);
  if (apu->status & SPU_RUN) SPU_LeaveRunMode(apu);
  apu->npc = 0;
  SPU_EnterRunMode(apu);
}

}  // namespace

int main() {
  pell_test::MachineRig rig("m", {{"vorn/number_of_spes", "1"}});
  GenericMachine* m = rig.machine();
  if (!m || !m->mcms || !m->mcms[0]->chip || !m->mcms[0]->chip->spes[0].spu) {
    std::fprintf(stderr, "no SPU\n");
    return 1;
  }
  APU_t* apu = m->mcms[0]->chip->spes[0].spu;

  Load(apu);
  const uint64_t interpreted = 3000000;
  auto start = Clock::now();
  for (uint64_t i = 0; i < interpreted; ++i) apu->step(apu, 1);
  const double interp_s = std::chrono::duration<double>(Clock::now() - start).count();

  Load(apu);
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

  const double interp_ips = interpreted / interp_s, turbo_ips = done / turbo_s;
  std::printf("SPU loop (ai, lqd, ai, stqd, cgt, brz)\n");
  std::printf("  interpreter : %12.0f SPU instructions per second\n", interp_ips);
  std::printf("  SPU TURBO   : %12.0f SPU instructions per second\n", turbo_ips);
  std::printf("  ratio       : %12.1f\n", turbo_ips / interp_ips);
  return 0;
}
