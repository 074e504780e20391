// TEMPORARY stand-ins for what the storage layer and the load/store semantics
// call in the processor modules that are not in the tree yet (see
// loadstore_neighbours.h). Each is an ordinary definition, so its owner's real
// definition clashes with it at link time until the stand-in is removed; the
// lead removes this file at integration.
#include "common/processor/iopdesc.h"
#include "common/processor/loadstore_neighbours.h"
#include "common/processor/msr.h"
#include "common/processor/processor.h"


// ---- Cycle-level core: there is no core record to mark.
void CycleCore_Set_Pending(IOPDesc*, int, int) {}
void CycleCore_Set_Short_Last(IOPDesc*) {}
