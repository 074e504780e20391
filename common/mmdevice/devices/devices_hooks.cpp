// The least stand-ins of the generic devices' hooks, named for the module
// that fills them at start-up.
#include "common/mmdevice/devices/devices_hooks.h"

#include <sys/mman.h>

#include "common/utils/sim_error.h"

namespace {

void* emat_standin_map(const char* name, size_t length, int protection, int reserve, void* fallback) {
  int flags = MAP_PRIVATE | MAP_ANONYMOUS;
  if (reserve != 1) flags |= MAP_NORESERVE;
  void* address = mmap(nullptr, length, protection, flags, -1, 0);
  if (address == MAP_FAILED) {
    FATAL_ERROR(__FILE__, __LINE__, "can't allocate %s (%d bytes)\n", name ? name : "", static_cast<int>(length));
    return fallback;
  }
  return address;
}

void emat_standin_unmap(void* region, size_t length) {
  if (region) munmap(region, length);
}

}  // namespace

DevicesHooks Devices_Hooks = {
    .ea_map = {.map = emat_standin_map, .unmap = emat_standin_unmap},
};
