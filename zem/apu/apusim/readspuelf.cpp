// The SPU's ELF32 loader by program headers, in either byte order.
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "common/utils/guest_endian.h"
#include "common/utils/sim_error.h"
#include "zem/apu/apusim/spu_image_file.h"
#include "zem/apu/apusim/spu_loaders.h"

namespace {

constexpr const char* kWhere = "zem/apu/apusim/readspuelf";
constexpr uint32_t kHeaderBytes = 52;
constexpr uint32_t kSectionBytes = 40;
constexpr uint32_t kProgramBytes = 32;
constexpr uint32_t kLoadable = 1;

void Position(std::FILE* stream, int line) { std::fprintf(stream, "%s:%d: ", kWhere, line); }

// A line with the source position on standard output.
void Report(int line, const char* text) {
  Position(stdout, line);
  std::fprintf(stdout, "%s\n", text);
  std::fflush(stdout);
}

void ReportPath(int line, const char* path, const char* text) {
  Position(stdout, line);
  std::fprintf(stdout, "%s: %s\n", path, text);
  std::fflush(stdout);
}

// The system's reason on standard error.
void ReportSystem(int line, const char* path, int error) {
  std::fflush(stdout);
  Position(stderr, line);
  std::fprintf(stderr, "%s: %s\n", path, std::strerror(error));
}

struct Fields {
  const spu_image::File& file;
  bool little;
  uint16_t u16(uint64_t at) const { return little ? guest::ld16le(file.At(at)) : guest::ld16(file.At(at)); }
  uint32_t u32(uint64_t at) const { return little ? guest::ld32le(file.At(at)) : guest::ld32(file.At(at)); }
};

// A name at `offset` of the name table equal to `want`, within the table.
bool NameIs(const uint8_t* table, uint64_t table_size, uint32_t offset, const char* want) {
  const uint64_t length = std::strlen(want);
  if (offset >= table_size || table_size - offset < length + 1) return false;
  return std::memcmp(table + offset, want, length) == 0 && table[offset + length] == 0;
}

}  // namespace

int SPU_ReadELFSegments(const char* path, SPU_LoadTarget* target) {
  spu_image::File file;
  if (!file.Open(path)) {
    ReportSystem(__LINE__, path, errno);
    return 1;
  }
  if (!file.Has(0, kHeaderBytes)) {
    Report(__LINE__, "ELF read error");
    return 1;
  }
  const uint8_t* ident = file.At(0);
  if (ident[0] != 0x7F || ident[1] != 'E' || ident[2] != 'L' || ident[3] != 'F') {
    Report(__LINE__, "Invalid ELF file");
    return 1;
  }
  const Fields f{file, ident[5] == 1};
  const uint32_t e_entry = f.u32(24);
  const uint32_t e_phoff = f.u32(28);
  const uint32_t e_shoff = f.u32(32);
  const uint16_t e_phentsize = f.u16(42);
  const uint16_t e_phnum = f.u16(44);
  const uint16_t e_shnum = f.u16(48);
  const uint16_t e_shstrndx = f.u16(50);

  // Section addresses by name, through the section-name table. An image
  // without a usable name table names no section.
  if (e_shnum > 0) {
    if (e_shstrndx >= e_shnum) {
      Report(__LINE__, "string table index is > num of sections");
    } else {
      const uint64_t names_header = e_shoff + static_cast<uint64_t>(kSectionBytes) * e_shstrndx;
      if (!file.Has(names_header, kSectionBytes)) {
        ReportPath(__LINE__, path, "ELF read error");
        return 1;
      }
      const uint32_t names_offset = f.u32(names_header + 16);
      const uint32_t names_size = f.u32(names_header + 20);
      if (!file.Has(names_offset, names_size)) {
        ReportPath(__LINE__, path, "ELF read error");
        return 1;
      }
      const uint8_t* names = file.At(names_offset);
      for (uint32_t i = 0; i < e_shnum; ++i) {
        const uint64_t header = e_shoff + static_cast<uint64_t>(kSectionBytes) * i;
        if (!file.Has(header, kSectionBytes)) {
          ReportPath(__LINE__, path, "ELF read error");
          return 1;
        }
        const uint32_t name = f.u32(header);
        const uint32_t addr = target->load_base + f.u32(header + 12);
        if (NameIs(names, names_size, name, ".text")) target->text_addr = addr;
        if (NameIs(names, names_size, name, ".data")) target->data_addr = addr;
        if (NameIs(names, names_size, name, ".bss")) target->bss_addr = addr;
      }
    }
  }

  if (!file.Has(e_phoff, static_cast<uint64_t>(kProgramBytes) * e_phnum)) {
    ReportPath(__LINE__, path, "ELF read error");
    return 1;
  }
  if (e_phentsize != kProgramBytes) {
    Position(stdout, __LINE__);
    std::fprintf(stdout, "Warning: contact me with \"%s\".\n", path);
    std::fflush(stdout);
  }
  for (uint32_t i = 0; i < e_phnum; ++i) {
    const uint64_t header = e_phoff + static_cast<uint64_t>(kProgramBytes) * i;
    if (f.u32(header) != kLoadable) continue;
    const uint32_t p_offset = f.u32(header + 4);
    const uint32_t p_vaddr = f.u32(header + 8);
    const uint32_t p_filesz = f.u32(header + 16);
    const uint32_t p_memsz = f.u32(header + 20);
    const uint64_t vaddr = static_cast<uint64_t>(target->load_base) + p_vaddr;
    MESSAGE("phdr[%d] p_vaddr=0x%x, p_memsz=0x%x, p_offset=0x%x, p_filesz=0x%x\n", static_cast<int>(i),
            static_cast<uint32_t>(vaddr), p_memsz, p_offset, p_filesz);
    if (p_filesz == 0) {
      Report(__LINE__, "skipped (p_filesz=0)");
      continue;
    }
    // The copy covers p_filesz bytes, the segment p_memsz: both must fit.
    if (vaddr + p_memsz > target->ls_size || vaddr + p_filesz > target->ls_size) {
      Report(__LINE__, "ELF segment exceeded LS size");
      return 1;
    }
    if (!file.Has(p_offset, p_filesz)) {
      ReportPath(__LINE__, path, "ELF read error");
      return 1;
    }
    std::memcpy(target->ls + vaddr, file.At(p_offset), p_filesz);
    if (p_memsz > p_filesz) std::memset(target->ls + vaddr + p_filesz, 0, p_memsz - p_filesz);
  }
  target->pc = target->load_base + e_entry;
  MESSAGE("Entry address: 0x%x\n", target->pc);
  return 0;
}

int readspuelf(const char* path, APU_t* apu) {
  SPU_LoadTarget target = spu_image::TargetOf(apu);
  const int rc = SPU_ReadELFSegments(path, &target);
  apu->text_addr = target.text_addr;
  apu->data_addr = target.data_addr;
  apu->bss_addr = target.bss_addr;
  if (rc == 0) apu->pc = target.pc & apu->lslr & ~3u;
  return rc;
}
