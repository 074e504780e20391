/* Streams once over an aligned array of STREAM_BYTES bytes, reading a
 * doubleword every STREAM_STEP bytes (a multiple of 8, at most 128, so
 * every 128-byte line is read) in address order, and prints the range of
 * addresses it streamed over ("stream 0x<first> 0x<last>") and the sum of
 * what it read. The array is in the zeroed data, which nothing touches
 * before the stream; every 32 KB a doubleword is written just before it is
 * read, so the sum depends on the reads.
 *
 * By default each read is added to the sum before the next one is issued.
 * With STREAM_WAYS set to N above 1, each step of the loop reads the next
 * N doublewords of the stream (STREAM_STEP bytes apart: N consecutive lines
 * when it is 128) into N accumulators, all N loads before any add, so the
 * loads do not wait on one another; the doublewords read, and so the sum
 * and the range, are the same. */
#include "../../support/guest_rt.h"

#ifndef STREAM_BYTES
#define STREAM_BYTES (256 * 1024)
#endif
#ifndef STREAM_STEP
#define STREAM_STEP 8
#endif
#ifndef STREAM_WAYS
#define STREAM_WAYS 1
#endif
#if STREAM_STEP % 8 != 0 || STREAM_STEP < 8 || STREAM_STEP > 128
#error "STREAM_STEP must be a multiple of 8 from 8 to 128"
#endif
#if STREAM_WAYS < 1 || STREAM_WAYS > 8
#error "STREAM_WAYS must be from 1 to 8"
#endif

static uint64_t data[STREAM_BYTES / 8] __attribute__((aligned(128)));

int guest_main(void) {
  volatile uint64_t* p = data;
  const size_t n = STREAM_BYTES / 8, s = STREAM_STEP / 8;
  uint64_t sum = 0;
  size_t i = 0;
#if STREAM_WAYS > 1
  uint64_t acc[STREAM_WAYS] = {0};
  for (; i + (STREAM_WAYS - 1) * s < n; i += STREAM_WAYS * s) {
    uint64_t v[STREAM_WAYS];
#pragma GCC unroll 8
    for (int w = 0; w < STREAM_WAYS; ++w)
      if (((i + w * s) & 4095) == 0) p[i + w * s] = i + w * s + 1;
#pragma GCC unroll 8
    for (int w = 0; w < STREAM_WAYS; ++w) v[w] = p[i + w * s];
#pragma GCC unroll 8
    for (int w = 0; w < STREAM_WAYS; ++w) acc[w] += v[w];
  }
  for (int w = 0; w < STREAM_WAYS; ++w) sum += acc[w];
#endif
  /* The reads left over when the count of reads is not a multiple of
   * STREAM_WAYS (all of them when it is 1). */
#if STREAM_WAYS == 1 || \
    ((STREAM_BYTES / 8 + STREAM_STEP / 8 - 1) / (STREAM_STEP / 8)) % STREAM_WAYS != 0
  for (; i < n; i += s) {
    if ((i & 4095) == 0) p[i] = i + 1;
    sum += p[i];
  }
#endif
  out_str("stream 0x");
  out_hex((uint64_t)(size_t)&data[0], 16);
  out_str(" 0x");
  out_hex((uint64_t)(size_t)&data[STREAM_BYTES / 8 - 1] + 7, 16);
  out_char('\n');
  show_dec("sum", (int64_t)sum);
  return 0;
}
