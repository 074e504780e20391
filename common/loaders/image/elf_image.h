// A bounds-checked view of a PowerPC ELF file held whole in a host buffer,
// shared by the ELF program loader and the object-file reader. Every
// multi-byte field is read as big-endian whatever the identification bytes
// say; the header layout (32-bit or 64-bit) is chosen by e_machine alone.
// Nothing here reads outside the buffer: every table and every section that
// a caller wants the bytes of is checked against the file's size first.
#pragma once

#include <cstdint>

constexpr uint16_t ELF_MACHINE_PPC = 20;    // 32-bit layout
constexpr uint16_t ELF_MACHINE_PPC64 = 21;  // 64-bit layout

constexpr uint32_t ELF_SHT_PROGBITS = 1;
constexpr uint32_t ELF_SHT_SYMTAB = 2;
constexpr uint32_t ELF_SHT_STRTAB = 3;
constexpr uint64_t ELF_SHF_ALLOC = 0x2;
constexpr uint32_t ELF_PT_LOAD = 1;

// Sizes of the records as the two layouts define them.
constexpr uint32_t ELF32_EHDR_SIZE = 52, ELF64_EHDR_SIZE = 64;
constexpr uint32_t ELF32_SHDR_SIZE = 40, ELF64_SHDR_SIZE = 64;
constexpr uint32_t ELF32_PHDR_SIZE = 32;

struct ElfHeader {
  int is64;  // from e_machine: 1 for 21, 0 for 20
  uint8_t ident_class, ident_data, ident_version;
  uint16_t e_type, e_machine;
  uint32_t e_version;
  uint64_t e_entry, e_phoff, e_shoff;
  uint32_t e_flags;
  uint16_t e_ehsize, e_phentsize, e_phnum, e_shentsize, e_shnum, e_shstrndx;
};

struct ElfSection {
  uint32_t name, type;
  uint64_t flags, addr, offset, size;
  uint32_t link, info;
  uint64_t addralign, entsize;
};

struct ElfSegment {
  uint32_t type, flags;
  uint64_t offset, vaddr, paddr, filesz, memsz, align;
};

// What reading the header found.
enum ElfHeaderStatus : int {
  ELF_HEADER_OK = 0,
  ELF_HEADER_NOT_ELF = 1,      // bytes 1 to 3 are not "ELF" (or the file is shorter than 4 bytes)
  ELF_HEADER_BAD_MACHINE = 2,  // e_machine neither 20 nor 21
  ELF_HEADER_TRUNCATED = 3,    // the file ends inside the ELF header
};

class ElfImage {
 public:
  ElfImage(const char* bytes, uint64_t size) : bytes_(bytes), size_(size) {}

  // Reads and checks the identification, e_machine and the header fields.
  ElfHeaderStatus ReadHeader();
  const ElfHeader& header() const { return header_; }
  // e_machine as read (also when it was refused); 0 when the file is too short.
  uint16_t machine() const { return header_.e_machine; }
  uint64_t size() const { return size_; }
  const char* bytes() const { return bytes_; }

  // True when [offset, offset + length) lies inside the file (no wrap).
  bool InFile(uint64_t offset, uint64_t length) const { return offset <= size_ && length <= size_ - offset; }

  // The section header table lies inside the file and its entries are large
  // enough for the layout (also true when there are no section headers).
  bool SectionTableValid() const;
  bool ProgramTableValid() const;
  uint32_t SectionHeaderSize() const { return header_.is64 ? ELF64_SHDR_SIZE : ELF32_SHDR_SIZE; }

  // Record i of a table that SectionTableValid / ProgramTableValid accepted.
  ElfSection Section(unsigned i) const;
  ElfSegment Segment(unsigned i) const;

  // The section's bytes lie inside the file.
  bool SectionInFile(const ElfSection& s) const { return InFile(s.offset, s.size); }

  // The name of section record s from the section-name table (e_shstrndx);
  // "BAD-SHR-TBL-STRING-INDEX" when the table is missing or the name does
  // not lie (terminated) inside it.
  const char* SectionName(const ElfSection& s) const;

 private:
  const char* bytes_;
  uint64_t size_;
  ElfHeader header_{};
};

// Debug listings of a file's headers, printed under a debug flag (the flag's
// index and its name). `flag_tab` precedes each section-flag word (the
// object-file reader's listing puts a tab there, the loader's nothing).
void ElfListing_Header(int flag, const char* flag_name, const ElfImage& image);
void ElfListing_Segment(int flag, const char* flag_name, unsigned index, const ElfSegment& s);
void ElfListing_Section(int flag, const char* flag_name, const char* flag_tab, const ElfImage& image, unsigned index,
                        const ElfSection& s);
