// Cracking the instruction table into internal operations (IOPs) for the
// cycle-level core, and putting it back for the functional modes.
//
// IOP 1 of an instruction is its own record; IOPs 2 to 4 run the records
// whose indices stand in the record's follow-on slots. The slots live beside
// the table, one set per table, and the table is marked while it is
// cracked, so cracking and uncracking twice in a row change nothing.
// Uncracking gives the functional modes the table as they had it; the
// core's own counts, attributes and times come back with the next crack.
#pragma once

#include <cstdint>

#include "common/processor/core/decode/decoder.h"

struct CycleCoreConfig;

// Process-wide state of the cracking runs.
struct IOPCrackGlobals {
  InstrInfo* current_instr_table;  // set only during one crack or uncrack run
  InstrInfo* nop_instr;            // "nop" of the last table cracked or uncracked
  InstrInfo* emask_instr;          // "emask" of the last cracked table, or none
  int iop_counts_forced;           // 1 once the core preset was defined
  uint32_t saved_helpful_level;    // HELPFUL's level before the last crack
};
extern IOPCrackGlobals IOP_Globals;

// Helper kinds and conditions of the cracking table's rows.
enum IOPCrackKind : uint8_t {
  IOP_CRACK_OPERANDS, IOP_CRACK_CRACK2, IOP_CRACK_CRACK2_CHECKED, IOP_CRACK_CRINS, IOP_CRACK_WITH,
  IOP_CRACK_CRACK3, IOP_CRACK_CRACK3_CHECKED, IOP_CRACK_CRACK4, IOP_CRACK_CRACK4_CHECKED,
  IOP_CRACK_MICROCODED, IOP_CRACK_ROUTINES, IOP_CRACK_OPTYPE_FX,
};
enum IOPCrackWhen : uint8_t {
  IOP_WHEN_ALWAYS, IOP_WHEN_FP_ALL_ON, IOP_WHEN_FP_ALL_OFF, IOP_WHEN_FP_EITHER_ON, IOP_WHEN_FP_BOTH_OFF,
  IOP_WHEN_ADDC_NOT3, IOP_WHEN_ADDC_IS3,
};
struct IOPCrackRow {
  IOPCrackKind kind;
  IOPCrackWhen when;
  const char* mnemonic;
  const char* first;    // record whose routines IOP 1 takes; none: its own
  const char* next[3];  // IOPs 2 to 4
  Semantic_Fn semantic;
  CycleOperands_Fn operands;
};
const IOPCrackRow* IOP_crack_rows(int* count);
// Whether a row applies under the record's keys (`addc3`: the IOP count of
// "addc." was 3 when cracking started).
bool IOP_row_applies(const IOPCrackRow& row, const CycleCoreConfig* config, bool addc3);

// The entry point: cracks (crack non-zero) or uncracks the record's table
// when the core index is the record's own and the record owns a table.
void IOP_set_crack_mode(CycleCoreConfig* config, int core, int crack);
void IOP_crack_instr_table(CycleCoreConfig* config);
void IOP_uncrack_instr_table(CycleCoreConfig* config);
// Whether the table is cracked now.
bool IOP_table_cracked(const InstrInfo* table);
// Forgets every table's slots and mark (the tables are about to go).
void IOP_forget_tables();
// The functional modes read a record's class and attribute bits, op type,
// time and count too: the table keeps its functional values of them while
// it is cracked and the core's values while it is not. Saves the
// functional values the first time and says so (the caller then writes
// the core's times and counts); false once they are saved.
bool IOP_prepare_cycle_form(InstrInfo* table);

// When the core state is built: counts and latencies of 0 become 1, every
// count 1 with "in_order_pipeline", then the attributes are derived.
void IOP_default_counts(CycleCoreConfig* config);
void IOP_derive_attributes(CycleCoreConfig* config, InstrInfo* table);
void IOP_mark_unsupported(InstrInfo* record);

// The record index of IOP k (2 to 4) of record `index`; 0 when unused.
uint16_t IOP_follow_on(const InstrInfo* table, uint32_t index, int k);
void IOP_set_follow_on(InstrInfo* table, uint32_t index, int k, uint16_t value);

// Table helpers: linear searches from index 1, by mnemonic in any case.
uint32_t InstrTable_index(const InstrInfo* table, const char* mnemonic);
InstrInfo* InstrTable_find(InstrInfo* table, const char* mnemonic);
uint32_t InstrTable_iop_count(const InstrInfo* table, const char* mnemonic);
// These work on IOP_Globals.current_instr_table.
uint32_t InstrTable_set_optype(const char* mnemonic, uint32_t optype);
void InstrTable_set_routines(const char* mnemonic, Semantic_Fn semantic, CycleOperands_Fn operands);
void InstrTable_restore_routines(const char* mnemonic, Semantic_Fn semantic, CycleOperands_Fn operands);

// Crack helpers on IOP_Globals.current_instr_table; each does nothing for a
// mnemonic the table lacks.
void IOP_crack_operands(const char* mnemonic, CycleOperands_Fn operands, const char* second);
void IOP_crack2(const char* mnemonic, const char* first, const char* second);
void IOP_crack2_checked(const char* mnemonic, const char* first, const char* second);
void IOP_crack_crins(const char* mnemonic);
void IOP_crack_with(const char* mnemonic, Semantic_Fn semantic, CycleOperands_Fn operands, const char* second,
                    const char* third);
void IOP_crack3(const char* mnemonic, const char* first, const char* second, const char* third);
void IOP_crack3_checked(const char* mnemonic, const char* first, const char* second, const char* third);
void IOP_crack4(const char* mnemonic, const char* first, const char* second, const char* third,
                const char* fourth);
void IOP_crack4_checked(const char* mnemonic, const char* first, const char* second, const char* third,
                        const char* fourth);
void IOP_crack_self(const char* mnemonic, Semantic_Fn semantic, CycleOperands_Fn operands);
void IOP_crack_microcoded(const char* mnemonic, Semantic_Fn semantic, CycleOperands_Fn operands);

// The routines the cracked table installs: the filler's, and the operand
// routines of the cracked forms. The operand routines hand the record to
// the core's operand analysis.
int IOP_nop_semantic(IOPDesc* record);
int operands_none(IOPDesc* record);
// The other routines the cracking table names are the core's operand
// routines (core_operands.h).
