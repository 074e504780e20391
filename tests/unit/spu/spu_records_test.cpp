// The SPU's event records as a reader attached in this process reads them:
// one instruction record per executed instruction, a load or store record
// for each quadword access, and one wait record for a change of W alone.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "common/common/sim_stop.h"
#include "common/machines/generic_machine.h"
#include "common/processor/config/mcm_record.h"
#include "common/processor/emitter.h"
#include "common/tcl/machine_cmd.h"
#include "common/tsim/src/tsim.h"
#include "tests/support/sim_startup.h"
#include "tests/unit/spu/spu_rig.h"
#include "tests/unit/spu/spu_stream_rig.h"
#include "tests/unit/spu/spu_words.h"
#include "tools/emit_reader/emit_reader.h"
#include "tools/trans_id/trans_id.h"
#include "zem/apu/apusim/spu_pipeline.h"
#include "zem/apu/apusim/spu_step.h"
#include "zem/mfc.h"
#include "zem/spe_run.h"
#include "zem/apu/apusim/spu_state.h"
#include "zem/vorn_chip.h"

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
