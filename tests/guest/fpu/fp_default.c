/* Plain C arithmetic in double and single precision with the FPSCR the
 * program starts with, as a Linux program finds it: the starting FPSCR,
 * then quotients, products, sums and square roots whose last bit depends on
 * the rounding mode (round to nearest rounds up where truncation would
 * not). Nothing here sets the FPSCR. */
#include "fp_rt.h"

static double fsqrt_d(double x) {
  double r;
  __asm__ volatile("fsqrt %0,%1" : "=d"(r) : "d"(x));
  return r;
}

static void line(const char* what, int i, uint64_t bits) {
  out_str(what);
  out_char(' ');
  out_udec((uint64_t)i);
  out_str(" 0x");
  out_hex(bits, 16);
  out_char('\n');
}

int guest_main(void) {
  out_str("start fpscr 0x");
  out_hex(fpscr_get(), 8);
  out_char('\n');
  volatile double one = 1.0, two = 2.0, tenth = 0.1;
  volatile float onef = 1.0f, threef = 3.0f;
  double sum = 0.0;
  for (int i = 1; i <= 12; ++i) {
    volatile double d = (double)i;
    line("div", i, as_u(two / (d * 3.0)));
    line("mul", i, as_u(tenth * (d + 0.7)));
    sum += one / d;
    line("sum", i, as_u(sum));
    line("sqrt", i, as_u(fsqrt_d(d + 0.5)));
    volatile float f = (float)i;
    float q = onef / (f * threef);
    line("divs", i, (uint64_t)as_u((double)q));
  }
  out_str("end fpscr 0x");
  out_hex(fpscr_get() & 0x000000FFu, 8);
  out_char('\n');
  out_flush();
  return 0;
}
