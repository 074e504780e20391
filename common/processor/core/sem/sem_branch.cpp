// Branch semantics: b (I-form), bc (B-form), bclr and bcctr. Each routine
// does all of a branch's work itself: the condition (CTR decrement and CR
// bit), the target with the 32-bit-mode rules, the next PC, CTR and LR,
// accounting, the cycle-level predictor, the change-of-flow event, the
// call-graph lines and, for a branch to itself, the BRANCH_SELF trigger and
// the guest halt request. Every field comes from the instruction word; the
// records that share a routine differ only in their decoding.
#include <cstring>

#include "common/machines/machine/generic_machine.h"
#include "common/machines/machine/machine_modes.h"
#include "common/processor/core/decode/decoder_fields.h"
#include "common/processor/core/emitter/emitter.h"
#include "common/processor/core/decode/iopdesc.h"
#include "common/processor/core/mcm.h"
#include "common/processor/core/registers/msr.h"
#include "common/processor/core/run/ppc_loop.h"
#include "common/processor/core/processor.h"
#include "common/processor/core/processor_hooks.h"
#include "common/processor/core/sem/fixed_values.h"
#include "common/processor/core/sem/sem_fixed_point.h"
#include "common/processor/core/sem/sem_system.h"
#include "common/processor/core/sem/semantics.h"
#include "common/processor/core/registers/spr.h"
#include "common/tcl/core/triggers.h"
#include "common/utils/debug_flags.h"
#include "common/utils/sim_error.h"

namespace {

using ull = unsigned long long;

// BO bits.
constexpr uint32_t BO_NO_CR = fxval::kBoNoCr;
constexpr uint32_t BO_NO_CTR = fxval::kBoNoCtr;

inline bool Flag(int index) { return DebugFlag_Level[index] > 0; }

inline bool Sticky_PC(const ThreadState* t) { return t->processor->options[PROC_OPT_PC_STICKY] != 0; }

// The CTR condition of a decremented value under the MSR's mode.
inline bool CTR_Condition(uint32_t bo, uint64_t decremented, uint64_t msr) {
  return fxval::Ctr_Condition(bo, decremented, (msr & MSR_SF) != 0);
}

// The CR condition: bit BI & 3 of field BI >> 2 against BO's true bit.
[[gnu::always_inline]] inline bool CR_Condition(IOPDesc* r, uint32_t bo, uint32_t bi) {
  const uint32_t field = Sem_Read_CR_Field(r, static_cast<int>(bi >> 2));
  return fxval::Cr_Condition(bo, (field >> (3 - (bi & 3))) & 1);
}

// The value LK writes: the address after the branch, cut to 32 bits in
// 32-bit mode unless the PC is sticky, two low bits clear.
[[gnu::always_inline]] inline uint64_t Link_Value(IOPDesc* r, uint64_t pc) {
  return Sem_Flow_Target(r, pc + r->pc_step, Sem_Read_MSR(r->thread, r));
}

// A per-thread number for the call-graph lines: the machine-wide thread number.
inline int Call_Graph_Id(const ThreadState* t) { return static_cast<int>(t->device_number); }

void Call_Graph(const ThreadState* t, const char* what, uint64_t from, uint64_t to) {
  if (Flag(DEBUG_CALL_GRAPH))
    DEBUG_MESSAGE("CALL_GRAPH", nullptr, nullptr, "thread %d %s from 0x%016llX to 0x%016llX", Call_Graph_Id(t), what,
                  static_cast<ull>(from), static_cast<ull>(to));
}

inline void Trace2(IOPDesc* r, uint64_t target) {
  if (Flag(DEBUG_TRACE2)) Trace2_Write(r, target);
}

// The next PC of a taken branch (Sem_Set_Next_PC, inline for the routines
// here).
[[gnu::always_inline]] inline void Set_Next_PC(IOPDesc* record, uint64_t target) {
  if (record->replay) {
    record->replay_next_pc = target;
    return;
  }
  ThreadState* t = record->thread;
  uint64_t next = target;
  if (!Sticky_PC(t) && !(Sem_Read_MSR(t, record) & MSR_SF)) next &= 0xFFFFFFFFull;
  t->next_pc = next;
  t->PC.value = next & Reg64_Mask(&t->PC);
  t->PC.valid = 1;
  t->last_written_pc = t->PC.value;
  if (Flag(DEBUG_GPR)) DEBUG_MESSAGE("GPR", nullptr, t, "          0x%016llX -> %s", static_cast<ull>(next), "PC");
}

// The taken path's common steps after the call-graph line.
[[gnu::always_inline]] inline void Take(IOPDesc* r, uint64_t target, int kind, uint64_t pc) {
  Trace2(r, target);
  Set_Next_PC(r, target);
  r->taken = 1;
  PPCStats_Count_Instruction(r, kind, 1, pc, 0);
}

[[gnu::always_inline]] inline void Fall_Through(IOPDesc* r, uint64_t pc) {
  Sem_Advance_PC(r);
  r->taken = 0;
  PPCStats_Count_Instruction(r, PS_FBRANCH, 1, pc, 0);
}

inline void Predict(IOPDesc* r, uint64_t pc) {
  ThreadState* t = r->thread;
  if (t->machine && t->machine->mode == SIM_MODE_CYCLE && t->processor->cycle_core)
    Processor_Hooks.cycle_core.branch_pred_update(t, pc, r->taken);
}

// A branch to itself: the guest halt request and the BRANCH_SELF trigger,
// or the trigger left for the cycle-level core's commit while replaying.
[[gnu::noinline, gnu::cold]] int Branch_Self(IOPDesc* r, uint64_t target) {
  ThreadState* t = r->thread;
  if (!r->replay) {
    Processor_Hooks.guest.bogus_halt_attempt(t);
    Trigger_Fire_Event("BRANCH_SELF", "{ sim %s mcm %d cpu %d thread %d pc 0x%016llX }",
                       t->machine && t->machine->name ? t->machine->name : "", t->mcm ? t->mcm->number : 0,
                       t->processor->cpu_number, static_cast<int>(t->index), static_cast<ull>(target));
  } else if (Assoc_Trigger_Lookup("BRANCH_SELF")) {
    r->trigger_flags |= IOP_DEFER_EVENT;
  }
  return 1;
}

// ---- The quiet case: IOPDesc_Quiet holds and neither the call-graph nor
// the TRACE2 lines are on. The PC, MSR, CTR, LR and CR are plain loads and
// stores, the MSR is read once, the counts direct, and nothing is called on
// the way (so the routine needs no frame).

[[gnu::always_inline]] inline bool Quiet_Branch(const IOPDesc* r) {
  return IOPDesc_Quiet(r, DebugFlag_Level[DEBUG_CALL_GRAPH] | DebugFlag_Level[DEBUG_TRACE2]);
}

// Sem_Flow_Target with the MSR in hand.
[[gnu::always_inline]] inline uint64_t Quiet_Target(const ThreadState* t, uint64_t msr, uint64_t raw) {
  if (Quiet_Cut_PC(t, msr)) raw &= 0xFFFFFFFFull;
  return raw & ~3ull;
}

// The BO condition: the CTR decrement (`ctr` the new value, written by the
// caller) and the CR bit BI.
[[gnu::always_inline]] inline bool Quiet_Condition(const ThreadState* t, uint32_t bo, uint32_t bi, uint64_t msr,
                                                   uint64_t* ctr) {
  bool ok = true;
  if (!(bo & BO_NO_CTR)) {
    *ctr = t->CTR.value - 1;
    ok = CTR_Condition(bo, *ctr, msr);
  }
  if (!(bo & BO_NO_CR)) {
    ok = ok && fxval::Cr_Condition(bo, fxval::Cr_Bit(t->CR.value, bi));
  }
  return ok;
}

// Take with the plain PC write and count.
template <int kind>
[[gnu::always_inline]] inline void Quiet_Take(IOPDesc* r, ThreadState* t, uint64_t target) {
  Quiet_Write_PC(t, target);
  r->taken = 1;
  Quiet_Count<kind>(t);
}
[[gnu::always_inline]] inline void Quiet_Fall_Through(IOPDesc* r, ThreadState* t, uint64_t pc) {
  Quiet_Write_PC(t, pc + r->pc_step);
  r->taken = 0;
  Quiet_Count<PS_FBRANCH>(t);
}

int Quiet_B(IOPDesc* r) {
  ThreadState* t = r->thread;
  const uint32_t w = r->word;
  const uint64_t pc = t->PC.value;
  const uint64_t msr = t->MSR.value;
  const uint64_t li = static_cast<uint64_t>(Field_LI(w));
  const uint64_t target = Quiet_Target(t, msr, Field_AA(w) ? li : pc + li);
  if (Field_LK(w)) Quiet_Write_Reg64(&t->LR, Quiet_Target(t, msr, pc + r->pc_step));
  Quiet_Take<PS_UBRANCH>(r, t, target);
  Sem_Emit_Change_Flow(t, target);
  if (__builtin_expect(target == pc, 0)) return Branch_Self(r, target);
  return 1;
}

// What bc and bclr do after the PC: the CTR and LR writes (in that order),
// the prediction and the change-of-flow event.
[[gnu::always_inline]] inline int Quiet_Conditional_End(IOPDesc* r, ThreadState* t, uint32_t w, uint64_t ctr,
                                                        uint64_t msr, uint64_t pc, uint64_t next) {
  if (!(Field_BO(w) & BO_NO_CTR)) Quiet_Write_Reg64(&t->CTR, ctr);
  if (Field_LK(w)) Quiet_Write_Reg64(&t->LR, Quiet_Target(t, msr, pc + r->pc_step));
  Predict(r, pc);
  Sem_Emit_Change_Flow(t, next);
  return 1;
}

int Quiet_Bc(IOPDesc* r) {
  ThreadState* t = r->thread;
  const uint32_t w = r->word;
  const uint32_t bo = Field_BO(w);
  const uint64_t pc = t->PC.value;
  const uint64_t msr = t->MSR.value;
  uint64_t ctr = 0;
  uint64_t next;
  if (Quiet_Condition(t, bo, Field_BI(w), msr, &ctr)) {
    const uint64_t bd = static_cast<uint64_t>(Field_BD(w));
    next = Quiet_Target(t, msr, Field_AA(w) ? bd : pc + bd);
    Quiet_Take<PS_TBRANCH>(r, t, next);
  } else {
    Quiet_Fall_Through(r, t, pc);
    next = pc + r->pc_step;
  }
  return Quiet_Conditional_End(r, t, w, ctr, msr, pc, next);
}

int Quiet_Bclr(IOPDesc* r) {
  ThreadState* t = r->thread;
  const uint32_t w = r->word;
  const uint32_t bo = Field_BO(w);
  const uint64_t pc = t->PC.value;
  const uint64_t msr = t->MSR.value;
  uint64_t ctr = 0;
  const bool taken = Quiet_Condition(t, bo, Field_BI(w), msr, &ctr);
  const uint64_t next = Quiet_Target(t, msr, taken ? t->LR.value : pc + r->pc_step);
  if (taken)
    Quiet_Take<PS_TBRANCH>(r, t, next);
  else
    Quiet_Fall_Through(r, t, pc);
  return Quiet_Conditional_End(r, t, w, ctr, msr, pc, next);
}

}  // namespace

// ---------------------------------------------------------------------------
// Shared with the system routines.

uint64_t Sem_Flow_Target(IOPDesc* record, uint64_t raw, uint64_t msr) {
  if (!(msr & MSR_SF) && !Sticky_PC(record->thread)) raw &= 0xFFFFFFFFull;
  return raw & ~3ull;
}

void Sem_Set_Next_PC(IOPDesc* record, uint64_t target) { Set_Next_PC(record, target); }

void Sem_Emit_Change_Flow(ThreadState* thread, uint64_t next_pc) {
  if (!Emitter_Tag_Enabled(EMIT_TAG_CHANGE_FLOW)) return;
  emit_data* e = Emit_Next_Record();
  if (!e) return;
  Emit_Record_Header(e, EMIT_TAG_CHANGE_FLOW, thread);
  std::memcpy(reinterpret_cast<unsigned char*>(e) + 24, &next_pc, sizeof next_pc);  // host order
  Emitter_Publish(e);
}

// ---------------------------------------------------------------------------
// The routines.

namespace {

// The BO condition through the register reads: the CTR decrement (the new
// value in `ctr`, written by the caller), then the CR bit BI, each read
// whatever the other gives.
[[gnu::always_inline]] inline bool Full_Condition(IOPDesc* r, uint32_t bo, uint32_t bi, uint64_t* ctr) {
  bool ctr_ok = true;
  if (!(bo & BO_NO_CTR)) {
    *ctr = Sem_Read_CTR(r) - 1;
    ctr_ok = CTR_Condition(bo, *ctr, Sem_Read_MSR(r->thread, r));
  }
  const bool cr_ok = (bo & BO_NO_CR) ? true : CR_Condition(r, bo, bi);
  return ctr_ok && cr_ok;
}

[[gnu::noinline, gnu::cold]] int Full_B(IOPDesc* r) {
  ThreadState* t = r->thread;
  const uint32_t w = r->word;
  const uint64_t pc = Sem_Read_PC(r);
  const uint64_t li = static_cast<uint64_t>(Field_LI(w));
  const uint64_t target = Sem_Flow_Target(r, Field_AA(w) ? li : pc + li, Sem_Read_MSR(t, r));

  if (Field_LK(w)) {
    Sem_Write_LR(r, Link_Value(r, pc));
    Call_Graph(t, "call", pc, target);
  }
  Take(r, target, PS_UBRANCH, pc);
  Sem_Emit_Change_Flow(t, target);

  if (target == pc) Branch_Self(r, target);
  return 1;
}

[[gnu::noinline, gnu::cold]] int Full_Bc(IOPDesc* r) {
  ThreadState* t = r->thread;
  const uint32_t w = r->word;
  const uint32_t bo = Field_BO(w), bi = Field_BI(w);
  const uint64_t pc = Sem_Read_PC(r);

  const bool write_ctr = !(bo & BO_NO_CTR);
  uint64_t ctr = 0;
  uint64_t next;
  if (Full_Condition(r, bo, bi, &ctr)) {
    const uint64_t bd = static_cast<uint64_t>(Field_BD(w));
    const uint64_t target = Sem_Flow_Target(r, Field_AA(w) ? bd : pc + bd, Sem_Read_MSR(t, r));
    if (Field_LK(w)) Call_Graph(t, "call", pc, target);
    Take(r, target, PS_TBRANCH, pc);
    next = target;
  } else {
    Fall_Through(r, pc);
    next = pc + r->pc_step;
  }

  if (write_ctr) Sem_Write_CTR(r, ctr);
  if (Field_LK(w)) Sem_Write_LR(r, Link_Value(r, pc));
  Predict(r, pc);
  Sem_Emit_Change_Flow(t, next);
  return 1;
}

[[gnu::noinline, gnu::cold]] int Full_Bclr(IOPDesc* r) {
  ThreadState* t = r->thread;
  const uint32_t w = r->word;
  const uint32_t bo = Field_BO(w), bi = Field_BI(w);
  const uint64_t pc = Sem_Read_PC(r);

  const bool write_ctr = !(bo & BO_NO_CTR);
  uint64_t ctr = 0;
  const bool taken = Full_Condition(r, bo, bi, &ctr);

  // LR is read (before this instruction writes it) only when taken; the MSR
  // is read either way.
  const uint64_t raw = taken ? Sem_Read_LR(r) : pc + r->pc_step;
  const uint64_t next = Sem_Flow_Target(r, raw, Sem_Read_MSR(t, r));
  if (taken) {
    if (!Field_LK(w)) Call_Graph(t, "return", pc, next);
    Take(r, next, PS_TBRANCH, pc);
  } else {
    Fall_Through(r, pc);
  }

  if (write_ctr) Sem_Write_CTR(r, ctr);
  if (Field_LK(w)) {
    Call_Graph(t, "call", pc, next);
    Sem_Write_LR(r, Link_Value(r, pc));
  }
  Predict(r, pc);
  Sem_Emit_Change_Flow(t, next);
  return 1;
}

}  // namespace

int semantic_b(IOPDesc* r) {
  if (__builtin_expect(Quiet_Branch(r), 1)) return Quiet_B(r);
  return Full_B(r);
}
int semantic_bc(IOPDesc* r) {
  if (__builtin_expect(Quiet_Branch(r), 1)) return Quiet_Bc(r);
  return Full_Bc(r);
}
int semantic_bclr(IOPDesc* r) {
  if (__builtin_expect(Quiet_Branch(r), 1)) return Quiet_Bclr(r);
  return Full_Bclr(r);
}

int semantic_bcctr(IOPDesc* r) {
  ThreadState* t = r->thread;
  const uint32_t w = r->word;
  const uint32_t bo = Field_BO(w), bi = Field_BI(w);
  const uint64_t pc = Sem_Read_PC(r);
  // The target is CTR before any decrement; CTR and the MSR are read first.
  const uint64_t ctr = Sem_Read_CTR(r);
  const uint64_t msr = Sem_Read_MSR(t, r);

  bool ctr_ok = true, write_ctr = false;
  if (!(bo & BO_NO_CTR)) {
    if (!t->processor->options[PROC_OPT_BCCTR_CAN_DECREMENT_CTR]) {
      // The decrement form is invalid here: illegal, or executed without
      // writing CTR back.
      if (Invalid_Form(r, "bcctr with BO==2 (decrement CTR)")) return 0;
    } else {
      write_ctr = true;
    }
    ctr_ok = CTR_Condition(bo, ctr - 1, msr);
  }
  const bool cr_ok = (bo & BO_NO_CR) ? true : CR_Condition(r, bo, bi);

  uint64_t next;
  if (ctr_ok && cr_ok) {
    const uint64_t target = Sem_Flow_Target(r, ctr, msr);
    Take(r, target, PS_TBRANCH, pc);
    next = target;
  } else {
    Fall_Through(r, pc);
    next = pc + r->pc_step;
  }

  if (write_ctr) Sem_Write_CTR(r, ctr - 1);
  if (Field_LK(w)) Sem_Write_LR(r, Link_Value(r, pc));
  Predict(r, pc);
  Sem_Emit_Change_Flow(t, next);
  return 1;
}
