// The least stand-ins of the memory maps' hooks, each named for the module
// that fills its slot at start-up.
#include "common/mmdevice/maps/mmdevice_hooks.h"

#include "common/utils/sim_error.h"

namespace {

int64_t machine_standin_memory_latency(GenericMachine*, int) { return 0; }

void processor_standin_reservation_kill_others(MCM*, MemoryClient*, uint64_t) {}

segtab* emat_standin_segtab_new() { return nullptr; }
IPT* emat_standin_ipt_new(MemoryMap*) { return nullptr; }
void emat_standin_ipt_free(IPT*) {}

// No guest page is translated yet, so there is nothing to drop beyond the
// check the flush makes of its table.
void turbo_standin_flush_pa(uint64_t physical_address, IPT* table, MemoryMap*) {
  if (!table)
    WARNING(2, "Ignoring attempt to flush frame at 0x%016llX, which does not have an IPT",
            static_cast<unsigned long long>(physical_address));
}

// No plug-in device exists before the plug-in loader is there.
void plugin_standin_element_quit(MMAPIentry_s*) {}

}  // namespace

constexpr MemMapHooks MemMap_Hooks_Standins = {
    .machine = {.memory_latency = machine_standin_memory_latency},
    .processor = {.reservation_kill_others = processor_standin_reservation_kill_others},
    .ea_map = {.segtab_new = emat_standin_segtab_new,
               .ipt_new = emat_standin_ipt_new,
               .ipt_free = emat_standin_ipt_free},
    .turbo = {.flush_pa = turbo_standin_flush_pa},
    .plugin = {.element_quit = plugin_standin_element_quit},
};
constinit MemMapHooks MemMap_Hooks = MemMap_Hooks_Standins;
