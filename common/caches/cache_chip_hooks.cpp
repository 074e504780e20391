/*
 * Supplies a do-nothing function for every member of the chip-cache hook record, so callers can
 * use the hooks without null tests before they are filled. The read default answers 3 and leaves
 * the value untouched.
 */
#include "common/caches/cache_chip_hooks.h"

namespace {

void chip_standin_mcm(MCM*) {}
void chip_standin_invalidate_line(MCM*, uint64_t) {}
void chip_standin_noeffect_write(MCM*, MemAccess*, uint64_t) {}
int chip_standin_noeffect_read(MCM*, MemAccess*, uint64_t*) { return 3; }
bool chip_standin_untimed_snoop(MCM*, uint64_t, bool) { return false; }

}  // namespace

constexpr CacheChipHooks Cache_Chip_Hooks_Standins = {
    .register_events = chip_standin_mcm,
    .print_stats = chip_standin_mcm,
    .reset_stats = chip_standin_mcm,
    .invalidate_line = chip_standin_invalidate_line,
    .noeffect_write = chip_standin_noeffect_write,
    .noeffect_read = chip_standin_noeffect_read,
    .write_back = chip_standin_mcm,
    .quiesce = chip_standin_mcm,
    .untimed_snoop = chip_standin_untimed_snoop,
};
constinit CacheChipHooks Cache_Chip_Hooks = Cache_Chip_Hooks_Standins;
