// The instruction profile: how often each instruction completed, keyed by
// its real address and its instruction word (code that was overwritten is
// counted apart), printed and thrown away by `trc prof off`.
#pragma once

#include <cstdint>

#include "common/processor/core/processor_hooks.h"

int prof_is_on();
void prof_enable();
// The slot of the word at real page + 4 x slot; the caller counts it and
// stores the effective address.
Prof_Entry* prof_record(uint32_t word, uint32_t slot, uint64_t page);
// Turns profiling off and prints the counted instructions between
// "<PROF>" and "</PROF>" (nothing when none was counted); frees the table.
void prof_dump();
