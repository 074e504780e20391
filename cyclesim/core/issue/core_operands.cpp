// The operand routines of the cycle-level core: what each instruction form
// or internal operation reads and writes, declared through the register
// scoreboard at dispatch. The table at the end gives every record its
// routine by mnemonic; a record it does not name has none.
#include "cyclesim/core/issue/core_operands.h"

#include <cstring>
#include <string_view>
#include <unordered_map>

#include "common/processor/core/decode/decoder_fields.h"
#include "common/processor/core/interrupts/interrupts.h"
#include "common/processor/core/decode/iopdesc.h"
#include "common/processor/core/processor.h"
#include "common/processor/core/processor_hooks.h"
#include "cyclesim/core/issue/core_regs_sb.h"
#include "cyclesim/core/core_state.h"
#include "cyclesim/core/core_units.h"

namespace {

// ---- Fields (bit numbers count from the least significant bit).

uint32_t RT(uint32_t w) { return (w >> 21) & 31; }
uint32_t RA(uint32_t w) { return (w >> 16) & 31; }
uint32_t RB(uint32_t w) { return (w >> 11) & 31; }
uint32_t RC(uint32_t w) { return (w >> 6) & 31; }
// Pass the lowest bit of the three-bit field number. For a five-bit CR bit number, that is two
// above its start, which drops the bit-within-field part. BI starts at bit 16, so BI = 14 read
// with low = 18 gives 14 >> 2 = field 3.
int CrField(uint32_t w, int low) { return static_cast<int>((w >> low) & 7); }
bool Rc(uint32_t w) { return (w & 1) != 0; }
// A record form's CR0 and FXCC results, unless the operation is the first
// of a cracked record form: there the base form's routine runs and the
// compare after it takes CR0.
bool Recorded(const CoreIOP* op, uint32_t w) { return Rc(w) && !(op->iop && op->iop->crack_position < 0); }

// Gives null for a null descriptor and for one with no cycle record. The OPERANDS wrapper turns
// that into a result of 1, so nothing is declared and nothing is reported as recycled.
CoreIOP* Op(IOPDesc* r) { return r ? static_cast<CoreIOP*>(r->cycle_record) : nullptr; }
// An operation without a thread or processor attached counts as having the option off.
bool Option(const CoreIOP* op, int option) {
  const ThreadState* t = op->thread ? op->thread->thread : nullptr;
  return t && t->processor && t->processor->options[option] != 0;
}

// ---- Sources.

void GA(CoreIOP* op, uint32_t reg) { RegSB_read_GPR(op, &op->iop->src_ra, static_cast<int>(reg), REGSB_SRC_A); }
void GB(CoreIOP* op, uint32_t reg) { RegSB_read_GPR(op, &op->iop->src_rb, static_cast<int>(reg), REGSB_SRC_B); }
void GD(CoreIOP* op, uint32_t reg) { RegSB_read_GPR(op, &op->iop->src_rs, static_cast<int>(reg), REGSB_SRC_D); }
// In these address forms an RA field of 0 means a zero base, not register 0. No read is declared,
// so the operation does not wait for whatever last wrote r0.
void GA0(CoreIOP* op, uint32_t reg) {
  if (reg != 0) GA(op, reg);
}
void FA(CoreIOP* op, uint32_t reg) { RegSB_read_FPR(op, &op->iop->src_ra, static_cast<int>(reg), REGSB_SRC_A); }
void FB(CoreIOP* op, uint32_t reg) { RegSB_read_FPR(op, &op->iop->src_rb, static_cast<int>(reg), REGSB_SRC_B); }
void FC(CoreIOP* op, uint32_t reg) { RegSB_read_FPR(op, &op->iop->src_rc, static_cast<int>(reg), REGSB_SRC_C); }
void FD(CoreIOP* op, uint32_t reg) { RegSB_read_FPR(op, &op->iop->src_rs, static_cast<int>(reg), REGSB_SRC_D); }
// Every CR read of an operation goes through the one cr_source slot. A routine that needs several
// fields, such as ops_crlogical, calls this once for each.
void CR(CoreIOP* op, int field) { RegSB_read_CR(op, &op->cr_source, field, RegSB_cr_bit(field & 7)); }
// Field numbers match the destination helpers: 0 for DOV, 1 for DCA, 2 for DFXCC, 3 for DX3 and 4
// for DX4. All reads share the src_xer slot.
void XER(CoreIOP* op, int field) { RegSB_read_XER(op, &op->iop->src_xer, field); }

// The data source of a store.
void StoreData(CoreIOP* op, uint32_t reg, bool fp) {
  if (op->flags & CORE_IOP_DUAL_STORE) {
    // Cleared before the data read, so anything the address reads left in this flag is dropped.
    op->flags &= ~CORE_IOP_YOUNG_PRODUCER;
    // Saved around the data read and put back after it, so a late data producer does not push back
    // the ready time the address sources have set.
    const uint64_t ready = op->ready_time;
    if (fp) FD(op, reg);
    else GD(op, reg);
    op->ready_time = ready;
    return;
  }
  if (op->flags & CORE_IOP_PAIR_LOW) {
    if (fp) FD(op, reg);
    else GD(op, reg);
    return;
  }
  // No register read happens here. The D source is only marked as present, so the scoreboard is
  // not asked about the data register.
  op->src_mask |= REGSB_SRC_D;
  op->iop->src_valid |= REGSB_SRC_D;
}

// ---- Destinations (each gives 0 when the operation was recycled).

int DRT(CoreIOP* op, uint32_t reg) { return RegSB_rename_GPR(op, &op->rec_rt, static_cast<int>(reg)); }
int DRA(CoreIOP* op, uint32_t reg) { return RegSB_rename_GPR(op, &op->rec_ra, static_cast<int>(reg)); }
// Shares rec_rt with the fixed-point target and, in the branch routines, with LR. An operation can
// therefore have only one of these as its target.
int DFT(CoreIOP* op, uint32_t reg) { return RegSB_rename_FPR(op, &op->rec_rt, static_cast<int>(reg)); }
int DCR(CoreIOP* op, int field) { return RegSB_rename_CR(op, &op->rec_cr, field); }
// This helper and the four XER helpers below all rename through rec_xer, so an operation that sets
// several XER fields carries them in one record.
int DOV(CoreIOP* op) { return RegSB_rename_XER(op, &op->rec_xer, 0); }
int DCA(CoreIOP* op) { return RegSB_rename_XER(op, &op->rec_xer, 1); }
int DFXCC(CoreIOP* op) { return RegSB_rename_XER(op, &op->rec_xer, 2); }
int DX3(CoreIOP* op) { return RegSB_rename_XER(op, &op->rec_xer, 3); }
int DX4(CoreIOP* op) { return RegSB_rename_XER_SPR(op, &op->rec_xer); }
int DFPSCR(CoreIOP* op) { return RegSB_rename_FPSCR_mapped(op, &op->rec_fpscr); }

// Leaves the routine with 0 at the first refused rename, so later destinations are not attempted.
// Renames already made are not undone here. The do/while form keeps it a single statement, which
// ops_nego needs for its unbraced if.
#define TAKE(e) \
  do {          \
    if (!(e)) return 0; \
  } while (0)

// Returns 1 because 0 would mean the operation was recycled. Callers test for the bad form first,
// so such an operation has no sources read and no destinations renamed.
int Illegal(CoreIOP* op) {
  interrupt_IllegalInstruction(op->thread ? op->thread->thread : nullptr, op->iop);
  return 1;
}

// The body of every routine: `op` the operation, `w` its word.
#define OPERANDS(name)                      \
  int name##_body(CoreIOP* op, uint32_t w); \
  int name(IOPDesc* r) {                    \
    CoreIOP* op = Op(r);                    \
    return op ? name##_body(op, r->word) : 1; \
  }                                         \
  int name##_body([[maybe_unused]] CoreIOP* op, [[maybe_unused]] uint32_t w)

// ---- Fixed-point arithmetic.

OPERANDS(ops_ab_rt) { GA(op, RA(w)); GB(op, RB(w)); return DRT(op, RT(w)); }
OPERANDS(ops_ab_rt_cr0) { GA(op, RA(w)); GB(op, RB(w)); TAKE(DRT(op, RT(w))); TAKE(DCR(op, 0)); return DFXCC(op); }
OPERANDS(ops_ab_rt_ov) { GA(op, RA(w)); GB(op, RB(w)); TAKE(DRT(op, RT(w))); return DOV(op); }
OPERANDS(ops_ab_rt_cr0_ov) {
  GA(op, RA(w)); GB(op, RB(w));
  TAKE(DRT(op, RT(w))); TAKE(DCR(op, 0)); TAKE(DFXCC(op)); return DOV(op);
}
OPERANDS(ops_a_rt) { GA(op, RA(w)); return DRT(op, RT(w)); }
OPERANDS(ops_a_rt_cr0) { GA(op, RA(w)); TAKE(DRT(op, RT(w))); TAKE(DCR(op, 0)); return DFXCC(op); }
// Serves both the plain and the record form, so the CR0 rename depends on the word. The other
// overflow forms have a separate routine for each.
OPERANDS(ops_nego) {
  GA(op, RA(w));
  TAKE(DRT(op, RT(w)));
  if (Recorded(op, w)) TAKE(DCR(op, 0));
  return DOV(op);
}
OPERANDS(ops_a0_rt) { GA0(op, RA(w)); return DRT(op, RT(w)); }
OPERANDS(ops_a0b_rt) { GA0(op, RA(w)); GB(op, RB(w)); return DRT(op, RT(w)); }
// An update load has two results, the new base in RA and the data in RT. RA equal to RT would give
// one register two values, and RA = 0 names no base to update; both are illegal forms. The old
// base is read before RA is renamed, since the address needs the previous value.
OPERANDS(ops_loadu) {
  if (RA(w) == 0 || RA(w) == RT(w)) return Illegal(op);
  GA(op, RA(w));
  TAKE(DRA(op, RA(w)));
  return DRT(op, RT(w));
}
OPERANDS(ops_loadux) {
  if (RA(w) == 0 || RA(w) == RT(w)) return Illegal(op);
  GA(op, RA(w)); GB(op, RB(w));
  TAKE(DRA(op, RA(w)));
  return DRT(op, RT(w));
}
OPERANDS(ops_cmpi) { GA(op, RA(w)); TAKE(DCR(op, CrField(w, 23))); return DFXCC(op); }
OPERANDS(ops_cmp) { GA(op, RA(w)); GB(op, RB(w)); TAKE(DCR(op, CrField(w, 23))); return DFXCC(op); }
// The compare of a cracked overflow form takes CR0[SO] from the overflow
// its own instruction's earlier IOP produces: the summary-overflow bit
// taken at dispatch predates it.
bool OverflowForm(uint32_t w) { return (w >> 26) == 31 && (w & 0x400) != 0; }
// Tests RT, where the arithmetic forms leave their result. ops_cmpxi_ra is the counterpart for the
// logical and shift forms, whose result goes to RA.
OPERANDS(ops_cmpxi_rt) {
  GA(op, RT(w));
  if (OverflowForm(w)) XER(op, 0);
  TAKE(DCR(op, 0));
  return DFXCC(op);
}
OPERANDS(ops_cmpxi_ra) { GA(op, RA(w)); TAKE(DCR(op, 0)); return DFXCC(op); }
OPERANDS(ops_ab_rt_ca) { GA(op, RA(w)); GB(op, RB(w)); TAKE(DRT(op, RT(w))); return DCA(op); }
// Produces only the carry. ops_ab_rt_ca is the variant that also delivers the sum or difference.
OPERANDS(ops_ab_ca) { GA(op, RA(w)); GB(op, RB(w)); return DCA(op); }
OPERANDS(ops_addc) { GA(op, RA(w)); GB(op, RB(w)); TAKE(DCA(op)); return DRT(op, RT(w)); }
OPERANDS(ops_addc_rc) {
  GA(op, RA(w)); GB(op, RB(w));
  TAKE(DCA(op)); TAKE(DRT(op, RT(w))); TAKE(DCR(op, 0)); return DFXCC(op);
}
OPERANDS(ops_addic) { GA(op, RA(w)); TAKE(DRT(op, RT(w))); return DCA(op); }
OPERANDS(ops_addic_rc) {
  GA(op, RA(w));
  TAKE(DCR(op, 0)); TAKE(DRT(op, RT(w))); TAKE(DCA(op)); return DFXCC(op);
}
OPERANDS(ops_srawi) {
  GD(op, RT(w)); XER(op, 1);
  TAKE(DRA(op, RA(w)));
  if (!Recorded(op, w)) return DCA(op);
  TAKE(DCR(op, 0)); TAKE(DCA(op)); return DFXCC(op);
}
OPERANDS(ops_sraw) {
  GD(op, RT(w)); GB(op, RB(w)); XER(op, 1);
  TAKE(DRA(op, RA(w)));
  if (!Recorded(op, w)) return DCA(op);
  TAKE(DCR(op, 0)); TAKE(DFXCC(op)); return DCA(op);
}
// Carry is both an input and an output. It is read before DCA renames it, so the operation depends
// on the previous carry producer, as a chain of multiword additions requires, and not on itself.
OPERANDS(ops_adde) {
  GA(op, RA(w)); GB(op, RB(w)); XER(op, 1);
  TAKE(DCA(op)); TAKE(DRT(op, RT(w)));
  if (!Recorded(op, w)) return 1;
  TAKE(DCR(op, 0)); return DFXCC(op);
}
OPERANDS(ops_addme) {
  GA(op, RA(w)); XER(op, 1);
  TAKE(DCA(op)); TAKE(DRT(op, RT(w)));
  if (!Recorded(op, w)) return 1;
  TAKE(DCR(op, 0)); return DFXCC(op);
}
// This routine and the two after it produce only the overflow field for a cracked carrying
// instruction. They differ in their inputs: RA and RB here, carry and RA next, then carry with
// both registers.
OPERANDS(ops_ab_ov) { GA(op, RA(w)); GB(op, RB(w)); return DOV(op); }
OPERANDS(ops_ca_a_ov) { XER(op, 1); GA(op, RA(w)); return DOV(op); }
OPERANDS(ops_ca_ab_ov) { XER(op, 1); GA(op, RA(w)); GB(op, RB(w)); return DOV(op); }

// ---- Logical, rotate and shift forms (RS is the data source).

OPERANDS(ops_d_ra) { GD(op, RT(w)); return DRA(op, RA(w)); }
OPERANDS(ops_db_ra) { GD(op, RT(w)); GB(op, RB(w)); return DRA(op, RA(w)); }
OPERANDS(ops_da_ra) { GD(op, RT(w)); GA(op, RA(w)); return DRA(op, RA(w)); }
OPERANDS(ops_d_ra_cr0) { GD(op, RT(w)); TAKE(DRA(op, RA(w))); TAKE(DCR(op, 0)); return DFXCC(op); }
OPERANDS(ops_da_ra_cr0) { GD(op, RT(w)); GA(op, RA(w)); TAKE(DRA(op, RA(w))); TAKE(DCR(op, 0)); return DFXCC(op); }
OPERANDS(ops_db_ra_cr0) { GD(op, RT(w)); GB(op, RB(w)); TAKE(DRA(op, RA(w))); TAKE(DCR(op, 0)); return DFXCC(op); }
// With the option on, "ori r,r,0" declares no operands. With it off, the same no-op reads its
// register and renames it, so later readers of that register wait for it. The nop and inoop
// mnemonics come here too.
OPERANDS(ops_ori) {
  if (RA(w) == RT(w) && (w & 0xFFFF) == 0 && Option(op, PROC_OPT_KNOW_ORI_NOP)) return 1;
  GD(op, RT(w));
  return DRA(op, RA(w));
}
// "or r,r,r" is dropped only without the record bit, because "or. r,r,r" still has to set CR0.
OPERANDS(ops_or) {
  if (!Rc(w) && RA(w) == RT(w) && RT(w) == RB(w) && Option(op, PROC_OPT_KNOW_OR_NOP)) return 1;
  GD(op, RT(w)); GB(op, RB(w));
  if (!Recorded(op, w)) return DRA(op, RA(w));
  TAKE(DRA(op, RA(w))); TAKE(DCR(op, 0)); return DFXCC(op);
}

// ---- XER, SPR and branch registers.

OPERANDS(ops_mtxer0) { GD(op, RT(w)); return DOV(op); }
OPERANDS(ops_mtxer1) { GD(op, RT(w)); return DCA(op); }
OPERANDS(ops_mtxer2) { GD(op, RT(w)); return DFXCC(op); }
OPERANDS(ops_mtxer3) { GD(op, RT(w)); TAKE(DX3(op)); return DX4(op); }
OPERANDS(ops_mtxer) {
  GD(op, RT(w));
  // Both tests are needed. The first step of a cracked mtxer also has crack_step 0, but its
  // crack_position is negative; only an uncracked one has zero in both.
  if (op->iop->crack_position == 0 && op->iop->crack_step == 0) {
    // The instruction's only operation: its routine moves the whole XER,
    // keeping the FXCC field it reads unless the processor tracks that
    // field, so it renames every field and its one write delivers them all.
    XER(op, 2);
    TAKE(DOV(op)); TAKE(DCA(op)); TAKE(DFXCC(op)); TAKE(DX3(op)); TAKE(DX4(op));
    // Set only after all five renames have succeeded. Any refusal returns before this point.
    op->rec_xer.pending = 1;
    return 1;
  }
  // Each cracked step renames only its own part of the XER. The last one takes the two remaining
  // fields together.
  switch (op->iop->crack_step) {
    case 0: return DOV(op);
    case 1: return DCA(op);
    case 2: return DFXCC(op);
    default: TAKE(DX3(op)); return DX4(op);
  }
}
OPERANDS(ops_mtspr) {
  GD(op, RT(w));
  // The instruction holds the two five-bit halves of the SPR number swapped, with the low half in
  // the higher bits. For SPR 272 the field at bit 16 holds 16 and the field at bit 11 holds 8,
  // giving 16 | (8 << 5) = 272.
  const int spr = static_cast<int>(((w >> 16) & 31) | (((w >> 11) & 31) << 5));
  return RegSB_rename_SPR(op, &op->rec_spr, spr);
}
OPERANDS(ops_mfspr) {
  const int spr = static_cast<int>(((w >> 16) & 31) | (((w >> 11) & 31) << 5));
  // Unlike the GPR and FPR reads, an SPR read can be refused. It comes before the RT rename, so a
  // refused operation has renamed nothing.
  TAKE(RegSB_read_SPR(op, &op->iop->src_SPR, spr));
  return DRT(op, RT(w));
}
OPERANDS(ops_mfmsr) { return DRT(op, RT(w)); }
// LR goes in the rb slot and CTR in the ra slot, the same places ops_bc uses. A branch to LR that
// also counts down CTR can therefore hold both.
OPERANDS(ops_mflr) { RegSB_read_LR(op, &op->iop->src_rb); return DRT(op, RT(w)); }
OPERANDS(ops_mfctr) { RegSB_read_CTR(op, &op->iop->src_ra); return DRT(op, RT(w)); }
OPERANDS(ops_mtlr) { GD(op, RT(w)); return RegSB_rename_LR(op, &op->rec_rt); }
OPERANDS(ops_mtctr) { GD(op, RT(w)); return RegSB_rename_CTR(op, &op->rec_ra); }
OPERANDS(ops_bl) { return RegSB_rename_LR(op, &op->rec_rt); }
// Counting down needs the old CTR and produces a new one, so it is a source and a destination.
OPERANDS(ops_bdnz) { RegSB_read_CTR(op, &op->iop->src_ra); return RegSB_rename_CTR(op, &op->rec_ra); }
// The BO field selects the operands. BO = 20 (binary 10100) is unconditional and uses neither CR
// nor the count. BO = 12 (01100) reads only the CR field. BO = 16 (10000) reads and renames only
// CTR. Target and link registers are added to these.
OPERANDS(ops_bc) {
  const uint32_t bo = (w >> 21) & 31;
  if (!(bo & 0x10)) CR(op, CrField(w, 18));
  if (!(bo & 0x4)) {
    RegSB_read_CTR(op, &op->iop->src_ra);
    TAKE(RegSB_rename_CTR(op, &op->rec_ra));
  }
  // Opcode 19 holds the branches to a register, where CTR or LR is also the target address. For
  // any other opcode these bits belong to the displacement and must not be decoded as an extended
  // opcode.
  if ((w >> 26) == 19) {
    const uint32_t xo = (w >> 1) & 0x3FF;
    // Extended opcode 528 branches to CTR. The extra BO test avoids a second read when the
    // counting case above has already taken CTR.
    if (xo == 528 && (bo & 0x4)) RegSB_read_CTR(op, &op->iop->src_ra);
    if (xo == 16) RegSB_read_LR(op, &op->iop->src_rb);
  }
  // The link rename comes last, so a branch that both jumps through LR and sets it (bclrl) reads
  // the old target first.
  if (w & 1) return RegSB_rename_LR(op, &op->rec_rt);
  return 1;
}
OPERANDS(ops_nothing) { return 1; }

// ---- Condition register.

OPERANDS(ops_isel) { GA0(op, RA(w)); GB(op, RB(w)); CR(op, CrField(w, 8)); return DRT(op, RT(w)); }
// The second half of a cracked isel. It waits for the single bit that ops_isel_rslv produced
// instead of for a whole CR field, then selects between the same two sources as isel.
OPERANDS(ops_isel_cmov) {
  GA0(op, RA(w)); GB(op, RB(w));
  RegSB_read_IOP_BIT(op, &op->cr_source, 0, REGSB_SRC_IOP_BIT);
  return DRT(op, RT(w));
}
// The bit goes to isel_cmov through the CR destination, where the routine
// writes it.
OPERANDS(ops_isel_rslv) { CR(op, CrField(w, 8)); return RegSB_rename_IOP_BIT(op, &op->rec_cr); }
// The field is read as well as renamed because an insert keeps the bits it does not replace.
OPERANDS(ops_crins) { CR(op, CrField(w, 23)); return DCR(op, CrField(w, 23)); }
OPERANDS(ops_mcrf) { CR(op, CrField(w, 18)); return DCR(op, CrField(w, 23)); }
OPERANDS(ops_crlogical) {
  CR(op, CrField(w, 18));
  CR(op, CrField(w, 13));
  // The result replaces one bit of the target field, so the field's other three bits are inputs
  // too. When the target is the field just read for the second operand, that read already covers
  // it.
  if (CrField(w, 23) != CrField(w, 13)) CR(op, CrField(w, 23));
  return DCR(op, CrField(w, 23));
}
// Only the first selected field is read, counting from field 0 at the top bit of the mask. A mask
// of 0x20 gives f = 2, because 1 << (7 - 2) is 0x20; an empty mask reads no CR field. The old RT
// is a source as well, so the operation follows its last writer.
OPERANDS(ops_mfcrf) {
  GD(op, RT(w));
  const uint32_t fxm = (w >> 12) & 0xFF;
  for (int f = 0; f < 8; ++f)
    if (fxm & (1u << (7 - f))) {
      CR(op, f);
      break;
    }
  return DRT(op, RT(w));
}
OPERANDS(ops_mfcr) {
  if (!op->info || op->info->iops < 3)
    CycleCore_internal_error(op->iop, "operands_mfcr: mfcr isn't micro-decoded.");
  // Each operation covers two neighbouring fields chosen by its position. Positions -3, -2, -1 and
  // 0 give f = 0, 2, 4 and 6, so together they read all eight.
  const int f = ((op->iop->crack_position + 3) * 2) & 6;
  RegSB_read_CR(op, &op->iop->src_ra, f, RegSB_cr_bit(f));
  RegSB_read_CR(op, &op->iop->src_rb, f + 1, RegSB_cr_bit(f + 1));
  // RT is both read and renamed, which chains the operations so that each builds on the previous
  // partial result.
  GD(op, RT(w));
  return DRT(op, RT(w));
}
OPERANDS(ops_mtcrf) {
  if (!op->info || op->info->iops < 3)
    CycleCore_internal_error(op->iop, "operands_mtcrf: mtcrf isn't micro-decoded.");
  // One operation handles one field. Position -7 gives field 0, position -1 gives field 6 and
  // position 0 gives field 7.
  const int f = (op->iop->crack_position + 7) & 7;
  // A field the mask does not select leaves the operation without operands. It returns 1, since
  // nothing was refused.
  if (!(((w >> 12) & 0xFF) & (1u << (7 - f)))) return 1;
  GD(op, RT(w));
  return DCR(op, f);
}

// mfxer in seven steps through the scratch registers 32 and 33.
OPERANDS(ops_mfxer) {
  // Register 32 accumulates and register 33 holds the next piece. Steps 1, 3 and 5 fetch XER
  // fields into 33, steps 2 and 4 merge 33 into 32, and step 6 makes the final merge into RT. RT
  // is therefore not renamed until the last step.
  switch (op->iop->crack_step) {
    case 0: XER(op, 0); return DRT(op, 32);
    case 1: XER(op, 1); return DRT(op, 33);
    case 3: XER(op, 2); return DRT(op, 33);
    case 5: XER(op, 3); XER(op, 4); return DRT(op, 33);
    case 2:
    case 4: GA(op, 32); GB(op, 33); return DRT(op, 32);
    case 6: GA(op, 32); GB(op, 33); return DRT(op, RT(w));
    default: return 1;
  }
}

// Steps 0 and 2 load the two halves of the pair, and step 1 only reads the first register. With
// the option on, RT = 7 is lowered to 6, so the pair is 6 and 7. The addition wraps at 31.
OPERANDS(ops_lq_tag) {
  IOPDesc* x = op->iop;
  uint32_t rt = RT(w);
  if (Option(op, PROC_OPT_LQ_STQ_BACKUP_ON_ODD) && (rt & 1)) rt -= 1;
  if (x->crack_step == 2) rt = (rt + 1) & 31;
  // The chosen register is written back into the operation's own word, so later users of that word
  // see this step's target and not the instruction's original one.
  x->word = (x->word & ~(31u << 21)) | (rt << 21);
  switch (x->crack_step) {
    case 0: GA(op, RA(w)); return DRT(op, rt);
    case 1: GD(op, rt); return 1;
    case 2: GA(op, RA(w)); return DRT(op, rt);
    default: return 1;
  }
}

// ---- Floating point.

OPERANDS(ops_fabc) { FA(op, RA(w)); FB(op, RB(w)); FC(op, RC(w)); TAKE(DFT(op, RT(w))); return Rc(w) ? DCR(op, 1) : 1; }
// Multiplies take their second factor from the C field, so RB is not a source.
OPERANDS(ops_fac) { FA(op, RA(w)); FC(op, RC(w)); TAKE(DFT(op, RT(w))); return Rc(w) ? DCR(op, 1) : 1; }
OPERANDS(ops_fab) { FA(op, RA(w)); FB(op, RB(w)); TAKE(DFT(op, RT(w))); return Rc(w) ? DCR(op, 1) : 1; }
OPERANDS(ops_fb) { FB(op, RB(w)); TAKE(DFT(op, RT(w))); return Rc(w) ? DCR(op, 1) : 1; }
OPERANDS(ops_fb_cr1) { FB(op, RB(w)); TAKE(DFT(op, RT(w))); return DCR(op, 1); }
OPERANDS(ops_fcmp) { FA(op, RA(w)); FB(op, RB(w)); return DCR(op, CrField(w, 23)); }
OPERANDS(ops_mffs) { TAKE(DFT(op, RT(w))); return Rc(w) ? DCR(op, 1) : 1; }
OPERANDS(ops_mtfsb) { TAKE(DFPSCR(op)); return Rc(w) ? DCR(op, 1) : 1; }
OPERANDS(ops_mtfsf) { FB(op, RB(w)); TAKE(DFPSCR(op)); return Rc(w) ? DCR(op, 1) : 1; }
// Moving a field out of the FPSCR also clears the exception bits that were copied. The FPSCR is
// therefore a destination here along with the CR field.
OPERANDS(ops_mcrfs) { TAKE(DCR(op, CrField(w, 23))); return DFPSCR(op); }
OPERANDS(ops_lf) { GA0(op, RA(w)); return DFT(op, RT(w)); }
OPERANDS(ops_lfx) { GA0(op, RA(w)); GB(op, RB(w)); return DFT(op, RT(w)); }
// Only RA = 0 is illegal. RA equal to RT is allowed here, unlike in ops_loadu, because the base
// and the data live in different register files.
OPERANDS(ops_lfu) {
  if (RA(w) == 0) return Illegal(op);
  GA(op, RA(w));
  TAKE(DRA(op, RA(w)));
  return DFT(op, RT(w));
}
OPERANDS(ops_lfux) {
  if (RA(w) == 0) return Illegal(op);
  GA(op, RA(w)); GB(op, RB(w));
  TAKE(DRA(op, RA(w)));
  return DFT(op, RT(w));
}

// ---- Stores.

OPERANDS(ops_st) { GA0(op, RA(w)); StoreData(op, RT(w), false); return 1; }
OPERANDS(ops_stx) { GA0(op, RA(w)); GB(op, RB(w)); StoreData(op, RT(w), false); return 1; }
// The store data is handled before the base is renamed. For "stwu r1,-32(r1)" the value stored
// must be the old r1, and a read made after the rename would find the new one.
OPERANDS(ops_stu) {
  if (RA(w) == 0) return Illegal(op);
  GA(op, RA(w)); StoreData(op, RT(w), false);
  return DRA(op, RA(w));
}
OPERANDS(ops_stux) {
  if (RA(w) == 0) return Illegal(op);
  GA(op, RA(w)); GB(op, RB(w)); StoreData(op, RT(w), false);
  return DRA(op, RA(w));
}
OPERANDS(ops_stf) { GA0(op, RA(w)); StoreData(op, RT(w), true); return 1; }
OPERANDS(ops_stfx) { GA0(op, RA(w)); GB(op, RB(w)); StoreData(op, RT(w), true); return 1; }
OPERANDS(ops_stfu) {
  if (RA(w) == 0) return Illegal(op);
  GA(op, RA(w)); StoreData(op, RT(w), true);
  return DRA(op, RA(w));
}
OPERANDS(ops_stfux) {
  if (RA(w) == 0) return Illegal(op);
  GA(op, RA(w)); GB(op, RB(w)); StoreData(op, RT(w), true);
  return DRA(op, RA(w));
}
// A store conditional reports success or failure in CR0, so unlike the plain stores it has a
// destination.
OPERANDS(ops_stcx) { GA0(op, RA(w)); GB(op, RB(w)); StoreData(op, RT(w), false); return DCR(op, 0); }
// Reads the data register whatever the flags say. ops_st_fpdata goes through StoreData instead,
// where the flags decide.
OPERANDS(ops_st_data) { GD(op, RT(w)); return 1; }
OPERANDS(ops_st_fpdata) { StoreData(op, RT(w), true); return 1; }
// The address part of a split store; an instruction left uncracked
// ("no_cracking") is a whole store, which reads its data itself.
bool WholeStore(const CoreIOP* op) { return (op->flags & CORE_IOP_PAIR_CODE) == CORE_IOP_PAIR_CODE; }
// Picks the register file for a whole store's data. A record without instruction info counts as
// fixed-point.
bool FloatStore(const CoreIOP* op) {
  return op->info && (op->info->class_bits & ((1u << 27) | (1u << 18) | (1u << 15) | (1u << 6)));
}
OPERANDS(ops_store_address_x) {
  GA0(op, RA(w)); GB(op, RB(w));
  if (WholeStore(op)) {
    StoreData(op, RT(w), FloatStore(op));
    return 1;
  }
  // The address half marks the data source as present without reading it, so it is not held back
  // by the data register. The matching data operation declares that read.
  op->src_mask |= REGSB_SRC_D;
  op->iop->src_valid |= REGSB_SRC_D;
  return 1;
}
// Whole stores that come here always take their data from a floating-point register, so FloatStore
// is not consulted.
OPERANDS(ops_store_address_d) {
  GA0(op, RA(w));
  if (WholeStore(op)) {
    StoreData(op, RT(w), true);
    return 1;
  }
  op->src_mask |= REGSB_SRC_D;
  op->iop->src_valid |= REGSB_SRC_D;
  return 1;
}

// ---- Address generation and the cracked steps.

OPERANDS(ops_x_agen) { GA(op, RA(w)); GB(op, RB(w)); return 1; }
OPERANDS(ops_d_agen) { GA(op, RA(w)); return 1; }
OPERANDS(ops_d_agenu) { GA(op, RA(w)); return DRA(op, RA(w)); }
OPERANDS(ops_x_agenu) {
  if (RA(w) == 0) return Illegal(op);
  GA(op, RA(w)); GB(op, RB(w));
  return DRA(op, RA(w));
}
// First step of an indexed update: the sum goes to scratch register 32, leaving RA unchanged.
// ops_x_ls_update later moves it into RA.
OPERANDS(ops_x_ls_add) {
  if (RA(w) == 0) return Illegal(op);
  GA(op, RA(w)); GB(op, RB(w));
  return DRA(op, 32);
}
OPERANDS(ops_x_ls_update) {
  if (RA(w) == 0) return Illegal(op);
  GB(op, 32);
  return DRA(op, RA(w));
}
// Sign-extends a loaded value in place. Source and destination are the same register, so the read
// has to come before the rename to reach the load's result.
OPERANDS(ops_ld_exts) { GA(op, RT(w)); return DRT(op, RT(w)); }
// Leaves the rotated value in scratch register 32. ops_wi then merges it with the old RA, which is
// a source there because the insert keeps the bits outside the mask.
OPERANDS(ops_rlwimi_rotate) { GD(op, RT(w)); return DRA(op, 32); }
OPERANDS(ops_wi) { GD(op, 32); GA(op, RA(w)); return DRA(op, RA(w)); }

// ---- Multiple and string forms: one register per operation.

// The operation's register, written into its word.
uint32_t Walk(CoreIOP* op, uint32_t w, bool wrap) {
  uint32_t reg = RT(w) + op->iop->crack_step;
  if (wrap) reg &= 31;
  if (reg <= 31) op->iop->word = (op->iop->word & ~(31u << 21)) | (reg << 21);
  return reg;
}

OPERANDS(ops_lmw) {
  // Each step reads RA again as the base, so RA must not be among the registers being loaded. With
  // RT = 29 and RA = 30, the second step would overwrite the base the third still needs. ops_stmw
  // writes no registers and has no such test.
  if (RA(w) >= RT(w)) return Illegal(op);
  const uint32_t reg = Walk(op, w, false);
  // Steps beyond r31 have no work. For RT = 30, steps 0 and 1 load r30 and r31, and a step 2 would
  // give 32 and declare nothing.
  if (reg > 31) return 1;
  GA(op, RA(w));
  return DRT(op, reg);
}
OPERANDS(ops_stmw) {
  const uint32_t reg = Walk(op, w, false);
  if (reg > 31) return 1;
  GA(op, RA(w)); GD(op, reg);
  return 1;
}
OPERANDS(ops_lswi) { const uint32_t reg = Walk(op, w, true); GA(op, RA(w)); return DRT(op, reg); }
OPERANDS(ops_lswx) { const uint32_t reg = Walk(op, w, true); GA(op, RA(w)); GB(op, RB(w)); return DRT(op, reg); }
OPERANDS(ops_stswi) { const uint32_t reg = Walk(op, w, true); GA(op, RA(w)); GD(op, reg); return 1; }
OPERANDS(ops_stswx) {
  const uint32_t reg = Walk(op, w, true);
  XER(op, 4); GA(op, RA(w)); GB(op, RB(w)); GD(op, reg);
  return 1;
}

// ---- Traps and cache operations.

OPERANDS(ops_trap_ab) { GA(op, RA(w)); GB(op, RB(w)); return 1; }
OPERANDS(ops_trap_a) { GA(op, RA(w)); return 1; }
OPERANDS(ops_cache) { GA0(op, RA(w)); GB(op, RB(w)); return 1; }

// The overflow forms of the carrying instructions are always cracked in
// the cycle mode; reaching one uncracked is a fault of the tables.
int ops_not_renamed(IOPDesc* r) {
  CycleCore_internal_error(r, "Shouldn't be renamed: %s", r && r->info ? r->info->mnemonic : "?");
}

struct RoutineRow {
  // The trailing dot of a record form is part of the name, so "add" and "add." are separate
  // entries. A list split over several string literals needs a blank at each join, or the two
  // names there would run together. If a name appears twice, the first row wins.
  const char* names;  // blank-separated mnemonics
  CycleOperands_Fn routine;
};

// clang-format off
const RoutineRow kRoutines[] = {
  {"add subf mullw mulhw mulhwu mulld mulhd mulhdu divw divwu divd divdu", ops_ab_rt},
  {"add. subf. mullw. mulhw. mulhwu. mulld. mulhd. mulhdu. divw. divwu. divd. divdu.", ops_ab_rt_cr0},
  {"addo subfo mullwo mulldo divwo divwuo divdo divduo", ops_ab_rt_ov},
  {"addo. subfo. mullwo. mulldo. divwo. divwuo. divdo. divduo.", ops_ab_rt_cr0_ov},
  {"mulli neg", ops_a_rt},
  {"neg.", ops_a_rt_cr0},
  {"nego nego.", ops_nego},
  {"addi addis lbz lhz lha lwz lwa lwds ld", ops_a0_rt},
  {"lbzx lhzx lhax lwzx lwax ldx lhbrx lwbrx ldbrx lwarx ldarx", ops_a0b_rt},
  {"lbzu lhzu lhau lwzu ldu", ops_loadu},
  {"lbzux lhzux lhaux lwzux lwaux ldux", ops_loadux},
  {"andi andis xori xoris oris cntlzw cntlzd extsb extsh extsw popcntb rlwinm rldic rldicl rldicr", ops_d_ra},
  {"and andc cmpb eqv nand nor orc xor slw srw sld srd rlwnm rldcl rldcr", ops_db_ra},
  {"ori nop inoop", ops_ori},
  {"or or.", ops_or},
  {"rldimi rlwimi", ops_da_ra},
  {"andi. andis. cntlzw. cntlzd. extsb. extsh. extsw. rlwinm. rldic. rldicl. rldicr.", ops_d_ra_cr0},
  {"rlwimi. rldimi.", ops_da_ra_cr0},
  {"and. andc. eqv. nand. nor. orc. xor. slw. srw. sld. srd. rlwnm. rldcl. rldcr.", ops_db_ra_cr0},
  {"cmpwi cmpdi cmplwi cmpldi", ops_cmpi},
  {"cmp cmpl", ops_cmp},
  {"cmpxi_rt", ops_cmpxi_rt},
  {"cmpxi_ra", ops_cmpxi_ra},
  {"add_caoc subf_caoc", ops_ab_rt_ca},
  {"addc_caoc subfc_caoc", ops_ab_ca},
  {"addc subfc", ops_addc},
  {"addc. subfc.", ops_addc_rc},
  {"addic subfic", ops_addic},
  {"addic.", ops_addic_rc},
  {"srawi sradi srawi. sradi.", ops_srawi},
  {"sraw srad sraw. srad.", ops_sraw},
  {"adde subfe adde. subfe.", ops_adde},
  {"addme addze subfme subfze addme. addze. subfme. subfze.", ops_addme},
  {"addc_ov subfc_ov", ops_ab_ov},
  {"addz_ov subfz_ov addm_ov subfm_ov", ops_ca_a_ov},
  {"adde_ov subfe_ov", ops_ca_ab_ov},
  {"mtxer0", ops_mtxer0},
  {"mtxer1", ops_mtxer1},
  {"mtxer2", ops_mtxer2},
  {"mtxer3", ops_mtxer3},
  {"mtxer", ops_mtxer},
  {"mtspr", ops_mtspr},
  {"mfspr mftb", ops_mfspr},
  {"mfmsr", ops_mfmsr},
  {"mflr", ops_mflr},
  {"mfctr", ops_mfctr},
  {"mtlr", ops_mtlr},
  {"mtctr", ops_mtctr},
  {"bl bla", ops_bl},
  {"bdnz bdz", ops_bdnz},
  {"bc bca bcl bcla bcl_uncond bclr bclrl bcctr bcctrl bt bf", ops_bc},
  {"isel", ops_isel},
  {"isel_cmov", ops_isel_cmov},
  {"isel_rslv", ops_isel_rslv},
  {"crins", ops_crins},
  {"mcrf", ops_mcrf},
  {"crand crandc creqv crnand crnor cror crorc crxor", ops_crlogical},
  {"mfcrf", ops_mfcrf},
  {"mfcr", ops_mfcr},
  {"mtcrf", ops_mtcrf},
  {"mfxer mfxer_add", ops_mfxer},
  {"lq_tag", ops_lq_tag},
  {"fmadd fmadds fmsub fmsubs fnmadd fnmadds fnmsub fnmsubs fsel "
   "fmadd. fmadds. fmsub. fmsubs. fnmadd. fnmadds. fnmsub. fnmsubs. fsel.", ops_fabc},
  {"fmul fmuls fmul. fmuls.", ops_fac},
  {"fadd fadds fsub fsubs fdiv fdivs fcpsgn fadd. fadds. fsub. fsubs. fdiv. fdivs. fcpsgn.", ops_fab},
  {"fabs fnabs fneg fmr frsp fcfid fctid fctidz fctiw fctiwz fre fres frsqrte frsqrtes fsqrt fsqrts "
   "fabs. fnabs. fneg. fmr. frsp. fcfid. fctid. fctidz. fctiw. fctiwz. fre. fres. frsqrte. frsqrtes. fsqrt. fsqrts.",
   ops_fb},
  {"fexptes floges", ops_fb_cr1},
  {"fcmpu fcmpo", ops_fcmp},
  {"mffs mffs.", ops_mffs},
  {"mtfsb0 mtfsb1 mtfsfi mtfsb0. mtfsb1. mtfsfi.", ops_mtfsb},
  {"mtfsf mtfsf.", ops_mtfsf},
  {"mcrfs", ops_mcrfs},
  {"lfd lfs", ops_lf},
  {"lfdx lfsx lfiwax", ops_lfx},
  {"lfdu lfsu", ops_lfu},
  {"lfdux lfsux", ops_lfux},
  {"stb sth stw std", ops_st},
  {"stbx sthx stwx stdx sthbrx stwbrx stdbrx", ops_stx},
  {"stbu sthu stwu stdu", ops_stu},
  {"stbux sthux stwux stdux", ops_stux},
  {"stfd stfs", ops_stf},
  {"stfdx stfsx stfiwx", ops_stfx},
  {"stfdu stfsu", ops_stfu},
  {"stfdux stfsux", ops_stfux},
  {"stwcx. stdcx. stwcx stdcx", ops_stcx},
  {"st_data", ops_st_data},
  {"st_fpdata", ops_st_fpdata},
  {"x_agen", ops_x_agen},
  {"d_agen ds_agen", ops_d_agen},
  {"d_agenu ds_agenu", ops_d_agenu},
  {"x_agenu", ops_x_agenu},
  {"x_ls_add", ops_x_ls_add},
  {"x_ls_update", ops_x_ls_update},
  {"ld_exts", ops_ld_exts},
  {"wi", ops_wi},
  {"lmw", ops_lmw},
  {"stmw", ops_stmw},
  {"lswi", ops_lswi},
  {"lswx", ops_lswx},
  {"stswi", ops_stswi},
  {"stswx", ops_stswx},
  {"tw td", ops_trap_ab},
  {"twi tdi", ops_trap_a},
  {"dcbf dcbi dcbst dcbt dcbtst dcbz icbi", ops_cache},
  {"attn b ba bc_uncond eieio isync sync tlbsync", ops_nothing},
  {"addco subfco addco. subfco. addeo subfeo addeo. subfeo. addmeo addzeo subfmeo subfzeo "
   "addmeo. addzeo. subfmeo. subfzeo.", ops_not_renamed},
};
// clang-format on

}  // namespace

// The routines the cracking table installs on cracked records.
int operands_xform_store(IOPDesc* r) { return ops_store_address_x(r); }
// Both the operands_xform_store and the operands_store_address_x name lead to the same routine, as
// do the two D-form names below. No row of the mnemonic table names these store routines, so these
// functions are the way to reach them.
int operands_store_address_x(IOPDesc* r) { return ops_store_address_x(r); }
int operands_fp_dform_store(IOPDesc* r) { return ops_store_address_d(r); }
int operands_store_address_d(IOPDesc* r) { return ops_store_address_d(r); }
// Covers only the rotate step of a cracked rlwimi. The mnemonic table gives an uncracked rlwimi
// ops_da_ra, which does the whole insert at once.
int operands_rlwimi(IOPDesc* r) { return ops_rlwimi_rotate(r); }
int operands_mfocrf(IOPDesc* r) { return ops_mfcrf(r); }
int operands_mfcr(IOPDesc* r) { return ops_mfcr(r); }
int operands_mtcrf(IOPDesc* r) { return ops_mtcrf(r); }
int operands_mfxer(IOPDesc* r) { return ops_mfxer(r); }
int operands_lmw(IOPDesc* r) { return ops_lmw(r); }
int operands_stmw(IOPDesc* r) { return ops_stmw(r); }
int operands_lswi(IOPDesc* r) { return ops_lswi(r); }
int operands_stswi(IOPDesc* r) { return ops_stswi(r); }
int operands_lswx(IOPDesc* r) { return ops_lswx(r); }
int operands_stswx(IOPDesc* r) { return ops_stswx(r); }

// Walks the rows in order and returns the first exact match, or null when no row names the
// mnemonic. The argument must be a valid string, since its length is taken at once.
CycleOperands_Fn CycleCore_operand_routine(const char* mnemonic) {
  const size_t n = std::strlen(mnemonic);
  for (const RoutineRow& row : kRoutines) {
    for (const char* p = row.names; *p;) {
      while (*p == ' ') ++p;
      const char* e = p;
      while (*e && *e != ' ') ++e;
      // Comparing lengths first makes this a whole-word match. Otherwise "add" would also match
      // the start of "addi" or "add.".
      if (static_cast<size_t>(e - p) == n && std::strncmp(p, mnemonic, n) == 0) return row.routine;
      p = e;
    }
  }
  return nullptr;
}

// Gives null for a negative index or one past the last row, so a caller can count up from 0 until
// it gets null.
const char* CycleCore_operand_row_names(int row) {
  constexpr int kRows = static_cast<int>(sizeof kRoutines / sizeof kRoutines[0]);
  return row >= 0 && row < kRows ? kRoutines[row].names : nullptr;
}

void CycleCore_attach_operand_routines(InstrInfo* table, uint32_t count) {
  // CycleCore_operand_routine for every record, through an index of the
  // rows' names built once here (the first row that names a mnemonic wins,
  // as in the walk).
  std::unordered_map<std::string_view, CycleOperands_Fn> routine_of;
  for (const RoutineRow& row : kRoutines) {
    for (const char* p = row.names; *p;) {
      while (*p == ' ') ++p;
      const char* e = p;
      while (*e && *e != ' ') ++e;
      // emplace leaves an existing key alone, which is what makes the first row win. The keys are
      // views into the rows' string literals, which live as long as the program, so no copies are
      // needed. The test skips the empty token a trailing blank would produce.
      if (e != p) routine_of.emplace(std::string_view(p, static_cast<size_t>(e - p)), row.routine);
      p = e;
    }
  }
  // Starts at 1, so entry 0 is left untouched. Every later entry is overwritten, with null if no
  // row names it, so a routine set in the table beforehand does not survive this call.
  for (uint32_t i = 1; i < count; ++i) {
    // The index holds no empty names, so a record without a mnemonic goes through the plain walk
    // instead.
    if (!table[i].mnemonic[0]) {
      table[i].cycle_operands = CycleCore_operand_routine(table[i].mnemonic);
      continue;
    }
    const auto found = routine_of.find(table[i].mnemonic);
    table[i].cycle_operands = found == routine_of.end() ? nullptr : found->second;
  }
}
