// Renaming-checked result writes and register-trigger firing.
#include <cstdio>
#include <cstring>
#include <string>

#include <tcl.h>

#include "common/machines/machine/generic_machine.h"
#include "common/processor/core/decode/decoder_slots.h"
#include "common/processor/core/decode/iopdesc.h"
#include "common/processor/core/mcm.h"
#include "common/processor/core/registers/msr.h"
#include "common/processor/core/processor.h"
#include "common/processor/core/processor_hooks.h"
#include "common/processor/core/registers/reg_override.h"
#include "common/processor/core/registers/reg_trigger.h"
#include "common/processor/core/registers/thread_regs.h"
#include "common/processor/core/sem/fixed_values.h"
#include "common/tcl/core/triggers.h"
#include "common/utils/debug_flags.h"
#include "common/utils/sim_error.h"

namespace {

using ull = unsigned long long;

// Puts an instruction's carry, overflow and condition results in place and calls the Tcl
// procedures attached to register reads and writes. A renamed record collects the result in its
// destination slot; otherwise it goes straight into the thread's XER or CR. Record_CR0 copies the
// summary overflow bit, so an overflow write for the same instruction has to come first. The
// trigger checks walk a register's enabled nodes, and each firing goes through Argument_Text and
// Call_Trigger.
inline bool Gpr_Trace() { return DebugFlag_Level[DEBUG_GPR] > 0; }

// Rename parts of XER in the cycle-level core.
constexpr int kXerPartOvSo = 0;
constexpr int kXerPartCaOc = 1;
constexpr int kXerPartFxcc = 2;

// One XER field: the record's destination slot when it runs through rename
// slots, else the thread's XER (no trace, no valid flag).
void Write_XER_Field(IOPDesc* r, uint64_t mask, uint64_t bits, int part) {
  if (r->renamed) {
    if (!r->xer_dest.has) CycleCore_internal_error(r, "writing to un-renamed %s-%d\n", "XER", part);
    // Merging lets two writes by one instruction share the slot: Write_XER_OV_CA writes OV first,
    // and the CA write that follows leaves it in place. The bits are not masked here, so callers
    // must pass none outside mask.
    r->xer_dest.value = bits | (r->xer_dest.value & ~mask);
    r->xer_dest.sequence = static_cast<uint32_t>(r->sequence);
    Processor_Hooks.cycle_core.spr_written(&r->xer_dest, r->xer_dest.scoreboard);
    return;
  }
  ThreadState* t = r->thread;
  t->XER.value = bits | (t->XER.value & ~mask);
}

// The OC bit Write_XER_CA keeps.
uint64_t Kept_OC(IOPDesc* r) {
  ThreadState* t = r->thread;
  if (!Processor_Option(t->processor, PROC_OPT_XER_OC_BEHAVIOR)) return t->XER.value & XER_OC;
  if (r->renamed) {
    // The ready bits of the XER parts are consecutive from IOP_SRC_XER0, so part 1 is tested one
    // place to the left. A clear bit is reported before src_XER is used.
    if (!(r->src_ready & (IOP_SRC_XER0 << kXerPartCaOc)))
      CycleCore_internal_error(r, "reading to un-read %s-%d\n", "XER", kXerPartCaOc);
    return r->src_XER & XER_OC;
  }
  return t->XER.value & XER_OC;
}

// The firing text is built as a Tcl list, so every word reaches the
// procedure as one argument whatever it holds.
int Call_Trigger(ThreadState* t, const char* procedure, const std::string& args) {
  // The text is a %s argument and not the format itself, so a percent sign in a register name
  // passes through literally.
  return Trigger_Call(t ? t->machine : nullptr, procedure, "%s", args.c_str());
}

void Append_Word(Tcl_Obj* list, const char* text) {
  Tcl_ListObjAppendElement(nullptr, list, Tcl_NewStringObj(text, -1));
}

// "mcm %d cpu %d thread %d reg %s val 0x%016llX", with a tail of further words.
std::string Argument_Text(ThreadState* t, const Reg_Trigger_Desc* record, uint64_t value, const char* tail_word,
                          const uint64_t* tail_value) {
  char number[32];
  Tcl_Obj* list = Tcl_NewListObj(0, nullptr);
  // This reference keeps the list alive until the decrement below frees it. The string belongs to
  // the list, so it must be copied out before that.
  Tcl_IncrRefCount(list);
  Append_Word(list, "mcm");
  std::snprintf(number, sizeof number, "%d", t && t->mcm ? t->mcm->number : 0);
  Append_Word(list, number);
  Append_Word(list, "cpu");
  std::snprintf(number, sizeof number, "%d", t && t->processor ? t->processor->cpu_number : 0);
  Append_Word(list, number);
  Append_Word(list, "thread");
  std::snprintf(number, sizeof number, "%u", t ? t->index : 0u);
  Append_Word(list, number);
  Append_Word(list, "reg");
  Append_Word(list, record->name);
  Append_Word(list, "val");
  std::snprintf(number, sizeof number, "0x%016llX", static_cast<ull>(value));
  Append_Word(list, number);
  // tail_value is dereferenced whenever tail_word is set, so callers pass both or neither.
  if (tail_word) {
    Append_Word(list, tail_word);
    std::snprintf(number, sizeof number, "0x%016llX", static_cast<ull>(*tail_value));
    Append_Word(list, number);
  }
  std::string text = Tcl_GetString(list);
  Tcl_DecrRefCount(list);
  return text;
}

}  // namespace

// ---------------------------------------------------------------------------
// XER and CR field 0.

void Write_XER_OV(IOPDesc* r, int ov) {
  ThreadState* t = r->thread;
  const uint64_t old = t->XER.value;
  Write_XER_Field(r, XER_OV, ov ? XER_OV : 0, kXerPartOvSo);
  if (ov) {
    // SO is sticky and lives in the thread's XER also under renaming.
    r->so = 1;
    t->XER.value |= XER_SO;
  }
  if (Gpr_Trace())
    DEBUG_MESSAGE("GPR", nullptr, t, "XER_OV <- 0x%016llX",
                  static_cast<ull>((old & ~XER_OV) | (ov ? (XER_SO | XER_OV) : 0)));
}

void Write_XER_CA_OC(IOPDesc* r, int ca, int oc) {
  ThreadState* t = r->thread;
  if (Processor_Option(t->processor, PROC_OPT_XER_OC_BEHAVIOR)) {
    Write_XER_Field(r, XER_CA_OC, (ca ? XER_CA : 0) | (oc ? XER_OC : 0), kXerPartCaOc);
    if (Gpr_Trace())
      DEBUG_MESSAGE("GPR", nullptr, t, "XER_CA_OC <- 0x%016llX ca:%d, oc:%d",
                    static_cast<ull>((t->XER.value & ~XER_CA) | (ca ? XER_CA : 0)), ca ? 1 : 0, oc ? 1 : 0);
    return;
  }
  // With the option off, the oc argument is ignored and the OC already in the thread's XER is
  // written back. XER_CA_OC covers both bits, so writing CA alone would clear OC.
  Write_XER_Field(r, XER_CA_OC, (ca ? XER_CA : 0) | (t->XER.value & XER_OC), kXerPartCaOc);
  if (Gpr_Trace())
    DEBUG_MESSAGE("GPR", nullptr, t, "XER_CA <- 0x%016llX",
                  static_cast<ull>((t->XER.value & ~XER_CA) | (ca ? XER_CA : 0)));
}

void Write_XER_OV_CA(IOPDesc* r, int ov, int ca, int oc) {
  Write_XER_OV(r, ov);
  Write_XER_CA_OC(r, ca, oc);
}

void Write_XER_CA(IOPDesc* r, int ca) {
  ThreadState* t = r->thread;
  Write_XER_Field(r, XER_CA_OC, (ca ? XER_CA : 0) | Kept_OC(r), kXerPartCaOc);
  if (Gpr_Trace())
    DEBUG_MESSAGE("GPR", nullptr, t, "XER_CA <- 0x%016llX",
                  static_cast<ull>((t->XER.value & ~XER_CA) | (ca ? XER_CA : 0)));
}

void Write_XER_OV_CA_Keep_OC(IOPDesc* r, int ov, int ca) {
  Write_XER_OV(r, ov);
  Write_XER_CA(r, ca);
}

void Record_CR0(IOPDesc* r, uint64_t result) {
  ThreadState* t = r->thread;
  ProcessorState* p = t->processor;
  const uint64_t msr = Read_MSR(t, r);

  // MSR[SF] selects a 64-bit or 32-bit comparison with zero: 0x80000000 is positive as 64 bits but
  // negative as 32.
  uint32_t c = fxval::Result_Bits(result, (msr & MSR_SF) != 0);

  // XER_FXCC gets the bits before SO is merged into c, so this step must stay above the SO test.
  if (Processor_Option(p, PROC_OPT_FXCC_FIELD_IN_XER) && Processor_Option(p, PROC_OPT_FXCC_ALWAYS_SET)) {
    Write_XER_Field(r, XER_FXCC, static_cast<uint64_t>(c) << 24, kXerPartFxcc);
    if (Gpr_Trace())
      DEBUG_MESSAGE("GPR", nullptr, t, "XER_FXCC <- 0x%016llX (Tags-active mode)", static_cast<ull>(t->XER.value));
  }

  // A renamed record answers from its own so flag, which Write_XER_OV raises on overflow.
  const bool so = r->renamed ? r->so != 0 : (t->XER.value & XER_SO) != 0;
  if (so) c |= 1;

  if (r->renamed) {
    if (!r->cr_dest.has) CycleCore_internal_error(r, "writing to un-renamed %s-%d\n", "CR", 0);
    // Field 0 fills the top four bits of the 32-bit CR image. With c = 5, a slot holding
    // 0x12345678 becomes 0x52345678.
    r->cr_dest.value = (r->cr_dest.value & 0x0FFFFFFFull) | (static_cast<uint64_t>(c) << 28);
    r->cr_dest.sequence = static_cast<uint32_t>(r->sequence);
    Processor_Hooks.cycle_core.cr_written(&r->cr_dest, r->cr_dest.scoreboard);
  } else {
    t->CR.value = (t->CR.value & 0x0FFFFFFFu) | (c << 28);
  }
  if (Gpr_Trace()) {
    DEBUG_MESSAGE("GPR", nullptr, t, "CR <- 0x%08X", t->CR.value);
    DEBUG_MESSAGE("GPR", nullptr, t, "CR[%d] <- %X", 0, c);
  }
}

// ---------------------------------------------------------------------------
// Trigger firing.

void Reg_Trigger_Check_Write(IOPDesc* r, Reg_Trigger_Desc* record, const uint64_t* old, uint64_t value) {
  if (!record || record->write_enabled.count == 0) return;
  ThreadState* t = r ? r->thread : nullptr;
  for (Reg_Trigger_Node* node = record->write_enabled.head; node; node = node->next) {
    auto* w = static_cast<Reg_Trigger_WritePayload*>(node->payload);
    if (!w) continue;
    // A nonzero match_mask makes the node a value match that ignores old. With match_mask 0xFF and
    // match_value 0x12, writing 0x3412 fires even if the register already held it. A match_value
    // with bits outside the mask never fires.
    if (w->match_mask != 0) {
      const uint64_t masked = value & w->match_mask;
      if (masked == w->match_value) Call_Trigger(t, w->procedure, Argument_Text(t, record, value, "match", &masked));
    } else if (old) {
      // Fires when a watched bit flips: 0x10 to 0x11 differs in 0x1, so change_mask 0x1 fires and
      // 0x2 does not.
      if (((*old ^ value) & w->change_mask) != 0)
        Call_Trigger(t, w->procedure, Argument_Text(t, record, value, "old", old));
    } else if ((value & w->change_mask) != 0) {
      // Without an old value no change can be seen, so a set bit under change_mask is enough; a
      // write of 0 does not fire here.
      Call_Trigger(t, w->procedure, Argument_Text(t, record, value, nullptr, nullptr));
    }
  }
}

void Reg_Trigger_Check_Read(IOPDesc* r, Reg_Trigger_Desc* record, uint64_t value) {
  if (!record || record->read_enabled.count == 0) return;
  ThreadState* t = r ? r->thread : nullptr;
  const std::string args = Argument_Text(t, record, value, nullptr, nullptr);
  for (Reg_Trigger_Node* node = record->read_enabled.head; node; node = node->next) {
    auto* payload = static_cast<Reg_Trigger_ReadPayload*>(node->payload);
    if (payload) Call_Trigger(t, payload->procedure, args);
  }
}

void Reg_Trigger_Check_Operands(IOPDesc* r) {
  ThreadState* t = r ? r->thread : nullptr;
  if (!t) return;
  const char* operands = r->info && r->info->operands ? r->info->operands : "";
  struct Operand {
    uint32_t ready;
    const char* name;
    unsigned shift;
    uint64_t value;
  };
  const Operand list[] = {
      {IOP_SRC_RA, "rA", 16, r->src_RA},
      {IOP_SRC_RB, "rB", 11, r->src_RB},
      {IOP_SRC_RS, "rS", 21, r->src_RS},
  };
  for (const Operand& op : list) {
    // An operand counts only if its value is ready in the record and the operand string names it.
    // rS and RT occupy the same bits of the word, so without the name test a target could be taken
    // for a source.
    if (!(r->src_ready & op.ready) || !std::strstr(operands, op.name)) continue;
    // For the word 0x7C642A14, shift 16 gives rA = 4 and shift 11 gives rB = 5.
    const unsigned n = (r->word >> op.shift) & 31;
    Reg_Trigger_Check_Read(r, t->GPR[n].trigger, op.value);
  }
}

void Reg_Trigger_Fire_Deferred_GPR(IOPDesc* r) {
  ThreadState* t = r ? r->thread : nullptr;
  if (!t) return;
  // The record has one GPR destination slot, RT's; an update form's new RA
  // has no slot of its own here, so only RT's triggers are owed.
  if (r->gpr_dest.has) {
    const unsigned rt = (r->word >> 21) & 31;
    // The null old makes change triggers judge the new value alone.
    Reg_Trigger_Check_Write(r, t->GPR[rt].trigger, nullptr, r->gpr_dest.value);
  }
}
