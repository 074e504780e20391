// Console devices.
#include "common/mmdevice/devices/console.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "common/machines/machine/generic_machine.h"
#include "common/processor/config/config_parse.h"
#include "common/tcl/core/triggers.h"
#include "common/utils/cmdline_options.h"
#include "common/utils/debug_flags.h"
#include "common/utils/sim_error.h"
#include "common/utils/tracked_alloc.h"

namespace {

// Carries a simulated machine's console between the guest and a list of connections: strings,
// files, sockets and programs on a pseudo terminal. Console_Read takes one byte from the first
// connection that has one. Console_Write sends a byte to the output connections, echoes it into
// the simulator's own messages, checks the console triggers and only then moves the column and
// line, so the earlier steps see the position before the byte. The echo gathers a line in a buffer
// that the triggers also search. Failed connections are only marked while the list is walked; dead
// ones are unlinked later, by a lookup or a dump.
inline bool UartDebug() { return DebugFlag_IsOn(DEBUG_UART); }

// The arguments are evaluated only when UART debugging is on, so they must have no side effects
// the code relies on. The do/while makes the macro a single statement, which lets it stand after
// an if without braces.
#define CONSOLE_DEBUG(...)                                            \
  do {                                                                \
    if (UartDebug()) DEBUG_MESSAGE("UART", nullptr, nullptr, __VA_ARGS__); \
  } while (0)

// A byte as the debug lines show it.
const char* CharText(int c, char (&text)[8]) {
  // Control bytes show as a caret and the letter 64 above them: 13 gives ^M and 27 gives ^[. The
  // caller supplies the array, so the result lives only as long as that array.
  if (c < 0) std::snprintf(text, sizeof text, "EOF");
  else if (c < 32) std::snprintf(text, sizeof text, "^%c", c + 64);
  else if (c == 127) std::snprintf(text, sizeof text, "DEL");
  else std::snprintf(text, sizeof text, "%c", c);
  return text;
}

int SetNonBlocking(int fd) {
  // The present flags are read first so that setting O_NONBLOCK keeps the others.
  int flags = fcntl(fd, F_GETFL, 0);
  if (flags < 0) return -1;
  return fcntl(fd, F_SETFL, flags | O_NONBLOCK);
}

// A listen connection counts as a socket because its descriptor is the accepted client, not the
// listening socket.
bool IsSocket(const fd_element_s* conn) { return conn->kind == FDR_SOCKET || conn->kind == FDR_LISTEN; }

// One write attempt; a broken socket peer must not raise SIGPIPE.
ssize_t WriteSome(const fd_element_s* conn, const char* bytes, size_t n) {
  // An interrupted call is repeated here, so callers never see EINTR. A short count or EAGAIN is
  // theirs to handle. MSG_NOSIGNAL works only with send, which in turn works only on sockets,
  // hence the two calls.
  for (;;) {
    ssize_t rc = IsSocket(conn) ? send(conn->fd, bytes, n, MSG_NOSIGNAL) : write(conn->fd, bytes, n);
    if (rc < 0 && errno == EINTR) continue;
    return rc;
  }
}

void WriteError(fd_element_s* conn, int err) {
  WARNING(1, "write error: %d on %s, name=%s info=%s (fd=%d)", err, Console_KindName(conn->kind), conn->name,
          conn->description, conn->fd);
  // A disabled connection is skipped by later reads and writes, so the error is reported once
  // rather than for each byte. It stays in the list and a dump still shows it.
  conn->state = FDS_DISABLE;
}

// Hands what waits for the peer to it, as far as it takes it now.
// false when the connection failed (reported unless quiet).
bool FlushPending(fd_element_s* conn, bool quiet = false) {
  uint32_t done = 0;
  // Stops when the queue is empty or the peer would block. With 10 bytes waiting and a peer that
  // takes 4, done ends at 4, the last 6 move to the front and pending_fill becomes 6.
  while (done < conn->pending_fill) {
    ssize_t rc = WriteSome(conn, conn->pending + done, conn->pending_fill - done);
    if (rc < 0) {
      if (errno == EAGAIN || errno == EWOULDBLOCK) break;
      if (!quiet) WriteError(conn, errno);
      return false;
    }
    done += static_cast<uint32_t>(rc);
  }
  if (done > 0) {
    std::memmove(conn->pending, conn->pending + done, conn->pending_fill - done);
    conn->pending_fill -= done;
  }
  // Only an emptied queue ends the stall, so the next full queue warns again.
  if (conn->pending_fill == 0) conn->dropping = 0;
  return true;
}

// A byte for one output connection. A peer that would block gets the byte
// queued (bounded); a full queue drops it, warning once per stall.
void SendByte(ConsoleDevice* console, fd_element_s* conn, char byte) {
  // Older bytes go first. If some still wait after this, the new byte must join the queue behind
  // them, since a direct write would put it out of order.
  if (conn->pending_fill > 0 && !FlushPending(conn)) return;
  // With nothing queued the byte is written straight away, and the queue is needed only when the
  // peer would block. Queued bytes get another try when the next byte is sent or when the
  // connection is freed.
  if (conn->pending_fill == 0) {
    ssize_t rc = WriteSome(conn, &byte, 1);
    if (rc == 1) return;
    if (rc < 0 && errno != EAGAIN && errno != EWOULDBLOCK) {
      WriteError(conn, errno);
      return;
    }
  }
  // The queue is allocated at the first stall, so a connection that keeps up never has one. If the
  // allocation fails, the byte is dropped as with a full queue.
  if (conn->pending == nullptr)
    conn->pending = static_cast<char*>(
        Tracked_Malloc(CONSOLE_PENDING_LIMIT, 1, "char", __FILE__, __LINE__));
  if (conn->pending != nullptr && conn->pending_fill < CONSOLE_PENDING_LIMIT) {
    conn->pending[conn->pending_fill++] = byte;
    return;
  }
  // The flag holds back further warnings until FlushPending has emptied the queue.
  if (!conn->dropping) {
    WARNING(1, "Console %s: connection %s (%s) is not taking output, dropping it", console->name, conn->name,
            conn->description);
    conn->dropping = 1;
  }
}

void SendToConnections(ConsoleDevice* console, char byte, bool skip_no_forced_cr) {
  for (fd_element_s* conn = console->connections; conn; conn = conn->next) {
    // String connections are skipped because their fd field is a read position, not a descriptor.
    if (!(conn->scope & FDR_SCOPE_OUTPUT) || conn->state != FDS_ENABLE || conn->kind == FDR_STRING) continue;
    // Set for the carriage return that Console_Write adds after a newline; connections marked
    // no_forced_cr get just the bytes the guest wrote.
    if (skip_no_forced_cr && conn->no_forced_cr) continue;
    SendByte(console, conn, byte);
  }
}

void FreeConnection(fd_element_s* conn) {
  CONSOLE_DEBUG("free up console FD: %s (fd=%d)", conn->name, conn->fd);
  // The fd of a string connection counts characters, so closing it would close some unrelated
  // descriptor of the simulator.
  if (conn->kind != FDR_STRING && conn->fd >= 0) {
    // A last chance for what waits; a peer gone by now is no news.
    if (conn->pending_fill > 0 && conn->state == FDS_ENABLE) FlushPending(conn, true);
    close(conn->fd);
  }
  // The pid is -1 for connections without a program. The test matters, because kill with -1 would
  // signal every process the user may signal. The wait reaps the child so that it does not remain
  // a zombie, and is repeated when a signal interrupts it.
  if (conn->child_pid > 0) {
    kill(conn->child_pid, SIGKILL);
    CONSOLE_DEBUG("wait for child %d to die", conn->child_pid);
    while (waitpid(conn->child_pid, nullptr, 0) < 0 && errno == EINTR) {
    }
  }
  // The connection owns its queue and both strings; they go before the block that points to them.
  Tracked_Free(conn->pending, __FILE__, __LINE__);
  Tracked_Free(conn->name, __FILE__, __LINE__);
  Tracked_Free(conn->description, __FILE__, __LINE__);
  Tracked_Free(conn, __FILE__, __LINE__);
}

// Walks by the address of the link rather than by node, so removing the first connection needs no
// special case. Any pointer held to a dead connection is invalid after this.
void PurgeDead(ConsoleDevice* console) {
  fd_element_s** link = &console->connections;
  while (*link) {
    fd_element_s* conn = *link;
    if (conn->state == FDS_DEAD) {
      *link = conn->next;
      // The link already points past the connection, so link itself must not move on: the next
      // round looks at the node that took its place.
      FreeConnection(conn);
    } else {
      link = &conn->next;
    }
  }
}

// Console text goes out through the message core, which never suppresses
// plain output of this kind; long texts go in pieces that fit its buffer.
void PrintText(const char* text, size_t n) {
  constexpr size_t kPiece = MESSAGE_BUFFER_LEN / 2;
  char piece[kPiece + 1];
  while (n > 0) {
    size_t m = n < kPiece ? n : kPiece;
    std::memcpy(piece, text, m);
    piece[m] = '\0';
    // The text goes through "%s" because it holds guest output, where a percent sign must not be
    // taken as a format.
    MESSAGE_ALWAYS("%s", piece);
    text += m;
    n -= m;
  }
}

const char* EchoPrefix(ConsoleDevice* console) {
  const char* extra = (Sim_Globals.console_format & CONSOLE_FORMAT_MCM_NAME) ? console->name : nullptr;
  return Message_Prefix(console->owner, extra);
}

// On failure the old buffer and size stay as they are, and Append notices that there is still no
// room.
void GrowBuffer(ConsoleDevice* console) {
  uint32_t size = console->buffer_size + CONSOLE_BUFFER_STEP;
  // One byte more than the size keeps the line terminated for the triggers.
  char* bigger = static_cast<char*>(Tracked_Realloc(console->buffer, size + 1, 1, "char", __FILE__, __LINE__));
  if (bigger == nullptr) return;
  console->buffer = bigger;
  console->buffer_size = size;
}

void Append(ConsoleDevice* console, char c) {
  // Without a line buffer each character is printed at once.
  if (!console->buffered) {
    PrintText(&c, 1);
    return;
  }
  if (console->buffer_fill >= console->buffer_size) GrowBuffer(console);
  // Still full means that growing failed: the character is left out of the echo and the line so
  // far is kept.
  if (console->buffer_fill >= console->buffer_size) return;
  console->buffer[console->buffer_fill++] = c;
  console->buffer[console->buffer_fill] = '\0';
}

void FlushLine(ConsoleDevice* console) {
  // A new line may fire a trigger again. This comes before the early return, so it also holds for
  // an unbuffered console.
  console->matched = 0;
  if (!console->buffered || (console->buffer_fill == 0 && !console->prefix_pending)) return;
  // The prefix saved at the line's first character is used if there is one. An empty line, a
  // newline at column 0, saved none and gets a fresh one.
  const char* prefix = console->prefix_pending ? console->prefix : EchoPrefix(console);
  PrintText(prefix, std::strlen(prefix));
  PrintText(console->buffer, console->buffer_fill);
  console->buffer_fill = 0;
  if (console->buffer) console->buffer[0] = '\0';
  console->prefix_pending = 0;
}

// Must run before Console_Write updates the column, since column 0 here marks the first character
// of a line. NUL bytes are not echoed, which also keeps the buffer usable as a C string.
void Echo(ConsoleDevice* console, int c) {
  if (!CL_Option_console_window || c == 0) return;
  char text[8];
  CONSOLE_DEBUG("Put_Char_To_Console: %s (column: %d, force %d)", CharText(c, text), console->column,
                console->forced_newline);
  // A carriage return was the last byte echoed. For "ab", CR, "c" the echo ends the line "ab"
  // before the c starts a new one. For CR LF the newline does that itself, so only the flag is
  // cleared and no blank line appears.
  if (console->forced_newline) {
    if (c != '\n') {
      CONSOLE_DEBUG("Put_Char_To_Console: Forced newline");
      Append(console, '\n');
      FlushLine(console);
    }
    console->forced_newline = 0;
  }
  if (c == '\r') {
    CONSOLE_DEBUG("Put_Char_To_Console: Got CR so forcing newline");
    console->forced_newline = 1;
  } else if (c == '\n') {
    // The newline is only stored here; Console_Write flushes the line after the triggers have seen
    // it.
    Append(console, '\n');
    return;
  }
  // A buffered line is printed later, so its prefix is copied now and describes the moment the
  // line began. An unbuffered one prints it right before the first character.
  if (console->column == 0) {
    const char* prefix = EchoPrefix(console);
    if (console->buffered) {
      std::snprintf(console->prefix, sizeof console->prefix, "%s", prefix);
      console->prefix_pending = 1;
    } else {
      PrintText(prefix, std::strlen(prefix));
    }
  }
  if (c > 31) {
    Append(console, static_cast<char>(c));
  } else if (c == '\r') {
    Append(console, '\r');
  } else {
    // Other control bytes become visible text: 27 is echoed as the two characters ^[, so guest
    // escape sequences do not act on the terminal that shows the messages.
    Append(console, '^');
    Append(console, static_cast<char>(c + 64));
  }
}

// Once per line: the first trigger whose string the line holds fires. The
// line is guest text, so it reaches Tcl as an argument of its own, never
// parsed: the procedure gets six (match, the string, linenum, the number,
// line, the line so far).
void CheckTriggers(ConsoleDevice* console) {
  if (console->matched || console->triggers == nullptr || console->buffer == nullptr) return;
  Console_TriggerEntry* entry = Console_Trigger_Find(console->triggers, console->buffer);
  if (entry == nullptr) return;
  // Set before the call, so output that the procedure causes on this same line does not fire a
  // trigger again.
  console->matched = 1;
  // The line count goes up only after this check, so the line being written is one more: during
  // the first line console->line is 0 and the procedure gets 1.
  std::string linenum = std::to_string(static_cast<long long>(console->line + 1));
  Trigger_Call_Args(console->owner, entry->procedure,
                     {"match", entry->string, "linenum", linenum, "line",
                      std::string_view(console->buffer, console->buffer_fill)});
}

}  // namespace

// Whole values are matched here, while the readers and writers test the scope bit by bit.
const char* Console_ScopeName(uint32_t scope) {
  switch (scope) {
    case FDR_SCOPE_INPUT: return "input";
    case FDR_SCOPE_OUTPUT: return "output";
    case FDR_SCOPE_INOUT: return "input+output";
    default: return "unknown scope value";
  }
}

const char* Console_KindName(uint32_t kind) {
  // Indexed by the kind, so the order must follow the FDR_ constants, and the bound below must
  // grow with the table.
  static const char* const kNames[] = {"file", "string", "socket", "listen", "program"};
  return kind < 5 ? kNames[kind] : "unknown FDR value";
}

const char* Console_StateName(uint32_t state) {
  // Indexed by the state; the order must follow the FDS_ constants.
  static const char* const kNames[] = {"ENABLE", "DISABLE", "DEAD"};
  return state < 3 ? kNames[state] : "unknown FDS value";
}

ConsoleDevice* Console_New(const char* name, GenericMachine* owner) {
  // Fields not set here count on zeroed memory: no connections, no triggers, column 0 and
  // unbuffered.
  auto* console = static_cast<ConsoleDevice*>(
      Tracked_Calloc(sizeof(ConsoleDevice), sizeof(ConsoleDevice), "ConsoleDevice", __FILE__, __LINE__));
  if (console == nullptr) return nullptr;
  console->owner = owner;
  console->name = Tracked_Strdup(name ? name : "", __FILE__, __LINE__);
  return console;
}

// Takes over fd only when it succeeds. On a null result the caller still owns the descriptor,
// which is why the creators below close it themselves.
fd_element_s* Console_New_FD(ConsoleDevice* console, const char* name, uint32_t kind, uint32_t scope,
                             const char* description, int fd) {
  if (console == nullptr) {
    FATAL_ERROR(__FILE__, __LINE__, "Console:New_FD Unable to locate console for this machine!");
    return nullptr;
  }
  auto* conn = static_cast<fd_element_s*>(
      Tracked_Calloc(sizeof(fd_element_s), sizeof(fd_element_s), "fd_element_s", __FILE__, __LINE__));
  if (conn == nullptr) return nullptr;
  conn->name = Tracked_Strdup(name ? name : "", __FILE__, __LINE__);
  conn->description = Tracked_Strdup(description ? description : "", __FILE__, __LINE__);
  conn->scope = scope;
  conn->kind = kind;
  conn->state = FDS_ENABLE;
  conn->fd = fd;
  // Console_Create_Program_IO replaces this with the real pid; FreeConnection acts only on a
  // positive one.
  conn->child_pid = -1;
  // A program started later must not hold the connection open: closing it
  // here has to end it for the peer.
  if (kind != FDR_STRING && fd >= 0) fcntl(fd, F_SETFD, fcntl(fd, F_GETFD) | FD_CLOEXEC);
  // New connections go to the end, and the list order is the order in which Console_Read asks them
  // for input.
  fd_element_s** link = &console->connections;
  while (*link) link = &(*link)->next;
  *link = conn;
  CONSOLE_DEBUG("Console New_FD: name=%s info=%s fd=%d", conn->name, conn->description, fd);
  return conn;
}

// The text is kept as the description, and the 0 passed as fd is the position of the first
// character to read.
fd_element_s* Console_CreateString(ConsoleDevice* console, const char* name, const char* text, uint32_t scope) {
  return Console_New_FD(console, name, FDR_STRING, scope, text, 0);
}

fd_element_s* Console_CreateFile(ConsoleDevice* console, const char* name, const char* path, uint32_t scope) {
  // O_NONBLOCK matters for pipes and terminals: neither the open nor a later read may hold up the
  // simulation while the other end is silent.
  int flags = O_NONBLOCK;
  if (scope == FDR_SCOPE_OUTPUT) flags |= O_WRONLY | O_CREAT;
  else if (scope == FDR_SCOPE_INOUT) flags |= O_RDWR | O_CREAT;
  else flags |= O_RDONLY;
  // Readable by others but writable only by the user.
  int fd = path ? open(path, flags, 0644) : -1;
  if (fd < 0) {
    WARNING(1, "can not open %s", path ? path : "(null)");
    return nullptr;
  }
  fd_element_s* conn = Console_New_FD(console, name, FDR_FILE, scope, path, fd);
  if (conn == nullptr) close(fd);
  return conn;
}

fd_element_s* Console_CreateSocket(ConsoleDevice* console, const char* name, const char* host_port,
                                   uint32_t scope) {
  // Split at the last colon: "localhost:0x10" gives host "localhost" and port 16, since strtol
  // with base 0 also accepts hexadecimal.
  const char* colon = host_port ? std::strrchr(host_port, ':') : nullptr;
  if (colon == nullptr) {
    WARNING(1, "no port number give -- domain:port");
    return nullptr;
  }
  std::string host(host_port, static_cast<size_t>(colon - host_port));
  long port = std::strtol(colon + 1, nullptr, 0);
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0) {
    WARNING(1, "socket() to Server failed: %s", std::strerror(errno));
    WARNING(1, "socket failed");
    return nullptr;
  }
  addrinfo hints{};
  // Asking only for AF_INET is what makes the cast of the result to sockaddr_in valid.
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  if (getaddrinfo(host.c_str(), nullptr, &hints, &found) != 0 || found == nullptr) {
    WARNING(1, "gethostbyname failed");
    WARNING(1, "gethostbyname failed for %s", host.c_str());
    close(fd);
    return nullptr;
  }
  // Copied because freeaddrinfo releases the result. The lookup was given no service, so the port
  // is filled in afterwards.
  sockaddr_in address = *reinterpret_cast<sockaddr_in*>(found->ai_addr);
  freeaddrinfo(found);
  address.sin_port = htons(static_cast<uint16_t>(port));
  if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) < 0) {
    WARNING(1, "connect returns errno of %d", errno);
    close(fd);
    return nullptr;
  }
  // Done only after connect, which can therefore wait for the server; on a nonblocking socket it
  // would return at once with EINPROGRESS and be taken for a failure.
  SetNonBlocking(fd);
  fd_element_s* conn = Console_New_FD(console, name, FDR_SOCKET, scope, host.c_str(), fd);
  if (conn == nullptr) close(fd);
  return conn;
}

// Waits for one client and keeps only that connection. An attempts value below 1 means any number
// of interrupted waits, and a seconds value below 1 means no time limit. Null is returned when the
// port text does not parse, when nobody connects or when a socket call needed for the connection
// fails.
fd_element_s* Console_CreateListen(ConsoleDevice* console, const char* name, const char* port_text,
                                   uint32_t scope, int attempts, int seconds) {
  int ok = 0;
  uint64_t port = Parse_Int(port_text ? port_text : "", &ok);
  if (!ok) return nullptr;
  int listener = socket(AF_INET, SOCK_STREAM, 0);
  if (listener < 0) {
    WARNING(1, "Unable to create socket for console connection");
    return nullptr;
  }
  // If the client vanishes between poll and accept, accept then fails instead of blocking.
  SetNonBlocking(listener);
  int on = 1;
  // Lets a new run bind the port while old connections on it are still in TIME_WAIT.
  setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  linger off{0, 0};
  setsockopt(listener, SOL_SOCKET, SO_LINGER, &off, sizeof off);
  // Guest consoles carry no authentication: only this host may connect.
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(static_cast<uint16_t>(port));
  // The range test must come before bind, because the cast above keeps only 16 bits: 65537 would
  // become port 1.
  if (port > 0xFFFF || bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) < 0) {
    WARNING(1, "Unable to bind socket for console connection");
    close(listener);
    return nullptr;
  }
  if (listen(listener, 5) < 0) {
    WARNING(1, "Unable to listen on socket for console connection");
    close(listener);
    return nullptr;
  }
  const int shown_port = static_cast<int>(port);
  MESSAGE("Console port %d accepts connections from this host only (127.0.0.1)\n", shown_port);
  bool connected = false;
  for (int attempt = 1;; ++attempt) {
    // With unlimited attempts the message appears once, not after every interruption.
    if (attempt == 1 || attempts >= 1) {
      if (seconds < 1)
        MESSAGE("Waiting indefinitely for a console connection on port %d ...\n", shown_port);
      else
        MESSAGE("Waiting for up to %d seconds for a console connection on port %d ...\n", seconds, shown_port);
    }
    pollfd waiting{listener, POLLIN, 0};
    int rc = poll(&waiting, 1, seconds < 1 ? -1 : seconds * 1000);
    // Only interruptions use up attempts. With attempts at 3, the first two signals lead to a new
    // wait of full length and the third gives up. A timeout ends the loop at once, whatever number
    // is left.
    if (rc < 0 && errno == EINTR) {
      if (attempts < 1) continue;
      bool abort = attempt >= attempts;
      MESSAGE("Console connection attempt %d on port %d interrupted, %s...\n", attempt, shown_port,
              abort ? "aborting" : "retrying");
      if (abort) break;
      continue;
    }
    connected = rc > 0;
    break;
  }
  if (!connected) {
    WARNING(1, "No console connection made");
    close(listener);
    return nullptr;
  }
  int client = accept(listener, nullptr, nullptr);
  // One client is all this console takes, so the listener is closed whether or not accept
  // succeeded.
  close(listener);
  if (client < 0) {
    WARNING(1, "Accept on socket failed for console connection");
    WARNING(1, "No console connection made");
    return nullptr;
  }
  // Linux does not pass O_NONBLOCK from the listener to the accepted socket, so it is set again;
  // without it Console_Read would block.
  if (SetNonBlocking(client) < 0) {
    WARNING(1, "Accepted socket could not be made nonblocking for console connection");
    close(client);
    return nullptr;
  }
  fd_element_s* conn = Console_New_FD(console, name, FDR_LISTEN, scope, port_text, client);
  if (conn == nullptr) {
    close(client);
    return nullptr;
  }
  // This peer gets the guest's bytes without the carriage return that Console_Write adds after a
  // newline.
  conn->no_forced_cr = 1;
  MESSAGE("Console connection on port %d succeeded\n", shown_port);
  return conn;
}

// Builds xterm's -S option from the pty number and the descriptor xterm inherits. With fd 1, pty
// "5" gives -S5/1, "12" gives -S121 and "123" gives -S123/1.
void Console_SlaveOption(const char* pty_number, int fd, char* out, unsigned size) {
  size_t digits = std::strlen(pty_number);
  if (digits == 1)
    std::snprintf(out, size, "-S%c/%d", pty_number[0], fd);
  else if (digits == 2)
    std::snprintf(out, size, "-S%c%c%d", pty_number[0], pty_number[1], fd);
  else  // longer numbers need the slash form, which names the whole number
    std::snprintf(out, size, "-S%s/%d", pty_number, fd);
}

// Starts the program on the master side of a new pseudo terminal, while the simulator reads and
// writes the slave side. The program is started with xterm's options, -S and -T.
fd_element_s* Console_Create_Program_IO(ConsoleDevice* console, const char* title, const char* program,
                                        uint32_t scope) {
  const char* master_name = "/dev/ptmx";
  int master = posix_openpt(O_RDWR | O_NOCTTY);
  if (master < 0) {
    FATAL_ERROR(__FILE__, __LINE__, "1: failed to open console master '%s'", master_name);
    return nullptr;
  }
  if (grantpt(master) < 0) MESSAGE("Unable to grant permissions on slave terminal\n");
  if (unlockpt(master) < 0) MESSAGE("Unable to unlock slave terminal\n");
  char slave_name[128];
  if (ptsname_r(master, slave_name, sizeof slave_name) != 0) slave_name[0] = '\0';
  // O_NOCTTY keeps the terminal from becoming the simulator's controlling terminal. The
  // nonblocking mode is needed by the wait for the window id below as well as by Console_Read.
  int slave = open(slave_name, O_RDWR | O_NONBLOCK | O_NOCTTY);
  if (slave < 0) {
    FATAL_ERROR(__FILE__, __LINE__, "failed to open console slave '%s'", slave_name);
    close(master);
    return nullptr;
  }
  if (SetNonBlocking(slave) < 0)
    WARNING(1, "Console_Create_Program_IO could not make pty file ID non-blocking. Might hang on read...");
  CONSOLE_DEBUG("Create Console on %s", slave_name);

  const char* number = std::strrchr(slave_name, '/');
  number = number ? number + 1 : slave_name;
  char slave_option[64];
  // The 1 is the descriptor on which the child places the master before it starts the program; the
  // two must agree.
  Console_SlaveOption(number, 1, slave_option, sizeof slave_option);

  // Empties the stdio buffers so that the child does not start with a copy of unwritten text.
  std::fflush(nullptr);
  pid_t pid = fork();
  if (pid < 0) {
    FATAL_ERROR(__FILE__, __LINE__, "con fork failed");
    close(slave);
    close(master);
    return nullptr;
  }
  if (pid == 0) {
    sigset_t block;
    sigemptyset(&block);
    sigaddset(&block, SIGINT);
    // The signal mask survives exec, so Ctrl-C typed at the simulator's terminal does not by
    // itself end the console window.
    sigprocmask(SIG_BLOCK, &block, nullptr);
    dup2(master, 1);
    termios attributes;
    if (tcgetattr(1, &attributes) == 0) {
      // Carriage returns and newlines typed in the window reach the guest unchanged. With echo and
      // line mode off, each key arrives at once and is shown only if the guest writes it back.
      attributes.c_iflag &= ~(INLCR | IGNCR | ICRNL | IUCLC | ISTRIP);
      attributes.c_oflag |= OPOST;
      attributes.c_lflag &= ~(ECHO | ICANON);
      tcsetattr(1, TCSANOW, &attributes);
    }
    // If the master already was descriptor 1, dup2 changed nothing and closing it would lose the
    // terminal.
    if (master != 1) close(master);
    close(slave);
    close(0);
    // The program gets its words as an argument vector; no shell is involved.
    char* argv[] = {const_cast<char*>(program), slave_option, const_cast<char*>("-T"),
                    const_cast<char*>(title ? title : ""), nullptr};
    execvp(program, argv);
    // The child must not run the simulator's triggers: report and leave.
    std::fprintf(stderr, "FATAL ERROR: exec for %s failed\n", program);
    _exit(0);
  }

  // The program writes its window id first; it is of no use here.
  char text[256];
  int got = 0, timeout = 0;
  // Polls for the first byte in up to 4 rounds of 8 ms plus 1000 pauses of 0.1 ms, so the wait is
  // at least about 432 ms before it gives up. Giving up is not an error; the connection is made
  // anyway.
  for (int round = 0; round < 4 && !got; ++round) {
    usleep(8000);
    for (int i = 0; i < 1000 && !got; ++i) {
      char b;
      if (read(slave, &b, 1) == 1) {
        text[0] = b;
        got = 1;
      } else {
        usleep(100);
        ++timeout;
      }
    }
  }
  if (!got) {
    CONSOLE_DEBUG("Console timed out waiting to clean up window id from console");
  } else {
    text[1] = '\0';
    CONSOLE_DEBUG("Console time out ended after reading '%s' timeout=%d", text, timeout);
    ssize_t n;
    // Drains what is left of the id, so that the guest does not get it as typed input. The loop
    // ends as soon as the nonblocking read finds nothing.
    while ((n = read(slave, text, sizeof text - 1)) > 0) {
      text[n] = '\0';
      CONSOLE_DEBUG("Console throwing away '%s'", text);
    }
    CONSOLE_DEBUG("Console done throwing away");
  }
  // The child has its own copy. With this one closed, the program's exit hangs up the terminal and
  // the simulator can notice it.
  close(master);
  fd_element_s* conn = Console_New_FD(console, title, FDR_PROGRAM, scope, program, slave);
  // No connection owns the child yet, so it is ended and reaped here.
  if (conn == nullptr) {
    close(slave);
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    return nullptr;
  }
  // From here on FreeConnection ends and reaps the program.
  conn->child_pid = pid;
  return conn;
}

fd_element_s* Console_StartXterm(ConsoleDevice* console, const char* title) {
  // Expect mode reads console input from standard input, which must not block.
  if (CL_Option_expect) SetNonBlocking(0);
  // Tested after the standard input step, so expect mode without windows also reads without
  // blocking.
  if (!CL_Option_xterms) return nullptr;
  return Console_Create_Program_IO(console, title, "xterm", FDR_SCOPE_INOUT);
}

// Returns one byte as 0 to 255, or -1 when there is no input now. It does not wait as long as the
// descriptors are nonblocking.
int Console_Read(ConsoleDevice* console) {
  if (console == nullptr) return -1;
  char text[8];
  // The second half of a newline: with the console CR option set, an input line "ls" ends as 10 on
  // one call and 13 on the next.
  if (console->insert_cr) {
    console->insert_cr = 0;
    CONSOLE_DEBUG("Console_Read: return inserted CR");
    return 13;
  }
  int c = -1;
  // The first connection with a byte wins, so an earlier string is used up before later
  // connections are asked.
  for (fd_element_s* conn = console->connections; conn && c < 0; conn = conn->next) {
    if (!(conn->scope & FDR_SCOPE_INPUT) || conn->state != FDS_ENABLE) continue;
    if (conn->kind == FDR_STRING) {
      const char* s = conn->description;
      size_t length = std::strlen(s);
      size_t pos = static_cast<size_t>(conn->fd);
      // For the text "ab" the position goes 0, 1, then 2, which equals the length and yields the
      // added newline; at 3 the connection is dead. "ab" with its own newline gets no second one,
      // and an empty text dies at once.
      if (pos < length) {
        c = static_cast<unsigned char>(s[pos]);
        conn->fd++;
      } else if (pos == length && length > 0 && s[length - 1] != '\n') {
        c = '\n';  // the text ends as a line
        conn->fd++;
      } else {
        conn->state = FDS_DEAD;
      }
      continue;
    }
    unsigned char b;
    ssize_t rc = read(conn->fd, &b, 1);
    if (rc == 1) {
      c = b;
    } else if (rc == 0) {
      // End of input. The state covers both directions, so output to this connection stops as
      // well. It is only marked here and freed by a later PurgeDead, which keeps this walk valid.
      conn->state = FDS_DEAD;
    } else if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
      // Saved because the first warning may change errno before the second one uses it.
      int err = errno;
      WARNING(1, "read error on %s, name=%s info=%s (fd=%d)", Console_KindName(conn->kind), conn->name,
              conn->description, conn->fd);
      WARNING(1, "%s: %s", conn->name, std::strerror(err));
      conn->state = FDS_DISABLE;
    }
  }
  // Standard input comes last, when no connection had a byte.
  if (c < 0 && CL_Option_expect) {
    unsigned char b;
    if (read(0, &b, 1) == 1) c = b;
  }
  if (c == '\n' && console->owner && Machine_OptionIsSet(console->owner, MACHINE_OPTION_CONSOLE_CR))
    console->insert_cr = 1;
  if (c >= 0) CONSOLE_DEBUG("Console_Read: return 0x%02X ('%s')", c, CharText(c, text));
  return c;
}

void Console_Write(ConsoleDevice* console, int c) {
  if (console == nullptr) {
    WARNING(1, "No console device");
    return;
  }
  // Reduces the value to one byte, so a sign-extended char such as -1 becomes 255 and is not taken
  // for EOF.
  c &= 0xFF;
  // Such a return would move nothing. It is dropped for the connections too, not just for the
  // echo.
  if (c == '\r' && console->column == 0) {
    CONSOLE_DEBUG("Console_Write: Got CR but at column 0 so ignoring");
    return;
  }
  SendToConnections(console, static_cast<char>(c), false);
  if (CL_Option_expect) {
    std::fputc(c, stdout);
    std::fflush(stdout);
  }
  Echo(console, c);
  // Runs for every byte, so a trigger on "login:" fires when the colon arrives, without waiting
  // for the end of the line. It must come before the flush below, which empties the buffer.
  if (console->triggers_on || console->trigger_count != 0) CheckTriggers(console);
  switch (c) {
    case '\n':
      console->line++;
      // After "ab" and a newline the column is 2, so a carriage return follows. After "ab", CR, LF
      // the column is already 0 and none is added.
      if (console->column != 0) {
        CONSOLE_DEBUG("Console_Write: Got NL but not at column 0 so FORCING CR");
        SendToConnections(console, '\r', true);
      } else {
        CONSOLE_DEBUG("Console_Write: Got NL but at column 0 so NO forced CR");
      }
      console->column = 0;
      FlushLine(console);
      break;
    case '\r':
      console->column = 0;
      break;
    case '\b':
      // Stops at 1, so erasing back over a line does not make the next character look like the
      // start of a new line and print the prefix again.
      if (console->column > 1) console->column--;
      break;
    default:
      console->column++;
      break;
  }
}

// Size 0 drops the buffer and the text in it. Any other size keeps the start of the current line:
// 10 characters cut to size 4 leave the first 4.
void Console_SetBufferSize(ConsoleDevice* console, uint32_t size) {
  if (size == 0) {
    Tracked_Free(console->buffer, __FILE__, __LINE__);
    console->buffer = nullptr;
    console->buffer_size = 0;
    console->buffer_fill = 0;
    return;
  }
  // One byte more than the size holds the terminator. If this fails, the old buffer stays in use.
  char* buffer = static_cast<char*>(Tracked_Malloc(size + 1, 1, "char", __FILE__, __LINE__));
  if (buffer == nullptr) return;
  uint32_t keep = console->buffer_fill < size ? console->buffer_fill : size;
  if (keep > 0) std::memcpy(buffer, console->buffer, keep);
  buffer[keep] = '\0';
  Tracked_Free(console->buffer, __FILE__, __LINE__);
  console->buffer = buffer;
  console->buffer_size = size;
  console->buffer_fill = keep;
}

void Console_SetBuffered(ConsoleDevice* console, int on) {
  if (!on) {
    // The console triggers read the line buffer: it stays while one is set.
    if (!console->buffered || console->trigger_count != 0) return;
    // Must come before the flag is cleared, because FlushLine prints nothing for an unbuffered
    // console.
    FlushLine(console);
    console->buffered = 0;
    return;
  }
  if (console->buffered) return;
  console->buffered = 1;
  // A buffer that is already there, perhaps with a size set earlier, is kept.
  if (console->buffer == nullptr) Console_SetBufferSize(console, CONSOLE_BUFFER_STEP);
}

fd_element_s* Console_FindConnection(ConsoleDevice* console, const char* name) {
  if (console == nullptr || name == nullptr) return nullptr;
  // Dead connections go first, so their names are not found and can be used again. If several live
  // ones share a name, the oldest is returned.
  PurgeDead(console);
  for (fd_element_s* conn = console->connections; conn; conn = conn->next)
    if (std::strcmp(conn->name, name) == 0) return conn;
  return nullptr;
}

void Console_DumpConnections(Tcl_Interp* interp, ConsoleDevice* console) {
  if (console == nullptr) return;
  PurgeDead(console);
  for (fd_element_s* conn = console->connections; conn; conn = conn->next) {
    if (conn != console->connections) Tcl_AppendResult(interp, "\n", nullptr);
    // A line reads like "con ::  ENABLE input+output socket : host". The final nullptr ends the
    // argument list.
    Tcl_AppendResult(interp, conn->name, " :: ", " ", Console_StateName(conn->state), " ",
                     Console_ScopeName(conn->scope), " ", Console_KindName(conn->kind), " : ",
                     conn->description, nullptr);
  }
}

void Console_Quit(ConsoleDevice* console) {
  if (console == nullptr) return;
  CONSOLE_DEBUG("Console_Quit(%s)", console->name);
  // An unfinished line is still printed, while the owner and the buffer that it needs exist.
  FlushLine(console);
  while (fd_element_s* conn = console->connections) {
    // Unlinked before it is freed, so the list never points to released memory.
    console->connections = conn->next;
    FreeConnection(conn);
  }
  while (Console_TriggerEntry* entry = console->triggers) {
    console->triggers = entry->next;
    Tracked_Free(entry, __FILE__, __LINE__);
  }
  Tracked_Free(console->buffer, __FILE__, __LINE__);
  Tracked_Free(console->name, __FILE__, __LINE__);
  Tracked_Free(console, __FILE__, __LINE__);
}

// The trigger commands' lookup: the first entry, newest first, whose string
// the text holds.
Console_TriggerEntry* Console_Trigger_Find(Console_TriggerEntry* list, const char* text) {
  for (Console_TriggerEntry* e = list; e; e = e->next) {
    // A text shorter than the entry's stored length cannot hold its string, so the search is
    // skipped.
    if (e->length <= std::strlen(text) && std::strstr(text, e->string)) {
      if (DebugFlag_IsOn(DEBUG_TRIGGER)) DEBUG_MESSAGE("TRIGGER", nullptr, nullptr, "Found console trigger: %s", e->procedure);
      return e;
    }
  }
  return nullptr;
}
