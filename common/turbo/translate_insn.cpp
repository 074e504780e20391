// translate_insn: the dispatch on crack numbers, the prologue, the exits and
// the in-page branch fix-ups. The forms are in translate_fixed.cpp,
// translate_branch.cpp and translate_loadstore.cpp.
#include "common/turbo/translate_insn.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <string_view>
#include <utility>
#include <vector>

#include "common/processor/core/decode/decoder.h"
#include "common/processor/core/processor.h"
#include "common/turbo/crack_table.h"
#include "common/turbo/jit.h"
#include "common/turbo/translate_emit.h"
#include "common/turbo/translate_forms.h"
#include "common/turbo/translate_runs.h"
#include "common/utils/sim_error.h"
#include "common/utils/tracked_alloc.h"

using namespace jitx;

namespace {

guest_fixup_s* g_pending = nullptr;

// The lag and refund of the slot being emitted (translate_insn.h).
int32_t g_lag = 0;
uint32_t g_refund = 0;
guest_fixup_s* g_free = nullptr;

// Handlers by crack number, filled from the forms' names on first use.
TranslateForm g_forms[CRACK_COUNT];
bool g_forms_ready = false;

// The forms written for the GPR cache (translate_emit.h): their code runs
// straight through where it reads or writes GPRs, reaches GPRs only
// through the cache or read-only fields, and leaves the cache's registers
// alone (no carry, divide or LR/CTR target scratch, no callout).
// Any other form runs with the cache off and forgotten.
bool g_cache_aware[CRACK_COUNT];
// The cache-aware branches (their jumps leave the block's code).
bool g_branch[CRACK_COUNT];
constexpr const char* kCacheAware[] = {
  "add", "add.", "subf", "subf.", "neg", "neg.", "addi", "addis",
  "and", "and.", "andc", "andc.", "or", "or.", "orc", "xor", "xor.", "nor", "nor.",
  "ori", "oris", "xori", "xoris", "andi.", "andis.", "extsb", "extsb.", "extsw", "extsw.",
  "rlwinm", "rlwinm.", "rldicl", "rldicl.", "rldicr", "rldicr.", "rldic", "rldic.",
  "cmp", "cmpi", "cmpl", "cmpli", "b", "bc", "bclr", "bcctr",
  "mulli", "mullw", "mullw.", "mulld", "mulhw", "mulhw.", "mulhwu", "mulhwu.", "mulhd", "mulhd.", "mulhdu", "mulhdu.",
  "divw", "divwu", "divdu", "divdu.",
  "lbz", "lbzu", "lbzx", "lbzux", "lhz", "lhzu", "lhzx", "lhzux", "lha", "lhau", "lhax",
  "lwz", "lwzu", "lwzx", "lwzux", "lwa", "lwax", "ld", "ldu", "ldx", "ldux",
  "stb", "stbu", "stbx", "sth", "sthu", "sthx", "stw", "stwu", "stwx", "stwux",
  "std", "stdu", "stdx", "stdux",
};

// Fills the tables through the crack numbers of each name. A name held by
// several numbers gives its form to all of them; where rows repeat a name,
// the last one, in table order, wins.
void Fill_Forms() {
  for (uint32_t n = 1; n < CRACK_COUNT; ++n) g_cache_aware[n] = false;
  const auto each_number = [](std::string_view name, auto&& fn) {
    for (const uint32_t n : crack_numbers_of(name)) fn(n);
  };
  const TranslateFormRow* tables[] = {translate_form_rows(), translate_branch_rows(), translate_loadstore_rows()};
  for (const TranslateFormRow* rows : tables)
    for (const TranslateFormRow* row = rows; row->name; ++row)
      each_number(row->name, [&](uint32_t n) { g_forms[n] = row->form; });
  for (const char* aware : kCacheAware) each_number(aware, [](uint32_t n) { g_cache_aware[n] = true; });
  for (const char* branch : {"b", "bc", "bclr", "bcctr"}) each_number(branch, [](uint32_t n) { g_branch[n] = true; });
  g_forms_ready = true;
}

}  // namespace

bool translate_slot_keeps_cache(const ProcessorState* processor, uint32_t word, uint32_t crack, uint32_t cycles,
                                bool charged) {
  if (!g_forms_ready) Fill_Forms();
  return (cycles == 1 || charged) && crack > 0 && crack < CRACK_COUNT &&
         (g_cache_aware[crack] ||
          (!g_forms[crack] && cycles == 1 && reversed_slot_keeps_cache(processor, word, crack)));
}

const char* const* translate_cache_aware_names(size_t* count) {
  *count = sizeof kCacheAware / sizeof kCacheAware[0];
  return kCacheAware;
}

namespace {
// Where the last compare's code ended, and its field.
CodeSink* g_cr_sink = nullptr;
uint64_t g_cr_end = 0;
uint32_t g_cr_field = 0;
}  // namespace

void translate_note_cr_field_in_rdx(CodeSink* s, uint32_t field) {
  g_cr_sink = s;
  g_cr_end = sink_pos(s);
  g_cr_field = field & 7;
}
int translate_cr_field_in_rdx(CodeSink* s) {
  return s == g_cr_sink && g_cr_end != 0 && sink_pos(s) == g_cr_end ? static_cast<int>(g_cr_field) : -1;
}

namespace {
// The cycle marks noted and not yet written (translate_insn.h): extra
// cycles to add, and the last instruction's mark to store (-1: none).
uint32_t g_extra_pending = 0;
int64_t g_last_pending = -1;
// The deferred counters noted: each field and its count.
struct PendingCount {
  int32_t field;
  uint32_t count;
};
std::vector<PendingCount> g_counts_pending;

void Write_Pending_Marks(CodeSink* sink) {
  for (const PendingCount& c : g_counts_pending) {
    // add dword [rbx + counter], count
    const bool small = c.count < 128;
    const x86_insn add = x86_insn_mem(small ? 0x83 : 0x81, IMM_ADD, JIT_THREAD, c.field, false);
    x86_emit(&add, sink);
    if (small)
      sink_emit1(sink, static_cast<uint8_t>(c.count));
    else
      x86_imm32(sink, c.count);
  }
  if (g_extra_pending) {
    const x86_insn add = x86_insn_mem(0x81, IMM_ADD, JIT_THREAD, jit_field_extra_cycles(), false);
    x86_emit(&add, sink);
    x86_imm32(sink, g_extra_pending);
  }
  if (g_last_pending >= 0) {
    const x86_insn mark = x86_insn_mem(0xC7, 0, JIT_THREAD, jit_field_last_extra(), false);  // mov dword [rbx + last], imm32
    x86_emit(&mark, sink);
    x86_imm32(sink, static_cast<uint32_t>(g_last_pending));
  }
}
// Most exits find no mark noted: nothing to write then.
inline void Write_Marks(CodeSink* sink) {
  if (!g_counts_pending.empty() || g_extra_pending || g_last_pending >= 0) Write_Pending_Marks(sink);
}
}  // namespace

void translate_mark_extra(uint32_t cycles) { g_extra_pending += cycles; }
void translate_mark_last(uint32_t cycles) { g_last_pending = cycles; }
void translate_mark_count(int32_t field) {
  for (PendingCount& c : g_counts_pending)
    if (c.field == field) {
      ++c.count;
      return;
    }
  g_counts_pending.push_back({field, 1});
}
void translate_flush_marks(CodeSink* sink) {
  if (sink) Write_Marks(sink);
  g_extra_pending = 0;
  g_last_pending = -1;
  g_counts_pending.clear();
}

void translate_forget_registers(CodeSink* sink) {
  translate_runs_end();
  translate_reversed_gates_forget();
  translate_flush_marks(sink);
  Gpr_Cache_Flush(sink);
  Gpr_Cache_Forget();
  g_cr_end = 0;
}

void translate_join_registers(CodeSink* sink, uint32_t slot, bool falls_through) {
  // A jump reaches it from a place whose byte-reversed gates were not
  // tested as the main line's were, nor with a run's rdi.
  translate_runs_end();
  translate_reversed_gates_forget();
  translate_flush_marks(sink);
  Gpr_Cache_Join_Arrive(sink, slot, falls_through);
  g_cr_end = 0;
}

namespace {
// The GPRs the cache's registers hold pending at the slot's lookup, while a
// page's slots are built (translate_take_spills).
std::array<uint8_t, GPR_CACHE_COUNT> g_spills = [] {
  std::array<uint8_t, GPR_CACHE_COUNT> none{};
  none.fill(GPR_SPILL_NONE);
  return none;
}();
}  // namespace

void translate_note_spills() { Gpr_Cache_Spills(g_spills.data()); }
void translate_take_spills(uint8_t* gprs) {
  for (int i = 0; i < GPR_CACHE_COUNT; ++i) {
    gprs[i] = g_spills[i];
    g_spills[i] = GPR_SPILL_NONE;
  }
}

void translate_set_slot_state(int32_t lag, uint32_t refund) {
  translate_reversed_next_state(lag, refund);
  g_lag = lag;
  g_refund = refund;
}
int32_t translate_slot_lag() { return g_lag; }
uint32_t translate_slot_refund() { return g_refund; }

namespace {
bool g_reasons_recorded = false;
uint32_t g_fault_reason = 0;
bool g_no_effect = false;
}  // namespace

void translate_note_no_effect() { g_no_effect = true; }
bool translate_take_no_effect() {
  const bool none = g_no_effect;
  g_no_effect = false;
  return none;
}

void translate_record_fault_reasons(bool recorded) {
  g_reasons_recorded = recorded;
  g_fault_reason = 0;
}
uint32_t translate_take_fault_reason() {
  const uint32_t reason = g_fault_reason;
  g_fault_reason = 0;
  return reason;
}
void emit_fault_reason(CodeSink* sink, uint32_t reason) {
  if (g_reasons_recorded)
    g_fault_reason = reason;
  else
    x86_mov_imm32(sink, X86_RAX, reason, false);
}

void emit_slot_state_restore(CodeSink* sink) {
  if (g_lag) x86_add_imm32(sink, JIT_PC, static_cast<uint32_t>(g_lag), true);
  if (g_refund) x86_add_imm32(sink, JIT_BUDGET, g_refund, true);
}

namespace {
// The slot's state restored (emit_slot_state_restore), the reason in eax
// and the ret, written at once: the exit once its marks and the cache's
// pending GPRs are written.
void Exit_Code(CodeSink* sink, uint32_t reason) {
  uint8_t buffer[kSinkShortMax];
  uint8_t* bytes = sink_short_begin(sink, buffer);
  uint32_t n = 0;
  if (g_lag) n += x86_put_add_imm32(bytes + n, JIT_PC, static_cast<uint32_t>(g_lag), true);
  if (g_refund) n += x86_put_add_imm32(bytes + n, JIT_BUDGET, g_refund, true);
  n += x86_put_mov_imm32(bytes + n, X86_RAX, reason, false);
  bytes[n++] = 0xC3;  // ret
  sink_short_end(sink, bytes, n);
}
}  // namespace

void emit_exit(CodeSink* sink, uint32_t reason) {
  Write_Marks(sink);
  Gpr_Cache_Write_Back(sink);
  Exit_Code(sink, reason);
}
void emit_exit_unknown(CodeSink* sink) { emit_exit(sink, JIT_EXIT_UNKNOWN); }
void emit_exit_invalid(CodeSink* sink) { emit_exit(sink, JIT_EXIT_INVALID); }
void emit_exit_mode(CodeSink* sink) { emit_exit(sink, JIT_EXIT_MODE); }
void emit_exit_delay(CodeSink* sink) { emit_exit(sink, JIT_EXIT_DELAY); }
void emit_exit_fetch(CodeSink* sink) { emit_exit(sink, JIT_EXIT_FETCH); }

void emit_slot_exits(CodeSink* sink, SlotExits* exits) {
  const uint64_t limit = sink_pos(sink);
  emit_exit(sink, JIT_EXIT_LIMIT);
  const uint64_t xflush = sink_pos(sink);
  emit_exit(sink, JIT_EXIT_XFLUSH);
  for (uint64_t field : exits->limit) Patch32(field, limit);
  for (uint64_t field : exits->xflush) Patch32(field, xflush);
  exits->limit.clear();
  exits->xflush.clear();
}

void emit_prologue(CodeSink* sink, uint32_t word, uint32_t slot, SlotExits* exits) {
  x86_add_imm32(sink, JIT_PC, 4, true);
  if (exits) {
    x86_insn dec = x86_insn_rr(0xFF, 1, JIT_BUDGET, true);  // dec rbp
    x86_emit(&dec, sink);
    x86_jcc_to(sink, CC_E, sink_pos(sink));
    exits->limit.push_back(sink_pos(sink) - 4);
    x86_insn cmp = x86_insn_mem(0x81, IMM_CMP, JIT_PAGE, static_cast<int32_t>(4 * (slot & 0x3FF)), false);
    x86_emit(&cmp, sink);
    x86_imm32(sink, __builtin_bswap32(word));
    x86_jcc_to(sink, CC_NE, sink_pos(sink));
    exits->xflush.push_back(sink_pos(sink) - 4);
    return;
  }
  x86_mov_imm32(sink, X86_RAX, JIT_EXIT_LIMIT, false);
  // dec rbp; jnz over the ret.
  x86_insn dec = x86_insn_rr(0xFF, 1, JIT_BUDGET, true);
  x86_emit(&dec, sink);
  {
    const uint64_t skip = Jcc8(sink, CC_NE);
    x86_ret(sink);
    Land(sink, skip);
  }
  x86_mov_imm32(sink, X86_RAX, JIT_EXIT_XFLUSH, false);
  // The page holds the guest word big-endian: as a host dword it reads
  // byte-swapped.
  x86_insn cmp = x86_insn_mem(0x81, IMM_CMP, JIT_PAGE, static_cast<int32_t>(4 * (slot & 0x3FF)), false);
  x86_emit(&cmp, sink);
  x86_imm32(sink, __builtin_bswap32(word));
  const uint64_t same = Jcc8(sink, CC_E);
  x86_ret(sink);
  Land(sink, same);
}

namespace {
// The processor's record of the word, or none.
const InstrInfo* In_Place_Record(const ProcessorState* processor, uint32_t word) {
  return processor && processor->instruction_table ? &processor->instruction_table[Decoder_Index_Once(word)]
                                                   : nullptr;
}
}  // namespace

bool translate_runs_in_place(const ProcessorState* processor, uint32_t word) {
  return jit_in_place_kind(In_Place_Record(processor, word)) != 0;
}

void emit_untranslated(CodeSink* sink, const ProcessorState* processor, uint32_t word, uint32_t crack,
                       uint64_t real_address) {
  // The record is the one the slow path's decode finds for the word: the
  // run needs no decode of its own (the page is built again when the word
  // changes).
  const InstrInfo* info = In_Place_Record(processor, word);
  const uint64_t kind = jit_in_place_kind(info);
  if (!kind || !jit_in_place_runner(static_cast<uint32_t>(kind))) {
    emit_exit_unknown(sink);
    return;
  }
  VectorRoad road;
  const bool plain = emit_vector_road(sink, processor, info, static_cast<uint32_t>(kind), word, crack, &road) ||
                     emit_reversed_road(sink, processor, info, static_cast<uint32_t>(kind), word, crack, &road);
  if (plain) emit_vector_road_full(sink, &road);
  translate_flush_marks(sink);
  Gpr_Cache_Flush(sink);
  emit_in_place_call(sink, info, word, crack, real_address);
  if (plain) emit_vector_road_done(sink, &road);
}

const InstrInfo* translate_in_place_record(const ProcessorState* processor, uint32_t word) {
  return In_Place_Record(processor, word);
}

void emit_in_place_call(CodeSink* sink, const InstrInfo* info, uint32_t word, uint32_t crack, uint64_t real_address) {
  const uint64_t kind = jit_in_place_kind(info);
  Mov_Imm(sink, X86_RSI, kind << 48 | static_cast<uint64_t>(crack & 0xFFFF) << 32 | word);
  Mov_Imm(sink, X86_RDX, real_address);
  Mov_Imm(sink, X86_RCX, reinterpret_cast<uint64_t>(info));
  emit_callout_call(sink, jit_in_place_runner(static_cast<uint32_t>(kind)), X86_R8);
  // eax: 0 done, else the exit the call gave.
  Alu(sink, ALU_TEST, X86_RAX, X86_RAX, false);
  const uint64_t done = Jcc8(sink, CC_E);
  emit_slot_state_restore(sink);
  x86_ret(sink);
  Land(sink, done);
}

void emit_callout(CodeSink* sink, uint64_t function, int budget_arg) {
  translate_flush_marks(sink);
  Gpr_Cache_Flush(sink);
  emit_callout_call(sink, function, budget_arg);
}

void emit_callout_call(CodeSink* sink, uint64_t function, int budget_arg) {
  // A call keeps neither rdi nor the gates.
  translate_runs_end();
  translate_reversed_gates_forget();
  // The callout sees the PC and budget an instruction-by-instruction run
  // has, and the GPRs in their fields; the PC it leaves goes back to the
  // slot's lag.
  if (g_lag) {
    x86_insn pc = x86_insn_mem(0x8D, X86_RAX, JIT_PC, g_lag, true);  // lea rax, [r12 + lag]
    x86_emit(&pc, sink);
    Store64(sink, jit_field_pc(), X86_RAX);
  } else {
    Store64(sink, jit_field_pc(), JIT_PC);
  }
  Alu(sink, ALU_MOV, X86_RDI, JIT_THREAD, true);
  Alu(sink, ALU_MOV, budget_arg, JIT_BUDGET, true);
  if (g_refund) Alu_Imm(sink, IMM_ADD, budget_arg, static_cast<int32_t>(g_refund), true);
  // A slot runs with rsp 8 below a 16-byte boundary, as a function does:
  // the push of the budget aligns it for the call.
  x86_push(sink, JIT_BUDGET);
  Mov_Imm(sink, X86_RAX, function);
  sink_emit1(sink, 0xFF);
  sink_emit1(sink, 0xD0);  // call rax
  x86_pop(sink, JIT_BUDGET);
  Load64(sink, JIT_PC, jit_field_pc());
  if (g_lag) x86_add_imm32(sink, JIT_PC, static_cast<uint32_t>(-g_lag), true);
}

void emit_chain(CodeSink* sink, int mode64) {
  Write_Marks(sink);
  Gpr_Cache_Write_Back(sink);
  Alu_Imm(sink, IMM_AND, JIT_PC, -4, true);
  if (!mode64) Alu(sink, ALU_MOV, JIT_PC, JIT_PC, false);
  x86_mov_imm32(sink, X86_RAX, JIT_EXIT_FETCH, false);
  const x86_insn jump = x86_insn_mem(0xFF, 4, JIT_THREAD, jit_field_chain_routine(), false);  // jmp [rbx + chain]
  x86_emit(&jump, sink);
}

namespace {
void Translate_Insn(TranslateTarget* target, uint32_t word, uint32_t crack, uint32_t slot);
}  // namespace

namespace {
bool g_mode64 = true;
}  // namespace

bool translate_joins_block(const ProcessorState* processor, uint32_t word, uint32_t crack, uint32_t cycles) {
  if (!g_forms_ready) Fill_Forms();
  if (!processor || cycles < 2 || cycles >= 0x10000 || crack == 0 || crack >= CRACK_COUNT || !g_forms[crack])
    return false;
  const char* name = crack_name(crack);
  if (!name || (std::strncmp(name, "mul", 3) != 0 && std::strncmp(name, "div", 3) != 0)) return false;
  // These forms decide on the word and the options alone and never leave:
  // a trial emission into a scratch buffer, with the GPR cache off (it is
  // left off and forgotten), says whether the form takes the word.
  alignas(16) static uint8_t scratch[512];
  CodeSink sink;
  sink_init(&sink, scratch, sizeof scratch);
  Gpr_Cache_Enable(false);
  FormContext c{&sink, const_cast<ProcessorState*>(processor), true, word, 0, nullptr, 0};
  return g_forms[crack](c);
}
bool translate_slot_mode64() { return g_mode64; }

namespace {
// The compare whose field the flags hold (translate_note_fused).
CodeSink* g_fused_sink = nullptr;
uint64_t g_fused_end = 0;
int g_fused_field = -1;
bool g_fused_signed = false;

bool Fused_Pending(CodeSink* s) {
  if (g_fused_field < 0) return false;
  if (s != g_fused_sink || sink_pos(s) != g_fused_end)
    FATAL_ERROR(__FILE__, __LINE__, "a compare's field left in the flags was overwritten before its branch");
  return true;
}
// The field written after all where the word after the compare is not its
// branch after all.
void Fused_Write(CodeSink* s) {
  translate_cr_field_write(s, static_cast<uint32_t>(g_fused_field), g_fused_signed, 8 | 4 | 2);
  g_fused_field = -1;
}
}  // namespace

bool translate_fused_branch(uint32_t word, uint32_t slot) {
  const uint32_t bo = (word >> 21) & 31, bi = (word >> 16) & 31;
  if (word >> 26 != 16 || (word & 3) != 0 || !(bo & 0x04) || (bo & 0x10) || (bi & 3) == 3) return false;
  const int64_t target = translate_branch_offset(word, slot & 0x3FF);
  return target >= 0 && target < 4096 && (target != 4 * static_cast<int64_t>(slot & 0x3FF));
}
void translate_note_fused(CodeSink* s, uint32_t field, bool is_signed) {
  g_fused_sink = s;
  g_fused_end = sink_pos(s);
  g_fused_field = static_cast<int>(field & 7);
  g_fused_signed = is_signed;
}
int translate_take_fused(CodeSink* s, bool* is_signed) {
  if (g_fused_field < 0 || s != g_fused_sink) return -1;
  const int field = g_fused_field;
  *is_signed = g_fused_signed;
  g_fused_field = -1;
  return field;
}
void translate_write_marks(CodeSink* sink) { Write_Marks(sink); }
namespace {
// Whether `word` at `slot` is a relative b or bc, without link, to slot
// `to`.
bool Branches_To(uint32_t word, uint32_t slot, uint32_t to) {
  return (word & 1) == 0 && translate_branch_offset(word, slot & 0x3FF) == 4 * static_cast<int64_t>(to);
}
}  // namespace

namespace {
// The instructions left to the slow path (translate_refusals).
uint64_t g_refusals = 0;
}  // namespace
uint64_t translate_refusals() { return g_refusals; }

void translate_insn(TranslateTarget* target, uint32_t word, uint32_t crack, uint32_t slot) {
  if (!g_forms_ready) Fill_Forms();
  g_mode64 = target->mode64 != 0;
  const bool cached = Gpr_Cache_Enabled();
  const bool aware =
      cached && translate_slot_keeps_cache(target->processor, word, crack, target->cycles, target->charged);
  // A form the cache is not written for finds the GPRs in their fields;
  // a branch leaves the block, or goes on in it with them written back,
  // but for a loop's branch back to its first slot, which keeps them in
  // the cache on both paths (its taken path joins the loop's head), and a
  // conditional bc, bclr or bcctr that goes on in the block, whose taken
  // path writes them back itself (the jump to its target in the page, or
  // the chain) or joins the cache of its inner target. The
  // marks' and write-back's code leaves rdx alone: a compare's field
  // stays there for the branch.
  const int cr_field = translate_cr_field_in_rdx(target->sink);
  const bool keeps = aware && g_branch[crack] &&
                     ((target->loop_body && Branches_To(word, slot, target->loop_first)) ||
                      translate_relative_branch_goes_on(word) || translate_register_branch_goes_on(word));
  // A compare left its field in the flags for this branch: the branch
  // writes the marks on its taken path (they stay noted on the other).
  const bool fused = Fused_Pending(target->sink);
  const bool fused_branch = fused && aware && g_branch[crack] && translate_fused_branch(word, slot);
  if (fused && !fused_branch) Fused_Write(target->sink);
  if ((!aware || g_branch[crack]) && !fused_branch) translate_flush_marks(target->sink);
  if (cached && (!aware || g_branch[crack]) && !keeps) Gpr_Cache_Flush(target->sink);
  if (cr_field >= 0 && aware) translate_note_cr_field_in_rdx(target->sink, static_cast<uint32_t>(cr_field));
  if (cached && !aware) Gpr_Cache_Enable(false);
  if (!aware) translate_reversed_gates_forget();
  // A run goes on only across the forms written for the cache that keep
  // to the straight line (translate_runs.h).
  if (!aware || g_branch[crack]) translate_runs_end();
  Translate_Insn(target, word, crack, slot);
  if (cached && !aware) Gpr_Cache_Enable(true);
}

bool translate_nop_changes_nothing(const TranslateTarget* target, uint32_t crack) {
  // translate_insn would find the form aware of the cache (nothing flushed
  // or forgotten), no fused compare to write, the compare's field in rdx
  // (if any) noted again as it is, and the form, which returns at once
  // for the nop.
  if (!g_forms_ready) return false;
  return target->cycles == 1 && g_mode64 == (target->mode64 != 0) && g_fused_field < 0 && Gpr_Cache_Enabled() &&
         crack > 0 && crack < CRACK_COUNT && g_forms[crack] && !g_branch[crack] &&
         translate_slot_keeps_cache(target->processor, kNopWord, crack, target->cycles, target->charged);
}

namespace {
// Nothing noted that an exit would write first: no compare's field in the
// flags, no cycle mark, no GPR the cache holds pending.
bool Nothing_Noted() {
  return g_fused_field < 0 && g_counts_pending.empty() && !g_extra_pending && g_last_pending < 0 &&
         !Gpr_Cache_Pending();
}
}  // namespace

bool translate_exit_unknown_only(TranslateTarget* target, uint32_t word, uint32_t crack) {
  // What translate_insn does for such a word, step by step: the marks
  // (none noted) and the cache's pending GPRs (none) give no code, nor
  // does a fused compare (none); a cache that was on is switched off and
  // on again around the word (Gpr_Cache_Enable empties it and drops its
  // plan, nothing in between takes an entry); Translate_Insn finds no form
  // and Untranslated no cache on, no marks and no run in place, so
  // emit_untranslated emits the exit unknown, whose write-back finds the
  // cache empty.
  if (!g_forms_ready) Fill_Forms();
  if (target->cycles != 1) return false;
  if (crack > 0 && crack < CRACK_COUNT && g_forms[crack]) return false;
  const bool cached = Gpr_Cache_Enabled();
  if (cached && translate_slot_keeps_cache(target->processor, word, crack, target->cycles, target->charged))
    return false;
  if (!Nothing_Noted()) return false;
  const uint64_t kind = jit_in_place_kind(In_Place_Record(target->processor, word));
  if (kind && jit_in_place_runner(static_cast<uint32_t>(kind))) return false;
  g_mode64 = target->mode64 != 0;
  translate_reversed_gates_forget();
  translate_runs_end();
  ++g_refusals;
  if (cached) Gpr_Cache_Enable(true);
  // (emit_exit_unknown, whose marks and write-back are none here.)
  Exit_Code(target->sink, JIT_EXIT_UNKNOWN);
  return true;
}

bool translate_exit_unknown_again_holds() { return Gpr_Cache_Enabled() && Nothing_Noted(); }
void translate_exit_unknown_again(TranslateTarget* target) {
  // (Gpr_Cache_Enable would find the cache as it leaves it.)
  g_mode64 = target->mode64 != 0;
  translate_reversed_gates_forget();
  translate_runs_end();
  ++g_refusals;
  Exit_Code(target->sink, JIT_EXIT_UNKNOWN);
}

namespace {
// A form that refused its word: the instruction runs in place (or leaves)
// with the GPRs in their fields, and the code after it reads them there.
void Untranslated(TranslateTarget* target, uint32_t word, uint32_t crack, uint64_t real_address) {
  ++g_refusals;
  // (A byte-reversed slot writes the marks itself where it may leave.)
  if (Gpr_Cache_Enabled() && emit_reversed_slot(target->sink, target->processor, word, crack, real_address)) return;
  translate_flush_marks(target->sink);
  translate_runs_end();
  if (Gpr_Cache_Enabled()) {
    Gpr_Cache_Flush(target->sink);
    Gpr_Cache_Forget();
  }
  emit_untranslated(target->sink, target->processor, word, crack, real_address);
}

void Translate_Insn(TranslateTarget* target, uint32_t word, uint32_t crack, uint32_t slot) {
  TranslateForm form = crack > 0 && crack < CRACK_COUNT ? g_forms[crack] : nullptr;
  FormContext c{target->sink,      target->processor,   target->mode64 != 0, word,
                slot & 0x3FF,      target->slot_table,  target->page_pa,     target->inner_budget,
                target->loop_first, target->loop_charge, target->loop_body, target->next_word,
                target->loop_cr_set, target->block_first, target->loop_gates};
  const uint64_t real_address = target->page_pa + 4 * (slot & 0x3FF);
  const uint32_t cycles = target->cycles;
  if (cycles == 1) {
    if (!form || !form(c)) Untranslated(target, word, crack, real_address);
    return;
  }
  // An instruction of several cycles is translated, or run in place, only
  // where its code cannot leave once it has begun: the multiplies and
  // divides, and the moves from the CR, the MSR and the SPRs, whose checks
  // leave before they change anything.
  const char* name = crack_name(crack);
  const bool translated = form && name &&
                          (std::strncmp(name, "mul", 3) == 0 || std::strncmp(name, "div", 3) == 0 ||
                           std::strcmp(name, "mfspr") == 0 || std::strcmp(name, "mfcr") == 0 ||
                           std::strcmp(name, "mfmsr") == 0);
  const bool in_place = translate_runs_in_place(target->processor, word);
  if (cycles < 2 || cycles >= 0x10000 || (!translated && !in_place)) {
    ++g_refusals;
    emit_exit_unknown(target->sink);
    return;
  }
  const int32_t rest = static_cast<int32_t>(cycles - 1);
  // In a block that charged them, the cycles are there already.
  const bool charged = target->charged;
  if (!charged) {
    Alu_Imm(target->sink, IMM_CMP, JIT_BUDGET, static_cast<int32_t>(cycles), true);
    Exit_If(target->sink, CC_B, JIT_EXIT_LIMIT);
  }
  if (!translated || !form(c)) {
    // Refused in place, it leaves with exit unknown before its cycles are
    // taken.
    Untranslated(target, word, crack, real_address);
  }
  if (!charged) Alu_Imm(target->sink, IMM_SUB, JIT_BUDGET, rest, true);
  // The page's last slot goes on in another page, whose first slot does
  // not clear the mark: there the run leaves it unset.
  if (charged) {
    // Inside its block, written where it can be seen.
    translate_mark_extra(static_cast<uint32_t>(rest));
    if ((slot & 0x3FF) != 0x3FF) translate_mark_last(static_cast<uint32_t>(rest));
    return;
  }
  const x86_insn add = x86_insn_mem(0x81, IMM_ADD, JIT_THREAD, jit_field_extra_cycles(), false);
  x86_emit(&add, target->sink);
  x86_imm32(target->sink, static_cast<uint32_t>(rest));
  if ((slot & 0x3FF) != 0x3FF) {
    const x86_insn mark = x86_insn_mem(0xC7, 0, JIT_THREAD, jit_field_last_extra(), false);  // mov dword [rbx + last], rest
    x86_emit(&mark, target->sink);
    x86_imm32(target->sink, static_cast<uint32_t>(rest));
  }
}
}  // namespace

namespace {
// A lookup's jump waiting for its stub: the rel32 field, where the stub
// goes back to, the routine's thread field and the slot.
struct PendingMiss {
  uint64_t jump;
  uint64_t back;
  int32_t routine;
  uint32_t slot;
  uint32_t crossing;
  uint32_t reason;
};
std::vector<PendingMiss>& Pending_Misses() {
  static std::vector<PendingMiss> pending;
  return pending;
}
}  // namespace

uint32_t emit_lookup_miss_jump(CodeSink* sink, int32_t routine, uint32_t slot, uint32_t crossing, uint32_t reason) {
  // The stub's call comes back into the block.
  translate_reversed_gates_forget();
  x86_jcc_to(sink, CC_NE, sink_pos(sink));
  Pending_Misses().push_back({sink_pos(sink) - 4, 0, routine, slot & 0x3FF, crossing > 1 ? crossing : 0, reason});
  return static_cast<uint32_t>(Pending_Misses().size() - 1);
}

void lookup_miss_rejoin(CodeSink* sink, uint32_t miss) { Pending_Misses()[miss].back = sink_pos(sink); }

namespace {
// A run's way into the careful copy: where it jumps from, and the slot's
// state there.
struct PendingRunStub {
  uint64_t jump;
  uint32_t slot;
  int32_t lag;
  uint32_t refund;
  uint8_t pending[GPR_CACHE_COUNT];
  // A probe's miss: the second way's check first, back to `back` on a hit.
  bool probe = false;
  int base = 0;
  bool store = false, both = false;
  uint64_t back = 0;
};
std::vector<PendingRunStub>& Pending_Run_Stubs() {
  static std::vector<PendingRunStub> pending;
  return pending;
}
const uint64_t* g_careful_slots = nullptr;
const uint64_t* g_careful_missing = nullptr;

void Patch_Or_Die(uint64_t field, uint64_t target) {
  if (!Patch32(field, target)) {
    const int64_t distance = static_cast<int64_t>(target - (field + 4));
    FATAL_ERROR(__FILE__, __LINE__, "offset (0x%llx) is out of range", static_cast<unsigned long long>(distance));
  }
}

// The runs' ways into the careful copy.
void Emit_Run_Stubs(CodeSink* sink) {
  std::vector<PendingRunStub> stubs;
  stubs.swap(Pending_Run_Stubs());
  if (!stubs.empty() && (!g_careful_slots || !g_careful_missing)) {
    FATAL_ERROR(__FILE__, __LINE__, "a run outside a page's build");
    return;
  }
  for (const PendingRunStub& stub : stubs) {
    Patch_Or_Die(stub.jump, sink_pos(sink));
    if (stub.probe) {
      const std::vector<uint64_t> missed = Run_Cache_Second(sink, stub.base, stub.store, stub.both);
      Patch_Or_Die(Jmp32(sink), stub.back);
      for (const uint64_t field : missed) Patch_Or_Die(field, sink_pos(sink));
    }
    Gpr_Cache_Write_Spills(sink, stub.pending);
    // The PC register onto the slot, the budget as before the slot's
    // charge: as the careful slot is entered.
    if (stub.lag != 4) x86_add_imm32(sink, JIT_PC, static_cast<uint32_t>(stub.lag - 4), true);
    x86_add_imm32(sink, JIT_BUDGET, stub.refund + 1, true);
    Rip_Operand(sink, 0x48, 0x8B, X86_RAX, &g_careful_slots[stub.slot & 0x3FF]);  // mov rax, [rip + careful code]
    Alu(sink, ALU_TEST, X86_RAX, X86_RAX, true);
    const uint64_t missing = Jcc8(sink, CC_E);
    const x86_insn jump = x86_insn_rr(0xFF, 4, X86_RAX, false);  // jmp rax
    x86_emit(&jump, sink);
    Land(sink, missing);
    Rip_Operand(sink, 0, 0xFF, 4, g_careful_missing);  // jmp [rip + the request]
  }
}
}  // namespace

void translate_set_careful(const uint64_t* careful_slots, const uint64_t* careful_missing) {
  g_careful_slots = careful_slots;
  g_careful_missing = careful_missing;
}

void emit_run_careful_jump(CodeSink* sink, uint8_t cc, uint32_t slot) {
  PendingRunStub stub{};
  stub.jump = Jcc32(sink, static_cast<Cond>(cc));
  stub.slot = slot;
  stub.lag = g_lag;
  stub.refund = g_refund;
  Gpr_Cache_Spills(stub.pending);
  Pending_Run_Stubs().push_back(stub);
}

void emit_run_probe(CodeSink* sink, int base, bool store, bool both, int32_t low_rel, int32_t cover_rel,
                    uint32_t align, uint32_t slot) {
  Run_Cache_Probe(sink, base, store, both, low_rel, cover_rel, align);
  emit_run_careful_jump(sink, CC_NE, slot);
  Run_Cache_Host(sink, base, store, both);
  PendingRunStub& stub = Pending_Run_Stubs().back();
  stub.probe = true;
  stub.base = base;
  stub.store = store;
  stub.both = both;
  stub.back = sink_pos(sink);
}

void emit_lookup_misses(CodeSink* sink, std::vector<LookupMissSite>* sites) {
  Emit_Run_Stubs(sink);
  emit_reversed_slow_roads(sink);
  for (const PendingMiss& m : Pending_Misses()) {
    const uint64_t stub = sink_pos(sink);
    uint64_t crosses = 0;
    if (m.crossing) {
      // (EA AND 31) > 32 - size: the access crosses a 32-byte block.
      Alu(sink, ALU_MOV, X86_RDX, X86_RSI, false);  // mov edx, esi
      const uint8_t check[] = {0x83, 0xE2, 0x1F, 0x83, 0xFA, static_cast<uint8_t>(32 - m.crossing)};  // and edx, 31; cmp edx, 32 - size
      for (uint8_t b : check) sink_emit1(sink, b);
      crosses = Jcc8(sink, CC_A);
      static_assert(LOOKUP_MISS_CHECK_SIZE == 2 + sizeof check + 2);
    }
    // call [rbx + routine]: FF /2 with a 32-bit displacement, six bytes.
    sink_emit1(sink, 0xFF);
    sink_emit1(sink, 0x93);
    sink_emit4(sink, static_cast<uint32_t>(m.routine));
    const uint64_t back = Jmp32(sink);
    if (m.crossing) {
      // The leave of a routine that leaves at once, with this stub its
      // exit site.
      Land(sink, crosses);
      x86_mov_imm32(sink, X86_RAX, m.reason, false);
      const uint8_t lea[] = {0x48, 0x8D, 0x0D, 0, 0, 0, 0};  // lea rcx, [rip]: in the stub
      for (uint8_t b : lea) sink_emit1(sink, b);
      const x86_insn leave[] = {
          x86_insn_mem(0x89, X86_RCX, JIT_THREAD, jit_field_exit_site(), true),    // mov [rbx + exit site], rcx
          x86_insn_mem(ALU_MOV, X86_RSP, JIT_THREAD, jit_field_stack(), true),     // mov rsp, [rbx + stack]
          x86_insn_mem(0xFF, 4, JIT_THREAD, jit_field_recovery(), false),          // jmp [rbx + recovery]
      };
      for (const x86_insn& insn : leave) x86_emit(&insn, sink);
    }
    Patch_Or_Die(m.jump, stub);
    Patch_Or_Die(back, m.back);
    if (sites) sites->push_back({stub, m.slot, static_cast<uint32_t>(sink_pos(sink) - stub)});
  }
  Pending_Misses().clear();
}

void lookup_misses_discard() {
  Pending_Misses().clear();
  Pending_Run_Stubs().clear();
}
int lookup_misses_pending() { return static_cast<int>(Pending_Misses().size() + Pending_Run_Stubs().size()); }

void guest_fixup_push(uint64_t placeholder, uint32_t target_offset) {
  guest_fixup_s* f = g_free;
  if (f)
    g_free = f->next;
  else
    f = static_cast<guest_fixup_s*>(
        Tracked_Calloc(sizeof(guest_fixup_s), sizeof(guest_fixup_s), "guest_fixup_s", "common/turbo/translate_insn", __LINE__));
  f->placeholder = placeholder;
  f->target_offset = target_offset;
  f->next = g_pending;
  g_pending = f;
}

void guest_fixups_resolve(const uint64_t* slot_code, const uint64_t* checked) {
  while (g_pending) {
    guest_fixup_s* f = g_pending;
    g_pending = f->next;
    const uint32_t at = (f->target_offset & 0xFFF) >> 2;
    const uint64_t target = checked && (f->target_offset & GUEST_FIXUP_CHECKED) ? checked[at] : slot_code[at];
    if (!Patch32(f->placeholder, target)) {
      const int64_t distance = static_cast<int64_t>(target - (f->placeholder + 4));
      FATAL_ERROR(__FILE__, __LINE__, "offset (0x%llx) is out of range", static_cast<unsigned long long>(distance));
    }
    f->next = g_free;
    g_free = f;
  }
}

void guest_fixups_discard() {
  while (g_pending) {
    guest_fixup_s* f = g_pending;
    g_pending = f->next;
    f->next = g_free;
    g_free = f;
  }
}

int guest_fixups_pending() {
  int n = 0;
  for (const guest_fixup_s* f = g_pending; f; f = f->next) ++n;
  return n;
}
