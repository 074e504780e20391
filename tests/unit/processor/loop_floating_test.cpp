// Floating-point code through the real execution loop: the quiet runs go on
// through the FP arithmetic, loads and stores, and every program must leave
// exactly what the full way leaves (a run with a watcher that only sends
// the thread the full way): registers, FPSCR, storage, interrupts taken,
// instruction count and time; a warning an FP routine prints must see the
// time of the full way, and its trigger's procedure must be heard at once.
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include <tcl.h>

#include "common/fplib/fpscr.h"
#include "common/processor/core/processor_hooks.h"
#include "common/processor/core/registers/msr.h"
#include "common/tcl/core/triggers.h"
#include "common/tsim/src/tsim.h"
#include "common/utils/utils_hooks.h"
#include "common/utils/watch.h"
#include "tests/unit/processor/loop_test_support.h"

namespace {

constexpr uint64_t kStart = 0x100;  // every thread's first PC
constexpr uint64_t kData = 0x2000;
constexpr uint64_t kOne = 0x3FF0000000000000ull;  // 1.0

struct Program {
  const char* name;
  uint64_t msr;    // bits set on top of the thread's first MSR
  uint32_t fpscr;  // at the start
  std::vector<uint32_t> words;  // at kStart
  uint64_t count;  // instructions to run
};

// The interrupt vectors the programs reach: the program interrupt's and
// the FP-unavailable one's, each counting in r5 before it halts.
void Load(loop_test::Rig& rig, const Program& p) {
  uint64_t at = kStart;
  for (uint32_t w : p.words) {
    rig.write_words(at, {w});
    at += 4;
  }
  for (uint64_t vector : {0x700ull, 0x800ull})
    rig.write_words(vector, {0x38A50001 /* addi r5,r5,1 */, 0x38A50001, 0x48000000 /* b . */});
  // 1.5 and 0.1 (inexact in binary), then room for a single.
  rig.write_words(kData, {0x3FF80000, 0x00000000, 0x3FB99999, 0x9999999A, 0, 0});
}

// What a run leaves that a later step could see.
std::string Outcome(loop_test::Rig& rig) {
  ThreadState* t = rig.thread();
  std::string s;
  char text[160];
  auto add = [&](const char* name, unsigned long long v) {
    std::snprintf(text, sizeof text, "%s %llx ", name, v);
    s += text;
  };
  add("pc", t->PC.value);
  add("msr", t->MSR.value);
  add("srr0", t->SRR0.value);
  add("srr1", t->SRR1.value);
  add("cr", t->CR.value);
  add("fpscr", t->FPSCR.value);
  add("r4", t->GPR[4].value);
  add("r5", t->GPR[5].value);
  for (int i = 0; i < 10; ++i) add("f", t->FPR[i].value);
  for (uint64_t a = kData; a < kData + 24; a += 4) add("data", rig.read_word(a));
  add("count", t->instruction_count);
  add("now", tsim_now(rig.sim()));
  return s;
}

struct Result {
  std::string outcome;
  int full;  // completions that went the full way
};

// The program on a fresh machine, quiet or sent the full way, one
// instruction per chunk or in chunks of `chunk` (the quiet runs of a chunky
// chunk).
Result Run_Program(const Program& p, bool full_way, int32_t chunk) {
  loop_test::Rig rig;
  Load(rig, p);
  rig.start();
  Sim_Chunk_Value = chunk;
  Machine_Set_Cycle_Limit(rig.machine(), ~0ull);
  ThreadState* t = rig.thread();
  t->MSR.value |= p.msr;
  t->FPSCR.value = p.fpscr;
  t->FPR[1].value = kOne;
  pell_test::MessageCapture messages;
  const int full = loop_test::Step_Counting_Full(rig, p.count, full_way, p.name);
  return {Outcome(rig), full};
}

constexpr int kRounds = 20;

// A counted loop of FP loads, arithmetic (inexact, record form, compare,
// rounding to single) and stores, then mffs: 2 + 16 per round + 1.
Program Kernel() {
  return {"FP kernel",
          MSR_FP,
          0,
          {
              0x38602000,  // li     r3,0x2000
              0x38800000,  // li     r4,0
              0xC8230000,  // lfd    f1,0(r3)
              0xC8430008,  // lfd    f2,8(r3)
              0xFC61102A,  // fadd   f3,f1,f2
              0xFC830072,  // fmul   f4,f3,f1
              0xFCA418BA,  // fmadd  f5,f4,f2,f3
              0xFCC50825,  // fdiv.  f6,f5,f1
              0xFD061800,  // fcmpu  cr2,f6,f3
              0xFCE03018,  // frsp   f7,f6
              0xD0E30010,  // stfs   f7,16(r3)
              0xC1030010,  // lfs    f8,16(r3)
              0xD8C30000,  // stfd   f6,0(r3)
              0xFC401050,  // fneg   f2,f2
              0xD8430008,  // stfd   f2,8(r3)
              0x38840001,  // addi   r4,r4,1
              0x2C040000 | kRounds,  // cmpwi r4,kRounds
              0x4082FFC4,  // bne    lfd f1
              0xFD20048E,  // mffs   f9
              0x48000000,  // b      .
          },
          2 + 16 * kRounds + 1};
}

TEST(LoopFloating, AnFpKernelRunsQuietlyAndLeavesWhatTheFullWayLeaves) {
  const Program p = Kernel();
  const Result quiet = Run_Program(p, false, -1);
  const Result full = Run_Program(p, true, -1);
  EXPECT_EQ(quiet.outcome, full.outcome);
  EXPECT_EQ(full.full, static_cast<int>(p.count));
  // The FP instructions, 13 of every round, run in the quiet runs.
  EXPECT_LT(quiet.full, 16) << quiet.outcome;
  // In chunks (whose completions ask no controller).
  EXPECT_EQ(Run_Program(p, false, 8).outcome, Run_Program(p, true, 8).outcome);
}

// Interrupts an FP instruction raises in the middle of a quiet run.
TEST(LoopFloating, AnFpInterruptEndsTheQuietRunAsItEndsTheFullWay) {
  constexpr uint32_t kLi = 0x38602000;    // li    r3,0x2000
  constexpr uint32_t kAddi = 0x38840001;  // addi  r4,r4,1
  constexpr uint32_t kFdiv = 0xFC610024;  // fdiv  f3,f1,f0 (f0 = 0)
  constexpr uint32_t kFadd = 0xFC41082A;  // fadd  f2,f1,f1
  const Program cases[] = {
      {"an FP load without MSR[FP]", 0, 0, {kLi, kAddi, 0xC8230000 /* lfd f1,0(r3) */, kAddi}, 5},
      {"FP arithmetic without MSR[FP]", 0, 0, {kLi, kAddi, kFadd, kAddi}, 5},
      {"a store without MSR[FP]", 0, 0, {kLi, kAddi, 0xD8230000 /* stfd f1,0(r3) */, kAddi}, 5},
      {"an enabled zero divide, precise", MSR_FP | MSR_FE0 | MSR_FE1, FPSCR_ZE, {kLi, kFadd, kFdiv, kAddi}, 5},
      {"an enabled zero divide, imprecise", MSR_FP | MSR_FE1, FPSCR_ZE, {kLi, kFadd, kFdiv, kAddi, kAddi}, 5},
      {"an enabled zero divide, ignored", MSR_FP, FPSCR_ZE, {kLi, kFadd, kFdiv, kAddi, kAddi}, 5},
      // frsqrte of zero sets ZX; mtfsfi then enables it.
      {"a zero divide enabled by mtfsfi", MSR_FP | MSR_FE0 | MSR_FE1, 0,
       {kLi, 0xFC800034 /* frsqrte f4,f0 */, 0xFF00110C /* mtfsfi 6,1 */, kFadd, kAddi}, 5},
  };
  for (const Program& p : cases)
    for (int32_t chunk : {-1, 8}) {
      const Result quiet = Run_Program(p, false, chunk);
      const Result full = Run_Program(p, true, chunk);
      EXPECT_EQ(quiet.outcome, full.outcome) << p.name << ", chunk " << chunk;
    }
}

// The time and instruction count a WARNING trigger's procedure sees, and
// whether the instruction trace is on (the procedure turns it on).
int Note_Cmd(ClientData data, Tcl_Interp* interp, int, const char**) {
  auto* machine = static_cast<GenericMachine*>(data);
  char text[64];
  std::snprintf(text, sizeof text, "%llu/%llu", static_cast<unsigned long long>(Utils_Hooks.machine.cycles(machine)),
                static_cast<unsigned long long>(Utils_Hooks.machine.instructions(machine)));
  Tcl_AppendElement(interp, text);
  DebugFlag_Set(DEBUG_INSTRUCTION, 1);
  return TCL_OK;
}

struct Warned {
  std::string outcome;
  std::string noted;  // what the procedure saw
  int traced;         // instruction trace lines
};

// fctiwz warns of its result's representation; its trigger's procedure
// turns the instruction trace on, which the next instruction must see.
Warned Run_Warning(bool full_way) {
  const Program p = {"a warning",
                     MSR_FP,
                     0,
                     {
                         0x38602000,  // li     r3,0x2000
                         0xC8430008,  // lfd    f2,8(r3)
                         0xFC61102A,  // fadd   f3,f1,f2
                         0xFC61182A,  // fadd   f3,f1,f3
                         0xFC00181E,  // fctiwz f0,f3
                         0xFC61182A,  // fadd   f3,f1,f3
                         0xFC61182A,  // fadd   f3,f1,f3
                         0x38840001,  // addi   r4,r4,1
                         0x48000000,  // b      .
                     },
                     8};
  loop_test::Rig rig;
  Load(rig, p);
  rig.start();
  ThreadState* t = rig.thread();
  t->MSR.value |= p.msr;
  t->FPR[1].value = kOne;
  Assoc_Triggers_Init();
  Tcl_CreateCommand(rig.interp(), "pell_note", Note_Cmd, rig.machine(), nullptr);
  Tcl_Eval(rig.interp(), "set ::noted {}; proc noted {args} { lappend ::noted [pell_note] }");
  EXPECT_EQ(Assoc_Trigger_Set("WARNING", "noted"), 1);
  Warned w;
  {
    pell_test::MessageCapture messages;
    if (full_way) Watch_Interest(rig.machine(), WATCH_DEBUGGER, 1);
    EXPECT_EQ(Step_Thread(t, p.count), p.count);
    if (full_way) Watch_Interest(rig.machine(), WATCH_DEBUGGER, -1);
    DebugFlag_Set(DEBUG_INSTRUCTION, 0);
    EXPECT_EQ(messages.warnings().size(), 1u) << messages.text();
    w.traced = messages.count("INSTRUCTION: ");
  }
  Tcl_Eval(rig.interp(), "set ::noted");
  w.noted = Tcl_GetStringResult(rig.interp());
  Assoc_Trigger_Clear("WARNING");
  Assoc_Triggers_Quit();
  w.outcome = Outcome(rig);
  return w;
}

TEST(LoopFloating, AnFpWarningSeesTheTimeAndItsTriggerIsHeardAtOnce) {
  const Warned quiet = Run_Warning(false);
  const Warned full = Run_Warning(true);
  EXPECT_EQ(quiet.noted, full.noted);
  EXPECT_NE(quiet.noted, "");
  // fctiwz itself (its completion) and the three instructions after it.
  EXPECT_EQ(quiet.traced, 4);
  EXPECT_EQ(full.traced, 4);
  EXPECT_EQ(quiet.outcome, full.outcome);
}

}  // namespace
