// The instruction loop on a machine from the default configuration: guest
// words in RAM run through fetch, decode, the illegal-instruction path and
// interrupt delivery; chunk sizes, chunk accumulation and cycle charging.
#include <string>

#include "common/common/runtime/stats_control.h"
#include "common/common/runtime/zorva_stats.h"
#include "common/machines/machine/machine_modes.h"
#include "common/processor/core/run/ppc_stat.h"
#include "tests/unit/processor/loop_test_support.h"

using loop_test::Decoder;
using loop_test::Flags;
using loop_test::MessageCapture;
using loop_test::Rig;

namespace {

constexpr uint64_t kStart = 0x100;  // the system-reset vector: every thread's first PC

TEST(LoopIllegal, WordZeroTakesTheProgramInterruptAtItsOwnAddress) {
  Rig rig;
  ASSERT_NE(rig.machine(), nullptr);
  rig.write_words(kStart, {0x00000000});
  rig.write_words(0x700, {0x00000000});
  rig.start();
  ThreadState* t = rig.thread();
  ASSERT_EQ(t->PC.value, kStart);
  const uint64_t msr = t->MSR.value;

  MessageCapture out;
  EXPECT_EQ(Step_Thread(t, 1), 1u);

  // Exactly one instruction, stopped by the thread's limit and nothing else.
  EXPECT_EQ(Sim_StopWord, SIM_STOP_INSTRUCTION_COUNT);
  EXPECT_EQ(t->instruction_count, 1u);
  EXPECT_EQ(t->instruction_limit, ~0ull);
  EXPECT_EQ(t->PC.value, 0x700u);
  EXPECT_EQ(t->SRR0.value, kStart);
  EXPECT_EQ(t->SRR1.value, 0x9000000000080000ull);  // the MSR and the illegal-instruction reason
  EXPECT_EQ(msr, 0x9000000000000000ull);
  EXPECT_EQ(t->MSR.value, 0x9000000000000000ull);
  EXPECT_EQ(t->stats->slot[PPCSTAT_PROGRAM_RAISED], 1u);
  EXPECT_EQ(t->stats->slot[PPCSTAT_DELIVERED], 1u);
  EXPECT_TRUE(out.contains("[0:0:0]: Invalid/unsupported instr 0x00000000[")) << out.text();
  EXPECT_TRUE(out.contains("]  PC(EA): 0x0000000000000100 PC(RA):0x0000000000000100 MSR: 0x9000000000000000 LR: "
                           "0x0000000000000000 numInstructions = 0"))
      << out.text();
  EXPECT_FALSE(out.contains("Execution stopped")) << out.text();
  EXPECT_FALSE(out.contains("finished running")) << out.text();
}

TEST(LoopIllegal, AnInterruptThatLoopsOnItselfEndsTheRun) {
  Rig rig;
  rig.write_words(kStart, {0x00000000});
  rig.write_words(0x700, {0x00000000});
  rig.start();
  ThreadState* t = rig.thread();

  MessageCapture out;
  Run_Until_Stop(rig.machine());
  // The second illegal word sits at the program vector itself.
  EXPECT_EQ(Sim_StopWord, SIM_STOP_CONTINUOUS_INTERRUPT | SIM_STOP_INSTRUCTION_EXCEPTION);
  EXPECT_EQ(t->instruction_count, 2u);
  EXPECT_EQ(t->SRR0.value, 0x700u);
  EXPECT_TRUE(out.contains(": ** Execution stopped: Continuous Interrupt, Instruction caused exception,  **\n"))
      << out.text();
  EXPECT_TRUE(out.contains(": ** finished running 2 instructions **\n")) << out.text();
}

TEST(LoopIllegal, StopOnIllegalInstructionStopsWithoutTheInterrupt) {
  Rig rig;
  rig.write_words(kStart, {0x00000000});
  rig.cpu()->options[PROC_OPT_STOP_ON_ILLEGAL_INSTRUCTION] = 1;
  rig.start();
  ThreadState* t = rig.thread();

  MessageCapture out;
  Run_Until_Stop(rig.machine());
  EXPECT_TRUE(out.contains("Stopping execution.")) << out.text();
  EXPECT_EQ(Sim_StopWord & SIM_STOP_ZORVA_ERROR, SIM_STOP_ZORVA_ERROR);
  EXPECT_EQ(t->instruction_count, 1u);
  EXPECT_EQ(t->PC.value, kStart);  // nothing moved it
  EXPECT_EQ(t->stats->slot[PPCSTAT_PROGRAM_RAISED], 0u);
}

TEST(LoopIllegal, AnUnknownInstructionHandlerTakesTheWord) {
  Rig rig;
  rig.write_words(kStart, {0x12345678, 0x12345678});
  rig.start();
  ThreadState* t = rig.thread();
  static uint32_t seen = 0;
  t->unknown_instruction = [](ThreadState*, uint32_t word) -> int {
    seen = word;
    return 1;
  };

  MessageCapture out;
  EXPECT_EQ(Step_Thread(t, 2), 2u);
  EXPECT_EQ(seen, 0x12345678u);
  EXPECT_EQ(t->PC.value, kStart + 8);
  EXPECT_EQ(t->stats->slot[PPCSTAT_PROGRAM_RAISED], 0u);
  EXPECT_FALSE(out.contains("Invalid/unsupported")) << out.text();
}

TEST(LoopFetch, ATranslationOrReadFaultStillCompletesTheInstruction) {
  // The PC outside every memory region: the fetch read fails, the
  // instruction completes with its failure and is counted.
  Rig rig;
  rig.start();
  ThreadState* t = rig.thread();
  t->PC.value = 0x3F000000000ull;
  Flags flags({DEBUG_INSTRUCTION});
  MessageCapture out;
  EXPECT_EQ(Step_Thread(t, 1), 1u);
  EXPECT_EQ(t->instruction_count, 1u);
  EXPECT_TRUE(out.contains("[Instruction Read Fails]")) << out.text();
}

TEST(LoopFetch, AFetchFromAnAddressNoRegionHoldsTakesAMachineCheck) {
  // A branch out of RAM (512 MB here): the fetch at the target is the load
  // of a non-existent address, a machine check with the target in SRR0;
  // the thread goes on at the vector instead of staying at the target with
  // its count climbing and no time passing.
  constexpr uint32_t kBctr = 0x4E800420;
  constexpr uint64_t kMsr = 0x9000000000001000ull;  // 64-bit, hypervisor, machine checks on
  struct Case {
    const char* name;
    uint32_t word;  // at the start
    uint64_t ctr;
    uint64_t target;
  } cases[] = {
      {"just past RAM", kBctr, 0x20000000, 0x20000000},
      {"at 1 GB", kBctr, 0x40000000, 0x40000000},
      {"near the top of the positive half", kBctr, 0x7FFFFFFFFFFFF000ull, 0x7FFFFFFFFFFFF000ull},
      {"at -4", kBctr, ~3ull, ~3ull},
      // ba with random bits in its displacement, whose sign sends it to the
      // top of the address space.
      {"a branch word of random bits", 0x4AC0FFEE, 0, 0xFFFFFFFFFEC0FFECull},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Rig rig(loop_test::Keys{{"memory_size", "512M"}});
    rig.write_words(kStart, {c.word});
    rig.start();
    ThreadState* t = rig.thread();
    t->MSR.value = kMsr;
    t->CTR.value = c.ctr;
    MessageCapture out;
    EXPECT_EQ(Step_Thread(t, 2), 2u);
    EXPECT_EQ(Sim_StopWord, SIM_STOP_INSTRUCTION_COUNT);
    EXPECT_EQ(t->PC.value, 0x200u);
    EXPECT_EQ(t->SRR0.value, c.target);
    EXPECT_EQ(t->SRR1.value, kMsr);
    EXPECT_EQ(t->stats->slot[PPCSTAT_MACHINE_CHECK_RAISED], 1u);
    EXPECT_TRUE(out.contains("1: Attempt to load non-existent address 0x")) << out.text();
  }
}

TEST(LoopFetch, TheFetchTranslationIsRedoneOnANewPageOrEpoch) {
  Rig rig;
  Decoder nop(&loop_test::kNop);
  rig.start();
  ThreadState* t = rig.thread();
  IOPDesc* r = t->iop;
  EXPECT_EQ(Step_Thread(t, 1), 1u);
  EXPECT_EQ(r->fetch.ea, kStart);
  EXPECT_EQ(r->fetch.ra, kStart);
  EXPECT_EQ(t->fetch_epoch, Translation_Epoch);

  // Same page, same epoch: the real address follows the PC's low bits.
  r->fetch.ra = 0x5000;  // a translation that is not the identity
  t->PC.value = kStart + 0x10;
  EXPECT_EQ(Step_Thread(t, 1), 1u);
  EXPECT_EQ(r->fetch.ra, 0x5000u | 0x110u);

  // A new epoch translates again.
  ++Translation_Epoch;
  t->PC.value = kStart + 0x20;
  EXPECT_EQ(Step_Thread(t, 1), 1u);
  EXPECT_EQ(r->fetch.ra, kStart + 0x20);
  EXPECT_EQ(t->fetch_epoch, Translation_Epoch);

  // Another page translates again.
  r->fetch.ra = 0x9000;
  t->PC.value = 0x2000;
  EXPECT_EQ(Step_Thread(t, 1), 1u);
  EXPECT_EQ(r->fetch.ra, 0x2000u);
}

// ---------------------------------------------------------------------------
// Chunk sizes.

TEST(LoopChunk, SizeByModeChunkValueLimitsAndSmtExtra) {
  struct Case {
    int32_t mode;
    int32_t chunk;
    int64_t turbo_maximum;
    uint64_t smt_extra;
    uint64_t thread_limit;  // instructions beyond the count; 0: none
    uint64_t cycle_limit;   // at cycle 0
    int32_t size;
  } cases[] = {
      {4, -1, 7, 0, 0, ~0ull, 500},       // mode 4: 500 whatever the machine's setting
      {4, -1, 7, 15, 0, ~0ull, 31},       // 500 / 16
      {4, 30, 7, 0, 0, ~0ull, 500},       // the chunk value does not size modes 4 and 5
      {6, -1, 7, 0, 0, ~0ull, 0},         // single step
      {6, 40, 7, 0, 0, ~0ull, 40},
      {6, 40, 7, 0, 5, ~0ull, 5},         // capped by the thread's remaining instructions
      {6, 40, 7, 1, 0, ~0ull, 20},
      {1, -1, 1234, 0, 0, ~0ull, 1234},   // turbo: the machine's maximum
      {1, 77, 1234, 0, 0, ~0ull, 77},     // replaced by the chunk value
      {10, 50, 7, 0, 0, ~0ull, 0},        // every other mode: one at a time
      {6, 40, 7, 0, 0, 0, 0},             // a cycle limit of 0 at cycle 0 caps to 0 ...
      {1, -1, 1234, 0, 0, 0, 1234},       // ... except in the turbo modes
  };
  Rig rig;
  ThreadState* t = rig.thread();
  GenericMachine* m = rig.machine();
  ASSERT_EQ(Machine_Current_Cycles(m), 0u);
  for (const Case& c : cases) {
    m->mode = c.mode;
    Sim_Chunk_Value = c.chunk;
    m->turbo_maximum = c.turbo_maximum;
    t->smt_extra = c.smt_extra;
    t->instruction_limit = c.thread_limit ? t->instruction_count + c.thread_limit : ~0ull;
    Machine_Set_Cycle_Limit(m, c.cycle_limit);
    EXPECT_EQ(Run_Chunk_Size(t), c.size) << "mode " << c.mode << " chunk " << c.chunk << " extra " << c.smt_extra
                                         << " cycle limit " << c.cycle_limit;
  }
  m->mode = SIM_MODE_SIMPLE;
  t->smt_extra = 0;
  t->instruction_limit = ~0ull;
}

// Run_Chunk called outside the kernel: no job is running, so charges delay
// nothing and every charge shows in the statistics slot of the root centre.
class ChunkCharges {
 public:
  ChunkCharges()
      : saved_root_(ST_Root), saved_id_(ST_Cpu_Instruction_Complete_Id), saved_enabled_(Stats_Enabled) {
    root_ = ST_AC_New(nullptr, 8);
    ST_Root = root_;
    ST_Cpu_Instruction_Complete_Id = 3;
    Stats_Start();  // start-up leaves counting off until it is asked for
  }
  ~ChunkCharges() {
    Stats_Enabled = saved_enabled_;
    ST_Root = saved_root_;
    ST_Cpu_Instruction_Complete_Id = saved_id_;
    Tracked_Free(root_->slots, __FILE__, __LINE__);
    Tracked_Free(root_, __FILE__, __LINE__);
  }
  uint64_t ticks() const { return root_->slots[3].ticks; }
  uint64_t count() const { return root_->slots[3].count; }

 private:
  ST_AC_s* saved_root_;
  int64_t saved_id_;
  int saved_enabled_;
  ST_AC_s* root_;
};

TEST(LoopChunk, ASizeOfZeroRunsOneInstructionPerCall) {
  Rig rig;
  Decoder nop(&loop_test::kNop);
  rig.start();
  ThreadState* t = rig.thread();
  Sim_StopWord = 0;
  Sim_Chunk_Value = -1;
  for (int call = 1; call <= 3; ++call) {
    Run_Chunk(t);
    EXPECT_EQ(t->instruction_count, static_cast<uint64_t>(call));
  }
  EXPECT_EQ(t->PC.value, kStart + 12);
}

TEST(LoopChunk, UserInterruptAloneDoesNotEndAChunk) {
  struct Case {
    uint32_t stop_word;
    uint64_t executed;
  } cases[] = {
      {0, 10},
      {SIM_STOP_USER_INTERRUPT, 10},
      {SIM_STOP_USER_INTERRUPT | SIM_STOP_STARTUP, 1},
      {SIM_STOP_USER_TCL, 1},
  };
  Rig rig;
  Decoder nop(&loop_test::kNop);
  rig.start();
  ThreadState* t = rig.thread();
  Machine_Set_Cycle_Limit(rig.machine(), ~0ull);
  Sim_Chunk_Value = 10;
  for (const Case& c : cases) {
    const uint64_t before = t->instruction_count;
    Sim_StopWord = c.stop_word;
    Run_Chunk(t);
    EXPECT_EQ(t->instruction_count - before, c.executed) << "stop word 0x" << std::hex << c.stop_word;
    EXPECT_EQ(t->chunk_flag, 0u);
    EXPECT_EQ(t->job->chunked, 0);
  }
  Sim_StopWord = 0;
}

TEST(LoopChunk, FractionalCyclesPerInstructionAlternateWithoutAccumulation) {
  Rig rig;
  Decoder nop(&loop_test::kNop);
  rig.start();
  ThreadState* t = rig.thread();
  ProcessorState* p = rig.cpu();
  const uint64_t tpc = rig.ticks_per_cycle();
  p->cycles_per_instruction = 1.5f;
  p->cycle_remainder = 0.0f;
  Sim_StopWord = 0;
  ChunkCharges charges;

  // One at a time: 2, 1, 2, 1 cycles.
  Sim_Chunk_Value = -1;
  uint64_t last = charges.ticks();
  std::vector<uint64_t> cycles;
  for (int i = 0; i < 4; ++i) {
    Run_Chunk(t);
    cycles.push_back((charges.ticks() - last) / tpc);
    last = charges.ticks();
  }
  EXPECT_EQ(cycles, (std::vector<uint64_t>{2, 1, 2, 1}));

  // Accumulated: one cycle each.
  Machine_Set_Cycle_Limit(rig.machine(), ~0ull);
  Sim_Chunk_Value = 4;
  const uint64_t before = charges.ticks();
  const uint64_t count_before = charges.count();
  Run_Chunk(t);
  EXPECT_EQ(charges.count() - count_before, 4u);
  EXPECT_EQ(charges.ticks() - before, 4 * tpc);
  p->cycles_per_instruction = 0.0f;
}

TEST(LoopChunk, AChunkIsChargedOnceWithItsAccumulatedTicks) {
  // Inside the kernel: a chunk of 8 no-operations advances time by 8 cycles
  // in one delay, which the next run performs.
  Rig rig;
  Decoder nop(&loop_test::kNop);
  rig.start();
  ThreadState* t = rig.thread();
  Sim_Chunk_Value = 8;
  Machine_Set_Cycle_Limit(rig.machine(), ~0ull);
  MessageCapture out;
  EXPECT_EQ(Step_Thread(t, 8), 8u);
  const uint64_t after_first = tsim_now(rig.sim());
  EXPECT_EQ(Step_Thread(t, 1), 1u);
  EXPECT_EQ(tsim_now(rig.sim()) - after_first, 8 * rig.ticks_per_cycle());
}

TEST(LoopChunk, ThreadSyncTimeWithMismatchedFlagsIsAFatalError) {
  Rig rig;
  ThreadState* t = rig.thread();
  MessageCapture out;
  t->chunk_flag = 1;
  t->job->chunked = 0;
  Thread_sync_time(t, "test");
  EXPECT_TRUE(out.contains("Thread_sync_time. Thread 0:0:0 in chunky mode, but job 0:0:0 not in chunky mode."))
      << out.text();
  EXPECT_EQ(t->chunk_flag, 0u);
  Sim_StopWord = 0;
}

// ---------------------------------------------------------------------------
// Completion.

TEST(LoopComplete, AnInstructionLimitStopsWithTheEventsLine) {
  Rig rig;
  Decoder nop(&loop_test::kNop);
  rig.start();
  ThreadState* t = rig.thread();
  Flags flags({DEBUG_EVENTS});
  MessageCapture out;
  StopAfterThreadInstructions(t, 1);
  Run_Until_Stop(rig.machine());
  EXPECT_EQ(Sim_StopWord, SIM_STOP_INSTRUCTION_COUNT);
  EXPECT_EQ(t->instruction_count, 1u);
  EXPECT_TRUE(out.contains("** finished running 1 instructions **")) << out.text();
  EXPECT_FALSE(out.contains("Execution stopped")) << out.text();
}

TEST(LoopComplete, AMachineLimitStopsAfterThatManyInstructions) {
  Rig rig;
  Decoder nop(&loop_test::kNop);
  rig.start();
  GenericMachine* m = rig.machine();
  MessageCapture out;
  const uint64_t before = m->instruction_count;
  StopAfterInstructions(m, 5);
  Run_Until_Stop(m);
  EXPECT_EQ(Sim_StopWord, SIM_STOP_INSTRUCTION_COUNT);
  EXPECT_EQ(m->instruction_count - before, 5u);
  EXPECT_EQ(Machine_Instruction_Limit(m), ~0ull);  // spent
  EXPECT_TRUE(out.contains(": ** finished running 5 instructions **\n")) << out.text();
}

TEST(LoopComplete, SignatureIsTheXorOfGprsCtrLrAndMsr) {
  Rig rig;
  ThreadState* t = rig.thread();
  for (int i = 0; i < 32; ++i) t->GPR[i].value = 0;
  t->GPR[1].value = 0xF0;
  t->GPR[31].value = 0x0F;
  t->CTR.value = 0x100;
  t->LR.value = 0x1000;
  t->MSR.value = 0x8000000000000000ull;
  Instruction_Signature(t, t->iop);
  EXPECT_EQ(t->iop->signature, 0x80000000000011FFull);
}

TEST(LoopComplete, SequenceNumbersArePostIncremented) {
  const uint64_t a = Id_Next_Sequence();
  EXPECT_EQ(Id_Next_Sequence(), a + 1);
}

TEST(LoopTrace, InstructionTraceLine) {
  Rig rig;
  Decoder nop(&loop_test::kNop);
  rig.start();
  Flags flags({DEBUG_INSTRUCTION, DEBUG_ISIG});
  MessageCapture out;
  Step_Thread(rig.thread(), 1);
  EXPECT_TRUE(out.contains("DEBUG: 0:0:0: INSTRUCTION: SIG=0x")) << out.text();
  EXPECT_TRUE(out.contains("MSR=0x9000000000000000(X.H......) PC=0x0000000000000100: [0x00000000]: ")) << out.text();
}

}  // namespace
