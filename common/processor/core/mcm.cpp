// MCM set-up and teardown: the record, its configuration and fix steps, the
// population of its memory map with the generic devices, and its quit.
#include "common/processor/core/mcm.h"

#include <cstdio>

#include "common/intcontrol/inthandler.h"
#include "common/machines/machine/generic_machine.h"
#include "common/mmdevice/maps/device_mgr.h"
#include "common/mmdevice/devices/console.h"
#include "common/mmdevice/devices/pci.h"
#include "common/mmdevice/devices/rom.h"
#include "common/mmdevice/devices/uart.h"
#include "common/mmdevice/maps/memory_map.h"
#include "common/processor/config/config_object.h"
#include "common/processor/config/instance_link.h"
#include "common/processor/config/param_paths.h"
#include "common/processor/core/interrupts/exceptions.h"
#include "common/processor/core/processor.h"
#include "common/processor/core/processor_hooks.h"
#include "common/processor/core/storage/reservation.h"
#include "common/utils/debug_flags.h"
#include "common/utils/sim_error.h"
#include "common/utils/tracked_alloc.h"

namespace {

#define UP_TRACE(...)                                                      \
  do {                                                                     \
    if (DebugFlag_IsOn(DEBUG_UP)) DEBUG_MESSAGE("UP", nullptr, nullptr, __VA_ARGS__); \
  } while (0)

const char* Text(const char* s) { return s ? s : ""; }

int Processor_Event(void* mcm, int event, int16_t source) { return Processor_Interrupt_Handler(mcm, event, source); }

}  // namespace

// ---------------------------------------------------------------------------
// Configuration helpers.

void MCM_Config_Init(MCM* mcm, ConfigObject* config) {
  if (!mcm) return;
  mcm->cpus = MCM_Config_GetU64(mcm->number, config, "cpus");
  Processor_Hooks.caches.read_config(mcm, config);
  if (GLOBAL_CONFIG* g = mcm->machine ? mcm->machine->global_config : nullptr) {
    g->pci_io_base = GLOBAL_CONFIG_PCI_IO_BASE;
    g->pci_memory_base = GLOBAL_CONFIG_PCI_MEMORY_BASE;
  }
}

GenericMachine* MCM_FixStepDomain(MCM* mcm, ConfigObject*) {
  if (!mcm) return nullptr;
  GenericMachine* m = mcm->machine;
  if (!mcm->fixed) {
    if (m && !m->step_domain) m->step_domain = m->base_domain;
    mcm->fixed = 1;
  }
  return m;
}

void MCM_Perfmon_New(MCM* mcm) {
  if (mcm && mcm->chip) Processor_Hooks.chip.perfmon_new(mcm->chip);
}

// ---------------------------------------------------------------------------
// Creation, fix and population.

MCM* MCM_New(GenericMachine* machine, int number, ConfigObject* config) {
  auto* mcm = static_cast<MCM*>(Tracked_Calloc(sizeof(MCM), sizeof(MCM), "MCM", __FILE__, __LINE__));
  if (!mcm) return nullptr;
  mcm->number = number;
  mcm->machine = machine;
  mcm->link = InstanceLink__New(machine, machine ? machine->sim : nullptr, mcm, MemMap_Define);

  MCM_Config_Init(mcm, config);

  if (machine && machine->number_of_MCMs == 1) {
    mcm->name = Tracked_Strdup(machine->name, __FILE__, __LINE__);
  } else {
    char name[256];
    snprintf(name, sizeof name, "%s:%d", machine ? Text(machine->name) : "", number);
    mcm->name = Tracked_Strdup(name, __FILE__, __LINE__);
  }
  char path[32];
  snprintf(path, sizeof path, "/MCM/%d", number);
  mcm->device_path = Tracked_Strdup(path, __FILE__, __LINE__);
  mcm->device_name = Tracked_Strdup(path, __FILE__, __LINE__);
  UP_TRACE("MCM__Init for MCM %s", mcm->name);

  for (int i = 0; i < MCM_IDE_DISKS; ++i) Processor_Hooks.guest.disk_read_config(config, MCM_IDE_DiskNames[i], &mcm->disks[i]);

  mcm->ide = nullptr;
  mcm->phantom_value = 0;

  if (Processor_Hooks.chip.create(mcm, config)) MCM_Perfmon_New(mcm);
  return mcm;
}

int MCM_Fix(MCM* mcm, ConfigObject* config) {
  UP_TRACE("MCM_Fix for MCM %s", Text(mcm->name));
  MCM_FixStepDomain(mcm, config);
  if (mcm->chip) Processor_Hooks.chip.fix(mcm->chip, config);
  return 1;
}

void MCM_Memory_Map_Populate(MCM* mcm, ConfigObject* config) {
  GenericMachine* m = mcm->machine;
  UP_TRACE("MCM_Memory_Map_Populate for MCM %s", Text(mcm->name));

  if (m->mode > 6) Processor_Hooks.caches.hierarchy_init_once(mcm);

  mcm->processor_interrupt = IntHandler__New("Processor");
  if (mcm->processor_interrupt) IntHandler__Init(mcm->processor_interrupt, Processor_Event, mcm);
  mcm->interrupt_word = 0;

  GLOBAL_CONFIG* g = m->global_config;
  if (!m->options[MACHINE_OPTION_NO_ROM] && g && !g->rom_file) {
    uint32_t size = ROM_DetectSize(static_cast<uint32_t>(m->coherence_block_size), nullptr);
    if (size != 0 && !Sim_StandaloneApp)
      m->rom = MemMap_Define(mcm, "ROM", &ROM_MMAPI, g->rom_start, g->rom_start + size - 1, nullptr);
  }

  if (mcm->number == 0) {
    mcm->console = Console_New("DefaultConsole", m);
    if (mcm->console) Console_StartXterm(mcm->console, mcm->name);
  }

  if (const char* start_text = MCM_Config_Query(mcm->number, config, "pci/start")) {
    uint64_t start = 0;
    if (ConfigValue_ToInt("pci/start", start_text, &start)) {
      uint64_t end = start + 15;
      if (const char* end_text = MCM_Config_Query(mcm->number, config, "pci/end"))
        ConfigValue_ToInt("pci/end", end_text, &end);
      mcm->pci = static_cast<PCIBus*>(MemMap_Define(mcm, MCM_QualifyName(mcm, "PCI"), &PCI_MMAPI, start, end, nullptr));
      if (mcm->pci) mcm->pci->mcm = mcm;
    }
  }

  if (mcm->pci) Processor_Hooks.ide.pci_config_space_init(mcm->pci);

  if (mcm->chip) Processor_Hooks.chip.populate(mcm->chip);
}

// ---------------------------------------------------------------------------
// Teardown.

void MCM_Memory_Map_Quit(MCM* mcm) {
  UP_TRACE("MCM_Memory_Map_Quit for MCM %s", Text(mcm->name));
  if (mcm->uart) {
    UART_Quit(mcm->uart);
    mcm->uart = nullptr;
  }
  if (mcm->console) {
    Console_Quit(mcm->console);
    mcm->console = nullptr;
  }
}

void MCM_SimConfig_Quit(MCM* mcm) { UP_TRACE("MCM_SimConfig_Quit for MCM %s", Text(mcm->name)); }

void MCM__Quit(MCM* mcm) {
  if (!mcm) return;
  UP_TRACE("MCM__Quit for MCM %s", Text(mcm->name));
  MCM_Memory_Map_Quit(mcm);
  if (mcm->caches || mcm->caches_built) Processor_Hooks.caches.quit(mcm);
  if (mcm->ide) Processor_Hooks.ide.controller_close(mcm->ide);
  Reservation_Reset(mcm);
  MCM_SimConfig_Quit(mcm);
  // The PCI record went with the memory map; the chip record goes with the
  // device manager.
  mcm->pci = nullptr;
  mcm->chip = nullptr;
  mcm->memory_map = nullptr;
  IntHandler__Free(mcm->processor_interrupt);
  mcm->processor_interrupt = nullptr;
  Tracked_Free(mcm->link, __FILE__, __LINE__);
  mcm->link = nullptr;
  Tracked_Free(mcm->device_path, __FILE__, __LINE__);
  Tracked_Free(mcm->device_name, __FILE__, __LINE__);
  Tracked_Free(mcm->name, __FILE__, __LINE__);
  mcm->device_path = mcm->device_name = mcm->name = nullptr;
}
