/*
 * Checks the symbol table reader, the search record and the line-number lookup against small
 * tables built in memory. A SymbolFixture gathers names and symbol entries, Attach hands both
 * buffers to a record, and the tests then look up, list or dump them. The walks answer through
 * debug messages, so their tests switch the flag on through a fixture class and compare captured
 * text, while one test leaves it off and expects silence. The line lookup runs on a LineFixture of
 * its own, whose function names it cuts in place.
 */
#include <gtest/gtest.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "common/common/objfile/elf_decode.h"
#include "common/common/objfile/object_file.h"
#include "common/common/objfile/object_file_helpers.h"
#include "common/utils/debug_flags.h"
#include "common/utils/guest_endian.h"
#include "tests/support/message_capture.h"

namespace {

using pell_test::MessageCapture;

// The attribute lets the compiler check the arguments against a literal format; argument 1 is the
// format and the values start at 2.
std::string Format(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
std::string Format(const char* fmt, ...) {
  char buf[512];
  va_list ap;
  va_start(ap, fmt);
  // Bounded by the buffer: a text of 512 characters or more is cut to 511 and still terminated.
  std::vsnprintf(buf, sizeof buf, fmt, ap);
  va_end(ap);
  return buf;
}

// A small symbol table in the file's byte order, with its string table.
struct SymbolFixture {
  std::vector<char> strings;
  std::vector<char> symbols;
  // Returns the offset at which the name starts, taken before the insert; the copy includes the
  // terminator, so the next name starts right after it.
  uint32_t Name(const char* s) {
    const auto at = static_cast<uint32_t>(strings.size());
    strings.insert(strings.end(), s, s + std::strlen(s) + 1);
    return at;
  }
  // Builds one entry field by field through the guest stores, so the bytes do not depend on the
  // host's order. Entries keep the order of the calls, which matters because a file symbol names
  // the functions that follow it.
  void Add(const char* name, unsigned type, uint16_t shndx, uint64_t value, uint64_t size, uint8_t other = 0) {
    char e[ELF64_SYM_SIZE];
    guest::st32(e + ELF64_SYM_NAME, Name(name));
    guest::st8(e + ELF64_SYM_INFO, static_cast<uint8_t>(0x10 | type));  // global binding
    guest::st8(e + ELF64_SYM_OTHER, other);
    guest::st16(e + ELF64_SYM_SHNDX, shndx);
    guest::st64(e + ELF64_SYM_VALUE, value);
    guest::st64(e + ELF64_SYM_SIZE_FIELD, size);
    symbols.insert(symbols.end(), e, e + sizeof e);
  }
  // Offset 0 holds the empty name, so the first name added gets offset 1.
  SymbolFixture() { strings.push_back('\0'); }
  // Hands over pointers into the two vectors. Add everything first and keep the fixture alive
  // while the record is used, since a later Add may move the storage.
  void Attach(ELF_Info* r) {
    SymTab_SetStrings(r, strings.data(), strings.size());
    SymTab_SetSymbols(r, symbols.data(), symbols.size());
  }
};

// The level is set before the test body and put back to 0 after it, so tests that expect the flag
// to be off are not disturbed by the order of runs.
class UtilsObjectFileTrace : public ::testing::Test {
 protected:
  void SetUp() override { DebugFlag_Set(DEBUG_OBJECT_FILE, 1); }
  void TearDown() override { DebugFlag_Set(DEBUG_OBJECT_FILE, 0); }
};

TEST(UtilsObjectFile, InitRecordState) {
  ELF_Info r;
  // Filling the record with a pattern first shows that each field checked below is really written,
  // not just zero by luck.
  std::memset(&r, 0xA5, sizeof r);
  ObjectFile_InitRecord(&r);
  EXPECT_EQ(r.elf_class, 2);
  EXPECT_EQ(r.start_address, ~0ull);
  EXPECT_EQ(r.start_toc, ~0ull);
  EXPECT_EQ(r.string_table, nullptr);
  EXPECT_EQ(r.section_names, nullptr);
  EXPECT_EQ(r.symbol_table, nullptr);
  EXPECT_EQ(r.string_table_size + r.section_names_size + r.symbol_table_size, 0u);
  EXPECT_EQ(r.section_count, 0);
  EXPECT_EQ(r.initialised, 1);
}

TEST(UtilsObjectFile, StringTableIndices) {
  auto record = std::make_unique<ELF_Info>();  // zero-filled, not yet initialised
  // Zero-filled storage matters here: initialised reads 0, which is what makes the first call set
  // the record up.
  ELF_Info& r = *record;
  char table[] = "\0main\0start";  // 12 bytes with the final terminator
  const uint64_t size = sizeof table;
  // Reading before any table is attached initialises the record first.
  EXPECT_STREQ(SymTab_String(&r, 0), "BAD-SYM-TBL-STRING-INDEX");
  EXPECT_EQ(r.initialised, 1);
  EXPECT_EQ(r.elf_class, 2);

  SymTab_SetStrings(&r, table, size);
  struct Case { uint32_t index; const char* text; };
  const Case cases[] = {
      {1, "main"}, {6, "start"}, {8, "art"}, {0, ""},
      {static_cast<uint32_t>(size - 1), ""},  // the last text of the table
      {static_cast<uint32_t>(size), "BAD-SYM-TBL-STRING-INDEX"},
      {static_cast<uint32_t>(size + 1), "BAD-SYM-TBL-STRING-INDEX"},
      {0xFFFFFFFFu, "BAD-SYM-TBL-STRING-INDEX"},
  };
  for (const Case& c : cases) EXPECT_STREQ(SymTab_String(&r, c.index), c.text) << c.index;
  // The empty text must be the table's own last byte, at offset 11, and not some other empty
  // string; hence the comparison of addresses.
  EXPECT_EQ(SymTab_String(&r, static_cast<uint32_t>(size - 1)), table + size - 1);

  // A damaged table whose last text has no terminator is not read past its end.
  char damaged[] = {'\0', 'a', 'b', 'c'};
  // Index 1 is inside the 4 bytes, but no terminator follows before the end, so being in range is
  // not enough to return a text.
  SymTab_SetStrings(&r, damaged, sizeof damaged);
  EXPECT_STREQ(SymTab_String(&r, 1), "BAD-SYM-TBL-STRING-INDEX");
}

TEST(UtilsObjectFile, TablesAreRecorded) {
  auto record = std::make_unique<ELF_Info>();
  ELF_Info& r = *record;
  char syms[48] = {}, strs[4] = {}, names[8] = {};
  // The first setter to run initialises the record; the later ones must not do so again, or they
  // would wipe the pointers stored before them.
  SymTab_SetSymbols(&r, syms, sizeof syms);
  EXPECT_EQ(r.initialised, 1);
  SymTab_SetStrings(&r, strs, sizeof strs);
  ObjectFile_SetRange(&r, names, sizeof names);
  EXPECT_EQ(r.symbol_table, syms);
  EXPECT_EQ(r.symbol_table_size, 48u);
  EXPECT_EQ(r.string_table, strs);
  EXPECT_EQ(r.string_table_size, 4u);
  EXPECT_EQ(r.section_names, names);
  EXPECT_EQ(r.section_names_size, 8u);
  // Later calls on an initialised record keep what was recorded.
  SymTab_SetStrings(&r, strs, 2);
  EXPECT_EQ(r.symbol_table, syms);
}

TEST(UtilsObjectFile, SearchRecordWords) {
  Object_Search_Record head;
  std::memset(&head, 0xA5, sizeof head);
  // Both list pointers must come out null from the 0xA5 fill; the accessors then return whatever
  // images and dirs hold.
  ObjList_Init(&head);
  EXPECT_EQ(head.valid, 1);
  EXPECT_EQ(ObjList_First(&head), nullptr);
  EXPECT_EQ(Record_ThirdWord(&head), nullptr);
  ELF_Info image{};
  ElfDirEntry dir{};
  head.images = &image;
  head.dirs = &dir;
  EXPECT_EQ(ObjList_First(&head), &image);
  EXPECT_EQ(Record_ThirdWord(&head), &dir);
}

TEST_F(UtilsObjectFileTrace, FindAddressNamesTheCoveringFunctions) {
  // Both f1 (0x1000 to 0x101F) and f2 (0x1010 to 0x101F) cover the address, and both must be
  // reported: the walk goes on after a match. 0x101F is the last byte of each, at offsets 31 and
  // 15. Each function is shown with the nearest file symbol before it.
  SymbolFixture s;
  s.Add("a.c", ELF_SYMBOL_TYPE_FILE, 0xFFF1, 0, 0);
  s.Add("f0", ELF_SYMBOL_TYPE_FUNC, 1, 0, 0);  // size 0 at address 0 covers nothing
  s.Add("f1", ELF_SYMBOL_TYPE_FUNC, 1, 0x1000, 0x20, 3);
  s.Add("data", 1, 2, 0x1000, 0x100);  // an object, not a function
  s.Add("b.c", ELF_SYMBOL_TYPE_FILE, 0xFFF1, 0, 0);
  s.Add("f2", ELF_SYMBOL_TYPE_FUNC, 1, 0x1010, 0x10);
  auto record = std::make_unique<ELF_Info>();
  ELF_Info& r = *record;
  s.Attach(&r);

  MessageCapture capture;
  SymTab_FindAddress(&r, 0x101F);
  const auto lines = capture.debug_texts("OBJECT_FILE");
  const char* fmt =
      "FILE: %20s\tFUNC:%40s\t(Other):%d, SHNDX:%02d, START:0x%016llX - END:0x%016llX (EA:0x%016llX = %s + %d)";
  const std::vector<std::string> want = {
      std::string(62, '-'),
      "Finding EA : 0x000000000000101F : ",
      Format(fmt, "a.c", "f1", 3, 1, 0x1000ull, 0x101Full, 0x101Full, "f1", 31),
      Format(fmt, "b.c", "f2", 0, 1, 0x1010ull, 0x101Full, 0x101Full, "f2", 15),
  };
  // The flag's own lines from attaching the tables come first.
  ASSERT_GE(lines.size(), want.size());
  // Only the tail is compared, so extra lines before it do no harm; the size check above keeps the
  // iterator from moving before the start.
  EXPECT_EQ(std::vector<std::string>(lines.end() - want.size(), lines.end()), want);
}

TEST_F(UtilsObjectFileTrace, ListFunctionsPrintsEveryFunction) {
  SymbolFixture s;
  s.Add("f0", ELF_SYMBOL_TYPE_FUNC, 1, 0x400, 0x8);  // before any file symbol
  s.Add("x.c", ELF_SYMBOL_TYPE_FILE, 0xFFF1, 0, 0);
  s.Add("f1", ELF_SYMBOL_TYPE_FUNC, 2, 0x1000, 0x20);
  auto record = std::make_unique<ELF_Info>();
  ELF_Info& r = *record;
  s.Attach(&r);
  MessageCapture capture;
  SymTab_ListFunctions(&r);
  const auto lines = capture.debug_texts("OBJECT_FILE");
  const char* fmt = "FILE: %20s\tFUNC:%40s\t(Other:%d, SHNDX:%02d, START:0x%016llX - END:0x%016llX)";
  // With no file symbol yet seen, the file column reads "(null)". The end here is start plus size,
  // 0x400 + 8 = 0x408, while the address search prints the last byte covered.
  const std::vector<std::string> want = {
      std::string(62, '-'),
      "Functions : ",
      Format(fmt, "(null)", "f0", 0, 1, 0x400ull, 0x408ull),
      Format(fmt, "x.c", "f1", 0, 2, 0x1000ull, 0x1020ull),  // end is one past the last byte
  };
  ASSERT_GE(lines.size(), want.size());
  EXPECT_EQ(std::vector<std::string>(lines.end() - want.size(), lines.end()), want);
}

TEST(UtilsObjectFile, WalksPrintNothingWithTheFlagOff) {
  SymbolFixture s;
  s.Add("f1", ELF_SYMBOL_TYPE_FUNC, 1, 0x1000, 0x20);
  auto record = std::make_unique<ELF_Info>();
  ELF_Info& r = *record;
  ASSERT_EQ(DebugFlag_IsOn(DEBUG_OBJECT_FILE), 0);
  // Capture starts before Attach, so lines printed while attaching the tables would fail the test
  // too.
  MessageCapture capture;
  s.Attach(&r);
  SymTab_FindAddress(&r, 0x1000);
  SymTab_ListFunctions(&r);
  SymTab_Dump(&r);
  EXPECT_TRUE(capture.lines().empty());
}

TEST_F(UtilsObjectFileTrace, DumpShowsEachSymbol) {
  SymbolFixture s;
  s.Add("main", ELF_SYMBOL_TYPE_FUNC, 7, 0x10000000, 0x40);
  auto record = std::make_unique<ELF_Info>();
  ELF_Info& r = *record;
  s.Attach(&r);
  MessageCapture capture;
  SymTab_Dump(&r);
  const auto lines = capture.debug_texts("OBJECT_FILE");
  ASSERT_GE(lines.size(), 3u);
  EXPECT_EQ(lines[0], "Symbol Table Contents: 1 Entries");
  EXPECT_EQ(lines[1], "Symbol#0:");
  // The name offset is 1 because the fixture's string table opens with one terminator.
  EXPECT_EQ(lines[2], "   st_name  = 1 (main)");
  bool value_seen = false;
  // The comparison binds tighter than the assignment, so a single matching line anywhere sets the
  // flag and it stays set.
  for (const auto& l : lines) value_seen |= l == "   st_value = 0x0000000010000000";
  EXPECT_TRUE(value_seen);
}

// Two functions with their line records; the names carry the stab suffix.
struct LineFixture {
  char foo[8] = "foo:F1";
  char bar[8] = "bar:F2";
  ed_function_st functions[2] = {{nullptr, nullptr, foo, 0x100, 0x20, 1}, {nullptr, nullptr, bar, 0x200, 0x10, 9}};
  ed_line_num_st lines[4] = {{nullptr, nullptr, 0x100, 1, 0},
                             {nullptr, nullptr, 0x110, 2, 0},
                             {nullptr, nullptr, 0x200, 9, 1},
                             {nullptr, nullptr, 0x400, 20, ~0ull}};  // no function
  elf_decode_t table = {functions, lines, 2, 4, 2, 4, nullptr};
};

TEST(UtilsElfDecode, FindLine) {
  struct Case { uint64_t address; int line; };  // index of the line record, -1 none
  // The lookup takes the last record at or below the address, then checks the function it belongs
  // to. For 0x1FF that is the record at 0x110, whose function ends at 0x100 + 0x20 = 0x120, so the
  // answer is none.
  const Case cases[] = {
      {0x0FF, -1},  // below the first record
      {0x100, 0},   {0x10F, 0},
      {0x118, 1},   // between two records: the lower one
      {0x120, 1},   // start + size is still covered
      {0x121, -1},  // past the function
      {0x1FF, -1},  {0x210, 2}, {0x211, -1},
      {0x400, -1},  // the record has no function
  };
  for (const Case& c : cases) {
    // A new fixture for each case, because a successful lookup changes the function's name.
    LineFixture f;
    ed_line_num_st* got = elf_decode_find_line(c.address, &f.table);
    EXPECT_EQ(got, c.line < 0 ? nullptr : &f.lines[c.line]) << std::hex << c.address;
  }
  LineFixture f;
  ASSERT_NE(elf_decode_find_line(0x104, &f.table), nullptr);
  EXPECT_STREQ(f.foo, "foo");  // cut at its first colon, in place
  // Only the function that was found is cut; the other keeps its suffix.
  EXPECT_STREQ(f.bar, "bar:F2");

  elf_decode_t empty = {nullptr, nullptr, 0, 0, 0, 0, nullptr};
  EXPECT_EQ(elf_decode_find_line(0x100, &empty), nullptr);
  EXPECT_EQ(elf_decode_find_line(0x100, nullptr), nullptr);
}

TEST(UtilsElfDecode, FunctionAtStaysInsideTheTable) {
  LineFixture f;
  EXPECT_EQ(elf_decode_function_at(1, &f.table), &f.functions[1]);
  // The table has two functions, so 2 is the first index past the end.
  EXPECT_EQ(elf_decode_function_at(2, &f.table), nullptr);
  EXPECT_EQ(elf_decode_function_at(-1, &f.table), nullptr);
  EXPECT_EQ(elf_decode_execve_address(), ElfDecode_ExecveAddress);
}

}  // namespace
