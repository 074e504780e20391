// The least stand-ins of the effective-address map's hooks (no guest page is
// translated yet), and the map's own entries in the hooks of the layers
// below it.
#include "common/emat/emat_hooks.h"

#include "common/emat/emat.h"
#include "common/machines/machine/machine_hooks.h"
#include "common/mmdevice/devices/devices_hooks.h"
#include "common/mmdevice/maps/memory_map.h"
#include "common/mmdevice/maps/mmdevice_hooks.h"
#include "common/processor/core/processor_hooks.h"
#include "common/tcl/core/triggers.h"

namespace {

// The null result becomes link 0 in frame_get_xframe, so the frame keeps no code and the next
// request calls this hook again.
void* turbo_standin_frame_new(MemoryMap*, frame_s*, int, int) { return nullptr; }
// Must be callable with null: frame_drop_xframes passes both blocks, even when their links are 0.
void turbo_standin_frame_free(void*) {}

void Invalidate_EA_All(ThreadState* thread, uint64_t ea, const char* reason) {
  emat_invalidate_ea_all(thread, ea, reason);
}
void Invalidate_All(ThreadState* thread, int leave_zero, const char* reason) {
  EMAT_INVALIDATE_ALL(thread, leave_zero, reason);
}
// The hook hands over a memory map while segtab_tlbie works on a pool; a map without a pool has no
// segment tables to search.
void Segment_Table_Tlbie(MemoryMap* map, uint64_t rb, int vsid_bits, int page_size_bits, int is) {
  if (map && map->segment_table) segtab_tlbie(map->segment_table, rb, vsid_bits, page_size_bits, is);
}

}  // namespace

constexpr EmatHooks Emat_Hooks_Standins = {
    .turbo = {.frame_new = turbo_standin_frame_new, .frame_free = turbo_standin_frame_free},
};
constinit EmatHooks Emat_Hooks = Emat_Hooks_Standins;

// Leaves Emat_Hooks alone, so its order relative to the translator's own filling does not matter.
void Emat_FillHooks() {
  ProcessorEaMapHooks& m = Processor_Hooks.ea_map;
  m.create = emat_new;
  m.alloc_l1 = emat_alloc_l1;
  m.free = emat_free;
  m.dump = emat_dump;
  m.translation_enabled = emat_translation_enabled;
  m.add = emat_add;
  m.invalidate_ea_all = Invalidate_EA_All;
  m.invalidate_all = Invalidate_All;
  m.tlbia = EMAT_TLBIA;
  m.tlbie = Segment_Table_Tlbie;
  m.zap = ZAP;
  m.print_zaps = emat_print_zaps;
  Machine_Hooks.ea_map.zap = ZAP;
  Trigger_Hooks.ea_map.zap = ZAP;
  MemMap_Hooks.ea_map.segtab_new = segtab_new;
  MemMap_Hooks.ea_map.ipt_new = ipt_new;
  MemMap_Hooks.ea_map.ipt_free = ipt_free;
  // Regions mapped through this hook enter the same live count that utils_check compares with its
  // limit.
  Devices_Hooks.ea_map.map = emat_map;
  Devices_Hooks.ea_map.unmap = emat_unmap;
}
