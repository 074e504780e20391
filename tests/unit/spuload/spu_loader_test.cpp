// The SPU loaders on images made by binutils (judged by objcopy, readelf
// and nm), on images the tests write for the edge cases, and on mutated
// images that must never take a write outside the local store.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "common/utils/guest_endian.h"
#include "tests/support/message_capture.h"
#include "tests/support/outside_tools.h"
#include "tests/unit/spu/spu_rig.h"
#include "zem/apu/apusim/spu_loaders.h"

namespace {

using outside_tools::ReadFile;
using outside_tools::ScratchDir;
using pell_test::MessageCapture;

constexpr uint32_t kLS = 256 * 1024;
constexpr uint32_t kGuard = 4096;
// Not 0, so that untouched memory can be told from memory a load has cleared.
constexpr uint8_t kFill = 0xA5;

// A local store between two guard areas that no load may touch.
struct LocalStore {
  // bytes has to be declared before target, whose initializer points into it. A copied LocalStore
  // would keep target.ls on the buffer of its source, so helpers take it by pointer.
  std::vector<uint8_t> bytes = std::vector<uint8_t>(kLS + 2 * kGuard, kFill);
  // pc starts at 0xFFFFFFFF, so a test can see that a failed load left it alone. The section
  // addresses start at 0, which the tests read as "not found".
  SPU_LoadTarget target{bytes.data() + kGuard, kLS, 0, 0xFFFFFFFF, 0, 0, 0};
  uint8_t* ls() { return target.ls; }
  // One index walks both areas, below and above the store. A write is seen only within kGuard
  // bytes of either end.
  bool guards_intact() const {
    for (uint32_t i = 0; i < kGuard; ++i)
      if (bytes[i] != kFill || bytes[kGuard + kLS + i] != kFill) return false;
    return true;
  }
};

// Returns nothing because the ASSERT macros need a void function. A failed ASSERT leaves only this
// function, and the calling test goes on. An empty vector gives an empty file, which one of the
// refusal cases uses.
void WriteBytes(const std::string& path, const std::vector<uint8_t>& data) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  ASSERT_NE(f, nullptr);
  if (!data.empty()) {
    ASSERT_EQ(std::fwrite(data.data(), 1, data.size(), f), data.size());
  }
  std::fclose(f);
}

std::vector<uint8_t> ReadBytes(const std::string& path) {
  const std::string s = ReadFile(path);
  return std::vector<uint8_t>(s.begin(), s.end());
}

// Runs a tool found on PATH; its standard output and error go to files of
// their own in `dir`. The exit status, and the output in `out`.
int Tool(const ScratchDir& dir, std::vector<std::string> argv, std::string* out = nullptr) {
  // The number gives each call its own output files, so a later tool does not overwrite what an
  // earlier one wrote.
  static int serial = 0;
  const std::string path = outside_tools::FindTool(argv[0]);
  // A tool that is not on PATH gives -1 and leaves out as it was.
  if (path.empty()) return -1;
  argv[0] = path;
  const std::string stem = dir.file("tool" + std::to_string(++serial));
  const int rc = outside_tools::Run(argv, stem + ".out", stem + ".err");
  // A failed run hands back its error text instead, which Build passes on for the test's message.
  if (out) *out = ReadFile(rc == 0 ? stem + ".out" : stem + ".err");
  return rc;
}

// The tests count on these sizes: .text has four words, 0x10 bytes, and .data has 8 + 3 = 0xB
// bytes, so with the sections packed .data starts 0x10 and .bss 0x1B after .text. Changing a line
// here changes those numbers, and the check against nm wants at least five symbols.
const char kProgram[] =
    ".text\n"
    ".globl _start\n"
    "_start: .long 0x40800002, 0x00002000, 0x12345678\n"
    ".globl loop\n"
    "loop: .long 0x32000000\n"
    ".data\n"
    ".globl dvar\n"
    "dvar: .long 0xdeadbeef, 0xcafef00d\n"
    "dsmall: .byte 1, 2, 3\n"
    ".bss\n"
    ".globl bvar\n"
    "bvar: .space 256\n";

// An ELF32 executable from binutils: big-endian through the PowerPC tools,
// little-endian through the host's.
struct BuiltImage {
  std::string path;
  std::string error;
};

// The file names depend only on the byte order, so a second call for the same order replaces the
// image of the first. Use an image before building the next one of its kind.
BuiltImage Build(const ScratchDir& dir, bool big_endian, const std::string& text_address) {
  const std::string stem = big_endian ? "be" : "le";
  const std::string src = dir.file(stem + ".s"), obj = dir.file(stem + ".o"), elf = dir.file(stem + ".elf");
  std::FILE* f = std::fopen(src.c_str(), "w");
  if (!f) return {"", "cannot write the source"};
  std::fputs(kProgram, f);
  std::fclose(f);
  const std::vector<std::string> as =
      big_endian ? std::vector<std::string>{"powerpc64-linux-gnu-as", "-a32", src, "-o", obj}
                 : std::vector<std::string>{"as", "--32", src, "-o", obj};
  // -N sets the data directly after the text without page alignment. The tests rely on it when
  // they expect .data at the text address plus 0x10.
  const std::vector<std::string> ld =
      big_endian ? std::vector<std::string>{"powerpc64-linux-gnu-ld", "-m", "elf32ppc", "-N", "-Ttext=" + text_address,
                                            obj, "-o", elf}
                 : std::vector<std::string>{"ld", "-m", "elf_i386", "-N", "-Ttext=" + text_address, obj, "-o", elf};
  std::string out;
  if (Tool(dir, as, &out) != 0) return {"", "as: " + out};
  if (Tool(dir, ld, &out) != 0) return {"", "ld: " + out};
  return {elf, ""};
}

// readelf's view of an image.
struct ReadelfView {
  uint32_t entry = 0;
  struct Load {
    // The position among program headers of every type, not among the LOAD ones; PhdrLine expects
    // the loader to number them so.
    int index;
    uint32_t offset, vaddr, filesz, memsz;
  };
  std::vector<Load> loads;
};

ReadelfView Readelf(const ScratchDir& dir, const std::string& elf) {
  ReadelfView view;
  std::string text;
  // The exit status is not looked at: without readelf the text stays empty and so does loads, and
  // the caller asserts that loads is not empty.
  Tool(dir, {"readelf", "-h", "-l", "-W", elf}, &text);
  std::istringstream in(text);
  std::string line;
  int index = -1;
  // Lines count as headers only between the Program Headers title and the start of the section to
  // segment mapping.
  bool in_headers = false;
  while (std::getline(in, line)) {
    if (line.find("Entry point address:") != std::string::npos)
      view.entry = static_cast<uint32_t>(std::stoul(line.substr(line.find("0x")), nullptr, 16));
    if (line.find("Program Headers:") != std::string::npos) {
      in_headers = true;
      continue;
    }
    if (!in_headers) continue;
    std::istringstream words(line);
    std::string type;
    words >> type;
    if (type.empty() || type == "Type") continue;
    if (type == "Section") break;
    if (type[0] == '[') continue;  // the interpreter note line
    // Comes before the LOAD test so that skipped types still take a number; the first header
    // becomes 0.
    ++index;
    if (type != "LOAD") continue;
    std::string offset, vaddr, paddr, filesz, memsz;
    words >> offset >> vaddr >> paddr >> filesz >> memsz;
    view.loads.push_back({index, static_cast<uint32_t>(std::stoul(offset, nullptr, 16)),
                          static_cast<uint32_t>(std::stoul(vaddr, nullptr, 16)),
                          static_cast<uint32_t>(std::stoul(filesz, nullptr, 16)),
                          static_cast<uint32_t>(std::stoul(memsz, nullptr, 16))});
  }
  return view;
}

std::string PhdrLine(const ReadelfView::Load& l) {
  char buf[160];
  std::snprintf(buf, sizeof buf, "phdr[%d] p_vaddr=0x%x, p_memsz=0x%x, p_offset=0x%x, p_filesz=0x%x\n", l.index,
                l.vaddr, l.memsz, l.offset, l.filesz);
  return buf;
}

TEST(SpuLoader, BinutilsImagesBothByteOrders) {
  ScratchDir dir("spuload");
  ASSERT_TRUE(dir.ok());
  for (bool big : {true, false}) {
    // 0x3f000 puts the image in the last 4 KB of the 256 KB store, near the upper limit.
    for (const char* base : {"0x100", "0x3f000"}) {
      const BuiltImage image = Build(dir, big, base);
      ASSERT_TRUE(image.error.empty()) << image.error;
      const ReadelfView view = Readelf(dir, image.path);
      ASSERT_FALSE(view.loads.empty());
      const std::string bin = dir.file("image.bin");
      // objcopy writes the loaded bytes flat from the lowest section address on, without .bss, so
      // byte 0 of the file belongs at the first LOAD address.
      ASSERT_EQ(Tool(dir, {"objcopy", "-O", "binary", image.path, bin}), 0);
      const std::vector<uint8_t> flat = ReadBytes(bin);

      LocalStore store;
      MessageCapture capture;
      testing::internal::CaptureStdout();
      ASSERT_EQ(SPU_ReadELFSegments(image.path.c_str(), &store.target), 0);
      testing::internal::GetCapturedStdout();
      const std::string what = std::string(big ? "big" : "little") + " at " + base;
      EXPECT_EQ(store.target.pc, view.entry) << what;
      std::string want;
      for (const auto& l : view.loads) want += PhdrLine(l);
      char entry[64];
      std::snprintf(entry, sizeof entry, "Entry address: 0x%x\n", view.entry);
      want += entry;
      // The whole captured text is compared, so an extra message or another order fails as well as
      // a wrong number.
      EXPECT_EQ(capture.plain(), want) << what;
      // The local store holds objcopy's flat image at the first LOAD
      // address, and zeros from there to the end of the segment's memory.
      const auto& first = view.loads.front();
      // The memcmp below reads this many bytes from the store, so the range has to be proved
      // first.
      ASSERT_LE(first.vaddr + flat.size(), kLS);
      EXPECT_EQ(std::memcmp(store.ls() + first.vaddr, flat.data(), flat.size()), 0) << what;
      const auto& last = view.loads.back();
      for (uint32_t a = last.vaddr + last.filesz; a < last.vaddr + last.memsz; ++a)
        ASSERT_EQ(store.ls()[a], 0) << what << " bss byte " << a;
      // The byte past the segment's memory and the byte before it still hold the fill, so the zero
      // fill ends at p_memsz and nothing was written just ahead of the text.
      EXPECT_EQ(store.ls()[last.vaddr + last.memsz], kFill) << what;
      EXPECT_EQ(store.ls()[first.vaddr - 1], kFill) << what;
      EXPECT_EQ(store.target.text_addr, first.vaddr) << what;
      EXPECT_EQ(store.target.data_addr, first.vaddr + 0x10) << what;
      EXPECT_EQ(store.target.bss_addr, first.vaddr + 0x1B) << what;
      EXPECT_TRUE(store.guards_intact());
    }
  }
}

// The section loader on the big-endian image keeps a symbol table that
// agrees with nm, and its lines name the sections.
TEST(SpuLoader, SectionLoaderKeepsTheSymbolTable) {
  ScratchDir dir("spuload");
  ASSERT_TRUE(dir.ok());
  const BuiltImage image = Build(dir, true, "0x200");
  ASSERT_TRUE(image.error.empty()) << image.error;
  LocalStore store;
  MessageCapture capture;
  ASSERT_EQ(SPU_ReadELFSections(image.path.c_str(), &store.target, nullptr, 0), 0);
  EXPECT_EQ(store.target.pc, 0x200u);
  EXPECT_TRUE(capture.contains("string table index is section 6\n")) << capture.plain();
  EXPECT_TRUE(capture.contains("inst_num = 4, \tLoading .text section : addr 0x200, size 0x10\n")) << capture.plain();
  EXPECT_TRUE(capture.contains("\tLoading .data section : addr 0x210, size 0xb\n")) << capture.plain();
  EXPECT_TRUE(capture.contains("\tSymbol table : entries ")) << capture.plain();
  EXPECT_EQ(guest::ld32(store.ls() + 0x200), 0x40800002u);
  EXPECT_EQ(guest::ld32(store.ls() + 0x210), 0xDEADBEEFu);

  std::string nm;
  ASSERT_EQ(Tool(dir, {"nm", image.path}, &nm), 0);
  uint32_t count = 0, names_size = 0;
  // The kept table has the file's own 16-byte entries in big-endian order, with the name offset
  // first and the value at 4. That is why ld32 can read them for the big-endian image built here.
  const uint8_t* symbols = SPU_KeptSymbols(&count);
  const char* names = SPU_KeptSymbolNames(&names_size);
  ASSERT_NE(symbols, nullptr);
  ASSERT_NE(names, nullptr);
  std::istringstream in(nm);
  std::string value, kind, name;
  int checked = 0;
  // Three words a line hold for defined symbols; an undefined one has no value and would shift the
  // reading, and this linked program has none.
  while (in >> value >> kind >> name) {
    bool found = false;
    for (uint32_t i = 0; i < count && !found; ++i) {
      const uint32_t st_name = guest::ld32(symbols + 16 * i);
      const uint32_t st_value = guest::ld32(symbols + 16 * i + 4);
      // The bound on st_name comes first, since names + st_name is then read as a C string.
      found = st_name < names_size && name == names + st_name && st_value == std::stoul(value, nullptr, 16);
    }
    EXPECT_TRUE(found) << name << " at " << value;
    ++checked;
  }
  // Without this an empty answer from nm would pass with nothing checked.
  EXPECT_GE(checked, 5);
}

struct CoffSection {
  std::string name;  // up to 8 characters
  uint32_t paddr;
  std::vector<uint8_t> data;
  // When not 0, this goes into the header in place of the data size. It lets a section claim more
  // than the file holds, or gives .bss a size without bytes.
  uint32_t size_override = 0;
};

// Lays out a 20-byte file header, a 28-byte optional header, a 40-byte header for each section,
// then the section data in order. With one section the data starts at 20 + 28 + 40 = 88. Numbers
// are big-endian.
std::vector<uint8_t> MakeCOFF(uint16_t magic, uint32_t entry, const std::vector<CoffSection>& sections) {
  const uint16_t opthdr = 28;
  std::vector<uint8_t> f(20 + opthdr + 40 * sections.size(), 0);
  guest::st16(&f[0], magic);
  guest::st16(&f[2], static_cast<uint16_t>(sections.size()));
  guest::st16(&f[16], opthdr);
  guest::st32(&f[20 + 16], entry);
  for (size_t i = 0; i < sections.size(); ++i) {
    const size_t h = 20 + opthdr + 40 * i;
    // Shorter names are padded by the zeros already there; one of eight characters fills the field
    // and has no NUL.
    std::memcpy(&f[h], sections[i].name.data(), std::min<size_t>(8, sections[i].name.size()));
    guest::st32(&f[h + 8], sections[i].paddr);
    guest::st32(&f[h + 16], sections[i].size_override ? sections[i].size_override
                                                       : static_cast<uint32_t>(sections[i].data.size()));
    // Has to come before the insert: the present end of the file is where this section's data will
    // start.
    guest::st32(&f[h + 20], static_cast<uint32_t>(f.size()));
    f.insert(f.end(), sections[i].data.begin(), sections[i].data.end());
  }
  return f;
}

// The loaders on an SPU of a machine: its local store, its load base and
// section addresses, and its pc only on success.
TEST(SpuLoader, OnAnSpu) {
  ScratchDir dir("spuload");
  ASSERT_TRUE(dir.ok());
  const BuiltImage image = Build(dir, true, "0x100");
  ASSERT_TRUE(image.error.empty()) << image.error;
  spu_test::SpuRig rig;
  APU_t* apu = rig.apu(1);
  ASSERT_NE(apu, nullptr);
  MessageCapture capture;
  testing::internal::CaptureStdout();
  // The image is linked at 0x100. With the base it goes to 0x1100, and the entry, the section
  // addresses and the messages show the moved value.
  apu->load_base = 0x1000;
  apu->pc = 0x40;
  ASSERT_EQ(readspuelf(image.path.c_str(), apu), 0);
  EXPECT_EQ(apu->pc, 0x1100u);
  EXPECT_EQ(apu->text_addr, 0x1100u);
  EXPECT_EQ(apu->data_addr, 0x1110u);
  EXPECT_EQ(guest::ld32(&apu->ls[0x1100]), 0x40800002u);
  EXPECT_TRUE(capture.contains("phdr[0] p_vaddr=0x1100, ")) << capture.text();
  EXPECT_TRUE(capture.contains("Entry address: 0x1100\n")) << capture.text();
  // A failed load keeps pc.
  apu->load_base = 0x3FF00;
  // 0x3FF00 + 0x100 is 0x40000, the first address past local store, so the segment no longer fits.
  EXPECT_EQ(readspuelf(image.path.c_str(), apu), 1);
  EXPECT_EQ(apu->pc, 0x1100u);
  apu->load_base = 0;
  ASSERT_EQ(SPU_LoadELFSections(image.path.c_str(), apu, nullptr, 0), 0);
  EXPECT_EQ(apu->pc, 0x100u);
  const std::string coff = dir.file("spu.coff");
  WriteBytes(coff, MakeCOFF(0x0FFA, 0x2000, {{".text", 0x2000, {0, 0, 0x20, 0}}}));
  ASSERT_EQ(SPU_LoadCOFF(coff.c_str(), apu, nullptr, 0), 0);
  EXPECT_EQ(apu->pc, 0x2000u);
  EXPECT_EQ(guest::ld32(&apu->ls[0x2000]), 0x2000u);
  testing::internal::GetCapturedStdout();
}

// ---- images written by the tests ----

struct Segment {
  // Type 1 is PT_LOAD; the edge cases use 4, PT_NOTE, as a type to be ignored.
  uint32_t type, offset, vaddr, filesz, memsz;
};

struct Section {
  std::string name;
  // Types 1, 2 and 3 are SHT_PROGBITS, SHT_SYMTAB and SHT_STRTAB.
  uint32_t type, addr, offset, size, entsize;
};

// An ELF32 image: header, program headers at 52, then `payload` from
// offset 0x200 on, then the section headers (names in a last section).
std::vector<uint8_t> MakeELF(bool little, uint32_t entry, const std::vector<Segment>& segments,
                             const std::vector<Section>& sections, const std::vector<uint8_t>& payload,
                             uint16_t phentsize = 32) {
  // The first 0x200 bytes are kept for the ELF header and the program headers, so file offset
  // 0x200 in a test means the first byte of the payload. 52 + 32 * n must stay within 0x200, which
  // allows 14 segments.
  std::vector<uint8_t> f(0x200, 0);
  // These take an offset and not a pointer, because f grows and may move its storage.
  auto u16 = [&](size_t at, uint16_t v) { little ? guest::st16le(&f[at], v) : guest::st16(&f[at], v); };
  auto u32 = [&](size_t at, uint32_t v) { little ? guest::st32le(&f[at], v) : guest::st32(&f[at], v); };
  f[0] = 0x7F;
  f[1] = 'E';
  f[2] = 'L';
  f[3] = 'F';
  f[4] = 1;
  f[5] = little ? 1 : 2;
  f[6] = 1;
  u32(24, entry);
  u32(28, 52);
  // Only the header field changes; the entries below stay 32 bytes apart. A value of 56 thus makes
  // a header that disagrees with its table.
  u16(42, phentsize);
  u16(44, static_cast<uint16_t>(segments.size()));
  for (size_t i = 0; i < segments.size(); ++i) {
    const size_t h = 52 + 32 * i;
    u32(h, segments[i].type);
    u32(h + 4, segments[i].offset);
    u32(h + 8, segments[i].vaddr);
    u32(h + 16, segments[i].filesz);
    u32(h + 20, segments[i].memsz);
  }
  f.insert(f.end(), payload.begin(), payload.end());
  if (!sections.empty()) {
    // Offset 0 stays an empty name, as ELF string tables have it; the name table's own header uses
    // it.
    std::string names(1, '\0');
    std::vector<uint32_t> name_at;
    for (const Section& s : sections) {
      name_at.push_back(static_cast<uint32_t>(names.size()));
      names += s.name + '\0';
    }
    const uint32_t names_offset = static_cast<uint32_t>(f.size());
    f.insert(f.end(), names.begin(), names.end());
    const uint32_t shoff = static_cast<uint32_t>(f.size());
    // One header more than the given sections, for the name table. There is no null section, so
    // the first given section has index 0.
    f.resize(f.size() + 40 * (sections.size() + 1), 0);
    u32(32, shoff);
    u16(48, static_cast<uint16_t>(sections.size() + 1));
    // With n given sections the name table is index n and the count is n + 1.
    u16(50, static_cast<uint16_t>(sections.size()));
    for (size_t i = 0; i < sections.size(); ++i) {
      const size_t h = shoff + 40 * i;
      u32(h, name_at[i]);
      u32(h + 4, sections[i].type);
      u32(h + 12, sections[i].addr);
      u32(h + 16, sections[i].offset);
      u32(h + 20, sections[i].size);
      u32(h + 36, sections[i].entsize);
    }
    const size_t h = shoff + 40 * sections.size();
    u32(h + 4, 3);
    u32(h + 16, names_offset);
    u32(h + 20, static_cast<uint32_t>(names.size()));
  }
  return f;
}

struct LoadResult {
  int rc;
  std::string out;       // standard output
  std::string messages;  // the message core's lines
};

// Both outputs are caught: the loader's refusals go to standard output, while its phdr and entry
// lines go through the message core. The store stays with the caller, who checks its bytes.
LoadResult LoadSegments(const std::string& path, LocalStore* store) {
  MessageCapture capture(MessageCapture::Form::Console);
  testing::internal::CaptureStdout();
  const int rc = SPU_ReadELFSegments(path.c_str(), &store->target);
  const std::string out = testing::internal::GetCapturedStdout();
  return {rc, out, capture.text()};
}

TEST(SpuLoader, SegmentEdgeCases) {
  ScratchDir dir("spuload");
  ASSERT_TRUE(dir.ok());
  const std::vector<uint8_t> payload(0x1000, 0x5A);
  struct {
    const char* what;
    std::vector<Segment> segments;
    uint16_t phentsize;
    int rc;
    const char* out;  // a text standard output must carry, or ""
    uint32_t touched_from, touched_to;  // bytes that must read 0x5A then 0
    // The second row loads 0x800 bytes at 0x3F000 and expects 0x5A up to 0x3F800, then zeros up to
    // 0x40000. All three at 0 mean that nothing may be written. In the wrapping row 0xFFFFF000 +
    // 0x2000 is 0x1000 in 32 bits, so a plain 32-bit sum would look as if the segment fitted.
    uint32_t zero_to;
  } const cases[] = {
      {"p_filesz 0 is skipped, no zero fill", {{1, 0x200, 0x1000, 0, 0x1000}}, 32, 0, "skipped (p_filesz=0)\n", 0,
       0, 0},
      {"segment ending at 256 KB loads", {{1, 0x200, kLS - 0x1000, 0x800, 0x1000}}, 32, 0, "", kLS - 0x1000,
       kLS - 0x800, kLS},
      {"one byte more is refused", {{1, 0x200, kLS - 0x1000, 0x800, 0x1001}}, 32, 1,
       "ELF segment exceeded LS size\n", 0, 0, 0},
      {"p_filesz above p_memsz beyond the store", {{1, 0x200, kLS - 0x10, 0x20, 0x10}}, 32, 1,
       "ELF segment exceeded LS size\n", 0, 0, 0},
      {"a wrapping address is refused", {{1, 0x200, 0xFFFFF000, 0x800, 0x2000}}, 32, 1,
       "ELF segment exceeded LS size\n", 0, 0, 0},
      {"e_phentsize 56 warns and reads 32-byte entries", {{1, 0x200, 0x400, 0x100, 0x100}}, 56, 0,
       "Warning: contact me with \"", 0x400, 0x500, 0x500},
      {"p_offset beyond the file", {{1, 0x10000, 0x400, 0x100, 0x100}}, 32, 1, ": ELF read error\n", 0, 0, 0},
      {"other types are ignored", {{4, 0x200, 0x400, 0x100, 0x100}, {1, 0x200, 0x800, 0x10, 0x20}}, 32, 0, "",
       0x800, 0x810, 0x820},
  };
  for (const auto& c : cases) {
    for (bool little : {false, true}) {
      const std::string path = dir.file("seg.elf");
      WriteBytes(path, MakeELF(little, 0x1234, c.segments, {}, payload, c.phentsize));
      LocalStore store;
      const LoadResult r = LoadSegments(path, &store);
      EXPECT_EQ(r.rc, c.rc) << c.what << r.out << r.messages;
      if (*c.out) {
        EXPECT_NE(r.out.find(c.out), std::string::npos) << c.what << ": " << r.out;
      }
      EXPECT_EQ(store.target.pc, c.rc == 0 ? 0x1234u : 0xFFFFFFFFu) << c.what;
      for (uint32_t a = c.touched_from; a < c.touched_to; ++a) {
        ASSERT_EQ(store.ls()[a], 0x5A) << c.what << " " << a;
      }
      for (uint32_t a = c.touched_to; a < c.zero_to; ++a) {
        ASSERT_EQ(store.ls()[a], 0) << c.what << " " << a;
      }
      if (c.touched_from == 0 && c.zero_to == 0) {
        // One byte in each 512 is looked at, which is enough to meet a zero fill of 0x1000 bytes
        // in the first row.
        for (uint32_t a = 0; a < kLS; a += 512) {
          ASSERT_EQ(store.ls()[a], kFill) << c.what << " " << a;
        }
      }
      EXPECT_TRUE(store.guards_intact()) << c.what;
    }
  }
}

TEST(SpuLoader, SegmentLoaderRefusals) {
  ScratchDir dir("spuload");
  ASSERT_TRUE(dir.ok());
  const std::vector<uint8_t> good = MakeELF(false, 0x100, {{1, 0x200, 0x100, 0x10, 0x10}},
                                            {{".text", 1, 0x100, 0x200, 0x10, 0}}, std::vector<uint8_t>(0x10, 1));
  // 51 bytes are one short of the 52-byte ELF header, and 70 end inside the first program header,
  // which runs from 52 to 84. The 60 zero bytes are long enough for the header, so it is the magic
  // number that refuses them.
  struct {
    const char* what;
    std::vector<uint8_t> image;
    const char* out;
  } cases[] = {
      {"empty file", {}, "ELF read error\n"},
      {"truncated header", std::vector<uint8_t>(good.begin(), good.begin() + 51), "ELF read error\n"},
      {"no magic", std::vector<uint8_t>(60, 0), "Invalid ELF file\n"},
      {"truncated program headers", std::vector<uint8_t>(good.begin(), good.begin() + 70), "ELF read error\n"},
  };
  for (auto& c : cases) {
    const std::string path = dir.file("bad.elf");
    WriteBytes(path, c.image);
    LocalStore store;
    const LoadResult r = LoadSegments(path, &store);
    EXPECT_EQ(r.rc, 1) << c.what;
    EXPECT_NE(r.out.find(c.out), std::string::npos) << c.what << ": " << r.out;
    EXPECT_NE(r.out.find("zem/apu/apusim/readspuelf:"), std::string::npos) << c.what;
    EXPECT_EQ(store.target.pc, 0xFFFFFFFFu) << c.what;
  }
  // A missing file: the system's reason on standard error.
  LocalStore store;
  // A file that cannot be opened is reported on standard error, unlike the refusals above, so that
  // stream is caught here.
  testing::internal::CaptureStderr();
  EXPECT_EQ(SPU_ReadELFSegments(dir.file("missing.elf").c_str(), &store.target), 1);
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("missing.elf: No such file or directory"), std::string::npos) << err;
  // A name table index past the section count names no section and loads.
  std::vector<uint8_t> bad_index = good;
  // Offset 50 is e_shstrndx, the index of the name table. The image has two sections, .text and
  // the names, so 7 is past them. The section loader refuses this fault; the segment loader only
  // goes without section names, and text_addr stays 0.
  guest::st16(&bad_index[50], 7);
  const std::string path = dir.file("index.elf");
  WriteBytes(path, bad_index);
  LocalStore s2;
  const LoadResult r = LoadSegments(path, &s2);
  EXPECT_EQ(r.rc, 0);
  EXPECT_NE(r.out.find("string table index is > num of sections"), std::string::npos) << r.out;
  EXPECT_EQ(s2.target.text_addr, 0u);
  // A section name offset outside the name table matches nothing.
  std::vector<uint8_t> bad_name = good;
  // e_shoff leads to the first section header, whose first word is the name offset of .text.
  const uint32_t shoff = guest::ld32(&good[32]);
  guest::st32(&bad_name[shoff], 0x7FFFFFF0);
  WriteBytes(path, bad_name);
  LocalStore s3;
  EXPECT_EQ(LoadSegments(path, &s3).rc, 0);
  EXPECT_EQ(s3.target.text_addr, 0u);
  LocalStore s4;
  WriteBytes(path, good);
  // The unedited image finds .text at 0x100, which proves that the zeros above come from the
  // edits.
  EXPECT_EQ(LoadSegments(path, &s4).rc, 0);
  EXPECT_EQ(s4.target.text_addr, 0x100u);
}

TEST(SpuLoader, SectionLoaderEdgeCases) {
  ScratchDir dir("spuload");
  ASSERT_TRUE(dir.ok());
  const std::vector<uint8_t> payload(0x100, 0x77);
  struct {
    const char* what;
    std::vector<Section> sections;
    int rc;
    // The counts in the texts follow from the sizes: 0x40 bytes are 16 instructions of 4 bytes,
    // and a .symtab of 0x40 bytes holds 4 entries of 16. The number in front of a file or size
    // refusal tells which check made it.
    const char* text;  // a message the load must print
  } const cases[] = {
      {"text and data load", {{".text", 1, 0x100, 0x200, 0x40, 0}, {".data", 1, 0x400, 0x240, 0x10, 0}}, 0,
       "inst_num = 16, \tLoading .text section : addr 0x100, size 0x40\n"},
      {"an empty text section", {{".text", 1, 0x100, 0x200, 0, 0}}, -1, "text section is empty!\n"},
      {"data beyond the file", {{".data", 1, 0x100, 0x200, 0x1000, 0}}, -1,
       "1: ELF : read file error (expected 4096 bytes)\n"},
      {"data offset beyond the file", {{".data", 1, 0x100, 0x90000, 0x10, 0}}, -1, "1: ELF : seek file error\n"},
      {"text beyond the local store", {{".text", 1, kLS - 8, 0x200, 0x10, 0}}, -1,
       "2: ELF : section exceeded LS size\n"},
      {"got loads", {{".got", 1, 0x800, 0x200, 0x8, 0}}, 0, "inst_num = 2, \tLoading .got section : addr 800, size 8\n"},
      {"symbol entry size 0 counts 16-byte entries", {{".symtab", 2, 0, 0x200, 0x40, 0}}, 0,
       "\tSymbol table : entries 4\n"},
      {"symbols beyond the file", {{".symtab", 2, 0, 0x200, 0x4000, 16}}, -1,
       "5: ELF : read file error (expected 16384 bytes)\n"},
      {"string table beyond the file", {{".strtab", 3, 0, 0x200, 0x4000, 0}}, -1,
       "4: ELF : read file error (expected 16384 bytes)\n"},
  };
  for (const auto& c : cases) {
    const std::string path = dir.file("sec.elf");
    WriteBytes(path, MakeELF(false, 0, {{1, 0x200, 0, 0, 0}}, c.sections, payload));
    LocalStore store;
    MessageCapture capture(MessageCapture::Form::Console);
    // This loader fails with -1, where the segment loader fails with 1.
    EXPECT_EQ(SPU_ReadELFSections(path.c_str(), &store.target, nullptr, 0), c.rc) << c.what;
    EXPECT_TRUE(capture.contains(c.text)) << c.what << ": " << capture.text();
    EXPECT_TRUE(store.guards_intact()) << c.what;
  }
  // The header's faults.
  std::vector<uint8_t> image = MakeELF(false, 0, {{1, 0x200, 0, 0, 0}}, {{".text", 1, 0x100, 0x200, 0x40, 0}}, payload);
  struct {
    const char* what;
    size_t at;
    uint16_t value;
    const char* text;
  } const header[] = {
      {"name table index past the sections", 50, 9, "string table index is > num of sections\n"},
      {"name table index equal to the count", 50, 2, "string table index is > num of sections\n"},
  };
  for (const auto& h : header) {
    std::vector<uint8_t> bad = image;
    // The two sections are numbered 0 and 1, so an index of 2 is already past them, although the
    // message speaks of greater.
    guest::st16(&bad[h.at], h.value);
    const std::string path = dir.file("hdr.elf");
    WriteBytes(path, bad);
    LocalStore store;
    MessageCapture capture(MessageCapture::Form::Console);
    EXPECT_EQ(SPU_ReadELFSections(path.c_str(), &store.target, nullptr, 0), -1) << h.what;
    EXPECT_TRUE(capture.contains(h.text)) << h.what << ": " << capture.text();
  }
  LocalStore store;
  MessageCapture capture(MessageCapture::Form::Console);
  EXPECT_EQ(SPU_ReadELFSections(dir.file("none.elf").c_str(), &store.target, nullptr, 0), -1);
  EXPECT_TRUE(capture.contains("simulate what?  can't find file: ")) << capture.text();
  // Capture mode puts the sections into an image record.
  const std::string path = dir.file("cap.elf");
  WriteBytes(path, MakeELF(false, 0, {{1, 0x200, 0, 0, 0}},
                           {{".text", 1, 0x100, 0x200, 0x40, 0}, {".data", 1, 0x400, 0x240, 0x10, 0}}, payload));
  SPU_LoadImage captured{};
  // With the last argument 1 no target is needed; the bytes go into the record's own image, each
  // section at its address.
  EXPECT_EQ(SPU_ReadELFSections(path.c_str(), nullptr, &captured, 1), 0);
  ASSERT_NE(captured.image, nullptr);
  EXPECT_EQ(captured.image_size, SPU_ELF_CAPTURE_BYTES);
  ASSERT_EQ(captured.count, 2u);
  EXPECT_EQ(captured.address[0], 0x100u);
  EXPECT_EQ(captured.size[0], 0x40u);
  EXPECT_EQ(captured.kind[0], 0u);
  EXPECT_EQ(captured.kind[1], 1u);
  // The entry in the ELF header is 0 here; the record gives the address of .text instead.
  EXPECT_EQ(captured.entry, 0x100u);
  EXPECT_EQ(captured.image[0x100], 0x77);
  // The ELF capture is released by the COFF function, which also clears the pointer.
  EXPECT_EQ(SPU_FreeCOFFImage(&captured), 0);
  EXPECT_EQ(captured.image, nullptr);
}

// ---- COFF ----

TEST(SpuLoader, COFFImages) {
  ScratchDir dir("spuload");
  ASSERT_TRUE(dir.ok());
  const std::vector<uint8_t> text = {0x40, 0x80, 0x00, 0x02, 0x00, 0x00, 0x20, 0x00};
  const std::vector<uint8_t> data = {1, 2, 3, 4};
  struct {
    const char* what;
    std::vector<uint8_t> image;
    int rc;
    // An image with an older magic gives 1, the broken ones give -1. In the local store row four
    // bytes of data at kLS - 2 run two bytes over the end.
    std::vector<std::string> texts;
  } const cases[] = {
      {"text, data and bss load",
       MakeCOFF(0x0FFA, 0x300, {{".text", 0x300, text}, {".data", 0x800, data}, {".bss", 0x900, {}, 0x40}}),
       0,
       {"Loading .text section : addr 300, size 8\n", "Loading .data section : addr 800, size 4\n",
        "Loading .bss section : addr 900, size 40\n"}},
      {"an older magic",
       MakeCOFF(0x0FFD, 0x300, {{".text", 0x300, text}}),
       1,
       {"COFF : bad magic number ffd\n", "This object file is for version Sep21_2001_v0.0\n",
        "This simulator is version DD1_Baseline\n"}},
      {"an unknown section", MakeCOFF(0x0FFA, 0x300, {{".comment", 0, data}}), -1,
       {"COFF : unknown section - .comment\n"}},
      {"an eight-character name without NUL", MakeCOFF(0x0FFA, 0x300, {{".textxyz", 0, data}}), -1,
       {"COFF : unknown section - .textxyz\n"}},
      {"text beyond the file", MakeCOFF(0x0FFA, 0x300, {{".text", 0x300, text, 0x1000}}), -1,
       {"5: COFF : file error\n"}},
      {"data beyond the local store", MakeCOFF(0x0FFA, 0x300, {{".data", kLS - 2, data}}), -1,
       {"7: COFF : file error\n"}},
      {"truncated file header", std::vector<uint8_t>(10, 0), -1, {"1: COFF : file error\n"}},
      {"truncated section headers",
       [] {
         std::vector<uint8_t> v = MakeCOFF(0x0FFA, 0x300, {{".text", 0x300, {}}});
         // 60 cuts into the section header, which runs from 48 to 88.
         v.resize(60);
         return v;
       }(),
       -1,
       {"3: COFF : file error\n"}},
  };
  for (const auto& c : cases) {
    const std::string path = dir.file("img.coff");
    WriteBytes(path, c.image);
    LocalStore store;
    MessageCapture capture(MessageCapture::Form::Console);
    EXPECT_EQ(SPU_ReadCOFF(path.c_str(), &store.target, nullptr, 0), c.rc) << c.what;
    for (const std::string& t : c.texts) EXPECT_TRUE(capture.contains(t)) << c.what << ": " << capture.text();
    EXPECT_EQ(store.target.pc, c.rc == 0 ? 0x300u : 0xFFFFFFFFu) << c.what;
    // The first row is the only one that succeeds, so its sections can be checked at fixed
    // addresses.
    if (c.rc == 0) {
      EXPECT_EQ(guest::ld32(store.ls() + 0x300), 0x40800002u);
      EXPECT_EQ(guest::ld32(store.ls() + 0x800), 0x01020304u);
      EXPECT_EQ(store.ls()[0x900], kFill);  // bss is not cleared
    }
    EXPECT_TRUE(store.guards_intact()) << c.what;
  }
  LocalStore store;
  EXPECT_EQ(SPU_ReadCOFF(dir.file("none.coff").c_str(), &store.target, nullptr, 0), -1);
  // Capture mode.
  MessageCapture capture;
  const std::string path = dir.file("cap.coff");
  WriteBytes(path, MakeCOFF(0x0FFA, 0x300, {{".text", 0x300, text}, {".data", 0x800, data}}));
  SPU_LoadImage captured{};
  EXPECT_EQ(SPU_ReadCOFF(path.c_str(), nullptr, &captured, 1), 0);
  ASSERT_NE(captured.version, nullptr);
  EXPECT_STREQ(captured.version, "DD1_Baseline");
  EXPECT_EQ(captured.image_size, SPU_COFF_CAPTURE_BYTES);
  ASSERT_EQ(captured.count, 2u);
  // Index 1 is .data: the records follow the order of the sections, and .data has kind 1 as in the
  // ELF capture.
  EXPECT_EQ(captured.address[1], 0x800u);
  EXPECT_EQ(captured.kind[1], 1u);
  EXPECT_EQ(captured.entry, 0x300u);
  EXPECT_EQ(captured.image[0x800], 1);
  EXPECT_EQ(SPU_FreeCOFFImage(&captured), 0);
}

// Mutated images through all three loaders: whatever they answer, nothing
// outside the local store is written (and under the sanitizers, nothing
// outside any buffer is read).
TEST(SpuLoader, MutatedImagesStayInside) {
  ScratchDir dir("spuload");
  ASSERT_TRUE(dir.ok());
  std::vector<std::vector<uint8_t>> seeds;
  for (bool big : {true, false}) {
    const BuiltImage image = Build(dir, big, "0x100");
    ASSERT_TRUE(image.error.empty()) << image.error;
    seeds.push_back(ReadBytes(image.path));
  }
  seeds.push_back(MakeCOFF(0x0FFA, 0x300, {{".text", 0x300, std::vector<uint8_t>(64, 9)}, {".data", 0x800, {1, 2}}}));
  // The fixed seed repeats the same mutations on each run, so the number in a failure message
  // leads back to its image.
  std::mt19937 rng(121);
  const std::string path = dir.file("fuzz.img");
  for (int i = 0; i < 3000; ++i) {
    std::vector<uint8_t> image = seeds[static_cast<size_t>(i) % seeds.size()];
    const int edits = 1 + static_cast<int>(rng() % 8);
    for (int e = 0; e < edits; ++e) {
      // image is never empty here: the cut below leaves at + 1 bytes, at least one.
      const size_t at = rng() % image.size();
      switch (rng() % 4) {
        case 0: image[at] = static_cast<uint8_t>(rng()); break;
        case 1: image[at] ^= static_cast<uint8_t>(1u << (rng() % 8)); break;
        case 2: image[at] = (rng() & 1) ? 0xFF : 0x00; break;
        // at is below the size, so this shortens the file and never extends it.
        default: image.resize(at + 1); break;
      }
    }
    WriteBytes(path, image);
    // One store goes through the three loaders in turn, so a stray write by one of them shows in
    // the single check at the end.
    LocalStore store;
    MessageCapture capture;
    // Loader output is caught and dropped. A capture has to be closed in the same round, since
    // googletest allows one per stream at a time.
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    // Return values are ignored: a mutated image may still load.
    SPU_ReadELFSegments(path.c_str(), &store.target);
    SPU_ReadELFSections(path.c_str(), &store.target, nullptr, 0);
    SPU_ReadCOFF(path.c_str(), &store.target, nullptr, 0);
    testing::internal::GetCapturedStderr();
    testing::internal::GetCapturedStdout();
    ASSERT_TRUE(store.guards_intact()) << "mutation " << i;
  }
}

}  // namespace
