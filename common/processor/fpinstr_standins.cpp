// TEMPORARY stand-ins for what the floating-point semantics call in modules
// that are not in the tree yet (declared in fp_access.h). Each is an
// ordinary definition, so its owner's real definition clashes with it at
// link time until the stand-in is removed with the module's arrival.
#include "common/processor/fp_access.h"

// ---- Cycle-level core: no record ever runs through rename slots.
void RegSB_FPR_written(IOPRenameDest*, void*) {}
