// Hexadecimal text of a memory value by its access size.
#pragma once

#include <cstddef>
#include <cstdint>

// The buffer must hold this many bytes (the longest text and its zero).
constexpr size_t SIZE_PRINT_BUFFER_LEN = 64;

// "0x%02X", "0x%04X", "0x%08X" or "0x%016llX" for sizes 1, 2, 4 and 8;
// any other size gives "SizePrint: illegal size (%d) for 0x%016llX".
void Size_Print(char* buffer, int size, uint64_t value);
