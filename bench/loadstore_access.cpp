// Cost of the storage roads: one load, one store, one load-reserve and
// store-conditional pair, and an 8-byte store that crosses a page (split
// byte by byte), each run through its semantic routine on a thread of a
// one-processor machine from the default configuration in 64-bit real mode;
// nanoseconds per instruction.
#include <chrono>
#include <cstdint>
#include <cstdio>

#include <tcl.h>

#include "common/machines/machine/generic_machine.h"
#include "common/mmdevice/maps/device_mgr.h"
#include "common/processor/core/decode/decoder.h"
#include "common/processor/core/interrupts/exceptions.h"
#include "common/processor/core/decode/iopdesc.h"
#include "common/processor/core/registers/msr.h"
#include "common/processor/core/processor.h"
#include "common/utils/cmdline_options.h"
#include "common/utils/sim_error.h"
#include "tests/support/sim_startup.h"

namespace {

using Clock = std::chrono::steady_clock;

void Quiet(void*, int, const char*) {}

constexpr uint32_t X(uint32_t xo, uint32_t rs, uint32_t ra, uint32_t rb, uint32_t rc = 0) {
  return (31u << 26) | (rs << 21) | (ra << 16) | (rb << 11) | (xo << 1) | rc;
}

// Runs the words in turn, n times over; nanoseconds per word.
double Time(ThreadState* t, std::initializer_list<uint32_t> words, uint64_t n) {
  IOPDesc* r = t->iop;
  const InstrInfo* table = t->processor->instruction_table;
  uint64_t done = 0;
  const auto start = Clock::now();
  for (uint64_t i = 0; i < n; i++) {
    for (uint32_t w : words) {
      t->PC.value = 0x10000;
      r->word = w;
      r->fetch.ea = 0x10000;
      r->info = Decoder_Slot(table, 0, w);
      if (r->info->semantic(r) == 1) done++;
      if (r->pending_exceptions) Exception_DiscardPending(r, 0);
    }
  }
  const double ns = std::chrono::duration<double, std::nano>(Clock::now() - start).count();
  return done ? ns / static_cast<double>(done) : 0.0;
}

}  // namespace

int main() {
  // The simulator started as the program starts it, and a machine from the
  // default configuration.
  pell_test::Simulator sim;
  Message_SetHook(&Quiet, nullptr);
  GenericMachine* m = sim.machine("bench", {{"cpus", "1"}});
  if (!m) {
    std::printf("no machine\n");
    return 1;
  }
  const int major = DeviceMgr__GetDeviceMajorNum(m->devices, "Processor");
  auto* p = static_cast<ProcessorState*>(DeviceMgr__GetDevice(m->devices, major, 0));
  p->options[PROC_OPT_POWERPC_V2] = 1;
  ThreadState* t = &p->threads[0];
  t->MSR.value = MSR_SF | MSR_HV;
  t->GPR[3].value = 0x200000;
  t->GPR[4].value = 0x200FFC;
  t->GPR[5].value = 0x0102030405060708ull;

  constexpr uint64_t kRounds = 1'000'000;
  const double load = Time(t, {(32u << 26) | (6u << 21) | (3u << 16) | 0x10}, kRounds);  // lwz r6,16(r3)
  const double store = Time(t, {(36u << 26) | (5u << 21) | (3u << 16) | 0x10}, kRounds);  // stw r5,16(r3)
  const double pair = Time(t, {X(20, 6, 0, 3), X(150, 5, 0, 3, 1)}, kRounds);           // lwarx; stwcx.
  const double crossing = Time(t, {X(149, 5, 4, 0)}, kRounds / 10);                       // stdx across a page
  Message_SetHook(nullptr, nullptr);
  std::printf("lwz:                   %7.1f ns/instruction\n", load);
  std::printf("stw:                   %7.1f ns/instruction\n", store);
  std::printf("lwarx/stwcx. pair:     %7.1f ns/instruction\n", pair);
  std::printf("stdx across a page:    %7.1f ns/instruction\n", crossing);

  Machine_Quit(m);
  return 0;
}
