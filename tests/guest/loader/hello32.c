/* A stand-alone guest: no C library, entered at _start through its function
   descriptor. It keeps a few words in initialised and zeroed data so that a
   loader has PROGBITS and NOBITS sections to place. */
volatile unsigned long counter = 0x11223344UL;
unsigned long zeroed[64];

unsigned long sum_words(const unsigned long* p, int n) {
  unsigned long s = 0;
  for (int i = 0; i < n; i++) s += p[i];
  return s;
}

void _start(void) {
  zeroed[3] = counter;
  counter = sum_words(zeroed, 64);
  for (;;) {
  }
}
