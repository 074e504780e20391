// The cycle-level core's per-core and per-thread records, the switch into
// and out of the CYCLE mode, the thread state changes and run control.
#include "cyclesim/core/core_state.h"
#include "common/processor/core/interrupts/exceptions.h"
#include "cyclesim/core/core_pipeline.h"

#include <cstdio>
#include <cstring>

#include "common/caches/cache_core_ports.h"
#include "common/common/runtime/sim_stop.h"
#include "common/machines/machine/generic_machine.h"
#include "common/machines/machine/machine_hooks.h"
#include "common/machines/machine/machine_modes.h"
#include "common/machines/record/machine_record.h"
#include "common/machines/record/simulation_modes.h"
#include "common/mmdevice/maps/device_mgr.h"
#include "common/processor/core/decode/disassembler.h"
#include "common/processor/core/decode/iopdesc.h"
#include "common/processor/core/processor.h"
#include "common/processor/core/processor_hooks.h"
#include "common/tsim/src/tsim.h"
#include "common/utils/debug_flags.h"
#include "common/utils/sim_error.h"
#include "common/utils/tracked_alloc.h"
#include "cyclesim/core/front/core_branch.h"
#include "cyclesim/core/core_config.h"
#include "cyclesim/core/front/core_crack.h"
#include "cyclesim/core/front/core_fetch_stage.h"
#include "cyclesim/core/core_pipeline.h"
#include "cyclesim/core/core_stats.h"
#include "cyclesim/core/trace/core_trace_input.h"

namespace {

constexpr uint64_t kMsrPR = 0x4000;

bool On(int flag) { return DebugFlag_Level[flag] > 0; }

ProcessorState* ProcessorAt(GenericMachine* m, int k) {
  const int major = m && m->devices ? DeviceMgr__GetDeviceMajorNum(m->devices, "Processor") : -1;
  if (major < 0 || k >= DeviceMgr__GetDeviceCount(m->devices, major)) return nullptr;
  const int minor = DeviceMgr__GetDeviceIndex(m->devices, major, k);
  return static_cast<ProcessorState*>(DeviceMgr__GetDevice(m->devices, major, minor));
}

int ProcessorCount(GenericMachine* m) {
  const int major = m && m->devices ? DeviceMgr__GetDeviceMajorNum(m->devices, "Processor") : -1;
  return major >= 0 ? DeviceMgr__GetDeviceCount(m->devices, major) : 0;
}

uint64_t OneCycle(const CycleThreadState* c) { return c && c->config ? CycleCore_ticks_per_cycle(c->config) : 1; }

// The table owner's core builds, cracks and uncracks the table.
bool OwnsTable(const CycleCoreConfig* c, uint32_t core) {
  return c && c->owner == core && (core == 0 || c->private_ii_table);
}

// The cycle accounting starts again now: one cycle back when a job runs.
void Rebase(CycleThreadState* c) {
  GenericMachine* m = c->thread ? c->thread->machine : nullptr;
  const uint64_t now = Machine_CurrentTicks(m);
  const uint64_t cycle = OneCycle(c);
  c->cycle_base = tsim_current_job() ? (now < cycle ? now : now - cycle) : 0;
  // Never earlier than a resume just asked for (a thread that starts
  // running again waits out the instruction-cache latency).
  if (c->resume_time < c->cycle_base + cycle) c->resume_time = c->cycle_base + cycle;
  CycleThread_fetch_may_change(c);
}

uint32_t Pow2(uint32_t e) { return e >= 32 ? 0 : 1u << e; }

void SetStep(CycleThreadState* t, uint32_t top) {
  t->step_size = t->step_count = Pow2(top - t->priority);
  t->fetch_weight = t->decode_weight = static_cast<uint16_t>(t->step_size);
}

}  // namespace

uint64_t Machine_CurrentTicks(GenericMachine* machine) {
  if (!machine) return 0;  // a fixture core of no machine stays at time 0
  if (!machine->sim) {
    FATAL_ERROR(__FILE__, __LINE__, "tsim in machine is NULL!!!!");
    return 0;
  }
  return tsim_now(machine->sim);
}

CycleThreadState* CycleThread_of(const ThreadState* thread) {
  if (!thread || !thread->processor || !thread->processor->cycle_core) return nullptr;
  auto* core = static_cast<CycleCoreState*>(thread->processor->cycle_core);
  if (thread->index >= core->num_threads) return nullptr;
  return &core->threads[thread->index];
}

// ---------------------------------------------------------------------------
// Building and freeing.

CycleCoreMachine* CycleCore_attach(GenericMachine* machine) {
  if (!machine) return nullptr;
  if (!machine->cycle_core)
    machine->cycle_core =
        Tracked_Calloc(sizeof(CycleCoreMachine), sizeof(CycleCoreMachine), "CycleCoreMachine", __FILE__, __LINE__);
  return CycleCore_of(machine);
}

void CycleCore_detach(GenericMachine* machine) {
  CycleCoreMachine* m = CycleCore_of(machine);
  if (!m) return;
  CycleCore_free_models(machine);
  CycleCoreConfig_free_all(&m->settings);
  Tracked_Free(m, __FILE__, __LINE__);
  machine->cycle_core = nullptr;
}

bool CycleCore_build_models(GenericMachine* machine) {
  CycleCoreMachine* owner = CycleCore_of(machine);
  if (!owner) return false;
  CycleCoreModels& models = owner->models;
  if (models.core_array) return true;
  CycleCoreSettings& s = owner->settings;
  if (!s.configs || s.num_cores == 0) return false;
  if (!CycleCore_check_configs(machine, &s)) return false;
  for (uint32_t i = 0; i < s.num_cores; ++i)
    if (s.configs[i] && !BTAC_check_config(s.configs[i])) return false;

  const int processors = ProcessorCount(machine);
  const uint32_t cores = s.num_cores < static_cast<uint32_t>(processors) ? s.num_cores : static_cast<uint32_t>(processors);
  uint32_t threads = 0;
  for (uint32_t i = 0; i < cores; ++i) {
    ProcessorState* p = ProcessorAt(machine, static_cast<int>(i));
    const uint32_t n = s.configs[i] ? s.configs[i]->num_threads : 0;
    threads += p && static_cast<uint32_t>(p->thread_count) < n ? static_cast<uint32_t>(p->thread_count) : n;
  }
  models.machine = machine;
  models.num_cores = cores;
  models.num_threads = threads;
  models.cores = static_cast<CycleCoreState**>(
      Tracked_Calloc(sizeof(CycleCoreState*) * (cores ? cores : 1), sizeof(CycleCoreState*), "CycleCoreState *",
                     __FILE__, __LINE__));
  models.threads = static_cast<CycleThreadState**>(
      Tracked_Calloc(sizeof(CycleThreadState*) * (threads ? threads : 1), sizeof(CycleThreadState*),
                     "CycleThreadState *", __FILE__, __LINE__));
  models.core_array = static_cast<CycleCoreState*>(Tracked_Calloc(
      sizeof(CycleCoreState) * (cores ? cores : 1), sizeof(CycleCoreState), "CycleCoreState", __FILE__, __LINE__));
  models.thread_array = static_cast<CycleThreadState*>(
      Tracked_Calloc(sizeof(CycleThreadState) * (threads ? threads : 1), sizeof(CycleThreadState),
                     "CycleThreadState", __FILE__, __LINE__));

  uint32_t next = 0;
  for (uint32_t i = 0; i < cores; ++i) {
    CycleCoreState* core = &models.core_array[i];
    ProcessorState* p = ProcessorAt(machine, static_cast<int>(i));
    models.cores[i] = core;
    core->processor = p;
    core->config = s.configs[i];
    core->top_priority = core->config && core->config->hw_adjust_priority ? 0 : 6;
    uint32_t n = core->config ? core->config->num_threads : 0;
    if (p && static_cast<uint32_t>(p->thread_count) < n) n = static_cast<uint32_t>(p->thread_count);
    core->num_threads = n;
    core->threads = &models.thread_array[next];
    core->fetch_memo = &owner->fetch;
    if (p) p->cycle_core = core;
    for (uint32_t t = 0; t < n; ++t, ++next) {
      CycleThreadState* c = &models.thread_array[next];
      c->thread = p ? &p->threads[t] : nullptr;
      c->core = core;
      models.threads[next] = c;
    }
  }
  for (uint32_t i = 0; i < cores; ++i) {
    CycleCoreState* core = models.cores[i];
    CycleCoreConfig* c = core->config;
    if (OwnsTable(c, i) && c->instr_table && IOP_prepare_cycle_form(c->instr_table)) IOP_default_counts(c);
    if (core->processor && c) CycleCore_build_core(machine, core->processor, core, c);
    for (uint32_t t = 0; t < core->num_threads; ++t) CycleThread_init(core->threads[t].thread, &core->threads[t], c);
  }
  return true;
}

void CycleThread_init(ThreadState* thread, CycleThreadState* cycle, CycleCoreConfig* config) {
  cycle->config = config;
  cycle->eat_in_use = 0;
  cycle->last_committed_sequence = 0;
  cycle->eat_size = config ? config->eat_size : 0;
  const bool running = thread && thread->run_state == RUN_STATE_RUNNING && thread->processor &&
                       thread->processor->run_state == RUN_STATE_RUNNING;
  if (config && cycle->core && cycle->core->gcts && !cycle->regmap.scoreboard) {
    const uint32_t index = static_cast<uint32_t>(cycle - cycle->core->threads);
    RegMap_init(cycle, &cycle->regmap);
    CycleCore_attach_thread(cycle->core, cycle, index);
  }
  cycle->state = running ? CYCLE_STATE_RUNNING : CYCLE_STATE_STOPPED;
  cycle->vorbel = CycleCore_trace_ring(thread);
  if (thread) CycleThread_set_priority(thread, thread->current_priority);
  cycle->fetch_stop = 0;
  if (config && !cycle->bpred) {
    CycleThreadState* first = cycle->core ? cycle->core->threads : nullptr;
    cycle->bpred = static_cast<BranchPredState*>(
        Tracked_Calloc(sizeof(BranchPredState), sizeof(BranchPredState), "BranchPredState", __FILE__, __LINE__));
    cycle->bpred->thread = thread;
    BranchPred_init(cycle->bpred, config, first && first != cycle ? first->bpred : nullptr);
    LinkStack_init(&cycle->bpred->link_stack, config);
    cycle->btac = BTAC_create(config);
  }
  if (config && config->flush_start_delay && !cycle->flush_job && cycle->core && cycle->core->sim) {
    cycle->flush_job = job_new(cycle->core->sim, "flush", nullptr, CycleThread_flush_job, cycle);
    if (thread && thread->machine) Machine_RegisterJob(thread->machine, cycle->flush_job);
  }
  if (!cycle->buckets) {
    CycleThread_add_bucket(cycle, "kernel");
    CycleThread_add_bucket(cycle, "user");
    const bool problem = thread && thread->MSR.valid && (thread->MSR.value & kMsrPR);
    cycle->bucket = problem ? cycle->buckets->next : cycle->buckets;
  }
}

void CycleThread_free(CycleThreadState* cycle) {
  if (!cycle) return;
  // A stalled operation's exception, never taken, goes with it.
  if (cycle->stalled_iop) {
    Exception_DiscardPending(cycle->stalled_iop, 0);
    IOPDesc_Free(cycle->stalled_iop);
  }
  cycle->stalled_iop = nullptr;
  if (cycle->bpred) {
    LinkStack_free(&cycle->bpred->link_stack);
    BranchPred_free(cycle->bpred);
    Tracked_Free(cycle->bpred, __FILE__, __LINE__);
    cycle->bpred = nullptr;
  }
  BTAC_free(cycle->btac);
  cycle->btac = nullptr;
  CycleThread_free_buckets(cycle);
  if (cycle->regmap.scoreboard) RegMap_destroy(cycle, &cycle->regmap);
  if (cycle->flush_job) job_delete(cycle->flush_job);
  cycle->flush_job = nullptr;
}

void CycleCore_free_models(GenericMachine* machine) {
  CycleCoreMachine* owner = CycleCore_of(machine);
  if (!owner) return;
  CycleCoreModels& models = owner->models;
  for (uint32_t i = 0; i < models.num_cores; ++i) CycleCore_free_operations(&models.core_array[i]);
  for (uint32_t i = 0; i < models.num_threads; ++i) CycleThread_free(&models.thread_array[i]);
  for (uint32_t i = 0; i < models.num_cores; ++i) {
    CycleCoreState* core = &models.core_array[i];
    if (core->processor && core->gcts) CycleCore_destroy_core(core->processor, core->config);
    if (core->processor) core->processor->cycle_core = nullptr;
  }
  if (models.cores) Tracked_Free(models.cores, __FILE__, __LINE__);
  if (models.threads) Tracked_Free(models.threads, __FILE__, __LINE__);
  if (models.core_array) Tracked_Free(models.core_array, __FILE__, __LINE__);
  if (models.thread_array) Tracked_Free(models.thread_array, __FILE__, __LINE__);
  models = CycleCoreModels{};
  if (owner->switch_out_job) job_delete(owner->switch_out_job);
  owner->switch_out_job = nullptr;
}

// ---------------------------------------------------------------------------
// The mode switch.

// A machine made without the core's records (the embedding interface makes
// one so) switches as before: there is nothing to build for it.
int CycleCore_prepare_switch(GenericMachine* machine, int new_mode) {
  CycleCoreMachine* owner = CycleCore_of(machine);
  if (!owner) return 1;
  // A fetch job asleep through idle cycles looks at the switch in its next.
  for (uint32_t i = 0; i < owner->models.num_cores; ++i) {
    CycleCoreState* core = &owner->models.core_array[i];
    for (uint32_t k = 0; core->ifus && core->config && k < core->config->num_ifus; ++k) IFetchUnit_wake(&core->ifus[k]);
  }
  if (new_mode != SIM_MODE_CYCLE || owner->models.core_array || !owner->settings.configs) return 1;
  return CycleCore_build_models(machine) ? 1 : 0;
}

namespace {

// Whether a thread has left the pipeline: nothing fetched, no group in
// flight, no store of it waiting in its store queue, none its caches'
// port accepted and has not yet performed (the functional modes read
// memory, which such a store has not reached).
bool Drained(const CycleThreadState* c) {
  if (c->fetch_buffer_entries || c->groups_in_flight) return false;
  if (const MMU* m = c->mmu)
    for (const MemOP* x = m->srq_head; x; x = x->next)
      if (x->iop && x->iop->thread == c) return false;
  return !c->thread || CacheCore_pending_stores(c->thread) <= 0;
}

bool AllDrained(const CycleCoreModels& models) {
  for (uint32_t i = 0; i < models.num_threads; ++i)
    if (models.threads[i]->state != CYCLE_STATE_STOPPED && !Drained(models.threads[i])) return false;
  return true;
}

// The job that completes a switch out of the CYCLE mode once the stores of
// every thread have drained: it delays itself one core cycle at a time.
void SwitchOutJob(void* argument) {
  auto* machine = static_cast<GenericMachine*>(argument);
  CycleCoreMachine* owner = CycleCore_of(machine);
  const CycleCoreModels& models = owner->models;
  tsim_job* self = tsim_current_job();
  for (;;) {
    job_set_frozen(self, 1);
    job_wait_thawed(self);
    while (machine->pending_mode && machine->mode == SIM_MODE_CYCLE) {
      if (!owner->leaving && AllDrained(models)) {
        Machine_CompleteModeSwitch(machine);
        break;
      }
      const CycleThreadState* first = models.num_threads ? models.threads[0] : nullptr;
      current_delay_ticks(OneCycle(first));
    }
  }
}


// The last operation of an instruction of the thread whose store has left
// for memory while the instruction is still in flight (a store conditional
// or a serialising store goes out from the oldest group, before it
// commits), else null. That instruction has acted: a flush that took it
// back would run it again (a second store conditional fails, and the lock
// loop round it adds twice), so a flush of the whole thread starts behind
// it and it commits when the run goes on, unless the program counter was
// moved away from it. The operation is marked as its store goes out and
// keeps the mark once the store's record has left the store queue (a run
// stopped between the operation's groups).
CoreIOP* SentInstruction(CycleThreadState* c) {
  // A program counter set while the machine was stopped goes elsewhere.
  if (!c->thread || c->thread->PC.value != c->committed_pc) return nullptr;
  GCT* gct = c->gct;
  for (InstGroup* g = gct ? gct->head : nullptr; g; g = g->next) {
    if (g->thread != c) continue;
    for (CoreIOP* x = g->first; x; x = x == g->last ? nullptr : x->group_next)
      if (x->flags & CORE_IOP_STORE_OUT) return IOP_next_instruction(x);
  }
  return nullptr;
}

// Every running thread starts again from its architected program counter:
// what a command, a loader or the debugger changed while the machine was
// stopped (registers, the PC, guest memory) is read afresh, and no
// operation that ran ahead of the change survives it.
void RestartFromArchitected(GenericMachine* machine) {
  const CycleCoreModels* m = CycleCore_models(machine);
  if (!m || m->machine != machine) return;
  const CycleCoreModels& models = *m;
  for (uint32_t i = 0; i < models.num_threads; ++i) {
    CycleThreadState* c = models.threads[i];
    if (!c->thread || !c->config || !c->core || !c->core->gcts) continue;
    // A thread waiting for its own event (a fetch fault or an illegal
    // instruction whose interrupt is pending, a translation miss) keeps it.
    if (c->state != CYCLE_STATE_RUNNING) continue;
    if (CoreIOP* y = SentInstruction(c)) {
      CycleCore_flush_now(c, y->sequence + 1, y->actual_next_pc, FLUSH_ZORVA);
      continue;
    }
    CycleCore_flush_now(c, c->last_committed_sequence + 1, c->thread->PC.value, FLUSH_ZORVA);
    c->committed_pc = c->thread->PC.value;
  }
}

}  // namespace

// A switch into or out of the CYCLE mode asked for while the machine is
// stopped completes as the run starts: entering at once; leaving once every
// thread's stores have drained, which takes the core's own jobs, so the run
// starts in the CYCLE mode and a job completes the switch.
int CycleCore_leaving(const GenericMachine* machine) {
  const CycleCoreMachine* owner = CycleCore_of(machine);
  return owner && owner->leaving ? 1 : 0;
}

int CycleCore_can_run(GenericMachine* machine) {
  if (!machine) return 1;
  const int pending = machine->pending_mode;
  CycleCoreMachine* owner = CycleCore_of(machine);
  if (pending && !tsim_current_job()) {
    if (owner && machine->mode == SIM_MODE_CYCLE && pending != SIM_MODE_CYCLE) {
      RestartFromArchitected(machine);
      if (!owner->leaving && AllDrained(owner->models)) {
        Machine_CompleteModeSwitch(machine);
      } else if (machine->sim) {
        if (!owner->switch_out_job) {
          owner->switch_out_job = job_new(machine->sim, "cycle-switch-out", nullptr, SwitchOutJob, machine);
          Machine_RegisterJob(machine, owner->switch_out_job);
        }
        job_set_frozen(owner->switch_out_job, 0);
      }
      return 1;
    }
    if (pending == SIM_MODE_CYCLE) Machine_CompleteModeSwitch(machine);
  }
  if (machine->mode == SIM_MODE_CYCLE && !machine->pending_mode) RestartFromArchitected(machine);
  return 1;
}

void CycleCore_switch_mode(GenericMachine* machine, int new_mode) {
  if (!machine) return;
  const bool was_cycle = machine->mode == SIM_MODE_CYCLE;
  const bool entering = new_mode == SIM_MODE_CYCLE;
  if (!was_cycle && !entering) {                                                           // 1
    if (On(DEBUG_SIM_MODE)) DEBUG_MESSAGE("SIM_MODE", nullptr, nullptr, "CycleCore_switch_mode: no change required.");
    return;
  }
  if (!CycleCore_build_models(machine)) return;                                           // 2
  CycleCoreMachine* owner = CycleCore_of(machine);
  CycleCoreModels& models = owner->models;
  if (!owner->settings.bogus_halt && machine->total_threads > machine->total_cores) {     // 3
    if (entering && !was_cycle) {
      models.saved_bogus_halt = Processor_Hooks.guest.bogus_halt_enabled();
      models.halts_held = true;
      Processor_Hooks.guest.bogus_halt_set_enabled(0);
    } else if (was_cycle && !entering && models.halts_held) {
      Processor_Hooks.guest.bogus_halt_set_enabled(models.saved_bogus_halt);
      models.halts_held = false;
    }
  }
  const bool was_leaving = owner->leaving;
  if (was_cycle && !entering) owner->leaving = true;
  for (uint32_t i = 0; i < models.num_cores; ++i) {                                        // 4
    CycleCoreState* core = models.cores[i];
    for (uint32_t t = 0; t < core->num_threads; ++t) {
      CycleThreadState* c = &core->threads[t];
      if (c->state != CYCLE_STATE_STOPPED) {
        if (was_cycle) {
          CycleCore_flush_thread(c->thread);
          // Outside a job the caller has drained the thread already.
          while (tsim_current_job() && !Drained(c)) current_delay_ticks(OneCycle(c));
        }
        CycleThread_resume(c, c->config ? c->config->icache_latency : 0);
      }
      Rebase(c);
      // The functional thread goes on at the next instruction to commit.
      if (was_cycle && !entering && c->thread && c->committed_pc) {
        c->thread->PC.value = c->committed_pc;
        c->thread->PC.valid = 1;
      }
      if (entering && c->thread) {
        c->committed_pc = c->thread->PC.value;
        c->fetch_pc = c->thread->PC.value;
        c->fetch_pc_valid = 1;
      }
      if (entering) {
        // Fetch and decode start at the committed next instruction.
        CycleThread_front_restart(c);
        c->last_commit_time = Machine_CurrentTicks(machine);
        if (c->thread) CycleThread_set_priority(c->thread, static_cast<int>(c->priority));
      }
    }
    if (entering)
      // The front end's jobs sleep outside the CYCLE mode.
      for (uint32_t f = 0; core->ifus && f < core->config->num_ifus; ++f) {
        if (core->ifus[f].ifu) job_set_frozen(core->ifus[f].ifu, 0);
        if (core->ifus[f].idu) job_set_frozen(core->ifus[f].idu, 0);
      }
    if (OwnsTable(core->config, i)) IOP_set_crack_mode(core->config, static_cast<int>(i), entering ? 1 : 0);  // 5
  }
  owner->leaving = was_leaving;
  if (On(DEBUG_SIM_MODE)) DEBUG_MESSAGE("SIM_MODE", nullptr, nullptr, "CycleCore_switch_mode: finished.");  // 6
  // A switch in the middle of a run ends the run.
  if (entering && tsim_current_job()) {
    CycleCore_can_run(machine);
    Sim_Stop(SIM_STOP_ZORVA_ERROR);
  }
}

// ---------------------------------------------------------------------------
// Thread state changes and run control.

void Thread_changing_state(ThreadState* thread) {
  CycleThreadState* c = CycleThread_of(thread);
  if (!c) return;
  switch (thread->run_state) {
    case RUN_STATE_INIT:
    case RUN_STATE_STALLED:
      if (c->state != CYCLE_STATE_STOPPED) c->state = CYCLE_STATE_STOPPED;
      break;
    case RUN_STATE_RUNNING:
      if (c->state != CYCLE_STATE_STOPPED) break;
      CycleThread_resume(c, c->config ? c->config->icache_latency : 0);
      CycleThread_set_priority(thread, static_cast<int>(c->priority));
      Rebase(c);
      break;
    default:
      CycleCore_internal_error(nullptr, "Thread_changing_state: unknown state %d", static_cast<int>(thread->run_state));
  }
}

void CycleCore_refresh_thread_states(ProcessorState* processor) {
  if (!processor || !processor->cycle_core) return;
  for (int i = 0; i < processor->thread_count; ++i) Thread_changing_state(&processor->threads[i]);
}

namespace {
// The descriptor of a stalled operation whose core record is no longer in
// use goes back alone. A pooled record still naming it lets it go first:
// the record's next operation would otherwise take it again while the free
// list holds it too.
void FreeStalledDesc(CoreIOP* op, IOPDesc* x) {
  if (op && op->iop == x) op->iop = nullptr;
  IOPDesc_Free(x);
}
}  // namespace

void CycleThread_resume(CycleThreadState* c, uint64_t delay) {
  c->prev_state = c->state;
  c->state = CYCLE_STATE_RUNNING;
  if (c->stalled_iop) {
    if (c->eat_in_use) CycleThread_release_eat(c);
    // The stalled operation goes with its untaken exception; a record of
    // the core's pool goes back to the pool.
    IOPDesc* x = c->stalled_iop;
    c->stalled_iop = nullptr;
    Exception_DiscardPending(x, 0);
    CoreIOP* op = CoreIOP_of(x);
    if (op && op->iop == x && (op->flags & CORE_IOP_ALLOCATED))
      IOP_free(op);
    else
      FreeStalledDesc(op, x);
  }
  const uint64_t at = Machine_CurrentTicks(c->thread ? c->thread->machine : nullptr) + delay;
  if (c->resume_time < at) c->resume_time = at;
  // The stop that fetch noted is over, and the fetch job runs again.
  c->fetch_stall = 0;
  if (c->ifu && c->ifu->not_all_stalled) counter_set(c->ifu->not_all_stalled, 0);
  CycleThread_fetch_may_change(c);
}

void CycleThread_release_eat(CycleThreadState* c) {
  if (!c->eat_in_use) return;
  const bool was_full = c->eat_in_use == c->eat_size;
  --c->eat_in_use;
  if (was_full && c->state == CYCLE_STATE_EAT_FULL) CycleThread_resume(c, c->config ? c->config->eat_reuse_delay : 0);
}

void CycleCore_wake_waiters(ThreadState* thread, uint64_t address) {
  CycleThreadState* self = CycleThread_of(thread);
  if (!self) return;
  CycleCoreState* core = self->core;
  for (uint32_t t = 0; t < core->num_threads; ++t) {
    CycleThreadState* c = &core->threads[t];
    if (c->state == CYCLE_STATE_CI_FETCH_WAIT && c->awaited_address == address)
      CycleThread_resume(c, c->config ? c->config->icache_latency : 0);
  }
}

void CycleThread_halt_for(ThreadState* thread, int64_t cycles) {
  CycleThreadState* c = CycleThread_of(thread);
  if (!c) return;
  ++c->halts;
  const uint64_t n = cycles > 0 ? static_cast<uint64_t>(cycles) : 0;
  c->resume_time = Machine_CurrentTicks(thread->machine) + n * OneCycle(c);
  CycleThread_fetch_may_change(c);
}

void CycleCore_barrier(ThreadState* thread, int a, uint32_t b) {
  CycleThreadState* self = CycleThread_of(thread);
  if (!self) return;
  if (a > static_cast<int>(b)) {
    self->state = CYCLE_STATE_BARRIER;
    return;
  }
  const CycleCoreModels* models = CycleCore_models(thread->machine);
  for (uint32_t i = 0; models && i < models->num_threads; ++i)
    if (models->threads[i]->state == CYCLE_STATE_BARRIER) CycleThread_resume(models->threads[i], 0);
}

int IPipeline_try_unstall(ThreadState* thread, uint64_t pc, int take_exception) {
  CycleThreadState* c = CycleThread_of(thread);
  if (!c || c->groups_in_flight || c->pending_decode_slots) return 0;
  c->fetch_stop = 0;
  const uint64_t latency = c->config ? c->config->icache_latency : 0;
  switch (c->state) {
    case CYCLE_STATE_RUNNING:
    case CYCLE_STATE_STOPPED:
    case CYCLE_STATE_IERAT_WAIT:
    case CYCLE_STATE_CI_FETCH_WAIT:
    case CYCLE_STATE_EAT_FULL:
    case 12:
    case CYCLE_STATE_BARRIER:
      return 0;
    case CYCLE_STATE_SW_ERAT_FILL:
    case CYCLE_STATE_FETCH_STOPPED:
    case CYCLE_STATE_REDIRECT_WAIT:
      if (c->fetch_buffer_entries) return 0;
      CycleCore_redirect_fetch(c, pc);
      CycleThread_resume(c, latency);
      return 1;
    case CYCLE_STATE_FETCH_FAULT:
    case CYCLE_STATE_ILLEGAL:
      if (c->state == CYCLE_STATE_FETCH_FAULT && c->fetch_buffer_entries) return 0;
      if (!c->stalled_iop) CycleCore_internal_error(nullptr, "IPipeline_try_unstall: No exception_iop.");
      {
        // The stalled operation's exception is delivered before it goes.
        IOPDesc* x = c->stalled_iop;
        c->stalled_iop = nullptr;
        FlushException(x);
        if (take_exception) Take_Pending_Exception(thread, x);
        CoreIOP* op = CoreIOP_of(x);
        if (op && op->iop == x && (op->flags & CORE_IOP_ALLOCATED)) {
          if ((op->flags & CORE_IOP_HOLDS_EAT) && c->eat_in_use) CycleThread_release_eat(c);
          IOP_free(op);
        } else {
          FreeStalledDesc(op, x);
        }
      }
      CycleThread_resume(c, latency);
      CycleCore_flush_fetch_side(c);
      return 1;
    default:
      CycleCore_internal_error(nullptr, "IPipeline_try_unstall: bad type %d.", static_cast<int>(c->state));
  }
}

void CycleThread_set_priority(ThreadState* thread, int priority) {
  CycleThreadState* self = CycleThread_of(thread);
  if (!self) return;
  CycleCoreState* core = self->core;
  const uint32_t p = priority < 0 ? 0 : priority > 6 ? 6 : static_cast<uint32_t>(priority);
  const uint32_t old = self->priority;
  self->priority = p;
  if (p > core->top_priority) {
    core->top_priority = p;
    for (uint32_t t = 0; t < core->num_threads; ++t) SetStep(&core->threads[t], p);
  } else if (!self->config || !self->config->hw_adjust_priority || old != core->top_priority || p >= old) {
    SetStep(self, core->top_priority);
  } else {
    uint32_t top = 0;
    for (uint32_t t = 0; t < core->num_threads; ++t)
      if (core->threads[t].priority > top) top = core->threads[t].priority;
    core->top_priority = top;
    for (uint32_t t = 0; t < core->num_threads; ++t) SetStep(&core->threads[t], top);
  }
}

// Always with reason 18: from the oldest in-flight instruction of the
// thread, else from the next sequence at the core's fetch address.
void CycleCore_flush_thread(ThreadState* thread) {
  CycleThreadState* c = CycleThread_of(thread);
  if (!c || !c->config || !c->core || !c->core->gcts) return;
  if (CoreIOP* y = SentInstruction(c)) {
    CycleCore_flush_now(c, y->sequence + 1, y->actual_next_pc, FLUSH_ZORVA);
    return;
  }
  if (GCT* gct = c->gct)
    for (InstGroup* g = gct->head; g; g = g->next) {
      if (g->thread != c) continue;
      for (CoreIOP* x = g->first; x; x = x->group_next) {
        const bool first_of_instruction = x == g->first || (x->iop && x->iop->crack_position >= 0);
        if (first_of_instruction && x->iop && x->iop->rename_slots) {
          CycleCore_flush_now(c, x->sequence, x->iop->pc, FLUSH_ZORVA);
          return;
        }
        if (x == g->last) break;
      }
    }
  for (uint32_t q = 0; q < c->config->num_ddqs; ++q)
    for (InstGroup* g = c->core->ddqs[q].head; g; g = g->next)
      if (g->thread == c && g->first && g->first->iop) {
        CycleCore_flush_now(c, g->first->sequence, g->first->iop->pc, FLUSH_ZORVA);
        return;
      }
  CycleCore_flush_now(c, c->last_committed_sequence + 1, c->fetch_pc_valid ? c->fetch_pc : thread->PC.value,
                      FLUSH_ZORVA);
}
void CycleCore_thread_disable_flush(ThreadState* thread, IOPDesc* record) {
  if (!thread || !thread->machine || thread->machine->mode != SIM_MODE_CYCLE) return;
  if (!record) CycleCore_flush_thread(thread);
}

int CycleCore_wake_threads(ProcessorState* processor) {
  if (!processor || !processor->cycle_core) return 0;
  auto* core = static_cast<CycleCoreState*>(processor->cycle_core);
  int count = 0;
  for (uint32_t t = 0; t < core->num_threads; ++t) {
    ThreadState* thread = core->threads[t].thread;
    if (thread && thread->run_counter) counter_set(thread->run_counter, 0);
    ++count;
  }
  return count;
}

void CycleCore_internal_error_v(IOPDesc* record, const char* format, va_list args) {
  static char text[4096];
  if (record) {
    const char* name = record->info ? record->info->mnemonic : "?";
    const int thread = record->thread ? static_cast<int>(record->thread->index) : -1;
    MESSAGE_ALWAYS("%s(<%p>):T=%d seq=%llu id=%d uid=%d pc=0x%016llX\n", name, static_cast<void*>(record), thread,
                   static_cast<unsigned long long>(record->sequence), static_cast<int>(record->crack_position), 0,
                   static_cast<unsigned long long>(record->pc));
    char assembler[DISASSEMBLY_MAX];
    const int wide = record->thread ? static_cast<int>((record->thread->MSR.value >> 63) & 1) : 1;
    Disassemble_Instruction(assembler, record, wide);
    MESSAGE_ALWAYS("    ins=0x%08X: %s\n", record->word, assembler);
  }
  vsnprintf(text, sizeof text, format, args);
  INTERNAL_ERROR("cyclesim/core/core_debug", 1146, "%s", text);
}

void CycleCore_FillStateHooks() {
  ProcessorCycleCoreHooks& h = Processor_Hooks.cycle_core;
  h.wake_threads = CycleCore_wake_threads;
  h.internal_error = CycleCore_internal_error_v;
  h.refresh_thread_states = CycleCore_refresh_thread_states;
  h.thread_changing_state = Thread_changing_state;
  h.thread_disable_flush = CycleCore_thread_disable_flush;
  h.thread_set_priority = CycleThread_set_priority;
  h.thread_halt_for = CycleThread_halt_for;
  h.branch_pred_update = BranchPred_update;
  h.barrier = CycleCore_barrier;
  h.flush_thread = CycleCore_flush_thread;
  h.can_run = CycleCore_can_run;
  CycleCore_FillXlateHooks();
  Machine_Hooks.cycle_core.prepare_switch = CycleCore_prepare_switch;
}
