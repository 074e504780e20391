/* The freestanding runtime of the oracle programs: their own _start, the
 * raw Linux system calls write and exit, the memory routines the compiler
 * may call, and a few printing helpers. No C library. Each program defines
 * oracle_main(); its return value is the exit status.
 *
 * The exit call carries the status in r4 as well as in r3, so that the
 * simulator's run script can read it back after the call (the emulated exit
 * answers 0 in r3); a real kernel ignores r4. */
#ifndef ORACLE_RT_H
#define ORACLE_RT_H

typedef unsigned long size_t;
typedef unsigned long long uint64_t;
typedef long long int64_t;
typedef unsigned int uint32_t;
typedef int int32_t;
typedef unsigned short uint16_t;
typedef short int16_t;
typedef unsigned char uint8_t;
typedef signed char int8_t;

int oracle_main(void);

static inline long sys_write(int fd, const void* buf, size_t n) {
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

static inline __attribute__((noreturn)) void sys_exit(int status) {
  register long r0 __asm__("r0") = 1;
  register long r3 __asm__("r3") = status;
  register long r4 __asm__("r4") = status;
  __asm__ volatile("sc" : "+r"(r0), "+r"(r3), "+r"(r4) : : "memory", "cr0");
  for (;;) {
  }
}

/* Output goes through one buffer, flushed when full and at exit. */
static char out_buf[512];
static size_t out_len;

static void out_flush(void) {
  size_t done = 0;
  while (done < out_len) {
    long n = sys_write(1, out_buf + done, out_len - done);
    if (n <= 0) break;
    done += (size_t)n;
  }
  out_len = 0;
}

static void out_char(char c) {
  if (out_len == sizeof out_buf) out_flush();
  out_buf[out_len++] = c;
}

static void out_str(const char* s) {
  while (*s) out_char(*s++);
}

static void out_udec(uint64_t v) {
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

static __attribute__((unused)) void out_hex(uint64_t v, int digits) {
  static const char hex[] = "0123456789abcdef";
  for (int i = digits - 1; i >= 0; --i) out_char(hex[(v >> (4 * i)) & 15]);
}

/* "name=value\n" lines, the form every program prints. */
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

/* What the compiler may call for block moves and clears. */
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

/* A small deterministic generator (xorshift64*). */
static uint64_t rng_state __attribute__((unused)) = 0x9E3779B97F4A7C15ull;
static __attribute__((unused)) uint64_t rng_next(void) {
  rng_state ^= rng_state >> 12;
  rng_state ^= rng_state << 25;
  rng_state ^= rng_state >> 27;
  return rng_state * 0x2545F4914F6CDD1Dull;
}

void _start(void) {
  int status = oracle_main();
  out_flush();
  sys_exit(status);
}

#endif
