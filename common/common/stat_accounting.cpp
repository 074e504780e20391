// Statistics accounting centres: start-up, process switches and release.
#include "common/common/stat_accounting.h"

#include <cstdint>

#include "common/common/stats_control.h"
#include "common/common/trackpid.h"
#include "common/common/zorva_stats.h"
#include "common/processor/ppc_stat.h"
#include "common/processor/processor.h"
#include "common/processor/reg_override.h"
#include "common/processor/translate.h"
#include "common/tsim/src/tsim.h"

void ST_InitRoot() {
  ST_Register_Cpu_Events();
  Register_TLB_Miss_Event();
  if (!ST_Root) ST_Root = ST_AC_Create("root", nullptr);
  // Counting costs time on every instruction; it starts when asked for.
  Stats_Enabled = 0;
}

void ST_Quit() {
  ST_FreeEvents();
  ST_AC_s* root = ST_Root;
  ST_Root = nullptr;
  ST_AC_Delete(root);
}

void ST_SwitchProcess(ThreadState* thread, int pid) {
  if (!thread) return;
  tsim_job* job = tsim_current_job();
  if (!job) job = thread->job;
  if (!job) return;
  ST_AC_s* centre = nullptr;
  if (trackpid_s* tracked = Track_PID_Find(pid))
    centre = tracked->centre;
  else if (thread->processor)
    centre = thread->processor->accounting;
  ST_Module_Set_Data(job, reinterpret_cast<uintptr_t>(centre));
}
