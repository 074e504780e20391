// The plain vector road of an untranslated vector slot: before the call of
// its in-place run, a slot of a computed vector instruction or of a
// quadword load or store tests the watch word, MSR[VEC] and the run's plain
// table (jit_vector_plain_gate), and while they allow it computes the word-
// wise and bitwise forms in host code on the thread's vector registers,
// makes a quadword access there on the page the run's lookup cache holds,
// or calls the kind's plain runner; it counts each as the unknown exit it
// replaces, as the in-place run does. Anything else takes the in-place run,
// which decides as before.
#include <cstdint>
#include <vector>

#include "common/processor/core/decode/decoder.h"
#include "common/processor/core/decode/iopdesc.h"
#include "common/processor/core/processor.h"
#include "common/processor/core/registers/msr.h"
#include "common/processor/core/run/ppc_stat.h"
#include "common/processor/core/sem/vmx_access.h"
#include "common/turbo/crack_table.h"
#include "common/turbo/jit.h"
#include "common/turbo/translate_emit.h"
#include "common/turbo/translate_insn.h"
#include "common/turbo/turbo_stats.h"

using namespace jitx;

namespace {

int32_t Vr_Disp(uint32_t n) {
  static const uint64_t base = Field_Offset([](ThreadState* t) { return &t->VMX[0].value[0]; });
  return jit_thread_disp(base + sizeof(Reg128) * (n & 31), "VMX[vr].value");
}

// An SSE2 instruction on xmm `reg` and the thread field at `disp`
// (prefix, 0F, opcode, [rbx + disp32]).
void Sse_Thread(CodeSink* s, uint8_t prefix, uint8_t opcode, int reg, int32_t disp) {
  sink_emit1(s, prefix);
  const x86_insn insn = x86_insn_mem(opcode, reg, JIT_THREAD, disp, false, true);
  x86_emit(&insn, s);
}

// add qword/dword [rax + disp], 1.
void Increment_At_Rax(CodeSink* s, int32_t disp, bool wide) {
  const x86_insn insn = x86_insn_mem(0x83, 0, X86_RAX, disp, wide);
  x86_emit(&insn, s);
  sink_emit1(s, 1);
}

// Whether the counts below can be made in host code.
bool Counts_Inline(const InstrInfo* info, uint32_t crack) {
  return PPCStats_Kind_Slots[VMX_Stat_Kind_Of(info)].slot[0] >= 0 && crack < static_cast<uint32_t>(CRACK_COUNT) &&
         crack != 374;
}

// The counts of the instruction's routine and of the unknown exit it
// replaces (turbo_count_in_place), in host code: the statistics record's
// slots of its kind (and 16 bytes in `bytes_slot` when there is one), then
// the exit's and the crack number's counters: one add to the thread's
// deferred counter of the row where there is one.
void Emit_Counts(CodeSink* s, const InstrInfo* info, uint32_t crack, int bytes_slot) {
  if (emit_road_deferred_counts(s, crack, VMX_Stat_Kind_Of(info), bytes_slot, 16)) return;
  const PPCStats_KindSlots& slots = PPCStats_Kind_Slots[VMX_Stat_Kind_Of(info)];
  Load64(s, X86_RAX, Stats_Disp());
  for (const int8_t slot : slots.slot)
    if (slot >= 0) Increment_At_Rax(s, static_cast<int32_t>(8 * slot), true);
  if (bytes_slot >= 0) {
    const x86_insn add = x86_insn_mem(0x83, 0, X86_RAX, static_cast<int32_t>(8 * bytes_slot), true);
    x86_emit(&add, s);
    sink_emit1(s, 16);
  }
  emit_road_exit_counts(s, crack);
}

void Bswap64(CodeSink* s, int reg) {
  sink_emit1(s, static_cast<uint8_t>(0x48 | (reg >= 8 ? 1 : 0)));
  sink_emit1(s, 0x0F);
  sink_emit1(s, static_cast<uint8_t>(0xC8 + (reg & 7)));
}

// A plain quadword load or store in host code, up to its counts: the
// jumps to the plain runner (a read trigger on rA or rB, an active
// reservation for a store, a page the run's lookup cache of the side
// lacks) go into `to_call`. The address (rA|0) + rB in the frame's width,
// aligned down; its page from the lookup cache as the translated accesses
// take it (a 64-bit-mode entry holds the host page less its key, a
// 32-bit-mode one the host page); the two big-endian doublewords moved.
void Emit_Quadword(CodeSink* s, uint32_t word, bool store, bool m64, std::vector<uint64_t>* to_call) {
  const uint32_t ra = (word >> 16) & 31, rb = (word >> 11) & 31;
  for (const uint32_t reg : {ra, rb}) {
    if (reg == 0 && reg == ra) continue;
    const x86_insn cmp = x86_insn_mem(0x83, IMM_CMP, JIT_THREAD, Gpr_Trigger_Disp(reg), true);  // cmp qword [...], 0
    x86_emit(&cmp, s);
    sink_emit1(s, 0);
    to_call->push_back(Jcc32(s, CC_NE));
  }
  if (store) to_call->push_back(emit_road_reservation_jump(s));
  Load64(s, X86_RSI, Gpr_Read_Disp(rb));
  if (ra) {
    const x86_insn add = x86_insn_mem(ALU_ADD, X86_RSI, JIT_THREAD, Gpr_Read_Disp(ra), true);
    x86_emit(&add, s);
  }
  Alu_Imm(s, IMM_AND, X86_RSI, -16, m64);
  Lookup_Cache_Probe(s, X86_RSI, store, m64);
  to_call->push_back(Jcc32(s, CC_NE));
  Lookup_Cache_Host(s, X86_RSI, store, m64);
  const int32_t vr = Vr_Disp(word >> 21);
  for (const int32_t half : {0, 8}) {
    if (store) {
      Load64(s, X86_RAX, vr + half);
      Bswap64(s, X86_RAX);
      const x86_insn put = x86_insn_mem(0x89, X86_RAX, X86_RSI, half, true);  // mov [rsi + half], rax
      x86_emit(&put, s);
    } else {
      const x86_insn get = x86_insn_mem(0x8B, X86_RAX, X86_RSI, half, true);  // mov rax, [rsi + half]
      x86_emit(&get, s);
      Bswap64(s, X86_RAX);
      Store64(s, vr + half, X86_RAX);
    }
  }
}

// The SSE2 opcode (66 0F op) of an in-line form.
uint8_t Sse_Opcode(uint32_t form) {
  switch (form) {
    case JIT_VECTOR_AND: return 0xDB;        // pand
    case JIT_VECTOR_OR: return 0xEB;         // por
    case JIT_VECTOR_XOR: return 0xEF;        // pxor
    case JIT_VECTOR_ADD_WORDS: return 0xFE;  // paddd
    default: return 0;
  }
}

}  // namespace

bool emit_vector_road(CodeSink* s, const ProcessorState* processor, const InstrInfo* info, uint32_t kind,
                      uint32_t word, uint32_t crack, VectorRoad* road) {
  road->full_count = 0;
  road->done_count = 0;
  const uint64_t runner = jit_vector_plain_runner(kind);
  if (!runner || !info || !processor || !processor->instruction_table || !Counts_Inline(info, crack)) return false;
  const uint32_t form = jit_vector_inline_form(kind);
  const uint8_t sse = Sse_Opcode(form);
  emit_road_watch_test(s, road);
  // test dword [rbx + MSR], MSR[VEC]; jz: the in-place run (which leaves
  // for the slow path's VMX-unavailable interrupt).
  {
    const x86_insn test = x86_insn_mem(0xF7, 0, JIT_THREAD, Msr_Disp(), false);
    x86_emit(&test, s);
    x86_imm32(s, static_cast<uint32_t>(MSR_VMX));
    road->to_full[road->full_count++] = Jcc32(s, CC_E);
  }
  // The run's plain table is the one the slot was built from.
  emit_road_gate_test(s, processor, jit_vector_plain_gate(), road);
  if (sse) {
    // movdqu xmm0, vA; movdqu xmm1, vB; op xmm0, xmm1; movdqu vT, xmm0
    // (the registers need not be 16-byte aligned).
    Sse_Thread(s, 0xF3, 0x6F, 0, Vr_Disp(word >> 16));
    Sse_Thread(s, 0xF3, 0x6F, 1, Vr_Disp(word >> 11));
    sink_emit1(s, 0x66);
    const x86_insn op = x86_insn_rr(sse, 0, 1, false, true);
    x86_emit(&op, s);
    Sse_Thread(s, 0xF3, 0x7F, 0, Vr_Disp(word >> 21));
    Emit_Counts(s, info, crack, -1);
    road->to_done[road->done_count++] = Jmp32(s);
    return true;
  }
  std::vector<uint64_t> to_call;
  const bool quadword = form == JIT_VECTOR_LOAD_QUADWORD || form == JIT_VECTOR_STORE_QUADWORD;
  if (quadword) {
    const bool store = form == JIT_VECTOR_STORE_QUADWORD;
    Emit_Quadword(s, word, store, translate_slot_mode64(), &to_call);
    Emit_Counts(s, info, crack, store ? PPCSTAT_BYTES_WRITTEN : PPCSTAT_BYTES_READ);
    road->to_done[road->done_count++] = Jmp32(s);
  }
  for (const uint64_t field : to_call) Patch32(field, sink_pos(s));
  emit_road_runner_call(s, runner, kind, crack, word, info);
  if (!quadword) {
    Emit_Counts(s, info, crack, -1);
    road->to_done[road->done_count++] = Jmp32(s);
    return true;
  }
  Alu(s, ALU_TEST, X86_RAX, X86_RAX, false);
  road->to_done[road->done_count++] = Jcc32(s, CC_E);
  return true;
}

void emit_vector_road_full(CodeSink* s, const VectorRoad* road) {
  for (uint32_t i = 0; i < road->full_count; ++i) Patch32(road->to_full[i], sink_pos(s));
}

void emit_vector_road_done(CodeSink* s, const VectorRoad* road) {
  for (uint32_t i = 0; i < road->done_count; ++i) Patch32(road->to_done[i], sink_pos(s));
}

void emit_road_watch_test(CodeSink* s, VectorRoad* road) {
  // test dword [rbx + watch], ~unwatched; jnz: the in-place run.
  const x86_insn test = x86_insn_mem(0xF7, 0, JIT_THREAD, Watch_Disp(), false);
  x86_emit(&test, s);
  x86_imm32(s, ~JIT_IN_PLACE_UNWATCHED);
  road->to_full[road->full_count++] = Jcc32(s, CC_NE);
}

void emit_road_gate_test(CodeSink* s, const ProcessorState* processor, const uint64_t* gate, VectorRoad* road) {
  Mov_Imm(s, X86_RCX, reinterpret_cast<uint64_t>(processor->instruction_table));
  Mov_Imm(s, X86_RAX, reinterpret_cast<uint64_t>(gate));
  const x86_insn cmp = x86_insn_mem(0x3B, X86_RCX, X86_RAX, 0, true);  // cmp rcx, [rax]
  x86_emit(&cmp, s);
  road->to_full[road->full_count++] = Jcc32(s, CC_NE);
}

uint64_t emit_road_reservation_jump(CodeSink* s) {
  Mov_Imm(s, X86_RAX, reinterpret_cast<uint64_t>(jit_vector_plain_reservations()));
  const x86_insn at = x86_insn_mem(0x8B, X86_RAX, X86_RAX, 0, true);  // mov rax, [rax]
  x86_emit(&at, s);
  const x86_insn cmp = x86_insn_mem(0x83, IMM_CMP, X86_RAX, 0, false);  // cmp dword [rax], 0
  x86_emit(&cmp, s);
  sink_emit1(s, 0);
  return Jcc32(s, CC_G);
}

void emit_road_runner_call(CodeSink* s, uint64_t runner, uint32_t kind, uint32_t crack, uint32_t word,
                           const InstrInfo* info) {
  translate_reversed_gates_forget();
  // The budget kept around the call, which also aligns the stack as
  // emit_callout does.
  Alu(s, ALU_MOV, X86_RDI, JIT_THREAD, true);
  Mov_Imm(s, X86_RSI, uint64_t{kind} << 48 | static_cast<uint64_t>(crack & 0xFFFF) << 32 | word);
  Mov_Imm(s, X86_RDX, reinterpret_cast<uint64_t>(info));
  x86_push(s, JIT_BUDGET);
  Mov_Imm(s, X86_RAX, runner);
  sink_emit1(s, 0xFF);
  sink_emit1(s, 0xD0);  // call rax
  x86_pop(s, JIT_BUDGET);
}

void emit_road_exit_counts(CodeSink* s, uint32_t crack) {
  // One count: the in-place count of the crack number stands for both.
  Mov_Imm(s, X86_RAX, reinterpret_cast<uint64_t>(&turbo_stats_detail::in_place[crack]));
  Increment_At_Rax(s, 0, false);
}

int32_t road_deferred_count_field(uint32_t crack, int32_t stat_kind, int32_t bytes_slot, uint32_t bytes) {
  const int32_t deferred = turbo_deferred_index(crack, stat_kind, bytes_slot, bytes);
  if (deferred < 0) return 0;
  static const uint64_t base = Field_Offset([](ThreadState* t) { return &t->jit.deferred_counts[0]; });
  return jit_thread_disp(base + sizeof(uint32_t) * static_cast<uint32_t>(deferred), "jit.deferred_counts");
}

bool emit_road_deferred_counts(CodeSink* s, uint32_t crack, int32_t stat_kind, int32_t bytes_slot, uint32_t bytes) {
  const int32_t field = road_deferred_count_field(crack, stat_kind, bytes_slot, bytes);
  if (!field) return false;
  // add dword [rbx + counter], 1
  const x86_insn add = x86_insn_mem(0x83, 0, JIT_THREAD, field, false);
  x86_emit(&add, s);
  sink_emit1(s, 1);
  return true;
}
