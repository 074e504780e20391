// The SPU's own line commands.
#pragma once

#include "zem/apu/apu_record.h"

// Loads an ELF, COFF or TST file into the SPU, chosen by the file's first
// bytes; 1 on success, 0 on a failure (with its message).
int SPU_LoadByKind(const char* path, APU_t* apu);
