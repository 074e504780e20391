// Console devices: the character stream of a simulated serial port or of the
// guest's console services. What the guest writes goes to every output
// connection and is echoed on the simulator's own output; what it reads comes
// from the first input connection that has a byte. Connections are host
// files, fixed strings, outgoing TCP sockets, accepted TCP connections and a
// program (normally an xterm window) on a pseudo-terminal. All host I/O is
// non-blocking and polled from the simulation thread.
#pragma once

#include <cstdint>

#include <tcl.h>

struct GenericMachine;

// Connection scopes, kinds and states, with the names the listings print.
enum : uint32_t {
  FDR_SCOPE_INPUT = 1,
  FDR_SCOPE_OUTPUT = 2,
  FDR_SCOPE_INOUT = 3,
};
enum : uint32_t {
  FDR_FILE = 0,
  FDR_STRING = 1,
  FDR_SOCKET = 2,
  FDR_LISTEN = 3,
  FDR_PROGRAM = 4,
};
enum : uint32_t {
  FDS_ENABLE = 0,
  FDS_DISABLE = 1,
  FDS_DEAD = 2,
};

const char* Console_ScopeName(uint32_t scope);
const char* Console_KindName(uint32_t kind);
const char* Console_StateName(uint32_t state);

// Output that a connection's peer did not take yet waits here, up to this
// many bytes; beyond it the output is dropped with a warning, so a peer that
// stops reading never holds the simulator up.
constexpr uint32_t CONSOLE_PENDING_LIMIT = 64 * 1024;

struct fd_element_s {
  fd_element_s* next;
  char* name;
  uint32_t scope;
  uint32_t kind;
  uint32_t state;
  uint32_t no_forced_cr;  // 1 for accepted "listen" connections
  int32_t fd;             // a string connection's read position
  int32_t child_pid;      // -1 when none
  char* description;
  // Bytes the peer would not take yet, oldest first.
  char* pending;
  uint32_t pending_fill;
  uint32_t dropping;      // the drop warning was given for this stall
};

// A console trigger: fires once per output line that contains its string.
// Made and removed by the trigger commands; kept on the console.
struct Console_TriggerEntry {
  Console_TriggerEntry* next;
  char string[256];
  uint32_t length;
  char procedure[256];
};

constexpr int CONSOLE_PREFIX_LEN = 128;
constexpr uint32_t CONSOLE_BUFFER_STEP = 256;

struct ConsoleDevice {
  GenericMachine* owner;
  fd_element_s* connections;  // in creation order
  char* name;
  uint32_t insert_cr;         // the next read returns a carriage return
  uint32_t column;
  uint64_t line;              // output lines so far
  uint32_t triggers_on;       // console triggers are checked
  Console_TriggerEntry* triggers;
  uint32_t trigger_count;
  uint32_t matched;           // a trigger already fired on this line
  uint32_t forced_newline;
  uint32_t buffered;
  uint32_t prefix_pending;
  char prefix[CONSOLE_PREFIX_LEN + 1];
  uint32_t buffer_size;
  char* buffer;
  uint32_t buffer_fill;
};

ConsoleDevice* Console_New(const char* name, GenericMachine* owner);
fd_element_s* Console_New_FD(ConsoleDevice* console, const char* name, uint32_t kind, uint32_t scope,
                             const char* description, int fd);
fd_element_s* Console_CreateString(ConsoleDevice* console, const char* name, const char* text, uint32_t scope);
fd_element_s* Console_CreateFile(ConsoleDevice* console, const char* name, const char* path, uint32_t scope);
fd_element_s* Console_CreateSocket(ConsoleDevice* console, const char* name, const char* host_port,
                                   uint32_t scope);
// Listens on 127.0.0.1 only. attempts < 1: unlimited; seconds < 1: no limit.
fd_element_s* Console_CreateListen(ConsoleDevice* console, const char* name, const char* port_text,
                                   uint32_t scope, int attempts, int seconds);
fd_element_s* Console_Create_Program_IO(ConsoleDevice* console, const char* title, const char* program,
                                        uint32_t scope);
// A terminal window, only while CL_Option_xterms is set.
fd_element_s* Console_StartXterm(ConsoleDevice* console, const char* title);
// The next input byte, or -1 when none is waiting.
int Console_Read(ConsoleDevice* console);
void Console_Write(ConsoleDevice* console, int c);
void Console_SetBufferSize(ConsoleDevice* console, uint32_t size);
// Off prints the line held so far; buffering stays on while the console has
// triggers (they read the line).
void Console_SetBuffered(ConsoleDevice* console, int on);
fd_element_s* Console_FindConnection(ConsoleDevice* console, const char* name);
void Console_DumpConnections(Tcl_Interp* interp, ConsoleDevice* console);
void Console_Quit(ConsoleDevice* console);

// The xterm slave option for a pseudo-terminal number and descriptor:
// "-S" with the number and the descriptor ("-S3/1", "-S121", "-S123/1").
void Console_SlaveOption(const char* pty_number, int fd, char* out, unsigned size);

// The first trigger whose string occurs in the text (the trigger commands own
// the entries; the console only looks them up).
Console_TriggerEntry* Console_Trigger_Find(Console_TriggerEntry* list, const char* text);
