#include "common/utils/str_utils.h"

#include <sys/time.h>

#include <cstdio>
#include <cstring>

#include "common/utils/tracked_alloc.h"

namespace {

inline char LowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// 1 when text begins with prefix, ignoring ASCII case.
int StartsWithCase(const char* text, const char* prefix) {
  for (; *prefix; ++text, ++prefix) {
    if (LowerAscii(*text) != LowerAscii(*prefix)) return 0;
  }
  return 1;
}

constexpr int kPadMax = 128;

}  // namespace

int Str_Equal(const char* a, const char* b) { return a && b && std::strcmp(a, b) == 0; }

int Str_CaseEqual(const char* a, const char* b) {
  if (!a || !b) return 0;
  for (; *a && *b; ++a, ++b) {
    if (LowerAscii(*a) != LowerAscii(*b)) return 0;
  }
  return *a == *b;
}

int Str_NCaseEqual(const char* a, const char* b, int n) {
  if (!a || !b) return 0;
  for (int i = 0; i < n; ++i) {
    if (LowerAscii(a[i]) != LowerAscii(b[i])) return 0;
    if (a[i] == '\0') return 1;
  }
  return 1;
}

const char* Str_CaseFind(const char* text, const char* part) {
  if (!text || !part) return nullptr;
  for (const char* p = text;; ++p) {
    if (StartsWithCase(p, part)) return p;
    if (*p == '\0') return nullptr;
  }
}

int Str_CaseContains(const char* text, const char* part) { return Str_CaseFind(text, part) != nullptr; }

const char* Str_LowerFind(const char* text, const char* part) {
  if (!text || !part) return nullptr;
  char* t = Tracked_Strdup(text, __FILE__, __LINE__);
  char* p = Tracked_Strdup(part, __FILE__, __LINE__);
  const char* found = nullptr;
  if (t && p) {
    const char* hit = std::strstr(Str_ToLower(t), Str_ToLower(p));
    // Hand back the place in the caller's text, not in the copy.
    if (hit) found = text + (hit - t);
  }
  Tracked_Free(t, __FILE__, __LINE__);
  Tracked_Free(p, __FILE__, __LINE__);
  return found;
}

char* Str_ToLower(char* text) {
  if (!text) return text;
  for (char* p = text; *p; ++p) *p = LowerAscii(*p);
  return text;
}

char* Str_StripTrailing(char* text, char c) {
  if (!text) return text;
  size_t n = std::strlen(text);
  while (n > 0 && text[n - 1] == c) text[--n] = '\0';
  return text;
}

char* Str_Append_Bounded(char* buffer, const char* text, int size) {
  if (!buffer || size < 1) return buffer;
  buffer[size - 1] = '\0';
  if (!text) return buffer;
  size_t used = std::strlen(buffer);
  const size_t room = static_cast<size_t>(size) - 1 - used;
  size_t n = std::strlen(text);
  if (n > room) n = room;
  std::memcpy(buffer + used, text, n);
  buffer[used + n] = '\0';
  return buffer;
}

const char* Str_Pad(const char* text, int width) {
  static char buffer[kPadMax + 1];
  if (!text) return nullptr;
  if (width < 0) width = 0;
  if (width > kPadMax) width = kPadMax;
  int i = 0;
  for (; i < width && text[i]; ++i) buffer[i] = text[i];
  for (; i < width; ++i) buffer[i] = ' ';
  buffer[width] = '\0';
  return buffer;
}

int Name_To_Value(const ValueName* table, const char* text) {
  if (!table || !text) return -1;
  for (const ValueName* row = table; row->name; ++row) {
    if (StartsWithCase(row->name, text)) return row->value;
  }
  return -1;
}

const char* Value_To_Name(const ValueName* table, int value) {
  static char not_found[64];
  if (table) {
    for (const ValueName* row = table; row->name; ++row) {
      if (row->value == value) return row->name;
    }
  }
  std::snprintf(not_found, sizeof not_found, "Name for %d not found", value);
  return not_found;
}

int Table_RowCount(const ValueName* table) {
  if (!table) return 0;
  int n = 0;
  while (table[n].name) ++n;
  return n;
}

const char* Size_Text(uint64_t n) {
  static char text[32];
  if ((n & ((1ull << 40) - 1)) == 0) {
    std::snprintf(text, sizeof text, "%lldT", static_cast<long long>(n >> 40));
  } else if ((n & ((1ull << 30) - 1)) == 0) {
    std::snprintf(text, sizeof text, "%lldG", static_cast<long long>(n >> 30));
  } else if ((n & ((1ull << 20) - 1)) == 0) {
    std::snprintf(text, sizeof text, "%lldM", static_cast<long long>(n >> 20));
  } else if ((n & ((1ull << 10) - 1)) == 0) {
    std::snprintf(text, sizeof text, "%lldK", static_cast<long long>(n >> 10));
  } else {
    std::snprintf(text, sizeof text, "%lld", static_cast<long long>(n));
  }
  return text;
}

const char* Char_Printable(int c) {
  static char text[16];
  if (c >= 0 && c < 32) {
    text[0] = '^';
    text[1] = static_cast<char>(c + 64);
    text[2] = '\0';
  } else if (c >= 32 && c <= 126) {
    text[0] = static_cast<char>(c);
    text[1] = '\0';
  } else if (c == 127) {
    std::snprintf(text, sizeof text, "<del>");
  } else if (c >= 128 && c <= 255) {
    std::snprintf(text, sizeof text, "\\%03o", static_cast<unsigned>(c));
  } else if (c == 0xFFFF) {
    std::snprintf(text, sizeof text, "EOF");
  } else {
    std::snprintf(text, sizeof text, "0x%04X", static_cast<unsigned>(c));
  }
  return text;
}

const char* On_Off(int flag) { return flag ? "On" : "Off"; }

int64_t Time_Microseconds() {
  struct timeval tv;
  gettimeofday(&tv, nullptr);
  return static_cast<int64_t>(tv.tv_sec) * 1000000 + tv.tv_usec;
}
