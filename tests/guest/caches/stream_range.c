/* Streams once over an aligned array of STREAM_BYTES bytes, reading every
 * doubleword in address order, and prints the range of addresses it
 * touched ("stream 0x<first> 0x<last>") and the sum of what it read. The
 * array is in the zeroed data, which nothing touches before the stream;
 * its first word is written first so the sum tells a missed line. */
#include "../../support/guest_rt.h"

#ifndef STREAM_BYTES
#define STREAM_BYTES (256 * 1024)
#endif

static uint64_t data[STREAM_BYTES / 8] __attribute__((aligned(128)));

int guest_main(void) {
  volatile uint64_t* p = data;
  uint64_t sum = 0;
  for (size_t i = 0; i < STREAM_BYTES / 8; ++i) {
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
