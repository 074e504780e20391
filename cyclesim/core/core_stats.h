// The cycle-level core's statistics: the buckets a thread counts into, their
// selection by the thread's privilege, the printed report and the merging
// of every thread's buckets into the machine's report.
#pragma once

#include <tcl.h>

#include <cstdint>

#include "cyclesim/core/front/core_branch.h"

struct CycleCoreConfig;
struct CycleThreadState;
struct CycleCoreState;
struct GenericMachine;
struct ThreadState;

constexpr int STATS_HISTOGRAMS = 14;  // dispatch queue, GCT, issue queues 0-8, LRQ, SRQ, TLB walks
constexpr int STATS_FETCH_STALLS = 14;
constexpr int STATS_FLUSH_REASONS = 20;
constexpr int STATS_REJECT_REASONS = 18;
constexpr int STATS_TERM_CLASSES = 26;
constexpr int STATS_RENAME_CLASSES = 13;

// Every 64-bit counter of a bucket, in the bucket's order.
struct StatsCounters {
  uint64_t elapsed;  // ticks
  uint64_t smt_priority[7];
  uint64_t bogus_halts, ifetches;
  uint64_t decoded_instrs;
  uint64_t groups_by_iops[16];  // groups of 1 to 16 IOPs
  uint64_t committed_groups, committed_iops, issued_groups, single_iop_groups, issue_busy;
  uint64_t taken_branches, taken_same_sector, taken_next_sector, taken_flushed;
  uint64_t groups_by_branches[5];  // groups of 0 to 4 branches
  uint64_t nt_branches, t_branches, nt_last, t_last;
  // L1 right nt/t, table right nt/t, L1 wrong nt/t, table wrong nt/t.
  uint64_t btac_outcome[8];
  // Not covered, inserts, removes, score updates, target updates, finds,
  // searches without a find: the table, then the first level.
  uint64_t btac_table[7], btac_l1[7];
  uint64_t br_flushes, br_flushes_excluded, i_flushes;
  uint64_t cracked, cracked_fakes, ucoded, ucoded_fakes, nops_inserted, bc8_right, bc8_mispred, bc8_fusions;
  uint64_t committed_by_class[25];
  uint64_t flush_times[STATS_FLUSH_REASONS], flush_instrs[STATS_FLUSH_REASONS];
  uint64_t fetch_lost[STATS_FETCH_STALLS];  // ticks
  uint64_t commit_lost[25];                 // ticks
  uint64_t early_lost[STATS_TERM_CLASSES], early_times[STATS_TERM_CLASSES];
  uint64_t fx_in_lsu, b2b_selects, b2b_issues, iq_bypasses, iq_reuse_adjusts, iq_reuse_fp, unmapped,
      fu_extra_stalls, st_data_forced, cancels, ld_cancels;
  uint64_t serializing_mops;
  uint64_t erat_ld, erat_st, erat_miss_ld, erat_miss_st, erat_miss_if, slb_miss_ld, slb_miss_st, slb_miss_if,
      tlb_miss_ld, tlb_miss_st, tlb_miss_if, spec_walk_rejects;
  BranchPredStats bp;  // the branch predictor's counts
  uint64_t vdl_fdiv, vdl_fsqrt, vdl_fsqrt_neg, vdl_div_zero;
  uint64_t trace_records, trace_bytes;
  uint64_t rename_stall_times[STATS_RENAME_CLASSES], rename_stall_ticks[STATS_RENAME_CLASSES];
  uint64_t mdp_lookups, mdp_misses, mdp_false_pos, mdp_false_neg;
};

// The 32-bit counters.
struct StatsCounters32 {
  uint32_t cross_lines, cross_pages, ls_conflicts, ls_forwards;
  uint32_t rejects[STATS_REJECT_REASONS];
};

struct StatsBucket {
  StatsBucket* next;
  char* name;
  // Into one array of histogram slots (slot k counts samples of k+1); the
  // first reference is the array itself. Laid out at the first reset.
  uint64_t* hist[STATS_HISTOGRAMS];
  uint32_t hist_sizes[STATS_HISTOGRAMS];
  uint32_t hist_slots;
  uint32_t instr_count;  // records of the instruction table
  StatsCounters c;
  StatsCounters32 w;
  // Then one count per instruction record, in record order.
};

inline uint64_t* StatsBucket_instr_counts(StatsBucket* b) { return reinterpret_cast<uint64_t*>(b + 1); }
inline const uint64_t* StatsBucket_instr_counts(const StatsBucket* b) {
  return reinterpret_cast<const uint64_t*>(b + 1);
}

// Histogram indices.
enum : int { HIST_DISPATCHQ = 0, HIST_GCT = 1, HIST_IQ0 = 2, HIST_LRQ = 11, HIST_SRQ = 12, HIST_TLB_WALK = 13 };

// Name tables of the report.
extern const char* const Stats_FetchStallNames[STATS_FETCH_STALLS];
extern const char* const Stats_FlushReasonNames[STATS_FLUSH_REASONS];
extern const char* const Stats_RejectNames[STATS_REJECT_REASONS];

StatsBucket* StatsBucket_new(const CycleCoreConfig* config);
void StatsBucket_reset(StatsBucket* bucket, const CycleCoreConfig* config);
void StatsBucket_free(StatsBucket* bucket);
// Adds `from` into `into` counter by counter; the histograms only when
// `histograms` (the two have the same layout then).
void StatsBucket_add(StatsBucket* into, const StatsBucket* from, bool histograms);

StatsBucket* CycleThread_add_bucket(CycleThreadState* cycle, const char* name);
void CycleThread_free_buckets(CycleThreadState* cycle);
void CycleThread_reset_buckets(CycleThreadState* cycle);
void CycleCore_reset_core_stats(CycleCoreState* core);
int CycleThread_select_bucket(CycleThreadState* cycle, const char* name);
void CycleThread_msr_bucket(CycleThreadState* cycle);
void CycleCore_msr_changed(ThreadState* thread);
int CycleCore_bucket_stop(CycleThreadState* cycle, const char* name);

void StatsCounter_print(int column, uint64_t times, uint64_t total, const char* name);
void Histogram_print(const uint64_t* slots, int count, const char* name, int index);
void Stats_print_instruction_counts(const StatsBucket* bucket, const CycleCoreConfig* config);
// One bucket's report; `heterogeneous` leaves the histograms out, and
// `instructions` adds the per-instruction table.
void CycleThreadStats_print(const StatsBucket* bucket, const CycleCoreConfig* config, bool heterogeneous,
                            bool instructions);

// The machine's report (list 6), and the reset of every core (list 5).
void CycleCore_print_stats(GenericMachine* machine, int print_configs, int verbose);
void CycleCore_reset_stats(GenericMachine* machine);

// A name element and a value element appended to a Tcl list.
void Tcl_append_named_value(Tcl_Interp* interp, Tcl_Obj* list, const char* name, uint64_t value);
void StatsList_append_double(Tcl_Interp* interp, Tcl_Obj* list, const char* name, double value);
// One bucket's statistics as a new Tcl list (empty without committed IOPs).
Tcl_Obj* CycleThread_stats_list(Tcl_Interp* interp, const StatsBucket* bucket, const CycleCoreConfig* config,
                                uint32_t processors);
// The machine's statistics as the interpreter's result: "core" with the
// cycles and the frequency, each merged bucket by name, then "thread".
int CycleCore_list_stats(Tcl_Interp* interp, GenericMachine* machine);
