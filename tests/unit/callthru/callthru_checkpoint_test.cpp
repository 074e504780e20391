// Checkpoint directories and files, and the memory file of a machine with
// several regions in several chunks.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include "common/mmdevice/maps/sim_memory.h"
#include "common/processor/core/checkpoint/checkpoint.h"
#include "common/processor/core/checkpoint/checkpoint_ram.h"
#include "tests/unit/callthru/callthru_test_support.h"

namespace {

using namespace callthru_test;

// A fresh private directory as the working directory for the life of the object.
class TempCwd {
 public:
  TempCwd() {
    char name[] = "/tmp/callthru_ckpt_XXXXXX";
    dir_ = mkdtemp(name);
    char* old = getcwd(nullptr, 0);
    old_ = old;
    std::free(old);
    EXPECT_EQ(chdir(dir_.c_str()), 0);
  }
  ~TempCwd() {
    EXPECT_EQ(chdir(old_.c_str()), 0);
    std::string cmd = "rm -rf '" + dir_ + "'";
    EXPECT_EQ(std::system(cmd.c_str()), 0);
  }
  TempCwd(const TempCwd&) = delete;
  TempCwd& operator=(const TempCwd&) = delete;

 private:
  std::string dir_, old_;
};

off_t FileSize(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 ? st.st_size : -1;
}

TEST(CallthruCheckpoint, SavingTwiceGivesSaveThenSave0ThenSave1) {
  TempCwd cwd;
  Flags flags({DEBUG_CHECKPOINT});
  MessageCapture out;
  const char* expected[] = {"save", "save.0", "save.1"};
  for (const char* want : expected) {
    Checkpoint_Directory dir{};
    EXPECT_EQ(Checkpoint_New_Directory(&dir, nullptr), 1);
    EXPECT_STREQ(dir.path, want);
    struct stat st;
    ASSERT_EQ(stat(want, &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_EQ(st.st_mode & 077, 0u) << "the checkpoint is the owner's alone";
    Checkpoint_Directory_Free(&dir);
  }
  EXPECT_TRUE(out.contains("Trying to checkpoint at save.0")) << out.text();
  EXPECT_TRUE(out.contains("Trying to checkpoint at save.1")) << out.text();
}

TEST(CallthruCheckpoint, AnUnreadablePathIsRefusedWithItsErrorNumber) {
  MessageCapture out;
  Checkpoint_Directory dir{};
  EXPECT_EQ(Checkpoint_Readable_Path(&dir, "/nonexistent/callthru/ckpt"), 0);
  EXPECT_EQ(dir.path, nullptr);
  EXPECT_TRUE(out.contains("access to /nonexistent/callthru/ckpt is denied (2)")) << out.text();
}

TEST(CallthruCheckpoint, BlocksGoThroughWholeOrFail) {
  TempCwd cwd;
  Checkpoint_Directory dir{};
  ASSERT_EQ(Checkpoint_New_Directory(&dir, "ck"), 1);
  const std::string data = "0123456789";
  EXPECT_EQ(Checkpoint_Write_Block(&dir, "memory", data.data(), data.size()), 1);
  char back[10];
  EXPECT_EQ(Checkpoint_Read_Block(&dir, "memory", back, sizeof back), 1);
  EXPECT_EQ(std::string(back, sizeof back), data);
  MessageCapture out;
  char more[11];
  EXPECT_EQ(Checkpoint_Read_Block(&dir, "memory", more, sizeof more), 0);
  EXPECT_TRUE(out.contains("memory read returns errno = ")) << out.text();
  EXPECT_EQ(Checkpoint_Read_Block(&dir, "missing", back, sizeof back), 0);
  EXPECT_TRUE(out.contains("Cannot open checkpoint file: ck/missing")) << out.text();
  Checkpoint_Directory_Free(&dir);
}

TEST(CallthruCheckpoint, TheMemoryFileHoldsEveryRegionInFull) {
  TempCwd cwd;
  // Two regions of 1 MB, each in 64 KB chunks.
  Rig rig(Keys{{"memory_regions", "2"}, {"memory_size", "1M"}, {"memory_alloc_size", "64K"}});
  GenericMachine* m = rig.machine();
  ASSERT_EQ(m->memory_regions, 2);
  ASSERT_GT(m->region_memory[0]->count, 1u);
  const uint64_t r1 = m->regions[1].start;
  PutBytes(rig, 0x0, "first");
  PutBytes(rig, 0x2FFFE, "acrossA");  // crosses a chunk boundary
  PutBytes(rig, r1 + 0xFFFF8, "lastbyte");  // the end of the second region
  Checkpoint_Directory dir{};
  ASSERT_EQ(Checkpoint_New_Directory(&dir, "ck"), 1);
  EXPECT_EQ(Checkpoint_Write_Memory(&dir, m), 1);
  EXPECT_EQ(FileSize("ck/memory"), static_cast<off_t>(Ram_Size(m)));
  EXPECT_EQ(Ram_Size(m), 2u << 20);
  // Chunks never touched stay unmapped by the save.
  EXPECT_EQ(m->region_memory[0]->chunks[8], nullptr);

  PutBytes(rig, 0x0, "XXXXX");
  PutBytes(rig, r1 + 0xFFFF8, "XXXXXXXX");
  EXPECT_EQ(Checkpoint_Read_Memory(&dir, m), 1);
  EXPECT_EQ(GetBytes(rig, 0x0, 5), "first");
  EXPECT_EQ(GetBytes(rig, 0x2FFFE, 7), "acrossA");
  EXPECT_EQ(GetBytes(rig, r1 + 0xFFFF8, 8), "lastbyte");
  EXPECT_EQ(m->region_memory[0]->chunks[8], nullptr);

  // A file shorter than the RAM is refused.
  truncate("ck/memory", 1000);
  MessageCapture out;
  EXPECT_EQ(Checkpoint_Read_Memory(&dir, m), 0);
  EXPECT_TRUE(out.contains("memory read returns errno = ")) << out.text();
  Checkpoint_Directory_Free(&dir);
}

TEST(CallthruCheckpoint, OneRegionInOneChunkIsTheChunkByteForByte) {
  TempCwd cwd;
  Rig rig(Keys{{"memory_size", "1M"}});
  GenericMachine* m = rig.machine();
  ASSERT_EQ(m->region_memory[0]->count, 1u);
  PutBytes(rig, 0x1234, "abc");
  Checkpoint_Directory dir{};
  ASSERT_EQ(Checkpoint_New_Directory(&dir, "ck"), 1);
  ASSERT_EQ(Checkpoint_Write_Memory(&dir, m), 1);
  std::ifstream in("ck/memory", std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  ASSERT_EQ(bytes.size(), m->memory_size);
  EXPECT_EQ(bytes.compare(0, 0x1234, std::string(0x1234, '\0')), 0);
  EXPECT_EQ(bytes.substr(0x1234, 3), "abc");
  Checkpoint_Directory_Free(&dir);
}

}  // namespace
