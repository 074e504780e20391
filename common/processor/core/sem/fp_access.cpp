// FPR and FPSCR access of the floating-point instructions, the frame checks
// around them and the diagnostics they print. The FPSCR read and write rules
// themselves are the floating-point library's (FP_Read_FPSCR and
// FP_Write_FPSCR on the record's FPInstr); this file binds that view to the
// thread and fills in the register-trigger and cycle-core hooks.
#include "common/processor/core/sem/fp_access.h"

#include <cstddef>
#include <cstdio>

#include "common/fplib/fp_storage.h"
#include "common/fplib/fpscr.h"
#include "common/processor/config/time_domain.h"
#include "common/processor/core/decode/decoder_fields.h"
#include "common/processor/core/interrupts/interrupts.h"
#include "common/processor/core/registers/msr.h"
#include "common/processor/core/run/ppc_loop.h"
#include "common/processor/core/interrupts/ppc_tb_dec.h"
#include "common/processor/core/processor_hooks.h"
#include "common/processor/core/registers/reg_trigger.h"
#include "common/processor/core/sem/sem_helpers.h"
#include "common/processor/core/registers/spr.h"
#include "common/utils/bit_utils.h"
#include "common/utils/debug_flags.h"
#include "common/utils/sim_error.h"

namespace {

using ull = unsigned long long;

// A flag counts as on at any level above 0, so the messages here do not grow with the level.
inline bool On(int flag) { return DebugFlag_Level[flag] > 0; }

// The instruction record that holds a library view.
IOPDesc* Record_Of(FPInstr* fp) {
  // Steps back from the embedded `fp` member to the record around it. This holds only for an
  // FPInstr that is the `fp` of an IOPDesc; one standing on its own would give a pointer to
  // unrelated memory.
  return reinterpret_cast<IOPDesc*>(reinterpret_cast<char*>(fp) - offsetof(IOPDesc, fp));
}

// The register triggers of the FPSCR (their procedures read the FPSCR the
// instruction has so far through Get_FPSCR).
void Fire_Read_Triggers(FPInstr* fp, uint32_t value) {
  IOPDesc* r = Record_Of(fp);
  // The value comes from the caller, so firing the triggers does not read the FPSCR again.
  Reg_Trigger_Check_Read(r, r->thread->FPSCR.trigger, value);
}

// Called by the library through the hook that FP_Scope installs. The old value is widened into a
// 64-bit local because the register-trigger check takes it by address.
void Fire_Write_Triggers(FPInstr* fp, uint32_t old_value, uint32_t new_value) {
  IOPDesc* r = Record_Of(fp);
  ThreadState* t = r->thread;
  const uint64_t old = old_value;
  Reg_Trigger_Check_Write(r, t->FPSCR.trigger, &old, new_value);
}

// The text goes through "%s", so a percent sign in it is printed and not taken as a format.
void Cycle_Error(FPInstr* fp, const char* text) { CycleCore_internal_error(Record_Of(fp), "%s", text); }

// Clamps before the conversion to unsigned: a count of -1 would otherwise become 4294967295
// enabled triggers.
uint32_t Enabled_Count(const Reg_Trigger_List& list) { return list.count > 0 ? static_cast<uint32_t>(list.count) : 0; }

}  // namespace

// ---------------------------------------------------------------------------
// Scope.

FP_Scope::FP_Scope(IOPDesc* record) : record_(record), outer_(record->fp_scope_depth++ == 0) {
  // Scopes nest by depth, and only the one that found the depth at 0 sets up the view. An inner
  // one, such as the scope Check_FP_Exception opens inside a running instruction, changes nothing;
  // loading again would throw away the FPSCR updates made so far.
  if (!outer_) return;
  ThreadState* t = record->thread;
  FPThread& ft = t->fp;
  // From here to the end of the outermost scope the library's copy is the current FPSCR, and
  // FPSCR.value still holds what the instruction started with.
  ft.fpscr = t->FPSCR.value;
  // Tells Get_FPSCR to read the working copy, and Set_FPSCR_Forced to update it along with the
  // register.
  t->fp_live = 1;
  ft.fpscr_writable_mask = static_cast<uint32_t>(Reg32_Mask(&t->FPSCR));
  // A thread without FPSCR triggers has a null pointer here, which counts as none enabled for
  // reads and writes.
  const Reg_Trigger_Desc* triggers = t->FPSCR.trigger;
  ft.fpscr_read_triggers = triggers ? Enabled_Count(triggers->read_enabled) : 0;
  ft.fpscr_write_triggers = triggers ? Enabled_Count(triggers->write_enabled) : 0;
  ft.pc = t->PC.value;
  // Options and estimate precision come from the processor. A thread without one gets null options
  // and a precision of 52.
  ft.options = t->processor ? t->processor->options : nullptr;
  ft.estimate_precision = t->processor ? static_cast<int32_t>(t->processor->fp_estimate_precision) : 52;
  ft.fire_fpscr_read_triggers = Fire_Read_Triggers;
  ft.fire_fpscr_write_triggers = Fire_Write_Triggers;
  ft.cycle_internal_error = Cycle_Error;

  FPInstr& fi = record->fp;
  fi.thread = &ft;
  // The decode information may be absent; the FPSCR bits and attributes are then 0.
  fi.fpscr_bits = record->info ? record->info->fpscr_bits : 0;
  fi.attributes = record->info ? record->info->attr_bits : 0;
  // A replayed record carries its own address in `pc`; otherwise the address it was fetched from
  // is used.
  fi.pc = record->replay ? record->pc : record->fetch.ea;
  fi.replay = record->replay;
  fi.rename = record->rename_slots;
  fi.operands_delivered = record->src_valid;
  // Starts empty for each outermost scope, since FP_Store_FPSCR only ever adds bits to it. Without
  // the reset, a record used again would still report the fields of its earlier run.
  fi.fpscr_modified = 0;
  fi.deferred_triggers = 0;
  record->fpscr_written = 0;
}

FP_Scope::~FP_Scope() {
  // The decrement stands first so that it happens for every scope, inner ones included. With two
  // scopes open the inner one takes the depth from 2 to 1 and returns; the outer one reaches 0 and
  // writes back.
  if (--record_->fp_scope_depth != 0 || !outer_) return;
  ThreadState* t = record_->thread;
  t->fp_live = 0;
  // The register is stored and marked valid only when the value differs, so an instruction that
  // leaves the FPSCR as it was does not touch its `valid` mark.
  if (t->FPSCR.value != t->fp.fpscr) {
    t->FPSCR.value = t->fp.fpscr;
    t->FPSCR.valid = 1;
  }
  // Triggers put off during the instruction join the flags already on the record. The OR keeps the
  // earlier ones, and only the low eight bits are carried over.
  record_->trigger_flags |= static_cast<uint8_t>(record_->fp.deferred_triggers);
}

// ---------------------------------------------------------------------------
// FPRs.

namespace {

// Common path of the operand reads. `bit` is the source's mark in src_valid, `slot` the place
// where a renamed operand is delivered, and `name` serves only the error text.
uint64_t Read_Operand(IOPDesc* r, int n, uint32_t bit, const uint64_t& slot, const char* name) {
  ThreadState* t = r->thread;
  // Keeps the register index and the shift 1u << n in range for any n.
  n &= 31;
  uint64_t v;
  // With rename slots the operand comes from the record, because the thread's FPR may not hold the
  // value this instruction should see. Its src_valid bit must be set before the read.
  if (r->rename_slots) {
    if (!(r->src_valid & bit)) CycleCore_internal_error(r, "reading to un-read %s-%d\n", name, n);
    v = slot;
  } else {
    v = t->FPR[n].value;
  }
  if (On(DEBUG_GPR)) DEBUG_MESSAGE("GPR", nullptr, t, "fpr[%d] -> 0x%016llX", n, static_cast<ull>(v));
  // Each read sets the register's bit in the mask and keeps its value at the same index; a second
  // read of that register overwrites the entry.
  if (On(DEBUG_ISIG)) {
    r->isig_fpr_read.mask |= 1u << n;
    r->isig_logged = 1;
    r->isig_fpr_read.values[n] = v;
  }
  return v;
}

}  // namespace

// The third letter of the operand name picks the slot. Null, "FRS" and other names fall through to
// the FRS slot. Without rename slots the name does not affect the value, which comes from register
// n.
uint64_t FP_Read_FPR(IOPDesc* record, int n, const char* operand) {
  if (operand && operand[0] == 'F' && operand[1] == 'R') {
    switch (operand[2]) {
      case 'A': return Read_Operand(record, n, FP_SRC_FRA, record->src_ra, "FRA");
      case 'B': return Read_Operand(record, n, FP_SRC_FRB, record->src_rb, "FRB");
      case 'C': return Read_Operand(record, n, FP_SRC_FRC, record->src_rc, "FRC");
      default: break;
    }
  }
  return Read_Operand(record, n, FP_SRC_FRS, record->src_rs, "FRS");
}

uint64_t FP_Read_FRA(IOPDesc* r) { return Read_Operand(r, static_cast<int>(Field_RA(r->word)), FP_SRC_FRA, r->src_ra, "FRA"); }
uint64_t FP_Read_FRB(IOPDesc* r) { return Read_Operand(r, static_cast<int>(Field_RB(r->word)), FP_SRC_FRB, r->src_rb, "FRB"); }
uint64_t FP_Read_FRC(IOPDesc* r) { return Read_Operand(r, static_cast<int>(Field_RC(r->word)), FP_SRC_FRC, r->src_rc, "FRC"); }
uint64_t FP_Read_FRS(IOPDesc* r) { return Read_Operand(r, static_cast<int>(Field_RS(r->word)), FP_SRC_FRS, r->src_rs, "FRS"); }

// The write side of the same split: a renamed result goes to the record's destination slot and
// leaves the thread's FPR alone, while an unrenamed one is visible in the FPR at once.
void Sem_Write_FPR(IOPDesc* record, int n, uint64_t value) {
  ThreadState* t = record->thread;
  n &= 31;
  if (record->rename_slots) {
    IOPRenameDest& slot = record->dst_fpr;
    // A renamed instruction must have been given an FPR destination before it writes a result.
    if (!slot.has) CycleCore_internal_error(record, "writing to un-renamed %s-%d\n", "FPR", n);
    slot.value = value;
    // Value and tag are filled in before the hook runs, as the hook is handed this slot.
    slot.tag = record->op_tag;
    Processor_Hooks.cycle_core.fpr_written(&slot, slot.scoreboard);
  } else {
    t->FPR[n].value = value;
  }
  if (On(DEBUG_GPR)) DEBUG_MESSAGE("GPR", nullptr, t, "fpr[%d] -> 0x%016llX", n, static_cast<ull>(value));
  if (On(DEBUG_ISIG)) {
    record->isig_fpr_written.mask |= 1u << n;
    record->isig_logged = 1;
    record->isig_fpr_written.values[n] = value;
  }
  if (On(DEBUG_GPR)) DEBUG_MESSAGE("GPR", nullptr, t, "fpr[%d] <- 0x%016llX", n, static_cast<ull>(value));
}

void FP_Write_FPR(IOPDesc* record, int n, uint64_t value) { Sem_Write_FPR(record, n, value); }

void FP_Representation_Warning(IOPDesc* record, uint32_t tag) {
  // Without decode information the length is 0, so neither warning below can apply. Lengths other
  // than 4 and 8 are not checked.
  const int length = record->info ? record->info->data_size : 0;
  const char* name = record->info ? record->info->mnemonic : "";
  if (length == 4 && tag != FPR_REP_SINGLE) WARNING(2, "%s: not single representation but length = %d", name, 4);
  if (length == 8 && tag != FPR_REP_DOUBLE) WARNING(2, "%s: not double representation but length = %d", name, 8);
}

uint32_t FP_Representation(const ThreadState* thread, int n) { return thread->after_fpr[n & 31]; }

// ---------------------------------------------------------------------------
// FPSCR.

uint32_t FP_Get_FPSCR(IOPDesc* record) { return FP_Read_FPSCR(&record->fp); }
// Reduces the enable bit to 0 or 1, wherever it sits in the word.
uint32_t FP_Get_FPSCR_VE(IOPDesc* record) { return (FP_Get_FPSCR(record) & FPSCR_VE) ? 1 : 0; }
// RN is the lowest field of the FPSCR, so the masked value is the rounding mode itself without a
// shift.
uint32_t FP_Get_FPSCR_RN(IOPDesc* record) { return FP_Get_FPSCR(record) & FPSCR_RN; }

// `bits` names the fields the caller means to change. It is only recorded, not applied as a mask,
// so `value` must be a whole FPSCR with the other fields already merged in.
void FP_Store_FPSCR(IOPDesc* record, uint32_t value, uint32_t bits) {
  FP_Write_FPSCR(&record->fp, value);
  record->fp.fpscr_modified |= bits;
}

void FP_Set_FPSCR_Field(IOPDesc* record, int mb, int me, uint32_t value) {
  // Bit 0 is the most significant. For mb = 15 and me = 19 the mask is 0x0001F000.
  const uint32_t m = Mask32(static_cast<unsigned>(mb), static_cast<unsigned>(me));
  // Shifting by 31 - me lines the value up with the field's last bit: with me = 19, 0x11 moves up
  // 12 places to 0x00011000. The mask then drops value bits too wide for the field, so they cannot
  // spill into its neighbours.
  const uint32_t v = (FP_Get_FPSCR(record) & ~m) | ((value << (31 - me)) & m);
  FP_Store_FPSCR(record, v, m);
}

void FP_Set_FPRF(IOPDesc* record, uint32_t fprf) {
  if (On(DEBUG_GPR)) DEBUG_MESSAGE("GPR", nullptr, record->thread, "          0x%08X -> FPRF", fprf);
  // FPRF is the five bits 15 to 19: the class bit followed by the four condition bits.
  FP_Set_FPSCR_Field(record, 15, 19, fprf);
}

int FP_NI_Squash_Output(IOPDesc* record) {
  const ProcessorState* p = record->thread->processor;
  // The FPSCR is read only when the processor supports the mode at all, and the squash option is
  // asked for only when NI is set.
  return Processor_Option(p, PROC_OPT_SUPPORT_NON_IEEE_MODE) && (FP_Get_FPSCR(record) & FPSCR_NI) &&
                 Processor_Option(p, PROC_OPT_NI_SQUASH_DENORM_OUTPUT)
             ? 1
             : 0;
}

int FP_Operand_Fits_SP(ThreadState*, uint64_t) { return 1; }

void Update_FPSCR_Summary(IOPDesc* record) {
  uint32_t f = FP_Get_FPSCR(record);
  // VX is a pure summary: it is set when at least one VX source is set and cleared when none is,
  // whatever it held before.
  f = (f & FPSCR_VX_BITS) ? (f | FPSCR_VX) : (f & ~FPSCR_VX);
  FP_Store_FPSCR(record, f, FPSCR_VX);
  // Read again because FEX depends on the VX just stored. With VXSNAN and VE set and VX still
  // clear, a test on the old value would miss the enabled exception.
  f = FP_Get_FPSCR(record);
  // Each exception bit counts only together with its own enable bit.
  const bool fex = ((f & FPSCR_VX) && (f & FPSCR_VE)) || ((f & FPSCR_OX) && (f & FPSCR_OE)) ||
                   ((f & FPSCR_UX) && (f & FPSCR_UE)) || ((f & FPSCR_ZX) && (f & FPSCR_ZE)) ||
                   ((f & FPSCR_XX) && (f & FPSCR_XE));
  f = fex ? (f | FPSCR_FEX) : (f & ~FPSCR_FEX);
  FP_Store_FPSCR(record, f, FPSCR_FEX);
}

// Reaches the same two summary bits as Update_FPSCR_Summary, but through separate FPSCR reads,
// each of which goes through the library's read rules.
void FP_Update_FPSCR_Summary(IOPDesc* record) {
  // The VX sources in their test order, each on a fresh read.
  static const uint32_t kVxOrder[] = {FPSCR_VXSNAN, FPSCR_VXISI,  FPSCR_VXIDI,  FPSCR_VXZDZ, FPSCR_VXIMZ,
                                      FPSCR_VXVC,   FPSCR_VXSOFT, FPSCR_VXSQRT, FPSCR_VXCVI};
  // VX comes first here and is itself a summary, so it has to be stored before these pairs are
  // tested.
  static const uint32_t kFexPairs[][2] = {{FPSCR_VX, FPSCR_VE}, {FPSCR_OX, FPSCR_OE}, {FPSCR_UX, FPSCR_UE},
                                          {FPSCR_ZX, FPSCR_ZE}, {FPSCR_XX, FPSCR_XE}};
  bool vx = false;
  for (uint32_t bit : kVxOrder) {
    // The search stops at the first source found, so the number of reads depends on the flags:
    // with only VXISI set, the loop reads twice.
    if (FP_Get_FPSCR(record) & bit) {
      vx = true;
      break;
    }
  }
  uint32_t f = FP_Get_FPSCR(record);
  FP_Store_FPSCR(record, vx ? (f | FPSCR_VX) : (f & ~FPSCR_VX), FPSCR_VX);
  bool fex = false;
  for (const auto& pair : kFexPairs) {
    // The enable bit is read only when its exception bit is set.
    if ((FP_Get_FPSCR(record) & pair[0]) && (FP_Get_FPSCR(record) & pair[1])) {
      fex = true;
      break;
    }
  }
  f = FP_Get_FPSCR(record);
  FP_Store_FPSCR(record, fex ? (f | FPSCR_FEX) : (f & ~FPSCR_FEX), FPSCR_FEX);
}

void GET_FPSCR_TO_CACHE(IOPDesc* record) {
  FPInstr* fp = &record->fp;
  // A copy left from before is reported and dropped, then replaced by a fresh read; it is not an
  // error.
  if (fp->fpscr_cache.valid) {
    if (On(DEBUG_GPR)) DEBUG_MESSAGE("GPR", nullptr, record->thread, "FPSCR: GET_FPSCR_TO_CACHE: Already cached to iop!");
    fp->fpscr_cache.valid = 0;
  }
  const uint32_t v = FP_Read_FPSCR(fp);
  fp->fpscr_cache.valid = 1;
  fp->fpscr_cache.value = v;
  // Both fields start equal, so a later change to `value` can still be compared with what the
  // instruction began with.
  fp->fpscr_cache.entry_value = v;
  if (On(DEBUG_GPR)) {
    // FPSCR_ToString keeps one buffer: the two texts are taken apart.
    char working[256];
    std::snprintf(working, sizeof working, "%s", FPSCR_ToString(v));
    DEBUG_MESSAGE("GPR", nullptr, record->thread, "FPSCR ~> %s original:[%s] mask[0x%0X]", working,
                  FPSCR_ToString(fp->fpscr_cache.entry_value), fp->fpscr_bits);
  }
}

// Must follow a GET_FPSCR_TO_CACHE on the same record. It ends the caching by clearing the mark,
// and a second call without a new GET is a fatal error.
void SET_FPSCR_FROM_CACHE(IOPDesc* record) {
  FPInstr* fp = &record->fp;
  if (!fp->fpscr_cache.valid) {
    FATAL_ERROR("common/fplib/fpscr", 643, "FPSCR: SET_FPSCR_FROM_CACHE: Not cached to iop!");
  }
  fp->fpscr_cache.valid = 0;
}

// ---------------------------------------------------------------------------
// Frame checks.

void FP_Send_Busy(IOPDesc* record) {
  ThreadState* t = record->thread;
  // Thread 0 has its own signal; every other index uses the second thread's.
  Processor_Hooks.chip.perfmon_alter_signal(t->mcm, record, t->index == 0 ? PPU_FP_BUSY_THRD0 : PPU_FP_BUSY_THRD1, 1);
}

int FP_Not_Supported(IOPDesc* record) {
  // The interrupt is raised here and the 0 is constant, so a caller can return this call's result
  // directly.
  interrupt_IllegalInstruction(record->thread, record);
  return 0;
}

int FP_Not_Available(IOPDesc* record) {
  interrupt_FPUnavailable(record->thread, record);
  return 0;
}

void Check_FP_Exception(IOPDesc* record) {
  // A missing record or thread is accepted and nothing is raised.
  if (!record || !record->thread) return;
  // Inside an instruction this joins the open scope and sees its FPSCR updates; called alone, it
  // loads the FPSCR from the thread first.
  FP_Scope scope(record);
  // FEX is taken as it stands and not worked out here, so the summary update has to run before
  // this check.
  if (!(FP_Get_FPSCR(record) & FPSCR_FEX)) return;
  ThreadState* t = record->thread;
  const bool fe0 = (Sem_Read_MSR(t, record) & MSR_FE0) != 0;
  if (fe0 && On(DEBUG_FP)) DEBUG_MESSAGE("FP", nullptr, t, "*** Floating Point Exception (FPSCR[FEX] & MSR[FE0])");
  const bool fe1 = (Sem_Read_MSR(t, record) & MSR_FE1) != 0;
  if (fe1 && On(DEBUG_FP)) DEBUG_MESSAGE("FP", nullptr, t, "*** Floating Point Exception (FPSCR[FEX] & MSR[FE1])");
  // One interrupt is raised even when both bits are set. The scope is still open at this point, so
  // code reached from here sees the instruction's flags through Get_FPSCR and not yet in
  // FPSCR.value.
  if (fe0 || fe1) interrupt_FloatingPoint(t, record);
}

void Check_FP_Exception(IOPDesc* record, int) { Check_FP_Exception(record); }

int Check_FP_Exception_Done(IOPDesc* record) {
  Check_FP_Exception(record);
  // The result is 1 whether or not an interrupt was raised.
  return 1;
}

// ---------------------------------------------------------------------------
// From outside an instruction.

uint32_t Get_FPSCR(ThreadState* thread) {
  // Inside an instruction the FPSCR it has so far is the library's copy.
  const uint32_t v = thread->fp_live ? thread->fp.fpscr : thread->FPSCR.value;
  if (On(DEBUG_GPR)) DEBUG_MESSAGE("GPR", nullptr, thread, "FPSCR (guessed) -> %s", FPSCR_ToString(v));
  return v;
}

uint32_t Get_FPSCR_dup(ThreadState* thread) { return Get_FPSCR(thread); }

void Set_FPSCR_Forced(ThreadState* thread, uint32_t value) {
  if (On(DEBUG_GPR)) DEBUG_MESSAGE("GPR", nullptr, thread, "FPSCR (forced) <- %s", FPSCR_ToString(value));
  // Bits the register does not implement as writable are dropped. The value does not pass through
  // FP_Write_FPSCR, so nothing is added to the record's modified bits.
  thread->FPSCR.value = value & static_cast<uint32_t>(Reg32_Mask(&thread->FPSCR));
  thread->FPSCR.valid = 1;
  // Inside an instruction the working copy must change too; otherwise the end of the scope would
  // find the two different and put the old value back over the forced one.
  if (thread->fp_live) thread->fp.fpscr = thread->FPSCR.value;
}

// ---------------------------------------------------------------------------
// NaNs and delivery.

void Quiet_NaN_DP(uint64_t* value) { *value |= 0x0008000000000000ull; }
// Sets the top fraction bit of the single in the low word: 0x7F800001 becomes 0x7FC00001. The
// upper half of the container is left alone.
void Quiet_NaN_SP(uint64_t* container) { *container |= 0x00400000ull; }

void FP160_Quiet_NaN(FP160* value) {
  value->exponent = FP160_EXP_SPECIAL;
  // The rest of the significand stays, so the NaN keeps its payload. The carry bit is cleared so
  // that no overflow from earlier arithmetic remains in it.
  value->sig_hi = (value->sig_hi | FP160_QUIET_BIT) & ~FP160_CARRY_BIT;
}

void FP_Widen_Single(FP160* value, uint64_t* out) {
  // Both conversions below work on this same value, so its flags are saved first and merged back
  // at the end.
  const uint32_t flags = value->exceptions;
  const uint32_t detail = value->invalid_detail;
  // `out` is input and output: its low word holds the single, which is copied aside before the
  // double overwrites it.
  const uint64_t single = *out & 0xFFFFFFFFull;
  FP160_From_SP(value, &single, 0, 0, "FP_Convert64_ExceptionHandler::tmp(single)");
  // Every single fits a double exactly, so the rounding mode given here cannot change a number.
  FP160_Convert64(value, FP_ROUND_TOWARD_ZERO, out, 2);
  value->exceptions |= flags;
  value->invalid_detail |= detail;
}

int FP_Convert64_ExceptionHandler(IOPDesc* record, FP160* value, uint64_t* out, int negate, int format,
                                  uint32_t mode) {
  const uint32_t flags = value->exceptions;
  const uint32_t detail = value->invalid_detail;
  // The handler gets the same `value` that carries the flags, which is why they were saved above.
  const int code = FP_Convert_ExceptionHandler(&record->fp, value, out, negate, format, mode, format == 0);
  // For format 0 the result is a single and is widened in place to the double form an FPR holds.
  // Code 2 skips this and leaves `out` as the handler left it.
  if (format == 0 && code != 2) FP_Widen_Single(value, out);
  // Merged only after the widening, so flags from before the call survive both steps.
  value->exceptions |= flags;
  value->invalid_detail |= detail;
  return code;
}

// ---------------------------------------------------------------------------
// Traces.

namespace {

// The lines before the operand and result traces, and the FPSCR and CR texts
// they show (FPSCR_ToString and CR_To_String keep one buffer each).
struct Trace_State {
  char fpscr[256];
  char cr[64];
};

// Get_FPSCR prints a register line of its own, so calling this has a visible effect even when the
// texts it returns are not used.
Trace_State Trace_Prologue(ThreadState* t) {
  Trace_State s;
  const uint32_t fpscr = Get_FPSCR(t);
  const uint32_t cr = t->CR.value;
  if (On(DEBUG_GPR)) DEBUG_MESSAGE("GPR", nullptr, t, "%s (guessed) -> 0x%08X", "CR", cr);
  // The copy is bounded, so a longer text is cut short rather than overrunning the field.
  std::snprintf(s.fpscr, sizeof s.fpscr, "%s", FPSCR_ToString(fpscr));
  std::snprintf(s.cr, sizeof s.cr, "%s", CR_To_String(cr));
  return s;
}

}  // namespace

void FP_Trace_Before1(ThreadState* t, const char* name, uint64_t a) {
  // DEBUG_GPR alone is enough to go on: the prologue then prints its register lines and the
  // operand line below is left out. The other operand and result traces use the same test.
  if (!On(DEBUG_FP) && !On(DEBUG_GPR)) return;
  const Trace_State s = Trace_Prologue(t);
  if (On(DEBUG_FP))
    DEBUG_MESSAGE("FP", nullptr, nullptr, "%s: %G (0x%016llX) (BEFORE FPSCR=%s CR=%s)", name, FPR_ConvertFloat(a),
                  static_cast<ull>(a), s.fpscr, s.cr);
}

void FP_Trace_Before2(ThreadState* t, const char* name, uint64_t a, uint64_t b) {
  if (!On(DEBUG_FP) && !On(DEBUG_GPR)) return;
  const Trace_State s = Trace_Prologue(t);
  if (On(DEBUG_FP))
    DEBUG_MESSAGE("FP", nullptr, nullptr, "%s: %G (0x%016llX) and %G (0x%016llX) (BEFORE FPSCR=%s CR=%s)", name,
                  FPR_ConvertFloat(a), static_cast<ull>(a), FPR_ConvertFloat(b), static_cast<ull>(b), s.fpscr, s.cr);
}

void FP_Trace_Before3(ThreadState* t, const char* name, uint64_t a, uint64_t b, uint64_t c) {
  if (!On(DEBUG_FP) && !On(DEBUG_GPR)) return;
  const Trace_State s = Trace_Prologue(t);
  if (On(DEBUG_FP))
    DEBUG_MESSAGE("FP", nullptr, nullptr,
                  "%s: %G (0x%016llX) and %G (0x%016llX) and %G (0x%016llX) (BEFORE FPSCR=%s CR=%s)", name,
                  FPR_ConvertFloat(a), static_cast<ull>(a), FPR_ConvertFloat(b), static_cast<ull>(b),
                  FPR_ConvertFloat(c), static_cast<ull>(c), s.fpscr, s.cr);
}

// Has to be called once the FPSCR and CR updates are done, since it shows both as they are at the
// call.
void FP_Trace_After(ThreadState* t, const char* name, uint64_t result) {
  if (!On(DEBUG_FP) && !On(DEBUG_GPR)) return;
  const Trace_State s = Trace_Prologue(t);
  if (On(DEBUG_FP))
    DEBUG_MESSAGE("FP", nullptr, nullptr, "%s result = %G (0x%016llX) (AFTER FPSCR=%s CR=%s)", name,
                  FPR_ConvertFloat(result), static_cast<ull>(result), s.fpscr, s.cr);
}

// Shows both operands again with the comparison code, as a compare has no FPR result to print.
void FP_Trace_Compare(ThreadState* t, const char* name, uint64_t a, uint64_t b, int code) {
  if (!On(DEBUG_FP) && !On(DEBUG_GPR)) return;
  const Trace_State s = Trace_Prologue(t);
  if (On(DEBUG_FP))
    DEBUG_MESSAGE("FP", nullptr, nullptr,
                  "%s result = %G (0x%016llX) vs %G (0x%016llX) compare = %d (AFTER FPSCR=%s CR=%s)", name,
                  FPR_ConvertFloat(a), static_cast<ull>(a), FPR_ConvertFloat(b), static_cast<ull>(b), code, s.fpscr,
                  s.cr);
}

// `line` is used as the format and must take three arguments in this order: a floating-point
// value, a 64-bit integer and the 32-bit instruction word.
void FP_Trace_Single_Result(IOPDesc* record, const char* line, uint64_t value) {
  if (!On(DEBUG_FP)) return;
  ThreadState* t = record->thread;
  DEBUG_MESSAGE("FP", nullptr, nullptr, line, FPR_ConvertFloat(value), static_cast<ull>(value), record->word);
  DEBUG_MESSAGE("FP", nullptr, nullptr, "PC: 0x%016llX  Ins: 0x%08X", static_cast<ull>(t->PC.value), record->word);
  // Dumps the whole register state after each such result, so this trace is far longer than the
  // others.
  Dump_Thread_Registers(t, record);
}

// ---------------------------------------------------------------------------
// Register dump.

void Dump_Thread_Registers(ThreadState* t, IOPDesc* record) {
  // Without a record there is no instruction line to print, so one message with the cycle count
  // replaces the whole dump. The count is 0 for a thread without a processor.
  if (!record) {
    const uint64_t cycles = t->processor ? TimeDomain_CurrentCycles(t->processor->domain) : 0;
    MESSAGE("[%s]: %lld: *** No Instruction Information Provided\n", t->name ? t->name : "",
            static_cast<long long>(cycles));
    return;
  }
  Trace_Instruction_Line(t, record);
  // Taken once for the dump. The extra lines repeat registers in the register-access trace format,
  // next to the plain dump.
  const bool gpr = On(DEBUG_GPR);
  if (gpr) {
    DEBUG_MESSAGE("GPR", nullptr, t, "LR -> 0x%016llX", static_cast<ull>(t->LR.value));
    DEBUG_MESSAGE("GPR", nullptr, t, "CTR -> 0x%016llX", static_cast<ull>(t->CTR.value));
    DEBUG_MESSAGE("GPR", nullptr, t, "%s (guessed) -> 0x%08X", "CR", t->CR.value);
  }
  MESSAGE("  lr:0x%016llX  ctr:0x%016llX  cr:%s\n", static_cast<ull>(t->LR.value), static_cast<ull>(t->CTR.value),
          CR_To_String(t->CR.value));
  const uint64_t msr = Sem_Read_MSR(t, record);
  if (gpr) {
    DEBUG_MESSAGE("GPR", nullptr, t, "SRR0 -> 0x%016llX", static_cast<ull>(t->SRR0.value));
    DEBUG_MESSAGE("GPR", nullptr, t, "SRR1 -> 0x%016llX", static_cast<ull>(t->SRR1.value));
  }
  // MSR_To_String writes into the caller's buffer, unlike the CR and FPSCR texts, which share one
  // buffer per function and are printed straight away.
  char msr_text[MSR_TEXT_SIZE];
  MESSAGE("  msr:%s srr0:0x%016llX srr1:0x%016llX\n", MSR_To_String(msr_text, msr), static_cast<ull>(t->SRR0.value),
          static_cast<ull>(t->SRR1.value));
  // The time base belongs to the processor; a thread without one shows 0.
  const uint64_t tb = t->processor ? Read_Time_Base(t->processor) : 0;
  if (gpr) DEBUG_MESSAGE("GPR", nullptr, t, "TB -> 0x%016llX", static_cast<ull>(tb));
  const uint32_t dec = Read_DEC(t);
  MESSAGE("  tb:0x%016llX  dec:0x%08X\n", static_cast<ull>(tb), dec);
  // Goes through Get_FPSCR, so a dump in the middle of an instruction shows the flags raised so
  // far.
  MESSAGE("  fpscr:%s\n", FPSCR_ToString(Get_FPSCR(t)));
  // Eight rows of four; the last starts at 28 and ends with r31. The values are the thread's own
  // registers, not results still waiting in rename slots.
  for (int i = 0; i < 32; i += 4) {
    MESSAGE("   r%02d:0x%016llX r%02d:0x%016llX r%02d:0x%016llX r%02d:0x%016llX\n", i,
            static_cast<ull>(t->GPR[i].value), i + 1, static_cast<ull>(t->GPR[i + 1].value), i + 2,
            static_cast<ull>(t->GPR[i + 2].value), i + 3, static_cast<ull>(t->GPR[i + 3].value));
  }
}

void Dump_Thread_Registers_If_Running(IOPDesc* record) {
  // Prints nothing for a thread that has not yet counted an instruction, and accepts a null record
  // or a record without a thread.
  if (record && record->thread && record->thread->instruction_count != 0) Dump_Thread_Registers(record->thread, record);
}
