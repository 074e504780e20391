// Run control: runs, limits, the heartbeat and status lines, and the
// processor side of a simulation-mode switch.
#include "common/processor/core/run/run_control.h"

#include <sys/time.h>
#include <unistd.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <ctime>

#include <tcl.h>

#include "common/common/runtime/callback.h"
#include "common/common/runtime/signals.h"
#include "common/common/runtime/sim_stop.h"
#include "common/common/runtime/update_gui.h"
#include "common/machines/machine/generic_machine.h"
#include "common/machines/machine/machine_modes.h"
#include "common/mmdevice/maps/device_mgr.h"
#include "common/processor/core/emitter/emitter.h"
#include "common/processor/core/mcm.h"
#include "common/processor/core/processor.h"
#include "common/processor/core/processor_hooks.h"
#include "common/processor/core/run/smt.h"
#include "common/utils/cmdline_options.h"
#include "common/utils/debug_flags.h"
#include "common/utils/line_buffer.h"
#include "common/utils/sim_error.h"
#include "common/utils/tracked_alloc.h"

// Runs the machine's event kernel until a stop word is set, and supplies the limits and periodic
// reports around such a run. The run, step and cycle commands set a limit and then enter
// Run_Until_Stop, which checks that the run may start, queues a progress check, hands control to
// the kernel and reports why it ended. Limits, start time and run flags live in one
// RunControl_Machine per machine, reached through State_Of. Periodic loops call the heartbeat and
// status-line reports per thread. A mode switch is a rendezvous of jobs over two counters: the
// first job to arrive leads it, the others check in and wait for release.
uint64_t KIPS_Period = 20000000;
// Wall-clock gap, in microseconds, below which Thread_Status_Line prints nothing: 4000000 is four
// seconds. KIPS_Period, by contrast, counts simulated cycles, so the loop may fire many times
// between two printed lines.
uint64_t KIPS_Min_Interval_us = 4000000;

namespace {

using ull = unsigned long long;
using ll = long long;

inline bool Flag_On(int flag) { return DebugFlag_Level[flag] > 0; }

// ---------------------------------------------------------------------------
// The run-control state kept per machine.

struct RunControl_Machine {
  GenericMachine* machine;
  RunControl_Machine* next;
  // Cleared when the call fires or is cancelled. While it is set, the progress check neither gets
  // scheduled nor stops the run, because the tick limit will end the run itself.
  tsim_later_call* tick_limit;  // pending StopAfterTicks, or none
  tsim_later* own_later;        // used when the machine has no deferred-call facility
  timeval run_start;
  int32_t started;
  // An absolute instruction count, not a remaining amount: the setters add the wanted number to
  // the current count.
  uint64_t instruction_limit;   // all ones: none
  uint64_t cycle_limit;
  uint64_t io_at_status;        // the machine's I/O count at the last status line
  int32_t in_run;               // Run_Until_Stop is running the kernel
  // Lets a progress check that was left waiting notice that a new run began while it yielded.
  uint64_t runs;                // runs started, counted
  int32_t progress_check;       // a progress check is due (Run_Check_Progress)
};

RunControl_Machine* g_states = nullptr;
// A one-entry cache for the list walk in State_Of_Slow. It must be cleared when its record is
// freed, as RunControl_Machine_Quit does.
RunControl_Machine* g_cached = nullptr;  // the machine the loop asked about last

void Machine_Quit_Callback(GenericMachine* machine, void* /*argument*/) { RunControl_Machine_Quit(machine); }

// The quit hook goes on list 8 once (again if the lists were reset).
void Ensure_Quit_Hook() {
  // The hook is recognised by its function pointer, so creating state for a second machine finds
  // it already listed and does not register it twice.
  const auto fn = reinterpret_cast<Callback_AnyFn>(&Machine_Quit_Callback);
  for (Callback_Function* c = Callback_Lists[CALLBACK_LIST_SHUTDOWN2]; c; c = c->next)
    if (c->function == fn) return;
  Callback_Register_Shutdown2(100, &Machine_Quit_Callback, nullptr);
}

[[gnu::noinline]] RunControl_Machine* State_Of_Slow(GenericMachine* machine);

// The common path is one pointer test, since the record is stored in the machine itself. The slow
// path searches the list and creates the record on first use, so merely asking for a limit can
// allocate. The result is null when that allocation fails, which is why callers test it.
inline RunControl_Machine* State_Of(GenericMachine* machine) {
  if (machine && machine->run_control) return static_cast<RunControl_Machine*>(machine->run_control);
  return State_Of_Slow(machine);
}

RunControl_Machine* State_Of_Slow(GenericMachine* machine) {
  if (g_cached && g_cached->machine == machine) return g_cached;
  for (RunControl_Machine* s = g_states; s; s = s->next) {
    if (s->machine == machine) {
      g_cached = s;
      return s;
    }
  }
  // The allocation is zeroed, so flags, pointers and the cycle limit start out as zero. The
  // instruction limit has to be set by hand below, because for it "none" is all ones.
  auto* s = static_cast<RunControl_Machine*>(Tracked_Calloc(sizeof(RunControl_Machine), sizeof(RunControl_Machine),
                                                            "RunControl_Machine", __FILE__, __LINE__));
  if (!s) return nullptr;
  s->machine = machine;
  s->instruction_limit = ~0ull;
  s->next = g_states;
  g_states = s;
  g_cached = s;
  if (machine) machine->run_control = s;
  // Registered along with the first record, so that the shutdown list frees whatever was created
  // here.
  Ensure_Quit_Hook();
  return s;
}

// A missing processor, domain or scale counts as 1, which makes a cycle equal to a tick and keeps
// periods from being multiplied by zero.
uint64_t Ticks_Per_Cycle(const ProcessorState* p) {
  return p && p->domain && p->domain->scale ? p->domain->scale : 1;
}

uint64_t Now_us() {
  timeval tv{};
  gettimeofday(&tv, nullptr);
  return static_cast<uint64_t>(tv.tv_sec) * 1000000ull + static_cast<uint64_t>(tv.tv_usec);
}

void Heartbeat_Loop_Fn(tsim_loop* /*loop*/, void* argument) { Thread_Heartbeat(static_cast<ThreadState*>(argument)); }

void KIPS_Loop_Fn(tsim_loop* /*loop*/, void* argument) {
  // The flag is tested at each firing, so the status lines can be switched on and off while the
  // loop keeps running.
  if (Flag_On(DEBUG_KIPS)) Thread_Status_Line(static_cast<ThreadState*>(argument));
}

// The machine's deferred-call facility, or one of its own.
tsim_later* Machine_Later(GenericMachine* machine, RunControl_Machine* s) {
  if (machine->generic_event) return machine->generic_event;
  if (!machine->sim) {
    FATAL_ERROR(__FILE__, __LINE__, "tsim in machine is NULL!!!!");
    return nullptr;
  }
  // Created on first use and kept for later calls; RunControl_Machine_Quit deletes it.
  if (!s->own_later) s->own_later = later_new(machine->sim, "generic event");
  return s->own_later;
}

// The running job lets every other job due at the current time run first
// (its priority below every ordinary one meanwhile).
void Yield_To_Jobs_Due_Now() {
  // Outside a job there is nothing to yield, and the function does nothing. The old priority is
  // put back after the yield, otherwise the job would stay behind all others for the rest of its
  // life.
  if (tsim_job* job = tsim_current_job()) {
    const int32_t previous = job_set_priority(job, TSIM_PRIORITY_LAST);
    current_yield();
    job_set_priority(job, previous);
  }
}

// The progress check that Run_Check_Progress schedules: after everything
// else due now (which may start a thread), a run without a tick limit in
// which no processor is active and no thread can make progress stops.
void Progress_Check_Fire(void* argument) {
  auto* machine = static_cast<GenericMachine*>(argument);
  RunControl_Machine* s = State_Of(machine);
  if (!s) return;
  // A run that ended while this waited: the jobs due at the next run's
  // start go first too.
  for (;;) {
    // If the run number changed during the yield, say from 3 to 4, the check now belongs to run 4
    // and must yield again. It goes on only when the number is the same before and after.
    const uint64_t run = s->runs;
    Yield_To_Jobs_Due_Now();
    if (s->runs == run) break;
  }
  // Cleared before the tests, so that whatever the outcome, a later Run_Check_Progress can
  // schedule a new check.
  s->progress_check = 0;
  // (A processor the machine counts as active keeps the run going, as it
  // keeps the activity monitor quiet.)
  if (!s->in_run || s->tick_limit || Sim_StopWord != 0 || machine->active_processors > 0 ||
      Machine_Threads_Can_Progress(machine))
    return;
  WARNING(1, "No thread can make progress: processors off or check-stopped, threads stalled by command or "
             "switched off");
  WARNING(1, "... Stopping simulation");
  Sim_Stop(SIM_STOP_NO_ACTIVITY);
}

// The domain whose cycles the step and cycle commands count.
time_domain* Step_Domain(GenericMachine* m) { return m->step_domain ? m->step_domain : m->base_domain; }

}  // namespace

// ---------------------------------------------------------------------------
// Machine state.

uint64_t Machine_Instruction_Limit(GenericMachine* machine) {
  // Without a record the getters answer as if nothing had been set: no instruction limit here, and
  // zero for the cycle limit, the started flag and the start time.
  RunControl_Machine* s = State_Of(machine);
  return s ? s->instruction_limit : ~0ull;
}

void Machine_Set_Instruction_Limit(GenericMachine* machine, uint64_t limit) {
  if (RunControl_Machine* s = State_Of(machine)) s->instruction_limit = limit;
}

uint64_t Machine_Cycle_Limit(GenericMachine* machine) {
  RunControl_Machine* s = State_Of(machine);
  return s ? s->cycle_limit : 0;
}

void Machine_Set_Cycle_Limit(GenericMachine* machine, uint64_t limit) {
  if (RunControl_Machine* s = State_Of(machine)) s->cycle_limit = limit;
}

int Machine_Started(GenericMachine* machine) {
  RunControl_Machine* s = State_Of(machine);
  return s ? s->started : 0;
}

uint64_t Machine_Run_Start_us(GenericMachine* machine) {
  RunControl_Machine* s = State_Of(machine);
  if (!s) return 0;
  return static_cast<uint64_t>(s->run_start.tv_sec) * 1000000ull + static_cast<uint64_t>(s->run_start.tv_usec);
}

void RunControl_Machine_Quit(GenericMachine* machine) {
  // Walks the links rather than the records, so the first record and a middle one are unlinked by
  // the same assignment. A machine has one record, so the walk ends at the first match.
  for (RunControl_Machine** link = &g_states; *link; link = &(*link)->next) {
    RunControl_Machine* s = *link;
    if (s->machine != machine) continue;
    *link = s->next;
    // Both shortcuts to the record are dropped before it is freed; State_Of would otherwise return
    // freed memory.
    if (g_cached == s) g_cached = nullptr;
    if (machine->run_control == s) machine->run_control = nullptr;
    // The deferred call belongs to the kernel, which goes with the machine.
    if (s->own_later) later_delete(s->own_later);
    Tracked_Free(s, __FILE__, __LINE__);
    return;
  }
}

// ---------------------------------------------------------------------------
// Runs.

namespace {
bool Run_Any_Thread_Running(GenericMachine* m) {
  // A machine without a device manager or without the "Processor" device type yields -1, hence
  // zero processors and the answer false. The other processor walks here start the same way.
  const int major = m->devices ? DeviceMgr__GetDeviceMajorNum(m->devices, "Processor") : -1;
  const int processors = major >= 0 ? DeviceMgr__GetDeviceCount(m->devices, major) : 0;
  for (int k = 0; k < processors; ++k) {
    // The loop counts positions; the device manager turns each position into the minor number
    // under which the device is looked up.
    const int minor = DeviceMgr__GetDeviceIndex(m->devices, major, k);
    auto* p = static_cast<ProcessorState*>(DeviceMgr__GetDevice(m->devices, major, minor));
    for (int i = 0; p && p->threads && i < p->thread_count; ++i)
      if (p->threads[i].run_state == RUN_STATE_RUNNING) return true;
  }
  return false;
}

// A running thread leads a pending mode switch at its next safe point. With
// none running, the DMA jobs lead it: thawed, the first to run takes the
// lead and the others check in. With no DMA job either nothing runs, and it
// completes now.
void Run_Lead_Idle_Mode_Switch(GenericMachine* m) {
  // This runs from outside the kernel. If a job is current or a thread is running, that job or
  // thread will lead the switch at its own safe point, and completing it here would bypass the
  // rendezvous.
  if (!m->pending_mode || tsim_current_job() || Run_Any_Thread_Running(m)) return;
  int jobs = 0;
  for (int i = 0; i < m->mcm_count; ++i)
    if (m->mcms && m->mcms[i]) jobs += Processor_Hooks.chip.thaw_dmaq_jobs(m->mcms[i]);
  // Zero thawed jobs means nobody is left to check in. With at least one, completion is left to
  // the job that takes the lead in Machine_switch_mode.
  if (jobs == 0) Machine_CompleteModeSwitch(m);
}

// Removes what StopAfterTicks, StopAfterInstructions and StopAfterThreadInstructions left behind.
// A refused run would otherwise leave its limit to cut short the next one.
void Run_Drop_Limits(GenericMachine* m) {
  StopAfterTicks_Cancel(m);
  Machine_Set_Instruction_Limit(m, ~0ull);
  const int major = m->devices ? DeviceMgr__GetDeviceMajorNum(m->devices, "Processor") : -1;
  const int processors = major >= 0 ? DeviceMgr__GetDeviceCount(m->devices, major) : 0;
  for (int k = 0; k < processors; ++k) {
    const int minor = DeviceMgr__GetDeviceIndex(m->devices, major, k);
    auto* p = static_cast<ProcessorState*>(DeviceMgr__GetDevice(m->devices, major, minor));
    // All ones means no limit for a thread too, as it does for the machine.
    for (int i = 0; p && p->threads && i < p->thread_count; ++i) p->threads[i].instruction_limit = ~0ull;
  }
}
}  // namespace

void Run_Until_Stop(GenericMachine* m) {
  if (!m) return;
  // Taken before anything runs; the closing message compares against this count and the time below
  // to decide whether the run was more than a minimal step.
  const uint64_t count_before = m->instruction_count;
  uint64_t time_before = 0;
  if (!m->sim)
    FATAL_ERROR(__FILE__, __LINE__, "tsim in machine is NULL!!!!");
  else
    time_before = tsim_now(m->sim);

  // Readers of the event stream must be attached before anything runs.
  if (!Emitter_Wait_Ready()) return;
  // A mode the machine cannot run in refuses the run before it starts; the
  // limits the run was given go with it.
  if (!Processor_Hooks.cycle_core.can_run(m)) {
    Run_Drop_Limits(m);
    return;
  }
  // Must come before the kernel starts: with no running thread, the pending switch would have no
  // one to lead it.
  Run_Lead_Idle_Mode_Switch(m);

  if (CL_Option_enable_gui) UpdateGUI_RunStart();
  Machine_Mark_Run_Start(m);
  // A run that no thread can make progress in ends at once.
  RunControl_Machine* s = State_Of(m);
  // The earlier value is saved and restored rather than cleared, so a run started inside another
  // leaves the outer one still marked as running.
  const int32_t outer = s ? s->in_run : 0;
  if (s) {
    s->in_run = 1;
    ++s->runs;
  }
  // Must follow the setting of in_run, since Run_Check_Progress returns at once without it. The
  // check is only queued here; it fires once the kernel is running.
  Run_Check_Progress(m);
  Machine_Start_And_Run(m);
  if (s) s->in_run = outer;

  const uint32_t word = Sim_StopWord;
  // Reaching a requested tick or instruction limit is the expected end of a step, so those two
  // reasons are not announced.
  if (word != SIM_STOP_CYCLE_COUNT && word != SIM_STOP_INSTRUCTION_COUNT)
    MESSAGE("%s: ** Execution stopped: %s **\n", Machine_Cycles_String(m), Sim_StopReasons());
  const uint64_t time_after = m->sim ? tsim_now(m->sim) : 0;
  // A step that advanced by one instruction and at most one tick stays quiet. Two instructions, or
  // two ticks, are enough to print the line. The number printed is the machine's total count, not
  // the count of this run.
  if (m->instruction_count - count_before >= 2 || time_after - time_before >= 2)
    MESSAGE("%s: ** finished running %lld instructions **\n", Machine_Cycles_String(m),
            static_cast<ll>(m->instruction_count));

  if (CL_Option_enable_gui) UpdateGUI_End();
}

void Machine_Run(GenericMachine* machine) { Run_Until_Stop(machine); }

void Run_For_Ticks(GenericMachine* machine, uint64_t ticks) {
  // Zero means no run at all, not a run without a limit.
  if (ticks == 0 || !machine) return;
  StopAfterTicks(machine, ticks);
  Run_Until_Stop(machine);
}

void Run_For_Cycles(GenericMachine* machine, uint64_t cycles) {
  if (cycles == 0 || !machine) return;
  time_domain* domain = Step_Domain(machine);
  const uint64_t scale = domain && domain->scale ? domain->scale : 1;
  // Limits are kept in ticks, so the cycles are scaled by the step domain: 100 cycles at scale 4
  // become 400 ticks.
  Run_For_Ticks(machine, cycles * scale);
}

uint64_t Step_Thread(ThreadState* t, uint64_t n) {
  if (n == 0 || !t) return 0;
  // Both conditions only warn; the run goes ahead, because other threads may still advance the
  // machine until something stops it.
  if (t->processor && t->processor->run_state != RUN_STATE_RUNNING)
    WARNING(2, "processor %s is not running", t->processor->name ? t->processor->name : "");
  if (!t->enabled) WARNING(2, "thread %s is not smt enabled", t->name ? t->name : "");
  const uint64_t before = t->instruction_count;
  StopAfterThreadInstructions(t, n);
  Run_Until_Stop(t->machine);
  // The difference is what the thread really completed. It can be smaller than n when the run
  // stopped for another reason first.
  return t->instruction_count - before;
}

void StopAfterThreadInstructions(ThreadState* t, uint64_t n) {
  // The limit is absolute: a thread at 1000 instructions asked for 5 more gets 1005.
  t->instruction_limit = t->instruction_count + n;
  if (n > 1 && Flag_On(DEBUG_EVENTS))
    DEBUG_MESSAGE("EVENTS", nullptr, t, "StopAfterThreadInstructions: %lld", static_cast<ll>(n));
}

void StopAfterInstructions(GenericMachine* machine, uint64_t n) {
  Machine_Set_Instruction_Limit(machine, machine->instruction_count + n);
  if (n > 1 && Flag_On(DEBUG_EVENTS))
    DEBUG_MESSAGE("EVENTS", nullptr, nullptr, "StopAfterInstructions: %lld", static_cast<ll>(n));
}

void StopAfterTicks_Cancel(GenericMachine* machine) {
  RunControl_Machine* s = State_Of(machine);
  // With no pending call this does nothing, so it may be called at any time, also after the limit
  // has fired.
  if (!s || !s->tick_limit) return;
  later_cancel(s->tick_limit);
  s->tick_limit = nullptr;
}

void StopAfterTicks(GenericMachine* machine, uint64_t ticks) {
  if (!machine) return;
  if (Flag_On(DEBUG_EVENTS)) DEBUG_MESSAGE("EVENTS", nullptr, nullptr, "StopAfterTicks: %lldt", static_cast<ll>(ticks));
  // A machine has at most one tick limit. Cancelling first keeps the older call from firing later
  // and stopping the run at the wrong tick.
  StopAfterTicks_Cancel(machine);
  RunControl_Machine* s = State_Of(machine);
  if (!s) return;
  if (tsim_later* later = Machine_Later(machine, s)) s->tick_limit = later_call(later, &StopAfterTicks_Fire, machine, ticks);
}

// Answers 1 as soon as one thread can make progress. The rule for a single thread is in
// Thread_Can_Progress; a machine with no processors answers 0.
int Machine_Threads_Can_Progress(GenericMachine* m) {
  const int major = m->devices ? DeviceMgr__GetDeviceMajorNum(m->devices, "Processor") : -1;
  const int processors = major >= 0 ? DeviceMgr__GetDeviceCount(m->devices, major) : 0;
  for (int k = 0; k < processors; ++k) {
    const int minor = DeviceMgr__GetDeviceIndex(m->devices, major, k);
    auto* p = static_cast<ProcessorState*>(DeviceMgr__GetDevice(m->devices, major, minor));
    if (!p || !p->threads) continue;
    for (int i = 0; i < p->thread_count; ++i)
      if (Thread_Can_Progress(&p->threads[i])) return 1;
  }
  return 0;
}

void Run_Check_Progress(GenericMachine* machine) {
  RunControl_Machine* s = State_Of(machine);
  // Outside a run there is nothing to stop, a tick limit ends the run by itself, and a check
  // already queued will see the state as it is when it fires. Repeated calls therefore cost no
  // extra events.
  if (!s || !s->in_run || s->tick_limit || s->progress_check) return;
  tsim_later* later = Machine_Later(machine, s);
  if (!later) return;
  s->progress_check = 1;
  // A delay of zero puts the check at the current time, where it then yields to the other jobs due
  // before it judges.
  later_call(later, &Progress_Check_Fire, machine, 0);
}

void StopAfterTicks_Fire(void* argument) {
  auto* machine = static_cast<GenericMachine*>(argument);
  // The limit is spent: a later cancel must not touch the recycled call.
  if (RunControl_Machine* s = State_Of(machine)) s->tick_limit = nullptr;
  // Everything else due at this tick runs first.
  Yield_To_Jobs_Due_Now();
  // Raised after the yield, so that work due at the same tick as the limit still belongs to this
  // run.
  Sim_Stop(SIM_STOP_CYCLE_COUNT);
}

void Machine_Start_And_Run(GenericMachine* machine) {
  Sim_Start();
  Machine_Run_Kernel(machine);
}

void Machine_Run_Kernel(GenericMachine* m) {
  if (RunControl_Machine* s = State_Of(m)) s->started = 1;
  if (!m->sim) {
    FATAL_ERROR(__FILE__, __LINE__, "tsim in machine is NULL!!!!");
    return;
  }
  // Set only for the time the kernel runs, and only for modes above 9; outside a run it is back at
  // 0.
  m->stats_running = m->mode > 9 ? 1 : 0;
  // The kernel is given the address of the stop word, so a Sim_Stop made by a job during the run
  // is visible to it.
  tsim_run(m->sim, &Sim_StopWord);
  m->stats_running = 0;
  // What the signal handlers recorded during the run is printed now.
  Signal_Deliver_Pending();
  // An exit asked for by a job of the run.
  Sim_Deliver_Exit();
  // A zero stop word after the kernel returned means no one asked for a stop, so it ran out of
  // events. Recording that gives Run_Until_Stop a reason to print.
  if (Sim_StopWord == 0) Sim_Stop(SIM_STOP_EVENT_QUEUE_EMPTY);
}

void Machine_Mark_Run_Start(GenericMachine* machine) {
  RunControl_Machine* s = State_Of(machine);
  if (!s) return;
  if (gettimeofday(&s->run_start, nullptr) != 0) FATAL_ERROR(__FILE__, __LINE__, "Error calling gettimeofday");
}

// ---------------------------------------------------------------------------
// Periodic jobs.

tsim_loop* Machine_Schedule_Cycles(ProcessorState* processor, uint64_t cycles, tsim_loop_fn function,
                                   void* argument) {
  GenericMachine* m = processor ? processor->machine : nullptr;
  // Callers store the result as their loop pointer, so a null here leaves them without a loop and
  // a later start or reset may try again.
  if (!m || !m->sim) return nullptr;
  return loop_new(m->sim, cycles * Ticks_Per_Cycle(processor), function, argument);
}

void Periodic_Job_Set_Cycles(tsim_loop* loop, ProcessorState* processor, uint64_t cycles) {
  if (loop) loop_start(loop, cycles * Ticks_Per_Cycle(processor));
}

void Heartbeat_Job_Start(ThreadState* t) {
  // Starting twice keeps the first loop. Use Heartbeat_Job_Reset to apply a changed interval.
  if (t->heartbeat_loop) return;
  const int64_t period = t->machine ? t->machine->heartbeat_interval : 0;
  t->heartbeat_loop =
      Machine_Schedule_Cycles(t->processor, period > 0 ? static_cast<uint64_t>(period) : 0, Heartbeat_Loop_Fn, t);
}

void Heartbeat_Job_Reset(ThreadState* t) {
  if (Flag_On(DEBUG_EVENTS)) DEBUG_MESSAGE("EVENTS", nullptr, t, "zap heartbeat");
  // The interval is read again from the machine, so a reset picks up a new value; a negative one
  // is passed on as zero. Unlike the status-line reset, this one creates the loop if it does not
  // exist yet.
  const int64_t period = t->machine ? t->machine->heartbeat_interval : 0;
  const uint64_t cycles = period > 0 ? static_cast<uint64_t>(period) : 0;
  if (!t->heartbeat_loop)
    t->heartbeat_loop = Machine_Schedule_Cycles(t->processor, cycles, Heartbeat_Loop_Fn, t);
  else
    Periodic_Job_Set_Cycles(t->heartbeat_loop, t->processor, cycles);
}

void KIPS_Job_Start(ThreadState* t) {
  // The thread keeps its own copy of the period. Changing KIPS_Period later has no effect on this
  // thread until KIPS_Job_Start runs again, and KIPS_Job_Reset restarts the loop with the copy.
  t->kips_period = KIPS_Period;
  if (!t->kips_loop) t->kips_loop = Machine_Schedule_Cycles(t->processor, t->kips_period, KIPS_Loop_Fn, t);
}

void KIPS_Job_Reset(ThreadState* t) {
  if (!t->kips_loop) return;
  if (Flag_On(DEBUG_EVENTS)) DEBUG_MESSAGE("EVENTS", nullptr, t, "zap KIPS");
  Periodic_Job_Set_Cycles(t->kips_loop, t->processor, t->kips_period);
}

// ---------------------------------------------------------------------------
// Report lines.

void Thread_Heartbeat(ThreadState* t) {
  GenericMachine* m = t->machine;
  const uint64_t start = Machine_Run_Start_us(m);
  const uint64_t now = Now_us();
  // The wall clock can be set back during a run; the elapsed time is then shown as zero instead of
  // wrapping to a huge number.
  const uint64_t elapsed = now > start ? now - start : 0;
  uint64_t seconds = elapsed / 1000000ull;
  // Rounds to the nearest second before splitting. For example 90061.6 seconds becomes 90062,
  // which prints as 1d 1h 1m 2s.
  if (elapsed % 1000000ull >= 500000ull) ++seconds;
  const int days = static_cast<int>(seconds / 86400);
  const int hours = static_cast<int>((seconds % 86400) / 3600);
  const int minutes = static_cast<int>((seconds % 3600) / 60);
  const int secs = static_cast<int>(seconds % 60);

  if (Flag_On(DEBUG_GPR)) DEBUG_MESSAGE("GPR", nullptr, t, "LR -> 0x%016llX", static_cast<ull>(t->LR.value));

  char count[32], d[16] = "", h[16] = "", mi[16] = "";
  Count_With_Commas(count, static_cast<int64_t>(t->instruction_count));
  // Parts that are zero stay empty strings and vanish from the line; the seconds are printed in
  // any case.
  if (days) std::snprintf(d, sizeof d, "%dd ", days);
  if (hours) std::snprintf(h, sizeof h, "%dh ", hours);
  if (minutes) std::snprintf(mi, sizeof mi, "%dm ", minutes);
  Log_Entry("HEARTBEAT", static_cast<int>(t->device_number),
            "%s instrs, %s%s%s%ds elapsed, PC = 0x%016llX LR = 0x%016llX CLOCK=%lld\n", count, d, h, mi, secs,
            static_cast<ull>(t->PC.value), static_cast<ull>(t->LR.value),
            static_cast<ll>(Processor_Current_Cycles(t)));
}

void Thread_Status_Line(ThreadState* t) {
  GenericMachine* m = t->machine;
  ProcessorState* p = t->processor;
  // A format of zero turns the line off. Otherwise its bits choose the optional fields: 1 the
  // cycle count, 2 the machine's instruction count, 4 the time of day.
  if (!m || m->kips_format == 0) return;
  RunControl_Machine* s = State_Of(m);
  tsim* running = tsim_active();
  // All ones stands for "no kernel active" and disables the estimate at the end of the line.
  const uint64_t ticks = running ? tsim_now(running) : ~0ull;
  const uint64_t now = Now_us();

  // A wall time of zero marks a thread without a baseline. The first call only records one,
  // because a rate needs two samples.
  if (t->status_wall_time == 0) {
    t->status_instructions = t->instruction_count;
    t->status_wall_time = now;
    t->status_ticks = ticks;
    t->status_cycles = Processor_Current_Cycles(t);
    if (s) s->io_at_status = m->io_count;
    return;
  }
  // Returning before the baseline is touched lets the interval grow, so the next line printed
  // covers the whole time since the last one.
  if (now - t->status_wall_time < KIPS_Min_Interval_us) return;

  const double seconds = static_cast<double>(now - t->status_wall_time) / 1000000.0;
  // With no measurable time (a zero interval) the rates are 0, not infinite.
  auto per_second = [seconds](uint64_t amount) { return seconds > 0 ? static_cast<double>(amount) / seconds : 0.0; };
  const uint64_t cycles = Processor_Current_Cycles(t);
  const uint32_t options = static_cast<uint32_t>(m->kips_format);

  LineBuffer line;
  if (options & 4) {
    char date[32];
    time_t wall = static_cast<time_t>(now / 1000000ull);
    // The text from ctime_r has the form "Wed Jun 30 21:49:08 1993", so the eight characters from
    // offset 11 are the time of day.
    if (ctime_r(&wall, date)) line.add("%.8s ", date + 11);
  }
  if (options & 1) line.add("%s: ", Machine_Cycles_String(m));
  line.add("[%s]: ", t->name ? t->name : "");
  if (options & 2) line.add("(%lld) ", static_cast<ll>(m->instruction_count));
  line.add("(PC:0x%016llX) : ", static_cast<ull>(t->PC.value));
  char rate[64];
  line.add("%s", Rate_Print(rate, sizeof rate, per_second(t->instruction_count - t->status_instructions), "Inst/Sec"));
  // The cycle rate is reported once, by the first thread of processor 0. Its text goes out before
  // the zap report so that the two appear in order, and the buffer is emptied so that the rest of
  // the line is not preceded by the same text again.
  if (t->index == 0 && p && p->cpu_number == 0) {
    line.add(" : %s", Rate_Print(rate, sizeof rate, per_second(cycles - t->status_cycles), "Cycles/Sec"));
    MESSAGE("%s", line.text);
    line = LineBuffer();
    Processor_Hooks.ea_map.print_zaps();
  }
  if (s && m->io_count != s->io_at_status) line.add(" : %d I/O", static_cast<int>(m->io_count - s->io_at_status));
  // Needs two valid samples with time moving forward, which also keeps the division below from
  // dividing by zero.
  if (ticks != ~0ull && ticks > t->status_ticks && t->status_ticks != ~0ull) {
    const double remaining = static_cast<double>(~0ull - ticks);
    const double advanced = static_cast<double>(ticks - t->status_ticks);
    // Wall time until the 64-bit tick counter runs out at the present speed: the seconds of this
    // interval times the ticks left over the ticks advanced. Only estimates under 1000 hours are
    // shown.
    const double seconds_left = static_cast<double>(static_cast<uint64_t>(seconds * remaining / advanced));
    const double hours = seconds_left / 60.0 / 60.0;
    if (hours < 1000.0) line.add(" : %4.1f hours to armageddon", hours);
  }
  line.add("\n");
  MESSAGE("%s", line.text);
  if (t->device_number == 0 && Flag_On(DEBUG_TURBO_KIPS)) Processor_Hooks.turbo.report(t);

  // The baseline moves only after a line was printed, and all its parts move together, so the next
  // rates share one interval.
  t->status_instructions = t->instruction_count;
  t->status_cycles = cycles;
  if (s) s->io_at_status = m->io_count;
  t->status_ticks = ticks;
  t->status_wall_time = now;
}

// ---------------------------------------------------------------------------
// Mode switch.

void Thread_Check_Mode_Switch(ThreadState* t) {
  GenericMachine* m = t->machine;
  // A thread that is not running must not enter the switch: the leader counts running threads, and
  // an extra check-in would upset that count.
  if (m && m->pending_mode && t->run_state == RUN_STATE_RUNNING) Machine_switch_mode(m);
}

void Machine_switch_mode(GenericMachine* m) {
  if (!m->pending_mode) {
    WARNING(2, "Machine_switch_mode: switching_modes is off");
    return;
  }
  if (!m->switch_mode_status || !m->switch_mode_done) return;  // a machine without its mode counters
  // Null when called from outside the kernel; the name is used only in the debug messages.
  tsim_job* self = tsim_current_job();
  const char* self_name = self ? job_name(self) : "";
  if (Flag_On(DEBUG_SIM_MODE))
    DEBUG_MESSAGE("SIM_MODE", nullptr, nullptr, "Machine_switch_mode (%s) count = %d", self_name,
                  counter_value(m->switch_mode_status));

  // A count of one or more means a leader has already set the number of jobs it waits for, so this
  // caller is one of those. At zero the caller becomes the leader.
  if (counter_value(m->switch_mode_status) >= 1) {
    // Check in; the last one releases the master.
    counter_decrement(m->switch_mode_status);
    // Holds the job until the leader has completed the switch and set this counter to zero;
    // without the wait it would go on in the old mode.
    counter_wait(m->switch_mode_done);
    return;
  }

  if (Flag_On(DEBUG_SIM_MODE)) DEBUG_MESSAGE("SIM_MODE", nullptr, nullptr, "Machine_switch_mode: (%s) master", self_name);
  int count = 0;
  // Whether the master is a functional thread's job, and whether that thread
  // is among the jobs counted (in stand-alone mode none is).
  bool master_is_thread = false, master_counted = false;
  const int major = m->devices ? DeviceMgr__GetDeviceMajorNum(m->devices, "Processor") : -1;
  const int processors = major >= 0 ? DeviceMgr__GetDeviceCount(m->devices, major) : 0;
  for (int k = 0; k < processors; ++k) {
    const int minor = DeviceMgr__GetDeviceIndex(m->devices, major, k);
    auto* p = static_cast<ProcessorState*>(DeviceMgr__GetDevice(m->devices, major, minor));
    if (!p) continue;
    // Done before the stand-alone tests below skip the processor, because the leader's own thread
    // must be recognised even where its processor's threads are not counted.
    for (int i = 0; self && p->threads && i < p->thread_count; ++i)
      if (p->threads[i].job == self) master_is_thread = true;
    if (Sim_StandaloneApp && p->run_state == RUN_STATE_INIT) continue;
    // In this mode the count comes from the cycle-level core, which wakes its threads and returns
    // how many will check in.
    if (m->mode == 12) {
      count += Processor_Hooks.cycle_core.wake_threads(p);
      continue;
    }
    if (Sim_StandaloneApp) continue;
    for (int i = 0; i < p->thread_count; ++i) {
      ThreadState* t = &p->threads[i];
      if (t->run_state != RUN_STATE_RUNNING) continue;
      // Setting the counter to zero releases a job sleeping on it. A counted job left asleep would
      // not check in, and the leader would wait without end.
      if (t->run_counter) counter_set(t->run_counter, 0);
      // A job that sleeps until its processor runs must check in too.
      if (p->run_state != RUN_STATE_RUNNING && p->run_counter) counter_set(p->run_counter, 0);
      ++count;
      if (self && t->job == self) master_counted = true;
    }
  }
  if (Flag_On(DEBUG_SIM_MODE))
    DEBUG_MESSAGE("SIM_MODE", nullptr, nullptr, "Machine_switch_mode: expected core job count: %d", count);
  // Thawed DMA-queue jobs check in like threads do, so they are added before the number to wait
  // for is set.
  for (int i = 0; i < m->mcm_count; ++i)
    if (m->mcms && m->mcms[i]) count += Processor_Hooks.chip.thaw_dmaq_jobs(m->mcms[i]);
  if (Flag_On(DEBUG_SIM_MODE))
    DEBUG_MESSAGE("SIM_MODE", nullptr, nullptr, "Machine_switch_mode: expected core job count with DMAQ jobs: %d",
                  count);

  // The jobs still to check in: those counted, less the master when it is
  // one of them. A DMA-queue or cycle-level job always is; a functional
  // thread's job only when its thread was counted, which in stand-alone
  // mode it is not. (A job left over after the release would lead a second
  // switch, to no pending mode.)
  const bool master_among_counted = !master_is_thread || master_counted;
  // Both counters are set before the leader waits. Were this one still zero, a job checking in
  // would pass its wait at once and run on before the mode had changed.
  counter_set(m->switch_mode_done, 1);
  // With four threads and two DMA-queue jobs counted, a leader that is one of the threads waits
  // for 5. In stand-alone mode the threads are not counted, so a thread leading two DMA-queue jobs
  // waits for both.
  counter_set(m->switch_mode_status, master_among_counted ? count - 1 : count);
  counter_wait(m->switch_mode_status);
  Machine_CompleteModeSwitch(m);
  // Releases the jobs that checked in. It comes after the switch is complete, so they resume in
  // the new mode.
  counter_set(m->switch_mode_done, 0);
}

// ---------------------------------------------------------------------------
// Helpers.

const char* Machine_Cycles_String(GenericMachine* machine) {
  // One static buffer serves all calls, so the text is valid only until the next call and two
  // results cannot be used in the same message.
  static char text[32];
  std::snprintf(text, sizeof text, "%lld", static_cast<ll>(Machine_Current_Cycles(machine)));
  return text;
}

uint64_t Processor_Current_Cycles(ThreadState* t) {
  GenericMachine* m = t ? t->machine : nullptr;
  if (!m || !m->sim) {
    FATAL_ERROR(__FILE__, __LINE__, "tsim in machine is NULL!!!!");
    return 0;
  }
  const ProcessorState* p = t->processor;
  // Without a clock domain the raw tick count is returned, in line with the scale of 1 that
  // Ticks_Per_Cycle assumes.
  if (!p || !p->domain) return tsim_now(m->sim);
  return TimeDomain_TicksToCycles(tsim_now(m->sim), p->domain);
}

// Scales the rate by thousands and returns the caller's buffer, so the call can stand directly in
// an argument list. For example 2500000 with "Inst/Sec" gives 2.5 Mega-Inst/Sec, the number padded
// to eight columns.
char* Rate_Print(char* buffer, size_t size, double rate, const char* unit) {
  if (rate >= 1e9)
    std::snprintf(buffer, size, "%8.1f %s%s", rate / 1e9, "Giga-", unit);
  else if (rate >= 1e6)
    std::snprintf(buffer, size, "%8.1f %s%s", rate / 1e6, "Mega-", unit);
  else if (rate >= 1e3)
    std::snprintf(buffer, size, "%8.1f %s%s", rate / 1e3, "Kilo-", unit);
  else
    std::snprintf(buffer, size, "%8.1f %s%s", rate, "", unit);
  return buffer;
}

// The buffer must hold the longest result: a sign, 19 digits, six commas and the terminator, 27
// bytes in all. The heartbeat passes 32.
char* Count_With_Commas(char* buffer, int64_t n) {
  char digits[24];
  const bool negative = n < 0;
  // Negating as unsigned is defined for the smallest 64-bit value too, where negating the signed
  // number would overflow.
  const uint64_t magnitude = negative ? 0 - static_cast<uint64_t>(n) : static_cast<uint64_t>(n);
  const int len = std::snprintf(digits, sizeof digits, "%llu", static_cast<ull>(magnitude));
  char* out = buffer;
  if (negative) *out++ = '-';
  for (int i = 0; i < len; ++i) {
    // A comma goes before a digit when the number of digits left is a multiple of three. For
    // 1234567 that is at positions 1 and 4, giving 1,234,567; the test on i keeps 123456 from
    // starting with a comma.
    if (i > 0 && (len - i) % 3 == 0) *out++ = ',';
    *out++ = digits[i];
  }
  *out = '\0';
  return buffer;
}

uint64_t KIPS_Default_Interval = 20000000;
uint64_t KIPS_Dump_Interval = 4000000;
