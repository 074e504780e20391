// Result of the ELF32 stab reader: a function table and a line table sorted
// by address. The reader fills it; the lookups of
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
};

// Address of the guest kernel's "do_execve", recorded by the reader when it
// meets that symbol; 0 until then.
extern uint64_t ElfDecode_ExecveAddress;
