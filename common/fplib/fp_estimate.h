// Estimates: the reciprocal and reciprocal-square-root estimators of the
// estimate instructions with their special-operand frames, the FP160
// estimates of the vector-scalar routines, the log2/exp2 estimates and the
// 32-bit-word adder of the vector integer adds.
#pragma once

#include <cstdint>

#include "common/fplib/fp160.h"
#include "common/fplib/fp_instr.h"

// Tables of the estimators, indexed by leading fraction bits.
extern const uint16_t DP_Recip_128x12_Table[128];
extern const uint32_t Ostrel_Recip_Base[64];
extern const uint8_t Ostrel_Recip_Slope[64];
extern const uint8_t Frsqrte_16_Table[16];
extern const uint32_t Frsqrte_128_Base[128];
extern const uint8_t Frsqrte_128_Slope[128];
// The vector estimate tables (shared with the vector estimate instructions).
extern const uint16_t VMX_Recip_Est_Base[32];
extern const uint16_t VMX_Recip_Est_Slope[32];
extern const uint16_t VMX_RSqrt_Est_Base[32];
extern const uint16_t VMX_RSqrt_Est_Slope[32];

int FPEst_Reciprocal(FPInstr* record, FP160* fp, uint64_t* result, const uint64_t* operand,
                     int single);
int core_frsqrte_emul(FPInstr* record, FP160* fp, uint64_t* result, const uint64_t* operand,
                      int single);
void DP_Reciprocal_Estimate_128x12(const uint64_t* operand, FP160* fp);
void Ostrel_RecipEst_DP(FPInstr* record, FP160* fp, uint64_t* result, const uint64_t* operand);
void frsqrte_Estimate16(FPInstr* record, FP160* fp, uint64_t value);
void frsqrte_Estimate128(FPInstr* record, FP160* fp, uint64_t value);
void DP_RoundFraction(uint32_t sign, int32_t* exponent, uint64_t* fraction, int nbits,
                      uint32_t mode, int* inexact);

uint32_t FP160_Reciprocal_Estimate_DP(uint64_t bits, FP160* fp);
uint32_t FP160_Reciprocal_Estimate_SP(uint32_t word, FP160* fp);
uint32_t FP160_Reciprocal_Sqrt_Estimate_DP(uint64_t bits, FP160* fp, int cut);
uint32_t FP160_Reciprocal_Sqrt_Estimate_SP(uint32_t word, FP160* fp);

void DP_TruncateEstimate(FPThread* thread, uint64_t* value, uint64_t* mask_out);

uint32_t Log2_Estimate_Core(uint32_t x);
uint32_t Exp2_Estimate_Core(uint32_t x);
uint32_t FPEst_Log2(uint32_t x, int raw);
uint32_t FPEst_Exp2(uint32_t x, int raw);

// result, a, b: four 32-bit words as two 64-bit halves, high half first.
uint32_t Add128_Flags(uint64_t result[2], const uint64_t a[2], const uint64_t b[2],
                      uint32_t carry_in, int words);
