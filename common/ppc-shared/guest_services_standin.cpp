// TEMPORARY least stand-ins for the guest platform services' machine calls: no
// simulated network devices, no synchronisation client, no device tree, and
// disks without settings. Ordinary definitions, so a real definition clashes
// with its stand-in at link time until the stand-in is removed.
#include "common/ppc-shared/guest_services.h"

void BogusNet_MachineInit(GenericMachine*) {}
void BogusNet_Quit(GenericMachine*) {}
void Pelmora_InitMachine(GenericMachine*) {}
void Pelmora_Disconnect(GenericMachine*) {}
void OF_Quit(GenericMachine*) {}
void BogusDisk_ReadConfig(ConfigObject*, const char*, BogusDisk_Settings*) {}
