// TEMPORARY least stand-ins for the chip's parts that are not built yet:
// the RTAS performance tools (not served).
#include "zem/vorn_chip.h"

int ZEM_PerfTools_Rtas(ThreadState*, const int32_t*, int, int32_t*, int) { return 0; }
