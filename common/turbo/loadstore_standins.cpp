// TEMPORARY stand-ins for the page translator's frame blocks that the
// effective-address map builds and frees (common/emat/emat_neighbours.h). No
// guest page is translated yet, so no block is ever made. Ordinary
// definitions, so a real definition clashes with its stand-in at link time
// until the stand-in is removed; the lead removes this file at integration.
struct MemoryMap;
struct frame_s;

void* xframe_new(MemoryMap*, frame_s*, int, int) { return nullptr; }
void xframe_free(void*) {}
