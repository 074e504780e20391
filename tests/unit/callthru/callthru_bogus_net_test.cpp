// The simulator network device through codes 119, 120, 121, 180 and 181,
// with real peers of the test: a Unix-domain datagram socket at the peer
// path and a UDP socket on 127.0.0.1. Also the interrupt line and its poll,
// the device-tree node, the back ends' refusals and `bogus net`.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "common/ppc-shared/bogus_net.h"
#include "common/ppc-shared/callthrough.h"
#include "common/ppc-shared/of_tree.h"
#include "common/tcl/core/sim_cmd_table.h"
#include "common/tsim/src/tsim.h"
#include "tests/unit/callthru/callthru_test_support.h"

namespace {

using namespace callthru_test;
using Bytes = std::vector<uint8_t>;

constexpr uint64_t kAll = ~uint64_t{0};
constexpr uint64_t kFrame = 0x20000;
constexpr uint64_t kBuffer = 0x30000;
constexpr uint64_t kDescriptor = 0x40000;
constexpr uint64_t kTable = 0x40100;
constexpr uint64_t kCsum = 0x40400;

uint64_t PastRam(Rig& rig) { return rig.machine()->regions[0].end + 1; }

void Put(Rig& rig, uint64_t address, const Bytes& bytes) {
  PutBytes(rig, address, std::string(bytes.begin(), bytes.end()));
}

Bytes Get(Rig& rig, uint64_t address, size_t n) {
  std::string s = GetBytes(rig, address, n);
  return Bytes(s.begin(), s.end());
}

Bytes Pattern(size_t n, uint8_t seed) {
  Bytes b(n);
  for (size_t i = 0; i < n; ++i) b[i] = static_cast<uint8_t>(seed + i * 7);
  return b;
}

// A MAC address of its own for each device of the run, so that the own
// sockets under /tmp of tests running side by side never meet.
std::string NewMac() {
  static int serial = 0;
  const unsigned pid = static_cast<unsigned>(getpid());
  char text[32];
  std::snprintf(text, sizeof text, "02:%02x:%02x:%02x:%02x:%02x", (pid >> 16) & 0xFF, (pid >> 8) & 0xFF, pid & 0xFF,
                0xA0, ++serial & 0xFF);
  return text;
}

// A private folder, removed with what the test left in it.
class TempDir {
 public:
  TempDir() {
    char name[] = "/tmp/bogusnet_test_XXXXXX";
    path_ = mkdtemp(name) ? name : "";
  }
  ~TempDir() {
    if (!path_.empty()) std::system(("rm -rf '" + path_ + "'").c_str());
  }
  std::string file(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

// A datagram peer of the device: a Unix-domain socket at a path, or a UDP
// socket on 127.0.0.1.
class Peer {
 public:
  explicit Peer(const std::string& unix_path) : path_(unix_path) {
    fd_ = socket(AF_UNIX, SOCK_DGRAM, 0);
    sockaddr_un a{};
    a.sun_family = AF_UNIX;
    std::snprintf(a.sun_path, sizeof a.sun_path, "%s", unix_path.c_str());
    unlink(unix_path.c_str());
    EXPECT_EQ(bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a), 0) << unix_path;
  }
  Peer() {
    fd_ = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    EXPECT_EQ(bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    socklen_t n = sizeof a;
    getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &n);
    port_ = ntohs(a.sin_port);
  }
  ~Peer() {
    close(fd_);
    if (!path_.empty()) unlink(path_.c_str());
  }
  Peer(const Peer&) = delete;
  Peer& operator=(const Peer&) = delete;

  int port() const { return port_; }
  // The next datagram within the time; empty when none came. The sender's
  // address is kept for reply().
  Bytes receive(int milliseconds = 2000) {
    pollfd p{fd_, POLLIN, 0};
    if (poll(&p, 1, milliseconds) <= 0) return {};
    Bytes b(70000);
    from_length_ = sizeof from_;
    ssize_t n = recvfrom(fd_, b.data(), b.size(), 0, reinterpret_cast<sockaddr*>(&from_), &from_length_);
    b.resize(n > 0 ? static_cast<size_t>(n) : 0);
    return b;
  }
  // A datagram to the device's own Unix socket.
  void send_to_unix(const std::string& mac, const Bytes& frame) {
    sockaddr_un a{};
    a.sun_family = AF_UNIX;
    std::snprintf(a.sun_path, sizeof a.sun_path, "/tmp/%s", mac.c_str());
    ASSERT_EQ(sendto(fd_, frame.data(), frame.size(), 0, reinterpret_cast<sockaddr*>(&a), sizeof a),
              static_cast<ssize_t>(frame.size()));
  }
  // A datagram back to the sender of the last one received.
  void reply(const Bytes& frame) {
    ASSERT_EQ(sendto(fd_, frame.data(), frame.size(), 0, reinterpret_cast<sockaddr*>(&from_), from_length_),
              static_cast<ssize_t>(frame.size()));
  }
  sockaddr_storage last_sender() const { return from_; }

 private:
  int fd_ = -1;
  std::string path_;
  int port_ = 0;
  sockaddr_storage from_{};
  socklen_t from_length_ = 0;
};

// A socket file left behind by a process that bound it and went away.
void StaleSocket(const std::string& path) {
  int fd = socket(AF_UNIX, SOCK_DGRAM, 0);
  sockaddr_un a{};
  a.sun_family = AF_UNIX;
  std::snprintf(a.sun_path, sizeof a.sun_path, "%s", path.c_str());
  EXPECT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0) << path;
  close(fd);
}

// A device of unit 0 on a Unix peer, its handshake taken; the own socket
// is removed at the end.
struct UnixDevice {
  explicit UnixDevice(Rig& rig, int32_t irq = 0, int32_t offset = 0)
      : mac(NewMac()), peer(dir.file("peer")) {
    ok = BogusNet_Init(rig.machine(), 0, mac.c_str(), dir.file("peer").c_str(), irq, offset);
    handshake = peer.receive();
  }
  ~UnixDevice() { unlink(("/tmp/" + mac).c_str()); }
  // The bytes of a frame the peer sends until the device's next receive.
  void deliver(const Bytes& frame) { peer.send_to_unix(mac, frame); }

  TempDir dir;
  std::string mac;
  Peer peer;
  int ok = 0;
  Bytes handshake;
};

// Waits until the device's descriptor has something (the datagram is in
// the kernel's queue as soon as sendto returns; this only guards the poll).
void WaitReadable(GenericMachine* machine) {
  BogusNet* device = BogusNet_Find(machine, 0);
  ASSERT_NE(device, nullptr);
  pollfd p{device->fd, POLLIN, 0};
  ASSERT_GT(poll(&p, 1, 2000), 0);
}

// A property of the unit-0 node, or null.
OF_DeviceTreeNode* Property(Rig& rig, const char* name) {
  OF_DeviceTreeNode* node = find_device(OF_TreeOf(rig.machine()), "/pellharne/bogus-net@0");
  return node ? OF_FindProperty(node, name) : nullptr;
}

// ---------------------------------------------------------------------------

TEST(CallthruBogusNet, UnixPeerGetsTheHandshakeThenTheGuestFrameByteForByte) {
  Rig rig;
  UnixDevice dev(rig);
  ASSERT_EQ(dev.ok, 1);
  ASSERT_EQ(dev.handshake.size(), 1500u);
  EXPECT_EQ(Bytes(dev.handshake.begin(), dev.handshake.begin() + 6), Bytes(6, 0));
  BogusNet* device = BogusNet_Find(rig.machine(), 0);
  ASSERT_NE(device, nullptr);
  EXPECT_EQ(Bytes(dev.handshake.begin() + 6, dev.handshake.begin() + 12), Bytes(device->mac, device->mac + 6));
  EXPECT_EQ(dev.handshake[12], 0x66);
  EXPECT_EQ(dev.handshake[13], 0x66);

  // The own socket is under /tmp and only its owner may use it.
  struct stat st;
  ASSERT_EQ(lstat(("/tmp/" + dev.mac).c_str(), &st), 0);
  EXPECT_TRUE(S_ISSOCK(st.st_mode));
  EXPECT_EQ(st.st_mode & 077, 0u);

  for (size_t length : {size_t{60}, size_t{1514}, size_t{4096}}) {
    SCOPED_TRACE(length);
    const Bytes frame = Pattern(length, static_cast<uint8_t>(length));
    Put(rig, kFrame, frame);
    EXPECT_EQ(CallThrough(rig, 120, {0, kFrame, length}), 0u);
    EXPECT_EQ(dev.peer.receive(), frame);
  }
}

TEST(CallthruBogusNet, SendRefusals) {
  Rig rig;
  UnixDevice dev(rig);
  ASSERT_EQ(dev.ok, 1);
  struct Case {
    const char* what;
    uint64_t unit, address, length;
    const char* warning;
  } cases[] = {
      {"longer than the send buffer", 0, kFrame, 4097, nullptr},
      {"a negative length", 0, kFrame, kAll, nullptr},
      {"past RAM", 0, PastRam(rig), 64, nullptr},
      {"a unit no one made", 3, kFrame, 64, "1: BogusNetSend: device index not in linked list..wierd"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    MessageCapture out;
    EXPECT_EQ(CallThrough(rig, 120, {c.unit, c.address, c.length}), kAll);
    if (c.warning) {
      EXPECT_TRUE(out.contains(c.warning)) << out.text();
    }
  }
  // None of them reached the peer: the next datagram is the next send.
  Put(rig, kFrame, Pattern(20, 1));
  EXPECT_EQ(CallThrough(rig, 120, {0, kFrame, 20}), 0u);
  EXPECT_EQ(dev.peer.receive(), Pattern(20, 1));
}

TEST(CallthruBogusNet, SendToAVanishedPeerFailsWithoutASignal) {
  Rig rig;
  auto dev = std::make_unique<UnixDevice>(rig);
  ASSERT_EQ(dev->ok, 1);
  unlink(dev->dir.file("peer").c_str());
  Put(rig, kFrame, Pattern(64, 3));
  MessageCapture out;
  EXPECT_EQ(CallThrough(rig, 120, {0, kFrame, 64}), kAll);
  EXPECT_TRUE(out.contains("1: BogusNetSend: Could not send packet")) << out.text();
}

TEST(CallthruBogusNet, ReceiveCutsToTheBufferAndAnswersZeroWhenNothingWaits) {
  Rig rig;
  UnixDevice dev(rig);
  ASSERT_EQ(dev.ok, 1);
  EXPECT_EQ(CallThrough(rig, 121, {0, kBuffer, 2000}), 0u);

  struct Case {
    size_t frame, buffer, stored;
  } cases[] = {
      {100, 2000, 100},
      {1500, 1000, 1000},  // the rest is lost
      {4096, 4096, 4096},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.frame);
    Put(rig, kBuffer, Bytes(c.buffer + 8, 0xEE));
    const Bytes frame = Pattern(c.frame, 9);
    dev.deliver(frame);
    WaitReadable(rig.machine());
    EXPECT_EQ(CallThrough(rig, 121, {0, kBuffer, c.buffer}), c.stored);
    EXPECT_EQ(Get(rig, kBuffer, c.stored), Bytes(frame.begin(), frame.begin() + c.stored));
    EXPECT_EQ(Get(rig, kBuffer + c.stored, 1), Bytes(1, 0xEE));
    EXPECT_EQ(CallThrough(rig, 121, {0, kBuffer, c.buffer}), 0u);
  }

  dev.deliver(Pattern(64, 1));
  WaitReadable(rig.machine());
  EXPECT_EQ(CallThrough(rig, 121, {0, PastRam(rig), 64}), kAll);
  EXPECT_EQ(CallThrough(rig, 121, {5, kBuffer, 64}), kAll);
}

TEST(CallthruBogusNet, ProbeEnablesDisablesOrStoresTheMacAndAnswersTheIrq) {
  Rig rig;
  UnixDevice dev(rig, 0, 0);
  ASSERT_EQ(dev.ok, 1);
  BogusNet* device = BogusNet_Find(rig.machine(), 0);
  ASSERT_NE(device, nullptr);
  device->irq = -3;  // answered sign-extended
  struct Case {
    const char* what;
    uint64_t unit, argument;
    uint64_t answer;
    uint32_t enabled;
  } cases[] = {
      {"enable", 0, 0, static_cast<uint64_t>(-3), 1},
      {"store the MAC", 0, kBuffer, static_cast<uint64_t>(-3), 1},
      {"disable", 0, kAll, static_cast<uint64_t>(-3), 0},
      {"MAC past RAM", 0, PastRam(rig), kAll, 0},
      {"a unit no one made", 4, 0, kAll, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Put(rig, kBuffer, Bytes(6, 0));
    EXPECT_EQ(CallThrough(rig, 119, {c.unit, c.argument, 0}), c.answer);
    EXPECT_EQ(device->enabled, c.enabled);
  }
  CallThrough(rig, 119, {0, kBuffer, 0});
  EXPECT_EQ(Get(rig, kBuffer, 6), Bytes(device->mac, device->mac + 6));
  EXPECT_EQ(std::string(dev.mac).substr(0, 3), "02:");
  EXPECT_EQ(device->mac[0], 0x02);
}

// A TCP/IPv4 frame: Ethernet, a 20-byte IPv4 header, a 20-byte TCP header
// and the payload.
Bytes TcpFrame(size_t payload, uint8_t protocol, size_t transport_header) {
  Bytes f(14 + 20 + transport_header + payload);
  f[12] = 0x08;
  f[13] = 0x00;
  f[14] = 0x45;
  const size_t ip_length = f.size() - 14;
  f[16] = static_cast<uint8_t>(ip_length >> 8);
  f[17] = static_cast<uint8_t>(ip_length);
  f[22] = 64;
  f[23] = protocol;
  const uint8_t source[4] = {10, 0, 0, 2}, destination[4] = {10, 0, 0, 1};
  std::memcpy(&f[26], source, 4);
  std::memcpy(&f[30], destination, 4);
  for (size_t i = 34; i < f.size(); ++i) f[i] = static_cast<uint8_t>(i * 13 + 5);
  return f;
}

// The transport checksum as a receiver checks it, computed here from the
// frame's own IPv4 header.
uint16_t TransportSum(const Bytes& f, size_t csum_field) {
  uint32_t sum = 0;
  auto add = [&](uint32_t word) { sum += word; };
  for (int i = 26; i < 34; i += 2) add(static_cast<uint32_t>(f[i] << 8 | f[i + 1]));
  add(f[23]);
  const size_t length = f.size() - 34;
  add(static_cast<uint32_t>(length));
  for (size_t i = 34; i < f.size(); i += 2) {
    if (i == csum_field) continue;
    const uint32_t hi = f[i], lo = i + 1 < f.size() ? f[i + 1] : 0;
    add(hi << 8 | lo);
  }
  while (sum >> 16) sum = (sum >> 16) + (sum & 0xFFFF);
  return static_cast<uint16_t>(~sum);
}

void PutWords(Rig& rig, uint64_t address, const std::vector<uint32_t>& words) {
  Bytes b;
  for (uint32_t w : words)
    for (int s = 24; s >= 0; s -= 8) b.push_back(static_cast<uint8_t>(w >> s));
  Put(rig, address, b);
}

// The descriptor (source 10.0.0.2, destination 10.0.0.1) and the fragment
// table of a gathered send of `frame`: `linear` bytes at kFrame, the rest
// in `pieces` fragments spread over pages in reverse order.
void PutGather(Rig& rig, const Bytes& frame, uint32_t flags, uint32_t linear, uint32_t pieces) {
  const uint32_t csum_start = 34;
  const uint32_t csum_offset = frame[23] == 17 ? 6 : 16;
  PutWords(rig, kDescriptor,
           {static_cast<uint32_t>(frame.size()), flags, csum_start, csum_offset, 0x0A000002, 0x0A000001, linear,
            pieces});
  Put(rig, kFrame, Bytes(frame.begin(), frame.begin() + linear));
  const size_t rest = frame.size() - linear;
  Bytes table;
  size_t at = linear;
  for (uint32_t i = 0; i < pieces; ++i) {
    const size_t size = i + 1 < pieces ? rest / pieces : frame.size() - at;
    const uint64_t page = 0x50000 + 0x2000 * (pieces - i);
    const uint32_t offset = 0x123 + i;
    Put(rig, page + offset, Bytes(frame.begin() + static_cast<long>(at), frame.begin() + static_cast<long>(at + size)));
    for (int s = 56; s >= 0; s -= 8) table.push_back(static_cast<uint8_t>(page >> s));
    for (uint32_t w : {offset, static_cast<uint32_t>(size)})
      for (int s = 24; s >= 0; s -= 8) table.push_back(static_cast<uint8_t>(w >> s));
    at += size;
  }
  if (!table.empty()) Put(rig, kTable, table);
}

TEST(CallthruBogusNet, GatheredSendsFillInTheTransportChecksumOfTheFramesProtocol) {
  Rig rig;
  UnixDevice dev(rig);
  ASSERT_EQ(dev.ok, 1);
  struct Case {
    const char* what;
    uint8_t protocol;
    size_t payload;
    uint32_t linear, pieces;
  } cases[] = {
      {"TCP in three fragments", 6, 1000, 54, 3},
      {"TCP of odd length", 6, 333, 54, 3},
      {"UDP in two fragments", 17, 501, 42, 2},
      {"TCP all linear", 6, 100, 154, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const size_t header = c.protocol == 17 ? 8 : 20;
    const size_t field = 34 + (c.protocol == 17 ? 6 : 16);
    const Bytes frame = TcpFrame(c.payload, c.protocol, header);
    PutGather(rig, frame, 1 | 8, c.linear, c.pieces);
    EXPECT_EQ(CallThrough(rig, 180, {0, kFrame, kDescriptor, kTable}), 0u);
    Bytes got = dev.peer.receive();
    ASSERT_EQ(got.size(), frame.size());
    const uint16_t sum = TransportSum(frame, field);
    EXPECT_EQ(got[field], sum >> 8);
    EXPECT_EQ(got[field + 1], sum & 0xFF);
    got[field] = frame[field];
    got[field + 1] = frame[field + 1];
    EXPECT_EQ(got, frame);
  }
}

TEST(CallthruBogusNet, GatheredSendsWithoutChecksumOrFragmentsAndTheirRefusals) {
  Rig rig;
  UnixDevice dev(rig);
  ASSERT_EQ(dev.ok, 1);
  const Bytes frame = TcpFrame(200, 6, 20);

  // No flag 8: the frame leaves as given. One fragment and flag 1 clear:
  // the table is not read, the rest of the frame stays zero.
  PutGather(rig, frame, 1, 54, 3);
  EXPECT_EQ(CallThrough(rig, 180, {0, kFrame, kDescriptor, kTable}), 0u);
  EXPECT_EQ(dev.peer.receive(), frame);
  PutGather(rig, frame, 0, 54, 1);
  EXPECT_EQ(CallThrough(rig, 180, {0, kFrame, kDescriptor, PastRam(rig)}), 0u);
  Bytes expect(frame.begin(), frame.begin() + 54);
  expect.resize(frame.size(), 0);
  EXPECT_EQ(dev.peer.receive(), expect);

  struct Case {
    const char* what;
    std::vector<uint32_t> descriptor;
    uint64_t unit, descriptor_ea, table_ea;
  } cases[] = {
      {"19 fragments", {254, 1, 34, 16, 0, 0, 54, 19}, 0, kDescriptor, kTable},
      {"fragments beyond the total length", {100, 1, 34, 16, 0, 0, 54, 3}, 0, kDescriptor, kTable},
      {"linear part beyond the total length", {100, 0, 34, 16, 0, 0, 101, 0}, 0, kDescriptor, kTable},
      {"total above 65535", {65536, 0, 34, 16, 0, 0, 54, 0}, 0, kDescriptor, kTable},
      {"checksum field past the end", {60, 8, 34, 26, 0, 0, 60, 0}, 0, kDescriptor, kTable},
      {"checksum start past the end", {60, 8, 61, 0, 0, 0, 60, 0}, 0, kDescriptor, kTable},
      {"descriptor past RAM", {}, 0, 0, kTable},
      {"fragment table past RAM", {254, 1, 34, 16, 0, 0, 54, 3}, 0, kDescriptor, 0},
      {"a unit no one made", {254, 0, 34, 16, 0, 0, 54, 0}, 7, kDescriptor, kTable},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    PutGather(rig, frame, 1, 54, 3);  // a valid table of three fragments
    if (!c.descriptor.empty()) PutWords(rig, kDescriptor, c.descriptor);
    const uint64_t descriptor = c.descriptor_ea ? c.descriptor_ea : PastRam(rig);
    const uint64_t table = c.table_ea ? c.table_ea : PastRam(rig);
    EXPECT_EQ(CallThrough(rig, 180, {c.unit, kFrame, descriptor, table}), kAll);
  }
  EXPECT_TRUE(dev.peer.receive(200).empty());
}

TEST(CallthruBogusNet, DMAReceiveStoresThePayloadSumOrNothingForAShortFrame) {
  Rig rig;
  UnixDevice dev(rig);
  ASSERT_EQ(dev.ok, 1);
  struct Case {
    const char* what;
    Bytes frame;
    bool summed;
    size_t payload_start;
  } cases[] = {
      {"TCP, even payload", TcpFrame(400, 6, 20), true, 34},
      {"UDP, odd payload", TcpFrame(301, 17, 8), true, 34},
      {"IPv4 header with options", [] {
         Bytes f = TcpFrame(100, 6, 20);
         f[14] = 0x47;
         return f;
       }(),
       true, 42},
      {"shorter than the Ethernet header", Pattern(10, 1), false, 0},
      {"shorter than its IPv4 header", [] {
         Bytes f(20, 0);
         f[14] = 0x4F;
         return f;
       }(),
       false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Put(rig, kCsum, {0xAB, 0xCD});
    dev.deliver(c.frame);
    WaitReadable(rig.machine());
    EXPECT_EQ(CallThrough(rig, 181, {0, kBuffer, 32768, kCsum}), c.frame.size());
    EXPECT_EQ(Get(rig, kBuffer, c.frame.size()), c.frame);
    if (c.summed) {
      uint32_t sum = 0;
      for (size_t i = c.payload_start; i < c.frame.size(); i += 2)
        sum += static_cast<uint32_t>(c.frame[i] << 8 | (i + 1 < c.frame.size() ? c.frame[i + 1] : 0));
      while (sum >> 16) sum = (sum >> 16) + (sum & 0xFFFF);
      EXPECT_EQ(Get(rig, kCsum, 2), (Bytes{static_cast<uint8_t>(sum >> 8), static_cast<uint8_t>(sum)}));
    } else {
      EXPECT_EQ(Get(rig, kCsum, 2), (Bytes{0xAB, 0xCD}));
    }
  }
  // No checksum address, and one that is no memory: the frame still comes.
  for (uint64_t csum : {uint64_t{0}, PastRam(rig)}) {
    SCOPED_TRACE(csum);
    const Bytes frame = TcpFrame(50, 6, 20);
    dev.deliver(frame);
    WaitReadable(rig.machine());
    EXPECT_EQ(CallThrough(rig, 181, {0, kBuffer, 32768, csum}), frame.size());
    EXPECT_EQ(Get(rig, kBuffer, frame.size()), frame);
  }
  EXPECT_EQ(CallThrough(rig, 181, {0, kBuffer, 32768, kCsum}), 0u);
}

// An interrupt receiver of the test: the last event of each kind and the
// line's state.
struct Line {
  int raises = 0, lowers = 0;
  int16_t source = -1;
  bool up = false;
  static int Callback(void* context, int event, int16_t source) {
    auto* line = static_cast<Line*>(context);
    if (event == IntHandler__Raise_Event) {
      ++line->raises;
      line->up = true;
    } else if (event == IntHandler__Lower_Event) {
      ++line->lowers;
      line->up = false;
    }
    if (event != IntHandler__Query_Event) line->source = source;
    return line->up ? 1 : 0;
  }
};

TEST(CallthruBogusNet, TheLineIsRaisedWhileAFrameWaitsAndLoweredByEachReceive) {
  Rig rig;
  UnixDevice dev(rig, 0, 0);
  ASSERT_EQ(dev.ok, 1);
  BogusNet* device = BogusNet_Find(rig.machine(), 0);
  ASSERT_NE(device, nullptr);
  device->irq = 30;
  device->irq_offset = 16;
  Line line;
  BogusNet_SetInterrupt(device, Line::Callback, &line);

  // Disabled: not polled.
  dev.deliver(Pattern(70, 1));
  dev.deliver(Pattern(80, 2));
  WaitReadable(rig.machine());
  BogusNet_InterruptCheck(rig.machine());
  EXPECT_EQ(line.raises, 0);

  // Enabling lowers; the check raises source 14 once and not again while up.
  EXPECT_EQ(CallThrough(rig, 119, {0, 0, 0}), 30u);
  EXPECT_EQ(line.lowers, 1);
  BogusNet_InterruptCheck(rig.machine());
  BogusNet_InterruptCheck(rig.machine());
  EXPECT_EQ(line.raises, 1);
  EXPECT_EQ(line.source, 14);

  // A receive lowers it and the check after it raises it for the second frame.
  EXPECT_EQ(CallThrough(rig, 121, {0, kBuffer, 2000}), 70u);
  EXPECT_EQ(line.lowers, 2);
  EXPECT_EQ(line.raises, 2);
  EXPECT_TRUE(line.up);
  EXPECT_EQ(CallThrough(rig, 121, {0, kBuffer, 2000}), 80u);
  EXPECT_EQ(line.lowers, 3);
  EXPECT_EQ(line.raises, 2);
  EXPECT_FALSE(line.up);

  // Nothing waits: a receive leaves the line as it was.
  EXPECT_EQ(CallThrough(rig, 121, {0, kBuffer, 2000}), 0u);
  EXPECT_EQ(line.lowers, 3);

  // Disabled again: a waiting frame raises nothing.
  EXPECT_EQ(CallThrough(rig, 119, {0, kAll, 0}), 30u);
  dev.deliver(Pattern(90, 3));
  WaitReadable(rig.machine());
  BogusNet_InterruptCheck(rig.machine());
  EXPECT_EQ(line.raises, 2);
}

TEST(CallthruBogusNet, AnIrqStartsThePollJobAndTakesMcm0sHandler) {
  Rig rig;
  struct Case {
    const char* what;
    int32_t irq, offset;
    bool job;
  } cases[] = {
      {"no IRQ", 0, 0, false},
      {"IRQ 16 at offset 16", 16, 16, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    UnixDevice dev(rig, c.irq, c.offset);
    ASSERT_EQ(dev.ok, 1);
    BogusNet* device = BogusNet_Find(rig.machine(), 0);
    EXPECT_EQ(rig.machine()->bogusnet_job != nullptr, c.job);
    EXPECT_EQ(IntHandler__IsInitialized(device->handler) != 0, c.job);
    if (c.job) {
      EXPECT_STREQ(job_name(rig.machine()->bogusnet_job), "Bogus Net");
      EXPECT_EQ(device->handler->context, rig.machine()->mcms[0]->processor_interrupt->context);
    }
    OF_DeviceTreeNode* irq = Property(rig, "interrupts");
    EXPECT_EQ(irq != nullptr, c.job);
    if (irq) {
      EXPECT_EQ(OF_GetIntValue(irq), c.irq - c.offset);
    }
    BogusNet_Quit(rig.machine());
    EXPECT_EQ(rig.machine()->bogusnet_job, nullptr);
    EXPECT_EQ(rig.machine()->bogusnet_devices, nullptr);
  }
}

TEST(CallthruBogusNet, ThePollJobRaisesTheLineWithinAThousandBaseCycles) {
  Rig rig;
  UnixDevice dev(rig, 20, 16);
  ASSERT_EQ(dev.ok, 1);
  ASSERT_NE(rig.machine()->bogusnet_job, nullptr);
  BogusNet* device = BogusNet_Find(rig.machine(), 0);
  Line line;
  BogusNet_SetInterrupt(device, Line::Callback, &line);
  EXPECT_EQ(CallThrough(rig, 119, {0, 0, 0}), 20u);
  dev.deliver(Pattern(64, 1));
  WaitReadable(rig.machine());
  const uint64_t scale = rig.machine()->base_domain->scale;
  // Before the job's first check nothing is raised; by 1000 base cycles later
  // it is, for source 4.
  RunInKernel(rig, 500 * scale, [&] { EXPECT_EQ(line.raises, 0); });
  RunInKernel(rig, 1000 * scale, [&] {
    EXPECT_EQ(line.raises, 1);
    EXPECT_EQ(line.source, 4);
  });
}

TEST(CallthruBogusNet, WithoutAnExternalHandlerOnMcm0AnIrqWarnsAndRaisesNothing) {
  Rig rig;
  IntHandler* external = rig.machine()->mcms[0]->processor_interrupt;
  const IntHandler saved = *external;
  external->callback = nullptr;
  external->initialized = 0;
  MessageCapture out;
  UnixDevice dev(rig, 16, 16);
  *external = saved;
  ASSERT_EQ(dev.ok, 1);
  EXPECT_EQ(out.count("MCM 0 has no external interrupt handler"), 1) << out.text();
  BogusNet* device = BogusNet_Find(rig.machine(), 0);
  EXPECT_FALSE(IntHandler__IsInitialized(device->handler));
  EXPECT_EQ(CallThrough(rig, 119, {0, 0, 0}), 16u);
  dev.deliver(Pattern(64, 1));
  WaitReadable(rig.machine());
  BogusNet_InterruptCheck(rig.machine());
  EXPECT_EQ(CallThrough(rig, 121, {0, kBuffer, 64}), 64u);
  EXPECT_FALSE(out.contains("not initialized")) << out.text();
}

TEST(CallthruBogusNet, TheDeviceTreeListsTheNodeAndItsProperties) {
  Rig rig;
  UnixDevice dev(rig);
  ASSERT_EQ(dev.ok, 1);
  OF_DeviceTree* tree = OF_TreeOf(rig.machine());
  ASSERT_NE(tree, nullptr);
  EXPECT_TRUE(tree->built);
  OF_DeviceTreeNode* node = find_device(tree, "/pellharne/bogus-net@0");
  ASSERT_NE(node, nullptr);
  EXPECT_EQ(node->type, OF_NONE);
  OF_DeviceTreeNode* mac = Property(rig, "mac-address");
  ASSERT_NE(mac, nullptr);
  ASSERT_EQ(mac->length, 6);
  BogusNet* device = BogusNet_Find(rig.machine(), 0);
  EXPECT_EQ(std::memcmp(mac->data, device->mac, 6), 0);
  struct Case {
    const char* name;
    uint32_t type;
    const char* text;
    int32_t value;
  } cases[] = {
      {"name", OF_STR, "sim/bogus-net", 0},
      {"device_type", OF_STR, "network", 0},
      {"reg", OF_INT, nullptr, 0},
      {"version", OF_INT, nullptr, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    OF_DeviceTreeNode* p = Property(rig, c.name);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->type, c.type);
    if (c.text) {
      EXPECT_STREQ(p->string_value, c.text);
    } else {
      EXPECT_EQ(OF_GetIntValue(p), c.value);
    }
  }
  EXPECT_EQ(Property(rig, "interrupts"), nullptr);
}

TEST(CallthruBogusNet, UdpPeerOnLoopbackAndNoOtherSender) {
  Rig rig;
  Peer peer;
  Peer stranger;
  const std::string mac = NewMac();
  const std::string path = "udp:127.0.0.1:" + std::to_string(peer.port());
  ASSERT_EQ(BogusNet_Init(rig.machine(), 0, mac.c_str(), path.c_str(), 0, 0), 1);
  const Bytes handshake = peer.receive();
  ASSERT_EQ(handshake.size(), 1500u);
  EXPECT_EQ(handshake[12], 0x66);

  const Bytes frame = Pattern(300, 4);
  Put(rig, kFrame, frame);
  EXPECT_EQ(CallThrough(rig, 120, {0, kFrame, frame.size()}), 0u);
  EXPECT_EQ(peer.receive(), frame);

  // A stranger's datagram to the device's port is not taken; the peer's is.
  BogusNet* device = BogusNet_Find(rig.machine(), 0);
  sockaddr_in own{};
  socklen_t n = sizeof own;
  ASSERT_EQ(getsockname(device->fd, reinterpret_cast<sockaddr*>(&own), &n), 0);
  {
    int s = socket(AF_INET, SOCK_DGRAM, 0);
    const Bytes junk = Pattern(40, 99);
    sendto(s, junk.data(), junk.size(), 0, reinterpret_cast<sockaddr*>(&own), sizeof own);
    close(s);
  }
  const Bytes answer = Pattern(200, 5);
  peer.reply(answer);
  WaitReadable(rig.machine());
  EXPECT_EQ(CallThrough(rig, 121, {0, kBuffer, 4096}), answer.size());
  EXPECT_EQ(Get(rig, kBuffer, answer.size()), answer);
  EXPECT_EQ(CallThrough(rig, 121, {0, kBuffer, 4096}), 0u);
  BogusNet_Quit(rig.machine());
}

TEST(CallthruBogusNet, LoopbackSendsToTheMacTextAsARelativePath) {
  Rig rig;
  TempDir dir;
  char saved[4096];
  ASSERT_NE(getcwd(saved, sizeof saved), nullptr);
  const std::string mac = NewMac();
  ASSERT_EQ(chdir(dir.file("").c_str()), 0);
  {
    Peer peer(dir.file(mac));
    EXPECT_EQ(BogusNet_Init(rig.machine(), 0, mac.c_str(), "loopback", 0, 0), 1);
    const Bytes handshake = peer.receive();
    EXPECT_EQ(handshake.size(), 1500u);
    struct stat st;
    EXPECT_EQ(lstat(("/tmp/" + mac).c_str(), &st), 0);
  }
  ASSERT_EQ(chdir(saved), 0);
  unlink(("/tmp/" + mac).c_str());
  BogusNet_Quit(rig.machine());
}

TEST(CallthruBogusNet, InitRefusals) {
  Rig rig;
  TempDir dir;
  Peer peer(dir.file("peer"));
  const std::string peer_path = dir.file("peer");
  const std::string long_path(300, 'p');
  struct Case {
    const char* what;
    std::string mac, path;
    const char* warning;
  } cases[] = {
      {"a bad MAC", "02:00:zz:00:00:01", peer_path, "1: BogusNet: init: bad MAC address"},
      {"a MAC with a path after it", "02:00:00:00:00:01/../../x", peer_path, "1: BogusNet: init: bad MAC address"},
      {"a MAC longer than its field", std::string(40, '0'), peer_path, "1: BogusNet: init: bad MAC address"},
      {"a path longer than its field", NewMac(), long_path, "path longer than 255"},
      {"no peer at the path", NewMac(), dir.file("nobody"), "1: BogusNet: init : couldn't transmit handshake"},
      {"UDP without a port", NewMac(), "udp:127.0.0.1", "1: BogusNet: Problem parsing UDP destination"},
      {"UDP without a host", NewMac(), "udp", "1: BogusNet: Problem parsing UDP destination"},
      {"UDP to an unknown host", NewMac(), "udp:no-such-host.invalid:9", "1: BogusNet: unknown host no-such-host.invalid"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    MessageCapture out;
    EXPECT_EQ(BogusNet_Init(rig.machine(), 0, c.mac.c_str(), c.path.c_str(), 0, 0), 0);
    EXPECT_TRUE(out.contains(c.warning)) << out.text();
    unlink(("/tmp/" + c.mac).c_str());
  }
  EXPECT_TRUE(peer.receive(200).empty());
}

TEST(CallthruBogusNet, TheOwnSocketReplacesOnlyASocket) {
  Rig rig;
  TempDir dir;
  Peer peer(dir.file("peer"));
  struct Case {
    const char* what;
    bool file, link;
    int ok;
  } cases[] = {
      {"an old socket", false, false, 1},
      {"a regular file", true, false, 0},
      {"a symbolic link to a socket", false, true, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string mac = NewMac();
    const std::string own = "/tmp/" + mac;
    const std::string target = dir.file("target");
    if (c.file) {
      FILE* f = std::fopen(own.c_str(), "w");
      ASSERT_NE(f, nullptr);
      std::fputs("keep", f);
      std::fclose(f);
    } else {
      StaleSocket(c.link ? target : own);
    }
    if (c.link) {
      ASSERT_EQ(symlink(target.c_str(), own.c_str()), 0);
    }
    MessageCapture out;
    EXPECT_EQ(BogusNet_Init(rig.machine(), 0, mac.c_str(), dir.file("peer").c_str(), 0, 0), c.ok);
    struct stat st;
    ASSERT_EQ(lstat(own.c_str(), &st), 0);
    if (c.ok) {
      EXPECT_TRUE(S_ISSOCK(st.st_mode));
      EXPECT_EQ(peer.receive().size(), 1500u);
    } else {
      EXPECT_TRUE(out.contains("1: BogusNet: init : couldn't bind to my socket")) << out.text();
      EXPECT_EQ(c.file ? S_ISREG(st.st_mode) : S_ISLNK(st.st_mode), true);
    }
    unlink(own.c_str());
    unlink(target.c_str());
    BogusNet_Quit(rig.machine());
  }
}

TEST(CallthruBogusNet, ASecondInitOfAUnitReusesItsRecordWithANewBackEnd) {
  Rig rig;
  UnixDevice first(rig);
  ASSERT_EQ(first.ok, 1);
  BogusNet* device = BogusNet_Find(rig.machine(), 0);
  Peer udp;
  const std::string mac = NewMac();
  const std::string path = "udp:127.0.0.1:" + std::to_string(udp.port());
  ASSERT_EQ(BogusNet_Init(rig.machine(), 0, mac.c_str(), path.c_str(), 0, 0), 1);
  EXPECT_EQ(BogusNet_Find(rig.machine(), 0), device);
  EXPECT_EQ(device->next, nullptr);
  EXPECT_EQ(udp.receive().size(), 1500u);
  Put(rig, kFrame, Pattern(64, 8));
  EXPECT_EQ(CallThrough(rig, 120, {0, kFrame, 64}), 0u);
  EXPECT_EQ(udp.receive(), Pattern(64, 8));
  BogusNet_Quit(rig.machine());
}

TEST(CallthruBogusNet, InitWithTwoArgumentsWarnsAndTakesTheDefaultPath) {
  Rig rig;
  const std::string mac = NewMac();
  SimCmdSelection sel;
  SimCmdSelection_Init(&sel);
  sel.machine = rig.machine();
  const char* argv[] = {"m bogus net init", "0", mac.c_str()};
  MessageCapture out;
  init_bogusnet_Cmd(&sel, rig.interp(), 3, argv);
  EXPECT_TRUE(out.contains("Using default netap socket path, this probably won't work with the new netap server.  "
                           "Specify a path as the third argument.  Default paths are /tmp/serversock<dev> (eg. "
                           "/tmp/serversocketh0)"))
      << out.text();
  EXPECT_EQ(out.plain(),
            "bogus init using minor 0, mac " + mac + ", and path /tmp/serversocketh0 and irq 0 and irqoffset 0\n");
  BogusNet* device = BogusNet_Find(rig.machine(), 0);
  ASSERT_NE(device, nullptr);
  EXPECT_STREQ(device->path, "/tmp/serversocketh0");
  unlink(("/tmp/" + mac).c_str());
  BogusNet_Quit(rig.machine());
}

}  // namespace
