// The TCP command server of the -s option: one listener on 127.0.0.1 and
// at most one client. A client sends Tcl text and reads the result
// followed by "\nDONE\n". It is served from the interpreter's standard
// input channel while the prompt waits, and from each machine's
// "ServerSocket" job during a run (SIGIO wakes that job).
//
// Everything a client sends runs as Tcl with the simulator's rights, so
// only this host's peers are taken.
#include "common/tcl/command_server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/select.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <string>

#include "common/machines/generic_machine.h"
#include "common/machines/machine_hooks.h"
#include "common/tsim/src/tsim.h"
#include "common/utils/cmdline_options.h"
#include "common/utils/debug_flags.h"
#include "common/utils/sim_error.h"

namespace {

constexpr size_t kReceiveBytes = 1024;
// A script still incomplete after this many bytes is dropped.
constexpr size_t kScriptLimit = 1 << 20;
// Ends each reply, also when the result is empty, so a client can read up to it without knowing
// the length.
const char kDone[] = "\nDONE\n";

int g_listener = 0;  // 0: none
int g_client = 0;    // 0: none
// Belongs to the current client: it is emptied when a client is accepted and when one is closed,
// so one client's text never joins another's.
std::string g_pending;  // the start of a script that is not complete yet

void debug(const char* text) {
  if (DebugFlag_IsOn(DEBUG_SERVER)) DEBUG_MESSAGE("SERVER", nullptr, nullptr, "%s", text);
}

void Server_SIGIO(int) {
  // Only the machines' interrupt requests: the socket is read later.
  for (GenericMachine* m = Machine_List; m; m = m->next)
    if (m->sim) m->sim->async_pending = 1;
}

void make_async(int fd) {
  // The owner is set before O_ASYNC is turned on, so that the signal has a process to go to.
  // Non-blocking mode lets accept and recv report "nothing there" instead of stopping the
  // simulator.
  fcntl(fd, F_SETOWN, getpid());
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_ASYNC);
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
}

bool send_all(int fd, const char* data, size_t length) {
  while (length > 0) {
    // MSG_NOSIGNAL turns a write to a closed connection into an error return; otherwise SIGPIPE
    // would end the whole process by default.
    const ssize_t n = send(fd, data, length, MSG_NOSIGNAL);
    // The socket is non-blocking, so a long result can fill its send buffer. The select waits
    // without a timeout until there is room, and the loop then resumes at the first unsent byte.
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) {
      fd_set set;
      FD_ZERO(&set);
      FD_SET(fd, &set);
      select(fd + 1, nullptr, &set, nullptr, nullptr);
      continue;
    }
    if (n <= 0) return false;
    data += n;
    length -= static_cast<size_t>(n);
  }
  return true;
}

// Carries one script to the dispatcher's stack and its outcome back. It lives in the frame of
// serve_script, so the evaluation must be finished before that frame is left.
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
  // The text belongs to the interpreter and is gone after the reset, so it is copied first. The
  // reset keeps this result from showing up in whatever the interpreter does next.
  e->result = Tcl_GetStringResult(e->interp);
  Tcl_ResetResult(e->interp);
  return 0;
}

void close_client() {
  // Setting g_client to 0 makes the prompt and the jobs look at the listener again.
  if (g_client > 0) close(g_client);
  g_client = 0;
  g_pending.clear();
}

void serve_script(const std::string& script) {
  Tcl_Interp* interp = Sim_Globals.interp;
  if (DebugFlag_IsOn(DEBUG_SERVER))
    DEBUG_MESSAGE("SERVER", nullptr, nullptr, "Processing command from socket: %s", script.c_str());
  // The script may itself run the simulation, whose ServerSocket job can close this client or
  // accept another. The number kept here is compared afterwards, and the reply is dropped if it no
  // longer matches.
  const int client = g_client;
  Evaluation e{interp, script.c_str(), 0, {}};
  tsim_call_on_dispatcher(evaluate_on_dispatcher, reinterpret_cast<tsim_word>(&e), 0, 0, 0);
  if (DebugFlag_IsOn(DEBUG_SERVER)) {
    if (e.status != TCL_OK)
      DEBUG_MESSAGE("SERVER", nullptr, nullptr, "Command failed with TCL rc = %d", e.status);
    else
      DEBUG_MESSAGE("SERVER", nullptr, nullptr, "Command completed successfully");
  }
  if (client <= 0 || client != g_client) return;
  if (!e.result.empty() && !send_all(client, e.result.data(), e.result.size()))
    WARNING(2, "tcl result send: %s", std::strerror(errno));
  // sizeof counts the terminating NUL, which must not be sent; six bytes go out.
  send_all(client, kDone, sizeof kDone - 1);
  debug("Send command response");
}

}  // namespace

void Server_Accept() {
  debug("get connection");
  const int fd = accept(g_listener, nullptr, nullptr);
  // The listener is non-blocking, so a call with no connection waiting ends here too. That is why
  // it is reported only under the debug flag.
  if (fd < 0) {
    if (DebugFlag_IsOn(DEBUG_SERVER))
      DEBUG_MESSAGE("SERVER", nullptr, nullptr, "Accept for server socket failed: %s", std::strerror(errno));
    return;
  }
  sockaddr_in peer{};
  socklen_t length = sizeof peer;
  if (getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &length) != 0 || peer.sin_family != AF_INET ||
      (ntohl(peer.sin_addr.s_addr) >> 24) != 127) {
    WARNING(2, "server connection from a peer that is not on this host refused");
    close(fd);
    return;
  }
  // Replaces g_client without closing an old one, so callers must check first that there is no
  // client.
  g_client = fd;
  g_pending.clear();
  make_async(fd);
  debug("connection to server socket successful");
}

void Server_ReceiveCommands() {
  debug("Receiving command from socket");
  // Tested again on each round, because a served script can lead to the client being closed.
  while (g_client > 0) {
    char buffer[kReceiveBytes + 1];
    const ssize_t n = recv(g_client, buffer, kReceiveBytes, 0);
    // The peer has closed its side. An unfinished script is discarded, not evaluated.
    if (n == 0) {
      close_client();
      return;
    }
    if (n < 0) {
      if (errno == EAGAIN || errno == EWOULDBLOCK) return;
      if (errno == EINTR) continue;
      WARNING(2, "recv on server socket failed: %s", std::strerror(errno));
      close_client();
      return;
    }
    // Several commands that arrive in one receive are evaluated as one script and answered by a
    // single result and end mark.
    g_pending.append(buffer, static_cast<size_t>(n));
    // A script split by TCP, or longer than one receive, waits for its end.
    if (!Tcl_CommandComplete(g_pending.c_str())) {
      if (g_pending.size() > kScriptLimit) {
        WARNING(2, "recv on server socket failed: %s", "command longer than 1 MB");
        close_client();
      }
      continue;
    }
    // The buffer is emptied before the evaluation, since a script that runs the simulation can
    // come back into this function and append new text to it.
    const std::string script = std::move(g_pending);
    g_pending.clear();
    serve_script(script);
  }
}

void Server_Job(void* argument) {
  GenericMachine* m = static_cast<GenericMachine*>(argument);
  for (;;) {
    if (g_listener > 0) {
      // After an accept the receive follows at once, as the client may have sent its text before
      // the job next sleeps.
      if (g_client <= 0) Server_Accept();
      if (g_client > 0) Server_ReceiveCommands();
    }
    // Sleeping comes last, so input that arrived before the job first ran is served without
    // waiting for another signal.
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
  // Lets a restarted simulator bind the port while connections of the previous run are still in
  // TIME_WAIT.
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
  if (listen(fd, 1) != 0) {
    WARNING(2, "listen for server socket failed: %s", std::strerror(errno));
    close(fd);
    return;
  }
  struct sigaction sa;
  std::memset(&sa, 0, sizeof sa);
  sa.sa_handler = Server_SIGIO;
  sigemptyset(&sa.sa_mask);
  // SA_RESTART resumes many interrupted calls, but select still returns EINTR, which select_input
  // handles by looping.
  sa.sa_flags = SA_RESTART;
  if (sigaction(SIGIO, &sa, nullptr) != 0) WARNING(2, "signal(SIGIO): %s", std::strerror(errno));
  // Set only after bind and listen have succeeded, so every early return leaves 0 and the rest of
  // the server stays inactive. The handler is installed before make_async because the default
  // action of SIGIO on Linux ends the process.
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
// Nothing to arrange: the waiting is done inside select_input, not through Tcl's event notifier.
void select_watch(ClientData, int) {}
// Reports the process's own descriptors, 0 for reading and 1 for writing; the sockets are not
// visible through the channel.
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

// Waits for the prompt's next input, serving the server socket meanwhile.
int select_input(ClientData, char* buffer, int size, int* error) {
  for (;;) {
    // One socket at a time: while a client is connected the listener is not watched, so a second
    // connection stays in the backlog.
    const int watched = g_client > 0 ? g_client : g_listener;
    fd_set set;
    FD_ZERO(&set);
    FD_SET(0, &set);
    if (watched > 0) FD_SET(watched, &set);
    const int rc = select((watched > 0 ? watched : 0) + 1, &set, nullptr, nullptr, nullptr);
    if (rc < 0) {
      if (errno == EINTR) continue;
      WARNING(2, "select failed: %s", std::strerror(errno));
      break;
    }
    // The socket comes before the keyboard when both are ready. The loop then starts over, since
    // select has overwritten the set and the client may have changed.
    if (watched > 0 && FD_ISSET(watched, &set)) {
      if (g_client > 0)
        Server_ReceiveCommands();
      else
        Server_Accept();
      continue;
    }
    break;
  }
  // Reached when standard input is readable, or when select failed; in that second case this read
  // may block. A return of 0 is passed on as end of file.
  const ssize_t n = read(0, buffer, static_cast<size_t>(size > 1 ? size - 1 : 1));
  if (n < 0) *error = errno;
  return static_cast<int>(n);
}

// Tcl keeps a pointer to this table for the life of the channel, so it must have static storage.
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
  // Needs the listener to be open already: a machine set up before Server_Init has opened it gets
  // no job, and commands then arrive only at the prompt.
  if (g_listener <= 0 || !machine || !machine->sim) return;
  machine->server_job = job_new_stack(machine->sim, "ServerSocket", Server_Job, machine, 0x100000);
}

void Server_Init(Tcl_Interp* interp) {
  if (Sim_Globals.server_port > 0) Server_Listen();
  // Without a listener, Tcl keeps its own standard input channel. No instance data is passed below
  // because the channel procedures work on the file's globals.
  if (g_listener <= 0) return;
  Tcl_Channel channel = Tcl_CreateChannel(&kSelectChannel, "SelectChannel", nullptr, TCL_READABLE);
  Tcl_RegisterChannel(interp, channel);
  Tcl_SetStdChannel(channel, TCL_STDIN);
}

void Server_FillHooks() { Machine_Hooks.control.server_machine_init = server_machine_init; }
