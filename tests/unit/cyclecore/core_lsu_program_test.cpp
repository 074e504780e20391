// The load/store unit on a one-thread machine in the CYCLE mode running a
// few instructions from memory through the whole pipeline (perfect caches:
// committed stores reach memory): every operation of a store-multiple
// instruction stores its own register, a store conditional succeeds by the
// reservation its larx took and wakes the readers of its outcome, a flush
// of the thread keeps one that has gone out (also one waiting at the real
// caches' port for its answer), a string form run alone moves its bytes, and a
// dcbz zeroes its block. Also what runs ahead of the load/store unit: a fetch
// descriptor, and an overflow on a wrong path.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "common/caches/cache_core_ports.h"
#include "common/common/runtime/sim_stop.h"
#include "common/machines/machine/generic_machine.h"
#include "common/machines/machine/machine_modes.h"
#include "common/machines/record/machine_record.h"
#include "common/machines/record/simulation_modes.h"
#include "common/mmdevice/maps/memory_map.h"
#include "common/processor/core/decode/decoder.h"
#include "common/processor/core/decode/iopdesc.h"
#include "common/processor/core/processor.h"
#include "common/processor/core/translation/translate.h"
#include "common/tsim/src/tsim.h"
#include "core_config_fixture.h"
#include "cyclesim/core/core_pipeline.h"
#include "cyclesim/core/core_state.h"
#include "cyclesim/core/core_stats.h"

namespace core_test {
namespace {

using Keys = std::vector<std::pair<std::string, std::string>>;

uint32_t Stmw(int rs, int ra, int d) {
  return 0xBC000000u | static_cast<uint32_t>(rs) << 21 | static_cast<uint32_t>(ra) << 16 |
         (static_cast<uint32_t>(d) & 0xFFFF);
}
constexpr uint32_t kSelf = 0x48000000;  // b .

struct Stopper {
  uint64_t ticks;
  volatile uint32_t* flag;
};
void StopperBody(void* argument) {
  auto* s = static_cast<Stopper*>(argument);
  current_delay_ticks(s->ticks);
  *s->flag = 1;
}

class CoreLsuProgram : public CoreConfigTest {
 protected:
  // A machine of one thread in the CYCLE mode with perfect caches and the
  // keys, its thread in real mode at pc running the words there.
  CycleThreadState* Build(const Keys& keys, uint64_t pc, const std::vector<uint32_t>& words) {
    pell_test::Keys all = {{"processor/number_of_threads", "1"}, {"core/perfect_erat", "on"},
                           {"core/perfect_caches", "on"}, {"core/configured", "yes"}};
    for (const auto& k : keys) all.push_back(k);
    machine_ = sim_.machine("core_lsu_program", all);
    if (!machine_) return nullptr;
    Machine_RequestModeSwitch(machine_, SIM_MODE_CYCLE);
    if (machine_->mode != SIM_MODE_CYCLE || !ModelsOf(machine_).threads) return nullptr;
    // Entered again at the program counter the functional mode leaves.
    Machine_RequestModeSwitch(machine_, SIM_MODE_SIMPLE);
    CycleThreadState* t = ModelsOf(machine_).threads[0];
    client_ = t->thread->memory_client;
    for (size_t k = 0; k < words.size(); ++k)
      if (!Write_Mapped_Memory_Reg(client_, pc + 4 * k, 4, words[k], 1, 0)) return nullptr;
    t->thread->MSR.value &= ~0x30ull;  // real mode: effective = real addresses
    t->thread->PC.value = pc;
    Machine_RequestModeSwitch(machine_, SIM_MODE_CYCLE);
    if (machine_->mode != SIM_MODE_CYCLE) return nullptr;
    t->state = CYCLE_STATE_RUNNING;
    t->resume_time = 0;
    return t;
  }
  // Runs the machine's kernel for the core cycles.
  void RunCycles(CycleThreadState* t, uint64_t cycles) {
    Sim_StopWord = 0;
    Stopper stopper{cycles * CycleCore_ticks_per_cycle(t->config), &Sim_StopWord};
    job_new(t->core->sim, "stopper", nullptr, StopperBody, &stopper);
    tsim_run(t->core->sim, &Sim_StopWord);
    Sim_StopWord = 0;
  }
  // A word of memory as the core sees it (the newest copy, wherever a cache
  // of the machine holds its line).
  uint32_t Word(uint64_t address) {
    uint8_t b[4] = {};
    EXPECT_TRUE(CacheCore_Ideal_Ports.read_memory(ModelsOf(machine_).threads[0]->thread, address, 4, b));
    return static_cast<uint32_t>(b[0]) << 24 | static_cast<uint32_t>(b[1]) << 16 | static_cast<uint32_t>(b[2]) << 8 | b[3];
  }
  void TearDown() override {
    if (machine_) Machine_Quit(machine_);
    machine_ = nullptr;
    CoreConfigTest::TearDown();
  }
  GenericMachine* machine_ = nullptr;
  MemoryClient* client_ = nullptr;
};

// Each operation of stmw stores the register its position names: the
// words reach memory, nothing else is written, and the instruction commits.
TEST_F(CoreLsuProgram, EachStepOfAStoreMultipleStoresItsOwnRegister) {
  const struct {
    int rs;
    std::vector<uint32_t> words;  // from 0x3008
  } cases[] = {
      {29, {0x11111111, 0x22222222, 0x33333333}},
      {31, {0x33333333}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE("stmw " + std::to_string(c.rs));
    CycleThreadState* t = Build({}, 0x2000, {Stmw(c.rs, 3, 8), kSelf});
    ASSERT_NE(t, nullptr);
    ThreadState* s = t->thread;
    s->GPR[3].value = 0x3000;
    s->GPR[29].value = 0xAAAAAAAA11111111ull;
    s->GPR[30].value = 0x22222222;
    s->GPR[31].value = 0x33333333;
    RunCycles(t, 2000);
    for (size_t k = 0; k < c.words.size(); ++k) EXPECT_EQ(Word(0x3008 + 4 * k), c.words[k]) << k;
    EXPECT_EQ(Word(0x3004), 0u);
    EXPECT_EQ(Word(0x3008 + 4 * c.words.size()), 0u);
    EXPECT_GE(s->instruction_count, 2u) << "stmw and the loop behind it commit";
    EXPECT_EQ(t->committed_pc, 0x2004u);
    TearDown();
    SetUp();
  }
}

// A larx takes the thread's reservation as it reads and the store
// conditional behind it succeeds by it: the word is stored and CR0 says so
// (EQ, with the summary overflow the instruction was dispatched with); a
// store conditional without a reservation stores nothing and clears EQ.
TEST_F(CoreLsuProgram, AStoreConditionalSucceedsByTheReservationItsLarxTook) {
  constexpr uint32_t kLwarx = 0x7CC01828;  // lwarx 6,0,3
  constexpr uint32_t kStwcx = 0x7CA0192D;  // stwcx. 5,0,3
  constexpr uint32_t kNop = 0x60000000;
  const struct {
    const char* label;
    uint32_t first;
    uint64_t xer;
    uint32_t word;
    uint64_t cr;
  } cases[] = {
      {"reserved", kLwarx, 0, 0x55667788, 0x20000000},
      {"reserved, summary overflow", kLwarx, 0x80000000, 0x55667788, 0x30000000},
      {"nothing reserved", kNop, 0, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    CycleThreadState* t = Build({}, 0x2000, {c.first, kStwcx, kSelf});
    ASSERT_NE(t, nullptr);
    ThreadState* s = t->thread;
    s->GPR[3].value = 0x3000;
    s->GPR[5].value = 0x55667788;
    s->XER.value = c.xer;
    RunCycles(t, 3000);
    EXPECT_EQ(Word(0x3000), c.word);
    EXPECT_EQ(s->CR.value, c.cr);
    EXPECT_EQ(t->committed_pc, 0x2008u);
    EXPECT_FALSE(client_->reservation_valid) << "the store conditional takes the reservation";
    TearDown();
    SetUp();
  }
}

// The lock idiom: a branch on CR0 right behind the store conditional waits
// in its issue queue for the outcome, which is known only once the store is
// sent after commit. It is woken then, so each pass adds one to the word
// and the loop around it ends; a bare read of CR0 behind it (mfcr) sees the
// success too.
TEST_F(CoreLsuProgram, AReaderOfTheStoreConditionalsOutcomeIsWokenWhenTheStoreIsSent) {
  constexpr uint32_t kLwarx = 0x7CC01828;   // lwarx 6,0,3
  constexpr uint32_t kAddi = 0x38C60001;    // addi 6,6,1
  constexpr uint32_t kStwcx = 0x7CC0192D;   // stwcx. 6,0,3
  constexpr uint32_t kBneBack = 0x40A2FFF4; // bne- to the lwarx
  constexpr uint32_t kBdnz = 0x4200FFF0;    // bdnz to the lwarx
  constexpr uint32_t kMfcr = 0x7D000026;    // mfcr 8
  const struct {
    const char* label;
    uint32_t reader;
    uint64_t passes;
  } cases[] = {
      {"bne- once", kBneBack, 1},
      {"bne- five times round", kBneBack, 5},
      {"mfcr", kMfcr, 3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    CycleThreadState* t = Build({}, 0x2000, {kLwarx, kAddi, kStwcx, c.reader, kBdnz, kSelf});
    ASSERT_NE(t, nullptr);
    ThreadState* s = t->thread;
    s->GPR[3].value = 0x3000;
    s->CTR.value = c.passes;
    ASSERT_TRUE(Write_Mapped_Memory_Reg(client_, 0x3000, 4, 10, 1, 0));
    RunCycles(t, 3000 * c.passes);
    EXPECT_EQ(Word(0x3000), 10 + c.passes);
    EXPECT_EQ(s->GPR[6].value, 10 + c.passes);
    EXPECT_EQ(s->CR.value & 0xF0000000u, 0x20000000u);
    if (c.reader == kMfcr) {
      EXPECT_EQ(s->GPR[8].value & 0xF0000000u, 0x20000000u);
    }
    EXPECT_EQ(t->committed_pc, 0x2014u);
    TearDown();
    SetUp();
  }
}

// The in-flight store conditional of the thread (the operation that
// stores), else null.
CoreIOP* InFlightStore(CycleThreadState* t, uint64_t pc) {
  for (InstGroup* g = t->gct ? t->gct->head : nullptr; g; g = g->next)
    for (CoreIOP* x = g->first; x; x = x == g->last ? nullptr : x->group_next)
      if (x->pc == pc && x->info && (x->info->class_bits & INSTR_CLASS_STORE)) return x;
  return nullptr;
}

// A store conditional goes out to memory from the oldest group before it
// commits. A flush of the whole thread in that window (a run starting again,
// a mode switch) keeps it: run again it would fail, having used up the
// reservation, and the loop round it would add a second time. It is kept
// both while its record waits in the store queue and once the record has
// left it (a run stopped with the instruction still to commit).
TEST_F(CoreLsuProgram, AThreadFlushKeepsAStoreConditionalThatHasGoneOut) {
  constexpr uint32_t kLwarx = 0x7CC01828;   // lwarx 6,0,3
  constexpr uint32_t kAddi = 0x38C60001;    // addi 6,6,1
  constexpr uint32_t kStwcx = 0x7CC0192D;   // stwcx. 6,0,3
  constexpr uint32_t kBneBack = 0x40A2FFF4; // bne- to the lwarx
  enum When { kInQueue, kRecordLeft, kAtThePort };
  const struct {
    const char* label;
    When when;  // where the store stands when the flush comes
  } cases[] = {
      {"its record in the store queue", kInQueue},
      {"its record gone from the store queue", kRecordLeft},
      // Through the caches' port a store conditional waits for its answer.
      {"waiting at the caches' port for its answer", kAtThePort},
  };
  for (const auto& w : cases) {
    SCOPED_TRACE(w.label);
    // The store conditional commits late: its record leaves the queue first.
    const Keys keys = w.when == kRecordLeft ? Keys{{"core/min_store_delay", "0"}, {"core/commit_stages", "12"}}
                      : w.when == kAtThePort ? Keys{{"core/perfect_caches", "off"}}
                                              : Keys{};
    CycleThreadState* t = Build(keys, 0x2000, {kLwarx, kAddi, kStwcx, kBneBack, kSelf});
    ASSERT_NE(t, nullptr);
    ASSERT_EQ(t->config->perfect_caches, w.when != kAtThePort);
    ThreadState* s = t->thread;
    s->GPR[3].value = 0x3000;
    ASSERT_TRUE(Write_Mapped_Memory_Reg(client_, 0x3000, 4, 10, 1, 0));
    bool window = false;
    for (int k = 0; k < 3000 && !window; ++k) {
      RunCycles(t, 1);
      const CoreIOP* x = InFlightStore(t, 0x2008);
      if (!x || t->committed_pc != 0x2008) continue;
      if (w.when == kAtThePort)
        window = x->memop && (x->memop->flags & MEMOP_PIECES) && !(x->memop->flags & MEMOP_SENT);
      else
        window = Word(0x3000) == 11 && (x->memop == nullptr) == (w.when == kRecordLeft);
    }
    ASSERT_TRUE(window) << "no cycle with the store out and the instruction in flight";
    CycleCore_flush_thread(s);
    RunCycles(t, 3000);
    EXPECT_EQ(Word(0x3000), 11u) << "added once";
    EXPECT_EQ(s->GPR[6].value, 11u);
    EXPECT_EQ(s->CR.value & 0xF0000000u, 0x20000000u);
    EXPECT_EQ(t->committed_pc, 0x2010u);
    TearDown();
    SetUp();
  }
}

// Fetch descriptors come from the processor's pool of records, which keeps
// what a record last held. A fetch has no instruction: the descriptor must
// not carry the instruction record of the record's last use, whose table
// may have gone with an earlier machine (here it is freed before the fetch;
// the translation of the fetch read it, which the sanitizer build reports).
TEST_F(CoreLsuProgram, AFetchDescriptorTakesNoInstructionFromTheRecordItReuses) {
  CycleThreadState* t = Build({}, 0x2000, {kSelf});
  ASSERT_NE(t, nullptr);
  auto* gone = new InstrInfo{};
  gone->class_bits = INSTR_CLASS_FP | INSTR_CLASS_STORE;
  IOPDesc* old = IOPDesc_AllocClear(t->thread);
  old->info = old->info_kept = gone;
  IOPDesc_Free(old);
  delete gone;
  CoreIOP scratch{};
  IOPDesc* r = CycleCore_new_fetch_iop(t, &scratch);
  ASSERT_EQ(r, old) << "the pool hands the record out again";
  EXPECT_EQ(r->info, nullptr);
  EXPECT_EQ(r->info_kept, nullptr);
  r->fetch.ea = 0x2000;
  r->fetch.length = 4;
  EXPECT_EQ(Address_Translate(t->thread->mcm, 0, t->thread, r, &r->fetch), XLATE_OK);
  r->info = r->info_kept = nullptr;
  IOPDesc_Free(r);
}

// An overflow on a wrong path sets the summary overflow when its routine
// runs, ahead of commit; the flush of that path takes it back, so the XER
// read on the right path, and the XER the thread is left with, have SO as
// the committed instructions leave it: clear, or set by an older overflow
// that the flush keeps. Two floating divides keep the branch unresolved
// while the overflowing addo runs on the predicted path (the preset profile,
// whose issue queues let younger work issue past a waiting branch); a row
// per direction, whichever the predictor gets wrong.
TEST_F(CoreLsuProgram, AFlushTakesBackTheSummaryOverflowOfAWrongPath) {
  constexpr uint32_t kFdiv = 0xFC211824;   // fdiv 1,1,3
  constexpr uint32_t kFcmpu = 0xFC011800;  // fcmpu 0,1,3
  constexpr uint32_t kBeq = 0x4182001C;    // beq +28
  constexpr uint32_t kBne = 0x4082000C;    // bne +12
  constexpr uint32_t kNop = 0x60000000;
  constexpr uint32_t kAddo = 0x7D442E14;   // addo 10,4,5
  constexpr uint32_t kOlder = 0x7D842E14;  // addo 12,4,5
  constexpr uint32_t kMfxer = 0x7D6102A6;  // mfxer 11
  constexpr int kChain = 2;                // dependent divides the compare waits for
  constexpr uint64_t kSum = 0x8000000080000000ull;
  const struct {
    const char* label;
    std::vector<uint32_t> tail;  // after the chain
    uint64_t end;                // committed pc at the end, from the end of the chain
    uint64_t r12;
    uint64_t xer;  // its SO and OV bits at the end, as mfxer reads them
  } cases[] = {
      {"taken, the addo behind the branch", {kFcmpu, kBeq, kAddo, kNop, kNop, kNop, kNop, kSelf, kMfxer, kSelf}, 0x24,
       0, 0},
      {"not taken, the addo at the target", {kFcmpu, kBne, kMfxer, kSelf, kAddo, kNop, kNop, kNop, kNop, kSelf}, 0xC,
       0, 0},
      {"an older overflow before the branch keeps SO",
       {kOlder, kFcmpu, kBeq, kAddo, kNop, kNop, kNop, kNop, kSelf, kMfxer, kSelf}, 0x28, kSum, 0xC0000000u},
  };
  uint64_t mispredicted = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    std::vector<uint32_t> words(kChain, kFdiv);
    words.insert(words.end(), c.tail.begin(), c.tail.end());
    CycleThreadState* t = Build({{"core/configured", "off"}}, 0x2000, words);
    ASSERT_NE(t, nullptr);
    ThreadState* s = t->thread;
    s->MSR.value |= 0x2000;  // floating point available
    s->FPR[1].value = s->FPR[3].value = 0x3FF0000000000000ull;  // 1.0
    s->FPR[2].value = 0;
    s->GPR[4].value = 0x7FFFFFFF7FFFFFFFull;  // + r5 overflows in 32 and in 64 bits
    s->GPR[5].value = 0x0000000100000001ull;
    s->XER.value = 0;
    RunCycles(t, 3000);
    EXPECT_EQ(t->committed_pc, 0x2000u + 4 * kChain + c.end);
    EXPECT_EQ(s->GPR[10].value, 0u) << "the addo never commits";
    EXPECT_EQ(s->GPR[12].value, c.r12);
    EXPECT_EQ(s->GPR[11].value & 0xC0000000u, c.xer) << "mfxer";
    EXPECT_EQ(s->XER.value & 0xC0000000u, c.xer);
    mispredicted += t->bucket->c.flush_times[FLUSH_BR];
    TearDown();
    SetUp();
  }
  EXPECT_GT(mispredicted, 0u) << "no row ran down a wrong path";
}

// The string forms, which this profile runs as one serialising operation
// each: their routine moves the bytes when the operation is the oldest (a
// load fills its registers from the left, the last one zero-padded; a store
// writes exactly its bytes).
TEST_F(CoreLsuProgram, AStringFormRunAloneMovesItsBytes) {
  const struct {
    const char* label;
    uint32_t word;
    uint64_t r6, r7;  // after
    uint32_t at0, at4;  // memory at 0x3000, 0x3004 after
  } cases[] = {
      {"lswi 6,3,5", 0x7CC32CAA, 0x11223344, 0x55000000, 0x11223344, 0x55667788},
      {"stswi 6,3,6", 0x7CC335AA, 0xA1A2A3A4, 0xB1B2B3B4, 0xA1A2A3A4, 0xB1B27788},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    CycleThreadState* t = Build({}, 0x2000, {c.word, kSelf});
    ASSERT_NE(t, nullptr);
    ThreadState* s = t->thread;
    s->GPR[3].value = 0x3000;
    s->GPR[6].value = 0xA1A2A3A4;
    s->GPR[7].value = 0xB1B2B3B4;
    ASSERT_TRUE(Write_Mapped_Memory_Reg(client_, 0x3000, 4, 0x11223344, 1, 0));
    ASSERT_TRUE(Write_Mapped_Memory_Reg(client_, 0x3004, 4, 0x55667788, 1, 0));
    RunCycles(t, 3000);
    EXPECT_EQ(s->GPR[6].value, c.r6);
    EXPECT_EQ(s->GPR[7].value, c.r7);
    EXPECT_EQ(Word(0x3000), c.at0);
    EXPECT_EQ(Word(0x3004), c.at4);
    EXPECT_EQ(t->committed_pc, 0x2004u);
    TearDown();
    SetUp();
  }
}

// A dcbz zeroes the whole block that holds its address, and nothing past it.
TEST_F(CoreLsuProgram, ADcbzZeroesItsWholeBlock) {
  CycleThreadState* t = Build({}, 0x2000, {0x7C001FEC, kSelf});  // dcbz 0,3
  ASSERT_NE(t, nullptr);
  const uint64_t block = machine_->cache_block_size ? machine_->cache_block_size : 128;
  ASSERT_EQ(block, 128u);
  for (uint64_t a = 0x2FFC; a <= 0x3080; a += 4) ASSERT_TRUE(Write_Mapped_Memory_Reg(client_, a, 4, 0xC0DE0000 | a, 1, 0));
  t->thread->GPR[3].value = 0x3045;
  RunCycles(t, 3000);
  for (uint64_t a = 0x3000; a < 0x3080; a += 4) EXPECT_EQ(Word(a), 0u) << std::hex << a;
  EXPECT_EQ(Word(0x2FFC), 0xC0DE2FFCu);
  EXPECT_EQ(Word(0x3080), 0xC0DE3080u);
  EXPECT_EQ(t->committed_pc, 0x2004u);
}

}  // namespace
}  // namespace core_test
