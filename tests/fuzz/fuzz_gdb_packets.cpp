// Fuzz target: the remote debugger agent's packet handling. Each input is
// the byte stream a debugger sends on one connection (packets with their
// checksums, escapes and sequence ids, acknowledgements, interrupt bytes),
// cut at 64 KB. The agent of a one-processor machine of 1 MB takes the
// connection on its loopback listener and serves the stream as it serves a
// debugger, entered again after each packet that resumes the target, until
// the stream's end loses it the connection. A thread of the target takes
// the replies, so that no write of the agent waits.
//
// 'qRcmd' evaluates its text in an interpreter without commands (the
// simulator's own would run what the input says); the registers are put
// back after each input, memory the input wrote stays.
//
// Besides the sanitizers it checks that the agent lets the connection go
// once the stream has ended.
#include <netinet/in.h>
#include <poll.h>
#include <pthread.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <string>
#include <thread>

#include <tcl.h>

#include "common/common/runtime/sim_stop.h"
#include "common/gdb/gdb_agent.h"
#include "common/gdb/gdb_registers.h"
#include "common/utils/cmdline_options.h"
#include "tests/fuzz/fuzz_machine.h"

namespace {

constexpr size_t kMaxInput = 64 << 10;

GenericMachine* g_machine = nullptr;
ThreadState* g_thread = nullptr;
char g_registers[GDB_REGISTER_TEXT_MAX];

void Check(bool ok, const char* what) { pell_fuzz::Check("fuzz_gdb_packets", ok, what); }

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

// The fuzzer's own timer interrupts calls now and then: each is tried again.
int Connect(int port) {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(static_cast<uint16_t>(port));
  if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    Check(errno == EINTR, "no connection to the agent");
    pollfd p{fd, POLLOUT, 0};
    while (poll(&p, 1, -1) < 0) Check(errno == EINTR, "no connection to the agent");
    int error = 0;
    socklen_t length = sizeof error;
    Check(getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) == 0 && error == 0, "no connection to the agent");
  }
  return fd;
}

// The whole word through a pipe, or false.
bool PipeWrite(int fd, int value) {
  ssize_t n;
  while ((n = write(fd, &value, sizeof value)) < 0 && errno == EINTR) {
  }
  return n == sizeof value;
}
bool PipeRead(int fd, int* value) {
  ssize_t n;
  while ((n = read(fd, value, sizeof *value)) < 0 && errno == EINTR) {
  }
  return n == sizeof *value;
}

// The thread that takes the replies of each input's connection (one for the
// process, with every signal blocked): it gets the socket through one pipe,
// reads it to its end and answers through the other.
int g_to_reader[2];
int g_from_reader[2];

void ReadReplies() {
  sigset_t all;
  sigfillset(&all);
  pthread_sigmask(SIG_BLOCK, &all, nullptr);
  int fd = -1;
  while (PipeRead(g_to_reader[0], &fd)) {
    char buffer[1 << 16];
    while (read(fd, buffer, sizeof buffer) > 0) {
    }
    if (!PipeWrite(g_from_reader[1], fd)) return;
  }
}

// An interpreter in which every command is unknown.
Tcl_Interp* BareInterp() {
  Tcl_Interp* interp = Tcl_CreateInterp();
  Tcl_Eval(interp, "info commands");
  Tcl_Obj* names = Tcl_DuplicateObj(Tcl_GetObjResult(interp));
  Tcl_IncrRefCount(names);
  int count = 0;
  Tcl_Obj** items = nullptr;
  Tcl_ListObjGetElements(nullptr, names, &count, &items);
  for (int i = 0; i < count; i++) Tcl_DeleteCommand(interp, Tcl_GetString(items[i]));
  Tcl_DecrRefCount(names);
  return interp;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  const pell_fuzz::LoaderMachine m = pell_fuzz::StartLoaderMachine("fuzz_gdb_packets");
  g_machine = m.machine;
  g_thread = m.thread;
  CL_Option_regression = 1;  // no listener warnings
  g_machine->gdb_port = FreePort();
  gdbAgent_OpenListener(g_machine);
  Check(g_machine->gdb_agent != nullptr, "no agent");
  Debugger_SetArchitecture("powerpc:common64");
  Check(Debugger_ArchGetRegisters(g_thread, -1, g_registers) == 1, "no register text");
  Sim_Globals.interp = BareInterp();
  Check(pipe(g_to_reader) == 0 && pipe(g_from_reader) == 0, "no pipes");
  std::thread(ReadReplies).detach();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  size = std::min(size, kMaxInput);
  const int client = Connect(g_machine->gdb_port);
  for (size_t done = 0; done < size;) {
    const ssize_t n = write(client, data + done, size - done);
    Check(n > 0 || errno == EINTR, "the input was not sent");
    if (n > 0) done += static_cast<size_t>(n);
  }
  shutdown(client, SHUT_WR);
  Check(PipeWrite(g_to_reader[1], client), "the reply reader was not told");
  // Once for the connection, then once after each resume: at most one a
  // byte of the input.
  gdbAgentInterp(g_machine, 5, 0);
  for (size_t i = 0; i <= size && gdbAgent_IsConnected(g_machine); i++) gdbAgentInterp(g_machine, 5, 0);
  Check(!gdbAgent_IsConnected(g_machine), "the agent kept a connection whose stream had ended");
  int done = 0;
  Check(PipeRead(g_from_reader[0], &done), "the reply reader did not finish");
  // A reset: no connection of the target waits out TIME_WAIT, which would
  // use up the host's ports over many inputs.
  const linger now{1, 0};
  setsockopt(client, SOL_SOCKET, SO_LINGER, &now, sizeof now);
  close(client);
  Debugger_SetArchitecture("powerpc:common64");
  Debugger_ArchSetRegisters(g_thread, -1, g_registers);
  Sim_StopWord = 0;
  return 0;
}
