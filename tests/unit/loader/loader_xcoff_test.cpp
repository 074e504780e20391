// The XCOFF loader's services and its refusals: the formatter against the
// host C library's printf over a table of conversions (32- and 64-bit
// images), the forms it refuses and its bounds, the heap and snprintf
// services, the section-address word, the symbol lookup, and images cut
// short or with flipped bytes, which must be refused with a "LOAD XCOFF"
// line and never crash.
#include <gtest/gtest.h>

#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>

#include "common/loaders/loader/xcoff_loader.h"
#include "common/processor/core/processor.h"
#include "tests/support/message_capture.h"
#include "tests/unit/loader/loader_test_support.h"

using loader_test::Bytes;
using loader_test::HaveCrossCompiler;
using loader_test::Put;
using loader_test::Shell;
using loader_test::TempDir;
using pell_test::MessageCapture;

namespace {

constexpr uint64_t kFormat = 0x1000;
constexpr uint64_t kString = 0x2000;

// A machine whose first thread carries an XCOFF record of the given width,
// as a load leaves it.
class Services : public ::testing::Test {
 protected:
  void Attach(int width) {
    image_ = XcoffImage{};
    image_.width = width;
    image_.heap_pointer = 0x40001;
    t()->unknown_instruction = XcoffInvop_Dispatch;
    t()->unknown_instruction_record = &image_;
    t()->unknown_instruction_free = nullptr;
  }
  void SetUp() override { Attach(64); }
  void TearDown() override {
    t()->unknown_instruction = nullptr;
    t()->unknown_instruction_record = nullptr;
  }
  ThreadState* t() const { return m_.thread(); }
  void PutString(uint64_t address, const std::string& s) const {
    Bytes b(s.begin(), s.end());
    b.push_back(0);
    PA_copy_buffer_directly_to(t()->memory_client, address, b.data(), static_cast<int64_t>(b.size()), 0);
  }
  std::string Format(const std::string& format, size_t size = 512) const {
    PutString(kFormat, format);
    t()->GPR[3].value = kFormat;
    std::string out(size, '\x7F');
    const size_t n = XcoffInvop_Format(out.data(), size, t(), 3, 4);
    EXPECT_EQ(out[n], '\0');
    return out.substr(0, n);
  }
  void Gpr(int n, uint64_t v) const { t()->GPR[n].value = v; }
  void Fpr(int n, double d) const { std::memcpy(&t()->FPR[n].value, &d, sizeof d); }

  loader_test::Machine m_;
  XcoffImage image_{};
};

std::string Host(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string Host(const char* format, ...) {
  char text[1024];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  return text;
}

TEST_F(Services, IntegerConversionsAgreeWithTheHost) {
  // Each case: the guest format, the GPR4 value, what the host prints for the
  // value the conversion takes (low 32 bits signed or unsigned, or the GPR).
  const uint64_t v = 0xFFFFFFFF80000123ull;
  const int32_t low = static_cast<int32_t>(v);
  const uint32_t ulow = static_cast<uint32_t>(v);
  struct Case {
    const char* format;
    std::string want;
  } cases[] = {
      {"%d", Host("%d", low)},
      {"%i|%+d|% d", Host("%i|%+d|% d", low, low, low)},
      {"%12d|%-12d|%012d", Host("%12d|%-12d|%012d", low, low, low)},
      {"%.9d|%15.11d", Host("%.9d|%15.11d", low, low)},
      {"%u|%o|%x|%X", Host("%u|%o|%x|%X", ulow, ulow, ulow, ulow)},
      {"%#o|%#x|%#X|%-#14x|", Host("%#o|%#x|%#X|%-#14x|", ulow, ulow, ulow, ulow)},
      {"%ld|%lu|%lx", Host("%lld|%llu|%llx", static_cast<long long>(v), static_cast<unsigned long long>(v),
                            static_cast<unsigned long long>(v))},
      {"%lld|%llX", Host("%lld|%llX", static_cast<long long>(v), static_cast<unsigned long long>(v))},
      {"%hd|%hu|%hhx", Host("%hd|%hu|%hhx", low, ulow, ulow)},
      {"%c%c", Host("%c%c", 'A', 'B')},
      {"%5c|%-3c|", Host("%5c|%-3c|", 'A', 'B')},
      {"%p", Host("%#llx", static_cast<unsigned long long>(v))},
      {"%20p|", Host("%#20llx|", static_cast<unsigned long long>(v))},
      {"100%%", "100%"},
      {"a%%b%d", Host("a%%b%d", low)},
  };
  for (const Case& c : cases) {
    for (int r = 4; r < 10; r++) Gpr(r, v);
    if (std::strchr(c.format, 'c')) {
      Gpr(4, 0x12300000041ull);
      Gpr(5, 0x42);
    }
    EXPECT_EQ(Format(c.format), c.want) << c.format;
  }
}

TEST_F(Services, StringAndFloatConversionsAgreeWithTheHost) {
  PutString(kString, "pellharne");
  for (int r = 4; r <= 8; r++) Gpr(r, kString);
  EXPECT_EQ(Format("[%s|%12s|%-12s|%.4s|%8.3s]"), Host("[%s|%12s|%-12s|%.4s|%8.3s]", "pellharne", "pellharne",
                                                         "pellharne", "pellharne", "pellharne"));
  // Each floating conversion takes the next FPR.
  const double values[] = {3.14159265358979, -2.5e-7, 1e300, 0.0};
  struct Case {
    const char* format;
  } cases[] = {{"%e"}, {"%E"}, {"%f"}, {"%F"}, {"%g"}, {"%G"}, {"%a"}, {"%A"}, {"%12.3e"}, {"%-+14.2f|"},
               {"%#g"}, {"%010.4f"}, {"%.0f"}, {"%lf"}};
  for (const Case& c : cases) {
    for (double d : values) {
      Fpr(1, d);
      const std::string host_format = std::strcmp(c.format, "%lf") == 0 ? "%f" : c.format;
      char want[512];
      std::snprintf(want, sizeof want, host_format.c_str(), d);
      EXPECT_EQ(Format(c.format), want) << c.format << " of " << d;
    }
  }
}

TEST_F(Services, ArgumentsComeFromConsecutiveRegistersByWidth) {
  // A 64-bit image: a float takes one GPR slot, "ll" one GPR.
  Gpr(4, 7);
  Gpr(5, 0xDEAD);
  Gpr(6, 8);
  Gpr(7, 0x100000002ull);
  Fpr(1, 1.5);
  Fpr(2, 2.5);
  EXPECT_EQ(Format("%d %f %d %lld %f"), "7 1.500000 8 4294967298 2.500000");
  // A 32-bit image: a float takes two GPR slots, "ll" a pair of GPRs (high
  // word first).
  Attach(32);
  Gpr(4, 7);
  Gpr(5, 0xDEAD);
  Gpr(6, 0xBEEF);
  Gpr(7, 0x1);
  Gpr(8, 0xFFFFFFFF00000002ull);
  Gpr(9, 9);
  EXPECT_EQ(Format("%d %f %lld %d"), "7 1.500000 4294967298 9");
  EXPECT_EQ(Format("%ld"), "7");
}

TEST_F(Services, TheWholeRegisterWithLAndTheLowWordWithout) {
  for (int width : {32, 64}) {
    Attach(width);
    Gpr(4, 0xFFFFFFFF);
    EXPECT_EQ(Format("x=%d"), "x=-1");
    EXPECT_EQ(Format("x=%ld"), "x=4294967295");
    EXPECT_EQ(Format("x=%u"), "x=4294967295");
  }
}

TEST_F(Services, RefusedFormsArePrintedAsTheyStand) {
  Gpr(4, 5);
  Gpr(5, 6);
  struct Case {
    const char* format;
    const char* want;
  } cases[] = {
      {"a%*db", "a%*db"},          // a width from the arguments
      {"a%.*db", "a%.*db"},
      {"n%n|%d", "n%n|5"},         // %n writes nothing and takes no argument
      {"%q%d", "%q5"},             // outside the table
      {"%Lf|%d", "%L" "f|5"},
      {"%lllld|%d", "%lllld|5"},   // three l's: the piece stops at the third
      {"%hld|%d", "%hl" "d|5"},
      {"%5-d|%d", "%5-d|5"},       // a flag after the width
      {"%1234567d|%d", "%1234567d|5"},  // a field past the formatter's bound
      {"end%-5", "end%-5"},        // the format ends inside a conversion
      {"end%", "end%"},
      {"%d%", "5%"},
  };
  for (const Case& c : cases) EXPECT_EQ(Format(c.format), c.want) << c.format;
}

TEST_F(Services, LongTextIsFlushedInPiecesAndOutputStaysInItsBuffer) {
  const std::string literal(1500, 'z');
  Gpr(4, 42);
  EXPECT_EQ(Format(literal + "%d", 4096), literal + "42");
  EXPECT_EQ(Format(literal + "%d", 512), literal.substr(0, 511));
  EXPECT_EQ(Format("%d%d", 2), "4");
  EXPECT_EQ(Format("abc", 1), "");
  // A wide field is honoured whole, then cut to the buffer.
  EXPECT_EQ(Format("%3000d|", 4096), std::string(2998, ' ') + "42|");
  EXPECT_EQ(Format("%3000d|", 100), std::string(99, ' '));
  // A %s argument is read for 511 characters at most.
  PutString(kString, std::string(900, 's'));
  Gpr(4, kString);
  EXPECT_EQ(Format("%s", 4096), std::string(511, 's'));
}

TEST_F(Services, HeapAllocationsAreSixteenApartAndCallocZeroes) {
  Gpr(3, 1);
  ASSERT_EQ(XcoffInvop_Dispatch(t(), XCOFF_INVOP_MALLOC), 1);
  const uint64_t a = t()->GPR[3].value;
  Gpr(3, 1);
  ASSERT_EQ(XcoffInvop_Dispatch(t(), XCOFF_INVOP_MALLOC), 1);
  EXPECT_EQ(a, 0x40010u);
  EXPECT_EQ(t()->GPR[3].value - a, 16u);
  m_.Fill(0x40030, 64, 0xAA);
  Gpr(3, 5);
  Gpr(4, 8);
  ASSERT_EQ(XcoffInvop_Dispatch(t(), XCOFF_INVOP_CALLOC), 1);
  EXPECT_EQ(t()->GPR[3].value, 0x40030u);
  EXPECT_EQ(m_.Read(0x40030, 40), Bytes(40, 0));
  EXPECT_EQ(m_.Byte(0x40030 + 40), 0xAA);
  EXPECT_EQ(image_.heap_pointer, 0x40030u + 40);
  Gpr(3, 0x1234);
  EXPECT_EQ(XcoffInvop_Dispatch(t(), XCOFF_INVOP_FREE), 1);
  EXPECT_EQ(t()->GPR[3].value, 0x1234u);
  // Words that are no service, and a thread without a record.
  EXPECT_EQ(XcoffInvop_Dispatch(t(), XCOFF_INVOP_INVALID), 0);
  EXPECT_EQ(XcoffInvop_Dispatch(t(), 0xF6), 0);
  TearDown();
  EXPECT_EQ(XcoffInvop_Dispatch(t(), XCOFF_INVOP_MALLOC), 0);
}

TEST_F(Services, SnprintfFillsItsBufferWithinMemory) {
  PutString(0x3000, "%s-%d");
  PutString(kString, "abcdef");
  m_.Fill(0x5000, 32, 0xEE);
  const auto call = [&](uint64_t to, uint64_t n) {
    Gpr(3, to);
    Gpr(4, n);
    Gpr(5, 0x3000);
    Gpr(6, kString);
    Gpr(7, 12);
    return XcoffInvop_Dispatch(t(), XCOFF_INVOP_SNPRINTF);
  };
  ASSERT_EQ(call(0x5000, 16), 1);
  Bytes want = {'a', 'b', 'c', 'd', 'e', 'f', '-', '1', '2'};
  want.resize(16, 0);  // the rest of the n bytes are zeros
  EXPECT_EQ(m_.Read(0x5000, 16), want);
  EXPECT_EQ(m_.Byte(0x5010), 0xEE);
  ASSERT_EQ(call(0x5000, 4), 1);
  EXPECT_EQ(m_.Read(0x5000, 5), (Bytes{'a', 'b', 'c', 0, 'e'}));
  // n below 1 (as a signed word) does nothing.
  m_.Fill(0x5000, 4, 0xEE);
  ASSERT_EQ(call(0x5000, 0), 1);
  ASSERT_EQ(call(0x5000, 0xFFFFFFFF), 1);
  EXPECT_EQ(m_.Read(0x5000, 4), Bytes(4, 0xEE));
  // A huge n is cut at the end of the memory it is written to.
  const uint64_t end = m_.get()->memory_size;
  ASSERT_EQ(call(end - 8, 0x7FFFFFFF), 1);
  EXPECT_EQ(m_.Read(end - 8, 8), (Bytes{'a', 'b', 'c', 'd', 'e', 'f', '-', 0}));
  ASSERT_EQ(call(0x7FFFFFFF0ull, 0x100), 1);  // where no memory is
  // sprintf writes the text and its terminator.
  Gpr(3, 0x6000);
  Gpr(4, 0x3000);
  Gpr(5, kString);
  Gpr(6, 3);
  ASSERT_EQ(XcoffInvop_Dispatch(t(), XCOFF_INVOP_SPRINTF), 1);
  EXPECT_EQ(m_.Read(0x6000, 9), (Bytes{'a', 'b', 'c', 'd', 'e', 'f', '-', '3', 0}));
}

TEST(XcoffWords, SectionAddressWords) {
  struct Case {
    const char* word;
    uint64_t value;
  } cases[] = {{"20000", 0x20000}, {"0x2000g", 0x2000}, {"0x20", 0x20}, {"0x", 0}, {"2000g", 0x2000},
               {"ABCdef", 0xABCDEF}, {"-norelo", 0}, {"-RAW", 0}, {"0X10", 0}, {"", 0}, {"fffffffffff", 0xFFFFFFFFFFF}};
  for (const Case& c : cases) EXPECT_EQ(Xcoff_ParseAddressWord(c.word), c.value) << c.word;
}

// ---------------------------------------------------------------------------
// Real images from the cross compiler and the test writer.

class XcoffImages : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (!HaveCrossCompiler()) return;
    dir_ = new TempDir;
    const std::string src = std::string(PELL_SOURCE_DIR) + "/tests/guest/xcoff/";
    const std::string out = dir_->path() + "/";
    const std::string flags = " -O1 -ffreestanding -fno-builtin -fno-asynchronous-unwind-tables -fno-exceptions -c ";
    int a = 0, b = 0, c = 0, d = 0;
    Shell("powerpc64-linux-gnu-gcc -m32 -fpic" + flags + "-o " + out + "p32.o " + src + "prog.c 2>&1", &a);
    Shell("powerpc64-linux-gnu-gcc -m64 -mabi=elfv1" + flags + "-o " + out + "p64.o " + src + "prog.c 2>&1", &b);
    Shell("python3 " + src + "xcoff_writer.py " + out + "p32.o " + out + "p32 2>&1", &c);
    Shell("python3 " + src + "xcoff_writer.py " + out + "p64.o " + out + "p64 --aux entry 2>&1", &d);
    built_ = a == 0 && b == 0 && c == 0 && d == 0;
  }
  static void TearDownTestSuite() {
    delete dir_;
    dir_ = nullptr;
  }
  void SetUp() override {
    if (!built_) GTEST_SKIP() << "the PowerPC cross compiler is not installed";
  }
  static Bytes ReadImage(const std::string& name) {
    Bytes b;
    FILE* f = std::fopen((dir_->path() + "/" + name).c_str(), "rb");
    if (!f) return b;
    int c;
    while ((c = std::fgetc(f)) != EOF) b.push_back(static_cast<uint8_t>(c));
    std::fclose(f);
    return b;
  }
  // Loads the bytes as a file; the result, with every line the load printed.
  int Load(const Bytes& bytes, MessageCapture* capture) {
    const std::string path = dir_->Write("case", bytes);
    const uint64_t none[XCOFF_KINDS] = {~0ull, ~0ull, ~0ull};
    capture->clear();
    return xcoff_load(m_.thread(), 0, path.c_str(), nullptr, none, 1, 0, 0, nullptr);
  }

  static TempDir* dir_;
  static bool built_;
  loader_test::Machine m_;
};
TempDir* XcoffImages::dir_ = nullptr;
bool XcoffImages::built_ = false;

TEST_F(XcoffImages, SymbolsAreKeptNewestFirstAndFoundOutsideClass107) {
  for (const char* name : {"p32", "p64"}) {
    MessageCapture capture;
    ASSERT_EQ(Load(ReadImage(name), &capture), 1) << name << capture.text();
    XcoffImage* image = Xcoff_ThreadImage(m_.thread());
    ASSERT_NE(image, nullptr);
    // The csect of the text is class 107: the lookup passes it by.
    EXPECT_EQ(Xcoff_FindSymbol(image, ".text"), nullptr);
    XcoffSymbol* main_descriptor = Xcoff_FindSymbol(image, "main");
    XcoffSymbol* main_code = Xcoff_FindSymbol(image, ".main");
    XcoffSymbol* printf_call = Xcoff_FindSymbol(image, ".printf");
    ASSERT_NE(main_descriptor, nullptr);
    ASSERT_NE(main_code, nullptr);
    ASSERT_NE(printf_call, nullptr);
    EXPECT_FALSE(printf_call->defined);
    EXPECT_EQ(printf_call->new_address, 0u);
    EXPECT_EQ(main_descriptor->section, 2);
    EXPECT_EQ(main_descriptor->new_address, main_descriptor->value + image->sections[XCOFF_DATA].address -
                                                image->sections[XCOFF_DATA].vaddr);
    EXPECT_EQ(image->entry, main_descriptor->new_address);
    EXPECT_EQ(image->first_instruction, main_code->new_address);
    EXPECT_EQ(m_.thread()->PC.value, main_code->new_address);
    EXPECT_EQ(main_code->symbol_type, 2);  // a label
    EXPECT_EQ(image->width, name[1] == '3' ? 32 : 64);
    EXPECT_EQ(image->entry_from_header, name[1] == '6' ? 1 : 0);
    EXPECT_EQ(image->file, nullptr);  // unmapped after the load
  }
}

TEST_F(XcoffImages, ARelocationNamingAnAuxiliaryEntryIsIgnored) {
  // The first text relocation (a branch to a library routine) is made to
  // name the table's last entry, an auxiliary one, dressed as an undefined
  // function-class symbol whose count byte claims 255 entries behind it:
  // the symbol reader must not read past the table (taken as a symbol, it
  // would turn the branch into an invop), and the branch stays as it is.
  Bytes b = ReadImage("p32");
  const uint64_t symptr = loader_test::Get(b, 8, 4);
  const uint64_t nsyms = loader_test::Get(b, 12, 4);
  const uint64_t text_header = 20 + loader_test::Get(b, 16, 2);
  const uint64_t relptr = loader_test::Get(b, text_header + 24, 4);
  ASSERT_GT(loader_test::Get(b, text_header + 32, 2), 0u);
  ASSERT_EQ(b[relptr + 9], 0x1A);
  const uint64_t r_vaddr = loader_test::Get(b, relptr, 4);
  const uint64_t text_offset = loader_test::Get(b, text_header + 20, 4);
  const uint64_t branch = loader_test::Get(b, text_offset + r_vaddr, 4);
  Put(b, relptr + 4, nsyms - 1, 4);
  const uint64_t last = symptr + (nsyms - 1) * 18;
  Put(b, last + 12, 0, 2);  // section 0: undefined
  b[last + 16] = 101;       // the function class
  b[last + 17] = 255;
  MessageCapture capture;
  ASSERT_EQ(Load(b, &capture), 1) << capture.text();
  uint64_t word = 0;
  Read_Memory_Reg(m_.thread()->memory_client, 0x10000 + r_vaddr, 4, &word, 0, 0);
  EXPECT_EQ(word, branch);
}

TEST_F(XcoffImages, ImagesCutAtEveryLengthAreRefused) {
  for (const char* name : {"p32", "p64"}) {
    const Bytes whole = ReadImage(name);
    ASSERT_GT(whole.size(), 200u);
    MessageCapture capture;
    for (size_t n = 0; n < whole.size(); n++) {
      const Bytes cut(whole.begin(), whole.begin() + static_cast<long>(n));
      EXPECT_EQ(Load(cut, &capture), 0) << name << " cut at " << n;
      EXPECT_TRUE(capture.contains("LOAD XCOFF : ")) << name << " cut at " << n;
    }
  }
}

TEST_F(XcoffImages, FlippedBytesNeverCrashAndFailuresSaySo) {
  for (const char* name : {"p32", "p64"}) {
    const Bytes whole = ReadImage(name);
    MessageCapture capture;
    for (unsigned seed = 1; seed <= 150; seed++) {
      std::mt19937 random(seed);
      Bytes b = whole;
      const int flips = 1 + static_cast<int>(random() % 4);
      for (int i = 0; i < flips; i++) b[random() % b.size()] ^= static_cast<uint8_t>(1u << (random() % 8));
      if (Load(b, &capture) == 0) {
        EXPECT_TRUE(capture.contains("LOAD XCOFF : ")) << name << " seed " << seed;
      }
    }
  }
}

}  // namespace
