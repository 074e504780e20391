// Fixture of the processor-state, register, SPR and MSR tests: a machine
// created from a full default configuration (so processors, threads,
// register descriptions and the SPR table are the real ones), the message
// capture, and instruction records for one thread.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "common/machines/machine/generic_machine.h"
#include "common/mmdevice/maps/device_mgr.h"
#include "common/processor/core/interrupts/exception_struct.h"
#include "common/processor/core/decode/iopdesc.h"
#include "common/processor/core/mcm.h"
#include "common/processor/core/registers/msr.h"
#include "common/processor/core/processor.h"
#include "common/processor/core/registers/registers.h"
#include "common/processor/core/registers/spr.h"
#include "common/processor/core/registers/thread_regs.h"
#include "common/utils/debug_flags.h"
#include "tests/support/machine_rig.h"
#include "tests/unit/machines/machine_test_support.h"

void IOPDesc_Init(IOPDesc* record, ThreadState* thread);

namespace regs_test {

using pell_test::Keys;

// One machine "m" for the life of the object.
class Machine {
 public:
  explicit Machine(const Keys& keys = {}) {
    Keys all = {{"cpus", "1"}};
    all.insert(all.end(), keys.begin(), keys.end());
    machine_ = GenericMachine_Create("m", pell_test::MakeConfig("m", all));
  }
  ~Machine() {
    if (machine_) Machine_Quit(machine_);
  }
  Machine(const Machine&) = delete;
  Machine& operator=(const Machine&) = delete;

  GenericMachine* get() const { return machine_; }
  int cpus() const { return Machine_Processor_Count(machine_); }
  ProcessorState* cpu(int n) const {
    int major = DeviceMgr__GetDeviceMajorNum(machine_->devices, "Processor");
    return static_cast<ProcessorState*>(DeviceMgr__GetDevice(machine_->devices, major, n));
  }
  ThreadState* thread(int cpu_number = 0, int index = 0) const { return &cpu(cpu_number)->threads[index]; }

 private:
  pell_test::Simulator sim_;
  GenericMachine* machine_ = nullptr;
};

// An instruction record of the thread holding an instruction word.
struct Record {
  IOPDesc iop;
  Record(ThreadState* thread, uint32_t word) {
    IOPDesc_Init(&iop, thread);
    iop.pc_step = 4;  // an executing instruction steps over itself
    iop.word = word;
    iop.pc = thread->PC.value;
  }
  IOPDesc* get() { return &iop; }
  // The reason bits of the program interrupt posted on the record, 0 when none.
  uint64_t program_reason() const {
    for (PowerPCException* e = iop.exceptions; e; e = e->next)
      if (e->kind == INTERRUPT_PROGRAM) return e->srr1_set;
    return 0;
  }
};

// mfspr RT,n and mtspr n,RS.
inline uint32_t Mfspr(int rt, int spr) {
  return 0x7C0002A6u | (static_cast<uint32_t>(rt) << 21) | ((spr & 31u) << 16) | (((spr >> 5) & 31u) << 11);
}
inline uint32_t Mtspr(int spr, int rs) {
  return 0x7C0003A6u | (static_cast<uint32_t>(rs) << 21) | ((spr & 31u) << 16) | (((spr >> 5) & 31u) << 11);
}

// Privilege states of the MSR.
enum State { PROBLEM, PRIVILEGED, HYPERVISOR };
inline uint64_t Msr_For(State state) {
  switch (state) {
    case PROBLEM: return MSR_SF | MSR_HV | MSR_PR;  // PR wins over HV
    case PRIVILEGED: return MSR_SF;
    case HYPERVISOR: return MSR_SF | MSR_HV;
  }
  return 0;
}

using Flags = pell_test::DebugFlagsOn;

inline bool Contains(const std::vector<std::string>& lines, const std::string& part) {
  for (const std::string& l : lines)
    if (l.find(part) != std::string::npos) return true;
  return false;
}

inline int Count(const std::vector<std::string>& lines, const std::string& part) {
  int n = 0;
  for (const std::string& l : lines)
    if (l.find(part) != std::string::npos) n++;
  return n;
}

}  // namespace regs_test
