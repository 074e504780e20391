// The IDE device's trace lines, given while its debug flag is on.
#pragma once

#include "common/utils/debug_flags.h"
#include "common/utils/sim_error.h"

inline bool Ide_Traced() { return DebugFlag_IsOn(DEBUG_IDE) != 0; }

#define IDE_TRACE(...)                                                      \
  do {                                                                      \
    if (Ide_Traced()) DEBUG_MESSAGE("IDE", nullptr, nullptr, __VA_ARGS__); \
  } while (0)

inline bool IdeDma_Traced() { return DebugFlag_IsOn(DEBUG_IDE_DMA) != 0; }

#define IDE_DMA_TRACE(...)                                                          \
  do {                                                                              \
    if (IdeDma_Traced()) DEBUG_MESSAGE("IDE_DMA", nullptr, nullptr, __VA_ARGS__); \
  } while (0)
