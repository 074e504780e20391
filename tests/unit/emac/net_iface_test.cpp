// The host network interface through its commands, with real host peers:
// files compared by cmp, and UDP sockets on the loopback.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <spawn.h>
#include <sys/socket.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <linux/if.h>
#include <linux/if_tun.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <tcl.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "common/emac/net_iface.h"
#include "common/processor/config/config_object.h"
#include "common/tcl/core/sim_cmd_table.h"
#include "tests/support/message_capture.h"
#include "tests/support/udp_peer.h"

extern char** environ;

namespace {

using pell_test::MessageCapture;

// cmp's verdict on two files: 0 equal, 1 different.
int Cmp(const std::string& a, const std::string& b) {
  const char* argv[] = {"cmp", "-s", a.c_str(), b.c_str(), nullptr};
  pid_t pid = 0;
  if (posix_spawnp(&pid, "cmp", nullptr, nullptr, const_cast<char**>(argv), environ) != 0) return -1;
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

void WriteFile(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

class NetTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char dir_template[] = "/tmp/netiface.XXXXXX";
    ASSERT_NE(mkdtemp(dir_template), nullptr);
    dir = dir_template;
    config = ConfigObject__New("nettest");
    interp = Tcl_CreateInterp();
    iface = Net_IFace::New("ovuemac", "net", config);
    table = iface->CmdTable(nullptr);
  }
  void TearDown() override {
    SimCmdTable_Delete(table);
    Net_IFace::Delete(iface);
    Tcl_DeleteInterp(interp);
    ConfigObject__Free(config);
    const char* argv[] = {"rm", "-rf", dir.c_str(), nullptr};
    pid_t pid = 0;
    if (posix_spawnp(&pid, "rm", nullptr, nullptr, const_cast<char**>(argv), environ) == 0) waitpid(pid, nullptr, 0);
  }
  // One command of the table: status and result.
  int Run(std::vector<const char*> words, std::string* result = nullptr) {
    SimCmdTable* where = table;
    size_t first = 0;
    if (words.size() > 1 && (std::string(words[0]) == "rx_fifo" || std::string(words[0]) == "tx_fifo")) {
      where = SimCmdTable_GetSubTable(table, words[0]);
      first = 1;
    }
    SimCmdTableEntry* entry = SimCmdTableLookup(where, words[first]);
    EXPECT_NE(entry, nullptr) << words[first];
    if (entry == nullptr) return -1;
    Tcl_ResetResult(interp);
    auto handler = reinterpret_cast<SimCmdArgHandler>(entry->handler);
    const int status =
        handler(nullptr, entry->extra, interp, static_cast<int>(words.size() - first), words.data() + first);
    if (result) *result = Tcl_GetStringResult(interp);
    return status;
  }
  std::string Result(std::vector<const char*> words) {
    std::string r;
    Run(words, &r);
    return r;
  }

  std::string dir;
  ConfigObject* config = nullptr;
  Tcl_Interp* interp = nullptr;
  Net_IFace* iface = nullptr;
  SimCmdTable* table = nullptr;
};

TEST_F(NetTest, CommandsOfAnInterfaceInEachState) {
  struct Case {
    std::vector<const char*> words;
    int status;
    std::string text;
  };
  const std::vector<Case> cases = {
      {{"display"}, 0, "not started"},
      {{"connect", "x"}, 1, "connect: net not started"},
      {{"receive"}, 1, "receive: net not started"},
      {{"echo"}, 1, "echo: net not started"},
      {{"disconnect"}, 1, "disconnect: net not started"},
      {{"connect"}, 1, "usage: connect <path>"},
      {{"start"}, 1, "usage: start <type:file|sock|loop|tun>"},
      {{"start", "loop"}, 1, "start: unknown net type 'loop'"},
      {{"display"}, 0, "not started"},
      {{"start", "FILE"}, 0, ""},
      {{"display"}, 0, "type file disconnected {rx_fifo {size 4096} tx_fifo {size 4096}}"},
      {{"receive"}, 0, "0 bytes"},
      {{"transmit"}, 0, "0 bytes"},
      {{"connect", "/nonexistent/in.bin"}, 1, "connect: failed to connect using path '/nonexistent/in.bin'"},
      {{"stop"}, 0, ""},
      {{"stop"}, 0, ""},
      {{"display"}, 0, "not started"},
  };
  MessageCapture quiet;
  for (const Case& c : cases) {
    std::string result;
    EXPECT_EQ(Run(c.words, &result), c.status) << c.words[0];
    EXPECT_EQ(result, c.text) << c.words[0];
  }
}

TEST_F(NetTest, FileEchoCopiesTheInputInFifoSizedPieces) {
  struct Case {
    size_t bytes;
  };
  for (const Case c : {Case{1u << 20}, Case{0}, Case{4097}}) {
    const std::string in = dir + "/in" + std::to_string(c.bytes) + ".bin";
    std::string data(c.bytes, '\0');
    std::mt19937 random(static_cast<unsigned>(c.bytes));
    for (char& ch : data) ch = static_cast<char>(random());
    WriteFile(in, data);
    ASSERT_EQ(Run({"start", "file"}), 0);
    ASSERT_EQ(Run({"connect", in.c_str()}), 0);
    const std::string shown = Result({"display"});
    EXPECT_EQ(shown.rfind("type file connected {path \"" + in + "\" readable ok writable ok", 0), 0u) << shown;
    const std::string lines = Result({"echo"});
    EXPECT_EQ(lines.rfind("Net_IFace[ovuemac/net] receive " + std::to_string(std::min<size_t>(c.bytes, 4096)) +
                              " bytes",
                          0),
              0u)
        << c.bytes;
    ASSERT_EQ(Run({"stop"}), 0);
    EXPECT_EQ(Cmp(in, in + ".out"), 0) << c.bytes;
    struct stat st {};
    ASSERT_EQ(stat((in + ".out").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
  }
}

TEST_F(NetTest, AReconnectStartsTheOutputAfresh) {
  // The output is truncated at open, so no tail of a longer earlier run stays.
  const std::string in = dir + "/in.bin";
  WriteFile(in + ".out", std::string(10000, 'x'));
  WriteFile(in, "short input");
  ASSERT_EQ(Run({"start", "file"}), 0);
  ASSERT_EQ(Run({"connect", in.c_str()}), 0);
  Run({"echo"});
  ASSERT_EQ(Run({"start", "file"}), 0);  // closes the old files
  EXPECT_EQ(ReadFile(in + ".out"), "short input");
}

TEST_F(NetTest, AnOutputThatCannotBeWrittenLeavesItDisconnected) {
  struct Case {
    const char* what;
    void (*plant)(const std::string& out);
  };
  const Case cases[] = {
      {"directory", [](const std::string& out) { mkdir(out.c_str(), 0700); }},
      {"symlink", [](const std::string& out) { symlink("/tmp/netiface-elsewhere", out.c_str()); }},
      {"fifo", [](const std::string& out) { mkfifo(out.c_str(), 0600); }},
  };
  for (const Case& c : cases) {
    const std::string in = dir + "/" + c.what + ".bin";
    WriteFile(in, "bytes");
    c.plant(in + ".out");
    ASSERT_EQ(Run({"start", "file"}), 0);
    MessageCapture out;
    EXPECT_EQ(Run({"connect", in.c_str()}), 1) << c.what;
    ASSERT_EQ(out.warnings().size(), 1u) << c.what;
    EXPECT_EQ(out.warnings()[0].rfind("File_IFace::Open -- Could not open '" + in + ".out' for writing (error:", 0), 0u)
        << out.warnings()[0];
    EXPECT_FALSE(iface->IsConnected()) << c.what;
  }
  EXPECT_NE(access("/tmp/netiface-elsewhere", F_OK), 0);
}

TEST_F(NetTest, SocketPathsThatNameNoPeer) {
  struct Case {
    const char* path;
    const char* warning;
  };
  const Case cases[] = {
      {"localhost", "Sock_IFace::Open -- Could not parse 'localhost' for port"},
      {"", "Sock_IFace::Open -- Could not parse '' for hostname"},
      {"localhost:70000", "Sock_IFace::Open -- Could not parse 'localhost:70000' for port"},
      {"localhost:0", "Sock_IFace::Open -- Could not parse 'localhost:0' for port"},
      {"no-such-host.invalid:9", "Sock_IFace::Open -- Unknown host 'no-such-host.invalid'"},
  };
  ASSERT_EQ(Run({"start", "sock"}), 0);
  for (const Case& c : cases) {
    MessageCapture out;
    EXPECT_EQ(Run({"connect", c.path}), 1) << c.path;
    EXPECT_EQ(out.warnings(), std::vector<std::string>{c.warning}) << c.path;
  }
}

using Peer = pell_test::UdpPeer;

TEST_F(NetTest, UdpPeerExchangesDatagramsAndStrangersAreIgnored) {
  Peer peer;
  Peer stranger;
  ASSERT_EQ(Run({"start", "sock"}), 0);
  const std::string path = "127.0.0.1:" + std::to_string(peer.port);
  ASSERT_EQ(Run({"connect", path.c_str()}), 0);
  const std::string frame = "\x01\x02\x03 a frame \xFF";
  ASSERT_EQ(iface->Send(reinterpret_cast<const uint8_t*>(frame.data()), static_cast<uint32_t>(frame.size())),
            frame.size());
  sockaddr_in from{};
  EXPECT_EQ(peer.Receive(&from), frame);
  EXPECT_EQ(ntohl(from.sin_addr.s_addr), INADDR_LOOPBACK);
  // A stranger's datagram is read and dropped; the peer's reply comes in.
  stranger.SendTo(from, "not from the peer");
  usleep(20000);
  EXPECT_EQ(Result({"receive"}), "0 bytes");
  peer.SendTo(from, "reply");
  usleep(20000);
  EXPECT_EQ(Result({"receive"}), "5 bytes");
  EXPECT_EQ(Result({"rx_fifo", "display"}), Net_FIFO_Dump(reinterpret_cast<const uint8_t*>("reply"), 5));
  ASSERT_EQ(Run({"stop"}), 0);
}

TEST_F(NetTest, SendingWithoutAConnectionQueuesNothing) {
  const uint8_t bytes[4] = {1, 2, 3, 4};
  MessageCapture out;
  EXPECT_EQ(iface->Send(bytes, 4), 0u);
  ASSERT_EQ(Run({"start", "file"}), 0);
  EXPECT_EQ(iface->Send(bytes, 4), 0u);
  EXPECT_EQ(out.warnings().size(), 2u);
  EXPECT_TRUE(iface->tx_fifo.IsEmpty());
}

int OpenDescriptors() {
  int n = 0;
  for (int fd = 0; fd < 4096; ++fd)
    if (fcntl(fd, F_GETFD) != -1) ++n;
  return n;
}

// Connecting again and again, or failing to, keeps no descriptor open: a
// file input whose output cannot be opened is closed, and a socket is
// closed after its shutdown.
TEST_F(NetTest, ReconnectsAndFailedConnectsLeaveNoDescriptorOpen) {
  Peer peer;
  const std::string in = dir + "/leak.bin";
  WriteFile(in, "bytes");
  const std::string blocked = dir + "/blocked.bin";
  WriteFile(blocked, "bytes");
  mkdir((blocked + ".out").c_str(), 0700);
  const std::string udp = "127.0.0.1:" + std::to_string(peer.port);
  struct Case {
    const char* type;
    std::string path;
    int status;  // of each connect
  };
  const Case cases[] = {{"file", in, 0}, {"file", blocked, 1}, {"sock", udp, 0}};
  for (const Case& c : cases) {
    ASSERT_EQ(Run({"start", c.type}), 0);
    MessageCapture quiet;
    const int before = OpenDescriptors();
    for (int i = 0; i < 20; ++i) EXPECT_EQ(Run({"connect", c.path.c_str()}), c.status) << c.path;
    ASSERT_EQ(Run({"disconnect"}), 0);
    EXPECT_EQ(OpenDescriptors(), before) << c.type << " " << c.path;
    ASSERT_EQ(Run({"stop"}), 0);
  }
}

// A back end whose transmit side is a pipe nobody reads, filled up before
// the test: the host side takes no bytes at all.
struct StuckPipe {
  int in[2] = {-1, -1};
  int out[2] = {-1, -1};
  static int Open(void* record, const char*, int descriptors[2]) {
    auto* p = static_cast<StuckPipe*>(record);
    if (pipe2(p->in, O_NONBLOCK | O_CLOEXEC) != 0 || pipe2(p->out, O_NONBLOCK | O_CLOEXEC) != 0) return 0;
    const char block[4096] = {};
    while (::write(p->out[1], block, sizeof block) > 0) {
    }
    descriptors[0] = p->in[0];
    descriptors[1] = p->out[1];
    return 1;
  }
  static int Read(void*, int descriptor, uint8_t* buffer, uint32_t count) {
    return static_cast<int>(::read(descriptor, buffer, count));
  }
  static int Write(void*, int descriptor, const uint8_t* buffer, uint32_t count) {
    return static_cast<int>(::write(descriptor, buffer, count));
  }
  static void Close(void* record, int descriptors[2]) {
    auto* p = static_cast<StuckPipe*>(record);
    for (int* fds : {p->in, p->out})
      for (int i = 0; i < 2; ++i)
        if (fds[i] >= 0) ::close(fds[i]), fds[i] = -1;
    descriptors[0] = descriptors[1] = -1;
  }
  static void Forget(void*) {}
};

// Send and echo give up on a host side that stays unwritable for about a
// second: the rest is dropped with a warning and the simulator goes on.
TEST_F(NetTest, AHostSideThatTakesNoBytesIsGivenUpAfterASecond) {
  ASSERT_EQ(Run({"start", "file"}), 0);
  iface->remove(iface->back_end);  // the file back end's record
  StuckPipe stuck;
  iface->SetBackEnd("file", &stuck, StuckPipe::Open, StuckPipe::Read, StuckPipe::Write, StuckPipe::Close,
                    StuckPipe::Forget);
  ASSERT_TRUE(iface->Connect("stuck"));
  ASSERT_FALSE(iface->Is_Writable());
  const std::vector<uint8_t> bytes(10000, 0x5A);  // more than the FIFO holds
  MessageCapture out;
  const auto began = std::chrono::steady_clock::now();
  const uint32_t queued = iface->Send(bytes.data(), static_cast<uint32_t>(bytes.size()));
  const auto waited = std::chrono::steady_clock::now() - began;
  EXPECT_EQ(queued, 4096u);  // one FIFO's worth, then dropped
  EXPECT_TRUE(iface->tx_fifo.IsEmpty());
  EXPECT_GE(waited, std::chrono::milliseconds(NET_IFACE_WRITE_PATIENCE_MS));
  EXPECT_LT(waited, std::chrono::seconds(5));
  EXPECT_EQ(out.warnings(), (std::vector<std::string>{"Net_IFace[ovuemac/net] -- host side takes no bytes, dropping 4096"}));
  iface->Disconnect();
  EXPECT_EQ(stuck.out[1], -1);
}

// Whether the current network namespace has a link of that name.
bool LinkExists(const char* name) {
  const int s = socket(AF_INET, SOCK_DGRAM, 0);
  ifreq request{};
  std::snprintf(request.ifr_name, IFNAMSIZ, "%s", name);
  const bool found = ioctl(s, SIOCGIFFLAGS, &request) == 0;
  close(s);
  return found;
}

TEST_F(NetTest, TapDeviceInAPrivateNetworkNamespace) {
  if (access("/dev/net/tun", R_OK | W_OK) != 0) GTEST_SKIP() << "no /dev/net/tun on this host";
  const std::string link = dir + "/tap0";
  ASSERT_EQ(symlink("/dev/net/tun", link.c_str()), 0);
  // The child leaves the host's namespace before it makes the device.
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    if (unshare(CLONE_NEWNET) != 0) _exit(77);
    MessageCapture quiet;
    if (Run({"start", "tun"}) != 0) _exit(1);
    if (Run({"connect", link.c_str()}) != 0) _exit(2);
    // The device is named after the link, and is a TAP device.
    ifreq request{};
    if (ioctl(iface->descriptors[0], TUNGETIFF, &request) != 0) _exit(3);
    if (std::string(request.ifr_name) != "tap0") _exit(4);
    if (!(request.ifr_flags & IFF_TAP) || !(request.ifr_flags & IFF_NO_PI)) _exit(4);
    if (!LinkExists("tap0")) _exit(4);
    if (Result({"display"}).rfind("type tun connected {path \"" + link + "\"", 0) != 0) _exit(5);
    if (Run({"stop"}) != 0) _exit(6);
    _exit(0);
  }
  int status = 0;
  waitpid(child, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  if (WEXITSTATUS(status) == 77) GTEST_SKIP() << "no network namespaces on this host";
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_FALSE(LinkExists("tap0"));  // never in the host's namespace
}

}  // namespace
