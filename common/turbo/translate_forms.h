// The forms of translate_insn: one handler per translated instruction,
// named as the crack table names it. Internal to common/turbo.
#pragma once

#include <cstddef>
#include <cstdint>

#include "common/turbo/code_sink.h"

struct ProcessorState;

struct FormContext {
  CodeSink* s;
  ProcessorState* processor;
  bool m64;       // a frame of 64-bit mode
  uint32_t w;     // the instruction word
  uint32_t slot;  // its page offset / 4
  const uint64_t* slot_table = nullptr;  // the frame's, when known (TranslateTarget)
  uint64_t page_pa = 0;                   // the page's real address (TranslateTarget)
  const int64_t* inner_budget = nullptr;  // the block's inner targets (TranslateTarget)
  uint32_t loop_first = 0;                // the block's loop (TranslateTarget)
  uint32_t loop_charge = 0;
  uint64_t loop_body = 0;
  uint32_t next_word = 0;  // the next slot's word where a compare's flags may reach its branch (TranslateTarget)
  uint8_t loop_cr_set = 0;  // the CR fields the loop's pass sets first (TranslateTarget)
  const uint16_t* block_first = nullptr;  // each slot's block (TranslateTarget)
  uint32_t loop_gates = 0;                // the gates the loop's head tests (TranslateTarget)
};

// A compare right before a conditional branch on its LT, GT or EQ bit
// (translate_fused_branch says which words qualify; the target's next_word
// names it) leaves its field in the flags: the branch jumps on them and
// writes the field on each of its paths, where it knows the outcome the
// path stands for. translate_take_fused gives the field (0..7) and whether
// the compare was signed, or -1 when the code emitted last is not such a
// compare; taking it forgets it.
bool translate_fused_branch(uint32_t word, uint32_t slot);
void translate_note_fused(CodeSink* s, uint32_t field, bool is_signed);
int translate_take_fused(CodeSink* s, bool* is_signed);
// CR field `field` := the outcome of the compare whose flags stand, among
// `outcomes` (8 LT, 4 GT, 2 EQ; one of them is a constant), with XER[SO],
// merged into the CR word. Uses rdx and rsi.
void translate_cr_field_write(CodeSink* s, uint32_t field, bool is_signed, uint32_t outcomes);
// The same write split in two, for a path that may not need it: where the
// flags stand, translate_cr_field_keep keeps which of two outcomes they
// pick in rdx (nothing for one outcome); later, with the flags gone but
// rdx as it was left, translate_cr_field_write_kept writes the field from
// it. `outcomes` has one or two of the bits.
void translate_cr_field_keep(CodeSink* s, bool is_signed, uint32_t outcomes);
void translate_cr_field_write_kept(CodeSink* s, uint32_t field, bool is_signed, uint32_t outcomes);

// A compare's code ends with its CR field (in its place in the CR word, the
// other bits 0) in rdx; the code that follows it right there may test it
// there rather than in the thread's CR. translate_cr_field_in_rdx gives
// the field (0..7), or -1 when the code emitted last is not such a compare
// or more code has been emitted since (a block's entry, a prologue, an
// exit).
void translate_note_cr_field_in_rdx(CodeSink* s, uint32_t field);
int translate_cr_field_in_rdx(CodeSink* s);

// Emits the instruction's code and returns true, or emits nothing and
// returns false (the caller then emits exit unknown).
using TranslateForm = bool (*)(FormContext& c);

struct TranslateFormRow {
  const char* name;
  TranslateForm form;
};

// The rows of the fixed-point forms, of the branches and of the loads and
// stores, each ended by a null name.
const TranslateFormRow* translate_form_rows();
const TranslateFormRow* translate_branch_rows();
const TranslateFormRow* translate_loadstore_rows();
// The forms written for the GPR cache (translate_emit.h), by name; `count`
// of them.
const char* const* translate_cache_aware_names(size_t* count);

// Queues an in-page branch (translate_insn.cpp).
void guest_fixup_push(uint64_t placeholder, uint32_t target_offset);
