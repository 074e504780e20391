// SPR overrides: an embedding program takes over the mfspr and mtspr of
// chosen SPR numbers; the statistics module's per-job word.
#include "common/processor/core/registers/reg_override.h"

#include <cstdio>

#include "common/processor/core/processor.h"
#include "common/processor/core/registers/spr.h"
#include "common/tsim/src/tsim.h"
#include "common/utils/sim_error.h"

// The source position the two consistency reports name.
static const char kOverrideSource[] = "common/processor/reg_override";

reg_desc_table_entry* SPR_Get_ValidRtde(ProcessorState* processor, int number) {
  SPR_Entry* entry = SPR_Lookup(processor, number);
  if (!entry) return nullptr;
  if (!entry->defined) {
    char name[32];
    std::snprintf(name, sizeof name, "bogus_spr_%d", number);
    // No functions: both privilege levels stay 0 (hypervisor state needed).
    Define_SPR(processor, number, 0, name, 8, nullptr, 0, nullptr, 0, nullptr, nullptr);
  }
  if (!entry->description) {
    FATAL_ERROR(kOverrideSource, 48, "SPR_Get_ValidRtde: internal error.  spre->rdte should not be NULL here!");
    return nullptr;
  }
  if (!entry->defined) {
    FATAL_ERROR(kOverrideSource, 50, "SPR_Get_ValidRtde: spre is invalid for %d (should not be the case)", number);
    return nullptr;
  }
  return entry->description;
}

void Register_Alternative_Write_SPR(ProcessorState* processor, int number, Alternative_Write_SPR_Fn function,
                                    void* argument) {
  reg_desc_table_entry* description = SPR_Get_ValidRtde(processor, number);
  if (!description) {
    WARNING(2, "Register_Alternative_Write_SPR number %d is not a known spr for %s", number,
            processor && processor->name ? processor->name : "");
    return;
  }
  description->alternative_write_spr = function;
  description->alternative_write_argument = argument;
  INFO("Register_Alternative_Write_SPR (%d): rdte->alternative_write_spr = <%p>", number,
       reinterpret_cast<void*>(function));
}

void Register_Alternative_Read_SPR(ProcessorState* processor, int number, Alternative_Read_SPR_Fn function,
                                   void* argument) {
  reg_desc_table_entry* description = SPR_Get_ValidRtde(processor, number);
  if (!description) {
    WARNING(2, "Register_Alternative_Read_SPR number %d is not a known spr for %s", number,
            processor && processor->name ? processor->name : "");
    return;
  }
  description->alternative_read_spr = function;
  description->alternative_read_argument = argument;
  INFO("Register_Alternative_Read_SPR (%d): rdte->alternative_read_spr = <%p>", number,
       reinterpret_cast<void*>(function));
}

// ---------------------------------------------------------------------------
// The statistics module: one word of data per job, the job's accounting
// centre. The lookup is on the path of every charged instruction, so the
// common case reads the job's module table directly.

namespace {
tsim_module g_stats_module = {-1, 0, nullptr, nullptr, sizeof(uintptr_t), nullptr, nullptr};
}  // namespace

uintptr_t ST_Module_Data(tsim_job* job) {
  if (!job) return 0;
  const int32_t index = g_stats_module.index;
  if (index >= 0 && static_cast<uint32_t>(index) < job->module_count && job->modules.data) {
    auto* data = reinterpret_cast<uintptr_t*>(reinterpret_cast<void**>(job->modules.data)[index]);
    if (data) return *data;
  }
  auto* data = static_cast<uintptr_t*>(module_job_data(&g_stats_module, job));
  return data ? *data : 0;
}

uint64_t ST_Module_Data_Epoch = 0;

void ST_Module_Set_Data(tsim_job* job, uintptr_t value) {
  if (!job) return;
  ++ST_Module_Data_Epoch;
  if (auto* data = static_cast<uintptr_t*>(module_job_data(&g_stats_module, job))) *data = value;
}
