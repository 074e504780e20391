// The XCOFF loader: file layout, placement, relocation, symbols, the
// program's start and the section dumps.
#include "common/loaders/loader/xcoff_loader.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "common/caches/cache_access.h"
#include "common/loaders/loader/elf_loader.h"
#include "common/machines/machine/generic_machine.h"
#include "common/mmdevice/maps/memory_map.h"
#include "common/processor/core/interrupts/exceptions.h"
#include "common/processor/core/registers/msr.h"
#include "common/processor/core/processor.h"
#include "common/processor/core/registers/spr.h"
#include "common/utils/debug_flags.h"
#include "common/utils/sim_error.h"
#include "common/utils/tracked_alloc.h"

namespace {

using ull = unsigned long long;

constexpr uint64_t kNone = ~0ull;
constexpr uint64_t kPage = 4096;
constexpr uint64_t kDefaultLoadAddress = 0x10000;
constexpr uint32_t kTextFlags = 0x20, kDataFlags = 0x40, kBssFlags = 0x80;
constexpr uint64_t kSymbolSize = 18;
constexpr uint64_t kMSR64 = 0x9000000000001000ull;  // SF, HV, ME
constexpr uint64_t kMSR32 = 0x1000000000001000ull;  // HV, ME
constexpr uint64_t kDumpLimit = 4096;

const char* const kKindNames[XCOFF_KINDS] = {".text", ".data", ".bss"};

#define XCOFF_ON() DebugFlag_IsOn(DEBUG_XCOFF_LOADER)
#define XCOFF_TRACE(...)                                                                   \
  do {                                                                                     \
    if (XCOFF_ON()) DEBUG_MESSAGE("XCOFF_LOADER", nullptr, nullptr, __VA_ARGS__);          \
  } while (0)
#define GPR_TRACE(thread, ...)                                                             \
  do {                                                                                     \
    if (DebugFlag_IsOn(DEBUG_GPR)) DEBUG_MESSAGE("GPR", nullptr, (thread), __VA_ARGS__);   \
  } while (0)

uint64_t RoundUp(uint64_t v, uint64_t to) { return (v + to - 1) / to * to; }

// ---------------------------------------------------------------------------
// The invop table.

struct InvopRow {
  const char* name;
  uint32_t code;
};
const InvopRow kInvops[] = {
    {"*mainret*", XCOFF_INVOP_MAINRET}, {".exit", XCOFF_INVOP_EXIT},         {".printf", XCOFF_INVOP_PRINTF},
    {".sprintf", XCOFF_INVOP_SPRINTF},  {".snprintf", XCOFF_INVOP_SNPRINTF}, {".malloc", XCOFF_INVOP_MALLOC},
    {".calloc", XCOFF_INVOP_CALLOC},    {".free", XCOFF_INVOP_FREE},         {"*invalid*", XCOFF_INVOP_INVALID},
};

const InvopRow& InvopFor(const char* name) {
  for (const InvopRow& row : kInvops)
    if (std::strcmp(row.name, name) == 0 && row.code != XCOFF_INVOP_MAINRET) return row;
  return kInvops[sizeof kInvops / sizeof kInvops[0] - 1];
}

// ---------------------------------------------------------------------------
// The file, read byte by byte as big-endian with every range checked.

struct File {
  const unsigned char* bytes = nullptr;
  uint64_t length = 0;
  bool Fits(uint64_t offset, uint64_t size) const { return offset <= length && size <= length - offset; }
  uint64_t U(uint64_t at, unsigned n) const {
    uint64_t v = 0;
    for (unsigned i = 0; i < n; i++) v = (v << 8) | bytes[at + i];
    return v;
  }
};

// The mapping of the file, unmapped on every return that has not done so.
struct Mapping {
  void* address = MAP_FAILED;
  size_t length = 0;
  Mapping() = default;
  Mapping(const Mapping&) = delete;
  Mapping& operator=(const Mapping&) = delete;
  bool Unmap() {
    if (address == MAP_FAILED) return true;
    const int rc = munmap(address, length);
    address = MAP_FAILED;
    return rc == 0;
  }
  ~Mapping() { Unmap(); }
};

struct SectionHeader {
  uint64_t vaddr, size, scnptr, relptr, nreloc;
  uint32_t flags;
};

int KindOf(uint32_t flags) {
  switch (flags) {
    case kTextFlags:
      return XCOFF_TEXT;
    case kDataFlags:
      return XCOFF_DATA;
    case kBssFlags:
      return XCOFF_BSS;
    default:
      return -1;
  }
}

// The layout of one file: header fields and where the tables lie.
struct Layout {
  File file;
  bool is64 = false;
  unsigned sections = 0;
  uint64_t aux_size = 0;
  uint64_t symptr = 0;
  uint64_t nsyms = 0;
  uint64_t strings = 0;       // offset of the string table
  uint64_t strings_size = 0;  // bytes from there to the end of the file
  uint64_t header_size() const { return is64 ? 24 : 20; }
  uint64_t section_header_size() const { return is64 ? 72 : 40; }
  uint64_t reloc_size() const { return is64 ? 14 : 10; }

  SectionHeader Section(unsigned i) const {
    const uint64_t h = header_size() + aux_size + i * section_header_size();
    SectionHeader s;
    if (is64) {
      s.vaddr = file.U(h + 16, 8);
      s.size = file.U(h + 24, 8);
      s.scnptr = file.U(h + 32, 8);
      s.relptr = file.U(h + 40, 8);
      s.nreloc = file.U(h + 56, 4);
      s.flags = static_cast<uint32_t>(file.U(h + 64, 4));
    } else {
      s.vaddr = file.U(h + 12, 4);
      s.size = file.U(h + 16, 4);
      s.scnptr = file.U(h + 20, 4);
      s.relptr = file.U(h + 24, 4);
      s.nreloc = file.U(h + 32, 2);
      s.flags = static_cast<uint32_t>(file.U(h + 36, 4));
    }
    return s;
  }

  // The text at a string-table offset, or none when it does not end inside
  // the table.
  const char* String(uint64_t offset) const {
    if (offset >= strings_size) return nullptr;
    const char* p = reinterpret_cast<const char*>(file.bytes + strings + offset);
    return std::memchr(p, '\0', strings_size - offset) ? p : nullptr;
  }
};

// Why a file is refused, or none; reads the header fields into the layout.
const char* CheckLayout(Layout* l) {
  const File& f = l->file;
  if (!f.Fits(0, l->header_size())) return "it ends inside its file header";
  l->sections = static_cast<unsigned>(f.U(2, 2));
  l->aux_size = f.U(16, 2);
  l->symptr = l->is64 ? f.U(8, 8) : f.U(8, 4);
  l->nsyms = l->is64 ? f.U(20, 4) : f.U(12, 4);
  if (!f.Fits(l->header_size(), l->aux_size)) return "its auxiliary header lies beyond the end of the file";
  if (l->aux_size && l->aux_size < (l->is64 ? 88u : 34u)) return "its auxiliary header is too short";
  if (!f.Fits(l->header_size() + l->aux_size, static_cast<uint64_t>(l->sections) * l->section_header_size()))
    return "its section headers lie beyond the end of the file";
  if (l->nsyms && !f.Fits(l->symptr, l->nsyms * kSymbolSize)) return "its symbol table lies beyond the end of the file";
  l->strings = l->nsyms ? l->symptr + l->nsyms * kSymbolSize : f.length;
  l->strings_size = f.length - l->strings;
  for (unsigned i = 0; i < l->sections; i++) {
    const SectionHeader s = l->Section(i);
    const int kind = KindOf(s.flags);
    if (kind < 0) continue;
    if (kind != XCOFF_BSS && !f.Fits(s.scnptr, s.size)) return "a section lies beyond the end of the file";
    if (s.nreloc && !f.Fits(s.relptr, s.nreloc * l->reloc_size()))
      return "a relocation table lies beyond the end of the file";
  }
  // Every symbol's auxiliary entries lie inside the table.
  for (uint64_t i = 0; i < l->nsyms;) {
    const uint64_t e = l->symptr + i * kSymbolSize;
    const uint64_t aux = f.U(e + 17, 1);
    if (i + aux >= l->nsyms) return "a symbol's auxiliary entries run past the symbol table";
    i += 1 + aux;
  }
  return nullptr;
}

// ---------------------------------------------------------------------------
// Symbols.

enum class Read { Kept, Skipped, End, Damaged };

struct SymbolRead {
  Read what = Read::End;
  uint64_t steps = 0;  // 1 + the auxiliary count
  XcoffSymbol s{};
  std::string name;
  std::string file_name;
};

void DecodeCsect(const Layout& l, uint64_t a, XcoffSymbol* s) {
  s->section_length = l.is64 ? (l.file.U(a + 12, 4) << 32) | l.file.U(a, 4) : l.file.U(a, 4);
  const uint8_t t = static_cast<uint8_t>(l.file.U(a + 10, 1));
  s->alignment = t >> 3;
  s->symbol_type = t & 7;
  s->mapping_class = static_cast<uint8_t>(l.file.U(a + 11, 1));
}

SymbolRead Xcoff_ReadSymbol(const Layout& l, int64_t index) {
  SymbolRead r;
  if (index < 0 || static_cast<uint64_t>(index) >= l.nsyms) return r;
  const File& f = l.file;
  const uint64_t e = l.symptr + static_cast<uint64_t>(index) * kSymbolSize;
  const uint8_t sclass = static_cast<uint8_t>(f.U(e + 16, 1));
  const uint8_t naux = static_cast<uint8_t>(f.U(e + 17, 1));
  r.steps = 1u + naux;
  // A relocation's index may name an auxiliary entry, whose count byte is
  // anything: its entries must still lie inside the table.
  if (static_cast<uint64_t>(index) + naux >= l.nsyms) return SymbolRead{};
  const bool kept = l.is64 ? (sclass == 2 || sclass == 3 || sclass == 100 || sclass == 101 || sclass == 107)
                           : (sclass == 2 || sclass == 107 || sclass == 100 || sclass == 101);
  if (!kept) {
    r.what = Read::Skipped;
    return r;
  }
  XcoffSymbol& s = r.s;
  s.index = static_cast<int32_t>(index);
  s.storage_class = sclass;
  s.aux_count = naux;
  s.section = static_cast<int16_t>(f.U(e + 12, 2));
  s.type = static_cast<uint16_t>(f.U(e + 14, 2));
  s.defined = s.section != 0;
  // A 64-bit entry's name is always in the string table, at the offset
  // after its value; a 32-bit entry's is there when its first word is 0
  // (the offset in the second), else in place in its first 8 bytes.
  s.value = l.is64 ? f.U(e, 8) : f.U(e + 8, 4);
  if (l.is64 || f.U(e, 4) == 0) {
    const char* name = l.String(f.U(l.is64 ? e + 8 : e + 4, 4));
    if (!name) {
      r.what = Read::Damaged;
      return r;
    }
    r.name = name;
  } else {
    const char* in_place = reinterpret_cast<const char*>(f.bytes + e);
    r.name.assign(in_place, strnlen(in_place, 8));
  }
  const uint64_t aux0 = e + kSymbolSize;
  if (l.is64) {
    for (unsigned k = 0; k < naux; k++) {
      const uint64_t a = aux0 + k * kSymbolSize;
      switch (f.U(a + 17, 1)) {
        case 251:
          DecodeCsect(l, a, &s);
          break;
        case 252: {
          const char* file = l.String(f.U(a + 4, 4));
          if (!file) {
            r.what = Read::Damaged;
            return r;
          }
          r.file_name = file;
          break;
        }
        case 253:
          s.line = static_cast<uint32_t>(f.U(a, 4));
          break;
        case 254:
          s.line_pointer = f.U(a, 8);
          s.function_size = static_cast<uint32_t>(f.U(a + 8, 4));
          s.end_index = static_cast<uint32_t>(f.U(a + 12, 4));
          break;
        case 255:
          s.exception_pointer = f.U(a, 8);
          break;
        default:
          return SymbolRead{};
      }
    }
  } else if (sclass == 2 || sclass == 107) {
    if (naux != 1 && naux != 2) return SymbolRead{};
    if (naux == 2) {
      s.exception_pointer = f.U(aux0, 4);
      s.function_size = static_cast<uint32_t>(f.U(aux0 + 4, 4));
      s.line_pointer = f.U(aux0 + 8, 4);
      s.end_index = static_cast<uint32_t>(f.U(aux0 + 12, 4));
    }
    DecodeCsect(l, aux0 + (naux - 1) * kSymbolSize, &s);
  } else if (naux >= 1) {
    s.line = static_cast<uint32_t>(f.U(aux0 + 4, 2));
  }
  r.what = Read::Kept;
  return r;
}

// ---------------------------------------------------------------------------
// Memory.

struct Loader {
  ThreadState* thread;
  MemoryClient* client;
  XcoffImage* image;
  Layout l;
  uint64_t displacement[XCOFF_KINDS] = {0, 0, 0};

  uint64_t ReadWord(uint64_t address, int bytes) const {
    unsigned char b[8] = {};
    PA_copy_buffer_directly_from(client, address, b, bytes, 0);
    uint64_t v = 0;
    for (int i = 0; i < bytes; i++) v = (v << 8) | b[i];
    return v;
  }
  void WriteWord(uint64_t address, uint64_t value, int bytes) const {
    unsigned char b[8];
    for (int i = 0; i < bytes; i++) b[i] = static_cast<unsigned char>(value >> (8 * (bytes - 1 - i)));
    Cache_dcbf_range(thread->machine, address, static_cast<uint64_t>(bytes));
    PA_copy_buffer_directly_to(client, address, b, bytes, 0);
  }
  uint64_t Displacement(int section) const {
    return section >= 1 && section <= XCOFF_KINDS ? displacement[section - 1] : 0;
  }
};

void Refuse(const char* file_name, const char* why) { MESSAGE("LOAD XCOFF : %s is damaged: %s\n", file_name, why); }

void LoadSection(Loader& ld, int kind, const SectionHeader& s, uint64_t address) {
  Cache_dcbf_range(ld.thread->machine, address, s.size);
  if (kind == XCOFF_BSS) {
    for (uint64_t done = 0; done < s.size;) {
      const uint64_t n = s.size - done < 0x40000000u ? s.size - done : 0x40000000u;
      MemMap_ClearMemory(ld.client, address + done, static_cast<uint32_t>(n), 0);
      done += n;
    }
  } else {
    PA_copy_buffer_directly_to(ld.client, address, ld.l.file.bytes + s.scnptr, static_cast<int64_t>(s.size), 0);
  }
  XcoffSection& e = ld.image->sections[kind];
  e.address = address;
  e.vaddr = s.vaddr;
  e.size = s.size;
}

// Relocates every loaded section's entries; false when an entry's field
// lies outside its section.
bool Relocate(Loader& ld) {
  const Layout& l = ld.l;
  const bool is64 = l.is64;
  for (unsigned i = 0; i < l.sections; i++) {
    const SectionHeader s = l.Section(i);
    const int kind = KindOf(s.flags);
    if (kind < 0) continue;
    const XcoffSection& placed = ld.image->sections[kind];
    const uint64_t own = placed.address - s.vaddr;
    for (uint64_t k = 0; k < s.nreloc; k++) {
      const uint64_t r = s.relptr + k * l.reloc_size();
      const uint64_t r_vaddr = is64 ? l.file.U(r, 8) : l.file.U(r, 4);
      const int64_t symndx = static_cast<int64_t>(is64 ? l.file.U(r + 8, 4) : l.file.U(r + 4, 4));
      const uint8_t rsize = static_cast<uint8_t>(l.file.U(r + (is64 ? 12 : 8), 1));
      const uint8_t rtype = static_cast<uint8_t>(l.file.U(r + (is64 ? 13 : 9), 1));
      if (rsize & 0x40) continue;
      if (rtype != 0 && rtype != 26) continue;
      const SymbolRead sym = Xcoff_ReadSymbol(l, symndx);
      if (sym.what == Read::Damaged) return false;
      if (sym.what != Read::Kept) continue;
      const unsigned field_bytes = rtype == 26 ? 4 : (is64 ? 8 : 4);
      // The field must lie inside the section it relocates.
      if (r_vaddr < s.vaddr || r_vaddr - s.vaddr > s.size || s.size - (r_vaddr - s.vaddr) < field_bytes) return false;
      const uint64_t field = r_vaddr + own;
      if (rtype == 0) {
        const unsigned bits = (rsize & 0x3F) + 1u;
        if (sym.s.section < 1 || sym.s.section > XCOFF_KINDS || bits != (is64 ? 64u : 32u)) continue;
        const uint64_t was = ld.ReadWord(field, static_cast<int>(field_bytes));
        uint64_t now = was + ld.Displacement(sym.s.section);
        if (!is64) now &= 0xFFFFFFFFull;
        ld.WriteWord(field, now, static_cast<int>(field_bytes));
        if (!is64)
          XCOFF_TRACE("  positive reloc #%d at 0x%llX, sym=%s, was 0x%.8X, now 0x%.8X", static_cast<int>(k),
                      static_cast<ull>(field), sym.name.c_str(), static_cast<unsigned>(was), static_cast<unsigned>(now));
      } else if (sym.s.section == 0) {
        const InvopRow& row = InvopFor(sym.name.c_str());
        XCOFF_TRACE("  Inserting invop for %s", row.name);
        ld.WriteWord(field, row.code, 4);
      }
    }
  }
  return true;
}

// Reads the table into the image's list; false for a damaged entry.
bool ReadSymbols(Loader& ld) {
  for (int64_t i = 0;;) {
    SymbolRead r = Xcoff_ReadSymbol(ld.l, i);
    if (r.what == Read::End) break;
    if (r.what == Read::Damaged) return false;
    if (r.what == Read::Kept) {
      auto* s = static_cast<XcoffSymbol*>(
          Tracked_Calloc(sizeof(XcoffSymbol), sizeof(XcoffSymbol), "XcoffSymbol", __FILE__, __LINE__));
      if (!s) return false;
      *s = r.s;
      s->name = Tracked_Strdup(r.name.c_str(), __FILE__, __LINE__);
      if (!r.file_name.empty()) s->file_name = Tracked_Strdup(r.file_name.c_str(), __FILE__, __LINE__);
      if (s->section == 0) {
        s->new_address = 0;
      } else if (s->section >= 1 && s->section <= XCOFF_KINDS) {
        s->new_address = s->value + ld.Displacement(s->section);
      } else {
        s->new_address = s->value;
      }
      s->next = ld.image->symbols;
      ld.image->symbols = s;
    }
    i += static_cast<int64_t>(r.steps);
  }
  if (XCOFF_ON()) {
    XCOFF_TRACE("---- symbol list ----------------");
    int n = 0;
    for (XcoffSymbol* s = ld.image->symbols; s; s = s->next, n++)
      XCOFF_TRACE("  [%d] %s (old 0x%llX, new 0x%llX) %s", n, s->name, static_cast<ull>(s->value),
                  static_cast<ull>(s->new_address), s->section == 0 ? "UNDEFINED" : "");
    XCOFF_TRACE("---------------------------------");
  }
  return true;
}

// ---------------------------------------------------------------------------
// Dumps.

void Xcoff_HexDump(MemoryClient* client, const char* title, uint64_t address, uint64_t length) {
  XCOFF_TRACE("%-24s addr 0x%llX      length 0x%llX", title, static_cast<ull>(address), static_cast<ull>(length));
  for (uint64_t row = 0; row < length; row += 16) {
    unsigned char b[16];
    const uint64_t n = length - row < 16 ? length - row : 16;
    PA_copy_buffer_directly_from(client, address + row, b, static_cast<int64_t>(n), 0);
    char text[64] = "";
    size_t at = 0;
    for (uint64_t i = 0; i < n; i++) {
      at += static_cast<size_t>(std::snprintf(text + at, sizeof text - at, "%.2X", b[i]));
      if (i % 4 == 3) text[at++] = ' ', text[at] = '\0';
    }
    XCOFF_TRACE("    %16llX  %s", static_cast<ull>(address + row), text);
  }
}

void Xcoff_DumpSection(MemoryClient* client, const XcoffImage* image, int kind) {
  const XcoffSection& s = image->sections[kind];
  if (s.size == 0) return;
  char title[32];
  std::snprintf(title, sizeof title, "  XCOFF %s section", kKindNames[kind]);
  Xcoff_HexDump(client, title, s.address, s.size < kDumpLimit ? s.size : kDumpLimit);
  if (s.size > kDumpLimit) XCOFF_TRACE("                ...");
}

void PrintSummary(const Loader& ld, const char* file_name) {
  if (!XCOFF_ON()) return;
  const XcoffImage* im = ld.image;
  const bool is64 = im->width == 64;
  if (im->raw) {
    XCOFF_TRACE("LOAD XCOFF : file %s raw load successful", file_name);
  } else {
    XCOFF_TRACE("LOAD XCOFF : file %s load successful", file_name);
  }
  const char* lines64[] = {"         .text at       0x%.16llX, len 0x%llX", "         .data at       0x%.16llX, len 0x%llX",
                           "         .bss  at       0x%.16llX, len 0x%llX"};
  for (int k = 0; k < XCOFF_KINDS; k++) {
    const XcoffSection& s = im->sections[k];
    if (k != XCOFF_TEXT && s.size == 0) continue;
    if (is64) {
      DEBUG_MESSAGE("XCOFF_LOADER", nullptr, nullptr, lines64[k], static_cast<ull>(s.address), static_cast<ull>(s.size));
    } else {
      static const char* const lines32[] = {"         .text at       0x%.8X, len 0x%llX",
                                            "         .data at       0x%.8X, len 0x%llX",
                                            "         .bss  at       0x%.8X, len 0x%llX"};
      DEBUG_MESSAGE("XCOFF_LOADER", nullptr, nullptr, lines32[k], static_cast<unsigned>(s.address),
                    static_cast<ull>(s.size));
    }
  }
  if (!im->raw) {
    if (is64) {
      XCOFF_TRACE("         TOC   at       0x%.16llX", static_cast<ull>(im->toc));
      XCOFF_TRACE("         stack at       0x%.16llX", static_cast<ull>(im->stack_top));
      XCOFF_TRACE("         first instr at 0x%.16llX", static_cast<ull>(im->first_instruction));
    } else {
      XCOFF_TRACE("         TOC   at       0x%.8X", static_cast<unsigned>(im->toc));
      XCOFF_TRACE("         stack at       0x%.8X", static_cast<unsigned>(im->stack_top));
      XCOFF_TRACE("         first instr at 0x%.8X", static_cast<unsigned>(im->first_instruction));
    }
  }
  Xcoff_DumpSection(ld.client, im, XCOFF_TEXT);
  if (!im->raw && im->stub_length) Xcoff_HexDump(ld.client, "  Additional code", im->stub_address, im->stub_length);
  Xcoff_DumpSection(ld.client, im, XCOFF_DATA);
  Xcoff_DumpSection(ld.client, im, XCOFF_BSS);
}

void FreeImage(void* record) {
  auto* image = static_cast<XcoffImage*>(record);
  if (!image) return;
  for (XcoffSymbol* s = image->symbols; s;) {
    XcoffSymbol* next = s->next;
    Tracked_Free(s->name, __FILE__, __LINE__);
    Tracked_Free(s->file_name, __FILE__, __LINE__);
    Tracked_Free(s, __FILE__, __LINE__);
    s = next;
  }
  Tracked_Free(image->file_name, __FILE__, __LINE__);
  Tracked_Free(image, __FILE__, __LINE__);
}

void SetGPR(ThreadState* t, int n, uint64_t value) {
  t->GPR[n].value = value;
  t->GPR[n].valid = 1;
}

}  // namespace

// ---------------------------------------------------------------------------

uint64_t Xcoff_ParseAddressWord(const char* word) {
  if (!word) return 0;
  const char* p = word;
  if (std::strlen(word) > 2 && word[0] == '0' && word[1] == 'x') p += 2;
  uint64_t v = 0;
  for (;; p++) {
    const char c = *p;
    unsigned d;
    if (c >= '0' && c <= '9') d = static_cast<unsigned>(c - '0');
    else if (c >= 'a' && c <= 'f') d = static_cast<unsigned>(c - 'a' + 10);
    else if (c >= 'A' && c <= 'F') d = static_cast<unsigned>(c - 'A' + 10);
    else break;
    v = (v << 4) | d;
  }
  return v;
}

XcoffSymbol* Xcoff_FindSymbol(XcoffImage* image, const char* name) {
  if (!image || !name) return nullptr;
  for (XcoffSymbol* s = image->symbols; s; s = s->next)
    if (s->storage_class != 107 && s->name && std::strcmp(s->name, name) == 0) return s;
  return nullptr;
}

XcoffImage* Xcoff_ThreadImage(ThreadState* thread) {
  if (!thread || thread->unknown_instruction != XcoffInvop_Dispatch) return nullptr;
  return static_cast<XcoffImage*>(thread->unknown_instruction_record);
}

int xcoff_load(ThreadState* thread, int raw, const char* file_name, const char* entry_name,
               const uint64_t addresses[XCOFF_KINDS], int relocate, int reset, int argc, const char* const argv[]) {
  if (!thread || !thread->machine || !thread->processor || !file_name) return 0;
  GenericMachine* machine = thread->machine;
  auto given = [addresses](unsigned i) { return addresses && i < XCOFF_KINDS && addresses[i] != kNone; };

  // Steps 1 and 2: the reset, and a new record on the thread.
  if (reset == 1) Reset_All_Processors(machine);
  if (thread->unknown_instruction_free && thread->unknown_instruction_record)
    thread->unknown_instruction_free(thread->unknown_instruction_record);
  auto* image =
      static_cast<XcoffImage*>(Tracked_Calloc(sizeof(XcoffImage), sizeof(XcoffImage), "XcoffImage", __FILE__, __LINE__));
  thread->unknown_instruction_record = image;
  thread->unknown_instruction_free = image ? FreeImage : nullptr;
  thread->unknown_instruction = image ? XcoffInvop_Dispatch : nullptr;
  if (!image) return 0;
  image->raw = raw ? 1 : 0;
  image->file_name = Tracked_Strdup(file_name, __FILE__, __LINE__);

  // Step 3: the file, mapped read-only.
  Mapping mapping;
  {
    const int fd = open(file_name, O_RDONLY);
    if (fd < 0) {
      MESSAGE("LOAD XCOFF : cannot open file %s\n", file_name);
      return 0;
    }
    struct stat st;
    if (fstat(fd, &st) != 0) {
      close(fd);
      MESSAGE("LOAD XCOFF : cannot stat file %s\n", file_name);
      return 0;
    }
    mapping.length = static_cast<size_t>(st.st_size);
    mapping.address = mapping.length ? mmap(nullptr, mapping.length, PROT_READ, MAP_PRIVATE, fd, 0) : MAP_FAILED;
    close(fd);
    if (mapping.address == MAP_FAILED) {
      MESSAGE("LOAD XCOFF : cannot mmap file %s\n", file_name);
      return 0;
    }
  }
  image->file = static_cast<const unsigned char*>(mapping.address);
  image->file_length = mapping.length;
  XCOFF_TRACE("%s mapped at <%p>, length 0x%llX", file_name, mapping.address, static_cast<ull>(mapping.length));

  Loader ld{thread, thread->memory_client, image, Layout{}};
  ld.l.file = File{image->file, image->file_length};
  const uint64_t memory_last = machine->memory_start + machine->memory_size - 1;

  // Step 4: the load address.
  uint64_t load_address = given(0) ? addresses[0] : kDefaultLoadAddress;
  if (!raw && !(machine->memory_start <= load_address && load_address < memory_last)) {
    MESSAGE("LOAD XCOFF : load address(0x%016llX) not within memory region(0x%016llX to 0x%016llX)\n",
            static_cast<ull>(load_address), static_cast<ull>(machine->memory_start), static_cast<ull>(memory_last));
    return 0;
  }

  // Step 5: the width and the entry of the auxiliary header.
  const uint64_t magic = ld.l.file.Fits(0, 2) ? ld.l.file.U(0, 2) : 0;
  if (magic != 0x01F7 && magic != 0x01DF) {
    MESSAGE("LOAD XCOFF : %s is not an XCOFF file\n", file_name);
    return 0;
  }
  ld.l.is64 = magic == 0x01F7;
  image->width = ld.l.is64 ? 64 : 32;
  if (const char* why = CheckLayout(&ld.l)) {
    Refuse(file_name, why);
    return 0;
  }
  const Layout& l = ld.l;
  if (l.aux_size) {
    const uint64_t a = l.header_size();
    image->entry = l.is64 ? l.file.U(a + 80, 8) : l.file.U(a + 16, 4);
    image->entry_section = static_cast<int32_t>(l.file.U(a + 32, 2));
    const uint64_t ones = l.is64 ? kNone : 0xFFFFFFFFull;
    image->entry_from_header = image->entry != 0 && image->entry != ones;
  }

  // Step 6 (or the raw placement): every section's address, first without
  // writing, so that a section that would not land in memory is refused
  // before anything is written.
  const bool keep_vaddr = l.is64 && !relocate;
  std::vector<uint64_t> placed(l.sections, 0);
  uint64_t running = raw ? 0 : load_address;
  uint64_t stub = 0;
  bool have_stub = false;
  for (unsigned i = 0; i < l.sections; i++) {
    const SectionHeader s = l.Section(i);
    const int kind = KindOf(s.flags);
    uint64_t address;
    if (raw) {
      if (given(i)) running = addresses[i];
      else if (keep_vaddr) running = s.vaddr;
      address = running;
      if (kind >= 0) running = address + s.size;
    } else {
      address = keep_vaddr ? s.vaddr : RoundUp(given(i) ? addresses[i] : running, kPage);
      running = address;
      if (kind == XCOFF_DATA || kind == XCOFF_BSS) {
        running = address + s.size;
      } else if (kind == XCOFF_TEXT) {
        stub = RoundUp(address + s.size, kPage);
        have_stub = true;
        running = stub + 4;
      }
    }
    placed[i] = address;
    if (kind >= 0 && !Loader_RangeMapped(ld.client, address, s.size)) {
      MESSAGE("LOAD XCOFF : %s: section %d (0x%016llX, 0x%llX bytes) does not fit in memory\n", file_name,
              static_cast<int>(i + 1), static_cast<ull>(address), static_cast<ull>(s.size));
      return 0;
    }
  }
  if (have_stub && !Loader_RangeMapped(ld.client, stub, 4)) {
    MESSAGE("LOAD XCOFF : %s: the return stub at 0x%016llX does not fit in memory\n", file_name,
            static_cast<ull>(stub));
    return 0;
  }

  // Step 7: the sections, and the return stub behind the text.
  for (unsigned i = 0; i < l.sections; i++) {
    const SectionHeader s = l.Section(i);
    const int kind = KindOf(s.flags);
    if (kind < 0) continue;
    LoadSection(ld, kind, s, placed[i]);
    if (kind == XCOFF_TEXT && !raw) {
      ld.WriteWord(stub, XCOFF_INVOP_MAINRET, 4);
      image->stub_address = stub;
      image->stub_length = 4;
    }
  }
  for (int k = 0; k < XCOFF_KINDS; k++) ld.displacement[k] = image->sections[k].address - image->sections[k].vaddr;

  // Step 8: relocation.
  if (!Relocate(ld)) {
    Refuse(file_name, "a relocation names a field outside its section or a damaged symbol");
    return 0;
  }

  if (raw) {
    if (!mapping.Unmap()) {
      MESSAGE("LOAD XCOFF : cannot munmap file %s\n", file_name);
      return 0;
    }
    image->file = nullptr;
    PrintSummary(ld, file_name);
    return 1;
  }

  // Step 9: the header's entry moves with its section.
  if (image->entry_from_header) {
    image->entry += ld.Displacement(image->entry_section);
    XCOFF_TRACE(l.is64 ? "  64-bit ep-in-header reloc to 0x%016llX" : "  32-bit ep-in-header reloc to 0x%016llX",
                static_cast<ull>(image->entry));
  }

  // Step 10: heap and stack.
  const uint64_t image_end = RoundUp(running, kPage);
  image->heap_base = image->heap_pointer = image_end;
  image->stack_top = (memory_last - kPage) & ~(kPage - 1);
  image->heap_size = image->stack_size = image->stack_top > image_end ? (image->stack_top - image_end) / 2 : 0;

  // Step 11: the symbols.
  if (!ReadSymbols(ld)) {
    Refuse(file_name, "a symbol's name lies outside the string table");
    return 0;
  }

  // Step 12: the program's arguments behind the image.
  const unsigned pointer = l.is64 ? 8 : 4;
  const uint64_t count = 1u + static_cast<uint64_t>(argc > 0 ? argc : 0);
  image->argc = count;
  image->argv = image->heap_pointer;
  image->heap_pointer += (count + 1) * pointer;
  for (uint64_t i = 0; i < count; i++) {
    const char* word = i == 0 ? file_name : (argv ? argv[i - 1] : nullptr);
    uint64_t slot = 0;
    if (word) {
      const uint64_t n = std::strlen(word) + 1;
      PA_copy_buffer_directly_to(ld.client, image->heap_pointer, word, static_cast<int64_t>(n), 0);
      slot = image->heap_pointer;
      image->heap_pointer += n;
    }
    ld.WriteWord(image->argv + i * pointer, slot, static_cast<int>(pointer));
  }
  ld.WriteWord(image->argv + count * pointer, 0, static_cast<int>(pointer));
  image->heap_pointer = RoundUp(image->heap_pointer, 16);

  // Step 13: the entry function.
  if (!image->entry_from_header) {
    XcoffSymbol* s = nullptr;
    if (entry_name) {
      s = Xcoff_FindSymbol(image, entry_name);
      if (!s) MESSAGE("LOAD XCOFF : cannot find \"%s\" entry point; trying \"main\"\n", entry_name);
    }
    if (!s) s = Xcoff_FindSymbol(image, "main");
    if (!s) {
      MESSAGE("LOAD XCOFF : cannot find \"main\" entry point\n");
      return 0;
    }
    image->entry = s->new_address;
  }

  // Step 14: the descriptor.
  if (l.is64) {
    image->first_instruction = ld.ReadWord(image->entry, 8);
    image->toc = ld.ReadWord(image->entry + 8, 8);
  } else {
    image->first_instruction = ld.ReadWord(image->entry, 4);
    image->toc = ld.ReadWord(image->entry + 4, 4);
  }

  // Step 15.
  if (!mapping.Unmap()) {
    MESSAGE("LOAD XCOFF : cannot munmap file %s\n", file_name);
    return 0;
  }
  image->file = nullptr;
  PrintSummary(ld, file_name);

  // Step 16: registers.
  Loader_SetStartPC(thread, image->first_instruction);
  SetGPR(thread, 1, image->stack_top);
  SetGPR(thread, 2, image->toc);
  SetGPR(thread, 3, image->argc);
  SetGPR(thread, 4, image->argv);
  uint64_t lr = image->stub_address;
  if (!(thread->MSR.value & MSR_SF)) lr &= 0xFFFFFFFFull;
  thread->LR.value = lr & Reg64_Mask(&thread->LR);
  thread->LR.valid = 1;
  GPR_TRACE(thread, "LR <- 0x%016llX", static_cast<ull>(thread->LR.value));

  // Step 17: the MSR.
  const uint64_t msr = (l.is64 ? kMSR64 : kMSR32) & Thread_MSR_Mask(thread);
  Write_MSR(thread, nullptr, msr, MSR_HERE);
  GPR_TRACE(thread, "MSR <- %s", MSR_To_String(nullptr, thread->MSR.value));

  // Steps 18 and 19.
  Machine_InitHIDs(machine);
  if (Sim_StandaloneApp) {
    Apply_HID6(thread->processor);
    Thread_Reset_MSR(thread);
  }
  Loader_ProcessorToRunState(thread->processor, "XCOFF Loader");
  Loader_FirstThreadToRunState(thread->processor, "XCOFF Loader");
  return 1;
}
