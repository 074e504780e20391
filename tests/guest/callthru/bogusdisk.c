/* Reads and writes simulated disk 0 through the call-through (116 read,
 * 117 write, 118 information), with host files (53 open, 55 read, 56 write,
 * 54 close) for what comes in and goes out. The first byte of plan.txt says
 * what to do:
 *   'w'  write the four sectors of patch.bin: the first two at disk sector 3
 *        in one call, the third at 10, the fourth at 3 again; then as 'r';
 *   'r'  copy the whole disk, 8 sectors a call, into view.bin;
 *   'k'  the writes of 'w', then make the host file written.flag and spin
 *        until the simulator is killed;
 *   'b'  write the first sector of patch.bin at sector 9437187 (above
 *        4 GiB) and read it back.
 * Exit status 0 when every call answered as expected. */
#include "callthru_guest.h"

#define SECTOR 512
#define BIG_SECTOR 9437187L

static char patch[4 * SECTOR];
static char chunk[8 * SECTOR];

/* GPR6 of 116 and 117: the sector count above the minor. */
static long sectors_of(long count) { return count << 16 | 0; }

static int same(const char* a, const char* b, long n) {
  for (long i = 0; i < n; ++i)
    if (a[i] != b[i]) return 0;
  return 1;
}

static int read_host(const char* name, char* to, long size) {
  long h = callthru(53, (long)name, (long)"rb", 0, 0);
  if (h < 0 || h > 99) return -1;
  long got = callthru(55, (long)to, 1, size, h);
  callthru(54, h, 0, 0, 0);
  return (int)got;
}

int guest_main(void) {
  char plan[1] = {0};
  if (read_host("plan.txt", plan, 1) != 1) return fail("plan.txt", 0);
  if (callthru(118, 1, 0, 0, 0) != 1) return fail("disk 0 not open", 0);
  show_dec("blksz", callthru(118, 2, 0, 0, 0));
  long devsz = callthru(118, 3, 0, 0, 0);
  show_dec("devsz", devsz);

  if (plan[0] == 'w' || plan[0] == 'k' || plan[0] == 'b') {
    if (read_host("patch.bin", patch, sizeof patch) != (long)sizeof patch) return fail("patch.bin", 0);
  }
  if (plan[0] == 'b') {
    if (callthru(117, (long)patch, BIG_SECTOR, sectors_of(1), 0) != 0) return fail("big write", 0);
    if (callthru(116, (long)chunk, BIG_SECTOR, sectors_of(1), 0) != 0) return fail("big read", 0);
    if (!same(chunk, patch, SECTOR)) return fail("big sector differs", 0);
    out_str("big=ok\n");
    return 0;
  }
  if (plan[0] == 'w' || plan[0] == 'k') {
    if (callthru(117, (long)patch, 3, sectors_of(2), 0) != 0) return fail("write 3", 0);
    if (callthru(117, (long)(patch + 2 * SECTOR), 10, sectors_of(1), 0) != 0) return fail("write 10", 0);
    if (callthru(117, (long)(patch + 3 * SECTOR), 3, sectors_of(1), 0) != 0) return fail("write 3 again", 0);
  }
  if (plan[0] == 'k') {
    long flag = callthru(53, (long)"written.flag", (long)"w", 0, 0);
    if (flag < 0 || flag > 99) return fail("open written.flag", flag);
    callthru(54, flag, 0, 0, 0);
    for (;;) __asm__ volatile("" ::: "memory");
  }

  long out = callthru(53, (long)"view.bin", (long)"wb", 0, 0);
  if (out < 0 || out > 99) return fail("open view.bin", out);
  long total = devsz * 1024 / SECTOR;
  long calls = 0;
  for (long at = 0; at < total; at += 8) {
    long n = total - at < 8 ? total - at : 8;
    if (callthru(116, (long)chunk, at, sectors_of(n), 0) != 0) return fail("read", at);
    if (callthru(56, (long)chunk, SECTOR, n, out) != n) return fail("view write", at);
    ++calls;
  }
  callthru(54, out, 0, 0, 0);
  /* The image ends at total: one sector past it is no disk. */
  if (callthru(116, (long)chunk, total, sectors_of(1), 0) != -1) return fail("read past the end", total);
  show_dec("calls", calls);
  return 0;
}
