// The pipeline model's counters, one field each.
#include "zem/apu/apusim/spu_raw_stats.h"

#include <tcl.h>

#include <cstdio>

#include "zem/apu/apu_record.h"
#include "zem/apu/apusim/spu_hazmat.h"
#include "zem/apu/apusim/spu_pipeline.h"

namespace {

// Renders the pipeline counters as text and appends them, field by field, to the Tcl interpreter's
// result. SPU_AppendRawStats formats single counters through this helper and per-unit counters
// through UnitField. Some values come from the SPU record and others from the pipeline model, so
// without a model the latter read as zero while the former stay real. Every field ends in a space,
// which keeps neighbouring names and values apart.
void Field(Tcl_Interp* interp, const char* format, long long value) {
  char text[128];
  std::snprintf(text, sizeof text, format, value);
  Tcl_AppendResult(interp, text, static_cast<char*>(nullptr));
}

// The unit's name becomes the front of the field name. The text is cut at 127 characters if a name
// is too long.
void UnitField(Tcl_Interp* interp, const char* format, const char* unit, long long value) {
  char text[128];
  std::snprintf(text, sizeof text, format, unit, value);
  // The argument list ends at a null pointer. The cast gives it the character pointer type, since
  // a variadic call does not convert it.
  Tcl_AppendResult(interp, text, static_cast<char*>(nullptr));
}

}  // namespace

void SPU_AppendRawStats(Tcl_Interp* interp, APU_t* apu) {
  // The zeroed set is static, so the reference below stays valid and the same fields appear with
  // or without a model.
  static const SPU_PipeCounters kNone{};
  const SPU_PipeModel* p = SPU_Pipe(apu);
  const SPU_PipeCounters& c = p ? p->c : kNone;
  // The counters are unsigned, and the cast matches them to the %lld in the formats.
  const auto ll = [](uint64_t v) { return static_cast<long long>(v); };
  Field(interp, "total_cycle_count             %lld ", ll(p ? p->total_cycle_count : 0));
  Field(interp, "total_instruction_count       %lld ", ll(apu->total_instruction_count));
  Field(interp, "performance_inst_count        %lld ", ll(apu->performance_inst_count));
  Field(interp, "performance_cycle_count       %lld ", ll(apu->pipeline.performance_cycle_count));
  Field(interp, "branch_taken                  %lld ", ll(apu->branch_taken));
  Field(interp, "branch_not_taken              %lld ", ll(apu->branch_not_taken));
  Field(interp, "hint_instructions             %lld ", ll(c.hint_instructions));
  Field(interp, "ls_contention                 %lld ", ll(c.ls_contention));
  // This field is present only with the feature on, so a reader should find fields by name and not
  // by position.
  if (SPU_PipeFeature(SPU_FEATURE_SBI_CONTEND_LS)) Field(interp, "sbi_contention                %lld ", ll(c.sbi_contention));
  Field(interp, "single_cycle                %12lld ", ll(c.single_cycle));
  Field(interp, "sp_issue_block              %12lld ", ll(c.sp_issue_block));
  Field(interp, "dp_issue_block              %12lld ", ll(c.dp_issue_block));
  Field(interp, "dual_cycle                  %12lld ", ll(c.dual_cycle));
  Field(interp, "src0_dep_cycle              %12lld ", ll(c.src0_dep_cycle));
  Field(interp, "nop_inst_count              %12lld ", ll(apu->nop_inst_count));
  Field(interp, "nop_cycle                   %12lld ", ll(c.nop_cycle));
  Field(interp, "branch_stall_cycles         %12lld ", ll(c.branch_stall_cycles));
  Field(interp, "prefetch_miss_stall_cycles  %12lld ", ll(c.prefetch_miss_stall_cycles));
  Field(interp, "sp_flop                     %12lld ", ll(c.sp_flop));
  Field(interp, "dp_flop                     %12lld ", ll(c.dp_flop));
  Field(interp, "flushes                     %12lld ", ll(c.flushes));
  // Each unit adds three fields, in table order. The same index selects the name and the counters,
  // so both must keep one order.
  for (int u = 0; u < SPU_PIPE_UNITS; ++u) {
    const char* name = SPU_PipeUnitTable[u].name;
    UnitField(interp, "%s_inst_count     %12lld ", name, ll(c.inst_count[u]));
    UnitField(interp, "%s_dep_stall_cycles     %12lld ", name, ll(c.dep_stall[u]));
    UnitField(interp, "%s_iss_stall_cycles     %12lld ", name, ll(c.iss_stall[u]));
  }
  Field(interp, "pipe_dep_stall_cycles     %12lld ", ll(c.pipe_dep_stall_cycles));
  Field(interp, "fp_resource_conflict_stall_cycles   %12lld ", ll(c.fp_resource_conflict_stall_cycles));
  Field(interp, "hint_stall_cycles                   %12lld ", ll(c.hint_stall_cycles));
  Field(interp, "siss_stall_cycles                   %12lld ", ll(c.siss_stall_cycles));
  Field(interp, "channel_stall_cycles                %12lld ", ll(c.channel_stall_cycles));
  Field(interp, "init_cycles                         %12lld ", ll(c.init_cycles));
}
