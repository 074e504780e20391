// Bootstrap version of the message core: plain output only.
#include "common/utils/sim_error.h"

#include <cstdlib>

#include "common/zorva/options.h"

void unsafe_vMessage(int kind, const char* fmt, const char* prefix, const BaseObject_t*,
                     ThreadState*, va_list args) {
  static const char* const kWord[] = {"FATAL INTERNAL ERROR: ", "FATAL ERROR: ", "WARNING: ", "",
                                      "",                       "INFO: ",        "DEBUG: "};
  if (CL_Option_very_quiet && (kind == 3 || kind == 5 || kind == 6)) return;
  char text[4096] = "";
  if (fmt && *fmt) vsnprintf(text, sizeof text, fmt, args);
  FILE* out = Sim_OutputStream ? Sim_OutputStream : stdout;
  if (kind == 3 || kind == 4) {
    fputs(text, out);
  } else if (prefix) {
    fprintf(out, "%s%s : %s\n", kWord[kind], prefix, text);
  } else {
    fprintf(out, "%s%s\n", kWord[kind], text);
  }
  fflush(out);
  if (kind == 0) std::exit(EXIT_FAILURE);
}

#define PELL_FORWARD(kind, fmt, prefix) \
  va_list ap;                           \
  va_start(ap, fmt);                    \
  unsafe_vMessage(kind, fmt, prefix, nullptr, nullptr, ap); \
  va_end(ap)

void INTERNAL_ERROR(const char*, int, const char* fmt, ...) {
  PELL_FORWARD(0, fmt, nullptr);
  std::exit(EXIT_FAILURE);
}
void FATAL_ERROR(const char*, int, const char* fmt, ...) { PELL_FORWARD(1, fmt, nullptr); }
void WARNING(int level, const char* fmt, ...) {
  if (level > CL_Option_warning_level) return;
  PELL_FORWARD(2, fmt, nullptr);
}
void MESSAGE(const char* fmt, ...) { PELL_FORWARD(3, fmt, nullptr); }
void MESSAGE_ALWAYS(const char* fmt, ...) { PELL_FORWARD(4, fmt, nullptr); }
void INFO(const char* fmt, ...) { PELL_FORWARD(5, fmt, nullptr); }
void DEBUG_MESSAGE(const char* flag, const BaseObject_t*, ThreadState*, const char* fmt, ...) {
  PELL_FORWARD(6, fmt, flag);
}
