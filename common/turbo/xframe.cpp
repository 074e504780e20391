#include "common/turbo/xframe.h"

#include <sys/mman.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <map>
#include <memory>
#include <vector>
#include <cstddef>
#include <cstring>

#include "common/emat/emat.h"
#include "common/emat/emat_hooks.h"
#include "common/processor/core/decode/decoder.h"
#include "common/processor/core/processor.h"
#include "common/turbo/crack_table.h"
#include "common/turbo/insn_format.h"
#include "common/turbo/jit.h"
#include "common/mmdevice/maps/memory_map.h"
#include "common/turbo/translate_emit.h"
#include "common/turbo/translate_forms.h"
#include "common/turbo/translate_insn.h"
#include "common/turbo/translate_runs.h"
#include "common/turbo/turbo_triggers.h"
#include "common/utils/debug_flags.h"
#include "common/utils/guest_endian.h"
#include "common/utils/sim_error.h"
#include "common/utils/tracked_alloc.h"

namespace {

XframeCounters g_counters;

// The xframes by the start of their code, for xframe_site_fixup.
std::map<uint64_t, xframe*>& Xframes() {
  static std::map<uint64_t, xframe*> xframes;
  return xframes;
}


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

// The part of an xframe that is written while it is built and executed
// after: all of it but its blocks' stamps, which the code writes and which
// stay writable (the region's last pages, so one call changes the rest).
static_assert(offsetof(xframe, stamp) % 4096 == 0 && offsetof(xframe, stamp) + sizeof(xframe::stamp) == sizeof(xframe));
constexpr size_t kBuiltPart = offsetof(xframe, stamp);

// A built xframe: read and execute, but for the stamps.
bool Protect_Built(xframe* x) { return mprotect(x, kBuiltPart, PROT_READ | PROT_EXEC) == 0; }

// The regions of dropped xframes, kept for the next builds: a region taken
// from here is mapped and its pages are in memory already, so a page that
// is dropped and built again costs neither the mapping nor the page faults.
// A kept region is neither writable nor executable: a stale jump into it
// faults as one into an unmapped region would.
constexpr size_t kKeptRegions = 16;
std::vector<xframe*>& Kept() {
  static std::vector<xframe*> kept;
  return kept;
}

// A region for a new xframe, writable and zeroed but for its code buffer
// (the build writes every byte of code a run can reach); none when it
// cannot be had.
xframe* Region_Take() {
  auto& kept = Kept();
  while (!kept.empty()) {
    xframe* x = kept.back();
    kept.pop_back();
    emat_region_reuse("xframe_new", x, sizeof(xframe));
    if (mprotect(x, sizeof(xframe), PROT_READ | PROT_WRITE) == 0) {
      std::memset(static_cast<void*>(x), 0, offsetof(xframe, code));
      std::memset(x->stamp, 0, sizeof x->stamp);
      return x;
    }
    emat_unmap(x, sizeof(xframe));
  }
  return static_cast<xframe*>(emat_map("xframe_new", sizeof(xframe), PROT_READ | PROT_WRITE, 0, nullptr));
}

// The region of a dropped xframe: kept while there is room for it (and it
// can be closed to all access), else unmapped.
void Region_Give(xframe* x) {
  auto& kept = Kept();
  // Once the process is ending nothing takes a region again: emat_unmap
  // leaves it to the process's end.
  if (!Tracked_Process_Is_Ending() && kept.size() < kKeptRegions && mprotect(x, sizeof(xframe), PROT_NONE) == 0) {
    emat_region_keep(x, sizeof(xframe));
    kept.push_back(x);
    return;
  }
  emat_unmap(x, sizeof(xframe));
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
  xframe* x = Region_Take();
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
  if (!Protect_Built(x)) {
    WARNING(1, "xframe_new: the code of 0x%016llX cannot be made executable; the page runs the slow way",
            static_cast<ull>(frame->pa));
    Region_Give(x);
    return nullptr;
  }
  jit_code_region_add(reinterpret_cast<uint64_t>(x->code), XFRAME_CODE_SIZE);
  Xframes()[reinterpret_cast<uint64_t>(x->code)] = x;
  ++g_counters.made;
  if (DebugFlag_Level[DEBUG_TURBOX] > 0) Dump(x);
  return x;
}

namespace {


// What a build reads of each slot's instruction, looked up once per slot:
// its cost in the instruction table, its crack number and what a block
// charges for it where it is entered: its cycles where it joins a block
// (an instruction of several cycles whose code cannot leave, on a slot no
// PC trigger watches), else one (an instruction of several cycles that
// does not join is a block of its own and takes the rest itself), and
// whether a PC trigger may fire on it (turbo_slot_pc_trigger). Only the
// slots Slot_Facts was asked for are written.
struct SlotFacts {
  uint32_t cycles[XFRAME_SLOTS];
  uint32_t crack[XFRAME_SLOTS];
  uint32_t charge[XFRAME_SLOTS];
  uint8_t pc_trigger[XFRAME_SLOTS];
};

// The facts of slots first..last of the page as its words are now.
void Slot_Facts(const xframe* x, const InstrInfo* table, uint32_t first, uint32_t last, SlotFacts* facts) {
  const auto* page = reinterpret_cast<const uint8_t*>(x->frame->host_page);
  const bool triggers = turbo_pc_triggers_present(x->owner ? x->owner->mcm : nullptr) != 0;
  // A word the slot before holds as well (a run of padding) has its facts
  // but for the trigger, which is the slot's own.
  uint32_t before = 0;
  int joins = -1;  // whether that word joins a block (-1: not asked yet)
  for (uint32_t slot = first; slot <= last; ++slot) {
    const uint32_t word = guest::ld32(page + 4 * slot);
    if (slot == first || word != before) {
      facts->cycles[slot] = table ? table[Decoder_Index_Once(word)].cycles : 1;
      facts->crack[slot] = crack_lookup(word);
      joins = -1;
      before = word;
    } else {
      facts->cycles[slot] = facts->cycles[slot - 1];
      facts->crack[slot] = facts->crack[slot - 1];
    }
    facts->charge[slot] = 1;
    facts->pc_trigger[slot] = triggers && turbo_slot_pc_trigger(x, slot) ? 1 : 0;
    const uint32_t cycles = facts->cycles[slot];
    if (cycles != 1 && g_processor->cycles_per_instruction == 0.0f && !facts->pc_trigger[slot]) {
      if (joins < 0) joins = translate_joins_block(g_processor, word, facts->crack[slot], cycles) ? 1 : 0;
      if (joins) facts->charge[slot] = cycles;
    }
  }
}

// The code of one slot after its prologue: the PC-trigger exit, or the
// instruction; `in_block` for a slot of the blocks (not of the careful
// copy), whose block charged its cycles where it was entered. With
// `again`, the slot's word is the one before it, whose code was its exit
// alone (translate_exit_unknown_again); `alone` (where given) is set to
// whether this slot's code is, `kept` (where given) to whether the slot was
// a block's nop that changed nothing, which left the translator as it was.
bool Emit_Slot_Body(xframe* x, TranslateTarget* target, const SlotFacts& facts, uint32_t slot, uint32_t word,
                    bool in_block, bool again = false, bool* alone = nullptr, bool* kept = nullptr) {
  if (alone) *alone = false;
  if (kept) *kept = false;
  const uint32_t crack = facts.crack[slot];
  // A slot a PC trigger may fire on leaves for the slow path, which
  // fires it.
  if (facts.pc_trigger[slot] && !turbo_emit_pc_trigger_exits(x, word, slot)) return false;
  // After a multi-cycle instruction: from here on it is no longer the last
  // one run. A multiply or divide the block charged marks itself at its
  // end, with nothing that may leave before: that mark is enough.
  const bool marks_itself = in_block && facts.charge[slot] != 1 && slot != XFRAME_SLOTS - 1;
  if (slot > 0 && facts.cycles[slot - 1] != 1 && !marks_itself && in_block) {
    translate_mark_last(0);
  } else if (slot > 0 && facts.cycles[slot - 1] != 1 && !marks_itself) {
    x86_insn clear = x86_insn_mem(0xC7, 0, JIT_THREAD, jit_field_last_extra(), false);  // mov dword [rbx + last], 0
    x86_emit(&clear, target->sink);
    x86_imm32(target->sink, 0);
  }
  // A run charges what the instruction table says each instruction
  // costs; where the processor averages its cycles instead, an
  // instruction of another cost runs the slow way.
  const uint32_t cycles = facts.cycles[slot];
  if (cycles != 1 && g_processor->cycles_per_instruction != 0.0f) {
    emit_exit_unknown(target->sink);
    return false;
  }
  target->cycles = cycles;
  target->charged = in_block && facts.charge[slot] != 1;
  // A compare may leave its field in the flags for the branch right after
  // it in the block, where nothing is emitted between the two (no inner
  // target, trigger exit or cycle check there).
  target->next_word = 0;
  bool own_form = true;
  // The nop of a block (the padding between functions, mostly) where its
  // translation would emit and change nothing: none.
  const bool nop_kept = in_block && word == kNopWord && translate_nop_changes_nothing(target, crack);
  if (!nop_kept) {
    // A word left to the slow path where nothing is to be written first
    // (mostly the zeros after a program's code): its exit alone, without
    // translate_insn's steps, which would emit and change nothing more.
    if (again) {
      translate_exit_unknown_again(target);
      own_form = false;
      if (alone) *alone = true;
    } else if (translate_exit_unknown_only(target, word, crack)) {
      own_form = false;
      if (alone) *alone = true;
    } else {
      if (in_block && slot + 1 < XFRAME_SLOTS && slot < x->block_last[slot] && !x->inner[slot + 1] &&
          facts.cycles[slot + 1] == 1 && facts.cycles[slot] == 1) {
        const uint32_t next = guest::ld32(reinterpret_cast<const uint8_t*>(x->frame->host_page) + 4 * (slot + 1));
        if (translate_fused_branch(next, slot + 1) && !facts.pc_trigger[slot + 1])
          target->next_word = next;
      }
      const uint64_t refusals = translate_refusals();
      translate_insn(target, word, crack, slot);
      own_form = translate_refusals() == refusals;
    }
  }
  target->next_word = 0;
  target->charged = false;
  uint8_t spill[jitx::GPR_CACHE_COUNT];
  translate_take_spills(spill);
  if (in_block)
    for (int i = 0; i < jitx::GPR_CACHE_COUNT; ++i) x->spill[slot][i] = spill[i];
  const uint32_t reason = translate_take_fault_reason();
  if (reason) x->fault_reason[slot] = static_cast<uint8_t>(reason);
  if (kept && nop_kept && !reason && !facts.pc_trigger[slot] && cycles == 1 &&
      (slot == 0 || facts.cycles[slot - 1] == 1))
    *kept = std::all_of(spill, spill + jitx::GPR_CACHE_COUNT, [](uint8_t g) { return g == jitx::GPR_SPILL_NONE; });
  // mtmsrd and rfid change the MSR inline: a register trigger enabled
  // later drops this page (xframe_drop_flagged).
  if (crack == 222 || crack == 257) x->frame->translated = 1;
  return own_form;
}

// The stubs of the lookups' misses emitted since the last ones, into the
// page's table of sites.
void Emit_Misses(xframe* x, bool careful) {
  std::vector<LookupMissSite> sites;
  emit_lookup_misses(&x->sink, &sites);
  for (const LookupMissSite& site : sites) {
    if (x->misses >= 2 * XFRAME_SLOTS) {
      FATAL_ERROR(__FILE__, __LINE__, "xframe_build: more than %u lookup misses in a page", 2 * XFRAME_SLOTS);
      return;
    }
    x->miss[x->misses] = {site.stub, static_cast<uint16_t>(site.slot), static_cast<uint8_t>(careful ? 1 : 0),
                          static_cast<uint8_t>(site.size)};
    ++x->misses;
  }
}

// Nops up to the next multiple of `align` (a power of two), each of at
// most nine bytes, in the forms the processors' manuals recommend.
void Pad_To(CodeSink* s, uint32_t align) {
  static const uint8_t kNops[9][9] = {
      {0x90},
      {0x66, 0x90},
      {0x0F, 0x1F, 0x00},
      {0x0F, 0x1F, 0x40, 0x00},
      {0x0F, 0x1F, 0x44, 0x00, 0x00},
      {0x66, 0x0F, 0x1F, 0x44, 0x00, 0x00},
      {0x0F, 0x1F, 0x80, 0x00, 0x00, 0x00, 0x00},
      {0x0F, 0x1F, 0x84, 0x00, 0x00, 0x00, 0x00, 0x00},
      {0x66, 0x0F, 0x1F, 0x84, 0x00, 0x00, 0x00, 0x00, 0x00},
  };
  for (uint32_t gap = static_cast<uint32_t>(-sink_pos(s)) & (align - 1); gap > 0;) {
    const uint32_t n = gap < 9 ? gap : 9;
    sink_emit_bytes(s, kNops[n - 1], n);
    gap -= n;
  }
}

// Whether the block leaves the addi in `slot` out: its value only gives a
// later member of the open run its address, and that member's load
// replaces it (translate_run_address_only). Nothing between may leave or
// read the GPR's register: each slot up to the member's is one cycle,
// keeps the GPR cache and the run, is no branch, no PC trigger's and no
// inner target, and a byte-reversed one finds its gate tested.
bool Address_Only_Slot(const xframe* x, const SlotFacts& facts, uint32_t slot) {
  if (!jitx::Gpr_Cache_Enabled() || slot == 0 || x->inner[slot] || x->block_first[slot] == slot) return false;
  const uint32_t member = translate_run_address_only(slot);
  if (!member) return false;
  const auto* page = reinterpret_cast<const uint8_t*>(x->frame->host_page);
  for (uint32_t k = slot - 1; k <= member; ++k) {
    if (facts.cycles[k] != 1 || facts.charge[k] != 1) return false;
    if (k == slot - 1) continue;  // (its mark would be the slot's to note)
    const uint32_t word = guest::ld32(page + 4 * k);
    if (facts.pc_trigger[k] || crack_is_branch(facts.crack[k]) || (k > slot && x->inner[k])) return false;
    if (!translate_slot_keeps_cache(g_processor, word, facts.crack[k], 1, false)) return false;
    if (!translate_reversed_gates_tested(reversed_slot_gate(g_processor, word, facts.crack[k]))) return false;
  }
  return true;
}

// Slots first..last each with its own prologue (PC += 4, one cycle, the
// word check), at the addresses `where`; `ends` (when given) gets where
// each slot's code ends. After the page's last slot comes the tail that
// chains to the next page; after another, a jump to the next slot's code
// in `fast` (the start of the next block, which takes the PC register on
// its instruction, as the careful slots leave it).
void Emit_Careful(xframe* x, TranslateTarget* target, const SlotFacts& facts, uint64_t* where, uint32_t first,
                  uint32_t last, uint64_t* ends, const uint64_t* fast) {
  CodeSink* s = &x->sink;
  const auto* page = reinterpret_cast<const uint8_t*>(x->frame->host_page);
  SlotExits exits;
  jitx::Gpr_Cache_Enable(false);
  translate_set_slot_state(0, 0);
  x->current = reinterpret_cast<uint64_t>(page) + 4 * first;
  for (uint32_t slot = first; slot <= last; ++slot) {
    const uint32_t word = guest::ld32(page + 4 * slot);
    where[slot] = sink_pos(s);
    emit_prologue(s, word, slot, &exits);
    Emit_Slot_Body(x, target, facts, slot, word, false);
    if (ends) ends[slot] = sink_pos(s);
    x->current += 4;
  }
  if (last + 1 == XFRAME_SLOTS) {
    where[XFRAME_SLOTS] = sink_pos(s);
    // The fall-through tail: on to the next page at the address in r12.
    emit_chain(s, static_cast<int>(x->mode64));
  } else {
    x86_jmp_to(s, fast[last + 1]);
  }
  emit_slot_exits(s, &exits);
  Emit_Misses(x, where != x->slots);
}

// Whether `word` always branches (b, or a bc, bclr or bcctr that tests
// neither CTR nor a CR bit): the slot after it is not reached by falling
// through.
bool Always_Branches(uint32_t word) {
  const uint32_t op = word >> 26, bo = (word >> 21) & 31, xo = (word >> 1) & 0x3FF;
  const bool bc = op == 16 || (op == 19 && (xo == 16 || xo == 528));
  return op == 18 || (bc && (bo & 0x14) == 0x14);
}

// The slots that start a block (xframe.h), the inner targets, and those of
// them a branch of an earlier block enters (`entered`).
void Block_Starts(const xframe* x, const uint8_t* page, const SlotFacts& facts, bool* start, uint8_t* inner,
                  bool* entered) {
  // The forward targets of relative branches, each with the branch's slot:
  // a target the branch's own block holds does not start a block.
  std::vector<std::pair<uint32_t, uint32_t>> forward;
  for (uint32_t slot = 0; slot < XFRAME_SLOTS; ++slot) start[slot] = slot == 0;
  for (uint32_t slot = 0; slot < XFRAME_SLOTS; ++slot) {
    const uint32_t word = guest::ld32(page + 4 * slot);
    const int64_t target = translate_branch_offset(word, slot);
    if (target > 4 * static_cast<int64_t>(slot) && target < 4096)
      forward.emplace_back(slot, static_cast<uint32_t>(target / 4));
    else if (target >= 0 && target < 4096)
      start[target / 4] = true;
    const bool alone = facts.cycles[slot] != 1 && facts.charge[slot] == 1;
    if (alone) start[slot] = true;
    // A relative conditional branch that does not link, and a conditional
    // bclr or bcctr that does not link, goes on in the same block when it
    // is not taken (its taken path gives back the budget of the slots
    // after it); a branch that links ends its block, so that the return
    // enters at a block.
    const bool goes_on = ((word >> 26) == 16 && !(word & 3)) || translate_register_branch_goes_on(word);
    // After alignment nops a function or loop often starts: a block there
    // too, so that a call from another page enters at a block. A run of
    // nops (the padding before a function) is not a block each.
    const bool last_nop = word == 0x60000000u && slot + 1 < XFRAME_SLOTS &&
                          guest::ld32(page + 4 * (slot + 1)) != 0x60000000u;
    if (slot + 1 < XFRAME_SLOTS &&
        (alone || last_nop || (!goes_on && xframe_block_end(x, word, facts.crack[slot]))))
      start[slot + 1] = true;
  }
  // The blocks with at most XFRAME_BLOCK_SLOTS slots each; a forward
  // target outside its branch's block then starts one, until none is left,
  // but for the target of a plain b or bc (no link), which that branch
  // enters inside its block.
  const auto plain = [&](uint32_t from) { return (guest::ld32(page + 4 * from) & 1) == 0; };
  static_assert(XFRAME_SLOTS <= 0x10000);
  std::vector<uint8_t> given(start, start + XFRAME_SLOTS);
  std::vector<uint16_t> first(XFRAME_SLOTS);
  for (bool changed = true; changed;) {
    uint32_t length = 0;
    for (uint32_t slot = 0; slot < XFRAME_SLOTS; ++slot) {
      start[slot] = given[slot] || length == XFRAME_BLOCK_SLOTS;
      if (start[slot]) length = 0;
      ++length;
      first[slot] = static_cast<uint16_t>(start[slot] ? slot : first[slot - 1]);
    }
    changed = false;
    for (const auto& [from, to] : forward)
      if (first[from] != first[to] && !given[to] && !plain(from)) given[to] = changed = true;
  }
  for (uint32_t slot = 0; slot < XFRAME_SLOTS; ++slot) inner[slot] = entered[slot] = false;
  for (const auto& [from, to] : forward)
    if (!start[to]) {
      inner[to] = 1;
      if (first[from] != first[to]) entered[to] = true;
    }
}

// The GPRs an instruction reads and writes in its register fields, as the
// common integer forms use them (at most three reads and one write; a form
// not listed reads all three fields). Only a guess for the loop head below:
// any answer leaves the same results.
void Gpr_Uses(uint32_t w, uint32_t* reads, int* nr, int* written) {
  const uint32_t op = w >> 26, rt = (w >> 21) & 31, ra = (w >> 16) & 31, rb = (w >> 11) & 31;
  *nr = 0;
  *written = -1;
  auto read = [&](uint32_t n) { reads[(*nr)++] = n; };
  switch (op) {
    case 16: case 17: case 18: case 19: return;
    case 10: case 11: read(ra); return;
    case 7: case 8: case 12: case 13: case 14: case 15:
      if (ra || op < 14) read(ra);
      *written = static_cast<int>(rt);
      return;
    case 24: case 25: case 26: case 27: case 28: case 29: case 21: case 30:
      read(rt);
      *written = static_cast<int>(ra);
      return;
    case 32: case 33: case 34: case 35: case 40: case 41: case 42: case 43: case 58:
      if (ra) read(ra);
      *written = static_cast<int>(rt);
      return;
    case 36: case 37: case 38: case 39: case 44: case 45: case 62:
      read(rt);
      if (ra) read(ra);
      return;
    case 31: {
      const uint32_t xo = (w >> 1) & 0x3FF;
      switch (xo) {
        case 0: case 32: read(ra); read(rb); return;
        case 24: case 27: case 28: case 60: case 124: case 284: case 316: case 412: case 444: case 476:
        case 536: case 539: case 792: case 794:
          read(rt);
          read(rb);
          *written = static_cast<int>(ra);
          return;
        case 26: case 58: case 824: case 826: case 827: case 922: case 954: case 986:
          read(rt);
          *written = static_cast<int>(ra);
          return;
        // The indexed stores (rA 0 reads as 0 there).
        case 149: case 151: case 181: case 183: case 215: case 247: case 407: case 439:
        case 660: case 662: case 918:
          read(rt);
          if (ra) read(ra);
          read(rb);
          return;
        // The indexed loads.
        case 21: case 23: case 53: case 55: case 87: case 119: case 279: case 311: case 341: case 343:
        case 373: case 375: case 532: case 534: case 790:
          if (ra) read(ra);
          read(rb);
          *written = static_cast<int>(rt);
          return;
        default:
          read(ra);
          read(rb);
          *written = static_cast<int>(rt);
          return;
      }
    }
    default: read(rt); read(ra); read(rb); return;
  }
}

// How many GPRs a loop's head holds (the cache's first registers): all of
// them. Each stays pending from pass to pass, so every exit and every
// write-back inside the loop stores it, and the branch back stores none.
constexpr int kLoopHeadGprs = jitx::GPR_CACHE_COUNT;
// A value the loop carries round that a pass reads once takes no register
// at the head: its one read takes the field (an operand in memory) as
// cheaply as a register loaded there.
constexpr int kHeadReads = 2;

// The GPRs a loop's head loads (Gpr_Cache_Head), by cache register: the
// first kLoopHeadGprs the block reads before it writes them, the values
// the loop carries round, of those a pass reads kHeadReads times or more;
// where fewer, the first it writes (kept pending to the branch back
// instead of written back on every pass).
void Loop_Head_Gprs(const uint8_t* page, uint32_t first, uint32_t last, uint8_t* head) {
  bool seen[32] = {};
  int reads_of[32] = {};
  int read_first[32], written_first[32];
  int carried = 0, written_count = 0;
  for (int i = 0; i < jitx::GPR_CACHE_COUNT; ++i) head[i] = jitx::GPR_SPILL_NONE;
  for (uint32_t slot = first; slot <= last; ++slot) {
    uint32_t reads[3];
    int nr = 0, written = -1;
    Gpr_Uses(guest::ld32(page + 4 * slot), reads, &nr, &written);
    for (int k = 0; k < nr; ++k) {
      ++reads_of[reads[k]];
      if (!seen[reads[k]]) {
        seen[reads[k]] = true;
        read_first[carried++] = static_cast<int>(reads[k]);
      }
    }
    if (written >= 0 && !seen[written]) {
      seen[written] = true;
      written_first[written_count++] = written;
    }
  }
  int n = 0;
  for (int k = 0; k < carried && n < kLoopHeadGprs; ++k)
    if (reads_of[read_first[k]] >= kHeadReads) head[n++] = static_cast<uint8_t>(read_first[k]);
  for (int k = 0; n > 0 && n < kLoopHeadGprs && k < written_count; ++k)
    head[n++] = static_cast<uint8_t>(written_first[k]);
}

// The last slot of the block first..last that branches back to its first
// slot (a relative b or bc that does not link), or -1.
int64_t Loops_To_First(const uint8_t* page, uint32_t first, uint32_t last) {
  int64_t back = -1;
  for (uint32_t slot = first; slot <= last; ++slot) {
    const uint32_t w = guest::ld32(page + 4 * slot);
    if ((w & 1) == 0 && translate_branch_offset(w, slot) == 4 * static_cast<int64_t>(first)) back = slot;
  }
  return back;
}

// The CR fields a loop's pass sets before anything may read them or leave
// the block (TranslateTarget's loop_cr_set), from the words of its first
// slots: the compares (each sets its field) and the integer forms that
// neither read nor set the CR and cannot leave once translated, up to the
// first word of any other kind. Whether each of those slots did run its
// own form is for the builder to check (a form that refuses a word leaves
// it to the slow path, which may leave).
uint8_t Loop_Cr_Set(const uint8_t* page, uint32_t first, uint32_t back) {
  uint8_t set = 0;
  for (uint32_t slot = first; slot < back; ++slot) {
    const uint32_t w = guest::ld32(page + 4 * slot);
    const uint32_t op = w >> 26, bf = (w >> 23) & 7, rc = w & 1;
    const uint32_t xo = (w >> 1) & 0x3FF, xo9 = (w >> 1) & 0x1FF, oe = (w >> 10) & 1;
    switch (op) {
      case 10: case 11:  // cmpli, cmpi
        set |= static_cast<uint8_t>(1u << bf);
        continue;
      case 7: case 14: case 15: case 24: case 25: case 27:  // mulli, addi, addis, ori, oris, xoris
        continue;
      case 26:  // xori (xori 0,0,0 is the delay nop, which leaves)
        if (w == 0x68000000u) return set;
        continue;
      case 20: case 21: case 23: case 30:  // the rotates, without a record
        if (rc) return set;
        continue;
      case 31:
        if (xo == 0 || xo == 32) {  // cmp, cmpl
          set |= static_cast<uint8_t>(1u << bf);
          continue;
        }
        if (rc) return set;
        switch (xo9) {
          // add, subf, neg, the multiplies and the divides, without OE
          case 266: case 40: case 104: case 235: case 233: case 75: case 11: case 73: case 9:
          case 491: case 459: case 489: case 457:
            if (oe) return set;
            continue;
          default: break;
        }
        switch (xo) {
          // and, andc, or, orc, xor, nor, nand, eqv, the sign extensions,
          // the zero counts and the shifts
          case 28: case 60: case 444: case 412: case 316: case 124: case 476: case 284: case 954: case 922:
          case 986: case 26: case 58: case 24: case 536: case 792: case 824: case 27: case 539: case 794:
          case 826: case 827:
            continue;
          default: return set;
        }
      default: return set;
    }
  }
  return set;
}

// The GPR plans of the slots first..last of a block (at most
// XFRAME_BLOCK_SLOTS), from its last slot back: for each slot, the later
// slot where each GPR is next named in a register field of a word (the
// plan's order of distances; GPR_PLAN_NONE: not named again).
// In a loop (`head` given: the GPRs its head holds, Gpr_Cache_Head) those
// GPRs are named again after the last slot, where the loop goes back to the
// first: the cache keeps them to the branch back.
void Plan_Block(const uint8_t* page, uint32_t first, uint32_t last, uint32_t (*plan)[32],
                const uint8_t* head = nullptr) {
  uint32_t next[32];  // the first slot after the one planned that names each GPR
  for (uint32_t& n : next) n = jitx::GPR_PLAN_NONE;
  if (head) {
    for (uint32_t slot = last + 1; slot-- > first;) {
      const uint32_t w = guest::ld32(page + 4 * slot);
      for (uint32_t shift : {21u, 16u, 11u}) {
        const uint32_t n = (w >> shift) & 31;
        for (int i = 0; i < jitx::GPR_CACHE_COUNT; ++i)
          if (head[i] == n) next[n] = last + 1 + (slot - first);
      }
    }
  }
  for (uint32_t slot = last;; --slot) {
    std::memcpy(plan[slot - first], next, sizeof next);
    if (slot == first) break;
    const uint32_t w = guest::ld32(page + 4 * slot);
    next[(w >> 21) & 31] = slot;
    next[(w >> 16) & 31] = slot;
    next[(w >> 11) & 31] = slot;
  }
}

// op rax, [rip + to the qword at `target`] (3B cmp, 89 mov into it).
void Rax_Rip(CodeSink* s, uint8_t opcode, const void* target) { jitx::Rip_Operand(s, 0x48, opcode, X86_RAX, target); }

// jmp [rip + to the qword at `target`].
void Jmp_Rip(CodeSink* s, const void* target) { jitx::Rip_Operand(s, 0, 0xFF, 4, target); }

// cmp [r13 + offset], words: the guest words of slots first..last as they
// were translated, two at a time where two are left; each compare is
// followed by a jne whose rel32 field goes into `changed` with `slot`.
void Emit_Word_Checks(CodeSink* s, const uint8_t* page, uint32_t first, uint32_t last, uint32_t slot_entered,
                      std::vector<std::pair<uint64_t, uint32_t>>* changed) {
  // rax keeps the pair it holds for the next compare of the same pair (a
  // run of nops).
  bool loaded = false;
  uint64_t in_rax = 0;
  // Each compare and its jne are put together where they go (a block has
  // up to 32 of them, a page some hundreds); the jne goes to itself until
  // it is patched. The two compares, made once, each take their slot's
  // displacement.
  x86_insn cmp_pair = x86_insn_mem(0x3B, X86_RAX, JIT_PAGE, 0, true);  // cmp rax, [r13 + offset]
  x86_insn cmp_one = x86_insn_mem(0x81, 7, JIT_PAGE, 0, false);        // cmp dword [r13 + offset], imm32
  for (uint32_t slot = first; slot <= last;) {
    const auto offset = static_cast<int32_t>(4 * slot);
    const uint32_t low = __builtin_bswap32(guest::ld32(page + 4 * slot));
    uint8_t buffer[kSinkShortMax];
    uint8_t* bytes = sink_short_begin(s, buffer);
    uint32_t n = 0;
    if (slot < last) {
      const uint64_t both = static_cast<uint64_t>(low) | static_cast<uint64_t>(__builtin_bswap32(guest::ld32(page + 4 * slot + 4))) << 32;
      if (!loaded || in_rax != both) n += x86_put_mov_imm64(bytes + n, X86_RAX, both);
      loaded = true;
      in_rax = both;
      cmp_pair.disp = offset;
      n += x86_put_insn(bytes + n, cmp_pair);
      slot += 2;
    } else {
      cmp_one.disp = offset;
      n += x86_put_insn(bytes + n, cmp_one);
      guest::st32le(bytes + n, low);
      n += 4;
      slot += 1;
    }
    n += x86_put_jcc_rel32(bytes + n, 0x5, static_cast<uint32_t>(-6));  // jne (to itself)
    sink_short_end(s, bytes, n);
    changed->emplace_back(sink_pos(s) - 4, slot_entered);
  }
}

}  // namespace

namespace {

// The xframe whose code holds `site`, and the slot of `slots` (1025
// addresses, none before the one before it) whose code does; false when
// there is none. A slot with no code shares its place with the next,
// which holds the site.
const xframe* Xframe_At(uint64_t site) {
  const auto& xframes = Xframes();
  auto it = xframes.upper_bound(site);
  if (it == xframes.begin()) return nullptr;
  --it;
  return site < it->first + XFRAME_CODE_SIZE ? it->second : nullptr;
}
bool Slot_At(const uint64_t* slots, uint64_t site, uint32_t* slot) {
  if (site < slots[0] || site >= slots[XFRAME_SLOTS]) return false;
  const uint64_t* after = std::upper_bound(slots, slots + XFRAME_SLOTS + 1, site);
  *slot = static_cast<uint32_t>(after - slots) - 1;
  return true;
}

// The miss stub that holds `site`: its index in the page's table.
bool Miss_At(const xframe* x, uint64_t site, uint32_t* index) {
  const xframe_miss* end = x->miss + x->misses;
  const xframe_miss* after =
      std::upper_bound(x->miss, end, site, [](uint64_t a, const xframe_miss& m) { return a < m.stub; });
  if (after == x->miss) return false;
  const xframe_miss* at = after - 1;
  const auto index_at = static_cast<uint32_t>(at - x->miss);
  if (site >= at->stub + at->size) return false;
  *index = index_at;
  return true;
}

}  // namespace

bool xframe_site_fixup(uint64_t site, int32_t* lag, uint32_t* refund, const uint8_t** spill) {
  static const auto kNone = [] {
    std::array<uint8_t, jitx::GPR_CACHE_COUNT> none{};
    none.fill(jitx::GPR_SPILL_NONE);
    return none;
  }();
  const xframe* x = Xframe_At(site);
  uint32_t slot = 0, miss = 0;
  if (!x) return false;
  if (Slot_At(x->slots, site, &slot)) {
    *lag = x->lag[slot];
    *refund = x->refund[slot];
    if (spill) *spill = x->spill[slot];
    return true;
  }
  if (!Miss_At(x, site, &miss)) return false;
  const xframe_miss& m = x->miss[miss];
  const bool careful = m.careful != 0;
  *lag = careful ? 0 : x->lag[m.slot];
  *refund = careful ? 0 : x->refund[m.slot];
  if (spill) *spill = careful ? kNone.data() : x->spill[m.slot];
  return true;
}

uint32_t xframe_site_fault_reason(uint64_t site) {
  const xframe* x = Xframe_At(site);
  uint32_t slot = 0, miss = 0;
  if (!x) return 0;
  if (Slot_At(x->slots, site, &slot)) return x->fault_reason[slot];
  if (Miss_At(x, site, &miss)) return x->fault_reason[x->miss[miss].slot];
  // The careful slots, built block by block.
  for (slot = 0; slot < XFRAME_SLOTS; ++slot)
    if (x->careful_slots[slot] && site >= x->careful_slots[slot] && site < x->careful_ends[slot])
      return x->fault_reason[slot];
  return 0;
}

uint64_t xframe_build(xframe* x) {
  jitx::Gpr_Cache_Enable(false);
  translate_flush_marks(nullptr);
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

  TranslateTarget target{s, g_processor, static_cast<int>(x->mode64)};
  target.slot_table = x->entry;
  target.page_pa = x->frame->pa;
  // The build's tables live on the heap: a page may be built on a job's
  // small stack.
  // (Not value-initialised: Slot_Facts writes every slot, and each table
  // below is written before it is read.)
  const auto facts = std::make_unique_for_overwrite<SlotFacts>();
  Slot_Facts(x, g_processor->instruction_table, 0, XFRAME_SLOTS - 1, facts.get());
  x->timing_epoch = InstrInfo_Timing_Epoch;
  // The region comes zeroed (Region_Take), tables and counts alike: only
  // what is not zero at the start is written here, so that the pages of
  // the tables a build may never need (the careful copy's, the inner
  // entries') are not brought in to hold zeros.
  for (uint32_t slot = 0; slot < XFRAME_SLOTS; ++slot) {
    for (uint8_t& gpr : x->spill[slot]) gpr = jitx::GPR_SPILL_NONE;
    x->block_first[slot] = static_cast<uint16_t>(slot);
  }
  // The reasons of faulting accesses go into the page's table.
  translate_record_fault_reasons(true);
  translate_runs_clear();

  // A self-checking page: every slot careful, each entered at its code.
  if (x->frame->self_checking) {
    Emit_Careful(x, &target, *facts, x->slots, 0, XFRAME_SLOTS - 1, nullptr, nullptr);
    translate_record_fault_reasons(false);
    for (uint32_t slot = 0; slot <= XFRAME_SLOTS; ++slot) x->entry[slot] = x->slots[slot];
    guest_fixups_resolve(x->slots);
    return sink_pos(s);
  }

  // A run whose shared probe misses goes on in the careful copy.
  translate_set_careful(x->careful_slots, &x->careful_missing);

  struct Tables {
    bool start[XFRAME_SLOTS];
    uint32_t last[XFRAME_SLOTS];  // the block's last slot, by slot
    // The jumps of the blocks' entries waiting for the out-of-line code: to
    // the careful copy, to the exit of a changed word and to the check of
    // the words, each with the block's first slot.
    std::vector<std::pair<uint64_t, uint32_t>> to_careful, to_changed, to_check;
    uint64_t careful_stub[XFRAME_SLOTS], changed_stub[XFRAME_SLOTS];
    // Where each block goes on after the check of its stamp, and the code
    // that checks its words in a new epoch (by first slot).
    uint64_t checked[XFRAME_SLOTS], check_stub[XFRAME_SLOTS];
    // Where a block's branch back to its start comes in (its budget
    // charge, after a loop's head), and a loop's head GPRs (none: not a
    // loop), by first slot.
    uint64_t back[XFRAME_SLOTS];
    uint8_t head[XFRAME_SLOTS][jitx::GPR_CACHE_COUNT];
    // The GPR plan of each slot of the block being emitted (Gpr_Cache_Plan
    // of the words after it), by the slot's place in the block.
    uint32_t plan[XFRAME_BLOCK_SLOTS][32];
    int64_t inner_budget[XFRAME_SLOTS];  // TranslateTarget's
    bool entered[XFRAME_SLOTS];          // inner slots a branch of an earlier block enters
    uint8_t breaks[XFRAME_SLOTS];        // the run plan's, by slot (translate_runs.h)
    int64_t back_slot[XFRAME_SLOTS];     // a block's branch back to its first slot (Loops_To_First), by first slot
  };
  const auto tables = std::make_unique_for_overwrite<Tables>();
  bool* start = tables->start;
  uint32_t* last = tables->last;
  auto& to_careful = tables->to_careful;
  auto& to_changed = tables->to_changed;
  // (About one of each per block, and a word check per two slots.)
  to_careful.reserve(XFRAME_SLOTS / 4);
  tables->to_check.reserve(XFRAME_SLOTS / 4);
  to_changed.reserve(XFRAME_SLOTS);
  uint64_t* careful_stub = tables->careful_stub;
  uint64_t* changed_stub = tables->changed_stub;
  uint64_t* check_stub = tables->check_stub;
  Block_Starts(x, page, *facts, start, x->inner, tables->entered);

  for (uint32_t slot = XFRAME_SLOTS; slot-- > 0;)
    last[slot] = slot + 1 == XFRAME_SLOTS || start[slot + 1] ? slot : last[slot + 1];
  // The page's shared lookups, planned once for all its blocks: nothing is
  // shared across a block start or an inner slot, and only loops share
  // them (elsewhere the code mostly runs once or twice, and a shared
  // lookup costs more to build than it saves).
  uint8_t* breaks = tables->breaks;
  for (uint32_t slot = 0; slot < XFRAME_SLOTS; ++slot) breaks[slot] = start[slot] || x->inner[slot] ? RUN_BREAK : 0;
  for (uint32_t first = 0; first < XFRAME_SLOTS; first = last[first] + 1) {
    tables->back_slot[first] = Loops_To_First(page, first, last[first]);
    if (tables->back_slot[first] < 0)
      for (uint32_t slot = first; slot <= last[first]; ++slot) breaks[slot] |= RUN_NONE_HERE;
  }
  if (x->mode64) translate_runs_plan(page, 0, XFRAME_SLOTS - 1, facts->crack, breaks);
  // Each slot's block, lag and refund, before any code: a branch reads
  // those of the inner target it jumps to.
  for (uint32_t slot = 0, block_first = 0; slot < XFRAME_SLOTS; ++slot) {
    if (start[slot]) block_first = slot;
    const uint32_t end = last[slot];
    x->block_first[slot] = static_cast<uint16_t>(block_first);
    x->block_last[slot] = static_cast<uint16_t>(end);
    // The block does not step the PC register where it is entered: it
    // stays on the first slot's instruction, 4 short of its PC + 4.
    x->lag[slot] = static_cast<uint8_t>(4 * (slot - block_first) + 4);
  }
  // The charge of the slots after each in its block, from the block's end.
  for (uint32_t slot = XFRAME_SLOTS; slot-- > 0;) {
    x->refund[slot] = slot == last[slot] ? 0 : x->refund[slot + 1] + facts->charge[slot + 1];
    tables->inner_budget[slot] = x->inner[slot] ? int64_t{x->refund[slot]} + facts->charge[slot] : -1;
  }
  target.inner_budget = tables->inner_budget;
  uint8_t loop_cr_set = 0;  // TranslateTarget's, for the block being emitted
  // Whether the slot before's code was its word's exit alone, and its word.
  bool exit_alone = false;
  uint32_t exit_alone_word = 0;
  // Whether the slot before was a nop of its block that changed nothing.
  bool nop_kept = false;
  target.block_first = x->block_first;
  jitx::Gpr_Cache_Joins_Clear();

  for (uint32_t slot = 0; slot < XFRAME_SLOTS; ++slot) {
    const uint32_t word = guest::ld32(page + 4 * slot);
    const uint32_t end = last[slot];
    const uint32_t block_first = x->block_first[slot];
    // Reached by a jump as well: what the slots before a block start left
    // in host registers is written back on the way in and not known here;
    // at an inner slot the cache joins that of the block's branches to it.
    if (start[slot]) {
      translate_forget_registers(s);
    } else if (x->inner[slot]) {
      translate_join_registers(s, slot, !Always_Branches(guest::ld32(page + 4 * (slot - 1))));
    }
    x->slots[slot] = sink_pos(s);
    if (start[slot]) {
      // A block may be entered from anywhere: nothing is known to be in
      // the GPR cache's registers.
      jitx::Gpr_Cache_Enable(true);
      x->entry[slot] = x->slots[slot];
      // The words are checked out of line unless the block's stamp is the
      // run's epoch; a branch of the block back to its start comes in
      // after this check (the run has checked them).
      jitx::Load64(s, X86_RAX, jit_field_epoch());
      Rax_Rip(s, 0x3B, &x->stamp[slot]);  // cmp rax, [rip + stamp]
      x86_jcc_to(s, 0x5, sink_pos(s));  // jne: check them
      tables->to_check.emplace_back(sink_pos(s) - 4, slot);
      tables->checked[slot] = sink_pos(s);
      // A loop keeps its head GPRs in the cache's registers from here, on
      // every pass.
      uint8_t* head = tables->head[slot];
      for (int i = 0; i < jitx::GPR_CACHE_COUNT; ++i) head[i] = jitx::GPR_SPILL_NONE;
      // Only where every slot of a pass keeps the cache: a form that
      // writes it back and drops it would leave the head's registers to be
      // written and loaded again on each pass.
      const int64_t back = tables->back_slot[slot];
      bool keeps_cache = back >= 0;
      for (int64_t k = slot; k <= back; ++k)
        keeps_cache = keeps_cache && translate_slot_keeps_cache(g_processor, guest::ld32(page + 4 * k),
                                                                facts->crack[k], facts->cycles[k],
                                                                facts->charge[k] != 1);
      if (keeps_cache) Loop_Head_Gprs(page, slot, end, head);
      // A block that branches back to its first slot is a loop with or
      // without head GPRs: its branch back charges the next pass itself.
      const bool loop = back >= 0;
      if (loop) {
        jitx::Gpr_Cache_Head(s, head);
      } else {
        jitx::Gpr_Cache_Head_Clear();
      }
      tables->back[slot] = sink_pos(s);
      const uint32_t charge_all = x->refund[slot] + facts->charge[slot];
      jitx::Alu_Imm(s, jitx::IMM_SUB, JIT_BUDGET, static_cast<int32_t>(charge_all), true);  // the block's slots
      x86_jcc_to(s, 0x6, sink_pos(s));  // jbe: too little budget
      to_careful.emplace_back(sink_pos(s) - 4, slot);
      // A loop whose every slot keeps the cache tests the byte-reversed
      // gates its slots rely on here, once for all its passes; where one
      // is shut it goes on in the careful copy.
      target.loop_gates = 0;
      if (loop && keeps_cache) {
        for (int64_t k = slot; k <= back; ++k)
          target.loop_gates |= reversed_slot_gate(g_processor, guest::ld32(page + 4 * k), facts->crack[k]);
        if (target.loop_gates) {
          std::vector<uint64_t> shut;
          emit_reversed_head_gates(s, g_processor, target.loop_gates, &shut);
          for (const uint64_t field : shut) to_careful.emplace_back(field, slot);
        }
      }
      target.loop_first = slot;
      // The code each pass runs starts on a 32-byte boundary (the nops
      // before it run once, where the loop is entered): where it falls in
      // the decoder's windows otherwise moves with every change of the
      // code before it.
      if (loop) Pad_To(s, 32);
      target.loop_body = loop ? sink_pos(s) : 0;
      target.loop_charge = charge_all;
      loop_cr_set = loop ? Loop_Cr_Set(page, slot, static_cast<uint32_t>(back)) : 0;
      Plan_Block(page, slot, end, tables->plan, loop ? head : nullptr);
    }
    translate_set_slot_state(x->lag[slot], x->refund[slot]);
    // (Address_Only_Slot reads no plan.)
    const bool address_only = Address_Only_Slot(x, *facts, slot);
    // The word of the slot before again, inside the block, where that
    // slot's code was its exit alone and nothing was noted since: its
    // exit again, without the plan, which it would drop unread.
    const bool again = !address_only && exit_alone && word == exit_alone_word && !start[slot] &&
                       !x->inner[slot] && !facts->pc_trigger[slot] && translate_exit_unknown_again_holds();
    exit_alone = false;
    if (!again) jitx::Gpr_Cache_Plan_Set(tables->plan[slot - block_first]);
    // The fields a pass sets first, while every slot of the block so far
    // has run its own form.
    target.loop_cr_set = loop_cr_set;
    if (address_only) {
      // No code: a site in the slot's place is the next slot's.
      for (int i = 0; i < jitx::GPR_CACHE_COUNT; ++i) x->spill[slot][i] = jitx::GPR_SPILL_NONE;
      nop_kept = false;
    } else if (nop_kept && word == kNopWord && !start[slot] && !x->inner[slot] && !facts->pc_trigger[slot]) {
      // A nop right after a nop of its block that changed nothing (most of
      // the padding between functions): the same again, its nop byte.
      exit_alone_word = word;
      sink_emit1(s, 0x90);
    } else {
      translate_take_no_effect();
      if (!Emit_Slot_Body(x, &target, *facts, slot, word, true, again, &exit_alone, &nop_kept)) loop_cr_set = 0;
      exit_alone_word = word;
      // Every slot has code of its own (a nop where the instruction needs
      // none), so that each slot's code starts after the one before it,
      // but for one whose instruction changes nothing that the block
      // knows of, where no jump enters (its place is the next slot's).
      const bool no_effect = translate_take_no_effect() && !x->inner[slot] && x->block_first[slot] != slot;
      if (sink_pos(s) == x->slots[slot] && !no_effect) sink_emit1(s, 0x90);
      // (The nop repeated is that byte alone.)
      nop_kept = nop_kept && sink_pos(s) == x->slots[slot] + 1;
    }
    target.loop_cr_set = 0;
    // On to the next block with the PC register on this slot's successor.
    if (slot == end) {
      translate_set_slot_state(0, 0);
      x86_add_imm32(s, JIT_PC, static_cast<uint32_t>(x->lag[slot]), true);
    }
    x->current += 4;
  }
  translate_forget_registers(s);
  translate_runs_clear();
  jitx::Gpr_Cache_Enable(false);
  jitx::Gpr_Cache_Head_Clear();
  translate_set_slot_state(0, 0);
  x->slots[XFRAME_SLOTS] = sink_pos(s);
  x->entry[XFRAME_SLOTS] = x->slots[XFRAME_SLOTS];
  emit_chain(s, static_cast<int>(x->mode64));
  Emit_Misses(x, false);
  translate_set_careful(nullptr, nullptr);

  translate_record_fault_reasons(false);

  // The careful copy is built when a run first needs it: until then its
  // slots' jumps go here, which leaves with exit limit at the slot entered
  // and asks turbo_run for the copy.
  x->careful_missing = sink_pos(s);
  {
    x86_insn want = x86_insn_mem(0xC7, 0, JIT_THREAD, jit_field_careful_wanted(), false);  // mov dword [rbx + wanted], 1
    x86_emit(&want, s);
    x86_imm32(s, 1);
    x86_add_imm32(s, JIT_PC, 4, true);
    x86_add_imm32(s, JIT_BUDGET, static_cast<uint32_t>(-1), true);
    emit_exit(s, JIT_EXIT_LIMIT);
  }
  // A block entered with too little budget runs careful from its first
  // slot: the charge of the entry taken back (the PC register is still on
  // the slot, as the careful copy takes it).
  for (uint32_t slot = 0; slot < XFRAME_SLOTS; ++slot) {
    x->careful_jump[slot] = 0;
    if (!start[slot]) {
      // Entered after its first slot, a block runs careful at once (those
      // slots check their own words); the copy is asked for with the PC
      // register on the slot, as the entry finds it.
      x->entry[slot] = x->careful_missing;
      if (tables->entered[slot]) {
        // The entry stub of an inner slot that a branch of an earlier block
        // enters (xframe.h): first the PC register from the slot onto its
        // block's first slot (a careful slot's branch), then what the
        // block's entry does for the slot.
        const uint32_t first = x->block_first[slot];
        const auto ahead = static_cast<int32_t>(4 * (slot - first));
        const auto budget = static_cast<uint32_t>(tables->inner_budget[slot]);
        x->inner_entry[slot] = sink_pos(s);
        x86_add_imm32(s, JIT_PC, static_cast<uint32_t>(-ahead), true);
        tables->back[slot] = sink_pos(s);
        jitx::Load64(s, X86_RAX, jit_field_epoch());
        Rax_Rip(s, 0x3B, &x->stamp[first]);  // cmp rax, [rip + stamp]
        x86_jcc_to(s, 0x5, sink_pos(s));  // jne: check the block's words
        const uint64_t to_check = sink_pos(s) - 4;
        const uint64_t checked = sink_pos(s);
        jitx::Alu_Imm(s, jitx::IMM_SUB, JIT_BUDGET, static_cast<int32_t>(budget), true);  // the slots from this one on
        x86_jcc_to(s, 0x6, sink_pos(s));  // jbe: too little budget
        const uint64_t to_low = sink_pos(s) - 4;
        // The slot's code holds the GPRs of its join in the cache's
        // registers; here every field is up to date.
        uint8_t join[jitx::GPR_CACHE_COUNT];
        jitx::Gpr_Cache_Join_Gprs(slot, join);
        for (int i = 0; i < jitx::GPR_CACHE_COUNT; ++i)
          if (join[i] != jitx::GPR_SPILL_NONE) jitx::Load64(s, jitx::GPR_CACHE_REGS[i], jitx::Gpr_Read_Disp(join[i]));
        x86_jmp_to(s, x->slots[slot]);
        // Too little budget: the careful copy from this slot, the PC
        // register on it, as an entry here finds it.
        jitx::Patch32(to_low, sink_pos(s));
        x86_add_imm32(s, JIT_BUDGET, budget, true);
        x86_add_imm32(s, JIT_PC, static_cast<uint32_t>(ahead), true);
        Jmp_Rip(s, &x->entry[slot]);
        // A new epoch: the block's words, then its stamp.
        jitx::Patch32(to_check, sink_pos(s));
        Emit_Word_Checks(s, page, first, last[first], slot, &to_changed);
        jitx::Load64(s, X86_RAX, jit_field_epoch());
        Rax_Rip(s, 0x89, &x->stamp[first]);  // mov [rip + stamp], rax
        x86_jmp_to(s, checked);
        // A changed word: exit xflush before this slot's instruction, which
        // has taken one cycle so far.
        changed_stub[slot] = sink_pos(s);
        translate_set_slot_state(x->lag[slot], 0);
        x86_add_imm32(s, JIT_BUDGET, static_cast<uint32_t>(-1), true);
        emit_exit(s, JIT_EXIT_XFLUSH);
        translate_set_slot_state(0, 0);
      }
      continue;
    }
    careful_stub[slot] = sink_pos(s);
    // A loop comes here with its head GPRs pending in the cache's
    // registers (from its entry they equal their fields).
    for (int i = 0; i < jitx::GPR_CACHE_COUNT; ++i)
      if (tables->head[slot][i] != jitx::GPR_SPILL_NONE)
        jitx::Store64(s, jitx::Gpr_Read_Disp(tables->head[slot][i]), jitx::GPR_CACHE_REGS[i]);
    x86_add_imm32(s, JIT_BUDGET, x->refund[slot] + facts->charge[slot], true);
    x86_jmp_to(s, x->careful_missing);
    x->careful_jump[slot] = sink_pos(s) - 4;
    // A changed word seen where the block was entered (before its budget
    // charge): exit xflush before its first slot's instruction, which has
    // taken one cycle so far.
    changed_stub[slot] = sink_pos(s);
    translate_set_slot_state(x->lag[slot], 0);
    x86_add_imm32(s, JIT_BUDGET, static_cast<uint32_t>(-1), true);
    emit_exit(s, JIT_EXIT_XFLUSH);
    translate_set_slot_state(0, 0);
    // The block's words checked in a new epoch: unchanged, the stamp
    // takes the epoch and the block goes on.
    check_stub[slot] = sink_pos(s);
    Emit_Word_Checks(s, page, slot, last[slot], slot, &to_changed);
    jitx::Load64(s, X86_RAX, jit_field_epoch());
    Rax_Rip(s, 0x89, &x->stamp[slot]);  // mov [rip + stamp], rax
    x86_jmp_to(s, tables->checked[slot]);
  }
  for (const auto& [field, slot] : tables->to_check) jitx::Patch32(field, check_stub[slot]);
  for (const auto& [field, slot] : to_careful) jitx::Patch32(field, careful_stub[slot]);
  for (const auto& [field, slot] : to_changed) jitx::Patch32(field, changed_stub[slot]);
  guest_fixups_resolve(x->slots, tables->back);
  x->current = reinterpret_cast<uint64_t>(page) + 4 * XFRAME_SLOTS;
  return sink_pos(s);
}

int xframe_build_careful(xframe* x, uint64_t pc) {
  if (!x || !x->careful_missing || !g_processor || x->timing_epoch != InstrInfo_Timing_Epoch) return 0;
  const uint32_t first = x->block_first[(pc >> 2) & 0x3FF], last = x->block_last[first];
  if (x->careful_slots[first]) return 0;
  if (mprotect(x, kBuiltPart, PROT_READ | PROT_WRITE) != 0) return 0;
  const auto start = std::chrono::steady_clock::now();
  CodeSink* s = &x->sink;
  TranslateTarget target{s, g_processor, static_cast<int>(x->mode64)};
  target.slot_table = x->entry;
  target.page_pa = x->frame->pa;
  translate_runs_clear();
  translate_record_fault_reasons(true);
  {
    // Quiet: the page's build has said what it has to say.
    const int turbox = DebugFlag_Level[DEBUG_TURBOX];
    DebugFlag_Level[DEBUG_TURBOX] = 0;
    // (The build reads the facts of these slots only.)
    const auto facts = std::make_unique_for_overwrite<SlotFacts>();
    Slot_Facts(x, g_processor->instruction_table, first ? first - 1 : 0, last, facts.get());
    Emit_Careful(x, &target, *facts, x->careful_slots, first, last, x->careful_ends, x->slots);
    DebugFlag_Level[DEBUG_TURBOX] = turbox;
  }
  translate_record_fault_reasons(false);
  {
    // The careful slots' branches to an inner target of their block go to
    // its careful code (the block's own code takes the PC register on the
    // block's first slot), those to an inner slot of another block to its
    // entry stub.
    const auto code = std::make_unique_for_overwrite<uint64_t[]>(XFRAME_SLOTS + 1);
    for (uint32_t slot = 0; slot <= XFRAME_SLOTS; ++slot) code[slot] = x->slots[slot];
    for (uint32_t slot = 0; slot < XFRAME_SLOTS; ++slot)
      if (x->inner_entry[slot]) code[slot] = x->inner_entry[slot];
    for (uint32_t slot = first; slot <= last; ++slot)
      if (x->inner[slot]) code[slot] = x->careful_slots[slot];
    guest_fixups_resolve(code.get());
  }
  jitx::Patch32(x->careful_jump[first], x->careful_slots[first]);
  for (uint32_t slot = first + 1; slot <= last; ++slot) x->entry[slot] = x->careful_slots[slot];
  g_counters.build_nanoseconds += static_cast<uint64_t>(
      std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - start).count());
  if (!Protect_Built(x)) {
    WARNING(1, "xframe_new: the code of 0x%016llX cannot be made executable; the page runs the slow way",
            static_cast<ull>(x->frame->pa));
    return -1;
  }
  return 1;
}

void xframe_free(xframe* x) {
  if (!x) return;
  if (DebugFlag_Level[DEBUG_TURBO] > 0)
    DEBUG_MESSAGE("TURBO", nullptr, nullptr, "xframe_free : ma = 0x%llx, xpc = 0x%llx, mode = %s",
                  static_cast<ull>(reinterpret_cast<uint64_t>(x->frame ? x->frame->host_page : nullptr)),
                  static_cast<ull>(reinterpret_cast<uint64_t>(x->code)), x->mode64 ? "64bit" : "32bit");
  jit_code_region_remove(reinterpret_cast<uint64_t>(x->code));
  Xframes().erase(reinterpret_cast<uint64_t>(x->code));
  Region_Give(x);
  ++g_counters.freed_xflush;
}

void Xframe_FillHooks() {
  Emat_Hooks.turbo.frame_new = Hook_New;
  Emat_Hooks.turbo.frame_free = Hook_Free;
}
