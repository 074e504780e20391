// Routines with the semantic-routine signature that no descriptor installs:
// a second register hint, element multiplies of other widths, the
// half-precision set with its status array, double tests and per-slot
// conversions, reductions, doubleword and saturating arithmetic, element
// loads with splat, maxima and minima with their position, medians,
// masked compares, bit-field extraction, integer/double conversions and
// pairwise singles. Each ends with the pc advance, as every routine does.
#pragma once

#include <cstdint>

#include "zem/apu/apu_record.h"

// ---- hints, element multiplies and support ----
void spu_x_hbr2(APU_t* a, uint32_t w);
void spu_x_mpyhl(APU_t* a, uint32_t w);      // halfword multiply, low half
void spu_x_mpyhs_sat(APU_t* a, uint32_t w);  // signed halfword, saturated
void spu_x_mpyhu_sat(APU_t* a, uint32_t w);  // unsigned halfword, saturated
void spu_x_mulos(APU_t* a, uint32_t w);      // signed odd words, 64-bit products
void spu_x_mulou(APU_t* a, uint32_t w);
void spu_x_mules(APU_t* a, uint32_t w);      // signed even words
void spu_x_muleu(APU_t* a, uint32_t w);
void spu_x_mulhw(APU_t* a, uint32_t w);      // high-word multiply
void spu_x_mulobs(APU_t* a, uint32_t w);     // signed odd bytes (both copies)
void spu_x_mulobu(APU_t* a, uint32_t w);     // unsigned odd bytes (both copies)
void spu_x_mpybl(APU_t* a, uint32_t w);      // byte multiply, low byte
void spu_x_mpybs_sat(APU_t* a, uint32_t w);
void spu_x_mpybu_sat(APU_t* a, uint32_t w);
void spu_x_macoh(APU_t* a, uint32_t w);      // multiply-accumulate of odd halfwords
void spu_x_hrecip(APU_t* a, uint32_t w);     // halfword reciprocal; 0 gives 0xFFFF
void spu_x_drsqrt(APU_t* a, uint32_t w);     // 1 / sqrt per doubleword
void spu_x_hrsqrt(APU_t* a, uint32_t w);     // per unsigned halfword; 0 gives 0xFFFF
void spu_x_nop_a(APU_t* a, uint32_t w);
void spu_x_nop_b(APU_t* a, uint32_t w);
void spu_x_nop_c(APU_t* a, uint32_t w);

// Double tests on bit patterns (0 or 1), and the class tests (the mask AND
// the value's class bit).
int SPU_DP_TestGreater(uint64_t a, uint64_t b);
int SPU_DP_TestMagnitudeGreater(uint64_t a, uint64_t b);
int SPU_DP_TestEqual(uint64_t a, uint64_t b);
uint32_t SPU_DP_ClassTest(uint64_t a, uint32_t mask);
uint32_t SPU_SP_ClassTest(uint32_t a, uint32_t mask);

// One word slot of RA into the same slot of RT; the to-single forms give
// the slot's single-precision flags instead of writing the FPSCR.
uint32_t SPU_SlotIntToSingle(APU_t* a, uint32_t w, int slot);
uint32_t SPU_SlotUIntToSingle(APU_t* a, uint32_t w, int slot);
void SPU_SlotSingleToInt(APU_t* a, uint32_t w, int slot);

// ---- half precision ----
void spu_x_hadd(APU_t* a, uint32_t w);
void spu_x_hsub(APU_t* a, uint32_t w);
void spu_x_hmul(APU_t* a, uint32_t w);
void spu_x_hma(APU_t* a, uint32_t w);
void spu_x_hms(APU_t* a, uint32_t w);
void spu_x_hnms(APU_t* a, uint32_t w);
void spu_x_hnma(APU_t* a, uint32_t w);
void spu_x_hceq(APU_t* a, uint32_t w);
void spu_x_hcmeq(APU_t* a, uint32_t w);
void spu_x_hcgt(APU_t* a, uint32_t w);
void spu_x_hcmgt(APU_t* a, uint32_t w);
void spu_x_htest(APU_t* a, uint32_t w);
void spu_x_htosingle(APU_t* a, uint32_t w);
void spu_x_hfromsingle(APU_t* a, uint32_t w);
void spu_x_htoint(APU_t* a, uint32_t w);
void spu_x_htouint(APU_t* a, uint32_t w);
void spu_x_hfromint(APU_t* a, uint32_t w);
void spu_x_hfromuint(APU_t* a, uint32_t w);
void spu_x_hwritestatus(APU_t* a, uint32_t w);
void spu_x_hreadstatus(APU_t* a, uint32_t w);

// ---- reductions and element-wise integer operations ----
void spu_y_orw_rep(APU_t* a, uint32_t w);
void spu_y_orb_first(APU_t* a, uint32_t w);
void spu_y_orb_rep(APU_t* a, uint32_t w);
void spu_y_orh_first(APU_t* a, uint32_t w);
void spu_y_orh_rep(APU_t* a, uint32_t w);
void spu_y_andw_first(APU_t* a, uint32_t w);
void spu_y_andw_rep(APU_t* a, uint32_t w);
void spu_y_andb_first(APU_t* a, uint32_t w);
void spu_y_andb_rep(APU_t* a, uint32_t w);
void spu_y_andh_first(APU_t* a, uint32_t w);
void spu_y_andh_rep(APU_t* a, uint32_t w);
void spu_y_sumw(APU_t* a, uint32_t w);
void spu_y_addd(APU_t* a, uint32_t w);   // RA + RB
void spu_y_addd2(APU_t* a, uint32_t w);  // RB + RA
void spu_y_addid(APU_t* a, uint32_t w);
void spu_y_ceqd(APU_t* a, uint32_t w);
void spu_y_cgtd(APU_t* a, uint32_t w);
void spu_y_clgtd(APU_t* a, uint32_t w);
void spu_y_shld(APU_t* a, uint32_t w);
void spu_y_rotd(APU_t* a, uint32_t w);
void spu_y_rotmd(APU_t* a, uint32_t w);
void spu_y_rotmad(APU_t* a, uint32_t w);
void spu_y_shldi(APU_t* a, uint32_t w);
void spu_y_rotdi(APU_t* a, uint32_t w);
void spu_y_rotmdi(APU_t* a, uint32_t w);
void spu_y_rotmadi(APU_t* a, uint32_t w);
void spu_y_ab(APU_t* a, uint32_t w);
void spu_y_abi(APU_t* a, uint32_t w);
void spu_y_sfb(APU_t* a, uint32_t w);
void spu_y_sfbi(APU_t* a, uint32_t w);
// Saturating add and subtract: s signed, u unsigned; w, h, b the element.
void spu_y_addsw(APU_t* a, uint32_t w);
void spu_y_addsh(APU_t* a, uint32_t w);
void spu_y_addsb(APU_t* a, uint32_t w);
void spu_y_adduw(APU_t* a, uint32_t w);
void spu_y_adduh(APU_t* a, uint32_t w);
void spu_y_addub(APU_t* a, uint32_t w);
void spu_y_sfsw(APU_t* a, uint32_t w);
void spu_y_sfsh(APU_t* a, uint32_t w);
void spu_y_sfsb(APU_t* a, uint32_t w);
void spu_y_sfuw(APU_t* a, uint32_t w);
void spu_y_sfuh(APU_t* a, uint32_t w);
void spu_y_sfub(APU_t* a, uint32_t w);

// Maxima and minima over the elements of RA, and with their position: the
// element kinds in this order.
enum SpuOrderKind : int {
  SPU_ORDER_SB, SPU_ORDER_SH, SPU_ORDER_SW, SPU_ORDER_FW, SPU_ORDER_UB, SPU_ORDER_UH, SPU_ORDER_UW,
};
void SPU_Extreme(APU_t* a, uint32_t w, SpuOrderKind kind, bool maximum, bool with_position);
void spu_y_maxsb(APU_t* a, uint32_t w);
void spu_y_maxsh(APU_t* a, uint32_t w);
void spu_y_maxsw(APU_t* a, uint32_t w);
void spu_y_maxfw(APU_t* a, uint32_t w);
void spu_y_maxub(APU_t* a, uint32_t w);
void spu_y_maxuh(APU_t* a, uint32_t w);
void spu_y_maxuw(APU_t* a, uint32_t w);
void spu_y_minsb(APU_t* a, uint32_t w);
void spu_y_minsh(APU_t* a, uint32_t w);
void spu_y_minsw(APU_t* a, uint32_t w);
void spu_y_minfw(APU_t* a, uint32_t w);
void spu_y_minub(APU_t* a, uint32_t w);
void spu_y_minuh(APU_t* a, uint32_t w);
void spu_y_minuw(APU_t* a, uint32_t w);
void spu_y_maxpsb(APU_t* a, uint32_t w);
void spu_y_maxpsh(APU_t* a, uint32_t w);
void spu_y_maxpsw(APU_t* a, uint32_t w);
void spu_y_maxpfw(APU_t* a, uint32_t w);
void spu_y_maxpub(APU_t* a, uint32_t w);
void spu_y_maxpuh(APU_t* a, uint32_t w);
void spu_y_maxpuw(APU_t* a, uint32_t w);
void spu_y_minpsb(APU_t* a, uint32_t w);
void spu_y_minpsh(APU_t* a, uint32_t w);
void spu_y_minpsw(APU_t* a, uint32_t w);
void spu_y_minpfw(APU_t* a, uint32_t w);
void spu_y_minpub(APU_t* a, uint32_t w);
void spu_y_minpuh(APU_t* a, uint32_t w);
void spu_y_minpuw(APU_t* a, uint32_t w);
void spu_y_sumbh(APU_t* a, uint32_t w);
void spu_y_sumhw(APU_t* a, uint32_t w);  // both copies
void spu_y_addpw(APU_t* a, uint32_t w);
// Median of RA, RB and the old RT per element.
void SPU_Median(APU_t* a, uint32_t w, SpuOrderKind kind);
void spu_y_medfw(APU_t* a, uint32_t w);
void spu_y_meduw(APU_t* a, uint32_t w);
void spu_y_medsw(APU_t* a, uint32_t w);
void spu_y_meduh(APU_t* a, uint32_t w);
void spu_y_medsh(APU_t* a, uint32_t w);
void spu_y_medub(APU_t* a, uint32_t w);
void spu_y_medsb(APU_t* a, uint32_t w);
void spu_y_mceqw(APU_t* a, uint32_t w);
void spu_y_mceqh(APU_t* a, uint32_t w);
void spu_y_mceqb(APU_t* a, uint32_t w);
void spu_y_rotx(APU_t* a, uint32_t w);

// ---- loads with splat (each present twice in the set, identical) ----
// Element size in bytes and how many leading elements of RT get it.
void SPU_LoadSplat(APU_t* a, uint32_t w, uint32_t size, uint32_t count);
void spu_y_lsb16(APU_t* a, uint32_t w);
void spu_y_lsb8(APU_t* a, uint32_t w);
void spu_y_lsb4(APU_t* a, uint32_t w);
void spu_y_lsb2(APU_t* a, uint32_t w);
void spu_y_lsh8(APU_t* a, uint32_t w);
void spu_y_lsh4(APU_t* a, uint32_t w);
void spu_y_lsh2(APU_t* a, uint32_t w);
void spu_y_lsw4(APU_t* a, uint32_t w);
void spu_y_lsw2(APU_t* a, uint32_t w);
void spu_y_lsd2(APU_t* a, uint32_t w);
void spu_y_lsq(APU_t* a, uint32_t w);

// ---- further members ----
void spu_y_rel(APU_t* a, uint32_t w);
void spu_y_gatherw(APU_t* a, uint32_t w);
void spu_y_nop(APU_t* a, uint32_t w);  // all four copies
void spu_y_quietstop(APU_t* a, uint32_t w);
void spu_y_cswde(APU_t* a, uint32_t w);  // signed words 0 and 2 to doubles
void spu_y_cswdo(APU_t* a, uint32_t w);  // signed words 1 and 3
void spu_y_cuwde(APU_t* a, uint32_t w);
void spu_y_cuwdo(APU_t* a, uint32_t w);
void spu_y_cdswe(APU_t* a, uint32_t w);  // doubles to signed words 0 and 2
void spu_y_cdswo(APU_t* a, uint32_t w);  // to signed words 1 and 3
void spu_y_cduwe(APU_t* a, uint32_t w);
void spu_y_cduwo(APU_t* a, uint32_t w);
void spu_y_drecip(APU_t* a, uint32_t w);
void spu_y_fpadd(APU_t* a, uint32_t w);
void spu_y_fpsub(APU_t* a, uint32_t w);
void spu_y_fpmul(APU_t* a, uint32_t w);
void spu_y_cfltu2(APU_t* a, uint32_t w);
void spu_y_fi2(APU_t* a, uint32_t w);
