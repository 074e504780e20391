// The least stand-in of the loaders' hook, named for the module that fills
// its slot at start-up.
#include "common/loaders/loader/loader_hooks.h"

namespace {

void gdb_agent_standin_kdebug_set_window(GenericMachine*, uint64_t, uint64_t, uint64_t) {}

}  // namespace

constexpr LoaderHooks Loader_Hooks_Standins = {
    .debugger = {.kdebug_set_window = gdb_agent_standin_kdebug_set_window},
};
constinit LoaderHooks Loader_Hooks = Loader_Hooks_Standins;
