// TEMPORARY: see pipeline_standin.h.
#include "cyclesim/core/pipeline_standin.h"

#include "common/tsim/src/tsim.h"
#include "cyclesim/core/core_pipeline.h"

void pipeline_standin_stage(void*) {
  tsim_job* self = tsim_current_job();
  for (;;) {
    job_set_frozen(self, 1);
    job_wait_thawed(self);
  }
}

void* pipeline_standin_tlb_walk(tsim_port*, void*) { return nullptr; }

// until issue lands: IssueQueue_insert
void IssueQueue_insert(CoreIOP*) {}

// until issue lands: IOP_source_ready
void IOP_source_ready(CoreIOP*, uint32_t, uint64_t, CycleCoreConfig*) {}

// until issue lands: RenameRec_wake
void RenameRec_wake(MapReg*) {}

// until lsu lands: MMU_LRQ_insert
void MMU_LRQ_insert(MMU*, CoreIOP*) {}

// until lsu lands: MMU_SRQ_insert
void MMU_SRQ_insert(MMU*, CoreIOP*) {}

// until commit lands: IOP_complete
void IOP_complete(CoreIOP*, int, uint64_t) {}

// until commit lands: CycleCore_flush
void CycleCore_flush(CycleThreadState*, uint64_t, uint64_t, int) {}
