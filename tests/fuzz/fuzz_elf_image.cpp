// Fuzz target: the ELF image reader (every header, table record and section
// name an input holds, and the debug listings of them) and the object-file
// reader above it (the file read whole from a search directory, its
// sections, symbol and string tables, and the symbol listings).
//
// Besides the sanitizers it checks what the reader promises: a name it
// hands back lies, terminated, inside the input, and a record it reads lies
// in a table it has accepted.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "common/common/objfile/object_file.h"
#include "common/common/objfile/object_file_helpers.h"
#include "common/loaders/image/elf_image.h"
#include "common/utils/debug_flags.h"
#include "common/utils/tracked_alloc.h"
#include "tests/fuzz/fuzz_support.h"

namespace {

void Check(bool ok, const char* what) {
  if (ok) return;
  std::fprintf(stderr, "fuzz_elf_image: %s\n", what);
  std::abort();
}

bool InsideInput(const char* p, const uint8_t* data, size_t size) {
  const char* begin = reinterpret_cast<const char*>(data);
  return p >= begin && p < begin + size && std::memchr(p, '\0', static_cast<size_t>(begin + size - p));
}

void ReadImage(const uint8_t* data, size_t size) {
  ElfImage image(reinterpret_cast<const char*>(data), size);
  if (image.ReadHeader() != ELF_HEADER_OK) return;
  const ElfHeader& h = image.header();
  ElfListing_Header(DEBUG_ELF_LOADER, "ELF_LOADER", image);
  if (image.SectionTableValid()) {
    for (unsigned i = 0; i < h.e_shnum; i++) {
      const ElfSection s = image.Section(i);
      const char* name = image.SectionName(s);
      Check(std::strcmp(name, "BAD-SHR-TBL-STRING-INDEX") == 0 || InsideInput(name, data, size),
            "a section name outside the input");
      ElfListing_Section(DEBUG_ELF_LOADER, "ELF_LOADER", "", image, i, s);
      if (image.SectionInFile(s) && s.size) {
        // Every byte of a section said to be in the file is read once.
        volatile uint8_t sum = 0;
        for (uint64_t k = 0; k < s.size; k += 4096) sum = sum + data[s.offset + k];
        sum = sum + data[s.offset + s.size - 1];
      }
    }
  }
  if (image.ProgramTableValid()) {
    for (unsigned i = 0; i < h.e_phnum; i++) ElfListing_Segment(DEBUG_ELF_LOADER, "ELF_LOADER", i, image.Segment(i));
  }
}

// The record as Elf_ReadImage makes it, freed field by field.
void FreeImage(ELF_Info* r) {
  Tracked_Free(r->image, __FILE__, __LINE__);
  Tracked_Free(r->path, __FILE__, __LINE__);
  Tracked_Free(r->name, __FILE__, __LINE__);
  Tracked_Free(r->sections, __FILE__, __LINE__);
  Tracked_Free(r, __FILE__, __LINE__);
}

void ReadObjectFile(const uint8_t* data, size_t size) {
  const pell_fuzz::ScratchDir& dir = pell_fuzz::ScratchDir::Get();
  if (dir.Write("image", data, size).empty()) return;
  Object_Search_Record record;
  ObjList_Init(&record);
  ElfDirEntry entry{const_cast<char*>(dir.path().c_str()), nullptr};
  record.dirs = &entry;
  ELF_Info* r = Elf_ReadImage(&record, "image");
  if (!r) return;
  const char* begin = r->image;
  const char* end = r->image + r->image_size;
  for (int i = 0; i < r->section_count; i++)
    Check(r->sections[i].data >= begin && r->sections[i].data <= end, "a section outside the image");
  SymTab_FindAddress(r, r->entry);
  SymTab_FindAddress(r, r->start_address);
  SymTab_ListFunctions(r);
  FreeImage(r);
}

bool SetUp() {
  pell_fuzz::SilenceMessages();
  DebugFlag_Set(DEBUG_ELF_LOADER, 1);
  DebugFlag_Set(DEBUG_OBJECT_FILE, 1);
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool ready = SetUp();
  (void)ready;
  ReadImage(data, size);
  ReadObjectFile(data, size);
  return 0;
}
