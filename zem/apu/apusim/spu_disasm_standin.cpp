// TEMPORARY least stand-in of the disassembler and formatters until they are
// built: the mnemonic and its blank; registers as hexadecimal.
#include <cstdio>
#include <cstring>

#include "zem/apu/apusim/spu_decode.h"
#include "zem/apu/apusim/spu_disasm.h"

void SPU_Disassemble(char* buffer, uint32_t word) {
  std::snprintf(buffer, SPU_TEXT_BUFFER, "%s ", SPU_Decode(word)->mnemonic);
}

void SPU_FormatQuadword(char* buffer, const uint8_t bytes[16]) {
  char* at = buffer;
  at += std::sprintf(at, "0x");
  for (int i = 0; i < 16; ++i) at += std::sprintf(at, "%02X", bytes[i]);
}

void SPU_FormatDoubles(char* buffer, const uint8_t bytes[16]) { SPU_FormatQuadword(buffer, bytes); }

void SPU_FormatSingles(char* buffer, const uint8_t bytes[16]) { SPU_FormatQuadword(buffer, bytes); }
