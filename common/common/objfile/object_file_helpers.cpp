#include "common/common/objfile/object_file_helpers.h"

#include <cstring>

#include "common/common/objfile/elf_decode.h"
#include "common/common/objfile/object_file.h"
#include "common/utils/debug_flags.h"
#include "common/utils/guest_endian.h"
#include "common/utils/sim_error.h"

uint64_t ElfDecode_ExecveAddress = 0;

namespace {

constexpr const char kBadStringIndex[] = "BAD-SYM-TBL-STRING-INDEX";
constexpr const char kDashes[] = "--------------------------------------------------------------";
static_assert(sizeof kDashes == 63, "a line of 62 dashes");

#define OBJECT_FILE_TRACE(...)                                                        \
  do {                                                                                \
    if (DebugFlag_IsOn(DEBUG_OBJECT_FILE)) DEBUG_MESSAGE("OBJECT_FILE", nullptr, nullptr, __VA_ARGS__); \
  } while (0)

void EnsureInitialised(ELF_Info* record) {
  if (!record->initialised) ObjectFile_InitRecord(record);
}

// One symbol entry of the table, read from its big-endian bytes.
struct Symbol {
  uint32_t name;
  uint8_t info;
  uint8_t other;
  uint16_t shndx;
  uint64_t value;
  uint64_t size;
};

uint64_t SymbolCount(const ELF_Info* record) {
  return record->symbol_table ? record->symbol_table_size / ELF64_SYM_SIZE : 0;
}

Symbol SymbolAt(const ELF_Info* record, uint64_t i) {
  const char* p = record->symbol_table + i * ELF64_SYM_SIZE;
  Symbol s;
  s.name = guest::ld32(p + ELF64_SYM_NAME);
  s.info = guest::ld8(p + ELF64_SYM_INFO);
  s.other = guest::ld8(p + ELF64_SYM_OTHER);
  s.shndx = guest::ld16(p + ELF64_SYM_SHNDX);
  s.value = guest::ld64(p + ELF64_SYM_VALUE);
  s.size = guest::ld64(p + ELF64_SYM_SIZE_FIELD);
  return s;
}

const char* kSymbolTypeNames[] = {"NOTYPE", "OBJECT", "FUNC", "SECTION", "FILE"};

const char* SymbolTypeName(unsigned type) {
  return type < sizeof kSymbolTypeNames / sizeof kSymbolTypeNames[0] ? kSymbolTypeNames[type] : "OTHER";
}

// Walks the functions of the symbol table, keeping the current file name from
// the file symbols before them.
template <typename Visit>
void ForEachFunction(ELF_Info* record, Visit visit) {
  const char* file = "(null)";
  const uint64_t n = SymbolCount(record);
  for (uint64_t i = 0; i < n; ++i) {
    const Symbol s = SymbolAt(record, i);
    const unsigned type = s.info & 15;
    if (type == ELF_SYMBOL_TYPE_FILE) {
      file = SymTab_String(record, s.name);
    } else if (type == ELF_SYMBOL_TYPE_FUNC) {
      visit(file, SymTab_String(record, s.name), s);
    }
  }
}

}  // namespace

void ObjectFile_InitRecord(ELF_Info* record) {
  if (!record) return;
  record->elf_class = 2;
  record->start_address = ~0ull;
  record->start_toc = ~0ull;
  record->string_table = nullptr;
  record->string_table_size = 0;
  record->section_names = nullptr;
  record->section_names_size = 0;
  record->symbol_table = nullptr;
  record->symbol_table_size = 0;
  record->section_count = 0;
  record->initialised = 1;
}

const char* SymTab_String(ELF_Info* record, uint32_t index) {
  if (!record) return kBadStringIndex;
  EnsureInitialised(record);
  const uint64_t size = record->string_table ? record->string_table_size : 0;
  // The text must also end inside the table: a damaged file whose last text
  // has no terminator would otherwise be read past the table.
  if (index >= size || !std::memchr(record->string_table + index, '\0', size - index)) {
    OBJECT_FILE_TRACE("Bad Symbol String Table Index : (Table Size %d... index=%d)", static_cast<int>(size),
                      static_cast<int>(index));
    return kBadStringIndex;
  }
  return record->string_table + index;
}

void SymTab_SetSymbols(ELF_Info* record, char* address, uint64_t size) {
  if (!record) return;
  EnsureInitialised(record);
  record->symbol_table = address;
  record->symbol_table_size = size;
  OBJECT_FILE_TRACE("Found a symbol table at %lx of size %d", reinterpret_cast<unsigned long>(address),
                    static_cast<int>(size));
}

void SymTab_SetStrings(ELF_Info* record, char* address, uint64_t size) {
  if (!record) return;
  EnsureInitialised(record);
  record->string_table = address;
  record->string_table_size = size;
  OBJECT_FILE_TRACE("Found Symbol String Table : (Size %d)", static_cast<int>(size));
}

void ObjectFile_SetRange(ELF_Info* record, char* address, uint64_t size) {
  if (!record) return;
  EnsureInitialised(record);
  record->section_names = address;
  record->section_names_size = size;
}

void SymTab_Dump(ELF_Info* record) {
  if (!record || !DebugFlag_IsOn(DEBUG_OBJECT_FILE)) return;
  EnsureInitialised(record);
  const uint64_t n = SymbolCount(record);
  OBJECT_FILE_TRACE("Symbol Table Contents: %ld Entries", static_cast<long>(n));
  for (uint64_t i = 0; i < n; ++i) {
    const Symbol s = SymbolAt(record, i);
    OBJECT_FILE_TRACE("Symbol#%d:", static_cast<int>(i));
    OBJECT_FILE_TRACE("   st_name  = %d (%s)", static_cast<int>(s.name), SymTab_String(record, s.name));
    OBJECT_FILE_TRACE("   st_info  = 0x%02X (bind %d, type %d %s)", s.info, s.info >> 4, s.info & 15,
                      SymbolTypeName(s.info & 15));
    OBJECT_FILE_TRACE("   st_other = %d", s.other);
    OBJECT_FILE_TRACE("   st_shndx = %d", s.shndx);
    OBJECT_FILE_TRACE("   st_value = 0x%016llX", static_cast<unsigned long long>(s.value));
    OBJECT_FILE_TRACE("   st_size  = %lld", static_cast<long long>(s.size));
  }
}

void SymTab_FindAddress(ELF_Info* record, uint64_t address) {
  if (!record || !DebugFlag_IsOn(DEBUG_OBJECT_FILE)) return;
  EnsureInitialised(record);
  OBJECT_FILE_TRACE("%s", kDashes);
  OBJECT_FILE_TRACE("Finding EA : 0x%016llX : ", static_cast<unsigned long long>(address));
  ForEachFunction(record, [&](const char* file, const char* name, const Symbol& s) {
    // A function of size 0 covers nothing (value + size - 1 would wrap).
    if (s.size == 0 || address < s.value || address - s.value >= s.size) return;
    OBJECT_FILE_TRACE(
        "FILE: %20s\tFUNC:%40s\t(Other):%d, SHNDX:%02d, START:0x%016llX - END:0x%016llX (EA:0x%016llX = %s + %d)",
        file, name, s.other, s.shndx, static_cast<unsigned long long>(s.value),
        static_cast<unsigned long long>(s.value + s.size - 1), static_cast<unsigned long long>(address), name,
        static_cast<int>(address - s.value));
  });
}

void SymTab_ListFunctions(ELF_Info* record) {
  if (!record || !DebugFlag_IsOn(DEBUG_OBJECT_FILE)) return;
  EnsureInitialised(record);
  OBJECT_FILE_TRACE("%s", kDashes);
  OBJECT_FILE_TRACE("Functions : ");
  ForEachFunction(record, [&](const char* file, const char* name, const Symbol& s) {
    OBJECT_FILE_TRACE("FILE: %20s\tFUNC:%40s\t(Other:%d, SHNDX:%02d, START:0x%016llX - END:0x%016llX)", file, name,
                      s.other, s.shndx, static_cast<unsigned long long>(s.value),
                      static_cast<unsigned long long>(s.value + s.size));
  });
}

void ObjList_Init(Object_Search_Record* head) {
  if (!head) return;
  head->valid = 1;
  head->images = nullptr;
  head->dirs = nullptr;
}

ELF_Info* ObjList_First(const Object_Search_Record* head) { return head ? head->images : nullptr; }

ElfDirEntry* Record_ThirdWord(const Object_Search_Record* head) { return head ? head->dirs : nullptr; }

ed_line_num_st* elf_decode_find_line(uint64_t address, elf_decode_t* table) {
  if (!table || !table->lines || table->line_count <= 0) return nullptr;
  // Greatest line address not above the given one.
  int lo = 0, hi = table->line_count - 1, found = -1;
  while (lo <= hi) {
    const int mid = lo + (hi - lo) / 2;
    if (table->lines[mid].address <= address) {
      found = mid;
      lo = mid + 1;
    } else {
      hi = mid - 1;
    }
  }
  if (found < 0) return nullptr;
  ed_line_num_st* line = &table->lines[found];
  // A line before the first function has no function (its index is none).
  if (!table->functions || line->function >= static_cast<uint64_t>(table->function_count)) return nullptr;
  ed_function_st* f = &table->functions[line->function];
  if (address < f->start || address - f->start > f->size) return nullptr;
  if (f->name) {
    if (char* colon = std::strchr(f->name, ':')) *colon = '\0';
  }
  return line;
}

ed_function_st* elf_decode_function_at(int index, elf_decode_t* table) {
  if (!table || !table->functions || index < 0 || index >= table->function_count) return nullptr;
  return &table->functions[index];
}

uint64_t elf_decode_execve_address() { return ElfDecode_ExecveAddress; }
