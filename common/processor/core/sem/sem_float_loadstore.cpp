// Floating-point loads and stores: the D-form and X-form workers behind the
// sixteen lfs/lfd/stfs/stfd routines, stfiwx, lfiwax (and lfiwzx), the
// completion of an FP load (single to double), the value an FP store writes
// (double to single, with its tiny-magnitude rule), the FP store alignment
// rule and the update forms' base-register write, and the plain road of the
// sixteen routines. Address generation, translation, the access itself and
// the load alignment rules are the storage layer's (sem_loadstore.cpp).
#include "common/fplib/fp_storage.h"
#include "common/mmdevice/maps/memory_map.h"
#include "common/processor/core/decode/decoder_fields.h"
#include "common/processor/core/sem/fp_access.h"
#include "common/processor/core/interrupts/interrupts.h"
#include "common/processor/core/storage/loadstore_internal.h"
#include "common/processor/core/registers/msr.h"
#include "common/processor/core/storage/reservation.h"
#include "common/processor/core/sem/sem_float.h"
#include "common/processor/core/sem/sem_loadstore.h"
#include "common/processor/core/sem/semantics.h"
#include "common/utils/debug_flags.h"

namespace {

inline bool On(int flag) { return DebugFlag_Level[flag] > 0; }
inline int FRT(const IOPDesc* r) { return static_cast<int>(Field_RT(r->word)); }
inline int RA(const IOPDesc* r) { return static_cast<int>(Field_RA(r->word)); }

// The update-first flag: the cycle-level core updates the base register
// before the access.
inline bool Update_First(const IOPDesc* r) { return r->probe_only != 0; }

// The prologue of every FP load and store: MSR[FP], then the FP busy signal.
bool FP_Enabled(IOPDesc* r) {
  if (!(Sem_Read_MSR(r->thread, r) & MSR_FP)) {
    interrupt_FPUnavailable(r->thread, r);
    return false;
  }
  FP_Count_Busy(r);
  return true;
}

void Prepare(IOPDesc* r, bool update, uint16_t kind) {
  r->update_ea = update;
  r->algebraic = 0;
  r->byte_reverse = 0;
  r->data.kind = kind;
}

// The full roads of the sixteen routines. Not cold: every access the plain
// road below leaves (relocation on, a watcher) takes them.
[[gnu::noinline]] int Load_Worker(IOPDesc* r, bool x_form, bool update) {
  FP_Scope scope(r);
  r->update_ea = update;
  if (!FP_Enabled(r)) return 0;
  Prepare(r, update, MEM_ACCESS_LOAD);
  if (!(x_form ? x_agen_fp(r) : d_agen_fp(r))) return 0;
  const int frt = FRT(r);
  const int status = FP_Load_Memory_Value(r, frt, RA(r));
  Set_FPR_Representation(r, frt);
  if (!status) return 0;
  Sem_Advance_PC(r);
  return status;
}

[[gnu::noinline]] int Store_Worker(IOPDesc* r, bool x_form, bool update) {
  FP_Scope scope(r);
  r->update_ea = update;
  if (!FP_Enabled(r)) return 0;
  Prepare(r, update, MEM_ACCESS_STORE);
  if (!(x_form ? x_agen_fp(r) : d_agen_fp(r))) return 0;
  const int status = FP_Store_Reg_Data(r, static_cast<int>(Field_RS(r->word)), RA(r));
  if (!status) return 0;
  Sem_Advance_PC(r);
  return status;
}

// A store not word aligned whose first and last bytes lie in different
// 32-byte blocks.
bool Misaligned_Across_32(const MemAccess& access) {
  return (access.ea & 3) != 0 && Crosses(access.ea, access.length, 32);
}

void Trace_Store(IOPDesc* r, uint64_t value, int frs) {
  if (On(DEBUG_FP))
    DEBUG_MESSAGE("FP", nullptr, r->thread, "STF value=%G (0x%016llX) from fpr[%d] into ea=0x%016llX",
                  FPR_ConvertFloat(value), static_cast<ull>(value), frs, static_cast<ull>(r->data.ea));
}

// In the thread-based reservation modes a store revokes the other threads'
// reservations on its granule.
void Kill_Reservations(IOPDesc* r) {
  ThreadState* t = r->thread;
  if (!Loadstore_Thread_Reservations(t->machine)) return;
  MemoryClient* client = t->memory_client;
  MemoryMap* map = client ? Reservation_Map(client) : nullptr;
  if (map && map->reservations > 0) Reservation_Kill_Others(t->mcm, client, r->data.ra);
}

// ---------------------------------------------------------------------------
// The plain road of the sixteen routines: a record whose floating-point
// steps nothing watches (FP_Fast_Quiet: no register watcher, no FP trace, no
// scope open) with MSR[FP] set, whose access the storage layer's plain road
// makes (FP_Plain_Load, FP_Plain_Store). The full road then does nothing
// beyond the steps below: the FP_Scope it opens marks no FPSCR bit modified
// and nothing written, and at its end finds the FPSCR unchanged and no
// trigger deferred; FP_Enabled counts the busy signal; Prepare sets the
// flags; then come the conversion, the count, the FPR, the base register,
// the tag (whose warnings cannot fire) and the PC. Everything is tested
// before anything is written, so when a test fails the full road runs from
// its start as before.

// The frame's steps: the scope's opening, the busy signal, Prepare's flags.
[[gnu::always_inline]] inline void Plain_Frame(IOPDesc* r, bool update) {
  r->fp.fpscr_modified = 0;
  r->fpscr_written = 0;
  FP_Count_Busy(r);
  r->update_ea = update;
  r->algebraic = 0;
  r->byte_reverse = 0;
}

template <bool XForm, bool Update, int N>
[[gnu::always_inline]] inline bool Load_Plain(IOPDesc* r) {
  if (!FP_Fast_Quiet(r) || !(r->thread->MSR.value & MSR_FP)) return false;
  uint64_t value;
  if (!FP_Plain_Load<XForm, N>(r, &value)) return false;
  Plain_Frame(r, Update);
  // FP_Load_Data_To_Reg of a single or double load.
  if constexpr (N == 4) value = SP_To_DP_Bits(static_cast<uint32_t>(value));
  PPCStats_Count_Instruction(r, PS_FP_LOAD, N, r->fetch.ea, r->data.ea);
  const int frt = FRT(r);
  // Sem_Write_FPR of a quiet record: no rename slot, trace or signature.
  r->thread->FPR[frt].value = value;
  if (Update) Set_GPR_EA(r, RA(r), r->data.ea);
  // Set_FPR_Representation of a record whose row gives N bytes (the storage
  // part took it only so): the tag of N bytes, which its warnings accept.
  r->thread->after_fpr[frt & 31] = N == 4 ? FPR_REP_SINGLE : FPR_REP_DOUBLE;
  Sem_Advance_PC(r);
  r->plain_ram = 1;
  return true;
}

template <bool XForm, bool Update, int N>
[[gnu::always_inline]] inline bool Store_Plain(IOPDesc* r) {
  ThreadState* t = r->thread;
  if (!FP_Fast_Quiet(r) || !(t->MSR.value & MSR_FP)) return false;
  // FP_Store_Reg_Data's value, FRS read once (the full road reads it again
  // for store_single_float, which is the selection of bits inline here).
  const uint64_t s = t->FPR[Field_RS(r->word)].value;
  uint64_t value = s;
  if constexpr (N == 4) {
    uint32_t word;
    value = DP_To_SP_Store_Word(s, &word) ? word : store_single_float(&r->fp, s);
  }
  if (!FP_Plain_Store<XForm, N>(r, value)) return false;
  Plain_Frame(r, Update);
  PPCStats_Count_Instruction(r, PS_FP_STORE, 8, r->fetch.ea, r->data.ea);
  if (Update) Set_GPR_EA(r, RA(r), r->data.ea);
  Kill_Reservations(r);
  Sem_Advance_PC(r);
  r->plain_ram = 1;
  return true;
}

template <bool XForm, bool Update, int N>
[[gnu::always_inline]] inline int Load_Road(IOPDesc* r) {
  if (Load_Plain<XForm, Update, N>(r)) return 1;
  return Load_Worker(r, XForm, Update);
}

template <bool XForm, bool Update, int N>
[[gnu::always_inline]] inline int Store_Road(IOPDesc* r) {
  if (Store_Plain<XForm, Update, N>(r)) return 1;
  return Store_Worker(r, XForm, Update);
}

// EA = (RA or 0) + RB; the RB value kept in the FRB slot while replaying.
void X_EA(IOPDesc* r, int length, uint16_t kind) {
  const int ra = RA(r);
  const uint64_t rb = Sem_Read_RB(r, static_cast<int>(Field_RB(r->word)));
  const uint64_t ea = (ra ? Sem_Read_RA(r, ra) : 0) + rb;
  if (r->replay) r->src_rb = rb;
  r->data.kind = kind;
  r->data.length = static_cast<int16_t>(length);
  r->data.ea = ea;
  r->data.origin_ea = ea;
}

int Load_Integer_Word(IOPDesc* r, ProcessorOptionIndex option, bool sign_extend) {
  FP_Scope scope(r);
  if (!Processor_Option(r->thread->processor, option)) {
    interrupt_IllegalInstruction(r->thread, r);
    return 0;
  }
  if (!FP_Enabled(r)) return 0;
  Prepare(r, false, MEM_ACCESS_LOAD);
  X_EA(r, 4, MEM_ACCESS_LOAD);
  if (!Processor_Option(r->thread->processor, PROC_OPT_SARNEL7_ALIGNMENT_INTERRUPTS) &&
      !FP_Load_Crossing_Check(r, &r->data))
    return 0;
  uint64_t word = 0;
  if (!Load_Memory_Value_Part2(r, &word)) return 0;
  const uint32_t w = static_cast<uint32_t>(word);
  const uint64_t value = sign_extend ? static_cast<uint64_t>(static_cast<int64_t>(static_cast<int32_t>(w))) : w;
  if (!FP_Load_Alignment_Check(r, &r->data)) return 0;
  Sem_Write_FPR(r, FRT(r), value);
  Sem_Advance_PC(r);
  return 1;
}

}  // namespace

// ---------------------------------------------------------------------------
// Helpers the storage layer calls.

void FP_Load_Data_To_Reg(IOPDesc* r, int frt, uint64_t value) {
  const int length = r->data.length;
  // The integer-word loads take the word itself, sign-extended by lfiwax.
  const InstrInfo* info = r->info;
  if (info && info->semantic == semantic_lfiwax)
    value = static_cast<uint64_t>(static_cast<int64_t>(static_cast<int32_t>(value)));
  else if (info && info->semantic == semantic_lfiwzx)
    value = static_cast<uint32_t>(value);
  else if (length != 8)
    value = FP_Load_Single(nullptr, static_cast<uint32_t>(value));
  PPCStats_Count_Instruction(r, PS_FP_LOAD, length, r->fetch.ea, r->data.ea);
  if (On(DEBUG_FP))
    DEBUG_MESSAGE("FP", nullptr, r->thread, "LF %G (0x%016llX) at ADDR:0x%016llX into fpr[%d]", FPR_ConvertFloat(value),
                  static_cast<ull>(value), static_cast<ull>(r->data.ea), frt);
  Sem_Write_FPR(r, frt, value);
}

int FP_Store_Reg_Data(IOPDesc* r, int frs, int ra) {
  MemAccess& access = r->data;
  access.kind = MEM_ACCESS_STORE;
  uint64_t value;
  if (access.length == 8) {
    value = FP_Read_FPR(r, frs, "FRS");
  } else {
    const uint64_t s = FP_Read_FPR(r, frs, "FRS");
    if (Below_Single_Denormals(s)) {
      value = Signed_Single_Zero(s);
    } else {
      value = store_single_float(&r->fp, FP_Read_FPR(r, frs, "FRS"));
    }
  }
  if (Misaligned_Across_32(access)) {
    interrupt_AlignmentException(r->thread, r, MEM_ACCESS_STORE, "fp store not word aligned and crosses 32-byte boundary");
    return 0;
  }
  LS_Emit_Data_Prefix(r, 0);
  if (r->update_ea && Update_First(r)) Set_GPR_EA(r, ra, access.ea);
  if (FP_Store_Memory_Value(r, value) != 0) return 0;
  Trace_Store(r, value, frs);
  PPCStats_Count_Instruction(r, PS_FP_STORE, 8, r->fetch.ea, access.ea);
  if (r->update_ea && !Update_First(r)) Set_GPR_EA(r, ra, access.ea);
  Kill_Reservations(r);
  return 1;
}

void Set_GPR_EA(IOPDesc* r, int ra, uint64_t ea) {
  if (Processor_Option(r->thread->processor, PROC_OPT_M64IN32_ZERO_UPPERBIT) &&
      !(Sem_Read_MSR(r->thread, r) & MSR_SF))
    ea &= 0xFFFFFFFFull;
  Sem_Write_RA(r, ra, ea);
}

void Set_FPR_Representation(IOPDesc* r, int frt) {
  const int length = r->info ? r->info->data_size : 0;
  FP_Set_Representation(r, frt, length == 4 ? FPR_REP_SINGLE : FPR_REP_DOUBLE);
}

// ---------------------------------------------------------------------------
// Semantic routines.

int semantic_lfs(IOPDesc* r) { return Load_Road<false, false, 4>(r); }
int semantic_lfsu(IOPDesc* r) { return Load_Road<false, true, 4>(r); }
int semantic_lfd(IOPDesc* r) { return Load_Road<false, false, 8>(r); }
int semantic_lfdu(IOPDesc* r) { return Load_Road<false, true, 8>(r); }
int semantic_lfsx(IOPDesc* r) { return Load_Road<true, false, 4>(r); }
int semantic_lfsux(IOPDesc* r) { return Load_Road<true, true, 4>(r); }
int semantic_lfdx(IOPDesc* r) { return Load_Road<true, false, 8>(r); }
int semantic_lfdux(IOPDesc* r) { return Load_Road<true, true, 8>(r); }
int semantic_stfs(IOPDesc* r) { return Store_Road<false, false, 4>(r); }
int semantic_stfsu(IOPDesc* r) { return Store_Road<false, true, 4>(r); }
int semantic_stfd(IOPDesc* r) { return Store_Road<false, false, 8>(r); }
int semantic_stfdu(IOPDesc* r) { return Store_Road<false, true, 8>(r); }
int semantic_stfsx(IOPDesc* r) { return Store_Road<true, false, 4>(r); }
int semantic_stfsux(IOPDesc* r) { return Store_Road<true, true, 4>(r); }
int semantic_stfdx(IOPDesc* r) { return Store_Road<true, false, 8>(r); }
int semantic_stfdux(IOPDesc* r) { return Store_Road<true, true, 8>(r); }

int semantic_stfiwx(IOPDesc* r) {
  FP_Scope scope(r);
  if (!FP_Enabled(r)) return 0;
  Prepare(r, false, MEM_ACCESS_STORE);
  X_EA(r, 4, MEM_ACCESS_STORE);
  if (Misaligned_Across_32(r->data)) {
    interrupt_AlignmentException(r->thread, r, MEM_ACCESS_STORE,
                                 "stfiwx store not word aligned and crosses 32-byte boundary");
    return 0;
  }
  const int frs = static_cast<int>(Field_RS(r->word));
  const uint64_t value = FP_Read_FPR(r, frs, "FRS") & 0xFFFFFFFFull;
  if (FP_Store_Memory_Value(r, value) != 0) return 0;
  Trace_Store(r, value, frs);
  PPCStats_Count_Instruction(r, PS_FP_STORE, 4, r->fetch.ea, r->data.ea);
  Kill_Reservations(r);
  Sem_Advance_PC(r);
  return 1;
}

int semantic_lfiwax(IOPDesc* r) { return Load_Integer_Word(r, PROC_OPT_LFIWAX_SUPPORTED, true); }
int semantic_lfiwzx(IOPDesc* r) { return Load_Integer_Word(r, PROC_OPT_LFIWZX_SUPPORTED, false); }

namespace {

bool Privileged_Refused(IOPDesc* r) {
  if (!(Sem_Read_MSR(r->thread, r) & MSR_PR)) return false;
  interrupt_PrivilegedInstruction(r->thread, r);
  return true;
}

}  // namespace

int semantic_fp_load_x_privileged(IOPDesc* r) {
  if (Privileged_Refused(r)) return 0;
  return Load_Worker(r, true, r->update_ea != 0);
}

int semantic_fp_store_x_privileged(IOPDesc* r) {
  if (Privileged_Refused(r)) return 0;
  return Store_Worker(r, true, r->update_ea != 0);
}
