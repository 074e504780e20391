// The stab reader: on a program built with -m32 -gstabs, its function and
// line tables agree with the FUN, SLINE, SO and SOL records objdump -G
// shows, after the sort and the clean-up; the line lookup gives the lower
// of two line records; a small file laid out by the test pins the
// end-of-function rule, the directory and included-file rules and the
// messages; the failures print their lines and give none.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "common/common/objfile/elf_decode.h"
#include "common/common/objfile/object_file_helpers.h"
#include "tests/support/message_capture.h"
#include "tests/unit/loader/loader_test_support.h"

using loader_test::Bytes;
using loader_test::ElfBuilder;
using loader_test::HaveCrossCompiler;
using loader_test::Put;
using loader_test::SectionSpec;
using loader_test::Shell;
using loader_test::TempDir;
using pell_test::MessageCapture;

namespace {

constexpr uint64_t kNone = ~0ull;

// A record freed with everything it holds.
struct Decoded {
  elf_decode_t* table;
  explicit Decoded(elf_decode_t* t) : table(t) {}
  ~Decoded() { elf_decode_free(table); }
};

std::string Name(const ed_function_st& f) {
  std::string n = f.name ? f.name : "";
  return n.substr(0, n.find(':'));
}

// One record of objdump -G.
struct Stab {
  std::string type;
  unsigned desc;
  uint64_t value;
  std::string text;
};

std::vector<Stab> ObjdumpStabs(const std::string& path) {
  std::vector<Stab> out;
  std::istringstream in(Shell("powerpc64-linux-gnu-objdump -G " + path));
  for (std::string line; std::getline(in, line);) {
    std::istringstream f(line);
    std::string num, type, other, desc, value, strx;
    if (!(f >> num >> type >> other >> desc >> value >> strx)) continue;
    if (num.empty() || !std::isdigit(static_cast<unsigned char>(num[0]))) continue;
    std::string text;
    std::getline(f, text);
    text.erase(0, text.find_first_not_of(' '));
    out.push_back(Stab{type, static_cast<unsigned>(std::stoul(desc)), std::stoull(value, nullptr, 16), text});
  }
  return out;
}

class StabProgram : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (!HaveCrossCompiler()) return;
    dir_ = new TempDir;
    const std::string src = std::string(PELL_SOURCE_DIR) + "/tests/guest/stabs/";
    int a = 0, b = 0;
    const std::string common = " -m32 -O0 -static -nostdlib -ffreestanding -Wl,--build-id=none "
                               "-Wl,-Ttext-segment=0x100000 ";
    Shell("powerpc64-linux-gnu-gcc" + common + "-gstabs -o " + dir_->path() + "/stabs " + src + "stabs.c 2>&1", &a);
    Shell("powerpc64-linux-gnu-gcc" + common + "-o " + dir_->path() + "/plain " + src + "stabs.c 2>&1", &b);
    built_ = a == 0 && b == 0;
  }
  static void TearDownTestSuite() {
    delete dir_;
    dir_ = nullptr;
  }
  void SetUp() override {
    if (!built_) GTEST_SKIP() << "the PowerPC cross compiler is not installed";
  }
  static std::string Path(const char* name) { return dir_->path() + "/" + name; }
  static TempDir* dir_;
  static bool built_;
};
TempDir* StabProgram::dir_ = nullptr;
bool StabProgram::built_ = false;

TEST_F(StabProgram, TablesAgreeWithObjdump) {
  const std::vector<Stab> stabs = ObjdumpStabs(Path("stabs"));
  ASSERT_GT(stabs.size(), 20u);
  // What objdump's records say: the functions with their starts, the lines
  // of the main file (those after a SOL of another file are not its own),
  // each at its function's start plus its value.
  struct Want {
    uint64_t address;
    unsigned line;
    std::string function;
  };
  std::vector<Want> lines;
  std::vector<std::pair<std::string, uint64_t>> functions;
  std::string main_file, current_file, function;
  uint64_t base = 0;
  bool sol_seen = false;
  for (const Stab& s : stabs) {
    if (s.type == "SO" && !s.text.empty() && s.text.back() != '/') {
      main_file = current_file = s.text;
      base = s.value;
    } else if (s.type == "SOL") {
      current_file = s.text;
      sol_seen = sol_seen || s.text != main_file;
    } else if (s.type == "FUN" && !s.text.empty()) {
      function = s.text.substr(0, s.text.find(':'));
      functions.push_back({function, s.value});
      base = s.value;
    } else if (s.type == "SLINE" && current_file == main_file) {
      lines.push_back(Want{base + s.value, s.desc, function});
    }
  }
  ASSERT_TRUE(sol_seen) << "the program has no lines of an included file";
  ASSERT_GE(functions.size(), 4u);

  MessageCapture capture;
  Decoded d(elf_decode(Path("stabs").c_str(), nullptr));
  ASSERT_NE(d.table, nullptr) << capture.text();
  const elf_decode_t& t = *d.table;

  // The stab functions, each with the size up to the next function (gcc
  // writes no end-of-function entries), the last one to the text's end.
  std::string readelf = Shell("powerpc64-linux-gnu-readelf -SW " + Path("stabs"));
  uint64_t text_end = 0;
  {
    std::istringstream in(readelf);
    for (std::string line; std::getline(in, line);) {
      if (line.find(" .text ") == std::string::npos) continue;
      std::istringstream f(line.substr(line.find(".text")));
      std::string name, type, addr, off, size;
      f >> name >> type >> addr >> off >> size;
      text_end = std::stoull(addr, nullptr, 16) + std::stoull(size, nullptr, 16);
    }
  }
  ASSERT_NE(text_end, 0u);
  std::vector<std::pair<uint64_t, std::string>> starts;
  for (const auto& f : functions) starts.push_back({f.second, f.first});
  std::sort(starts.begin(), starts.end());
  for (const auto& f : functions) {
    const ed_function_st* found = nullptr;
    for (int i = 0; i < t.function_count; i++)
      if (Name(t.functions[i]) == f.first && t.functions[i].file) found = &t.functions[i];
    ASSERT_NE(found, nullptr) << f.first;
    EXPECT_EQ(found->start, f.second) << f.first;
    EXPECT_STREQ(found->file, main_file.c_str());
    auto next = std::upper_bound(starts.begin(), starts.end(), std::make_pair(f.second, std::string("\x7f")));
    const uint64_t end = next == starts.end() ? text_end : next->first;
    EXPECT_EQ(found->size, end - f.second) << f.first;
  }
  // The global functions of the symbol table are there too (no file).
  int from_symbols = 0;
  for (int i = 0; i < t.function_count; i++)
    if (!t.functions[i].file) {
      from_symbols++;
      EXPECT_TRUE(Name(t.functions[i]) == "compute" || Name(t.functions[i]) == "_start") << Name(t.functions[i]);
    }
  EXPECT_EQ(from_symbols, 2);

  // Every line record with a number is one of objdump's, in address order;
  // the symbol table's entries without a number gave way to them.
  std::vector<Want> got;
  for (int i = 0; i < t.line_count; i++) {
    const ed_line_num_st& l = t.lines[i];
    if (i > 0) {
      EXPECT_LE(t.lines[i - 1].address, l.address);
    }
    ASSERT_NE(l.line, kNone) << "a line entry without a number at 0x" << std::hex << l.address;
    ASSERT_LT(l.function, static_cast<uint64_t>(t.function_count));
    got.push_back(Want{l.address, static_cast<unsigned>(l.line), Name(t.functions[l.function])});
  }
  auto key = [](const Want& w) { return std::make_tuple(w.address, w.line, w.function); };
  auto less = [&](const Want& a, const Want& b) { return key(a) < key(b); };
  std::sort(lines.begin(), lines.end(), less);
  std::sort(got.begin(), got.end(), less);
  ASSERT_EQ(got.size(), lines.size());
  for (size_t i = 0; i < got.size(); i++) EXPECT_EQ(key(got[i]), key(lines[i])) << i;

  // Between two line records the lookup gives the lower one.
  for (int i = 0; i + 1 < t.line_count; i++) {
    const ed_line_num_st& a = t.lines[i];
    const ed_line_num_st& b = t.lines[i + 1];
    if (b.address - a.address < 8 || a.function != b.function) continue;
    ed_line_num_st* found = elf_decode_find_line(a.address + (b.address - a.address) / 2, d.table);
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(found->line, a.line);
    EXPECT_EQ(found->address, a.address);
  }
}

TEST_F(StabProgram, FailuresPrintTheirLine) {
  MessageCapture capture;
  EXPECT_EQ(elf_decode(Path("plain").c_str(), nullptr), nullptr);
  EXPECT_TRUE(capture.has(MSG_KIND_MESSAGE, Path("plain") + ": Debug info missing!!!\n")) << capture.text();
  EXPECT_EQ(elf_decode(Path("none").c_str(), nullptr), nullptr);
  EXPECT_TRUE(capture.has(MSG_KIND_MESSAGE, "file " + Path("none") + " not found\n"));
  const std::string src = std::string(PELL_SOURCE_DIR) + "/tests/guest/loader/hello64.c";
  Shell("powerpc64-linux-gnu-gcc -O1 -mabi=elfv1 -static -nostdlib -o " + Path("elf64") + " " + src);
  EXPECT_EQ(elf_decode(Path("elf64").c_str(), nullptr), nullptr);
  EXPECT_TRUE(capture.has(MSG_KIND_MESSAGE, "file " + Path("elf64") + " not 32 bit, MSB elf format\n"));
}

// A 32-bit file laid out here: .text, .symtab, .strtab, .stab, .stabstr.
struct StabFile {
  Bytes strings{0};  // .stabstr
  Bytes stabs;
  uint32_t Text(const std::string& s) {
    const uint32_t at = static_cast<uint32_t>(strings.size());
    strings.insert(strings.end(), s.begin(), s.end());
    strings.push_back(0);
    return at;
  }
  void Add(uint32_t strx, uint8_t type, uint16_t desc, uint32_t value) {
    const size_t at = stabs.size();
    Put(stabs, at, strx, 4);
    Put(stabs, at + 4, type, 1);
    Put(stabs, at + 5, 0, 1);
    Put(stabs, at + 6, desc, 2);
    Put(stabs, at + 8, value, 4);
  }
  Bytes Build(bool with_stabs = true) {
    ElfBuilder b(false, 0x1000);
    b.Section({".text", 1, 0x6, 0x1000, Bytes(0x100, 0)});
    Bytes symbols(16, 0);
    const Bytes names = {0, 'f', 0, 'g', 0};
    for (auto [name, value] : {std::pair<uint32_t, uint32_t>{1, 0x1000}, {3, 0x1040}}) {
      const size_t at = symbols.size();
      Put(symbols, at, name, 4);
      Put(symbols, at + 4, value, 4);
      Put(symbols, at + 8, 0, 4);
      Put(symbols, at + 12, 0x12, 1);  // global function
      Put(symbols, at + 14, 1, 2);     // .text
    }
    b.Section({".symtab", 2, 0, 0, symbols, 0, 3, 16});
    b.Section({".strtab", 3, 0, 0, names});
    if (with_stabs) {
      b.Section({".stab", 1, 0, 0, stabs, 0, 0, 12});
      b.Section({".stabstr", 3, 0, 0, strings});
    }
    return b.Build();
  }
};

TEST(StabReader, EndEntriesDirectoriesAndIncludedFiles) {
  StabFile s;
  const uint32_t dir = s.Text("/src/"), file = s.Text("a.c"), other = s.Text("b.h");
  s.Add(0, 0, 0, 0);                   // the header entry
  s.Add(dir, 0x64, 0, 0x1000);         // a directory
  s.Add(file, 0x64, 0, 0x1000);        // the source file
  s.Add(s.Text("f:F1"), 0x24, 3, 0x1000);
  s.Add(0, 0x44, 4, 0x0);
  s.Add(0, 0x44, 5, 0x8);
  s.Add(other, 0x84, 0, 0x1010);       // lines of another file: not taken
  s.Add(0, 0x44, 99, 0xC);
  s.Add(file, 0x84, 0, 0x1010);        // back in the source file
  s.Add(0, 0x44, 6, 0x10);
  s.Add(0, 0x24, 0, 0x20);             // the end of f: its size
  s.Add(s.Text("g:G1"), 0x24, 9, 0x1040);  // not a function form: said, kept
  s.Add(0, 0x44, 10, 0x4);
  s.Add(s.Text("nocolon"), 0x24, 0, 0x1080);  // no colon: said, not kept
  TempDir dir_;
  const std::string path = dir_.Write("small", s.Build());
  MessageCapture capture;
  Decoded d(elf_decode(path.c_str(), nullptr));
  ASSERT_NE(d.table, nullptr) << capture.text();
  const elf_decode_t& t = *d.table;
  EXPECT_TRUE(capture.has(MSG_KIND_MESSAGE, "$$ Unrecognized function def <g>:\n")) << capture.text();
  EXPECT_TRUE(capture.has(MSG_KIND_MESSAGE, "$$ Unrecognized function def:\n"));
  EXPECT_TRUE(capture.contains("$$ (  11)\t"));
  // Two from the symbol table (to the end of .text), f and g from the stabs.
  ASSERT_EQ(t.function_count, 4);
  EXPECT_EQ(Name(t.functions[0]), "f");
  EXPECT_EQ(t.functions[0].file, nullptr);
  EXPECT_EQ(t.functions[0].size, 0x100u);
  // The symbol table's g keeps its entry without a number at 0x1040; the
  // clean-up cuts its size to the distance to the next entry's function,
  // the stab g at the same start.
  EXPECT_EQ(t.functions[1].size, 0u);
  const ed_function_st& f = t.functions[2];
  const ed_function_st& g = t.functions[3];
  EXPECT_STREQ(f.name, "f:F1");
  EXPECT_STREQ(f.dir, "/src/");
  EXPECT_STREQ(f.file, "a.c");
  EXPECT_EQ(f.size, 0x20u);  // the end entry's value
  EXPECT_EQ(f.line, 3u);
  EXPECT_STREQ(g.name, "g:G1");
  EXPECT_EQ(g.size, 0x1100u - 0x1040u);  // no end entry: to the end of .text
  // The lines: f's three (not the other file's), g's one; the symbol
  // table's entries without a number at 0x1000 and 0x1040 gave way.
  struct Line {
    uint64_t address, line;
  } want[] = {{0x1000, 4}, {0x1008, 5}, {0x1010, 6}, {0x1044, 10}};
  std::vector<std::pair<uint64_t, uint64_t>> got;
  for (int i = 0; i < t.line_count; i++) got.push_back({t.lines[i].address, t.lines[i].line});
  std::vector<std::pair<uint64_t, uint64_t>> expected;
  for (const Line& l : want) expected.push_back({l.address, l.line});
  // 0x1040 keeps its symbol-table entry: no stab line shares its address.
  expected.insert(expected.begin() + 3, {0x1040, kNone});
  EXPECT_EQ(got, expected);
  EXPECT_STREQ(t.lines[0].file, "a.c");
  EXPECT_EQ(t.lines[0].function, 2u);
  EXPECT_EQ(t.lines[4].function, 3u);
  // A second read appends to the same record.
  ASSERT_EQ(elf_decode(path.c_str(), d.table), d.table);
  EXPECT_EQ(d.table->function_count, 8);

  StabFile none;
  const std::string bare = dir_.Write("bare", none.Build(false));
  EXPECT_EQ(elf_decode(bare.c_str(), nullptr), nullptr);
  EXPECT_TRUE(capture.has(MSG_KIND_MESSAGE, bare + ": Debug info missing!!!\n"));
}

}  // namespace
