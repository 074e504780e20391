#include "common/processor/decoder_slots.h"

// Filled in when the instruction decoder is built.
uint64_t Decoder_MapTable(uint64_t value) { return value; }
