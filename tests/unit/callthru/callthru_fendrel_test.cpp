// The console port multiplexer through codes 61 and 62, with a real TCP
// client of the test on 127.0.0.1.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

#include "common/ppc-shared/callthrough.h"
#include "common/ppc-shared/fendrel_port.h"
#include "tests/unit/callthru/callthru_test_support.h"

namespace {

using namespace callthru_test;

constexpr uint64_t kAll = ~uint64_t{0};
constexpr uint64_t kBuffer = 0x20000;

// A port no one listens on at the moment.
int FreePort() {
  int s = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
  socklen_t n = sizeof a;
  getsockname(s, reinterpret_cast<sockaddr*>(&a), &n);
  close(s);
  return ntohs(a.sin_port);
}

// The multiplexer as at program load, on a port of the test, with
// DROVA_ZORVA_USE_FENDREL set for the life of the object.
class Fresh {
 public:
  explicit Fresh(const char* use) : port_(FreePort()) {
    Fendrel_Reset();
    Fendrel_SetPort(port_);
    setenv("DROVA_ZORVA_USE_FENDREL", use, 1);
  }
  ~Fresh() {
    Fendrel_Reset();
    Fendrel_InitPort();
    unsetenv("DROVA_ZORVA_USE_FENDREL");
  }
  int port() const { return port_; }

 private:
  int port_;
};

TEST(CallthruFendrel, WithNoClientTheFirstTransferGivesUpAfterASecondAndEveryLaterOneAnswersMinusOne) {
  Rig rig;
  Fresh fresh("0");
  MessageCapture out;
  PutBytes(rig, kBuffer, "hi");
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(CallThrough(rig, 62, {kBuffer, 2, 1}), kAll);
  const double waited = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  EXPECT_GE(waited, 0.9);
  EXPECT_LT(waited, 5.0);
  EXPECT_TRUE(out.contains("simulator FENDREL INITIALIZED SUCCESSFULLY")) << out.text();
  EXPECT_TRUE(out.contains("accepts connections from this host only (127.0.0.1)")) << out.text();
  EXPECT_TRUE(out.contains("simulator FENDREL: giving up, fendrel disabled")) << out.text();
  const auto again = std::chrono::steady_clock::now();
  EXPECT_EQ(CallThrough(rig, 62, {kBuffer, 2, 1}), kAll);
  EXPECT_EQ(CallThrough(rig, 61, {kBuffer, 2}), kAll);
  EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - again).count(), 0.5);
}

TEST(CallthruFendrel, APortInUseDisablesTheMultiplexer) {
  Rig rig;
  Fresh fresh("1");
  int holder = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(fresh.port()));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(bind(holder, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  ASSERT_EQ(listen(holder, 1), 0);
  MessageCapture out;
  EXPECT_EQ(CallThrough(rig, 61, {kBuffer, 2}), kAll);
  EXPECT_TRUE(out.contains("simulator FENDREL: bind() failed, fendrel disabled")) << out.text();
  EXPECT_EQ(CallThrough(rig, 62, {kBuffer, 2, 1}), kAll);
  close(holder);
}

TEST(CallthruFendrel, AClientGetsTheGuestsBytesAndItsBytesReachTheGuest) {
  Rig rig;
  Fresh fresh("0");
  const std::string reply(5000, 'r');
  std::string received;
  // The client connects while the guest's first transfer waits for it.
  std::thread client([&] {
    int s = -1;
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(fresh.port()));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    for (int i = 0; i < 200; ++i) {
      s = socket(AF_INET, SOCK_STREAM, 0);
      if (connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) break;
      close(s);
      s = -1;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    if (s < 0) return;
    char bytes[64];
    while (received.size() < 10) {
      ssize_t n = recv(s, bytes, sizeof bytes, 0);
      if (n <= 0) break;
      received.append(bytes, static_cast<size_t>(n));
    }
    send(s, reply.data(), reply.size(), 0);
    // Wait for the guest's reads, then leave.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    close(s);
  });
  PutBytes(rig, kBuffer, "hello");
  PutBytes(rig, kBuffer + 0x100, "world");
  MessageCapture out;
  EXPECT_EQ(CallThrough(rig, 62, {kBuffer, 5, 1}), 5u);          // effective address
  EXPECT_EQ(CallThrough(rig, 62, {kBuffer + 0x100, 5, 0}), 5u);  // real address
  EXPECT_TRUE(out.contains("simulator FENDREL GOT A DATA CONNECTION")) << out.text();
  // At most 4096 a read; the rest comes with the next.
  uint64_t first = CallThrough(rig, 61, {0x30000, 10000});
  EXPECT_TRUE(out.contains("simulator FENDREL TRUNCATING READ FIXME")) << out.text();
  EXPECT_LE(first, 4096u);
  uint64_t total = first;
  while (total < reply.size()) {
    uint64_t n = CallThrough(rig, 61, {0x30000 + total, 10000});
    if (n == 0 || n == kAll) break;
    total += n;
  }
  EXPECT_EQ(total, reply.size());
  EXPECT_EQ(GetBytes(rig, 0x30000, reply.size()), reply);
  client.join();
  EXPECT_EQ(received, "helloworld");
  // The client has gone: a write is an error or nothing, never a signal.
  for (int i = 0; i < 3; ++i) EXPECT_NE(CallThrough(rig, 62, {kBuffer, 5, 1}), kAll);
  // A bad guest address in either kind.
  const uint64_t past = rig.machine()->regions[0].end + 1;
  MessageCapture bad;
  EXPECT_EQ(CallThrough(rig, 62, {past, 5, 1}), kAll);
  EXPECT_TRUE(bad.contains("6: FendrelIPWrite bad address")) << bad.text();
  EXPECT_EQ(CallThrough(rig, 62, {past - 2, 5, 0}), kAll);
  EXPECT_TRUE(bad.contains("7: FendrelIPWrite bad address")) << bad.text();
}

}  // namespace
