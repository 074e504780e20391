// Starting other hardware threads from a guest through the call-through:
// a processor's first thread at an address (code 64), and a guest pthread
// on the first hardware thread that does not run (code 115), each with a
// stack slice of its own below the top of the first memory region.
#include <cstdint>

#include "common/machines/machine/generic_machine.h"
#include "common/mmdevice/maps/device_mgr.h"
#include "common/mmdevice/maps/memory_map.h"
#include "common/ppc-shared/callthrough_services.h"
#include "common/processor/core/decode/iopdesc.h"
#include "common/processor/core/mcm.h"
#include "common/processor/core/registers/msr.h"
#include "common/processor/core/processor.h"
#include "common/processor/core/processor_hooks.h"
#include "common/processor/core/run/smt.h"
#include "common/processor/core/registers/thread_regs.h"
#include "common/utils/debug_flags.h"
#include "common/utils/sim_error.h"

namespace {

using ull = unsigned long long;

uint32_t g_pthreads_created = 0;

bool Traced() { return DebugFlag_IsOn(DEBUG_SIM_SUPPORT) != 0; }

void CpuStateTrace(ThreadState* thread, const char* fmt, const char* name, const char* text) {
  if (DebugFlag_IsOn(DEBUG_CPUSTATE)) DEBUG_MESSAGE("CPUSTATE", nullptr, thread, fmt, name ? name : "", text);
}

// The program counter and the next-fetch address of a thread that starts.
void SetStartPC(ThreadState* target, uint64_t pc) {
  target->PC.value = pc & Reg64_Mask(&target->PC);
  target->PC.valid = 1;
  target->next_pc = pc & Reg64_Mask(&target->PC);
}

// A processor that does not run yet is made active, unless it is in check
// stop. The thread that starts on it is told of the change with the rest.
void ProcessorToRunState(ThreadState* caller, ProcessorState* p, const char* text) {
  if (p->run_state == RUN_STATE_RUNNING) return;
  if (p->run_state == RUN_STATE_CHECKSTOP) {
    CpuStateTrace(caller, "CPU %s is in check stop state and can not transition to run state", p->name, "");
    return;
  }
  Machine_ProcessorGoingActive(caller->machine);
  CpuStateTrace(caller, "CPU %s: put in run state by %s", p->name, text);
  const bool was_off = p->run_state == RUN_STATE_INIT;
  p->run_state = RUN_STATE_RUNNING;
  if (was_off)
    for (int i = 0; i < p->thread_count; ++i) Processor_Hooks.cycle_core.thread_changing_state(&p->threads[i]);
  Processor_Wakeup(p);
}

// The run state with its THREAD_RUN trigger, the enabled mark, the job's
// counter and a stalled processor's restart; then a processor that was
// never started is brought up as well.
void StartThread(ThreadState* caller, ThreadState* target, const char* text) {
  Thread_Switch_To_Running(target, text);
  if (target->processor) ProcessorToRunState(caller, target->processor, text);
}

}  // namespace

void SimStartCPU(IOPDesc* record) {
  ThreadState* caller = record->thread;
  GenericMachine* machine = caller->machine;
  const int64_t number = static_cast<int64_t>(GET_GPR(record, 4));
  const int64_t own = caller->processor ? caller->processor->cpu_number : -1;
  if (number == own) {
    FATAL_ERROR(__FILE__, __LINE__, "SimStartCPU for your own cpu (%d)", static_cast<int>(number));
    SET_GPR(record, 3, ~uint64_t{0});
    return;
  }
  ProcessorState* p = nullptr;
  if (machine && machine->devices && number >= 0 && number <= INT32_MAX) {
    const int major = DeviceMgr__GetDeviceMajorNum(machine->devices, "Processor");
    if (major >= 0 && number < DeviceMgr__GetDeviceCount(machine->devices, major))
      p = static_cast<ProcessorState*>(DeviceMgr__GetDevice(machine->devices, major, static_cast<int>(number)));
  }
  if (!p || !p->threads || p->thread_count < 1) {
    FATAL_ERROR(__FILE__, __LINE__, "you are not simulating enough processors, check your defaults.tcl");
    SET_GPR(record, 3, ~uint64_t{0});
    return;
  }
  if (Traced())
    DEBUG_MESSAGE("SIM_SUPPORT", nullptr, caller, "about to start processor %d", static_cast<int>(number));
  ThreadState* target = &p->threads[0];
  uint64_t start = GET_GPR(record, 5);
  const bool wide = p->options[PROC_OPT_PC_STICKY] != 0;
  if (!wide && !(Read_MSR(caller, record) & MSR_SF)) start &= 0xFFFFFFFFull;
  // The control register first: its run bits wake a disabled thread at the
  // reset vector, which must not take the place of the start address.
  Thread_Reset_CTRL(p, target);
  if (p->thread_count > 1) Thread_Reset_CTRL(p, target);
  SetStartPC(target, start & ~3ull);
  Write_MSR(target, nullptr, 0x8000000000000002ull & Reg64_Mask(&target->MSR), MSR_HERE);
  target->GPR[3].value = GET_GPR(record, 6);
  target->GPR[3].valid = 1;
  StartThread(caller, target, "SimSupport: SimStartCPU callthrough");
  if (Traced()) DEBUG_MESSAGE("SIM_SUPPORT", nullptr, caller, "other processor should be started");
  SET_GPR(record, 3, 1);
}

void SimPthreadCreate(MCM* mcm, uint64_t start, uint64_t stack_size, uint64_t thread_id, ThreadState* caller) {
  (void)mcm;
  GenericMachine* machine = caller->machine;
  MESSAGE("Receiving a pthread_create request with start=0x%016llX, stacksize=0x%016llX, and threadid=0x%016llX\n",
          static_cast<ull>(start), static_cast<ull>(stack_size), static_cast<ull>(thread_id));
  ThreadState* target = nullptr;
  int device_index = -1;
  if (machine && machine->devices) {
    const int major = DeviceMgr__GetDeviceMajorNum(machine->devices, "Thread");
    const int count = major >= 0 ? DeviceMgr__GetDeviceCount(machine->devices, major) : 0;
    for (int i = 0; i < count && !target; ++i) {
      auto* t = static_cast<ThreadState*>(DeviceMgr__GetDevice(machine->devices, major, i));
      if (t && t->run_state != RUN_STATE_RUNNING) {
        target = t;
        device_index = i;
      }
    }
  }
  if (!target) {
    FATAL_ERROR(__FILE__, __LINE__, "Can't find a free CPU or thread on which to start new pthread\n");
    return;
  }
  for (int i = 0; i < 32; ++i) {
    target->GPR[i] = caller->GPR[i];
    target->FPR[i] = caller->FPR[i];
  }
  ++g_pthreads_created;
  uint64_t entry = 0, toc = 0;
  Read_Memory_Reg(caller->memory_client, start, 8, &entry, 0, 0);
  SetStartPC(target, entry);
  MESSAGE("Just set PC to 0x%016llX\n", static_cast<ull>(entry));
  Read_Memory_Reg(caller->memory_client, start + 8, 8, &toc, 0, 0);
  target->GPR[2].value = toc;
  target->GPR[2].valid = 1;
  MESSAGE("Just set TOC (gpr[2]) to 0x%016llX\n", static_cast<ull>(toc));
  target->GPR[3].value = thread_id;
  target->GPR[3].valid = 1;
  const uint64_t top = machine->memory_regions > 0 ? machine->regions[0].size : machine->memory_size;
  target->GPR[1].value = top - 112 - stack_size * g_pthreads_created;
  target->GPR[1].valid = 1;
  ProcessorState* p = target->processor;
  if (p && p->run_state == RUN_STATE_INIT) {
    MESSAGE("booting core %d\n", p->cpu_number);
    ProcessorToRunState(caller, p, "SimPthreadCreate");
  }
  MESSAGE("Setting Thread %d:%d to be in running state\n", p ? p->cpu_number : 0, device_index);
  StartThread(caller, target, "SimPthreadCreate");
}
