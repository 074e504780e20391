// Helpers shared by the process tree's own sources.
#pragma once

#include <cstdint>
#include <cstring>

#include "common/ppc-shared/event_record.h"
#include "common/utils/debug_flags.h"
#include "common/utils/sim_error.h"

struct GenericMachine;

#define PROCESS_LOG(...)                                                                        \
  do {                                                                                          \
    if (DebugFlag_IsOn(DEBUG_PROCESS)) DEBUG_MESSAGE("PROCESS", nullptr, nullptr, __VA_ARGS__); \
  } while (0)
#define PTRACK_LOG(thread, ...)                                                                \
  do {                                                                                         \
    if (DebugFlag_IsOn(DEBUG_PTRACK)) DEBUG_MESSAGE("PTRACK", nullptr, (thread), __VA_ARGS__); \
  } while (0)

namespace process_detail {

using ull = unsigned long long;

// The machine's kernel time; the fatal error "tsim in machine is NULL!!!!"
// and 0 without a kernel.
uint64_t Tree_Now(GenericMachine* machine);
bool Pid_Usable(int pid);

}  // namespace process_detail
