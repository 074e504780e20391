// The "PPE MMIO" area: each processor of the chip has a 4 KB page of its
// L2 mode, L2 replacement-management table and bus-interface registers.
#pragma once

#include <cstdint>

#include "common/mmdevice/maps/memory_map.h"

// The field_length bytes that start field_offset bytes into the
// value_length-byte value, counted from its most significant end.
uint64_t GetFieldValue(uint64_t value, int value_length, int field_offset, int field_length);
// The old value with the length bytes at offset (of a total_bytes value
// held in the low end of 64 bits) replaced by the new value's low bytes.
uint64_t MakeNewValue(uint64_t old_value, uint64_t new_value, int total_bytes, int offset, int length);

int PPU_AREA_Read(MemMapAccess* access, void* area, uint64_t offset, uint64_t* value, int length, int timed);
int PPU_AREA_Write(MemMapAccess* access, void* area, uint64_t offset, uint64_t value, int length, int timed);
