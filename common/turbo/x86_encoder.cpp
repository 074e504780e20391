#include "common/turbo/x86_encoder.h"

#include "common/utils/guest_endian.h"
#include "common/utils/sim_error.h"

namespace {

int g_next_xmm = 8;

uint8_t Rex(bool wide, int reg, int rm) {
  return static_cast<uint8_t>((wide ? X86_REX_W : 0) | (reg >= 8 ? X86_REX_R : 0) | (rm >= 8 ? X86_REX_B : 0));
}

// A REX byte for an instruction whose register sits in the opcode or the
// rm field alone.
void Emit_Rex_B(CodeSink* sink, bool wide, int reg) {
  const uint8_t rex = Rex(wide, 0, reg);
  if (rex) sink_emit1(sink, 0x40 | rex);
}

// An SSE form: mandatory prefix, [REX], 0F, opcode, ModRM register-direct.
void Emit_Sse_rr(CodeSink* sink, uint8_t prefix, uint8_t opcode, int reg, int rm, bool wide) {
  sink_emit1(sink, prefix);
  x86_insn insn = x86_insn_rr(opcode, reg, rm, wide, true);
  x86_emit(&insn, sink);
}

// [base] with no displacement where the base allows it; rbp and r13 need
// mod 01 with a zero byte, rsp and r12 a SIB byte.
x86_insn Insn_At_Base(uint8_t opcode, int reg, int base, bool wide) {
  x86_insn insn{};
  insn.opcode[0] = opcode;
  insn.rex = Rex(wide, reg, base);
  insn.has_modrm = 1;
  const bool needs_disp = (base & 7) == X86_RBP;
  insn.modrm = static_cast<uint8_t>((needs_disp ? 0x40 : 0x00) | (reg & 7) << 3 | (base & 7));
  if (needs_disp) insn.disp_size = 1;
  if ((base & 7) == X86_RSP) {
    insn.modrm = static_cast<uint8_t>(0x40 | (reg & 7) << 3 | 4);
    insn.has_sib = 1;
    insn.sib = 0x24;
    insn.disp_size = 1;
  }
  return insn;
}

void Emit_Bswap(CodeSink* sink, int reg) {
  sink_emit1(sink, 0x40 | Rex(true, 0, reg));
  sink_emit1(sink, 0x0F);
  sink_emit1(sink, static_cast<uint8_t>(0xC8 + (reg & 7)));
}

}  // namespace

void x86_emit(const x86_insn* insn, CodeSink* sink) {
  // The whole instruction is put together where it goes when the sink has
  // room for the longest, else here and written at once. (The record is
  // read into locals first: the bytes written could alias it.)
  const x86_insn in = *insn;
  uint8_t buffer[12];
  const bool room = sink->remaining >= sizeof buffer;
  uint8_t* bytes = room ? reinterpret_cast<uint8_t*>(sink->pos) : buffer;
  const uint32_t n = x86_put_insn(bytes, in);
  if (room) {
    sink->pos += n;
    sink->remaining -= n;
  } else {
    sink_emit_bytes(sink, bytes, n);
  }
}

void x86_mem_operand(x86_insn* insn, int reg, int32_t disp, int base, bool wide) {
  insn->has_modrm = 1;
  insn->modrm = static_cast<uint8_t>(0x80 | (reg & 7) << 3 | (base & 7));
  insn->has_sib = 0;
  if ((base & 7) == X86_RSP) {
    insn->modrm = static_cast<uint8_t>(0x80 | (reg & 7) << 3 | 4);
    insn->has_sib = 1;
    insn->sib = 0x24;
  }
  insn->rex = static_cast<uint8_t>(insn->rex | Rex(wide, reg, base));
  insn->disp_size = 4;
  insn->disp = disp;
}

void x86_imm32(CodeSink* sink, uint32_t value) { sink_emit4(sink, value); }

namespace {

// An instruction with its opcode: one byte, or 0F and the byte.
x86_insn OpcodeOnly(uint8_t opcode, bool two_byte) {
  x86_insn insn{};
  if (two_byte) {
    insn.opcode[0] = 0x0F;
    insn.opcode[1] = opcode;
    insn.last = 1;
  } else {
    insn.opcode[0] = opcode;
  }
  return insn;
}

}  // namespace

x86_insn x86_insn_rr(uint8_t opcode, int reg, int rm, bool wide, bool two_byte) {
  x86_insn insn = OpcodeOnly(opcode, two_byte);
  insn.rex = Rex(wide, reg, rm);
  insn.has_modrm = 1;
  insn.modrm = static_cast<uint8_t>(0xC0 | (reg & 7) << 3 | (rm & 7));
  return insn;
}

x86_insn x86_insn_mem(uint8_t opcode, int reg, int base, int32_t disp, bool wide, bool two_byte) {
  x86_insn insn = OpcodeOnly(opcode, two_byte);
  x86_mem_operand(&insn, reg, disp, base, wide);
  return insn;
}

namespace {

// The four bytes of `value`, low byte first, at `bytes`.
void Put4(uint8_t* bytes, uint32_t value) { guest::st32le(bytes, value); }

}  // namespace

// The fixed short forms below are put together where they go
// (sink_short_begin), as x86_emit does.
uint32_t x86_put_mov_imm64(uint8_t* bytes, int reg, uint64_t value) {
  bytes[0] = reg >= 8 ? 0x49 : 0x48;
  bytes[1] = static_cast<uint8_t>(0xB8 + (reg & 7));
  Put4(bytes + 2, static_cast<uint32_t>(value));
  Put4(bytes + 6, static_cast<uint32_t>(value >> 32));
  return 10;
}

void x86_mov_imm64(CodeSink* sink, int reg, uint64_t value) {
  uint8_t buffer[kSinkShortMax];
  uint8_t* bytes = sink_short_begin(sink, buffer);
  sink_short_end(sink, bytes, x86_put_mov_imm64(bytes, reg, value));
}

uint32_t x86_put_jcc_rel32(uint8_t* bytes, uint8_t cc, uint32_t rel) {
  bytes[0] = 0x0F;
  bytes[1] = static_cast<uint8_t>(0x80 | (cc & 15));
  Put4(bytes + 2, rel);
  return 6;
}

uint32_t x86_put_mov_imm32(uint8_t* bytes, int reg, uint32_t value, bool wide) {
  uint32_t n = 0;
  if (wide) {
    bytes[n++] = reg >= 8 ? 0x49 : 0x48;
    bytes[n++] = 0xC7;
    bytes[n++] = static_cast<uint8_t>(0xC0 + (reg & 7));
  } else {
    if (reg >= 8) bytes[n++] = 0x41;
    bytes[n++] = static_cast<uint8_t>(0xB8 + (reg & 7));
  }
  Put4(bytes + n, value);
  return n + 4;
}

void x86_mov_imm32(CodeSink* sink, int reg, uint32_t value, bool wide) {
  uint8_t buffer[kSinkShortMax];
  uint8_t* bytes = sink_short_begin(sink, buffer);
  sink_short_end(sink, bytes, x86_put_mov_imm32(bytes, reg, value, wide));
}

uint32_t x86_put_add_imm32(uint8_t* bytes, int reg, uint32_t value, bool wide) {
  uint32_t n = 0;
  if (const uint8_t rex = Rex(wide, 0, reg)) bytes[n++] = 0x40 | rex;
  const auto imm = static_cast<int32_t>(value);
  if (imm == static_cast<int8_t>(imm)) {
    // The sign-extended byte form.
    bytes[n++] = 0x83;
    bytes[n++] = static_cast<uint8_t>(0xC0 + (reg & 7));
    bytes[n++] = static_cast<uint8_t>(imm);
    return n;
  }
  if (reg == X86_RAX) {
    bytes[n++] = 0x05;
  } else {
    bytes[n++] = 0x81;
    bytes[n++] = static_cast<uint8_t>(0xC0 + (reg & 7));
  }
  Put4(bytes + n, value);
  return n + 4;
}

void x86_add_imm32(CodeSink* sink, int reg, uint32_t value, bool wide) {
  uint8_t buffer[kSinkShortMax];
  uint8_t* bytes = sink_short_begin(sink, buffer);
  sink_short_end(sink, bytes, x86_put_add_imm32(bytes, reg, value, wide));
}

void x86_and_imm32(CodeSink* sink, int reg, uint32_t value, bool wide) {
  Emit_Rex_B(sink, wide, reg);
  sink_emit1(sink, 0x81);
  sink_emit1(sink, static_cast<uint8_t>(0xE0 + (reg & 7)));
  x86_imm32(sink, value);
}

void x86_shl_imm8(CodeSink* sink, int reg, uint8_t count, bool wide) {
  Emit_Rex_B(sink, wide, reg);
  sink_emit1(sink, 0xC1);
  sink_emit1(sink, static_cast<uint8_t>(0xE0 + (reg & 7)));
  sink_emit1(sink, count);
}

void x86_push(CodeSink* sink, int reg) {
  if (reg >= 8) sink_emit1(sink, 0x41);
  sink_emit1(sink, static_cast<uint8_t>(0x50 + (reg & 7)));
}

void x86_pop(CodeSink* sink, int reg) {
  if (reg >= 8) sink_emit1(sink, 0x41);
  sink_emit1(sink, static_cast<uint8_t>(0x58 + (reg & 7)));
}

void x86_movd_to_xmm(CodeSink* sink, int xmm, int reg, bool wide) { Emit_Sse_rr(sink, 0x66, 0x6E, xmm, reg, wide); }

void x86_movd_from_xmm(CodeSink* sink, int reg, int xmm, bool wide) { Emit_Sse_rr(sink, 0x66, 0x7E, xmm, reg, wide); }

void x86_psrldq(CodeSink* sink, int xmm, uint8_t count) {
  Emit_Sse_rr(sink, 0x66, 0x73, 3, xmm, false);
  sink_emit1(sink, count);
}

void x86_pslldq(CodeSink* sink, int xmm, uint8_t count) {
  Emit_Sse_rr(sink, 0x66, 0x73, 7, xmm, false);
  sink_emit1(sink, count);
}

void x86_por(CodeSink* sink, int dst, int src) { Emit_Sse_rr(sink, 0x66, 0xEB, dst, src, false); }

void x86_pshufd(CodeSink* sink, int dst, int src, uint8_t order) {
  Emit_Sse_rr(sink, 0x66, 0x70, dst, src, false);
  sink_emit1(sink, order);
}

void x86_jmp_to(CodeSink* sink, uint64_t target) {
  const int64_t rel = static_cast<int64_t>(target - (sink_pos(sink) + 5));
  if (rel == static_cast<int32_t>(rel)) {
    uint8_t buffer[kSinkShortMax];
    uint8_t* bytes = sink_short_begin(sink, buffer);
    bytes[0] = 0xE9;
    Put4(bytes + 1, static_cast<uint32_t>(rel));
    sink_short_end(sink, bytes, 5);
    return;
  }
  x86_mov_imm64(sink, X86_RAX, target);
  x86_jmp_reg(sink, X86_RAX);
}

void x86_jmp_reg(CodeSink* sink, int reg) {
  if (reg >= 8) sink_emit1(sink, 0x41);
  sink_emit1(sink, 0xFF);
  sink_emit1(sink, static_cast<uint8_t>(0xE0 + (reg & 7)));
}

void x86_ret(CodeSink* sink) { sink_emit1(sink, 0xC3); }

void x86_jcc_to(CodeSink* sink, uint8_t cc, uint64_t target) {
  if (sink->remaining < kSinkShortMax) {
    // Near the end: byte by byte, each byte that does not fit reported.
    sink_emit1(sink, 0x0F);
    sink_emit1(sink, static_cast<uint8_t>(0x80 | (cc & 15)));
    x86_imm32(sink, static_cast<uint32_t>(target - (sink_pos(sink) + 4)));
    return;
  }
  const uint32_t n = x86_put_jcc_rel32(reinterpret_cast<uint8_t*>(sink->pos), cc,
                                      static_cast<uint32_t>(target - (sink_pos(sink) + 6)));
  sink->pos += n;
  sink->remaining -= n;
}

void spu_xmm_reset() { g_next_xmm = 8; }

int spu_xmm_alloc() {
  if (g_next_xmm > 15) {
    FATAL_ERROR(__FILE__, __LINE__, "no XMM registers available");
    return 15;
  }
  return g_next_xmm++;
}

int spu_load_reg(CodeSink* sink, int n) {
  const int xmm = spu_xmm_alloc();
  spu_load_reg_into(sink, xmm, n);
  return xmm;
}

void spu_load_reg_into(CodeSink* sink, int xmm, int n) {
  sink_emit1(sink, 0xF3);
  x86_insn insn = x86_insn_mem(0x6F, xmm, X86_RBX, 16 * n, false, true);
  x86_emit(&insn, sink);
}

void spu_store_reg(CodeSink* sink, int n, int xmm) {
  sink_emit1(sink, 0xF3);
  x86_insn insn = x86_insn_mem(0x7F, xmm, X86_RBX, 16 * n, false, true);
  x86_emit(&insn, sink);
}

void spu_reg_store_hi64(CodeSink* sink, int n, int reg) {
  x86_insn insn = x86_insn_mem(0x89, reg, X86_RBX, 16 * n + 8, true);
  x86_emit(&insn, sink);
}

void spu_reg_store_lo64(CodeSink* sink, int n, int reg) {
  x86_insn insn = x86_insn_mem(0x89, reg, X86_RBX, 16 * n, true);
  x86_emit(&insn, sink);
}

void spu_ls_load64(CodeSink* sink, int reg, int base) {
  x86_insn insn = Insn_At_Base(0x8B, reg, base, true);
  x86_emit(&insn, sink);
  Emit_Bswap(sink, reg);
}

void spu_ls_store64(CodeSink* sink, int base, int reg) {
  Emit_Bswap(sink, reg);
  x86_insn insn = Insn_At_Base(0x89, reg, base, true);
  x86_emit(&insn, sink);
}

void spu_jmp_untranslated(CodeSink* sink, uint64_t stub_b) { x86_jmp_to(sink, stub_b); }

void spu_jmp_pc_exit(CodeSink* sink, uint64_t stub_a) { x86_jmp_to(sink, stub_a); }
