// SPU TURBO mode: each 4 KB page of an SPU's local store translated into
// x86-64 host code, a frame, that works directly on the SPU state.
//
// Inside frame code rbx holds the SPU state, esi the SPU pc (already past
// the current instruction once its preamble has run), edi the instruction
// budget left, r8d the local-store limit mask clamped to the local store,
// rax the address of the instruction word being checked; r9 to r11 and
// xmm8 to xmm15 are the instructions' scratch. A frame is entered as a
// System V function of (SPU state, slot entry, budget) and returns the
// budget left, the reason in the state's xlate_exit.
#pragma once

#include <cstdint>

#include "common/turbo/code_sink.h"
#include "zem/apu/apu_record.h"

constexpr int SPU_XFRAME_SLOTS = 1024;
constexpr uint64_t SPU_XFRAME_CODE_SIZE = 1u << 20;

// Exit codes in APU_t::xlate_exit.
enum SpuXframeExit : uint32_t {
  SPU_XEXIT_BUDGET = 3,       // the budget ran out; pc at the next instruction
  SPU_XEXIT_UNTRANSLATED = 22,  // pc at an instruction the frames do not run
  SPU_XEXIT_CHANGED = 35,     // pc at an instruction changed since translation
  SPU_XEXIT_PC = 44,          // no reason: the run fell off its page
};

struct spu_xframe {
  uint64_t slot[SPU_XFRAME_SLOTS];  // host code of each instruction, preamble first
  uint64_t code_end;                // just after slot 1023's code
  uint64_t size;                    // of the whole mapping
  uint64_t page;                    // host address of the local-store page
  uint32_t check;                   // 1: every instruction checks its word
  uint64_t cursor;                  // the word being translated
  CodeSink sink;
  uint8_t code[SPU_XFRAME_CODE_SIZE];
};

// The exit stubs of the frame built last, which the translations jump to.
struct SpuExitStubs {
  uint64_t pc_exit;       // A: stores pc, returns the budget left
  uint64_t untranslated;  // B: gives the instruction back, exit 22
  uint64_t budget;        // C: exit 3
  uint64_t changed;       // D: exit 35 with the word's address
};
extern SpuExitStubs spu_exit_stubs;

// A new, translated frame of the page at that host address; none when the
// mapping cannot be had or made executable (the page then runs on the
// interpreter).
spu_xframe* spu_xframe_new(uint8_t* page);
void spu_xframe_free(spu_xframe* frame);
// Runs the frame from the slot of pc; gives the budget left.
uint32_t spu_xframe_run(spu_xframe* frame, APU_t* apu, uint32_t pc, uint32_t budget);
// Emits the entry, the stubs and every slot into the frame's sink; false
// when the code did not fit.
bool spu_xframe_build(spu_xframe* frame);
// The entry sequence and the four exit stubs.
void spu_xframe_prologue(spu_xframe* frame);
// The check, budget test and pc step before the instruction at `word_address`.
void spu_xframe_preamble(spu_xframe* frame, uint64_t word_address, uint32_t word);
// The frame dump of the TURBOX flag.
void spu_xframe_dump(const spu_xframe* frame);

// The advance job's mode-2 run: frames from the SPU's pc for at most budget
// instructions (made on first use of a page, freed when found changed);
// gives the budget left, the whole budget when the SPU may not run
// translated now.
uint32_t SPU_TurboRun(APU_t* apu, uint32_t budget);
// Whether nothing the interpreter does per instruction is asked for beyond
// what frames do: breakpoints, single steps, traces, records, a pending
// interrupt, channel stall or pc change.
bool SPU_TurboMayRun(const APU_t* apu);
// Frees every frame of the SPU.
void SPU_TurboRelease(APU_t* apu);

void SpuTurbo_FillHooks();
