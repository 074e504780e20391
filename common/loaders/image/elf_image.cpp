#include "common/loaders/image/elf_image.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "common/utils/debug_flags.h"
#include "common/utils/guest_endian.h"
#include "common/utils/sim_error.h"

namespace {

using ull = unsigned long long;

constexpr const char kBadSectionName[] = "BAD-SHR-TBL-STRING-INDEX";

// Section types 0 to 7 by name; any other is "UNKNOWN TYPE".
const char* const kSectionTypeNames[] = {"NULL", "PROGBITS", "SYMTAB", "STRTAB", "RELA", "HASH", "DYNAMIC", "NOTE"};

// Section flag words, in listing order.
struct FlagWord {
  uint64_t bits;
  const char* word;
};
const FlagWord kSectionFlagWords[] = {
    {0x1, "WRITABLE "},
    {0x2, "MEM-DURING-EXEC "},
    {0x4, "EXECUTABLE "},
    {0x10, "MIGHT-BE-MERGED "},
    {0x20, "STRINGS "},
    {0x40, "sh_info-CONTAINS-SHT-INDEX "},
    {0x80, "PRESERVER-ORDER-AFTER-COMBINING "},
    {0x100, "NON-STANDARD-OS-SPECIFIC "},
    {0x0FF00000, "OS-SPECIFIC "},
    {0xF0000000, "PROCESSOR-SPECIFIC "},
};

const char* SegmentTypeName(uint32_t type) {
  static const char* const names[] = {"PT_NULL", "PT_LOAD",  "PT_DYNAMIC", "PT_INTERP",
                                      "PT_NOTE", "PT_SHLIB", "PT_PHDR"};
  if (type < sizeof names / sizeof names[0]) return names[type];
  if (type == 0x70000000u) return "PT_LOPROC";
  if (type == 0x7FFFFFFFu) return "PT_HIPROC";
  return "UNKNOWN TYPE";
}

const char* SectionTypeName(uint32_t type) {
  return type < sizeof kSectionTypeNames / sizeof kSectionTypeNames[0] ? kSectionTypeNames[type] : "UNKNOWN TYPE";
}

#define LISTING(...)                                                                   \
  do {                                                                                 \
    if (DebugFlag_IsOn(flag)) DEBUG_MESSAGE(flag_name, nullptr, nullptr, __VA_ARGS__); \
  } while (0)

}  // namespace

ElfHeaderStatus ElfImage::ReadHeader() {
  header_ = ElfHeader{};
  // The low three bytes of the first big-endian word: "ELF" in bytes 1 to 3.
  if (size_ < 4 || (guest::ld32(bytes_) & 0xFFFFFF) != 0x454C46) return ELF_HEADER_NOT_ELF;
  if (size_ < 20) return ELF_HEADER_TRUNCATED;
  header_.e_machine = guest::ld16(bytes_ + 18);
  if (header_.e_machine == ELF_MACHINE_PPC64) {
    header_.is64 = 1;
  } else if (header_.e_machine != ELF_MACHINE_PPC) {
    return ELF_HEADER_BAD_MACHINE;
  }
  if (size_ < (header_.is64 ? ELF64_EHDR_SIZE : ELF32_EHDR_SIZE)) return ELF_HEADER_TRUNCATED;
  const char* p = bytes_;
  header_.ident_class = guest::ld8(p + 4);
  header_.ident_data = guest::ld8(p + 5);
  header_.ident_version = guest::ld8(p + 6);
  header_.e_type = guest::ld16(p + 16);
  header_.e_version = guest::ld32(p + 20);
  if (header_.is64) {
    header_.e_entry = guest::ld64(p + 24);
    header_.e_phoff = guest::ld64(p + 32);
    header_.e_shoff = guest::ld64(p + 40);
    header_.e_flags = guest::ld32(p + 48);
    header_.e_ehsize = guest::ld16(p + 52);
    header_.e_phentsize = guest::ld16(p + 54);
    header_.e_phnum = guest::ld16(p + 56);
    header_.e_shentsize = guest::ld16(p + 58);
    header_.e_shnum = guest::ld16(p + 60);
    header_.e_shstrndx = guest::ld16(p + 62);
  } else {
    header_.e_entry = guest::ld32(p + 24);
    header_.e_phoff = guest::ld32(p + 28);
    header_.e_shoff = guest::ld32(p + 32);
    header_.e_flags = guest::ld32(p + 36);
    header_.e_ehsize = guest::ld16(p + 40);
    header_.e_phentsize = guest::ld16(p + 42);
    header_.e_phnum = guest::ld16(p + 44);
    header_.e_shentsize = guest::ld16(p + 46);
    header_.e_shnum = guest::ld16(p + 48);
    header_.e_shstrndx = guest::ld16(p + 50);
  }
  return ELF_HEADER_OK;
}

bool ElfImage::SectionTableValid() const {
  if (header_.e_shnum == 0) return true;
  if (header_.e_shentsize < SectionHeaderSize()) return false;
  // At most 65535 entries of at most 65535 bytes: the product cannot wrap.
  return InFile(header_.e_shoff, static_cast<uint64_t>(header_.e_shnum) * header_.e_shentsize);
}

bool ElfImage::ProgramTableValid() const {
  if (header_.e_phnum == 0) return true;
  if (header_.is64 || header_.e_phentsize < ELF32_PHDR_SIZE) return false;
  return InFile(header_.e_phoff, static_cast<uint64_t>(header_.e_phnum) * header_.e_phentsize);
}

ElfSection ElfImage::Section(unsigned i) const {
  ElfSection s{};
  const char* p = bytes_ + header_.e_shoff + static_cast<uint64_t>(i) * header_.e_shentsize;
  s.name = guest::ld32(p + 0);
  s.type = guest::ld32(p + 4);
  if (header_.is64) {
    s.flags = guest::ld64(p + 8);
    s.addr = guest::ld64(p + 16);
    s.offset = guest::ld64(p + 24);
    s.size = guest::ld64(p + 32);
    s.link = guest::ld32(p + 40);
    s.info = guest::ld32(p + 44);
    s.addralign = guest::ld64(p + 48);
    s.entsize = guest::ld64(p + 56);
  } else {
    s.flags = guest::ld32(p + 8);
    s.addr = guest::ld32(p + 12);
    s.offset = guest::ld32(p + 16);
    s.size = guest::ld32(p + 20);
    s.link = guest::ld32(p + 24);
    s.info = guest::ld32(p + 28);
    s.addralign = guest::ld32(p + 32);
    s.entsize = guest::ld32(p + 36);
  }
  return s;
}

ElfSegment ElfImage::Segment(unsigned i) const {
  ElfSegment s{};
  const char* p = bytes_ + header_.e_phoff + static_cast<uint64_t>(i) * header_.e_phentsize;
  s.type = guest::ld32(p + 0);
  s.offset = guest::ld32(p + 4);
  s.vaddr = guest::ld32(p + 8);
  s.paddr = guest::ld32(p + 12);
  s.filesz = guest::ld32(p + 16);
  s.memsz = guest::ld32(p + 20);
  s.flags = guest::ld32(p + 24);
  s.align = guest::ld32(p + 28);
  return s;
}

const char* ElfImage::SectionName(const ElfSection& s) const {
  if (header_.e_shstrndx >= header_.e_shnum || !SectionTableValid()) return kBadSectionName;
  const ElfSection names = Section(header_.e_shstrndx);
  if (!SectionInFile(names) || s.name >= names.size) return kBadSectionName;
  const char* text = bytes_ + names.offset + s.name;
  // The name must end inside the table, or the listing would read past it.
  if (!std::memchr(text, '\0', names.size - s.name)) return kBadSectionName;
  return text;
}

// ---------------------------------------------------------------------------
// Listings.

void ElfListing_Header(int flag, const char* flag_name, const ElfImage& image) {
  if (!DebugFlag_IsOn(flag)) return;
  const ElfHeader& h = image.header();
  LISTING("%s", h.is64 ? "Loading a 64-bit Elf File" : "Loading a 32-bit Elf File");
  LISTING("Class:%02d    Data:%02d  Version:%02d", h.ident_class, h.ident_data, h.ident_version);
  LISTING("Type :%02d Machine:%02d  Version:%02d", h.e_type, h.e_machine, h.e_version);
  if (h.is64) {
    LISTING("Entry:0x%016llX Flags:%d Elf-Header Size:%d bytes", static_cast<ull>(h.e_entry),
            static_cast<int>(h.e_flags), h.e_ehsize);
  } else {
    LISTING("Entry:0x%08X Flags:%d Elf-Header Size:%d bytes", static_cast<unsigned>(h.e_entry),
            static_cast<int>(h.e_flags), h.e_ehsize);
  }
  LISTING("Section that contains the String Table : %d", h.e_shstrndx);
  if (h.is64) {
    LISTING("Program Header : (Offset:%lld,Entry-Size:%d,Entries:%d)", static_cast<long long>(h.e_phoff), h.e_phentsize,
            h.e_phnum);
    LISTING("Section Headers: (Offset:%lld,Entry-Size:%d,Entries:%d)", static_cast<long long>(h.e_shoff), h.e_shentsize,
            h.e_shnum);
  } else {
    LISTING("Program Headers : (Offset:%d,Entry-Size:%d,Entries:%d)", static_cast<int>(h.e_phoff), h.e_phentsize,
            h.e_phnum);
    LISTING("Section Headers: (Offset:%d,Entry-Size:%d,Entries:%d)", static_cast<int>(h.e_shoff), h.e_shentsize,
            h.e_shnum);
  }
}

void ElfListing_Segment(int flag, const char* flag_name, unsigned index, const ElfSegment& s) {
  if (!DebugFlag_IsOn(flag)) return;
  LISTING("Segment %d (Type:%02d %s)", static_cast<int>(index), static_cast<int>(s.type), SegmentTypeName(s.type));
  char line[160];
  std::snprintf(line, sizeof line, " Flags 0x%02X : ", s.flags);
  std::string text = line;
  if (s.flags & 0x1) text += "EXECUTE ";
  if (s.flags & 0x2) text += "WRITE ";
  if (s.flags & 0xF0000000u) {
    std::snprintf(line, sizeof line, "Processor specific program segment flags = 0x%X", s.flags & 0xF0000000u);
    text += line;
  }
  LISTING("%s", text.c_str());
}

void ElfListing_Section(int flag, const char* flag_name, const char* flag_tab, const ElfImage& image, unsigned index,
                        const ElfSection& s) {
  if (!DebugFlag_IsOn(flag)) return;
  const bool is64 = image.header().is64 != 0;
  LISTING("Section %d : %s (Type:%02d %s)", static_cast<int>(index), image.SectionName(s), static_cast<int>(s.type),
          SectionTypeName(s.type));
  char line[160];
  if (is64) {
    std::snprintf(line, sizeof line, " Flags 0x%02llX : ", static_cast<ull>(s.flags));
  } else {
    std::snprintf(line, sizeof line, " Flags 0x%02X : ", static_cast<unsigned>(s.flags));
  }
  std::string text = line;
  for (const FlagWord& w : kSectionFlagWords) {
    if (s.flags & w.bits) {
      text += flag_tab;
      text += w.word;
    }
  }
  LISTING("%s", text.c_str());
  if (is64) {
    LISTING(" Address 0x%016llX : File Offset %lld", static_cast<ull>(s.addr), static_cast<long long>(s.offset));
    LISTING(" Size %02lld : Link %02d : Info %d", static_cast<long long>(s.size), static_cast<int>(s.link),
            static_cast<int>(s.info));
  } else {
    LISTING(" Address 0x%08X : File Offset %d", static_cast<unsigned>(s.addr), static_cast<int>(s.offset));
    LISTING(" Size %02d : Link %02d : Info %d", static_cast<int>(s.size), static_cast<int>(s.link),
            static_cast<int>(s.info));
  }
  LISTING(" Addr Align %02d : Ent Size %02d", static_cast<int>(s.addralign), static_cast<int>(s.entsize));
}
