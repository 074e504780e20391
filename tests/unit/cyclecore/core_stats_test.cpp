// The cycle core's statistics buckets: the report of a hand-filled bucket,
// its histograms and counter lines, the per-instruction table, the choice
// of the default bucket by the thread's privilege, the merging of the
// threads' buckets into the machine's report, and the reset.
#include <tcl.h>

#include <algorithm>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "common/machines/record/machine_record.h"
#include "common/machines/record/simulation_modes.h"
#include "common/processor/core/processor.h"
#include "common/tsim/src/tsim_gate.h"
#include "core_config_fixture.h"
#include "cyclesim/core/front/core_crack.h"
#include "cyclesim/core/core_state.h"
#include "cyclesim/core/core_stats.h"

namespace core_test {
namespace {

// One core of two threads whose records hold small queues, so that the
// histograms are short.
class CoreStatsTest : public CoreConfigTest {
 public:
  void SetUp() override {
    CoreConfigTest::SetUp();
    rec_ = Read();
    ASSERT_NE(rec_, nullptr);
    // These sizes fix how many histogram slots a bucket gets, so they are set before a test adds
    // its first bucket.
    rec_->dispatch_buffers = 3;
    rec_->gct_size = 2;
    read_iqs_ = rec_->num_iqs;
    rec_->num_iqs = 2;
    rec_->iqs[0].size = 2;
    rec_->iqs[1].size = 2;
    rec_->lrq_vsize = 2;
    rec_->srq_vsize = 2;
    rec_->max_tlb_walks = 1;
    processor_.threads = threads_;
    processor_.thread_count = 2;
    for (uint32_t i = 0; i < 2; ++i) {
      threads_[i].processor = &processor_;
      threads_[i].index = i;
      threads_[i].machine = &machine_;
      cycle_[i].thread = &threads_[i];
      cycle_[i].core = &core_;
      cycle_[i].config = rec_;
    }
    core_.processor = &processor_;
    core_.config = rec_;
    core_.num_threads = 2;
    core_.threads = cycle_;
    processor_.cycle_core = &core_;
    // Changes of the MSR move a thread between its default buckets in this mode, so the bucket
    // tests depend on it.
    machine_.mode = SIM_MODE_CYCLE;
  }
  void TearDown() override {
    // Buckets hang off the cycle records, which are plain members, so they have to be freed by
    // hand here.
    for (auto& c : cycle_) CycleThread_free_buckets(&c);
    machine_.cycle_core = nullptr;
    // TearDown also runs after a fatal failure in SetUp, when there may be no record to restore.
    if (rec_) rec_->num_iqs = read_iqs_;  // every queue the record read is freed
    CoreConfigTest::TearDown();
  }
  // Makes the two threads the machine's core.
  void InstallModels() {
    // Kept apart from SetUp so that a test can add buckets first, or see what happens while the
    // machine has no cycle core. The machine borrows the pointer; part_ keeps the ownership.
    machine_.cycle_core = part_.get();
    CycleCoreModels& m = part_->models;
    m.num_cores = 1;
    m.num_threads = 2;
    cores_[0] = &core_;
    threads_of_[0] = &cycle_[0];
    threads_of_[1] = &cycle_[1];
    // The models take both views of the same objects: lists of pointers here, and the arrays of
    // records in core_array and thread_array.
    m.cores = cores_;
    m.threads = threads_of_;
    m.core_array = &core_;
    m.thread_array = cycle_;
    // Both flags are needed before any statistics are reported.
    part_->settings.completed = true;
    part_->settings.stats = true;
  }

  CycleCoreConfig* rec_ = nullptr;
  decltype(CycleCoreConfig::num_iqs) read_iqs_ = 0;
  GenericMachine machine_{};
  std::unique_ptr<CycleCoreMachine> part_ = std::make_unique<CycleCoreMachine>();  // the machine's, once installed
  ProcessorState processor_{};
  ThreadState threads_[2]{};
  CycleThreadState cycle_[2]{};
  CycleCoreState core_{};
  CycleCoreState* cores_[1]{};
  CycleThreadState* threads_of_[2]{};
};

// Two cycles per tick-count step, so every figure the report gives in
// cycles is divided.
struct HandFilled : CoreStatsTest {
  void SetUp() override {
    CoreStatsTest::SetUp();
    clock_.scale = 2;
    // Set after the base SetUp, which reads the record. With a scale of 2, 200 elapsed ticks are
    // reported as 100 cycles.
    rec_->clock = &clock_;
  }
  time_domain clock_{};
};

// Fills a bucket with small figures whose sums and ratios can be checked by hand against the
// report. The bucket must have been laid out for at least two GCT slots and two issue queues.
void Fill(StatsBucket* b) {
  StatsCounters& s = b->c;
  s.elapsed = 200;
  // Slot k counts samples of value k + 1. Two samples of 1 and one of 2 make 3 samples with an
  // average of 4 / 3 = 1.33.
  b->hist[HIST_GCT][0] = 2;
  b->hist[HIST_GCT][1] = 1;
  b->hist[HIST_IQ0][1] = 4;  // queue 0's first slot is 0: left out
  b->hist[HIST_IQ0 + 1][0] = 1;
  s.smt_priority[4] = 11;
  s.ifetches = 50;
  s.bogus_halts = 1;
  // The outcomes become 1 to 8, 36 in all. The last four are the mispredictions: 5 and 6 for the
  // L1, 7 and 8 for the table, not taken before taken. That gives 5 + 7 = 12 not taken and 6 + 8 =
  // 14 taken, 26 together.
  for (int k = 0; k < 8; ++k) s.btac_outcome[k] = static_cast<uint64_t>(k + 1);
  // Slot 5 holds the finds, and the searches are both slots together: 2 + 3 = 5.
  s.btac_l1[5] = 2;
  s.btac_l1[6] = 3;
  s.btac_table[0] = 9;
  // Slot k stands for groups of k + 1 IOPs, so there are 8 groups with 6 * 1 + 2 * 2 = 10 IOPs, or
  // 1.25 a group.
  s.groups_by_iops[0] = 6;
  s.groups_by_iops[1] = 2;
  s.decoded_instrs = 10;
  // Here slot k stands for k branches, as a group may have none: 2 * 1 + 1 * 2 = 4 branches. The
  // three slots add up to the same 8 groups as above.
  s.groups_by_branches[0] = 5;
  s.groups_by_branches[1] = 2;
  s.groups_by_branches[2] = 1;
  // The branches in the middle of a group are the total less those in the last place: 3 - 1 = 2
  // not taken and 5 - 4 = 1 taken.
  s.nt_branches = 3;
  s.nt_last = 1;
  s.t_branches = 5;
  s.t_last = 4;
  s.flush_times[0] = 99;  // never a flush
  s.flush_times[1] = 7;
  s.flush_instrs[1] = 20;
  s.flush_times[8] = 1;
  s.flush_instrs[8] = 4;
  // Taken off the branch flushes to give the mispredicted branches: 7 - 2 = 5.
  s.br_flushes_excluded = 2;
  s.bc8_right = 3;
  s.bc8_mispred = 1;
  // The three classes make 50 instructions, hence 50 / 100 cycles = 0.5 IPC and 50 / 25 groups = 2
  // per group. The IOPs per group use their own count, 60 / 25 = 2.4.
  s.committed_by_class[OPT_FX] = 30;
  s.committed_by_class[OPT_LOAD] = 10;
  s.committed_by_class[OPT_BR] = 10;
  s.committed_by_class[OPT_SDI] = 50;  // store data: not an instruction
  s.committed_groups = 25;
  s.committed_iops = 60;
  // The branch entry covers taken and not taken together, and slot 25 is the taken part of it. Not
  // taken is therefore 9 - 6 = 3 slots in 4 - 3 = 1 time. The total adds the branch entry and slot
  // 20 but not slot 25 again: 9 + 5 = 14 slots in 4 + 2 = 6 times.
  s.early_lost[OPT_BR] = 9;
  s.early_times[OPT_BR] = 4;
  s.early_lost[25] = 6;
  s.early_times[25] = 3;
  s.early_lost[20] = 5;
  s.early_times[20] = 2;
  // Lost slots are scaled by the clock like the times: 10 and 40 are reported as 5 and 20.
  s.fetch_lost[0] = 10;
  s.fetch_lost[5] = 40;
  s.commit_lost[OPT_LOAD] = 8;
  b->w.rejects[0] = 3;
  b->w.rejects[17] = 1;
  b->w.ls_forwards = 7;
  s.rename_stall_times[0] = 2;
  // The ticks are halved to cycles before the average is taken: 12 ticks in 2 stalls are 6 cycles,
  // 3 each.
  s.rename_stall_ticks[0] = 12;
  s.rename_stall_times[12] = 1;
  s.rename_stall_ticks[12] = 4;
  s.mdp_false_neg = 2;
  s.mdp_false_pos = 3;
  // The 5 misses are set against the 50 fetches, 10%. The SLB is looked up on an ERAT miss, so its
  // 1 miss is set against those 5: 4 hits and a miss rate of 20%.
  s.erat_miss_if = 5;
  s.slb_miss_if = 1;
  s.bp.local_mispredictions = 2;
  s.bp.global_mispredictions = 3;
  s.bp.count_cache_correct = 7;
  s.bp.count_cache_mispredictions = 1;
}

// Prints the bucket while the messages are being captured and returns the text as lines.
std::vector<std::string> Report(const StatsBucket* b, const CycleCoreConfig* c, bool heterogeneous = false) {
  pell_test::MessageCapture capture;
  CycleThreadStats_print(b, c, heterogeneous, true);
  return Lines(capture.plain());
}

TEST_F(HandFilled, TheReportGivesEverySectionInItsOrderAndColumns) {
  StatsBucket* b = CycleThread_add_bucket(&cycle_[0], "kernel");
  Fill(b);
  const std::vector<std::string> got = Report(b, rec_);
  // The lines must appear in this order, but others may stand between them. Figures at zero, such
  // as the empty dispatch queue histogram, are expected too: they are still printed.
  ExpectInOrder(got, {
      "Elapsed_cycles               100",
      "Histogram_of_DispatchQ 0           average: 0.00      max: 1",
      "  1    0",
      "Histogram_of_GCT 3           average: 1.33      max: 2",
      "  1    2",
      "  2    1",
      "Histogram_of_IssueQ_1 1           average: 1.00      max: 1",
      "Histogram_of_LRQ 0           average: 0.00      max: 1",
      "Histogram_of_TLB-WALK 0           average: 0.00      max: 1",
      "SMT-priority-4               11",
      "IFetches                     50",
      "BogusHalts                   1",
      "  BTAC_all_predictions       36",
      "  BTAC_all_mispreds          26          nontaken: 12        taken: 14",
      "  BTAC_table_predictions     22",
      "  BTAC_table_mispreds        15          nontaken: 7         taken: 8",
      "  BTAC_L1_predictions        14",
      "  BTAC_L1_mispreds           11          nontaken: 5         taken: 6",
      "  BTAC_L1_searches           5",
      "  BTAC_L1_finds              2",
      "  BTAC_Table_not_covered     9",
      "Decoded_groups               8",
      "Decoded_instrs               10",
      "Decoded_instrs_per_group     1.25",
      "Decoded_iops                 10",
      "Decoded_iops_per_group       1.25",
      "  groups_with_1_iops         6           percentage: 75.00%",
      "  groups_with_2_iops         2           percentage: 25.00%",
      "Decoded_branches             4",
      "  Decoded_branches_per_group 0.50",
      "  groups_with_0_branches     5           percentage: 62.50%",
      "  groups_with_1_branches     2           percentage: 25.00%",
      "  groups_with_2_branches     1           percentage: 12.50%",
      "  NT-Branch_in_middle        2",
      "  T-Branch_in_middle         1",
      "  NT-Branch_in_last          1",
      "  T-Branch_in_last           4",
      "  Branch_mispreds            5",
      "  Bc+8_instrs                4",
      "  Bc+8_mispreds              1",
      "Ld-st-forwards               7",
      "IPC_instructions-per-cycle 0.50000",
      "Committed_iops             60          iops/groups: 2.400",
      "Committed_instrs           50          instrs/group: 2.000",
      "  FX         30          60.00%",
      "  LOAD       10          20.00%",
      "  BR         10          20.00%",
      "  VSP        0            0.00%",
      "  LDF        0            0.00%",
      "Group_early_terminates 14          count: 6         average: 2.333",
      "  BR-Taken   6           times: 3         average: 2.000",
      "  BR!Taken   3           times: 1         average: 3.000",
      "  IF_width   5           times: 2         average: 2.500",
      "IFetch_slots_lost  25",
      "  Running          5",
      "  ICache-miss      20",
      "Commit_slots_lost 4",
      "  LOAD     4",
      "Flushes_instructions       24          times: 8",
      "  Branch-misprediction     20          times: 7",
      "  Load-hit-store           4           times: 1",
      "Ld-st-rejects   4",
      "  LHS    3",
      "  UNUSED 1",
      "Stalls_due_to_rename_register_files_full ",
      "  Total 8           times: 3         average: 2.667",
      "  GPR   6           times: 2         average: 3.000",
      "  ER    2           times: 1         average: 2.000",
      "MDP statistics",
      "  total_mispredicts  5",
      "Value dependent latency adjustments",
      "::::::ERAT/SLB/TLB::::::",
      "  ERAT_IF_hits       45",
      "  ERAT_IF_misses     5",
      "  ERAT_IF_miss_rate  10.00%",
      "  SLB_IF_hits        4",
      "  SLB_IF_miss_rate   20.00%",
      "  ERAT_LD_miss_rate  0.00%",
      "::::::Branch prediction statistics::::::",
      "Dir_mispredictions             5",
      "Count_cache_predictions        8",
      "Count_cache_mispreds           1",
  });
  // Nothing but the class rows stands for the store-data classes and the
  // flush reason 0.
  for (const std::string& line : got) {
    EXPECT_EQ(line.find("SDI"), std::string::npos) << line;
    EXPECT_EQ(line.find("No-flush"), std::string::npos) << line;
  }
  // Queue 0's histogram, whose first slot is empty, is left out; with
  // heterogeneous cores no histogram is printed.
  for (const std::string& line : got) EXPECT_NE(line.rfind("Histogram_of_IssueQ_0", 0), 0u) << line;
  for (const std::string& line : Report(b, rec_, true)) EXPECT_EQ(line.find("Histogram"), std::string::npos);
}

// A short trace can count more fetch ERAT misses than fetches (a serviced
// miss whose words never came): the hits are none, not a wrapped count.
TEST_F(HandFilled, MoreMissesThanAccessesAreNoHits) {
  StatsBucket* b = CycleThread_add_bucket(&cycle_[0], "kernel");
  Fill(b);
  // One fetch less three misses would wrap to 18446744073709551614 in an unsigned 64-bit count.
  b->c.ifetches = 1;
  b->c.erat_miss_if = 3;
  const std::vector<std::string> got = Report(b, rec_);
  ExpectInOrder(got, {"::::::ERAT/SLB/TLB::::::", "  ERAT_IF_misses     3"});
  for (const std::string& line : got)
    if (line.rfind("  ERAT_IF_hits", 0) == 0) {
      EXPECT_EQ(line, "  ERAT_IF_hits       0");
    }
}

TEST_F(HandFilled, NoElapsedTimeMeansNoReport) {
  StatsBucket* b = CycleThread_add_bucket(&cycle_[0], "kernel");
  Fill(b);
  // The other counters stay filled, so it is the missing time alone, the divisor of the IPC, that
  // silences the report.
  b->c.elapsed = 0;
  EXPECT_TRUE(Report(b, rec_).empty());
}

TEST_F(CoreStatsTest, HistogramAndCounterLines) {
  // An index of -1 leaves the name bare, while 3 gives Q_3. In the last row there are 3 samples
  // with a sum of 2 * 1 + 1 * 3 = 5, so the average is 1.67, and the empty slot at the end is not
  // printed.
  const struct {
    std::vector<uint64_t> slots;
    int index;
    std::vector<std::string> lines;
  } cases[] = {
      // All zero: count 0, average 0.00, and value 1 alone.
      {{0, 0, 0}, -1, {"Histogram_of_Q 0           average: 0.00      max: 1", "  1    0"}},
      // Only samples of value 1.
      {{5, 0, 0}, -1, {"Histogram_of_Q 5           average: 1.00      max: 1", "  1    5"}},
      // The last non-zero slot sets the max; inner zeros are printed.
      {{2, 0, 1, 0}, 3,
       {"Histogram_of_Q_3 3           average: 1.67      max: 3", "  1    2", "  2    0", "  3    1"}},
  };
  for (const auto& c : cases) {
    pell_test::MessageCapture capture;
    Histogram_print(c.slots.data(), static_cast<int>(c.slots.size()), "Q", c.index);
    EXPECT_EQ(Lines(capture.plain()), c.lines) << c.lines[0];
  }
  // With no occurrences the average is given as 0 instead of being divided, even when the total is
  // not 0.
  const struct {
    uint64_t times, total;
    std::string line;
  } counters[] = {
      {0, 0, "  X          0           times: 0         average: 0.000"},
      {0, 7, "  X          7           times: 0         average: 0.000"},
      {3, 10, "  X          10          times: 3         average: 3.333"},
  };
  for (const auto& c : counters) {
    pell_test::MessageCapture capture;
    StatsCounter_print(12, c.times, c.total, "X");
    EXPECT_EQ(Lines(capture.plain()), std::vector<std::string>{c.line});
  }
}

struct InstructionCounts : CoreStatsTest {
  void SetUp() override {
    CoreStatsTest::SetUp();
    // Works on a copy, because the tests rewrite records and the static table is shared by the
    // whole program.
    table_.assign(InstrInfo_Static.records, InstrInfo_Static.records + InstrInfo_Count());
    rec_->instr_table = table_.data();
  }
  void TearDown() override {
    // The vector owns the table, so the record lets go of it before the base fixture tears the
    // record down.
    rec_->instr_table = nullptr;
    CoreStatsTest::TearDown();
  }
  std::vector<std::string> Table(const StatsBucket* b) {
    pell_test::MessageCapture capture;
    Stats_print_instruction_counts(b, rec_);
    return Lines(capture.plain());
  }
  std::vector<InstrInfo> table_;
};

TEST_F(InstructionCounts, OnlyCountedRecordsAreListedAgainstTheCountableTotal) {
  StatsBucket* b = CycleThread_add_bucket(&cycle_[0], "kernel");
  uint32_t internal = 0;
  // The search starts at 1, which leaves 0 free to mean that nothing was found.
  for (uint32_t i = 1; i < InstrInfo_Count() && !internal; ++i)
    if (table_[i].internal_op) internal = i;
  ASSERT_NE(internal, 0u);
  uint64_t* counts = StatsBucket_instr_counts(b);
  // An internal operation does not add to the total that percentages are taken of. Counted alone
  // it leaves that total at 0, and the table stays empty.
  counts[internal] = 5;
  EXPECT_TRUE(Table(b).empty()) << "only records outside the total were counted";

  const uint32_t add = InstrTable_index(table_.data(), "add");
  const uint32_t divw = InstrTable_index(table_.data(), "divw");
  // The fields that a row shows are overwritten, so the expected text does not depend on what the
  // static table says about these two instructions.
  InstrInfo& a = table_[add];
  a.iops = 1;
  a.throughput = 1;
  a.attributes = 0;
  a.optype = OPT_FX;
  InstrInfo& d = table_[divw];
  // An IOP count of 255 is printed as 0, and the attribute bits 0x31 below give the FL and SI
  // columns.
  d.iops = 255;
  d.throughput = 24;
  d.attributes = 0x31;
  d.optype = OPT_DIV;
  d.cycle_operands = nullptr;
  counts[add] = 3;
  counts[divw] = 1;
  // It does not enter the total either: that is 3 + 1 = 4, which makes add 75% and divw 25%.
  counts[0] = 100;  // the first record is never listed
  const std::vector<std::string> got = Table(b);
  ASSERT_EQ(got.size(), 4u);
  EXPECT_EQ(got[0], ":::Individual_Instruction_Count:::");
  // Record order; the internal record is listed against a total it is
  // not part of (4).
  std::vector<std::string> rows(got.begin() + 1, got.end());
  std::vector<std::string> want = {" !add         1  1 xx xx FX       75.000% 3",
                                   " *divw        0 24 FL SI DIV      25.000% 1"};
  // Where the internal record's row falls depends on its place in the table, so it is picked out
  // by its figure, 5 / 4 = 125%, before the order of the others is compared.
  std::vector<std::string> rest;
  for (const std::string& r : rows)
    if (r.find("125.000% 5") == std::string::npos) rest.push_back(r);
  EXPECT_EQ(rest, want);
  EXPECT_EQ(rows.size() - rest.size(), 1u) << "the internal record's row";
}


// Gives the position of a bucket in the thread's list, or -1. It compares addresses because two
// buckets may have the same name.
int IndexOf(const CycleThreadState& c, const StatsBucket* b) {
  int k = 0;
  for (const StatsBucket* x = c.buckets; x; x = x->next, ++k)
    if (x == b) return k;
  return -1;
}

// Gives the k-th bucket counted from 0, or null when the list is shorter.
StatsBucket* At(const CycleThreadState& c, int k) {
  StatsBucket* b = c.buckets;
  while (b && k-- > 0) b = b->next;
  return b;
}

TEST_F(CoreStatsTest, ThePrivilegeChoosesBetweenTheTwoDefaultBuckets) {
  CycleThreadState& c = cycle_[0];
  CycleThread_add_bucket(&c, "kernel");
  CycleThread_add_bucket(&c, "user");
  CycleThread_add_bucket(&c, "region");
  // The first two buckets are the defaults, kernel and user, and the privilege moves the thread
  // between them. A region that was chosen explicitly, here the third bucket, is left in place.
  const struct {
    int current;  // bucket index before the MSR change
    bool problem_state;
    int mode;
    int expected;
  } cases[] = {
      {0, true, SIM_MODE_CYCLE, 1},   {1, false, SIM_MODE_CYCLE, 0},  {0, false, SIM_MODE_CYCLE, 0},
      {1, true, SIM_MODE_CYCLE, 1},   {2, true, SIM_MODE_CYCLE, 2},   {2, false, SIM_MODE_CYCLE, 2},
      {0, true, SIM_MODE_SIMPLE, 0},  // outside the CYCLE mode nothing moves
  };
  for (const auto& k : cases) {
    c.bucket = At(c, k.current);
    machine_.mode = k.mode;
    // 0x4000 is the problem state bit (PR) of the MSR.
    threads_[0].MSR.value = k.problem_state ? 0x4000 : 0;
    CycleCore_msr_changed(&threads_[0]);
    EXPECT_EQ(IndexOf(c, c.bucket), k.expected) << "from " << k.current << " PR " << k.problem_state;
  }
}

TEST_F(CoreStatsTest, StoppingABucketGoesBackToTheDefaultOfThePrivilege) {
  CycleThreadState& c = cycle_[0];
  for (const char* n : {"kernel", "user", "a", "a"}) CycleThread_add_bucket(&c, n);
  // Start finds the first of two of one name; a name nobody has is refused.
  EXPECT_EQ(CycleThread_select_bucket(&c, "a"), 1);
  EXPECT_EQ(IndexOf(c, c.bucket), 2);
  // Names are matched with their case, and a refused name leaves the current bucket selected.
  EXPECT_EQ(CycleThread_select_bucket(&c, "A"), 0);
  EXPECT_EQ(IndexOf(c, c.bucket), 2);
  // Stopping another name changes nothing.
  EXPECT_EQ(CycleCore_bucket_stop(&c, "user"), 0);
  EXPECT_EQ(IndexOf(c, c.bucket), 2);
  threads_[0].MSR.value = 0x4000;
  EXPECT_EQ(CycleCore_bucket_stop(&c, "a"), 1);
  EXPECT_EQ(IndexOf(c, c.bucket), 1);
  // The stop above moved the thread to user, so the bucket has to be selected again before
  // stopping it can be tried with the other privilege.
  CycleThread_select_bucket(&c, "a");
  threads_[0].MSR.value = 0;
  EXPECT_EQ(CycleCore_bucket_stop(&c, "a"), 1);
  EXPECT_EQ(IndexOf(c, c.bucket), 0);
}

// The section a line of the report belongs to, by its prefix.
std::vector<std::string> Section(const std::vector<std::string>& lines, const std::string& name) {
  std::vector<std::string> out;
  // The colons and the space are part of the prefix, so one section name that begins another does
  // not match its lines.
  const std::string prefix = name + ":: ";
  for (const std::string& l : lines)
    if (l.rfind(prefix, 0) == 0) out.push_back(l.substr(prefix.size()));
  return out;
}

// Returns the rest of the first line with this name, without the padding. The space after the name
// keeps a longer name from matching, and a missing line gives a text that shows up in the failed
// comparison.
std::string Value(const std::vector<std::string>& section, const std::string& name) {
  for (const std::string& l : section)
    if (l.rfind(name + " ", 0) == 0) {
      std::string v = l.substr(name.size());
      v.erase(0, v.find_first_not_of(' '));
      return v;
    }
  return "(absent)";
}

TEST_F(CoreStatsTest, TheReportMergesTheThreadsBucketsByPosition) {
  // Thread 0 has three buckets, thread 1 four; the fourth section holds
  // thread 1's fourth bucket alone.
  const char* names0[] = {"kernel", "user", "a"};
  const char* names1[] = {"kernel", "user", "b", "c"};
  // Every bucket gets its own elapsed time, so a sum shows which ones were merged. Thread 0 adds
  // up to 33 and thread 1 to 58, the larger one, and both to 91. This fixture sets no clock, and
  // the ticks are expected as cycles one for one.
  uint64_t e = 10;
  for (const char* n : names0) CycleThread_add_bucket(&cycle_[0], n)->c.elapsed = e++;   // 10 11 12
  for (const char* n : names1) CycleThread_add_bucket(&cycle_[1], n)->c.elapsed = e++;   // 13 14 15 16
  At(cycle_[0], 0)->c.ifetches = 1;
  At(cycle_[1], 0)->c.ifetches = 2;
  At(cycle_[1], 3)->c.ifetches = 40;
  // Both counts are in the slot for value 2, so the merged histogram has 3 + 4 = 7 samples with an
  // average of 2.00.
  At(cycle_[0], 0)->hist[HIST_GCT][1] = 3;
  At(cycle_[1], 0)->hist[HIST_GCT][1] = 4;
  InstallModels();

  pell_test::MessageCapture capture;
  CycleCore_print_stats(&machine_, 0, 0);
  const std::vector<std::string> got = Lines(capture.plain());
  ExpectInOrder(got, {"******Start of core statistics******", "::::::Core-summary stats:::::::",
                      "::::::Thread-kernel stats:::::::", "::::::Thread-user stats:::::::",
                      "::::::Thread-a stats:::::::", "::::::Thread-c stats:::::::",
                      "::::::Thread-summary stats:::::::", "******End of core statistics******"});
  // The largest sum of one thread's buckets.
  EXPECT_EQ(Value(Section(got, "Core-summary"), "Total_cycles"), "58");
  // Position 0 adds both threads' first buckets; the name is the first's.
  EXPECT_EQ(Value(Section(got, "Thread-kernel"), "Elapsed_cycles"), "23");
  EXPECT_EQ(Value(Section(got, "Thread-kernel"), "IFetches"), "3");
  EXPECT_EQ(Value(Section(got, "Thread-kernel"), "Histogram_of_GCT"), "7           average: 2.00      max: 2");
  // Thread 0's "a" and thread 1's "b" share position 2 and the first name.
  EXPECT_EQ(Value(Section(got, "Thread-a"), "Elapsed_cycles"), "27");
  EXPECT_EQ(Value(Section(got, "Thread-c"), "Elapsed_cycles"), "16");
  EXPECT_EQ(Value(Section(got, "Thread-c"), "IFetches"), "40");
  EXPECT_EQ(Value(Section(got, "Thread-summary"), "Elapsed_cycles"), "91");
  EXPECT_EQ(Value(Section(got, "Thread-summary"), "IFetches"), "43");
  // The merge leaves the threads' own buckets as they were.
  EXPECT_EQ(At(cycle_[0], 0)->c.elapsed, 10u);
  EXPECT_EQ(At(cycle_[1], 0)->c.ifetches, 2u);

  // Verbose: one section per thread's bucket as well.
  pell_test::MessageCapture verbose;
  CycleCore_print_stats(&machine_, 0, 1);
  const std::vector<std::string> all = Lines(verbose.plain());
  ExpectInOrder(all, {"::::::Thread-summary stats:::::::", "::::::Core-0 stats:::::::",
                      "::::::Core_0-Thread_0-kernel stats:::::::", "::::::Core_0-Thread_0-a stats:::::::",
                      "::::::Core_0-Thread_1-c stats:::::::"});
  // This is thread 1's own figure, not the 23 of the merged section.
  EXPECT_EQ(Value(Section(all, "Core_0-Thread_1-kernel"), "Elapsed_cycles"), "13");
}

TEST_F(CoreStatsTest, NothingIsReportedBeforeCompletionOrWithStatisticsOff) {
  CycleThread_add_bucket(&cycle_[0], "kernel")->c.elapsed = 5;
  InstallModels();
  // The first pass has a completed core with statistics off, the second the reverse. InstallModels
  // turns both on, so it has to run before the loop.
  for (int k = 0; k < 2; ++k) {
    part_->settings.completed = k == 0;
    part_->settings.stats = k == 1;
    pell_test::MessageCapture capture;
    CycleCore_print_stats(&machine_, 0, 1);
    const std::vector<std::string> want = {"", "No statistics collected for the cycle-core model."};
    EXPECT_EQ(Lines(capture.plain()), want);
  }
}

TEST_F(CoreStatsTest, ResetClearsEveryThreadsBucketsAndKeepsTheirLayout) {
  for (auto& c : cycle_) {
    StatsBucket* b = CycleThread_add_bucket(&c, "kernel");
    Fill(b);
    StatsBucket_instr_counts(b)[7] = 3;
    b->w.cross_pages = 2;
  }
  InstallModels();
  // Taken before the reset to show that the buckets are cleared in place and not freed and laid
  // out anew.
  const uint64_t* layout = cycle_[1].buckets->hist[HIST_SRQ];
  const uint32_t slots = cycle_[1].buckets->hist_slots;
  CycleCore_reset_stats(&machine_);
  for (auto& c : cycle_) {
    const StatsBucket* b = c.buckets;
    EXPECT_EQ(b->c.elapsed, 0u);
    EXPECT_EQ(b->c.rename_stall_ticks[12], 0u);
    EXPECT_EQ(b->w.rejects[17], 0u);
    EXPECT_EQ(b->w.cross_pages, 0u);
    EXPECT_EQ(StatsBucket_instr_counts(b)[7], 0u);
    // The histograms of a bucket lie one after the other from hist[0], and hist_slots counts the
    // slots of all of them, so one loop reaches every slot.
    for (uint32_t k = 0; k < b->hist_slots; ++k) EXPECT_EQ(b->hist[0][k], 0u);
  }
  EXPECT_EQ(cycle_[1].buckets->hist[HIST_SRQ], layout);
  EXPECT_EQ(cycle_[1].buckets->hist_slots, slots);
  // 3 + 2 + two queues of 2 + 2 + 2 + 1.
  EXPECT_EQ(slots, 14u);
}


struct StatsList : HandFilled {
  void SetUp() override {
    HandFilled::SetUp();
    interp_ = Tcl_CreateInterp();
    // Gives the figures that depend on real time, such as the flops, round values: 100 cycles at 2
    // GHz take 50 ns.
    clock_.frequency = 2000000000;
  }
  void TearDown() override {
    Tcl_DeleteInterp(interp_);
    HandFilled::TearDown();
  }
  // The value under a path of keys of a nested name/value list.
  std::string Get(Tcl_Obj* list, const std::string& path) {
    Tcl_SetVar2Ex(interp_, "l", nullptr, list, 0);
    const std::string script = "dict get $l " + path;
    if (Tcl_Eval(interp_, script.c_str()) != TCL_OK) return "(error) " + std::string(Tcl_GetStringResult(interp_));
    return Tcl_GetStringResult(interp_);
  }
  Tcl_Interp* interp_ = nullptr;
};

TEST_F(StatsList, ABucketsListCarriesItsFiguresAndInstructionMix) {
  StatsBucket* b = CycleThread_add_bucket(&cycle_[0], "kernel");
  Fill(b);
  // Without committed IOPs the whole list is empty, although the other counters are filled.
  b->c.committed_iops = 0;
  Tcl_Obj* empty = CycleThread_stats_list(interp_, b, rec_, 1);
  // A new Tcl object starts without a reference; taking one here lets the matching decrement below
  // free it.
  Tcl_IncrRefCount(empty);
  EXPECT_EQ(Tcl_GetString(empty), std::string()) << "a bucket without committed IOPs";
  Tcl_DecrRefCount(empty);
  b->c.committed_iops = 60;
  std::fill(std::begin(b->c.committed_by_class), std::end(b->c.committed_by_class), 0);
  b->c.committed_by_class[OPT_FX] = 20;
  b->c.committed_by_class[OPT_FMADD] = 10;
  // The 10 vector instructions add 40 to FMADD and 40 to FLOAT. With the 10 plain FMADDs each
  // comes to 50 of 50 instructions, 100%.
  b->c.committed_by_class[OPT_VMF] = 10;  // four FMADDs, four FLOATs and one VMX each
  // Unlike the printed report, this list counts store data among the instructions: 20 + 10 + 10 +
  // 10 = 50. It shows up as OTHER, 10 / 50 = 20%.
  b->c.committed_by_class[OPT_SDI] = 10;
  b->c.taken_branches = 6;
  b->c.ld_cancels = 2;
  InstallModels();
  Tcl_Obj* list = CycleThread_stats_list(interp_, b, rec_, part_->models.num_cores);
  Tcl_IncrRefCount(list);
  // With one core the system's IPC equals the thread's. The 107 flushes are 99 + 7 + 1.
  const struct {
    const char* path;
    const char* value;
  } cases[] = {
      {"cycles", "100"},
      {"ifetch", "50"},
      {"insts", "50"},
      {"committed_insts_per_group", "2.0"},
      {"sys_ipc", "0.5"},
      {"ipc", "0.5"},
      {"flushes", "107"},  // every reason, 0 too
      {"flushed_insts", "24"},
      {"imix FIXED", "40.0"},
      {"imix FLOAT", "100.0"},
      {"imix FMADD", "100.0"},
      {"imix VMX", "20.0"},
      {"imix OTHER", "20.0"},
      {"imix LOAD", "0.0"},
      {"imix flops", "2.0"},  // 100 floating operations at 2 GHz over 100 cycles
      {"decode groups", "8"},
      {"decode inst_per_group", "1.25"},
      {"branch decoded", "4"},
      {"branch decoded_per_group", "0.5"},
      {"branch taken", "6"},
      {"branch mispred", "5"},
      {"ldst forwards", "7"},
      {"ldst cancels", "2"},
      {"ldst total", "4"},
      {"ldst rejects LHS", "3"},
      {"ldst rejects UNUSED", "1"},
  };
  for (const auto& c : cases) EXPECT_EQ(Get(list, c.path), c.value) << c.path;
  Tcl_DecrRefCount(list);
}

TEST_F(StatsList, TheMachinesListHoldsTheCoreEveryBucketAndTheirSum) {
  for (auto& c : cycle_) {
    Fill(CycleThread_add_bucket(&c, "kernel"));
    StatsBucket* u = CycleThread_add_bucket(&c, "user");
    u->c.elapsed = 400;
    // One committed IOP is enough to keep the bucket's list from being empty.
    u->c.committed_iops = 1;
    u->c.ifetches = 9;
  }
  // The machine has no cycle core yet; that is not an error but gives an empty result.
  ASSERT_EQ(CycleCore_list_stats(interp_, &machine_), TCL_OK);
  EXPECT_STREQ(Tcl_GetStringResult(interp_), "") << "before completion";
  InstallModels();
  ASSERT_EQ(CycleCore_list_stats(interp_, &machine_), TCL_OK);
  Tcl_Obj* list = Tcl_GetObjResult(interp_);
  // The object is the interpreter's current result, and the next evaluation would drop it without
  // this reference.
  Tcl_IncrRefCount(list);
  Tcl_SetVar2Ex(interp_, "l", nullptr, list, 0);
  ASSERT_EQ(Tcl_Eval(interp_, "dict keys $l"), TCL_OK);
  EXPECT_STREQ(Tcl_GetStringResult(interp_), "core kernel user thread");
  // The largest accumulator: both threads' "user", 800 ticks at 2 a cycle.
  EXPECT_EQ(Get(list, "core cycles"), "400");
  EXPECT_EQ(Get(list, "core freq"), "2000000000");
  EXPECT_EQ(Get(list, "kernel ifetch"), "100");
  EXPECT_EQ(Get(list, "user ifetch"), "18");
  EXPECT_EQ(Get(list, "thread ifetch"), "118");
  // Each thread has 200 + 400 ticks, so both have 1200, which is 600 cycles. The core figure above
  // takes the largest sum over one bucket position instead of adding them all.
  EXPECT_EQ(Get(list, "thread cycles"), "600");
  Tcl_DecrRefCount(list);
}

}  // namespace
}  // namespace core_test
