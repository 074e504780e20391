// Run control commands: running a machine for a time or until it stops,
// stepping threads, stalling and restarting hardware threads, the heartbeat
// interval, the lists of running and waiting processors and the checkpoint
// marker. The run itself is the simulation kernel's and the processor
// core's work; these commands compute a limit, start the run and report.
#include <cerrno>
#include <cstdlib>
#include <string>

#include "common/common/runtime/sim_stop.h"
#include "common/machines/machine/generic_machine.h"
#include "common/mmdevice/maps/device_mgr.h"
#include "common/processor/config/config_parse.h"
#include "common/processor/config/time_domain.h"
#include "common/processor/core/mcm.h"
#include "common/processor/core/processor.h"
#include "common/processor/core/processor_hooks.h"
#include "common/processor/core/run/run_control.h"
#include "common/processor/core/run/smt.h"
#include "common/tcl/core/sim_cmd_table.h"
#include "common/tcl/commands/proccmds.h"
#include "common/processor/core/run/sim_cmd_resolve.h"
#include "common/tsim/src/tsim.h"
#include "common/utils/debug_flags.h"
#include "common/utils/sim_error.h"
#include "common/utils/str_utils.h"
#include "zem/chip/vorn_chip.h"

namespace {

using ll = long long;

// SPU status bits the lists read.
constexpr uint32_t kSpuRunning = 0x1;
constexpr uint32_t kSpuStopped = 0x8;

#define NEED_MACHINE(m)                                              \
  GenericMachine* m = SimCmdSelection_GetMachine(sel);               \
  if (!m) {                                                          \
    SimCmd_AppendResult(interp, "%s: no machine selected", argv[0]); \
    return 1;                                                        \
  }

// A run cannot start while the machine's kernel is already running (a
// trigger procedure evaluated from inside the simulation).
bool refuse_nested_run(GenericMachine* m, Tcl_Interp* interp, const char* path) {
  if (!m->sim || !m->sim->running) return false;
  SimCmd_AppendResult(interp, "%s: machine %s is already running", path, m->name ? m->name : "");
  return true;
}

void cpu_trace(ProcessorState* p, const char* format, const char* reason) {
  if (DebugFlag_IsOn(DEBUG_CPUSTATE))
    DEBUG_MESSAGE("CPUSTATE", nullptr, nullptr, format, p->name ? p->name : "", reason);
}

const char* name_of(const ThreadState* t) { return t->name ? t->name : ""; }

// An off or stalled processor put in run state by a command: one more
// active processor; the cycle-level core hears of each thread of one that
// was off; its job is woken.
void processor_to_run_state(ProcessorState* p, const char* reason) {
  const bool was_off = p->run_state == RUN_STATE_INIT;
  Machine_ProcessorGoingActive(p->machine);
  cpu_trace(p, "CPU %s: put in run state by %s", reason);
  if (was_off)
    for (int i = 0; i < p->thread_count; ++i) Processor_Hooks.cycle_core.thread_changing_state(&p->threads[i]);
  p->run_state = RUN_STATE_RUNNING;
  Processor_Wakeup(p);
}

int class_major(GenericMachine* m, int32_t* cached, const char* class_name) {
  if (!m->devices) return -1;
  if (*cached < 0) *cached = DeviceMgr__GetDeviceMajorNum(m->devices, class_name);
  return *cached;
}

// Calls f for every device of a class, in device order.
template <typename T, typename F>
void for_each_device(GenericMachine* m, int32_t* cached, const char* class_name, F f) {
  const int major = class_major(m, cached, class_name);
  if (major < 0) return;
  const int count = DeviceMgr__GetDeviceCount(m->devices, major);
  for (int n = 0; n < count; ++n) {
    const int minor = DeviceMgr__GetDeviceIndex(m->devices, major, n);
    if (minor < 0) continue;
    if (T* device = static_cast<T*>(DeviceMgr__GetDevice(m->devices, major, minor))) f(device);
  }
}

// The lists: every thread of the machine (of the selected MCM at MCM level),
// then every SPE (of the MCM's chips only when `spes_of_mcm_only`).
struct ListSpec {
  void (*thread)(Tcl_Interp* interp, const ThreadState* t);
  void (*spe)(Tcl_Interp* interp, int index, uint32_t status);
  bool spes_of_mcm_only;
};

int show_list(SimCmdSelection* sel, Tcl_Interp* interp, const char* argv[], const ListSpec& spec) {
  NEED_MACHINE(m);
  const MCM* only = SimCmdSelection_Level(sel) == 1 ? SimCmdSelection_GetMcm(sel) : nullptr;
  for_each_device<ThreadState>(m, &m->major_thread, "Thread", [&](ThreadState* t) {
    if (!only || t->mcm == only) spec.thread(interp, t);
  });
  for_each_device<ZEM_VORN>(m, &m->major_vorn, "VORN", [&](ZEM_VORN* chip) {
    if (only && spec.spes_of_mcm_only && chip->mcm != only) return;
    const int count = ZEM_VORN_SPE_Count(chip);
    for (int i = 0; i < count; ++i) spec.spe(interp, i, ZEM_VORN_SPU_Status(chip, i));
  });
  return 0;
}

void ppe_word(Tcl_Interp* interp, const ThreadState* t) { SimCmd_AppendResult(interp, " PPE%s ", name_of(t)); }
void spe_word(Tcl_Interp* interp, int index) { SimCmd_AppendResult(interp, "SPE%d ", index); }

const char* thread_state_word(const ThreadState* t) {
  return t->run_state == RUN_STATE_RUNNING ? "on" : t->run_state == RUN_STATE_STALLED ? "stalled" : "off";
}

const char* spu_state_word(uint32_t status) {
  if (status & kSpuStopped) return "stalled";
  if (status & kSpuRunning) return "on";
  return "off";
}

}  // namespace

// ---------------------------------------------------------------------------
// Running.

int GoCmd(SimCmdSelection* sel, Tcl_Interp* interp, int, const char* argv[]) {
  NEED_MACHINE(m);
  if (refuse_nested_run(m, interp, argv[0])) return 1;
  Machine_Run(m);
  // An interrupted run fails the command, so a script can tell.
  return (Sim_StopWord & SIM_STOP_USER_INTERRUPT) ? 1 : 0;
}

int TickCmd(SimCmdSelection* sel, Tcl_Interp* interp, int, const char* argv[]) {
  NEED_MACHINE(m);
  if (refuse_nested_run(m, interp, argv[0])) return 1;
  int ok = 0;
  Run_For_Ticks(m, Parse_Int(argv[1], &ok));
  return 0;
}

int CycleCmd(SimCmdSelection* sel, Tcl_Interp* interp, int, const char* argv[]) {
  NEED_MACHINE(m);
  if (refuse_nested_run(m, interp, argv[0])) return 1;
  int ok = 0;
  Run_For_Cycles(m, Parse_Int(argv[1], &ok));
  return 0;
}

int ToCycleCmd(SimCmdSelection* sel, Tcl_Interp* interp, int, const char* argv[]) {
  NEED_MACHINE(m);
  if (refuse_nested_run(m, interp, argv[0])) return 1;
  int ok = 0;
  const uint64_t cycles = Parse_Int(argv[1], &ok);
  const time_domain* domain = m->step_domain ? m->step_domain : m->base_domain;
  const uint64_t scale = domain && domain->scale ? domain->scale : 1;
  const uint64_t target = cycles * scale;
  uint64_t now = 0;
  if (tsim* running = tsim_active())
    now = tsim_now(running);
  else if (m->sim)
    now = tsim_now(m->sim);
  else
    FATAL_ERROR("common/machines/machine/generic_machine.h", __LINE__, "tsim in machine is NULL!!!!");
  if (now >= target) return 0;
  Run_For_Ticks(m, target - now);
  return 0;
}

// ---------------------------------------------------------------------------
// Stepping.

int PPC_Step(SimCmdSelection* sel, Tcl_Interp* interp, int argc, const char* argv[]) {
  if (argc != 2) {
    SimCmd_AppendResult(interp, "Usage: %s {number of instrs}", argv[0]);
    return 1;
  }
  NEED_MACHINE(m);
  if (refuse_nested_run(m, interp, argv[0])) return 1;
  int ok = 0;
  uint64_t count = Parse_Int(argv[1], &ok);
  if (static_cast<int64_t>(count) <= 0) {
    SimCmd_AppendResult(interp, "Value (0x%016llX) was less than or equal to 0; treat as 1\n",
                        static_cast<unsigned long long>(count));
    count = 1;
  }
  uint64_t executed = 0;
  if (SimCmdSelection_Level(sel) >= 2) {
    ThreadState* t = SimCmdSelection_GetThread(sel);
    if (!t) {
      SimCmd_AppendResult(interp, "%s: Need to define a thread", argv[0]);
      return 1;
    }
    executed = Step_Thread(t, count);
  } else {
    const uint64_t before = m->instruction_count;
    StopAfterInstructions(m, count);
    Run_Until_Stop(m);
    executed = m->instruction_count - before;
  }
  SimCmd_AppendResult(interp, "%lld", static_cast<ll>(executed));
  return 0;
}

// ---------------------------------------------------------------------------
// Stall and restart of hardware threads.

int PPC_stallCmd(SimCmdSelection* sel, Tcl_Interp* interp, int, const char*[]) {
  ProcessorState* p = SimCmdSelection_GetCpu(sel);
  ThreadState* t = SimCmdSelection_GetThread(sel);
  if (!t && !p) {
    SimCmd_AppendResult(interp, "Must specify a processor");
    return 1;
  }
  if (!t) {
    if (p->run_state == RUN_STATE_RUNNING) {
      Machine_ProcessorGoingInactive(p->machine);
      p->run_state = RUN_STATE_STALLED;
      Processor_Wakeup(p);
      cpu_trace(p, "CPU %s: put in stall state by %s", "TCL command stall");
    }
    if (p->run_state != RUN_STATE_RUNNING) SimCmd_AppendResult(interp, "CPU %s stalled", p->name ? p->name : "");
    return 0;
  }
  // PURR, both state fields, the THREAD_STALL event, the job's wait counter,
  // the cycle-level core and the processor once its last thread stalls.
  Thread_Switch_To_Stalled(t, STALL_CAUSE_COMMAND, "TCL command stall");
  t->manually_disabled = 1;
  SimCmd_AppendResult(interp, "Thread %s stalled\n", name_of(t));
  p = t->processor;
  if (p && p->run_state != RUN_STATE_RUNNING) SimCmd_AppendResult(interp, "CPU %s stalled", p->name ? p->name : "");
  return 0;
}

int PPC_configonCmd(SimCmdSelection* sel, Tcl_Interp* interp, int, const char*[]) {
  ProcessorState* p = SimCmdSelection_GetCpu(sel);
  ThreadState* t = SimCmdSelection_GetThread(sel);
  if (t) t->manually_disabled = 0;
  if (!p) {
    SimCmd_AppendResult(interp, "Must specify a processor to config-on");
    return 1;
  }
  if (p->run_state == RUN_STATE_CHECKSTOP) {
    if (DebugFlag_IsOn(DEBUG_CPUSTATE))
      DEBUG_MESSAGE("CPUSTATE", nullptr, nullptr, "CPU %s is in check stop state and can not transition to run state",
                    p->name ? p->name : "");
  } else if (p->run_state == RUN_STATE_INIT || p->run_state == RUN_STATE_STALLED) {
    processor_to_run_state(p, "TCL command config-on");
  }
  if (!t) {
    if (!p->threads || p->thread_count < 1) {
      SimCmd_AppendResult(interp, "Must specify a processor to config-on");
      return 1;
    }
    t = &p->threads[0];
  }
  // PURR, the run state, the THREAD_RUN event, the enabled mark, the job's
  // wait counter and a stalled processor's restart.
  Thread_Switch_To_Running(t, "TCL command config-on");
  SimCmd_AppendResult(interp, "CPU %s set running", name_of(t));
  return 0;
}

int Start_Thread_Cmd(SimCmdSelection* sel, Tcl_Interp*, int, const char* argv[]) {
  ThreadState* t = SimCmdSelection_GetThread(sel);
  if (!t) return 1;
  int ok = 0;
  const uint64_t pc = Parse_Int(argv[1], &ok);
  if (!ok) return 1;
  // A processor that has not run yet starts with the thread, as the
  // start-cpu services start one, and with that thread alone: the reset's
  // enabling of its first thread does not count, so that thread starts at
  // the address when it is the one named and stays off when it is not.
  ProcessorState* p = t->processor;
  const bool never_ran = p && p->run_state == RUN_STATE_INIT;
  if (never_ran && !t->manually_disabled) t->enabled = 0;
  if (!smt_ThreadEnableExternal(t, 0, pc)) return 1;
  if (never_ran) {
    for (int i = 0; i < p->thread_count; ++i)
      if (&p->threads[i] != t) Thread_Stall_Command(&p->threads[i]);
    processor_to_run_state(p, "TCL command start_thread");
  }
  return 0;
}

int Stop_Thread_Cmd(SimCmdSelection* sel, Tcl_Interp*, int, const char*[]) {
  ThreadState* t = SimCmdSelection_GetThread(sel);
  if (!t) return 1;
  return Thread_Stall_Command(t) ? 0 : 1;
}

// ---------------------------------------------------------------------------
// Heartbeat.

int heartbeatCmd(SimCmdSelection* sel, Tcl_Interp* interp, int, const char* argv[]) {
  NEED_MACHINE(m);
  char* end = nullptr;
  errno = 0;
  const unsigned long long cycles = std::strtoull(argv[1], &end, 0);
  if (*end != '\0' || errno == ERANGE) {
    MESSAGE("Error reading heartbeat got %lld from %s\nUsage: config heartbeat [cycles-between-heartbeats] \n",
            static_cast<ll>(cycles), argv[1]);
    return 1;
  }
  m->heartbeat_interval = static_cast<int64_t>(cycles);
  for_each_device<ThreadState>(m, &m->major_thread, "Thread", [](ThreadState* t) { Heartbeat_Job_Reset(t); });
  SimCmd_AppendResult(interp, "%lld", static_cast<ll>(cycles));
  return 0;
}

// ---------------------------------------------------------------------------
// Processor lists.

int Display_runlist(SimCmdSelection* sel, Tcl_Interp* interp, int, const char* argv[]) {
  static const ListSpec spec = {
      [](Tcl_Interp* in, const ThreadState* t) {
        if (t->run_state == RUN_STATE_RUNNING) ppe_word(in, t);
      },
      [](Tcl_Interp* in, int i, uint32_t status) {
        if (status & kSpuRunning) spe_word(in, i);
      },
      false};
  return show_list(sel, interp, argv, spec);
}

int Display_waitlist(SimCmdSelection* sel, Tcl_Interp* interp, int, const char* argv[]) {
  static const ListSpec spec = {
      [](Tcl_Interp* in, const ThreadState* t) {
        if (t->run_state == RUN_STATE_STALLED) ppe_word(in, t);
      },
      [](Tcl_Interp* in, int i, uint32_t status) {
        if (status & kSpuStopped) spe_word(in, i);
      },
      false};
  return show_list(sel, interp, argv, spec);
}

int Display_cpulist(SimCmdSelection* sel, Tcl_Interp* interp, int, const char* argv[]) {
  static const ListSpec spec = {[](Tcl_Interp* in, const ThreadState* t) { ppe_word(in, t); },
                                [](Tcl_Interp* in, int i, uint32_t) { spe_word(in, i); }, true};
  return show_list(sel, interp, argv, spec);
}

int Display_tcl_cpulist(SimCmdSelection* sel, Tcl_Interp* interp, int, const char* argv[]) {
  static const ListSpec spec = {
      [](Tcl_Interp* in, const ThreadState* t) {
        SimCmd_AppendResult(in, "{ name ppu number %s state %s } ", name_of(t), thread_state_word(t));
      },
      [](Tcl_Interp* in, int i, uint32_t status) {
        SimCmd_AppendResult(in, "{ name spu number %d state %s } ", i, spu_state_word(status));
      },
      true};
  return show_list(sel, interp, argv, spec);
}

// ---------------------------------------------------------------------------
// Checkpoint marker: only refused in the middle of a mode switch.

int Checkpoint_Cmd(SimCmdSelection* sel, Tcl_Interp* interp, int, const char* argv[]) {
  NEED_MACHINE(m);
  if (Str_CaseEqual(argv[1], "start") && m->pending_mode != 0) {
    SimCmd_AppendResult(interp, "IN THE MIDDLE OF SWITCHING MODE!");
    return 1;
  }
  return 0;
}
