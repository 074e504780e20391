// The message core: every line printed for the user goes through here.
// Single-threaded: it keeps its state and buffers in statics and must only
// be called from the host thread that runs Tcl and the simulation, never
// from a signal handler or a translator stage thread.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <cstdio>

struct ThreadState;
struct BaseObject_t;
struct GenericMachine;

// Message kinds, in the order of their numbers.
enum MessageKind : int {
  MSG_KIND_INTERNAL_ERROR = 0,
  MSG_KIND_FATAL_ERROR = 1,
  MSG_KIND_WARNING = 2,
  MSG_KIND_MESSAGE = 3,
  MSG_KIND_MESSAGE_ALWAYS = 4,
  MSG_KIND_INFO = 5,
  MSG_KIND_DEBUG_MESSAGE = 6,
};

// Size of the formatting buffers; longer texts are cut to one less.
constexpr size_t MESSAGE_BUFFER_LEN = 4096;
// Identical lines beyond the first are counted; every this many a summary
// line is printed.
constexpr int MESSAGE_REPEAT_SUMMARY_EVERY = 8000;
// Regression runs end when they print more than this.
constexpr uint32_t MESSAGE_OUTPUT_CAP = 0x80000000u;

#define PELL_PRINTF(f, a) __attribute__((format(printf, f, a)))

// The core. `prefix` is the caller's own prefix ("%s : %s"), `object` a named
// object and `thread` a hardware thread, each optional.
//
// Message_Serial counts the messages the core has been handed (printed,
// hooked or dropped), so that a caller can tell whether a step of its own
// gave one: a message's prefix reads the time and a warning's trigger runs a
// procedure, which may change anything.
extern uint64_t Message_Serial;
void unsafe_vMessage(int kind, const char* fmt, const char* prefix, const BaseObject_t* object,
                     ThreadState* thread, va_list args);

// The source position is accepted and not printed.
[[noreturn]] void INTERNAL_ERROR(const char* file, int line, const char* fmt, ...) PELL_PRINTF(3, 4);
// Prints, fires its trigger and requests a stop (reason 0x10); returns.
void FATAL_ERROR(const char* file, int line, const char* fmt, ...) PELL_PRINTF(3, 4);
// Only when level <= CL_Option_warning_level.
void WARNING(int level, const char* fmt, ...) PELL_PRINTF(2, 3);
void MESSAGE(const char* fmt, ...) PELL_PRINTF(1, 2);
void MESSAGE_ALWAYS(const char* fmt, ...) PELL_PRINTF(1, 2);
void INFO(const char* fmt, ...) PELL_PRINTF(1, 2);
// Call sites test the flag first; the flag's name is printed as the prefix.
void DEBUG_MESSAGE(const char* flag_name, const BaseObject_t* object, ThreadState* thread,
                   const char* fmt, ...) PELL_PRINTF(4, 5);

// The simulation kernel's reports (prefix "jobs").
void Jobs_FatalError(const char* fmt, va_list args);
void Jobs_Message(const char* fmt, va_list args);
// A debug line with the prefix "TASK" while the flag TASK is on.
void Task_Message(const char* fmt, va_list args);
void Breakpoint_Reached_Message(const char* name);
// Evaluates simulator-owned command text; 0 when it succeeded.
int Command_Try(const char* command);

// An installed hook receives every message instead of the console.
typedef void (*Message_HookFn)(void* context, int kind, const char* text);
// A null function restores console output.
void Message_SetHook(Message_HookFn function, void* context);
// Prints a pending repeat summary and forgets the last line.
void Message_FlushRepeats();
// The prefix of a console line, in a static buffer.
const char* Message_Prefix(GenericMachine* machine, const char* extra);

// "LOG-ENTRY (%s:%d) : %s\n" straight to the output stream.
void Log_Entry(const char* file, int line, const char* fmt, ...) PELL_PRINTF(3, 4);
// "(file %s, line %d)" from the path's first "src/" on, in a static buffer;
// empty in regression mode or without "src/".
const char* Source_Location(const char* path, int line);
// MESSAGE of the text after 2 x level blanks.
void Print_Indented(int level, const char* fmt, ...) PELL_PRINTF(2, 3);
// To the stream, or through MESSAGE when it is none.
void Print_To(const char* fmt, FILE* stream, ...) PELL_PRINTF(1, 3);
// 16 bytes a line: offset, hex in groups of four, the printable characters.
void Hex_Dump(const void* bytes, size_t length, FILE* stream);
