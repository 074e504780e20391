// TEMPORARY stand-ins for the page translator's frame blocks that the
// effective-address map builds and frees (common/emat/emat_neighbours.h).
// No guest page is translated yet, so no block is ever made. Weak, so the
// translator's real definitions replace them; the lead removes this file at
// integration.
struct MemoryMap;
struct frame_s;

__attribute__((weak)) void* xframe_new(MemoryMap*, frame_s*, int, int) { return nullptr; }
__attribute__((weak)) void xframe_free(void*) {}
