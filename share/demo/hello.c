/* The demo guest of `make run`: a stand-alone PowerPC program without a C
 * library that greets, names the system it runs on (uname), prints the
 * first primes and exits. It talks to the simulator through the Linux
 * system calls that stand-alone machines emulate (write, uname, exit). */

typedef unsigned long size_t;

static long sys3(long n, long a, long b, long c) {
  register long r0 __asm__("r0") = n;
  register long r3 __asm__("r3") = a;
  register long r4 __asm__("r4") = b;
  register long r5 __asm__("r5") = c;
  __asm__ volatile("sc\n\tbns+ 1f\n\tneg %1,%1\n1:"
                   : "+r"(r0), "+r"(r3), "+r"(r4), "+r"(r5)
                   :
                   : "memory", "cr0", "r6", "r7", "r8", "r9", "r10", "r11", "r12", "ctr", "xer");
  return r3;
}

static size_t length(const char* s) {
  size_t n = 0;
  while (s[n]) ++n;
  return n;
}

static void print(const char* s) { sys3(4, 1, (long)s, (long)length(s)); }

static void print_number(unsigned long v) {
  char digits[24];
  int n = sizeof digits - 1;
  digits[n] = 0;
  do {
    digits[--n] = (char)('0' + v % 10);
    v /= 10;
  } while (v);
  print(digits + n);
}

void _start(void) {
  print("Hello from a PowerPC guest on pellharne!\n");
  /* Five fields of 65 bytes: system, node, release, version, machine. */
  static char names[5][65];
  if (sys3(122, (long)names, 0, 0) == 0) {
    print("Running on ");
    print(names[0]);
    print(" ");
    print(names[2]);
    print(" (");
    print(names[3]);
    print(", ");
    print(names[4]);
    print(")\n");
  }
  print("The first primes:");
  int found = 0;
  for (unsigned long n = 2; found < 15; ++n) {
    int prime = 1;
    for (unsigned long d = 2; d * d <= n; ++d)
      if (n % d == 0) {
        prime = 0;
        break;
      }
    if (prime) {
      print(" ");
      print_number(n);
      ++found;
    }
  }
  print("\nGoodbye.\n");
  sys3(1, 0, 0, 0);
  for (;;) {
  }
}
