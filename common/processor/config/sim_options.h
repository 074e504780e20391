// Option definitions and machine defaults: the default filling of every
// configuration object that becomes a machine, the processor option table
// and the processor values derived from the configuration at creation.
#pragma once

#include <cstdint>

struct ConfigObject;

// One processor option: its index is its slot in the per-processor flags.
struct ProcessorOption {
  uint32_t index;
  const char* name;         // null ends the table
  const char* description;  // the entry's help text
};

constexpr uint32_t PROCESSOR_OPTION_ROWS = 210;
// Index of the ending row, and the number of flag slots per processor.
constexpr uint32_t PROCESSOR_OPTION_END = 212;
constexpr uint32_t PROCESSOR_OPTION_MSR_US_BIT = 201;

extern const ProcessorOption Processor_OptionTable[PROCESSOR_OPTION_ROWS + 1];

struct ProcessorType {
  int32_t id;
  const char* name;  // null ends the table
};
extern const ProcessorType Processor_TypeTable[];

void SimConfig_Defaults(ConfigObject* object, const char* prefix);
void Config_Define_MainOptions(ConfigObject* object, const char* prefix);
void Config_Define_ProcessorKeys(ConfigObject* object, const char* prefix);
void Config_Define_ProcessorOptions(ConfigObject* object, const char* prefix);
void Config_Noop_Hook(ConfigObject* object, const char* prefix);

int32_t Processor_TypeId(const char* type_name);

// The processor-side derivations. Until the processor record exists they
// take its fields: the option flags (PROCESSOR_OPTION_END slots) and the
// machine-wide CPU number; the processor's type name and the state of its
// MSR_US_BIT option; its type number and its chip's version code.
void Processor_Options_FromConfig(uint32_t* option_flags, int cpu_number, ConfigObject* object);
uint64_t Processor_MSR_Mask_Init(const char* type_name, int msr_us_bit);
uint32_t Processor_PVR_FromConfig(int32_t type_id, uint32_t chip_version_code, ConfigObject* object);
