// The instruction disassembler: one line of assembler text for the
// instruction of an instruction record, from the operand template of its
// information record, with a few fixed rewrites (nop, li, mr) and
// hand-written printers for the branches and the multiple loads and stores.
#pragma once

#include <cstdint>

struct IOPDesc;

// The longest text Disassemble_Instruction writes, its NUL included; callers
// give a buffer of at least this size.
constexpr int DISASSEMBLY_MAX = 256;

// Writes the NUL-terminated text of the record's instruction into `buffer`.
// The record gives the word, its information record and its thread (whose
// processor gives the instruction table, the processor options and the SPR
// names); `is_64bit` selects the 64-bit form of absolute branch targets.
void Disassemble_Instruction(char* buffer, IOPDesc* record, int is_64bit);

// A signed immediate as the templates print it: -30..30, negative values and
// multiples of 10 in decimal, any other value as 0x and upper-case hex.
// Returns the buffer (room for 16 characters).
char* Number_Format(char* buffer, int32_t value);
// A relative branch target: "$", the sign, "0x" and the magnitude in
// upper-case hex. Returns the buffer (room for 24 characters).
char* Branch_Offset_Format(char* buffer, int64_t offset);
// "cr%d" in a static buffer (each call overwrites the last).
const char* CR_Field_Name(int n);
// The name of the SPR an mfspr/mtspr/mftb word names, from the SPR table of
// the record's processor, or "spr%d" (room for 32 characters).
char* SPR_Name_Format(IOPDesc* record, char* buffer);
