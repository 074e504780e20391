// The companion chip's bus chain: PLB5 -> PLB4 -> OPB -> EBC.
#include "common/ardun/ardun_buses.h"

#include <cstdio>
#include <string_view>

#include "common/ardun/ardun_pic.h"
#include "common/ardun/ardun_unimplemented.h"
#include "common/ardun/dmax.h"
#include "common/ardun/message_units.h"
#include "common/ardun/pci.h"
#include "common/ardun/q7rn.h"
#include "common/emac/emac.h"
#include "common/emac/mcmal.h"
#include "common/emac/rgmii.h"
#include "common/machines/machine/generic_machine.h"
#include "common/mmdevice/devices/ardun.h"
#include "common/mmdevice/devices/devices_hooks.h"
#include "common/mmdevice/devices/overflow_agent.h"
#include "common/mmdevice/devices/rtc.h"
#include "common/mmdevice/devices/uart.h"
#include "common/mmdevice/maps/device_mgr.h"
#include "common/mmdevice/maps/memory_map.h"
#include "common/processor/config/instance_link.h"
#include "common/processor/config/mcm_record.h"
#include "common/tcl/core/sim_cmd_table.h"
#include "common/utils/debug_flags.h"
#include "common/utils/sim_error.h"
#include "common/utils/tracked_alloc.h"

namespace {

using ull = unsigned long long;

#define BUS_DEBUG(...)                                                                           \
  do {                                                                                           \
    if (DebugFlag_IsOn(DEBUG_ARDUN)) DEBUG_MESSAGE("ARDUN", nullptr, nullptr, __VA_ARGS__);      \
  } while (0)

// The device-path convention: the parent's path, "/" and the name; the name
// alone without a parent path.
void Name(char** path, char** name, const char* parent_path, const char* given) {
  Tracked_Free(*path, __FILE__, __LINE__);
  Tracked_Free(*name, __FILE__, __LINE__);
  *name = Tracked_Strdup(given ? given : "", __FILE__, __LINE__);
  *path = parent_path && parent_path[0] ? Tracked_StrJoin(parent_path, *name, '/', __FILE__, __LINE__)
                                        : Tracked_Strdup(*name, __FILE__, __LINE__);
}

template <typename T>
T* NewRecord(const char* tag) {
  return static_cast<T*>(Tracked_Calloc(sizeof(T), sizeof(T), tag, __FILE__, __LINE__));
}

void DeleteMap(MapList* map) {
  if (map == nullptr) return;
  MapList_Quit_All(map);
  MapList_Delete(map);
}

// The instance link of the MCM whose companion chip this is.
InstanceLink* LinkOf(GenericMachine* machine, ARDUN* chip) {
  if (machine == nullptr || machine->mcms == nullptr) return nullptr;
  InstanceLink* first = nullptr;
  for (int i = 0; i < machine->number_of_MCMs; ++i) {
    MCM* mcm = machine->mcms[i];
    if (mcm == nullptr) continue;
    if (mcm->ardun == chip) return mcm->link;
    if (first == nullptr) first = mcm->link;
  }
  return first;
}

int SelftestMsic(SimCmdSelection*, Tcl_Interp* interp, int, const char*[]) {
  SimCmd_AppendResult(interp, "%d", MSIC_RunSelfTest());
  return TCL_OK;
}

// The mailbox's cases come from the named file.
int SelftestMbox(SimCmdSelection*, Tcl_Interp* interp, int argc, const char* argv[]) {
  if (argc < 2) {
    SimCmd_AppendResult(interp, "usage: %s <case_file>", argv[0]);
    return TCL_ERROR;
  }
  SimCmd_AppendResult(interp, "%d", MBOX_RunSelfTestFile(argv[1]));
  return TCL_OK;
}

// The chip's words under the MCM's "ardun": the Ethernet units' trees and
// the message units' self-tests.
SimCmdTable* ChipCommands(PLB4* plb4) {
  SimCmdTable* table = Init_SimCmdTable("ardun");
  OPB* opb = plb4->opb;
  if (opb && opb->emac_array) EMAC_Array::CmdTable(opb->emac_array, table);
  if (plb4->mcmal) MCMAL::CmdTable(plb4->mcmal, table);
  if (opb && opb->rgmii) RGMII::CmdTable(opb->rgmii, table);
  SimCmdTable* selftest = Init_SimCmdTable("selftest");
  Add_SimCmdTableCmd(selftest, "msic", SelftestMsic, "SelftestMsic", 0, SIMCMD_REVEALED, nullptr);
  Add_SimCmdTableCmd(selftest, "mbox", SelftestMbox, "SelftestMbox", -1, SIMCMD_REVEALED, "<case_file>");
  Add_SimCmdTableExistingSubTable(table, "selftest", selftest, SIMCMD_REVEALED, nullptr);
  return table;
}

}  // namespace

MMAPIentry_s ARDUN_plb5_MMAPI = {7,       plb5_INIT_MMAPI_FUNCTION, plb5_QUIT_MMAPI_FUNCTION, plb5_READ_MMAPI_FUNCTION,
                                 plb5_WRITE_MMAPI_FUNCTION, nullptr, nullptr, nullptr};
MMAPIentry_s ARDUN_plb4_MMAPI = {7,       plb4_INIT_MMAPI_FUNCTION, plb4_QUIT_MMAPI_FUNCTION, plb4_READ_MMAPI_FUNCTION,
                                 plb4_WRITE_MMAPI_FUNCTION, nullptr, nullptr, nullptr};
MMAPIentry_s ARDUN_opb_MMAPI = {7,       opb_INIT_MMAPI_FUNCTION, opb_QUIT_MMAPI_FUNCTION, opb_READ_MMAPI_FUNCTION,
                                opb_WRITE_MMAPI_FUNCTION, nullptr, nullptr, nullptr};
MMAPIentry_s ARDUN_ebc_MMAPI = {7,       ebc_INIT_MMAPI_FUNCTION, ebc_QUIT_MMAPI_FUNCTION, ebc_READ_MMAPI_FUNCTION,
                                ebc_WRITE_MMAPI_FUNCTION, nullptr, nullptr, nullptr};

// ---------------------------------------------------------------------------
// PLB5.

void* plb5_INIT_MMAPI_FUNCTION(const char*, ConfigObject* config, GLOBAL_CONFIG* global, uint64_t, uint64_t) {
  auto* plb5 = NewRecord<PLB5>("struct PLB5");
  if (plb5 == nullptr) return nullptr;
  plb5->maplist = MapList_Init("plb5");
  MapList* map = plb5->maplist;
  plb5->ddr2_mc0 = MapList_Define(map, config, global, "ddr2_mc0", &Overflow_MMAPI, ARDUN_DDR2_MC0_START,
                                  ARDUN_DDR2_MC0_END, nullptr);
  plb5->ddr2_mc1 = MapList_Define(map, config, global, "ddr2_mc1", &Overflow_MMAPI, ARDUN_DDR2_MC1_START,
                                  ARDUN_DDR2_MC1_END, nullptr);
  plb5->mailbox =
      MapList_Define(map, config, global, "mailbox", &ARDUN_mailbox_MMAPI, ARDUN_MAILBOX_START, ARDUN_MAILBOX_END, nullptr);
  plb5->dmax =
      MapList_Define(map, config, global, "dmax", &ARDUN_dmax_MMAPI, ARDUN_DMAX_START, ARDUN_DMAX_END, nullptr);
  DMAX_SetBus(static_cast<DMAX_s*>(plb5->dmax), map);
  plb5->msi = MapList_Define(map, config, global, "msi", &ARDUN_msi_MMAPI, ARDUN_MSI_START, ARDUN_MSI_END, nullptr);
  plb5->pcie0 =
      MapList_Define(map, config, global, "pcie0", &ARDUN_pcie_MMAPI, ARDUN_PCIE0_START, ARDUN_PCIE0_END, nullptr);
  plb5->pcie1 =
      MapList_Define(map, config, global, "pcie1", &ARDUN_pcie_MMAPI, ARDUN_PCIE1_START, ARDUN_PCIE1_END, nullptr);
  BUS_DEBUG("Defining PLB4 over PLB5 for Ardun");
  plb5->plb4 = static_cast<PLB4*>(
      MemMap_Define_Overflow(map, config, global, "plb4", &ARDUN_plb4_MMAPI, ARDUN_PLB4_START, ARDUN_PLB4_END));
  return plb5;
}

void plb5_QUIT_MMAPI_FUNCTION(void* private_data) {
  auto* plb5 = static_cast<PLB5*>(private_data);
  if (plb5 == nullptr) return;
  DeleteMap(plb5->maplist);
  Tracked_Free(plb5->config_path, __FILE__, __LINE__);
  Tracked_Free(plb5->name, __FILE__, __LINE__);
  Tracked_Free(plb5, __FILE__, __LINE__);
}

int plb5_READ_MMAPI_FUNCTION(MemMapAccess* access, void* private_data, uint64_t address, uint64_t* value,
                             int length, int timed) {
  auto* plb5 = static_cast<PLB5*>(private_data);
  BUS_DEBUG("plb5_READ_MMAPI_FUNCTION : Searching for device with address 0x%016llX", static_cast<ull>(address));
  MapListElement* element = plb5 ? MapList_Search(plb5->maplist, address) : nullptr;
  if (element == nullptr || element->mmapi == nullptr || element->mmapi->read == nullptr) return 0;
  BUS_DEBUG("plb5_READ_MMAPI_FUNCTION : Found device for address 0x%016llX", static_cast<ull>(address));
  return element->mmapi->read(access, element->private_data, address, value, length, timed);
}

int plb5_WRITE_MMAPI_FUNCTION(MemMapAccess* access, void* private_data, uint64_t address, uint64_t value,
                              int length, int timed) {
  auto* plb5 = static_cast<PLB5*>(private_data);
  BUS_DEBUG("plb5_WRITE_MMAPI_FUNCTION : Searching for device with address 0x%016llX", static_cast<ull>(address));
  MapListElement* element = plb5 ? MapList_Search(plb5->maplist, address) : nullptr;
  if (element == nullptr || element->mmapi == nullptr || element->mmapi->write == nullptr) return 0;
  BUS_DEBUG("plb5_WRITE_MMAPI_FUNCTION : Found device for address 0x%016llX", static_cast<ull>(address));
  return element->mmapi->write(access, element->private_data, address, value, length, timed);
}

// ---------------------------------------------------------------------------
// PLB4.

void* plb4_INIT_MMAPI_FUNCTION(const char*, ConfigObject* config, GLOBAL_CONFIG* global, uint64_t, uint64_t) {
  auto* plb4 = NewRecord<PLB4>("struct PLB4");
  if (plb4 == nullptr) return nullptr;
  plb4->global = global;
  plb4->maplist = MapList_Init("plb4");
  MapList* map = plb4->maplist;
  BUS_DEBUG("Defining PCI over PLB4 for Ardun -> 0x%016llX to 0x%016llX ", static_cast<ull>(ARDUN_PCI_START),
            static_cast<ull>(ARDUN_PCI_END));
  plb4->pci =
      MapList_Define(map, config, global, "pci", &ardun::PCI_MMAPI, ARDUN_PCI_START, ARDUN_PCI_END, nullptr);
  if (auto* pci = static_cast<ardun::ArdunPCIBus*>(plb4->pci)) {
    ardun::ArdunPCI_IdeFunction(pci);
    ardun::ArdunPCI_EthernetFunction(pci, ardun::PCI_ETHERNET_DEVICE, 0);
    ardun::ArdunPCI_EthernetFunction(pci, ardun::PCI_ETHERNET_DEVICE, 1);
  }
  plb4->mcmal = MCMAL::New(config);
  BUS_DEBUG("Defining OPB over PLB4 for Ardun");
  plb4->opb = static_cast<OPB*>(
      MemMap_Define_Overflow(map, config, global, "opb", &ARDUN_opb_MMAPI, ARDUN_OPB_START, ARDUN_OPB_END));
  return plb4;
}

void plb4_QUIT_MMAPI_FUNCTION(void* private_data) {
  auto* plb4 = static_cast<PLB4*>(private_data);
  if (plb4 == nullptr) return;
  auto* pci = static_cast<ardun::ArdunPCIBus*>(plb4->pci);
  GenericMachine* machine = plb4->link ? InstanceLink__GetMachine(plb4->link) : nullptr;
  if (pci && pci->registered && machine && machine->devices) {
    BUS_DEBUG("Removing PCI bus %d %d", static_cast<int>(pci->major), static_cast<int>(pci->minor));
    if (DeviceMgr__RemoveDevice(machine->devices, static_cast<int>(pci->major), static_cast<int>(pci->minor)) == -1)
      BUS_DEBUG("Could not remove PCI bus from Device manager");
    pci->registered = false;
  }
  if (plb4->commands) SimCmdTable_Delete(plb4->commands);
  DeleteMap(plb4->maplist);
  Tracked_Free(plb4->config_path, __FILE__, __LINE__);
  Tracked_Free(plb4->name, __FILE__, __LINE__);
  MCMAL::Delete(plb4->mcmal);
  Tracked_Free(plb4, __FILE__, __LINE__);
}

int plb4_READ_MMAPI_FUNCTION(MemMapAccess* access, void* private_data, uint64_t address, uint64_t* value,
                             int length, int timed) {
  auto* plb4 = static_cast<PLB4*>(private_data);
  MapListElement* element = plb4 ? MapList_Search(plb4->maplist, address) : nullptr;
  if (element == nullptr || element->mmapi == nullptr || element->mmapi->read == nullptr) return 0;
  BUS_DEBUG("plb4_READ_MMAPI_FUNCTION : Found device for address 0x%016llX", static_cast<ull>(address));
  return element->mmapi->read(access, element->private_data, address, value, length, timed);
}

int plb4_WRITE_MMAPI_FUNCTION(MemMapAccess* access, void* private_data, uint64_t address, uint64_t value,
                              int length, int timed) {
  auto* plb4 = static_cast<PLB4*>(private_data);
  MapListElement* element = plb4 ? MapList_Search(plb4->maplist, address) : nullptr;
  if (element == nullptr || element->mmapi == nullptr || element->mmapi->write == nullptr) return 0;
  BUS_DEBUG("plb4_WRITE_MMAPI_FUNCTION : Found device for address0x%016llX", static_cast<ull>(address));
  return element->mmapi->write(access, element->private_data, address, value, length, timed);
}

// ---------------------------------------------------------------------------
// OPB.

void* opb_INIT_MMAPI_FUNCTION(const char*, ConfigObject* config, GLOBAL_CONFIG* global, uint64_t, uint64_t) {
  auto* opb = NewRecord<OPB>("struct OPB");
  if (opb == nullptr) return nullptr;
  opb->maplist = MapList_Init("opb");
  MapList* map = opb->maplist;
  opb->spi = MapList_Define(map, config, global, "spi", &ARDUN_spi_MMAPI, ARDUN_SPI_START, ARDUN_SPI_END, nullptr);
  opb->i2c = MapList_Define(map, config, global, "i2c", &ARDUN_i2c_MMAPI, ARDUN_I2C_START, ARDUN_I2C_END, nullptr);
  opb->gpio =
      MapList_Define(map, config, global, "gpio", &ARDUN_gpio_MMAPI, ARDUN_GPIO_START, ARDUN_GPIO_END, nullptr);
  opb->emac_array = EMAC_Array::New(nullptr, config);
  const uint64_t emac_starts[] = {ARDUN_EMAC0_START, ARDUN_EMAC1_START, 0};
  EMAC_Array::MapRegisters(opb->emac_array, map, config, nullptr, emac_starts);
  opb->rgmii = RGMII::New(nullptr, config);
  RGMII::MapRegisters(opb->rgmii, map, config, nullptr, RGMII_DEFAULT_START);
  opb->opb_arbiter = MapList_Define(map, config, global, "opb_arbiter", &ARDUN_opb_arbiter_MMAPI,
                                    ARDUN_OPB_ARBITER_START, ARDUN_OPB_ARBITER_END, nullptr);
  opb->ebc = static_cast<EBC*>(
      MemMap_Define_Overflow(map, config, global, "ebc", &ARDUN_ebc_MMAPI, ARDUN_EBC_START, ARDUN_EBC_END));
  return opb;
}

void opb_QUIT_MMAPI_FUNCTION(void* private_data) {
  auto* opb = static_cast<OPB*>(private_data);
  if (opb == nullptr) return;
  // A port without a window is not in the map, so nothing else frees it.
  for (UART*& port : opb->serial) {
    if (port == nullptr) continue;
    bool mapped = false;
    for (MapListElement* e = opb->maplist->head; e; e = e->next) mapped = mapped || e->private_data == port;
    if (!mapped) UART_Delete(port);
    port = nullptr;
  }
  DeleteMap(opb->maplist);
  EMAC_Array::Delete(opb->emac_array);
  RGMII::Delete(opb->rgmii);
  Tracked_Free(opb->config_path, __FILE__, __LINE__);
  Tracked_Free(opb->name, __FILE__, __LINE__);
  Tracked_Free(opb, __FILE__, __LINE__);
}

int opb_READ_MMAPI_FUNCTION(MemMapAccess* access, void* private_data, uint64_t address, uint64_t* value,
                            int length, int timed) {
  auto* opb = static_cast<OPB*>(private_data);
  BUS_DEBUG("Reading OPB device, Ardun offset : 0x%016llX", static_cast<ull>(address));
  const uint64_t offset = address - ARDUN_OPB_BASE;
  MapListElement* element = opb ? MapList_Search(opb->maplist, offset) : nullptr;
  if (element == nullptr || element->mmapi == nullptr || element->mmapi->read == nullptr) return 0;
  return element->mmapi->read(access, element->private_data, offset, value, length, timed);
}

int opb_WRITE_MMAPI_FUNCTION(MemMapAccess* access, void* private_data, uint64_t address, uint64_t value,
                             int length, int timed) {
  auto* opb = static_cast<OPB*>(private_data);
  BUS_DEBUG("Writing to OPB device, Ardun offset : 0x%016llX", static_cast<ull>(address));
  const uint64_t offset = address - ARDUN_OPB_BASE;
  MapListElement* element = opb ? MapList_Search(opb->maplist, offset) : nullptr;
  if (element == nullptr || element->mmapi == nullptr || element->mmapi->write == nullptr) return 0;
  return element->mmapi->write(access, element->private_data, offset, value, length, timed);
}

// ---------------------------------------------------------------------------
// EBC.

void* ebc_INIT_MMAPI_FUNCTION(const char*, ConfigObject* config, GLOBAL_CONFIG* global, uint64_t, uint64_t) {
  auto* ebc = NewRecord<EBC>("struct EBC");
  if (ebc == nullptr) return nullptr;
  ebc->maplist = MapList_Init("ebc");
  ebc->nvram = MapList_Define(ebc->maplist, config, global, "nvram", &Overflow_MMAPI, ARDUN_NVRAM_START,
                              ARDUN_NVRAM_END, nullptr);
  ebc->rtc =
      MapList_Define(ebc->maplist, config, global, "rtc", &RTC_MMAPI, ARDUN_RTC_START, ARDUN_RTC_END, nullptr);
  return ebc;
}

void ebc_QUIT_MMAPI_FUNCTION(void* private_data) {
  auto* ebc = static_cast<EBC*>(private_data);
  if (ebc == nullptr) return;
  DeleteMap(ebc->maplist);
  Tracked_Free(ebc, __FILE__, __LINE__);
}

int ebc_READ_MMAPI_FUNCTION(MemMapAccess* access, void* private_data, uint64_t offset, uint64_t* value, int length,
                            int timed) {
  auto* ebc = static_cast<EBC*>(private_data);
  MapListElement* element = ebc ? MapList_Search(ebc->maplist, offset) : nullptr;
  if (element == nullptr || element->mmapi == nullptr || element->mmapi->read == nullptr) return 0;
  return element->mmapi->read(access, element->private_data, offset, value, length, timed);
}

int ebc_WRITE_MMAPI_FUNCTION(MemMapAccess* access, void* private_data, uint64_t offset, uint64_t value, int length,
                             int timed) {
  auto* ebc = static_cast<EBC*>(private_data);
  MapListElement* element = ebc ? MapList_Search(ebc->maplist, offset) : nullptr;
  if (element == nullptr || element->mmapi == nullptr || element->mmapi->write == nullptr) return 0;
  return element->mmapi->write(access, element->private_data, offset, value, length, timed);
}

// ---------------------------------------------------------------------------
// Set-up.

void ARDUN_PLB4_Setup(PLB5* plb5, ARDUN* chip, GenericMachine* machine, const char* name, void* port_table,
                      void* port_context) {
  BUS_DEBUG("Setting up PLB4 for Ardun");
  if (plb5 == nullptr) return;
  Name(&plb5->config_path, &plb5->name, chip ? chip->device_path : nullptr, name);
  PLB4_Setup(plb5->plb4, chip, LinkOf(machine, chip), "PLB4", port_table, port_context);
}

void PLB4_Setup(PLB4* plb4, ARDUN* chip, InstanceLink* link, const char* name, void* port_table,
                void* port_context) {
  if (plb4 == nullptr) return;
  plb4->chip = chip;
  plb4->link = link;
  if (plb4->mcmal) {
    if (chip && chip->dcr_bus) MCMAL::Attach(plb4->mcmal, chip->dcr_bus);
    MCMAL::SetMCM(plb4->mcmal, InstanceLink__GetMcm(link));
  }
  Name(&plb4->config_path, &plb4->name, chip ? chip->device_path : nullptr, name);
  OPB_Setup(plb4->opb, chip, link, "OPB", plb4->mcmal);
  if (plb4->commands == nullptr) plb4->commands = ChipCommands(plb4);
  auto* pci = static_cast<ardun::ArdunPCIBus*>(plb4->pci);
  if (pci == nullptr) return;
  GenericMachine* machine = InstanceLink__GetMachine(link);
  if (machine && machine->devices) {
    const int major = DeviceMgr__GetDeviceMajorNum(machine->devices, "ARDUN_PCI");
    const int minor = DeviceMgr__AddDevice(machine->devices, pci, major, -1, nullptr);
    BUS_DEBUG("Assigned major number %d and minor number %d to ARDUN PCI bus", major, minor);
    pci->major = static_cast<uint32_t>(major);
    pci->minor = static_cast<uint32_t>(minor);
    pci->registered = major >= 0 && minor >= 0;
  }
  ardun::pci_Setup(pci, plb4->config_path, link, "pci", port_table, port_context);
}

void OPB_Setup(OPB* opb, ARDUN* chip, InstanceLink* link, const char* name, MCMAL* mcmal) {
  if (opb == nullptr) return;
  Name(&opb->config_path, &opb->name, chip ? chip->device_path : nullptr, name);
  BUS_DEBUG("Initializing serial devices on ARDUN OPB");
  GenericMachine* machine = InstanceLink__GetMachine(link);
  ConfigObject* config = machine ? machine->config : nullptr;
  const uint64_t expected[2] = {ARDUN_SERIAL0_OFFSET, ARDUN_SERIAL1_OFFSET};
  for (int i = 0; i < 2; ++i) {
    char port_name[16];
    char label[16];
    std::snprintf(port_name, sizeof port_name, "serial%d", i);
    std::snprintf(label, sizeof label, "UART/%d", i);
    UART* port = UART_Init(port_name, link, config, opb->config_path, label, opb->maplist);
    if (port == nullptr) return;
    opb->serial[i] = port;
    // Only a window of the port's own takes it; the overflow element keeps
    // the EBC.
    MapListElement* element = MapList_Search(opb->maplist, expected[i]);
    if (element && element != opb->maplist->overflow) element->private_data = port;
    auto* pic = chip ? static_cast<MPIC_s*>(chip->pic) : nullptr;
    if (pic && pic->state) UART_SetIntHandler(port, ARDUN_PIC_GetIncomingHandler(pic->state));
  }
  BUS_DEBUG("Setting up OPB for Ardun");
  opb->chip = chip;
  if (mcmal && opb->emac_array) MCMAL::SetEMACArray(mcmal, opb->emac_array);
  if (opb->emac_array) EMAC_Array::SetRGMII(opb->emac_array, opb->rgmii);
  EBC_Setup(opb->ebc, chip);
}

void EBC_Setup(EBC* ebc, ARDUN* chip) {
  BUS_DEBUG("Setting up EBC for Ardun");
  if (ebc) ebc->chip = chip;
}

SimCmdTable* Ardun_CmdTable(ARDUN* chip) {
  auto* plb5 = chip ? static_cast<PLB5*>(chip->plb5) : nullptr;
  return plb5 && plb5->plb4 ? plb5->plb4->commands : nullptr;
}

// ---------------------------------------------------------------------------
// Hooks.

namespace {

MMAPIentry_s* (*g_other_units)(const char*) = nullptr;

MMAPIentry_s* HookUnitInterface(const char* window) {
  const std::string_view name = window ? window : "";
  if (name == "plb5") return &ARDUN_plb5_MMAPI;
  if (name == "scratchpad") return &ARDUN_scratchpad_MMAPI;
  if (name == "q7rn") return &ARDUN_q7rn_MMAPI;
  return g_other_units ? g_other_units(window) : nullptr;
}

void HookQ7rnRegisterDcrs(void* q7rn, DCR_Bus* bus, uint32_t base) {
  Q7RN_Register_DCRs(static_cast<Q7RN*>(q7rn), bus, base);
}

void HookPlbSetup(void* plb5, ARDUN* chip, GenericMachine* machine, const char* name, void* port_table,
                  void* port_context) {
  ARDUN_PLB4_Setup(static_cast<PLB5*>(plb5), chip, machine, name, port_table, port_context);
}

}  // namespace

void ArdunBuses_FillHooks() {
  if (Devices_Hooks.ardun.unit_interface != HookUnitInterface) g_other_units = Devices_Hooks.ardun.unit_interface;
  Devices_Hooks.ardun.unit_interface = HookUnitInterface;
  Devices_Hooks.ardun.q7rn_register_dcrs = HookQ7rnRegisterDcrs;
  Devices_Hooks.ardun.plb_setup = HookPlbSetup;
}
