// Configuration objects: named bags of text properties addressed by slash
// paths ("processor/cpu_frequency", "MCM/1/cpus"), with the typed lookups
// that every subsystem uses to read its settings. Values stay text; each
// typed lookup parses them again, so nothing is cached between machines.
#pragma once

#include <cstdint>

#include <tcl.h>

struct Clock_Spec;
struct time_domain;

struct ConfigEntry {
  ConfigEntry* next;
  char* key;                // the slash path (where it lies: see storage)
  char* value;              // the value text (where it lies: see storage)
  const char* description;  // constant help text, never copied or freed
  uint32_t key_hash;        // the key's hash, set when the entry is made
  uint8_t queried;          // 1 once a query found the key
  uint8_t listed;           // 1: shown by display and list
  uint8_t storage;          // which of the record and its texts the object owns
};

// The keys of an object ordered for lookup, and what its entries are made
// of (owned by the object).
struct ConfigIndex;

struct ConfigObject {
  ConfigObject* next;       // global list, sorted by name ignoring case
  char* name;               // own copy
  uint32_t is_mutable;      // 0 once immutable: every change is refused
  ConfigEntry* entries;     // sorted by key ignoring case, keys unique; walk it
                            // from ConfigObject__Entries (new keys join it there)
  ConfigIndex* index;       // every entry by key, the keys not yet listed, and
                            // the storage the entries point into
  uint32_t stamp = 0;       // new at its making and at every change of a key or
                            // value: equal stamps, the same keys and values
};

// Longest composed or joined key (terminating zero included).
constexpr int CONFIG_KEY_BUFFER = 256;

// Head of the global list of configuration objects.
extern ConfigObject* ConfigObject_List;

// ---------------------------------------------------------------------------
// Objects.
ConfigObject* ConfigObject__New(const char* name);
ConfigObject* ConfigObject__Create(const char* name);
ConfigObject* ConfigObject__Find(const char* name);
int ConfigObject__Exists(const char* name);
void ConfigObject__Unlink(ConfigObject* object);
void ConfigObject__Free(ConfigObject* object);
void ConfigObject__Remove(ConfigObject* object);
void ConfigObject__MakeImmutable(ConfigObject* object);
void ConfigObject__FreeAll();

// ---------------------------------------------------------------------------
// Entries.
// The first entry of the object's ordered list, every key defined so far in it.
ConfigEntry* ConfigObject__Entries(ConfigObject* object);
ConfigEntry* ConfigObject__FindEntry(ConfigObject* object, const char* key);
const char* ConfigObject__Query(ConfigObject* object, const char* key);
ConfigEntry* ConfigObject__SetValue(ConfigObject* object, const char* key, const char* value,
                                    const char* description, int create);
ConfigEntry* ConfigObject__Define(ConfigObject* object, const char* prefix, const char* key,
                                  const char* value, const char* description);
ConfigEntry* ConfigObject__DefineDefault(ConfigObject* object, const char* prefix, const char* key,
                                         const char* value, const char* description);
ConfigEntry* ConfigObject__DefineListed(ConfigObject* object, const char* prefix, const char* key,
                                        const char* value, const char* description);
ConfigEntry* ConfigObject__FindUnder(ConfigObject* object, const char* path);
// 1 when no key of the object begins with `start` ignoring case: a lookup
// of any key that begins with it would miss, so a caller may leave it out
// while lookups are not traced (ConfigObject__LookupsTraced: a miss traces
// a line). The answer holds while the object keeps its stamp.
int ConfigObject__NoKeyStarting(ConfigObject* object, const char* start);
int ConfigObject__LookupsTraced();
ConfigEntry* ConfigObject__DefineHex(ConfigObject* object, const char* prefix, const char* key,
                                     uint64_t value);
ConfigEntry* ConfigObject__DefineBool(ConfigObject* object, const char* prefix, const char* key,
                                      int flag);
// argv[1..argc-1] joined with "/" in one shared buffer that every call reuses.
const char* Join_Args(int argc, const char* const argv[]);
ConfigEntry* ConfigObject__SetFromArgs(ConfigObject* object, int argc, const char* const argv[]);
void ConfigObject__Delete(ConfigObject* object, const char* key);
void ConfigObject__DeleteArgs(ConfigObject* object, int argc, const char* const argv[]);
void ConfigObject__CopyValues(ConfigObject* destination, ConfigObject* source);
void ConfigObject__ClearUserSet(ConfigObject* object, const char* prefix, const char* key);
void ConfigObject__ClearListedUnder(ConfigObject* object, const char* prefix, const char* filter);

// ---------------------------------------------------------------------------
// Printing into the interpreter's result.
void ConfigObject__ListNames(Tcl_Interp* interp);
void ConfigObject__PrintValues(Tcl_Interp* interp, ConfigObject* object, const char* filter);
void ConfigObject__Display(Tcl_Interp* interp, ConfigObject* object, const char* filter);

// ---------------------------------------------------------------------------
// Value converters: 1 when converted; 0 for a null text (silently) or a bad
// one (warning naming the key and the text).
struct ConfigEnumName {
  int32_t value;
  const char* name;  // null ends the table
};

int ConfigValue_ToInt(const char* key, const char* text, uint64_t* out);
int ConfigValue_ToInt2(const char* key, const char* text, uint64_t* out);
int ConfigValue_ToInt3(const char* key, const char* text, uint64_t* out);
int ConfigValue_ToPhysAddr(const char* key, const char* text, uint64_t* out);
int ConfigValue_ToScaled(const char* key, const char* text, uint64_t base, uint64_t* out);
int ConfigValue_ToBool(const char* key, const char* text, int32_t* out);
int ConfigValue_ToFloat(const char* key, const char* text, double* out);
int ConfigValue_ToEnum(const char* key, const char* text, const ConfigEnumName* table, int32_t* out);
int ConfigValue_ToMcmAttachment(const char* key, const char* text, int32_t* out);
int ConfigValue_ToReplacement(const char* key, const char* text, int32_t* out);
// The frequency converter lives with the clocks (time_domain.h).

// ---------------------------------------------------------------------------
// Key lookups on an object.
const char* ConfigObject__GetValue(ConfigObject* object, const char* key);
uint64_t ConfigObject__GetInt(ConfigObject* object, const char* key);
int ConfigObject__GetBool(ConfigObject* object, const char* key);
uint64_t ConfigObject__GetScaled(ConfigObject* object, const char* key, uint64_t base);
double ConfigObject__GetFloat(ConfigObject* object, const char* key);
int32_t ConfigObject__GetEnum(ConfigObject* object, const char* key, const ConfigEnumName* table);
int32_t ConfigObject__GetMcmAttachment(ConfigObject* object, const char* key);

// ---------------------------------------------------------------------------
// MCM-scoped lookups: "MCM/<mcm>/<key>" first, then the plain key. The MCM
// is given by its number; a negative number stands for no MCM (plain key
// only). The frequency form takes ratios against `base`, the base time
// domain of the MCM's machine.
const char* MCM_Config_Query(int mcm, ConfigObject* object, const char* key);
int MCM_Config_GetFrequency(int mcm, time_domain* base, ConfigObject* object, const char* key,
                            Clock_Spec* clock);
int MCM_Config_ReadReplacement(int mcm, ConfigObject* object, const char* key, int32_t* out);
int32_t MCM_Config_GetReplacement(int mcm, ConfigObject* object, const char* key);
int MCM_Config_ReadBool(int mcm, ConfigObject* object, const char* key, int32_t* out);
int MCM_Config_GetBool(int mcm, ConfigObject* object, const char* key);
int MCM_Config_ReadScaled(int mcm, ConfigObject* object, const char* key, uint64_t base, uint64_t* out);
uint64_t MCM_Config_GetScaled(int mcm, ConfigObject* object, const char* key, uint64_t base);
int MCM_Config_ReadInt(int mcm, ConfigObject* object, const char* key, uint32_t* out);
int MCM_Config_ReadU64(int mcm, ConfigObject* object, const char* key, uint64_t* out);
uint64_t MCM_Config_GetU64(int mcm, ConfigObject* object, const char* key);
int MCM_Config_ReadInt32(int mcm, ConfigObject* object, const char* key, uint32_t* out);
int32_t MCM_Config_GetIntDefault(int mcm, ConfigObject* object, const char* key, int32_t def);
uint64_t MCM_Config_GetScaledDefault(int mcm, ConfigObject* object, const char* key, uint64_t base,
                                     uint64_t def);
int MCM_Config_ReadFloat(int mcm, ConfigObject* object, const char* key, double* out);
int MCM_Config_ReadDouble(int mcm, ConfigObject* object, const char* key, double* out);
int MCM_Config_ReadInt2(int mcm, ConfigObject* object, const char* key, uint64_t* out);
int MCM_Config_ReadInt3(int mcm, ConfigObject* object, const char* key, uint64_t* out);

// ---------------------------------------------------------------------------
// Processor-scoped lookups: "CPU/<cpu>/<key>" of the machine-wide CPU number,
// then the MCM-scoped forms with the processor's MCM number.
const char* CPU_Config_Query(int cpu, int mcm, ConfigObject* object, const char* key);
int32_t CPU_Config_GetEnum(int cpu, int mcm, ConfigObject* object, const char* key,
                           const ConfigEnumName* table);
int CPU_Config_GetBool(int cpu, int mcm, ConfigObject* object, const char* key);
uint64_t CPU_Config_GetInt(int cpu, int mcm, ConfigObject* object, const char* key);

// ---------------------------------------------------------------------------
// Indexed lookups for per-instance settings: "<prefix>/<index>/<key>", then
// "<prefix>/<key>" (see ConfigObject__QueryIndexed for the null forms).
const char* ConfigObject__QueryIndexed(ConfigObject* object, const char* prefix, int index,
                                       const char* key);
uint64_t ConfigObject__GetIndexedInt(ConfigObject* object, const char* prefix, int index,
                                     const char* key);
uint64_t ConfigObject__GetIndexedIntDefault(ConfigObject* object, const char* prefix, int index,
                                            const char* key, uint64_t def);
uint64_t ConfigObject__GetIndexedScaledDefault(ConfigObject* object, const char* prefix, int index,
                                               const char* key, uint64_t base, uint64_t def);
int ConfigObject__GetIndexedBool(ConfigObject* object, const char* prefix, int index,
                                 const char* key);
int ConfigObject__GetIndexedBoolDefault(ConfigObject* object, const char* prefix, int index,
                                        const char* key, int def);
int32_t ConfigObject__GetIndexedEnum(ConfigObject* object, const char* prefix, int index,
                                     const char* key, const ConfigEnumName* table);
int32_t ConfigObject__GetIndexedEnumDefault(ConfigObject* object, const char* prefix, int index,
                                            const char* key, const ConfigEnumName* table,
                                            int32_t def);
double ConfigObject__GetIndexedFloatDefault(ConfigObject* object, const char* prefix, int index,
                                            const char* key, double def);
int ConfigObject__GetIndexedFrequency(ConfigObject* object, const char* prefix, int index,
                                      const char* key, Clock_Spec* clock);
int ConfigObject__GetIndexedFrequencyDefault(ConfigObject* object, const char* prefix, int index,
                                             const char* key, Clock_Spec* clock,
                                             const char* default_text);

// Lets index i share the record of an earlier index ("dup", "configured").
int ConfigObject__ResolveDup(void** records, ConfigObject* object, const char* prefix, int index);

// The base time domain that the indexed frequency forms take ratios
// against: the machine that is being created sets it (null: no machine).
extern time_domain* ConfigObject_FrequencyBase;
