// The translated fixed-point forms: arithmetic and logic, rotates and
// shifts, compares and CR operations, and the LR and CTR moves. Each reads
// its guest registers right before use (from the thread, or from the
// block's GPR cache, which always equals it) and writes its results to the
// thread right after, in the order the semantic routine writes them (rT,
// then XER, then CR). The common integer forms compute their result
// straight in the register the block's GPR cache keeps the target in, an
// operand the cache lacks read from its field.
#include <cstdint>
#include <utility>

#include "common/processor/core/processor.h"
#include "common/processor/core/registers/spr.h"
#include "common/turbo/jit.h"
#include "common/turbo/translate_emit.h"
#include "common/turbo/translate_forms.h"
#include "common/turbo/translate_insn.h"
#include "common/turbo/turbo_triggers.h"

using namespace jitx;

namespace {

constexpr int A = X86_RCX;   // first operand and result
constexpr int B = X86_RDX;   // second operand
constexpr int T = X86_RSI;   // temporaries
constexpr int U = X86_RDI;
constexpr int K = X86_R8;    // carry of the low word
constexpr int CA = X86_R9;   // the new CA bit

constexpr uint64_t kXerCa = 0x20000000ull;

uint32_t RT(const FormContext& c) { return (c.w >> 21) & 31; }
uint32_t RA(const FormContext& c) { return (c.w >> 16) & 31; }
uint32_t RB(const FormContext& c) { return (c.w >> 11) & 31; }
int32_t SI(const FormContext& c) { return static_cast<int16_t>(c.w & 0xFFFF); }
uint32_t UI(const FormContext& c) { return c.w & 0xFFFF; }
bool Rc(const FormContext& c) { return (c.w & 1) != 0; }

bool Opt(const FormContext& c, ProcessorOptionIndex option) { return c.processor->options[option] != 0; }
// CR0 and the compares also write the XER's FXCC field on such processors.
bool Fxcc(const FormContext& c) { return Opt(c, PROC_OPT_FXCC_FIELD_IN_XER) && Opt(c, PROC_OPT_FXCC_ALWAYS_SET); }

// MASK(b, e) of the architecture's bit numbering, wrapping when e < b.
uint64_t Mask(unsigned b, unsigned e) {
  b &= 63;
  e &= 63;
  const uint64_t m = (~0ull >> b) ^ ((~0ull >> e) >> 1);
  return e >= b ? m : ~m;
}

void Load_Gpr(FormContext& c, int reg, uint32_t n) { Gpr_Load(c.s, reg, n); }
// reg := GPR n as an operand of an instruction that writes GPR `written`:
// where that is n, its old value is not kept in the cache.
void Load_Operand(FormContext& c, int reg, uint32_t n, uint32_t written) {
  if (n == written)
    Gpr_Load_Held(c.s, reg, n);
  else
    Gpr_Load(c.s, reg, n);
}
void Store_Gpr(FormContext& c, uint32_t n, int reg) { Gpr_Store(c.s, n, reg); }
// reg := the low word of GPR n, zero-extended.
void Load_Gpr32(FormContext& c, int reg, uint32_t n) {
  const int held = Gpr_Cached(n);
  if (held >= 0)
    Alu(c.s, ALU_MOV, reg, held, false);
  else
    Load32(c.s, reg, Gpr_Read_Disp(n));
}

// reg := the low word of GPR n, sign-extended.
void Load_Gpr32_Sx(FormContext& c, int reg, uint32_t n) {
  const int held = Gpr_Cached(n);
  if (held >= 0)
    Movsxd(c.s, reg, held);
  else
    Load32_Sx(c.s, reg, Gpr_Read_Disp(n));
}

// A source GPR of a form that computes straight into its target's
// register: the cache register holding it (kept for the instruction), or
// -1 where it is read from its field. Taken before the target
// (Gpr_Target), so that a source that is also the target is read in the
// register that still holds its old value, before anything overwrites it.
struct Src {
  uint32_t n;
  int reg;
};
Src Source(uint32_t n) { return {n, Gpr_Held(n)}; }
// opcode reg, r/m with the source as r/m (its register or [rbx + its
// field]): "reg op= r/m", or a load such as mov, movsxd, movzx.
void Op_Src(FormContext& c, uint8_t opcode, int reg, const Src& x, bool wide, bool two_byte = false) {
  const x86_insn insn = x.reg >= 0 ? x86_insn_rr(opcode, reg, x.reg, wide, two_byte)
                                   : x86_insn_mem(opcode, reg, JIT_THREAD, Gpr_Read_Disp(x.n), wide, two_byte);
  x86_emit(&insn, c.s);
}
// reg := the source (64 bits); nothing where reg is its register.
void Mov_Src(FormContext& c, int reg, const Src& x) {
  if (x.reg != reg) Op_Src(c, ALU_MOV, reg, x, true);
}
// The register GPR n's new value is computed in: its cache register where
// the block keeps it, else rcx.
int Target(FormContext& c, uint32_t n) { return Gpr_Target(c.s, n, A); }

// CR field `field` := LT, GT or EQ from the flags of the last compare
// (signed or unsigned), with XER[SO]. Uses rdx and rsi.
void Cr_Field_From_Flags(FormContext& c, uint32_t field, bool is_signed) {
  translate_cr_field_write(c.s, field, is_signed, 8 | 4 | 2);
}

}  // namespace

namespace {

// edx (the field's bits LT, GT, EQ) + XER[SO], shifted to the field's place
// and merged into the CR word.
void Cr_Field_Merge(CodeSink* s, uint32_t field) {
  const unsigned shift = 4 * (7 - (field & 7));
  // + XER[SO] (bit 31 of the XER into CF).
  Bt_Field(s, Xer_Disp(), 31);
  x86_insn adc = x86_insn_rr(0x83, 2, B, false);  // adc edx, 0
  x86_emit(&adc, s);
  sink_emit1(s, 0);
  if (shift) Shift_Imm(s, SH_SHL, B, static_cast<uint8_t>(shift), false);
  // The field merged into the CR word in place:
  // and dword [rbx + CR], ~mask; or [rbx + CR], edx.
  x86_insn clear = x86_insn_mem(0x81, IMM_AND, JIT_THREAD, Cr_Disp(), false);
  x86_emit(&clear, s);
  x86_imm32(s, ~(0xFu << shift));
  x86_insn merge = x86_insn_mem(0x09, B, JIT_THREAD, Cr_Disp(), false);
  x86_emit(&merge, s);
}

// Of two outcomes, the one the flags of a compare pick (`first` where `cc`
// holds), and that condition.
struct Outcome_Pair {
  Cond cc;
  uint32_t first, second;
};
Outcome_Pair Pair_Of(uint32_t outcomes, bool is_signed) {
  const Cond lt = is_signed ? CC_L : CC_B, gt = is_signed ? CC_G : CC_A;
  switch (outcomes & 14) {
    case 8 | 4: return {lt, 8, 4};
    case 8 | 2: return {lt, 8, 2};
    default: return {gt, 4, 2};
  }
}

bool Is_Constant(uint32_t outcomes) {
  const uint32_t o = outcomes & 14;
  return o == 8 || o == 4 || o == 2;
}

}  // namespace

void translate_cr_field_write(CodeSink* s, uint32_t field, bool is_signed, uint32_t outcomes) {
  if (Is_Constant(outcomes)) {
    Mov_Imm(s, B, outcomes & 14);
  } else if ((outcomes & 14) == 14) {
    Mov_Imm(s, B, 2);
    Mov_Imm(s, T, 8);
    Cmov(s, is_signed ? CC_L : CC_B, B, T, false);
    Mov_Imm(s, T, 4);
    Cmov(s, is_signed ? CC_G : CC_A, B, T, false);
  } else {
    const Outcome_Pair pair = Pair_Of(outcomes, is_signed);
    Mov_Imm(s, B, pair.second);
    Mov_Imm(s, T, pair.first);
    Cmov(s, pair.cc, B, T, false);
  }
  Cr_Field_Merge(s, field);
}

void translate_cr_field_keep(CodeSink* s, bool is_signed, uint32_t outcomes) {
  if (Is_Constant(outcomes) || (outcomes & 14) == 14) return;
  Setcc_Zx(s, Pair_Of(outcomes, is_signed).cc, B);
}

void translate_cr_field_write_kept(CodeSink* s, uint32_t field, bool is_signed, uint32_t outcomes) {
  if (Is_Constant(outcomes)) {
    Mov_Imm(s, B, outcomes & 14);
  } else {
    // edx := second + (first - second) * the kept bit.
    const Outcome_Pair pair = Pair_Of(outcomes, is_signed);
    Imul_Imm(s, B, B, static_cast<int32_t>(pair.first) - static_cast<int32_t>(pair.second), false);
    Alu_Imm(s, IMM_ADD, B, static_cast<int32_t>(pair.second), false);
  }
  Cr_Field_Merge(s, field);
}

namespace {

// CR0 of a record form from the result in `reg`, in the frame's width.
void Record(FormContext& c, int reg) {
  Alu(c.s, ALU_TEST, reg, reg, c.m64);
  Cr_Field_From_Flags(c, 0, true);
}

// A record form on a processor whose CR0 also writes the XER's FXCC field
// goes the slow way; asked before any code is emitted.
bool Refused(const FormContext& c) { return Rc(c) && Fxcc(c); }
// Binary's answer where it computed GPR d in d's field itself.
constexpr int kInField = -2;
// GPR n := the result in `reg`, and CR0 from it for a record form.
bool Finish(FormContext& c, uint32_t n, int reg) {
  if (reg == kInField) return true;
  Store_Gpr(c, n, reg);
  if (Rc(c)) Record(c, reg);
  return true;
}

// GPR d := x op y for a two-address "reg op= r/m" (64 bits), computed in
// d's register: op d, y where d is x itself (or y, the operands swapped,
// for any op but sub), else mov d, x first. Where d is y of a subtract,
// d := -y + x. Returns the register of the result.
//
// Where the block keeps d in no register and d is one operand, the other
// goes onto d's field in place ("r/m op= reg"), and the answer is kInField
// (not for a record form, whose CR0 needs the result).
int Binary(FormContext& c, uint32_t d, AluOp op, uint32_t xn, uint32_t yn, bool in_field = true) {
  Src x = Source(xn), y = Source(yn);
  const int t = Target(c, d);
  if (in_field && t == A && !Rc(c) && Gpr_Cached(d) < 0 && xn != yn && (d == xn || (d == yn && op != ALU_SUB))) {
    const Src& other = d == xn ? y : x;
    int reg = other.reg;
    if (reg < 0) {
      Mov_Src(c, A, other);
      reg = A;
    }
    // The "r/m op= reg" opcode of the same operation is two below.
    const x86_insn insn = x86_insn_mem(static_cast<uint8_t>(op - 2), reg, JIT_THREAD, Gpr_Read_Disp(d), true);
    x86_emit(&insn, c.s);
    return kInField;
  }
  if (op != ALU_SUB && y.reg == t && x.reg != t) std::swap(x, y);
  if (op == ALU_ADD && x.reg >= 0 && y.reg >= 0 && x.reg != t && y.reg != t) {
    Lea_Sum(c.s, t, x.reg, y.reg);
    return t;
  }
  if (x.reg != t && y.reg == t) {
    Unary_Op(c.s, UN_NEG, t, true);
    Op_Src(c, ALU_ADD, t, x, true);
    return t;
  }
  Mov_Src(c, t, x);
  Op_Src(c, op, t, y, true);
  return t;
}

// XER[CA] := the bit in `bit` (0 or 1).
void Write_Ca(FormContext& c, int bit) {
  Shift_Imm(c.s, SH_SHL, bit, 29, false);
  Load64(c.s, U, Xer_Disp());
  Alu_Imm(c.s, IMM_AND, U, static_cast<int32_t>(~kXerCa), true);
  Alu(c.s, ALU_OR, U, bit, true);
  Store64(c.s, Xer_Disp(), U);
}

// ---- Add and subtract.

enum class CarryIn { None, One, Ca };

void Carry_In(FormContext& c, CarryIn in) {
  if (in == CarryIn::One) sink_emit1(c.s, 0xF9);  // stc
  if (in == CarryIn::Ca) Bt_Field(c.s, Xer_Disp(), 29);
}

// rT := (NOT rA when complement) + b + carry, b already in rdx; CA when
// want_ca. In a 32-bit-mode frame CA is the carry out of the low word of the
// same operands; the 64-bit result is the same in both modes.
bool Sum(FormContext& c, bool complement, CarryIn in, bool want_ca, bool rc) {
  if (want_ca && Opt(c, PROC_OPT_XER_OC_BEHAVIOR)) return false;
  if (rc && Fxcc(c)) return false;
  if (complement) Unary_Op(c.s, UN_NOT, A, true);
  const bool adc = in != CarryIn::None;
  if (want_ca && !c.m64) {
    Alu(c.s, ALU_MOV, K, A, true);
    Carry_In(c, in);
    Alu(c.s, adc ? ALU_ADC : ALU_ADD, K, B, false);
    Setcc_Zx(c.s, CC_B, CA);
  }
  Carry_In(c, in);
  Alu(c.s, adc ? ALU_ADC : ALU_ADD, A, B, true);
  if (want_ca && c.m64) Setcc_Zx(c.s, CC_B, CA);
  Store_Gpr(c, RT(c), A);
  if (want_ca) Write_Ca(c, CA);
  if (rc) Record(c, A);
  return true;
}

bool Sum_AB(FormContext& c, bool complement, CarryIn in, bool want_ca) {
  Load_Operand(c, A, RA(c), RT(c));
  Load_Operand(c, B, RB(c), RT(c));
  return Sum(c, complement, in, want_ca, Rc(c));
}
bool Sum_A_Imm(FormContext& c, bool complement, uint64_t imm, CarryIn in, bool want_ca, bool rc) {
  Load_Operand(c, A, RA(c), RT(c));
  Mov_Imm(c.s, B, imm);
  return Sum(c, complement, in, want_ca, rc);
}
uint64_t Sext(int32_t v) { return static_cast<uint64_t>(static_cast<int64_t>(v)); }

bool F_add(FormContext& c) {
  if (Refused(c)) return false;
  return Finish(c, RT(c), Binary(c, RT(c), ALU_ADD, RA(c), RB(c)));
}
bool F_addc(FormContext& c) { return Sum_AB(c, false, CarryIn::None, true); }
bool F_adde(FormContext& c) { return Sum_AB(c, false, CarryIn::Ca, true); }
// subf without CA: rB - rA.
bool F_subf(FormContext& c) {
  if (Refused(c)) return false;
  return Finish(c, RT(c), Binary(c, RT(c), ALU_SUB, RB(c), RA(c)));
}
bool F_subfc(FormContext& c) { return Sum_AB(c, true, CarryIn::One, true); }
bool F_subfe(FormContext& c) { return Sum_AB(c, true, CarryIn::Ca, true); }
bool F_addze(FormContext& c) { return Sum_A_Imm(c, false, 0, CarryIn::Ca, true, Rc(c)); }
bool F_neg(FormContext& c) {
  if (Refused(c)) return false;
  const Src a = Source(RA(c));
  const int t = Target(c, RT(c));
  Mov_Src(c, t, a);
  Unary_Op(c.s, UN_NEG, t, true);
  return Finish(c, RT(c), t);
}
bool F_addic(FormContext& c) { return Sum_A_Imm(c, false, Sext(SI(c)), CarryIn::None, true, false); }
bool F_addic_rc(FormContext& c) { return Sum_A_Imm(c, false, Sext(SI(c)), CarryIn::None, true, true); }
bool F_subfic(FormContext& c) { return Sum_A_Imm(c, true, Sext(SI(c)), CarryIn::One, true, false); }

// addi and addis: rA = 0 reads as 0. The immediate is a sign-extended
// 32-bit value.
bool Add_Imm(FormContext& c, uint64_t imm) {
  const Src a = Source(RA(c));
  const int t = Target(c, RT(c));
  if (RA(c) != 0 && RA(c) == RT(c) && t == A && Gpr_Cached(RT(c)) < 0) {
    // A GPR the block keeps in no register: the sum in its field itself.
    if (imm) {
      const x86_insn add = x86_insn_mem(0x81, IMM_ADD, JIT_THREAD, Gpr_Read_Disp(RT(c)), true);  // add qword [field], imm32
      x86_emit(&add, c.s);
      x86_imm32(c.s, static_cast<uint32_t>(imm));
    }
    return true;
  }
  if (RA(c) == 0) {
    Mov_Imm(c.s, t, imm);
  } else if (a.reg >= 0 && a.reg != t && imm) {
    // lea t, [rA's register + imm]
    const x86_insn lea = x86_insn_mem(0x8D, t, a.reg, static_cast<int32_t>(imm), true);
    x86_emit(&lea, c.s);
  } else {
    Mov_Src(c, t, a);
    if (imm) Alu_Imm(c.s, IMM_ADD, t, static_cast<int32_t>(imm), true);
  }
  Store_Gpr(c, RT(c), t);
  return true;
}
bool F_addi(FormContext& c) { return Add_Imm(c, Sext(SI(c))); }
bool F_addis(FormContext& c) { return Add_Imm(c, Sext(static_cast<int32_t>(UI(c) << 16))); }

// ---- Multiply and divide.

bool Finish_RT(FormContext& c, int reg) {
  if (Rc(c) && Fxcc(c)) return false;
  Store_Gpr(c, RT(c), reg);
  if (Rc(c)) Record(c, reg);
  return true;
}

bool F_mulli(FormContext& c) {
  const Src a = Source(RA(c));
  const int t = Target(c, RT(c));
  Op_Src(c, 0x69, t, a, true);  // imul t, rA, imm32
  x86_imm32(c.s, static_cast<uint32_t>(SI(c)));
  Store_Gpr(c, RT(c), t);
  return true;
}
// mullw: the 64-bit product of the sign-extended low words; rB's goes to
// rdx first, so that rT may be either operand.
bool F_mullw(FormContext& c) {
  if (Refused(c)) return false;
  const Src a = Source(RA(c)), b = Source(RB(c));
  const int t = Target(c, RT(c));
  Op_Src(c, 0x63, B, b, true);  // movsxd rdx, rB
  Op_Src(c, 0x63, t, a, true);
  Imul(c.s, t, B, true);
  return Finish(c, RT(c), t);
}
bool F_mulld(FormContext& c) {
  if (Refused(c)) return false;
  Src a = Source(RA(c)), b = Source(RB(c));
  const int t = Target(c, RT(c));
  if (b.reg == t && a.reg != t) std::swap(a, b);
  Mov_Src(c, t, a);
  Op_Src(c, 0xAF, t, b, true, true);  // imul t, rB
  return Finish(c, RT(c), t);
}
// mulhw: the high word of the signed product of the low words, placed as
// the semantic routine places it (sign-extended, doubled into both halves
// with MULHW_DOUBLES, its high half cleared with MULHW_ZEROS).
bool F_mulhw(FormContext& c) {
  if (Rc(c) && Fxcc(c)) return false;
  Load_Gpr32_Sx(c, A, RA(c));
  Load_Gpr32_Sx(c, B, RB(c));
  Imul(c.s, A, B, true);
  Shift_Imm(c.s, SH_SAR, A, 32, true);
  if (Opt(c, PROC_OPT_MULHW_DOUBLES)) {
    Alu(c.s, ALU_MOV, A, A, false);
    Alu(c.s, ALU_MOV, B, A, true);
    Shift_Imm(c.s, SH_SHL, B, 32, true);
    Alu(c.s, ALU_OR, A, B, true);
  }
  if (Opt(c, PROC_OPT_MULHW_ZEROS)) Alu(c.s, ALU_MOV, A, A, false);
  return Finish_RT(c, A);
}
bool F_mulhwu(FormContext& c) {
  if (Rc(c) && Fxcc(c)) return false;
  Load_Gpr32(c, A, RA(c));
  Load_Gpr32(c, B, RB(c));
  Imul(c.s, A, B, true);
  Shift_Imm(c.s, SH_SHR, A, 32, true);
  if (Opt(c, PROC_OPT_MULHW_DOUBLES)) {
    Alu(c.s, ALU_MOV, B, A, true);
    Shift_Imm(c.s, SH_SHL, B, 32, true);
    Alu(c.s, ALU_OR, A, B, true);
  }
  if (Opt(c, PROC_OPT_MULHW_ZEROS)) Alu(c.s, ALU_MOV, A, A, false);
  return Finish_RT(c, A);
}

// mulhd and mulhdu: the high doubleword of the 128-bit product (rdx after
// the one-operand multiply of rax).
bool Multiply_High_Double(FormContext& c, bool is_signed) {
  if (Rc(c) && Fxcc(c)) return false;
  Load_Gpr(c, X86_RAX, RA(c));
  Unary_Op(c.s, is_signed ? UN_IMUL : UN_MUL, Gpr_Source(c.s, RB(c), T), true);
  return Finish_RT(c, B);
}
bool F_mulhd(FormContext& c) { return Multiply_High_Double(c, true); }
bool F_mulhdu(FormContext& c) { return Multiply_High_Double(c, false); }

// The divides, with the semantic routine's results for a zero divisor
// (0, or rA with DIV_BY_ZERO_COPIES_RA) and for the most negative dividend
// over -1 (0), which x86-64 would trap on. The dividend goes into rax,
// the divisor stays where it is (its cache register, or rsi); the quotient
// ends in rax.
enum class Div { Word, WordUnsigned, DoubleUnsigned };
bool Divide(FormContext& c, Div kind) {
  if (Rc(c) && Fxcc(c)) return false;
  const bool wide = kind == Div::DoubleUnsigned;
  constexpr int Q = X86_RAX;
  Load_Operand(c, Q, RA(c), RT(c));
  const int d = Gpr_Source(c.s, RB(c), T);
  Alu(c.s, ALU_TEST, d, d, wide);
  const uint64_t zero = Jcc8(c.s, CC_E);
  uint64_t overflow = 0;
  if (kind == Div::Word) {
    Alu_Imm(c.s, IMM_CMP, d, -1, false);
    const uint64_t normal = Jcc8(c.s, CC_NE);
    Alu_Imm(c.s, IMM_CMP, Q, static_cast<int32_t>(0x80000000u), false);
    overflow = Jcc8(c.s, CC_E);
    Land(c.s, normal);
    Sign_Extend_Ax(c.s, false);
    Unary_Op(c.s, UN_IDIV, d, false);
    Movsxd(c.s, Q, Q);
  } else {
    Alu(c.s, ALU_XOR, B, B, false);
    Unary_Op(c.s, UN_DIV, d, wide);
  }
  const uint64_t done = Jmp8(c.s);
  Land(c.s, zero);
  if (Opt(c, PROC_OPT_DIV_BY_ZERO_COPIES_RA)) {
    // rA as it is (the code of both paths leaves the GPR cache alike).
    if (const int held = Gpr_Cached(RA(c)); held >= 0)
      Alu(c.s, ALU_MOV, Q, held, true);
    else
      Load64(c.s, Q, Gpr_Read_Disp(RA(c)));
    const uint64_t copied = Jmp8(c.s);
    if (overflow) Land(c.s, overflow);
    Alu(c.s, ALU_XOR, Q, Q, false);
    Land(c.s, copied);
  } else {
    if (overflow) Land(c.s, overflow);
    Alu(c.s, ALU_XOR, Q, Q, false);
  }
  Land(c.s, done);
  if (kind != Div::DoubleUnsigned && Opt(c, PROC_OPT_DIVW_CLEARS_RT0_31)) Alu(c.s, ALU_MOV, Q, Q, false);
  return Finish_RT(c, Q);
}
bool F_divw(FormContext& c) { return Divide(c, Div::Word); }
bool F_divwu(FormContext& c) { return Divide(c, Div::WordUnsigned); }
bool F_divdu(FormContext& c) { return Divide(c, Div::DoubleUnsigned); }

// ---- Logic: rA := rS op rB (or an immediate).

bool Finish_RA(FormContext& c, int reg) {
  if (Rc(c) && Fxcc(c)) return false;
  Store_Gpr(c, RA(c), reg);
  if (Rc(c)) Record(c, reg);
  return true;
}

enum class Logic { And, Andc, Or, Orc, Xor, Nor };
bool Logic_Op(FormContext& c, Logic op) {
  if (Refused(c)) return false;
  // mr rA,rS (or rA,rS,rS) and and rA,rS,rS: the source as it is,
  // stored from its cache register where the block does not keep rA.
  if ((op == Logic::Or || op == Logic::And) && RB(c) == RT(c)) {
    const Src x = Source(RT(c));
    const int t = Target(c, RA(c));
    if (t == A && x.reg >= 0) return Finish(c, RA(c), x.reg);
    Mov_Src(c, t, x);
    return Finish(c, RA(c), t);
  }
  if (op == Logic::Andc || op == Logic::Orc) {
    // NOT rB in rdx first: rA may be either operand.
    const Src x = Source(RT(c)), y = Source(RB(c));
    const int t = Target(c, RA(c));
    Mov_Src(c, B, y);
    Unary_Op(c.s, UN_NOT, B, true);
    Mov_Src(c, t, x);
    Alu(c.s, op == Logic::Andc ? ALU_AND : ALU_OR, t, B, true);
    return Finish(c, RA(c), t);
  }
  const AluOp alu = op == Logic::And ? ALU_AND : op == Logic::Xor ? ALU_XOR : ALU_OR;
  if (op == Logic::Nor) {
    const int t = Binary(c, RA(c), alu, RT(c), RB(c), false);
    Unary_Op(c.s, UN_NOT, t, true);
    return Finish(c, RA(c), t);
  }
  // The high word stays clear where the operands' are (one's, for and).
  const bool narrow = op == Logic::And ? Gpr_Narrow(RT(c)) || Gpr_Narrow(RB(c))
                                       : Gpr_Narrow(RT(c)) && Gpr_Narrow(RB(c));
  if (!Finish(c, RA(c), Binary(c, RA(c), alu, RT(c), RB(c)))) return false;
  if (narrow) Gpr_Note_Narrow(RA(c));
  return true;
}
bool F_and(FormContext& c) { return Logic_Op(c, Logic::And); }
bool F_andc(FormContext& c) { return Logic_Op(c, Logic::Andc); }
bool F_orc(FormContext& c) { return Logic_Op(c, Logic::Orc); }
bool F_xor(FormContext& c) { return Logic_Op(c, Logic::Xor); }
bool F_nor(FormContext& c) { return Logic_Op(c, Logic::Nor); }
// or rX,rX,rX is a hint (priority, trigger or nop) the slow path knows.
bool F_or(FormContext& c) {
  if (RT(c) == RA(c) && RT(c) == RB(c)) return false;
  return Logic_Op(c, Logic::Or);
}

bool Logic_Imm(FormContext& c, AluOp op, uint32_t imm, bool rc) {
  if (rc && Fxcc(c)) return false;
  const Src x = Source(RT(c));
  const int t = Target(c, RA(c));
  Mov_Src(c, t, x);
  if (op == ALU_AND) {
    // and r32, imm32 clears the high half as the zero-extended mask does.
    Alu_Imm(c.s, IMM_AND, t, static_cast<int32_t>(imm), false);
  } else if (imm < 0x80000000u) {
    // op t, imm32: sign-extended, the same zero-extended value here.
    if (imm) Alu_Imm(c.s, op == ALU_OR ? IMM_OR : IMM_XOR, t, static_cast<int32_t>(imm), true);
  } else {
    Mov_Imm(c.s, B, imm);
    Alu(c.s, op, t, B, true);
  }
  Store_Gpr(c, RA(c), t);
  if (rc) Record(c, t);
  return true;
}
bool F_andi_rc(FormContext& c) { return Logic_Imm(c, ALU_AND, UI(c), true); }
bool F_andis_rc(FormContext& c) { return Logic_Imm(c, ALU_AND, UI(c) << 16, true); }
bool F_ori(FormContext& c) {
  // The nop: nothing changes (a page build leaves out its translate_insn
  // where translate_nop_changes_nothing).
  if (RT(c) == RA(c) && UI(c) == 0) return true;
  return Logic_Imm(c, ALU_OR, UI(c), false);
}
bool F_oris(FormContext& c) { return Logic_Imm(c, ALU_OR, UI(c) << 16, false); }
bool F_xori(FormContext& c) {
  if (c.w == 0x68000000u) {  // xori 0,0,0: the delay nop
    emit_exit_delay(c.s);
    return true;
  }
  return Logic_Imm(c, ALU_XOR, UI(c), false);
}
bool F_xoris(FormContext& c) { return Logic_Imm(c, ALU_XOR, UI(c) << 16, false); }

// extsb and extsw: movsx and movsxd from rS's register or field (whose
// low-order bytes come first in the host's order).
bool Sign_Extend(FormContext& c, uint8_t opcode, bool two_byte) {
  if (Refused(c)) return false;
  const Src x = Source(RT(c));
  const int t = Target(c, RA(c));
  Op_Src(c, opcode, t, x, true, two_byte);
  return Finish(c, RA(c), t);
}
bool F_extsb(FormContext& c) { return Sign_Extend(c, 0xBE, true); }
bool F_extsw(FormContext& c) { return Sign_Extend(c, 0x63, false); }
// Leading zeros: 31 - bsr (63 - bsr), with bsr of 0 taken as -1.
bool Count_Zeros(FormContext& c, bool wide) {
  if (wide) Load_Gpr(c, B, RT(c)); else Load_Gpr32(c, B, RT(c));
  Mov_Imm(c.s, T, ~0ull);
  Bsr(c.s, B, B, true);
  Cmov(c.s, CC_E, B, T, true);
  Mov_Imm(c.s, A, wide ? 63 : 31);
  Alu(c.s, ALU_SUB, A, B, true);
  return Finish_RA(c, A);
}
bool F_cntlzw(FormContext& c) { return Count_Zeros(c, false); }
bool F_cntlzd(FormContext& c) {
  if (!c.m64) {
    emit_exit_mode(c.s);
    return true;
  }
  return Count_Zeros(c, true);
}

// ---- Rotates and shifts.

// rcx := the low word of rS rotated left (by sh, or by rB AND 31 when
// sh < 0) and copied into both halves (only into the low half, the high
// half 0, when not `doubled`: for a mask that clears the high half).
void Rotate_Word(FormContext& c, int sh, bool doubled = true) {
  Load_Gpr32(c, A, RT(c));
  if (sh >= 0) {
    if (sh) Shift_Imm(c.s, SH_ROL, A, static_cast<uint8_t>(sh), false);
  } else {
    Alu(c.s, ALU_MOV, U, A, true);
    Load_Gpr32(c, A, RB(c));  // the count in cl
    Shift_Cl(c.s, SH_ROL, U, false);
    Alu(c.s, ALU_MOV, A, U, true);
  }
  if (!doubled) return;
  Alu(c.s, ALU_MOV, B, A, true);
  Shift_Imm(c.s, SH_SHL, B, 32, true);
  Alu(c.s, ALU_OR, A, B, true);
}
void And_Mask(FormContext& c, int reg, uint64_t mask) {
  if (mask == ~0ull) return;
  if (mask == 0xFFFFFFFFull) {
    Alu(c.s, ALU_MOV, reg, reg, false);  // mov r32, r32 clears the high half
  } else if (mask <= 0xFFFFFFFFull) {
    // and r32, imm32 clears the high half as the mask does.
    Alu_Imm(c.s, IMM_AND, reg, static_cast<int32_t>(static_cast<uint32_t>(mask)), false);
  } else if (static_cast<int64_t>(mask) == static_cast<int32_t>(mask)) {
    Alu_Imm(c.s, IMM_AND, reg, static_cast<int32_t>(mask), true);
  } else {
    Mov_Imm(c.s, T, mask);
    Alu(c.s, ALU_AND, reg, T, true);
  }
}
// rcx := (rcx AND m) OR (rA AND NOT m).
void Insert(FormContext& c, uint64_t mask) {
  And_Mask(c, A, mask);
  Load_Gpr(c, B, RA(c));
  And_Mask(c, B, ~mask);
  Alu(c.s, ALU_OR, A, B, true);
}
uint32_t SH(const FormContext& c) { return (c.w >> 11) & 31; }
uint32_t MB(const FormContext& c) { return (c.w >> 6) & 31; }
uint32_t ME(const FormContext& c) { return (c.w >> 1) & 31; }
uint32_t SH64(const FormContext& c) { return ((c.w & 2) ? 32u : 0u) + SH(c); }
uint32_t MB64(const FormContext& c) { return ((c.w & 32) ? 32u : 0u) + MB(c); }

// rA := the low byte (`bits` 8) or halfword (16) of rS, zero-extended: a
// rotate by 0 whose mask keeps only those, read straight from rS's cache
// register or its field (whose low-order bytes come first in the host's
// order).
bool Low_Bits(FormContext& c, unsigned bits) {
  if (Refused(c)) return false;
  const Src x = Source(RT(c));
  const int t = Target(c, RA(c));
  Op_Src(c, bits == 8 ? 0xB6 : 0xB7, t, x, false, true);  // movzx t, byte or word
  return Finish(c, RA(c), t);
}

// rlwinm: the low word of rS (zero-extended) rotated in rA's register,
// copied into the high half where the mask keeps any of it.
bool F_rlwinm(FormContext& c) {
  if (Refused(c)) return false;
  if (SH(c) == 0 && ME(c) == 31 && (MB(c) == 24 || MB(c) == 16)) return Low_Bits(c, 32 - MB(c));
  const uint64_t mask = Mask(MB(c) + 32, ME(c) + 32);
  const Src x = Source(RT(c));
  const int t = Target(c, RA(c));
  Op_Src(c, ALU_MOV, t, x, false);
  if (SH(c)) Shift_Imm(c.s, SH_ROL, t, static_cast<uint8_t>(SH(c)), false);
  if (mask >> 32) {
    Alu(c.s, ALU_MOV, B, t, true);
    Shift_Imm(c.s, SH_SHL, B, 32, true);
    Alu(c.s, ALU_OR, t, B, true);
  }
  // The rotate of the low word has cleared the high half already.
  if (mask != 0xFFFFFFFFull) And_Mask(c, t, mask);
  return Finish(c, RA(c), t);
}
bool F_rlwnm(FormContext& c) {
  const uint64_t mask = Mask(MB(c) + 32, ME(c) + 32);
  Rotate_Word(c, -1, (mask >> 32) != 0);
  And_Mask(c, A, mask);
  return Finish_RA(c, A);
}
bool F_rlwimi(FormContext& c) {
  Rotate_Word(c, static_cast<int>(SH(c)));
  Insert(c, Mask(MB(c) + 32, ME(c) + 32));
  return Finish_RA(c, A);
}
// rcx := rS rotated left by sh (or by rB AND 63 when sh < 0).
void Rotate_Double(FormContext& c, int sh) {
  if (sh >= 0) {
    Load_Operand(c, A, RT(c), RA(c));
    if (sh) Shift_Imm(c.s, SH_ROL, A, static_cast<uint8_t>(sh), true);
  } else {
    Load_Gpr(c, U, RT(c));
    Load_Gpr32(c, A, RB(c));
    Shift_Cl(c.s, SH_ROL, U, true);
    Alu(c.s, ALU_MOV, A, U, true);
  }
}
bool Rotate_Double_Mask(FormContext& c, int sh, uint64_t mask, bool only_64) {
  if (only_64 && !c.m64) {
    emit_exit_mode(c.s);
    return true;
  }
  if (sh < 0) {
    Rotate_Double(c, sh);
    And_Mask(c, A, mask);
    return Finish_RA(c, A);
  }
  // An immediate rotate in rA's register; by 0 under a mask of the low
  // word, a 32-bit move (which clears the high half) does the mask's part.
  if (Refused(c)) return false;
  const Src x = Source(RT(c));
  const int t = Target(c, RA(c));
  if (sh == 0 && mask <= 0xFFFFFFFFull) {
    Op_Src(c, ALU_MOV, t, x, false);
    if (mask != 0xFFFFFFFFull) And_Mask(c, t, mask);
  } else {
    Mov_Src(c, t, x);
    if (sh) Shift_Imm(c.s, SH_ROL, t, static_cast<uint8_t>(sh), true);
    And_Mask(c, t, mask);
  }
  return Finish(c, RA(c), t);
}
// rA := rS shifted by `count` (a rotate whose mask keeps only the bits
// the shift keeps: srdi and sldi).
bool Shift_Double_Imm(FormContext& c, Shift op, uint32_t count) {
  if (!c.m64) {
    emit_exit_mode(c.s);
    return true;
  }
  if (Refused(c)) return false;
  const Src x = Source(RT(c));
  const int t = Target(c, RA(c));
  Mov_Src(c, t, x);
  Shift_Imm(c.s, op, t, static_cast<uint8_t>(count), true);
  return Finish(c, RA(c), t);
}
bool F_rldicl(FormContext& c) {
  // clrldi rX,rX,32 of a value whose high word is clear changes nothing.
  if (c.m64 && SH64(c) == 0 && MB64(c) == 32 && RA(c) == RT(c) && !Rc(c) && Gpr_Narrow(RT(c))) {
    translate_note_no_effect();
    return true;
  }
  if (c.m64 && SH64(c) == 0 && (MB64(c) == 56 || MB64(c) == 48)) return Low_Bits(c, 64 - MB64(c));
  if (SH64(c) != 0 && SH64(c) + MB64(c) == 64) return Shift_Double_Imm(c, SH_SHR, MB64(c));
  return Rotate_Double_Mask(c, static_cast<int>(SH64(c)), Mask(MB64(c), 63), true);
}
bool F_rldicr(FormContext& c) {
  if (SH64(c) != 0 && MB64(c) == 63 - SH64(c)) return Shift_Double_Imm(c, SH_SHL, SH64(c));
  return Rotate_Double_Mask(c, static_cast<int>(SH64(c)), Mask(0, MB64(c)), true);
}
bool F_rldic(FormContext& c) {
  return Rotate_Double_Mask(c, static_cast<int>(SH64(c)), Mask(MB64(c), 63 - SH64(c)), false);
}
bool F_rldcr(FormContext& c) { return Rotate_Double_Mask(c, -1, Mask(0, MB64(c)), false); }
bool F_rldimi(FormContext& c) {
  Rotate_Double(c, static_cast<int>(SH64(c)));
  Insert(c, Mask(MB64(c), 63 - SH64(c)));
  return Finish_RA(c, A);
}

// slw and srw: the low word zero-extended, shifted as 64 bits by rB AND 63
// (a count of 32 or more leaves 0 in the low word); slw keeps the low word.
bool Shift_Word(FormContext& c, bool left) {
  Load_Gpr32(c, U, RT(c));
  Load_Gpr(c, A, RB(c));
  Shift_Cl(c.s, left ? SH_SHL : SH_SHR, U, true);
  if (left) Alu(c.s, ALU_MOV, U, U, false);
  return Finish_RA(c, U);
}
bool F_slw(FormContext& c) { return Shift_Word(c, true); }
bool F_srw(FormContext& c) { return Shift_Word(c, false); }
// sld and srd: 0 when bit 0x40 of rB is set.
bool Shift_Double(FormContext& c, bool left) {
  Load_Gpr(c, U, RT(c));
  Load_Gpr(c, A, RB(c));
  Shift_Cl(c.s, left ? SH_SHL : SH_SHR, U, true);
  Alu(c.s, ALU_XOR, T, T, false);
  x86_insn test = x86_insn_rr(0xF7, 0, A, false);
  x86_emit(&test, c.s);
  x86_imm32(c.s, 0x40);
  Cmov(c.s, CC_NE, U, T, true);
  return Finish_RA(c, U);
}
bool F_sld(FormContext& c) { return Shift_Double(c, true); }
bool F_srd(FormContext& c) { return Shift_Double(c, false); }

// R := B shifted right arithmetically by CL; CA := B is negative and a one
// bit was shifted out (R shifted back differs from B).
void Sar_Cl_With_Ca(FormContext& c, int R) {
  Alu(c.s, ALU_MOV, R, B, true);
  Shift_Cl(c.s, SH_SAR, R, true);
  Alu(c.s, ALU_MOV, T, R, true);
  Shift_Cl(c.s, SH_SHL, T, true);
  Alu(c.s, ALU_CMP, T, B, true);
  Setcc_Zx(c.s, CC_NE, CA);
  Alu(c.s, ALU_TEST, B, B, true);
  Setcc_Zx(c.s, CC_S, K);
  Alu(c.s, ALU_AND, CA, K, false);
}
// rA := R, CA and the record form; OC is forced to 0 only where the
// processor has OC at all.
bool Finish_Algebraic(FormContext& c, int R) {
  Store_Gpr(c, RA(c), R);
  Write_Ca(c, CA);
  if (Opt(c, PROC_OPT_ARITHMETIC_SHIFT_FORCES_XER_OC_ZERO) && Opt(c, PROC_OPT_XER_OC_BEHAVIOR)) {
    Load64(c.s, T, Xer_Disp());
    Alu_Imm(c.s, IMM_AND, T, static_cast<int32_t>(~0x10000000u), true);
    Store64(c.s, Xer_Disp(), T);
  }
  if (Rc(c)) Record(c, R);
  return true;
}

// The algebraic shifts: rA := the source shifted right arithmetically;
// CA := the source is negative and a one bit was shifted out, that is the
// result shifted back differs from the source. The source is the low word
// sign-extended (word forms) or the doubleword.
bool Shift_Algebraic(FormContext& c, bool word, int sh) {
  if (Rc(c) && Fxcc(c)) return false;
  constexpr int R = X86_R10;  // the result (Write_Ca uses rdi)
  if (word)
    Load_Gpr32_Sx(c, B, RT(c));
  else
    Load_Gpr(c, B, RT(c));
  if (sh < 0) {
    Load_Gpr32(c, A, RB(c));
    Alu_Imm(c.s, IMM_AND, A, 63, false);
  } else {
    Mov_Imm(c.s, A, static_cast<uint64_t>(sh));
  }
  Sar_Cl_With_Ca(c, R);
  return Finish_Algebraic(c, R);
}
// srad: rB AND 0x7F counts; from 64 on the result is the sign in every
// bit and CA the sign itself (every bit shifted out, one of them a one).
bool F_srad(FormContext& c) {
  if (Rc(c) && Fxcc(c)) return false;
  constexpr int R = X86_R10;
  Load_Gpr(c, B, RT(c));
  Load_Gpr32(c, A, RB(c));
  x86_insn test = x86_insn_rr(0xF7, 0, A, false);  // test ecx, 0x40
  x86_emit(&test, c.s);
  x86_imm32(c.s, 0x40);
  const uint64_t in_range = Jcc8(c.s, CC_E);
  Alu(c.s, ALU_MOV, R, B, true);
  Shift_Imm(c.s, SH_SAR, R, 63, true);
  Alu(c.s, ALU_TEST, B, B, true);
  Setcc_Zx(c.s, CC_S, CA);
  const uint64_t done = Jmp8(c.s);
  Land(c.s, in_range);
  Sar_Cl_With_Ca(c, R);
  Land(c.s, done);
  return Finish_Algebraic(c, R);
}
bool F_srawi(FormContext& c) { return Shift_Algebraic(c, true, static_cast<int>(SH(c))); }
bool F_sraw(FormContext& c) { return Shift_Algebraic(c, true, -1); }
bool F_sradi(FormContext& c) { return Shift_Algebraic(c, false, static_cast<int>(SH64(c))); }

// ---- Compares: CR field BF from rA against rB or the immediate, as 64 bits
// with L = 1, else as words.

bool Compare(FormContext& c, bool is_signed, bool immediate) {
  if (Fxcc(c)) return false;
  const bool wide = (c.w >> 21) & 1;
  const uint32_t field = (c.w >> 23) & 7;
  if (immediate) {
    const int32_t imm = is_signed ? SI(c) : static_cast<int32_t>(UI(c));
    if (Gpr_Cache_Enabled()) {
      // cmp rA's host register, imm32
      Alu_Imm(c.s, IMM_CMP, Gpr_Source(c.s, RA(c), A), imm, wide);
    } else {
      // cmp [rbx + rA], imm32
      x86_insn cmp = x86_insn_mem(0x81, IMM_CMP, JIT_THREAD, Gpr_Read_Disp(RA(c)), wide);
      x86_emit(&cmp, c.s);
      x86_imm32(c.s, static_cast<uint32_t>(imm));
    }
  } else if (Gpr_Cache_Enabled() && Gpr_Cached(RA(c)) < 0 && Gpr_Cached(RB(c)) >= 0) {
    // cmp [rbx + rA], rB's host register (39 /r: the field less the register)
    x86_insn cmp = x86_insn_mem(0x39, Gpr_Source(c.s, RB(c), B), JIT_THREAD, Gpr_Read_Disp(RA(c)), wide);
    x86_emit(&cmp, c.s);
  } else if (Gpr_Cache_Enabled()) {
    const int a = Gpr_Source(c.s, RA(c), A);
    Alu(c.s, ALU_CMP, a, Gpr_Source(c.s, RB(c), B), wide);
  } else {
    // cmp rcx, [rbx + rB]
    Load_Gpr(c, A, RA(c));
    x86_insn cmp = x86_insn_mem(ALU_CMP, A, JIT_THREAD, Gpr_Read_Disp(RB(c)), wide);
    x86_emit(&cmp, c.s);
  }
  // Its branch right after it on LT, GT or EQ of this field jumps on the
  // flags and writes the field itself.
  const uint32_t next = c.next_word;
  const bool cut_known = c.m64 || !Opt(c, PROC_OPT_PC_STICKY);
  if (next && cut_known && translate_fused_branch(next, c.slot + 1) && ((next >> 18) & 7) == field) {
    translate_note_fused(c.s, field, is_signed);
    return true;
  }
  Cr_Field_From_Flags(c, field, is_signed);
  translate_note_cr_field_in_rdx(c.s, field);
  return true;
}
bool F_cmp(FormContext& c) { return Compare(c, true, false); }
bool F_cmpl(FormContext& c) { return Compare(c, false, false); }
bool F_cmpi(FormContext& c) { return Compare(c, true, true); }
bool F_cmpli(FormContext& c) { return Compare(c, false, true); }

// crand and crxor: CR bit BT := bit BA op bit BB.
bool Cr_Op(FormContext& c, AluOp op) {
  const uint32_t bt = RT(c), ba = RA(c), bb = RB(c);
  Load32(c.s, A, Cr_Disp());
  Alu(c.s, ALU_MOV, B, A, false);
  if (31 - ba) Shift_Imm(c.s, SH_SHR, B, static_cast<uint8_t>(31 - ba), false);
  Alu(c.s, ALU_MOV, T, A, false);
  if (31 - bb) Shift_Imm(c.s, SH_SHR, T, static_cast<uint8_t>(31 - bb), false);
  Alu(c.s, op, B, T, false);
  Alu_Imm(c.s, IMM_AND, B, 1, false);
  if (31 - bt) Shift_Imm(c.s, SH_SHL, B, static_cast<uint8_t>(31 - bt), false);
  Alu_Imm(c.s, IMM_AND, A, static_cast<int32_t>(~(1u << (31 - bt))), false);
  Alu(c.s, ALU_OR, A, B, false);
  Store32(c.s, Cr_Disp(), A);
  return true;
}
bool F_crand(FormContext& c) { return Cr_Op(c, ALU_AND); }
bool F_crxor(FormContext& c) { return Cr_Op(c, ALU_XOR); }

// mfcr and mtcrf (mfocrf and mtocrf, bit 0x00100000, go the slow way).
bool F_mfcr(FormContext& c) {
  if (c.w & 0x00100000) return false;
  Load32(c.s, A, Cr_Disp());
  Store_Gpr(c, RT(c), A);
  return true;
}
bool F_mtcrf(FormContext& c) {
  if (c.w & 0x00100000) return false;
  // The CR keeps only its implemented bits: where it has others, the slow way.
  if ((Reg32_Mask(&c.processor->threads[0].CR) & 0xFFFFFFFFu) != 0xFFFFFFFFu) return false;
  const uint32_t fxm = (c.w >> 12) & 0xFF;
  uint32_t mask = 0;
  for (int f = 0; f < 8; ++f)
    if (fxm & (0x80u >> f)) mask |= 0xF0000000u >> (4 * f);
  if (mask == 0) return true;
  Load_Gpr32(c, A, RT(c));
  if (mask != 0xFFFFFFFFu) {
    Alu_Imm(c.s, IMM_AND, A, static_cast<int32_t>(mask), false);
    Load32(c.s, B, Cr_Disp());
    Alu_Imm(c.s, IMM_AND, B, static_cast<int32_t>(~mask), false);
    Alu(c.s, ALU_OR, A, B, false);
  }
  Store32(c.s, Cr_Disp(), A);
  return true;
}

// tdi: exit trap when rA compared with the immediate (64 bits, signed and
// unsigned) meets a condition of TO; the slow path raises the interrupt.
bool F_tdi(FormContext& c) {
  const uint32_t to = RT(c);
  if (to == 0) return true;
  Load_Gpr(c, A, RA(c));
  Alu_Imm(c.s, IMM_CMP, A, SI(c), true);
  const struct { uint32_t bit; Cond cc; } kConditions[] = {
      {0x10, CC_L}, {0x08, CC_G}, {0x04, CC_E}, {0x02, CC_B}, {0x01, CC_A}};
  uint64_t taken[5];
  int n = 0;
  for (const auto& k : kConditions)
    if (to & k.bit) taken[n++] = Jcc8(c.s, k.cc);
  const uint64_t over = Jmp8(c.s);
  for (int i = 0; i < n; ++i) Land(c.s, taken[i]);
  emit_exit(c.s, JIT_EXIT_TRAP);
  Land(c.s, over);
  return true;
}

// ---- SPR moves: LR and CTR; the supervisor SPRs after the privilege check
// (exit priv in problem state); any other SPR goes the slow way.

uint32_t Spr(const FormContext& c) { return ((c.w >> 16) & 31) | (((c.w >> 11) & 31) << 5); }
// MSR[PR] set: exit priv.
void Privilege_Check(FormContext& c) {
  Bt_Field(c.s, Msr_Disp(), 14);
  Exit_If(c.s, CC_B, JIT_EXIT_PRIV);
}
bool F_mfspr(FormContext& c) {
  const uint32_t spr = Spr(c);
  if (spr == 8 || spr == 9) {
    Load64(c.s, A, spr == 8 ? Lr_Disp() : Ctr_Disp());
  } else {
    bool wide;
    const int32_t disp = Spr_Disp(spr, &wide);
    if (disp < 0) return false;
    Privilege_Check(c);
    if (wide) Load64(c.s, A, disp); else Load32(c.s, A, disp);
  }
  Store_Gpr(c, RT(c), A);
  return true;
}
bool F_mtspr(FormContext& c) {
  const uint32_t spr = Spr(c);
  if (spr == 8 || spr == 9) {
    Load_Gpr(c, A, RT(c));
    Store64(c.s, spr == 8 ? Lr_Disp() : Ctr_Disp(), A);
    return true;
  }
  bool wide;
  const int32_t disp = Spr_Disp(spr, &wide);
  // SRR1 keeps only its implemented bits, and 259 is read-only: the slow way.
  if (disp < 0 || spr == 27 || spr == 259) return false;
  Privilege_Check(c);
  Load_Gpr(c, A, RT(c));
  if (wide) Store64(c.s, disp, A); else Store32(c.s, disp, A);
  return true;
}

// ---- MSR moves, after the privilege check and while no register trigger
// watches the thread's MSR (exit msr_w_regtrigger: the routine fires it).
void Msr_Trigger_Check(FormContext& c) {
  const x86_insn cmp = x86_insn_mem(0x83, IMM_CMP, JIT_THREAD, Msr_Trigger_Disp(), true);  // cmp qword [rbx + trigger], 0
  x86_emit(&cmp, c.s);
  sink_emit1(c.s, 0);
  Exit_If(c.s, CC_NE, JIT_EXIT_MSR_W_REGTRIGGER);
}
// mfmsr: the MSR with the processor's read-one bits.
bool F_mfmsr(FormContext& c) {
  Privilege_Check(c);
  Msr_Trigger_Check(c);
  Load64(c.s, A, Msr_Disp());
  if (const uint64_t ones = c.processor->zorva_msr_bit) {
    Mov_Imm(c.s, B, ones);
    Alu(c.s, ALU_OR, A, B, true);
  }
  Store_Gpr(c, RT(c), A);
  return true;
}
// tlbsync does nothing more than its checks: the routine raises the
// privileged-instruction interrupt outside hypervisor state (MSR[HV] set,
// MSR[PR] clear).
bool F_tlbsync(FormContext& c) {
  Privilege_Check(c);
  Msr_Trigger_Check(c);
  Bt_Field(c.s, Msr_Disp(), 60);
  Exit_If(c.s, CC_AE, JIT_EXIT_PRIV);
  return true;
}
// mtmsrd and rfid change the MSR through their callout, which refuses
// (exit msr not done: the slow path makes the change) or makes it and
// leaves the PC where the run goes on (exit msr done: the next pass takes
// the new MSR's maps and mode).
void Msr_Change_Exits(FormContext& c) {
  Alu(c.s, ALU_TEST, X86_RAX, X86_RAX, false);
  Exit_If(c.s, CC_E, JIT_EXIT_MSR_NOT_DONE);
  emit_exit(c.s, JIT_EXIT_MSR_DONE);
}
// With a register trigger on the MSR of any thread of the machine when the
// page is built, the MSR-writing forms only leave; built before such a
// trigger, they look at the thread's own trigger each time they run.
bool Msr_Write_Leaves(FormContext& c) {
  if (!turbo_msr_regtrigger_present(c.processor->mcm)) return false;
  emit_exit(c.s, JIT_EXIT_MSR_W_REGTRIGGER);
  return true;
}
bool F_mtmsrd(FormContext& c) {
  Privilege_Check(c);
  if (Msr_Write_Leaves(c)) return true;
  Msr_Trigger_Check(c);
  Load_Gpr(c, T, RT(c));
  x86_mov_imm32(c.s, B, (c.w >> 16) & 1, false);
  emit_callout(c.s, reinterpret_cast<uint64_t>(&jit_mtmsrd), A);
  Msr_Change_Exits(c);
  return true;
}
bool F_rfid(FormContext& c) {
  if (!c.processor->options[PROC_OPT_SUPPORTS_RFID]) return false;
  Privilege_Check(c);
  if (Msr_Write_Leaves(c)) return true;
  Msr_Trigger_Check(c);
  emit_callout(c.s, reinterpret_cast<uint64_t>(&jit_rfid), T);
  Msr_Change_Exits(c);
  return true;
}

// ---- Storage-control instructions that need no code here.
bool F_nothing(FormContext&) { return true; }

constexpr TranslateFormRow kRows[] = {
  {"add", F_add}, {"add.", F_add}, {"addc", F_addc}, {"adde", F_adde}, {"adde.", F_adde},
  {"addi", F_addi}, {"addic", F_addic}, {"addic.", F_addic_rc}, {"addis", F_addis},
  {"addze", F_addze}, {"addze.", F_addze}, {"and", F_and}, {"and.", F_and},
  {"andc", F_andc}, {"andc.", F_andc}, {"andi.", F_andi_rc}, {"andis.", F_andis_rc},
  {"cntlzd", F_cntlzd}, {"cntlzw", F_cntlzw}, {"divdu", F_divdu}, {"divdu.", F_divdu},
  {"divw", F_divw}, {"divwu", F_divwu}, {"extsb", F_extsb}, {"extsb.", F_extsb},
  {"extsw", F_extsw}, {"extsw.", F_extsw}, {"mulhw", F_mulhw}, {"mulhw.", F_mulhw},
  {"mulhwu", F_mulhwu}, {"mulhwu.", F_mulhwu}, {"mulld", F_mulld},
  {"mulhd", F_mulhd}, {"mulhd.", F_mulhd}, {"mulhdu", F_mulhdu}, {"mulhdu.", F_mulhdu},
  {"mulli", F_mulli}, {"mullw", F_mullw}, {"mullw.", F_mullw}, {"neg", F_neg}, {"neg.", F_neg},
  {"nor", F_nor}, {"nor.", F_nor}, {"or", F_or}, {"or.", F_or}, {"orc", F_orc},
  {"ori", F_ori}, {"oris", F_oris}, {"subf", F_subf}, {"subf.", F_subf},
  {"subfe", F_subfe}, {"subfe.", F_subfe}, {"subfc", F_subfc}, {"subfic", F_subfic},
  {"xor", F_xor}, {"xor.", F_xor}, {"xori", F_xori}, {"xoris", F_xoris},
  {"rldcr", F_rldcr}, {"rldcr.", F_rldcr}, {"rldic", F_rldic}, {"rldic.", F_rldic},
  {"rldicl", F_rldicl}, {"rldicl.", F_rldicl}, {"rldicr", F_rldicr}, {"rldicr.", F_rldicr},
  {"rldimi", F_rldimi}, {"rldimi.", F_rldimi}, {"rlwimi", F_rlwimi}, {"rlwimi.", F_rlwimi},
  {"rlwinm", F_rlwinm}, {"rlwinm.", F_rlwinm}, {"rlwnm", F_rlwnm}, {"sld", F_sld}, {"sld.", F_sld},
  {"slw", F_slw}, {"srad", F_srad}, {"srad.", F_srad}, {"sradi", F_sradi}, {"sradi.", F_sradi}, {"sraw", F_sraw},
  {"srawi", F_srawi}, {"srawi.", F_srawi}, {"srd", F_srd}, {"srd.", F_srd},
  {"srw", F_srw}, {"srw.", F_srw},
  {"cmp", F_cmp}, {"cmpi", F_cmpi}, {"cmpl", F_cmpl}, {"cmpli", F_cmpli},
  {"crand", F_crand}, {"crxor", F_crxor}, {"mfcr", F_mfcr}, {"mtcrf", F_mtcrf}, {"tdi", F_tdi},
  {"mfspr", F_mfspr}, {"mtspr", F_mtspr}, {"mfmsr", F_mfmsr}, {"mtmsrd", F_mtmsrd}, {"rfid", F_rfid},
  {"dcbt", F_nothing}, {"eieio", F_nothing}, {"isync", F_nothing}, {"sync", F_nothing},
  {"tlbsync", F_tlbsync},
  {nullptr, nullptr},
};

}  // namespace

const TranslateFormRow* translate_form_rows() { return kRows; }
