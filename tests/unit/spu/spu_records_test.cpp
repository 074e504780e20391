// The SPU's event records as a reader attached in this process reads them:
// one instruction record per executed instruction, a load or store record
// for each quadword access, and one wait record for a change of W alone.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "common/common/runtime/sim_stop.h"
#include "common/machines/machine/generic_machine.h"
#include "common/processor/config/mcm_record.h"
#include "common/processor/core/emitter/emitter.h"
#include "common/tcl/commands/machine_cmd.h"
#include "common/tsim/src/tsim.h"
#include "tests/support/sim_startup.h"
#include "tests/unit/spu/spu_rig.h"
#include "tests/unit/spu/spu_stream_rig.h"
#include "tests/unit/spu/spu_words.h"
#include "tools/emit_reader/emit_reader.h"
#include "tools/trans_id/trans_id.h"
#include "zem/apu/apusim/spu_decode.h"
#include "zem/apu/apusim/spu_disasm.h"
#include "zem/apu/apusim/spu_hazmat.h"
#include "zem/apu/apusim/spu_pipeline.h"
#include "zem/apu/apusim/spu_step.h"
#include "zem/chip/mfc/mfc.h"
#include "zem/chip/spe/spe_run.h"
#include "zem/apu/apusim/spu_state.h"
#include "zem/chip/vorn_chip.h"

using namespace spu_test;

namespace {

// A Caldrin machine, a stream that waits for one reader attached here, and
// the SPU tags on.
class SpuStream : public SpuStreamRig {
 protected:
  void SetUp() override { Open("em", {"Apu_Inst", "Apu_Wait", "SPU_Load", "SPU_Store"}); }
};

}  // namespace

TEST_F(SpuStream, InstructionsLoadsAndStoresWriteTheirRecords) {
  // il $1,0x120; stqd $5,0x10($1); lqd $6,-0x20($1); stop 0x2000
  const uint32_t words[] = {RI16("il", 1, 0x120), RI10("stqd", 5, 1, 1), RI10("lqd", 6, 1, -2), 0x00002000};
  for (uint32_t i = 0; i < 4; ++i) guest::st32(&apu_->ls[0x200 + 4 * i], words[i]);
  apu_->npc = 0x200;
  SPU_EnterRunMode(apu_);
  apu_->step(apu_, 4);
  ASSERT_EQ(apu_->pc, 0x210u);

  struct Want {
    int tag;
    uint32_t a, b;  // Apu_Inst: address and word; SPU_Load/SPU_Store: address and size
  } want[] = {{80, 0x200, words[0]}, {80, 0x204, words[1]}, {168, 0x130, 16}, {80, 0x208, words[2]},
              {167, 0x100, 16},      {80, 0x20C, words[3]}};
  const std::vector<const emit_data*> got = records();
  // The stop's status change writes no wait record: W does not change.
  ASSERT_EQ(got.size(), sizeof want / sizeof want[0]);
  uint64_t last_cycles = 0;
  for (size_t i = 0; i < got.size(); ++i) {
    SCOPED_TRACE(i);
    const emit_data* e = got[i];
    EXPECT_EQ(e->tag, want[i].tag);
    EXPECT_EQ(e->cpu, 255);
    EXPECT_EQ(e->thread, 255);
    EXPECT_EQ(e->mcm, 0);
    if (want[i].tag == 80) {
      EXPECT_EQ(At<uint32_t>(e, 24), 1u);  // the SPE
      const uint64_t cycles = At<uint64_t>(e, 32);
      EXPECT_GE(cycles, last_cycles);
      last_cycles = cycles;
      EXPECT_EQ(At<uint64_t>(e, 40), uint64_t{want[i].a});
      EXPECT_EQ(At<uint32_t>(e, 48), want[i].b);
    } else {
      EXPECT_EQ(At<uint32_t>(e, 24), want[i].a);
      EXPECT_EQ(At<uint32_t>(e, 28), want[i].b);
    }
  }
}

TEST_F(SpuStream, OnlyAChangeOfTheWaitBitWritesAWaitRecord) {
  struct Case {
    uint32_t from, to;
    int records;
  } cases[] = {
      {SPU_RUN, SPU_RUN | SPU_WAITING, 1},  // W set
      {SPU_RUN | SPU_WAITING, SPU_RUN, 1},  // W cleared
      {0, SPU_RUN, 0},                      // R alone
      {SPU_RUN, SPU_RUN, 0},                // nothing changes
      {SPU_WAITING, SPU_RUN, 1},            // both
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.from << " -> " << c.to);
    apu_->status = c.from;
    apu_->chan_number = 29;
    apu_->chan_wait = (c.to & SPU_WAITING) ? 1 : 0;
    first_ = control_.rData->next_write;
    SPU_SetStatus(apu_, c.to);
    EXPECT_EQ(apu_->status, c.to);
    const std::vector<const emit_data*> got = records();
    ASSERT_EQ(static_cast<int>(got.size()), c.records);
    if (c.records == 0) continue;
    const emit_data* e = got[0];
    EXPECT_EQ(e->tag, 88);
    EXPECT_EQ(At<uint32_t>(e, 24), 1u);
    EXPECT_EQ(At<uint64_t>(e, 32), tsim_now(machine_->sim));
    EXPECT_EQ(At<uint32_t>(e, 40), 29u);
    EXPECT_EQ(At<uint32_t>(e, 44), apu_->chan_wait);
  }
}

// The MFC's clearing of the wait bit of an SPU stalled on a channel writes
// the wait record with the stalled channel and the stall flag; a clear
// without the wait bit writes none.
TEST_F(SpuStream, TheMfcClearingTheWaitBitWritesAWaitRecord) {
  guest::st32(&apu_->ls[0x200], 0x01A00E83);  // rdch $3,$SPU_RdInMbox
  guest::st32(&apu_->ls[0x204], 0x00002000);
  apu_->npc = 0x200;
  SPU_EnterRunMode(apu_);
  apu_->step(apu_, 4);
  ASSERT_NE(apu_->status & SPU_WAITING, 0u);
  first_ = control_.rData->next_write;
  MFC_WriteChannel(apu_->mfc, 29, 5);
  EXPECT_EQ(apu_->status & SPU_WAITING, 0u);
  std::vector<const emit_data*> got = records(88);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(At<uint32_t>(got[0], 24), 1u);
  EXPECT_EQ(At<uint64_t>(got[0], 32), tsim_now(machine_->sim));
  EXPECT_EQ(At<uint32_t>(got[0], 40), 29u);
  EXPECT_EQ(At<uint32_t>(got[0], 44), 1u);
  first_ = control_.rData->next_write;
  SPU_ClearWaitBit(apu_);
  EXPECT_TRUE(records(88).empty());
}

TEST_F(SpuStream, PipelineEventsWriteWholeSpuTraceRecords) {
  ASSERT_EQ(sim_.eval("simemit set Apu_Pipe_Trans 1"), TCL_OK);
  SPU_PipelineInit(apu_);
  SPU_SetModel(apu_, SPU_MODEL_PIPELINE);
  first_ = control_.rData->next_write;
  SPU_PipelineSync(apu_);
  SPU_TraceEvent(apu_, 0x1230, "INTERRUPT");
  SPU_TraceEvent(apu_, 0x40, nullptr);

  struct Want {
    uint64_t address;
    const char* note;
  } want[] = {{0, "SYNC"}, {0, "FLUSH"}, {0x1230, "INTERRUPT"}, {0x40, ""}};
  const std::vector<const emit_data*> got = records();
  ASSERT_EQ(got.size(), sizeof want / sizeof want[0]);
  for (size_t i = 0; i < got.size(); ++i) {
    SCOPED_TRACE(i);
    const emit_data* e = got[i];
    EXPECT_EQ(e->tag, 93);
    EXPECT_EQ(e->cpu, 1);  // the SPU
    EXPECT_EQ(e->thread, 255);
    EXPECT_EQ(e->mcm, 0);
    TRID id;
    std::memcpy(&id, reinterpret_cast<const uint8_t*>(e) + 24, sizeof id);
    EXPECT_FALSE(TRID_IsValid(&id));
    EXPECT_EQ(At<uint8_t>(e, 104), 1);
    EXPECT_EQ(At<uint8_t>(e, 105), 0);
    EXPECT_EQ(At<uint64_t>(e, 112), want[i].address);
    const char* at = reinterpret_cast<const char*>(e);
    EXPECT_STREQ(at + 120, "ALL");
    EXPECT_STREQ(at + 136, "ALL");
    EXPECT_STREQ(at + 152, want[i].note);
  }
}

TEST_F(SpuStream, TheTransactionActionDecidesOnPipelineEventsAndTheFilterDoesNot) {
  ASSERT_EQ(sim_.eval("simemit set Apu_Pipe_Trans 1"), TCL_OK);
  ASSERT_EQ(sim_.eval(R"(
    set ::seen {}
    proc refuse {pairs} { lappend ::seen $pairs; return 0 }
    proc allow {pairs} { lappend ::seen $pairs; return yes }
    proc broken {pairs} { error "no" }
  )"),
            TCL_OK);
  SPU_PipelineInit(apu_);
  SPU_SetModel(apu_, SPU_MODEL_PIPELINE);
  struct Case {
    const char* setup;
    size_t records;  // of a sync: SYNC and FLUSH
  } cases[] = {
      {"simemit trans action proc refuse; simemit trans action on", 0},
      {"simemit trans action proc broken", 2},
      {"simemit trans action proc allow", 2},
      {"simemit trans action off; simemit trans filter pat {^no such item$}; simemit trans filter on", 2},
      {"simemit trans action on; simemit trans action proc refuse", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.setup);
    ASSERT_EQ(sim_.eval(c.setup), TCL_OK);
    first_ = control_.rData->next_write;
    SPU_PipelineSync(apu_);
    EXPECT_EQ(records().size(), c.records);
  }
  // The action had exactly the pairs of a whole-SPU record, in one list.
  ASSERT_EQ(sim_.eval("dict keys [lindex $::seen 0]"), TCL_OK);
  EXPECT_EQ(sim_.result(), "be spu cyc addr note");
  ASSERT_EQ(sim_.eval("dict get [lindex $::seen 1] note"), TCL_OK);
  EXPECT_EQ(sim_.result(), "FLUSH");
  ASSERT_EQ(sim_.eval("dict get [lindex $::seen 0] spu"), TCL_OK);
  EXPECT_EQ(sim_.result(), "1");
  ASSERT_EQ(sim_.eval("simemit trans action off; simemit trans filter off"), TCL_OK);
}

TEST_F(SpuStream, RunOnWritesTheStartRecordEvenOnARunningSpuAndRunOffWritesNone) {
  ASSERT_EQ(sim_.eval("simemit set Apu_Task_Start 1"), TCL_OK);
  Tcl_CreateCommand(sim_.interp(), "em", MachineObjectCmd, nullptr, nullptr);
  struct Case {
    uint32_t from;  // the status before the word
    const char* script;
    const char* answer;
    uint32_t to;
    bool start_record;
  } cases[] = {
      {0, "em spu 1 run on", "on", SPU_RUN, true},
      {SPU_RUN, "em spu 1 run 1", "on", SPU_RUN, true},  // running already: the record alone
      {SPU_RUN, "em spu 1 run off", "off", 0, false},
      {0, "em spu 1 run 0", "off", 0, false},
      // Stop and signal with the wait bit and a further state bit: the start
      // keeps 0x8 and 0x200 and clears the stop bit; W does not change.
      {0x20Au, "em spu 1 run on", "on", 0x209u, true},
      {0x209u, "em spu 1 run off", "off", 0x208u, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.script);
    apu_->status = c.from;
    first_ = control_.rData->next_write;
    int status = -1;
    EXPECT_EQ(sim_.result_of(c.script, &status), c.answer);
    EXPECT_EQ(status, TCL_OK);
    EXPECT_EQ(apu_->status, c.to);
    const std::vector<const emit_data*> got = records();
    ASSERT_EQ(got.size(), c.start_record ? 1u : 0u);
    if (!c.start_record) continue;
    const emit_data* e = got[0];
    EXPECT_EQ(e->tag, 86);
    EXPECT_EQ(e->cpu, 255);
    EXPECT_EQ(e->thread, 255);
    EXPECT_EQ(e->mcm, 0);
    EXPECT_EQ(At<uint32_t>(e, 24), 1u);
    EXPECT_EQ(At<uint64_t>(e, 32), tsim_now(machine_->sim));
  }
}

namespace {

// One pipeline trace record with the SPU cycle it was written in.
struct PipeRecord {
  uint64_t cycle;
  uint64_t address;
  std::string location, stage, note;
  TRID id;
};

// A Caldrin machine with the pipeline records on; runs a program at 0x200
// in the cycle model to its stop and keeps the records of every cycle.
class SpuPipeRecords : public SpuStreamRig {
 protected:
  void SetUp() override { Open("em", {"Apu_Pipe_Trans"}); }

  std::vector<PipeRecord> Run(const std::vector<uint32_t>& words) {
    for (size_t i = 0; i < words.size(); ++i) guest::st32(&apu_->ls[0x200 + 4 * i], words[i]);
    for (int r = 1; r < 8; ++r) SetWords(apu_, r, 0x10u * r, 1, 2, 3);
    SPU_PipelineInit(apu_);
    SPU_SetModel(apu_, SPU_MODEL_PIPELINE);
    apu_->npc = 0x200;
    SPU_EnterRunMode(apu_);
    SPU_PipeModel* p = SPU_Pipe(apu_);
    std::vector<PipeRecord> out;
    first_ = control_.rData->next_write;
    while ((apu_->status & SPU_RUN) && p->total_cycle_count < 400) {
      SPU_PipelineStep(apu_, 0);
      for (const emit_data* e : records(93)) {
        PipeRecord r{p->total_cycle_count, At<uint64_t>(e, 112), Text(e, 120, 16), Text(e, 136, 16),
                     Text(e, 152, 64), {}};
        std::memcpy(&r.id, reinterpret_cast<const uint8_t*>(e) + 24, sizeof r.id);
        out.push_back(r);
      }
      first_ = control_.rData->next_write;
    }
    return out;
  }
  // The cycle of the first record of the address whose note starts with
  // `note`, or 0.
  static uint64_t CycleOf(const std::vector<PipeRecord>& got, uint64_t address, const std::string& note) {
    for (const PipeRecord& r : got)
      if (r.address == address && r.note.compare(0, note.size(), note) == 0) return r.cycle;
    return 0;
  }
  static std::string Disassembly(uint32_t word) {
    char text[SPU_TEXT_BUFFER];
    SPU_Disassemble(text, word);
    return text;
  }
};

const uint32_t kLnop = 0x00200000;
const uint32_t kStop = 0x00002000;

}  // namespace

TEST_F(SpuPipeRecords, AnInstructionIsFetchedIssuedAndExecutedAtItsStages) {
  // a $3,$1,$2; a $4,$3,$3 (waits for $3); lnop; stop
  const std::vector<uint32_t> words = {RR("a", 3, 1, 2), RR("a", 4, 3, 3), kLnop, kStop};
  const std::vector<PipeRecord> got = Run(words);
  ASSERT_EQ(apu_->pc, 0x210u);
  struct Want {
    uint64_t address;
    std::string note, location, stage;
  } want[] = {
      {0x200, "FETCH:" + Disassembly(words[0]), "Issue:0", "G"},
      {0x204, "FETCH:" + Disassembly(words[1]), "Issue:1", "G"},
      {0x200, "ISSUE:Exec[FX2]:0", "Issue:0", "J"},
      // The held consumer in slot 1 names both reads of its producer at
      // execute stage 1 of the even pipe.
      {0x204, "STALL:Depend A<-0:FX2[1] B<-0:FX2[1] ", "Issue:1", "J"},
      {0x204, "ISSUE:Exec[FX2]:0", "Issue:0", "J"},
      {0x200, "EXECUTE:Normal", "Exec[FX2]:0", "O"},
      {0x208, "ISSUE:Exec[LNOP]:1", "Issue:1", "J"},
      {0x208, "EXECUTE:NOP", "Exec[LNOP]:1", "O"},
  };
  for (const Want& w : want) {
    SCOPED_TRACE(w.note);
    auto it = std::find_if(got.begin(), got.end(),
                           [&](const PipeRecord& r) { return r.address == w.address && r.note == w.note; });
    ASSERT_NE(it, got.end());
    EXPECT_EQ(it->location, w.location);
    EXPECT_EQ(it->stage, w.stage);
    EXPECT_FALSE(TRID_IsValid(&it->id));  // the tracker is off
  }
  // Four issue stages, then five execute stages; the consumer issues two
  // cycles after its producer and is held in the cycle between.
  const uint64_t fetched = CycleOf(got, 0x200, "FETCH:");
  const uint64_t issued = CycleOf(got, 0x200, "ISSUE:");
  ASSERT_NE(fetched, 0u);
  EXPECT_EQ(CycleOf(got, 0x204, "FETCH:"), fetched);
  EXPECT_EQ(issued, fetched + 4);
  EXPECT_EQ(CycleOf(got, 0x200, "EXECUTE:"), issued + 5);
  EXPECT_EQ(CycleOf(got, 0x204, "STALL:"), issued + 1);
  EXPECT_EQ(CycleOf(got, 0x204, "ISSUE:"), issued + 2);
  EXPECT_EQ(CycleOf(got, 0x204, "EXECUTE:"), issued + 7);
}

TEST_F(SpuPipeRecords, ATakenBranchWritesTheSequenceErrorOfItsFallThrough) {
  // br +2 (to 0x208); il $5,1 (not executed); lnop; stop
  const std::vector<uint32_t> words = {RI16("br", 0, 2), RI16("il", 5, 1), kLnop, kStop};
  const std::vector<PipeRecord> got = Run(words);
  ASSERT_EQ(apu_->pc, 0x210u);
  const uint64_t error = CycleOf(got, 0x204, "EXECUTE:Sequence Error");
  ASSERT_NE(error, 0u);
  EXPECT_EQ(CycleOf(got, 0x204, "EXECUTE:Normal"), 0u);
  EXPECT_GT(CycleOf(got, 0x208, "EXECUTE:NOP"), error);
}

// An instruction held at issue writes one stall record per held cycle at
// its slot's issue stage: "Issue" for a unit or hazard-matrix stall,
// "FP Resource" for a single-precision operation behind a multiply or a
// double. The cycles of a unit or matrix stall are charged to the held
// instruction's class.
TEST_F(SpuPipeRecords, HeldInstructionsWriteTheirIssueStallRecords) {
  struct Case {
    const char* what;
    std::vector<uint32_t> words;
    int32_t matrix_stall;  // stall[FX2][FX3] for the case
    uint64_t address;
    const char* note;
    const char* location;
    size_t held;
    int charged_class;  // -1: no class charged
  } cases[] = {
      {"dfa waits its unit stall", {RR("a", 5, 1, 2), RR("dfa", 3, 1, 2), kStop}, 0, 0x204, "STALL:Issue", "Issue:1", 6,
       SPU_PIPE_FPD},
      {"rot after a waits the matrix", {RR("a", 3, 1, 2), RR("rot", 4, 5, 6), kStop}, 4, 0x204, "STALL:Issue",
       "Issue:1", 4, SPU_PIPE_FX3},
      {"fa after mpy waits for the FP resource", {RR("mpy", 3, 1, 2), RR("fa", 4, 5, 6), kStop}, 0, 0x204,
       "STALL:FP Resource", "Issue:1", 1, -1},
  };
  const int32_t saved = SPU_HazardMatrix.stall[SPU_PIPE_FX2][SPU_PIPE_FX3];
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    apu_->status = 0;
    SPU_HazardMatrix.stall[SPU_PIPE_FX2][SPU_PIPE_FX3] = c.matrix_stall;
    const std::vector<PipeRecord> got = Run(c.words);
    SPU_HazardMatrix.stall[SPU_PIPE_FX2][SPU_PIPE_FX3] = saved;
    ASSERT_EQ(apu_->pc, 0x200u + 4 * c.words.size());
    std::vector<const PipeRecord*> held;
    for (const PipeRecord& r : got)
      if (r.address == c.address && r.note.compare(0, 6, "STALL:") == 0) held.push_back(&r);
    ASSERT_EQ(held.size(), c.held);
    for (size_t i = 0; i < held.size(); ++i) {
      EXPECT_EQ(held[i]->note, c.note);
      EXPECT_EQ(held[i]->location, c.location);
      EXPECT_EQ(held[i]->stage, "J");
      EXPECT_EQ(held[i]->cycle, held[0]->cycle + i);  // one record in each held cycle
    }
    // It issues in the cycle after the last one held.
    EXPECT_EQ(CycleOf(got, c.address, "ISSUE:"), held.back()->cycle + 1);
    const SPU_PipeCounters& counts = SPU_Pipe(apu_)->c;
    EXPECT_EQ(counts.issue_stall_cycles, c.held);
    for (int u = 0; u < SPU_PIPE_UNITS; ++u)
      EXPECT_EQ(counts.iss_stall[u], u == c.charged_class ? c.held : 0u) << SPU_PipeUnitTable[u].name;
    EXPECT_EQ(counts.siss_stall_cycles, c.charged_class >= 0 ? c.held : 0u);
  }
}

// A read of the empty inbound mailbox stalls at the odd pipe's execute
// stage: one "STALL:Channel" record, and in the next cycle, whose retry of
// the read stalls again and sets W, one wait record of channel 29. The
// MFC's push clears W with a wait record; the retry at the start of the
// next cycle takes the value, and the refill goes on behind the read.
TEST_F(SpuPipeRecords, AChannelStallWritesItsStallAndWaitRecords) {
  ASSERT_EQ(sim_.eval("simemit set Apu_Wait 1"), TCL_OK);
  guest::st32(&apu_->ls[0x200], 0x01A00E83);  // rdch $3,$SPU_RdInMbox
  guest::st32(&apu_->ls[0x204], kStop);
  SPU_PipelineInit(apu_);
  SPU_SetModel(apu_, SPU_MODEL_PIPELINE);
  apu_->npc = 0x200;
  SPU_EnterRunMode(apu_);
  SPU_PipeModel* p = SPU_Pipe(apu_);
  struct Seen {
    uint64_t cycle;
    int tag;
    uint64_t address;  // 93: the item's address; 88: the channel
    std::string location, stage, note;
    uint32_t flag;  // 88: the stall flag
  };
  std::vector<Seen> seen;
  auto step = [&] {
    first_ = control_.rData->next_write;
    SPU_PipelineStep(apu_, 0);
    for (const emit_data* e : records()) {
      if (e->tag == 93)
        seen.push_back({p->total_cycle_count, 93, At<uint64_t>(e, 112), Text(e, 120, 16), Text(e, 136, 16),
                        Text(e, 152, 64), 0});
      if (e->tag == 88) seen.push_back({p->total_cycle_count, 88, At<uint32_t>(e, 40), "", "", "", At<uint32_t>(e, 44)});
    }
  };
  while (!(apu_->status & SPU_WAITING) && p->total_cycle_count < 100) step();
  ASSERT_EQ(apu_->status, SPU_RUN | SPU_WAITING);
  ASSERT_EQ(apu_->chan_number, 29u);
  // The first record of the tag whose note starts with `note` (of the
  // instruction at `address` for tag 93).
  auto find = [&](int tag, const std::string& note, uint64_t address = 0x200) {
    return std::find_if(seen.begin(), seen.end(), [&](const Seen& r) {
      return r.tag == tag && (tag != 93 || r.address == address) && r.note.compare(0, note.size(), note) == 0;
    });
  };
  auto stall = find(93, "STALL:");
  ASSERT_NE(stall, seen.end());
  EXPECT_EQ(stall->note, "STALL:Channel");
  EXPECT_EQ(stall->address, 0x200u);
  EXPECT_EQ(stall->location, "Exec[SPR]:1");
  EXPECT_EQ(stall->stage, "O");
  EXPECT_EQ(find(93, "EXECUTE:Normal"), seen.end());  // the stalled read did not execute
  auto wait = find(88, "");
  ASSERT_NE(wait, seen.end());
  EXPECT_EQ(wait->cycle, stall->cycle + 1);
  EXPECT_EQ(wait->address, 29u);
  EXPECT_EQ(wait->flag, 1u);
  EXPECT_EQ(std::count_if(seen.begin(), seen.end(), [](const Seen& r) { return r.tag == 88; }), 1);

  seen.clear();
  first_ = control_.rData->next_write;
  MFC_WriteChannel(apu_->mfc, 29, 0x55);
  const std::vector<const emit_data*> cleared = records(88);
  ASSERT_EQ(cleared.size(), 1u);
  EXPECT_EQ(At<uint32_t>(cleared[0], 40), 29u);
  EXPECT_EQ(apu_->status, SPU_RUN);
  while ((apu_->status & SPU_RUN) && p->total_cycle_count < 400) step();
  EXPECT_EQ(apu_->pc, 0x208u);
  EXPECT_EQ(guest::ld32(&apu_->reg[3][0]), 0x55u);
  EXPECT_EQ(find(93, "EXECUTE:"), seen.end());
  EXPECT_NE(find(93, "EXECUTE:Normal", 0x204), seen.end());
  EXPECT_EQ(find(93, "STALL:Channel"), seen.end());
  EXPECT_EQ(find(88, ""), seen.end());  // no further W change
}

TEST_F(SpuPipeRecords, TheFilterPatternHoldsItemRecordsAndTheActionHoldsAll) {
  ASSERT_EQ(sim_.eval(R"(
    set ::seen {}
    proc refuse {pairs} { lappend ::seen $pairs; return 0 }
    proc broken {pairs} { error "no" }
  )"),
            TCL_OK);
  // sync; stop: item records of both, and the sync's SYNC and FLUSH.
  const std::vector<uint32_t> words = {0x00400000, kStop};
  const std::vector<PipeRecord> all = Run(words);
  auto whole = [](const std::vector<PipeRecord>& got) {
    size_t n = 0;
    for (const PipeRecord& r : got) n += r.location == "ALL";
    return n;
  };
  ASSERT_GE(whole(all), 2u);
  ASSERT_GT(all.size(), whole(all));
  struct Case {
    const char* setup;
    bool items, events;
  } cases[] = {
      {"simemit trans filter pat {^no such item$}; simemit trans filter on", false, true},
      {"simemit trans filter pat {^\\?$}", true, true},  // what an id of the tracker off describes
      {"simemit trans filter off; simemit trans action proc refuse; simemit trans action on", false, false},
      {"simemit trans action proc broken", true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.setup);
    ASSERT_EQ(sim_.eval(c.setup), TCL_OK);
    const std::vector<PipeRecord> got = Run(words);
    EXPECT_EQ(whole(got), c.events ? whole(all) : 0u);
    EXPECT_EQ(got.size() - whole(got), c.items ? all.size() - whole(all) : 0u);
  }
  ASSERT_EQ(sim_.eval("simemit trans action off; simemit trans filter off"), TCL_OK);
  // An item record's pairs, in their order.
  ASSERT_EQ(sim_.eval("foreach p $::seen { if {[dict exists $p trid]} { set ::item $p; break } }; dict keys $::item"),
            TCL_OK);
  EXPECT_EQ(sim_.result(), "trid be spu cyc addr desc pipe stage note");
  ASSERT_EQ(sim_.eval("dict get $::item pipe"), TCL_OK);
  EXPECT_EQ(sim_.result(), "Issue:0");
}

TEST_F(SpuPipeRecords, TheTrackerFollowsAnInstructionThroughEveryStage) {
  ASSERT_EQ(sim_.eval("tvu VORN0_SPU1 t; t track 1"), TCL_OK);
  // a $3,$1,$2 at 0x200, then no-ops that keep it moving, and a stop.
  const uint32_t kNop = 0x40200000;
  const std::vector<uint32_t> words = {RR("a", 3, 1, 2), kLnop, kNop, kLnop, kNop, kLnop, kNop, kLnop, kStop};
  const std::vector<PipeRecord> got = Run(words);
  ASSERT_EQ(sim_.eval("t track 0"), TCL_OK);
  ASSERT_EQ(apu_->pc, 0x224u);
  const uint64_t fetched = CycleOf(got, 0x200, "FETCH:");
  ASSERT_NE(fetched, 0u);
  // The records carry the tracked instruction's id.
  auto fetch = std::find_if(got.begin(), got.end(), [](const PipeRecord& r) { return r.address == 0x200; });
  EXPECT_TRUE(TRID_IsValid(&fetch->id));
  const std::string info = "00200:" + Disassembly(words[0]) + "[FX2]";
  struct Want {
    uint64_t after;  // cycles after the fetch
    const char* where;
    const char* text;
  } want[] = {
      {0, "Issue:0.G", "Fetch"},
      {1, "Issue:0.H", ""},
      {2, "Issue:0.I", ""},
      {3, "Issue:0.J", ""},
      {4, "Exec:0.JJ", "Issue:0 to Exec:0"},
      {5, "Exec:0.K", ""},
      {6, "Exec:0.L", ""},
      {9, "Exec:0.O", ""},
  };
  for (const Want& w : want) {
    SCOPED_TRACE(w.where);
    const std::string query = "t db query " + std::to_string(fetched + w.after);
    ASSERT_EQ(sim_.eval("set found {}; foreach item [" + query + "] { if {[lindex $item 0] eq {" + info +
                        "}} { lappend found [lrange $item 1 2] } }; set found"),
              TCL_OK);
    const std::string found = sim_.result();
    ASSERT_EQ(sim_.eval(std::string("list [list {") + w.where + "} {" + w.text + "}]"), TCL_OK);
    EXPECT_EQ(found, sim_.result());
  }
}
