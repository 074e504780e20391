// Fixed-point semantics: the core operations behind the semantic routines
// of the logical, rotate, shift, count, extend and arithmetic instructions
// (semantics.h declares the routines the instruction table names), the
// internal operations the cycle-level core takes by address, and the
// condition-register, XER, CTR and LR access rules shared with the branch
// and system routines.
//
// A semantic routine semantic_X calls its core fx_X, then counts the
// instruction (PS_ALU) and advances the PC; the cores do only the
// operation, so the cycle-level core can run them as internal operations.
// Every core returns 1 (completed) or 0 (an interrupt was scheduled).
#pragma once

#include <cstdint>

#include "common/processor/core/decode/iopdesc.h"
#include "common/processor/core/processor.h"
#include "common/processor/core/registers/reg_override.h"
#include "common/processor/core/registers/spr.h"
#include "common/utils/debug_flags.h"

struct IOPDesc;

// ---------------------------------------------------------------------------
// Logical, rotate, shift, count and extend.

int fx_and(IOPDesc* record);
int fx_and_rc(IOPDesc* record);
int fx_andc(IOPDesc* record);
int fx_andc_rc(IOPDesc* record);
int fx_andi_rc(IOPDesc* record);
int fx_andis_rc(IOPDesc* record);
int fx_cmpb(IOPDesc* record);
int fx_cntlzd(IOPDesc* record);
int fx_cntlzd_rc(IOPDesc* record);
int fx_cntlzw(IOPDesc* record);
int fx_cntlzw_rc(IOPDesc* record);
int fx_eqv(IOPDesc* record);
int fx_eqv_rc(IOPDesc* record);
int fx_extsb(IOPDesc* record);
int fx_extsb_rc(IOPDesc* record);
int fx_extsh(IOPDesc* record);
int fx_extsh_rc(IOPDesc* record);
int fx_extsw(IOPDesc* record);
int fx_extsw_rc(IOPDesc* record);
int fx_nand(IOPDesc* record);
int fx_nand_rc(IOPDesc* record);
int fx_nor(IOPDesc* record);
int fx_nor_rc(IOPDesc* record);
int fx_or(IOPDesc* record);  // with the priority hints, the NOOP trigger and KNOW_OR_NOP
int fx_or_rc(IOPDesc* record);
int fx_orc(IOPDesc* record);
int fx_orc_rc(IOPDesc* record);
int fx_ori(IOPDesc* record);  // also nop and inoop
int fx_oris(IOPDesc* record);
int fx_popcntb(IOPDesc* record);
int fx_rldcl(IOPDesc* record);
int fx_rldcl_rc(IOPDesc* record);
int fx_rldcr(IOPDesc* record);
int fx_rldcr_rc(IOPDesc* record);
int fx_rldic(IOPDesc* record);
int fx_rldic_rc(IOPDesc* record);
int fx_rldicl(IOPDesc* record);
int fx_rldicl_rc(IOPDesc* record);
int fx_rldicr(IOPDesc* record);
int fx_rldicr_rc(IOPDesc* record);
int fx_rldimi(IOPDesc* record);
int fx_rldimi_rc(IOPDesc* record);
int fx_rlwimi(IOPDesc* record);
int fx_rlwimi_rc(IOPDesc* record);
int fx_rlwinm(IOPDesc* record);
int fx_rlwinm_rc(IOPDesc* record);
int fx_rlwnm(IOPDesc* record);
int fx_rlwnm_rc(IOPDesc* record);
int fx_sld(IOPDesc* record);
int fx_sld_rc(IOPDesc* record);
int fx_slw(IOPDesc* record);
int fx_slw_rc(IOPDesc* record);
int fx_srad(IOPDesc* record);
int fx_srad_rc(IOPDesc* record);
int fx_sradi(IOPDesc* record);
int fx_sradi_rc(IOPDesc* record);
int fx_sraw(IOPDesc* record);
int fx_sraw_rc(IOPDesc* record);
int fx_srawi(IOPDesc* record);
int fx_srawi_rc(IOPDesc* record);
int fx_srd(IOPDesc* record);
int fx_srd_rc(IOPDesc* record);
int fx_srw(IOPDesc* record);
int fx_srw_rc(IOPDesc* record);
int fx_xor(IOPDesc* record);
int fx_xor_rc(IOPDesc* record);
int fx_xori(IOPDesc* record);  // xori 0,0,0 also asks for the guest halt
int fx_xoris(IOPDesc* record);
// Byte parity (no record names them): rA bit 63 := parity of the low bits
// of rS's eight bytes; prtyw does each word, into bits 31 and 63.
int fx_prtyd(IOPDesc* record);
int fx_prtyw(IOPDesc* record);

// The first half of rlwimi split in two (no record names it; the cycle-level
// core takes it by address): GPR 32 := ROTL32(rS, SH) AND MASK(MB+32, ME+32).
// semantic_wi is the second half.
int micro_rlwimi_rotate(IOPDesc* record);

// ---------------------------------------------------------------------------
// Arithmetic.

int fx_add(IOPDesc* record);
int fx_add_rc(IOPDesc* record);
int fx_addc(IOPDesc* record);
int fx_addc_rc(IOPDesc* record);
int fx_addco(IOPDesc* record);
int fx_addco_rc(IOPDesc* record);
int fx_adde(IOPDesc* record);
int fx_adde_rc(IOPDesc* record);
int fx_addeo(IOPDesc* record);
int fx_addeo_rc(IOPDesc* record);
int fx_addi(IOPDesc* record);
int fx_addic(IOPDesc* record);
int fx_addic_rc(IOPDesc* record);
int fx_addis(IOPDesc* record);
int fx_addme(IOPDesc* record);
int fx_addme_rc(IOPDesc* record);
int fx_addmeo(IOPDesc* record);
int fx_addmeo_rc(IOPDesc* record);
int fx_addo(IOPDesc* record);
int fx_addo_rc(IOPDesc* record);
int fx_addze(IOPDesc* record);
int fx_addze_rc(IOPDesc* record);
int fx_addzeo(IOPDesc* record);
int fx_addzeo_rc(IOPDesc* record);
int fx_divd(IOPDesc* record);
int fx_divd_rc(IOPDesc* record);
int fx_divdo(IOPDesc* record);
int fx_divdo_rc(IOPDesc* record);
int fx_divdu(IOPDesc* record);
int fx_divdu_rc(IOPDesc* record);
int fx_divduo(IOPDesc* record);
int fx_divduo_rc(IOPDesc* record);
int fx_divw(IOPDesc* record);
int fx_divw_rc(IOPDesc* record);
int fx_divwo(IOPDesc* record);
int fx_divwo_rc(IOPDesc* record);
int fx_divwu(IOPDesc* record);
int fx_divwu_rc(IOPDesc* record);
int fx_divwuo(IOPDesc* record);
int fx_divwuo_rc(IOPDesc* record);
int fx_mulhd(IOPDesc* record);
int fx_mulhd_rc(IOPDesc* record);
int fx_mulhdu(IOPDesc* record);
int fx_mulhdu_rc(IOPDesc* record);
int fx_mulhw(IOPDesc* record);
int fx_mulhw_rc(IOPDesc* record);
int fx_mulhwu(IOPDesc* record);
int fx_mulhwu_rc(IOPDesc* record);
int fx_mulld(IOPDesc* record);
int fx_mulld_rc(IOPDesc* record);
int fx_mulldo(IOPDesc* record);
int fx_mulldo_rc(IOPDesc* record);
int fx_mulli(IOPDesc* record);
int fx_mullw(IOPDesc* record);
int fx_mullw_rc(IOPDesc* record);
int fx_mullwo(IOPDesc* record);
int fx_mullwo_rc(IOPDesc* record);
int fx_neg(IOPDesc* record);
int fx_neg_rc(IOPDesc* record);
int fx_nego(IOPDesc* record);
int fx_nego_rc(IOPDesc* record);
int fx_subf(IOPDesc* record);
int fx_subf_rc(IOPDesc* record);
int fx_subfc(IOPDesc* record);
int fx_subfc_rc(IOPDesc* record);
int fx_subfco(IOPDesc* record);
int fx_subfco_rc(IOPDesc* record);
int fx_subfe(IOPDesc* record);
int fx_subfe_rc(IOPDesc* record);
int fx_subfeo(IOPDesc* record);
int fx_subfeo_rc(IOPDesc* record);
int fx_subfic(IOPDesc* record);
int fx_subfme(IOPDesc* record);
int fx_subfme_rc(IOPDesc* record);
int fx_subfmeo(IOPDesc* record);
int fx_subfmeo_rc(IOPDesc* record);
int fx_subfo(IOPDesc* record);
int fx_subfo_rc(IOPDesc* record);
int fx_subfze(IOPDesc* record);
int fx_subfze_rc(IOPDesc* record);
int fx_subfzeo(IOPDesc* record);
int fx_subfzeo_rc(IOPDesc* record);
// rT := the larger signed low word of rA and rB, sign-extended (no record
// names it; semantic_maxw counts it like the others).
int fx_maxw(IOPDesc* record);
int semantic_maxw(IOPDesc* record);

// ---------------------------------------------------------------------------
// Internal operations of the cracked CR, XER and mfocrf forms (the
// cycle-level core takes them by address; no record names them).

int micro_mfxer_field(IOPDesc* record);
int micro_mtcrf_field(IOPDesc* record);
int micro_mfcr_fields(IOPDesc* record);
int semantic_mfcr(IOPDesc* record);

// ---------------------------------------------------------------------------
// Register access rules of the CR, XER, CTR and LR (also used by the branch
// and system routines). Each honours the record's rename slots, fires the
// register's triggers (or defers them while the record is replayed) and
// traces under the GPR debug flag. Branches and compares use them on every
// instruction, so the case of a record without rename slots, with no trace
// and no trigger record on the register is inline; the *_Full forms do the
// rest.

// XER parts (rename granularity) and their masks.
enum : int {
  XER_PART_OV = 0,
  XER_PART_CA_OC = 1,
  XER_PART_FXCC = 2,
  XER_PART_TGCC = 3,
  XER_PART_OTHERS = 4,
};
inline constexpr uint64_t XER_Part_Mask[5] = {
    0x40000000ull,  // OV
    0x30000000ull,  // CA, OC
    0x0F000000ull,  // FXCC
    0x00700000ull,  // TGCC
    0x808FFFFFull,  // others: SO, bit 0x00800000, the low 20 bits
};

[[gnu::noinline, gnu::cold]] uint32_t Sem_Read_CR_Field_Full(IOPDesc* record, int field);
[[gnu::noinline, gnu::cold]] void Sem_Write_XER_Part_Full(IOPDesc* record, int part, uint64_t value);
[[gnu::noinline, gnu::cold]] uint64_t Sem_Read_CTR_Full(IOPDesc* record);
[[gnu::noinline, gnu::cold]] void Sem_Write_CTR_Full(IOPDesc* record, uint64_t value);
[[gnu::noinline, gnu::cold]] uint64_t Sem_Read_LR_Full(IOPDesc* record);
[[gnu::noinline, gnu::cold]] void Sem_Write_LR_Full(IOPDesc* record, uint64_t value);

// CR field f (0..7): CR read triggers first, then the field's four bits.
[[gnu::always_inline]] inline uint32_t Sem_Read_CR_Field(IOPDesc* record, int field) {
  const ThreadState* t = record->thread;
  if (__builtin_expect(!record->rename_slots && !t->CR.trigger && DebugFlag_Level[DEBUG_GPR] <= 0, 1))
    return (t->CR.value >> (4 * (7 - field))) & 0xF;
  return Sem_Read_CR_Field_Full(record, field);
}
// XER summary overflow (0 or 1): the thread's XER[SO], or the record's
// so_bit when it runs through rename slots.
[[gnu::always_inline]] inline int Sem_Read_XER_SO(IOPDesc* record) {
  if (record->rename_slots) return record->so_bit ? 1 : 0;
  return (record->thread->XER.value & XER_SO) ? 1 : 0;
}
// The whole XER; a renamed record must have been given the parts in
// `parts` (bit p for part p).
uint64_t Sem_Read_XER(IOPDesc* record, uint32_t parts);
// Replaces the bits of an XER part with those of value.
[[gnu::always_inline]] inline void Sem_Write_XER_Part(IOPDesc* record, int part, uint64_t value) {
  if (__builtin_expect(record->rename_slots, 0)) {
    Sem_Write_XER_Part_Full(record, part, value);
    return;
  }
  const uint64_t mask = XER_Part_Mask[part];
  Reg64& xer = record->thread->XER;
  xer.value = (xer.value & ~mask) | (value & mask);
}

[[gnu::always_inline]] inline uint64_t Sem_Read_CTR(IOPDesc* record) {
  if (__builtin_expect(record->rename_slots, 0)) return Sem_Read_CTR_Full(record);
  return Reg64_Read(record, &record->thread->CTR, "CTR");
}
[[gnu::always_inline]] inline void Sem_Write_CTR(IOPDesc* record, uint64_t value) {
  if (__builtin_expect(record->rename_slots, 0)) {
    Sem_Write_CTR_Full(record, value);
    return;
  }
  Reg64_Write(record, &record->thread->CTR, "CTR", value);
}
[[gnu::always_inline]] inline uint64_t Sem_Read_LR(IOPDesc* record) {
  if (__builtin_expect(record->rename_slots, 0)) return Sem_Read_LR_Full(record);
  return Reg64_Read(record, &record->thread->LR, "LR");
}
[[gnu::always_inline]] inline void Sem_Write_LR(IOPDesc* record, uint64_t value) {
  if (__builtin_expect(record->rename_slots, 0)) {
    Sem_Write_LR_Full(record, value);
    return;
  }
  Reg64_Write(record, &record->thread->LR, "LR", value);
}
