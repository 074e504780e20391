// The remote debugger agent: the listener and the one connection of a
// machine, packet framing, the replies to the debugger's packets, the
// breakpoint table, stepping and the kernel-debug window.
//
// Everything runs on the simulator's thread. The listener binds 127.0.0.1
// only and a connection from any other peer is closed at once: what the
// debugger sends ('qRcmd' above all) runs in the simulator's Tcl.
#include "common/gdb/gdb_agent.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/select.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "common/common/runtime/signals.h"
#include "common/common/runtime/sim_stop.h"
#include "common/gdb/gdb_registers.h"
#include "common/loaders/loader/loader_hooks.h"
#include "common/machines/machine/generic_machine.h"
#include "common/machines/machine/machine_hooks.h"
#include "common/mmdevice/maps/device_mgr.h"
#include "common/processor/core/interrupts/exceptions.h"
#include "common/processor/core/decode/iopdesc.h"
#include "common/processor/core/processor.h"
#include "common/processor/core/processor_hooks.h"
#include "common/processor/core/storage/real_access.h"
#include "common/processor/core/registers/spr.h"
#include "common/processor/core/translation/translate.h"
#include "common/tcl/core/triggers.h"
#include "common/tsim/src/tsim_port.h"
#include "common/utils/cmdline_options.h"
#include "common/utils/debug_flags.h"
#include "common/utils/sim_error.h"
#include "common/utils/tracked_alloc.h"
#include "common/utils/watch.h"

namespace {

using ull = unsigned long long;

// Lets a GDB client inspect and drive the simulated machine over TCP. gdbAgentInterp is the
// centre: it ends a step in progress, accepts a debugger if none is connected, reports the stop,
// then loops over getpacket, handle_packet and putDebugString until a packet resumes the target or
// the session ends. One GDB_Agent per machine holds the sockets, breakpoints, step and selected
// threads, and VirtualBreakpointHit tests a PC against them. After a change of the connection, the
// breakpoint count or the step, update_watch must run so that the machine's watch interest stays
// in balance.
const char* const kOwnerGdb = "gdb";
// Owners are compared by text. The tag lets a step's breakpoints be removed without touching the
// debugger's own at the same address.
const char* const kOwnerStep = "single_step";

// The entry owns its owner string, a tracked copy that is freed when the entry is deleted.
struct GDB_Breakpoint {
  uint64_t address;
  // Second address at which the breakpoint also hits, seen through the kernel-debug window; 0
  // means there is none.
  uint64_t kdebug_address;
  char* owner;
};

// Hangs on machine->gdb_agent from the first gdbAgent_OpenListener until gdbAgent_Close. Threads
// are kept as zero-based indexes, while the packets use ids that start at 1. A descriptor of -1
// means closed.
struct GDB_Agent {
  GenericMachine* machine;
  // The port really bound, which can be higher than the one asked for; 0 while no listener has
  // been opened.
  int32_t port;
  int32_t listener;
  int32_t connection;
  // Set when a waiting debugger was noticed first; it selects which connection messages
  // gdbAgentInterp prints and is cleared there.
  int32_t announce;
  int32_t break_on_zero;
  // The thread that register, memory, resume-address and step packets act on. Each stop that is
  // reported moves it to the stopping thread, and 'Hg' changes it.
  int32_t general_thread;
  // Set by 'Hc'; deferred_stop reports its stop on this thread.
  int32_t continue_thread;
  // The one-based id last given out in a thread listing, carried from 'qfThreadInfo' to the
  // 'qsThreadInfo' packets after it.
  int32_t list_cursor;
  int32_t kdebug_enabled;
  uint64_t kdebug_virtual;
  uint64_t kdebug_real;
  uint64_t kdebug_size;
  int32_t breakpoint_count;
  // Entries 0 to breakpoint_count - 1 are in use without gaps. A deletion moves the last one, so
  // an index does not stay with its breakpoint.
  GDB_Breakpoint breakpoints[GDB_BREAKPOINT_MAX];
  // Kept beside: the agent holds WATCH_DEBUGGER on the machine's threads
  // while it has breakpoints, a connection or a step in progress.
  int32_t watching;
  // A single step in progress: the thread (-1 none) and its instruction
  // count when the step began.
  int32_t step_thread;
  uint64_t step_count;
  // The stop signals that arrived before this mark (taken where the loop or
  // a wait for a debugger begins) do not end the agent's waits.
  uint32_t wait_mark;
};

bool traced() { return DebugFlag_IsOn(DEBUG_GDB); }

// The arguments are evaluated only while tracing is on, so they must have no side effects. The
// do/while makes it one statement, which the unbraced if/else in KDebug_Xlate_Address needs.
#define GDB_TRACE(...)                                              \
  do {                                                              \
    if (traced()) DEBUG_MESSAGE("GDB", nullptr, nullptr, __VA_ARGS__); \
  } while (0)

GDB_Agent* agent_of(GenericMachine* m) { return m ? static_cast<GDB_Agent*>(m->gdb_agent) : nullptr; }

bool user_interrupted() { return (Sim_StopWord & SIM_STOP_USER_INTERRUPT) != 0; }

// The loop consults the agent only while it has something to look for.
void update_watch(GDB_Agent* a) {
  const int32_t want = a->breakpoint_count > 0 || a->connection >= 0 || a->step_thread >= 0 ? 1 : 0;
  // Watch_Interest takes a change of +1 or -1, not a state. A connection and three breakpoints
  // together still count as one interest, so only a switch between none and some may reach it.
  if (want == a->watching) return;
  a->watching = want;
  Watch_Interest(a->machine, WATCH_DEBUGGER, want ? 1 : -1);
}

int thread_count(GenericMachine* m) {
  if (!m || !m->devices) return 0;
  const int major = DeviceMgr__GetDeviceMajorNum(m->devices, "Thread");
  return major >= 0 ? DeviceMgr__GetDeviceCount(m->devices, major) : 0;
}

// Gives null for an index out of range or a machine without devices, so callers test the result
// instead of the index.
ThreadState* thread_at(GenericMachine* m, int index) {
  if (!m || !m->devices || index < 0) return nullptr;
  const int major = DeviceMgr__GetDeviceMajorNum(m->devices, "Thread");
  if (major < 0 || index >= DeviceMgr__GetDeviceCount(m->devices, major)) return nullptr;
  return static_cast<ThreadState*>(DeviceMgr__GetDevice(m->devices, major, index));
}

// ---------------------------------------------------------------------------
// Sockets.

void close_connection(GDB_Agent* a) {
  if (a->connection >= 0) close(a->connection);
  a->connection = -1;
  update_watch(a);
}

// Only IPv4 peers pass. The whole loopback block counts, hence the test on the top byte alone.
bool peer_is_loopback(int fd) {
  sockaddr_in peer{};
  socklen_t length = sizeof peer;
  if (getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &length) != 0 || peer.sin_family != AF_INET) return false;
  return (ntohl(peer.sin_addr.s_addr) >> 24) == 127;
}

// Readable now (connection, else listener): one select with no wait.
int CheckDebug(GDB_Agent* a) {
  // With a debugger connected this asks whether it sent something; without one, whether a new
  // connection is waiting on the listener.
  const int fd = a->connection >= 0 ? a->connection : a->listener;
  if (fd < 0) return 0;
  // A signal can interrupt select, so it is retried, but at most five times: this is a poll and
  // must not hang on a stream of signals. Giving up reads as nothing there.
  for (int attempt = 0; attempt < 5; attempt++) {
    fd_set set;
    FD_ZERO(&set);
    FD_SET(fd, &set);
    timeval zero{0, 0};
    const int rc = select(fd + 1, &set, nullptr, nullptr, &zero);
    if (rc >= 0) return rc > 0 && FD_ISSET(fd, &set) ? 1 : 0;
    if (errno != EINTR) {
      WARNING(2, "CheckDebug select: %s", std::strerror(errno));
      return 0;
    }
  }
  return 0;
}

// Accepts the pending (or next) connection; a stop signal or the time
// limit ends the wait. False when none was accepted.
bool accept_connection(GDB_Agent* a) {
  if (a->listener < 0) return false;
  const int waited = Signal_WaitFd(a->listener, POLLIN, -1, a->wait_mark);
  // Only a stop request gets a message here; any other failed wait just returns false, and
  // gdbAgentInterp reports the failed connect.
  if (waited == SIGNAL_WAIT_STOPPED) WARNING(2, "Wait for GDB Cancelled by User or Timed Out");
  if (waited != SIGNAL_WAIT_READY) return false;
  const int fd = accept(a->listener, nullptr, nullptr);
  if (fd < 0) return false;
  // Checked before the descriptor is stored in the agent, so no packet of a refused peer is ever
  // read.
  if (!peer_is_loopback(fd)) {
    WARNING(2, "gdb connection from a peer that is not on this host refused");
    close(fd);
    return false;
  }
  // Packets and acknowledgements are tiny, and the debugger waits for each; without TCP_NODELAY
  // they could be held back to be merged.
  const int one = 1;
  setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  // Non-blocking, so that readchar and write_all do their waiting in Signal_WaitFd, where a stop
  // signal or the time limit can end it.
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
  a->connection = fd;
  update_watch(a);
  return true;
}

// The debugger said nothing (or took nothing) while a stop signal came or
// the time limit ran out: the session ends as a lost connection does.
void wait_stopped(GDB_Agent* a) {
  GDB_TRACE("readchar: read() failed [%d]: %s", EINTR, "the wait was stopped");
  (void)a;
  WARNING(2, "Wait for the debugger ended by a stop request");
}

// One byte of the connection, waiting while none is there. -1 when the
// connection is lost, or a stop signal or the time limit ends the wait.
int readchar(GDB_Agent* a) {
  for (;;) {
    unsigned char c = 0;
    const ssize_t n = read(a->connection, &c, 1);
    // The byte comes back as 0 to 255, so a data byte of 0xFF can't be taken for the -1 of a lost
    // connection.
    if (n == 1) return c;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) {
      if (Signal_WaitFd(a->connection, POLLIN, -1, a->wait_mark) == SIGNAL_WAIT_STOPPED) {
        wait_stopped(a);
        return -1;
      }
      continue;
    }
    // A read of 0 bytes means the debugger closed its side and leaves errno unset, so it is told
    // apart from a real error for the trace.
    const int error = n == 0 ? 0 : errno;
    GDB_TRACE("readchar: read() failed [%d]: %s", error, n == 0 ? "end of file" : std::strerror(error));
    return -1;
  }
}

bool write_all(GDB_Agent* a, const char* data, size_t length) {
  const int fd = a->connection;
  size_t done = 0;
  while (done < length) {
    // send may take only part of the data, so the loop goes on from done. MSG_NOSIGNAL turns a
    // closed peer into an error return; without it SIGPIPE would be raised.
    const ssize_t n = send(fd, data + done, length - done, MSG_NOSIGNAL);
    if (n > 0) {
      done += static_cast<size_t>(n);
      continue;
    }
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) {
      if (Signal_WaitFd(fd, POLLOUT, -1, a->wait_mark) == SIGNAL_WAIT_STOPPED) {
        wait_stopped(a);
        return false;
      }
      continue;
    }
    return false;
  }
  return true;
}

bool putDebugChar(GDB_Agent* a, char c) {
  if (a->connection == 0) {
    MESSAGE("putDebugChar: Bad file descriptor");
    return false;
  }
  if (!write_all(a, &c, 1)) {
    WARNING(2, "putDebugChar:write: %s", std::strerror(errno));
    return false;
  }
  return true;
}

// Sends the packet until the debugger acknowledges it with '+'.
bool putDebugString(GDB_Agent* a, const std::string& text) {
  static const char kHex[] = "0123456789abcdef";
  unsigned sum = 0;
  for (unsigned char c : text) sum += c;
  std::string packet;
  packet.reserve(text.size() + 4);
  packet += '$';
  packet += text;
  packet += '#';
  // The checksum is the byte sum modulo 256 in two hex digits. "OK" is 0x4F + 0x4B = 0x9A, so the
  // packet is "$OK#9a"; an empty reply goes out as "$#00".
  packet += kHex[(sum >> 4) & 0xF];
  packet += kHex[sum & 0xF];
  GDB_TRACE("SENDPACKET: %s", text.c_str());
  for (;;) {
    if (!write_all(a, packet.data(), packet.size())) {
      WARNING(2, "putDebugString: write: %s", std::strerror(errno));
      MESSAGE("len = %d, num = %d\n", 0, static_cast<int>(packet.size()));
      return false;
    }
    const int c = readchar(a);
    if (c < 0) return false;
    // Any other byte, '-' included, sends the whole packet again.
    if (c == '+') return true;
  }
}

int hex_value(int c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Receives one packet into `packet` (its bytes as received, escapes
// undone). False when the connection is lost.
bool getpacket(GDB_Agent* a, std::string* packet) {
  for (;;) {
    int c;
    do {
      c = readchar(a);
      if (c < 0) return false;
      // Looked for only between packets; a 0x03 between '$' and '#' is ordinary data. The made-up
      // packet then runs the '?' case, which replies with the stop.
      if (c == 0x03) {
        // The debugger's interrupt: a '?' without acknowledgement.
        *packet = "?0";
        GDB_TRACE("GETPACKET: %s", packet->c_str());
        return true;
      }
    } while (c != '$');
  restart:
    packet->clear();
    unsigned sum = 0;
    bool dropped = false;
    for (;;) {
      c = readchar(a);
      if (c < 0) return false;
      // A bare '$' can't be packet data, so it means the rest of the last packet was lost and a
      // new one starts here. The text and sum begin again from zero.
      if (c == '$') goto restart;
      if (c == '#') break;
      // The sum covers the bytes as sent, so the '}' and the byte after it are added before the
      // escape is undone. Bytes 0x7D 0x03 add 0x80 and store 0x23, a literal '#'.
      sum += static_cast<unsigned>(c);
      if (c == '}') {
        c = readchar(a);
        if (c < 0) return false;
        sum += static_cast<unsigned>(c);
        c ^= 0x20;
      }
      packet->push_back(static_cast<char>(c));
      // An oversized packet gets no '+' or '-'. The outer loop skips on to the next '$', and
      // memory use stays bounded.
      if (packet->size() > static_cast<size_t>(GDB_PACKET_MAX)) {
        dropped = true;
        break;
      }
    }
    if (dropped) continue;
    const int hi = readchar(a);
    if (hi < 0) return false;
    const int lo = readchar(a);
    if (lo < 0) return false;
    // A digit that is not hex makes this -1, which no sum from 0 to 255 equals, so a damaged
    // checksum also asks for the packet again.
    const int given = hex_value(hi) < 0 || hex_value(lo) < 0 ? -1 : hex_value(hi) * 16 + hex_value(lo);
    if (given != static_cast<int>(sum & 0xFF)) {
      if (!putDebugChar(a, '-')) return false;
      continue;
    }
    if (!putDebugChar(a, '+')) return false;
    if (packet->size() >= 3 && (*packet)[2] == ':') {
      if (!putDebugChar(a, (*packet)[0]) || !putDebugChar(a, (*packet)[1])) return false;
    }
    GDB_TRACE("GETPACKET: %s", packet->c_str());
    return true;
  }
}

// ---------------------------------------------------------------------------
// Parsing.

// Unsigned hex from *p; false when no digit is there.
bool parse_hex(const char** p, uint64_t* value) {
  const char* s = *p;
  uint64_t v = 0;
  int digits = 0;
  // Stops after 16 digits, so the value can't overflow. A 17th digit is left at *p, where a caller
  // that checks the next character rejects it. On failure *p and *value keep their old contents.
  while (hex_value(*s) >= 0 && digits < 16) {
    v = (v << 4) | static_cast<uint64_t>(hex_value(*s));
    s++;
    digits++;
  }
  if (digits == 0) return false;
  *p = s;
  *value = v;
  return true;
}

// A thread id: hex, or -1.
bool parse_thread_id(const char* p, int64_t* id) {
  bool negative = false;
  if (*p == '-') {
    negative = true;
    p++;
  }
  uint64_t v = 0;
  // The whole text must be the number; trailing characters make the id invalid.
  if (!parse_hex(&p, &v) || *p != '\0') return false;
  *id = negative ? -static_cast<int64_t>(v) : static_cast<int64_t>(v);
  return true;
}

// "addr,len" followed by `end` (or the end of the text when end is 0).
bool parse_addr_len(const char** p, uint64_t* address, uint64_t* length, char end) {
  // On success *p stands after the length, or after end when one is given. On failure it may
  // already have moved, so callers give up instead of trying another form.
  if (!parse_hex(p, address) || **p != ',') return false;
  (*p)++;
  if (!parse_hex(p, length)) return false;
  if (end) {
    if (**p != end) return false;
    (*p)++;
  }
  return true;
}

std::string hex_text(const unsigned char* bytes, size_t length) {
  static const char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(length * 2);
  for (size_t i = 0; i < length; i++) {
    out += kHex[bytes[i] >> 4];
    out += kHex[bytes[i] & 0xF];
  }
  return out;
}

// ---------------------------------------------------------------------------
// Memory, one byte at a time through the data translation without side
// effects and without exceptions.

bool move_byte(ThreadState* t, uint64_t address, uint8_t* byte, bool store) {
  // Translation and memory access work on an instruction record, so a temporary one is built for
  // each byte. Translating byte by byte lets a range run over pages that map to different places.
  IOPDesc record;
  IOPDesc_Init(&record, t);
  MemAccess* access = &record.data;
  *access = MemAccess_Template;
  access->ea = access->origin_ea = address;
  access->length = 1;
  access->kind = store ? MEM_ACCESS_STORE : MEM_ACCESS_LOAD;
  access->owner = &record;
  const int status = Address_Translate(t->mcm, ADDRESS_TRANSLATE_DATA_NOSIDEEFFECT_NOEXCEPTION, t, &record, access);
  // Must not stay pending: the debugger's access is no instruction of the thread and may not raise
  // an interrupt in it.
  if (record.pending_exceptions) {
    WARNING(2, "ADDRESS_TRANSLATE_DATA_NOSIDEEFFECT_NOEXCEPTION");
    Exception_DiscardPending(&record, 0);
  }
  if (status != XLATE_OK && status != XLATE_CROSSES) return false;
  // A store sends this value; a load overwrites it. *byte changes only after the access succeeded.
  uint64_t value = *byte;
  const int moved = store ? PA_Write_Memory_Reg(t, &record, value, access, 0)
                          : PA_Read_Memory_Cached_Data(t, &record, &value, access, 0);
  // An address that no memory holds leaves its machine check on the record:
  // the debugger's access raises nothing.
  if (record.pending_exceptions) Exception_DiscardPending(&record, 0);
  if (moved != 0) return false;
  *byte = static_cast<uint8_t>(value);
  return true;
}

bool read_bytes(GenericMachine* m, int thread_index, uint64_t address, uint8_t* out, uint32_t length) {
  ThreadState* t = thread_at(m, thread_index);
  if (!t) return false;
  // Stops at the first byte that can't be read; out then holds only the bytes before it.
  for (uint32_t i = 0; i < length; i++)
    if (!move_byte(t, address + i, &out[i], false)) return false;
  return true;
}

bool write_bytes(GenericMachine* m, int thread_index, uint64_t address, const uint8_t* data, uint32_t length) {
  ThreadState* t = thread_at(m, thread_index);
  if (!t) return false;
  // Not undone on failure: the bytes before the failing one stay written.
  for (uint32_t i = 0; i < length; i++) {
    uint8_t b = data[i];
    if (!move_byte(t, address + i, &b, true)) return false;
  }
  return true;
}

}  // namespace

// The memory services of the agent, named as its packets use them.
namespace gdbAgent {

// Returns 1 with the hex text in *out, or 0 with *out unchanged. The length limit guards the fixed
// buffer, and passing it is a caller's error, so packet handlers test the length first.
int read_memory(GenericMachine* m, std::string* out, uint64_t address, uint32_t length, int thread_index) {
  if (length > GDB_MEMORY_TRANSFER_MAX) {
    FATAL_ERROR(__FILE__, __LINE__, "gdbAgent::read_memory: too many bytes requested");
    return 0;
  }
  uint8_t bytes[GDB_MEMORY_TRANSFER_MAX];
  if (!read_bytes(m, thread_index, address, bytes, length)) return 0;
  *out = hex_text(bytes, length);
  return 1;
}

int write_memory(GenericMachine* m, const char* hex, uint64_t address, uint32_t length, int thread_index) {
  if (length > GDB_MEMORY_TRANSFER_MAX) {
    FATAL_ERROR(__FILE__, __LINE__, "gdbAgent::write_memory: too many bytes requested");
    return 0;
  }
  // Text that is not hex digits writes nothing: no byte the debugger did
  // not send reaches memory.
  uint8_t bytes[GDB_MEMORY_TRANSFER_MAX];
  // All the text is decoded before the first byte is stored.
  for (uint32_t i = 0; i < length; i++) {
    const int hi = hex_value(hex[2 * i]);
    // The second digit is read only after the first proved to be hex, so text that ends early
    // stops at its terminator.
    const int lo = hi < 0 ? -1 : hex_value(hex[2 * i + 1]);
    if (lo < 0) return 0;
    bytes[i] = static_cast<uint8_t>((hi << 4) | lo);
  }
  return write_bytes(m, thread_index, address, bytes, length) ? 1 : 0;
}

// Same contract as write_memory, but data holds the bytes themselves, as 'X' packets carry them.
int write_raw(GenericMachine* m, const uint8_t* data, uint64_t address, uint32_t length, int thread_index) {
  if (length > GDB_MEMORY_TRANSFER_MAX) {
    FATAL_ERROR(__FILE__, __LINE__, "gdbAgent::write_memory: too many bytes requested");
    return 0;
  }
  return write_bytes(m, thread_index, address, data, length) ? 1 : 0;
}

}  // namespace gdbAgent

namespace {

// ---------------------------------------------------------------------------
// The packet loop.

enum class After { Reply, Resume, Detach, Lost };

// Ends debugging but does not close the connection; callers do that first. The breakpoints and the
// step go before the simulator is stopped, so none of them can hit later.
void detach(GDB_Agent* a) {
  WARNING(2, "Removing all breakpoints...");
  DeleteVirtualBreakpoint(a, ~0ull, nullptr);
  a->step_thread = -1;
  update_watch(a);
  WARNING(2, "Returning to simulator prompt...");
  Sim_Stop(SIM_STOP_GDB);
}

std::string stop_reply(int signal, int thread_index) {
  char text[32];
  // Signal 5 on index 0 gives "T05thread:01;". The index goes up by one because thread ids start
  // at 1, the same ids that 'H' and 'T' accept.
  std::snprintf(text, sizeof text, "T%02xthread:%02x;", signal & 0xFF, (thread_index + 1) & 0xFF);
  return text;
}

void deferred_stop(void* argument) {
  GenericMachine* m = static_cast<GenericMachine*>(argument);
  // The call comes from the event queue some time after it was set up. The agent is looked up anew
  // because it may have been closed since.
  GDB_Agent* a = agent_of(m);
  if (a) gdbAgentInterp(m, 5, a->continue_thread);
}

// Sets the general thread's PC from the address of 'c', 'C', 's' or 'S'.
void resume_at(GDB_Agent* a, const char* p) {
  uint64_t address = 0;
  // The address is optional: a plain 'c' or 's' has no digits here and goes on from the present
  // PC.
  if (!parse_hex(&p, &address)) return;
  ThreadState* t = thread_at(a->machine, a->general_thread);
  if (!t) return;
  Debugger_SetPC(t, address);
  GDB_TRACE("          0x%016llX -> %s", static_cast<ull>(address), "PC");
}

void begin_step(GDB_Agent* a) {
  // Reads the general thread's PC and its instruction, so a new address from the packet must be
  // applied by resume_at before this.
  gdbAgent_PlantStepBreakpoints(a);
  ThreadState* t = thread_at(a->machine, a->general_thread);
  if (t) {
    a->step_thread = a->general_thread;
    // VirtualBreakpointHit compares this count with the current one; a difference means the
    // stepped instruction has completed.
    a->step_count = t->instruction_count;
  }
  update_watch(a);
}

// Letters whose packets this agent does not support: the empty reply.
bool unsupported_letter(char c) {
  return std::strchr("ABEFIJKLNOQRUVWYabdefhjlnortuvwxy!", c) != nullptr;
}

// Carries out one packet. The return value tells gdbAgentInterp what to do next: Reply sends
// *reply, even when empty, Resume returns to the simulator without an answer, and Detach ends the
// session after sending a non-empty *reply. The thread_index is the one that stopped, not always
// the selected one.
After handle_packet(GDB_Agent* a, const std::string& packet, int signal, int thread_index, std::string* reply) {
  GenericMachine* m = a->machine;
  const char* text = packet.c_str();
  const char first = packet.empty() ? '\0' : packet[0];
  const std::string kError = "E05";
  // An empty reply means "not supported" in this protocol, so a case that sets nothing answers
  // just that.
  reply->clear();
  const int count = thread_count(m);
  switch (first) {
    case '?':
      a->general_thread = thread_index;
      *reply = stop_reply(signal, thread_index);
      return After::Reply;
    case 'H': {
      int64_t id = 0;
      const bool ok = packet.size() > 2 && parse_thread_id(text + 2, &id);
      if (packet.size() > 1 && packet[1] == 'g') {
        // Ids 1 to count map to indexes 0 to count - 1. Id 0 and -1 do not name one thread and are
        // refused here.
        if (ok && id >= 1 && id <= count) {
          a->general_thread = static_cast<int32_t>(id - 1);
          *reply = "OK";
        } else {
          *reply = kError;
        }
      } else if (packet.size() > 1 && packet[1] == 'c') {
        // Unlike 'Hg', id 0 (any thread) is accepted and stands for index 0.
        if (ok && id >= 0 && id <= count) {
          a->continue_thread = id == 0 ? 0 : static_cast<int32_t>(id - 1);
          *reply = "OK";
        } else {
          *reply = kError;
        }
      }
      return After::Reply;
    }
    case 'T': {
      int64_t id = 0;
      *reply = parse_thread_id(text + 1, &id) && id >= 1 && id <= count ? "OK" : kError;
      return After::Reply;
    }
    case 'q': {
      if (packet == "qC") {
        char out[24];
        std::snprintf(out, sizeof out, "QC%x", thread_index + 1);
        *reply = out;
      } else if (packet == "qfThreadInfo") {
        a->list_cursor = 1;
        *reply = "m1";
      } else if (packet == "qsThreadInfo") {
        // The listing sends one id per packet: "m1", then "m2" and so on up to count, then "l" to
        // end it.
        a->list_cursor++;
        if (a->list_cursor <= count) {
          char out[24];
          std::snprintf(out, sizeof out, "m%x", a->list_cursor);
          *reply = out;
        } else {
          *reply = "l";
        }
      } else if (packet.rfind("qThreadExtraInfo,", 0) == 0) {
        int64_t id = 0;
        ThreadState* t = nullptr;
        // The 17 skips the prefix "qThreadExtraInfo,". An id that is malformed or out of range
        // leaves t null and gives the error reply.
        if (parse_thread_id(text + 17, &id) && id >= 1 && id <= count) t = thread_at(m, static_cast<int>(id - 1));
        if (!t) {
          *reply = kError;
        } else {
          const uint32_t state = t->processor ? t->processor->run_state : 0;
          const char* word = state == RUN_STATE_STALLED   ? "stalled"
                             : state == RUN_STATE_RUNNING ? "running"
                             : state == 0                 ? "not booted"
                                                          : "unknown";
          char info[160];
          std::snprintf(info, sizeof info, "CPU[%s]: %s", t->name ? t->name : "", word);
          *reply = hex_text(reinterpret_cast<const unsigned char*>(info), std::strlen(info));
        }
      } else if (packet.rfind("qRcmd,", 0) == 0) {
        const char* hex = text + 6;
        std::string command;
        // Two hex digits make one character. Decoding stops at the first bad pair or a lone last
        // digit, and what was decoded up to there is evaluated.
        for (size_t i = 0; hex[i] && hex[i + 1]; i += 2) {
          const int hi = hex_value(hex[i]), lo = hex_value(hex[i + 1]);
          if (hi < 0 || lo < 0) break;
          command += static_cast<char>(hi * 16 + lo);
        }
        *reply = Trigger_Tcl_Eval(Sim_Globals.interp, command.c_str()) == TCL_OK ? "OK" : kError;
      }
      return After::Reply;
    }
    case 'm': {
      const char* p = text + 1;
      uint64_t address = 0, length = 0;
      if (!parse_addr_len(&p, &address, &length, 0) || *p != '\0' || length > GDB_MEMORY_READ_MAX) {
        *reply = kError;
        return After::Reply;
      }
      GDB_TRACE("addr=0x%llX len=%i", static_cast<ull>(address), static_cast<int>(length));
      std::string out;
      const auto n = static_cast<uint32_t>(length);
      // Tried at the given address first; only if that fails, at the address moved through the
      // kernel-debug window. With the window off both tries use the same address.
      if (gdbAgent::read_memory(m, &out, address, n, a->general_thread) ||
          gdbAgent::read_memory(m, &out, KDebug_Xlate_Address(a, address, 0), n, a->general_thread))
        *reply = out;
      else
        *reply = kError;
      return After::Reply;
    }
    case 'M': {
      const char* p = text + 1;
      uint64_t address = 0, length = 0;
      // The data must hold the whole length: nothing is written otherwise.
      if (!parse_addr_len(&p, &address, &length, ':') || length > GDB_MEMORY_TRANSFER_MAX ||
          static_cast<uint64_t>(packet.size() - static_cast<size_t>(p - text)) < 2 * length) {
        *reply = kError;
        return After::Reply;
      }
      // The length was bounded before it was doubled in the test above, so neither the doubling
      // nor this cast can overflow. Four bytes need at least eight hex digits after the ':'.
      const auto n = static_cast<uint32_t>(length);
      *reply = gdbAgent::write_memory(m, p, address, n, a->general_thread) ||
                       gdbAgent::write_memory(m, p, KDebug_Xlate_Address(a, address, 0), n, a->general_thread)
                   ? "OK"
                   : kError;
      return After::Reply;
    }
    case 'X': {
      const char* p = text + 1;
      uint64_t address = 0, length = 0;
      // The data is raw, one byte each with escapes already undone, so length is compared directly
      // with the bytes left. These may include zeros, hence packet.size() and not the length of
      // the C string.
      if (!parse_addr_len(&p, &address, &length, ':') || length > GDB_MEMORY_TRANSFER_MAX ||
          static_cast<uint64_t>(packet.size() - static_cast<size_t>(p - text)) < length) {
        *reply = kError;
        return After::Reply;
      }
      *reply = length == 0 || gdbAgent::write_raw(m, reinterpret_cast<const uint8_t*>(p), address,
                                                  static_cast<uint32_t>(length), a->general_thread)
                   ? "OK"
                   : kError;
      return After::Reply;
    }
    case 'g': {
      ThreadState* t = thread_at(m, a->general_thread);
      char out[GDB_REGISTER_TEXT_MAX];
      // Register number -1 stands for all registers at once.
      if (t && t->processor && t->processor->debugger_read && t->processor->debugger_read(t, -1, out))
        *reply = out;
      else
        *reply = kError;
      return After::Reply;
    }
    case 'G': {
      ThreadState* t = thread_at(m, a->general_thread);
      // A text shorter than every register's field changes nothing.
      if (!t || !t->processor || !t->processor->debugger_write ||
          packet.size() - 1 < Debugger_RegisterTextLength(-1) || !t->processor->debugger_write(t, -1, text + 1))
        *reply = kError;
      else
        *reply = "OK";
      return After::Reply;
    }
    case 'p': {
      const char* p = text + 1;
      uint64_t n = 0;
      ThreadState* t = thread_at(m, a->general_thread);
      char out[GDB_REGISTER_TEXT_MAX];
      // n is bounded before the cast to int, so a huge number in the packet can't turn into -1 and
      // select all registers.
      if (!parse_hex(&p, &n) || *p != '\0' || n >= GDB_REGISTER_COUNT || !t || !t->processor ||
          !t->processor->debugger_read || !t->processor->debugger_read(t, static_cast<int>(n), out))
        *reply = kError;
      else
        *reply = out;
      return After::Reply;
    }
    case 'P': {
      const char* p = text + 1;
      uint64_t n = 0;
      ThreadState* t = thread_at(m, a->general_thread);
      // The packet is "Pn=value"; p is left on the '=', and the value text starts one character
      // after it.
      if (!parse_hex(&p, &n) || *p != '=' || n >= GDB_REGISTER_COUNT || !t || !t->processor ||
          !t->processor->debugger_write) {
        *reply = kError;
        return After::Reply;
      }
      GDB_TRACE("GDB: PUT reg=%i to %s", static_cast<int>(n), p + 1);
      *reply = t->processor->debugger_write(t, static_cast<int>(n), p + 1) ? "OK" : kError;
      return After::Reply;
    }
    case 'Z':
    case 'z': {
      const char type = packet.size() > 1 ? packet[1] : '\0';
      // Types 1 to 4 get the empty reply, which tells the debugger that only type 0, the software
      // breakpoint, is available.
      if (type >= '1' && type <= '4' && (packet.size() == 2 || packet[2] == ',')) return After::Reply;
      const char* p = text + 2;
      uint64_t address = 0;
      if (type != '0' || *p != ',') {
        *reply = kError;
        return After::Reply;
      }
      p++;
      // Only the address is read; the kind that follows it is ignored.
      if (!parse_hex(&p, &address)) {
        *reply = kError;
        return After::Reply;
      }
      if (first == 'Z') {
        *reply = AddVirtualBreakpoint(a, address, kOwnerGdb) ? "OK" : kError;
      } else {
        // Removing a breakpoint that is not there also answers "OK", so the debugger may repeat a
        // removal.
        DeleteVirtualBreakpoint(a, address, kOwnerGdb);
        *reply = "OK";
      }
      return After::Reply;
    }
    case 'c':
      resume_at(a, text + 1);
      return After::Resume;
    case 'C': {
      // The address is optional and follows a ';', as in "C05;1000". The signal number before it
      // is not used.
      const char* semi = std::strchr(text, ';');
      if (semi) resume_at(a, semi + 1);
      return After::Resume;
    }
    case 's':
      resume_at(a, text + 1);
      begin_step(a);
      return After::Resume;
    case 'S': {
      const char* semi = std::strchr(text, ';');
      if (semi) resume_at(a, semi + 1);
      begin_step(a);
      return After::Resume;
    }
    case 'i': {
      if (m->generic_event) {
        // The stop is set one clock period ahead, or 1 when the machine has no usable scale, so
        // that the target gets to run before deferred_stop brings the debugger back.
        const uint64_t period = m->base_domain && m->base_domain->scale ? m->base_domain->scale : 1;
        later_call(m->generic_event, deferred_stop, m, period);
      }
      return After::Resume;
    }
    case 'D':
      // The debugger waits for the answer to its detach before it closes
      // its side.
      *reply = "OK";
      return After::Detach;
    case 'k':
      // The reply is still empty, and gdbAgentInterp then closes without sending anything.
      return After::Detach;
    default:
      break;
  }
  // strchr also finds the terminating zero of its list, so the range test must come first: it
  // keeps an empty packet, whose first is '\0', out of the unsupported letters.
  if (first >= '!' && first <= 'z' && unsupported_letter(first)) return After::Reply;
  *reply = kError;
  return After::Reply;
}

void lost(GDB_Agent* a) {
  // The connection is closed before detach stops the simulator, so the agent no longer counts as
  // connected by then.
  close_connection(a);
  WARNING(2, "Remote debugger connection lost!!!");
  detach(a);
}

}  // namespace

// ---------------------------------------------------------------------------
// Breakpoints.

int AddVirtualBreakpoint(void* agent, uint64_t address, const char* owner) {
  GDB_Agent* a = static_cast<GDB_Agent*>(agent);
  if (!a) return 0;
  if (a->breakpoint_count >= GDB_BREAKPOINT_MAX) {
    WARNING(2, "AddVirtualBreakpoint: Request failed.  Breakpoint table full.");
    return 0;
  }
  GDB_Breakpoint& b = a->breakpoints[a->breakpoint_count];
  b.address = address;
  // Translated once, when the breakpoint is added. Opening or moving the window later does not
  // change entries already in the table.
  b.kdebug_address = a->kdebug_enabled ? KDebug_Xlate_Address(a, address, 0) : 0;
  b.owner = Tracked_Strdup(owner ? owner : "", __FILE__, __LINE__);
  GDB_TRACE("AddVirtualBreakpoint: index=%d addr=0x%016llX addr_kdebug=0x%016llX module=%s", a->breakpoint_count,
            static_cast<ull>(b.address), static_cast<ull>(b.kdebug_address), b.owner);
  a->breakpoint_count++;
  update_watch(a);
  return 1;
}

void DeleteVirtualBreakpoint(void* agent, uint64_t address, const char* owner) {
  GDB_Agent* a = static_cast<GDB_Agent*>(agent);
  if (!a) return;
  // An owner, or the address ~0, removes all matches; an address without an owner removes one
  // entry, the newest in table order. Address ~0 with no owner empties the table.
  const bool every = address == ~0ull || owner != nullptr;
  // Runs backwards because a deletion fills the gap with the last entry, which this order has
  // already looked at; forwards it would be skipped.
  for (int i = a->breakpoint_count - 1; i >= 0; i--) {
    GDB_Breakpoint& b = a->breakpoints[i];
    if (address != ~0ull && b.address != address) continue;
    if (owner && std::strcmp(owner, b.owner) != 0) continue;
    GDB_TRACE("DeleteVirtualBreakpoint: index=%d addr=0x%016llX addr_kdebug=0x%016llX module=%s", i,
              static_cast<ull>(b.address), static_cast<ull>(b.kdebug_address), b.owner);
    Tracked_Free(b.owner, __FILE__, __LINE__);
    b = a->breakpoints[a->breakpoint_count - 1];
    // After the move two slots hold the same owner pointer. Clearing the old slot leaves one
    // holder, so the string is freed once.
    a->breakpoints[a->breakpoint_count - 1].owner = nullptr;
    a->breakpoint_count--;
    if (!every) break;
  }
  update_watch(a);
}

int gdbAgent_BreakpointCount(void* agent) { return agent ? static_cast<GDB_Agent*>(agent)->breakpoint_count : 0; }

uint64_t gdbAgent_BreakpointAddress(void* agent, int i) {
  GDB_Agent* a = static_cast<GDB_Agent*>(agent);
  return a && i >= 0 && i < a->breakpoint_count ? a->breakpoints[i].address : 0;
}

int VirtualBreakpointHit(void* agent, uint64_t pc) {
  GDB_Agent* a = static_cast<GDB_Agent*>(agent);
  if (!a) return 0;
  // A step ends at the next instruction the thread executes, wherever that
  // is (an interrupt vector, the target of rfid or sc included).
  bool step_started = false;
  if (a->step_thread >= 0) {
    ThreadState* t = thread_at(a->machine, a->step_thread);
    // Comparing counts, not addresses, also ends the step of an instruction that branches to
    // itself, where the PC does not change.
    if (t && t->instruction_count != a->step_count) {
      GDB_TRACE("VirtualBreakpointHit: va=0x%016llX index=%d/%d", static_cast<ull>(pc), -1, a->breakpoint_count);
      return 1;
    }
    step_started = true;
  }
  // Address 0 stops only when the machine asks for it, even if a breakpoint was set there. A
  // completed step has already returned above.
  if (pc == 0 && !a->break_on_zero) {
    GDB_TRACE("VirtualBreakpointHit: skipping 0");
    return 0;
  }
  for (int i = 0; i < a->breakpoint_count; i++) {
    const GDB_Breakpoint& b = a->breakpoints[i];
    if (b.address != pc && !(b.kdebug_address != 0 && b.kdebug_address == pc)) continue;
    // The step's own breakpoints wait for its instruction to complete.
    if (step_started && std::strcmp(b.owner, kOwnerStep) == 0) continue;
    GDB_TRACE("VirtualBreakpointHit: va=0x%016llX index=%d/%d", static_cast<ull>(pc), i, a->breakpoint_count);
    return 1;
  }
  return 0;
}

// Reads the instruction at the PC and puts breakpoints on the places it can go next: the following
// word, and for branches the target. If the word can't be read, none is set and the step ends by
// the instruction count alone.
void gdbAgent_PlantStepBreakpoints(void* agent) {
  GDB_Agent* a = static_cast<GDB_Agent*>(agent);
  if (!a) return;
  ThreadState* t = thread_at(a->machine, a->general_thread);
  if (!t) return;
  const uint64_t pc = t->PC.value;
  IOPDesc record;
  IOPDesc_Init(&record, t);
  record.fetch = MemAccess_Template;
  record.fetch.ea = record.fetch.origin_ea = pc;
  record.fetch.length = 4;
  record.fetch.kind = MEM_ACCESS_FETCH;
  record.fetch.owner = &record;
  uint64_t word = 0;
  const int status = Address_Translate(t->mcm, XLATE_NOSIDEEFFECT | XLATE_NOEXCEPTION, t, &record, &record.fetch);
  // The look at the instruction must raise nothing in the thread, so whatever translation left on
  // the record is dropped before status is judged.
  Exception_DiscardPending(&record, 0);
  if ((status != XLATE_OK && status != XLATE_CROSSES) ||
      PA_Read_Memory_Cached_Data(t, &record, &word, &record.fetch, 0) != 0)
    return;
  const auto w = static_cast<uint32_t>(word);
  const uint32_t opcode = w >> 26;
  const bool absolute = (w & 2) != 0;
  // The extended opcode of the branch-to-register forms: word 0x4E800020 has opcode 19 and xo 16,
  // the branch to LR, and 0x4E800420 has xo 528, the branch to CTR.
  const uint32_t xo = (w >> 1) & 0x3FF;
  if (opcode == 18) {
    uint64_t offset = w & 0x03FFFFFCu;
    // Sign-extends the 26-bit offset. Word 0x4BFFFFFC has field 0x03FFFFFC, which becomes -4, so
    // the target is pc - 4; the unsigned addition wraps to the right address.
    if (offset & 0x02000000u) offset |= ~0x03FFFFFFull;
    AddVirtualBreakpoint(a, absolute ? offset : pc + offset, kOwnerStep);
  } else if (opcode == 16) {
    uint64_t offset = w & 0xFFFCu;
    if (offset & 0x8000u) offset |= ~0xFFFFull;
    // A conditional branch may fall through or be taken. Both places get a breakpoint instead of
    // working out the condition.
    AddVirtualBreakpoint(a, pc + 4, kOwnerStep);
    AddVirtualBreakpoint(a, absolute ? offset : pc + offset, kOwnerStep);
  } else if (opcode == 19 && xo == 16) {
    AddVirtualBreakpoint(a, pc + 4, kOwnerStep);
    // The two low bits of the register are not part of the target, so they are cleared as the
    // branch itself does.
    AddVirtualBreakpoint(a, t->LR.value & ~3ull, kOwnerStep);
  } else if (opcode == 19 && xo == 528) {
    GDB_TRACE("CTR -> 0x%016llX", static_cast<ull>(t->CTR.value));
    AddVirtualBreakpoint(a, pc + 4, kOwnerStep);
    AddVirtualBreakpoint(a, t->CTR.value & ~3ull, kOwnerStep);
  } else if (opcode == 19 && xo == 560) {
    FATAL_ERROR(__FILE__, __LINE__, "gdb_agent: Unrecognized branch instruction 0x%08X", w);
  } else {
    AddVirtualBreakpoint(a, pc + 4, kOwnerStep);
  }
}

// ---------------------------------------------------------------------------
// The kernel-debug window.

uint64_t KDebug_Xlate_Address(void* agent, uint64_t address, int is_pc) {
  GDB_Agent* a = static_cast<GDB_Agent*>(agent);
  if (!a || !a->kdebug_enabled) return address;
  GDB_TRACE("KDebug_Xlate_Address: EA=0x%016llX, is_PC=%i", static_cast<ull>(address), is_pc);
  uint64_t result = address;
  if (is_pc) {
    GDB_TRACE("\tPC real->virt");
    // Comparing the distance from the base with the size avoids base + size, which could overflow
    // for a window at the top of the address space.
    if (address >= a->kdebug_real && address - a->kdebug_real < a->kdebug_size)
      result = (address & ~a->kdebug_real) | a->kdebug_virtual;
  } else {
    GDB_TRACE("\t!PC virt->real");
    // The base's bits are exchanged, not added, so each base must be aligned to the window size.
    // With virtual base 0xC000000000000000, real base 0 and size 0x1000000, address
    // 0xC000000000001000 becomes 0x1000.
    if (address >= a->kdebug_virtual && address - a->kdebug_virtual < a->kdebug_size)
      result = (address & ~a->kdebug_virtual) | a->kdebug_real;
  }
  if (result != address)
    GDB_TRACE("\tconverting address 0x%016llX to 0x%016llX", static_cast<ull>(address), static_cast<ull>(result));
  else
    GDB_TRACE("\tnot converting address 0x%016llX", static_cast<ull>(address));
  return result;
}

void gdbAgent_SetKDebugWindow(GenericMachine* machine, uint64_t virtual_base, uint64_t real_base, uint64_t size) {
  GDB_Agent* a = agent_of(machine);
  if (!a) return;
  a->kdebug_virtual = virtual_base;
  a->kdebug_real = real_base;
  a->kdebug_size = size;
  // Set after the three values, so the window is never enabled with an old base or size. An agent
  // must already exist, or the call does nothing.
  a->kdebug_enabled = 1;
  GDB_TRACE("kdebug_virt 0x%016llX", static_cast<ull>(virtual_base));
  GDB_TRACE("kdebug_real 0x%016llX", static_cast<ull>(real_base));
  GDB_TRACE("kdebug_size 0x%016llX", static_cast<ull>(size));
}

// Hands out pointers into the agent itself, so a write through them takes effect at once. They
// must not be used after gdbAgent_Close frees it.
bool gdbAgent_KDebugFields(GenericMachine* machine, GDB_KDebugWindow* fields) {
  GDB_Agent* a = agent_of(machine);
  if (!a) return false;
  fields->enabled = &a->kdebug_enabled;
  fields->virtual_base = &a->kdebug_virtual;
  fields->real_base = &a->kdebug_real;
  fields->size = &a->kdebug_size;
  return true;
}

// ---------------------------------------------------------------------------
// The listener, the loop and the waits.

void Debugger_SetPC(ThreadState* t, uint64_t address) {
  t->next_pc = address;
  // The PC, its valid mark, next_pc and last_written_pc move together, so that fetching goes on
  // from the new address. The register value is cut to the PC's own mask, while next_pc takes the
  // address as given.
  t->PC.value = address & Reg64_Mask(&t->PC);
  t->PC.valid = 1;
  t->last_written_pc = t->PC.value;
}

void gdbAgent_OpenListener(GenericMachine* machine) {
  if (!machine) return;
  GDB_Agent* a = agent_of(machine);
  if (!a) {
    a = static_cast<GDB_Agent*>(Tracked_Calloc(sizeof(GDB_Agent), sizeof(GDB_Agent), "GDB_Agent", __FILE__, __LINE__));
    a->machine = machine;
    // The memory comes zeroed, but 0 is a valid descriptor and a valid thread index, so "none" has
    // to be set to -1 by hand.
    a->listener = -1;
    a->connection = -1;
    a->step_thread = -1;
    machine->gdb_agent = a;
  }
  a->break_on_zero = machine->gdb_break_on_zero;
  const int requested = machine->gdb_port;
  // A second call moves the listener. A connected debugger keeps its connection, because only the
  // listening socket is closed.
  if (a->port != 0) {
    if (!CL_Option_regression)
      WARNING(2, "Closing gdb listener on port %d, reopening on port %d", a->port, requested);
    a->port = 0;
    const int rc = a->listener >= 0 ? close(a->listener) : 0;
    a->listener = -1;
    if (rc != 0) {
      FATAL_ERROR(__FILE__, __LINE__, "1: Failed to close gdb listener!");
      return;
    }
  }
  const int sock = socket(AF_INET, SOCK_STREAM, 0);
  if (sock < 0) {
    WARNING(2, "Can't open debug connection socket");
    return;
  }
  // Allows the same port to be bound again right after an earlier run, while its old connections
  // still linger in the system.
  const int one = 1;
  if (setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one) != 0)
    WARNING(2, "gdbAgent failed to setsockopt SO_REUSEADDR (Not Fatal)");
  // The search starts at the port asked for, or at 1 when that is below 1, and climbs until one
  // can be bound, so several simulators can run with the same setting.
  int bind_rc = -1, listen_rc = -1, port = requested < 1 ? 1 : requested;
  for (; port <= 65535; port++) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<uint16_t>(port));
    bind_rc = bind(sock, reinterpret_cast<sockaddr*>(&address), sizeof address);
    if (bind_rc != 0) {
      if (!CL_Option_regression) WARNING(2, "gdb bind returns %d", bind_rc);
      continue;
    }
    listen_rc = listen(sock, 1);
    if (listen_rc == 0) break;
    if (!CL_Option_regression) WARNING(2, "gdb listen returns %d", listen_rc);
  }
  if (port > 65535) {
    FATAL_ERROR(__FILE__, __LINE__, "Unable to open gdb listener port.  bind_rc=%d, listen_rc=%d", bind_rc,
                listen_rc);
    FATAL_ERROR(__FILE__, __LINE__, "sock = %d, try_port = %d, gdb_port = %d", sock, port, requested);
    close(sock);
    return;
  }
  a->listener = sock;
  a->port = port;
  if (port != requested) {
    // Written back so that the machine shows the port a debugger really has to use.
    machine->gdb_port = port;
    if (!CL_Option_regression)
      WARNING(2, "Unable to open gdb listener on %d, using port %d instead", requested, port);
  }
}

int gdbAgent_Poll(GenericMachine* machine) {
  GDB_Agent* a = agent_of(machine);
  // Tells only about data from a connected debugger; a new connection waiting on the listener is
  // not reported here.
  return a && a->connection >= 0 ? CheckDebug(a) : 0;
}

void gdbAgentInterp(GenericMachine* machine, int signal, int thread_index) {
  GDB_Agent* a = agent_of(machine);
  if (!a) return;
  a->break_on_zero = machine->gdb_break_on_zero;
  // However the target came to stop, the step is over. Its breakpoints must go before the next
  // resume, or they would stop the target at places the debugger never asked for.
  DeleteVirtualBreakpoint(a, ~0ull, kOwnerStep);
  a->step_thread = -1;
  update_watch(a);
  // Taken before the first wait below, since accepting, reading and writing all pass it on.
  a->wait_mark = Signal_Stop_Mark();
  GDB_TRACE("gdbAgentInterp: sig %d, start_cpuno %d", signal, thread_index);
  bool fresh = false;
  if (a->connection < 0) {
    if (a->announce) WARNING(2, "Connecting to gdb, port = %d, waiting... ", a->port);
    if (!accept_connection(a)) {
      WARNING(2, "gdb connect failed");
      a->announce = 0;
      // The target simply goes on when no debugger came; breakpoints and listener are kept.
      return;
    }
    if (!a->announce) WARNING(2, "attached");
    a->announce = 0;
    fresh = true;
  }
  // A debugger that resumed the target waits for its stop; a new one asks
  // with '?'.
  if (!fresh && !CheckDebug(a)) {
    a->general_thread = thread_index;
    if (!putDebugString(a, stop_reply(signal, thread_index))) {
      lost(a);
      return;
    }
  }
  std::string packet, reply;
  for (;;) {
    if (!getpacket(a, &packet)) {
      lost(a);
      return;
    }
    const After after = handle_packet(a, packet, signal, thread_index, &reply);
    if (after == After::Resume) return;
    if (after == After::Detach) {
      // 'D' has a reply to send and 'k' has none. The result is not checked, because the session
      // ends in either case.
      if (!reply.empty()) putDebugString(a, reply);
      close_connection(a);
      WARNING(2, "Debugger connection closed.");
      detach(a);
      return;
    }
    if (!putDebugString(a, reply)) {
      lost(a);
      return;
    }
  }
}

namespace {

void gdbWantsService(GDB_Agent* a, int thread_index) {
  GDB_TRACE("gdbWantsService: poll saw data on debugger port");
  a->announce = 1;
  gdbAgentInterp(a->machine, 5, thread_index);
}

}  // namespace

int gdbAgent_WaitForAttach(GenericMachine* machine, int thread_index, int seconds) {
  if (!machine) return 0;
  // Opens the listener on first use, so a wait can be asked for without setting one up beforehand.
  if (!agent_of(machine)) gdbAgent_OpenListener(machine);
  GDB_Agent* a = agent_of(machine);
  if (!a) return 0;
  if (a->connection >= 0) {
    WARNING(2, "Connecting to session already in progress...");
    gdbWantsService(a, thread_index);
    // The session may have ended inside the call, so the answer is taken from the connection as it
    // is now.
    return a->connection >= 0 ? 1 : 0;
  }
  if (!CL_Option_regression) WARNING(2, "Waiting for GDB to attach on port %i", a->port);
  // Clears an interrupt left from earlier, which would end the loop below before its first look.
  Sim_StopWord = Sim_StopWord & ~SIM_STOP_USER_INTERRUPT;
  a->wait_mark = Signal_Stop_Mark();
  int pending = CheckDebug(a);
  if (seconds >= 0 && a->listener >= 0) {
    // Each look waits up to 100 ms for a connection; a stop signal or the
    // time limit ends the wait.
    const long looks = seconds == 0 ? -1 : static_cast<long>(seconds) * 10 + 1;
    for (long i = 0; !pending && !user_interrupted() && (looks < 0 || i < looks); i++) {
      if (Signal_WaitFd(a->listener, POLLIN, 100, a->wait_mark) == SIGNAL_WAIT_STOPPED) break;
      pending = CheckDebug(a);
    }
  }
  if (pending) {
    gdbWantsService(a, thread_index);
  } else {
    WARNING(2, "Wait for GDB Cancelled by User or Timed Out");
  }
  return a->connection >= 0 ? 1 : 0;
}

// Ends the agent's life: after this the pointer is invalid, and the machine has no agent until
// gdbAgent_OpenListener makes a new one.
void gdbAgent_Close(void* agent) {
  GDB_Agent* a = static_cast<GDB_Agent*>(agent);
  if (!a) return;
  if (a->listener >= 0 && close(a->listener) != 0) FATAL_ERROR(__FILE__, __LINE__, "2: Failed to close gdb listener!");
  a->listener = -1;
  if (a->connection >= 0 && close(a->connection) != 0)
    FATAL_ERROR(__FILE__, __LINE__, "3: Failed to close gdb listener!");
  a->connection = -1;
  // Frees the owner strings, which the agent's own block does not contain.
  DeleteVirtualBreakpoint(a, ~0ull, nullptr);
  a->step_thread = -1;
  // With no breakpoint, connection or step left this gives back the watch interest. It must happen
  // before the free, or the machine would keep watching for an agent that is gone.
  update_watch(a);
  // Cleared only if the machine still points at this agent, so a different one is not unhooked.
  if (a->machine && a->machine->gdb_agent == a) a->machine->gdb_agent = nullptr;
  Tracked_Free(a, __FILE__, __LINE__);
}

// The cancel and is_connected words need the connection.
int gdbAgent_IsConnected(GenericMachine* machine) {
  GDB_Agent* a = agent_of(machine);
  return a && a->connection >= 0 ? 1 : 0;
}

void gdbAgent_Cancel(GenericMachine* machine) {
  GDB_Agent* a = agent_of(machine);
  if (!a) return;
  // Closed without a word to the debugger, which sees the end of the connection; detach then
  // removes the breakpoints and stops the simulator.
  close_connection(a);
  detach(a);
}

int gdbAgent_Announce(GenericMachine* machine) {
  GDB_Agent* a = agent_of(machine);
  return a ? a->announce : 0;
}

int gdbAgent_GeneralThread(GenericMachine* machine) {
  GDB_Agent* a = agent_of(machine);
  return a ? a->general_thread : 0;
}
