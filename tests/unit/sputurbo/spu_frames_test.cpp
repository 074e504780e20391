// SPU TURBO frames against the SPU interpreter: two SPUs of one chip start
// alike, one steps on the interpreter, the other runs frames the way the
// advance job does (frames first, then one interpreter step unless the
// frames used the budget); both must end alike. Besides: the frame's exits,
// its traces and dump, and objdump's reading of the emitted code.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "common/common/runtime/sim_stop.h"
#include "common/utils/debug_flags.h"
#include "tests/support/message_capture.h"
#include "tests/support/outside_tools.h"
#include "tests/unit/spu/spu_rig.h"
#include "tests/unit/spu/spu_words.h"
#include "zem/apu/apusim/ls_stats.h"
#include "zem/apu/apusim/spu_decode.h"
#include "zem/apu/apusim/spu_float_semantics.h"
#include "zem/apu/apusim/spu_semantics.h"
#include "zem/apu/apusim/spu_state.h"
#include "zem/apu/apusim/spu_step.h"
#include "zem/turbo/spu_xframe.h"
#include "zem/turbo/spu_xlate.h"

using namespace spu_test;
using pell_test::DebugFlagsOn;
using pell_test::MessageCapture;

namespace {

// Frames do not translate this word: a run that reaches it leaves with SPU_XEXIT_UNTRANSLATED, and
// the interpreter step that follows executes it and ends run mode.
constexpr uint32_t kStop = 0x00002000;
const uint32_t kNop = 0x40200000;

uint32_t Lqd(uint32_t rt, uint32_t ra, int32_t i10) { return RI10("lqd", rt, ra, i10); }
uint32_t Stqd(uint32_t rt, uint32_t ra, int32_t i10) { return RI10("stqd", rt, ra, i10); }
uint32_t Ai(uint32_t rt, uint32_t ra, int32_t i10) { return RI10("ai", rt, ra, i10); }
uint32_t Ilhu(uint32_t rt, uint32_t i16) { return RI16("ilhu", rt, static_cast<int32_t>(i16)); }
uint32_t Iohl(uint32_t rt, uint32_t i16) { return RI16("iohl", rt, static_cast<int32_t>(i16)); }
// The displacement counts instructions from the brz itself: Brz(19, 2) at address 0 goes to 8 and
// skips the word at 4.
uint32_t Brz(uint32_t rt, int32_t words) { return RI16("brz", rt, words); }
uint32_t Cwd(uint32_t rt, uint32_t ra, int32_t i7) { return RI7("cwd", rt, ra, i7); }
uint32_t Shufb(uint32_t rt, uint32_t ra, uint32_t rb, uint32_t rc) { return RRR("shufb", rt, ra, rb, rc); }

class SpuFrames : public ::testing::Test {
 protected:
  void SetUp() override {
    ref_ = rig_.apu(0);
    jit_ = rig_.apu(1);
    ASSERT_NE(ref_, nullptr);
    ASSERT_NE(jit_, nullptr);
    // The stop word is global, so it is put back in TearDown and a test leaves it as it was found.
    saved_stop_ = Sim_StopWord;
    Sim_StopWord = 0;
    // The local-store statistics' buckets, which the first interpreter step
    // would make: frames run only with them.
    for (int k = 0; k < 2; ++k)
      if (!Both(k)->ls_stats.allocated) LS_STATS_AllocBuckets(&Both(k)->ls_stats);
  }
  // Runs while rig_ still exists, so the frames go before the SPUs they were built for.
  void TearDown() override {
    SPU_TurboRelease(jit_);
    SPU_TurboRelease(ref_);
    Sim_StopWord = saved_stop_;
  }
  // Index 0 is the interpreter's SPU and 1 the frames' SPU. Setup that loops over both keeps them
  // alike, which ExpectSame depends on; a test that writes to jit_ alone cannot use ExpectSame
  // afterwards.
  APU_t* Both(int k) { return k ? jit_ : ref_; }
  // st32 puts each word in guest byte order. No limit mask is applied here, so the whole program
  // must fit below the end of the local store.
  void Program(uint32_t address, const std::vector<uint32_t>& words) {
    for (int k = 0; k < 2; ++k)
      for (size_t i = 0; i < words.size(); ++i) guest::st32(&Both(k)->ls[address + 4 * i], words[i]);
  }
  void Regs(uint32_t r, uint32_t w0, uint32_t w1, uint32_t w2, uint32_t w3) {
    for (int k = 0; k < 2; ++k) SetWords(Both(k), r, w0, w1, w2, w3);
  }
  void Start(uint32_t pc) {
    for (int k = 0; k < 2; ++k) {
      // A case that left the SPU running is taken out of run mode first, so that each start passes
      // through SPU_EnterRunMode with the new npc.
      if (Both(k)->status & SPU_RUN) SPU_LeaveRunMode(Both(k));
      Both(k)->npc = pc;
      SPU_EnterRunMode(Both(k));
    }
  }
  // The interpreter: `count` instructions or until the SPU stops.
  void RunReference(uint32_t count) {
    for (uint32_t i = 0; i < count && (ref_->status & SPU_RUN); ++i) ref_->step(ref_, 1);
  }
  // Frames with at most `chunk` instructions a run, charged as the advance
  // job charges them; the same number of instructions.
  void RunFrames(uint32_t count, uint32_t chunk = 64) {
    // SPU_TurboRun returns the unused part of its budget. For an ai and a stop with count 64, the
    // first run gives back 63, so one instruction is charged here; the interpreter step then
    // executes the stop, done becomes 2 and the cleared SPU_RUN ends the loop.
    uint32_t done = 0;
    while (done < count && (jit_->status & SPU_RUN)) {
      const uint32_t budget = std::min(chunk, count - done);
      const uint32_t left = SPU_TurboRun(jit_, budget);
      const uint32_t ran = budget - left;
      // The frames leave the instruction total to their caller, while step counts its own
      // instruction. Without this line the totals compared in ExpectSame would differ.
      jit_->total_instruction_count += ran;
      done += ran;
      // A used-up budget means the frames were not held up by an instruction, so no interpreter
      // step is due. It also keeps the count exact: a step is taken only when left is above 0, and
      // then done is still below count.
      if (left == 0) continue;
      jit_->step(jit_, 1);
      done += 1;
    }
  }
  void RunBoth(uint32_t count, uint32_t chunk = 64) {
    RunReference(count);
    RunFrames(count, chunk);
  }
  // Everything the two SPUs must agree on.
  void ExpectSame(const std::string& what) {
    // The ASSERTs below return from this helper only, so the calling test goes on after a
    // mismatch. They stand in the long loops, where one difference would otherwise print thousands
    // of lines.
    SCOPED_TRACE(what);
    for (int r = 0; r < SPU_REGISTERS; ++r)
      for (int s = 0; s < 4; ++s) ASSERT_EQ(Word(jit_, r, s), Word(ref_, r, s)) << "r" << r << " word " << s;
    EXPECT_EQ(jit_->pc, ref_->pc);
    EXPECT_EQ(std::memcmp(jit_->fpscr, ref_->fpscr, sizeof ref_->fpscr), 0);
    EXPECT_EQ(jit_->status, ref_->status);
    EXPECT_EQ(jit_->total_instruction_count, ref_->total_instruction_count);
    EXPECT_EQ(jit_->branch_taken, ref_->branch_taken);
    EXPECT_EQ(jit_->branch_not_taken, ref_->branch_not_taken);
    EXPECT_EQ(std::memcmp(jit_->insn_mix, ref_->insn_mix, sizeof ref_->insn_mix), 0);
    for (uint32_t a = 0; a < SPU_LS_BYTES; a += 4)
      ASSERT_EQ(guest::ld32(&jit_->ls[a]), guest::ld32(&ref_->ls[a])) << "local store " << a;
    // Checked before the loop because it reads through both pointers, and the counts must agree
    // before one count can bound both arrays.
    ASSERT_NE(jit_->ls_stats.buckets, nullptr);
    ASSERT_NE(ref_->ls_stats.buckets, nullptr);
    ASSERT_EQ(jit_->ls_stats.bucket_count, ref_->ls_stats.bucket_count);
    for (int b = 0; b < ref_->ls_stats.bucket_count; ++b)
      for (int k = 0; k < 5; ++k)
        ASSERT_EQ(jit_->ls_stats.buckets[b].counter[k], ref_->ls_stats.buckets[b].counter[k])
            << "local-store statistics of bytes " << b * 64 << ", counter " << k;
  }

  SpuRig rig_;
  APU_t* ref_ = nullptr;
  APU_t* jit_ = nullptr;
  uint32_t saved_stop_ = 0;
};

// Short programs of translated instructions, each ending in a stop, with
// the register the case is about.
struct ProgramCase {
  const char* what;
  std::vector<uint32_t> words;
  int reg;
  uint32_t expect[4];
};

TEST_F(SpuFrames, ProgramsEndAsOnTheInterpreter) {
  // Some results traced: cwd takes RA + I7 modulo 16, so 0 + 13 selects word 3 and 7 - 3 = 4
  // selects word 1, which gets 00010203. I10 counts quadwords in lqd, so -1 from address 0 is -16,
  // the last quadword under the mask. In the shufb constants case control word 0x03031fbf takes
  // byte 3 of r2 (0x01) twice, byte 15 of r6 (0x00) and the constant 0x00, which gives 0x01010000.
  const std::vector<ProgramCase> cases = {
      {"ai with I10 0x200 adds -512", {Ai(3, 2, -512), kStop}, 3, {0xfffffe01, 0xffffffff, 0x00000000, 0x7ffffdff}},
      {"ai with I10 -1", {Ai(3, 2, -1), kStop}, 3, {0x00000000, 0x000001fe, 0x000001ff, 0x7ffffffe}},
      {"iohl after ilhu builds the constant", {Ilhu(4, 0x1234), Iohl(4, 0xabcd), kStop}, 4,
       {0x1234abcd, 0x1234abcd, 0x1234abcd, 0x1234abcd}},
      {"ilhu of 0xffff", {Ilhu(4, 0xffff), kStop}, 4, {0xffff0000, 0xffff0000, 0xffff0000, 0xffff0000}},
      {"cgt is signed per word", {RR("cgt", 5, 2, 6), kStop}, 5, {0xffffffff, 0x00000000, 0x00000000, 0xffffffff}},
      {"cwd with RA + I7 = 13", {Cwd(7, 8, 13), kStop}, 7, {0x10111213, 0x14151617, 0x18191a1b, 0x00010203}},
      {"cwd with a negative I7", {Cwd(7, 9, -3), kStop}, 7, {0x10111213, 0x00010203, 0x18191a1b, 0x1c1d1e1f}},
      {"lqd with I10 -1 and RA 0 reads the last quadword", {Lqd(10, 8, -1), kStop}, 10,
       {0xa0a1a2a3, 0xa4a5a6a7, 0xa8a9aaab, 0xacadaeaf}},
      {"lqd ignores the low four address bits", {Lqd(10, 11, 0), kStop}, 10,
       {0xb0b1b2b3, 0xb4b5b6b7, 0xb8b9babb, 0xbcbdbebf}},
      {"stqd then lqd of the quadword", {Stqd(2, 12, 1), Lqd(13, 12, 1), kStop}, 13,
       {0x00000001, 0x000001ff, 0x00000200, 0x7fffffff}},
      {"shufb of the word-insertion control", {Cwd(7, 8, 13), Shufb(14, 2, 6, 7), kStop}, 14,
       {0xfffffffe, 0x000001ff, 0x00000200, 0x00000001}},
      {"shufb constants 0x80, 0xC0, 0xE0 and selections from RA and RB", {Shufb(14, 2, 6, 15), kStop}, 14,
       {0x0000ff80, 0xff00ff80, 0x01010000, 0x00008000}},
      {"fa with exponents 0 and 255", {RR("fa", 16, 17, 18), kStop}, 16, {0x00000000, 0x7fffffff, 0x40000000, 0x80000000}},
      {"brz taken over a stop", {Brz(19, 2), kStop, Ai(20, 2, 1), kStop}, 20, {2, 0x200, 0x201, 0x80000000}},
      {"brz not taken", {Brz(2, 2), Ai(20, 2, 5), kStop}, 20, {6, 0x204, 0x205, 0x80000004}},
  };
  for (const ProgramCase& c : cases) {
    SCOPED_TRACE(c.what);
    for (int k = 0; k < 2; ++k) {
      // Both SPUs serve all cases in turn, so registers, local store and counters are cleared each
      // time; a result left by an earlier case could otherwise satisfy a later one.
      std::memset(Both(k)->reg, 0, sizeof Both(k)->reg);
      std::memset(Both(k)->ls, 0, SPU_LS_BYTES);
      std::memset(Both(k)->insn_mix, 0, sizeof Both(k)->insn_mix);
      std::memset(Both(k)->fpscr, 0, sizeof Both(k)->fpscr);
      Both(k)->branch_taken = Both(k)->branch_not_taken = Both(k)->total_instruction_count = 0;
      // The two patterned quadwords are what the lqd cases read: the last one of the local store
      // and the one at 0x2000, which r11 addresses as 0x200f.
      for (uint32_t i = 0; i < 16; ++i) {
        Both(k)->ls[SPU_LS_BYTES - 16 + i] = static_cast<uint8_t>(0xa0 + i);
        Both(k)->ls[0x2000 + i] = static_cast<uint8_t>(0xb0 + i);
      }
    }
    Regs(2, 1, 0x1ff, 0x200, 0x7fffffff);
    // Against r2 this tells a signed cgt from an unsigned one: 1 > -2 and 0x7fffffff > 0x80000000
    // hold only when signed, and the two equal words in the middle must give 0.
    Regs(6, 0xfffffffe, 0x1ff, 0x200, 0x80000000);
    Regs(8, 0, 0, 0, 0);
    Regs(9, 7, 0, 0, 0);
    Regs(11, 0x200f, 0, 0, 0);
    Regs(12, 0x3000, 0, 0, 0);
    // 80 c0 e0 | RA bytes 3 and 0 | RB bytes 3 (0x13) and 15 (0x1f) | 0xbf (10xxxxxx)
    Regs(15, 0x8080c0e0, 0xc080c0e0, 0x03031fbf, 0x8080e080);
    Regs(17, 0x00000001, 0x7fffffff, 0x3f800000, 0x80000000);
    Regs(18, 0x00000000, 0x7f800000, 0x3f800000, 0x00000000);
    // Only word 0 decides a brz. It is 0 here while the others are 1, so a test of the whole
    // register would not take the branch.
    Regs(19, 0, 1, 1, 1);
    Program(0, c.words);
    Start(0);
    // 64 is more than any of these programs needs, so both SPUs stop at the program's own stop and
    // not at the count.
    RunBoth(64);
    ExpectSame(c.what);
    EXPECT_EQ(jit_->status & SPU_RUN, 0u) << "the program ends in its stop";
    if (c.reg == 16) continue;  // the exact single-precision result is the interpreter's
    for (int s = 0; s < 4; ++s) EXPECT_EQ(Word(jit_, c.reg, s), c.expect[s]) << "word " << s;
  }
}

TEST_F(SpuFrames, ShufbControlBytesOfEveryKind) {
  // Every control byte value, sixteen at a time, against the interpreter.
  Regs(2, 0x00112233, 0x44556677, 0x8899aabb, 0xccddeeff);
  Regs(3, 0x01234567, 0x89abcdef, 0xfedcba98, 0x76543210);
  std::vector<uint32_t> words;
  for (uint32_t base = 0; base < 256; base += 16) {
    // ilhu sets the upper halfword of every word and iohl ORs in the lower one, so for base 0x80
    // r4 holds 0x80818283 in all four words.
    words.push_back(Ilhu(4, (base << 8 | (base + 1)) & 0xffff));
    words.push_back(Iohl(4, ((base + 2) << 8 | (base + 3)) & 0xffff));
    // Each round keeps its result in a register of its own, r10 to r25, so that ExpectSame sees
    // all sixteen after the single run.
    words.push_back(Shufb(10 + base / 16, 2, 3, 4));
  }
  words.push_back(kStop);
  Program(0, words);
  Start(0);
  RunBoth(1000);
  ExpectSame("shufb controls");
}

// A seeded stream of the ten instructions among untranslated neighbours,
// with branches within and across pages, stores into the code being run and
// edge operands. Registers 1 to 3 hold data addresses and r5 the stream's
// start (none of them is written); r6 holds four instruction words, which
// the stores into the code write; every other register is free. The stream
// ends in a branch back to its start.
std::vector<uint32_t> RandomStream(uint32_t seed, size_t length) {
  std::mt19937 rng(seed);
  // Every choice is drawn from the one generator, so adding or removing a draw changes all
  // instructions after it for the same seed.
  auto pick = [&](uint32_t n) { return static_cast<uint32_t>(rng() % n); };
  // Destinations are r7 to r20, or r127 about one time in ten. A wider range could overwrite the
  // addresses in r1 to r3 and r5 or the code words in r6, and stores would then land anywhere.
  auto dest = [&] { return pick(10) == 0 ? 127u : 7 + pick(14); };
  auto src = [&] { return pick(10) == 0 ? 127u : pick(21); };
  const int32_t i10_edges[] = {0x200 - 0x400, -1, 0, 0x1ff, 1};
  std::vector<uint32_t> w;
  // Each pass must push exactly one word: the brz case relies on i being the index of the word it
  // pushes. The last slot is left for the closing branch.
  for (size_t i = 0; i + 1 < length; ++i) {
    const int32_t i10 = pick(3) == 0 ? i10_edges[pick(5)] : static_cast<int32_t>(pick(0x400)) - 0x200;
    switch (pick(17)) {
      case 0: w.push_back(Lqd(dest(), 1 + pick(3), i10)); break;
      case 1: w.push_back(Stqd(src(), 1 + pick(3), i10)); break;
      case 2: w.push_back(Ai(dest(), src(), i10)); break;
      case 3: w.push_back(Ilhu(dest(), rng() & 0xffff)); break;
      case 4: w.push_back(Iohl(dest(), rng() & 0xffff)); break;
      case 5: w.push_back(RR("cgt", dest(), src(), src())); break;
      case 6: w.push_back(RR("fa", dest(), src(), src())); break;
      case 7: w.push_back(Cwd(dest(), src(), static_cast<int32_t>(pick(128)) - 64)); break;
      case 8: w.push_back(Shufb(dest(), src(), src(), src())); break;
      case 9:
      case 10: {
        // Within the stream, often into another page.
        const int32_t target = static_cast<int32_t>(pick(static_cast<uint32_t>(length)));
        // From slot 25 a target of 10 gives -15. The target may be the brz itself; if its register
        // is zero the stream then spins there until the instruction count ends it, which is still
        // a valid comparison.
        w.push_back(Brz(src(), target - static_cast<int32_t>(i)));
        break;
      }
      case 11: w.push_back(RR("or", dest(), src(), src())); break;
      case 12: w.push_back(RR("a", dest(), src(), src())); break;
      case 13: w.push_back(RI7("shli", dest(), src(), static_cast<int32_t>(pick(32)))); break;
      case 14: w.push_back(kNop); break;
      // Cases 15 and 16 land here. The quadword index stays below length / 4, so for 1500 words it
      // is at most 374 and the store ends at byte 6000 from r5, the end of the stream.
      default:
        // A store of instruction words into the code.
        w.push_back(Stqd(6, 5, static_cast<int32_t>(pick(static_cast<uint32_t>(length / 4)))));
        break;
    }
  }
  // size() is taken before the push, so it is the branch's own index, and minus that many words
  // leads back to slot 0.
  w.push_back(RI16("br", 0, -static_cast<int32_t>(w.size())));
  return w;
}

TEST_F(SpuFrames, RandomStreamsEndAsOnTheInterpreter) {
  struct StreamCase {
    uint32_t seed;
    uint32_t start;  // the stream's first address
    uint32_t limit;  // the limit mask
    uint32_t chunk;  // the frames' budget a run
  };
  // The stream is 6000 bytes (0x1770) long. From 0x3f800 under 0x3ffff, or 0x7e00 under 0x7fff, it
  // wraps to address 0; 0x0ff8 and 0x2ff0 begin two and four words before a page edge; 0x10000
  // under 0xffff lies outside the mask and is stored from 0. The budgets run from a single
  // instruction up to the whole count at once.
  const StreamCase cases[] = {
      {1, 0x0f00, 0x3ffff, 64}, {2, 0x1f80, 0x3ffff, 1},   {3, 0x3ef00, 0x3ffff, 20000}, {4, 0x0, 0x7fff, 7},
      {5, 0x7e00, 0x7fff, 300}, {6, 0x2ff0, 0x3ffff, 2},   {7, 0x10000, 0xffff, 1000},  {8, 0x0ff8, 0x3ffff, 33},
      {9, 0x5000, 0x3ffff, 5},  {10, 0x3f800, 0x3ffff, 97},
  };
  constexpr uint32_t kInstructions = 20000;
  for (const StreamCase& c : cases) {
    SCOPED_TRACE("seed " + std::to_string(c.seed));
    const std::vector<uint32_t> stream = RandomStream(c.seed, 1500);
    // A separate generator for the register values, so that changing them leaves the instruction
    // stream as it is.
    std::mt19937 rng(c.seed * 7919);
    for (int k = 0; k < 2; ++k) {
      APU_t* a = Both(k);
      std::memset(a->ls, 0, SPU_LS_BYTES);
      std::memset(a->insn_mix, 0, sizeof a->insn_mix);
      std::memset(a->fpscr, 0, sizeof a->fpscr);
      a->branch_taken = a->branch_not_taken = a->total_instruction_count = 0;
      a->lslr = c.limit;
    }
    // Each value is drawn once and given to both SPUs. This fill must come before the fixed
    // registers below, which replace some of its values.
    for (uint32_t r = 0; r < SPU_REGISTERS; ++r) {
      uint32_t v[4];
      for (uint32_t& x : v) {
        // Edge values among random ones: zero, signs, exponent 0 and 255.
        const uint32_t edges[] = {0, 0xffffffff, 0x80000000, 0x7f800001, 0x00400000, 0x7fffffff, 13, 3};
        x = rng() % 3 == 0 ? edges[rng() % 8] : static_cast<uint32_t>(rng());
      }
      Regs(r, v[0], v[1], v[2], v[3]);
    }
    // Data from 8 KB to 28 KB past the stream's start (which is 6,000 bytes
    // long), within the mask.
    for (uint32_t r = 1; r <= 3; ++r) Regs(r, (c.start + 0x4000 + 0x800 * (r - 1)) & c.limit, 16, 32, 48);
    Regs(5, c.start, 0, 0, 0);
    // These four words replace code when the stream stores r6. They write only r7, r9 and r12, and
    // the brz has displacement 1, so it reaches the next instruction whether taken or not.
    Regs(6, Ai(7, 8, 3), RR("cgt", 9, 10, 11), Ilhu(12, 0x8000), Brz(13, 1));
    // The address is masked for every word, so a stream that runs past the limit continues at 0,
    // where the SPU will fetch it.
    for (int k = 0; k < 2; ++k)
      for (size_t i = 0; i < stream.size(); ++i)
        guest::st32(&Both(k)->ls[(c.start + 4 * i) & c.limit & ~3u], stream[i]);
    Start(c.start);
    RunReference(kInstructions);
    RunFrames(kInstructions, c.chunk);
    ExpectSame("stream");
    EXPECT_EQ(ref_->total_instruction_count, kInstructions) << "the stream runs to its end";
    EXPECT_GT(ref_->branch_taken, 0u);
    EXPECT_GT(ref_->branch_not_taken, 0u);
  }
}

TEST_F(SpuFrames, UntranslatedPageLeavesThroughStubBAtOnce) {
  Program(0x4000, {RR("or", 3, 2, 2), RR("a", 4, 3, 3), kStop});
  Regs(2, 5, 6, 7, 8);
  Start(0x4000);
  // The first instruction is an or, which frames do not translate, so the whole budget comes back
  // and pc has not moved.
  const uint32_t left = SPU_TurboRun(jit_, 100);
  EXPECT_EQ(left, 100u);
  EXPECT_EQ(jit_->xlate_exit, static_cast<uint32_t>(SPU_XEXIT_UNTRANSLATED));
  EXPECT_EQ(jit_->pc, 0x4000u);
  // Nothing has run on jit_ yet, so both SPUs are still level; or, a and the stop make the three
  // instructions.
  RunBoth(3);
  ExpectSame("after the interpreter's steps");
}

TEST_F(SpuFrames, ChangedInstructionLeavesWithItsAddressAndIsRebuilt) {
  Program(0x1000, {Ai(3, 3, 1), Ai(3, 3, 1), Ai(3, 3, 1), kStop});
  Start(0x1000);
  // One instruction is enough to build the frame of page 1 and leave the SPU at 0x1004, the word
  // changed next.
  EXPECT_EQ(SPU_TurboRun(jit_, 1), 0u);
  ASSERT_NE(jit_->xframes[1], nullptr);
  // Written straight into the local store with no notice to the frames: the frame itself has to
  // find, on reaching the slot, that the word differs from the one it was built from.
  guest::st32(&jit_->ls[0x1004], Ai(3, 3, 100));
  const uint32_t left = SPU_TurboRun(jit_, 10);
  EXPECT_EQ(left, 10u);
  EXPECT_EQ(jit_->xlate_exit, static_cast<uint32_t>(SPU_XEXIT_CHANGED));
  EXPECT_EQ(jit_->pc, 0x1004u);
  EXPECT_EQ(jit_->changed_insn, reinterpret_cast<uint64_t>(&jit_->ls[0x1004]));
  EXPECT_EQ(jit_->xframes[1], nullptr) << "the changed page's frame is freed";
  // The interpreter executes the changed word. r3 goes from 1 to 101 here and to 102 in the
  // rebuilt frame.
  jit_->step(jit_, 1);
  EXPECT_EQ(SPU_TurboRun(jit_, 10), 9u) << "the next run builds the page again and runs its ai";
  EXPECT_NE(jit_->xframes[1], nullptr);
  EXPECT_EQ(Word(jit_, 3, 0), 102u);
  EXPECT_EQ(jit_->xlate_exit, static_cast<uint32_t>(SPU_XEXIT_UNTRANSLATED)) << "at the stop";
}

TEST_F(SpuFrames, BudgetOfOneRunsOneInstruction) {
  Program(0, {Ai(3, 3, 1), Ai(3, 3, 1), kStop});
  Start(0);
  EXPECT_EQ(SPU_TurboRun(jit_, 1), 0u);
  EXPECT_EQ(jit_->xlate_exit, static_cast<uint32_t>(SPU_XEXIT_BUDGET));
  EXPECT_EQ(jit_->pc, 4u);
  EXPECT_EQ(Word(jit_, 3, 0), 1u);
}

TEST_F(SpuFrames, RunningOffThePageLeavesAtTheNextPage) {
  struct Case {
    uint32_t page;
    uint32_t limit;
    uint32_t next;
  };
  // The next address is taken under the limit mask: 0x3f000 + 0x1000 under 0x3ffff is 0, and so is
  // 0x7000 + 0x1000 under 0x7fff.
  const Case cases[] = {{0x2000, 0x3ffff, 0x3000}, {0x3f000, 0x3ffff, 0}, {0x7000, 0x7fff, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.page);
    jit_->lslr = c.limit;
    for (uint32_t i = 0; i < 1024; ++i) guest::st32(&jit_->ls[c.page + 4 * i], Ai(3, 3, 1));
    SetWords(jit_, 3, 0, 0, 0, 0);
    jit_->pc = c.page;
    jit_->status |= SPU_RUN;
    // 1024 instructions fill the page and 3976 of the budget come back: a run that reaches the
    // page's end returns there and does not go on into the next page.
    EXPECT_EQ(SPU_TurboRun(jit_, 5000), 5000u - 1024u);
    EXPECT_EQ(jit_->xlate_exit, static_cast<uint32_t>(SPU_XEXIT_PC));
    EXPECT_EQ(jit_->pc, c.next);
    EXPECT_EQ(Word(jit_, 3, 0), 1024u);
    // The next case uses another mask and page, so it starts without frames.
    SPU_TurboRelease(jit_);
  }
}

// A PC that `spu N set pc` left outside the local store picks its frame by
// the page of the PC under the limit mask, never past the frame table.
TEST_F(SpuFrames, UnboundedPcRunsTheFrameOfItsMaskedPage) {
  struct Case {
    uint32_t pc;
    uint32_t limit;
    uint32_t page;  // the local-store page that runs
  };
  // 0x42000 and 0x7f003000 under 0x3ffff give 0x2000 and 0x3000; 0x9000 under 0x7fff gives 0x1000.
  const Case cases[] = {{0x42000, 0x3ffff, 0x2000}, {0x7f003000, 0x3ffff, 0x3000}, {0x9000, 0x7fff, 0x1000}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pc);
    // Leaves the ai instructions on the expected page alone, so 1024 additions to r3 show that
    // this page ran.
    std::memset(jit_->ls, 0, SPU_LS_BYTES);
    jit_->lslr = c.limit;
    for (uint32_t i = 0; i < 1024; ++i) guest::st32(&jit_->ls[c.page + 4 * i], Ai(3, 3, 1));
    SetWords(jit_, 3, 0, 0, 0, 0);
    jit_->pc = c.pc;
    jit_->status |= SPU_RUN;
    ASSERT_TRUE(SPU_TurboMayRun(jit_));
    EXPECT_EQ(SPU_TurboRun(jit_, 5000), 5000u - 1024u);
    EXPECT_EQ(Word(jit_, 3, 0), 1024u);
    EXPECT_NE(jit_->xframes[c.page >> 12], nullptr);
    SPU_TurboRelease(jit_);
  }
}

TEST_F(SpuFrames, BrzIntoAPageWithoutFrameLeavesThroughStubB) {
  // The brz in the page's last slot, not taken: the next instruction is on
  // a page that has no frame yet.
  Program(0x1ffc, {Brz(2, 5), kNop});
  Regs(2, 1, 0, 0, 0);
  Start(0x1ffc);
  // The brz is not executed at all: the budget comes back whole and pc stays on it. An ai in the
  // last slot, by contrast, runs and leaves with SPU_XEXIT_PC.
  EXPECT_EQ(SPU_TurboRun(jit_, 10), 10u);
  EXPECT_EQ(jit_->xlate_exit, static_cast<uint32_t>(SPU_XEXIT_UNTRANSLATED));
  EXPECT_EQ(jit_->pc, 0x1ffcu);
  EXPECT_EQ(jit_->branch_not_taken, 0u) << "the interpreter counts the branch it executes";
  EXPECT_EQ(jit_->xframes[2], nullptr);
}

TEST_F(SpuFrames, MasksOfEveryShapeStayInsideTheLocalStore) {
  // Limit masks larger than the local store, with holes or smaller than a
  // page run on the interpreter alone; masks of whole pages run frames.
  const struct {
    uint32_t mask;
    bool frames;
  } cases[] = {{0xffffffffu, false}, {0x7ffffu, false}, {0x12345u, false}, {0x7ffu, false},
               {0x7fffu, true},      {0x3ffffu, true}};
  for (const auto& c : cases) {
    const uint32_t mask = c.mask;
    SCOPED_TRACE(mask);
    for (int k = 0; k < 2; ++k) {
      std::memset(Both(k)->ls, 0, SPU_LS_BYTES);
      Both(k)->lslr = mask;
    }
    // With word 0 at -16 the lqd address is -16 + 0x1ff0 = 0x1fe0, and the stqd address -16 -
    // 0x2000 is negative and depends on the mask: 0x3dff0 under 0x3ffff, 0x5ff0 under 0x7fff.
    Regs(2, 0xfffffff0u, 0x7ffffff0u, 0, 0);
    Program(0, {Lqd(3, 2, 0x1ff), Stqd(2, 2, -0x200), Brz(4, -1), kStop});
    Regs(4, 1, 0, 0, 0);
    Start(0);
    EXPECT_EQ(SPU_TurboMayRun(jit_), c.frames);
    // Where frames are refused, SPU_TurboRun hands back the budget each time and this loop becomes
    // plain interpreter steps, so the same comparison holds for every mask.
    RunBoth(8);
    ExpectSame("mask");
  }
}

TEST_F(SpuFrames, NoFramesWithoutTheLocalStoreStatistics) {
  Program(0, {Ai(3, 3, 1), kStop});
  Start(0);
  // Undoes what SetUp prepared, so that jit_ is as it would be before its first interpreter step.
  LS_STATS_Free(&jit_->ls_stats);
  EXPECT_FALSE(SPU_TurboMayRun(jit_));
  EXPECT_EQ(SPU_TurboRun(jit_, 10), 10u);
  jit_->step(jit_, 1);
  EXPECT_TRUE(SPU_TurboMayRun(jit_)) << "the interpreter's step made the buckets";
}

TEST_F(SpuFrames, FrameCodeClampsTheMaskItself) {
  // Whatever mask the state holds, lqd and stqd stay inside the local store.
  for (uint32_t i = 0; i < 16; ++i) jit_->ls[SPU_LS_BYTES - 32 + i] = static_cast<uint8_t>(i + 1);
  guest::st32(&jit_->ls[0x10000], Lqd(3, 2, -1));
  guest::st32(&jit_->ls[0x10004], Stqd(4, 2, 0x1ff));
  SetWords(jit_, 2, 0xfffffff0u, 0, 0, 0);
  SetWords(jit_, 4, 0x11111111, 0x22222222, 0x33333333, 0x44444444);
  jit_->lslr = 0xffffffffu;
  // Built and run directly because SPU_TurboMayRun refuses this mask. The frame is not entered in
  // jit_->xframes, so the test must free it itself.
  auto* frame = spu_xframe_new(&jit_->ls[0x10000]);
  ASSERT_NE(frame, nullptr);
  EXPECT_EQ(spu_xframe_run(frame, jit_, 0x10000, 2), 0u);
  spu_xframe_free(frame);
  EXPECT_EQ(Word(jit_, 3, 0), 0x01020304u) << "(-16 - 16) under the clamped mask is the last quadword but one";
  EXPECT_EQ(guest::ld32(&jit_->ls[0x1fe0]), 0x11111111u) << "-16 + 0x1ff0 wraps to 0x1fe0";
  EXPECT_EQ(jit_->pc, 0x10008u);
}

TEST_F(SpuFrames, TracesOfNewAndFree) {
  Program(0x3000, {Ai(3, 3, 1), kStop});
  Start(0x3000);
  DebugFlagsOn on({DEBUG_TURBO});
  MessageCapture capture;
  SPU_TurboRun(jit_, 10);
  char made[64], freed[96];
  const auto page = reinterpret_cast<unsigned long long>(&jit_->ls[0x3000]);
  std::snprintf(made, sizeof made, "spu_xframe_new : ma = %llx", page);
  const auto* frame = static_cast<const spu_xframe*>(jit_->xframes[3]);
  ASSERT_NE(frame, nullptr);
  // The expected text needs frame->code, so it is made before the release frees the frame.
  std::snprintf(freed, sizeof freed, "spu_xframe_free : ma = 0x%llx, xpc = 0x%llx", page,
                reinterpret_cast<unsigned long long>(frame->code));
  SPU_TurboRelease(jit_);
  const std::vector<std::string> lines = capture.debug_texts("TURBO");
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0], made);
  EXPECT_EQ(lines[1], freed);
}

TEST_F(SpuFrames, DumpNamesEachSlotAndDisassemblesItsCode) {
  // r3 is 0, so the brz is taken to the very next slot; the or then ends the run. The rest of the
  // page is zero words, which the dump names unknown.
  Program(0x5000, {Brz(3, 1), Ai(3, 3, 1), RR("or", 3, 3, 3)});
  Start(0x5000);
  DebugFlagsOn on({DEBUG_TURBOX});
  MessageCapture capture;
  SPU_TurboRun(jit_, 10);
  const std::string text = capture.text();
  char head[64];
  std::snprintf(head, sizeof head, "   spu frame ma = %llx\n",
                reinterpret_cast<unsigned long long>(&jit_->ls[0x5000]));
  EXPECT_NE(text.find(std::string(58, '=') + "\n" + head + std::string(58, '=')), std::string::npos);
  char line[96];
  std::snprintf(line, sizeof line, "%llx : **** brz (%X) -->", reinterpret_cast<unsigned long long>(&jit_->ls[0x5000]),
                Brz(3, 1));
  const size_t brz = text.find(line);
  ASSERT_NE(brz, std::string::npos);
  // Searched from the brz onwards, so that the text between the two headings is the brz slot's
  // code alone and the jump found in it belongs to the brz.
  const size_t ai = text.find("**** ai (", brz);
  ASSERT_NE(ai, std::string::npos);
  const std::string slot = text.substr(brz, ai - brz);
  EXPECT_NE(slot.rfind("jmp.q R10"), std::string::npos) << slot;
  EXPECT_NE(text.find("**** or ("), std::string::npos);
  EXPECT_NE(text.find("**** unknown (00000000) -->"), std::string::npos);
  // The SSE lines keep the decoder in step: the pc exit's ret is found.
  EXPECT_NE(text.find(" ret.q "), std::string::npos);
}

TEST_F(SpuFrames, NameTexts) {
  // Known names are followed by the word in upper-case hex without leading zeros, so 0x0820c101
  // prints as 820C101; unknown words print in lower case and, as the dump's 00000000 shows, with
  // all eight digits.
  const struct {
    uint32_t word;
    const char* text;
  } cases[] = {
      {Ai(3, 4, 5), "**** ai (1C014203)"},
      {RR("or", 1, 2, 3), "**** or (820C101)"},
      {RR("ceq", 1, 2, 3), "**** ceq (7800C101)"},
      {RRR("fma", 1, 2, 3, 4), "**** fma (E020C104)"},
      {RR("xor", 1, 2, 3), "**** unknown (4820c101)"},
  };
  for (const auto& c : cases) {
    char text[64];
    spu_insn_name(c.word, text, sizeof text);
    EXPECT_STREQ(text, c.text);
  }
}

// objdump reads every built frame without "(bad)".
TEST_F(SpuFrames, ObjdumpReadsEveryFrame) {
  namespace ot = outside_tools;
  const std::string objdump = ot::FindTool("objdump");
  if (objdump.empty()) GTEST_SKIP() << "objdump is not installed";
  ot::ScratchDir dir("spuframes");
  ASSERT_TRUE(dir.ok());
  // A page of every translated instruction and a random stream.
  std::vector<uint32_t> words = {Lqd(1, 2, -1), Stqd(1, 2, 0x1ff), Ai(3, 4, 0x200), Ilhu(5, 1), Iohl(5, 2),
                                 RR("cgt", 6, 7, 8), RR("fa", 9, 10, 11), Cwd(12, 13, 13), Shufb(14, 15, 16, 17),
                                 Brz(18, -3), RR("or", 1, 2, 3)};
  // Fills the page to exactly 1024 words, since spu_xframe_new translates a whole page. The code
  // is only built and listed here, never run.
  const std::vector<uint32_t> stream = RandomStream(99, 1024 - words.size());
  words.insert(words.end(), stream.begin(), stream.end());
  Program(0x8000, words);
  auto* frame = spu_xframe_new(&jit_->ls[0x8000]);
  ASSERT_NE(frame, nullptr);
  const std::string path = dir.file("frame.bin");
  FILE* f = std::fopen(path.c_str(), "wb");
  ASSERT_NE(f, nullptr);
  const size_t bytes = frame->code_end + 5 - reinterpret_cast<uint64_t>(frame->code);
  // The bytes must be written out before spu_xframe_free, which releases the code.
  std::fwrite(frame->code, 1, bytes, f);
  std::fclose(f);
  spu_xframe_free(frame);
  // The file is bare code without headers, so objdump has to be told both the format and the
  // machine.
  ASSERT_EQ(ot::Run({objdump, "-D", "-b", "binary", "-mi386:x86-64", path}, dir.file("out"), dir.file("err")), 0);
  const std::string listing = ot::ReadFile(dir.file("out"));
  EXPECT_EQ(listing.find("(bad)"), std::string::npos);
  // The absence of "(bad)" alone would also pass for an empty listing; these mnemonics show that
  // code was really read.
  for (const char* insn : {"movdqu", "pshufd", "paddd", "pcmpgtd", "cmove", "bswap", "call", "jmp    *%r10"})
    EXPECT_NE(listing.find(insn), std::string::npos) << insn;
}

TEST_F(SpuFrames, FullSinkStopsTheBuild) {
  // A sink of a few hundred bytes cannot hold the page.
  std::vector<uint8_t> code(300);
  // spu_xframe_new is bypassed so that the sink can be the short vector. The vector owns the code
  // bytes, so x goes back through ::operator delete and not spu_xframe_free.
  auto* x = static_cast<spu_xframe*>(::operator new(sizeof(spu_xframe)));
  x->page = reinterpret_cast<uint64_t>(&jit_->ls[0]);
  sink_init(&x->sink, code.data(), code.size());
  MessageCapture capture;
  EXPECT_FALSE(spu_xframe_build(x));
  EXPECT_TRUE(capture.contains("sink_emit1 : sink (300) is full")) << capture.text();
  ::operator delete(x);
}

}  // namespace
