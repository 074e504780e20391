// The TLB model: congruence classes selected by a hash of the virtual
// address, LRU or rotating replacement, the replacement hint of a miss, the
// software access through the TLB registers, invalidation, the trigger and
// the listing; and the tlbie, tlbiel, tlbia and tlbsync instructions.
#include "common/processor/core/translation/tlb.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "common/machines/machine/generic_machine.h"
#include "common/mmdevice/maps/device_mgr.h"
#include "common/mmdevice/maps/memory_map.h"
#include "common/processor/core/decode/decoder_fields.h"
#include "common/processor/core/translation/erat.h"
#include "common/processor/core/interrupts/interrupts.h"
#include "common/processor/core/mcm.h"
#include "common/processor/core/registers/msr.h"
#include "common/processor/core/processor_hooks.h"
#include "common/processor/core/registers/spr.h"
#include "common/processor/core/translation/translate_internal.h"
#include "common/tcl/core/sim_cmd_table.h"
#include "common/tcl/core/triggers.h"
#include "common/utils/tracked_alloc.h"

using namespace xlate_detail;

namespace {

// Clearing the lowest set bit of a power of two leaves nothing: 8 & 7 is 0, but 12 & 11 is 8. Zero
// is refused separately, as it would pass the bit test.
bool Power_Of_Two(uint32_t n) { return n != 0 && (n & (n - 1)) == 0; }

// Rounds up for other numbers, but TLB_Init lets only powers of two through, for which the result
// is exact: 256 gives 8.
int Log2(uint32_t n) {
  int k = 0;
  while ((1u << k) < n) ++k;
  return k;
}

int Classes(const TLB_Struct* tlb) { return tlb->entries >> tlb->log2_associativity; }
int Log2_Classes(const TLB_Struct* tlb) { return tlb->log2_entries - tlb->log2_associativity; }

void Check_Kind(const TLB_Struct* tlb) {
  if (tlb->kind != TLB_KIND_PROCESSOR && tlb->kind != TLB_KIND_MFC)
    INTERNAL_ERROR(__FILE__, __LINE__, "incomplete TLB definition");
}

// The class of a virtual address: its page-index bits, with the page-index
// bits of the segment above the class folded in (processor TLBs) so that
// the pages of one segment spread over the classes.
int Class_Of_VA(const TLB_Struct* tlb, uint64_t va, int page_shift, bool hash) {
  const uint64_t classes = static_cast<uint64_t>(Classes(tlb));
  const int log2_classes = Log2_Classes(tlb);
  // Pages of 2^64 bytes or more would make the shift undefined, so they all go to class 0.
  uint64_t c = page_shift < 64 ? (va >> page_shift) & (classes - 1) : 0;
  // Pages of 256 MB and up have no page-index bits inside the segment to fold, and the second test
  // keeps the shift by 28 - log2_classes from going negative.
  if (hash && page_shift < 28 && log2_classes <= 28) {
    // With 4 KB pages and 256 classes upper is 0x0FF00000. For va 0x05003000 the plain index is
    // 0x03; the upper bits shifted right by 20 give 0x50, so the class is 0x53. The low four class
    // bits are never altered, and as the shifted value stays below the class count, so does the
    // result.
    const uint64_t upper = ((0x0FFFFFFFull >> page_shift) & ~(classes - 1)) << page_shift;
    if (upper) c ^= ((va & upper) >> (28 - log2_classes)) & ~15ull;
  }
  return static_cast<int>(c);
}

// The tag bits a lookup compares: those the class does not already decide.
uint64_t Compare_Mask(const TLB_Struct* tlb, int page_shift) {
  // VA bit k sits in tag bit k - 1, so this many bits, counted from tag bit 2, cover the page
  // offset and the class index. With 4 KB pages and 256 classes it is 17: tag bits 2 to 18, VA
  // bits up to 19, drop out. The bits Class_Of_VA folds in lie above these and stay compared, so
  // two pages hashed to one class still differ. Bits 0 and 1, the page-size bits, stay in the
  // mask.
  const int bits = page_shift - 3 + Log2_Classes(tlb);
  if (bits <= 0) return ~0ull;
  if (bits >= 62) return 3;
  return ~(((1ull << bits) - 1) << 2);
}

// Must give the same layout as Fill_Tag, or filled entries would never be found. For vsid_field
// 0x5000, EA 0x10003000 and a 4 KB page the tag is 0x28000000 | 0x1800 = 0x28001800.
uint64_t Lookup_Tag(uint64_t vsid_field, uint64_t ea, int page_shift, int lp) {
  return (vsid_field << 15) | ((ea & 0x0FFFF000ull) >> 1) | (page_shift != 12 ? 2ull : 0) |
         static_cast<uint64_t>(lp);
}

// VSID and API from the PTE, EA bits 12-22 from the EA.
uint64_t Fill_Tag(const PTE* pte, uint64_t ea, int lp) {
  // The shift by 7 drops the flag bits of the upper word and leaves the VSID with EA bits 23-27
  // below it; moving that up by 22 puts the VSID at tag bit 27. An upper word of 0x5001 gives
  // 0xA0, then 0x28000000, and EA 0x10003000 adds 0x1800: the tag Lookup_Tag builds for the same
  // page.
  return ((pte->upper & PTE_UPPER_L) ? 2ull : 0) | ((pte->upper >> 7) << 22) | ((ea & 0x7FF000ull) >> 1) |
         static_cast<uint64_t>(lp);
}

// A way number that always lies in the class. The rotating pointer is a
// plain field that the tlbinfo command may set to anything.
int Way_In_Class(TLB_Struct* tlb, int way) {
  if (way < 0 || way >= tlb->associativity) {
    WARNING(2, "TLB_Define_Replacement_Hint: internal TLB set > tlb associativity: 0x%03X", static_cast<unsigned>(way));
    // Works as a modulus because the associativity is a power of two: with 4 ways, 6 becomes 2 and
    // -1 becomes 3. Without it the caller would index into another class or outside the array.
    way &= tlb->associativity - 1;
  }
  return way;
}

// The way to fill in a class: the rotating pointer, or under LRU way 0 when
// free, else the first free way, else the way with the smallest stamp.
int Replacement_Way(TLB_Struct* tlb, int first) {
  // The rotating pointer is used as it stands, even if another way of the class is free. It is
  // only read here; a hit in TLB_FindMapping moves it.
  if (tlb->replacement_policy == TLB_RANDOM) return Way_In_Class(tlb, tlb->rotating_pointer);
  if (!tlb->entry[first].valid || tlb->associativity == 1) return 0;
  for (int w = 1; w < tlb->associativity; ++w)
    if (!tlb->entry[first + w].valid) return w;
  int best = 0;
  // The strict comparison makes the lowest way win among equal stamps.
  for (int w = 1; w < tlb->associativity; ++w)
    if (tlb->entry[first + w].stamp < tlb->entry[first + best].stamp) best = w;
  return best;
}

void Owner_Context(const TLB_Struct* tlb, const char** machine, int* mcm, int* cpu, GenericMachine** m) {
  *machine = "";
  *mcm = 0;
  *cpu = 0;
  *m = nullptr;
  // The owner is a ProcessorState only for a processor TLB. For an MFC's TLB the cast would be
  // wrong, so the caller keeps the empty name, the zeros and the null machine.
  if (tlb->kind != TLB_KIND_PROCESSOR || !tlb->owner) return;
  auto* p = static_cast<ProcessorState*>(tlb->owner);
  *m = p->machine;
  if (p->machine && p->machine->name) *machine = p->machine->name;
  if (p->mcm) *mcm = p->mcm->number;
  *cpu = p->cpu_number;
}

ThreadState* Thread_Of(IOPDesc* record) { return record ? record->thread : nullptr; }

}  // namespace

// ---------------------------------------------------------------------------
// Creation.

TLB_Struct* TLB_Init(const TLB_Settings* settings, void* owner, char letter, int kind) {
  auto* tlb = static_cast<TLB_Struct*>(Tracked_Calloc(sizeof(TLB_Struct), sizeof(TLB_Struct), "char", __FILE__, __LINE__));
  tlb->name = static_cast<char*>(Tracked_Calloc(TLB_NAME_LEN, 1, "char", __FILE__, __LINE__));
  if (kind == TLB_KIND_MFC) {
    snprintf(tlb->name, TLB_NAME_LEN, "spu%c_TLB", letter);
  } else {
    const char* owner_name = owner && static_cast<ProcessorState*>(owner)->name ? static_cast<ProcessorState*>(owner)->name : "";
    snprintf(tlb->name, TLB_NAME_LEN, "%s_%cTLB", owner_name, letter);
  }
  tlb->owner = owner;
  tlb->kind = kind;

  // Missing settings count as zero entries and zero ways, which the power-of-two checks below
  // reject before the settings are read again.
  const uint32_t entries = settings ? settings->entries : 0;
  const uint32_t ways = settings ? settings->associativity : 0;
  if (!Power_Of_Two(entries))
    INTERNAL_ERROR("common/processor/tlb", 513, "%s entries=%d is not a power of two", tlb->name, static_cast<int>(entries));
  if (!Power_Of_Two(ways))
    INTERNAL_ERROR("common/processor/tlb", 520, "%s associativity=%d is not a power of two", tlb->name,
                   static_cast<int>(ways));
  tlb->entries = static_cast<int32_t>(entries);
  tlb->associativity = static_cast<int32_t>(ways);
  // The shifts are taken after the checks because class and entry numbers are formed with them
  // throughout, which is exact only for powers of two.
  tlb->log2_entries = Log2(entries);
  tlb->log2_associativity = Log2(ways);
  // A processor TLB needs 16 classes or more: 1024 entries of 4 ways give 10 - 2 = 8 and pass, 32
  // entries of 4 ways give 3 and fail. An MFC's TLB is held only to the next check.
  if (kind == TLB_KIND_PROCESSOR && tlb->log2_entries - tlb->log2_associativity < 4)
    INTERNAL_ERROR("common/processor/tlb", 536, "%s entries=%d is not at least 16 times associativity=%d", tlb->name,
                   tlb->entries, tlb->associativity);
  // The class index must not run past the array, and a one-hot way field of
  // `associativity` bits must fit beside it in a 64-bit index value.
  if (tlb->log2_entries - tlb->log2_associativity < 0 || tlb->associativity > 32)
    INTERNAL_ERROR(__FILE__, __LINE__, "%s entries=%d is not at least associativity=%d (at most 32)", tlb->name,
                   tlb->entries, tlb->associativity);

  tlb->replacement_policy = settings->replacement_policy;
  tlb->tlbie_clears_class = settings->tlbie_clears_class;
  tlb->stamp_counter = 0;
  tlb->rotating_pointer = 0;
  tlb->trigger = nullptr;
  // All zero is every entry invalid; the pages of classes never filled
  // stay untouched.
  tlb->entry = static_cast<TLB_ENTRY_t*>(
      Tracked_Calloc_Pages(sizeof(TLB_ENTRY_t) * entries, sizeof(TLB_ENTRY_t), "TLB_ENTRY_t", __FILE__, __LINE__));
  XL_TRACE(TLB, nullptr, "%s Init entries=%d associativity=%d", tlb->name, tlb->entries, tlb->associativity);
  return tlb;
}

void TLB_Free(TLB_Struct* tlb) {
  if (!tlb) return;
  // The trigger and its procedure text belong to the TLB. The text goes first, since its pointer
  // is lost with the descriptor; the entry array came from the page allocator and goes back
  // through the matching call.
  if (tlb->trigger) {
    if (tlb->trigger->procedure) Tracked_Free(tlb->trigger->procedure, __FILE__, __LINE__);
    Tracked_Free(tlb->trigger, __FILE__, __LINE__);
  }
  Tracked_Free_Pages(tlb->entry, __FILE__, __LINE__);
  Tracked_Free(tlb->name, __FILE__, __LINE__);
  Tracked_Free(tlb, __FILE__, __LINE__);
}

// ---------------------------------------------------------------------------
// Classes and triggers.

int TLB_Class(TLB_Struct* tlb, uint64_t vsid_field, uint64_t ea, int page_shift, int segment_shift) {
  Check_Kind(tlb);
  int c;
  uint64_t va;
  if (tlb->kind == TLB_KIND_PROCESSOR) {
    // Puts the VSID directly above the segment offset, whose width is 28 bits or, for any other
    // segment_shift, 40. As vsid_field already holds the VSID shifted by 12, the shifts are 16 and
    // 28. For vsid_field 0x5000 and EA 0x10003000 in a 256 MB segment the address is 0x50003000,
    // which falls in class 3 of 256 with 4 KB pages.
    va = segment_shift == 28 ? (ea & 0x0FFFFFFFull) | (vsid_field << 16) : (ea & 0xFFFFFFFFFFull) | (vsid_field << 28);
    c = Class_Of_VA(tlb, va, page_shift, true);
  } else {
    // An MFC's TLB uses the 256 MB form whatever segment_shift says, and its class is the plain
    // page index without folding. TLB_Invalidate_Entries makes the same choice by kind; the two
    // must agree for an invalidation to reach the class that was filled.
    va = (ea & 0x0FFFFFFFull) | (vsid_field << 16);
    c = Class_Of_VA(tlb, va, page_shift, false);
  }
  if (tlb->kind == TLB_KIND_PROCESSOR)
    XL_TRACE(TLB, nullptr, "%s ZVQ3 TLB hash vsid:0x%016llX and ea:0x%016llX (page size=%d) -> va_low:0x%016llX -> %d",
             tlb->name, static_cast<ull>(vsid_field), static_cast<ull>(ea), page_shift, static_cast<ull>(va),
             c << tlb->log2_associativity);
  return c;
}

void TLB_Trigger_Fire(TLB_Struct* tlb, const char* format, ...) {
  TLB_Trigger_Desc* trigger = tlb->trigger;
  // Leaves before any formatting, as lookups, fills and invalidations all come through here and
  // mostly need no text.
  if (!trigger || !trigger->enabled || !trigger->procedure) return;
  char op[TLB_TRIGGER_TEXT_LEN + 1];
  va_list args;
  va_start(args, format);
  // Longer operation texts are cut at TLB_TRIGGER_TEXT_LEN characters; the terminator has its own
  // byte.
  vsnprintf(op, sizeof op, format, args);
  va_end(args);
  const char* machine;
  int mcm, cpu;
  GenericMachine* m;
  Owner_Context(tlb, &machine, &mcm, &cpu, &m);
  char head[TLB_NAME_LEN + 64];
  snprintf(head, sizeof head, "mcm %d cpu %d tlb %s", mcm, cpu, tlb->name);
  Structure_Trigger_Call(m, trigger->procedure, machine, head, op, TLB_TRIGGER_TEXT_LEN);
}

// ---------------------------------------------------------------------------
// Lookup and fill.

TLB_ENTRY_t* TLB_FindMapping(TLB_Struct* tlb, uint64_t vsid_field, uint64_t ea, int page_shift, int32_t lpid,
                             int segment_shift, int lp, uint64_t* hint) {
  Check_Kind(tlb);
  const int c = TLB_Class(tlb, vsid_field, ea, page_shift, segment_shift);
  const int first = c << tlb->log2_associativity;
  // The tag is built from the segment and the EA, not from a PTE, so a lookup needs only what the
  // SLB search delivers. Tag, page size and large-page selector must all agree with the fill.
  const uint64_t tag = Lookup_Tag(vsid_field, ea, page_shift, lp);
  const uint64_t mask = Compare_Mask(tlb, page_shift);

  for (int w = 0; w < tlb->associativity; ++w) {
    TLB_ENTRY_t* e = &tlb->entry[first + w];
    // Both sides are masked because the stored tag keeps all its page bits, including those the
    // class or a large page's offset makes irrelevant. The partition is compared apart from the
    // tag, so equal virtual pages of two partitions can share a class.
    if (!e->valid || e->lpid != lpid || (mask & e->tag) != (mask & tag)) continue;
    // A lookup that hits changes the replacement state: LRU stamps the entry and advances the
    // clock, the other policy advances the one pointer shared by all classes. A miss changes
    // neither.
    if (tlb->replacement_policy == TLB_LRU) {
      e->stamp = tlb->stamp_counter++;
    } else {
      tlb->rotating_pointer = (tlb->rotating_pointer + 1) % tlb->associativity;
    }
    XL_TRACE(TLB, nullptr, "%s Found entry %d for ea 0x%016llX tag 0x%016llX mask 0x%016llX :: upper:0x%016llX lower:0x%016llX",
             tlb->name, first + w, static_cast<ull>(ea), static_cast<ull>(tag), static_cast<ull>(mask),
             static_cast<ull>(e->pte_upper), static_cast<ull>(e->pte_lower));
    TLB_Trigger_Fire(tlb,
                     "op find ea 0x%016llX entry %d tag 0x%016llX match {tag 0x%016llX mask 0x%016llX lpidr 0x%08X} "
                     "result success",
                     static_cast<ull>(ea), first + w, static_cast<ull>(e->tag), static_cast<ull>(tag),
                     static_cast<ull>(mask), static_cast<unsigned>(lpid));
    return e;
  }

  XL_TRACE(TLB, nullptr, "%s No entry in cc %d for vsid 0x%016llX ea 0x%016llX tag 0x%016llX mask 0x%016llX", tlb->name,
           first, static_cast<ull>(vsid_field), static_cast<ull>(ea), static_cast<ull>(tag), static_cast<ull>(mask));
  TLB_Trigger_Fire(tlb, "op find ea 0x%016llX match {tag 0x%016llX mask 0x%016llX lpidr 0x%08X} result fail",
                   static_cast<ull>(ea), static_cast<ull>(tag), static_cast<ull>(mask), static_cast<unsigned>(lpid));
  if (hint) {
    // The hint has the form TLB_Get_Entry_Index takes: the class above a one-hot way field in
    // which way 0 is the leftmost bit. With 4 ways, class 3 and way 1 give (1 << 2) + (3 << 4) =
    // 0x34, which decodes to entry 13. Nothing is reserved; the way is only proposed.
    const int w = Replacement_Way(tlb, first);
    *hint = (1ull << (tlb->associativity - 1 - w)) + (static_cast<uint64_t>(c) << tlb->associativity);
  }
  return nullptr;
}

TLB_ENTRY_t* TLB_AddMapping(TLB_Struct* tlb, uint64_t vsid_field, uint64_t ea, int page_shift,
                            int actual_page_shift, int32_t lpid, int segment_shift, int lp, const PTE* pte) {
  Check_Kind(tlb);
  const int c = TLB_Class(tlb, vsid_field, ea, page_shift, segment_shift);
  const int first = c << tlb->log2_associativity;
  const uint64_t tag = Fill_Tag(pte, ea, lp);

  int way = -1;
  for (int w = 0; w < tlb->associativity; ++w) {
    TLB_ENTRY_t* e = &tlb->entry[first + w];
    // Compares the whole tag, without the mask of a lookup, so only an entry filled with the same
    // tag counts as the old copy. Refilling its way keeps the class from holding that translation
    // twice.
    if (e->valid && e->lpid == lpid && e->tag == tag) {
      XL_TRACE(TLB, nullptr, "%s AddMapping found old tlb entry %d for ea 0x%016llX to update", tlb->name, first + w,
               static_cast<ull>(ea));
      // Cleared before the refill so that TLB_Add_Entry does not trace it as the replacement of
      // another entry.
      e->valid = 0;
      way = w;
      break;
    }
  }
  if (way < 0) way = Replacement_Way(tlb, first);
  return TLB_Add_Entry(tlb, first + way, pte, ea, lpid, actual_page_shift, segment_shift, lp);
}

TLB_ENTRY_t* TLB_Add_Entry(TLB_Struct* tlb, int n, const PTE* pte, uint64_t ea, int32_t lpid, int page_shift,
                           int segment_shift, int lp) {
  (void)page_shift;
  (void)segment_shift;
  // TLB_Write_Entry_From_SPRs and outside callers can name any entry number; one out of range
  // changes nothing, not even the epoch.
  if (n < 0 || n >= tlb->entries) return nullptr;
  TLB_ENTRY_t* e = &tlb->entry[n];
  if (e->valid)
    XL_TRACE(TLB, nullptr, "%s entry %d tag 0x%016llX selected for replacement", tlb->name, n, static_cast<ull>(e->tag));
  e->lpid = lpid;
  // Validity comes from the PTE itself: a PTE without its V bit overwrites the entry and leaves it
  // invalid, which is how a software write can remove an entry.
  e->valid = static_cast<uint32_t>(pte->upper & PTE_UPPER_V);
  e->tag = Fill_Tag(pte, ea, lp);
  e->pte_lower = pte->lower;
  e->pte_upper = pte->upper & ~PTE_UPPER_H;
  // A fill takes the clock without advancing it; only hits advance it. With the clock at 7 a fill
  // is stamped 7, the next hit is also stamped 7, and the clock then stands at 8.
  e->stamp = tlb->stamp_counter;
  XL_TRACE(TLB, nullptr, "%s Add entry %d for ea 0x%016llX, pte (0x%016llX, 0x%016llX), tag 0x%016llX", tlb->name, n,
           static_cast<ull>(ea), static_cast<ull>(pte->upper), static_cast<ull>(pte->lower), static_cast<ull>(e->tag));
  TLB_Trigger_Fire(tlb, "op add ea 0x%016llX entry %d tag 0x%016llX lpidr 0x%08X pte {0x%016llX 0x%016llX}",
                   static_cast<ull>(ea), n, static_cast<ull>(e->tag), static_cast<unsigned>(lpid),
                   static_cast<ull>(pte->upper), static_cast<ull>(pte->lower));
  // Moves on every fill and every invalidation pass, but not on a lookup, which changes only
  // replacement state.
  Translation_Epoch++;
  return e;
}

// ---------------------------------------------------------------------------
// Software access.

int TLB_Get_Entry_Index(TLB_Struct* tlb, uint64_t index_value) {
  // The field is a class number above one bit for each way: 256 classes of 4 ways take 12 bits.
  // Higher bits of the value are ignored here; TLB_Write_Entry_From_SPRs takes page bits from
  // them.
  const int field_bits = Log2_Classes(tlb) + tlb->associativity;
  const uint64_t v = field_bits >= 64 ? index_value : index_value & ((1ull << field_bits) - 1);
  const uint64_t ways = v & ((1ull << tlb->associativity) - 1);
  int b;
  if (ways == 0) {
    WARNING(2, "TLB_Get_Entry_Index: No set specified in tlb_index=0x%08X", static_cast<unsigned>(v));
    b = -1;  // the first entry of the following class
  } else {
    b = __builtin_ctzll(ways);
    if (ways & (ways - 1))
      WARNING(2, "TLB_Get_Entry_Index: Multiple sets specified in tlb_index=0x%08X; using left most (0x%X)",
              static_cast<unsigned>(v), 1u << b);
  }
  // Way bits count from the right while ways count from the left, hence the subtraction. With 4
  // ways, 0x34 has way bit 2 and class 3: 3 - 2 + 12 = 13. Without a way bit, 0x30 gives 3 + 1 +
  // 12 = 16, the start of class 4.
  const int64_t n = (tlb->associativity - 1 - b) + static_cast<int64_t>((v >> tlb->associativity) << tlb->log2_associativity);
  // Without a way bit the last class would address one entry past the
  // array: such an index selects no entry.
  if (n < 0 || n >= tlb->entries) return -1;
  return static_cast<int>(n);
}

void TLB_Read_Entry_Words(TLB_Struct* tlb, uint64_t index_value, uint32_t lpid, uint64_t* rpn, uint64_t* vpn) {
  (void)lpid;
  // Without a TLB the two outputs are left as they were, whereas an index that selects no entry
  // sets them to zero. The valid field is not consulted: an entry that was invalidated still
  // returns its old words.
  if (!tlb) return;
  const int n = TLB_Get_Entry_Index(tlb, index_value);
  if (n < 0) {
    *rpn = 0;
    *vpn = 0;
    return;
  }
  *rpn = tlb->entry[n].pte_lower;
  *vpn = tlb->entry[n].pte_upper;
}

TLB_ENTRY_t* TLB_Write_Entry_From_SPRs(TLB_Struct* tlb, uint64_t index_value, uint32_t lpid, uint64_t rpn,
                                       uint64_t vpn, int segment_shift) {
  if (!tlb) return nullptr;
  const int n = TLB_Get_Entry_Index(tlb, index_value);
  if (n < 0) return nullptr;
  // Rebuilds the page address from the register values: the VSID and EA bits 23 and up from vpn,
  // bits 12-22 from bits 37-47 of the index. With vpn 0x5000 and 3 in that index field the result
  // is 0x50003000. Fill_Tag uses only bits 12-22 of it and takes the rest from the PTE.
  const uint64_t ea = (((vpn >> 7) << 11) | ((index_value >> 37) & 0x7FF)) << 12;
  // Bit 12 of the lower word selects the large page size only when L is set; for a small page it
  // is part of the page number and must not reach the tag.
  const int lp = ((vpn & PTE_UPPER_L) && (rpn & 0x1000)) ? 1 : 0;
  const PTE pte{vpn, rpn};
  // The entry is the one the index names, with no check that its class fits the address.
  // TLB_FindMapping searches only the class TLB_Class computes, so software must supply a matching
  // index, such as the hint of the miss.
  return TLB_Add_Entry(tlb, n, &pte, ea, static_cast<int32_t>(lpid), 12, segment_shift, lp);
}

// ---------------------------------------------------------------------------
// Invalidation.

void TLB_Invalidate_Entries(TLB_Struct* tlb, uint64_t rb, int page_shift, int is, uint32_t lpid, int lp,
                            const char* name) {
  Check_Kind(tlb);
  // One class is visited whatever `is` says, chosen by treating rb as the virtual address.
  // Emptying the TLB of a partition with is 2 therefore takes one pass for each class.
  const int c = Class_Of_VA(tlb, rb, page_shift, tlb->kind == TLB_KIND_PROCESSOR);
  const int first = c << tlb->log2_associativity;
  // Limits the comparison to 47 tag bits, so virtual address bits above 47 do not take part. The
  // tag below is masked in advance, which is why only the entry's side is masked in the loop.
  const uint64_t mask = Compare_Mask(tlb, page_shift) & 0x7FFFFFFFFFFFull;
  const uint64_t tag = mask & ((page_shift != 12 ? 2ull : 0) | ((rb >> 12) << 11) | static_cast<uint64_t>(lp));
  const char* inst = name ? name : "";
  XL_TRACE(TLBIE, nullptr,
           "%s %s, rb=0x%016llX,  page_offset_bits=%d, s=%d, is=%d, lpid=0x%08X, LP=%d => ccindex=%d, tag=0x%016llX, "
           "mask=0x%016llX",
           tlb->name, inst, static_cast<ull>(rb), page_shift, 28, is, lpid, lp, first, static_cast<ull>(tag),
           static_cast<ull>(mask));
  for (int w = 0; w < tlb->associativity; ++w) {
    TLB_ENTRY_t* e = &tlb->entry[first + w];
    if (!e->valid) continue;
    // 0 invalidates by tag without looking at the partition, 2 by partition without looking at the
    // tag, and 3 takes every valid way. With 1 nothing is invalidated, though the epoch still
    // moves and the trigger still fires.
    switch (is) {
      case 0:
        if ((mask & e->tag) != tag) continue;
        XL_TRACE(TLBIE, nullptr, "%s %s invalidate entry %d tag 0x%016llX matches tag 0x%016llX under mask 0x%016llX",
                 tlb->name, inst, first + w, static_cast<ull>(e->tag), static_cast<ull>(tag), static_cast<ull>(mask));
        break;
      case 2:
        if (static_cast<uint32_t>(e->lpid) != lpid) continue;
        XL_TRACE(TLBIE, nullptr, "%s %s invalidate entry %d tag 0x%016llX matches lpidr 0x%08X", tlb->name, inst,
                 first + w, static_cast<ull>(e->tag), lpid);
        break;
      case 3:
        XL_TRACE(TLBIE, nullptr, "%s %s invalidate entry %d tag 0x%016llX (class level)", tlb->name, inst, first + w,
                 static_cast<ull>(e->tag));
        break;
      default:
        continue;
    }
    e->valid = 0;
  }
  Translation_Epoch++;
  TLB_Trigger_Fire(tlb, "op invalidate inst %s is %d ccindex %d match {tag 0x%016llX mask 0x%016llX lpidr 0x%08X}", inst,
                   is, first, static_cast<ull>(tag), static_cast<ull>(mask), lpid);
}

void TLB_tlbie(TLB_Struct* tlb, uint64_t rb, int page_shift, int is, uint32_t lpid, int lp, const char* name) {
  // A TLB set to clear the class turns any request into 3, so tag, partition and page-size
  // selector no longer matter; page_shift still does, since it picks the class.
  TLB_Invalidate_Entries(tlb, rb, page_shift, tlb->tlbie_clears_class ? 3 : is, lpid, lp, name);
}

TLB_ENTRY_t* TLB_Entry_At(TLB_Struct* tlb, int n) {
  if (!tlb || n < 0 || n >= tlb->entries) return nullptr;
  return &tlb->entry[n];
}

// ---------------------------------------------------------------------------
// Listing.

int TLB_Display(TLB_Struct* tlb, Tcl_Interp* interp, const char* which) {
  const bool all = which && strcmp(which, "all") == 0;
  const bool valid_only = which && strcmp(which, "valid") == 0;
  int only = -1;
  if (!all && !valid_only) {
    char* end = nullptr;
    // Base 0 accepts decimal, 0x and leading-zero octal numbers. Trailing characters, as in 12x,
    // and numbers outside the array are refused before any listing text is appended.
    const long long n = which && *which ? strtoll(which, &end, 0) : -1;
    if (!which || !*which || *end != '\0' || n < 0 || n >= tlb->entries) {
      SimCmd_AppendResult(interp, "Error: Invalid TLB number found:%s", which ? which : "");
      return TCL_ERROR;
    }
    only = static_cast<int>(n);
  }
  SimCmd_AppendResult(interp, "   #       PTE_upper          PTE_lower       lpid   \n");
  for (int n = 0; n < tlb->entries; ++n) {
    const TLB_ENTRY_t* e = &tlb->entry[n];
    if (only >= 0 && n != only) continue;
    if (valid_only && !e->valid) continue;
    SimCmd_AppendResult(interp, "%4d %c 0x%016llX 0x%016llX 0x%08X\n", n, e->valid ? 'V' : ' ',
                        static_cast<ull>(e->pte_upper), static_cast<ull>(e->pte_lower), static_cast<unsigned>(e->lpid));
  }
  return TCL_OK;
}

// ---------------------------------------------------------------------------
// Instructions.

void TLBIE_Processor(IOPDesc* record, ProcessorState* processor, uint64_t rb, int page_shift, int is, uint32_t lpid,
                     int lp, const char* name) {
  (void)record;
  // Goes through TLB_tlbie, so each processor's own clear-class setting applies, also to a
  // broadcast that started elsewhere. The epoch moves even if the processor has no TLB.
  if (processor && processor->tlb) TLB_tlbie(processor->tlb, rb, page_shift, is, lpid, lp, name);
  Translation_Epoch++;
}

void TLBIE_Broadcast(IOPDesc* record, uint64_t rb, int page_shift, uint32_t lpid, int lp, const char* name) {
  ThreadState* t = Thread_Of(record);
  XL_TRACE(TLB, t, "broadcast tlbie for 0x%016llX (%d) lpid=0x%08X", static_cast<ull>(rb), page_shift, lpid);
  GenericMachine* m = t ? t->machine : nullptr;
  DeviceMgr* devices = m ? m->devices : nullptr;
  // Without a thread, a machine or a device list the number stays -1 and the loop is skipped; that
  // also keeps t->processor from being read when t is null.
  const int major = devices ? DeviceMgr__GetDeviceMajorNum(devices, "Thread") : -1;
  if (major >= 0) {
    const int count = DeviceMgr__GetDeviceCount(devices, major);
    for (int i = 0; i < count; ++i) {
      const int minor = DeviceMgr__GetDeviceIndex(devices, major, i);
      auto* other = static_cast<ThreadState*>(DeviceMgr__GetDevice(devices, major, minor));
      // The issuing processor is left out because Tlbie_Execute has already invalidated its ERAT
      // and TLB. Other processors come up once for each of their threads, and the repeat finds the
      // entries already invalid.
      if (!other || other->processor == t->processor) continue;
      // Once per thread of the other processor, as the hardware broadcast does.
      ERAT_Invalidate_Processor(other, ERAT_REASON_TLBIE, "tlbie -all");
      TLBIE_Processor(record, other->processor, rb, page_shift, 0, lpid, lp, name);
    }
  }
  Processor_Hooks.chip.mfc_broadcast_tlbie(t ? t->processor : nullptr, rb, page_shift, lpid, lp, name);
}

void Tlbie_Operands(IOPDesc* record, uint32_t rs_field, uint64_t rb, int broadcast, uint32_t* lpid, int* l) {
  ThreadState* t = record->thread;
  // The two instruction forms keep their operands in different places. With the option set, L is
  // bit 0 of RB and a broadcast takes the partition from RS; otherwise L is bit 21 of the
  // instruction word and the partition comes from the LPIDR. tlbiel uses the LPIDR in both forms.
  const bool rfc = Opt(t, PROC_OPT_RFC2141_TLBIE_FORM);
  if (rfc && broadcast)
    *lpid = static_cast<uint32_t>(Sem_Read_RS(record, static_cast<int>(rs_field)));
  else
    *lpid = Read_LPIDR(record);
  *l = rfc ? static_cast<int>(rb & 1) : static_cast<int>((record->word >> 21) & 1);
}

void Tlbie_Execute(IOPDesc* record, uint64_t rb, uint32_t lpid, int l, int broadcast) {
  ThreadState* t = record->thread;
  const char* name = broadcast ? "tlbie" : "tlbiel";
  int is = 0;
  // Must be read before rb loses its low 12 bits below: rb ending in 0xC00 gives 3, the whole
  // class. A broadcast always works with 0, matching what TLBIE_Broadcast passes on.
  if (!broadcast && Opt(t, PROC_OPT_SUPPORTS_TLBIE_IS)) is = static_cast<int>((rb >> 10) & 3);
  int page_shift = 12;
  int lp = 0;
  if (!Opt(t, PROC_OPT_RFC2141_TLBIE_FORM)) {
    if (l == 1) {
      // Bit 12 of rb is the page-size selector of a large page. It survives the clearing below,
      // but lies inside the large page's offset, so neither the class nor the masked tag sees it.
      lp = static_cast<int>((rb >> 12) & 1);
      page_shift = SLB_Large_Page_Shift(record, 1, lp);
    }
    rb &= ~0xFFFull;
  }
  MemoryMap* map = t->mcm ? t->mcm->memory_map : nullptr;
  if (map) Processor_Hooks.ea_map.tlbie(map, rb, 20, page_shift, is);
  // The ERAT is invalidated along with the TLB because it holds translations of its own; with the
  // TLB entry alone gone, the thread could go on using the old one.
  ERAT_Invalidate_Processor(t, ERAT_REASON_TLBIE, "micro tlbie -all");
  TLBIE_Processor(record, t->processor, rb, page_shift, is, lpid, lp, name);
  if (broadcast) TLBIE_Broadcast(record, rb, page_shift, lpid, lp, name);
}

int Tlbie_Common(IOPDesc* record, int broadcast) {
  ThreadState* t = record->thread;
  // Tested before any operand is read or anything invalidated. On a refusal the interrupt is
  // raised and 0 returned without advancing the PC; the other instructions here follow the same
  // pattern, with 1 for completion.
  if (!MSR_Is_Hypervisor_State(Sem_Read_MSR(t, record))) {
    interrupt_PrivilegedInstruction(t, record);
    return 0;
  }
  uint32_t lpid = 0;
  int l = 0;
  const uint64_t rb = Sem_Read_RB(record, static_cast<int>(Field_RB(record->word)));
  Tlbie_Operands(record, Field_RS(record->word), rb, broadcast, &lpid, &l);
  Tlbie_Execute(record, rb, lpid, l, broadcast);
  Sem_Advance_PC(record);
  return 1;
}

int semantic_tlbie(IOPDesc* record) { return Tlbie_Common(record, 1); }
int semantic_tlbiel(IOPDesc* record) { return Tlbie_Common(record, 0); }

int semantic_tlbia(IOPDesc* record) {
  ThreadState* t = record->thread;
  // Comes before the privilege test, so where tlbia is not allowed even a problem-state program
  // gets the illegal-instruction interrupt rather than the privileged one.
  if (!Opt(t, PROC_OPT_ALLOW_TLBIA)) {
    WARNING(2, "attempt to use tlbia causes interrupt");
    interrupt_IllegalInstruction(t, record);
    return 0;
  }
  // Only problem state is refused; unlike tlbie and tlbsync, hypervisor state is not required.
  if (Sem_Read_MSR(t, record) & MSR_PR) {
    interrupt_PrivilegedInstruction(t, record);
    return 0;
  }
  // Acts on the issuing thread's processor only: there is no broadcast to other processors or to
  // the MFCs.
  ERAT_Invalidate_Processor(t, ERAT_REASON_TLBIA, "tlbia");
  if (t->processor && t->processor->tlb) TLB_Invalidate_All(record, t->processor->tlb);
  Processor_Hooks.ea_map.tlbia(t, "tlbia");
  Translation_Epoch++;
  Sem_Advance_PC(record);
  return 1;
}

int semantic_tlbsync(IOPDesc* record) {
  ThreadState* t = record->thread;
  if (!MSR_Is_Hypervisor_State(Sem_Read_MSR(t, record))) {
    interrupt_PrivilegedInstruction(t, record);
    return 0;
  }
  // No TLB state changes here; the waiting or ordering is left to the cache model's hook, which
  // receives the thread's memory client.
  Processor_Hooks.caches.tlbsync(t->memory_client, record);
  Sem_Advance_PC(record);
  return 1;
}
