// The sector buffer's ring: full and empty with one slot left free, the
// wrap past the end, and the two kinds of misuse report (an engine's is
// fatal, a guest's a warning).
#include <gtest/gtest.h>

#include "common/idedevice/sector_buffer.h"
#include "common/utils/sim_error.h"
#include "tests/support/message_capture.h"

namespace {

using pell_test::MessageCapture;

// Fills and drains a SectorBuffer one byte at a time and checks its indexes, its full and empty
// states and its messages. The engine calls and the guest calls work on the same ring and differ
// in how they report misuse. Captured fatal messages do not end the test, so the state after a
// refused call can be checked too.
struct BufferDeleter {
  void operator()(SectorBuffer* b) const { SectorBuffer_free(b); }
};
using BufferPtr = std::unique_ptr<SectorBuffer, BufferDeleter>;

TEST(SectorBuffer, TakesExactlyItsSizeAndDropsTheNextByte) {
  BufferPtr b(SectorBuffer_new(512));
  // One slot more than asked for; the messages below quote this 513, not 512.
  ASSERT_EQ(b->capacity, 513);
  MessageCapture out;
  for (int i = 0; i < 512; ++i) SectorBuffer_writeWord(b.get(), static_cast<uint8_t>(i));
  EXPECT_TRUE(SectorBuffer_isFull(b.get()));
  EXPECT_TRUE(out.fatals().empty());
  // Despite its name the call stores one byte. This one is dropped, and the drain below finds the
  // first 512 intact.
  SectorBuffer_writeWord(b.get(), 0xAA);
  EXPECT_EQ(out.fatals(),
            std::vector<std::string>{"SectorBuffer_writeWord(): Attempt to write to full buffer, buffer size= 513"});
  for (int i = 0; i < 512; ++i) ASSERT_EQ(SectorBuffer_readByte(b.get()), static_cast<uint8_t>(i)) << i;
  EXPECT_TRUE(SectorBuffer_isEmpty(b.get()));
}

TEST(SectorBuffer, WrapsAroundIndexZeroOnTheSecondSector) {
  BufferPtr b(SectorBuffer_new(512));
  for (int round = 0; round < 2; ++round) {
    for (int i = 0; i < 512; ++i) SectorBuffer_writeWord(b.get(), static_cast<uint8_t>(i * 3 + round));
    ASSERT_TRUE(SectorBuffer_isFull(b.get()));
    for (int i = 0; i < 512; ++i) ASSERT_EQ(SectorBuffer_readByte(b.get()), static_cast<uint8_t>(i * 3 + round));
    ASSERT_TRUE(SectorBuffer_isEmpty(b.get()));
    if (round == 0) {
      // Both indexes stand on the last slot, so the second round puts one byte there and continues
      // at slot 0.
      EXPECT_EQ(b->read, 512);
      EXPECT_EQ(b->write, 512);
    }
  }
  EXPECT_EQ(b->read, 511);  // 1024 bytes through 513 slots
}

TEST(SectorBuffer, MisuseIsFatalForTheEnginesAndAWarningForTheGuest) {
  const std::string empty = "SectorBuffer_readByte(): Attempt to read from empty buffer, buffer size= 513";
  const std::string full = "SectorBuffer_writeWord(): Attempt to write to full buffer, buffer size= 513";
  BufferPtr b(SectorBuffer_new(512));
  {
    MessageCapture out;
    EXPECT_EQ(SectorBuffer_readByte(b.get()), 0);
    EXPECT_EQ(out.fatals(), std::vector<std::string>{empty});
  }
  {
    MessageCapture out;
    EXPECT_EQ(SectorBuffer_guestRead(b.get()), 0);
    EXPECT_TRUE(out.fatals().empty());
    EXPECT_EQ(out.warnings(), std::vector<std::string>{empty});
    // A refused read leaves the index where it was.
    EXPECT_EQ(b->read, 0);
  }
  for (int i = 0; i < 512; ++i) SectorBuffer_guestWrite(b.get(), 1);
  {
    MessageCapture out;
    SectorBuffer_guestWrite(b.get(), 2);
    EXPECT_TRUE(out.fatals().empty());
    EXPECT_EQ(out.warnings(), std::vector<std::string>{full});
  }
  // The refused 2 has not replaced any of the stored bytes.
  for (int i = 0; i < 512; ++i) ASSERT_EQ(SectorBuffer_readByte(b.get()), 1);
}

}  // namespace
