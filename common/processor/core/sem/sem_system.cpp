// System and privileged instruction semantics: system call, the returns
// from interrupt with their new-MSR rules, the traps, the MSR moves, the
// storage barriers, the power-saving instructions, attn, the static
// breakpoint, the guest call-through instructions, icread and the
// external-control instructions. A routine that schedules an interrupt
// returns 0 and leaves the PC alone, except sc, which returns 1 and lets the
// interrupt delivery set the next PC.
#include <cstdint>

#include "common/common/runtime/callback.h"
#include "common/common/runtime/sim_stop.h"
#include "common/machines/machine/generic_machine.h"
#include "common/processor/core/decode/decoder_fields.h"
#include "common/processor/core/interrupts/interrupts.h"
#include "common/processor/core/decode/iopdesc.h"
#include "common/processor/core/mcm.h"
#include "common/processor/core/registers/msr.h"
#include "common/processor/core/run/ppc_loop.h"
#include "common/processor/core/sem/fixed_values.h"
#include "common/processor/core/processor.h"
#include "common/processor/core/processor_hooks.h"
#include "common/processor/core/registers/regs_internal.h"
#include "common/processor/core/sem/sem_system.h"
#include "common/processor/core/sem/semantics.h"
#include "common/processor/core/registers/spr.h"
#include "common/processor/core/run/syscalls.h"
#include "common/processor/core/registers/thread_regs.h"
#include "common/tcl/core/triggers.h"
#include "common/utils/cmdline_options.h"
#include "common/utils/debug_flags.h"
#include "common/utils/sim_error.h"

namespace {

using ull = unsigned long long;

constexpr uint64_t MSR_BITS_EE_IR_DR = 0x8030;             // set by a return to problem state
constexpr uint64_t RFID_SRR1_BITS = 0xEFFFFFFF87C0EFFFull;  // what rfid takes from SRR1
constexpr uint64_t RFI_SRR1_BITS = 0x0780FFFFull;           // what rfi takes from SRR1
constexpr uint64_t HRFID_KEPT_BITS = 0x783F0000ull;         // what hrfid keeps from the MSR
constexpr uint64_t HID0_ATTN_ENABLE = 0x100000000ull;
// The block icread rounds its recorded address to: nothing else reads that
// address, so the size of a cache line serves.
constexpr uint64_t ICREAD_BLOCK = 128;

inline bool Flag(int index) { return DebugFlag_Level[index] > 0; }
inline bool Option(const IOPDesc* r, ProcessorOptionIndex option) {
  return r->thread->processor->options[option] != 0;
}

// Refused: the illegal-instruction program interrupt.
inline int Illegal(IOPDesc* r) {
  interrupt_IllegalInstruction(r->thread, r);
  return 0;
}

// The privileged check: true (and the interrupt scheduled) in problem state.
inline bool Not_Privileged(IOPDesc* r) {
  if (!(Sem_Read_MSR(r->thread, r) & MSR_PR)) return false;
  interrupt_PrivilegedInstruction(r->thread, r);
  return true;
}

// HID0 is the processor's: traced without a thread prefix.
uint64_t Read_HID0(IOPDesc* r) {
  Reg64* slot = &r->thread->processor->HID0;
  const uint64_t v = slot->value;
  if (Flag(DEBUG_GPR)) DEBUG_MESSAGE("GPR", nullptr, nullptr, "HID0 -> 0x%016llX", static_cast<ull>(v));
  Regs_Fire_Read(r, slot->trigger, v);
  return v;
}

// An MSR write of these routines: the write triggers with the old and new
// values, the central write (masked to the register's width), the trace.
void Write_New_MSR(IOPDesc* r, uint64_t value, const char* file, int line) {
  ThreadState* t = r->thread;
  const uint64_t old = t->MSR.value;
  Regs_Fire_Write(r, t->MSR.trigger, &old, value);
  Write_MSR(t, nullptr, value & Reg64_Mask(&t->MSR), file, line);
  if (Flag(DEBUG_GPR)) DEBUG_MESSAGE("GPR", nullptr, t, "MSR <- %s", MSR_To_String(nullptr, t->MSR.value));
}

// The return target of rfi, rfid and hrfid under the MSR now in force.
inline uint64_t Return_Target(IOPDesc* r, uint64_t saved, uint64_t msr) { return Sem_Flow_Target(r, saved, msr); }

// The closing traces of a return from interrupt: the PC read, an MSR read,
// and the RFI and TRACKER lines.
void Return_Report(IOPDesc* r, const char* name, uint64_t target) {
  ThreadState* t = r->thread;
  Sem_Read_PC(r);
  const uint64_t msr = Sem_Read_MSR(t, r);
  if (Flag(DEBUG_RFI))
    DEBUG_MESSAGE("RFI", nullptr, t, "%s back to (PC=0x%016llX, MSR=%s LPID=%d)", name, static_cast<ull>(target),
                  MSR_To_String(nullptr, msr), static_cast<int>(Read_LPIDR(r)));
  if (Flag(DEBUG_TRACKER))
    DEBUG_MESSAGE("TRACKER", nullptr, t, "%s back to (PC=0x%016llX, MSR=%s LPID=%d) INST-PC=0x%016llX", name,
                  static_cast<ull>(target), MSR_To_String(nullptr, msr), static_cast<int>(Read_LPIDR(r)),
                  static_cast<ull>(r->fetch.ea));
}

// The trigger text of attn: machine, MCM, processor, thread, PC.
void Fire_Thread_Event(IOPDesc* r, const char* event, uint64_t pc) {
  ThreadState* t = r->thread;
  Trigger_Fire_Event(event, "{ sim %s mcm %d cpu %d thread %d pc 0x%016llX }",
                     t->machine && t->machine->name ? t->machine->name : "", t->mcm ? t->mcm->number : 0,
                     t->processor->cpu_number, static_cast<int>(t->index), static_cast<ull>(pc));
}

inline cache_s* Cache_Interface(const ThreadState* t) { return reinterpret_cast<cache_s*>(t->cache_record); }

inline int Advance(IOPDesc* r) {
  Sem_Advance_PC(r);
  return 1;
}

int Trap(IOPDesc* r, uint64_t a, uint64_t b) {
  if (Trap_Check(r, a, b)) {
    interrupt_TrapInstruction(r->thread, r);
    return 0;
  }
  return Advance(r);
}

inline uint64_t Low_Word_Signed(uint64_t v) { return static_cast<uint64_t>(static_cast<int64_t>(static_cast<int32_t>(v))); }

// The call-through of support (and of the old icread encoding).
int Call_Through(IOPDesc* r) {
  const int result = Processor_Hooks.guest.call_through(r);
  if (result != 0) Sem_Advance_PC(r);
  return result;
}

}  // namespace

// ---------------------------------------------------------------------------
// Interfaces.

uint64_t Sem_Read_PC(IOPDesc* record) {
  const uint64_t pc = record->replay ? record->fetch.ea : record->thread->PC.value;
  if (Flag(DEBUG_GPR)) DEBUG_MESSAGE("GPR", nullptr, record->thread, "%s -> 0x%016llX", "PC", static_cast<ull>(pc));
  return pc;
}

uint64_t rfid_compute_new_msr(ThreadState* thread, uint64_t msr, uint64_t srr1) {
  const uint64_t m = RFID_SRR1_BITS & Thread_MSR_Mask(thread);
  uint64_t v = (srr1 & m) | (msr & ~m);
  if (msr & MSR_HV) v = (v & ~(MSR_HV | MSR_ME)) | (srr1 & (MSR_HV | MSR_ME));
  if (srr1 & MSR_PR) v |= MSR_BITS_EE_IR_DR;
  return v;
}

int Trap_Check(IOPDesc* record, uint64_t a, uint64_t b) {
  return fxval::Trap_Condition(Field_TO(record->word), a, b) ? 1 : 0;
}

// ---------------------------------------------------------------------------
// System call.

int semantic_sc(IOPDesc* r) {
  const uint32_t w = r->word;
  const uint64_t pc = Sem_Read_PC(r);
  if (!Option(r, PROC_OPT_ALLOW_SC00_FORM) && (w & 3) == 0) return Illegal(r);
  if (Sim_StandaloneApp) {
    System_Call_Emulate(r);
    Sem_Advance_PC(r);
    Sem_Emit_Change_Flow(r->thread, pc + r->pc_step);
    return 1;
  }
  // The interrupt delivery sets the next PC; sc counts nothing itself.
  if (Field_SC_LEV(w) == 1) {
    interrupt_HvSystemCall(r->thread, r);
    return 1;
  }
  Sem_Emit_Change_Flow(r->thread, pc + r->pc_step);
  interrupt_SystemCall(r->thread, r);
  return 1;
}

int semantic_scv(IOPDesc* r) { return Illegal(r); }

// ---------------------------------------------------------------------------
// Returns from interrupt.

int semantic_rfid(IOPDesc* r) {
  ThreadState* t = r->thread;
  if (!Option(r, PROC_OPT_SUPPORTS_RFID)) return Illegal(r);
  if (Not_Privileged(r)) return 0;
  const uint64_t msr = Sem_Read_MSR(t, r);
  const uint64_t srr1 = Reg64_Read(r, &t->SRR1, "SRR1");
  Write_New_MSR(r, rfid_compute_new_msr(t, msr, srr1), "common/processor/semantics", __LINE__);
  const uint64_t target = Return_Target(r, Reg64_Read(r, &t->SRR0, "SRR0"), t->MSR.value);
  if (Flag(DEBUG_TRACE2)) Trace2_Write(r, target);
  Sem_Set_Next_PC(r, target);
  Return_Report(r, "rfid", target);
  return 1;
}

int semantic_rfi(IOPDesc* r) {
  ThreadState* t = r->thread;
  if (!Option(r, PROC_OPT_SUPPORTS_RFI)) return Illegal(r);
  if (Not_Privileged(r)) return 0;
  const uint64_t msr = Sem_Read_MSR(t, r);
  const uint64_t srr1 = Reg64_Read(r, &t->SRR1, "SRR1");
  const uint64_t bits = Thread_MSR_Mask(t) & RFI_SRR1_BITS;
  uint64_t v = (msr & ~bits) | (srr1 & bits);
  // HV and ME can only stay set; the upper word (SF with it) is kept.
  if (msr & MSR_HV) v |= MSR_HV;
  if (msr & MSR_ME) v |= MSR_ME;
  // The PC is set before the MSR is written; SF does not change.
  const uint64_t target = Return_Target(r, Reg64_Read(r, &t->SRR0, "SRR0"), v);
  if (Flag(DEBUG_TRACE2)) Trace2_Write(r, target);
  Sem_Set_Next_PC(r, target);
  Write_New_MSR(r, v, "common/processor/semantics", __LINE__);
  Return_Report(r, "rfi", target);
  return 1;
}

int semantic_hrfid(IOPDesc* r) {
  ThreadState* t = r->thread;
  const uint64_t current = Sem_Read_MSR(t, r);
  if (current & MSR_PR) {
    interrupt_PrivilegedInstruction(t, r);
    return 0;
  }
  if (!(current & MSR_HV)) {
    if (!Option(r, PROC_OPT_IGNORE_HRFID_IN_NON_HYPERVISOR_STATE)) {
      interrupt_PrivilegedInstruction(t, r);
      return 0;
    }
    WARNING(2, "ignoring hrfid not in hypervisor mode (HV=%d, PR=%d)", (current & MSR_HV) ? 1 : 0,
            (current & MSR_PR) ? 1 : 0);
    return Advance(r);
  }
  const uint64_t mask = Thread_MSR_Mask(t);
  const uint64_t msr = Sem_Read_MSR(t, r);
  const uint64_t hsrr1 = Reg64_Read(r, &t->HSRR1, "HSRR1");
  const uint64_t k = mask & ~HRFID_KEPT_BITS;
  uint64_t v = (msr & ~k) | (hsrr1 & mask & ~HRFID_KEPT_BITS);
  if (Reg64_Read(r, &t->HSRR1, "HSRR1") & MSR_PR) v |= MSR_BITS_EE_IR_DR;
  Write_New_MSR(r, v, "common/processor/semantics", __LINE__);
  const uint64_t target = Return_Target(r, Reg64_Read(r, &t->HSRR0, "HSRR0"), t->MSR.value);
  Sem_Set_Next_PC(r, target);

  Sem_Read_PC(r);
  const uint64_t now = Sem_Read_MSR(t, r);
  if (Flag(DEBUG_RFI))
    DEBUG_MESSAGE("RFI", nullptr, t, "hrfid back to (PC=0x%016llX, MSR=%s LPID=%d)", static_cast<ull>(target),
                  MSR_To_String(nullptr, now), static_cast<int>(Read_LPIDR(r)));
  if (Flag(DEBUG_TRACKER)) {
    const uint64_t orig = Reg64_Read(r, &t->HSRR1, "HSRR1");
    DEBUG_MESSAGE("TRACKER", nullptr, t,
                  "hrfid back to (PC=0x%016llX, MSR=%s (orig-hsrr1=0x%016llX), LPID=%d) INST-PC=0x%016llX",
                  static_cast<ull>(target), MSR_To_String(nullptr, now), static_cast<ull>(orig),
                  static_cast<int>(Read_LPIDR(r)), static_cast<ull>(r->fetch.ea));
  }
  return 1;
}

// ---------------------------------------------------------------------------
// Traps: only the low words for tw and twi; traps are not counted.

int semantic_tw(IOPDesc* r) {
  const uint32_t w = r->word;
  const uint64_t a = Low_Word_Signed(Sem_Read_RA(r, static_cast<int>(Field_RA(w))));
  const uint64_t b = Low_Word_Signed(Sem_Read_RB(r, static_cast<int>(Field_RB(w))));
  return Trap(r, a, b);
}

int semantic_td(IOPDesc* r) {
  const uint32_t w = r->word;
  const uint64_t a = Sem_Read_RA(r, static_cast<int>(Field_RA(w)));
  const uint64_t b = Sem_Read_RB(r, static_cast<int>(Field_RB(w)));
  return Trap(r, a, b);
}

int semantic_twi(IOPDesc* r) {
  const uint32_t w = r->word;
  const uint64_t a = Low_Word_Signed(Sem_Read_RA(r, static_cast<int>(Field_RA(w))));
  return Trap(r, a, static_cast<uint64_t>(Field_SI(w)));
}

int semantic_tdi(IOPDesc* r) {
  const uint32_t w = r->word;
  const uint64_t a = Sem_Read_RA(r, static_cast<int>(Field_RA(w)));
  return Trap(r, a, static_cast<uint64_t>(Field_SI(w)));
}

// ---------------------------------------------------------------------------
// MSR moves.

int semantic_mtmsr(IOPDesc* r) {
  ThreadState* t = r->thread;
  if (!Option(r, PROC_OPT_MTMSR_SUPPORTED)) return Illegal(r);
  if (Not_Privileged(r)) return 0;
  const uint64_t msr = Sem_Read_MSR(t, r);
  const uint64_t rs = Sem_Read_RS(r, static_cast<int>(Field_RS(r->word)));
  Write_New_MSR(r, MSR_For_mtmsr(t->processor, static_cast<int>(Field_L15(r->word)), msr, rs),
                "common/processor/semantics_core", __LINE__);
  PPCStats_Count_Instruction(r, PS_SPR_MOVE, 1, r->fetch.ea, 0);
  return Advance(r);
}

int semantic_mtmsrd(IOPDesc* r) {
  ThreadState* t = r->thread;
  if (Not_Privileged(r)) return 0;
  const uint64_t msr = Sem_Read_MSR(t, r);
  const uint64_t rs = Sem_Read_RS(r, static_cast<int>(Field_RS(r->word)));
  Write_New_MSR(r, MSR_For_mtmsrd(t->processor, static_cast<int>(Field_L15(r->word)), msr, rs),
                "common/processor/semantics_core", __LINE__);
  PPCStats_Count_Instruction(r, PS_SPR_MOVE, 1, r->fetch.ea, 0);
  return Advance(r);
}

int semantic_mfmsr(IOPDesc* r) {
  if (Not_Privileged(r)) return 0;
  Read_MSR_mfmsr(r);
  PPCStats_Count_Instruction(r, PS_SPR_MOVE, 1, r->fetch.ea, 0);
  return Advance(r);
}

// ---------------------------------------------------------------------------
// Storage barriers.

int semantic_sync(IOPDesc* r) {
  ThreadState* t = r->thread;
  uint32_t level = 0;
  if (Option(r, PROC_OPT_POWERPC_V2))
    level = (r->word >> 21) & (Option(r, PROC_OPT_2BIT_SYNC) ? 3u : 1u);
  if (level == 3) {
    if (!CL_Option_quiet) WARNING(2, "sync with level 3 -- no effect");
  } else {
    Processor_Hooks.caches.sync(Cache_Interface(t), r);
  }
  return Advance(r);
}

int semantic_eieio(IOPDesc* r) {
  if (!Option(r, PROC_OPT_EIEIO_SUPPORTED)) return Illegal(r);
  Processor_Hooks.caches.eieio(Cache_Interface(r->thread), r);
  return Advance(r);
}

int semantic_isync(IOPDesc* r) {
  Processor_Hooks.caches.isync(Cache_Interface(r->thread), r);
  return Advance(r);
}

// ---------------------------------------------------------------------------
// Power saving: no-ops that let the thread run on, where the architecture
// level has them.

namespace {
int Power_Saving(IOPDesc* r) { return Option(r, PROC_OPT_POWERPC_V202) ? Advance(r) : Illegal(r); }
}  // namespace

int semantic_nap(IOPDesc* r) { return Power_Saving(r); }
int semantic_doze(IOPDesc* r) { return Power_Saving(r); }
int semantic_sleep(IOPDesc* r) { return Power_Saving(r); }
int semantic_winkle(IOPDesc* r) { return Power_Saving(r); }

// ---------------------------------------------------------------------------
// attn, breakpt.

int semantic_attn(IOPDesc* r) {
  ThreadState* t = r->thread;
  if (!(Read_HID0(r) & HID0_ATTN_ENABLE)) {
    WARNING(2, "2: attn instruction is currently disabled.   Taking an illegal instruction interrupt...");
    return Illegal(r);
  }
  // Hypervisor state only (PR tested on two further reads).
  bool allowed = (Sem_Read_MSR(t, r) & MSR_HV) != 0;
  if (allowed) allowed = !(Sem_Read_MSR(t, r) & MSR_PR);
  if (allowed) allowed = !(Sem_Read_MSR(t, r) & MSR_PR);
  if (!allowed) {
    interrupt_PrivilegedInstruction(t, r);
    return 0;
  }
  Sem_Advance_PC(r);
  Event_Attn_Inst_Fire(reinterpret_cast<uintptr_t>(t), (r->word >> 11) & 0x7FFF);
  if (!r->replay) {
    if (Option(r, PROC_OPT_ATTN_STOP)) Sim_Stop(SIM_STOP_ATTN);
    Fire_Thread_Event(r, "ATTN", Sem_Read_PC(r));
  } else if (Assoc_Trigger_Lookup("ATTN")) {
    r->trigger_flags |= IOP_DEFER_EVENT;
  }
  return 1;
}

int semantic_breakpt(IOPDesc* r) {
  ThreadState* t = r->thread;
  if (!t->machine || !t->machine->enable_breakpoint_instruction) {
    WARNING(2, "1: breakpt instruction is disabled.  Taking an illegal instruction interrupt...");
    return Illegal(r);
  }
  const uint64_t pc = Sem_Read_PC(r);
  WARNING(2, "Static breakpoint at 0x%016llX; waiting for gdb", static_cast<ull>(pc));
  Processor_Hooks.debugger.wait_for_attach(t->machine, static_cast<int>(t->device_number), 0);
  return Advance(r);
}

// ---------------------------------------------------------------------------
// The guest call-through.

namespace {
bool Sim_Support_Enabled(IOPDesc* r) {
  const ThreadState* t = r->thread;
  if (t->machine && t->machine->enable_sim_support) return true;
  if (Flag(DEBUG_SIM_SUPPORT)) DEBUG_MESSAGE("SIM_SUPPORT", nullptr, nullptr, "sim_support is disabled!");
  return false;
}
}  // namespace

int semantic_support(IOPDesc* r) {
  if (!Sim_Support_Enabled(r)) return Illegal(r);
  const int result = Processor_Hooks.guest.call_through(r);
  if (result == 1) Sem_Advance_PC(r);
  return result;
}

int semantic_support_halt(IOPDesc* r) {
  if (!Sim_Support_Enabled(r)) return Illegal(r);
  Sem_Advance_PC(r);
  Processor_Hooks.guest.bogus_halt_attempt(r->thread);
  return 1;
}

// ---------------------------------------------------------------------------
// icread and the external-control instructions.

int semantic_icread(IOPDesc* r) {
  ThreadState* t = r->thread;
  const uint32_t w = r->word;
  if (Option(r, PROC_OPT_ICREAD_IS_SIM_SUPPORT) && Field_RT(w) == 0 && Field_RA(w) == 0 && Field_RB(w) == 0) {
    static bool warned = false;
    if (!warned) {
      warned = true;
      WARNING(2, "OLD-SIM-SUPPORT encoding encountered (Conflicts with icread).   This should be updated.");
    }
    return Call_Through(r);
  }
  if (!Option(r, PROC_OPT_ICREAD_SUPPORTED)) return Illegal(r);
  if (Not_Privileged(r)) return 0;
  const uint64_t rb = Sem_Read_RB(r, static_cast<int>(Field_RB(w)));
  if (r->replay) r->src_rb = rb;
  const uint64_t ea = rb + (Field_RA(w) == 0 ? 0 : Sem_Read_RA(r, static_cast<int>(Field_RA(w))));
  r->data.ea = ea;
  r->data.kind = MEM_ACCESS_LOAD;
  if (ea & 3) {
    interrupt_AlignmentException(t, r, MEM_ACCESS_LOAD, "icread not (4-byte) aligned");
    return 0;
  }
  r->data.ea = ea & ~(ICREAD_BLOCK - 1);
  WARNING(2, "ICREAD: without semantics!");
  return Advance(r);
}

int semantic_ecowx(IOPDesc* r) {
  if (Option(r, PROC_OPT_EXTERNAL_CONTROL_SUPPORTED)) WARNING(2, "unimplemented ecowx instruction");
  return Illegal(r);
}

int semantic_eciwx(IOPDesc* r) {
  if (Option(r, PROC_OPT_EXTERNAL_CONTROL_SUPPORTED)) WARNING(2, "unimplemented eciwx instruction");
  return Illegal(r);
}

// rtascall: the guest's call into RTAS, served by the guest platform services.
int semantic_rtascall(IOPDesc* record) { return Processor_Hooks.guest.rtas_call(record); }
