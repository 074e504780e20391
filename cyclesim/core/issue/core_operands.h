// The operand routines of the cycle-level core: each names what one
// instruction form or internal operation reads and writes, through the
// register scoreboard (core_regs_sb.h), when it is renamed at dispatch.
// The operation is the CoreIOP the record's `cycle_record` points to.
#pragma once

#include <cstdint>

#include "common/processor/core/decode/decoder.h"

// The routine of a mnemonic by the routine table, or none.
CycleOperands_Fn CycleCore_operand_routine(const char* mnemonic);
// The mnemonics of row `row` of the routine table, blank-separated; none
// past the last row.
const char* CycleCore_operand_row_names(int row);
// Gives every record of a table (count records, record 0 left alone) the
// routine of its mnemonic, or none.
void CycleCore_attach_operand_routines(InstrInfo* table, uint32_t count);

// The routines the cracking table installs on cracked records: the
// address-only parts of split stores (X-form, and D-form floating point),
// the first step of a cracked rlwimi, and the microcoded forms.
int operands_store_address_x(IOPDesc* record);
int operands_store_address_d(IOPDesc* record);
int operands_xform_store(IOPDesc* record);
int operands_fp_dform_store(IOPDesc* record);
int operands_rlwimi(IOPDesc* record);
int operands_mfocrf(IOPDesc* record);
int operands_mfcr(IOPDesc* record);
int operands_mtcrf(IOPDesc* record);
int operands_mfxer(IOPDesc* record);
int operands_lmw(IOPDesc* record);
int operands_stmw(IOPDesc* record);
int operands_lswi(IOPDesc* record);
int operands_stswi(IOPDesc* record);
int operands_lswx(IOPDesc* record);
int operands_stswx(IOPDesc* record);
