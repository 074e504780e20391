// Speed of guest code on the functional core: a stand-alone machine runs a
// small integer loop through the real decoder and semantic routines (add,
// multiply, xor, a store and a load, compare, branch) until the guest's exit
// call; host time, guest instructions and millions of instructions per host
// second, one instruction at a time and in chunks.
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <initializer_list>

#include <tcl.h>

#include "common/common/runtime/sim_stop.h"
#include "common/machines/machine/generic_machine.h"
#include "common/mmdevice/maps/device_mgr.h"
#include "common/mmdevice/maps/memory_map.h"
#include "common/processor/core/interrupts/exceptions.h"
#include "common/processor/core/run/ppc_loop.h"
#include "common/processor/core/processor.h"
#include "common/processor/core/run/run_control.h"
#include "common/processor/core/run/smt.h"
#include "common/utils/cmdline_options.h"
#include "common/utils/sim_error.h"
#include "tests/support/sim_startup.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr uint32_t D(uint32_t op, uint32_t rt, uint32_t ra, uint32_t imm) {
  return (op << 26) | (rt << 21) | (ra << 16) | (imm & 0xFFFF);
}
constexpr uint32_t X(uint32_t xo, uint32_t rt, uint32_t ra, uint32_t rb) {
  return (31u << 26) | (rt << 21) | (ra << 16) | (rb << 11) | (xo << 1);
}

constexpr uint64_t kCode = 0x10000;
constexpr uint64_t kData = 0x7000;
constexpr uint32_t kIterations = 0x100000;  // 2^20 turns of an 8-instruction loop

// li r3,0; lis r4,16; li r7,0x7000;
// loop: addi r3,r3,1; mulld r5,r3,r3; xor r6,r5,r4; std r6,0(r7); ld r8,0(r7);
//       add r9,r9,r8; cmpd r3,r4; bne loop; li r0,1; li r3,0; sc
const uint32_t kProgram[] = {
    D(14, 3, 0, 0),
    D(15, 4, 0, kIterations >> 16),
    D(14, 7, 0, kData),
    D(14, 3, 3, 1),
    X(233, 5, 3, 3),
    X(316, 5, 6, 4),
    D(62, 6, 7, 0),
    D(58, 8, 7, 0),
    X(266, 9, 9, 8),
    (31u << 26) | (1u << 21) | (3u << 16) | (4u << 11),
    (16u << 26) | (4u << 21) | (2u << 16) | (static_cast<uint32_t>(-7 * 4) & 0xFFFC),
    D(14, 0, 0, 1),
    D(14, 3, 0, 0),
    0x44000002,
};

void Quiet(void*, int, const char*) {}

struct Result {
  double seconds;
  uint64_t instructions;
};

Result Run(GenericMachine* m, ThreadState* t, int32_t chunk) {
  Sim_Chunk_Value = chunk;
  uint64_t address = kCode;
  for (uint32_t word : kProgram) {
    Write_Mapped_Memory_Reg(t->memory_client, address, 4, word, 1, 0);
    address += 4;
  }
  t->PC.value = kCode;
  t->next_pc = kCode;
  const uint64_t before = t->instruction_count;
  Sim_Start();
  const auto start = Clock::now();
  Run_Until_Stop(m);
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  return {seconds, t->instruction_count - before};
}

void Print(const char* label, const Result& r) {
  std::printf("%s %8.3f s  %10llu instructions  %7.2f M instructions/s\n", label, r.seconds,
              static_cast<unsigned long long>(r.instructions),
              r.seconds > 0 ? static_cast<double>(r.instructions) / r.seconds / 1e6 : 0.0);
}

}  // namespace

int main() {
  // The simulator started as the program starts it, and a machine from the
  // default configuration.
  pell_test::Simulator sim;
  Message_SetHook(&Quiet, nullptr);
  GenericMachine* m =
      sim.machine("bench", {{"cpus", "1"}, {"processor/number_of_threads", "1"}, {"standalone-app", "true"}});
  if (!m) {
    std::printf("no machine\n");
    return 1;
  }
  const int major = DeviceMgr__GetDeviceMajorNum(m->devices, "Processor");
  auto* p = static_cast<ProcessorState*>(DeviceMgr__GetDevice(m->devices, major, 0));
  ThreadState* t = &p->threads[0];
  p->run_state = RUN_STATE_RUNNING;
  Processor_Wakeup(p);
  Thread_Switch_To_Running(t, "bench");

  const Result single = Run(m, t, -1);
  const Result chunked = Run(m, t, 10000);
  Message_SetHook(nullptr, nullptr);
  Print("one at a time:  ", single);
  Print("chunks of 10000:", chunked);
  if (single.instructions < 8ull * kIterations)
    std::printf("the guest loop stopped early: the figures are not the loop's\n");

  Machine_Quit(m);
  return 0;
}
