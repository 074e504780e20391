/* Exchanges bytes with a host peer over Unix-domain stream sockets through
 * the call-through's connection calls: as a producer (110 open with type 0,
 * 113 write) it sends a greeting to the peer listening at to_peer.sock; as
 * a consumer (110 open with type 1, 112 read) it listens at from_peer.sock,
 * which the peer connects to, and reads the peer's answer, however the peer
 * splits it; then it closes both (111). Exit status 0 when the answer is
 * the one the peer sends. */
#include "callthru_guest.h"

static char answer[16];

int guest_main(void) {
  static const char greeting[] = "hello, peer";
  static const char expected[] = "pong!!";
  callthru(110, (long)"to_peer.sock", 0, 0, 0);
  callthru(113, (long)greeting, sizeof greeting - 1, 0, 0);
  callthru(110, (long)"from_peer.sock", 1, 0, 0);
  callthru(112, (long)answer, sizeof expected - 1, 0, 0);
  for (unsigned i = 0; i < sizeof expected - 1; ++i)
    if (answer[i] != expected[i]) return fail("answer byte", i);
  callthru(111, (long)"to_peer.sock", 0, 0, 0);
  callthru(111, (long)"from_peer.sock", 1, 0, 0);
  out_str("ok\n");
  return 0;
}
