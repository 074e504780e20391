// PC-trigger exits in translated slots and the memory-trigger checks of
// translated loads and stores.
#include "common/turbo/turbo_triggers.h"

#include <sys/mman.h>

#include "common/emat/emat.h"
#include "common/machines/machine/generic_machine.h"
#include "common/mmdevice/maps/device_mgr.h"
#include "common/mmdevice/maps/memory_map.h"
#include "common/processor/config/mcm_record.h"
#include "common/processor/core/processor.h"
#include "common/tcl/core/triggers.h"
#include "common/turbo/code_sink.h"
#include "common/turbo/jit.h"
#include "common/turbo/translate_emit.h"
#include "common/turbo/translate_insn.h"
#include "common/turbo/turbo_stats.h"
#include "common/turbo/x86_encoder.h"
#include "common/turbo/xframe.h"
#include "common/utils/debug_flags.h"
#include "common/utils/hash2.h"
#include "common/utils/sim_error.h"

using namespace jitx;

namespace {

using ull = unsigned long long;

constexpr uint64_t kRegionSize = 0x100000;
// An access starts at most this many bytes below the last byte it touches
// (a dcbz of a 4 KB block): a check from that far below a range's start
// catches every access that reaches into it.
constexpr uint64_t kWidest = 4095;

bool g_generated;
char* g_region;
bool g_region_tried;
uint64_t g_checks[4];  // by 2 * store + mode64

const TriggerTable* Table_Of(const MCM* mcm) {
  const GenericMachine* m = mcm ? mcm->machine : nullptr;
  return m ? m->triggers : nullptr;
}

// The offset of a field of the thread record, measured on a blank record.
template <typename F>
int32_t Field(F field, const char* member) {
  alignas(ThreadState) static unsigned char storage[sizeof(ThreadState)];
  auto* t = reinterpret_cast<ThreadState*>(storage);
  return jit_thread_disp(
      static_cast<uint64_t>(reinterpret_cast<const unsigned char*>(field(t)) - storage), member);
}

int32_t Low_Disp(int n) {
  static const int32_t d = Field([](ThreadState* t) { return &t->jit.trigger_low[0]; }, "jit.trigger_low");
  return d + 8 * n;
}
int32_t Span_Disp(int n) {
  static const int32_t d = Field([](ThreadState* t) { return &t->jit.trigger_span[0]; }, "jit.trigger_span");
  return d + 8 * n;
}
int32_t Mask_Disp() {
  static const int32_t d = Field([](ThreadState* t) { return &t->jit.trigger_mask; }, "jit.trigger_mask");
  return d;
}
int32_t Next_Disp(int store) {
  static const int32_t d = Field([](ThreadState* t) { return &t->jit.trigger_next[0]; }, "jit.trigger_next");
  return d + 8 * store;
}
int32_t Kind_Disp() {
  static const int32_t d = Field([](ThreadState* t) { return &t->jit.trigger_kind; }, "jit.trigger_kind");
  return d;
}

void Emit(CodeSink* s, const x86_insn& insn) { x86_emit(&insn, s); }

// rcx := the effective address in rsi (its low word in a 32-bit frame).
void Address(CodeSink* s, bool mode64) { Alu(s, ALU_MOV, X86_RCX, X86_RSI, mode64); }

// The check in front of a lookup, called like the lookup with the
// effective address in rsi; it uses rcx and the flags. An address in a
// range leaves with ea_memtrigger (form 0) or pa_memtrigger (form 1) and
// the access's map-miss kind; any other goes on to the lookup with rsi
// and eax untouched.
uint64_t Emit_Check(CodeSink* s, bool store, bool mode64) {
  const uint64_t start = sink_pos(s);
  const int base = 2 * (store ? 1 : 0);
  Address(s, mode64);
  Emit(s, x86_insn_mem(ALU_SUB, X86_RCX, JIT_THREAD, Low_Disp(base), true));
  Emit(s, x86_insn_mem(ALU_CMP, X86_RCX, JIT_THREAD, Span_Disp(base), true));
  const uint64_t effective_hit = Jcc8(s, CC_BE);
  Address(s, mode64);
  Emit(s, x86_insn_mem(ALU_AND, X86_RCX, JIT_THREAD, Mask_Disp(), true));
  Emit(s, x86_insn_mem(ALU_SUB, X86_RCX, JIT_THREAD, Low_Disp(base + 1), true));
  Emit(s, x86_insn_mem(ALU_CMP, X86_RCX, JIT_THREAD, Span_Disp(base + 1), true));
  const uint64_t real_hit = Jcc8(s, CC_BE);
  Emit(s, x86_insn_mem(0xFF, 4, JIT_THREAD, Next_Disp(store ? 1 : 0), false));  // jmp [rbx + next]
  auto leave = [&](uint32_t reason) {
    x86_mov_imm32(s, X86_RAX, reason, false);
    Emit(s, x86_insn_mem(0xC7, 0, JIT_THREAD, Kind_Disp(), false));  // mov dword [rbx + kind], imm32
    x86_imm32(s, store ? 2 : 1);
    // The slot's call of the lookup: where the run left.
    Emit(s, x86_insn_mem(ALU_MOV, X86_RCX, X86_RSP, 0, true));
    Emit(s, x86_insn_mem(0x89, X86_RCX, JIT_THREAD, jit_field_exit_site(), true));
    Emit(s, x86_insn_mem(ALU_MOV, X86_RSP, JIT_THREAD, jit_field_stack(), true));
    Emit(s, x86_insn_mem(0xFF, 4, JIT_THREAD, jit_field_recovery(), false));  // jmp [rbx + recovery]
  };
  Land(s, effective_hit);
  leave(EXIT_EA_MEMTRIGGER);
  Land(s, real_hit);
  leave(EXIT_PA_MEMTRIGGER);
  return start;
}

// The region and its four checks, emitted once.
bool Build_Region() {
  if (g_region) return true;
  if (g_region_tried) return false;
  g_region_tried = true;
  auto* region = static_cast<char*>(
      emat_map("tt_handle_memtriggers", kRegionSize, PROT_READ | PROT_WRITE | PROT_EXEC, 0, nullptr));
  if (!region) return false;
  // Writable while it is emitted, then read and execute only.
  mprotect(region, kRegionSize, PROT_READ | PROT_WRITE);
  CodeSink sink;
  sink_init(&sink, region, kRegionSize);
  for (int store = 0; store < 2; ++store)
    for (int mode64 = 0; mode64 < 2; ++mode64) g_checks[2 * store + mode64] = Emit_Check(&sink, store, mode64);
  if (mprotect(region, kRegionSize, PROT_READ | PROT_EXEC) != 0) {
    WARNING(1, "tt_handle_memtriggers: the check code cannot be made executable; loads and stores run the slow way");
    emat_unmap(region, kRegionSize);
    return false;
  }
  jit_code_region_add(reinterpret_cast<uint64_t>(region), kRegionSize);
  g_region = region;
  return true;
}

// A check that never matches (but for the one address all ones, which
// only leaves for the slow path).
void Never(ThreadState* t, int n) {
  t->jit.trigger_low[n] = ~0ull;
  t->jit.trigger_span[n] = 0;
}
void Always(ThreadState* t, int n) {
  t->jit.trigger_low[n] = 0;
  t->jit.trigger_span[n] = ~0ull;
}
void Range(ThreadState* t, int n, const TriggerMemSummary& s) {
  if (s.count == 0) {
    Never(t, n);
    return;
  }
  const uint64_t low = s.lowest_start > kWidest ? s.lowest_start - kWidest : 0;
  t->jit.trigger_low[n] = low;
  t->jit.trigger_span[n] = s.highest_end - low;
}

}  // namespace

void tt_memtriggers_changed() { g_generated = false; }

int tt_handle_memtriggers(MCM*) {
  const bool built = Build_Region();
  if (!g_generated) {
    g_generated = true;
    MESSAGE("**** MEMORY TRIGGERS GENERATED ***\n");
  }
  return built ? 1 : 0;
}

int turbo_memtriggers_present(const MCM* mcm) {
  const TriggerTable* table = Table_Of(mcm);
  return table && table->mem_enabled_count > 0 ? 1 : 0;
}

int turbo_msr_regtrigger_present(const MCM* mcm) {
  GenericMachine* m = mcm ? mcm->machine : nullptr;
  if (!m || !m->devices) return 0;
  const int major = DeviceMgr__GetDeviceMajorNum(m->devices, "Processor");
  const int processors = major >= 0 ? DeviceMgr__GetDeviceCount(m->devices, major) : 0;
  for (int k = 0; k < processors; ++k) {
    const int minor = DeviceMgr__GetDeviceIndex(m->devices, major, k);
    const auto* p = static_cast<const ProcessorState*>(DeviceMgr__GetDevice(m->devices, major, minor));
    if (!p || !p->threads) continue;
    for (int i = 0; i < p->thread_count; ++i)
      if (p->threads[i].MSR.trigger) return 1;
  }
  return 0;
}

int turbo_pc_trigger_candidate(const MCM* mcm, uint64_t physical_address) {
  const TriggerTable* table = Table_Of(mcm);
  if (!table) return 0;
  if (table->real_pc_table && table->real_pc_count && HASH2_Find(table->real_pc_table, physical_address, 0)) return 1;
  if (table->pc_table && table->pc_count)
    for (const HASH2_Entry* e = table->pc_table->first; e; e = e->order_next)
      if ((e->key1 & 0xFFF) == (physical_address & 0xFFF)) return 1;
  return 0;
}

int turbo_pc_triggers_present(const MCM* mcm) {
  const TriggerTable* table = Table_Of(mcm);
  return table && ((table->real_pc_table && table->real_pc_count) || (table->pc_table && table->pc_count)) ? 1 : 0;
}

int turbo_slot_pc_trigger(const xframe* x, uint32_t slot) {
  const MCM* mcm = x && x->owner ? x->owner->mcm : nullptr;
  return turbo_pc_trigger_candidate(mcm, x->frame->pa + 4ull * slot);
}

int turbo_emit_pc_trigger_exits(xframe* x, uint32_t, uint32_t slot) {
  const MCM* mcm = x && x->owner ? x->owner->mcm : nullptr;
  const uint64_t physical_address = x->frame->pa + 4ull * slot;
  if (!turbo_pc_trigger_candidate(mcm, physical_address)) return 1;
  const TriggerTable* table = Table_Of(mcm);
  if (table->real_pc_table && table->real_pc_count && HASH2_Find(table->real_pc_table, physical_address, 0)) {
    if (DebugFlag_Level[DEBUG_TURBOX] > 0)
      DEBUG_MESSAGE("TURBOX", nullptr, nullptr, "PA PC Trigger at address 0x%016llX and zorva address <%p>",
                    static_cast<ull>(physical_address), static_cast<void*>(x->frame->host_page + 4 * slot));
    emit_exit(&x->sink, JIT_EXIT_PA_PCTRIGGER);
  } else {
    emit_exit(&x->sink, JIT_EXIT_EA_PCTRIGGER);
  }
  return 0;
}

void turbo_memtrigger_routines(ThreadState* t, int mode64) {
  GenericMachine* m = t->machine;
  const TriggerTable* table = m ? m->triggers : nullptr;
  if (!table || table->mem_enabled_count == 0) return;
  const int checks = tt_handle_memtriggers(t->mcm);
  t->jit.trigger_next[0] = t->jit.load_routine;
  t->jit.trigger_next[1] = t->jit.store_routine;
  t->jit.trigger_kind = 0;
  // A translated data access fires the triggers on effective addresses
  // (translate 1) by its effective address and those on real addresses by
  // its real address, which generated code does not know: every access
  // then leaves while such a trigger exists. A real-mode access fires the
  // real-address triggers by its effective address and by its real
  // address, the effective address AND the real-mode mask (the run's data
  // offset is 0, or every access leaves anyway).
  const bool translated = emat_real_address(t, 0) == 5;
  for (int store = 0; store < 2; ++store) {
    const int read_kind = store ? 0 : 1;
    const TriggerMemSummary& effective = table->mem_summary[1 + 2 * read_kind];
    const TriggerMemSummary& real = table->mem_summary[0 + 2 * read_kind];
    const int n = 2 * store;
    if (translated) {
      Range(t, n, effective);
      if (real.count)
        Always(t, n + 1);
      else
        Never(t, n + 1);
    } else {
      Range(t, n, real);
      Range(t, n + 1, real);
    }
  }
  t->jit.trigger_mask = translated ? 0 : t->jit.data_mask;
  if (checks) {
    t->jit.load_routine = g_checks[mode64 ? 1 : 0];
    t->jit.store_routine = g_checks[2 + (mode64 ? 1 : 0)];
  } else {
    t->jit.load_routine = jit_trampoline(JIT_IMMEDIATE_EXIT2);
    t->jit.store_routine = jit_trampoline(JIT_IMMEDIATE_EXIT);
  }
}
