// Processor statistics: the per-thread record, its reports and reset, and
// the processor's statistics event.
#include "common/processor/core/run/ppc_stat.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <initializer_list>

#include "common/common/runtime/trackpid.h"
#include "common/common/runtime/zorva_stats.h"
#include "common/processor/core/processor.h"
#include "common/processor/core/registers/reg_override.h"
#include "common/tsim/src/tsim.h"
#include "common/utils/bit_utils.h"
#include "common/utils/debug_flags.h"
#include "common/utils/sim_error.h"
#include "common/utils/tracked_alloc.h"

int64_t ST_Cpu_Instruction_Complete_Id = -1;

namespace {

using ll = long long;

// The slots added into the instruction total, in the report's order of
// the definition (branches enter as taken plus fall-through).
constexpr int kInstructionSlots[] = {
    PPCSTAT_DATA_LOADS,       PPCSTAT_DATA_STORES,          PPCSTAT_FP_LOADS,         PPCSTAT_FP_STORES,
    PPCSTAT_VMX32_LOADS,      PPCSTAT_VMX32_STORES,         PPCSTAT_ALU_OPS,          PPCSTAT_FP_OPS,
    PPCSTAT_FP_FMA,           PPCSTAT_TAKEN_BRANCHES,       PPCSTAT_FALL_THROUGH_BRANCHES, PPCSTAT_SPR_MOVES,
    PPCSTAT_VMX32_OPS,        PPCSTAT_VMX32_FP_OPS,         PPCSTAT_VMX32_FP_FMA,     PPCSTAT_VMX_FAKE_2DP_OPS,
    PPCSTAT_VMX_FAKE_2DP_FMA, PPCSTAT_VMX_FAKE_4DP_OPS,     PPCSTAT_VMX_FAKE_4DP_FMA,
};

// The "Absolutes" lines after the instruction total, in print order.
struct NamedSlot {
  const char* format;
  int slot;
};
constexpr NamedSlot kAbsolutesHead[] = {
    {"  ALU ops : %lld\n", PPCSTAT_ALU_OPS},           {"  FP ops : %lld\n", PPCSTAT_FP_OPS},
    {"  FP FMA : %lld\n", PPCSTAT_FP_FMA},             {"  FP loads : %lld\n", PPCSTAT_FP_LOADS},
    {"  FP stores : %lld\n", PPCSTAT_FP_STORES},       {"  SPR moves : %lld\n", PPCSTAT_SPR_MOVES},
    {"  Data loads : %lld\n", PPCSTAT_DATA_LOADS},     {"  Data stores : %lld\n", PPCSTAT_DATA_STORES},
    {"  VMX32 ops : %lld\n", PPCSTAT_VMX32_OPS},       {"  VMX32 FP ops : %lld\n", PPCSTAT_VMX32_FP_OPS},
    {"  VMX32 FP FMA : %lld\n", PPCSTAT_VMX32_FP_FMA}, {"  VMX32 loads : %lld\n", PPCSTAT_VMX32_LOADS},
    {"  VMX32 stores : %lld\n", PPCSTAT_VMX32_STORES},
};
constexpr NamedSlot kAbsolutesTail[] = {
    {"  Unconditional branches : %lld\n", PPCSTAT_UNCONDITIONAL_BRANCHES},
    {"  Conditional branches : %lld\n", PPCSTAT_CONDITIONAL_BRANCHES},
    {"  Taken branches (includes Unconditional) : %lld\n", PPCSTAT_TAKEN_BRANCHES},
    {"  Fall-through branches : %lld\n", PPCSTAT_FALL_THROUGH_BRANCHES},
    {"  Condition register logical ops : %lld\n", PPCSTAT_CR_LOGICAL_OPS},
};

// The exception lines, in print order.
constexpr NamedSlot kExceptions[] = {
    {"  Delivered              : %lld\n", PPCSTAT_DELIVERED},
    {"  Program Raised         : %lld\n", PPCSTAT_PROGRAM_RAISED},
    {"  DABR Raised            : %lld\n", PPCSTAT_DABR_RAISED},
    {"  IABR Raised            : %lld\n", PPCSTAT_IABR_RAISED},
    {"  Single Step Raised     : %lld\n", PPCSTAT_SINGLE_STEP_RAISED},
    {"  FP Unavail Raised      : %lld\n", PPCSTAT_FP_UNAVAIL_RAISED},
    {"  VMX Unavail Raised     : %lld\n", PPCSTAT_VMX_UNAVAIL_RAISED},
    {"  System Reset Raised    : %lld\n", PPCSTAT_SYSTEM_RESET_RAISED},
    {"  Machine Check Raised   : %lld\n", PPCSTAT_MACHINE_CHECK_RAISED},
    {"  IPI Raised             : %lld\n", PPCSTAT_IPI_RAISED},
    {"  MER Raised             : %lld\n", PPCSTAT_MER_RAISED},
    {"  Thermal Raised         : %lld\n", PPCSTAT_THERMAL_RAISED},
    {"  DEC Raised             : %lld\n", PPCSTAT_DEC_RAISED},
    {"  HVDEC Raised           : %lld\n", PPCSTAT_HVDEC_RAISED},
    {"  HV Syscall Raised      : %lld\n", PPCSTAT_HV_SYSCALL_RAISED},
    {"  System Error Raised    : %lld\n", PPCSTAT_SYSTEM_ERROR_RAISED},
    {"  Syscall Raised         : %lld\n", PPCSTAT_SYSCALL_RAISED},
    {"  Perf Mon Raised        : %lld\n", PPCSTAT_PERF_MON_RAISED},
    {"  Inst Storage Raised    : %lld\n", PPCSTAT_INST_STORAGE_RAISED},
    {"  Data Storage Raised    : %lld\n", PPCSTAT_DATA_STORAGE_RAISED},
    {"  Alignment Raised       : %lld\n", PPCSTAT_ALIGNMENT_RAISED},
};

// The translation lines: {format, hits slot} (misses follow the hits).
constexpr NamedSlot kTranslation[] = {
    {"  Instruction ERAT: hits=%lld, misses=%lld, miss_rate=%6.3f\n", PPCSTAT_IERAT_HITS},
    {"  Data ERAT: hits=%lld, misses=%lld, miss_rate=%6.3f\n", PPCSTAT_DERAT_HITS},
    {"  Instruction SLB: hits=%lld, misses=%lld, miss_rate=%6.3f\n", PPCSTAT_ISLB_HITS},
    {"  Data SLB: hits=%lld, misses=%lld, miss_rate=%6.3f\n", PPCSTAT_DSLB_HITS},
    {"  Instruction TLB: hits=%lld, misses=%lld, miss_rate=%6.3f\n", PPCSTAT_ITLB_HITS},
    {"  Data TLB: hits=%lld, misses=%lld, miss_rate=%6.3f\n", PPCSTAT_DTLB_HITS},
};

// The export: {format, first slot, second slot or -1}; a sum of slots 25
// and 26 is marked with the second slot -2.
struct ExportRow {
  const char* format;
  int a;
  int b;
};
constexpr int kSumBranches = -2;
constexpr ExportRow kExport[] = {
    {"ALU_ops %lld", PPCSTAT_ALU_OPS, -1},
    {"SPR_moves %lld", PPCSTAT_SPR_MOVES, -1},
    {"FP_ops %lld", PPCSTAT_FP_OPS, -1},
    {"FP_FMA %lld", PPCSTAT_FP_FMA, -1},
    {"FP_loads %lld", PPCSTAT_FP_LOADS, -1},
    {"FP_stores %lld", PPCSTAT_FP_STORES, -1},
    {"Data_loads %lld", PPCSTAT_DATA_LOADS, -1},
    {"Data_stores %lld", PPCSTAT_DATA_STORES, -1},
    {"VMX32_ops %lld", PPCSTAT_VMX32_OPS, -1},
    {"VMX32_FP_ops %lld", PPCSTAT_VMX32_FP_OPS, -1},
    {"VMX32_FP_FMA %lld", PPCSTAT_VMX32_FP_FMA, -1},
    {"VMX32_loads %lld", PPCSTAT_VMX32_LOADS, -1},
    {"VMX32_stores %lld", PPCSTAT_VMX32_STORES, -1},
    {"VMX_FAKE_2DP_ops %lld", PPCSTAT_VMX_FAKE_2DP_OPS, -1},
    {"VMX_FAKE_2DP_FMA %lld", PPCSTAT_VMX_FAKE_2DP_FMA, -1},
    {"VMX_FAKE_4DP_ops %lld", PPCSTAT_VMX_FAKE_4DP_OPS, -1},
    {"VMX_FAKE_4DP_FMA %lld", PPCSTAT_VMX_FAKE_4DP_FMA, -1},
    {"Total_branches %lld", PPCSTAT_TAKEN_BRANCHES, kSumBranches},
    {"Unconditional_branches %lld", PPCSTAT_UNCONDITIONAL_BRANCHES, -1},
    {"Taken_branches %lld", PPCSTAT_TAKEN_BRANCHES, -1},
    {"Fall_through_branches %lld", PPCSTAT_FALL_THROUGH_BRANCHES, -1},
    {"Condition_register_logical_ops %lld", PPCSTAT_CR_LOGICAL_OPS, -1},
    {"IERAT_hits %lld IERAT_misses %lld", PPCSTAT_IERAT_HITS, PPCSTAT_IERAT_MISSES},
    {"DERAT_hits %lld DERAT_misses %lld", PPCSTAT_DERAT_HITS, PPCSTAT_DERAT_MISSES},
    {"ISLB_hits %lld ISLB_misses %lld", PPCSTAT_ISLB_HITS, PPCSTAT_ISLB_MISSES},
    {"DSLB_hits %lld DSLB_misses %lld", PPCSTAT_DSLB_HITS, PPCSTAT_DSLB_MISSES},
    {"ITLB_hits %lld ITLB_misses %lld", PPCSTAT_ITLB_HITS, PPCSTAT_ITLB_MISSES},
    {"DTLB_hits %lld DTLB_misses %lld", PPCSTAT_DTLB_HITS, PPCSTAT_DTLB_MISSES},
};

inline ll S(const PPCStats* s, int slot) { return static_cast<ll>(s->slot[slot]); }

uint64_t Sum(const PPCStats* s, std::initializer_list<int> slots) {
  uint64_t total = 0;
  for (int slot : slots) total += s->slot[slot];
  return total;
}

bool Fake2DP(const PPCStats* s) { return s->slot[PPCSTAT_VMX_FAKE_2DP_OPS] || s->slot[PPCSTAT_VMX_FAKE_2DP_FMA]; }
bool Fake4DP(const PPCStats* s) { return s->slot[PPCSTAT_VMX_FAKE_4DP_OPS] || s->slot[PPCSTAT_VMX_FAKE_4DP_FMA]; }

// Percent as the reports print it (single precision, promoted for printf).
double Pct(uint64_t a, uint64_t b) { return static_cast<double>(Percent(a, b)); }

}  // namespace

void PPCStats_New(ThreadState* thread) {
  if (!thread) return;
  thread->stats = static_cast<PPCStats*>(
      Tracked_Calloc(sizeof(PPCStats), sizeof(PPCStats), "PPCStats", __FILE__, __LINE__));
}

void PPCStats_Free(ThreadState* thread) {
  if (!thread) return;
  if (thread->stats) Tracked_Free(thread->stats, __FILE__, __LINE__);
  thread->stats = nullptr;
}

void PPCStats_Reset(ThreadState* thread) {
  if (thread && thread->stats) std::memset(thread->stats, 0, sizeof(PPCStats));
}

void PPCStats_Count_Slot(ThreadState* thread, int slot) {
  if (thread && thread->stats && slot >= 0 && slot < PPCSTAT_SLOTS) ++thread->stats->slot[slot];
}

uint64_t PPCStats_Instructions(const PPCStats* s) {
  uint64_t total = 0;
  for (int slot : kInstructionSlots) total += s->slot[slot];
  return total;
}

void PPCStats_Print(ThreadState* thread, const PPCStats* s) {
  if (!thread || !s) return;
  const uint64_t instructions = PPCStats_Instructions(s);
  const uint64_t branches = Sum(s, {PPCSTAT_TAKEN_BRANCHES, PPCSTAT_FALL_THROUGH_BRANCHES});

  MESSAGE("\n::::::::::: Stats of Proc %d ::::::::::\n", static_cast<int>(thread->device_number));
  MESSAGE("--------------- Absolutes -------------------------\n");
  MESSAGE("  Instructions : %lld\n", static_cast<ll>(instructions));
  for (const NamedSlot& row : kAbsolutesHead) MESSAGE(row.format, S(s, row.slot));
  if (Fake2DP(s)) {
    MESSAGE("  VMX FAKE 2DP ops : %lld\n", S(s, PPCSTAT_VMX_FAKE_2DP_OPS));
    MESSAGE("  VMX FAKE 2DP FMA : %lld\n", S(s, PPCSTAT_VMX_FAKE_2DP_FMA));
  }
  if (Fake4DP(s)) {
    MESSAGE("  VMX FAKE 4DP ops : %lld\n", S(s, PPCSTAT_VMX_FAKE_4DP_OPS));
    MESSAGE("  VMX FAKE 4DP FMA : %lld\n", S(s, PPCSTAT_VMX_FAKE_4DP_FMA));
  }
  MESSAGE("  Total branches : %lld\n", static_cast<ll>(branches));
  for (const NamedSlot& row : kAbsolutesTail) MESSAGE(row.format, S(s, row.slot));

  MESSAGE("\n----------------Instruction Mix ----------------------------\n");
  MESSAGE("  Percentage ALU ops : %6.3f\n", Pct(s->slot[PPCSTAT_ALU_OPS], instructions));
  MESSAGE("  Percentage FP ops : %6.3f\n", Pct(Sum(s, {PPCSTAT_FP_OPS, PPCSTAT_FP_FMA}), instructions));
  MESSAGE("  Percentage SPR moves : %6.3f\n", Pct(s->slot[PPCSTAT_SPR_MOVES], instructions));
  MESSAGE("  Percentage VMX32 ops : %6.3f\n",
          Pct(Sum(s, {PPCSTAT_VMX32_OPS, PPCSTAT_VMX32_FP_OPS, PPCSTAT_VMX32_FP_FMA}), instructions));
  if (Fake2DP(s)) {
    MESSAGE("  Percentage VMX FAKE 2DP ops : %6.3f\n", Pct(s->slot[PPCSTAT_VMX_FAKE_2DP_OPS], instructions));
    MESSAGE("  Percentage VMX FAKE 2DP FMA : %6.3f\n", Pct(s->slot[PPCSTAT_VMX_FAKE_2DP_FMA], instructions));
  }
  if (Fake4DP(s)) {
    MESSAGE("  Percentage VMX FAKE 4DP ops : %6.3f\n", Pct(s->slot[PPCSTAT_VMX_FAKE_4DP_OPS], instructions));
    MESSAGE("  Percentage VMX FAKE 4DP FMA : %6.3f\n", Pct(s->slot[PPCSTAT_VMX_FAKE_4DP_FMA], instructions));
  }
  MESSAGE("  Percentage Memory Load ops : %6.3f\n",
          Pct(Sum(s, {PPCSTAT_DATA_LOADS, PPCSTAT_FP_LOADS, PPCSTAT_VMX32_LOADS}), instructions));
  MESSAGE("  Percentage Memory Store ops : %6.3f\n",
          Pct(Sum(s, {PPCSTAT_DATA_STORES, PPCSTAT_FP_STORES, PPCSTAT_VMX32_STORES}), instructions));
  MESSAGE("  Percentage Branch ops : %6.3f\n", Pct(branches, instructions));
  MESSAGE("  Percentage Kernel ops : %6.3f\n", Pct(s->slot[PPCSTAT_KERNEL_OPS], instructions));

  MESSAGE("\n---------------- Exceptions ----------------------------\n");
  for (const NamedSlot& row : kExceptions) MESSAGE(row.format, S(s, row.slot));

  MESSAGE("\n----------------Branch Mix ----------------------------\n");
  MESSAGE("  Percentage Unconditional Branches : %6.3f\n", Pct(s->slot[PPCSTAT_UNCONDITIONAL_BRANCHES], branches));
  MESSAGE("    Percentage Conditional Branches : %6.3f\n", Pct(s->slot[PPCSTAT_CONDITIONAL_BRANCHES], branches));
  MESSAGE("          Percentage Taken Branches : %6.3f (%lld/(%lld+%lld))\n",
          Pct(s->slot[PPCSTAT_TAKEN_BRANCHES], branches), S(s, PPCSTAT_TAKEN_BRANCHES),
          S(s, PPCSTAT_TAKEN_BRANCHES), S(s, PPCSTAT_FALL_THROUGH_BRANCHES));
  MESSAGE("   Percentage Fall-through Branches : %6.3f\n", Pct(s->slot[PPCSTAT_FALL_THROUGH_BRANCHES], branches));

  MESSAGE("\n----------------Address Translation----------------------------\n");
  for (const NamedSlot& row : kTranslation) {
    const uint64_t hits = s->slot[row.slot];
    const uint64_t misses = s->slot[row.slot + 1];
    MESSAGE(row.format, static_cast<ll>(hits), static_cast<ll>(misses), Pct(misses, hits + misses));
  }
}

void PPCStats_Print_InstMix(ThreadState* thread, const PPCStats* s) {
  if (!thread || !s) return;
  const uint64_t instructions = PPCStats_Instructions(s);
  const uint64_t flops = Sum(s, {PPCSTAT_FP_OPS, PPCSTAT_FP_FMA, PPCSTAT_FP_LOADS, PPCSTAT_FP_STORES});
  const uint64_t vector = Sum(s, {PPCSTAT_VMX32_OPS, PPCSTAT_VMX32_FP_OPS, PPCSTAT_VMX32_FP_FMA,
                                  PPCSTAT_VMX32_LOADS, PPCSTAT_VMX32_STORES, PPCSTAT_VMX_FAKE_2DP_OPS,
                                  PPCSTAT_VMX_FAKE_2DP_FMA, PPCSTAT_VMX_FAKE_4DP_OPS, PPCSTAT_VMX_FAKE_4DP_FMA});

  auto one = [&](const char* format, int slot) { MESSAGE(format, S(s, slot), Pct(s->slot[slot], instructions)); };
  auto two = [&](const char* format, int slot, uint64_t group) {
    MESSAGE(format, S(s, slot), Pct(s->slot[slot], group), Pct(s->slot[slot], instructions));
  };

  MESSAGE("----------------------- PPC Inst Mix Stats -------------------------\n");
  MESSAGE("Inst Executed  : %lld\n", static_cast<ll>(instructions));
  one("                   ALU ops : %lld (%6.3f%%)\n", PPCSTAT_ALU_OPS);
  one("                 SPR moves : %lld (%6.3f%%)\n", PPCSTAT_SPR_MOVES);
  one("                data loads : %lld (%6.3f%%)\n", PPCSTAT_DATA_LOADS);
  one("               data stores : %lld (%6.3f%%)\n", PPCSTAT_DATA_STORES);
  one("    unconditional branches : %lld (%6.3f%%)\n", PPCSTAT_UNCONDITIONAL_BRANCHES);
  one("      conditional branches : %lld (%6.3f%%)\n", PPCSTAT_CONDITIONAL_BRANCHES);
  one("  taken (+uncond) branches : %lld (%6.3f%%)\n", PPCSTAT_TAKEN_BRANCHES);
  one("         fallthru branches : %lld (%6.3f%%)\n", PPCSTAT_FALL_THROUGH_BRANCHES);

  MESSAGE("\nFLOPs Executed : %lld (%6.3f%%)\n", static_cast<ll>(flops), Pct(flops, instructions));
  two("                    fp ops : %lld (%6.3f%%, %6.3f%% of total)\n", PPCSTAT_FP_OPS, flops);
  two("                    fp FMA : %lld (%6.3f%%, %6.3f%% of total)\n", PPCSTAT_FP_FMA, flops);
  two("                  fp loads : %lld (%6.3f%%, %6.3f%% of total)\n", PPCSTAT_FP_LOADS, flops);
  two("                 fp stores : %lld (%6.3f%%, %6.3f%% of total)\n", PPCSTAT_FP_STORES, flops);

  MESSAGE("\nVMX32 Executed : %lld (%6.3f%%)\n", static_cast<ll>(vector), Pct(vector, instructions));
  two("                 vmx32 ops : %lld (%6.3f%%, %6.3f%% of total)\n", PPCSTAT_VMX32_OPS, vector);
  two("              vmx32 fp ops : %lld (%6.3f%%, %6.3f%% of total)\n", PPCSTAT_VMX32_FP_OPS, vector);
  two("              vmx32 fp FMA : %lld (%6.3f%%, %6.3f%% of total)\n", PPCSTAT_VMX32_FP_FMA, vector);
  two("               vmx32 loads : %lld (%6.3f%%, %6.3f%% of total)\n", PPCSTAT_VMX32_LOADS, vector);
  two("              vmx32 stores : %lld (%6.3f%%, %6.3f%% of total)\n", PPCSTAT_VMX32_STORES, vector);
  if (Fake2DP(s)) {
    two("              fake 2DP ops : %lld (%6.3f%%, %6.3f%% of total)\n", PPCSTAT_VMX_FAKE_2DP_OPS, vector);
    two("              fake 2DP FMA : %lld (%6.3f%%, %6.3f%% of total)\n", PPCSTAT_VMX_FAKE_2DP_FMA, vector);
  }
  if (Fake4DP(s)) {
    two("              fake 4DP ops : %lld (%6.3f%%, %6.3f%% of total)\n", PPCSTAT_VMX_FAKE_4DP_OPS, vector);
    two("              fake 4DP FMA : %lld (%6.3f%%, %6.3f%% of total)\n", PPCSTAT_VMX_FAKE_4DP_FMA, vector);
  }
  MESSAGE("--------------------------------------------------------------------\n");
}

void PPCStats_Export(Tcl_Interp* interp, ThreadState* thread, const PPCStats* s) {
  if (!interp || !thread || !s) return;
  for (const ExportRow& row : kExport) {
    char text[128];
    if (row.b == kSumBranches)
      std::snprintf(text, sizeof text, row.format, S(s, row.a) + S(s, PPCSTAT_FALL_THROUGH_BRANCHES));
    else if (row.b >= 0)
      std::snprintf(text, sizeof text, row.format, S(s, row.a), S(s, row.b));
    else
      std::snprintf(text, sizeof text, row.format, S(s, row.a));
    Tcl_AppendResult(interp, text, " ", static_cast<char*>(nullptr));
  }
}

void ST_Register_Cpu_Events() {
  // The registry ids run from 1 in registration order, so its count is the
  // length of the list.
  ST_EVENT_INFO* last = nullptr;
  uint64_t count = 0;
  for (ST_EVENT_INFO* e = ST_EventInfo_Head; e; e = e->next) {
    ++count;
    last = e;
  }
  if (count > 998) {
    WARNING(2, "too many event IDs, %lld", static_cast<ll>(count));
    ST_Cpu_Instruction_Complete_Id = -1;
    return;
  }
  auto* info = static_cast<ST_EVENT_INFO*>(
      Tracked_Calloc(sizeof(ST_EVENT_INFO), sizeof(ST_EVENT_INFO), "ST_EVENT_INFO", __FILE__, __LINE__));
  char* name = info ? Tracked_Strdup("cpu-instruction-complete", __FILE__, __LINE__) : nullptr;
  if (!info || !name) {
    if (info) Tracked_Free(info, __FILE__, __LINE__);
    WARNING(2, "can't allocate event structure");
    ST_Cpu_Instruction_Complete_Id = 0;
    return;
  }
  info->next = nullptr;
  info->parent_id = 0;
  info->id = count + 1;
  info->name = name;
  if (last)
    last->next = info;
  else
    ST_EventInfo_Head = info;
  if (DebugFlag_IsOn(DEBUG_STATISTICS))
    DEBUG_MESSAGE("STATISTICS", nullptr, nullptr, "Register event: %s: Id(%lld), Parent(%lld)", info->name,
                  static_cast<ll>(info->id), static_cast<ll>(info->parent_id));
  ST_Cpu_Instruction_Complete_Id = static_cast<int64_t>(info->id);
}

uint64_t* Thread_Imix_Table(ThreadState* thread, uint64_t msr) {
  if (!thread) return nullptr;
  if (msr & 0x4000ull) return thread->imix[IMIX_PROBLEM];
  if (msr & 0x1000000000000000ull) return thread->imix[IMIX_HYPERVISOR];
  return thread->imix[IMIX_SUPERVISOR];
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
