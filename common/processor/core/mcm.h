// MCM set-up: made while the machine's configuration is read, fixed and
// populated after the processors exist, quit from the last to the first by
// the machine's teardown.
#pragma once

#include <cstdint>

#include "common/processor/config/mcm_record.h"

struct ConfigObject;
struct GenericMachine;

MCM* MCM_New(GenericMachine* machine, int number, ConfigObject* config);
int MCM_Fix(MCM* mcm, ConfigObject* config);
void MCM_Memory_Map_Populate(MCM* mcm, ConfigObject* config);
// Tears the module down; the caller frees the record.
void MCM__Quit(MCM* mcm);
void MCM_Memory_Map_Quit(MCM* mcm);
void MCM_SimConfig_Quit(MCM* mcm);
void MCM_Perfmon_New(MCM* mcm);

// The MCM's configuration step at its creation: CPU count, the caches'
// keys, the PCI bases of the machine's global configuration record.
void MCM_Config_Init(MCM* mcm, ConfigObject* config);
// The MCM fix routine: the first time for an MCM, a machine without a step
// cycle domain takes its base domain, and the MCM is marked fixed. Returns
// the MCM's machine.
GenericMachine* MCM_FixStepDomain(MCM* mcm, ConfigObject* config);
