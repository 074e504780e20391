// TEMPORARY declarations of the guest platform services' machine calls
// (process tree, simulated network, synchronisation client, device tree,
// simulated disks' settings), until those services are in the tree; their own
// headers replace this one (the names and arguments are theirs). Stand-ins
// (ordinary definitions) in guest_services_standin.cpp.
#pragma once

struct GenericMachine;
struct ConfigObject;
struct ProcessTree;
struct BogusDisk_Settings;

// The machine's process tree (tag "ProcessTree").
ProcessTree* PT_Init(GenericMachine* machine);
void PT_Quit(ProcessTree* tree);
// Clears the machine's simulated-network device list and its polling job.
void BogusNet_MachineInit(GenericMachine* machine);
void BogusNet_Quit(GenericMachine* machine);
// The periodic synchronisation callback, once; and its disconnection.
void Pelmora_InitMachine(GenericMachine* machine);
void Pelmora_Disconnect(GenericMachine* machine);
// Frees the machine's Open Firmware device tree.
void OF_Quit(GenericMachine* machine);
// Fills a simulated disk's settings from <disk name>/path, /mode, /cowpath
// and /hash_size.
void BogusDisk_ReadConfig(ConfigObject* config, const char* disk_name, BogusDisk_Settings* settings);
