// TEMPORARY: see pipeline_standin.h.
#include "cyclesim/core/pipeline_standin.h"

#include "common/processor/iopdesc.h"
#include "common/tsim/src/tsim.h"
#include "cyclesim/core/core_pipeline.h"

// Parks the job that runs it: the freeze is set again before each wait, so the loop never returns.
void pipeline_standin_stage(void*) {
  tsim_job* self = tsim_current_job();
  for (;;) {
    job_set_frozen(self, 1);
    job_wait_thawed(self);
  }
}

void* pipeline_standin_tlb_walk(tsim_port*, void*) { return nullptr; }
