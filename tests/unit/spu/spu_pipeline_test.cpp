// The cycle model: issue timing between instruction pairs, the branch
// refill and hints, the hazard matrix, the statistics and the results,
// which must equal the instruction model's.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <unistd.h>
#include <map>
#include <string>
#include <vector>

#include "common/common/runtime/sim_stop.h"
#include "common/processor/config/config_object.h"
#include "common/utils/cmdline_options.h"
#include "common/utils/debug_flags.h"
#include "tests/support/machine_rig.h"
#include "tests/support/message_capture.h"
#include "tests/unit/spu/spu_rig.h"
#include "tests/unit/spu/spu_words.h"
#include "tests/unit/zem/zem_test_support.h"
#include "zem/apu/apusim/ls_stats.h"
#include "zem/apu/apusim/spu_command_interp.h"
#include "zem/apu/apusim/spu_hazmat.h"
#include "zem/apu/apusim/spu_pipeline.h"
#include "zem/apu/apusim/spu_state.h"
#include "zem/apu/apusim/spu_step.h"
#include "zem/chip/mfc/mfc.h"
#include "zem/chip/spe/spe_run.h"

using namespace spu_test;
using pell_test::MessageCapture;

namespace {

const uint32_t kNop = 0x40200000;
const uint32_t kLnop = 0x00200000;
const uint32_t kStop = 0x00002000;
const uint32_t kBase = 0x100;

uint32_t Br(int32_t words) { return RI16("br", 0, words); }
// hbrr: the branch RO words ahead, the target I16 words ahead.
uint32_t Hbrr(int32_t ro, int32_t target) {
  const uint32_t r = static_cast<uint32_t>(ro) & 0x1FF;
  return Opcode("hbrr") | ((r & 0x180) << 16) | (static_cast<uint32_t>(target) & 0xFFFF) << 7 | (r & 0x7F);
}

class SpuPipeline : public ::testing::Test {
 protected:
  void SetUp() override {
    apu_ = rig_.apu();
    ASSERT_NE(apu_, nullptr);
    saved_stop_ = Sim_StopWord;
    Sim_StopWord = 0;
  }
  void TearDown() override { Sim_StopWord = saved_stop_; }

  void Load(const std::vector<uint32_t>& words) {
    uint32_t a = kBase;
    for (uint32_t w : words) {
      guest::st32(&apu_->ls[a], w);
      a += 4;
    }
    for (int r = 1; r < 16; ++r) SetWords(apu_, r, 0x10 * r, 1, 2, 3);
  }

  // Runs the program in the cycle model to its stop; gives the cycle in
  // which each address executed (the last time) and the cycle count.
  std::map<uint32_t, uint64_t> RunPipeline(const std::vector<uint32_t>& words, uint64_t limit = 5000) {
    Load(words);
    SPU_PipelineInit(apu_);  // a fresh model: no records left from a run before
    SPU_SetModel(apu_, SPU_MODEL_PIPELINE);
    apu_->npc = kBase;
    SPU_EnterRunMode(apu_);
    SPU_PipeModel* p = SPU_Pipe(apu_);
    std::map<uint32_t, uint64_t> when;
    const int at = static_cast<int>(p->expand) + 5;
    while ((apu_->status & SPU_RUN) && p->total_cycle_count < limit) {
      SPU_PipelineStep(apu_, 0);
      if (p->exec_result_even) when[p->exec_even[at]->addr] = p->total_cycle_count;
      if (p->exec_result_odd) when[p->exec_odd[at]->addr] = p->total_cycle_count;
    }
    cycles_ = p->total_cycle_count;
    return when;
  }

  SpuRig rig_;
  APU_t* apu_ = nullptr;
  uint32_t saved_stop_ = 0;
  uint64_t cycles_ = 0;
};

// What a report appends to the interpreter's result.
std::string ReportText(void (*report)(APU_t*), APU_t* apu) {
  Tcl_ResetResult(Sim_Globals.interp);
  report(apu);
  std::string text = Tcl_GetStringResult(Sim_Globals.interp);
  Tcl_ResetResult(Sim_Globals.interp);
  return text;
}

// Installs a hazard matrix for the program (the first parse wins, so the
// old one is forgotten first).
void SetMatrix(const char* text) {
  ConfigObject* config = ConfigObject__New("hazmat_matrix");
  ConfigObject__Define(config, nullptr, "spu/pipe/hazmat", text, nullptr);
  HazMat_Forget();
  HazMat_Init(nullptr, config);
  ConfigObject__Free(config);
}
const char* const kDefaultMatrix = "{FP7 FP6 1} {FXB FP6 1} {FPD FP6 7}";

// The issue distance of a consumer from its producer, read as the distance
// of their execute cycles (both pass the same stages).
struct GapCase {
  const char* what;
  std::vector<uint32_t> pair;  // at 0x100 and 0x104
  int64_t gap;
};

TEST_F(SpuPipeline, IssueDistancesFollowTheUnitDepthsAndThePairingRules) {
  const std::vector<GapCase> cases = {
      {"a then its consumer", {RR("a", 3, 1, 2), RR("a", 4, 3, 3)}, 2},
      {"a then an independent even instruction", {RR("a", 3, 1, 2), RR("a", 4, 5, 5)}, 1},
      {"lqd then its consumer", {RI10("lqd", 3, 5, 0), RR("a", 4, 3, 3)}, 6},
      {"mpy then its consumer", {RR("mpy", 3, 1, 2), RR("a", 4, 3, 3)}, 7},
      {"fa then its consumer", {RR("fa", 3, 1, 2), RR("a", 4, 3, 3)}, 6},
      {"fa dual-issues with an odd instruction", {RR("fa", 3, 1, 2), RR("rotqby", 4, 5, 6)}, 0},
      {"a dual-issues with an independent load", {RR("a", 3, 1, 2), RI10("lqd", 4, 5, 0)}, 0},
      {"an odd instruction in slot 0 issues alone", {RI10("lqd", 4, 5, 0), RR("a", 3, 1, 2)}, 1},
      {"fa after mpy waits for the FP resource", {RR("mpy", 3, 1, 2), RR("fa", 4, 5, 6)}, 2},
      {"fa after dfa waits for the FP resource", {RR("dfa", 3, 1, 2), RR("fa", 4, 5, 6)}, 2},
      {"dfa never pairs", {RR("dfa", 3, 1, 2), RR("rotqby", 4, 5, 6)}, 1},
      {"a second dfa waits the FPD stall", {RR("dfa", 3, 1, 2), RR("dfa", 4, 5, 6)}, 7},
      {"nop and an odd instruction reading register 0", {kNop, RI10("lqd", 4, 0, 0)}, 1},
      {"nop and an odd instruction not naming register 0", {kNop, RI10("lqd", 4, 5, 0)}, 0},
  };
  for (const GapCase& c : cases) {
    SCOPED_TRACE(c.what);
    SpuPipeline::TearDown();
    std::vector<uint32_t> program = c.pair;
    program.push_back(kLnop);
    program.push_back(kStop);
    SPU_ResetPipelineStats(apu_);
    apu_->status = 0;
    auto when = RunPipeline(program);
    ASSERT_TRUE(when.count(kBase) && when.count(kBase + 4));
    EXPECT_EQ(static_cast<int64_t>(when[kBase + 4]) - static_cast<int64_t>(when[kBase]), c.gap);
  }
}

TEST_F(SpuPipeline, PairingRefusalsAreCounted) {
  struct Case {
    const char* what;
    std::vector<uint32_t> pair;
    uint64_t SPU_PipeCounters::*counter;
  } cases[] = {
      {"dfa with an odd partner", {RR("dfa", 3, 1, 2), RR("rotqby", 4, 5, 6)}, &SPU_PipeCounters::dp_issue_block},
      {"nop with a partner reading register 0", {kNop, RI10("lqd", 4, 0, 0)}, &SPU_PipeCounters::src0_dep_cycle},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    apu_->status = 0;
    SPU_ResetPipelineStats(apu_);
    std::vector<uint32_t> program = c.pair;
    program.push_back(kStop);
    RunPipeline(program);
    EXPECT_EQ(SPU_Pipe(apu_)->c.*c.counter, 1u);
  }
}

TEST_F(SpuPipeline, SinglePrecisionPairsOnlyWithTheFeature) {
  SPU_PipeFeatureTable[SPU_FEATURE_SP_DUAL].value = 0;
  auto when = RunPipeline({RR("fa", 3, 1, 2), RR("rotqby", 4, 5, 6), kStop});
  SPU_PipeFeatureTable[SPU_FEATURE_SP_DUAL].value = 1;
  EXPECT_EQ(when[kBase + 4] - when[kBase], 1u);
  EXPECT_EQ(SPU_Pipe(apu_)->c.sp_issue_block, 1u);
}

TEST_F(SpuPipeline, AChainOfMultipliesTakesFiveCyclesMorePerLinkThanAChainOfAdds) {
  for (int n : {1, 3, 6}) {
    SCOPED_TRACE(n);
    uint64_t total[2];
    for (int k = 0; k < 2; ++k) {
      std::vector<uint32_t> program;
      for (int i = 0; i < n; ++i) program.push_back(RR(k ? "mpy" : "a", 3, 3, 3));
      program.push_back(RR("a", 9, 3, 3));
      program.push_back(kStop);
      apu_->status = 0;
      auto when = RunPipeline(program);
      total[k] = when[kBase + 4 * n] - when[kBase];
    }
    EXPECT_EQ(total[1] - total[0], 5u * n);
  }
}

TEST_F(SpuPipeline, TheFirstNineCyclesExecuteNothing) {
  SPU_SetModel(apu_, SPU_MODEL_PIPELINE);
  SPU_PipelineInit(apu_);
  SPU_PipeModel* p = SPU_Pipe(apu_);
  Load({RR("a", 3, 1, 2), kStop});
  apu_->npc = kBase;
  SPU_EnterRunMode(apu_);
  apu_->verbose = 1;
  Tcl_ResetResult(Sim_Globals.interp);
  for (int i = 0; i < 9; ++i) SPU_PipelineStep(apu_, 0);
  EXPECT_EQ(apu_->total_instruction_count, 0u);
  EXPECT_EQ(p->refill, 0);
  EXPECT_NE(std::string(Tcl_GetStringResult(Sim_Globals.interp)).find("I Cycle      9\n"), std::string::npos);
  // The tenth cycle starts the refill, which counts on in the same cycle.
  SPU_PipelineStep(apu_, 0);
  EXPECT_EQ(p->refill, 2);
  // Later cycles show one class letter each: the refill's M.
  Tcl_ResetResult(Sim_Globals.interp);
  SPU_PipelineStep(apu_, 0);
  apu_->verbose = 0;
  EXPECT_EQ(std::string(Tcl_GetStringResult(Sim_Globals.interp)), "M Cycle     11: \n");
  Tcl_ResetResult(Sim_Globals.interp);
}

// Pairs of independent adds and lnops, one pair a cycle over five
// instruction lines: each line is in its inline buffer before the path runs
// off the line before it.
TEST_F(SpuPipeline, AStraightRunCrossesItsLinesWithoutAPrefetchMiss) {
  std::vector<uint32_t> program;
  for (int i = 0; i < 80; ++i) program.push_back(i % 2 ? kLnop : RR("a", 20 + (i / 2) % 8, 1, 2));
  program.push_back(kStop);
  auto when = RunPipeline(program);
  ASSERT_EQ(apu_->pc, kBase + 4 * 81);
  for (uint32_t a = kBase; a + 8 < kBase + 4 * 80; a += 8) EXPECT_EQ(when[a + 8] - when[a], 1u) << std::hex << a;
  const SPU_PipeCounters& c = SPU_Pipe(apu_)->c;
  EXPECT_EQ(c.prefetch_miss_events, 0u);
  EXPECT_EQ(c.prefetch_miss_stall_cycles, 0u);
}

// A new path's 128-byte read gives its even line at local-store stage D - 2
// and its odd line a cycle later: a branch target in the odd line of its
// 128 bytes runs a cycle later than one in the even line.
TEST_F(SpuPipeline, ATargetInTheOddLineOfItsReadArrivesACycleLater) {
  uint64_t gap[2];
  const uint32_t targets[2] = {32, 48};  // words after the branch: 0x180 and 0x1C0
  for (int k = 0; k < 2; ++k) {
    std::vector<uint32_t> program = {Br(static_cast<int32_t>(targets[k]))};
    while (program.size() < targets[k]) program.push_back(kLnop);
    program.insert(program.end(), {RR("a", 3, 1, 2), kStop});
    apu_->status = 0;
    auto when = RunPipeline(program);
    const uint32_t target = kBase + 4 * targets[k];
    ASSERT_EQ(apu_->pc, target + 8) << k;
    gap[k] = when[target] - when[kBase];
  }
  EXPECT_EQ(gap[1], gap[0] + 1);
}

// A line read from the prefetch queue waits while the load/store unit uses
// the local store; with "ls-line-contend-load-only" only a load holds it.
TEST_F(SpuPipeline, InlinePrefetchesWaitForTheLoadStoreUnit) {
  struct Case {
    const char* what;
    const char* mnemonic;
    uint32_t load_only;
    bool contends;
  } cases[] = {
      {"loads", "lqd", 0, true},
      {"stores", "stqd", 0, true},
      {"loads, load-only", "lqd", 1, true},
      {"stores, load-only", "stqd", 1, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<uint32_t> program;
    // One access a cycle: no register is written again while in flight.
    for (int i = 0; i < 80; ++i)
      program.push_back(i % 2 ? RI10(c.mnemonic, 30 + (i / 2) % 16, 1, 0) : RR("a", 20 + (i / 2) % 8, 1, 2));
    program.push_back(kStop);
    SPU_PipeFeatureTable[SPU_FEATURE_LS_LINE_CONTEND_LOAD_ONLY].value = c.load_only;
    apu_->status = 0;
    RunPipeline(program);
    SPU_PipeFeatureTable[SPU_FEATURE_LS_LINE_CONTEND_LOAD_ONLY].value = 0;
    EXPECT_EQ(apu_->pc, kBase + 4 * 81);
    const SPU_PipeCounters& counters = SPU_Pipe(apu_)->c;
    EXPECT_EQ(counters.ls_contention > 0, c.contends) << counters.ls_contention;
  }
}

// The bus interface's requests on the local store: 0 and 1 occupy their
// own record for four cycles, 2 and 3 add one and three cycles to record 3.
// A record is busy with nothing left in its last cycle and free after it.
TEST_F(SpuPipeline, BusInterfaceRequestsOccupyTheLocalStoreForTheirCycles) {
  struct Case {
    int request;
    int record;
    std::vector<int> left;  // after each cycle: the cycles left, -1 when free
  } cases[] = {
      {0, 0, {4, 3, 2, 1, 0, -1}},
      {1, 1, {4, 3, 2, 1, 0, -1}},
      {2, 3, {1, 0, -1}},
      {3, 3, {3, 2, 1, 0, -1}},
  };
  SPU_PipeFeatureTable[SPU_FEATURE_SBI_CONTEND_LS].value = 1;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.request);
    SPU_PipelineInit(apu_);
    SPU_PipeModel* p = SPU_Pipe(apu_);
    SPU_PipelineStep(apu_, 0);
    p->sbi_request[c.request] = 1;
    std::vector<int> left;
    for (size_t i = 0; i < c.left.size(); ++i) {
      SPU_PipelineStep(apu_, 0);
      const SPU_SbiBusy& b = p->sbi_busy[c.record];
      left.push_back(b.busy ? static_cast<int>(b.remaining) : -1);
    }
    EXPECT_EQ(left, c.left);
    EXPECT_EQ(p->sbi_request[c.request], 0u);
  }
  SPU_PipeFeatureTable[SPU_FEATURE_SBI_CONTEND_LS].value = 0;
}

// What the bus interface's occupation lets issue: nothing while record 2 is
// busy; no local-store access and no hint in the last cycle of record 0 or
// 1, where a hint held by record 1 makes record 2 busy for three cycles.
TEST_F(SpuPipeline, TheBusInterfaceHoldsLocalStoreAccessesAndHints) {
  struct Case {
    const char* what;
    int record;       // the busy record, -1 none
    uint64_t left;    // its cycles left
    uint32_t word;
    bool feature;
    bool permitted;
    bool record2_made;
  } cases[] = {
      {"record 2 holds an add", 2, 5, RR("a", 3, 1, 2), true, false, false},
      {"record 0's last cycle holds a load", 0, 0, RI10("lqd", 4, 1, 0), true, false, false},
      {"record 1's last cycle holds a store", 1, 0, RI10("stqd", 4, 1, 0), true, false, false},
      {"record 0's last cycle lets an add go", 0, 0, RR("a", 3, 1, 2), true, true, false},
      {"record 0 with cycles left lets a load go", 0, 2, RI10("lqd", 4, 1, 0), true, true, false},
      {"record 0's last cycle holds a hint", 0, 0, Hbrr(8, 16), true, false, false},
      {"record 1's last cycle holds a hint and busies record 2", 1, 0, Hbrr(8, 16), true, false, true},
      {"without the feature nothing is held", 2, 5, RI10("lqd", 4, 1, 0), false, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SPU_PipeFeatureTable[SPU_FEATURE_SBI_CONTEND_LS].value = c.feature ? 1 : 0;
    SPU_PipelineInit(apu_);
    SPU_PipeModel* p = SPU_Pipe(apu_);
    if (c.record >= 0) p->sbi_busy[c.record] = SPU_SbiBusy{c.left, 1, 1};
    SPU_PipeSlot slot{};
    slot.valid = 1;
    slot.insn = c.word;
    slot.desc = SPU_Decode(c.word);
    slot.unit = slot.desc->pipe_class;
    EXPECT_EQ(SPU_PipeSBIPermit(apu_, &slot), c.permitted);
    EXPECT_EQ(p->c.sbi_contention, c.permitted ? 0u : 1u);
    if (c.record2_made) {
      EXPECT_EQ(p->sbi_busy[2].busy, 1);
      EXPECT_EQ(p->sbi_busy[2].remaining, 3u);
    } else if (c.record != 2) {
      EXPECT_EQ(p->sbi_busy[2].busy, 0);
    }
  }
  SPU_PipeFeatureTable[SPU_FEATURE_SBI_CONTEND_LS].value = 0;
}

// Under verbose, each cycle's issue and execute displays follow their debug
// flags and override the interpreter's switches: the cycle, refill, hint,
// prefetch, buffer and path lines and one line per issue stage, or one line
// per execute stage.
TEST_F(SpuPipeline, TheIssueAndExecuteDisplaysFollowTheirFlags) {
  Load({RR("a", 3, 1, 2), kStop});
  SPU_PipelineInit(apu_);
  SPU_SetModel(apu_, SPU_MODEL_PIPELINE);
  apu_->npc = kBase;
  SPU_EnterRunMode(apu_);
  SPU_PipeModel* p = SPU_Pipe(apu_);
  apu_->verbose = 1;
  while (p->total_cycle_count < 20) SPU_PipelineStep(apu_, 0);
  struct Case {
    const char* what;
    std::initializer_list<int> flags;
    bool issue, exec, prefetch;
  } cases[] = {
      {"neither", {}, false, false, false},
      {"issue", {DEBUG_SPU_DISPLAY_ISSUE}, true, false, false},
      {"execute", {DEBUG_SPU_DISPLAY_EXEC}, false, true, false},
      {"prefetch", {DEBUG_SPU_DISPLAY_PREFETCH}, false, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SPU_SetPipeDisplays(true, true);
    pell_test::DebugFlagsOn flags(c.flags);
    MessageCapture capture;
    SPU_PipelineStep(apu_, 0);
    char cycle[64];
    std::snprintf(cycle, sizeof cycle, "SPU-%d CYCLE: %lld (Inst: 0)\n", static_cast<int>(apu_->index),
                  static_cast<long long>(p->total_cycle_count));
    EXPECT_EQ(capture.contains(cycle), c.issue) << capture.text();
    // The new path's read filled both inline buffers from the start address.
    EXPECT_EQ(capture.contains("ilb11 = 00100, ilb12 = 00140, ilb21 = 00180, ilb22 = 001c0\n"), c.issue) << capture.text();
    EXPECT_EQ(capture.contains("ilbh1 X 00000, ilbh2 X 00000\n"), c.issue);
    EXPECT_EQ(capture.contains("\n J  "), c.issue);
    EXPECT_EQ(capture.contains("JJ   "), c.exec);
    EXPECT_EQ(capture.contains("\nK   "), c.exec);
    EXPECT_EQ(capture.contains("\nV   "), c.exec);
    EXPECT_EQ(SPU_IssueDisplayOn(), c.issue);
    EXPECT_EQ(SPU_PipeDisplayOn(), c.exec);
    // The compact line: the SPU and its cycle, no hint, empty hint-target
    // buffers and the four inline buffers from the start address on.
    std::snprintf(cycle, sizeof cycle, " (S%d %12lld): PC:", static_cast<int>(apu_->index),
                  static_cast<long long>(p->total_cycle_count));
    EXPECT_EQ(capture.contains(cycle), c.prefetch) << capture.text();
    EXPECT_EQ(capture.contains(" H[--(00000)---] T[---------,---------] P["), c.prefetch) << capture.text();
    EXPECT_EQ(capture.contains(" I[=00100,*00140,*00180,*001c0] R[-------,-------,-------,-------] L[-------,"),
              c.prefetch);
  }
  SPU_SetPipeDisplays(false, false);
}

TEST_F(SpuPipeline, AnUnhintedTakenBranchRefillsAndAHintRemovesTheRefill) {
  // br over two words to a target; with the hint seven pairs ahead.
  std::vector<uint32_t> plain = {Br(3), RR("a", 20, 1, 1), RR("a", 21, 1, 1), RR("a", 3, 1, 2), kStop};
  auto when = RunPipeline(plain);
  const uint64_t miss = when[kBase + 12] - when[kBase];
  const SPU_PipeCounters c = SPU_Pipe(apu_)->c;
  EXPECT_GE(miss, SPU_PipeUnitTable[SPU_PIPE_LS].depth + 6);
  EXPECT_EQ(c.unhinted_mispredicts, 1u);
  EXPECT_GT(c.branch_stall_cycles, SPU_PipeUnitTable[SPU_PIPE_LS].depth + 5);
  EXPECT_EQ(Word(apu_, 20, 0), 0u);  // the skipped words never ran

  apu_->status = 0;
  SPU_ResetPipelineStats(apu_);
  std::vector<uint32_t> hinted = {Hbrr(16, 19)};
  for (int i = 1; i < 16; ++i) hinted.push_back(i % 2 ? kLnop : kNop);
  hinted.insert(hinted.end(), {Br(3), RR("a", 20, 1, 1), RR("a", 21, 1, 1), RR("a", 3, 1, 2), kStop});
  when = RunPipeline(hinted);
  const uint32_t branch = kBase + 16 * 4;
  EXPECT_EQ(SPU_Pipe(apu_)->c.unhinted_mispredicts, 0u);
  EXPECT_LE(when[branch + 12] - when[branch], 2u);
  EXPECT_LT(when[branch + 12] - when[branch], miss);
}

// Each branch address has one entry, counted at every execution, and the
// report lists the entries in the order their addresses first executed,
// not by address.
TEST_F(SpuPipeline, TheBranchReportKeepsOneEntryPerAddressInTheOrderTheyFirstRan) {
  // il r3,2; br +3; back: ai r3,r3,-1; brz r3,+3; br back; stop (never); stop
  RunPipeline({RI16("il", 3, 2), Br(3), RI10("ai", 3, 3, -1), RI16("brz", 3, 3), Br(-2), kStop, kStop});
  ASSERT_EQ(apu_->pc, kBase + 0x1C);
  const std::string text = ReportText(SPU_PrintBranchHistory, apu_);
  EXPECT_NE(text.find("br       0x00104:          1          1          0          0          1\n"
                      "br       0x00110:          2          2          0          0          2\n"
                      "brz      0x0010c:          2          1          1          0          1\n"
                      "stop     0x00118:          1          0          1          0          0\n"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("Total                      6          4          2          0          4\n"), std::string::npos)
      << text;
}

TEST_F(SpuPipeline, AHintedLoopBranchStallsLessThanAnUnhintedOne) {
  // il r10,6; [hbrr]; loop: ai r10,r10,-1; eight fillers; brnz r10,loop; stop
  uint64_t stalls[2];
  uint32_t counts[2];
  for (int hinted = 0; hinted < 2; ++hinted) {
    std::vector<uint32_t> program = {RI16("il", 10, 6), hinted ? Hbrr(10, 1) : kLnop, RI10("ai", 10, 10, -1)};
    for (int i = 0; i < 8; ++i) program.push_back(RR("a", 11, 1, 2));
    program.push_back(RI16("brnz", 10, -9));
    program.push_back(kStop);
    apu_->status = 0;
    RunPipeline(program);
    stalls[hinted] = SPU_Pipe(apu_)->c.branch_stall_cycles;
    counts[hinted] = Word(apu_, 10, 0);
  }
  EXPECT_EQ(counts[0], 0u);
  EXPECT_EQ(counts[1], 0u);
  EXPECT_LT(stalls[1], stalls[0]);
  // The hint ran once, before the loop.
  const std::string hints = ReportText(SPU_PrintHintHistory, apu_);
  EXPECT_NE(hints.find("hbrr     0x00104: 0x0012c  0x00108              1  "), std::string::npos) << hints;
}

// A hint that issues behind a taken branch never executes: it is left out
// of the hint report and its totals, beside a hint that executed.
TEST_F(SpuPipeline, AHintThatNeverExecutedIsLeftOutOfTheHintReport) {
  // hbrr (a branch 100 words on, never reached); lnop; br +3; hbrr (on the
  // wrong path); a; a; stop
  RunPipeline({Hbrr(100, 1), kLnop, Br(3), Hbrr(8, 2), RR("a", 20, 1, 1), RR("a", 3, 1, 2), kStop});
  ASSERT_EQ(apu_->pc, kBase + 28);
  const SPU_PipeModel* p = SPU_Pipe(apu_);
  // Both hints issued, so both have their entries; one executed.
  ASSERT_EQ(p->hints.entries.size(), 2u);
  EXPECT_EQ(p->hints.entries[0].count + p->hints.entries[1].count, 1u);
  const std::string text = ReportText(SPU_PrintHintHistory, apu_);
  EXPECT_NE(text.find("hbrr     0x00100: 0x00290  0x00104              1             0             0\n"),
            std::string::npos)
      << text;
  EXPECT_EQ(text.find("0x0010c:"), std::string::npos) << text;
  EXPECT_NE(text.find("Total                                           1             0             0\n"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("Unhinted instruction sequence errors: 1\n"), std::string::npos) << text;
}

TEST_F(SpuPipeline, AHintIsStallableOnlyEightToThirtyOneWordsAhead) {
  const struct {
    bool odd_word;
    int32_t ro;
    int dec;
  } cases[] = {
      {false, 8, 9}, {true, 8, 0}, {false, 9, 10}, {true, 9, 11},
      {false, 31, 32}, {false, 7, 0}, {false, 32, 0}, {false, -8, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "ro " << c.ro << (c.odd_word ? " odd" : " even"));
    std::vector<uint32_t> program;
    if (c.odd_word) program.push_back(kLnop);
    program.push_back(Hbrr(c.ro, 40));
    program.push_back(kStop);
    apu_->status = 0;
    MessageCapture capture;
    pell_test::DebugFlagsOn on({DEBUG_SPU_PIPE});
    RunPipeline(program);
    bool seen = false;
    for (const std::string& line : capture.debug_texts("SPU_PIPE"))
      if (line.rfind("HINT ENABLED: hint_stall_dec=", 0) == 0) {
        seen = true;
        EXPECT_EQ(line.substr(0, line.find(',')), "HINT ENABLED: hint_stall_dec=" + std::to_string(c.dec));
      }
    EXPECT_TRUE(seen);
  }
}

TEST_F(SpuPipeline, TwoStallableHintsEnterThePipelinedHintMode) {
  apu_->status = 0;
  MessageCapture capture;
  pell_test::DebugFlagsOn on({DEBUG_SPU_PIPE});
  RunPipeline({Hbrr(12, 40), Hbrr(12, 40), kNop, kStop});
  const std::vector<std::string> lines = capture.debug_texts("SPU_PIPE");
  auto has = [&](const char* text) { return std::find(lines.begin(), lines.end(), text) != lines.end(); };
  EXPECT_TRUE(has("Entering Hint Stall MODE..."));
  EXPECT_TRUE(has("Entering Hint PIPELINE mode (disabling hint MODE and hint STALL)..."));

  // The mode lasts 16 cycles: the countdown starts at 16 and ends at 0.
  std::vector<uint32_t> program = {Hbrr(12, 40), Hbrr(12, 40)};
  for (int i = 0; i < 24; ++i) program.push_back(i % 2 ? kLnop : kNop);
  program.push_back(kStop);
  Load(program);
  SPU_PipelineInit(apu_);
  SPU_SetModel(apu_, SPU_MODEL_PIPELINE);
  apu_->status = 0;
  apu_->npc = kBase;
  SPU_EnterRunMode(apu_);
  SPU_PipeModel* p = SPU_Pipe(apu_);
  std::vector<int32_t> countdown;
  while ((apu_->status & SPU_RUN) && p->total_cycle_count < 500) {
    SPU_PipelineStep(apu_, 0);
    if (p->hint_pipelined || !countdown.empty()) countdown.push_back(p->hint_pipelined);
  }
  ASSERT_GE(countdown.size(), 17u);
  for (int i = 0; i <= 16; ++i) EXPECT_EQ(countdown[i], 16 - i) << i;
}

TEST_F(SpuPipeline, AWrongPathAddsOneFlushAndRetiredWordsCountAsFetched) {
  SPU_SetModel(apu_, SPU_MODEL_PIPELINE);  // the model switch's own flush before both runs
  uint64_t flushes[2];
  for (int taken = 0; taken < 2; ++taken) {
    apu_->status = 0;
    LS_STATS_Free(&apu_->ls_stats);
    const uint64_t before = apu_->total_instruction_count;
    // The same five words, the first a branch to the third or a no-op.
    RunPipeline({taken ? Br(2) : kLnop, RR("a", 20, 1, 1), RR("a", 3, 1, 2), RR("a", 4, 1, 2), kStop});
    flushes[taken] = SPU_Pipe(apu_)->c.flushes;
    if (taken) continue;
    // The stop retires six cycles after it executed; every retired word of
    // the line at 0x100 counts 4 fetched bytes.
    for (int c = 0; c < 6; ++c) SPU_PipelineStep(apu_, 0);
    ASSERT_TRUE(apu_->ls_stats.allocated);
    EXPECT_EQ(apu_->ls_stats.buckets[kBase / 64].counter[LS_STAT_FETCH],
              4u * (apu_->total_instruction_count - before));
  }
  EXPECT_EQ(flushes[1], flushes[0] + 1);
}

TEST_F(SpuPipeline, SyncFlushesAndRestarts) {
  MessageCapture capture;
  pell_test::DebugFlagsOn on({DEBUG_SPU_PIPE});
  auto when = RunPipeline({RR("a", 3, 1, 2), Opcode("sync"), RR("a", 4, 3, 3), kStop});
  EXPECT_NE(capture.text().find("Pipeline FLUSH, reason 'sync instruction'"), std::string::npos);
  EXPECT_GE(when[kBase + 8] - when[kBase + 4], SPU_PipeUnitTable[SPU_PIPE_LS].depth + 6);
  EXPECT_EQ(Word(apu_, 4, 0), 2 * (0x10u + 0x20u));
}

// A write of SPU_NPC through the chip's problem-state area while the SPU
// runs: the pipeline flushes with "NPC altered" and goes on at the new pc.
TEST_F(SpuPipeline, AnMmioWriteOfTheNextPcFlushesAndRedirects) {
  PutWords(apu_, 0x400, {RI16("il", 3, 0x55), kStop});
  Load({Br(0)});  // a loop on itself at 0x100
  SPU_PipelineInit(apu_);
  SPU_SetModel(apu_, SPU_MODEL_PIPELINE);
  apu_->npc = kBase;
  SPU_EnterRunMode(apu_);
  SPU_PipeModel* p = SPU_Pipe(apu_);
  while (p->total_cycle_count < 40) SPU_PipelineStep(apu_, 0);
  ASSERT_TRUE(apu_->status & SPU_RUN);
  MessageCapture capture;
  pell_test::DebugFlagsOn on({DEBUG_SPU_PIPE});
  zem_test::ChipAccess io(rig_.machine()->mcms[0]);
  ASSERT_EQ(io.write(0x20000000000ull + 0x44034, 4, 0x400), 1);  // SPE 0's SPU_NPC
  while ((apu_->status & SPU_RUN) && p->total_cycle_count < 200) SPU_PipelineStep(apu_, 0);
  EXPECT_NE(capture.text().find("Pipeline FLUSH, reason 'NPC altered'"), std::string::npos) << capture.text();
  EXPECT_FALSE(apu_->status & SPU_RUN);
  EXPECT_EQ(Word(apu_, 3, 0), 0x55u);
}

TEST_F(SpuPipeline, ResultsEqualTheInstructionModel) {
  // A loop of loads, adds and stores with a hinted backward branch, a
  // multiply chain and floating point, and stores into the code ahead.
  const std::vector<std::vector<uint32_t>> programs = {
      {RR("a", 3, 1, 2), RR("mpy", 4, 3, 3), RR("fa", 5, 1, 2), RR("dfa", 6, 1, 2), RR("sf", 7, 4, 3),
       RR("rotqby", 8, 7, 3), kStop},
      {RI16("il", 10, 5), RI16("il", 11, 0x800), RI16("il", 12, 0),
       // loop: load, add, store, count down, branch back while non-zero
       Hbrr(6, -0), RI10("lqd", 13, 11, 0), RR("a", 12, 12, 13), RI10("stqd", 12, 11, 1), RI10("ai", 10, 10, -1),
       RR("a", 14, 12, 12), RI16("brnz", 10, -5), kStop},
      {Br(4), RR("a", 20, 1, 1), RR("a", 21, 1, 1), RR("a", 22, 1, 1), RR("a", 3, 1, 2), kNop, RR("a", 4, 3, 3),
       Opcode("sync"), RR("a", 5, 4, 4), kStop},
      // A store over words already fetched: an illegal word, then a stop
      // (the quad at 0x800), where the fetched words would run on.
      {RI16("ilhu", 3, 0x80), RI10("stqd", 3, 0, 0x11), RI16("il", 4, 1), RI16("il", 5, 2), RI16("il", 6, 3),
       RI16("il", 7, 4), RI16("il", 8, 5), RI16("il", 9, 6), kStop},
      {RI10("lqd", 3, 0, 0x80), RI10("stqd", 3, 0, 0x11), RI16("il", 4, 1), RI16("il", 5, 2), RI16("il", 6, 3),
       RI16("il", 7, 4), RI16("il", 8, 5), RI16("il", 9, 6), kStop},
  };
  for (size_t i = 0; i < programs.size(); ++i) {
    SCOPED_TRACE(i);
    std::memset(apu_->ls, 0, SPU_LS_BYTES);
    for (int r = 0; r < SPU_REGISTERS; ++r) SetWords(apu_, r, 0, 0, 0, 0);
    guest::st32(&apu_->ls[0x800], 7);
    apu_->status = 0;
    SPU_SetModel(apu_, SPU_MODEL_INSTRUCTION);
    Load(programs[i]);
    apu_->npc = kBase;
    SPU_EnterRunMode(apu_);
    SPU_InstructionStep(apu_, 0xFFFFFFFF);
    std::vector<uint8_t> ls7(apu_->ls, apu_->ls + SPU_LS_BYTES);
    std::vector<uint8_t> regs7(&apu_->reg[0][0], &apu_->reg[0][0] + sizeof apu_->reg);
    const uint32_t pc7 = apu_->pc, status7 = apu_->status;

    std::memset(apu_->ls, 0, SPU_LS_BYTES);
    for (int r = 0; r < SPU_REGISTERS; ++r) SetWords(apu_, r, 0, 0, 0, 0);
    guest::st32(&apu_->ls[0x800], 7);
    apu_->status = 0;
    RunPipeline(programs[i]);
    EXPECT_EQ(apu_->pc, pc7);
    EXPECT_EQ(apu_->status, status7);
    EXPECT_TRUE(std::equal(regs7.begin(), regs7.end(), &apu_->reg[0][0]));
    EXPECT_TRUE(std::equal(ls7.begin(), ls7.end(), apu_->ls));

    // Switching models mid-program: three instructions in the instruction
    // model, then the rest in the cycle model, then back after 40 cycles.
    std::memset(apu_->ls, 0, SPU_LS_BYTES);
    for (int r = 0; r < SPU_REGISTERS; ++r) SetWords(apu_, r, 0, 0, 0, 0);
    guest::st32(&apu_->ls[0x800], 7);
    apu_->status = 0;
    SPU_SetModel(apu_, SPU_MODEL_INSTRUCTION);
    Load(programs[i]);
    apu_->npc = kBase;
    SPU_EnterRunMode(apu_);
    SPU_InstructionStep(apu_, 3);
    SPU_SetModel(apu_, SPU_MODEL_PIPELINE);
    for (int c = 0; c < 40 && (apu_->status & SPU_RUN); ++c) SPU_PipelineStep(apu_, 0);
    SPU_SetModel(apu_, SPU_MODEL_INSTRUCTION);
    if (apu_->status & SPU_RUN) SPU_InstructionStep(apu_, 0xFFFFFFFF);
    SPU_SetModel(apu_, SPU_MODEL_PIPELINE);
    for (int c = 0; c < 2000 && (apu_->status & SPU_RUN); ++c) SPU_PipelineStep(apu_, 0);
    EXPECT_EQ(apu_->pc, pc7);
    EXPECT_EQ(apu_->status, status7);
    EXPECT_TRUE(std::equal(regs7.begin(), regs7.end(), &apu_->reg[0][0]));
    EXPECT_TRUE(std::equal(ls7.begin(), ls7.end(), apu_->ls));
  }
}

// A program that blocks on the empty inbound mailbox until the MFC pushes a
// value ends with the same registers, pc, status and local store in both
// models.
TEST_F(SpuPipeline, AProgramBlockedOnAChannelEndsAsInTheInstructionModel) {
  // rdch $3,$SPU_RdInMbox; a $4,$3,$3; stqd $4,0x200($0); stop
  const std::vector<uint32_t> program = {0x01A00E83, RR("a", 4, 3, 3), RI10("stqd", 4, 0, 0x20), kStop};
  struct End {
    uint32_t pc, status;
    std::vector<uint8_t> regs, ls;
  } ends[2];
  const int models[2] = {SPU_MODEL_INSTRUCTION, SPU_MODEL_PIPELINE};
  for (int m = 0; m < 2; ++m) {
    SCOPED_TRACE(models[m]);
    std::memset(apu_->ls, 0, SPU_LS_BYTES);
    for (int r = 0; r < SPU_REGISTERS; ++r) SetWords(apu_, r, 0, 0, 0, 0);
    apu_->status = 0;
    Load(program);
    SPU_PipelineInit(apu_);
    SPU_SetModel(apu_, models[m]);
    apu_->npc = kBase;
    SPU_EnterRunMode(apu_);
    int steps = 0;
    while ((apu_->status & SPU_RUN) && !(apu_->status & SPU_WAITING) && steps++ < 1000) apu_->step(apu_, 1);
    ASSERT_EQ(apu_->status, SPU_RUN | SPU_WAITING);
    MFC_WriteChannel(apu_->mfc, 29, 0x55);
    ASSERT_EQ(apu_->status, SPU_RUN);
    while ((apu_->status & SPU_RUN) && steps++ < 2000) apu_->step(apu_, 1);
    ends[m] = {apu_->pc, apu_->status, std::vector<uint8_t>(&apu_->reg[0][0], &apu_->reg[0][0] + 16 * SPU_REGISTERS),
               std::vector<uint8_t>(apu_->ls, apu_->ls + SPU_LS_BYTES)};
  }
  EXPECT_EQ(ends[0].pc, kBase + 16);
  EXPECT_EQ(guest::ld32(&ends[0].ls[0x200]), 0xAAu);
  EXPECT_EQ(ends[1].pc, ends[0].pc);
  EXPECT_EQ(ends[1].status, ends[0].status);
  EXPECT_TRUE(ends[1].regs == ends[0].regs);
  EXPECT_TRUE(ends[1].ls == ends[0].ls);
  SPU_SetModel(apu_, SPU_MODEL_INSTRUCTION);
}

// Under verbose the per-cycle line starts with the class of the cycle; the
// letters of a run agree with the counters of the classes.
TEST_F(SpuPipeline, TheCycleLettersAgreeWithTheCycleClassCounters) {
  // A dependency, a dual pair, an FP resource wait, a dfa's issue stall,
  // nops, and an unhinted taken branch.
  const std::vector<uint32_t> program = {
      RR("a", 3, 1, 2), RR("a", 4, 3, 3),     RR("mpy", 5, 1, 2), RR("fa", 6, 1, 2),  RR("a", 9, 1, 2),
      RR("dfa", 7, 1, 2), RR("a", 8, 1, 2), RI10("lqd", 10, 0, 0), kNop,              kLnop,
      Br(2),            RR("a", 20, 1, 1),    RR("a", 11, 1, 2),  kStop};
  apu_->verbose = 1;
  Tcl_ResetResult(Sim_Globals.interp);
  RunPipeline(program);
  apu_->verbose = 0;
  const std::string text = Tcl_GetStringResult(Sim_Globals.interp);
  Tcl_ResetResult(Sim_Globals.interp);
  std::map<char, uint64_t> letters;
  size_t lines = 0;
  for (size_t at = 0; at < text.size();) {
    const size_t end = text.find('\n', at);
    const std::string line = text.substr(at, end - at);
    at = end == std::string::npos ? text.size() : end + 1;
    if (line.size() < 8 || line.compare(1, 7, " Cycle ") != 0) continue;
    letters[line[0]] += 1;
    lines += 1;
  }
  const SPU_PipeCounters& c = SPU_Pipe(apu_)->c;
  EXPECT_EQ(lines, cycles_);
  const struct {
    char letter;
    uint64_t count;
  } classes[] = {
      {'I', SPU_INIT_CYCLES},
      {'D', c.dual_cycle},
      {'S', c.single_cycle},
      {'N', c.nop_cycle},
      {'M', c.branch_stall_cycles},
      {'H', c.hint_stall_cycles},
      {'P', c.prefetch_miss_stall_cycles},
      {'F', c.fp_resource_conflict_stall_cycles},
      {'R', c.pipe_dep_stall_cycles},
      {'d', c.siss_stall_cycles},
  };
  uint64_t classified = 0;
  for (const auto& k : classes) {
    SCOPED_TRACE(k.letter);
    EXPECT_EQ(letters[k.letter], k.count);
    classified += k.count;
  }
  for (char k : {'D', 'S', 'N', 'M', 'F', 'R', 'd'}) EXPECT_GT(letters[k], 0u) << k;  // the program has each
  EXPECT_EQ(letters['x'], cycles_ - classified);
}

TEST_F(SpuPipeline, CheckpointsBracketTheMeasuredRegion) {
  FILE* out = std::tmpfile();
  ASSERT_NE(out, nullptr);
  apu_->out = out;
  // Recording is on from the start: the first two count, and the three
  // after the opening checkpoint (the closing one with them).
  RunPipeline({RR("a", 3, 1, 2), RR("and", 31, 31, 31), RR("and", 30, 30, 30), RR("a", 4, 1, 2), RR("a", 5, 1, 2),
               RR("and", 31, 31, 31), RR("a", 6, 1, 2), kStop});
  apu_->out = nullptr;
  std::rewind(out);
  std::string text;
  char buffer[256];
  while (std::fgets(buffer, sizeof buffer, out)) text += buffer;
  std::fclose(out);
  EXPECT_NE(text.find("SPU0: CP30, "), std::string::npos);
  EXPECT_NE(text.find("start recording performance info.\n"), std::string::npos);
  EXPECT_NE(text.find("stop recording performance info.\n"), std::string::npos);
  EXPECT_EQ(apu_->performance_inst_count, 5u) << text;
}

// Checkpoint 0 (and $0,$0,$0) clears the counts: only what follows it is
// counted.
TEST_F(SpuPipeline, CheckpointZeroClearsThePerformanceCounts) {
  FILE* out = std::tmpfile();
  ASSERT_NE(out, nullptr);
  apu_->out = out;
  RunPipeline({RR("a", 3, 1, 2), RR("a", 4, 1, 2), RR("a", 5, 1, 2), RR("and", 0, 0, 0), RR("a", 6, 1, 2), kStop});
  apu_->out = nullptr;
  std::rewind(out);
  std::string text;
  char buffer[256];
  while (std::fgets(buffer, sizeof buffer, out)) text += buffer;
  std::fclose(out);
  EXPECT_NE(text.find("clear performance info.\n"), std::string::npos) << text;
  EXPECT_EQ(apu_->total_instruction_count, 6u);
  EXPECT_LE(apu_->performance_inst_count, 2u);
}

TEST_F(SpuPipeline, TheSummaryAfterAResetDividesZeroByZero) {
  RunPipeline({RR("a", 3, 1, 2), kStop});
  SPU_ResetPipelineStats(apu_);
  const std::string text = ReportText(SPU_PrintPipelineSummary, apu_);
  EXPECT_NE(text.find("Performance Cycle count         0\n"), std::string::npos);
  EXPECT_NE(text.find("Performance CPI                 -nan (-nan)\n"), std::string::npos) << text;
  EXPECT_NE(text.find("Single cycle                                                 0 ( -nan%)\n"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("Total Cycle count               "), std::string::npos);
}

TEST_F(SpuPipeline, BranchAndHintReportsNeedThePipeline) {
  const struct {
    void (*report)(APU_t*);
    const char* text;
  } cases[] = {
      {SPU_PrintBranchHistory, "Branch history statistics are not available when the SPU is not in pipeline mode.\n"},
      {SPU_PrintHintHistory, "Hint history statistics are not available when the SPU is not in pipeline mode.\n"},
  };
  SPU_SetModel(apu_, SPU_MODEL_INSTRUCTION);
  for (const auto& c : cases) EXPECT_EQ(ReportText(c.report, apu_), c.text);
}

// The matrix parser, from a configuration object of its own.
class HazardMatrix : public ::testing::Test {
 protected:
  void TearDown() override { SetMatrix(kDefaultMatrix); }
  std::vector<std::string> Parse(const char* text) {
    ConfigObject* config = ConfigObject__New("hazmat_test");
    if (text) ConfigObject__Define(config, nullptr, "spu/pipe/hazmat", text, nullptr);
    HazMat_Forget();
    MessageCapture capture;
    HazMat_Init(nullptr, config);
    ConfigObject__Free(config);
    return capture.warnings();
  }
  int32_t Stall(uint32_t e, uint32_t l) { return SPU_HazardMatrix.stall[e][l]; }
  int NonZero() {
    int n = 0;
    for (auto& row : SPU_HazardMatrix.stall)
      for (int32_t v : row) n += v != 0;
    return n;
  }
};

TEST_F(HazardMatrix, TheDefaultTextAndLowerCaseNames) {
  for (const char* text : {"{FP7 FP6 1} {FXB FP6 1} {FPD FP6 7}", "{fp7 fp6 1} {fxb Fp6 1} {fpd FP6 7}"}) {
    SCOPED_TRACE(text);
    EXPECT_TRUE(Parse(text).empty());
    EXPECT_EQ(Stall(SPU_PIPE_FP7, SPU_PIPE_FP6), 1);
    EXPECT_EQ(Stall(SPU_PIPE_FXB, SPU_PIPE_FP6), 1);
    EXPECT_EQ(Stall(SPU_PIPE_FPD, SPU_PIPE_FP6), 7);
    EXPECT_EQ(NonZero(), 3);
  }
}

TEST_F(HazardMatrix, EachMalformedElementWarnsAndTheOthersTakeEffect) {
  const struct {
    const char* text;
    const char* warning;
  } cases[] = {
      {"{FP7 FP6} {FX2 FX3 4}", "HazMat_Init: malformed SPU hazard matrix[0] 'FP7 FP6'"},
      {"{FX2 FX3 4} {XYZ FP6 2}", "HazMat_Init: unknown instruction class 'XYZ' for element 0 of matrix[1]"},
      {"{FX2 FX3 4} {FP6 QQ 2}", "HazMat_Init: unknown instruction class 'QQ' for element 1 of matrix[1]"},
      {"{FX2 FX3 4} {FP7 FP6 -1}", "HazMat_Init: malformed integer stall '-1' for matrix[1]"},
      {"{FX2 FX3 4} {FP7 FP6 many}", "HazMat_Init: malformed integer stall 'many' for matrix[1]"},
      {"{FX2 FX3 4} {FP7 {FP6 1}", "HazMat_Init: malformed SPU hazard matrix '{FX2 FX3 4} {FP7 {FP6 1}'"},
      {nullptr, "HazMat_Init: unable to locate 'spu/pipe/hazmat' in config object"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.warning);
    const std::vector<std::string> w = Parse(c.text);
    ASSERT_EQ(w.size(), 1u);
    EXPECT_EQ(w[0], c.warning);
    const bool whole_list_bad = !c.text || std::strstr(c.warning, "matrix '");
    EXPECT_EQ(Stall(SPU_PIPE_FX2, SPU_PIPE_FX3), whole_list_bad ? 0 : 4);
    EXPECT_EQ(NonZero(), whole_list_bad ? 0 : 1);
  }
}

TEST_F(HazardMatrix, ASecondChipKeepsTheFirstMatrix) {
  Parse("{FX2 FX3 4}");
  ConfigObject* config = ConfigObject__New("hazmat_second");
  ConfigObject__Define(config, nullptr, "spu/pipe/hazmat", "{SHUF LS 3}", nullptr);
  HazMat_Init(nullptr, config);
  ConfigObject__Free(config);
  EXPECT_EQ(Stall(SPU_PIPE_FX2, SPU_PIPE_FX3), 4);
  EXPECT_EQ(Stall(SPU_PIPE_SHUF, SPU_PIPE_LS), 0);
}

TEST_F(SpuPipeline, HazmatHitsAreListedAsTriples) {
  Tcl_Interp* interp = Tcl_CreateInterp();
  SPU_GetPipeUnitStats(interp, 0, 0);
  EXPECT_STREQ(Tcl_GetStringResult(interp), "");
  // An element rotate right after an add waits the matrix's 4 cycles.
  SetMatrix("{FX2 FX3 4}");
  auto when = RunPipeline({RR("a", 3, 1, 2), RR("rot", 4, 5, 6), kStop});
  SetMatrix(kDefaultMatrix);
  EXPECT_EQ(when[kBase + 4] - when[kBase], 5u);
  SPU_GetPipeUnitStats(interp, 0, 0);
  EXPECT_STREQ(Tcl_GetStringResult(interp), "{FX2 FX3 1}");
  Tcl_DeleteInterp(interp);
}

// An SPU numbered beyond the hit counters' table (8 SPUs of 4 chips) takes
// its matrix stall but counts no hit, and the table stays as it was.
TEST_F(SpuPipeline, AnSpuOutsideTheHitTablesTakesItsStallsUncounted) {
  const uint32_t index = apu_->index;
  apu_->index = 9;
  SetMatrix("{FX2 FX3 4}");
  auto when = RunPipeline({RR("a", 3, 1, 2), RR("rot", 4, 5, 6), kStop});
  SetMatrix(kDefaultMatrix);
  apu_->index = index;
  EXPECT_EQ(when[kBase + 4] - when[kBase], 5u);
  for (int chip = 0; chip < 4; ++chip)
    for (int spu = 0; spu < 8; ++spu) {
      Tcl_Interp* interp = Tcl_CreateInterp();
      SPU_GetPipeUnitStats(interp, chip, spu);
      EXPECT_STREQ(Tcl_GetStringResult(interp), "") << chip << "/" << spu;
      Tcl_DeleteInterp(interp);
    }
}

// Nothing executing for 40 cycles (here an issue held for 60) ends the run
// with the watchdog's message and the pc; the next run goes on to the end.
TEST_F(SpuPipeline, TheWatchdogEndsTheRunAndTheProgramGoesOn) {
  Load({RR("a", 3, 1, 2), RR("a", 4, 3, 3), kStop});
  SPU_PipelineInit(apu_);
  SPU_SetModel(apu_, SPU_MODEL_PIPELINE);
  apu_->npc = kBase;
  SPU_EnterRunMode(apu_);
  SPU_PipeModel* p = SPU_Pipe(apu_);
  while (p->total_cycle_count < 12) SPU_PipelineStep(apu_, 0);
  p->stall_countdown = 60;
  MessageCapture capture;
  const uint32_t pc = SPU_PipelineRun(apu_, 0xFFFFFFFFu);
  EXPECT_EQ(pc, apu_->pc);
  EXPECT_TRUE(capture.contains("NO EXECUTION during 40 cycles (pc:")) << capture.text();
  EXPECT_TRUE(apu_->status & SPU_RUN);
  EXPECT_EQ(apu_->total_instruction_count, 0u);
  SPU_PipelineRun(apu_, 0xFFFFFFFFu);
  EXPECT_FALSE(apu_->status & SPU_RUN);
  EXPECT_EQ(Word(apu_, 4, 0), 2 * (0x10u + 0x20u));
}

using SpuPipelineDeath = SpuPipeline;

TEST_F(SpuPipelineDeath, LocalStoreDepthsAndExpansionsOutsideTheModelAreRefused) {
  const struct {
    uint32_t depth, expand;
    const char* text;
  } cases[] = {
      {2, 0, "can not handle ls latency 2 less than 2"},
      {14, 0, "can not handle ls latency 14 above 13"},
      {6, 11, "can not handle an execute expansion of 11 above 10"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EXIT(
        {
          dup2(2, 1);  // the fatal error's text goes to standard output
          SPU_PipeUnitTable[SPU_PIPE_LS].depth = c.depth;
          SPU_PipeFeatureTable[4 + SPU_EXPAND_EXECUTE].value = c.expand;
          SPU_PipelineInit(apu_);
        },
        ::testing::ExitedWithCode(1), c.text);
  }
  SPU_PipeUnitTable[SPU_PIPE_LS].depth = 3;
  SPU_PipelineInit(apu_);
  EXPECT_EQ(SPU_Pipe(apu_)->ls_depth, 3u);
  SPU_PipeUnitTable[SPU_PIPE_LS].depth = 6;
  SPU_PipelineInit(apu_);
}

// The same limits on a machine's configuration: a depth or expansion
// outside them ends the program when the machine is made; the depths at the
// limits are taken, and a taken branch refills and runs on to the stop.
TEST(SpuPipelineConfig, TheLimitsAreCheckedWhenTheMachineIsMade) {
  const struct {
    const char* key;
    const char* value;
    const char* text;
  } refused[] = {
      {"spu/pipe/LS/depth", "2", "can not handle ls latency 2 less than 2"},
      {"spu/pipe/LS/depth", "14", "can not handle ls latency 14 above 13"},
      {"spu/pipe/expand/execute", "11", "can not handle an execute expansion of 11 above 10"},
      // A unit whose result would leave the execute pipe before it is ready.
      {"spu/pipe/LS/depth", "13", "can not handle a LS depth of 13 above 12"},
  };
  for (const auto& c : refused) {
    SCOPED_TRACE(c.text);
    EXPECT_EXIT(
        {
          dup2(2, 1);
          SpuRig rig({{"vorn/number_of_spes", "1"}, {c.key, c.value}});
        },
        ::testing::ExitedWithCode(1), c.text);
  }
  const struct {
    const char *depth, *expand;
  } taken[] = {{"3", "0"}, {"12", "0"}, {"13", "1"}};
  for (const auto& c : taken) {
    SCOPED_TRACE(testing::Message() << "depth " << c.depth << " expand " << c.expand);
    {
      SpuRig rig({{"vorn/number_of_spes", "1"}, {"spu/pipe/LS/depth", c.depth}, {"spu/pipe/expand/execute", c.expand}});
      APU_t* apu = rig.apu();
      ASSERT_NE(apu, nullptr);
      ASSERT_EQ(SPU_Pipe(apu)->ls_depth, static_cast<uint32_t>(std::stoi(c.depth)));
      ASSERT_EQ(SPU_Pipe(apu)->expand, static_cast<uint32_t>(std::stoi(c.expand)));
      // br +2; il $5,1 (skipped); il $3,7; stop
      PutWords(apu, kBase, {Br(2), RI16("il", 5, 1), RI16("il", 3, 7), kStop});
      SPU_SetModel(apu, SPU_MODEL_PIPELINE);
      apu->npc = kBase;
      SPU_EnterRunMode(apu);
      for (int c = 0; c < 500 && (apu->status & SPU_RUN); ++c) SPU_PipelineStep(apu, 0);
      EXPECT_EQ(apu->pc, kBase + 16);
      EXPECT_EQ(Word(apu, 3, 0), 7u);
      EXPECT_EQ(Word(apu, 5, 0), 0u);
    }
    // The program-wide tables as the other tests have them.
    SPU_PipeUnitTable[SPU_PIPE_LS].depth = 6;
    SPU_PipeFeatureTable[4 + SPU_EXPAND_EXECUTE].value = 0;
  }
}

}  // namespace

TEST(SpuPipeTrace, LocationsNameTheSlotOrTheUnitAndPipe) {
  struct Case {
    int kind;
    uint32_t unit;
    int number;
    size_t size;
    const char* text;
  } cases[] = {
      {SPU_TRACE_ISSUE, SPU_PIPE_FP7, 1, 16, "Issue:1"},  // the unit is not part of an issue location
      {SPU_TRACE_EXEC, SPU_PIPE_FX2, 0, 16, "Exec[FX2]:0"},
      {SPU_TRACE_EXEC, SPU_PIPE_LS, 1, 16, "Exec[LS]:1"},
      {SPU_TRACE_EXEC, SPU_PIPE_NO_RECORD_UNIT, 1, 16, "Exec[NONE]:1"},
      {SPU_TRACE_ISSUE, 0, -1234567890, 16, "Issue:-12345678"},  // cut to the field's 15 characters
      {SPU_TRACE_EXEC, SPU_PIPE_FX2, 1, 6, "Exec["},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    char buffer[16];
    EXPECT_STREQ(SPU_PipeFormatLocation(buffer, c.size, c.kind, c.unit, c.number), c.text);
  }
}

TEST_F(SpuPipeline, DependencyTextsNameEachReadRegistersProducer) {
  SPU_PipelineInit(apu_);
  SPU_PipeModel* p = SPU_Pipe(apu_);
  // $3 from an a at even stage 1, $7 from a load at odd stage 4; $9's
  // producer has passed its depth (no longer a dependency).
  auto produce = [](SPU_PipeSlot* r, int32_t dest, uint32_t unit) {
    r->valid = 1;
    r->dest = dest;
    r->unit = unit;
  };
  produce(p->exec_even[1], 3, SPU_PIPE_FX2);
  produce(p->exec_odd[4], 7, SPU_PIPE_LS);
  produce(p->exec_even[6], 0x80, SPU_PIPE_FP7);
  struct Case {
    const char* what;
    uint32_t word;
    size_t size;
    const char* text;
  } cases[] = {
      {"RA", RR("a", 4, 3, 5), 64, "A<-0:FX2[1] "},
      {"RB", RR("a", 4, 5, 7), 64, "B<-1:LS[4] "},
      {"RA and RB of two producers", RR("a", 4, 7, 3), 64, "A<-1:LS[4] B<-0:FX2[1] "},
      {"RC", RRR("selb", 4, 1, 2, 7), 64, "C<-1:LS[4] "},
      {"a stored RT", RI10("stqd", 3, 1, 0), 64, "0:FX2[1],T "},
      {"a written RT is no read", RR("a", 3, 1, 2), 64, ""},
      {"no producer in flight", RR("a", 4, 9, 1), 64, ""},
      {"cut to the buffer", RR("a", 4, 7, 3), 16, "A<-1:LS[4] B<-0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SPU_PipeSlot slot{};
    slot.insn = c.word;
    slot.desc = SPU_Decode(c.word);
    char buffer[64];
    EXPECT_STREQ(SPU_PipeFormatDependency(buffer, c.size, apu_, &slot), c.text);
  }
}
