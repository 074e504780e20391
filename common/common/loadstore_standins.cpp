// TEMPORARY stand-ins for the instruction profiler's data-reference reports
// that the storage layer makes (common/processor/loadstore_neighbours.h). No
// profile collects data references yet. Ordinary definitions, so a real
// definition clashes with its stand-in at link time until the stand-in is
// removed; the lead removes this file at integration.
#include <cstdint>

struct InstProfile;

void INST_PROF_inst_ref(InstProfile*, int, uint64_t, uint64_t, uint64_t, int, int) {}
void INST_PROF_inst_ref_addr_resolved(InstProfile*, int, uint64_t, uint64_t) {}
