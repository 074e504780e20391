// Field tables: generic checked access to the registers of a device.
#include "common/mmdevice/maps/field_table.h"

#include <algorithm>
#include <cstring>

#include "common/mmdevice/maps/memory_map_internal.h"
#include "common/utils/debug_flags.h"
#include "common/utils/guest_endian.h"
#include "common/utils/sim_error.h"
#include "common/utils/tracked_alloc.h"

namespace {

// Checks accesses to a device's registers against a list of fields and passes the accepted ones to
// the device's handler. A mapped access arrives at the device callbacks as a value, becomes
// big-endian bytes in a FieldAccessFrame and goes through one shared walk, which fills in the
// field, the offset and a result code. What is not handled goes to the table's error routine,
// which marks the access record for the memory map. A record created by the map's init ties a
// table to its address range. Field_Find and the MMIO value helpers do not use the tables
// themselves.
constexpr uint64_t DEADBEEF64 = 0xDEADBEEFDEADBEEFull;
constexpr uint32_t DEADBEEF32 = 0xDEADBEEFu;

// Callers cast a signed length to uint32_t first, so a negative length becomes a huge number and
// is refused just like 3 or 16.
bool IsValueLength(uint32_t length) { return length == 1 || length == 2 || length == 4 || length == 8; }

// Checks a new list and prepares its leading reserved entry. Returns the
// entry the list's walk starts at.
FieldListEntry* ValidateList(field_table* table, field_list* list, FieldListEntry* entries) {
  FieldListEntry* first = &entries[0];
  if (first->flags & FIELD_END) {
    FATAL_ERROR(__FILE__, __LINE__, "Field list %s in table %s, field list has no entries ", list->name,
                table->name);
    return entries;
  }
  // Entry 1 may be read only because entry 0 did not end the list.
  FieldListEntry* second = &entries[1];
  if (second->flags & FIELD_END) {
    FATAL_ERROR(__FILE__, __LINE__, "Field list %s in table %s has no fields", list->name, table->name);
    return entries;
  }
  // The reserved entry covers the gap before the first field; with a field at
  // 0 there is no gap and the walk starts at that field.
  if (second->start > 0) {
    // With the first field at 0x10 the reserved entry becomes 0 to 0xF, so an access at 0x4 lands
    // in it and is rejected. This writes into the caller's array, which therefore has to be
    // writable.
    first->end = second->start - 1;
  } else {
    first = second;
  }
  for (FieldListEntry* e = first; !(e->flags & FIELD_END); e++) {
    FieldListEntry* next = e + 1;
    // Ends are inclusive: after a field ending at 0x13 the next may start at 0x14 at the earliest.
    // FieldAccess stops at the first entry whose end reaches the offset, which finds the right
    // field only when the entries ascend without overlap.
    if (e->end < e->start) {
      FATAL_ERROR(__FILE__, __LINE__,
                  "1: Field list %s in table %s, field starting at address 0x%08X overflows 32-bit address range",
                  list->name, table->name, e->start);
    } else if (!(next->flags & FIELD_END) && e->end >= next->start) {
      FATAL_ERROR(__FILE__, __LINE__,
                  "2: Field list %s in table %s, field starting at address 0x%08X overlaps field starting at 0x%08X",
                  list->name, table->name, e->start, next->start);
    }
  }
  return first;
}

// The shared walk of reads and writes: finds the field, checks the access and
// calls the handler of the table's first list.
int FieldAccess(MemMapAccess* context, field_table* table, FieldAccessFrame* frame) {
  bool found = false;
  // An address below the base, a reserved gap or an unimplemented field moves on to the next list,
  // and the code keeps the last such result. A usable field ends the walk even if the access to it
  // is then rejected.
  for (field_list* list = table->lists; list && !found; list = list->next) {
    if (frame->address < list->base) {
      frame->code = FIELD_ERR_RESERVED;
      continue;
    }
    uint64_t offset = frame->address - list->base;
    FieldListEntry* e = list->entries;
    while (!(e->flags & FIELD_END) && e->end < offset) e++;
    // The walk stopped at the first entry that ends at or after the offset, so an offset below its
    // start lies in a gap between two fields.
    if ((e->flags & FIELD_END) || offset < e->start || (e->flags & FIELD_RESERVED)) {
      frame->code = FIELD_ERR_RESERVED;
      continue;
    }
    frame->field = e;
    frame->offset = static_cast<uint32_t>(offset - e->start);
    if (e->flags & FIELD_UNIMPLEMENTED) {
      frame->code = FIELD_ERR_UNIMPLEMENTED;
      continue;
    }
    found = true;
    uint32_t length = frame->length;
    // The first failing test decides the reported code: a misaligned write to a read-only field
    // counts as a permission error.
    if (!(e->flags & frame->permission)) {
      frame->code = FIELD_ERR_PERMISSIONS;
    } else if (((length - 1) & 15 & frame->offset) != 0) {
      // The offset counts from the start of the field, not of the device. Length 4 gives the mask
      // 3, so field offset 6 fails and 4 passes.
      frame->code = FIELD_ERR_ALIGNMENT;
    } else if ((length & ~e->flags & 15) != 0) {
      // Each size flag has the value of the length it allows. A field with sizes 4 and 8 refuses
      // length 2, because 2 & ~0xC leaves 2.
      frame->code = FIELD_ERR_SIZE;
    } else if (uint64_t{e->start} + length + frame->offset > uint64_t{e->end} + 1) {
      // A field from 0x10 to 0x13 accessed with length 8 at field offset 0 gives 0x18 against 0x14
      // and is rejected. The sums are 64 bits wide so that a field ending at 0xFFFFFFFF does not
      // wrap.
      frame->code = FIELD_ERR_OVERFLOW;
    } else {
      // If there is no handler, or it returns 0, the code stays FIELD_OK and the error routine
      // still runs, reaching its default case.
      frame->code = FIELD_OK;
      field_list* handler_list = table->lists;
      if (handler_list->handler &&
          handler_list->handler(context, handler_list->handler_context, frame) != 0)
        return 1;
    }
  }
  if (table->error) table->error(context, table, frame);
  return 0;
}

}  // namespace

// Returns null only when the table itself cannot be allocated; if the list allocation fails, the
// caller gets a table without lists. The entries stay the caller's and must live as long as the
// table.
field_table* FieldTable_New(MCM* mcm, const char* name, FieldListEntry* entries, void* context,
                            FieldHandlerFn handler) {
  auto* table = static_cast<field_table*>(
      Tracked_Calloc(sizeof(field_table), sizeof(field_table), "field_table", __FILE__, __LINE__));
  if (!table) return nullptr;
  table->owner = mcm;
  table->name = Tracked_Strdup(name ? name : "", __FILE__, __LINE__);
  table->error = FieldTable_Error;
  table->self = table;
  if (!entries) return table;
  auto* list = static_cast<field_list*>(
      Tracked_Calloc(sizeof(field_list), sizeof(field_list), "field_list", __FILE__, __LINE__));
  if (!list) return table;
  list->name = Tracked_Strdup(MemMap_QualifyName(mcm, table->name), __FILE__, __LINE__);
  list->handler = handler;
  list->handler_context = context;
  // This is either the caller's first entry or the one after it, so the stored pointer need not
  // equal the array passed in.
  list->entries = ValidateList(table, list, entries);
  table->lists = list;
  return table;
}

// Frees the lists and both name copies but leaves the entries alone. Map records keep a plain
// pointer to the table, so their ranges have to be gone before this is called.
void FieldTable_Delete(field_table* table) {
  if (!table) return;
  for (field_list* list = table->lists; list;) {
    field_list* next = list->next;
    Tracked_Free(list->name, __FILE__, __LINE__);
    Tracked_Free(list, __FILE__, __LINE__);
    list = next;
  }
  Tracked_Free(table->name, __FILE__, __LINE__);
  Tracked_Free(table, __FILE__, __LINE__);
}

void FieldTable_AttachList(FieldListEntry** slot, FieldListEntry* entries) {
  if (slot) *slot = entries;
}

int FieldTable_Write(MemMapAccess* context, field_table* table, uint64_t address, const uint8_t* data,
                     uint32_t length) {
  if (!table) return 0;
  // One frame type serves both directions, hence the cast; a handler must treat the data of a
  // FIELD_WRITE frame as input.
  FieldAccessFrame frame{FIELD_WRITE, address, length, const_cast<uint8_t*>(data), nullptr, 0, FIELD_OK};
  return FieldAccess(context, table, &frame);
}

int FieldTable_Read(MemMapAccess* context, field_table* table, uint64_t address, uint8_t* buffer,
                    uint32_t length) {
  // Clearing before any check means a rejected read, or one without a table, leaves zeros and not
  // old buffer content.
  if (buffer) std::memset(buffer, 0, length);
  if (!table) return 0;
  FieldAccessFrame frame{FIELD_READ, address, length, buffer, nullptr, 0, FIELD_OK};
  return FieldAccess(context, table, &frame);
}

int FieldTable_WriteValue(MemMapAccess* context, field_table* table, uint64_t address, uint64_t value,
                          int length) {
  if (!IsValueLength(static_cast<uint32_t>(length))) return 0;
  uint8_t buffer[8];
  guest::st(buffer, static_cast<unsigned>(length), value);
  return FieldTable_Write(context, table, address, buffer, static_cast<uint32_t>(length));
}

int FieldTable_ReadValue(MemMapAccess* context, field_table* table, uint64_t address, uint64_t* value,
                         int length) {
  if (!IsValueLength(static_cast<uint32_t>(length))) {
    if (value) *value = DEADBEEF32;
    return 0;
  }
  uint8_t buffer[8];
  int result = FieldTable_Read(context, table, address, buffer, static_cast<uint32_t>(length));
  // Stored even when the read was rejected; the value is then 0 unless a handler filled the buffer
  // before declining.
  if (value) *value = guest::ld(buffer, static_cast<unsigned>(length));
  return result;
}

void FieldTable_Error(MemMapAccess* context, field_table* table, FieldAccessFrame* frame) {
  const char* table_name = table && table->name ? table->name : "";
  const char* field = frame->field && frame->field->name ? frame->field->name : "";
  unsigned long long address = frame->address;
  switch (frame->code) {
    case FIELD_ERR_SIZE:
      WARNING(2, "Size error accessing field in table %s, field= %s, address= 0x%016llX, size=%d", table_name,
              field, address, static_cast<int>(frame->length));
      break;
    case FIELD_ERR_ALIGNMENT:
      WARNING(2, "Alignment error accessing field in table %s, field= %s, address= 0x%016llX", table_name, field,
              address);
      break;
    case FIELD_ERR_PERMISSIONS:
      WARNING(2, "Permissions error accessing field in table %s, field= %s, address= 0x%016llX", table_name,
              field, address);
      break;
    case FIELD_ERR_OVERFLOW:
      WARNING(2, "Address overflow error accessing field in table %s, field= %s, address= 0x%016llX", table_name,
              field, address);
      break;
    case FIELD_ERR_RESERVED:
      WARNING(2, "Attempt to access reserved field in table %s, address= 0x%016llX", table_name, address);
      break;
    case FIELD_ERR_UNIMPLEMENTED:
      WARNING(2, "Attempt to access unimplemented field in table %s, field= %s, address= 0x%016llX", table_name,
              field, address);
      break;
    default:
      WARNING(2, "Error accessing field in table %s, field= %s, code= %d, address= 0x%016llX", table_name, field,
              static_cast<int>(frame->code), address);
      break;
  }
  // Read_Memory_Reg and Write_Mapped_Memory_Reg look at this status to decide on the phantom value
  // and on whether to remember a RAM page.
  if (context) context->status = 1;
}

FieldFindEntry* Field_Find(FieldFindEntry* entries, uint32_t offset, uint32_t length, uint32_t* available,
                           uint32_t wanted) {
  if (available) *available = 0;
  if (!entries) return nullptr;
  for (FieldFindEntry* e = entries; e->start != FIELD_FIND_END; e++) {
    // A zero length is skipped first, since start + 0 - 1 would make a wrong last offset. The
    // 64-bit sum keeps a field at the top of the 32-bit range from wrapping.
    if (e->length == 0 || offset < e->start || uint64_t{offset} > uint64_t{e->start} + e->length - 1) continue;
    if (!(e->flags & wanted)) continue;
    uint64_t field_end = uint64_t{e->start} + e->length;  // one past the field
    // For a field at 0x20 of length 8, an access of 8 bytes at 0x24 gets min(8, 0x28 - 0x24) = 4,
    // and the caller has to deal with the other 4.
    uint32_t fit = static_cast<uint32_t>(std::min<uint64_t>(length, field_end - offset));
    if (DebugFlag_IsOn(DEBUG_FIELD_HASH))
      DEBUG_MESSAGE("FIELD_HASH", nullptr, nullptr, "end_gap=%d offset=%d length=%d fieldoffset=%d fieldlength=%d",
                    static_cast<int>(field_end - offset - fit), static_cast<int>(offset), static_cast<int>(length),
                    static_cast<int>(offset - e->start), static_cast<int>(e->length));
    if (available) *available = fit;
    return e;
  }
  return nullptr;
}

uint64_t MMIO_GetValue(const FieldAccessFrame* frame) {
  if (!frame->data || !IsValueLength(frame->length)) return DEADBEEF64;
  return guest::ld(frame->data, frame->length);
}

uint32_t MMIO_GetValue32(const FieldAccessFrame* frame) {
  if (!frame->data || !(frame->length == 1 || frame->length == 2 || frame->length == 4)) return DEADBEEF32;
  return static_cast<uint32_t>(guest::ld(frame->data, frame->length));
}

namespace {

// An unsupported length gets the DEADBEEF pattern, but never more bytes than
// the frame's buffer holds.
void StorePattern(FieldAccessFrame* frame) {
  // The pattern is laid out big-endian, so a frame of length 3 receives DE AD BE; beyond 8 bytes
  // the rest of the buffer is left as it was.
  uint8_t pattern[8];
  guest::st64(pattern, DEADBEEF64);
  std::memcpy(frame->data, pattern, std::min<uint32_t>(frame->length, 8));
}

}  // namespace

void MMIO_SetValue(FieldAccessFrame* frame, uint64_t value) {
  if (!frame->data) return;
  if (IsValueLength(frame->length))
    guest::st(frame->data, frame->length, value);
  else
    StorePattern(frame);
}

void MMIO_SetValue32(FieldAccessFrame* frame, uint32_t value) {
  if (!frame->data) return;
  if (frame->length == 1 || frame->length == 2 || frame->length == 4)
    guest::st(frame->data, frame->length, value);
  else
    StorePattern(frame);
}

// ---------------------------------------------------------------------------
// A table placed in a memory map.

namespace {

// The owner's quit runs while the record still exists. The table is not freed here, which leaves
// that to the owner or its quit routine.
void FieldTableDevice_Quit(void* private_data) {
  auto* record = static_cast<MemoryMap_to_field_table_s*>(private_data);
  if (!record) return;
  if (record->quit) record->quit(record->quit_argument);
  Tracked_Free(record, __FILE__, __LINE__);
}

int FieldTableDevice_Read(MemMapAccess* access, void* private_data, uint64_t offset, uint64_t* value, int length,
                          int timed) {
  auto* record = static_cast<MemoryMap_to_field_table_s*>(private_data);
  return FieldTable_ReadValue(access, record->table, offset, value, length);
}

int FieldTableDevice_Write(MemMapAccess* access, void* private_data, uint64_t offset, uint64_t value, int length,
                           int timed) {
  auto* record = static_cast<MemoryMap_to_field_table_s*>(private_data);
  return FieldTable_WriteValue(access, record->table, offset, value, length);
}

char* FieldTableDevice_Resolve(void* private_data, uint64_t offset) { return nullptr; }

// One interface serves every field-table device; each range has its own record.
MMAPIentry_s FieldTable_mmapi = {
    0,
    MemoryMap_to_field_table,
    FieldTableDevice_Quit,
    FieldTableDevice_Read,
    FieldTableDevice_Write,
    nullptr,
    nullptr,
    FieldTableDevice_Resolve,
};

}  // namespace

void* MemoryMap_to_field_table(const char* name, ConfigObject* config, GLOBAL_CONFIG* global, uint64_t start,
                               uint64_t end) {
  auto* record = static_cast<MemoryMap_to_field_table_s*>(Tracked_Calloc(
      sizeof(MemoryMap_to_field_table_s), sizeof(MemoryMap_to_field_table_s), "MemoryMap_to_field_table",
      __FILE__, __LINE__));
  if (record) record->start = start;
  return record;
}

// Passing no private data makes MemMap_Define call the interface's init, which allocates the
// record. Repeating a definition with the same name and range returns the existing record, and its
// table and quit are then replaced.
MemoryMap_to_field_table_s* FieldTable_MemMap_Define(field_table* table, uint64_t start, uint64_t end,
                                                     FieldTableQuitFn quit, void* quit_argument) {
  if (!table) return nullptr;
  auto* record = static_cast<MemoryMap_to_field_table_s*>(MemMap_Define(
      table->owner, MemMap_QualifyName(table->owner, table->name), &FieldTable_mmapi, start, end, nullptr));
  if (!record) return nullptr;
  // Until this line a new record has a null table, and reads or writes through it return 0.
  record->table = table;
  record->quit = quit;
  record->quit_argument = quit_argument;
  return record;
}
