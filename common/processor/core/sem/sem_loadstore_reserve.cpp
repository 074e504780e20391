// Load-and-reserve, store-conditional and cache-block instruction semantics.
#include <cstdio>
#include <cstring>

#include "common/mmdevice/maps/memory_map.h"
#include "common/processor/core/decode/decoder_fields.h"
#include "common/processor/core/storage/ea_access.h"
#include "common/processor/core/interrupts/interrupts.h"
#include "common/processor/core/decode/iopdesc.h"
#include "common/processor/core/storage/loadstore_internal.h"
#include "common/processor/core/processor.h"
#include "common/processor/core/processor_hooks.h"
#include "common/processor/core/storage/real_access.h"
#include "common/processor/core/storage/reservation.h"
#include "common/processor/core/sem/sem_loadstore.h"
#include "common/processor/core/sem/semantics.h"
#include "common/processor/core/registers/spr.h"
#include "common/processor/core/translation/translate.h"
#include "common/utils/sim_error.h"

// Executes the PowerPC load-and-reserve, store-conditional and cache-block instructions of a
// simulated processor. The semantic routines at the end pick a length, or an operation code,
// access kind and hook, and hand over to a shared body that builds the effective address in the
// record's data access, translates it and performs the work. State passes between the steps
// through that one access, so address and length must be set before the execute step. A routine
// returns 1 once the instruction is finished and the program counter advanced, and 0 when it did
// not complete. The reservation lives in the thread's memory client, and a store conditional
// reports its outcome in condition register field 0.
const Cache_Op_Name Cache_Op_Names[] = {
    {0, "INVALID"}, {1, "LOAD"},  {2, "STORE"},  {3, "DCBT"},    {4, "DCBTP"},  {5, "DCBTST"},
    {6, "DCBST"},   {7, "DCBF"},  {8, "DCBI"},   {9, "DCBZ"},    {10, "UC_LD"}, {11, "UC_STR"},
    {14, "ICBI"},   {15, "TLBIE"}, {16, "TLBIA"}, {17, "SYNC"},  {18, "PTESYN"}, {19, "LWSYNC"},
    {20, "EIEIO"},  {12, "NMP"},  {13, "AMO"},   {0, nullptr},
};

// Unknown values are formatted into one static buffer, so that text lasts only until the next
// unknown value is looked up. Use or copy it before calling again.
const char* Cache_Op_Name_Of(int32_t value) {
  // The scan stops on the null name, not on the value, because 0 is also the value of the first
  // row. A lookup of 0 therefore gives "INVALID".
  for (const Cache_Op_Name* row = Cache_Op_Names; row->name; row++)
    if (row->value == value) return row->name;
  static char text[48];
  snprintf(text, sizeof text, "Name for %d not found", value);
  return text;
}

namespace {

constexpr uint64_t kXerSO = 0x80000000ull;
// Covers bits 24 to 27 counted from the low end. The success code 0x2 shifted left by 24 gives
// 0x02000000, which falls inside this mask.
constexpr uint64_t kXerFXCC = 0x0F000000ull;
constexpr uint32_t kChipDD2 = 0x20000;
constexpr uint64_t kHID4_Dcbz32 = 1ull << 47;      // dcbz works on 32-byte blocks (early chips)
constexpr uint64_t kHID4_DcbzInhibited = 1ull << 46;  // dcbz to cache-inhibited storage allowed (early chips)

// Gives an empty string for a null client or a null name, so the result can go straight to a %s
// format.
const char* Client_Name(const MemoryClient* client) { return client && client->name ? client->name : ""; }

bool Echo_On(const IOPDesc* record) { return record->thread && Machine_Address_Echo(record->thread->machine); }

// EA = (RA|0) + GPR[RB] into the data access.
uint64_t X_Address(IOPDesc* record) {
  // An RA field of 0 means the constant zero, not the contents of GPR 0. With RA=0 and RB holding
  // 0x1008 the address is 0x1008 whatever GPR 0 contains.
  const int ra = static_cast<int>(Field_RA(record->word));
  const uint64_t base = ra ? Sem_Read_RA(record, ra) : 0;
  const uint64_t rb = Sem_Read_RB(record, static_cast<int>(Field_RB(record->word)));
  if (record->replay) record->src_rb = rb;
  // Both copies start out equal. Cache_Block_Op later rounds only ea down to the block, so
  // origin_ea still holds the address the instruction computed.
  record->data.ea = record->data.origin_ea = base + rb;
  return record->data.ea;
}

void Emit_Cache_Event(IOPDesc* record, int tag) {
  // A disabled tag or a missing record slot drops the event quietly; the instruction itself is
  // unaffected.
  if (!Emitter_Tag_Enabled(tag)) return;
  emit_data* event = Emit_Next_Record();
  if (!event) return;
  Emit_Record_Header(event, tag, record->thread);
  const MemAccess& a = record->data;
  auto* bytes = reinterpret_cast<unsigned char*>(event);
  // The three 8-byte values are packed back to back at offsets 24, 32 and 40, after the header.
  // They must be in place before the record is published.
  std::memcpy(bytes + 24, &a.ea, 8);
  std::memcpy(bytes + 32, &a.vsid, 8);
  std::memcpy(bytes + 40, &a.ra, 8);
  Emitter_Publish(event);
}

int Larx_Body(IOPDesc* record, int length) {
  X_Address(record);
  // Must precede Larx_Execute, which uses the length for the boundary check, the translation and
  // the assembly of a split load.
  record->data.length = static_cast<int16_t>(length);
  return Larx_Execute(record, static_cast<int>(Field_RT(record->word)));
}

int Stcx_Body(IOPDesc* record, int length) {
  X_Address(record);
  record->data.length = static_cast<int16_t>(length);
  return Stcx_Execute(record, static_cast<int>(Field_RS(record->word)));
}

int Stcx_Without_Rc(IOPDesc* record, int length, const char* text) {
  // With the option set, the Rc=0 form runs like the recording form, CR update included. Otherwise
  // Invalid_Form decides: a nonzero result ends the instruction here with 0, and zero lets the
  // store go ahead.
  if (!LS_Option(record, PROC_OPT_STWCX_IGNORES_RC) && Invalid_Form(record, text)) return 0;
  return Stcx_Body(record, length);
}

}  // namespace

// ---------------------------------------------------------------------------
// Load and reserve.

int Larx_Execute(IOPDesc* record, int rt) {
  ThreadState* thread = record->thread;
  MemAccess* access = &record->data;
  MemoryClient* client = thread->memory_client;
  const bool thread_based = Loadstore_Thread_Reservations(thread->machine);
  // Marks the access as a reserving one for the code called below. Each return path sets it back
  // to 0, and a new early exit must do the same.
  access->resv_class = 2;
  access->kind = MEM_ACCESS_LOAD;
  LS_Profile_Ref(record, access->ea, access->length, 0);
  // For example, an 8-byte load at 0x1C would touch 0x1C to 0x23 and cross 0x20, while a 4-byte
  // load there ends at 0x1F and passes.
  if ((HID4_Read(record) & HID4_FORCE_ALIGNMENT) && Crosses(access->ea, access->length, 32)) {
    interrupt_AlignmentException(thread, record, MEM_ACCESS_LOAD, "load crosses 32-byte boundary (with forced alignment)");
    access->resv_class = 0;
    return 0;
  }
  if (LS_ON(EA_MEMTRACE))
    DEBUG_MESSAGE("EA_MEMTRACE", nullptr, thread, "ADDRESS_TRANSLATE_DATA(ea=0x%016llX length=%d)",
                  static_cast<ull>(access->ea), access->length);
  const int status = Address_Translate(thread->mcm, XLATE_FLAGS_NONE, thread, record, access);
  // Leaves before Reservation_Set, so a failed translation neither sets nor clears a reservation
  // here.
  if (status == XLATE_FAULT || status == XLATE_CYCLE_MISS) {
    access->resv_class = 0;
    return 0;
  }
  LS_Profile_Resolved(record, access->ea, access->ra);
  // The reservation is set before the attribute rule and the read.
  if (thread_based) {
    // The reservation is keyed by the real address, so it can only be set after translation. If no
    // good read follows, the failure path at the end clears it.
    Reservation_Set(client, access->ra);
    if (client) client->reserved_at = thread->instruction_count;
    if (LS_ON(RESERVATIONS))
      DEBUG_MESSAGE("RESERVATIONS", nullptr, thread, "Larx for %s to 0x%016llX", Client_Name(client),
                    static_cast<ull>(access->ra));
  }
  uint64_t value = 0;
  // Starts as a failure, so paths that never read, such as a probe or a refusal by the attribute
  // rule, cannot be taken for a completed load.
  int read_status = PA_STATUS_NO_REGION;
  bool performed = false;
  bool emitted = false;
  // A probe only registers the pending load. Since performed stays false, it leaves through the
  // failure path with RT and the program counter untouched.
  if (record->probe_only) {
    Processor_Hooks.cycle_core.set_pending(record, CACHE_OP_LOAD, status);
  } else if (status == XLATE_OK) {
    if (!EA_Reservation_Attribute_Rule(record, access)) {
      read_status = PA_Read_Memory_Cached_Data(thread, record, &value, access, 1);
      emitted = Emit_Memory_Access(EMIT_TAG_MEMORY_READ, thread, access, value);
      performed = true;
    }
  } else if (status == XLATE_CROSSES) {
    uint8_t bytes[8] = {};
    // The split flag is up only for the duration of the two-page read.
    access->split = 1;
    read_status = EA_Read_Across_Page(record, access, bytes, 1);
    access->split = 0;
    // Assembles the bytes in big-endian order: 12 34 56 78 with length 4 becomes 0x12345678. The
    // second bound keeps the index inside the 8-byte buffer.
    for (int i = 0; i < access->length && i < 8; i++) value = (value << 8) | bytes[i];
    emitted = Emit_Memory_Access(EMIT_TAG_MEMORY_READ, thread, access, value);
    performed = true;
  } else {
    FATAL_ERROR("common/processor/semantics", 406,
                "Load_Memory_Value_Part2: Unexpected return status of address translation : %d", status);
  }
  if (emitted && Echo_On(record))
    MESSAGE("Read address effective 0x%016llX real 0x%016llX\n", static_cast<ull>(access->ea),
            static_cast<ull>(access->ra));
  if (performed && read_status == PA_STATUS_OK) {
    if (LS_ON(RESERVATIONS))
      DEBUG_MESSAGE("RESERVATIONS", nullptr, thread, "larx (@0x%016llX) for (%d:%d) to 0x%016llX result=0x%016llX",
                    static_cast<ull>(LS_PC(record)), thread->processor->cpu_number, static_cast<int>(thread->index),
                    static_cast<ull>(access->ra), static_cast<ull>(value));
    // RT is written only after a good read, so a failed load leaves the register as it was and can
    // be run again.
    Sem_Write_RT(record, rt, value);
    PPCStats_Count_Instruction(record, PS_DLOAD, access->length, LS_PC(record), access->ea);
    access->resv_class = 0;
    Sem_Advance_PC(record);
    return 1;
  }
  if (LS_ON(RESERVATIONS)) DEBUG_MESSAGE("RESERVATIONS", nullptr, thread, "Larx: EXE_FAILURE");
  if (thread_based) Reservation_Clear(client);
  access->resv_class = 0;
  return 0;
}

// ---------------------------------------------------------------------------
// Store conditional.

int Stcx_Execute(IOPDesc* record, int rs) {
  ThreadState* thread = record->thread;
  MemAccess* access = &record->data;
  const uint64_t value = Sem_Read_RS(record, rs);
  access->resv_class = 2;
  const int result = Store_Memory_Value(record, value, 0, 0);
  // The store did not complete, so neither CR field 0 nor the program counter is updated here.
  // This differs from STORE_CONDITIONAL_FAILED, which is a finished instruction.
  if (result == STORE_NOT_DONE) {
    access->resv_class = 0;
    return 0;
  }
  // Also after a failed store conditional.
  if (LS_Option(record, PROC_OPT_RESERVATION_WRITE_THROUGH_CAUSES_EXCEPTION) && (access->wimg & MEM_WIMG_W)) {
    // The option only selects which interrupt is raised. Either way the instruction returns 0
    // without reaching the CR update.
    if (LS_Option(record, PROC_OPT_WRITE_THRU_LSWD_ARX))
      interrupt_AlignmentException(thread, record, access->kind, "stcx with write-thru");
    else
      interrupt_DataStorageAccess(thread, record, access->kind, "reservation write thru");
    access->resv_class = 0;
    return 0;
  }
  // Returns 1 even when the conditional store failed, because losing the reservation is a normal
  // outcome that the program reads from CR field 0.
  Store_Conditional_Complete(record, result == STORE_CONDITIONAL_FAILED);
  return 1;
}

// Finishes a store conditional whose outcome is already known: traces it, sets CR field 0 and,
// where configured, the XER field, then advances the program counter. It does not store anything
// itself.
void Store_Conditional_Complete(IOPDesc* record, int failed) {
  ThreadState* thread = record->thread;
  MemAccess* access = &record->data;
  const uint64_t xer = record->rename_slots ? record->src_xer : thread->XER.value;
  // A renamed record carries the summary overflow it was dispatched with.
  const uint32_t so = record->rename_slots ? (record->so_bit ? 1u : 0u) : ((xer & kXerSO) ? 1u : 0u);
  if (LS_ON(GPR))
    DEBUG_MESSAGE("GPR", nullptr, thread, "%s -> 0x%016llX", "PC", static_cast<ull>(thread->PC.value));
  const uint64_t value = Sem_Read_RS(record, static_cast<int>(Field_RS(record->word)));
  if (failed) {
    if (LS_ON(RESERVATIONS))
      DEBUG_MESSAGE("RESERVATIONS", nullptr, thread, "stcx for (%d:%d)  (@0x%016llX) to 0x%016llX value=0x%016llX (failed)",
                    thread->processor->cpu_number, static_cast<int>(thread->index), static_cast<ull>(LS_PC(record)),
                    static_cast<ull>(access->ra), static_cast<ull>(value));
    // The trace entry for a failed store carries length 0 and value 0, as no bytes were written.
    // The access length is lost from here on.
    access->length = 0;
    if (Emit_Memory_Access(EMIT_TAG_MEMORY_WRITE, thread, access, 0) && Echo_On(record))
      MESSAGE("Write address effective 0x%016llX real 0x%016llX\n", static_cast<ull>(access->ea),
              static_cast<ull>(access->ra));
  } else {
    if (LS_ON(RESERVATIONS))
      DEBUG_MESSAGE("RESERVATIONS", nullptr, thread, "stcx for (%d:%d) (@0x%016llX) to 0x%016llX value=0x%016llX (success)",
                    thread->processor->cpu_number, static_cast<int>(thread->index), static_cast<ull>(LS_PC(record)),
                    static_cast<ull>(access->ra), static_cast<ull>(value));
    PPCStats_Count_Instruction(record, PS_DSTORE, access->length, LS_PC(record), access->ea);
  }
  access->resv_class = 0;
  // 0x2 is the EQ bit and 0x1 the SO bit. Success with summary overflow set gives 3, and failure
  // with it clear gives 0.
  Sem_Write_CR(record, 0, (failed ? 0u : 0x2u) | so);
  if (LS_Option(record, PROC_OPT_WRITE_FXCC_IN_TAGS_INACTIVE) && LS_Option(record, PROC_OPT_FXCC_FIELD_IN_XER) &&
      LS_Option(record, PROC_OPT_FXCC_ALWAYS_SET)) {
    // Mirrors the EQ result in XER while keeping the other bits. On success an XER of 0x8F000000
    // becomes 0x82000000.
    const uint64_t fxcc = failed ? 0 : (0x2ull << 24);
    if (record->rename_slots) {
      // A renamed record puts the new XER in its own destination slot, tagged with its operation,
      // and leaves the thread's register alone.
      record->dst_xer.value = (xer & ~kXerFXCC) | fxcc;
      record->dst_xer.tag = record->op_tag;
    } else {
      thread->XER.value = (thread->XER.value & ~kXerFXCC) | fxcc;
    }
    if (LS_ON(GPR))
      DEBUG_MESSAGE("GPR", nullptr, thread, "XER_FXCC <- 0x%016llX (Tags-active mode)",
                    static_cast<ull>(record->rename_slots ? record->dst_xer.value : thread->XER.value));
  }
  Sem_Advance_PC(record);
}

// ---------------------------------------------------------------------------
// Cache-block instructions.

int Cache_Block_Op(IOPDesc* record, int code, int kind, Cache_Block_Fn routine) {
  ThreadState* thread = record->thread;
  ProcessorState* processor = thread->processor;
  GenericMachine* machine = thread->machine;
  MemAccess* access = &record->data;
  if (record->probe_only) Processor_Hooks.cycle_core.set_pending(record, code, 0);
  // One byte is enough to translate the block's address and cannot straddle a page. The length is
  // widened to the block size later, where the block is really worked on.
  access->length = 1;
  X_Address(record);

  // Falls back to 128 bytes when the machine gives no size. The size has to be a power of two for
  // the mask below to work.
  uint64_t block = machine && machine->cache_block_size ? machine->cache_block_size : 128;
  const bool early_chip = processor->chip_version < kChipDD2;
  // Only a dcbz with bit 21 of the instruction word clear, on a chip version below 0x20000, can
  // drop to 32-byte blocks, and then only if the HID4 bit is also set.
  if (code == CACHE_OP_DCBZ && LS_Option(record, PROC_OPT_DCBZ_32) && ((record->word >> 21) & 1) == 0 && early_chip) {
    Reg64_Read(record, &processor->HID0, "HID0");
    if (processor->HID4.value & kHID4_Dcbz32) block = 32;
  }
  if (LS_ON(EA_MEMTRACE))
    DEBUG_MESSAGE("EA_MEMTRACE", nullptr, thread, "Cache '%s' ea=0x%016llX length=%d, cache line size=%d",
                  Cache_Op_Name_Of(code), static_cast<ull>(access->ea), access->length, static_cast<int>(block));
  const bool touch_op = code == CACHE_OP_DCBT || code == CACHE_OP_DCBTST;
  const uint32_t th = Field_TH(record->word);
  // These TH values finish as no-ops before any profiling, translation or event, so they cannot
  // fault.
  if (touch_op && (th == 10 || (th == 11 && LS_Option(record, PROC_OPT_DCBT_TH_11)))) {
    Sem_Advance_PC(record);
    return 1;
  }
  LS_Profile_Ref(record, access->ea, static_cast<int>(block), 6);
  access->kind = static_cast<uint16_t>(kind);
  int status;
  if (kind == MEM_ACCESS_CACHE_TOUCH) {
    // A touch is only a hint, so it is translated without raising exceptions or checking
    // protection.
    status = EA_Translate(record, access, XLATE_NOEXCEPTION | XLATE_NOPROTECTION);
  } else {
    if (LS_ON(EA_MEMTRACE))
      DEBUG_MESSAGE("EA_MEMTRACE", nullptr, thread, "ADDRESS_TRANSLATE_DATA(ea=0x%016llX length=%d)",
                    static_cast<ull>(access->ea), access->length);
    status = Address_Translate(thread->mcm, XLATE_FLAGS_NONE, thread, record, access);
  }
  if (status != XLATE_OK) {
    Emit_Memory_Data_Fault(thread, access->ea, 0);
    // A touch that cannot be translated still completes and moves on. Other kinds return 0 and
    // leave the program counter where it is.
    if (kind == MEM_ACCESS_CACHE_TOUCH) {
      Sem_Advance_PC(record);
      return 1;
    }
    return 0;
  }
  // Touches of cache-inhibited or guarded storage are dropped but count as completed. The test is
  // on the operation code, so it also covers a dcbt that was translated as a load.
  if (touch_op && (access->wimg & (MEM_WIMG_I | MEM_WIMG_G))) {
    if (record->replay) Processor_Hooks.cycle_core.set_pending(record, code, 1);
    Emit_Memory_Data_Fault(thread, access->ea, 0);
    Sem_Advance_PC(record);
    return 1;
  }
  // Clears the two attributes in the access itself, so the cache routine called later no longer
  // sees them.
  if (code == CACHE_OP_DCBST || code == CACHE_OP_DCBF) access->wimg &= ~(MEM_WIMG_I | MEM_WIMG_G);
  LS_Profile_Resolved(record, access->ea, access->ra);
  Emit_Cache_Event(record, EMIT_TAG_CACHE_ADDRESSED);
  if (code == CACHE_OP_DCBF) {
    Emit_Cache_Event(record, EMIT_TAG_DATA_CACHE_FLUSH);
    MemoryClient* client = thread->memory_client;
    // With this option a dcbf drops whatever reservation the thread's client holds; the flushed
    // address is not compared with the reserved one.
    if (LS_Option(record, PROC_OPT_RESERVATION_LOST_FOR_DCBF) && client && client->reservation_valid)
      Reservation_Clear(client);
  } else if (code == CACHE_OP_ICBI) {
    Emit_Cache_Event(record, EMIT_TAG_INST_CACHE_FLUSH);
  }
  // With 128-byte blocks address 0x12B4 rounds down to 0x1280, and with 32-byte blocks to 0x12A0.
  const uint64_t block_mask = ~(block - 1);
  if (code == CACHE_OP_DCBZ) {
    // Zeroing cache-inhibited storage raises an alignment interrupt, except on an early chip whose
    // HID4 bit permits it. The check comes before memory is changed.
    if ((access->wimg & MEM_WIMG_I) && !(early_chip && (processor->HID4.value & kHID4_DcbzInhibited))) {
      interrupt_AlignmentException(thread, record, access->kind, "dcbz cache inhibited (zvq3)");
      return 0;
    }
    if (Loadstore_Functional_Mode(machine)) {
      access->length = static_cast<int16_t>(block);
      access->ea &= block_mask;
      access->ra &= block_mask;
      // In functional mode the zeroes go directly to real memory and the cache hook is not called.
      // The real address must already be rounded down, or the clear would run into the next block.
      PA_clear_memory(thread, access->ra, static_cast<uint32_t>(block), 0);
      Sem_Advance_PC(record);
      return 1;
    }
  } else if (Loadstore_Functional_Mode(machine)) {
    // Without a cache model the remaining operations have no data to move, so translation, events
    // and the reservation rule are their whole effect.
    Sem_Advance_PC(record);
    return 1;
  }
  access->length = static_cast<int16_t>(block);
  access->ea &= block_mask;
  access->ra &= block_mask;
  // A probe skips the hook, as does an operation with none installed; both still complete.
  if (!record->probe_only && routine) routine(thread->memory_client, access, block_mask);
  Sem_Advance_PC(record);
  return 1;
}

// ---------------------------------------------------------------------------
// The table's routines.

int semantic_lwarx(IOPDesc* r) { return Larx_Body(r, 4); }
int semantic_ldarx(IOPDesc* r) { return Larx_Body(r, 8); }
int semantic_stwcx_rc(IOPDesc* r) { return Stcx_Body(r, 4); }
int semantic_stdcx_rc(IOPDesc* r) { return Stcx_Body(r, 8); }
int semantic_stwcx(IOPDesc* r) { return Stcx_Without_Rc(r, 4, "stwcx with Rc=0"); }
int semantic_stdcx(IOPDesc* r) { return Stcx_Without_Rc(r, 8, "stdcx with Rc=0"); }

int semantic_dcbt(IOPDesc* r) {
  const uint32_t th = Field_TH(r->word);
  // TH 0 is the plain form and is accepted everywhere; other values need the extended option or
  // are illegal.
  if (th != 0 && !LS_Option(r, PROC_OPT_DCBT_EXTENDED_SUPPORTED)) {
    interrupt_IllegalInstruction(r->thread, r);
    return 0;
  }
  // As a load, the TH 8 form is translated with exceptions allowed, so unlike an ordinary touch it
  // can return 0.
  const int kind = th == 8 && LS_Option(r, PROC_OPT_DCBT_TH_8) ? MEM_ACCESS_LOAD : MEM_ACCESS_CACHE_TOUCH;
  return Cache_Block_Op(r, CACHE_OP_DCBT, kind, Processor_Hooks.caches.dcbt);
}

int semantic_dcbtst(IOPDesc* r) {
  if (Field_TH(r->word) != 0 && !LS_Option(r, PROC_OPT_DCBTST_EXTENDED_SUPPORTED)) {
    interrupt_IllegalInstruction(r->thread, r);
    return 0;
  }
  return Cache_Block_Op(r, CACHE_OP_DCBTST, MEM_ACCESS_CACHE_TOUCH, Processor_Hooks.caches.dcbtst);
}

int semantic_dcbst(IOPDesc* r) { return Cache_Block_Op(r, CACHE_OP_DCBST, MEM_ACCESS_CACHE_LOAD, Processor_Hooks.caches.dcbst); }

int semantic_dcbf(IOPDesc* r) {
  // Bit 21 selects an extended form of dcbf, which is illegal unless the option enables it.
  if (((r->word >> 21) & 1) && !LS_Option(r, PROC_OPT_DCBF_EXTENDED_SUPPORTED)) {
    interrupt_IllegalInstruction(r->thread, r);
    return 0;
  }
  return Cache_Block_Op(r, CACHE_OP_DCBF, MEM_ACCESS_CACHE_FLUSH, Processor_Hooks.caches.dcbf);
}

// Shares the dcbf hook, but its own code keeps it out of the steps reserved for dcbf: the
// attribute clearing, the flush event and the loss of the reservation.
int semantic_dcbi(IOPDesc* r) { return Cache_Block_Op(r, CACHE_OP_DCBI, MEM_ACCESS_CACHE_INVALIDATE, Processor_Hooks.caches.dcbf); }
// Translated as a store because it writes the block, so it needs the same access rights as one.
int semantic_dcbz(IOPDesc* r) { return Cache_Block_Op(r, CACHE_OP_DCBZ, MEM_ACCESS_STORE, Processor_Hooks.caches.dcbz); }
int semantic_icbi(IOPDesc* r) { return Cache_Block_Op(r, CACHE_OP_ICBI, MEM_ACCESS_CACHE_FLUSH, Processor_Hooks.caches.icbi); }
