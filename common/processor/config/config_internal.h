// Helpers shared by the configuration modules of this folder only.
#pragma once

#include <bit>
#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "common/utils/debug_flags.h"
#include "common/utils/sim_error.h"
#include "common/utils/text_writer.h"

#define CONFIG_TRACE(flag, name, ...)                                  \
  do {                                                                 \
    if (DebugFlag_IsOn(flag)) DEBUG_MESSAGE(name, nullptr, nullptr, __VA_ARGS__); \
  } while (0)

// "%s/%s" of prefix and key (the key alone for a null or empty prefix),
// cut to the 256-byte composition buffer.
inline const char* Config_ComposeKey(char (&buffer)[256], const char* prefix, const char* key) {
  TextWriter w(buffer);
  if (prefix && *prefix) w.Text(prefix).Text("/");
  return w.Text(key ? key : "").Key();
}

// A hash of a key that keys equal ignoring case share: the key is taken
// eight bytes at a time with every byte's 0x20 bit set (A-Z fold to a-z) and
// bytes above 0x7F counted as one value, so that what strcasecmp folds in
// the C and UTF-8 locales hashes alike. Equal keys have equal lengths.
inline uint32_t Config_KeyHash(const char* key) {
  const size_t n = strlen(key);
  auto fold = [](uint64_t w) {
    const uint64_t high = w & 0x8080808080808080ull;
    w &= ~((high >> 7) * 0xFFu);
    return w | 0x2020202020202020ull;
  };
  uint64_t h = 0x9E3779B97F4A7C15ull ^ n;
  size_t i = 0;
  for (; i + 8 <= n; i += 8) {
    uint64_t w;
    memcpy(&w, key + i, 8);
    h = (h ^ fold(w)) * 0xFF51AFD7ED558CCDull;
    h ^= h >> 29;
  }
  if (i < n) {
    // The last n - i bytes as the low bytes of a word, the others zero.
    uint64_t w = 0;
    if (std::endian::native == std::endian::little && n >= 8) {
      memcpy(&w, key + n - 8, 8);  // ends with them: the bytes before shift out
      w >>= 8 * (8 - (n - i));
    } else {
      memcpy(&w, key + i, n - i);
    }
    h = (h ^ fold(w)) * 0xFF51AFD7ED558CCDull;
    h ^= h >> 29;
  }
  return static_cast<uint32_t>(h ^ (h >> 32));
}

// printf cannot take a null text; the messages name it as the C library would.
inline const char* Config_Text(const char* s) { return s ? s : "(null)"; }
