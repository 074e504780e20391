// The chip's side of running its SPUs.
#include "zem/chip/spe/spe_run.h"

#include <cstdio>
#include <string>

#include "common/common/runtime/sim_stop.h"
#include "common/machines/machine/generic_machine.h"
#include "common/machines/record/simulation_modes.h"
#include "common/processor/config/instance_link.h"
#include "common/processor/config/mcm_record.h"
#include "common/processor/config/time_domain.h"
#include "common/tcl/core/triggers.h"
#include "common/tsim/src/tsim.h"
#include "common/tsim/src/tsim_gate.h"
#include "common/utils/debug_flags.h"
#include "common/utils/sim_error.h"
#include "common/utils/tracked_alloc.h"
#include "zem/chip/vorn_chip.h"
#include "zem/chip/zem_hooks.h"

namespace {

constexpr int kCycleMode = 12;
constexpr int kFastMode = 5;

// The text lives in one static buffer, so it is valid until the next call and two names cannot be
// used in one message. The mcm's name is put in front when the machine has more than one mcm.
const char* SpuName(const APU_t* apu) {
  static char buffer[40];
  const GenericMachine* m = apu->mcm ? apu->mcm->machine : nullptr;
  if (m && m->mcm_count > 1 && apu->mcm->name)
    std::snprintf(buffer, sizeof buffer, "%.16s %.16s", apu->mcm->name, apu->name);
  else
    std::snprintf(buffer, sizeof buffer, "%.16s", apu->name);
  return buffer;
}

const time_domain* SpuDomain(const APU_t* apu) {
  const ZEM_VORN* chip = apu->mfc ? apu->mfc->chip : nullptr;
  return chip ? chip->spu_domain : nullptr;
}

uint64_t SpuCycles(const APU_t* apu) {
  const time_domain* d = SpuDomain(apu);
  return d ? TimeDomain_CurrentCycles(d) : 0;
}

// The ticks of one SPU cycle. A missing domain or a zero scale gives 1, so the advance job's
// delays do not become zero.
uint64_t SpuPeriod(const APU_t* apu) {
  const time_domain* d = SpuDomain(apu);
  return d && d->scale ? d->scale : 1;
}

// The trigger's one argument: the list {sim M mcm N spu I}.
void FireSpuTrigger(const char* event, const APU_t* apu) {
  // A missing mcm is reported as number 0, so the list keeps its three pairs.
  const GenericMachine* m = apu->mcm ? apu->mcm->machine : nullptr;
  const std::string mcm = std::to_string(apu->mcm ? apu->mcm->number : 0);
  const std::string spu = std::to_string(apu->index);
  Raise_Assoc_Trigger_Words(event, {"sim", m && m->name ? m->name : "", "mcm", mcm, "spu", spu});
}

// The instructions frames may run in one go: the chip's advance limit, and
// one fewer than the run's instruction budget, so that the run's last
// instruction is the interpreter's, which ends the run.
uint32_t TurboBudget(const APU_t* apu) {
  const ZEM_VORN* chip = apu->mfc ? apu->mfc->chip : nullptr;
  uint64_t budget = chip ? chip->spu_fast_adv_limit : 0;
  // With a budget of 10 and a chip limit of 100, frames may run 9. A budget of 1 gives 0, which
  // sends the last instruction to the interpreter. Without a step command the budget is near the
  // 64-bit maximum and the chip's limit decides.
  if (apu->run_budget - 1 < budget) budget = apu->run_budget - 1;
  return static_cast<uint32_t>(budget > 0x7fffffff ? 0x7fffffff : budget);
}

// SPU TURBO mode: the SPU's translated frames run from its pc. Gives the
// instructions they ran (counted here as the interpreter counts its own) and
// whether the interpreter steps after them (not when they used the budget).
uint32_t TurboRun(APU_t* apu, bool* step) {
  *step = true;
  GenericMachine* machine = apu->mcm ? apu->mcm->machine : nullptr;
  // Outside TURBO mode nothing runs here and `step` stays true, so the advance job behaves as a
  // plain interpreter loop.
  if (!machine || machine->mode != SIM_MODE_SPU_TURBO) return 0;
  const uint32_t budget = TurboBudget(apu);
  if (!budget) return 0;
  // The hook returns the part of the budget it did not use: 9 given and 2 returned means 7 ran.
  const uint32_t left = Zem_Hooks.spu_turbo.run(apu, budget);
  const uint32_t ran = budget - left;
  apu->total_instruction_count += ran;
  // Taking these off the run's budget keeps the next TurboBudget right: after 9 of 10 it is 1, and
  // the interpreter takes the final instruction.
  apu->run_budget -= ran;
  machine->instruction_count += ran;
  *step = left != 0;
  return ran;
}

// The arguments are evaluated inside the flag test, so SpuName and SpuCycles cost nothing while
// the flag is off.
#define SPU_EVENTS_TRACE(...)                                                                      \
  do {                                                                                             \
    if (DebugFlag_IsOn(DEBUG_SPU_EVENTS)) DEBUG_MESSAGE("SPU_EVENTS", nullptr, nullptr, __VA_ARGS__); \
  } while (0)

}  // namespace

void SPU_NewAdvanceJob(APU_t* apu) {
  // A second call keeps the existing job. Without an mcm, a link or a tsim no job is made, and
  // thawing such an SPU does nothing.
  if (apu->advance_job || !apu->mcm || !apu->mcm->link) return;
  tsim* sim = InstanceLink__GetTsim(apu->mcm->link);
  if (!sim) return;
  char name[64];
  std::snprintf(name, sizeof name, "%s Advance", SpuName(apu));
  apu->advance_job = job_new(sim, name, nullptr, SPU_AdvanceJob, apu);
}

// The job's body never returns; it gives way to the rest of the simulation in its delays and while
// frozen. SPE_DeleteAPU is what ends it.
void SPU_AdvanceJob(void* argument) {
  auto* apu = static_cast<APU_t*>(argument);
  apu->wait_start = 0;
  SPU_EVENTS_TRACE("%s: Restarting SPU Advance job", SpuName(apu));
  for (;;) {
    // The status is read afresh on each pass, since commands and hooks may change it while the job
    // is delayed or frozen.
    const uint32_t status = apu->status;
    if ((status & SPU_RUN) && !(status & SPU_WAITING)) {
      // In SPU TURBO mode translated frames run first; the instructions
      // they ran are counted and charged as stepped ones, and the
      // interpreter steps unless the frames used the whole budget.
      bool step = true;
      const uint32_t ran = TurboRun(apu, &step);
      if (!step) {
        // The frames used the whole budget, so their time is charged without an interpreter step:
        // 9 instructions cost 9 periods.
        current_delay_ticks(SpuPeriod(apu) * ran);
        continue;
      }
      apu->step(apu, 1);
      Zem_Hooks.spu.after_step(apu);
      // With single stepping on, the SPU is stopped after the step, and the next pass finds the
      // run bit as that hook left it.
      if (apu->single_step & 1) Zem_Hooks.spu.stop_with_status(apu, SPU_HALT_SINGLE_STEP, 0);
      if (ran) {
        // The added one is the interpreter's own step: 7 instructions in frames and 1 stepped cost
        // 8 periods.
        current_delay_ticks(SpuPeriod(apu) * (ran + 1));
        continue;
      }
    } else {
      // A plainly stopped SPU gets no start time, so its idle time is not counted as a stall; one
      // with the run or wait bit set does.
      if (status & (SPU_RUN | SPU_WAITING)) apu->wait_start = SpuCycles(apu);
      SPU_EVENTS_TRACE("%s: SPU Advance job is waiting at %lld", SpuName(apu), static_cast<long long>(SpuCycles(apu)));
      // The job must be marked frozen before it waits, because SPU_ThawAdvanceJob clears that mark
      // to let it go on.
      job_set_frozen(apu->advance_job, 1);
      job_wait_thawed(apu->advance_job);
      SPU_EVENTS_TRACE("%s: SPU Advance job resumes at %lld", SpuName(apu), static_cast<long long>(SpuCycles(apu)));
      if (apu->wait_start) {
        const uint64_t elapsed = SpuCycles(apu) - apu->wait_start;
        apu->stall_cycles[0] += elapsed;
        // The first counter takes stalls under any model; the other two count only under the
        // pipeline model while its measuring is not paused.
        if (apu->step == Zem_Hooks.spu.pipeline_step && !apu->pipeline.perf_paused) {
          apu->stall_cycles[1] += elapsed;
          apu->stall_cycles[2] += elapsed;
        }
        apu->wait_start = 0;
      }
    }
    // One period passes after a step that no frames preceded, and also after a wake-up, before the
    // status is looked at again.
    current_delay_ticks(SpuPeriod(apu));
  }
}

void SPU_ThawAdvanceJob(APU_t* apu) {
  if (apu->advance_job) job_set_frozen(apu->advance_job, 0);
}

void SPU_ResumeAdvanceJob(APU_t* apu) { SPU_ThawAdvanceJob(apu); }

// A wait_start of 0 means that no wait is being timed; the advance job sets and clears it.
uint64_t SPU_ElapsedCycles(APU_t* apu) { return apu->wait_start ? SpuCycles(apu) - apu->wait_start : 0; }

void SPU_NotifyStart(APU_t* apu) {
  if (DebugFlag_IsOn(DEBUG_SPU_STATUS)) DEBUG_MESSAGE("SPU_STATUS", nullptr, nullptr, "%s: Started", SpuName(apu));
  FireSpuTrigger("SPU_START", apu);
  // The job is thawed after the trigger has been raised. Callers must have set the run bit, or the
  // job would soon freeze itself again.
  SPU_ThawAdvanceJob(apu);
}

void SPU_NotifyStop(APU_t* apu) {
  if (DebugFlag_IsOn(DEBUG_SPU_STATUS))
    DEBUG_MESSAGE("SPU_STATUS", nullptr, nullptr, "%s: Halted. Instruction count: %lld", SpuName(apu),
                  static_cast<long long>(apu->total_instruction_count + 1));
  FireSpuTrigger("SPU_STOP", apu);
}

void SPU_FireChannelStallStop(APU_t* apu) {
  // Clearing the flag before the trigger fires means that one stall gives one event, even if this
  // is called again from the trigger.
  if (!apu->chan_wait) return;
  apu->chan_wait = 0;
  FireSpuTrigger("SPE_CHANNEL_STALL_STOP", apu);
}

void SPU_SetModel(APU_t* apu, int model) {
  const ZemSpuHooks& h = Zem_Hooks.spu;
  switch (model) {
    case SPU_MODEL_INSTRUCTION:
      apu->step = h.instruction_step;
      apu->report = h.count_report;
      break;
    case SPU_MODEL_PIPELINE:
      // Choosing the pipeline model again keeps its state; a real switch flushes what the pipeline
      // held and asks for a reset on the next run.
      if (apu->step != h.pipeline_step) {
        apu->step = h.pipeline_step;
        apu->report = h.pipeline_report;
        h.pipeline_flush(apu, "model mode change");
        apu->reset_on_next_run = 1;
      }
      break;
    case SPU_MODEL_FAST:
      apu->step = h.fast_step;
      apu->report = h.count_report;
      break;
    default:
      WARNING(2, "SPU_SetModel attempt to set bogus model %d", model);
      // Returning here leaves the step and report functions and the model number as they were, so
      // they still agree.
      return;
  }
  apu->model = static_cast<uint8_t>(model);
}

void SPU_SetModelAll(GenericMachine* machine, int mode) {
  if (!machine) return;
  if (!machine->mcms) {
    FATAL_ERROR(__FILE__, __LINE__, "bad mcm number: %d", 0);
    return;
  }
  const int model = mode == kCycleMode ? SPU_MODEL_PIPELINE : (mode == kFastMode ? SPU_MODEL_FAST : SPU_MODEL_INSTRUCTION);
  for (int m = 0; m < machine->mcm_count; ++m) {
    // An empty mcm slot or one without a chip is passed over, as is an SPE without an SPU.
    const ZEM_VORN* chip = machine->mcms[m] ? machine->mcms[m]->chip : nullptr;
    for (int s = 0; chip && s < ZEM_VORN_SPE_Count(chip); ++s)
      if (APU_t* apu = chip->spes[s].spu) SPU_SetModel(apu, model);
  }
}

APU_t* ZEM_VORN_SPU(const ZEM_VORN* chip, int spe) {
  if (!chip || !chip->spes || spe < 0 || spe >= chip->number_of_spes) return nullptr;
  return chip->spes[spe].spu;
}

uint32_t ZEM_VORN_SPU_Status(const ZEM_VORN* chip, int spe) {
  const APU_t* apu = ZEM_VORN_SPU(chip, spe);
  return apu ? apu->status : 0;
}

// When the SPU module is absent or the allocation fails, the SPE is left without a new SPU, so
// callers must allow for a null spe->spu.
void SPE_CreateAPU(SPE_t* spe, ZEM_VORN* chip, int index, uint32_t version) {
  if (!Zem_Hooks.spu.present()) return;
  // Its own pages: given back as the process ends, they go with it.
  auto* apu = static_cast<APU_t*>(Tracked_Calloc_Pages(sizeof(APU_t), sizeof(APU_t), "APU_t", __FILE__, __LINE__));
  if (!apu) return;
  std::snprintf(apu->name, sizeof apu->name, "SPU%d", index);
  apu->index = static_cast<uint32_t>(index);
  apu->mcm = chip->mcm;
  apu->mfc = spe->mfc;
  apu->version = version;
  // Both links, from the SPE and from its MFC, are in place before init runs, and so are the name
  // and mcm that the job's name is built from.
  spe->spu = apu;
  if (spe->mfc) spe->mfc->spu = apu;
  Zem_Hooks.spu.init(apu);
  SPU_NewAdvanceJob(apu);
}

void SPE_DeleteAPU(SPE_t* spe) {
  APU_t* apu = spe->spu;
  if (!apu) return;
  Zem_Hooks.spu.remove(apu);
  Zem_Hooks.spu_turbo.release(apu);
  // The job holds the record as its argument, so it has to go before the pages are freed.
  if (apu->advance_job) job_delete(apu->advance_job);
  Tracked_Free_Pages(apu, __FILE__, __LINE__);
  spe->spu = nullptr;
}
