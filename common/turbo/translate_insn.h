// The translator of one guest instruction into x86-64 host code: the host
// register roles every slot relies on, the target a slot is emitted into,
// and translate_insn with its emitters.
//
// Host registers of generated code (they hold from the entry sequence to
// the exit path):
//   rbx  the thread's ThreadState; every guest register is a field of it
//   r12  the guest program counter: the address of the instruction whose
//        code runs, plus 4 once its prologue has run
//   r13  the host address of the current guest code page (word check)
//   rbp  the remaining budget plus one (kept around callouts)
//   eax  the exit reason; code that may leave loads it first
//   rcx, rdx, rsi, rdi: scratch of one instruction
//   r8, r9, r10, r11, r14, r15: inside a block, guest GPRs (the write-back
//        GPR cache of translate_emit.h, GPR_CACHE_REGS); r8..r10 are also
//        scratch of one instruction for the forms that do not use that
//        cache, r11, r14 and r15 never. A call does not keep r8..r11, so
//        code that calls out writes the cache back first (and loads it
//        again after where it keeps it); r14 and r15 are callee-saved in
//        the System V ABI, so a call keeps them and they need nothing more.
// The maps' translation tables and their bias are not in registers: the
// data lookups walk from the thread's jit.data_walk, the chain from its
// jit.fetch_table, and both add jit.bias to the links they follow.
// The guest CR and XER are the thread's CR and XER words themselves; a slot
// reads and writes them right where it needs them.
//
// Exits return (`ret`) to the exit path with the reason in eax; a slot's
// in-page branches are rel32 jumps patched when the page is complete.
#pragma once

#include <cstdint>
#include <vector>

#include "common/turbo/code_sink.h"
#include "common/turbo/x86_encoder.h"

struct ProcessorState;

constexpr int JIT_THREAD = X86_RBX;
constexpr int JIT_PC = X86_R12;
constexpr int JIT_PAGE = X86_R13;
constexpr int JIT_BUDGET = X86_RBP;

// Exit reasons generated code loads into eax.
enum JitExitReason : uint32_t {
  JIT_EXIT_LIMIT = 3,
  JIT_EXIT_FETCH = 4,
  JIT_EXIT_FP = 5,
  JIT_EXIT_INVALID = 9,
  JIT_EXIT_MODE = 10,
  JIT_EXIT_DELAY = 12,
  JIT_EXIT_MSR_DONE = 14,
  JIT_EXIT_MSR_NOT_DONE = 15,
  JIT_EXIT_PRIV = 16,
  JIT_EXIT_READ = 17,
  JIT_EXIT_TRAP = 21,
  JIT_EXIT_UNKNOWN = 22,
  JIT_EXIT_WRITE = 23,
  JIT_EXIT_LARX = 24,
  JIT_EXIT_STCX = 25,
  JIT_EXIT_VMX = 33,
  JIT_EXIT_XFLUSH = 35,
  JIT_EXIT_PA_PCTRIGGER = 36,
  JIT_EXIT_EA_PCTRIGGER = 37,
  JIT_EXIT_MSR_W_REGTRIGGER = 40,
};

// One in-page branch waiting for its target slot: the address of the rel32
// field to patch and the target's offset within the guest page.
struct guest_fixup_s {
  guest_fixup_s* next;
  uint64_t placeholder;
  uint32_t target_offset;
};

// Where a slot's code goes and what decides its shape.
struct TranslateTarget {
  CodeSink* sink;
  ProcessorState* processor;  // its options pick the forms that match the semantics
  int mode64;                 // 1: a frame of 64-bit mode (MSR[SF] set)
  uint32_t cycles = 1;        // what the instruction costs on the processor's instruction table
  // The slot table of the frame being built (its code addresses by page
  // offset / 4): an indirect branch to the frame's own page jumps there
  // without the chain. None: every indirect branch chains.
  const uint64_t* slot_table = nullptr;
  // The real address of the page (the instructions run in place fetch from
  // it).
  uint64_t page_pa = 0;
  // In a page built in blocks (not in its careful copy), by slot: for a
  // slot inside its block that an in-page branch reaches forward (its
  // inner targets), the charge of that slot and those after it in its
  // block; -1 for any other. A branch of the same block to an inner target
  // jumps straight to its code, the PC register as it is; a branch from an
  // earlier block of the page enters it through its entry stub (xframe.h),
  // the PC register on the target's block's first slot.
  const int64_t* inner_budget = nullptr;
  // Each slot's block's first slot, in a page built in blocks.
  const uint16_t* block_first = nullptr;
  // The block charged all of the instruction's cycles where it was entered
  // (translate_joins_block): its slot neither checks nor takes them.
  bool charged = false;
  // The block of the slot: its first slot, its charge where it is entered
  // and, in a loop (a block that branches back to its first slot, whose
  // head keeps GPRs in the cache, Gpr_Cache_Head), where its code goes on
  // after that charge (0: not a loop). The branch back keeps the cache and
  // charges the next pass itself.
  uint32_t loop_first = 0;
  uint32_t loop_charge = 0;
  uint64_t loop_body = 0;
  // The byte-reversed gates the loop's head tests (emit_reversed_head_gates).
  uint32_t loop_gates = 0;
  // The next slot's word, where a compare's flags may reach it (a
  // conditional branch of the block, translate_fused_branch); else 0.
  uint32_t next_word = 0;
  // In a loop, the CR fields (bit n: field n) that a pass sets from its
  // first slot before anything reads them or may leave the block: the
  // branch back need not write them on the path that runs the next pass
  // (only where it leaves the loop instead).
  uint8_t loop_cr_set = 0;
};

// Emits the code of one instruction after its slot's prologue: `word` at
// page offset 4 * slot, `crack` its crack number. Whatever has no
// translation leaves with exit unknown.
//
// The budget counts cycles, one per instruction in the prologue. An
// instruction that costs more (the target's `cycles`) is translated only
// where its code cannot leave once it has begun (the multiplies and
// divides): it leaves with exit limit unless the budget holds all its
// cycles, and when done takes the rest of them from the budget and adds
// them to the thread's extra cycles of the pass, so that the instructions
// of a pass are its cycles less those.
void translate_insn(TranslateTarget* target, uint32_t word, uint32_t crack, uint32_t slot);
// How many instructions translate_insn has left to the slow path so far
// (in place, or leaving with exit unknown): a slot whose count did not
// change ran its own form.
uint64_t translate_refusals();

// The byte offset in its page that a relative b or bc (AA = 0, linking or
// not) in slot `slot` branches to, which may lie outside the page; -1 for
// any other word (a target is word-aligned, so never -1).
inline int64_t translate_branch_offset(uint32_t word, uint32_t slot) {
  const uint32_t op = word >> 26;
  if ((word & 2) != 0 || (op != 16 && op != 18)) return -1;
  const int64_t d =
      op == 18 ? static_cast<int32_t>((word & 0x03FFFFFCu) << 6) >> 6 : static_cast<int16_t>(word & 0xFFFC);
  return 4 * static_cast<int64_t>(slot) + d;
}
// Whether `word` is a conditional relative bc that does not link: it goes
// on in its block when not taken.
inline bool translate_relative_branch_goes_on(uint32_t word) {
  const uint32_t bo = (word >> 21) & 31;
  return word >> 26 == 16 && (word & 3) == 0 && (bo & 0x14) != 0x14;
}
// Whether `word` is a conditional bclr or bcctr that does not link (a
// bcctr that does not decrement CTR): like a relative bc that does not
// link, it goes on in its block when not taken.
inline bool translate_register_branch_goes_on(uint32_t word) {
  const uint32_t xo = (word >> 1) & 0x3FF, bo = (word >> 21) & 31;
  if (word >> 26 != 19 || (word & 1) || (bo & 0x14) == 0x14) return false;
  return xo == 16 || (xo == 528 && (bo & 0x04));
}
// Whether an instruction of `cycles` cycles (more than one) is translated
// into code that cannot leave (a multiply or divide the processor's options
// let through): a block may then hold it and charge its cycles where it is
// entered, as it charges those of its other slots. Called while a page is
// planned, before its code: it leaves the GPR cache off.
bool translate_joins_block(const ProcessorState* processor, uint32_t word, uint32_t crack, uint32_t cycles);

// The exits every slot of a frame shares, "mov eax, limit; ret" and "mov
// eax, xflush; ret": the prologues' jumps to them wait in the record until
// emit_slot_exits emits them (after the frame's last code) and patches the
// jumps.
struct SlotExits {
  std::vector<uint64_t> limit;   // rel32 fields of the jumps to each
  std::vector<uint64_t> xflush;
};
void emit_slot_exits(CodeSink* sink, SlotExits* exits);

// The prologue of a slot: PC += 4, budget - 1 with exit limit at 0, the
// guest word at the slot's offset compared with `word` (exit xflush). With
// a record of shared exits the checks jump to those; without, each slot
// carries its own.
void emit_prologue(CodeSink* sink, uint32_t word, uint32_t slot, SlotExits* exits = nullptr);

// The state of the slot being emitted in a block (xframe.h): its lag (the
// PC register is short of the guest PC + 4 by that much) and its refund
// (the budget is short of an instruction-by-instruction run's by that
// much). The exits, the callouts and the branches emitted after it take
// both into account; 0 and 0 outside blocks.
void translate_set_slot_state(int32_t lag, uint32_t refund);
int32_t translate_slot_lag();
uint32_t translate_slot_refund();
// add r12, lag; add rbp, refund (where nonzero).
void emit_slot_state_restore(CodeSink* sink);

// The reason an access of the slot leaves with when it faults: loaded
// into eax before the access, or, while a page's slots are built with
// their reasons recorded, kept for the page's table (translate_take_
// fault_reason gives it and forgets it), from which the fault handler
// takes it.
void translate_record_fault_reasons(bool recorded);
uint32_t translate_take_fault_reason();
// A form that found its instruction changes nothing here (what the block
// knows of its operands) says so; the page's build takes it (and forgets
// it) to give the slot no code at all.
void translate_note_no_effect();
bool translate_take_no_effect();
void emit_fault_reason(CodeSink* sink, uint32_t reason);

// An instruction without a translation: run in place by jit_interpret
// where its record allows it (the slot leaves with the exit the call gives
// when it refuses), else exit unknown alone.
void emit_untranslated(CodeSink* sink, const ProcessorState* processor, uint32_t word, uint32_t crack,
                       uint64_t real_address);
// Whether the slot's code keeps the GPR cache (translate_emit.h; the
// others run with it written back and off): a form written for it, or a
// byte-reversed access with no form of its own whose plain road keeps it
// (translate_reversed.cpp). `cycles` is the instruction's, `charged`
// whether its block charged them where it was entered.
bool translate_slot_keeps_cache(const ProcessorState* processor, uint32_t word, uint32_t crack, uint32_t cycles,
                                bool charged);
// Whether translate_insn of the nop (ori 0,0,0, kNopWord) would emit
// nothing and change nothing here: one cycle, the GPR cache on and kept
// across it, no compare's field waiting in the flags for a branch, the
// mode the last slot was built in (the nop's form changes nothing).
constexpr uint32_t kNopWord = 0x60000000u;
bool translate_nop_changes_nothing(const TranslateTarget* target, uint32_t crack);
// Where translate_insn would leave the word to the slow path with the exit
// unknown alone and find nothing to write before it: one cycle, no form
// for the word and no road that keeps the GPR cache, no run in place, no
// cycle mark noted, no compare's field waiting in the flags and no GPR
// the cache holds pending. Then it emits that exit and leaves the state
// translate_insn leaves (the cache, where on, emptied and without a plan,
// the open run ended, the byte-reversed gates forgotten, the refusal
// counted), and says so; else it does nothing. Mostly the zero words
// after a program's code, each one after another.
bool translate_exit_unknown_only(TranslateTarget* target, uint32_t word, uint32_t crack);
// The next slot of the same block with the same word, where the slot
// before took translate_exit_unknown_only and its plan was left out
// (xframe_build): the same exit for this slot's state. Only where
// translate_exit_unknown_again_holds: the cache still on, empty and
// without a plan since, nothing noted, so that every condition
// translate_exit_unknown_only checks holds again and the state it would
// leave is the one there is.
bool translate_exit_unknown_again_holds();
void translate_exit_unknown_again(TranslateTarget* target);
// Whether emit_untranslated runs the instruction in place.
bool translate_runs_in_place(const ProcessorState* processor, uint32_t word);

// Forgets what the code emitted so far leaves in host registers for the
// next slot (the GPR cache, written back first, and a compare's field in
// rdx): for a slot that is also reached by a jump (emitted ahead of it).
void translate_forget_registers(CodeSink* sink);
// The same for an inner slot of a block, which keeps the GPR cache: the
// code that falls through into it (where `falls_through`) brings the cache
// to the slot's join (Gpr_Cache_Join_Arrive), a compare's field in rdx and
// the byte-reversed gates the main line tested are forgotten.
void translate_join_registers(CodeSink* sink, uint32_t slot, bool falls_through);

// The GPRs the cache holds pending where a slot's access is looked up
// (Gpr_Cache_Spills), kept while a page's slots are built: a fault of the
// access or a lookup that leaves at once finds them in the cache's
// registers only, and the run's exit writes them back from there
// (xframe_site_fixup).
// translate_take_spills gives the last noted and forgets them.
void translate_note_spills();
void translate_take_spills(uint8_t* gprs);

// The cycle marks of the multiplies and divides a block charged (the
// thread's extra cycles of the pass and the mark of the last instruction
// run) are kept at build time while the block's code cannot be seen from
// outside: translate_mark_extra and translate_mark_last note them, and
// they are written where they can be observed: every exit emitted writes
// them as they stand there (emit_exit, the chain), and a callout, an
// access, a branch, a form the GPR cache is not written for and a block's
// end write them first (translate_flush_marks; without a sink it only
// forgets them, for a build that starts afresh). A byte-reversed access's
// deferred counter (at `field` from rbx) is noted the same way
// (translate_mark_count): the adds of several go as one.
void translate_mark_extra(uint32_t cycles);
void translate_mark_last(uint32_t cycles);
void translate_mark_count(int32_t field);
void translate_flush_marks(CodeSink* sink);
// Writes the marks noted as they stand and keeps them noted (the taken path
// of a branch whose other path goes on in the block).
void translate_write_marks(CodeSink* sink);

// Whether the slot translate_insn emits is one of a 64-bit-mode frame.
bool translate_slot_mode64();

// The plain vector road of an untranslated vector slot (translate_vector.cpp):
// the tests and the plain steps emitted ahead of the in-place run's call,
// where the kind (jit_in_place_kind) has a plain runner. The jumps that
// leave the road for the in-place run are landed by emit_vector_road_full
// where its call is emitted, those of a done instruction by
// emit_vector_road_done after the slot's code. False: nothing emitted.
struct InstrInfo;
struct VectorRoad {
  uint64_t to_full[4];
  uint32_t full_count;
  uint64_t to_done[3];
  uint32_t done_count;
};
bool emit_vector_road(CodeSink* sink, const ProcessorState* processor, const InstrInfo* info, uint32_t kind,
                      uint32_t word, uint32_t crack, VectorRoad* road);
// The plain road of an untranslated byte-reversed load or store, in the
// same form (translate_reversed.cpp): landed by the same two calls.
bool emit_reversed_road(CodeSink* sink, const ProcessorState* processor, const InstrInfo* info, uint32_t kind,
                        uint32_t word, uint32_t crack, VectorRoad* road);
// The whole slot of such an access while the GPR cache is on, the cache
// kept across it: the plain road reads the operands where the cache holds
// them and leaves rT there, and falls through to the next slot; its slow
// road writes the pending GPRs back before its calls and loads the cached
// ones again after them, out of line: emit_reversed_slow_roads emits those
// of the slots emitted since it last ran (emit_lookup_misses calls it,
// where the cache is off and no cycle mark is pending). False (nothing
// emitted) where the road does not apply: reversed_slot_keeps_cache says
// beforehand whether it does.
// A slot tests its kind's plain gate unless the main line tested it
// earlier in the block with nothing in between that may shut it: every
// callout, plain runner call, lookup miss, form the cache is not written
// for, block start and inner target forgets what was tested
// (translate_reversed_gates_forget). The slow road of an earlier slot, whose
// calls may shut a gate, tests again those a later slot skips and, where
// one is shut, leaves as an exit unknown at the next slot does (its lag and
// refund, which translate_set_slot_state passes on through
// translate_reversed_next_state).
bool reversed_slot_keeps_cache(const ProcessorState* processor, uint32_t word, uint32_t crack);
bool emit_reversed_slot(CodeSink* sink, const ProcessorState* processor, uint32_t word, uint32_t crack,
                        uint64_t real_address);
void emit_reversed_slow_roads(CodeSink* sink);
void translate_reversed_gates_forget();
void translate_reversed_next_state(int32_t lag, uint32_t refund);
// A loop tests the gates its byte-reversed slots rely on once, at its
// head, rather than on every pass. reversed_slot_gate: the gate a slot
// tests (a bit; 0 where the slot takes no plain road). At the head, after
// the entry's charge, emit_reversed_head_gates tests `gates` (each jne
// rel32 field goes into `shut`, where the caller sends the block to its
// careful copy) and holds them tested for the slots after. At the branch
// back, translate_reversed_gates_kept says whether the pass has kept them
// tested (the slow roads since their last test then test them again after
// their calls, as for a slot that relies on them); where it has not,
// emit_reversed_gates_test tests them there (ZF clear: one is shut).
uint32_t reversed_slot_gate(const ProcessorState* processor, uint32_t word, uint32_t crack);
void emit_reversed_head_gates(CodeSink* sink, const ProcessorState* processor, uint32_t gates,
                              std::vector<uint64_t>* shut);
bool translate_reversed_gates_kept(uint32_t gates);
// Whether the main line holds `gates` tested here (nothing relies on it).
bool translate_reversed_gates_tested(uint32_t gates);
void emit_reversed_gates_test(CodeSink* sink, const ProcessorState* processor, uint32_t gates,
                              std::vector<uint64_t>* shut);
void emit_vector_road_full(CodeSink* sink, const VectorRoad* road);
void emit_vector_road_done(CodeSink* sink, const VectorRoad* road);
// The pieces both roads are made of (translate_vector.cpp). The watch word
// clear of all but the watchers an in-place run leaves alone, and the
// run's plain gate `gate` holding the processor's instruction table: the
// jumps taken otherwise go into the road's to_full.
void emit_road_watch_test(CodeSink* sink, VectorRoad* road);
void emit_road_gate_test(CodeSink* sink, const ProcessorState* processor, const uint64_t* gate, VectorRoad* road);
// A jump, its field returned, taken while a reservation may be active in
// the map of the run's thread (the count as found on entry to the run).
uint64_t emit_road_reservation_jump(CodeSink* sink);
// The call of a plain runner (thread, operands as jit_interpret's, record),
// the budget kept around it; its answer in eax.
void emit_road_runner_call(CodeSink* sink, uint64_t runner, uint32_t kind, uint32_t crack, uint32_t word,
                           const InstrInfo* info);
// The counts of the unknown exit an instruction on the road replaces, by
// reason and by crack number (turbo_count_in_place).
void emit_road_exit_counts(CodeSink* sink, uint32_t crack);
// All the counts of an instruction on the road (its statistics kind's
// slots, `bytes` in `bytes_slot` when that is not -1, and the exit's) as
// one add to the thread's deferred counter of the row (turbo_stats.h);
// false, nothing emitted, where every counter is taken.
bool emit_road_deferred_counts(CodeSink* sink, uint32_t crack, int32_t stat_kind, int32_t bytes_slot, uint32_t bytes);
// That counter's field from rbx, or 0 where every counter is taken.
int32_t road_deferred_count_field(uint32_t crack, int32_t stat_kind, int32_t bytes_slot, uint32_t bytes);

// The GPRs and cycle marks still pending written as they stand (the code
// after the exit keeps them pending), the slot's state restored, then
// mov eax, reason; ret.
void emit_exit(CodeSink* sink, uint32_t reason);
void emit_exit_unknown(CodeSink* sink);
void emit_exit_invalid(CodeSink* sink);
void emit_exit_mode(CodeSink* sink);
void emit_exit_delay(CodeSink* sink);
void emit_exit_fetch(CodeSink* sink);

// A call of the C function at `function` (a callout), after the pending
// GPRs and cycle marks are written: rdi := the thread,
// the budget register into the argument register `budget_arg` (the ones
// before it already set), the guest PC stored into the thread's translator
// PC first and reloaded from it afterwards; the budget register kept
// around the call, the stack aligned as the System V ABI asks. The result
// is in rax.
void emit_callout(CodeSink* sink, uint64_t function, int budget_arg);

// emit_callout's call alone, for code that has written the pending GPRs
// and cycle marks itself (an out-of-line road): what the GPR cache records
// is left as it is.
void emit_callout_call(CodeSink* sink, uint64_t function, int budget_arg);
// The processor's record of an instruction word, as the slow path's decode
// finds it (none without a table), and the call of the in-place run of its
// kind with the leave on the exit it gives (the GPRs in their fields).
const InstrInfo* translate_in_place_record(const ProcessorState* processor, uint32_t word);
void emit_in_place_call(CodeSink* sink, const InstrInfo* info, uint32_t word, uint32_t crack, uint64_t real_address);

// Leaves with exit fetch at the guest address in r12 (its low two bits
// cleared; the upper word too in a 32-bit-mode frame).
void emit_chain(CodeSink* sink, int mode64);

// The in-page branches of the page being built: each patched to the code of
// its target slot (`slot_code[offset / 4]`), the records then kept for the
// next page; a branch pushed with GUEST_FIXUP_CHECKED in its offset goes
// to `checked[offset / 4]` where that is given: for a block's branch back
// to its own first slot, the code after the entry's check of the block's
// words (the run that is in the block has checked them); for a branch into
// an inner slot of a later block, that slot's entry stub. A displacement
// that does not fit is a fatal error.
constexpr uint32_t GUEST_FIXUP_CHECKED = 0x1000;
void guest_fixups_resolve(const uint64_t* slot_code, const uint64_t* checked = nullptr);
// Drops the pending branches of a page whose build was abandoned.
void guest_fixups_discard();
// Number of branches waiting (for tests).
int guest_fixups_pending();

// The misses of the slots' lookups, out of line: a lookup's hit path falls
// through, its miss jumps (rel32) to a stub emitted after the code, "call
// [rbx + routine]; jmp back". emit_lookup_misses emits the stubs of the
// lookups emitted since it last ran, patches their jumps and appends to
// `sites` (when given) where each stub starts with its slot, in increasing
// addresses: the routine's return address lies in the stub, which the
// fault handler and the exit map back to the slot. A stub is
// LOOKUP_MISS_STUB_SIZE bytes, more where it checks the access's crossing
// first (the site's `size`).
constexpr uint32_t LOOKUP_MISS_STUB_SIZE = 11;
// The bytes of a stub's crossing check, ahead of its call.
constexpr uint32_t LOOKUP_MISS_CHECK_SIZE = 10;
struct LookupMissSite {
  uint64_t stub;
  uint32_t slot;
  uint32_t size;  // bytes of the stub
};
// jne to the stub that calls the routine at `routine` (a thread field);
// the slot is the page offset / 4 of the instruction. The stub comes back
// to where lookup_miss_rejoin is called with the number this returns
// (after the hit's code). With `crossing` (the access's size, 2 to 8; its
// probe keeps the low bits, Lookup_Cache_Probe) the stub first leaves with
// `reason` when the access at rsi crosses a 32-byte block, as a routine
// that leaves at once does (through the recovery, the stub the exit site),
// for the slow path to split it.
uint32_t emit_lookup_miss_jump(CodeSink* sink, int32_t routine, uint32_t slot, uint32_t crossing = 0,
                               uint32_t reason = 0);
void lookup_miss_rejoin(CodeSink* sink, uint32_t miss);
void emit_lookup_misses(CodeSink* sink, std::vector<LookupMissSite>* sites);
// Where a run's shared probe misses (translate_runs.h), the block goes on
// in its careful copy from the run's first access, whose slots each look
// their page up alone. The jump (`cc`, an x86 condition) leads to a stub,
// emitted by emit_lookup_misses ahead of the other stubs, that writes back
// the GPRs pending here, puts the PC register on the slot and gives back
// the budget of the slot and of those after it, then enters the slot's
// careful code, or the page's request for the copy while it is not built.
void emit_run_careful_jump(CodeSink* sink, uint8_t cc, uint32_t slot);
// A run's shared probe off `base` (Run_Cache_Probe), rdi := the host
// address of its value (Run_Cache_Host). Where the probe misses, the stub
// looks in the entries' second way first (Run_Cache_Second) and comes
// back with rdi on a hit; else it goes on as emit_run_careful_jump's.
void emit_run_probe(CodeSink* sink, int base, bool store, bool both, int32_t low_rel, int32_t cover_rel,
                    uint32_t align, uint32_t slot);
// The page whose blocks are being emitted: its careful copy's code by slot
// and the address of the code that asks for the copy (none outside a
// page's build: no run is planned there).
void translate_set_careful(const uint64_t* careful_slots, const uint64_t* careful_missing);

// Drops the pending misses of a page whose build was abandoned.
void lookup_misses_discard();
int lookup_misses_pending();

// The displacement of a thread-state field from rbx, checked against the
// limit of a 32-bit displacement.
int32_t jit_thread_disp(uint64_t offset, const char* member);
