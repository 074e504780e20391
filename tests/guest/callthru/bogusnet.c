/* Drives the simulator network device of unit 0 through the call-through.
 *
 * With a datagram peer (the default): receives nothing at first (121
 * answers 0), reads the MAC and the IRQ through the probe (119), sends a
 * patterned frame (120), waits for the peer's longer answer and takes it
 * into a smaller buffer (121); sends a TCP/IPv4 frame gathered from a
 * linear part and three fragments with the checksum left to the simulator
 * (180); then waits for the peer's last frame with its payload sum (181)
 * and prints the sum.
 *
 * Built with -DNET_TAP, on a TAP interface whose host address is 10.9.0.1:
 * asks for that address's MAC with an ARP request, then sends an ICMP echo
 * request to it and waits for the reply, answering the host's own ARP
 * requests for 10.9.0.2 meanwhile.
 *
 * Exit status 0 when every call answered as expected. */
#include "callthru_guest.h"

#define WAIT_TRIES 40000000L
/* A request no answer came for is sent again after this many polls, as a
 * network stack retransmits: the host may drop the first frames it would
 * answer while the TAP link is still coming up. */
#define RESEND_TRIES 1000000L

static uint8_t mac[8];
static uint8_t frame[4096];
static uint8_t buffer[4096];

static void put16(uint8_t* p, unsigned v) {
  p[0] = (uint8_t)(v >> 8);
  p[1] = (uint8_t)v;
}

static unsigned sum16(const uint8_t* p, long n, unsigned s) {
  long i;
  for (i = 0; i + 1 < n; i += 2) s += (unsigned)(p[i] << 8 | p[i + 1]);
  if (i < n) s += (unsigned)p[i] << 8;
  return s;
}

static unsigned fold(unsigned s) {
  while (s >> 16) s = (s >> 16) + (s & 0xFFFF);
  return s;
}

/* An IPv4 header at p: total length, protocol, 10.9.0.2 to 10.9.0.1. */
static void ipv4(uint8_t* p, unsigned length, unsigned protocol) {
  p[0] = 0x45;
  p[1] = 0;
  put16(p + 2, length);
  put16(p + 4, 0x4242);
  put16(p + 6, 0x4000);
  p[8] = 64;
  p[9] = (uint8_t)protocol;
  put16(p + 10, 0);
  p[12] = 10, p[13] = 9, p[14] = 0, p[15] = 2;
  p[16] = 10, p[17] = 9, p[18] = 0, p[19] = 1;
  put16(p + 10, ~fold(sum16(p, 20, 0)) & 0xFFFF);
}

static void show_digits(const char* name, unsigned value, int digits) {
  out_str(name);
  out_char('=');
  out_hex(value, digits);
  out_char('\n');
}

#ifndef NET_TAP

static uint8_t big[32768];
static uint8_t fragments[3][512] __attribute__((aligned(16)));
static uint32_t descriptor[8];
static uint64_t table[6];
static uint8_t csum[2];

int guest_main(void) {
  if (callthru(121, 0, (long)buffer, sizeof buffer, 0) != 0) return fail("receive before anything was sent", -1);
  long irq = callthru(119, 0, (long)mac, 0, 0);
  if (callthru(119, 0, 0, 0, 0) != irq) return fail("enable", irq);
  show_dec("irq", irq);
  show_digits("mac0", mac[0], 2);
  show_digits("mac5", mac[5], 2);

  /* A patterned frame of 300 bytes, byte i = i * 31 + 7. */
  for (int i = 0; i < 300; ++i) frame[i] = (uint8_t)(i * 31 + 7);
  if (callthru(120, 0, (long)frame, 300, 0) != 0) return fail("send", 0);
  if (callthru(120, 0, (long)frame, 5000, 0) != -1) return fail("send above the buffer", 0);

  /* The answer, 1400 bytes of byte i = i * 7 + 3, into 1000. */
  long got = 0;
  for (long tries = 0; tries < WAIT_TRIES && got == 0; ++tries) got = callthru(121, 0, (long)buffer, 1000, 0);
  show_dec("reply", got);
  for (int i = 0; i < got; ++i)
    if (buffer[i] != (uint8_t)(i * 7 + 3)) return fail("reply byte", i);
  if (callthru(121, 0, (long)buffer, 1000, 0) != 0) return fail("the cut answer's rest", 0);

  /* A TCP/IPv4 frame: headers in the linear part, 301 payload bytes in
   * three fragments, the TCP checksum left to the simulator. */
  const unsigned payload = 301;
  for (int i = 0; i < 6; ++i) frame[i] = 0xFF, frame[6 + i] = mac[i];
  put16(frame + 12, 0x0800);
  ipv4(frame + 14, 20 + 20 + payload, 6);
  uint8_t* tcp = frame + 34;
  for (int i = 0; i < 20; ++i) tcp[i] = 0;
  put16(tcp + 0, 40000);
  put16(tcp + 2, 80);
  tcp[7] = 1;              /* sequence 1 */
  tcp[12] = 5 << 4;        /* header of five words */
  tcp[13] = 0x18;          /* PSH, ACK */
  put16(tcp + 14, 8192);   /* window */
  put16(tcp + 16, 0xDEAD); /* cleared by the simulator before it sums */
  const unsigned sizes[3] = {100, 150, 51};
  for (int f = 0, n = 0; f < 3; ++f)
    for (unsigned i = 0; i < sizes[f]; ++i, ++n) fragments[f][5 + i] = (uint8_t)('a' + n % 26);
  for (int f = 0; f < 3; ++f) {
    table[2 * f] = (uint64_t)(long)fragments[f];
    table[2 * f + 1] = (5ull << 32) | sizes[f];
  }
  descriptor[0] = 54 + payload;
  descriptor[1] = 1 | 8;
  descriptor[2] = 34;
  descriptor[3] = 16;
  descriptor[4] = 0x0A090002;
  descriptor[5] = 0x0A090001;
  descriptor[6] = 54;
  descriptor[7] = 3;
  if (callthru(180, 0, (long)frame, (long)descriptor, (long)table) != 0) return fail("gathered send", 0);

  /* The peer's last frame, with its payload sum. */
  got = 0;
  for (long tries = 0; tries < WAIT_TRIES && got == 0; ++tries)
    got = callthru(181, 0, (long)big, sizeof big, (long)csum);
  show_dec("dmarecv", got);
  show_digits("dmasum", (unsigned)(csum[0] << 8 | csum[1]), 4);
  return got > 0 ? 0 : 1;
}

#else

static const uint8_t host_ip[4] = {10, 9, 0, 1};
static const uint8_t own_ip[4] = {10, 9, 0, 2};
static uint8_t host_mac[6];
static uint8_t answer[64];

static int same(const uint8_t* a, const uint8_t* b, int n) {
  for (int i = 0; i < n; ++i)
    if (a[i] != b[i]) return 0;
  return 1;
}

/* An ARP packet of the given operation into out; 42 bytes. */
static void arp(uint8_t* out, unsigned op, const uint8_t* to_mac, const uint8_t* target_mac) {
  for (int i = 0; i < 6; ++i) out[i] = to_mac[i], out[6 + i] = mac[i];
  put16(out + 12, 0x0806);
  put16(out + 14, 1);
  put16(out + 16, 0x0800);
  out[18] = 6;
  out[19] = 4;
  put16(out + 20, op);
  for (int i = 0; i < 6; ++i) out[22 + i] = mac[i], out[32 + i] = target_mac[i];
  for (int i = 0; i < 4; ++i) out[28 + i] = own_ip[i], out[38 + i] = host_ip[i];
}

/* Sends the request of `length` bytes in frame and waits for a frame that
 * `want` accepts, sending the request again now and then; answers the
 * host's ARP requests for our address meanwhile. The answer's length, 0
 * when none came, or -1 when a send failed. */
static long ask(long length, int (*want)(long length)) {
  for (long tries = 0; tries < WAIT_TRIES; ++tries) {
    if (tries % RESEND_TRIES == 0 && callthru(120, 0, (long)frame, length, 0) != 0) return -1;
    long got = callthru(121, 0, (long)buffer, sizeof buffer, 0);
    if (got <= 0) continue;
    if (want(got)) return got;
    if (got >= 42 && buffer[12] == 0x08 && buffer[13] == 0x06 && buffer[21] == 1 && same(buffer + 38, own_ip, 4)) {
      arp(answer, 2, buffer + 6, buffer + 22);
      if (callthru(120, 0, (long)answer, 42, 0) != 0) return -1;
    }
  }
  return 0;
}

static int arp_reply(long length) {
  return length >= 42 && buffer[12] == 0x08 && buffer[13] == 0x06 && buffer[21] == 2 && same(buffer + 28, host_ip, 4);
}

static int echo_reply(long length) {
  return length >= 42 && buffer[12] == 0x08 && buffer[13] == 0x00 && buffer[23] == 1 && buffer[34] == 0 &&
         buffer[38] == 0x12 && buffer[39] == 0x34 && same(buffer + 26, host_ip, 4);
}

int guest_main(void) {
  static const uint8_t broadcast[6] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
  static const uint8_t zero[6];
  callthru(119, 0, (long)mac, 0, 0);
  callthru(119, 0, 0, 0, 0);
  arp(frame, 1, broadcast, zero);
  long got = ask(42, arp_reply);
  if (got < 0) return fail("ARP request", 0);
  if (got == 0) return fail("no ARP reply", 0);
  for (int i = 0; i < 6; ++i) host_mac[i] = buffer[22 + i];
  out_str("arp reply\n");
  show_digits("host_mac0", host_mac[0], 2);

  /* ICMP echo request, identifier 0x1234, sequence 1, 32 bytes of data. */
  for (int i = 0; i < 6; ++i) frame[i] = host_mac[i], frame[6 + i] = mac[i];
  put16(frame + 12, 0x0800);
  ipv4(frame + 14, 20 + 8 + 32, 1);
  uint8_t* icmp = frame + 34;
  icmp[0] = 8;
  icmp[1] = 0;
  put16(icmp + 2, 0);
  put16(icmp + 4, 0x1234);
  put16(icmp + 6, 1);
  for (int i = 0; i < 32; ++i) icmp[8 + i] = (uint8_t)('A' + i);
  put16(icmp + 2, ~fold(sum16(icmp, 40, 0)) & 0xFFFF);
  got = ask(74, echo_reply);
  if (got < 0) return fail("echo request", 0);
  if (got == 0) return fail("no echo reply", 0);
  if (!same(buffer + 42, icmp + 8, 32)) return fail("echo data", 0);
  out_str("echo reply seq ");
  out_dec(buffer[41]);
  out_char('\n');
  return 0;
}

#endif
