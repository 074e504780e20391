// The Threnn part of the component catalog: construction on one MCM, the
// plugs and the teardown.
#include <cstdint>

#include "common/idedevice/ide_controller.h"
#include "common/idedevice/ide_pci.h"
#include "common/intcontrol/inthandler.h"
#include "common/machines/record/machine_record.h"
#include "common/ppc-shared/bogus_net.h"
#include "common/processor/config/mcm_record.h"
#include "common/utils/debug_flags.h"
#include "common/utils/sim_error.h"
#include "common/utils/tracked_alloc.h"
#include "zem/mmdevice/threnn.h"

namespace {

// Builds a Threnn bridge for one MCM, wires its interrupt, DMA, serial and network pieces
// together, and takes them apart again. Creation fills the shared threnn_bridge first, since the
// EIC, OIC, EPCI and SIO units receive its address, and then starts those units in that order. The
// IDE channels and the network device are hooked up afterwards, because their callbacks lead into
// the started units. Teardown detaches the outside devices first, stops the units in reverse order
// and drops the internal bus list last.
void Threnn_Register(part_ops* ops) {
  ops->delete_instance = threnn_part_destroy;
  ops->get_plug = threnn_get_plug;
}

part_ops g_threnn_ops;

}  // namespace

// The argument packs three bytes: bits 0-7 the MCM number, bits 8-15 the minor and bits 16-23 the
// major. 0x00010100 gives MCM 0, major 1, minor 1.
void* threnn_part_create(void* owner, part_entry* entry, const char* instance_name, uint32_t argument) {
  auto* machine = static_cast<GenericMachine*>(owner);
  const int n = static_cast<int>(argument & 0xFF);
  if (!machine || !machine->mcms || n >= machine->number_of_MCMs || !machine->mcms[n]) {
    // Nothing is made: a part on a missing MCM would use it.
    FATAL_ERROR(__FILE__, __LINE__, "bad mcm number: %d", n);
    return nullptr;
  }
  auto* part = static_cast<threnn_part*>(
      Tracked_Calloc(sizeof(threnn_part), sizeof(threnn_part), "threnn_part", __FILE__, __LINE__));
  if (!part) return nullptr;
  part_init(part, entry, instance_name);
  threnn_bridge& b = part->bridge;
  b.mcm = machine->mcms[n];
  b.bus = &part->bus;
  b.eic = &part->eic;
  b.oic = &part->oic;
  b.major = static_cast<uint8_t>((argument >> 16) & 0xFF);
  b.minor = static_cast<uint8_t>((argument >> 8) & 0xFF);
  b.debug_flag = DebugFlag_Register("SOUTHBRIDGE", 5);
  part->bus.owner = part;
  part->bus.list = MapList_Init("internal_bus");
  // A memory-map listing shows the bridge's regions in IOIF1's place.
  part->listing = {part->header.name, part->bus.list};
  MLE_SetPrint(MemMap_SearchByName(b.mcm->memory_map, MCM_QualifyName(b.mcm, "IOIF1")), Device_PrintRegionList,
               &part->listing);
  threnn_eic_init(&part->eic, &b);
  threnn_oic_init(&part->oic, &b);
  threnn_epci_init(&part->epci, &b);
  threnn_sio_init(&part->sio, &b);
  // The MCM's IDE channels interrupt into the EIC and reach memory through
  // the bridge's DMA path.
  part->pci_irq = {&part->epci, nullptr};
  if (IdePair* pair = IdePair_Get(b.mcm)) {
    for (IdeController& channel : pair->channels) {
      IdeController_initInterrupt(&channel, threnn_pci_interrupt, &part->pci_irq);
      IdeController_setMemoryAccess(&channel, IdeMemoryAccess{&part->epci, threnn_epci_dma_read, threnn_epci_dma_write});
    }
  }
  // The channels hold pci_irq by address, so a device filled in now reaches them too. This has to
  // follow threnn_epci_init, which has its chance to set epci.pci before the test.
  if (machine->quorrel_ide_support && part->epci.pci)
    part->pci_irq.device = threnn_register_ide_function(part->epci.pci);
  // The setting counts from one: 0 means no network device, 1 selects unit 0.
  if (machine->quorrel_bogusnet_device >= 1) {
    part->net_unit = machine->quorrel_bogusnet_device - 1;
    part->net = BogusNet_New(machine, part->net_unit);
    if (part->net) BogusNet_SetInterrupt(part->net, threnn_bogusnet_interrupt, part);
  }
  return part;
}

void threnn_part_destroy(void* instance) {
  auto* part = static_cast<threnn_part*>(instance);
  if (!part) return;
  // The machine owns the network device and may have freed it already.
  GenericMachine* machine = part->bridge.mcm ? part->bridge.mcm->machine : nullptr;
  // The handler is touched only if the machine still lists this very device under the unit number;
  // otherwise the saved pointer may be stale.
  if (part->net && machine && BogusNet_Find(machine, part->net_unit) == part->net)
    IntHandler__Init(part->net->handler, nullptr, nullptr);
  part->net = nullptr;
  // The window element outlives the part: give it its own line back.
  if (part->bridge.mcm) {
    MapListElement* window =
        MemMap_SearchByName(part->bridge.mcm->memory_map, MCM_QualifyName(part->bridge.mcm, "IOIF1"));
    // The printer is removed only while it still points at this part's listing, so one installed
    // by someone else stays.
    if (window && window->print_data == &part->listing) MLE_SetPrint(window, nullptr, nullptr);
  }
  // The channels carry pointers to part->epci and part->pci_irq, so they are closed before those
  // are cleared.
  if (part->bridge.mcm && part->bridge.mcm->ide) {
    IDE_Controller_Close(part->bridge.mcm->ide);
    IdePair_Free(part->bridge.mcm);
  }
  part->pci_irq = {nullptr, nullptr};
  threnn_sio_quit(&part->sio);
  threnn_epci_quit(&part->epci);
  threnn_oic_quit(&part->oic);
  threnn_eic_quit(&part->eic);
  if (part->bus.list) {
    MapList_Clear(part->bus.list);
    MapList_Delete(part->bus.list);
    part->bus.list = nullptr;
  }
}

// Passes a level change of the network device on to the EIC and returns whether that source is
// active. Other events change nothing and only query.
int threnn_bogusnet_interrupt(void* context, int event, int16_t) {
  auto* part = static_cast<threnn_part*>(context);
  if (!part || !part->net) return 0;
  const auto line = static_cast<uint32_t>(static_cast<uint16_t>(part->net->irq));
  if (event == IntHandler__Lower_Event)
    threnn_eic_falling_edge(&part->eic, line, 2);
  else if (event == IntHandler__Raise_Event)
    threnn_eic_rising_edge(&part->eic, line, 2);
  return threnn_eic_source_active(&part->eic, line, 2);
}

plug* threnn_get_plug(void* instance, uint32_t number) {
  auto* part = static_cast<threnn_part*>(instance);
  if (!part) return nullptr;
  if (number == 0) return &part->oic.import_plug;
  if (number == 1) return &part->oic.export_plug;
  return nullptr;
}

part_descriptor threnn_part_descriptor = {{"threnn_part", "part"}, threnn_part_create, Threnn_Register,
                                          &g_threnn_ops};
