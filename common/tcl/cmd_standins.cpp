// TEMPORARY stand-ins for neighbour services that are not in the tree yet.
// Each is weak, so the owner's real definition replaces it at link time; the
// lead removes this file at integration.
#include "common/tcl/cmd_internal.h"

