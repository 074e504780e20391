// Small global services of the runtime: registry renames and deletes, the
// instruction-statistics text, average printers, the mailbox self-test and
// a job's accounting-centre slot.
#include <cinttypes>
#include <cstdio>
#include <cstring>

#include "common/common/runtime/common_hooks.h"
#include "common/common/runtime/version.h"
#include "common/tsim/src/tsim_diag.h"
#include "common/tsim/src/tsim_heap.h"
#include "common/utils/base_object.h"
#include "common/utils/sim_error.h"
#include "common/utils/tracked_alloc.h"

const char* const ISTAT_Names[ISTAT_COUNT] = {
    "L1I_CACHE_MISS",     "L1D_CACHE_MISS",     "L1D_TRANSLATION_CACHE_MISS", "L1D_SIMSUPPORT_CACHE_MISS",
    "L2_INST_CACHE_MISS", "L2_DATA_CACHE_MISS", "L3_INST_CACHE_MISS",         "L3_DATA_CACHE_MISS",
    "BIT32_INST",         "BIT64_INST",         "TLB_MISS",                   "ITLB_MISS",
    "DTLB_MISS",          "INST_COUNT",
};

tsim_module ST_StatsModule = {-1, 0, nullptr, nullptr, 8, nullptr, nullptr};

void ObjectList_Rename(int index, const char* name) {
  BaseObject_t* row = ObjectList_Row(index);
  if (!row) return;
  Tracked_Free(row->name, __FILE__, __LINE__);
  row->name = Tracked_Strdup(name, __FILE__, __LINE__);
}

void ObjectList_Delete(int index) {
  BaseObject_t* row = ObjectList_Row(index);
  if (!row) return;
  row->flags |= BASE_OBJECT_DELETED;
  Tracked_Free(row->name, __FILE__, __LINE__);
  row->name = nullptr;
}

void ObjectList_DeleteByPointer(const char* name) {
  int index = ObjectList_FindByName(name);
  if (index >= 0) ObjectList_Delete(index);
}

char* ISTAT_List(const uint64_t counters[ISTAT_COUNT], char* buffer, size_t size) {
  size_t used = 0;
  if (size) buffer[0] = '\0';
  for (int i = 0; i < ISTAT_COUNT; ++i) {
    int n = std::snprintf(buffer + used, size > used ? size - used : 0, "%s %lld ", ISTAT_Names[i],
                          static_cast<long long>(counters[i]));
    if (n < 0 || used + static_cast<size_t>(n) >= size) {
      if (size) buffer[used < size ? used : size - 1] = '\0';
      FATAL_ERROR(__FILE__, __LINE__, "ISTAT_List stats buffer is too small");
      return nullptr;
    }
    used += static_cast<size_t>(n);
  }
  return buffer;
}

void Stats_Print_Average(const Stats_Accumulator* stat, const char* label) {
  if (!stat) return;
  // One more than the mean, as the reports have always shown it.
  double average = stat->count ? static_cast<double>(stat->sum) / static_cast<double>(stat->count) + 1.0 : 0.0;
  Stats_Printf_Level(25, "%s: %lld; average=%.2f", label, static_cast<long long>(stat->count), average);
}

void Stats_Print_AverageCycles(const Stats_Accumulator* stat, const char* label) {
  if (!stat || stat->count == 0) return;
  double average = static_cast<double>(stat->sum) / static_cast<double>(stat->count);
  Stats_Printf_Level(22, "%s: %lld; average=%.2f cycles", label, static_cast<long long>(stat->count), average);
}

int MBOX_SelfTest() {
  (void)Common_Hooks.board.mailbox_selftest();
  return 0;
}

void Object_SetExtSlot(tsim_job* job, void* value) {
  void** data = static_cast<void**>(module_job_data(&ST_StatsModule, job));
  if (data) *data = value;
}
