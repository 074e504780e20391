// The hashed page table: group search, page-table reads and writes in guest
// real memory, the reference/change update and the large-page size rules.
#include "common/processor/core/translation/hpt.h"

#include <cstdarg>
#include <cstdio>

#include "common/common/runtime/callback.h"
#include "common/machines/machine/generic_machine.h"
#include "common/processor/core/processor_hooks.h"
#include "common/processor/core/storage/real_access.h"
#include "common/processor/core/storage/reservation.h"
#include "common/processor/core/sem/sem_helpers.h"
#include "common/processor/core/translation/slb.h"
#include "common/processor/core/registers/spr.h"
#include "common/processor/core/translation/translate.h"
#include "common/processor/core/translation/translate_internal.h"
#include "common/tcl/core/triggers.h"

using namespace xlate_detail;

namespace {

// Finds the PTE for an effective address by hashing it into a primary and a secondary group of
// eight entries, reading a whole group from guest real memory and comparing upper doublewords
// under a mask. A hit yields both a copy of the entry and its real address, which is the pair
// set_ref_change_bits takes to update the lower doubleword in place. Page-table reads and writes
// go through one kind of access record, and reads are also shown to the profile, the listeners and
// a trigger. Separately, the page-size functions turn an LP index into a shift, using processor
// options to choose the rule.
ThreadState* Thread_Of(IOPDesc* record) { return record ? record->thread : nullptr; }

// The instruction profile that collects this thread's references, if any.
InstProfile* Profile_Of(ThreadState* thread) {
  GenericMachine* m = thread ? thread->machine : nullptr;
  // A null result means there is nothing to collect, so callers test the pointer before using the
  // hook.
  if (!m || !m->inst_profile || m->mode == 1) return nullptr;
  return Processor_Hooks.profile.current(thread);
}

// The access record of one page-table doubleword.
MemAccess Page_Table_Access(IOPDesc* record, uint64_t address, int kind) {
  // Start from the template so that fields not set below keep its values. The ea, origin_ea and ra
  // fields all take the real address, which is why the EA that caused the walk travels as a
  // separate argument.
  MemAccess access = MemAccess_Template;
  access.ea = address;
  access.origin_ea = address;
  access.ra = address;
  access.kind = static_cast<uint16_t>(kind);
  access.wimg = MEM_WIMG_M;
  access.length = 8;
  access.resv_class = 1;
  access.owner = record;
  return access;
}

// The PTE and its address handed to the Event_PTE_Access listeners.
struct PTE_Access_Event {
  uint64_t address;
  uint64_t upper;
  uint64_t lower;
};

void Fire_PTE_Access(IOPDesc* record, uint64_t address, uint64_t upper, uint64_t lower) {
  // The event lives in this stack frame and is handed over as an integer address, so that address
  // is valid only until this function returns.
  PTE_Access_Event event{address, upper, lower};
  Event_PTE_Access_Fire(reinterpret_cast<uint64_t>(record), reinterpret_cast<uint64_t>(&event));
}

uint64_t Machine_Instructions(const ThreadState* thread) {
  return thread && thread->machine ? thread->machine->instruction_count : 0;
}

void Emit_Pagetab_Lookup(ThreadState* thread, uint64_t ea_page, uint64_t hash, int slot) {
  // Test the tag before taking a record, so that a disabled event costs no record.
  if (!Emitter_Tag_Enabled(EMIT_TAG_PAGETAB_LOOKUP)) return;
  emit_data* event = Emit_Next_Record();
  if (!event) return;
  Emit_Record_Header(event, EMIT_TAG_PAGETAB_LOOKUP, thread);
  Put64(event, 24, Machine_Instructions(thread));
  Put64(event, 32, ea_page);
  // The cast keeps the low 32 bits of the shifted hash, that is the low 25 bits of the hash
  // itself.
  Put32(event, 40, static_cast<uint32_t>(hash << 7));
  Put16(event, 44, static_cast<uint16_t>(slot));
  Put16(event, 46, 0);
  Emitter_Publish(event);
}

// The HID6 large-page field for an LP index: 24, 20 or 16 bits; 12 after
// the fatal error for the reserved value 3.
int HID6_Large_Page_Shift(IOPDesc* record, int lp, int line) {
  ThreadState* t = Thread_Of(record);
  const uint64_t hid6 = Reg64_Read(record, &t->processor->HID6, "HID6");
  // The low bit of lp picks the field: odd values read HID6 bits 44-45, even values bits 46-47.
  // With lp 0 and bits 46-47 holding 1, the shift is kShift[1] = 20, a 1 MB page.
  const int field = static_cast<int>((lp & 1) ? (hid6 >> 44) & 3 : (hid6 >> 46) & 3);
  static const int kShift[3] = {24, 20, 16};
  // The table has three elements, so the value 3 must be caught before it is used as an index.
  if (field == 3) {
    FATAL_ERROR("common/processor/xlate_common", line, "illegal HID_LB%d value of 0x3", lp);
    return 12;
  }
  XL_TRACE(XLATE, t, "LP = %d, HID6 bits = %d, so Large page size is %d bits", lp, field, kShift[field]);
  return kShift[field];
}

// The fixed large-page sizes: LP 1 64 KB, LP 2 16 GB, anything else 16 MB.
int Fixed_Large_Page_Shift(IOPDesc* record, int lp, const char* warning) {
  // The 16 MB default stands for lp 0 silently and for values above 2 after a warning. The warning
  // text is used as a format and needs one %d for lp.
  int shift = 24;
  if (lp == 1) {
    shift = 16;
  } else if (lp == 2) {
    shift = 34;
  } else if (lp != 0) {
    WARNING(2, warning, lp);
  }
  XL_TRACE(XLATE, Thread_Of(record), "LP = %d, so Large page size is %d bits", lp, shift);
  return shift;
}

}  // namespace

// ---------------------------------------------------------------------------
// Search.

PTEG_Addresses PTEG_Compute(uint64_t sdr1, uint64_t vsid_field, uint64_t ea, int page_shift) {
  // Works on plain numbers, with no record and no memory access. For sdr1 0, vsid_field 0x1000, ea
  // 0x12345678 and shift 12, the page index is 0x2345, the hash 1 XOR 0x2345 = 0x2344, the primary
  // group 0x1A200 and the secondary 0x25D80.
  const uint64_t htaborg = sdr1 & SDR1_HTABORG_MASK;
  const uint64_t htabsize = sdr1 & SDR1_HTABSIZE_MASK;
  const uint64_t ea_page = ea & ~((1ull << page_shift) - 1);
  // The mask keeps the offset within a 256 MB segment; the higher EA bits take part through the
  // VSID instead.
  const uint64_t page_index = (ea_page & 0x0FFFFFFFull) >> page_shift;
  const uint64_t hash = ((vsid_field >> 12) ^ page_index) & ((1ull << 39) - 1);
  // The constant covers bits 7-17, which is 2048 groups of 128 bytes or 256 KB. Each step of
  // HTABSIZE adds one more bit, so HTABSIZE 2 gives the mask 0xFFF80 and a 1 MB table.
  const uint64_t group_mask = (((1ull << htabsize) - 1) << 18) | 0x3FF80ull;
  // The offset is combined by OR, not by addition, so HTABORG must have zeros under the group mask
  // for the groups to be distinct.
  return {hash, htaborg | ((hash << 7) & group_mask), htaborg | ((~(hash << 7)) & group_mask)};
}

int Page_Table_Search(IOPDesc* record, uint64_t vsid_field, uint64_t ea, int page_shift, int kind,
                      uint32_t flags, PTE* pte, uint64_t* pte_address) {
  ThreadState* t = Thread_Of(record);
  XL_TRACE(XLATE, t, "search PTE for 0x%016llX of size %d", static_cast<ull>(ea), page_shift);
  const uint64_t ea_page = ea & ~((1ull << page_shift) - 1);
  const uint64_t sdr1 = Reg64_Read(record, &t->processor->SDR1, "SDR1");
  const uint64_t htabsize = sdr1 & SDR1_HTABSIZE_MASK;
  // Bits of HTABORG that overlap the size mask would merge with the hash bits. This is reported as
  // a warning, and the search goes on with the value as it is.
  if (((((1ull << htabsize) - 1) << 18) & (sdr1 & SDR1_HTABORG_MASK)) != 0)
    WARNING(2,
            "SDR1 HTABORG and HTABSIZE are incompatible.Not enough of the lower bits in HTAGORG are 0 for "
            "HTABSIZE. SDR1=0x%016llX",
            static_cast<ull>(sdr1));

  const PTEG_Addresses groups = PTEG_Compute(sdr1, vsid_field, ea, page_shift);
  // EA bits 23-27 go into bits 7-11 of the compare value, below the VSID. For page 0x12345000 that
  // is (0x24 AND 31) << 7 = 0x200. Lower page bits are not compared, as they have already shaped
  // the hash.
  uint64_t compare = vsid_field | PTE_UPPER_V | (((ea_page >> 23) & 31) << 7);
  // This condition must agree with the mask in Search_PTE_Group: L may be in the compare value
  // only when the mask keeps L, or no entry could match.
  if (Opt(t, PROC_OPT_POWERPC_V202) && page_shift != 12) compare |= PTE_UPPER_L;

  const int raise = (flags & XLATE_NOSIDEEFFECT) ? 0 : 1;
  *pte_address = 0;
  // Any negative result, a miss as well as a failed read, leads on to the secondary group, and if
  // that is negative too the search returns 0.
  int slot = Search_PTE_Group(record, groups.primary, compare, ea_page, kind, raise, ea, pte, pte_address);
  int event_slot = slot;
  if (slot < 0) {
    // With H in the compare value, an entry stored under its primary hash does not match in the
    // secondary group.
    slot = Search_PTE_Group(record, groups.secondary, compare | PTE_UPPER_H, ea_page, kind, raise, ea, pte,
                            pte_address);
    // The event numbers the slots over both groups: 0-7 primary, 8-15 secondary, 16 not found. A
    // hit in secondary slot 3 is reported as 11.
    event_slot = slot < 0 ? 16 : slot + 8;
  }
  Emit_Pagetab_Lookup(t, ea_page, groups.hash, event_slot);
  return slot >= 0 ? 1 : 0;
}

int Search_PTE_Group(IOPDesc* record, uint64_t group_address, uint64_t compare_value, uint64_t ea_page,
                     int kind, int raise, uint64_t ea, PTE* pte, uint64_t* pte_address) {
  ThreadState* t = Thread_Of(record);
  (void)ea_page;
  // Apply the machine's mask before the read, so that the entry address returned below is the
  // masked one and later R/C updates reach the same location that was searched.
  if (t && t->machine) group_address &= t->machine->pteg_ra_search_mask;
  // Without the V202 option L is ignored, so an entry matches whether or not it is marked large.
  const uint64_t mask =
      Opt(t, PROC_OPT_POWERPC_V202) ? ~PTE_UPPER_SW : ~(PTE_UPPER_SW | PTE_UPPER_L);
  XL_TRACE(XLATE, t, "Search PTE Group starting at ra=0x%016llX for ea=0x%016llX", static_cast<ull>(group_address),
           static_cast<ull>(ea));
  XL_TRACE(XLATE, t, "       compare_mask is 0x%016llX", static_cast<ull>(mask));
  XL_TRACE(XLATE, t, "       compare value should be 0x%016llX", static_cast<ull>(compare_value));

  // Eight entries of two doublewords fill one group. They are all read before the first compare,
  // so a hit in slot 0 still produces the accesses for the whole group.
  uint64_t words[16];
  // One failed doubleword gives up the whole group, even when an entry read before it would have
  // matched.
  if (PTE_Read_Doublewords(record, group_address, words, 16, raise, ea) != 0) {
    *pte_address = 0;
    return -2;
  }
  for (int slot = 0; slot < 8; ++slot) {
    const PTE entry{words[2 * slot], words[2 * slot + 1]};
    // The lowest matching slot wins; later duplicates are not looked at. Slot 3 uses words 6 and 7
    // and lies 48 bytes into the group.
    if (!PTE_Compare(record, &entry, compare_value, mask)) continue;
    const uint64_t address = group_address + 16 * static_cast<uint64_t>(slot);
    *pte = entry;
    *pte_address = address;
    if (XL_ON(XLATE)) {
      DEBUG_MESSAGE("XLATE", nullptr, t, "pte for 0x%016llX is pte->upper = 0x%016llX, pte->lower = 0x%016llX WIMG=%s, pp=0x%X",
                    static_cast<ull>(address), static_cast<ull>(entry.upper), static_cast<ull>(entry.lower),
                    WIMG_To_String(static_cast<uint32_t>((entry.lower >> 3) & 0xF)),
                    static_cast<unsigned>(entry.lower & PTE_LOWER_PP));
      DEBUG_MESSAGE("XLATE", nullptr, t, "\tL=%d, LP=0x%X", (entry.upper & PTE_UPPER_L) ? 1 : 0,
                    static_cast<unsigned>((entry.lower >> 12) & 0xFF));
      DEBUG_MESSAGE("XLATE", nullptr, t, "found pte %d at 0x%016llX (%s)", slot, static_cast<ull>(address),
                    kind == MEM_ACCESS_STORE ? "store" : "read");
    }
    return slot;
  }
  *pte_address = 0;
  return -1;
}

int PTE_Compare(IOPDesc* record, const PTE* pte, uint64_t compare_value, uint64_t compare_mask) {
  // The mask is applied to the entry alone, so a compare value with a bit outside the mask can
  // never match.
  if ((pte->upper & compare_mask) != compare_value) return 0;
  XL_TRACE(XLATE, Thread_Of(record), "we may have a match: comp = 0x%016llX, pte->upper = 0x%016llX, mask = 0x%016llX",
           static_cast<ull>(compare_value), static_cast<ull>(pte->upper), static_cast<ull>(compare_mask));
  return 1;
}

// ---------------------------------------------------------------------------
// Reads and writes.

int PTE_Read_Doublewords(IOPDesc* record, uint64_t address, uint64_t* buffer, int count, int raise,
                         uint64_t faulting_ea) {
  ThreadState* t = Thread_Of(record);
  MemAccess access = Page_Table_Access(record, address, MEM_ACCESS_LOAD);
  XL_TRACE(XLATE, t, "read pte group starting at 0x%016llX", static_cast<ull>(address));
  // The profile gets one reference per call, made before the reads and carrying the start address,
  // not one per doubleword.
  if (InstProfile* profile = Profile_Of(t))
    Processor_Hooks.profile.page_table_ref_faulting_ea(profile, static_cast<int>(t->device_number), address, access.length, 1,
                                         faulting_ea);

  int status = 0;
  int read = 0;
  GenericMachine* m = t ? t->machine : nullptr;
  // After the loop, read is the number of doublewords that succeeded. The first failure ends it,
  // and buffer elements from that index on are left untouched.
  for (; read < count; ++read) {
    uint64_t value = 0;
    status = PA_Read_Memory_Cached_Data(t, record, &value, &access, raise);
    if (status != 0) break;
    buffer[read] = value;
    // Emit_Memory_Access stands first in the condition so that it runs for each doubleword,
    // whether or not the echo is on.
    if (Emit_Memory_Access(EMIT_TAG_MEMORY_READ, t, &access, value) && m && Machine_Address_Echo(m))
      MESSAGE("Read address effective 0x%016llX real 0x%016llX\n", static_cast<ull>(access.ea),
              static_cast<ull>(access.ra));
    // Both addresses move on together, while origin_ea stays at the start of the read.
    access.ea += 8;
    access.ra += 8;
  }

  // The listeners see each whole entry read; a single doubleword (the R/C
  // read) is handed over as the entry's first word.
  for (int e = 0; 2 * e < read; ++e) {
    const uint64_t entry_address = address + 16 * static_cast<uint64_t>(e);
    const uint64_t upper = buffer[2 * e];
    const uint64_t lower = 2 * e + 1 < read ? buffer[2 * e + 1] : 0;
    Fire_PTE_Access(record, entry_address, upper, lower);
    XL_TRACE(WARMLOAD, t, "PTE[%d] for faulting EA=0x%016llX: PA=0x%016llX, upper=0x%016llx, lower=0x%016llx", e,
             static_cast<ull>(faulting_ea), static_cast<ull>(entry_address), static_cast<ull>(upper),
             static_cast<ull>(lower));
  }

  // The trigger comes after the listeners and fires for a failed read too, since status is not
  // tested here.
  if (t)
    Fire_Named_Trigger("PTE_LOAD", "{ sim %s mcm %d cpu %d thread %d ea 0x%016llX pa 0x%016llX }",
                       m && m->name ? m->name : "", Thread_Mcm_Number(t),
                       t->processor ? t->processor->cpu_number : 0, static_cast<int>(t->index),
                       static_cast<ull>(faulting_ea), static_cast<ull>(address));
  return status;
}

int PTE_Write_Lower(IOPDesc* record, uint64_t address, uint64_t value, int raise, uint64_t ea) {
  ThreadState* t = Thread_Of(record);
  MemAccess access = Page_Table_Access(record, address, MEM_ACCESS_STORE);
  (void)ea;
  if (InstProfile* profile = Profile_Of(t))
    Processor_Hooks.profile.page_table_ref_faulting_ea(profile, static_cast<int>(t->device_number), address, 8, 0, ea);
  const int status = PA_Write_Memory_Reg(t, record, value, &access, raise);
  // The status is already held, so clearing the reservation does not alter what is returned. With
  // this option the thread's reservation is cleared even if the write reports a failure.
  if (Opt(t, PROC_OPT_RESERVATION_LOST_WHEN_R_C_CHANGED) && t->memory_client)
    Reservation_Clear(t->memory_client);
  return status;
}

int set_ref_change_bits(IOPDesc* record, uint64_t pte_address, PTE* copy, int r, int c, uint64_t ea) {
  // Zero is what the search leaves as the address when it finds no entry.
  if (pte_address == 0) return 0;
  ThreadState* t = Thread_Of(record);
  uint64_t old;
  // A given copy replaces the read from memory. It must hold the current lower doubleword, because
  // the full word written back is built from it.
  if (copy) {
    old = copy->lower;
  } else {
    uint64_t word = 0;
    const int status = PTE_Read_Doublewords(record, pte_address + 8, &word, 1, 1, ea);
    if (status != 0) return status;
    old = word;
  }
  uint64_t lower = old;
  // The WIMG change happens on the step from C clear to C set and not on later stores. With r and
  // c set, an old value of 0x40 (W) gives 0x190: M, C and R set, W gone. An old value of 0x60 (W
  // and I) keeps W and gives 0x1F0.
  if (!Opt(t, PROC_OPT_CONFIG_NO_WIMG_RC_CHANGE) && c && !(old & PTE_LOWER_C)) {
    // The first change of a page makes it coherent and drops write-through
    // unless it is cache-inhibited.
    lower |= PTE_LOWER_M;
    if ((lower & PTE_LOWER_W) && !(lower & PTE_LOWER_I)) lower &= ~PTE_LOWER_W;
  }
  // The shifts match PTE_LOWER_R and PTE_LOWER_C. The bits are ORed in, so passing 0 leaves a bit
  // that is already set.
  lower |= (static_cast<uint64_t>(r ? 1 : 0) << 8) | (static_cast<uint64_t>(c ? 1 : 0) << 7);
  if (copy) copy->lower = lower;
  XL_TRACE(XLATE, t, "set R/C bits  0x%016llX: 0x%016llX", static_cast<ull>(pte_address), static_cast<ull>(lower));
  // Returning here also skips the reservation clearing in PTE_Write_Lower, so repeated accesses to
  // a page already marked do not disturb a reservation.
  if (lower == old) return 0;
  XL_TRACE(XLATE, t, "set_ref_change_bits: ref/change=0x%X pte_ra=0x%016llX lower: old=0x%016llX new=0x%016llX",
           static_cast<unsigned>(((r ? 1 : 0) << 8) | ((c ? 1 : 0) << 7)), static_cast<ull>(pte_address),
           static_cast<ull>(old), static_cast<ull>(lower));
  return PTE_Write_Lower(record, pte_address + 8, lower, 1, ea);
}

// ---------------------------------------------------------------------------
// Page sizes.

int SLB_Large_Page_Shift(IOPDesc* record, int large, int lp) {
  // This test must precede the option lookups, which need the record to reach the thread.
  if (!large || !record) return 12;
  if (lp > 1) WARNING(2, "large page size index (%d) greater than %d", lp, 1);
  ThreadState* t = Thread_Of(record);
  // The fixed sizes are tested first here and win when both options are set; PTE_Large_Page_Shift
  // tests HID_LB first.
  if (Opt(t, PROC_OPT_DEFINE_PAGE_SIZE_OSTREL_FIXED)) return Fixed_Large_Page_Shift(record, lp, "illegal SLBE LP field of %d");
  if (Opt(t, PROC_OPT_DEFINE_PAGE_SIZE_HID_LB)) return HID6_Large_Page_Shift(record, lp, 1174);
  WARNING(2, "default SLBE Large Page value of 16 MB");
  return 24;
}

int PTE_Large_Page_Shift(IOPDesc* record, int lp) {
  if (lp > 1) WARNING(2, "large page size index (%d) greater than %d", lp, 1);
  ThreadState* t = Thread_Of(record);
  if (t && Opt(t, PROC_OPT_DEFINE_PAGE_SIZE_HID_LB)) return HID6_Large_Page_Shift(record, lp, 1243);
  if (Opt(t, PROC_OPT_DEFINE_PAGE_SIZE_OSTREL_FIXED)) return Fixed_Large_Page_Shift(record, lp, "illegal PTE LP field of %d");
  WARNING(2, "default Large Page value of 16 MB");
  return 24;
}

int Compute_actual_page_size(IOPDesc* record, MemAccess* access, const SLB_Entry* slb, const PTE* pte,
                             int segment_page_shift, int* page_shift) {
  (void)access;
  // The small-page answer is given without touching the PTE, which is read only for a large
  // segment.
  if (!slb || !slb->L) {
    *page_shift = 12;
    return 0;
  }
  // The LP index is the number of one bits that run up from bit 12 of the lower doubleword, within
  // eight bits. A field of 0x00 gives 0, 0x01 gives 1 and 0x07 gives 3.
  const int lp = count_trailing_ones((pte->lower >> 12) & 0xFF);
  const int shift = PTE_Large_Page_Shift(record, lp);
  if (shift == segment_page_shift) {
    *page_shift = shift;
    return 0;
  }
  // On a mismatch the output is still set, to the segment's size, so the caller has a defined
  // shift along with the return value 1.
  FATAL_ERROR("common/processor/xlate_common", 1319, "for L=1, PTE entry page size (%d) not the same as SLB page size (%d)",
              shift, segment_page_shift);
  XL_TRACE(XLATE, Thread_Of(record), "---- end Address Translate: pte size != slb size");
  *page_shift = segment_page_shift;
  return 1;
}

int count_trailing_ones(uint64_t value) {
  int n = 0;
  // The bound of 64 ends the count for a value of all ones. For binary 1011 the result is 2, as
  // the zero at bit 2 stops it.
  while (n < 64 && (value & 1)) {
    ++n;
    value >>= 1;
  }
  return n;
}

void Fire_Named_Trigger(const char* name, const char* format, ...) {
  // This runs on each page-table read, so leave before the name lookup when no trigger is set.
  if (!Assoc_Trigger_Global || Assoc_Trigger_Global->assoc_count == 0) return;
  Assoc_TriggerEntry* entry = Assoc_Trigger_Lookup(name);
  // A disabled entry or one with an empty procedure name is passed over, and the arguments are
  // then not formatted.
  if (!entry || !entry->enabled || !entry->procedure[0]) return;
  va_list args;
  va_start(args, format);
  Triggers_TCL_Call(Assoc_Trigger_Global, entry->procedure, format, args);
  va_end(args);
}
