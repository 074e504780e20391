// The host page a thread's fetch remembers: the 4 KB page of plain RAM its
// last fetch read, with the real page and the memory layout
// (MemMap_Layout_Epoch) it was found under (ThreadState fetch_host_page,
// fetch_host_ra, fetch_host_layout). The functional loop and the cycle-level
// core's fetch stage both read instruction words from it, so a thread keeps
// one, whichever mode fetches for it.
#pragma once

#include <cstdint>

#include "common/mmdevice/maps/memory_map.h"
#include "common/processor/core/processor.h"

// The remembered page is the one holding real address ra, under the current
// memory layout (the page itself may be null: not plain RAM).
inline bool Fetch_Page_Known(const ThreadState* t, uint64_t ra) {
  return t->fetch_host_ra == (ra & ~0xFFFull) && t->fetch_host_layout == MemMap_Layout_Epoch;
}

// The host page of plain RAM holding real address ra for the thread's memory
// client (see MemMap_RamPage), or null: the remembered one when it is that
// page, else the page looked up, which is remembered in its place (null
// included, so that the next look-up looks again).
inline const char* Fetch_Host_Page(ThreadState* t, uint64_t ra) {
  if (t->fetch_host_page && Fetch_Page_Known(t, ra)) return t->fetch_host_page;
  t->fetch_host_page = MemMap_RamPage(t->memory_client, ra);
  t->fetch_host_ra = ra & ~0xFFFull;
  t->fetch_host_layout = MemMap_Layout_Epoch;
  return t->fetch_host_page;
}
