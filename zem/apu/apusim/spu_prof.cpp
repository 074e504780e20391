// The profiling checkpoint.
#include "zem/apu/apusim/spu_prof.h"

#include <cstdio>
#include <string>

#include "common/machines/machine/generic_machine.h"
#include "common/tcl/core/triggers.h"
#include "zem/apu/apusim/spu_state.h"

// Reports profiling checkpoints by raising a Tcl association trigger that names the machine, chip
// and SPU, after an optional line of counters.
int SPU_FireTrigger(const char* event, const APU_t* apu) {
  const GenericMachine* m = SPU_Machine(apu);
  const std::string mcm = std::to_string(SPU_McmNumber(apu));
  const std::string spu = std::to_string(apu->index);
  return Raise_Assoc_Trigger_Words(event, {"sim", m && m->name ? m->name : "", "mcm", mcm, "spu", spu});
}

// The trigger is raised whether or not printing is on, but p.checkpoint changes only with
// printing.
void SPU_ProfCheckpoint(APU_t* apu, uint32_t n) {
  SPU_PipelineState& p = apu->pipeline;
  if (p.checkpoint_print) {
    std::fprintf(apu->out ? apu->out : stderr, "SPU%d: CP%d, %lld(%lld), %lld\n", static_cast<int>(apu->index),
                 static_cast<int>(n), static_cast<long long>(apu->performance_inst_count),
                 static_cast<long long>(apu->performance_inst_count - apu->nop_inst_count),
                 static_cast<long long>(p.performance_cycle_count));
    p.checkpoint = n;
  }
  SPU_FireTrigger("SPU_PROF", apu);
  // Checkpoints 0, 30 and 31 leave the user mark alone. It is set after the trigger, whose
  // procedure still finds the previous value.
  if (n != 0 && n != 30 && n != 31) p.user_checkpoint = n;
}
