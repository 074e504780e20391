// The access rules of translation: page protection, the cache-inhibited
// rules (table B) and the HID forcing of cache inhibition. The alignment
// rules of the fast path, the page-crossing rule and the replacement class
// are steps of the translation paths (translate.cpp).
#include <cstdint>

#include "common/processor/core/decode/decoder.h"
#include "common/processor/core/interrupts/interrupts.h"
#include "common/processor/core/registers/msr.h"
#include "common/processor/core/sem/sem_helpers.h"
#include "common/processor/core/registers/spr.h"
#include "common/processor/core/registers/thread_regs.h"
#include "common/processor/core/translation/translate.h"
#include "common/processor/core/translation/translate_internal.h"

using namespace xlate_detail;

// With key = Kp in problem state, else Ks: key 0 allows every PP for reads
// and PP 0-2 for writes; key 1 refuses PP 0, allows reads for PP 1-3 and
// writes only for PP 2; every index with PP0 (bit 5) set is refused.
const uint64_t page_protection_table[7] = {
    0xEFEFEEFF,  // 0 Load
    0x47474477,  // 1 Store
    0xEFEFEEFF,  // 2 Fetch
    0xEFEFEEFF,  // 3 CacheLoad
    0,           // 4 CacheTouch
    0xEFEFEEFF,  // 5 CacheFlush
    0x47474477,  // 6 CacheInvalidate
};

namespace {

// An access without an owning instruction gets class 0, so none of the class-specific rules below
// apply to it.
uint32_t Class_Of(const IOPDesc* record) { return record && record->info ? record->info->class_bits : 0; }

// An align_unit of -1 asks for natural alignment, with the access length as the unit.
int Unit_Of(const MemAccess* access) { return access->align_unit == -1 ? access->length : access->align_unit; }

bool Misaligned(const MemAccess* access, uint64_t ea) {
  const int unit = Unit_Of(access);
  // The mask works only for power-of-two units: unit 8 at 0x1004 gives 7 & 0x1004 = 4, misaligned.
  // A unit of 0 must be stopped first, since 0 - 1 would become a mask of all ones.
  return unit > 0 && ((static_cast<uint64_t>(unit) - 1) & ea) != 0;
}

// The mask of an access kind; the further store-like kind counts as a store.
uint64_t Kind_Mask(int kind) {
  if (kind == MEM_ACCESS_STORE_LIKE) return page_protection_table[MEM_ACCESS_STORE];
  // An unknown kind gets an empty mask and is refused, which also keeps the index within the seven
  // entries.
  if (kind < 0 || kind > MEM_ACCESS_CACHE_INVALIDATE) return 0;
  return page_protection_table[kind];
}

}  // namespace

// Returns 1 when the access is allowed. Short_Road_Real_Mode in translate.h builds the same index
// itself, so a change to the rule has to be made in both places.
int Check_Page_Protection(IOPDesc* record, MemAccess* access) {
  ThreadState* t = record->thread;
  const uint64_t msr = Read_MSR(t, record);
  const unsigned prot = access->prot;
  const unsigned pr = (msr & MSR_PR) ? 1 : 0;
  // Bits 0-1 are PP, bit 2 Kp, bit 3 Ks, bit 4 problem state. With prot 6 (Kp = 1, PP = 2) in
  // problem state the index is 22, set in the Store mask; prot 7 gives 23, which is clear for a
  // Store but set for a Load.
  const unsigned index = (prot & 15) | (pr ? 16 : 0) | (Opt(t, PROC_OPT_PP_IS_3_BITS) ? (prot & 32) : 0);
  if ((Kind_Mask(access->kind) >> index) & 1) return 1;
  XL_TRACE(XLATE, t, "PageProtection Failure: index = 0x%x (%d,%d,%d,%d,%d)\n", index, (prot >> 5) & 1, pr,
           (prot >> 3) & 1, (prot >> 2) & 1, prot & 3);
  return 0;
}

// Returns 1 only when an interrupt was scheduled. A 0 does not mean the access is permitted: under
// XLATE_NOEXCEPTION the fault stands, is still traced, and only the interrupt is held back.
int Schedule_Protection_Fault(IOPDesc* record, MemAccess* access, uint32_t flags) {
  if (flags & XLATE_NOPROTECTION) return 0;
  ThreadState* t = record->thread;
  XL_TRACE(XLATE_FAULTS, t, "A: Scheduling Storage Protection Fault Exception func=%d  ea=0x%016llX", access->kind,
           static_cast<ull>(access->ea));
  if (flags & XLATE_NOEXCEPTION) return 0;
  interrupt_DataStorageProtection(t, record, access->kind, "bad access");
  return 1;
}

// The rules run in order and the first match returns, so at most one interrupt is scheduled per
// call. The caller's wimg argument decides, not access->wimg.
int Check_Cache_Inhibited_Access(ThreadState* thread, MemAccess* access, uint32_t wimg, uint32_t flags) {
  if (!(wimg & MEM_WIMG_I) || access->kind == MEM_ACCESS_FETCH || (flags & XLATE_NOSIDEEFFECT)) return 0;
  IOPDesc* owner = access->owner;
  const uint32_t cls = Class_Of(owner);
  const uint64_t ea = access->ea;
  const int kind = access->kind;

  // Tests the length of 8 directly rather than align_unit, so a double at 0x1004 is caught even if
  // its record asks for a smaller unit.
  if (Opt(thread, PROC_OPT_UNCACHED_FLOAT_DOUBLE_MUST_BE_ALIGNED) && (cls & INSTR_CLASS_FP) && access->length == 8 &&
      (ea & 7) != 0) {
    XL_TRACE(EXCEPTIONS, thread, "unaligned floating point double is cache-inhibited; EA=0x%016llX, WIMG: %s",
             static_cast<ull>(ea), WIMG_To_String(wimg));
    interrupt_AlignmentException(thread, owner, kind, "load/store fp double to cache-inhibited memory not double word aligned");
    return 1;
  }
  if ((cls & INSTR_CLASS_RESERVE) && Opt(thread, PROC_OPT_CACHE_INHIBITED_LSWD_ARX)) {
    if (Opt(thread, PROC_OPT_CACHE_INHIBITED_LSWD_ARX_CAUSE_DSI))
      interrupt_DataStorageAccess(thread, owner, kind, "larx/stcx from/to cache-inhibited memory");
    else
      interrupt_AlignmentException(thread, owner, kind, "larx/stcx from/to cache-inhibited memory");
    return 1;
  }
  if (Opt(thread, PROC_OPT_POWERPC_V2) && (cls & (INSTR_CLASS_MULTIPLE | INSTR_CLASS_STRING))) {
    interrupt_AlignmentException(thread, owner, kind, "load/store multiple from/to cache-inhibited memory");
    return 1;
  }
  // Reached by larx/stcx only when the option tested above is off; here the result is always an
  // alignment interrupt.
  if (Opt(thread, PROC_OPT_POWERPC_V2) && (cls & INSTR_CLASS_RESERVE)) {
    interrupt_AlignmentException(thread, owner, kind, "larx/stcx from/to cache-inhibited memory (V2)");
    return 1;
  }
  if (Opt(thread, PROC_OPT_LOAD_ALGEBRAIC_MUST_BE_CACHE_ENABLED) && (cls & INSTR_CLASS_ALGEBRAIC) &&
      (cls & INSTR_CLASS_LOAD)) {
    interrupt_AlignmentException(thread, owner, MEM_ACCESS_LOAD, "load algebraic must be cache enabled");
    return 1;
  }
  // The general rule comes last, so the class rules report their own reason first. A 4-byte access
  // at 0x1002 with align_unit -1 is refused; with align_unit 1 it passes.
  if (!Opt(thread, PROC_OPT_SARNEL7_ALIGNMENT_INTERRUPTS) && Opt(thread, PROC_OPT_INHIBITED_MEMORY_MUST_BE_ALIGNED) &&
      Misaligned(access, ea)) {
    XL_TRACE(EXCEPTIONS, thread, "cache-inhibited access not naturally aligned; EA=0x%016llX, length: %d, WIMG: %s",
             static_cast<ull>(ea), access->length, WIMG_To_String(wimg));
    interrupt_AlignmentException(thread, owner, kind, "load/store from/to cache-inhibited memory not naturally aligned");
    return 1;
  }
  return 0;
}

// Only adds bits to access->wimg, never clears any. The short roads in translate.h repeat these
// tests and must stay in step.
void Apply_HID_Cache_Inhibit(IOPDesc* record, MemAccess* access) {
  if (!record) return;
  ThreadState* t = record->thread;
  const bool fetch = access->kind == MEM_ACCESS_FETCH;
  if (!fetch && (Class_Of(record) & 0x4000000)) access->wimg |= MEM_WIMG_I | MEM_WIMG_G;
  if (!Opt(t, PROC_OPT_HID_CACHE_INHIBIT)) return;
  // Opt returned true, so both the thread and its processor are known to be non-null here.
  ProcessorState* p = t->processor;
  if (fetch) {
    // Only the field value 1 forces inhibition; 0, 2 and 3 leave the attributes alone.
    if (((Reg64_Read(record, &p->HID1, "HID1") >> 52) & 3) == 1) {
      access->wimg |= MEM_WIMG_I;
      XL_TRACE(XLATE, t, "HID forcing cache inhibit setting on inst fetch");
    }
  } else if (((Reg64_Read(record, &p->HID4, "HID4") >> 44) & 3) == 1) {
    access->wimg |= MEM_WIMG_I;
    XL_TRACE(XLATE, t, "HID forcing cache inhibit setting on data load/store");
  }
}
