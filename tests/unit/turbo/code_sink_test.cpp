// The code sink's bound and the growable pointer array.
#include <gtest/gtest.h>

#include "common/turbo/code_sink.h"
#include "common/utils/tracked_alloc.h"
#include "tests/support/message_capture.h"

namespace {

TEST(CodeSink, FullSinkReportsAndKeepsItsPosition) {
  uint8_t buffer[5] = {0, 0, 0, 0, 0xEE};
  CodeSink sink;
  sink_init(&sink, buffer, 4);
  pell_test::MessageCapture capture;
  for (uint8_t b = 1; b <= 4; ++b) sink_emit1(&sink, b);
  EXPECT_EQ(capture.count(MSG_KIND_FATAL_ERROR), 0u);
  const uint64_t end = sink_pos(&sink);
  EXPECT_EQ(end, reinterpret_cast<uint64_t>(buffer) + 4);
  sink_emit1(&sink, 5);
  EXPECT_TRUE(capture.has(MSG_KIND_FATAL_ERROR, "sink_emit1 : sink (4) is full"));
  EXPECT_EQ(sink_pos(&sink), end);
  EXPECT_EQ(buffer[4], 0xEE);  // nothing written past the sink
  EXPECT_EQ(buffer[3], 4);
}

TEST(CodeSink, FourByteValuesGoLowByteFirst) {
  uint8_t buffer[4] = {};
  CodeSink sink;
  sink_init(&sink, buffer, sizeof buffer);
  sink_emit4(&sink, 0x11223344u);
  EXPECT_EQ(buffer[0], 0x44);
  EXPECT_EQ(buffer[3], 0x11);
}

TEST(Darr, GrowsOnAccessWithNullSlots) {
  Darr array;
  darr_init(&array);
  void** five = darr_get(&array, 5);
  EXPECT_EQ(array.count, 6u);
  for (uint32_t i = 0; i < 6; ++i) EXPECT_EQ(array.items[i], nullptr) << i;
  int marker = 0;
  *five = &marker;
  void** storage = array.items;
  void** two = darr_get(&array, 2);
  EXPECT_EQ(array.items, storage);  // no reallocation below the count
  EXPECT_EQ(two, &array.items[2]);
  EXPECT_EQ(array.count, 6u);
  *darr_get(&array, 9) = &marker;
  EXPECT_EQ(array.count, 10u);
  EXPECT_EQ(array.items[5], &marker);  // kept across the growth
  EXPECT_EQ(array.items[7], nullptr);
  Tracked_Free(array.items, __FILE__, __LINE__);
}

}  // namespace
