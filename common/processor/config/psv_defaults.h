// Processor-specific values: a process-wide table of default texts keyed by
// configuration key, each with a common value and overrides per processor
// type name. Filled once at start-up; read when configuration objects get
// their defaults and when processors are created.
#pragma once

struct ConfigObject;

struct PSV_specific_entry {
  PSV_specific_entry* next;
  const char* type_name;  // constant, not copied
  const char* value;      // constant
};

struct PSV_entry {
  PSV_entry* next;
  const char* key;           // constant, not copied
  const char* common_value;  // null until defined
  PSV_specific_entry* specifics;
};

// Head of the global list (most recently created first).
extern PSV_entry* PSV_List;

void PSV_Init();
void PSV_Define(const char* type_name, const char* key, const char* value);
const char* Search_PSV_Value(const char* type_name, const char* key);
PSV_entry* PSV_FindEntry(const char* key);
void PSV_DefineDefaults(ConfigObject* object, const char* prefix);
void PSV_DefineCommonDefaults();
void PSV_DefineCacheDefaults();
void PSV_DefineVessikDefaults();
void PSV_DefineTypeDefaults(const char* type_name);
