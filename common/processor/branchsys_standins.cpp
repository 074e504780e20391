// TEMPORARY least stand-ins for what the branch and system routines call in
// modules that are not in the tree yet (see branchsys_neighbours.h). Each is
// an ordinary definition, so its owner's real definition clashes with it at
// link time until the stand-in is removed; the lead removes this file at
// integration.
#include "common/processor/branchsys_neighbours.h"
#include "common/processor/iopdesc.h"
#include "common/utils/sim_error.h"


// ---- Cycle-level core: no predictor to train.
void BranchPred_update(ThreadState*, uint64_t, int) {}

// ---- Cache models: no cache hierarchy, so the barriers have nothing to order.
void Cache_sync(cache_s*, IOPDesc*) {}
void Cache_eieio(cache_s*, IOPDesc*) {}
void Cache_isync(cache_s*, IOPDesc*) {}

// ---- Remote debugger: there is no agent to wait for.
int gdbAgent_WaitForAttach(GenericMachine*, int, int) {
  WARNING(2, "No remote debugger agent in this build; not waiting for GDB");
  return 0;
}
