// The x86-64 encoder both translators emit host code with: one instruction
// record that any general instruction is described in and emitted from, the
// emitters of the forms the translators need, and the allocator of XMM
// temporaries of the SPU translator.
#pragma once

#include <cstdint>

#include "common/turbo/code_sink.h"
#include "common/utils/guest_endian.h"

// Host register numbers (general registers; the same numbers name xmm0..15).
enum X86Reg : int {
  X86_RAX = 0, X86_RCX, X86_RDX, X86_RBX, X86_RSP, X86_RBP, X86_RSI, X86_RDI,
  X86_R8, X86_R9, X86_R10, X86_R11, X86_R12, X86_R13, X86_R14, X86_R15,
};

// REX bits.
constexpr uint8_t X86_REX_W = 8, X86_REX_R = 4, X86_REX_X = 2, X86_REX_B = 1;

struct x86_insn {
  uint8_t opcode[4];
  int32_t last;        // index of the last opcode byte
  uint8_t rex;         // REX bits; 0 = no REX byte
  int32_t has_modrm;
  uint8_t modrm;
  int32_t has_sib;
  uint8_t sib;
  int32_t disp_size;   // 0, 1 or 4
  int32_t disp;
};

// Writes the record: REX, opcode bytes, ModRM, SIB, displacement.
void x86_emit(const x86_insn* insn, CodeSink* sink);
// The same bytes put at `bytes` (room for 12): how many.
inline uint32_t x86_put_insn(uint8_t* bytes, const x86_insn& in) {
  uint32_t n = 0;
  if (in.rex) bytes[n++] = static_cast<uint8_t>(0x40 + in.rex);
  // Opcode bytes 0..last (at most four).
  if (in.last >= 0) {
    bytes[n++] = in.opcode[0];
    if (in.last >= 1) {
      bytes[n++] = in.opcode[1];
      if (in.last >= 2) {
        bytes[n++] = in.opcode[2];
        if (in.last >= 3) bytes[n++] = in.opcode[3];
      }
    }
  }
  if (in.has_modrm) bytes[n++] = in.modrm;
  if (in.has_sib) bytes[n++] = in.sib;
  if (in.disp_size == 1) bytes[n++] = static_cast<uint8_t>(in.disp);
  if (in.disp_size == 4) {
    const auto disp = static_cast<uint32_t>(in.disp);
    guest::st32le(bytes + n, disp);
    n += 4;
  }
  return n;
}

// Makes the operand [base + disp32] with `reg` in the ModRM reg field.
void x86_mem_operand(x86_insn* insn, int reg, int32_t disp, int base, bool wide);
// Four bytes, low byte first.
void x86_imm32(CodeSink* sink, uint32_t value);

// A record of a one-byte opcode (or 0F and a second byte when `two_byte`)
// with a register-direct ModRM: reg field `reg`, rm field `rm`.
x86_insn x86_insn_rr(uint8_t opcode, int reg, int rm, bool wide, bool two_byte = false);
// The same with the operand [base + disp32].
x86_insn x86_insn_mem(uint8_t opcode, int reg, int base, int32_t disp, bool wide, bool two_byte = false);

void x86_mov_imm64(CodeSink* sink, int reg, uint64_t value);
// mov r32, imm32; the wide form is mov r64, sign-extended imm32.
void x86_mov_imm32(CodeSink* sink, int reg, uint32_t value, bool wide);
void x86_add_imm32(CodeSink* sink, int reg, uint32_t value, bool wide);
// The bytes of x86_mov_imm32 and x86_add_imm32 put at `bytes` (room for 7):
// how many.
uint32_t x86_put_mov_imm32(uint8_t* bytes, int reg, uint32_t value, bool wide);
// The bytes of x86_mov_imm64 (10) and of a jcc with its rel32 (6), put at
// `bytes`: how many.
uint32_t x86_put_mov_imm64(uint8_t* bytes, int reg, uint64_t value);
uint32_t x86_put_jcc_rel32(uint8_t* bytes, uint8_t cc, uint32_t rel);
uint32_t x86_put_add_imm32(uint8_t* bytes, int reg, uint32_t value, bool wide);
void x86_and_imm32(CodeSink* sink, int reg, uint32_t value, bool wide);
void x86_shl_imm8(CodeSink* sink, int reg, uint8_t count, bool wide);
void x86_push(CodeSink* sink, int reg);
void x86_pop(CodeSink* sink, int reg);
// movd xmm, r32 (movq xmm, r64 when wide) and back.
void x86_movd_to_xmm(CodeSink* sink, int xmm, int reg, bool wide);
void x86_movd_from_xmm(CodeSink* sink, int reg, int xmm, bool wide);
void x86_psrldq(CodeSink* sink, int xmm, uint8_t count);
void x86_pslldq(CodeSink* sink, int xmm, uint8_t count);
void x86_por(CodeSink* sink, int dst, int src);
void x86_pshufd(CodeSink* sink, int dst, int src, uint8_t order);
// jmp to an absolute host address: E9 rel32 from the sink's position when
// it reaches, else mov rax, imm64; jmp rax.
void x86_jmp_to(CodeSink* sink, uint64_t target);
// jmp r64.
void x86_jmp_reg(CodeSink* sink, int reg);
void x86_ret(CodeSink* sink);
// jcc rel32 (0F 80+cc) to an absolute host address within 2 GB.
void x86_jcc_to(CodeSink* sink, uint8_t cc, uint64_t target);
constexpr uint8_t X86_CC_E = 0x4, X86_CC_NE = 0x5, X86_CC_L = 0xC;

// The SPU translator's register file access: SPU register n is 16 bytes at
// [rbx + 16 * n], its local store through a base register.
void spu_xmm_reset();
int spu_xmm_alloc();
int spu_load_reg(CodeSink* sink, int n);
void spu_load_reg_into(CodeSink* sink, int xmm, int n);
void spu_store_reg(CodeSink* sink, int n, int xmm);
void spu_reg_store_hi64(CodeSink* sink, int n, int reg);
void spu_reg_store_lo64(CodeSink* sink, int n, int reg);
void spu_ls_load64(CodeSink* sink, int reg, int base);
void spu_ls_store64(CodeSink* sink, int base, int reg);
// Jumps to an SPU frame's exit stubs: B (the instruction is not translated)
// and A (the pc exit).
void spu_jmp_untranslated(CodeSink* sink, uint64_t stub_b);
void spu_jmp_pc_exit(CodeSink* sink, uint64_t stub_a);
