// The cycle-level core's statistics buckets and their report.
#include "cyclesim/core/core_stats.h"
#include "cyclesim/core/core_listing.h"

#include <cstddef>
#include <cstring>

#include "common/machines/record/machine_record.h"
#include "common/machines/record/simulation_modes.h"
#include "common/processor/core/decode/decoder.h"
#include "common/processor/core/registers/msr.h"
#include "common/processor/core/processor.h"
#include "common/tsim/src/tsim_diag.h"
#include "common/tsim/src/tsim_gate.h"
#include "common/utils/cmdline_options.h"
#include "common/utils/debug_flags.h"
#include "common/utils/sim_error.h"
#include "common/utils/tracked_alloc.h"
#include "cyclesim/core/core_config.h"
#include "cyclesim/core/front/core_crack.h"
#include "cyclesim/core/core_state.h"
#include "cyclesim/traces/vorbel_loader.h"

// Keeps the cycle-level core's counters in a linked list of buckets per thread, and turns them
// into a text report and a Tcl list. The pipeline adds to the thread's current bucket; MSR changes
// and named selections only move that pointer. Both reports first merge the buckets by list
// position over all threads into temporary accumulators, then fold those into the first one for a
// summary, so the fold has to come last. Times are held in ticks and divided by the ticks per
// cycle only when reported. The name tables here are indexed by the same numbers as the counter
// arrays.
const char* const Stats_FetchStallNames[STATS_FETCH_STALLS] = {
    "Running",      "Not-running", "Xlate-fault",   "SW-ERAT-fill",  "ITLB-miss",     "ICache-miss",   "Illegal-Inst",
    "Serializing",  "Taken-branch", "EAT-full",     "BranchQ-full",  "Branch-others", "Dispatch-Busy", "Barrier",
};

// The index is the flush reason. Entry 0 stands for no flush and is skipped by the text report,
// and entry 1 is the one the branch misprediction figures read as flush_times[1], so the order
// cannot change on its own.
const char* const Stats_FlushReasonNames[STATS_FLUSH_REASONS] = {
    "No-flush",          "Branch-misprediction", "PC altering instruction", "Summary-overflow-bit",
    "FPSCR modified",    "Interrupts",           "Issue-order-violation",   "Load-hit-load",
    "Load-hit-store",    "Store-hit-load",       "Serializing",             "Load-store-misalign",
    "Retry",             "Dispatch",             "Translation-fault",       "Translation-miss",
    "Cache-miss",        "Write-after-write",    "Zorva",                   "TM",
};

// Indexed like the rejects array of a bucket. The Tcl list uses these strings as keys too, so
// renaming one changes what scripts have to look up.
const char* const Stats_RejectNames[STATS_REJECT_REASONS] = {
    "LHS",  "LHR",  "XMISS", "ORDER", "ATOMIC", "CDF",    "CSET",   "LMQ",    "L1TAG",
    "ETAG", "BUSY", "PREF",  "FRWRD", "FLUSH",  "INV_EA", "SETP",   "VELDTM", "UNUSED",
};

namespace {

using ull = unsigned long long;

// The problem-state bit of the MSR; PickDefault uses it to choose between the first two buckets.
constexpr uint64_t kMsrPR = 0x4000;

// AddWords sums this struct as an array of 64-bit words, so each member has to be a 64-bit count.
// Two neighbouring 32-bit members would pass this size check, yet a carry out of one would spill
// into the other; counts of that width belong in StatsCounters32.
static_assert(sizeof(StatsCounters) % sizeof(uint64_t) == 0, "the counters are whole words");
// The per-instruction array starts directly behind the bucket in the same allocation, so the
// struct size has to keep it on an 8-byte boundary.
static_assert(sizeof(StatsBucket) % sizeof(uint64_t) == 0, "the per-instruction counts follow aligned");

// Ticks per cycle, used as a divisor throughout the reports. It is therefore never 0: a missing
// configuration or a zero result gives 1, which reports ticks as cycles.
uint64_t Tpc(const CycleCoreConfig* c) {
  const uint64_t t = c ? CycleCore_ticks_per_cycle(c) : 1;
  return t ? t : 1;
}

// A zero denominator gives 0, so an empty category prints as 0.00 instead of as infinity or
// not-a-number.
double Ratio(double a, double b) { return b != 0.0 ? a / b : 0.0; }

// Histogram sizes of a record, in the bucket's order.
void HistSizes(const CycleCoreConfig* c, uint32_t sizes[STATS_HISTOGRAMS]) {
  // Clearing first lets a null configuration return with all sizes 0 rather than leave the
  // caller's array unset.
  for (int k = 0; k < STATS_HISTOGRAMS; ++k) sizes[k] = 0;
  if (!c) return;
  sizes[HIST_DISPATCHQ] = c->dispatch_buffers;
  sizes[HIST_GCT] = c->gct_size;
  // Each possible issue queue has its own histogram position; queues the configuration does not
  // have get size 0 and take no slots.
  for (int q = 0; q < CORE_MAX_IQS; ++q) sizes[HIST_IQ0 + q] = c->iqs && q < c->num_iqs ? c->iqs[q].size : 0;
  sizes[HIST_LRQ] = c->lrq_vsize;
  sizes[HIST_SRQ] = c->srq_vsize;
  sizes[HIST_TLB_WALK] = c->max_tlb_walks;
}

// Adds one struct of counters to another word by word, so a new 64-bit counter is summed without
// any change here. The memcpy calls read and write the words without breaking the aliasing rules.
template <typename T>
void AddWords(T* into, const T* from) {
  constexpr size_t n = sizeof(T) / sizeof(uint64_t);
  static_assert(n * sizeof(uint64_t) == sizeof(T));
  unsigned char* d = reinterpret_cast<unsigned char*>(into);
  const unsigned char* s = reinterpret_cast<const unsigned char*>(from);
  for (size_t k = 0; k < n; ++k) {
    uint64_t a, b;
    std::memcpy(&a, d + k * 8, 8);
    std::memcpy(&b, s + k * 8, 8);
    a += b;
    std::memcpy(d + k * 8, &a, 8);
  }
}

// The name of an operation class as the report prints it.
const char* ClassName(int type) { return CycleCore_op_type_name(type); }

// Store-data operations are left out of the text report's committed instruction count, and so out
// of its IPC and class percentages.
bool IsStoreData(int type) { return type == OPT_SDI || type == OPT_SDF || type == OPT_SDV; }

}  // namespace

// ---------------------------------------------------------------------------
// Records.

StatsBucket* StatsBucket_new(const CycleCoreConfig* config) {
  const uint32_t n = InstrInfo_Count();
  // One zeroed allocation holds the bucket and, behind it, one 64-bit count per instruction table
  // row. The zeroing matters: StatsBucket_reset takes a null hist[0] with no slots as the sign
  // that the histograms have yet to be allocated.
  auto* b = static_cast<StatsBucket*>(
      Tracked_Calloc(sizeof(StatsBucket) + sizeof(uint64_t) * n, 1, "char", __FILE__, __LINE__));
  // Has to be set before the reset, which uses it as the length of the count array to clear.
  b->instr_count = n;
  StatsBucket_reset(b, config);
  return b;
}

// Does two jobs: the first call sizes and allocates the histograms from the configuration, and
// later calls only clear. A different configuration passed later does not resize anything. The
// name and the link to the next bucket survive a reset.
void StatsBucket_reset(StatsBucket* b, const CycleCoreConfig* config) {
  if (!b) return;
  if (!b->hist[0] && b->hist_slots == 0) {
    HistSizes(config, b->hist_sizes);
    uint32_t total = 0;
    for (uint32_t s : b->hist_sizes) total += s;
    b->hist_slots = total;
    // At least one slot is requested even when the sizes add up to 0, so hist[0] is a real block
    // and the next reset does not allocate again.
    uint64_t* array = static_cast<uint64_t*>(
        Tracked_Calloc(sizeof(uint64_t) * (total ? total : 1), sizeof(uint64_t), "uint64", __FILE__, __LINE__));
    uint32_t at = 0;
    // Cuts the single block into consecutive histograms. Sizes 4, 20, 0 and 8 give offsets 0, 4,
    // 24 and 24: an empty histogram points at the slots of the one after it, so check hist_sizes
    // before reading through its pointer.
    for (int k = 0; k < STATS_HISTOGRAMS; ++k) {
      b->hist[k] = array + at;
      at += b->hist_sizes[k];
    }
  }
  // hist[0] is the start of the whole block, so this one call clears all the histograms.
  if (b->hist[0]) std::memset(b->hist[0], 0, sizeof(uint64_t) * b->hist_slots);
  b->c = StatsCounters{};
  b->w = StatsCounters32{};
  std::memset(StatsBucket_instr_counts(b), 0, sizeof(uint64_t) * b->instr_count);
}

// Frees the histogram block through hist[0], the only pointer that owns it, then the name and the
// bucket. The next link is not followed, so whoever walks a list has to read it beforehand.
void StatsBucket_free(StatsBucket* b) {
  if (!b) return;
  if (b->hist[0]) Tracked_Free(b->hist[0], __FILE__, __LINE__);
  if (b->name) Tracked_Free(b->name, __FILE__, __LINE__);
  Tracked_Free(b, __FILE__, __LINE__);
}

// Adds the counters of one bucket to another; the name and list link of the target stay as they
// are. Elapsed ticks are summed like any other counter, so a bucket merged from two threads that
// each ran 100 cycles shows 200.
void StatsBucket_add(StatsBucket* into, const StatsBucket* from, bool histograms) {
  if (!into || !from) return;
  AddWords(&into->c, &from->c);
  // These counters are 32 bits wide and are added one by one, because the word-wise sum would let
  // a carry run from one into its neighbour.
  into->w.cross_lines += from->w.cross_lines;
  into->w.cross_pages += from->w.cross_pages;
  into->w.ls_conflicts += from->w.ls_conflicts;
  into->w.ls_forwards += from->w.ls_forwards;
  for (int k = 0; k < STATS_REJECT_REASONS; ++k) into->w.rejects[k] += from->w.rejects[k];
  // The first record's count stays out.
  const uint32_t n = into->instr_count < from->instr_count ? into->instr_count : from->instr_count;
  uint64_t* d = StatsBucket_instr_counts(into);
  const uint64_t* s = StatsBucket_instr_counts(from);
  for (uint32_t i = 1; i < n; ++i) d[i] += s[i];
  // The histograms are added as one flat run of slots, which is right only when both buckets have
  // the same sizes in the same order. Callers pass false when the cores are configured
  // differently.
  if (histograms && into->hist[0] && from->hist[0]) {
    // The smaller slot count bounds the loop, so neither block is read or written past its end.
    const uint32_t slots = into->hist_slots < from->hist_slots ? into->hist_slots : from->hist_slots;
    for (uint32_t k = 0; k < slots; ++k) into->hist[0][k] += from->hist[0][k];
  }
}

// ---------------------------------------------------------------------------
// A thread's buckets.

StatsBucket* CycleThread_add_bucket(CycleThreadState* cycle, const char* name) {
  if (!cycle) return nullptr;
  StatsBucket* b = StatsBucket_new(cycle->config);
  b->name = Tracked_Strdup(name ? name : "", __FILE__, __LINE__);
  // The new bucket goes to the tail. Position carries meaning: the first two are the privilege
  // defaults, and the merge for the reports pairs buckets of different threads by position. The
  // new bucket is not made current here, and a name already in the list is not refused.
  StatsBucket** at = &cycle->buckets;
  while (*at) at = &(*at)->next;
  *at = b;
  return b;
}

// Releases the whole list and clears both pointers, so neither the list head nor the current
// bucket is left pointing at freed memory.
void CycleThread_free_buckets(CycleThreadState* cycle) {
  if (!cycle) return;
  for (StatsBucket* b = cycle->buckets; b;) {
    // The link has to be read before the bucket that holds it is freed.
    StatsBucket* next = b->next;
    StatsBucket_free(b);
    b = next;
  }
  cycle->buckets = nullptr;
  cycle->bucket = nullptr;
}

// Clears the counts only: the list, the names and the choice of the current bucket stay, so
// counting goes on in the same bucket.
void CycleThread_reset_buckets(CycleThreadState* cycle) {
  if (!cycle) return;
  for (StatsBucket* b = cycle->buckets; b; b = b->next) StatsBucket_reset(b, cycle->config);
}

void CycleCore_reset_core_stats(CycleCoreState* core) {
  if (!core || !core->threads) return;
  for (uint32_t t = 0; t < core->num_threads; ++t) CycleThread_reset_buckets(&core->threads[t]);
}

// The pipeline counts into the current bucket; it reads it anew at every
// count, so making a bucket current is all it needs.
int CycleThread_select_bucket(CycleThreadState* cycle, const char* name) {
  if (!cycle || !name) return 0;
  // The first bucket with the name wins, so a later duplicate cannot be selected. When nothing
  // matches, the current bucket stays as it was and the result is 0.
  for (StatsBucket* b = cycle->buckets; b; b = b->next)
    if (b->name && std::strcmp(b->name, name) == 0) {
      cycle->bucket = b;
      return 1;
    }
  return 0;
}

namespace {

// The default bucket of the thread's privilege: the second ("user") in
// problem state, else the first ("kernel").
void PickDefault(CycleThreadState* cycle) {
  const ThreadState* t = cycle->thread;
  // A record without a functional thread is treated as MSR 0, which picks the first bucket.
  const uint64_t msr = t ? t->MSR.value : 0;
  if (DebugFlag_Level[DEBUG_GPR] > 0)
    DEBUG_MESSAGE("GPR", nullptr, cycle->thread, "MSR -> %s", MSR_To_String(nullptr, msr));
  StatsBucket* first = cycle->buckets;
  // An MSR of 0x4000 picks the second bucket, while 0x8000 leaves the tested bit clear and picks
  // the first. If only one bucket exists it serves both privileges, and an empty list gives none.
  StatsBucket* pick = (msr & kMsrPR) && first && first->next ? first->next : first;
  cycle->bucket = pick;
}

}  // namespace

// Follows a privilege change, but only while one of the first two buckets is current. A bucket
// chosen by name keeps counting across changes between kernel and user until it is stopped or
// another is selected.
void CycleThread_msr_bucket(CycleThreadState* cycle) {
  if (!cycle || !cycle->buckets) return;
  StatsBucket* first = cycle->buckets;
  if (cycle->bucket != first && cycle->bucket != first->next) return;
  PickDefault(cycle);
}

// Acts only while the machine is in the CYCLE mode; in other modes an MSR change leaves the bucket
// choice alone.
void CycleCore_msr_changed(ThreadState* thread) {
  if (!thread || !thread->machine || thread->machine->mode != SIM_MODE_CYCLE) return;
  CycleThreadState* cycle = CycleThread_of(thread);
  if (cycle) CycleThread_msr_bucket(cycle);
}

// Stops counting into a named bucket, provided it is the current one, and returns to the default
// for the thread's present privilege. Any other name gives 0 and changes nothing. The counts of
// the stopped bucket are kept for the report.
int CycleCore_bucket_stop(CycleThreadState* cycle, const char* name) {
  if (!cycle || !cycle->bucket || !name || !cycle->bucket->name || std::strcmp(cycle->bucket->name, name) != 0)
    return 0;
  PickDefault(cycle);
  return 1;
}

// ---------------------------------------------------------------------------
// Printing.

void StatsCounter_print(int column, uint64_t times, uint64_t total, const char* name) {
  // The average is the total per occurrence: a total of 10 over 4 times prints 2.500, and zero
  // times prints 0.000.
  Stats_Printf_Level(column, "  %s: %8llu; times=%llu; average=%.3f", name, static_cast<ull>(total),
                     static_cast<ull>(times), times ? static_cast<double>(total) / static_cast<double>(times) : 0.0);
}

// Slot k counts the samples of value k + 1. Slots {0, 3, 1} hold 4 samples with a weighted sum of
// 2*3 + 3*1 = 9, so the average is 2.25 and the max is 3. The max is the highest value seen, not
// the capacity of the structure.
void Histogram_print(const uint64_t* slots, int count, const char* name, int index) {
  int last = 0;
  uint64_t samples = 0;
  double weighted = 0.0;
  for (int k = 0; k < count; ++k) {
    if (slots[k]) last = k;
    samples += slots[k];
    weighted += static_cast<double>(k + 1) * static_cast<double>(slots[k]);
  }
  const double average = samples ? weighted / static_cast<double>(samples) : 0.0;
  const int max = last + 1;
  // A negative index means the structure has no number; otherwise the index becomes part of the
  // printed name, as for the issue queues.
  if (index < 0)
    Stats_Printf_Level(6, "Histogram_of_%s: %llu; average=%.2f; max=%d", name, static_cast<ull>(samples), average,
                       max);
  else
    Stats_Printf_Level(6, "Histogram_of_%s_%d: %llu; average=%.2f; max=%d", name, index,
                       static_cast<ull>(samples), average, max);
  // Stops at the highest value seen, so trailing empty slots are not printed. With no samples the
  // max is still 1 and one line with a zero appears; the bound on the slot index covers a
  // histogram of size 0, which has no slot to read.
  for (int v = 1; v <= max; ++v)
    Stats_Printf_Level(6, "  %d:%llu", v, static_cast<ull>(v - 1 < count ? slots[v - 1] : 0));
}

namespace {

// The test for both bits has to come first: 0x30 gives "FL", whereas either single test would also
// match it.
const char* GroupCode(uint32_t a) {
  if ((a & 0x10) && (a & 0x20)) return "FL";
  if (a & 0x10) return "Fx";
  if (a & 0x20) return "xL";
  return "xx";
}

// The lowest set bit wins when several are set: 0x3 gives "SI", and "SE" appears only when 0x1 and
// 0x2 are both clear.
const char* SerialCode(uint32_t a) {
  if (a & 0x1) return "SI";
  if (a & 0x2) return "SD";
  if (a & 0x4) return "SE";
  return "xx";
}

}  // namespace

void Stats_print_instruction_counts(const StatsBucket* b, const CycleCoreConfig* config) {
  const InstrInfo* table = config && config->instr_table ? config->instr_table : nullptr;
  if (!b || !table) return;
  // Bounds the loops by the shorter of the bucket's count array and the table.
  const uint32_t n = b->instr_count < InstrInfo_Count() ? b->instr_count : InstrInfo_Count();
  const uint64_t* counts = StatsBucket_instr_counts(b);
  uint64_t total = 0;
  // Rows marked as internal operations do not count towards the total that the percentages are
  // based on. They still get lines below, so the percentage column can add up to more than 100.
  // Row 0 is skipped, as in StatsBucket_add.
  for (uint32_t i = 1; i < n; ++i)
    if (table[i].internal_op == 0) total += counts[i];
  if (total == 0) return;
  const uint64_t tpc = Tpc(config);
  Stats_Printf_Level(0, ":::Individual_Instruction_Count:::");
  for (uint32_t i = 1; i < n; ++i) {
    // The regression option also prints the rows with a zero count, so the set of lines does not
    // depend on which instructions ran.
    if (!counts[i] && !CL_Option_regression) continue;
    const InstrInfo& r = table[i];
    // The tests are ordered: a row without cycle operands gets " *" whatever its operation count,
    // and only the remaining rows can get " !".
    const char* mark = !r.cycle_operands ? " *" : (r.iops < 2 || IOP_follow_on(table, i, 2)) ? " !" : "  ";
    char name[32];
    std::snprintf(name, sizeof name, "%s%-10s", mark, r.mnemonic);
    // An operation count of 255 is shown as 0. The throughput is held in ticks and is divided down
    // to whole cycles for the line.
    Stats_Printf_Level(0, "%s %2d %2d %s %s %-8s %6.3f%% %llu", name, r.iops == 255 ? 0 : r.iops,
                       static_cast<int>(r.throughput / tpc), GroupCode(r.attributes), SerialCode(r.attributes),
                       ClassName(static_cast<int>(r.optype)),
                       static_cast<double>(counts[i]) * 100.0 / static_cast<double>(total),
                       static_cast<ull>(counts[i]));
  }
}

// Prints one bucket in numbered sections, or nothing at all when it has no elapsed time. It
// changes no counters, so the caller may still merge the bucket afterwards.
void CycleThreadStats_print(const StatsBucket* b, const CycleCoreConfig* config, bool heterogeneous,
                            bool instructions) {
  if (!b || b->c.elapsed == 0) return;
  const StatsCounters& s = b->c;
  const StatsCounters32& w = b->w;
  const uint64_t tpc = Tpc(config);
  // Whole cycles: the remainder of a partly elapsed cycle is dropped, and the IPC below uses this
  // rounded value.
  const uint64_t cycles = s.elapsed / tpc;
  auto P = [](int column, const char* fmt, auto... args) { Stats_Printf_Level(column, fmt, args...); };
  auto U = [](uint64_t v) { return static_cast<ull>(v); };
  auto D = [](uint64_t v) { return static_cast<double>(v); };

  // 1
  if (s.trace_records) {
    P(28, "VORBEL records:%llu", U(s.trace_records));
    P(28, "VORBEL bytes:  %llu", U(s.trace_bytes));
  }
  // 2
  P(28, "Elapsed cycles: %lld", static_cast<long long>(cycles));
  // 3
  if (!heterogeneous && b->hist[0]) {
    // Histograms are printed only when all cores are configured alike; otherwise the merge has not
    // added them and the accumulators' slots are still zero.
    Histogram_print(b->hist[HIST_DISPATCHQ], static_cast<int>(b->hist_sizes[HIST_DISPATCHQ]), "DispatchQ", -1);
    Histogram_print(b->hist[HIST_GCT], static_cast<int>(b->hist_sizes[HIST_GCT]), "GCT", -1);
    // A queue is shown only if it has slots and the first one has samples. The size test has to
    // come first, because the pointer of an empty histogram leads to the slots of the next one.
    for (int q = 0; q < CORE_MAX_IQS; ++q)
      if (b->hist_sizes[HIST_IQ0 + q] && b->hist[HIST_IQ0 + q][0])
        Histogram_print(b->hist[HIST_IQ0 + q], static_cast<int>(b->hist_sizes[HIST_IQ0 + q]), "IssueQ", q);
    Histogram_print(b->hist[HIST_LRQ], static_cast<int>(b->hist_sizes[HIST_LRQ]), "LRQ", -1);
    Histogram_print(b->hist[HIST_SRQ], static_cast<int>(b->hist_sizes[HIST_SRQ]), "SRQ", -1);
    Histogram_print(b->hist[HIST_TLB_WALK], static_cast<int>(b->hist_sizes[HIST_TLB_WALK]), "TLB-WALK", -1);
  }
  // 4
  for (int p = 0; p < 7; ++p) P(28, "SMT-priority-%d: %llu", p, U(s.smt_priority[p]));
  // 5
  P(28, "IFetches:         %llu", U(s.ifetches));
  P(28, "BogusHalts:       %llu", U(s.bogus_halts));
  // 6
  const uint64_t* o = s.btac_outcome;
  // The eight outcomes are pairs: right from L1, right from the table, wrong from L1, wrong from
  // the table; in the wrong pairs the first is nontaken and the second taken. With {10, 20, 5, 5,
  // 1, 2, 3, 4} there are 50 predictions and 10 mispredictions, 4 of them nontaken and 6 taken.
  const uint64_t l1_right = o[0] + o[1], t_right = o[2] + o[3], l1_wrong = o[4] + o[5], t_wrong = o[6] + o[7];
  P(28, "  BTAC all predictions: %llu", U(l1_right + t_right + l1_wrong + t_wrong));
  P(28, "  BTAC all mispreds: %llu; nontaken=%llu; taken=%llu", U(l1_wrong + t_wrong), U(o[4] + o[6]),
    U(o[5] + o[7]));
  P(28, "  BTAC table predictions: %llu", U(t_right + t_wrong));
  P(28, "  BTAC table mispreds: %llu; nontaken=%llu; taken=%llu", U(t_wrong), U(o[6]), U(o[7]));
  P(28, "  BTAC L1 predictions: %llu", U(l1_right + l1_wrong));
  P(28, "  BTAC L1 mispreds:    %llu; nontaken=%llu; taken=%llu", U(l1_wrong), U(o[4]), U(o[5]));
  const uint64_t* l1 = s.btac_l1;
  P(28, "  BTAC L1 target not covered:%llu", U(l1[0]));
  P(28, "  BTAC L1 inserts           :%llu", U(l1[1]));
  P(28, "  BTAC L1 removes           :%llu", U(l1[2]));
  P(28, "  BTAC L1 score updated     :%llu", U(l1[3]));
  P(28, "  BTAC L1 target updated    :%llu", U(l1[4]));
  // Entry 5 counts the searches that found something and entry 6 the others, so the searches are
  // their sum. The table's counters further down have the same layout.
  P(28, "  BTAC L1 searches          :%llu", U(l1[5] + l1[6]));
  P(28, "  BTAC L1 finds             :%llu", U(l1[5]));
  const uint64_t* tb = s.btac_table;
  P(28, "  BTAC Table not_covered    :%llu", U(tb[0]));
  P(28, "  BTAC Table inserts        :%llu", U(tb[1]));
  P(28, "  BTAC Table removes        :%llu", U(tb[2]));
  P(28, "  BTAC Table score updated  :%llu", U(tb[3]));
  P(28, "  BTAC Table target updated :%llu", U(tb[4]));
  P(28, "  BTAC Table searches       :%llu", U(tb[5] + tb[6]));
  P(28, "  BTAC Table finds          :%llu", U(tb[5]));
  // 7
  uint64_t groups = 0, iops = 0;
  // Index k stands for groups of k + 1 operations. Three groups at index 0 and two at index 3 make
  // 5 groups and 3*1 + 2*4 = 11 operations.
  for (int k = 0; k < 16; ++k) {
    groups += s.groups_by_iops[k];
    iops += static_cast<uint64_t>(k + 1) * s.groups_by_iops[k];
  }
  P(28, "Decoded groups: %llu", U(groups));
  P(28, "Decoded instrs: %llu", U(s.decoded_instrs));
  P(28, "Decoded instrs per group:%.2f", Ratio(D(s.decoded_instrs), D(groups)));
  P(28, "Decoded iops:   %llu", U(iops));
  P(28, "Decoded iops per group:%.2f", Ratio(D(iops), D(groups)));
  for (int k = 0; k < 16; ++k)
    if (s.groups_by_iops[k])
      P(28, "  groups with %d iops:%llu; percentage=%.2f%%", k + 1, U(s.groups_by_iops[k]),
        Ratio(D(s.groups_by_iops[k]) * 100.0, D(groups)));
  // 8
  uint64_t branches = 0, bgroups = 0;
  // Unlike the array above, the index here is the count itself: entry 0 holds the groups without a
  // branch, which add to the group count but not to the branches.
  for (int k = 0; k < 5; ++k) {
    branches += static_cast<uint64_t>(k) * s.groups_by_branches[k];
    bgroups += s.groups_by_branches[k];
  }
  P(28, "Decoded branches: %llu", U(branches));
  P(28, "  Decoded branches per group:%.2f", Ratio(D(branches), D(bgroups)));
  for (int k = 0; k < 5; ++k)
    if (s.groups_by_branches[k])
      P(28, "  groups with %d branches:%llu; percentage=%.2f%%", k, U(s.groups_by_branches[k]),
        Ratio(D(s.groups_by_branches[k]) * 100.0, D(bgroups)));
  // Only the totals and the last-position counts are kept; what is not last in its group is
  // reported as the middle.
  P(28, "  NT-Branch in middle: %llu", U(s.nt_branches - s.nt_last));
  P(28, "  T-Branch in middle:  %llu", U(s.t_branches - s.t_last));
  P(28, "  NT-Branch in last:   %llu", U(s.nt_last));
  P(28, "  T-Branch in last:    %llu", U(s.t_last));
  P(28, "  Taken branches:   %llu", U(s.taken_branches));
  P(28, "  Taken same sector:%llu", U(s.taken_same_sector));
  P(28, "  Taken next sector:%llu", U(s.taken_next_sector));
  P(28, "  Taken branches flushed:%llu", U(s.taken_flushed));
  P(28, "  Execed br flushes:%llu", U(s.br_flushes));
  // Reason 1 is the branch misprediction; flushes counted under it that are not to be reported as
  // mispredictions are kept apart and subtracted.
  P(28, "  Branch mispreds:  %llu", U(s.flush_times[1] - s.br_flushes_excluded));
  P(28, "  Bc+8 instrs:      %llu", U(s.bc8_right + s.bc8_mispred));
  P(28, "  Bc+8 mispreds:    %llu", U(s.bc8_mispred));
  P(28, "  Bc+8 fusions:     %llu", U(s.bc8_fusions));
  // 9
  P(28, "Single iop groups:%llu", U(s.single_iop_groups));
  P(28, "Cracked instrs:   %llu", U(s.cracked));
  P(28, "Cracked fakes:    %llu", U(s.cracked_fakes));
  P(28, "Microcoded instrs:%llu", U(s.ucoded));
  P(28, "Microcoded fakes: %llu", U(s.ucoded_fakes));
  P(28, "NOPs inserted:    %llu", U(s.nops_inserted));
  P(28, "Unmapped:         %llu", U(s.unmapped));
  P(28, "Issued groups:    %llu", U(s.issued_groups));
  P(28, "Issue busy cycle: %llu", U(s.issue_busy));
  P(28, "Execed i flushes: %llu", U(s.i_flushes));
  P(28, "Committed groups: %llu", U(s.committed_groups));
  P(28, "FX-in-lsu:        %llu", U(s.fx_in_lsu));
  P(28, "B2B selects:      %llu", U(s.b2b_selects));
  P(28, "B2B issues:       %llu", U(s.b2b_issues));
  P(28, "IQ-bypasses:      %llu", U(s.iq_bypasses));
  P(28, "IQ-reuse-FP pipes:%llu", U(s.iq_reuse_fp));
  P(28, "IQ-reuse-adjusts: %llu", U(s.iq_reuse_adjusts));
  P(28, "Ld-st-forwards:   %u", w.ls_forwards);
  P(28, "Ld-st-conflicts:  %u", w.ls_conflicts);
  P(28, "Cross-clines:     %u", w.cross_lines);
  P(28, "Cross-pages:      %u", w.cross_pages);
  P(28, "Serializing MOPs: %llu", U(s.serializing_mops));
  P(28, "FU extra stalls:  %llu", U(s.fu_extra_stalls));
  P(28, "ST-DATA forced:   %llu", U(s.st_data_forced));
  P(28, "Cancellations:    %llu", U(s.cancels));
  P(28, "Ld cancellations: %llu", U(s.ld_cancels));
  // 10
  uint64_t committed = 0;
  // Sums by operation class without the store-data classes. This sum is the base of the IPC, the
  // instructions per group and the class percentages, while the committed iops line uses its own
  // counter.
  for (int t = 0; t < CORE_OP_TYPES; ++t)
    if (!IsStoreData(t)) committed += s.committed_by_class[t];
  P(26, "IPC instructions-per-cycle: %.5f", Ratio(D(committed), D(cycles)));
  P(26, "Committed iops:%llu; iops/groups=%.3f", U(s.committed_iops),
    Ratio(D(s.committed_iops), D(s.committed_groups)));
  P(26, "Committed instrs:%llu; instrs/group=%.3f", U(committed), Ratio(D(committed), D(s.committed_groups)));
  for (int t = 0; t < CORE_OP_TYPES; ++t)
    if (!IsStoreData(t))
      P(12, "  %s: %llu; %5.2f%%", ClassName(t), U(s.committed_by_class[t]),
        Ratio(D(s.committed_by_class[t]) * 100.0, D(committed)));
  // 11
  uint64_t lost = 0, times = 0;
  // Entry 25 is left out on purpose: it holds the taken-branch share of the OPT_BR entry, so
  // adding it would count those slots twice.
  for (int k = 0; k < 25; ++k) {
    lost += s.early_lost[k];
    times += s.early_times[k];
  }
  P(12, "Group early terminates:  %llu; count=%llu; average=%.3f", U(lost), U(times), Ratio(D(lost), D(times)));
  for (int k = 0; k <= 20; ++k) {
    // Splits the branch entry in two: with 10 terminations at OPT_BR and 4 at entry 25, BR-Taken
    // shows 4 and BR!Taken the remaining 6.
    if (k == OPT_BR) {
      StatsCounter_print(12, s.early_times[25], s.early_lost[25], "BR-Taken");
      StatsCounter_print(12, s.early_times[k] - s.early_times[25], s.early_lost[k] - s.early_lost[25], "BR!Taken");
      continue;
    }
    StatsCounter_print(12, s.early_times[k], s.early_lost[k], k == 20 ? "IF width" : ClassName(k));
  }
  // 12
  uint64_t fetch_lost = 0;
  // The sum is made in ticks and divided once, so the total can be larger than the rounded lines
  // under it: two reasons with 6 ticks each at 4 ticks per cycle give a total of 3 but lines of 1
  // and 1.
  for (uint64_t v : s.fetch_lost) fetch_lost += v;
  P(18, "IFetch slots lost: %llu", U(fetch_lost / tpc));
  for (int k = 0; k < STATS_FETCH_STALLS; ++k) P(18, "  %s: %llu", Stats_FetchStallNames[k], U(s.fetch_lost[k] / tpc));
  // 13
  uint64_t commit_lost = 0;
  for (uint64_t v : s.commit_lost) commit_lost += v;
  P(10, "Commit slots lost: %llu", U(commit_lost / tpc));
  for (int t = 0; t < CORE_OP_TYPES; ++t)
    if (!IsStoreData(t)) P(10, "  %-8s: %llu", ClassName(t), U(s.commit_lost[t] / tpc));
  // 14
  uint64_t flushed = 0, flushes = 0;
  // Starts at 1, since reason 0 means that nothing was flushed.
  for (int r = 1; r < STATS_FLUSH_REASONS; ++r) {
    flushed += s.flush_instrs[r];
    flushes += s.flush_times[r];
  }
  P(26, "Flushes instructions: %llu; times=%llu", U(flushed), U(flushes));
  for (int r = 1; r < STATS_FLUSH_REASONS; ++r)
    P(26, "  %s: %llu; times=%llu", Stats_FlushReasonNames[r], U(s.flush_instrs[r]), U(s.flush_times[r]));
  // 15
  uint64_t rejects = 0;
  // The single counters have 32 bits; the 64-bit sum keeps the total from wrapping.
  for (uint32_t v : w.rejects) rejects += v;
  P(15, "Ld-st-rejects: %llu", U(rejects));
  for (int k = 0; k < STATS_REJECT_REASONS; ++k) P(8, "  %s: %u", Stats_RejectNames[k], w.rejects[k]);
  // 16
  static const char* const kRenameNames[STATS_RENAME_CLASSES] = {
      "GPR", "FPR", "VMR", "VSR", "CTR", "LR", "CR", "XER", "FPSCR", "SPR", "IBIT", "WIXENR", "ER"};
  uint64_t stall_times = 0, stall_ticks = 0;
  // The names above have to stay in the order of the rename classes, because both are reached by
  // the same index. The tick counts become cycles only when printed.
  for (int k = 0; k < STATS_RENAME_CLASSES; ++k) {
    stall_times += s.rename_stall_times[k];
    stall_ticks += s.rename_stall_ticks[k];
  }
  P(1, "Stalls due to rename register files full:");
  StatsCounter_print(7, stall_times, stall_ticks / tpc, "Total");
  for (int k = 0; k < STATS_RENAME_CLASSES; ++k)
    StatsCounter_print(7, s.rename_stall_times[k], s.rename_stall_ticks[k] / tpc, kRenameNames[k]);
  // 17
  P(0, "MDP statistics");
  P(20, "  lookups           :%llu", U(s.mdp_lookups));
  P(20, "  misses            :%llu", U(s.mdp_misses));
  P(20, "  false negatives   :%llu", U(s.mdp_false_neg));
  P(20, "  false positives   :%llu", U(s.mdp_false_pos));
  P(20, "  total mispredicts :%llu", U(s.mdp_false_neg + s.mdp_false_pos));
  // 18
  P(10, "Value dependent latency adjustments");
  P(20, "  fdiv_zero_inf_nan :%llu", U(s.vdl_fdiv));
  P(20, "  fsqrt_zero_inf_nan:%llu", U(s.vdl_fsqrt));
  P(20, "  fsqrt_neg         :%llu", U(s.vdl_fsqrt_neg));
  P(20, "  div_zero          :%llu", U(s.vdl_div_zero));
  // 19
  P(0, "::::::ERAT/SLB/TLB::::::");
  // Each row names the population its misses are taken from. The SLB and TLB rows are based on the
  // ERAT misses, not on all accesses: with 1000 fetches, 20 ERAT misses and 5 TLB misses, ERAT IF
  // shows 980 hits and a 2% miss rate, and TLB IF shows 15 hits and 25%.
  const struct {
    const char* name;
    uint64_t base, misses;
  } xlate[] = {
      {"ERAT IF", s.ifetches, s.erat_miss_if},   {"SLB IF", s.erat_miss_if, s.slb_miss_if},
      {"TLB IF", s.erat_miss_if, s.tlb_miss_if}, {"ERAT LD", s.erat_ld, s.erat_miss_ld},
      {"ERAT ST", s.erat_st, s.erat_miss_st},    {"SLB LD", s.erat_miss_ld, s.slb_miss_ld},
      {"SLB ST", s.erat_miss_st, s.slb_miss_st}, {"TLB LD", s.erat_miss_ld, s.tlb_miss_ld},
      {"TLB ST", s.erat_miss_st, s.tlb_miss_st},
  };
  for (const auto& x : xlate) {
    // A short run can count more misses than the accesses they are part of
    // (a fetch whose miss was serviced but whose words never came): no
    // hits then, not a wrapped count.
    P(20, "  %s hits:%llu", x.name, U(x.base > x.misses ? x.base - x.misses : 0));
    P(20, "  %s misses:%llu", x.name, U(x.misses));
    P(20, "  %s miss rate:%.2f%%", x.name, Ratio(D(x.misses) * 100.0, D(x.base)));
  }
  P(20, "  TLB spec walk rejects:%llu", U(s.spec_walk_rejects));
  // 20
  P(0, "::::::Branch prediction statistics::::::");
  P(30, "Unconditional branches :%llu", U(s.bp.unconditional));
  P(30, "Conditional branches   :%llu", U(s.bp.conditional));
  P(30, "  Always taken         :%llu", U(s.bp.always_taken));
  P(30, "  bclr                 :%llu", U(s.bp.bclr_count));
  P(30, "  bcctr                :%llu", U(s.bp.bcctr_count));
  P(30, "Software predictions   :%llu", U(s.bp.software_predictions));
  P(30, "Software mispredictions:%llu", U(s.bp.software_mispredictions));
  P(30, "Local predictor used   :%llu", U(s.bp.local_used));
  P(30, "Global predictor used  :%llu", U(s.bp.global_used));
  P(30, "Target mispredictions  :%llu", U(s.bp.target_mispredictions));
  // Direction mispredictions are not counted separately; they are the sum of those of the local
  // and the global predictor.
  P(30, "Dir mispredictions     :%llu", U(s.bp.local_mispredictions + s.bp.global_mispredictions));
  P(30, "Local mispredictions   :%llu", U(s.bp.local_mispredictions));
  P(30, "Global mispredictions  :%llu", U(s.bp.global_mispredictions));
  P(30, "Selector mispredictions:%llu", U(s.bp.selector_mispredictions));
  P(30, "LinkStack mispreds     :%llu", U(s.bp.linkstack_mispredictions));
  P(30, "Count cache predictions:%llu", U(s.bp.count_cache_correct + s.bp.count_cache_mispredictions));
  P(30, "Count cache mispreds   :%llu", U(s.bp.count_cache_mispredictions));
  // 21
  if (instructions) Stats_print_instruction_counts(b, config);
}

// ---------------------------------------------------------------------------
// The machine's report.

namespace {

// One accumulator per bucket position, over every thread of every core.
struct Merged {
  // Owned here and released by FreeMerged. Slot k gathers the bucket at position k of each
  // thread's list, whatever its name.
  StatsBucket** acc = nullptr;
  uint32_t count = 0;
  uint64_t total_cycles = 0;  // ticks: the largest sum of one thread's buckets
};

Merged Merge(const CycleCoreModels& m, bool heterogeneous) {
  Merged r;
  // A trace-driven thread's reader counts reach its bucket first; only
  // what an earlier report did not take is added.
  for (uint32_t t = 0; t < m.num_threads; ++t)
    if (m.threads[t]->vorbel && m.threads[t]->thread) Vorbel_collect_stats(m.threads[t]->thread);
  for (uint32_t t = 0; t < m.num_threads; ++t) {
    // Finds the longest bucket list and the largest elapsed sum of a single thread. Threads run
    // side by side, so the maximum is taken: buckets of 300 and 200 ticks on one thread and 400 on
    // another give 500, not 900.
    uint32_t n = 0;
    uint64_t sum = 0;
    for (StatsBucket* b = m.threads[t]->buckets; b; b = b->next) {
      ++n;
      sum += b->c.elapsed;
    }
    if (n > r.count) r.count = n;
    if (sum > r.total_cycles) r.total_cycles = sum;
  }
  // With no buckets the accumulator array stays null and the count 0, which the callers and
  // FreeMerged handle.
  if (!r.count) return r;
  r.acc = static_cast<StatsBucket**>(
      Tracked_Calloc(sizeof(StatsBucket*) * r.count, sizeof(StatsBucket*), "StatsBucket *", __FILE__, __LINE__));
  // The accumulators take their histogram sizes from the first core, which fits the others only
  // when all cores are configured alike.
  const CycleCoreConfig* first = m.num_cores ? m.cores[0]->config : nullptr;
  for (uint32_t t = 0; t < m.num_threads; ++t) {
    uint32_t k = 0;
    for (StatsBucket* b = m.threads[t]->buckets; b; b = b->next, ++k) {
      // An accumulator is made when the first thread with a bucket at this position is reached,
      // and takes its name from that bucket. Since the count is the length of the longest list,
      // every slot is filled by the end.
      if (!r.acc[k]) {
        r.acc[k] = StatsBucket_new(first);
        r.acc[k]->name = Tracked_Strdup(b->name ? b->name : "", __FILE__, __LINE__);
      }
      StatsBucket_add(r.acc[k], b, !heterogeneous);
    }
  }
  return r;
}

// Frees the accumulators only; the threads' own buckets are not touched. The struct is emptied
// afterwards, so it holds no stale pointers.
void FreeMerged(Merged& r) {
  for (uint32_t k = 0; k < r.count; ++k) StatsBucket_free(r.acc[k]);
  if (r.acc) Tracked_Free(r.acc, __FILE__, __LINE__);
  r = Merged{};
}

}  // namespace

void CycleCore_print_stats(GenericMachine* machine, int print_configs, int verbose) {
  const CycleCoreMachine* owner = CycleCore_of(machine);
  // There is something to report only when the configuration is completed, statistics are switched
  // on and the core records have been built, which happens on the first switch into the CYCLE
  // mode.
  if (!owner || !owner->settings.completed || !owner->settings.stats || !owner->models.core_array) {
    Stats_Printf_Level(0, "\nNo statistics collected for the cycle-core model.");
    return;
  }
  const CycleCoreSettings& settings = owner->settings;
  const CycleCoreModels& m = owner->models;
  if (print_configs) CycleCore_print_configs(&settings);
  Merged r = Merge(m, settings.heterogeneous);
  const CycleCoreConfig* c0 = m.num_cores ? m.cores[0]->config : nullptr;
  Stats_Start_Banner("core");
  Stats_Section_Header("Core-summary");
  // This is the time of the longest-running thread. The elapsed cycles in the merged sections
  // below are summed over threads instead, so their IPC is per thread cycle: two threads with 100
  // cycles and 150 instructions each give 300 / 200 = 1.5.
  Stats_Printf_Level(20, "Total cycles: %lld", static_cast<long long>(r.total_cycles / Tpc(c0)));
  for (uint32_t k = 0; k < r.count; ++k) {
    Stats_Section_Header("Thread-%s", r.acc[k]->name);
    CycleThreadStats_print(r.acc[k], c0, settings.heterogeneous, true);
  }
  if (r.count) {
    // Folds the other accumulators into the first one, overwriting its own figures, so the
    // separate sections have to be printed before this.
    for (uint32_t k = 1; k < r.count; ++k) StatsBucket_add(r.acc[0], r.acc[k], !settings.heterogeneous);
    Stats_Section_Header("Thread-summary");
    CycleThreadStats_print(r.acc[0], c0, settings.heterogeneous, true);
  }
  // The sections for each core and thread come straight from the live buckets, with the core's own
  // configuration. They are skipped for a single thread, and they omit the instruction table.
  if (verbose && m.num_threads > 1) {
    for (uint32_t i = 0; i < m.num_cores; ++i) {
      const CycleCoreState* core = m.cores[i];
      Stats_Section_Header("Core-%d", static_cast<int>(i));
      for (uint32_t t = 0; t < core->num_threads; ++t)
        for (const StatsBucket* b = core->threads[t].buckets; b; b = b->next) {
          Stats_Section_Header("Core_%d-Thread_%d-%s", static_cast<int>(i), static_cast<int>(t), b->name);
          CycleThreadStats_print(b, core->config, settings.heterogeneous, false);
        }
    }
  }
  Stats_End_Banner("core");
  FreeMerged(r);
}

// Clears the counts of every thread under the same conditions as the report. Buckets stay in place
// and stay selected, so the next report covers only what follows.
void CycleCore_reset_stats(GenericMachine* machine) {
  const CycleCoreMachine* owner = CycleCore_of(machine);
  if (!owner || !owner->settings.completed || !owner->settings.stats || !owner->models.core_array) return;
  const CycleCoreModels& m = owner->models;
  for (uint32_t i = 0; i < m.num_cores; ++i) CycleCore_reset_core_stats(m.cores[i]);
}

// ---------------------------------------------------------------------------
// The statistics as Tcl lists.

void Tcl_append_named_value(Tcl_Interp* interp, Tcl_Obj* list, const char* name, uint64_t value) {
  // Name and value are appended as two neighbouring elements, so a script can read the list as key
  // and value pairs. Tcl's wide integer is signed: a count of 2^63 or more would show as negative.
  Tcl_ListObjAppendElement(interp, list, Tcl_NewStringObj(name, -1));
  Tcl_ListObjAppendElement(interp, list, Tcl_NewWideIntObj(static_cast<Tcl_WideInt>(value)));
}

void StatsList_append_double(Tcl_Interp* interp, Tcl_Obj* list, const char* name, double value) {
  Tcl_ListObjAppendElement(interp, list, Tcl_NewStringObj(name, -1));
  Tcl_ListObjAppendElement(interp, list, Tcl_NewDoubleObj(value));
}

namespace {

// Nests a list under a name; the outer list then holds the reference to the value, and the caller
// does not release it.
void AppendList(Tcl_Interp* interp, Tcl_Obj* list, const char* name, Tcl_Obj* value) {
  Tcl_ListObjAppendElement(interp, list, Tcl_NewStringObj(name, -1));
  Tcl_ListObjAppendElement(interp, list, value);
}

// The values index both the mix array and kMixNames, so a new category needs its name at the same
// position, ahead of MIX_COUNT.
enum : int { MIX_FIXED, MIX_FLOAT, MIX_FMADD, MIX_LOAD, MIX_STORE, MIX_BRANCH, MIX_CR, MIX_SPECIAL, MIX_SPR,
             MIX_VMX, MIX_OTHER, MIX_COUNT };
const char* const kMixNames[MIX_COUNT] = {"FIXED",  "FLOAT", "FMADD",   "LOAD", "STORE", "BRANCH",
                                          "CR",     "SPECIAL", "SPR",   "VMX",  "OTHER"};

}  // namespace

Tcl_Obj* CycleThread_stats_list(Tcl_Interp* interp, const StatsBucket* b, const CycleCoreConfig* config,
                                uint32_t processors) {
  Tcl_Obj* list = Tcl_NewListObj(0, nullptr);
  // A bucket with no committed operations gives an empty list rather than a list of zeros, so a
  // script has to allow for missing keys.
  if (!b || b->c.committed_iops == 0) return list;
  const StatsCounters& s = b->c;
  const double cycles = static_cast<double>(s.elapsed / Tpc(config));
  uint64_t committed = 0, flushes = 0, flushed = 0;
  // All classes are counted here, the store-data ones included.
  for (uint64_t v : s.committed_by_class) committed += v;
  for (int r = 0; r < STATS_FLUSH_REASONS; ++r) {
    flushes += s.flush_times[r];
    flushed += s.flush_instrs[r];
  }
  const double insts = static_cast<double>(committed);
  // The count divides the per-processor IPC, so 0 is taken as 1.
  if (processors == 0) processors = 1;
  Tcl_append_named_value(interp, list, "cycles", static_cast<uint64_t>(cycles));
  Tcl_append_named_value(interp, list, "ifetch", s.ifetches);
  Tcl_append_named_value(interp, list, "insts", committed);
  StatsList_append_double(interp, list, "committed_insts_per_group",
                          Ratio(insts, static_cast<double>(s.committed_groups)));
  StatsList_append_double(interp, list, "sys_ipc", Ratio(insts, cycles));
  // The system figure ignores the number of processors and this one spreads over them: 600
  // instructions in 200 cycles on 2 processors give a sys_ipc of 3.0 and an ipc of 1.5.
  StatsList_append_double(interp, list, "ipc", Ratio(insts, cycles * processors));
  Tcl_append_named_value(interp, list, "flushes", flushes);
  Tcl_append_named_value(interp, list, "flushed_insts", flushed);

  double mix[MIX_COUNT] = {};
  for (int t = 0; t < CORE_OP_TYPES; ++t) {
    const double n = static_cast<double>(s.committed_by_class[t]);
    switch (t) {
      case OPT_FX: case OPT_MULT: case OPT_DIV: mix[MIX_FIXED] += n; break;
      case OPT_LOAD: mix[MIX_LOAD] += n; break;
      case OPT_STORE: mix[MIX_STORE] += n; break;
      case OPT_FP: case OPT_FMUL: case OPT_FDIV: case OPT_FSQRT: mix[MIX_FLOAT] += n; break;
      // Counted in both categories: the flops figure below adds the two, so a multiply-add weighs
      // as two operations.
      case OPT_FMADD: mix[MIX_FMADD] += n; mix[MIX_FLOAT] += n; break;
      case OPT_BR: mix[MIX_BRANCH] += n; break;
      case OPT_CR: mix[MIX_CR] += n; break;
      case OPT_STORE_SP: mix[MIX_SPECIAL] += n; break;
      case OPT_INT_SPR: case OPT_BR_SPR: mix[MIX_SPR] += n; break;
      case OPT_VMS: case OPT_VMC: case OPT_VPM: mix[MIX_VMX] += n; break;
      case OPT_VMF: case OPT_VSP:
        // Each of these vector operations counts as four multiply-adds, and as four floating-point
        // operations with them, but as only one vector instruction.
        mix[MIX_FMADD] += 4 * n;
        mix[MIX_FLOAT] += 4 * n;
        mix[MIX_VMX] += n;
        break;
      default: mix[MIX_OTHER] += n; break;
    }
  }
  Tcl_Obj* imix = Tcl_NewListObj(0, nullptr);
  // The categories overlap, so the percentages need not add up to 100: 10 OPT_VMF operations among
  // 100 instructions give 10% VMX and 40% each for FLOAT and FMADD.
  for (int k = 0; k < MIX_COUNT; ++k) StatsList_append_double(interp, imix, kMixNames[k], Ratio(mix[k] * 100.0, insts));
  const double ghz = config && config->clock ? static_cast<double>(config->clock->frequency) / 1e9 : 0.0;
  // Operations per cycle times GHz, hence billions of operations per second. 100 OPT_FMADD
  // operations in 100 cycles at 2 GHz give (100 + 100) * 2 / 100 = 4. Without a clock in the
  // configuration the result is 0.
  StatsList_append_double(interp, imix, "flops", Ratio((mix[MIX_FLOAT] + mix[MIX_FMADD]) * ghz, cycles));
  AppendList(interp, list, "imix", imix);

  uint64_t groups = 0;
  for (uint64_t v : s.groups_by_iops) groups += v;
  Tcl_Obj* decode = Tcl_NewListObj(0, nullptr);
  Tcl_append_named_value(interp, decode, "groups", groups);
  Tcl_append_named_value(interp, decode, "instrs", s.decoded_instrs);
  StatsList_append_double(interp, decode, "inst_per_group",
                          Ratio(static_cast<double>(s.decoded_instrs), static_cast<double>(groups)));
  Tcl_append_named_value(interp, decode, "cracked", s.cracked);
  Tcl_append_named_value(interp, decode, "ucoded", s.ucoded);
  AppendList(interp, list, "decode", decode);

  uint64_t branches = 0, bgroups = 0;
  for (int k = 0; k < 5; ++k) {
    branches += static_cast<uint64_t>(k) * s.groups_by_branches[k];
    bgroups += s.groups_by_branches[k];
  }
  Tcl_Obj* branch = Tcl_NewListObj(0, nullptr);
  Tcl_append_named_value(interp, branch, "decoded", branches);
  StatsList_append_double(interp, branch, "decoded_per_group",
                          Ratio(static_cast<double>(branches), static_cast<double>(bgroups)));
  Tcl_append_named_value(interp, branch, "uncond", s.bp.unconditional);
  Tcl_append_named_value(interp, branch, "cond", s.bp.conditional);
  Tcl_append_named_value(interp, branch, "taken", s.taken_branches);
  Tcl_append_named_value(interp, branch, "mispred", s.flush_times[1] - s.br_flushes_excluded);
  AppendList(interp, list, "branch", branch);

  uint64_t rejects = 0;
  Tcl_Obj* reasons = Tcl_NewListObj(0, nullptr);
  // One pass fills the list of reasons and their sum; the sum is appended to the enclosing list
  // before the reasons.
  for (int k = 0; k < STATS_REJECT_REASONS; ++k) {
    rejects += b->w.rejects[k];
    Tcl_append_named_value(interp, reasons, Stats_RejectNames[k], b->w.rejects[k]);
  }
  Tcl_Obj* ldst = Tcl_NewListObj(0, nullptr);
  Tcl_append_named_value(interp, ldst, "conflicts", b->w.ls_conflicts);
  Tcl_append_named_value(interp, ldst, "forwards", b->w.ls_forwards);
  Tcl_append_named_value(interp, ldst, "cancels", s.ld_cancels);
  Tcl_append_named_value(interp, ldst, "total", rejects);
  AppendList(interp, ldst, "rejects", reasons);
  AppendList(interp, list, "ldst", ldst);
  return list;
}

int CycleCore_list_stats(Tcl_Interp* interp, GenericMachine* machine) {
  const CycleCoreMachine* owner = CycleCore_of(machine);
  Tcl_Obj* list = Tcl_NewListObj(0, nullptr);
  // Missing statistics are not an error for the script: the command succeeds with an empty list.
  if (!owner || !owner->settings.completed || !owner->settings.stats || !owner->models.core_array) {
    Tcl_SetObjResult(interp, list);
    return TCL_OK;
  }
  const CycleCoreSettings& settings = owner->settings;
  const CycleCoreModels& m = owner->models;
  Merged r = Merge(m, settings.heterogeneous);
  // The core entry takes its ticks per cycle and frequency from the last core, whereas the bucket
  // lists below use the first core's configuration.
  const CycleCoreConfig* last = m.num_cores ? m.cores[m.num_cores - 1]->config : nullptr;
  const CycleCoreConfig* c0 = m.num_cores ? m.cores[0]->config : nullptr;
  // The largest elapsed time among the merged buckets, each already summed over the threads; the
  // text report's total cycles is computed differently, as the largest sum of a single thread.
  uint64_t most = 0;
  for (uint32_t k = 0; k < r.count; ++k)
    if (r.acc[k]->c.elapsed > most) most = r.acc[k]->c.elapsed;
  Tcl_Obj* core = Tcl_NewListObj(0, nullptr);
  Tcl_append_named_value(interp, core, "cycles", most / Tpc(last));
  Tcl_append_named_value(interp, core, "freq", last && last->clock ? last->clock->frequency : 0);
  AppendList(interp, list, "core", core);
  for (uint32_t k = 0; k < r.count; ++k)
    AppendList(interp, list, r.acc[k]->name, CycleThread_stats_list(interp, r.acc[k], c0, m.num_cores));
  if (r.count) {
    // As in the text report, the fold overwrites the first accumulator, so it follows the lists
    // built for the separate buckets.
    for (uint32_t k = 1; k < r.count; ++k) StatsBucket_add(r.acc[0], r.acc[k], !settings.heterogeneous);
    AppendList(interp, list, "thread", CycleThread_stats_list(interp, r.acc[0], c0, m.num_cores));
  }
  // The accumulators can go before the result is set, since Tcl has made its own copies of the
  // names and numbers.
  FreeMerged(r);
  Tcl_SetObjResult(interp, list);
  return TCL_OK;
}
