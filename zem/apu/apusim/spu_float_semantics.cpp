// The SPU's floating-point semantic routines: each picks its registers out
// of the instruction word and hands them to the arithmetic of spu_float.
#include "zem/apu/apusim/spu_float_semantics.h"

#include "zem/apu/apu_record.h"
#include "zem/apu/apusim/spu_float.h"
#include "zem/apu/apusim/spu_regs.h"

namespace {

// RR form: RT bits 0-6, RA bits 7-13, RB bits 14-20.
uint32_t FieldRT(uint32_t word) { return word & 0x7F; }
// RA sits at the same bits in the RR, RRR and RI8 forms, so one extractor serves them all. The
// mask keeps the index in 0-127 for any instruction word.
uint32_t FieldRA(uint32_t word) { return (word >> 7) & 0x7F; }
// Valid for the RR and RRR forms only: in an RI8 word these bits are the low seven of I8.
uint32_t FieldRB(uint32_t word) { return (word >> 14) & 0x7F; }
// RRR form: RC bits 0-6, RT bits 21-27.
uint32_t FieldRC(uint32_t word) { return word & 0x7F; }
// The RRR form has its target up here because bits 0-6 hold RC. A target of register 3 appears in
// the word as 3 << 21 = 0x600000.
uint32_t FieldRRRTarget(uint32_t word) { return (word >> 21) & 0x7F; }
// RI8 form: I8 bits 14-21.
uint32_t FieldI8(uint32_t word) { return (word >> 14) & 0xFF; }

// Runs a register-register operation in place on the SPU's register file. There is no RC field, so
// rc is null; the double fused forms take their third operand from the old contents of RT, which
// they then overwrite.
void RR(APU_t* apu, uint32_t word, SPU_FloatOp op) {
  // The pointers go straight into apu->reg, so RT, RA and RB may name the same register; the
  // callee has to cope with a target that is also a source.
  SPU_FloatExact(op, apu->reg[FieldRT(word)], apu->reg[FieldRA(word)], apu->reg[FieldRB(word)], nullptr,
                 apu->fpscr, apu->dp_mode, apu->version);
  // The advance follows the arithmetic, so the result and its flags are in place first.
  spu::Advance(apu);
}

// Runs a single-precision fused operation with three sources and a separate target. Passing such
// an opcode through RR instead would take RC's number for the target and hand over a null rc.
void RRR(APU_t* apu, uint32_t word, SPU_FloatOp op) {
  SPU_FloatExact(op, apu->reg[FieldRRRTarget(word)], apu->reg[FieldRA(word)], apu->reg[FieldRB(word)],
                 apu->reg[FieldRC(word)], apu->fpscr, apu->dp_mode, apu->version);
  spu::Advance(apu);
}

// I8 is passed on raw, not as a scale. The scale helpers of spu_float.h subtract it from 155 for
// integer to float and from 173 for float to integer, so I8 = 155 means scale 0 for csflt.
void RI8(APU_t* apu, uint32_t word, SPU_ConvertOp op) {
  SPU_ConvertExact(op, apu->reg[FieldRT(word)], apu->reg[FieldRA(word)], FieldI8(word), apu->fpscr);
  spu::Advance(apu);
}

// Takes the same fields as RR, but the callee gets neither the FPSCR nor dp_mode nor version, so
// the modes set there cannot affect the result.
void HostRR(APU_t* apu, uint32_t word, SPU_FloatOp op) {
  SPU_FloatInexact(op, apu->reg[FieldRT(word)], apu->reg[FieldRA(word)], apu->reg[FieldRB(word)], nullptr);
  spu::Advance(apu);
}

void HostRRR(APU_t* apu, uint32_t word, SPU_FloatOp op) {
  SPU_FloatInexact(op, apu->reg[FieldRRRTarget(word)], apu->reg[FieldRA(word)], apu->reg[FieldRB(word)],
                   apu->reg[FieldRC(word)]);
  spu::Advance(apu);
}

void HostRI8(APU_t* apu, uint32_t word, SPU_ConvertOp op) {
  SPU_ConvertInexact(op, apu->reg[FieldRT(word)], apu->reg[FieldRA(word)], FieldI8(word));
  spu::Advance(apu);
}

}  // namespace

// The compares are ordinary RR operations whose result slots are all ones or zero, ready for use
// as a mask.
void spu_fceq(APU_t* apu, uint32_t word) { RR(apu, word, SPU_FOP_FCEQ); }
void spu_fcmeq(APU_t* apu, uint32_t word) { RR(apu, word, SPU_FOP_FCMEQ); }
void spu_fcgt(APU_t* apu, uint32_t word) { RR(apu, word, SPU_FOP_FCGT); }
void spu_fcmgt(APU_t* apu, uint32_t word) { RR(apu, word, SPU_FOP_FCMGT); }

// Uses only the RT field; the FPSCR is the source and stays unchanged.
void spu_fscrrd(APU_t* apu, uint32_t word) {
  SPU_FPSCRRead(apu->reg[FieldRT(word)], apu->fpscr);
  spu::Advance(apu);
}

// Uses only the RA field, since the target is the FPSCR and no general register is written.
void spu_fscrwr(APU_t* apu, uint32_t word) {
  SPU_FPSCRWrite(apu->fpscr, apu->reg[FieldRA(word)]);
  spu::Advance(apu);
}

void spu_fa(APU_t* apu, uint32_t word) { RR(apu, word, SPU_FOP_FA); }
void spu_fs(APU_t* apu, uint32_t word) { RR(apu, word, SPU_FOP_FS); }
void spu_fm(APU_t* apu, uint32_t word) { RR(apu, word, SPU_FOP_FM); }
void spu_fma(APU_t* apu, uint32_t word) { RRR(apu, word, SPU_FOP_FMA); }
void spu_fms(APU_t* apu, uint32_t word) { RRR(apu, word, SPU_FOP_FMS); }
void spu_fnms(APU_t* apu, uint32_t word) { RRR(apu, word, SPU_FOP_FNMS); }
void spu_dfa(APU_t* apu, uint32_t word) { RR(apu, word, SPU_FOP_DFA); }
void spu_dfs(APU_t* apu, uint32_t word) { RR(apu, word, SPU_FOP_DFS); }
void spu_dfm(APU_t* apu, uint32_t word) { RR(apu, word, SPU_FOP_DFM); }
// The double fused forms go through RR, unlike their single counterparts: the old RT is the third
// operand, so no RC field is needed.
void spu_dfma(APU_t* apu, uint32_t word) { RR(apu, word, SPU_FOP_DFMA); }
void spu_dfms(APU_t* apu, uint32_t word) { RR(apu, word, SPU_FOP_DFMS); }
void spu_dfnms(APU_t* apu, uint32_t word) { RR(apu, word, SPU_FOP_DFNMS); }
void spu_dfnma(APU_t* apu, uint32_t word) { RR(apu, word, SPU_FOP_DFNMA); }
void spu_frest(APU_t* apu, uint32_t word) { RR(apu, word, SPU_FOP_FREST); }
void spu_frsqest(APU_t* apu, uint32_t word) { RR(apu, word, SPU_FOP_FRSQEST); }
// RA holds the original value and RB the estimate, so this normally follows frest or frsqest.
void spu_fi(APU_t* apu, uint32_t word) { RR(apu, word, SPU_FOP_FI); }
void spu_csflt(APU_t* apu, uint32_t word) { RI8(apu, word, SPU_COP_CSFLT); }
void spu_cuflt(APU_t* apu, uint32_t word) { RI8(apu, word, SPU_COP_CUFLT); }
void spu_cflts(APU_t* apu, uint32_t word) { RI8(apu, word, SPU_COP_CFLTS); }
void spu_cfltu(APU_t* apu, uint32_t word) { RI8(apu, word, SPU_COP_CFLTU); }
// The conversions between single and double have one source but share the RR path, which passes
// along whatever register the RB bits name.
void spu_fesd(APU_t* apu, uint32_t word) { RR(apu, word, SPU_FOP_FESD); }
void spu_frds(APU_t* apu, uint32_t word) { RR(apu, word, SPU_FOP_FRDS); }

void spu_frest_inexact(APU_t* apu, uint32_t word) { HostRR(apu, word, SPU_FOP_FREST); }
void spu_frsqest_inexact(APU_t* apu, uint32_t word) { HostRR(apu, word, SPU_FOP_FRSQEST); }
void spu_cflts_inexact(APU_t* apu, uint32_t word) { HostRI8(apu, word, SPU_COP_CFLTS); }
void spu_cfltu_inexact(APU_t* apu, uint32_t word) { HostRI8(apu, word, SPU_COP_CFLTU); }
void spu_csflt_inexact(APU_t* apu, uint32_t word) { HostRI8(apu, word, SPU_COP_CSFLT); }
void spu_cuflt_inexact(APU_t* apu, uint32_t word) { HostRI8(apu, word, SPU_COP_CUFLT); }
void spu_fesd_inexact(APU_t* apu, uint32_t word) { HostRR(apu, word, SPU_FOP_FESD); }
void spu_frds_inexact(APU_t* apu, uint32_t word) { HostRR(apu, word, SPU_FOP_FRDS); }
void spu_fceq_inexact(APU_t* apu, uint32_t word) { HostRR(apu, word, SPU_FOP_FCEQ); }
void spu_fcmeq_inexact(APU_t* apu, uint32_t word) { HostRR(apu, word, SPU_FOP_FCMEQ); }
void spu_fcgt_inexact(APU_t* apu, uint32_t word) { HostRR(apu, word, SPU_FOP_FCGT); }
void spu_fcmgt_inexact(APU_t* apu, uint32_t word) { HostRR(apu, word, SPU_FOP_FCMGT); }
void spu_dfa_inexact(APU_t* apu, uint32_t word) { HostRR(apu, word, SPU_FOP_DFA); }
void spu_dfm_inexact(APU_t* apu, uint32_t word) { HostRR(apu, word, SPU_FOP_DFM); }
void spu_dfs_inexact(APU_t* apu, uint32_t word) { HostRR(apu, word, SPU_FOP_DFS); }
void spu_fa_inexact(APU_t* apu, uint32_t word) { HostRR(apu, word, SPU_FOP_FA); }
void spu_fm_inexact(APU_t* apu, uint32_t word) { HostRR(apu, word, SPU_FOP_FM); }
void spu_fs_inexact(APU_t* apu, uint32_t word) { HostRR(apu, word, SPU_FOP_FS); }
void spu_fi_inexact(APU_t* apu, uint32_t word) { HostRR(apu, word, SPU_FOP_FI); }
// As in the exact set, the double fused forms use the two-source path and the single ones below
// use HostRRR; the opcode and the helper must be changed together.
void spu_dfma_inexact(APU_t* apu, uint32_t word) { HostRR(apu, word, SPU_FOP_DFMA); }
void spu_dfms_inexact(APU_t* apu, uint32_t word) { HostRR(apu, word, SPU_FOP_DFMS); }
void spu_dfnms_inexact(APU_t* apu, uint32_t word) { HostRR(apu, word, SPU_FOP_DFNMS); }
void spu_dfnma_inexact(APU_t* apu, uint32_t word) { HostRR(apu, word, SPU_FOP_DFNMA); }
void spu_fma_inexact(APU_t* apu, uint32_t word) { HostRRR(apu, word, SPU_FOP_FMA); }
void spu_fms_inexact(APU_t* apu, uint32_t word) { HostRRR(apu, word, SPU_FOP_FMS); }
void spu_fnms_inexact(APU_t* apu, uint32_t word) { HostRRR(apu, word, SPU_FOP_FNMS); }
