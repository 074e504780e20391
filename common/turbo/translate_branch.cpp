// The translated branches: b, ba, bl, bla, bc, bcl, bca, bclr, bclrl,
// bcctr, bcctrl. A relative target in the page is a direct jump to its slot
// (patched when the page is complete); any other target is put into r12 and
// reached through the chain. The CTR and LR writes come first, in the order
// the semantic routine makes them, then the condition, then the jump.
#include <cstdint>
#include <functional>

#include "common/processor/core/processor.h"
#include "common/turbo/jit.h"
#include "common/turbo/translate_emit.h"
#include "common/turbo/translate_forms.h"
#include "common/turbo/translate_insn.h"

using namespace jitx;

namespace {

constexpr uint32_t BO_NO_CR = 0x10;
constexpr uint32_t BO_CR_TRUE = 0x08;
constexpr uint32_t BO_NO_CTR = 0x04;
constexpr uint32_t BO_CTR_ZERO = 0x02;

// LR or CTR as they were before the branch: not a register of the GPR
// cache, which the path that goes on in the block keeps.
constexpr int Target_Reg = X86_RSI;

enum class To { Relative, Absolute, Lr, Ctr };

// A 32-bit-mode frame cuts targets to 32 bits unless the processor keeps
// the upper half (PC_STICKY); that case goes the slow way.
bool Cut_Known(const FormContext& c) { return c.m64 || !c.processor->options[PROC_OPT_PC_STICKY]; }

// LR := the next instruction's address (r12 after the prologue, plus the
// slot's lag in a block). lea leaves the flags alone.
void Link(FormContext& c) {
  if (const int32_t lag = translate_slot_lag()) {
    x86_insn next = x86_insn_mem(0x8D, X86_RDX, JIT_PC, lag, true);  // lea rdx, [r12 + lag]
    x86_emit(&next, c.s);
    if (!c.m64) Alu(c.s, ALU_MOV, X86_RDX, X86_RDX, false);
  } else {
    Alu(c.s, ALU_MOV, X86_RDX, JIT_PC, c.m64);
  }
  Store64(c.s, Lr_Disp(), X86_RDX);
}

// Whether a relative branch by `d` from the slot is its loop's branch back
// to the first slot, which keeps the head's GPRs and charges the next pass
// itself (Jump_Relative).
// Whether `target` (a page offset) is the first slot of the branch's own
// block (the slot's lag counts from there).
bool Own_Block_First(const FormContext& c, int64_t target) {
  const int32_t lag = translate_slot_lag();
  return target >= 0 && target < 4096 && lag > 0 && target == 4 * static_cast<int64_t>(c.slot) - (lag - 4);
}
bool Loops_Back(const FormContext& c, int32_t d) {
  const int64_t target = static_cast<int64_t>(c.slot) * 4 + d;
  return Own_Block_First(c, target) && c.loop_body && static_cast<uint32_t>(target / 4) == c.loop_first &&
         c.loop_charge > translate_slot_refund();
}

// The taken path of a relative branch by `d` from the slot. A conditional
// branch inside a block gives back the budget of the block's slots after
// it, which the taken path does not run (the target's block charges its
// own). `leaving`, for a loop's branch back, emits what the path must do
// where it leaves the loop for the block's entry instead of running the
// next pass (the budget too small for it).
void Jump_Relative(FormContext& c, int32_t d, const std::function<void()>& leaving = {}) {
  const int64_t target = static_cast<int64_t>(c.slot) * 4 + d;
  const bool inner = c.inner_budget && target >= 0 && target < 4096 && c.inner_budget[target / 4] >= 0;
  // An inner target of a later block of the page: the PC register goes
  // onto that block's first slot, as its inner slots expect, and the
  // budget gets back the charge of this block's slots after the branch;
  // the target's entry stub checks the block's words and charges the
  // slots from the target on.
  if (inner && c.block_first && c.block_first[target / 4] != c.block_first[c.slot]) {
    const int64_t here = 4 * static_cast<int64_t>(c.block_first[c.slot]);
    const int64_t step = 4 * static_cast<int64_t>(c.block_first[target / 4]) - here;
    if (step) Alu_Imm(c.s, IMM_ADD, JIT_PC, static_cast<int32_t>(step), true);
    if (const uint32_t refund = translate_slot_refund()) x86_add_imm32(c.s, JIT_BUDGET, refund, true);
    Gpr_Cache_Write_Back(c.s);
    guest_fixup_push(Jmp32(c.s), static_cast<uint32_t>(target) | GUEST_FIXUP_CHECKED);
    return;
  }
  // An inner target of the block: the PC register stays on the block's
  // first slot; the budget gets back the charge of the slots jumped over;
  // the cache goes to the target's join.
  if (inner) {
    const int64_t back = static_cast<int64_t>(translate_slot_refund()) - c.inner_budget[target / 4];
    if (back) x86_add_imm32(c.s, JIT_BUDGET, static_cast<uint32_t>(back), true);
    Gpr_Cache_Join_Branch(c.s, static_cast<uint32_t>(target / 4));
    guest_fixup_push(Jmp32(c.s), static_cast<uint32_t>(target));
    return;
  }
  const int32_t lag = translate_slot_lag();
  const int32_t step = d - 4 + lag;
  // Back to the first slot of its own block (a loop of one block): its
  // words were checked on the way in, the entry's budget charge is all it
  // needs.
  const bool own_block = Own_Block_First(c, target);
  const uint32_t refund = translate_slot_refund();
  if (Loops_Back(c, d)) {
    // A loop: the head's GPRs go back into their registers, and the next
    // pass is charged here (the budget back to what the block's entry
    // finds, less its charge); with too little budget the entry's charge
    // sends it to the careful copy.
    Gpr_Cache_Head_Join(c.s);
    if (step) Alu_Imm(c.s, IMM_ADD, JIT_PC, step, true);
    // The next pass relies on the gates the head tested: where this one
    // may have shut them, they are tested again here, and where one is
    // shut the loop leaves as it does with too little budget (to the
    // block's entry, whose head sends it to the careful copy).
    std::vector<uint64_t> shut;
    if (c.loop_gates && !translate_reversed_gates_kept(c.loop_gates))
      emit_reversed_gates_test(c.s, c.processor, c.loop_gates, &shut);
    const auto charge = static_cast<int32_t>(c.loop_charge - refund);
    Alu_Imm(c.s, IMM_SUB, JIT_BUDGET, charge, true);  // the pass less the refund
    x86_jcc_to(c.s, CC_A, c.loop_body);
    if (!shut.empty()) {
      const uint64_t over = Jmp8(c.s);
      for (const uint64_t field : shut) Patch32(field, sink_pos(c.s));
      Alu_Imm(c.s, IMM_SUB, JIT_BUDGET, charge, true);
      Land(c.s, over);
    }
    if (leaving) leaving();
    x86_add_imm32(c.s, JIT_BUDGET, c.loop_charge, true);
    guest_fixup_push(Jmp32(c.s), static_cast<uint32_t>(target) | GUEST_FIXUP_CHECKED);
    return;
  }
  if (step) Alu_Imm(c.s, IMM_ADD, JIT_PC, step, true);
  if (refund) x86_add_imm32(c.s, JIT_BUDGET, refund, true);
  if (target >= 0 && target < 4096) {
    Gpr_Cache_Write_Back(c.s);
    guest_fixup_push(Jmp32(c.s), static_cast<uint32_t>(target) | (own_block ? GUEST_FIXUP_CHECKED : 0));
  } else {
    emit_chain(c.s, c.m64);
  }
}

// The target in `reg` (LR or CTR as they were): a target in the slot's own
// page is the frame's slot for it, reached through the frame's slot table
// (the page and its code stay); any other goes through the chain.
void Jump_To_Register(FormContext& c, int reg) {
  if (!c.slot_table) {
    Alu(c.s, ALU_MOV, JIT_PC, reg, true);
    emit_chain(c.s, c.m64);
    return;
  }
  x86_insn here = x86_insn_mem(0x8D, X86_RCX, JIT_PC, translate_slot_lag() - 4, true);  // lea rcx, [r12 - 4]: this slot
  x86_emit(&here, c.s);
  Alu(c.s, ALU_MOV, JIT_PC, reg, true);
  Alu_Imm(c.s, IMM_AND, JIT_PC, -4, true);
  if (!c.m64) Alu(c.s, ALU_MOV, JIT_PC, JIT_PC, false);
  x86_mov_imm32(c.s, X86_RAX, JIT_EXIT_FETCH, false);
  // The same page: no bit above the page offset differs (in the frame's
  // width).
  Alu(c.s, ALU_XOR, X86_RCX, JIT_PC, c.m64);
  Shift_Imm(c.s, SH_SHR, X86_RCX, 12, c.m64);
  const uint64_t other = Jcc8(c.s, CC_NE);
  // jmp [table + offset * 2]: 8 bytes of the table per guest word.
  Alu(c.s, ALU_MOV, X86_RDX, JIT_PC, false);
  Alu_Imm(c.s, IMM_AND, X86_RDX, 0xFFC, false);
  Mov_Imm(c.s, X86_RCX, reinterpret_cast<uint64_t>(c.slot_table));
  sink_emit1(c.s, 0xFF);
  sink_emit1(c.s, 0x24);  // ModRM: /4, SIB follows
  sink_emit1(c.s, 0x51);  // SIB: rcx + rdx * 2
  Land(c.s, other);
  const x86_insn chain = x86_insn_mem(0xFF, 4, JIT_THREAD, jit_field_chain_routine(), false);  // jmp [rbx + chain]
  x86_emit(&chain, c.s);
}

bool Branch_I(FormContext& c) {
  if (!Cut_Known(c)) return false;
  const bool aa = (c.w & 2) != 0, lk = (c.w & 1) != 0;
  const int32_t li = static_cast<int32_t>((c.w & 0x03FFFFFCu) << 6) >> 6;
  // A branch to itself is the guest's halt attempt, which the slow path
  // reports; an absolute one may be one when it names this slot's offset.
  if (!aa && li == 0) return false;
  if (aa && (static_cast<uint32_t>(li) & 0xFFF) == 4 * c.slot) return false;
  if (lk) Link(c);
  if (aa) {
    Mov_Imm(c.s, JIT_PC, static_cast<uint64_t>(static_cast<int64_t>(li)));
    emit_chain(c.s, c.m64);
  } else {
    Jump_Relative(c, li);
  }
  return true;
}

// Right after a compare that left the field it tests in the flags
// (translate_note_fused): the jump on the flags, then on each path the
// field as that path knows it, and on the taken path the marks.
bool Branch_On_Flags(FormContext& c, uint32_t field, bool is_signed) {
  const uint32_t bo = (c.w >> 21) & 31, bi = (c.w >> 16) & 31;
  if (bi >> 2 != field) return false;
  const uint32_t bit = 8u >> (bi & 3);  // LT 8, GT 4, EQ 2
  const Cond set = (bi & 3) == 0 ? (is_signed ? CC_L : CC_B) : (bi & 3) == 1 ? (is_signed ? CC_G : CC_A) : CC_E;
  const bool when_set = (bo & BO_CR_TRUE) != 0;
  const Cond taken_cc = when_set ? set : static_cast<Cond>(set ^ 1);
  const uint32_t taken = when_set ? bit : 14u & ~bit;
  const uint64_t not_taken = Jcc32(c.s, static_cast<Cond>(taken_cc ^ 1));
  const int32_t d = static_cast<int16_t>(c.w & 0xFFFC);
  if (Loops_Back(c, d) && ((c.loop_cr_set >> field) & 1)) {
    // The next pass sets the field again before anything can see it: it is
    // written only where the path leaves the loop (rdx keeps the outcome
    // through the marks, the head's join and the charge).
    translate_cr_field_keep(c.s, is_signed, taken);
    translate_write_marks(c.s);
    Jump_Relative(c, d, [&] { translate_cr_field_write_kept(c.s, field, is_signed, taken); });
  } else {
    translate_cr_field_write(c.s, field, is_signed, taken);
    translate_write_marks(c.s);
    Jump_Relative(c, d);
  }
  Patch32(not_taken, sink_pos(c.s));
  translate_cr_field_write(c.s, field, is_signed, 14u & ~taken);
  return true;
}

bool Branch_Conditional(FormContext& c, To to) {
  {
    bool is_signed = false;
    const int fused = translate_take_fused(c.s, &is_signed);
    if (fused >= 0) {
      if (Cut_Known(c) && to == To::Relative && translate_fused_branch(c.w, c.slot) &&
          Branch_On_Flags(c, static_cast<uint32_t>(fused), is_signed))
        return true;
      // Not its branch after all: the field as the compare would have
      // written it and the marks, then the branch as usual.
      translate_cr_field_write(c.s, static_cast<uint32_t>(fused), is_signed, 14);
      translate_flush_marks(c.s);
    }
  }
  if (!Cut_Known(c)) return false;
  const uint32_t bo = (c.w >> 21) & 31, bi = (c.w >> 16) & 31;
  const bool lk = (c.w & 1) != 0;
  const bool decrement = !(bo & BO_NO_CTR);
  if (to == To::Ctr && decrement) return false;  // an invalid form the slow path judges
  // Right after a compare of the field it tests the bit is read from rdx,
  // which holds the field the compare has just written to the CR.
  const int field_in_rdx = translate_cr_field_in_rdx(c.s);
  if (to == To::Lr) Load64(c.s, Target_Reg, Lr_Disp());
  if (to == To::Ctr) Load64(c.s, Target_Reg, Ctr_Disp());
  if (decrement) {
    // sub qword [rbx + CTR], 1
    x86_insn sub = x86_insn_mem(0x81, IMM_SUB, JIT_THREAD, Ctr_Disp(), true);
    x86_emit(&sub, c.s);
    x86_imm32(c.s, 1);
    // In a 32-bit-mode frame only the low word of CTR is tested.
    if (!c.m64) {
      x86_insn cmp = x86_insn_mem(0x81, IMM_CMP, JIT_THREAD, Ctr_Disp(), false);
      x86_emit(&cmp, c.s);
      x86_imm32(c.s, 0);
    }
  }
  // The link leaves the flags alone.
  if (lk) Link(c);

  uint64_t not_taken[2] = {0, 0};
  int n = 0;
  if (decrement) not_taken[n++] = Jcc8(c.s, (bo & BO_CTR_ZERO) ? CC_NE : CC_E);
  if (!(bo & BO_NO_CR)) {
    if (!lk && field_in_rdx == static_cast<int>(bi >> 2)) {
      // bt edx, 31 - bi (the link, which would take rdx, is not there)
      x86_insn bt = x86_insn_rr(0xBA, 4, X86_RDX, false, true);
      x86_emit(&bt, c.s);
    } else {
      // bt dword [rbx + CR], 31 - bi
      x86_insn bt = x86_insn_mem(0xBA, 4, JIT_THREAD, Cr_Disp(), false, true);
      x86_emit(&bt, c.s);
    }
    sink_emit1(c.s, static_cast<uint8_t>(31 - bi));
    not_taken[n++] = Jcc8(c.s, (bo & BO_CR_TRUE) ? CC_AE : CC_B);
  }

  switch (to) {
    case To::Relative: Jump_Relative(c, static_cast<int16_t>(c.w & 0xFFFC)); break;
    case To::Absolute:
      Mov_Imm(c.s, JIT_PC, static_cast<uint64_t>(static_cast<int64_t>(static_cast<int16_t>(c.w & 0xFFFC))));
      emit_chain(c.s, c.m64);
      break;
    case To::Lr:
    case To::Ctr:
      // Inside a block the taken path gives back the budget of the slots
      // after it and writes the GPR cache back; the path that goes on keeps
      // the cache as it is.
      if (const uint32_t refund = translate_slot_refund()) x86_add_imm32(c.s, JIT_BUDGET, refund, true);
      Gpr_Cache_Write_Back(c.s);
      Jump_To_Register(c, Target_Reg);
      break;
  }
  for (int i = 0; i < n; ++i) Land(c.s, not_taken[i]);
  return true;
}

bool F_b(FormContext& c) { return Branch_I(c); }
bool F_bc(FormContext& c) { return Branch_Conditional(c, To::Relative); }
bool F_bca(FormContext& c) { return Branch_Conditional(c, To::Absolute); }
bool F_bclr(FormContext& c) { return Branch_Conditional(c, To::Lr); }
bool F_bcctr(FormContext& c) { return Branch_Conditional(c, To::Ctr); }

constexpr TranslateFormRow kRows[] = {
  {"b", F_b}, {"ba", F_b}, {"bl", F_b}, {"bla", F_b},
  {"bc", F_bc}, {"bcl", F_bc}, {"bca", F_bca},
  {"bclr", F_bclr}, {"bclrl", F_bclr}, {"bcctr", F_bcctr}, {"bcctrl", F_bcctr},
  {nullptr, nullptr},
};

}  // namespace

const TranslateFormRow* translate_branch_rows() { return kRows; }
