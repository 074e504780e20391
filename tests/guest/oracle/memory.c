/* Memory: loads and stores of every width and signedness, byte-reversed
 * views, unaligned and page-crossing accesses through byte pointers, struct
 * copies, a 2-D array walked both ways, stack buffers, and a checksum over
 * all of it. */
#include "../../support/guest_rt.h"

struct rec {
  uint8_t tag;
  int16_t small;
  int32_t mid;
  int64_t big;
  char name[13];
};

static uint8_t page[3 * 4096] __attribute__((aligned(4096)));
static int32_t grid[37][41];
static struct rec recs[20];

static __attribute__((noinline)) uint64_t load_be(const uint8_t* p, int n) {
  uint64_t v = 0;
  for (int i = 0; i < n; ++i) v = (v << 8) | p[i];
  return v;
}

static __attribute__((noinline)) uint32_t bswap32(uint32_t v) { return __builtin_bswap32(v); }
static __attribute__((noinline)) uint64_t bswap64(uint64_t v) { return __builtin_bswap64(v); }

int guest_main(void) {
  for (size_t i = 0; i < sizeof page; ++i) page[i] = (uint8_t)(i * 131 + (i >> 8));
  /* Every width at offsets that straddle the page boundaries. */
  uint64_t sum = 0;
  for (size_t off = 4096 - 9; off < 4096 + 9; ++off) {
    uint8_t* p = page + off;
    uint16_t h;
    uint32_t w;
    uint64_t d;
    memcpy(&h, p, 2);
    memcpy(&w, p, 4);
    memcpy(&d, p, 8);
    sum = sum * 17 + h + w + d + load_be(p, 8);
    sum ^= (uint64_t)(int8_t)p[0] + (uint64_t)(int16_t)h + (uint64_t)(int32_t)w;
  }
  show_hex("cross", sum);
  /* Stores across the boundary, read back byte by byte. */
  uint64_t v = 0x0102030405060708ul;
  for (size_t off = 8192 - 7; off <= 8192; ++off) memcpy(page + off, &v, 8);
  show_hex("stored", load_be(page + 8192 - 7, 8) ^ load_be(page + 8192, 8));
  show_hex("bswap32", bswap32(0x11223344u));
  show_hex("bswap64", bswap64(0x0102030405060708ul));

  for (int i = 0; i < 37; ++i)
    for (int j = 0; j < 41; ++j) grid[i][j] = (i - 18) * (j + 3) ^ (i << j % 13);
  int64_t rows = 0, cols = 0;
  for (int i = 0; i < 37; ++i)
    for (int j = 0; j < 41; ++j) rows = rows * 3 + grid[i][j];
  for (int j = 0; j < 41; ++j)
    for (int i = 0; i < 37; ++i) cols = cols * 5 - grid[i][j];
  show_dec("rows", rows);
  show_dec("cols", cols);

  for (int i = 0; i < 20; ++i) {
    recs[i].tag = (uint8_t)(200 + i);
    recs[i].small = (int16_t)(-1000 * i);
    recs[i].mid = -70000 * i;
    recs[i].big = (int64_t)0x0123456789ABCDEFl * (i - 10);
    for (int k = 0; k < 12; ++k) recs[i].name[k] = (char)('a' + (i + k) % 26);
    recs[i].name[12] = 0;
  }
  struct rec copy[20];
  for (int i = 0; i < 20; ++i) copy[19 - i] = recs[i];
  memmove(&copy[1], &copy[0], 5 * sizeof copy[0]);
  int64_t rs = 0;
  for (int i = 0; i < 20; ++i)
    rs = rs * 7 + copy[i].tag + copy[i].small + copy[i].mid + copy[i].big + copy[i].name[i % 12];
  show_dec("records", rs);
  show_dec("recsize", (int64_t)sizeof(struct rec));

  /* A stack buffer cleared and filled, then compared. */
  char a[300], b[300];
  memset(a, 0x5A, sizeof a);
  memset(b, 0x5A, sizeof b);
  b[257] = 0;
  show_dec("cmp", memcmp(a, b, sizeof a));
  show_dec("cmp2", memcmp(a, b, 257));
  return (int)(rs & 0x7F);
}
