#include "common/processor/config/param_paths.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>

#include "common/processor/config/config_internal.h"
#include "common/processor/config/config_object.h"
#include "common/processor/config/time_domain.h"
#include "common/utils/tracked_alloc.h"


char* Config_PathJoin(const char* first, ...) {
  std::string joined = first ? first : "";
  va_list ap;
  va_start(ap, first);
  while (const char* word = va_arg(ap, const char*)) {
    joined += '/';
    joined += word;
  }
  va_end(ap);
  return Tracked_Strdup(joined.c_str(), __FILE__, __LINE__);
}

namespace {

// Tries one composed key; on a hit copies it to the caller's buffer.
const char* TryKey(ConfigObject* object, const char* key, char* key_buffer, size_t buffer_size) {
  const char* value = ConfigObject__Query(object, key);
  if (value && key_buffer && buffer_size > 0) snprintf(key_buffer, buffer_size, "%s", key);
  return value;
}

}  // namespace

const char* Config_ParamLookup(ConfigObject* object, const char* path, const char* instance,
                               char c, const char* name, char* key_buffer, size_t buffer_size) {
  if (key_buffer && buffer_size > 0) key_buffer[0] = '\0';
  if (!name) return nullptr;
  // The instance's parent: the instance cut at its last separator.
  std::string parent;
  bool has_parent = false;
  if (instance) {
    if (const char* cut = strrchr(instance, c)) {
      parent.assign(instance, static_cast<size_t>(cut - instance));
      has_parent = true;
    }
  }
  char key[CONFIG_KEY_BUFFER];
  const char* value = nullptr;
  if (path) {
    std::string p = path;
    for (;;) {
      if (instance) {
        snprintf(key, sizeof key, "%s%c%s%c%s", p.c_str(), c, instance, c, name);
        if ((value = TryKey(object, key, key_buffer, buffer_size))) return value;
      }
      if (has_parent) {
        snprintf(key, sizeof key, "%s%c%s%c%s", p.c_str(), c, parent.c_str(), c, name);
        if ((value = TryKey(object, key, key_buffer, buffer_size))) return value;
      }
      snprintf(key, sizeof key, "%s%c%s", p.c_str(), c, name);
      if ((value = TryKey(object, key, key_buffer, buffer_size))) return value;
      size_t cut = p.rfind(c);
      if (cut == std::string::npos) return nullptr;  // the bare name is never tried
      p.resize(cut);
    }
  }
  if (instance) {
    snprintf(key, sizeof key, "%s%c%s", instance, c, name);
    if ((value = TryKey(object, key, key_buffer, buffer_size))) return value;
  }
  if (has_parent) {
    snprintf(key, sizeof key, "%s%c%s", parent.c_str(), c, name);
    if ((value = TryKey(object, key, key_buffer, buffer_size))) return value;
  }
  return TryKey(object, name, key_buffer, buffer_size);
}

int Find_Config_Param_Int(ConfigObject* object, const char* path, const char* instance, char separator,
                          const char* name, uint64_t* out) {
  char key[CONFIG_KEY_BUFFER];
  const char* text = Config_ParamLookup(object, path, instance, separator, name, key, sizeof key);
  uint64_t v = 0;
  if (!ConfigValue_ToInt(key, text, &v)) {
    if (out) *out = 0;
    return 0;
  }
  if (out) *out = v;
  return 1;
}

static int FindUint32(ConfigObject* object, const char* path, const char* instance, char separator,
                      const char* name, uint32_t* out, bool quiet) {
  char key[CONFIG_KEY_BUFFER];
  const char* text = Config_ParamLookup(object, path, instance, separator, name, key, sizeof key);
  if (!text) {
    if (out) *out = 0;
    return 0;
  }
  uint64_t v = 0;
  if (!ConfigValue_ToInt(key, text, &v)) return 0;
  if (v > 0xFFFFFFFFull && !quiet)
    WARNING(2, "Find_Config_Param_UINT32 -- Value for %s truncated (was %s)", key, text);
  if (out) *out = static_cast<uint32_t>(v);
  return 1;
}

int Find_Config_Param_UINT32(ConfigObject* object, const char* path, const char* instance,
                             char separator, const char* name, uint32_t* out) {
  return FindUint32(object, path, instance, separator, name, out, false);
}

int Find_Config_Param_UINT32_Quiet(ConfigObject* object, const char* path, const char* instance,
                                   char separator, const char* name, uint32_t* out) {
  return FindUint32(object, path, instance, separator, name, out, true);
}

int Find_Config_Param_Bool(ConfigObject* object, const char* path, const char* instance,
                           char separator, const char* name, int32_t* out) {
  char key[CONFIG_KEY_BUFFER];
  const char* text = Config_ParamLookup(object, path, instance, separator, name, key, sizeof key);
  if (!text) {
    if (out) *out = 0;
    return 0;
  }
  return ConfigValue_ToBool(key, text, out);
}

int Find_Config_Param_Frequency(ConfigObject* object, const char* path, const char* instance,
                                char separator, const char* name, Clock_Spec* clock, time_domain* base) {
  char key[CONFIG_KEY_BUFFER];
  const char* text = Config_ParamLookup(object, path, instance, separator, name, key, sizeof key);
  return ConfigValue_ToFrequency(base, key, text, clock);
}

// ---------------------------------------------------------------------------
// Global configuration.

const char* GlobalConfig_Query(GLOBAL_CONFIG*, ConfigObject* object, const char* key) {
  char buffer[CONFIG_KEY_BUFFER];
  snprintf(buffer, sizeof buffer, "GLOBAL_CONFIG/%s", Config_Text(key));
  if (const char* v = ConfigObject__Query(object, buffer)) return v;
  return ConfigObject__Query(object, key);
}

int GlobalConfig_ReadBool(GLOBAL_CONFIG* record, ConfigObject* object, const char* key, int32_t* out) {
  return ConfigValue_ToBool(key, GlobalConfig_Query(record, object, key), out);
}

int GlobalConfig_GetBool(GLOBAL_CONFIG* record, ConfigObject* object, const char* key) {
  int32_t v = 0;
  return GlobalConfig_ReadBool(record, object, key, &v) ? v : 0;
}

int GlobalConfig_ReadInt(GLOBAL_CONFIG* record, ConfigObject* object, const char* key, uint64_t* out) {
  return ConfigValue_ToInt(key, GlobalConfig_Query(record, object, key), out);
}

uint64_t GlobalConfig_GetInt(GLOBAL_CONFIG* record, ConfigObject* object, const char* key) {
  uint64_t v = 0;
  return GlobalConfig_ReadInt(record, object, key, &v) ? v : 0;
}

GLOBAL_CONFIG* Global_SimConfig_Init(ConfigObject* object) {
  auto* g = static_cast<GLOBAL_CONFIG*>(
      Tracked_Calloc(sizeof(GLOBAL_CONFIG), sizeof(GLOBAL_CONFIG), "GLOBAL_CONFIG", __FILE__, __LINE__));
  if (!g) return nullptr;
  const char* rom = GlobalConfig_Query(g, object, "ROM/file_name");
  if (!rom) rom = GlobalConfig_Query(g, object, "ROM_file");
  if (rom) g->rom_file = Tracked_Strdup(rom, __FILE__, __LINE__);
  g->rom_start = GlobalConfig_GetInt(g, object, "ROM/start");
  g->rom_size = GlobalConfig_GetInt(g, object, "ROM/size");
  if (const char* nvram = GlobalConfig_Query(g, object, "NVRAM_file"))
    g->nvram_file = Tracked_Strdup(nvram, __FILE__, __LINE__);
  g->pci_io_base = GLOBAL_CONFIG_PCI_IO_BASE;
  g->pci_memory_base = GLOBAL_CONFIG_PCI_MEMORY_BASE;
  g->ide_dma_support = static_cast<uint32_t>(GlobalConfig_GetInt(g, object, "ide/capabilities/dma_support"));
  g->ide_disk_latencies = GlobalConfig_GetBool(g, object, "ide/capabilities/disk_latencies");
  return g;
}
