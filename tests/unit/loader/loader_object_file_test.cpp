// Reading object files for the symbol commands: search directories, the
// read-once registry, refusal of other processors and of damaged files, the
// section table beyond 200 entries, the string table the symbols are named
// from, and the queries' function extents and section ends. The last tests
// read images built by the cross compiler at test time and compare the
// record with readelf and objdump.
#include <gtest/gtest.h>

#include <list>
#include <map>
#include <regex>
#include <sstream>
#include <string>

#include "common/common/objfile/object_file.h"
#include "common/common/objfile/object_file_helpers.h"
#include "common/utils/guest_endian.h"
#include "tests/support/sim_startup.h"
#include "tests/unit/loader/loader_test_support.h"

using loader_test::Bytes;
using loader_test::Descriptor;
using loader_test::ElfBuilder;
using loader_test::HaveCrossCompiler;
using loader_test::Pattern;
using loader_test::Put;
using loader_test::SectionSpec;
using loader_test::Shell;
using loader_test::TempDir;
using pell_test::MessageCapture;

namespace {

bool Has(const std::vector<std::string>& lines, const std::string& part) {
  for (const std::string& l : lines)
    if (l.find(part) != std::string::npos) return true;
  return false;
}

int Count(const std::vector<std::string>& lines, const std::string& part) {
  int n = 0;
  // Adds one for each line that contains the part, however often it occurs within that line.
  for (const std::string& l : lines) n += l.find(part) != std::string::npos;
  return n;
}

// A search record of its own for each test, with the given directories.
class Registry {
 public:
  explicit Registry(std::initializer_list<std::string> dirs) {
    ObjList_Init(&record_);
    // tail points at the link to fill next, so the directories keep the order of the arguments,
    // which is the order of the search.
    ElfDirEntry** tail = &record_.dirs;
    for (const std::string& d : dirs) {
      // The entry stores a plain char pointer, so the text has to live in kept_ for as long as the
      // record is used.
      entries_.push_back(ElfDirEntry{const_cast<char*>(Keep(d)), nullptr});
    }
    // Linked in a second pass, after all entries exist. The record then holds pointers into
    // entries_, which works because a list does not move its elements.
    for (ElfDirEntry& e : entries_) {
      *tail = &e;
      tail = &e.next;
    }
  }
  // Frees only the images. The directory entries and their names belong to the two lists, which
  // are destroyed after this body has run.
  ~Registry() { ObjectFile_FreeImages(&record_); }
  // A copied record would still point into the lists of the original.
  Registry(const Registry&) = delete;
  Registry& operator=(const Registry&) = delete;
  Object_Search_Record* get() { return &record_; }

 private:
  const char* Keep(const std::string& s) {
    // A list and not a vector: a growing vector moves its strings, and the pointer to a short
    // string's text would no longer be valid.
    kept_.push_back(s);
    return kept_.back().c_str();
  }
  Object_Search_Record record_{};
  std::list<std::string> kept_;
  std::list<ElfDirEntry> entries_;
};

// The ELF32 symbol entry: name, value, size, info, other, section.
Bytes Symbol32(uint32_t name, uint32_t value, uint32_t size, uint8_t info, uint16_t shndx) {
  // Starts as 16 zero bytes, so the "other" byte at offset 13 needs no write of its own. In the
  // tests, info 0x12 marks a global function.
  Bytes b(16, 0);
  Put(b, 0, name, 4);
  Put(b, 4, value, 4);
  Put(b, 8, size, 4);
  b[12] = info;
  Put(b, 14, shndx, 2);
  return b;
}

Bytes Concat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

Bytes Text(const std::string& s) { return Bytes(s.begin(), s.end()); }

TEST(ObjectFile, SameNameIsReadOnce) {
  TempDir dir;
  ElfBuilder b(true, 0x2000);
  b.Section({".opd", 1, 0x3, 0x2000, Descriptor(0x1000, 0x9000)});
  dir.Write("prog", b.Build());
  Registry registry{dir.path()};
  MessageCapture capture;
  ELF_Info* first = Elf_ReadImage(registry.get(), "prog");
  ELF_Info* second = Elf_ReadImage(registry.get(), "prog");
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first, second);
  // The equal pointers show that one record is shared; the message count shows that the file
  // itself was opened only once.
  EXPECT_EQ(Count(capture.texts(MSG_KIND_MESSAGE), "Elf_ReadImage: Opening ELF image file: "), 1);
  // elf_class is 1 for a 64-bit file and 0 for a 32-bit one, not the class values of the ELF
  // header.
  EXPECT_EQ(first->elf_class, 1);
  EXPECT_EQ(first->entry, 0x2000u);
  // Start address and TOC are the first two doublewords of the descriptor at the entry 0x2000.
  EXPECT_EQ(first->start_address, 0x1000u);
  EXPECT_EQ(first->start_toc, 0x9000u);
  EXPECT_STREQ(first->name, "prog");
  EXPECT_EQ(std::string(first->path), dir.path() + "/prog");
}

// The process-wide record is emptied at the program's exit: its images (with
// their bytes and section tables) and its object directories go.
TEST(ObjectFile, TheProgramsRecordIsEmptiedAtQuit) {
  TempDir dir;
  ElfBuilder b(true, 0x2000);
  b.Section({".text", 1, 0x6, 0x2000, Bytes(16, 0x60)});
  dir.Write("prog", b.Build());
  {
    // The inner scope matters: the simulator's end, at the closing brace, is what empties the
    // record checked below.
    pell_test::Simulator sim;
    MessageCapture capture;
    // The directory has to be known before the image is asked for by its bare name.
    ASSERT_NE(ObjectDir_Lookup(dir.path().c_str()), nullptr);
    ELF_Info* r = Elf_FindImage("prog");
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->section_count, 1);
    EXPECT_EQ(ObjectFile_SearchRecord.images, r);
  }
  EXPECT_EQ(ObjectFile_SearchRecord.images, nullptr);
  EXPECT_EQ(ObjectFile_SearchRecord.dirs, nullptr);
}

TEST(ObjectFile, FoundInTheSecondDirectoryOnly) {
  TempDir one, two;
  // A file with a header and no sections is still accepted, and its entry is its start address.
  two.Write("prog", ElfBuilder(false, 0x100).Build());
  Registry registry{one.path(), two.path()};
  ELF_Info* r = Elf_ReadImage(registry.get(), "prog");
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(std::string(r->path), two.path() + "/prog");
  EXPECT_EQ(r->elf_class, 0);
  EXPECT_EQ(r->start_address, 0x100u);  // a 32-bit file starts at its entry
}

TEST(ObjectFile, NotFoundWarnsAndKeepsNothing) {
  TempDir dir;
  Registry registry{dir.path()};
  MessageCapture capture;
  EXPECT_EQ(Elf_ReadImage(registry.get(), "absent"), nullptr);
  EXPECT_TRUE(Has(capture.warnings(),
                  "Cannot find elf file absent (be sure to use the (object dir) command to specify search path)"));
  // A failed search must leave no record behind, or a later request for the same name would find
  // it.
  EXPECT_EQ(registry.get()->images, nullptr);
}

TEST(ObjectFile, RefusedFilesAreNotKept) {
  struct Case {
    const char* what;
    Bytes bytes;
    const char* message;
  };
  ElfBuilder damaged(true, 0x2000);
  damaged.Section({".opd", 1, 0x3, 0x2000, Descriptor(0x1000, 0x9000)});
  Bytes cut = damaged.Build();
  // Offset 24 in a 64-bit section header is the section's file offset. 0x7FFFFFFF is the
  // 2147483647 in the expected message, and size 24 is that of the descriptor.
  Put(cut, damaged.section_header(1) + 24, 0x7FFFFFFF, 8);
  Case cases[] = {
      {"another processor", ElfBuilder(true, 0).Machine(62).Build(),
       "is not 32 or 64 bit PowerPC Elf, Unknown mach type 62 (0x0000003E)"},
      {"not elf", Text("plain text file"), "is not an elf file"},
      {"section beyond the end", cut, "section 1 (offset 2147483647, size 24) lies beyond the end of the file"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    dir.Write("f", c.bytes);
    // A new record for each case, so that an empty image list afterwards speaks for that one file.
    Registry registry{dir.path()};
    MessageCapture capture;
    EXPECT_EQ(Elf_ReadImage(registry.get(), "f"), nullptr);
    EXPECT_TRUE(Has(capture.fatals(), c.message));
    EXPECT_EQ(registry.get()->images, nullptr);
  }
}

TEST(ObjectFile, HostProgramIsAnotherProcessor) {
  // The host's own programs are little-endian x86-64 files; every field is
  // read big-endian, so e_machine 62 reads as 0x3E00.
  Registry registry{"/bin"};
  MessageCapture capture;
  EXPECT_EQ(Elf_ReadImage(registry.get(), "true"), nullptr);
  EXPECT_TRUE(Has(capture.fatals(), "Unknown mach type 15872 (0x00003E00)"));
}

TEST(ObjectFile, ThirtyTwoBitSymbolsAreNamedFromStrtab) {
  // As binutils lays files out: .symtab, .strtab, then the section names
  // last. Every symbol must take its name from .strtab.
  const Bytes strings = Text(std::string("\0_start\0sum_words\0", 18));
  ElfBuilder b(false, 0x100);
  b.Section({".text", 1, 0x6, 0x100, Pattern(0x20)});
  b.Section({".symtab", 2, 0, 0,
             Concat({Symbol32(0, 0, 0, 0, 0), Symbol32(1, 0x100, 8, 0x12, 1), Symbol32(8, 0x108, 8, 0x12, 1)}), 3, 16});
  b.Section({".strtab", 3, 0, 0, strings});
  TempDir dir;
  dir.Write("p32", b.Build());
  Registry registry{dir.path()};
  ELF_Info* r = Elf_ReadImage(registry.get(), "p32");
  ASSERT_NE(r, nullptr);
  // Three entries of 16 bytes, counting the null symbol at index 0.
  ASSERT_EQ(r->symbol_table_size, 48u);
  // The name offset is the first word of a symbol, so + 16 and + 32 are the names of symbols 1 and
  // 2.
  EXPECT_STREQ(SymTab_String(r, guest::ld32(r->symbol_table + 16)), "_start");
  EXPECT_STREQ(SymTab_String(r, guest::ld32(r->symbol_table + 32)), "sum_words");
}

TEST(ObjectFile, MoreThan200SectionsAreAllKept) {
  ElfBuilder b(true, 0x100000);
  for (int i = 0; i < 300; i++) b.Section({".s" + std::to_string(i), 1, 0x2, 0x100000 + 0x100u * i, Pattern(0x10)});
  TempDir dir;
  dir.Write("many", b.Build());
  Registry registry{dir.path()};
  ELF_Info* r = Elf_ReadImage(registry.get(), "many");
  ASSERT_NE(r, nullptr);
  ASSERT_EQ(r->section_count, 300);
  // The null section of the file is not counted, so the last of 300 has index 299. It starts at
  // 0x100000 + 0x12B00 = 0x112B00, and last is its final byte, 0x112B0F, not the address after it.
  EXPECT_EQ(r->sections[299].first, 0x100000u + 0x100u * 299);
  EXPECT_EQ(r->sections[299].last, 0x100000u + 0x100u * 299 + 0xF);
  EXPECT_EQ(static_cast<uint8_t>(r->sections[299].data[0]), 1);
}

// The queries on a small 32-bit file: "zero" of size 0 at 0x1000, "body" of
// 0x20 bytes at 0x1100; .text holds 0x1000 to 0x100F and .rodata 0x1022 to
// 0x1026, so the walk from 0x1000 in steps of 4 meets 0x1024, whose word
// would run past .rodata.
TEST(ObjectQueries, FunctionExtentsAndSectionEnds) {
  // 11 bytes with a leading zero, so "zero" is at offset 1 and "body" at offset 6.
  const Bytes strings = Text(std::string("\0zero\0body\0", 11));
  ElfBuilder b(false, 0x1000);
  b.Section({".text", 1, 0x6, 0x1000, Pattern(0x10)});
  b.Section({".rodata", 1, 0x2, 0x1022, Pattern(5, 0x40)});
  b.Section({".symtab", 2, 0, 0,
             Concat({Symbol32(0, 0, 0, 0, 0), Symbol32(1, 0x1000, 0, 0x12, 1), Symbol32(6, 0x1100, 0x20, 0x12, 1)}),
             0, 4, 16});
  b.Section({".strtab", 3, 0, 0, strings});
  TempDir dir;
  dir.Write("small", b.Build());
  Registry registry{dir.path()};
  ELF_Info* r = Elf_ReadImage(registry.get(), "small");
  ASSERT_NE(r, nullptr);
  // .symtab and .strtab are not allocated and are left out of the record's sections.
  ASSERT_EQ(r->section_count, 2);

  Tcl_Interp* interp = Tcl_CreateInterp();
  const auto result = [interp](auto query) {
    // Without the reset, a query that finds nothing would seem to return the text of the one
    // before it.
    Tcl_ResetResult(interp);
    query();
    return std::string(Tcl_GetStringResult(interp));
  };
  const std::string zero = "FUNC                                     zero FUNC_START 0x0000000000001000 FUNC_END ";
  const std::string body = "FUNC                                     body FUNC_START 0x0000000000001100 FUNC_END ";
  // A function of size 0 matches its start and nothing else, so 0x1001 gives no label. "body"
  // covers 0x1100 to 0x111F, and its last byte is printed as body+31. A label's FUNC_END is the
  // last byte.
  struct Case {
    uint64_t address;
    std::string want;
  } labels[] = {
      {0x1000, zero + "0x0000000000001000 LABEL zero+0"},
      {0x1001, ""},
      {0x10FF, ""},
      {0x1100, body + "0x000000000000111F LABEL body+0"},
      {0x111F, body + "0x000000000000111F LABEL body+31"},
      {0x1120, ""},
  };
  for (const Case& c : labels)
    EXPECT_EQ(result([&] { ObjectFile_PrintLabel(r, c.address, interp); }), c.want) << std::hex << c.address;
  EXPECT_EQ(result([&] { ObjectFile_PrintAddress(r, "zero", interp); }), zero + "0x0000000000001000");
  EXPECT_EQ(result([&] { ObjectFile_PrintAddress(r, "body", interp); }), body + "0x000000000000111F");
  // A name has to match in full: "bod" is only the start of "body".
  EXPECT_EQ(result([&] { ObjectFile_PrintAddress(r, "bod", interp); }), "");
  // functions gives the end one past the last byte: the start itself for
  // a function of size 0.
  EXPECT_EQ(result([&] { ObjectFile_PrintFunctions(r, interp); }),
            "{" + zero + "0x0000000000001000} {" + body + "0x0000000000001120} ");

  // The walk steps by 4 from first, and last is included: 0x100C to 0x100C still shows one word. A
  // word is shown only if its four bytes lie in one section, so from 0x1002 the word at 0x100E is
  // skipped, as .text ends at 0x100F. A range whose end is below its start gives nothing.
  struct Range {
    uint64_t first, last;
    std::string want;
  } ranges[] = {
      {0x1000, 0x1030,
       "0x0000000000001000 0x01020304 0x0000000000001004 0x05060708 0x0000000000001008 0x090A0B0C "
       "0x000000000000100C 0x0D0E0F10 "},
      // The walk from 0x1002 meets .rodata at 0x1022 (whose word it shows)
      // and at 0x1026, its last byte, which it skips.
      {0x1002, 0x1030, "0x0000000000001002 0x03040506 0x0000000000001006 0x0708090A 0x000000000000100A 0x0B0C0D0E "
                       "0x0000000000001022 0x40414243 "},
      {0x1024, 0x1026, ""},
      {0x100C, 0x100C, "0x000000000000100C 0x0D0E0F10 "},
      {0x1010, 0x1020, ""},
      {0x1004, 0x1000, ""},
  };
  for (const Range& c : ranges)
    EXPECT_EQ(result([&] { ObjectFile_PrintInstData(r, c.first, c.last, interp); }), c.want)
        << std::hex << c.first << ".." << c.last;
  Tcl_DeleteInterp(interp);
}

// ---------------------------------------------------------------------------
// Against binutils, on images built now from tests/guest/loader.

class RealImages : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // Runs once for the suite. Without the compiler built_ stays false, and SetUp then skips each
    // test instead of failing it.
    if (!HaveCrossCompiler()) return;
    dir_ = new TempDir;
    const std::string src = std::string(PELL_SOURCE_DIR) + "/tests/guest/loader/";
    const std::string out = dir_->path() + "/";
    int s64 = 0, s32 = 0;
    // The ELFv1 ABI is requested because the 64-bit test needs an entry that names a descriptor in
    // .opd.
    Shell("powerpc64-linux-gnu-gcc -O1 -mabi=elfv1 -static -nostdlib -o " + out + "hello64 " + src + "hello64.c 2>&1",
          &s64);
    Shell("powerpc64-linux-gnu-gcc -m32 -O1 -static -nostdlib -o " + out + "hello32 " + src + "hello32.c 2>&1", &s32);
    // One failed build skips both tests, as the flag covers the pair.
    built_ = s64 == 0 && s32 == 0;
  }
  static void TearDownTestSuite() {
    delete dir_;
    dir_ = nullptr;
  }
  void SetUp() override {
    if (!built_) GTEST_SKIP() << "the PowerPC cross toolchain is not installed";
  }
  // Needs the directory made in SetUpTestSuite, so it may be called only where SetUp has not
  // skipped the test.
  static std::string Path(const char* name) { return dir_->path() + "/" + name; }
  static ELF_Info* Read(const char* name) {
    // Made at the first call and shared by the suite's tests, so a record that was returned stays
    // valid after the test that read it.
    static Registry* registry = new Registry{dir_->path()};
    return Elf_ReadImage(registry->get(), name);
  }
  static TempDir* dir_;
  static bool built_;
};
TempDir* RealImages::dir_ = nullptr;
bool RealImages::built_ = false;

// Takes values with or without a leading 0x, as readelf prints both forms, and throws if the text
// has no hex digits, for example when a header field was not found.
uint64_t Hex(const std::string& s) { return std::stoull(s, nullptr, 16); }

std::string HeaderField(const std::string& readelf_h, const std::string& field) {
  std::istringstream in(readelf_h);
  for (std::string line; std::getline(in, line);) {
    const size_t at = line.find(field);
    if (at != std::string::npos) {
      // The value starts after the first colon that follows the field's name, with its leading
      // blanks removed. The first line that contains the name wins.
      std::string v = line.substr(line.find(':', at) + 1);
      v.erase(0, v.find_first_not_of(' '));
      return v;
    }
  }
  return "";
}

// The allocated PROGBITS sections of readelf -S -W: address and size by order.
std::vector<std::pair<uint64_t, uint64_t>> AllocatedProgbits(const std::string& listing) {
  std::vector<std::pair<uint64_t, uint64_t>> out;
  std::istringstream in(listing);
  for (std::string line; std::getline(in, line);) {
    // The section number may be padded, as in "[ 1]", so the words are counted only from after the
    // bracket.
    const size_t close = line.find(']');
    if (line.find('[') == std::string::npos || close == std::string::npos) continue;
    std::istringstream words(line.substr(close + 1));
    std::vector<std::string> w;
    for (std::string t; words >> t;) w.push_back(t);
    // The words are name, type, address, offset, size, entry size, flags, link, info and
    // alignment. An empty flags column leaves 9 words instead of 10, so only a row of 10 has its
    // flags in w[6]; address and size stand before that column and do not shift.
    if (w.size() < 9 || w[1] != "PROGBITS") continue;
    const std::string flags = w.size() == 10 ? w[6] : "";
    const uint64_t size = Hex(w[4]);
    // Empty sections are left out because the comparison expects the record to hold none.
    if (flags.find('A') != std::string::npos && size != 0) out.emplace_back(Hex(w[2]), size);
  }
  return out;
}

// Symbol names of readelf -s -W by index, section symbols left out.
std::map<int, std::string> SymbolNames(const std::string& listing) {
  std::map<int, std::string> out;
  std::istringstream in(listing);
  const std::regex row(R"(^\s*(\d+):\s+\S+\s+\S+\s+(\S+)\s+\S+\s+\S+\s+\S+\s?(.*)$)");
  for (std::string line; std::getline(in, line);) {
    std::smatch m;
    // Group 1 is the index, 2 the type and 3 the name, which may be empty. Section symbols are
    // left out since readelf can print the section's name for them, which is not their entry in
    // the string table.
    if (std::regex_match(line, m, row) && m[2] != "SECTION") out[std::stoi(m[1])] = m[3];
  }
  return out;
}

void CompareWithBinutils(ELF_Info* r, const std::string& path, bool is64) {
  const std::string header = Shell("powerpc64-linux-gnu-readelf -h " + path);
  EXPECT_EQ(HeaderField(header, "Class:"), is64 ? "ELF64" : "ELF32");
  EXPECT_EQ(r->elf_class, is64 ? 1 : 0);
  EXPECT_EQ(r->entry, Hex(HeaderField(header, "Entry point address:")));

  const auto sections = AllocatedProgbits(Shell("powerpc64-linux-gnu-readelf -S -W " + path));
  // The counts must agree before the loop, which indexes both lists by the same i.
  ASSERT_EQ(static_cast<size_t>(r->section_count), sections.size());
  for (size_t i = 0; i < sections.size(); i++) {
    EXPECT_EQ(r->sections[i].first, sections[i].first) << i;
    EXPECT_EQ(r->sections[i].last, sections[i].first + sections[i].second - 1) << i;
  }

  const auto names = SymbolNames(Shell("powerpc64-linux-gnu-readelf -s -W " + path));
  const int entry_size = is64 ? ELF64_SYM_SIZE : ELF32_SYM_SIZE;
  ASSERT_FALSE(names.empty());
  for (const auto& [index, name] : names) {
    // Checked first, so a symbol index that readelf reports but the record's table does not cover
    // is never read.
    ASSERT_LT(static_cast<uint64_t>(index) * entry_size, r->symbol_table_size);
    // The name offset is the first word of a symbol in both classes, so only the entry size
    // differs between them.
    EXPECT_EQ(SymTab_String(r, guest::ld32(r->symbol_table + index * entry_size)), name) << "symbol " << index;
  }
}

TEST_F(RealImages, SixtyFourBitImageMatchesBinutils) {
  ELF_Info* r = Read("hello64");
  ASSERT_NE(r, nullptr);
  CompareWithBinutils(r, Path("hello64"), true);
  // The entry's descriptor as objdump shows the .opd bytes.
  const std::string dump = Shell("powerpc64-linux-gnu-objdump -s -j .opd " + Path("hello64"));
  // Maps the address of each 4-byte word to its value, since objdump prints a line's address
  // followed by up to four groups of 8 hex digits.
  std::map<uint64_t, uint32_t> words;
  std::istringstream in(dump);
  const std::regex row(R"(^\s*([0-9a-f]+)((?:\s[0-9a-f]{8}){1,4})\s.*$)");
  for (std::string line; std::getline(in, line);) {
    std::smatch m;
    if (!std::regex_match(line, m, row)) continue;
    uint64_t at = Hex(m[1]);
    std::istringstream ws(m[2].str());
    // Only the first word of a line has its address printed; each one after it is 4 bytes further
    // on.
    for (std::string w; ws >> w; at += 4) words[at] = static_cast<uint32_t>(Hex(w));
  }
  // Subscripting a map adds a missing key with value 0, so the first and the last word needed are
  // looked for before the comparison.
  ASSERT_TRUE(words.count(r->entry) && words.count(r->entry + 12));
  // The guest is big-endian, so the high word comes first. It is widened before the shift, because
  // shifting a 32-bit value by 32 is undefined.
  EXPECT_EQ(r->start_address, (static_cast<uint64_t>(words[r->entry]) << 32) | words[r->entry + 4]);
  EXPECT_EQ(r->start_toc, (static_cast<uint64_t>(words[r->entry + 8]) << 32) | words[r->entry + 12]);
}

TEST_F(RealImages, ThirtyTwoBitImageMatchesBinutils) {
  ELF_Info* r = Read("hello32");
  ASSERT_NE(r, nullptr);
  CompareWithBinutils(r, Path("hello32"), false);
  // A 32-bit file has no descriptor, so the start address is the entry itself.
  EXPECT_EQ(r->start_address, r->entry);
}

}  // namespace
