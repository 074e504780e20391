// The plain road of an untranslated byte-reversed load or store (lhbrx,
// lwbrx, ldbrx, sthbrx, stwbrx, stdbrx): before the call of its in-place
// run the slot tests the watch word and the run's plain gate of the kind
// (the thread's jit.reversed_gate, set on entry to each pass: a load's is
// shut while any GPR has a trigger record, a store's while a reservation
// is active in the map or since the run made one); while they allow it
// the slot forms the address (rA|0) + rB in the frame's width and, on the
// page the run's lookup cache of the side holds, moves the bytes in host
// order (the guest's are big-endian: reversed, they are the host's own),
// then counts what the routine counts and the unknown exit the run
// replaces. The cache's probe keeps the address's bits below the length,
// so an access not aligned to it misses: the aligned access it makes is
// never misaligned by the statistics and never crosses a page. A miss goes
// to the kind's plain runner; anything else, or what that runner refuses,
// to the in-place run, which decides as before.
#include <cstdint>

#include "common/processor/core/decode/decoder.h"
#include "common/processor/core/decode/iopdesc.h"
#include "common/processor/core/processor.h"
#include "common/processor/core/run/ppc_stat.h"
#include "common/turbo/crack_table.h"
#include "common/turbo/jit.h"
#include "common/turbo/translate_emit.h"
#include "common/turbo/translate_insn.h"
#include "common/turbo/turbo_stats.h"

using namespace jitx;

namespace {

// add qword/dword [base + disp], imm8.
void Add_At(CodeSink* s, int base, int32_t disp, uint8_t amount, bool wide) {
  const x86_insn insn = x86_insn_mem(0x83, 0, base, disp, wide);
  x86_emit(&insn, s);
  sink_emit1(s, amount);
}

// The counts of the routine (the statistics record's slots of its kind and
// the bytes moved; the access is aligned) and of the unknown exit it
// replaces (turbo_count_in_place).
void Emit_Counts(CodeSink* s, bool store, uint32_t length, uint32_t crack) {
  const PPCStats_KindSlots& slots = PPCStats_Kind_Slots[store ? PS_DSTORE : PS_DLOAD];
  Load64(s, X86_RAX, Stats_Disp());
  for (const int8_t slot : slots.slot)
    if (slot >= 0) Add_At(s, X86_RAX, static_cast<int32_t>(8 * slot), 1, true);
  Add_At(s, X86_RAX, static_cast<int32_t>(8 * (store ? PPCSTAT_BYTES_WRITTEN : PPCSTAT_BYTES_READ)),
         static_cast<uint8_t>(length), true);
  emit_road_exit_counts(s, crack);
}

// The thread's plain gate of the kind (jit.reversed_gate).
int32_t Gate_Disp(bool store, bool doubleword) {
  static const uint64_t base = Field_Offset([](ThreadState* t) { return &t->jit.reversed_gate[0][0]; });
  return jit_thread_disp(base + sizeof(uint32_t) * (2 * (store ? 1 : 0) + (doubleword ? 1 : 0)),
                         "jit.reversed_gate");
}

}  // namespace

bool emit_reversed_road(CodeSink* s, const ProcessorState* processor, const InstrInfo* info, uint32_t kind,
                        uint32_t word, uint32_t crack, VectorRoad* road) {
  road->full_count = 0;
  road->done_count = 0;
  bool store = false;
  const uint32_t length = jit_reversed_length(kind, &store);
  const uint64_t runner = jit_reversed_plain_runner(kind);
  // (The support instruction's exits count a code of their own.)
  if (!length || !runner || !info || !processor || !processor->instruction_table ||
      crack >= static_cast<uint32_t>(CRACK_COUNT) || crack == 374)
    return false;
  const bool m64 = translate_slot_mode64();
  const uint32_t rt = (word >> 21) & 31, ra = (word >> 16) & 31, rb = (word >> 11) & 31;
  emit_road_watch_test(s, road);
  // The run's plain gate of the kind is the table the slot was built from
  // (for a load, with no trigger record on rT, whose write would fire it;
  // for a store, with no reservation active anywhere in the map).
  {
    const x86_insn cmp = x86_insn_mem(0x81, IMM_CMP, JIT_THREAD, Gate_Disp(store, length == 8), false);
    x86_emit(&cmp, s);  // cmp dword [rbx + gate], number
    x86_imm32(s, jit_reversed_table_number(processor->instruction_table));
    road->to_full[road->full_count++] = Jcc32(s, CC_NE);
  }
  // rsi := (rA|0) + rB (a 32-bit frame takes its low word: every use
  // below is a 32-bit form there), then the page from the run's lookup
  // cache of the side, as the translated accesses take it (a 64-bit-mode
  // entry holds the host page less its key, a 32-bit-mode one the host
  // page). A store's entries are pages without translated code (the
  // trampoline's store lookup and the runner fill only those). A miss, or
  // an access not aligned to its length, goes to the runner.
  Load64(s, X86_RSI, Gpr_Read_Disp(rb));
  if (ra) {
    const x86_insn add = x86_insn_mem(ALU_ADD, X86_RSI, JIT_THREAD, Gpr_Read_Disp(ra), true);
    x86_emit(&add, s);
  }
  Lookup_Cache_Probe(s, X86_RSI, store, m64, length);
  const uint64_t to_call = Jcc32(s, CC_NE);
  Lookup_Cache_Host(s, X86_RSI, store, m64);
  // The bytes: big-endian in the guest page, so a host-order move reverses
  // them; rT's value zero-extended.
  if (store) {
    Load64(s, X86_RAX, Gpr_Read_Disp(rt));
    if (length == 2) sink_emit1(s, 0x66);
    const x86_insn put = x86_insn_mem(0x89, X86_RAX, X86_RSI, 0, length == 8);  // mov [rsi], ax/eax/rax
    x86_emit(&put, s);
  } else {
    const x86_insn get = length == 2 ? x86_insn_mem(0xB7, X86_RAX, X86_RSI, 0, false, true)  // movzx eax, word [rsi]
                                     : x86_insn_mem(0x8B, X86_RAX, X86_RSI, 0, length == 8);  // mov eax/rax, [rsi]
    x86_emit(&get, s);
    Store64(s, Gpr_Disp(rt), X86_RAX);
  }
  Emit_Counts(s, store, length, crack);
  road->to_done[road->done_count++] = Jmp32(s);
  Patch32(to_call, sink_pos(s));
  // The plain runner (thread, operands, record).
  emit_road_runner_call(s, runner, kind, crack, word, info);
  Alu(s, ALU_TEST, X86_RAX, X86_RAX, false);
  road->to_done[road->done_count++] = Jcc32(s, CC_E);
  return true;
}
