// The SPU state keeps registers and local store in SPU byte order (byte 0
// of a register is the preferred slot's most significant byte), so a
// register loaded into an XMM register holds each SPU word byte-swapped in
// its lane, the preferred slot in the lowest lane. Word arithmetic swaps
// the lanes before and after; loads, stores, logical operations and zero
// tests need no swap.
#include "zem/turbo/spu_xlate.h"

#include <cstdio>
#include <optional>

#include "common/utils/guest_endian.h"
#include "zem/apu/apusim/ls_stats.h"
#include "zem/apu/apusim/spu_decode.h"
#include "zem/apu/apusim/spu_float_semantics.h"
#include "zem/apu/apusim/spu_semantics.h"
#include "zem/turbo/spu_emit.h"
#include "zem/turbo/spu_xframe.h"

using namespace spu_emit;

namespace {

uint32_t RT(uint32_t w) { return w & 127; }
uint32_t RA(uint32_t w) { return (w >> 7) & 127; }
uint32_t RB(uint32_t w) { return (w >> 14) & 127; }
int32_t I7(uint32_t w) { return static_cast<int32_t>(w << 11) >> 25; }
int32_t I10(uint32_t w) { return static_cast<int32_t>(w << 8) >> 22; }
uint32_t I16(uint32_t w) { return (w >> 7) & 0xffff; }
uint32_t Swapped(uint32_t v) { return guest::ld32(reinterpret_cast<const uint8_t*>(&v)); }

// A one-byte opcode with the given REX bits, ModRM and SIB bytes, and a
// 32-bit displacement unless `disp` is left out.
void Sib(CodeSink* s, uint8_t opcode, uint8_t rex, uint8_t modrm, uint8_t sib, std::optional<int32_t> disp = {}) {
  x86_insn insn{};
  insn.opcode[0] = opcode;
  insn.rex = rex;
  insn.has_modrm = 1;
  insn.modrm = modrm;
  insn.has_sib = 1;
  insn.sib = sib;
  if (disp) {
    insn.disp_size = 4;
    insn.disp = *disp;
  }
  x86_emit(&insn, s);
}

// The bytes of every 32-bit lane of xmm reversed (SSE2: bytes within the
// 16-bit halves, then the halves); tmp is clobbered.
void SwapLanes(CodeSink* s, int xmm, int tmp) {
  x86_pshufd(s, tmp, xmm, 0xE4);
  SseShiftW(s, 6, xmm, 8);  // psllw
  SseShiftW(s, 2, tmp, 8);  // psrlw
  x86_por(s, xmm, tmp);
  Sse(s, 0xF2, 0x70, xmm, xmm);  // pshuflw 0xB1
  sink_emit1(s, 0xB1);
  Sse(s, 0xF3, 0x70, xmm, xmm);  // pshufhw 0xB1
  sink_emit1(s, 0xB1);
}

// A word splatted into all four lanes of a new temporary.
int Splat(CodeSink* s, uint32_t lane_value) {
  const int a = spu_xmm_alloc(), b = spu_xmm_alloc();
  x86_mov_imm32(s, X86_R9, lane_value, false);
  x86_movd_to_xmm(s, a, X86_R9, false);
  x86_pshufd(s, b, a, 0);
  return b;
}

// The interpreter's own routine for the instruction, called on the SPU
// state (rsi, rdi and r8 kept; the stack is 16-byte aligned at the call).
// Its pc update is overwritten by the frame's pc at the exit.
void CallRoutine(CodeSink* s, SPU_SemanticRoutine routine, uint32_t word) {
  x86_push(s, X86_RSI);
  x86_push(s, X86_RDI);
  x86_push(s, X86_R8);
  RR(s, 0x8B, X86_RDI, X86_RBX, true);
  x86_mov_imm32(s, X86_RSI, word, false);
  x86_mov_imm64(s, X86_RAX, reinterpret_cast<uint64_t>(routine));
  sink_emit1(s, 0xFF);  // call rax
  sink_emit1(s, 0xD0);
  x86_pop(s, X86_R8);
  x86_pop(s, X86_RDI);
  x86_pop(s, X86_RSI);
}

// The local-store statistics of the instruction's bytes: `bytes` more in
// counter `counter` of the 64-byte bucket of the local-store address in eax
// (the frames run only while the buckets cover the local store).
void CountLs(CodeSink* s, int counter, int8_t bytes) {
  Imm8(s, 0xC1, 5, X86_RAX, 6, false);  // shr eax, 6
  sink_emit1(s, 0x48);                   // lea rax, [rax + rax * 4]
  sink_emit1(s, 0x8D);
  sink_emit1(s, 0x04);
  sink_emit1(s, 0x80);
  RM(s, 0x8B, X86_RDX, X86_RBX, kLsBuckets, true);  // mov rdx, buckets
  sink_emit1(s, 0x48);  // add qword [rdx + rax * 8 + 8 * counter], bytes
  sink_emit1(s, 0x83);
  sink_emit1(s, 0x44);
  sink_emit1(s, 0xC2);
  sink_emit1(s, static_cast<uint8_t>(8 * counter));
  sink_emit1(s, static_cast<uint8_t>(bytes));
}

// The fetch of the instruction itself, at (esi - 4) under the mask.
void CountFetch(CodeSink* s) {
  sink_emit1(s, 0x8D);  // lea eax, [rsi - 4]
  sink_emit1(s, 0x46);
  sink_emit1(s, 0xFC);
  RR(s, 0x21, X86_R8, X86_RAX, false);  // and eax, r8d
  CountLs(s, LS_STAT_FETCH, 4);
}

// r10 := host address of the quadword at (RA's preferred word + I10 * 16)
// under the limit mask, less the local store's displacement.
// The access is counted in the local-store statistics.
void QuadAddress(CodeSink* s, uint32_t w, int counter) {
  RM(s, 0x8B, X86_R10, X86_RBX, Reg(RA(w)), false);
  Bswap32(s, X86_R10);
  x86_add_imm32(s, X86_R10, static_cast<uint32_t>(I10(w) * 16), false);
  RR(s, 0x21, X86_R8, X86_R10, false);  // and r10d, r8d
  x86_and_imm32(s, X86_R10, 0xfffffff0u, false);
  RR(s, 0x8B, X86_RAX, X86_R10, false);  // mov eax, r10d
  CountLs(s, counter, 16);
  RR(s, 0x01, X86_RBX, X86_R10, true);  // add r10, rbx
}

void Xlate_Lqd(CodeSink* s, uint32_t w) {
  QuadAddress(s, w, LS_STAT_LOAD);
  const int x = spu_xmm_alloc();
  SseMem(s, 0xF3, 0x6F, x, X86_R10, kLs);
  spu_store_reg(s, RT(w), x);
}

void Xlate_Stqd(CodeSink* s, uint32_t w) {
  QuadAddress(s, w, LS_STAT_STORE);
  const int x = spu_load_reg(s, RT(w));
  SseMem(s, 0xF3, 0x7F, x, X86_R10, kLs);
}

void Xlate_Ilhu(CodeSink* s, uint32_t w) { spu_store_reg(s, RT(w), Splat(s, Swapped(I16(w) << 16))); }

void Xlate_Iohl(CodeSink* s, uint32_t w) {
  const int k = Splat(s, Swapped(I16(w)));
  const int t = spu_load_reg(s, RT(w));
  x86_por(s, t, k);
  spu_store_reg(s, RT(w), t);
}

void Xlate_Ai(CodeSink* s, uint32_t w) {
  const int x = spu_load_reg(s, RA(w));
  const int tmp = spu_xmm_alloc();
  SwapLanes(s, x, tmp);
  const int k = Splat(s, static_cast<uint32_t>(I10(w)));
  Sse(s, 0x66, 0xFE, x, k);  // paddd
  SwapLanes(s, x, tmp);
  spu_store_reg(s, RT(w), x);
}

// cgt, and fa with the host's arithmetic: word lanes of RA and RB.
void Xlate_Lanes(CodeSink* s, uint32_t w, uint8_t prefix, uint8_t op, bool swap_result) {
  const int x = spu_load_reg(s, RA(w));
  const int y = spu_load_reg(s, RB(w));
  const int tmp = spu_xmm_alloc();
  SwapLanes(s, x, tmp);
  SwapLanes(s, y, tmp);
  Sse(s, prefix, op, x, y);
  if (swap_result) SwapLanes(s, x, tmp);
  spu_store_reg(s, RT(w), x);
}

void Xlate_Cwd(CodeSink* s, uint32_t w) {
  RM(s, 0x8B, X86_R9, X86_RBX, Reg(RA(w)), false);
  Bswap32(s, X86_R9);
  x86_add_imm32(s, X86_R9, static_cast<uint32_t>(I7(w)), false);
  x86_and_imm32(s, X86_R9, 12, false);
  // Controls 10 11 ... 1f in SPU byte order, as the register's two host
  // double words, with the word at the byte offset in r9d made 00 01 02 03.
  x86_mov_imm64(s, X86_R10, 0x1716151413121110ull);
  x86_mov_imm64(s, X86_R11, 0x1f1e1d1c1b1a1918ull);
  static const uint64_t kWord[4] = {0x1716151403020100ull, 0x0302010013121110ull, 0x1f1e1d1c03020100ull,
                                    0x030201001b1a1918ull};
  for (int k = 0; k < 4; ++k) {
    x86_mov_imm64(s, X86_RAX, kWord[k]);
    Imm8(s, 0x83, 7, X86_R9, static_cast<int8_t>(4 * k), false);  // cmp r9d, 4k
    RR2(s, 0x44, k < 2 ? X86_R10 : X86_R11, X86_RAX, true);      // cmove
  }
  spu_reg_store_lo64(s, RT(w), X86_R10);
  spu_reg_store_hi64(s, RT(w), X86_R11);
}

// Taken when RT's preferred word is 0. The next instruction's frame (or the
// target's) is looked up in the SPU's frame table; without one the run
// leaves through stub B and the interpreter executes the branch.
void Xlate_Brz(CodeSink* s, uint32_t w, int32_t mix) {
  RM(s, 0x8B, X86_R10, X86_RBX, Reg(RT(w)), false);
  RR(s, 0x8B, X86_R9, X86_RSI, false);
  const int32_t offset = static_cast<int32_t>(I16(w) << 16) >> 14;
  x86_add_imm32(s, X86_R9, static_cast<uint32_t>(offset - 4), false);
  RR(s, 0x21, X86_R8, X86_R9, false);  // and r9d, r8d
  x86_and_imm32(s, X86_R9, 0xfffffffcu, false);
  Imm8(s, 0x83, 7, X86_R10, 0, false);   // cmp r10d, 0
  RR2(s, 0x45, X86_R9, X86_RSI, false);  // cmovne r9d, esi
  RR(s, 0x8B, X86_R11, X86_R9, false);
  Imm8(s, 0xC1, 5, X86_R11, 12, false);  // shr r11d, 12
  // mov r11, [rbx + r11 * 8 + frames]
  Sib(s, 0x8B, X86_REX_W | X86_REX_R | X86_REX_X, 0x9C, 0xDB, kFrames);
  Imm8(s, 0x83, 7, X86_R11, 0, true);  // cmp r11, 0
  x86_jcc_to(s, X86_CC_E, spu_exit_stubs.untranslated);
  IncMem64(s, X86_RBX, mix);
  CountFetch(s);
  Imm8(s, 0x83, 7, X86_R10, 0, false);
  RR2(s, 0x95, 0, X86_RAX, false);        // setne al
  RR2(s, 0xB6, X86_RAX, X86_RAX, false);  // movzx eax, al
  Sib(s, 0x83, X86_REX_W, 0x84, 0xC3, kTaken);  // add qword [rbx + rax * 8 + taken], 1
  sink_emit1(s, 1);
  RR(s, 0x89, X86_R9, X86_RSI, false);  // mov esi, r9d
  x86_and_imm32(s, X86_R9, 0xfff, false);
  Imm8(s, 0xC1, 5, X86_R9, 2, false);   // shr r9d, 2
  // mov r10, [r11 + r9 * 8]: the target's slot entry
  Sib(s, 0x8B, X86_REX_W | X86_REX_R | X86_REX_X | X86_REX_B, 0x14, 0xCB);
  x86_jmp_reg(s, X86_R10);
}

}  // namespace

void spu_xlate_insn(spu_xframe* frame, uint32_t word, uint32_t opcode, uint64_t, uint32_t) {
  CodeSink* s = &frame->sink;
  const SPU_InsnDesc* desc = SPU_Decode(word);
  const SPU_SemanticRoutine routine = desc ? desc->routine : nullptr;
  const int32_t mix = kMix + 8 * static_cast<int32_t>(desc ? desc->index : 0);
  // A translation stands for the interpreter's routine it was written from;
  // an instruction whose routine is another one is the interpreter's.
  struct Row {
    uint32_t opcode;
    SPU_SemanticRoutine routine;
    void (*xlate)(CodeSink*, uint32_t);
  };
  static const Row kRows[] = {
      {0x34000000u, spu_lqd, Xlate_Lqd},
      {0x24000000u, spu_stqd, Xlate_Stqd},
      {0x1c000000u, spu_ai, Xlate_Ai},
      {0x41000000u, spu_ilhu, Xlate_Ilhu},
      {0x60800000u, spu_iohl, Xlate_Iohl},
      {0x48000000u, spu_cgt, [](CodeSink* s, uint32_t w) { Xlate_Lanes(s, w, 0x66, 0x66, false); }},
      {0x3ec00000u, spu_cwd, Xlate_Cwd},
      // The host's single-precision addition only where the interpreter
      // itself adds on the host.
      {0x58800000u, spu_fa_inexact, [](CodeSink* s, uint32_t w) { Xlate_Lanes(s, w, 0, 0x58, true); }},
  };
  for (const Row& row : kRows) {
    if (row.opcode != opcode || row.routine != routine) continue;
    IncMem64(s, X86_RBX, mix);
    CountFetch(s);
    row.xlate(s, word);
    return;
  }
  if (routine && ((opcode == 0x58800000u && routine == spu_fa) || (opcode == 0xb0000000u && routine == spu_shufb))) {
    // The exact single-precision rules and every shuffle control: the
    // interpreter's routine itself.
    IncMem64(s, X86_RBX, mix);
    CountFetch(s);
    CallRoutine(s, routine, word);
    return;
  }
  if (opcode == 0x20000000u && routine == spu_brz) {
    Xlate_Brz(s, word, mix);
    return;
  }
  spu_jmp_untranslated(s, spu_exit_stubs.untranslated);
}

void spu_insn_name(uint32_t word, char* text, size_t size) {
  static const struct {
    uint32_t opcode;
    const char* name;
  } kNames[] = {
      {0x41000000u, "ilhu"}, {0x08200000u, "or"},  {0x1c000000u, "ai"},   {0x20000000u, "brz"}, {0x24000000u, "stqd"},
      {0x34000000u, "lqd"},  {0x3ec00000u, "cwd"}, {0x48000000u, "cgt"},  {0x58800000u, "fa"},  {0x60800000u, "iohl"},
      {0x78000000u, "ceq"},  {0xb0000000u, "shufb"}, {0xc0000000u, "mpya"}, {0xe0000000u, "fma"},
  };
  const SPU_InsnDesc* desc = SPU_Decode(word);
  const uint32_t opcode = desc ? desc->opcode : 0;
  for (const auto& n : kNames) {
    if (n.opcode != opcode) continue;
    std::snprintf(text, size, "**** %s (%X)", n.name, word);
    return;
  }
  std::snprintf(text, size, "**** %s (%08x)", "unknown", word);
}
