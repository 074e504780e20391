// Field tables: the registers of a memory-mapped device described as lists of
// fields with access rules. The generic read and write paths check every
// access against the fields and hand it to the device's handler; a table can
// be placed in a memory map with a ready-made device interface.
#pragma once

#include <cstdint>

#include "common/mmdevice/maps/memory_map.h"

struct MCM;

// Flags of a field list entry.
enum : uint32_t {
  FIELD_SIZE_1 = 0x1,
  FIELD_SIZE_2 = 0x2,
  FIELD_SIZE_4 = 0x4,
  FIELD_SIZE_8 = 0x8,
  FIELD_SIZES = 0xF,
  FIELD_READ = 0x100,
  FIELD_WRITE = 0x200,
  FIELD_END = 0x1000,            // ends the list
  FIELD_RESERVED = 0x2000,       // the leading "Reserved" entry
  FIELD_UNIMPLEMENTED = 0x4000,
};

// One field (static data of the device). Every list begins with
// {0, 0, 0, FIELD_RESERVED, "Reserved"} and ends with an entry whose flags
// hold FIELD_END; fields ascend and do not overlap.
struct FieldListEntry {
  uint32_t start;
  uint32_t end;  // inclusive
  uint32_t id;
  uint32_t flags;
  const char* name;
};

// Result codes of a field access.
enum : uint32_t {
  FIELD_OK = 0,
  FIELD_ERR_SIZE = 1,
  FIELD_ERR_ALIGNMENT = 2,
  FIELD_ERR_PERMISSIONS = 3,
  FIELD_ERR_OVERFLOW = 4,
  FIELD_ERR_RESERVED = 5,
  FIELD_ERR_UNIMPLEMENTED = 6,
};

// Built for each access, handed to the handler and to the error routine.
struct FieldAccessFrame {
  uint32_t permission;     // FIELD_READ or FIELD_WRITE
  uint64_t address;        // offset of the access within the device
  uint32_t length;
  uint8_t* data;           // bytes to write or buffer to fill (big-endian)
  FieldListEntry* field;   // the entry found
  uint32_t offset;         // offset of the access within that field
  uint32_t code;
};

struct field_table;
// The device's handler: nonzero when it handled the access.
typedef int (*FieldHandlerFn)(MemMapAccess* context, void* handler_context, FieldAccessFrame* frame);
typedef void (*FieldErrorFn)(MemMapAccess* context, field_table* table, FieldAccessFrame* frame);

struct field_list {
  char* name;               // MCM-qualified table name (own copy)
  uint32_t base;            // offset of the list within the device; set by the device
  FieldListEntry* entries;
  FieldHandlerFn handler;
  void* handler_context;
  field_list* next;
};

struct field_table {
  MCM* owner;
  char* name;               // own copy
  field_list* lists;
  FieldErrorFn error;
  void* self;               // context of the error routine
};

// A table of one list (none when entries is null); the list is checked and
// its leading reserved entry stretched over the gap before the first field.
field_table* FieldTable_New(MCM* mcm, const char* name, FieldListEntry* entries, void* context,
                            FieldHandlerFn handler);
void FieldTable_Delete(field_table* table);
void FieldTable_AttachList(FieldListEntry** slot, FieldListEntry* entries);
// 1 handled, 0 rejected (the error routine ran).
int FieldTable_Write(MemMapAccess* context, field_table* table, uint64_t address, const uint8_t* data,
                     uint32_t length);
// The buffer is cleared first.
int FieldTable_Read(MemMapAccess* context, field_table* table, uint64_t address, uint8_t* buffer,
                    uint32_t length);
// Lengths 1, 2, 4, 8 only (big-endian value); other lengths return 0 (reads
// give 0xDEADBEEF).
int FieldTable_WriteValue(MemMapAccess* context, field_table* table, uint64_t address, uint64_t value,
                          int length);
int FieldTable_ReadValue(MemMapAccess* context, field_table* table, uint64_t address, uint64_t* value,
                         int length);
// The default error routine: a level-2 warning by code, then the access
// record's status := 1.
void FieldTable_Error(MemMapAccess* context, field_table* table, FieldAccessFrame* frame);

// The chip's simpler register-map form: entries of 40 bytes ended by a start
// of 0xFFFFFFFF. The words after the flags belong to the chip.
struct FieldFindEntry {
  uint32_t start;
  uint32_t length;
  uint32_t flags;
  uint32_t id;
  const char* name;
  uint64_t data[2];
};
static_assert(sizeof(FieldFindEntry) == 40, "register-map entries are 40 bytes");
constexpr uint32_t FIELD_FIND_END = 0xFFFFFFFFu;
// The first entry holding the offset with one of the wanted flags; available :=
// the bytes of the access that fit in it. Null when none.
FieldFindEntry* Field_Find(FieldFindEntry* entries, uint32_t offset, uint32_t length, uint32_t* available,
                           uint32_t wanted);

// Values of a frame by its length, for field handlers.
uint64_t MMIO_GetValue(const FieldAccessFrame* frame);    // 1, 2, 4, 8; else 0xDEADBEEFDEADBEEF
uint32_t MMIO_GetValue32(const FieldAccessFrame* frame);  // 1, 2, 4; else 0xDEADBEEF
void MMIO_SetValue(FieldAccessFrame* frame, uint64_t value);
void MMIO_SetValue32(FieldAccessFrame* frame, uint32_t value);

// The device record of a table placed in a memory map.
typedef void (*FieldTableQuitFn)(void* argument);
struct MemoryMap_to_field_table_s {
  field_table* table;
  uint64_t start;
  FieldTableQuitFn quit;
  void* quit_argument;
};
// The interface's init: allocates the record and keeps the start.
void* MemoryMap_to_field_table(const char* name, ConfigObject* config, GLOBAL_CONFIG* global, uint64_t start,
                               uint64_t end);
// Defines the range MCM_QualifyName(owner, table name) in the owner MCM's map.
MemoryMap_to_field_table_s* FieldTable_MemMap_Define(field_table* table, uint64_t start, uint64_t end,
                                                     FieldTableQuitFn quit, void* quit_argument);
