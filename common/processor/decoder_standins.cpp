// TEMPORARY stand-ins for what the decoder and the instruction records call in
// the cycle-level core, which is not in the tree yet. Each is an ordinary
// definition, so the core's real definition clashes with it at link time until
// the stand-in is removed; the lead removes this file at integration.
#include <cstdint>

#include "common/processor/decoder.h"

struct ThreadState;

// The operand routine of the renamed records: without the cycle-level core
// no record is ever renamed, so there is nothing to name.
void CycleCore_Operands(IOPDesc*) {}

// The thread's CR rename base (added to a CR result's tag); no thread has
// cycle-level state yet.
uint64_t CycleCore_CR_Rename_Base(ThreadState*) { return 0; }
