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
};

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
