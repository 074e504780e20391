/* A freestanding program whose stab entries the reader's test compares with
 * objdump -G: global and static functions, lines of an included file, a
 * function whose end entry the test removes. */
#include "twice.h"

int counter;

static int helper(int a, int b) {
  int s = a;
  s += b;
  return s;
}

int compute(int n) {
  int total = 0;
  for (int i = 0; i < n; i++) {
    total += helper(i, twice(i));
  }
  return total;
}

void _start(void) {
  counter = compute(5);
  for (;;) {
  }
}
