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

// until fetch lands: CycleCore_redirect_fetch
void CycleCore_redirect_fetch(CycleThreadState*, uint64_t) {}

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

// until lsu lands: MMU_LRQ_commit
void MMU_LRQ_commit(MMU*, CoreIOP*) {}

// until lsu lands: MMU_MOP_free
void MMU_MOP_free(MMU*, MemOP*) {}

// until lsu lands: MMU_reissue
void MMU_reissue(MMU*, MemOP*, int) {}

// until lsu lands: MMU_send_to_lsu
void MMU_send_to_lsu(MMU*, IssueQElm*, int) {}
