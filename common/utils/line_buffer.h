// A fixed-size text line that printf-style pieces are appended to; what does
// not fit is cut off, and the text always stays terminated.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdio>

#include "common/utils/sim_error.h"

struct LineBuffer {
  char text[MESSAGE_BUFFER_LEN];
  size_t n = 0;
  LineBuffer() { text[0] = '\0'; }
  void add(const char* fmt, ...) PELL_PRINTF(2, 3) {
    if (n >= sizeof text - 1) return;
    va_list ap;
    va_start(ap, fmt);
    int w = std::vsnprintf(text + n, sizeof text - n, fmt, ap);
    va_end(ap);
    if (w > 0) n = n + static_cast<size_t>(w) < sizeof text - 1 ? n + static_cast<size_t>(w) : sizeof text - 1;
  }
};
