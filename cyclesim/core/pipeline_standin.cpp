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

// until commit lands: IOP_free
void IOP_free(CoreIOP* op) {
  if (!op) return;
  if (op->iop) IOPDesc_Free(op->iop);
  CoreIOP_release(op);
}

// until commit lands: CycleCore_flush_fetch_side
void CycleCore_flush_fetch_side(CycleThreadState*) {}

// until translation misses land: TlbManager_request_ierat
int TlbManager_request_ierat(TlbManager*, IOPDesc*, int) { return 0; }

// until the load/store unit lands: SHL_notify
void SHL_notify(CycleThreadState*, uint64_t) {}
