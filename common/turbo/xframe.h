// Translated pages (xframes): one 4 KB guest page translated for one
// execution mode into a region that holds the slot table, the header and a
// 1 MB buffer of host code. The code buffer starts with the 24-byte head
// record (the trampoline entry of the frame's mode, the xframe's address,
// 0); the slots' code follows in slot order, then the fall-through tail
// that chains to the next page. The region is writable while it is built
// and read and execute only afterwards.
//
// A page that does not check itself is built in straight-line blocks:
// runs of slots that end at a branch (or another instruction that ends a
// block; a relative conditional branch, a conditional bclr or bcctr, that
// does not link leaves the block only when taken), before a slot an
// in-page branch reaches (but a slot a branch of the same block, or a
// plain b or bc of an earlier block, reaches forward: see inner_entry
// below), around an instruction
// of several cycles whose code may leave, and after at most XFRAME_BLOCK_SLOTS slots. A block
// charges the budget for all its slots where it is entered (all the cycles
// of a multiply or divide it holds, one for each other slot), and checks its
// guest words there once in each epoch of word checks (jit.h: a new one at
// each entry of a run and at each callout; in between, translated code
// cannot change a page that is not self-checking: its stores into one
// fault), out of line. Its slots do not step the PC register: it holds the
// guest PC of the block's first slot throughout, so in slot k of a block it
// is the guest PC + 4 less the slot's lag (4 for the slot and for each
// slot before it in the block), and the budget is short of the
// slot's refund (the charge of the slots after it). Every exit adds both back, so the
// thread sees the state an instruction-by-instruction run leaves. A block
// entered with less budget than it charges runs the careful copy of the
// block instead (built the first time a run needs it), whose slots each
// step the PC, charge one cycle and check their word (the form every slot
// of a self-checking page has), as does a block entered after its first
// slot (by an indirect branch, the chain or the entry).
#pragma once

#include <cstdint>

#include "common/turbo/code_sink.h"
#include "common/turbo/translate_emit.h"

struct MemoryMap;
struct ProcessorState;
struct frame_s;

constexpr uint32_t XFRAME_SLOTS = 1024;
constexpr uint64_t XFRAME_CODE_SIZE = 0x100000;
constexpr uint32_t XFRAME_BLOCK_SLOTS = 32;

// A stub that calls a lookup routine on a miss (translate_insn.h): its
// address, bytes, slot, and whether it is the careful copy's (whose slots
// have no lag or refund).
struct xframe_miss {
  uint64_t stub;
  uint16_t slot;
  uint8_t careful;
  uint8_t size;
};

struct xframe {
  // Where a run enters slot k with the PC register on its instruction (the
  // entry, the chain and the in-page indirect branches jump through it):
  // the slot's own code at the start of a block, else the slot of the
  // careful copy. The chain reads it at offset 0.
  uint64_t entry[XFRAME_SLOTS + 1];
  // Code of each slot (an addi a block leaves out has none: its place is
  // the next slot's); [1024] the end of the last slot's code.
  uint64_t slots[XFRAME_SLOTS + 1];
  // The tables every build writes come first, one after the other, and the
  // header after them: a build brings in as few fresh pages as it can.
  uint8_t lag[XFRAME_SLOTS];  // of each slot's code (0 in the careful copy)
  // 1: a slot inside its block (not its first) that a relative branch
  // reaches forward; a branch of the block jumps to the slot's code (or,
  // in the careful copy, to its careful code).
  uint8_t inner[XFRAME_SLOTS];
  uint8_t fault_reason[XFRAME_SLOTS];  // the exit of a faulting access of the slot (0: none)
  uint16_t block_first[XFRAME_SLOTS], block_last[XFRAME_SLOTS];  // each slot's block
  uint32_t refund[XFRAME_SLOTS];
  // The GPRs the GPR cache's registers hold and their fields lack where
  // the slot's access may fault or its lookup leave, by cache register
  // (0xFF: none): the exit writes them back (translate_emit.h).
  uint8_t spill[XFRAME_SLOTS][jitx::GPR_CACHE_COUNT];
  uint64_t careful_jump[XFRAME_SLOTS];       // the rel32 fields of the blocks' jumps into it (0: none)
  uint64_t careful_missing;                  // where a run asks for it while it is not built
  uint32_t misses;
  uint64_t size;                     // bytes of the region
  frame_s* frame;                    // the owning frame
  uint64_t current;                  // host address of the guest word being translated
  MemoryMap* owner;                  // the memory map (and through it the MCM) of the frame
  CodeSink sink;                     // over the code buffer
  uint32_t wide;                     // 1: guest registers read and written as 64-bit values
  uint32_t mode64;                   // 1: a frame of 64-bit mode (MSR[SF] set)
  uint64_t timing_epoch;             // the instruction records' timing it was built for
  // The lookups' miss stubs, by increasing address: the first copy's after
  // the page's tail, each careful block's after its code.
  xframe_miss miss[2 * XFRAME_SLOTS];
  // What the careful copy and the inner branches write, when they do.
  uint64_t careful_slots[XFRAME_SLOTS + 1];  // the careful copy's code of each slot (0: not built)
  uint64_t careful_ends[XFRAME_SLOTS];       // where each one ends
  // Of an inner slot that a plain b or bc (no link) of an earlier block of
  // the page reaches: its entry stub as the careful copies' branches take
  // it, with the PC register on the slot (0: none). The stub does what a
  // block's entry does for the slot: the check of the block's stamp (its
  // words checked in a new epoch), the charge of the slots from the slot
  // to the block's end (the careful copy, entry[slot], where the budget is
  // too little), then the slot's code with the PC register on the block's
  // first slot and the GPRs that code holds in the cache's registers
  // loaded from their fields. The fast code's branches come in after the
  // stub's first instruction, with the PC register on the block's first
  // slot already.
  uint64_t inner_entry[XFRAME_SLOTS];
  alignas(64) uint8_t code[XFRAME_CODE_SIZE];
  // The epoch (ThreadState::jit.epoch) in which each block's words were
  // last found unchanged, by its first slot. These two pages, the region's
  // last, stay writable: the rest is opened and closed in one piece.
  alignas(4096) uint64_t stamp[XFRAME_SLOTS];
};
// (A slot's lag is at most a block's slots' bytes.)
static_assert(4 * XFRAME_BLOCK_SLOTS <= 0xFF);

// The counters of made and freed xframes, and the host time spent
// building them (which printing leaves alone: the benchmark reads it).
struct XframeCounters {
  uint64_t made;          // by xframe_new
  uint64_t freed_xflush;  // by xframe_free, their code flushed
  uint64_t freed_tlbie;   // by a tlbie
  uint64_t build_nanoseconds;
};
XframeCounters& xframe_counters();

// "===== xframe ======" and each nonzero counter, which printing resets.
void xframe_print_stats();

// Translates the frame's page for the mode; none when it cannot be built
// or made executable (the page then runs the slow way).
xframe* xframe_new(MemoryMap* owner, frame_s* frame, int wide, int mode64);
// Emits the head record and the 1024 slots, then the tail; returns the
// sink position after the code.
uint64_t xframe_build(xframe* x);
// Emits the careful copy of the block of the slot at `pc` of a page built
// in blocks, which a run asked for (its jit.careful_wanted): 1 built, 0
// nothing to build (built already, a self-checking page, or code of other
// instruction costs), -1 when the code cannot be made executable again
// (the caller drops the page).
int xframe_build_careful(xframe* x, uint64_t pc);
// Drops the xframe (none: nothing): its region is kept, neither writable
// nor executable, for a later xframe_new while few are kept, else unmapped.
void xframe_free(xframe* x);
// 1 when the instruction ends a straight-line block.
int xframe_block_end(const xframe* x, uint32_t word, uint32_t crack);

// The lag and refund of the slot whose code holds the host address `site`
// (an access that faulted there, or the call of a routine that left from
// there, the slot's own code or its lookup's miss stub); false when the
// address is in no slot of any xframe's blocks or their stubs. `spill`
// (when given) gets the slot's GPRs of the cache's registers to write back
// (xframe `spill`; 0xFF each where none).
bool xframe_site_fixup(uint64_t site, int32_t* lag, uint32_t* refund, const uint8_t** spill = nullptr);
// The exit reason of an access that faulted in the slot whose code (in
// either copy, or a miss stub of it) holds `site`; 0 when there is none.
uint32_t xframe_site_fault_reason(uint64_t site);

// The processor whose options translations follow (the thread's that
// runs translated code).
void xframe_set_processor(ProcessorState* processor);
// Forgets the processor when it is that one (it is about to be freed), so a
// page built before the next run cannot read it.
void xframe_forget_processor(ProcessorState* processor);

// The hooks of the effective-address map.
void Xframe_FillHooks();
