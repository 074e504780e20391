// Effective-address storage access: translation, page-crossing splits,
// WIMG and reservation rules, block and string copies, memory events.
#include "common/processor/core/storage/ea_access.h"

#include <cstring>

#include "common/mmdevice/maps/memory_map.h"
#include "common/processor/core/interrupts/exceptions.h"
#include "common/processor/core/interrupts/interrupts.h"
#include "common/processor/core/decode/iopdesc.h"
#include "common/processor/core/storage/loadstore_internal.h"
#include "common/processor/core/mcm.h"
#include "common/processor/core/registers/msr.h"
#include "common/processor/core/processor.h"
#include "common/processor/core/processor_hooks.h"
#include "common/processor/core/storage/real_access.h"
#include "common/processor/core/translation/translate.h"
#include "common/utils/guest_endian.h"
#include "common/utils/sim_error.h"

namespace {

// Clears the low 12 bits, so two addresses lie in the same 4 KB page exactly when their masked
// values match; 0x1FFE and 0x2000 give 0x1000 and 0x2000.
constexpr uint64_t kPageMask = ~0xFFFull;
constexpr uint32_t kWimgUnset = 0xdeadbeef;  // block copies: no translation yet

// A null record gives a null thread, which the entry points below test before they use either one.
ThreadState* Thread_Of(const IOPDesc* record) { return record ? record->thread : nullptr; }

// A value of n bytes (1..8) from big-endian bytes.
uint64_t Bytes_Value(const uint8_t* bytes, int n) {
  uint64_t v = 0;
  // The first byte ends up most significant: 0x12, 0x34 gives 0x1234. With n at most 8 nothing is
  // shifted out of the 64 bits.
  for (int i = 0; i < n; i++) v = (v << 8) | bytes[i];
  return v;
}

// Returns the caller's buffer so that the call can stand directly as a message argument. Two calls
// in one message need two buffers, as in Split_Walk.
const char* Wimg_Text(char* buffer, size_t size, uint32_t wimg) {
  snprintf(buffer, size, "0x%02X%s%s%s%s", wimg & 0xFF, (wimg & MEM_WIMG_W) ? " Write-Through," : "",
           (wimg & MEM_WIMG_I) ? " Cache-Inhibited," : "", (wimg & MEM_WIMG_M) ? " Coherent-Memory," : "",
           (wimg & MEM_WIMG_G) ? " Guarded," : "");
  return buffer;
}

// Re-translation inside a split: one byte at the access's current EA.
int Retranslate(IOPDesc* record, MemAccess* access, uint64_t start_ea, int start_length, int raise) {
  // A single byte cannot cross a page, so this translation gives the RA and WIMG of just the page
  // that holds the current EA. The length stays 1 on return; Split_Walk keeps the real one and
  // puts it back when the walk ends.
  access->length = 1;
  const int status =
      EA_Translate(record, access, raise ? XLATE_SPLIT_RETRANSLATE : XLATE_SPLIT_RETRANSLATE_QUIET);
  // Every other status, a cycle miss included, is folded into 1, the value Split_Walk takes as
  // failure.
  if (status != XLATE_OK && status != XLATE_CROSSES) return 1;
  // The mask tests natural alignment for power-of-two lengths: length 4 at 0x1FFE gives 3 & 0x1FFE
  // = 2, which is misaligned. Split_Walk passes length 1 for the first page, which makes the mask
  // 0, so the test can only fire once the walk has reached the second page.
  if (LS_Option(record, PROC_OPT_INHIBITED_MEMORY_MUST_BE_ALIGNED) && (access->wimg & MEM_WIMG_I) &&
      ((static_cast<uint64_t>(start_length) - 1) & start_ea) != 0) {
    interrupt_AlignmentException(Thread_Of(record), record, access->kind,
                                 "cache inhibited memory is not naturally aligned");
    return 1;
  }
  return status;
}

// The debug text is a format string: it must keep exactly two %s, first page before second,
// because Split_Walk passes the two attribute texts in that order.
struct SplitTexts {
  const char* debug;      // "... crosses page boundary with different Storage Attributes (WIMG). ..."
  const char* interrupt;  // "... spans pages with different Storage Attributes (WIMG)"
};
constexpr SplitTexts kStoreSplit = {
    "Store crosses page boundary with different Storage Attributes (WIMG). First page: (%s) Second page: (%s)",
    "Store spans pages with different Storage Attributes (WIMG)"};
constexpr SplitTexts kLoadSplit = {
    "Load crosses page boundary with different Storage Attributes (WIMG). First page: (%s) Second page: (%s)",
    "Load spans pages with different Storage Attributes (WIMG)"};

// The byte-wise walk shared by reads and writes across a page. `transfer`
// moves byte i at the access's current RA and returns the real-address
// status.
template <typename Transfer>
int Split_Walk(IOPDesc* record, MemAccess* access, int kind, int raise, const SplitTexts& texts,
               Transfer transfer) {
  // Set before any translation, since the translation and the alignment interrupts both work from
  // the access's kind.
  access->kind = static_cast<uint16_t>(kind);
  const int length = access->length;
  const uint64_t start_ea = access->ea;
  const uint64_t start_ra = access->ra;
  // The caller's translation was for the whole access; this one is for its first byte alone and
  // sets the WIMG that the second page is later compared with.
  if (Retranslate(record, access, start_ea, 1, raise) == 1) {
    access->length = static_cast<int16_t>(length);
    return 1;
  }
  const uint64_t first_page = start_ea & kPageMask;
  int status = PA_STATUS_OK;
  for (int i = 0; i < length; i++) {
    // The test is against the first page, not the previous byte, so each byte beyond the boundary
    // is translated again. For 4 bytes at 0x1FFE, bytes 0 and 1 use the first translation, and
    // bytes 2 and 3, at 0x2000 and 0x2001, each get their own. The new RA replaces the incremented
    // one, which would be wrong wherever the two pages are not adjacent in real memory.
    if ((access->ea & kPageMask) != first_page) {
      access->origin_ea = access->ea;
      // Taken before the translation overwrites it. At the first byte past the boundary this is
      // the first page's WIMG; for later bytes it is already the second page's, so the comparison
      // below matters at the crossing itself.
      const uint32_t wimg_before = access->wimg;
      const int translated = Retranslate(record, access, start_ea, length, raise);
      if (translated != XLATE_OK && translated != XLATE_CROSSES) return translated;
      if (LS_Option(record, PROC_OPT_LOADS_STORES_CROSSING_4K_BOUNDING_SAME_WIMG_ONLY) &&
          access->wimg != wimg_before) {
        if (LS_ON(XLATE)) {
          char first[256], second[256];
          DEBUG_MESSAGE("XLATE", nullptr, Thread_Of(record), texts.debug,
                        Wimg_Text(first, sizeof first, wimg_before), Wimg_Text(second, sizeof second, access->wimg));
        }
        interrupt_AlignmentException(Thread_Of(record), record, kind, texts.interrupt);
        return 1;
      }
    }
    status = transfer(i);
    // A byte that no region holds (or a stop requested by a memory trigger)
    // ends the walk: the access must not complete on the bytes after it.
    if (status != PA_STATUS_OK) break;
    access->ea++;
    access->ra++;
  }
  // The walk moved the access byte by byte. Callers go on using it afterwards, for example
  // EA_Write_Memory_Reg when it emits the memory event, and need the original address and length.
  access->length = static_cast<int16_t>(length);
  access->ea = start_ea;
  access->ra = start_ra;
  return status;
}

// Performs an access translated with status 0 in pieces of at most 8 bytes.
int Read_Pieces(IOPDesc* record, MemAccess* access, uint8_t* buffer) {
  ThreadState* thread = Thread_Of(record);
  const int length = access->length;
  // Up to 8 bytes fit one read, whose value is right-justified. The shifts lay it out most
  // significant byte first: a 4-byte 0x11223344 is shifted by 24, 16, 8 and 0 and is stored as 11
  // 22 33 44.
  if (length <= 8) {
    uint64_t value = 0;
    const int status = PA_Read_Memory_Cached_Data(thread, record, &value, access, 1);
    if (status == PA_STATUS_OK) {
      if (length == 1)
        buffer[0] = static_cast<uint8_t>(value);
      else
        for (int i = 0; i < length; i++) buffer[i] = static_cast<uint8_t>(value >> (8 * (length - 1 - i)));
    }
    return status;
  }
  const uint64_t ea = access->ea, ra = access->ra;
  int status = PA_STATUS_OK;
  // A length of 12 is read as 8 and then 4 bytes. EA and RA advance together with no new
  // translation, which holds because the access was found not to cross a page. The first failing
  // piece ends the loop, and pieces before it stay in the buffer.
  for (int done = 0; done < length && status == PA_STATUS_OK;) {
    const int piece = length - done < 8 ? length - done : 8;
    access->ea = ea + static_cast<uint64_t>(done);
    access->ra = ra + static_cast<uint64_t>(done);
    access->length = static_cast<int16_t>(piece);
    uint64_t value = 0;
    status = PA_Read_Memory_Cached_Data(thread, record, &value, access, 1);
    if (status == PA_STATUS_OK)
      for (int i = 0; i < piece; i++) buffer[done + i] = static_cast<uint8_t>(value >> (8 * (piece - 1 - i)));
    done += piece;
  }
  // The pieces were read through the caller's own access, so its address and length are put back
  // on failure as well as on success.
  access->ea = ea;
  access->ra = ra;
  access->length = static_cast<int16_t>(length);
  return status;
}

// A fresh access of the block copies.
MemAccess Block_Access(IOPDesc* record, uint64_t ea, int kind) {
  MemAccess access = MemAccess_Template;
  access.ea = access.origin_ea = ea;
  access.length = 1;
  // The zero also serves as a trigger: EA_Read_Memory_Block and EA_Read_String translate whenever
  // the low 12 bits of the RA are zero, so a fresh access is translated before its first byte is
  // read, wherever in a page the EA lies.
  access.ra = 0;
  access.wimg = kWimgUnset;
  access.kind = static_cast<uint16_t>(kind);
  access.owner = record;
  return access;
}

// The elements of the thread's memory map, asked whether they hold real
// bytes; the last element found is kept, so walking a block costs one search
// an element.
class HeldBytes {
 public:
  // If the thread, its memory client or the client's mcm is null, the map stays null and Holds
  // answers false for any length but zero.
  explicit HeldBytes(const ThreadState* thread) {
    const MemoryClient* client = thread ? thread->memory_client : nullptr;
    map_ = client && client->mcm ? client->mcm->memory_map : nullptr;
  }

  // An element holds every byte of [ra, ra + length).
  bool Holds(uint64_t ra, uint64_t length) {
    if (length == 0) return true;
    // The range is handled by its inclusive last byte, so one that ends at the very top of the
    // address space still works. A last byte below the first means the sum wrapped, and the range
    // is refused.
    const uint64_t last = ra + length - 1;
    if (last < ra) return false;
    for (uint64_t at = ra;;) {
      // Searches only when the address is outside the element kept from before, whether by this
      // call or an earlier one on the same object.
      if (!found_ || at < start_ || at > end_) {
        const MapListElement* element = map_ ? MemMap_SearchByAddr(map_, at) : nullptr;
        if (!element) return false;
        found_ = true;
        start_ = element->start;
        end_ = element->end;
      }
      if (end_ >= last) return true;
      // Goes on in the neighbouring element. With elements 0 to 0xFFF and 0x1000 to 0x1FFF, a
      // range of 0x20 bytes at 0xFF0 ends at 0x100F: the first element covers up to 0xFFF, then
      // the search at 0x1000 finds the second. A gap makes that search fail and the answer false.
      // The addition cannot wrap, since end_ is below last here.
      at = end_ + 1;
    }
  }

 private:
  MemoryMap* map_ = nullptr;
  bool found_ = false;
  uint64_t start_ = 0;
  uint64_t end_ = 0;  // inclusive
};

// The quiet form suppresses exceptions but does not ask for a translation without side effects, as
// EA_Probe_Block_NoException does.
int Block_Translate(IOPDesc* record, MemAccess* access, int raise) {
  if (raise) {
    if (LS_ON(EA_MEMTRACE))
      DEBUG_MESSAGE("EA_MEMTRACE", nullptr, Thread_Of(record), "ADDRESS_TRANSLATE_DATA(ea=0x%016llX length=%d)",
                    static_cast<ull>(access->ea), access->length);
    return EA_Translate(record, access, XLATE_FLAGS_NONE);
  }
  return EA_Translate(record, access, ADDRESS_TRANSLATE_DATA_NOEXCEPTION);
}

}  // namespace

// ---------------------------------------------------------------------------

int EA_Translate(IOPDesc* record, MemAccess* access, int flags) {
  ThreadState* thread = Thread_Of(record);
  // Tested before the record is used, because a null record also shows up here as a null thread.
  if (!thread) return XLATE_FAULT;
  const int status = Address_Translate(thread->mcm, flags, thread, record, access);
  // A quiet translation must leave nothing on the record to be delivered later, so the status is
  // its only report. The warning comes first because it looks at the pending exceptions that the
  // next step discards.
  if (flags & XLATE_NOEXCEPTION) {
    if (record->pending_exceptions)
      WARNING(2, "%s", (flags & XLATE_NOSIDEEFFECT) ? "ADDRESS_TRANSLATE_DATA_NOSIDEEFFECT_NOEXCEPTION"
                                                    : "ADDRESS_TRANSLATE_DATA_NOEXCEPTION");
    Exception_DiscardPending(record, 0);
  }
  return status;
}

// Returns 1 when it has raised an interrupt and the access must be given up, 0 when the access may
// go on. It reads the WIMG bits, so it can only be called after a successful translation.
int EA_Reservation_Attribute_Rule(IOPDesc* record, MemAccess* access) {
  ThreadState* thread = Thread_Of(record);
  // This option picks only the kind of interrupt, alignment or data storage; it does not decide
  // whether one is raised.
  const bool alignment = LS_Option(record, PROC_OPT_WRITE_THRU_LSWD_ARX);
  if ((access->wimg & MEM_WIMG_W) && LS_Option(record, PROC_OPT_RESERVATION_WRITE_THROUGH_CAUSES_EXCEPTION)) {
    if (alignment)
      interrupt_AlignmentException(thread, record, access->kind, "larx/stcx with write-thru");
    else
      interrupt_DataStorageAccess(thread, record, access->kind, "Reservation with Write-Thru");
    return 1;
  }
  // Unlike write-through, which is refused only under an option, cache-inhibited memory is always
  // refused. If both bits are set and that option is on, the write-through case above is the one
  // reported.
  if (access->wimg & MEM_WIMG_I) {
    if (alignment)
      interrupt_AlignmentException(thread, record, access->kind, "Reservation access to cache-inhibited memory");
    else
      interrupt_DataStorageAccess(thread, record, access->kind, "Reservation with Cache Inhibited");
    return 1;
  }
  return 0;
}

int EA_Read_Across_Page(IOPDesc* record, MemAccess* access, uint8_t* buffer, int raise) {
  ThreadState* thread = Thread_Of(record);
  return Split_Walk(record, access, MEM_ACCESS_LOAD, raise, kLoadSplit, [&](int i) {
    const int16_t length = access->length;
    access->length = 1;
    uint64_t value = 0;
    const int status = PA_Read_Memory_Cached_Data(thread, record, &value, access, raise);
    access->length = length;
    // Stored before the status is looked at, so a failing byte still overwrites its place in the
    // buffer; Read_Pieces, by contrast, stores only after a good read.
    buffer[i] = static_cast<uint8_t>(value);
    return status;
  });
}

int EA_Write_Across_Page(IOPDesc* record, MemAccess* access, const uint8_t* bytes, int raise) {
  ThreadState* thread = Thread_Of(record);
  // Byte 0 goes to the lowest address, so the caller must hand over the bytes in big-endian order,
  // as EA_Write_Memory_Reg does.
  return Split_Walk(record, access, MEM_ACCESS_STORE, raise, kStoreSplit, [&](int i) {
    const int16_t length = access->length;
    access->length = 1;
    const int status = PA_Write_Memory_Reg(thread, record, bytes[i], access, raise);
    access->length = length;
    return status;
  });
}

int EA_Read_Memory(IOPDesc* record, MemAccess* access, uint8_t* buffer, int raise) {
  ThreadState* thread = Thread_Of(record);
  if (!thread || !access) return 1;
  access->kind = MEM_ACCESS_LOAD;
  if (LS_ON(EA_MEMTRACE))
    DEBUG_MESSAGE("EA_MEMTRACE", nullptr, thread, "EA_Read_Memory: ea=0x%016llX length=%d",
                  static_cast<ull>(access->ea), access->length);
  LS_Profile_Ref(record, access->ea, access->length, 0);
  int status;
  if (raise) {
    if (LS_ON(EA_MEMTRACE))
      DEBUG_MESSAGE("EA_MEMTRACE", nullptr, thread, "ADDRESS_TRANSLATE_DATA(ea=0x%016llX length=%d)",
                    static_cast<ull>(access->ea), access->length);
    status = EA_Translate(record, access, XLATE_FLAGS_NONE);
  } else {
    // A quiet read also asks for no side effects, so merely looking at memory does not alter
    // translation state.
    status = EA_Translate(record, access, ADDRESS_TRANSLATE_DATA_NOSIDEEFFECT_NOEXCEPTION);
  }
  // In this mode only the translation status is passed on, through the hook. It is tested before
  // the switch, so no fault is emitted and the buffer is left as it was.
  if (record->probe_only) {
    Processor_Hooks.cycle_core.set_pending(record, 1, status);
    return EA_STATUS_DEFERRED;
  }
  switch (status) {
    case XLATE_FAULT:
      if (raise) Emit_Memory_Data_Fault(thread, access->ea, access->length);
      return 1;
    // Handed back unchanged, so the caller can tell a miss from a fault, which returns 1.
    case XLATE_CYCLE_MISS:
      return XLATE_CYCLE_MISS;
    case XLATE_CROSSES: {
      LS_Profile_Resolved(record, access->ea, access->ra);
      if (raise && LS_Option(record, PROC_OPT_LOADS_STORES_CROSSING_4K_BOUNDARY_CAUSE_ALIGNMENT_EXCEPTION)) {
        interrupt_AlignmentException(thread, record, access->kind, "Load crosses page boundary");
        return 1;
      }
      // Marks the access as split only while the walk runs; it is cleared before returning
      // whatever the result, so the mark does not carry over to the next use of the access.
      access->split = 1;
      if (LS_ON(EA_MEMTRACE))
        DEBUG_MESSAGE("EA_MEMTRACE", nullptr, thread, "EA_Read_Memory -- EA:0x%016llX, length=%d crosses page",
                      static_cast<ull>(access->ea), access->length);
      const int result = EA_Read_Across_Page(record, access, buffer, 1);
      access->split = 0;
      return result;
    }
    case XLATE_OK:
      LS_Profile_Resolved(record, access->ea, access->ra);
      if (raise && record->data.resv_class == 2 && EA_Reservation_Attribute_Rule(record, access)) return 1;
      return Read_Pieces(record, access, buffer);
    default:
      FATAL_ERROR("common/processor/memory_ops", 767,
                  "1: EA_Read_Memory: Unexpected return status of address translation : %d", status);
      return status;
  }
}

int EA_Read_Memory_Emit(IOPDesc* record, uint64_t* value, int raise) {
  uint8_t buffer[32] = {};
  MemAccess* access = &record->data;
  const int status = EA_Read_Memory(record, access, buffer, raise);
  // On failure *value is not written, so a caller must test the status before using it.
  if (status != 0) return status;
  // At most the first 8 bytes go into the value: a 16-byte load yields its first half only, while
  // 2 bytes 12 34 yield 0x1234.
  const int length = access->length < 8 ? access->length : 8;
  *value = Bytes_Value(buffer, length);
  if (raise) {
    // The event is emitted first, and its result decides whether the echo option is even looked
    // at.
    if (Emit_Memory_Access(EMIT_TAG_MEMORY_READ, Thread_Of(record), access, *value) && LS_Echo_On(record))
      MESSAGE("Read address effective 0x%016llX real 0x%016llX\n", static_cast<ull>(access->ea),
              static_cast<ull>(access->ra));
  }
  return status;
}

// Does not translate: the caller must already have translated record->data and passes the outcome
// in translation_status, which selects the path here.
int EA_Write_Memory_Reg(IOPDesc* record, uint64_t value, int raise, int translation_status) {
  ThreadState* thread = Thread_Of(record);
  MemAccess* access = &record->data;
  const int length = access->length;
  // Keeps the low bytes that are stored: length 2 turns 0x12345678 into 0x5678. Length 8 must skip
  // this, because shifting a 64-bit value by 64 is undefined.
  if (length < 8) value &= (1ull << (8 * length)) - 1;
  switch (translation_status) {
    case XLATE_FAULT:
      if (raise) Emit_Memory_Data_Fault(thread, access->ea, length);
      return 1;
    case XLATE_OK: {
      // A quiet store goes straight to memory, without the reservation rule and without a memory
      // event.
      if (!raise) return PA_Write_Memory_Reg(thread, record, value, access, 0);
      if (access->resv_class == 2 && EA_Reservation_Attribute_Rule(record, access)) return 1;
      const int status = PA_Write_Memory_Reg(thread, record, value, access, 1);
      if (Emit_Memory_Access(EMIT_TAG_MEMORY_WRITE, thread, access, value) && LS_Echo_On(record))
        MESSAGE("Write address effective 0x%016llX real 0x%016llX\n", static_cast<ull>(access->ea),
                static_cast<ull>(access->ra));
      return status;
    }
    case XLATE_CROSSES: {
      uint8_t bytes[8];
      const int n = length < 8 ? length : 8;
      // Most significant byte first, the order the page walk writes in: a 4-byte 0x11223344
      // becomes 11 22 33 44.
      for (int i = 0; i < n; i++) bytes[i] = static_cast<uint8_t>(value >> (8 * (n - 1 - i)));
      access->split = 1;
      const int status = EA_Write_Across_Page(record, access, bytes, raise);
      access->split = 0;
      if (raise) {
        if (Emit_Memory_Access(EMIT_TAG_MEMORY_WRITE, thread, access, value) && LS_Echo_On(record))
          MESSAGE("Write address effective 0x%016llX real 0x%016llX\n", static_cast<ull>(access->ea),
                  static_cast<ull>(access->ra));
      }
      return status;
    }
    case XLATE_CYCLE_MISS:
      return XLATE_CYCLE_MISS;
    default:
      FATAL_ERROR("common/processor/memory_ops", 1328,
                  "EA_Write_Memory_Reg: Unexpected return status of address translation : %d", translation_status);
      return translation_status;
  }
}

// ---------------------------------------------------------------------------
// Block and string copies.

int EA_Write_Memory_Block(IOPDesc* record, uint64_t ea, const uint8_t* bytes, uint32_t length, int raise) {
  ThreadState* thread = Thread_Of(record);
  // The block copies return 1 for success and 0 for failure, the reverse of EA_Read_Memory, where
  // 0 is success. A length of zero with a valid thread succeeds without translating anything.
  if (!thread) return 0;
  MemAccess access = Block_Access(record, ea, MEM_ACCESS_STORE);
  LS_Profile_Ref(record, ea, static_cast<int>(length), 5);
  HeldBytes held(thread);
  uint32_t done = 0;
  while (done < length) {
    access.length = 1;
    if (Block_Translate(record, &access, raise) != XLATE_OK) return 0;
    LS_Profile_Resolved(record, access.ea, access.ra);
    // One translation serves the bytes up to the end of the page. For 0x30 bytes at 0x1FF0 the
    // first round copies 0x10 bytes and the second 0x20 bytes from 0x2000. A result of 0 does not
    // mean that nothing was stored, since earlier rounds stay written.
    const uint32_t in_page = 4096 - static_cast<uint32_t>(access.ea & 0xFFF);
    const uint32_t n = length - done < in_page ? length - done : in_page;
    // Without exceptions, a page no memory holds fails the copy as an
    // untranslatable one does, instead of a machine check.
    if (!raise && !held.Holds(access.ra, n)) return 0;
    for (uint32_t i = 0; i < n; i++) {
      // A byte the memory cannot take fails the copy rather than passing
      // for written.
      if (PA_Write_Memory_Reg(thread, record, bytes[done + i], &access, 1) != PA_STATUS_OK) return 0;
      access.ea++;
      access.ra++;
    }
    done += n;
  }
  return 1;
}

// Takes the same parameters as EA_Write_Memory_Block, but the last one is ignored and the copy is
// quiet whatever is passed.
int EA_Write_Memory_Block_NoException(IOPDesc* record, uint64_t ea, const uint8_t* buffer, uint32_t length,
                                      int /*raise*/) {
  return EA_Write_Memory_Block(record, ea, buffer, length, 0);
}

int EA_Read_Memory_Block(IOPDesc* record, uint64_t ea, uint8_t* bytes, uint32_t length, int raise) {
  ThreadState* thread = Thread_Of(record);
  if (!thread) return 0;
  MemAccess access = Block_Access(record, ea, MEM_ACCESS_LOAD);
  LS_Profile_Ref(record, ea, static_cast<int>(length), 4);
  HeldBytes held(thread);
  for (uint32_t i = 0; i < length; i++) {
    // True for the first byte, because Block_Access sets the RA to 0, and again when the
    // incremented RA runs into the next page. This relies on EA and RA sharing their low 12 bits:
    // from EA 0x1FFE at RA 0x5FFE, the third byte has RA 0x6000, and EA 0x2000 is translated
    // afresh.
    if ((access.ra & 0xFFF) == 0) {
      access.length = 1;
      if (Block_Translate(record, &access, raise) != XLATE_OK) return 0;
      LS_Profile_Resolved(record, access.ea, access.ra);
      // Without exceptions, the rest of the page must be memory (as for
      // block writes).
      const uint32_t in_page = 4096 - static_cast<uint32_t>(access.ra & 0xFFF);
      // Checks the bytes still wanted from this page before the first of them is read, and no
      // further, so memory past the end of the request does not matter.
      if (!raise && !held.Holds(access.ra, length - i < in_page ? length - i : in_page)) return 0;
    }
    uint64_t value = 0;
    if (PA_Read_Memory_Cached_Data(thread, record, &value, &access, 1) != PA_STATUS_OK) return 0;
    bytes[i] = static_cast<uint8_t>(value);
    access.ea++;
    access.ra++;
  }
  return 1;
}

// As with the quiet write, the last argument has no effect.
int EA_Read_Memory_Block_NoException(IOPDesc* record, uint64_t ea, uint8_t* buffer, uint32_t length,
                                     int /*raise*/) {
  return EA_Read_Memory_Block(record, ea, buffer, length, 0);
}

int EA_Read_String(IOPDesc* record, uint64_t ea, char* buffer, int size) {
  // A zero address or a size that leaves no room counts as success, and the buffer is not touched,
  // not even terminated.
  if (ea == 0 || size <= 0) return 1;
  ThreadState* thread = Thread_Of(record);
  // A failed read leaves what was read so far, terminated, so that no caller
  // can run past the buffer.
  buffer[0] = '\0';
  if (!thread) return 0;
  MemAccess access = Block_Access(record, ea, MEM_ACCESS_LOAD);
  LS_Profile_Ref(record, ea, size, 4);
  HeldBytes held(thread);
  // Stops one short of size to keep room for the terminator: size 4 reads at most 3 characters.
  for (int i = 0; i + 1 < size; i++) {
    if ((access.ra & 0xFFF) == 0) {
      access.length = 1;
      // Always quiet: a string that runs into an untranslatable page returns 0 with the characters
      // read so far.
      if (EA_Translate(record, &access, ADDRESS_TRANSLATE_DATA_NOEXCEPTION) != XLATE_OK) {
        buffer[i] = '\0';
        return 0;
      }
    }
    uint64_t value = 0;
    // A byte no element holds ends the string as a failed translation does
    // (the read would report a machine check).
    if (!held.Holds(access.ra, 1) || PA_Read_Memory_Cached_Data(thread, record, &value, &access, 1) != PA_STATUS_OK) {
      buffer[i] = '\0';
      return 0;
    }
    buffer[i] = static_cast<char>(value);
    if (buffer[i] == '\0') return 1;
    access.ea++;
    access.ra++;
  }
  // Reached when no terminator turned up within size - 1 characters. The text is cut there, and
  // the result is still 1, so the caller cannot tell a cut string from a whole one by it.
  buffer[size - 1] = '\0';
  return 1;
}

int EA_Probe_Block_NoException(IOPDesc* record, uint64_t ea, uint64_t length, int is_store) {
  ThreadState* thread = Thread_Of(record);
  // Tested before the thread, so an empty range is fine even without one.
  if (length == 0) return EA_PROBE_OK;
  if (!thread) return EA_PROBE_UNTRANSLATED;
  HeldBytes held(thread);
  for (uint64_t done = 0; done < length;) {
    // A new access for each page, whose kind makes the translation answer for a store or for a
    // load as the caller asked.
    MemAccess access = Block_Access(record, ea + done, is_store ? MEM_ACCESS_STORE : MEM_ACCESS_LOAD);
    if (EA_Translate(record, &access, ADDRESS_TRANSLATE_DATA_NOSIDEEFFECT_NOEXCEPTION) != XLATE_OK)
      return EA_PROBE_UNTRANSLATED;
    const uint64_t in_page = 4096 - (access.ea & 0xFFF);
    const uint64_t n = length - done < in_page ? length - done : in_page;
    // Pages are taken in address order, and the first one that fails decides between the two
    // failure answers. For 0x300 bytes at 0x1F00 the checks cover 0x100 and then 0x200 bytes; no
    // data is read or written.
    if (!held.Holds(access.ra, n)) return EA_PROBE_NOT_HELD;
    done += n;
  }
  return EA_PROBE_OK;
}
