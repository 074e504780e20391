/* Copies host files through the call-through: in.bin to out.bin through
 * the handle table (53 open, 55 read, 56 write, 57 seek, 58 end of file,
 * 54 close), its chunks taken from the end backwards so that the copy is
 * right only when the seeks are; and small.txt to small.out through the
 * simple form (16 open, 18 read, 19 write, 17 close). Exit status 0 when
 * every call answered as expected. */
#include "callthru_guest.h"

#define CHUNK 37000
static char chunk[CHUNK];
static char small[65536];

int guest_main(void) {
  long in = callthru(53, (long)"in.bin", (long)"rb", 0, 0);
  long out = callthru(53, (long)"out.bin", (long)"wb", 0, 0);
  if (in < 0 || in > 99) return fail("open in.bin", in);
  if (out < 0 || out > 99 || out == in) return fail("open out.bin", out);

  /* The size: read forward in items of 8 bytes, then the tail byte-wise. */
  long size = 0;
  for (;;) {
    long items = callthru(55, (long)chunk, 8, CHUNK / 8, in);
    if (items < 0) return fail("read", items);
    size += items * 8;
    if (items < CHUNK / 8) break;
  }
  if (callthru(58, in, 0, 0, 0) == 0) return fail("end of file not seen", 0);
  long tail_at = size;
  if (callthru(57, in, tail_at, 0, 0) != 0) return fail("seek to the tail", tail_at);
  long tail = callthru(55, (long)chunk, 1, CHUNK, in);
  if (tail < 0 || tail >= 8) return fail("tail", tail);
  size += tail;

  /* Backwards, chunk by chunk, each read and written at its own offset. */
  long chunks = 0;
  long at = size - size % CHUNK;
  if (at == size && at) at -= CHUNK;
  for (; at >= 0; at -= CHUNK) {
    if (callthru(57, in, at, 0, 0) != 0) return fail("seek in", at);
    if (callthru(57, out, at, 0, 0) != 0) return fail("seek out", at);
    long want = size - at < CHUNK ? size - at : CHUNK;
    long got = callthru(55, (long)chunk, 1, CHUNK, in);
    if (got != want) return fail("chunk read", got);
    if (callthru(56, (long)chunk, 1, got, out) != got) return fail("chunk write", got);
    ++chunks;
  }
  /* Seeking from the end and from the current place. */
  if (callthru(57, in, -1, 2, 0) != 0) return fail("seek from the end", -1);
  if (callthru(55, (long)chunk, 1, 1, in) != 1) return fail("last byte", 0);
  if (callthru(57, in, -2, 1, 0) != 0) return fail("seek back", -2);
  if (callthru(55, (long)chunk + 1, 1, 2, in) != 2 || chunk[2] != chunk[0]) return fail("last two bytes", 0);
  if (callthru(54, in, 0, 0, 0) != 0) return fail("close in", 0);
  if (callthru(54, out, 0, 0, 0) != 0) return fail("close out", 0);

  /* The simple form. */
  if (callthru(16, (long)"small.txt", 'r', 0, 0) != 0) return fail("open small.txt", 0);
  long small_size = 0;
  for (;;) {
    long n = callthru(18, (long)(small + small_size), 0, 0, 0);
    if (n <= 0) break;
    small_size += n;
    if (small_size + 4096 > (long)sizeof small) return fail("small.txt too big", small_size);
  }
  callthru(17, 0, 0, 0, 0);
  if (callthru(16, (long)"small.out", 'w', 0, 0) != 0) return fail("open small.out", 0);
  for (long done = 0; done < small_size;) {
    long n = small_size - done < 3000 ? small_size - done : 3000;
    if (callthru(19, (long)(small + done), n, 0, 0) != n) return fail("simple write", done);
    done += n;
  }
  callthru(17, 0, 0, 0, 0);

  show_dec("size", size);
  show_dec("chunks", chunks);
  show_dec("small", small_size);
  return 0;
}
