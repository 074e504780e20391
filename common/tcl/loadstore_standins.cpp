// TEMPORARY stand-in for the memory-trigger check that the storage layer
// calls (common/processor/loadstore_neighbours.h). The trigger commands do
// not run memory triggers from the access path yet, so the check finds
// nothing to run. Weak, so the command layer's real definition replaces it;
// the lead removes this file at integration.
#include <cstdint>

struct GenericMachine;
struct ThreadState;

__attribute__((weak)) void Memory_Trigger_Check_Addr(GenericMachine*, ThreadState*, uint64_t, int, int, int, uint64_t,
                                                     uint64_t) {}
