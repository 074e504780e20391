// The statistics report and the status dumps of every processor's caches.
#pragma once

#include <string>

#include "common/caches/cache_records.h"

struct GenericMachine;

// Calls the function on every processor's handle of the machine, MCM by
// MCM in processor order.
void Cache_for_each_handle(GenericMachine* machine, void (*fn)(cache_s* handle, void* context), void* context);
// The status dumps of a processor's L1I, L1D and L2 (it must have all three).
void Cache_print_processor_status(cache_s* handle);
// The status dumps of every processor's L1I, L1D and L2.
void Cache_status_all(GenericMachine* machine);
// "L1D_read_accesses %lld L1D_read_misses %lld ..." for every processor's
// L1D and L1I, then each L2 and L3 once.
std::string Cache_export_stats(GenericMachine* machine);
