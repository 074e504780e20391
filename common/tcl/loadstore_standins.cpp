// TEMPORARY stand-in for the memory-trigger check that the storage layer calls
// (common/processor/loadstore_neighbours.h). The trigger commands do not run
// memory triggers from the access path yet, so the check finds nothing to run.
// Ordinary definitions, so a real definition clashes with its stand-in at link
// time until the stand-in is removed; the lead removes this file at
// integration.
#include <cstdint>

struct GenericMachine;
struct ThreadState;

void Memory_Trigger_Check_Addr(GenericMachine*, ThreadState*, uint64_t, int, int, int, uint64_t,
                                                     uint64_t) {}
