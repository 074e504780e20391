// Speed of the functional instruction loop: no-operation instructions run
// one at a time (each charged by its own delay) and in accumulated chunks
// (one delay per chunk), on a one-thread machine from the default
// configuration; nanoseconds and millions of instructions per host second.
#include <chrono>
#include <cstdint>
#include <cstdio>

#include <tcl.h>

#include "common/common/runtime/sim_stop.h"
#include "common/machines/machine/generic_machine.h"
#include "common/mmdevice/maps/device_mgr.h"
#include "common/processor/core/decode/decoder_slots.h"
#include "common/processor/core/interrupts/exceptions.h"
#include "common/processor/core/run/ppc_loop.h"
#include "common/processor/core/processor.h"
#include "common/processor/core/run/run_control.h"
#include "common/processor/core/run/smt.h"
#include "common/processor/core/registers/spr.h"
#include "common/utils/cmdline_options.h"
#include "common/utils/sim_error.h"
#include "tests/support/sim_startup.h"

namespace {

using Clock = std::chrono::steady_clock;

int Nop(IOPDesc* record) {
  Increment_PC(record);
  return 1;
}
// name, operands, form, class, attributes, optype, index, data size,
// memory use (2: none), internal, iops, cycle word, throughput, FPSCR bits,
// semantic, cycle operands, loop bits, reserved.
const InstrInfo kNop = {{"nop"}, {""}, 4, 0, {1}, {0}, 0, 0, 2, 0, 0, 0, {1}, 0, &Nop, nullptr, 0, 0};
const InstrInfo* Lookup(const InstrInfo*, int, uint32_t) { return &kNop; }

void Quiet(void*, int, const char*) {}

double Run(GenericMachine* m, ThreadState* t, int32_t chunk, uint64_t instructions) {
  Sim_Chunk_Value = chunk;
  Machine_Set_Cycle_Limit(m, ~0ull);
  t->PC.value = 0x100;
  const uint64_t before = t->instruction_count;
  const auto start = Clock::now();
  // The PC wraps within RAM: the no-operations read zero words.
  Step_Thread(t, instructions);
  const double ns = std::chrono::duration<double, std::nano>(Clock::now() - start).count();
  const uint64_t done = t->instruction_count - before;
  return done ? ns / static_cast<double>(done) : 0.0;
}

}  // namespace

int main() {
  // The simulator started as the program starts it, and a machine from the
  // default configuration.
  pell_test::Simulator sim;
  Message_SetHook(&Quiet, nullptr);
  GenericMachine* m = sim.machine("bench", {{"cpus", "1"}, {"processor/number_of_threads", "1"}});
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
  Decoder_Slot = &Lookup;

  constexpr uint64_t kInstructions = 5'000'000;
  const double single = Run(m, t, -1, kInstructions);
  const double chunked = Run(m, t, 10000, kInstructions);
  Message_SetHook(nullptr, nullptr);
  std::printf("one at a time:   %7.1f ns/instruction  %7.2f M instructions/s\n", single,
              single > 0 ? 1000.0 / single : 0.0);
  std::printf("chunks of 10000: %7.1f ns/instruction  %7.2f M instructions/s\n", chunked,
              chunked > 0 ? 1000.0 / chunked : 0.0);

  Decoder_Slot = &Decoder_Lookup;
  Machine_Quit(m);
  return 0;
}
