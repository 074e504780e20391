// Host-side records of guest object files: one ELF_Info per file read into
// memory, the process-wide search record with the loaded files and the
// object directories, and the reader that fills them (Elf_ReadImage). The
// shared helpers of common/utils/object_file_helpers.h initialise the
// records and read their tables.
#pragma once

#include <tcl.h>

#include <cstdint>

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
  char* symbol_table;  // the symbol entries, big-endian as in the file (24 bytes each, 16 in a 32-bit file)
  uint64_t symbol_table_size;
  uint64_t entry;
  uint64_t start_address;  // all ones until known
  uint64_t start_toc;      // all ones until known
  char* image;             // the whole file
  char* path;              // directory-qualified name that was opened
  char* name;              // name as asked for
  // The allocated program sections, in section-table order. The table grows
  // as needed (tag "ELF_Section"), so a file with many sections keeps them all.
  ELF_Section* sections;
  int32_t section_count;
  int32_t initialised;
  ELF_Info* next;
  int32_t section_capacity;
  uint64_t image_size;     // bytes of `image`
  uint16_t elf_type;       // e_type of the header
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
// ELF32 symbol entry (16 bytes, big-endian): name u32 at 0, value u32 at 4,
// size u32 at 8, info byte at 12, other byte at 13, section index u16 at 14.
constexpr int ELF32_SYM_SIZE = 16;
constexpr int ELF32_SYM_NAME = 0;
constexpr int ELF32_SYM_VALUE = 4;
constexpr int ELF32_SYM_SIZE_FIELD = 8;
constexpr int ELF32_SYM_INFO = 12;
constexpr int ELF32_SYM_OTHER = 13;
constexpr int ELF32_SYM_SHNDX = 14;
constexpr int ELF_SYMBOL_TYPE_FUNC = 2;
constexpr int ELF_SYMBOL_TYPE_FILE = 4;

// ---------------------------------------------------------------------------
// The process-wide search record of the object commands.
extern Object_Search_Record ObjectFile_SearchRecord;

// The image of exactly that name when it is loaded already; else a new one
// read from the first object directory that holds a file of that name, put
// at the end of the list. None (with the reason reported) when no directory
// holds it or the file is not a readable 32-bit or 64-bit PowerPC ELF file.
ELF_Info* Elf_ReadImage(Object_Search_Record* record, const char* name);
// Every loaded image of the record goes (its bytes, its section table and
// its names); the object directories stay.
void ObjectFile_FreeImages(Object_Search_Record* record);
// The process-wide search record emptied, images and object directories
// (program exit).
void ObjectFile_Quit();
// Elf_ReadImage on the process-wide search record.
ELF_Info* Elf_FindImage(const char* name);
// The path of Elf_FindImage's image, or none.
const char* Elf_ImagePath(const char* name);

// The loaded image whose name equals the text exactly, or none.
ELF_Info* ObjectFile_FindLoaded(Object_Search_Record* record, const char* name);
// The loaded image of that id: the one whose path equals the text, else the
// one whose name does; none when no image answers to it.
ELF_Info* ObjectFile_FindById(const char* id);
// The id (full path) of the image that Elf_FindImage gives, or none.
const char* ObjectFile_LookupData(const char* file_name);
// The registered copy of a directory path: the entry whose path equals the
// text, else a new entry at the end of the list.
const char* ObjectDir_Lookup(const char* path);

// The queries the object commands make of a loaded file, each appended to
// the interpreter's result. A function symbol covers [value, value + size - 1]
// (just its value when its size is 0).
// For each address from start to end in steps of 4 that a section of the
// file holds (the first such section in table order), "0x%016llX 0x%08X "
// with the big-endian word there; an address in a section's last three bytes
// is skipped, as is one that no section holds. Nothing when start > end.
void ObjectFile_PrintInstData(ELF_Info* file, uint64_t start, uint64_t end, Tcl_Interp* interp);
// "{FUNC %40s FUNC_START 0x%016llX FUNC_END 0x%016llX} " for every function
// symbol in table order, the end one past the last byte.
void ObjectFile_PrintFunctions(ELF_Info* file, Tcl_Interp* interp);
// The first function that holds the address, with its last byte and
// "LABEL name+offset"; nothing when none holds it.
void ObjectFile_PrintLabel(ELF_Info* file, uint64_t address, Tcl_Interp* interp);
// The first function of exactly that name, with its last byte; nothing when
// there is none.
void ObjectFile_PrintAddress(ELF_Info* file, const char* name, Tcl_Interp* interp);
// The name of every loaded file ("%s ", loading order).
void ObjectFile_PrintNames(Tcl_Interp* interp);
// Every object directory ("%s ", registration order).
void ObjectDir_PrintPaths(Tcl_Interp* interp);
// The name ("%s ") of each loaded file that has a section holding the
// address, each file once, in loading order.
void ObjectFile_PrintFilesHolding(uint64_t address, Tcl_Interp* interp);

// Handlers of the object words dirpath, files and match_address_to_files.
// The address is read in base 0 and must use the whole word; else "Error
// reading address (%s) " and TCL_ERROR.
struct SimCmdSelection;
int ObjectDirPath_Cmd(SimCmdSelection* sel, Tcl_Interp* interp, int argc, const char* argv[]);
int ObjectFiles_Cmd(SimCmdSelection* sel, Tcl_Interp* interp, int argc, const char* argv[]);
int ObjectFindEAFiles_Cmd(SimCmdSelection* sel, Tcl_Interp* interp, int argc, const char* argv[]);
