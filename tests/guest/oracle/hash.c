/* Hashing: CRC-32 (bitwise and table-driven), FNV-1a in 32 and 64 bits,
 * SHA-256 of a few messages, and an open-addressing hash table that is
 * filled, probed and emptied. */
#include "../../support/guest_rt.h"

static uint32_t crc_bitwise(const uint8_t* p, size_t n) {
  uint32_t c = 0xFFFFFFFFu;
  while (n--) {
    c ^= *p++;
    for (int k = 0; k < 8; ++k) c = (c >> 1) ^ (0xEDB88320u & (0u - (c & 1)));
  }
  return ~c;
}

static uint32_t crc_table[256];
static uint32_t crc_tabled(const uint8_t* p, size_t n) {
  uint32_t c = 0xFFFFFFFFu;
  while (n--) c = crc_table[(c ^ *p++) & 0xFF] ^ (c >> 8);
  return ~c;
}

static uint32_t fnv32(const uint8_t* p, size_t n) {
  uint32_t h = 2166136261u;
  while (n--) h = (h ^ *p++) * 16777619u;
  return h;
}

static uint64_t fnv64(const uint8_t* p, size_t n) {
  uint64_t h = 14695981039346656037ul;
  while (n--) h = (h ^ *p++) * 1099511628211ul;
  return h;
}

/* SHA-256. */
static const uint32_t K[64] = {
    0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
    0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
    0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
    0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
    0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
    0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
    0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
    0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2,
};

static uint32_t ror(uint32_t x, int n) { return (x >> n) | (x << (32 - n)); }

static void sha256(const uint8_t* msg, size_t len, uint8_t out[32]) {
  uint32_t h[8] = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a, 0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};
  uint8_t block[64];
  size_t total = ((len + 9 + 63) / 64) * 64;
  for (size_t off = 0; off < total; off += 64) {
    for (int i = 0; i < 64; ++i) {
      size_t at = off + (size_t)i;
      uint8_t b = 0;
      if (at < len) b = msg[at];
      else if (at == len) b = 0x80;
      else if (at >= total - 8) b = (uint8_t)(((uint64_t)len * 8) >> (8 * (total - 1 - at)));
      block[i] = b;
    }
    uint32_t w[64];
    for (int i = 0; i < 16; ++i)
      w[i] = (uint32_t)block[4 * i] << 24 | (uint32_t)block[4 * i + 1] << 16 | (uint32_t)block[4 * i + 2] << 8 | block[4 * i + 3];
    for (int i = 16; i < 64; ++i) {
      uint32_t s0 = ror(w[i - 15], 7) ^ ror(w[i - 15], 18) ^ (w[i - 15] >> 3);
      uint32_t s1 = ror(w[i - 2], 17) ^ ror(w[i - 2], 19) ^ (w[i - 2] >> 10);
      w[i] = w[i - 16] + s0 + w[i - 7] + s1;
    }
    uint32_t a = h[0], b = h[1], c = h[2], d = h[3], e = h[4], f = h[5], g = h[6], hh = h[7];
    for (int i = 0; i < 64; ++i) {
      uint32_t t1 = hh + (ror(e, 6) ^ ror(e, 11) ^ ror(e, 25)) + ((e & f) ^ (~e & g)) + K[i] + w[i];
      uint32_t t2 = (ror(a, 2) ^ ror(a, 13) ^ ror(a, 22)) + ((a & b) ^ (a & c) ^ (b & c));
      hh = g;
      g = f;
      f = e;
      e = d + t1;
      d = c;
      c = b;
      b = a;
      a = t1 + t2;
    }
    h[0] += a; h[1] += b; h[2] += c; h[3] += d; h[4] += e; h[5] += f; h[6] += g; h[7] += hh;
  }
  for (int i = 0; i < 8; ++i)
    for (int k = 0; k < 4; ++k) out[4 * i + k] = (uint8_t)(h[i] >> (24 - 8 * k));
}

/* Open addressing with linear probing; keys are never 0. */
#define SLOTS 1024
static uint64_t keys[SLOTS];
static uint64_t vals[SLOTS];

static int put(uint64_t k, uint64_t v) {
  for (uint64_t i = 0; i < SLOTS; ++i) {
    uint64_t s = (fnv64((const uint8_t*)&k, 8) + i) & (SLOTS - 1);
    if (keys[s] == 0 || keys[s] == k) {
      keys[s] = k;
      vals[s] = v;
      return (int)i;
    }
  }
  return -1;
}

static int get(uint64_t k, uint64_t* v) {
  for (uint64_t i = 0; i < SLOTS; ++i) {
    uint64_t s = (fnv64((const uint8_t*)&k, 8) + i) & (SLOTS - 1);
    if (keys[s] == 0) return 0;
    if (keys[s] == k) {
      *v = vals[s];
      return 1;
    }
  }
  return 0;
}

int guest_main(void) {
  for (uint32_t i = 0; i < 256; ++i) {
    uint32_t c = i;
    for (int k = 0; k < 8; ++k) c = (c >> 1) ^ (0xEDB88320u & (0u - (c & 1)));
    crc_table[i] = c;
  }
  static const char* const messages[] = {"", "abc", "The quick brown fox jumps over the lazy dog",
                                         "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq"};
  for (unsigned m = 0; m < sizeof messages / sizeof messages[0]; ++m) {
    const uint8_t* p = (const uint8_t*)messages[m];
    size_t n = 0;
    while (p[n]) ++n;
    uint32_t c1 = crc_bitwise(p, n), c2 = crc_tabled(p, n);
    out_hex(c1, 8);
    out_char(c1 == c2 ? ' ' : '!');
    out_hex(fnv32(p, n), 8);
    out_char(' ');
    out_hex(fnv64(p, n), 16);
    out_char(' ');
    uint8_t d[32];
    sha256(p, n, d);
    for (int i = 0; i < 32; ++i) out_hex(d[i], 2);
    out_char('\n');
  }
  int most = 0;
  for (uint64_t i = 1; i <= 700; ++i) {
    int probes = put(i * 2654435761ul, i * i);
    if (probes > most) most = probes;
  }
  uint64_t found = 0, total = 0, v;
  for (uint64_t i = 1; i <= 800; ++i)
    if (get(i * 2654435761ul, &v)) {
      ++found;
      total += v;
    }
  show_dec("found", (int64_t)found);
  show_dec("total", (int64_t)total);
  show_dec("most_probes", most);
  return (int)(found % 256);
}
