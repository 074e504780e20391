// The chip record of each MCM and the calls through which the machine
// framework, the processor and the configuration objects reach the chip.
#include "zem/vorn_chip.h"

#include "common/machines/generic_machine.h"
#include "common/machines/machine_hooks.h"
#include "common/mmdevice/device_mgr.h"
#include "common/processor/config/config_hooks.h"
#include "common/processor/config/mcm_record.h"
#include "common/processor/processor_hooks.h"
#include "common/utils/tracked_alloc.h"
#include "zem/zem_config_defaults.h"

namespace {

// The device manager's kill routine: the chip's teardown, then the record.
void Chip_Kill(void* chip) {
  ZEM_VORN_Quit(static_cast<ZEM_VORN*>(chip));
  Tracked_Free(chip, __FILE__, __LINE__);
}

}  // namespace

ZEM_VORN* ZEM_VORN_Create(MCM* mcm, ConfigObject* config) {
  auto* chip = static_cast<ZEM_VORN*>(Tracked_Calloc(sizeof(ZEM_VORN), sizeof(ZEM_VORN), "ZEM_VORN", __FILE__, __LINE__));
  if (!chip) return nullptr;
  chip->mcm = mcm;
  mcm->chip = chip;
  GenericMachine* machine = mcm->machine;
  if (machine && machine->devices) {
    if (machine->major_vorn < 0) machine->major_vorn = DeviceMgr__GetDeviceMajorNum(machine->devices, "VORN");
    chip->minor = DeviceMgr__AddDevice(machine->devices, chip, machine->major_vorn, -1, Chip_Kill);
  }
  ZEM_VORN_Init(chip, config);
  return chip;
}

void ZEM_FillHooks() {
  Processor_Hooks.chip.create = ZEM_VORN_Create;
  Processor_Hooks.chip.fix = ZEM_VORN_Fix;
  Processor_Hooks.chip.populate = ZEM_VORN_Populate;
  Processor_Hooks.chip.perfmon_new = ZEM_Perfmon_New;
  Machine_Hooks.chip.machine_defaults = ZEM_MachineDefaults;
  Config_Hooks.chip.processor_defaults = ZEM_ProcessorDefaults;
  Config_Hooks.chip.vorn_defaults = ZEM_VORN_Defaults;
  Config_Hooks.chip.edp_defaults = ZEM_EDPDefaults;
  Config_Hooks.chip.version_pvr = ZEM_ChipVersionPVR;
}
