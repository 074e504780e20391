/*
 * Puts three part descriptors into the component table and then fills the chip-support hooks; the
 * table receives pointers to global descriptors.
 */
#include "zem/mmdevice/southbridge.h"

#include "common/components/services.h"
#include "zem/mmdevice/chip_support.h"
#include "zem/mmdevice/quillet.h"
#include "zem/mmdevice/sb_bus.h"
#include "zem/mmdevice/threnn.h"

void SouthBridge_FillHooks() {
  Component_SetPart(COMPONENT_PART_PCI_PHB, &pci_phb_part);
  Component_SetPart(COMPONENT_PART_THRENN, &threnn_part_descriptor);
  Component_SetPart(COMPONENT_PART_QUILLET, &quillet_part_descriptor);
  ChipSupport_FillHooks();
}
