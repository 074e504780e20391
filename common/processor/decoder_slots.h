// The decoder-selection slots and the instruction-information record the
// execution loop reads.
//
// TEMPORARY: until the decode tree and the semantic routines are built, the
// one table holds only the invalid record, so every word decodes to
// "INVALID" with no semantic routine and the loop takes the illegal-
// instruction path (program interrupt). The decoder's own files replace
// this record layout and the lookup; the names and arguments stay.
#pragma once

#include <cstdint>

struct IOPDesc;

// A semantic routine: 1 when the instruction completed, any other value when
// an interrupt or exception was scheduled instead.
typedef int (*Semantic_Fn)(IOPDesc* record);

// Class bits.
enum : uint32_t {
  INSTR_CLASS_BRANCH = 0x2,
  INSTR_CLASS_LOAD = 0x100,
  INSTR_CLASS_STORE = 0x1000,
};
// Attribute bits.
enum : uint32_t {
  INSTR_ATTR_NO_TRACE_INTERRUPT = 0x1000,  // no single-step trace interrupt after it
};

// The fields of the instruction-information record that the core reads.
struct InstrInfo {
  char mnemonic[16];       // "INVALID" for the record of an undecodable word
  const char* operands;    // operand template ("" for none)
  uint32_t form;           // 4 D-form, 5 DS-form, 13 X-form
  uint32_t class_bits;
  uint32_t class_number;   // copied into Instructions event records
  uint32_t attributes;
  uint32_t cycles;         // the instruction's own cycle count
  Semantic_Fn semantic;    // none for the invalid record
};

// The first decoder-selection slot: with the one decoder there is, the
// value comes back unchanged.
uint64_t Decoder_MapTable(uint64_t value);

// Walks the table's decode tree; a word that decodes to nothing gives the
// table's invalid record.
const InstrInfo* Decoder_Lookup(const InstrInfo* table, int zero, uint32_t word);
// The global decoder slot the execution loop calls through.
typedef const InstrInfo* (*Decoder_Lookup_Fn)(const InstrInfo* table, int zero, uint32_t word);
extern Decoder_Lookup_Fn Decoder_Slot;

// The table of a processor (id 0: the standard table).
const InstrInfo* InstrInfo_GetTable(int id);
// The invalid record of a table.
const InstrInfo* InstrInfo_Invalid(const InstrInfo* table);

uint32_t InstrInfo_Form(const InstrInfo* info);
uint32_t InstrInfo_Class_Bits(const InstrInfo* info);
