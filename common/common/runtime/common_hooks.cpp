// The least stand-ins of the runtime services' hooks, each named for the
// module that fills its slot at start-up.
#include "common/common/runtime/common_hooks.h"

namespace {

void processor_standin_register_stats_events() {}
int ardun_standin_mailbox_selftest() { return 0; }
void cyclecore_standin_register_callbacks() {}
void bus_standin_register_callbacks() {}
void memoryunit_standin_register_callbacks() {}
void iobridge_standin_register_callbacks() {}
void vorbel_standin_register_callbacks() {}

}  // namespace

constexpr CommonHooks Common_Hooks_Standins = {
    .processor = {.register_stats_events = processor_standin_register_stats_events},
    .board = {.mailbox_selftest = ardun_standin_mailbox_selftest},
    .cycle_core = {.register_callbacks = cyclecore_standin_register_callbacks},
    .bus = {.register_callbacks = bus_standin_register_callbacks},
    .memory_unit = {.register_callbacks = memoryunit_standin_register_callbacks},
    .io_bridge = {.register_callbacks = iobridge_standin_register_callbacks},
    .vorbel = {.register_callbacks = vorbel_standin_register_callbacks},
};
constinit CommonHooks Common_Hooks = Common_Hooks_Standins;
