// Host-side records of guest object files: one ELF_Info per file read into
// memory, the process-wide search record with the loaded files and the
// object directories. The reader fills them; the shared helpers of
// common/utils/object_file_helpers.h initialise them and read their tables.
#pragma once

#include <cstdint>

constexpr int ELF_INFO_MAX_SECTIONS = 200;

// An allocated program section: its bytes inside the image and its guest
// addresses (last inclusive).
struct ELF_Section {
  char* data;
  uint64_t first;
  uint64_t last;
};

struct ELF_Info {
  int32_t elf_class;  // 2 until the header is read, then 0 (32-bit) or 1 (64-bit)
  char* string_table;
  uint64_t string_table_size;
  char* section_names;
  uint64_t section_names_size;
  char* symbol_table;  // ELF64 symbol entries, big-endian as in the file
  uint64_t symbol_table_size;
  uint64_t entry;
  uint64_t start_address;  // all ones until known
  uint64_t start_toc;      // all ones until known
  char* image;             // the whole file
  char* path;              // directory-qualified name that was opened
  char* name;              // name as asked for
  ELF_Section sections[ELF_INFO_MAX_SECTIONS];
  int32_t section_count;
  int32_t initialised;
  ELF_Info* next;
};

struct ElfDirEntry {
  char* path;
  ElfDirEntry* next;
};

// The loaded images (newest last) and the object directories (in
// registration order).
struct Object_Search_Record {
  int32_t valid;  // 1 once initialised
  ELF_Info* images;
  ElfDirEntry* dirs;
};

// ELF64 symbol entry as stored in a symbol table (24 bytes, big-endian).
constexpr int ELF64_SYM_SIZE = 24;
constexpr int ELF64_SYM_NAME = 0;    // u32 offset into the string table
constexpr int ELF64_SYM_INFO = 4;    // type in the low four bits
constexpr int ELF64_SYM_OTHER = 5;
constexpr int ELF64_SYM_SHNDX = 6;   // u16
constexpr int ELF64_SYM_VALUE = 8;   // u64
constexpr int ELF64_SYM_SIZE_FIELD = 16;  // u64
constexpr int ELF_SYMBOL_TYPE_FUNC = 2;
constexpr int ELF_SYMBOL_TYPE_FILE = 4;
