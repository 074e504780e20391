// Untranslated instructions run in place: a slot whose instruction has no
// translation calls the in-place run of the instruction's kind (or
// jit_interpret, which picks it), with the instruction record found when
// the slot was built; the run carries the instruction out through its
// semantic routine between two translated instructions, so that the run
// goes on in translated code instead of leaving for the chunk runner. Only
// instructions whose routine reaches nothing but the thread's registers
// (and, for the storage forms, one access to a RAM page the run's data map
// holds) go this way, and only while nothing outside the instruction needs
// the slow path's steps: anything else is refused before it changes a thing,
// and the slot then leaves with exit unknown as before.
#include <array>
#include <cstdint>
#include <utility>
#include <vector>

#include "common/emat/emat.h"
#include "common/machines/machine/generic_machine.h"
#include "common/processor/core/decode/decoder.h"
#include "common/processor/core/interrupts/exceptions.h"
#include "common/processor/core/decode/iopdesc.h"
#include "common/processor/core/registers/msr.h"
#include "common/processor/core/processor.h"
#include "common/processor/core/registers/spr.h"
#include "common/processor/core/sem/sem_loadstore.h"
#include "common/processor/core/sem/semantics.h"
#include "common/processor/core/sem/vmx_access.h"
#include "common/processor/core/sem/vmx_values.h"
#include "common/processor/core/storage/loadstore_internal.h"
#include "common/mmdevice/maps/memory_map.h"
#include "common/utils/guest_endian.h"
#include "common/turbo/jit.h"
#include "common/turbo/turbo_stats.h"
#include "common/utils/debug_flags.h"
#include "common/utils/watch.h"

namespace {

// What a slot may run in place (jit_in_place_kind): the kind of state the
// routine reaches, and whether it makes one load or one store.
enum : uint32_t {
  KIND_REGISTERS = 1,  // GPRs, CR, XER, LR, CTR
  KIND_FP = 2,         // and the FPRs and FPSCR: MSR[FP] set, no enabled exception mode
  KIND_VECTOR = 3,     // and the VRs and VSCR: MSR[VEC] set
  KIND_MASK = 3,
  KIND_LOAD = 4,
  KIND_STORE = 8,
  // A register-only vector instruction whose value the run computes itself
  // (Vector_Value): its number in the bits from here up.
  KIND_VALUE_SHIFT = 4,
};

// The hot integer vector instructions the vector kind computes through the
// value helpers their routines share, each known by its routine.
enum Vector_Value : uint32_t {
  VALUE_NONE,
  VALUE_VADDUWM,
  VALUE_VAND,
  VALUE_VOR,
  VALUE_VXOR,
  VALUE_VSLW,
  VALUE_VSRW,
  VALUE_VSRAW,
  VALUE_VRLW,
  VALUE_VMINSW,
  VALUE_VMAXSW,
  VALUE_VMULOUH,
  VALUE_VMSUMUHM,
  VALUE_VPERM,
  VALUE_COUNT,
  // lvx and lvxl, stvx and stvxl (of the vector load and store kinds).
  VALUE_QUADWORD = 1,
};
constexpr Semantic_Fn kValueRoutines[VALUE_COUNT] = {
    nullptr,          semantic_vadduwm, semantic_vand,   semantic_vor,    semantic_vxor,
    semantic_vslw,    semantic_vsrw,    semantic_vsraw,  semantic_vrlw,   semantic_vminsw,
    semantic_vmaxsw,  semantic_vmulouh, semantic_vmsumuhm, semantic_vperm,
};

// The quadword loads and stores whose access the run makes itself.
bool Quadword_Routine(Semantic_Fn routine, bool store) {
  return store ? routine == semantic_stvx || routine == semantic_stvxl
               : routine == semantic_lvx || routine == semantic_lvxl;
}

// vT's value of the instruction `word` of the kind's Vector_Value, from the
// thread's registers, as its routine computes it.
template <uint32_t Value>
[[gnu::always_inline]] inline VMX_Vec Vector_Value_Of(const ThreadState* t, uint32_t word) {
  const auto vr = [t](uint32_t reg) {
    const Reg128& v = t->VMX[reg & 31];
    return VMX_Vec{{v.value[0], v.value[1]}};
  };
  const VMX_Vec a = vr(word >> 16), b = vr(word >> 11);
  if constexpr (Value == VALUE_VADDUWM) return vxval::Add_Words(a, b);
  if constexpr (Value == VALUE_VAND) return VMX_Vec{{a.half[0] & b.half[0], a.half[1] & b.half[1]}};
  if constexpr (Value == VALUE_VOR) return VMX_Vec{{a.half[0] | b.half[0], a.half[1] | b.half[1]}};
  if constexpr (Value == VALUE_VXOR) return VMX_Vec{{a.half[0] ^ b.half[0], a.half[1] ^ b.half[1]}};
  if constexpr (Value == VALUE_VSLW) return vxval::Shift_Left_Words(a, b);
  if constexpr (Value == VALUE_VSRW) return vxval::Shift_Right_Words(a, b);
  if constexpr (Value == VALUE_VSRAW) return vxval::Shift_Right_Algebraic_Words(a, b);
  if constexpr (Value == VALUE_VRLW) return vxval::Rotate_Words(a, b);
  if constexpr (Value == VALUE_VMINSW) return vxval::Min_Signed_Words(a, b);
  if constexpr (Value == VALUE_VMAXSW) return vxval::Max_Signed_Words(a, b);
  if constexpr (Value == VALUE_VMULOUH) return vxval::Multiply_Odd_Unsigned_Halves(a, b);
  if constexpr (Value == VALUE_VMSUMUHM) return vxval::Multiply_Sum_Unsigned_Halves(a, b, vr(word >> 6));
  if constexpr (Value == VALUE_VPERM) return vxval::Permute(a, b, vr(word >> 6));
}

// The watchers an in-place run leaves alone: the translator's own interest
// in stores (a store here reaches only a page without translations) and the
// PC triggers (the slots they may fire on leave before they run).
constexpr uint32_t kUnwatched = JIT_IN_PLACE_UNWATCHED;

// The classes whose routines follow rules of their own (reservations,
// several accesses, synchronisation, translation, the interrupt and power
// states, cache blocks).
constexpr uint32_t kOwnRules = INSTR_CLASS_BRANCH | INSTR_CLASS_CACHE | INSTR_CLASS_EXTERNAL |
                               INSTR_CLASS_TRAP_SC_RFI | INSTR_CLASS_SIM_SYNC | INSTR_CLASS_SPR_MOVE |
                               INSTR_CLASS_BARRIER | INSTR_CLASS_TRANSLATION | INSTR_CLASS_POWER |
                               INSTR_CLASS_RESERVE | INSTR_CLASS_MULTIPLE | INSTR_CLASS_STRING | INSTR_CLASS_DCBZ;

constexpr uint32_t kLoopRefused =
    INSTR_LOOP_MAY_STOP | INSTR_LOOP_CHANGES_FLOW | INSTR_LOOP_BY_FIELDS;

// The page entry of the data map the run walks for the map's key of `ea`
// (the fetch side's mask and offset applied, as emat_add keys every page),
// as the trampoline's lookups walk it; none when a link is missing.
const emat_page* Data_Page(const ThreadState* t, uint64_t ea) {
  const uint64_t key = (ea & t->jit.fetch_mask) | t->jit.fetch_offset;
  const char* bias = emat_get_bias();
  const auto* first = reinterpret_cast<const uint64_t*>(t->jit.data_table);
  if (!first || !bias) return nullptr;
  const uint64_t second = first[key >> 46];
  if (!second) return nullptr;
  const uint64_t segment = reinterpret_cast<const uint64_t*>(bias + second)[(key >> 28) & 0x3FFFF];
  if (!segment) return nullptr;
  return reinterpret_cast<const emat_page*>(bias + segment) + ((key >> 12) & (EMAT_SEGMENT_PAGES - 1));
}

// The access of a load or store form: its effective address from the
// registers as the routine forms it, aligned down for the vector forms,
// within one page, on a page of RAM the data map holds for the kind; for a
// store, a page without translated code (the slow path's store drops the
// translations of the page it writes). 0 when it is; else the exit that
// leaves it to the slow path: read or write when the map lacks the page
// for the kind (the slow path's access then adds it, as after a translated
// access's exit), unknown otherwise.
template <uint32_t Kind>
[[gnu::always_inline]] inline uint32_t Access_Exit(ThreadState* t, const InstrInfo* info, uint32_t word,
                                                  bool m64, uint64_t* at, char** host_at) {
  const uint32_t op = word >> 26;
  const uint32_t ra = (word >> 16) & 31;
  uint64_t ea = ra ? t->GPR[ra].value : 0;
  if (op == 31)
    ea += t->GPR[(word >> 11) & 31].value;
  else if (op == 58 || op == 62)
    ea += static_cast<uint64_t>(static_cast<int64_t>(static_cast<int16_t>(word & 0xFFFC)));
  else
    ea += static_cast<uint64_t>(static_cast<int64_t>(static_cast<int16_t>(word & 0xFFFF)));
  if (!m64) ea &= 0xFFFFFFFFull;
  const uint64_t size = info->data_size;
  if (size == 0 || size > 16) return EXIT_UNKNOWN;
  if (info->class_bits & INSTR_CLASS_VECTOR) ea &= ~(size - 1);
  if ((ea & 0xFFF) + size > 0x1000) return EXIT_UNKNOWN;
  *at = ea;
  if constexpr ((Kind & KIND_LOAD) != 0) {
    // A page the run's loads reached is in its lookup cache (which is
    // emptied whenever the maps may have changed): no walk. A page the walk
    // finds goes into the cache as the run's load routine puts it there.
    auto& entry = t->jit.lookup_cache[0][(ea >> 12) & 0xF];
    const uint64_t key = ea & ~0xFFFull;
    if (entry.key == key) {
      *host_at = reinterpret_cast<char*>(m64 ? entry.host + ea : entry.host + (ea & 0xFFF));
      return 0;
    }
    const emat_page* page = Data_Page(t, ea);
    if (!page || !page->load) return EXIT_READ;
    *host_at = emat_get_bias() + page->load + (ea & 0xFFF);
    // (Only while the routine is one that fills the cache: not the checks
    // of memory triggers, nor the immediate exit.)
    const uint64_t routine = t->jit.load_routine;
    if (routine == jit_trampoline(JIT_LOAD64) || routine == jit_trampoline(JIT_LOAD64_KEYED) ||
        routine == jit_trampoline(JIT_LOAD32) || routine == jit_trampoline(JIT_LOAD32_KEYED)) {
      // A 64-bit-mode entry holds the host page less its key (translate_loadstore.cpp).
      const auto host = reinterpret_cast<uint64_t>(emat_get_bias() + page->load);
      entry.key = key;
      entry.host = m64 ? host - key : host;
    }
    return 0;
  }
  const emat_page* page = Data_Page(t, ea);
  const auto* frame = page ? emat_target<frame_s>(page->store) : nullptr;
  if (!frame || !frame->host_page_link || frame->code32 || frame->code64) return EXIT_WRITE;
  *host_at = emat_target<char>(frame->host_page_link) + (ea & 0xFFF);
  return 0;
}

uint32_t Refuse(ThreadState* t, uint32_t crack, uint32_t reason) {
  t->jit.unknown_crack = static_cast<int32_t>(crack);
  return reason;
}

// The byte-reversed loads and stores, whose access the registers kind makes
// itself (its number in the kind's value bits), each known by its routine
// and sized by its number: 2, 4 or 8 bytes.
enum Reversed_Access : uint32_t {
  REVERSED_NONE,
  REVERSED_HALF,
  REVERSED_WORD,
  REVERSED_DOUBLE,
  REVERSED_COUNT,
};
constexpr Semantic_Fn kReversedLoads[REVERSED_COUNT] = {nullptr, semantic_lhbrx, semantic_lwbrx, semantic_ldbrx};
constexpr Semantic_Fn kReversedStores[REVERSED_COUNT] = {nullptr, semantic_sthbrx, semantic_stwbrx, semantic_stdbrx};

uint32_t Reversed_Of(const InstrInfo* info, bool store) {
  const Semantic_Fn* routines = store ? kReversedStores : kReversedLoads;
  for (uint32_t n = REVERSED_NONE + 1; n < REVERSED_COUNT; ++n)
    if (info->semantic == routines[n] && info->data_size == 1u << n) return n;
  return REVERSED_NONE;
}

// A quadword load's or store's bytes between vT and the host page, and
// their count in the statistics.
template <bool Store>
[[gnu::always_inline]] inline void Move_Quadword(ThreadState* t, uint32_t word, char* host) {
  Reg128& v = t->VMX[(word >> 21) & 31];
  if constexpr (Store) {
    guest::st64(host, v.value[0]);
    guest::st64(host + 8, v.value[1]);
    LS_Count_Bytes(t, PPCSTAT_BYTES_WRITTEN, 16);
  } else {
    v.value[0] = guest::ld64(host);
    v.value[1] = guest::ld64(host + 8);
    LS_Count_Bytes(t, PPCSTAT_BYTES_READ, 16);
  }
}

}  // namespace

uint32_t jit_in_place_kind(const InstrInfo* info) {
  if (!info || !info->semantic || (info->loop_bits & kLoopRefused) || (info->class_bits & kOwnRules)) return 0;
  const uint32_t cls = info->class_bits;
  uint32_t kind;
  if (cls & INSTR_CLASS_VECTOR)
    kind = KIND_VECTOR;
  else if (cls & INSTR_CLASS_FP)
    kind = KIND_FP;
  else if (info->loop_bits & (INSTR_LOOP_REGISTERS_ONLY | INSTR_LOOP_PLAIN_ACCESS))
    kind = KIND_REGISTERS;
  else
    return 0;
  const bool access = (cls & (INSTR_CLASS_LOAD | INSTR_CLASS_STORE)) && info->data_size > 0;
  if (kind == KIND_REGISTERS && (access != ((info->loop_bits & INSTR_LOOP_PLAIN_ACCESS) != 0))) return 0;
  if (access) kind |= (cls & INSTR_CLASS_STORE) ? KIND_STORE : KIND_LOAD;
  if (kind == (KIND_REGISTERS | KIND_LOAD) || kind == (KIND_REGISTERS | KIND_STORE))
    if (const uint32_t reversed = Reversed_Of(info, (kind & KIND_STORE) != 0)) return kind | reversed << KIND_VALUE_SHIFT;
  if (kind == KIND_VECTOR)
    for (uint32_t value = VALUE_NONE + 1; value < VALUE_COUNT; ++value)
      if (info->semantic == kValueRoutines[value]) return kind | value << KIND_VALUE_SHIFT;
  if ((kind & KIND_MASK) == KIND_VECTOR && access && info->data_size == 16 &&
      Quadword_Routine(info->semantic, (kind & KIND_STORE) != 0))
    return kind | VALUE_QUADWORD << KIND_VALUE_SHIFT;
  return kind;
}

namespace {

// The routine's closing PC step for the instruction at `pc` (the MSR read
// plainly: no trigger on it).
[[gnu::always_inline]] inline void Step_PC(ThreadState* t, const ProcessorState* p, uint64_t pc, bool m64) {
  const uint64_t next = m64 || p->options[PROC_OPT_PC_STICKY] != 0 ? pc + 4 : (pc + 4) & 0xFFFFFFFFull;
  t->next_pc = next;
  t->PC.valid = 1;
  t->PC.value = next & Reg64_Mask(&t->PC);
  t->last_written_pc = t->PC.value;
}

// The in-place run of an instruction of one kind (the slot's, known when
// the slot was built): the tests and steps that the kind makes needless
// (the access of a form without one, the enabled states of another unit)
// are not there.
template <uint32_t Kind>
uint32_t Run_In_Place(ThreadState* t, uint64_t operands, uint64_t real_address, const InstrInfo* info, uint64_t) {
  constexpr bool kAccess = (Kind & (KIND_LOAD | KIND_STORE)) != 0;
  const auto word = static_cast<uint32_t>(operands);
  const auto crack = static_cast<uint32_t>(operands >> 32) & 0xFFFF;
  ProcessorState* p = t->processor;
  IOPDesc* r = t->iop;
  if ((t->watch & ~kUnwatched) || !p || !r || r->replay || r->exceptions || Decoder_Slot != Decoder_Lookup)
    return Refuse(t, crack, EXIT_UNKNOWN);
  // The slot's record is the decode of the word in the table of the
  // processor it was built for; a thread of a processor with a table of its
  // own decodes the word in that one.
  const InstrInfo* table = p->instruction_table;
  if (__builtin_expect(reinterpret_cast<uintptr_t>(info) - reinterpret_cast<uintptr_t>(table) >=
                           uintptr_t{InstrInfo_Static.count} * sizeof(InstrInfo),
                       0))
    info = &table[Decoder_Index_Cached(word)];
  if (!info->semantic) return Refuse(t, crack, EXIT_UNKNOWN);
  const uint64_t msr = t->MSR.value;
  if constexpr ((Kind & KIND_MASK) == KIND_FP) {
    if (!(msr & MSR_FP) || (msr & (MSR_FE0 | MSR_FE1))) return Refuse(t, crack, EXIT_UNKNOWN);
  } else if constexpr ((Kind & KIND_MASK) == KIND_VECTOR) {
    if (!(msr & MSR_VMX)) return Refuse(t, crack, EXIT_UNKNOWN);
  }
  const bool m64 = (msr & MSR_SF) != 0;
  const uint64_t pc = m64 ? t->jit.pc - 4 : (t->jit.pc - 4) & 0xFFFFFFFFull;
  constexpr uint32_t kValue = Kind >> KIND_VALUE_SHIFT;
  if constexpr (kValue != VALUE_NONE && !kAccess) {
    // The routine's steps without its record: the busy signal of its
    // availability check, vT, its count and the PC step; VSCR untouched.
    // Only while the routine would take its plain road (no register trace,
    // signature log or MSR trigger, no VMX or statistics trace) and the
    // record is still this instruction's.
    if (__builtin_expect(info->semantic == kValueRoutines[kValue] && IOPDesc_Plain_Access(r) &&
                             !t->MSR.trigger && DebugFlag_Level[DEBUG_VMX] <= 0 &&
                             DebugFlag_Level[DEBUG_PPC_STATS] <= 0,
                         1)) {
      const VMX_Vec vt = Vector_Value_Of<kValue>(t, word);
      r->word = word;
      r->info = info;
      r->info_kept = info;
      VMX_Count_Busy(t, r);
      Reg128& v = t->VMX[(word >> 21) & 31];
      v.value[0] = vt.half[0];
      v.value[1] = vt.half[1];
      PPCStats_Count_Instruction(r, VMX_Stat_Kind(r), 1, pc, 0);
      Step_PC(t, p, pc, m64);
      turbo_count_in_place(crack, t->jit.support_code);
      return 0;
    }
  }
  if constexpr (kAccess) {
    if (t->watch & WATCH_MEMORY_TRIGGER) return Refuse(t, crack, EXIT_UNKNOWN);
    uint64_t ea = 0;
    char* host = nullptr;
    if (const uint32_t reason = Access_Exit<Kind>(t, info, word, m64, &ea, &host)) return Refuse(t, crack, reason);
    if constexpr ((Kind & KIND_MASK) == KIND_VECTOR && kValue == VALUE_QUADWORD) {
      // The routine's plain quadword road on the host page the data map
      // holds: the busy signal, the bytes, their count and the access's,
      // the PC step. Only where the routine would take that road (no
      // register trace or read trigger, no VMX or statistics trace, and
      // for a store no reservation anywhere in the map and its gate idle).
      constexpr bool kStore = (Kind & KIND_STORE) != 0;
      const uint32_t ra = (word >> 16) & 31, rb = (word >> 11) & 31;
      const MemoryMap* map = t->mcm ? t->mcm->memory_map : nullptr;
      if (__builtin_expect(Quadword_Routine(info->semantic, kStore) && IOPDesc_Plain_Access(r) && !t->MSR.trigger &&
                               !t->GPR[ra].trigger && !t->GPR[rb].trigger && DebugFlag_Level[DEBUG_VMX] <= 0 &&
                               DebugFlag_Level[DEBUG_PPC_STATS] <= 0 && !r->probe_only && host &&
                               (!kStore || (map && map->reservations <= 0 && LS_Reservation_Gate_Idle(map))),
                           1)) {
        r->word = word;
        r->info = info;
        r->info_kept = info;
        r->data.origin_ea = ea;
        VMX_Count_Busy(t, r);
        Move_Quadword<kStore>(t, word, host);
        PPCStats_Count_Instruction(r, VMX_Stat_Kind(r), 8, pc, ea);
        Step_PC(t, p, pc, m64);
        turbo_count_in_place(crack, t->jit.support_code);
        return 0;
      }
    }
  }

  // The record as the instruction loop leaves it for the routine, with the
  // fetch of this instruction; the record's own fetch (the slow path's
  // translation of its last fetch page) is put back afterwards.
  const uint64_t fetch_ea = r->fetch.ea, fetch_ra = r->fetch.ra;
  const uint64_t saved_pc = t->PC.value;
  t->PC.value = pc;
  r->flags = 0;
  r->length = 4;
  r->data.size = 0xFFFF;
  r->data.size2 = 0xFFFF;
  r->msr_at_fetch = msr;
  r->fetch.ea = pc;
  r->fetch.ra = real_address;
  r->decode_flags[0] = r->decode_flags[1] = r->decode_flags[2] = 0;
  r->plain_ram = 0;
  r->word = word;
  r->info = info;
  r->info_kept = info;
  r->cycles = 0;
  int done;
  if constexpr (kAccess) {
    const uint64_t epoch = Translation_Epoch;
    // A store's page holds no translated code (Access_Exit): the plain
    // store road may serve it.
    if constexpr ((Kind & KIND_STORE) != 0) r->store_untranslated = 1;
    done = info->semantic(r);
    if constexpr ((Kind & KIND_STORE) != 0) r->store_untranslated = 0;
    // A translation the routine's access changed (a table walk that
    // replaced an entry) may be one the run's lookup cache copies.
    if (Translation_Epoch != epoch) jit_lookup_cache_clear(t);
  } else {
    // (A routine that reaches only registers walks no table.)
    done = info->semantic(r);
  }
  r->fetch.ea = fetch_ea;
  r->fetch.ra = fetch_ra;
  r->cycles = 0;
  if (done != 1 || r->exceptions) {
    // Raised before the routine changed anything (the classes above do
    // their checks first): the slow path runs the instruction again and
    // takes the interrupt.
    Exception_DiscardPending(r, 0);
    t->PC.value = saved_pc;
    return Refuse(t, crack, EXIT_UNKNOWN);
  }
  r->failure = nullptr;
  // Counted as the exit it replaces.
  turbo_count_in_place(crack, t->jit.support_code);
  return 0;
}

// A byte-reversed access of `Length` bytes at `host` with its byte count:
// rT's low bytes stored, or rT := the bytes zero-extended; without
// `reverse` the bytes move in guest order (ldbrx and stdbrx without the
// doubleword reversal option).
template <bool Store, int Length>
[[gnu::always_inline]] inline void Move_Reversed(ThreadState* t, char* host, Reg64& reg, bool reverse) {
  if constexpr (Store) {
    if (!reverse)
      guest::st(host, Length, reg.value);
    else if constexpr (Length == 2)
      guest::st16le(host, static_cast<uint16_t>(reg.value));
    else if constexpr (Length == 4)
      guest::st32le(host, static_cast<uint32_t>(reg.value));
    else
      guest::st64le(host, reg.value);
    LS_Count_Bytes(t, PPCSTAT_BYTES_WRITTEN, Length);
  } else {
    uint64_t value;
    if (!reverse)
      value = guest::ld(host, Length);
    else if constexpr (Length == 2)
      value = guest::ld16le(host);
    else if constexpr (Length == 4)
      value = guest::ld32le(host);
    else
      value = guest::ld64le(host);
    LS_Count_Bytes(t, PPCSTAT_BYTES_READ, Length);
    reg.value = value;
  }
}

// The in-place run of a byte-reversed load or store (Reversed_Access N):
// the plain road of its routine on the host page the run's data map holds,
// the bytes reversed through the guest endian layer. Only where the routine
// would take that road: the record not owned by the cycle-level core, no
// watcher of the thread, no register trace or statistics trace, no trigger
// record on the MSR or on the loaded register; the storage layer's tests of
// that road (LS_Plain_Road_State: the record neither replayed, probed nor
// renamed and taking no part in a reservation, hypervisor real mode without
// DABR, the alignment interrupt option, HID cache inhibition, the storage
// control's rules or an emat fill request, a machine in a mode whose RAM
// accesses take the short path); HID4's forced alignment of an access
// across 32 bytes; for a store, no reservation anywhere in the map and its
// gate idle. Anywhere else the
// routine runs as for any instruction of the kind (Run_In_Place).
template <uint32_t Kind>
uint32_t Run_Reversed(ThreadState* t, uint64_t operands, uint64_t real_address, const InstrInfo* info,
                      uint64_t budget) {
  constexpr uint32_t kPlain = Kind & ((1u << KIND_VALUE_SHIFT) - 1);
  constexpr bool kStore = (Kind & KIND_STORE) != 0;
  constexpr uint32_t kN = Kind >> KIND_VALUE_SHIFT;
  constexpr int kLength = 1 << kN;
  const auto word = static_cast<uint32_t>(operands);
  ProcessorState* p = t->processor;
  IOPDesc* r = t->iop;
  if (__builtin_expect(!(t->watch & ~kUnwatched) && p && r && !r->cycle_owned && !r->exceptions &&
                           Decoder_Slot == Decoder_Lookup &&
                           reinterpret_cast<uintptr_t>(info) - reinterpret_cast<uintptr_t>(p->instruction_table) <
                               uintptr_t{InstrInfo_Static.count} * sizeof(InstrInfo) &&
                           info->semantic == (kStore ? kReversedStores : kReversedLoads)[kN] &&
                           info->data_size == kLength && IOPDesc_Plain_Access(r) &&
                           DebugFlag_Level[DEBUG_PPC_STATS] <= 0 && !t->MSR.trigger &&
                           (kStore || !t->GPR[(word >> 21) & 31].trigger) && LS_Plain_Road_State(r, t, p),
                       1)) {
    const bool m64 = (t->MSR.value & MSR_SF) != 0;
    const auto crack = static_cast<uint32_t>(operands >> 32) & 0xFFFF;
    // (RA|0) + RB; a load whose page the run's lookup cache holds needs no
    // walk (Access_Exit's first step, for the X form).
    const uint32_t ra = (word >> 16) & 31;
    uint64_t ea = (ra ? t->GPR[ra].value : 0) + t->GPR[(word >> 11) & 31].value;
    if (!m64) ea &= 0xFFFFFFFFull;
    char* host = nullptr;
    const auto& entry = t->jit.lookup_cache[0][(ea >> 12) & 0xF];
    if (!kStore && (ea & 0xFFF) + kLength <= 0x1000 && entry.key == (ea & ~0xFFFull)) {
      host = reinterpret_cast<char*>(m64 ? entry.host + ea : entry.host + (ea & 0xFFF));
    } else if (const uint32_t reason = Access_Exit<kPlain>(t, info, word, m64, &ea, &host)) {
      return Refuse(t, crack, reason);
    }
    const MemoryMap* map = t->mcm->memory_map;
    if (__builtin_expect(host && !((p->HID4.value & HID4_FORCE_ALIGNMENT) && (ea & 31) + kLength > 32) &&
                             (!kStore || (map && map->reservations <= 0 && LS_Reservation_Gate_Idle(map))),
                         1)) {
      // ldbrx and stdbrx reverse only with the doubleword reversal option
      // (the routine moves the bytes as ldx and stdx do without it).
      const bool reverse = kN != REVERSED_DOUBLE || p->options[PROC_OPT_DOUBLE_BYTE_REVERSE_INSTS] ||
                           p->options[PROC_OPT_POWERPC_V207];
      const uint64_t pc = m64 ? t->jit.pc - 4 : (t->jit.pc - 4) & 0xFFFFFFFFull;
      r->word = word;
      r->info = info;
      r->info_kept = info;
      r->data.origin_ea = ea;
      Move_Reversed<kStore, kLength>(t, host, t->GPR[(word >> 21) & 31], reverse);
      PPCStats_Count_Instruction(r, kStore ? PS_DSTORE : PS_DLOAD, kLength, pc, ea);
      r->plain_ram = 1;
      Step_PC(t, p, pc, m64);
      turbo_count_in_place(crack, t->jit.support_code);
      return 0;
    }
  }
  return Run_In_Place<kPlain>(t, operands, real_address, info, budget);
}

using Runner = uint32_t (*)(ThreadState*, uint64_t, uint64_t, const InstrInfo*, uint64_t);

// An in-place run, after which the plain gates of the byte-reversed slots
// are shut if the instruction has brought a watcher the slots' plain road
// would not tell (their slots do not test the watch word).
template <Runner Run>
uint32_t Watched(ThreadState* t, uint64_t operands, uint64_t real_address, const InstrInfo* info, uint64_t budget) {
  const uint32_t result = Run(t, operands, real_address, info, budget);
  if (__builtin_expect((t->watch & ~kUnwatched) != 0, 0))
    for (auto& side : t->jit.reversed_gate) side[0] = side[1] = 0;
  return result;
}

// The runs of the byte-reversed loads and stores, by Reversed_Access.
template <uint32_t Access, uint32_t... N>
constexpr auto Reversed_Runners(std::integer_sequence<uint32_t, N...>) {
  return std::array<Runner, sizeof...(N)>{
      (N == REVERSED_NONE ? nullptr : Watched<Run_Reversed<KIND_REGISTERS | Access | N << KIND_VALUE_SHIFT>>)...};
}
constexpr auto kReversedLoadRunners = Reversed_Runners<KIND_LOAD>(std::make_integer_sequence<uint32_t, REVERSED_COUNT>());
constexpr auto kReversedStoreRunners =
    Reversed_Runners<KIND_STORE>(std::make_integer_sequence<uint32_t, REVERSED_COUNT>());

// The runs of the vector kind's computed instructions, by Vector_Value.
template <uint32_t... Value>
constexpr auto Value_Runners(std::integer_sequence<uint32_t, Value...>) {
  return std::array<Runner, sizeof...(Value)>{Watched<Run_In_Place<KIND_VECTOR | Value << KIND_VALUE_SHIFT>>...};
}
constexpr auto kValueRunners = Value_Runners(std::make_integer_sequence<uint32_t, VALUE_COUNT>());

// The run of each kind jit_in_place_kind gives (none for the others).
Runner Runner_Of(uint32_t kind) {
  if ((kind & ((1u << KIND_VALUE_SHIFT) - 1)) == KIND_VECTOR && (kind >> KIND_VALUE_SHIFT) != VALUE_NONE)
    return (kind >> KIND_VALUE_SHIFT) < VALUE_COUNT ? kValueRunners[kind >> KIND_VALUE_SHIFT] : nullptr;
  if ((kind & KIND_MASK) == KIND_REGISTERS && (kind >> KIND_VALUE_SHIFT) != 0) {
    const uint32_t n = kind >> KIND_VALUE_SHIFT;
    if (n >= REVERSED_COUNT) return nullptr;
    if ((kind & ((1u << KIND_VALUE_SHIFT) - 1)) == (KIND_REGISTERS | KIND_LOAD)) return kReversedLoadRunners[n];
    if ((kind & ((1u << KIND_VALUE_SHIFT) - 1)) == (KIND_REGISTERS | KIND_STORE)) return kReversedStoreRunners[n];
    return nullptr;
  }
  switch (kind) {
    case KIND_REGISTERS: return Watched<Run_In_Place<KIND_REGISTERS>>;
    case KIND_REGISTERS | KIND_LOAD: return Watched<Run_In_Place<KIND_REGISTERS | KIND_LOAD>>;
    case KIND_REGISTERS | KIND_STORE: return Watched<Run_In_Place<KIND_REGISTERS | KIND_STORE>>;
    case KIND_FP: return Watched<Run_In_Place<KIND_FP>>;
    case KIND_FP | KIND_LOAD: return Watched<Run_In_Place<KIND_FP | KIND_LOAD>>;
    case KIND_FP | KIND_STORE: return Watched<Run_In_Place<KIND_FP | KIND_STORE>>;
    case KIND_VECTOR: return Watched<Run_In_Place<KIND_VECTOR>>;
    case KIND_VECTOR | KIND_LOAD: return Watched<Run_In_Place<KIND_VECTOR | KIND_LOAD>>;
    case KIND_VECTOR | KIND_STORE: return Watched<Run_In_Place<KIND_VECTOR | KIND_STORE>>;
    case KIND_VECTOR | KIND_LOAD | VALUE_QUADWORD << KIND_VALUE_SHIFT:
      return Watched<Run_In_Place<KIND_VECTOR | KIND_LOAD | VALUE_QUADWORD << KIND_VALUE_SHIFT>>;
    case KIND_VECTOR | KIND_STORE | VALUE_QUADWORD << KIND_VALUE_SHIFT:
      return Watched<Run_In_Place<KIND_VECTOR | KIND_STORE | VALUE_QUADWORD << KIND_VALUE_SHIFT>>;
    default: return nullptr;
  }
}

}  // namespace

uint64_t jit_in_place_runner(uint32_t kind) { return reinterpret_cast<uint64_t>(Runner_Of(kind)); }

uint32_t jit_interpret(ThreadState* t, uint64_t operands, uint64_t real_address, const InstrInfo* info,
                       uint64_t budget) {
  const Runner run = Runner_Of(static_cast<uint32_t>(operands >> 48));
  if (!run) return Refuse(t, static_cast<uint32_t>(operands >> 32) & 0xFFFF, EXIT_UNKNOWN);
  return run(t, operands, real_address, info, budget);
}

// ---- The plain vector road. While the plain table of the run is its
// processor's, a slot of a computed vector instruction or of a quadword
// load or store (its watch word clear of all but the unwatched bits and
// MSR[VEC] set, which the slot tests itself) takes the routine's plain
// steps without the in-place run's checks: everything they test that only
// a command changes (the record's replay, rename and exception state, the
// decoder, the traces, the statistics record, the busy signal) was tested
// when the run was entered.

namespace {
// The table of the run being made (one run at a time makes translated
// code run, as its statistics are counted).
uint64_t g_vector_table = 0;
// The map's count of active reservations, or a count that stays 1.
int32_t g_no_map_reservations = 1;
int32_t* g_vector_reservations = &g_no_map_reservations;
}  // namespace

void jit_vector_plain_enter(const ThreadState* t) {
  const ProcessorState* p = t->processor;
  const IOPDesc* r = t->iop;
  const MCM* mcm = t->mcm;
  g_vector_table = 0;
  g_vector_reservations = mcm && mcm->memory_map ? &mcm->memory_map->reservations : &g_no_map_reservations;
  if (!p || !p->instruction_table || !r || !LS_Plain_Record_Free(r) || r->exceptions || !IOPDesc_Plain_Access(r) ||
      Decoder_Slot != Decoder_Lookup || !t->stats || t->MSR.trigger || (mcm && mcm->perf_signals_attached) ||
      DebugFlag_Level[DEBUG_VMX] > 0 || DebugFlag_Level[DEBUG_PPC_STATS] > 0)
    return;
  g_vector_table = reinterpret_cast<uint64_t>(p->instruction_table);
}

const uint64_t* jit_vector_plain_gate() { return &g_vector_table; }
int32_t* const* jit_vector_plain_reservations() { return &g_vector_reservations; }

namespace {

// A computed instruction's plain step: vT (the slot counts it; the PC is
// the translated code's).
template <uint32_t Value>
uint32_t Plain_Value(ThreadState* t, uint64_t operands, const InstrInfo*) {
  const auto word = static_cast<uint32_t>(operands);
  const VMX_Vec vt = Vector_Value_Of<Value>(t, word);
  Reg128& v = t->VMX[(word >> 21) & 31];
  v.value[0] = vt.half[0];
  v.value[1] = vt.half[1];
  return 0;
}

// The host address of the quadword at `ea` (aligned) that a plain load or
// store may reach, or none: the page from the run's lookup cache of the
// side, else from the data map's walk, which puts it into the cache as the
// run's lookup routine of the side would (a store's page: one without
// translated code, as Access_Exit takes it).
template <bool Store>
[[gnu::always_inline]] inline char* Quadword_Host(ThreadState* t, uint64_t ea, bool m64) {
  auto& entry = t->jit.lookup_cache[Store ? 1 : 0][(ea >> 12) & 0xF];
  const uint64_t key = ea & ~0xFFFull;
  if (__builtin_expect(entry.key == key, 1))
    return reinterpret_cast<char*>(m64 ? entry.host + ea : entry.host + (ea & 0xFFF));
  const emat_page* page = Data_Page(t, ea);
  if (!page) return nullptr;
  char* host;
  if constexpr (Store) {
    const auto* frame = emat_target<frame_s>(page->store);
    if (!frame || !frame->host_page_link || frame->code32 || frame->code64) return nullptr;
    host = emat_target<char>(frame->host_page_link);
  } else {
    if (!page->load) return nullptr;
    host = emat_get_bias() + page->load;
  }
  const uint64_t routine = Store ? t->jit.store_routine : t->jit.load_routine;
  const bool fills = Store ? routine == jit_trampoline(JIT_STORE64) || routine == jit_trampoline(JIT_STORE64_KEYED) ||
                                 routine == jit_trampoline(JIT_STORE32) || routine == jit_trampoline(JIT_STORE32_KEYED)
                           : routine == jit_trampoline(JIT_LOAD64) || routine == jit_trampoline(JIT_LOAD64_KEYED) ||
                                 routine == jit_trampoline(JIT_LOAD32) || routine == jit_trampoline(JIT_LOAD32_KEYED);
  if (fills) {
    // A 64-bit-mode entry holds the host page less its key (translate_loadstore.cpp).
    const auto base = reinterpret_cast<uint64_t>(host);
    entry.key = key;
    entry.host = m64 ? base - key : base;
  }
  return host + (ea & 0xFFF);
}

// A quadword load's or store's plain steps on the host page the data map
// holds; 1, nothing changed, where the in-place run must decide (a read
// trigger on rA or rB, a probe, a store while a reservation may be
// anywhere in the map, a page the access may not reach this way).
template <bool Store>
uint32_t Plain_Quadword(ThreadState* t, uint64_t operands, const InstrInfo* info) {
  const auto word = static_cast<uint32_t>(operands);
  const uint32_t ra = (word >> 16) & 31, rb = (word >> 11) & 31;
  IOPDesc* r = t->iop;
  if (r->probe_only || t->GPR[ra].trigger || t->GPR[rb].trigger) return 1;
  if constexpr (Store) {
    const MemoryMap* map = t->mcm ? t->mcm->memory_map : nullptr;
    if (!map || map->reservations > 0 || !LS_Reservation_Gate_Idle(map)) return 1;
  }
  // The routine's address: (rA|0) + rB, cut to 32 bits in 32-bit mode,
  // aligned down to the quadword.
  const bool m64 = (t->MSR.value & MSR_SF) != 0;
  uint64_t ea = (ra ? t->GPR[ra].value : 0) + t->GPR[rb].value;
  if (!m64) ea &= 0xFFFFFFFFull;
  ea &= ~uint64_t{15};
  char* host = Quadword_Host<Store>(t, ea, m64);
  if (!host) return 1;
  Move_Quadword<Store>(t, word, host);
  r->word = word;
  r->info = info;
  r->info_kept = info;
  r->data.origin_ea = ea;
  PPCStats_Count_Instruction(r, VMX_Stat_Kind_Of(info), 8, 0, ea);
  turbo_count_in_place(static_cast<uint32_t>(operands >> 32) & 0xFFFF, t->jit.support_code);
  return 0;
}

// A byte-reversed load's or store's plain steps (Reversed_Access N) where
// the slot's host code found the page missing from the run's lookup cache
// or the access not aligned to its length: the page from the cache or the
// data map's walk (which fills the cache), the bytes reversed (the slot
// runs this only while they are), rT's new value zero-extended, the counts
// of the routine (a misaligned access's too) and of the unknown exit. 1,
// nothing changed, where the in-place run must decide (a page the map
// lacks or may not serve this way, an access across pages). The slot has
// tested the rest: the plain gate (for a load, no trigger record on any
// GPR), the watch word, for a store no active reservation.
template <uint32_t N, bool Store>
uint32_t Plain_Reversed(ThreadState* t, uint64_t operands, const InstrInfo*) {
  constexpr int kLength = 1 << N;
  const auto word = static_cast<uint32_t>(operands);
  const bool m64 = (t->MSR.value & MSR_SF) != 0;
  const uint32_t ra = (word >> 16) & 31;
  uint64_t ea = (ra ? t->GPR[ra].value : 0) + t->GPR[(word >> 11) & 31].value;
  if (!m64) ea &= 0xFFFFFFFFull;
  if ((ea & 0xFFF) + kLength > 0x1000) return 1;
  char* host = Quadword_Host<Store>(t, ea, m64);
  if (!host) return 1;
  Move_Reversed<Store, kLength>(t, host, t->GPR[(word >> 21) & 31], true);
  PPCStats_Count_Instruction(t->iop, Store ? PS_DSTORE : PS_DLOAD, kLength, 0, ea);
  turbo_count_in_place(static_cast<uint32_t>(operands >> 32) & 0xFFFF, t->jit.support_code);
  return 0;
}

using Plain_Runner = uint32_t (*)(ThreadState*, uint64_t, const InstrInfo*);

template <uint32_t Value>
constexpr Plain_Runner Plain_Value_Runner() {
  if constexpr (Value == VALUE_NONE)
    return nullptr;
  else
    return Plain_Value<Value>;
}
template <uint32_t... Value>
constexpr auto Plain_Value_Runners(std::integer_sequence<uint32_t, Value...>) {
  return std::array<Plain_Runner, sizeof...(Value)>{Plain_Value_Runner<Value>()...};
}
constexpr auto kPlainValueRunners = Plain_Value_Runners(std::make_integer_sequence<uint32_t, VALUE_COUNT>());

}  // namespace

uint64_t jit_vector_plain_runner(uint32_t kind) {
  const uint32_t value = kind >> KIND_VALUE_SHIFT;
  switch (kind & ((1u << KIND_VALUE_SHIFT) - 1)) {
    case KIND_VECTOR:
      return value != VALUE_NONE && value < VALUE_COUNT ? reinterpret_cast<uint64_t>(kPlainValueRunners[value]) : 0;
    case KIND_VECTOR | KIND_LOAD:
      return value == VALUE_QUADWORD ? reinterpret_cast<uint64_t>(&Plain_Quadword<false>) : 0;
    case KIND_VECTOR | KIND_STORE:
      return value == VALUE_QUADWORD ? reinterpret_cast<uint64_t>(&Plain_Quadword<true>) : 0;
    default:
      return 0;
  }
}

uint32_t jit_vector_inline_form(uint32_t kind) {
  if (kind == (KIND_VECTOR | KIND_LOAD | VALUE_QUADWORD << KIND_VALUE_SHIFT)) return JIT_VECTOR_LOAD_QUADWORD;
  if (kind == (KIND_VECTOR | KIND_STORE | VALUE_QUADWORD << KIND_VALUE_SHIFT)) return JIT_VECTOR_STORE_QUADWORD;
  if ((kind & ((1u << KIND_VALUE_SHIFT) - 1)) != KIND_VECTOR) return JIT_VECTOR_CALL;
  switch (kind >> KIND_VALUE_SHIFT) {
    case VALUE_VAND: return JIT_VECTOR_AND;
    case VALUE_VOR: return JIT_VECTOR_OR;
    case VALUE_VXOR: return JIT_VECTOR_XOR;
    case VALUE_VADDUWM: return JIT_VECTOR_ADD_WORDS;
    default: return JIT_VECTOR_CALL;
  }
}

// ---- The plain road of the byte-reversed loads and stores. While the
// run's plain gate of the kind is its processor's table, a slot of lhbrx,
// lwbrx, sthbrx or stwbrx (of ldbrx or stdbrx: their own gate, open only
// while they reverse) takes the routine's plain steps in host code, its
// watch word clear of all but the unwatched bits and, for a store, no
// reservation active in the map. Everything the gate tests holds for the whole run: only a
// command or an instruction that leaves translated code changes it (mtspr
// of DABR, HID4 and LPCR, mtmsrd and rfid exit; the options, traces,
// decoder, statistics record and trigger records are the commands'), and
// each pass of the run tests it again on entry. The loads' gates are shut
// while any GPR has a trigger record: a load's write of rT would fire it;
// the stores' while a reservation is active in the map, and by the larx
// callout that makes one (jit_reversed_stores_shut): no larx runs in place.
// All of them are shut while the watch word has a bit an in-place run does
// not leave alone: tested on entry, and again after each in-place run (the
// only code of a pass that might change the word without leaving it), so
// that the slots need not test the word themselves.

namespace {
bool Any_Gpr_Trigger(const ThreadState* t) {
  for (const Reg64& reg : t->GPR)
    if (reg.trigger) return true;
  return false;
}

// The instruction tables seen, numbered from 1 by their place here.
std::vector<const InstrInfo*> g_reversed_tables;
}  // namespace

uint32_t jit_reversed_table_number(const InstrInfo* table) {
  for (size_t i = 0; i < g_reversed_tables.size(); ++i)
    if (g_reversed_tables[i] == table) return static_cast<uint32_t>(i + 1);
  g_reversed_tables.push_back(table);
  return static_cast<uint32_t>(g_reversed_tables.size());
}

void jit_reversed_plain_enter(ThreadState* t) {
  const ProcessorState* p = t->processor;
  const IOPDesc* r = t->iop;
  for (auto& side : t->jit.reversed_gate) side[0] = side[1] = 0;
  // The in-place run's tests of the record, the decoder, the traces and
  // the statistics; HID4's forced alignment (which would need each
  // access's address); the storage layer's tests of its plain road; the
  // map's reservation gate idle, as the run's inline stores take it.
  if (!p || !p->instruction_table || !r || r->exceptions || r->cycle_owned || !IOPDesc_Plain_Access(r) ||
      Decoder_Slot != Decoder_Lookup || !t->stats || t->MSR.trigger || DebugFlag_Level[DEBUG_PPC_STATS] > 0 ||
      (p->HID4.value & HID4_FORCE_ALIGNMENT) || (t->watch & ~kUnwatched) || !LS_Plain_Road_State(r, t, p) ||
      !LS_Reservation_Gate_Idle(t->mcm->memory_map))
    return;
  const uint32_t table = jit_reversed_table_number(p->instruction_table);
  const bool doubles = p->options[PROC_OPT_DOUBLE_BYTE_REVERSE_INSTS] || p->options[PROC_OPT_POWERPC_V207];
  const bool loads = !Any_Gpr_Trigger(t);
  const MemoryMap* map = t->mcm ? t->mcm->memory_map : nullptr;
  const bool stores = map && map->reservations <= 0;
  for (const int store : {0, 1}) {
    if (store ? !stores : !loads) continue;
    t->jit.reversed_gate[store][0] = table;
    if (doubles) t->jit.reversed_gate[store][1] = table;
  }
}

void jit_reversed_stores_shut(ThreadState* t) { t->jit.reversed_gate[1][0] = t->jit.reversed_gate[1][1] = 0; }

uint32_t jit_reversed_length(uint32_t kind, bool* store) {
  const uint32_t n = kind >> KIND_VALUE_SHIFT;
  const uint32_t low = kind & ((1u << KIND_VALUE_SHIFT) - 1);
  if (n == REVERSED_NONE || n >= REVERSED_COUNT) return 0;
  if (low != (KIND_REGISTERS | KIND_LOAD) && low != (KIND_REGISTERS | KIND_STORE)) return 0;
  *store = low == (KIND_REGISTERS | KIND_STORE);
  return 1u << n;
}

uint64_t jit_reversed_plain_runner(uint32_t kind) {
  bool store = false;
  switch (jit_reversed_length(kind, &store)) {
    case 2: return reinterpret_cast<uint64_t>(store ? &Plain_Reversed<REVERSED_HALF, true> : &Plain_Reversed<REVERSED_HALF, false>);
    case 4: return reinterpret_cast<uint64_t>(store ? &Plain_Reversed<REVERSED_WORD, true> : &Plain_Reversed<REVERSED_WORD, false>);
    case 8:
      return reinterpret_cast<uint64_t>(store ? &Plain_Reversed<REVERSED_DOUBLE, true> : &Plain_Reversed<REVERSED_DOUBLE, false>);
    default: return 0;
  }
}
