// Simulation mode and machine option commands: the process-wide options
// they keep and the mode-name lookups they share with other commands.
#pragma once

#include <cstdint>

// "fast_minimum": stored and shown only (2 at start).
extern int32_t Fast_Minimum;
// "restore_in_progress": set while a checkpoint restore rewrites state, so
// that the processor code does not act on it (0 at start).
extern int32_t Restore_In_Progress;

// The mode whose name begins with the word (ignoring case), searching the
// mode table in its order; 0 when no name does.
int32_t SimMode_FromPrefix(const char* word);
// The name of a mode (the first row with that number), else "Name for %d
// not found" in a static buffer.
const char* SimMode_NameText(int32_t mode);
