/* The guests of the caches' reference-model test, one per build (KIND):
 *  1 a matrix multiply of 24 x 24 doubles held as integers;
 *  2 a pointer chase over 96 KB, three times the L1D, in a scrambled order;
 *  3 a sweep that writes and reads back 1.5 MB, three times the L2, so that
 *    modified lines are cast out;
 *  4 a mix of stores and loads of several widths, some crossing a line.
 * Each prints a checksum, so that its run is also checked against qemu. */
#include "guest_rt.h"

#ifndef KIND
#define KIND 1
#endif

#if KIND == 1
#define N 24
static int64_t a[N][N], b[N][N], c[N][N];
static uint64_t work(void) {
  for (int i = 0; i < N; i++)
    for (int j = 0; j < N; j++) {
      a[i][j] = i * 3 + j;
      b[i][j] = i - 2 * j;
    }
  for (int i = 0; i < N; i++)
    for (int j = 0; j < N; j++) {
      int64_t s = 0;
      for (int k = 0; k < N; k++) s += a[i][k] * b[k][j];
      c[i][j] = s;
    }
  uint64_t sum = 0;
  for (int i = 0; i < N; i++)
    for (int j = 0; j < N; j++) sum = sum * 31 + (uint64_t)c[i][j];
  return sum;
}
#elif KIND == 2
#define NODES (96 * 1024 / 64)
struct node {
  struct node* next;
  uint64_t pad[7];
};
static struct node nodes[NODES] __attribute__((aligned(128)));
static uint64_t work(void) {
  /* A stride coprime with the count visits every node once per lap. */
  for (int i = 0; i < NODES; i++) nodes[i].next = &nodes[(i * 389 + 7) % NODES];
  struct node* p = &nodes[0];
  uint64_t sum = 0;
  for (int i = 0; i < 3 * NODES; i++) {
    sum += (uint64_t)(p - nodes);
    p = p->next;
  }
  return sum;
}
#elif KIND == 3
#define BYTES (1536 * 1024)
static uint8_t area[BYTES] __attribute__((aligned(128)));
static uint64_t work(void) {
  for (int i = 0; i < BYTES; i += 128) area[i] = (uint8_t)(i >> 7);
  uint64_t sum = 0;
  for (int pass = 0; pass < 2; pass++)
    for (int i = 0; i < BYTES; i += 128) sum += area[i];
  return sum;
}
#else
static uint8_t mix[1024] __attribute__((aligned(128)));
static uint64_t work(void) {
  uint64_t sum = 0;
  for (int round = 0; round < 4; round++) {
    for (int i = 0; i + 8 <= 1024; i += 29) {
      volatile uint8_t* p = mix + i;
      switch ((i + round) & 3) {
        case 0: *(volatile uint64_t*)p = (uint64_t)i * 0x0101010101010101ull; break;
        case 1: *(volatile uint32_t*)p = (uint32_t)(i * 7 + round); break;
        case 2: *(volatile uint16_t*)p = (uint16_t)(i + round); break;
        default: *p = (uint8_t)i; break;
      }
    }
    for (int i = 3; i + 8 <= 1024; i += 17) {
      volatile uint8_t* p = mix + i;
      sum = sum * 5 + ((i & 1) ? *(volatile uint32_t*)p : *(volatile uint64_t*)p);
    }
  }
  return sum;
}
#endif

int guest_main(void) {
  out_str("checksum ");
  out_hex(work(), 16);
  out_char('\n');
  return 0;
}
