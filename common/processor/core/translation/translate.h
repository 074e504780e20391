// Address translation: one entry, Address_Translate, turns the EA of a
// storage access (an instruction's fetch or data access, or a record of the
// caller's) into an RA with its storage attributes, or schedules the
// interrupt the architecture requires. A fast path applies the breakpoint,
// alignment and memory-trigger rules, then real mode or the ERAT, and on an
// ERAT miss finds the segment in the SLB; the slow path looks the TLB up,
// searches the hashed page table, checks protection, updates R/C and
// refills TLB and ERAT. The access rules both paths apply (protection,
// cache-inhibited, page crossing, replacement class, HID forcing) are here
// too.
#pragma once

#include <cstdint>

#include "common/machines/machine/generic_machine.h"
#include "common/mmdevice/maps/memory_map.h"
#include "common/processor/core/decode/iopdesc.h"
#include "common/processor/core/mcm.h"
#include "common/processor/core/registers/msr.h"
#include "common/processor/core/processor.h"
#include "common/processor/core/registers/reg_trigger.h"
#include "common/tcl/core/triggers.h"
#include "common/utils/debug_flags.h"

struct MCM;
struct ThreadState;
struct IOPDesc;
struct MemAccess;
struct SLB_Entry;

// Flags of a translation.
enum : uint32_t {
  XLATE_NOSIDEEFFECT = 0x1,  // no R/C update, no refills, no map fill, no cache-inhibited rules
  XLATE_NOEXCEPTION = 0x2,   // no interrupt for breakpoint, real-mode, segment, page or protection faults
  XLATE_NOPROTECTION = 0x4,  // no guarded/no-execute fetch check, no page-protection check
};

// The flag words the storage layer passes beside the named bits.
enum : int {
  XLATE_FLAGS_NONE = 0,
  ADDRESS_TRANSLATE_DATA_NOEXCEPTION = XLATE_NOEXCEPTION,
  ADDRESS_TRANSLATE_DATA_NOSIDEEFFECT_NOEXCEPTION = XLATE_NOEXCEPTION | XLATE_NOSIDEEFFECT,
  XLATE_SPLIT_RETRANSLATE = 16,        // inside a page-crossing split, taking exceptions
  XLATE_SPLIT_RETRANSLATE_QUIET = 19,  // the same without exceptions and side effects
};

// Statuses.
enum : int {
  XLATE_OK = 0,           // translated, within one page
  XLATE_FAULT = 1,        // not translated (interrupt scheduled or due, trigger stop, size mismatch)
  XLATE_CROSSES = 2,      // translated; the access crosses into a mapped second page (POWERPC_V2)
  XLATE_CYCLE_MISS = 5,   // a cycle-level record's miss: the core services it and translates again
  XLATE_CONTINUE = 7,     // between the two paths only: the SLB entry was found
};

// The processor's real-mode-offset limit for (LPCR >> 26) AND 7.
extern const uint64_t real_mode_limit_table[8];

int Address_Translate(MCM* mcm, int flags, ThreadState* thread, IOPDesc* record, MemAccess* access);
// The record's data access translated as a Store, with or without
// exceptions (without: flags 3 and the pending exceptions discarded).
// Inline below: the stores' common case takes the short road.
[[gnu::always_inline]] inline int ADDRESS_TRANSLATE_DATA(IOPDesc* record, int with_exceptions);
int ADDRESS_TRANSLATE_DATA_Full(IOPDesc* record, int with_exceptions);
// 0 with *address replaced by the real address; 1 when the real-mode rules
// refuse the address (nothing is scheduled).
int Real_Mode_Translate(ThreadState* thread, IOPDesc* record, uint64_t* address);
uint64_t Real_Mode_Limit(ThreadState* thread, IOPDesc* record);
// The thread's SLB entry for the EA's 256 MB segment, or none.
SLB_Entry* PPC_MMU_Search_SLB(ThreadState* thread, uint64_t ea, MemAccess* access);
// The replacement hint of a TLB miss into the thread's TLB_index_hint
// (write mask, written mark, write triggers; deferred while replaying).
void Write_TLB_Index_Hint(IOPDesc* record, uint64_t value);
// Registers the statistics event "tlb-miss" (once, at start-up).
void Register_TLB_Miss_Event();
// May the access be made, and at which RA, without any side effect: 1 with
// the RA set, 0 not.
int Address_Translate_Probe(IOPDesc* record, MemAccess* access);

// ---- Access rules.

// One mask per access kind 0..6; bit `index` set: allowed.
extern const uint64_t page_protection_table[7];
int Check_Page_Protection(IOPDesc* record, MemAccess* access);
int Schedule_Protection_Fault(IOPDesc* record, MemAccess* access, uint32_t flags);
// 1 when an interrupt was scheduled, 0 when the access may go on.
int Check_Cache_Inhibited_Access(ThreadState* thread, MemAccess* access, uint32_t wimg, uint32_t flags);
void Apply_HID_Cache_Inhibit(IOPDesc* record, MemAccess* access);

// ---------------------------------------------------------------------------
// Steps the short road shares with the full one.

namespace xlate_road {

[[gnu::always_inline]] inline uint32_t Class_Of(const IOPDesc* record) {
  return record && record->info ? record->info->class_bits : 0;
}

inline bool Misaligned(int align_unit, int length, uint64_t ea) {
  const int unit = align_unit == -1 ? length : align_unit;
  return unit > 0 && ((static_cast<uint64_t>(unit) - 1) & ea) != 0;
}
inline bool Misaligned(const MemAccess* access, uint64_t ea) {
  return Misaligned(access->align_unit, access->length, ea);
}

inline uint64_t Real_Mask(const ThreadState* t) {
  return t->processor && t->processor->real_mode_address_mask ? t->processor->real_mode_address_mask : ~0ull;
}

// The OR of the class ids of the side's range records that match.
[[gnu::always_inline]] inline uint32_t Replacement_Class(const ThreadState* t, int kind, uint32_t mode,
                                                            uint64_t address) {
  const int side = kind == MEM_ACCESS_FETCH ? 0 : 1;
  if (!t->rsr_flag1[side][0] && !t->rsr_flag1[side][1]) return 0;  // no range record in use
  uint32_t cls = 0;
  for (int i = 0; i < 2; ++i) {
    if (!t->rsr_flag1[side][i] || t->rsr_flag2[side][i] != mode) continue;
    const uint64_t mask = t->rmr_copy[side][i] | 0xFFFFFFFF00000000ull;
    if ((mask & address) == t->rsr_base[side][i]) cls |= t->cidr_class[side][i];
  }
  return cls;
}

}  // namespace xlate_road

// Not a status: the short road gives way to the full one.
constexpr int XLATE_SHORT_ROAD_DECLINED = -1;

// ---------------------------------------------------------------------------
// The short road: a load or store of an instruction in hypervisor real mode.
// Address_Translate takes it first; the hot load and store roads inline it.
// It is the real-mode path for the case where every step that could trace,
// fire a register trigger, match a breakpoint, run a memory trigger, refuse
// the access or call the device layer finds nothing to do; it reads the same
// values the full road reads and leaves the same access record. Everything
// it depends on is read afresh on every access, so nothing can go stale.
// Any other case returns XLATE_SHORT_ROAD_DECLINED before anything is
// written, and the full road (Address_Translate) runs from the start.

// What the short road leaves in the access record.
struct Short_Road_Plan {
  uint64_t ea;  // the EA as translation used it
  uint64_t ra;
  uint32_t wimg;
  uint32_t ac_attrs;
  uint8_t prot;
  bool rmsc;  // the storage control ran: prot, large_page and entry_byte are set too
};

// True when a register the short roads read has a trigger record: MSR,
// DABR, IABR, HRMOR, LPCR and HID6, with `hid` the trigger of the HID the
// road reads beside them (HID4 for data, HID1 for fetches).
[[gnu::always_inline]] inline bool Short_Road_Read_Triggers(const ThreadState* t, const ProcessorState* p,
                                                            const Reg_Trigger_Desc* hid) {
  return (reinterpret_cast<uintptr_t>(t->MSR.trigger) | reinterpret_cast<uintptr_t>(t->DABR.trigger) |
          reinterpret_cast<uintptr_t>(t->IABR.trigger) | reinterpret_cast<uintptr_t>(p->HRMOR.trigger) |
          reinterpret_cast<uintptr_t>(t->LPCR.trigger) | reinterpret_cast<uintptr_t>(hid) |
          reinterpret_cast<uintptr_t>(p->HID6.trigger)) != 0;
}

// The steps of hypervisor real mode that the short roads of data accesses
// and of fetches share, from the EA as translation uses it and the WIMG
// bits that Apply_HID_Cache_Inhibit gives: Real_Mode_Translate, the M bit,
// the storage control with its cache-inhibited and protection rules, and the
// device page of a thread that runs ahead of time. True with *plan filled;
// false when the full road must run.
template <bool Fetch>
[[gnu::always_inline]] inline bool Short_Road_Real_Mode(ThreadState* t, const ProcessorState* p, uint64_t msr,
                                                        int kind, uint64_t ea, uint32_t wimg, Short_Road_Plan* plan) {
  using namespace xlate_road;
  // Real_Mode_Translate in hypervisor state.
  uint64_t ra = (ea >> 63) ? ea & 0x0FFFFFFFFFFFFFFFull : ea | p->HRMOR.value;
  ra &= p->real_mode_address_mask ? p->real_mode_address_mask : ~0ull;

  // The M bit, then the storage control.
  if (p->options[PROC_OPT_WIMG_M_BIT_SUPPORTED]) wimg |= MEM_WIMG_M;
  const bool rmsc = p->options[PROC_OPT_RMSC_EXISTS] != 0;
  uint8_t prot = 0;
  if (rmsc) {
    const bool pr = (msr & MSR_PR) != 0;
    if (!pr) {
      prot = 10;
    } else {
      const uint64_t lpcr = t->LPCR.value;
      const bool below = (ea & Real_Mask(t)) < real_mode_limit_table[(lpcr >> 26) & 7];
      prot = (lpcr & 0x4) && below ? 6 : 4;
    }
    const uint64_t n = (p->HID6.value >> 34) & 15;
    if (!Sim_StandaloneApp && (n == 0 || ra >= (1ull << (n + 27)))) {
      wimg |= MEM_WIMG_G;
      if (!Fetch && (t->LPCR.value & 0x2)) wimg |= MEM_WIMG_I;
    }
    // Check_Cache_Inhibited_Access has rules only for inhibited storage
    // (and none for fetches).
    if (!Fetch && (wimg & MEM_WIMG_I)) return false;
    // Check_Page_Protection.
    const unsigned index = (prot & 15u) | (pr ? 16u : 0u) | (p->options[PROC_OPT_PP_IS_3_BITS] ? (prot & 32u) : 0u);
    if (!((page_protection_table[kind] >> index) & 1)) return false;
  } else if (!Sim_StandaloneApp) {
    wimg |= MEM_WIMG_G;
  }

  // A device page reached while the thread runs ahead of time: the full
  // road brings the time up to date. A page the RAM cache holds is no device.
  if (t->chunk_flag && t->memory_client) {
    MCM* mcm = t->memory_client->mcm;
    if (!mcm || !MemMap_Cached_Ram(mcm->memory_map, ra & ~0xFFFull, 8)) return false;
  }

  plan->ea = ea;
  plan->ra = ra;
  plan->wimg = wimg;
  plan->ac_attrs = Replacement_Class(t, kind, 0, ra);
  plan->prot = prot;
  plan->rmsc = rmsc;
  return true;
}

// The short road's tests of data accesses that depend neither on the
// instruction nor on its address: no emat fill request, hypervisor real
// mode, the DABR not enabled (the IABR never matches a data access).
[[gnu::always_inline]] inline bool Short_Road_Data_State(const ThreadState* t, uint64_t msr) {
  return !t->emat_fill_request && (msr & (MSR_DR | MSR_HV)) == MSR_HV && !(t->DABR.value & 3);
}

// Short_Road_Real_Mode surely plans a plain access for any address of RAM
// (what it refuses depends only on the state tested here): no cache
// inhibition by HID4, and under the storage control privileged state
// without LPCR's inhibition of the storage beyond the real-mode limit
// (the stand-alone application has none).
[[gnu::always_inline]] inline bool Short_Road_Real_Mode_Plain(const ThreadState* t, const ProcessorState* p,
                                                              uint64_t msr) {
  if (p->options[PROC_OPT_HID_CACHE_INHIBIT] && ((p->HID4.value >> 44) & 3) == 1) return false;
  return !p->options[PROC_OPT_RMSC_EXISTS] || (!(msr & MSR_PR) && (Sim_StandaloneApp || !(t->LPCR.value & 2)));
}

// The short road's tests and results, with nothing written: true with *plan
// filled when it takes an access of `kind` at `access_ea` of `access_length`
// bytes with alignment unit `align_unit` (the access record's fields) for an
// instruction of classes `cls` (xlate_road::Class_Of(record); a caller that
// has refused some classes itself may pass the rest). Callers that know the
// access before they build its record test with this, and write it with
// Short_Road_Apply only once everything else of theirs holds. A record the
// cycle-level core owns is refused unless `cycle_owned_ok` (its caller then
// tells the core the status, as the full road does).
[[gnu::always_inline]] inline bool Address_Translate_Short_Road_Plan(int flags, ThreadState* t,
                                                                      const IOPDesc* record, uint32_t cls, int kind,
                                                                      uint64_t access_ea, int access_length,
                                                                      int align_unit, Short_Road_Plan* plan,
                                                                      bool cycle_owned_ok = false) {
  using namespace xlate_road;
  if (flags != 0 || !t || !record || record->thread != t || (record->cycle_owned && !cycle_owned_ok)) return false;
  if (kind != MEM_ACCESS_LOAD && kind != MEM_ACCESS_STORE) return false;
  ProcessorState* p = t->processor;
  if (!p) return false;
  // Nothing watches the thread's storage accesses: no trace of the path or
  // of its register reads, no enabled register trigger, no memory trigger.
  if (t->watch & (kind == MEM_ACCESS_STORE ? IOP_Store_Watchers(record) : WATCH_OF_LOAD)) return false;
  const uint64_t msr = t->MSR.value;
  if (!Short_Road_Data_State(t, msr)) return false;
  // Read triggers of the registers the road reads (MSR, DABR, IABR, HRMOR,
  // and LPCR, HID4, HID6 when the options make it read them). A register
  // with a trigger record does nothing more on a read than return its value
  // while no trigger is enabled anywhere, unless the record is replayed
  // (which defers the firing).
  if (__builtin_expect(record->replay, 0)) {
    if (Short_Road_Read_Triggers(t, p, p->HID4.trigger)) return false;
  }

  const uint64_t ea = (msr & MSR_SF) ? access_ea : access_ea & 0xFFFFFFFFull;
  // The alignment rules of table A: only larx/stcx, multiples and
  // floating-point accesses are concerned.
  if (cls & (INSTR_CLASS_MULTIPLE | INSTR_CLASS_RESERVE)) return false;
  if ((cls & INSTR_CLASS_FP) && ((ea & 3) != 0 || p->options[PROC_OPT_FP_WORD_VENDRY_ALIGNED])) return false;
  // Load/store quad alignment and the page crossing of Page_Crossing.
  if ((cls & 0x2000000) && Misaligned(align_unit, access_length, ea)) return false;
  const uint64_t length = access_length > 0 ? static_cast<uint64_t>(access_length) : 1;
  if (((ea ^ (ea + length - 1)) >> 12) != 0) return false;

  // Apply_HID_Cache_Inhibit.
  uint32_t wimg = (cls & 0x4000000) ? MEM_WIMG_I | MEM_WIMG_G : 0;
  if (p->options[PROC_OPT_HID_CACHE_INHIBIT] && ((p->HID4.value >> 44) & 3) == 1) wimg |= MEM_WIMG_I;
  return Short_Road_Real_Mode<false>(t, p, msr, kind, ea, wimg, plan);
}

// The short road of a fetch in hypervisor real mode, as the one of loads
// and stores above: the real-mode path of the full road for the case where
// nothing traces, fires, matches a breakpoint, runs a memory trigger or
// refuses the fetch. True with *plan filled; nothing is written.
[[gnu::always_inline]] inline bool Address_Translate_Fetch_Short_Road_Plan(int flags, ThreadState* t,
                                                                            const IOPDesc* record,
                                                                            uint64_t access_ea, int access_length,
                                                                            Short_Road_Plan* plan) {
  if (flags != 0 || !t || !record || record->thread != t) return false;
  ProcessorState* p = t->processor;
  if (!p || t->emat_fill_request) return false;
  // The watchers of a load see the translation's steps of a fetch too.
  if (t->watch & WATCH_OF_LOAD) return false;
  const uint64_t msr = t->MSR.value;
  if ((msr & (MSR_IR | MSR_HV)) != MSR_HV) return false;
  // Read triggers of the registers the road reads (as for data, with HID1
  // for HID4).
  if (__builtin_expect(record->replay, 0)) {
    if (Short_Road_Read_Triggers(t, p, p->HID1.trigger)) return false;
  }
  // Neither the DABR (which then reads DABRX) nor the IABR enabled.
  if ((t->DABR.value & 3) || (t->IABR.value & 1)) return false;

  const uint64_t ea = (msr & MSR_SF) ? access_ea : access_ea & 0xFFFFFFFFull;
  // The page crossing of Page_Crossing (a fetch has no alignment rules).
  const uint64_t length = access_length > 0 ? static_cast<uint64_t>(access_length) : 1;
  if (((ea ^ (ea + length - 1)) >> 12) != 0) return false;

  // Apply_HID_Cache_Inhibit of a fetch.
  uint32_t wimg = 0;
  if (p->options[PROC_OPT_HID_CACHE_INHIBIT] && ((p->HID1.value >> 52) & 3) == 1) wimg |= MEM_WIMG_I;
  return Short_Road_Real_Mode<true>(t, p, msr, MEM_ACCESS_FETCH, ea, wimg, plan);
}

// Writes what the short road found into the access record.
[[gnu::always_inline]] inline void Short_Road_Apply(MemAccess* access, const Short_Road_Plan& plan) {
  access->xlate_source = 1;
  access->page_shift = 12;
  access->vsid = 0;
  access->wimg = plan.wimg;
  access->ra = plan.ra;
  access->xlate_ea = plan.ea;
  if (plan.rmsc) {
    access->prot = plan.prot;
    access->large_page = 0;
    access->entry_byte = 0;
  }
  access->ac_attrs = plan.ac_attrs;
}

// The short road of a load or store. With CycleOwnedToo the cycle-level
// core's records take it too, and the core hears the status from here as it
// does from the full road; without it they are declined.
template <bool CycleOwnedToo = false>
[[gnu::always_inline]] inline int Address_Translate_Short_Road(int flags, ThreadState* t, IOPDesc* record,
                                                                MemAccess* access) {
  Short_Road_Plan plan;
  if (!Address_Translate_Short_Road_Plan(flags, t, record, xlate_road::Class_Of(record), access->kind, access->ea,
                                         access->length, access->align_unit, &plan, CycleOwnedToo))
    return XLATE_SHORT_ROAD_DECLINED;
  Short_Road_Apply(access, plan);
  if (CycleOwnedToo && record->cycle_owned)
    Processor_Hooks.cycle_core.set_xlate_status(record->cycle_record, XLATE_OK);
  return XLATE_OK;
}

[[gnu::always_inline]] inline int ADDRESS_TRANSLATE_DATA(IOPDesc* record, int with_exceptions) {
  ThreadState* t = record->thread;
  // With exceptions and nothing watching the thread's storage accesses (no
  // EA trace, no profile to tell: Profile_Of): the data access, a Store,
  // translated by the short road when it may.
  if (with_exceptions && (t->watch & WATCH_OF_STORE) == 0) {
    MemAccess* data = &record->data;
    data->ra = 0;
    data->kind = MEM_ACCESS_STORE;
    const int status = Address_Translate_Short_Road<true>(0, t, record, data);
    if (__builtin_expect(status != XLATE_SHORT_ROAD_DECLINED, 1)) return status;
    return Address_Translate(t->mcm, 0, t, record, data);
  }
  return ADDRESS_TRANSLATE_DATA_Full(record, with_exceptions);
}
