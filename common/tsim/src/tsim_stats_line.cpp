// Statistics-line formatters: a line "name: value" is laid out with the
// name's blanks joined by '_', padded to a column, and (for the levelled
// form) its value fields widened so that columns of figures line up.
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "common/tsim/src/tsim.h"

namespace {

constexpr size_t kLineLen = 4096;

char g_section_prefix[STATS_SECTION_PREFIX_MAX + 1];
char g_input[kLineLen];
char g_output[2 * kLineLen];

inline bool is_blank(char c) { return c == ' ' || c == '\t'; }

// A bounded writer into the output line; what does not fit is dropped.
struct LineWriter {
  char* buf;
  size_t cap;
  size_t n = 0;
  void put(char c) {
    if (n + 1 < cap) buf[n++] = c;
  }
  void finish() { buf[n < cap ? n : cap - 1] = '\0'; }
};

// Lays out `text` into g_output. `level_mode` selects the rules of
// Stats_Printf_Level (fields in the value part, column 0 plain).
const char* layout(const char* text, int column, bool level_mode) {
  LineWriter out{g_output, sizeof g_output};
  bool name_mode;
  if (level_mode) name_mode = column != 0 && std::strchr(text, ':') != nullptr;
  else name_mode = std::strchr(text, ':') != nullptr && !(text[0] == '\n' && text[1] == ':');

  const char* s = text;
  while (is_blank(*s)) {
    out.put(' ');
    ++s;
  }

  // A field of the value part: the first blank inside it pads it to width.
  bool field_open = false;
  size_t field_start = 0;
  size_t field_width = 0;
  auto open_field = [&](size_t width) {
    field_open = true;
    field_start = out.n;
    field_width = width;
  };

  if (name_mode) {
    while (*s && *s != ':') {
      out.put(is_blank(*s) ? '_' : *s);
      ++s;
    }
    for (size_t i = out.n; i > 0 && out.buf[i - 1] == '_'; --i) out.buf[i - 1] = ' ';
    const size_t pad_to = column > 0 ? static_cast<size_t>(column) : 0;
    while (out.n < pad_to && out.n + 1 < out.cap) out.put(' ');
    out.put(' ');
    if (*s == ':') ++s;
    while (is_blank(*s)) ++s;
    if (level_mode && *s) open_field(12);
  }

  if (!level_mode) {
    while (*s) out.put(*s++);
  } else {
    for (; *s; ++s) {
      const char c = *s;
      if (c == '=') {
        out.put(':');
        out.put(' ');
        open_field(10);
      } else if (c == ';') {
        out.put(' ');
      } else if (is_blank(c)) {
        if (field_open) {
          const size_t used = out.n - field_start;
          if (used + 1 < field_width)
            for (size_t k = used; k + 1 < field_width; ++k) out.put(' ');
          field_open = false;
        }
        out.put(c);
      } else {
        out.put(c);
      }
    }
  }
  out.finish();
  return g_output;
}

void format_input(const char* fmt, va_list ap) {
  g_input[0] = '\0';
  if (fmt) std::vsnprintf(g_input, sizeof g_input, fmt, ap);
}

}  // namespace

void Stats_Section_Clear() { g_section_prefix[0] = '\0'; }

void Stats_Start_Banner(const char* name) {
  MESSAGE("\n******Start of %s statistics******\n", name ? name : "");
  MESSAGE("------------------------------------------\n");
  Stats_Section_Clear();
}

void Stats_End_Banner(const char* name) {
  MESSAGE("------------------------------------------\n");
  MESSAGE("******End of %s statistics******\n", name ? name : "");
  Stats_Section_Clear();
}

void Stats_Section_Header(const char* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  g_section_prefix[0] = '\0';
  if (fmt) std::vsnprintf(g_section_prefix, sizeof g_section_prefix, fmt, ap);
  va_end(ap);
  for (char* p = g_section_prefix; *p; ++p)
    if (is_blank(*p)) *p = '-';
  MESSAGE("\n::::::%s stats:::::::\n", g_section_prefix);
}

void Stats_Printf(const char* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  format_input(fmt, ap);
  va_end(ap);
  const char* line = layout(g_input, STATS_NAME_COLUMN, false);
  MESSAGE("%s\n", line);
}

void Stats_Printf_Level(int column, const char* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  format_input(fmt, ap);
  va_end(ap);
  const char* line = layout(g_input, column, true);
  if (!g_section_prefix[0]) {
    MESSAGE("%s\n", line);
    return;
  }
  // Every piece between new lines carries the section prefix.
  const char* p = line;
  while (const char* nl = std::strchr(p, '\n')) {
    MESSAGE("%s:: %.*s\n", g_section_prefix, static_cast<int>(nl - p), p);
    p = nl + 1;
  }
  if (*p) MESSAGE("%s:: %s\n", g_section_prefix, p);
}
