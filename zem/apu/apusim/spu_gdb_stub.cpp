// The SPU's debugger stub: the connection, the packets, and the debugger's
// copy of one SPU that the packets read and change.
#include "zem/apu/apusim/spu_gdb_stub.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/ip.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "common/common/runtime/signals.h"
#include "common/utils/guest_endian.h"
#include "common/utils/sim_error.h"
#include "common/utils/tracked_alloc.h"
#include "zem/apu/apusim/spu_command_interp.h"
#include "zem/apu/apusim/spu_debug.h"

// Serves a stopped SPU to a remote debugger over a loopback TCP socket. SPU_GdbStub connects if
// needed, copies the SPU into gCopy, sends a stop reply and then answers packets in a loop. Reads
// and writes of registers and local store work on the copy, which goes back to the SPU only on
// continue, detach, step or a lost connection. The socket, the copy and the breakpoint list are
// file-level state that outlives a stop, so one SPU is served at a time. Transport errors come up
// as -1 and end in LostConnection.
volatile int SPU_DebugRequest = 0;

void SPU_SetDebugRequest(int on) { SPU_DebugRequest = on ? 1 : 0; }

namespace {

// The debugger's copy of the SPU it stopped.
struct DebugContext {
  // Only reported to the debugger, in the qC reply; it is never written back.
  uint32_t index;
  uint8_t reg[SPU_REGISTERS][16];
  uint32_t pc;
  uint8_t ls[SPU_LS_BYTES];
};
// Made at the first stop, so that a simulator that never stops for a
// debugger does not carry the local-store copy.
DebugContext* gCopy = nullptr;

// The planted breakpoints, new ones at the end.
using StubBreak = SPU_AddressList;
// The list outlives a stop, because each node holds the word needed to undo its breakpoint later.
StubBreak* gBreaks = nullptr;

// Whether gdb_init connected a debugger, and its socket.
bool gConnected = false;
// -1 means no connection; the byte and packet routines test for it before they touch the socket.
int gSocket = -1;

// Overwritten by each ReadPacket. Binary packets may contain zero bytes, so parsers go by the
// length and not by the terminator.
char gPacket[SPU_GDB_BUFFER];

// The stop signals that arrived before the stub was entered do not end its
// waits; those after it, and the time limit, do.
uint32_t gWaitMark = 0;

// Waits for the socket to be readable (POLLIN) or writable (POLLOUT): false
// when a stop signal or the time limit ended the wait.
bool WaitFor(int fd, short events) {
  // Any result but a stop counts as ready, so callers retry their read, send or accept and must be
  // prepared for EAGAIN again.
  if (Signal_WaitFd(fd, events, -1, gWaitMark) != SIGNAL_WAIT_STOPPED) return true;
  MESSAGE("SPU debugger stub: the wait for the debugger was stopped\n");
  return false;
}

// The largest m and mx reply, in bytes, that fits the packet buffer.
constexpr uint32_t kMaxReadBytes = 4000;

int HexValue(int c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

void AppendHex(std::string& out, const uint8_t* bytes, size_t n) {
  static const char kDigits[] = "0123456789abcdef";
  for (size_t i = 0; i < n; ++i) {
    out += kDigits[bytes[i] >> 4];
    out += kDigits[bytes[i] & 15];
  }
}

// A hexadecimal number of at most 32 bits at p; p moves past it.
bool ParseHex(const char*& p, const char* end, uint32_t* value) {
  // Wider than the result, so that a ninth significant digit shows up as a value above 0xFFFFFFFF.
  // Leading zeros do no harm: "0000000012" is 0x12.
  uint64_t v = 0;
  const char* start = p;
  while (p < end && HexValue(*p) >= 0) {
    v = (v << 4) | static_cast<uint64_t>(HexValue(*p));
    if (v > 0xFFFFFFFFull) return false;
    ++p;
  }
  *value = static_cast<uint32_t>(v);
  return p != start;
}

bool Expect(const char*& p, const char* end, char c) {
  if (p >= end || *p != c) return false;
  ++p;
  return true;
}

// "a,l" at p, followed by the given character (none: the packet's end).
bool ParseRange(const char*& p, const char* end, uint32_t* a, uint32_t* l, char after) {
  // With ':' as the last character, "100,4:" gives a = 0x100 and l = 4 and leaves p at the first
  // data byte.
  if (!ParseHex(p, end, a) || !Expect(p, end, ',') || !ParseHex(p, end, l)) return false;
  return after ? Expect(p, end, after) : p == end;
}

// Refreshes every field at each stop, so nothing from an earlier stop, or from the fresh
// allocation, is left in the copy.
void FillContext(const APU_t* apu) {
  if (!gCopy)
    gCopy = static_cast<DebugContext*>(Tracked_Malloc(sizeof(DebugContext), 1, "gdb_context", __FILE__, __LINE__));
  gCopy->index = apu->index;
  std::memcpy(gCopy->reg, apu->reg, sizeof gCopy->reg);
  gCopy->pc = apu->pc;
  std::memcpy(gCopy->ls, apu->ls, SPU_LS_BYTES);
}

// Overwrites the registers, pc and local store whole. This is also how planted and removed
// breakpoints reach the SPU.
void CopyBack(APU_t* apu) {
  std::memcpy(apu->reg, gCopy->reg, sizeof gCopy->reg);
  apu->pc = gCopy->pc;
  std::memcpy(apu->ls, gCopy->ls, SPU_LS_BYTES);
}

void CloseConnection() {
  if (gSocket >= 0) close(gSocket);
  gSocket = -1;
  gConnected = false;
}

// Register numbers are hexadecimal, so 80 is 128, the number just after the general registers,
// which stands for the pc.
std::string StopReply() {
  std::string text = "T05";
  text += "00:";
  AppendHex(text, gCopy->reg[0], 16);
  text += ";01:";
  AppendHex(text, gCopy->reg[1], 16);
  text += ";80:";
  uint8_t pc[4];
  guest::st32(pc, gCopy->pc);
  AppendHex(text, pc, 4);
  AppendHex(text, gCopy->ls, 4);
  text += ";";
  return text;
}

// The order must agree with the numbering in SetRegister: general registers first, 32 digits each,
// then the pc in 8 digits.
std::string Registers() {
  std::string text;
  text.reserve(SPU_REGISTERS * 32 + 8);
  AppendHex(text, &gCopy->reg[0][0], sizeof gCopy->reg);
  uint8_t pc[4];
  guest::st32(pc, gCopy->pc);
  AppendHex(text, pc, 4);
  return text;
}

// 32 bytes a channel: count, auxiliary word, trigger match and mask, then
// the 16 data bytes; 128 channels.
std::string Channels(const APU_t* apu) {
  // Channels are not part of the copy, so this reads the SPU itself.
  std::string text;
  for (int c = 0; c < 128; ++c) {
    const SPU_ChannelRec& r = apu->channel[c];
    const SPU_ChannelTrigger& t = apu->channel_trigger[c];
    uint8_t bytes[32];
    guest::st32(bytes, static_cast<uint32_t>(r.count));
    guest::st32(bytes + 4, r.aux);
    guest::st32(bytes + 8, t.match);
    guest::st32(bytes + 12, t.mask);
    std::memcpy(bytes + 16, r.data, 16);
    AppendHex(text, bytes, 32);
  }
  return text;
}

std::string SetRegister(const char* p, const char* end) {
  uint32_t n = 0;
  if (!ParseHex(p, end, &n) || !Expect(p, end, '=')) return "ENN";
  const size_t digits = static_cast<size_t>(end - p);
  // n equal to SPU_REGISTERS is let through here because it names the pc, handled below.
  if (digits > 32 || n > SPU_REGISTERS) return "ENN";
  if (n < SPU_REGISTERS) {
    // A short value replaces only the leading bytes: 8 digits change bytes 0 to 3 and leave the
    // other twelve.
    SPU_HexToBytes(gCopy->reg[n], p, digits);
    return "OK";
  }
  if (digits > 8) return "ENN";
  uint8_t pc[4];
  // Starts from the current pc, so that a value of fewer than 8 digits leaves the remaining bytes
  // as they were.
  guest::st32(pc, gCopy->pc);
  SPU_HexToBytes(pc, p, digits);
  gCopy->pc = guest::ld32(pc);
  return "OK";
}

std::string ReadMemory(const char* p, const char* end) {
  uint32_t a = 0, l = 0;
  if (!ParseRange(p, end, &a, &l, 0)) return "ENN";
  // Wraps the address into the local store, which relies on its size being a power of two.
  a &= SPU_LS_BYTES - 1;
  // The length is tested first, which keeps a + l from overflowing. A range running over the end
  // is refused, not wrapped.
  if (l > kMaxReadBytes || a + l > SPU_LS_BYTES) return "ENN";
  std::string text;
  AppendHex(text, gCopy->ls + a, l);
  return text;
}

std::string WriteMemory(const char* p, const char* end) {
  uint32_t a = 0, l = 0;
  if (!ParseRange(p, end, &a, &l, ':')) return "ENN";
  a &= SPU_LS_BYTES - 1;
  // Subtracting from the size avoids an overflow for a huge l, and only an l that passes is
  // doubled to count the hex digits.
  if (l > SPU_LS_BYTES - a || static_cast<size_t>(end - p) < 2u * l) return "ENN";
  SPU_HexToBytes(gCopy->ls + a, p, 2u * l);
  return "OK";
}

std::string WriteBinary(const char* p, const char* end) {
  uint32_t a = 0, l = 0;
  if (!ParseRange(p, end, &a, &l, ':')) return "ENN";
  if (a > SPU_LS_BYTES || l > SPU_LS_BYTES - a) return "ENN";
  // Bytes are collected here first, so a truncated packet leaves the local store unchanged. Each
  // one uses up at least one packet character, so the buffer cannot overflow even when l is
  // larger.
  static uint8_t data[SPU_GDB_BUFFER];
  uint32_t n = 0;
  while (p < end && n < l) {
    uint8_t c = static_cast<uint8_t>(*p++);
    // 0x7d escapes the next byte, which is sent XORed with 0x20: 7d 03 stands for 0x23, a '#',
    // which would otherwise end the packet.
    if (c == 0x7d) {
      if (p >= end) return "ENN";
      c = static_cast<uint8_t>(*p++) ^ 0x20;
    }
    data[n++] = c;
  }
  if (n < l) return "ENN";
  std::memcpy(gCopy->ls + a, data, l);
  return "OK";
}

StubBreak* FindBreak(uint32_t address) {
  for (StubBreak* b = gBreaks; b; b = b->next)
    if (b->address == address) return b;
  return nullptr;
}

std::string Breakpoint(const char* p, const char* end, bool plant) {
  uint32_t type = 0, a = 0, l = 0;
  if (!ParseHex(p, end, &type) || !Expect(p, end, ',') || !ParseRange(p, end, &a, &l, 0)) return "ENN";
  // An empty reply tells the debugger that this breakpoint type is not supported.
  if (type >= 1 && type <= 4) return "";
  if (type != 0 || l != 4 || a > SPU_LS_BYTES - 4) return "ENN";
  if (plant) {
    // Planting twice must not save again: the word now there is the break word, and the real
    // instruction would be lost.
    if (FindBreak(a)) return "OK";
    StubBreak* b = static_cast<StubBreak*>(Tracked_Malloc(sizeof(StubBreak), 1, "slist", __FILE__, __LINE__));
    b->address = a;
    b->saved = guest::ld32(gCopy->ls + a);
    b->next = nullptr;
    // Walking the links and not the nodes lets an empty list and a full one be appended to in the
    // same way.
    StubBreak** at = &gBreaks;
    while (*at) at = &(*at)->next;
    *at = b;
    guest::st32(gCopy->ls + a, SPU_GDB_BREAK_WORD);
    return "OK";
  }
  for (StubBreak** at = &gBreaks; *at; at = &(*at)->next) {
    if ((*at)->address != a) continue;
    StubBreak* b = *at;
    guest::st32(gCopy->ls + a, b->saved);
    *at = b->next;
    Tracked_Free(b, __FILE__, __LINE__);
    // The loop must end here: *at is now the following node, null if b was the last, and the loop
    // step would go through it.
    break;
  }
  // Removing a breakpoint that is not planted also answers OK.
  return "OK";
}

std::string Query(const char* packet, size_t n) {
  const std::string text(packet, n);
  if (text == "qC") {
    char reply[16];
    std::snprintf(reply, sizeof reply, "QC%x", gCopy->index);
    return reply;
  }
  if (text == "qOffsets") {
    char reply[64];
    std::snprintf(reply, sizeof reply, "Text=%x;Data=%x;Bss=%x;", 0, 0, 0);
    return reply;
  }
  // These queries are echoed back. qOffsets also begins with qO, so it has to be matched before
  // this test.
  if (n > 1 && (packet[1] == 'O' || packet[1] == 'f' || packet[1] == 's')) return text;
  return "";
}

// Never reads host memory: the address is only logged, and the reply repeats a fixed pattern, so 6
// bytes give deadbeefdead.
std::string HostMemory(const char* p, const char* end) {
  uint32_t a = 0, l = 0;
  if (!ParseRange(p, end, &a, &l, 0)) return "ENN";
  MESSAGE("readhost memory addr: 0x%x, bytes: 0x%x\n", a, l);
  if (l > kMaxReadBytes) return "ENN";
  static const uint8_t kPattern[4] = {0xDE, 0xAD, 0xBE, 0xEF};
  std::string text;
  for (uint32_t i = 0; i < l; ++i) AppendHex(text, &kPattern[i & 3], 1);
  return text;
}

// Reads one packet into gPacket: its length, or -1 when the connection is
// lost. A wrong checksum answers '-' and reads on; a packet too long for
// the buffer is dropped without a reply.
long ReadPacket() {
  for (;;) {
    int c;
    do {
      // Skips everything up to a packet start, including stray acknowledgements.
      c = getDebugChar();
      if (c < 0) return -1;
    } while (c != '$');
    size_t n = 0;
    unsigned sum = 0;
    bool overflow = false;
    for (;;) {
      c = getDebugChar();
      if (c < 0) return -1;
      // A '$' inside a packet means the sender started over, so what was collected so far is
      // dropped.
      if (c == '$') {
        n = 0;
        sum = 0;
        overflow = false;
        continue;
      }
      if (c == '#') break;
      if (n < SPU_GDB_BUFFER - 1) {
        gPacket[n++] = static_cast<char>(c);
        sum += static_cast<unsigned>(c);
      } else {
        overflow = true;
      }
    }
    // The checksum digits are read even for an overlong packet, so that they do not stay in the
    // stream.
    const int high = getDebugChar();
    if (high < 0) return -1;
    const int low = getDebugChar();
    if (low < 0) return -1;
    if (overflow) continue;
    gPacket[n] = '\0';
    if (HexValue(high) < 0 || HexValue(low) < 0 ||
        static_cast<unsigned>((HexValue(high) << 4) | HexValue(low)) != (sum & 0xFF)) {
      if (putDebugChar('-') < 0) return -1;
      continue;
    }
    if (putDebugChar('+') < 0) return -1;
    return static_cast<long>(n);
  }
}

// Hands the SPU back after a lost connection, as a detach would.
void LostConnection(APU_t* apu) {
  CopyBack(apu);
  SPU_DebugResume(apu);
  CloseConnection();
}

}  // namespace

// Writes (n + 1) / 2 bytes and never fails: a missing or bad low digit makes the byte 0xFF, a bad
// high digit counts as 15. So "g5" gives 0xF5, and "123" gives 0x12 0xFF.
void SPU_HexToBytes(uint8_t* out, const char* text, size_t n) {
  const size_t pairs = (n + 1) / 2;
  for (size_t i = 0; i < pairs; ++i) {
    const int high = HexValue(text[2 * i]);
    const int low = 2 * i + 1 < n ? HexValue(text[2 * i + 1]) : -1;
    out[i] = low < 0 ? 0xFF : static_cast<uint8_t>(((high < 0 ? 15 : high) << 4) | low);
  }
}

int getDebugChar() {
  if (gSocket < 0) {
    MESSAGE("getDebugChar: Bad file descriptor\n");
    return -1;
  }
  for (;;) {
    unsigned char c = 0;
    const ssize_t n = read(gSocket, &c, 1);
    // The byte is unsigned, so 0xFF comes back as 255 and cannot be mistaken for the -1 of a
    // failure. A read of 0 bytes, the debugger closing the connection, ends in -1 without a
    // message.
    if (n == 1) return c;
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      if (WaitFor(gSocket, POLLIN)) continue;
      return -1;
    }
    if (n < 0) MESSAGE("getDebugChar:read: %s\n", std::strerror(errno));
    return -1;
  }
}

int putDebugChar(int c) {
  if (gSocket < 0) {
    MESSAGE("putDebugChar: Bad file descriptor\n");
    return -1;
  }
  const char byte = static_cast<char>(c);
  for (;;) {
    // MSG_NOSIGNAL turns a closed connection into an error return; a SIGPIPE could end the
    // simulator.
    const ssize_t n = send(gSocket, &byte, 1, MSG_NOSIGNAL);
    if (n == 1) return 0;
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      if (WaitFor(gSocket, POLLOUT)) continue;
      return -1;
    }
    MESSAGE("putDebugChar:write: %s\n", std::strerror(errno));
    return -1;
  }
}

// Frames the text and sends it until it is acknowledged: "OK" sums to 0x4F + 0x4B = 0x9A and goes
// out as $OK#9a. An empty text is sent as $#00.
int SPU_PutPacket(const char* text) {
  unsigned sum = 0;
  for (const char* p = text; *p; ++p) sum += static_cast<unsigned char>(*p);
  char tail[4];
  std::snprintf(tail, sizeof tail, "#%02x", sum & 0xFF);
  const std::string packet = std::string("$") + text + tail;
  for (;;) {
    if (gSocket < 0) return -1;
    size_t done = 0;
    // The socket is non-blocking and may take only part of the packet, so done marks where the
    // next send goes on.
    while (done < packet.size()) {
      const ssize_t n = send(gSocket, packet.data() + done, packet.size() - done, MSG_NOSIGNAL);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
        if (WaitFor(gSocket, POLLOUT)) continue;
        return -1;
      }
      if (n <= 0) {
        MESSAGE("putDebugString: write: %s\n", std::strerror(errno));
        FATAL_ERROR(__FILE__, __LINE__, "len = %d, num = %d", static_cast<int>(packet.size()),
                    static_cast<int>(done));
        return -1;
      }
      done += static_cast<size_t>(n);
    }
    // Any answer but '+' sends the packet again.
    const int c = getDebugChar();
    if (c < 0) return -1;
    if (c == '+') return 0;
  }
}

// Returns 1 with a connection, at once if there already is one, and -1 on failure, after which the
// simulation goes on without a debugger.
int gdb_init() {
  if (gConnected) return 1;
  gWaitMark = Signal_Stop_Mark();
  int first = SPU_GDB_FIRST_PORT;
  int sfd = -1;
  int rc = 0;
  if (const char* env = std::getenv("spuPort")) {
    // Both "4000" and ":4000" are accepted.
    const char* digits = *env == ':' ? env + 1 : env;
    char* stop = nullptr;
    errno = 0;
    const long port = std::strtol(digits, &stop, 10);
    // The upper limit leaves room for the whole run of SPU_GDB_PORTS ports tried below.
    if (errno || stop == digits || *stop || port < 1 || port > 65535 - (SPU_GDB_PORTS - 1)) {
      MESSAGE("spuPort %s is no port number\n", env);
      goto error;
    }
    first = static_cast<int>(port);
  }
  sfd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (sfd < 0) {
    MESSAGE("error, socket\n");
    MESSAGE("socket: %s\n", std::strerror(errno));
    goto error;
  }
  {
    // These variables live in a block of their own because a goto may not jump past an
    // initialisation into its scope, and the jumps to error leave from above.
    const int one = 1;
    const int tos = IPTOS_LOWDELAY;
    rc = setsockopt(sfd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    if (rc == 0) rc = setsockopt(sfd, IPPROTO_IP, IP_TOS, &tos, sizeof tos);
    if (rc != 0) {
      MESSAGE("sesockopt rc = 0x%x, sfd = 0x%x\n", rc, sfd);
      goto error;
    }
    int port = first;
    // The first port that binds wins; a failure of any kind moves on to the next.
    for (; port < first + SPU_GDB_PORTS; ++port) {
      sockaddr_in address{};
      address.sin_family = AF_INET;
      address.sin_port = htons(static_cast<uint16_t>(port));
      // Loopback only, so the debugger must run on, or be forwarded through, this host.
      address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      rc = bind(sfd, reinterpret_cast<sockaddr*>(&address), sizeof address);
      if (rc == 0) break;
    }
    if (rc != 0) {
      MESSAGE("bind rc = 0x%x, sfd = 0x%x\n", rc, sfd);
      goto error;
    }
    if (port != first) MESSAGE("WARNING! Failed to attach to desired port, use port %d instead.\n", port);
    rc = listen(sfd, 1);
    if (rc != 0) {
      MESSAGE("listen rc = 0x%x\n", rc);
      goto error;
    }
    // The whole simulator waits here, until a debugger connects or a stop
    // signal or the time limit ends the wait.
    int conn;
    do {
      if (!WaitFor(sfd, POLLIN)) goto error;
      conn = accept4(sfd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
    } while (conn < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK || errno == ECONNABORTED));
    if (conn < 0) {
      MESSAGE("accept: %s\n", std::strerror(errno));
      goto error;
    }
    // Sends single-byte acknowledgements without delay. The result is ignored because a failure
    // costs only speed.
    setsockopt(conn, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    // The listening socket is not needed any more; a later connection makes a new one.
    close(sfd);
    gSocket = conn;
    gConnected = true;
    return 1;
  }
error:
  MESSAGE("Leaving gdb_init via ERROR path returning to simulation\n");
  if (sfd >= 0) close(sfd);
  gConnected = false;
  return -1;
}

void SPU_GdbStub(APU_t* apu) {
  // Taken here as well as in gdb_init, which returns before setting the mark when a connection
  // already exists.
  gWaitMark = Signal_Stop_Mark();
  if (gdb_init() != 1) return;
  FillContext(apu);
  if (SPU_PutPacket(StopReply().c_str()) < 0) {
    LostConnection(apu);
    return;
  }
  for (;;) {
    const long length = ReadPacket();
    if (length < 0) {
      LostConnection(apu);
      return;
    }
    const char* packet = gPacket;
    size_t n = static_cast<size_t>(length);
    // An optional sequence prefix, as in "01:g": its two characters are sent back after the '+'
    // and then cut off.
    if (n >= 3 && packet[2] == ':') {
      if (putDebugChar(packet[0]) < 0 || putDebugChar(packet[1]) < 0) {
        LostConnection(apu);
        return;
      }
      packet += 3;
      n -= 3;
    }
    const char* end = packet + n;
    std::string reply;
    enum { SERVE, CONTINUE, STEP, KILL } next = SERVE;
    // An empty packet gives '\0' and falls to the default.
    switch (n ? packet[0] : '\0') {
      case '?': reply = "S0000"; break;
      case 'g':
        if (n == 1) {
          reply = Registers();
        } else if (n == 2 && packet[1] == 'c') {
          if (putDebugChar('+') < 0) break;
          reply = Channels(apu);
        } else {
          reply = "ENN";
        }
        break;
      case 'P': reply = SetRegister(packet + 1, end); break;
      case 'm':
        if (n > 1 && packet[1] == 'x') {
          if (putDebugChar('+') < 0) break;
          reply = HostMemory(packet + 2, end);
        } else {
          reply = ReadMemory(packet + 1, end);
        }
        break;
      case 'M': reply = WriteMemory(packet + 1, end); break;
      case 'X': reply = WriteBinary(packet + 1, end); break;
      case 'Z': reply = Breakpoint(packet + 1, end, true); break;
      case 'z': reply = Breakpoint(packet + 1, end, false); break;
      case 'H': reply = "OK"; break;
      case 'q': reply = Query(packet, n); break;
      case 'c':
        reply = "OK";
        next = CONTINUE;
        break;
      case 'D':
        reply.assign(packet, n);
        next = CONTINUE;
        break;
      case 's':
        reply = "OK";
        next = STEP;
        break;
      case 'k':
        reply = "OK";
        next = KILL;
        break;
      default: reply = "ENN"; break;
    }
    // The reply goes out before the SPU moves on, since continue and step leave this function.
    if (SPU_PutPacket(reply.c_str()) < 0) {
      LostConnection(apu);
      return;
    }
    switch (next) {
      case SERVE: break;
      case CONTINUE:
        CopyBack(apu);
        SPU_DebugResume(apu);
        return;
      case STEP:
        // As with continue, the copy must be in place before the SPU executes anything.
        CopyBack(apu);
        SPU_DebugStepOne(apu);
        return;
      case KILL: SPU_ExitProgram();
    }
  }
}

// Addresses are printed in decimal, so 0x100 shows as 256; a null list prints nothing.
void SPU_PrintAddressList(const SPU_AddressList* list) {
  for (const SPU_AddressList* node = list; node; node = node->next)
    MESSAGE("addr = %d\n", static_cast<int>(node->address));
}
