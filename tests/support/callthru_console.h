/* What the freestanding guests that run without the stand-alone mode share:
 * the call-through, its console write (code 0) and a labelled hex line. */
#pragma once

static inline void callthru(long code, const char* text, long length) {
  register long r3 __asm__("r3") = code;
  register long r4 __asm__("r4") = (long)text;
  register long r5 __asm__("r5") = length;
  register long r6 __asm__("r6") = 0;
  __asm__ volatile(".long 0x000EAEB0" : "+r"(r3) : "r"(r4), "r"(r5), "r"(r6) : "memory");
}

static inline void out(const char* s) {
  long n = 0;
  while (s[n]) ++n;
  callthru(0, s, n);
}

/* "LABEL0x" and the value's low `digits` hex digits, then a new line. */
static inline void out_hex_line(const char* label, unsigned long v, int digits) {
  char buf[96];
  int i = 0;
  while (label[i] && i < 64) {
    buf[i] = label[i];
    ++i;
  }
  buf[i++] = '0';
  buf[i++] = 'x';
  for (int shift = 4 * (digits - 1); shift >= 0; shift -= 4) buf[i++] = "0123456789ABCDEF"[(v >> shift) & 0xF];
  buf[i++] = '\n';
  buf[i] = 0;
  out(buf);
}
