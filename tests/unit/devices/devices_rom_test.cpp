// The ROM device: its default image, file images, size rules and refusals.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "common/mmdevice/devices/rom.h"
#include "common/mmdevice/maps/memory_map.h"
#include "devices_test_support.h"

namespace {

// Checks a read-only memory device from sizing to refusal: how its size is derived, how a file or
// the built-in words fill it, and how accesses are answered or turned down. The fixture puts the
// image path into the machine's global settings before it defines the device, because the device
// takes the path from there. Tests then read through the mapped-memory calls at absolute addresses
// or call the ROM_MMAPI handlers directly with offsets. Temporary files supply the images, and
// captured messages show which refusal took place.
constexpr uint64_t kRomStart = 0xF0000000;

// A temporary file with the given bytes, removed with the object.
class TempFile {
 public:
  explicit TempFile(const std::string& bytes) {
    // mkstemp overwrites the X characters in place, so the name has to be a writable array.
    char name[] = "/tmp/devices_rom_XXXXXX";
    int fd = mkstemp(name);
    EXPECT_GE(fd, 0);
    // An empty string leaves a file of length zero, which the failed-read test relies on.
    if (!bytes.empty()) {
      EXPECT_EQ(write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    }
    close(fd);
    path_ = name;
  }
  ~TempFile() { unlink(path_.c_str()); }
  const char* path() const { return path_.c_str(); }

 private:
  std::string path_;
};

class RomDevice : public ::testing::Test {
 protected:
  // A null file selects the default image. The global setting keeps the caller's pointer without a
  // copy, so the string has to stay valid while the device is being defined.
  ROM* Define(uint64_t size, const char* file = nullptr) {
    m.global()->rom_file = const_cast<char*>(file);
    // The end address is inclusive, so size must be at least 1; 0 would put the end below the
    // start.
    return static_cast<ROM*>(MemMap_Define(m.mcm(), "ROM", &ROM_MMAPI, kRomStart, kRomStart + size - 1, nullptr));
  }
  uint64_t Read(uint64_t address, int length) {
    uint64_t v = 0xDEAD;
    EXPECT_EQ(Read_Memory_Reg(m.client(), address, length, &v, 0, 0), 1) << std::hex << address;
    return v;
  }
  // A test's TempFile is already destroyed at this point, so the pointer to its path is dropped
  // before the machine goes.
  void TearDown() override { m.global()->rom_file = nullptr; }

  DeviceMachine m;
};

TEST_F(RomDevice, DefaultImageIsTheFourCallThroughWords) {
  ROM* rom = Define(ROM_DetectSize(128, nullptr));
  ASSERT_NE(rom, nullptr);
  EXPECT_EQ(rom->size, 128u);
  EXPECT_EQ(rom->invalid, 0u);
  const uint32_t words[] = {0x7C641B78, 0x38600063, 0x000EAEB0, 0x4E800020};
  for (int i = 0; i < 4; ++i) EXPECT_EQ(Read(kRomStart + 4 * i, 4), words[i]) << i;
  // The four words fill bytes 0 to 15; the rest of the 128 bytes must read as zero.
  for (uint64_t a = kRomStart + 16; a < kRomStart + 128; a += 8) EXPECT_EQ(Read(a, 8), 0u);
  // Big-endian bytes in the guest's order.
  EXPECT_EQ(Read(kRomStart, 1), 0x7Cu);
  EXPECT_EQ(Read(kRomStart + 2, 2), 0x1B78u);
  EXPECT_EQ(Read(kRomStart, 8), 0x7C641B7838600063ull);
}

TEST_F(RomDevice, DefaultImageIsCutToASmallRom) {
  ROM* rom = Define(6);
  ASSERT_NE(rom, nullptr);
  EXPECT_EQ(Read(kRomStart, 4), 0x7C641B78u);
  // Six bytes hold the first word and the upper half of the second, 0x38600063, which leaves
  // 0x3860.
  EXPECT_EQ(Read(kRomStart + 4, 2), 0x3860u);
}

TEST_F(RomDevice, ShortFileLeavesTheTailZero) {
  // The string is built from a C literal and would stop at a zero byte, so the image bytes are all
  // non-zero.
  TempFile file("\x01\x02\x03\x04\x05");
  ROM* rom = Define(4096, file.path());
  ASSERT_NE(rom, nullptr);
  EXPECT_EQ(Read(kRomStart, 8), 0x0102030405000000ull);
  EXPECT_EQ(Read(kRomStart + 4088, 8), 0u);
}

TEST_F(RomDevice, MissingFileLeavesAnInvalidRom) {
  MessageCapture messages;
  // A missing file doesn't make the definition fail: the device exists, marked invalid, and the
  // error surfaces on the first read.
  ROM* rom = Define(4096, "/nonexistent/rom.bin");
  ASSERT_NE(rom, nullptr);
  EXPECT_EQ(rom->invalid, 1u);
  EXPECT_TRUE(messages.has(MSG_KIND_WARNING, "ROM: Could not open ROM file '/nonexistent/rom.bin'"));
  uint64_t v = 0xDEAD;
  // The failed read returns 0 and also clears the caller's value.
  EXPECT_EQ(Read_Memory_Reg(m.client(), kRomStart, 4, &v, 0, 0), 0);
  EXPECT_EQ(v, 0u);
  EXPECT_TRUE(messages.has(MSG_KIND_FATAL_ERROR, "ROM_Read: no valid ROM file"));
}

TEST_F(RomDevice, EmptyFileIsAFailedRead) {
  MessageCapture messages;
  TempFile file("");
  ROM* rom = Define(4096, file.path());
  ASSERT_NE(rom, nullptr);
  EXPECT_EQ(rom->invalid, 1u);
  // Reading 0 bytes counts as a failure, while the 5-byte file above is accepted and padded.
  EXPECT_TRUE(messages.has(MSG_KIND_WARNING, "Failed read of ROM file " + std::string(file.path()) + " with rc=0"));
}

TEST_F(RomDevice, WritesAreRefusedWithBothMessages) {
  ROM* rom = Define(128);
  ASSERT_NE(rom, nullptr);
  MessageCapture messages;
  EXPECT_EQ(Write_Mapped_Memory_Reg(m.client(), kRomStart + 8, 4, 0x11223344, 0, 0), 0);
  // Offset 8 still holds the third default word, so the refused write changed nothing.
  EXPECT_EQ(Read(kRomStart + 8, 4), 0x000EAEB0u);
  EXPECT_TRUE(messages.has(MSG_KIND_WARNING,
                           "5: Write of 0x0000000011223344 to offset 0x0000000000000008 (read-only-memory)"));
  EXPECT_TRUE(messages.has(MSG_KIND_FATAL_ERROR, "1: ROM_Write: unsupported operation"));
  // Cleared so that the block write has to produce its own messages.
  messages.clear();
  char bytes[4] = {1, 2, 3, 4};
  EXPECT_EQ(ROM_MMAPI.block_write(nullptr, rom, 0, 4, bytes), 0);
  EXPECT_TRUE(messages.has(MSG_KIND_WARNING, "Write to ROM offset 0x0000000000000000 (read-only-memory)"));
  EXPECT_TRUE(messages.has(MSG_KIND_FATAL_ERROR, "2: ROM_Write: unsupported operation"));
}

TEST_F(RomDevice, AccessesPastTheEndAreFatal) {
  ROM* rom = Define(128);
  ASSERT_NE(rom, nullptr);
  MessageCapture messages;
  MemMapAccess access{0, 0, m.client()};
  uint64_t v = 0xDEAD;
  // 126 + 4 = 130 exceeds 128. Two of the bytes lie inside, yet the whole read is refused and the
  // value set to 0.
  EXPECT_EQ(ROM_MMAPI.read(&access, rom, 126, &v, 4, 0), 0);
  EXPECT_EQ(v, 0u);
  EXPECT_TRUE(messages.has(MSG_KIND_FATAL_ERROR,
                           "ROM_Read: reference exceeds size of memory 0x000000000000007E + length 4 = "
                           "0x0000000000000082 > 0x0000000000000080"));
  char buffer[16];
  EXPECT_EQ(ROM_MMAPI.block_read(nullptr, rom, 120, 16, buffer), 0);
  EXPECT_TRUE(messages.has(MSG_KIND_FATAL_ERROR,
                           "ROM_Block_Read: reference exceeds size of memory 0x0000000000000078 + length 16 = "
                           "0x0000000000000088 > 0x0000000000000080"));
  // The last bytes are inside.
  EXPECT_EQ(ROM_MMAPI.read(&access, rom, 124, &v, 4, 0), 1);
  // 112 + 16 is exactly 128: an access may end at the size but not beyond it.
  EXPECT_EQ(ROM_MMAPI.block_read(nullptr, rom, 112, 16, buffer), 1);
}

TEST_F(RomDevice, BlockReadAndResolveSeeTheImage) {
  ROM* rom = Define(128);
  ASSERT_NE(rom, nullptr);
  unsigned char bytes[8];
  ASSERT_EQ(ROM_MMAPI.block_read(nullptr, rom, 0, 8, bytes), 1);
  EXPECT_EQ(bytes[0], 0x7C);
  EXPECT_EQ(bytes[7], 0x63);
  char* page = MemMap_Resolve(m.client(), kRomStart + 0x10);
  ASSERT_NE(page, nullptr);
  // Resolve gives the page start, so index 4 is the first byte of the second word, whatever offset
  // was asked for.
  EXPECT_EQ(static_cast<unsigned char>(page[4]), 0x38);
}

TEST_F(RomDevice, TimedAccessesDelayTheJob) {
  ROM* rom = Define(128);
  ASSERT_NE(rom, nullptr);
  MemMapAccess access{0, 0, m.client()};
  // Collects the messages of the refused write below, which this test doesn't check.
  MessageCapture quiet;
  uint64_t end = m.RunAsJob([&] {
    uint64_t v;
    ROM_MMAPI.read(&access, rom, 0, &v, 4, 1);
    ROM_MMAPI.write(&access, rom, 0, 0, 4, 1);
  });
  // The total covers two accesses, so the refused write costs time as well. BaseScale turns base
  // cycles into ticks.
  EXPECT_EQ(end, (142 + 150) * m.BaseScale());
}

TEST(RomSize, DetectSize) {
  TempFile five("12345");
  TempFile block(std::string(128, 'x'));
  MessageCapture messages;
  struct Case {
    uint32_t alignment;
    const char* file;
    uint32_t size;
  };
  // Without a file, 8 + 15 = 23 rounds down to 16 and 32 + 15 = 47 to 32. With one, 5 bytes round
  // up to 8 at alignment 4, and 128 bytes stay 128.
  const Case cases[] = {
      {128, nullptr, 128},      // no file: (alignment + 15) rounded down
      {8, nullptr, 16},
      {32, nullptr, 32},
      {0, nullptr, 0},          // no block size: no ROM
      {128, five.path(), 128},  // a file: its size rounded up
      {4, five.path(), 8},
      {128, block.path(), 128},
      {128, "/nonexistent/rom.bin", 0},
  };
  for (const Case& c : cases)
    EXPECT_EQ(ROM_DetectSize(c.alignment, c.file), c.size) << c.alignment << " " << (c.file ? c.file : "-");
  EXPECT_TRUE(messages.has(MSG_KIND_WARNING, "ROM_DetectSize: fstat on /nonexistent/rom.bin failed"));
}

TEST(RomConfig, DefineConfigKeys) {
  ConfigObject* config = ConfigObject__New("romkeys");
  // The second argument becomes the prefix of the keys, and the defaults are stored as text.
  ROM_DefineConfig(config, "ROM");
  EXPECT_STREQ(ConfigObject__Query(config, "ROM/start"), "0xF0000000");
  EXPECT_STREQ(ConfigObject__Query(config, "ROM/size"), "0");
  ConfigObject__Free(config);
}

}  // namespace
