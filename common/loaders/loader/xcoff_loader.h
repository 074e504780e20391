// The XCOFF loader: runs stand-alone 32-bit and 64-bit XCOFF programs
// without an operating system. It places the text, data and bss sections in
// physical memory, applies the positive relocations, turns every relative
// branch to one of a few C library routines into a reserved invalid
// instruction word (an invop) that the simulator serves, lays out a heap and
// a stack, copies the program's arguments and starts the thread at the
// entry function. The loader's record stays on the thread for the invop
// services. Every offset, count and size read from the file is checked
// against the file and against the memory map before it is used.
#pragma once

#include <cstddef>
#include <cstdint>

struct ThreadState;

// The section kinds, by their s_flags.
enum : int { XCOFF_TEXT = 0, XCOFF_DATA = 1, XCOFF_BSS = 2, XCOFF_KINDS = 3 };

// One kept symbol of the table.
struct XcoffSymbol {
  XcoffSymbol* next;
  int32_t defined;       // section number not 0
  uint64_t new_address;  // value moved with its section
  char* name;
  int32_t index;
  uint64_t value;
  int16_t section;
  uint16_t type;
  uint8_t storage_class;
  uint8_t aux_count;
  // From a csect auxiliary entry.
  uint64_t section_length;
  uint8_t alignment;
  uint8_t symbol_type;   // 0 ER, 1 SD, 2 LD, 3 CM
  uint8_t mapping_class;
  char* file_name;       // 64-bit file auxiliary entry
  uint32_t line;
  uint32_t function_size;
  uint64_t line_pointer;
  uint32_t end_index;
  uint64_t exception_pointer;
};

struct XcoffSection {
  const char* name;  // ".text", ".data", ".bss"
  uint64_t address;  // where it was loaded
  uint64_t vaddr;    // s_vaddr
  uint64_t size;     // s_size
};

struct XcoffImage {
  int32_t width;  // 32 or 64
  int32_t raw;
  int32_t entry_from_header;
  XcoffSymbol* symbols;  // newest first
  char* file_name;
  uint64_t file_length;
  const unsigned char* file;  // the read-only mapping, during the load only
  uint64_t entry;             // address of the entry function descriptor
  int32_t entry_section;
  uint64_t first_instruction;
  uint64_t toc;
  uint64_t stack_top;
  uint64_t argc;
  uint64_t argv;
  uint64_t heap_size;
  uint64_t heap_base;
  uint64_t stack_size;
  uint64_t heap_pointer;  // next free byte; malloc and calloc move it
  uint64_t stub_address;
  uint64_t stub_length;
  XcoffSection sections[XCOFF_KINDS];
};

// The invop words.
enum : uint32_t {
  XCOFF_INVOP_INVALID = 0xFF,
  XCOFF_INVOP_MAINRET = 0xFE,
  XCOFF_INVOP_EXIT = 0xFD,
  XCOFF_INVOP_PRINTF = 0xFC,
  XCOFF_INVOP_MALLOC = 0xFB,
  XCOFF_INVOP_CALLOC = 0xFA,
  XCOFF_INVOP_FREE = 0xF9,
  XCOFF_INVOP_SPRINTF = 0xF8,
  XCOFF_INVOP_SNPRINTF = 0xF7,
};

// Loads the file for the thread. `addresses` holds the first three section
// addresses (all ones: not given); relocate 0 keeps a 64-bit file's
// sections at their s_vaddr; reset 0 skips the processor reset; the program
// arguments follow the file name in argv. 1 on success, 0 after a "LOAD
// XCOFF : ..." console line.
int xcoff_load(ThreadState* thread, int raw, const char* file_name, const char* entry_name,
               const uint64_t addresses[XCOFF_KINDS], int relocate, int reset, int argc, const char* const argv[]);

// A section-address word: an optional "0x" (when the word is longer than
// two characters), then hexadecimal digits up to the first other character.
uint64_t Xcoff_ParseAddressWord(const char* word);

// The thread's invalid-instruction hook: serves an invop word and returns
// 1, or returns 0 for any other word (and for "*invalid*").
int XcoffInvop_Dispatch(ThreadState* thread, uint32_t word);

// Formats the guest's format string (address in GPR format_register) with
// the arguments from GPR first_argument_register on and FPR1 on into out
// (size bytes, always terminated when size > 0); the length written.
size_t XcoffInvop_Format(char* out, size_t size, ThreadState* thread, int format_register,
                         int first_argument_register);

// The first symbol of the list whose name equals the text and whose storage
// class is not 107, or none.
XcoffSymbol* Xcoff_FindSymbol(XcoffImage* image, const char* name);

// The record of the thread's last XCOFF load, or none.
XcoffImage* Xcoff_ThreadImage(ThreadState* thread);
