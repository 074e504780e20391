// Helpers shared by the configuration modules of this folder only.
#pragma once

#include <cstdarg>
#include <cstdio>

#include "common/utils/debug_flags.h"
#include "common/utils/sim_error.h"

#define CONFIG_TRACE(flag, name, ...)                                  \
  do {                                                                 \
    if (DebugFlag_IsOn(flag)) DEBUG_MESSAGE(name, nullptr, nullptr, __VA_ARGS__); \
  } while (0)

// "%s/%s" of prefix and key (the key alone for a null or empty prefix),
// cut to the 256-byte composition buffer.
inline const char* Config_ComposeKey(char (&buffer)[256], const char* prefix, const char* key) {
  if (prefix && *prefix)
    snprintf(buffer, sizeof buffer, "%s/%s", prefix, key ? key : "");
  else
    snprintf(buffer, sizeof buffer, "%s", key ? key : "");
  return buffer;
}

// printf cannot take a null text; the messages name it as the C library would.
inline const char* Config_Text(const char* s) { return s ? s : "(null)"; }
