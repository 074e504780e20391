// Load and store multiple and string semantics: one word (multiple) or one
// byte (string) at a time through the single-access roads, so that every
// element gets the translation, alignment, attribute, reservation and event
// behaviour of an ordinary load or store; and the cracked steps of the
// cycle-level core.
#include <cstring>

#include "common/processor/core/decode/decoder_fields.h"
#include "common/processor/core/storage/ea_access.h"
#include "common/processor/core/interrupts/interrupts.h"
#include "common/processor/core/decode/iopdesc.h"
#include "common/processor/core/storage/loadstore_internal.h"
#include "common/processor/core/processor.h"
#include "common/processor/core/processor_hooks.h"
#include "common/processor/core/storage/real_access.h"
#include "common/processor/core/sem/sem_loadstore.h"
#include "common/processor/core/sem/semantics.h"
#include "common/processor/core/registers/spr.h"
#include "common/processor/core/translation/translate.h"
#include "common/utils/sim_error.h"

namespace {

// Mask for the low seven bits of XER, so a string count taken from it lies between 0 and 127.
constexpr uint64_t kXerStringCount = 127;

// The WIMG texts of one element family.
struct Wimg_Texts {
  // Printed only while the EXCEPTIONS trace is on; the final full stop belongs to this text alone.
  const char* debug;      // "... spans pages with different Storage Attributes (WIMG)."
  // Handed to interrupt_AlignmentException whether or not tracing is on.
  const char* interrupt;  // "... spans pages with different Storage Attributes (WIMG)"
};
constexpr Wimg_Texts kLoadMultiple = {"Load Multiple spans pages with different Storage Attributes (WIMG).",
                                      "Load Multiple spans pages with different Storage Attributes (WIMG)"};
constexpr Wimg_Texts kStoreMultiple = {"Store Multiple spans pages with different Storage Attributes (WIMG).",
                                       "Store Multiple spans pages with different Storage Attributes (WIMG)"};
constexpr Wimg_Texts kLoadString = {"String load spans pages with different Storage Attributes (WIMG).",
                                    "String Load spans pages with different Storage Attributes (WIMG)"};
constexpr Wimg_Texts kStoreString = {"String store spans pages with different Storage Attributes (WIMG).",
                                     "String Store spans pages with different Storage Attributes (WIMG)"};

// RA = 0 means a base of zero, not the contents of register 0, so no register is read in that
// case.
uint64_t Base(IOPDesc* record) {
  const int ra = static_cast<int>(Field_RA(record->word));
  return ra ? Sem_Read_RA(record, ra) : 0;
}

// Both addresses start equal. The element loops then advance only data.ea, so origin_ea keeps the
// address at which the whole instruction began. The operand is the displacement or index, and is
// kept in src_rb only for a replay record.
void Set_Address(IOPDesc* record, uint64_t ea, uint64_t operand) {
  record->data.ea = record->data.origin_ea = ea;
  if (record->replay) record->src_rb = operand;
}

// The WIMG check made when an element after the first starts a page: 0 the
// element may go on; 1 an interrupt was scheduled (by the translation or for
// a change of the storage attributes).
int Page_Wimg_Check(IOPDesc* record, bool first, uint32_t* last_wimg, uint64_t* last_ea, const Wimg_Texts& texts) {
  // The outputs last_wimg and last_ea are read here but never written. The caller updates them
  // after each element, so they describe the element just before this one.
  MemAccess* access = &record->data;
  // Only an element whose EA is exactly a multiple of 4096 is examined. The first element is
  // exempt because there is no earlier element to compare it with, and last_wimg still holds
  // whatever the record contained on entry.
  if (!LS_Option(record, PROC_OPT_WIMG_CHECK_ON_PAGE_CROSSINGS) || first || (access->ea & 0xFFF) != 0) return 0;
  ThreadState* thread = record->thread;
  // The page must be translated before the comparison, since access->wimg otherwise still
  // describes the previous page.
  if (Address_Translate(thread->mcm, XLATE_FLAGS_NONE, thread, record, access) == XLATE_FAULT) return 1;
  if (access->wimg != *last_wimg) {
    if (LS_ON(EXCEPTIONS)) {
      DEBUG_MESSAGE("EXCEPTIONS", nullptr, thread, "%s", texts.debug);
      DEBUG_MESSAGE("EXCEPTIONS", nullptr, thread, "Last EA:0x%016llX Last WIMG: 0x%X Current EA: 0x%016llX Current WIMG: 0x%X ",
                    static_cast<ull>(*last_ea), *last_wimg, static_cast<ull>(access->ea), access->wimg);
    }
    // Runs before the element is loaded or stored, so nothing on the new page has been accessed by
    // this instruction. Elements already done on the earlier page are not undone.
    interrupt_AlignmentException(thread, record, access->kind, texts.interrupt);
    return 1;
  }
  return 0;
}

// The natural-alignment rule of the multiple forms; true when it refused.
bool Multiple_Unaligned(IOPDesc* record, const char* debug, const char* text) {
  // The debug argument is used as a format string and must contain exactly one conversion, for an
  // unsigned long long EA. The other text goes to the interrupt unformatted.
  MemAccess* access = &record->data;
  // Naturally aligned here means a word boundary, as the multiple forms move four-byte elements:
  // 0x1004 passes and 0x1006 is refused. Without the option every EA passes.
  if (!LS_Option(record, PROC_OPT_LOAD_STORE_MULTIPLE_MUST_BE_NATURALLY_ALIGNED) || (access->ea & 3) == 0) return false;
  if (LS_ON(XLATE)) DEBUG_MESSAGE("XLATE", nullptr, record->thread, debug, static_cast<ull>(access->ea));
  interrupt_AlignmentException(record->thread, record, access->kind, text);
  return true;
}

// Register numbers wrap from 31 to 0. A string load from RT = 30 that needs three registers
// therefore fills 30, 31 and 0.
int Next_Register(int reg) { return (reg + 1) & 31; }

uint64_t String_Count_XER(IOPDesc* record) {
  // A record with rename slots carries its own copy of XER as a source operand; the thread's XER
  // is read only when there are none.
  const uint64_t xer = record->rename_slots ? record->src_xer : record->thread->XER.value;
  return xer & kXerStringCount;
}

// A zero-length string access: translated without exceptions and side
// effects, recorded as an access of length 0.
void Zero_Length_Access(IOPDesc* record, int tag) {
  ThreadState* thread = record->thread;
  MemAccess* access = &record->data;
  access->length = 0;
  // A failed translation must not raise an interrupt, because no byte is transferred. It is
  // reported as a data fault event in the else branch, and the caller carries on.
  const int status = EA_Translate(record, access, ADDRESS_TRANSLATE_DATA_NOSIDEEFFECT_NOEXCEPTION);
  if (status == XLATE_OK || status == XLATE_CROSSES) {
    // The event is emitted first for reads and writes alike; the echo line follows only when that
    // call returns nonzero, the access is a write and echo is on.
    if (Emit_Memory_Access(tag, thread, access, 0) && tag == EMIT_TAG_MEMORY_WRITE && LS_Echo_On(record))
      MESSAGE("Write address effective 0x%016llX real 0x%016llX\n", static_cast<ull>(access->ea),
              static_cast<ull>(access->ra));
  } else {
    Emit_Memory_Data_Fault(thread, access->ea, 0);
  }
}

bool Zero_Length_DABR(IOPDesc* record) {
  // The match is tried with a length of 1 because a zero-length access covers no byte that could
  // match. Callers end the instruction with 0 when this returns true.
  return LS_Option(record, PROC_OPT_DABR_AND_ZERO_LENGTH_STRING_MATCHES) &&
         DABR_Check_Match(record, record->data.ea, record->data.kind, 1);
}

}  // namespace

// ---------------------------------------------------------------------------
// Multiple.

int Load_Multiple(IOPDesc* record, int rt) {
  // Loads RT through 31, one word each, and advances the program counter itself, unlike
  // Load_String. When an element fails it returns 0 with the counter unmoved, and registers loaded
  // by earlier elements keep their new values.
  ThreadState* thread = record->thread;
  MemAccess* access = &record->data;
  LS_Emit_Data_Prefix(record, 0);
  // RT = 29 gives three words, for registers 29, 30 and 31. The count stops at register 31, so the
  // wrap in Next_Register is never used for a load or store here.
  const int words = 32 - rt;
  access->kind = MEM_ACCESS_LOAD;
  access->length = 4;
  if (Multiple_Unaligned(record, "Load Multiple with non-Naturally-Aligned EA: 0x%016llX",
                         "Load Multiple from unaligned address."))
    return 0;
  uint32_t last_wimg = access->wimg;
  uint64_t last_ea = access->ea;
  int reg = rt;
  for (int i = 0; i < words; i++, reg = Next_Register(reg)) {
    access->length = 4;
    if (Page_Wimg_Check(record, i == 0, &last_wimg, &last_ea, kLoadMultiple)) return 0;
    uint64_t value = 0;
    if (!Load_Memory_Value_Part2(record, &value)) return 0;
    // Tested after the read but before the register write, so a word that crosses a 4-byte
    // boundary leaves its target register unchanged.
    if (LS_Option(record, PROC_OPT_SARNEL7_ALIGNMENT_INTERRUPTS) && Crosses(access->ea, 4, 4)) {
      interrupt_AlignmentException(thread, record, MEM_ACCESS_LOAD, "lmw crosses natural alignment 4-byte boundary");
      return 0;
    }
    Sem_Write_RT(record, reg, value);
    PPCStats_Count_Instruction(record, PS_DLOAD, 4, LS_PC(record), access->ea);
    // Saved after the load, when access holds the attributes and address of the word just read;
    // the next pass compares against these.
    last_wimg = access->wimg;
    last_ea = access->ea;
    access->ea += 4;
  }
  Sem_Advance_PC(record);
  return 1;
}

int Store_Multiple(IOPDesc* record, int rs) {
  // Mirror of Load_Multiple: stores the low word of RS through 31 and advances the program counter
  // on success. Words stored before a failing element stay in storage.
  MemAccess* access = &record->data;
  LS_Emit_Data_Prefix(record, 0);
  const int words = 32 - rs;
  access->kind = MEM_ACCESS_STORE;
  access->length = 4;
  if (Multiple_Unaligned(record, "Store Multiple with non-Naturally-Aligned EA: 0x%016llX",
                         "Store Multiple from unaligned address."))
    return 0;
  uint32_t last_wimg = access->wimg;
  uint64_t last_ea = access->ea;
  int reg = rs;
  for (int i = 0; i < words; i++, reg = Next_Register(reg)) {
    access->length = 4;
    access->kind = MEM_ACCESS_STORE;
    if (Page_Wimg_Check(record, i == 0, &last_wimg, &last_ea, kStoreMultiple)) return 0;
    const uint64_t value = Sem_Read_RS(record, reg);
    // Only STORE_NOT_DONE stops the loop, and no interrupt is scheduled here because the store
    // road has already dealt with the failure.
    if (Store_Memory_Value(record, value, 0, 0) == STORE_NOT_DONE) return 0;
    PPCStats_Count_Instruction(record, PS_DSTORE, 4, LS_PC(record), access->ea);
    last_wimg = access->wimg;
    last_ea = access->ea;
    access->ea += 4;
  }
  Sem_Advance_PC(record);
  return 1;
}

// ---------------------------------------------------------------------------
// String.

int String_Shorten(ThreadState* /*thread*/, int count, int ra, int rb, int rt, int bytes_per_register) {
  // Counts that are already zero or negative are returned as they came, and a register size of
  // zero is kept away from the division below.
  if (count <= 0 || bytes_per_register <= 0) return count;
  // With RA = 0 there is no base register to protect, so RB stands in for it. A negative RB marks
  // the immediate form and never stops the load.
  const int first_stop = ra != 0 ? ra : rb;
  // Rounded up, so a partly filled last register counts as a register: 12 bytes at 4 per register
  // need 3, and 13 bytes need 4.
  const int registers = (count + bytes_per_register - 1) / bytes_per_register;
  auto stops = [&](int reg) { return (first_stop >= 0 && reg == first_stop) || (rb >= 0 && reg == rb); };
  // The target registers in load order: RT .. RT + nr - 1 unwrapped, then
  // 0 .. RT + nr - 33 after the wrap.
  int kept = 0;
  // Counts the target registers that come before the first one used for addressing. If none is,
  // kept equals registers and the count is returned unchanged.
  for (; kept < registers; kept++)
    if (stops((rt + kept) & 31)) break;
  // With count 12, RT = 5 and RA = 7, register 7 stops the scan at kept = 2, and 12 - 4 x (3 - 2)
  // leaves 8 bytes for registers 5 and 6. The result can go below zero: count 5 with RT = RA gives
  // 5 - 8 = -3, which is returned as 0.
  const int shortened = count - bytes_per_register * (registers - kept);
  return shortened > 0 ? shortened : 0;
}

// Builds each register from four single-byte loads. The program counter is left to the caller,
// which advances it only on a return of 1.
int Load_String(IOPDesc* record, int rt, int count, int ra, int rb) {
  ThreadState* thread = record->thread;
  MemAccess* access = &record->data;
  // A negative RB marks the immediate form, lswi; lswx passes its real register number, which may
  // be 0.
  const bool indexed = rb >= 0;
  access->kind = MEM_ACCESS_LOAD;
  access->length = 1;
  LS_Emit_Data_Prefix(record, indexed ? count : 0);
  if (!indexed && LS_ON(GPR))
    DEBUG_MESSAGE("GPR", nullptr, thread, "lswi of %d bytes from memory 0x%016llX to register %d", count,
                  static_cast<ull>(access->ea), rt);
  if (indexed && count == 0) {
    Zero_Length_Access(record, EMIT_TAG_MEMORY_READ);
    // Puts back the length that Zero_Length_Access set to 0.
    access->length = 1;
  }
  // The register-overlap checks are skipped altogether under this option. Otherwise an overlap
  // ends the instruction only if Invalid_Form returns nonzero; if not, the load goes on.
  if (!LS_Option(record, PROC_OPT_NO_INVALID_FORM_LSXXX_INST)) {
    if (indexed && (rt == ra || rt == rb)) {
      if (Invalid_Form(record, "lswx with RA==RT or RB==RT")) return 0;
    } else if (!indexed) {
      const int nr = (count + 3) / 4;
      // The first half covers targets up to RT + nr - 1, the second those that wrapped past 31. RT
      // = 30 with nr = 4 fills 30, 31, 0 and 1: the sum is 33 and RA = 1 is below 30 + 4 - 32 = 2,
      // so it overlaps.
      if ((ra >= rt && ra <= rt + nr - 1) || (ra < rt && rt + nr - 1 >= 33 && ra < rt + nr - 32)) {
        if (Invalid_Form(record, "lswi with RA in range RT, ..., RT+n")) return 0;
      }
    }
  }
  // Must follow the overlap checks, which work on the full count, and precede the zero test, since
  // shortening can bring the count down to 0.
  if (LS_Option(record, PROC_OPT_LSWX_SHORTENED)) count = String_Shorten(thread, count, ra, rb, rt, 4);
  if (LS_ON(GPR))
    DEBUG_MESSAGE("GPR", nullptr, thread, "lswi/lswx of %d bytes to register %d to memory 0x%016llX", count, rt,
                  static_cast<ull>(access->ea));
  // Reached with a count of 0 from XER or from shortening; no register is written in either case.
  if (count == 0) return Zero_Length_DABR(record) ? 0 : 1;

  const bool partial = LS_Option(record, PROC_OPT_PAGE_ALLOW_PARTIAL_LOADS_ON_PAGE_CROSSINGS);
  uint32_t last_wimg = access->wimg;
  uint64_t last_ea = access->ea;
  int reg = rt;
  uint64_t value = 0;
  for (int i = 0; i < count; i++) {
    access->length = 1;
    if (Page_Wimg_Check(record, i == 0, &last_wimg, &last_ea, kLoadString)) return 0;
    uint64_t byte = 0;
    if (!Load_Memory_Value_Part2(record, &byte)) return 0;
    PPCStats_Count_Instruction(record, PS_DLOAD, 1, LS_PC(record), access->ea);
    const int position = i % 4;
    // Bytes fill the low word from its most significant end. Bytes 11 22 33 44 give 0x11223344,
    // and if only 55 66 follow, the next register gets 0x55660000, the unfilled places being zero.
    value |= (byte & 0xFF) << (24 - 8 * position);
    const bool register_full = position == 3 || i == count - 1;
    // With partial loads allowed the register is rewritten after every byte, so bytes read before
    // a later page fails are already visible in it. Otherwise an unfinished register stays
    // untouched, though registers completed earlier keep their new values.
    if (register_full || partial) Sem_Write_RT(record, reg, value);
    if (register_full) {
      reg = Next_Register(reg);
      value = 0;
    }
    last_wimg = access->wimg;
    last_ea = access->ea;
    access->ea += 1;
  }
  return 1;
}

// Takes the bytes out of the registers in the order Load_String puts them in. The caller advances
// the program counter.
int Store_String(IOPDesc* record, int rs, int count, int /*ra*/, int /*rb*/, int bytes_per_register) {
  ThreadState* thread = record->thread;
  MemAccess* access = &record->data;
  // Keeps the remainder and the shift below valid when no usable register size is given.
  if (bytes_per_register <= 0) bytes_per_register = 4;
  access->kind = MEM_ACCESS_STORE;
  if (LS_ON(GPR))
    DEBUG_MESSAGE("GPR", nullptr, thread, "store string of %d bytes from register %d (%d per register) to memory 0x%016llX",
                  count, rs, bytes_per_register, static_cast<ull>(access->ea));
  LS_Emit_Data_Prefix(record, count);
  if (count == 0) {
    Zero_Length_Access(record, EMIT_TAG_MEMORY_WRITE);
    // A match returns before the length is set back to 1, so the record still shows a length of 0.
    if (Zero_Length_DABR(record)) return 0;
    access->length = 1;
    return 1;
  }
  uint32_t last_wimg = access->wimg;
  uint64_t last_ea = access->ea;
  int reg = rs;
  for (int i = 0; i < count; i++) {
    // Length and kind are set again on every pass, so the page check and the store road see a
    // one-byte store whatever the previous pass left in the record.
    access->length = 1;
    access->kind = MEM_ACCESS_STORE;
    if (Page_Wimg_Check(record, i == 0, &last_wimg, &last_ea, kStoreString)) return 0;
    const int position = i % bytes_per_register;
    const uint64_t source = GET_GPR(record, reg);
    // The most significant byte of the used part goes first. At 4 bytes per register the shifts
    // are 24, 16, 8 and 0, so the upper word of the register is never stored; at 8 they would
    // begin at 56.
    const uint64_t byte = (source >> (8 * (bytes_per_register - 1 - position))) & 0xFF;
    if (Store_Memory_Value(record, byte, 0, 0) == STORE_NOT_DONE) return 0;
    PPCStats_Count_Instruction(record, PS_DSTORE, 1, LS_PC(record), access->ea);
    if (position == bytes_per_register - 1) reg = Next_Register(reg);
    last_wimg = access->wimg;
    last_ea = access->ea;
    access->ea += 1;
  }
  access->length = 1;
  return 1;
}

// ---------------------------------------------------------------------------
// The table's routines.

int semantic_lmw(IOPDesc* record) {
  const int rt = static_cast<int>(Field_RT(record->word));
  const int ra = static_cast<int>(Field_RA(record->word));
  // True when RA is among the loaded registers, RT through 31. If Invalid_Form lets it pass, the
  // load still uses the right addresses, as the base is read once before any register is written.
  if (rt <= ra && Invalid_Form(record, "lmw with RT <= RA")) return 0;
  const uint64_t d = static_cast<uint64_t>(Field_D(record->word));
  Set_Address(record, Base(record) + d, d);
  // Set here because Load_Multiple makes its data prefix call before it sets the length itself.
  record->data.length = 4;
  return Load_Multiple(record, rt);
}

int semantic_stmw(IOPDesc* record) {
  const uint64_t d = static_cast<uint64_t>(Field_D(record->word));
  Set_Address(record, Base(record) + d, d);
  record->data.length = 4;
  return Store_Multiple(record, static_cast<int>(Field_RS(record->word)));
}

int semantic_lswi(IOPDesc* record) {
  const uint32_t nb = Field_NB(record->word);
  Set_Address(record, Base(record), 0);
  // An NB field of 0 stands for 32 bytes, so the immediate form never starts with a count of 0.
  // The -1 tells Load_String there is no index register.
  if (!Load_String(record, static_cast<int>(Field_RT(record->word)), nb ? static_cast<int>(nb) : 32,
                   static_cast<int>(Field_RA(record->word)), -1))
    return 0;
  Sem_Advance_PC(record);
  return 1;
}

int semantic_lswx(IOPDesc* record) {
  const int rb = static_cast<int>(Field_RB(record->word));
  const uint64_t index = Sem_Read_RB(record, rb);
  Set_Address(record, Base(record) + index, index);
  // Unlike the immediate form, a count of 0 here really means no bytes and takes the zero-length
  // path.
  const int count = static_cast<int>(String_Count_XER(record));
  if (!Load_String(record, static_cast<int>(Field_RT(record->word)), count, static_cast<int>(Field_RA(record->word)),
                   rb))
    return 0;
  Sem_Advance_PC(record);
  return 1;
}

int semantic_stswi(IOPDesc* record) {
  const uint32_t nb = Field_NB(record->word);
  Set_Address(record, Base(record), 0);
  // As in lswi, NB = 0 means 32 bytes.
  if (!Store_String(record, static_cast<int>(Field_RS(record->word)), nb ? static_cast<int>(nb) : 32,
                    static_cast<int>(Field_RA(record->word)), -1, 4))
    return 0;
  Sem_Advance_PC(record);
  return 1;
}

int semantic_stswx(IOPDesc* record) {
  const int rb = static_cast<int>(Field_RB(record->word));
  const uint64_t index = Sem_Read_RB(record, rb);
  Set_Address(record, Base(record) + index, index);
  const int count = static_cast<int>(String_Count_XER(record));
  if (!Store_String(record, static_cast<int>(Field_RS(record->word)), count, static_cast<int>(Field_RA(record->word)),
                    rb, 4))
    return 0;
  Sem_Advance_PC(record);
  return 1;
}

// ---------------------------------------------------------------------------
// Cracked steps of the cycle-level core.

namespace {

// Names what is added to the RA base: the D field, the DS field, register RB, or nothing for the
// immediate string form.
enum class Step_Base { D, DS, X, I };
// Where a string's byte count comes from. None is for the multiple forms, whose steps are all of
// full size.
enum class Step_Count { None, NB, XER };

// Forms the step's access: EA = base + k x size; a string's last step is
// short when the byte count is not a multiple of the size.
void Step_Access(IOPDesc* record, Step_Base base_form, Step_Count count_form, int size, int kind) {
  uint64_t base = Base(record);
  switch (base_form) {
    case Step_Base::D: base += static_cast<uint64_t>(Field_D(record->word)); break;
    case Step_Base::DS: base += static_cast<uint64_t>(Field_DS(record->word)); break;
    case Step_Base::X: base += Sem_Read_RB(record, static_cast<int>(Field_RB(record->word))); break;
    case Step_Base::I: break;
  }
  MemAccess* access = &record->data;
  access->kind = static_cast<uint16_t>(kind);
  // The step's offset is computed afresh from crack_step, so no step depends on the EA another one
  // left: step 2 of a word form is at base + 8. The instruction's own start address goes to
  // origin_ea.
  access->ea = base + static_cast<uint64_t>(record->crack_step) * static_cast<uint64_t>(size);
  access->origin_ea = base;
  access->length = static_cast<int16_t>(size);
  // A crack_position of 0 marks the last step, the only one that can be short.
  if (count_form != Step_Count::None && record->crack_position == 0) {
    int count;
    if (count_form == Step_Count::NB) {
      const uint32_t nb = Field_NB(record->word);
      count = nb ? static_cast<int>(nb) : 32;
    } else {
      count = static_cast<int>(String_Count_XER(record));
    }
    // A 10-byte string in words has a remainder of 2, so its last step, at base + 8, moves 2 bytes
    // and the cycle-level core is told through its hook. A 12-byte string keeps the full 4.
    if (count % size != 0) {
      access->length = static_cast<int16_t>(count % size);
      Processor_Hooks.cycle_core.set_short_last(record);
    }
  }
}

int Load_Step(IOPDesc* record, Step_Base base, Step_Count count, int size) {
  Step_Access(record, base, count, size, MEM_ACCESS_LOAD);
  uint64_t value = 0;
  if (!Load_Memory_Value_Part2(record, &value)) return 0;
  // The target is the RT field as it stands in the record's word; crack_step is not added to it.
  // The program counter is not advanced here.
  Sem_Write_RT(record, static_cast<int>(Field_RT(record->word)), value);
  return 1;
}

// Forms the address first, then stores a single element, with the same register rule as Load_Step.
int Store_Step(IOPDesc* record, Step_Base base, Step_Count count, int size, bool low_word_only) {
  Step_Access(record, base, count, size, MEM_ACCESS_STORE);
  uint64_t value = Sem_Read_RS(record, static_cast<int>(Field_RS(record->word)));
  // Clears the upper word of RS before the store; only the doubleword string steps ask for this.
  if (low_word_only) value &= 0xFFFFFFFFull;
  // A failed store conditional would also count as done here, since only STORE_NOT_DONE gives 0.
  return Store_Memory_Value(record, value, 0, 0) == STORE_NOT_DONE ? 0 : 1;
}

}  // namespace

// Each wrapper below fixes the address form, the source of the byte count and the element size,
// while the step number comes from the record. The multiple forms pass Step_Count::None and so
// never reach the short-step code.
int micro_lmw_word(IOPDesc* r) { return Load_Step(r, Step_Base::D, Step_Count::None, 4); }
int micro_lm_dword(IOPDesc* r) { return Load_Step(r, Step_Base::DS, Step_Count::None, 8); }
int micro_lswi_word(IOPDesc* r) { return Load_Step(r, Step_Base::I, Step_Count::NB, 4); }
int micro_lswi_dword(IOPDesc* r) { return Load_Step(r, Step_Base::I, Step_Count::NB, 8); }
int micro_lswx_word(IOPDesc* r) { return Load_Step(r, Step_Base::X, Step_Count::XER, 4); }
int micro_lswx_dword(IOPDesc* r) { return Load_Step(r, Step_Base::X, Step_Count::XER, 8); }
int micro_stmw_word(IOPDesc* r) { return Store_Step(r, Step_Base::D, Step_Count::None, 4, false); }
int micro_stm_dword(IOPDesc* r) { return Store_Step(r, Step_Base::DS, Step_Count::None, 8, false); }
int micro_stswi_word(IOPDesc* r) { return Store_Step(r, Step_Base::I, Step_Count::NB, 4, false); }
int micro_stswi_dword(IOPDesc* r) { return Store_Step(r, Step_Base::I, Step_Count::NB, 8, true); }
int micro_stswx_word(IOPDesc* r) { return Store_Step(r, Step_Base::X, Step_Count::XER, 4, false); }
int micro_stswx_dword(IOPDesc* r) { return Store_Step(r, Step_Base::X, Step_Count::XER, 8, true); }
