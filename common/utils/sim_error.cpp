// The message core: formatting, quiet settings, prefixes, repeat folding,
// the message hook, the regression output cap and each kind's consequence.
#include "common/utils/sim_error.h"

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include <tcl.h>

#include "common/utils/base_object.h"
#include "common/utils/cmdline_options.h"
#include "common/utils/debug_flags.h"
#include "common/utils/utils_hooks.h"

// Texts longer than a buffer are cut on purpose.
#pragma GCC diagnostic ignored "-Wformat-truncation"

namespace {

struct MessageState {
  Message_HookFn hook = nullptr;
  void* hook_context = nullptr;
  // The last line's text (without kind word and prefix) and its repeats.
  char last_text[MESSAGE_BUFFER_LEN] = "";
  bool have_last = false;
  int repeat_count = 0;
  // Bytes printed in regression mode, for the output cap.
  uint32_t output_bytes = 0;
  bool capping = false;
  // Set while a message trigger's procedure runs: a message it causes is
  // printed but fires no trigger, so a procedure that warns cannot recurse.
  bool in_trigger = false;
  // Wall-clock second of the last prefix with the delta part.
  bool have_delta = false;
  time_t last_delta = 0;
};

MessageState g_msg;

// Formatting buffers: the text, the text behind the caller's prefix, the
// console line, the prefix and the copy a trigger receives.
char g_text[MESSAGE_BUFFER_LEN];
char g_prefixed[MESSAGE_BUFFER_LEN];
char g_line[MESSAGE_BUFFER_LEN];
char g_prefix[MESSAGE_BUFFER_LEN];
char g_trigger_text[MESSAGE_BUFFER_LEN];

constexpr size_t kSummaryBytes = 36;  // counted per repeat summary line

FILE* Out() { return Sim_OutputStream ? Sim_OutputStream : stdout; }

void Count_Output(size_t n) {
  if (!CL_Option_regression || g_msg.capping) return;
  g_msg.output_bytes += static_cast<uint32_t>(n);
  if (g_msg.output_bytes <= MESSAGE_OUTPUT_CAP) return;
  // The exit handlers may print again; they must not come back here.
  g_msg.capping = true;
  std::fprintf(Out(), "FATAL INTERNAL ERROR: %llu: Too much output\n",
               static_cast<unsigned long long>(Utils_Hooks.machine.cycles(nullptr)));
  std::fflush(Out());
  Utils_Hooks.run.exit(-1);
}

void Print_Summary(int count) {
  std::fprintf(Out(), "Previous Message Repeated %d times\n", count);
  std::fflush(Out());
  Count_Output(kSummaryBytes);
}

void Write_Text(const char* text) {
  size_t n = std::strlen(text);
  std::fwrite(text, 1, n, Out());
  std::fflush(Out());
  Count_Output(n);
}

// A text that repeats the last folded one is only counted (with a summary
// line every so often); its own line is never printed.
bool Message_CountRepeat(const char* text, bool fold) {
  if (CL_Option_regression || !fold || !g_msg.have_last || std::strcmp(text, g_msg.last_text) != 0) return false;
  if (++g_msg.repeat_count % MESSAGE_REPEAT_SUMMARY_EVERY == 0) Print_Summary(g_msg.repeat_count);
  return true;
}

void Message_PutLine(const char* line, const char* text) {
  Message_FlushRepeats();
  Write_Text(line);
  std::snprintf(g_msg.last_text, sizeof g_msg.last_text, "%s", text);
  g_msg.have_last = true;
}

// The thread's name goes into the prefix when it is not the only thread of
// the machine; a debug line without a thread names its object instead.
const char* Message_Extra(int kind, const BaseObject_t* object, ThreadState* thread) {
  if (thread) {
    if (Utils_Hooks.machine.processor_count(Utils_Hooks.thread.machine(thread)) > 1 ||
        Utils_Hooks.thread.processor_thread_count(thread) > 1)
      return Utils_Hooks.thread.name(thread);
    return nullptr;
  }
  if (kind == MSG_KIND_DEBUG_MESSAGE && object) return object->name;
  return nullptr;
}

// "<kind word><prefix><text>\n" into the line buffer. A line that is cut
// still ends with its newline, so the next line does not run into it.
void Format_Line(const char* word, const char* prefix, const char* text) {
  int n = std::snprintf(g_line, sizeof g_line, "%s%s%s\n", word, prefix, text);
  if (n >= static_cast<int>(sizeof g_line)) {
    g_line[sizeof g_line - 2] = '\n';
    g_line[sizeof g_line - 1] = '\0';
  }
}

const char* Kind_Word(int kind) {
  switch (kind) {
    case MSG_KIND_WARNING: return "WARNING: ";
    case MSG_KIND_INFO: return "INFO: ";
    default: return "DEBUG: ";
  }
}

void Message_Output(GenericMachine* machine, const BaseObject_t* object, ThreadState* thread, int kind,
                    const char* text) {
  switch (kind) {
    case MSG_KIND_INTERNAL_ERROR:
    case MSG_KIND_FATAL_ERROR: {
      Message_FlushRepeats();
      const char* prefix = Message_Prefix(machine, Message_Extra(kind, object, thread));
      std::fprintf(Out(), "%s%s%s\n", kind == MSG_KIND_INTERNAL_ERROR ? "FATAL INTERNAL ERROR: " : "FATAL ERROR: ",
                   prefix, text);
      std::fflush(Out());
      return;
    }
    case MSG_KIND_MESSAGE:
    case MSG_KIND_MESSAGE_ALWAYS:
      Message_FlushRepeats();
      Write_Text(text);
      return;
    default: {
      // A repeat's line is not made: only the time a delta prefix measures
      // from moves on, as when the line is made.
      if (Message_CountRepeat(text, kind == MSG_KIND_WARNING || kind == MSG_KIND_INFO)) {
        if (Sim_Globals.console_format & CONSOLE_FORMAT_DELTA) Message_Prefix(machine, nullptr);
        return;
      }
      const char* prefix = Message_Prefix(machine, Message_Extra(kind, object, thread));
      Format_Line(Kind_Word(kind), prefix, text);
      Message_PutLine(g_line, text);
      return;
    }
  }
}

// Hands the message to a procedure associated with the kind's event. The
// text comes from anywhere (guest paths, user names), so it travels as a
// list element and is never evaluated as script.
void Fire_Trigger(const char* event, const char* text) {
  if (g_msg.in_trigger) return;
  g_msg.in_trigger = true;
  std::snprintf(g_trigger_text, sizeof g_trigger_text, "%s", text);
  Utils_Hooks.command.raise_event_words(event, {event, g_trigger_text});
  g_msg.in_trigger = false;
}

[[noreturn]] void End_Process() {
  std::fflush(nullptr);
  // No exit handlers or destructors: the program's state is inconsistent.
  std::_Exit(EXIT_FAILURE);
}

void Consequence(int kind, const char* text) {
  switch (kind) {
    case MSG_KIND_FATAL_ERROR:
      Fire_Trigger("FATAL_ERROR", text);
      Utils_Hooks.run.stop_for_error();
      break;
    case MSG_KIND_INTERNAL_ERROR:
      Fire_Trigger("INTERNAL_ERROR", text);
      Utils_Hooks.run.internal_error_callbacks();
      End_Process();
    case MSG_KIND_WARNING:
      Fire_Trigger("WARNING", text);
      break;
    default:
      break;
  }
}

}  // namespace

uint64_t Message_Serial = 0;

void unsafe_vMessage(int kind, const char* fmt, const char* prefix, const BaseObject_t* object,
                     ThreadState* thread, va_list args) {
  ++Message_Serial;
  GenericMachine* machine = thread ? Utils_Hooks.thread.machine(thread) : nullptr;
  if (!machine) machine = Utils_Hooks.machine.current();

  if (CL_Option_very_quiet &&
      (kind == MSG_KIND_MESSAGE || kind == MSG_KIND_INFO || kind == MSG_KIND_DEBUG_MESSAGE))
    return;

  g_text[0] = '\0';
  if (fmt && *fmt) std::vsnprintf(g_text, sizeof g_text, fmt, args);
  const char* text = g_text;
  if (prefix) {
    std::snprintf(g_prefixed, sizeof g_prefixed, "%s : %s", prefix, g_text);
    text = g_prefixed;
  }

  if (!g_msg.hook) {
    Message_Output(machine, object, thread, kind, text);
  } else if (kind == MSG_KIND_DEBUG_MESSAGE) {
    Format_Line("DEBUG: ", Message_Prefix(machine, Message_Extra(kind, object, thread)), text);
    g_msg.hook(g_msg.hook_context, kind, g_line);
    return;
  } else {
    g_msg.hook(g_msg.hook_context, kind, text);
  }
  Consequence(kind, text);
}

#define PELL_FORWARD(kind, fmt, prefix, object, thread)         \
  do {                                                          \
    va_list ap;                                                 \
    va_start(ap, fmt);                                          \
    unsafe_vMessage(kind, fmt, prefix, object, thread, ap);     \
    va_end(ap);                                                 \
  } while (0)

void INTERNAL_ERROR(const char*, int, const char* fmt, ...) {
  PELL_FORWARD(MSG_KIND_INTERNAL_ERROR, fmt, nullptr, nullptr, nullptr);
  End_Process();
}

void FATAL_ERROR(const char*, int, const char* fmt, ...) {
  PELL_FORWARD(MSG_KIND_FATAL_ERROR, fmt, nullptr, nullptr, nullptr);
}

void WARNING(int level, const char* fmt, ...) {
  if (level > CL_Option_warning_level) return;
  PELL_FORWARD(MSG_KIND_WARNING, fmt, nullptr, nullptr, nullptr);
}

void MESSAGE(const char* fmt, ...) { PELL_FORWARD(MSG_KIND_MESSAGE, fmt, nullptr, nullptr, nullptr); }

void MESSAGE_ALWAYS(const char* fmt, ...) {
  PELL_FORWARD(MSG_KIND_MESSAGE_ALWAYS, fmt, nullptr, nullptr, nullptr);
}

void INFO(const char* fmt, ...) { PELL_FORWARD(MSG_KIND_INFO, fmt, nullptr, nullptr, nullptr); }

void DEBUG_MESSAGE(const char* flag_name, const BaseObject_t* object, ThreadState* thread, const char* fmt,
                   ...) {
  // The kernel's current job may silence its traces, give them a prefix
  // and a colour.
  const JobDebugStyle job = Utils_Hooks.kernel.current_job_style();
  if (job.silent) return;
  const char* job_prefix = job.prefix;
  const char colour = job.colour ? job.colour : 'k';

  // The job's prefix and colour become part of the format. The prefix is
  // taken literally (its '%' doubled); a format that would not fit is used
  // unchanged.
  const bool with_prefix = job_prefix && *job_prefix;
  const bool with_colour = Debug_ColourMode != 'n' && colour != 'k';
  char composed[1024];
  const char* use = fmt;
  if (fmt && (with_prefix || with_colour)) {
    size_t n = 0;
    bool fits = true;
    auto put = [&](const char* s, size_t len) {
      if (!fits || n + len >= sizeof composed) {
        fits = false;
        return;
      }
      std::memcpy(composed + n, s, len);
      n += len;
    };
    const int print_mode = Debug_ColourMode == 'p';
    if (with_colour) {
      const char* begin = Colour_Code(colour, 1, print_mode);
      put(begin, std::strlen(begin));
    }
    if (with_prefix)
      for (const char* p = job_prefix; *p; ++p) put(*p == '%' ? "%%" : p, *p == '%' ? 2 : 1);
    size_t flen = std::strlen(fmt);
    if (with_colour)
      while (flen > 0 && fmt[flen - 1] == '\n') --flen;
    put(fmt, flen);
    if (with_colour) {
      const char* end = Colour_Code(colour, 0, print_mode);
      put(end, std::strlen(end));
    }
    if (fits) {
      composed[n] = '\0';
      use = composed;
    }
  }
  va_list ap;
  va_start(ap, fmt);
  unsafe_vMessage(MSG_KIND_DEBUG_MESSAGE, use, flag_name, object, thread, ap);
  va_end(ap);
}

void Jobs_FatalError(const char* fmt, va_list args) {
  unsafe_vMessage(MSG_KIND_FATAL_ERROR, fmt, "jobs", nullptr, nullptr, args);
}

void Jobs_Message(const char* fmt, va_list args) {
  unsafe_vMessage(MSG_KIND_MESSAGE, fmt, "jobs", nullptr, nullptr, args);
}

void Task_Message(const char* fmt, va_list args) {
  if (DebugFlag_IsOn(DEBUG_TASK)) unsafe_vMessage(MSG_KIND_DEBUG_MESSAGE, fmt, "TASK", nullptr, nullptr, args);
}

void Breakpoint_Reached_Message(const char* name) {
  const uint64_t now = Utils_Hooks.kernel.now();
  MESSAGE("%lu: Reached BreakPoint %s\n", static_cast<unsigned long>(now), name ? name : "");
}

int Command_Try(const char* command) {
  int status = TCL_ERROR;
  if (Sim_Globals.interp && command) status = Utils_Hooks.command.tcl_eval(Sim_Globals.interp, command);
  if (status != TCL_OK) MESSAGE("Oops, \"%s\" is a wrong command\n", command ? command : "");
  return status;
}

void Message_SetHook(Message_HookFn function, void* context) {
  g_msg.hook = function;
  g_msg.hook_context = function ? context : nullptr;
}

void Message_FlushRepeats() {
  if (g_msg.repeat_count > 0) Print_Summary(g_msg.repeat_count);
  g_msg.have_last = false;
  g_msg.last_text[0] = '\0';
  g_msg.repeat_count = 0;
}

const char* Message_Prefix(GenericMachine* machine, const char* extra) {
  size_t n = 0;
  g_prefix[0] = '\0';
  auto add = [&](const char* fmt, auto... values) {
    if (n >= sizeof g_prefix - 1) return;
    int w = std::snprintf(g_prefix + n, sizeof g_prefix - n, fmt, values...);
    if (w > 0) n = std::min(n + static_cast<size_t>(w), sizeof g_prefix - 1);
  };
  const uint32_t format = Sim_Globals.console_format;
  if (format & CONSOLE_FORMAT_DELTA) {
    time_t now = std::time(nullptr);
    // The first such prefix has no previous message to measure from.
    long long delta = g_msg.have_delta ? static_cast<long long>(now - g_msg.last_delta) : 0;
    g_msg.last_delta = now;
    g_msg.have_delta = true;
    add("delta %lld: ", delta);
  }
  if (format & CONSOLE_FORMAT_WALLTIME) {
    time_t now = std::time(nullptr);
    char date[32];
    // hours:minutes:seconds of the system's date text
    if (ctime_r(&now, date)) add("%.8s: ", date + 11);
  }
  if (format & CONSOLE_FORMAT_CYCLES)
    add("%llu: ", static_cast<unsigned long long>(machine ? Utils_Hooks.machine.cycles(machine) : 0));
  if (format & CONSOLE_FORMAT_INSTRUCTIONS)
    add("(%lld): ", static_cast<long long>(machine ? Utils_Hooks.machine.instructions(machine) : 0));
  if (extra) add("%s: ", extra);
  return g_prefix;
}

void Log_Entry(const char* file, int line, const char* fmt, ...) {
  if (CL_Option_very_quiet) return;
  char text[MESSAGE_BUFFER_LEN] = "";
  if (fmt) {
    va_list ap;
    va_start(ap, fmt);
    std::vsnprintf(text, sizeof text, fmt, ap);
    va_end(ap);
  }
  std::fprintf(Out(), "LOG-ENTRY (%s:%d) : %s\n", file ? file : "", line, text);
  std::fflush(Out());
}

const char* Source_Location(const char* path, int line) {
  static char location[256];
  location[0] = '\0';
  if (CL_Option_regression || !path) return location;
  const char* from = std::strstr(path, "src/");
  if (from) std::snprintf(location, sizeof location, "(file %s, line %d)", from, line);
  return location;
}

void Print_Indented(int level, const char* fmt, ...) {
  char text[640];
  size_t blanks = level > 0 ? std::min<size_t>(2 * static_cast<size_t>(level), sizeof text - 1) : 0;
  std::memset(text, ' ', blanks);
  text[blanks] = '\0';
  if (fmt) {
    va_list ap;
    va_start(ap, fmt);
    std::vsnprintf(text + blanks, sizeof text - blanks, fmt, ap);
    va_end(ap);
  }
  MESSAGE("%s", text);
}

void Print_To(const char* fmt, FILE* stream, ...) {
  va_list ap;
  va_start(ap, stream);
  if (stream) std::vfprintf(stream, fmt, ap);
  else unsafe_vMessage(MSG_KIND_MESSAGE, fmt, nullptr, nullptr, nullptr, ap);
  va_end(ap);
}

void Hex_Dump(const void* bytes, size_t length, FILE* stream) {
  const unsigned char* b = static_cast<const unsigned char*>(bytes);
  if (!b) return;
  static const char kHex[] = "0123456789ABCDEF";
  for (size_t offset = 0; offset < length; offset += 16) {
    char line[96];
    int n = std::snprintf(line, sizeof line, "0x%08X:", static_cast<unsigned>(offset));
    for (size_t i = 0; i < 16; i++) {
      if (i % 4 == 0) line[n++] = ' ';
      if (offset + i < length) {
        line[n++] = kHex[b[offset + i] >> 4];
        line[n++] = kHex[b[offset + i] & 0xF];
      } else {
        line[n++] = ' ';
        line[n++] = ' ';
      }
    }
    line[n++] = ' ';
    line[n++] = '*';
    for (size_t i = 0; i < 16; i++) {
      if (offset + i >= length) line[n++] = ' ';
      else line[n++] = (b[offset + i] >= 32 && b[offset + i] <= 126) ? static_cast<char>(b[offset + i]) : '.';
    }
    line[n++] = '*';
    line[n++] = '\n';
    line[n] = '\0';
    Print_To("%s", stream, line);
  }
}
