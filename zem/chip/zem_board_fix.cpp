// The board fix of a Caldrin machine: the south bridge of each chip on the
// chip's I/O wrapper, and in cluster mode the two chips' wrappers linked to
// each other.
#include "zem/chip/zem_board_fix.h"

#include <cstdio>
#include <cstdlib>

#include "common/components/services.h"
#include "common/machines/record/machine_record.h"
#include "common/processor/config/mcm_record.h"
#include "common/utils/debug_flags.h"
#include "common/utils/sim_error.h"
#include "zem/chip/vorn_chip.h"

namespace {

// 1 Quillet, 2 Threnn, 0 none.
int BridgeType(const GenericMachine* m) {
  if (!m->quorrel_present || !m->quorrel_bridge_type) return 0;
  char* end = nullptr;
  const long type = std::strtol(m->quorrel_bridge_type, &end, 0);
  return (end != m->quorrel_bridge_type && *end == '\0' && (type == 1 || type == 2)) ? static_cast<int>(type) : 0;
}

ZEM_VORN* ChipOf(GenericMachine* m, int i) {
  return m->mcms && m->mcms[i] ? m->mcms[i]->chip : nullptr;
}

void* Connect(GenericMachine* m, void* a, uint32_t a_plug, void* b, uint32_t b_plug) {
  return connect_part_instances(m, a, a_plug, b, b_plug);
}

}  // namespace

void zem_quorrel_fix(GenericMachine* m) {
  if (!m || m->number_of_MCMs <= 0) return;
  const int type = BridgeType(m);
  const int last = m->cluster_mode ? m->number_of_MCMs : 1;
  for (int i = 0; i < last && type != 0; ++i) {
    ZEM_VORN* chip = ChipOf(m, i);
    if (!chip) continue;
    char name[32];
    if (i == 0)
      std::snprintf(name, sizeof name, "southbridge");
    else
      std::snprintf(name, sizeof name, "southbridge_%d", i);
    if (DebugFlag_IsOn(DEBUG_UP))
      DEBUG_MESSAGE("UP", nullptr, nullptr, "zem_quorrel_fix for %s", m->mcms[i]->name ? m->mcms[i]->name : "");
    const uint32_t reference = (static_cast<uint32_t>(m->quorrel_version_major) << 16) |
                               (static_cast<uint32_t>(m->quorrel_version_minor) << 8) | static_cast<uint32_t>(i);
    chip->southbridge = create_part_instance(m, type == 1 ? "quillet" : "threnn_part", name, reference);
  }
  for (int i = 0; i < last; ++i) {
    ZEM_VORN* chip = ChipOf(m, i);
    if (!chip || !chip->southbridge || !chip->ioc_wrapper) continue;
    // IOIF1's output (wrapper plug 3) takes the bridge's exported interface
    // (bridge plug 1); the bridge's import slot (plug 0) takes IOIF1's input
    // (wrapper plug 1).
    chip->southbridge_links[0] = Connect(m, chip->ioc_wrapper, 3, chip->southbridge, 1);
    chip->southbridge_links[1] = Connect(m, chip->southbridge, 0, chip->ioc_wrapper, 1);
  }
  if (!m->cluster_mode || m->number_of_MCMs != 2) return;
  ZEM_VORN* c0 = ChipOf(m, 0);
  ZEM_VORN* c1 = ChipOf(m, 1);
  if (!c0 || !c1 || !c0->ioc_wrapper || !c1->ioc_wrapper) return;
  // Each chip's IOIF0 output (wrapper plug 2) drives the other chip's IOIF1
  // input (plug 1): two inputs (plugs 0 and 1) cannot be joined.
  c0->cluster_links[0] = Connect(m, c0->ioc_wrapper, 2, c1->ioc_wrapper, 1);
  c0->cluster_links[1] = Connect(m, c1->ioc_wrapper, 2, c0->ioc_wrapper, 1);
}
