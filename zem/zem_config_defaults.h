// The Caldrin chip's configuration defaults: the processor-specific values
// of its processor types, the machine and chip keys, the EDP keys and the
// processor version of a chip version.
#pragma once

#include <cstdint>

struct ConfigObject;

void ZEM_ProcessorDefaults(const char* type_name);
void ZEM_MachineDefaults(ConfigObject* object);
void ZEM_VORN_Defaults(ConfigObject* object, const char* prefix);
void ZEM_EDPDefaults(ConfigObject* object, const char* prefix);
uint32_t ZEM_ChipVersionPVR(uint32_t chip_version_code);
