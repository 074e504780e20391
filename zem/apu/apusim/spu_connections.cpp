// Producer and consumer connections over Unix-domain stream sockets. A
// producer connects to a listening path and sends; a consumer listens on
// its path and receives from the peer that connects. Every socket is
// non-blocking, so no transfer ever waits inside the simulator.
#include "zem/apu/apusim/spu_connections.h"

#include <fcntl.h>
#include <sys/select.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>

namespace {

// Both values double as indices into g_lists and g_current, so a type has to pass ValidType before
// it reaches either array.
constexpr int kProducer = 0;
constexpr int kConsumer = 1;

// One open connection and its list links. socket is a producer's connected stream or a consumer's
// listening socket; peer is the stream a consumer accepted, -1 while there is none, and stays -1
// for a producer.
struct Conn {
  char name[256];
  int socket;
  int peer;
  Conn* previous;
  Conn* next;
};

// List heads, newest connection first.
Conn* g_lists[2] = {nullptr, nullptr};
// Either null or a node still in the list of the same type; closeConnection and
// Connection_SetCurrent keep this true.
Conn* g_current[2] = {nullptr, nullptr};

bool ValidType(int type) { return type == kProducer || type == kConsumer; }

// The type must be valid already. Producers and consumers are searched apart, so one name may be
// open once as each.
Conn* Find(const char* name, int type) {
  for (Conn* c = g_lists[type]; c; c = c->next)
    if (!std::strcmp(c->name, name)) return c;
  return nullptr;
}

void Fail(const char* step, int error) { std::fprintf(stderr, "%s: %s\n", step, std::strerror(error)); }

// Removes what is at the path only when it is a socket (never a regular
// file, never through a symbolic link).
void RemoveSocketFile(const char* path) {
  struct stat st;
  if (::lstat(path, &st) == 0 && S_ISSOCK(st.st_mode)) ::unlink(path);
}

// False when the path and its terminating zero do not fit: a sun_path of 108 bytes takes at most
// 107 characters.
bool Address(const char* path, sockaddr_un* addr) {
  std::memset(addr, 0, sizeof *addr);
  addr->sun_family = AF_UNIX;
  if (std::strlen(path) >= sizeof addr->sun_path) return false;
  std::strcpy(addr->sun_path, path);
  return true;
}

// A failure is reported but does not undo the open. On a listening socket this flag is what makes
// accept4 in receiveData return at once.
void NonBlocking(int fd, const char* step) {
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags < 0 || ::fcntl(fd, F_SETFL, flags | O_NONBLOCK) < 0) Fail(step, errno);
}

// Connects while the socket still blocks, so the outcome is known here, and switches it to
// non-blocking afterwards. A consumer must already be listening at the path. On false the socket
// is closed and the caller still owns c.
bool OpenProducer(Conn* c) {
  sockaddr_un addr;
  c->socket = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (c->socket < 0) {
    Fail("openConnection: producer socket", errno);
    return false;
  }
  int error = 0;
  if (!Address(c->name, &addr)) error = ENAMETOOLONG;
  else if (::connect(c->socket, reinterpret_cast<sockaddr*>(&addr), sizeof addr) < 0) error = errno;
  if (error) {
    Fail("openConnection: producer connect", error);
    ::close(c->socket);
    return false;
  }
  NonBlocking(c->socket, "openConnection: producer fcntl");
  return true;
}

// The order matters: a socket file left at the path would make bind fail, so it goes first. Any
// other kind of file stays there, and bind then reports the error.
bool OpenConsumer(Conn* c) {
  sockaddr_un addr;
  c->socket = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (c->socket < 0) {
    Fail("openConnection: consumer socket", errno);
    return false;
  }
  int error = 0;
  if (!Address(c->name, &addr)) {
    error = ENAMETOOLONG;
  } else {
    RemoveSocketFile(c->name);
    // Only the user may connect.
    const mode_t mask = ::umask(077);
    // bind creates the file with mode 0777 less the mask: 0777 & ~077 = 0700. The mask belongs to
    // the whole process, so it is put back straight after.
    if (::bind(c->socket, reinterpret_cast<sockaddr*>(&addr), sizeof addr) < 0) error = errno;
    ::umask(mask);
  }
  if (error) {
    Fail("openConnection: consumer bind", error);
    ::close(c->socket);
    return false;
  }
  NonBlocking(c->socket, "openConnection: consumer fcntl");
  if (::listen(c->socket, 5) < 0) {
    Fail("openConnection: consumer listen", errno);
    ::close(c->socket);
    // Closing a bound socket leaves its file behind, so it is removed separately.
    RemoveSocketFile(c->name);
    return false;
  }
  return true;
}

}  // namespace

int openConnection(const char* name, int type) {
  if (!ValidType(type)) {
    std::fprintf(stderr, "openConnection: Invalid connection type %d\n", type);
    return -1;
  }
  if (Find(name, type)) {
    std::fprintf(stderr, "openConnection: connection being opened (%s, %d) already exists.\n", name, type);
    return -1;
  }
  Conn* c = new (std::nothrow) Conn{};
  if (!c) {
    std::fprintf(stderr, "openConnection: failed to allocate connection structure.\n");
    return -1;
  }
  std::snprintf(c->name, sizeof c->name, "%s", name);
  // Zero is a valid descriptor, so the zeroed peer must become -1 before anything tests it.
  c->peer = -1;
  if (!(type == kProducer ? OpenProducer(c) : OpenConsumer(c))) {
    delete c;
    return -1;
  }
  // Linked only after the open succeeded, so the lists hold no half-open node. The new connection
  // also becomes the current one.
  c->next = g_lists[type];
  if (c->next) c->next->previous = c;
  g_lists[type] = c;
  g_current[type] = c;
  return 0;
}

// A failed selection leaves the current connection as it was.
int selectConnection(const char* name, int type) {
  if (!ValidType(type)) {
    std::fprintf(stderr, "selectConnection: Invalid connection type %d\n", type);
    return -1;
  }
  Conn* c = Find(name, type);
  if (!c) {
    std::fprintf(stderr, "selectConnection: connection being selected (%s, %d) does not exists.\n", name, type);
    return -1;
  }
  g_current[type] = c;
  return 0;
}

// Errors from close are only reported: the node is unlinked and freed regardless, and the result
// is 0.
int closeConnection(const char* name, int type) {
  if (!ValidType(type)) {
    std::fprintf(stderr, "closeConnection: Invalid connection type %d\n", type);
    return -1;
  }
  Conn* c = Find(name, type);
  if (!c) {
    std::fprintf(stderr, "closeConnection: connection being closed (%s, %d) does not exists.\n", name, type);
    return -1;
  }
  if (type == kProducer) {
    if (::close(c->socket) < 0) Fail("closeConnection: producer socket", errno);
  } else {
    if (c->peer >= 0 && ::close(c->peer) < 0) Fail("closeConnection: consumer socket pair", errno);
    if (::close(c->socket) < 0) Fail("closeConnection: consumer socket", errno);
    RemoveSocketFile(c->name);
  }
  if (c->previous) c->previous->next = c->next;
  else g_lists[type] = c->next;
  if (c->next) c->next->previous = c->previous;
  // No other connection takes over; transfers of this type return -1 until one is opened or
  // selected.
  if (g_current[type] == c) g_current[type] = nullptr;
  delete c;
  return 0;
}

int sendData(const uint8_t* buffer, int length) {
  Conn* c = g_current[kProducer];
  if (!c) {
    std::fprintf(stderr, "sendData: No producer connection current.\n");
    return -1;
  }
  // MSG_NOSIGNAL turns a vanished peer into an EPIPE error instead of a SIGPIPE that would end the
  // process. Fewer bytes than asked may go out.
  const ssize_t n = ::send(c->socket, buffer, static_cast<size_t>(length), MSG_NOSIGNAL | MSG_DONTWAIT);
  if (n < 0) {
    if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) return 0;
    Fail("sendData", errno);
    return -1;
  }
  return static_cast<int>(n);
}

int receiveData(uint8_t* buffer, int length) {
  Conn* c = g_current[kConsumer];
  if (!c) {
    std::fprintf(stderr, "receiveData: No consumer consumer connection.\n");
    return -1;
  }
  for (;;) {
    // The peer is accepted on the first receive after it connects, not when the connection is
    // opened.
    if (c->peer < 0) {
      c->peer = ::accept4(c->socket, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
      if (c->peer < 0) {
        if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) return 0;
        Fail("receiveData: accept", errno);
        return -1;
      }
    }
    // A zero-length recv returns 0, which the code below would take for a closed peer.
    if (length <= 0) return 0;
    const ssize_t n = ::recv(c->peer, buffer, static_cast<size_t>(length), MSG_DONTWAIT);
    if (n > 0) return static_cast<int>(n);
    if (n == 0) {
      // The peer closed: wait for the next one.
      ::close(c->peer);
      c->peer = -1;
      continue;
    }
    if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) return 0;
    Fail("receiveData", errno);
    return -1;
  }
}

int selectData(int type) {
  if (!ValidType(type)) {
    std::fprintf(stderr, "selectData: Invalid connection type %d\n", type);
    return -1;
  }
  Conn* c = g_current[type];
  if (!c) return 0;
  // Without a peer the listening socket is watched; it turns readable when someone waits to be
  // accepted.
  const int fd = type == kConsumer && c->peer >= 0 ? c->peer : c->socket;
  // FD_SET on a descriptor this large would write outside the set.
  if (fd >= FD_SETSIZE) return 0;
  fd_set set;
  FD_ZERO(&set);
  FD_SET(fd, &set);
  timeval zero{0, 0};
  return type == kProducer ? ::select(fd + 1, nullptr, &set, nullptr, &zero)
                           : ::select(fd + 1, &set, nullptr, nullptr, &zero);
}

// Returns only when everything is sent or a send fails; -1 then hides how many bytes already went
// out.
int sendDataBlock(const uint8_t* buffer, int length) {
  int done = 0;
  while (done < length) {
    const int n = sendData(buffer + done, length - done);
    if (n < 0) return -1;
    done += n;
    if (done < length) ::usleep(100000);
  }
  return done;
}

// A peer closing midway does not end the block: receiveData accepts the next one, whose bytes
// continue the same buffer.
int receiveDataBlock(uint8_t* buffer, int length) {
  int done = 0;
  while (done < length) {
    const int n = receiveData(buffer + done, length - done);
    if (n < 0) return -1;
    done += n;
    if (done < length) ::usleep(100000);
  }
  return done;
}

namespace {
// A saved pair may name a connection that was closed since: only a
// connection still in its list becomes current.
Conn* Listed(uint64_t value, int type) {
  // The value is compared as a number and not dereferenced, since its Conn may be deleted. Zero
  // matches nothing and gives null.
  for (Conn* c = g_lists[type]; c; c = c->next)
    if (reinterpret_cast<uintptr_t>(c) == value) return c;
  return nullptr;
}
}  // namespace

void Connection_SetCurrent(uint64_t producer, uint64_t consumer) {
  g_current[kProducer] = Listed(producer, kProducer);
  g_current[kConsumer] = Listed(consumer, kConsumer);
}

// The numbers are addresses in this process, with 0 for no current connection, and mean nothing in
// another run.
void Connection_GetCurrent(uint64_t* producer, uint64_t* consumer) {
  *producer = reinterpret_cast<uintptr_t>(g_current[kProducer]);
  *consumer = reinterpret_cast<uintptr_t>(g_current[kConsumer]);
}
