// The ERAT model: creation, lookup under the base and the large page size,
// fill with replacement of the least recently used entry of a full row,
// whole-ERAT invalidation, events and the Tcl trigger.
#include "common/processor/core/translation/erat.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "common/machines/machine/generic_machine.h"
#include "common/processor/core/emitter/emitter.h"
#include "common/processor/core/mcm.h"
#include "common/processor/core/registers/spr.h"
#include "common/processor/core/translation/translate_internal.h"
#include "common/tcl/core/triggers.h"
#include "common/tsim/src/tsim.h"
#include "common/utils/text_writer.h"
#include "common/utils/tracked_alloc.h"

using namespace xlate_detail;

namespace {

const char* const kKindNames[8] = {"LOAD",        "STORE",       "IFETCH",           "CACHE_LOAD",
                                   "CACHE_TOUCH", "CACHE_FLUSH", "CACHE_INVALIDATE", "CACHE_STORE"};
const char* const kReasonNames[6] = {"TLBIE", "TLBIA", "SLBIE", "SLBIA", "MTASR", "MTSR"};

// The smallest k with 2^k >= n, so it rounds up: 5 gives 3, 4096 gives 12, and both 0 and 1 give
// 0. The limit of 63 keeps the shift inside 64 bits.
uint16_t Log2(uint64_t n) {
  uint16_t k = 0;
  while (k < 63 && (1ull << k) < n) ++k;
  return k;
}

uint64_t Now(const ThreadState* thread) {
  GenericMachine* m = thread ? thread->machine : nullptr;
  // Without a machine or simulator the time is 0, so entries filled then count as the oldest when
  // a victim is picked.
  return m && m->sim ? tsim_now(m->sim) : 0;
}

// The valid entries of a row. The count is a plain field that the "set
// deratc" and "set ieratc" commands may set to anything; no scan may leave
// the row.
int Row_Count(const ERAT_Struct* erat, int row) {
  const int n = erat->row_counts[row];
  // With 4 columns, a count of -1 reads as 0 and a count of 9 as 4.
  return n < 0 ? 0 : (n > erat->columns ? erat->columns : n);
}

// Zero has one digit. ERAT_Init sizes the name block with this, so it must agree with how the
// index is printed.
size_t Decimal_Digits(size_t n) {
  size_t digits = 1;
  while (n >= 10) n /= 10, ++digits;
  return digits;
}

uint64_t Instructions(const ThreadState* thread) {
  return thread && thread->machine ? thread->machine->instruction_count : 0;
}

// Hands an operation text to the ERAT's trigger when it has an enabled one.
// The procedure is called with the words of the text as its arguments.
void Trigger(ThreadState* thread, ERAT_Struct* erat, const char* format, ...) __attribute__((format(printf, 3, 4)));
void Trigger(ThreadState* thread, ERAT_Struct* erat, const char* format, ...) {
  ERAT_Trigger_Desc* trigger = erat->trigger;
  // Checked before any formatting, so an ERAT without an active trigger pays little on each
  // lookup.
  if (!trigger || !trigger->enabled || !trigger->procedure) return;
  char op[ERAT_TRIGGER_TEXT_LEN + 1];
  va_list args;
  va_start(args, format);
  // Cuts the text at ERAT_TRIGGER_TEXT_LEN characters; the extra byte of the buffer is the
  // terminator.
  vsnprintf(op, sizeof op, format, args);
  va_end(args);
  GenericMachine* m = thread ? thread->machine : nullptr;
  char head[ERAT_NAME_LEN + 64];
  snprintf(head, sizeof head, "mcm %d cpu %d thread %d erat %s", Thread_Mcm_Number(thread),
           thread && thread->processor ? thread->processor->cpu_number : 0, thread ? static_cast<int>(thread->index) : 0,
           erat->name);
  Structure_Trigger_Call(m, trigger->procedure, m && m->name ? m->name : "", head, op, ERAT_TRIGGER_TEXT_LEN);
}

// Shared by the find and add events, which differ in the flag at offset 46: for a find it tells
// whether an entry matched, for an add whether one was evicted. The record is published only after
// every field is written.
void Emit_Mapping_Event(ThreadState* thread, int tag, uint64_t ea_page, int row, int index, int flag) {
  if (!Emitter_Tag_Enabled(tag)) return;
  emit_data* event = Emit_Next_Record();
  if (!event) return;
  Emit_Record_Header(event, tag, thread);
  Put64(event, 24, Instructions(thread));
  Put64(event, 32, ea_page);
  Put32(event, 40, static_cast<uint32_t>(row));
  Put16(event, 44, static_cast<uint16_t>(index));
  Put8(event, 46, static_cast<uint8_t>(flag));
  Put8(event, 47, 0);
  Emitter_Publish(event);
}

}  // namespace

uint32_t ERAT_Struct_Size() { return sizeof(ERAT_Struct); }

// Kinds outside 0 to 7 give a name too, so trigger texts can print the result without a test.
const char* ERAT_Kind_Name(int kind) { return kind >= 0 && kind < 8 ? kKindNames[kind] : "UNKNOWN"; }
const char* ERAT_Reason_Name(int reason) { return reason >= 0 && reason < 6 ? kReasonNames[reason] : "UNKNOWN"; }

ERAT_Struct* ERAT_At_Index(ProcessorState* processor, int instruction_side, uint32_t n) {
  if (!processor) return nullptr;
  ERAT_Struct* base = instruction_side ? processor->iERAT : processor->dERAT;
  const uint32_t count = instruction_side ? processor->iERAT_count : processor->dERAT_count;
  // Covers both an array that was never allocated and an index past its end.
  if (!base || n >= count) return nullptr;
  return &base[n];
}

ERAT_Struct* ERAT_For_Thread(ThreadState* thread, int kind) {
  ProcessorState* p = thread ? thread->processor : nullptr;
  if (!p) return nullptr;
  const int side = kind == MEM_ACCESS_FETCH ? 1 : 0;
  const uint32_t count = side ? p->iERAT_count : p->dERAT_count;
  if (count == 0) return nullptr;
  // The mask spreads threads over the ERATs and needs a power-of-two count to reach each of them:
  // with 2 ERATs, threads 0 and 2 use number 0, threads 1 and 3 number 1.
  ERAT_Struct* erat = ERAT_At_Index(p, side, (count - 1) & thread->index);
  // An ERAT whose creation failed, or that was freed, has no entries and is reported as none, so
  // the lookup and fill routines can use the arrays without testing them.
  return erat && erat->entries ? erat : nullptr;
}

// ---------------------------------------------------------------------------
// Creation.

void ERAT_Init(ProcessorState* processor, int number, ERAT_Struct* erat, int rows, int columns,
               int instruction_side) {
  // Returns before the record is touched, so its old contents remain after this error.
  if (rows <= 0 || columns <= 0) {
    FATAL_ERROR("common/processor/erat", 152, "bad ERAT size: rows = %d, cols = %d", rows, columns);
    return;
  }
  // Must come before the allocations: if one of them fails, ERAT_Free relies on the pointers not
  // yet set being null.
  std::memset(erat, 0, sizeof *erat);
  erat->name = static_cast<char*>(Tracked_Calloc(ERAT_NAME_LEN, 1, "char", __FILE__, __LINE__));
  erat->row_counts = static_cast<int32_t*>(
      Tracked_Calloc(sizeof(int32_t) * static_cast<size_t>(rows), sizeof(int32_t), "int", __FILE__, __LINE__));
  const size_t count = static_cast<size_t>(rows) * static_cast<size_t>(columns);
  erat->entries =
      static_cast<ERAT_Entry*>(Tracked_Calloc(sizeof(ERAT_Entry) * count, sizeof(ERAT_Entry), "ERAT_Entry", __FILE__, __LINE__));
  if (!erat->name || !erat->row_counts || !erat->entries) {
    FATAL_ERROR("common/processor/erat", 195, "can't allocate ERAT cache");
    ERAT_Free(erat);
    return;
  }
  snprintf(erat->name, ERAT_NAME_LEN, "%s_%sERAT.%d", processor && processor->name ? processor->name : "",
           instruction_side ? "i" : "d", number);
  // The entries' names side by side in one block, which the first entry's
  // name starts.
  const size_t base = strlen(erat->name);
  size_t names_size = 0;
  // For an ERAT name of 10 characters, entry 12 takes 10 + 2 + 3 = 15 bytes.
  for (size_t i = 0; i < count; ++i) names_size += base + Decimal_Digits(i) + 3;  // "[", "]", the terminator
  char* names = static_cast<char*>(Tracked_Malloc(names_size, 1, "char", __FILE__, __LINE__));
  char entry_name[ERAT_NAME_LEN + 16];  // room for the longest name and an int
  for (size_t i = 0; i < count; ++i) {
    // A failed name allocation is tolerated: the entries keep null names and the ERAT still works.
    if (names) {
      TextWriter(entry_name).Text(erat->name).Text("[").Number(static_cast<int>(i)).Text("]");
      const size_t length = base + Decimal_Digits(i) + 3;
      // The same formula as in the sizing loop, terminator included. If the two ever differ, the
      // names run past the block or overlap.
      memcpy(names, entry_name, length);
      erat->entries[i].name = names;
      names += length;
    }
    erat->entries[i].access = MemAccess_Template;
  }
  erat->rows = rows;
  erat->columns = columns;
  erat->log2_rows = Log2(static_cast<uint64_t>(rows));
  erat->log2_columns = Log2(static_cast<uint64_t>(columns));

  if (Emitter_Tag_Enabled(EMIT_TAG_ERAT_INIT)) {
    if (emit_data* event = Emit_Next_Record()) {
      // There is no thread at creation, so the header is written without one and the processor
      // number is then put in by hand.
      Emit_Record_Header(event, EMIT_TAG_ERAT_INIT, nullptr);
      Put8(event, 1, static_cast<uint8_t>(processor ? processor->cpu_number : 0));
      Put8(event, 2, 255);
      Put64(event, 24, 0);
      Put64(event, 32, 0xFF000000000FF000ull);
      Put32(event, 40, static_cast<uint32_t>(rows));
      Put16(event, 44, static_cast<uint16_t>(columns));
      Put16(event, 46, 0);
      Emitter_Publish(event);
    }
  }
  XL_TRACE(ERATS, nullptr, "ERAT_Init: %d x %d", rows, columns);

  const uint64_t large = processor ? (instruction_side ? processor->IERAT_mapped_large_page
                                                       : processor->DERAT_mapped_large_page)
                                   : 0;
  // A mapped large page of 65536 gives shift 16. At 4096 or below, including 0, the shift equals
  // the base one, and ERAT_Lookup then makes only one probe.
  erat->large_page_shift = large > 4096 ? Log2(large) : 12;
  erat->base_page_shift = 12;
  XL_TRACE(ERATS, nullptr, "ERAT_Init: base page size: %d, large page size: %d", erat->base_page_shift,
           erat->large_page_shift);
  erat->msr_mask = processor ? (instruction_side ? processor->ierat_msr_mask : processor->derat_msr_mask) : 0;
  erat->trigger = nullptr;
}

void ERAT_Free(ERAT_Struct* erat) {
  if (!erat) return;
  if (erat->entries) {
    // The first entry's name is the start of the shared block, so it is freed once and never per
    // entry. It has to go before the entries, which hold the pointer.
    if (erat->entries[0].name) Tracked_Free(erat->entries[0].name, __FILE__, __LINE__);  // every entry's name
    Tracked_Free(erat->entries, __FILE__, __LINE__);
  }
  if (erat->row_counts) Tracked_Free(erat->row_counts, __FILE__, __LINE__);
  if (erat->name) Tracked_Free(erat->name, __FILE__, __LINE__);
  if (erat->trigger) {
    if (erat->trigger->procedure) Tracked_Free(erat->trigger->procedure, __FILE__, __LINE__);
    Tracked_Free(erat->trigger, __FILE__, __LINE__);
  }
  // With the pointers cleared, a second call frees nothing and ERAT_For_Thread no longer offers
  // this ERAT. The record itself is not freed, as it is an element of the processor's array.
  erat->entries = nullptr;
  erat->row_counts = nullptr;
  erat->name = nullptr;
  erat->trigger = nullptr;
}

// ---------------------------------------------------------------------------
// Lookup.

ERAT_Entry* ERAT_FindMapping(ThreadState* thread, ERAT_Struct* erat, uint64_t ea, int kind, int page_shift) {
  const uint64_t ea_page = ea & ~((1ull << page_shift) - 1);
  // The row comes from the page number's low bits, so rows must be a power of two. With shift 12
  // and 128 rows, EA 0x12345678 gives page 0x12345000 and row 0x45.
  const int row = static_cast<int>((ea >> page_shift) & static_cast<uint64_t>(erat->rows - 1));
  const int n = Row_Count(erat, row);
  ERAT_Entry* entries = &erat->entries[static_cast<size_t>(row) * static_cast<size_t>(erat->columns)];
  for (int i = 0; i < n; ++i) {
    ERAT_Entry* e = &entries[i];
    // The shift is compared as well, since a page address such as 0x10000 is aligned for both 4 KB
    // and 64 KB and would otherwise match an entry of the wrong size.
    if (e->access.ea != ea_page || e->thread != thread->index || e->mapping_shift != page_shift) continue;
    // A store needs an entry filled by a store. The scan goes on past the others, and a later fill
    // for the store by ERAT_AddMapping reuses the load's slot.
    if (kind == MEM_ACCESS_STORE && e->fill_kind != MEM_ACCESS_STORE) {
      XL_TRACE(ERATS, thread, "%s: Almost matched 0x%016llX (p=%d) but STORE", e->name, static_cast<ull>(ea_page),
               page_shift);
      continue;
    }
    // Only the bits in the mask take part, so MSR changes outside it keep the entry usable. A zero
    // mask skips the test.
    if (erat->msr_mask && e->msr_tag != (thread->MSR.value & erat->msr_mask)) {
      XL_TRACE(ERATS, thread, "%s: Almost matched 0x%016llX (p=%d) but MSR bits", e->name, static_cast<ull>(ea_page),
               page_shift);
      continue;
    }
    Emit_Mapping_Event(thread, EMIT_TAG_ERAT_FIND_MAPPING, ea_page, row, i, 1);
    XL_TRACE(ERATS, thread,
             "%s: ERAT_FindMapping finds 0x%016llX (p=%d), row=%d, count=%d :: upper:0x%016llX lower:0x%016llX",
             e->name, static_cast<ull>(ea_page), page_shift, row, n, static_cast<ull>(e->pte_upper),
             static_cast<ull>(e->pte_lower));
    Trigger(thread, erat, "op find func %s ea 0x%016llX result success row %d pa 0x%016llX", ERAT_Kind_Name(kind),
            static_cast<ull>(ea_page), row, static_cast<ull>(e->access.ra));
    return e;
  }
  // On a miss the index field carries the number of entries scanned.
  Emit_Mapping_Event(thread, EMIT_TAG_ERAT_FIND_MAPPING, ea_page, row, n, 0);
  XL_TRACE(ERATS, thread, "ERAT_FindMapping fails for 0x%016llX (p=%d)", static_cast<ull>(ea_page), page_shift);
  return nullptr;
}

ERAT_Entry* ERAT_Lookup(ThreadState* thread, ERAT_Struct* erat, uint64_t ea, int kind) {
  ERAT_Entry* e = ERAT_FindMapping(thread, erat, ea, kind, erat->base_page_shift);
  // The large probe uses another row and another page address, so it cannot be merged with the
  // first. With equal shifts it would only repeat the first probe and its events.
  if (!e && erat->large_page_shift > erat->base_page_shift)
    e = ERAT_FindMapping(thread, erat, ea, kind, erat->large_page_shift);
  if (!e) {
    XL_TRACE(ERATS, thread, "ERAT_FindMapping fails for 0x%016llX", static_cast<ull>(ea));
    // Reported once per lookup, with the full EA, after every probe has missed; a hit is reported
    // from ERAT_FindMapping with the EA cut to the page.
    Trigger(thread, erat, "op find func %s ea 0x%016llX result fail", ERAT_Kind_Name(kind), static_cast<ull>(ea));
  }
  return e;
}

int ERAT_Pick_Victim(ERAT_Struct* erat, int row) {
  const int n = Row_Count(erat, row);
  // With no or one valid entry there is nothing to compare, and index 0 is the answer.
  if (n < 2) return 0;
  const ERAT_Entry* entries = &erat->entries[static_cast<size_t>(row) * static_cast<size_t>(erat->columns)];
  int best = 0;
  // The strict comparison keeps the lowest index among equals: times 5, 3, 3 pick index 1.
  for (int i = 1; i < n; ++i)
    if (entries[i].last_use < entries[best].last_use) best = i;
  return best;
}

// ---------------------------------------------------------------------------
// Fill.

void ERAT_AddMapping(ThreadState* thread, ERAT_Struct* erat, const MemAccess* access, uint64_t ea,
                     int page_shift, uint64_t pte_upper, uint64_t pte_lower) {
  // Picks the shift the entry is indexed under, which may be smaller than the real page's. With a
  // large shift of 16, a page of shift 24 is entered in 64 KB pieces under 16, while one of shift
  // 12 uses the base shift.
  const int p = erat->large_page_shift <= page_shift ? erat->large_page_shift : erat->base_page_shift;
  const uint64_t ea_page = ea & ~((1ull << p) - 1);
  const int row = static_cast<int>((ea >> p) & static_cast<uint64_t>(erat->rows - 1));
  const int n = Row_Count(erat, row);
  ERAT_Entry* entries = &erat->entries[static_cast<size_t>(row) * static_cast<size_t>(erat->columns)];
  XL_TRACE(ERATS, thread, "ERAT_AddMapping(0x%016llX (p=%d)): look at row=%d, count=%d", static_cast<ull>(ea), p, row, n);

  int slot = -1;
  int evicted = 0;
  // Refills an entry of the same page and thread in place, so the row does not collect copies.
  // Neither the fill kind nor the MSR tag is compared, so a fill for a store takes over the slot
  // of an earlier load.
  for (int i = 0; i < n; ++i)
    if (entries[i].access.ea == ea_page && entries[i].thread == thread->index) {
      slot = i;
      break;
    }
  if (slot < 0 && n < erat->columns) {
    // New entries go right behind the valid ones, which keeps those at the front of the row as the
    // scans expect. Storing n + 1 also repairs a count set out of range: -3 reads as 0 and becomes
    // 1.
    slot = n;
    erat->row_counts[row] = n + 1;
  }
  if (slot < 0) {
    // Reached only when the row is full, so the count stays unchanged.
    slot = ERAT_Pick_Victim(erat, row);
    evicted = 1;
    const ERAT_Entry* v = &entries[slot];
    XL_TRACE(ERATS, thread, "%s: ERAT_EvictMapping(0x%016llX): PA=0x%016llX, row=%d, index=%d", v->name,
             static_cast<ull>(v->access.ea), static_cast<ull>(v->access.ra), row, slot);
    // Must run before the slot is filled below, because v points at the same entry and its old EA,
    // RA and kind would be gone.
    Trigger(thread, erat, "op evict func %s ea 0x%016llX pa 0x%016llX index %d row %d", ERAT_Kind_Name(v->fill_kind),
            static_cast<ull>(v->access.ea), static_cast<ull>(v->access.ra), slot, row);
  }

  ERAT_Entry* e = &entries[slot];
  ProcessorState* proc = thread->processor;
  // Copies the whole access first; its EA and RA are then replaced by the page addresses, so those
  // assignments must stay after this one.
  e->access = *access;
  e->pte_upper = pte_upper;
  e->pte_lower = pte_lower;
  e->lpidr = Reg32_Read(thread->iop, &proc->LPIDR, "LPIDR");
  e->sdr1 = Reg64_Read(thread->iop, &proc->SDR1, "SDR1");
  // Masked in the same way as in ERAT_FindMapping, which compares the tag for equality.
  e->msr_tag = thread->MSR.value & erat->msr_mask;
  e->last_use = Now(thread);
  // The translated page's own shift is kept beside the mapping shift, because the two differ when
  // a big page is entered in smaller pieces.
  e->page_shift = static_cast<uint16_t>(page_shift);
  e->mapping_shift = static_cast<uint16_t>(p);
  e->access.ea = ea_page;
  // Cut with the mapping shift, so a piece of a bigger page keeps the RA bits that select it: with
  // p = 16, RA 0x3456789 becomes 0x3450000.
  e->access.ra &= ~((1ull << p) - 1);
  e->fill_kind = access->kind;
  e->thread = static_cast<uint16_t>(thread->index);

  Emit_Mapping_Event(thread, EMIT_TAG_ERAT_ADD_MAPPING, ea_page, row, slot, evicted);
  XL_TRACE(ERATS, thread, "%s: ERAT_AddMapping for 0x%016llX (p=%d) to 0x%016llX in index=%d (%d)", e->name,
           static_cast<ull>(ea_page), p, static_cast<ull>(e->access.ra), slot, evicted);
  Trigger(thread, erat, "op add func %s ea 0x%016llX pa 0x%016llX index %d row %d count %d", ERAT_Kind_Name(e->fill_kind),
          static_cast<ull>(ea_page), static_cast<ull>(e->access.ra), slot, row, erat->row_counts[row]);
}

// ---------------------------------------------------------------------------
// Invalidation.

void ERAT_Invalidate(ThreadState* thread, ERAT_Struct* erat, int reason, const char* where) {
  if (!erat || !erat->row_counts) return;
  XL_TRACE(ERATS, thread, "ERAT_Invalidate %s (%d x %d)", erat->name, erat->rows, erat->columns);
  // Only the counts are dropped. The old entries stay in memory but are out of reach, since every
  // scan stops at the row's count. Entries of all threads go, not just the caller's.
  for (int r = 0; r < erat->rows; ++r) erat->row_counts[r] = 0;
  // The braces keep a text with spaces together as one Tcl word, as the trigger passes the words
  // on as arguments.
  Trigger(thread, erat, "op invalidate reason %s where {%s}", ERAT_Reason_Name(reason), where ? where : "");
}

void ERAT_Invalidate_Processor(ThreadState* thread, int reason, const char* where) {
  ProcessorState* p = thread ? thread->processor : nullptr;
  if (!p) return;
  XL_TRACE(ERATS, thread, "Calling ERAT_Invalidate from %s", where ? where : "");
  // An index without an array yields null, which ERAT_Invalidate ignores. Each ERAT calls its own
  // trigger, while the event below is written once for the whole processor.
  for (uint32_t i = 0; i < p->iERAT_count; ++i) ERAT_Invalidate(thread, ERAT_At_Index(p, 1, i), reason, where);
  for (uint32_t i = 0; i < p->dERAT_count; ++i) ERAT_Invalidate(thread, ERAT_At_Index(p, 0, i), reason, where);
  if (Emitter_Tag_Enabled(EMIT_TAG_ERAT_INVALIDATE)) {
    if (emit_data* event = Emit_Next_Record()) {
      Emit_Record_Header(event, EMIT_TAG_ERAT_INVALIDATE, thread);
      Put64(event, 24, Instructions(thread));
      // Zeroes the bytes where mapping events keep the page, row and index, as none applies here.
      // The reason then takes the place of their flag at offset 46.
      for (int k = 32; k < 46; ++k) Put8(event, k, 0);
      Put8(event, 46, static_cast<uint8_t>(reason));
      Put8(event, 47, 0);
      Emitter_Publish(event);
    }
  }
}
