// The plain road of an untranslated byte-reversed load or store (lhbrx,
// lwbrx, ldbrx, sthbrx, stwbrx, stdbrx): before the call of its in-place
// run the slot tests the run's plain gate of the kind (the thread's
// jit.reversed_gate, set on entry to each pass: shut while the watch word
// has a bit the road would not tell, a load's while any GPR has a trigger
// record, a store's while a reservation is active in the map or since the
// run made one); while it is open the slot forms the address (rA|0) + rB
// in the frame's width and, on the page the run's lookup cache of the side
// holds, moves the bytes in host order (the guest's are big-endian:
// reversed, they are the host's own), then counts what the routine counts
// and the unknown exit the run replaces (one add to the thread's deferred
// counter of the row, which the frame call folds in as it returns). The
// cache's probe keeps the address's bits below the length, so an access
// not aligned to it misses: the aligned access it makes is never
// misaligned by the statistics and never crosses a page. A miss goes
// to the kind's plain runner; anything else, or what that runner refuses,
// to the in-place run, which decides as before. In a block with the GPR
// cache on, the slot keeps the cache across it: the plain road calls
// nothing, so the operands are read where the cache holds them and rT's
// new value stays in its cache register, and the main line falls through
// to the next slot; only the slow road, emitted after the page's code,
// writes the pending GPRs back before its calls and loads the cached ones
// again after them. Such a slot tests its gate only where the block's main
// line has not tested it since the last place that may shut it; an earlier
// slot's slow road, whose calls may shut it, tests again the gates later
// slots skip and leaves the block at the next slot where one is shut.
#include <cstdint>
#include <vector>

#include "common/processor/core/decode/decoder.h"
#include "common/processor/core/decode/iopdesc.h"
#include "common/processor/core/processor.h"
#include "common/processor/core/run/ppc_stat.h"
#include "common/turbo/crack_table.h"
#include "common/turbo/jit.h"
#include "common/turbo/translate_emit.h"
#include "common/turbo/translate_insn.h"
#include "common/turbo/translate_runs.h"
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
// replaces (turbo_count_in_place): one add to the thread's deferred counter
// of the row, or, where every counter is taken, each count in place.
// With `noted`, where the counts go to a deferred counter, its add is
// noted with the cycle marks (translate_mark_count) and its field
// returned; else 0.
int32_t Emit_Counts(CodeSink* s, bool store, uint32_t length, uint32_t crack, bool noted) {
  const int32_t kind = store ? PS_DSTORE : PS_DLOAD;
  const int32_t bytes_slot = store ? PPCSTAT_BYTES_WRITTEN : PPCSTAT_BYTES_READ;
  if (noted) {
    if (const int32_t field = road_deferred_count_field(crack, kind, bytes_slot, length)) {
      translate_mark_count(field);
      return field;
    }
  } else if (emit_road_deferred_counts(s, crack, kind, bytes_slot, length)) {
    return 0;
  }
  const PPCStats_KindSlots& slots = PPCStats_Kind_Slots[kind];
  Load64(s, X86_RAX, Stats_Disp());
  for (const int8_t slot : slots.slot)
    if (slot >= 0) Add_At(s, X86_RAX, static_cast<int32_t>(8 * slot), 1, true);
  Add_At(s, X86_RAX, static_cast<int32_t>(8 * bytes_slot), static_cast<uint8_t>(length), true);
  emit_road_exit_counts(s, crack);
  return 0;
}

// The thread's plain gate of the kind (jit.reversed_gate).
int32_t Gate_Disp(bool store, bool doubleword) {
  static const uint64_t base = Field_Offset([](ThreadState* t) { return &t->jit.reversed_gate[0][0]; });
  return jit_thread_disp(base + sizeof(uint32_t) * (2 * (store ? 1 : 0) + (doubleword ? 1 : 0)),
                         "jit.reversed_gate");
}

// Whether the road applies to the kind: its length (0: none), its runner.
uint32_t Road_Length(const ProcessorState* processor, const InstrInfo* info, uint32_t kind, uint32_t crack,
                     bool* store) {
  const uint32_t length = jit_reversed_length(kind, store);
  // (The support instruction's exits count a code of their own.)
  if (!length || !jit_reversed_plain_runner(kind) || !info || !processor || !processor->instruction_table ||
      crack >= static_cast<uint32_t>(CRACK_COUNT) || crack == 374)
    return 0;
  return length;
}

// The run's plain gate of the kind the table the slot was built from (it
// is shut while the watch word has a bit the plain road would not tell; for
// a load, while a GPR has a trigger record, whose write would fire it; for
// a store, while a reservation is active anywhere in the map): the jump
// taken otherwise, to the in-place run, goes into `to_full`.
// cmp dword [rbx + gate], number: ZF clear where the gate is shut.
void Emit_Gate_Compare(CodeSink* s, const ProcessorState* processor, bool store, uint32_t length) {
  const x86_insn cmp = x86_insn_mem(0x81, IMM_CMP, JIT_THREAD, Gate_Disp(store, length == 8), false);
  x86_emit(&cmp, s);
  x86_imm32(s, jit_reversed_table_number(processor->instruction_table));
}

void Emit_Gates(CodeSink* s, const ProcessorState* processor, bool store, uint32_t length, uint64_t* to_full) {
  Emit_Gate_Compare(s, processor, store, length);
  to_full[0] = Jcc32(s, CC_NE);
}

// rsi := (rA|0) + rB, each read where the GPR cache holds it (a 32-bit
// frame takes its low word: every use after is a 32-bit form there).
void Emit_Address(CodeSink* s, uint32_t word) {
  const uint32_t ra = (word >> 16) & 31, rb = (word >> 11) & 31;
  Gpr_Load_Held(s, X86_RSI, rb);
  if (!ra) return;
  if (const int held = Gpr_Cached(ra); held >= 0) {
    Alu(s, ALU_ADD, X86_RSI, held, true);
  } else {
    const x86_insn add = x86_insn_mem(ALU_ADD, X86_RSI, JIT_THREAD, Gpr_Read_Disp(ra), true);
    x86_emit(&add, s);
  }
}

// The move itself on the host address in rsi: big-endian in the guest
// page, so a host-order move reverses the bytes. A load's rT is given by
// `target` (its value zero-extended), a store's value is in `value`.
void Emit_Move(CodeSink* s, bool store, uint32_t length, int reg, int base = X86_RSI, int32_t disp = 0) {
  if (store) {
    if (length == 2) sink_emit1(s, 0x66);
    const x86_insn put = x86_insn_mem(0x89, reg, base, disp, length == 8);  // mov [rsi], ax/eax/rax
    x86_emit(&put, s);
    return;
  }
  const x86_insn get = length == 2 ? x86_insn_mem(0xB7, reg, base, disp, false, true)  // movzx eax, word [rsi]
                                   : x86_insn_mem(0x8B, reg, base, disp, length == 8);  // mov eax/rax, [rsi]
  x86_emit(&get, s);
}

}  // namespace

bool reversed_slot_keeps_cache(const ProcessorState* processor, uint32_t word, uint32_t crack) {
  const InstrInfo* info = translate_in_place_record(processor, word);
  const uint64_t kind = jit_in_place_kind(info);
  bool store = false;
  return kind && jit_in_place_runner(static_cast<uint32_t>(kind)) &&
         Road_Length(processor, info, static_cast<uint32_t>(kind), crack, &store) != 0;
}

namespace {

// A slot's slow road, emitted after the page's code (emit_reversed_slow_
// roads) with what it needs taken at the slot: the main line's jumps to
// it, where it goes back to, the GPRs pending where the slot begins (it
// writes them back) and those the cache holds where it ends (it loads
// them again), the slot's lag and refund, and the gates of the kinds the
// block's main line tested up to the slot's end.
struct SlowRoad {
  uint64_t to_runner;
  uint64_t to_full;  // 0: the slot skipped its gate's test
  uint64_t back;
  uint8_t before[GPR_CACHE_COUNT];
  uint8_t held[GPR_CACHE_COUNT];
  int32_t lag;
  uint32_t refund;
  const InstrInfo* info;
  uint32_t kind, crack, word;
  uint64_t real_address;
  uint32_t table;  // the number an open gate holds
  int32_t counted = 0;  // the deferred counter the main line's count is noted for (0: none)
  uint32_t gates;  // by Gate_Bit
  // Of those, the ones a later slot of the block does not test again: the
  // road tests them after its calls and, where one is shut, leaves as an
  // exit at the next slot would (that slot's lag and refund).
  uint32_t relied;
  bool next_known;
  int32_t next_lag;
  uint32_t next_refund;
};
// (Initialised before any code runs: nothing to wait for on each use.)
constinit std::vector<SlowRoad> g_slow_roads;
std::vector<SlowRoad>& Slow_Roads() { return g_slow_roads; }
// The gates the main line has tested since the last place that may change
// them, and the first road emitted since then.
uint32_t g_gates_tested = 0;
size_t g_gates_since = 0;

uint32_t Gate_Bit(bool store, bool doubleword) { return 1u << (2 * (store ? 1 : 0) + (doubleword ? 1 : 0)); }

// The main line relies on `gates` as tested: the slow roads emitted since
// their test test them again after their calls.
void Rely_On(uint32_t gates) {
  for (size_t i = g_gates_since; i < Slow_Roads().size(); ++i) Slow_Roads()[i].relied |= Slow_Roads()[i].gates & gates;
}

}  // namespace

void translate_reversed_gates_forget() {
  g_gates_tested = 0;
  g_gates_since = Slow_Roads().size();
}

uint32_t reversed_slot_gate(const ProcessorState* processor, uint32_t word, uint32_t crack) {
  if (!reversed_slot_keeps_cache(processor, word, crack)) return 0;
  const InstrInfo* info = translate_in_place_record(processor, word);
  bool store = false;
  const uint32_t length =
      Road_Length(processor, info, static_cast<uint32_t>(jit_in_place_kind(info)), crack, &store);
  return length ? Gate_Bit(store, length == 8) : 0;
}

void emit_reversed_gates_test(CodeSink* s, const ProcessorState* processor, uint32_t gates,
                              std::vector<uint64_t>* shut) {
  for (const bool store : {false, true})
    for (const bool doubleword : {false, true})
      if (gates & Gate_Bit(store, doubleword)) {
        Emit_Gate_Compare(s, processor, store, doubleword ? 8 : 4);
        shut->push_back(Jcc32(s, CC_NE));
      }
}

void emit_reversed_head_gates(CodeSink* s, const ProcessorState* processor, uint32_t gates,
                              std::vector<uint64_t>* shut) {
  emit_reversed_gates_test(s, processor, gates, shut);
  g_gates_tested |= gates;
  g_gates_since = Slow_Roads().size();
}

bool translate_reversed_gates_tested(uint32_t gates) { return (g_gates_tested & gates) == gates; }

bool translate_reversed_gates_kept(uint32_t gates) {
  if ((g_gates_tested & gates) != gates) return false;
  Rely_On(gates);
  return true;
}

void translate_reversed_next_state(int32_t lag, uint32_t refund) {
  if (Slow_Roads().empty() || Slow_Roads().back().next_known) return;
  SlowRoad& road = Slow_Roads().back();
  road.next_known = true;
  road.next_lag = lag;
  road.next_refund = refund;
}

bool emit_reversed_slot(CodeSink* s, const ProcessorState* processor, uint32_t word, uint32_t crack,
                        uint64_t real_address) {
  if (!Gpr_Cache_Enabled() || !reversed_slot_keeps_cache(processor, word, crack)) return false;
  const InstrInfo* info = translate_in_place_record(processor, word);
  const auto kind = static_cast<uint32_t>(jit_in_place_kind(info));
  bool store = false;
  const uint32_t length = Road_Length(processor, info, kind, crack, &store);
  const bool m64 = translate_slot_mode64();
  const uint32_t rt = (word >> 21) & 31;
  SlowRoad road{};
  road.info = info;
  road.kind = kind;
  road.crack = crack;
  road.word = word;
  road.real_address = real_address;
  road.table = jit_reversed_table_number(processor->instruction_table);
  road.lag = translate_slot_lag();
  road.refund = translate_slot_refund();
  // What is pending where the slot begins: the slow road writes it back.
  Gpr_Cache_Spills(road.before);
  const uint32_t bit = Gate_Bit(store, length == 8);
  // In a run (translate_runs.h) the page comes from the run's shared
  // lookup (its miss goes on in the careful copy); elsewhere the access's
  // own probe misses into the runner.
  const uint32_t slot = static_cast<uint32_t>(real_address >> 2) & 0x3FF;
  const uint32_t ra = (word >> 16) & 31;
  const RunSlot* member = m64 && ra == 0 ? translate_run_member(slot) : nullptr;
  const RunSlot* first = m64 && ra == 0 && !member ? translate_run_first(slot) : nullptr;
  // The marks are written where the slot may leave: all but a run's member
  // whose gate the main line has tested.
  if (!member || !(g_gates_tested & bit)) translate_flush_marks(s);
  // The kind's gate, unless the main line has tested it since the last
  // place that may shut it: the slow roads in between test it again.
  if (g_gates_tested & bit) {
    Rely_On(bit);
  } else if (first) {
    // A run's first access whose gate is shut goes on in the careful copy
    // from this slot: its slow road would come back with the run's rdi not
    // set.
    Emit_Gate_Compare(s, processor, store, length);
    emit_run_careful_jump(s, CC_NE, slot);
    g_gates_tested |= bit;
  } else {
    Emit_Gates(s, processor, store, length, &road.to_full);
    g_gates_tested |= bit;
  }
  road.gates = g_gates_tested;
  // The bytes at [rsi], or at rdi + the member's offset.
  int base = X86_RSI;
  int32_t disp = 0;
  if (member) {
    base = X86_RDI;
    disp = translate_run_disp() + member->rel;
  } else if (first) {
    // Off rB as the cache holds it.
    const uint32_t rb = (word >> 11) & 31;
    int address = Gpr_Cached(rb);
    if (address < 0) {
      Gpr_Load_Held(s, X86_RSI, rb);
      address = X86_RSI;
    }
    emit_run_probe(s, address, store, first->both, first->low_rel, first->cover_rel, first->align, slot);
    translate_run_open(first->run, 0);
    base = X86_RDI;
  } else {
    Emit_Address(s, word);
    Lookup_Cache_Probe(s, X86_RSI, store, m64, length);
    road.to_runner = Jcc32(s, CC_NE);
    Lookup_Cache_Host(s, X86_RSI, store, m64);
  }
  // A fault of the access would find the pending GPRs in the cache's
  // registers alone.
  translate_note_spills();
  if (store) {
    // A word straight from rS's cache register where the block holds it
    // there.
    int value = length == 4 ? Gpr_Cached(rt) : -1;
    if (value < 0) {
      Gpr_Load_Held(s, X86_RAX, rt);
      value = X86_RAX;
    }
    Emit_Move(s, true, length, value, base, disp);
  } else {
    const int target = Gpr_Target(s, rt, X86_RAX);
    Emit_Move(s, false, length, target, base, disp);
    Gpr_Store(s, rt, target);
    // movzx and a 32-bit move clear the high word (so does the slow road's
    // value, loaded again from the field).
    if (length < 8) Gpr_Note_Narrow(rt);
  }
  road.counted = Emit_Counts(s, store, length, crack, true);
  road.back = sink_pos(s);
  Gpr_Cache_Held(road.held);
  Slow_Roads().push_back(road);
  return true;
}

void emit_reversed_slow_roads(CodeSink* s) {
  // (The roads' calls forget the gates tested: a main line emitted after
  // them starts afresh.)
  std::vector<SlowRoad> roads;
  roads.swap(Slow_Roads());
  const int32_t lag = translate_slot_lag();
  const uint32_t refund = translate_slot_refund();
  for (const SlowRoad& road : roads) {
    // The slow road: the GPRs pending at the slot's start written back,
    // the plain runner (a miss) or the in-place run called, then the
    // cache's registers loaded again from the fields as the code after
    // expects them.
    translate_set_slot_state(road.lag, road.refund);
    if (road.to_runner) Patch32(road.to_runner, sink_pos(s));
    // The calls do not keep rdi: a run's host address waits in the thread
    // for the run's later accesses.
    Store64(s, jit_field_run_host(), X86_RDI);
    Gpr_Cache_Write_Spills(s, road.before);
    emit_road_runner_call(s, jit_reversed_plain_runner(road.kind), road.kind, road.crack, road.word, road.info);
    Alu(s, ALU_TEST, X86_RAX, X86_RAX, false);
    const uint64_t ran = Jcc32(s, CC_E);
    uint64_t to_call = 0;
    if (road.to_full) {
      to_call = Jmp8(s);
      Patch32(road.to_full, sink_pos(s));
      Store64(s, jit_field_run_host(), X86_RDI);
      Gpr_Cache_Write_Spills(s, road.before);
      Land(s, to_call);
    }
    emit_in_place_call(s, road.info, road.word, road.crack, road.real_address);
    Patch32(ran, sink_pos(s));
    // The calls may have shut a gate the block's later slots rely on: the
    // block then leaves before the next instruction (the GPRs are in their
    // fields), which the run takes on through its normal road.
    std::vector<uint64_t> shut;
    for (const bool store : {false, true})
      for (const bool doubleword : {false, true})
        if (road.relied & Gate_Bit(store, doubleword)) {
          const x86_insn cmp = x86_insn_mem(0x81, IMM_CMP, JIT_THREAD, Gate_Disp(store, doubleword), false);
          x86_emit(&cmp, s);  // cmp dword [rbx + gate], number
          x86_imm32(s, road.table);
          shut.push_back(Jcc32(s, CC_NE));
        }
    Gpr_Cache_Load(s, road.held);
    Load64(s, X86_RDI, jit_field_run_host());
    // The road counted the instruction where it ran it: the count the main
    // line noted after the access is written on both lines later on.
    if (road.counted) {
      const x86_insn sub = x86_insn_mem(0x83, 5, JIT_THREAD, road.counted, false);  // sub dword [rbx + counter], 1
      x86_emit(&sub, s);
      sink_emit1(s, 1);
    }
    Patch32(Jmp32(s), road.back);
    if (!shut.empty()) {
      for (const uint64_t field : shut) Patch32(field, sink_pos(s));
      translate_set_slot_state(road.next_lag, road.next_refund);
      emit_exit_unknown(s);
    }
  }
  translate_set_slot_state(lag, refund);
}

bool emit_reversed_road(CodeSink* s, const ProcessorState* processor, const InstrInfo* info, uint32_t kind,
                        uint32_t word, uint32_t crack, VectorRoad* road) {
  road->full_count = 0;
  road->done_count = 0;
  bool store = false;
  const uint32_t length = Road_Length(processor, info, kind, crack, &store);
  if (!length) return false;
  const bool m64 = translate_slot_mode64();
  const uint32_t rt = (word >> 21) & 31;
  Emit_Gates(s, processor, store, length, road->to_full);
  road->full_count = 1;
  // The page from the run's lookup cache of the side, as the translated
  // accesses take it (a 64-bit-mode entry holds the host page less its
  // key, a 32-bit-mode one the host page). A store's entries are pages
  // without translated code (the trampoline's store lookup and the runner
  // fill only those). A miss, or an access not aligned to its length, goes
  // to the runner.
  Emit_Address(s, word);
  Lookup_Cache_Probe(s, X86_RSI, store, m64, length);
  const uint64_t to_call = Jcc32(s, CC_NE);
  Lookup_Cache_Host(s, X86_RSI, store, m64);
  if (store) {
    Load64(s, X86_RAX, Gpr_Read_Disp(rt));
    Emit_Move(s, true, length, X86_RAX);
  } else {
    Emit_Move(s, false, length, X86_RAX);
    Store64(s, Gpr_Disp(rt), X86_RAX);
  }
  Emit_Counts(s, store, length, crack, false);
  road->to_done[road->done_count++] = Jmp32(s);
  Patch32(to_call, sink_pos(s));
  // The plain runner (thread, operands, record).
  emit_road_runner_call(s, jit_reversed_plain_runner(kind), kind, crack, word, info);
  Alu(s, ALU_TEST, X86_RAX, X86_RAX, false);
  road->to_done[road->done_count++] = Jcc32(s, CC_E);
  return true;
}
