// The translated forms against the semantic routines: each instruction is
// emitted into a one-slot frame in executable memory, entered with the host
// registers set up as the entry sequence sets them, and the thread state it
// leaves (GPRs, CR, XER, LR, CTR, next PC) compared with what the semantic
// routine leaves from the same state, over a grid of edge operands in
// 64-bit and 32-bit frames.
#include <gtest/gtest.h>
#include <sys/mman.h>

#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <unistd.h>
#include <vector>

#include "common/turbo/code_sink.h"
#include "common/turbo/crack_table.h"
#include "common/turbo/translate_emit.h"
#include "common/turbo/translate_forms.h"
#include "common/turbo/translate_insn.h"
#include "common/turbo/x86_encoder.h"
#include "tests/support/message_capture.h"
#include "tests/support/outside_tools.h"
#include "tests/unit/semantics/fixed_test_support.h"

namespace {

using fixed_test::D;
using fixed_test::X;

// What the slot leaves: the exit reason (kFellThrough when the slot ran to
// its end), the program-counter register and the budget register.
constexpr uint32_t kFellThrough = 0xF00D;
// The reason of the landing every in-page branch is patched to.
constexpr uint32_t kLanded = 0xBEEF;
// A GPR the cache holds differs from its thread field after the slot.
constexpr uint32_t kStaleCache = 0x5CA1;
// Frame::build's marks of cached operands held pending, and of a block
// that names no GPR after the word (its target is not kept in the cache).
constexpr uint32_t kPending = 8;
constexpr uint32_t kLastUse = 16;
struct Outcome {
  uint64_t pc;
  uint64_t budget;
};

// An executable buffer with an entry routine in front:
//   entry(thread, slot code, budget, guest page, pc, outcome) -> reason
// which saves the callee-saved registers, loads the roles the entry
// sequence gives them, calls the slot and stores the PC and budget
// registers (r12 and rbp).
class Frame {
 public:
  Frame() {
    mem_ = static_cast<uint8_t*>(mmap(nullptr, kSize, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
    page_ = static_cast<uint8_t*>(mmap(nullptr, 4096, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
  }
  ~Frame() {
    munmap(mem_, kSize);
    munmap(page_, 4096);
  }
  Frame(const Frame&) = delete;
  Frame& operator=(const Frame&) = delete;

  // Emits the slot of `word` at page offset 4 * slot, for an instruction
  // of `cycles` cycles; the code bytes of the slot (prologue included) are
  // returned.
  //
  // With `cached` (a mask of the word's register fields: 1 RT/RS, 2 RA,
  // 4 RB), the slot is emitted as inside a block with the GPR cache on and
  // holding the registers those fields name (read into the cache before
  // the instruction's code); with kPending as well, they are held as
  // values their fields lack (each field is spoiled, so that code reading
  // the field where the register holds the value gets a wrong one); with
  // kLastUse, the plan says no later instruction names any GPR. After
  // it, the cache is flushed and each GPR it then holds is compared with
  // its thread field, and a difference leaves with kStaleCache. With
  // `ahead`, that many GPRs the word does not name (from r31 down) are read
  // into the cache first, so that the operands take its later registers.
  std::vector<uint8_t> build(uint32_t word, ProcessorState* cpu, bool mode64, uint32_t slot = 0, uint32_t cycles = 1,
                             uint32_t cached = 0, int ahead = 0) {
    mprotect(mem_, kSize, PROT_READ | PROT_WRITE);
    CodeSink s;
    sink_init(&s, mem_, kSize);
    Emit_Entry(&s);
    slot_ = sink_pos(&s);
    emit_prologue(&s, word, slot);
    TranslateTarget target{&s, cpu, mode64 ? 1 : 0, cycles};
    if (cached) {
      jitx::Gpr_Cache_Enable(true);
      const uint32_t fields[] = {21, 16, 11};
      for (uint32_t n = 31; ahead > 0; --n) {
        bool named = false;
        for (uint32_t f : fields) named = named || ((word >> f) & 31) == n;
        if (named) continue;
        jitx::Gpr_Source(&s, n, X86_RCX);
        --ahead;
      }
      uint32_t spoiled = 0;  // a field named twice is spoiled once
      for (int f = 0; f < 3; ++f) {
        if (!(cached & (1u << f))) continue;
        const uint32_t n = (word >> fields[f]) & 31;
        const int reg = jitx::Gpr_Source(&s, n, X86_RCX);
        if (!(cached & kPending) || jitx::Gpr_Cached(n) != reg || (spoiled >> n & 1)) continue;
        spoiled |= 1u << n;
        jitx::Gpr_Store(&s, n, reg);
        x86_insn spoil = x86_insn_mem(0xF7, jitx::UN_NOT, X86_RBX, jitx::Gpr_Read_Disp(n), true);  // not [rbx + GPR n]
        x86_emit(&spoil, &s);
      }
      if (cached & kLastUse) jitx::Gpr_Cache_Plan(nullptr, 0);
    }
    translate_insn(&target, word, crack_lookup(word), slot);
    if (cached) {
      // The values the cache holds pending go to their fields, as at the
      // end of a block.
      jitx::Gpr_Cache_Flush(&s);
      for (uint32_t n = 0; n < 32; ++n) {
        const int held = jitx::Gpr_Cached(n);
        if (held < 0) continue;
        x86_insn cmp = x86_insn_mem(0x3B, held, X86_RBX, jitx::Gpr_Read_Disp(n), true);  // cmp held, [rbx + GPR n]
        x86_emit(&cmp, &s);
        jitx::Exit_If(&s, jitx::CC_NE, kStaleCache);
      }
      jitx::Gpr_Cache_Enable(false);
    }
    emit_exit(&s, kFellThrough);
    const uint64_t landing = sink_pos(&s);
    emit_exit(&s, kLanded);
    // The chain (of code that leaves the page) goes straight to the exit
    // path with the exit fetch it loaded: no maps here.
    chain_ = sink_pos(&s);
    x86_ret(&s);
    emit_lookup_misses(&s, nullptr);
    uint64_t slot_code[1024];
    for (uint64_t& code : slot_code) code = landing;
    guest_fixups_resolve(slot_code);
    const uint64_t end = sink_pos(&s);
    const uint32_t be = __builtin_bswap32(word);
    std::memcpy(page_ + 4 * slot, &be, 4);
    mprotect(mem_, kSize, PROT_READ | PROT_EXEC);
    return {reinterpret_cast<uint8_t*>(slot_), reinterpret_cast<uint8_t*>(end)};
  }
  // Overwrites the guest word the slot checks.
  void set_guest_word(uint32_t slot, uint32_t word) {
    const uint32_t be = __builtin_bswap32(word);
    std::memcpy(page_ + 4 * slot, &be, 4);
  }

  uint32_t run(ThreadState* thread, uint64_t pc, uint64_t budget, Outcome* out) {
    using Entry = uint32_t (*)(ThreadState*, uint64_t, uint64_t, uint8_t*, uint64_t, Outcome*);
    auto entry = reinterpret_cast<Entry>(mem_);
    thread->jit.chain_routine = chain_;
    thread->jit.bias = 0;
    return entry(thread, slot_, budget, page_, pc, out);
  }

 private:
  static constexpr size_t kSize = 65536;

  static void Emit_Entry(CodeSink* s) {
    const int saved[] = {X86_RBX, X86_RBP, X86_R12, X86_R13, X86_R14, X86_R15, X86_R9};
    for (int r : saved) x86_push(s, r);
    auto mov = [s](int dst, int src) {
      x86_insn m = x86_insn_rr(0x8B, dst, src, true);
      x86_emit(&m, s);
    };
    mov(X86_RBX, X86_RDI);
    mov(X86_R12, X86_R8);
    mov(X86_R13, X86_RCX);
    mov(JIT_BUDGET, X86_RDX);
    // call rsi
    sink_emit1(s, 0xFF);
    sink_emit1(s, 0xD6);
    x86_pop(s, X86_R9);
    x86_insn st = x86_insn_mem(0x89, X86_R12, X86_R9, 0, true);
    x86_emit(&st, s);
    st = x86_insn_mem(0x89, JIT_BUDGET, X86_R9, 8, true);
    x86_emit(&st, s);
    for (int i = 5; i >= 0; --i) x86_pop(s, saved[i]);
    x86_ret(s);
  }

  uint8_t* mem_;
  uint8_t* page_;
  uint64_t slot_ = 0;
  uint64_t chain_ = 0;
};

// The part of the thread a slot may change.
struct State {
  uint64_t gpr[32];
  uint64_t cr, xer, lr, ctr;
  uint64_t srr0, srr1, dsisr, dar, sprg[4];
  bool operator==(const State&) const = default;
};
State Capture(const ThreadState* t) {
  State s{};
  for (int i = 0; i < 32; ++i) s.gpr[i] = t->GPR[i].value;
  s.cr = t->CR.value;
  s.xer = t->XER.value;
  s.lr = t->LR.value;
  s.ctr = t->CTR.value;
  s.srr0 = t->SRR0.value;
  s.srr1 = t->SRR1.value;
  s.dsisr = t->DSISR.value;
  s.dar = t->DAR.value;
  s.sprg[0] = t->SPRG0.value;
  s.sprg[1] = t->SPRG1.value;
  s.sprg[2] = t->SPRG2.value;
  s.sprg[3] = t->SPRG3.value;
  return s;
}
void Restore(ThreadState* t, const State& s) {
  for (int i = 0; i < 32; ++i) t->GPR[i].value = s.gpr[i];
  t->CR.value = static_cast<uint32_t>(s.cr);
  t->XER.value = s.xer;
  t->LR.value = s.lr;
  t->CTR.value = s.ctr;
  t->SRR0.value = s.srr0;
  t->SRR1.value = s.srr1;
  t->DSISR.value = static_cast<uint32_t>(s.dsisr);
  t->DAR.value = s.dar;
  t->SPRG0.value = s.sprg[0];
  t->SPRG1.value = s.sprg[1];
  t->SPRG2.value = s.sprg[2];
  t->SPRG3.value = s.sprg[3];
}
std::string Diff(const State& want, const State& got) {
  std::string out;
  char line[128];
  for (int i = 0; i < 32; ++i)
    if (want.gpr[i] != got.gpr[i]) {
      std::snprintf(line, sizeof line, " r%d want %016llx got %016llx;", i, (unsigned long long)want.gpr[i],
                    (unsigned long long)got.gpr[i]);
      out += line;
    }
  const struct { const char* name; uint64_t w, g; } rest[] = {
      {"cr", want.cr, got.cr},       {"xer", want.xer, got.xer},        {"lr", want.lr, got.lr},
      {"ctr", want.ctr, got.ctr},    {"srr0", want.srr0, got.srr0},     {"srr1", want.srr1, got.srr1},
      {"dsisr", want.dsisr, got.dsisr}, {"dar", want.dar, got.dar},     {"sprg0", want.sprg[0], got.sprg[0]},
      {"sprg1", want.sprg[1], got.sprg[1]}, {"sprg2", want.sprg[2], got.sprg[2]}, {"sprg3", want.sprg[3], got.sprg[3]}};
  for (const auto& r : rest)
    if (r.w != r.g) {
      std::snprintf(line, sizeof line, " %s want %llx got %llx;", r.name, (unsigned long long)r.w,
                    (unsigned long long)r.g);
      out += line;
    }
  return out;
}

// Instruction words.
constexpr uint32_t XO(uint32_t xo, uint32_t rt, uint32_t ra, uint32_t rb, uint32_t rc = 0) { return X(xo, rt, ra, rb, rc); }
constexpr uint32_t M(uint32_t op, uint32_t rs, uint32_t ra, uint32_t sh, uint32_t mb, uint32_t me, uint32_t rc = 0) {
  return (op << 26) | (rs << 21) | (ra << 16) | (sh << 11) | (mb << 6) | (me << 1) | rc;
}
constexpr uint32_t MD(uint32_t xo, uint32_t rs, uint32_t ra, uint32_t sh, uint32_t mb, uint32_t rc = 0) {
  return (30u << 26) | (rs << 21) | (ra << 16) | ((sh & 31) << 11) | ((mb & 31) << 6) | ((mb >> 5) << 5) | (xo << 2) |
         ((sh >> 5) << 1) | rc;
}
constexpr uint32_t MDS(uint32_t xo, uint32_t rs, uint32_t ra, uint32_t rb, uint32_t mb, uint32_t rc = 0) {
  return (30u << 26) | (rs << 21) | (ra << 16) | (rb << 11) | ((mb & 31) << 6) | ((mb >> 5) << 5) | (xo << 1) | rc;
}
constexpr uint32_t XS(uint32_t rs, uint32_t ra, uint32_t sh, uint32_t rc = 0) {
  return (31u << 26) | (rs << 21) | (ra << 16) | ((sh & 31) << 11) | (413u << 2) | ((sh >> 5) << 1) | rc;
}
constexpr uint32_t CMP(uint32_t op_xo, bool imm, uint32_t bf, uint32_t l, uint32_t ra, uint32_t rb_or_imm) {
  return imm ? (op_xo << 26) | (bf << 23) | (l << 21) | (ra << 16) | (rb_or_imm & 0xFFFF)
             : (31u << 26) | (bf << 23) | (l << 21) | (ra << 16) | (rb_or_imm << 11) | (op_xo << 1);
}
constexpr uint32_t XL(uint32_t xo, uint32_t bt, uint32_t ba, uint32_t bb) {
  return (19u << 26) | (bt << 21) | (ba << 16) | (bb << 11) | (xo << 1);
}
constexpr uint32_t SPR(uint32_t xo, uint32_t rt, uint32_t spr) {
  return (31u << 26) | (rt << 21) | ((spr & 31) << 16) | ((spr >> 5) << 11) | (xo << 1);
}

struct FormCase {
  const char* name;
  uint32_t word;
  bool only64 = false;  // exits mode in a 32-bit-mode frame (see the exits)
  uint64_t msr = 0;     // MSR bits beyond the width (supervisor state otherwise)
};

// Every translated form, with its record variant where it has one, and the
// aliasing of target and source that a translation could get wrong.
const FormCase kForms[] = {
    {"add", XO(266, 3, 4, 5)},       {"add.", XO(266, 3, 4, 5, 1)},   {"add rA=rT", XO(266, 4, 4, 5)},
    {"addc", XO(10, 3, 4, 5)},       {"adde", XO(138, 3, 4, 5)},      {"adde.", XO(138, 3, 4, 5, 1)},
    {"addze", XO(202, 3, 4, 0)},     {"addze.", XO(202, 3, 4, 0, 1)}, {"subf", XO(40, 3, 4, 5)},
    {"subf.", XO(40, 3, 4, 5, 1)},   {"subfc", XO(8, 3, 4, 5)},       {"subfe", XO(136, 3, 4, 5)},
    {"subfe.", XO(136, 3, 4, 5, 1)}, {"neg", XO(104, 3, 4, 0)},       {"neg.", XO(104, 3, 4, 0, 1)},
    {"addi", D(14, 3, 4, 0x8000)},   {"addi rA=0", D(14, 3, 0, 0x7FFF)}, {"addis", D(15, 3, 4, 0x8001)},
    {"addis rA=0", D(15, 3, 0, 0xFFFF)}, {"addic", D(12, 3, 4, 0xFFFF)}, {"addic.", D(13, 3, 4, 1)},
    {"subfic", D(8, 3, 4, 0)},       {"subfic -1", D(8, 3, 4, 0xFFFF)}, {"mulli", D(7, 3, 4, 0x8000)},
    {"mullw", XO(235, 3, 4, 5)},     {"mullw.", XO(235, 3, 4, 5, 1)}, {"mulld", XO(233, 3, 4, 5)},
    {"mulhw", XO(75, 3, 4, 5)},      {"mulhw.", XO(75, 3, 4, 5, 1)},  {"mulhw rT=rA", XO(75, 4, 4, 5)},
    {"mulhwu.", XO(11, 3, 4, 5, 1)},
    {"mulhwu", XO(11, 3, 4, 5)},     {"mulhdu", XO(9, 3, 4, 5)},      {"mulhdu.", XO(9, 3, 4, 5, 1)},
    {"mulhd", XO(73, 3, 4, 5)},      {"mulhd.", XO(73, 3, 4, 5, 1)},  {"mulhdu rT=rB", XO(9, 5, 4, 5)},     {"divw", XO(491, 3, 4, 5)},      {"divwu", XO(459, 3, 4, 5)},
    {"divdu", XO(457, 3, 4, 5)},     {"divdu.", XO(457, 3, 4, 5, 1)}, {"divw rB=rA", XO(491, 3, 4, 4)},
    {"divdu rT=rA", XO(457, 4, 4, 5)}, {"divdu rT=rB", XO(457, 5, 4, 5)}, {"divdu. rA=rB", XO(457, 3, 4, 4, 1)},
    {"divwu rT=rA", XO(459, 4, 4, 5)}, {"divw rT=rA", XO(491, 4, 4, 5)}, {"divw rT=rB", XO(491, 5, 4, 5)},
    {"mulld rT=rA", XO(233, 4, 4, 5)}, {"mulld rT=rB", XO(233, 5, 4, 5)}, {"mulld rA=rB", XO(233, 3, 4, 4)},
    {"mulhdu rT=rA", XO(9, 4, 4, 5)}, {"mulli rT=rA", D(7, 4, 4, 0x7FFF)},
    {"subf rT=rA", XO(40, 4, 4, 5)}, {"subf rT=rB", XO(40, 5, 4, 5)}, {"subf. rA=rB", XO(40, 3, 4, 4, 1)},
    {"addi rT=rA", D(14, 4, 4, 1)},  {"xor rA=rS", X(316, 4, 4, 5)}, {"and rA=rB", X(28, 4, 5, 5)},
    {"srdi 3", MD(0, 4, 3, 61, 3), true}, {"srdi. 1", MD(0, 4, 3, 63, 1, 1), true},
    {"srdi 63 rA=rS", MD(0, 4, 4, 1, 63), true}, {"sldi 4 rA=rS", MD(1, 4, 4, 4, 59), true},
    {"sldi. 63", MD(1, 4, 3, 63, 0, 1), true},
    {"and", X(28, 4, 3, 5)},         {"and.", X(28, 4, 3, 5, 1)},     {"andc", X(60, 4, 3, 5)},
    {"andc.", X(60, 4, 3, 5, 1)},    {"or", X(444, 4, 3, 5)},         {"or.", X(444, 4, 3, 5, 1)},
    {"mr", X(444, 4, 3, 4)},         {"orc", X(412, 4, 3, 5)},        {"xor", X(316, 4, 3, 5)},
    {"xor.", X(316, 4, 3, 5, 1)},    {"nor", X(124, 4, 3, 5)},        {"nor.", X(124, 4, 3, 5, 1)},
    {"andi.", D(28, 4, 3, 0x8001)},  {"andis.", D(29, 4, 3, 0x8001)}, {"ori", D(24, 4, 3, 0xF0F0)},
    {"ori nop", D(24, 0, 0, 0)},     {"oris", D(25, 4, 3, 0x8000)},   {"xori", D(26, 4, 3, 0xFFFF)},
    {"xoris", D(27, 4, 3, 0xFFFF)},  {"extsb", X(954, 4, 3, 0)},      {"extsb.", X(954, 4, 3, 0, 1)},
    {"extsw", X(986, 4, 3, 0)},      {"extsw.", X(986, 4, 3, 0, 1)},  {"cntlzw", X(26, 4, 3, 0)},
    {"cntlzd", X(58, 4, 3, 0), true},
    {"rlwinm", M(21, 4, 3, 5, 3, 28)}, {"rlwinm wrap", M(21, 4, 3, 31, 28, 3)}, {"rlwinm.", M(21, 4, 3, 0, 0, 31, 1)},
    {"rlwinm mask 16..15", M(21, 4, 3, 16, 16, 15)}, {"rlwnm", M(23, 4, 3, 5, 0, 31)},
    {"clrlwi 24", M(21, 4, 3, 0, 24, 31)}, {"clrlwi. 16", M(21, 4, 3, 0, 16, 31, 1)},
    {"clrlwi 24 rA=rS", M(21, 4, 4, 0, 24, 31)}, {"rlwinm by 0 mask 23..31", M(21, 4, 3, 0, 23, 31)},
    {"clrldi 56", MD(0, 4, 3, 0, 56), true}, {"clrldi. 48", MD(0, 4, 3, 0, 48, 1), true},
    {"rlwimi", M(20, 4, 3, 8, 8, 23)}, {"rlwimi.", M(20, 4, 3, 24, 20, 3, 1)},
    {"rldicl", MD(0, 4, 3, 13, 40), true}, {"rldicl sh 0", MD(0, 4, 3, 0, 32), true}, {"rldicl.", MD(0, 4, 3, 63, 0, 1), true},
    {"rldicr", MD(1, 4, 3, 32, 31), true}, {"rldicr.", MD(1, 4, 3, 1, 62, 1), true}, {"rldic", MD(2, 4, 3, 7, 3)},
    {"rldic.", MD(2, 4, 3, 60, 60, 1)}, {"rldimi", MD(3, 4, 3, 16, 8)}, {"rldimi.", MD(3, 4, 3, 0, 63, 1)},
    {"rldcr", MDS(9, 4, 3, 5, 47)},  {"rldcr.", MDS(9, 4, 3, 5, 0, 1)},
    {"slw", X(24, 4, 3, 5)},         {"srw", X(536, 4, 3, 5)},        {"srw.", X(536, 4, 3, 5, 1)},
    {"sld", X(27, 4, 3, 5)},         {"sld.", X(27, 4, 3, 5, 1)},     {"srd", X(539, 4, 3, 5)},
    {"srd.", X(539, 4, 3, 5, 1)},    {"sraw", X(792, 4, 3, 5)},       {"srawi", X(824, 4, 3, 0)},
    {"srawi 31", X(824, 4, 3, 31)},  {"srawi.", X(824, 4, 3, 4, 1)},  {"sradi", XS(4, 3, 0)},
    {"srad", X(794, 4, 3, 5)},       {"srad.", X(794, 4, 3, 5, 1)},   {"srad rA=rB", X(794, 4, 5, 5)},
    {"sradi 63", XS(4, 3, 63)},      {"sradi. 32", XS(4, 3, 32, 1)},
    {"cmp L=1", CMP(0, false, 0, 1, 4, 5)}, {"cmp L=0 cr7", CMP(0, false, 7, 0, 4, 5)},
    {"cmpl L=1 cr3", CMP(32, false, 3, 1, 4, 5)}, {"cmpl L=0", CMP(32, false, 1, 0, 4, 5)},
    {"cmpi L=1", CMP(11, true, 0, 1, 4, 0x8000)}, {"cmpi L=0 cr6", CMP(11, true, 6, 0, 4, 0xFFFF)},
    {"cmpli L=1", CMP(10, true, 2, 1, 4, 0xFFFF)}, {"cmpli L=0", CMP(10, true, 5, 0, 4, 0x8000)},
    {"crand", XL(257, 2, 0, 31)},    {"crxor", XL(193, 31, 7, 2)},    {"crxor same", XL(193, 6, 6, 6)},
    {"mflr", SPR(339, 3, 8)},        {"mfctr", SPR(339, 3, 9)},       {"mtlr", SPR(467, 4, 8)},
    {"mtctr", SPR(467, 4, 9)},
    {"mfsrr0", SPR(339, 3, 26)},     {"mfsrr1", SPR(339, 3, 27)},     {"mfdsisr", SPR(339, 3, 18)},
    {"mfdar", SPR(339, 3, 19)},      {"mfsprg0", SPR(339, 3, 272)},   {"mfsprg3", SPR(339, 3, 275)},
    {"mfspr 259", SPR(339, 3, 259)}, {"mtsrr0", SPR(467, 4, 26)},     {"mtdsisr", SPR(467, 4, 18)},
    {"mtdar", SPR(467, 4, 19)},      {"mtsprg1", SPR(467, 4, 273)},   {"mtsprg2", SPR(467, 4, 274)},
    {"mfcr", X(19, 3, 0, 0)},        {"mtcrf all", X(144, 4, 0xF, 0xF << 1)},
    {"mtcrf cr0", X(144, 4, 0x8, 0)}, {"mtcrf cr7", X(144, 4, 0, 1 << 1)},
    {"mtcrf cr2 cr5", X(144, 4, 0x2, 0x4 << 1)}, {"mtcrf none", X(144, 4, 0, 0)},
    {"tdi never", D(2, 0, 4, 0x8000)},
    // The forms translated as nothing: they change no register.
    {"sync", X(598, 0, 0, 0)},       {"lwsync", X(598, 1, 0, 0)},     {"isync", XL(150, 0, 0, 0)},
    {"eieio", X(854, 0, 0, 0)},      {"dcbt", X(278, 0, 4, 5)},       {"dcbt rA=0", X(278, 0, 0, 5)},
    {"tlbsync in hypervisor state", X(566, 0, 0, 0), false, MSR_HV},
    // The forms computed in their target's register, with the target equal
    // to either operand or to both, and the operands equal.
    {"add rT=rB", XO(266, 5, 4, 5)}, {"add. rT=rA=rB", XO(266, 4, 4, 4, 1)}, {"add rA=rB", XO(266, 3, 4, 4)},
    {"subf rT=rA=rB", XO(40, 4, 4, 4)}, {"subf. rT=rA", XO(40, 4, 4, 5, 1)}, {"subf. rT=rB", XO(40, 5, 4, 5, 1)},
    {"neg rT=rA", XO(104, 4, 4, 0)}, {"neg. rT=rA", XO(104, 4, 4, 0, 1)},
    {"addi rT=rA -1", D(14, 4, 4, 0xFFFF)}, {"addis rT=rA", D(15, 4, 4, 0x8000)}, {"addi 0", D(14, 3, 4, 0)},
    {"mulli rT=rA -1", D(7, 4, 4, 0xFFFF)},
    {"mullw rT=rA", XO(235, 4, 4, 5)}, {"mullw. rT=rB", XO(235, 5, 4, 5, 1)}, {"mullw rT=rA=rB", XO(235, 4, 4, 4)},
    {"mullw rA=rB", XO(235, 3, 4, 4)}, {"mulld. rT=rA=rB", XO(233, 4, 4, 4, 1)},
    {"and. rA=rS", X(28, 4, 4, 5, 1)}, {"and rA=rS=rB", X(28, 4, 4, 4)}, {"and. rS=rB", X(28, 4, 3, 4, 1)},
    {"or rA=rB", X(444, 4, 5, 5)},   {"or. rA=rS", X(444, 4, 4, 5, 1)}, {"mr.", X(444, 4, 3, 4, 1)},
    {"mr rA=rB", X(444, 5, 4, 5)},   {"xor rA=rS=rB", X(316, 4, 4, 4)}, {"xor. rA=rB", X(316, 4, 5, 5, 1)},
    {"andc rA=rS", X(60, 4, 4, 5)},  {"andc rA=rB", X(60, 4, 5, 5)},  {"andc. rA=rS=rB", X(60, 4, 4, 4, 1)},
    {"andc rS=rB", X(60, 4, 3, 4)},  {"orc rA=rB", X(412, 4, 5, 5)},  {"orc rA=rS", X(412, 4, 4, 5)},
    {"nor rA=rB", X(124, 4, 5, 5)},  {"nor. rA=rS", X(124, 4, 4, 5, 1)}, {"not", X(124, 4, 3, 4)},
    {"ori rA=rS", D(24, 4, 4, 0x8001)}, {"ori move", D(24, 4, 3, 0)}, {"oris rA=rS", D(25, 4, 4, 0x8000)},
    {"xori rA=rS", D(26, 4, 4, 0x7FFF)}, {"xoris rA=rS", D(27, 4, 4, 0x8000)}, {"andi. rA=rS", D(28, 4, 4, 0xFFFF)},
    {"andis. rA=rS", D(29, 4, 4, 0x8000)},
    {"extsb rA=rS", X(954, 4, 4, 0)}, {"extsw. rA=rS", X(986, 4, 4, 0, 1)},
    {"rlwinm rA=rS", M(21, 4, 4, 5, 3, 28)}, {"rlwinm. wrap rA=rS", M(21, 4, 4, 31, 28, 3, 1)},
    {"rotlwi rA=rS", M(21, 4, 4, 8, 0, 31)}, {"clrlwi. 16 rA=rS", M(21, 4, 4, 0, 16, 31, 1)},
    {"clrlwi 24 rA=rS", M(21, 4, 4, 0, 24, 31)},
    {"clrldi 32 rA=rS", MD(0, 4, 4, 0, 32), true}, {"clrldi. 40 rA=rS", MD(0, 4, 4, 0, 40, 1), true},
    {"clrldi 56 rA=rS", MD(0, 4, 4, 0, 56), true}, {"rldicl rA=rS", MD(0, 4, 4, 13, 40), true},
    {"rldicr rA=rS", MD(1, 4, 4, 32, 31), true}, {"sldi. 8 rA=rS", MD(1, 4, 4, 8, 55, 1), true},
    {"rldic rA=rS", MD(2, 4, 4, 7, 3)}, {"rldic. sh 0 rA=rS", MD(2, 4, 4, 0, 36, 1)},
    {"rldic sh 0 mask 32..63", MD(2, 4, 3, 0, 32)},
};

// Operands at the edges of the 32-bit and 64-bit arithmetic, and shift
// counts at and above the widths.
const uint64_t kValues[] = {
    0, 1, ~0ull, 0x7FFFFFFFull, 0x80000000ull, 0xFFFFFFFFull, 0x100000000ull, 0x8000000000000000ull,
    0x7FFFFFFFFFFFFFFFull, 0xFFFFFFFF80000000ull, 0x123456789ABCDEF0ull, 31, 32, 63, 64, 127,
};

class TranslateInsn : public ::testing::Test {
 protected:
  void SetUp() override { crack_table_init(); }
  fixed_test::Rig rig_;
  Frame frame_;

  // Runs the word both ways from the state set up by `prepare` and reports
  // every difference.
  void Compare_Both(const FormCase& form, int width, uint64_t a, uint64_t b, uint64_t xer, uint32_t cr) {
    ThreadState* t = rig_.thread();
    rig_.mode(width);
    t->MSR.value |= form.msr;
    for (int i = 0; i < 32; ++i) t->GPR[i].value = 0x0101010101010101ull * static_cast<uint64_t>(i);
    t->GPR[3].value = a ^ 0x5A5A;
    t->GPR[4].value = a;
    t->GPR[5].value = b;
    t->XER.value = xer;
    t->CR.value = cr;
    t->LR.value = 0x4444;
    t->CTR.value = b;
    t->SRR0.value = a + 1;
    t->SRR1.value = b + 2;
    t->DSISR.value = static_cast<uint32_t>(a >> 3);
    t->DAR.value = ~a;
    t->SPRG0.value = 0x5050;
    t->SPRG1.value = a * 3;
    t->SPRG2.value = b * 5;
    t->SPRG3.value = 0xFFFF000000000003ull;
    const State start = Capture(t);
    const uint64_t pc = 0x10000;
    ASSERT_EQ(rig_.run(form.word, pc), 1) << form.name;
    const State want = Capture(t);
    const uint64_t want_pc = t->PC.value;
    Restore(t, start);
    Outcome out{};
    const uint32_t reason = frame_.run(t, pc, 10, &out);
    const State got = Capture(t);
    EXPECT_EQ(reason, kFellThrough) << form.name;
    EXPECT_EQ(out.pc, want_pc) << form.name;
    EXPECT_EQ(out.budget, 9u) << form.name;
    EXPECT_TRUE(want == got) << form.name << " width " << width << " a " << std::hex << a << " b " << b << " xer "
                             << xer << ":" << Diff(want, got);
  }
};

TEST_F(TranslateInsn, EachFormMatchesTheSemanticRoutine) {
  const uint64_t kXers[] = {0, 0x20000000ull, 0xA0000000ull, 0xFFFFFFFFE0000000ull};
  for (const FormCase& form : kForms) {
    ASSERT_NE(crack_lookup(form.word), 0u) << form.name;
    for (int width : {64, 32}) {
      if (width == 32 && form.only64) continue;
      frame_.build(form.word, rig_.cpu(), width == 64);
      for (uint64_t a : kValues)
        for (uint64_t b : kValues)
          for (uint64_t xer : kXers) {
            Compare_Both(form, width, a, b, xer, 0x12345678u);
            if (HasFailure()) return;
          }
    }
  }
}

// The same forms with their operands already in the GPR cache, as later
// instructions of a block find them (all of them, or only rB or rA or
// rT/rS, which takes the forms that mix a field and a cached register),
// as the fields have them or held newer than the fields, and with a target
// the block keeps or one it does not: the result is the same, and every
// cached register still equals its field afterwards.
TEST_F(TranslateInsn, EachFormMatchesTheSemanticRoutineWithItsOperandsCached) {
  const uint64_t kXers[] = {0, 0xA0000000ull};
  // The operands in the cache's first registers, or behind other GPRs in
  // its last ones (r14, r15), the cache then full.
  const struct {
    uint32_t cached;
    const char* name;
    int ahead;
  } kHeld[] = {
      {7, "all operands cached", 0},
      {4, "rB cached", 0},
      {7 | kPending, "all operands pending", 0},
      {4 | kPending, "rB pending", 0},
      {2 | kPending, "rA pending", 0},
      {1 | kPending, "rT/rS pending", 0},
      {7 | kPending | kLastUse, "all operands pending, none named again", 0},
      {7, "all operands cached in the last registers", jitx::GPR_CACHE_COUNT - 3},
      {4, "rB cached in the last register", jitx::GPR_CACHE_COUNT - 1},
      {7 | kPending, "all operands pending in the last registers", jitx::GPR_CACHE_COUNT - 3},
  };
  for (const FormCase& form : kForms) {
    for (int width : {64, 32})
    for (const auto& held : kHeld) {
      const uint32_t cached = held.cached;
      if (width == 32 && form.only64) continue;
      SCOPED_TRACE(held.name);
      frame_.build(form.word, rig_.cpu(), width == 64, 0, 1, cached, held.ahead);
      for (uint64_t a : kValues)
        for (uint64_t b : kValues)
          for (uint64_t xer : kXers) {
            Compare_Both(form, width, a, b, xer, 0x12345678u);
            if (HasFailure()) return;
          }
    }
  }
}

// The processor options that change a result pick another form (or the
// slow path), never a different answer.
TEST_F(TranslateInsn, OptionsOfTheDividesAndMultipliesAreFollowed) {
  const std::vector<std::vector<ProcessorOptionIndex>> kOptionSets = {
      {PROC_OPT_DIVW_CLEARS_RT0_31},
      {PROC_OPT_DIV_BY_ZERO_COPIES_RA},
      {PROC_OPT_DIV_BY_ZERO_COPIES_RA, PROC_OPT_DIVW_CLEARS_RT0_31},
      {PROC_OPT_MULHW_DOUBLES},
      {PROC_OPT_MULHW_ZEROS},
      {PROC_OPT_MULHW_DOUBLES, PROC_OPT_MULHW_ZEROS},
      {PROC_OPT_ARITHMETIC_SHIFT_FORCES_XER_OC_ZERO},
      {PROC_OPT_ARITHMETIC_SHIFT_FORCES_XER_OC_ZERO, PROC_OPT_XER_OC_BEHAVIOR},
  };
  const FormCase kAffected[] = {{"divw", XO(491, 3, 4, 5)}, {"divwu", XO(459, 3, 4, 5)}, {"divdu", XO(457, 3, 4, 5)},
                                {"mulhwu", XO(11, 3, 4, 5)}, {"mulhw", XO(75, 3, 4, 5)},
                                {"mulhw.", XO(75, 3, 4, 5, 1)}, {"srawi", X(824, 4, 3, 7)}, {"sraw", X(792, 4, 3, 5)}};
  for (const auto& options : kOptionSets) {
    for (ProcessorOptionIndex option : options) rig_.option(option, true);
    for (const FormCase& form : kAffected) {
      frame_.build(form.word, rig_.cpu(), true);
      for (uint64_t a : kValues)
        for (uint64_t b : {0ull, ~0ull, 3ull, 0x100000001ull}) {
          Compare_Both(form, 64, a, b, 0x10000000ull, 0);
          if (HasFailure()) return;
        }
    }
    for (ProcessorOptionIndex option : options) rig_.option(option, false);
  }
}

// tdi against its routine: where the routine schedules the trap the slot
// leaves with exit trap and changes nothing, elsewhere it falls through.
TEST_F(TranslateInsn, TdiTrapsExactlyWhereTheRoutineDoes) {
  const uint32_t kTos[] = {1, 2, 4, 8, 16, 5, 24, 31, 0x12};
  const uint32_t kImms[] = {0, 1, 0x7FFF, 0x8000, 0xFFFF};
  pell_test::MessageCapture quiet;
  ThreadState* t = rig_.thread();
  for (uint32_t to : kTos)
    for (uint32_t imm : kImms) {
      const uint32_t word = D(2, to, 4, imm);
      for (int width : {64, 32}) {
        frame_.build(word, rig_.cpu(), width == 64);
        for (uint64_t a : kValues) {
          rig_.mode(width);
          t->GPR[4].value = a;
          const uint64_t pc = 0x10000;
          const bool holds = rig_.run(word, pc) != 1;
          t->GPR[4].value = a;
          const State start = Capture(t);
          Outcome out{};
          const uint32_t reason = frame_.run(t, pc, 10, &out);
          const std::string where = "tdi " + std::to_string(to) + ",r4," + std::to_string(imm) + " a " +
                                    std::to_string(a) + " width " + std::to_string(width);
          EXPECT_EQ(reason, holds ? JIT_EXIT_TRAP : kFellThrough) << where;
          EXPECT_TRUE(Capture(t) == start) << where;
          if (HasFailure()) return;
        }
      }
    }
}

// Slots that leave before doing anything: the reason, the program counter
// (the prologue's +4 already applied) and an untouched thread.
struct ExitCase {
  const char* name;
  uint32_t word;
  int width;
  uint64_t budget;
  bool change_word;  // the guest word differs from the translated one
  uint32_t reason;
  bool problem = false;  // run in problem state (MSR[PR])
  int msr_trigger = 0;    // a register trigger on the MSR: 1 while building only, 2 after the build
};
const ExitCase kExits[] = {
    {"budget used up", XO(266, 3, 4, 5), 64, 1, false, JIT_EXIT_LIMIT},
    {"word changed", XO(266, 3, 4, 5), 64, 10, true, JIT_EXIT_XFLUSH},
    {"xori 0,0,0", D(26, 0, 0, 0), 64, 10, false, JIT_EXIT_DELAY},
    {"cntlzd in 32-bit mode", X(58, 4, 3, 0), 32, 10, false, JIT_EXIT_MODE},
    {"rldicl in 32-bit mode", MD(0, 4, 3, 13, 40), 32, 10, false, JIT_EXIT_MODE},
    {"rldicr. in 32-bit mode", MD(1, 4, 3, 1, 62, 1), 32, 10, false, JIT_EXIT_MODE},
    {"or 1,1,1", X(444, 1, 1, 1), 64, 10, false, JIT_EXIT_UNKNOWN},
    {"mfspr SPRG0 in problem state", SPR(339, 3, 272), 64, 10, false, JIT_EXIT_PRIV, true},
    {"mtspr DAR in problem state", SPR(467, 3, 19), 32, 10, false, JIT_EXIT_PRIV, true},
    {"mfmsr in problem state", X(83, 3, 0, 0), 64, 10, false, JIT_EXIT_PRIV, true},
    {"mtmsrd in problem state", X(178, 3, 0, 0), 64, 10, false, JIT_EXIT_PRIV, true},
    {"rfid in problem state", (19u << 26) | (18u << 1), 32, 10, false, JIT_EXIT_PRIV, true},
    {"tlbsync in problem state", X(566, 0, 0, 0), 64, 10, false, JIT_EXIT_PRIV, true},
    {"tlbsync in supervisor state", X(566, 0, 0, 0), 32, 10, false, JIT_EXIT_PRIV},
    {"mtmsrd, MSR trigger while building", X(178, 3, 0, 0), 64, 10, false, JIT_EXIT_MSR_W_REGTRIGGER, false, 1},
    {"rfid, MSR trigger while building", (19u << 26) | (18u << 1), 32, 10, false, JIT_EXIT_MSR_W_REGTRIGGER, false, 1},
    {"mtmsrd L=1, MSR trigger after the build", X(178, 3, 1, 0), 32, 10, false, JIT_EXIT_MSR_W_REGTRIGGER, false, 2},
    {"rfid, MSR trigger after the build", (19u << 26) | (18u << 1), 64, 10, false, JIT_EXIT_MSR_W_REGTRIGGER, false, 2},
    {"mfmsr, MSR trigger after the build", X(83, 3, 0, 0), 64, 10, false, JIT_EXIT_MSR_W_REGTRIGGER, false, 2},
    {"mtmsrd in problem state, MSR trigger", X(178, 3, 0, 0), 64, 10, false, JIT_EXIT_PRIV, true, 1},
    {"mtspr SRR1", SPR(467, 3, 27), 64, 10, false, JIT_EXIT_UNKNOWN},
    {"mfspr PVR", SPR(339, 3, 287), 64, 10, false, JIT_EXIT_UNKNOWN},
    {"mfxer", SPR(339, 3, 1), 64, 10, false, JIT_EXIT_UNKNOWN},
    {"fadd", (63u << 26) | (1u << 21) | (2u << 16) | (3u << 11) | (21u << 1), 64, 10, false, JIT_EXIT_UNKNOWN},
    {"not an instruction", 0, 64, 10, false, JIT_EXIT_UNKNOWN},
    {"b 0", (18u << 26), 64, 10, false, JIT_EXIT_UNKNOWN},
    {"ba to this slot's offset", (18u << 26) | 0x1014u | 2u, 64, 10, false, JIT_EXIT_UNKNOWN},
    {"bdnzctr", (19u << 26) | (16u << 21) | (528u << 1), 64, 10, false, JIT_EXIT_UNKNOWN},
};

TEST_F(TranslateInsn, ExitsLeaveTheThreadUntouched) {
  for (const ExitCase& e : kExits) {
    ThreadState* t = rig_.thread();
    rig_.mode(e.width);
    if (e.problem) t->MSR.value |= 0x4000;  // PR
    for (int i = 0; i < 32; ++i) t->GPR[i].value = ~0ull - static_cast<uint64_t>(i);
    t->XER.value = 0xE0000000ull;
    t->CR.value = 0x87654321u;
    const State start = Capture(t);
    // Only looked at for being set: the slow path it sends the write to
    // fires the trigger.
    alignas(Reg_Trigger_Desc*) static unsigned char trigger_record[64];
    auto* const kWatching = reinterpret_cast<Reg_Trigger_Desc*>(trigger_record);
    if (e.msr_trigger == 1) t->MSR.trigger = kWatching;
    frame_.build(e.word, rig_.cpu(), e.width == 64, 5);
    t->MSR.trigger = e.msr_trigger == 2 ? kWatching : nullptr;
    if (e.change_word) frame_.set_guest_word(5, e.word ^ 1);
    Outcome out{};
    const uint64_t pc = 0x20000 + 4 * 5;
    EXPECT_EQ(frame_.run(t, pc, e.budget, &out), e.reason) << e.name;
    t->MSR.trigger = nullptr;
    EXPECT_EQ(out.pc, pc + 4) << e.name;
    EXPECT_TRUE(Capture(t) == start) << e.name << ":" << Diff(start, Capture(t));
  }
}

// An instruction of several cycles runs only when the budget holds all of
// them, takes them all from it and counts those beyond the first as the
// pass's extra cycles (the pass's instructions are its cycles less those);
// with too small a budget it leaves with exit limit and changes nothing.
// The moves from LR, CTR, an SPR, the CR and the MSR, whose checks leave
// before they change anything, are translated by the same rule. Other
// forms of several cycles, whose code could leave half-way, run in place
// through their routine by the same rule (add, rlwinm); those of no cycles
// go the slow way.
TEST_F(TranslateInsn, AnInstructionOfSeveralCyclesTakesThemAllFromTheBudget) {
  struct ChargeCase {
    const char* name;
    uint32_t word;
    uint32_t cycles;
    bool translated;
  };
  const ChargeCase kCases[] = {
      {"mulli", D(7, 3, 4, 0x8000), 2, true},     {"mullw.", XO(235, 3, 4, 5, 1), 4, true},
      {"mulhwu", XO(11, 3, 4, 5), 2, true},       {"mulhw.", XO(75, 3, 4, 5, 1), 3, true},
      {"divw", XO(491, 3, 4, 5), 35, true},
      {"divdu.", XO(457, 3, 4, 5, 1), 35, true},  {"add", XO(266, 3, 4, 5), 2, true},
      {"rlwinm", M(21, 4, 3, 5, 3, 28), 3, true}, {"mulld of no cycles", XO(233, 3, 4, 5), 0, false},
      {"mflr", SPR(339, 3, 8), 3, true},          {"mfctr", SPR(339, 3, 9), 3, true},
      {"mfsprg0", SPR(339, 3, 272), 10, true},    {"mfcr", X(19, 3, 0, 0), 3, true},
      {"mfmsr", X(83, 3, 0, 0), 10, true},
  };
  ThreadState* t = rig_.thread();
  for (const ChargeCase& k : kCases) {
    frame_.build(k.word, rig_.cpu(), true, 0, k.cycles);
    // The budget register holds the remaining budget plus one: below cycles + 1 the
    // instruction does not fit.
    for (uint64_t budget : {uint64_t{k.cycles}, uint64_t{k.cycles} + 1, uint64_t{k.cycles} + 40}) {
      if (budget < 2) continue;  // the prologue's own exit limit
      rig_.mode(64);
      for (int i = 0; i < 32; ++i) t->GPR[i].value = 0x0101010101010101ull * static_cast<uint64_t>(i);
      t->GPR[4].value = 0xFFFFFFFF80000001ull;
      t->GPR[5].value = 7;
      t->XER.value = 0;
      t->CR.value = 0;
      const State start = Capture(t);
      const bool fits = k.translated && budget > k.cycles;
      if (fits) {
        ASSERT_EQ(rig_.run(k.word, 0x10000), 1) << k.name;
      }
      const State want = Capture(t);
      Restore(t, start);
      t->jit.extra_cycles = 5;
      Outcome out{};
      const uint32_t reason = frame_.run(t, 0x10000, budget, &out);
      EXPECT_EQ(reason, fits ? kFellThrough : k.translated ? JIT_EXIT_LIMIT : JIT_EXIT_UNKNOWN)
          << k.name << " budget " << budget;
      EXPECT_EQ(out.budget, fits ? budget - k.cycles : budget - 1) << k.name << " budget " << budget;
      EXPECT_EQ(t->jit.extra_cycles, fits ? 5 + k.cycles - 1 : 5u) << k.name << " budget " << budget;
      EXPECT_EQ(out.pc, 0x10004u) << k.name;
      EXPECT_TRUE(Capture(t) == want) << k.name << " budget " << budget << ":" << Diff(want, Capture(t));
    }
  }
}

// dcbz clears the machine's cache block through one host page: a block
// size that is not a power of two from 8 to 4096 leaves the slot with exit
// invalid before anything is touched, and the slow path clears it.
TEST_F(TranslateInsn, DcbzOfABlockAHostPageCannotHoldExitsInvalid) {
  const uint32_t kDcbz = X(1014, 0, 4, 5);
  GenericMachine* machine = rig_.cpu()->machine;
  ASSERT_NE(machine, nullptr);
  const uint64_t saved = machine->cache_block_size;
  ThreadState* t = rig_.thread();
  for (uint64_t size : {4ull, 12ull, 96ull, 8192ull, 0x10000ull}) {
    machine->cache_block_size = size;
    for (int width : {64, 32}) {
      rig_.mode(width);
      for (int i = 0; i < 32; ++i) t->GPR[i].value = 0x1000 * static_cast<uint64_t>(i);
      const State start = Capture(t);
      frame_.build(kDcbz, rig_.cpu(), width == 64, 5);
      Outcome out{};
      const uint64_t pc = 0x20000 + 4 * 5;
      EXPECT_EQ(frame_.run(t, pc, 10, &out), JIT_EXIT_INVALID) << size << " width " << width;
      EXPECT_EQ(out.pc, pc + 4) << size;
      EXPECT_TRUE(Capture(t) == start) << size << ":" << Diff(start, Capture(t));
    }
  }
  machine->cache_block_size = saved;
}

// Branches: the next PC, CTR and LR as the semantic routine leaves them;
// a target in the page is reached through its fix-up (the landing), any
// other through the chain (exit fetch), a branch not taken falls through.
constexpr uint32_t I(int32_t li, uint32_t aa = 0, uint32_t lk = 0) {
  return (18u << 26) | (static_cast<uint32_t>(li) & 0x03FFFFFCu) | (aa << 1) | lk;
}
constexpr uint32_t Bc(uint32_t bo, uint32_t bi, int32_t bd, uint32_t aa = 0, uint32_t lk = 0) {
  return (16u << 26) | (bo << 21) | (bi << 16) | (static_cast<uint32_t>(bd) & 0xFFFCu) | (aa << 1) | lk;
}
constexpr uint32_t Bclr(uint32_t xo, uint32_t bo, uint32_t bi, uint32_t lk = 0) {
  return (19u << 26) | (bo << 21) | (bi << 16) | (xo << 1) | lk;
}
const FormCase kBranchForms[] = {
    {"b +8", I(8)},
    {"b to the page start", I(-20)},
    {"b out of the page", I(0x2000)},
    {"b back out of the page", I(-0x1000)},
    {"bl +4", I(4, 0, 1)},
    {"ba", I(0x1000, 1)},
    {"bla", I(0x3008, 1, 1)},
    {"beq +8", Bc(12, 2, 8)},
    {"bne -8", Bc(4, 2, -8)},
    {"bdnz +12", Bc(16, 0, 12)},
    {"bdz -4", Bc(18, 0, -4)},
    {"bdnzt 4*cr7+so", Bc(8, 31, 16)},
    {"bdzf gt", Bc(2, 1, 8)},
    {"bc always", Bc(20, 0, 8)},
    {"bcl 20,31,+4", Bc(20, 31, 4, 0, 1)},
    {"bca", Bc(12, 1, 0x100, 1)},
    {"bne out of the page", Bc(4, 2, 0x7FF0)},
    {"bne before the page", Bc(4, 2, -0x40)},
    {"bdnzl +8", Bc(16, 0, 8, 0, 1)},
    {"blr", Bclr(16, 20, 0)},
    {"beqlr", Bclr(16, 12, 2)},
    {"bdnzlr", Bclr(16, 16, 0)},
    {"blrl", Bclr(16, 20, 0, 1)},
    {"bltlrl cr5", Bclr(16, 12, 20, 1)},
    {"bctr", Bclr(528, 20, 0)},
    {"bnectrl", Bclr(528, 4, 2, 1)},
};

TEST_F(TranslateInsn, BranchesMatchTheSemanticRoutine) {
  const uint64_t kPages[] = {0x10000, 0xFFFFF000ull};
  const uint64_t kCtrs[] = {0, 1, 2, 0x100000000ull, 0x100000001ull};
  const uint32_t kCrs[] = {0, 0xFFFFFFFFu, 0x20000001u, 0x12345678u};
  const uint64_t kLrs[] = {0x10008, 0xFFFFFFFF00001003ull};
  constexpr uint32_t kSlot = 5;
  ThreadState* t = rig_.thread();
  for (const FormCase& form : kBranchForms) {
    ASSERT_NE(crack_lookup(form.word), 0u) << form.name;
    for (int width : {64, 32}) {
      frame_.build(form.word, rig_.cpu(), width == 64, kSlot);
      for (uint64_t page : kPages)
        for (uint64_t ctr : kCtrs)
          for (uint32_t cr : kCrs)
            for (uint64_t lr : kLrs) {
              rig_.mode(width);
              const uint64_t pc = page + 4 * kSlot;
              t->CTR.value = ctr;
              t->CR.value = cr;
              t->LR.value = lr;
              t->XER.value = 0;
              const State start = Capture(t);
              ASSERT_EQ(rig_.run(form.word, pc), 1) << form.name;
              const State want = Capture(t);
              const uint64_t want_pc = t->PC.value;
              Restore(t, start);
              Outcome out{};
              const uint32_t reason = frame_.run(t, pc, 10, &out);
              const std::string where = std::string(form.name) + " width " + std::to_string(width) + " page " +
                                        std::to_string(page) + " ctr " + std::to_string(ctr) + " cr " +
                                        std::to_string(cr) + " lr " + std::to_string(lr);
              EXPECT_EQ(out.pc, want_pc) << where;
              EXPECT_TRUE(Capture(t) == want) << where << ":" << Diff(want, Capture(t));
              if (reason == kLanded)
                EXPECT_EQ(want_pc >> 12, pc >> 12) << where;
              else if (reason == kFellThrough)
                EXPECT_EQ(want_pc, pc + 4) << where;
              else
                EXPECT_EQ(reason, JIT_EXIT_FETCH) << where;
              if (HasFailure()) return;
            }
    }
  }
  EXPECT_EQ(guest_fixups_pending(), 0);
}

// The loads and stores (run against the functional mode in
// turbo_loadstore_test.cpp, which needs the maps), in their D, DS and X
// forms, update forms and the invalid update forms that only leave; the
// reservation forms, dcbz, the floating-point loads and the MSR moves.
const FormCase kMemoryForms[] = {
    {"lbz", D(34, 3, 4, 8)},       {"lbzu", D(35, 3, 4, 8)},       {"lbzux", X(119, 3, 4, 5)},
    {"lhz rA=0", D(40, 3, 0, 8)},  {"lha", D(42, 3, 4, 0x8000)},   {"lhax", X(343, 3, 4, 5)},
    {"lwz", D(32, 3, 4, 8)},       {"lwzx rA=0", X(23, 3, 0, 5)},  {"lwa", D(58, 3, 4, 8 | 2)},
    {"ld", D(58, 3, 4, 8)},        {"ldux", X(53, 3, 4, 5)},       {"lwzu rA=rT", D(33, 4, 4, 8)},
    {"stb", D(38, 3, 4, 8)},       {"sth", D(44, 3, 4, 8)},        {"sthx", X(407, 3, 4, 5)},
    {"stwu", D(37, 3, 4, -8)},     {"std", D(62, 3, 4, 8)},        {"stdux", X(181, 3, 4, 5)},
    {"stwu rA=0", D(37, 3, 0, 8)},
    {"stfd", D(54, 3, 4, 8)},      {"stfdux", X(759, 3, 4, 5)},    {"dcbst", X(54, 0, 4, 5)},
    {"icbi rA=0", X(982, 0, 0, 5)}, {"dcbf", X(86, 0, 4, 5)},      {"dcbtst", X(246, 0, 4, 5)},
    {"lfd", D(50, 3, 4, 8)},       {"lfdux", X(631, 3, 4, 5)},     {"lfs", D(48, 3, 4, 8)},
    {"lwarx", X(20, 3, 4, 5)},     {"ldarx", X(84, 3, 0, 5)},      {"stwcx.", X(150, 3, 4, 5, 1)},
    {"stdcx.", X(214, 3, 4, 5, 1)}, {"dcbz", X(1014, 0, 4, 5)},    {"mfmsr", X(83, 3, 0, 0)},
    {"mtmsrd", X(178, 3, 0, 0)},   {"rfid", (19u << 26) | (18u << 1)},
};

// The code of every form disassembles with binutils into instructions it
// knows, and its instruction boundaries cover the bytes exactly.
TEST_F(TranslateInsn, EmittedCodeDisassemblesWithBinutils) {
  namespace ot = outside_tools;
  const std::string objdump = ot::FindTool("objdump");
  if (objdump.empty()) GTEST_SKIP() << "objdump is not installed";
  ot::ScratchDir dir("translate");
  ASSERT_TRUE(dir.ok());
  std::vector<FormCase> forms(std::begin(kForms), std::end(kForms));
  forms.insert(forms.end(), std::begin(kBranchForms), std::end(kBranchForms));
  forms.insert(forms.end(), std::begin(kMemoryForms), std::end(kMemoryForms));
  for (const FormCase& form : forms) {
    for (bool mode64 : {true, false}) {
      const std::vector<uint8_t> code = frame_.build(form.word, rig_.cpu(), mode64, 5);
      const std::string stem = std::to_string(&form - forms.data()) + (mode64 ? "_64" : "_32");
      const std::string path = dir.file(stem + ".bin");
      const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      ASSERT_GE(fd, 0);
      ASSERT_EQ(write(fd, code.data(), code.size()), static_cast<ssize_t>(code.size()));
      close(fd);
      ASSERT_EQ(ot::Run({objdump, "-D", "-b", "binary", "-mi386:x86-64", path}, dir.file(stem + ".out"),
                        dir.file(stem + ".err")),
                0);
      const std::string listing = ot::ReadFile(dir.file(stem + ".out"));
      EXPECT_EQ(listing.find("(bad)"), std::string::npos) << form.name << "\n" << listing;
      // The last instruction is the fall-through exit's ret.
      EXPECT_NE(listing.rfind("ret"), std::string::npos) << form.name;
    }
  }
}

// translate_exit_unknown_only takes a word left to the slow path only
// where translate_insn would find nothing to write before its exit; there
// it emits the same bytes and leaves the same state (the cache on or off
// as it was and empty, the refusal counted), and with the cache on the
// same word's exit again (translate_exit_unknown_again, the next slot of
// the block) is translate_insn's second one. Each case sets up the state
// twice, once for each road, from a fresh sink.
TEST_F(TranslateInsn, AWordLeftWithItsExitAloneEmitsWhatTranslateInsnEmits) {
  enum Before : uint32_t { kNothing = 0, kCached = 1, kHeldPending = 2, kMarked = 4, kFused = 8, kLagged = 16 };
  struct ExitOnlyCase {
    const char* name;
    uint32_t word;
    uint32_t before;
    bool taken;
  };
  const ExitOnlyCase kCases[] = {
      {"zero word, cache off", 0, kNothing, true},
      {"zero word, cache on holding a GPR as its field", 0, kCached, true},
      {"zero word, cache on, lag and refund", 0, kCached | kLagged, true},
      {"another word of no instruction", 0x00030000, kCached | kLagged, true},
      {"zero word, a GPR held pending", 0, kCached | kHeldPending, false},
      {"zero word, a cycle mark noted", 0, kCached | kMarked, false},
      {"zero word, a compare's field in the flags", 0, kCached | kFused, false},
      {"a word run in place (vspltisw)", 0x1140038C, kCached, false},
      {"a word with a form (addi)", 0x38630001, kCached, false},
  };
  struct Road {
    std::vector<uint8_t> bytes;
    bool cache_on;
    uint64_t refusals;
    int held;  // GPRs the cache holds after the word
  };
  std::vector<uint8_t> buffer(4096);
  const auto run = [&](const ExitOnlyCase& c, bool exit_only, bool* taken) {
    CodeSink s;
    sink_init(&s, buffer.data(), buffer.size());
    translate_flush_marks(nullptr);
    jitx::Gpr_Cache_Enable((c.before & kCached) != 0);
    translate_set_slot_state(c.before & kLagged ? 12 : 0, c.before & kLagged ? 3 : 0);
    if (c.before & kCached) {
      const int reg = jitx::Gpr_Source(&s, 9, X86_RCX);
      if (c.before & kHeldPending) jitx::Gpr_Store(&s, 9, reg);
    }
    if (c.before & kMarked) translate_mark_extra(2);
    if (c.before & kFused) translate_note_fused(&s, 1, true);
    const uint64_t start = sink_pos(&s);
    const uint64_t refusals = translate_refusals();
    TranslateTarget target{&s, rig_.cpu(), 1, 1};
    *taken = true;
    if (exit_only)
      *taken = translate_exit_unknown_only(&target, c.word, crack_lookup(c.word));
    else
      translate_insn(&target, c.word, crack_lookup(c.word), 7);
    // The next slot, with its own lag and refund.
    if (*taken && (c.before & kCached)) {
      translate_set_slot_state(16, 2);
      if (!exit_only) {
        translate_insn(&target, c.word, crack_lookup(c.word), 8);
      } else if (translate_exit_unknown_again_holds()) {
        translate_exit_unknown_again(&target);
      } else {
        ADD_FAILURE() << c.name << ": the exit alone does not hold again after itself";
      }
    }
    // (A sink's position is the address it writes next.)
    Road road{std::vector<uint8_t>(reinterpret_cast<const uint8_t*>(start),
                                   reinterpret_cast<const uint8_t*>(sink_pos(&s))),
              jitx::Gpr_Cache_Enabled(), translate_refusals() - refusals, 0};
    for (uint32_t n = 0; n < 32; ++n) road.held += jitx::Gpr_Cached(n) >= 0;
    // Whatever a refused case left noted or pending goes.
    if (!*taken) {
      bool is_signed = false;
      translate_take_fused(&s, &is_signed);
      translate_flush_marks(nullptr);
      jitx::Gpr_Cache_Flush(&s);
    }
    jitx::Gpr_Cache_Enable(false);
    translate_set_slot_state(0, 0);
    return road;
  };
  for (const ExitOnlyCase& c : kCases) {
    bool taken = false;
    const Road shortcut = run(c, true, &taken);
    EXPECT_EQ(taken, c.taken) << c.name;
    if (!taken) {
      EXPECT_TRUE(shortcut.bytes.empty()) << c.name;
      EXPECT_EQ(shortcut.refusals, 0u) << c.name;
      continue;
    }
    const Road full = run(c, false, &taken);
    EXPECT_EQ(shortcut.bytes, full.bytes) << c.name;
    EXPECT_EQ(shortcut.cache_on, full.cache_on) << c.name;
    EXPECT_EQ(shortcut.refusals, full.refusals) << c.name;
    EXPECT_EQ(shortcut.held, full.held) << c.name;
    EXPECT_EQ(full.refusals, c.before & kCached ? 2u : 1u) << c.name;
  }
}

// In-page branches wait as fix-ups until the page is complete, then each
// reaches the code of its target slot.
TEST(GuestFixups, PatchTheirTargetsAndAreReused) {
  std::vector<uint8_t> buffer(64);
  uint64_t slot_code[1024];
  for (uint32_t i = 0; i < 1024; ++i) slot_code[i] = reinterpret_cast<uint64_t>(buffer.data()) + 0x1000 + 16 * i;
  const struct { uint32_t at, target; } kBranches[] = {{0, 0}, {8, 0xFFC}, {16, 0x10}};
  guest_fixups_discard();
  for (const auto& b : kBranches) guest_fixup_push(reinterpret_cast<uint64_t>(buffer.data()) + b.at, b.target);
  EXPECT_EQ(guest_fixups_pending(), 3);
  guest_fixups_resolve(slot_code);
  EXPECT_EQ(guest_fixups_pending(), 0);
  for (const auto& b : kBranches) {
    int32_t rel;
    std::memcpy(&rel, buffer.data() + b.at, 4);
    const uint64_t field = reinterpret_cast<uint64_t>(buffer.data()) + b.at;
    EXPECT_EQ(field + 4 + static_cast<int64_t>(rel), slot_code[b.target / 4]) << b.at;
  }
}

// Displacements that do not fit their field: a short jump over more than
// 127 bytes, an in-page branch to code 4 GB away, a thread-record field
// beyond a 32-bit displacement. Each is reported, none silently wraps.
TEST(GuestFixups, DisplacementsThatDoNotFitAreReported) {
  pell_test::MessageCapture capture;
  std::vector<uint8_t> buffer(512);
  CodeSink s;
  sink_init(&s, buffer.data(), buffer.size());
  const uint64_t near = jitx::Jcc8(&s, jitx::CC_NE);
  for (int i = 0; i < 127; ++i) sink_emit1(&s, 0x90);
  jitx::Land(&s, near);
  EXPECT_EQ(capture.count(MSG_KIND_FATAL_ERROR), 0u);
  const uint64_t far = jitx::Jcc8(&s, jitx::CC_NE);
  for (int i = 0; i < 200; ++i) sink_emit1(&s, 0x90);
  jitx::Land(&s, far);
  EXPECT_TRUE(capture.has(MSG_KIND_FATAL_ERROR, "offset (0xc8) is out of range"));

  uint64_t slot_code[1024] = {};
  const uint64_t field = reinterpret_cast<uint64_t>(buffer.data()) + 400;
  slot_code[3] = field + 4 + 0x100000000ull;
  guest_fixups_discard();
  guest_fixup_push(field, 12);
  guest_fixups_resolve(slot_code);
  EXPECT_EQ(guest_fixups_pending(), 0);
  EXPECT_TRUE(capture.has(MSG_KIND_FATAL_ERROR, "offset (0x100000000) is out of range"));

  EXPECT_EQ(jit_thread_disp(0x7FFFFFFF, "GPR[gpr].value"), 0x7FFFFFFF);
  EXPECT_FALSE(capture.contains("greater than max"));
  jit_thread_disp(0x80000000ull, "GPR[gpr].value");
  EXPECT_EQ(capture.count(MSG_KIND_FATAL_ERROR), 3u);
  EXPECT_TRUE(capture.contains("TURBO FATAL ERROR: file:common/turbo/translate_emit line "));
  EXPECT_TRUE(capture.contains(" structure:ThreadState member:GPR[gpr].value is -2147483648 which is greater than max of "
                               "2147483647\n"));
}

}  // namespace
