#include "zem/turbo/spu_xframe.h"

#include <sys/mman.h>

#include <cstring>

#include "common/emat/emat.h"
#include "common/processor/core/emitter/emitter.h"
#include "common/turbo/dis_x86_64.h"
#include "common/utils/debug_flags.h"
#include "common/utils/guest_endian.h"
#include "common/utils/sim_error.h"
#include "zem/apu/apusim/ls_stats.h"
#include "zem/apu/apusim/spu_decode.h"
#include "zem/apu/apusim/spu_state.h"
#include "zem/apu/apusim/spu_step.h"
#include "zem/turbo/spu_emit.h"
#include "zem/turbo/spu_xlate.h"
#include "zem/chip/zem_hooks.h"

using namespace spu_emit;

static_assert(sizeof(spu_xframe) == 1056832, "a frame is one mapping of its slot table, header and code");

SpuExitStubs spu_exit_stubs;

namespace {

using ull = unsigned long long;
using FrameEntry = uint32_t (*)(APU_t* apu, uint64_t slot_entry, uint32_t budget);

constexpr int kSaved[] = {X86_RBP, X86_RBX, X86_R12, X86_R13, X86_R14, X86_R15};

void ExitWith(CodeSink* s, uint32_t code) { MovMemImm32(s, X86_RBX, kExit, code); }

}  // namespace

void spu_xframe_prologue(spu_xframe* x) {
  CodeSink* s = &x->sink;
  // Entry: (state, slot entry, budget) in rdi, rsi, edx.
  for (int r : kSaved) x86_push(s, r);
  RR(s, 0x8B, X86_RBX, X86_RDI, true);         // mov rbx, rdi
  RR(s, 0x8B, X86_RDI, X86_RDX, false);        // mov edi, edx
  RM(s, 0x8B, X86_R8, X86_RBX, kLimit, false);  // mov r8d, limit
  // No guest value reaches past the local store or the frame table.
  x86_and_imm32(s, X86_R8, SPU_LS_BYTES - 1, false);
  RR(s, 0x8B, X86_R9, X86_RSI, true);          // mov r9, rsi
  RM(s, 0x8B, X86_RSI, X86_RBX, kPc, false);    // mov esi, pc
  x86_jmp_reg(s, X86_R9);

  // A: the pc exit.
  spu_exit_stubs.pc_exit = sink_pos(s);
  RM(s, 0x89, X86_RSI, X86_RBX, kPc, false);    // mov pc, esi
  RR(s, 0x8B, X86_RAX, X86_RDI, false);         // mov eax, edi
  for (int i = 5; i >= 0; --i) x86_pop(s, kSaved[i]);
  x86_ret(s);

  // B: not translated; the instruction's budget unit and pc given back.
  spu_exit_stubs.untranslated = sink_pos(s);
  RR(s, 0xFF, 0, X86_RDI, false);               // inc edi
  Imm8(s, 0x83, 0, X86_RSI, -4, false);         // add esi, -4
  RR(s, 0x21, X86_R8, X86_RSI, false);          // and esi, r8d
  ExitWith(s, SPU_XEXIT_UNTRANSLATED);
  spu_jmp_pc_exit(s, spu_exit_stubs.pc_exit);

  // C: the budget is used up.
  spu_exit_stubs.budget = sink_pos(s);
  ExitWith(s, SPU_XEXIT_BUDGET);
  spu_jmp_pc_exit(s, spu_exit_stubs.pc_exit);

  // D: the instruction word changed; rax holds its address.
  spu_exit_stubs.changed = sink_pos(s);
  ExitWith(s, SPU_XEXIT_CHANGED);
  RM(s, 0x89, X86_RAX, X86_RBX, kChanged, true);  // mov changed, rax
  spu_jmp_pc_exit(s, spu_exit_stubs.pc_exit);
}

void spu_xframe_preamble(spu_xframe* x, uint64_t word_address, uint32_t word) {
  const bool last = ((word_address - x->page) >> 2) == SPU_XFRAME_SLOTS - 1;
  CodeSink* s = &x->sink;
  x86_mov_imm64(s, X86_RAX, word_address);
  // cmp dword [rax], the word as it lies in the local store.
  sink_emit1(s, 0x81);
  sink_emit1(s, 0x38);
  uint8_t stored[4];
  guest::st32(stored, word);
  uint32_t raw;
  std::memcpy(&raw, stored, 4);
  x86_imm32(s, raw);
  x86_jcc_to(s, X86_CC_NE, spu_exit_stubs.changed);
  Imm8(s, 0x83, 7, X86_RDI, 1, false);          // cmp edi, 1
  x86_jcc_to(s, X86_CC_L, spu_exit_stubs.budget);
  Imm8(s, 0x83, 0, X86_RSI, 4, false);  // add esi, 4
  // Frames run under masks of whole pages from word-aligned pcs (the entry
  // and every branch align them): only the last slot's step can leave the
  // page and wrap under the mask.
  if (last) {
    RR(s, 0x21, X86_R8, X86_RSI, false);  // and esi, r8d
    x86_and_imm32(s, X86_RSI, 0xfffffffcu, false);
  }
  Imm8(s, 0x83, 0, X86_RDI, -1, false);         // add edi, -1
  spu_xmm_reset();
}

bool spu_xframe_build(spu_xframe* x) {
  CodeSink* s = &x->sink;
  spu_xframe_prologue(x);
  x->cursor = x->page;
  for (uint32_t slot = 0; slot < SPU_XFRAME_SLOTS; ++slot) {
    const uint32_t word = guest::ld32(reinterpret_cast<const uint8_t*>(x->cursor));
    const SPU_InsnDesc* desc = SPU_Decode(word);
    x->slot[slot] = sink_pos(s);
    spu_xframe_preamble(x, x->cursor, word);
    spu_xlate_insn(x, word, desc ? desc->opcode : 0, x->cursor, slot);
    x->cursor += 4;
  }
  x->code_end = sink_pos(s);
  spu_jmp_pc_exit(s, spu_exit_stubs.pc_exit);
  if (DebugFlag_IsOn(DEBUG_TURBOX)) spu_xframe_dump(x);
  // A sink that reached its end dropped code: the frame is not run.
  return s->remaining > 0;
}

void spu_xframe_dump(const spu_xframe* x) {
  const char* rule = "==========================================================";
  MESSAGE("%s\n", rule);
  MESSAGE("   spu frame ma = %llx\n", static_cast<ull>(x->page));
  MESSAGE("%s\n", rule);
  x86dis_range(reinterpret_cast<uint64_t>(x->code), x->slot[0]);
  for (uint32_t slot = 0; slot < SPU_XFRAME_SLOTS; ++slot) {
    const uint64_t address = x->page + 4 * slot;
    char name[64];
    spu_insn_name(guest::ld32(reinterpret_cast<const uint8_t*>(address)), name, sizeof name);
    MESSAGE("%s%llx : %s%s\n", "", static_cast<ull>(address), name, " -->");
    x86dis_range(x->slot[slot], slot + 1 < SPU_XFRAME_SLOTS ? x->slot[slot + 1] : x->code_end);
  }
}

spu_xframe* spu_xframe_new(uint8_t* page) {
  auto* x = static_cast<spu_xframe*>(emat_map("spu_xframe_new", sizeof(spu_xframe), PROT_READ | PROT_WRITE, 0, nullptr));
  if (!x) return nullptr;
  x->size = sizeof(spu_xframe);
  x->page = reinterpret_cast<uint64_t>(page);
  x->check = 1;
  sink_init(&x->sink, x->code, SPU_XFRAME_CODE_SIZE);
  if (DebugFlag_IsOn(DEBUG_TURBO))
    DEBUG_MESSAGE("TURBO", nullptr, nullptr, "spu_xframe_new : ma = %llx", static_cast<ull>(x->page));
  if (!spu_xframe_build(x)) {
    emat_unmap(x, sizeof(spu_xframe));
    return nullptr;
  }
  // Written as data, run as code: never both at once.
  if (mprotect(x, sizeof(spu_xframe), PROT_READ | PROT_EXEC) != 0) {
    WARNING(1, "spu_xframe_new: the frame of %llx cannot be made executable; the page runs on the interpreter",
            static_cast<ull>(x->page));
    emat_unmap(x, sizeof(spu_xframe));
    return nullptr;
  }
  return x;
}

void spu_xframe_free(spu_xframe* x) {
  if (!x) return;
  if (DebugFlag_IsOn(DEBUG_TURBO))
    DEBUG_MESSAGE("TURBO", nullptr, nullptr, "spu_xframe_free : ma = 0x%llx, xpc = 0x%llx", static_cast<ull>(x->page),
                  static_cast<ull>(reinterpret_cast<uint64_t>(x->code)));
  emat_unmap(x, x->size);
}

uint32_t spu_xframe_run(spu_xframe* x, APU_t* apu, uint32_t pc, uint32_t budget) {
  apu->pc = pc;
  const auto entry = reinterpret_cast<FrameEntry>(reinterpret_cast<uint64_t>(x->code));
  return entry(apu, x->slot[(pc >> 2) & (SPU_XFRAME_SLOTS - 1)], budget);
}

bool SPU_TurboMayRun(const APU_t* apu) {
  // Straight-line code falls from one slot into the next: only a mask of
  // whole pages inside the local store keeps pc + 4 there.
  const uint32_t mask = apu->lslr;
  if (mask > SPU_LS_BYTES - 1 || mask < 0xfff || (mask & (mask + 1)) != 0) return false;
  if (apu->chan_pending || apu->npc_altered || (apu->single_step & 1)) return false;
  if (apu->break_count || apu->mem_breaks || apu->pending_ls_break || apu->verbose || apu->pipeline.perf_paused)
    return false;
  if (apu->step != SPU_InstructionStep && apu->step != SPU_FastStep) return false;
  // Frames count the local-store statistics into buckets of the whole
  // local store (the interpreter's first step makes them).
  if (!apu->ls_stats.buckets ||
      apu->ls_stats.bucket_count < static_cast<int32_t>(SPU_LS_BYTES / LS_STAT_BUCKET_BYTES))
    return false;
  // The interpreter takes a pending interrupt after its next instruction.
  if ((apu->interrupts_enabled & 1) && apu->channel[0].count != 0) return false;
  if (DebugFlag_IsOn(DEBUG_SPU_INSTRUCTION) || DebugFlag_IsOn(DEBUG_TRACE_SPU) || DebugFlag_IsOn(DEBUG_TRACEX_SPU))
    return false;
  return !Emitter_Tag_Enabled(SPU_TAG_APU_INST) && !Emitter_Tag_Enabled(SPU_TAG_SPU_LOAD) &&
         !Emitter_Tag_Enabled(SPU_TAG_SPU_STORE);
}

uint32_t SPU_TurboRun(APU_t* apu, uint32_t budget) {
  if (!budget || !SPU_TurboMayRun(apu)) return budget;
  const uint32_t mask = apu->lslr & (SPU_LS_BYTES - 1);
  const uint32_t pc = apu->pc & mask & ~3u;
  apu->xlate_exit = SPU_XEXIT_PC;
  const uint32_t page = pc >> 12;
  if (!apu->xframes[page]) apu->xframes[page] = spu_xframe_new(&apu->ls[page << 12]);
  auto* frame = static_cast<spu_xframe*>(apu->xframes[page]);
  if (!frame) return budget;
  const uint32_t left = spu_xframe_run(frame, apu, pc, budget);
  if (left != 0 && apu->xlate_exit == SPU_XEXIT_CHANGED) {
    const uint32_t now = (apu->pc & mask) >> 12;
    spu_xframe_free(static_cast<spu_xframe*>(apu->xframes[now]));
    apu->xframes[now] = nullptr;
  }
  return left;
}

void SPU_TurboRelease(APU_t* apu) {
  for (void*& frame : apu->xframes) {
    spu_xframe_free(static_cast<spu_xframe*>(frame));
    frame = nullptr;
  }
}

void SpuTurbo_FillHooks() {
  Zem_Hooks.spu_turbo.run = SPU_TurboRun;
  Zem_Hooks.spu_turbo.release = SPU_TurboRelease;
}
