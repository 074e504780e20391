// Host files of the call-through (the table of 100 handles and the simple
// form) and the physical-memory copy, with real files in a private
// directory.
#include <dirent.h>
#include <sys/stat.h>

#include <cstring>
#include <ctime>
#include <fstream>
#include <string>
#include <vector>

#include "common/ppc-shared/callthrough.h"
#include "tests/unit/callthru/callthru_test_support.h"

namespace {

using namespace callthru_test;

constexpr uint64_t kAll = ~uint64_t{0};
constexpr uint64_t kPath = 0x10000;
constexpr uint64_t kMode = 0x11000;
constexpr uint64_t kBuffer = 0x20000;

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteFile(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

int OpenDescriptors() {
  int n = 0;
  if (DIR* d = opendir("/proc/self/fd")) {
    while (readdir(d)) ++n;
    closedir(d);
  }
  return n;
}

// A private directory, removed with its files.
class Dir {
 public:
  Dir() {
    char name[] = "/tmp/callthru_files_XXXXXX";
    path_ = mkdtemp(name) ? name : "";
  }
  ~Dir() {
    if (DIR* d = opendir(path_.c_str())) {
      while (dirent* e = readdir(d))
        if (std::strcmp(e->d_name, ".") && std::strcmp(e->d_name, "..")) std::remove((path_ + "/" + e->d_name).c_str());
      closedir(d);
    }
    rmdir(path_.c_str());
  }
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

// Code 53 with the path and mode placed in guest memory.
uint64_t Open(Rig& rig, const std::string& path, const std::string& mode) {
  PutBytes(rig, kPath, path + std::string(1, '\0'));
  PutBytes(rig, kMode, mode + std::string(1, '\0'));
  return CallThrough(rig, 53, {kPath, kMode});
}

TEST(CallthruHostFiles, AHundredHandlesThenTheFullTableAnswers100AndKeepsNoStream) {
  Rig rig;
  Dir dir;
  WriteFile(dir / "f", "x");
  MessageCapture out;
  std::vector<uint64_t> handles;
  for (int i = 0; i < 100; ++i) handles.push_back(Open(rig, dir / "f", "r"));
  for (int i = 0; i < 100; ++i) ASSERT_EQ(handles[i], static_cast<uint64_t>(i));
  const int before = OpenDescriptors();
  EXPECT_EQ(Open(rig, dir / "f", "r"), 100u);
  EXPECT_TRUE(out.contains("Too many sim_support files open. Zorva cannot handle")) << out.text();
  EXPECT_EQ(OpenDescriptors(), before);  // the 101st stream was closed again
  // Handle 100 is no file.
  EXPECT_EQ(CallThrough(rig, 54, {100}), kAll);
  EXPECT_EQ(CallThrough(rig, 54, {5}), 0u);
  EXPECT_EQ(Open(rig, dir / "f", "r"), 5u);
  for (uint64_t h = 0; h < 100; ++h) EXPECT_EQ(CallThrough(rig, 54, {h}), 0u);
}

TEST(CallthruHostFiles, EveryOperationRefusesAHandleOutsideTheTableOrFree) {
  Rig rig;
  struct Case {
    uint64_t code;
    const char* message;
  };
  const Case cases[] = {
      {54, "File %d to be closed not found"},
      {55, "SIMSUPPORT: SimFileRead (%d): No such file"},
      {56, "SIMSUPPORT: SimFileWrite (%d): No such file"},
      {57, "SIMSUPPORT: SimFileSeek (%d): No such file"},
      {58, "SIMSUPPORT: SimFileEOF (%d): No such file"},
  };
  for (const Case& c : cases) {
    for (uint64_t handle : {uint64_t{100}, uint64_t{7}, kAll}) {
      MessageCapture out;
      // 55 and 56 take the handle in GPR7, the others in GPR4.
      const bool in_gpr7 = c.code == 55 || c.code == 56;
      uint64_t r3 =
          in_gpr7 ? CallThrough(rig, c.code, {kBuffer, 1, 1, handle}) : CallThrough(rig, c.code, {handle, 0, 0});
      EXPECT_EQ(r3, kAll) << c.code << " " << handle;
      char want[128];
      std::snprintf(want, sizeof want, c.message, static_cast<int>(handle));
      EXPECT_TRUE(out.contains(want)) << c.code << " " << handle << ": " << out.text();
    }
  }
}

TEST(CallthruHostFiles, ModesAreCheckedAndCutToTwoCharacters) {
  Rig rig;
  Dir dir;
  struct Case {
    const char* mode;
    bool opens;
    bool creates;  // a file that did not exist
  };
  const Case cases[] = {
      {"r", false, false},  // the file is missing: the fatal error
      {"w", true, true},    {"a", true, true},    {"wb", true, true}, {"a+", true, true},
      {"w+x", true, true},  // cut to w+
      {"x", false, false},  {"rw", false, false}, {"", false, false}, {"++", false, false},
      {"r\xff", false, false},
  };
  int i = 0;
  for (const Case& c : cases) {
    const std::string path = dir / ("m" + std::to_string(i++));
    MessageCapture out;
    const uint64_t handle = Open(rig, path, c.mode);
    struct stat st;
    EXPECT_EQ(stat(path.c_str(), &st) == 0, c.creates) << c.mode;
    if (c.opens) {
      ASSERT_LT(handle, 100u) << c.mode;
      EXPECT_EQ(CallThrough(rig, 54, {handle}), 0u);
    } else {
      EXPECT_EQ(handle, kAll) << c.mode;
    }
  }
  // r+ opens for update: a write in the middle keeps the rest.
  WriteFile(dir / "u", "0123456789");
  uint64_t h = Open(rig, dir / "u", "r+");
  ASSERT_LT(h, 100u);
  EXPECT_EQ(CallThrough(rig, 57, {h, 3, SEEK_SET}), 0u);
  PutBytes(rig, kBuffer, "AB");
  EXPECT_EQ(CallThrough(rig, 56, {kBuffer, 1, 2, h}), 2u);
  EXPECT_EQ(CallThrough(rig, 54, {h}), 0u);
  EXPECT_EQ(ReadFile(dir / "u"), "012AB56789");
}

TEST(CallthruHostFiles, ReadsCountWholeItemsAndSeekAndEndOfFileFollowTheStream) {
  Rig rig;
  Dir dir;
  WriteFile(dir / "ten", "abcdefghij");
  uint64_t h = Open(rig, dir / "ten", "r");
  ASSERT_LT(h, 100u);
  PutBytes(rig, kBuffer, std::string(100, '.'));
  EXPECT_EQ(CallThrough(rig, 55, {kBuffer, 1, 100, h}), 10u);
  EXPECT_EQ(GetBytes(rig, kBuffer, 11), "abcdefghij.");
  EXPECT_NE(CallThrough(rig, 58, {h}), 0u);
  // Items of 4 bytes: two whole ones of the last eight.
  EXPECT_EQ(CallThrough(rig, 57, {h, static_cast<uint64_t>(-8), SEEK_END}), 0u);
  EXPECT_EQ(CallThrough(rig, 58, {h}), 0u);
  EXPECT_EQ(CallThrough(rig, 55, {kBuffer, 4, 3, h}), 2u);
  EXPECT_EQ(GetBytes(rig, kBuffer, 8), "cdefghij");
  // A seek before the start and an unknown whence fail.
  for (uint64_t whence : {uint64_t{SEEK_SET}, uint64_t{9}}) {
    MessageCapture out;
    EXPECT_EQ(CallThrough(rig, 57, {h, static_cast<uint64_t>(-1), whence}), kAll);
    EXPECT_TRUE(out.contains("SimFileSeek: Error in fseek (-1)")) << out.text();
  }
  EXPECT_EQ(CallThrough(rig, 54, {h}), 0u);
}

TEST(CallthruHostFiles, SizesBeyondGuestMemoryAndBadBuffersMoveNothing) {
  Rig rig;
  Dir dir;
  WriteFile(dir / "in", "abcdefghij");
  uint64_t in = Open(rig, dir / "in", "r");
  uint64_t outh = Open(rig, dir / "out", "w");
  ASSERT_LT(in, 100u);
  ASSERT_LT(outh, 100u);
  const uint64_t past = rig.machine()->regions[0].end + 1;
  struct Case {
    uint64_t code, buffer, size, count, want;
  };
  const Case cases[] = {
      {55, kBuffer, 1ull << 32, 1ull << 32, kAll},  // 2^64: refused before any allocation
      {55, kBuffer, 3, 0x5555555555555556ull, kAll},  // wraps 64 bits
      {55, kBuffer, past + 1, 1, kAll},  // more than guest memory
      {56, kBuffer, 0x80000000ull, 2, kAll},  // negative as a 32-bit product
      {55, past, 1, 4, 0},  // a buffer that is not memory
      {56, past, 1, 4, 0},
  };
  for (const Case& c : cases)
    EXPECT_EQ(CallThrough(rig, c.code, {c.buffer, c.size, c.count, c.code == 55 ? in : outh}), c.want)
        << c.code << " " << c.size << "x" << c.count;
  EXPECT_EQ(CallThrough(rig, 54, {outh}), 0u);
  EXPECT_EQ(ReadFile(dir / "out"), "");
  // The failed read into a bad buffer still used the stream: 4 bytes gone.
  EXPECT_EQ(CallThrough(rig, 55, {kBuffer, 1, 100, in}), 6u);
  EXPECT_EQ(CallThrough(rig, 54, {in}), 0u);
}

TEST(CallthruHostFiles, TheSimpleFormWritesAndReadsOneFile) {
  Rig rig;
  Dir dir;
  // Nothing open: read and write answer 0 and close answers 0.
  EXPECT_EQ(CallThrough(rig, 18, {kBuffer}), 0u);
  PutBytes(rig, kBuffer, "hello");
  EXPECT_EQ(CallThrough(rig, 19, {kBuffer, 5}), 0u);
  EXPECT_EQ(CallThrough(rig, 17), 0u);

  PutBytes(rig, kPath, dir / "s" + std::string(1, '\0'));
  EXPECT_EQ(CallThrough(rig, 16, {kPath, 'w'}), 0u);
  EXPECT_EQ(CallThrough(rig, 19, {kBuffer, 5}), 5u);
  EXPECT_EQ(ReadFile(dir / "s"), "hello");  // flushed at once
  PutBytes(rig, kBuffer, std::string(5000, 'z'));
  EXPECT_EQ(CallThrough(rig, 19, {kBuffer, 5000}), 4096u);  // at most 4096 a call
  // Opening again closes the file held before.
  const int before = OpenDescriptors();
  EXPECT_EQ(CallThrough(rig, 16, {kPath, 'r'}), 0u);
  EXPECT_EQ(OpenDescriptors(), before);
  PutBytes(rig, kBuffer + 4096, std::string(8, '.'));
  EXPECT_EQ(CallThrough(rig, 18, {kBuffer}), 4096u);
  EXPECT_EQ(GetBytes(rig, kBuffer, 6), "helloz");
  EXPECT_EQ(CallThrough(rig, 18, {kBuffer}), 5u);
  EXPECT_EQ(CallThrough(rig, 18, {kBuffer}), 0u);
  EXPECT_EQ(CallThrough(rig, 17), 0u);
  // A missing file, an unsafe mode and a bad path answer -1.
  PutBytes(rig, kPath, dir / "none" + std::string(1, '\0'));
  EXPECT_EQ(CallThrough(rig, 16, {kPath, 'r'}), kAll);
  EXPECT_EQ(CallThrough(rig, 16, {kPath, 'x'}), kAll);
  EXPECT_EQ(CallThrough(rig, 16, {rig.machine()->regions[0].end + 1, 'w'}), kAll);
}

TEST(CallthruHostFiles, PathsAreCutAt4095Characters) {
  Rig rig;
  Dir dir;
  WriteFile(dir / "f", "cut");
  // The first 4095 characters name the file "f" (through "./" steps); the
  // guest's string goes on past them.
  std::string path = dir / "";
  while (path.size() + 1 < 4095) path += path.size() + 2 < 4095 ? "./" : "/";
  path += "f";
  ASSERT_EQ(path.size(), 4095u);
  uint64_t h = Open(rig, path + "-and-more-that-is-not-read", "r");
  ASSERT_LT(h, 100u);
  EXPECT_EQ(CallThrough(rig, 55, {kBuffer, 1, 3, h}), 3u);
  EXPECT_EQ(GetBytes(rig, kBuffer, 3), "cut");
  EXPECT_EQ(CallThrough(rig, 54, {h}), 0u);
}

// Copies of overlapping and separate ranges against a byte-wise copy
// through a temporary.
TEST(CallthruPhysMemCopy, CopiesAsThroughATemporaryAndRefusesRangesPastMemory) {
  Rig rig;
  constexpr uint64_t kBase = 0x40000;
  std::string pattern;
  for (int i = 0; i < 256; ++i) pattern.push_back(static_cast<char>(i * 7 + 1));
  struct Case {
    uint64_t code;
    int64_t dst, src, length;
  };
  const Case cases[] = {
      {34, 16, 0, 100},  // destination above, overlapping
      {69, 0, 16, 100},  // destination below, overlapping
      {34, 1, 0, 200},   {69, 150, 0, 100},  // separate
      {63, 0, 0, 50},    // onto itself
      {34, 0, 8, 0},     // nothing
  };
  for (const Case& c : cases) {
    PutBytes(rig, kBase, pattern);
    std::string want = pattern;
    std::string temporary = want.substr(c.src, c.length);
    want.replace(c.dst, c.length, temporary);
    EXPECT_EQ(CallThrough(rig, c.code, {kBase + c.dst, kBase + c.src, static_cast<uint64_t>(c.length)}),
              static_cast<uint64_t>(c.length));
    EXPECT_EQ(GetBytes(rig, kBase, pattern.size()), want) << c.dst << " " << c.src << " " << c.length;
  }
  const uint64_t end = rig.machine()->regions[0].end;
  struct Bad {
    uint64_t dst, src, length;
  };
  const Bad bad[] = {{end - 3, kBase, 8}, {kBase, end - 3, 8}, {kBase, end + 1, 1}, {kBase, ~0ull - 2, 8}};
  for (const Bad& b : bad) {
    PutBytes(rig, kBase, pattern);
    MessageCapture out;
    EXPECT_EQ(CallThrough(rig, 34, {b.dst, b.src, b.length}), 0u);
    EXPECT_TRUE(out.contains("Bad address for copy: ")) << out.text();
    EXPECT_EQ(GetBytes(rig, kBase, pattern.size()), pattern);
  }
}

}  // namespace

namespace {

using namespace callthru_test;

uint64_t Snap(Rig& rig, uint64_t code, std::initializer_list<uint64_t> args = {}) {
  ThreadState* t = rig.thread();
  t->GPR[3].value = code;
  int reg = 4;
  for (uint64_t a : args) t->GPR[reg++].value = a;
  EXPECT_EQ(Sim_CallThrough(t->iop), 1);
  return t->GPR[3].value;
}

// The five doublewords against codes 66 and 127 and the host clock; the
// differences follow the snapshot before.
TEST(CallthruTimeSnapshot, FiveDoublewordsAgreeWithTheCountsAndTheClock) {
  Rig rig;
  constexpr uint64_t kAt = 0x30000;
  rig.thread()->instruction_count = 1000;
  EXPECT_EQ(Snap(rig, 30, {kAt}), 0u);
  const uint64_t first_seconds = GetBE(rig, kAt + 24, 8);
  rig.thread()->instruction_count = 1750;
  const uint64_t count = Snap(rig, 66);
  const uint64_t cycles = Snap(rig, 127);
  const uint64_t now = static_cast<uint64_t>(std::time(nullptr));
  EXPECT_EQ(Snap(rig, 30, {kAt}), 0u);
  EXPECT_EQ(GetBE(rig, kAt, 8), count);
  EXPECT_EQ(GetBE(rig, kAt + 8, 8), 750u);
  const uint64_t seconds = GetBE(rig, kAt + 24, 8);
  EXPECT_LE(seconds > now ? seconds - now : now - seconds, 2u);
  EXPECT_EQ(GetBE(rig, kAt + 16, 8), seconds - first_seconds);
  EXPECT_EQ(GetBE(rig, kAt + 32, 8), cycles);
}

TEST(CallthruTimeSnapshot, AStoreThatFailsLeavesGpr3AndTheRestUnwritten) {
  Rig rig;
  const uint64_t end = rig.machine()->regions[0].end + 1;
  // The third doubleword is the first past memory.
  const uint64_t at = end - 16;
  PutBytes(rig, at, std::string(16, '\x55'));
  MessageCapture out;
  EXPECT_EQ(Snap(rig, 30, {at}), 30u);
  EXPECT_NE(GetBE(rig, at, 8), 0x5555555555555555ull);  // the first two were stored
  EXPECT_TRUE(out.texts(MSG_KIND_INTERNAL_ERROR).empty()) << out.text();
}

}  // namespace
