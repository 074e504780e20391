/*
 * Runs one TCP connection as a small state machine shared by all calls in the process. The first
 * read or write makes the single connection attempt, which leaves either a data descriptor or the
 * disabled flag. From then on transfers use that descriptor or return -1 at once, until a reset
 * makes the attempt pending again. Nothing here locks the state.
 */
#include "common/ppc-shared/fendrel_port.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/select.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "common/ppc-shared/options.h"
#include "common/utils/sim_error.h"

namespace {

constexpr int kDefaultPort = 2101;
constexpr int kClientWait = 2000;

struct FendrelState {
  int32_t port = kDefaultPort;
  uint32_t pending = 1;
  int32_t listener = -1;
  uint32_t disabled = 0;
  int32_t data = -1;
};

FendrelState g_fendrel;

// With pending already 0, setting the flag is final: later transfers return -1 without waiting for
// a client again.
void Disable() {
  g_fendrel.disabled = 1;
  if (g_fendrel.listener >= 0) close(g_fendrel.listener);
  g_fendrel.listener = -1;
}

void Fendrel_Connect() {
  // Cleared before anything can fail, so that no outcome leads to a second attempt.
  g_fendrel.pending = 0;
  g_fendrel.listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (g_fendrel.listener < 0) MESSAGE("simulator FENDREL ERROR:socket() failed");
  // Lets bind succeed while connections of an earlier run on the same port are still in TIME_WAIT.
  if (g_fendrel.listener >= 0) Fendrel_SetSockOpt(g_fendrel.listener, SOL_SOCKET, SO_REUSEADDR);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(g_fendrel.port));
  // This host only: the companion runs against localhost.
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // A failed socket call joins the bind failure here, so both end in the disabled state.
  if (g_fendrel.listener < 0 ||
      bind(g_fendrel.listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    MESSAGE("simulator FENDREL: bind() failed, fendrel disabled\n");
    Disable();
    return;
  }
  if (listen(g_fendrel.listener, 4) != 0) {
    MESSAGE("simulator FENDREL ERROR:listen() failed\n");
    Disable();
    return;
  }
  MESSAGE("simulator FENDREL INITIALIZED SUCCESSFULLY\n");
  MESSAGE("Fendrel port %d accepts connections from this host only (127.0.0.1)\n", g_fendrel.port);
  // A companion that is already running is picked up within this second, without the long warning.
  // Otherwise the environment variable decides: any value but "1" gives up now, "1" waits up to
  // 2000 seconds more.
  if (Fendrel_WaitReadable(g_fendrel.listener, 1) <= 0) {
    const char* use = Options_GetEnvString("DROVA_ZORVA_USE_FENDREL", "1");
    if (!use || std::strcmp(use, "1") != 0) {
      MESSAGE("simulator FENDREL: giving up, fendrel disabled\r\n");
      Disable();
      return;
    }
    MESSAGE("\r\n--------------------------------------------------\r\n"
            "WARNING you have %d seconds to start fendrel, then it will be disabled.\r\n"
            "     - fendrel localhost:%d %d %d ... \r\n"
            "Set up console, simip, gdb, etc to use ports enabled by fendrel\r\n"
            "Default simulator port is 2101.  Use environment variable\r\n"
            "DROVA_SIMULATOR_PORT to specify another value\r\n"
            "--------------------------------------------------\r\n",
            kClientWait, g_fendrel.port, g_fendrel.port + 1, g_fendrel.port + 2);
    if (Fendrel_WaitReadable(g_fendrel.listener, kClientWait) <= 0) {
      MESSAGE("simulator FENDREL: giving up, fendrel disabled\r\n");
      Disable();
      return;
    }
  }
  g_fendrel.data = accept4(g_fendrel.listener, nullptr, nullptr, SOCK_CLOEXEC);
  if (g_fendrel.data < 0) {
    MESSAGE("simulator FENDREL ERROR:accept() failed\n");
    Disable();
    return;
  }
  // Without Nagle's delay, small pieces of console traffic go out at once.
  if (const protoent* tcp = getprotobyname("tcp"))
    Fendrel_SetSockOpt(g_fendrel.data, tcp->p_proto, TCP_NODELAY);
  else
    MESSAGE("getprotobyname() failed for victim");
  // One client is all that is served, so the port stops listening once it is connected.
  close(g_fendrel.listener);
  g_fendrel.listener = -1;
  MESSAGE("simulator FENDREL GOT A DATA CONNECTION\r\n");
}

bool Ready() {
  if (g_fendrel.pending) Fendrel_Connect();
  return !g_fendrel.disabled && g_fendrel.data >= 0;
}

}  // namespace

void Fendrel_InitPort() { g_fendrel.port = kDefaultPort; }

int Fendrel_Port() { return g_fendrel.port; }

// Takes effect only if set before the connection attempt; the listener is bound once.
void Fendrel_SetPort(int port) { g_fendrel.port = port; }

int Fendrel_WaitReadable(int descriptor, int seconds) {
  for (;;) {
    // The set and the timeout are rebuilt on each pass because select may change both. An
    // interrupted wait therefore starts again with its full time.
    fd_set readable;
    FD_ZERO(&readable);
    FD_SET(descriptor, &readable);
    timeval timeout{seconds, 0};
    const int result = select(descriptor + 1, &readable, nullptr, nullptr, &timeout);
    if (result < 0 && errno == EINTR) continue;
    return result;
  }
}

void Fendrel_SetSockOpt(int descriptor, int level, int option) {
  int one = 1;
  if (setsockopt(descriptor, level, option, &one, sizeof one) != 0)
    MESSAGE("simulator FENDREL ERROR:setsockopt(%d, %d, %d) failed\n", descriptor, level, option);
}

int Fendrel_Write(int length, const char* buffer) {
  if (!Ready()) return -1;
  // Tested after Ready, so even an empty transfer makes the connection, and gives -1 when
  // disabled.
  if (length <= 0) return 0;
  if (length > FENDREL_MAX_TRANSFER) length = FENDREL_MAX_TRANSFER;
  // A vanished peer is a write error, never a SIGPIPE.
  const ssize_t written = send(g_fendrel.data, buffer, static_cast<size_t>(length), MSG_NOSIGNAL);
  if (written < 0) {
    MESSAGE("simulator FENDREL GOT A WRITE ERROR %d\n", errno);
    return 0;
  }
  // May be less than the length asked for; the rest is not retried here.
  return static_cast<int>(written);
}

int Fendrel_Read(int length, char* buffer) {
  if (!Ready()) return -1;
  if (length > FENDREL_MAX_TRANSFER) {
    MESSAGE("simulator FENDREL TRUNCATING READ FIXME\n");
    length = FENDREL_MAX_TRANSFER;
  }
  if (length <= 0) return 0;
  // Silent for 5 seconds, then a message and 60 more, so a read can block the caller for about 65
  // seconds before it returns 0.
  if (Fendrel_WaitReadable(g_fendrel.data, 5) <= 0) {
    MESSAGE("waiting for input from fendrel on %d\n", g_fendrel.data);
    if (Fendrel_WaitReadable(g_fendrel.data, 60) <= 0) {
      MESSAGE("no input from fendrel on %d\n", g_fendrel.data);
      return 0;
    }
  }
  const ssize_t got = recv(g_fendrel.data, buffer, static_cast<size_t>(length), 0);
  if (got < 0) {
    MESSAGE("simulator FENDREL GOT A READ ERROR %d\n", errno);
    return 0;
  }
  // A connection closed by the peer also gives 0 here, the same result as a timeout.
  return static_cast<int>(got);
}

void Fendrel_Reset() {
  if (g_fendrel.data >= 0) close(g_fendrel.data);
  if (g_fendrel.listener >= 0) close(g_fendrel.listener);
  // The chosen port outlives the reset; the descriptors are closed first because the assignment
  // overwrites them with -1.
  const int32_t port = g_fendrel.port;
  g_fendrel = FendrelState{};
  g_fendrel.port = port;
}
