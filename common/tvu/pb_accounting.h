// Time spent in numbered stages, per owner record and per address: a
// stage's delay is charged first to its own remaining budget, then to the
// budgets of the earlier stages, and what is left stays with the stage.
#pragma once

#include <cstdint>
#include <cstdio>

// The caller's record; the accounting reads these four fields of it.
struct PB_Owner {
  const char* const* stage_names;  // stage_count names
  int32_t stage_count;
  FILE* out;
  int64_t start_time;
};

void PB_Accumulate(const PB_Owner* owner, uint64_t addr, const int64_t* budgets,
                   const int64_t* times, int count);
void PB_Print(const PB_Owner* owner);
void PB_Release(const PB_Owner* owner);
