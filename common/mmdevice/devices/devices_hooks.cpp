// The least stand-ins of the generic devices' hooks, named for the module
// that fills them at start-up.
#include "common/mmdevice/devices/devices_hooks.h"

#include <sys/mman.h>

#include "common/mmdevice/maps/memory_map.h"
#include "common/utils/sim_error.h"

namespace {

// Fills the hook record with harmless defaults, so the generic devices can call through it before
// a real module installs its own routines. The two region hooks do real work with mmap and munmap,
// while the chip hooks do nothing, return null or hand out one shared unit that handles no access.
// Callers reach all of them through Devices_Hooks, which starts as a copy of the constant
// Devices_Hooks_Standins.
void* emat_standin_map(const char* name, size_t length, int protection, int reserve, void* fallback) {
  int flags = MAP_PRIVATE | MAP_ANONYMOUS;
  // Only a reserve of exactly 1 keeps the kernel's swap accounting. Any other value lets a large,
  // sparsely used region be mapped without swap being set aside for it.
  if (reserve != 1) flags |= MAP_NORESERVE;
  void* address = mmap(nullptr, length, protection, flags, -1, 0);
  if (address == MAP_FAILED) {
    FATAL_ERROR(__FILE__, __LINE__, "can't allocate %s (%d bytes)\n", name ? name : "", static_cast<int>(length));
    return fallback;
  }
  return address;
}

void emat_standin_unmap(void* region, size_t length) {
  // The length must be the one the region was mapped with, since nothing here records it.
  if (region) munmap(region, length);
}

void* ardun_standin_pic_new() { return nullptr; }
void ardun_standin_pic_setup(void*, ARDUN*, const char*, void*, void*) {}
IntHandler* ardun_standin_pic_incoming_handler(void*) { return nullptr; }
void ardun_standin_pic_register_dcrs(void*, DCR_Bus*, uint32_t) {}
void ardun_standin_pic_delete(void*) {}
// A unit with no registers: its accesses are not handled.
void* ardun_standin_unit_init(const char*, ConfigObject*, GLOBAL_CONFIG*, uint64_t, uint64_t) { return nullptr; }
void ardun_standin_unit_quit(void*) {}
int ardun_standin_unit_read(MemMapAccess*, void*, uint64_t, uint64_t*, int, int) { return 0; }
int ardun_standin_unit_write(MemMapAccess*, void*, uint64_t, uint64_t, int, int) { return 0; }
MMAPIentry_s ardun_standin_unit = {7,       ardun_standin_unit_init, ardun_standin_unit_quit, ardun_standin_unit_read,
                                   ardun_standin_unit_write, nullptr, nullptr, nullptr};
MMAPIentry_s* ardun_standin_unit_interface(const char*) { return &ardun_standin_unit; }
void ardun_standin_q7rn_register_dcrs(void*, DCR_Bus*, uint32_t) {}
void ardun_standin_plb_setup(void*, ARDUN*, GenericMachine*, const char*, void*, void*) {}

}  // namespace

constexpr DevicesHooks Devices_Hooks_Standins = {
    .ea_map = {.map = emat_standin_map, .unmap = emat_standin_unmap},
    .ardun = {.pic_new = ardun_standin_pic_new,
              .pic_setup = ardun_standin_pic_setup,
              .pic_incoming_handler = ardun_standin_pic_incoming_handler,
              .pic_register_dcrs = ardun_standin_pic_register_dcrs,
              .pic_delete = ardun_standin_pic_delete,
              .unit_interface = ardun_standin_unit_interface,
              .q7rn_register_dcrs = ardun_standin_q7rn_register_dcrs,
              .plb_setup = ardun_standin_plb_setup},
};
constinit DevicesHooks Devices_Hooks = Devices_Hooks_Standins;
