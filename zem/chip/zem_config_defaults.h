// The Caldrin chip's configuration defaults: the processor-specific values
// of its processor types, the machine and chip keys, the EDP keys and the
// processor version of a chip version.
#pragma once

#include <cstdint>

struct ConfigObject;
struct ZEM_VORN;

void ZEM_ProcessorDefaults(const char* type_name);
void ZEM_MachineDefaults(ConfigObject* object);
void ZEM_VORN_Defaults(ConfigObject* object, const char* prefix);
void ZEM_EDPDefaults(ConfigObject* object, const char* prefix);
uint32_t ZEM_ChipVersionPVR(uint32_t chip_version_code);
// The two MFC version values of the chip's machine version; all ones for a
// version outside the table.
uint64_t ZEM_ChipVersionMFCValue1(const ZEM_VORN* chip);
uint64_t ZEM_ChipVersionMFCValue2(const ZEM_VORN* chip);
