// Hexadecimal text of a memory value by its access size.
#include "common/common/runtime/size_print.h"

#include <cstdio>

// Formats a value as zero-padded uppercase hex whose width follows the access size, dropping the
// bits above it: size 2 with 0x12345 gives "0x2345".
void Size_Print(char* buffer, int size, uint64_t value) {
  switch (size) {
    case 1:
      std::snprintf(buffer, SIZE_PRINT_BUFFER_LEN, "0x%02X", static_cast<unsigned>(value & 0xFF));
      break;
    case 2:
      std::snprintf(buffer, SIZE_PRINT_BUFFER_LEN, "0x%04X", static_cast<unsigned>(value & 0xFFFF));
      break;
    case 4:
      std::snprintf(buffer, SIZE_PRINT_BUFFER_LEN, "0x%08X", static_cast<unsigned>(value & 0xFFFFFFFFu));
      break;
    case 8:
      std::snprintf(buffer, SIZE_PRINT_BUFFER_LEN, "0x%016llX", static_cast<unsigned long long>(value));
      break;
    default:
      // The longest text is 25 + 11 + 8 + 16 = 60 characters plus the zero, within the 64 bytes.
      std::snprintf(buffer, SIZE_PRINT_BUFFER_LEN, "SizePrint: illegal size (%d) for 0x%016llX", size,
                    static_cast<unsigned long long>(value));
      break;
  }
}
