// The translations of single SPU instructions into a frame's code, after
// the instruction's preamble. Ten instructions run as host code; any other
// word jumps to exit stub B, and the interpreter executes it.
#pragma once

#include <cstddef>
#include <cstdint>

struct spu_xframe;

// Emits the code of the instruction `word` (opcode value `opcode` of its
// descriptor) at slot `slot` of the frame; `cursor` is its host address.
void spu_xlate_insn(spu_xframe* frame, uint32_t word, uint32_t opcode, uint64_t cursor, uint32_t slot);
// The frame dump's name text: "**** mnemonic (WORD)" for the instructions
// it knows, "**** unknown (%08x)" for any other.
void spu_insn_name(uint32_t word, char* text, size_t size);
