// TEMPORARY stand-ins for neighbour services that are not in the tree yet.
// Each is weak, so the owner's real definition replaces it at link time; the
// lead removes this file at integration.
#include "common/zorva/zorva_standins.h"

#include <cstdarg>
#include <cstdio>

#include "common/tsim/src/tsim_diag.h"
#include "common/utils/sim_error.h"

// Kernel diagnostics: the plain line, without the column layout.
__attribute__((weak)) void Stats_Printf_Level(int, const char* fmt, ...) {
  char text[4096];
  va_list ap;
  va_start(ap, fmt);
  std::vsnprintf(text, sizeof text, fmt, ap);
  va_end(ap);
  MESSAGE("%s\n", text);
}

// Companion chip: no mailbox to test yet.
__attribute__((weak)) int MBOX_RunSelfTest() { return 0; }
