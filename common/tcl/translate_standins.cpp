// TEMPORARY stand-in for the command layer's shared helper that the translate
// commands call (one of the shared command helpers, not in the tree yet).
// Ordinary definitions, so a real definition clashes with its stand-in at link
// time until the stand-in is removed; the lead removes this file at
// integration.
#include "common/emat/emat.h"
#include "common/tcl/translate_cmds.h"

// Walks the map for the page: the segment table of the address, then its
// page entry and the frame the entry links to.
uint64_t EMAT_LookupPage(emat_s* map, uint64_t ea, uint64_t, uint64_t* ra) {
  emat_segment* segment = map ? emat_lookup_segment(map, ea) : nullptr;
  if (!segment) return 0;
  const emat_page& page = segment->pages[(ea >> 12) & (EMAT_SEGMENT_PAGES - 1)];
  auto* frame = emat_target<frame_s>(page.frame);
  if (!frame) return 0;
  if (ra) *ra = frame->pa + (ea & 0xFFF);
  return reinterpret_cast<uint64_t>(frame->host_page) + (ea & 0xFFF);
}
