/* System calls handed pointers that no process may use: null, -1, the first
 * byte past the simulator's 512 MB of RAM (never mapped under qemu either)
 * and a kernel address. Each call must fail with EFAULT, and a write puts
 * out nothing. The program prints every answer, then a few answers with
 * good pointers, so that the two runs can be compared line for line. Only
 * calls that touch nothing outside the process are made. */
#include "../../support/guest_rt.h"

enum { SYS_read = 3, SYS_write = 4, SYS_gettimeofday = 78, SYS_uname = 122, SYS_fstat = 108 };

static char record[512] __attribute__((aligned(16)));

static void show(const char* call, uint64_t pointer, long answer) {
  out_str(call);
  out_str("(0x");
  out_hex(pointer, 16);
  out_str(")=");
  out_dec(answer);
  out_char('\n');
}

int guest_main(void) {
  static const uint64_t pointers[] = {0, ~0ull, 0x20000000ull, 0xC000000000000000ull};
  for (unsigned i = 0; i < sizeof pointers / sizeof pointers[0]; ++i) {
    const long p = (long)pointers[i];
    show("write", pointers[i], guest_syscall(SYS_write, 1, p, 8, 0));
    show("read", pointers[i], guest_syscall(SYS_read, 0, p, 8, 0));
    show("fstat", pointers[i], guest_syscall(SYS_fstat, 1, p, 0, 0));
    show("uname", pointers[i], guest_syscall(SYS_uname, p, 0, 0, 0));
    /* A null timeval asks for nothing and succeeds. */
    show("gettimeofday", pointers[i], guest_syscall(SYS_gettimeofday, p, 0, 0, 0));
  }
  /* The same calls with a good record still succeed; a descriptor the
   * program never opened is refused. */
  show("fstat", (uint64_t)(long)record, guest_syscall(SYS_fstat, 1, (long)record, 0, 0));
  show("fstat-unopened", (uint64_t)(long)record, guest_syscall(SYS_fstat, 1000, (long)record, 0, 0));
  show("uname", (uint64_t)(long)record, guest_syscall(SYS_uname, (long)record, 0, 0, 0));
  out_str("sysname=");
  out_str(record);
  out_char('\n');
  show("gettimeofday", (uint64_t)(long)record, guest_syscall(SYS_gettimeofday, (long)record, 0, 0, 0));
  return 42;
}
