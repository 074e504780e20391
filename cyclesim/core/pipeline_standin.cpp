// TEMPORARY: see pipeline_standin.h.
#include "cyclesim/core/pipeline_standin.h"

#include "common/tsim/src/tsim.h"

void pipeline_standin_stage(void*) {
  tsim_job* self = tsim_current_job();
  for (;;) {
    job_set_frozen(self, 1);
    job_wait_thawed(self);
  }
}

void* pipeline_standin_tlb_walk(tsim_port*, void*) { return nullptr; }

#include "cyclesim/core/core_pipeline.h"

// until DISPATCH lands: FuseQ_release
void FuseQ_release(MapReg*, CycleCoreConfig*) {}

// until LSU lands: MMU_send_to_lsu
void MMU_send_to_lsu(MMU*, IssueQElm*, int) {}
// until LSU lands: MMU_store_data_ready
void MMU_store_data_ready(MMU*, CoreIOP*) {}
// until LSU lands: MMU_SRQ_drain_wait
void MMU_SRQ_drain_wait(MMU*, CoreIOP*) {}
// until LSU lands: MMU_LRQ_delete
void MMU_LRQ_delete(MMU*, MemOP*) {}
// until LSU lands: MMU_SRQ_delete_release
void MMU_SRQ_delete_release(MMU*, MemOP*) {}

// until COMMIT lands: IOP_complete
void IOP_complete(CoreIOP*, CycleCoreConfig*, uint64_t) {}
// until COMMIT lands: CycleCore_flush
void CycleCore_flush(CycleThreadState*, uint64_t, uint64_t, int) {}
// until COMMIT lands: CycleCore_flush_now
void CycleCore_flush_now(CycleThreadState*, uint64_t, uint64_t, int) {}
