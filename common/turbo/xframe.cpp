#include "common/turbo/xframe.h"

#include <sys/mman.h>

#include <chrono>
#include <cstring>

#include "common/emat/emat.h"
#include "common/emat/emat_hooks.h"
#include "common/processor/decoder.h"
#include "common/processor/processor.h"
#include "common/turbo/crack_table.h"
#include "common/turbo/insn_format.h"
#include "common/turbo/jit.h"
#include "common/turbo/translate_insn.h"
#include "common/turbo/turbo_triggers.h"
#include "common/utils/debug_flags.h"
#include "common/utils/guest_endian.h"
#include "common/utils/sim_error.h"

namespace {

XframeCounters g_counters;

using ull = unsigned long long;

void Print_And_Reset(const char* format, uint64_t& counter) {
  if (!counter) return;
  MESSAGE(format, static_cast<ull>(counter));
  counter = 0;
}

// The processor whose options the translations follow: that of the
// thread that ran translated code last (the page is built on its behalf,
// by its run or by its slow path's fetch).
ProcessorState* g_processor;

void Dump(const xframe* x) {
  const char* rule = "==========================================================";
  MESSAGE("%s\n", rule);
  MESSAGE("   Frame mpc = %llx\n", static_cast<ull>(reinterpret_cast<uint64_t>(x->frame->host_page)));
  MESSAGE("%s\n", rule);
  const uint64_t code = reinterpret_cast<uint64_t>(x->code);
  host_code_dump(code, code + 24);
  for (uint32_t s = 0; s < XFRAME_SLOTS; ++s) {
    insn_dump_line(reinterpret_cast<uint64_t>(x->frame->host_page) + 4 * s, "", " -->");
    host_code_dump(x->slots[s], x->slots[s + 1]);
  }
}

void* Hook_New(MemoryMap* owner, frame_s* frame, int wide, int is64) { return xframe_new(owner, frame, wide, is64); }
void Hook_Free(void* block) { xframe_free(static_cast<xframe*>(block)); }

}  // namespace

XframeCounters& xframe_counters() { return g_counters; }

void xframe_set_processor(ProcessorState* processor) { g_processor = processor; }

void xframe_forget_processor(ProcessorState* processor) {
  if (processor && g_processor == processor) g_processor = nullptr;
}

void xframe_print_stats() {
  MESSAGE("===== xframe ======\n");
  Print_And_Reset("    xframe_new  = %llu\n", g_counters.made);
  Print_And_Reset("    xframe_free (xflush) = %llu\n", g_counters.freed_xflush);
  Print_And_Reset("    xframe_free (tlbie) = %llu\n", g_counters.freed_tlbie);
}

int xframe_block_end(const xframe*, uint32_t, uint32_t crack) {
  if ((crack >= 31 && crack <= 42) || crack == 221 || crack == 222 || crack == 257 || crack == 276) return 1;
  return crack_is_branch(crack) ? 1 : 0;
}

xframe* xframe_new(MemoryMap* owner, frame_s* frame, int wide, int mode64) {
  // No page is built before a thread of a translated mode ran (whose
  // processor's options the code follows).
  if (!frame || !frame->host_page || !g_processor || !jit_trampoline(mode64 ? JIT_ENTRY64 : JIT_ENTRY32))
    return nullptr;
  auto* x = static_cast<xframe*>(emat_map("xframe_new", sizeof(xframe), PROT_READ | PROT_WRITE, 0, nullptr));
  if (!x) return nullptr;
  x->size = sizeof(xframe);
  x->frame = frame;
  x->current = reinterpret_cast<uint64_t>(frame->host_page);
  x->owner = owner;
  x->wide = wide ? 1 : 0;
  x->mode64 = mode64 ? 1 : 0;
  sink_init(&x->sink, x->code, XFRAME_CODE_SIZE);
  // The flag stays while the page's code of the other mode keeps its MSR
  // writes.
  if (!frame->code32 && !frame->code64) frame->translated = 0;
  const auto start = std::chrono::steady_clock::now();
  xframe_build(x);
  g_counters.build_nanoseconds += static_cast<uint64_t>(
      std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - start).count());
  if (mprotect(x, sizeof(xframe), PROT_READ | PROT_EXEC) != 0) {
    WARNING(1, "xframe_new: the code of 0x%016llX cannot be made executable; the page runs the slow way",
            static_cast<ull>(frame->pa));
    emat_unmap(x, sizeof(xframe));
    return nullptr;
  }
  jit_code_region_add(reinterpret_cast<uint64_t>(x->code), XFRAME_CODE_SIZE);
  ++g_counters.made;
  if (DebugFlag_Level[DEBUG_TURBOX] > 0) Dump(x);
  return x;
}

uint64_t xframe_build(xframe* x) {
  CodeSink* s = &x->sink;
  const auto* page = reinterpret_cast<const uint8_t*>(x->frame->host_page);
  x->current = reinterpret_cast<uint64_t>(page);
  // The head record.
  uint8_t head[24] = {};
  const uint64_t entry = jit_trampoline(x->mode64 ? JIT_ENTRY64 : JIT_ENTRY32);
  const uint64_t self = reinterpret_cast<uint64_t>(x);
  std::memcpy(head, &entry, 8);
  std::memcpy(head + 8, &self, 8);
  for (uint8_t b : head) sink_emit1(s, b);
  SlotExits exits;

  TranslateTarget target{s, g_processor, static_cast<int>(x->mode64)};
  target.slot_table = x->slots;
  const InstrInfo* table = g_processor->instruction_table;
  x->timing_epoch = InstrInfo_Timing_Epoch;
  for (uint32_t slot = 0; slot < XFRAME_SLOTS; ++slot) {
    const uint32_t word = guest::ld32(page + 4 * slot);
    const uint32_t crack = crack_lookup(word);
    x->slots[slot] = sink_pos(s);
    emit_prologue(s, word, slot, &exits);
    // A slot a PC trigger may fire on leaves for the slow path, which
    // fires it.
    if (!turbo_emit_pc_trigger_exits(x, word, slot)) {
      x->current += 4;
      continue;
    }
    // A run charges what the instruction table says each instruction
    // costs; where the processor averages its cycles instead, an
    // instruction of another cost runs the slow way.
    const uint32_t cycles = table ? table[Decoder_Index_Cached(word)].cycles : 1;
    if (cycles != 1 && g_processor->cycles_per_instruction != 0.0f)
      emit_exit_unknown(s);
    else {
      target.cycles = cycles;
      translate_insn(&target, word, crack, slot);
      // mtmsrd and rfid change the MSR inline: a register trigger enabled
      // later drops this page (xframe_drop_flagged).
      if (crack == 222 || crack == 257) x->frame->translated = 1;
    }
    x->current += 4;
  }
  x->slots[XFRAME_SLOTS] = sink_pos(s);
  // The fall-through tail: on to the next page at the address in r12.
  emit_chain(s, static_cast<int>(x->mode64));
  emit_slot_exits(s, &exits);
  guest_fixups_resolve(x->slots);
  return sink_pos(s);
}

void xframe_free(xframe* x) {
  if (!x) return;
  if (DebugFlag_Level[DEBUG_TURBO] > 0)
    DEBUG_MESSAGE("TURBO", nullptr, nullptr, "xframe_free : ma = 0x%llx, xpc = 0x%llx, mode = %s",
                  static_cast<ull>(reinterpret_cast<uint64_t>(x->frame ? x->frame->host_page : nullptr)),
                  static_cast<ull>(reinterpret_cast<uint64_t>(x->code)), x->mode64 ? "64bit" : "32bit");
  jit_code_region_remove(reinterpret_cast<uint64_t>(x->code));
  emat_unmap(x, x->size);
  ++g_counters.freed_xflush;
}

void Xframe_FillHooks() {
  Emat_Hooks.turbo.frame_new = Hook_New;
  Emat_Hooks.turbo.frame_free = Hook_Free;
}
