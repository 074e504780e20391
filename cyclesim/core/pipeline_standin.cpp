// TEMPORARY: see pipeline_standin.h.
#include "cyclesim/core/pipeline_standin.h"

#include "common/processor/iopdesc.h"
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

// until issue lands: IssueQueue_reissue
void IssueQueue_reissue(CoreIOP*, uint64_t, int) {}
// until issue lands: IssueQueue_releaser_schedule
void IssueQueue_releaser_schedule(CycleCoreState*, IssueQElm*, uint64_t, int) {}
// until issue lands: IOP_unwake_load
void IOP_unwake_load(CoreIOP*) {}
// until issue lands: IOP_load_data_time
void IOP_load_data_time(CoreIOP*, uint64_t, CycleCoreConfig*) {}
// until issue lands: IOP_complete_in_lsu
void IOP_complete_in_lsu(IssueQElm*, CoreIOP*, CycleCoreConfig*) {}
// until issue lands: IssueQueue_insert
void IssueQueue_insert(CoreIOP*) {}

// until issue lands: IOP_source_ready
void IOP_source_ready(CoreIOP*, uint32_t, uint64_t, CycleCoreConfig*) {}

// until issue lands: RenameRec_wake
void RenameRec_wake(MapReg*) {}

// until issue lands: IssueQueue_flush
void IssueQueue_flush(InstIssueQ*, CycleThreadState*, uint64_t, int) {}

// until issue lands: ExecuteQueue_flush
void ExecuteQueue_flush(InstExecuteQ*, CycleThreadState*, uint64_t) {}

// until issue lands: LSExecuteQueue_flush
void LSExecuteQueue_flush(LSExecuteQ*, CycleThreadState*, uint64_t) {}

// until issue lands: IssueQueue_remove_iop
void IssueQueue_remove_iop(CoreIOP*) {}

// until issue lands: CycleThread_flush_job
void CycleThread_flush_job(void* unit) { pipeline_standin_stage(unit); }

