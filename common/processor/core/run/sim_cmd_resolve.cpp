// The resolvers of the selection record: they turn the machine and the
// numbers a command line gave into the MCM, processor and thread records
// (with a warning and index 0 for a number out of range).
#include "common/processor/core/run/sim_cmd_resolve.h"

#include "common/machines/machine/generic_machine.h"
#include "common/mmdevice/maps/device_mgr.h"
#include "common/processor/core/mcm.h"
#include "common/processor/core/processor.h"
#include "common/tcl/core/sim_cmd_table.h"
#include "common/utils/sim_error.h"

namespace {

// Yields an empty string for a missing machine or a machine without a name, so the %s of the
// warnings always gets a string to print.
const char* machine_name(const GenericMachine* machine) {
  return machine && machine->name ? machine->name : "";
}

// Processor count of one MCM (its "cpus" setting).
int mcm_processor_count(const MCM* mcm) { return mcm ? static_cast<int>(mcm->cpus) : 0; }

// The major number is looked up by class name once and then kept in the machine; a negative stored
// value means it is not known yet, so a lookup that gave a negative number is tried again on the
// next call.
int processor_major(GenericMachine* machine) {
  if (!machine->devices) return -1;
  if (machine->major_processor < 0)
    machine->major_processor = DeviceMgr__GetDeviceMajorNum(machine->devices, "Processor");
  return machine->major_processor;
}

}  // namespace

void SimCmdSelection_SetMachine(SimCmdSelection* sel, GenericMachine* machine) {
  if (sel->machine) WARNING(2, "Two machines: %s and %s", machine_name(sel->machine), machine_name(machine));
  sel->machine = machine;
  sel->config = machine ? machine->config : nullptr;
}

MCM* SimCmdSelection_GetMcm(SimCmdSelection* sel) {
  if (!sel) return nullptr;
  if (sel->mcm) return sel->mcm;
  GenericMachine* machine = sel->machine;
  if (!machine) return nullptr;
  int n = sel->mcm_index;
  // -1 means that no number was given. Only a machine with a single MCM writes 0 back; otherwise
  // mcm_index stays -1, and SimCmdSelection_GetCpu then keeps treating its own number as
  // machine-wide.
  if (n == -1) {
    if (machine->number_of_MCMs == 1) {
      sel->mcm_index = 0;
    } else {
      WARNING(2, "No MCM number specified, assuming MCM 0");
    }
    n = 0;
  }
  if (n < 0 || n >= machine->number_of_MCMs) {
    WARNING(2, "MCM number is out of bounds: %d <= %d < %d", 0, n, machine->number_of_MCMs);
    n = 0;
  }
  sel->mcm = Machine_GetMCM(machine, n);
  return sel->mcm;
}

// Works towards a machine-wide number: the default or given CPU number is checked within the
// selected MCM, shifted past the MCMs before it and checked again against the whole machine.
ProcessorState* SimCmdSelection_GetCpu(SimCmdSelection* sel) {
  if (!sel) return nullptr;
  if (sel->cpu) return sel->cpu;
  GenericMachine* machine = sel->machine;
  if (!machine) return nullptr;
  int total = Machine_NumProcessors(machine);
  int n = sel->cpu_index;
  if (n == -1) {
    if (total == 1) {
      sel->cpu_index = 0;
    } else if (sel->mcm_index != -1 && mcm_processor_count(SimCmdSelection_GetMcm(sel)) == 1) {
      sel->cpu_index = 0;
    } else {
      WARNING(2, "Need to define a CPU");
    }
    n = 0;
  }
  if (sel->mcm_index != -1) {
    // The number counts within the MCM; the MCMs before it come first.
    int count = mcm_processor_count(SimCmdSelection_GetMcm(sel));
    if (n < 0 || n >= count) {
      WARNING(2, "CPU number is out of bounds: %d <= %d < %d", 0, n, count);
      n = 0;
    }
    // With two MCMs of 2 processors each, MCM 1 and CPU 1 give n = 1 + 2 = 3, the fourth processor
    // of the machine.
    for (int i = 0; i < sel->mcm_index && i < machine->number_of_MCMs; ++i)
      n += mcm_processor_count(Machine_GetMCM(machine, i));
  }
  // Without an MCM number this is the only range check, and n counts over the whole machine.
  if (n < 0 || n >= total) {
    WARNING(2, "CPU number is out of bounds: %d <= %d < %d", 0, n, total);
    n = 0;
  }
  sel->cpu = Machine_GetProcessor(machine, n);
  return sel->cpu;
}

ThreadState* SimCmdSelection_GetThread(SimCmdSelection* sel) {
  if (!sel) return nullptr;
  if (sel->thread) return sel->thread;
  ProcessorState* cpu = SimCmdSelection_GetCpu(sel);
  // Nothing is cached on this path, so a later call resolves the thread again once the processor
  // has its threads.
  if (!cpu || !cpu->threads || cpu->thread_count < 1) return nullptr;
  int n = sel->thread_index;
  // Unlike the MCM and CPU resolvers, this one falls back to thread 0 without a warning, even on a
  // multithreaded processor.
  if (n == -1) {
    if (cpu->thread_count == 1) sel->thread_index = 0;
    n = 0;
  }
  if (n < 0 || n >= cpu->thread_count) {
    WARNING(2, "Thread number is out of bounds: %d <= %d < %d", 0, n, cpu->thread_count);
    n = 0;
  }
  sel->thread = &cpu->threads[n];
  return sel->thread;
}

int Machine_NumProcessors(GenericMachine* machine) { return Machine_Processor_Count(machine); }

ProcessorState* Machine_GetProcessor(GenericMachine* machine, int n) {
  if (!machine) return nullptr;
  int major = processor_major(machine);
  // A negative major number must not reach the device lookup; it stands for a machine without a
  // device manager or for an unsuccessful class lookup.
  if (major < 0) return nullptr;
  return static_cast<ProcessorState*>(DeviceMgr__GetDevice(machine->devices, major, n));
}
