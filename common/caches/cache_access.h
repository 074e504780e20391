// The cache models' entry points for the layers above the processor.
#pragma once

#include <cstdint>

struct GenericMachine;
struct MCM;

// Flushes every cache block of the real-address range to memory.
void Cache_dcbf_range(GenericMachine* machine, uint64_t real_address, uint64_t length);

// The cache statistics of every processor of the MCM.
void Cache_print_all_stats(MCM* mcm);
void Cache_reset_all_stats(MCM* mcm);
