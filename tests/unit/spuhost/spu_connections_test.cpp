// The connections of services 7 to 11 with real peers: Python processes on
// Unix-domain sockets in a scratch directory.
#include <gtest/gtest.h>

#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/outside_tools.h"
#include "tests/unit/spuhost/spu_host_rig.h"
#include "zem/apu/apusim/spu_connections.h"

// POSIX leaves it to the program to declare this variable; Spawn passes it on so that the child
// gets the environment of the test, PATH included.
extern char** environ;

using namespace spu_host_test;
using spu_test::SetWords;

namespace {

// Names and data sit 0x1000 bytes apart in local store, so a name put down by Named, its NUL
// included, stays clear of the data as long as it is shorter than 4096 bytes.
constexpr uint32_t kName = 0x1000;
constexpr uint32_t kData = 0x2000;

// A listener that takes one connection and writes what it received to a
// file; it binds under a temporary name and renames it when listening.
const char* kListener = R"(
import os, socket, sys
path, out = sys.argv[1], sys.argv[2]
s = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
s.bind(path + ".tmp"); s.listen(1); os.rename(path + ".tmp", path)
c, _ = s.accept()
data = b""
while True:
    b = c.recv(4096)
    if not b: break
    data += b
open(out, "wb").write(data)
)";

// A client that sends its arguments after the first, one connection each
// argument group separated by "--", with a pause between pieces.
const char* kClient = R"(
import socket, sys, time
path = sys.argv[1]
for group in " ".join(sys.argv[2:]).split(" -- "):
    c = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
    c.connect(path)
    for piece in group.split(" "):
        c.sendall(piece.encode()); time.sleep(0.1)
    c.close(); time.sleep(0.1)
)";

// Looks the program up through PATH and returns its pid, or -1 when it can't be started, which is
// why callers assert a pid above 0. The argument pointers are borrowed from `args`, which outlives
// the spawn call. A started child still has to be reaped with Wait.
pid_t Spawn(const std::vector<std::string>& args) {
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  pid_t pid = -1;
  if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return -1;
  return pid;
}
// Blocks until the child ends. A Python script that dies of an uncaught exception exits with 1,
// and a child killed by a signal gives -1, so 0 means that the script ran to its end.
int Wait(pid_t pid) {
  int status = 0;
  if (waitpid(pid, &status, 0) != pid) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}
bool Exists(const std::string& path) {
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0;
}
// Polls for up to 500 * 10 ms, about 5 s. The last check decides, so a file that appears during
// the final sleep still counts. For the listener's socket the name also means readiness, as the
// rename comes after listen().
bool WaitFor(const std::string& path) {
  for (int i = 0; i < 500 && !Exists(path); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  return Exists(path);
}

// Services 7, 8 and 11 take the name at RT.w0 and the type at SA.w0; 9 and
// 10 the local-store address at RT.w0 and the length at SA.w0.
void Named(HostRig& rig, uint32_t code, const std::string& name, uint32_t type) {
  // The name goes into local store first, because the service gets only its address. Registers 3
  // and 4 are the RT and SA that HostRig::Run uses by default.
  rig.PutString(kName, name);
  SetWords(rig.apu(), 3, kName, 0, 0, 0);
  SetWords(rig.apu(), 4, type, 0, 0, 0);
  rig.Run(code);
}
void Move(HostRig& rig, uint32_t code, uint32_t at, uint32_t length) {
  SetWords(rig.apu(), 3, at, 0, 0, 0);
  SetWords(rig.apu(), 4, length, 0, 0, 0);
  rig.Run(code);
}
std::string Ls(const APU_t* apu, uint32_t at, size_t n) { return std::string(reinterpret_cast<const char*>(&apu->ls[at]), n); }

TEST(SpuConnections, ProducerSendsExactlyTheBytes) {
  outside_tools::ScratchDir dir("spuconn");
  ASSERT_TRUE(dir.ok());
  const std::string sock = dir.file("p.sock"), got = dir.file("got");
  const pid_t peer = Spawn({"python3", "-c", kListener, sock, got});
  ASSERT_GT(peer, 0);
  ASSERT_TRUE(WaitFor(sock));
  HostRig rig;
  APU_t* apu = rig.apu();
  std::string bytes;
  // 7 is odd, so the low bytes run through all 256 values before they repeat: i = 37 gives 259,
  // stored as 3. NUL bytes and bytes above 127 are thus part of the payload.
  for (int i = 0; i < 3000; ++i) bytes.push_back(static_cast<char>(i * 7));
  std::memcpy(&apu->ls[kData], bytes.data(), bytes.size());
  Named(rig, 7, sock, 0);
  Move(rig, 9, kData, static_cast<uint32_t>(bytes.size()));
  EXPECT_EQ(apu->xfer_done, 0u);
  // The listener writes its file only after it sees the end of the stream. The close has to come
  // before Wait, or both sides would wait for each other.
  Named(rig, 8, sock, 0);
  EXPECT_EQ(Wait(peer), 0);
  EXPECT_EQ(outside_tools::ReadFile(got), bytes);
}

TEST(SpuConnections, ConsumerReceivesPiecesAndReconnects) {
  outside_tools::ScratchDir dir("spuconn");
  ASSERT_TRUE(dir.ok());
  const std::string sock = dir.file("c.sock");
  HostRig rig;
  APU_t* apu = rig.apu();
  Named(rig, 7, sock, 1);
  ASSERT_TRUE(Exists(sock));
  struct stat st;
  ASSERT_EQ(::lstat(sock.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 077, 0u);  // only the user may connect
  // The client joins these words and splits them at " -- ": one connection sends three pieces 0.1
  // s apart, a second one sends "again".
  const pid_t peer = Spawn({"python3", "-c", kClient, sock, "hello", "big", "world", "--", "again"});
  ASSERT_GT(peer, 0);
  // 13 is 5 + 3 + 5, the length of all three pieces, so one receive has to go on across the pauses
  // until the whole count is there.
  Move(rig, 10, kData, 13);
  EXPECT_EQ(Ls(apu, kData, 13), "hellobigworld");
  // The peer closes and a new one connects: it is accepted again.
  Move(rig, 10, kData + 0x100, 5);
  EXPECT_EQ(Ls(apu, kData + 0x100, 5), "again");
  EXPECT_EQ(Wait(peer), 0);
  Named(rig, 8, sock, 1);
  EXPECT_FALSE(Exists(sock));
}

TEST(SpuConnections, SelectChoosesBetweenTwo) {
  outside_tools::ScratchDir dir("spuconn");
  ASSERT_TRUE(dir.ok());
  const std::string a = dir.file("a.sock"), b = dir.file("b.sock");
  HostRig rig;
  APU_t* apu = rig.apu();
  Named(rig, 7, a, 1);
  Named(rig, 7, b, 1);
  const pid_t pa = Spawn({"python3", "-c", kClient, a, "from-a"});
  const pid_t pb = Spawn({"python3", "-c", kClient, b, "from-b"});
  ASSERT_GT(pa, 0);
  ASSERT_GT(pb, 0);
  // A receive names no connection and works on the current one. Here `a` is read first although
  // `b` was opened last, so the selection has to take effect.
  Named(rig, 11, a, 1);
  Move(rig, 10, kData, 6);
  EXPECT_EQ(Ls(apu, kData, 6), "from-a");
  // The second receive reuses kData, and both texts are six bytes long; had nothing arrived from
  // `b`, the old "from-a" would still be there and fail the check.
  Named(rig, 11, b, 1);
  Move(rig, 10, kData, 6);
  EXPECT_EQ(Ls(apu, kData, 6), "from-b");
  EXPECT_EQ(Wait(pa), 0);
  EXPECT_EQ(Wait(pb), 0);
  Named(rig, 8, a, 1);
  Named(rig, 8, b, 1);
}

TEST(SpuConnections, Messages) {
  outside_tools::ScratchDir dir("spuconn");
  ASSERT_TRUE(dir.ok());
  const std::string sock = dir.file("m.sock");
  const std::string plain = dir.file("plain");
  // The temporary stream is destroyed at the end of this statement, which flushes and closes the
  // file before a service meets it.
  std::ofstream(plain) << "keep me";
  // 120 letters are allowed in a file name, but the whole path has to fit the socket address,
  // which holds 108 bytes on Linux.
  const std::string long_name = dir.file(std::string(120, 'n'));
  struct Case {
    const char* name;
    std::function<void(HostRig&)> act;
    std::string expect;
  };
  const Case cases[] = {
      {"already exists",
       [&](HostRig& r) { Named(r, 7, sock, 1); },
       "openConnection: connection being opened (" + sock + ", 1) already exists.\n"},
      {"close unknown", [&](HostRig& r) { Named(r, 8, sock, 0); },
       "closeConnection: connection being closed (" + sock + ", 0) does not exists.\n"},
      {"select unknown", [&](HostRig& r) { Named(r, 11, plain, 1); },
       "selectConnection: connection being selected (" + plain + ", 1) does not exists.\n"},
      {"invalid type", [&](HostRig& r) { Named(r, 7, sock, 2); }, "openConnection: Invalid connection type 2\n"},
      {"no producer", [&](HostRig& r) { Move(r, 9, kData, 4); }, "sendData: No producer connection current.\n"},
      {"name too long", [&](HostRig& r) { Named(r, 7, long_name, 1); },
       "openConnection: consumer bind: File name too long\n"},
      {"a regular file is not removed", [&](HostRig& r) { Named(r, 7, plain, 1); },
       "openConnection: consumer bind: Address already in use\n"},
      {"producer without listener", [&](HostRig& r) { Named(r, 7, dir.file("none"), 0); },
       "openConnection: producer connect: No such file or directory\n"},
  };
  HostRig rig;
  // The cases build on this open consumer: opening it again must fail, while closing (sock, 0)
  // finds nothing, since the type is part of what identifies a connection. No case opens a
  // producer successfully, so the send has none to use.
  Named(rig, 7, sock, 1);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testing::internal::CaptureStderr();
    c.act(rig);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), c.expect);
  }
  EXPECT_EQ(outside_tools::ReadFile(plain), "keep me");
  EXPECT_TRUE(Exists(sock));  // the first connection is kept
  uint8_t byte = 0;
  // Clears the current pair but not the connections themselves: the close by name further down
  // still finds `sock` and removes its file.
  Connection_SetCurrent(0, 0);
  testing::internal::CaptureStderr();
  EXPECT_EQ(sendData(&byte, 1), -1);
  EXPECT_EQ(receiveData(&byte, 1), -1);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "sendData: No producer connection current.\nreceiveData: No consumer consumer connection.\n");
  Named(rig, 8, sock, 1);
  EXPECT_FALSE(Exists(sock));
}

TEST(SpuConnections, StaleCurrentConnectionsAreDropped) {
  outside_tools::ScratchDir dir("spuconn");
  ASSERT_TRUE(dir.ok());
  HostRig rig;
  APU_t* apu = rig.apu();
  Named(rig, 7, dir.file("s.sock"), 1);
  // Slot 1 holds the consumer's value, which is passed below as the second argument of
  // Connection_SetCurrent.
  const uint64_t saved = apu->conn_state[1];
  EXPECT_NE(saved, 0u);
  Named(rig, 8, dir.file("s.sock"), 1);
  EXPECT_EQ(apu->conn_state[1], 0u);
  // A pair saved before the close names nothing now.
  Connection_SetCurrent(0, saved);
  // Both start at 1 so that the zeros checked below must have been written by
  // Connection_GetCurrent.
  uint64_t p = 1, c = 1;
  Connection_GetCurrent(&p, &c);
  EXPECT_EQ(p, 0u);
  EXPECT_EQ(c, 0u);
}

}  // namespace
