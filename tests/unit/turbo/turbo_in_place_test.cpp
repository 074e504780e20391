// Untranslated instructions run in place by translated code (jit_interpret)
// and stores that reach a page holding translations: each ends as SIMPLE
// mode ends, the run goes on past an instruction run in place, and a store
// the translated code may not make leaves without a host fault.
#include <gtest/gtest.h>
#include <tcl.h>

#include <array>
#include <cstdlib>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "common/emat/emat.h"
#include "common/machines/machine/generic_machine.h"
#include "common/machines/record/simulation_modes.h"
#include "common/mmdevice/maps/memory_map.h"
#include "common/processor/core/decode/decoder.h"
#include "common/processor/core/registers/msr.h"
#include "common/processor/core/registers/registers.h"
#include "common/processor/core/run/ppc_stat.h"
#include "common/processor/core/processor_hooks.h"
#include "common/processor/core/run/run_control.h"
#include "common/processor/core/registers/reg_trigger.h"
#include "common/processor/core/registers/spr.h"
#include "common/processor/core/sem/sem_loadstore.h"
#include "common/processor/core/sem/vmx_access.h"
#include "common/tcl/commands/machine_triggers.h"
#include "common/utils/cmdline_options.h"
#include "common/turbo/crack_table.h"
#include "common/turbo/jit.h"
#include "common/turbo/turbo.h"
#include "common/turbo/turbo_stats.h"
#include "common/turbo/xframe.h"
#include "tests/support/message_capture.h"
#include "tests/unit/processor/loop_test_support.h"

namespace {

using loop_test::Rig;

constexpr uint64_t kStart = 0x1000;
constexpr uint64_t kData = 0x8000;  // a page of data, apart from the code
constexpr uint64_t kMsr64 = 0x9000000000000000ull;  // SF, HV: real mode
constexpr uint64_t kMsr32 = 0x1000000000000000ull;
constexpr uint64_t kFpVec = MSR_FP | MSR_VMX;
constexpr uint32_t kNop = 0x60000000;

// The state a run leaves that the cases compare.
struct State {
  uint64_t gpr[32], fpr[32], vr[32][2];
  uint32_t cr, fpscr, vscr;
  uint64_t xer, pc, count;
  std::vector<uint8_t> code, data;
  std::vector<uint64_t> stats;  // the statistics' vector counts (compared apart)
  std::vector<uint64_t> bytes;  // and their bytes read and written (fetches included)
  bool operator==(const State& o) const {
    return std::memcmp(gpr, o.gpr, sizeof gpr) == 0 && std::memcmp(fpr, o.fpr, sizeof fpr) == 0 &&
           std::memcmp(vr, o.vr, sizeof vr) == 0 && cr == o.cr && fpscr == o.fpscr && vscr == o.vscr &&
           xer == o.xer && pc == o.pc && count == o.count && code == o.code && data == o.data;
  }
};

std::vector<uint8_t> Bytes(ThreadState* t, uint64_t address, size_t n) {
  std::vector<uint8_t> out(n);
  for (size_t i = 0; i < n; ++i) {
    uint64_t v = 0;
    Read_Memory_Reg(t->memory_client, address + i, 1, &v, MEM_ACCESS_LOAD, 0);
    out[i] = static_cast<uint8_t>(v);
  }
  return out;
}

// One thread with `words` at `at` (kStart by default) and operands in its
// registers and data page, run to `count` instructions in `mode` by the
// chunk runner.
struct Program {
  std::vector<uint32_t> words;
  uint64_t msr;
  uint64_t at = kStart;
  std::vector<std::array<uint64_t, 2>> vr = {};  // v0, v1, ... in place of the fixed values
  std::vector<std::pair<ProcessorOptionIndex, uint32_t>> options = {};  // the processor's, set before the run
  // Called once the run has reached `midway_at` instructions (when set),
  // before it goes on to the count.
  std::function<void(ThreadState*)> midway = {};
  uint64_t midway_at = 0;
  // Called before the run (after the registers are set) and after it.
  std::function<void(ThreadState*)> setup = {};
  std::function<void(ThreadState*)> after = {};
  // More words, each run at its address (interrupt handlers).
  std::vector<std::pair<uint64_t, std::vector<uint32_t>>> more = {};
};

State Run_Program(const Program& prog, int32_t mode, uint64_t count) {
  Rig rig;
  rig.start();
  ThreadState* t = rig.thread();
  Machine_Set_Cycle_Limit(rig.machine(), ~0ull);
  Sim_StopWord = 0;
  for (size_t i = 0; i < prog.words.size(); ++i)
    Write_Mapped_Memory_Reg(t->memory_client, prog.at + 4 * i, 4, prog.words[i], MEM_ACCESS_STORE, 0);
  for (const auto& [address, words] : prog.more)
    for (size_t i = 0; i < words.size(); ++i)
      Write_Mapped_Memory_Reg(t->memory_client, address + 4 * i, 4, words[i], MEM_ACCESS_STORE, 0);
  for (uint64_t i = 0; i < 0x1000; i += 8)
    Write_Mapped_Memory_Reg(t->memory_client, kData + i, 8, 0x0102030405060708ull * (i + 1) ^ 0x3FF0000000000000ull,
                            MEM_ACCESS_STORE, 0);
  t->MSR.value = prog.msr;
  t->PC.value = prog.at;
  for (const auto& [option, value] : prog.options) t->processor->options[option] = value;
  for (int r = 0; r < 32; ++r) {
    t->GPR[r].value = 0x1111111111111111ull * static_cast<uint64_t>(r);
    t->FPR[r].value = 0x3FF0000000000000ull + (static_cast<uint64_t>(r) << 44);
    t->VMX[r].value[0] = 0x3F8000003F800000ull + static_cast<uint64_t>(r);
    t->VMX[r].value[1] = 0x4000000040000000ull * static_cast<uint64_t>(r & 1) + static_cast<uint64_t>(r);
    if (static_cast<size_t>(r) < prog.vr.size()) {
      t->VMX[r].value[0] = prog.vr[r][0];
      t->VMX[r].value[1] = prog.vr[r][1];
    }
  }
  // Base registers of the accesses: r20 the data page, r21 its last word,
  // r22 two bytes before its end (an access that crosses into the next
  // page), r23 the code page.
  t->GPR[20].value = kData;
  t->GPR[21].value = 0xFFC;
  t->GPR[22].value = 0xFFE;
  t->GPR[23].value = prog.at & ~0xFFFull;
  t->GPR[0].value = 0;
  if (prog.setup) prog.setup(t);
  rig.machine()->mode = mode;
  const auto run_to = [t](uint64_t n) {
    t->instruction_limit = n;
    for (int chunks = 0; t->instruction_count < n && chunks < 200000; ++chunks) {
      Sim_StopWord = 0;
      Run_Chunk(t);
    }
    Sim_StopWord = 0;
  };
  if (prog.midway) {
    run_to(prog.midway_at);
    prog.midway(t);
  }
  run_to(count);
  State s{};
  for (int r = 0; r < 32; ++r) {
    s.gpr[r] = t->GPR[r].value;
    s.fpr[r] = t->FPR[r].value;
    s.vr[r][0] = t->VMX[r].value[0];
    s.vr[r][1] = t->VMX[r].value[1];
  }
  s.cr = t->CR.value;
  s.fpscr = t->FPSCR.value;
  s.vscr = t->VSCR.value;
  s.xer = t->XER.value;
  s.pc = t->PC.value;
  s.count = t->instruction_count;
  s.code = Bytes(t, prog.at & ~0xFFFull, 0x2000);
  s.data = Bytes(t, kData, 0x1000);
  // (Not the byte counts: translated code fetches without counting.)
  for (int slot : {PPCSTAT_VMX32_OPS, PPCSTAT_VMX32_LOADS, PPCSTAT_VMX32_STORES, PPCSTAT_MISALIGNED_LOADS,
                   PPCSTAT_MISALIGNED_STORES, PPCSTAT_DATA_LOADS, PPCSTAT_DATA_STORES})
    s.stats.push_back(t->stats ? t->stats->slot[slot] : ~0ull);
  for (int slot : {PPCSTAT_BYTES_READ, PPCSTAT_BYTES_WRITTEN})
    s.bytes.push_back(t->stats ? t->stats->slot[slot] : ~0ull);
  if (prog.after) prog.after(t);
  return s;
}

// A loop of `body` that steps r20 by 8 through the data page each time
// round (r20 := (r20 + 8 AND 0xFF8) OR kData), closed by a branch back.
std::vector<uint32_t> Loop(const std::vector<uint32_t>& body) {
  std::vector<uint32_t> words = body;
  words.push_back(0x3A940008);  // addi r20,r20,8
  words.push_back(0x72940FF8);  // andi. r20,r20,0xFF8
  words.push_back(0x62948000);  // ori r20,r20,0x8000
  const auto back = static_cast<uint32_t>(-4 * static_cast<int32_t>(words.size())) & 0x03FFFFFC;
  words.push_back(0x48000000 | back);  // b to the start
  return words;
}

// The untranslated instructions of each kind, in loops that run long enough
// to be translated and then run in place (or, where the run may not, left
// to the slow path), end as SIMPLE mode ends: registers, CR, XER, FPSCR,
// VSCR, PC, count and memory. Some loops start so that an instruction of
// theirs sits in the page's last slot, the rest of the loop on the next
// page.
TEST(TurboInPlace, UntranslatedInstructionsEndAsInSimpleMode) {
  struct Case {
    const char* name;
    std::vector<uint32_t> body;
    uint64_t msr;
    uint64_t at;
  };
  const uint64_t last = kStart + 0xFFC;  // the body's first word in the page's last slot
  const Case cases[] = {
      // divd r3,r4,r4; divd. r3,r5,r0 (by zero); divd r7,r8,r7; addi r7,r7,1;
      // lis r9,0x8000; rldicr r9,r9,32,0; li r10,-1; divd r11,r9,r10 (overflow)
      {"divd and divd.", {0x7C6423D2, 0x7C6503D3, 0x7CE83BD2, 0x38E70001, 0x3D208000, 0x79290006, 0x3940FFFF,
                          0x7D6953D2}, kMsr64, kStart},
      {"divd in the page's last slot", {0x7CE83BD2, 0x38E70001}, kMsr64, last},
      // mulhd r3,r4,r4; eqv r5,r5,r6; nand r7,r7,r8; extsh r8,r8; srad r9,r9,r8
      {"mulhd, eqv, nand, extsh, srad", {0x7C642092, 0x7CA53238, 0x7CE743B8, 0x7D080734, 0x7D294634}, kMsr64, kStart},
      // lwbrx r3,0,r20; lhbrx r4,0,r20; lwbrx r5,0,r21 (+ the page's last word)
      {"lwbrx and lhbrx", {0x7C60A42C, 0x7C80A62C, 0x7CA0AC2C}, kMsr64, kStart},
      {"lwbrx in the page's last slot", {0x7C60A42C, 0x7C80A62C}, kMsr64, last},
      // lwbrx r3,0,r20; lwz r4,4(r20); ld r5,8(r20): translated loads of the
      // page the in-place load reached first in the call
      {"lwbrx, then translated loads of its page", {0x7C60A42C, 0x80940004, 0xE8B40008}, kMsr64, kStart},
      {"lwbrx, then translated loads of its page, 32-bit", {0x7C60A42C, 0x80940004}, kMsr32, kStart},
      // stwbrx r3,0,r20; sthbrx r4,0,r20; stwbrx r5,0,r21
      {"stwbrx and sthbrx", {0x7C60A52C, 0x7C80A72C, 0x7CA0AD2C}, kMsr64, kStart},
      {"lwbrx, stwbrx, sthbrx in 32-bit mode", {0x7C60A42C, 0x7C80A52C, 0x7CA0AD2C}, kMsr32, kStart},
      // lwbrx r3,0,r22: two bytes before the page's end, across it
      {"lwbrx across a page (the slow path's)", {0x7C60B42C, 0x7CA0AC2C}, kMsr64, kStart},
      {"lwbrx across a page in the page's last slot", {0x7C60B42C}, kMsr64, last},
      // With GPRs the block holds in host registers around the slot:
      // addi r5,r5,1 ahead of lwbrx r3,0,r22 (across a page), r5 used after
      {"a pending GPR ahead of lwbrx across a page", {0x38A50001, 0x7C60B42C, 0x7CC62A14}, kMsr64, kStart},
      // li r24,1; lwbrx r3,r24,r20 (misaligned: the plain runner reads r24);
      // add r5,r5,r24; add r6,r6,r3
      {"a pending rA of a misaligned lwbrx", {0x3B000001, 0x7C78A42C, 0x7CA5C214, 0x7CC61A14}, kMsr64, kStart},
      {"a pending rA of a misaligned lwbrx, 32-bit", {0x3B000001, 0x7C78A42C, 0x7CA5C214, 0x7CC61A14}, kMsr32,
       kStart},
      // addi r5..r9,1; li r24,1 (five GPRs pending in the cache's registers);
      // lwbrx r3,r24,r20 (misaligned); add r5..r9,r3
      {"five pending GPRs ahead of a misaligned lwbrx",
       {0x38A50001, 0x38C60001, 0x38E70001, 0x39080001, 0x39290001, 0x3B000001, 0x7C78A42C, 0x7CA51A14,
        0x7CC61A14, 0x7CE71A14, 0x7D081A14, 0x7D291A14},
       kMsr64,
       kStart},
      // addi r24,r20,4; lwbrx r24,0,r24 (rT is rB); add r5,r5,r24
      {"lwbrx whose rT is its rB", {0x3B140004, 0x7F00C42C, 0x7CA5C214}, kMsr64, kStart},
      // addi r6,r6,1; stwbrx r6,0,r20; lwz r7,0(r20)
      {"stwbrx of a pending GPR", {0x38C60001, 0x7CC0A52C, 0x80F40000}, kMsr64, kStart},
      // fadd f1,f2,f3; fmul f3,f4,f3; fmadd f5,f6,f0,f7; fdiv f8,f10,f11;
      // frsp f12,f13; fctiwz f14,f15
      {"fadd, fmul, fmadd, fdiv, frsp, fctiwz", {0xFC22182A, 0xFC6400F2, 0xFCA6383A, 0xFD0A5824, 0xFD806818,
                                                 0xFDC0781E}, kMsr64 | kFpVec, kStart},
      {"fadd with floating-point exceptions enabled", {0xFC22182A, 0xFD0A5824}, kMsr64 | kFpVec | MSR_FE0, kStart},
      {"fadd with MSR[FP] clear (the slow path's interrupt)", {0xFC22182A}, kMsr64, kStart},
      // lfs f1,12(r20); stfs f2,16(r20); lfsx f3,0,r20; stfiwx f4,0,r20
      {"lfs, stfs, lfsx, stfiwx", {0xC034000C, 0xD0540010, 0x7C60A42E, 0x7C80A7AE}, kMsr64 | kFpVec, kStart},
      // vaddfp v1,v2,v3; vperm v4,v6,v5,v6; vxor v7,v8,v9; vmaddfp v10,v11,v11,v12
      {"vaddfp, vperm, vxor, vmaddfp", {0x1022180A, 0x108629AB, 0x10E84CC4, 0x114B62EE}, kMsr64 | kFpVec, kStart},
      // lvx v1,0,r20; stvx v2,0,r20; lvewx v3,0,r21; stvewx v4,0,r21
      {"lvx, stvx, lvewx, stvewx", {0x7C20A0CE, 0x7C40A1CE, 0x7C60A88E, 0x7C80A98E}, kMsr64 | kFpVec, kStart},
      {"stvx in the page's last slot", {0x7C40A1CE, 0x1022180A}, kMsr64 | kFpVec, last},
      // rldicr r24,r23,32,31 (r24's high word the code page, its low word 0);
      // lvx v1,r24,r20; stvx v2,r24,r20: the address cut to 32 bits
      {"lvx, stvx with rA's high word set, 32-bit", {0x7AF807C6, 0x7C38A0CE, 0x7C58A1CE}, kMsr32 | kFpVec, kStart},
      {"vaddfp with MSR[VEC] clear (the slow path's interrupt)", {0x1022180A}, kMsr64 | MSR_FP, kStart},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Program prog{Loop(c.body), c.msr, c.at};
    const State want = Run_Program(prog, SIM_MODE_SIMPLE, 5000);
    const State got = Run_Program(prog, SIM_MODE_TURBO, 5000);
    EXPECT_EQ(got.pc, want.pc);
    EXPECT_EQ(got.count, want.count);
    for (int r = 0; r < 32; ++r) EXPECT_EQ(got.gpr[r], want.gpr[r]) << "r" << r;
    EXPECT_TRUE(got == want);
  }
}

// The integer vector instructions the run computes itself, and the
// quadword loads and stores whose access it makes, each in a loop that
// feeds its results back as operands, from random registers with
// element edges (sign bits, all ones, shift counts past the word width,
// vperm control bytes past 31): with MSR[VEC] set, in the page's last slot,
// and with MSR[VEC] clear (the slow path's VMX-unavailable interrupt).
// Registers, VSCR, PC, count, memory and the statistics' vector counts end
// as in SIMPLE mode; the exits by reason, and the unknown exits of the
// instruction's crack number, are those of a twin of the same form that
// the run carries out through its routine (so no exit is lost or added).
TEST(TurboInPlace, ComputedVectorInstructionsEndAsInSimpleModeWithTheSameExits) {
  // vT,vA,vB (and vC, v4) of each word: a fresh register, its own vA, then
  // one from both results.
  const auto body = [](uint32_t low, bool va_form) {
    const auto v = [&](uint32_t vt, uint32_t va, uint32_t vb) {
      return (4u << 26) | (vt << 21) | (va << 16) | (vb << 11) | (va_form ? (4u << 6) | low : low);
    };
    return std::vector<uint32_t>{v(1, 2, 3), v(2, 2, 3), v(6, 1, 2), v(3, 6, 5)};
  };
  struct Case {
    const char* name;  // of the first word
    std::vector<uint32_t> words, twin;
  };
  const Case cases[] = {
      {"vadduwm", body(0x080, false), body(0x000, false)},   {"vand", body(0x404, false), body(0x444, false)},
      {"vor", body(0x484, false), body(0x504, false)},       {"vxor", body(0x4C4, false), body(0x444, false)},
      {"vslw", body(0x184, false), body(0x144, false)},      {"vsrw", body(0x284, false), body(0x244, false)},
      {"vsraw", body(0x384, false), body(0x344, false)},     {"vrlw", body(0x084, false), body(0x044, false)},
      {"vminsw", body(0x382, false), body(0x342, false)},    {"vmaxsw", body(0x182, false), body(0x142, false)},
      {"vmulouh", body(0x048, false), body(0x148, false)},   {"vmsumuhm", body(0x26, true), body(0x28, true)},
      {"vperm", body(0x2B, true), body(0x2A, true)},
      // lvx v1,0,r20; stvx v2,0,r20; lvxl v3,0,r20; stvxl v1,0,r20 (r20 steps
      // by 8: every other quadword address is aligned down), beside
      // lvewx, stvewx, lvehx, stvehx of the same registers.
      {"lvx", {0x7C20A0CE, 0x7C40A1CE, 0x7C60A2CE, 0x7C20A3CE}, {0x7C20A08E, 0x7C40A18E, 0x7C60A04E, 0x7C20A14E}},
  };
  static constexpr uint32_t kEdgeWords[] = {0,          1,          0x7FFFFFFF, 0x80000000, 0xFFFFFFFF, 0x0000FFFF,
                                            0xFFFF0000, 0x0000001F, 0x00000020, 0x00000021, 0x8000FFFF, 0x1F1E1D1C};
  uint64_t seed = 0x9E3779B97F4A7C15ull;
  const auto next = [&seed] {
    seed ^= seed << 13;
    seed ^= seed >> 7;
    seed ^= seed << 17;
    return seed;
  };
  const auto word = [&] {
    const uint64_t r = next();
    return r & 1 ? kEdgeWords[(r >> 1) % std::size(kEdgeWords)] : static_cast<uint32_t>(r >> 32);
  };
  const uint64_t last = kStart + 0xFFC;
  crack_table_init_once();
  for (const Case& c : cases) {
    const std::vector<uint32_t>& words = c.words;
    const std::vector<uint32_t>& twin = c.twin;
    ASSERT_STREQ(Decoder_Lookup(InstrInfo_Static.records, 0, words[0])->name, c.name);
    ASSERT_STRNE(Decoder_Lookup(InstrInfo_Static.records, 0, twin[0])->name, c.name);
    for (int round = 0; round < 3; ++round) {
      const bool vec = round != 2;
      SCOPED_TRACE(std::string(c.name) + (round == 0 ? "" : round == 1 ? " in the page's last slot" : ", MSR[VEC] clear"));
      std::vector<std::array<uint64_t, 2>> vr(32);
      for (auto& v : vr)
        for (uint64_t& half : v) half = (uint64_t{word()} << 32) | word();
      const uint64_t msr = kMsr64 | MSR_FP | (vec ? uint64_t{MSR_VMX} : 0);
      const uint64_t at = round == 1 ? last : kStart;
      const Program prog{Loop(words), msr, at, vr};
      const State want = Run_Program(prog, SIM_MODE_SIMPLE, 5000);
      // The exits of a run: by reason, and the unknown ones of the crack
      // number of the loop's first word.
      const auto exits = [](uint32_t first_word, auto run) {
        turbo_stats_reset();
        run();
        std::vector<uint32_t> counts(EXIT_REASON_COUNT);
        for (uint32_t r = 0; r < EXIT_REASON_COUNT; ++r) counts[r] = turbo_exit_count(r);
        counts.push_back(turbo_unknown_count(crack_lookup(first_word)));
        return counts;
      };
      State got;
      const auto got_exits = exits(words[0], [&] { got = Run_Program(prog, SIM_MODE_TURBO, 5000); });
      const Program twin_prog{Loop(twin), msr, at, vr};
      const auto twin_exits = exits(twin[0], [&] { Run_Program(twin_prog, SIM_MODE_TURBO, 5000); });
      EXPECT_EQ(got.pc, want.pc);
      EXPECT_EQ(got.count, want.count);
      for (int r = 0; r < 32; ++r) {
        EXPECT_EQ(got.vr[r][0], want.vr[r][0]) << "v" << r;
        EXPECT_EQ(got.vr[r][1], want.vr[r][1]) << "v" << r;
      }
      EXPECT_TRUE(got == want);
      EXPECT_EQ(got.stats, want.stats);
      EXPECT_EQ(got_exits, twin_exits);
      // The loop ran in translated code, its vector words in place.
      if (vec) {
        EXPECT_GT(got_exits[EXIT_UNKNOWN], 1000u);
      }
    }
  }
}

// The byte-reversed loads and stores, whose access the run makes itself,
// each in a loop that steps its address through the data page: aligned,
// and off its alignment by 7 (so that once a time through the page it
// crosses into the next one), in 64-bit and 32-bit mode, in the page's
// last slot, with and without the doubleword reversal option, with a base
// register whose high word 32-bit mode drops, and into the page holding
// the loop (whose translations each store drops). The loads' values are
// summed into r4, the stores' sources change each time round. Registers,
// PC, count, memory and the statistics' load, store and misalignment
// counts end as in SIMPLE mode; the exits by reason, and the unknown exits
// of the instruction's crack number, are those of a twin that the run
// carries out through its routine (lwaux, lhaux, sthux on the same
// addresses).
TEST(TurboInPlace, ByteReversedAccessesEndAsInSimpleModeWithTheSameExits) {
  constexpr uint32_t kLwbrx = 0x7C78A42C, kLhbrx = 0x7C78A62C, kLdbrx = 0x7C78A428;  // rT 3, rA 24, rB 20
  constexpr uint32_t kStwbrx = 0x7C78A52C, kSthbrx = 0x7C78A72C, kStdbrx = 0x7C78A528;
  constexpr uint32_t kLwaux = 0x7C78A2EA, kLhaux = 0x7C78A2EE, kSthux = 0x7C78A36E;
  constexpr uint32_t kRbToR23 = (20u ^ 23u) << 11;  // rB r20 -> r23, the code page
  // li r24,0; li r24,7; li r24,-1; clrrdi r24,r24,32; addi r24,r24,7; li r24,0x800
  constexpr uint32_t kLi0 = 0x3B000000, kLi7 = 0x3B000007, kLiM1 = 0x3B00FFFF, kClrHigh = 0x7B1807C4,
                     kAdd7 = 0x3B180007, kLi800 = 0x3B000800;
  // addi r21,r20,4; lhbrx r5,0,r20; lhbrx r6,0,r21; sthbrx r4,0,r20; sthbrx r4,0,r21: accesses off
  // one base ahead of the instruction, whose counts go as one add
  constexpr uint32_t kNext = 0x3AB40004, kLhbrxAt = 0x7CA0A62C, kLhbrxNext = 0x7CC0AE2C, kSthbrxAt = 0x7C80A72C,
                     kSthbrxNext = 0x7C80AF2C;
  // add r4,r4,r3; rotldi r4,r4,5; addi r3,r3,0x4321; rotldi r3,r3,3
  const std::vector<uint32_t> kMix = {0x7C841A14, 0x78842800, 0x38634321, 0x78631800};
  struct Case {
    const char* name;  // of the instruction
    uint32_t word, twin;
    std::vector<uint32_t> base;  // setting r24 ahead of it
    bool m64 = true, m32 = true, last = true;
    bool drops = false;  // a store into the page holding the loop (which leaves for the slow path)
  };
  const Case cases[] = {
      {"lwbrx", kLwbrx, kLwaux, {kLi0}},
      {"lwbrx", kLwbrx, kLwaux, {kLi7}},
      {"lhbrx", kLhbrx, kLhaux, {kLi0}},
      {"lhbrx", kLhbrx, kLhaux, {kLi7}},
      {"ldbrx", kLdbrx, kLwaux, {kLi0}},
      {"ldbrx", kLdbrx, kLhaux, {kLi7}},
      {"stwbrx", kStwbrx, kSthux, {kLi0}},
      {"stwbrx", kStwbrx, kSthux, {kLi7}},
      {"sthbrx", kSthbrx, kSthux, {kLi0}},
      {"sthbrx", kSthbrx, kSthux, {kLi7}},
      {"stdbrx", kStdbrx, kSthux, {kLi0}},
      {"stdbrx", kStdbrx, kSthux, {kLi7}},
      {"lwbrx", kLwbrx, kLwaux, {kNext, kLhbrxAt, kLhbrxNext, kLi0}},
      {"stwbrx", kStwbrx, kSthux, {kNext, kSthbrxAt, kSthbrxNext, kLi0}},
      {"stwbrx", kStwbrx, kSthux, {kNext, kLhbrxAt, kSthbrxNext, kLhbrxNext, kSthbrxAt, kLi7}},
      // r24 = 0xFFFFFFFF00000007: the same addresses in 32-bit mode
      {"lwbrx", kLwbrx, kLwaux, {kLiM1, kClrHigh, kAdd7}, false, true, false},
      {"stdbrx", kStdbrx, kSthux, {kLiM1, kClrHigh, kAdd7}, false, true, false},
      // 0x800 into the code page
      {"stwbrx", kStwbrx ^ kRbToR23, kSthux ^ kRbToR23, {kLi800}, true, false, false, true},
      {"sthbrx", kSthbrx ^ kRbToR23, kSthux ^ kRbToR23, {kLi800}, true, true, false, true},
      {"lwbrx", kLwbrx ^ kRbToR23, kLwaux ^ kRbToR23, {kLi800}, true, false, true},
  };
  const auto body = [&](const Case& c, uint32_t word) {
    std::vector<uint32_t> words = c.base;
    words.push_back(word);
    words.insert(words.end(), kMix.begin(), kMix.end());
    return Loop(words);
  };
  // The exits of a run: by reason, and the unknown ones of the crack
  // number of `word`.
  const auto exits = [](uint32_t word, auto run) {
    turbo_stats_reset();
    run();
    std::vector<uint32_t> counts(EXIT_REASON_COUNT);
    for (uint32_t r = 0; r < EXIT_REASON_COUNT; ++r) counts[r] = turbo_exit_count(r);
    counts.push_back(turbo_unknown_count(crack_lookup(word)));
    return counts;
  };
  crack_table_init_once();
  for (const Case& c : cases) {
    ASSERT_STREQ(Decoder_Lookup(InstrInfo_Static.records, 0, c.word)->name, c.name);
    ASSERT_STRNE(Decoder_Lookup(InstrInfo_Static.records, 0, c.twin)->name, c.name);
    const bool doubleword = c.word == kLdbrx || c.word == kStdbrx;
    for (int round = 0; round < 4; ++round) {
      // 64-bit, the instruction in the page's last slot, 32-bit, and (for
      // the doubleword forms) without the reversal option.
      if ((round == 0 && !c.m64) || (round == 1 && !c.last) || (round == 2 && !c.m32) || (round == 3 && !doubleword))
        continue;
      SCOPED_TRACE(std::string(c.name) + " after " + std::to_string(c.base.size()) + " word(s) " +
                   std::to_string(c.base.back() & 0xFFFF) +
                   (round == 1   ? " in the page's last slot"
                    : round == 2 ? ", 32-bit"
                    : round == 3 ? ", without the reversal option"
                                 : ""));
      const uint32_t reverse = round == 3 ? 0 : 1;
      const std::vector<std::pair<ProcessorOptionIndex, uint32_t>> options = {
          {PROC_OPT_DOUBLE_BYTE_REVERSE_INSTS, reverse}, {PROC_OPT_POWERPC_V207, reverse}};
      const uint64_t msr = round == 2 || (round == 3 && !c.m64) ? kMsr32 : kMsr64;
      // (The instruction's word at the page's end, the rest on the next page.)
      const uint64_t at = round == 1 ? kStart + 0x1000 - 4 * (c.base.size() + 1) : kStart;
      const Program prog{body(c, c.word), msr, at, {}, options};
      const State want = Run_Program(prog, SIM_MODE_SIMPLE, 5000);
      State got;
      const auto got_exits = exits(c.word, [&] { got = Run_Program(prog, SIM_MODE_TURBO, 5000); });
      const Program twin_prog{body(c, c.twin), msr, at, {}, options};
      const auto twin_exits = exits(c.twin, [&] { Run_Program(twin_prog, SIM_MODE_TURBO, 5000); });
      EXPECT_EQ(got.pc, want.pc);
      EXPECT_EQ(got.count, want.count);
      for (int r = 0; r < 32; ++r) EXPECT_EQ(got.gpr[r], want.gpr[r]) << "r" << r;
      EXPECT_TRUE(got.data == want.data);
      EXPECT_TRUE(got == want);
      EXPECT_EQ(got.stats, want.stats);
      EXPECT_EQ(got_exits, twin_exits);
      // The loop ran in translated code, the instruction in place (a store
      // into the code page leaves, and the page is built again).
      if (!c.drops) {
        EXPECT_GT(got_exits[EXIT_UNKNOWN], 300u);
      }
    }
  }
}

// The busy signals sent, to a performance monitor that only counts them.
uint64_t signals = 0;
void Count_Signal(MCM*, IOPDesc*, int signal, int amount) {
  if (signal == PPU_VMX_BUSY_THRD0 || signal == PPU_VMX_BUSY_THRD1) signals += static_cast<uint64_t>(amount);
}

// Vector slots built while their plain road was open (vand, vadduwm, vperm,
// lvx, stvx) and run again after something their plain steps leave out came
// on: a trace (VMX, whose lines the quadword routines print; GPR, whose
// vector register lines every routine prints; translated code runs under
// both), MSR[VEC] cleared (the slow path's VMX-unavailable interrupt) and a
// busy signal to send. Each run ends as in SIMPLE mode, with the same
// vector lines.
TEST(TurboInPlace, VectorSlotsLeaveTheirPlainRoadWhenTracedOrUnavailable) {
  // vand v1,v2,v3; vperm v4,v6,v5,v6; lvx v1,0,r20; stvx v2,0,r20; vadduwm v7,v1,v4
  const std::vector<uint32_t> body = {0x10221C04, 0x108629AB, 0x7C20A0CE, 0x7C40A1CE, 0x10E12080};
  struct Case {
    const char* name;
    std::function<void(ThreadState*)> midway;
    const char* flag;    // the debug lines compared, or none
    const char* needle;  // of those, the lines that hold it
    bool busy;           // busy signals are sent from the change on
  };
  const Case cases[] = {
      {"VMX trace", [](ThreadState*) { DebugFlag_Set(DEBUG_VMX, 1); }, "VMX", "", false},
      {"GPR trace", [](ThreadState*) { DebugFlag_Set(DEBUG_GPR, 1); }, "GPR", "vpr[", false},
      {"MSR[VEC] cleared", [](ThreadState* t) { t->MSR.value &= ~uint64_t{MSR_VMX}; }, nullptr, nullptr, false},
      {"busy signal attached",
       [](ThreadState* t) {
         t->mcm->perf_signals_attached = 1;
         Processor_Hooks.chip.perfmon_alter_signal = Count_Signal;
       },
       nullptr, nullptr, true},
  };
  const auto saved_signal = Processor_Hooks.chip.perfmon_alter_signal;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Program prog{Loop(body), kMsr64 | kFpVec};
    prog.midway = c.midway;
    prog.midway_at = 3000;
    const auto run = [&](int32_t mode, std::vector<std::string>* lines) {
      pell_test::MessageCapture capture;
      signals = 0;
      const State s = Run_Program(prog, mode, 3600);
      Processor_Hooks.chip.perfmon_alter_signal = saved_signal;
      DebugFlag_Set(DEBUG_VMX, 0);
      DebugFlag_Set(DEBUG_GPR, 0);
      if (c.flag)
        for (const std::string& line : capture.debug_texts(c.flag))
          if (line.find(c.needle) != std::string::npos) lines->push_back(line);
      return s;
    };
    std::vector<std::string> want_lines, got_lines;
    const State want = run(SIM_MODE_SIMPLE, &want_lines);
    const uint64_t want_signals = signals;
    const uint32_t unknown = turbo_exit_count(EXIT_UNKNOWN);
    const State got = run(SIM_MODE_TURBO, &got_lines);
    EXPECT_EQ(signals, want_signals);
    if (c.busy) {
      EXPECT_GT(want_signals, 100u);
    }
    EXPECT_EQ(got.pc, want.pc);
    EXPECT_EQ(got.count, want.count);
    EXPECT_TRUE(got == want);
    EXPECT_EQ(got.stats, want.stats);
    // The page was built and its vector words run in place before the change.
    EXPECT_GT(turbo_exit_count(EXIT_UNKNOWN), unknown + 1000);
    if (c.flag) {
      EXPECT_GT(want_lines.size(), 100u);
      EXPECT_EQ(got_lines, want_lines);
    }
  }
}

// The slots of byte-reversed loads and stores (lwbrx, stwbrx, ldbrx,
// sthbrx, lhbrx, stdbrx on one doubleword that the loop steps through the
// data page), built while their plain road was open and run again after
// something their plain steps leave out came on, by a command or by the
// loop itself: the DABR enabled on an address the loop reaches (set by a
// command, and by mtspr in the loop; translated code then stands aside),
// MSR[DR] set, a write trigger on a loaded register (the same), a
// reservation (lwarx ahead of the stores, stwcx. after
// them), HID4's forced alignment (set by mtspr in the loop, with an access
// across 32 bytes), a memory trigger on the data page. The interrupts the
// change brings are taken by a handler that clears the DABR, HID4 and
// MSR[DR] on its return and counts them in r26. Each run ends as in SIMPLE
// mode; its exits by reason and per crack number and its byte counts are
// those of a twin that leaves every access to the in-place run's own tests
// (HID4's forced alignment, which changes nothing for these aligned
// accesses, keeps the plain road shut).
TEST(TurboInPlace, ByteReversedSlotsLeaveTheirPlainRoadWhenItsStateChanges) {
  // lwbrx r3,0,r20; add r4,r4,r3; stwbrx r4,0,r20; ldbrx r5,0,r20;
  // sthbrx r6,0,r20; lhbrx r8,0,r20; stdbrx r9,0,r20; rotldi r4,r4,5;
  // addi r9,r9,0x4321
  const std::vector<uint32_t> kReversed = {0x7C60A42C, 0x7C841A14, 0x7C80A52C, 0x7CA0A428, 0x7CC0A72C,
                                           0x7D00A62C, 0x7D20A528, 0x78842800, 0x39294321};
  // At 0x300, 0x380 and 0x600: mfspr r25,SRR1; li r29,0x10;
  // andc r25,r25,r29; mtspr SRR1,r25; li r25,0; mtspr DABR,r25;
  // mtspr HID4,r25; addi r26,r26,1; rfid.
  const std::vector<uint32_t> kHandler = {0x7F3B02A6, 0x3BA00010, 0x7F39E878, 0x7F3B03A6, 0x3B200000,
                                          0x7F35FBA6, 0x7F34FBA6, 0x3B5A0001, 0x4C000024};
  constexpr uint32_t kMtDabr = 0x7F35FBA6;  // mtspr DABR,r25
  // The doubleword a few times round the loop ahead of r20, its load and
  // store matched.
  const auto dabr_ahead = [](ThreadState* t) { t->DABR.value = (kData | ((t->GPR[20].value + 64) & 0xFF8)) | 3; };
  static int fired = 0;
  const auto trigger = [](ThreadState* t, const char* verb, std::vector<const char*> words) {
    words.insert(words.begin(), verb);
    ASSERT_EQ(Reg_Trigger_Subcommand(Sim_Globals.interp, "gpr:3", &t->GPR[3].trigger, static_cast<int>(words.size()),
                                     words.data(), 0),
              TCL_OK)
        << Tcl_GetStringResult(Sim_Globals.interp);
  };
  struct Case {
    const char* name;
    std::vector<uint32_t> prologue, ahead, behind;  // ahead of and behind kReversed in the loop
    std::function<void(ThreadState*)> midway;
    bool interrupts = false;  // SIMPLE mode takes the handler's interrupts
    bool fires = false;       // and the trigger's procedure
    bool counted = true;      // no access of translated code, which the statistics do not count
    bool twin = true;         // the twin's HID4 would change the run
  };
  const Case cases[] = {
      {"DABR set by a command", {}, {}, {}, dabr_ahead, true},
      // li r27,300; the 300th time round: addi r25,r20,3; mtspr DABR,r25
      // (addi r27,r27,-1; cmpdi r27,0; bne over them)
      {"DABR set by the loop's mtspr",
       {0x3B60012C},
       {0x3B7BFFFF, 0x2C3B0000, 0x4082000C, 0x3B340003, kMtDabr},
       {},
       nullptr,
       true},
      // li r27,300; li r24,29; the 300th time round: li r25,1;
      // sldi r25,r25,52; mtspr HID4,r25 (forced alignment), and each time
      // lwbrx r7,r24,r20, which crosses 32 bytes every fourth time
      {"HID4's forced alignment set by the loop's mtspr",
       {0x3B60012C, 0x3B00001D},
       {0x3B7BFFFF, 0x2C3B0000, 0x40820010, 0x3B200001, 0x7B39A2C6, 0x7F34FBA6, 0x7CF8A42C},
       {},
       nullptr,
       true,
       false,
       true,
       false},
      {"MSR[DR] set by a command", {}, {}, {}, [](ThreadState* t) { t->MSR.value |= MSR_DR; }, true},
      {"a write trigger on the loaded r3",
       {},
       {},
       {},
       [&](ThreadState* t) {
         Tcl_Eval(Sim_Globals.interp, "proc count_r3 {args} { incr ::fired }; set ::fired 0");
         trigger(t, "ppc_trig", {"write", "count_r3"});
       },
       false,
       true},
      {"a memory trigger on the data page",
       {},
       {},
       {},
       [](ThreadState* t) {
         static trigger_callback count = {[](void*, ThreadState*, uint64_t, uint32_t, int) {
                                            ++fired;
                                            return 0;
                                          },
                                          nullptr};
         Trigger_Action action{};
         action.kind = TRIGGER_ACTION_CALLBACK;
         action.callback = &count;
         Memory_Trigger_Set(t->machine, kData, kData + 0xFFF, 0, MEMTRIG_READ | MEMTRIG_WRITE, &action);
       },
       false,
       true},
      // lwarx r5,0,r20 ahead, stwcx. r6,0,r20 behind
      {"a reservation of lwarx", {}, {0x7CA0A028}, {0x7CC0A12D}, nullptr, false, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<uint32_t> body = c.ahead;
    body.insert(body.end(), kReversed.begin(), kReversed.end());
    body.insert(body.end(), c.behind.begin(), c.behind.end());
    Program prog{c.prologue, kMsr64};
    const std::vector<uint32_t> loop = Loop(body);
    prog.words.insert(prog.words.end(), loop.begin(), loop.end());
    prog.more = {{0x300, kHandler}, {0x380, kHandler}, {0x600, kHandler}};
    prog.midway = c.midway;
    prog.midway_at = 3000;
    // The DABR matches in hypervisor state.
    prog.setup = [](ThreadState* t) { t->DABRX.value = 4; };
    prog.after = [&](ThreadState* t) {
      Memory_Trigger_Clear_All_Effective(t->machine);
      Memory_Trigger_Clear_All_Real(t->machine);
      if (!t->GPR[3].trigger) return;
      Tcl_Eval(Sim_Globals.interp, "set ::fired");
      fired = std::atoi(Tcl_GetStringResult(Sim_Globals.interp));
      trigger(t, "ppc_trig", {"id", "0", "write"});
    };
    const auto exits = [&](auto run) {
      turbo_stats_reset();
      run();
      std::vector<uint32_t> counts(EXIT_REASON_COUNT);
      for (uint32_t r = 0; r < EXIT_REASON_COUNT; ++r) counts[r] = turbo_exit_count(r);
      for (const uint32_t word : kReversed) counts.push_back(turbo_unknown_count(crack_lookup(word)));
      return counts;
    };
    fired = 0;
    const State want = Run_Program(prog, SIM_MODE_SIMPLE, 9000);
    const int want_fired = fired;
    fired = 0;
    State got;
    const auto got_exits = exits([&] { got = Run_Program(prog, SIM_MODE_TURBO, 9000); });
    const int got_fired = fired;
    Program twin = prog;
    twin.setup = [](ThreadState* t) {
      t->DABRX.value = 4;
      t->processor->HID4.value |= HID4_FORCE_ALIGNMENT;
    };
    State twin_state = want;
    std::vector<uint32_t> twin_exits = got_exits;
    if (c.twin) twin_exits = exits([&] { twin_state = Run_Program(twin, SIM_MODE_TURBO, 9000); });
    EXPECT_EQ(got.pc, want.pc);
    EXPECT_EQ(got.count, want.count);
    for (int r = 0; r < 32; ++r) EXPECT_EQ(got.gpr[r], want.gpr[r]) << "r" << r;
    EXPECT_TRUE(got == want);
    if (c.counted) {
      EXPECT_EQ(got.stats, want.stats);
    }
    if (c.twin) {
      EXPECT_EQ(got.stats, twin_state.stats);
      EXPECT_TRUE(twin_state == want);
      EXPECT_EQ(got_exits, twin_exits);
      EXPECT_EQ(got.bytes, twin_state.bytes);
    }
    if (c.interrupts) {
      EXPECT_NE(want.gpr[26], 0x1111111111111111ull * 26);
    }
    if (c.fires) {
      EXPECT_GT(want_fired, 100);
      EXPECT_EQ(got_fired, want_fired);
    }
    // The loop ran translated, its reversed accesses in place.
    EXPECT_GT(got_exits[EXIT_UNKNOWN], 1000u);
  }
}

// A loop whose untranslated instructions the run may carry out in place
// goes on past them within one call: it ends at the budget, every
// instruction counted, each in-place run counted as an unknown exit of its
// crack number.
TEST(TurboInPlace, ARunGoesOnPastAnInstructionItRunsInPlace) {
  // lwbrx r3,0,r20; eqv r5,r5,r6, then the loop's four.
  const Program prog{Loop({0x7C60A42C, 0x7CA53238}), kMsr64};
  Rig rig;
  rig.start();
  ThreadState* t = rig.thread();
  Machine_Set_Cycle_Limit(rig.machine(), ~0ull);
  Sim_StopWord = 0;
  for (size_t i = 0; i < prog.words.size(); ++i)
    Write_Mapped_Memory_Reg(t->memory_client, kStart + 4 * i, 4, prog.words[i], MEM_ACCESS_STORE, 0);
  t->MSR.value = prog.msr;
  t->PC.value = kStart;
  t->GPR[20].value = kData;
  rig.machine()->mode = SIM_MODE_TURBO;
  // The first calls find no page, then the slow path maps it and the data page.
  for (int i = 0; i < 20 && t->instruction_count < 60; ++i) {
    Sim_StopWord = 0;
    Run_Chunk(t);
  }
  const uint32_t unknown = turbo_exit_count(EXIT_UNKNOWN);
  const uint64_t count = t->instruction_count;
  const uint64_t faults = jit_faults_taken();
  EXPECT_EQ(turbo_run(t, 600), 600u);
  EXPECT_EQ(t->translator_exit_reason, EXIT_LIMIT);
  EXPECT_EQ(t->instruction_count, count + 600);
  // Six instructions a time round, two of them in place.
  EXPECT_EQ(turbo_exit_count(EXIT_UNKNOWN), unknown + 200);
  EXPECT_EQ(jit_faults_taken(), faults);
}

// Stores that reach a page holding translations, from translated code
// (stw) and from an instruction run in place (stwbrx, which then leaves
// for the slow path): each drops the page's translations, the changed word
// is run when the page is translated again, and no host fault is taken on
// the way. The loops rewrite "addi r5,r5,k" ahead of them with k growing.
TEST(TurboInPlace, StoresIntoAPageWithTranslationsLeaveWithoutAFault) {
  struct Case {
    const char* name;
    std::vector<uint32_t> words;
    uint64_t msr;
    std::function<void(ThreadState*)> setup = {};
  };
  // vadduwm v2,v2,v3; li r24,0x100; stvx v2,r23,r24; b 0x1100, and at 0x1100
  // the quadword v2 rewrites: addi r5,r5,k; nop; nop; b 0x1000.
  std::vector<uint32_t> quadword_loop(0x104 / 4, kNop);
  quadword_loop[0] = 0x10421880;
  quadword_loop[1] = 0x3B000100;
  quadword_loop[2] = 0x7C57C1CE;
  quadword_loop[3] = 0x480000F4;
  const std::array<uint32_t, 4> rewritten = {0x38A50000, kNop, kNop, 0x4BFFFEF4};
  for (size_t i = 0; i < rewritten.size(); ++i) quadword_loop.push_back(rewritten[i]);
  const auto quadword_setup = [](ThreadState* t) {
    t->VMX[2].value[0] = 0x38A50000ull << 32 | kNop;
    t->VMX[2].value[1] = uint64_t{kNop} << 32 | 0x4BFFFEF4;
    t->VMX[3].value[0] = 1ull << 32;
    t->VMX[3].value[1] = 0;
    t->GPR[23].value = kStart;
  };
  const Case cases[] = {
      // addi r7,r7,1; stw r7,0x100C(0); nop; addi r5,r5,0; b .-16
      {"stw from translated code", {0x38E70001, 0x90E0100C, kNop, 0x38A50000, 0x4BFFFFF0}, kMsr64},
      {"stw from translated code, 32-bit mode", {0x38E70001, 0x90E0100C, kNop, 0x38A50000, 0x4BFFFFF0}, kMsr32},
      // addis r6,r6,0x100; li r23,0x100C; stwbrx r6,0,r23; addi r5,r5,0; b .-16
      {"stwbrx run in place", {0x3CC60100, 0x3AE0100C, 0x7CC0BD2C, 0x38A50000, 0x4BFFFFF0}, kMsr64},
      {"stvx on the vector road", quadword_loop, kMsr64 | kFpVec, quadword_setup},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<uint32_t>& words = c.words;
    // r7 and r6 start as the word the loop rewrites (r6 byte-reversed).
    auto run = [&](int32_t mode) {
      Rig rig;
      rig.start();
      ThreadState* t = rig.thread();
      Machine_Set_Cycle_Limit(rig.machine(), ~0ull);
      Sim_StopWord = 0;
      for (size_t i = 0; i < words.size(); ++i)
        Write_Mapped_Memory_Reg(t->memory_client, kStart + 4 * i, 4, words[i], MEM_ACCESS_STORE, 0);
      t->MSR.value = c.msr;
      t->PC.value = kStart;
      t->GPR[5].value = 0;
      t->GPR[6].value = 0x0000A538;
      t->GPR[7].value = 0x38A50000;
      if (c.setup) c.setup(t);
      rig.machine()->mode = mode;
      t->instruction_limit = 4000;
      for (int chunks = 0; t->instruction_count < 4000 && chunks < 100000; ++chunks) {
        Sim_StopWord = 0;
        Run_Chunk(t);
      }
      Sim_StopWord = 0;
      uint64_t word = 0;
      Read_Memory_Reg(t->memory_client, kStart + 12, 4, &word, MEM_ACCESS_LOAD, 0);
      return std::vector<uint64_t>{t->GPR[5].value, t->GPR[6].value, t->GPR[7].value, t->PC.value,
                                   t->instruction_count, word};
    };
    const auto want = run(SIM_MODE_SIMPLE);
    const uint64_t faults = jit_faults_taken();
    const uint32_t writes = turbo_exit_count(EXIT_WRITE), unknown = turbo_exit_count(EXIT_UNKNOWN);
    const uint64_t freed = xframe_counters().freed_xflush;
    const auto got = run(SIM_MODE_TURBO);
    EXPECT_EQ(got, want);
    EXPECT_GT(want[0], 1000u);  // the rewritten word ran with its new immediates
    EXPECT_EQ(jit_faults_taken(), faults);
    EXPECT_GT(turbo_exit_count(EXIT_WRITE) + turbo_exit_count(EXIT_UNKNOWN), writes + unknown);
    EXPECT_GT(xframe_counters().freed_xflush, freed);
  }
}

// A store that reaches a page holding translations is written by the slow
// path, which drops them with its "Dropping xlate" line; the page is built
// again only when it runs again.
TEST(TurboInPlace, TheSlowPathsStoreDropsThePageWithItsLine) {
  const std::vector<uint32_t> words = {0x90E0100C, kNop, kNop, kNop, kNop, 0x4BFFFFF0};  // stw r7,0x100C(0) ... b .-16
  Rig rig;
  rig.start();
  ThreadState* t = rig.thread();
  Machine_Set_Cycle_Limit(rig.machine(), ~0ull);
  Sim_StopWord = 0;
  for (size_t i = 0; i < words.size(); ++i)
    Write_Mapped_Memory_Reg(t->memory_client, kStart + 4 * i, 4, words[i], MEM_ACCESS_STORE, 0);
  t->MSR.value = kMsr64;
  t->GPR[7].value = kNop;
  rig.machine()->mode = SIM_MODE_TURBO;
  // Map the page, translate it, then run it from its store.
  t->PC.value = kStart + 4;
  for (int i = 0; i < 4; ++i) Run_Chunk(t);
  t->PC.value = kStart;
  const uint64_t made = xframe_counters().made;
  EXPECT_EQ(turbo_run(t, 100), 0u);
  EXPECT_EQ(t->translator_exit_reason, EXIT_WRITE);
  EXPECT_EQ(t->PC.value, kStart);
  EXPECT_EQ(t->emat_fill_request, 2u);
  {
    // The chunk runner's call leaves at once; its slow step stores.
    loop_test::Flags flags({DEBUG_TURBO});
    pell_test::MessageCapture capture;
    t->instruction_limit = t->instruction_count + 1;
    Run_Chunk(t);
    EXPECT_TRUE(capture.contains("Dropping xlate for 0x0000000000001000")) << capture.text();
  }
  EXPECT_EQ(t->PC.value, kStart + 4);
  EXPECT_EQ(xframe_counters().made, made);
  Sim_StopWord = 0;
  t->instruction_limit = ~0ull;
  EXPECT_EQ(turbo_run(t, 20), 20u);
  EXPECT_EQ(xframe_counters().made, made + 1);
}

}  // namespace
