// TEMPORARY least stand-ins for the Caldrin chip's steps, until the chip is
// in the tree: its record exists in the machine's device manager, and its
// init, fix, population and teardown do nothing, it has no SPEs and it does
// not serve the RTAS performance tools.
#include "zem/vorn_chip.h"

void ZEM_VORN_Init(ZEM_VORN*, ConfigObject*) {}
void ZEM_VORN_Fix(ZEM_VORN*, ConfigObject*) {}
void ZEM_VORN_Populate(ZEM_VORN*) {}
void ZEM_VORN_Quit(ZEM_VORN*) {}
void ZEM_Perfmon_New(ZEM_VORN*) {}
int ZEM_VORN_SPE_Count(const ZEM_VORN*) { return 0; }
uint32_t ZEM_VORN_SPU_Status(const ZEM_VORN*, int) { return 0; }
int ZEM_PerfTools_Rtas(ThreadState*, const int32_t*, int, int32_t*, int) { return 0; }
