// The least translation of a slot: every instruction leaves translated
// code with exit unknown after its prologue, so the caller steps it the
// slow way. The slot prologue, the exits and the page tail are complete.
#include "common/turbo/translate_insn.h"

#include <initializer_list>

namespace {

void Bytes(CodeSink* s, std::initializer_list<uint8_t> bytes) {
  for (uint8_t b : bytes) sink_emit1(s, b);
}

}  // namespace

void emit_exit(CodeSink* sink, uint32_t reason) {
  sink_emit1(sink, 0xB8);  // mov eax, reason
  sink_emit4(sink, reason);
  sink_emit1(sink, 0xC3);  // ret
}
void emit_exit_unknown(CodeSink* sink) { emit_exit(sink, JIT_EXIT_UNKNOWN); }
void emit_exit_invalid(CodeSink* sink) { emit_exit(sink, JIT_EXIT_INVALID); }
void emit_exit_mode(CodeSink* sink) { emit_exit(sink, JIT_EXIT_MODE); }
void emit_exit_delay(CodeSink* sink) { emit_exit(sink, JIT_EXIT_DELAY); }
void emit_exit_fetch(CodeSink* sink) { emit_exit(sink, JIT_EXIT_FETCH); }

void emit_prologue(CodeSink* sink, uint32_t word, uint32_t slot) {
  Bytes(sink, {0x49, 0x83, 0xC4, 0x04});  // add r12, 4
  Bytes(sink, {0xB8, JIT_EXIT_LIMIT, 0, 0, 0});  // mov eax, limit
  Bytes(sink, {0x49, 0xFF, 0xCB});        // dec r11
  Bytes(sink, {0x75, 0x01, 0xC3});        // jnz +1; ret
  // The guest word, big-endian in the page, against the word translated.
  Bytes(sink, {0x41, 0x81, 0xBD});        // cmp dword [r13 + disp32], imm32
  sink_emit4(sink, 4 * slot);
  sink_emit4(sink, __builtin_bswap32(word));
  Bytes(sink, {0xB8, JIT_EXIT_XFLUSH, 0, 0, 0});  // mov eax, xflush (the flags stay)
  Bytes(sink, {0x74, 0x01, 0xC3});        // jz +1; ret
}

void translate_insn(TranslateTarget* target, uint32_t, uint32_t, uint32_t) { emit_exit_unknown(target->sink); }

void emit_chain(CodeSink* sink, int mode64) {
  Bytes(sink, {0x49, 0x83, 0xE4, 0xFC});  // and r12, ~3
  if (!mode64) Bytes(sink, {0x45, 0x89, 0xE4});  // mov r12d, r12d
  emit_exit_fetch(sink);
}

void guest_fixups_resolve(const uint64_t*) {}
void guest_fixups_discard() {}
int guest_fixups_pending() { return 0; }
