// Reading guest ELF object files for the symbol and profiling commands: each
// file is read once from the object directories into memory, checked, and
// kept with its allocated sections, symbol and string tables and entry.
#include "common/common/objfile/object_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "common/common/objfile/object_file_helpers.h"
#include "common/loaders/image/elf_image.h"
#include "common/tcl/core/triggers.h"
#include "common/utils/debug_flags.h"
#include "common/utils/guest_endian.h"
#include "common/utils/sim_error.h"
#include "common/utils/tracked_alloc.h"

Object_Search_Record ObjectFile_SearchRecord = {1, nullptr, nullptr};

namespace {

using ull = unsigned long long;

#define OBJECT_FILE_TRACE(...)                                                                          \
  do {                                                                                                  \
    if (DebugFlag_IsOn(DEBUG_OBJECT_FILE)) DEBUG_MESSAGE("OBJECT_FILE", nullptr, nullptr, __VA_ARGS__); \
  } while (0)

void FreeRecord(ELF_Info* r) {
  if (!r) return;
  Tracked_Free(r->image, __FILE__, __LINE__);
  Tracked_Free(r->path, __FILE__, __LINE__);
  Tracked_Free(r->name, __FILE__, __LINE__);
  Tracked_Free(r->sections, __FILE__, __LINE__);
  Tracked_Free(r, __FILE__, __LINE__);
}

// Appends an allocated section, growing the table as needed; false when it
// cannot grow (the file is then refused rather than kept incomplete).
bool AddSection(ELF_Info* r, char* data, uint64_t first, uint64_t last) {
  if (r->section_count == r->section_capacity) {
    const int32_t capacity = r->section_capacity ? r->section_capacity * 2 : 32;
    auto* grown = static_cast<ELF_Section*>(Tracked_Realloc(r->sections, sizeof(ELF_Section) * capacity,
                                                            sizeof(ELF_Section), "ELF_Section", __FILE__, __LINE__));
    if (!grown) return false;
    r->sections = grown;
    r->section_capacity = capacity;
  }
  r->sections[r->section_count++] = ELF_Section{data, first, last};
  return true;
}

// Reads the whole file; false after the failure was reported.
bool ReadWholeFile(ELF_Info* r) {
  struct stat st;
  if (stat(r->path, &st) != 0) {
    FATAL_ERROR(__FILE__, __LINE__, "Unable to stat image file : %s\n", r->path);
    return false;
  }
  const int fd = open(r->path, O_RDONLY);
  if (fd < 0) {
    FATAL_ERROR(__FILE__, __LINE__, "Unable to open image file : %s\n", r->path);
    return false;
  }
  const uint64_t size = static_cast<uint64_t>(st.st_size);
  r->image = static_cast<char*>(Tracked_Malloc(size ? size : 1, 1, "char", __FILE__, __LINE__));
  if (!r->image) {
    FATAL_ERROR(__FILE__, __LINE__, "Unable to malloc %d bytes to load file : %s\n", static_cast<int>(size), r->path);
    close(fd);
    return false;
  }
  MESSAGE("Elf_ReadImage: alloc-ed %d bytes for %s \n", static_cast<int>(size), r->path);
  uint64_t got = 0;
  while (got < size) {
    const ssize_t n = read(fd, r->image + got, size - got);
    if (n <= 0) {
      FATAL_ERROR(__FILE__, __LINE__, "Unable to read entire file: %s\n", r->path);
      close(fd);
      return false;
    }
    got += static_cast<uint64_t>(n);
  }
  close(fd);
  r->image_size = size;
  return true;
}

// The header, the section table and the sections this reader attaches, with
// every offset checked against the file's size.
bool ParseImage(ELF_Info* r) {
  ElfImage image(r->image, r->image_size);
  switch (image.ReadHeader()) {
    case ELF_HEADER_OK:
      break;
    case ELF_HEADER_NOT_ELF:
      FATAL_ERROR(__FILE__, __LINE__, "1: ElfLoadImage: %s is not an elf file", r->path);
      return false;
    case ELF_HEADER_BAD_MACHINE:
      FATAL_ERROR(__FILE__, __LINE__,
                  "1: ElfLoadImage: %s is not 32 or 64 bit PowerPC Elf, Unknown mach type %d (0x%08X)", r->path,
                  image.machine(), image.machine());
      return false;
    case ELF_HEADER_TRUNCATED:
      FATAL_ERROR(__FILE__, __LINE__, "1: ElfLoadImage: %s is truncated: it ends inside its ELF header (%lld bytes)",
                  r->path, static_cast<long long>(r->image_size));
      return false;
  }
  const ElfHeader& h = image.header();
  r->elf_class = h.is64 ? 1 : 0;
  r->elf_type = h.e_type;
  ElfListing_Header(DEBUG_OBJECT_FILE, "OBJECT_FILE", image);
  if (!image.SectionTableValid()) {
    FATAL_ERROR(__FILE__, __LINE__,
                "1: ElfLoadImage: %s is damaged: its section header table (offset %lld, %d entries of %d bytes) does "
                "not fit in the file (%lld bytes)",
                r->path, static_cast<long long>(h.e_shoff), h.e_shnum, h.e_shentsize,
                static_cast<long long>(r->image_size));
    return false;
  }
  if (h.e_shnum && h.e_shstrndx < h.e_shnum) {
    const ElfSection names = image.Section(h.e_shstrndx);
    if (image.SectionInFile(names)) ObjectFile_SetRange(r, r->image + names.offset, names.size);
  }
  for (unsigned i = 0; i < h.e_shnum; i++) {
    const ElfSection s = image.Section(i);
    ElfListing_Section(DEBUG_OBJECT_FILE, "OBJECT_FILE", "\t", image, i, s);
    const bool loadable = s.type == ELF_SHT_PROGBITS && (s.flags & ELF_SHF_ALLOC) && s.size != 0;
    if (s.type != ELF_SHT_STRTAB && s.type != ELF_SHT_SYMTAB && !loadable) continue;
    if (!image.SectionInFile(s)) {
      FATAL_ERROR(__FILE__, __LINE__,
                  "1: ElfLoadImage: %s is damaged: section %d (offset %lld, size %lld) lies beyond the end of the "
                  "file (%lld bytes)",
                  r->path, static_cast<int>(i), static_cast<long long>(s.offset), static_cast<long long>(s.size),
                  static_cast<long long>(r->image_size));
      return false;
    }
    if (s.type == ELF_SHT_STRTAB) {
      // The symbol names: the table named ".strtab" in both layouts (in a
      // 32-bit file the last string table is the section-name table, which
      // would give every symbol a wrong name).
      if (std::strcmp(image.SectionName(s), ".strtab") == 0) SymTab_SetStrings(r, r->image + s.offset, s.size);
    } else if (s.type == ELF_SHT_SYMTAB) {
      SymTab_SetSymbols(r, r->image + s.offset, s.size);
    } else {
      if (!AddSection(r, r->image + s.offset, s.addr, s.addr + s.size - 1)) {
        FATAL_ERROR(__FILE__, __LINE__, "Unable to malloc %d bytes to load file : %s\n",
                    static_cast<int>(sizeof(ELF_Section) * (r->section_count + 1)), r->path);
        return false;
      }
      if (h.e_entry >= s.addr && h.e_entry - s.addr < s.size - 1) {
        const uint64_t offset = h.e_entry - s.addr;
        OBJECT_FILE_TRACE("look for starting address at offset 0x%016llX in file", static_cast<ull>(offset));
        const char* at = r->image + s.offset + offset;
        if (h.is64) {
          // The function descriptor: code address and TOC, when both words
          // lie inside the file.
          if (image.InFile(s.offset + offset, 16)) {
            r->start_address = guest::ld64(at);
            r->start_toc = guest::ld64(at + 8);
          }
        } else if (image.InFile(s.offset + offset, 4)) {
          r->start_address = guest::ld32(at);
        }
        OBJECT_FILE_TRACE("starting address = 0x%016llX", static_cast<ull>(r->start_address));
      }
    }
  }
  r->entry = h.e_entry;
  if (!h.is64) {
    r->start_address = h.e_entry;
  } else {
    SymTab_Dump(r);
  }
  return true;
}

}  // namespace

ELF_Info* ObjectFile_FindLoaded(Object_Search_Record* record, const char* name) {
  if (!record || !name) return nullptr;
  for (ELF_Info* r = record->images; r; r = r->next)
    if (r->name && std::strcmp(r->name, name) == 0) return r;
  return nullptr;
}

ELF_Info* Elf_ReadImage(Object_Search_Record* record, const char* name) {
  if (!record || !name) return nullptr;
  if (ELF_Info* loaded = ObjectFile_FindLoaded(record, name)) return loaded;

  std::string path;
  bool found = false;
  for (ElfDirEntry* d = record->dirs; d && !found; d = d->next) {
    path = std::string(d->path ? d->path : "") + "/" + name;
    struct stat st;
    found = stat(path.c_str(), &st) == 0;
  }
  if (!found) {
    WARNING(2, "Cannot find elf file %s (be sure to use the (object dir) command to specify search path)", name);
    return nullptr;
  }

  auto* r = static_cast<ELF_Info*>(Tracked_Calloc(sizeof(ELF_Info), sizeof(ELF_Info), "ELF_Info", __FILE__, __LINE__));
  if (!r) return nullptr;
  ObjectFile_InitRecord(r);
  r->name = Tracked_Strdup(name, __FILE__, __LINE__);
  r->path = Tracked_Strdup(path.c_str(), __FILE__, __LINE__);
  MESSAGE("Elf_ReadImage: Opening ELF image file: %s\n", r->path);
  if (!ReadWholeFile(r) || !ParseImage(r)) {
    FreeRecord(r);
    return nullptr;
  }

  // The path comes from outside: it reaches Tcl as one list word.
  char address[32], size[32];
  std::snprintf(address, sizeof address, "0x%016llX", 0ull);
  std::snprintf(size, sizeof size, "%ld", static_cast<long>(r->image_size));
  Raise_Assoc_Trigger_Words("OBJECT_LOAD", {"filename", r->path, "address", address, "size", size});

  ELF_Info** tail = &record->images;
  while (*tail) tail = &(*tail)->next;
  r->next = nullptr;
  *tail = r;
  return r;
}

void ObjectFile_FreeImages(Object_Search_Record* record) {
  if (!record) return;
  while (ELF_Info* r = record->images) {
    record->images = r->next;
    FreeRecord(r);
  }
}

void ObjectFile_Quit() {
  ObjectFile_FreeImages(&ObjectFile_SearchRecord);
  while (ElfDirEntry* d = ObjectFile_SearchRecord.dirs) {
    ObjectFile_SearchRecord.dirs = d->next;
    Tracked_Free(d->path, __FILE__, __LINE__);
    Tracked_Free(d, __FILE__, __LINE__);
  }
}

ELF_Info* Elf_FindImage(const char* name) { return Elf_ReadImage(&ObjectFile_SearchRecord, name); }

const char* Elf_ImagePath(const char* name) {
  ELF_Info* r = Elf_FindImage(name);
  return r ? r->path : nullptr;
}

ELF_Info* ObjectFile_FindById(const char* id) {
  if (!id) return nullptr;
  for (ELF_Info* r = ObjectFile_SearchRecord.images; r; r = r->next)
    if (r->path && std::strcmp(r->path, id) == 0) return r;
  return ObjectFile_FindLoaded(&ObjectFile_SearchRecord, id);
}

const char* ObjectFile_LookupData(const char* file_name) { return Elf_ImagePath(file_name); }

const char* ObjectDir_Lookup(const char* path) {
  if (!path) return nullptr;
  ElfDirEntry** tail = &ObjectFile_SearchRecord.dirs;
  for (; *tail; tail = &(*tail)->next)
    if ((*tail)->path && std::strcmp((*tail)->path, path) == 0) return (*tail)->path;
  auto* entry = static_cast<ElfDirEntry*>(
      Tracked_Calloc(sizeof(ElfDirEntry), sizeof(ElfDirEntry), "ElfDirEntry", __FILE__, __LINE__));
  if (!entry) return nullptr;
  entry->path = Tracked_Strdup(path, __FILE__, __LINE__);
  *tail = entry;
  return entry->path;
}
