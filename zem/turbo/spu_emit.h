// The host instructions the SPU frames build directly in an encoder record,
// beside the emitters of common/turbo/x86_encoder.h.
#pragma once

#include <cstddef>
#include <cstdint>

#include "common/turbo/x86_encoder.h"
#include "zem/apu/apu_record.h"

namespace spu_emit {

constexpr int32_t kPc = static_cast<int32_t>(offsetof(APU_t, pc));
constexpr int32_t kLs = static_cast<int32_t>(offsetof(APU_t, ls));
constexpr int32_t kLimit = static_cast<int32_t>(offsetof(APU_t, lslr));
constexpr int32_t kExit = static_cast<int32_t>(offsetof(APU_t, xlate_exit));
constexpr int32_t kChanged = static_cast<int32_t>(offsetof(APU_t, changed_insn));
constexpr int32_t kFrames = static_cast<int32_t>(offsetof(APU_t, xframes));
constexpr int32_t kMix = static_cast<int32_t>(offsetof(APU_t, insn_mix));
constexpr int32_t kTaken = static_cast<int32_t>(offsetof(APU_t, branch_taken));
constexpr int32_t kLsBuckets = static_cast<int32_t>(offsetof(APU_t, ls_stats) + offsetof(LS_STATS_t, buckets));
static_assert(offsetof(APU_t, branch_not_taken) == offsetof(APU_t, branch_taken) + 8,
              "the branch counters are indexed by the branch's outcome");
inline int32_t Reg(uint32_t n) { return static_cast<int32_t>(offsetof(APU_t, reg) + 16 * n); }

// op r, r/m with a register-direct operand (8B mov, 01 add, 21 and, 85 test).
inline void RR(CodeSink* s, uint8_t op, int reg, int rm, bool wide) {
  const x86_insn insn = x86_insn_rr(op, reg, rm, wide);
  x86_emit(&insn, s);
}
// 0F op r, r/m (cmovcc, setcc's register, movzx).
inline void RR2(CodeSink* s, uint8_t op, int reg, int rm, bool wide) {
  const x86_insn insn = x86_insn_rr(op, reg, rm, wide, true);
  x86_emit(&insn, s);
}
// op r, [base + disp32].
inline void RM(CodeSink* s, uint8_t op, int reg, int base, int32_t disp, bool wide) {
  const x86_insn insn = x86_insn_mem(op, reg, base, disp, wide);
  x86_emit(&insn, s);
}
// A group opcode with an 8-bit immediate on a register (83 /ext ib, C1 /ext ib).
inline void Imm8(CodeSink* s, uint8_t op, int ext, int rm, int8_t imm, bool wide) {
  RR(s, op, ext, rm, wide);
  sink_emit1(s, static_cast<uint8_t>(imm));
}
// mov dword [base + disp32], imm32.
inline void MovMemImm32(CodeSink* s, int base, int32_t disp, uint32_t imm) {
  RM(s, 0xC7, 0, base, disp, false);
  x86_imm32(s, imm);
}
// add qword [base + disp32], 1.
inline void IncMem64(CodeSink* s, int base, int32_t disp) {
  RM(s, 0x83, 0, base, disp, true);
  sink_emit1(s, 1);
}
// bswap r32.
inline void Bswap32(CodeSink* s, int reg) {
  if (reg >= 8) sink_emit1(s, 0x41);
  sink_emit1(s, 0x0F);
  sink_emit1(s, static_cast<uint8_t>(0xC8 + (reg & 7)));
}
// An SSE form with its mandatory prefix (0 for none): prefix, [REX], 0F op /r.
inline void Sse(CodeSink* s, uint8_t prefix, uint8_t op, int reg, int rm) {
  if (prefix) sink_emit1(s, prefix);
  const x86_insn insn = x86_insn_rr(op, reg, rm, false, true);
  x86_emit(&insn, s);
}
// The same with [base + disp32] (movdqu: F3 0F 6F load, F3 0F 7F store).
inline void SseMem(CodeSink* s, uint8_t prefix, uint8_t op, int reg, int base, int32_t disp) {
  sink_emit1(s, prefix);
  const x86_insn insn = x86_insn_mem(op, reg, base, disp, false, true);
  x86_emit(&insn, s);
}
// An SSE shift of words by an immediate (66 0F 71 /ext ib).
inline void SseShiftW(CodeSink* s, int ext, int xmm, uint8_t count) {
  Sse(s, 0x66, 0x71, ext, xmm);
  sink_emit1(s, count);
}

}  // namespace spu_emit
