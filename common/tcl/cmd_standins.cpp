// TEMPORARY stand-ins for neighbour services that are not in the tree yet.
// Each is an ordinary definition, so the owner's real definition clashes with
// it at link time until the stand-in is removed; the lead removes this file at
// integration.
#include "common/tcl/core/cmd_internal.h"

