// The host network interface, its commands and its three back ends.
#include "common/emac/net_iface.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <linux/if.h>
#include <linux/if_tun.h>
#include <netdb.h>
#include <sys/ioctl.h>
#include <sys/select.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <tcl.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>
#include <string>
#include <thread>

#include "common/tcl/core/sim_cmd_table.h"
#include "common/utils/sim_error.h"
#include "common/utils/tracked_alloc.h"

namespace {

// Connects two byte FIFOs to the host through a file pair, a UDP socket or a TAP device. A back
// end's New installs its record and function pointers with SetBackEnd, Connect opens the
// descriptors, and Receive and Transmit then move bytes between them and the FIFOs. Readiness is
// polled with a zero timeout, so those two normally return 0 when nothing can move, while Send and
// the echo command wait through Drain. Disconnect empties the FIFOs, and Shutdown also frees the
// back end, so another can be installed.
bool Ready(int descriptor, bool for_write, const char* who) {
  if (descriptor < 0) return false;
  for (;;) {
    // select overwrites the set, so it is rebuilt on each pass after an interruption.
    fd_set set;
    FD_ZERO(&set);
    FD_SET(descriptor, &set);
    timeval zero{0, 0};
    const int n = select(descriptor + 1, for_write ? nullptr : &set, for_write ? &set : nullptr, nullptr, &zero);
    if (n >= 0) return n > 0;
    if (errno == EINTR) continue;
    FATAL_ERROR(__FILE__, __LINE__, "%s -- select() failed: %s", who, std::strerror(errno));
    return false;
  }
}

// read() or write() repeated while interrupted; 0 bytes after any other
// failure, which is fatal.
template <typename Call>
int Retry(Call call, const char* text) {
  for (;;) {
    const ssize_t n = call();
    if (n >= 0) return static_cast<int>(n);
    if (errno == EINTR) continue;
    // A descriptor that has nothing to give or take right now is not a failure; the caller sees 0
    // bytes and may try again.
    if (errno == EAGAIN || errno == EWOULDBLOCK) return 0;
    FATAL_ERROR(__FILE__, __LINE__, text, std::strerror(errno));
    return 0;
  }
}

// --- File_IFace.

int FileOpen(void*, const char* path, int descriptors[2]) {
  const int in = open(path, O_RDONLY | O_CLOEXEC);
  if (in < 0) {
    WARNING(2, "File_IFace::Open -- Could not open '%s' for reading (error:%s)", path, std::strerror(errno));
    return 0;
  }
  // Input and output are separate files: "cap.bin" is read and "cap.bin.out" receives what is
  // transmitted.
  const std::string out_path = std::string(path) + ".out";
  // Never through a planted link, never into anything but a regular file;
  // a capture only its owner can read and write. A reconnect starts the
  // output afresh.
  int out = open(out_path.c_str(), O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK, 0600);
  struct stat st{};
  // Checked on the open descriptor, so the answer concerns the very file that will be written.
  // errno is set because fstat may have succeeded, and the warning below prints a reason.
  if (out >= 0 && (fstat(out, &st) != 0 || !S_ISREG(st.st_mode))) {
    close(out);
    out = -1;
    errno = EINVAL;
  }
  // Truncation waits until the file is known to be regular, which O_TRUNC in open would not.
  // O_NONBLOCK kept the open from waiting on something like a pipe, and is cleared now for
  // ordinary writes.
  if (out >= 0 && (ftruncate(out, 0) != 0 || fcntl(out, F_SETFL, 0) != 0)) {
    close(out);
    out = -1;
  }
  if (out < 0) {
    WARNING(2, "File_IFace::Open -- Could not open '%s' for writing (error:%s)", out_path.c_str(),
            std::strerror(errno));
    // Both files or neither: the input is closed again so a failed open leaves no descriptor
    // behind.
    close(in);
    return 0;
  }
  descriptors[0] = in;
  descriptors[1] = out;
  return 1;
}
// At the end of the file read gives 0, which Receive reports as no bytes; the connection stays
// open.
int FileRead(void*, int descriptor, uint8_t* buffer, uint32_t count) {
  return Retry([&] { return read(descriptor, buffer, count); }, "File_IFace::Read -- read() failed: %s");
}
int FileWrite(void*, int descriptor, const uint8_t* buffer, uint32_t count) {
  return Retry([&] { return write(descriptor, buffer, count); }, "File_IFace::Write -- write() failed: %s");
}
// Closes a descriptor shared by both slots just once.
void FileClose(void*, int descriptors[2]) {
  if (descriptors[0] >= 0) close(descriptors[0]);
  if (descriptors[1] >= 0 && descriptors[1] != descriptors[0]) close(descriptors[1]);
}

// --- Sock_IFace.

int SockOpen(void* record, const char* path, int descriptors[2]) {
  // The peer address is kept in the record, since the socket is never connected and each read and
  // write needs it.
  auto* sock = static_cast<Sock_IFace*>(record);
  // The first two pieces between colons, empty pieces skipped.
  std::string host, port;
  const std::string text = path ? path : "";
  for (size_t at = 0; at < text.size() && port.empty();) {
    size_t colon = text.find(':', at);
    if (colon == std::string::npos) colon = text.size();
    // Fills the host first, then the port. "localhost:5000" gives "localhost" and "5000"; in
    // "a::77:x" the empty piece is skipped and the loop ends before "x".
    if (colon > at) (host.empty() ? host : port) = text.substr(at, colon - at);
    at = colon + 1;
  }
  if (host.empty()) {
    WARNING(2, "Sock_IFace::Open -- Could not parse '%s' for hostname", path);
    return 0;
  }
  char* end = nullptr;
  const long number = port.empty() ? 0 : std::strtol(port.c_str(), &end, 10);
  // The empty port is tested first because end is still null in that case. "80x" stops at the x
  // and is refused, as are 0 and 65536.
  if (port.empty() || *end != '\0' || number < 1 || number > 65535) {
    WARNING(2, "Sock_IFace::Open -- Could not parse '%s' for port", path);
    return 0;
  }
  addrinfo hints{};
  // The hints limit the answers to IPv4 datagram addresses, so the first result can be copied as a
  // sockaddr_in. The port is filled in separately below.
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_DGRAM;
  addrinfo* found = nullptr;
  if (getaddrinfo(host.c_str(), nullptr, &hints, &found) != 0 || found == nullptr) {
    WARNING(2, "Sock_IFace::Open -- Unknown host '%s'", host.c_str());
    return 0;
  }
  std::memset(&sock->peer, 0, sizeof sock->peer);
  std::memcpy(&sock->peer, found->ai_addr, sizeof sock->peer);
  freeaddrinfo(found);
  sock->peer.sin_family = AF_INET;
  sock->peer.sin_port = htons(static_cast<uint16_t>(number));
  const int s = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (s < 0) {
    WARNING(2, "Sock_IFace::Open -- Error opening socket '%s': %s", path, std::strerror(errno));
    // Returns 1 although no socket exists; the -1 descriptors are what make Connect treat this as
    // a failure.
    descriptors[0] = descriptors[1] = -1;
    return 1;
  }
  // A loopback peer: nothing off the host reaches the socket.
  if ((ntohl(sock->peer.sin_addr.s_addr) >> 24) == 127) {
    sockaddr_in local{};
    // The port stays 0, so the system chooses a free one. A failed bind is only warned about, and
    // the socket is used without it.
    local.sin_family = AF_INET;
    local.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (bind(s, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0)
      WARNING(2, "Sock_IFace::Open -- Could not bind '%s' to loopback: %s", path, std::strerror(errno));
  }
  // One socket serves both directions, which is why SockClose closes a single slot.
  descriptors[0] = descriptors[1] = s;
  return 1;
}
int SockRead(void* record, int descriptor, uint8_t* buffer, uint32_t count) {
  auto* sock = static_cast<Sock_IFace*>(record);
  // Starts zeroed, so when no datagram arrives the family does not match the peer and the result
  // is 0 as well.
  sockaddr_in from{};
  socklen_t length = sizeof from;
  const int n = Retry(
      [&] {
        // recvfrom changes the length, so it is set again for every retry.
        length = sizeof from;
        // MSG_DONTWAIT matters even after select reported data: the system may still drop the
        // datagram, and a plain call would then block.
        return recvfrom(descriptor, buffer, count, MSG_DONTWAIT, reinterpret_cast<sockaddr*>(&from), &length);
      },
      "Sock_IFace::Read -- recvfrom() failed: %s");
  // The socket accepts datagrams from other senders too. One whose address or port differs from
  // the peer is taken off the socket but reported as 0 bytes, so it never counts as received.
  if (from.sin_family != sock->peer.sin_family || from.sin_addr.s_addr != sock->peer.sin_addr.s_addr ||
      from.sin_port != sock->peer.sin_port)
    return 0;
  return n;
}
// Each call sends one datagram, so what Transmit passes, the whole content of the transmit FIFO,
// travels together.
int SockWrite(void* record, int descriptor, const uint8_t* buffer, uint32_t count) {
  auto* sock = static_cast<Sock_IFace*>(record);
  return Retry(
      [&] {
        return sendto(descriptor, buffer, count, MSG_NOSIGNAL, reinterpret_cast<sockaddr*>(&sock->peer),
                      sizeof sock->peer);
      },
      "Sock_IFace::Write -- sendto() failed: %s");
}
void SockClose(void*, int descriptors[2]) {
  if (descriptors[0] < 0) return;
  // A datagram socket without a connected peer normally answers ENOTCONN, so that result is
  // expected and ignored.
  if (shutdown(descriptors[0], SHUT_RDWR) != 0 && errno != ENOTCONN)
    FATAL_ERROR(__FILE__, __LINE__, "Sock_IFace::Close -- shutdown() failed: %s", std::strerror(errno));
  close(descriptors[0]);
}

// --- TUN_IFace.

int TunOpen(void*, const char* path, int descriptors[2]) {
  const int fd = open(path, O_RDWR | O_CLOEXEC);
  if (fd < 0) {
    WARNING(2, "TUN_IFace::Open -- Could not open '%s' for reading (error:%s)", path, std::strerror(errno));
    return 0;
  }
  ifreq request{};
  const char* slash = std::strrchr(path, '/');
  // The last part of the path doubles as the interface name: "/dev/net/tap0" asks for "tap0".
  // Names are cut to fit IFNAMSIZ, including the NUL.
  std::snprintf(request.ifr_name, IFNAMSIZ, "%s", slash ? slash + 1 : path);
  // IFF_TAP carries whole Ethernet frames, and IFF_NO_PI leaves out the packet information header,
  // so the FIFOs hold frame bytes alone.
  request.ifr_flags = IFF_TAP | IFF_NO_PI;
  if (ioctl(fd, TUNSETIFF, &request) != 0) {
    WARNING(2, "TUN_IFace::Open -- Could not set IFF for '%s' (error:%s)", path, std::strerror(errno));
    close(fd);
    return 0;
  }
  // With O_NONBLOCK a read or write that cannot proceed returns EAGAIN, which Retry turns into 0
  // bytes.
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
  descriptors[0] = descriptors[1] = fd;
  return 1;
}
int TunRead(void*, int descriptor, uint8_t* buffer, uint32_t count) {
  return Retry([&] { return read(descriptor, buffer, count); }, "TUN_IFace::Read -- read() failed: %s");
}
// A TAP device takes each write as one frame, so the bytes queued at the time of a Transmit go out
// as a single frame.
int TunWrite(void*, int descriptor, const uint8_t* buffer, uint32_t count) {
  return Retry([&] { return write(descriptor, buffer, count); }, "TUN_IFace::Write -- write() failed: %s");
}
void TunClose(void*, int descriptors[2]) {
  if (descriptors[0] >= 0) close(descriptors[0]);
}

// Serves all three back ends, as each record is one allocation with nothing else to free.
void FreeRecord(void* record) { Tracked_Free(record, __FILE__, __LINE__); }

// Transmits until the FIFO is empty; a host side that takes nothing for
// the patience drops the rest. False when bytes were dropped.
bool Drain(Net_IFace* iface, std::string* lines) {
  // Any progress restarts the clock, so the patience limits a stall and not the whole transfer.
  // The steady clock is unaffected by changes to the system time.
  auto last = std::chrono::steady_clock::now();
  while (!iface->tx_fifo.IsEmpty()) {
    const uint32_t n = iface->Transmit();
    if (lines) {
      char text[320];
      std::snprintf(text, sizeof text, "\nNet_IFace[%s] transmit %d bytes", iface->path, static_cast<int>(n));
      *lines += text;
    }
    if (n > 0) {
      last = std::chrono::steady_clock::now();
      continue;
    }
    if (std::chrono::steady_clock::now() - last > std::chrono::milliseconds(NET_IFACE_WRITE_PATIENCE_MS)) {
      WARNING(2, "Net_IFace[%s] -- host side takes no bytes, dropping %u", iface->path, iface->tx_fifo.used);
      // Emptying the FIFO lets later sends start afresh instead of waiting on the same bytes
      // again.
      iface->tx_fifo.Reset();
      return false;
    }
    // A failed Transmit returns at once, so the short sleep keeps the wait from spinning.
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

// --- Commands.

Net_IFace* Of(void* extra) { return static_cast<Net_IFace*>(extra); }

// Returns 1, the value of TCL_ERROR, so a command can return this call directly.
int NotStarted(Tcl_Interp* interp, const char* word) {
  SimCmd_AppendResult(interp, "%s: net not started", word);
  return 1;
}

// Installs a back end but opens nothing; "connect" does that with a path.
int TCL_Start(SimCmdSelection*, void* extra, Tcl_Interp* interp, int argc, const char* argv[]) {
  Net_IFace* iface = Of(extra);
  if (argc < 2) {
    SimCmd_AppendResult(interp, "usage: %s <type:file|sock|loop|tun>", argv[0]);
    return 1;
  }
  // Runs before the type is examined, because SetBackEnd does not release an earlier record. An
  // unknown type therefore leaves the interface stopped.
  iface->Shutdown();
  if (strcasecmp(argv[1], "file") == 0) {
    File_IFace::New(iface);
  } else if (strcasecmp(argv[1], "sock") == 0) {
    Sock_IFace::New(iface);
  } else if (strcasecmp(argv[1], "tun") == 0) {
    TUN_IFace::New(iface);
  } else {
    SimCmd_AppendResult(interp, "%s: unknown net type '%s'", argv[0], argv[1]);
    return 1;
  }
  return 0;
}

// Works in any state, since Shutdown returns at once when nothing was started.
int TCL_Stop(SimCmdSelection*, void* extra, Tcl_Interp*, int, const char*[]) {
  Of(extra)->Shutdown();
  return 0;
}

int TCL_Connect(SimCmdSelection*, void* extra, Tcl_Interp* interp, int argc, const char* argv[]) {
  Net_IFace* iface = Of(extra);
  if (argc < 2) {
    SimCmd_AppendResult(interp, "usage: %s <path>", argv[0]);
    return 1;
  }
  if (!iface->IsStarted()) return NotStarted(interp, argv[0]);
  // Connect drops the current connection before it tries the new path, so after this error the
  // interface is disconnected.
  if (!iface->Connect(argv[1])) {
    SimCmd_AppendResult(interp, "%s: failed to connect using path '%s'", argv[0], argv[1]);
    return 1;
  }
  return 0;
}

int TCL_Disconnect(SimCmdSelection*, void* extra, Tcl_Interp* interp, int, const char* argv[]) {
  Net_IFace* iface = Of(extra);
  if (!iface->IsStarted()) return NotStarted(interp, argv[0]);
  iface->Disconnect();
  return 0;
}

// Makes one attempt and reports its size; "0 bytes" covers no data, a full FIFO and no connection
// alike.
int TCL_Receive(SimCmdSelection*, void* extra, Tcl_Interp* interp, int, const char* argv[]) {
  Net_IFace* iface = Of(extra);
  if (!iface->IsStarted()) return NotStarted(interp, argv[0]);
  SimCmd_AppendResult(interp, "%d bytes", static_cast<int>(iface->Receive()));
  return 0;
}

int TCL_Transmit(SimCmdSelection*, void* extra, Tcl_Interp* interp, int, const char* argv[]) {
  Net_IFace* iface = Of(extra);
  if (!iface->IsStarted()) return NotStarted(interp, argv[0]);
  SimCmd_AppendResult(interp, "%d bytes", static_cast<int>(iface->Transmit()));
  return 0;
}

// Sends received bytes back until no more arrive. If 100 bytes come in, they pass to the transmit
// FIFO and go out, the next receive finds 0 and the loop ends. The log is collected in one string
// and returned at the end.
int TCL_Echo(SimCmdSelection*, void* extra, Tcl_Interp* interp, int, const char* argv[]) {
  Net_IFace* iface = Of(extra);
  if (!iface->IsStarted()) return NotStarted(interp, argv[0]);
  std::string out;
  char text[320];
  std::snprintf(text, sizeof text, "Net_IFace[%s] receive %d bytes", iface->path, static_cast<int>(iface->Receive()));
  out += text;
  bool flowing = true;
  while (flowing && !iface->rx_fifo.IsEmpty()) {
    // Moves only what the transmit FIFO has room for; the rest waits in the receive FIFO for the
    // next pass.
    Net_FIFO::Transfer(&iface->rx_fifo, &iface->tx_fifo);
    std::snprintf(text, sizeof text, "\nNet_IFace[%s] transmit %d bytes", iface->path,
                  static_cast<int>(iface->Transmit()));
    out += text;
    std::snprintf(text, sizeof text, "\nNet_IFace[%s] receive %d bytes", iface->path,
                  static_cast<int>(iface->Receive()));
    out += text;
    // A transmit FIFO the host side no longer drains ends the echo.
    if (iface->tx_fifo.IsFull()) flowing = Drain(iface, &out);
  }
  // Sends what a not yet full transmit FIFO still holds. After a failed drain in the loop the FIFO
  // is already empty, and this returns at once.
  Drain(iface, &out);
  SimCmd_AppendResult(interp, "%s", out.c_str());
  return 0;
}

// Reports one of three states: not started, connected or disconnected. The readable and writable
// words come from a fresh poll of the descriptors, not from the FIFO counts.
int TCL_NetDisplay(SimCmdSelection*, void* extra, Tcl_Interp* interp, int, const char*[]) {
  Net_IFace* iface = Of(extra);
  if (!iface->IsStarted()) {
    SimCmd_AppendResult(interp, "not started");
  } else if (iface->IsConnected()) {
    SimCmd_AppendResult(interp,
                        "type %s connected {path \"%s\" readable %s writable %s rx_fifo {size %d used %d free %d} "
                        "tx_fifo {size %d used %d free %d}}",
                        iface->type, iface->connection ? iface->connection : "",
                        iface->Is_Readable() ? "ok" : "empty", iface->Is_Writable() ? "ok" : "full",
                        static_cast<int>(iface->rx_fifo.size), static_cast<int>(iface->rx_fifo.used),
                        static_cast<int>(iface->rx_fifo.free), static_cast<int>(iface->tx_fifo.size),
                        static_cast<int>(iface->tx_fifo.used), static_cast<int>(iface->tx_fifo.free));
  } else {
    SimCmd_AppendResult(interp, "type %s disconnected {rx_fifo {size %d} tx_fifo {size %d}}", iface->type,
                        static_cast<int>(iface->rx_fifo.size), static_cast<int>(iface->tx_fifo.size));
  }
  return 0;
}

}  // namespace

// Creates an interface with its FIFOs ready but no back end. It returns null if the allocation
// fails, and Delete releases the result.
Net_IFace* Net_IFace::New(const char* parent_path, const char* name, ConfigObject* config) {
  auto* iface = static_cast<Net_IFace*>(Tracked_Calloc(sizeof(Net_IFace), sizeof(Net_IFace), "Net_IFace", __FILE__, __LINE__));
  if (iface == nullptr) return nullptr;
  std::snprintf(iface->name, sizeof iface->name, "%s", name ? name : "");
  iface->path = parent_path && parent_path[0] ? Tracked_StrJoin(parent_path, iface->name, '/', __FILE__, __LINE__)
                                              : Tracked_Strdup(iface->name, __FILE__, __LINE__);
  // The zeroed memory would otherwise name descriptor 0, a real one, so -1 marks both as closed.
  iface->descriptors[0] = iface->descriptors[1] = -1;
  // The FIFOs get the parent's path, not the interface's, so their "size" settings are looked up
  // beside the interface: under "chip", at "chip/rx_fifo".
  iface->rx_fifo.Init(parent_path, "rx", config);
  iface->tx_fifo.Init(parent_path, "tx", config);
  return iface;
}

// Takes over the record, which Shutdown later passes to delete_fn. An earlier record is
// overwritten without being released, so Shutdown comes first. Inside Net_IFace the names open,
// read, write and close mean these pointers and not the system calls.
void Net_IFace::SetBackEnd(const char* type_text, void* record, NetOpenFn open_fn, NetReadFn read_fn,
                           NetWriteFn write_fn, NetCloseFn close_fn, NetDeleteFn delete_fn) {
  type = type_text;
  back_end = record;
  open = open_fn;
  read = read_fn;
  write = write_fn;
  close = close_fn;
  remove = delete_fn;
}

bool Net_IFace::Is_Readable() const { return Ready(descriptors[0], false, "Net_IFace::Is_Readable"); }
bool Net_IFace::Is_Writable() const { return Ready(descriptors[1], true, "Net_IFace::Is_Writable"); }

// Ends any current connection, then opens the new one. It needs a started back end and returns
// true only with both descriptors in place.
bool Net_IFace::Connect(const char* connect_path) {
  Disconnect();
  if (!IsStarted() || connect_path == nullptr) return false;
  connection = Tracked_Strdup(connect_path, __FILE__, __LINE__);
  int pair[2] = {-1, -1};
  // The descriptors are taken over only if the back end reports success and both are valid, as
  // SockOpen can return 1 with -1 in the pair.
  if (open(back_end, connect_path, pair) && pair[0] >= 0 && pair[1] >= 0) {
    descriptors[0] = pair[0];
    descriptors[1] = pair[1];
  }
  if (!IsConnected()) {
    Tracked_Free(connection, __FILE__, __LINE__);
    connection = nullptr;
  }
  return IsConnected();
}

// Bytes still queued in either FIFO are discarded, so a new connection never carries data from the
// old one. Without a connection it changes nothing.
void Net_IFace::Disconnect() {
  if (!IsConnected()) return;
  // The back end needs the real descriptors, so they are set to -1 after this call.
  if (close) close(back_end, descriptors);
  descriptors[0] = descriptors[1] = -1;
  Tracked_Free(connection, __FILE__, __LINE__);
  connection = nullptr;
  rx_fifo.Reset();
  tx_fifo.Reset();
}

void Net_IFace::Shutdown() {
  if (!IsStarted()) return;
  // Has to precede the release of the record, since closing passes back_end to the back end's
  // close function.
  Disconnect();
  if (remove) remove(back_end);
  back_end = nullptr;
  open = nullptr;
  read = nullptr;
  write = nullptr;
  close = nullptr;
  remove = nullptr;
}

// Makes at most one read and places the bytes directly in the FIFO's free space. It returns 0 if
// there is no room or nothing to read.
uint32_t Net_IFace::Receive() {
  if (!IsStarted() || rx_fifo.IsFull() || !Is_Readable()) return 0;
  // The free count bounds the read, so the Advance that follows cannot exceed it. The full test
  // above also avoids a read of 0 bytes.
  const int n = read(back_end, descriptors[0], rx_fifo.write, rx_fifo.free);
  if (n <= 0) return 0;
  rx_fifo.Advance(static_cast<uint32_t>(n));
  return static_cast<uint32_t>(n);
}

// Makes at most one write, offering everything queued.
uint32_t Net_IFace::Transmit() {
  if (!IsStarted() || tx_fifo.IsEmpty() || !Is_Writable()) return 0;
  const int n = write(back_end, descriptors[1], tx_fifo.buffer, tx_fifo.used);
  if (n <= 0) return 0;
  // Removes just the part the host took. If 60 of 100 bytes were written, the other 40 move to the
  // front for the next call.
  tx_fifo.Consume(static_cast<uint32_t>(n));
  return static_cast<uint32_t>(n);
}

// Blocks the caller until the bytes are out or the host side has stalled past the patience. The
// result counts bytes queued, which can include some that Drain then dropped.
uint32_t Net_IFace::Send(const uint8_t* bytes, uint32_t count) {
  if (!IsConnected()) {
    WARNING(2, "Net_IFace[%s] -- not connected, %u bytes not sent", path, count);
    return 0;
  }
  uint32_t queued = 0;
  while (queued < count) {
    // Data larger than the FIFO goes in pieces: with an empty 4096-byte FIFO and 10000 bytes, the
    // first pass queues 4096 and the next continues from there.
    queued += tx_fifo.Put(bytes + queued, count - queued);
    Transmit();
    // Waits only when the FIFO is still full after a Transmit, since the next Put could then add
    // nothing.
    if (tx_fifo.IsFull() && !Drain(this, nullptr)) return queued;
  }
  Drain(this, nullptr);
  return queued;
}

// The commands keep this pointer, so the interface must stay in place while the table is in use.
SimCmdTable* Net_IFace::CmdTable(SimCmdTable* parent) {
  SimCmdTable* table = Init_SimCmdTable(name);
  Add_SimCmdTableCmdArg(table, "start", TCL_Start, "TCL_Start", this, -1, SIMCMD_REVEALED, nullptr);
  Add_SimCmdTableCmdArg(table, "stop", TCL_Stop, "TCL_Stop", this, -1, SIMCMD_REVEALED, nullptr);
  Add_SimCmdTableCmdArg(table, "connect", TCL_Connect, "TCL_Connect", this, -1, SIMCMD_REVEALED, nullptr);
  Add_SimCmdTableCmdArg(table, "disconnect", TCL_Disconnect, "TCL_Disconnect", this, -1, SIMCMD_REVEALED, nullptr);
  Add_SimCmdTableCmdArg(table, "receive", TCL_Receive, "TCL_Receive", this, -1, SIMCMD_REVEALED, nullptr);
  Add_SimCmdTableCmdArg(table, "transmit", TCL_Transmit, "TCL_Transmit", this, -1, SIMCMD_REVEALED, nullptr);
  Add_SimCmdTableCmdArg(table, "echo", TCL_Echo, "TCL_Echo", this, -1, SIMCMD_REVEALED, nullptr);
  Add_SimCmdTableCmdArg(table, "display", TCL_NetDisplay, "TCL_Display", this, -1, SIMCMD_REVEALED, nullptr);
  // The FIFO tables hang below the interface's own table, although their configuration paths are
  // beside it.
  rx_fifo.CmdTable(table);
  tx_fifo.CmdTable(table);
  if (parent) Add_SimCmdTableExistingSubTable(parent, name, table, SIMCMD_REVEALED, nullptr);
  return table;
}

void Net_IFace::Delete(Net_IFace* iface) {
  if (iface == nullptr) return;
  // Comes before the FIFOs are destroyed, because disconnecting resets them and needs their
  // buffers and sizes.
  iface->Shutdown();
  iface->rx_fifo.Destroy();
  iface->tx_fifo.Destroy();
  Tracked_Free(iface->path, __FILE__, __LINE__);
  Tracked_Free(iface, __FILE__, __LINE__);
}

// Installs the file back end on a stopped interface. The interface owns the record, so the
// returned pointer is valid until Shutdown.
File_IFace* File_IFace::New(Net_IFace* iface) {
  auto* record = static_cast<File_IFace*>(Tracked_Calloc(sizeof(File_IFace), sizeof(File_IFace), "File_IFace", __FILE__, __LINE__));
  record->iface = iface;
  iface->SetBackEnd("file", record, FileOpen, FileRead, FileWrite, FileClose, FreeRecord);
  return record;
}

// The type shown by "display" is "socket", while the start command takes the word "sock".
// Ownership of the record passes to the interface.
Sock_IFace* Sock_IFace::New(Net_IFace* iface) {
  auto* record = static_cast<Sock_IFace*>(Tracked_Calloc(sizeof(Sock_IFace), sizeof(Sock_IFace), "Sock_IFace", __FILE__, __LINE__));
  record->iface = iface;
  iface->SetBackEnd("socket", record, SockOpen, SockRead, SockWrite, SockClose, FreeRecord);
  return record;
}

// Follows the same pattern as the other two back ends: the device is not opened until Connect
// calls TunOpen.
TUN_IFace* TUN_IFace::New(Net_IFace* iface) {
  auto* record = static_cast<TUN_IFace*>(Tracked_Calloc(sizeof(TUN_IFace), sizeof(TUN_IFace), "TUN_IFace", __FILE__, __LINE__));
  record->iface = iface;
  iface->SetBackEnd("tun", record, TunOpen, TunRead, TunWrite, TunClose, FreeRecord);
  return record;
}
