// TEMPORARY least stand-ins for what the branch and system routines call in
// modules that are not in the tree yet (see branchsys_neighbours.h). Each is
// weak, so its owner's real definition replaces it at link time; the lead
// removes this file at integration.
#include "common/processor/branchsys_neighbours.h"
#include "common/processor/iopdesc.h"
#include "common/utils/sim_error.h"

#define WEAK __attribute__((weak))

// ---- Cycle-level core: no predictor to train.
WEAK void BranchPred_update(ThreadState*, uint64_t, int) {}

// ---- Cache models: no cache hierarchy, so the barriers have nothing to order.
WEAK void Cache_sync(cache_s*, IOPDesc*) {}
WEAK void Cache_eieio(cache_s*, IOPDesc*) {}
WEAK void Cache_isync(cache_s*, IOPDesc*) {}

// ---- Remote debugger: there is no agent to wait for.
WEAK int gdbAgent_WaitForAttach(GenericMachine*, int, int) {
  WARNING(2, "No remote debugger agent in this build; not waiting for GDB");
  return 0;
}
