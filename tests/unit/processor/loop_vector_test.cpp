// Vector (VMX) code through the real execution loop: the quiet runs go on
// through the register-only vector instructions and the quadword loads and
// stores while MSR[VEC] is set, and every program must leave exactly what
// the full way leaves (a run with a watcher that only sends the thread the
// full way): VRs, VSCR, CR, storage, the interrupts taken (VMX unavailable,
// assist), instruction count and time.
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "common/processor/core/processor_hooks.h"
#include "common/processor/core/registers/msr.h"
#include "common/tsim/src/tsim.h"
#include "common/utils/watch.h"
#include "tests/unit/processor/loop_test_support.h"

namespace {

constexpr uint64_t kStart = 0x100;  // every thread's first PC
constexpr uint64_t kData = 0x2000;
constexpr uint32_t kNJ = 0x00010000;  // VSCR[NJ]

struct Program {
  const char* name;
  bool vec;       // MSR[VEC] at the start
  uint32_t vscr;  // at the start
  std::vector<uint32_t> words;  // at kStart
  uint64_t count;  // instructions to run
};

// The interrupt vectors the programs reach (VMX unavailable, VMX assist),
// each counting in r5 before it halts; four quadwords of single-precision
// values.
void Load(loop_test::Rig& rig, const Program& p) {
  uint64_t at = kStart;
  for (uint32_t w : p.words) {
    rig.write_words(at, {w});
    at += 4;
  }
  for (uint64_t vector : {0xF20ull, 0x1600ull})
    rig.write_words(vector, {0x38A50001 /* addi r5,r5,1 */, 0x38A50001, 0x48000000 /* b . */});
  rig.write_words(kData, {0x3FC00000, 0x3DCCCCCD, 0xBF800000, 0x40490FDB,   // 1.5 0.1 -1 pi
                          0x00010203, 0x14151617, 0x08090A0B, 0x1C1D1E1F,   // a permute control
                          0x7F7FFFFF, 0x00800000, 0x80000000, 0x42F60000,   // max, min normal, -0, 123
                          0, 0, 0, 0});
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
  add("vscr", t->VSCR.value);
  add("r4", t->GPR[4].value);
  add("r5", t->GPR[5].value);
  for (int i = 0; i < 10; ++i) {
    add("v", t->VMX[i].value[0]);
    add("", t->VMX[i].value[1]);
  }
  for (uint64_t a = kData; a < kData + 64; a += 4) add("data", rig.read_word(a));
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
  t->MSR.value = p.vec ? (t->MSR.value | MSR_VMX) : (t->MSR.value & ~MSR_VMX);
  t->VSCR.value = p.vscr;
  const int full = loop_test::Step_Counting_Full(rig, p.count, full_way, p.name);
  return {Outcome(rig), full};
}

constexpr int kRounds = 20;

// A counted loop of quadword loads, integer, saturating, FP, compare and
// permute vector arithmetic and quadword stores, then mfvscr: 3 + 12 per
// round + 1.
Program Kernel() {
  return {"vector kernel",
          true,
          kNJ,
          {
              0x38602000,  // li       r3,0x2000
              0x38800000,  // li       r4,0
              0x38C00010,  // li       r6,16
              0x7C2018CE,  // lvx      v1,0,r3
              0x7C4330CE,  // lvx      v2,r3,r6
              0x10611000,  // vaddubm  v3,v1,v2
              0x108110EE,  // vmaddfp  v4,v1,v3,v2
              0x10A30C86,  // vcmpequw. v5,v3,v1
              0x10C110EB,  // vperm    v6,v1,v2,v3
              0x10E61B80,  // vaddsws  v7,v6,v3
              0x7CE019CE,  // stvx     v7,0,r3
              0x7C8331CE,  // stvx     v4,r3,r6
              0x38840001,  // addi     r4,r4,1
              0x2C040000 | kRounds,  // cmpwi r4,kRounds
              0x4082FFD4,  // bne      lvx v1
              0x11000604,  // mfvscr   v8
              0x48000000,  // b        .
          },
          3 + 12 * kRounds + 1};
}

TEST(LoopVector, AVectorKernelRunsQuietlyAndLeavesWhatTheFullWayLeaves) {
  const Program p = Kernel();
  const Result quiet = Run_Program(p, false, -1);
  const Result full = Run_Program(p, true, -1);
  EXPECT_EQ(quiet.outcome, full.outcome);
  EXPECT_EQ(full.full, static_cast<int>(p.count));
  // The vector instructions, nine of every round, run in the quiet runs.
  EXPECT_LT(quiet.full, 2 * kRounds) << quiet.outcome;
  // In chunks (whose completions ask no controller).
  EXPECT_EQ(Run_Program(p, false, 8).outcome, Run_Program(p, true, 8).outcome);
}

// Interrupts a vector instruction raises in the middle of a quiet run.
TEST(LoopVector, AVectorInterruptEndsTheQuietRunAsItEndsTheFullWay) {
  constexpr uint32_t kLi = 0x38602000;      // li      r3,0x2000
  constexpr uint32_t kAddi = 0x38840001;    // addi    r4,r4,1
  constexpr uint32_t kSplat1 = 0x1021038C;  // vspltisw v1,1 (a denormal in every word)
  constexpr uint32_t kVaddfp = 0x1041080A;  // vaddfp  v2,v1,v1
  const Program cases[] = {
      {"vector arithmetic without MSR[VEC]", false, kNJ, {kLi, kAddi, 0x10611000 /* vaddubm */, kAddi}, 5},
      {"a vector compare without MSR[VEC]", false, kNJ, {kLi, kAddi, 0x10A30C86 /* vcmpequw. */, kAddi}, 5},
      {"mtvscr without MSR[VEC]", false, kNJ, {kLi, kAddi, 0x10000E44 /* mtvscr v1 */, kAddi}, 5},
      {"lvsl without MSR[VEC]", false, kNJ, {kLi, kAddi, 0x7C20180C /* lvsl v1,0,r3 */, kAddi}, 5},
      {"lvx without MSR[VEC]", false, kNJ, {kLi, kAddi, 0x7C2018CE /* lvx v1,0,r3 */, kAddi}, 5},
      {"stvx without MSR[VEC]", false, kNJ, {kLi, kAddi, 0x7CE019CE /* stvx v7,0,r3 */, kAddi}, 5},
      {"a denormal operand with VSCR[NJ] clear (assist)", true, 0, {kLi, kSplat1, kAddi, kVaddfp, kAddi}, 6},
      {"a denormal operand with VSCR[NJ] set", true, kNJ, {kLi, kSplat1, kAddi, kVaddfp, kAddi}, 5},
      // mtvscr of zeros clears NJ for the next one.
      {"VSCR[NJ] cleared by mtvscr (assist)", true, kNJ,
       {kSplat1, 0x1120038C /* vspltisw v9,0 */, 0x10004E44 /* mtvscr v9 */, kVaddfp, kAddi}, 6},
  };
  for (const Program& p : cases)
    for (int32_t chunk : {-1, 8}) {
      const Result quiet = Run_Program(p, false, chunk);
      const Result full = Run_Program(p, true, chunk);
      EXPECT_EQ(quiet.outcome, full.outcome) << p.name << ", chunk " << chunk;
    }
}

}  // namespace
