// The translated fixed-point loads and stores, stfd and its forms, and the
// cache-block instructions that only look their page up. Each forms its effective
// address in rsi, names the reason it leaves with when the access cannot be
// made (read or write: emit_fault_reason), leaves before any access that crosses a
// 32-byte block (page crossings among them: the slow path splits those and
// applies the forced-alignment rule; the check is on the lookup's miss,
// which every access not aligned to its size takes), turns rsi into the host address
// through the run's lookup cache or the thread's load or store routine
// (which may fault, the run then ending with the reason in eax), and moves
// the bytes with their order swapped. Guest registers are written only after the access, the target
// first and then, in the update forms, rA.
#include <cstdint>

#include "common/processor/core/sem/fp_access.h"
#include "common/processor/core/processor.h"
#include "common/turbo/crack_table.h"
#include "common/turbo/fast_interp.h"
#include "common/turbo/jit.h"
#include "common/turbo/translate_emit.h"
#include "common/turbo/translate_forms.h"
#include "common/turbo/translate_insn.h"
#include "common/turbo/translate_runs.h"
#include "common/utils/debug_flags.h"

using namespace jitx;

namespace {

constexpr int V = X86_RCX;   // the value moved
constexpr int EA = X86_RSI;  // the effective address, then the host address
constexpr int UEA = X86_RDI; // the effective address kept for the update

uint32_t RT(const FormContext& c) { return (c.w >> 21) & 31; }
uint32_t RA(const FormContext& c) { return (c.w >> 16) & 31; }
uint32_t RB(const FormContext& c) { return (c.w >> 11) & 31; }

enum class Addr { D, DS, X };
// What an update form with an invalid rA does: the slow path decides.
enum class Update { None, Invalid, Unknown };

void Emit(CodeSink* s, const x86_insn& insn) { x86_emit(&insn, s); }

// rsi := the host address of the effective address in rsi: from the run's
// lookup cache (jit.h) when it holds the page, else through the thread's load or
// store routine (which fills the cache, or faults, or leaves), called from
// a stub after the page's code. Uses rcx and rdx.
// With `crossing` (the access's size), an access not aligned to it misses
// and its miss leaves when it crosses a 32-byte block.
void Lookup(FormContext& c, bool load, uint32_t crossing = 0) {
  // What the cache's registers hold pending here is what a fault of the
  // access or a lookup that leaves finds: nothing changes them until the
  // access.
  translate_note_spills();
  translate_flush_marks(c.s);
  Lookup_Cache_Probe(c.s, EA, !load, c.m64, crossing);
  // A miss calls the routine out of line and comes back after the hit's
  // code (its routine gives the host address the hit's code would).
  const uint32_t miss = emit_lookup_miss_jump(c.s, load ? jit_field_load_routine() : jit_field_store_routine(), c.slot,
                                              crossing, load ? JIT_EXIT_READ : JIT_EXIT_WRITE);
  Lookup_Cache_Host(c.s, EA, !load, c.m64);
  lookup_miss_rejoin(c.s, miss);
}

// The displacement of a D or DS form (0 for an X form).
int32_t Displacement(const FormContext& c, Addr addr) {
  if (addr == Addr::X) return 0;
  const int32_t d = static_cast<int16_t>(c.w & 0xFFFF);
  return addr == Addr::DS ? d & ~3 : d;
}

// rsi := (rA|0) + displacement or rB.
void Effective_Address(FormContext& c, Addr addr) {
  const uint32_t ra = RA(c);
  if (addr == Addr::X) {
    Gpr_Load(c.s, EA, ra ? ra : RB(c));
    if (ra) Alu(c.s, ALU_ADD, EA, Gpr_Source(c.s, RB(c), X86_RDX), true);
    return;
  }
  const int32_t d = Displacement(c, addr);
  if (ra == 0) {
    Mov_Imm(c.s, EA, static_cast<uint64_t>(static_cast<int64_t>(d)));
    return;
  }
  if (const int held = Gpr_Cached(ra); held >= 0 && d) {
    Emit(c.s, x86_insn_mem(0x8D, EA, held, d, true));  // lea rsi, [rA's host register + d]
    return;
  }
  Gpr_Load(c.s, EA, ra);
  if (d) Alu_Imm(c.s, IMM_ADD, EA, d, true);
}

// Where an access reaches its bytes: [base + disp].
struct Place {
  int base = EA;
  int32_t disp = 0;
};

// The first access of a run, off its base register (rA with its
// displacement, or rB) as the GPR cache holds it: the run's shared probe (a
// miss goes on in the careful copy from this slot), then rdi := the host
// address of the base's value, and the access at rdi + the displacement.
void Run_First(FormContext& c, Addr addr, const RunSlot& run, bool load, Place* at) {
  const uint32_t gpr = addr == Addr::X ? RB(c) : RA(c);
  const int32_t d = Displacement(c, addr);
  const int base = Gpr_Source(c.s, gpr, EA);
  translate_note_spills();
  translate_flush_marks(c.s);
  emit_run_probe(c.s, base, !load, run.both, run.low_rel + d, run.cover_rel + d, run.align, c.slot);
  translate_run_open(run.run, d);
  *at = {X86_RDI, d};
}

// A later access of the open run: its bytes at rdi + its offset (it
// cannot leave: the marks stay noted).
void Run_Member(const RunSlot& run, Place* at) {
  translate_note_spills();
  *at = {X86_RDI, translate_run_disp() + run.rel};
}

// The part of an access both kinds share, up to the access itself: where
// it reaches its bytes, or false when the form is left to the slow path
// (the exit is then emitted).
bool Access(FormContext& c, Addr addr, int size, Update update, bool load, Place* at) {
  const uint32_t reason = load ? JIT_EXIT_READ : JIT_EXIT_WRITE;
  // An update form keeps its address in rdi: no run goes on across it.
  if (update != Update::None) translate_runs_end();
  if (update != Update::None && (RA(c) == 0 || (load && RA(c) == RT(c)))) {
    emit_exit(c.s, update == Update::Unknown && RA(c) == 0 ? JIT_EXIT_UNKNOWN : JIT_EXIT_INVALID);
    return false;
  }
  emit_fault_reason(c.s, reason);
  const auto length = static_cast<uint32_t>(size);
  // A run's accesses: off rA (D and DS forms) or off rB alone (X forms).
  if (update == Update::None && c.m64 && (addr == Addr::X ? RA(c) == 0 : RA(c) != 0)) {
    if (const RunSlot* run = translate_run_member(c.slot)) {
      Run_Member(*run, at);
      return true;
    }
    if (const RunSlot* run = translate_run_first(c.slot)) {
      Run_First(c, addr, *run, load, at);
      return true;
    }
  }
  Effective_Address(c, addr);
  if (update != Update::None) {
    Alu(c.s, ALU_MOV, UEA, EA, true);
    // The processors that cut the updated address in 32-bit mode.
    if (!c.m64 && c.processor->options[PROC_OPT_M64IN32_ZERO_UPPERBIT]) Alu(c.s, ALU_MOV, UEA, UEA, false);
  }
  // An access that crosses a 32-byte block is not aligned to its size: its
  // lookup misses and the miss leaves.
  Lookup(c, load, size > 1 ? length : 0);
  return true;
}

bool Load(FormContext& c, Addr addr, int size, bool algebraic, Update update) {
  Place at;
  if (!Access(c, addr, size, update, true, &at)) return true;
  // The value goes straight into the register the block keeps rT in.
  const int V = Gpr_Target(c.s, RT(c), ::V);
  switch (size) {
    case 1:
      Emit(c.s, x86_insn_mem(0xB6, V, at.base, at.disp, false, true));  // movzx ecx, byte [rsi]
      break;
    case 2:
      Emit(c.s, x86_insn_mem(0xB7, V, at.base, at.disp, false, true));  // movzx ecx, word [rsi]
      sink_emit1(c.s, 0x66);
      Shift_Imm(c.s, SH_ROL, V, 8, false);                   // rol cx, 8
      if (algebraic) Emit(c.s, x86_insn_rr(0xBF, V, V, true, true));  // movsx rcx, cx
      break;
    case 4:
      Load_Reversed(c.s, V, at.base, at.disp, false);
      if (algebraic) Movsxd(c.s, V, V);
      break;
    default:
      Load_Reversed(c.s, V, at.base, at.disp, true);
      break;
  }
  Gpr_Store(c.s, RT(c), V);
  // movzx and a 32-bit load clear the high word.
  if (size < 8 && !algebraic) Gpr_Note_Narrow(RT(c));
  if (update != Update::None) Gpr_Store(c.s, RA(c), UEA);
  return true;
}

bool Store(FormContext& c, Addr addr, int size, Update update) {
  Place at;
  if (!Access(c, addr, size, update, false, &at)) return true;
  // A byte, and with movbe any size, goes straight from the source's
  // cache register (the others reverse a copy).
  const int held = size == 1 || Movbe_On() ? Gpr_Cached(RT(c)) : -1;
  // The source, read after the lookup; no cache register takes it, so
  // that the cache's registers hold what the lookup's spills say until the
  // access.
  if (held < 0) Gpr_Load_Held(c.s, V, RT(c));
  const int source = held >= 0 ? held : V;
  if (size == 1) {
    Emit(c.s, x86_insn_mem(0x88, source, at.base, at.disp, false));  // mov [rsi], cl (or a cache register's byte)
  } else {
    Store_Reversed(c.s, at.base, at.disp, source, static_cast<uint32_t>(size));
  }
  if (update != Update::None) Gpr_Store(c.s, RA(c), UEA);
  return true;
}

// The floating-point check of the FPR loads and stores: exit fp while
// MSR[FP] is clear.
bool Fp_Check(FormContext& c) {
  if (!c.processor->options[PROC_OPT_SUPPORTS_FLOATING_POINT]) return false;
  if (DebugFlag_Level[DEBUG_FP] > 0) return false;  // its trace is the routine's
  Bt_Field(c.s, Msr_Disp(), 13);
  Exit_If(c.s, CC_AE, JIT_EXIT_FP);
  return true;
}
// The doubleword's address of an FPR load or store into EA (and UEA for the
// update forms), leaving by `reason` when it is not aligned; false when the
// form was ended as invalid instead (an update form with rA 0).
bool Fpr_Address(FormContext& c, Addr addr, Update update, uint32_t reason) {
  if (update != Update::None && RA(c) == 0) {
    emit_exit_invalid(c.s);
    return false;
  }
  emit_fault_reason(c.s, reason);
  Effective_Address(c, addr);
  if (update != Update::None) {
    Alu(c.s, ALU_MOV, UEA, EA, true);
    if (!c.m64 && c.processor->options[PROC_OPT_M64IN32_ZERO_UPPERBIT]) Alu(c.s, ALU_MOV, UEA, UEA, false);
  }
  // test esi, 7
  Emit(c.s, x86_insn_rr(0xF7, 0, EA, false));
  x86_imm32(c.s, 7);
  Exit_If(c.s, CC_NE, reason);
  return true;
}
// stfd and its forms store FPR rS's doubleword, inline only at a doubleword
// boundary (the floating-point alignment rules are the slow path's).
bool Store_Fpr(FormContext& c, Addr addr, Update update) {
  if (!Fp_Check(c)) return false;
  if (!Fpr_Address(c, addr, update, JIT_EXIT_WRITE)) return true;
  Lookup(c, false);
  Load64(c.s, V, Fpr_Disp(RT(c)));
  Store_Reversed(c.s, EA, 0, V, 8);
  if (update != Update::None) Store64(c.s, Gpr_Disp(RA(c)), UEA);
  return true;
}
// lfd and its forms load FPR rT's doubleword, tagged as a double, with the
// checks of stfd; lfs and its forms, and stfs and its forms, only have the
// floating-point check here and then go the slow way.
bool Load_Fpr(FormContext& c, Addr addr, Update update) {
  if (!Fp_Check(c)) return false;
  if (!Fpr_Address(c, addr, update, JIT_EXIT_READ)) return true;
  Lookup(c, true);
  Load_Reversed(c.s, V, EA, 0, true);
  Store64(c.s, Fpr_Disp(RT(c)), V);
  // after_fpr[rT] := the double representation
  Emit(c.s, x86_insn_mem(0xC7, 0, JIT_THREAD, Fpr_Rep_Disp(RT(c)), false));
  x86_imm32(c.s, FPR_REP_DOUBLE);
  if (update != Update::None) Store64(c.s, Gpr_Disp(RA(c)), UEA);
  return true;
}
bool Fp_Checked_Only(FormContext& c) {
  if (!Fp_Check(c)) return false;
  emit_untranslated(c.s, c.processor, c.w, crack_lookup(c.w), c.page_pa + 4 * c.slot);
  return true;
}

// The cache-block instructions that need only their page: the address
// (aligned to `align`, else the slow way) and a byte read through the load
// routine, which faults into exit read when the maps lack the page.
bool Block_Lookup(FormContext& c, uint32_t align) {
  emit_fault_reason(c.s, JIT_EXIT_READ);
  Effective_Address(c, Addr::X);
  if (align > 1) {
    Emit(c.s, x86_insn_rr(0xF7, 0, EA, false));
    x86_imm32(c.s, align - 1);
    Exit_If(c.s, CC_NE, JIT_EXIT_READ);
  }
  Emit(c.s, x86_insn_mem(0xFF, 2, JIT_THREAD, jit_field_load_routine(), false));
  Emit(c.s, x86_insn_mem(0xB6, V, EA, 0, false, true));  // movzx ecx, byte [rsi]
  return true;
}
// lwarx and ldarx: an aligned address (any other is the slow path's, which
// applies the alignment rules), the load lookup and a read of the byte
// (exit read when the maps lack the page), then jit_reserve, which sets the
// reservation on the access's real address or refuses (exit larx); the
// target is written after.
bool Reserve(FormContext& c, int size) {
  emit_fault_reason(c.s, JIT_EXIT_READ);
  Effective_Address(c, Addr::X);
  Emit(c.s, x86_insn_rr(0xF7, 0, EA, false));  // test esi, size - 1
  x86_imm32(c.s, static_cast<uint32_t>(size - 1));
  Exit_If(c.s, CC_NE, JIT_EXIT_READ);
  Alu(c.s, ALU_MOV, UEA, EA, true);
  Emit(c.s, x86_insn_mem(0xFF, 2, JIT_THREAD, jit_field_load_routine(), false));
  Emit(c.s, x86_insn_mem(0xB6, V, EA, 0, false, true));  // movzx ecx, byte [rsi]: faults while unmapped
  Alu(c.s, ALU_MOV, X86_RDX, UEA, true);
  emit_callout(c.s, reinterpret_cast<uint64_t>(&jit_reserve), X86_RCX);
  Alu(c.s, ALU_TEST, X86_RAX, X86_RAX, true);
  Exit_If(c.s, CC_E, JIT_EXIT_LARX);
  Load_Reversed(c.s, V, X86_RAX, 0, size == 8);
  Store64(c.s, Gpr_Disp(RT(c)), V);
  return true;
}

// stwcx. and stdcx.: an aligned address, the store lookup and a write
// probe that changes no byte (exit write while stores into the page must
// leave), then jit_store_conditional, which sets CR0 and gives where the
// bytes go (a scratch doubleword when the store fails) or refuses (exit
// stcx). The processors whose conditional stores take other rules, and the
// forms without Rc, go the slow way.
bool Store_Conditional(FormContext& c, int size) {
  const ProcessorState* p = c.processor;
  if (!(c.w & 1) || p->options[PROC_OPT_STWCX_SUCCEEDS_WHEN_ADDRESSES_DIFFER] ||
      p->options[PROC_OPT_RESERVATION_WRITE_THROUGH_CAUSES_EXCEPTION] ||
      p->options[PROC_OPT_DABR_AND_FAILED_STORE_CONDITIONAL_MATCHES] ||
      (p->options[PROC_OPT_WRITE_FXCC_IN_TAGS_INACTIVE] && p->options[PROC_OPT_FXCC_FIELD_IN_XER] &&
       p->options[PROC_OPT_FXCC_ALWAYS_SET]))
    return false;
  emit_fault_reason(c.s, JIT_EXIT_WRITE);
  Effective_Address(c, Addr::X);
  Emit(c.s, x86_insn_rr(0xF7, 0, EA, false));
  x86_imm32(c.s, static_cast<uint32_t>(size - 1));
  Exit_If(c.s, CC_NE, JIT_EXIT_WRITE);
  Alu(c.s, ALU_MOV, UEA, EA, true);
  Emit(c.s, x86_insn_mem(0xFF, 2, JIT_THREAD, jit_field_store_routine(), false));
  // or byte [rsi], 0
  Emit(c.s, x86_insn_mem(0x80, 1, EA, 0, false));
  sink_emit1(c.s, 0);
  Alu(c.s, ALU_MOV, X86_RDX, UEA, true);
  emit_callout(c.s, reinterpret_cast<uint64_t>(&jit_store_conditional), X86_RCX);
  Alu(c.s, ALU_TEST, X86_RAX, X86_RAX, true);
  Exit_If(c.s, CC_E, JIT_EXIT_STCX);
  Load64(c.s, V, Gpr_Disp(RT(c)));
  Store_Reversed(c.s, X86_RAX, 0, V, static_cast<uint32_t>(size));
  return true;
}
bool F_lwarx(FormContext& c) { return Reserve(c, 4); }
bool F_ldarx(FormContext& c) { return Reserve(c, 8); }
bool F_stwcx(FormContext& c) { return Store_Conditional(c, 4); }
bool F_stdcx(FormContext& c) { return Store_Conditional(c, 8); }

// dcbz clears the machine's cache block, aligned down, through the store
// routine: the first doubleword's store faults into exit write while the
// maps lack the page or stores into it must leave; the rest cannot fault.
// Block sizes a host page cannot hold are the slow path's (exit invalid).
bool F_dcbz(FormContext& c) {
  const uint64_t block = fastinterp_dcbz_block(c.processor->machine, c.processor);
  if (!block) {
    emit_exit_invalid(c.s);
    return true;
  }
  emit_fault_reason(c.s, JIT_EXIT_WRITE);
  Effective_Address(c, Addr::X);
  Alu_Imm(c.s, IMM_AND, EA, static_cast<int32_t>(~(block - 1)), true);
  Emit(c.s, x86_insn_mem(0xFF, 2, JIT_THREAD, jit_field_store_routine(), false));
  Emit(c.s, x86_insn_mem(0xC7, 0, EA, 0, true));  // mov qword [rsi], 0
  x86_imm32(c.s, 0);
  if (block > 8) {
    Emit(c.s, x86_insn_mem(0x8D, X86_RDI, EA, 8, true));  // lea rdi, [rsi + 8]
    Alu(c.s, ALU_XOR, X86_RAX, X86_RAX, false);
    x86_mov_imm32(c.s, X86_RCX, static_cast<uint32_t>((block - 8) / 8), false);
    sink_emit1(c.s, 0xF3);  // rep stosq
    sink_emit1(c.s, 0x48);
    sink_emit1(c.s, 0xAB);
  }
  return true;
}

bool F_dcbst(FormContext& c) { return Block_Lookup(c, 1); }
// The L field, and the processors on which dcbf drops a reservation, go
// the slow way.
bool F_dcbf(FormContext& c) {
  if (((c.w >> 21) & 3) || c.processor->options[PROC_OPT_RESERVATION_LOST_FOR_DCBF]) return false;
  return Block_Lookup(c, 1);
}
bool F_dcbtst(FormContext& c) {
  if (RT(c)) return false;  // a TH field
  return Block_Lookup(c, 4);
}
bool F_icbi(FormContext& c) { return Block_Lookup(c, 4); }

constexpr Update N = Update::None, I = Update::Invalid, U = Update::Unknown;

bool F_lfd(FormContext& c) { return Load_Fpr(c, Addr::D, N); }
bool F_lfdu(FormContext& c) { return Load_Fpr(c, Addr::D, I); }
bool F_lfdx(FormContext& c) { return Load_Fpr(c, Addr::X, N); }
bool F_lfdux(FormContext& c) { return Load_Fpr(c, Addr::X, I); }
bool F_stfd(FormContext& c) { return Store_Fpr(c, Addr::D, N); }
bool F_stfdu(FormContext& c) { return Store_Fpr(c, Addr::D, I); }
bool F_stfdx(FormContext& c) { return Store_Fpr(c, Addr::X, N); }
bool F_stfdux(FormContext& c) { return Store_Fpr(c, Addr::X, I); }

bool F_lbz(FormContext& c) { return Load(c, Addr::D, 1, false, N); }
bool F_lbzu(FormContext& c) { return Load(c, Addr::D, 1, false, I); }
bool F_lbzx(FormContext& c) { return Load(c, Addr::X, 1, false, N); }
bool F_lbzux(FormContext& c) { return Load(c, Addr::X, 1, false, U); }
bool F_lhz(FormContext& c) { return Load(c, Addr::D, 2, false, N); }
bool F_lhzu(FormContext& c) { return Load(c, Addr::D, 2, false, U); }
bool F_lhzx(FormContext& c) { return Load(c, Addr::X, 2, false, N); }
bool F_lhzux(FormContext& c) { return Load(c, Addr::X, 2, false, U); }
bool F_lha(FormContext& c) { return Load(c, Addr::D, 2, true, N); }
bool F_lhau(FormContext& c) { return Load(c, Addr::D, 2, true, U); }
bool F_lhax(FormContext& c) { return Load(c, Addr::X, 2, true, N); }
bool F_lwz(FormContext& c) { return Load(c, Addr::D, 4, false, N); }
bool F_lwzu(FormContext& c) { return Load(c, Addr::D, 4, false, I); }
bool F_lwzx(FormContext& c) { return Load(c, Addr::X, 4, false, N); }
bool F_lwzux(FormContext& c) { return Load(c, Addr::X, 4, false, U); }
bool F_lwa(FormContext& c) { return Load(c, Addr::DS, 4, true, N); }
bool F_lwax(FormContext& c) { return Load(c, Addr::X, 4, true, N); }
bool F_ld(FormContext& c) { return Load(c, Addr::DS, 8, false, N); }
bool F_ldu(FormContext& c) { return Load(c, Addr::DS, 8, false, I); }
bool F_ldx(FormContext& c) { return Load(c, Addr::X, 8, false, N); }
bool F_ldux(FormContext& c) { return Load(c, Addr::X, 8, false, I); }

bool F_stb(FormContext& c) { return Store(c, Addr::D, 1, N); }
bool F_stbu(FormContext& c) { return Store(c, Addr::D, 1, I); }
bool F_stbx(FormContext& c) { return Store(c, Addr::X, 1, N); }
bool F_sth(FormContext& c) { return Store(c, Addr::D, 2, N); }
bool F_sthu(FormContext& c) { return Store(c, Addr::D, 2, U); }
bool F_sthx(FormContext& c) { return Store(c, Addr::X, 2, N); }
bool F_stw(FormContext& c) { return Store(c, Addr::D, 4, N); }
bool F_stwu(FormContext& c) { return Store(c, Addr::D, 4, I); }
bool F_stwx(FormContext& c) { return Store(c, Addr::X, 4, N); }
bool F_stwux(FormContext& c) { return Store(c, Addr::X, 4, I); }
bool F_std(FormContext& c) { return Store(c, Addr::DS, 8, N); }
bool F_stdu(FormContext& c) { return Store(c, Addr::DS, 8, I); }
bool F_stdx(FormContext& c) { return Store(c, Addr::X, 8, N); }
bool F_stdux(FormContext& c) { return Store(c, Addr::X, 8, I); }

constexpr TranslateFormRow kRows[] = {
  {"lbz", F_lbz}, {"lbzu", F_lbzu}, {"lbzx", F_lbzx}, {"lbzux", F_lbzux},
  {"lhz", F_lhz}, {"lhzu", F_lhzu}, {"lhzx", F_lhzx}, {"lhzux", F_lhzux},
  {"lha", F_lha}, {"lhau", F_lhau}, {"lhax", F_lhax},
  {"lwz", F_lwz}, {"lwzu", F_lwzu}, {"lwzx", F_lwzx}, {"lwzux", F_lwzux},
  {"lwa", F_lwa}, {"lwax", F_lwax},
  {"ld", F_ld}, {"ldu", F_ldu}, {"ldx", F_ldx}, {"ldux", F_ldux},
  {"stb", F_stb}, {"stbu", F_stbu}, {"stbx", F_stbx},
  {"sth", F_sth}, {"sthu", F_sthu}, {"sthx", F_sthx},
  {"stw", F_stw}, {"stwu", F_stwu}, {"stwx", F_stwx}, {"stwux", F_stwux},
  {"std", F_std}, {"stdu", F_stdu}, {"stdx", F_stdx}, {"stdux", F_stdux},
  {"stfd", F_stfd}, {"stfdu", F_stfdu}, {"stfdx", F_stfdx}, {"stfdux", F_stfdux},
  {"lfd", F_lfd}, {"lfdu", F_lfdu}, {"lfdx", F_lfdx}, {"lfdux", F_lfdux},
  {"lfs", Fp_Checked_Only}, {"lfsu", Fp_Checked_Only}, {"lfsx", Fp_Checked_Only}, {"lfsux", Fp_Checked_Only},
  {"stfs", Fp_Checked_Only}, {"stfsu", Fp_Checked_Only}, {"stfsx", Fp_Checked_Only}, {"stfsux", Fp_Checked_Only},
  {"lwarx", F_lwarx}, {"ldarx", F_ldarx}, {"stwcx.", F_stwcx}, {"stdcx.", F_stdcx},
  {"dcbz", F_dcbz}, {"dcbst", F_dcbst}, {"dcbf", F_dcbf}, {"dcbtst", F_dcbtst}, {"icbi", F_icbi},
  {nullptr, nullptr},
};

}  // namespace

const TranslateFormRow* translate_loadstore_rows() { return kRows; }
