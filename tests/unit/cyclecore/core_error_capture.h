// The core's internal errors as exceptions a test can read: a fixture puts
// ThrowCoreError in the core's internal-error hook (or CoreErrorOf does it
// around one action), so the text of the error an action raised comes back
// instead of ending the process.
#pragma once

#include <cstdarg>
#include <cstdio>
#include <functional>
#include <stdexcept>
#include <string>

#include "common/processor/core/processor_hooks.h"

namespace core_test {

struct CoreError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

[[noreturn]] inline void ThrowCoreError(IOPDesc*, const char* format, va_list args) {
  char text[256];
  std::vsnprintf(text, sizeof text, format, args);
  throw CoreError(text);
}

// The text of the internal error the action raised, "(none)" when it raised
// none; with the hook already set (by the fixture) or set for the action.
inline std::string CoreErrorText(const std::function<void()>& action) {
  try {
    action();
  } catch (const CoreError& e) {
    return e.what();
  }
  return "(none)";
}
inline std::string CoreErrorOf(const std::function<void()>& action) {
  const auto saved = Processor_Hooks.cycle_core.internal_error;
  Processor_Hooks.cycle_core.internal_error = ThrowCoreError;
  std::string text;
  try {
    text = CoreErrorText(action);
  } catch (...) {
    Processor_Hooks.cycle_core.internal_error = saved;
    throw;
  }
  Processor_Hooks.cycle_core.internal_error = saved;
  return text;
}

}  // namespace core_test
