// Small scopes the unit tests share: debug flags on for a while, and one
// machine made from a configuration for the life of a test.
#pragma once

#include <initializer_list>
#include <vector>

#include "common/common/runtime/sim_stop.h"
#include "common/machines/machine/generic_machine.h"
#include "common/mmdevice/maps/device_mgr.h"
#include "common/processor/core/processor.h"
#include "common/tsim/src/tsim.h"
#include "common/utils/debug_flags.h"
#include "tests/support/sim_startup.h"

namespace pell_test {

// Debug flags on for the life of the object.
class DebugFlagsOn {
 public:
  explicit DebugFlagsOn(std::initializer_list<int> flags) : flags_(flags) {
    for (int f : flags_) DebugFlag_Set(f, 1);
  }
  ~DebugFlagsOn() {
    for (int f : flags_) DebugFlag_Set(f, 0);
  }
  DebugFlagsOn(const DebugFlagsOn&) = delete;
  DebugFlagsOn& operator=(const DebugFlagsOn&) = delete;

 private:
  std::vector<int> flags_;
};

// One machine of the name (one processor unless the keys say otherwise) for
// the life of the object; the stop word is put back afterwards.
// Runs the machine's scheduler until that many ticks have passed.
inline void RunTicks(GenericMachine* machine, uint64_t ticks) {
  tsim* sim = machine->sim;
  volatile uint32_t stop = 0;
  tsim_later* later = later_new(sim, "test stop");
  later_call(later, [](void* word) { *static_cast<volatile uint32_t*>(word) = 1; }, const_cast<uint32_t*>(&stop), ticks);
  tsim_run(sim, &stop);
  later_delete(later);
}

class MachineRig {
 public:
  MachineRig(const char* name, const Keys& keys) {
    saved_stop_ = Sim_StopWord;
    Keys all = {{"cpus", "1"}};
    all.insert(all.end(), keys.begin(), keys.end());
    machine_ = GenericMachine_Create(name, MakeConfig(name, all));
  }
  ~MachineRig() {
    if (machine_) Machine_Quit(machine_);
    Sim_StopWord = saved_stop_;
  }
  MachineRig(const MachineRig&) = delete;
  MachineRig& operator=(const MachineRig&) = delete;

  GenericMachine* machine() const { return machine_; }
  // Hands the machine over to a caller that quits it itself.
  GenericMachine* release() {
    GenericMachine* m = machine_;
    machine_ = nullptr;
    return m;
  }
  ProcessorState* cpu(int n = 0) const {
    int major = DeviceMgr__GetDeviceMajorNum(machine_->devices, "Processor");
    return static_cast<ProcessorState*>(DeviceMgr__GetDevice(machine_->devices, major, n));
  }

 protected:
  Simulator sim_;

 private:
  GenericMachine* machine_ = nullptr;
  uint32_t saved_stop_ = 0;
};

}  // namespace pell_test
