// TEMPORARY least form of the Caldrin chip record and of the chip calls that
// machine and MCM creation and teardown make, until the chip is in the tree;
// the chip's own headers replace this one (the names and arguments are its
// own). The stand-in definitions (ordinary ones) are in vorn_chip_standin.cpp.
#pragma once

#include <cstdint>

struct MCM;
struct GenericMachine;
struct ConfigObject;
struct part_descriptor;

// Tracking tag "ZEM_VORN", zeroed. The second word points back to the MCM.
struct ZEM_VORN {
  int32_t minor;  // the chip's "VORN" minor in the machine's device manager
  MCM* mcm;
};

void ZEM_VORN_Init(ZEM_VORN* chip, ConfigObject* config);
void ZEM_VORN_Fix(ZEM_VORN* chip, ConfigObject* config);
void ZEM_VORN_Populate(ZEM_VORN* chip);
// Tears one chip down (not the record: the MCM's kill routine frees it).
void ZEM_VORN_Quit(ZEM_VORN* chip);
void ZEM_Perfmon_New(ZEM_VORN* chip);
// The board bridge fix and the last chip step of machine creation.
void zem_quorrel_fix(GenericMachine* machine);
// Sets the model of every SPU of every MCM for the mode.
void SPU_SetModelAll(GenericMachine* machine, int mode);

// The chip's part types in the component table.
extern part_descriptor ioc_wrapper_part;
extern part_descriptor ioif_tester_part;
extern part_descriptor pci_phb_part;
extern part_descriptor threnn_part_part;
extern part_descriptor quillet_part;
