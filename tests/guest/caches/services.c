/* Hands buffers it has just written to the services that read guest memory
 * outside the instruction stream: the console write of the call-through
 * (its real-address form), the paths of the open and stat64 system calls
 * and the write system call. In a cache mode the stores sit in the caches; every service
 * must see them. The marker stays in memory for the script's memory and
 * checkpoint commands. */
#include "../callthru/callthru_guest.h"

/* Filled at run time only, so nothing of them is in the image. */
char marker[64];
char path[64];
char text[64];
uint64_t stat_buffer[32];

static int put(char* dst, const char* prefix, unsigned seed) {
  int n = 0;
  while (prefix[n]) {
    dst[n] = prefix[n];
    n++;
  }
  for (int i = 0; i < 8; i++) dst[n++] = (char)('a' + (seed >> (i * 3)) % 26);
  dst[n] = 0;
  return n;
}

int guest_main(void) {
  const int m = put(marker, "CRESTMARK-", 0x2468ACEu);
  put(path, "/nonexistent/crest-path-", 0x13579BDu);
  const int t = put(text, "crest console ", 0x0F1E2D3u);
  text[t] = '\n';
  text[t + 1] = 0;
  guest_syscall(5, (long)path, 0, 0, 0);
  guest_syscall(195, (long)path, (long)stat_buffer, 0, 0);
  callthru(0, (long)text, t + 1, 0, 0);
  marker[m] = '\n';
  sys_write(1, marker, (size_t)(m + 1));
  marker[m] = 0;
  return 0;
}
