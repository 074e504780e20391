// A small x86-64 disassembler for the translators' frame dumps: one line per
// instruction with its address, its text and its bytes. Intel operand order,
// a size suffix on the mnemonic, capital register names, parenthesised
// memory operands; an opcode it does not know gives an empty text.
#pragma once

#include <cstdint>

// A growable string.
struct X86Text {
  int32_t capacity;
  int32_t length;
  char* chars;
};

// The decoder of one range.
struct X86Dis {
  uint64_t pc;      // the next byte
  uint64_t end;     // the range's end: no byte at or past it is read
  uint64_t start;   // the instruction's first byte
  bool cut;         // the instruction ran into the end of the range
  uint8_t opcode;
  uint8_t prefix;   // the first of 66, F2, F3, 2E seen; 0 when none
  bool opsize;      // 66 seen
  bool addrsize;    // 67 seen
  uint8_t rex;
  int rex_w, rex_r, rex_x, rex_b;  // 0 or 8 (W 0 or 1)
  int modrm;        // -1 when not decoded
  int mod, reg, reg_r, rm_b;
  int scale, index_x, base_b;
  X86Text text;
  X86Text bytes;
};

void x86dis_init(X86Dis* dis, uint64_t start, uint64_t end);
// Forgets the instruction just decoded (its text and bytes too).
void x86dis_reset(X86Dis* dis);
void x86dis_free(X86Dis* dis);
// Decodes the instruction at dis->pc into dis->text and dis->bytes; under
// the TURBOX debug flag prints its line.
void x86dis_insn(X86Dis* dis);
// Decodes (and under TURBOX prints) every instruction of [start, end).
void x86dis_range(uint64_t start, uint64_t end);
