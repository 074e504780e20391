// Dropping translations: by physical page (memory-mapped writes, real-
// address PC triggers), by the frames' flag (a register trigger enabled),
// and everything (quit, effective-address PC triggers).
#include "common/emat/emat.h"
#include "common/machines/machine/generic_machine.h"
#include "common/mmdevice/maps/memory_map.h"
#include "common/mmdevice/maps/mmdevice_hooks.h"
#include "common/processor/config/mcm_record.h"
#include "common/processor/core/processor_hooks.h"
#include "common/turbo/turbo.h"
#include "common/turbo/xframe.h"
#include "common/utils/debug_flags.h"
#include "common/utils/sim_error.h"

namespace {

using ull = unsigned long long;

void Drop_If(GenericMachine* machine, frame_predicate predicate) {
  if (!machine) return;
  for (int i = 0; i < machine->mcm_count; ++i) {
    if (!machine->mcms) {
      FATAL_ERROR("common/machines/generic_machine", 850, "bad mcm number: %d", i);
      continue;
    }
    const MCM* mcm = machine->mcms[i];
    if (mcm && mcm->memory_map) ipt_drop_frames_if(mcm->memory_map->ipt, predicate);
  }
}

void Drop_Flagged_Of_Mcm(MCM* mcm) {
  if (mcm && mcm->memory_map) ipt_drop_frames_if(mcm->memory_map->ipt, frame_is_translated);
}

}  // namespace

void xframe_flush_pa(uint64_t physical_address, IPT* table, MemoryMap* map) {
  if (!table) {
    WARNING(2, "Ignoring attempt to flush frame at 0x%016llX, which does not have an IPT",
            static_cast<ull>(physical_address));
    return;
  }
  if (!table->frames || !map || !map->clients) return;
  const char* host = MemMap_Resolve(map->clients, physical_address & ~0xFFFull);
  frame_s* frame = host ? frame_lookup(table, host, 0, nullptr) : nullptr;
  if (!frame) return;
  if (DebugFlag_Level[DEBUG_TURBO] > 0)
    DEBUG_MESSAGE("TURBO", nullptr, nullptr, "Dropping xlate for 0x%016llX", static_cast<ull>(physical_address));
  frame_drop_xframes(frame);
}

void xframe_drop_flagged(GenericMachine* machine) { Drop_If(machine, frame_is_translated); }

void xframe_drop_all(GenericMachine* machine) {
  Drop_If(machine, frame_pred_all);
  // The machine may go: pages built later follow the next run's processor.
  xframe_set_processor(nullptr);
}

void Turbo_Flush_FillHooks() {
  MemMap_Hooks.turbo.flush_pa = xframe_flush_pa;
  Processor_Hooks.turbo.drop_flagged_frames = Drop_Flagged_Of_Mcm;
}
