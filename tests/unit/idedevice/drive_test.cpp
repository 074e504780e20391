// The drive on real image files: geometry from the image size, sector reads
// and writes at their 64-bit offsets, the refusals, INITIALIZE DEVICE
// PARAMETERS' checks, and the latency model on a fake clock.
#include <gtest/gtest.h>

#include "common/ppc-shared/bogus_disk.h"
#include "tests/support/message_capture.h"
#include "tests/unit/idedevice/ide_test_support.h"

namespace {

using ide_test::Board;
using ide_test::FakeTime;
using ide_test::FileBytes;
using ide_test::kSector;
using ide_test::Pattern;
using pell_test::MessageCapture;

// Runs the drive against image files and compares the outcome with the files' bytes, the drive's
// record and the captured messages. A Board is made before any drive, because its constructor puts
// the fake clock and queue into Ide_Time; the drive is declared after it and so closes before the
// real ones return. Tests that need an image go through Open, whose pointer closes the drive first
// and then frees its record. The two tests of the latency formula use no file and fill in a Drive
// by hand.
struct DriveCloser {
  void operator()(Drive* d) const {
    Drive_close(d);
    Tracked_Free(d, __FILE__, __LINE__);
  }
};
using DrivePtr = std::unique_ptr<Drive, DriveCloser>;

// The setup is local, so it is gone once the drive is open. A null result is held without running
// the closer, so callers assert the pointer before they use it.
DrivePtr Open(Board& board, const std::string& path, const std::string& mode = "rw") {
  BDSConfig setup = Board::Setup(path, mode);
  return DrivePtr(Drive_new(board.mcm(), &setup));
}

TEST(IdeDrive, GeometryFollowsTheImageSize) {
  struct Case {
    uint64_t bytes;
    int cylinders, total;
    bool clamped;
  };
  // A cylinder is 16 x 128 = 2048 sectors, so 1 GiB is 2097152 sectors in 1024 cylinders. The 512
  // KiB image has 1024 sectors, half a cylinder, and still counts as 1. At 2 TiB the total is cut
  // but the cylinders are not: 2^32 / 2048 = 2097152.
  const Case cases[] = {
      {uint64_t{1} << 30, 1024, 2097152, false},
      {512 * 1024, 1, 1024, false},
      {uint64_t{6} << 30, 6144, 12582912, false},
      // 2 TiB needs more than 28 address bits: held at the largest capacity.
      {uint64_t{2} << 40, 2097152, 0x0FFFFFFF, true},
  };
  for (const Case& c : cases) {
    Board board;
    std::string path = board.Image("disk", c.bytes);
    ASSERT_FALSE(path.empty()) << c.bytes;
    MessageCapture out;
    DrivePtr d = Open(board, path);
    ASSERT_TRUE(d) << c.bytes;
    EXPECT_EQ(d->cylinders, c.cylinders) << c.bytes;
    EXPECT_EQ(d->heads, 16);
    EXPECT_EQ(d->sectors_per_track, 128);
    EXPECT_EQ(d->bytes_per_sector, 512);
    EXPECT_EQ(d->total_sectors, c.total) << c.bytes;
    EXPECT_EQ(out.warnings().size(), c.clamped ? 1u : 0u) << c.bytes;
  }
}

TEST(IdeDrive, AMissingImageLeavesThePositionEmpty) {
  Board board;
  BDSConfig setup = Board::Setup(board.dir().file("absent"), "rw");
  DriveSpecific position{};
  position.number = 2;
  // Starts as 1 so that the 0 expected below has to come from DriveSpecific_init.
  position.present = 1;
  MessageCapture out;
  DriveSpecific_init(board.mcm(), &position, &setup);
  EXPECT_EQ(position.present, 0);
  EXPECT_EQ(position.drive, nullptr);
  EXPECT_EQ(position.buffer, nullptr);
  EXPECT_EQ(out.fatals(), (std::vector<std::string>{"1: Drive_new: Open of " + std::string(setup.path) + " failed",
                                                    "DriveSpecific_init: Failed to init drive 2"}));
}

TEST(IdeDrive, SectorsMoveAtTheirFullOffsetAndOnlyThere) {
  Board board;
  const uint64_t size = uint64_t{6} << 30;
  std::string path = board.Image("big", size, Pattern(4));
  DrivePtr d = Open(board, path);
  ASSERT_TRUE(d);
  // The third is sector 8388625 at byte 4294976000; an offset cut to 32 bits would land at byte
  // 8704, which is sector 17. The last is the final sector of the image.
  const int64_t sectors[] = {0, 3, (int64_t{4} << 30) / 512 + 17, static_cast<int64_t>(size / 512) - 1};
  for (int64_t s : sectors) {
    std::string bytes = Pattern(1, static_cast<unsigned>(s) + 99);
    int done = 0;
    auto count = [](void* a) { ++*static_cast<int*>(a); };
    ASSERT_EQ(Drive_writeSector(d.get(), s, reinterpret_cast<const uint8_t*>(bytes.data()), count, &done), 0);
    EXPECT_EQ(done, 1) << "with latencies off the completion runs inside the call";
    // Read through a separate descriptor while the drive is still open, so the write must have
    // reached the file when the call returned.
    EXPECT_EQ(FileBytes(path, static_cast<uint64_t>(s) * kSector, kSector), bytes) << s;
    uint8_t back[kSector] = {};
    ASSERT_EQ(Drive_readSector(d.get(), s, back, count, &done), 0);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(back), kSector), bytes) << s;
  }
  EXPECT_EQ(FileBytes(path, kSector, kSector), Pattern(4).substr(kSector, kSector)) << "sector 1 untouched";
}

TEST(IdeDrive, SectorsOutsideTheImageAreRefusedWithoutTouchingIt) {
  Board board;
  std::string original = Pattern(8);
  std::string path = board.Image("small", original.size(), original);
  DrivePtr d = Open(board, path);
  ASSERT_TRUE(d);
  struct Case {
    int64_t sector;
    bool write;
    const char* text;
  };
  // The valid sectors are 0 to 7: 8 is the first one past the end, and -1 tests the lower bound.
  const Case cases[] = {
      {8, false, "Drive_readSector: Invalid sector number (sect#8, nSectors=8)."},
      {8, true, "Drive_writeSector: Invalid sector number (sect#8, nSectors=8)."},
      {-1, true, "Drive_writeSector: Invalid sector number (sect#-1, nSectors=8)."},
  };
  uint8_t bytes[kSector];
  std::memset(bytes, 0x5A, sizeof bytes);
  for (const Case& c : cases) {
    MessageCapture out;
    int called = 0;
    auto count = [](void* a) { ++*static_cast<int*>(a); };
    int r = c.write ? Drive_writeSector(d.get(), c.sector, bytes, count, &called)
                    : Drive_readSector(d.get(), c.sector, bytes, count, &called);
    EXPECT_EQ(r, -1);
    // A refusal shows in the return value and the message; the completion is not run, so a caller
    // must not wait for it.
    EXPECT_EQ(called, 0);
    EXPECT_EQ(out.fatals(), std::vector<std::string>{c.text});
  }
  // Asks for one byte more than the image held. FileBytes shortens its result to what it got, so
  // equality also shows that the file did not grow.
  EXPECT_EQ(FileBytes(path, 0, original.size() + 1), original);
}

TEST(IdeDrive, ChsSetupReportsAGeometryThatDoesNotFit) {
  Board board;
  std::string path = board.Image("disk", uint64_t{1} << 30);
  DrivePtr d = Open(board, path);
  ASSERT_TRUE(d);
  struct Case {
    int cylinders, heads, sectors, bytes;
    size_t warnings;
    std::vector<std::string> fatals;
  };
  const std::string bps = "Drive_chsSetup: Bytes Per Sector reported by Unix differs from bytes per sector specified "
                          "to Drive_chsSetup\nUnix: 512\nchsSetup: 1024";
  // The image holds 2097152 sectors, which 1024 x 16 x 128 matches. With 63 the product is 1032192
  // and with 255 it is 4177920; each mismatch gives one warning.
  const Case cases[] = {
      {1024, 16, 128, 512, 0, {}},
      {1024, 16, 63, 512, 1, {}},
      {1024, 16, 255, 512, 1, {"Drive_chsSetup: Sectors of chsSetup too large"}},
      {1024, 16, 128, 1024, 0, {bps}},
  };
  for (const Case& c : cases) {
    MessageCapture out;
    Drive_chsSetup(d.get(), c.cylinders, c.heads, c.sectors, c.bytes);
    EXPECT_EQ(out.warnings().size(), c.warnings) << c.sectors;
    EXPECT_EQ(out.fatals(), c.fatals) << c.sectors;
    // Heads and sectors are taken over even when a fatal message is reported, while the total and
    // the sector size stay those of the image.
    EXPECT_EQ(d->heads, c.heads);
    EXPECT_EQ(d->sectors_per_track, c.sectors);
    EXPECT_EQ(d->total_sectors, 2097152);
    EXPECT_EQ(d->bytes_per_sector, 512);
  }
}

// Each step: the clock, the operation, the block and the microseconds it
// takes (the fake clock ticks once a microsecond).
TEST(IdeDrive, LatencyModel) {
  struct Step {
    uint64_t now;
    char op;
    uint64_t block;
    uint64_t us;
  };
  struct Case {
    const char* name;
    std::vector<Step> steps;
  };
  // A first read costs 5 + 21: the zeroed record has no previous 'R', so the change of operation
  // is charged. The 390-block track is the model's own layout, as the drive's geometry fields are
  // zero here. In the head switch the disk turns less than one sector in 3 us, so no wait is
  // added.
  const Case cases[] = {
      {"first read of block 0", {{0, 'R', 0, 26}}},
      // Cylinder 1: seek 2010; the head then stands at (2010 us x 46800/s)
      // mod 390 = sector 94 and waits (390 - 94) sectors = 6324 us.
      {"seek to cylinder 1", {{0, 'R', 0, 26}, {0, 'R', 1950, 2010 + 6324 + 21}}},
      {"write after read", {{0, 'R', 0, 26}, {0, 'W', 0, 5 + 21}}},
      {"read again", {{0, 'R', 0, 26}, {0, 'R', 0, 21}}},
      // At 1 s the disk has turned 120 times: sector 0 is under the head.
      {"whole turns later", {{0, 'R', 0, 26}, {1000000, 'R', 0, 21}}},
      // Half a turn later (4166 us) the head stands at sector 194: 196
      // sectors to wait, 4188 us.
      {"rotational wait", {{0, 'R', 0, 26}, {1000000 / 240, 'R', 0, 4188 + 21}}},
      // Block 390 is the next head of cylinder 0.
      {"head switch", {{0, 'R', 0, 26}, {0, 'R', 390, 3 + 21}}},
  };
  for (const Case& c : cases) {
    Board board;
    Drive drive{};
    drive.mcm = board.mcm();
    for (const Step& s : c.steps) {
      // The clock is set, not advanced by the latency returned, so two steps at 0 start at the
      // same instant. The drive remembers the previous step, so their order matters.
      FakeTime::now = s.now;
      drive.operation = static_cast<uint8_t>(s.op);
      drive.block = s.block;
      EXPECT_EQ(Drive_latency(&drive), s.us) << c.name << " block " << s.block;
    }
  }
}

TEST(IdeDrive, LatencyTicksDoNotOverflowAtLateTimes) {
  Board board;
  FakeTime::frequency = uint64_t{1} << 40;  // ticks a second
  Drive drive{};
  drive.mcm = board.mcm();
  drive.operation = 'R';
  // Equal to the operation, so the 5 us for a change is not charged and 21 us remain.
  drive.last_operation = 'R';
  // 100 s: about 1.1e14 ticks, whose product with 10^6 passes 2^64; a
  // whole number of turns, so no rotational wait.
  FakeTime::now = 100 * (uint64_t{1} << 40);
  uint64_t ticks = Drive_latency(&drive);
  // Board resets the clock and the queue but not the frequency, so it is put back here for the
  // tests that follow.
  FakeTime::frequency = 1000000;
  // The result is in clock ticks, not microseconds: 21 us come to 23089744 ticks, the fraction
  // dropped.
  EXPECT_EQ(ticks, 21 * (uint64_t{1} << 40) / 1000000);
}

TEST(IdeDrive, WithLatenciesTheCompletionWaitsOnTheQueue) {
  Board board;
  // Has to precede Open, which is when the drive takes the setting.
  board.global()->ide_disk_latencies = 1;
  std::string path = board.Image("disk", 64 * kSector, Pattern(64));
  DrivePtr d = Open(board, path);
  ASSERT_TRUE(d);
  ASSERT_EQ(d->latencies, 1);
  int called = 0;
  auto count = [](void* a) { ++*static_cast<int*>(a); };
  uint8_t back[kSector];
  ASSERT_EQ(Drive_readSector(d.get(), 0, back, count, &called), 0);
  EXPECT_EQ(called, 0);
  ASSERT_EQ(FakeTime::queue.size(), 1u);
  EXPECT_EQ(FakeTime::queue[0].at, 26u);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(back), kSector), Pattern(64).substr(0, kSector))
      << "the data moves at once";
  FakeTime::RunAll();
  EXPECT_EQ(called, 1);
  EXPECT_EQ(FakeTime::now, 26u);
  // The setting is the drive's from its opening.
  board.global()->ide_disk_latencies = 0;
  ASSERT_EQ(Drive_seekSector(d.get(), 3, count, &called), 0);
  EXPECT_EQ(called, 1);
  FakeTime::RunAll();
  EXPECT_EQ(called, 2);
}

}  // namespace
