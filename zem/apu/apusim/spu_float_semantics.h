// The SPU's floating-point semantic routines: the compares and FPSCR moves,
// single and double precision arithmetic, estimates and conversions, and
// the host-arithmetic twins that SPU_SIM_INEXACT selects.
#pragma once

#include <cstdint>

// Declares one routine per SPU floating-point instruction, each taking the SPU and the raw
// instruction word, so that they all fit a single function-pointer type. The forward declaration
// is enough because only pointers to the SPU record are passed. Both spu_float_semantics.cpp and
// spu_float_standin.cpp define this whole set, so a program can link only one of them, and a
// routine added here needs a definition in each.
struct APU_t;

void spu_fceq(APU_t* apu, uint32_t word);
void spu_fcmeq(APU_t* apu, uint32_t word);
void spu_fcgt(APU_t* apu, uint32_t word);
void spu_fcmgt(APU_t* apu, uint32_t word);
// The two FPSCR moves have no host-arithmetic twin, because they copy state and compute nothing.
void spu_fscrrd(APU_t* apu, uint32_t word);
void spu_fscrwr(APU_t* apu, uint32_t word);
void spu_fa(APU_t* apu, uint32_t word);
void spu_fs(APU_t* apu, uint32_t word);
void spu_fm(APU_t* apu, uint32_t word);
void spu_fma(APU_t* apu, uint32_t word);
void spu_fms(APU_t* apu, uint32_t word);
void spu_fnms(APU_t* apu, uint32_t word);
void spu_dfa(APU_t* apu, uint32_t word);
void spu_dfs(APU_t* apu, uint32_t word);
void spu_dfm(APU_t* apu, uint32_t word);
void spu_dfma(APU_t* apu, uint32_t word);
void spu_dfms(APU_t* apu, uint32_t word);
void spu_dfnms(APU_t* apu, uint32_t word);
void spu_dfnma(APU_t* apu, uint32_t word);
void spu_frest(APU_t* apu, uint32_t word);
void spu_frsqest(APU_t* apu, uint32_t word);
void spu_fi(APU_t* apu, uint32_t word);
void spu_csflt(APU_t* apu, uint32_t word);
void spu_cuflt(APU_t* apu, uint32_t word);
void spu_cflts(APU_t* apu, uint32_t word);
void spu_cfltu(APU_t* apu, uint32_t word);
void spu_fesd(APU_t* apu, uint32_t word);
void spu_frds(APU_t* apu, uint32_t word);

// Each twin takes the same arguments as its exact routine and writes the same target register, but
// leaves the FPSCR alone, so code that reads the flags afterwards sees those of earlier
// instructions.
void spu_frest_inexact(APU_t* apu, uint32_t word);
void spu_frsqest_inexact(APU_t* apu, uint32_t word);
void spu_cflts_inexact(APU_t* apu, uint32_t word);
void spu_cfltu_inexact(APU_t* apu, uint32_t word);
void spu_csflt_inexact(APU_t* apu, uint32_t word);
void spu_cuflt_inexact(APU_t* apu, uint32_t word);
void spu_fesd_inexact(APU_t* apu, uint32_t word);
void spu_frds_inexact(APU_t* apu, uint32_t word);
void spu_fceq_inexact(APU_t* apu, uint32_t word);
void spu_fcmeq_inexact(APU_t* apu, uint32_t word);
void spu_fcgt_inexact(APU_t* apu, uint32_t word);
void spu_fcmgt_inexact(APU_t* apu, uint32_t word);
void spu_dfa_inexact(APU_t* apu, uint32_t word);
void spu_dfm_inexact(APU_t* apu, uint32_t word);
void spu_dfs_inexact(APU_t* apu, uint32_t word);
void spu_fa_inexact(APU_t* apu, uint32_t word);
void spu_fm_inexact(APU_t* apu, uint32_t word);
void spu_fs_inexact(APU_t* apu, uint32_t word);
void spu_fi_inexact(APU_t* apu, uint32_t word);
void spu_dfma_inexact(APU_t* apu, uint32_t word);
void spu_dfms_inexact(APU_t* apu, uint32_t word);
void spu_dfnms_inexact(APU_t* apu, uint32_t word);
void spu_dfnma_inexact(APU_t* apu, uint32_t word);
void spu_fma_inexact(APU_t* apu, uint32_t word);
void spu_fms_inexact(APU_t* apu, uint32_t word);
void spu_fnms_inexact(APU_t* apu, uint32_t word);
