/* What the auto-vectorised programs share: the guest runtime, arrays the
 * compiler cannot see through (filled at run time from the generator, and
 * passed to noinline kernels through pointers of unknown alignment), and
 * the printing of results as bit patterns with a running checksum. */
#ifndef AV_COMMON_H
#define AV_COMMON_H

#define GUEST_OUT_BUFFER 4096
#include "../../support/guest_rt.h"

#define KERNEL static __attribute__((noinline))

static uint64_t av_sum = 0xcbf29ce484222325ull;

/* The FNV-1a hash of the bytes of every value shown. */
static __attribute__((unused)) void av_mix(uint64_t v, int bytes) {
  for (int i = bytes - 1; i >= 0; --i) {
    av_sum ^= (v >> (8 * i)) & 0xFF;
    av_sum *= 0x100000001b3ull;
  }
}

/* "name[i]=value" for a few elements, every element into the checksum. */
static __attribute__((unused)) void av_show32(const char* name, const uint32_t* v, int n) {
  for (int i = 0; i < n; ++i) av_mix(v[i], 4);
  for (int i = 0; i < n; i += n / 8 ? n / 8 : 1) {
    out_str(name);
    out_char('[');
    out_dec(i);
    out_str("]=");
    out_hex(v[i], 8);
    out_char('\n');
  }
}
static __attribute__((unused)) void av_show16(const char* name, const uint16_t* v, int n) {
  for (int i = 0; i < n; ++i) av_mix(v[i], 2);
  for (int i = 0; i < n; i += n / 8 ? n / 8 : 1) {
    out_str(name);
    out_char('[');
    out_dec(i);
    out_str("]=");
    out_hex(v[i], 4);
    out_char('\n');
  }
}
static __attribute__((unused)) void av_show8(const char* name, const uint8_t* v, int n) {
  for (int i = 0; i < n; ++i) av_mix(v[i], 1);
  for (int i = 0; i < n; i += n / 8 ? n / 8 : 1) {
    out_str(name);
    out_char('[');
    out_dec(i);
    out_str("]=");
    out_hex(v[i], 2);
    out_char('\n');
  }
}
static __attribute__((unused)) void av_checksum(void) { show_hex("checksum", av_sum); }

#endif
