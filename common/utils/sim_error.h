// The message core: every line printed for the user goes through here.
#pragma once

#include <cstdarg>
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

#define PELL_PRINTF(f, a) __attribute__((format(printf, f, a)))

void unsafe_vMessage(int kind, const char* fmt, const char* prefix, const BaseObject_t* object,
                     ThreadState* thread, va_list args);

[[noreturn]] void INTERNAL_ERROR(const char* file, int line, const char* fmt, ...) PELL_PRINTF(3, 4);
void FATAL_ERROR(const char* file, int line, const char* fmt, ...) PELL_PRINTF(3, 4);
void WARNING(int level, const char* fmt, ...) PELL_PRINTF(2, 3);
void MESSAGE(const char* fmt, ...) PELL_PRINTF(1, 2);
void MESSAGE_ALWAYS(const char* fmt, ...) PELL_PRINTF(1, 2);
void INFO(const char* fmt, ...) PELL_PRINTF(1, 2);
void DEBUG_MESSAGE(const char* flag_name, const BaseObject_t* object, ThreadState* thread,
                   const char* fmt, ...) PELL_PRINTF(4, 5);
