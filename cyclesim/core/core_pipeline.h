// The routines the pipeline's stages call in one another: fetch, decode,
// dispatch, renaming, issue and execution, the load/store unit, translation
// misses, completion, commit and flush. Each section belongs to the stage
// that defines its routines; a stage's own helpers stay in its source file.
#pragma once

#include <cstdint>

#include "cyclesim/core/core_state.h"
#include "cyclesim/core/core_units.h"

// ---------------------------------------------------------------------------
// Instruction fetch (core_fetch_stage.cpp).

// ---------------------------------------------------------------------------
// Decode and the front end (core_decode.cpp).

// ---------------------------------------------------------------------------
// Dispatch (core_dispatch.cpp) and register renaming (core_regs_sb.cpp).

// ---------------------------------------------------------------------------
// Issue queues, select and execute (core_issue.cpp, core_execute.cpp).

// ---------------------------------------------------------------------------
// The load/store unit (core_lsu.cpp).

// ---------------------------------------------------------------------------
// Translation misses (core_xlate_miss.cpp).

// ---------------------------------------------------------------------------
// Completion, commit and flush (core_commit.cpp, core_flush.cpp).
