/* Sorting: quicksort, merge sort, heap sort and insertion sort of the same
 * pseudo-random arrays (signed 64-bit, unsigned 32-bit and bytes), each
 * checked for order and summarised by a position-weighted checksum. */
#include "../../support/guest_rt.h"

#ifndef COUNT
#define COUNT 3000
#endif

static int64_t base[COUNT], work[COUNT], tmp[COUNT];

static void quick(int64_t* a, long lo, long hi) {
  while (lo < hi) {
    int64_t pivot = a[lo + (hi - lo) / 2];
    long i = lo, j = hi;
    while (i <= j) {
      while (a[i] < pivot) ++i;
      while (a[j] > pivot) --j;
      if (i <= j) {
        int64_t t = a[i];
        a[i] = a[j];
        a[j] = t;
        ++i;
        --j;
      }
    }
    if (j - lo < hi - i) {
      quick(a, lo, j);
      lo = i;
    } else {
      quick(a, i, hi);
      hi = j;
    }
  }
}

static void merge(int64_t* a, long n) {
  if (n < 2) return;
  long h = n / 2;
  merge(a, h);
  merge(a + h, n - h);
  long i = 0, j = h, k = 0;
  while (i < h && j < n) tmp[k++] = a[i] <= a[j] ? a[i++] : a[j++];
  while (i < h) tmp[k++] = a[i++];
  while (j < n) tmp[k++] = a[j++];
  for (k = 0; k < n; ++k) a[k] = tmp[k];
}

static void sift(uint32_t* a, long root, long n) {
  for (;;) {
    long child = 2 * root + 1;
    if (child >= n) return;
    if (child + 1 < n && a[child + 1] > a[child]) ++child;
    if (a[root] >= a[child]) return;
    uint32_t t = a[root];
    a[root] = a[child];
    a[child] = t;
    root = child;
  }
}

static void heap(uint32_t* a, long n) {
  for (long i = n / 2 - 1; i >= 0; --i) sift(a, i, n);
  for (long end = n - 1; end > 0; --end) {
    uint32_t t = a[0];
    a[0] = a[end];
    a[end] = t;
    sift(a, 0, end);
  }
}

static void insertion(uint8_t* a, long n) {
  for (long i = 1; i < n; ++i) {
    uint8_t v = a[i];
    long j = i - 1;
    while (j >= 0 && a[j] > v) {
      a[j + 1] = a[j];
      --j;
    }
    a[j + 1] = v;
  }
}

static uint64_t check64(const int64_t* a, long n, int* ordered) {
  uint64_t c = 0;
  *ordered = 1;
  for (long i = 0; i < n; ++i) {
    c = c * 1099511628211ul + (uint64_t)a[i] * (uint64_t)(i + 1);
    if (i && a[i - 1] > a[i]) *ordered = 0;
  }
  return c;
}

int guest_main(void) {
  for (long i = 0; i < COUNT; ++i) base[i] = (int64_t)rng_next() >> (i % 40);
  int ordered;
  for (long i = 0; i < COUNT; ++i) work[i] = base[i];
  quick(work, 0, COUNT - 1);
  uint64_t q = check64(work, COUNT, &ordered);
  show_hex("quick", q);
  show_dec("quick_ordered", ordered);
  for (long i = 0; i < COUNT; ++i) work[i] = base[i];
  merge(work, COUNT);
  uint64_t m = check64(work, COUNT, &ordered);
  show_hex("merge", m);
  show_dec("merge_ordered", ordered);
  show_dec("same", q == m);

  static uint32_t u[COUNT];
  for (long i = 0; i < COUNT; ++i) u[i] = (uint32_t)base[i] ^ (uint32_t)(base[i] >> 32);
  heap(u, COUNT);
  uint64_t hsum = 0;
  int hord = 1;
  for (long i = 0; i < COUNT; ++i) {
    hsum = hsum * 31 + u[i];
    if (i && u[i - 1] > u[i]) hord = 0;
  }
  show_hex("heap", hsum);
  show_dec("heap_ordered", hord);

  static uint8_t bytes[COUNT];
  for (long i = 0; i < COUNT; ++i) bytes[i] = (uint8_t)(base[i] >> 17);
  insertion(bytes, COUNT);
  uint64_t bsum = 0;
  for (long i = 0; i < COUNT; ++i) bsum = bsum * 3 + bytes[i];
  show_hex("insertion", bsum);
  show_dec("median", bytes[COUNT / 2]);
  show_dec("min", work[0]);
  show_dec("max", work[COUNT - 1]);
  return (ordered && hord) ? 0 : 1;
}
