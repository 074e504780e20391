// TEMPORARY least stand-ins for the guest platform services' machine calls:
// no simulated network devices, no synchronisation client,
// no device tree, and disks without settings. Weak, so the services' own
// definitions replace them.
#include "common/ppc-shared/guest_services.h"

__attribute__((weak)) void BogusNet_MachineInit(GenericMachine*) {}
__attribute__((weak)) void BogusNet_Quit(GenericMachine*) {}
__attribute__((weak)) void Pelmora_InitMachine(GenericMachine*) {}
__attribute__((weak)) void Pelmora_Disconnect(GenericMachine*) {}
__attribute__((weak)) void OF_Quit(GenericMachine*) {}
__attribute__((weak)) void BogusDisk_ReadConfig(ConfigObject*, const char*, BogusDisk_Settings*) {}
