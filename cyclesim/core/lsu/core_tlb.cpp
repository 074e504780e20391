// The core's TLB manager: its record, construction and teardown.
#include "cyclesim/core/lsu/core_tlb.h"

#include "common/machines/machine/generic_machine.h"
#include "common/processor/core/processor.h"
#include "common/tsim/src/tsim.h"
#include "common/utils/tracked_alloc.h"
#include "cyclesim/core/core_config.h"
#include "cyclesim/core/core_state.h"
#include "cyclesim/core/core_pipeline.h"

// Builds and tears down the record through which a core's ERAT misses are served: two slot arrays,
// the job that scans them, the walk port and the two counters that job waits on. Creation
// publishes the finished record in the processor's cycle-level state, and destruction finds it
// only there.
TlbManager* TlbManager_create(GenericMachine* machine, ProcessorState* processor, CycleCoreConfig* c) {
  tsim* sim = Machine_GetProcessorTsim(machine, processor);
  auto* m = static_cast<TlbManager*>(Tracked_Calloc(sizeof(TlbManager), sizeof(TlbManager), "TlbManager", __FILE__, __LINE__));
  m->config = c;
  m->processor = processor;
  m->num_ierat_slots = c->max_ierat_misses;
  m->num_derat_slots = c->max_derat_misses;
  const size_t e = sizeof(TlbQElm);
  // One element is requested even for a miss limit of zero; the count stays 0, so scans skip the
  // array.
  m->ierat_slots = static_cast<TlbQElm*>(
      Tracked_Calloc(e * (m->num_ierat_slots ? m->num_ierat_slots : 1), e, "TlbQElm", __FILE__, __LINE__));
  m->derat_slots = static_cast<TlbQElm*>(
      Tracked_Calloc(e * (m->num_derat_slots ? m->num_derat_slots : 1), e, "TlbQElm", __FILE__, __LINE__));
  m->job = job_new(sim, "TLB-access", nullptr, TlbManager_access_job, m);
  Machine_RegisterJob(machine, m->job);
  m->access = counter_new(sim, "tlb-access");
  counter_set(m->access, 1);
  m->walk_port = port_new_limit(sim, TlbManager_walk, sizeof(TlbWalkMsg), c->max_tlb_walks);
  m->walk = counter_new(sim, "tlb-walk");
  // Starts at minus the walk limit, e.g. -4 for four walks; the access job waits only while it is
  // above zero.
  counter_set(m->walk, -static_cast<int32_t>(c->max_tlb_walks));
  if (processor && processor->cycle_core) static_cast<CycleCoreState*>(processor->cycle_core)->tlb = m;
  return m;
}

void TlbManager_destroy(ProcessorState* processor) {
  auto* core = processor ? static_cast<CycleCoreState*>(processor->cycle_core) : nullptr;
  TlbManager* m = core ? core->tlb : nullptr;
  if (!m) return;
  core->tlb = nullptr;
  counter_delete_force(m->walk);
  port_delete(m->walk_port);
  counter_delete_force(m->access);
  // The job and the walk port go before the slot arrays, since both work on pointers into them.
  job_delete(m->job);
  Tracked_Free(m->derat_slots, __FILE__, __LINE__);
  Tracked_Free(m->ierat_slots, __FILE__, __LINE__);
  Tracked_Free(m, __FILE__, __LINE__);
}
