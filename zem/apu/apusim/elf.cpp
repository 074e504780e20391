// The SPU's older ELF loader: big-endian ELF32 by section headers. It loads
// .text, .data and .got and keeps the last image's symbol table.
#include <cstdlib>
#include <cstring>
#include <vector>

#include "common/utils/guest_endian.h"
#include "common/utils/sim_error.h"
#include "zem/apu/apusim/spu_image_file.h"
#include "zem/apu/apusim/spu_loaders.h"

namespace {

constexpr const char* kWhere = "zem/apu/apusim/elf";
constexpr uint32_t kHeaderBytes = 52;
constexpr uint32_t kSectionBytes = 40;
constexpr uint32_t kProgramBytes = 32;
constexpr uint32_t kSymbolBytes = 16;
constexpr uint32_t kProgBits = 1;
constexpr uint32_t kSymTab = 2;
constexpr uint32_t kStrTab = 3;

// The kept symbol table of the last section-loaded image.
std::vector<uint8_t> g_symbols;
// Counts entries, not bytes: g_symbols holds 16 bytes for each.
uint32_t g_symbol_count = 0;
std::vector<char> g_symbol_names;

// Compares a name in a string table without reading past its end. The name and its NUL must both
// fit: ".text" needs 6 bytes, so offset 5 in a 10-byte table fails. The offset is tested first
// because the subtraction is unsigned.
bool NameIs(const uint8_t* table, uint64_t table_size, uint32_t offset, const char* want) {
  const uint64_t length = std::strlen(want);
  if (offset >= table_size || table_size - offset < length + 1) return false;
  return std::memcmp(table + offset, want, length) == 0 && table[offset + length] == 0;
}

// Where a section's bytes go: the local store, or the capture image.
struct Sink {
  // In mode 1 the image buffer and its size must be set before base() or limit() is used; in mode
  // 0 the target's local store is used instead.
  SPU_LoadTarget* target;
  SPU_LoadImage* image;
  int mode;
  uint8_t* base() const { return mode == 1 ? image->image : target->ls; }
  uint32_t limit() const { return mode == 1 ? image->image_size : target->ls_size; }
};

// Copies one section; `tag` numbers the fatal errors of its kind.
bool LoadSection(const spu_image::File& file, const Sink& sink, int tag, uint32_t offset, uint32_t addr,
                 uint32_t size, uint32_t kind) {
  // The tests go from the file to the destination, and nothing is copied until the last has
  // passed. An offset equal to the file size passes this one and is left to the read test below.
  if (offset > file.size()) {
    FATAL_ERROR(kWhere, __LINE__, "%d: ELF : seek file error\n", tag);
    return false;
  }
  if (!file.Has(offset, size)) {
    FATAL_ERROR(kWhere, __LINE__, "%d: ELF : read file error (expected %d bytes)\n", tag, static_cast<int>(size));
    return false;
  }
  // The 64-bit sum keeps an address near 0xFFFFFFFF from wrapping round to a small end that would
  // pass.
  if (static_cast<uint64_t>(addr) + size > sink.limit()) {
    FATAL_ERROR(kWhere, __LINE__, "%d: ELF : section exceeded LS size\n", tag);
    return false;
  }
  std::memcpy(sink.base() + addr, file.At(offset), size);
  // A capture also records the range, so that the reader of the image can tell which parts of the
  // buffer were loaded.
  if (sink.mode == 1 && !spu_image::AddCaptured(sink.image, addr, size, kind)) {
    FATAL_ERROR(kWhere, __LINE__, "Memory allocation failed in elf loader.\n");
    return false;
  }
  return true;
}

}  // namespace

// The pointer leads into the kept vector and is good until the next load that brings a symbol
// table. With no symbols it is null.
const uint8_t* SPU_KeptSymbols(uint32_t* count) {
  *count = g_symbol_count;
  return g_symbols.empty() ? nullptr : g_symbols.data();
}

// The size includes the NUL added behind the table; the pointer lasts until another string table
// is kept.
const char* SPU_KeptSymbolNames(uint32_t* size) {
  *size = static_cast<uint32_t>(g_symbol_names.size());
  return g_symbol_names.empty() ? nullptr : g_symbol_names.data();
}

// Works in two stages: it finds the section-name table, then walks the section headers once and
// picks sections by type and name. It returns 0 or -1. The start address is that of .text, not the
// entry field of the ELF header. Symbol and string tables are kept in both modes, and sections
// copied before a failure stay copied.
int SPU_ReadELFSections(const char* path, SPU_LoadTarget* target, SPU_LoadImage* image, int mode) {
  spu_image::File file;
  if (!file.Open(path)) {
    MESSAGE("simulate what?  can't find file: %s\n", path);
    return -1;
  }
  if (!file.Has(0, kHeaderBytes)) {
    MESSAGE("Could not read %s, rc_read = %d.\n", path, static_cast<int>(file.size()));
    return -1;
  }
  const uint32_t e_phoff = guest::ld32(file.At(28));
  const uint32_t e_shoff = guest::ld32(file.At(32));
  const uint16_t e_shnum = guest::ld16(file.At(48));
  const uint16_t e_shstrndx = guest::ld16(file.At(50));
  if (e_phoff > file.size()) {
    MESSAGE("Could not fseek to %s's program offset, offset = 0x%x.\n", path, e_phoff);
    return -1;
  }
  // One program header has to be present, although none of its fields is used: loading goes by
  // sections.
  if (!file.Has(e_phoff, kProgramBytes)) {
    MESSAGE("Could not read %s's program header, rc_read = %d.\n", path,
            static_cast<int>(file.Available(e_phoff, kProgramBytes)));
    return -1;
  }
  // This also turns away a file with no sections, since index 0 is not below a count of 0.
  if (e_shstrndx >= e_shnum) {
    MESSAGE("string table index is > num of sections\n");
    return -1;
  }
  MESSAGE("string table index is section %d\n", e_shstrndx);
  // The widening cast keeps the header's offset from wrapping when e_shoff is near the top of the
  // 32-bit range.
  const uint64_t names_header = e_shoff + static_cast<uint64_t>(kSectionBytes) * e_shstrndx;
  if (names_header > file.size()) {
    MESSAGE("error seeking to string table\n");
    return -1;
  }
  if (!file.Has(names_header, kSectionBytes)) {
    MESSAGE("failed to read in the section header for the string table\n");
    return -1;
  }
  const uint32_t names_offset = guest::ld32(file.At(names_header + 16));
  const uint32_t names_size = guest::ld32(file.At(names_header + 20));
  MESSAGE("string table at %d\n", static_cast<int>(names_offset));
  // The whole name table is checked once here; after that NameIs needs only names_size to stay
  // inside it.
  if (!file.Has(names_offset, names_size)) {
    FATAL_ERROR(kWhere, __LINE__, "Error reading string table.\n");
    return -1;
  }
  const uint8_t* names = file.At(names_offset);

  // The buffer and its size must be set before the walk, because the sink reads its base and limit
  // from the image. The bytes between sections stay zero from calloc.
  if (mode == 1) {
    image->image = static_cast<uint8_t*>(std::calloc(SPU_ELF_CAPTURE_BYTES, 1));
    if (!image->image) {
      FATAL_ERROR(kWhere, __LINE__, "Memory allocation failed in elf loader.\n");
      return -1;
    }
    image->image_size = SPU_ELF_CAPTURE_BYTES;
  }
  const Sink sink{target, image, mode};

  for (uint32_t i = 0; i < e_shnum; ++i) {
    const uint64_t header = e_shoff + static_cast<uint64_t>(kSectionBytes) * i;
    // A header that starts past the end of the file ends the walk as a success, with what was
    // loaded so far. One that starts inside the file but is cut short is an error.
    if (header > file.size()) return 0;
    if (!file.Has(header, kSectionBytes)) {
      MESSAGE("Could not read %s's program section header, rc_read = %d.\n", path,
              static_cast<int>(file.Available(header, kSectionBytes)));
      return -1;
    }
    const uint8_t* h = file.At(header);
    const uint32_t sh_name = guest::ld32(h);
    const uint32_t sh_type = guest::ld32(h + 4);
    const uint32_t sh_addr = guest::ld32(h + 12);
    const uint32_t sh_offset = guest::ld32(h + 16);
    const uint32_t sh_size = guest::ld32(h + 20);
    const uint32_t sh_entsize = guest::ld32(h + 36);
    if (sh_type == kProgBits && NameIs(names, names_size, sh_name, ".data")) {
      MESSAGE("\tLoading .data section : addr 0x%x, size 0x%x\n", sh_addr, sh_size);
      // An empty .data is skipped without looking at its offset or address; an empty .text, below,
      // is fatal.
      if (sh_size > 0 && !LoadSection(file, sink, 1, sh_offset, sh_addr, sh_size, 1)) return -1;
    } else if (sh_type == kProgBits && NameIs(names, names_size, sh_name, ".text")) {
      if (sh_size == 0) {
        FATAL_ERROR(kWhere, __LINE__, "text section is empty!\n");
        return -1;
      }
      // The start is set before the bytes are copied, so it can change even when the load then
      // fails. SPU_LoadELFSections copies it to the SPU only on success. If there are several
      // .text sections, the last one sets it.
      if (mode == 0) target->pc = sh_addr;
      if (mode == 1) image->entry = sh_addr;
      MESSAGE("inst_num = %d, \tLoading .text section : addr 0x%x, size 0x%x\n", static_cast<int>(sh_size / 4),
              sh_addr, sh_size);
      if (!LoadSection(file, sink, 2, sh_offset, sh_addr, sh_size, 0)) return -1;
    } else if (sh_type == kProgBits && NameIs(names, names_size, sh_name, ".got")) {
      MESSAGE("inst_num = %d, \tLoading .got section : addr %x, size %x\n", static_cast<int>(sh_size / 4), sh_addr,
              sh_size);
      // The .got is recorded as data, kind 1.
      if (sh_size > 0 && !LoadSection(file, sink, 3, sh_offset, sh_addr, sh_size, 1)) return -1;
    } else if (sh_type == kStrTab && i != e_shstrndx) {
      // The section-name table is no symbol-name table, wherever it lies.
      MESSAGE("\tString table : size %d\n", static_cast<int>(sh_size));
      if (sh_offset > file.size()) {
        FATAL_ERROR(kWhere, __LINE__, "4: ELF : seek file error\n");
        return -1;
      }
      if (!file.Has(sh_offset, sh_size)) {
        FATAL_ERROR(kWhere, __LINE__, "4: ELF : read file error (expected %d bytes)\n", static_cast<int>(sh_size));
        return -1;
      }
      // Each string table replaces the one before, so the last in header order is the one kept.
      g_symbol_names.assign(file.At(sh_offset), file.At(sh_offset) + sh_size);
      // Lookups read names as C strings: the table always ends in a NUL.
      g_symbol_names.push_back('\0');
    } else if (sh_type == kSymTab) {
      // An entry size of 0 is taken as 16, which also keeps the division below from dividing by
      // zero: 96 bytes then give 6 entries.
      const uint32_t entry = sh_entsize ? sh_entsize : kSymbolBytes;
      const uint32_t count = sh_size / entry;
      MESSAGE("\tSymbol table : entries %d\n", static_cast<int>(count));
      if (sh_offset > file.size()) {
        FATAL_ERROR(kWhere, __LINE__, "5: ELF : seek file error\n");
        return -1;
      }
      // Once the section lies whole in the file, each entry read below does too, since count *
      // entry is at most sh_size.
      if (!file.Has(sh_offset, sh_size)) {
        FATAL_ERROR(kWhere, __LINE__, "5: ELF : read file error (expected %d bytes)\n", static_cast<int>(sh_size));
        return -1;
      }
      // Entries are kept at 16-byte strides; a larger entry size keeps
      // only the first 16 bytes of each.
      g_symbols.clear();
      for (uint32_t k = 0; k < count; ++k) {
        const uint8_t* e = file.At(sh_offset + static_cast<uint64_t>(k) * entry);
        // An entry size of 12 copies 12 bytes and pads 4 zeros; one of 24 copies 16 and steps over
        // the other 8.
        const uint32_t n = entry < kSymbolBytes ? entry : kSymbolBytes;
        g_symbols.insert(g_symbols.end(), e, e + n);
        g_symbols.resize(g_symbols.size() + (kSymbolBytes - n), 0);
      }
      g_symbol_count = count;
    }
  }
  return 0;
}

int SPU_LoadELFSections(const char* path, APU_t* apu, SPU_LoadImage* image, int mode) {
  SPU_LoadTarget target = spu_image::TargetOf(apu);
  const int rc = SPU_ReadELFSections(path, &target, image, mode);
  // As in the COFF loader, the start is wrapped to the local store, aligned down to 4 bytes and
  // stored only after a complete load.
  if (rc == 0 && mode == 0) apu->pc = target.pc & apu->lslr & ~3u;
  return rc;
}
