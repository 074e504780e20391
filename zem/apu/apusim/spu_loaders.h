// SPU program loaders: ELF32 by program headers in either byte order, the
// older ELF loader by section headers (it keeps the symbol table) and the
// COFF loader. Each writes a local store of `ls_size` bytes and never
// outside it; every offset and size taken from a file is checked against
// the bytes of the file and against the local store first.
#pragma once

#include <cstdint>

struct APU_t;

// What a load reads and writes besides the local store.
struct SPU_LoadTarget {
  uint8_t* ls;
  uint32_t ls_size;
  uint32_t load_base;  // added to every address of a segment-loaded image
  uint32_t pc;         // written on success only
  uint32_t text_addr, data_addr, bss_addr;
};

// A captured image (mode 1): the sections go into `image` at their
// addresses instead of the local store, the entry into `entry`.
struct SPU_LoadImage {
  char* version;  // the COFF version name of the file's magic
  uint8_t* image;
  uint32_t image_size;
  uint32_t count;
  uint32_t* address;
  uint32_t* size;
  uint32_t* kind;  // 0 code, 1 data
  uint32_t entry;
};

constexpr uint32_t SPU_ELF_CAPTURE_BYTES = 128 * 1024;
constexpr uint32_t SPU_COFF_CAPTURE_BYTES = 256 * 1024;
constexpr uint32_t SPU_COFF_MAGIC = 0x0FFA;

// 0 on success, 1 on any failure.
int SPU_ReadELFSegments(const char* path, SPU_LoadTarget* target);
// 0 on success, -1 on failure. Mode 0 loads, mode 1 captures into `image`.
int SPU_ReadELFSections(const char* path, SPU_LoadTarget* target, SPU_LoadImage* image, int mode);
// 0 on success, -1 on failure, 1 for a wrong magic number.
int SPU_ReadCOFF(const char* path, SPU_LoadTarget* target, SPU_LoadImage* image, int mode);
int SPU_FreeCOFFImage(SPU_LoadImage* image);

// The loaders on an SPU: its local store up to SPU_GetLSSize, its
// load_base and section addresses; pc (inside the store) only on success.
int readspuelf(const char* path, APU_t* apu);
int SPU_LoadELFSections(const char* path, APU_t* apu, SPU_LoadImage* image, int mode);
int SPU_LoadCOFF(const char* path, APU_t* apu, SPU_LoadImage* image, int mode);

// The symbol table the section loader kept from the last image: raw 16-byte
// big-endian ELF32 entries and the string table they name into.
const uint8_t* SPU_KeptSymbols(uint32_t* count);
const char* SPU_KeptSymbolNames(uint32_t* size);

// The COFF version name of a magic number, or nullptr.
const char* SPU_COFFVersionName(uint32_t magic);
