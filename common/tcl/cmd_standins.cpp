// TEMPORARY stand-ins for neighbour services that are not in the tree yet.
// Each is weak, so the owner's real definition replaces it at link time; the
// lead removes this file at integration.
#include "common/tcl/cmd_internal.h"

// Storage access: no translations are cached before processors exist.
__attribute__((weak)) void ZAP(const char*, const char*, int) {}
