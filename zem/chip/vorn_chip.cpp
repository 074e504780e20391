// The chip record of each MCM, its four phases (init, fix, populate, quit)
// and the per-SPE set-up, and the calls through which the machine
// framework, the processor and the configuration objects reach the chip.
#include "zem/chip/vorn_chip.h"

#include <cstdio>

#include "common/machines/machine/generic_machine.h"
#include "common/machines/machine/machine_hooks.h"
#include "common/mmdevice/maps/device_mgr.h"
#include "common/processor/config/config_hooks.h"
#include "common/processor/config/config_object.h"
#include "common/processor/config/instance_link.h"
#include "common/processor/config/mcm_record.h"
#include "common/processor/core/processor_hooks.h"
#include "common/tcl/core/triggers.h"
#include "common/utils/debug_flags.h"
#include "common/utils/guest_endian.h"
#include "common/utils/sim_error.h"
#include "common/utils/tracked_alloc.h"
#include "common/components/services.h"
#include "zem/apu/apu_record.h"
#include "zem/chip/iic/iic.h"
#include "zem/chip/ioc/ioc.h"
#include "zem/chip/ioc/ioc_parts.h"
#include "zem/chip/mfc/mfc.h"
#include "zem/chip/mfc/mfc_biu.h"
#include "zem/chip/mfc/mfc_channels.h"
#include "zem/chip/perfmon/perfmon.h"
#include "zem/chip/spe/spe_run.h"
#include "zem/chip/ioc/vornbus.h"
#include "zem/chip/zem_areas.h"
#include "zem/chip/zem_board_fix.h"
#include "zem/chip/zem_config_defaults.h"
#include "zem/chip/zem_errata.h"
#include "zem/chip/zem_hooks.h"

const uint64_t ZEM_DefaultDelays[ZEM_DELAY_COUNT] = {10, 10, 5,  100, 201, 4, 4, 4,  16, 6, 100, 30,
                                                     125, 95, 75, 2,   2,   16, 4, 13, 8, 1, 32};

namespace {

#define UP_TRACE(...)                                                                  \
  do {                                                                                 \
    if (DebugFlag_IsOn(DEBUG_UP)) DEBUG_MESSAGE("UP", nullptr, nullptr, __VA_ARGS__); \
  } while (0)

const ZemSpeCachePair kSpeCachePairs[ZEM_SPE_CACHE_PAIRS] = {{1, 1024}, {8, 128}, {2, 2}, {6, 18}, {0, 0}};

const char* McmName(const ZEM_VORN* chip) { return chip->mcm && chip->mcm->name ? chip->mcm->name : "<null>"; }

int McmNumber(const ZEM_VORN* chip) { return chip->mcm ? chip->mcm->number : -1; }

// The device manager's kill routine: the chip's teardown, then the record.
void Chip_Kill(void* chip) {
  ZEM_VORN_Quit(static_cast<ZEM_VORN*>(chip));
  Tracked_Free(chip, __FILE__, __LINE__);
}

void ReadClock(ZEM_VORN* chip, ConfigObject* config, const char* key, Clock_Spec* clock) {
  GenericMachine* machine = chip->machine;
  Clock_Init_Base(clock);
  if (machine) Clock_SetRatio(clock, Ratio_Pair{1, 1}, &machine->base_clock);
  MCM_Config_GetFrequency(McmNumber(chip), machine ? machine->base_domain : nullptr, config, key, clock);
}

time_domain* Declare(ZEM_VORN* chip, const char* name, Clock_Spec* clock) {
  if (!chip->mcm || !chip->mcm->link) return nullptr;
  return Machine_DeclareTimeDomain(chip->mcm->link, name, clock);
}

// The SPE's MFC side, then its SPU state (version 1 below chip version 2.0).
void SPE_InitAPU(SPE_t* spe, ZEM_VORN* chip, int index, ConfigObject* config) {
  SPUComplexData* mfc = spe->mfc;
  std::snprintf(mfc->name, sizeof mfc->name, "SPE%d", index);
  mfc->chip = chip;
  mfc->spe_number = index;
  mfc->spu = spe->spu;
  const GenericMachine* machine = chip->machine;
  const uint32_t chip_version = machine && machine->chip_version ? machine->chip_version->value : 0x20000;
  SPE_CreateAPU(spe, chip, index, chip_version < 0x20000 ? 1 : 2);
  Func_MFC_Init(mfc, config);
}

}  // namespace

uint64_t ZEM_VORN_ChipAddress(const ZEM_VORN* chip, uint64_t address) {
  return address - ZEM_REFERENCE_BASE + chip->bp_base;
}

ZEM_VORN* ZEM_VORN_Create(MCM* mcm, ConfigObject* config) {
  auto* chip = static_cast<ZEM_VORN*>(Tracked_Calloc(sizeof(ZEM_VORN), sizeof(ZEM_VORN), "ZEM_VORN", __FILE__, __LINE__));
  if (!chip) return nullptr;
  chip->mcm = mcm;
  mcm->chip = chip;
  GenericMachine* machine = mcm->machine;
  if (machine && machine->devices) {
    if (machine->major_vorn < 0) machine->major_vorn = DeviceMgr__GetDeviceMajorNum(machine->devices, "VORN");
    chip->number = static_cast<uint32_t>(DeviceMgr__AddDevice(machine->devices, chip, machine->major_vorn, -1, Chip_Kill));
  }
  ZEM_VORN_Init(chip, config);
  return chip;
}

void ZEM_VORN_Init(ZEM_VORN* chip, ConfigObject* config) {
  UP_TRACE("ZEM_VORN_Init for MCM %s, vorn %d", McmName(chip), static_cast<int>(chip->number));
  chip->machine = chip->mcm ? chip->mcm->machine : nullptr;
  const int mcm = McmNumber(chip);
  uint32_t spes = 0;
  MCM_Config_ReadInt(mcm, config, "vorn/number_of_spes", &spes);
  chip->number_of_spes = static_cast<int32_t>(spes);

  ReadClock(chip, config, "spu/frequency", &chip->spu_clock);
  ReadClock(chip, config, "mfc/frequency", &chip->mfc_clock);
  chip->spu_domain = Declare(chip, "spu", &chip->spu_clock);
  chip->mfc_domain = Declare(chip, "mfc", &chip->mfc_clock);

  chip->edp = MCM_Config_GetBool(mcm, config, "spu/edp") ? 1 : 0;
  chip->bp_base = MCM_Config_GetU64(mcm, config, "vorn/bp_base");
  chip->ioif0_base = MCM_Config_GetU64(mcm, config, "vorn/ioif0_base");
  chip->ioif0_mask = MCM_Config_GetU64(mcm, config, "vorn/ioif0_mask");
  chip->ioif1_base = MCM_Config_GetU64(mcm, config, "vorn/ioif1_base");
  chip->ioif1_mask = MCM_Config_GetU64(mcm, config, "vorn/ioif1_mask");
  chip->partial_good = static_cast<uint32_t>(MCM_Config_GetU64(mcm, config, "vorn/partial_good"));

  for (int i = 0; i < ZEM_DELAY_COUNT; ++i) chip->delays[i] = ZEM_DefaultDelays[i];
  for (int i = 0; i < ZEM_SPE_CACHE_PAIRS; ++i) chip->spe_cache[i] = kSpeCachePairs[i];

  if (chip->number_of_spes > 0) {
    Zem_Hooks.spu.pipeline_config(chip->machine, config);
    const size_t bytes = sizeof(SPE_t) * static_cast<size_t>(chip->number_of_spes);
    chip->spes = static_cast<SPE_t*>(Tracked_Calloc(bytes, sizeof(SPE_t), "SPE_t", __FILE__, __LINE__));
    for (int i = 0; chip->spes && i < chip->number_of_spes; ++i) Init_SPE(&chip->spes[i], chip, i, config);
    ZEM_SPU_InstallChannelRoutines();
  }

  chip->mfc_int_cursor = static_cast<uint32_t>(chip->number_of_spes - 1);
  chip->spu_fast_adv_limit = 20000;
  chip->spu_fast_spin_thresh = 1000;
  chip->spu_fast_spin_detect = 0;
}

void Init_SPE(SPE_t* spe, ZEM_VORN* chip, int index, ConfigObject* config) {
  UP_TRACE("Init_SPE %d", index);
  spe->chip = chip;
  spe->spu = nullptr;
  spe->mfc = static_cast<SPUComplexData*>(
      Tracked_Calloc(sizeof(SPUComplexData), sizeof(SPUComplexData), "SPUComplexData", __FILE__, __LINE__));
  if (spe->mfc) SPE_InitAPU(spe, chip, index, config);
}

void SPE_Quit(SPE_t* spe) {
  Zem_Hooks.cache.release(spe);
  if (spe->mfc) Func_MFC_Quit(spe->mfc);
  SPE_DeleteAPU(spe);
  if (spe->mfc) Tracked_Free(spe->mfc, __FILE__, __LINE__);
  spe->mfc = nullptr;
  spe->spu = nullptr;
}

void ZEM_VORN_Fix(ZEM_VORN* chip, ConfigObject*) {
  UP_TRACE("ZEM_VORN_Fix for MCM %s, vorn %d", McmName(chip), static_cast<int>(chip->number));
  for (int i = 0; i < ZEM_VORN_SPE_Count(chip); ++i)
    if (chip->spes[i].mfc) Func_MFC_Fix(chip->spes[i].mfc);
}

void ZEM_VORN_Populate(ZEM_VORN* chip) {
  UP_TRACE("ZEM_VORN_Populate for MCM %s, vorn %d with bp_base=0x%016llX", McmName(chip),
           static_cast<int>(chip->number), static_cast<unsigned long long>(chip->bp_base));
  if (!chip->mcm) return;
  for (int i = 0; chip->spes && i < chip->number_of_spes; ++i)
    if (SPUComplexData* mfc = chip->spes[i].mfc) {
      MFC_NewDecrementerJob(mfc);
      if (!mfc->biu) mfc->biu = SPU_BIU_new(mfc, mfc->sbi_queue_entries);
      Zem_Hooks.cache.enable(&chip->spes[i]);
    }
  SPE_MMIO_Define(chip);
  PPE_MMIO_Define(chip);
  IOC_Define(chip);
  IIC_Define(chip);
  PERVASIVE_MMIO_Define(chip);
  MIC_RegisterMap_Define(chip);
  ZEM_CreateIocWrapper(chip);
  zem_vornbus_area_init(chip);
}

void ZEM_VORN_Quit(ZEM_VORN* chip) {
  UP_TRACE("ZEM_VORN_Quit for MCM %s vorn %d", McmName(chip), static_cast<int>(chip->number));
  if (chip->ioc_wrapper) part_instance_delete(chip->ioc_wrapper);
  chip->ioc_wrapper = nullptr;
  IOC_Free(chip);
  if (chip->spes) {
    for (int i = 0; i < chip->number_of_spes; ++i) SPE_Quit(&chip->spes[i]);
    Tracked_Free(chip->spes, __FILE__, __LINE__);
    chip->spes = nullptr;
  }
  ZEM_Perfmon_Free(chip);
  if (chip->spu_domain) TimeDomain_Undeclare(chip->spu_domain);
  chip->spu_domain = nullptr;
  if (chip->mfc_domain) TimeDomain_Undeclare(chip->mfc_domain);
  chip->mfc_domain = nullptr;
}

int ZEM_VORN_SPE_Count(const ZEM_VORN* chip) { return chip && chip->spes ? chip->number_of_spes : 0; }

namespace {

// The SPU state of the checkpoint's SPU blocks. Every SPE of a chip has its
// SPU state when the SPU simulator is present, and none has any without it.
APU_t* CheckpointSpu(MCM* mcm, int spe) { return mcm ? ZEM_VORN_SPU(mcm->chip, spe) : nullptr; }

int CheckpointSpeCount(MCM* mcm) {
  const ZEM_VORN* chip = mcm ? mcm->chip : nullptr;
  const int count = ZEM_VORN_SPE_Count(chip);
  for (int i = 0; i < count; ++i)
    if (!chip->spes[i].spu) return 0;
  return count;
}

const char* CheckpointSpuName(MCM* mcm, int spe) {
  const APU_t* apu = CheckpointSpu(mcm, spe);
  return apu ? apu->name : nullptr;
}

// The register's 16 bytes in guest order: the doubleword at the lower
// address first.
void CheckpointSpuRegister(MCM* mcm, int spe, int index, uint64_t value[2], int write) {
  APU_t* apu = CheckpointSpu(mcm, spe);
  if (!apu || index < 0 || index >= SPU_REGISTERS) {
    if (!write) value[0] = value[1] = 0;
    return;
  }
  uint8_t* bytes = apu->reg[index];
  if (write) {
    guest::st64(bytes, value[0]);
    guest::st64(bytes + 8, value[1]);
  } else {
    value[0] = guest::ld64(bytes);
    value[1] = guest::ld64(bytes + 8);
  }
}

void CheckpointSpuSpr(MCM* mcm, int spe, int index, uint32_t* value, int write) {
  APU_t* apu = CheckpointSpu(mcm, spe);
  if (!apu || index < 0 || index >= SPU_SPRS) {
    if (!write) *value = 0;
    return;
  }
  if (write)
    apu->spr[index] = *value;
  else
    *value = apu->spr[index];
}

void CheckpointSpuPc(MCM* mcm, int spe, uint32_t* value, int write) {
  APU_t* apu = CheckpointSpu(mcm, spe);
  if (!apu) {
    if (!write) *value = 0;
    return;
  }
  if (write)
    apu->pc = *value;
  else
    *value = apu->pc;
}

}  // namespace

int ZEM_TriggerFire(const char* event, std::initializer_list<std::string_view> words) {
  return Raise_Assoc_Trigger_Words(event, words);
}

void ZEM_FillHooks() {
  Processor_Hooks.chip.create = ZEM_VORN_Create;
  Processor_Hooks.chip.fix = ZEM_VORN_Fix;
  Processor_Hooks.chip.populate = ZEM_VORN_Populate;
  Machine_Hooks.chip.spu_set_model_all = SPU_SetModelAll;
  Machine_Hooks.chip.machine_defaults = ZEM_MachineDefaults;
  Machine_Hooks.chip.quorrel_fix = zem_quorrel_fix;
  Config_Hooks.chip.processor_defaults = ZEM_ProcessorDefaults;
  Config_Hooks.chip.vorn_defaults = ZEM_VORN_Defaults;
  Config_Hooks.chip.edp_defaults = ZEM_EDPDefaults;
  Config_Hooks.chip.version_pvr = ZEM_ChipVersionPVR;
  Processor_Hooks.chip.power_management_word = ZEM_PowerManagementWord;
  Processor_Hooks.chip.errata190 = ZEM_Errata190;
  IOC_FillHooks();
  Processor_Hooks.spu.spe_count = CheckpointSpeCount;
  Processor_Hooks.spu.spu_name = CheckpointSpuName;
  Processor_Hooks.spu.spu_register = CheckpointSpuRegister;
  Processor_Hooks.spu.spu_spr = CheckpointSpuSpr;
  Processor_Hooks.spu.spu_pc = CheckpointSpuPc;
  IIC_FillHooks();
  MFC_FillHooks();
  Perfmon_FillHooks();
  ZEM_RegisterParts();
}
