// TEMPORARY stand-ins for the instruction profiler's data-reference reports
// that the storage layer makes (common/processor/loadstore_neighbours.h).
// No profile collects data references yet. Weak, so the profiler's real
// definitions replace them; the lead removes this file at integration.
#include <cstdint>

struct InstProfile;

__attribute__((weak)) void INST_PROF_inst_ref(InstProfile*, int, uint64_t, uint64_t, uint64_t, int, int) {}
__attribute__((weak)) void INST_PROF_inst_ref_addr_resolved(InstProfile*, int, uint64_t, uint64_t) {}
