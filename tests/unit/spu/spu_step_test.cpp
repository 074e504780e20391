// The functional step: breakpoints, the two-phase channel access, interrupt
// entry, traces, the run budget, error stops and the local-store side.
#include <gtest/gtest.h>

#include <string>

#include "common/common/runtime/sim_stop.h"
#include "common/utils/debug_flags.h"
#include "tests/support/message_capture.h"
#include "tests/unit/spu/spu_rig.h"
#include "tests/unit/spu/spu_words.h"
#include "zem/apu/apusim/ls_stats.h"
#include "zem/apu/apusim/spu_breakpoints.h"
#include "zem/apu/apusim/spu_decode.h"
#include "zem/apu/apusim/spu_prof.h"
#include "zem/apu/apusim/spu_semantics.h"
#include "zem/apu/apusim/spu_state.h"
#include "zem/apu/apusim/spu_step.h"

using namespace spu_test;
using pell_test::DebugFlagsOn;
using pell_test::MessageCapture;

namespace {

const uint32_t kNop = 0x40200000;
const uint32_t kStop = 0x00002000;

// A channel whose reads are never ready: the first phase registers, the
// second waits.
void EmptyChannelRead(APU_t* apu, uint32_t word) {
  // The pending flag tells the two phases apart. The first call finds it 0, records the read and
  // moves pc on; the second finds it set, leaves pc alone and only raises the wait flag.
  if (!apu->chan_pending) {
    apu->chan_insn = word;
    // The channel sits in the RA field, bits 7-13, so an rdch built with 29 there yields channel
    // 29.
    apu->chan_number = (word >> 7) & 0x7F;
    apu->chan_pending = 1;
    apu->chan_in_flight += 1;
    apu->pc = (apu->pc + 4) & apu->lslr;
    return;
  }
  apu->chan_wait = 1;
}

// The stop word is a global, so each test starts with it at 0 and puts the earlier value back at
// the end. A bit left set by one test would otherwise cut short an unlimited step in another.
class SpuStep : public ::testing::Test {
 protected:
  void SetUp() override {
    apu_ = rig_.apu();
    ASSERT_NE(apu_, nullptr);
    saved_stop_ = Sim_StopWord;
    Sim_StopWord = 0;
  }
  void TearDown() override { Sim_StopWord = saved_stop_; }
  // The start address goes in through npc and must be written before run mode is entered. Tests
  // that write pc directly do so on an SPU that is already running.
  void Start(uint32_t pc) {
    apu_->npc = pc;
    SPU_EnterRunMode(apu_);
  }
  SpuRig rig_;
  APU_t* apu_ = nullptr;
  uint32_t saved_stop_ = 0;
};

}  // namespace

TEST_F(SpuStep, RunsToTheStopAndCounts) {
  // r3 becomes 7 and r4 becomes 7 + 7 = 14. The stop counts as an instruction too, so three words
  // from 0x100 leave pc at 0x10C and the count at 3.
  PutWords(apu_, 0x100, {RI16("il", 3, 7), RR("a", 4, 3, 3), kStop});
  Start(0x100);
  SPU_InstructionStep(apu_, 0xFFFFFFFF);
  EXPECT_EQ(Word(apu_, 4, 0), 14u);
  // The stop word's code 0x2000 lands in the upper half of the status, next to the stopped bit 2;
  // the run bit 0 is clear.
  EXPECT_EQ(apu_->status, 0x20000002u);
  EXPECT_EQ(apu_->pc, 0x10Cu);
  EXPECT_EQ(apu_->total_instruction_count, 3u);
  EXPECT_EQ(apu_->insn_mix[SPU_Decode(RR("a", 0, 0, 0))->index], 1u);
}

TEST_F(SpuStep, BreakpointsStopAllButTheFirstInstruction) {
  PutWords(apu_, 0x100, {kNop, kNop, kNop, kNop});
  SPU_AddBreakpoint(apu_, 0x104, nullptr);
  Start(0x104);
  EXPECT_EQ(SPU_InstructionStep(apu_, 1), 0x108);  // the first instruction runs at a breakpoint
  // Setting pc back makes 0x104 the second instruction of the next call, so the breakpoint applies
  // there. The total of 2 is one nop from each call.
  apu_->pc = 0x100;
  EXPECT_EQ(SPU_InstructionStep(apu_, 2), 0x104);  // and the next one stops in front of it
  EXPECT_EQ(apu_->total_instruction_count, 2u);
}

TEST_F(SpuStep, AnEmptyChannelReadWaitsOnItsSecondPhase) {
  // The new routine comes first and the one it replaces second. The call names no SPU, so the swap
  // is undone right after the step, before the checks.
  SPU_ReplaceSemanticRoutine(EmptyChannelRead, spu_rdch_default);
  PutWords(apu_, 0x200, {RR("rdch", 3, 29, 0), kNop});
  Start(0x200);
  MessageCapture capture;
  {
    DebugFlagsOn on({DEBUG_SPU_INSTRUCTION});
    SPU_InstructionStep(apu_, 5);
  }
  SPU_ReplaceSemanticRoutine(spu_rdch_default, EmptyChannelRead);
  EXPECT_EQ(apu_->chan_wait, 1u);
  EXPECT_EQ(apu_->chan_pending, 1u);
  EXPECT_EQ(apu_->chan_number, 29u);
  EXPECT_TRUE(apu_->status & SPU_WAITING);
  // The first phase had moved pc to 0x204, yet a waiting read must show its own address so that it
  // can be taken up again. Both phases together count and trace as one instruction, and the wait
  // ends the step well before its limit of 5.
  EXPECT_EQ(apu_->pc, 0x200u);
  EXPECT_EQ(apu_->total_instruction_count, 1u);
  EXPECT_EQ(capture.debug_texts("SPU_INSTRUCTION").size(), 1u);
}

TEST_F(SpuStep, InterruptEntrySavesTheNextAddress) {
  PutWords(apu_, 0x300, {kNop, kNop});
  Start(0x300);
  apu_->interrupts_enabled = 1;
  // A non-zero count on channel 0, together with the enable bit, makes the interrupt due. The nop
  // at 0x300 still completes, which is why the saved address is 0x304 and not 0x300.
  apu_->channel[0].count = 1;
  SPU_InstructionStep(apu_, 1);
  EXPECT_EQ(apu_->srr0, 0x304u);
  EXPECT_EQ(guest::ld32(apu_->channel[15].data), 0x304u);
  EXPECT_EQ(apu_->pc, 0u);
  EXPECT_EQ(apu_->interrupts_enabled & 1, 0u);
}

TEST_F(SpuStep, AnOutsideNpcWriteMovesTheNextFetch) {
  PutWords(apu_, 0x400, {kNop});
  PutWords(apu_, 0x800, {RI16("il", 5, 3)});
  Start(0x400);
  // The low two bits of the address are dropped: 0x803 fetches the il at 0x800 and leaves pc at
  // 0x804. The altered flag has to go with the write, since pc already points at 0x400.
  apu_->npc = 0x803;
  apu_->npc_altered = 1;
  SPU_InstructionStep(apu_, 1);
  EXPECT_EQ(Word(apu_, 5, 0), 3u);
  EXPECT_EQ(apu_->pc, 0x804u);
}

TEST_F(SpuStep, VerboseTraceShowsTheResultOrTheStore) {
  // The stqd offset counts quadwords, so 0x10 means address 0x100. The store therefore overwrites
  // the program itself, which does no harm because both instructions have been fetched by then and
  // the limit is 2.
  PutWords(apu_, 0x100, {RI16("il", 3, 0x1234), RI10("stqd", 3, 0, 0x10)});
  Start(0x100);
  apu_->verbose = 1;
  MessageCapture capture;
  SPU_InstructionStep(apu_, 2);
  const std::string text = capture.plain();
  EXPECT_NE(text.find("0: 00000100:"), std::string::npos) << text;
  EXPECT_NE(text.find("r3<=00001234_00001234_00001234_00001234\n"), std::string::npos) << text;
  EXPECT_NE(text.find("MEM(0x00100)<=00001234_00001234_00001234_00001234\n"), std::string::npos) << text;
}

TEST_F(SpuStep, TheRunBudgetStopsTheSimulation) {
  PutWords(apu_, 0x100, {kNop, kNop, kNop});
  Start(0x100);
  apu_->run_budget = 1;
  SPU_InstructionStep(apu_, 1);
  EXPECT_TRUE(Sim_StopWord & SIM_STOP_INSTRUCTION_COUNT);
}

TEST_F(SpuStep, AStepWithoutLimitReturnsWhenTheSimulatorStops) {
  PutWords(apu_, 0x100, {RI16("br", 0, 0)});  // a branch to itself
  Start(0x100);
  // The stop word is already set when the step begins, but it is polled only at intervals, so the
  // self-branch still runs for exactly one full interval.
  Sim_StopWord = SIM_STOP_USER_INTERRUPT;
  SPU_InstructionStep(apu_, 0xFFFFFFFF);
  EXPECT_EQ(apu_->total_instruction_count, uint64_t{SPU_STOP_POLL_INTERVAL});
}

TEST_F(SpuStep, AnIllegalWordStopsBehindItself) {
  PutWords(apu_, 0x500, {0x00800000});
  Start(0x500);
  const uint32_t interrupts = apu_->mfc->error_interrupts;
  MessageCapture capture;
  SPU_InstructionStep(apu_, 1);
  EXPECT_TRUE(capture.contains("SPU0: Illegal Instruction: PC:0x500 Encoding:0x800000 Mnemonic:(illegal )"))
      << capture.plain();
  // The mask keeps the run bit in the comparison, so this also proves that the SPU has stopped.
  EXPECT_EQ(apu_->status & (SPU_RUN | SPU_INVALID_INSTRUCTION), SPU_INVALID_INSTRUCTION);
  EXPECT_EQ(apu_->pc, 0x504u);
  EXPECT_EQ(apu_->mfc->error_interrupts, interrupts + 1);
  // On a stopped SPU the word still sets the bit and raises the interrupt.
  apu_->status = 0;
  spu_illegal(apu_, 0x00800000);
  EXPECT_EQ(apu_->status, SPU_INVALID_INSTRUCTION);
  EXPECT_EQ(apu_->mfc->error_interrupts, interrupts + 2);
}

TEST_F(SpuStep, LoadsCountInTheirBucket) {
  // Offset 0x10 is address 0x100, and with 64 bytes to a bucket that is bucket 4. The instruction
  // lies at 0x100 as well, so the 16 loaded bytes and the 4 fetched bytes land in the same bucket.
  PutWords(apu_, 0x100, {RI10("lqd", 3, 0, 0x10)});
  Start(0x100);
  SPU_InstructionStep(apu_, 1);
  ASSERT_TRUE(apu_->ls_stats.allocated);
  EXPECT_EQ(apu_->ls_stats.buckets[4].counter[LS_STAT_LOAD], 16u);
  EXPECT_EQ(apu_->ls_stats.buckets[4].counter[LS_STAT_FETCH], 4u);
}

TEST_F(SpuStep, DmaBeyondTheLocalStoreIsReportedOnce) {
  MessageCapture capture;
  // The first 64 bytes fill the last bucket, 4095. The rest would begin at 262144, which is 4096 *
  // 64 and one bucket too far.
  LS_DMA_In(&apu_->ls_stats, 0x40000 - 64, 128);
  EXPECT_EQ(apu_->ls_stats.buckets[4095].counter[LS_STAT_DMA_IN], 64u);
  EXPECT_EQ(capture.fatals().size(), 1u);
  EXPECT_TRUE(capture.contains("LS_DMA_In: ls_addr:262144 bucket#4096 exceeds maximum of 4096")) << capture.plain();
}

TEST(SpuBreakpoints, TheEleventhTakesSlotZero) {
  SpuRig rig;
  APU_t* apu = rig.apu();
  MessageCapture capture;
  // Ten entries fill the table. The eleventh, 0x100 + 4 * 10 = 0x128, starts again at slot 0 and
  // leaves a count of 1.
  for (uint32_t i = 0; i < 11; ++i) SPU_AddBreakpoint(apu, 0x100 + 4 * i, nullptr);
  EXPECT_TRUE(capture.contains("Over 10 break point limit, break_count reset.\n")) << capture.plain();
  EXPECT_EQ(apu->break_count, 1u);
  EXPECT_EQ(apu->break_addr[0], 0x128u);
}

TEST(SpuBreakpoints, LoadStoreRangesAndTheirKinds) {
  // Accesses are 16 bytes long. The one at 0x0F0 ends at 0x0FF, just before the range, and is
  // still expected to hit, while 0x0E0 and 0x110 miss.
  struct Case {
    uint32_t address;
    int type;  // 0 store, 1 load
    int hit;
  } cases[] = {{0x100, 1, 1}, {0x100, 0, 1}, {0x0F0, 1, 1}, {0x110, 1, 0}, {0x0E0, 0, 0}, {0x10F, 0, 1}};
  SpuRig rig;
  APU_t* apu = rig.apu();
  SPU_AddMemoryBreakpoint(apu, 0x100, 0x10F, SPU_MEMBREAK_LOAD, nullptr);
  SPU_AddMemoryBreakpoint(apu, 0x100, 0x10F, SPU_MEMBREAK_STORE, nullptr);
  for (const Case& c : cases) {
    EXPECT_EQ(APU_check_load_store(apu, c.address, 16, c.type), c.hit) << std::hex << c.address << " " << c.type;
    // Takes the break off after each case so that a hit does not stay pending into the next one.
    SPU_TakePendingLSBreak(apu, 1);
  }
  // A second range of the same kind is found behind the first.
  SPU_AddMemoryBreakpoint(apu, 0x2000, 0x200F, SPU_MEMBREAK_LOAD, "p");
  EXPECT_EQ(APU_check_load_store(apu, 0x2000, 16, 1), 1);
  EXPECT_EQ(std::string(SPU_TakePendingLSBreak(apu, 1)), "p");
  // Removal goes by range and kind: the load entry goes, while the store entry over the same
  // addresses still hits.
  SPU_RemoveMemoryBreakpoint(apu, 0x100, 0x10F, SPU_MEMBREAK_LOAD, nullptr);
  EXPECT_EQ(APU_check_load_store(apu, 0x100, 16, 1), 0);
  EXPECT_EQ(APU_check_load_store(apu, 0x100, 16, 0), 1);
}

TEST(SpuBreakpoints, ChannelTriggerWithMaskZeroFiresAlways) {
  SpuRig rig;
  APU_t* apu = rig.apu();
  SPU_SetChannelTrigger(apu, 28, 0, 0, "");
  for (uint32_t v : {0u, 1u, 0xFFFFFFFFu}) EXPECT_NE(SPU_MatchChannelTrigger(apu, 28, v), nullptr);
  // A second trigger on the same channel replaces the first; otherwise the zero mask would still
  // match 0x2F. With mask 0xF0, 0x1F reduces to 0x10 and matches, and 0x2F reduces to 0x20 and
  // does not.
  SPU_SetChannelTrigger(apu, 28, 0x10, 0xF0, "");
  EXPECT_NE(SPU_MatchChannelTrigger(apu, 28, 0x1F), nullptr);
  EXPECT_EQ(SPU_MatchChannelTrigger(apu, 28, 0x2F), nullptr);
  SPU_TriggerInfo info{};
  EXPECT_EQ(SPU_GetTrigger(apu, 1, 0, &info), 1);  // the cycle breakpoint always answers
  EXPECT_EQ(SPU_GetTrigger(apu, 4, 28, &info), 1);
  EXPECT_EQ(info.value[3], 0xF0u);
  EXPECT_EQ(info.value[4], 0x10u);
  SPU_ClearChannelTrigger(apu, 28);
  EXPECT_EQ(SPU_GetTrigger(apu, 4, 28, &info), 0);
}

TEST(SpuProfile, AndOfARegisterWithItselfIsACheckpoint) {
  SpuRig rig;
  APU_t* apu = rig.apu();
  pell_test::Simulator sim;
  // The procedure appends its argument list on each call. The doubled braces expected below
  // therefore mean one call with one argument, which is itself a list.
  ASSERT_EQ(sim.eval("set ::got {}; proc prof {args} { lappend ::got $args }; trigger set assoc SPU_PROF prof"), TCL_OK)
      << sim.result();
  SetWords(apu, 5, 1, 2, 3, 4);
  SPU_Decode(RR("and", 5, 5, 5))->routine(apu, RR("and", 5, 5, 5));
  EXPECT_EQ(apu->pipeline.user_checkpoint, 5u);
  EXPECT_EQ(Word(apu, 5, 3), 4u);
  EXPECT_EQ(sim.result_of("set ::got"), "{{sim m mcm 0 spu 0}}");
  // The same form on register 30 leaves the checkpoint at 5, so not every register number marks
  // one.
  SPU_Decode(RR("and", 30, 30, 30))->routine(apu, RR("and", 30, 30, 30));
  EXPECT_EQ(apu->pipeline.user_checkpoint, 5u);
}
