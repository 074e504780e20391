// The per-SPR accessors: where each value lives, which bits are stored, what
// is traced, which triggers fire and the side effects of a write.
#include "common/processor/core/registers/spr_accessors.h"

#include <cstdio>

#include "common/machines/machine/generic_machine.h"
#include "common/processor/core/emitter/emitter.h"
#include "common/processor/core/translation/erat.h"
#include "common/processor/core/interrupts/interrupts.h"
#include "common/processor/core/mcm.h"
#include "common/processor/core/registers/msr.h"
#include "common/processor/core/run/ppc_loop.h"
#include "common/processor/core/interrupts/ppc_tb_dec.h"
#include "common/processor/core/processor_hooks.h"
#include "common/processor/core/registers/regs_internal.h"
#include "common/processor/core/registers/thread_regs.h"
#include "common/processor/core/translation/tlb.h"

// One counter serves every processor and thread. The accessors below step it after the new value
// is stored and do so even when the value is unchanged, so a write costs a stale epoch but needs
// no comparison.
uint64_t Translation_Epoch = 0;

// ---------------------------------------------------------------------------
// Triggers.

void Regs_Fire_Read(IOPDesc* record, Reg_Trigger_Desc* trigger, uint64_t value) {
  // A slot without a trigger, or an access made with no instruction record, has nothing to report
  // to, so callers may pass either as null.
  if (!trigger || !record) return;
  // On replay the check is not run here. The record only gets a flag bit, so several reads leave
  // one mark and the value read is not kept.
  if (record->replay) {
    record->deferred_triggers |= IOP_DEFER_READ;
    return;
  }
  Reg_Trigger_Check_Read(record, trigger, value);
}

// `old` points at the value before the write, and the callers in this file pass the address of a
// local copy. They must call this before they change the register. On replay only the flag is
// left, as for reads.
void Regs_Fire_Write(IOPDesc* record, Reg_Trigger_Desc* trigger, const uint64_t* old, uint64_t value) {
  if (!trigger || !record) return;
  if (record->replay) {
    record->deferred_triggers |= IOP_DEFER_WRITE;
    return;
  }
  Reg_Trigger_Check_Write(record, trigger, old, value);
}

// ---------------------------------------------------------------------------
// Standard forms on a slot.

namespace {
// Falls back to "?" when any link to the description is missing, so a trace never passes a null
// pointer to %s.
const char* Slot_Name(const Register_File_Entry* entry) {
  return entry && entry->desc && entry->desc->name ? entry->desc->name : "?";
}
}  // namespace

uint64_t Reg64_Initial(const Reg64* slot) { return Regs_Desc_Initial(slot->entry); }
uint64_t Reg32_Initial(const Reg32* slot) { return Regs_Desc_Initial(slot->entry); }

// The value is copied once, so the trace, the trigger check and the caller all see the same number
// even if the trigger's action touches the slot.
uint64_t Reg64_Read_Full(IOPDesc* record, Reg64* slot, const char* name) {
  uint64_t v = slot->value;
  REGS_TRACE(GPR, Rec_Thread(record), "%s -> 0x%016llX", name ? name : Slot_Name(slot->entry), static_cast<ull>(v));
  Regs_Fire_Read(record, slot->trigger, v);
  return v;
}

uint32_t Reg32_Read_Full(IOPDesc* record, Reg32* slot, const char* name) {
  uint32_t v = slot->value;
  REGS_TRACE(GPR, Rec_Thread(record), "%s -> 0x%08X", name ? name : Slot_Name(slot->entry), v);
  Regs_Fire_Read(record, slot->trigger, v);
  return v;
}

// The trigger runs first, while the slot still holds the old value. Both the trigger and the trace
// get the value as the instruction gave it, before the mask: with a mask of 0xFFFFFFFF00000000,
// writing 0x100000001 stores 0x100000000 but traces 0x0000000100000001.
void Reg64_Write_Full(IOPDesc* record, Reg64* slot, const char* name, uint64_t value) {
  if (slot->trigger) {
    uint64_t old = slot->value;
    Regs_Fire_Write(record, slot->trigger, &old, value);
  }
  slot->value = value & Reg64_Mask(slot);
  slot->valid = 1;
  REGS_TRACE(GPR, Rec_Thread(record), "%s <- 0x%016llX", name ? name : Slot_Name(slot->entry),
             static_cast<ull>(value));
}

void Reg32_Write_Full(IOPDesc* record, Reg32* slot, const char* name, uint64_t value) {
  if (slot->trigger) {
    // Widened to 64 bits because the trigger interface takes one width for all registers.
    uint64_t old = slot->value;
    Regs_Fire_Write(record, slot->trigger, &old, value);
  }
  // The mask is all ones when the slot has no description, so the cast is what then cuts the value
  // to 32 bits.
  slot->value = static_cast<uint32_t>(value & Reg32_Mask(slot));
  slot->valid = 1;
  REGS_TRACE(GPR, Rec_Thread(record), "%s <- 0x%08X", name ? name : Slot_Name(slot->entry),
             static_cast<uint32_t>(value));
}

// There is no instruction record here, so the thread for the trace comes from the slot's entry,
// and no trigger can fire.
uint64_t Reg64_Get(Reg64* slot, const char* name) {
  REGS_TRACE(GPR, slot->entry ? slot->entry->owner : nullptr, "%s -> 0x%016llX", name ? name : Slot_Name(slot->entry),
             static_cast<ull>(slot->value));
  return slot->value;
}

// Applies the same mask and valid flag as an mtspr, so a value set by a command obeys the
// implemented bits too.
void Reg64_Set(Reg64* slot, const char* name, uint64_t value) {
  slot->value = value & Reg64_Mask(slot);
  slot->valid = 1;
  REGS_TRACE(GPR, slot->entry ? slot->entry->owner : nullptr, "%s <- 0x%016llX", name ? name : Slot_Name(slot->entry),
             static_cast<ull>(value));
}

uint32_t Reg32_Get(Reg32* slot, const char* name) {
  REGS_TRACE(GPR, slot->entry ? slot->entry->owner : nullptr, "%s -> 0x%08X", name ? name : Slot_Name(slot->entry),
             slot->value);
  return slot->value;
}

void Reg32_Set(Reg32* slot, const char* name, uint64_t value) {
  slot->value = static_cast<uint32_t>(value & Reg32_Mask(slot));
  slot->valid = 1;
  REGS_TRACE(GPR, slot->entry ? slot->entry->owner : nullptr, "%s <- 0x%08X", name ? name : Slot_Name(slot->entry),
             static_cast<uint32_t>(value));
}

// ---------------------------------------------------------------------------
// Accessor templates over a slot member of the thread or of its processor.

namespace {

// The type of the member pointer picks the overload: &ThreadState::LR is looked up in the thread,
// &ProcessorState::PVR in its processor. A null result makes the templates below read 0 or drop
// the write.
template <typename Slot>
Slot* Slot_Of(ThreadState* thread, Slot ThreadState::*field) {
  return thread ? &(thread->*field) : nullptr;
}

// Processor registers reached through a thread without processor are skipped.
template <typename Slot>
Slot* Slot_Of(ThreadState* thread, Slot ProcessorState::*field) {
  return thread && thread->processor ? &(thread->processor->*field) : nullptr;
}

// These overloads hide the slot width, so one template body serves Reg64 and Reg32 members. The
// null name makes the trace take the name from the slot's description.
uint64_t Slot_Read(IOPDesc* r, Reg64* s) { return Reg64_Read(r, s, nullptr); }
uint64_t Slot_Read(IOPDesc* r, Reg32* s) { return Reg32_Read(r, s, nullptr); }
void Slot_Write(IOPDesc* r, Reg64* s, uint64_t v) { Reg64_Write(r, s, nullptr, v); }
void Slot_Write(IOPDesc* r, Reg32* s, uint64_t v) { Reg32_Write(r, s, nullptr, v); }
uint64_t Slot_Get(Reg64* s) { return Reg64_Get(s, nullptr); }
uint64_t Slot_Get(Reg32* s) { return Reg32_Get(s, nullptr); }
void Slot_Set(Reg64* s, uint64_t v) { Reg64_Set(s, nullptr, v); }
void Slot_Set(Reg32* s, uint64_t v) { Reg32_Set(s, nullptr, v); }

// The register is a template argument, not a runtime one, so each use yields a plain function
// whose address fits the SPR_Read_Fn pointer in the table.
template <auto F>
uint64_t R(IOPDesc* r) {
  auto* s = Slot_Of(r->thread, F);
  return s ? Slot_Read(r, s) : 0;
}

template <auto F>
void W(IOPDesc* r, uint64_t v) {
  if (auto* s = Slot_Of(r->thread, F)) Slot_Write(r, s, v);
}

// For registers that take part in translation or breakpoint matching. The store comes first, so
// whatever sees the new epoch also finds the new value.
template <auto F>
void W_E(IOPDesc* r, uint64_t v) {
  W<F>(r, v);
  Translation_Epoch++;
}

// The form behind `get`: no record, hence no triggers. The flag argument is there to fit
// SPR_Get_Fn and is ignored.
template <auto F>
uint64_t G(ThreadState* t, int) {
  auto* s = Slot_Of(t, F);
  return s ? Slot_Get(s) : 0;
}

template <auto F>
void S(ThreadState* t, uint64_t v, int) {
  if (auto* s = Slot_Of(t, F)) Slot_Set(s, v);
}

// The `set` counterpart of W_E. Of the sets below, PID's is the one that uses it.
template <auto F>
void S_E(ThreadState* t, uint64_t v, int flag) {
  S<F>(t, v, flag);
  Translation_Epoch++;
}

template <auto F>
constexpr SPR_Accessors Standard() {
  return {R<F>, W<F>, G<F>, S<F>};
}

// Only the mtspr side steps the epoch; `set` is the plain form.
template <auto F>
constexpr SPR_Accessors Standard_E() {
  return {R<F>, W_E<F>, G<F>, S<F>};
}

// uint64_t may be unsigned long on the host, while %llX needs unsigned long long, so trace
// arguments go through this cast.
ull U(uint64_t v) { return static_cast<ull>(v); }

uint64_t Current_PC(IOPDesc* record) { return Instruction_Address(record); }

// ---- XER ---------------------------------------------------------------

uint64_t XER_Read(IOPDesc* r) {
  // A renamed record reads the copy it captured, not the thread. XER is tracked as five separate
  // parts, with ready bits IOP_SRC_XER0 << 0 to << 4, and a read of the whole register needs all
  // five. Neither path traces or fires a trigger.
  if (r->renamed) {
    for (int part = 0; part < 5; part++)
      if (!(r->src_ready & (IOP_SRC_XER0 << part))) CycleCore_internal_error(r, "reading to un-read %s-%d\n", "XER", part);
    return r->src_XER;
  }
  return r->thread->XER.value;
}

// The order is mask, merge of the kept field, then delivery either to the record or to the thread.
void XER_Write(IOPDesc* r, uint64_t value) {
  ThreadState* t = r->thread;
  uint64_t v = value & t->processor->XER_mask;
  // Unless both options are on, the four bits 0x0F000000 cannot be changed by mtspr and keep their
  // current value. With XER at 0x05000000, writing 0x2F000000 gives 0x25000000, provided the mask
  // lets 0x20000000 through.
  if (!(Opt(t, PROC_OPT_FXCC_FIELD_IN_XER) && Opt(t, PROC_OPT_FXCC_ALWAYS_SET))) {
    uint64_t cur = t->XER.value;
    REGS_TRACE(GPR, t, "XER -> 0x%016llX", U(cur));
    v = (v & ~0x0F000000ull) | (cur & 0x0F000000ull);
  }
  // The result goes to the record's rename destination and the cycle core is told through its
  // hook. The thread's XER stays as it is on this path.
  if (r->renamed) {
    if (!r->xer_dest.has) CycleCore_internal_error(r, "writing to un-renamed %s-%d\n", "XER", 0);
    r->xer_dest.value = v;
    Processor_Hooks.cycle_core.spr_written(&r->xer_dest, r->xer_dest.scoreboard);
    return;
  }
  t->XER.value = v;
}

// ---- LR ----------------------------------------------------------------

uint64_t LR_Read(IOPDesc* r) {
  // As with XER, a renamed record must use its captured source. Reading the thread here could give
  // a value from before an older instruction's pending write.
  if (r->renamed) {
    if (!(r->src_ready & IOP_SRC_LR)) CycleCore_internal_error(r, "reading to un-read %s-%d\n", "LR", 0);
    return r->src_LR;
  }
  return Reg64_Read(r, &r->thread->LR, "LR");
}

// A renamed LR travels through gpr_dest and the gpr_written hook, unlike XER, which has xer_dest
// and spr_written. The value is handed over unmasked; the slot's mask applies only on the direct
// path.
void LR_Write(IOPDesc* r, uint64_t value) {
  if (r->renamed) {
    if (!r->gpr_dest.has) CycleCore_internal_error(r, "writing to un-renamed %s-%d\n", "LR", 0);
    r->gpr_dest.value = value;
    Processor_Hooks.cycle_core.gpr_written(&r->gpr_dest, r->gpr_dest.scoreboard);
    return;
  }
  Reg64_Write(r, &r->thread->LR, "LR", value);
}

// ---- SPRG3 read-only view ------------------------------------------------

// ---- PVR and PIR ---------------------------------------------------------

void PVR_Write(IOPDesc*, uint64_t) { WARNING(2, "PVR SPR is not writable."); }

// Without the option the write is dropped with a warning and no interrupt is raised, so the
// instruction completes with PIR unchanged.
void PIR_Write(IOPDesc* r, uint64_t value) {
  if (Opt(r->thread, PROC_OPT_PIR_IS_WRITABLE)) {
    Reg32_Write(r, &r->thread->PIR, "PIR", value);
    return;
  }
  WARNING(2, "PIR SPR is not writable.");
}

// ---- SRR1, HSRR1 ----------------------------------------------------------

void SRR1_Write(IOPDesc* r, uint64_t value) {
  ThreadState* t = r->thread;
  // Masked before the comparison below, so the HV check looks at the bits that will be stored.
  uint64_t v = value & t->processor->SRR1_mask;
  uint64_t msr = Read_MSR(t, r);
  // The xor isolates bits that differ from the current MSR. An rfi loads the MSR from SRR1, so a
  // differing HV bit hints at a coming change of hypervisor state. This is a trace only and the
  // write goes on.
  if (((v ^ msr) & MSR_HV) && REGS_ON(TRACE2))
    REGS_TRACE(TRACE2, t, "Potential MSR Hypervisor Bit changed by write to srr1");
  Reg64_Write(r, &t->SRR1, "SRR1", v);
}

void HSRR1_Write(IOPDesc* r, uint64_t value) {
  ThreadState* t = r->thread;
  uint64_t v = value & t->processor->HSRR1_mask;
  // Traces each value without the TA bit, even when the bit was already clear in HSRR1.
  if (!(v & MSR_TA))
    REGS_TRACE(RFI, t, "MT_HSRR1 turning TA bit off  new-val=0x%016llX PC=0x%016llX", U(v), U(t->PC.value));
  Reg64_Write(r, &t->HSRR1, "HSRR1", v);
}

// ---- SDR1 -----------------------------------------------------------------

void SDR1_Write(IOPDesc* r, uint64_t value) {
  // SDR1 locates the hashed page table for the whole processor, so a new value makes the cached
  // effective address mappings stale. They are dropped and the epoch stepped once the register is
  // stored.
  ThreadState* t = r->thread;
  Reg64_Write(r, &t->processor->SDR1, "SDR1", value);
  Processor_Hooks.ea_map.invalidate_all(t, 0, "sdr1");
  Translation_Epoch++;
}

// ---- ASR ------------------------------------------------------------------

// Whether an ASR value's address lies inside a RAM region of the machine.
bool ASR_Address_Valid(const GenericMachine* m, uint64_t value) {
  // Bit 0 is a flag, not part of the address. Bits 1 to 11 must be zero, which leaves a 4 KB
  // aligned address: 0x3001 gives address 0x3000 and passes on, 0x3011 is refused because 0x3011 &
  // 0xFFE is 0x010.
  uint64_t address = value & ~1ull;
  if (value & 0xFFEull) return false;
  if (!m || m->memory_regions <= 0) return false;
  // Shifting a 64-bit value by 64 or more is undefined in C++, so such a shift count means a
  // single region with index 0.
  uint64_t index = m->region_shift < 64 ? address >> m->region_shift : 0;
  // The region count is known to be positive here, so the cast to unsigned cannot turn a negative
  // count into a huge limit.
  if (index >= static_cast<uint64_t>(m->memory_regions)) return false;
  const MachineRamRegion& region = m->regions[index];
  // The region's end address is inclusive.
  return region.start <= address && address <= region.end;
}

void ASR_Write(IOPDesc* r, uint64_t value) {
  ThreadState* t = r->thread;
  GenericMachine* m = t->machine;
  // Only a value with bit 0 set is checked, and only on a machine that is not strict. With bit 0
  // clear, any address is accepted.
  if (m && !m->strict && (value & 1) && !ASR_Address_Valid(m, value)) {
    uint64_t pc = Current_PC(r);
    REGS_TRACE(GPR, t, "%s -> 0x%016llX", "PC", U(pc));
    FATAL_ERROR("common/processor/spr", 2923, "Loading ASR with invalid value, PC=0x%016llX, ASR=0x%016llX", U(pc),
                U(value));
  }
  // Dropping the ERAT and the address map is costly, so it is done only when the value really
  // changes, and not at all on processors that do not use ASR. The old value has to be read before
  // the store below. The epoch steps in every case.
  if (!Opt(t, PROC_OPT_UNUSED_ASR)) {
    uint64_t old = Reg64_Read(r, &t->ASR, "ASR");
    if (old != value) {
      ERAT_Invalidate_Processor(t, 4, "mtspr ASR");
      Processor_Hooks.ea_map.invalidate_all(t, 0, "mtasr");
    }
  }
  Reg64_Write(r, &t->ASR, "ASR", value);
  Translation_Epoch++;
}

// ---- HIDs -----------------------------------------------------------------

bool New_Chip(const ThreadState* t) { return t->processor && t->processor->chip_version >= CHIP_DD2_0; }

void HID0_Write(IOPDesc* r, uint64_t value) {
  ThreadState* t = r->thread;
  ProcessorState* p = t->processor;
  // Hypervisor state means HV set and PR clear; HV together with PR does not qualify. On failure
  // the interrupt is scheduled and HID0 is left untouched, so the return must stay ahead of the
  // store.
  if (Opt(t, PROC_OPT_HYPER_RESOURCE_HID0)) {
    uint64_t msr = Read_MSR(t, r);
    bool hv = (msr & MSR_HV) != 0;
    if (hv) hv = !(Read_MSR(t, r) & MSR_PR);
    if (!hv) {
      interrupt_PrivilegedInstruction(t, r);
      return;
    }
  }
  // Only the upper 32 bits of HID0 are kept.
  uint64_t v = value & 0xFFFFFFFF00000000ull;
  Reg64_Write(r, &p->HID0, "HID0", v);
  // Tests the register as stored, after the slot's mask, not the operand. Doing the check here
  // means a mediated external interrupt that this bit lets through is not left waiting for some
  // other event.
  if (Reg64_Read(r, &p->HID0, "HID0") & 0x0000004000000000ull) Check_Mediated_External(r);
}

// The hook runs last, so what it looks up is the new value under the new epoch.
void HID1_Write(IOPDesc* r, uint64_t value) {
  Reg64_Write(r, &r->thread->processor->HID1, "HID1", value);
  Translation_Epoch++;
  Processor_HID_Changed_Hook(r->thread);
}

void HID4_Write(IOPDesc* r, uint64_t value) {
  ThreadState* t = r->thread;
  // The low word is dropped on both chips, and from CHIP_DD2_0 on the top two bits are dropped as
  // well. Writing 0xC000000100000001 stores 0x0000000100000000 on a new chip and
  // 0xC000000100000000 on an older one.
  uint64_t v = value & (New_Chip(t) ? 0x3FFFFFFF00000000ull : 0xFFFFFFFF00000000ull);
  Reg64_Write(r, &t->processor->HID4, "HID4", v);
  Translation_Epoch++;
  Processor_HID_Changed_Hook(t);
}

// Calls the same change hook as HID1 and HID4 but leaves the epoch alone.
void HID5_Write(IOPDesc* r, uint64_t value) {
  Reg64_Write(r, &r->thread->processor->HID5, "HID5", value & 0xFFFFFFFF00000000ull);
  Processor_HID_Changed_Hook(r->thread);
}

void HID6_Write(IOPDesc* r, uint64_t value) {
  ThreadState* t = r->thread;
  // The two masks differ in 0x001E000000000000, four bits that the newer chip does not keep.
  uint64_t v = value & (New_Chip(t) ? 0xFFE1F03C00000000ull : 0xFFFFF03C00000000ull);
  Reg64_Write(r, &t->processor->HID6, "HID6", v);
  Translation_Epoch++;
  // HID6 has a hook of its own, separate from the one the other HID registers share.
  Processor_HID6_Changed_Hook(t);
}

void HID7_Write(IOPDesc* r, uint64_t value) {
  ThreadState* t = r->thread;
  // The newer chip keeps all 64 bits, the older one only the upper word. No hook or epoch step
  // follows.
  uint64_t v = New_Chip(t) ? value : (value & 0xFFFFFFFF00000000ull);
  Reg64_Write(r, &t->processor->HID7, "HID7", v);
}

// ---- Time base, HDEC, DEC, PURR --------------------------------------------

uint64_t TB_Read(IOPDesc* r) {
  // The time base is worked out on demand, so the TB slot's value field is not used here. The slot
  // supplies the trigger, and for writes the mask.
  ProcessorState* p = r->thread->processor;
  uint64_t v = Read_Time_Base(p);
  REGS_TRACE(GPR, r->thread, "TB -> 0x%016llX", U(v));
  Regs_Fire_Read(r, p->TB.trigger, v);
  return v;
}
uint64_t TB_Get(ThreadState* t, int) {
  if (!t->processor) return 0;
  uint64_t v = Read_Time_Base(t->processor);
  REGS_TRACE(GPR, t, "TB -> 0x%016llX", U(v));
  return v;
}
// The trace shows the value as given, while Write_TB receives it masked.
void TB_Set(ThreadState* t, uint64_t value, int) {
  if (!t->processor) return;
  REGS_TRACE(GPR, t, "TB <- 0x%016llX", U(value));
  Write_TB(t->processor, value & Reg64_Mask(&t->processor->TB));
}

// The halves have their own slots, each with its own trigger and mask, although both are views of
// the one time base.
Reg32* TB_Half_Reg(ProcessorState* p, TB_Half half) { return half == TB_Half::kUpper ? &p->TBU : &p->TBL; }

uint64_t TB_Half_Get(ThreadState* t, TB_Half half) {
  if (!t->processor) return 0;
  return Get_TB_Half(t, t->processor, half);
}
void TB_Half_Write(IOPDesc* r, TB_Half half, uint64_t value) {
  ProcessorState* p = r->thread->processor;
  Reg32* reg = TB_Half_Reg(p, half);
  // The old half is worked out only when a trigger needs it. It must be taken before Set_TB_Half
  // changes the time base.
  if (reg->trigger) {
    uint64_t old = Read_TB_Half(p, half);
    Regs_Fire_Write(r, reg->trigger, &old, value);
  }
  Set_TB_Half(r->thread, p, half, value, Reg32_Mask(reg));
}
void TB_Half_Set(ThreadState* t, TB_Half half, uint64_t value) {
  if (!t->processor) return;
  Set_TB_Half(t, t->processor, half, value, Reg32_Mask(TB_Half_Reg(t->processor, half)));
}

uint64_t TBU_Read(IOPDesc* r) {
  ProcessorState* p = r->thread->processor;
  uint32_t v = Get_TB_Half(r->thread, p, TB_Half::kUpper);
  Regs_Fire_Read(r, p->TBU.trigger, v);
  return v;
}
uint64_t TBU_Get(ThreadState* t, int) { return TB_Half_Get(t, TB_Half::kUpper); }
void TBU_Write(IOPDesc* r, uint64_t value) { TB_Half_Write(r, TB_Half::kUpper, value); }
void TBU_Set(ThreadState* t, uint64_t value, int) { TB_Half_Set(t, TB_Half::kUpper, value); }

// There is no TBL_Read: the lower half is read as part of TB, and the read pointer of the TBL set
// is null.
uint64_t TBL_Get(ThreadState* t, int) { return TB_Half_Get(t, TB_Half::kLower); }
void TBL_Write(IOPDesc* r, uint64_t value) { TB_Half_Write(r, TB_Half::kLower, value); }
void TBL_Set(ThreadState* t, uint64_t value, int) { TB_Half_Set(t, TB_Half::kLower, value); }

uint64_t HDEC_Read(IOPDesc* r) {
  ProcessorState* p = r->thread->processor;
  // Like the time base, HDEC is derived when asked for, and the one value serves trace, trigger
  // and result.
  uint32_t v = HDEC_Current(p);
  REGS_TRACE(GPR, r->thread, "HDEC -> 0x%08X", v);
  Regs_Fire_Read(r, p->HDEC.trigger, v);
  return v;
}
void HDEC_Write(IOPDesc* r, uint64_t value) {
  ProcessorState* p = r->thread->processor;
  if (p->HDEC.trigger) {
    // The trigger compares against the count as it stands now, not against the last value written
    // to the slot.
    uint64_t old = HDEC_Current(p);
    Regs_Fire_Write(r, p->HDEC.trigger, &old, value);
  }
  REGS_TRACE(GPR, r->thread, "HDEC <- 0x%08X", static_cast<uint32_t>(value));
  Write_HDEC(p, static_cast<uint32_t>(value & Reg32_Mask(&p->HDEC)));
}
uint64_t HDEC_Get(ThreadState* t, int) {
  if (!t->processor) return 0;
  uint32_t v = HDEC_Current(t->processor);
  REGS_TRACE(GPR, t, "HDEC -> 0x%08X", v);
  return v;
}
void HDEC_Set(ThreadState* t, uint64_t value, int) {
  if (!t->processor) return;
  REGS_TRACE(GPR, t, "HDEC <- 0x%08X", static_cast<uint32_t>(value));
  Write_HDEC(t->processor, static_cast<uint32_t>(value & Reg32_Mask(&t->processor->HDEC)));
}

// Read_DEC brings the value up to date and gives the "DEC -> " trace.
uint64_t DEC_Read(IOPDesc* r) {
  // No trace line is needed here because Read_DEC gives one.
  uint32_t v = Read_DEC(r->thread);
  Regs_Fire_Read(r, r->thread->DEC.trigger, v);
  return v;
}
void DEC_Write(IOPDesc* r, uint64_t value) {
  ThreadState* t = r->thread;
  if (t->DEC.trigger) {
    // Read_DEC traces, so a write to a DEC with a trigger shows a "DEC -> " line before its "DEC
    // <- " line.
    uint64_t old = Read_DEC(t);
    Regs_Fire_Write(r, t->DEC.trigger, &old, value);
  }
  REGS_TRACE(GPR, t, "DEC <- 0x%08X", static_cast<uint32_t>(value));
  Write_DEC(t, static_cast<uint32_t>(value & Reg32_Mask(&t->DEC)));
}
uint64_t DEC_Get(ThreadState* t, int) { return Read_DEC(t); }
void DEC_Set(ThreadState* t, uint64_t value, int) {
  REGS_TRACE(GPR, t, "DEC <- 0x%08X", static_cast<uint32_t>(value));
  Write_DEC(t, static_cast<uint32_t>(value & Reg32_Mask(&t->DEC)));
}

uint64_t PURR_Read(IOPDesc* r) {
  // Get_PURR supplies the up-to-date count; the slot contributes just its trigger.
  uint64_t v = Get_PURR(r->thread);
  REGS_TRACE(GPR, r->thread, "PURR -> 0x%016llX", U(v));
  Regs_Fire_Read(r, r->thread->PURR.trigger, v);
  return v;
}
void PURR_Write(IOPDesc* r, uint64_t value) {
  ThreadState* t = r->thread;
  if (t->PURR.trigger) {
    uint64_t old = t->PURR.value;
    Regs_Fire_Write(r, t->PURR.trigger, &old, value);
  }
  REGS_TRACE(GPR, t, "PURR <- 0x%016llX", U(value));
  // Goes through Set_PURR and not a plain slot store, to match reads that come from Get_PURR.
  Set_PURR(t, value & Reg64_Mask(&t->PURR));
}
uint64_t PURR_Get(ThreadState* t, int) {
  uint64_t v = Get_PURR(t);
  REGS_TRACE(GPR, t, "PURR -> 0x%016llX", U(v));
  return v;
}
void PURR_Set(ThreadState* t, uint64_t value, int) {
  REGS_TRACE(GPR, t, "PURR <- 0x%016llX", U(value));
  Set_PURR(t, value & Reg64_Mask(&t->PURR));
}

// ---- LPCR, LPIDR ------------------------------------------------------------

void LPCR_Write(IOPDesc* r, uint64_t value) {
  ThreadState* t = r->thread;
  Reg64_Write(r, &t->LPCR, "LPCR", value);
  // Both tests read the register back, so a bit removed by the slot's mask has no effect. Bit
  // 0x800 leads to a mediated external check on this thread.
  if (Reg64_Read(r, &t->LPCR, "LPCR") & 0x800) Check_Mediated_External(r);
  // HDEC belongs to the processor and is shared by its threads, so bit 0x1 leads to a check of all
  // of them, not just the writer.
  if (Reg64_Read(r, &t->LPCR, "LPCR") & 0x1) Check_HDEC_All_Threads(t->processor);
  Translation_Epoch++;
}

constexpr int EMIT_TAG_LPIDR = 244;

void LPIDR_Write(IOPDesc* r, uint64_t value) {
  ThreadState* t = r->thread;
  ProcessorState* p = t->processor;
  REGS_TRACE(RFI, t, "Wrote LPIDR with value = %lld", static_cast<long long>(value));
  // The old value is read only for this trace, and it must be read before the store below replaces
  // it.
  if (REGS_ON(TRACKER)) {
    uint32_t old = Reg32_Read(r, &p->LPIDR, "LPIDR");
    REGS_TRACE(TRACKER, t, "LPIDR OLD: %ld -> NEW: %ld", static_cast<long>(old), static_cast<long>(value));
  }
  if (Emitter_Tag_Enabled(EMIT_TAG_LPIDR)) Emitter_Write_Thread_Record(t, EMIT_TAG_LPIDR, value);
  Reg32_Write(r, &p->LPIDR, "LPIDR", value & 0xFFFFFFFFull);
  // Mappings cached under the previous partition id must not serve the new one, hence the full
  // invalidation and the epoch step.
  Processor_Hooks.ea_map.invalidate_all(t, 0, "MT_LPIDR");
  Translation_Epoch++;
}

// ---- Software TLB -----------------------------------------------------------

uint64_t TLB_index_Read(IOPDesc* r) { return r->thread->processor->TLB_index; }
uint64_t TLB_vpn_Read(IOPDesc* r) { return r->thread->processor->TLB_vpn; }
uint64_t TLB_rpn_Read(IOPDesc* r) { return r->thread->processor->TLB_rpn; }
uint64_t TLB_RMT_Read(IOPDesc* r) { return r->thread->processor->TLB_RMT; }

// Selecting an index also hands TLB_rpn and TLB_vpn over to be filled from that entry, looked up
// with the current LPIDR. Software can then read the entry through those two SPRs, but anything it
// had put there earlier is replaced.
void TLB_index_Write(IOPDesc* r, uint64_t value) {
  ProcessorState* p = r->thread->processor;
  p->TLB_index = value;
  TLB_Read_Entry_Words(p->tlb, value, Read_LPIDR(r), &p->TLB_rpn, &p->TLB_vpn);
}
// This write is the commit: the entry named by TLB_index is built from the rpn and vpn registers.
// The working order is therefore index, then rpn, then vpn. An rpn written before the index would
// be overwritten by the entry's contents.
void TLB_vpn_Write(IOPDesc* r, uint64_t value) {
  ProcessorState* p = r->thread->processor;
  p->TLB_vpn = value;
  // Translations already held in the ERAT may come from the entry about to be replaced, so they go
  // first.
  ERAT_Invalidate_Processor(r->thread, 0, "tlb.vpn");
  TLB_Write_Entry_From_SPRs(p->tlb, p->TLB_index, Read_LPIDR(r), p->TLB_rpn, p->TLB_vpn, 28);
}
// Only latches the value; the TLB itself changes when the vpn is written.
void TLB_rpn_Write(IOPDesc* r, uint64_t value) { r->thread->processor->TLB_rpn = value; }
void TLB_RMT_Write(IOPDesc* r, uint64_t value) { r->thread->processor->TLB_RMT = value; }

// The software TLB registers are bare uint64_t fields, not slots, so these forms have no mask,
// trace or trigger. Setting a field this way does not touch the TLB.
template <uint64_t ProcessorState::*F>
uint64_t Plain_Get(ThreadState* t, int) {
  return t->processor ? t->processor->*F : 0;
}
template <uint64_t ProcessorState::*F>
void Plain_Set(ThreadState* t, uint64_t value, int) {
  if (t->processor) t->processor->*F = value;
}

// ---- TDABRX -------------------------------------------------------------

void TDABRX_Write(IOPDesc* r, uint64_t value) {
  // Only the low four bits are kept.
  Reg64_Write(r, &r->thread->TDABRX, "TDABRX", value & 0xF);
  Translation_Epoch++;
}

// ---- Replacement management -------------------------------------------------

enum RMKind { RM_RSR, RM_RMR, RM_CIDR };

// Kind, side and index are fixed at compile time, so the choice below costs nothing at run time.
// Side 0 is used by the I-named registers and side 1 by the D-named ones.
template <RMKind K, int Side, int Index>
uint64_t RM_Read(IOPDesc* r) {
  ThreadState* t = r->thread;
  return K == RM_RSR ? t->RSR[Side][Index] : K == RM_RMR ? t->RMR[Side][Index] : t->CIDR[Side][Index];
}

template <RMKind K, int Side, int Index>
void RM_Write(IOPDesc* r, uint64_t value) {
  ThreadState* t = r->thread;
  ProcessorState* p = t->processor;
  if (K == RM_RSR) {
    // Keeps the 4 KB aligned base and the two lowest bits, then applies the processor's mask. The
    // base and both flags are also stored decoded, and must stay in step with the raw value. If
    // the mask allows it, 0x12345FFF is stored as 0x12345003 with base 0x12345000 and both flags
    // 1.
    uint64_t v = value & 0xFFFFFFFFFFFFF003ull & p->RSR_mask;
    t->RSR[Side][Index] = v;
    t->rsr_base[Side][Index] = v & ~0xFFFull;
    t->rsr_flag2[Side][Index] = (v & 0x2) ? 1 : 0;
    t->rsr_flag1[Side][Index] = (v & 0x1) ? 1 : 0;
  } else if (K == RM_RMR) {
    // Confines the mask register to bits 12 to 31: 0xFFFFFFFFFFFFE123 becomes 0xFFFFE000 before
    // RMR_mask is applied.
    uint64_t v = value & 0x00000000FFFFF000ull & p->RMR_mask;
    t->RMR[Side][Index] = v;
    t->rmr_copy[Side][Index] = v;
  } else {
    uint64_t v = value & p->CIDR_mask;
    t->CIDR[Side][Index] = v;
    // The class is the low three bits of the masked value, so it ranges from 0 to 7.
    t->cidr_class[Side][Index] = static_cast<uint32_t>(v & 7);
  }
}

template <RMKind K, int Side, int Index>
uint64_t RM_Get(ThreadState* t, int) {
  // Indexed by RMKind, so the order must follow the enum.
  static const char* const names[] = {"RSR", "RMR", "CIDR"};
  uint64_t v = K == RM_RSR ? t->RSR[Side][Index] : K == RM_RMR ? t->RMR[Side][Index] : t->CIDR[Side][Index];
  REGS_TRACE(GPR, t, "%s[%d][%d] -> 0x%016llX", names[K], Side, Index, U(v));
  return v;
}

// The raw set stores the value as given and leaves the decoded form alone.
template <RMKind K, int Side, int Index>
void RM_Set(ThreadState* t, uint64_t value, int) {
  if (K == RM_RSR) {
    t->RSR[Side][Index] = value;
    REGS_TRACE(GPR, t, "RSR[%d][%d] <- 0x%016llX", Side, Index, U(value));
  } else if (K == RM_RMR) {
    t->RMR[Side][Index] = value;
  } else {
    t->CIDR[Side][Index] = value;
  }
}

template <RMKind K, int Side, int Index>
constexpr SPR_Accessors RM() {
  return {RM_Read<K, Side, Index>, RM_Write<K, Side, Index>, RM_Get<K, Side, Index>, RM_Set<K, Side, Index>};
}

// ---- TRACE --------------------------------------------------------------------

uint64_t TRACE_Read(IOPDesc* r) {
  uint64_t v = r->thread->TRACE.value;
  REGS_TRACE(GPR, r->thread, "TRACE -> 0x%016llX", U(v));
  // mfspr gives an encoded form, not the stored value: 1, 2 and 3 read as the single bits 1, 2 and
  // 4, and anything else as 0. After a write of 3 mfspr returns 4, while `get` still returns 3.
  switch (v) {
    case 1: return 1;
    case 2: return 2;
    case 3: return 4;
    default: return 0;
  }
}
// Uses the raw form, so a write to TRACE is traced but fires no trigger.
void TRACE_Write(IOPDesc* r, uint64_t value) { Reg64_Set(&r->thread->TRACE, "TRACE", value); }

// ---- IAR --------------------------------------------------------------------

uint64_t IAR_Read(IOPDesc* r) {
  uint64_t pc = Instruction_Address(r);
  REGS_TRACE(GPR, r->thread, "%s -> 0x%016llX", "PC", U(pc));
  // An mfspr of IAR yields the address of the following instruction: at PC 0x1000 with length 4 it
  // returns 0x1004.
  return pc + r->length;
}

void IAR_Write(IOPDesc* r, uint64_t value) {
  ThreadState* t = r->thread;
  if (REGS_ON(TRACE2)) Trace2_Write(r, value);
  // With SF clear the thread runs in 32-bit mode and the target is cut to its low word, unless the
  // sticky option keeps the upper half.
  if (!Opt(t, PROC_OPT_PC_STICKY) && !(Read_MSR(t, r) & MSR_SF)) value &= 0xFFFFFFFFull;
  // A replayed record keeps the new address to itself; the thread's PC must not move on its
  // behalf.
  if (r->replay) {
    r->next_pc = value;
  } else {
    // These fields move together. next_pc takes the target as computed, while PC and
    // last_written_pc hold it after the slot's mask.
    t->next_pc = value;
    t->PC.value = value & Reg64_Mask(&t->PC);
    t->PC.valid = 1;
    t->last_written_pc = t->PC.value;
  }
  REGS_TRACE(GPR, t, "          0x%016llX -> %s", U(value), "PC");
}

// Returns the address of the current instruction, whereas IAR_Read returns the one after it.
uint64_t IAR_Get(ThreadState* t, int) { return t->PC.value; }

// With no record there is no replay case, and the address is not cut for 32-bit mode. Otherwise it
// updates the same fields as IAR_Write.
void IAR_Set(ThreadState* t, uint64_t value, int) {
  REGS_TRACE(GPR, t, "          0x%016llX -> %s", U(value), "PC");
  t->next_pc = value;
  t->PC.value = value & Reg64_Mask(&t->PC);
  t->PC.valid = 1;
  t->last_written_pc = t->PC.value;
}

}  // namespace

// ---------------------------------------------------------------------------
// The accessor sets.

using TS = ThreadState;
using PS = ProcessorState;

// Each set lists read, write, get, set in that order. A null read or write means the register
// offers no such direction to mfspr or mtspr; `get` and `set` are present in every set.
const SPR_Accessors SPR_Acc_XER = {XER_Read, XER_Write, G<&TS::XER>, S<&TS::XER>};
const SPR_Accessors SPR_Acc_LR = {LR_Read, LR_Write, G<&TS::LR>, S<&TS::LR>};
const SPR_Accessors SPR_Acc_CTR = Standard<&TS::CTR>();
const SPR_Accessors SPR_Acc_VRSAVE = Standard<&TS::VRSAVE>();
// A second view of the SPRG3 slot, without a write.
const SPR_Accessors SPR_Acc_SPRG3_ro = {R<&TS::SPRG3>, nullptr, G<&TS::SPRG3>, S<&TS::SPRG3>};
const SPR_Accessors SPR_Acc_PVR = {R<&PS::PVR>, PVR_Write, G<&PS::PVR>, S<&PS::PVR>};
const SPR_Accessors SPR_Acc_PID = {R<&TS::PID>, W_E<&TS::PID>, G<&TS::PID>, S_E<&TS::PID>};
const SPR_Accessors SPR_Acc_PIR = {R<&TS::PIR>, PIR_Write, G<&TS::PIR>, S<&TS::PIR>};
const SPR_Accessors SPR_Acc_SRR0 = Standard<&TS::SRR0>();
const SPR_Accessors SPR_Acc_SRR1 = {R<&TS::SRR1>, SRR1_Write, G<&TS::SRR1>, S<&TS::SRR1>};
const SPR_Accessors SPR_Acc_SPRG0 = Standard<&TS::SPRG0>();
const SPR_Accessors SPR_Acc_SPRG1 = Standard<&TS::SPRG1>();
const SPR_Accessors SPR_Acc_SPRG2 = Standard<&TS::SPRG2>();
const SPR_Accessors SPR_Acc_SPRG3 = Standard<&TS::SPRG3>();
const SPR_Accessors SPR_Acc_DSISR = Standard<&TS::DSISR>();
const SPR_Accessors SPR_Acc_DAR = Standard<&TS::DAR>();
const SPR_Accessors SPR_Acc_SDR1 = {R<&PS::SDR1>, SDR1_Write, G<&PS::SDR1>, S<&PS::SDR1>};
const SPR_Accessors SPR_Acc_ASR = {R<&TS::ASR>, ASR_Write, G<&TS::ASR>, S<&TS::ASR>};
const SPR_Accessors SPR_Acc_HID0 = {R<&PS::HID0>, HID0_Write, G<&PS::HID0>, S<&PS::HID0>};
const SPR_Accessors SPR_Acc_HID1 = {R<&PS::HID1>, HID1_Write, G<&PS::HID1>, S<&PS::HID1>};
const SPR_Accessors SPR_Acc_HID4 = {R<&PS::HID4>, HID4_Write, G<&PS::HID4>, S<&PS::HID4>};
const SPR_Accessors SPR_Acc_HID5 = {R<&PS::HID5>, HID5_Write, G<&PS::HID5>, S<&PS::HID5>};
const SPR_Accessors SPR_Acc_HID6 = {R<&PS::HID6>, HID6_Write, G<&PS::HID6>, S<&PS::HID6>};
const SPR_Accessors SPR_Acc_HID7 = {R<&PS::HID7>, HID7_Write, G<&PS::HID7>, S<&PS::HID7>};
// The time base is read through TB and TBU_ro and written through TBL and TBU, so each of these
// sets has one of its two instruction pointers null.
const SPR_Accessors SPR_Acc_TB = {TB_Read, nullptr, TB_Get, TB_Set};
const SPR_Accessors SPR_Acc_TBU_ro = {TBU_Read, nullptr, TBU_Get, TBU_Set};
const SPR_Accessors SPR_Acc_TBL = {nullptr, TBL_Write, TBL_Get, TBL_Set};
const SPR_Accessors SPR_Acc_TBU = {nullptr, TBU_Write, TBU_Get, TBU_Set};
const SPR_Accessors SPR_Acc_DEC = {DEC_Read, DEC_Write, DEC_Get, DEC_Set};
const SPR_Accessors SPR_Acc_HSPRG0 = Standard<&TS::HSPRG0>();
const SPR_Accessors SPR_Acc_HSPRG1 = Standard<&TS::HSPRG1>();
const SPR_Accessors SPR_Acc_HDEC = {HDEC_Read, HDEC_Write, HDEC_Get, HDEC_Set};
const SPR_Accessors SPR_Acc_HSRR0 = Standard<&TS::HSRR0>();
const SPR_Accessors SPR_Acc_HSRR1 = {R<&TS::HSRR1>, HSRR1_Write, G<&TS::HSRR1>, S<&TS::HSRR1>};
const SPR_Accessors SPR_Acc_HIOR = Standard<&TS::HIOR>();
const SPR_Accessors SPR_Acc_RMOR = Standard_E<&PS::RMOR>();
const SPR_Accessors SPR_Acc_HRMOR = Standard_E<&PS::HRMOR>();
const SPR_Accessors SPR_Acc_LPCR = {R<&TS::LPCR>, LPCR_Write, G<&TS::LPCR>, S<&TS::LPCR>};
const SPR_Accessors SPR_Acc_LPIDR = {R<&PS::LPIDR>, LPIDR_Write, G<&PS::LPIDR>, S<&PS::LPIDR>};
const SPR_Accessors SPR_Acc_TLB_index_hint = Standard<&TS::TLB_index_hint>();
const SPR_Accessors SPR_Acc_TLB_index = {TLB_index_Read, TLB_index_Write, Plain_Get<&PS::TLB_index>,
                                         Plain_Set<&PS::TLB_index>};
const SPR_Accessors SPR_Acc_TLB_vpn = {TLB_vpn_Read, TLB_vpn_Write, Plain_Get<&PS::TLB_vpn>, Plain_Set<&PS::TLB_vpn>};
const SPR_Accessors SPR_Acc_TLB_rpn = {TLB_rpn_Read, TLB_rpn_Write, Plain_Get<&PS::TLB_rpn>, Plain_Set<&PS::TLB_rpn>};
const SPR_Accessors SPR_Acc_TLB_RMT = {TLB_RMT_Read, TLB_RMT_Write, Plain_Get<&PS::TLB_RMT>, Plain_Set<&PS::TLB_RMT>};
const SPR_Accessors SPR_Acc_IABR = Standard_E<&TS::IABR>();
const SPR_Accessors SPR_Acc_DABR = Standard_E<&TS::DABR>();
const SPR_Accessors SPR_Acc_DABRX = Standard_E<&TS::DABRX>();
const SPR_Accessors SPR_Acc_TDABRX = {R<&TS::TDABRX>, TDABRX_Write, G<&TS::TDABRX>, S<&TS::TDABRX>};
const SPR_Accessors SPR_Acc_TIABR = Standard_E<&TS::TIABR>();
const SPR_Accessors SPR_Acc_TDABR = Standard_E<&TS::TDABR>();
const SPR_Accessors SPR_Acc_ACCR = Standard_E<&TS::ACCR>();
// The arguments after the kind are side and index, so DRSR0 is RSR[1][0] and IRSR1 is RSR[0][1].
const SPR_Accessors SPR_Acc_DRSR0 = RM<RM_RSR, 1, 0>();
const SPR_Accessors SPR_Acc_DRMR0 = RM<RM_RMR, 1, 0>();
const SPR_Accessors SPR_Acc_DCIDR0 = RM<RM_CIDR, 1, 0>();
const SPR_Accessors SPR_Acc_DRSR1 = RM<RM_RSR, 1, 1>();
const SPR_Accessors SPR_Acc_DRMR1 = RM<RM_RMR, 1, 1>();
const SPR_Accessors SPR_Acc_DCIDR1 = RM<RM_CIDR, 1, 1>();
const SPR_Accessors SPR_Acc_ICIDR0 = RM<RM_CIDR, 0, 0>();
const SPR_Accessors SPR_Acc_IRSR0 = RM<RM_RSR, 0, 0>();
const SPR_Accessors SPR_Acc_IRMR0 = RM<RM_RMR, 0, 0>();
const SPR_Accessors SPR_Acc_IRSR1 = RM<RM_RSR, 0, 1>();
const SPR_Accessors SPR_Acc_IRMR1 = RM<RM_RMR, 0, 1>();
const SPR_Accessors SPR_Acc_ICIDR1 = RM<RM_CIDR, 0, 1>();
const SPR_Accessors SPR_Acc_PURR = {PURR_Read, PURR_Write, PURR_Get, PURR_Set};
const SPR_Accessors SPR_Acc_TRACE = {TRACE_Read, TRACE_Write, G<&TS::TRACE>, S<&TS::TRACE>};
const SPR_Accessors SPR_Acc_BPVR = {R<&TS::BPVR>, nullptr, G<&TS::BPVR>, S<&TS::BPVR>};
const SPR_Accessors SPR_Acc_IAR = {IAR_Read, IAR_Write, IAR_Get, IAR_Set};

// ---------------------------------------------------------------------------
// Services.

void SPR_Nop_Write(IOPDesc*, uint64_t) {}
uint64_t SPR_Zero_Read(IOPDesc*) { return 0; }

uint64_t Instruction_Address(IOPDesc* record) {
  if (!record) return 0;
  return record->replay ? record->pc : (record->thread ? record->thread->PC.value : 0);
}

uint32_t Read_LPIDR(IOPDesc* record) {
  ThreadState* t = Rec_Thread(record);
  // Without a thread or processor the partition id is taken as 0.
  if (!t || !t->processor) return 0;
  return Reg32_Read(record, &t->processor->LPIDR, "LPIDR");
}

// Performs the same joint update of next_pc, PC and last_written_pc as IAR_Write, so a change to
// one belongs in the other.
void Increment_PC(IOPDesc* record) {
  if (!record || record->replay || !record->thread) return;
  ThreadState* t = record->thread;
  uint64_t old = t->PC.value;
  REGS_TRACE(GPR, t, "%s -> 0x%016llX", "PC", U(old));
  uint64_t next = old + record->length;
  // In 32-bit mode the PC wraps: 0xFFFFFFFC + 4 is 0x100000000, which is cut to 0.
  if (!Opt(t, PROC_OPT_PC_STICKY) && !(t->MSR.value & MSR_SF)) next &= 0xFFFFFFFFull;
  t->next_pc = next;
  t->PC.value = next & Reg64_Mask(&t->PC);
  t->PC.valid = 1;
  t->last_written_pc = t->PC.value;
  REGS_TRACE(GPR, t, "          0x%016llX -> %s", U(next), "PC");
}

void Apply_HID6(ProcessorState* processor) {
  if (!processor || !processor->options[PROC_OPT_RMSC_EXISTS]) return;
  uint64_t v = processor->HID6.value;
  REGS_TRACE(GPR, processor->threads, "HID6 -> 0x%016llX", U(v));
  // Alters the description's initial value, not HID6 itself. The three bits 0x0000003800000000 are
  // set in it whatever HID6 holds, so a HID6 of 0 gives an initial value of 0x3800000000.
  if (processor->HID6.entry && processor->HID6.entry->desc)
    processor->HID6.entry->desc->initial = v | 0x0000003800000000ull;
}

int IABR_Check_Match(IOPDesc* record, uint64_t address, int access_kind) {
  ThreadState* t = Rec_Thread(record);
  if (!t) return 0;
  uint64_t iabr = Reg64_Read(record, &t->IABR, "IABR");
  uint64_t msr = Read_MSR(t, record);
  // Bit 0 of IABR turns the breakpoint on, and only instruction fetches can match.
  if (!(iabr & 0x1) || access_kind != MEM_ACCESS_FETCH) return 0;
  // Bit 1 must equal the MSR's IR state, so a breakpoint matches either translated or real
  // fetches, not both. An IABR of 0x1003 hits a fetch at 0x1000 when IR is on and misses it when
  // IR is off.
  if (((iabr & 0x2) != 0) != ((msr & MSR_IR) != 0)) return 0;
  if ((address & ~3ull) != (iabr & ~3ull)) return 0;
  // The interrupt is raised here, so a caller that gets 1 has only to stop the access.
  interrupt_IABRMatch(t, record);
  return 1;
}

int DABR_Check_Match(IOPDesc* record, uint64_t address, int access_kind, uint32_t size) {
  ThreadState* t = Rec_Thread(record);
  if (!t) return 0;
  uint64_t dabr = Reg64_Read(record, &t->DABR, "DABR");
  uint64_t msr = Read_MSR(t, record);
  // Bits 0 and 1 select loads and stores; with both clear the breakpoint is off and DABRX need not
  // be read.
  if ((dabr & 3) == 0) return 0;
  uint64_t dabrx = Reg64_Read(record, &t->DABRX, "DABRX");
  // Bit 0x8 of DABRX waives the translation test. Otherwise bit 0x4 of DABR must equal the
  // relocation state that applies to this kind of access.
  if (!(dabrx & 0x8)) {
    uint64_t relocate = access_kind == MEM_ACCESS_FETCH ? (msr & MSR_IR) : (msr & MSR_DR);
    if (((dabr & 0x4) != 0) != (relocate != 0)) return 0;
  }
  if (access_kind == MEM_ACCESS_STORE) {
    if (!(dabr & 0x2)) return 0;
  } else if (access_kind == MEM_ACCESS_LOAD) {
    if (!(dabr & 0x1)) return 0;
  } else {
    return 0;
  }
  bool privilege = false;
  // Each low DABRX bit admits one privilege state: 0x4 hypervisor, 0x2 supervisor without HV, 0x1
  // problem state. With all three clear nothing matches, whatever the address.
  if ((dabrx & 0x4) && MSR_Is_Hypervisor(msr))
    privilege = true;
  else if ((dabrx & 0x2) && !(msr & MSR_PR) && !(msr & MSR_HV))
    privilege = true;
  else if ((dabrx & 0x1) && (msr & MSR_PR))
    privilege = true;
  if (!privilege) return 0;
  // Accesses up to 8 bytes compare the doubleword address, larger ones the 16-byte block. With
  // DABR 0x1003, a 4-byte load at 0x1008 misses because 0x1008 differs from 0x1000, while a
  // 16-byte load there hits because both lie in the block at 0x1000.
  bool hit = size <= 8 ? (address & ~7ull) == (dabr & ~7ull) : ((address ^ dabr) & ~15ull) == 0;
  if (!hit) return 0;
  // Passes on the address of the access, which can differ from the one in DABR within the compared
  // block.
  interrupt_DABRMatch(t, record, address, access_kind);
  return 1;
}
