// Parameter paths and the machine's global configuration record: device
// instances look their parameters up along a path so that one configuration
// can give a value to one instance, to a group or to all.
#pragma once

#include <cstddef>
#include <cstdint>

struct ConfigObject;
struct Clock_Spec;
struct time_domain;

// New tracked string of the words joined with "/"; the list ends with null.
char* Config_PathJoin(const char* first, ...);

// The value text of the first key of the path's search order that the
// object answers, or null; `key_buffer` (when given and size > 0) receives
// that key, or the empty text when none matched.
const char* Config_ParamLookup(ConfigObject* object, const char* path, const char* instance,
                               char separator, const char* name, char* key_buffer, size_t buffer_size);

int Find_Config_Param_Int(ConfigObject* object, const char* path, const char* instance, char separator,
                          const char* name, uint64_t* out);
int Find_Config_Param_UINT32(ConfigObject* object, const char* path, const char* instance,
                             char separator, const char* name, uint32_t* out);
int Find_Config_Param_UINT32_Quiet(ConfigObject* object, const char* path, const char* instance,
                                   char separator, const char* name, uint32_t* out);
int Find_Config_Param_Bool(ConfigObject* object, const char* path, const char* instance,
                           char separator, const char* name, int32_t* out);
// Ratios are taken against `base`, the base time domain of the instance's machine.
int Find_Config_Param_Frequency(ConfigObject* object, const char* path, const char* instance,
                                char separator, const char* name, Clock_Spec* clock, time_domain* base);

// The machine's global configuration record, read once with its configuration.
struct GLOBAL_CONFIG {
  char* rom_file;
  uint64_t rom_start;
  uint64_t rom_size;
  char* nvram_file;
  uint64_t pci_io_base;
  uint64_t pci_memory_base;
  uint32_t ide_dma_support;
  int32_t ide_disk_latencies;
};

constexpr uint64_t GLOBAL_CONFIG_PCI_IO_BASE = 0x8000000;
constexpr uint64_t GLOBAL_CONFIG_PCI_MEMORY_BASE = 0x80000000;

const char* GlobalConfig_Query(GLOBAL_CONFIG* record, ConfigObject* object, const char* key);
int GlobalConfig_ReadBool(GLOBAL_CONFIG* record, ConfigObject* object, const char* key, int32_t* out);
int GlobalConfig_GetBool(GLOBAL_CONFIG* record, ConfigObject* object, const char* key);
int GlobalConfig_ReadInt(GLOBAL_CONFIG* record, ConfigObject* object, const char* key, uint64_t* out);
uint64_t GlobalConfig_GetInt(GLOBAL_CONFIG* record, ConfigObject* object, const char* key);
// Allocates and fills the record; the machine keeps the pointer.
GLOBAL_CONFIG* Global_SimConfig_Init(ConfigObject* object);
