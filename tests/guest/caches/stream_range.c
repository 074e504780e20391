/* Streams once over an aligned array of STREAM_BYTES bytes, reading a
 * doubleword every STREAM_STEP bytes (a multiple of 8, at most 128, so
 * every 128-byte line is read) in address order, and prints the range of
 * addresses it streamed over ("stream 0x<first> 0x<last>") and the sum of
 * what it read. The array is in the zeroed data, which nothing touches
 * before the stream; every 32 KB a doubleword is written just before it is
 * read, so the sum depends on the reads. */
#include "../../support/guest_rt.h"

#ifndef STREAM_BYTES
#define STREAM_BYTES (256 * 1024)
#endif
#ifndef STREAM_STEP
#define STREAM_STEP 8
#endif

static uint64_t data[STREAM_BYTES / 8] __attribute__((aligned(128)));

int guest_main(void) {
  volatile uint64_t* p = data;
  uint64_t sum = 0;
  for (size_t i = 0; i < STREAM_BYTES / 8; i += STREAM_STEP / 8) {
    if ((i & 4095) == 0) p[i] = i + 1;
    sum += p[i];
  }
  out_str("stream 0x");
  out_hex((uint64_t)(size_t)&data[0], 16);
  out_str(" 0x");
  out_hex((uint64_t)(size_t)&data[STREAM_BYTES / 8 - 1] + 7, 16);
  out_char('\n');
  show_dec("sum", (int64_t)sum);
  return 0;
}
