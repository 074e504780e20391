// The TCP command server of the -s option: one listener on 127.0.0.1 and
// any number of clients. A client sends Tcl text and reads the result
// followed by "\nDONE\n". The clients are served from the interpreter's
// standard input channel while the prompt waits, and from each machine's
// "ServerSocket" job during a run (SIGIO wakes that job).
//
// Nothing here waits for a client: every socket is non-blocking, a reply
// the client does not take at once waits in the client's own queue, and
// the client's next scripts are not read until it has taken it. A client
// that takes no byte of its reply for kStallLimitMs is dropped, so a client
// that never reads costs only its own connection. Scripts are evaluated in
// the order they arrive, one receive of each ready client in turn.
//
// Everything a client sends runs as Tcl with the simulator's rights, so
// only this host's peers are taken.
#include "common/tcl/commands/command_server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "common/machines/machine/generic_machine.h"
#include "common/machines/machine/machine_hooks.h"
#include "common/tsim/src/tsim.h"
#include "common/utils/cmdline_options.h"
#include "common/utils/debug_flags.h"
#include "common/utils/sim_error.h"

namespace {

constexpr size_t kReceiveBytes = 1024;
// A script still incomplete after this many bytes is dropped.
constexpr size_t kScriptLimit = 1 << 20;
const char kDone[] = "\nDONE\n";
// A client that takes no byte of a waiting reply for this long is dropped.
// Ten seconds: a reader that is merely slow (a script working between two
// reads, a loaded host) takes bytes well within it, as the reply waits in
// both sockets' buffers before the client must read at all; one that never
// reads is let go without keeping a large reply here for long.
constexpr int kStallLimitMs = 10000;
// Connections that may wait to be accepted at once: a burst of clients
// connecting together is taken without the retries a full backlog costs.
constexpr int kBacklog = 64;
// Clients served at once; more wait in the backlog.
constexpr size_t kMaxClients = 256;
// After an accept that failed for want of descriptors, the next try.
constexpr int kAcceptRetryMs = 1000;

struct Client {
  uint64_t id;
  int fd;
  std::string pending;          // the start of a script that is not complete yet
  std::string out;              // reply bytes, sent up to out_at
  size_t out_at = 0;
  int64_t stalled_since = -1;   // ms since which no reply byte moved; -1 none waits
  bool closing = false;         // the client closed its side: let go once its replies are out
  bool waiting() const { return out_at < out.size(); }
};

int g_listener = 0;  // 0: none
// In the order they connected. A client is reached by its id across an
// evaluation, which may serve (and drop) clients itself.
std::vector<std::unique_ptr<Client>> g_clients;
uint64_t g_next_id = 1;
int64_t g_accept_retry_at = 0;

void debug(const char* text) {
  if (DebugFlag_IsOn(DEBUG_SERVER)) DEBUG_MESSAGE("SERVER", nullptr, nullptr, "%s", text);
}

int64_t now_ms() {
  timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<int64_t>(t.tv_sec) * 1000 + t.tv_nsec / 1000000;
}

void Server_SIGIO(int) {
  // Only the machines' interrupt requests: the sockets are read later.
  for (GenericMachine* m = Machine_List; m; m = m->next)
    if (m->sim) m->sim->async_pending = 1;
}

void make_async(int fd) {
  fcntl(fd, F_SETOWN, getpid());
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_ASYNC);
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
}

Client* find_client(uint64_t id) {
  for (auto& c : g_clients)
    if (c->id == id) return c.get();
  return nullptr;
}

// `reset`: the reply still waiting is abandoned with the connection (a
// reset), not left to the host to deliver to a client that does not read.
void drop_client(uint64_t id, bool reset = false) {
  for (auto it = g_clients.begin(); it != g_clients.end(); ++it) {
    if ((*it)->id != id) continue;
    if (reset) {
      const linger now{1, 0};
      setsockopt((*it)->fd, SOL_SOCKET, SO_LINGER, &now, sizeof now);
    }
    close((*it)->fd);
    g_clients.erase(it);
    return;
  }
}

// Sends what the socket takes now. False when the client is gone.
bool flush_client(Client* c) {
  bool moved = false;
  while (c->waiting()) {
    const ssize_t n = send(c->fd, c->out.data() + c->out_at, c->out.size() - c->out_at, MSG_NOSIGNAL);
    if (n > 0) {
      c->out_at += static_cast<size_t>(n);
      moved = true;
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
    WARNING(2, "tcl result send: %s", n < 0 ? std::strerror(errno) : "nothing sent");
    drop_client(c->id);
    return false;
  }
  if (!c->waiting()) {
    c->out.clear();
    c->out_at = 0;
    c->stalled_since = -1;
  } else if (moved || c->stalled_since < 0) {
    c->stalled_since = now_ms();
  }
  if (c->closing && !c->waiting()) {
    drop_client(c->id);
    return false;
  }
  return true;
}

struct Evaluation {
  Tcl_Interp* interp;
  const char* script;
  int status;
  std::string result;
};

// On the dispatcher's stack, as trigger procedures run.
tsim_word evaluate_on_dispatcher(tsim_job*, tsim_word e_word, tsim_word, tsim_word, tsim_word) {
  auto* e = reinterpret_cast<Evaluation*>(e_word);
  e->status = Tcl_EvalEx(e->interp, e->script, -1, TCL_EVAL_GLOBAL);
  int length = 0;
  const char* text = Tcl_GetStringFromObj(Tcl_GetObjResult(e->interp), &length);
  e->result.assign(text, static_cast<size_t>(length));
  Tcl_ResetResult(e->interp);
  return 0;
}

void serve_script(uint64_t id, const std::string& script) {
  Tcl_Interp* interp = Sim_Globals.interp;
  if (DebugFlag_IsOn(DEBUG_SERVER))
    DEBUG_MESSAGE("SERVER", nullptr, nullptr, "Processing command from socket: %s", script.c_str());
  Evaluation e{interp, script.c_str(), 0, {}};
  tsim_call_on_dispatcher(evaluate_on_dispatcher, reinterpret_cast<tsim_word>(&e), 0, 0, 0);
  if (DebugFlag_IsOn(DEBUG_SERVER)) {
    if (e.status != TCL_OK)
      DEBUG_MESSAGE("SERVER", nullptr, nullptr, "Command failed with TCL rc = %d", e.status);
    else
      DEBUG_MESSAGE("SERVER", nullptr, nullptr, "Command completed successfully");
  }
  // The evaluation may have dropped the client.
  Client* c = find_client(id);
  if (!c) return;
  if (DebugFlag_IsOn(DEBUG_SERVER) && !e.result.empty())
    DEBUG_MESSAGE("SERVER", nullptr, nullptr, "cmd_result.length = %d", static_cast<int>(e.result.size()));
  if (!c->waiting()) {
    c->out = std::move(e.result);
    c->out_at = 0;
  } else {
    c->out += e.result;
  }
  c->out.append(kDone, sizeof kDone - 1);
  if (flush_client(c)) debug("Send command response");
}

// One receive of the client, and the script it completes. False when
// nothing more is to be read from it now.
bool receive_once(uint64_t id) {
  Client* c = find_client(id);
  if (!c || c->closing || c->waiting()) return false;
  char buffer[kReceiveBytes];
  const ssize_t n = recv(c->fd, buffer, kReceiveBytes, 0);
  if (n == 0) {
    c->closing = true;
    flush_client(c);
    return false;
  }
  if (n < 0) {
    if (errno == EINTR) return true;
    if (errno == EAGAIN || errno == EWOULDBLOCK) return false;
    WARNING(2, "recv on server socket failed: %s", std::strerror(errno));
    drop_client(id);
    return false;
  }
  c->pending.append(buffer, static_cast<size_t>(n));
  // A script split by TCP, or longer than one receive, waits for its end.
  if (!Tcl_CommandComplete(c->pending.c_str())) {
    if (c->pending.size() > kScriptLimit) {
      WARNING(2, "recv on server socket failed: %s", "command longer than 1 MB");
      drop_client(id);
      return false;
    }
    return true;
  }
  const std::string script = std::move(c->pending);
  c->pending.clear();
  serve_script(id, script);
  return true;
}

void drop_stalled() {
  const int64_t now = now_ms();
  std::vector<uint64_t> stalled;
  for (auto& c : g_clients)
    if (c->waiting() && c->stalled_since >= 0 && now - c->stalled_since >= kStallLimitMs) stalled.push_back(c->id);
  for (uint64_t id : stalled) {
    WARNING(2, "server client took no byte of its reply for %d seconds: connection dropped", kStallLimitMs / 1000);
    drop_client(id, true);
  }
}

// Milliseconds until the next stalled client is due to be dropped or a
// failed accept is tried again; -1 when nothing is due.
int next_due_ms() {
  const int64_t now = now_ms();
  int64_t due = -1;
  for (auto& c : g_clients) {
    if (!c->waiting() || c->stalled_since < 0) continue;
    const int64_t left = c->stalled_since + kStallLimitMs - now;
    if (due < 0 || left < due) due = left;
  }
  if (g_accept_retry_at > now && (due < 0 || g_accept_retry_at - now < due)) due = g_accept_retry_at - now;
  if (due < 0) return -1;
  return due > 0 ? static_cast<int>(due) : 0;
}

bool accepting() { return g_listener > 0 && g_clients.size() < kMaxClients && now_ms() >= g_accept_retry_at; }

}  // namespace

void Server_Accept() {
  debug("get connection");
  while (accepting()) {
    const int fd = accept(g_listener, nullptr, nullptr);
    if (fd < 0) {
      if (errno == EINTR || errno == ECONNABORTED) continue;
      if (DebugFlag_IsOn(DEBUG_SERVER))
        DEBUG_MESSAGE("SERVER", nullptr, nullptr, "Accept for server socket failed: %s", std::strerror(errno));
      if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM) {
        WARNING(2, "Accept for server socket failed: %s", std::strerror(errno));
        g_accept_retry_at = now_ms() + kAcceptRetryMs;
      }
      return;
    }
    sockaddr_in peer{};
    socklen_t length = sizeof peer;
    if (getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &length) != 0 || peer.sin_family != AF_INET ||
        (ntohl(peer.sin_addr.s_addr) >> 24) != 127) {
      WARNING(2, "server connection from a peer that is not on this host refused");
      close(fd);
      continue;
    }
    auto c = std::make_unique<Client>();
    c->id = g_next_id++;
    c->fd = fd;
    make_async(fd);
    g_clients.push_back(std::move(c));
    debug("connection to server socket successful");
  }
}

void Server_ReceiveCommands() {
  debug("Receiving command from socket");
  // Replies first, so that a client whose reply went out is read again.
  std::vector<uint64_t> ids;
  for (auto& c : g_clients) ids.push_back(c->id);
  for (uint64_t id : ids)
    if (Client* c = find_client(id)) flush_client(c);
  // One receive of each client in turn, until none has more.
  for (bool more = true; more;) {
    more = false;
    ids.clear();
    for (auto& c : g_clients) ids.push_back(c->id);
    for (uint64_t id : ids) more = receive_once(id) || more;
  }
  drop_stalled();
}

void Server_Job(void* argument) {
  GenericMachine* m = static_cast<GenericMachine*>(argument);
  for (;;) {
    if (g_listener > 0) {
      Server_Accept();
      Server_ReceiveCommands();
    }
    current_block_on(&m->sim->async_pool, 0);
  }
}

void Server_Listen() {
  debug("ServerSocket Init");
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0) {
    WARNING(2, "Can't create server connection socket");
    return;
  }
  const int one = 1;
  if (setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one) != 0)
    WARNING(2, "setsockopt with SO_REUSEADDR failed for server connections socket (Not Fatal)");
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(static_cast<uint16_t>(Sim_Globals.server_port));
  if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    WARNING(2, "bind for server socket failed: %s", std::strerror(errno));
    close(fd);
    return;
  }
  if (listen(fd, kBacklog) != 0) {
    WARNING(2, "listen for server socket failed: %s", std::strerror(errno));
    close(fd);
    return;
  }
  struct sigaction sa;
  std::memset(&sa, 0, sizeof sa);
  sa.sa_handler = Server_SIGIO;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = SA_RESTART;
  if (sigaction(SIGIO, &sa, nullptr) != 0) WARNING(2, "signal(SIGIO): %s", std::strerror(errno));
  g_listener = fd;
  make_async(fd);
  debug("Listening for connection on server socket");
}

namespace {

int select_close(ClientData, Tcl_Interp*) { return 22; }
int select_output(ClientData, const char*, int, int* error) {
  *error = 22;
  return -1;
}
void select_watch(ClientData, int) {}
int select_handle(ClientData, int direction, ClientData* handle) {
  if (direction == TCL_READABLE) {
    *handle = reinterpret_cast<ClientData>(static_cast<intptr_t>(0));
    return TCL_OK;
  }
  if (direction == TCL_WRITABLE) {
    *handle = reinterpret_cast<ClientData>(static_cast<intptr_t>(1));
    return TCL_OK;
  }
  return TCL_ERROR;
}

// Waits for the prompt's next input, serving the server's sockets
// meanwhile.
int select_input(ClientData, char* buffer, int size, int* error) {
  for (;;) {
    std::vector<pollfd> fds;
    fds.push_back({0, POLLIN, 0});
    fds.push_back({accepting() ? g_listener : -1, POLLIN, 0});
    for (auto& c : g_clients)
      fds.push_back({c->fd, static_cast<short>(c->waiting() ? POLLOUT : c->closing ? 0 : POLLIN), 0});
    const int rc = poll(fds.data(), fds.size(), next_due_ms());
    if (rc < 0) {
      if (errno == EINTR) continue;
      WARNING(2, "select failed: %s", std::strerror(errno));
      break;
    }
    const bool input = fds[0].revents != 0;
    bool served = false;
    for (size_t i = 1; i < fds.size(); i++) served = served || fds[i].revents != 0;
    if (served || rc == 0) {
      Server_Accept();
      Server_ReceiveCommands();
    }
    // Standard input is read as soon as it has something, however busy
    // the clients keep the server.
    if (input) break;
  }
  const ssize_t n = read(0, buffer, static_cast<size_t>(size > 1 ? size - 1 : 1));
  if (n < 0) *error = errno;
  return static_cast<int>(n);
}

Tcl_ChannelType kSelectChannel = {
    "select",                    // typeName
    TCL_CHANNEL_VERSION_2,       // version
    select_close,                // closeProc
    select_input,                // inputProc
    select_output,               // outputProc
    nullptr,                     // seekProc
    nullptr,                     // setOptionProc
    nullptr,                     // getOptionProc
    select_watch,                // watchProc
    select_handle,               // getHandleProc
    nullptr,                     // close2Proc
    nullptr,                     // blockModeProc
    nullptr,                     // flushProc
    nullptr,                     // handlerProc
    nullptr,                     // wideSeekProc
    nullptr,                     // threadActionProc
    nullptr,                     // truncateProc
};

void server_machine_init(GenericMachine* m) { Server_MachineInit(m); }

}  // namespace

void Server_MachineInit(GenericMachine* machine) {
  if (g_listener <= 0 || !machine || !machine->sim) return;
  machine->server_job = job_new_stack(machine->sim, "ServerSocket", Server_Job, machine, 0x100000);
}

void Server_Init(Tcl_Interp* interp) {
  if (Sim_Globals.server_port > 0) Server_Listen();
  if (g_listener <= 0) return;
  Tcl_Channel channel = Tcl_CreateChannel(&kSelectChannel, "SelectChannel", nullptr, TCL_READABLE);
  Tcl_RegisterChannel(interp, channel);
  Tcl_SetStdChannel(channel, TCL_STDIN);
}

void Server_FillHooks() { Machine_Hooks.control.server_machine_init = server_machine_init; }
