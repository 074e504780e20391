// TST test-vector files: one test of a line-oriented description of local
// store, registers and channels, plain or gzip-compressed.
#pragma once

#include <cstdint>
#include <string>

#include "zem/apu/apu_record.h"

// The whole (decompressed) text of a TST file.
struct TST_Stream {
  std::string text;
  size_t at = 0;
  int is_pipe = 0;  // always 0: compressed files are read through zlib
};

// Loads the selected test (the first, or "t3" of add.tst for add_t3.tst);
// `records` counts the memory records loaded. 0, or -1 when the file
// cannot be opened, no test was found or a line is malformed (records
// already applied stay applied).
int SPU_LoadTST(const char* path, APU_t* apu, uint32_t* records);
// Opens a possibly compressed file ("r" only); false when there is none.
bool TST_Open(const char* path, const char* mode, TST_Stream* stream);

// The lines the loader has finished, program-wide.
uint32_t TST_LineCount();
