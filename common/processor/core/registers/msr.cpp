// MSR writes: masking, storing and the side effects of each changed bit.
#include "common/processor/core/registers/msr.h"

#include <cstdio>
#include <cstring>

#include "common/machines/machine/generic_machine.h"
#include "common/processor/core/emitter/emitter.h"
#include "common/processor/core/sem/fp_access.h"
#include "common/processor/core/interrupts/interrupts.h"
#include "common/processor/core/interrupts/ppc_tb_dec.h"
#include "common/processor/core/processor_hooks.h"
#include "common/processor/core/registers/regs_internal.h"
#include "common/processor/core/run/smt.h"
#include "common/processor/core/registers/spr.h"

namespace {

// Event-stream record kinds of MSR changes.
constexpr int EMIT_TAG_MSR = 10;
// Both mode records carry the address of the mode change as payload, whereas the MSR record
// carries the new MSR value.
constexpr int EMIT_TAG_SUPER_MODE = 52;
constexpr int EMIT_TAG_PROBLEM_MODE = 53;

// Names of the MSR bits, by bit number counted from the most significant.
const char* const kMsrBitNames[64] = {
    "SF", "TA", "I64", "HV", nullptr, nullptr, nullptr, nullptr,                 // 0-7
    nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,      // 8-15
    nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,      // 16-23
    nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,      // 24-31
    nullptr, nullptr, "Sim", nullptr, nullptr, nullptr, "VMX", nullptr,          // 32-39
    "VSX", nullptr, nullptr, nullptr, nullptr, "WE", "CE", "ILE",                // 40-47
    "EE", "PR", "FP", "ME", "FE0", "SE", "BE", "FE1",                            // 48-55
    "US", "IP", "IR", "DR", nullptr, "PMM", "RI", "LE",                          // 56-63
};

uint64_t Current_Address(ThreadState* thread, IOPDesc* record) {
  return Rec_Replayed(record) ? record->pc : thread->PC.value;
}

}  // namespace

// A null buffer selects the one static buffer, so that text lasts only until the next call that
// passes null.
char* MSR_To_String(char* buffer, uint64_t value) {
  static char shared[MSR_TEXT_SIZE];
  char* out = buffer ? buffer : shared;
  int n = snprintf(out, MSR_TEXT_SIZE, "0x%016llX  ", static_cast<ull>(value));
  auto append = [&](const char* text) {
    // snprintf returns the length the text would have needed, so n can pass the end and is pulled
    // back to the terminator. With n = 250 and a 10-character text, room is 6, five characters
    // land, n becomes 260 and is cut to 255; room is then 1 and later names are dropped.
    int room = MSR_TEXT_SIZE - n;
    if (room > 1) n += snprintf(out + n, room, "%s", text);
    if (n >= MSR_TEXT_SIZE) n = MSR_TEXT_SIZE - 1;
  };
  // Two pseudo-names stand for clear bits, "32" for SF and "OS" for PR. 0x9000000000000000
  // therefore lists as "OS,SF,HV" once the last comma is trimmed.
  if (!(value & MSR_SF)) append("32,");
  if (!(value & MSR_PR)) append("OS,");
  for (int bit = 0; bit < 64; bit++) {
    if (!(value & (1ull << (63 - bit)))) continue;
    char unknown[8];
    const char* name = kMsrBitNames[bit];
    if (!name) {
      snprintf(unknown, sizeof unknown, "?%d", bit);
      name = unknown;
    }
    append(name);
    append(",");
  }
  while (n > 0 && out[n - 1] == ',') out[--n] = '\0';
  return out;
}

uint64_t Thread_MSR_Mask(const ThreadState* thread) {
  return thread && thread->processor ? thread->processor->msr_mask : ~0ull;
}

uint64_t MSR_Read(ThreadState* thread) {
  uint64_t msr = thread->MSR.value;
  if (REGS_ON(GPR)) REGS_TRACE(GPR, thread, "MSR -> %s", MSR_To_String(nullptr, msr));
  return msr;
}

uint64_t MSR_Apply_Implemented_Bits(ThreadState* thread, IOPDesc*, uint64_t, uint64_t new_msr, const char*,
                                    int) {
  if (Opt(thread, PROC_OPT_RESERVE_MSR_WE_BIT)) new_msr &= ~MSR_WE;
  return new_msr & Thread_MSR_Mask(thread);
}

// Does no masking, so the value must already be reduced to the implemented bits. problem_state and
// address_width are derived from PR and SF and are refreshed before the hook is called, so that it
// finds them in step with the MSR.
void Store_MSR(ThreadState* thread, uint64_t value) {
  thread->MSR.value = value;
  thread->MSR.valid = 1;
  if (REGS_ON(GPR)) REGS_TRACE(GPR, thread, "MSR -> %s", MSR_To_String(nullptr, value));
  if (Emitter_Tag_Enabled(EMIT_TAG_MSR)) Emitter_Write_Thread_Record(thread, EMIT_TAG_MSR, value);
  thread->problem_state = (value & MSR_PR) ? 1 : 0;
  thread->address_width = (value & MSR_SF) ? 64 : 32;
  Processor_Hooks.cycle_core.msr_changed(thread);
}

void MSR_Enable_Hook(ThreadState*, int) {}

void MSR_Hypervisor_Transition(ThreadState* thread, IOPDesc* record, uint64_t old_msr, uint64_t new_msr,
                               const char* file, int line) {
  // FE0 and FE1 count as one enable: going from neither to either runs the check, going from FE0
  // alone to both does not.
  const uint64_t fe = MSR_FE0 | MSR_FE1;
  if ((new_msr & fe) && !(old_msr & fe) && record) Check_FP_Exception(record, 0);
  if ((old_msr ^ new_msr) & MSR_HV) {
    if (!(new_msr & MSR_HV)) {
      REGS_TRACE(MSR, thread, "Exit Hypervisor Mode %s", Source_Location(file, line));
      Check_HDEC_All_Threads(thread->processor);
    } else {
      REGS_TRACE(MSR, thread, "Enter Hypervisor Mode %s", Source_Location(file, line));
    }
  }
  if (!(old_msr & MSR_ME) && (new_msr & MSR_ME)) MSR_Enable_Hook(thread, 1);
  // Only a 0 to 1 change of EE gets here; rewriting an EE that is already set does not repeat the
  // checks. The mediated external check needs a record and is skipped without one.
  if (!(old_msr & MSR_EE) && (new_msr & MSR_EE)) {
    MSR_Enable_Hook(thread, 2);
    if (record) Check_Mediated_External(record);
    Check_HDEC_All_Threads(thread->processor);
    CheckForDECInterrupt(thread);
  }
}

void Write_MSR(ThreadState* thread, IOPDesc* record, uint64_t value, const char* file, int line) {
  if (!thread) return;
  if (!record) record = thread->iop;
  // Read before Store_MSR overwrites it, because the steps below act on the bits that differ. They
  // run with the new MSR already in the thread.
  uint64_t old_msr = thread->MSR.value;
  uint64_t new_msr = MSR_Apply_Implemented_Bits(thread, record, old_msr, value, file, line);
  Store_MSR(thread, new_msr);
  if (REGS_ON(MSR))
    REGS_TRACE(MSR, thread, "Write MSR = %s %s", MSR_To_String(nullptr, new_msr), Source_Location(file, line));

  Thread_Wait_State_Change(thread, old_msr, new_msr);

  if ((old_msr ^ new_msr) & MSR_PR) {
    bool to_problem = (new_msr & MSR_PR) != 0;
    if (to_problem)
      REGS_TRACE(MSR, thread, "Exit Supervisor Mode %s", Source_Location(file, line));
    else
      REGS_TRACE(MSR, thread, "Enter Supervisor Mode %s", Source_Location(file, line));
    uint64_t address = Current_Address(thread, record);
    REGS_TRACE(GPR, thread, "%s -> 0x%016llX", "PC", static_cast<ull>(address));
    int tag = to_problem ? EMIT_TAG_PROBLEM_MODE : EMIT_TAG_SUPER_MODE;
    if (Emitter_Tag_Enabled(tag)) Emitter_Write_Thread_Record(thread, tag, address);
  }

  MSR_Hypervisor_Transition(thread, record, old_msr, new_msr, file, line);

  if ((old_msr ^ new_msr) & MSR_SF) {
    if (new_msr & MSR_SF) {
      REGS_TRACE(MSR, thread, "Enter 64-bit Mode %s", Source_Location(file, line));
    } else {
      REGS_TRACE(MSR, thread, "Enter 32-bit Mode %s", Source_Location(file, line));
      if (!Opt(thread, PROC_OPT_PC_STICKY)) {
        // Entering 32-bit mode cuts the address to its low half. A replayed record continues after
        // itself: pc 0x100001000 gives 0x100001004, cut to 0x1004. Otherwise the thread's PC is
        // taken without adding 4.
        uint64_t address = (Rec_Replayed(record) ? record->pc + 4 : thread->PC.value) & 0xFFFFFFFFull;
        // A replayed record gets the address in its own next_pc and the thread's PC is left alone;
        // otherwise next_pc, PC and last_written_pc change together.
        if (Rec_Replayed(record)) {
          record->next_pc = address;
        } else {
          thread->next_pc = address;
          thread->PC.value = address & Reg64_Mask(&thread->PC);
          thread->PC.valid = 1;
          thread->last_written_pc = thread->PC.value;
        }
        REGS_TRACE(GPR, thread, "          0x%016llX -> %s", static_cast<ull>(address), "PC");
      }
    }
  }
  // Advances on every write, even one that changes no bit.
  Translation_Epoch++;
}

uint64_t MSR_For_mtmsrd(ProcessorState* processor, int L, uint64_t old_msr, uint64_t source) {
  // Without both options the source comes back unchanged, with L and the mask ignored; Write_MSR
  // still masks the value when it is stored.
  if (!processor || !processor->options[PROC_OPT_POWERPC_V2] || !processor->options[PROC_OPT_POWERPC_V2_MSR_LIMITS])
    return source;
  bool sarnel4 = processor->options[PROC_OPT_SARNEL4_PLUS] != 0;
  uint64_t v = source & ~(MSR_HV | MSR_ME);
  if (sarnel4 && (source & (MSR_EE | MSR_PR))) v |= MSR_EE;
  if (L == 1) return (old_msr & ~(MSR_EE | MSR_RI)) | (v & (MSR_EE | MSR_RI));
  if (v & (MSR_SF | MSR_TA)) v |= MSR_SF;
  // Example with L = 0, SARNEL4 on and all bits implemented: old 0x9000000000001000 and source
  // 0x4000 give EE, IR and DR from PR, so v is 0xC030. HV and ME then return from the old value,
  // for 0x100000000000D030; SF was clear in the source and ends clear.
  if (v & MSR_PR) {
    v |= MSR_IR | MSR_DR;
    if (sarnel4) v |= MSR_EE;
  }
  v = (v & ~(MSR_HV | MSR_ME)) | (old_msr & (MSR_HV | MSR_ME));
  return v & processor->msr_mask;
}

uint64_t MSR_For_mtmsr(ProcessorState* processor, int L, uint64_t old_msr, uint64_t source) {
  if (L == 1) return (old_msr & ~(MSR_EE | MSR_RI)) | (source & (MSR_EE | MSR_RI));
  // The high half, with SF and HV, stays as it was. Old 0x9000000000001000 and source 0x4000 with
  // the limits on give 0x900000000000D030: ME is kept and PR forces EE, IR and DR.
  uint64_t v = (old_msr & 0xFFFFFFFF00000000ull) | (source & 0xFFFFFFFFull);
  if (processor && processor->options[PROC_OPT_POWERPC_V2] && processor->options[PROC_OPT_POWERPC_V2_MSR_LIMITS])
    v = (v & ~MSR_ME) | (old_msr & MSR_ME);
  if (old_msr & MSR_HV) v |= MSR_HV;
  if (v & MSR_PR) v |= MSR_EE | MSR_IR | MSR_DR;
  return v & (processor ? processor->msr_mask : ~0ull);
}

void MSR_Set_Initial(ThreadState* thread) {
  uint64_t value = Sim_StandaloneApp ? MSR_INITIAL_STANDALONE : MSR_INITIAL;
  if (thread->MSR.entry && thread->MSR.entry->desc) thread->MSR.entry->desc->initial = value;
  thread->MSR.value = value;
  thread->MSR.valid = 1;
  // Constants are enough here because both initial values have SF set and PR clear; a change to
  // either value must keep these two fields in step.
  thread->problem_state = 0;
  thread->address_width = 64;
}

// The MSR-change records and the LPIDR record carry the value as the first
// payload doubleword (offset 24 of the record, host byte order).
void Emitter_Write_Thread_Record(ThreadState* thread, int tag, uint64_t value) {
  emit_data* record = emitter_next_record();
  // Without a free record the event is dropped silently. The payload has to be in place before the
  // record is published.
  if (!record) return;
  emitter_fill_header(record, tag, thread);
  memcpy(reinterpret_cast<unsigned char*>(record) + 24, &value, sizeof value);
  Emitter_Publish(record);
}
