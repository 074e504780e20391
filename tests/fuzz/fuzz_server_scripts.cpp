// Fuzz target: the command server's script reader. Each input is what one
// client sends (cut at 64 KB) before it closes its side; the server of -s,
// listening on a free loopback port, takes the connection, reads the text
// in its receives, evaluates every script the text completes and sends the
// results with their end markers, while the target takes them as a client
// does, until the server lets the connection go.
//
// The scripts run in an interpreter whose only command is "set" (the
// simulator's own would run what the input says).
//
// Besides the sanitizers it checks that the server closes the connection
// once the client has closed its side and its replies are out, and that
// the replies are empty or end with an end marker.
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <tcl.h>

#include "common/tcl/commands/command_server.h"
#include "common/utils/cmdline_options.h"
#include "tests/fuzz/fuzz_support.h"
#include "tests/support/sim_startup.h"

namespace {

constexpr size_t kMaxInput = 64 << 10;
const std::string kDone = "\nDONE\n";

void Check(bool ok, const char* what) {
  if (ok) return;
  std::fprintf(stderr, "fuzz_server_scripts: %s\n", what);
  std::abort();
}

int FreePort() {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
  getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
  close(fd);
  return ntohs(address.sin_port);
}

// An interpreter with "set" alone.
Tcl_Interp* SetOnlyInterp() {
  Tcl_Interp* interp = Tcl_CreateInterp();
  Tcl_Eval(interp, "info commands");
  Tcl_Obj* names = Tcl_DuplicateObj(Tcl_GetObjResult(interp));
  Tcl_IncrRefCount(names);
  int count = 0;
  Tcl_Obj** items = nullptr;
  Tcl_ListObjGetElements(nullptr, names, &count, &items);
  for (int i = 0; i < count; i++)
    if (std::strcmp(Tcl_GetString(items[i]), "set") != 0) Tcl_DeleteCommand(interp, Tcl_GetString(items[i]));
  Tcl_DecrRefCount(names);
  return interp;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  static pell_test::Simulator* sim = new pell_test::Simulator;  // up for the life of the process
  (void)sim;
  pell_fuzz::SilenceMessages();
  Sim_Globals.server_port = FreePort();
  Server_Listen();
  Sim_Globals.interp = SetOnlyInterp();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  size = std::min(size, kMaxInput);
  const int client = socket(AF_INET, SOCK_STREAM, 0);
  // The client closes first, so each connection waits out TIME_WAIT: the
  // inputs connect from the loopback addresses in turn, so that they do
  // not use up the host's ports.
  static uint32_t from = 0;
  sockaddr_in local{};
  local.sin_family = AF_INET;
  local.sin_addr.s_addr = htonl(0x7F000001u + from++ % 250);
  bind(client, reinterpret_cast<sockaddr*>(&local), sizeof local);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(static_cast<uint16_t>(Sim_Globals.server_port));
  // The server's SIGIO and the fuzzer's own timer interrupt calls now and
  // then: each is tried again.
  if (connect(client, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    Check(errno == EINTR, "no connection to the server");
    pollfd p{client, POLLOUT, 0};
    while (poll(&p, 1, -1) < 0) Check(errno == EINTR, "no connection to the server");
    int error = 0;
    socklen_t length = sizeof error;
    Check(getsockopt(client, SOL_SOCKET, SO_ERROR, &error, &length) == 0 && error == 0,
          "no connection to the server");
  }
  for (size_t done = 0; done < size;) {
    const ssize_t n = write(client, data + done, size - done);
    Check(n > 0 || errno == EINTR, "the input was not sent");
    if (n > 0) done += static_cast<size_t>(n);
  }
  shutdown(client, SHUT_WR);
  Server_Accept();
  std::string replies;
  bool closed = false;
  // Every byte is there: each round serves what it can and takes the
  // replies; a round that moves nothing waits a little for the sockets.
  for (int idle = 0; !closed && idle < 1000;) {
    Server_ReceiveCommands();
    char buffer[1 << 16];
    bool moved = false;
    for (;;) {
      const ssize_t n = recv(client, buffer, sizeof buffer, MSG_DONTWAIT);
      if (n > 0) {
        replies.append(buffer, static_cast<size_t>(n));
        moved = true;
        continue;
      }
      closed = n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR);
      break;
    }
    if (!moved && !closed) {
      idle++;
      poll(nullptr, 0, 1);
    }
  }
  close(client);
  Check(closed, "the server kept a connection whose client had closed");
  Check(replies.empty() || (replies.size() >= kDone.size() &&
                            replies.compare(replies.size() - kDone.size(), kDone.size(), kDone) == 0),
        "the replies do not end with an end marker");
  return 0;
}
