// TEMPORARY stand-in (memory maps): the translator's frame flush. No guest
// page is translated yet, so there is nothing to drop beyond the check the
// flush makes of its table. The translator replaces this file.
#include "common/mmdevice/memmap_neighbours.h"
#include "common/utils/sim_error.h"

void xframe_flush_pa(uint64_t physical_address, IPT* table, MemoryMap* map) {
  if (!table)
    WARNING(2, "Ignoring attempt to flush frame at 0x%016llX, which does not have an IPT",
            static_cast<unsigned long long>(physical_address));
}
