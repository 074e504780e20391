// The fast interpreter against the functional mode: seeded random
// instruction streams run in SIMPLE and in FAST mode end with the same
// registers, CR, XER and scratch memory and the same instruction count and
// cycles; a table of exits leaves the thread as it was and names the map
// miss; and the edge cases of the counts, pages and widths.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "common/emat/emat.h"
#include "common/machines/machine/generic_machine.h"
#include "common/mmdevice/maps/memory_map.h"
#include "common/mmdevice/maps/sim_memory.h"
#include "common/processor/core/decode/decoder.h"
#include "common/processor/core/storage/reservation.h"
#include "common/utils/debug_flags.h"
#include "common/utils/watch.h"
#include "tests/support/message_capture.h"
#include "common/machines/record/simulation_modes.h"
#include "common/processor/core/registers/msr.h"
#include "common/processor/core/run/run_control.h"
#include "common/turbo/fast_inc.h"
#include "common/turbo/fast_interp.h"
#include "tests/unit/processor/loop_test_support.h"

namespace {

using loop_test::Rig;

constexpr uint64_t kStart = 0x100;        // every thread's first PC
constexpr uint64_t kScratch = 0x20000;    // two pages of data the streams load and store
constexpr uint64_t kScratchBytes = 0x2000;
constexpr uint64_t kMsr64 = 0x9000000000000000ull;  // SF, HV: real mode
constexpr uint64_t kMsr32 = 0x1000000000000000ull;  // HV alone
constexpr uint32_t kNopWord = 0x60000000;           // ori 0,0,0

// ---- Encodings.
constexpr uint32_t D(uint32_t op, uint32_t rt, uint32_t ra, int32_t d) {
  return (op << 26) | (rt << 21) | (ra << 16) | (static_cast<uint32_t>(d) & 0xFFFF);
}
constexpr uint32_t X(uint32_t op, uint32_t rt, uint32_t ra, uint32_t rb, uint32_t xo, uint32_t rc = 0) {
  return (op << 26) | (rt << 21) | (ra << 16) | (rb << 11) | (xo << 1) | rc;
}
constexpr uint32_t Spr(uint32_t xo, uint32_t rt, uint32_t spr) {
  return X(31, rt, spr & 31, (spr >> 5) & 31, xo);
}
uint32_t Bc(uint32_t bo, uint32_t bi, int32_t bd, uint32_t lk = 0) {
  return (16u << 26) | (bo << 21) | (bi << 16) | (static_cast<uint32_t>(bd) & 0xFFFC) | lk;
}
uint32_t Rlw(uint32_t op, uint32_t rs, uint32_t ra, uint32_t sh, uint32_t mb, uint32_t me, uint32_t rc) {
  return (op << 26) | (rs << 21) | (ra << 16) | (sh << 11) | (mb << 6) | (me << 1) | rc;
}
uint32_t Md(uint32_t rs, uint32_t ra, uint32_t sh, uint32_t mb, uint32_t xo, uint32_t rc) {
  return (30u << 26) | (rs << 21) | (ra << 16) | ((sh & 31) << 11) | ((mb & 31) << 6) | (mb & 32) | (xo << 2) |
         ((sh >> 5) << 1) | rc;
}
// rldcl (xo 8) and rldcr (xo 9): the mask bound in the same split field as Md.
uint32_t Mds(uint32_t rs, uint32_t ra, uint32_t rb, uint32_t mb, uint32_t xo, uint32_t rc) {
  return (30u << 26) | (rs << 21) | (ra << 16) | (rb << 11) | ((mb & 31) << 6) | (mb & 32) | (xo << 1) | rc;
}
// sradi: the shift's high bit sits beside Rc.
uint32_t Sradi(uint32_t rs, uint32_t ra, uint32_t sh, uint32_t rc) {
  return (31u << 26) | (rs << 21) | (ra << 16) | ((sh & 31) << 11) | (413u << 2) | ((sh >> 5) << 1) | rc;
}

// The decrementer's handler, for the streams that enable EE with the
// decrementer negative: it puts the decrementer far ahead and returns with
// the MSR the interrupt saved (EE on).
constexpr uint64_t kDecVector = 0x900;
constexpr uint32_t kDecHandler[] = {
    D(15, 22, 0, 0x7FFF),  // lis r22,0x7FFF
    Spr(467, 22, 22),      // mtdec r22
    0x4C000024,            // rfid
};

// The handlers of the vector streams: the VMX-unavailable one turns
// MSR[VEC] on in the saved MSR and returns to the instruction; the assist
// one (a denormal operand with VSCR[NJ] clear) returns past it.
constexpr uint64_t kVmxUnavailableVector = 0xF20;
constexpr uint32_t kVmxUnavailableHandler[] = {
    Spr(339, 20, 27),        // mfsrr1 r20
    D(25, 20, 20, 0x0200),   // oris r20,r20,MSR[VEC]
    Spr(467, 20, 27),        // mtsrr1 r20
    0x4C000024,              // rfid
};
constexpr uint64_t kVmxAssistVector = 0x1600;
constexpr uint32_t kVmxAssistHandler[] = {
    Spr(339, 20, 26),        // mfsrr0 r20
    D(14, 20, 20, 4),        // addi r20,r20,4
    Spr(467, 20, 26),        // mtsrr0 r20
    0x4C000024,              // rfid
};

// The state the streams are compared on.
struct State {
  uint64_t gpr[32], fpr[32], vr[32][2], lr, ctr, xer, pc, count, cycles, srr0, srr1, dar, msr;
  uint32_t cr, dsisr, fpscr, vscr, fpr_rep[32];
  std::vector<uint8_t> scratch;
};

// One machine running one program from kStart: registers set, the program
// and scratch written, then run in a mode.
class Stream {
 public:
  Stream(const std::vector<uint32_t>& words, const uint64_t (&regs)[32], uint64_t msr, const std::vector<uint8_t>& data,
         uint32_t vscr = 0x00010000)
      : end_(kStart + 4 * words.size()) {
    rig_.start();
    ThreadState* t = rig_.thread();
    Machine_Set_Cycle_Limit(rig_.machine(), ~0ull);
    Sim_StopWord = 0;
    for (size_t i = 0; i < words.size(); ++i) Write(kStart + 4 * i, 4, words[i]);
    for (size_t i = 0; i < sizeof kDecHandler / sizeof kDecHandler[0]; ++i)
      Write(kDecVector + 4 * i, 4, kDecHandler[i]);
    for (size_t i = 0; i < sizeof kVmxUnavailableHandler / sizeof kVmxUnavailableHandler[0]; ++i)
      Write(kVmxUnavailableVector + 4 * i, 4, kVmxUnavailableHandler[i]);
    for (size_t i = 0; i < sizeof kVmxAssistHandler / sizeof kVmxAssistHandler[0]; ++i)
      Write(kVmxAssistVector + 4 * i, 4, kVmxAssistHandler[i]);
    for (size_t i = 0; i < data.size(); ++i) Write(kScratch + i, 1, data[i]);
    for (int r = 0; r < 32; ++r) t->GPR[r].value = regs[r];
    for (int r = 0; r < 32; ++r) t->FPR[r].value = regs[31 - r];
    // VR n: GPRs n and n + 7 (mod 32), the operand edges among them.
    for (int r = 0; r < 32; ++r) {
      t->VMX[r].value[0] = regs[r];
      t->VMX[r].value[1] = regs[(r + 7) % 32];
    }
    t->VSCR.value = vscr;
    t->MSR.value = msr;
    t->PC.value = kStart;
  }
  ThreadState* thread() const { return rig_.thread(); }
  Rig& rig() { return rig_; }

  // SIMPLE mode until the PC leaves the program (at most `cap` instructions).
  void Run_Simple(uint64_t cap) {
    ThreadState* t = rig_.thread();
    rig_.machine()->mode = SIM_MODE_SIMPLE;
    while (t->PC.value != end_ && t->instruction_count < cap) Run_Chunk(t);
  }
  // A mode until the thread has executed `count` instructions in all.
  void Run_To(int32_t mode, uint64_t count) {
    ThreadState* t = rig_.thread();
    rig_.machine()->mode = mode;
    t->instruction_limit = count;
    for (int chunks = 0; t->instruction_count < count && chunks < 1000000; ++chunks) {
      Sim_StopWord = 0;
      Run_Chunk(t);
    }
    Sim_StopWord = 0;
    t->instruction_limit = ~0ull;
  }
  State Capture() {
    ThreadState* t = rig_.thread();
    State s{};
    for (int r = 0; r < 32; ++r) s.gpr[r] = t->GPR[r].value;
    for (int r = 0; r < 32; ++r) s.fpr[r] = t->FPR[r].value;
    for (int r = 0; r < 32; ++r) s.fpr_rep[r] = t->after_fpr[r];
    s.fpscr = t->FPSCR.value;
    for (int r = 0; r < 32; ++r) {
      s.vr[r][0] = t->VMX[r].value[0];
      s.vr[r][1] = t->VMX[r].value[1];
    }
    s.vscr = t->VSCR.value;
    s.lr = t->LR.value;
    s.ctr = t->CTR.value;
    s.xer = t->XER.value;
    s.cr = t->CR.value;
    s.pc = t->PC.value;
    s.srr0 = t->SRR0.value;
    s.srr1 = t->SRR1.value;
    s.dar = t->DAR.value;
    s.dsisr = t->DSISR.value;
    s.msr = t->MSR.value;
    s.count = t->instruction_count;
    s.cycles = Machine_Current_Cycles(rig_.machine());
    for (uint64_t i = 0; i < kScratchBytes; ++i) {
      uint64_t v = 0;
      Read_Memory_Reg(t->memory_client, kScratch + i, 1, &v, MEM_ACCESS_LOAD, 0);
      s.scratch.push_back(static_cast<uint8_t>(v));
    }
    return s;
  }
  uint64_t end() const { return end_; }

 private:
  void Write(uint64_t address, int length, uint64_t value) {
    Write_Mapped_Memory_Reg(rig_.thread()->memory_client, address, length, value, MEM_ACCESS_STORE, 0);
  }
  Rig rig_;
  uint64_t end_;
};

std::string Differences(const State& a, const State& b) {
  std::string out;
  char line[160];
  auto add = [&](const char* what, uint64_t x, uint64_t y) {
    if (x == y) return;
    std::snprintf(line, sizeof line, "  %s: SIMPLE 0x%016llX, FAST 0x%016llX\n", what, static_cast<unsigned long long>(x),
                  static_cast<unsigned long long>(y));
    out += line;
  };
  for (int r = 0; r < 32; ++r) add(("r" + std::to_string(r)).c_str(), a.gpr[r], b.gpr[r]);
  for (int r = 0; r < 32; ++r) add(("f" + std::to_string(r)).c_str(), a.fpr[r], b.fpr[r]);
  for (int r = 0; r < 32; ++r) add(("f" + std::to_string(r) + " representation").c_str(), a.fpr_rep[r], b.fpr_rep[r]);
  add("fpscr", a.fpscr, b.fpscr);
  for (int r = 0; r < 32; ++r) {
    add(("v" + std::to_string(r) + " high").c_str(), a.vr[r][0], b.vr[r][0]);
    add(("v" + std::to_string(r) + " low").c_str(), a.vr[r][1], b.vr[r][1]);
  }
  add("vscr", a.vscr, b.vscr);
  add("lr", a.lr, b.lr);
  add("ctr", a.ctr, b.ctr);
  add("xer", a.xer, b.xer);
  add("cr", a.cr, b.cr);
  add("pc", a.pc, b.pc);
  add("srr0", a.srr0, b.srr0);
  add("srr1", a.srr1, b.srr1);
  add("dar", a.dar, b.dar);
  add("dsisr", a.dsisr, b.dsisr);
  add("msr", a.msr, b.msr);
  add("instructions", a.count, b.count);
  add("cycles", a.cycles, b.cycles);
  for (size_t i = 0; i < a.scratch.size(); ++i)
    if (a.scratch[i] != b.scratch[i]) {
      add(("scratch+" + std::to_string(i)).c_str(), a.scratch[i], b.scratch[i]);
      break;
    }
  return out;
}

// ---------------------------------------------------------------------------
// The random streams.

class Generator {
 public:
  // With `translator_forms`, a third of the additions are the forms the
  // translator builds itself: the indexed update loads and stores, lhau, the
  // register rotates, sradi, the doubleword divides, mulhwu, tdi and the MSR
  // moves with rfid.
  // With `fp_forms`, half of them are floating-point arithmetic, compares,
  // sign moves and conversions in both precisions, the single and indexed
  // FP loads and stores, and FPSCR bit settings (enables, NI, rounding).
  // With `vmx_forms`, half of them are vector instructions: any word of a
  // register-only vector record (arithmetic, logical, permute, splat,
  // compare, the FP ones, mfvscr, lvsl, lvsr), the quadword loads and
  // stores, mtvscr, and MSR[VEC] turned off (the next vector word takes the
  // VMX-unavailable interrupt, whose handler turns it on again).
  explicit Generator(uint64_t seed, bool translator_forms = false, bool fp_forms = false, bool vmx_forms = false)
      : state_(seed * 0x9E3779B97F4A7C15ull + 1),
        translator_forms_(translator_forms),
        fp_forms_(fp_forms),
        vmx_forms_(vmx_forms) {}
  uint64_t Next() {
    state_ ^= state_ << 13;
    state_ ^= state_ >> 7;
    state_ ^= state_ << 17;
    return state_;
  }
  uint32_t Below(uint32_t n) { return static_cast<uint32_t>(Next() % n); }

  // Operands with the edges of carries, signs and widths.
  uint64_t Operand() {
    static constexpr uint64_t kEdges[] = {0,
                                          1,
                                          ~0ull,
                                          0x7FFFFFFFull,
                                          0x80000000ull,
                                          0xFFFFFFFFull,
                                          0x100000000ull,
                                          0x100000001ull,
                                          0xFFFFFFFFFFFFull,
                                          0x0000FFFFFFFFFFFFull + 0x1000000000000ull,
                                          0x8000000000000000ull,
                                          0x7FFFFFFFFFFFFFFFull,
                                          0xFFFFFFull,
                                          0xFFFFFFFF80000000ull};
    return Below(3) ? kEdges[Below(sizeof kEdges / sizeof kEdges[0])] : Next();
  }

  // Registers the streams compute with; r1 and r2 are the scratch bases and
  // never written, r16..r31 are free for anything.
  uint32_t Reg() { return 3 + Below(13); }

  // A program of about n instructions that ends at its last word.
  std::vector<uint32_t> Program(int n) {
    std::vector<uint32_t> p;
    while (static_cast<int>(p.size()) < n) Add(p);
    return p;
  }

 private:
  void Add(std::vector<uint32_t>& p) {
    if (translator_forms_ && Below(3) == 0) return Add_Translator_Form(p);
    if (fp_forms_ && Below(2) == 0) return Add_FP_Form(p);
    if (vmx_forms_ && Below(2) == 0) return Add_VMX_Form(p);
    const uint32_t rt = Reg(), ra = Reg(), rb = Reg();
    const uint32_t rc = Below(2);
    switch (Below(17)) {
      case 0: {  // add family, with and without CR0 and carries
        static constexpr uint32_t kXo[] = {266, 40, 104, 10, 138, 202, 234, 8, 136, 235, 233, 75, 11, 491, 459, 489, 457,
                                           200, 232, 73, 9};
        p.push_back(X(31, rt, ra, rb, kXo[Below(sizeof kXo / sizeof kXo[0])], rc));
        break;
      }
      case 1: {  // immediates
        static constexpr uint32_t kOp[] = {14, 15, 12, 13, 8, 7, 24, 25, 26, 27, 28, 29};
        p.push_back(D(kOp[Below(sizeof kOp / sizeof kOp[0])], rt, ra, static_cast<int32_t>(Next())));
        break;
      }
      case 2: {  // logical, extend, count
        static constexpr uint32_t kXo[] = {28, 60, 444, 412, 124, 476, 316, 284, 954, 922, 986, 26, 58};
        p.push_back(X(31, rt, ra, rb, kXo[Below(sizeof kXo / sizeof kXo[0])], rc));
        break;
      }
      case 3:  // word rotates
        static constexpr uint32_t kOp[] = {20, 21, 23};
        p.push_back(Rlw(kOp[Below(3)], rt, ra, Below(32), Below(32), Below(32), rc));
        break;
      case 4:  // doubleword rotates
        p.push_back(Md(rt, ra, Below(64), Below(64), Below(4), rc));
        break;
      case 5: {  // shifts, with amounts at the edges
        static constexpr uint32_t kXo[] = {24, 536, 27, 539, 792, 794};
        static constexpr uint64_t kAmounts[] = {0, 1, 31, 32, 33, 63, 64, 65, 127};
        p.push_back(D(14, rb, 0, static_cast<int32_t>(kAmounts[Below(9)])));
        p.push_back(X(31, rt, ra, rb, kXo[Below(6)], rc));
        if (Below(2)) p.push_back(X(31, rt, ra, Below(32), 824, rc));                         // srawi
        if (Below(2)) p.push_back(X(31, rt, ra, Below(32), 413 << 1 | Below(2), rc) & ~1u);  // sradi
        break;
      }
      case 6: {  // compares into every field
        const uint32_t bf = Below(8), l = Below(2);
        switch (Below(4)) {
          case 0: p.push_back(X(31, bf << 2 | l, ra, rb, 0)); break;
          case 1: p.push_back(X(31, bf << 2 | l, ra, rb, 32)); break;
          case 2: p.push_back(D(11, bf << 2 | l, ra, static_cast<int32_t>(Next()))); break;
          default: p.push_back(D(10, bf << 2 | l, ra, static_cast<int32_t>(Next()))); break;
        }
        break;
      }
      case 7: {  // CR moves and logic
        switch (Below(5)) {
          case 0: p.push_back(X(19, Below(8) << 2, Below(8) << 2, 0, 0)); break;         // mcrf
          case 1: p.push_back(X(19, Below(32), Below(32), Below(32), 193)); break;       // crxor
          case 2: p.push_back(X(19, Below(32), Below(32), Below(32), 449)); break;       // cror
          case 3: p.push_back(X(31, rt, 0, 0, 19)); break;                               // mfcr
          default: p.push_back(X(31, rt, Below(16), Below(16) << 1, 144)); break;  // mtcrf
        }
        break;
      }
      case 8: {  // LR, CTR and XER moves
        static constexpr uint32_t kSpr[] = {1, 8, 9};
        p.push_back(Spr(Below(2) ? 339 : 467, rt, kSpr[Below(3)]));
        break;
      }
      case 9: {  // forward conditional branches of every BO class
        // CTR of 0, 1, 2, 0x100000000 or 0x100000001.
        const uint32_t pick = Below(5);
        p.push_back(D(14, 16, 0, static_cast<int32_t>(pick < 3 ? pick : 1)));
        if (pick >= 3) p.push_back(Md(16, 16, 32, 31, 1, 0));  // sldi r16,r16,32
        if (pick == 4) p.push_back(D(24, 16, 16, 1));          // ori r16,r16,1
        p.push_back(Spr(467, 16, 9));                          // mtctr r16
        const uint32_t skip = 1 + Below(3);
        p.push_back(Bc(Below(32), Below(32), static_cast<int32_t>(4 * (skip + 1)), Below(2)));
        for (uint32_t i = 0; i < skip; ++i) p.push_back(D(14, 17, 17, 1));
        break;
      }
      case 10: {  // bclr and bcctr to a forward address
        const bool ctr = Below(2);
        p.push_back(0x48000005);                 // bl .+4
        p.push_back(Spr(339, 16, 8));            // mflr r16
        p.push_back(D(14, 16, 16, 20));          // addi r16,r16,20: past the next word
        p.push_back(Spr(467, 16, ctr ? 9 : 8));  // mtctr / mtlr r16
        const uint32_t bo = ctr ? (Below(2) ? 20 : 4 + 8 * Below(2)) : Below(32);
        p.push_back(X(19, bo, Below(32), 0, ctr ? 528 : 16, Below(2)));
        p.push_back(D(14, 17, 17, 1));
        break;
      }
      case 11: {  // loads of every size and update form, aligned or not
        static constexpr uint32_t kD[] = {32, 33, 34, 35, 40, 41, 42};
        static constexpr uint32_t kX[] = {23, 87, 119, 279, 343, 341, 534, 21};
        const uint32_t base = 1 + Below(2);
        const int32_t disp = static_cast<int32_t>(Below(2) ? Below(24) : 4 * Below(6)) - 8;
        if (Below(2)) {
          const uint32_t op = kD[Below(7)];
          p.push_back(D(14, 18, base, disp));  // r18: the update base
          p.push_back(D(op, rt, (op & 1) ? 18 : base, disp));
        } else if (Below(2)) {
          p.push_back(D(14, 18, base, 0));
          p.push_back(D(14, 19, 0, disp));
          const uint32_t xo = kX[Below(8)];
          p.push_back(X(31, rt, xo == 119 ? 18 : base, 19, xo));
        } else {  // ld, ldu, lwa
          p.push_back(D(14, 18, base, 0));
          p.push_back(D(58, rt, 18, disp & ~3) | Below(3));
        }
        break;
      }
      case 12: {  // stores of every size and update form
        static constexpr uint32_t kD[] = {36, 37, 38, 39, 44, 45};
        static constexpr uint32_t kX[] = {151, 183, 215, 407, 662, 149, 181};
        const uint32_t base = 1 + Below(2);
        const int32_t disp = static_cast<int32_t>(Below(2) ? Below(24) : 4 * Below(6)) - 8;
        if (Below(2)) {
          const uint32_t op = kD[Below(6)];
          p.push_back(D(14, 18, base, 0));
          p.push_back(D(op, rt, (op & 1) ? 18 : base, disp));
        } else if (Below(2)) {
          p.push_back(D(14, 18, base, 0));
          p.push_back(D(14, 19, 0, disp));
          const uint32_t xo = kX[Below(7)];
          p.push_back(X(31, rt, (xo == 183 || xo == 181) ? 18 : base, 19, xo));
        } else {  // std, stdu
          p.push_back(D(14, 18, base, 0));
          p.push_back(D(62, rt, 18, disp & ~3) | Below(2));
        }
        break;
      }
      case 13: {  // reserving pairs
        const uint32_t base = 1 + Below(2);
        p.push_back(D(14, 18, base, 8 * static_cast<int32_t>(Below(4))));
        p.push_back(X(31, rt, 0, 18, Below(2) ? 20 : 84));
        if (Below(3)) p.push_back(D(14, 18, 18, 128 * static_cast<int32_t>(Below(2))));
        p.push_back(X(31, rb, 0, 18, Below(2) ? 150 : 214, 1));
        break;
      }
      case 14: {  // multiple, string, dcbz
        const uint32_t base = 1 + Below(2);
        switch (Below(5)) {
          case 0: p.push_back(D(46, 24 + Below(8), base, 4 * static_cast<int32_t>(Below(8)) - 16)); break;
          case 1: p.push_back(D(47, 24 + Below(8), base, 4 * static_cast<int32_t>(Below(8)) - 16)); break;
          case 2: p.push_back(X(31, 24 + Below(4), base, 4 + 4 * Below(2), 597)); break;
          case 3: p.push_back(X(31, 24 + Below(4), base, 4 + 4 * Below(2), 725)); break;
          default: p.push_back(X(31, 0, base, 0, 1014)); break;
        }
        break;
      }
      case 15: {  // doubleword FP moves, fmr, the cache lookups (some misaligned) and lwsync
        const uint32_t base = 1 + Below(2), fr = Below(32);
        const int32_t disp = 8 * static_cast<int32_t>(Below(3)) - 8;
        switch (Below(6)) {
          case 0:
          case 1: {
            static constexpr uint32_t kOps[] = {50, 51, 54, 55};  // lfd, lfdu, stfd, stfdu
            const uint32_t op = kOps[Below(4)];
            p.push_back(D(14, 18, base, 0));  // r18: the update base
            p.push_back(D(op, fr, (op & 1) ? 18 : base, disp));
            break;
          }
          case 2: p.push_back(X(63, fr, 0, Below(32), 72)); break;  // fmr
          case 3: {
            static constexpr uint32_t kXo[] = {54, 86, 278, 246, 982};  // dcbst dcbf dcbt dcbtst icbi
            p.push_back(D(14, 16, 0, disp + static_cast<int32_t>(Below(4))));
            p.push_back(X(31, 0, base, 16, kXo[Below(5)]));
            break;
          }
          default: p.push_back(0x7C2004AC); break;  // lwsync
        }
        break;
      }
      default: {  // traps that never fire, the sync forms, or fmr-free no-ops
        switch (Below(3)) {
          case 0: p.push_back(D(3, 0, ra, static_cast<int32_t>(Next()))); break;  // twi 0: never traps
          case 1: p.push_back(X(31, 0x18, ra, ra, 4)); break;  // tw lgt|llt of equal operands: no trap
          default: p.push_back(Below(2) ? 0x7C0004AC : 0x4C00012C); break;  // sync, isync
        }
        break;
      }
    }
  }

  // Every form valid: the update loads take r18 as RA, never 0 nor RT; the
  // update stores too; tdi only with conditions that are false.
  void Add_Translator_Form(std::vector<uint32_t>& p) {
    const uint32_t rt = Reg(), ra = Reg(), rb = Reg();
    const uint32_t rc = Below(2);
    switch (Below(10)) {
      case 0: {  // lbzux lhzux lwzux ldux lhaux, unaligned and across the page end
        static constexpr uint32_t kXo[] = {119, 311, 55, 53, 375};
        p.push_back(D(14, 18, 1 + Below(2), 0));
        p.push_back(D(14, 19, 0, static_cast<int32_t>(Below(24)) - 8));
        p.push_back(X(31, rt, 18, 19, kXo[Below(5)]));
        break;
      }
      case 1: {  // stwux stdux stbux sthux
        static constexpr uint32_t kXo[] = {183, 181, 247, 439};
        p.push_back(D(14, 18, 1 + Below(2), 0));
        p.push_back(D(14, 19, 0, static_cast<int32_t>(Below(24)) - 8));
        p.push_back(X(31, rt, 18, 19, kXo[Below(4)]));
        break;
      }
      case 2:  // lhau
        p.push_back(D(14, 18, 1 + Below(2), 0));
        p.push_back(D(43, rt, 18, static_cast<int32_t>(Below(24)) - 8));
        break;
      case 3:  // rldcl, rldcr with amounts at the edges, rldic
        if (Below(2)) p.push_back(D(14, rb, 0, static_cast<int32_t>(Below(2) ? Below(128) : 63 + Below(3))));
        if (Below(3))
          p.push_back(Mds(rt, ra, rb, Below(64), 8 + Below(2), rc));
        else
          p.push_back(Md(rt, ra, Below(64), Below(64), 2, rc));
        break;
      case 4:  // sradi, amounts 0, 31, 32, 63 among the others
        p.push_back(Sradi(rt, ra, Below(2) ? Below(64) : 31 * Below(3) + Below(2), rc));
        break;
      case 5: {  // divdu divd divwu mulhwu mulhdu, with OE; the divisor often 0 or -1
        static constexpr uint32_t kXo[] = {457, 969, 489, 1001, 459, 971, 11, 9};
        if (Below(3) == 0) p.push_back(D(14, rb, 0, Below(2) ? 0 : -1));
        p.push_back(X(31, rt, ra, rb, kXo[Below(8)], rc));
        break;
      }
      case 6: {  // tdi against a loaded value, with only false conditions
        const int32_t a = static_cast<int16_t>(Next()), b = Below(3) ? static_cast<int16_t>(Next()) : a;
        const uint64_t ua = static_cast<uint64_t>(static_cast<int64_t>(a));
        const uint64_t ub = static_cast<uint64_t>(static_cast<int64_t>(b));
        const uint32_t holds = (a < b ? 16 : 0) | (a > b ? 8 : 0) | (a == b ? 4 : 0) | (ua < ub ? 2 : 0) |
                               (ua > ub ? 1 : 0);
        p.push_back(D(14, 20, 0, a));
        p.push_back(D(2, Below(32) & ~holds, 20, b));
        break;
      }
      case 7:  // mfmsr, and mtmsrd of what it read or of RI alone (EE stays off)
        p.push_back(X(31, rt, 0, 0, 83));
        if (Below(2)) {
          p.push_back(X(31, 20, 0, 0, 83));  // mfmsr r20
          p.push_back(X(31, 20, 0, 0, 178));  // mtmsrd r20,0
        } else {
          p.push_back(D(14, 20, 0, Below(2) ? 2 : 0));  // li r20,RI or 0
          p.push_back(X(31, 20, 1, 0, 178));            // mtmsrd r20,1
        }
        break;
      case 8: {  // the decrementer made negative, then EE turned on by mtmsrd or rfid: the interrupt follows
        p.push_back(D(14, 20, 0, -1));    // li r20,-1
        p.push_back(Spr(467, 20, 22));    // mtdec r20
        p.push_back(X(31, 21, 0, 0, 83)); // mfmsr r21
        p.push_back(D(24, 21, 21, 0x8000));  // ori r21,r21,EE
        if (Below(2)) {
          p.push_back(X(31, 21, Below(2), 0, 178));  // mtmsrd r21,L
        } else {
          p.push_back(Spr(467, 21, 27));    // mtsrr1 r21
          p.push_back(0x48000005);          // bl .+4
          p.push_back(Spr(339, 20, 8));     // mflr r20
          p.push_back(D(14, 20, 20, 16));   // addi r20,r20,16: past the rfid
          p.push_back(Spr(467, 20, 26));    // mtsrr0 r20
          p.push_back(0x4C000024);          // rfid
        }
        break;
      }
      default:  // rfid to the next word under the MSR in force
        p.push_back(0x48000005);          // bl .+4
        p.push_back(Spr(339, 20, 8));     // mflr r20
        p.push_back(D(14, 20, 20, 24));   // addi r20,r20,24: past the rfid
        p.push_back(Spr(467, 20, 26));    // mtsrr0 r20
        p.push_back(X(31, 21, 0, 0, 83)); // mfmsr r21
        p.push_back(Spr(467, 21, 27));    // mtsrr1 r21
        p.push_back(0x4C000024);          // rfid
        break;
    }
  }
  void Add_FP_Form(std::vector<uint32_t>& p) {
    const uint32_t ft = Below(32), fa = Below(32), fb = Below(32), fc = Below(32), rc = Below(2);
    switch (Below(7)) {
      case 0:
      case 1:
      case 2: {  // A-form arithmetic: fdiv fsub fadd fmul fmsub fmadd fnmsub fnmadd
        static constexpr uint32_t kXo[] = {18, 20, 21, 25, 28, 29, 30, 31};
        const uint32_t op = Below(2) ? 63 : 59;
        p.push_back((op << 26) | (ft << 21) | (fa << 16) | (fb << 11) | (fc << 6) | (kXo[Below(8)] << 1) | rc);
        break;
      }
      case 3: {  // fcmpu, frsp, fneg, fnabs, fabs, fcfid
        static constexpr uint32_t kXo[] = {0, 12, 40, 136, 264, 846};
        const uint32_t xo = kXo[Below(6)];
        p.push_back(xo == 0 ? X(63, Below(8) << 2, fa, fb, 0) : X(63, ft, 0, fb, xo, rc));
        break;
      }
      case 4:
      case 5: {  // single and indexed FP loads and stores of every update form, stfiwx; on word
        // boundaries (off one the functional mode may take an alignment interrupt), not all on
        // their own size's, some across the page end
        static constexpr uint32_t kD[] = {48, 49, 52, 53, 50, 54};
        static constexpr uint32_t kXo[] = {535, 567, 599, 631, 663, 695, 727, 759, 983};
        const uint32_t base = 1 + Below(2);
        const int32_t disp = 4 * static_cast<int32_t>(Below(6)) - 8;
        p.push_back(D(14, 18, base, 0));  // r18: the update base
        if (Below(2)) {
          const uint32_t op = kD[Below(6)];
          p.push_back(D(op, ft, (op & 1) ? 18 : base, disp));
        } else {
          const uint32_t xo = kXo[Below(9)];
          const bool update = xo == 567 || xo == 631 || xo == 695 || xo == 759;
          p.push_back(D(14, 19, 0, disp));
          p.push_back(X(31, ft, update ? 18 : base, 19, xo));
        }
        break;
      }
      default:  // mtfsfi 7 (XE, NI, RN), or mtfsb1/mtfsb0 of an enable bit (VE..XE)
        if (Below(2))
          p.push_back(X(63, 7u << 2, 0, Below(16) << 1, 134));
        else
          p.push_back(X(63, 24 + Below(5), 0, 0, Below(3) ? 70 : 38));
        break;
    }
  }

  // The encodings of the register-only vector records but mtvscr.
  static const std::vector<Decoder_Pattern>& Vector_Patterns() {
    static const std::vector<Decoder_Pattern> patterns = [] {
      std::vector<Decoder_Pattern> out;
      size_t count = 0;
      const Decoder_Pattern* all = Decoder_Patterns(&count);
      for (size_t i = 0; i < count; ++i) {
        const InstrInfo& r = InstrInfo_Static.records[all[i].index];
        if ((r.loop_bits & INSTR_LOOP_VECTOR) && (r.loop_bits & INSTR_LOOP_REGISTERS_ONLY) &&
            std::string(r.name) != "mtvscr")
          out.push_back(all[i]);
      }
      return out;
    }();
    return patterns;
  }
  void Add_VMX_Form(std::vector<uint32_t>& p) {
    const uint32_t vt = Below(32);
    switch (Below(10)) {
      case 0:
      case 1: {  // lvx lvxl stvx stvxl from r1, r2 (a page's last bytes) or an absolute address
        static constexpr uint32_t kXo[] = {103, 359, 231, 487};
        const int32_t disp = static_cast<int32_t>(Below(48)) - 8;
        const uint32_t base = Below(3);
        if (base == 0) {
          p.push_back(D(15, 19, 0, 2));  // lis r19,kScratch >> 16
          p.push_back(D(14, 19, 19, disp + 0x100));
        } else {
          p.push_back(D(14, 19, 0, disp));
        }
        p.push_back(X(31, vt, base, 19, kXo[Below(4)]));
        break;
      }
      case 2:  // mtvscr of all ones: NJ and SAT set
        p.push_back(0x10000000u | (20u << 21) | (0x1Fu << 16) | 908u);  // vspltisw v20,-1
        p.push_back(0x10000000u | (20u << 11) | 1604u);                 // mtvscr v20
        break;
      case 3:  // MSR[VEC] off
        p.push_back(X(31, 21, 0, 0, 83));        // mfmsr r21
        p.push_back(D(15, 20, 0, 0x0200));       // lis r20,MSR[VEC] >> 16
        p.push_back(X(31, 21, 21, 20, 60));      // andc r21,r21,r20
        p.push_back(X(31, 21, 0, 0, 178));       // mtmsrd r21,0
        break;
      default: {  // any word of a register-only vector record
        const std::vector<Decoder_Pattern>& patterns = Vector_Patterns();
        for (;;) {
          const Decoder_Pattern& pick = patterns[Below(static_cast<uint32_t>(patterns.size()))];
          const uint32_t word = pick.value | (static_cast<uint32_t>(Next()) & ~pick.mask);
          const InstrInfo* r = Decoder_Lookup(InstrInfo_Static.records, 0, word);
          if (r && (r->loop_bits & INSTR_LOOP_VECTOR) && std::string(r->name) != "mtvscr") {
            p.push_back(word);
            break;
          }
        }
        break;
      }
    }
  }

  uint64_t state_;
  bool translator_forms_;
  bool fp_forms_;
  bool vmx_forms_;
};

// Doubles for the FP streams' registers: normal values of both signs and
// sizes, the single range's edges (its largest, its smallest normal and
// denormal, a value in its denormal range and one below it), double
// denormals, zeros, infinities, NaNs quiet and signalling, and an integer
// beyond 2^53 for fcfid.
constexpr uint64_t kFPEdges[] = {
    0x3FF0000000000000ull, 0xC004000000000000ull, 0x3FD5555555555555ull, 0x7E37E43C8800759Cull,
    0x01A56E1FC2F8F359ull, 0x47EFFFFFE0000000ull, 0x3810000000000000ull, 0x36A0000000000000ull,
    0xB7F0000000000001ull, 0x3700000000000000ull, 0x0000000000000001ull, 0x800FFFFFFFFFFFFFull,
    0x0000000000000000ull, 0x8000000000000000ull, 0x7FF0000000000000ull, 0xFFF0000000000000ull,
    0x7FF8000000000000ull, 0x7FF4000000000001ull, 0x0020000000000001ull, 0x4330000000000001ull,
};

void Run_Stream(uint64_t seed, bool is64, bool translator_forms = false, bool fp_forms = false, bool vmx_forms = false) {
  Generator g(seed, translator_forms, fp_forms, vmx_forms);
  const std::vector<uint32_t> program = g.Program(120);
  uint64_t regs[32];
  for (uint64_t& r : regs) r = g.Operand();
  // (FPR n starts as GPR 31 - n: f0..f15 from the free GPRs.)
  if (fp_forms)
    for (int r = 16; r < 32; ++r) regs[r] = kFPEdges[g.Below(sizeof kFPEdges / sizeof kFPEdges[0])];
  regs[1] = kScratch + 0x40;
  regs[2] = kScratch + 0x1000 - 8;  // at a page's last bytes
  std::vector<uint8_t> data(kScratchBytes);
  for (uint8_t& b : data) b = static_cast<uint8_t>(g.Next());
  // Floating point on: the FP forms run (the exits table has them with it off).
  uint64_t msr = (is64 ? kMsr64 : kMsr32) | MSR_FP;
  // The vector streams: MSR[VEC] on in two seeds of three (else the first
  // vector word takes the VMX-unavailable interrupt); VSCR[NJ] clear in
  // one of four (a denormal operand of a vector FP word then takes the
  // assist interrupt).
  uint32_t vscr = 0x00010000;
  if (vmx_forms) {
    if (seed % 3 != 0) msr |= MSR_VMX;
    if (seed % 4 == 0) vscr = 0;
  }

  State want, got;
  {
    Stream simple(program, regs, msr, data, vscr);
    simple.Run_Simple(100000);
    ASSERT_EQ(simple.thread()->PC.value, simple.end())
        << "seed " << seed << (is64 ? " (64-bit)" : " (32-bit)") << ": the stream did not run to its end (SRR0 0x"
        << std::hex << simple.thread()->SRR0.value << ")";
    want = simple.Capture();
  }
  // A stream that made the decrementer negative took its interrupt (the
  // handler's mark in r22) once EE came on.
  if (std::find(program.begin(), program.end(), Spr(467, 20, 22)) != program.end()) {
    EXPECT_EQ(want.gpr[22], 0x7FFF0000u) << "seed " << seed << (is64 ? " (64-bit)" : " (32-bit)")
                                         << ": no decrementer interrupt";
  }
  {
    Stream fast(program, regs, msr, data, vscr);
    fast.Run_To(SIM_MODE_FAST, want.count);
    got = fast.Capture();
  }
  const std::string diff = Differences(want, got);
  EXPECT_TRUE(diff.empty()) << "seed " << seed << (is64 ? " (64-bit)" : " (32-bit)") << ":\n" << diff;
  // The translator too. Each stream is a machine of its own, so this also
  // shows that no page is built for a processor that went with an earlier
  // machine.
  {
    Stream turbo(program, regs, msr, data, vscr);
    turbo.Run_To(SIM_MODE_TURBO, want.count);
    const std::string turbo_diff = Differences(want, turbo.Capture());
    EXPECT_TRUE(turbo_diff.empty()) << "seed " << seed << (is64 ? " (64-bit)" : " (32-bit)") << " in TURBO:\n"
                                    << turbo_diff;
  }
}

// The functional modes charge the timing table's times: mfspr and mfmsr
// take 10 cycles, mflr, mfctr and mfcr 3, so a bulk run's budget of cycles
// holds fewer of them than its count of instructions. The cases about what
// these moves do, whose counts are instructions, make them cost one cycle
// for as long as they run (after their machine is made, whose
// configuration writes the table again).
class OneCycleMoves {
 public:
  OneCycleMoves() {
    InstrInfo* table = InstrInfo_GetTable(0);
    for (const char* name : {"mfspr", "mflr", "mfctr", "mfcr", "mfmsr", "mftb"})
      if (InstrInfo* r = InstrInfo_FindExact(table, name)) {
        saved_.push_back({r, r->cycles});
        r->cycles = 1;
      }
    ++InstrInfo_Timing_Epoch;
  }
  ~OneCycleMoves() {
    for (const auto& [r, cycles] : saved_) r->cycles = cycles;
    ++InstrInfo_Timing_Epoch;
  }
  OneCycleMoves(const OneCycleMoves&) = delete;
  OneCycleMoves& operator=(const OneCycleMoves&) = delete;

 private:
  std::vector<std::pair<InstrInfo*, uint32_t>> saved_;
};

TEST(FastInterpStreams, RandomStreamsEndAsInTheFunctionalMode) {
  const uint64_t first = std::getenv("FASTINTERP_SEED") ? std::strtoull(std::getenv("FASTINTERP_SEED"), nullptr, 0) : 1;
  for (uint64_t seed = first; seed < first + 40; ++seed) {
    Run_Stream(seed, true);
    Run_Stream(seed, false);
  }
}

// The same with the forms the translator builds itself mixed in.
TEST(FastInterpStreams, RandomStreamsWithTranslatorFormsEndAsInTheFunctionalMode) {
  const uint64_t first = std::getenv("FASTINTERP_SEED") ? std::strtoull(std::getenv("FASTINTERP_SEED"), nullptr, 0) : 1;
  for (uint64_t seed = first; seed < first + 40; ++seed) {
    Run_Stream(seed, true, true);
    Run_Stream(seed, false, true);
  }
}

// The same with floating-point code: every FP form the interpreter runs
// itself or through its routine, among FPSCR settings that make it stand
// aside; FPRs, their representations and the FPSCR end as in the
// functional mode.
TEST(FastInterpStreams, RandomFloatingPointStreamsEndAsInTheFunctionalMode) {
  const uint64_t first = std::getenv("FASTINTERP_SEED") ? std::strtoull(std::getenv("FASTINTERP_SEED"), nullptr, 0) : 1;
  for (uint64_t seed = first; seed < first + 20; ++seed) {
    Run_Stream(seed, true, false, true);
    Run_Stream(seed, false, false, true);
  }
}

// The same with vector code, MSR[VEC] on and off, VSCR[NJ] on and off:
// VRs, VSCR, CR6, the stored quadwords and the interrupts' registers end as
// in the functional mode.
TEST(FastInterpStreams, RandomVectorStreamsEndAsInTheFunctionalMode) {
  const uint64_t first = std::getenv("FASTINTERP_SEED") ? std::strtoull(std::getenv("FASTINTERP_SEED"), nullptr, 0) : 1;
  for (uint64_t seed = first; seed < first + 24; ++seed) {
    Run_Stream(seed, true, false, false, true);
    Run_Stream(seed, false, false, false, true);
  }
}

// The vector instructions the engine computes itself, each with operands
// drawn from the element edges (sign bits, all ones, shift counts past the
// word width, vperm control bytes past 31) and random words: one writing a
// fresh register, one writing its own vA, beside a saturating word the
// routine computes, under VSCR values with and without SAT and NJ, and
// with MSR[VEC] clear (the VMX-unavailable interrupt, whose handler turns
// it on). VRs, VSCR, counts, cycles, the interrupt registers and the
// statistics' vector count end as in the functional mode.
TEST(FastInterpStreams, NativeVectorHandlersEndAsInTheFunctionalMode) {
  struct Case {
    const char* name;
    uint32_t xo;  // the low 11 bits (VX-form) or 6 bits (VA-form: vC is 4)
    bool va_form;
  } cases[] = {
      {"vadduwm", 0x080, false}, {"vand", 0x404, false},  {"vor", 0x484, false},     {"vxor", 0x4C4, false},
      {"vslw", 0x184, false},    {"vsrw", 0x284, false},  {"vsraw", 0x384, false},   {"vrlw", 0x084, false},
      {"vminsw", 0x382, false},  {"vmaxsw", 0x182, false}, {"vmulouh", 0x048, false}, {"vmsumuhm", 0x26, true},
      {"vperm", 0x2B, true},
  };
  static constexpr uint32_t kEdgeWords[] = {0,          1,          0x7FFFFFFF, 0x80000000, 0xFFFFFFFF, 0x0000FFFF,
                                            0xFFFF0000, 0x0000001F, 0x00000020, 0x00000021, 0x8000FFFF, 0x1F1E1D1C};
  const auto vx = [](uint32_t vt, uint32_t va, uint32_t vb, uint32_t low) {
    return (4u << 26) | (vt << 21) | (va << 16) | (vb << 11) | low;
  };
  constexpr uint32_t kVaddsws = 0x10A21B80;  // vaddsws v5,v2,v3
  Generator g(72);
  for (const Case& c : cases) {
    const uint32_t low = c.va_form ? (4u << 6) | c.xo : c.xo;
    const std::vector<uint32_t> program = {vx(1, 2, 3, low), kVaddsws, vx(2, 2, 3, low), vx(6, 1, 2, low), kNopWord};
    const InstrInfo* record = Decoder_Lookup(InstrInfo_Static.records, 0, program[0]);
    ASSERT_NE(record, nullptr);
    ASSERT_STREQ(record->name, c.name);
    ASSERT_STREQ(fastinterp_form_name(1, fastinterp_index(program[0])), c.name);
    for (int round = 0; round < 12; ++round) {
      const bool vec = round % 4 != 3;
      const uint32_t vscr = round % 3 == 0 ? 0x00010001u : round % 3 == 1 ? 0x00010000u : 0u;
      SCOPED_TRACE(std::string(c.name) + " round " + std::to_string(round));
      uint64_t regs[32];
      for (uint64_t& r : regs) {
        const auto word = [&g]() -> uint64_t {
          return g.Below(2) ? kEdgeWords[g.Below(sizeof kEdgeWords / sizeof kEdgeWords[0])]
                            : static_cast<uint32_t>(g.Next());
        };
        r = (word() << 32) | word();
      }
      const uint64_t msr = kMsr64 | (vec ? static_cast<uint64_t>(MSR_VMX) : 0);
      State want, got;
      uint64_t want_vector_ops = 0, got_vector_ops = 0;
      {
        Stream simple(program, regs, msr, {}, vscr);
        simple.Run_Simple(1000);
        ASSERT_EQ(simple.thread()->PC.value, simple.end());
        want = simple.Capture();
        ASSERT_NE(simple.thread()->stats, nullptr);
        want_vector_ops = simple.thread()->stats->slot[PPCSTAT_VMX32_OPS];
      }
      {
        Stream fast(program, regs, msr, {}, vscr);
        fast.Run_To(SIM_MODE_FAST, want.count);
        got = fast.Capture();
        got_vector_ops = fast.thread()->stats->slot[PPCSTAT_VMX32_OPS];
      }
      EXPECT_EQ(Differences(want, got), "");
      EXPECT_EQ(got_vector_ops, want_vector_ops);
      if (!vec) {
        EXPECT_EQ(want.srr0, kStart);  // the first word took the interrupt
      }
    }
  }
}

// Any word at all, with registers that often point into the scratch pages:
// the word and the one after it end as in the functional mode, whether the
// interpreter executes the word, stops before it or the slow step takes an
// interrupt for it.
TEST(FastInterpStreams, ArbitraryWordsEndAsInTheFunctionalMode) {
  pell_test::MessageCapture quiet;  // the functional mode's warnings of invalid words
  Generator g(77);
  // Half of the words with a primary opcode the interpreter has forms of.
  static constexpr uint32_t kPrimaries[] = {2, 3, 7, 8, 10, 11, 12, 13, 14, 15, 16, 18, 19, 20, 21, 23, 24, 25,
                                            26, 27, 28, 29, 30, 31, 31, 31, 32, 33, 34, 35, 36, 37, 38, 39, 40, 41,
                                            42, 44, 45, 58, 62};
  for (int i = 0; i < 150; ++i) {
    uint32_t word = static_cast<uint32_t>(g.Next());
    if (g.Below(2)) word = (kPrimaries[g.Below(sizeof kPrimaries / sizeof kPrimaries[0])] << 26) | (word & 0x03FFFFFF);
    uint64_t regs[32];
    for (uint64_t& r : regs) r = g.Below(2) ? kScratch + g.Below(kScratchBytes) : g.Operand();
    std::vector<uint8_t> data(64);
    for (uint8_t& b : data) b = static_cast<uint8_t>(g.Next());
    const std::vector<uint32_t> program = {kNopWord, word, kNopWord, kNopWord};
    const uint64_t msr = g.Below(2) ? kMsr64 : kMsr32;
    State want, got;
    {
      Stream simple(program, regs, msr, data);
      simple.Run_To(SIM_MODE_SIMPLE, 3);
      want = simple.Capture();
    }
    {
      Stream fast(program, regs, msr, data);
      fast.Run_To(SIM_MODE_FAST, 3);
      got = fast.Capture();
    }
    const std::string diff = Differences(want, got);
    EXPECT_TRUE(diff.empty()) << "word 0x" << std::hex << word << (msr == kMsr64 ? " (64-bit)" : " (32-bit)") << ":\n"
                              << diff;
  }
}

// A store into the words about to run takes effect at their next fetch:
// the interpreter reads each word when it executes it. The first store
// finds no write page and goes the slow way; the second runs in bulk.
TEST(FastInterpStreams, CodeRewrittenJustAheadRunsAsRewritten) {
  const std::vector<uint32_t> program = {
      D(36, 4, 6, 16),  // stw r4,16(r6): the word at +16
      D(36, 8, 6, 20),  // stw r8,20(r6): the word at +20
      kNopWord,         // nop
      kNopWord,         // nop
      D(14, 3, 0, 1),   // li r3,1, rewritten to li r3,2
      D(14, 9, 0, 1),   // li r9,1, rewritten to li r9,3
  };
  uint64_t regs[32] = {};
  regs[4] = D(14, 3, 0, 2);
  regs[8] = D(14, 9, 0, 3);
  regs[6] = kStart;
  for (int32_t mode : {SIM_MODE_SIMPLE, SIM_MODE_FAST}) {
    SCOPED_TRACE(mode == SIM_MODE_FAST ? "FAST" : "SIMPLE");
    Stream s(program, regs, kMsr64, {});
    s.Run_To(mode, program.size());
    EXPECT_EQ(s.thread()->PC.value, s.end());
    EXPECT_EQ(s.thread()->GPR[3].value, 2u);
    EXPECT_EQ(s.thread()->GPR[9].value, 3u);
  }
}

// ---------------------------------------------------------------------------
// One thread driven a step at a time: the engine called directly, and the
// functional mode's single steps.

class Direct {
 public:
  Direct(const std::vector<uint32_t>& words, uint64_t msr, uint64_t start = kStart, const pell_test::Keys& keys = {})
      : rig_(keys) {
    rig_.start();
    t_ = rig_.thread();
    Machine_Set_Cycle_Limit(rig_.machine(), ~0ull);
    Sim_StopWord = 0;
    for (size_t i = 0; i < words.size(); ++i)
      Write_Mapped_Memory_Reg(t_->memory_client, start + 4 * i, 4, words[i], MEM_ACCESS_STORE, 0);
    t_->MSR.value = msr;
    t_->PC.value = start;
  }
  ThreadState* t() const { return t_; }
  ProcessorState* cpu() const { return rig_.cpu(); }
  GenericMachine* machine() const { return rig_.machine(); }
  bool is64() const { return (t_->MSR.value & MSR_SF) != 0; }
  // The remaining count of a bulk run of n.
  int32_t Engine(int32_t n) { return fastinterp_engine(t_, n, is64() ? 1 : 0); }
  // One instruction the functional mode's way.
  void Slow() {
    rig_.machine()->mode = SIM_MODE_SIMPLE;
    Run_Chunk(t_);
  }
  // The first instruction (a no-op) the slow way after a bulk run found no
  // fetch page: the page is in the map from now on.
  void Warm() {
    t_->emat_fill_request = 0;
    ASSERT_EQ(Engine(1), 1);
    ASSERT_EQ(t_->emat_fill_request, 3u);
    Slow();
  }
  uint64_t Word(uint64_t address, int length) {
    uint64_t v = 0;
    Read_Memory_Reg(t_->memory_client, address, length, &v, MEM_ACCESS_LOAD, 0);
    return v;
  }

 private:
  Rig rig_;
  ThreadState* t_;
};

constexpr uint32_t kNop = 0x60000000;

// The rig of the run tests below: `words` after a first no-op that warms
// the page, and GPR3 = 7 (their divides' divisor).
struct Warmed : Direct {
  static std::vector<uint32_t> After_A_Nop(const std::vector<uint32_t>& words) {
    std::vector<uint32_t> all{kNop};
    all.insert(all.end(), words.begin(), words.end());
    return all;
  }
  explicit Warmed(const std::vector<uint32_t>& words) : Direct(After_A_Nop(words), kMsr64) {
    Warm();
    t()->GPR[3].value = 7;
  }
};

struct Regs {
  uint64_t gpr[32], lr, ctr, xer, pc, srr0, srr1, dar;
  uint32_t cr, dsisr;
  bool operator==(const Regs& o) const {
    for (int r = 0; r < 32; ++r)
      if (gpr[r] != o.gpr[r]) return false;
    return lr == o.lr && ctr == o.ctr && xer == o.xer && pc == o.pc && cr == o.cr && srr0 == o.srr0 &&
           srr1 == o.srr1 && dar == o.dar && dsisr == o.dsisr;
  }
};
Regs Snapshot(const ThreadState* t) {
  Regs r{};
  for (int i = 0; i < 32; ++i) r.gpr[i] = t->GPR[i].value;
  r.lr = t->LR.value;
  r.ctr = t->CTR.value;
  r.xer = t->XER.value;
  r.pc = t->PC.value;
  r.cr = t->CR.value;
  r.srr0 = t->SRR0.value;
  r.srr1 = t->SRR1.value;
  r.dar = t->DAR.value;
  r.dsisr = t->DSISR.value;
  return r;
}

// Every exit condition: the instruction is not executed (registers and the
// scratch word as before, the PC naming it), the map-miss kind is the
// stated one, and the slow step that follows leaves what the functional
// mode leaves, interrupt registers included.
TEST(FastInterpExits, AnExitLeavesTheThreadAsItWasAndTheSlowStepFinishesTheJob) {
  struct Case {
    const char* what;
    uint32_t word;
    uint32_t kind;
    uint64_t r3, r4;
  } cases[] = {
      {"outside the set (mulhd.)", X(31, 5, 3, 4, 73, 1), 0, 7, 9},
      {"an OE form (addo)", X(31, 5, 3, 4, 266 | 512), 0, 7, 9},
      {"a record form outside the set (mullw.)", X(31, 5, 3, 4, 235, 1), 0, 7, 9},
      {"an SPR outside the list (SDR1)", Spr(339, 5, 25), 0, 7, 9},
      {"mtspr of the read-only PVR", Spr(467, 3, 287), 0, 7, 9},
      {"fmr with MSR[FP] clear", X(63, 1, 0, 2, 72), 0, 7, 9},
      {"fmr.", X(63, 1, 0, 2, 72, 1), 0, 7, 9},
      {"lfd with MSR[FP] clear", D(50, 1, 3, 0), 0, kScratch, 9},
      {"stfdu with MSR[FP] clear", D(55, 1, 3, 8), 0, kScratch, 9},
      {"vaddubm with MSR[VEC] clear", 0x10A32000, 0, 7, 9},
      {"vcmpequw. with MSR[VEC] clear", 0x10A32486, 0, 7, 9},
      {"lvsl with MSR[VEC] clear", X(31, 5, 3, 4, 6), 0, 7, 9},
      {"lvx with MSR[VEC] clear", X(31, 5, 0, 3, 103), 0, kScratch, 9},
      {"stvxl with MSR[VEC] clear", X(31, 5, 0, 3, 487), 0, kScratch, 9},
      {"a trap whose condition holds (tweq)", X(31, 4, 3, 3, 4), 0, 7, 9},
      {"a trap immediate that holds (tdi 31)", D(2, 31, 3, 0), 0, 7, 9},
      {"a misaligned lwz", D(32, 5, 3, 2), 0, kScratch, 9},
      {"a misaligned ld", D(58, 5, 3, 4), 0, kScratch, 9},
      {"a load from a page the map lacks", D(32, 5, 3, 0), 1, kScratch, 9},
      {"a store to a page the map lacks", D(36, 4, 3, 0), 2, kScratch, 9},
      {"dcbf to a page the map lacks", X(31, 0, 3, 0, 86), 1, kScratch, 0},
      {"dcbst to a page the map lacks", X(31, 0, 3, 4, 54), 1, kScratch, 0},
      {"dcbz to a page the map lacks", X(31, 0, 3, 4, 1014), 2, kScratch + 0x50, 0},
      {"dcbt with a TH field", X(31, 8, 3, 4, 278), 0, kScratch, 0},
      {"icbi at an address not word-aligned", X(31, 0, 3, 4, 982), 0, kScratch, 2},
      {"dcbf with the L field set", X(31, 1, 3, 4, 86), 0, kScratch, 0},
      {"lwzu with RA = RT", D(33, 3, 3, 0), 0, kScratch, 9},
      {"lwzu with RA = 0", D(33, 5, 0, 0x100), 0, kScratch, 9},
      {"stwu with RA = 0", D(37, 5, 0, 0x100), 0, kScratch, 9},
      {"lswi with NB = 6", X(31, 5, 3, 6, 597), 0, kScratch, 9},
      {"lswi with RA in the range", X(31, 3, 3, 8, 597), 0, kScratch, 9},
      {"lswi from a page the map lacks", X(31, 5, 3, 8, 597), 1, kScratch, 9},
      {"stswi at an address not word-aligned", X(31, 5, 3, 8, 725), 0, kScratch + 2, 9},
      {"lmw with RT <= RA", D(46, 3, 3, 0), 0, kScratch, 9},
      {"lmw from a page the map lacks", D(46, 28, 3, 0), 1, kScratch, 9},
      {"stmw to a page the map lacks", D(47, 28, 3, 0), 2, kScratch, 9},
      {"a misaligned lwarx", X(31, 5, 0, 3, 20), 0, kScratch + 2, 9},
      {"a misaligned ldarx", X(31, 5, 0, 3, 84), 0, kScratch + 4, 9},
      {"lwarx from a page the map lacks", X(31, 5, 0, 3, 20), 1, kScratch, 9},
      {"a misaligned stdcx.", X(31, 4, 0, 3, 214, 1), 0, kScratch + 4, 9},
      {"stwcx. to a page the map lacks", X(31, 4, 0, 3, 150, 1), 2, kScratch, 9},
      {"stwcx without the record bit", X(31, 4, 0, 3, 150, 0), 0, kScratch, 9},
      {"a decrementing bcctr", X(19, 0, 0, 0, 528), 0, 7, 9},
      {"or 10,10,10 (a no-op trigger's hint)", X(31, 10, 10, 10, 444), 0, 7, 9},
      {"or 31,31,31", X(31, 31, 31, 31, 444), 0, 7, 9},
      {"mfocrf", X(31, 5, 0x10 | 8, 0, 19), 0, 7, 9},
      {"mtocrf", X(31, 3, 0x10 | 8, 0, 144), 0, 7, 9},
      {"xori 0,0,0 (the halt request)", 0x68000000, 0, 7, 9},
      {"a branch to itself", 0x48000000, 0, 7, 9},
      {"the all-zero word", 0, 0, 7, 9},
  };
  pell_test::MessageCapture quiet;  // the slow steps' warnings of invalid forms
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::vector<uint32_t> program = {kNop, c.word, kNop};
    Regs want;
    {
      Direct simple(program, kMsr64);
      simple.t()->GPR[3].value = c.r3;
      simple.t()->GPR[4].value = c.r4;
      simple.Slow();
      simple.Slow();
      want = Snapshot(simple.t());
    }
    Direct d(program, kMsr64);
    d.t()->GPR[3].value = c.r3;
    d.t()->GPR[4].value = c.r4;
    d.Warm();
    const Regs before = Snapshot(d.t());
    const uint64_t word_before = d.Word(kScratch, 8);
    d.t()->emat_fill_request = 0;
    EXPECT_EQ(d.Engine(4), 4);
    EXPECT_TRUE(Snapshot(d.t()) == before);
    EXPECT_EQ(d.t()->PC.value, kStart + 4);
    EXPECT_EQ(d.t()->emat_fill_request, c.kind);
    EXPECT_EQ(d.Word(kScratch, 8), word_before);
    d.Slow();
    EXPECT_TRUE(Snapshot(d.t()) == want) << "pc 0x" << std::hex << d.t()->PC.value << " srr0 0x" << d.t()->SRR0.value
                                         << ", functional mode pc 0x" << want.pc << " srr0 0x" << want.srr0;
  }
}

// The FP forms run in bulk only where the functional mode would complete
// them plainly: a routine stands aside while the FPSCR enables an exception
// (with MSR[FE0,FE1] set the slow step then takes the program interrupt),
// a single store of a value in the single denormal range leaves its
// rounding to the routine. Either way the two modes end alike.
TEST(FastInterpExits, FloatingPointFormsRunInBulkOnlyWhereTheyCompletePlainly) {
  constexpr uint64_t kSNaN = 0x7FF4000000000001ull, kOne = 0x3FF0000000000000ull;
  constexpr uint64_t kInSingleDenormals = 0x3700000000000000ull;  // 2^-143
  constexpr uint32_t kVE = 0x80, kZE = 0x10;
  struct Case {
    const char* what;
    uint32_t word;  // FRT 1, FRA/FRS 2, FRB 3; RA 4 the scratch base
    uint32_t fpscr;
    uint64_t f2, f3;
    bool bulk;      // the engine runs it
  } cases[] = {
      {"fadd of an SNaN", X(63, 1, 2, 3, 21), 0, kSNaN, kOne, true},
      {"fadd of an SNaN with VE set", X(63, 1, 2, 3, 21), kVE, kSNaN, kOne, false},
      {"fdivs by zero with ZE set", X(59, 1, 2, 3, 18), kZE, kOne, 0, false},
      {"fcmpu with VE set", X(63, 0, 2, 3, 0), kVE, kOne, kOne, false},
      {"fmadd. (CR1 from the FPSCR)", X(63, 1, 2, 3, 29, 1) | (3u << 6), 0, kSNaN, kOne, true},
      {"stfs of a normal value", D(52, 2, 4, 8), 0, kOne, 0, true},
      {"stfs of a value in the single denormal range", D(52, 2, 4, 8), 0, kInSingleDenormals, 0, false},
      {"stfsx below the single denormals", X(31, 2, 4, 5, 663), 0, 0x3600000000000000ull, 0, true},
      {"lfs of a single denormal", D(48, 1, 4, 16), 0, 0, 0, true},
  };
  const uint64_t msr = kMsr64 | MSR_FP | MSR_FE0 | MSR_FE1;
  pell_test::MessageCapture quiet;  // the FP core's notes on NaN operands
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A load and a store first put the scratch page in the maps.
    const std::vector<uint32_t> program = {kNop, D(32, 9, 4, 0), D(36, 9, 4, 0), c.word, kNop};
    constexpr uint64_t kWordPc = kStart + 12;
    const auto set = [&c](Direct& d) {
      ThreadState* t = d.t();
      t->FPSCR.value = c.fpscr;
      t->FPR[2].value = c.f2;
      t->FPR[3].value = c.f3;
      t->GPR[4].value = kScratch;
      t->GPR[5].value = 12;
      Write_Mapped_Memory_Reg(t->memory_client, kScratch + 16, 4, 0x00000001, MEM_ACCESS_STORE, 0);
    };
    // What the functional mode leaves (one machine at a time).
    struct Outcome {
      uint64_t f1, pc, srr0, stored;
      uint32_t rep, fpscr, cr;
    };
    const auto outcome = [](Direct& m) {
      const ThreadState* t = m.t();
      return Outcome{t->FPR[1].value, t->PC.value, t->SRR0.value, m.Word(kScratch + 8, 8),
                     t->after_fpr[1], t->FPSCR.value, t->CR.value};
    };
    Outcome want;
    {
      Direct simple(program, msr);
      set(simple);
      for (int i = 0; i < 4; ++i) simple.Slow();
      want = outcome(simple);
    }
    Direct d(program, msr);
    set(d);
    d.Warm();
    while (d.t()->PC.value != kWordPc) {
      d.t()->emat_fill_request = 0;
      if (d.Engine(1) == 1) d.Slow();
    }
    d.t()->emat_fill_request = 0;
    const int32_t remaining = d.Engine(1);
    EXPECT_EQ(d.t()->emat_fill_request, 0u);
    if (c.bulk) {
      EXPECT_EQ(remaining, 0);
      EXPECT_EQ(d.t()->PC.value, kWordPc + 4);
    } else {
      EXPECT_EQ(remaining, 1);
      EXPECT_EQ(d.t()->PC.value, kWordPc);
      d.Slow();
    }
    const Outcome got = outcome(d);
    EXPECT_EQ(got.f1, want.f1);
    EXPECT_EQ(got.rep, want.rep);
    EXPECT_EQ(got.fpscr, want.fpscr);
    EXPECT_EQ(got.cr, want.cr);
    EXPECT_EQ(got.pc, want.pc);
    EXPECT_EQ(got.srr0, want.srr0);
    EXPECT_EQ(got.stored, want.stored);
  }
}

// The vector forms run in bulk only while MSR[VEC] is set and nothing
// watches the thread: then the routine (or the quadword handler) completes
// the word; otherwise the engine stops before it and the slow step does
// what the functional mode does (the VMX-unavailable interrupt with
// MSR[VEC] clear). Either way VRs, VSCR, CR, the PC, SRR0 and the stored
// quadword end alike.
TEST(FastInterpExits, VectorFormsRunInBulkOnlyWhileMsrVecIsSetAndNothingWatches) {
  // vT 1, vA 2, vB 3, vC 4; rA 4 the scratch base, rB 5.
  constexpr uint32_t kVaddubm = 0x10221800, kVaddsws = 0x10221B80, kVcmpequwRc = 0x10221C86;
  constexpr uint32_t kVmaddfp = 0x1022192E, kVperm = 0x1022192B, kMtvscr = 0x10002644, kMfvscr = 0x10200604;
  constexpr uint32_t kVsldoi = 0x1022196C;  // shift 5
  constexpr uint32_t kVadduwm = 0x10221880, kVmsumuhm = 0x10221926, kVsraw = 0x10221B84;
  struct Case {
    const char* what;
    uint32_t word;
    bool vec;        // MSR[VEC]
    uint32_t watch;  // a watcher of the thread
    bool bulk;       // the engine runs it
  } cases[] = {
      {"vaddubm", kVaddubm, true, 0, true},
      {"vaddsws (saturates: VSCR[SAT])", kVaddsws, true, 0, true},
      {"vcmpequw. (CR6)", kVcmpequwRc, true, 0, true},
      {"vmaddfp", kVmaddfp, true, 0, true},
      {"vperm", kVperm, true, 0, true},
      {"vsldoi", kVsldoi, true, 0, true},
      {"vadduwm", kVadduwm, true, 0, true},
      {"vmsumuhm", kVmsumuhm, true, 0, true},
      {"vsraw", kVsraw, true, 0, true},
      {"mtvscr", kMtvscr, true, 0, true},
      {"mfvscr", kMfvscr, true, 0, true},
      {"lvsr", X(31, 1, 4, 5, 38), true, 0, true},
      {"lvx", X(31, 1, 4, 5, 103), true, 0, true},
      {"lvxl", X(31, 1, 4, 5, 359), true, 0, true},
      {"stvx", X(31, 2, 4, 5, 231), true, 0, true},
      {"stvxl with rA 0", X(31, 2, 0, 4, 487), true, 0, true},
      {"lvewx (an element load)", X(31, 1, 4, 5, 71), true, 0, false},
      {"vaddubm with MSR[VEC] clear", kVaddubm, false, 0, false},
      {"vadduwm with MSR[VEC] clear", kVadduwm, false, 0, false},
      {"vperm with MSR[VEC] clear", kVperm, false, 0, false},
      {"vcmpequw. with MSR[VEC] clear", kVcmpequwRc, false, 0, false},
      {"lvx with MSR[VEC] clear", X(31, 1, 4, 5, 103), false, 0, false},
      {"stvx with MSR[VEC] clear", X(31, 2, 4, 5, 231), false, 0, false},
      {"vaddubm under the register trace", kVaddubm, true, WATCH_REGISTER_TRACE, false},
      {"vmaddfp under the register trace", kVmaddfp, true, WATCH_REGISTER_TRACE, false},
      {"vadduwm under the register trace", kVadduwm, true, WATCH_REGISTER_TRACE, false},
      {"vperm with a register trigger set", kVperm, true, WATCH_REGISTER_TRIGGER, false},
      {"vmsumuhm with a register trigger set", kVmsumuhm, true, WATCH_REGISTER_TRIGGER, false},
      {"lvx under the register trace", X(31, 1, 4, 5, 103), true, WATCH_REGISTER_TRACE, false},
      {"stvx under the register trace", X(31, 2, 4, 5, 231), true, WATCH_REGISTER_TRACE, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A load and a store first put the scratch page in the maps.
    const std::vector<uint32_t> program = {kNop, D(32, 9, 4, 0), D(36, 9, 4, 0), c.word, kNop};
    constexpr uint64_t kWordPc = kStart + 12;
    const uint64_t msr = c.vec ? kMsr64 | MSR_VMX : kMsr64;
    const auto set = [](Direct& d) {
      ThreadState* t = d.t();
      for (int r = 0; r < 5; ++r) {
        t->VMX[r].value[0] = 0x7F8000017FFFFFFFull * (r + 1);
        t->VMX[r].value[1] = 0x0102030405060708ull + 0x1111111111111111ull * r;
      }
      t->VMX[4].value[1] = 0x0001000000000001ull;  // the low word of vB for mtvscr: NJ and SAT
      t->VSCR.value = 0x00010000;
      t->GPR[4].value = kScratch;
      t->GPR[5].value = 0x1F;  // lvsr's shift; lvx and stvx align it down
      for (int i = 0; i < 48; i += 8)
        Write_Mapped_Memory_Reg(t->memory_client, kScratch + i, 8, 0xA0A1A2A3A4A5A6A7ull + i, MEM_ACCESS_STORE, 0);
    };
    struct Outcome {
      uint64_t v1[2], pc, srr0, stored[2];
      uint32_t vscr, cr;
    };
    const auto outcome = [](Direct& m) {
      const ThreadState* t = m.t();
      return Outcome{{t->VMX[1].value[0], t->VMX[1].value[1]},
                     t->PC.value,
                     t->SRR0.value,
                     {m.Word(kScratch + 16, 8), m.Word(kScratch + 24, 8)},
                     t->VSCR.value,
                     t->CR.value};
    };
    // The word and the no-op after it (the engine then stops at the
    // all-zero word past the program).
    Outcome want;
    {
      Direct simple(program, msr);
      set(simple);
      for (int i = 0; i < 5; ++i) simple.Slow();
      want = outcome(simple);
    }
    Direct d(program, msr);
    set(d);
    d.Warm();
    while (d.t()->PC.value != kWordPc) {
      d.t()->emat_fill_request = 0;
      if (d.Engine(1) == 1) d.Slow();
    }
    if (c.watch) Watch_Interest(&d.t()->watch, c.watch, 1);
    d.t()->emat_fill_request = 0;
    // (A budget of cycles enough for any of the words.)
    const int32_t remaining = d.Engine(64);
    if (c.watch) Watch_Interest(&d.t()->watch, c.watch, -1);
    EXPECT_EQ(d.t()->emat_fill_request, 0u);
    if (c.bulk) {
      EXPECT_EQ(remaining, 62);
      EXPECT_EQ(d.t()->PC.value, kWordPc + 8);
    } else {
      EXPECT_EQ(remaining, 64);
      EXPECT_EQ(d.t()->PC.value, kWordPc);
      d.Slow();
      d.Slow();
    }
    const Outcome got = outcome(d);
    EXPECT_EQ(got.v1[0], want.v1[0]);
    EXPECT_EQ(got.v1[1], want.v1[1]);
    EXPECT_EQ(got.vscr, want.vscr);
    EXPECT_EQ(got.cr, want.cr);
    EXPECT_EQ(got.pc, want.pc);
    EXPECT_EQ(got.srr0, want.srr0);
    EXPECT_EQ(got.stored[0], want.stored[0]);
    EXPECT_EQ(got.stored[1], want.stored[1]);
    // With MSR[VEC] clear the word took the VMX-unavailable interrupt, and
    // the next step the program interrupt of the empty vector.
    if (!c.vec) {
      EXPECT_EQ(want.pc, 0x700u);
      EXPECT_EQ(want.srr0, kVmxUnavailableVector);
    }
  }
}

// Vector words on both sides of a page end, one in the page's last slot:
// every mode ends as SIMPLE does.
TEST(FastInterpPages, VectorWordsAcrossAPageEndEndAsInTheFunctionalMode) {
  // A branch from the start to 0xFF0; the words between are never run.
  std::vector<uint32_t> program(1, 0x48000000u | (0xFF0 - kStart));
  program.resize((0xFF0 - kStart) / 4, kNop);
  for (uint32_t word : {0x10221800u,              // vaddubm v1,v2,v3
                        X(31, 6, 1, 0, 103),       // lvx v6,r1,r0 (r0 0)
                        0x10E23486u,               // vcmpequw. v7,v2,v6
                        0x1102192Bu,               // vperm v8,v2,v3,v4: at 0xFFC
                        X(31, 8, 2, 0, 231),       // stvx v8,r2,r0
                        0x11221B80u,               // vaddsws v9,v2,v3
                        X(31, 10, 2, 0, 359)})     // lvxl v10,r2,r0
    program.push_back(word);
  ASSERT_EQ(program[(0xFFC - kStart) / 4], 0x1102192Bu);
  uint64_t regs[32] = {};
  for (int r = 0; r < 32; ++r) regs[r] = 0x8000000180000001ull * static_cast<uint64_t>(r + 3);
  regs[0] = 0;
  regs[1] = kScratch + 0x40;
  regs[2] = kScratch + 0x1000 - 8;
  std::vector<uint8_t> data(kScratchBytes);
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i * 7 + 1);
  constexpr uint64_t kCount = 8;  // the branch and the seven vector words
  State want;
  {
    Stream simple(program, regs, kMsr64 | MSR_VMX, data);
    simple.Run_Simple(1000);
    ASSERT_EQ(simple.thread()->PC.value, simple.end());
    want = simple.Capture();
    ASSERT_EQ(want.count, kCount);
  }
  for (int32_t mode : {SIM_MODE_FAST, SIM_MODE_TURBO}) {
    SCOPED_TRACE(mode == SIM_MODE_FAST ? "FAST" : "TURBO");
    Stream s(program, regs, kMsr64 | MSR_VMX, data);
    s.Run_To(mode, kCount);
    const std::string diff = Differences(want, s.Capture());
    EXPECT_TRUE(diff.empty()) << diff;
  }
}

TEST(FastInterpExits, StoresWaitWhileAnyReservationIsHeldLoadsGoOn) {
  Direct d({kNop, D(36, 4, 3, 0), D(36, 4, 3, 0), D(32, 5, 3, 0)}, kMsr64);
  d.t()->GPR[3].value = kScratch;
  d.t()->GPR[4].value = 0x11223344;
  d.Warm();
  EXPECT_EQ(d.Engine(3), 3);  // the write page is missing
  EXPECT_EQ(d.t()->emat_fill_request, 2u);
  d.Slow();  // the first store, the slow way: its page is in the map now
  MemoryMap* map = d.t()->mcm->memory_map;
  Write_Mapped_Memory_Reg(d.t()->memory_client, kScratch, 4, 0, MEM_ACCESS_STORE, 0);
  map->reservations = 1;  // another requester's reservation
  EXPECT_EQ(d.Engine(2), 2);
  EXPECT_EQ(d.Word(kScratch, 4), 0u);
  map->reservations = 0;
  EXPECT_EQ(d.Engine(1), 0);
  EXPECT_EQ(d.Word(kScratch, 4), 0x11223344u);
}

// dcbz clears the running machine's block, whatever machine filled the
// table first, and never more than one block inside one page; a size the
// page cannot hold whole leaves dcbz to the routine.
TEST(FastInterpEdges, DcbzClearsTheRunningMachinesBlockAndOnlyThat) {
  struct Case {
    uint64_t block;
    bool runs;
  } cases[] = {{32, true}, {128, true}, {8, true}, {4096, true}, {0, true}, {48, false}, {4, false}, {8192, false}};
  constexpr uint64_t kTarget = kScratch + 0x1000 + 0x7F8;  // in the second scratch page
  for (const Case& c : cases) {
    SCOPED_TRACE("cache block size " + std::to_string(c.block));
    Direct d({kNop, D(36, 4, 3, 0), X(31, 0, 3, 5, 1014), kNop}, kMsr64);
    d.machine()->cache_block_size = c.block;
    d.t()->GPR[3].value = kScratch + 0x1000;
    d.t()->GPR[4].value = 0;
    d.t()->GPR[5].value = kTarget - (kScratch + 0x1000);
    for (uint64_t i = 0; i < 0x1000; i += 4)
      Write_Mapped_Memory_Reg(d.t()->memory_client, kScratch + 0x1000 + i, 4, 0xA5A5A5A5, MEM_ACCESS_STORE, 0);
    d.Warm();
    ASSERT_EQ(d.Engine(2), 2);  // the write page is missing
    d.Slow();                   // the store, the slow way: the page is in the map now
    ASSERT_EQ(d.Engine(1), c.runs ? 0 : 1);
    const uint64_t block = c.block ? c.block : 128;
    const uint64_t first = c.runs ? kTarget & ~(block - 1) : 0, last = c.runs ? first + block : 0;
    for (uint64_t a = kScratch + 0x1004; a < kScratch + 0x2000; a += 4) {
      const uint64_t want = (a >= first && a < last) ? 0 : 0xA5A5A5A5;
      ASSERT_EQ(d.Word(a, 4), want) << "at 0x" << std::hex << a;
    }
  }
}

// lmw and stmw across a page end: each page is looked up before anything
// changes; a missing second page stops the instruction whole (the streams
// run them across the end with both pages present).
TEST(FastInterpEdges, MultiplesAcrossAPageEndLookTheSecondPageUpFirst) {
  for (const bool store : {false, true}) {
    SCOPED_TRACE(store ? "stmw" : "lmw");
    // r24..r31 move; the first four words are in the first scratch page.
    constexpr uint64_t kEa = kScratch + 0x1000 - 16;
    Direct d({kNop, D(32, 5, 3, 0), D(36, 5, 3, 0), D(store ? 47 : 46, 24, 3, 0), kNop}, kMsr64);
    d.t()->GPR[3].value = kEa;
    for (int r = 24; r < 32; ++r) d.t()->GPR[r].value = 0x1111111100000000ull * static_cast<uint64_t>(r - 23) + static_cast<uint64_t>(r);
    for (uint64_t i = 0; i < 32; i += 4)
      Write_Mapped_Memory_Reg(d.t()->memory_client, kEa + i, 4, 0xC0DE0000 + i, MEM_ACCESS_STORE, 0);
    d.Warm();
    ASSERT_EQ(d.Engine(1), 1);  // the first page for loading, the slow way
    d.Slow();
    ASSERT_EQ(d.Engine(1), 1);  // and for storing
    d.Slow();
    const Regs before = Snapshot(d.t());
    d.t()->emat_fill_request = 0;
    EXPECT_EQ(d.Engine(1), 1);  // the second page is missing
    EXPECT_EQ(d.t()->emat_fill_request, store ? 2u : 1u);
    EXPECT_TRUE(Snapshot(d.t()) == before);
    for (uint64_t i = 0; i < 32; i += 4) EXPECT_EQ(d.Word(kEa + i, 4), 0xC0DE0000 + i);
  }
}

TEST(FastInterpEdges, ACountOfZeroStillLooksTheFetchPageUp) {
  Direct d({kNop, kNop}, kMsr64);
  const Regs before = Snapshot(d.t());
  EXPECT_EQ(fastinterp_run(d.t(), 0), 0);
  EXPECT_EQ(d.Engine(0), 0);
  EXPECT_EQ(d.t()->emat_fill_request, 3u);
  EXPECT_TRUE(Snapshot(d.t()) == before);
  EXPECT_EQ(d.t()->instruction_count, 0u);
}

TEST(FastInterpEdges, TheCountRunningOutAtAPageEndStillLooksTheNextPageUp) {
  // Two no-ops before 0x2000; nothing of the next page is in the map.
  Direct d({kNop, kNop, kNop, kNop}, kMsr64, 0x1FF0);
  d.Warm();
  d.Slow();
  EXPECT_EQ(d.t()->PC.value, 0x1FF8u);
  d.t()->emat_fill_request = 0;
  EXPECT_EQ(d.Engine(2), 0);
  EXPECT_EQ(d.t()->PC.value, 0x2000u);
  EXPECT_EQ(d.t()->emat_fill_request, 3u);
}

TEST(FastInterpEdges, ATakenBranchToTheNextWordCostsOneInstruction) {
  Direct d({kNop, 0x48000004, kNop, kNop}, kMsr64);
  d.Warm();
  EXPECT_EQ(d.Engine(1), 0);
  EXPECT_EQ(d.t()->PC.value, kStart + 8);
  EXPECT_EQ(d.Engine(5), 3);  // two no-ops, then the page ends at no word: the program is done
}

// The 32-bit instance looks at the low word where the architecture's 32-bit
// mode does.
TEST(FastInterpEdges, ThirtyTwoAndSixtyFourBitInstancesDifferWhereTheModesDo) {
  struct Case {
    const char* what;
    uint32_t word;
    uint64_t r3, r4, ctr;
    uint64_t msr;
    uint64_t r5, cr0, ca, ctr_after, pc_after;
  } cases[] = {
      {"add. of 2^32 (32-bit: EQ)", X(31, 5, 3, 4, 266, 1), 0x100000000ull, 0, 0, kMsr32, 0x100000000ull, 2, 0, 0, kStart + 8},
      {"add. of 2^32 (64-bit: GT)", X(31, 5, 3, 4, 266, 1), 0x100000000ull, 0, 0, kMsr64, 0x100000000ull, 4, 0, 0, kStart + 8},
      {"addic CA out of 32 bits", D(12, 5, 3, 1), 0xFFFFFFFFull, 0, 0, kMsr32, 0x100000000ull, 0, 1, 0, kStart + 8},
      {"addic CA out of 64 bits", D(12, 5, 3, 1), 0xFFFFFFFFull, 0, 0, kMsr64, 0x100000000ull, 0, 0, 0, kStart + 8},
      {"bdnz with CTR 2^32+1 (32-bit: not taken)", Bc(16, 0, 8), 0, 0, 0x100000001ull, kMsr32, 0, 0, 0,
       0x100000000ull, kStart + 8},
      {"bdnz with CTR 2^32+1 (64-bit: taken)", Bc(16, 0, 8), 0, 0, 0x100000001ull, kMsr64, 0, 0, 0, 0x100000000ull,
       kStart + 12},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Direct d({kNop, c.word, kNop, kNop}, c.msr);
    d.Warm();
    d.t()->GPR[3].value = c.r3;
    d.t()->GPR[4].value = c.r4;
    d.t()->GPR[5].value = 0;
    d.t()->CTR.value = c.ctr;
    d.t()->CR.value = 0;
    d.t()->XER.value = 0;
    EXPECT_EQ(d.Engine(1), 0);
    EXPECT_EQ(d.t()->GPR[5].value, c.r5);
    EXPECT_EQ(d.t()->CR.value >> 28, c.cr0);
    EXPECT_EQ((d.t()->XER.value >> 29) & 1, c.ca);
    EXPECT_EQ(d.t()->CTR.value, c.ctr_after);
    EXPECT_EQ(d.t()->PC.value, c.pc_after);
  }
}

// Results the semantic routines decide by the processor's options.
constexpr ProcessorOptionIndex kNoOption = static_cast<ProcessorOptionIndex>(PROCESSOR_OPTION_SLOTS);
TEST(FastInterpEdges, OptionDependentResultsFollowTheProcessorsOptions) {
  struct Case {
    const char* what;
    uint32_t word;
    uint64_t r3, r4;
    ProcessorOptionIndex option;  // set for the case (the others of the list cleared)
    uint64_t r5;
  } cases[] = {
      {"divw 0x80000000 / -1", X(31, 5, 3, 4, 491), 0x80000000ull, ~0ull, kNoOption, 0},
      {"divw by zero", X(31, 5, 3, 4, 491), 12, 0, kNoOption, 0},
      {"divw by zero copying RA", X(31, 5, 3, 4, 491), 12, 0, PROC_OPT_DIV_BY_ZERO_COPIES_RA, 12},
      {"divd INT64_MIN / -1", X(31, 5, 3, 4, 489), 0x8000000000000000ull, ~0ull, kNoOption, 0},
      {"divw -7 / 2 with the high half cleared", X(31, 5, 3, 4, 491), static_cast<uint64_t>(-7), 2,
       PROC_OPT_DIVW_CLEARS_RT0_31, 0xFFFFFFFDull},
      {"mulhw -1 x 1", X(31, 5, 3, 4, 75), ~0ull, 1, kNoOption, ~0ull},
      {"mulhw -1 x 1 doubled", X(31, 5, 3, 4, 75), ~0ull, 1, PROC_OPT_MULHW_DOUBLES, ~0ull},
      {"mulhwu 0xFFFFFFFF^2", X(31, 5, 3, 4, 11), 0xFFFFFFFFull, 0xFFFFFFFFull, kNoOption, 0xFFFFFFFEull},
      {"mulhwu 0xFFFFFFFF^2 doubled", X(31, 5, 3, 4, 11), 0xFFFFFFFFull, 0xFFFFFFFFull, PROC_OPT_MULHW_DOUBLES,
       0xFFFFFFFEFFFFFFFEull},
      {"mfspr XER hides OC and the upper half", Spr(339, 5, 1), 0, 0, kNoOption, 0xE00FFFFFull},
      {"mfspr XER with TGCC shows it all", Spr(339, 5, 1), 0, 0, PROC_OPT_TGCC_EVEN_IF_NOT_TAGS_ACTIVE,
       0xFFFFFFFFFFFFFFFFull},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Direct d({kNop, c.word, 0}, kMsr64);
    OneCycleMoves moves;
    uint32_t saved = 0;
    if (c.option != kNoOption) {
      saved = d.cpu()->options[c.option];
      d.cpu()->options[c.option] = 1;
    }
    for (ProcessorOptionIndex o : {PROC_OPT_DIV_BY_ZERO_COPIES_RA, PROC_OPT_DIVW_CLEARS_RT0_31, PROC_OPT_MULHW_DOUBLES,
                                   PROC_OPT_MULHW_ZEROS, PROC_OPT_TGCC_EVEN_IF_NOT_TAGS_ACTIVE})
      if (o != c.option) d.cpu()->options[o] = 0;
    d.Warm();
    d.t()->GPR[3].value = c.r3;
    d.t()->GPR[4].value = c.r4;
    d.t()->XER.value = ~0ull;
    // (A divide costs more than one cycle: the run needs room for it.)
    EXPECT_EQ(d.Engine(40), 39);
    EXPECT_EQ(d.t()->GPR[5].value, c.r5);
    if (c.option != kNoOption) d.cpu()->options[c.option] = saved;
  }
}

// The multiply-high, multiply and divide forms gcc emits for 64-bit
// arithmetic, in both instances: run in bulk (every one of them inside the
// run) they leave what the functional mode's single steps leave, for the
// edges of signs, widths, a zero divisor and the overflowing quotients, and
// for random operands. The last word writes its own source.
TEST(FastInterpEdges, MultiplyHighAndDivideFormsEndAsInTheFunctionalMode) {
  struct Form {
    const char* name;
    uint32_t xo;
  };
  // (585, 521: mulhd and mulhdu with bit 21 set, which their encoding ignores.)
  constexpr Form kForms[] = {{"mulhd", 73},  {"mulhd", 585}, {"mulhdu", 9},  {"mulhdu", 521}, {"mulhw", 75},
                             {"mulhwu", 11}, {"mulld", 233}, {"mullw", 235}, {"divd", 489},   {"divdu", 457},
                             {"divw", 491},  {"divwu", 459}};
  std::vector<uint32_t> program = {kNop};
  for (size_t i = 0; i < sizeof kForms / sizeof kForms[0]; ++i)
    program.push_back(X(31, 10 + static_cast<uint32_t>(i), 3, 4, kForms[i].xo));
  program.push_back(X(31, 3, 3, 4, 9));  // mulhdu r3,r3,r4
  program.push_back(0);
  const int32_t words = static_cast<int32_t>(program.size()) - 1;
  constexpr uint64_t kEdges[] = {0, 1, ~0ull, 2, 10, 0x7FFFFFFFull, 0x80000000ull, 0xFFFFFFFFull, 0x100000000ull,
                                 0xFFFFFFFF80000000ull, 0x8000000000000000ull, 0x7FFFFFFFFFFFFFFFull,
                                 0xFFFFFFFF00000000ull};
  std::vector<std::pair<uint64_t, uint64_t>> operands;
  for (uint64_t a : kEdges)
    for (uint64_t b : kEdges) operands.push_back({a, b});
  Generator g(72);
  for (int i = 0; i < 64; ++i) operands.push_back({g.Next(), g.Below(4) ? g.Next() : g.Next() >> g.Below(64)});
  for (const uint64_t msr : {kMsr64, kMsr32}) {
    SCOPED_TRACE(msr == kMsr64 ? "64-bit" : "32-bit");
    auto set = [](Direct& d, uint64_t a, uint64_t b) {
      for (int r = 3; r < 32; ++r) d.t()->GPR[r].value = 0x5A5A5A5A5A5A5A5Aull;
      d.t()->GPR[3].value = a;
      d.t()->GPR[4].value = b;
      d.t()->XER.value = 0;
      d.t()->CR.value = 0;
      d.t()->PC.value = kStart;
    };
    // The functional mode's single steps first, one machine at a time.
    std::vector<Regs> want;
    {
      Direct simple(program, msr);
      for (const auto& [a, b] : operands) {
        set(simple, a, b);
        for (int32_t i = 0; i < words; ++i) simple.Slow();
        want.push_back(Snapshot(simple.t()));
      }
    }
    Direct fast(program, msr);
    for (size_t i = 0; i < sizeof kForms / sizeof kForms[0]; ++i)
      ASSERT_STREQ(fastinterp_form_name(msr == kMsr64, fastinterp_index(program[1 + i])), kForms[i].name);
    fast.Warm();
    for (size_t k = 0; k < operands.size(); ++k) {
      const auto& [a, b] = operands[k];
      set(fast, a, b);
      constexpr int32_t kRoom = 10000;  // cycles enough for every word
      ASSERT_EQ(fast.Engine(kRoom), kRoom - words) << std::hex << "0x" << a << ", 0x" << b;
      const Regs got = Snapshot(fast.t());
      EXPECT_EQ(got.pc, want[k].pc);
      EXPECT_EQ(got.gpr[3], want[k].gpr[3]) << "mulhdu r3,r3,r4 of 0x" << std::hex << a << ", 0x" << b;
      for (size_t i = 0; i < sizeof kForms / sizeof kForms[0]; ++i)
        EXPECT_EQ(got.gpr[10 + i], want[k].gpr[10 + i])
            << kForms[i].name << " (xo " << kForms[i].xo << ") of 0x" << std::hex << a << ", 0x" << b;
      EXPECT_TRUE(got == want[k]) << std::hex << "0x" << a << ", 0x" << b;
    }
  }
}

// A bulk run whose budget of cycles ends at a multiply-high or divide: the
// word starts while any of the budget is left, whatever its own cycles, and
// the run stops after it once they used the budget up (the run's
// instructions then cost what they would one at a time: the last one
// overruns as the instruction loop lets a chunk's last instruction overrun).
// RT ends as in the functional mode.
TEST(FastInterpRun, AMultiplyOrDivideStartsWhileAnyBudgetIsLeft) {
  const uint32_t words[] = {X(31, 5, 3, 4, 73), X(31, 5, 3, 4, 585), X(31, 5, 3, 4, 9), X(31, 5, 3, 4, 521),
                            X(31, 5, 3, 4, 489), X(31, 5, 3, 4, 457), X(31, 5, 3, 4, 491), X(31, 5, 3, 4, 459),
                            X(31, 5, 3, 4, 233)};
  constexpr uint64_t kA = 0xFEDCBA9876543210ull, kB = 0x123456789ull, kBefore = 0x5A5A5A5A5A5A5A5Aull;
  for (const uint32_t word : words) {
    SCOPED_TRACE(fastinterp_form_name(1, fastinterp_index(word)) + std::string(" 0x") +
                 std::to_string(word));
    // The functional mode's result and the records' cycles, one machine at
    // a time.
    uint64_t want = 0;
    int32_t cost = 0, nop = 0;
    {
      Direct simple({kNop, word, kNop, 0}, kMsr64);
      simple.t()->GPR[3].value = kA;
      simple.t()->GPR[4].value = kB;
      simple.Slow();
      simple.Slow();
      want = simple.t()->GPR[5].value;
      const InstrInfo* table = simple.cpu()->instruction_table;
      cost = static_cast<int32_t>(table[Decoder_Index_Cached(word)].cycles);
      nop = static_cast<int32_t>(table[Decoder_Index_Cached(kNop)].cycles);
    }
    ASSERT_GT(cost, 1);
    ASSERT_EQ(nop, 1);
    for (const int32_t budget : {1, cost - 1, cost, cost + 1}) {
      Direct d({kNop, word, kNop, 0}, kMsr64);
      d.Warm();  // the first nop
      d.t()->GPR[3].value = kA;
      d.t()->GPR[4].value = kB;
      d.t()->GPR[5].value = kBefore;
      const int32_t ran = budget - d.Engine(budget);
      EXPECT_EQ(ran, budget <= cost ? 1 : 2) << "budget " << budget << " of " << cost;
      EXPECT_EQ(d.t()->PC.value, kStart + 4 + 4 * static_cast<uint64_t>(ran)) << "budget " << budget;
      EXPECT_EQ(d.t()->GPR[5].value, want) << "budget " << budget;
    }
  }
}

// A run that used its budget up tells the chunk runner so (the chunk is
// over; the next run takes the next word up); one that stopped at a word
// it cannot run, or ran its count out, does not.
TEST(FastInterpRun, TellsWhetherItsBudgetWasSpent) {
  constexpr uint32_t kDivw = 0x7CA31BD6;  // divw r5,r3,r3
  constexpr uint32_t kSc = 0x44000002;    // sc: left to the slow step
  struct Case {
    const char* name;
    std::vector<uint32_t> words;  // after the first no-op, which warms the page
    int32_t n;
    int32_t ran;
    bool spent;
  };
  const Case cases[] = {
      {"a divide overruns the budget", {kNop, kDivw, kNop, kNop, 0}, 3, 2, true},
      {"the count runs out with the budget", {kNop, kNop, kNop, kNop, 0}, 3, 3, false},
      {"a word left to the slow step", {kNop, kSc, kNop, 0}, 3, 1, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Warmed d(c.words);
    ThreadState* t = d.t();
    t->bulk_spent = 0;
    EXPECT_EQ(fastinterp_run(t, c.n), c.ran);
    EXPECT_EQ(t->bulk_spent != 0, c.spent);
    t->bulk_spent = 0;
    t->bulk_unpaid_ticks = 0;
  }
}

// Outside a chunk a run charges all but its last instruction's time and
// leaves that instruction's own cycles to the chunk runner, as the
// instruction loop charges each instruction only after its completion: a
// limit that stops the run then shows the time SIMPLE mode shows. Whatever
// an earlier run left unpaid is charged with this run's time.
TEST(FastInterpRun, LeavesTheLastInstructionsCyclesUnpaid) {
  constexpr uint32_t kDivw = 0x7CA31BD6;   // divw r5,r3,r3
  constexpr uint32_t kBranch = 0x48000008;  // b .+8
  struct Case {
    const char* name;
    std::vector<uint32_t> words;  // after the first no-op, which warms the page
    int32_t n;
    uint32_t last;  // the word the run ends with
  };
  const Case cases[] = {
      {"a divide last", {kNop, kDivw, 0}, 60, kDivw},
      {"a divide before a one-cycle word", {kDivw, kNop, 0}, 60, kNop},
      {"a taken branch last", {kNop, kBranch, 0, kNop, 0}, 2, kBranch},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Warmed d(c.words);
    ThreadState* t = d.t();
    const uint64_t scale = d.cpu()->domain && d.cpu()->domain->scale ? d.cpu()->domain->scale : 1;
    const uint64_t period = (t->smt_extra + 1) * scale;
    const uint64_t own = d.cpu()->instruction_table[Decoder_Index_Cached(c.last)].cycles * period;
    ASSERT_GT(own, 0u);
    t->chunk_flag = 0;
    t->bulk_unpaid_ticks = 0;
    EXPECT_EQ(fastinterp_run(t, c.n), 2);
    EXPECT_EQ(t->bulk_unpaid_ticks, own);
    t->bulk_unpaid_ticks = 0;
  }
}

// Machines made one after another in one process (their threads and maps
// may take each other's addresses) each run from their own maps: the memo
// of a thread's last maps lives in the thread.
TEST(FastInterpRun, MachinesInTurnRunFromTheirOwnMaps) {
  struct Case {
    uint64_t msr;
    uint64_t start;
    int16_t value;
  };
  const Case cases[] = {{kMsr64, kStart, 1}, {kMsr32, kStart, 2}, {kMsr64, kStart + 0x1000, 3}, {kMsr64, kStart, 4}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    Direct d({kNop, D(14, 3, 0, c.value), kNop, 0}, c.msr, c.start);
    d.Warm();
    EXPECT_EQ(fastinterp_run(d.t(), 2), 2);
    EXPECT_EQ(d.t()->GPR[3].value, static_cast<uint64_t>(c.value));
    EXPECT_EQ(d.t()->PC.value, c.start + 12);
    d.t()->bulk_unpaid_ticks = 0;
  }
}

TEST(FastInterpRun, TheLimitsStopTheRunAndAreClearedThreadAndMachineApart) {
  for (int machine_limit = 0; machine_limit < 2; ++machine_limit) {
    SCOPED_TRACE(machine_limit ? "machine limit" : "thread limit");
    Direct d({kNop, kNop, kNop, kNop, kNop}, kMsr64);
    d.Warm();
    ThreadState* t = d.t();
    Sim_StopWord = 0;
    if (machine_limit)
      Machine_Set_Instruction_Limit(d.machine(), d.machine()->instruction_count + 3);
    else
      t->instruction_limit = t->instruction_count + 3;
    const uint64_t before = t->instruction_count;
    EXPECT_EQ(fastinterp_run(t, 3), 3);
    EXPECT_EQ(t->instruction_count, before + 3);
    EXPECT_NE(Sim_StopWord & SIM_STOP_INSTRUCTION_COUNT, 0u);
    EXPECT_EQ(machine_limit ? Machine_Instruction_Limit(d.machine()) : t->instruction_limit, ~0ull);
    Sim_StopWord = 0;
  }
}

TEST(FastInterpRun, StandsAsideWhileAWatcherLooksAtTheThread) {
  Direct d({kNop, kNop, kNop, kNop}, kMsr64);
  d.Warm();
  Watch_Interest(&d.t()->watch, WATCH_REGISTER_TRIGGER, 1);
  EXPECT_EQ(fastinterp_run(d.t(), 2), 0);
  Watch_Interest(&d.t()->watch, WATCH_REGISTER_TRIGGER, -1);
  EXPECT_EQ(fastinterp_run(d.t(), 2), 2);
}

TEST(FastInterpRun, TheRegisterTraceShowsTheLocalsInAndOut) {
  Direct d({kNop, D(14, 3, 0, 5), kNop}, kMsr64);
  d.Warm();
  d.t()->LR.value = 0x1234;
  pell_test::MessageCapture capture;
  {
    pell_test::DebugFlagsOn gpr({DEBUG_GPR});
    EXPECT_EQ(fastinterp_run(d.t(), 1), 1);
  }
  const std::string out = capture.text();
  for (const char* line : {"MSR -> ", "LR -> 0x0000000000001234", "CTR -> 0x", "XER -> 0x", "CR (guessed) -> 0x",
                           "          0x0000000000000108 -> PC", "LR <- 0x0000000000001234", "CTR <- 0x",
                           "XER <- 0x", "CR (forced) <- 0x"})
    EXPECT_NE(out.find(line), std::string::npos) << line << "\n" << out;
}

// ---------------------------------------------------------------------------
// Reservations, the privileged moves and the real-address lookups.

// Runs a program to its end, the bulk way wherever the engine can and one
// slow step where it cannot (a page the map lacks, an exit): the number of
// slow steps.
int Bulk_To_End(Direct& d, uint64_t end) {
  int slow = 0;
  for (int guard = 0; d.t()->PC.value != end && guard < 100; ++guard) {
    if (d.Engine(64) == 64) {
      d.Slow();
      ++slow;
    }
  }
  return slow;
}

struct Reservation_State {
  int32_t valid;
  uint64_t granule;
  int32_t count;
};
Reservation_State Reservation_Of(const ThreadState* t) {
  return {t->memory_client->reservation_valid, t->memory_client->reservation_granule, t->mcm->memory_map->reservations};
}

// The reserving loads and the conditional stores run in bulk from every
// store permission and end as the functional mode ends them: registers, CR,
// memory, the thread's reservation and the map's count of active ones.
TEST(FastInterpReservations, ReservingPairsEndAsInTheFunctionalMode) {
  constexpr uint64_t kBlock = kScratch + 0x80;  // r3: the reserved block
  const uint32_t lwarx = X(31, 5, 0, 3, 20), ldarx = X(31, 5, 0, 3, 84);
  const uint32_t stwcx = X(31, 4, 0, 3, 150, 1), stdcx = X(31, 4, 0, 3, 214, 1);
  const uint32_t stwcx_next = X(31, 4, 0, 6, 150, 1);  // r6: the block after it
  const uint32_t stwcx_same = X(31, 4, 0, 7, 150, 1);  // r7: another doubleword of r3's block
  struct Case {
    const char* what;
    std::vector<uint32_t> words;
    int before;              // 0 none, 1 the thread holds kBlock, 2 another requester holds one
    Reservation_State want;  // after the run (granule checked only while valid)
    uint64_t word;           // the first doubleword of kBlock afterwards
    uint32_t cr0;
  } cases[] = {
      {"lwarx then stwcx. to its block", {lwarx, stwcx}, 0, {0, 0, 0}, 0x5566778811111111ull, 0x2},
      {"ldarx then stdcx. to another doubleword of its block", {ldarx, X(31, 4, 0, 7, 214, 1)}, 0, {0, 0, 0},
       0x1111111111111111ull, 0x2},
      {"ldarx then stdcx. to its block", {ldarx, stdcx}, 0, {0, 0, 0}, 0x0000000055667788ull, 0x2},
      {"lwarx then stwcx. to the next block", {lwarx, stwcx_next}, 0, {0, 0, 0}, 0x1111111111111111ull, 0x0},
      {"a second stwcx. fails without storing", {lwarx, stwcx, D(14, 4, 0, 0x77), stwcx_same}, 0, {0, 0, 0},
       0x5566778811111111ull, 0x0},
      {"stwcx. with no reservation anywhere", {stwcx}, 0, {0, 0, 0}, 0x1111111111111111ull, 0x0},
      {"lwarx alone leaves the reservation held", {lwarx}, 0, {1, kBlock, 1}, 0x1111111111111111ull, 0x4},
      {"a reservation held before the run: stwcx. succeeds", {stwcx}, 1, {0, 0, 0}, 0x5566778811111111ull, 0x2},
      {"a reservation held before the run: a plain store keeps it", {D(36, 4, 3, 4)}, 1, {1, kBlock, 1},
       0x1111111155667788ull, 0x4},
      {"lwarx while another requester holds one", {lwarx}, 2, {1, kBlock, 2}, 0x1111111111111111ull, 0x4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A load and a store first put the block's page into the map both ways
    // (they take the slow step each); cmpwi r0,-1 then sets CR0 to GT, so
    // that only the conditional stores change it.
    std::vector<uint32_t> program = {kNop, D(32, 8, 3, 8), D(36, 8, 3, 8), D(11, 0, 0, -1)};
    program.insert(program.end(), c.words.begin(), c.words.end());
    const uint64_t end = kStart + 4 * program.size();
    auto prepare = [&](Direct& d) {
      ThreadState* t = d.t();
      Write_Mapped_Memory_Reg(t->memory_client, kBlock, 8, 0x1111111111111111ull, MEM_ACCESS_STORE, 0);
      t->GPR[3].value = kBlock;
      t->GPR[4].value = 0x55667788;
      t->GPR[6].value = kBlock + 0x80;
      t->GPR[7].value = kBlock + 8;
      t->GPR[0].value = 0;
      if (c.before == 1) Reservation_Set(t->memory_client, kBlock);
      if (c.before == 2) t->mcm->memory_map->reservations = 1;
    };
    Regs want_regs;
    Reservation_State simple_state;
    uint64_t simple_word;
    {
      Direct simple(program, kMsr64);
      prepare(simple);
      while (simple.t()->PC.value != end) simple.Slow();
      want_regs = Snapshot(simple.t());
      simple_state = Reservation_Of(simple.t());
      simple_word = simple.Word(kBlock, 8);
    }
    Direct d(program, kMsr64);
    prepare(d);
    d.Warm();
    EXPECT_EQ(Bulk_To_End(d, end), 2);  // only the load and the store that fill the map
    const Reservation_State got = Reservation_Of(d.t());
    EXPECT_TRUE(Snapshot(d.t()) == want_regs) << "cr 0x" << std::hex << d.t()->CR.value << ", functional mode 0x"
                                              << want_regs.cr;
    EXPECT_EQ(d.Word(kBlock, 8), simple_word);
    EXPECT_EQ(got.valid, simple_state.valid);
    EXPECT_EQ(got.count, simple_state.count);
    if (simple_state.valid) {
      EXPECT_EQ(got.granule, simple_state.granule);
    }
    // What the functional mode leaves is what the architecture says.
    EXPECT_EQ(got.valid, c.want.valid);
    EXPECT_EQ(got.count, c.want.count);
    if (c.want.valid) {
      EXPECT_EQ(got.granule, c.want.granule);
    }
    EXPECT_EQ(d.Word(kBlock, 8), c.word);
    EXPECT_EQ(d.t()->CR.value >> 28, c.cr0);
    if (c.before == 2) d.t()->mcm->memory_map->reservations = 0;
  }
}

// Memory forms at the edges of their encodings run in bulk and end as in
// the functional mode.
TEST(FastInterpEdges, MemoryFormEdgesRunInBulkAsInTheFunctionalMode) {
  const struct {
    const char* what;
    uint32_t word;
  } cases[] = {
      {"lswi with NB = 0: 32 bytes into r24..r31", X(31, 24, 3, 0, 597)},
      {"lswi wrapping from r31 to r0", X(31, 30, 3, 16, 597)},
      {"stdux with RA = 0 writes the address into r0", X(31, 4, 0, 5, 181)},
      {"lwa: the low two bits are the form, not the offset", D(58, 5, 3, 8) | 2},
      {"ld with a negative DS displacement", D(58, 5, 6, -8)},
      {"ldu with RA = r6", D(58, 5, 6, 16) | 1},
      {"stmw r30 into a page's last two words", D(47, 30, 7, 0)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // A load and a store put the scratch page into the map both ways first.
    const std::vector<uint32_t> program = {kNop, D(32, 8, 3, 0), D(36, 8, 3, 0), c.word};
    const uint64_t end = kStart + 4 * program.size();
    auto prepare = [](Direct& d) {
      ThreadState* t = d.t();
      for (int i = 0; i < 64; ++i)
        Write_Mapped_Memory_Reg(t->memory_client, kScratch + 8 * i, 8, 0x0102030405060708ull * (i + 1), MEM_ACCESS_STORE,
                                0);
      t->GPR[3].value = kScratch;
      t->GPR[4].value = 0xA1A2A3A4A5A6A7A8ull;
      t->GPR[5].value = kScratch + 0x18;
      t->GPR[6].value = kScratch + 0x40;
      t->GPR[7].value = kScratch + 0xFF8;
      t->GPR[0].value = 0x77;
    };
    Regs want;
    uint64_t want_memory[2];
    {
      Direct simple(program, kMsr64);
      prepare(simple);
      while (simple.t()->PC.value != end) simple.Slow();
      want = Snapshot(simple.t());
      want_memory[0] = simple.Word(kScratch + 0x18, 8);
      want_memory[1] = simple.Word(kScratch + 0xFF8, 8);
    }
    Direct d(program, kMsr64);
    prepare(d);
    d.Warm();
    EXPECT_EQ(Bulk_To_End(d, end), 2);  // only the load and the store that fill the map
    EXPECT_TRUE(Snapshot(d.t()) == want);
    EXPECT_EQ(d.Word(kScratch + 0x18, 8), want_memory[0]);
    EXPECT_EQ(d.Word(kScratch + 0xFF8, 8), want_memory[1]);
  }
}

// With another requester's reservation every store, dcbz and conditional
// store ends the run, and the run leaves the counts alone.
TEST(FastInterpReservations, AnotherRequestersReservationBlocksEveryStoreForm) {
  const struct {
    const char* what;
    uint32_t word;
  } cases[] = {
      {"stw", D(36, 4, 3, 0)},          {"stdu", D(62, 4, 3, 8) | 1}, {"stmw", D(47, 30, 3, 0)},
      {"stswi", X(31, 4, 3, 8, 725)},   {"dcbz", X(31, 0, 3, 0, 1014)}, {"stwcx.", X(31, 4, 0, 3, 150, 1)},
      {"stfd", D(54, 1, 3, 0)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Direct d({kNop, D(36, 0, 3, 0x40), c.word, kNop}, kMsr64 | MSR_FP);
    d.t()->GPR[3].value = kScratch;
    d.t()->GPR[4].value = 0x01020304;
    d.Warm();
    ASSERT_EQ(d.Engine(3), 3);  // the write page is missing
    d.Slow();
    MemoryMap* map = d.t()->mcm->memory_map;
    map->reservations = 1;
    const Regs before = Snapshot(d.t());
    const uint64_t word = d.Word(kScratch, 8);
    EXPECT_EQ(d.Engine(3), 3);
    EXPECT_TRUE(Snapshot(d.t()) == before);
    EXPECT_EQ(d.Word(kScratch, 8), word);
    EXPECT_EQ(map->reservations, 1);
    EXPECT_EQ(d.t()->memory_client->reservation_valid, 0);
    map->reservations = 0;
    EXPECT_LT(d.Engine(3), 3);  // free again: the store runs
  }
}

// The publication lines under RESERVATIONS: "1)" when the run ends owning
// the only reservation, "2)" when it reserved beside another requester's.
TEST(FastInterpReservations, ThePublicationIsTracedByItsCase) {
  for (int others = 0; others < 2; ++others) {
    SCOPED_TRACE(others ? "beside another reservation" : "the only reservation");
    Direct d({kNop, D(32, 0, 3, 0), X(31, 5, 0, 3, 20), kNop}, kMsr64);
    d.t()->GPR[3].value = kScratch + 0x104;
    d.Warm();
    ASSERT_EQ(d.Engine(3), 3);  // the read page is missing
    d.Slow();
    d.t()->mcm->memory_map->reservations = others;
    pell_test::MessageCapture capture;
    {
      pell_test::DebugFlagsOn flag({DEBUG_RESERVATIONS});
      EXPECT_EQ(d.Engine(1), 0);
    }
    const std::vector<std::string> lines = capture.debug_texts("RESERVATIONS");
    ASSERT_EQ(lines.size(), 1u) << capture.text();
    EXPECT_EQ(lines[0], std::string(others ? "2)" : "1)") + " reserve_addr = 0x0000000000020100");
    EXPECT_EQ(d.t()->mcm->memory_map->reservations, others + 1);
    d.t()->mcm->memory_map->reservations = 0;
    d.t()->memory_client->reservation_valid = 0;
  }
}

// The thread's reservation on a real address without a host byte: the run
// reports it and the simulation stops; the run itself goes on.
TEST(FastInterpReservations, AReservationWithoutAHostPageIsAFatalError) {
  Direct d({kNop, kNop, kNop}, kMsr64);
  d.Warm();
  const GenericMachine* m = d.machine();
  ASSERT_LT(m->regions[0].size, 1ull << m->region_shift) << "the test needs a hole after region 0";
  const uint64_t hole = m->regions[0].start + m->regions[0].size;
  MemoryClient* client = d.t()->memory_client;
  client->reservation_valid = 1;
  client->reservation_granule = hole;
  d.t()->mcm->memory_map->reservations = 1;
  Sim_StopWord = 0;
  pell_test::MessageCapture capture;
  EXPECT_EQ(d.Engine(2), 0);
  char want[80];
  std::snprintf(want, sizeof want, "RADDR is NULL! for addr 0x%016llX", static_cast<unsigned long long>(hole));
  EXPECT_TRUE(capture.has(MSG_KIND_FATAL_ERROR, want)) << capture.text();
  EXPECT_NE(Sim_StopWord, 0u);
  Sim_StopWord = 0;
  client->reservation_valid = 0;
  d.t()->mcm->memory_map->reservations = 0;
}

TEST(FastInterpHelpers, RealAddressesToHostBytes) {
  Rig rig;
  rig.start();
  GenericMachine* m = rig.machine();
  const uint64_t start = m->regions[0].start, size = m->regions[0].size;
  const uint64_t beyond = m->region_shift >= 64 ? ~0ull : static_cast<uint64_t>(m->memory_regions) << m->region_shift;
  struct Case {
    const char* what;
    uint64_t address;
    bool host;
    bool fatal;
  } cases[] = {
      {"the first byte", start, true, false},
      {"a byte inside", start + 0x12345, true, false},
      {"the last byte", start + size - 1, true, false},
      {"the hole after the region", start + size, false, false},
      {"the first address beyond every region", beyond, false, true},
      {"the top of the address space", ~0ull, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Sim_StopWord = 0;
    pell_test::MessageCapture capture;
    char* host = MEM_PA_TO_SIM_MEMORY(m, c.address);
    EXPECT_EQ(host != nullptr, c.host);
    if (host) {
      EXPECT_EQ(host, MEMORY_HostAddress(m, m->region_memory[0], c.address - start));
    }
    char want[80];
    std::snprintf(want, sizeof want, "MEM_PA_TO_SIM_MEMORY: unresolved addr 0x%016llX",
                  static_cast<unsigned long long>(c.address));
    EXPECT_EQ(capture.has(MSG_KIND_FATAL_ERROR, want), c.fatal) << capture.text();
    EXPECT_EQ(Sim_StopWord != 0, c.fatal);
  }
  Sim_StopWord = 0;
}

// mfmsr and the privileged moves run in bulk in supervisor state and end as
// the functional mode ends them, through the registers' masks.
TEST(FastInterpEdges, PrivilegedMovesEndAsInTheFunctionalMode) {
  const struct {
    const char* what;
    uint32_t spr;
    bool write;
  } cases[] = {
      {"DSISR", 18, true}, {"DAR", 19, true},    {"SRR0", 26, true},   {"SRR1", 27, true},  {"SPRG0", 272, true},
      {"SPRG1", 273, true}, {"SPRG2", 274, true}, {"SPRG3", 275, true}, {"PVR", 287, false}, {"MSR", 0, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<uint32_t> program = {kNop};
    if (c.write) program.push_back(Spr(467, 3, c.spr));
    program.push_back(c.spr ? Spr(339, 5, c.spr) : X(31, 5, 0, 0, 83));
    const uint64_t end = kStart + 4 * program.size();
    auto prepare = [](Direct& d) {
      d.t()->GPR[3].value = 0xFEDCBA9876543210ull;
      d.cpu()->zorva_msr_bit = 0x0000000000100000ull;  // a read-one bit of mfmsr
    };
    uint64_t want[4];
    {
      Direct simple(program, kMsr64);
      prepare(simple);
      while (simple.t()->PC.value != end) simple.Slow();
      want[0] = simple.t()->GPR[5].value;
      want[1] = simple.t()->SRR1.value;
      want[2] = simple.t()->DSISR.value;
      want[3] = simple.t()->PC.value;
    }
    Direct d(program, kMsr64);
    OneCycleMoves moves;
    prepare(d);
    d.Warm();
    EXPECT_EQ(d.Engine(8), 8 - static_cast<int32_t>(program.size() - 1));
    EXPECT_EQ(d.t()->GPR[5].value, want[0]);
    EXPECT_EQ(d.t()->SRR1.value, want[1]);
    EXPECT_EQ(d.t()->DSISR.value, want[2]);
    EXPECT_EQ(d.t()->PC.value, want[3]);
  }
}

// or n,n,n changes no register: it runs as a no-op unless it is a thread
// priority change (1 to 3 on a processor with more than one thread) or a
// hint a no-op trigger may watch (10 and above).
TEST(FastInterpEdges, OrHintsRunAsNoOpsWhereTheyChangeNothing) {
  const struct {
    uint32_t n;
    int threads;
    bool runs;
  } cases[] = {
      {0, 1, true},  {1, 1, true},  {3, 1, true},  {9, 1, true},  {10, 1, false}, {31, 1, false},
      {0, 2, true},  {1, 2, false}, {2, 2, false}, {3, 2, false}, {4, 2, true},   {31, 2, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE("or " + std::to_string(c.n) + " on " + std::to_string(c.threads) + " thread(s)");
    Direct d({kNop, X(31, c.n, c.n, c.n, 444), kNop}, kMsr64, kStart,
             {{"processor/number_of_threads", std::to_string(c.threads)}});
    ASSERT_EQ(d.cpu()->thread_count, c.threads);
    d.t()->GPR[c.n].value = 0x1234;
    d.Warm();
    Regs want = Snapshot(d.t());
    if (c.runs) want.pc += 4;
    EXPECT_EQ(d.Engine(1), c.runs ? 0 : 1);
    EXPECT_TRUE(Snapshot(d.t()) == want) << "pc 0x" << std::hex << d.t()->PC.value;
  }
}

// In problem state mfmsr and the privileged moves change nothing and leave
// the instruction to the routine, which raises the privileged-instruction
// interrupt. (Real mode cannot fetch in problem state, so the moves are
// asked directly.)
TEST(FastInterpEdges, PrivilegedMovesInProblemStateChangeNothing) {
  Rig rig;
  rig.start();
  ThreadState* t = rig.thread();
  t->SPRG0.value = 0x5A5A;
  t->SRR0.value = 0x1000;
  t->DSISR.value = 0x42;
  for (int pr = 0; pr < 2; ++pr) {
    SCOPED_TRACE(pr ? "problem state" : "supervisor state");
    t->MSR.value = kMsr64 | (pr ? static_cast<uint64_t>(MSR_PR) : 0ull);
    uint64_t v = 7;
    EXPECT_EQ(fastinterp::Move_From_Msr(t, &v), !pr);
    EXPECT_EQ(v, pr ? 7u : (t->MSR.value | t->processor->zorva_msr_bit));
    v = 7;
    EXPECT_EQ(fastinterp::Move_From_Privileged(t, 272, &v), !pr);
    EXPECT_EQ(v, pr ? 7u : 0x5A5Au);
    EXPECT_EQ(fastinterp::Move_To_Privileged(t, 26, 0x2000 + pr), !pr);
    EXPECT_EQ(fastinterp::Move_To_Privileged(t, 18, 0x43 + pr), !pr);
  }
  // The supervisor-state writes are the only ones.
  EXPECT_EQ(t->SRR0.value, 0x2000u);
  EXPECT_EQ(t->DSISR.value, 0x43u);
}

// The moves from SPRs share one dispatch index but not one cost: mflr and
// mfctr take three cycles, mfspr of another SPR ten, mfxer one. Each word
// runs in bulk at its own record's cost, so the run goes on past it only
// when the budget exceeds that cost.
TEST(FastInterpRun, EachMoveFromAnSprTakesItsOwnRecordsCycles) {
  struct Case {
    const char* what;
    uint32_t word;
    int32_t cycles;
    Reg64 ThreadState::*source;
  } cases[] = {
      {"mflr", Spr(339, 5, 8), 3, &ThreadState::LR},
      {"mfctr", Spr(339, 5, 9), 3, &ThreadState::CTR},
      {"mfspr SPRG0", Spr(339, 5, 272), 10, &ThreadState::SPRG0},
      {"mfxer", Spr(339, 5, 1), 1, &ThreadState::XER},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    for (const int32_t budget : {c.cycles - 1, c.cycles, c.cycles + 1}) {
      Direct d({kNop, c.word, kNop, 0}, kMsr64);
      d.Warm();  // the first nop
      (d.t()->*c.source).value = 0x4444;
      d.t()->GPR[5].value = 0;
      const int32_t ran = budget - d.Engine(budget);
      EXPECT_EQ(ran, budget <= 0 ? 0 : budget <= c.cycles ? 1 : 2) << "budget " << budget;
      EXPECT_EQ(d.t()->GPR[5].value, budget <= 0 ? 0u : 0x4444u) << "budget " << budget;
    }
  }
}

TEST(FastInterpRun, TheRegisterTraceShowsThePrivilegedMoves) {
  Direct d({kNop, Spr(467, 3, 272), Spr(339, 5, 272), Spr(467, 3, 18), Spr(339, 6, 18), Spr(339, 7, 287),
            X(31, 8, 0, 0, 83), kNop},
           kMsr64);
  OneCycleMoves moves;
  d.Warm();
  d.t()->GPR[3].value = 0x1234;
  pell_test::MessageCapture capture;
  {
    pell_test::DebugFlagsOn gpr({DEBUG_GPR});
    EXPECT_EQ(d.Engine(6), 0);
  }
  const std::vector<std::string> lines = capture.debug_texts("GPR");
  char pvr[40];
  std::snprintf(pvr, sizeof pvr, "PVR -> 0x%08X", d.cpu()->PVR.value);
  const std::vector<std::string> want = {"SPRG0 <- 0x0000000000001234", "SPRG0 -> 0x0000000000001234",
                                        "DSISR <- 0x00001234", "DSISR -> 0x00001234", pvr};
  for (const std::string& line : want)
    EXPECT_NE(std::find(lines.begin(), lines.end(), line), lines.end()) << line << "\n" << capture.text();
  // mfmsr's privilege test and its read each print the MSR.
  EXPECT_GE(std::count_if(lines.begin(), lines.end(), [](const std::string& l) { return l.rfind("MSR -> ", 0) == 0; }),
            3);
}

}  // namespace

// Loops in FAST mode, each chunk run as the job would run it: the
// interpreter runs them from its map, whatever page the slow path fetched
// from last. The fetch page it misses is added at the next slow step even
// when that step's fetch is on the page the thread translated before (its
// first page, or a page SIMPLE mode ran first), and a run that stops before
// a page's last slot goes on on the next page. The state is SIMPLE mode's.
TEST(FastInterpPages, LoopsRunInBulkWhateverPageTheSlowPathFetchedLast) {
  constexpr uint32_t kSubfze = X(31, 7, 3, 0, 200);  // subfze r7,r3: not one of the interpreter's forms
  struct Far {
    uint64_t address;
    std::vector<uint32_t> words;
  };
  struct Case {
    const char* what;
    std::vector<uint32_t> program;  // at kStart
    Far far;                        // more words elsewhere (none: empty)
    uint64_t count;                 // the instructions the program runs
    uint64_t simple_first;          // of them, run in SIMPLE mode first
    int most_chunks;                // FAST chunks the rest may take
  };
  // li r3,0; li r4,1000; mtctr r4; loop: addi r3,r3,1; addi r5,r5,3; bdnz loop
  const std::vector<uint32_t> first_page = {D(14, 3, 0, 0), D(14, 4, 0, 1000), Spr(467, 4, 9),
                                            D(14, 3, 3, 1), D(14, 5, 5, 3), Bc(16, 0, -8)};
  const Case cases[] = {
      {"a loop on the first page, FAST from the start", first_page, {}, 3 + 3 * 1000, 0, 40},
      {"a loop on the first page after SIMPLE steps on it", first_page, {}, 3 + 3 * 1000, 10, 40},
      // li r3,0; li r4,300; mtctr r4; b 0xFF0. At 0xFF0: three addi and, at
      // the page's last slot, subfze; at 0x1000 addi and bdnz 0xFF0.
      {"a loop across a page whose last slot the interpreter leaves",
       {D(14, 3, 0, 0), D(14, 4, 0, 300), Spr(467, 4, 9), (18u << 26) | (0xFF0 - 0x10C)},
       {0xFF0, {D(14, 3, 3, 1), D(14, 5, 5, 2), D(14, 6, 6, 3), kSubfze, D(14, 8, 8, 1), Bc(16, 0, -0x14)}},
       4 + 6 * 300, 0, 300 + 10},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    uint64_t regs[32] = {};
    auto place = [&](Stream& s) {
      for (size_t i = 0; i < c.far.words.size(); ++i) s.rig().write_words(c.far.address + 4 * i, {c.far.words[i]});
    };
    State want;
    {
      Stream simple(c.program, regs, kMsr64, {});
      place(simple);
      simple.Run_To(SIM_MODE_SIMPLE, c.count);
      want = simple.Capture();
      ASSERT_EQ(want.count, c.count);
    }
    Stream fast(c.program, regs, kMsr64, {});
    place(fast);
    if (c.simple_first) fast.Run_To(SIM_MODE_SIMPLE, c.simple_first);
    ThreadState* t = fast.thread();
    fast.rig().machine()->mode = SIM_MODE_FAST;
    t->instruction_limit = c.count;
    int chunks = 0;
    for (; t->instruction_count < c.count && chunks < 100000; ++chunks) {
      Sim_StopWord = 0;
      Run_Chunk(t);
    }
    Sim_StopWord = 0;
    t->instruction_limit = ~0ull;
    EXPECT_LE(chunks, c.most_chunks);
    const std::string diff = Differences(want, fast.Capture());
    EXPECT_TRUE(diff.empty()) << diff;
  }
}
