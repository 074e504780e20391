/* A trace consumer that takes only the executed instructions. */
#include <stdint.h>

static uint64_t seen, last;

void trc_ins(void* c, uint64_t* r) {
  (void)c;
  ++seen;
  last = r[2];
}

uint64_t ins_only_seen(void) { return seen; }
uint64_t ins_only_last(void) { return last; }
