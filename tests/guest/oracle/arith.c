/* Integer arithmetic: multiply, divide and remainder in 32 and 64 bits,
 * signed and unsigned, shifts and rotates, carries and overflow wrap,
 * leading-zero counts, sign and zero extension, over a table of operands
 * that includes the edge values. */
#include "../../support/guest_rt.h"

/* Adding, removing or reordering an entry changes the pairs, the printed lines and every fold
   built from them. */
static const int64_t operands[] = {
    0, 1, -1, 2, -2, 3, 7, -7, 10, 255, -256, 65535, -65536, 0x7FFFFFFF, (int64_t)0xFFFFFFFF80000000,
    0x80000000, 0xFFFFFFFF, 0x123456789ABCDEF0, (int64_t)0x8000000000000000, 0x7FFFFFFFFFFFFFFF,
    (int64_t)0xFEDCBA9876543210, 1000000007, -999999937,
};
#define N (sizeof operands / sizeof operands[0])

/* The mask on the right shift matters for s = 0: (64 - 0) & 63 is 0, so the result is v | v, where
   a shift by 64 would be undefined. */
static __attribute__((noinline)) uint64_t rotl64(uint64_t v, unsigned s) { return (v << (s & 63)) | (v >> ((64 - s) & 63)); }
static __attribute__((noinline)) uint32_t rotl32(uint32_t v, unsigned s) { return (v << (s & 31)) | (v >> ((32 - s) & 31)); }

/* The builtin has no defined result for zero, so zero is answered here with the full width, 64. */
static __attribute__((noinline)) int clz64(uint64_t v) { return v ? __builtin_clzl(v) : 64; }
static __attribute__((noinline)) int ctz64(uint64_t v) { return v ? __builtin_ctzl(v) : 64; }
static __attribute__((noinline)) int pop64(uint64_t v) {
  int n = 0;
  while (v) {
    /* Clears the lowest set bit, so the loop runs once per set bit: 12 (1100) becomes 8, then 0,
       giving 2. */
    v &= v - 1;
    ++n;
  }
  return n;
}

int guest_main(void) {
  uint64_t sum = 0;
  for (size_t i = 0; i < N; ++i) {
    for (size_t j = 0; j < N; ++j) {
      int64_t a = operands[i], b = operands[j];
      uint64_t ua = (uint64_t)a, ub = (uint64_t)b;
      int32_t a32 = (int32_t)a, b32 = (int32_t)b;
      uint32_t ua32 = (uint32_t)a, ub32 = (uint32_t)b;
      uint64_t line = 0;
      /* Each result is folded in modulo 2^64; the factor 31 makes the order of these steps part of
         the value. */
      line = line * 31 + (ua + ub);
      line = line * 31 + (ua - ub);
      line = line * 31 + ua * ub;
      line = line * 31 + (uint32_t)(ua32 * ub32);
      line = line * 31 + (uint64_t)(((__int128)a * b) >> 64);
      /* The high half depends on signedness: for -1 times -1 the signed one is 0, the unsigned one
         0xFFFFFFFFFFFFFFFE. */
      line = line * 31 + (uint64_t)(((unsigned __int128)ua * ub) >> 64);
      line = line * 31 + (uint32_t)(((int64_t)a32 * b32) >> 32);
      line = line * 31 + (uint32_t)(((uint64_t)ua32 * ub32) >> 32);
      /* Division by zero and the minimum divided by -1 are undefined in C, so such pairs add
         nothing to the fold. */
      if (b != 0 && !(a == (int64_t)0x8000000000000000 && b == -1)) {
        line = line * 31 + (uint64_t)(a / b);
        line = line * 31 + (uint64_t)(a % b);
      }
      if (ub != 0) {
        line = line * 31 + ua / ub;
        line = line * 31 + ua % ub;
      }
      /* Tested again on the truncated values: 0x8000000000000000 is nonzero in 64 bits but 0 in
         32. */
      if (b32 != 0 && !(a32 == (int32_t)0x80000000 && b32 == -1)) {
        line = line * 31 + (uint32_t)(a32 / b32);
        line = line * 31 + (uint32_t)(a32 % b32);
      }
      if (ub32 != 0) {
        line = line * 31 + ua32 / ub32;
        line = line * 31 + ua32 % ub32;
      }
      unsigned s = (unsigned)(ub & 63);
      line = line * 31 + (ua << s);
      line = line * 31 + (ua >> s);
      line = line * 31 + (uint64_t)(a >> s);
      line = line * 31 + (uint32_t)(ua32 << (s & 31));
      line = line * 31 + (uint32_t)(a32 >> (s & 31));
      line = line * 31 + rotl64(ua, s);
      line = line * 31 + rotl32(ua32, s);
      /* The four comparisons take one bit each: a = -1, b = 1 gives 1 + 4 = 5, being less only
         when signed. */
      line = line * 31 + (uint64_t)(a < b) + 2 * (uint64_t)(ua < ub) + 4 * (uint64_t)(a32 < b32) + 8 * (uint64_t)(ua32 < ub32);
      line = line * 31 + (ua & ub) + (ua | ub) * 3 + (ua ^ ub) * 5 + ~(ua & ~ub);
      /* Covers all pairs, while only the diagonal ones are printed. */
      sum = sum * 1000003 + line;
      if (j == i) {
        out_dec(a);
        out_char(' ');
        out_hex(line, 16);
        out_char('\n');
      }
    }
    int64_t a = operands[i];
    show_dec("clz", clz64((uint64_t)a));
    show_dec("ctz", ctz64((uint64_t)a));
    show_dec("pop", pop64((uint64_t)a));
    show_dec("sext8", (int8_t)a);
    show_dec("sext16", (int16_t)a);
    show_dec("sext32", (int32_t)a);
    show_dec("zext16", (uint16_t)a);
  }
  /* Carry chains through 128-bit additions. */
  unsigned __int128 acc = 0;
  /* The inner casts drop the sign, so -1 enters as 2^64 - 1. With 23 operands, a step of 7 picks
     each one once as second factor; a table length divisible by 7 would not. */
  for (size_t i = 0; i < N; ++i) acc += (unsigned __int128)(uint64_t)operands[i] * (uint64_t)operands[(i * 7) % N];
  show_hex("acc_hi", (uint64_t)(acc >> 64));
  show_hex("acc_lo", (uint64_t)acc);
  show_hex("sum", sum);
  return (int)(sum & 0x3F);
}
