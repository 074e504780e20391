// Result of the ELF32 stab reader: a function table and a line table sorted
// by address. The reader (elf_decode) fills it; the lookups of
// common/utils/object_file_helpers.h read it.
#pragma once

#include <cstdint>

struct ed_function_st {
  const char* dir;
  const char* file;
  char* name;  // the stab text: the name, a colon and further text
  uint64_t start;
  uint64_t size;
  uint64_t line;  // all ones = none
};

struct ed_line_num_st {
  const char* dir;
  const char* file;
  uint64_t address;
  uint64_t line;      // all ones = none
  uint64_t function;  // index into the function table
};

struct elf_decode_t {
  ed_function_st* functions;
  ed_line_num_st* lines;
  int32_t function_count;
  int32_t line_count;
  int32_t function_capacity;
  int32_t line_capacity;
  void* strings;  // the reader's copies of the string data the name words point into
};

// Reads the .stab entries of a 32-bit big-endian ELF file into the tables:
// one function and one line entry per global symbol of a .text section, then
// the stab functions and source lines; the line table is sorted by address
// and cleaned. Appends to the given record, or fills a new one (allocation
// tag "elf_decode_t"). None on failure, after the console line that says
// why ("file %s not found\n", "%s: Debug info missing!!!\n", ...); a record
// the reader made is then freed.
elf_decode_t* elf_decode(const char* path, elf_decode_t* result);
// Frees a record, its tables and its string data.
void elf_decode_free(elf_decode_t* table);

// Address of the guest kernel's "do_execve", recorded by the reader when it
// meets that symbol; 0 until then.
extern uint64_t ElfDecode_ExecveAddress;
