// Conversions between the single format of memory and the double format of
// the floating-point registers, as the single-precision loads and stores do
// them, and helpers that turn a register pattern into a printable value.
#pragma once

#include <cstdint>

#include "common/fplib/fp_instr.h"

uint64_t SP_To_DP_Bits(uint32_t word);
uint64_t SP_To_DP_Bits2(void* ignored, uint32_t word);
uint64_t FP_Load_Single(void* ignored, uint32_t word);
uint32_t store_single_float(FPInstr* record, uint64_t bits);
uint32_t ConvDPtoSP(uint64_t bits);
// kind 0 single in the low word, 1 double holding a single result, 2 double.
void FP_FlushDenormal(uint64_t* value, int kind);
double FPR_ConvertFloat(uint64_t bits);
