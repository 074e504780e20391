// TEMPORARY least stand-ins for the chip's parts that are not built yet:
// the SPU status of its SPEs (no SPU state yet:
// every SPE reads idle) and the RTAS performance tools (not served).
#include "zem/vorn_chip.h"

uint32_t ZEM_VORN_SPU_Status(const ZEM_VORN*, int) { return 0; }
int ZEM_PerfTools_Rtas(ThreadState*, const int32_t*, int, int32_t*, int) { return 0; }
