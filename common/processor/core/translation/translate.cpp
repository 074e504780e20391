// Address translation: the entry, its fast path (breakpoints, alignment,
// memory triggers, real mode, ERAT, SLB), its slow path (TLB, page table,
// protection, R/C, refills), the data translation of stores and services,
// the probe, and the steps the paths share (page crossing, replacement
// class, the "tlb-miss" statistics event).
#include "common/processor/core/translation/translate.h"

#include <cstdio>
#include <cstring>
#include <string>

#include <tcl.h>

#include "common/common/runtime/sim_stop.h"
#include "common/common/runtime/stats_control.h"
#include "common/common/runtime/zorva_stats.h"
#include "common/machines/machine/generic_machine.h"
#include "common/mmdevice/maps/memory_map.h"
#include "common/processor/core/decode/decoder.h"
#include "common/processor/core/emitter/emitter.h"
#include "common/processor/core/translation/erat.h"
#include "common/processor/core/interrupts/exceptions.h"
#include "common/processor/core/translation/hpt.h"
#include "common/processor/core/interrupts/interrupts.h"
#include "common/processor/core/mcm.h"
#include "common/processor/core/registers/msr.h"
#include "common/processor/core/run/ppc_loop.h"
#include "common/processor/core/run/ppc_stat.h"
#include "common/processor/core/processor_hooks.h"
#include "common/processor/core/registers/reg_override.h"
#include "common/processor/core/sem/sem_helpers.h"
#include "common/processor/core/translation/slb.h"
#include "common/processor/core/registers/spr.h"
#include "common/processor/core/registers/thread_regs.h"
#include "common/processor/core/translation/tlb.h"
#include "common/processor/core/translation/translate_internal.h"
#include "common/tcl/core/triggers.h"
#include "common/tsim/src/tsim.h"

using namespace xlate_detail;
using xlate_road::Replacement_Class;

// Indexed by the three LPCR bits that Real_Mode_Limit extracts. The sizes are not in ascending
// order, so the position of each value matters. Each one is an exclusive bound: an address equal
// to it is already out of range.
const uint64_t real_mode_limit_table[8] = {
    0x4000000000ull, 0x400000000ull, 0x40000000ull, 0x4000000ull,
    0x10000000ull,   0x1000000ull,   0x800000ull,   0x8000000ull,
};

// A missing thread or a thread without an MCM gives 0, which a caller cannot tell from an MCM that
// is numbered 0.
int xlate_detail::Thread_Mcm_Number(const ThreadState* thread) {
  return thread && thread->mcm ? thread->mcm->number : 0;
}

// The limit covers the procedure name, one space and the arguments, without a terminating null.
// With a 10-character procedure and a limit of 20, args is cut to 9 characters; if the limit
// leaves no room after the name and the space, args becomes empty.
void xlate_detail::Structure_Trigger_Call(GenericMachine* machine, const char* procedure, const char* machine_name,
                                          const char* head, const char* op, int limit) {
  // The name as one list element, so that splitting the text gives it back whole.
  Tcl_Obj* name = Tcl_NewListObj(0, nullptr);
  // A new Tcl object starts with no references, so this one is held while the name is appended and
  // its text is read.
  Tcl_IncrRefCount(name);
  Tcl_ListObjAppendElement(nullptr, name, Tcl_NewStringObj(machine_name ? machine_name : "", -1));
  std::string args = std::string("sim ") + Tcl_GetString(name) + " " + head + " " + op;
  // The text returned by Tcl_GetString belongs to the object, so it has to be copied into args
  // before this release.
  Tcl_DecrRefCount(name);
  if (static_cast<int>(strlen(procedure) + 1 + args.size()) > limit)
    args.resize(limit > static_cast<int>(strlen(procedure)) + 1 ? limit - strlen(procedure) - 1 : 0);
  // The text goes in as an argument to "%s", so a percent sign in a machine name is not taken for
  // a format directive.
  Trigger_Call(machine, procedure, "%s", args.c_str());
}

namespace {

// The id of the statistics event "tlb-miss" (0: none).
uint64_t g_tlb_miss_event = 0;

// Bits of the cycle-level core's record that translation sets.
constexpr uint64_t CYCLE_FLAG_ERAT_MISS = 0x2000000;
constexpr uint64_t CYCLE_FLAG_SEGMENT_MISS = 0x1000000;

// One translation in progress.
struct Xlate {
  MCM* mcm;
  uint32_t flags;
  ThreadState* t;
  IOPDesc* record;
  // May point at record->data itself. Page_Crossing borrows record->data for a second translation,
  // so code there must save whatever it still needs from the access.
  MemAccess* access;
  // Zero until Translate_Fast reads the register. It is read afresh on every pass of the loop in
  // Address_Translate_Full, and so is ea, because another job may have run between two passes.
  uint64_t msr;
  uint64_t ea;  // after the 32-bit cut
  int kind;
  bool fetch;
};

bool Has(const Xlate& x, uint32_t flag) { return (x.flags & flag) != 0; }

void End(const Xlate& x, const char* text) { XL_TRACE(XLATE, x.t, "---- end Address Translate: %s", text); }

uint32_t Class_Of(const IOPDesc* record) { return record && record->info ? record->info->class_bits : 0; }

// An align_unit of -1 means that the access has no unit of its own and is judged by its length.
int Unit_Of(const MemAccess* access) { return access->align_unit == -1 ? access->length : access->align_unit; }

// A unit of zero or less counts as aligned. Otherwise the low bits below the unit must be clear, a
// test meant for powers of two: with unit 16 and ea 0x1008, 15 & 0x1008 leaves 8, so the access is
// misaligned.
bool Misaligned(const MemAccess* access, uint64_t ea) {
  const int unit = Unit_Of(access);
  return unit > 0 && ((static_cast<uint64_t>(unit) - 1) & ea) != 0;
}

// A processor mask of zero stands for "not set" and keeps all 64 bits, rather than clearing every
// address to zero.
uint64_t Real_Mask(const ThreadState* t) {
  return t->processor && t->processor->real_mode_address_mask ? t->processor->real_mode_address_mask : ~0ull;
}

// Returns null when there is no thread, machine or profile, or when the machine is in mode 1, so
// callers test the pointer before they use any profile hook.
InstProfile* Profile_Of(ThreadState* thread) {
  GenericMachine* m = thread ? thread->machine : nullptr;
  if (!m || !m->inst_profile || m->mode == 1) return nullptr;
  return Processor_Hooks.profile.current(thread);
}

bool Cycle_Owned(const IOPDesc* record) { return record && record->cycle_owned; }

void Count(ThreadState* t, int slot) { PPCStats_Count_Slot(t, slot); }

void Count_Machine(ThreadState* t, int counter) {
  if (t->machine) Machine_Count_Translation(t->machine, counter);
}

// Memory triggers over the access; true when they stopped the run.
bool Memory_Triggers_Stop(ThreadState* t, uint64_t address, int length, int relocated, int kind) {
  GenericMachine* m = t->machine;
  if (!m || !m->triggers || m->triggers->mem_enabled_count == 0) return false;
  // The stop word is compared before and after the hook, so only a stop raised by this check
  // counts. If the run was already stopping, the hook still runs but the result is false and the
  // translation goes on.
  const uint32_t before = Sim_StopWord;
  Processor_Hooks.triggers.memory_check_addr(m, t, address, length, relocated, kind, static_cast<uint64_t>(t->registry_number),
                            t->instruction_count);
  return before == 0 && Sim_StopWord != 0;
}

void Emit_EA_PID(ThreadState* t, IOPDesc* record, int tag, uint64_t ea) {
  // The tag is tested first, so a disabled event costs neither a PID read nor a record.
  // Emit_Next_Record may also yield null, in which case the event is dropped.
  if (!Emitter_Tag_Enabled(tag)) return;
  const uint32_t pid = Reg32_Read(record, &t->PID, "PID");
  emit_data* event = Emit_Next_Record();
  if (!event) return;
  Emit_Record_Header(event, tag, t);
  Put64(event, 24, ea);
  Put32(event, 32, pid);
  Emitter_Publish(event);
}

// The "tlb-miss" event in the running job's accounting centre.
void Count_TLB_Miss_Event() {
  ST_AC_s* centre = nullptr;
  if (tsim_job* job = tsim_current_job()) centre = reinterpret_cast<ST_AC_s*>(ST_Module_Data(job));
  // A job without module data falls back on the root centre. That may be null as well, which is
  // why both the trace and the count below test the pointer.
  if (!centre) centre = ST_Root;
  if (XL_ON(STATISTICS))
    DEBUG_MESSAGE("STATISTICS", nullptr, nullptr, "event %lld for accounting center %s",
                  static_cast<long long>(g_tlb_miss_event), centre && centre->name ? centre->name : "<null AC>");
  if (!Stats_Enabled || !centre) return;
  if (g_tlb_miss_event < centre->slot_count)
    ++centre->slots[g_tlb_miss_event].count;
  else
    WARNING(2, "1: ST_EVENT: invalid event id %lld", static_cast<long long>(g_tlb_miss_event));
}

// The page-crossing rule, the last step of every path.
int Page_Crossing(const Xlate& x, int page_shift) {
  IOPDesc* record = x.record;
  // Without a record there is nowhere to hold the second page's translation and nothing to raise
  // an exception on, so the crossing is not examined.
  if (!record) return XLATE_OK;
  MemAccess* access = x.access;
  // This rule comes before the crossing test, so a misaligned access of this class is refused even
  // when it lies wholly inside one page.
  if (!x.fetch && (Class_Of(record) & 0x2000000) && Misaligned(access, x.ea)) {
    interrupt_AlignmentException(x.t, record, x.kind, "load/store quad caused alignment interrupt");
    return XLATE_FAULT;
  }
  // A length of zero or less is treated as one byte, so that last equals ea instead of falling
  // before it. For ea 0x1FFC, length 8 and shift 12, last is 0x2003: pages 1 and 2 differ and the
  // access crosses.
  const uint64_t length = access->length > 0 ? static_cast<uint64_t>(access->length) : 1;
  const uint64_t last = x.ea + length - 1;
  if ((x.ea >> page_shift) == (last >> page_shift)) return XLATE_OK;

  const MemAccess saved = *access;  // the first page's result when access is the record's own
  const MemAccess saved_data = record->data;
  if (!Opt(x.t, PROC_OPT_PAGE_CROSS_ALIGNMENT)) {
    // The second page is translated by a nested Address_Translate on its first byte, 0x2000 in the
    // example above. A length of 1 cannot cross again, so the nesting ends there. If access is
    // record->data, its fields are overwritten from here on; only x, last and the saved copies
    // still describe the original access.
    record->data = MemAccess_Template;
    record->data.ea = last & ~((1ull << page_shift) - 1);
    record->data.origin_ea = record->data.ea;
    record->data.length = 1;
    record->data.kind = static_cast<uint16_t>(x.kind);
    record->data.wimg = 0xdeadbeef;
    record->data.owner = record;
    const int status = Address_Translate(x.mcm, static_cast<int>(x.flags), x.t, record, &record->data);
    if (status == XLATE_FAULT || (status == XLATE_CYCLE_MISS && Cycle_Owned(record))) {
      record->data = saved_data;
      *access = saved;
      return status;
    }
    // Has to be taken before record->data is restored, because the restore wipes the second page's
    // address.
    record->second_page_ra = record->data.ra;
    // A crossing is accepted only with the POWERPC_V2 option and when the second page passes its
    // own protection check. Anything else falls through to the alignment exception. The result is
    // XLATE_CROSSES, not XLATE_OK, so Address_Translate_Full skips its device page check and its
    // EMAT fill for such an access.
    if (Opt(x.t, PROC_OPT_POWERPC_V2) && Check_Page_Protection(record, &record->data)) {
      record->data = saved_data;
      *access = saved;
      XL_TRACE(XLATE, x.t, "Mapping crosses page: 0x%016llX->0x%016llX of length %d", static_cast<ull>(x.ea),
               static_cast<ull>(access->ra), access->length);
      return XLATE_CROSSES;
    }
  }
  record->data = saved_data;
  *access = saved;
  // When access is a separate object, the record's own data still describes something else.
  // Address and length are therefore copied in before the exception is raised on the record.
  record->data.ea = access->ea;
  record->data.length = access->length;
  interrupt_AlignmentException(x.t, record, x.kind, "Crosses 4K Page Boundary");
  return XLATE_FAULT;
}

// Table A: the alignment rules of the fast path (data accesses).
bool Alignment_Refused(const Xlate& x) {
  // Fetches are exempt from these rules. The caller skips the function under XLATE_NOEXCEPTION, so
  // it can raise its exception without testing the flag.
  if (x.fetch) return false;
  const MemAccess* access = x.access;
  const uint32_t cls = Class_Of(x.record);
  const uint64_t ea = x.ea;
  const char* text = nullptr;
  if ((cls & (INSTR_CLASS_MULTIPLE | INSTR_CLASS_RESERVE)) && Misaligned(access, ea)) {
    text = "lmw or stmw not naturally aligned";
  } else if (!Opt(x.t, PROC_OPT_FP_WORD_UNALIGNED) && (cls & INSTR_CLASS_FP) &&
             (cls & (INSTR_CLASS_LOAD | INSTR_CLASS_STORE)) && !access->split && (ea & 3) != 0) {
    text = "(1)floating point load/store not word aligned";
  } else if (Opt(x.t, PROC_OPT_FP_WORD_VENDRY_ALIGNED) && (cls & 0x140) == 0x140 && access->length == 4 &&
             ((ea + 3) ^ ea) > 31) {
    // The exclusive-or shows whether the first and last byte differ in any bit above the 32-byte
    // offset. For ea 0x1E the last byte is 0x21 and the result is 0x3F, above 31, so it crosses;
    // for ea 0x1C it is 0x1C against 0x1F, which gives 3 and does not.
    XL_TRACE(EXCEPTIONS, x.t, "floating point load single crosses 32-byte boundary: EA=0x%016llX", static_cast<ull>(ea));
    text = "(a)unaligned floating point load crosses 32-byte boundary";
  } else if (Opt(x.t, PROC_OPT_FP_WORD_VENDRY_ALIGNED) && (cls & 0x1040) == 0x1040 && (ea & 3) != 0 &&
             ((ea + static_cast<uint64_t>(access->length) - 1) ^ ea) > 4095) {
    // The same test at 4K: a 4-byte store at 0xFFE ends at 0x1001, and the exclusive-or 0x1FFF is
    // above 4095.
    XL_TRACE(EXCEPTIONS, x.t, "floating point store crosses 4K-byte boundary: EA=0x%016llX", static_cast<ull>(ea));
    text = "(b)unaligned floating point store crosses 4K-byte boundary";
  }
  if (!text) return false;
  // Reached by the first rule that matched, so an access that breaks several rules raises a single
  // exception with that rule's text.
  interrupt_AlignmentException(x.t, x.record, x.kind, text);
  return true;
}

// ---------------------------------------------------------------------------
// Real mode.

int Real_Mode_Path(const Xlate& x) {
  ThreadState* t = x.t;
  IOPDesc* record = x.record;
  MemAccess* access = x.access;
  uint64_t ra = x.ea;
  // Source and page shift are written before the address is checked, so they are set even when the
  // access then faults. Real mode is treated as 4K pages throughout, as the shift of 12 given to
  // Page_Crossing shows.
  access->xlate_source = 1;
  access->page_shift = 12;
  if (Real_Mode_Translate(t, record, &ra) != 0) {
    // XLATE_NOEXCEPTION only keeps the interrupt from being raised; the caller still gets
    // XLATE_FAULT.
    if (!Has(x, XLATE_NOEXCEPTION))
      interrupt_DataStorageProtection(t, record, x.kind, "Real-Mode Data Storage Protection Fault");
    End(x, "real-mode data storage protection");
    return XLATE_FAULT;
  }
  access->vsid = 0;
  access->wimg = 0;
  access->ra = ra & Real_Mask(t);
  access->xlate_ea = x.ea;
  Apply_HID_Cache_Inhibit(record, access);
  if (Opt(t, PROC_OPT_WIMG_M_BIT_SUPPORTED)) access->wimg |= MEM_WIMG_M;

  if (Opt(t, PROC_OPT_RMSC_EXISTS)) {
    const bool pr = (x.msr & MSR_PR) != 0;
    const uint64_t lpcr = Reg64_Read(record, &t->LPCR, "LPCR");
    const int lpes1 = (lpcr & 0x4) ? 1 : 0;
    XL_TRACE(GPR, t, "LPES(%d) -> %d", 1, lpes1);
    // The values use the layout that Translate_Full builds: Ks in bit 3, Kp in bit 2 and PP below.
    // So 10 is Ks with PP 2, 6 is Kp with PP 2, while 8 and 4 are the same keys with PP 0. Problem
    // state picks the Kp form, other states the Ks form.
    if ((x.msr & MSR_HV) && !pr)
      access->prot = 10;
    else if (lpes1 && (x.ea & Real_Mask(t)) < Real_Mode_Limit(t, record))
      access->prot = pr ? 6 : 10;
    else
      access->prot = pr ? 4 : 8;
    access->large_page = 0;
    access->entry_byte = 0;
    // A stand-alone application's real-mode accesses are never guarded (nor
    // made cache-inhibited by the real-mode limit).
    const uint64_t n = (Reg64_Read(record, &t->processor->HID6, "HID6") >> 34) & 15;
    // The HID6 field n sets where guarded storage begins: n = 1 gives 1 << 28, or 256 MiB, so
    // lower addresses stay unguarded. With n = 0 there is no such lower range and every address is
    // guarded.
    if (!Sim_StandaloneApp && (n == 0 || access->ra >= (1ull << (n + 27)))) {
      access->wimg |= MEM_WIMG_G;
      if (!x.fetch && (lpcr & 0x2)) access->wimg |= MEM_WIMG_I;
    }
    if (Check_Cache_Inhibited_Access(t, access, access->wimg, x.flags)) {
      End(x, "cache inhibited fault)");
      return XLATE_FAULT;
    }
    // A refused protection check ends the translation only if Schedule_Protection_Fault returns
    // nonzero; otherwise the path continues with the address already found. The ERAT path does the
    // same.
    if (!Check_Page_Protection(record, access) && Schedule_Protection_Fault(record, access, x.flags)) {
      End(x, "Bad_Access (1)");
      return XLATE_FAULT;
    }
  } else if (!Sim_StandaloneApp) {
    access->wimg |= MEM_WIMG_G;
  }

  access->ac_attrs = Replacement_Class(t, x.kind, 0, access->ra);
  // Runs last because Page_Crossing saves and restores the whole access, so every result field
  // must already be in place.
  const int status = Page_Crossing(x, 12);
  if (XL_ON(XLATE))
    DEBUG_MESSAGE("XLATE", nullptr, t,
                  "---- end Address Translate: Address Translation Found (Real mode) EA:0x%016llX->PA:0x%016llX WIMG=%s",
                  static_cast<ull>(x.ea), static_cast<ull>(access->ra), WIMG_To_String(access->wimg));
  return status;
}

// ---------------------------------------------------------------------------
// ERAT hit.

int ERAT_Hit_Path(const Xlate& x, ERAT_Struct* erat, ERAT_Entry* e) {
  ThreadState* t = x.t;
  IOPDesc* record = x.record;
  MemAccess* access = x.access;
  Count(t, x.fetch ? PPCSTAT_IERAT_HITS : PPCSTAT_DERAT_HITS);
  if (Opt(t, PROC_OPT_POWERPC_V2) && !Has(x, XLATE_NOPROTECTION) && x.fetch) {
    // A hit bypasses the PTE tests of Translate_Full, so the guarded and no-execute rules for
    // fetches are repeated here from the attributes kept in the entry.
    if (e->access.wimg & MEM_WIMG_G) {
      interrupt_InstStorageG1(t, record, "ISI: G bit set");
      End(x, "ISI: Guarded ERAT");
      return XLATE_FAULT;
    }
    // Translate_Full puts the N bits of the SLB entry and the PTE into 0x10 of prot before it adds
    // the ERAT entry.
    if (e->access.prot & 0x10) {
      interrupt_InstStorageG1(t, record, "ISI: N bit set");
      End(x, "ISI: no execute ERAT");
      return XLATE_FAULT;
    }
  }
  uint64_t offset_mask = 0xFFF;
  // The offset is wider than 4K only if both the ERAT and this entry deal in larger pages. With
  // page_shift 24 the mask is 0xFFFFFF, so ea 0x12345678 and an entry address of 0x5000000 give
  // 0x5345678.
  if (erat->large_page_shift > 12 && e->page_shift > 12) offset_mask = (1ull << e->page_shift) - 1;
  access->ra = (x.ea & offset_mask) | (e->access.ra & ~offset_mask);
  access->vsid = e->access.vsid;
  access->xlate_source = e->access.xlate_source;
  access->page_shift = static_cast<uint8_t>(e->page_shift);
  access->prot = e->access.prot;
  access->large_page = e->access.large_page;
  access->entry_byte = e->access.entry_byte;
  access->ac_attrs = e->access.ac_attrs;
  uint32_t wimg = e->access.wimg;
  // Unsupported W and M bits are dropped from a local copy, so the entry itself keeps its
  // attributes as stored.
  if (!Opt(t, PROC_OPT_WIMG_W_BIT_SUPPORTED)) wimg &= ~MEM_WIMG_W;
  if (!Opt(t, PROC_OPT_WIMG_M_BIT_SUPPORTED)) wimg &= ~MEM_WIMG_M;
  access->wimg = wimg;
  e->last_use = t->machine && t->machine->sim ? tsim_now(t->machine->sim) : 0;
  Apply_HID_Cache_Inhibit(record, access);

  if ((access->wimg & MEM_WIMG_I) && !x.fetch && !Has(x, XLATE_NOSIDEEFFECT) &&
      Check_Cache_Inhibited_Access(t, access, access->wimg, x.flags)) {
    End(x, "!success (3)");
    return XLATE_FAULT;
  }
  if (!Check_Page_Protection(record, access) && Schedule_Protection_Fault(record, access, x.flags)) {
    End(x, "Bad_Access (2)");
    return XLATE_FAULT;
  }
  if (XL_ON(XLATE))
    DEBUG_MESSAGE("XLATE", nullptr, t, "Found erat xlate for 0x%016llX->0x%016llX WIMG=%s", static_cast<ull>(x.ea),
                  static_cast<ull>(access->ra), WIMG_To_String(access->wimg));
  access->xlate_ea = x.ea;
  const int status = Page_Crossing(x, e->page_shift);
  if (XL_ON(XLATE))
    DEBUG_MESSAGE("XLATE", nullptr, t,
                  "---- end Address Translate: Address Translation Found (ERAT) EA:0x%016llX->PA:0x%016llX WIMG=%s",
                  static_cast<ull>(x.ea), static_cast<ull>(access->ra), WIMG_To_String(access->wimg));
  return status;
}

// ---------------------------------------------------------------------------
// The fast path.

int Translate_Fast(Xlate& x, SLB_Entry* slb_copy) {
  // Returns a final status for real mode, an ERAT hit or a fault, and XLATE_CONTINUE when only the
  // SLB matched. In that last case slb_copy is filled and Translate_Full must finish the work;
  // with any other status slb_copy is left unwritten.
  ThreadState* t = x.t;
  IOPDesc* record = x.record;
  MemAccess* access = x.access;
  if (XL_ON(XLATE))
    DEBUG_MESSAGE("XLATE", nullptr, t, "---- Begin Address Translate (%s): ea=0x%016llX (%d bytes) requested",
                  ERAT_Kind_Name(x.kind), static_cast<ull>(access->ea), access->length);
  x.msr = Read_MSR(t, record);
  // With SF clear only the low 32 bits count: 0xFFFFFFFF80001000 becomes 0x80001000. The rest of
  // the path must use x.ea, since access->ea keeps the uncut value.
  x.ea = (x.msr & MSR_SF) ? access->ea : access->ea & 0xFFFFFFFFull;
  access->vsid = ~0ull;
  // Starts at 0, becomes 1 in real mode and 2 once relocation is known to be on. An ERAT hit then
  // replaces it with the source stored in the entry.
  access->xlate_source = 0;
  const bool relocated = x.fetch ? (x.msr & MSR_IR) != 0 : (x.msr & MSR_DR) != 0;

  if (!Has(x, XLATE_NOEXCEPTION)) {
    // Breakpoints come first, then alignment, then memory triggers, and the first one that fires
    // ends the translation. All of them precede any lookup, so they act even on an address that
    // has no mapping.
    if (DABR_Check_Match(record, x.ea, x.kind, static_cast<uint32_t>(access->length)) ||
        IABR_Check_Match(record, x.ea, x.kind)) {
      End(x, "alignment failure)");
      return XLATE_FAULT;
    }
    if (Alignment_Refused(x)) {
      End(x, "alignment failure)");
      return XLATE_FAULT;
    }
    // This check uses the effective address along with the relocation state. Translate_Full checks
    // again with the real address once it is known. A trigger stop returns XLATE_FAULT without
    // raising an interrupt here.
    if (Memory_Triggers_Stop(t, x.ea, access->length, relocated ? 1 : 0, x.kind)) return XLATE_FAULT;
  }

  if (!relocated) return Real_Mode_Path(x);

  access->xlate_source = 2;
  if (!Opt(t, PROC_OPT_IGNORE_ERATS_FOR_WENDLO)) {
    ERAT_Struct* erat = ERAT_For_Thread(t, x.kind);
    if (erat) {
      if (ERAT_Entry* e = ERAT_Lookup(t, erat, x.ea, x.kind)) return ERAT_Hit_Path(x, erat, e);
    }
    const int signal = x.fetch ? (t->index == 0 ? PERF_SIGNAL_IERAT_MISS_T0 : PERF_SIGNAL_IERAT_MISS_T1)
                               : (t->index == 0 ? PERF_SIGNAL_DERAT_MISS_T0 : PERF_SIGNAL_DERAT_MISS_T1);
    // Also reached when the thread has no ERAT for this kind, so that case counts as a miss. With
    // the ignore option the whole block is skipped, and neither hits nor misses are counted.
    Processor_Hooks.chip.perfmon_alter_signal(t->mcm, record, signal, 1);
    Count(t, x.fetch ? PPCSTAT_IERAT_MISSES : PPCSTAT_DERAT_MISSES);
    if (Cycle_Owned(record)) {
      Processor_Hooks.cycle_core.set_xlate_flags(record->cycle_record, CYCLE_FLAG_ERAT_MISS);
      // For a record owned by the cycle-level core, the core decides whether the miss may be
      // served now. If it declines, the translation stops before the SLB is searched, with the
      // miss flag already set on its record.
      if (!Processor_Hooks.cycle_core.miss_service(record->cycle_record)) {
        End(x, "translation miss (1)");
        return XLATE_CYCLE_MISS;
      }
    }
  }

  // The matching entry is copied out, so the slow path works on a snapshot rather than on a
  // pointer into the thread's SLB.
  if (SLB_Entry* slb = PPC_MMU_Search_SLB(t, x.ea, access)) {
    Count(t, x.fetch ? PPCSTAT_ISLB_HITS : PPCSTAT_DSLB_HITS);
    access->xlate_ea = x.ea;
    *slb_copy = *slb;
    return XLATE_CONTINUE;
  }

  Processor_Hooks.chip.perfmon_alter_signal(t->mcm, record, PERF_SIGNAL_SLB_MISS, 1);
  const int tag = x.fetch ? EMIT_TAG_SLB_INST_MISS : EMIT_TAG_SLB_DATA_MISS;
  if (Emitter_Tag_Enabled(tag)) {
    if (emit_data* event = Emit_Next_Record()) {
      Emit_Record_Header(event, tag, t);
      Put64(event, 24, x.ea);
      for (int k = 32; k < 44; ++k) Put8(event, k, 0xFF);
      Emitter_Publish(event);
    }
  }
  Count(t, x.fetch ? PPCSTAT_ISLB_MISSES : PPCSTAT_DSLB_MISSES);
  if (Cycle_Owned(record)) Processor_Hooks.cycle_core.set_xlate_flags(record->cycle_record, CYCLE_FLAG_SEGMENT_MISS);
  XL_TRACE(XLATE_FAULTS, t, "Segment Fault for 0x%016llX", static_cast<ull>(x.ea));
  // XLATE_NOEXCEPTION suppresses only the interrupt; the signal, event and counters above have
  // already recorded the miss.
  if (!Has(x, XLATE_NOEXCEPTION)) interrupt_StorageSegmentFault(t, record, x.ea, x.kind);
  End(x, "segment fault");
  return XLATE_FAULT;
}

// ---------------------------------------------------------------------------
// The slow path.

// Miss accounting of a TLB miss (or of every access when the TLB is ignored).
void Account_TLB_Miss(const Xlate& x) {
  ThreadState* t = x.t;
  InstProfile* profile = Profile_Of(t);
  if (x.fetch) {
    Count_Machine(t, MACHINE_XLATE_ITLB_MISS);
    Emit_EA_PID(t, x.record, EMIT_TAG_TLB_INST_MISS, x.ea);
    if (profile) Processor_Hooks.profile.tlb_miss(profile, static_cast<int>(t->device_number), x.ea, 1);
    Count(t, PPCSTAT_ITLB_MISSES);
  } else {
    Count_Machine(t, MACHINE_XLATE_DTLB_MISS);
    Emit_EA_PID(t, x.record, EMIT_TAG_TLB_DATA_MISS, x.ea);
    if (profile) Processor_Hooks.profile.tlb_miss(profile, static_cast<int>(t->device_number), x.ea, 0);
    Count(t, PPCSTAT_DTLB_MISSES);
  }
  Count_TLB_Miss_Event();
}

void Set_Ref_Change(const Xlate& x, uint64_t pte_address, PTE* pte, int c) {
  // R is always requested and C only if c is nonzero. Refused stores pass 0, since a page that was
  // not written must not be marked changed.
  if (!Has(x, XLATE_NOSIDEEFFECT)) set_ref_change_bits(x.record, pte_address, pte, 1, c, x.ea);
}

int Translate_Full(Xlate& x, const SLB_Entry& slb) {
  // Finds a PTE in the TLB or the page table, tests it for execution, inhibited access and
  // protection, then builds the real address and refills the TLB and ERAT. The tests come before
  // the refills, so an access refused by them leaves no new entry behind.
  ThreadState* t = x.t;
  IOPDesc* record = x.record;
  MemAccess* access = x.access;
  ProcessorState* p = t->processor;
  const bool store = x.kind == MEM_ACCESS_STORE;
  // This is the page size the segment announces, used to search the TLB and the page table. The
  // page's actual size can differ and is worked out later into page_shift.
  const int segment_shift = slb.L ? SLB_Large_Page_Shift(record, 1, slb.LP) : 12;
  // Stays 0 when the PTE comes from the TLB, because only the page table search sets it.
  uint64_t pte_address = 0;
  PTE pte{0, 0};
  bool from_tlb = false;
  // When the TLB is ignored or absent, every access that gets here walks the page table, counts as
  // a TLB miss, and skips the TLB refill.
  const bool ignore_tlb = Opt(t, PROC_OPT_IGNORE_TLBS_FOR_WENDLO) || !p->tlb;
  uint32_t lpid = 0;

  if (!ignore_tlb) {
    lpid = Read_LPIDR(record);
    uint64_t hint = 0;
    TLB_ENTRY_t* e =
        TLB_FindMapping(p->tlb, slb.vsid_field, x.ea, segment_shift, static_cast<int32_t>(lpid), 28, slb.LP, &hint);
    if (e) {
      XL_TRACE(XLATE, t, "Found TLB for 0x%016llX, (slbe page size=%d)", static_cast<ull>(x.ea), segment_shift);
      XL_TRACE(XLATE, t, "TLB hit for 0x%016llX (slb size %d)", static_cast<ull>(x.ea), segment_shift);
      Processor_Hooks.chip.perfmon_alter_signal(t->mcm, record, PERF_SIGNAL_TLB_HIT, 1);
      if (x.fetch) {
        Count_Machine(t, MACHINE_XLATE_ITLB_HIT);
        Emit_EA_PID(t, record, EMIT_TAG_TLB_INST_HIT, x.ea);
        Count(t, PPCSTAT_ITLB_HITS);
        from_tlb = true;
      } else if (store && !(e->pte_lower & PTE_LOWER_C)) {
        // The first store to the page must set C in the page table itself.
        XL_TRACE(XLATE, t, "TLB hit but C==0 for FORCING PT WALK 0x%016llX of size %d", static_cast<ull>(x.ea),
                 segment_shift);
      } else {
        Count_Machine(t, MACHINE_XLATE_DTLB_HIT);
        Emit_EA_PID(t, record, EMIT_TAG_TLB_DATA_HIT, x.ea);
        Count(t, PPCSTAT_DTLB_HITS);
        from_tlb = true;
      }
      if (from_tlb) pte = PTE{e->pte_upper, e->pte_lower};
    } else {
      Write_TLB_Index_Hint(record, hint);
    }
  }

  if (!from_tlb) {
    Account_TLB_Miss(x);
    bool found = false;
    // With this LPCR bit set the page table is not searched; found stays false and the access ends
    // as a page fault.
    if (Reg64_Read(record, &t->LPCR, "LPCR") & 0x400) {
      XL_TRACE(XLATE_FAULTS, t, "hw tlb loading disabled w/o sw loading available");
    } else {
      // The walk is not done here for a record owned by the cycle-level core. It gets
      // XLATE_CYCLE_MISS, and the miss has been counted by then.
      if (Cycle_Owned(record)) {
        End(x, "translation miss (2)");
        return XLATE_CYCLE_MISS;
      }
      XL_TRACE(XLATE, t, "(A) Calling page table search vsid=0x%016llX", static_cast<ull>(slb.vsid_field));
      found = Page_Table_Search(record, slb.vsid_field, x.ea, segment_shift, x.kind, x.flags, &pte, &pte_address) != 0;
      if (found) XL_TRACE(XLATE, t, "Found PTE for 0x%016llX, size=%d ", static_cast<ull>(x.ea), segment_shift);
    }
    if (!found) {
      XL_TRACE(XLATE_FAULTS, t, "Page Fault for 0x%016llX size %d", static_cast<ull>(x.ea), segment_shift);
      // Under XLATE_NOEXCEPTION the fault is neither counted nor emitted, unlike the TLB miss that
      // led to it.
      if (!Has(x, XLATE_NOEXCEPTION)) {
        Count_Machine(t, MACHINE_XLATE_PAGE_FAULT);
        if (Emitter_Tag_Enabled(EMIT_TAG_D_PAGE_MISS)) {
          if (emit_data* event = Emit_Next_Record()) {
            Emit_Record_Header(event, EMIT_TAG_D_PAGE_MISS, t);
            Put64(event, 24, x.ea);
            Emitter_Publish(event);
          }
        }
        interrupt_StoragePageFault(t, record, x.kind);
      }
      End(x, "Page Fault");
      return XLATE_FAULT;
    }
  }

  // Fetches from guarded or no-execute pages.
  if (Opt(t, PROC_OPT_POWERPC_V2) && !Has(x, XLATE_NOPROTECTION) && x.fetch) {
    // When a page is both guarded and no-execute, guarded decides the text of the fault.
    const bool guarded = (pte.lower & PTE_LOWER_G) != 0;
    if (guarded || (pte.lower & PTE_LOWER_N) || slb.N) {
      if (!Opt(t, PROC_OPT_SUPPRESS_PTE_RC_FOR_ISI)) Set_Ref_Change(x, pte_address, &pte, 0);
      interrupt_InstStorageG1(t, record, guarded ? "ISI: G bit set" : "ISI: N bit set");
      End(x, guarded ? "ISI: Guarded." : "ISI: no-execute.");
      return XLATE_FAULT;
    }
  }

  // The four attribute bits sit at bits 3 to 6 of the lower word: a low byte of 0x2A shifted right
  // by 3 gives 5.
  const uint32_t pte_wimg = static_cast<uint32_t>((pte.lower >> 3) & 0xF);
  // A store to a page whose C bit is still clear is left out here and tested after the protection
  // check. The refusal branch sets C for a store, and that must not happen for a store that
  // protection would have rejected.
  if (!x.fetch && (!store || (pte.lower & PTE_LOWER_C)) && (pte_wimg & MEM_WIMG_I) && !Has(x, XLATE_NOSIDEEFFECT) &&
      Check_Cache_Inhibited_Access(t, access, pte_wimg, x.flags)) {
    set_ref_change_bits(record, pte_address, &pte, 1, store ? 1 : 0, x.ea);
    End(x, "inhibited (1)");
    return XLATE_FAULT;
  }

  // For example Ks 0, Kp 1 and PP 2 give 6. With three-bit PP, the top bit of the lower word is
  // added as 0x20, clear of 0x10, which is used for no-execute further down.
  access->prot = static_cast<uint8_t>((slb.Ks << 3) | (slb.Kp << 2) | (pte.lower & PTE_LOWER_PP));
  if (Opt(t, PROC_OPT_PP_IS_3_BITS)) access->prot |= static_cast<uint8_t>((pte.lower >> 63) << 5);
  access->large_page = static_cast<uint8_t>((slb.L << 2) | slb.LP);
  access->entry_byte = 0;
  if (!Check_Page_Protection(record, access)) {
    XL_TRACE(XLATE_FAULTS, t, "Storage Protection Fault: page protection  func=%d  protBits=%d(0x%X) ea=0x%016llX", x.kind,
             access->prot, access->prot, static_cast<ull>(x.ea));
    // With XLATE_NOPROTECTION a refusal is only traced, and the translation goes on to produce an
    // address.
    if (!Has(x, XLATE_NOPROTECTION)) {
      Set_Ref_Change(x, pte_address, &pte, 0);
      if (!Has(x, XLATE_NOEXCEPTION)) interrupt_GeneralDSI(t, record, x.kind, 0x08000000);
      End(x, "storage protection");
      return XLATE_FAULT;
    }
  }

  // The inhibited-access test held back above for first stores. Protection has passed by now, so C
  // is set along with R.
  if (store && !(pte.lower & PTE_LOWER_C) && Check_Cache_Inhibited_Access(t, access, pte_wimg, x.flags)) {
    Set_Ref_Change(x, pte_address, &pte, 1);
    End(x, "inhibited (3)");
    return XLATE_FAULT;
  }

  int page_shift = 12;
  // A nonzero result ends the translation before the real address is written.
  if (Compute_actual_page_size(record, access, &slb, &pte, segment_shift, &page_shift) != 0) return XLATE_FAULT;

  const uint64_t offset_mask = (1ull << page_shift) - 1;
  // Clearing the offset bits also removes the flag bits of the PTE's lower word. With page_shift
  // 16, a lower word of 0x76543196 and an ea ending in 0xABCD give 0x7654ABCD.
  access->ra = ((pte.lower & ~offset_mask) | (x.ea & offset_mask)) & Real_Mask(t);
  access->vsid = slb.vsid_field;
  uint32_t wimg = pte_wimg;
  if (!Opt(t, PROC_OPT_WIMG_W_BIT_SUPPORTED)) wimg &= ~MEM_WIMG_W;
  if (!Opt(t, PROC_OPT_WIMG_M_BIT_SUPPORTED)) wimg &= ~MEM_WIMG_M;
  access->wimg = wimg;
  access->page_shift = static_cast<uint8_t>(page_shift);
  Apply_HID_Cache_Inhibit(record, access);
  // The no-execute bit joins prot only after the protection check above, which therefore ran
  // without it. It is put there for the ERAT entry added below, where later fetches look for it.
  access->prot |= static_cast<uint8_t>(slb.N << 4);
  if (Opt(t, PROC_OPT_POWERPC_V2) && (pte.lower & PTE_LOWER_N)) access->prot |= 0x10;
  access->ac_attrs = Replacement_Class(t, x.kind, 1, x.ea);
  if (XL_ON(XLATE))
    DEBUG_MESSAGE("XLATE", nullptr, t, "Found xlate for 0x%016llX->0x%016llX (page size=%d) WIMG=%s",
                  static_cast<ull>(x.ea), static_cast<ull>(access->ra), page_shift, WIMG_To_String(access->wimg));

  if (!Has(x, XLATE_NOSIDEEFFECT)) {
    // R and C are dealt with before the refills, because both refills take their contents from
    // pte. A later store that hits the TLB reads C from that entry to decide whether it must walk
    // again.
    set_ref_change_bits(record, pte_address, &pte, 1, store ? 1 : 0, x.ea);
    // A store that was forced to walk because C was clear also refills, since from_tlb is still
    // false for it.
    if (!ignore_tlb && !from_tlb)
      TLB_AddMapping(p->tlb, slb.vsid_field, x.ea, segment_shift, page_shift, static_cast<int32_t>(lpid), 28, slb.LP,
                     &pte);
    if (!Opt(t, PROC_OPT_IGNORE_ERATS_FOR_WENDLO)) {
      if (ERAT_Struct* erat = ERAT_For_Thread(t, x.kind)) {
        XL_TRACE(XLATE, t, "add erat for 0x%016llX -> 0x%016llX (size %d)", static_cast<ull>(x.ea),
                 static_cast<ull>(access->ra), page_shift);
        ERAT_AddMapping(t, erat, access, x.ea, page_shift, pte.upper, pte.lower);
      }
    }
  }

  // Checked after the refills, so a match faults the access but leaves the new TLB and ERAT
  // entries in place. Bit 0x2 of ACCR selects stores and 0x1 loads; fetches match neither.
  if (pte.lower & PTE_LOWER_AC) {
    const uint64_t accr = Reg64_Read(record, &t->ACCR, "ACCR");
    if ((store && (accr & 0x2)) || (x.kind == MEM_ACCESS_LOAD && (accr & 0x1))) {
      interrupt_DABRMatch(t, record, x.ea, x.kind);
      End(x, "dabr");
      return XLATE_FAULT;
    }
  }

  if (!Has(x, XLATE_NOEXCEPTION) && Memory_Triggers_Stop(t, access->ra, access->length, 0, x.kind)) return XLATE_FAULT;

  const int status = Page_Crossing(x, page_shift);
  if (XL_ON(XLATE))
    DEBUG_MESSAGE("XLATE", nullptr, t, "---- end Address Translate: Address Translation Found EA:0x%016llX->PA:0x%016llX WIMG=%s",
                  static_cast<ull>(x.ea), static_cast<ull>(access->ra), WIMG_To_String(access->wimg));
  return status;
}

// The whole translation.
[[gnu::noinline]] int Address_Translate_Full(MCM* mcm, int flags, ThreadState* thread, IOPDesc* record,
                                             MemAccess* access) {
  Xlate x{mcm, static_cast<uint32_t>(flags), thread, record, access, 0, 0, access->kind, access->kind == MEM_ACCESS_FETCH};
  int status;
  for (;;) {
    access->xlate_ea = 0;
    SLB_Entry slb;
    status = Translate_Fast(x, &slb);
    if (status == XLATE_CONTINUE) status = Translate_Full(x, slb);
    // A device page reached while the thread runs ahead of time: bring its
    // time up to date first, which may let other jobs run, then translate again.
    if (status == XLATE_OK && thread->chunk_flag && thread->memory_client &&
        !MemMap_Resolve(thread->memory_client, access->ra & ~0xFFFull)) {
      Thread_sync_time(thread, "mmio");
      // A cleared chunk_flag means the address just found may be out of date, so everything from
      // the MSR read onwards is repeated. If the flag is still set the result is kept, which also
      // stops the loop from repeating forever.
      if (!thread->chunk_flag) continue;
    }
    break;
  }
  // A page crossing reports its second page's status through the nested call. This report comes
  // afterwards, so the core ends up with the status of the whole access.
  if (Cycle_Owned(record)) Processor_Hooks.cycle_core.set_xlate_status(record->cycle_record, status);
  if (!(x.flags & XLATE_NOSIDEEFFECT) && status == XLATE_OK && thread->emat_fill_request) {
    // A request value of 3 asks for a fetch mapping and any other nonzero value for a data
    // mapping. A request of the other sort stays pending for a later access; a matching one is
    // cleared even if the thread has no map to fill.
    const bool fetch_request = thread->emat_fill_request == 3;
    if (fetch_request == x.fetch) {
      if (emat_s* map = Thread_Get_EMAT(thread, thread->MSR.value, x.kind)) Processor_Hooks.ea_map.add(map, thread, access);
      thread->emat_fill_request = 0;
    }
  }
  return status;
}

}  // namespace

// ---------------------------------------------------------------------------
// The entry.

namespace {

// The short road of fetches; XLATE_SHORT_ROAD_DECLINED when the full road
// must run. The cycle-level core hears the status from here as it does from
// the full road.
[[gnu::always_inline]] inline int Address_Translate_Fetch_Short_Road(int flags, ThreadState* thread, IOPDesc* record,
                                                                    MemAccess* access) {
  // The plan is worked out apart from the access, which is written only once the plan is accepted.
  // A declined fetch thus reaches the full road with its access unchanged.
  Short_Road_Plan plan;
  if (access->kind != MEM_ACCESS_FETCH ||
      !Address_Translate_Fetch_Short_Road_Plan(flags, thread, record, access->ea, access->length, &plan))
    return XLATE_SHORT_ROAD_DECLINED;
  Short_Road_Apply(access, plan);
  if (Cycle_Owned(record)) Processor_Hooks.cycle_core.set_xlate_status(record->cycle_record, XLATE_OK);
  return XLATE_OK;
}

}  // namespace

int Address_Translate(MCM* mcm, int flags, ThreadState* thread, IOPDesc* record, MemAccess* access) {
  // Each short road takes only its own kind of access: the other one would
  // decline it before writing anything.
  const int status = access->kind == MEM_ACCESS_FETCH
                         ? Address_Translate_Fetch_Short_Road(flags, thread, record, access)
                         : Address_Translate_Short_Road<true>(flags, thread, record, access);
  // XLATE_SHORT_ROAD_DECLINED is not a translation result and must not reach callers; it only
  // sends the access down the full road.
  if (__builtin_expect(status != XLATE_SHORT_ROAD_DECLINED, 1)) return status;
  return Address_Translate_Full(mcm, flags, thread, record, access);
}

int ADDRESS_TRANSLATE_DATA_Full(IOPDesc* record, int with_exceptions) {
  // Translates record->data as a store whatever kind it held before, so kind is overwritten and
  // the old real address cleared. The record must have a thread. Without exceptions, the
  // translation also leaves R/C, TLB and ERAT alone.
  ThreadState* t = record->thread;
  MemAccess* data = &record->data;
  data->ra = 0;
  data->kind = MEM_ACCESS_STORE;
  XL_TRACE(EA_MEMTRACE, t, "EA_Write_Memory: ea=0x%016llX length=%d", static_cast<ull>(data->ea), data->length);
  InstProfile* profile = Profile_Of(t);
  const int cpu = static_cast<int>(t->device_number);
  if (profile) Processor_Hooks.profile.inst_ref(profile, cpu, record->fetch.ea, record->fetch.ra, data->ea, data->length, 1);
  int status;
  if (with_exceptions) {
    XL_TRACE(EA_MEMTRACE, t, "ADDRESS_TRANSLATE_DATA(ea=0x%016llX length=%d)", static_cast<ull>(data->ea), data->length);
    status = Address_Translate(t->mcm, 0, t, record, data);
  } else {
    status = Address_Translate(t->mcm, XLATE_NOSIDEEFFECT | XLATE_NOEXCEPTION, t, record, data);
    // Page_Crossing raises its alignment interrupt without looking at XLATE_NOEXCEPTION, so
    // something can still be pending here. It is reported and discarded, because this caller asked
    // for a status only.
    if (record->pending_exceptions) WARNING(2, "ADDRESS_TRANSLATE_DATA_NOSIDEEFFECT_NOEXCEPTION");
    Exception_DiscardPending(record, 0);
  }
  // XLATE_CROSSES passes this test, so a store over two pages is reported to the profile with its
  // first page's address.
  if (status != XLATE_FAULT && status != XLATE_CYCLE_MISS && profile)
    Processor_Hooks.profile.inst_ref_addr_resolved(profile, cpu, data->ea, data->ra);
  return status;
}

// ---------------------------------------------------------------------------
// Real mode, SLB search, probe.

uint64_t Real_Mode_Limit(ThreadState* thread, IOPDesc* record) {
  // An LPCR of 0x0C000000 shifted right by 26 gives index 3, and so a limit of 0x4000000, or 64
  // MiB.
  return real_mode_limit_table[(Reg64_Read(record, &thread->LPCR, "LPCR") >> 26) & 7];
}

// Returns 1 with *address untouched when the access is not allowed, and leaves any exception to
// the caller. On success *address holds the result, which callers still have to cut with
// Real_Mask.
int Real_Mode_Translate(ThreadState* thread, IOPDesc* record, uint64_t* address) {
  const uint64_t msr = Read_MSR(thread, record);
  ProcessorState* p = thread->processor;
  if (!(msr & MSR_HV)) {
    const uint64_t ra = *address & Real_Mask(thread);
    const uint64_t lpcr = Reg64_Read(record, &thread->LPCR, "LPCR");
    if (!(lpcr & 0x4)) {
      XL_TRACE(XLATE_FAULTS, thread, "real address 0x%016llX has HV=0, LPES[1]=0; storage protection fault",
               static_cast<ull>(ra));
      return 1;
    }
    // The limit applies to the address before relocation. RMOR is then combined by OR, not added:
    // 0x1234 with an RMOR of 0x8000000 gives 0x8001234.
    const uint64_t limit = Real_Mode_Limit(thread, record);
    if (ra >= limit) {
      XL_TRACE(XLATE_FAULTS, thread, "real address 0x%016llX has HV=0 and exceeds RMLR 0x%016llX", static_cast<ull>(ra),
               static_cast<ull>(limit));
      return 1;
    }
    *address = ra | Reg64_Read(record, &p->RMOR, "RMOR");
    XL_TRACE(XLATE, thread, "OR RMOR to pa=0x%016llX", static_cast<ull>(*address));
    return 0;
  }
  // In hypervisor state the top address bit selects the form. If clear, HRMOR is merged in; if
  // set, HRMOR is bypassed and the top four bits are stripped, so 0x8000000000001000 becomes
  // 0x1000.
  if (!(*address >> 63)) {
    *address |= Reg64_Read(record, &p->HRMOR, "HRMOR");
    XL_TRACE(XLATE, thread, "OR HRMOR to pa=0x%016llX", static_cast<ull>(*address));
  } else {
    *address &= 0x0FFFFFFFFFFFFFFFull;
  }
  return 0;
}

SLB_Entry* PPC_MMU_Search_SLB(ThreadState* thread, uint64_t ea, MemAccess* access) {
  (void)access;
  // Segments are 256 MiB and the entry keeps its esid unshifted, so clearing the low 28 bits is
  // enough: 0x12345678 looks for 0x10000000. The first valid match wins, and the pointer returned
  // leads into the thread's own SLB. A thread without an SLB gives null.
  const uint64_t esid = ea & ~0xFFFFFFFull;
  for (int i = 0; thread->slb && i < thread->slb_count; ++i) {
    SLB_Entry* e = &thread->slb[i];
    if (e->valid && e->esid == esid) return e;
  }
  return nullptr;
}

// Until this has run, the event id used by Count_TLB_Miss_Event is 0.
void Register_TLB_Miss_Event() { g_tlb_miss_event = ST_RegisterEvent("tlb-miss", 0); }

// Returns 1 with access->ra set, or 0 with ra untouched. It tries real mode, ERAT, SLB, TLB and
// page table in the order of the main path, but raises no interrupt itself, counts nothing and
// refills nothing.
int Address_Translate_Probe(IOPDesc* record, MemAccess* access) {
  ThreadState* t = record->thread;
  ProcessorState* p = t->processor;
  const int kind = access->kind;
  const bool fetch = kind == MEM_ACCESS_FETCH;
  const uint64_t msr = Read_MSR(t, record);
  const uint64_t ea = (msr & MSR_SF) ? access->ea : access->ea & 0xFFFFFFFFull;
  uint64_t ra = ea;

  if (!(fetch ? (msr & MSR_IR) : (msr & MSR_DR))) {
    if (Real_Mode_Translate(t, record, &ra) != 0) return 0;
  } else {
    ERAT_Entry* e = nullptr;
    ERAT_Struct* erat = nullptr;
    if (!Opt(t, PROC_OPT_IGNORE_ERATS_FOR_WENDLO) && (erat = ERAT_For_Thread(t, kind)) != nullptr)
      e = ERAT_Lookup(t, erat, ea, kind);
    if (e) {
      uint64_t offset_mask = 0xFFF;
      if (erat->large_page_shift > 12 && e->page_shift > 12) offset_mask = (1ull << e->page_shift) - 1;
      ra = (ea & offset_mask) | (e->access.ra & ~offset_mask);
    } else {
      SLB_Entry* slb = PPC_MMU_Search_SLB(t, ea, access);
      if (!slb) return 0;
      const int segment_shift = slb->L ? SLB_Large_Page_Shift(record, 1, slb->LP) : 12;
      PTE pte{0, 0};
      TLB_ENTRY_t* hit = nullptr;
      if (!Opt(t, PROC_OPT_IGNORE_TLBS_FOR_WENDLO) && p->tlb) {
        uint64_t hint = 0;
        hit = TLB_FindMapping(p->tlb, slb->vsid_field, ea, segment_shift, static_cast<int32_t>(Read_LPIDR(record)), 28,
                              slb->LP, &hint);
        // The probe does write one register: a TLB miss updates the index hint, just as in
        // Translate_Full.
        if (!hit) Write_TLB_Index_Hint(record, hint);
      }
      if (hit) {
        pte = PTE{hit->pte_upper, hit->pte_lower};
      } else {
        // As in the slow path, this LPCR bit rules out the page table search, so a TLB miss is
        // final.
        if (Reg64_Read(record, &t->LPCR, "LPCR") & 0x400) return 0;
        XL_TRACE(XLATE, t, "(B) Calling page table search vsid=0x%016llX", static_cast<ull>(slb->vsid_field));
        uint64_t pte_address = 0;
        if (!Page_Table_Search(record, slb->vsid_field, ea, segment_shift, kind, XLATE_NOSIDEEFFECT, &pte, &pte_address))
          return 0;
      }
      access->page_shift = static_cast<uint8_t>(segment_shift);
      const uint64_t offset_mask = (1ull << segment_shift) - 1;
      ra = (pte.lower & ~offset_mask) | (ea & offset_mask);
    }
  }

  if (!Check_Page_Protection(record, access)) return 0;
  access->ra = ra & Real_Mask(t);
  return 1;
}

// ---------------------------------------------------------------------------
// The replacement hint.

void Write_TLB_Index_Hint(IOPDesc* record, uint64_t value) {
  Reg64_Write(record, &record->thread->TLB_index_hint, "TLB_index_hint", value);
}
