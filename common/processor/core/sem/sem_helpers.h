// Small helpers for instruction semantics: text forms of the CR and of
// storage attributes for traces, byte parity, the signalling-NaN test and
// the divide and square-root test rules of floating point, the store-data
// routines of the instruction table, and the two-letter attribute codes of
// the cycle-level core's table dump.
//
// The text forms write one static buffer each: a second call overwrites
// the text of the first.
#pragma once

#include <cstdint>

struct IOPDesc;
struct InstrInfo;
struct FP160;
struct TLB_Struct;

// "0x%08X" of the CR, two blanks, one character per field (CR0 first):
// '.' none, 'S' SO, '=' EQ, '>' GT, '<' LT, 'X' two or more bits.
const char* CR_To_String(uint32_t cr);
// "0x%02X" then " Write-Through", " Cache-Inhibited", " Coherent-Memory",
// " Guarded" for the bits set, separated by commas.
const char* WIMG_To_String(uint32_t wimg);

// XOR of the least significant bits of the n low-order bytes (n < 1: 0).
int Parity_Of_Byte_LSBs(uint64_t value, int n);

// 1 for a signalling NaN (exponent all ones, fraction non-zero, quiet bit
// clear), else 0.
int FP160_IsSignalingNaN(const FP160* value);

// CR-field values of the divide and square-root tests: 8, plus 2 for fe and
// 4 for fg. The first argument is not used.
uint32_t FP_Test_Divide_SP(IOPDesc* unused, uint32_t dividend, uint32_t divisor);
uint32_t FP_Test_Sqrt_SP(IOPDesc* unused, uint32_t operand);
uint32_t FP_Test_Divide_DP(IOPDesc* unused, const uint64_t* dividend, const uint64_t* divisor);
uint32_t FP_Test_Sqrt_DP(IOPDesc* unused, const uint64_t* operand);

// tlbia's invalidation of a whole TLB: every entry invalid, the
// replacement counter 0, the translation epoch advanced (the record is not
// used).
void TLB_Invalidate_All(IOPDesc* record, TLB_Struct* tlb);

// "FL", "Fx", "xL" or "xx" by attribute bits 0x10 and 0x20.
const char* InstrInfo_GroupCode(const InstrInfo* info);
// "SI", "SD", "SE" or "xx" by the first of attribute bits 0x1, 0x2, 0x4.
const char* InstrInfo_SerialCode(const InstrInfo* info);
