// The synchronisation client and its "pelmora" command table.
#include "common/ppc-shared/pelmora.h"

#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>

#include "common/machines/machine/machine_hooks.h"
#include "common/machines/record/machine_record.h"
#include "common/mmdevice/maps/device_mgr.h"
#include "common/processor/core/processor.h"
#include "common/processor/core/run/run_control.h"
#include "common/tcl/core/cmd_internal.h"
#include "common/tcl/core/sim_cmd_table.h"
#include "common/tcl/core/triggers.h"
#include "common/tsim/src/tsim.h"
#include "common/tsim/src/tsim_loop.h"
#include "common/utils/cmdline_options.h"
#include "common/utils/debug_flags.h"
#include "common/utils/sim_error.h"
#include "common/utils/tracked_alloc.h"

namespace {

// The longest message the server may send, its NUL included.
constexpr size_t kMessageMax = 4096;

// What a machine keeps of its client (GenericMachine::pelmora).
struct PelmoraClient {
  std::string host;      // empty when disconnected
  int32_t port = 0;      // 0 when disconnected
  int socket = -1;       // the connection to the server
  int32_t period = 0;    // cycles between barriers; 0 stops them
  std::string group;     // "default" after init, the group of follow
  tsim_loop* loop = nullptr;
  // The loop whose call (the barrier) is running, or none. The server's
  // commands run on the kernel's dispatcher, not on the loop's job, so this
  // is how a disconnect knows that the loop is in the middle of its call.
  tsim_loop* running = nullptr;
  // A loop that was deleted during its own call (a failing barrier, a
  // server command that stops the client): its job cannot end itself, so
  // it is stopped and deleted later.
  tsim_loop* retired = nullptr;
  // Bytes read but not yet taken: the start of the next message.
  char pending[kMessageMax];
  size_t pending_length = 0;
};

bool Traced() { return DebugFlag_IsOn(DEBUG_PELMORA) != 0; }

PelmoraClient* ClientOf(GenericMachine* machine) {
  if (!machine) return nullptr;
  if (!machine->pelmora) machine->pelmora = Tracked_New<PelmoraClient>("pelmora", __FILE__, __LINE__);
  return static_cast<PelmoraClient*>(machine->pelmora);
}

// The device "Processor" of minor 0, whose cycles count the period.
ProcessorState* Processor0(GenericMachine* machine) {
  if (!machine || !machine->devices) return nullptr;
  const int major = DeviceMgr__GetDeviceMajorNum(machine->devices, "Processor");
  if (major < 0) return nullptr;
  return static_cast<ProcessorState*>(DeviceMgr__GetDevice(machine->devices, major, 0));
}

void DropRetired(PelmoraClient* client) {
  if (!client->retired || client->retired == client->running) return;
  loop_delete(client->retired);
  client->retired = nullptr;
}

void LoopBody(tsim_loop* loop, void* argument) {
  auto* machine = static_cast<GenericMachine*>(argument);
  PelmoraClient* client = ClientOf(machine);
  if (!client) return;
  tsim_loop* outer = client->running;
  client->running = loop;
  Pelmora_Sync(machine);
  client->running = outer;
}

void MakeLoop(GenericMachine* machine, PelmoraClient* client) {
  DropRetired(client);
  if (client->loop) return;
  ProcessorState* p0 = Processor0(machine);
  if (!p0) return;
  const uint64_t cycles = client->period > 0 ? static_cast<uint64_t>(client->period) : 0;
  client->loop = Machine_Schedule_Cycles(p0, cycles, LoopBody, machine);
}

// One write of the whole text and its NUL; never a SIGPIPE.
bool SendMessage(const PelmoraClient* client, const std::string& text) {
  if (client->socket < 0) return false;
  const char* bytes = text.c_str();
  size_t left = text.size() + 1;
  while (left > 0) {
    const ssize_t n = send(client->socket, bytes, left, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    bytes += n;
    left -= static_cast<size_t>(n);
  }
  return true;
}

// The next message of the server, up to its NUL. The stream may split a
// message or join several; bytes after the NUL wait for the next call.
// False when the connection ends or fails, or when kMessageMax bytes come
// without a NUL: a partial message is never taken.
bool ReadMessage(PelmoraClient* client, std::string* message) {
  for (;;) {
    if (void* nul = memchr(client->pending, '\0', client->pending_length)) {
      const size_t length = static_cast<size_t>(static_cast<char*>(nul) - client->pending);
      message->assign(client->pending, length);
      client->pending_length -= length + 1;
      memmove(client->pending, client->pending + length + 1, client->pending_length);
      return true;
    }
    if (client->socket < 0 || client->pending_length == kMessageMax) return false;
    const ssize_t n =
        recv(client->socket, client->pending + client->pending_length, kMessageMax - client->pending_length, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    client->pending_length += static_cast<size_t>(n);
  }
}

bool IsCommandCode(const std::string& message) { return !message.empty() && message[0] >= '0' && message[0] <= '4'; }

// The command of a message: from byte 2 (after the code and its separator).
std::string CommandOf(const std::string& message) { return message.size() > 2 ? message.substr(2) : std::string(); }

// Runs a server command from simulation context, the interpreter's result
// kept; TCL_OK or TCL_ERROR.
int RunCommand(Tcl_Interp* interp, const std::string& command) { return Trigger_Tcl_Eval(interp, command.c_str()); }

void ProtocolFailure(GenericMachine* machine, int number) {
  WARNING(2, "%d: Bad interaction with Pelmora server, terminating sync", number);
  Pelmora_Disconnect(machine);
}

int32_t ToInt32(const char* text) {
  const long value = strtol(text, nullptr, 10);
  if (value > INT32_MAX) return INT32_MAX;
  if (value < INT32_MIN) return INT32_MIN;
  return static_cast<int32_t>(value);
}

// Connected to the server: a machine that has a connection is initialised.
bool Connected(const PelmoraClient* client) { return client->socket >= 0; }

// Turns Nagle's delay off: each message goes out at once.
void NoDelay(int fd) {
  int flag = 0;
  socklen_t size = sizeof flag;
  if (getsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &flag, &size) != 0) {
    WARNING(1, "Pelmora: ERROR, unable to read Nagle socket option ");
    flag = 0;
  }
  MESSAGE("Pelmora: Nagle is turned %s \n", flag == 1 ? "off - nodelay, ok" : "on - delay imposed, bad");
  if (flag == 1) return;
  flag = 1;
  if (setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &flag, sizeof flag) == 0)
    MESSAGE("Pelmora: turning off Nagle. \n");
  else
    MESSAGE("Pelmora: ERROR, unable to disable Nagle \n");
}

// A connected TCP socket to host:port, or -1 with the failure's text in the
// result.
int ConnectTo(Tcl_Interp* interp, const char* word, const char* host, const char* port_text) {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    SimCmd_AppendResult(interp, "%s : problem opening socket", word);
    return -1;
  }
  addrinfo hints{};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  if (getaddrinfo(host, nullptr, &hints, &found) != 0 || !found) {
    if (found) freeaddrinfo(found);
    close(fd);
    SimCmd_AppendResult(interp, "%s : problem looking up host", word);
    return -1;
  }
  sockaddr_in address = *reinterpret_cast<const sockaddr_in*>(found->ai_addr);
  freeaddrinfo(found);
  address.sin_port = htons(static_cast<uint16_t>(strtol(port_text, nullptr, 10)));
  int rc;
  do {
    rc = connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address);
  } while (rc != 0 && errno == EINTR);
  if (rc != 0) {
    close(fd);
    SimCmd_AppendResult(interp, "%s : problem connecting to server", word);
    return -1;
  }
  return fd;
}

// The request commands: the code, a blank, then each argument and a blank.
int SendRequest(SimCmdSelection* sel, Tcl_Interp* interp, int argc, const char* argv[], char code,
                int failure_number) {
  GenericMachine* machine = SimCmdSelection_GetMachine(sel);
  PelmoraClient* client = ClientOf(machine);
  if (!client) return TCL_ERROR;
  std::string text(1, code);
  text += ' ';
  for (int i = 1; i < argc; ++i) {
    text += argv[i];
    text += ' ';
  }
  if (Traced()) DEBUG_MESSAGE("PELMORA", nullptr, nullptr, "Sending request for command %s", text.c_str());
  if (!SendMessage(client, text)) {
    ProtocolFailure(machine, failure_number);
    return TCL_ERROR;
  }
  SimCmd_AppendResult(interp, "ok");
  return TCL_OK;
}

void MachineQuit(GenericMachine* machine) {
  if (!machine || !machine->pelmora) return;
  Pelmora_Disconnect(machine);
  auto* client = static_cast<PelmoraClient*>(machine->pelmora);
  // A machine that quits inside its own barrier leaves the record to the
  // barrier still running; the loop goes with the kernel.
  if (client->running) return;
  DropRetired(client);
  Tracked_Delete(client, __FILE__, __LINE__);
  machine->pelmora = nullptr;
}

}  // namespace

// ---------------------------------------------------------------------------
// Machine hooks.

void Pelmora_InitMachine(GenericMachine* machine) {
  if (PelmoraClient* client = ClientOf(machine)) MakeLoop(machine, client);
}

void Pelmora_SetPeriod(GenericMachine* machine) {
  PelmoraClient* client = ClientOf(machine);
  if (!client) return;
  if (Traced()) DEBUG_MESSAGE("PELMORA", nullptr, nullptr, "zap pelmora");
  ProcessorState* p0 = Processor0(machine);
  if (client->loop && p0)
    Periodic_Job_Set_Cycles(client->loop, p0, client->period > 0 ? static_cast<uint64_t>(client->period) : 0);
}

void Pelmora_Disconnect(GenericMachine* machine) {
  if (!machine || !machine->pelmora) return;
  auto* client = static_cast<PelmoraClient*>(machine->pelmora);
  if (client->loop) {
    if (client->loop == client->running) {
      loop_start(client->loop, 0);
      DropRetired(client);
      client->retired = client->loop;
    } else {
      loop_delete(client->loop);
    }
    client->loop = nullptr;
  }
  client->host.clear();
  client->period = 0;
  client->port = 0;
  if (client->socket >= 0) {
    shutdown(client->socket, SHUT_RDWR);
    close(client->socket);
    client->socket = -1;
  }
  client->pending_length = 0;
}

void Pelmora_Sync(GenericMachine* machine) {
  PelmoraClient* client = ClientOf(machine);
  if (!client) return;
  if (Traced()) DEBUG_MESSAGE("PELMORA", nullptr, nullptr, "Time to sync with pelmora period=%d", client->period);
  if (!SendMessage(client, "ready")) {
    ProtocolFailure(machine, 1);
    return;
  }
  std::string message;
  for (;;) {
    if (!ReadMessage(client, &message)) {
      ProtocolFailure(machine, 2);
      return;
    }
    if (Traced()) DEBUG_MESSAGE("PELMORA", nullptr, nullptr, "Received %s from server", message.c_str());
    if (!IsCommandCode(message)) return;
    const std::string command = CommandOf(message);
    if (Traced()) DEBUG_MESSAGE("PELMORA", nullptr, nullptr, "CallTCL on '%s'", command.c_str());
    if (RunCommand(Sim_Globals.interp, command) != TCL_OK) {
      WARNING(1, "1: CallTCL for Pelmora Command failed");
      if (Traced()) DEBUG_MESSAGE("PELMORA", nullptr, nullptr, "CallTCL failed");
      return;
    }
    if (Traced()) DEBUG_MESSAGE("PELMORA", nullptr, nullptr, "CallTCL succeeded");
    // A command may have stopped the client: the barrier has nothing left.
    if (message[0] == '4' || !Connected(client)) return;
  }
}

// ---------------------------------------------------------------------------
// Commands.

int init_pelmoraCmd(SimCmdSelection* sel, Tcl_Interp* interp, int argc, const char* argv[]) {
  if (argc < 4) return TCL_ERROR;
  GenericMachine* machine = SimCmdSelection_GetMachine(sel);
  PelmoraClient* client = ClientOf(machine);
  if (!client) return TCL_ERROR;
  // A connection with its barriers stopped (period 0) is initialised too.
  if (Connected(client)) {
    SimCmd_AppendResult(interp, "%s : It appears pelmora is already initialized", argv[0]);
    return TCL_ERROR;
  }
  const int fd = ConnectTo(interp, argv[0], argv[1], argv[2]);
  if (fd < 0) return TCL_ERROR;
  client->socket = fd;
  client->pending_length = 0;
  NoDelay(fd);
  client->group = "default";
  // A failed registration shows at the first barrier.
  SendMessage(client, std::to_string(0) + " " + client->group + " ");
  client->host = argv[1];
  client->port = static_cast<int32_t>(strtol(argv[2], nullptr, 10));
  client->period = ToInt32(argv[3]);
  MakeLoop(machine, client);
  Pelmora_SetPeriod(machine);
  SimCmd_AppendResult(interp, "ok");
  return TCL_OK;
}

int period_pelmoraCmd(SimCmdSelection* sel, Tcl_Interp* interp, int argc, const char* argv[]) {
  if (argc < 2) return TCL_ERROR;
  GenericMachine* machine = SimCmdSelection_GetMachine(sel);
  PelmoraClient* client = ClientOf(machine);
  if (!client) return TCL_ERROR;
  client->period = ToInt32(argv[1]);
  Pelmora_SetPeriod(machine);
  SimCmd_AppendResult(interp, "ok");
  return TCL_OK;
}

int stop_pelmoraCmd(SimCmdSelection* sel, Tcl_Interp* interp, int, const char*[]) {
  Pelmora_Disconnect(SimCmdSelection_GetMachine(sel));
  SimCmd_AppendResult(interp, "ok");
  return TCL_OK;
}

int follow_pelmoraCmd(SimCmdSelection* sel, Tcl_Interp* interp, int argc, const char* argv[]) {
  if (argc < 2) return TCL_ERROR;
  GenericMachine* machine = SimCmdSelection_GetMachine(sel);
  PelmoraClient* client = ClientOf(machine);
  if (!client) return TCL_ERROR;
  client->group = argv[1];
  WARNING(1, "Pelmora Following group %s", client->group.c_str());
  if (Traced()) DEBUG_MESSAGE("PELMORA", nullptr, nullptr, "Pelmora Following group %s", client->group.c_str());
  if (!SendMessage(client, std::to_string(0) + " " + client->group + " ")) {
    ProtocolFailure(machine, 7);
    return TCL_ERROR;
  }
  std::string message;
  for (;;) {
    if (!ReadMessage(client, &message)) {
      ProtocolFailure(machine, 8);
      return TCL_ERROR;
    }
    if (!IsCommandCode(message)) {
      WARNING(1, "Unknown sequence received: %s", message.c_str());
      continue;
    }
    const std::string command = CommandOf(message);
    WARNING(1, "CallTCL on '%s'", command.c_str());
    if (Traced()) DEBUG_MESSAGE("PELMORA", nullptr, nullptr, "CallTCL on '%s'", command.c_str());
    if (RunCommand(interp, command) != TCL_OK) {
      WARNING(1, "2: CallTCL for Pelmora Command failed");
      return TCL_ERROR;
    }
    if (message[0] == '4') WARNING(1, "SYNC received inside follow loop - weird");
  }
}

int sync_pelmoraCmd(SimCmdSelection* sel, Tcl_Interp* interp, int argc, const char* argv[]) {
  return SendRequest(sel, interp, argc, argv, '4', 3);
}

int host_pelmoraCmd(SimCmdSelection* sel, Tcl_Interp* interp, int argc, const char* argv[]) {
  return SendRequest(sel, interp, argc, argv, '1', 4);
}

int group_pelmoraCmd(SimCmdSelection* sel, Tcl_Interp* interp, int argc, const char* argv[]) {
  return SendRequest(sel, interp, argc, argv, '2', 5);
}

int all_pelmoraCmd(SimCmdSelection* sel, Tcl_Interp* interp, int argc, const char* argv[]) {
  return SendRequest(sel, interp, argc, argv, '3', 6);
}

namespace {

SimCmdTable* CmdPelmora_CmdTable(const char*) {
  static const SimCmdRow rows[] = {
      SIMCMD_CMD("follow", follow_pelmoraCmd, 1, SIMCMD_REVEALED, "{group}"),
      SIMCMD_CMD("sync", sync_pelmoraCmd, 1, SIMCMD_REVEALED, "{command}"),
      SIMCMD_CMD("all", all_pelmoraCmd, 1, SIMCMD_REVEALED, "{command}"),
      SIMCMD_CMD("host", host_pelmoraCmd, 2, SIMCMD_REVEALED, "{host} {command}"),
      SIMCMD_CMD("group", group_pelmoraCmd, 2, SIMCMD_REVEALED, "{group} {command}"),
  };
  return SimCmd_BuildTable("cmdPelmora", rows);
}

}  // namespace

SimCmdTable* Pelmora_InitCmdTable(const char*) {
  static const SimCmdRow rows[] = {
      SIMCMD_CMD("init", init_pelmoraCmd, 3, SIMCMD_REVEALED, "{host} {port} {cycles}"),
      SIMCMD_CMD("period", period_pelmoraCmd, 1, SIMCMD_REVEALED, "{period}"),
      SIMCMD_CMD("stop", stop_pelmoraCmd, 0, SIMCMD_REVEALED, nullptr),
      SIMCMD_SUB("cmd", CmdPelmora_CmdTable, SIMCMD_REVEALED),
  };
  return SimCmd_BuildTable("pelmora", rows);
}

void Pelmora_FillHooks() {
  Machine_Hooks.guest.sync_init_machine = Pelmora_InitMachine;
  Machine_Hooks.guest.sync_disconnect = MachineQuit;
}
