// The SPU disassembler and the register formatters.
#pragma once

#include <cstdint>

// Room for any disassembled line or formatted register.
constexpr int SPU_TEXT_BUFFER = 128;

// The line of one word, NUL-terminated, without a line end.
void SPU_Disassemble(char* buffer, uint32_t word);
// "0x" and the 16 bytes as upper-case hexadecimal.
void SPU_FormatQuadword(char* buffer, const uint8_t bytes[16]);
// The two doublewords as "%g %g".
void SPU_FormatDoubles(char* buffer, const uint8_t bytes[16]);
// The four words read as SPU singles, "%g %g %g %g".
void SPU_FormatSingles(char* buffer, const uint8_t bytes[16]);
