// Shared accessors of the object-file records (ELF_Info and the search
// record, common/common/object_file.h) and of the stab reader's tables
// (elf_decode_t, common/common/elf_decode.h).
#pragma once

#include <cstdint>

struct ELF_Info;
struct Object_Search_Record;
struct ElfDirEntry;
struct elf_decode_t;
struct ed_line_num_st;
struct ed_function_st;

// Initial state: class 2, start address and TOC all ones, no tables, no
// sections; marks the record initialised.
void ObjectFile_InitRecord(ELF_Info* record);
// Text at offset index of the symbol string table;
// "BAD-SYM-TBL-STRING-INDEX" for an index past the table.
const char* SymTab_String(ELF_Info* record, uint32_t index);
// Where the symbol table, the symbol string table and the section-name
// table lie (each initialises the record first when needed).
void SymTab_SetSymbols(ELF_Info* record, char* address, uint64_t size);
void SymTab_SetStrings(ELF_Info* record, char* address, uint64_t size);
void ObjectFile_SetRange(ELF_Info* record, char* address, uint64_t size);
// Under the debug flag OBJECT_FILE: every symbol with its fields.
void SymTab_Dump(ELF_Info* record);
// Under OBJECT_FILE: the functions whose range holds address / all functions.
void SymTab_FindAddress(ELF_Info* record, uint64_t address);
void SymTab_ListFunctions(ELF_Info* record);

// The search record: valid mark 1, no images, no directories.
void ObjList_Init(Object_Search_Record* head);
// Its loaded images and its object directories.
ELF_Info* ObjList_First(const Object_Search_Record* head);
ElfDirEntry* Record_ThirdWord(const Object_Search_Record* head);

// The line record with the greatest address not above address whose
// function covers it (start..start+size, both ends), or none; the function's
// name is cut in place at its first ':'.
ed_line_num_st* elf_decode_find_line(uint64_t address, elf_decode_t* table);
// The index-th function record, or none outside the table.
ed_function_st* elf_decode_function_at(int index, elf_decode_t* table);
// The guest kernel's "do_execve" address; 0 until the reader met it.
uint64_t elf_decode_execve_address();
