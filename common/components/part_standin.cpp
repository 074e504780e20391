// TEMPORARY least stand-ins of the part types whose owners (the chip's I/O
// wrapper and tester, the PCI host bridge and the two south bridges) are not
// built yet: plain instances with four "ioif" plugs (even numbers export,
// odd numbers import), so the catalog and its commands can be used. An
// owner replaces its slot with Component_SetPart at start-up.
#include "common/components/services_internal.h"
#include "common/utils/tracked_alloc.h"

namespace {

constexpr uint32_t kPlugs = 4;

// A part instance: the header, the interface it exports, its import slots
// (each starts with the part's own interface) and its plugs.
struct StandinPart {
  part_instance_header header;
  int own_interface;
  void* import_slot[kPlugs];
  plug plugs[kPlugs];
};

void* Standin_Create(void*, part_entry* entry, const char* instance_name, uint32_t) {
  auto* part = static_cast<StandinPart*>(
      Tracked_Calloc(sizeof(StandinPart), sizeof(StandinPart), "StandinPart", __FILE__, __LINE__));
  if (!part) return nullptr;
  part_init(part, entry, instance_name);
  for (uint32_t i = 0; i < kPlugs; ++i) {
    bool exports = i % 2 == 0;
    part->import_slot[i] = &part->own_interface;
    part->plugs[i] = plug{exports ? "export" : "import", "ioif",
                          exports ? static_cast<void*>(&part->own_interface) : static_cast<void*>(&part->import_slot[i])};
  }
  return part;
}

plug* Standin_GetPlug(void* instance, uint32_t number) {
  return number < kPlugs ? &static_cast<StandinPart*>(instance)->plugs[number] : nullptr;
}

void Standin_Register(part_ops* ops) { ops->get_plug = Standin_GetPlug; }

part_ops g_ops[COMPONENT_PART_SLOTS];

}  // namespace

part_descriptor ioc_wrapper_standin_part = {{"ioc_wrapper", "part"}, Standin_Create, Standin_Register, &g_ops[0]};
part_descriptor ioif_tester_standin_part = {{"ioif_tester", "part"}, Standin_Create, Standin_Register, &g_ops[1]};
part_descriptor pci_phb_standin_part = {{"pci_phb", "part"}, Standin_Create, Standin_Register, &g_ops[2]};
part_descriptor threnn_standin_part = {{"threnn_part", "part"}, Standin_Create, Standin_Register, &g_ops[3]};
part_descriptor quillet_standin_part = {{"quillet", "part"}, Standin_Create, Standin_Register, &g_ops[4]};
