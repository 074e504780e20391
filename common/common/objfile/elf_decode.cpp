// The stab reader: the .stab debugging entries of a 32-bit big-endian ELF
// file turned into a function table and a line table sorted by address.
// Every offset, count and size read from the file is checked against the
// file before it is used.
#include <cstdio>
#include <cstring>
#include <vector>

#include "common/common/objfile/elf_decode.h"
#include "common/utils/guest_endian.h"
#include "common/utils/sim_error.h"
#include "common/utils/tracked_alloc.h"

namespace {

// Means "none" in a line number or function index, and marks a line entry as removed when stored
// as its address. Real addresses here come from 32-bit values, so marked entries sort after all of
// them.
constexpr uint64_t kNone = ~0ull;
constexpr uint8_t kStabFunction = 0x24;
constexpr uint8_t kStabSourceLine = 0x44;
constexpr uint8_t kStabSourceFile = 0x64;
constexpr uint8_t kStabIncludedFile = 0x84;
// An entry holds a string offset (4 bytes), type (1), other (1), desc (2) and value (4).
constexpr uint32_t kStabSize = 12;
constexpr uint32_t kSymbolSize = 16;
constexpr uint32_t kSectionHeaderSize = 40;
constexpr int32_t kFunctionGrowth = 1000;
constexpr int32_t kLineGrowth = 10000;
// The colon that ends a function's name is looked for in this many characters only; an entry whose
// colon lies further on is reported as unrecognized.
constexpr size_t kNameCopy = 200;

// The string data of one read, kept with the result for its name words.
struct ed_string_block {
  ed_string_block* next;
  uint64_t size;
  // The text runs on past the struct. Its one declared byte leaves room for the terminator that
  // KeepStrings adds.
  char text[1];
};

// The section header fields that the reader uses; flags, info and alignment are left out.
struct Section {
  uint32_t name, type, addr, offset, size, link, entsize;
};

// The whole file in memory, read once.
struct FileBytes {
  std::vector<uint8_t> bytes;
  // Subtracts rather than adds, so a huge offset or length cannot wrap round. In a 100-byte file,
  // offset 90 with length 20 fails because 20 exceeds the 10 bytes left.
  bool Fits(uint64_t offset, uint64_t length) const {
    return offset <= bytes.size() && length <= bytes.size() - offset;
  }
  // Neither reader checks its range; the caller must have shown with Fits that the bytes are
  // there.
  uint32_t U32(uint64_t at) const { return guest::ld32(bytes.data() + at); }
  uint16_t U16(uint64_t at) const { return guest::ld16(bytes.data() + at); }
};

// Reads in chunks until nothing more comes, so the size need not be known beforehand. False means
// the file could not be opened.
bool ReadFile(const char* path, FileBytes* file) {
  FILE* f = std::fopen(path, "rb");
  if (!f) return false;
  uint8_t chunk[65536];
  size_t n;
  while ((n = std::fread(chunk, 1, sizeof chunk, f)) > 0) file->bytes.insert(file->bytes.end(), chunk, chunk + n);
  std::fclose(f);
  return true;
}

// A copy of a string table, terminated so that no text runs past it.
char* KeepStrings(elf_decode_t* result, const FileBytes& file, const Section& s) {
  auto* block = static_cast<ed_string_block*>(Tracked_Malloc(sizeof(ed_string_block) + s.size, 1,
                                                             "ed_string_block", __FILE__, __LINE__));
  if (!block) return nullptr;
  block->size = s.size;
  std::memcpy(block->text, file.bytes.data() + s.offset, s.size);
  block->text[s.size] = '\0';
  // Linked to the result at once, so elf_decode_free releases the block even if the reading fails
  // later.
  block->next = static_cast<ed_string_block*>(result->strings);
  result->strings = block;
  return block->text;
}

// Growing may move the array, so functions are remembered by index and not by pointer while
// entries are still being added.
bool GrowFunctions(elf_decode_t* r) {
  if (r->function_count < r->function_capacity) return true;
  const int32_t capacity = r->function_capacity + kFunctionGrowth;
  auto* grown = static_cast<ed_function_st*>(Tracked_Realloc(r->functions, sizeof(ed_function_st) * capacity,
                                                             sizeof(ed_function_st), "ed_function_st", __FILE__,
                                                             __LINE__));
  // The old array is still in the record at this point, so it is freed with the table.
  if (!grown) {
    MESSAGE("realloc of function list failed");
    return false;
  }
  r->functions = grown;
  r->function_capacity = capacity;
  return true;
}

bool GrowLines(elf_decode_t* r) {
  if (r->line_count < r->line_capacity) return true;
  const int32_t capacity = r->line_capacity + kLineGrowth;
  auto* grown = static_cast<ed_line_num_st*>(Tracked_Realloc(r->lines, sizeof(ed_line_num_st) * capacity,
                                                             sizeof(ed_line_num_st), "ed_line_num_st", __FILE__,
                                                             __LINE__));
  if (!grown) {
    MESSAGE("realloc of elf_decode->lines list failed");
    return false;
  }
  r->lines = grown;
  r->line_capacity = capacity;
  return true;
}

// The texts are stored as pointers, not copied, so they must come from a kept string block or a
// literal. The new entry's index is the function count before the call.
bool AddFunction(elf_decode_t* r, const char* dir, const char* file, char* name, uint64_t start, uint64_t size,
                 uint64_t line) {
  if (!GrowFunctions(r)) return false;
  r->functions[r->function_count++] = ed_function_st{dir, file, name, start, size, line};
  return true;
}

// The function argument is an index into the function table, or kNone for a line outside any
// function.
bool AddLine(elf_decode_t* r, const char* dir, const char* file, uint64_t address, uint64_t line,
             uint64_t function) {
  if (!GrowLines(r)) return false;
  r->lines[r->line_count++] = ed_line_num_st{dir, file, address, line, function};
  return true;
}

// Sorted by address: a gap sort whose gap halves (rounding up), with passes
// at each gap until none exchanges a pair.
void SortLines(elf_decode_t* r) {
  const int32_t n = r->line_count;
  if (n < 2) return;
  int32_t gap = n;
  do {
    // Five entries use gaps 3, 2 and 1. The final passes at gap 1 compare direct neighbours, which
    // is what makes the order complete.
    gap = (gap + 1) / 2;
    bool exchanged;
    do {
      exchanged = false;
      for (int32_t i = 0; i + gap < n; i++) {
        // Equal addresses are not exchanged; otherwise the passes would never end. Their order may
        // still change through exchanges at wider gaps.
        if (r->lines[i].address > r->lines[i + gap].address) {
          const ed_line_num_st t = r->lines[i];
          r->lines[i] = r->lines[i + gap];
          r->lines[i + gap] = t;
          exchanged = true;
        }
      }
    } while (exchanged);
  } while (gap > 1);
}

// Sort, drop the removed entries, mark the same-address neighbours that
// carry nothing, until a round marks nothing.
void CleanLines(elf_decode_t* r) {
  for (;;) {
    // Entries marked in the previous round move to the end here, where the next step cuts them off
    // by lowering the count.
    SortLines(r);
    while (r->line_count > 0 && r->lines[r->line_count - 1].address == kNone) r->line_count--;
    bool marked = false;
    for (int32_t i = 0; i + 1 < r->line_count; i++) {
      ed_line_num_st& a = r->lines[i];
      ed_line_num_st& b = r->lines[i + 1];
      if (a.address != b.address) continue;
      // Of two entries at one address, the one without a line number goes. A symbol at 0x100 gives
      // way to a source line at 0x100, while two entries that both have line numbers stay.
      if (a.line == kNone) {
        a.address = kNone;
        marked = true;
      } else if (b.line == kNone) {
        b.address = kNone;
        marked = true;
        // The next entry was just marked as removed, so it is passed over as the first of the
        // following pair.
        i++;
      }
    }
    if (!marked) break;
  }
  // Entries still without a line number come from global symbols, whose size was set to reach the
  // end of their section. Each is cut at the start of the following entry's function: start 0x100,
  // size 0xF00 and a next start of 0x140 give size 0x40.
  for (int32_t i = 0; i + 1 < r->line_count; i++) {
    const ed_line_num_st& a = r->lines[i];
    const ed_line_num_st& b = r->lines[i + 1];
    if (a.line != kNone) continue;
    // The unsigned comparison also rejects kNone, the index of a line outside any function.
    if (a.function >= static_cast<uint64_t>(r->function_count) ||
        b.function >= static_cast<uint64_t>(r->function_count))
      continue;
    ed_function_st& f = r->functions[a.function];
    // If the other function starts earlier, the unsigned difference wraps to a huge value and the
    // size stays as it was.
    const uint64_t distance = r->functions[b.function].start - f.start;
    if (distance < f.size) f.size = distance;
  }
}

// The reading itself; false after the reason was printed.
bool Decode(const char* path, elf_decode_t* r) {
  FileBytes file;
  if (!ReadFile(path, &file)) {
    MESSAGE("file %s not found\n", path);
    return false;
  }
  const std::vector<uint8_t>& b = file.bytes;
  // 52 bytes is the length of a 32-bit ELF header, so the fixed offsets read below lie inside the
  // file. The bytes after the magic ask for 32-bit class, big-endian data and version 1.
  if (b.size() < 52 || b[0] != 0x7F || b[1] != 'E' || b[2] != 'L' || b[3] != 'F' || b[4] != 1 || b[5] != 2 ||
      b[6] != 1) {
    MESSAGE("file %s not 32 bit, MSB elf format\n", path);
    return false;
  }
  const uint32_t shoff = file.U32(32);
  const uint16_t shentsize = file.U16(46);
  const uint16_t shnum = file.U16(48);
  const uint16_t shstrndx = file.U16(50);
  if (shnum == 0) {
    MESSAGE(".text symbol info missing!!!\n");
    return false;
  }
  // Each header must hold the fields read from it and lie inside the file.
  if (shentsize < kSectionHeaderSize || !file.Fits(shoff, static_cast<uint64_t>(shentsize) * shnum)) {
    MESSAGE("file %s not 32 bit, MSB elf format\n", path);
    return false;
  }
  std::vector<Section> sections(shnum);
  for (uint16_t i = 0; i < shnum; i++) {
    const uint64_t h = shoff + static_cast<uint64_t>(i) * shentsize;
    sections[i] = Section{file.U32(h), file.U32(h + 4), file.U32(h + 12), file.U32(h + 16),
                          file.U32(h + 20), file.U32(h + 24), file.U32(h + 36)};
  }
  // Type 3 is a string table. The index is tested first, and the message shows -1 as the type when
  // it is out of range.
  if (shstrndx >= shnum || sections[shstrndx].type != 3) {
    MESSAGE("unexpected strin sh type: index %d, type: %d\n", shstrndx,
            shstrndx < shnum ? static_cast<int>(sections[shstrndx].type) : -1);
    return false;
  }
  const Section& names = sections[shstrndx];
  if (!file.Fits(names.offset, names.size)) {
    MESSAGE("file %s not 32 bit, MSB elf format\n", path);
    return false;
  }
  // A name that starts outside the table or has no terminator within it becomes empty and so
  // matches none of the sections looked for.
  auto name_of = [&](const Section& s) -> const char* {
    if (s.name >= names.size) return "";
    const char* text = reinterpret_cast<const char*>(b.data() + names.offset + s.name);
    return std::memchr(text, '\0', names.size - s.name) ? text : "";
  };

  const Section* stabstr = nullptr;
  const Section* stab = nullptr;
  const Section* symtab = nullptr;
  // Every .text section is kept; for the other three names the last match wins.
  std::vector<uint16_t> texts;
  for (uint16_t i = 0; i < shnum; i++) {
    const char* n = name_of(sections[i]);
    if (std::strcmp(n, ".stabstr") == 0) stabstr = &sections[i];
    else if (std::strcmp(n, ".stab") == 0) stab = &sections[i];
    else if (std::strcmp(n, ".symtab") == 0) symtab = &sections[i];
    else if (std::strcmp(n, ".text") == 0) texts.push_back(i);
  }
  if (!symtab || texts.empty()) {
    MESSAGE(".text symbol info missing!!!\n");
    return false;
  }
  // Added in 64 bits, so a section near the top of the 32-bit address space does not wrap.
  auto text_end = [&](uint16_t index) {
    return static_cast<uint64_t>(sections[index].addr) + sections[index].size;
  };

  // The global symbols of the .text sections.
  const uint32_t stride = symtab->entsize >= kSymbolSize ? symtab->entsize : kSymbolSize;
  // A symbol table outside the file counts as having no symbols; the reading goes on to the stabs.
  const bool symbols_fit = file.Fits(symtab->offset, symtab->size);
  const Section* symbol_names = symtab->link < shnum ? &sections[symtab->link] : nullptr;
  const char* strings = nullptr;
  uint64_t strings_size = 0;
  if (symbols_fit && symbol_names && file.Fits(symbol_names->offset, symbol_names->size)) {
    strings = KeepStrings(r, file, *symbol_names);
    if (!strings) return false;
    strings_size = symbol_names->size;
  }
  const uint64_t symbol_count = symbols_fit ? symtab->size / stride : 0;
  for (uint64_t i = 0; i < symbol_count; i++) {
    const uint64_t p = symtab->offset + i * stride;
    const uint32_t st_name = file.U32(p);
    const uint32_t value = file.U32(p + 4);
    const uint8_t info = b[p + 12];
    const uint16_t shndx = file.U16(p + 14);
    // The high four bits are the binding, and 1 is global. The symbol's type is not tested, so any
    // global symbol in a .text section becomes a function entry.
    if ((info >> 4) != 1) continue;
    uint16_t text = 0;
    bool in_text = false;
    for (uint16_t t : texts)
      if (t == shndx) {
        text = t;
        in_text = true;
      }
    if (!in_text) continue;
    char* name = strings && st_name < strings_size ? const_cast<char*>(strings + st_name) : const_cast<char*>("");
    // Applies only when the path is exactly "vmlinux", without a directory; the address goes to a
    // global outside the result.
    if (std::strcmp(path, "vmlinux") == 0 && std::strcmp(name, "do_execve") == 0) ElfDecode_ExecveAddress = value;
    const uint64_t index = static_cast<uint64_t>(r->function_count);
    // The size up to the section's end is a first upper bound, which CleanLines may shorten.
    if (!AddFunction(r, nullptr, nullptr, name, value, text_end(text) - value, kNone)) return false;
    // An entry without a line number gives the symbol a place in the address order; CleanLines
    // drops it where a real line has the same address.
    if (!AddLine(r, nullptr, nullptr, value, kNone, index)) return false;
  }

  if (!stabstr || !stab) {
    MESSAGE("%s: Debug info missing!!!\n", path);
    return false;
  }
  if (!file.Fits(stabstr->offset, stabstr->size) || !file.Fits(stab->offset, stab->size)) {
    MESSAGE("%s: Debug info missing!!!\n", path);
    return false;
  }
  const char* stab_strings = KeepStrings(r, file, *stabstr);
  if (!stab_strings) return false;

  const char* dir = nullptr;
  const char* source = nullptr;
  uint32_t source_offset = 0;
  bool have_source = false;
  uint64_t base = 0;
  uint64_t current = kNone;
  bool other_file = false;
  // The stab functions that an end-of-function entry closed.
  std::vector<bool> closed;
  // Runs parallel to closed: position k in both stands for the same function, so both must grow
  // together.
  std::vector<uint64_t> stab_functions;
  const uint64_t stab_count = stab->size / kStabSize;
  for (uint64_t i = 0; i < stab_count; i++) {
    const uint64_t p = stab->offset + i * kStabSize;
    const uint32_t strx = file.U32(p);
    const uint8_t type = b[p + 4];
    const uint8_t other = b[p + 5];
    const uint16_t desc = file.U16(p + 6);
    const uint32_t value = file.U32(p + 8);
    // An offset outside the string section names nothing.
    char* text = const_cast<char*>(strx < stabstr->size ? stab_strings + strx : stab_strings + stabstr->size);
    switch (type) {
      case kStabSourceFile: {
        const size_t n = std::strlen(text);
        // A text ending in a slash is the directory; any other text starts a new source file and
        // resets the base.
        if (n > 0 && text[n - 1] == '/') {
          dir = text;
        } else {
          source = text;
          source_offset = strx;
          have_source = true;
          base = value;
          other_file = false;
        }
        break;
      }
      case kStabIncludedFile:
        // Compares string offsets, not texts. Lines are skipped after a switch to an included
        // file, until an entry with the main source's own offset switches back.
        other_file = !(have_source && strx == source_offset);
        break;
      case kStabSourceLine:
        if (!other_file && !AddLine(r, dir, source, value + base, desc, current)) return false;
        break;
      case kStabFunction: {
        // An empty name ends the current function, and the value is then its size. Lines that
        // follow belong to no function until the next one starts.
        if (*text == '\0') {
          if (current != kNone) {
            r->functions[current].size = value;
            for (size_t k = 0; k < stab_functions.size(); k++)
              if (stab_functions[k] == current) closed[k] = true;
          }
          current = kNone;
          break;
        }
        char copy[kNameCopy + 1];
        // The name is split in a copy, because the function entry keeps the full text. For
        // "main:F(0,1)" the copy becomes "main" and the letter tested below is F.
        std::strncpy(copy, text, kNameCopy);
        copy[kNameCopy] = '\0';
        char* colon = std::strchr(copy, ':');
        if (colon) {
          char* after = colon;
          while (*after == ':') *after++ = '\0';
          const uint64_t index = static_cast<uint64_t>(r->function_count);
          // The size stays 0 until an end-of-function entry or the pass after this loop sets it.
          if (!AddFunction(r, dir, source, text, value, 0, desc)) return false;
          current = index;
          base = value;
          stab_functions.push_back(index);
          closed.push_back(false);
          // F marks a global function and f a static one. Any other letter is reported, but the
          // function stays in the table.
          if (*after != 'F' && *after != 'f') {
            MESSAGE("$$ Unrecognized function def <%s>:\n", copy);
            MESSAGE("$$ (%4d)\t%6d\t0x%2X\t%2u %2u\t%4u\t%5u\t0x%08X\n", static_cast<int>(i), static_cast<int>(strx),
                    type, type >> 4, type & 15, other, desc, value);
          }
        } else {
          // Without a colon nothing is added, and the previous function stays current.
          MESSAGE("$$ Unrecognized function def:\n");
          MESSAGE("$$ %4d:\t%6d\t0x%2X\t%2u %2u\t%4u\t%5u\t0x%08X\n", static_cast<int>(i), static_cast<int>(strx),
                  type, type >> 4, type & 15, other, desc, value);
        }
        break;
      }
      default:
        break;
    }
  }

  // A stab function that no end-of-function entry closed reaches the next
  // function's start, or the end of the .text section that holds it.
  for (size_t k = 0; k < stab_functions.size(); k++) {
    if (closed[k]) continue;
    ed_function_st& f = r->functions[stab_functions[k]];
    uint64_t end = kNone;
    for (int32_t j = 0; j < r->function_count; j++) {
      const uint64_t s = r->functions[j].start;
      // Only later starts count, so a global symbol at the same address does not make the size 0.
      // A function at 0x200 with others at 0x200, 0x280 and 0x300 gets size 0x80.
      if (s > f.start && s < end) end = s;
    }
    if (end == kNone) {
      for (uint16_t t : texts)
        if (f.start >= sections[t].addr && f.start < text_end(t)) end = text_end(t);
    }
    f.size = end != kNone && end > f.start ? end - f.start : 0;
  }

  // Comes last because it reorders the lines and shortens sizes, for which all functions must be
  // in place. The function table is not reordered, so the indices in the lines stay valid.
  CleanLines(r);
  return true;
}

}  // namespace

// Fills the caller's table or, given none, a new zeroed one. On failure only a table made here is
// freed; a caller's table stays the caller's, with whatever was already added.
elf_decode_t* elf_decode(const char* path, elf_decode_t* result) {
  if (!path) return nullptr;
  elf_decode_t* r = result;
  if (!r) {
    r = static_cast<elf_decode_t*>(
        Tracked_Calloc(sizeof(elf_decode_t), sizeof(elf_decode_t), "elf_decode_t", __FILE__, __LINE__));
    if (!r) return nullptr;
  }
  if (Decode(path, r)) return r;
  if (!result) elf_decode_free(r);
  return nullptr;
}

// Frees the record itself too, so a table passed in by a caller must come from the tracked
// allocator. The names in its entries point into the string blocks and end with them.
void elf_decode_free(elf_decode_t* table) {
  if (!table) return;
  for (auto* block = static_cast<ed_string_block*>(table->strings); block;) {
    ed_string_block* next = block->next;
    Tracked_Free(block, __FILE__, __LINE__);
    block = next;
  }
  Tracked_Free(table->functions, __FILE__, __LINE__);
  Tracked_Free(table->lines, __FILE__, __LINE__);
  Tracked_Free(table, __FILE__, __LINE__);
}
