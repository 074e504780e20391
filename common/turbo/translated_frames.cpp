// Least stand-in for the translator's frame cache until the host-code
// translator is built: no frames are translated yet, so none to drop.
#include "common/turbo/turbo.h"

void xframe_drop_all(GenericMachine*) {}
