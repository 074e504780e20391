// What the loader fuzz targets share: the simulator up for the life of the
// process with its messages silenced, a one-processor machine of 1 MB and
// its thread to load into, and the check of what a load promises.
#pragma once

#include <cstdio>
#include <cstdlib>

#include "common/machines/machine/generic_machine.h"
#include "common/mmdevice/maps/device_mgr.h"
#include "common/processor/core/processor.h"
#include "tests/fuzz/fuzz_support.h"
#include "tests/support/sim_startup.h"

namespace pell_fuzz {

// "TARGET: WHAT" on stderr and an abort, for the fuzzer to keep the input.
inline void Check(const char* target, bool ok, const char* what) {
  if (ok) return;
  std::fprintf(stderr, "%s: %s\n", target, what);
  std::abort();
}

struct LoaderMachine {
  GenericMachine* machine = nullptr;
  ThreadState* thread = nullptr;
};

// The machine "m" (1 CPU, 1 MB) and its first thread; a failure is the
// TARGET's check.
inline LoaderMachine StartLoaderMachine(const char* target) {
  static pell_test::Simulator* sim = new pell_test::Simulator;  // up for the life of the process
  (void)sim;
  SilenceMessages();
  LoaderMachine m;
  m.machine = GenericMachine_Create("m", pell_test::MakeConfig("m", {{"cpus", "1"}, {"memory_size", "1M"}}));
  Check(target, m.machine != nullptr, "no machine");
  const int major = DeviceMgr__GetDeviceMajorNum(m.machine->devices, "Thread");
  m.thread = static_cast<ThreadState*>(DeviceMgr__GetDevice(m.machine->devices, major, 0));
  Check(target, m.thread != nullptr, "no thread");
  return m;
}

}  // namespace pell_fuzz
