/*
 * Exercises a circular buffer of variable-length records by writing and reading whole records and
 * by looking at the buffer's own pointers and counters. A record is a 16-byte header followed by
 * data whose length is a multiple of 8. The reader flag decides what a full buffer does: without a
 * reader the oldest records are dropped, with one the write is refused. Since read == write can
 * mean empty or full, record_count tells the two apart.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <deque>
#include <vector>

#include "common/machines/machine/generic_machine.h"
#include "common/utils/cbuf.h"
#include "common/utils/guest_endian.h"
#include "common/utils/tracked_alloc.h"

namespace {

// The storage and the descriptor are separate tracked allocations. The storage goes first, because
// its address is held in the descriptor.
void Release(cbuf* b) {
  if (!b) return;
  Tracked_Free(b->start, __FILE__, __LINE__);
  Tracked_Free(b, __FILE__, __LINE__);
}

// Data of record number n: every byte tells which record it belongs to.
std::vector<uint8_t> Data(int n, int length) {
  std::vector<uint8_t> d(static_cast<size_t>(length));
  // Values wrap at 256: record 1 starts with 0x10, record 2 with 0x20, and records 16 apart have
  // the same bytes.
  for (int i = 0; i < length; ++i) d[i] = static_cast<uint8_t>(n * 16 + i);
  return d;
}

TEST(UtilsCbuf, CreateRoundsSizeAndTakesTag) {
  cbuf* b = cbuf_create("ringbuffer", 64, 250);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(b->size, 256);
  EXPECT_EQ(b->end - b->start, 256);
  EXPECT_EQ(b->read, b->start);
  EXPECT_EQ(b->write, b->start);
  // Five bytes are compared, so the terminating zero after the four kept characters is checked
  // too.
  EXPECT_EQ(std::memcmp(b->tag, "ring", 5), 0);
  EXPECT_EQ(b->reader_active, 0);
  EXPECT_EQ(b->record_count, 0);
  EXPECT_EQ(cbuf_is_empty(b), 1);
  Release(b);

  cbuf* s = cbuf_create("ab", 16, 16);
  ASSERT_NE(s, nullptr);
  // A short tag is padded with zeros up to its four characters.
  EXPECT_EQ(std::memcmp(s->tag, "ab\0\0", 5), 0);
  Release(s);
}

TEST(UtilsCbuf, RefusesStorageSmallerThanOneRecord) {
  // A record must fit in one piece; storage below the largest record would
  // be overrun by the first write.
  EXPECT_EQ(cbuf_create("tiny", 64, 32), nullptr);
  // A largest record of 8 bytes could not even hold the 16-byte header.
  EXPECT_EQ(cbuf_create("tiny", 8, 64), nullptr);
}

TEST(UtilsCbuf, RecordLayoutIsBigEndian) {
  cbuf* b = cbuf_create("evts", 64, 256);
  ASSERT_NE(b, nullptr);
  const auto data = Data(1, 8);
  // Read before the write and later compared for equality with the time in the record, so the
  // cycle count for a null machine must not move in between.
  const uint64_t now = Machine_Current_Cycles(nullptr);
  ASSERT_EQ(cbuf_write(b, data.data(), 8, 0x5C), CBUF_OK);
  uint8_t rec[64];
  std::memset(rec, 0xEE, sizeof rec);
  ASSERT_EQ(cbuf_read(b, rec, sizeof rec), CBUF_OK);
  EXPECT_EQ(std::memcmp(rec, "evts", 4), 0);
  EXPECT_EQ(rec[4], 0);
  EXPECT_EQ(rec[5], 0x5C);
  EXPECT_EQ(rec[6], 0);  // length 24, high byte first
  EXPECT_EQ(rec[7], 24);
  EXPECT_EQ(guest::ld32(rec + 8), static_cast<uint32_t>(now >> 32));
  EXPECT_EQ(guest::ld32(rec + 12), static_cast<uint32_t>(now));
  EXPECT_EQ(std::memcmp(rec + 16, data.data(), 8), 0);
  EXPECT_EQ(rec[24], 0xEE);  // nothing beyond the record
  Release(b);
}

TEST(UtilsCbuf, WithoutReaderTheOldestRecordsGo) {
  cbuf* b = cbuf_create("drop", 64, 256);
  ASSERT_NE(b, nullptr);
  // 48 data bytes and the header make 64, so four records fill the 256 bytes exactly. Each later
  // write pushes out one old record, and after number 7 the records 4 to 7 remain.
  for (int n = 1; n <= 4; ++n) ASSERT_EQ(cbuf_write(b, Data(n, 48).data(), 48, n), CBUF_OK) << n;
  EXPECT_EQ(b->record_count, 4);
  EXPECT_EQ(cbuf_can_hold(b, 64), 0);  // full: read == write with records held
  for (int n = 5; n <= 7; ++n) {
    ASSERT_EQ(cbuf_write(b, Data(n, 48).data(), 48, n), CBUF_OK) << n;
    EXPECT_EQ(b->record_count, 4) << n;
  }
  for (int n = 4; n <= 7; ++n) {
    uint8_t rec[64];
    ASSERT_EQ(cbuf_read(b, rec, sizeof rec), CBUF_OK) << n;
    EXPECT_EQ(rec[5], n);
    EXPECT_EQ(std::memcmp(rec + 16, Data(n, 48).data(), 48), 0) << n;
  }
  EXPECT_EQ(cbuf_is_empty(b), 1);
  Release(b);
}

TEST(UtilsCbuf, WithReaderAFullBufferRefusesAndStaysUnchanged) {
  cbuf* b = cbuf_create("keep", 64, 256);
  ASSERT_NE(b, nullptr);
  cbuf_set_reader_active(b, 1);
  for (int n = 1; n <= 4; ++n) ASSERT_EQ(cbuf_write(b, Data(n, 48).data(), 48, n), CBUF_OK) << n;
  // The descriptor and the storage are both copied, so the checks below show that a refused write
  // changes neither pointers, count nor bytes.
  const cbuf before = *b;
  const std::vector<char> storage(b->start, b->end);
  EXPECT_EQ(cbuf_write(b, Data(5, 48).data(), 48, 5), CBUF_FULL);
  EXPECT_EQ(b->read, before.read);
  EXPECT_EQ(b->write, before.write);
  EXPECT_EQ(b->record_count, 4);
  EXPECT_EQ(std::vector<char>(b->start, b->end), storage);
  uint8_t rec[64];
  ASSERT_EQ(cbuf_read(b, rec, sizeof rec), CBUF_OK);
  EXPECT_EQ(rec[5], 1);
  Release(b);
}

TEST(UtilsCbuf, ShortReadCopiesHeaderAndRemovesRecord) {
  cbuf* b = cbuf_create("part", 64, 256);
  ASSERT_NE(b, nullptr);
  ASSERT_EQ(cbuf_write(b, Data(1, 48).data(), 48, 1), CBUF_OK);
  ASSERT_EQ(cbuf_write(b, Data(2, 48).data(), 48, 2), CBUF_OK);
  uint8_t rec[64];
  std::memset(rec, 0xEE, sizeof rec);
  EXPECT_EQ(cbuf_read(b, rec, 16), CBUF_TRUNCATED);
  EXPECT_EQ(rec[5], 1);
  // The header still gives the full length of 64, so the caller can see that data was cut off.
  // That data cannot be read again, because the record is gone.
  EXPECT_EQ(rec[7], 64);
  EXPECT_EQ(rec[16], 0xEE);  // only the header was copied
  EXPECT_EQ(b->record_count, 1);
  ASSERT_EQ(cbuf_read(b, rec, sizeof rec), CBUF_OK);
  EXPECT_EQ(rec[5], 2);  // the whole first record went
  EXPECT_EQ(cbuf_read(b, rec, sizeof rec), CBUF_EMPTY);
  Release(b);
}

TEST(UtilsCbuf, NoBuffer) {
  uint8_t rec[16] = {};
  EXPECT_EQ(cbuf_write(nullptr, rec, 0, 0), CBUF_NO_BUFFER);
  EXPECT_EQ(cbuf_read(nullptr, rec, 16), CBUF_NO_BUFFER);
  EXPECT_EQ(cbuf_can_hold(nullptr, 16), 0);
  // A missing buffer counts as empty, so a loop that reads until empty ends at once.
  EXPECT_EQ(cbuf_is_empty(nullptr), 1);
}

// Records of mixed lengths through many wrap-arounds keep their order and
// bytes: every record that was accepted comes out whole, in order.
TEST(UtilsCbuf, MixedLengthsSurviveWrapping) {
  cbuf* b = cbuf_create("mix", 72, 200);
  ASSERT_NE(b, nullptr);
  cbuf_set_reader_active(b, 1);
  std::deque<std::vector<uint8_t>> expected;
  int accepted = 0, refused = 0;
  for (int step = 0; step < 400; ++step) {
    // All lengths are multiples of 8, and the longest, 56 + 16 = 72, is exactly the largest record
    // allowed.
    const int length = 8 * ((step * 7) % 8);  // 0..56 data bytes
    // Two writes are tried for each read, so the buffer must fill up and refuse some of them.
    if (step % 3 != 2) {
      const auto d = Data(step, length);
      const int r = cbuf_write(b, d.data(), length, step & 0xFF);
      if (r == CBUF_OK) {
        expected.push_back(d);
        ++accepted;
      } else {
        ASSERT_EQ(r, CBUF_FULL);
        ++refused;
      }
    } else if (!expected.empty()) {
      uint8_t rec[72];
      ASSERT_EQ(cbuf_read(b, rec, sizeof rec), CBUF_OK) << step;
      const auto& want = expected.front();
      ASSERT_EQ(guest::ld16(rec + 6), want.size() + 16) << step;
      ASSERT_EQ(std::vector<uint8_t>(rec + 16, rec + 16 + want.size()), want) << step;
      expected.pop_front();
    }
    ASSERT_EQ(b->record_count, static_cast<int64_t>(expected.size())) << step;
    // After every step a record of the largest size must fit between write and end, since records
    // are never split across the end.
    ASSERT_GE(b->end - b->write, b->max_record_length) << step;
  }
  EXPECT_GT(accepted, 100);
  EXPECT_GT(refused, 0);  // the buffer did fill up
  Release(b);
}

TEST(UtilsCbufDeathTest, BrokenLengthRulesEndTheProcess) {
  cbuf* b = cbuf_create("rule", 64, 256);
  ASSERT_NE(b, nullptr);
  uint8_t data[64] = {};
  // Each of these calls dies in a child process, so b stays usable here and is still released
  // below.
  EXPECT_DEATH(cbuf_write(b, data, 12, 0), "Assertion");  // not a multiple of 8
  EXPECT_DEATH(cbuf_write(b, data, 56, 0), "Assertion");  // above max_record_length - 16
  EXPECT_DEATH(cbuf_can_hold(b, 8), "Assertion");         // below the header
  EXPECT_DEATH(cbuf_set_reader_active(nullptr, 1), "Assertion");
  Release(b);
}

}  // namespace
