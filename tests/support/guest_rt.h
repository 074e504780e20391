/* The runtime of the freestanding guest programs (no C library): their own
 * _start, the raw Linux system calls, buffered output with a few printing
 * helpers, the memory routines the compiler may call, and a small
 * deterministic generator. Each program defines guest_main(); _start runs
 * it, flushes the output and exits with its return value.
 *
 * The exit call carries the status in r4 as well as in r3 (the emulated
 * exit leaves it in r3); the older run scripts read it back from r4 after
 * the call. A real kernel ignores r4.
 *
 * Builds for 64-bit and for 32-bit (-m32) guests. A program may set the
 * size of the output buffer with GUEST_OUT_BUFFER before including this. */
#ifndef GUEST_RT_H
#define GUEST_RT_H

typedef unsigned long size_t;
typedef unsigned long long uint64_t;
typedef long long int64_t;
typedef unsigned int uint32_t;
typedef int int32_t;
typedef unsigned short uint16_t;
typedef short int16_t;
typedef unsigned char uint8_t;
typedef signed char int8_t;

int guest_main(void);

/* ---- System calls: the number in r0, arguments from r3, the result in r3
 * (negated when the call failed, as the C library would return it). */

static inline __attribute__((unused)) long guest_syscall(long n, long a, long b, long c, long d) {
  register long r0 __asm__("r0") = n;
  register long r3 __asm__("r3") = a;
  register long r4 __asm__("r4") = b;
  register long r5 __asm__("r5") = c;
  register long r6 __asm__("r6") = d;
  __asm__ volatile("sc\n\tbns+ 1f\n\tneg %1,%1\n1:"
                   : "+r"(r0), "+r"(r3), "+r"(r4), "+r"(r5), "+r"(r6)
                   :
                   : "memory", "cr0", "r7", "r8", "r9", "r10", "r11", "r12", "ctr", "xer");
  return r3;
}

static inline __attribute__((unused)) long sys_write(int fd, const void* buf, size_t n) {
  register long r0 __asm__("r0") = 4;
  register long r3 __asm__("r3") = fd;
  register long r4 __asm__("r4") = (long)buf;
  register long r5 __asm__("r5") = (long)n;
  __asm__ volatile("sc\n\tbns+ 1f\n\tneg %1,%1\n1:"
                   : "+r"(r0), "+r"(r3), "+r"(r4), "+r"(r5)
                   :
                   : "memory", "cr0", "r6", "r7", "r8", "r9", "r10", "r11", "r12", "ctr", "xer");
  return r3;
}

static inline __attribute__((noreturn, unused)) void sys_exit(int status) {
  register long r0 __asm__("r0") = 1;
  register long r3 __asm__("r3") = status;
  register long r4 __asm__("r4") = status;
  __asm__ volatile("sc" : "+r"(r0), "+r"(r3), "+r"(r4) : : "memory", "cr0");
  for (;;) {
  }
}

/* ---- Output goes through one buffer, flushed when full and at exit. */

#ifndef GUEST_OUT_BUFFER
#define GUEST_OUT_BUFFER 512
#endif

static char out_buf[GUEST_OUT_BUFFER];
static size_t out_len;

static __attribute__((unused)) void out_flush(void) {
  size_t done = 0;
  while (done < out_len) {
    long n = sys_write(1, out_buf + done, out_len - done);
    if (n <= 0) break;
    done += (size_t)n;
  }
  out_len = 0;
}

static __attribute__((unused)) void out_char(char c) {
  if (out_len == sizeof out_buf) out_flush();
  out_buf[out_len++] = c;
}

static __attribute__((unused)) void out_str(const char* s) {
  while (*s) out_char(*s++);
}

static __attribute__((unused)) void out_udec(uint64_t v) {
  char digits[24];
  int n = 0;
  do {
    digits[n++] = (char)('0' + v % 10);
    v /= 10;
  } while (v);
  while (n) out_char(digits[--n]);
}

static __attribute__((unused)) void out_dec(int64_t v) {
  if (v < 0) {
    out_char('-');
    out_udec(0 - (uint64_t)v);
  } else {
    out_udec((uint64_t)v);
  }
}

/* The low `digits` hexadecimal digits of v, in lower case. */
static __attribute__((unused)) void out_hex(uint64_t v, int digits) {
  static const char hex[] = "0123456789abcdef";
  for (int i = digits - 1; i >= 0; --i) out_char(hex[(v >> (4 * i)) & 15]);
}

/* The same in upper case. */
static __attribute__((unused)) void out_hex_upper(uint64_t v, int digits) {
  static const char hex[] = "0123456789ABCDEF";
  for (int i = digits - 1; i >= 0; --i) out_char(hex[(v >> (4 * i)) & 15]);
}

/* "name=value\n" lines. */
static __attribute__((unused)) void show_dec(const char* name, int64_t v) {
  out_str(name);
  out_char('=');
  out_dec(v);
  out_char('\n');
}

static __attribute__((unused)) void show_hex(const char* name, uint64_t v) {
  out_str(name);
  out_str("=0x");
  out_hex(v, 16);
  out_char('\n');
}

/* ---- What the compiler may call for block moves and clears. */

void* memcpy(void* dst, const void* src, size_t n) {
  char* d = (char*)dst;
  const char* s = (const char*)src;
  while (n--) *d++ = *s++;
  return dst;
}

void* memmove(void* dst, const void* src, size_t n) {
  char* d = (char*)dst;
  const char* s = (const char*)src;
  if (d < s) {
    while (n--) *d++ = *s++;
  } else {
    while (n--) d[n] = s[n];
  }
  return dst;
}

void* memset(void* dst, int c, size_t n) {
  char* d = (char*)dst;
  while (n--) *d++ = (char)c;
  return dst;
}

int memcmp(const void* a, const void* b, size_t n) {
  const unsigned char* x = (const unsigned char*)a;
  const unsigned char* y = (const unsigned char*)b;
  for (; n; --n, ++x, ++y)
    if (*x != *y) return *x < *y ? -1 : 1;
  return 0;
}

/* ---- A small deterministic generator (xorshift64*). */

static uint64_t rng_state __attribute__((unused)) = 0x9E3779B97F4A7C15ull;
static __attribute__((unused)) uint64_t rng_next(void) {
  rng_state ^= rng_state >> 12;
  rng_state ^= rng_state << 25;
  rng_state ^= rng_state >> 27;
  return rng_state * 0x2545F4914F6CDD1Dull;
}

/* ---- The entry. */

void _start(void) {
  int status = guest_main();
  out_flush();
  sys_exit(status);
}

#endif
