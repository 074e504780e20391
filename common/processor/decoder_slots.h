// The decoder-selection slots.
#pragma once

#include <cstdint>

// The first decoder-selection slot: with the one decoder there is, the
// value comes back unchanged.
uint64_t Decoder_MapTable(uint64_t value);
